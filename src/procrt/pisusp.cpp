// Background submission (pisusp.h): the SESSION file of a suspended process
// and its resume in the background session.
//
// Invariants:
// - The file is read in the order it is written: the header, the pending
//   queries (ended by a one-byte record), the work files (each an FDB of
//   76 bytes, its key and segment descriptors, its records as a saved
//   file), "SAAS", then for each category 0 to 12 its number and the
//   storage records the process owns, each area's contents after its
//   entries (docs/formats/session-file.md).
// - No address reaches the file: the invocation's handle slots are 0, a
//   storage record's owner is 0, an entry's data and ancestor are 1 or 0,
//   and a file area's contents are written as zeros and dropped on resume.
// - A resumed area is the entry's length whatever its contents record
//   holds: a longer record is cut, a shorter one leaves zeros, and either
//   is logged.
#include "procrt/internal/pisusp.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pishr.h"
#include "dictionary/dictionary.h"
#include "formats/formats.h"
#include "procrt/procrt.h"
#include "procrt/internal/pisusp_state.h"

using namespace pisusp_state;



// The submission settings as the session reads them are the fields of the
// predefined print record.
static_assert(PDF_SUBMIT_MODE == kPdf1SubmitMode && PDF_NOTIFY == kPdf1Notify && PDF_START == kPdf1Start &&
              PDF_PRIORITY == kPdf1Priority && PDF_QUEUE == kPdf1Queue && PDF_OPTIONS == kPdf1Options);

namespace pisusp_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint8_t kSaas[4] = {'S', 'A', 'A', 'S'};
uint32_t g_suspensions = 0;  // the session's suspensions so far

// The KIVO_SESSION_LOG trace of one suspend or resume: appended to, as the
// real user, private.
class SessLog {
 public:
  SessLog() {
    if (const char* path = std::getenv("KIVO_SESSION_LOG"); path != nullptr && *path != '\0')
      f_.reset(ss_fopen_private_as_user(path, true));
  }
  template <class... A>
  void line(const char* fmt, A... a) {
    if (!f_) return;
    std::fprintf(f_.get(), fmt, a...);
    std::fputc('\n', f_.get());
    std::fflush(f_.get());
  }

 private:
  UniqueFile f_;
};

[[noreturn]] void fail(uint32_t stat, const char* text, int line) { checkstat(stat, text, kModule, line); }

void put_rec(ARB* arb, const uint8_t* rec, size_t len, const char* text, int line) {
  if (!fm_put_rec(arb, rec, uint16_t(len))) fail(arb->arb_stat, text, line);
}

// The next record of a sequential read into buf: its length, or -1 at the
// end (or on a failure, the status left in the handle).
int next_rec(ARB* arb, std::vector<uint8_t>& buf) {
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  arb->arb_mod = 0;
  if (!fm_rdnxt(arb)) return -1;
  return arb->arb_cur_len;
}
bool at_end(const ARB* arb) { return arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF; }

// Positions a sequential file before its first record.
void rewind(ARB* arb, std::vector<uint8_t>& buf) {
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  fm_start(arb);
}

// ---------------------------------------------------------------- suspend

// The memory table of the session's open work files (fm_find_fis):
// records of sizeof(FDB), keyed by the identity after the temporary
// number (application, version, name, database, source application and
// version, path type).
ARB* create_stf(uint32_t scope) {
  FDB f;
  KDB k;
  SDB s;
  init_sdb_func(&s, 0, uint16_t(offsetof(FDB, fdb_path) + offsetof(PATH, path_ap)), 22, SDB_TEXT, ' ');
  INIT_KDB(&k, 0, '+', 0, &s, 1);
  INIT_FDB(&f, FI_KIND_MEM, sizeof(FDB), 0, &k, 1);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "PI", "ST", PATH_TYPE_DATA);
  if (!FM_CREATE(&f, scope, 0, FI_OPT_LEAVE_OPEN, 15, 15)) fail(f.fdb_stat, "can't create stf file", __LINE__);
  return f.fdb_arb;
}

