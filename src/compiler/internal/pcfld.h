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
#include <memory>

#include "compiler/internal/pcblk.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"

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

// ---------------------------------------------------------------- design records

// Ends the compile with a system error of a module (the file that raises
// it, KIVO_MODULE) at a line.
[[noreturn]] void pc_sys_err(const char* module, int line, const char* text);
// Leaves a message number in the header's error word; returns 0.
int pc_fail(PcBlk* pc, uint32_t msg);

// The design file of a CAP record's slot (PCD_*), opened on first need;
// null when it cannot be opened (pc_open_src).
ARB* pc_dsgn(PcBlk* pc, const uint8_t* cap, int slot);
// The ELEMENT record number `no` of a file (ELEMENT key 2) into rec
// (592 bytes); 1 when found.
int pc_elem_by_no(ARB* arb, const uint8_t* file8, uint32_t no, uint8_t* rec);

// A stream over the ELEMENT records of one file in element-number order,
// detached when it goes; a stream that cannot be attached ends the compile
// with fail_text.
class PcFileWalk {
 public:
  PcFileWalk(PcBlk* pc, ARB* arb, const uint8_t* file8, const char* fail_text = "bad elem constaint ");
  // The same at a scope level of the caller's.
  PcFileWalk(uint32_t scope, ARB* arb, const uint8_t* file8, const char* fail_text);
  ~PcFileWalk();
  PcFileWalk(const PcFileWalk&) = delete;
  PcFileWalk& operator=(const PcFileWalk&) = delete;
  // The next record into rec; false at the end.
  bool next();
  uint8_t rec[kDelemSize];

 private:
  uint8_t file_[8];
  SCB scb_{};
  ARB* strm_ = nullptr;
  int ok_ = 0;
};

// Calls fn with every member of a group (its ELEMENT record g) in element
// order, up to and including the member its second name names; reaching
// the end of the file first ends the compile with text.
void pc_group_members(PcBlk* pc, ARB* elem_arb, const uint8_t* g, const char* text,
                      const std::function<void(const uint8_t*)>& fn);

// ---------------------------------------------------------------- keys, walks and design look-ups

// The name of the element that forms key key_no of a file (22 characters
// into name22; blanks when the file has no keys): 1, or 0 when that element
// is missing or the file has no FILE record; 102090 in the error word when
// the FILE design file cannot be opened.
int pc_get_key_name(PcBlk* pc, char* name22, const char* ap, const char* file8, int key_no);

// What the keys of a field's file say about the field: 17 entries of 30
// bytes, one per key of the file (first byte 255 in entries without one).
inline constexpr int kKeyInfoKeys = 17;
inline constexpr int kKeyInfoSize = 30;
enum KeyInfoOff : int {
  KINFO_KEY = 0,   // u8 key number (255 no key)
  KINFO_SEG = 1,   // u8 1: the field is a segment of the key
  KINFO_LEN = 2,   // u8 1: the key element has the field's length
  KINFO_OFF = 4,   // u16 offset of the field inside the key
  KINFO_NSEG = 6,  // u16 segment count of the key
  KINFO_NAME = 8,  // 22 name of the key element
};
static_assert(KINFO_NAME + 22 == kKeyInfoSize);
// Fills the table (17 x 30 bytes) for a field (22-character name) of an
// application: 1, or 0 when the field or its file cannot be declared.
int pc_key_info(uint8_t* table, PcBlk* pc, const char* ap, const char* name22);

// The walk of a group's members or of a file's elements for the statement
// compiler: the caller fills application, version, name and the
// occurrence switch, then starts with mode 1 (mode 0 only checks that the
// name can be walked) and steps with mode 2.
struct PcElemWalk {
  char ap[3];
  char ver[2];
  char name[22];
  uint8_t occ_sw;          // 1: each occurrence of a plain element is a step
  ARB* arb;                // the ELEMENT file, constrained to the walk's file (null when closed)
  uint8_t rec[kDelemSize]; // the current ELEMENT record
  uint16_t occ;            // the current occurrence (1-based)
  uint8_t whole_file;      // the name is a file's: the walk covers its elements
  char last[22];           // the last member of the group walked (blanks: none)
  // The walk's own state.
  std::unique_ptr<PcFileWalk> walk;  // the stream over the file's elements
  uint8_t single;          // the named element is the one result
  uint8_t at_last;         // the current element is the group's last member
};
// Mode 0 and 1: 1 when the name can be walked (an element other than of
// classes 3-5, or a file); mode 1 leaves the named element current (for a
// file no element is current). Mode 2: 1 with the next occurrence or the
// next plain element current, 0 at the end (the file is closed then).
int pc_get_next_elem(int mode, PcElemWalk* w);

// The value of a token (the text, 30 characters) of a token name (22) in
// the application's TOKEN design file; -1 when the text is blank or not
// found.
int32_t lookup_token_value(const char* ap, const char* ver, const uint8_t* token22, const uint8_t* text30);

// One PROCESS or FILE design record into a buffer of the module's own
// (valid until the next call): the record, or null with the file
// manager's status in *status. The design file is opened read-only for
// the call.
uint8_t* pc_get_dproc(const char* ap, const char* ver, uint8_t type, const uint8_t* name30, uint32_t* status);
uint8_t* pc_get_dfi(const char* ap, const char* ver, const char* name8, uint32_t* status);
