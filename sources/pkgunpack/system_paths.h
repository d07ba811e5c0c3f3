#ifndef PKGUNPACK_SYSTEM_PATHS_H
#define PKGUNPACK_SYSTEM_PATHS_H

// The fixed paths of the running system that the installer uses, outside
// the root it installs into. Tests point them elsewhere.
struct SystemPaths {
    const char* interactiveLog = "/orba/logs/postlog";
    const char* consoleLog = "/dev/tty9";
    const char* discardLog = "/dev/null";
    const char* proc = "/proc";
    const char* database = "/var/pdb";   // of the running system, not the root's
    const char* temporary = "/tmp";      // second names of files in use
    const char* shell = "/bin/bash";
    const char* keys = "/etc/pkgunpack/keys"; // trusted public keys, *.pub (unless --keys)
};

#endif
