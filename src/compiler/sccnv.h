// The conversion statement compilers: CNV BIN between a numeric field and
// an alphanumeric one holding a 1-, 2- or 4-byte code (compiler/ibcnv.h).
// CNV FLT and CNV ZONE compile into nothing (the statement table's dummy).
//
// Statement bytes: the destination at 88 (register 1), the source at 118
// (register 2); a constant source has a blank application and its text at
// 125.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScBlk;

int cmpl_cnv_bin(ScBlk* sc, uint8_t* stmt);

// A constant of CNV BIN as a decimal integer: leading blanks, one sign
// (before the digits, or after them when there was none before), the
// digits, then blanks only. 0 with the value (a negative one in two's
// complement), or the error: 102320 for any other text or a negative
// value whose magnitude needs the 32nd bit, 200120 for a value above
// 4294967295.
uint32_t sc_cnv_cnst(const uint8_t* text, size_t len, uint32_t* value);
