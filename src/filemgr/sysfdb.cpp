// Descriptors of the system's own files, from one table.
//
// A row names the file, its identity builder, kind, record length and keys.
// Keys are written as text in the notation of fm_parse_keys (filemgr/
// macros.h): keys separated by '|', each an optional flag word and its
// segments "offset:length", a trailing 'b' marking a binary segment. Every
// key ascends; segments take their key's order.
//
// Invariant: a file's segments fill the caller's SDB array in key order, so
// key i's segments follow those of key i-1.
#include "filemgr/internal/sysfdb.h"

#include <cstdlib>
#include <cstring>

#include "filemgr/internal/sysdflt.h"
#include "filemgr/internal/sysdir.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

enum class Id : uint8_t { SA, SRC, LA, UNIQUE, TMP };

struct SysRow {
  const char* init;  // initialiser suffix, for look-ups by tools and tests
  const char* name;  // file name (unique files: owner and code)
  Id id;
  uint8_t kind;
  uint16_t rlen;
  uint8_t var;
  uint8_t org;       // organisation of a file without keys
  const char* keys;
};

constexpr uint8_t SEQ = FI_ORG_SEQUENTIAL;
constexpr uint8_t ONE = FI_ORG_ONE_RECORD;
constexpr uint8_t IDX = FI_ORG_INDEXED;

// Owner-keyed design records begin with a 1-byte owner kind and a
// 30-character owner name.
#define OWNER "0:1b 1:30 31:1b 32:4b"
// The keys of STMT records, also those of the statements a compile makes.
#define STMT_KEYS OWNER " 36:1b 37:1b 38:2 40:4b 44:1b 45:3 48:4b"

