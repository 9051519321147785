// Builders of the move, conversion and field instructions the field
// statements emit (layouts: interp/inst.h). Each takes room from the
// context's allocator; the operands are in registers 1 (destination) and
// 2 (source) unless a builder says otherwise.
#pragma once

#include <cstdint>

#include "compiler/scinst.h"

// ---------------------------------------------------------------- moves and conversions

// (end of moves and conversions)

// ---------------------------------------------------------------- saved copies, stacks, UNPACK and IF DIFF

// INST_PUSH or INST_POP (op): the T/F level (POP sets it), the value
// length, and the statement's 30-byte operand, whose application and name
// name the stack (its first word is not carried).
int bld_pushpop(ScBlk* sc, uint16_t op, uint32_t level, uint16_t len, const uint8_t* opnd);
// INST_ORIG_COPY of a whole record: `len` bytes from offset 0 between the
// record register `reg` addresses and the before-image; store set: the
// record into the before-image, else the reverse.
int bld_orig_copy(ScBlk* sc, uint32_t len, uint8_t reg, int store);
// INST_COMPARE_START: the change list (IRA slot of its handle area) is
// emptied and the level set false.
int bld_compare_start(ScBlk* sc, uint32_t level, uint32_t list);
// The facts of one field occurrence that COMPARE_FLD and UNPACK_FLD carry
// into their records.
struct IbFldFacts {
  const uint8_t* name;  // 22 characters
  const uint8_t* desc;  // 30 characters, null: blanks
  const uint8_t* cnv;   // the element's conversion block (kCnvSize)
  uint16_t occ;         // occurrence, from 1
  uint16_t offset;      // the element's offset in its record
};
// INST_COMPARE_FLD: registers 1 and 2 compared over len bytes; a
// difference goes to the change list with the values as text.
int bld_compare_fld(ScBlk* sc, uint32_t level, uint32_t list, uint32_t len, const IbFldFacts& f);
// INST_UNPACK_FLD: register 1's value as text into the unpack list; the
// element's null-value reference and kind (1 file field, 2 work field)
// travel with it.
int bld_unpack_fld(ScBlk* sc, uint32_t list, const IbFldFacts& f, uint32_t null_ref, uint8_t kind);

// (end of saved copies)
