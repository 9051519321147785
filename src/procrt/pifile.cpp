// Opening a process's files at its start (pi_open_fi, open_query_pcf),
// the sort entries of a saved query (bld_rng), and the report of a file
// error that cancels the process (pi_fi_err, the ERROR DISPLAY record of
// interp/internal/iierr.h).
//
// Invariants: each file area (procrt/pidata.h) is opened at most once: an
// open clears its open kind; a handle stored in a file area records the
// process as its owner and reads into the record area its CFI names.
#include "procrt/internal/pifile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisusp.h"
#include "procrt/internal/plem.h"
#include "procrt/procrt.h"
#include "procrt/internal/pifile_state.h"

using namespace pifile_state;

namespace pifile_state {

constexpr uint32_t kMsgFileOpen = 300270;  // the file cannot be opened

int g_defer = -1;       // KIVO_DEFER_OPEN_FILES, -1 until read
int g_access_all = -1;  // KIVO_ACCESS_ALL_FILES

bool is_ap(const void* ap, const char* id) { return std::memcmp(ap, id, 3) == 0; }

}  // namespace

void cfi_fdb(PlModule* m, const uint8_t* cfi, CfiFdb* out) {
  FdbWireRefs refs{};
  fdb_get(cfi + CFI_FDB, &out->fdb, &refs);
  out->fdb.fdb_kdb = nullptr;
  out->fdb.fdb_arb = nullptr;
  out->fdb.fdb_owner = nullptr;
  uint8_t nkey = out->fdb.fdb_nkey;
  const uint8_t* kdbs = refs.kdb != 0 && m->rloc != nullptr ? m->rloc->get(refs.kdb) : nullptr;
  if (kdbs == nullptr || nkey == 0) {
    out->fdb.fdb_nkey = 0;
    return;
  }
  out->kdb.resize(nkey);
  std::vector<uint32_t> sdb_refs(nkey);
  size_t nseg = 0;
  for (int k = 0; k < nkey; ++k) {
    kdb_get(kdbs + size_t(k) * kEmKdbEntry, &out->kdb[size_t(k)], &sdb_refs[size_t(k)]);
    nseg += out->kdb[size_t(k)].kdb_nseg;
  }
  out->sdb.resize(nseg);
  size_t at = 0;
  for (int k = 0; k < nkey; ++k) {
    KDB& kd = out->kdb[size_t(k)];
    const uint8_t* segs = m->rloc->get(sdb_refs[size_t(k)]);
    if (segs == nullptr) pi_fatal(__LINE__, "bad sdb read");
    for (int s = 0; s < kd.kdb_nseg; ++s) sdb_get(segs + size_t(s) * kEmSdbEntry, &out->sdb[at + size_t(s)]);
    kd.kdb_sdb = &out->sdb[at];
    at += kd.kdb_nseg;
  }
  out->fdb.fdb_kdb = out->kdb.data();
}

// Area code of a CFI field as the address of the area it names.
uint8_t* area_of(PCB* pcb, const uint8_t* cfi, int code_off, uint8_t kind) {
  return pi_find_addr(pcb, reinterpret_cast<const char*>(cfi + CFI_AP), get_le32(cfi + code_off), kind, 0, nullptr);
}

bool is_pcf(const uint8_t* em, const uint8_t* cfi) {
  uint32_t pcf = get_le32(em + EM_PCF_AREA);
  return pcf != 0 && get_le32(cfi + CFI_REC_AREA) == pcf && std::memcmp(cfi + CFI_AP, em + EM_PCF_AP, 3) == 0;
}