const SysRow kRows[] = {
    {"DAP", "APPL", Id::SA, 1, 324, 0, IDX, "4:3 7:2|dup 0:2 2:2 4:3|7:2 4:3"},
    {"DBITMAP", "BITMAP", Id::SRC, 1, 212, 0, IDX, "0:4b 4:4b"},
    {"DCHLD", "CHILD", Id::SRC, 1, 188, 0, IDX, OWNER " 36:1b 37:1b 38:2 40:4b"},
    {"DCHR", "CHR", Id::SRC, 1, 64, 0, IDX, OWNER " 36:1b 37:3 40:4b 44:4b"},
    {"DDB", "DATABASE", Id::SA, 1, 428, 0, IDX, "0:3"},
    {"DDBXAP", "DBXAP", Id::SA, 1, 180, 0, IDX, "0:3 3:3|3:3 0:3"},
    {"DDFLTMAP", "DFLTMAP", Id::SA, 1, 548, 0, IDX, "0:10 10:3 13:10 23:1 24:2b"},
    {"DDOM", "DOMAIN", Id::SRC, 1, 584, 0, IDX, "0:1 1:22|dup 1:22"},
    {"DELEM", "ELEMENT", Id::SRC, 1, 592, 0, IDX, "5:22|4:1 5:22|dup 56:8 64:4b|dup 0:4b|68:4b 72:4b"},
    {"DFI", "FILE", Id::SRC, 1, 304, 0, IDX, "0:8|100:4b|104:4b"},
    {"DFLD", "FIELD", Id::SRC, 1, 604, 0, IDX, "5:22|4:1 5:22|dup 0:4b|dup 56:8 64:4b|dup 27:1b 28:22"},
    {"DFORM", "FORM", Id::SA, 1, 252, 0, IDX, "0:10|dup 10:80"},
    {"DFRM", "FRAME", Id::SRC, 1, 976, 0, IDX, OWNER "|dup 0:1b 1:30 975:1b 32:4b"},
    {"DINIT", "INITIAL", Id::SRC, 1, 1013, 1, IDX, "0:8 8:1b 9:4b"},
    {"DWDGT", "WIDGET", Id::SRC, 1, 736, 0, IDX,
     "0:4b 4:1b 5:30 35:1b 36:4b 40:1b 41:1b 42:2 44:4b 48:4b 52:4b 56:1b 57:3 60:4b"},
    {"DRES", "RESOURCE", Id::SRC, 1, 2236, 1, IDX,
     "0:4b 4:1b 5:30 35:1b 36:4b 40:1b 41:1b 42:2 44:4b 48:4b 52:4b 56:1b 57:3 60:4b 64:1b"},
    {"DITM", "ITEM", Id::SRC, 1, 204, 0, IDX, OWNER " 36:1b 37:3 40:4b 44:4b"},
    {"DKEYMAP", "KEYMAP", Id::SA, 1, 548, 0, IDX, "0:10 10:3 13:10 23:1 24:2b"},
    {"DPROC", "PROCESS", Id::SRC, 1, 440, 0, IDX, "0:1b 1:30"},
    {"DPROF", "PROFILE", Id::SA, 1, 1340, 0, IDX, "0:30 30:3|30:3 0:30"},
    {"DPRTR", "PRINTER", Id::SA, 1, 328, 0, IDX, "0:10|dup 10:80"},
    {"DREC", "RECORD", Id::SRC, 1, 212, 0, IDX, "0:8"},
    {"DROW", "ROW", Id::SRC, 1, 296, 1, IDX, OWNER " 36:1b 37:3 40:4b"},
    {"DSLCT", "SELECT", Id::SRC, 1, 144, 0, IDX, OWNER " 36:1b 37:1b 38:2 40:4b 44:4b"},
    {"DIMG", "IMAGE", Id::SRC, 1, 228, 0, IDX, OWNER " 36:1b"},
    // Translation exceptions: object kind and name, owner, language, column.
    {"DXCEPT", "EXCEPT", Id::SRC, 1, 2196, 0, IDX, "0:8 8:22 30:2 32:80 112:3 115:1 116:2b"},
    // The image editor's cursor positions: element, occurrence, ordinal.
    {"CURS_POS", "IECU", Id::UNIQUE, 2, 40, 0, IDX, "0:3 3:22 25:1 26:2b 28:2b"},
    {"DPARM", "PARAM", Id::SRC, 1, 232, 0, ONE, ""},
    {"DSORT", "SORT", Id::SRC, 1, 108, 0, IDX, OWNER " 36:4b"},
    {"DSTMT", "STMT", Id::SRC, 1, 152, 0, IDX, STMT_KEYS},
    {"DSYSDFLT", "SYSDFLT", Id::SA, 1, DFLT_SIZE, 0, IDX, "0:30 30:2b"},
    {"DIDENT", "PASSWD", Id::SA, 1, 188, 0, IDX, "0:30 30:2b 32:3|dup 32:3"},
    {"DSYSDIR", "SYSDIR", Id::SA, 1, DIR_SIZE, 0, IDX, "0:3 3:3 6:2 8:8"},
    {"DLOGPROF", "LOGPROF", Id::SA, 1, 348, 0, IDX, "0:30"},
    {"DLOGEVENT", "LOGPROF2", Id::SA, 1, 56, 0, IDX, "0:30 30:1b"},
    // Process hooks: the hooked process, database and user; then the user.
    {"DHOOK", "HOOK", Id::SA, 1, 82, 0, IDX, "0:3 3:2 5:1b 6:30 36:3 39:3|dup 39:3"},
    // Properties: object kind, object name and property name.
    {"DATRIB", "ATRIBUTE", Id::SRC, 1, 406, 0, IDX, "0:8 8:128 136:14"},
    {"DFLDMAP", "FLDMAP", Id::SA, 1, 160, 0, IDX, "0:3 3:3 6:2 8:8 16:22"},
    {"DSYSPARM", "SYSPARM", Id::SA, 1, 608, 0, ONE, ""},
    {"DTOKEN", "TOKEN", Id::SRC, 1, 60, 0, IDX, "0:1b 1:22 23:1 24:4b|0:1b 1:22 28:30"},
    {"DUSR", "USER", Id::SA, 1, 504, 0, IDX, "0:3|3:80|dup 123:30"},
    // The results of a dictionary compile or restructure of a source
    // application (dictionary/internal/dmsg1.h, dmsg2.h).
    {"MSG1", "MESSAGE1", Id::SRC, 2, 36, 0, IDX, "0:13"},
    {"MSG2", "MESSAGE2", Id::SRC, 2, 556, 0, IDX, "0:16 16:4b"},
    // The statement editor's request to its dialog processes (one record).
    {"ILFEPASS", "ILFEPASS", Id::SRC, 2, 64, 0, ONE, ""},
    {"CMPL_ERR", "CMPLERR", Id::LA, 2, 1128, 0, IDX, "0:3 3:2 5:1b 6:30 36:4b"},
    {"ERR", "ERROR", Id::LA, 2, 1265, 0, ONE, ""},
    // The frame processor's parameters to the system processes it invokes.
    {"ENTRY", "ENTRY", Id::LA, 2, 940, 0, ONE, ""},
    {"HELP", "HELP", Id::LA, 2, 1424, 0, ONE, ""},
    {"HELPOPT", "HELPOPT", Id::LA, 2, 35, 0, IDX, "0:1b"},
    // The debugger's exchange with its GUI front end "DEBUG": one record,
    // and the statement lines keyed by line number.
    {"DBGIF", "DBGIF", Id::LA, 2, 924, 0, ONE, ""},
    {"DBGSTMT", "DBGSTMT", Id::LA, 2, 476, 0, IDX, "0:4b"},
    // The session's resource cache: application, version and name, then the
    // reference count and the 11 bodies.
    {"CRES_CACHE", "RESCACHE", Id::LA, 2, 83, 0, IDX, "0:3 3:2 5:30"},
    // The action log of batch processes: the lines (family, sequence), the
    // family of each logging process (application, type, name) and the
    // family handed to the log's reader.
    {"STDALOG", "STDALOG", Id::LA, 2, 380, 0, IDX, "0:4b 4:4b"},
    {"ALOGFAM", "ALOGFAM", Id::LA, 2, 72, 0, IDX, "0:3 3:1b 4:30"},
    {"ALOGID", "ALOGID", Id::LA, 2, 4, 0, ONE, ""},
    {"MAP", "PCMP", Id::UNIQUE, 2, 16, 0, SEQ, ""},
    {"IFNS", "II  ", Id::UNIQUE, 2, 32, 0, IDX, "0:22"},
    {"INST", "ININ", Id::UNIQUE, 2, 2024, 0, SEQ, ""},
    {"QPARM", "QPARM", Id::TMP, 2, 1644, 0, IDX, "0:3 3:30"},
    {"QSLCT", "QSLCT", Id::TMP, 2, 112, 0, IDX, "0:3 3:30 33:1b 34:2 36:4b"},
    {"QSORT", "QSORT", Id::TMP, 2, 92, 0, IDX, "0:3 3:30 33:3 36:4b"},
    {"QTAG", "QTAG", Id::TMP, 2, 1064, 1, IDX, "0:3 3:30 33:3 36:4b"},
    {"TOC", "DBTC", Id::UNIQUE, 2, 16, 0, SEQ, ""},
    {"TRAP", "DBTR", Id::UNIQUE, 2, 12, 0, SEQ, ""},
    {"TSTMT", "PCST", Id::UNIQUE, 2, 152, 0, IDX, STMT_KEYS},
    {"TDLU", "PCDL", Id::UNIQUE, 2, 636, 0, IDX, "4:4b"},
    // The live PCBs: family, application, version, type, name, instance,
    // alternate, then the PCB's handle.
    {"PCB", "PIPC", Id::UNIQUE, 2, 47, 0, IDX, "0:4b 4:3 7:2 9:1b 10:30 40:2b 42:1b"},
};
#undef STMT_KEYS
#undef OWNER

