/*
 * Hands the command line and the standard streams to runMkext2.
 */
#include <cstdio>

#include "program.h"

int main(int argc, char** argv) { return runMkext2(argc, argv, stdout, stderr); }
