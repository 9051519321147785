// The builders of the conversion instructions (formats/internal/inst.h, "conversion
// instructions"): CNV BIN in both directions, CNV TEXT, and the T/F
// preset PRIME_TF.
#pragma once

#include <cstdint>

struct ScBlk;

// INST_CNV_BIN_N_A: a code held in a text (or a constant's bytes, taken as
// they are) into a number of type `type` (5, 8, 12), `len` bytes, `dec`
// decimals; `cnv` the source's conversion block.
int bld_cnv_bin_n_a(ScBlk* sc, uint8_t type, uint8_t len, uint8_t dec, const uint8_t* cnv, uint8_t src_len,
                    bool cnst);
// INST_CNV_BIN_A_N: a number of type `src_type`, `src_len` bytes, `src_dec`
// decimals (or the constant `value`) as a code of `code_len` bytes through
// the destination's conversion block `cnv`.
int bld_cnv_bin_a_n(ScBlk* sc, const uint8_t* cnv, uint8_t code_len, uint8_t src_type, uint8_t src_len,
                    uint8_t src_dec, bool cnst, uint32_t value);

// INST_CNV_TEXT: one conversion through the element side's block `cnv`
// (direction non-zero: register 2's value into register 1's text); the
// count, repeated side and names record what the statement compiled.
struct CnvTextArgs {
  uint32_t level;
  const uint8_t* cnv;
  uint16_t elem_len;
  uint8_t repeat;       // 0 none, 1 the first operand counted, 2 the second
  uint8_t dir;
  uint8_t offset_mode;  // 1: a group's member at a running text position
  uint32_t count;       // further occurrences counted
  const uint8_t* name1; // the operands' names (22 each)
  const uint8_t* name2;
};
int bld_cnv_text(ScBlk* sc, const CnvTextArgs& a);
// INST_PRIME_TF: the T/F level `level` set to `value` (TF_TRUE ...).
int bld_prime_tf(ScBlk* sc, uint32_t level, uint32_t value);