const SysRow& row(const char* init) {
  for (const SysRow& r : kRows)
    if (std::strcmp(r.init, init) == 0) return r;
  os_fault(KIVO_MODULE, __LINE__, "no system file %s", init);
  std::abort();
}

// Parses a key text into KDBs and SDBs; returns the key count.
uint8_t parse_keys(const char* text, KDB* kdb, SDB* sdb) {
  return uint8_t(fm_parse_keys(text, kdb, 255, sdb, 65535, 0, ' '));
}

void build(const SysRow& r, FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver, uint32_t tmp_no) {
  KDB none[1];
  uint8_t nkey = parse_keys(r.keys, kdb != nullptr ? kdb : none, sdb);
  INIT_FDB(fdb, r.kind, r.rlen, r.var, nkey != 0 ? kdb : nullptr, nkey);
  if (nkey == 0) fdb->fdb_org = r.org;
  switch (r.id) {
    case Id::SA: INIT_SA_PATH(fdb, r.name, PATH_TYPE_DATA); break;
    case Id::SRC: INIT_SRC_PATH(fdb, ap, ver, r.name, PATH_TYPE_DATA); break;
    case Id::LA: INIT_LA_PATH(fdb, "00", r.name, PATH_TYPE_DATA); break;
    case Id::TMP:
      // A file of its number: the same name under two numbers is two files,
      // so the option must be given again at every open and create.
      INIT_TMP_PATH(fdb, "0LA", "00", r.name, tmp_no);
      fdb->fdb_opt |= FI_OPT_TMP;
      break;
    case Id::UNIQUE: {
      char owner[3] = {r.name[0], r.name[1], 0}, code[3] = {r.name[2], r.name[3], 0};
      INIT_UNIQUE_PATH(fdb, owner, code, PATH_TYPE_DATA);
      break;
    }
  }
}

