/*
 * Passes the command line to setupMain and returns its result.
 */
#include "setup_main.h"

int main(int argc, char** argv) { return setupMain(argc, argv); }
