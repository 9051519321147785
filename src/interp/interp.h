// Services of the interpreter used by the foundation. Served by
// interp_standin.cpp until the interpreter is built.
#pragma once

int ii_init();
