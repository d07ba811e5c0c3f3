#include "floppy_source.h"

#include "errors.h"

void installFromFloppies(Installer&)
{
    throw Failure("floppy installation not built");
}
