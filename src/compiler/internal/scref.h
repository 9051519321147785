// Operands of statements: the 30-byte operand of a statement record, the
// operand compilers that resolve an operand into its compiled element
// (CELEM, formats/internal/emfmt.h) and load an address register with it, and the
// builders of the register instructions (layouts: formats/internal/inst.h).
//
// Operand compilers never report: they set the context's error number and
// return 0; the statement compiler reports. A builder's programming error
// (no context, a register outside 1 to 4, occurrence 0, length 0) is a
// system error and ends the compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/internal/scinst.h"

struct PcBlk;

// ---------------------------------------------------------------- element facts

// True when every byte of p[0, n) is a blank or a NUL: an operand, name or
// label left empty.
bool sc_blank(const uint8_t* p, size_t n);
// The type, length and occurrence count of a compiled element (CELEM).
uint8_t celem_type(const uint8_t* celem);
uint16_t celem_len(const uint8_t* celem);
uint16_t celem_occurs(const uint8_t* celem);

// ---------------------------------------------------------------- the operand

// One operand of a statement: the operand area of the statement record
// (kStmtOperands) holds them at 30-byte steps.
enum ScOpnd : int {
  OPND_OCC = 0,       // u16 occurrence number (kind 0), two characters of a loop index (kind 1),
                      //   or a constant's length (flag kRefCnstLen)
  OPND_OCC_KIND = 2,  // u16 kOcc*
  OPND_AP = 4,        // 3 application id; blank for a constant
  OPND_NAME = 7,      // 22 field name, or the constant's text
  kOpndSize = 30,
};
inline constexpr size_t kOpndNameLen = 22;
static_assert(OPND_NAME + kOpndNameLen < size_t(kOpndSize));

// Occurrence kinds.
enum : uint16_t {
  kOccNumber = 0,  // the occurrence number (0 or 1: the first)
  kOccIndex = 1,   // the occurrence in a loop-index field
  kOccNone = 2,    // no occurrence adjustment
};

// sc_cmpl_ref's flags.
enum : uint32_t {
  kRefField = 1,    // the operand must be a field (a constant: 102360)
  kRefConvert = 4,  // the constant takes the form of the element prepared in CELEM out
  kRefSave3 = 8,    // the reference is the field in the data-layout kind-3 save area
  kRefSave2 = 16,   // ... in the kind-2 save area
  kRefCnstLen = 32, // the constant's length is the operand's first word (else 22)
};
// sc_cmpl_ref's kinds out.
enum : int {
  kRefKindField = 0,
  kRefKindLoopAp = 1,  // a field of the runtime application "0LA"
  kRefKindCnst = 2,
};

// The runtime application of loop-index fields.
inline constexpr char kLoopAp[] = "0LA";
// The byte of a field's ELEMENT record that refuses it where a plain field
// must be named.
inline constexpr size_t kDelemNotPlain = 188;
// The work-field switch of the ELEMENT record ("1": a work field).
inline constexpr size_t kDelemWork = 4;

// ---------------------------------------------------------------- operand compilers

// Resolves an operand into CELEM out and, with a register (1-4; 0 resolves
// only), emits the loads of that register. The operand reference the
// register instructions carry goes to CELEM_DLN: a data-layout number for a
// field, a constant reference for a constant. 1, or 0 with the error number.
int sc_cmpl_ref(ScBlk* sc, const uint8_t* opnd, uint8_t* celem, int reg, int* kind, uint32_t flags);
// Converts a constant text and stores it in the constant area: its
// reference into CELEM_DLN. With keep, in the form of the element CELEM out
// describes; else in the text's own form, written into CELEM out. 1, or 0
// with 102520 (reference 0).
int sc_cmpl_cnst(ScBlk* sc, const uint8_t* text, uint32_t len, uint8_t* celem, int keep);
// A total accumulator operand (TOTAL, SET TOT) into a register, through the
// accumulator reference of the field's occurrence; the register ends at the
// current bucket.
int sc_cmpl_sum(ScBlk* sc, const uint8_t* opnd, uint8_t* celem, int reg, int acc_kind);
// Loads length register `reg` from an index operand (null: none) between
// minimum and maximum (0: no maximum). 1, or 0 without code.
int cmpl_ndx(ScBlk* sc, const uint8_t* opnd, int reg, uint16_t min, uint16_t max);
// The 200-byte conversion block of an element for the conversion
// instructions of statement `stmt_op`: application `ap` (null: the
// process's). 1, or 0 with the conversion's status.
int ib_celem_to_cnv(ScBlk* sc, const uint8_t* celem, uint8_t* cnv, const char* ap, uint16_t stmt_op);

// The accumulator reference of a field occurrence used as a total: the
// process compiler's SUM records (pc_sum_ref_of) unless a test installs
// another.
using ScSumRef = uint16_t (*)(ScBlk* sc, const uint8_t* celem, uint16_t occ, int acc_kind);
extern ScSumRef sc_sum_ref_hook;

// ---------------------------------------------------------------- data-layout references

// The data-layout number of (area, kind, offset) of an application's area:
// the existing entry's, else a new one (add_dlf). Kinds 5 and 6 are the
// 16-byte position and 28-byte loop-control areas; an area number of 0 or
// an unknown kind ends the compile.
uint32_t pc_get_ira(PcBlk* pc, const char* ap, uint32_t area, uint8_t kind, uint32_t offset);

// ---------------------------------------------------------------- register builders

int bld_cnst(ScBlk* sc, int reg, uint32_t ref);
int bld_ira(ScBlk* sc, int reg, uint32_t ref);
int bld_ira_occ(ScBlk* sc, int reg, uint32_t ref, uint32_t elen, int16_t occ);
int bld_occ_pd(ScBlk* sc, uint32_t ndx_ref, uint32_t elen, uint16_t max, int reg);
int bld_occ_bin(ScBlk* sc, uint32_t ndx_ref, uint32_t elen, uint16_t max, int reg);
int bld_ira_sum(ScBlk* sc, uint32_t acc_ref, int reg);
int bld_ira_bucket(ScBlk* sc, int reg);
int bld_scan_ira(ScBlk* sc, int reg, uint16_t value);
int bld_ld_len(ScBlk* sc, int reg, uint16_t len);
int bld_ld_len_bin(ScBlk* sc, int reg, uint32_t ndx_ref, uint16_t min, uint16_t max);
int bld_ld_len_pd_var(ScBlk* sc, int reg, uint32_t ndx_ref, uint16_t min, uint16_t max);
int bld_ld_reg(ScBlk* sc, int reg, int32_t value);
int bld_addr_len(ScBlk* sc, int reg, uint8_t len);
int bld_orig_adj(ScBlk* sc, uint32_t ref, uint8_t reg);
int bld_offset_reg(ScBlk* sc, uint32_t offset, int reg);
int bld_abort(ScBlk* sc, uint32_t msg);
