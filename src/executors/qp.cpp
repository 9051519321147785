// The QUERY process executor and the pending queries (qp.h). SUSPEND file
// layout: docs/formats/suspend.md; the query files: formats/internal/pbfmt.h.
//
// What holds: the pending-query file lists each SUSPEND file of a live
// scope level once; a file saved by qp_save_pend loads back under the
// loading level with the same application and name; every file-manager
// failure other than a duplicate pending record is fatal (checkstat).
#include "executors/internal/qp.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "dictionary/dictionary.h"

#include "filemgr/fdbwire.h"
#include "foundation/coding.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "procrt/procrt.h"
#include "executors/internal/qp_state.h"

using namespace qp_state;


namespace qp_state {

QpState g;

// ELEMENT handles named by open-dictionary records.
HandleTable<ARB>& elem_handles() {
  static HandleTable<ARB> t("open dictionary");
  return t;
}

void ensure() {
  if (g.pend == nullptr) qp_init();
}

// Reads the pending record of a PATH into rec (hold when asked): 1 found.
int read_pend(const uint8_t* key, uint8_t* rec, uint32_t mod) {
  ARB* a = g.pend;
  std::memcpy(rec, key, kPathSize);
  PROTO_FULL(a, 0, rec);
  a->arb_rlen = a->arb_cur_len = kPathSize;
  a->arb_mod = ARB_EXACT | mod;
  int r = fm_read(a);
  a->arb_mod = 0;
  return r;
}

// The pending PATHs of a level, in key order (sequence handle).
std::vector<PATH> pend_of(uint32_t level, const char* text) {
  std::vector<PATH> out;
  ARB* a = g.pend_seq;
  uint8_t rec[kPathSize] = {};
  put_le32(rec, level);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = kPathSize;
  a->arb_key_no = 0;
  a->arb_partial = rec + 4;
  a->arb_mod = 0;
  if (!fm_start(a)) {
    a->arb_partial = nullptr;
    if (a->arb_stat == FI_EOF || a->arb_stat == FI_NOF) return out;
    checkstat(a->arb_stat, text, KIVO_MODULE);
  }
  for (;;) {
    a->arb_rec = rec;
    a->arb_rlen = kPathSize;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    if (get_le32(rec) != level) break;
    PATH p{};
    path_get(rec, &p);
    out.push_back(p);
  }
  a->arb_partial = nullptr;
  if (a->arb_stat != 0 && a->arb_stat != FI_EOF && a->arb_stat != FI_NOF) checkstat(a->arb_stat, text, KIVO_MODULE);
  return out;
}

// Opens a SUSPEND file of a path at the current scope level for reading:
// its handle, or null with the status in the FDB.
ARB* open_susp(const PATH& p, FDB* f) {
  qp_suspend_fdb(f, p);
  if (!FM_OPEN(f, com->com_scope_lvl, f->fdb_opt, 1, 15)) return nullptr;
  return f->fdb_arb;
}

void close_or_die(ARB* a, const char* text) {
  if (a != nullptr && !FM_CLOSE(a, 0)) checkstat(a->arb_stat, text, KIVO_MODULE);
}

// Copies every record of the file `src` into a new file `dst` (created at
// `level`, left closed); false when the source does not exist.
bool copy_file(FDB* src, FDB* dst, uint32_t level, const char* t_src, const char* t_dst, const char* t_copy,
               const char* t_close_src, const char* t_close_dst) {
  if (!FM_OPEN(src, com->com_scope_lvl, src->fdb_opt, 1, 15)) {
    if (src->fdb_stat == FI_FILE_NOT_FOUND) return false;
    checkstat(src->fdb_stat, t_src, KIVO_MODULE);
  }
  ARB* s = src->fdb_arb;
  if (!FM_CREATE(dst, level, 10, dst->fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(dst->fdb_stat, t_dst, KIVO_MODULE);
  ARB* d = dst->fdb_arb;
  std::vector<uint8_t> buf(src->fdb_rlen == 0 ? 1 : src->fdb_rlen);
  s->arb_rec = buf.data();
  s->arb_rlen = uint16_t(buf.size());
  s->arb_key_no = 0;
  s->arb_mod = ARB_FIRST;
  if (fm_start(s)) {
    for (;;) {
      s->arb_rec = buf.data();
      s->arb_rlen = uint16_t(buf.size());
      s->arb_mod = 0;
      if (!fm_rdnxt(s)) break;
      uint16_t len = src->fdb_var != 0 && s->arb_cur_len != 0 ? s->arb_cur_len : uint16_t(buf.size());
      if (!fm_put_rec(d, buf.data(), len)) checkstat(d->arb_stat, t_copy, KIVO_MODULE);
    }
  }
  if (s->arb_stat != 0 && s->arb_stat != FI_EOF && s->arb_stat != FI_NOF) checkstat(s->arb_stat, t_copy, KIVO_MODULE);
  s->arb_mod = 0;
  close_or_die(s, t_close_src);
  close_or_die(d, t_close_dst);
  return true;
}

using InitQfi = void (*)(FDB*, KDB*, SDB*, uint32_t);
constexpr InitQfi kQueryFiles[] = {INIT_QPARM_FDB, INIT_QSORT_FDB, INIT_QSLCT_FDB, INIT_QTAG_FDB};

}  // namespace

namespace qp_state {
// A session memory file of the executor ("QP" and its code): its handle.
ARB* create_session_file(FDB* f, KDB* k, SDB* sg, int nseg, const char* keys, uint16_t rlen, const char* code,
                         const char* text) {
  uint8_t n = uint8_t(fm_parse_keys(keys, k, 1, sg, nseg, 0, '+'));
  INIT_FDB(f, FI_KIND_MEM, rlen, 0, k, n);
  INIT_UNIQUE_PATH(f, "QP", code, PATH_TYPE_DATA);
  if (!FM_CREATE(f, com->com_gbl_scope, 8, FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f->fdb_stat, text, KIVO_MODULE);
  return f->fdb_arb;
}
}  // namespace

int qp_init() {
  if (g.pend == nullptr) {
    g.pend = create_session_file(&g.pend_fdb, g.pend_kdb, g.pend_sdb, 3, "0:4b 4:3 9:8", kPathSize, "PD",
                                 "can't create pending file");
    g.pend_seq = FM_ATTACH(g.pend, nullptr, com->com_gbl_scope);
    if (g.pend_seq == nullptr) checkstat(g.pend->arb_stat, "pend attach failed", KIVO_MODULE);
  }
  if (g.open == nullptr)
    g.open = create_session_file(&g.open_fdb, g.open_kdb, g.open_sdb, 2, "0:4b 4:3", kQpOpenSize, "OD", "can't create open");
  return 1;
}

ARB* qp_pend_arb() {
  ensure();
  return g.pend;
}


void qp_suspend_path(PATH* p, const char* ap, const char* ver, const uint8_t* stamp8, uint32_t scope) {
  FDB f{};
  char name[9] = {};
  pl_gen_nam(nullptr, stamp8, name);
  INIT_SRC_PATH(&f, ap, ver, name, PATH_TYPE_SESS);
  f.fdb_path.path_tmp_no = scope;
  std::memset(f.fdb_path.path_fill, ' ', 2);
  *p = f.fdb_path;
}

void qp_suspend_fdb(FDB* f, const PATH& p) {
  INIT_FDB(f, FI_KIND_MEM, kSuspMaxRec, 1, nullptr, 0);
  f->fdb_org = FI_ORG_SEQUENTIAL;
  // A temporary file of its level: files of the same name at two levels
  // are two files.
  f->fdb_opt |= FI_OPT_TMP;
  f->fdb_path = p;
}

bool qp_pend_find(const PATH& p) {
  ensure();
  uint8_t key[kPathSize], rec[kPathSize];
  path_put(key, p);
  if (read_pend(key, rec, 0)) return true;
  if (g.pend->arb_stat != FI_NOF && g.pend->arb_stat != FI_EOF)
    checkstat(g.pend->arb_stat, "can't read pending", KIVO_MODULE);
  return false;
}

int qp_pend_add(const PATH& p) {
  ensure();
  uint8_t rec[kPathSize];
  path_put(rec, p);
  if (fm_put_rec(g.pend, rec, kPathSize)) {
    ++g.pend_levels[get_le32(rec)];
    return 1;
  }
  if (g.pend->arb_stat == FI_DUP_KEY) return 2;
  checkstat(g.pend->arb_stat, "can't write pending", KIVO_MODULE);
}

void qp_pend_del(const PATH& p) {
  ensure();
  uint8_t key[kPathSize], rec[kPathSize];
  path_put(key, p);
  if (!read_pend(key, rec, ARB_HOLD)) return;
  if (!fm_del(g.pend)) checkstat(g.pend->arb_stat, "can't delete pend record", KIVO_MODULE);
  auto it = g.pend_levels.find(get_le32(key));
  if (it != g.pend_levels.end() && --it->second == 0) g.pend_levels.erase(it);
}

uint32_t qp_pend_count(uint32_t level) {
  ensure();
  return uint32_t(pend_of(level, "can't start pend").size());
}

int qp_save_pend(ARB* out, uint32_t level) {
  ensure();
  for (const PATH& p : pend_of(level, "can't start pend")) {
    FDB f;
    ARB* src = open_susp(p, &f);
    if (src == nullptr) checkstat(f.fdb_stat, "can't open source session file", KIVO_MODULE);
    uint8_t rec[kPathSize];
    path_put(rec, p);
    if (!fm_put_rec(out, rec, kPathSize)) checkstat(out->arb_stat, "can't write pend path", KIVO_MODULE);
    if (!fm_save_fi(out, src)) checkstat(out->arb_stat, "can't save pending file", KIVO_MODULE);
    close_or_die(src, "can't close source session file");
  }
  static const uint8_t kEnd = 1;
  return fm_put_rec(out, &kEnd, 1);
}

int qp_load_pend(ARB* in, uint32_t level) {
  ensure();
  std::vector<uint8_t> buf(kSuspMaxRec);
  uint8_t* rec = buf.data();
  for (;;) {
    in->arb_rec = rec;
    in->arb_rlen = uint16_t(buf.size());
    in->arb_mod = 0;
    if (!fm_rdnxt(in)) break;
    uint16_t len = in->arb_cur_len;
    if (len <= 1) break;
    if (len != kPathSize) return 0;  // not a PATH: not a list of pending files
    PATH p{};
    path_get(rec, &p);
    p.path_tmp_no = level;
    FDB f;
    qp_suspend_fdb(&f, p);
    if (!fm_load_fi(&f, in, level)) return 0;
    close_or_die(f.fdb_arb, "can't close loaded pending file");
    qp_pend_add(p);
  }
  return 1;
}

void qp_copy_pend(uint32_t new_level, uint32_t old_level) {
  ensure();
  bool first = true;
  for (const PATH& p : pend_of(old_level, "can't start pend")) {
    FDB src, dst;
    qp_suspend_fdb(&src, p);
    PATH np = p;
    np.path_tmp_no = new_level;
    qp_suspend_fdb(&dst, np);
    if (!copy_file(&src, &dst, new_level, "can't open source session file", "can't open dest suspend file",
                   "can't copy suspend", "can't close src suspend", "can't close dst suspend"))
      checkstat(src.fdb_stat, "can't open source session file", KIVO_MODULE);
    if (first) {
      first = false;
      // The query files of the old number go with them (a missing one is
      // left missing).
      for (InitQfi init : kQueryFiles) {
        FDB qs, qd;
        KDB k1[kSysMaxKeys], k2[kSysMaxKeys];
        SDB s1[kSysMaxSegs], s2[kSysMaxSegs];
        init(&qs, k1, s1, old_level);
        init(&qd, k2, s2, new_level);
        copy_file(&qs, &qd, new_level, "can't open source query file", "can't open dest query file",
                  "can't copy query file", "can't close src query file", "can't close dst query file");
      }
    }
    qp_pend_add(np);
  }
}

void qp_clr_scope(uint32_t level) {
  if (g.pend == nullptr || !g.pend_levels.contains(level)) return;
  for (const PATH& p : pend_of(level, "can't start pend")) {
    uint8_t key[kPathSize], rec[kPathSize];
    path_put(key, p);
    if (!read_pend(key, rec, ARB_HOLD) || !fm_del(g.pend)) checkstat(g.pend->arb_stat, "can't delete pend record", KIVO_MODULE);
  }
  g.pend_levels.erase(level);
}

// ---------------------------------------------------------------- the executor

namespace qp_state {

// The DEFAULT MODE a QUERY process settled on at its set-up, by PCB (the
// predefined record holds it too when the module lays it out).
std::vector<std::pair<const PCB*, uint8_t>>& modes() {
  static std::vector<std::pair<const PCB*, uint8_t>> m;
  return m;
}

uint8_t* pdf15(const PCB* pcb) { return pi_pdf_rec(pcb, 15, kPdf15DefaultMode + 1); }

void set_mode(const PCB* pcb, uint8_t mode) {
  if (uint8_t* r = pdf15(pcb)) r[kPdf15DefaultMode] = mode;
  for (auto& [p, m] : modes())
    if (p == pcb) {
      m = mode;
      return;
    }
  modes().emplace_back(pcb, mode);
}

uint8_t mode_of(const PCB* pcb) {
  for (const auto& [p, m] : modes())
    if (p == pcb) return m;
  const uint8_t* r = pdf15(pcb);
  return r != nullptr ? r[kPdf15DefaultMode] : 0;
}

void forget_mode(const PCB* pcb) {
  auto& m = modes();
  for (auto it = m.begin(); it != m.end(); ++it)
    if (it->first == pcb) {
      m.erase(it);
      return;
    }
}

const char* proc_ap(const PCB* pcb) { return reinterpret_cast<const char*>(pcb->invoc + INVOC_AP); }
const char* proc_ver(const PCB* pcb) { return reinterpret_cast<const char*>(pcb->invoc + INVOC_VER); }
const char* proc_name(const PCB* pcb) { return reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME); }
const uint8_t* em_of(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

// The module's compiled frame of a frame type (find_cfrm), or null.
const uint8_t* find_cfrm(const PCB* pcb, uint8_t type) {
  const uint8_t* em = em_of(pcb);
  if (em == nullptr) return nullptr;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CFRM))))
    if (r.p[CFRM_TYPE] == type) return r.p;
  return nullptr;
}

