// Services of the compiler used by start-up: pc_init (the module tables,
// pcem.cpp) and sc_init (the statement compiler's pool, sccmpl.cpp).
#pragma once

int pc_init();
int sc_init();
