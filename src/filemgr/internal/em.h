// Work tables of executable modules.
//
// A compiled process keeps its tables in memory-resident files, one per
// kind of entry. Each builder fills a caller's FDB and, for keyed tables,
// the caller's KDB and SDB arrays (at least kEmMaxKdb and kEmMaxSdb long)
// with the table's descriptor: a memory file named by the file manager
// (owner "EM", the table's code), its record length and its keys. The
// entries' own layouts belong to the modules that write them.
#pragma once

#include <cstdint>

#include "filemgr/internal/fdb.h"

inline constexpr int kEmMaxKdb = 4;
inline constexpr int kEmMaxSdb = 16;

void em_cache_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cap_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cchld_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cwdgt_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cres_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cchr_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cdlu_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cfi_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cfld_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_celem_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cfrm_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cimg_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_citm_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_clib_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cnst_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_cnv_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_ctoken_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_dlf_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_em_qslct_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_em_qsort_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_kdb_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_pcf_key_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_recurse_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_scan_bud_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_scan_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_sdb_fdb(FDB* fdb, KDB* kdb, SDB* sdb);
void em_sum_ref_fdb(FDB* fdb, KDB* kdb, SDB* sdb);

// Every builder with its table code, for callers that walk all tables.
using EmFdbBuilder = void (*)(FDB*, KDB*, SDB*);
struct EmTableRef {
  const char* code;
  EmFdbBuilder build;
};
inline constexpr int kEmTables = 27;
extern const EmTableRef em_tables[kEmTables];
