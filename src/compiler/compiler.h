// Services of the compiler used by start-up: pc_init (the module tables,
// pcem.cpp) and sc_init (served by compiler_standin.cpp until the
// statement compiler is built).
#pragma once

int pc_init();
int sc_init();
