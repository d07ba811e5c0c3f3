// Renames the process as process listings show it, by writing the title
// over the memory of the argument strings (and, for a long title, of the
// environment strings that follow them).
#pragma once

void setProcessTitle(char **argv, int argc, const char *title);
// The same over a given environment vector; setProcessTitle uses environ.
void setProcessTitle(char **argv, int argc, char **envp, const char *title);
