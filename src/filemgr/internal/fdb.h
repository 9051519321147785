// File, key and segment descriptors: the blocks through which every module
// names a file to the file manager (FDB, KDB, SDB), their codes, the
// templates every descriptor starts from and the builders that fill them.
//
// The blocks belong to the caller; open and create copy what they keep.
// In memory they are plain structs with host pointers; their wire form is
// filemgr/fdbwire.h.
#pragma once

#include <cstdint>

struct ARB;
struct SDB;

// File identity: compared and copied as a whole (28 bytes).
struct PATH {
  uint32_t path_tmp_no;  // temporary-file number; also the owning scope level
  char path_ap[3];       // application id
  char path_ver[2];      // version
  char path_nam[8];      // file name; all blanks asks for a unique name
  char path_db[3];       // database id
  char path_src_ap[3];   // source application of design files of "0AD"
  char path_src_ver[2];  // source version
  uint8_t path_type;     // directory kind (PATH_TYPE_*)
  char path_fill[2];     // blanks
};
static_assert(sizeof(PATH) == 28);

enum : uint8_t {
  PATH_TYPE_DATA = 1,
  PATH_TYPE_STRUCT = 2,
  PATH_TYPE_EM = 3,
  PATH_TYPE_DBG = 4,
  PATH_TYPE_PORTDATA = 5,
  PATH_TYPE_PRINT = 6,
  PATH_TYPE_SESS = 7,
  PATH_TYPE_NEWDATA = 8,
  PATH_TYPE_RESOURCE = 9,
};

// Key definition block, one per key.
struct KDB {
  uint8_t kdb_no;    // key number callers select the key by
  uint8_t kdb_ord;   // '+' ascending, '-' descending
  uint8_t kdb_len;   // key length; 0 = not given
  uint8_t kdb_flg;   // KDB_* flags
  uint8_t kdb_nseg;  // segment count
  SDB* kdb_sdb;      // the key's segments
};

// Key segment definition, one per segment.
struct SDB {
  uint16_t sdb_fld;  // dictionary field number (copied, not used)
  uint16_t sdb_off;  // offset in the record
  uint16_t sdb_len;  // length in bytes
  uint8_t sdb_type;  // SDB_* type, plus SDB_UNSIGNED for unsigned binary
  uint8_t sdb_ord;   // '+', '-', or blank = the key's order
};

// File definition block.
struct FDB {
  PATH fdb_path;
  KDB* fdb_kdb;        // the key array
  uint8_t fdb_nkey;    // key count
  uint32_t fdb_size;   // expected number of records (size hint)
  uint16_t fdb_rlen;   // (maximum) record length
  uint8_t fdb_var;     // 1 = variable-length records
  uint8_t fdb_attr;    // file attributes (bits 0x02, 0x04)
  uint8_t fdb_kind;    // FI_KIND_*
  uint8_t fdb_org;     // FI_ORG_*
  uint8_t fdb_acc;     // access mask
  uint8_t fdb_shr;     // share mask
  uint32_t fdb_opt;    // FI_OPT_* bits
  uint32_t fdb_date[2];  // structure date; both all ones = not known yet
  ARB* fdb_arb;        // handle returned by open and create
  uint32_t fdb_stat;   // file-manager status of the last failed call
  uint32_t fdb_err2;   // driver or system detail of that failure
  void* fdb_owner;     // process whose message file takes the event module's messages
};

// Key flags.
enum : uint8_t {
  KDB_DUP = 0x01,      // duplicates allowed
  KDB_MAINT = 0x02,    // memory file: index kept up to date; disk file: key of null values
  KDB_REBUILD = 0x08,  // index of a memory file must be rebuilt before use
};

// Segment types.
enum : uint8_t {
  SDB_TEXT = 1,
  SDB_TEXT2 = 2,
  SDB_PACKED = 4,
  SDB_BINARY = 8,
  SDB_UNSIGNED = 0x80,  // added to SDB_BINARY (or SDB_PACKED)
};

// File kinds and organisations.
enum : uint8_t {
  FI_KIND_DISK = 1,
  FI_KIND_MEM = 2,
  FI_ORG_ONE_RECORD = 1,
  FI_ORG_SEQUENTIAL = 2,
  FI_ORG_INDEXED = 3,
  FI_ORG_RELATIVE = 4,
  FI_ORG_RDB = 5,
};

// Option bits of the FDB (the option word of the logical file).
enum : uint32_t {
  FI_OPT_TMP = 0x00000001,         // temporary file owned by a scope level
  FI_OPT_LEAVE_OPEN = 0x00000002,  // create returns an open handle
  FI_OPT_CHK_STRUCT = 0x00000040,  // structure must be checked
  FI_OPT_UNIQUE = 0x00000080,      // the file manager generated the name
  FI_OPT_SYS = 0x00000100,         // system file opened by the system
  FI_OPT_REOPEN = 0x00000200,      // reopen into the FDB's handle
  FI_OPT_DEFER = 0x00000400,       // defer activation to first use
  FI_OPT_NO_SYSDIR = 0x00000800,   // tolerate a missing directory record
  FI_OPT_NO_STRUCT = 0x00001000,   // create a structure file without description
  FI_OPT_SCR_NOCHK = 0x00010000,   // scratch without checking the structure file
  FI_OPT_PROC = 0x00020000,        // run the file's event module
  FI_OPT_NO_DICT = 0x80000000,     // no dictionary look-up
};

// Templates, filled by fm_fill_templates (file-manager start-up).
extern FDB fm_fdb;
extern KDB fm_kdb;
extern SDB fm_sdb;
void fm_fill_templates();

void INIT_FDB(FDB* fdb, uint8_t kind, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey);
void INIT_KDB(KDB* kdb, uint8_t no, uint8_t ord, uint8_t flg, SDB* sdb, uint8_t nseg);
void init_sdb_func(SDB* sdb, uint16_t fld, uint16_t off, uint16_t len, uint8_t type, uint8_t ord);
// Parses the keys of a file written as text: keys separated by "|", each
// an optional flag word ("dup " allows duplicates, "maint " keeps the index
// always) and segments "offset:length" (offset decimal or 0x hex; a
// trailing 'b' makes a binary segment, of 1, 2 or 4 bytes). Fills kdb and
// sdb (at most max_kdb and max_sdb entries) with the flags base_flg and
// segment order seg_ord; the key count, or -1 when the text needs more
// entries or names a binary segment of another length.
int fm_parse_keys(const char* spec, KDB* kdb, int max_kdb, SDB* sdb, int max_sdb, uint8_t base_flg,
                  uint8_t seg_ord);