// A frame's text (800 characters, blank padded) into out.
void frame_text(const PCB* pcb, const uint8_t* frm, uint8_t* out) {
  std::memset(out, ' ', kQparmTextLen);
  uint16_t len = get_le16(frm + CFRM_TEXT_LEN);
  if (len == 0) return;
  PlModule* m = pcb->module;
  // A relocated module holds a handle in the frame, a compiled one the
  // constant reference.
  const uint8_t* text =
      m->rloc != nullptr ? pl_rloc_addr(m, frm + CFRM_TEXT) : pl_cnst_addr(m, get_le32(frm + CFRM_TEXT));
  if (text != nullptr) std::memcpy(out, text, len < kQparmTextLen ? len : kQparmTextLen);
}

// The query file of the process (QPARM, QSLCT or QSORT), opened, or
// created at the owner's scope when missing.
ARB* open_qfile(const PCB* pcb, void (*init)(FDB*, KDB*, SDB*, uint32_t)) {
  const uint32_t no = qp_scope(pcb);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, no);
  if (FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 15, 15)) return f.fdb_arb;
  if (f.fdb_stat != FI_FILE_NOT_FOUND) checkstat(f.fdb_stat, "can't find qfi cfi", KIVO_MODULE);
  init(&f, k, s, no);
  if (!FM_CREATE(&f, no, 10, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f.fdb_stat, "can't find qfi cfi", KIVO_MODULE);
  return f.fdb_arb;
}

