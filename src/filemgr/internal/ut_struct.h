// Descriptors of a data file built from its structure file
// (docs/formats/structure-file.md): the file's definition as its data was
// written, without the application's design dictionary.
//
// The descriptors are the file manager's FDB, KDB and SDB. The structure
// file is read through the file manager (the identity of the data file
// with path type 2), or from a native path by the tools that have one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filemgr/internal/fdb.h"
#include "foundation/codes.h"

struct MmPool;

// Layout of a structure file: records of 1016 bytes, numbers little-endian.
namespace structfmt {
inline constexpr size_t kRecLen = 1016;
// Record 0, the header.
inline constexpr size_t kHdrInitials = 0;  // u32 number of INITIAL records
inline constexpr size_t kHdrElements = 4;  // u32 number of ELEMENT records
// Records 2 to 1 + N, the INITIAL records: the file name (8), the kind of
// image (1 initial values, 2 null values), a u32 sequence, then a piece of
// the image.
inline constexpr size_t kInitKind = 8;
inline constexpr size_t kInitData = 13;
inline constexpr size_t kInitPiece = 1000;  // the most of an image one record holds
// Record 1, the FILE record.
inline constexpr size_t kFileName = 0;      // 8 characters
inline constexpr size_t kFileKind = 12;     // u8
inline constexpr size_t kFileOrg = 13;      // u8
inline constexpr size_t kFileVar = 18;      // "1" variable length
inline constexpr size_t kFileOpt2 = 20;     // "1" sets option 0x02
inline constexpr size_t kFileOpt4 = 21;     // "1" sets option 0x04
inline constexpr size_t kFileRecLen = 98;   // u16
inline constexpr size_t kFileDate0 = 132;   // u32 structure date, first word
inline constexpr size_t kFileDate1 = 136;   // u32 second word
inline constexpr size_t kFileKeys = 180;    // u8 key count (at most 16)
inline constexpr size_t kFileSegs = 181;    // u8 per key: segment count
inline constexpr size_t kFileKeyLen = 198;  // u16 per key: key length
inline constexpr size_t kFileKeyElem = 232; // u32 per key: key element id
// ELEMENT records (after the INITIAL records): the dictionary compile's
// layout (foundation/internal/delem.h).
inline constexpr size_t kElName = 5;        // 22 characters
inline constexpr size_t kElKind = 27;       // u8: 2 and 3 are groups
inline constexpr size_t kElLast = 28;       // 22: name of a group's last element
inline constexpr size_t kElOffset = 50;     // u16 offset in the record
inline constexpr size_t kElSize = 52;       // u16
inline constexpr size_t kElOccurs = 54;     // u16 number of occurrences
inline constexpr size_t kElFile = 56;       // 8 characters
inline constexpr size_t kElId = 64;         // u32
inline constexpr size_t kElKeyFlag = 189;   // u8: 2 sets key flag 0x02
inline constexpr size_t kElKeyNo = 190;     // u8 key number
inline constexpr size_t kElKeyOrd = 191;    // order character
inline constexpr size_t kElDups = 192;      // "1" duplicates, blank: duplicates with flag 0x10
inline constexpr size_t kElField = 300;     // u16 field number
inline constexpr size_t kElType = 302;      // u8 data element type
inline constexpr size_t kElTokenRef = delem_off::tok_len;  // u16 width of the coded values' texts, 0 = none
inline constexpr size_t kElXlate = delem_off::xlate;       // "1": the text is translated by language
inline constexpr size_t kElDateMask = delem_off::st_mask;  // 60 characters: the storage (date) mask
inline constexpr size_t kElSigned = delem_off::sign;       // "1": may be negative
inline constexpr size_t kElDigits = delem_off::hi;         // u8 digits, or the high date part
inline constexpr size_t kElDecimals = delem_off::lo;       // u8 decimals, or the low date part
inline constexpr int kMaxKeys = 16;
}  // namespace structfmt

