#include "net/remote_installation.h"

#include <cstring>
#include <memory>

#include <pkgformat/package_names.h>

#include "disks.h"
#include "errors.h"
#include "install_steps.h"
#include "installer_pipe.h"
#include "net_client.h"
#include "progress_bar.h"
#include "signals.h"

namespace {

constexpr unsigned blockSize = 4096;

// The machine's name towards the server: the last four bytes of its first
// card's hardware address, as eight hex digits ("AA:BB:CC:DD:EE:FF" gives
// "CCDDEEFF"). The server shows it beside the client's progress.
void makeIdentifier(net::Client& client, char* identifier)
{
    const char* address = client.macAddressText(0);
    unsigned at = 0;
    for (const char* c = address ? address + 6 : ""; *c && at < 8; c++)
        if (*c != ':')
            identifier[at++] = *c;
    while (at < 8)
        identifier[at++] = '0';
    identifier[8] = 0;
}

bool isScript(const char* name)
{
    size_t length = strlen(name);
    return length > 4 && strcmp(name + length - 4, ".scr") == 0;
}

// Where one received file goes: the configuration script into the new
// root, anything else into pkgunpack. Closed by fclose or by the pipe's
// own close when an exception passes.
class Destination {
public:
    Destination(Installer& installer, const char* name, bool script)
    {
        if (script) {
            char path[80];
            snprintf(path, sizeof path, "/mnt/%s", name);
            // A plain file name only: the server names a file in the root.
            // Owned before the interrupt point, so that Ctrl-C closes it.
            script_.reset(strchr(name, '/') ? nullptr : installer.platform.openFile(path, "w"));
            checkInterrupt(0);
            if (!script_)
                throw Failure("couldn't make script");
        } else {
            pipe_ = std::make_unique<InstallerPipe>(installer.platform);
        }
    }

    // The bytes as one item; an interrupt point.
    void write(const void* data, size_t size)
    {
        bool written = script_ ? fwrite(data, size, 1, script_.get()) == 1 : pipe_->write(data, size);
        if (!checkInterrupt(written)) {
            if (pipe_)
                pipe_->fail("installation failed");
            throw Failure("installation failed");
        }
    }

    void close()
    {
        if (script_) {
            if (fclose(script_.release()) != 0)
                throw Failure("installation failed");
        } else {
            pipe_->close();
        }
    }

private:
    struct Closer {
        void operator()(FILE* file) const { fclose(file); }
    };
    std::unique_ptr<FILE, Closer> script_;
    std::unique_ptr<InstallerPipe> pipe_;
};

// The file loop: every announced file received and stored, until the end
// of files, a failed wait, or the configuration script, which comes last.
void receiveFiles(Installer& installer, net::Client& client)
{
    Console& console = installer.console;
    char name[32];
    unsigned size = 0;
    while (client.getPackage(name, sizeof name, &size) && size != 0) {
        console.print("\n");
        bool script = isScript(name);
        if (script) {
            console.print("Writing configuration...\n");
        } else {
            // The server's text: control characters must not act on the
            // console.
            char shown[sizeof name];
            printableName(name, shown, sizeof shown);
            console.print("Installing %s...\n", shown);
        }
        ProgressBar bar(70, 100, console.out());
        bar.drawFrame();
        bar.setTotal((size + blockSize - 1) / blockSize + 2);

        Destination destination(installer, name, script);
        char buffer[blockSize];
        unsigned received = 0;
        for (;;) {
            int n = checkInterrupt(client.read(buffer, sizeof buffer));
            if (n < 0)
                throw Failure("bad network connection");
            if (n == 0)
                break;
            destination.write(buffer, size_t(n));
            received += unsigned(n);
            bar.update(received / blockSize);
        }
        destination.close();
        bar.update((size + blockSize - 1) / blockSize + 2);
        bar.finish();
        if (script)
            break;
    }
}

} // namespace

void runRemoteInstallation(Installer& installer)
{
    runRemoteInstallation(installer, net::systemClock());
}

void runRemoteInstallation(Installer& installer, net::Clock& clock)
{
    Console& console = installer.console;
    installer.platform.runShell("/bin/mount -a");
    console.showWelcome("remote installation");

    net::Client client(clock, console.out());
    if (client.interfaceCount() == 0)
        throw Failure("no network card found");
    client.setInterruptPoint([] { checkInterrupt(0); });
    findDisk(installer);

    char identifier[9];
    makeIdentifier(client, identifier);
    char token[13] = "";
    char label[32];
    readLabel(installer, label, sizeof label);

    console.print("\n");
    for (unsigned i = 0; const char* address = client.macAddressText(i); i++)
        console.print("mac-address: %s\n", address);
    console.print("disk label: %s\n", label);
    console.print("\n");

    for (;;) {
        console.print("\nWaiting for installation server...\n");
        if (client.discover(identifier, token, label, token, sizeof token))
            break;
        console.print("\ncouldn't find any installation server on network\n");
        // The search ends only on an error of the card: one that fails for
        // good must neither hold the processor nor keep Ctrl-C from working.
        checkInterrupt(0);
        clock.sleep(1);
        checkInterrupt(0);
    }
    console.print("Found server at %s\n", client.peerAddressText());
    console.print("\n");

    prepareDisk(installer);
    if (!client.start())
        throw Failure("server refused to install");
    receiveFiles(installer, client);
    postInstall(installer);
    console.print("\nSoftware installed.\n");
    console.print("Press ENTER to reboot\n");

    // Until the server ends, a key is pressed, or nothing comes for 100 s.
    char name[32];
    unsigned size = 0;
    while (client.getPackage(name, sizeof name, &size) && size != 0) {
    }
}