// One work file: its descriptors, then its records. A file that no longer
// exists is left out.
void write_work_file(ARB* sess, FDB f, SessLog& log) {
  f.fdb_arb = nullptr;
  if (!fm_open(&f, com->com_gbl_scope)) {
    if (f.fdb_stat == FI_FILE_NOT_FOUND) {
      log.line("work file %.3s %.8s gone, left out", f.fdb_path.path_ap, f.fdb_path.path_nam);
      return;
    }
    fail(f.fdb_stat, "can't open temp file", __LINE__);
  }
  ARB* tmp = f.fdb_arb;
  uint8_t fdb[fdbfmt::kSize];
  fdb_put(fdb, f, FdbWireRefs{});
  put_rec(sess, fdb, sizeof fdb, "can't write tmp fdb", __LINE__);
  if (f.fdb_nkey != 0) {
    std::vector<uint8_t> kdbs(size_t(f.fdb_nkey) * kdbfmt::kSize);
    for (uint8_t k = 0; k < f.fdb_nkey; ++k) kdb_put(kdbs.data() + size_t(k) * kdbfmt::kSize, f.fdb_kdb[k], 0);
    put_rec(sess, kdbs.data(), kdbs.size(), "can't write tmp kdb", __LINE__);
    for (uint8_t k = 0; k < f.fdb_nkey; ++k) {
      const KDB& kd = f.fdb_kdb[k];
      std::vector<uint8_t> sdbs(size_t(kd.kdb_nseg) * sdbfmt::kSize);
      for (uint8_t s = 0; s < kd.kdb_nseg; ++s) sdb_put(sdbs.data() + size_t(s) * sdbfmt::kSize, kd.kdb_sdb[s]);
      put_rec(sess, sdbs.data(), sdbs.size(), "can't write tmp sdb", __LINE__);
    }
  }
  if (!fm_save_fi(sess, tmp)) fail(sess->arb_stat, "can't write tmp file", __LINE__);
  if (!FM_CLOSE(tmp, 0)) fail(tmp->arb_stat, "can't detach tmp arb", __LINE__);
  log.line("work file %.3s %.8s saved", f.fdb_path.path_ap, f.fdb_path.path_nam);
}

void write_work_files(ARB* sess, SessLog& log) {
  ARB* stf = create_stf(com->com_scope_lvl);
  fm_find_fis(stf);
  std::vector<uint8_t> rec(sizeof(FDB));
  std::vector<FDB> files;
  for (;;) {
    stf->arb_rec = rec.data();
    stf->arb_rlen = uint16_t(rec.size());
    stf->arb_mod = 0;
    if (!fm_rdnxt(stf)) break;
    FDB f;
    std::memcpy(&f, rec.data(), sizeof f);
    files.push_back(f);
  }
  // The table's FDBs point at the open files' own key descriptors: each
  // file is written while the table is open.
  for (const FDB& f : files) write_work_file(sess, f, log);
  FM_CLOSE(stf, 0);
}

void put_saa_head(uint8_t* out, const PiSaa& r) {
  std::memset(out, 0, kSessSaaHead);
  put_le32(out + SESS_SAA_LAST, r.last());
  std::memcpy(out + SESS_SAA_AP, r.ap, 3);
  std::memcpy(out + SESS_SAA_VER, r.ver, 2);
  out[SESS_SAA_FLAGS] = r.flags;
}
void put_adb(uint8_t* out, const PiAdb& a) {
  std::memset(out, 0, kSessAdbSize);
  put_le32(out + SESS_ADB_DATA, a.data != nullptr ? 1 : 0);
  put_le32(out + SESS_ADB_ANC, a.anc != nullptr ? 1 : 0);
  out[SESS_ADB_KIND] = a.kind;
  out[SESS_ADB_RCVD] = a.received;
  out[SESS_ADB_SHARE] = a.share;
  out[SESS_ADB_STATE] = a.state;
  put_le16(out + SESS_ADB_LEN, a.len);
}

