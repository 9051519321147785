// Builders of the move, conversion and field instructions the field
// statements emit (layouts: formats/internal/inst.h). Each takes room from the
// context's allocator; the operands are in registers 1 (destination) and
// 2 (source) unless a builder says otherwise.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

// ---------------------------------------------------------------- moves and conversions

// Each emits one instruction (two where said) and returns 1. A length or
// size outside the instruction's form is a system error that ends the
// compile.

int bld_move_char(ScBlk* sc, uint16_t len);
int bld_move_char_pad(ScBlk* sc, uint16_t src_len, uint16_t pad);
// One segment of a group move: offsets relative to the two group fields;
// a source offset of kCopySegBlank blank-fills the destination stretch.
int bld_copy_seg(ScBlk* sc, uint32_t len, uint32_t src_off, uint32_t dst_off);
int bld_move_pd(ScBlk* sc, uint16_t src_len, uint16_t dst_len);
// shift = destination decimals minus source decimals.
int bld_move_pd_shft(ScBlk* sc, uint32_t src_len, uint32_t dst_len, int32_t shift);
// Numeric text into work area `work` (1 to 4) at the destination's scale.
int bld_move_pd_char(ScBlk* sc, uint8_t dst_dec, uint16_t src_len, uint8_t work);
int bld_move_log(ScBlk* sc);
int bld_move_bin_log(ScBlk* sc, uint8_t dst_digits, uint8_t dst_dec);
int bld_move_fix_log(ScBlk* sc, uint32_t dst_len, uint32_t dst_digits, uint32_t dst_dec);
int bld_move_var_log(ScBlk* sc);
int bld_move_fix_var(ScBlk* sc, uint16_t dst_len, uint8_t dst_dec);
int bld_move_var_char(ScBlk* sc, uint16_t src_len);
int bld_move_var_fix(ScBlk* sc, uint8_t src_dec, uint8_t src_len);
// LD_LEN1 with length 1, then LOG_TO_ALP.
int bld_log_to_alp(ScBlk* sc);
int bld_alp_to_log(ScBlk* sc);
int bld_bin_to_log(ScBlk* sc, uint8_t src_size);
int bld_alp_to_bin(ScBlk* sc, uint16_t src_len, uint8_t dst_digits, uint8_t dst_dec, uint8_t dst_signed);
int bld_cmprs_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed);
// The text of work area `kind` (1, or 2 after a date) into register 1
// under the mask (mask_len 0: none).
int bld_fmt_alp(ScBlk* sc, uint16_t dst_len, uint8_t kind, uint8_t fill, uint8_t just, const uint8_t* mask,
                uint16_t mask_len);
// Register 1's text reformatted in place; width: the source's width.
int bld_alp_to_alp(ScBlk* sc, uint16_t dst_len, uint16_t width, uint8_t fill, uint8_t just, const uint8_t* mask,
                   uint16_t mask_len);
// LD_LEN1 with the picture's length, then NUM_TO_ALP of the source element
// (a compiled element: binary of 1, 2 or 4 bytes, packed or packed
// variable) under the picture "9...90[.9...][-]".
int bld_num_to_alp(ScBlk* sc, const uint8_t* src_celem);
// SET_IF_NULL between two compiled elements, or nothing (null) when the
// pair needs none (text into text, a logic destination, a number without
// a null text, either side without a null-value reference); else the
// skip-target word, to be patched.
uint8_t* bld_set_if_null(ScBlk* sc, const uint8_t* dst_celem, const uint8_t* src_celem);
int bld_set_bin_to_pd(ScBlk* sc, uint8_t src_size, uint8_t src_signed, uint8_t src_dec, uint8_t dst_var,
                      uint16_t dst_len, uint8_t dst_dec);
int bld_set_pd_to_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed, uint8_t dst_dec, uint8_t src_var,
                      uint16_t src_len, uint8_t src_dec);
int bld_set_bin_to_bin(ScBlk* sc, uint8_t dst_size, uint8_t dst_signed, uint8_t dst_dec, uint8_t src_size,
                       uint8_t src_signed, uint8_t src_dec);
// len: the packed length without a variable's scale byte.
int bld_pd_to_log(ScBlk* sc, uint8_t len, uint8_t var, uint8_t dec);
// ap: 3 characters; name: 22 characters (the token group).
int bld_token_to_alp(ScBlk* sc, const char* ap, const uint8_t* name, uint16_t src_len, uint16_t dst_len);
int bld_append(ScBlk* sc, uint16_t dst_len, uint16_t src_len, uint16_t sep);
int bld_set_temp(ScBlk* sc, uint16_t dst_len, uint16_t src_len);
int bld_unxpnd(ScBlk* sc, uint16_t dst_len);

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
