/*
 * Hands the command line to pkgunpackMain() and returns its exit status.
 */
#include "pkgunpack_main.h"

int main(int argc, char** argv) { return pkgunpackMain(argc, argv); }