void write_saas(ARB* sess, PCB* pcb, SessLog& log) {
  put_rec(sess, kSaas, sizeof kSaas, "can't write shr_cat", __LINE__);
  for (uint8_t cat = 0; cat < kShrCats; ++cat) {
    uint8_t no[4];
    put_le32(no, cat);
    put_rec(sess, no, sizeof no, "can't write shr_cat", __LINE__);
    for (PiSaa* r : pi_saas_of(pcb, cat)) {
      uint8_t head[kSessSaaFirst];
      put_saa_head(head, *r);
      put_adb(head + kSessSaaHead, r->e[0]);
      put_rec(sess, head, sizeof head, "can't write saa", __LINE__);
      for (const PiAdb& a : r->e) {
        uint8_t e[kSessAdbSize];
        put_adb(e, a);
        put_rec(sess, e, sizeof e, "can't write cur", __LINE__);
      }
      for (const PiAdb& a : r->e) {
        const uint8_t* area = a.data != nullptr ? a.data : a.anc;
        if (area == nullptr) continue;
        if (a.len == 0) pi_fatal(__LINE__, "oops - no len");
        if (a.kind == 1) {  // a file area holds addresses: its place is kept, not its bytes
          std::vector<uint8_t> zero(a.len, 0);
          put_rec(sess, zero.data(), zero.size(), "can't write anc", __LINE__);
        } else {
          put_rec(sess, area, a.len, a.data != nullptr ? "can't write cur" : "can't write anc", __LINE__);
        }
      }
      log.line("saa %d %.3s %.2s last %u", int(cat), r->ap, r->ver, unsigned(r->last()));
    }
  }
}

void put_header(uint8_t* hdr, const PCB* pcb) {
  std::memset(hdr, 0, kSessHdrSize);
  std::memcpy(hdr + SESS_INVOC, pcb->invoc, kInvocSize);
  uint8_t* inv = hdr + SESS_INVOC;
  inv[INVOC_KIND] = INVOC_TYPE_DET;
  inv[INVOC_SUBMIT] = 0;
  for (int slot : {INVOC_SRF, INVOC_WND, INVOC_PCB, INVOC_KEY_TBL, INVOC_VAL_TBL, INVOC_VAL_AREA})
    put_le32(inv + slot, 0);
  const uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9CurDb + 3);
  std::memcpy(hdr + SESS_DB, r9 != nullptr ? r9 + kPdf9CurDb : pcb->db, 3);
  put_le32(hdr + SESS_VAL_LEN, get_le32(pcb->invoc + INVOC_VAL_LEN));
  put_le32(hdr + SESS_QRY_ID, pi_queries().qry_id());
}

// ---------------------------------------------------------------- resume

// The work files the last resume loaded, until the resumed process opens
// them.
std::vector<PATH>& resumed_files() {
  static std::vector<PATH> files;
  return files;
}

