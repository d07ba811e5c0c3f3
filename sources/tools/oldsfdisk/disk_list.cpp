/*
 * Picks whole disks out of the kernel's partition list by the shape of their names alone.
 */
#include "disk_list.h"

#include <cstdio>
#include <cstring>

bool isListedDisk(const char* name)
{
    if (strncmp(name, "hd", 2) != 0 && strncmp(name, "sd", 2) != 0 && strncmp(name, "vd", 2) != 0)
        return false;
    const char* letters = name + 2;
    // Refuses a bare "sd", and "sda1" because the letters stop before the 1.
    return *letters && strspn(letters, "abcdefghijklmnopqrstuvwxyz") == strlen(letters);
}

bool listedDiskOfLine(const char* line, char* name, size_t size)
{
    char word[32];
    unsigned major, minor;
    unsigned long long blocks;
    // The header line fails at the first number.
    if (sscanf(line, "%u %u %llu %31s", &major, &minor, &blocks, word) != 4 || !isListedDisk(word))
        return false;
    snprintf(name, size, "%s", word);
    return true;
}
