// Stand-in for the instruction interpreter: nothing to start.
#include "interp/interp.h"

int ii_init() { return 1; }
