#ifndef UPDATE_UPDATE_MAIN_H
#define UPDATE_UPDATE_MAIN_H

// The whole of the update program, for its own main and for a multi-call
// program that carries it beside others.
int updateMain(int argc, char** argv);

#endif
