// The builders of the CALC and COMPUTE instructions (layouts:
// formats/internal/inst.h, "COMPUTE and CALC"). A builder that cannot resolve its
// operand sets the context's error number and returns 0.
#pragma once

#include <cstdint>

struct ScBlk;
struct CalcNode;

// CALC: RESET_CALC_STACK, the load of the result variable (its letter and
// "I" or blank), the tree's code in post-order, CALC_EQ. 1, or 0.
int bld_calc(ScBlk* sc, const char* result, CalcNode* tree);
// A variable or number into register 1, then CALC_OPRND. 1, or 0.
int bld_calc_load(ScBlk* sc, const CalcNode* node);
// The instruction of an operator or function node.
int bld_calc_eval(ScBlk* sc, const CalcNode* node);

// COMPUTE and TOTAL: the operands, described by their compiled elements.
struct ComputeOpnd {
  uint8_t type;    // element type (an alphanumeric source: 8, 16 bytes)
  uint8_t len;
  uint8_t digits;  // integer digits
  uint8_t dec;
  uint8_t sgn;     // 1: signed
};
// COMPUTE_OPRND of entry 0 (operand 1, register 1) or 1 (operand 2).
int bld_compute(ScBlk* sc, const ComputeOpnd& o, int operand);
// CNV_SRC: register 2's text of `len` characters to a packed value.
int bld_compute_cnv(ScBlk* sc, uint8_t len);
// The operator ("+", "-", "*", "/", "P", "M") or the store ("="); 0 for
// an operator that does not fit the operand types.
int bld_compute_eval(ScBlk* sc, char op, const ComputeOpnd& dst, const ComputeOpnd& src);
