/* What Debian's 32-bit libstdc++, built against glibc, calls in glibc
 * and musl does not have. Linked into the musl build only; the unwinder's
 * _dl_find_object is the toolchain's (static-pie.c). */
#include <stdint.h>
#include <sys/random.h>

/* glibc's hint that no thread has been started, letting reference counts
 * skip atomic instructions. Zero keeps them atomic: always right. */
char __libc_single_threaded = 0;

/* std::random_device's source. */
uint32_t arc4random(void)
{
    uint32_t value;
    while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value)
        ;
    return value;
}
