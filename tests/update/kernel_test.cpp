/*
 * Checks that, on a platform without SYS_bdflush, the real kernel class answers -1 with ENOSYS for
 * daemon, flush, read, write and out-of-range functions alike.
 */
#include "kernel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/syscall.h>

namespace {

TEST(UpdateRealKernel, WithoutThePlatformsCallEveryFunctionFailsAsRefused)
{
#ifdef SYS_bdflush
    GTEST_SKIP() << "this platform has bdflush; its results depend on the running kernel";
#else
    int value = 12345;
    for (long function : {0L, 1L, 2L, 3L, 19L, 20L}) {
        errno = 0;
        long data = function == 2 || function == 20 ? reinterpret_cast<long>(&value) : 0;
        EXPECT_EQ(RealKernel().bdflush(static_cast<int>(function), data), -1);
        EXPECT_EQ(errno, ENOSYS);
    }
    // Functions 2 and 20 were given this variable's address, so an unchanged value shows that a
    // failed read writes nothing through it.
    EXPECT_EQ(value, 12345);
#endif
}

}  // namespace
