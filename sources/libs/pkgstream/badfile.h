#ifndef PKGSTREAM_BADFILE_H
#define PKGSTREAM_BADFILE_H

#include <exception>

// The error of malformed or truncated package streams. The text is a
// constant string, so throwing never allocates.
class BadFile : public std::exception {
public:
    explicit BadFile(const char* message) noexcept;
    const char* what() const noexcept override;

private:
    const char* message_;
};

#endif
