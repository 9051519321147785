// Services of the compiler used by start-up. Served by compiler_standin.cpp.
#pragma once

int pc_init();
int sc_init();