namespace pifile_state {

// Process types whose PCF gets two record buffers.
bool pcf_buffers(uint8_t type) {
  switch (type) {
    case PT_INPUT: case PT_OUTPUT: case PT_ACTION: case PT_QUERY: case PT_UPDATE: case PT_INQ: case PT_STATUS:
    case PT_FILE: case PT_TBLSRC:
      return true;
    default:
      return false;
  }
}

std::vector<const uint8_t*> cfi_records(const uint8_t* em);

// The record area of the module's OLDPATH file of "0LA", or null.
const uint8_t* old_path_rec(PCB* pcb, PlModule* m) {
  for (const uint8_t* cfi : cfi_records(m->em))
    if (is_ap(cfi + CFI_AP, "0LA") && std::memcmp(cfi + CFI_NAME, "OLDPATH ", 8) == 0)
      return area_of(pcb, cfi, CFI_REC_AREA, 0);
  return nullptr;
}

// True for a file of "0DO" whose path OLDPATH does not give yet: its
// process sets the record and OPENs the file itself.
bool awaits_old_path(PCB* pcb, PlModule* m, const uint8_t* cfi) {
  if (!is_ap(cfi + CFI_AP, "0DO")) return false;
  FDB probe{};
  return !pi_old_path(&probe, old_path_rec(pcb, m));
}

// One file of the list. A failure that must cancel the process does not
// return. The files of a restored process open again the same way.
void open_one(PCB* pcb, PlModule* m, const uint8_t* cfi) {
  PiFileArea* fa = nullptr;
  if (uint8_t* a = area_of(pcb, cfi, CFI_HDL_AREA, 1)) fa = pi_file_area(a);
  if (fa == nullptr) return;  // no handle area placed: nothing opens it
  CfiFdb d;
  cfi_fdb(m, cfi, &d);
  FDB& f = d.fdb;
  PATH& p = f.fdb_path;
  f.fdb_opt |= FI_OPT_PROC;
  bool work = (f.fdb_opt & FI_OPT_TMP) != 0;
  if (work) p.path_tmp_no = fa->owner_scope;
  if (fa->open_kind == kPiOpenNone || f.fdb_kind == 0) return;
  if (is_ap(p.path_ap, "0AD") && std::memcmp(p.path_nam, "SECACL  ", 8) == 0 && p.path_src_ap[0] == '0') return;
  const uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9CurVer + 2);
  if (is_ap(p.path_ap, "0AD")) {
    if (r9 != nullptr) {
      std::memcpy(p.path_src_ap, r9 + kPdf9CurAp, 3);
      std::memcpy(p.path_src_ver, r9 + kPdf9CurVer, 2);
    }
  } else if (!work && f.fdb_kind != FI_KIND_MEM) {
    // Without area 9 the current database is the process's own.
    std::memcpy(p.path_db, r9 != nullptr ? r9 + kPdf9CurDb : pcb->db, 3);
  } else {
    std::memset(p.path_db, ' ', 3);
  }
  if (is_ap(p.path_ap, "0DO")) pi_old_path(&f, old_path_rec(pcb, m));
  if (pi_access_all_files()) f.fdb_acc = kPiAccessAll;
  open_query_pcf(&f, pcb);
  if (f.fdb_acc == 0) return;
  f.fdb_owner = pcb;
  if (fa->open_kind == kPiOpenWork) {
    f.fdb_opt |= kPiOptOpen;
    // A work file that the resume of a suspended process loaded for it is
    // there already, with its records; so is a work file of an earlier
    // run under the same owner, or of a restored process, that outlived
    // it (its owner's level still stands). Each opens as it is: the
    // create leaves an existing file untouched.
    if (!pi_take_resumed_file(p) && !fm_create(&f, fa->owner_scope)) pi_fi_err(pcb, &f, kMsgFileOpen, f.fdb_stat);
    f.fdb_arb = nullptr;
    if (!fm_open(&f, fa->open_scope)) pi_fi_err(pcb, &f, kMsgFileOpen, f.fdb_stat);
  } else {
    f.fdb_opt = pi_open_opt(f.fdb_kind, f.fdb_opt, p.path_ap, !pi_defer_open_files());
    if (!fm_open(&f, fa->open_scope)) {
      if (cfi[CFI_FLAGS] & kCfiRequired) pi_fi_err(pcb, &f, kMsgFileOpen, f.fdb_stat);
      f.fdb_arb = nullptr;
    }
  }
  fa->arb = f.fdb_arb;
  fa->open_kind = kPiOpenNone;
  fa->open_kind2 = 0;
  ARB* arb = fa->arb;
  if (arb == nullptr) return;
  arb->arb_owner = pcb;
  if (cfi[CFI_SW_301] != 0) {
    const uint8_t* lang = com->com_lang;
    const uint8_t* r7 = pcb->pdf7;
    if (r7 != nullptr && std::memcmp(r7 + kPdf7NextLang, "   ", 3) != 0) lang = r7 + kPdf7NextLang;
    char derived[4] = {char(lang[0]), char(lang[1]), char(lang[2]), 0};
    fm_set_lang(arb, "ENG", derived);
  }
  if (uint8_t* rec = area_of(pcb, cfi, CFI_REC_AREA, 0)) {
    arb->arb_rec = rec;
    arb->arb_rlen = f.fdb_rlen;
  }
  const uint8_t* em = m->em;
  if (is_pcf(em, cfi)) {
    pcb->pcf_fa = reinterpret_cast<uint8_t*>(fa);
    if (pcf_buffers(pcb->invoc[INVOC_TYPE]) && fa->buf[0] == nullptr && pcb->pool != nullptr) {
      // They are the file's start- and end-key buffers too (BEG AT, END AT
      // fill up to 255 bytes): never shorter than that.
      size_t size = f.fdb_rlen > kPiKeyBufSize ? f.fdb_rlen : kPiKeyBufSize;
      for (uint8_t*& b : fa->buf) {
        b = static_cast<uint8_t*>(mm_alloc(pcb->pool, size));
        std::memset(b, 0, size);
      }
    }
    // The PCF's before- and after-image of the process: the record as last
    // read or written, which the modification log, the change test of an
    // input process and the old-value instructions compare with; kept apart
    // from the key buffers, which BEG AT and END AT overwrite.
    if (pcf_buffers(pcb->invoc[INVOC_TYPE]) && pcb->before_img == nullptr && pcb->pool != nullptr) {
      for (uint8_t** b : {&pcb->before_img, &pcb->after_img}) {
        *b = static_cast<uint8_t*>(mm_alloc(pcb->pool, f.fdb_rlen));
        std::memset(*b, 0, f.fdb_rlen);
      }
    }
  }
}

