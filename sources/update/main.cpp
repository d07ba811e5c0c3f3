/*
 * Passes the command line to updateMain and returns its exit status.
 */
#include "update_main.h"

int main(int argc, char** argv) { return updateMain(argc, argv); }
