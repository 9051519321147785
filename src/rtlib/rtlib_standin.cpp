// Stand-in for the runtime subroutine library: nothing to start.
#include "rtlib/rtlib.h"

int rt_init() { return 1; }
