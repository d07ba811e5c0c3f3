/*
 * Drops the program name and passes the arguments to runMkfloppyset.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "program.h"

int main(int argc, char** argv)
{
    return runMkfloppyset(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
