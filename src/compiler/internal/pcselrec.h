// The selection compile: the SELECT records of a process become the
// constraint tables of its children (pc_slct, with pcparts.h), and for a
// QUERY process the SELECT and SORT records become the module's QSLCT and
// QSORT sub-files (pc_qry). QSLCT and QSORT records: formats/internal/pbfmt.h.
//
// A child's two constraint tables are CNST records the CCHLD record names:
//   range table, 8 bytes per constraint: entries of 6 bytes (u16 child
//     field number, u16 offset in the child's record, u16 length) one after
//     the other, the bytes after the last entry zero;
//   argument table, 16 bytes per constraint: u16 running offset (the sum of
//     the lengths before it), u16 source offset, u32 reference (data-layout
//     number or constant reference), u8 kind (1 data-layout number, 0
//     constant), u16 length at 10, u8 switch at 12.
#pragma once

#include <cstdint>

#include "filemgr/descriptors.h"
#include "formats/formats.h"  // the constraint tables' entries

struct ARB;
struct PcBlk;

// The compile-time constraint file of the selection compile (memory file,
// owner "PC" code "CD"): 16-byte records keyed by the child field number,
// duplicates allowed.
inline constexpr int kTcdbSize = 16;
enum : int {
  TCDB_FLD = 0,   // u16 child field number (the map's source field for group moves)
  TCDB_OFF = 2,   // u16 offset in the child's record
  TCDB_LEN = 4,   // u16 length
  TCDB_SW = 6,    // u8 1 when the SELECT record's switch is on
  TCDB_KIND = 7,  // u8 1 field, 0 constant
  TCDB_REF = 8,   // u32 data-layout number or constant reference
  TCDB_SRC = 12,  // u16 offset in the source area (0 for a constant)
};
void INIT_TCDB_FDB(FDB* fdb, KDB* kdb, SDB* sdb);

// 1 when the SELECT record belongs to another child than the current one
// (its CCHLD record, null: none; its frame and image records).
int NEW_CHLD(const uint8_t* dslct, const uint8_t* cfrm, const uint8_t* cimg, const uint8_t* cchld);
// offset + (occurrence - 1) x length; the offset for occurrence 0.
uint16_t INDEX(uint16_t offset, uint16_t occ, uint16_t length);

// Writes the constraint tables of one child from the `count` records of
// the TCDB file, which it empties, and sets the child's constraint fields
// in cchld (count, table references, total length, file application and
// area, the switch bit, and the first key without duplicates whose every
// segment the ranges cover). The caller rewrites the record. Nothing for a
// count of 0.
void attach_cns(PcBlk* pc, uint8_t* cchld, uint32_t count, ARB* tcdb, const uint8_t* ap, uint32_t area);

// 1 for "0", "1" or a blank switch; else a compile error 102310 of `kind`
// against the design record and 0.
int VERIFY_LOG(PcBlk* pc, uint8_t sw, int kind, const uint8_t* rec);
// 1 for relation codes 1 to 10 and 255; else a compile error 102490.
int VERIFY_REL(PcBlk* pc, uint8_t rel, int kind, const uint8_t* rec);
