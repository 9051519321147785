// Stand-in for the statement compiler: nothing to start. pc_init is the
// module tables' (pcem.cpp).
#include "compiler/compiler.h"

int sc_init() { return 1; }
