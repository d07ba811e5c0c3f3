#ifndef TEST_SUPPORT_TEMP_DIR_H
#define TEST_SUPPORT_TEMP_DIR_H

#include <string>

namespace test_support {

// A fresh directory, removed with everything in it at the end. Made under
// the parent given (created if missing), by default $TMPDIR or /tmp.
class TempDir {
public:
    explicit TempDir(const std::string& parent = defaultParent());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    static std::string defaultParent();

private:
    std::string path_;
};

} // namespace test_support

#endif
