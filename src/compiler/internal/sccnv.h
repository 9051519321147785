// The conversion statement compilers: CNV BIN between a numeric field and
// an alphanumeric one holding a 1-, 2- or 4-byte code (compiler/ibcnv.h).
// CNV TEXT and CNV PORT between a text field and a field, a group or a
// file's record, element by element (CNV PORT in the portable form: storage
// masks, logic values "11" and "00"). CNV FLT and CNV ZONE compile into
// nothing (the statement table's dummy).
//
// Statement bytes: the destination at 88 (register 1), the source at 118
// (register 2); a constant source has a blank application and its text at
// 125.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScBlk;

int cmpl_cnv_bin(ScBlk* sc, uint8_t* stmt);
// CNV TEXT (18) and CNV PORT (119). With a group or file operand, one
// CNV_TEXT per elementary member at a running text position (each
// member's text width + 1); a text shorter than that fails with 100690.
// Otherwise one CNV_TEXT between the two operands. The T/F outcome is
// preset true, and any conversion that fails sets it false.
int cmpl_cnv_text(ScBlk* sc, uint8_t* stmt);

// One elementary member of a group (or element of a file) with its
// occurrence (1-based).
struct ScCnvMember {
  uint8_t name[22];
  uint16_t occ;
};
// The members of the group or file an operand (30 bytes) names, in order:
// 1 with the members, 0 when the operand names neither. The process
// compiler's element walk (pc_get_next_elem, each occurrence a step)
// unless a test installs another.
using ScCnvMembers = int (*)(ScBlk* sc, const uint8_t* opnd, std::vector<ScCnvMember>* out);
extern ScCnvMembers sc_cnv_members_hook;
int sc_cnv_members(ScBlk* sc, const uint8_t* opnd, std::vector<ScCnvMember>* out);

// A constant of CNV BIN as a decimal integer: leading blanks, one sign
// (before the digits, or after them when there was none before), the
// digits, then blanks only. 0 with the value (a negative one in two's
// complement), or the error: 102320 for any other text or a negative
// value whose magnitude needs the 32nd bit, 200120 for a value above
// 4294967295.
uint32_t sc_cnv_cnst(const uint8_t* text, size_t len, uint32_t* value);
