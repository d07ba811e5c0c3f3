// installserver --pxe: its options and the configurations it writes for
// dnsmasq and pxelinux. tests/net/pxe-run tries the real dnsmasq.

#include <gtest/gtest.h>

#include "options.h"
#include "pxe_service.h"

namespace {

// Each row is one command line; pxe and append are compared only for accepted rows, so refused
// rows leave them empty.
TEST(PxeOptions, NeedOneCardAndCheckedWords)
{
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string pxe, append;
    };
    // A newline in the card name would start a line of its own after "interface=" in the dnsmasq
    // configuration, and one in the append text a new LABEL for pxelinux. Such words are expected
    // to be refused, not escaped.
    const Case cases[] = {
        {{"-i", "eth1", "--pxe", "/usr/share/tarvolin/pxe", "a.tpk"}, true, "/usr/share/tarvolin/pxe", ""},
        {{"-i", "br0.5", "--pxe", "boot", "--pxe-append", "console=ttyS0 panic=1", "a.tpk"}, true, "boot",
         "console=ttyS0 panic=1"},
        {{"--pxe", "boot", "a.tpk"}, false, "", ""},                  // every card: no
        {{"-i", "eth 1", "--pxe", "boot", "a.tpk"}, false, "", ""},   // not a name for the configuration
        {{"-i", "eth1\nport=53", "--pxe", "boot", "a.tpk"}, false, "", ""},
        {{"-i", "eth1", "--pxe", "", "a.tpk"}, false, "", ""},
        {{"-i", "eth1", "--pxe"}, false, "", ""},
        {{"-i", "eth1", "--pxe", "boot", "--pxe-append", "a\nLABEL x", "a.tpk"}, false, "", ""},
        {{"-i", "eth1", "--pxe", "boot", "--pxe-append", "init=\"/bin/sh\"", "a.tpk"}, false, "", ""},
        {{"-i", "eth1", "--pxe", "boot", "--pxe-append", std::string(201, 'x'), "a.tpk"}, false, "", ""},
        {{"-i", "eth1", "--pxe-append", "quiet", "a.tpk"}, false, "", ""},
    };
    for (const Case& c : cases) {
        Options options;
        std::string problem;
        bool ok = parseOptions(c.arguments, options, problem);
        // The second argument labels a failing row, so a row needs at least two arguments.
        EXPECT_EQ(ok, c.ok) << c.arguments[1] << ": " << problem;
        EXPECT_EQ(problem.empty(), ok);
        if (ok) {
            EXPECT_EQ(options.pxe, c.pxe);
            EXPECT_EQ(options.pxeAppend, c.append);
        }
    }
}

TEST(PxeConfigurations, DnsmasqIsAProxyWithoutDnsOnOneCard)
{
    // The whole text is compared, so order and line ends count too. In dnsmasq port=0 turns DNS
    // off, and "proxy" leaves the handing out of addresses to another DHCP server. The last
    // argument is the directory of the lease and pid files.
    EXPECT_EQ(dnsmasqConfig("eth1", "192.168.7.0", "/tmp/x/tftp", "/tmp/x"),
              "# installserver --pxe: this run only\n"
              "port=0\n"
              "no-hosts\n"
              "no-resolv\n"
              "interface=eth1\n"
              "bind-interfaces\n"
              "dhcp-range=192.168.7.0,proxy\n"
              "pxe-service=x86PC,\"Tarvolin installation\",pxelinux\n"
              "enable-tftp\n"
              "tftp-root=/tmp/x/tftp\n"
              "dhcp-leasefile=/tmp/x/leases\n"
              "pid-file=/tmp/x/dnsmasq.pid\n"
              "log-facility=-\n");
}

TEST(PxeConfigurations, PxelinuxStartsTheNetworkInstallation)
{
    const std::string head = "SERIAL 0 9600\nDEFAULT net\nPROMPT 0\nTIMEOUT 1\nLABEL net\n  KERNEL linux\n"
                             "  INITRD initrd.xz\n";
    // Without extra words the APPEND line must end right after "-net", with no trailing space;
    // given words follow after one space.
    EXPECT_EQ(pxelinuxConfig(""), head + "  APPEND quiet installer=-net\n");
    EXPECT_EQ(pxelinuxConfig("console=ttyS0"), head + "  APPEND quiet installer=-net console=ttyS0\n");
}

} // namespace
