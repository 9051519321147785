// Work tables of executable modules.
//
// Invariants: every table is a memory file (kind 2) of the identity
// INIT_UNIQUE_PATH(FDB, "EM", code, 1); a table without keys is SEQUENTIAL
// and read by record id; every key ascends; a key's index is built on first
// use (KDB_REBUILD) unless the table keeps it always (KDB_MAINT).
//
// Key specifications read "off:len" for a text segment and "off:lenb" for
// a binary one, segments separated by blanks, keys by "|"; a key starting
// with "dup " allows duplicates, one starting with "maint " is kept always.
// Offsets may be written in hex (0x...).
#include "filemgr/internal/em.h"

#include "filemgr/internal/sysfdb.h"

#include <cstdlib>
#include <cstring>

#include "foundation/foundation.h"

namespace {

struct EmDesc {
  const char* code;
  uint16_t rlen;
  uint8_t var;
  const char* keys;  // null: no keys
};

// One line per table.
constexpr EmDesc kCache{"CA", 1808, 0, "13:1b 8:3 11:2 14:30 44:3 | dup 60:1b"};
constexpr EmDesc kCap{"AP", 132, 0, "0:3"};
constexpr EmDesc kCchld{"CL", 184, 0, "0:4b | dup 4:4b 8:4b | dup 12:4b 16:1b | dup 4:4b 12:4b 62:4"};
// Widgets of no image share image 0 and the unset place, so key 0 of WDGT
// takes duplicates (key 1, with the duplicate counter, tells them apart);
// the RES records of one resource (one a slot) share application and name,
// and data resources share their zero words.
constexpr EmDesc kCwdgt{"WG", 724, 0, "dup 0:2b 4:4b 8:4b 108:4b | 0:2b 0x28c:30 0x2ac:4b 108:4b | 0x2b0:2b"};
constexpr EmDesc kCres{"RS", 2115, 1, "dup 4:4b 8:4b | 0:2b | dup 62:3 32:30"};
constexpr EmDesc kCchr{"CR", 40, 0, "0:4b 4:4b 8:4b | dup 0:4b 28:4b 32:4b"};
constexpr EmDesc kCdlu{"DL", 24, 0, "0:2b"};
constexpr EmDesc kCfi{"FI", 164, 0, "4:3 9:8 | 76:2b | 4:3 96:4b | 4:3 100:4b"};
constexpr EmDesc kCfld{"FL", 92, 0, "0:3 3:22 | dup 0:3 36:4b | dup 0:3 36:4b 46:1b 42:2b | dup 0:3 36:4b 42:2b"};
constexpr EmDesc kCelem{"CE", 604, 0, "maint 0x259:3 5:22"};
constexpr EmDesc kCfrm{"FR", 152, 0, "8:4b | 0:1b 4:4b | 0:1b 81:3 84:22 106:2b 4:4b"};
constexpr EmDesc kCimg{"IM", 236, 0, "152:4b | 0:4b 4:1b"};
constexpr EmDesc kCitm{"IT", 412, 0,
                       "0:4b 4:4b 8:4b | 0:4b 0x101:3 0x104:22 0x11a:2b 4:4b 8:4b | dup 0x11c:4b 0x101:3 | "
                       "dup 0:4b 0x128:2b"};
constexpr EmDesc kClib{"LI", 48, 0, "36:4b | 0:3 3:30"};
constexpr EmDesc kCnst{"CN", 32767, 1, nullptr};
constexpr EmDesc kCnv{"CV", 200, 1, nullptr};
constexpr EmDesc kCtoken{"CT", 28, 0, "0:3 3:1b 4:22"};
constexpr EmDesc kDlf{"LF", 24, 0, "0:1b 1:3 4:4b 20:1b 8:4b"};
constexpr EmDesc kQslct{"QL", 112, 0, nullptr};
constexpr EmDesc kQsort{"QO", 92, 0, nullptr};
constexpr EmDesc kKdb{"KD", 2024, 1, nullptr};
constexpr EmDesc kPcfKey{"PK", 8, 0, "maint 0:2b 2:2b"};
constexpr EmDesc kRecurse{"RC", 40, 0, "0:3 3:30"};
constexpr EmDesc kScanBud{"SB", 4, 1, nullptr};
constexpr EmDesc kScan{"SC", 12, 0, "0:2b 2:1b 4:4b | dup 0:2b 8:1b"};
constexpr EmDesc kSdb{"SD", 2024, 1, nullptr};
constexpr EmDesc kSumRef{"SR", 24, 0, "4:4b 8:2b | 11:3 16:4b 20:4b | 0:2b"};

// Fills the caller's arrays from a key specification; the key count.
uint8_t parse_keys(const char* spec, KDB* kdb, SDB* sdb) {
  int n = fm_parse_keys(spec, kdb, kEmMaxKdb, sdb, kEmMaxSdb, KDB_REBUILD, '+');
  if (n < 0) {
    os_fault(KIVO_MODULE, __LINE__, "em: key specification %s exceeds %d keys or %d segments", spec, kEmMaxKdb,
             kEmMaxSdb);
    return 0;
  }
  return uint8_t(n);
}

void build(const EmDesc& d, FDB* fdb, KDB* kdb, SDB* sdb) {
  uint8_t nkey = d.keys != nullptr ? parse_keys(d.keys, kdb, sdb) : 0;
  INIT_FDB(fdb, FI_KIND_MEM, d.rlen, d.var, nkey != 0 ? kdb : nullptr, nkey);
  INIT_UNIQUE_PATH(fdb, "EM", d.code, PATH_TYPE_DATA);
}

}  // namespace

