// Arithmetic of 32-bit binary operands with scale factors, done through
// 16-byte packed values so that no intermediate result wraps.
#pragma once

#include <cstdint>

enum BinOp : int {
  kBinAdd = 1,
  kBinSub = 2,
  kBinMul = 3,
  kBinDiv = 4,  // rounded as pd_div rounds
  kBinSet = 5,
};

// Sign modes of an operand.
inline constexpr int kBinSigned = 1;     // as stored
inline constexpr int kBinMagnitude = 2;  // its magnitude

// first := first op second. Each operand counts times 10^(scale-1) for a
// scale above 1; the result is divided back by the first's factor. 1 with
// the result stored; 0 when the operation fails (overflow, division by
// zero, an unknown operation, a result outside the 32-bit range) with first
// unchanged.
int bin_math(int32_t* first, int32_t second, int op, int scale2, int mode2, int scale1, int mode1);
