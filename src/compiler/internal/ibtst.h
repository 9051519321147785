// Builders of the comparisons of IF, AND and OR (layouts: formats/internal/inst.h,
// section "tests and the T/F mask"). The operands are loaded before: the
// left one in register 1, the right one in register 2. Each builder takes
// room from the context's allocator and carries the statement's T/F level.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"
#include "foundation/codes.h"
#include "foundation/conversions.h"

// A date operand as INST_IF_DAT and the date instructions describe it: its
// storage through the conversion layer's description (the storage mask
// compiled, kept in the conversion block).
struct DatePart {
  date_desc d;
  uint8_t cnv[kCnvSize];
};
// The date part of a compiled element: 1, or 0 when the conversion block
// cannot be made.
int date_of(ScBlk* sc, const uint8_t* celem, DatePart* out);

// Relation codes of IF, AND and OR: the two-letter words
// "EQGEGTLELTNEINEXRIRS" in this order, from 1.
enum : uint8_t {
  kRelEq = 1,
  kRelGe = 2,
  kRelGt = 3,
  kRelLe = 4,
  kRelLt = 5,
  kRelNe = 6,
  kRelIn = 7,
  kRelEx = 8,
  kRelRi = 9,   // pattern, case not minded
  kRelRs = 10,  // pattern, case minded
};

// The comparison of two compiled elements (CELEM) by relation for the
// statement opcode stmt_op (IF, AND or OR): for AND and OR a CHK_TF first,
// whose skip address is the instruction after the comparison; then the
// instructions the left operand's type asks for. 1, or 0 (operands that
// cannot be compared so: the statement's own error number stands, or a
// more precise one is set).
int bld_if_and_or(ScBlk* sc, const uint8_t* left, const uint8_t* right, uint8_t rel, uint16_t stmt_op, int flag);

// INST_CHK_TF at the level; sense 0 for AND, 1 for OR. Its skip address
// is left 0 for the caller to patch: the instruction, returned.
uint8_t* bld_chk_tf(ScBlk* sc, uint32_t level, uint8_t sense);
// INST_IF_STR_EQ over len bytes.
int sc_gen_if_comp(ScBlk* sc, uint32_t level, uint16_t len, uint8_t rel, uint8_t mode);
// INST_CNV_PD: the binary operand of register `side` (1 left, 2 right)
// into a 16-byte packed value.
int bld_cnv_pd(ScBlk* sc, uint8_t is_signed, uint8_t len, uint8_t side);
// The packed forms of both operands to a common scale (lengths as stored;
// a packed variable's scale byte follows its digits).
int bld_comp_xpnd_fix_fix(ScBlk* sc, uint8_t ldec, uint8_t rdec, uint16_t llen, uint16_t rlen);
int bld_comp_xpnd_var_var(ScBlk* sc, uint16_t lvar_len, uint16_t rvar_len);
// The left operand fixed, the right one a packed variable.
int bld_comp_xpnd_fix_var(ScBlk* sc, uint16_t var_len, uint16_t fix_len, uint8_t fix_dec);
// The left operand a packed variable, the right one fixed.
int bld_comp_xpnd_var_fix(ScBlk* sc, uint16_t var_len, uint16_t fix_len, uint8_t fix_dec);