// Deletes the records of the process (application, name) from a query file.
void purge(ARB* a, uint16_t rlen, const PCB* pcb, const char* text) {
  std::vector<uint8_t> rec(rlen, 0);
  for (;;) {
    std::memset(rec.data(), 0, rlen);
    std::memcpy(rec.data(), proc_ap(pcb), 3);
    std::memcpy(rec.data() + 3, proc_name(pcb), 30);
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = rlen;
    a->arb_key_no = 0;
    a->arb_partial = rec.data() + 33;
    a->arb_mod = 0;
    int found = fm_start(a);
    if (found) {
      a->arb_rec = rec.data();
      a->arb_rlen = rlen;
      a->arb_mod = ARB_HOLD;
      found = fm_rdnxt(a);
    }
    a->arb_partial = nullptr;
    if (!found || std::memcmp(rec.data(), proc_ap(pcb), 3) != 0 || std::memcmp(rec.data() + 3, proc_name(pcb), 30) != 0) {
      if (found) fm_release(a);
      if (!found && a->arb_stat != FI_EOF && a->arb_stat != FI_NOF) checkstat(a->arb_stat, text, KIVO_MODULE);
      a->arb_mod = 0;
      return;
    }
    a->arb_mod = 0;
    if (!fm_del(a)) checkstat(a->arb_stat, text, KIVO_MODULE);
  }
}

bool has_qparm(ARB* a, const PCB* pcb) {
  uint8_t rec[kQparmSize] = {};
  std::memcpy(rec + QPARM_AP, proc_ap(pcb), 3);
  std::memcpy(rec + QPARM_NAME, proc_name(pcb), 30);
  PROTO_FULL(a, 0, rec);
  a->arb_rlen = kQparmSize;
  a->arb_mod = ARB_EXACT;
  int r = fm_read(a);
  a->arb_mod = 0;
  if (!r && a->arb_stat != FI_NOF && a->arb_stat != FI_EOF) checkstat(a->arb_stat, "can't read QPARM", KIVO_MODULE);
  return r != 0;
}

