#ifndef PKGPACK_FAILURE_H
#define PKGPACK_FAILURE_H

#include <exception>
#include <string>
#include <utility>

#include <pkgstream/pkgstream.h>

// Every failure of pkgpack: a message that names its culprit. The top of
// the program prints it after "pkgpack: " and exits with status 1.
class PackError : public std::exception {
public:
    explicit PackError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// PackError "CULPRIT: <text of errno>", for a failed system call.
[[noreturn]] void failWithErrno(const std::string& culprit);

// The library's errors (BadFile, DecompressionError, CompressionError)
// know no file name: run work and give them the name of the file that
// was being read or written.
template <class Work>
auto inFile(const std::string& path, Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const BadFile& e) {
        throw PackError(path + ": " + e.what());
    } catch (const DecompressionError& e) {
        throw PackError(path + ": " + e.what());
    } catch (const CompressionError& e) {
        throw PackError(path + ": " + e.what());
    }
}

#endif