// The PCF's browse stream of a process whose principal file opened and
// asks for access: attached at the process's scope, reading into the
// record area by the invocation's key (255: the module's), and started
// unless the process is a QUERY one. The browse set-up of the stream and
// its dynamic keys come with the browse stream itself.
void attach_pcf_stream(PCB* pcb, PlModule* m) {
  auto* fa = reinterpret_cast<PiFileArea*>(pcb->pcf_fa);
  if (fa == nullptr || fa->arb == nullptr || pcb->pcf_strm != nullptr) return;
  const uint8_t* cfi = fa->cfi;
  if (cfi[CFI_FDB + fdbfmt::kAcc] == 0 && !pi_access_all_files()) return;
  if (awaits_old_path(pcb, m, cfi)) return;
  // The stream runs with P's constraint (a saved query, passed key values).
  FAD fad{pi_cns_scb(pcb), nullptr};
  ARB* s = FM_ATTACH(fa->arb, fad.fad_scb != nullptr ? &fad : nullptr, fa->open_scope);
  if (s == nullptr) {
    CfiFdb d;
    cfi_fdb(m, cfi, &d);
    pi_fi_err(pcb, &d.fdb, kMsgFileOpen, fa->arb->arb_stat);
  }
  s->arb_owner = pcb;
  s->arb_rec = fa->arb->arb_rec;
  s->arb_rlen = fa->arb->arb_rlen;
  pcb->pcf_strm = s;
  const uint8_t* em = m->em;
  uint8_t key = pcb->invoc[INVOC_KEY_NO] < 255 ? pcb->invoc[INVOC_KEY_NO] : em[EM_START_KEY];
  s->arb_key_no = key;
  if (uint8_t* r11 = pi_pdf_rec(pcb, 11, kPdf11KeyDesc + 22); r11 != nullptr && key < kEmKeyTables)
    std::memcpy(r11 + kPdf11KeyDesc, em + EM_KEY_ELEMS + 22 * key, 22);
  if (pcb->invoc[INVOC_TYPE] == PT_QUERY) return;
  s->arb_mod = ARB_FIRST;
  s->arb_partial = nullptr;
  int ok = fm_start(s);
  s->arb_mod = 0;
  if (!ok && s->arb_stat != FI_EOF && (cfi[CFI_FLAGS] & kCfiRequired)) {
    CfiFdb d;
    cfi_fdb(m, cfi, &d);
    pi_fi_err(pcb, &d.fdb, kMsgFileOpen, s->arb_stat);
  }
}

}  // namespace

