#ifndef INSTALLSERVER_OPTIONS_H
#define INSTALLSERVER_OPTIONS_H

#include <string>
#include <vector>

// installserver [-i IFACE] [--label WORD] [--clients N] [--prepare-limit SECONDS]
//               [--give-up SECONDS] [--pxe DIR [--pxe-append TEXT]] FILE...
struct Options {
    std::string interface;           // empty: every card with a hardware address
    std::string label;               // empty: answer every installation label
    unsigned long clients = 0;       // 0: serve until stopped
    unsigned long prepareLimit = 3600;   // seconds from acceptance to start request
    unsigned long giveUp = 1800;         // seconds of silence during the files
    std::string pxe;                 // --pxe: the network boot's files; empty: no network boot
    std::string pxeAppend;           // words added to the network kernel's command line
    std::vector<std::string> files;
};

extern const char usageText[];

// Fills options; false with a message in problem for a bad command line.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& problem);

#endif
