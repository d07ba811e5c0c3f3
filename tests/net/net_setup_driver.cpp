// net_setup_driver COPIES CALLS: "setup -net" as the real program runs it,
// on the console it is started on, with the machine's disk steps on the
// fake platform (sfdisk, mke2fs, mount and init are recorded, never run)
// and the installer pipe real: every package goes into "pkgunpack -r /mnt
// -" found on PATH, and a copy of its bytes into COPIES/stream.N. The
// recorded calls go into CALLS at the end. Run only inside a sandbox that
// owns /mnt and /dev/tty9.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fake_platform.h>
#include <flows.h>
#include <installer_pipe.h>
#include <signals.h>

namespace {

class CopyingPipe : public ChildPipe {
public:
    CopyingPipe(std::unique_ptr<ChildPipe> child, const std::string& copy)
        : child_(std::move(child)), copy_(fopen(copy.c_str(), "w"))
    {
    }
    ~CopyingPipe() override
    {
        if (copy_)
            fclose(copy_);
    }
    char* readLine(char* line, int size) override { return child_->readLine(line, size); }
    bool write(const void* data, size_t size) override
    {
        if (copy_)
            fwrite(data, 1, size, copy_);
        return child_->write(data, size);
    }
    int close() override
    {
        if (copy_)
            fclose(copy_);
        copy_ = nullptr;
        return child_->close();
    }
    void stop() override { child_->stop(); }

private:
    std::unique_ptr<ChildPipe> child_;
    FILE* copy_;
};

class MachineWithRealInstaller : public FakePlatform {
public:
    explicit MachineWithRealInstaller(std::string copies) : FakePlatform(""), copies_(std::move(copies)) {}

    std::unique_ptr<ChildPipe> openPipe(const char* command, PipeMode mode) override
    {
        if (mode != PipeMode::write || strcmp(command, InstallerPipe::command) != 0)
            return FakePlatform::openPipe(command, mode);
        calls.push_back(std::string("pipe-w ") + command);
        auto child = real_.openPipe(command, mode);
        if (!child)
            return nullptr;
        return std::make_unique<CopyingPipe>(std::move(child), copies_ + "/stream." + std::to_string(runs_++));
    }

private:
    SystemPlatform real_;
    std::string copies_;
    unsigned runs_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: net_setup_driver COPIES CALLS\n");
        return 2;
    }
    installSignalHandlers();
    MachineWithRealInstaller platform(argv[1]);
    platform.output["/sbin/sfdisk -g 2>/dev/tty9"] = "/dev/hda: 784 cylinders, 255 heads, 63 sectors/track\n";
    platform.mountable = {"/dev/hda1 /mnt"};
    Console console;
    {
        Installer installer(platform, console);
        const char* arguments[] = {"setup", "-net"};
        runSetup(installer, 2, arguments);
        rebootSystem(installer);
    }
    FILE* calls = fopen(argv[2], "w");
    for (auto& call : platform.calls)
        fprintf(calls, "%s\n", call.c_str());
    fclose(calls);
    return 0;
}