// Copies a compiled QSLCT or QSORT sub-file into the query file.
void copy_sub(const PCB* pcb, EmSub sub, ARB* dst, const char* text) {
  if (dst == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "NULL dst file");
    scope_jump(INVOC_FATAL);
  }
  const uint8_t* em = em_of(pcb);
  ARB* src = em != nullptr ? emrec_arb(em, em_handle_off(sub)) : nullptr;
  if (src == nullptr) return;  // a module without the sub-file copies nothing
  for (const PlRec& r : pl_sub_records(src)) {
    if (fm_put_rec(dst, r.p, r.len)) continue;
    if (dst->arb_stat == FI_DUP_KEY) checkstat(dst->arb_stat, text, KIVO_MODULE);
    checkstat(dst->arb_stat, "bad QFI write", KIVO_MODULE);
  }
}

// The QPARM record of the process (bld_qparm).
void bld_qparm(const PCB* pcb, uint8_t* rec) {
  std::memset(rec, 0, kQparmSize);
  std::memcpy(rec + QPARM_AP, proc_ap(pcb), 3);
  std::memcpy(rec + QPARM_NAME, proc_name(pcb), 30);
  std::memset(rec + QPARM_SLCT8, ' ', kQparmTextLen);
  std::memset(rec + QPARM_SLCT9, ' ', kQparmTextLen);
  if (const uint8_t* sort = find_cfrm(pcb, kQpFrameSort)) put_le32(rec + QPARM_SORT_FRAME, get_le32(sort + CFRM_F132));
  if (const uint8_t* slct = find_cfrm(pcb, kQpFrameSlct)) {
    rec[QPARM_SLCT_FLAG] = slct[CFRM_SW_131];
    frame_text(pcb, slct, rec + QPARM_SLCT8);
  }
  if (const uint8_t* f9 = find_cfrm(pcb, kQpFrameFirst)) frame_text(pcb, f9, rec + QPARM_SLCT9);
  std::memcpy(rec + QPARM_VERSION, proc_ver(pcb), 2);
}

void close_q(ARB* a) { close_or_die(a, "can't close query file"); }

// Runs a system process of 0LA for the QUERY process: its result.
uint32_t run_sys(PCB* pcb, const char* name, uint8_t type, uint32_t srf, uint32_t wnd, char first_exit) {
  uint8_t inv[kInvocSize];
  pi_sys_invoc(inv, type, name, INVOC_TYPE_SUB, srf, wnd, pcb);
  inv[INVOC_CHAIN_MODE] = 0;
  inv[INVOC_FIRST_EXIT] = uint8_t(first_exit);
  pi_exec(inv);
  return invoc_result(inv);
}

bool displayed(const uint8_t* frm) { return frm != nullptr && frm[CFRM_DISPLAY] != 0; }

}  // namespace

ARB* qp_open_qtag(const PCB* pcb) {
  ensure();
  return open_qfile(pcb, INIT_QTAG_FDB);
}

uint32_t qp_setup(PCB* pcb) {
  ensure();
  ARB* qparm = open_qfile(pcb, INIT_QPARM_FDB);
  ARB* qslct = open_qfile(pcb, INIT_QSLCT_FDB);
  ARB* qsort = open_qfile(pcb, INIT_QSORT_FDB);
  uint8_t mode = mode_of(pcb);
  if (mode == 0 || mode == 255) {
    const uint8_t* em = em_of(pcb);
    uint8_t d = em != nullptr ? em[EM_DFLT_MODE] : ' ';
    mode = d >= '1' && d <= '5' ? uint8_t(d - '0') : d >= 1 && d <= 5 ? d : 0;
  }
  if (pcb->invoc[INVOC_AUTO] != 0) mode = 1;
  set_mode(pcb, mode);
  const bool keep = (mode == 3 || mode == 4) && has_qparm(qparm, pcb);
  if (mode == 2 || !keep) {
    purge(qslct, kQslctSize, pcb, "QSLCT purge failed");
    purge(qsort, kQsortSize, pcb, "QSORT purge failed");
    purge(qparm, kQparmSize, pcb, "QPARM purge failed");
  }
  if (mode == 2) {
    pb_cleanup(qp_scope(pcb), proc_ap(pcb), proc_name(pcb));
  } else if (!keep) {
    copy_sub(pcb, EMS_QSLCT, qslct, "QSLCT copy failed");
    copy_sub(pcb, EMS_QSORT, qsort, "QSORT copy failed");
    uint8_t rec[kQparmSize];
    bld_qparm(pcb, rec);
    if (!fm_put_rec(qparm, rec, kQparmSize)) checkstat(qparm->arb_stat, "QPARM copy failed", KIVO_MODULE);
  }
  close_q(qparm);
  close_q(qslct);
  close_q(qsort);
  return INVOC_OK;
}

uint32_t qp_exec(PCB* pcb) {
  if (mode_of(pcb) == 2) return INVOC_END;
  const uint8_t* em = em_of(pcb);
  if (em != nullptr && em[EM_SCAN_QRY] == 1) {
    uint32_t r = run_sys(pcb, "SCAN", PT_SUBR, pcb->show_srf[0], pcb->show_srf[1], char(pcb->first_exit));
    return r == 0 ? INVOC_OK : r;
  }
  const bool slct = displayed(find_cfrm(pcb, kQpFrameSlct));
  const bool sort = displayed(find_cfrm(pcb, kQpFrameSort));
  const uint32_t srf = get_le32(pcb->invoc + INVOC_SRF), wnd = get_le32(pcb->invoc + INVOC_WND);
  const char own_exit = char(pcb->invoc[INVOC_FIRST_EXIT]);
  uint32_t r = 0;
  for (;;) {
    if (slct) {
      qp_open_dds(pcb);
      r = run_sys(pcb, "QSLCT EDIT", PT_INPUT, srf, wnd, own_exit);
      qp_close_dds(pcb);
      if (r == INVOC_CANCEL || r == INVOC_USER_END || r == INVOC_FATAL) break;
    }
    if (sort) r = run_sys(pcb, "QSORT EDIT", PT_INPUT, srf, wnd, slct ? '1' : own_exit);
    // The operator went back from the sort step to the selection step.
    if (!(sort && slct && r == INVOC_USER_END)) break;
  }
  return r == 0 ? INVOC_OK : r;
}

// ---------------------------------------------------------------- dictionaries of the edit step