void keys_only(const char* init, int from, int count, KDB* kdb, SDB* sdb) {
  KDB all[kSysMaxKeys];
  SDB segs[kSysMaxSegs];
  parse_keys(row(init).keys, all, segs);
  for (int i = 0; i < count; ++i) {
    const KDB& k = all[from + i];
    std::memcpy(sdb, k.kdb_sdb, sizeof(SDB) * k.kdb_nseg);
    INIT_KDB(&kdb[i], k.kdb_no, k.kdb_ord, k.kdb_flg, sdb, k.kdb_nseg);
    sdb += k.kdb_nseg;
  }
}

void set3(char* dst, const char* src, size_t n) { put_text(reinterpret_cast<uint8_t*>(dst), n, src); }

// The whole identity, whatever the FDB held before: a compiled process
// (which starts from a zeroed FDB) names a system or runtime file by the
// same bytes the runtime created it with.
void no_source(PATH& p) {
  set3(p.path_src_ap, "", 3);
  set3(p.path_src_ver, "00", 2);
  set3(p.path_fill, "", 2);
}

}  // namespace

void INIT_SA_PATH(FDB* fdb, const char* name, uint8_t type) {
  PATH& p = fdb->fdb_path;
  set3(p.path_ap, "0SA", 3);
  set3(p.path_ver, "00", 2);
  set3(p.path_nam, name, 8);
  set3(p.path_db, "", 3);
  no_source(p);
  p.path_type = type;
}

void INIT_SRC_PATH(FDB* fdb, const char* src_ap, const char* src_ver, const char* name, uint8_t type) {
  PATH& p = fdb->fdb_path;
  set3(p.path_ap, "0AD", 3);
  set3(p.path_ver, "00", 2);
  set3(p.path_nam, name, 8);
  set3(p.path_db, "", 3);
  std::memcpy(p.path_src_ap, src_ap, 3);
  if (IS_ZUV_AP(src_ap)) set3(p.path_src_ver, "00", 2);
  else std::memcpy(p.path_src_ver, src_ver, 2);
  p.path_type = type;
}

void INIT_LA_PATH(FDB* fdb, const char* ver, const char* name, uint8_t type) {
  PATH& p = fdb->fdb_path;
  set3(p.path_ap, "0LA", 3);
  std::memcpy(p.path_ver, ver, 2);
  set3(p.path_nam, name, 8);
  set3(p.path_db, "", 3);
  no_source(p);
  p.path_type = type;
}