// Reads a work file's descriptors and loads its records into a new file
// of P's pool scope.
void load_work_file(ARB* sess, PCB* pcb, const std::vector<uint8_t>& fdb_rec, std::vector<uint8_t>& buf,
                    SessLog& log) {
  FDB f;
  FdbWireRefs refs;
  fdb_get(fdb_rec.data(), &f, &refs);
  uint32_t scope = pcb->pool != nullptr ? pcb->pool->scope : com->com_gbl_scope;
  if (f.fdb_nkey != 0) {
    auto* kdbs = static_cast<KDB*>(mm_alloc(pcb->pool, sizeof(KDB) * f.fdb_nkey));
    if (next_rec(sess, buf) != int(f.fdb_nkey * kdbfmt::kSize)) fail(sess->arb_stat, "fdb read failed", __LINE__);
    for (uint8_t k = 0; k < f.fdb_nkey; ++k) {
      uint32_t sdb_ref = 0;
      kdb_get(buf.data() + size_t(k) * kdbfmt::kSize, &kdbs[k], &sdb_ref);
    }
    for (uint8_t k = 0; k < f.fdb_nkey; ++k) {
      KDB& kd = kdbs[k];
      auto* sdbs = static_cast<SDB*>(mm_alloc(pcb->pool, sizeof(SDB) * (kd.kdb_nseg == 0 ? 1 : kd.kdb_nseg)));
      if (next_rec(sess, buf) != int(kd.kdb_nseg * sdbfmt::kSize)) fail(sess->arb_stat, "fdb read failed", __LINE__);
      for (uint8_t s = 0; s < kd.kdb_nseg; ++s) sdb_get(buf.data() + size_t(s) * sdbfmt::kSize, &sdbs[s]);
      kd.kdb_sdb = sdbs;
    }
    f.fdb_kdb = kdbs;
  }
  f.fdb_path.path_tmp_no = scope;
  f.fdb_owner = nullptr;
  if (!fm_load_fi(&f, sess, scope)) fail(f.fdb_stat, "fdb read failed", __LINE__);
  if (!FM_CLOSE(f.fdb_arb, 0)) fail(f.fdb_stat, "tmp close failed", __LINE__);
  resumed_files().push_back(f.fdb_path);
  log.line("work file %.3s %.8s loaded", f.fdb_path.path_ap, f.fdb_path.path_nam);
}

// Fills a new area of the entry's length from its contents record: at
// most that length is taken, the rest of a shorter record stays zero.
uint8_t* restore_area(PCB* pcb, const PiAdb& a, const std::vector<uint8_t>& rec, int got, SessLog& log,
                      uint8_t cat, uint32_t index) {
  auto* area = static_cast<uint8_t*>(mm_alloc(pcb->pool, a.len == 0 ? 1 : a.len));
  std::memset(area, 0, a.len == 0 ? 1 : a.len);
  size_t n = size_t(got) < a.len ? size_t(got) : a.len;
  std::memcpy(area, rec.data(), n);
  if (got != int(a.len))
    log.line("*** area %d.%u: record of %d bytes for an area of %u", int(cat), unsigned(index), got, unsigned(a.len));
  return area;
}

// The storage records of the categories, in order; false when a category
// is out of order (the resume stops there).
bool load_saas(ARB* sess, PCB* pcb, std::vector<uint8_t>& buf, SessLog& log) {
  int n = next_rec(sess, buf);
  for (uint32_t vfy = 0; n >= 0; ++vfy) {
    if (n != 4) fail(sess->arb_stat, "sess read failed", __LINE__);
    uint32_t cat = get_le32(buf.data());
    if (cat != vfy || cat >= uint32_t(kShrCats)) {
      log.line("*** shr_cat %d != shr_cat_vfy %d, abort resume", int(cat), int(vfy));
      return false;
    }
    // Its storage records until the next category's number or the end.
    while ((n = next_rec(sess, buf)) == kSessSaaFirst) {
      const uint8_t* h = buf.data();
      uint32_t last = get_le32(h + SESS_SAA_LAST);
      char ap[3], ver[2];
      std::memcpy(ap, h + SESS_SAA_AP, 3);
      std::memcpy(ver, h + SESS_SAA_VER, 2);
      PiSaa* r = pi_saa_make(pcb, uint8_t(cat), ap, ver, last);
      r->flags = h[SESS_SAA_FLAGS];
      std::vector<uint8_t> ents(size_t(last + 1) * kSessAdbSize);
      for (uint32_t i = 0; i <= last; ++i) {
        if (next_rec(sess, buf) != kSessAdbSize) fail(sess->arb_stat, "sess read failed", __LINE__);
        std::memcpy(ents.data() + size_t(i) * kSessAdbSize, buf.data(), kSessAdbSize);
      }
      for (uint32_t i = 0; i <= last; ++i) {
        const uint8_t* e = ents.data() + size_t(i) * kSessAdbSize;
        PiAdb& a = r->e[i];
        a.kind = e[SESS_ADB_KIND];
        a.share = e[SESS_ADB_SHARE];
        a.state = e[SESS_ADB_STATE];
        a.len = get_le16(e + SESS_ADB_LEN);
        a.anc = nullptr;
        a.data = nullptr;
        a.received = 0;
        if (get_le32(e + SESS_ADB_DATA) == 0 && get_le32(e + SESS_ADB_ANC) == 0) continue;
        int got = next_rec(sess, buf);
        if (got < 0) fail(sess->arb_stat, "sess read failed", __LINE__);
        if (a.kind == 1) continue;  // a file area is placed afresh
        a.data = restore_area(pcb, a, buf, got, log, uint8_t(cat), i);
        a.received = kAdbKeep;
      }
      log.line("saa %d %.3s %.2s last %u restored", int(cat), ap, ver, unsigned(last));
    }
  }
  if (!at_end(sess)) fail(sess->arb_stat, "sess read failed", __LINE__);
  return true;
}

}  // namespace

