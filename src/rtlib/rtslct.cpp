// RT_SLCT_AP, RT_SLCT_DB and RT_CHANGE_PHASE: the application, the
// database and the operational phase a system application works on for
// its caller.
//
// What holds:
// - The current application and database live in the caller's
//   current-context record (predefined area 5); the phase in the invoker's
//   database record (area 9) and in the DBXAP record of the invoker's
//   database and application, rewritten under a held read, after which the
//   session's DBXAP cache is emptied.
// - A phase already set touches nothing.
#include <cstring>

#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"

namespace {

// DBXAP is opened as the dictionary's readers open it: an installation
// whose directory names no entry for it still has it.
constexpr uint32_t kDbxapOpenOpt = FI_OPT_NO_SYSDIR;
constexpr size_t kDbxapPhase = 6;       // DBXAP: operational phase byte

// A file read by one key value while one routine uses it.
struct OneFile {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
};

// The record read by key 0 as set in rec; 1 found, 0 not.
int read_key(ARB* arb, uint8_t* rec, uint16_t len, uint32_t opt) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_key_no = 0;
  arb->arb_mod = opt;
  const int ok = fm_read(arb);
  arb->arb_mod = 0;
  return ok;
}

void close_or_fatal(ARB* arb, const char* text) {
  arb->arb_mod = 0;
  if (!FM_CLOSE(arb, 0)) checkstat(arb->arb_stat, text, kRtModule, __LINE__);
}

}  // namespace

int rt_slct_ap(PCB* pcb, const char* ap, const char* ver) {
  if (pcb == nullptr) return os_fault(kRtModule, __LINE__, "NULL pcb pointer"), 0;
  if (ap == nullptr) return os_fault(kRtModule, __LINE__, "NULL ap id pointer"), 0;
  if (ver == nullptr) return os_fault(kRtModule, __LINE__, "NULL version pointer"), 0;
  OneFile f;
  INIT_DAP_FDB(&f.fdb, f.kdb, f.sdb);
  if (!FM_OPEN(&f.fdb, com->com_scope_lvl, 0, 1, 15))
    checkstat(f.fdb.fdb_stat, "can't open applications file", kRtModule, __LINE__);
  uint8_t rec[kDapSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + 4, ap, 3);
  std::memcpy(rec + 7, ver, 2);
  const int found = read_key(f.fdb.fdb_arb, rec, uint16_t(sizeof rec), ARB_EXACT);
  close_or_fatal(f.fdb.fdb_arb, "AP close failed");
  if (!found) return 0;
  if (uint8_t* r5 = pi_pdf_rec(pcb, 5, kPdf5NextVer + 2)) {
    std::memcpy(r5 + kPdf5NextAp, ap, 3);
    std::memcpy(r5 + kPdf5NextVer, ver, 2);
  }
  if (IS_ZUV_AP(ap) && com->com_maint == 0) return 1;
  // Debugger traps work in the application until the caller's process ends.
  const uint32_t level = pcb->pool != nullptr ? pcb->pool->scope : com->com_scope_lvl;
  ut_add_reset(level, &com->com_no_db_traps, &com->com_no_db_traps, 1);
  com->com_no_db_traps = 0;
  return 1;
}

int rt_slct_db(PCB* pcb, const char* db) {
  if (pcb == nullptr) return os_fault(kRtModule, __LINE__, "NULL pcb pointer"), 0;
  if (db == nullptr) return os_fault(kRtModule, __LINE__, "NULL database ID pointer"), 0;
  if (pi_get_ddb(db) == nullptr) return 0;
  if (uint8_t* r5 = pi_pdf_rec(pcb, 5, kPdf5NextDb + 3)) std::memcpy(r5 + kPdf5NextDb, db, 3);
  return 1;
}

int rt_change_phase(PCB* pcb, uint8_t phase) {
  PCB* invoker = pcb != nullptr ? pi_invoker(pcb) : nullptr;
  if (invoker == nullptr) return 0;
  uint8_t* r9 = pi_pdf_rec(invoker, 9, kPdf9OpPhase + 1);
  const uint8_t* r11 = pi_pdf_rec(invoker, 11, kPdf11Ap + 3);
  if (r9 == nullptr || r11 == nullptr) return 0;
  const int want = pdf_op_phase(phase);
  if (pdf_op_phase(r9[kPdf9OpPhase]) == want) return 1;
  if (want < 1 || want > 3) return 0;
  OneFile f;
  INIT_DDBXAP_FDB(&f.fdb, f.kdb, f.sdb);
  if (!FM_OPEN(&f.fdb, com->com_scope_lvl, kDbxapOpenOpt, 5, 15)) return 0;
  ARB* arb = f.fdb.fdb_arb;
  uint8_t rec[kDdbxapSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, r9 + kPdf9CurDb, 3);
  std::memcpy(rec + 3, r11 + kPdf11Ap, 3);
  if (!read_key(arb, rec, uint16_t(sizeof rec), ARB_EXACT | ARB_HOLD)) {
    arb->arb_mod = 0;
    FM_CLOSE(arb, 0);
    return 0;
  }
  rec[kDbxapPhase] = phase;
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = uint16_t(sizeof rec);
  arb->arb_mod = 0;
  if (!fm_rewrite(arb)) checkstat(arb->arb_stat, "can't rewrite ddbxap", kRtModule, __LINE__);
  r9[kPdf9OpPhase] = phase;
  pi_get_ddbxap(nullptr, nullptr);
  close_or_fatal(arb, "ddbxap close failed");
  return 1;
}

namespace rtdsgn {

// (PCB, application id 3, version 2).
int RT_SLCT_AP(void* const* args, int count) {
  RtArgs a(args, count);
  const char* ap = a.size(0) >= 3 ? a.chars(0) : nullptr;
  const char* ver = a.size(1) >= 2 ? a.chars(1) : nullptr;
  return rt_slct_ap(a.caller(), ap, ver);
}

// (PCB, database id 3).
int RT_SLCT_DB(void* const* args, int count) {
  RtArgs a(args, count);
  return rt_slct_db(a.caller(), a.size(0) >= 3 ? a.chars(0) : nullptr);
}

// (PCB, phase 1 byte).
int RT_CHANGE_PHASE(void* const* args, int count) {
  RtArgs a(args, count);
  return a.data(0) != nullptr && a.size(0) >= 1 ? rt_change_phase(a.caller(), a.data(0)[0]) : 0;
}

}  // namespace rtdsgn
