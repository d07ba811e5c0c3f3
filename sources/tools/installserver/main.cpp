/*
 * Starts the server in stages that each depend on the one before: options, files, cards, then
 * network boot if asked for. A stage that fails prints its message on stderr and ends the program,
 * with status 2 for a bad command line and 1 for the rest.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "pxe_service.h"
#include "served_files.h"
#include "server.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (auto& argument : arguments)
        if (argument == "-h" || argument == "--help") {
            fputs(usageText, stdout);
            return 0;
        }
    Options options;
    std::string problem;
    if (!parseOptions(arguments, options, problem)) {
        fprintf(stderr, "installserver: %s\n%s", problem.c_str(), usageText);
        return 2;
    }
    ServedFiles files;
    if (!files.open(options.files, problem)) {
        fprintf(stderr, "installserver: %s\n", problem.c_str());
        return 1;
    }
    // Line buffering shows each line at once even when stdout is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Server server(options, files, stdout);
    if (!server.openCards(problem)) {
        fprintf(stderr, "installserver: %s\n", problem.c_str());
        return 1;
    }
    // Declared last, so it is destroyed first on every return.
    PxeService pxe;
    if (!options.pxe.empty()) {
        if (!pxe.start(options.interface, options.pxe, options.pxeAppend, problem)) {
            fprintf(stderr, "installserver: %s\n", problem.c_str());
            return 1;
        }
        printf("installserver: network boot on %s (proxy DHCP and TFTP by dnsmasq)\n", options.interface.c_str());
    }
    return server.run();
}