namespace qp_state {

void open_dd(PCB* pcb, const char* ap) {
  uint8_t rec[kQpOpenSize] = {};
  put_le32(rec + QPOPEN_PCB, pi_pcb_handle(pcb));
  std::memcpy(rec + QPOPEN_AP, ap, 3);
  uint8_t found[kQpOpenSize];
  std::memcpy(found, rec, kQpOpenSize);
  PROTO_FULL(g.open, 0, found);
  g.open->arb_rlen = kQpOpenSize;
  g.open->arb_mod = ARB_EXACT;
  int have = fm_read(g.open);
  g.open->arb_mod = 0;
  if (have) return;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  const char* ver = IS_ZUV_AP(ap) ? "00" : proc_ver(pcb);
  INIT_DELEM_FDB(&f, k, s, ap, ver);
  uint32_t scope = pcb->pool != nullptr ? pcb->pool->scope : com->com_scope_lvl;
  if (!FM_OPEN(&f, scope, FI_OPT_NO_SYSDIR, 1, 15)) return;
  put_le32(rec + QPOPEN_ELEM, elem_handles().put(f.fdb_arb));
  if (!fm_put_rec(g.open, rec, kQpOpenSize)) checkstat(g.open->arb_stat, "can't write open_proto", KIVO_MODULE);
}

}  // namespace

void qp_open_dds(PCB* pcb) {
  ensure();
  std::vector<std::string> aps = {"0LA"};
  ARB* qslct = open_qfile(pcb, INIT_QSLCT_FDB);
  uint8_t rec[kQslctSize] = {};
  std::memcpy(rec + QSLCT_AP, proc_ap(pcb), 3);
  std::memcpy(rec + QSLCT_NAME, proc_name(pcb), 30);
  qslct->arb_rec = rec;
  qslct->arb_rlen = qslct->arb_cur_len = kQslctSize;
  qslct->arb_key_no = 0;
  qslct->arb_partial = rec + 33;
  qslct->arb_mod = 0;
  if (fm_start(qslct)) {
    for (;;) {
      qslct->arb_rec = rec;
      qslct->arb_rlen = kQslctSize;
      qslct->arb_mod = 0;
      if (!fm_rdnxt(qslct)) break;
      if (std::memcmp(rec + QSLCT_AP, proc_ap(pcb), 3) != 0 || std::memcmp(rec + QSLCT_NAME, proc_name(pcb), 30) != 0) break;
      std::string ap(reinterpret_cast<char*>(rec + QSLCT_FLD_AP), 3);
      if (ap != "   " && ap.find('\0') == std::string::npos) aps.push_back(ap);
    }
  }
  qslct->arb_partial = nullptr;
  close_q(qslct);
  for (const std::string& ap : aps) open_dd(pcb, ap.c_str());
}

void qp_close_dds(PCB* pcb) {
  if (g.open == nullptr) return;
  for (;;) {
    uint8_t rec[kQpOpenSize] = {};
    put_le32(rec + QPOPEN_PCB, pi_pcb_handle(pcb));
    g.open->arb_rec = rec;
    g.open->arb_rlen = g.open->arb_cur_len = kQpOpenSize;
    g.open->arb_key_no = 0;
    g.open->arb_partial = rec + 4;
    g.open->arb_mod = 0;
    int found = fm_start(g.open);
    if (found) {
      g.open->arb_rec = rec;
      g.open->arb_rlen = kQpOpenSize;
      g.open->arb_mod = ARB_HOLD;
      found = fm_rdnxt(g.open);
    }
    g.open->arb_partial = nullptr;
    g.open->arb_mod = 0;
    if (!found) return;
    if (get_le32(rec + QPOPEN_PCB) != pi_pcb_handle(pcb)) {
      fm_release(g.open);
      return;
    }
    uint32_t h = get_le32(rec + QPOPEN_ELEM);
    if (ARB* a = elem_handles().get(h)) FM_CLOSE(a, 0);
    elem_handles().release(h);
    if (!fm_del(g.open)) checkstat(g.open->arb_stat, "can't delete open_proto", KIVO_MODULE);
  }
}

uint32_t qp_open_count() {
  if (g.open == nullptr) return 0;
  uint8_t rec[kQpOpenSize] = {};
  g.open->arb_rec = rec;
  g.open->arb_rlen = kQpOpenSize;
  g.open->arb_key_no = 0;
  g.open->arb_mod = ARB_FIRST;
  uint32_t n = 0;
  if (fm_start(g.open)) {
    for (;;) {
      g.open->arb_rec = rec;
      g.open->arb_rlen = kQpOpenSize;
      g.open->arb_mod = 0;
      if (!fm_rdnxt(g.open)) break;
      ++n;
    }
  }
  g.open->arb_mod = 0;
  return n;
}

// ---------------------------------------------------------------- the SUSPEND file

