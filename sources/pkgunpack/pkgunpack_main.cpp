// pkgunpack: installs the packages of a package stream under a root.
#include "pkgunpack_main.h"

#include <cstdio>
#include <sys/stat.h>

#include <pkgstream/pkgstream.h>

#include "driver.h"
#include "install_log.h"
#include "options.h"

int pkgunpackMain(int argc, char** argv)
{
    // The modes of the package and of the database apply exactly.
    umask(0);

    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage(stderr);
        return 1;
    }
    InstallLog log(options.interactive);
    try {
        Installer installer(options, {log.file()});
        installer.run();
        return 0;
    } catch (const BadFile& error) {
        printf("bad package %s: %s\n", options.reportName(), error.what());
        fprintf(log.file(), "bad package %s: %s\n", options.reportName(), error.what());
    } catch (const std::exception& error) {
        printf("installation failed: %s\n", error.what());
        fprintf(log.file(), "installation failed: %s\n", error.what());
    }
    fflush(stdout);
    return 1;
}
