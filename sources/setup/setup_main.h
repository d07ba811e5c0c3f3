#ifndef SETUP_SETUP_MAIN_H
#define SETUP_SETUP_MAIN_H

// The whole of the setup program, for its own main and for a multi-call
// program that carries it beside others.
int setupMain(int argc, char** argv);

#endif
