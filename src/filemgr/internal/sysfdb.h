// Descriptors of the files the system itself defines: the dictionary,
// administration and design files, and the work files of the runtime.
//
// Each initialiser fills a caller's FDB and, for a keyed file, the caller's
// KDB and SDB arrays (segments of all keys one after the other). Arrays of
// kSysMaxKeys KDBs and kSysMaxSegs SDBs fit every file. The descriptors
// come from one table (sysfdb.cpp); docs/formats/system-files.md lists it.
#pragma once

#include <cstdint>

#include "filemgr/internal/fdb.h"
#include "filemgr/internal/rtmacros.h"

inline constexpr int kSysMaxKeys = 5;
inline constexpr int kSysMaxSegs = 16;

// Identity builders: each fills the file's PATH; fields not named keep what
// the FDB holds.
void INIT_SA_PATH(FDB* fdb, const char* name, uint8_t type);
void INIT_SRC_PATH(FDB* fdb, const char* src_ap, const char* src_ver, const char* name, uint8_t type);
void INIT_LA_PATH(FDB* fdb, const char* ver, const char* name, uint8_t type);
void INIT_DB_PATH(FDB* fdb, const char* db, const char* ap, const char* ver, const char* name, uint8_t type);
void INIT_TMP_PATH(FDB* fdb, const char* ap, const char* ver, const char* name, uint32_t tmp_no);
void INIT_UNIQUE_PATH(FDB* fdb, const char* owner2, const char* code2, uint8_t type);

// Administration files (application "0SA").
void INIT_DAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DDB_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DDBXAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DDFLTMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DFORM_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DKEYMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DPROF_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DPRTR_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DSYSDFLT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DIDENT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DSYSDIR_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DLOGPROF_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DLOGEVENT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DFLDMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_DSYSPARM_FDB(FDB* fdb);
void INIT_DUSR_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// Process hooks: the HOOK file of "0SA" and the session's copy of the
// user's hooks in memory (82-byte records, the same two keys).
void INIT_DHOOK_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_MHOOK_FDB(FDB* fdb, KDB* kdb, SDB* sdb);

// Design files (application "0AD") of a source application and version.
void INIT_DBITMAP_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DCHLD_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DCHR_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DDOM_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DELEM_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DFI_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DFLD_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DFRM_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DINIT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DWDGT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DRES_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DITM_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DPROC_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DREC_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DROW_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DSLCT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DIMG_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DPARM_FDB(FDB* fdb, const char* ap, const char* ver);
void INIT_DSORT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DSTMT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_DTOKEN_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
// The translation exceptions EXCEPT (2196-byte records, one key of seven
// segments: kind 8, name 22, 2 blanks, owner 80, language 3, a blank,
// column u16 binary; editors/ierec.h).
void INIT_DXCEPT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
// The property file ATRIBUTE of a source application (406-byte records,
// key: kind 8, name 128, property 14; dictionary/internal/piprop.h).
void INIT_DATRIB_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
// The result files of a dictionary compile or restructure of a source
// application, memory-resident: MESSAGE1 (36-byte headers, key bytes 0-12)
// and MESSAGE2 (556-byte messages, key bytes 0-15 and the u32 sequence).
void INIT_MSG1_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
void INIT_MSG2_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
// The statement editor's request to the dialog processes of "0AD"
// (memory-resident, one 64-byte record: formats/internal/editreq.h).
void INIT_ILFEPASS_FDB(FDB* fdb, const char* ap, const char* ver);