// One ELEMENT record, decoded.
struct StructElem {
  std::string name, last, file;  // name and group's last element as stored (22), file name (8)
  uint8_t kind = 0;
  uint16_t offset = 0, size = 0, occurs = 0;
  uint32_t id = 0;
  uint8_t key_flag = 0, key_no = 0, key_ord = 0, dups = 0;
  uint16_t field = 0;
  uint8_t type = 0;
  bool is_signed = false;  // byte 586 "1"
  std::vector<uint8_t> raw;  // the record's first kDelemSize bytes as stored
};

// The records of a structure file: header, FILE record, INITIAL records,
// elements.
struct StructFile {
  std::vector<uint8_t> header, file;
  std::vector<std::vector<uint8_t>> initials;  // as stored, in key order
  std::vector<StructElem> elems;  // in the order of the file (ELEMENT key 2)
};

// Fills out from the records of a structure file handed in order by
// next(rec) (kRecLen bytes each), which returns false after the last:
// false when the header or the FILE record is missing. The native driver
// reads a structure file from its path with it (nativefs/internal/ntvstruct.h).
bool parse_struct_records(const std::function<bool(uint8_t* rec)>& next, StructFile* out);

// The image of `kind` (1 initial values, 2 null values) of a record of
// rlen bytes, joined from the file's INITIAL records; empty when they do
// not hold it whole.
std::vector<uint8_t> struct_image(const StructFile& sf, uint8_t kind, uint16_t rlen);

// Decodes one ELEMENT record (at least kDelemSize bytes).
StructElem decode_struct_elem(const uint8_t* rec);

// Builds one key and its SDBs (sdb has room for segment_count): 0 when the
// key's element is not there, else 1. The element of `element_id` (the
// key field sequence) is looked up among the file's elements in key-2
// order: a group key takes one segment per occurrence of each member up
// to the group's last field, an ELEMENT of another file before that is an
// internal fault; a single key one segment of its own length, which must
// be the key's. An 8-byte binary date (and a single 8-byte BINARY) is
// split into two 4-byte binary segments.
int bld_kdb(const StructFile& sf, const std::string& file_name, uint32_t element_id, int segment_count,
            int key_length, KDB* kdb, SDB* sdb);

// Key k of the FILE record (below its key count) through bld_kdb: sdb has
// room for the key's segment count (at most 255).
int struct_key(const StructFile& sf, int k, KDB* kdb, SDB* sdb);

// The FDB fields and keys from a structure file's records; the identity
// and the fields the caller set beforehand stay; the key and segment arrays
// come from `pool`. 1, or 0 when a key's element is missing, or when the
// FILE record counts more than kMaxKeys keys (fdb_stat FI_BAD_KEY_NO), or
// when a key or a segment does not fit in the record (fdb_stat
// FI_KEYS_UNDESCRIBED). The FILE record's options "1" at 20 and 21 are the
// attribute bits 0x02 and 0x04.
int fdb_from_struct(FDB* fdb, const StructFile& sf, MmPool* pool);

// The descriptors of the data file named by `path` from its structure file
// read through the file manager (opened at the process scope level,
// access 1, share 15): the identity as the path's application names its
// files, then the fields and keys. 1, or 0 with the structure file's
// status in the FDB (it cannot be opened or read) or when a key's element
// is missing or there are more than kMaxKeys keys.
int make_fdb_from_path(FDB* fdb, const PATH* path, MmPool* pool);
// Reads the structure file of the data file named by `path` (its identity
// set as make_fdb_from_path does, path type 2, opened at the process scope
// level with access 1 and share 15). false with the status and its detail
// in *stat and *err2 when it cannot be opened or its first two records
// read.
bool ut_read_struct(const PATH* path, StructFile* out, uint32_t* stat, uint32_t* err2);
// Sets the identity of the data file named by `path` in the FDB, the way
// the path's application names its files ("0AD" design data, "0LA" the
// runtime, a system-administration application, or a database).
void ut_set_identity(FDB* fdb, const PATH& path);
// Opens the data file named by `path` alone: its descriptors from its
// structure file, then FM_OPEN at the process scope level with `access`
// and share mask 15. The new handle, or null.
ARB* ut_open_file_by_path(const PATH* path, MmPool* pool, uint8_t access);
