// Temporary: until the statement compile driver comes, every statement set
// compiles to nothing and succeeds. sc_init is compiler_standin.cpp's.
#include "compiler/sccmpl.h"

int sc_cmpl(ScBlk*, const uint8_t*) { return 1; }
