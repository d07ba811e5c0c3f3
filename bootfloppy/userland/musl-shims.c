/* What Debian's 32-bit libstdc++ and libgcc_eh, built against glibc, call
 * in glibc and musl does not have. Linked into the musl build only. */
#include <stdint.h>
#include <sys/random.h>

/* glibc's hint that no thread has been started, letting reference counts
 * skip atomic instructions. Zero keeps them atomic: always right. */
char __libc_single_threaded = 0;

/* The unwinder asks glibc for the unwind tables of the object holding an
 * address, and trusts a "not found". A static program has one object,
 * whose tables crtbeginT.o registered at start-up with
 * __register_frame_info, and the unwinder searches those first: nothing
 * is left for this call to find. */
int _dl_find_object(void *address, void *result)
{
    (void)address;
    (void)result;
    return -1;
}

/* std::random_device's source. */
uint32_t arc4random(void)
{
    uint32_t value;
    while (getrandom(&value, sizeof value, 0) != (ssize_t)sizeof value)
        ;
    return value;
}
