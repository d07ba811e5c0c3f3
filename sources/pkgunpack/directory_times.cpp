/*
 * Looks each recorded name up afresh under the root, then stamps its time.
 */
#include "directory_times.h"

#include "rootfs.h"

void DirectoryTimes::apply(const Root& root)
{
    for (const Element& element : elements_)
        root.locate(element.name.c_str()).setTimes(element.time);
    elements_.clear();
}
