#ifndef INSTALLSERVER_PXE_SERVICE_H
#define INSTALLSERVER_PXE_SERVICE_H

#include <string>
#include <sys/types.h>

// Network boot for routers without a boot floppy: dnsmasq, started as a
// child with a configuration of its own in a private run directory,
// answers the PXE clients on one card as a proxy DHCP server beside the
// LAN's own DHCP server (which gives the addresses; dnsmasq adds only the
// boot server and file), with no DNS, and serves by TFTP, read-only,
// copies of the boot files: pxelinux.0 and ldlinux.c32, which boot the
// network kernel "linux" with the RAM disk "initrd.xz" and the command
// line that starts setup -net. The child ends with the object, or with
// installserver if that dies first.

// The boot files taken from the boot directory, in the TFTP root.
extern const char* const pxeBootFiles[4];

// The kernel command line of the network boot: quiet installer=-net, then
// extra (already checked by pxeAppendAcceptable).
std::string pxelinuxConfig(const std::string& extra);

// The dnsmasq configuration for card interface on the LAN subnet (its
// network address, dotted), serving tftpRoot; runDirectory keeps the pid
// and lease files.
std::string dnsmasqConfig(const std::string& interface, const std::string& subnet, const std::string& tftpRoot,
                          const std::string& runDirectory);

// Whether a card name may stand in the configuration: letters, digits and
// . - _ only, 1 to 15 of them.
bool pxeInterfaceAcceptable(const std::string& interface);

// Whether text may be added to the kernel command line: printable
// characters and blanks, no quotes, at most 200 of them.
bool pxeAppendAcceptable(const std::string& text);

class PxeService {
public:
    PxeService() = default;
    ~PxeService();
    PxeService(const PxeService&) = delete;
    PxeService& operator=(const PxeService&) = delete;

    // Starts dnsmasq for interface with the boot files of bootDirectory;
    // false with a message in problem.
    bool start(const std::string& interface, const std::string& bootDirectory, const std::string& extra,
               std::string& problem);
    void stop();

private:
    std::string runDirectory_;
    pid_t child_ = -1;
};

#endif
