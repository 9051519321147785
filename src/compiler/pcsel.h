// The selection expression of a query compiled into instructions (the
// selection tree of procrt/pbutil.h): every condition an IF test of its left
// field against its right field or constant at the context's T/F level
// (cmpl_cns through bld_if_and_or), and every operator node its left side,
// then a CHK_TF that passes over its right side when the left one decides
// already (an AND when it is false, an OR when it is true), patched to the
// instruction after the right side (short_circuit, patch). The code leaves
// the result as the T/F state of the level: true selects the record.
//
// A condition's operands go through the context's field look-up: the left
// one is (file code, field name), the right one a field when its file code
// is set, else a constant of its text (up to the 22 characters of a
// statement operand; the text " " between double quotes stands for a
// blank value, as a statement writes it).
#pragma once

#include <cstdint>

struct ScBlk;
struct PbCond;
struct PbNode;

// The test of one condition: 1, or 0 with the compiler's error number.
int cmpl_cns(ScBlk* sc, const PbCond& c);
// The code of a selection tree (null: none): 1, or 0 with the error number.
// An operator node other than AND and OR is the system error "bad opcode
// in operator node".
int bld_slct_code(ScBlk* sc, const PbNode* root);
