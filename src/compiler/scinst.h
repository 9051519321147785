// The statement compile context, as far as instruction blocks need it, and
// the instruction-block allocator every instruction builder takes room
// from. The context grows with the statement compiler.
//
// Instructions live in the records of the module's INST memory file: 2024-
// byte blocks numbered from 1, of which the first 2016 bytes hold ordinary
// instructions; a block whose next instruction would not fit ends with a
// BNB (continuation to the next block, offset 0). Blocks are filled in
// place in the file's own records, so a word of an instruction already
// given out (a forward branch waiting for its label) can still be patched
// through its address.
#pragma once

#include <cstdint>

#include "compiler/emfmt.h"

struct ARB;
struct ScBlk;

// Room for one instruction of `size` bytes; its inst_addr (u16 block, u16
// offset) into `addr` when given.
using ScInstAlloc = uint8_t* (*)(uint32_t size, uint8_t* addr, ScBlk* sc);

struct ScBlk {
  uint16_t next_blk;     // next instruction address: block (from 1)
  uint16_t next_off;     //   and offset in it
  uint8_t* cur_blk;      // record of the block being filled, or null
  ARB* inst_arb;         // the INST memory file
  ScInstAlloc alloc;     // the installed allocator
};

// Creates the INST memory file at the global scope ("inst file create
// failed" ends the compile), sets the next address to block 1 offset 0,
// no current block, and installs cmpl_inst_alloc. Returns 1.
int sc_init_context(ScBlk* sc);
// Room for one instruction through the installed allocator.
uint8_t* inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc);
// The compiler's allocator: the size rounded up to 4; when it would end
// past 2016 a BNB closes the block and the next, zero-filled block is
// opened; the instruction's first word is cleared.
uint8_t* cmpl_inst_alloc(uint32_t size, uint8_t* addr, ScBlk* sc);
// Ends the block being filled: its bytes are already in its record; the
// context lets go of it. Returns 1.
int sc_flush_block(ScBlk* sc);