namespace qp_state {

void put_susp(ARB* a, const uint8_t* rec, size_t len, const char* text) {
  if (len > kSuspMaxRec) checkstat(FI_SYS_ERR, text, KIVO_MODULE);
  if (!fm_put_rec(a, rec, uint16_t(len))) checkstat(a->arb_stat, text, KIVO_MODULE);
}

// The header of a process's SUSPEND file.
void bld_header(const PCB* pcb, uint8_t* h) {
  const uint8_t* em = em_of(pcb);
  const uint8_t* inv = pcb->invoc;
  std::memset(h, 0, kSuspHdrSize);
  std::memcpy(h + SUSP_AP, inv + INVOC_AP, 3);
  std::memcpy(h + SUSP_NAME, inv + INVOC_NAME, 30);
  h[SUSP_MOD_TYPE] = em != nullptr ? em[EM_PROC_TYPE] : inv[INVOC_TYPE];
  if (em != nullptr) {
    put_le32(h + SUSP_STAMP1, get_le32(em + EM_MOD_STAMP));
    put_le32(h + SUSP_STAMP2, get_le32(em + EM_MOD_STAMP + 4));
  }
  std::memcpy(h + SUSP_SQ_AP, inv + INVOC_SQ_AP, 3);
  std::memcpy(h + SUSP_SQ_NAME, inv + INVOC_SQ_NAME, 30);
  h[SUSP_SQ_FLAG1] = inv[INVOC_SQ_FLAG1];
  h[SUSP_SQ_FLAG2] = inv[INVOC_SQ_FLAG2];
  put_le32(h + SUSP_KEY_COUNT, get_le32(inv + INVOC_KEY_COUNT));
  put_le32(h + SUSP_KEY_LEN, get_le32(inv + INVOC_VAL_LEN));
  h[SUSP_SCAN] = em != nullptr ? em[EM_SCAN_QRY] : 0;
  if (pcb->profile != nullptr)
    std::memcpy(h + SUSP_PROFILE, pcb->profile, 30);
  else
    std::memset(h + SUSP_PROFILE, ' ', 30);
}

// Calls fn(entry, area) for each data-layout entry of the process's module
// that is an area of its own, in the module's area order (area: its slot's
// value, null when not placed); stops at the first false: false then.
template <class Fn>
bool each_own_area(const PCB* pcb, Fn fn) {
  const uint8_t* em = em_of(pcb);
  const uint8_t* dla = em != nullptr ? pc_dla(em) : nullptr;
  const uint32_t n = dla != nullptr ? get_le32(em + EM_DLF_CNT) : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    if (get_le32(e + DLF_OFF) != 0) continue;
    const uint32_t no = get_le32(e + DLF_NO);
    uint8_t* area = pcb->ira_slots != nullptr && no <= pcb->ira_slot_count ? pcb->ira_slots[no] : nullptr;
    if (!fn(e, area)) return false;
  }
  return true;
}

// The temporary number a process's file goes by: a work file's is the
// scope of the owner of its category, another file's its own word.
uint32_t file_tmp_no(const PiFileArea* fa, uint32_t opt) { return (opt & FI_OPT_TMP) != 0 ? fa->owner_scope : fa->tmp_no; }

// One record per data-layout entry that is an area of its own.
void write_areas(PCB* pcb, ARB* a) {
  const uint8_t* em = em_of(pcb);
  each_own_area(pcb, [&](const uint8_t* e, const uint8_t* area) {
    switch (e[DLF_KIND]) {
      case 0:
      case 2:
      case 3: {
        std::vector<uint8_t> rec(get_le32(e + DLF_LEN), 0);
        if (area != nullptr) std::memcpy(rec.data(), area, rec.size());
        put_susp(a, rec.data(), rec.size(), "can't write cdb record");
        break;
      }
      case 1: {
        const uint8_t* cfi = get_cfi(em, e);
        uint8_t head[kSuspFileHead];
        std::memcpy(head, cfi + CFI_FDB, kSuspFileHead);
        const uint32_t opt = get_le32(cfi + CFI_FDB + fdbfmt::kOpt);
        const auto* fa = reinterpret_cast<const PiFileArea*>(area);
        if ((opt & kSuspCurWordOpt) != 0 && fa != nullptr) put_le32(head + fdbfmt::kTmpNo, file_tmp_no(fa, opt));
        put_susp(a, head, kSuspFileHead, "can't write cdb record");
        break;
      }
      case 4:
      case 5:
      case 6:
        break;  // made afresh by whoever restores the process
      default:
        pi_fatal(__LINE__, "bad dlf type");
    }
    return true;
  });
}

}  // namespace

void qp_suspend(PCB* pcb) {
  ensure();
  const uint8_t* em = em_of(pcb);
  static const uint8_t kNoStamp[8] = {};
  PATH p;
  qp_suspend_path(&p, proc_ap(pcb), proc_ver(pcb), em != nullptr ? em + EM_NAME_STAMP : kNoStamp, qp_scope(pcb));
  FDB f;
  qp_suspend_fdb(&f, p);
  if (!FM_SCRATCH(&f, f.fdb_opt) && f.fdb_stat != FI_FILE_NOT_FOUND) checkstat(f.fdb_stat, "can't scratch suspend file", KIVO_MODULE);
  qp_suspend_fdb(&f, p);
  if (!FM_CREATE(&f, p.path_tmp_no, 8, f.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15)) pi_fi_err(pcb, &f, kMsgSuspendCreate, f.fdb_stat);
  ARB* a = f.fdb_arb;
  qp_pend_add(p);
  uint8_t h[kSuspHdrSize];
  bld_header(pcb, h);
  put_susp(a, h, kSuspHdrSize, "SUSPEND write failed");
  std::vector<uint8_t> vals, segs;
  if (pi_passed_keys(pcb, &vals, &segs) != 0) {
    put_susp(a, vals.empty() ? h : vals.data(), vals.size(), "can't write constraint record");
    put_susp(a, segs.data(), segs.size(), "can't write constraint record");
  }
  write_areas(pcb, a);
  close_or_die(a, "SUSPEND close failed");
}

uint32_t qp_cleanup(PCB* pcb) {
  if (mode_of(pcb) != 2) qp_suspend(pcb);
  forget_mode(pcb);
  return INVOC_OK;
}

// ---------------------------------------------------------------- the edit steps' stand-ins

uint32_t qp_sys_qslct_edit(uint8_t*) { return INVOC_END; }
uint32_t qp_sys_qsort_edit(uint8_t*) { return INVOC_END; }

// ---------------------------------------------------------------- restoring a suspended QUERY process

namespace qp_state {

int load_module(PCB* pcb) { return pl_get(pcb, 1); }
int (*g_load_module)(PCB*) = load_module;

std::vector<Restored>& restored() {
  static std::vector<Restored> r;
  return r;
}

// A SUB invocation of the QUERY process, automatic, mode character 'k'
// (invoke_setup), invoked by `invoker` (or none).
void invoke_query(PCB* invoker, const char* ap, const char* ver, const char* name) {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "", "", PT_QUERY, "", 'k');
  std::memcpy(inv + INVOC_AP, ap, 3);
  std::memcpy(inv + INVOC_VER, ver, 2);
  std::memcpy(inv + INVOC_NAME, name, 30);
  inv[INVOC_KIND] = INVOC_TYPE_SUB;
  inv[INVOC_AUTO] = 1;
  inv[INVOC_CHAIN_MODE] = 0;
  put_le32(inv + INVOC_PCB, pi_pcb_handle(invoker));
  pi_exec(inv);
}

