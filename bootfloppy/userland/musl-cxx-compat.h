/* Read before every C++ source built against musl: what the headers of
 * Debian's 32-bit libstdc++, configured for glibc, take from glibc's. */
#include <features.h>
#include <locale.h>

#define __GLIBC_PREREQ(major, minor) 0
typedef locale_t __locale_t;

/* The bits of glibc's character class table, which libstdc++'s ctype
 * reads through __ctype_b_loc(); musl provides that table, in glibc's
 * layout. */
#define _ISbit(bit) ((bit) < 8 ? ((1 << (bit)) << 8) : ((1 << (bit)) >> 8))
enum {
    _ISupper = _ISbit(0), _ISlower = _ISbit(1), _ISalpha = _ISbit(2), _ISdigit = _ISbit(3),
    _ISxdigit = _ISbit(4), _ISspace = _ISbit(5), _ISprint = _ISbit(6), _ISgraph = _ISbit(7),
    _ISblank = _ISbit(8), _IScntrl = _ISbit(9), _ISpunct = _ISbit(10), _ISalnum = _ISbit(11)
};

/* Named by an inline function of <mutex> that the programs never call. */
#include <pthread.h>
#include <time.h>
extern "C" int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
