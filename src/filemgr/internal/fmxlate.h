// Record translation and field maps: the text fields of a record stored in
// a base language are shown in a handle's derived language. Each record
// read is translated field by field from the stored to the shown form
// ("BTOD") and each record written back ("DTOB"); single values go the same
// way through fm_xlate_fld. The translation is ILF code, the SUBR process
// "TRANSLATE FIELD" of application "0LA", which receives each request in
// its work record "XLATE" (docs/formats/xlate-record.md); the derived
// languages "SWP", "UPC" and "LWC" are test languages translated here,
// with or without that process.
//
// Which fields take part comes from a field map built from the file's
// structure file (docs/formats/structure-file.md): one entry per field
// occurrence, in structure order.
//
// Invariants:
// - One translation runs at a time: a translation asked for while one runs
//   (from inside the process, say) does nothing.
// - The process is looked for once per session; without it values keep
//   their text, except under a test language.
// - A physical file's translation map is built once and lives with the
//   physical file (free_pfb releases it through fm_free_map).
#pragma once

#include <cstddef>
#include <cstdint>

#include "filemgr/internal/fdb.h"
#include "foundation/conversions.h"

struct ARB;
struct STRM;
struct MmPool;

// The request record "XLATE", shared with ILF code: offsets in bytes,
// numbers little-endian, texts blank-filled.
namespace xlatefmt {
inline constexpr size_t kOp = 0;         // 4: "DTOB", "BTOD", "INIT" or the caller's code
inline constexpr size_t kLen = 4;        // u32 length of the value
inline constexpr size_t kSrcLen = 8;     // u32 length of the source without trailing blanks
inline constexpr size_t kStatus = 12;    // u32 status, written by the process
inline constexpr size_t kKind = 16;      // u32 XLATE_KIND_*
inline constexpr size_t kInfo = 20;      // 255: primary key of a record, else the caller's
inline constexpr size_t kInfoLen = 255;
inline constexpr size_t kAp = 275;       // 3 application
inline constexpr size_t kVer = 278;      // 2 version
inline constexpr size_t kFile = 280;     // 8 file name, blank for single values
inline constexpr size_t kField = 288;    // 22 field name, blank when none
inline constexpr size_t kBase = 310;     // 3 base language
inline constexpr size_t kDerived = 313;  // 3 derived language
inline constexpr size_t kSource = 316;   // 2048 source text
inline constexpr size_t kResult = 2364;  // 2048 result text, preset to the source
inline constexpr size_t kTextLen = 2048;
inline constexpr size_t kSize = 4412;
}  // namespace xlatefmt

// Kinds of request.
enum : uint32_t {
  XLATE_KIND_INVALID = 0,
  XLATE_KIND_WORK_FLD = 1,
  XLATE_KIND_TOKEN = 2,
  XLATE_KIND_RECORD = 3,
  XLATE_KIND_MESSAGE = 4,
  XLATE_KIND_0LA_MSG = 5,
};

// One entry of a field map: one occurrence of one field.
struct FLD_MAP_ENT {
  uint16_t num;           // entry number, from 0
  uint16_t len;           // field length
  uint8_t type;           // element type
  uint16_t off;           // offset of this occurrence in the record
  char name[23];          // field name, a zero byte after its last non-blank
  FLD_MAP_ENT* link[2];   // in the map's list (previous, next)
  uint16_t occ;           // occurrence number, 0 for the first
  uint16_t occurs;        // occurrence count
  void* cnv;              // date types: a FLD_DATE_CNV; numeric types: 8 bytes; else null
  uint32_t flag;          // set by the builder's callback (translation: 1 = translate)
};

// Conversion block of a date field: its date description, compiled over
// its own copy of the field's stored mask.
struct FLD_DATE_CNV {
  date_desc d;
  uint8_t mask[kDateMaskLen];
};

// A field map of one file.
struct FLD_MAP {
  uint32_t count;          // entries
  FLD_MAP_ENT** index;     // by entry number
  FLD_MAP_ENT* list[2];    // in structure order (first, last)
  MmPool* pool;            // of the entries
  PATH path;               // the file's identity
  uint32_t word;           // cleared by the builder
  uint8_t xlate_any;       // translation maps: some entry is translated
};

// Called for each entry as it is made, with the ELEMENT record it comes
// from (a record of the structure file).
using FldMapFn = void (*)(FLD_MAP_ENT* entry, const uint8_t* srec, FLD_MAP* map);

// Builds a map from the structure file of the file `identity`; entries come
// from `pool` (null: the file manager's). 1, or 0 when the structure file
// cannot be opened (the map is then empty).
int fm_bld_map(FLD_MAP* map, const PATH* identity, FldMapFn callback, void* unused, MmPool* pool);
// Frees the entries, their conversion blocks and the index array (not the
// map block itself). A null map is ignored.
void fm_free_map(FLD_MAP* map);
// Opens the structure file of the file `identity` for reading (structure
// date `date`, or unknown when null): its handle, or null.
ARB* get_struct_arb(const PATH* identity, const uint32_t* date);
// The translation callback: ALPHA fields flagged for translation without a
// token file.
void bld_lang_map_helper(FLD_MAP_ENT* entry, const uint8_t* srec, FLD_MAP* map);

// Stores the handle's base and derived languages (3 characters each) and
// builds the file's translation map when it needs one. Returns 1.
int fm_set_lang(ARB* arb, const char* base, const char* derived);
// Translates one value in place (operation: "DTOB", "BTOD" or the
// caller's code). Returns 1, also when nothing was translated.
int fm_xlate_fld_ex(const char* base, const char* derived, uint8_t* text, uint32_t length, const char* ap,
                    const char* ver, const char* field, const char* op, uint32_t kind, const uint8_t* info,
                    uint32_t info_len);
int fm_xlate_fld(const char* base, const char* derived, uint8_t* text, uint32_t length, const char* ap,
                 const char* ver, const char* field, const char* op, uint32_t kind);
// Translates the flagged fields of the handle's record in place ("DTOB"
// before a write, "BTOD" after a read). Returns 1.
int xlate_rec(ARB* arb, STRM* strm, const char* op);
// Whether xlate_rec would translate the handle's record now.
bool xlate_wanted(const ARB* arb, const STRM* strm);

// The process side: loads "TRANSLATE FIELD" once (1 when it is there with
// its record "XLATE"); runs one request; applies a test language.
int load_xlate_proc();
void call_xlate(const char* op);
void fake_translate(const char* base, const char* derived);

// The process "TRANSLATE FIELD" itself, run by the process runtime, which
// sets it at start-up (procrt_install, procrt/internal/xlateproc.h). `load` loads it for
// the session and answers its request record "XLATE" (null when the module
// or its record is not there), `run` runs it once on that record, `free`
// forgets it. Unset, there is no process.
struct FmXlateProc {
  uint8_t* (*load)();
  void (*run)();
  void (*free)();
};
void fm_on_xlate_proc(const FmXlateProc& proc);

// The request record in use: the process's record "XLATE", or the
// module's own while there is no process.
uint8_t* xlate_request();