// The SUSPEND file's path of the QUERY process definition at a scope; false
// when there is no definition.
bool susp_path(const char* ap, const char* ver, const char* name, uint32_t scope, PATH* p) {
  uint8_t dproc[kDprocSize];
  if (!pi_get_dproc(dproc, ap, ver, PT_QUERY, reinterpret_cast<const uint8_t*>(name))) return false;
  qp_suspend_path(p, ap, ver, dproc + kDprocNameStamp, scope);
  return true;
}

ARB* open_at(const PATH& p, uint32_t scope) {
  FDB f;
  qp_suspend_fdb(&f, p);
  if (FM_OPEN(&f, scope, f.fdb_opt, 15, 15)) return f.fdb_arb;
  if (f.fdb_stat != FI_FILE_NOT_FOUND) checkstat(f.fdb_stat, "can't open SUSPEND file", KIVO_MODULE);
  return nullptr;
}

// The next record of the SUSPEND file into buf: its length, or -1 at the end.
int next_rec(ARB* a, std::vector<uint8_t>& buf, bool first) {
  a->arb_rec = buf.data();
  a->arb_rlen = uint16_t(buf.size());
  if (first) {
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) return -1;
    a->arb_rec = buf.data();
    a->arb_rlen = uint16_t(buf.size());
  }
  a->arb_mod = 0;
  if (!fm_rdnxt(a)) return -1;
  return a->arb_cur_len;
}

void drop(Restored& r) {
  if (r.pcb != nullptr) {
    // The PCF handle is the query's, which the query releases.
    if (r.pcb->pcf_fa != nullptr) pi_file_area(r.pcb->pcf_fa)->arb = nullptr;
    pi_free_data(r.pcb, 1);
    pi_pcb_free(r.pcb);
    r.pcb = nullptr;
  }
}

// Reads the areas of the restored process from the SUSPEND file in the
// module's area order: false for a stale file (a record whose length is not
// its area's, as an older compile of the process leaves it).
bool read_areas(PCB* pcb, ARB* a, std::vector<uint8_t>& buf, const char* ap, const char* name) {
  return each_own_area(pcb, [&](const uint8_t* e, uint8_t* area) {
    const uint8_t kind = e[DLF_KIND];
    if (kind >= 4 && kind <= 6) return true;  // not stored: they start zeroed
    if (kind > 6) pi_fatal(__LINE__, "load_suspend() - unexpected case switch");
    const int len = next_rec(a, buf, false);
    if (len < 0) checkstat(a->arb_stat != 0 ? a->arb_stat : FI_EOF, "read suspend", KIVO_MODULE);
    const uint32_t no = get_le32(e + DLF_NO);
    const uint32_t want = kind == 1 ? uint32_t(kSuspFileHead) : get_le32(e + DLF_LEN);
    if (uint32_t(len) != want) {
      alog_log(alog_channel(com->com_usage_log), 4, "load_suspend: stale SUSPEND file of %.3s %.30s (area %u: %d bytes, %u expected)\n", ap, name,
                  unsigned(no), len, unsigned(want));
      return false;
    }
    if (area == nullptr) return true;
    if (kind == 1) {
      // A restored file takes the query's scope (its area was placed
      // there); a work file stays bound to the owner of its category, and
      // one the QUERY process had at another level is not there any more.
      PiFileArea* fa = pi_file_area(area);
      const uint32_t opt = fa->cfi != nullptr ? get_le32(fa->cfi + CFI_FDB + fdbfmt::kOpt) : 0;
      const uint32_t stored = get_le32(buf.data() + fdbfmt::kTmpNo);
      if ((opt & FI_OPT_TMP) != 0 && stored != fa->owner_scope) {
        static char text[80];
        std::snprintf(text, sizeof text, "load_suspend() scope differs old=%d, new=%d", int(stored), int(fa->owner_scope));
        pi_fatal(__LINE__, text);
      }
      if ((opt & kSuspCurWordOpt) != 0 && (opt & FI_OPT_TMP) == 0) fa->tmp_no = stored;
    } else {
      std::memcpy(area, buf.data(), want);
    }
    return true;
  });
}

// The two constraints of the header and the key values: the saved query
// (kind 3, at the query's scope) when the header names one, the field
// values (kind 4) when values were passed. False when the values and
// their segments do not agree with the header (a damaged file).
bool bld_cns(Restored& r, const PbQuery* q, uint32_t scope) {
  const uint8_t* h = r.hdr;
  if (ut_not_blank(h + SUSP_SQ_NAME, 30) && std::memchr(h + SUSP_SQ_NAME, 0, 30) == nullptr) {
    SCB& k = r.cns->key;
    k.scb_type = 3;
    k.scb_word = scope;
    std::memcpy(k.scb_proc, h + SUSP_SQ_AP, 3);
    std::memcpy(k.scb_proc + 3, q->ver, 2);
    std::memcpy(k.scb_proc + 5, h + SUSP_SQ_NAME, 30);
    k.scb_pflg[0] = h[SUSP_SQ_FLAG1];
    k.scb_pflg[1] = h[SUSP_SQ_FLAG2];
  }
  const uint32_t count = get_le32(h + SUSP_KEY_COUNT);
  if (count == 0) return true;
  if (count > 0xFFFF || r.segs.size() != size_t(count) * kCnsSegSize || r.vals.size() != get_le32(h + SUSP_KEY_LEN))
    return false;
  r.cns->flds.resize(count);
  pi_cns_flds(r.segs.data(), count, r.cns->flds.data());
  size_t total = 0;
  for (const SCB_FLD& f : r.cns->flds) total += f.len;
  if (total != r.vals.size()) return false;
  SCB& d = r.cns->data;
  d.scb_type = 4;
  d.scb_fld = r.cns->flds.data();
  d.scb_nfld = uint16_t(count);
  d.scb_vals = r.vals.data();
  return true;
}

}  // namespace

