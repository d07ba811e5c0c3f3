// The calls update makes outside itself: the kernel's buffer-flush call,
// sync and sleeping. Tests replace them to drive every path.
#pragma once

class Kernel {
public:
    virtual ~Kernel() = default;
    // bdflush(function, data): 0 or a value on success, -1 with errno set on failure.
    virtual int bdflush(int function, long data) = 0;
    virtual void sync() = 0;
    virtual void sleep(unsigned seconds) = 0;
};

// The running system. Where the platform has no bdflush call, bdflush
// fails as a kernel that refuses it does: -1 with errno ENOSYS.
class RealKernel final : public Kernel {
public:
    int bdflush(int function, long data) override;
    void sync() override;
    void sleep(unsigned seconds) override;
};
