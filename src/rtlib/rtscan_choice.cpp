// The choice of the scanned file and of its access path: the candidates an
// item offers, the dialogs "SCAN SELECT FILE" and "SELECT ACCESS PATH"
// that ask the operator when there is a real choice, and the track record
// that remembers the answers (rtscan_track.cpp).
//
// Every answer read back from ENTRY is checked against the list written
// before it is used as an index: an answer of 0 or past the list chooses
// nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dictionary/records.h"
#include "dictionary/ddcompile.h"
#include "dictionary/dictionary.h"
#include "editors/scanreq.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"

namespace {

// The FILE design record's texts the choice reads.
constexpr size_t kDfileTitle = 23;    // 30
constexpr size_t kDfileRecProc = 53;  // 30

uint8_t item_type(const uint8_t* citm) { return citm[CITM_CNV + cnv_off::type]; }

bool alpha_with_tokens(const uint8_t* citm) {
  const uint8_t t = item_type(citm);
  if (t != 1 && t != 2 && t != 13) return false;
  return get_le32(citm + CITM_CNV + cnv_off::alp_tok_grp) != 0;
}

// The PCF key segment test of the choice: in phase 6 the pair (current
// key, segment) is in the PCF key table, in phase 1 any entry names the
// segment.
bool pcf_key_segment(PCB* pcb, const uint8_t* citm, uint8_t phase) {
  const uint16_t fld = get_le16(citm + CITM_PCF_FLD);
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  ARB* pk = em != nullptr && fld != 0 ? emrec_arb(em, EM_PCF_KEY_H) : nullptr;
  if (pk == nullptr) return false;
  const PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
  const uint16_t key = fa != nullptr ? fa->key_no : 0;
  for (const PlRec& r : pl_sub_records(pk)) {
    if (get_le16(r.p + PCFK_FLD) != fld) continue;
    if (phase == 1 || get_le16(r.p + PCFK_KEY) == key) return true;
  }
  return false;
}

// The FILE design record of (application, version, file name) into rec:
// 1 found, 0 missing, -1 the design file cannot be opened (reported).
int read_dfile(const char* ap, const char* ver, const char* name, uint8_t* rec) {
  std::memset(rec, ' ', kDfileSize);
  std::memcpy(rec + dfile_off::name, name, 8);
  uint32_t status = 0;
  const int found = pi_read_design(INIT_DFI_FDB, ap, ver, rec, uint16_t(kDfileSize), "Bad close ", &status);
  if (found < 0) {
    FDB fdb{};
    KDB kdb[kSysMaxKeys];
    SDB sdb[kSysMaxSegs];
    INIT_DFI_FDB(&fdb, kdb, sdb, ap, ver);
    fdb.fdb_stat = status;
    CHECK_FI(0, &fdb, "Can't open FILE file ");
  }
  return found;
}

// A file candidate from its identity; its record process goes to rec_proc
// for look-up and statement files. False when FILE cannot be opened.
bool add_cand(ScanCand* out, size_t* count, uint8_t kind, uint8_t index, const char* ap, const char* ver,
              const char* name, uint8_t* rec_proc, const char* db = "   ") {
  if (*count >= kScanCandMax) return true;
  uint8_t rec[kDfileSize];
  const int found = read_dfile(ap, ver, name, rec);
  if (found < 0) return false;
  ScanCand& c = out[(*count)++];
  c.kind = kind;
  c.index = index;
  std::memcpy(c.ap, ap, 3);
  std::memcpy(c.ver, ver, 2);
  std::memcpy(c.db, db, 3);
  std::memcpy(c.name, name, 8);
  std::memcpy(c.title, rec + kDfileTitle, sizeof c.title);
  if (found == 0) std::memset(c.title, ' ', sizeof c.title);
  if (found == 1 && rec_proc != nullptr && (kind == SCAN_KIND_LOOKUP || kind == SCAN_KIND_STMT))
    std::memcpy(rec_proc, rec + kDfileRecProc, 30);
  return true;
}

bool add_cfi(ScanCand* out, size_t* count, uint8_t kind, uint8_t index, const uint8_t* cfi, uint8_t* rec_proc) {
  const char* f = reinterpret_cast<const char*>(cfi + CFI_FDB);
  return add_cand(out, count, kind, index, f + fdbfmt::kAp, f + fdbfmt::kVer, f + fdbfmt::kNam, rec_proc, f + fdbfmt::kDb);
}



}  // namespace

uint32_t scan_dialog(PCB* pcb, const char* name, bool first_exit) {
  uint8_t inv[kInvocSize];
  pi_sys_invoc(inv, 2, name, INVOC_TYPE_SUB, pcb->show_srf[0], pcb->show_srf[1], pcb);
  if (first_exit) inv[INVOC_FIRST_EXIT] = '1';
  pi_exec(inv);
  const uint32_t result = get_le32(inv + INVOC_RESULT);
  if (result == INVOC_FATAL) scope_jump(INVOC_FATAL);
  return result;
}