int load_suspend(PbQuery* q, SCB* scb, SCB** data_cns, SCB** key_cns) {
  ensure();
  q->src_pcb = nullptr;
  q->src_em = nullptr;
  *data_cns = nullptr;
  *key_cns = nullptr;
  const uint32_t scope = scb->scb_word;
  PATH p;
  if (!susp_path(q->ap, q->ver, q->name, scope, &p)) return 0;
  ARB* a = open_at(p, scope);
  if (a == nullptr) {
    invoke_query(static_cast<PCB*>(q->owner), q->ap, q->ver, q->name);
    a = open_at(p, scope);
    if (a == nullptr) return 0;
  }
  qp_pend_del(p);
  std::vector<uint8_t> buf(kSuspMaxRec);
  Restored r;
  r.q = q;
  if (next_rec(a, buf, true) != kSuspHdrSize) checkstat(a->arb_stat != 0 ? a->arb_stat : FI_EOF, "suspend header read failed", KIVO_MODULE);
  std::memcpy(r.hdr, buf.data(), kSuspHdrSize);
  std::memcpy(q->ap, r.hdr + SUSP_AP, 3);
  std::memcpy(q->name, r.hdr + SUSP_NAME, 30);
  if (get_le32(r.hdr + SUSP_KEY_COUNT) != 0) {
    int len = next_rec(a, buf, false);
    if (len < 0) checkstat(a->arb_stat != 0 ? a->arb_stat : FI_EOF, "suspend cns read failed", KIVO_MODULE);
    r.vals.assign(buf.begin(), buf.begin() + len);
    len = next_rec(a, buf, false);
    if (len < 0) checkstat(a->arb_stat != 0 ? a->arb_stat : FI_EOF, "suspend cdb read failed", KIVO_MODULE);
    r.segs.assign(buf.begin(), buf.begin() + len);
  }
  bool ok = bld_cns(r, q, scope);
  if (!ok)
    alog_log(alog_channel(com->com_usage_log), 4,
             "load_suspend: SUSPEND file of %.3s %.30s: %u key values in %zu bytes of segments and %zu of values\n", q->ap,
             q->name, unsigned(get_le32(r.hdr + SUSP_KEY_COUNT)), r.segs.size(), r.vals.size());
  if (r.hdr[SUSP_SCAN] == 1) q->type = kPbQryTag;
  // The QUERY process with its module and its areas.
  r.pcb = pi_pcb_new();
  std::memcpy(r.pcb->invoc, pi_invoc, kInvocSize);
  invoc_name(r.pcb->invoc, "", "", PT_QUERY, "", 'k');
  std::memcpy(r.pcb->invoc + INVOC_AP, q->ap, 3);
  std::memcpy(r.pcb->invoc + INVOC_VER, q->ver, 2);
  std::memcpy(r.pcb->invoc + INVOC_NAME, q->name, 30);
  // It runs in the database and language of the process it reads for.
  const auto* owner = static_cast<const PCB*>(q->owner);
  std::memcpy(r.pcb->db, owner != nullptr ? owner->db : com->com_db, 3);
  if (owner != nullptr) std::memcpy(r.pcb->lang, owner->lang, 3);
  std::memset(r.pcb->next_db, ' ', 3);
  std::memset(r.pcb->next_ap, ' ', 3);
  std::memset(r.pcb->next_lang, ' ', 3);
  if (ok) ok = g_load_module(r.pcb) != 0;
  if (ok) {
    pi_shr_data(r.pcb, scope, scope);
    ok = read_areas(r.pcb, a, buf, q->ap, q->name);
  }
  // The file is consumed.
  a->arb_mod = 0;
  if (!FM_CLOSE(a, ARB_CLOSE_SCRATCH)) checkstat(a->arb_stat, "can't scratch SUSPEND file", KIVO_MODULE);
  if (!ok) {
    drop(r);
    return 0;
  }
  // Its files open again (its PCF is the query's: pb_bld_fqry hands it
  // over), and it runs with the profile of the user it ran for.
  pi_reopen_fi(r.pcb);
  if (ut_not_blank(r.hdr + SUSP_PROFILE, 30)) {
    const uint8_t* r9 = pi_pdf_rec(r.pcb, 9, kPdf9CurDb + 3);
    const char* db = r9 != nullptr ? reinterpret_cast<const char*>(r9 + kPdf9CurDb) : reinterpret_cast<const char*>(com->com_db);
    r.pcb->profile = const_cast<uint8_t*>(pi_get_dprof(r.hdr + SUSP_PROFILE, db, nullptr));
  }
  q->src_pcb = r.pcb;
  q->src_em = r.pcb->module;
  if (r.cns->key.scb_type != 0) *key_cns = &r.cns->key;
  if (r.cns->data.scb_type != 0) *data_cns = &r.cns->data;
  restored().push_back(std::move(r));
  return 1;
}

void free_suspend(PbQuery* q) {
  auto& all = restored();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (it->q == q) {
      drop(*it);
      all.erase(it);
      return;
    }
}

const uint8_t* qp_restored_keys(const PbQuery* q, size_t* vals_len, const uint8_t** segs, size_t* segs_len) {
  for (const Restored& r : restored())
    if (r.q == q) {
      *vals_len = r.vals.size();
      *segs = r.segs.data();
      *segs_len = r.segs.size();
      return r.vals.data();
    }
  return nullptr;
}

void pb_auto_setup(PCB* pcb, const PiScb* chain) {
  for (const PiScb* b = chain; b != nullptr; b = b->next) {
    if (b->type != kScbQuery) continue;
    ensure();
    const auto* s = reinterpret_cast<const PiScbQuery*>(b);
    const uint8_t mode = s->flag2 >= '0' && s->flag2 <= '9' ? uint8_t(s->flag2 - '0') : s->flag2;
    if (find_fqry(s->scope, s->ap, s->name) != nullptr && mode != 2) return;
    PATH p;
    if (!susp_path(s->ap, s->ver, s->name, s->scope, &p)) return;
    if (qp_pend_find(p)) continue;
    invoke_query(pcb, s->ap, s->ver, s->name);
    if (!qp_pend_find(p)) return;
  }
}

// ---------------------------------------------------------------- tests
