#ifndef PKGUNPACK_PKGUNPACK_MAIN_H
#define PKGUNPACK_PKGUNPACK_MAIN_H

// The whole of the pkgunpack program, for its own main and for a
// multi-call program that carries it beside others.
int pkgunpackMain(int argc, char** argv);

#endif
