#include "process_title.h"

#include <cstring>
#include <unistd.h>

void setProcessTitle(char **argv, int argc, const char *title)
{
    setProcessTitle(argv, argc, environ, title);
}

void setProcessTitle(char **argv, int argc, char **envp, const char *title)
{
    std::size_t titleLength = std::strlen(title);
    std::size_t firstLength = std::strlen(argv[0]);
    if (titleLength <= firstLength) {
        std::memset(argv[0], 0, firstLength);
        std::memcpy(argv[0], title, titleLength);
        return;
    }
    // The area runs over every string that starts right after the end of
    // the one before; end points to the terminating zero of the last one,
    // which stays, so the title is always terminated.
    char *end = argv[0] + firstLength;
    for (int i = 1; i < argc && argv[i] == end + 1; ++i)
        end = argv[i] + std::strlen(argv[i]);
    if (envp) {
        for (char **e = envp; *e && *e == end + 1; ++e)
            end = *e + std::strlen(*e);
    }
    std::size_t area = static_cast<std::size_t>(end - argv[0]);
    std::memset(argv[0], 0, area);
    std::memcpy(argv[0], title, titleLength < area ? titleLength : area);
}
