// Restructure of stored data ("DB"): the comparison of a data file's
// stored definition (its STRUCT file) with the dictionary's, the change
// records it writes (docs/formats/change-record.md), and the two temporary
// dictionaries the restructure works with: the old definition under "0DO",
// read back from the STRUCT file, and the new one under "0DN", copied from
// the dictionary. Both live in memory design files of version "00".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/codes.h"

struct ARB;
struct FDB;
struct KDB;
struct SDB;
struct PATH;

// The restructure context: the handles a restructure of one file works
// with, by word.
enum DbCtxWord : int {
  DB_ELEM = 0,       // dictionary ELEMENT file
  DB_FI = 1,         // dictionary FILE file
  DB_INIT = 2,       // dictionary INITIAL file
  DB_STRUCT = 3,     // the data file's STRUCT file
  DB_BITMAP = 4,     // dictionary BITMAP file
  DB_OLD_ELEM = 5,   // "0DO" memory files: the old definition
  DB_OLD_FI = 6,
  DB_OLD_INIT = 7,
  DB_OLD_TOKEN = 8,
  DB_NEW_ELEM = 10,  // "0DN" memory files: the new definition
  DB_NEW_FI = 11,
  DB_NEW_INIT = 12,
  DB_NEW_TOKEN = 13,
  DB_CTX_WORDS = 16,
};
struct DbCtx {
  ARB* h[DB_CTX_WORDS] = {};
};

// The change record (1192 bytes, every byte not named zero).
namespace dbmod_off {
inline constexpr size_t seq = 0;    // u32 sequence number, from 0 in each comparison
inline constexpr size_t level = 4;  // u8: 0 the file, 1 a key, 2 an element
inline constexpr size_t code = 5;   // u8 change code (DbModCode)
inline constexpr size_t key = 6;    // u8 level 1: the key index
inline constexpr size_t elem = 8;   // 592: the new element (code 26: the old one)
inline constexpr size_t old = 600;  // 592: the old element (not for codes 11 and 26)
}  // namespace dbmod_off
inline constexpr size_t kDbModSize = 1192;

enum DbModLevel : uint8_t { DBMOD_FILE = 0, DBMOD_KEY = 1, DBMOD_ELEM = 2 };

enum DbModCode : uint8_t {
  DBMOD_ORG = 0,
  DBMOD_VAR = 1,
  DBMOD_RECLEN = 2,
  DBMOD_REC_COMP = 3,
  DBMOD_PKEY_COMP = 4,
  DBMOD_AKEY_COMP = 5,
  DBMOD_KEY_COUNT = 6,
  DBMOD_KEY_SEGS = 7,
  DBMOD_KEY_SIZE = 8,
  DBMOD_INIT_SIZE = 9,
  DBMOD_INIT_VALUE = 10,
  DBMOD_NEW_ELEM = 11,
  DBMOD_TYPE = 12,
  DBMOD_OFFSET = 13,
  DBMOD_LENGTH = 14,
  DBMOD_KEY_TYPE = 15,
  DBMOD_KEY_NO = 16,
  DBMOD_DUPS = 17,
  DBMOD_OCCURS = 18,
  DBMOD_MASK = 19,
  DBMOD_JUSTIFY = 20,
  DBMOD_LOWER = 21,
  DBMOD_PAD = 22,
  DBMOD_WRAP = 23,
  DBMOD_SIGN = 24,
  DBMOD_DIGITS = 25,
  DBMOD_DELETED = 26,
  DBMOD_KEY_ORDER = 27,
};

// Results of the comparison (message numbers).
inline constexpr uint32_t kDbSameStruct = 104230;    // equal structure dates
inline constexpr uint32_t kDbDateOnly = 104240;      // dates differ, the data stays as it is
inline constexpr uint32_t kDbChanged = FI_STRUCT_CHANGED;  // change records written: convert the data
inline constexpr uint32_t kDbNotCompiled = FI_ELEM_DATE;    // the definition is not compiled as it stands
inline constexpr uint32_t kDbNoFileRec = FI_CHILD_FATAL;    // no FILE record (also an abnormal end)

// Compares the file's stored definition (the STRUCT file of context word
// 3, read into "0DO" by bld_old_src_fi) with the dictionary's (words 0 to
// 2) and writes a change record into `chg` (may be null) for every
// difference that matters for the stored data. One of the results above.
uint32_t comp_struct_fi(const PATH* path, DbCtx* ctx, ARB* chg);

// Writes one change record and increments *seq; nothing is written when
// `chg` is null. Level 1 takes the key index, level 2 the element records
// (`first` the new one, or the old one for code 26; `second` the old one).
void write_dbmod(uint32_t* seq, ARB* chg, uint8_t level, uint8_t code, uint8_t key_index,
                 const uint8_t* first = nullptr, const uint8_t* second = nullptr);

// Every record of `file` by key `key_no` (which begins with the 8-byte file
// name, at `at` in the record), in key order; those of a file of
// variable-length records (`own_len`) cut to their stored length. A failed
// read is fatal with `text`.
std::vector<std::vector<uint8_t>> db_file_recs(ARB* a, uint8_t key_no, const char* file, size_t at, uint16_t len,
                                               const char* text, bool own_len = false);

// The ELEMENT record of `a` whose key `key_no` (0 the name, 4 the identity
// stamp) holds the `len` bytes at `key`, placed at `at`; empty when there
// is none, and any other failed read fatal ("Bad elem read").
std::vector<uint8_t> db_read_elem(ARB* a, uint8_t key_no, const uint8_t* key, size_t at, size_t len);

// The old definition: the FILE, ELEMENT and INITIAL records of the STRUCT
// file (context word 3) into the "0DO" memory design files, whose handles
// go to words 5 to 7. 1, or 0 when a memory file cannot be created.
int bld_old_src_fi(DbCtx* ctx);
// Copies one prototype record of `len` bytes, piece by piece, from the
// STRUCT file's next records into the INITIAL file `init`: the number of
// pieces written, or -1 after the internal error of a piece of another
// kind or a STRUCT file that ends.
int copy_prototype_records(ARB* strct, ARB* init, uint32_t len);

// The new definition: the dictionary's FILE record (with fresh numbers),
// ELEMENT and INITIAL records of the file into the "0DN" memory design
// files (words 10 to 12), and the application's TOKEN records into the
// "0DN" and "0DO" TOKEN memory files (words 13 and 8). 1, or 0 when a
// memory file cannot be created.
int bld_new_src_fi(const PATH* path, DbCtx* ctx);

// The memory design file of "0DO" or "0DN" (version "00" unless given)
// that `init` describes, created (or, when it is there, opened) and
// emptied at the scope level given; null when it cannot be had.
ARB* db_mem_file(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap, uint32_t scope,
                 const char* ver = "00");
