// Files, fields and data areas of a module: declaring the files of an
// application (CFI with their KDB and SDB key records), resolving fields
// (CELEM, CFLD, CTOK), totals (SUM), key tables (SCAN) and the data-layout
// numbers of areas and their views. pc_ap, pc_fi and pc_fld are declared
// with the other part compilers (pcparts.h), pc_get_ira with the operand
// compilers that use it (scref.h).
//
// Name errors return 0 with the message number in the header's error word
// (EM_ERRNO); damage to sub-files or design files ends the compile.
#pragma once

#include <cstdint>
#include <functional>

#include "compiler/pcblk.h"

// Messages of the field and file declarations.
inline constexpr uint32_t kPcMsgBadOcc = 100930;      // occurrence above the element's occurrences
inline constexpr uint32_t kPcMsgBadNull = 100380;     // initial value does not convert
inline constexpr uint32_t kPcMsgBadEmpty = 100460;    // empty value does not convert
inline constexpr uint32_t kPcMsgNoElemFile = 102070;  // ELEMENT design file cannot be opened
inline constexpr uint32_t kPcMsgNoElem = 102080;      // no such element
inline constexpr uint32_t kPcMsgNoFileFile = 102090;  // FILE design file cannot be opened
inline constexpr uint32_t kPcMsgNoFile = 102100;      // no FILE record of that name

// The option bits of a CFI record whose file is opened only when used.
inline constexpr uint32_t kCfiDeferred = 0x40400;

// Declares a file of the CAP record's application (8-character name):
// found, the CFI record into cfi (a plain declaration of a deferred file
// clears its deferral unless KIVO_OLD_DEFER_OPENS is set); else the CFI,
// KDB and SDB records and the data-layout entries of its record and handle
// areas are made. 1, or 0 with 102090, 102100 or 102070.
int pc_fi_ex(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc, bool defer);
// pc_fi_ex for a file opened only when a statement uses it.
int pc_fi_defer(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc);

// Calls fn with every ELEMENT record of a file (8-character name) of the
// CAP record's application, in element-number order. 1, or 0 with 102070.
int pc_walk_elems(PcBlk* pc, const uint8_t* cap, const uint8_t* file8, const std::function<void(const uint8_t*)>& fn);
// The ELEMENT record of a file's first key field into rec: 1; 0 for a file
// without keys (error word untouched) or with 102090, 102100, 102070 or
// 102080 when a design record is missing.
int pc_primary_key_elem(PcBlk* pc, const uint8_t* cap, const uint8_t* file8, uint8_t* rec);

// Makes sure a work field (its ELEMENT record) has its CFLD record; the
// record into cfld when not null. 1, or 0 with 100460 or 100380.
int pc_wrk(const char* ap, const uint8_t* delem, PcBlk* pc, uint8_t* cfld = nullptr);

// The SUM number of occurrence occ of a resolved field used as a total;
// kind 2 marks the totals as an accumulator's. The SUM records of all
// occurrences are made on the first use.
uint16_t pc_sum_ref(const char* ap, const uint8_t* celem, uint16_t occ, int kind, PcBlk* pc);
// pc_sum_ref for the statement compiler (the default of sc_sum_ref_hook):
// the field's own application, the compile of the context.
uint16_t pc_sum_ref_of(ScBlk* sc, const uint8_t* celem, uint16_t occ, int acc_kind);

// Records the key fields and the byte-94 elements of a declared file
// (SCAN and CTOK records) once per file; mode 1 also fills the header's
// key tables by key number.
void pc_scan(const uint8_t* cap, PcBlk* pc, const uint8_t* cfi, int mode);

// The (offset, length) pairs of a resolved field (u16 each): one pair for
// a plain field, one per occurrence of each plain member for a group, then
// a (0, 0) terminator, written to pairs when not null. Returns their size
// in bytes (0 and the terminator only for a null field).
uint32_t pc_get_grp_map(PcBlk* pc, const uint8_t* celem, uint8_t* pairs);

// Writes the fragment map between two resolved fields into an open MAP
// file (16-byte records, scfld.h) and counts the records in *count.
int pc_bld_map(PcBlk* pc, const uint8_t* src_celem, const uint8_t* dst_celem, ARB* map, uint32_t* count);
// pc_bld_map for the statement compiler (the default of sc_bld_map_hook).
int pc_bld_map_of(ScBlk* sc, const uint8_t* src_celem, const uint8_t* dst_celem, ARB* map);
