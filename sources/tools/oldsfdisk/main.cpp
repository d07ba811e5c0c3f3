// sfdisk: the boot floppy's partitioner, for the installer's command lines.
#include "program.h"

int main(int argc, char** argv)
{
    return sfdiskMain(argc, argv);
}