void pi_sess_fdb(FDB* fdb, const char* name) {
  INIT_FDB(fdb, FI_KIND_DISK, kSessRecMax, 1, nullptr, 0);
  fdb->fdb_org = FI_ORG_SEQUENTIAL;
  char n[9] = {};  // the name may come unterminated (the session's 8 characters)
  std::memcpy(n, name, strnlen(name, 8));
  INIT_SRC_PATH(fdb, "0LA", "00", n, PATH_TYPE_SESS);
  fdb->fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
}

void pi_sess_name(uint32_t pid, uint32_t n, char* name8) {
  uint8_t stamp[8];
  put_le32(stamp, pid);
  put_le32(stamp + 4, n);
  pl_gen_nam(nullptr, stamp, name8);
}

int pi_runs_in_background(const PCB* pcb) {
  if (pcb->invoc[INVOC_SUBMIT] == 0) return 0;
  const uint8_t* r1 = pi_pdf_rec(pcb, 1, kPdfSubmitEnd);
  return r1 != nullptr && r1[kPdf1BgSwitch] == '1';
}

int pi_suspend(PCB* pcb) {
  SessLog log;
  const char* ap = reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  const char* ver = reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  char name[9] = {};
  pi_sess_name(uint32_t(getpid()), ++g_suspensions, name);
  log.line("suspend %.3s %.2s %.30s as %s", ap, ver, reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME), name);
  FDB f;
  pi_sess_fdb(&f, name);
  if (!FM_SCRATCH(&f, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR) && f.fdb_stat != FI_FILE_NOT_FOUND)
    fail(f.fdb_stat, "can't scratch suspend file", __LINE__);
  pi_sess_fdb(&f, name);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR | FI_OPT_LEAVE_OPEN, 15, 0))
    fail(f.fdb_stat, "can't create suspend file", __LINE__);
  ARB* sess = f.fdb_arb;
  uint8_t hdr[kSessHdrSize];
  put_header(hdr, pcb);
  put_rec(sess, hdr, sizeof hdr, "SESSION write failed", __LINE__);
  if (!pi_queries().save_pend(sess, qp_scope(pcb))) fail(sess->arb_stat, "SESSION write failed", __LINE__);
  log.line("header and pending queries written");
  write_work_files(sess, log);
  write_saas(sess, pcb, log);
  if (!FM_CLOSE(sess, 0)) fail(sess->arb_stat, "can't close suspend file", __LINE__);
  const uint8_t* r1 = pi_pdf_rec(pcb, 1, kPdfSubmitEnd);
  std::vector<uint8_t> none;
  if (r1 == nullptr) {  // no settings: none asked for
    none.assign(kPdfSubmitEnd, ' ');
    none[PDF_SUBMIT_MODE] = 0xFF;
    put_le32(none.data() + PDF_START, 0xFFFFFFFFu);
    put_le32(none.data() + PDF_START + 4, 0);
    r1 = none.data();
  }
  int r = os_submit(name, r1);
  log.line("submitted %s: %d", name, r);
  return r;
}

