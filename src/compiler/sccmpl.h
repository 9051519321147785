// The statement compile driver: compiles the statements of one owner
// (the stream the context names) into instruction blocks.
#pragma once

#include <cstdint>

struct ScBlk;

int sc_cmpl(ScBlk* sc, const uint8_t* copy_stmt);
int sc_init();