bool pi_defer_open_files() {
  if (g_defer < 0) g_defer = std::getenv("KIVO_DEFER_OPEN_FILES") != nullptr;
  return g_defer != 0;
}

bool pi_access_all_files() {
  if (g_access_all < 0) g_access_all = std::getenv("KIVO_ACCESS_ALL_FILES") != nullptr;
  return g_access_all != 0;
}

void pi_file_switches_reset() {
  g_defer = -1;
  g_access_all = -1;
}

bool pi_old_path(FDB* f, const uint8_t* oldpath) {
  if (oldpath == nullptr) return false;
  PATH p;
  std::memcpy(&p, oldpath, sizeof p);
  if (ut_is_blank(p.path_nam, 8) || std::memchr(p.path_nam, 0, 8) != nullptr) return false;
  f->fdb_path = p;
  return true;
}

void pi_pcf_opened(PCB* pcb, const PiFileArea* fa) {
  if (pcb->pcf_fa == nullptr || pi_file_area(pcb->pcf_fa) != fa || pcb->module == nullptr) return;
  if (pcb->invoc[INVOC_TYPE] != PT_FILE) attach_pcf_stream(pcb, pcb->module);
}

uint32_t pi_open_opt(uint8_t fdb_kind, uint32_t fdb_opt, const char* ap, bool preopen) {
  bool now = preopen && !(fdb_opt & FI_OPT_TMP) && fdb_kind != FI_KIND_MEM && !is_ap(ap, "0DN") && !is_ap(ap, "0DO");
  return fdb_opt | FI_OPT_PROC | (now ? kPiOptOpen : kPiOptDefer);
}

void open_query_pcf(FDB* fdb, PCB* pcb) {
  if (pcb->invoc[INVOC_TYPE] != PT_QUERY || pcb->module == nullptr || pcb->module->em == nullptr) return;
  const uint8_t* em = pcb->module->em;
  const uint8_t* pcf_ap = em + EM_PCF_AP;
  if (get_le32(em + EM_PCF_AREA) == 0 || !is_ap(fdb->fdb_path.path_ap, reinterpret_cast<const char*>(pcf_ap)) ||
      std::memcmp(fdb->fdb_path.path_nam, em + EM_PCF_NAME, 8) != 0)
    return;
  FDB copy = *fdb;
  copy.fdb_opt = (copy.fdb_opt & ~uint32_t(kPiOptDefer)) | FI_OPT_PROC;
  copy.fdb_date[0] = copy.fdb_date[1] = 0;
  copy.fdb_shr = 15;
  copy.fdb_owner = pcb;
  copy.fdb_arb = nullptr;
  pcb->query_pcf = fm_open(&copy, qp_scope(pcb)) ? copy.fdb_arb : nullptr;
}

namespace pifile_state {
// The module's compiled file records in the order files open (first: the
// list is read before any file opens, which reads none).
std::vector<const uint8_t*> cfi_records(const uint8_t* em) {
  std::vector<const uint8_t*> cfis;
  ARB* list = emrec_arb(em, em_handle_off(EMS_CFI));
  if (list == nullptr) return cfis;
  list->arb_key_no = 1;
  list->arb_mod = ARB_FIRST;
  list->arb_partial = nullptr;
  if (!fm_start(list)) {
    if (list->arb_stat != FI_EOF) pi_fatal(__LINE__, "invoc_proc() - cfi start failed");
  } else {
    while (const uint8_t* r = fm_rdnxt_fast(list, 0)) cfis.push_back(r);
  }
  list->arb_mod = 0;
  return cfis;
}
}  // namespace