void pi_resume(PCB* pcb, const char* session) {
  SessLog log;
  const char* ap = reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  const char* ver = reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  log.line("resume %.8s into %.3s %.2s %.30s", session, ap, ver, reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME));
  FDB f;
  pi_sess_fdb(&f, session);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR, 1, 1))
    fail(f.fdb_stat, "can't open suspend file", __LINE__);
  ARB* sess = f.fdb_arb;
  std::vector<uint8_t> buf(kSessRecMax);
  rewind(sess, buf);
  if (next_rec(sess, buf) != kSessHdrSize) fail(sess->arb_stat, "sess read failed", __LINE__);
  // The invocation as saved; this session's handle slots and result stay.
  uint8_t keep[kInvocSize];
  std::memcpy(keep, pcb->invoc, kInvocSize);
  std::memcpy(pcb->invoc, buf.data() + SESS_INVOC, kInvocSize);
  for (int slot : {INVOC_SRF, INVOC_WND, INVOC_PCB, INVOC_KEY_TBL, INVOC_VAL_TBL, INVOC_VAL_AREA, INVOC_RESULT})
    std::memcpy(pcb->invoc + slot, keep + slot, 4);
  pi_queries().set_qry_id(get_le32(buf.data() + SESS_QRY_ID));
  resumed_files().clear();
  if (!pi_queries().load_pend(sess, qp_scope(pcb))) fail(sess->arb_stat, "sess read failed", __LINE__);
  // Work files until the first shorter record, "SAAS".
  for (;;) {
    int n = next_rec(sess, buf);
    if (n < 0) fail(sess->arb_stat, "fdb read failed", __LINE__);
    if (n < int(fdbfmt::kSize)) {
      if (n != int(sizeof kSaas) || std::memcmp(buf.data(), kSaas, sizeof kSaas) != 0)
        fail(sess->arb_stat, "fdb read failed", __LINE__);
      break;
    }
    std::vector<uint8_t> fdb_rec(buf.begin(), buf.begin() + n);
    load_work_file(sess, pcb, fdb_rec, buf, log);
  }
  load_saas(sess, pcb, buf, log);
  FM_CLOSE(sess, 0);
  log.line("resumed %.8s", session);
}

int pi_read_session_start(const char* session, uint8_t* invoc, uint8_t* db, uint32_t* stat) {
  FDB f;
  pi_sess_fdb(&f, session);
  if (!FM_OPEN(&f, com->com_scope_lvl, 0x882, 1, 1)) {
    if (stat != nullptr) *stat = f.fdb_stat;
    return -1;
  }
  ARB* arb = f.fdb_arb;
  std::vector<uint8_t> buf(kSessRecMax);
  rewind(arb, buf);
  int n = next_rec(arb, buf);
  int got = 0;
  if (n >= kSessHdrSize) {
    std::memcpy(invoc, buf.data() + SESS_INVOC, kInvocSize);
    std::memcpy(db, buf.data() + SESS_DB, 3);
    got = 1;
  }
  if (!FM_CLOSE(arb, 0)) checkstat(arb->arb_stat, "can't close session", KIVO_MODULE, __LINE__);
  return got;
}

bool pi_take_resumed_file(const PATH& p) {
  auto& files = resumed_files();
  for (auto it = files.begin(); it != files.end(); ++it)
    if (std::memcmp(&*it, &p, offsetof(PATH, path_fill)) == 0) {
      files.erase(it);
      return true;
    }
  return false;
}