bool scan_candidates(PCB* pcb, ScanCand* out, size_t* count, uint8_t* rec_proc) {
  *count = 0;
  const uint8_t phase = fp_phase(pcb);
  const uint8_t* citm = pcb->curs_itm != 0 && pcb->itm_tbl != nullptr ? pcb->itm_tbl[pcb->curs_itm].itm : nullptr;
  const PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
  // The principal file.
  bool pcf = false;
  if (citm == nullptr)
    pcf = phase == 1 || phase == 6;
  else if (phase == 1 || phase == 6)
    pcf = pcf_key_segment(pcb, citm, phase);
  if (pcf && fa != nullptr && fa->cfi != nullptr && !add_cfi(out, count, SCAN_KIND_PCF, 0, fa->cfi, nullptr))
    return false;
  // The data look-up's file.
  if (const uint16_t dlu = citm != nullptr ? get_le16(citm + CITM_DLU) : 0; dlu != 0) {
    const uint8_t* cd = get_cdlu(pcb, dlu);
    if (cd == nullptr) checkstat(0, "Bad cdlu ", kScanModule, __LINE__);
    uint8_t* area = pi_pdf(pcb, get_le32(cd + CDLU_HDL_DLN));
    const PiFileArea* lfa = area != nullptr ? pi_file_area(area) : nullptr;
    if (lfa == nullptr || lfa->cfi == nullptr) checkstat(0, "Bad cdlu ", kScanModule, __LINE__);
    if (!add_cfi(out, count, SCAN_KIND_LOOKUP, 0, lfa->cfi, rec_proc)) return false;
  }
  // The files of the process's SCAN statements.
  uint8_t index = 0;
  for (const auto& r : scan_file_records(pcb->scan_stmt, uint16_t(kScanStmtSize))) {
    const PATH* p = reinterpret_cast<const PATH*>(r.data() + SCAN_STMT_PATH);
    if (!add_cand(out, count, SCAN_KIND_STMT, index++, p->path_ap, p->path_ver, p->path_nam, rec_proc, p->path_db))
      return false;
  }
  // The token values of the item's domain.
  if (citm != nullptr && alpha_with_tokens(citm) && !add_cand(out, count, SCAN_KIND_TOKEN, 0, "0AD", "00", "TOKEN   ", nullptr))
    return false;
  return true;
}

int scan_choose_file(PCB* pcb, uint8_t* scan_rec, ARB* entry, const ScanCand* cands, size_t count) {
  uint8_t* track = get_scan_track(pcb, pcb->curs_itm);
  auto take = [&](const ScanCand& c) {
    scan_rec[SCANREC_KIND] = c.kind;
    put_le16(scan_rec + SCANREC_LINES, c.index);
    std::memcpy(scan_rec + SCANREC_TITLE, c.title, 30);
  };
  if (count == 0) {
    scan_rec[SCANREC_KIND] = SCAN_KIND_NONE;
    return 1;
  }
  if (count == 1) {
    take(cands[0]);
    return 1;
  }
  count = std::min(count, kScanCandMax);
  uint8_t choice = track[TRK_FILE];
  if (choice == kScanNoChoice) {
    uint8_t rec[kEntryRecLen];
    std::memset(rec, ' ', sizeof rec);
    const bool had = fp_one_read(entry, rec, uint16_t(kEntryRecLen));
    std::memset(rec + SCANENT_TITLES, ' ', kScanCandMax * 30);
    std::memset(rec + SCANENT_INDEXES, 0, kScanCandMax);
    std::memset(rec + SCANENT_KINDS, 0, kScanCandMax);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(rec + SCANENT_TITLES + 30 * i, cands[i].title, 30);
      rec[SCANENT_INDEXES + i] = cands[i].index;
      rec[SCANENT_KINDS + i] = cands[i].kind;
    }
    rec[SCANENT_FILE_ANS] = 0;
    std::memcpy(rec + SCANENT_VERSION, pcb->invoc + INVOC_VER, 2);
    scan_put_entry(entry, rec, had, "Bad entry write ");
    if (scan_dialog(pcb, "SCAN SELECT FILE", true) == INVOC_CANCEL) return 0;
    if (!fp_one_read(entry, rec, uint16_t(kEntryRecLen)))
      checkstat(entry->arb_stat, "Bad entry read ", kScanModule, __LINE__);
    choice = rec[SCANENT_FILE_ANS];
    track[TRK_FILE] = choice;
    track[TRK_PATH] = kScanNoChoice;
  }
  // An answer outside the list chooses nothing, and is not remembered.
  if (choice == 0 || choice > count) {
    track[TRK_FILE] = kScanNoChoice;
    scan_rec[SCANREC_KIND] = SCAN_KIND_NONE;
    return 1;
  }
  take(cands[choice - 1]);
  return 1;
}

