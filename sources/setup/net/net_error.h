#ifndef NET_ERROR_H
#define NET_ERROR_H

#include <exception>

namespace net {

// The network client's failure: a fixed message and, formatted once when
// thrown, that message with the system's text for errno ("%s: %s").
// Thrown by the transport and caught at the edge of each Client operation.
class error : public std::exception {
public:
    explicit error(const char* message);
    const char* what() const noexcept override { return text_; }
    const char* message() const noexcept { return message_; }

private:
    char text_[160];
    const char* message_;
};

} // namespace net

#endif
