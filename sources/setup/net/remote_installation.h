#ifndef SETUP_NET_REMOTE_INSTALLATION_H
#define SETUP_NET_REMOTE_INSTALLATION_H

#include "installer.h"

// The whole installation from a server on the local network.
void runRemoteInstallation(Installer& installer);

#endif