void INIT_DB_PATH(FDB* fdb, const char* db, const char* ap, const char* ver, const char* name, uint8_t type) {
  PATH& p = fdb->fdb_path;
  std::memcpy(p.path_ap, ap, 3);
  std::memcpy(p.path_ver, ver, 2);
  set3(p.path_nam, name, 8);
  std::memcpy(p.path_db, db, 3);
  set3(p.path_src_ap, "", 3);
  set3(p.path_src_ver, "", 2);
  p.path_type = type;
}

void INIT_TMP_PATH(FDB* fdb, const char* ap, const char* ver, const char* name, uint32_t tmp_no) {
  PATH& p = fdb->fdb_path;
  std::memcpy(p.path_ap, ap, 3);
  std::memcpy(p.path_ver, ver, 2);
  set3(p.path_nam, name, 8);
  p.path_tmp_no = tmp_no;
}

void INIT_UNIQUE_PATH(FDB* fdb, const char* owner2, const char* code2, uint8_t type) {
  PATH& p = fdb->fdb_path;
  p.path_ap[0] = ' ';
  std::memcpy(p.path_ap + 1, owner2, 2);
  set3(p.path_ver, "00", 2);
  set3(p.path_nam, "", 8);
  p.path_db[0] = ' ';
  std::memcpy(p.path_db + 1, code2, 2);
  p.path_type = type;
}

void INIT_SCAN_STMT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  uint8_t nkey = uint8_t(fm_parse_keys("0:2b", kdb, 1, sdb, 1, KDB_REBUILD, '+'));
  INIT_FDB(fdb, FI_KIND_MEM, kScanStmtSize, 0, kdb, nkey);
  INIT_UNIQUE_PATH(fdb, "PI", "SC", PATH_TYPE_DATA);
}

void INIT_MHOOK_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  uint8_t nkey = parse_keys(row("DHOOK").keys, kdb, sdb);
  INIT_FDB(fdb, FI_KIND_MEM, 82, 0, kdb, nkey);
  INIT_UNIQUE_PATH(fdb, "PI", "HK", PATH_TYPE_DATA);
}

#define SA_FDB(N) \
  void INIT_##N##_FDB(FDB* fdb, KDB* kdb, SDB* sdb) { build(row(#N), fdb, kdb, sdb, nullptr, nullptr, 0); }