void pi_reopen_fi(PCB* pcb) {
  PlModule* m = pcb->module;
  const uint8_t* em = m != nullptr ? m->em : nullptr;
  if (em == nullptr) return;
  for (const uint8_t* cfi : cfi_records(em)) {
    if (!is_pcf(em, cfi)) {
      open_one(pcb, m, cfi);
      continue;
    }
    if (uint8_t* a = area_of(pcb, cfi, CFI_HDL_AREA, 1)) {
      pi_file_area(a)->open_kind = kPiOpenNone;
      pcb->pcf_fa = a;
    }
  }
}

int pi_open_fi(PCB* pcb) {
  PlModule* m = pcb->module;
  const uint8_t* em = m != nullptr ? m->em : nullptr;
  if (em == nullptr) return 1;  // a module of the stand-in loader has no files
  if (emrec_arb(em, em_handle_off(EMS_CFI)) == nullptr) return 1;
  std::vector<const uint8_t*> cfis = cfi_records(em);
  // The pending queries the process's saved-query constraints name.
  pi_queries().auto_setup(pcb, static_cast<const PiScb*>(pcb->cnst_chain));
  for (const uint8_t* cfi : cfis) open_one(pcb, m, cfi);
  uint8_t type = pcb->invoc[INVOC_TYPE];
  if (type != PT_FILE) attach_pcf_stream(pcb, m);
  if ((type == PT_OUTPUT || type == PT_UPDATE || type == PT_ACTION) &&
      std::memcmp(pcb->invoc + INVOC_SQ_NAME, std::string(30, ' ').data(), 30) != 0)
    bld_rng(pcb);
  return 1;
}

void bld_rng(PCB* pcb) {
  pcb->sort_entries = nullptr;
  pcb->sort_count = 0;
  // The query file of the family.
  uint32_t tmp_no = qp_scope(pcb);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sg[kSysMaxSegs];
  INIT_QSORT_FDB(&f, k, sg, tmp_no);
  if (!FM_OPEN(&f, com->com_scope_lvl, f.fdb_opt, 1, 15)) {
    if (f.fdb_stat == FI_FILE_NOT_FOUND) return;
    pi_fatal(__LINE__, "can't open QSORT file");
  }
  ARB* arb = f.fdb_arb;
  uint8_t key[kQsortSize] = {};
  std::memcpy(key + QSORT_AP, pcb->invoc + INVOC_SQ_AP, 3);
  std::memcpy(key + QSORT_NAME, pcb->invoc + INVOC_SQ_NAME, 30);
  arb->arb_rec = key;
  arb->arb_rlen = kQsortSize;
  arb->arb_key_no = 0;
  arb->arb_partial = key + QSORT_NAME + 30;
  arb->arb_mod = 0;
  std::vector<uint8_t> entries;
  if (!fm_start(arb)) {
    if (arb->arb_stat != FI_EOF && arb->arb_stat != FI_NOF) pi_fatal(__LINE__, "can't start QSORT file");
  } else {
    bool first = true;
    while (const uint8_t* r = fm_rdnxt_fast(arb, 0)) {
      if (std::memcmp(r + QSORT_AP, key + QSORT_AP, 33) != 0) break;
      if (first && get_le32(r + QSORT_LEVEL) != 0) {  // a blank entry of count 0 first
        entries.resize(kSortEntrySize, ' ');
        put_le16(entries.data() + SORT_COUNT, 0);
      }
      first = false;
      if (r[QSORT_ACTIVE] != '1') continue;
      size_t at = entries.size();
      entries.resize(at + kSortEntrySize, ' ');
      uint8_t* e = entries.data() + at;
      std::memcpy(e + SORT_AP, r + QSORT_FLD_AP, 3);
      std::memcpy(e + SORT_FIELD, r + QSORT_FLD_NAME, 22);
      uint16_t count = get_le16(r + QSORT_OCC);
      put_le16(e + SORT_COUNT, count == 0 ? 1 : count);
      static const int kFlags[5] = {70, 71, 73, 72, 74};
      for (int i = 0; i < 5; ++i) e[SORT_FLAGS + i] = r[kFlags[i]] == '1' ? 1 : 0;
    }
  }
  arb->arb_partial = nullptr;
  arb->arb_mod = 0;
  if (!FM_CLOSE(arb, 0)) pi_fatal(__LINE__, "can't close QSORT file");
  if (entries.empty() || pcb->pool == nullptr) return;
  pcb->sort_entries = static_cast<uint8_t*>(mm_alloc(pcb->pool, entries.size()));
  std::memcpy(pcb->sort_entries, entries.data(), entries.size());
  pcb->sort_count = uint32_t(entries.size() / kSortEntrySize);
}

