// The stored length of every instruction the handler table serves, and the
// walk of a module's instruction blocks that checks them before the module
// runs: every opcode an instruction of the table (as compiled: even), every
// instruction inside the usable part of its block, every block closed by a
// continuation (INST_BNB) or by the end of the code (zeros to the block's
// end). Layouts: formats/internal/inst.h.
#pragma once

#include <cstdint>

struct ARB;

// The length of the instruction at `inst` as the builder allocated it
// (rounded up to 4), reading no byte at or past inst + room; 0 when the
// opcode is no instruction of the table (or an odd, relocated one) or its
// length fields do not fit in `room` or name a length its layout cannot
// have.
uint32_t inst_stored_len(const uint8_t* inst, uint32_t room);

// Walks one instruction block (kInstBlockSize bytes). nullptr when it is
// sound, else a short text naming what is not.
const char* inst_walk_block(const uint8_t* block);

// Walks every block of an INST sub-file (record ids 1 up): nullptr, or the
// text of the first fault met.
const char* inst_walk_blocks(ARB* inst_arb);