int slct_scan_fi(PCB* pcb, uint8_t* scan_rec, ARB* entry) {
  // A QUERY process scans its principal file.
  if (pcb->invoc[INVOC_TYPE] == 5) {
    scan_rec[SCANREC_KIND] = SCAN_KIND_QUERY;
    return 1;
  }
  // The statement editor's request: the set-up refines it by its kind.
  if (se_scan() != nullptr) {
    scan_rec[SCANREC_KIND] = SCAN_KIND_DESIGN;
    return 1;
  }
  ScanCand cands[kScanCandMax];
  size_t count = 0;
  if (!scan_candidates(pcb, cands, &count, scan_rec + SCANREC_REC_PROC)) return 0;
  return scan_choose_file(pcb, scan_rec, entry, cands, count);
}

int slct_access_path(PCB* pcb, uint8_t* scan_rec, ARB* entry, const uint8_t* cfi, uint8_t* key_no) {
  uint8_t* track = get_scan_track(pcb, pcb->curs_itm);
  if (track[TRK_PATH] != kScanNoChoice) {
    *key_no = track[TRK_PATH];
    return 1;
  }
  if (cfi == nullptr || cfi[CFI_FDB + fdbfmt::kNkey] < 2) return 1;
  if (scan_rec[SCANREC_KIND] == SCAN_KIND_PCF) checkstat(0, "bad scan type", kScanModule, __LINE__);
  const char* f = reinterpret_cast<const char*>(cfi + CFI_FDB);
  const char* ap = f + fdbfmt::kAp;
  const char* ver = f + fdbfmt::kVer;
  uint8_t dfile[kDfileSize];
  const int found = read_dfile(ap, ver, f + fdbfmt::kNam, dfile);
  if (found < 0) return 0;
  if (found == 0) checkstat(0, "Bad file read ", kScanModule, __LINE__);
  ARB* el = scan_open_delem(ap, ver, "Can't open ELEMENT file ");
  if (el == nullptr) return 0;
  char names[kEntryPathMax * kEntryPathLen];
  uint8_t keys[kEntryPathMax];
  size_t count = 0;
  const size_t nkeys = std::min<size_t>(dfile[dfile_lay::key_count], dfile_lay::kMaxKeys);
  for (size_t k = 0; k < nkeys && count < kEntryPathMax; ++k) {
    uint8_t rec[kDelemSize];
    const int ok = scan_read_elem(el, f + fdbfmt::kNam, get_le32(dfile + dfile_lay::key_seqs + 4 * k), rec);
    if (!ok) {
      fm_close(el);
      checkstat(el->arb_stat, "bad read delem file", kScanModule, __LINE__);
    }
    const uint8_t* name = rec + delem_off::label;
    if (ut_is_all(name, ' ', 30)) break;
    if (k > 0 && rec[delem_off::path_flag] != '1') continue;
    std::memcpy(names + kEntryPathLen * count, name, kEntryPathLen);
    keys[count++] = rec[delem_off::key_no];
  }
  fm_close(el);
  return scan_choose_path(pcb, scan_rec, entry, names, keys, count, ver, key_no);
}

int scan_choose_path(PCB* pcb, const uint8_t* scan_rec, ARB* entry, char* names, uint8_t* keys, size_t count,
                     const char* ver, uint8_t* key_no) {
  uint8_t* track = get_scan_track(pcb, pcb->curs_itm);
  count = std::min(count, kEntryPathMax);
  if (scan_rec[SCANREC_KIND] == SCAN_KIND_FIELD && count == 2) {
    char tmp[kEntryPathLen];
    std::memcpy(tmp, names, kEntryPathLen);
    std::memcpy(names, names + kEntryPathLen, kEntryPathLen);
    std::memcpy(names + kEntryPathLen, tmp, kEntryPathLen);
    std::swap(keys[0], keys[1]);
  }
  if (count <= 1) {
    *key_no = 0;
    track[TRK_PATH] = 0;
    return 1;
  }
  const bool query = !ut_is_all(pcb->invoc + INVOC_SQ_AP, ' ', 3) && pcb->invoc[INVOC_SQ_AP] != 0;
  uint8_t rec[kEntryRecLen];
  std::memset(rec, ' ', sizeof rec);
  const bool had = fp_one_read(entry, rec, uint16_t(kEntryRecLen));
  const size_t listed = fp_entry_put_paths(rec, names, keys, count, query);
  // "Query" takes the slot after the last path; its key number stays the
  // blank the area was filled with (32).
  const size_t offered = listed + (query ? 1 : 0);
  rec[ENTRY_CHOICE] = 0;
  std::memcpy(rec + SCANENT_VERSION, ver, 2);
  scan_put_entry(entry, rec, had, "can't upd ENTRY");
  if (scan_dialog(pcb, "SELECT ACCESS PATH", false) == INVOC_CANCEL) return 0;
  if (!fp_one_read(entry, rec, uint16_t(kEntryRecLen)))
    checkstat(entry->arb_stat, "can't read ENTRY", kScanModule, __LINE__);
  const uint8_t c = rec[ENTRY_CHOICE];
  // A path answer outside the list chooses nothing.
  if (c == 0 || c > offered) return 0;
  *key_no = rec[ENTRY_KEYNOS + c - 1];
  track[TRK_PATH] = *key_no;
  return 1;
}
