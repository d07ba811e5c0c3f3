/*
 * Both programs return only on failure, with exit value 1.
 */
#ifndef USERLAND_POWER_H
#define USERLAND_POWER_H

int haltMain(int argc, char** argv);
int rebootMain(int argc, char** argv);

#endif