#define SRC_FDB(N)                                                                   \
  void INIT_##N##_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver) { \
    build(row(#N), fdb, kdb, sdb, ap, ver, 0);                                        \
  }
#define TMP_FDB(N)                                                              \
  void INIT_##N##_FDB(FDB* fdb, KDB* kdb, SDB* sdb, uint32_t tmp_no) {         \
    build(row(#N), fdb, kdb, sdb, nullptr, nullptr, tmp_no);                      \
  }
#define BARE_FDB(N) \
  void INIT_##N##_FDB(FDB* fdb) { build(row(#N), fdb, nullptr, nullptr, nullptr, nullptr, 0); }

SA_FDB(DAP) SA_FDB(DDB) SA_FDB(DDBXAP) SA_FDB(DDFLTMAP) SA_FDB(DFORM) SA_FDB(DKEYMAP) SA_FDB(DPROF)
SA_FDB(DPRTR) SA_FDB(DSYSDFLT) SA_FDB(DIDENT) SA_FDB(DSYSDIR) SA_FDB(DLOGPROF) SA_FDB(DLOGEVENT)
SA_FDB(DFLDMAP) SA_FDB(DHOOK) SA_FDB(DUSR) SA_FDB(IFNS) SA_FDB(TSTMT) SA_FDB(TDLU)
SRC_FDB(DBITMAP) SRC_FDB(DCHLD) SRC_FDB(DCHR) SRC_FDB(DDOM) SRC_FDB(DELEM) SRC_FDB(DFI) SRC_FDB(DFLD)
SRC_FDB(DFRM) SRC_FDB(DINIT) SRC_FDB(DWDGT) SRC_FDB(DRES) SRC_FDB(DITM) SRC_FDB(DPROC) SRC_FDB(DREC)
SRC_FDB(DROW) SRC_FDB(DSLCT) SRC_FDB(DIMG) SRC_FDB(DSORT) SRC_FDB(DSTMT) SRC_FDB(DTOKEN)
SRC_FDB(DATRIB) SRC_FDB(MSG1) SRC_FDB(MSG2) SRC_FDB(DXCEPT)
TMP_FDB(QPARM) TMP_FDB(QSLCT) TMP_FDB(QSORT) TMP_FDB(QTAG)
BARE_FDB(DSYSPARM) BARE_FDB(ERR) BARE_FDB(MAP) BARE_FDB(INST) BARE_FDB(TOC)
BARE_FDB(TRAP)
SA_FDB(CMPL_ERR)
SA_FDB(PCB)
BARE_FDB(ENTRY) BARE_FDB(HELP) SA_FDB(HELPOPT)
SA_FDB(CRES_CACHE)
SA_FDB(STDALOG) SA_FDB(ALOGFAM) BARE_FDB(ALOGID)
BARE_FDB(DBGIF) SA_FDB(DBGSTMT)
SA_FDB(CURS_POS)

void INIT_DPARM_FDB(FDB* fdb, const char* ap, const char* ver) {
  build(row("DPARM"), fdb, nullptr, nullptr, ap, ver, 0);
}

void INIT_ILFEPASS_FDB(FDB* fdb, const char* ap, const char* ver) {
  build(row("ILFEPASS"), fdb, nullptr, nullptr, ap, ver, 0);
}

void INIT_DSLCT_KDB(KDB* kdb, SDB* sdb) { keys_only("DSLCT", 0, 1, kdb, sdb); }
void INIT_DCHLD_KDB(KDB* kdb, SDB* sdb) { keys_only("DCHLD", 0, 1, kdb, sdb); }
void INIT_DSORT_KDB(KDB* kdb, SDB* sdb) { keys_only("DSORT", 0, 1, kdb, sdb); }
void INIT_DSTMT_KDB(KDB* kdb, SDB* sdb) { keys_only("DSTMT", 0, 1, kdb, sdb); }
void INIT_DELEM_KDB(KDB* kdb, SDB* sdb) { keys_only("DELEM", 0, 4, kdb, sdb); }
void INIT_DELEM_KDB1(KDB* kdb, SDB* sdb) { keys_only("DELEM", 4, 1, kdb, sdb); }
void INIT_DFLD_KDB(KDB* kdb, SDB* sdb) { keys_only("DFLD", 0, 5, kdb, sdb); }

namespace {
// The defaults both element fillers share: a plain field of one
// occurrence that is no key, without an initial or null value, its masks
// blank.
void init_delem(uint8_t* rec, uint8_t type, uint16_t len) {
  using namespace delem_off;
  std::memset(rec, 0, kDelemSize);
  rec[kind] = 1;
  put_le16(rec + length, len);
  put_le16(rec + occurs, 1);
  rec[key_pos] = 255;
  rec[delem_off::type] = type;
  std::memset(rec + init_val, ' ', kTextLen);
  std::memset(rec + null_val, ' ', kNullLen);
  std::memset(rec + st_mask, ' ', kTextLen);
  std::memset(rec + ds_mask, ' ', kTextLen);
  rec[pad] = ' ';
  rec[sign] = '0';
}
}  // namespace

void INIT_ALP_DELEM(uint8_t* rec, uint16_t len) { init_delem(rec, 1, len); }

void INIT_NUM_DELEM(uint8_t* rec, uint16_t len, uint8_t digits) {
  init_delem(rec, 5, len);
  rec[delem_off::sign] = '1';
  rec[delem_off::hi] = digits;
  rec[delem_off::lo] = 0;
  put_text(rec + delem_off::rng_lo, delem_off::kRngLen, "-9999999999");
}

int sys_fdb_by_name(const char* name, FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver) {
  for (const SysRow& r : kRows) {
    if ((r.id != Id::SA && r.id != Id::SRC) || std::strcmp(r.name, name) != 0) continue;
    build(r, fdb, kdb, sdb, ap != nullptr ? ap : "0SA", ver != nullptr ? ver : "00", 0);
    return 1;
  }
  return 0;
}
