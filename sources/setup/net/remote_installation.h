#ifndef SETUP_NET_REMOTE_INSTALLATION_H
#define SETUP_NET_REMOTE_INSTALLATION_H

#include "installer.h"
#include "net_clock.h"

// The whole installation from a server on the local network: the disk
// found and prepared without the erase question, the server found by
// broadcast, each package it sends piped into pkgunpack, a configuration
// script stored in the new root, the post-install step. Returns after
// "Press ENTER to reboot" once the server ends, a key is pressed or the
// server falls silent; throws Failure or Interrupt.
void runRemoteInstallation(Installer& installer);
// The same with the client's clock given (the tests' clock skips waits).
void runRemoteInstallation(Installer& installer, net::Clock& clock);

#endif
