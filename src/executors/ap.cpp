// The batch executor and the action log (executors/internal/ap.h).
#include "executors/internal/ap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "interp/dbg.h"
#include "frames/frames.h"
#include "executors/internal/pb.h"
#include "procrt/pigen.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "executors/internal/ap_state.h"

using namespace ap_state;


namespace ap_state {

// State shared by the whole executor: the three log file handles, the next family number, and the
// live runs keyed by their PCB. Reading the PCF and counting its levels also go through members of
// it.
ApState g;

// Reports the fault with the caller's line and leaves through the scope stack, so code after a
// call is not reached and callers need no error return.
[[noreturn]] void ap_fatal(int line, const char* text) {
  os_fault(KIVO_MODULE, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// Null while the process has no module loaded, so a caller tests the result before it indexes an
// EM_ offset.
const uint8_t* em(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

bool is_batch_type(uint8_t t) { return t == PT_ACTION || t == PT_UPDATE || t == PT_JOB; }

// The invoker of a process whose log it joins: an ACTION, UPDATE or JOB
// process (a STATUS invoker opens no family for its children).
PCB* batch_parent(const PCB* pcb) {
  PCB* inv = pi_invoker(pcb);
  return inv != nullptr && is_batch_type(inv->invoc[INVOC_TYPE]) ? inv : nullptr;
}

// ---------------------------------------------------------------- the session files

void create(void (*init)(FDB*, KDB*, SDB*), const char* fail, ARB** out) {
  // The three descriptors live on this stack frame only. What outlasts the call is the open
  // handle, which FM_CREATE leaves in the FDB.
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f.fdb_stat, fail, KIVO_MODULE, __LINE__);
  *out = f.fdb_arb;
}

// Points a handle at a record buffer for an operation on key 0.
ARB* use(ARB* a, uint8_t* rec, size_t len, uint32_t mod) {
  // The handles are shared by all log operations, so every field that steers one is set again
  // here. A partial key or modifier left from an earlier call would otherwise change the next.
  // Callers that need another key number or a partial key set it after this call, because it
  // resets both.
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(len);
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_partial = nullptr;
  a->arb_mod = mod;
  return a;
}

// The ALOGFAM key of a process into rec.
void fam_key(const PCB* pcb, uint8_t* rec) {
  // Blanks the whole record first, so names compare equal in their padding and the family fields
  // hold no stale bytes until a read or log_start fills them.
  std::memset(rec, ' ', kAlogfamSize);
  std::memcpy(rec + AFAM_AP, pcb->invoc + INVOC_AP, 3);
  rec[AFAM_TYPE] = pcb->invoc[INVOC_TYPE];
  std::memcpy(rec + AFAM_NAME, pcb->invoc + INVOC_NAME, 30);
}

// The ALOGFAM record of a process: 1 when found.
int read_fam(const PCB* pcb, uint8_t* rec, uint32_t mod = 0) {
  // Overwrites rec with the key before reading, so the caller's buffer needs no preparation. The
  // match is exact whatever mod adds.
  fam_key(pcb, rec);
  return fm_read(use(g.alogfam, rec, kAlogfamSize, mod | ARB_EXACT));
}

// Calls fn(line) for each STDALOG line of a family, in sequence order;
// fn returns false to stop.
template <class Fn>
void each_line(uint32_t family, Fn fn) {
  // The zeroed record makes the sequence number 0, so the scan starts ahead of the family's lowest
  // line.
  uint8_t rec[kStdalogSize];
  std::memset(rec, 0, sizeof rec);
  put_le32(rec + STDALOG_FAMILY, family);
  ARB* a = use(g.stdalog, rec, sizeof rec, 0);
  a->arb_partial = rec + STDALOG_SEQ;  // the family's lines only
  if (!fm_start(a)) {
    a->arb_partial = nullptr;
    return;
  }
  for (;;) {
    // use() clears arb_partial, so it has to be set again before each read. The family test after
    // the read is what stops the loop at the first line of the next family.
    use(a, rec, sizeof rec, 0);
    a->arb_partial = rec + STDALOG_SEQ;
    if (!fm_rdnxt(a) || get_le32(rec + STDALOG_FAMILY) != family) break;
    if (!fn(rec)) break;
  }
  // The partial key points into this function's own buffer and must not stay in the shared handle
  // after the return.
  a->arb_partial = nullptr;
}

// Deletes every ALOGFAM record of a family.
void del_family(uint32_t family) {
  // ALOGFAM is keyed by process and not by family, so the members are found by reading the whole
  // file. Their records are gathered first because the deletes use the same handle as the scan and
  // would disturb its position.
  std::vector<std::vector<uint8_t>> keys;
  uint8_t rec[kAlogfamSize];
  ARB* a = use(g.alogfam, rec, sizeof rec, ARB_FIRST);
  if (fm_start(a)) {
    for (;;) {
      use(a, rec, sizeof rec, 0);
      if (!fm_rdnxt(a)) break;
      if (get_le32(rec + AFAM_FAMILY) == family) keys.emplace_back(rec, rec + sizeof rec);
    }
  }
  for (auto& k : keys) {
    // Each record is read again with a hold and then deleted. A failure of either step is reported
    // with the handle's status.
    if (!fm_read(use(a, k.data(), kAlogfamSize, ARB_EXACT | ARB_HOLD)) || !fm_del(use(a, k.data(), kAlogfamSize, 0)))
      checkstat(a->arb_stat, "Bad family del", KIVO_MODULE, __LINE__);
  }
}

// Runs a system process of "0LA" for the batch process.
uint32_t run_sys(PCB* pcb, uint8_t type, const char* name, uint8_t kind, const char* srf_code) {
  // The invocation block is both input and output: pi_exec runs it, and the result is read back
  // from the same bytes. srf_code is copied as exactly four bytes, so a shorter code has to be
  // padded with blanks, as log_end does with "ACT ".
  uint8_t inv[kInvocSize];
  pi_sys_invoc(inv, type, name, kind, pcb->show_srf[0], pcb->show_srf[1], pcb);
  if (srf_code != nullptr) std::memcpy(inv + INVOC_SRF_CODE, srf_code, 4);
  pi_exec(inv);
  return invoc_result(inv);
}

// ---------------------------------------------------------------- frames

// Whether a level's range-begin (QSORT byte 70) or range-end (byte 71)
// frame runs: the whole run's always do.
bool level_runs(ARB* pcf, uint16_t level, bool begin) {
  if (level == 0) return true;
  // A level without a sort record runs neither frame.
  const uint8_t* s = pb_level_sort(pcf, level);
  return s != nullptr && s[begin ? QSORT_SW69 : QSORT_SW69 + 1] == '1';
}

// Sequence number 0 stands for "no frame", so callers can pass on a loaded number without testing
// it.
void run_frame(PCB* pcb, uint32_t seq) {
  if (seq != 0) fp_exec(pcb, seq);
}

// The key values of the record in `rec` in display form, through the
// module's key conversions (the CV sub-file, one block per member of the
// PCF's primary key): the members lie one after another from the key's
// first segment. None without conversions.
std::vector<std::string> key_texts(const PCB* pcb, ARB* s) {
  std::vector<std::string> out;
  const uint8_t* e = em(pcb);
  ARB* cv = e != nullptr ? emrec_arb(e, EM_CV_H) : nullptr;
  const STRM* st = arb_strm(s);
  const PFB* pf = st != nullptr && st->strm_lfb != nullptr ? st->strm_lfb->lfb_pfb : nullptr;
  if (cv == nullptr || pf == nullptr) return out;
  const KDB* k0 = nullptr;
  // Picks the key numbered 0 by its number, not by its place in the table, and only if it has a
  // segment to take the offset from.
  for (uint16_t k = 0; k < pf->pfb_nkey; ++k)
    if (pf->pfb_kdb[k].kdb_no == 0 && pf->pfb_kdb[k].kdb_nseg > 0) k0 = &pf->pfb_kdb[k];
  if (k0 == nullptr) return out;
  // Offset of the member being converted. With a key at offset 10 and members of 4 and 6 bytes,
  // the loop converts at 10 and then at 14, each time adding the member's internal length.
  size_t off = k0->kdb_sdb[0].sdb_off;
  const size_t rlen = s->arb_rlen;
  uint8_t cnv[kCnvSize];
  cv->arb_key_no = 0xFF;
  cv->arb_mod = ARB_FIRST;
  if (!fm_start(cv)) return out;
  for (;;) {
    use(cv, cnv, sizeof cnv, 0);
    // use() has just put key number 0 into the handle, so the scan's own key number goes back in
    // before every read.
    cv->arb_key_no = 0xFF;
    if (!fm_rdnxt(cv)) break;
    const size_t len = get_le16(cnv + cnv_off::int_len);
    // A member of length zero or one reaching past the record ends the walk, and so does a failed
    // conversion below. The texts collected so far are still returned.
    if (len == 0 || off + len > rlen) break;
    std::string t;
    if (!cv_itoe_text(cnv, s->arb_rec + off, &t)) break;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
    off += len;
  }
  return out;
}

// The record identification of the first line of a group: the PCF's name
// and key values, or "Record ID %d" of a sequential PCF.
void record_id(PCB* pcb, uint8_t* line) {
  // Without a module, a stream or a record buffer the line keeps its blank file and key fields.
  const uint8_t* e = em(pcb);
  ARB* s = pcb->pcf_strm;
  if (e == nullptr || s == nullptr || s->arb_rec == nullptr) return;
  std::string text;
  std::vector<std::string> keys = key_texts(pcb, s);
  if (!keys.empty()) {
    // Joins the members with slashes and turns the last one into a blank: "A1" and "7" give
    // "A1/7/" and then "A1/7 ". The loop stops once the text is longer than the key field, and
    // put_text below cuts it to that length.
    for (const std::string& k : keys) {
      if (text.size() > size_t(kAlogKeyLen)) break;
      text += k.substr(0, kAlogKeyLen);
      text += '/';
    }
    if (!text.empty() && text.back() == '/') text.back() = ' ';
  } else {
    // Without key texts only a sequential file gets an identification. For any other organization
    // the function returns before the file name is stored, so both fields stay blank together.
    const PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
    if (fa == nullptr || fa->cfi == nullptr || fa->cfi[CFI_FDB + fdbfmt::kOrg] != FI_ORG_SEQUENTIAL) return;
    // The process's own record id is preferred if it has at least four bytes, then the one in the
    // stream's area. With neither the line says "Record ID 0".
    uint32_t rid = 0;
    if (pcb->rid != nullptr && pcb->rid_len >= 4) rid = get_le32(pcb->rid);
    else if (s->arb_rec_id_area != nullptr) rid = get_le32(s->arb_rec_id_area);
    char buf[32];
    std::snprintf(buf, sizeof buf, "Record ID %u", rid);
    text = buf;
  }
  std::memcpy(line + STDALOG_FILE, e + EM_PCF_NAME, 8);
  put_text(line + STDALOG_KEY, kAlogKeyLen, text.c_str(), std::min(text.size(), size_t(kAlogKeyLen)));
}

// ---------------------------------------------------------------- the run

// What a run holds goes: its progress window and surface (a frame's scope
// may have taken them already) and its batch pool.
void release_progress(ApRun& run) {
  // The window is attached to the surface, so it is detached before the surface is destroyed. Each
  // handle is checked first, and both are zeroed at the end, which makes a second call do nothing.
  if (const uint32_t h = run.progress_wnd; h != 0 && wm::wnd_handles().valid(h))
    wm::wm_detach(wm::wnd_handles().get(h), true);
  if (const uint32_t h = run.progress_srf; h != 0 && wm::srf_handles().valid(h))
    wm::wm_destroy_srf(wm::srf_handles().get(h));
  run.progress_wnd = run.progress_srf = 0;
}
void release_run(ApRun& run) {
  release_progress(run);
  if (run.pool != nullptr) mm_destroy_pool(run.pool);
  run.pool = nullptr;
}

// The end of a run, however it ends (a frame may end the process through
// the scope stack): what it holds goes, and the run is forgotten.
struct RunEnd {
  PCB* pcb;
  ~RunEnd() {
    // Looks the run up again instead of keeping a reference, so an entry that is missing or
    // already erased is no error.
    auto it = g.runs.find(pcb);
    if (it == g.runs.end()) return;
    release_run(it->second);
    g.runs.erase(it);
  }
};

bool interrupted(const PCB* pcb) {
  // An interrupt counts only if four things agree: the interrupt bit is set, the process's record
  // 11 has '1' at the cancel byte, the session's abort permission is not '0', and the invocation
  // has a nonzero cancel reaction. The record is requested up to and including that byte.
  if ((com_dbg_ctl_bits & DBG_INTERRUPT) == 0) return false;
  const uint8_t* p11 = pi_pdf_rec(pcb, 11, kPdf11CancelOk + 1);
  return p11 != nullptr && p11[kPdf11CancelOk] == '1' && com->com_acl_abort != '0' &&
         pcb->invoc[INVOC_CANCEL_REACT] != 0;
}

// The count is the first four bytes of the process's pdf7 area; without that area there are no
// errors.
uint32_t errors(const PCB* pcb) { return pcb->pdf7 != nullptr ? get_le32(pcb->pdf7) : 0; }

}  // namespace

// The result 1 means that the process keeps no log: log_start writes no family record, run_batch
// adds no lines, and log_end runs ACTION LOG instead. The module byte may be binary 1 or the
// character '1'. Without a module the answer is 0, so such a process does log.
uint8_t ap_log_flag(const PCB* pcb) {
  const uint8_t* e = em(pcb);
  if (e == nullptr) return 0;
  return e[EM_PROC_383] == 1 || e[EM_PROC_383] == '1' ? 1 : 0;
}

bool ap_cancel_on_errors(const PCB* pcb) {
  const uint8_t* e = em(pcb);
  return e != nullptr && (e[EM_SW_31] == 1 || e[EM_SW_31] == '1');
}

int ap_init() {
  create(INIT_STDALOG_FDB, "Can't create ALOG file", &g.stdalog);
  create(INIT_ALOGFAM_FDB, "Can't create ALOG file", &g.alogfam);
  FDB f;
  // This file has no key or segment tables to fill in, so it cannot go through create().
  INIT_ALOGID_FDB(&f);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(f.fdb_stat, "Can't create ALOG file ", KIVO_MODULE, __LINE__);
  g.alogid = f.fdb_arb;
  uint8_t rec[kAlogidSize] = {};
  // Writes the file's single record as zeros, so that log_end can later read it and replace it in
  // place.
  fp_one_put(g.alogid, rec, sizeof rec, false, "Bad alog_id write", "Bad alog_id write");
  // Numbering starts at 1, which keeps the first family apart from the zero just stored in the
  // ALOGID record.
  g.next_family = 1;
  return 1;
}

ARB* ap_stdalog() { return g.stdalog; }
ARB* ap_alogfam() { return g.alogfam; }
ARB* ap_alogid() { return g.alogid; }

// Returns 0 both for a process without a run and for a run that shows no progress window.
uint32_t ap_progress_wnd(const PCB* pcb) {
  auto it = g.runs.find(pcb);
  return it != g.runs.end() ? it->second.progress_wnd : 0;
}

void log_start(PCB* pcb) {
  pi_upd_stat(pcb);
  PCB* parent = batch_parent(pcb);
  // Creates the entry if there is none yet. ap_exec's RunEnd is what removes it again.
  ApRun& run = g.runs[pcb];

  // The progress window (a run started again shows a new one).
  release_progress(run);
  const uint8_t* e = em(pcb);
  std::string text = e != nullptr ? ut_trimmed(e + EM_TITLE, 60) : std::string();
  // A title of two quote characters suppresses the window. An empty title falls back to the
  // standard progress message, except under a batch parent, where it shows nothing.
  if (text != "\"\"" && !(parent != nullptr && text.empty())) {
    if (text.empty()) {
      char buf[61];
      if (la_get_str(buf, sizeof buf, AP_MSG_PROGRESS) != nullptr) text = ut_trimmed(buf, std::strlen(buf));
    }
    if (!text.empty()) {
      wm::SrfDef sd;
      sd.rows = 1;
      // The surface is one row and exactly as wide as the text, which is why an empty text is
      // excluded above.
      sd.cols = int32_t(text.size());
      if (wm::Tsrf* srf = wm::WM_CREATE_SRF(&sd, com->com_frm_scope)) {
        wm::WndDef wd;
        wm::INIT_WND(&wd, 1, 1, 1, int32_t(text.size()), 0);
        wm::Twnd* wnd = wm::WM_ATTACH(&wd, srf, com->com_frm_scope);
        // The handles are recorded in the run only after the text has been written. If attaching
        // or writing fails, the surface is destroyed here and the run's handles stay 0, so
        // release_progress has nothing to do.
        if (wnd != nullptr && wm::wm_write_reg(wnd, text.c_str(), nullptr, nullptr)) {
          run.progress_srf = srf->handle;
          run.progress_wnd = wnd->handle;
          run.progress_show.mode = 2;  // shown at once, nothing read
          run.progress_show.srf = srf->handle;
          run.progress_show.wnd = wnd->handle;
          wm_show(&run.progress_show, nullptr);
        } else {
          wm::wm_destroy_srf(srf);
        }
      }
    }
  }

  // Tested after the window is built, so a process that keeps no log still shows its progress.
  if (ap_log_flag(pcb) == 1) return;
  uint8_t rec[kAlogfamSize];
  fam_key(pcb, rec);
  uint8_t prec[kAlogfamSize];
  // A SUB child of a batch parent joins the parent's family; a parent that
  // keeps no log has no family to join, and the child opens its own.
  if (parent != nullptr && pcb->invoc[INVOC_KIND] == INVOC_TYPE_SUB && ap_log_flag(parent) != 1) {
    if (!read_fam(parent, prec)) checkstat(g.alogfam->arb_stat, "Bad alog fam read", KIVO_MODULE, __LINE__);
    // Takes everything from the family number to the end of the record from the parent, so the
    // child carries the parent's number and not one of its own.
    std::memcpy(rec + AFAM_FAMILY, prec + AFAM_FAMILY, kAlogfamSize - AFAM_FAMILY);
  } else {
    // A new family gets the next number and this process as its head. log_end compares the head
    // type and name with the ending process to decide who closes the family.
    put_le32(rec + AFAM_FAMILY, g.next_family++);
    rec[AFAM_HEAD_TYPE] = pcb->invoc[INVOC_TYPE];
    std::memcpy(rec + AFAM_HEAD_NAME, pcb->invoc + INVOC_NAME, 30);
  }
  ARB* a = use(g.alogfam, rec, sizeof rec, 0);
  // A duplicate key means that the process already has a family record. That record stays, and
  // later reads by process find it with its earlier number.
  if (!fm_write(a) && a->arb_stat != FI_DUP_KEY) checkstat(a->arb_stat, "Bad alog family write", KIVO_MODULE, __LINE__);
}

void log_add(PCB* pcb, uint32_t label) {
  uint8_t msg[8 + kAlogTextLen + 64];
  // Returns before any log file is touched when there is no message list or its first entry is
  // empty, so a frame without messages costs no family read.
  if (pcb->msg_list == 0 || la_list_rec(pcb->msg_list, 0, msg, sizeof msg) == 0) return;
  uint8_t fam[kAlogfamSize];
  if (!read_fam(pcb, fam)) checkstat(g.alogfam->arb_stat, "Bad alog read", KIVO_MODULE, __LINE__);
  const uint32_t family = get_le32(fam + AFAM_FAMILY);
  char lbl[kAlogLabelLen + 1] = {};
  if (la_get_str(lbl, sizeof lbl, label) == nullptr) lbl[0] = 0;
  uint32_t seq = 0;
  each_line(family, [&seq](const uint8_t* r) {
    seq = std::max(seq, get_le32(r + STDALOG_SEQ));
    return true;
  });
  for (size_t i = 0;; ++i) {
    size_t n = la_list_rec(pcb->msg_list, i, msg, sizeof msg);
    if (n < kLaListHead) break;
    uint8_t line[kStdalogSize];
    std::memset(line, ' ', sizeof line);
    put_le32(line + STDALOG_FAMILY, family);
    put_le32(line + STDALOG_SEQ, ++seq);
    std::memcpy(line + STDALOG_PROC, pcb->invoc + INVOC_NAME, 30);
    put_text(line + STDALOG_LABEL, kAlogLabelLen, lbl);
    // The text length is the smallest of the length the message states, the bytes that arrived
    // after its head, and the log field. A message stating 50 with 30 bytes present gives at most
    // 30.
    const size_t len = std::min<size_t>({get_le16(msg + 6), n - kLaListHead, size_t(kAlogTextLen)});
    put_text(line + STDALOG_TEXT, kAlogTextLen, reinterpret_cast<const char*>(msg + kLaListHead), len);
    // Only the first line of a group carries the record's identification and the '1' mark; the
    // lines after it belong to the same record.
    if (i == 0) record_id(pcb, line);
    line[STDALOG_FIRST] = i == 0 ? '1' : '0';
    ARB* a = use(g.stdalog, line, sizeof line, 0);
    if (!fm_write(a)) checkstat(a->arb_stat, "Bad alog write ", KIVO_MODULE, __LINE__);
  }
  // Emptying the list keeps the next call from logging the same messages again.
  if (!la_clear_fi(pcb->msg_list)) ap_fatal(__LINE__, "Del msg file ");
}

uint32_t log_end(PCB* pcb) {
  // A process without a log has no family record to read, so this case is settled before read_fam.
  // The four-character code tells ACTION LOG which type of process is ending.
  if (ap_log_flag(pcb) == 1) {
    const char* code = nullptr;
    switch (pcb->invoc[INVOC_TYPE]) {
      case PT_ACTION: code = "ACT "; break;
      case PT_UPDATE: code = "UPD "; break;
      case PT_JOB: code = "JOB "; break;
      case PT_STATUS: code = "STAT"; break;
      default: ap_fatal(__LINE__, "ap.c, log_end, invalid switch");
    }
    return run_sys(pcb, PT_INPUT, "ACTION LOG", INVOC_TYPE_SUB, code);
  }
  uint8_t fam[kAlogfamSize];
  if (!read_fam(pcb, fam)) checkstat(g.alogfam->arb_stat, "Bad alog read ", KIVO_MODULE, __LINE__);
  const uint32_t family = get_le32(fam + AFAM_FAMILY);
  const bool head = fam[AFAM_HEAD_TYPE] == pcb->invoc[INVOC_TYPE] &&
                    std::memcmp(fam + AFAM_HEAD_NAME, pcb->invoc + INVOC_NAME, 30) == 0;
  // A member that is not the head leaves its lines and its family record in place, for the head to
  // report and delete.
  if (!head) return INVOC_END;
  bool lines = false;
  // The callback sets the flag and returns false, so the scan stops at the first line; only
  // whether there is one matters.
  each_line(family, [&lines](const uint8_t*) { return !(lines = true); });
  uint32_t result = INVOC_END;
  if (lines) {
    uint8_t id[kAlogidSize];
    if (!fp_one_read(g.alogid, id, sizeof id)) checkstat(g.alogid->arb_stat, "Bad alog_id read", KIVO_MODULE, __LINE__);
    // The family number reaches CONSTRAIN ALOG ID through the ALOGID record and not through the
    // invocation, so it has to be stored before the process runs.
    put_le32(id, family);
    fp_one_put(g.alogid, id, sizeof id, true, "Bad alog id write", "Bad alog id write");
    result = run_sys(pcb, PT_ACTION, "CONSTRAIN ALOG ID", INVOC_TYPE_DET, nullptr);
    // Sequence numbers are collected first and deleted afterwards, because each_line and the
    // deletes work on the same STDALOG handle. This comes after CONSTRAIN ALOG ID has run, which
    // still reads the lines.
    std::vector<uint32_t> seqs;
    each_line(family, [&seqs](const uint8_t* r) {
      seqs.push_back(get_le32(r + STDALOG_SEQ));
      return true;
    });
    for (uint32_t s : seqs) {
      uint8_t line[kStdalogSize] = {};
      put_le32(line + STDALOG_FAMILY, family);
      put_le32(line + STDALOG_SEQ, s);
      ARB* l = use(g.stdalog, line, sizeof line, ARB_EXACT | ARB_HOLD);
      if (!fm_read(l) || !fm_del(use(l, line, sizeof line, 0))) checkstat(l->arb_stat, "Bad delete all", KIVO_MODULE, __LINE__);
    }
  }
  // The head ends its family: every member's record goes with its own, so
  // a later run of a member opens or joins a live family.
  del_family(family);
  return result;
}

namespace ap_state {

// Steps 1 to 5 of the run: the process's result.
uint32_t run_batch(PCB* pcb) {
  ApRun& run = g.runs[pcb];
  const uint32_t scope = pcb->pool != nullptr ? pcb->pool->scope : com->com_proc_scope;
  // The pool is kept in the run, so RunEnd destroys it, with all that was allocated from it, on
  // every way out.
  run.pool = mm_create_pool(" AP        ", scope, 0);
  log_start(pcb);
  pi_report().op_bld_sum(pcb);
  const uint32_t detail = load_frm_no(pcb, AP_FRM_DETAIL);
  const bool logs = ap_log_flag(pcb) != 1;
  ARB* pcf = pcb->pcf_strm;

  // There is at least one slot even without level breaks: zero levels give nlev 1 and only slot 0,
  // while three levels give slots 0 to 2 with detail values adding into bucket 2.
  uint16_t nlev = 1;
  const uint16_t stream_levels = pcf != nullptr ? g.levels(pcf) : 0;
  const bool levels = stream_levels != 0;
  if (levels) nlev = stream_levels;
  const std::string name = ut_trimmed(pcb->invoc + INVOC_NAME, 30);
  auto* beg = static_cast<uint32_t*>(mm_alloc(run.pool, sizeof(uint32_t) * nlev));
  mm_label(beg, "rng_beg_frm for %s", name.c_str());
  auto* end = static_cast<uint32_t*>(mm_alloc(run.pool, sizeof(uint32_t) * nlev));
  mm_label(end, "rng_end_frm for %s", name.c_str());
  for (uint16_t l = 0; l < nlev; ++l) {
    beg[l] = pcf != nullptr ? load_rng_frm_no(pcb, l, 1) : 0;
    end[l] = pcf != nullptr ? load_rng_frm_no(pcb, l, 2) : 0;
  }
  // Without level breaks the whole run is the only range, so its begin frame runs here and its end
  // frame after the loop. With levels both come from the statuses that the reads return.
  if (pcf != nullptr && !levels) {
    run_frame(pcb, beg[0]);
    if (logs) log_add(pcb, AP_MSG_RNG_BEG);
  }

  // Detail values add into the deepest level's bucket.
  pcb->sum_bucket = uint16_t(nlev - 1);
  for (uint32_t pass = 0;; ++pass) {
    ss_yield();
    // The first pass is not tested, so at least one read is attempted before a cancel. The early
    // return leaves beg and end to the pool.
    if (pass > 0 && interrupted(pcb)) {
      return INVOC_CANCEL;
    }
    if (pcf != nullptr) {
      int ok = g.read(pcb, 0);
      uint32_t st = pcf->arb_stat;
      // Several breaks can come between two records, such as the end of one group and the start of
      // the next, so reading goes on until the status is something else.
      while (st == FI_LEVEL_BEG || st == FI_LEVEL_END) {
        const bool begin = st == FI_LEVEL_BEG;
        if (levels) {
          const uint16_t l = pcf->arb_lvl;
          // The level comes from the stream, so it is checked against the array size before it
          // indexes beg or end.
          if (l < nlev && level_runs(pcf, l, begin)) run_frame(pcb, begin ? beg[l] : end[l]);
        }
        if (logs) log_add(pcb, begin ? AP_MSG_RNG_BEG : AP_MSG_RNG_END);
        pi_commit_record(pcb);
        if (!begin) {
          // The ended level's totals roll one level up.
          pcb->cur_level = levels ? std::min<uint16_t>(pcf->arb_lvl, uint16_t(nlev - 1)) : 0;
          pi_report().op_sum_roll(pcb);
        }
        ok = g.read(pcb, 0);
        st = pcf->arb_stat;
      }
      // The end of the records ends the loop; any other failure is
      // reported in the log and ends it too, with level breaks or without.
      const bool record = levels ? ok && st == FI_LEVEL_REC : ok != 0;
      if (!record) {
        if (st != FI_EOF && st != 0) la_add_msg(pcb->msg_list, st, nullptr);
        break;
      }
    }
    run_frame(pcb, detail);
    pi_commit_record(pcb);
    if (logs) log_add(pcb, AP_MSG_DETAIL);
    // A process without a PCF has nothing to read, so its detail frame runs exactly once.
    if (pcf == nullptr) break;
  }
  if (pcf != nullptr && !levels) {
    run_frame(pcb, end[0]);
    pcb->cur_level = 0;
    pi_report().op_sum_roll(pcb);
    if (logs) log_add(pcb, AP_MSG_RNG_END);
  }

  // A cancel or fatal result from closing the log overrides everything else. Otherwise the result
  // is the user's end or a normal end, and a process set to cancel on errors turns either into a
  // cancel if its error count is not zero.
  uint32_t r = log_end(pcb);
  if (r == INVOC_CANCEL || r == INVOC_FATAL) return r;
  r = invoc_result(pcb->invoc) == INVOC_USER_END ? INVOC_USER_END : INVOC_END;
  if (ap_cancel_on_errors(pcb) && errors(pcb) != 0) r = INVOC_CANCEL;
  mm_free(beg);
  mm_free(end);
  return r;
}

}  // namespace

uint32_t ap_exec(PCB* pcb) {
  // Declared before the run starts, so its destructor clears up after run_batch has produced the
  // result.
  RunEnd end{pcb};
  return run_batch(pcb);
}

void ap_post_invoc(PCB* pcb, const uint8_t*) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return;
  pi_restore_rid(pcb);
  const PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
  // Only files with at least one of the 0x0C flag bits are read again; for the others restoring
  // the record id is enough.
  if (fa == nullptr || fa->cfi == nullptr || (fa->cfi[CFI_FLAGS] & 0x0C) == 0) return;
  // The buffer pointer and both lengths are saved and put back around the read by record id, so
  // the stream describes the same buffer afterwards as before.
  const uint16_t rlen = s->arb_rlen, cur = s->arb_cur_len;
  uint8_t* rec = s->arb_rec;
  s->arb_mod = ARB_REC_ID;
  fm_read(s);
  s->arb_rec = rec;
  s->arb_rlen = rlen;
  s->arb_cur_len = cur;
}

uint32_t ap_sys_action_log(uint8_t* inv) {
  // The code is four bytes without a terminating NUL, so the format limits the length.
  std::fprintf(stderr, "ACTION LOG code=%.4s\n", reinterpret_cast<const char*>(inv + INVOC_SRF_CODE));
  std::fflush(stderr);
  return INVOC_END;
}

uint32_t ap_sys_constrain_alog_id(uint8_t* /*inv*/) {
  if (g.alogid != nullptr) {
    uint8_t id[kAlogidSize];
    // Reads the family number that log_end stored just before running this process, and prints
    // that family's lines in sequence order. It deletes nothing; log_end does that after it
    // returns.
    if (fp_one_read(g.alogid, id, sizeof id)) {
      const uint32_t family = get_le32(id);
      std::fprintf(stderr, "CONSTRAIN ALOG ID family=%u\n", family);
      each_line(family, [](const uint8_t* r) {
        std::fprintf(stderr, "ALOG family=%u seq=%u proc=%s label=%s file=%s key=%s first=%c text=%s\n",
                     get_le32(r + STDALOG_FAMILY), get_le32(r + STDALOG_SEQ), ut_trimmed(r + STDALOG_PROC, 30).c_str(),
                     ut_trimmed(r + STDALOG_LABEL, kAlogLabelLen).c_str(), ut_trimmed(r + STDALOG_FILE, 8).c_str(),
                     ut_trimmed(r + STDALOG_KEY, kAlogKeyLen).c_str(), char(r[STDALOG_FIRST]),
                     ut_trimmed(r + STDALOG_TEXT, kAlogTextLen).c_str());
        return true;
      });
      std::fflush(stderr);
    }
  }
  return INVOC_END;
}
