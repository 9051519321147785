// The tables of a compiled module: creating its sub-files, its data-layout
// entries and constants, the header fields taken from the process
// definition, and the data-layout array a finished compile keeps.
// Layouts: formats/internal/emfmt.h; the compile block: compiler/internal/pcblk.h.
// pc_init (compiler/compiler.h) fills the sub-files' descriptor templates.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/internal/pcblk.h"
#include "filemgr/descriptors.h"
#include "formats/formats.h"

struct ARB;
struct MmPool;

// Process types as bit sets: the types that get a sub-file or a step.
inline constexpr uint32_t pc_type_bit(int type) { return 1u << type; }
inline constexpr uint32_t kPcEveryType = 0xFFFFFFFFu;
inline constexpr uint32_t kPcFrameTypes = pc_type_bit(1) | pc_type_bit(2) | pc_type_bit(3) | pc_type_bit(4) |
                                          pc_type_bit(5) | pc_type_bit(7) | pc_type_bit(8) | pc_type_bit(9) |
                                          pc_type_bit(10) | pc_type_bit(18);
inline constexpr uint32_t kPcImageTypes = pc_type_bit(1) | pc_type_bit(2) | pc_type_bit(3) | pc_type_bit(7) |
                                          pc_type_bit(8) | pc_type_bit(9) | pc_type_bit(10) | pc_type_bit(18);
inline constexpr uint32_t kPcQueryTypes = pc_type_bit(5);
inline bool pc_type_in(uint32_t types, uint8_t type) { return type < 32 && (types & pc_type_bit(type)) != 0; }

// The descriptor template of a sub-file, as pc_init filled it.
const FDB* pc_template(PcSub sub);

// Prepares a compile: the application's languages into the header (its
// PARAM record through pi_get_dparm), the compile pool at the current scope
// level (when it has none), the look-up caches and counters cleared, the map-field reference
// set to none, then the sub-files of the process type in creation order,
// each only when its handle is still null. A sub-file that cannot be made
// ends the compile (checkstat), except TOC and TRAP. Returns 1.
int pc_prep(PcBlk* pc);

// Creates one memory file from the caller's copy of a template (size hint
// 0, options 0x883, access and share 15) at the session level (a module
// outlives the level that compiled it): its handle, or null with *ok 0 and
// the status in the copy.
ARB* CREATE_EM_FI(FDB* copy, int* ok);

// The data-layout number of a DLF record (24 bytes, formats/internal/emfmt.h):
// the existing entry's when one has the same area type, application, area
// number, kind and offset (nothing else changes); else the next number,
// stored in the record at DLF_NO and in the header, the record written and
// the CAP record of its application raised to its area number for its
// area type.
uint32_t add_dlf(PcBlk* pc, const uint8_t* dlf);

// A constant reference (32-bit form): 65000 + the value's offset in the
// common area when in_com is set and the value lies there; otherwise a new
// CNST record of `length` bytes (no pooling), whose id, the new constant
// count, is returned.
uint32_t pc_put_cnst(uint8_t* em, const void* value, uint32_t length, int in_com);
// The same for a 16-bit reference field: a common-area value beyond the
// offsets such a field can name (534, 65535 being "none") is stored as a
// CNST record, never cut.
uint16_t pc_put_cnst16(uint8_t* em, const void* value, uint32_t length, int in_com);

// The header fields that come from the PROCESS record (440 bytes) and the
// PCB: format byte, application, version, type and name, stamps, security
// levels, switches, PCF names, report references, title and heading.
void pc_fill_hdr(PcBlk* pc, const uint8_t* dproc);

// The data-layout array of a finished compile: DLF count + 1 entries of
// 24 bytes in DLF key order from the compile's pool, the last all zero; its
// handle goes to the header (EM_DLA) and the array is returned.
uint8_t* pc_bld_dla(PcBlk* pc);
// Names an array (from the module's pool) in the header's EM_DLA slot,
// ending the handle it held; null leaves the slot 0.
void pc_set_dla(uint8_t* em, uint8_t* dla);
// The array behind the header's EM_DLA handle, or null.
uint8_t* pc_dla(const uint8_t* em);

// Adds access bits (1 read, 2 write, 4 rewrite, 8 delete) to a compiled
// file record: to the caller's copy, and to the record of the CFI sub-file
// with the same key when there is one (a failed rewrite ends the compile).
// Returns 1 when the stored record was changed.
int pc_cfi_add_access(PcBlk* pc, uint8_t* cfi, uint8_t bits);
// Sets the byte at offset `off` of a compiled file record to (byte & keep)
// | bits, in the caller's copy and in the stored record, as
// pc_cfi_add_access.
int pc_cfi_set_byte(PcBlk* pc, uint8_t* cfi, int off, uint8_t keep, uint8_t bits);

// The share tables pc_init fills, turning the sharing codes (0-3) of a
// FILE or ELEMENT record into data-layout bits and share categories:
// area_shr_tbl at 1 + code; area_non_shr_tbl and ipc_cat_tbl at 6 + 5 x
// first code + second code.
extern uint8_t area_shr_tbl[5];
extern uint8_t area_non_shr_tbl[25];
extern uint8_t ipc_cat_tbl[25];
// The compiler's pool " PCPOOL " at the session scope (pc_init), or null
// before.
MmPool* pc_pool();

// The event points of a compiled frame record (CFRM) that runs no code,
// and its widget reference of none.
void pc_cfrm_no_code(uint8_t* cfrm);
// A compiled child record (CCHLD) of a standard child of frame `frm_seq`:
// the OUTPUT process `name` (name_len characters, blank-filled) of
// application `ap` and version `ver` started as a sub-process, chained,
// cancelled with its invoker, without code.
void pc_std_chld_rec(uint8_t* r, uint32_t seq, uint32_t frm_seq, const uint8_t* ap, const uint8_t* ver,
                     const char* name, size_t name_len);
