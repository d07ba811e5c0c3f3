#include "random_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

bool randomBytes(uint8_t* bytes, unsigned count)
{
    // Early after boot the kernel's pool may not be ready yet and getrandom
    // would wait for it; a UUID needs no more than /dev/urandom gives then.
    unsigned done = 0;
    while (done < count) {
        ssize_t n = getrandom(bytes + done, count - done, GRND_NONBLOCK);
        if (n > 0)
            done += unsigned(n);
        else if (errno != EINTR)
            break;
    }
    if (done == count)
        return true;
    // Kernels before 3.17 have no getrandom; a pool not ready says EAGAIN.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    done = 0;
    while (done < count) {
        ssize_t n = read(fd, bytes + done, count - done);
        if (n > 0)
            done += unsigned(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fd);
    return done == count;
}
