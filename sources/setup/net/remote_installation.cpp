#include "net/remote_installation.h"

#include "errors.h"

void runRemoteInstallation(Installer&)
{
    throw Failure("remote installation not built");
}