namespace pifile_state {
uint32_t g_first_level_errors = 0;  // pi_first_level_errors
}  // namespace

uint32_t pi_first_level_errors() { return g_first_level_errors; }
void pi_fi_err(PCB* pcb, FDB* fdb, uint32_t msg, uint32_t status) {
  uint8_t rec[kErrDsplLen];
  std::memset(rec, ' ', sizeof rec);
  char text[kErrDsplText];
  UtBuf buf{uint16_t(sizeof text), text};
  uint16_t severity = 0;
  std::memset(text, ' ', sizeof text);
  la_xlate(msg, &buf, &severity);
  rec[ERRD_OFF_SEVERITY] = uint8_t(severity);
  std::memcpy(rec + ERRD_OFF_TEXT, text, sizeof text);
  std::memset(text, ' ', sizeof text);
  uint16_t ignored = 0;
  la_xlate(status, &buf, &ignored);
  std::memcpy(rec + ERRD_OFF_TEXT2, text, sizeof text);
  if (fdb != nullptr) {
    const PATH& p = fdb->fdb_path;
    if (is_ap(p.path_ap, "0AD"))
      std::memcpy(rec + ERRD_OFF_FILE_AP, p.path_src_ap, 3);
    else if (is_ap(p.path_ap, "0LA"))
      std::memcpy(rec + ERRD_OFF_FILE_AP, "---", 3);
    else
      std::memcpy(rec + ERRD_OFF_FILE_AP, p.path_ap, 3);
    std::memcpy(rec + ERRD_OFF_FILE_NAME, p.path_nam, 8);
    if (!is_ap(p.path_ap, "0AD") && !is_ap(p.path_ap, "0LA") && !is_ap(p.path_ap, "0SA"))
      std::memcpy(rec + ERRD_OFF_FILE_DB, p.path_db, 3);
  } else {
    std::memcpy(rec + ERRD_OFF_FILE_AP, "???", 3);
    std::memcpy(rec + ERRD_OFF_FILE_NAME, "????????", 8);
  }
  std::memcpy(rec + ERRD_OFF_PROC_AP, pcb->invoc + INVOC_AP, 3);
  std::memcpy(rec + ERRD_OFF_PROC_NAME, pcb->invoc + INVOC_NAME, 30);
  rec[ERRD_OFF_PROC_TYPE] = pcb->invoc[INVOC_TYPE];
  PCB* invoker = pi_invoker(pcb);
  if (invoker == nullptr) ++g_first_level_errors;
  ii_err_show(invoker != nullptr ? invoker : pcb, rec);
  invoc_set_result(pcb->invoc, INVOC_CANCEL);
  // A family head's family goes when its run ends (invoc_proc), which
  // still reads this process's invocation.
  scope_jump(INVOC_CANCEL);
}

namespace pifile_state {
// The open handle of the predefined widget file `which` (0 WIDGET,
// 1 SLCTKEYS, 2 DROPINFO, 3 DROPPROP) whose handle area the module names.
ARB* drop_arb(PCB* pcb, int which) {
  const uint8_t* em = pcb != nullptr && pcb->module != nullptr ? pcb->module->em : nullptr;
  if (em == nullptr) return nullptr;
  uint32_t dln = get_le32(em + EM_DROP_DLN + 4 * which);
  if (dln == 0) return nullptr;
  uint8_t* area = pi_pdf(pcb, dln);
  return area != nullptr ? pi_file_area(area)->arb : nullptr;
}
}  // namespace

ARB* fp_find_rwdgt_arb(PCB* pcb) {
  if (pcb == nullptr || (com->com_detached && pcb->invoc[INVOC_TYPE] != PT_OUTPUT)) return nullptr;
  return drop_arb(pcb, 0);
}
ARB* fp_find_slctkeys_arb(PCB* pcb) { return drop_arb(pcb, 1); }
ARB* fp_find_dropinfo_arb(PCB* pcb) { return drop_arb(pcb, 2); }
ARB* fp_find_dropprop_arb(PCB* pcb) { return drop_arb(pcb, 3); }

