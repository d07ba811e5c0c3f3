// The usage text of update, byte for byte, as the options and the program
// tests expect it under the name it was run by.
#pragma once

#include <string>

inline std::string usageText(const std::string &name)
{
    return "usage: " + name +
           " [-012345678] [-d] [-s sync-delay] [-f flush-delay]\n"
           "  -0  Max fraction of LRU list to examine for dirty blocks \n"
           "  -1  Max number of dirty blocks to write each time bdflush activated \n"
           "  -2  Num of clean buffers to be loaded onto free list by refill_freelist \n"
           "  -3  Dirty block threshold for activating bdflush in refill_freelist \n"
           "  -4  Percentage of cache to scan for free clusters \n"
           "  -5  Time for data buffers to age before flushing \n"
           "  -6  Time for non-data (dir, bitmap, etc) buffers to age before flushing \n"
           "  -7  Time buffer cache load average constant \n"
           "  -8  LAV ratio (used to determine threshold for buffer fratricide) \n"
           "  -d  Display kernel parameters\n"
           "  -f  Call flush this often (in seconds)\n"
           "  -h  Give this help\n"
           "  -s  If acting as update then call sync this often (in seconds)\n";
}
