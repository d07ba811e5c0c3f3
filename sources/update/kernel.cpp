#include "kernel.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

int RealKernel::bdflush(int function, long data)
{
#ifdef SYS_bdflush
    // The platform's own number: a fixed number would name another call
    // on other architectures (134 is uselib on x86-64).
    return static_cast<int>(::syscall(SYS_bdflush, function, data));
#else
    (void)function;
    (void)data;
    errno = ENOSYS;
    return -1;
#endif
}

void RealKernel::sync()
{
    ::sync();
}

void RealKernel::sleep(unsigned seconds)
{
    ::sleep(seconds);
}
