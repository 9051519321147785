// Stand-in for the process and statement compilers: nothing to start.
#include "compiler/compiler.h"

int pc_init() { return 1; }
int sc_init() { return 1; }