// Work files (memory-resident).
void INIT_ERR_FDB(FDB* fdb);
void INIT_MAP_FDB(FDB* fdb);
void INIT_IFNS_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_INST_FDB(FDB* fdb);
void INIT_QPARM_FDB(FDB* fdb, KDB* kdb, SDB* sdb, uint32_t tmp_no);
void INIT_QSLCT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, uint32_t tmp_no);
void INIT_QSORT_FDB(FDB* fdb, KDB* kdb, SDB* sdb, uint32_t tmp_no);
void INIT_QTAG_FDB(FDB* fdb, KDB* kdb, SDB* sdb, uint32_t tmp_no);
void INIT_TOC_FDB(FDB* fdb);
// Trap records of a compile (12 bytes, no keys, owner "DB" code "TR").
void INIT_TRAP_FDB(FDB* fdb);
// Statements a compile generates: the STMT layout and keys as a memory
// file (owner "PC" code "ST").
void INIT_TSTMT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// Data lookup units of a compile (636 bytes, key: u32 at 4; owner "PC"
// code "DL").
void INIT_TDLU_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// CMPLERR of the runtime application: the compile errors of the session.
void INIT_CMPL_ERR_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The process runtime's PCB file: a 47-byte record per live PCB, its key
// (family u32, application, version, type, name, instance u16, alternate)
// followed by the PCB's handle (u32).
void INIT_PCB_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The frame processor's session files of "0LA" "00" (frames/fp.h): ENTRY
// (940 bytes, one record), HELP (1424 bytes, one record) and HELPOPT
// (35-byte records keyed by their first byte, binary).
void INIT_ENTRY_FDB(FDB* fdb);
void INIT_HELP_FDB(FDB* fdb);
void INIT_HELPOPT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The debugger's files of "0LA" "00" for its GUI front end
// (docs/formats/debugger-gui.md): DBGIF (924 bytes, one record) and
// DBGSTMT (476-byte records keyed by the u32 line number, binary).
void INIT_DBGIF_FDB(FDB* fdb);
void INIT_DBGSTMT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The loader's resource cache "RESCACHE" of "0LA" "00" (procrt/plres.h):
// 83-byte records keyed by application, version and resource name.
void INIT_CRES_CACHE_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
// The action log of "0LA" "00" (executors/internal/ap.h): STDALOG (380-byte lines
// keyed by family id and sequence, both u32 binary), ALOGFAM (72-byte
// records keyed by application, process type and name) and ALOGID (one
// 4-byte record).
void INIT_STDALOG_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_ALOGFAM_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
void INIT_ALOGID_FDB(FDB* fdb);
// The image editor's cursor positions (owner "IE" code "CU"): 40-byte
// records keyed by element application 3, name 22, a blank, occurrence
// and ordinal (u16 binary each; editors/ierec.h).
void INIT_CURS_POS_FDB(FDB* fdb, KDB* kdb, SDB* sdb);

// The SCAN STMT file of a process (owner "PI" code "SC"): a 104-byte
// record per scanned file, keyed by the file's CFI number (u16 binary,
// ascending, its index rebuilt before use).
void INIT_SCAN_STMT_FDB(FDB* fdb, KDB* kdb, SDB* sdb);
enum ScanStmt : int {
  SCAN_STMT_CFI = 0,    // u16 CFI number of the file (the key), then 2 bytes 0
  SCAN_STMT_AREA = 4,   // the file control area (kScanStmtAreaLen): SCAN_AREA_*
  SCAN_STMT_PATH = 72,  // the file's prepared identity (PATH, 28 bytes: fdbfmt.h 0-27)
  kScanStmtSize = 104,  // 4 bytes 0 after the identity
};
// The file control area as the record keeps it, a layout of 4-byte words:
// the native area (procrt/pidata.h) does not fit, so its fields that a
// reader of the scan record may need are named here, handles through
// fm_arb_handles.
enum ScanArea : int {
  SCAN_AREA_CFI = 0,     // u32 CFI number (the key reference)
  SCAN_AREA_ARB = 4,     // u32 handle of the file's open handle (0: not open)
  SCAN_AREA_HOLD = 8,    // u32 handle of the holding handle (0: none)
  SCAN_AREA_SCOPE = 12,  // u32 scope level of the open
  SCAN_AREA_TMP = 16,    // u32 temporary-file number
  kScanStmtAreaLen = 68, // the rest 0
};
static_assert(int(SCAN_STMT_AREA) + int(kScanStmtAreaLen) == int(SCAN_STMT_PATH) && SCAN_STMT_PATH + 28 + 4 == kScanStmtSize);

// Shared key builders: fill the caller's KDB (and the SDBs it points to).
void INIT_DSLCT_KDB(KDB* kdb, SDB* sdb);
void INIT_DCHLD_KDB(KDB* kdb, SDB* sdb);
void INIT_DSORT_KDB(KDB* kdb, SDB* sdb);
void INIT_DSTMT_KDB(KDB* kdb, SDB* sdb);
void INIT_DELEM_KDB(KDB* kdb, SDB* sdb);   // keys 0 to 3 of ELEMENT
void INIT_DELEM_KDB1(KDB* kdb, SDB* sdb);  // key 4 of ELEMENT
void INIT_DFLD_KDB(KDB* kdb, SDB* sdb);    // every key of FIELD

// ELEMENT records built in memory (592 bytes, foundation/internal/delem.h): an
// ALPHA element of the given stored length, or a signed BINARY one of the
// given length and digits, no decimals and the lower range "-9999999999";
// both a plain field of one occurrence, no key, without initial or null
// value, their masks blank.
void INIT_ALP_DELEM(uint8_t* rec, uint16_t len);
void INIT_NUM_DELEM(uint8_t* rec, uint16_t len, uint8_t digits);

// The descriptor of a system file by its 8-character name and identity kind
// ("SA", "SRC"): what tools that build a data directory need. 0 when the
// table has no such file.
int sys_fdb_by_name(const char* name, FDB* fdb, KDB* kdb, SDB* sdb, const char* ap, const char* ver);