namespace pifile_state {
// Reads each record of `src` in record order and writes it to `dst`.
void copy_records(ARB* src, ARB* dst, uint16_t rlen) {
  std::vector<uint8_t> rec(rlen == 0 ? 1 : rlen);
  src->arb_rec = rec.data();
  src->arb_rlen = rlen;
  src->arb_key_no = 0xFF;
  src->arb_mod = ARB_FIRST;
  for (int ok = fm_read(src); ok; src->arb_mod = 0, ok = fm_rdnxt(src)) {
    dst->arb_rec = rec.data();
    dst->arb_rlen = rlen;
    dst->arb_cur_len = src->arb_cur_len;
    dst->arb_mod = 0;
    if (!fm_write(dst)) pi_fatal(__LINE__, "copy_fi() - can't write dst rec");
  }
}
}  // namespace

void copy_fi(PCB* owner, PiFileArea* fa, uint32_t scope) {
  if (owner == nullptr || owner->module == nullptr || fa == nullptr || fa->cfi == nullptr) return;
  CfiFdb d;
  cfi_fdb(owner->module, fa->cfi, &d);
  FDB src = d.fdb;
  PATH& p = src.fdb_path;
  p.path_tmp_no = scope;
  if (is_ap(p.path_ap, "0AD")) {
    // The next application and version of the owner's option record, used
    // once; else its current ones.
    uint8_t* r7 = pi_pdf_rec(owner, 7, kPdf7NextVer + 2);
    const uint8_t* r9 = pi_pdf_rec(owner, 9, kPdf9CurVer + 2);
    if (r7 != nullptr && !ut_is_blank(r7 + kPdf7NextAp, 3)) {
      std::memcpy(p.path_src_ap, r7 + kPdf7NextAp, 3);
      std::memcpy(p.path_src_ver, r7 + kPdf7NextVer, 2);
      std::memset(r7 + kPdf7NextAp, ' ', 3);
      std::memset(r7 + kPdf7NextVer, ' ', 2);
    } else if (r9 != nullptr) {
      std::memcpy(p.path_src_ap, r9 + kPdf9CurAp, 3);
      std::memcpy(p.path_src_ver, r9 + kPdf9CurVer, 2);
    }
    if (IS_ZUV_AP(p.path_src_ap)) std::memcpy(p.path_src_ver, "00", 2);
  }
  std::memset(p.path_db, ' ', 3);
  src.fdb_opt &= ~(kPiOptOpen | kPiOptDefer);
  src.fdb_acc = 15;
  if (!fm_open(&src, scope)) {
    if (src.fdb_stat != FI_FILE_NOT_FOUND) pi_fatal(__LINE__, "copy_fi() - can't open source file");
    return;
  }
  FDB dst = src;
  dst.fdb_arb = nullptr;
  dst.fdb_path.path_tmp_no = fa->owner_scope;
  if (!fm_open(&dst, fa->owner_scope)) {
    dst.fdb_arb = nullptr;
    if (!fm_create(&dst, fa->owner_scope)) pi_fatal(__LINE__, "copy_fi() - can't create dst file");
    dst.fdb_arb = nullptr;
    if (!fm_open(&dst, fa->owner_scope)) pi_fatal(__LINE__, "copy_fi() - can't create dst file");
  }
  copy_records(src.fdb_arb, dst.fdb_arb, src.fdb_rlen);
  if (!fm_close(dst.fdb_arb)) pi_fatal(__LINE__, "copy_fi() - can't close dst_arb");
  if (!fm_close(src.fdb_arb)) pi_fatal(__LINE__, "copy_fi() - can't close src_arb");
}

ARB* PiKeptFile::live() const {
  return arb != nullptr && fm_arb_handles.valid(hd) && fm_arb_handles.get(hd) == arb ? arb : nullptr;
}

PiKeptFile pi_keep_file(ARB* arb) { return PiKeptFile{arb, arb != nullptr ? fm_arb_handles.put(arb) : 0}; }
