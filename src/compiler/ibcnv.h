// The builders of the conversion instructions (interp/inst.h, "conversion
// instructions"): CNV BIN in both directions.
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
