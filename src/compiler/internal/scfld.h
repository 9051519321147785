// The field statements SET, APPEND, SET TEMP and SET TOT, and the
// instruction choice of a SET by the element types of its two operands
// (cmpl_set_guts), which the generated SCAN code and RECEIVE use too.
// Each statement compiler takes (context, statement record) and returns 1,
// or 0 after reporting its error number (sccmpl.h). A field of an
// application the module cannot find has compiled into an ABORT already
// (scref.h): the statement then succeeds without reporting.
#pragma once

#include <cstdint>
#include <functional>

#include "compiler/internal/scinst.h"

struct ARB;

// SET: the destination (operand at 88) into register 1, the source (118)
// into register 2, then cmpl_set_guts.
int cmpl_set(ScBlk* sc, uint8_t* stmt);
// The instructions of a SET between two compiled elements (CELEM) whose
// addresses registers 1 (destination) and 2 (source) hold; opcode is the
// statement's (66 SCAN: register 2 is loaded here from the active scan).
// 1, or 0 after reporting the context's error number.
int cmpl_set_guts(ScBlk* sc, const uint8_t* dst_celem, const uint8_t* src_celem, uint16_t opcode);
// A plain text element: alphanumeric of type 1 or 2 without an edit mask,
// a token list, a justification, word wrap or a fill other than blank.
bool sc_plain_text(const uint8_t* celem);
// APPEND: an alphanumeric field's text after the destination field's.
int cmpl_append(ScBlk* sc, uint8_t* stmt);
// SET TEMP: a substring between a field and a TEMP work field, INTO the
// work field or FROM it.
int cmpl_set_temp(ScBlk* sc, uint8_t* stmt);
// SET TOT: a total accumulator into a field; only a NOP in a statement set
// whose owner kind keeps no totals.
int cmpl_set_tot(ScBlk* sc, uint8_t* stmt);

// The fragment map of a group move, written by the process compiler's
// pc_bld_map into an open MAP file: 16-byte records of u32 source offset,
// u32 destination offset (each all ones once its side is exhausted), u16
// source and destination field numbers, u16 fragment length; offsets are
// record offsets. 1 when written. None is installed until the process
// compiler builds maps; a SET with a group then reports 300340.
using ScBldMap = int (*)(ScBlk* sc, const uint8_t* src_celem, const uint8_t* dst_celem, ARB* map);
extern ScBldMap sc_bld_map_hook;
inline constexpr uint16_t kScMapRecSize = 16;
// Builds the map of src onto dst through sc_bld_map_hook into a MAP memory
// file of the current scope level, hands each of its records to `each` in
// order and scratches the file. 1 when the map was built.
int sc_walk_map(ScBlk* sc, const uint8_t* src, const uint8_t* dst, const std::function<void(const uint8_t* rec)>& each);