void em_cache_fdb(FDB* f, KDB* k, SDB* s) { build(kCache, f, k, s); }
void em_cap_fdb(FDB* f, KDB* k, SDB* s) { build(kCap, f, k, s); }
void em_cchld_fdb(FDB* f, KDB* k, SDB* s) { build(kCchld, f, k, s); }
void em_cwdgt_fdb(FDB* f, KDB* k, SDB* s) { build(kCwdgt, f, k, s); }
void em_cres_fdb(FDB* f, KDB* k, SDB* s) { build(kCres, f, k, s); }
void em_cchr_fdb(FDB* f, KDB* k, SDB* s) { build(kCchr, f, k, s); }
void em_cdlu_fdb(FDB* f, KDB* k, SDB* s) { build(kCdlu, f, k, s); }
void em_cfi_fdb(FDB* f, KDB* k, SDB* s) { build(kCfi, f, k, s); }
void em_cfld_fdb(FDB* f, KDB* k, SDB* s) { build(kCfld, f, k, s); }
void em_celem_fdb(FDB* f, KDB* k, SDB* s) { build(kCelem, f, k, s); }
void em_cfrm_fdb(FDB* f, KDB* k, SDB* s) { build(kCfrm, f, k, s); }
void em_cimg_fdb(FDB* f, KDB* k, SDB* s) { build(kCimg, f, k, s); }
void em_citm_fdb(FDB* f, KDB* k, SDB* s) { build(kCitm, f, k, s); }
void em_clib_fdb(FDB* f, KDB* k, SDB* s) { build(kClib, f, k, s); }
void em_cnst_fdb(FDB* f, KDB* k, SDB* s) { build(kCnst, f, k, s); }
void em_cnv_fdb(FDB* f, KDB* k, SDB* s) { build(kCnv, f, k, s); }
void em_ctoken_fdb(FDB* f, KDB* k, SDB* s) { build(kCtoken, f, k, s); }
void em_dlf_fdb(FDB* f, KDB* k, SDB* s) { build(kDlf, f, k, s); }
void em_em_qslct_fdb(FDB* f, KDB* k, SDB* s) { build(kQslct, f, k, s); }
void em_em_qsort_fdb(FDB* f, KDB* k, SDB* s) { build(kQsort, f, k, s); }
void em_kdb_fdb(FDB* f, KDB* k, SDB* s) { build(kKdb, f, k, s); }
void em_pcf_key_fdb(FDB* f, KDB* k, SDB* s) { build(kPcfKey, f, k, s); }
void em_recurse_fdb(FDB* f, KDB* k, SDB* s) { build(kRecurse, f, k, s); }
void em_scan_bud_fdb(FDB* f, KDB* k, SDB* s) { build(kScanBud, f, k, s); }
void em_scan_fdb(FDB* f, KDB* k, SDB* s) { build(kScan, f, k, s); }
void em_sdb_fdb(FDB* f, KDB* k, SDB* s) { build(kSdb, f, k, s); }
void em_sum_ref_fdb(FDB* f, KDB* k, SDB* s) { build(kSumRef, f, k, s); }

const EmTableRef em_tables[kEmTables] = {
    {"CA", em_cache_fdb},    {"AP", em_cap_fdb},        {"CL", em_cchld_fdb},      {"WG", em_cwdgt_fdb},
    {"RS", em_cres_fdb},     {"CR", em_cchr_fdb},       {"DL", em_cdlu_fdb},       {"FI", em_cfi_fdb},
    {"FL", em_cfld_fdb},     {"CE", em_celem_fdb},      {"FR", em_cfrm_fdb},       {"IM", em_cimg_fdb},
    {"IT", em_citm_fdb},     {"LI", em_clib_fdb},       {"CN", em_cnst_fdb},       {"CV", em_cnv_fdb},
    {"CT", em_ctoken_fdb},   {"LF", em_dlf_fdb},        {"QL", em_em_qslct_fdb},   {"QO", em_em_qsort_fdb},
    {"KD", em_kdb_fdb},      {"PK", em_pcf_key_fdb},    {"RC", em_recurse_fdb},    {"SB", em_scan_bud_fdb},
    {"SC", em_scan_fdb},     {"SD", em_sdb_fdb},        {"SR", em_sum_ref_fdb},
};
