// The record operations of a process on its principal file (pipcf.h).
#include "procrt/internal/pipcf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "interp/interp.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pipriv.h"
#include "procrt/internal/pidata.h"
#include "procrt/procrt.h"


namespace {

constexpr uint32_t kStHeld = FI_SAME_USR_HOLD;       // held by another user
constexpr uint32_t kStHeldOther = FI_OTHER_USR_HOLD;  // held by another stream
constexpr uint32_t kStEventCancel = FI_EVENT_CANCEL;
constexpr uint32_t kTransaction = 0x10000;
constexpr uint32_t kRereadOpts = 1224;

// Trace events of the PCF operations: a file event (kind 8, the PCF's
// PATH) for a read by key or by record id, message-only events for the
// rest, and the status of a failed operation as a message of its own.
constexpr uint32_t kTraceFileEvent = 8;
constexpr uint32_t kTraceReadKey = 603600;
constexpr uint32_t kTraceReadRid = 603700;
constexpr uint32_t kTraceReadNext = 603800;
constexpr uint32_t kTraceReadPrev = 603850;
constexpr uint32_t kTraceWrite = 603900;
constexpr uint32_t kTraceRewrite = 604000;
constexpr uint32_t kTraceDelete = 604100;
constexpr uint32_t kTraceReadDenied = 604200;
constexpr uint32_t kTraceDelCascade = 603200;   // pushed with the delete cascade's level
constexpr uint32_t kTraceCascade = 603300;      // pushed with the cascade's level
constexpr uint32_t kTraceCascadeSave = 603400;  // the current frame and image saved
constexpr uint32_t kTraceCascadeSaved = 603500; // the passed values saved
constexpr uint32_t kTracePush = 1024;
constexpr uint32_t kTracePop = 512;

const uint8_t* em_of(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }
uint8_t ptype(const PCB* pcb) { return pcb->invoc[INVOC_TYPE]; }
bool is_auto(const PCB* pcb) { return pcb->invoc[INVOC_AUTO] != 0; }
bool is_input(const PCB* pcb) { return ptype(pcb) == PT_INPUT || ptype(pcb) == PT_TBLSRC; }

// A byte of a predefined area, or null while the area is not placed.
uint8_t* pdf_byte(const PCB* pcb, uint32_t area, int off) {
  uint8_t* a = area == 7 ? pcb->pdf7 : pi_pdf_rec(pcb, area, uint32_t(off) + 1);
  return a != nullptr ? a + off : nullptr;
}
void set_accepted(PCB* pcb, char v) {
  if (uint8_t* f = pdf_byte(pcb, 7, kPdf7InclRec)) *f = uint8_t(v);
}
bool accepted(const PCB* pcb) {
  const uint8_t* f = pdf_byte(pcb, 7, kPdf7InclRec);
  return f == nullptr || *f != '0';
}
char pdf_char(const PCB* pcb, uint32_t area, int off) {
  const uint8_t* b = pdf_byte(pcb, area, off);
  return b != nullptr ? char(*b) : ' ';
}

// Runs a process event point: true when its code reported an error (the
// event cancelled the operation).
bool ep_cancelled(PCB* pcb, uint16_t ep) {
  IiExecBlock blk{};
  blk.pcb = pcb;
  II_EXEC_PROC(pcb, ep, &blk);
  return blk.word[kIiErrCount] != 0;
}

int fail(PCB* pcb, uint32_t result) {
  pcb->result = result;
  return 0;
}
int fail_status(PCB* pcb, uint32_t result, uint32_t status) {
  pcb->pcf_strm->arb_stat = status;
  return fail(pcb, result);
}

// Traces the status of the PCF stream's failed operation; `rc`.
int traced_status(PCB* pcb, int rc) {
  TRACE_KIVO(0, 0, pcb->pcf_strm->arb_stat, pcb, nullptr);
  return rc;
}

bool conflict(const ARB* strm) { return strm->arb_stat == kStHeld || strm->arb_stat == kStHeldOther; }

// The PCF was opened with a right to change it (add, change or delete).
bool opened_for_update(const PCB* pcb) {
  if (pcb->pcf_fa == nullptr) return false;
  const uint8_t* cfi = pi_file_area(pcb->pcf_fa)->cfi;
  return cfi != nullptr && (cfi[CFI_FDB + fdbfmt::kAcc] & (2 | 4 | 8)) != 0;
}
bool module_holds(const PCB* pcb) {
  const uint8_t* em = em_of(pcb);
  return em != nullptr && em[EM_HOLD] != 0;
}

// The hold rule of a read by key: an automatic process holds; an INQ
// module by its hold switch alone; otherwise only a PCF opened with a
// right to change it is held, by an input process in delete or change
// mode and by any other process type. A hold serves a later rewrite or
// delete, which a PCF opened for reading cannot have.
bool read_holds(const PCB* pcb) {
  if (ptype(pcb) == PT_INQ) return module_holds(pcb);
  if (is_auto(pcb)) return true;
  if (!opened_for_update(pcb)) return false;
  if (!is_input(pcb)) return true;
  // INTERACTIVE PHASE is binary: 2 delete, 7 change.
  const uint8_t* phase = pdf_byte(pcb, 11, kPdf11Phase);
  return phase != nullptr && (*phase == 2 || *phase == 7);
}
// Reading on: automatic processes and ACTION, UPDATE and OUTPUT modules by
// the rule above, or by the module's hold switch (a module that rewrites
// or deletes its PCF); no holds otherwise. A report reading a PCF it
// cannot change so takes no hold.
bool next_holds(const PCB* pcb) {
  uint8_t t = ptype(pcb);
  if (!is_auto(pcb) && t != PT_ACTION && t != PT_UPDATE && t != PT_OUTPUT) return false;
  return read_holds(pcb) || module_holds(pcb);
}
void set_holds(PCB* pcb, uint32_t options, bool hold) {
  ARB* s = pcb->pcf_strm;
  s->arb_mod = hold ? options | PI_RD_HOLD : options & ~uint32_t(PI_RD_HOLD);
  s->arb_wait = is_auto(pcb) ? ARB_WAIT_ALL : ARB_WAIT_NONE;
}

// The record just read becomes the before-image; a conflict puts an input
// process into mode 3.
void keep_record(PCB* pcb, bool held_elsewhere) {
  ARB* s = pcb->pcf_strm;
  uint16_t len = s->arb_cur_len != 0 ? s->arb_cur_len : s->arb_rlen;
  const uint8_t* from = s->arb_rec;
  uint16_t orig_len = 0;
  uint8_t* orig = nullptr;
  if (fm_get_orig_rec(s, &orig_len, &orig) && orig != nullptr) {
    from = orig;
    len = std::min(len, orig_len);
  }
  if (pcb->before_img != nullptr && from != nullptr && from != pcb->before_img) std::memcpy(pcb->before_img, from, len);
  CPY_RID(pcb, s);
  // A record read with a hold makes the stream the file area's holding
  // stream, which the rewrite goes through.
  if (!held_elsewhere && (s->arb_mod & PI_RD_HOLD) != 0 && pcb->pcf_fa != nullptr)
    pi_file_area(pcb->pcf_fa)->hold = s;
  if (held_elsewhere && is_input(pcb)) {
    if (uint8_t* m = pdf_byte(pcb, 11, kPdf11Phase)) *m = 3;
  }
}

uint16_t rec_len(const ARB* s) { return s->arb_cur_len != 0 ? s->arb_cur_len : s->arb_rlen; }

// ---------------------------------------------------------------- the fields of the PCF

// One occurrence-bearing field of the PCF: its compiled field record and
// its element.
struct PcfField {
  uint8_t cfld[kCfldSize];
  uint8_t celem[kCelemSize];
};

// Reads the record of a module sub-file whose key is in `rec`: 1 or 0.
int read_keyed(ARB* arb, uint8_t* rec, uint16_t len) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_key_no = 0;
  arb->arb_key = nullptr;
  arb->arb_key_len = 0;
  arb->arb_mod = ARB_EXACT;
  return fm_read(arb);
}

// The PCF's fields in CFLD key order (those of the PCF's record area),
// each with its element.
std::vector<PcfField> pcf_fields(const PCB* pcb) {
  std::vector<PcfField> out;
  const uint8_t* em = em_of(pcb);
  if (em == nullptr) return out;
  ARB* fl = emrec_arb(em, em_handle_off(EMS_CFLD));
  ARB* ce = emrec_arb(em, em_handle_off(EMS_CELEM));
  if (fl == nullptr) return out;
  if (ce == nullptr && pcb->elem_arb == nullptr) pi_fatal(__LINE__, "can't locate field delem");
  PcfField f{};
  fl->arb_key_no = 0;
  fl->arb_key = nullptr;
  fl->arb_key_len = 0;
  fl->arb_mod = ARB_FIRST;
  if (!fm_start(fl)) return out;
  for (;;) {
    fl->arb_rec = f.cfld;
    fl->arb_rlen = fl->arb_cur_len = kCfldSize;
    fl->arb_mod = 0;
    if (!fm_rdnxt(fl)) break;
    // The module's other fields (work fields, predefined fields, fields
    // of other files) share the sub-file.
    if (get_le32(f.cfld + CFLD_AREA) != get_le32(em + EM_PCF_AREA)) continue;
    std::memset(f.celem, 0, sizeof f.celem);
    std::memcpy(f.celem + CELEM_AP, f.cfld + CFLD_AP, 3);
    std::memcpy(f.celem + delem_off::name, f.cfld + CFLD_NAME, delem_off::kNameLen);
    // The module keeps the elements of its date and numeric fields; the
    // others come from the PCF application's ELEMENT file.
    if ((ce == nullptr || !read_keyed(ce, f.celem, kCelemSize)) &&
        (pcb->elem_arb == nullptr || !read_keyed(pcb->elem_arb, f.celem, kDelemSize)))
      pi_fatal(__LINE__, "can't locate field delem");
    out.push_back(f);
  }
  return out;
}

uint16_t elem_len(const PcfField& f) { return get_le16(f.celem + delem_off::length); }
uint16_t occurrences(const PcfField& f) { return std::max<uint16_t>(get_le16(f.cfld + CFLD_OCC), 1); }
// The value of an occurrence (0-based) inside a record image.
uint8_t* field_value(const PcfField& f, uint8_t* rec, uint16_t occ) {
  return rec + get_le16(f.cfld + CFLD_OFF) + size_t(occ) * elem_len(f);
}

// The external form of a value into `room` characters (blank padded):
// the characters written, -1 when it does not convert.
int external(const PCB* pcb, const uint8_t* delem, uint8_t* value, uint8_t* out, size_t room) {
  std::memset(out, ' ', room);
  const uint8_t* em = em_of(pcb);
  char ap[4] = "   ";
  if (em != nullptr) std::memcpy(ap, em + EM_PCF_AP, 3);
  char ver[3] = {char(pcb->invoc[INVOC_VER]), char(pcb->invoc[INVOC_VER + 1]), 0};
  uint8_t cnv[kCnvSize] = {};
  if (!cv_get_cnv(cnv, delem, ap, ver)) return -1;
  std::string text;
  if (!cv_itoe_text(cnv, value, &text)) return -1;
  size_t n = std::min(text.size(), room);
  std::memcpy(out, text.data(), n);
  return int(n);
}

// ---------------------------------------------------------------- the modification log

bool logs(const PCB* pcb) {
  return is_input(pcb) && pcb->mlog_owner != nullptr && pcb->mlog_owner->mlog_arb != nullptr;
}

void mlog_put(PCB* pcb, uint8_t* rec) {
  ARB* a = pcb->mlog_owner->mlog_arb;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = kMlogSize;
  a->arb_mod = 0;
  if (!fm_write(a)) pi_fatal(__LINE__, "runtime STDMLOG write failed");
}

// The fields of the PCF's first key, segment after segment.
std::vector<const PcfField*> key_fields(const PCB* pcb, const std::vector<PcfField>& fields) {
  std::vector<const PcfField*> out;
  const uint8_t* em = em_of(pcb);
  ARB* pk = em != nullptr ? emrec_arb(em, EM_PCF_KEY_H) : nullptr;
  if (pk == nullptr) return out;
  pk->arb_key_no = 0;
  pk->arb_key = nullptr;
  pk->arb_key_len = 0;
  pk->arb_mod = ARB_FIRST;
  if (!fm_start(pk)) return out;
  uint8_t seg[kPcfKeySize];
  for (;;) {
    pk->arb_rec = seg;
    pk->arb_rlen = pk->arb_cur_len = kPcfKeySize;
    pk->arb_mod = 0;
    if (!fm_rdnxt(pk) || get_le16(seg + PCFK_KEY) != 0) break;
    uint16_t no = get_le16(seg + PCFK_FLD);
    auto f = std::find_if(fields.begin(), fields.end(),
                          [no](const PcfField& x) { return get_le16(x.celem + delem_off::field_no) == no; });
    if (f == fields.end()) pi_fatal(__LINE__, "can't locate key segment cfld");
    out.push_back(&*f);
  }
  return out;
}

// The key of the record in `rec` in external form: the segments of the
// PCF's first key, trailing blanks of each squeezed to one before the next.
void mlog_key(const PCB* pcb, const std::vector<PcfField>& fields, uint8_t* rec, uint8_t* key) {
  std::memset(key, ' ', kMlogValLen);
  size_t used = 0;
  for (const PcfField* f : key_fields(pcb, fields)) {
    if (used > 0) {
      while (used > 0 && key[used - 1] == ' ') --used;
      ++used;
    }
    if (used >= size_t(kMlogValLen)) break;
    int n = external(pcb, f->celem, field_value(*f, rec, 0), key + used, kMlogValLen - used);
    if (n < 0) pi_fatal(__LINE__, "key segment conversion failure");
    used += size_t(n);
  }
}

// A header record of `kind` for the record `rec`, then one field record per
// field occurrence: with its old value from `old` and its new value from
// `now` (null: blank); a change logs only the occurrences holding a changed
// byte.
void mlog(PCB* pcb, uint8_t kind, uint8_t* key_rec, uint8_t* old, uint8_t* now) {
  std::vector<PcfField> fields = pcf_fields(pcb);
  const uint8_t* em = em_of(pcb);
  uint8_t r[kMlogSize];
  std::memset(r, ' ', sizeof r);
  r[MLOG_KIND] = kind;
  if (em != nullptr) {
    std::memcpy(r + MLOG_AP, em + EM_PCF_AP, 3);
    std::memcpy(r + MLOG_NAME, em + EM_PCF_NAME, 8);
  }
  r[MLOG_OCC] = 0;
  mlog_key(pcb, fields, key_rec, r + MLOG_KEY);
  mlog_put(pcb, r);
  for (const PcfField& f : fields) {
    uint16_t n = occurrences(f);
    uint16_t len = elem_len(f);
    for (uint16_t i = 0; i < n; ++i) {
      if (old != nullptr && now != nullptr &&
          std::memcmp(field_value(f, old, i), field_value(f, now, i), len) == 0)
        continue;
      std::memset(r, ' ', sizeof r);
      r[MLOG_KIND] = MLOG_FIELD;
      std::memcpy(r + MLOG_NAME, f.cfld + CFLD_NAME, delem_off::kNameLen);
      r[MLOG_OCC] = uint8_t(get_le16(f.cfld + CFLD_OCC) > 1 ? i + 1 : 0);
      if (old != nullptr && external(pcb, f.celem, field_value(f, old, i), r + MLOG_KEY, kMlogValLen) < 0)
        pi_fatal(__LINE__, "key field conversion failure");
      if (now != nullptr && external(pcb, f.celem, field_value(f, now, i), r + MLOG_NEW, kMlogValLen) < 0)
        pi_fatal(__LINE__, "key field conversion failure");
      mlog_put(pcb, r);
    }
  }
}

// ---------------------------------------------------------------- stamps

void user_stamp(PCB* pcb, uint8_t* rec, int hdr) {
  const uint8_t* em = em_of(pcb);
  int32_t off = em != nullptr ? get_le32s(em + hdr) : -1;
  if (off >= 0) std::memcpy(rec + off, com->com_user_id, sizeof com->com_user_id);
}

void date_stamp_now(PCB* pcb, uint8_t* rec, int hdr, const char* text) {
  const uint8_t* em = em_of(pcb);
  if (em == nullptr) return;
  const uint8_t* b = em + hdr;
  int32_t off = get_le32s(b + PCFS_OFF);
  if (off < 0) return;
  date_stamp st{};
  st.off = uint16_t(off);
  st.len = get_le16(b + PCFS_LEN);
  st.msk = const_cast<uint8_t*>(b + PCFS_MSK);
  st.msk_len = get_le16(b + PCFS_MSK_LEN);
  st.hi = b[PCFS_PARTS];
  st.lo = b[PCFS_PARTS + 1];
  st.type = b[PCFS_TYPE];
  st.ordinal = b[PCFS_PARTS + 2];
  st.h24 = 1;
  date_desc d;
  STAMP_DATE(&d, &st, rec);
  int8_t today[4];
  cv_today(today);
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  int8_t parts[8] = {today[0], today[1], today[2], today[3], int8_t(lt.tm_hour), int8_t(lt.tm_min),
                     int8_t(lt.tm_sec), 0};
  for (int p = 0; p < 8; ++p) d.part[p] = parts[p];
  if (!cv_ston_date(&d)) pi_fatal(__LINE__, text);
}

void stamps(PCB* pcb, uint8_t* rec, bool add) {
  if (add) {
    user_stamp(pcb, rec, EM_PCF_USER_ADD);
    date_stamp_now(pcb, rec, EM_PCF_DATE_ADD, "pi_write() - bad stamp date");
  }
  user_stamp(pcb, rec, EM_PCF_USER_CHG);
  date_stamp_now(pcb, rec, EM_PCF_DATE_CHG, add ? "pi_write() - bad stamp date" : "pi_rewrite() - bad stamp date");
}

}  // namespace

std::vector<uint8_t> pi_pcf_key_values(const PCB* pcb) {
  std::vector<uint8_t> out;
  uint8_t* rec = pcb->pcf_strm != nullptr ? pcb->pcf_strm->arb_rec : nullptr;
  if (rec == nullptr) return out;
  std::vector<PcfField> fields = pcf_fields(pcb);
  for (const PcfField* f : key_fields(pcb, fields)) {
    const uint8_t* v = field_value(*f, rec, 0);
    out.insert(out.end(), v, v + elem_len(*f));
  }
  return out;
}

int pi_commit_mode(const PCB* pcb) {
  const char c = pdf_char(pcb, 13, kPdf13Commit);
  return c >= '0' && c <= '4' ? c - '0' : 0;
}

void pi_commit_record(const PCB* pcb) {
  if (pi_commit_mode(pcb) == 2) fm_commit(1, uint8_t('2'), 0);
}

uint32_t commit_opts(const PCB* pcb) {
  const int mode = pi_commit_mode(pcb);
  return mode >= 2 && mode <= 4 ? kTransaction : 0;
}

namespace {

// ---------------------------------------------------------------- delete protection

bool protected_record(const PCB* pcb, const uint8_t* rec) {
  const uint8_t* em = em_of(pcb);
  if (em == nullptr) return false;
  int32_t flag = get_le32s(em + EM_PCF_DEL_FLAG);
  if (flag >= 0 && rec[flag] == '1') return true;
  int32_t off = get_le32s(em + EM_PCF_USAGE);
  if (off < 0) return false;
  uint8_t type = em[EM_PCF_USAGE + +PCFF_TYPE];
  uint16_t len = get_le16(em + EM_PCF_USAGE + PCFF_LEN);
  const uint8_t* v = rec + off;
  if (type == kElemBinary && (len == 1 || len == 2 || len == 4)) {
    return std::any_of(v, v + len, [](uint8_t c) { return c != 0; });
  }
  if (type == kElemPacked || type == kElemPackedV) return SIG_DIGITS(v, len, nullptr) != 0;
  pi_fatal(__LINE__, "pi_del() - unexpected case switch");
}

// ---------------------------------------------------------------- cascades

// A child of the module as a cascade runs it: its compiled record, with
// its frame and image records read once.
struct CascadeChild {
  uint8_t rec[kCchldSize];
  uint8_t frm[kCfrmSize];
  uint8_t img[kCimgSize];
  bool has_frm = false, has_img = false;
  std::vector<uint8_t> saved;  // the values it passes, as the new record gives them
};

// Reads the record of `sub` whose key-0 sequence word (at `seq_off`) is
// `seq` into `rec`: true when there is one.
bool read_by_seq(const uint8_t* em, EmSub sub, int seq_off, uint32_t seq, uint8_t* rec, uint16_t len) {
  ARB* a = emrec_arb(em, em_handle_off(sub));
  if (a == nullptr || seq == 0) return false;
  std::memset(rec, 0, len);
  put_le32(rec + seq_off, seq);
  return read_keyed(a, rec, len) == 1;
}

// The children of the module that a change (both cascade bits set) or a
// deletion (the delete-cascade switch) of the PCF record runs,
// in child-sequence order.
std::vector<CascadeChild> cascade_children(const PCB* pcb, bool del) {
  std::vector<CascadeChild> out;
  const uint8_t* em = em_of(pcb);
  if (em == nullptr || get_le16(em + EM_CHLD_CNT) == 0) return out;
  ARB* a = emrec_arb(em, em_handle_off(EMS_CCHLD));
  if (a == nullptr) return out;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  CascadeChild c;
  for (;;) {
    a->arb_rec = c.rec;
    a->arb_rlen = a->arb_cur_len = kCchldSize;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    bool runs = del ? cchld_delete_cascade(c.rec) : cchld_change_cascade(c.rec);
    if (runs) out.push_back(c);
  }
  for (CascadeChild& k : out) {
    k.has_frm = read_by_seq(em, EMS_CFRM, CFRM_SEQ, get_le32(k.rec + CCHLD_FRM_SEQ), k.frm, kCfrmSize);
    k.has_img = read_by_seq(em, EMS_CIMG, CIMG_SEQ, get_le32(k.rec + CCHLD_IMG_SEQ), k.img, kCimgSize);
  }
  return out;
}

void make_current(PCB* pcb, CascadeChild& c, bool with_frame) {
  pcb->cur_chld = c.rec;
  if (!with_frame) return;
  if (c.has_frm) pcb->cur_frm = c.frm;
  if (c.has_img) pcb->cur_img = c.img;
}

// Event point 61 or 62 of a child: true when it cancelled.
bool chld_ep_cancelled(PCB* pcb, const CascadeChild& c, uint16_t ep) {
  IiExecBlock blk{};
  blk.pcb = pcb;
  II_EXEC_CHLD(pcb, c.rec, ep, &blk);
  return blk.word[kIiErrCount] != 0;
}

// Runs a child automatically (flag 1 for a change, 2 for a deletion) with
// P as its invoker and `values` as its value area: false when it ended
// fatally (result 32, status 200860, the signal handlers reset).
bool run_cascaded(PCB* pcb, CascadeChild& c, uint8_t flag, std::vector<uint8_t>& values) {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, c.rec + CCHLD_INVOC, kInvocSize);
  inv[INVOC_AUTO] = flag;
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
  bool surfaces = inv[INVOC_KIND] == INVOC_TYPE_SUB || pi_shr_srf(inv);
  put_le32(inv + INVOC_SRF, surfaces ? pcb->show_srf[0] : 0);
  put_le32(inv + INVOC_WND, surfaces ? pcb->show_srf[1] : 0);
  inv[INVOC_ORIGIN] = 'k';
  invoc_set_result(inv, 0);
  {
    PiChildCns passed(pcb, c.rec, inv, values);
    pi_exec(inv);
  }
  if (invoc_result(inv) == INVOC_FATAL) {
    if (pcb->pcf_strm != nullptr) pcb->pcf_strm->arb_stat = PI_ST_CHILD_FATAL;
    pcb->result = PI_RES_NOT_FOUND;
    ss_reset_sig_handler();
    return false;
  }
  return true;
}

// The current frame, image and child of P, put back when a cascade ends.
struct CurrentKept {
  explicit CurrentKept(PCB* p) : pcb(p), frm(p->cur_frm), img(p->cur_img), chld(p->cur_chld) {}
  ~CurrentKept() {
    pcb->cur_frm = frm;
    pcb->cur_img = img;
    pcb->cur_chld = chld;
  }
  PCB* pcb;
  const uint8_t* frm;
  const uint8_t* img;
  const uint8_t* chld;
};

// The change cascade of a rewrite: each change-cascade child whose passed
// values differ between the new record and the before-image runs with the
// new values, the before-image in the record area. 0 when a child ended
// fatally.
int change_cascade(PCB* pcb, uint8_t* rec, uint16_t len) {
  std::vector<CascadeChild> kids = cascade_children(pcb, false);
  if (kids.empty()) return 1;
  CurrentKept kept(pcb);
  const uint32_t level = uint32_t(TRACE_KIVO(kTracePush, 0, kTraceCascade, pcb, nullptr));
  TRACE_KIVO(0, 0, kTraceCascadeSave, pcb, nullptr);
  for (CascadeChild& c : kids) {
    make_current(pcb, c, false);
    chld_ep_cancelled(pcb, c, EP_PRE_INVOCATION);
    c.saved = pi_child_values(pcb, c.rec);
  }
  TRACE_KIVO(kTracePop, level, kTraceCascadeSaved, pcb, nullptr);
  if (pcb->before_img != nullptr) std::memcpy(rec, pcb->before_img, len);
  ep_cancelled(pcb, EP_SET_EXTENDED_VALUES);
  for (CascadeChild& c : kids) {
    make_current(pcb, c, true);
    chld_ep_cancelled(pcb, c, EP_PRE_INVOCATION);
    if (pi_child_values(pcb, c.rec) == c.saved) continue;
    if (!run_cascaded(pcb, c, 1, c.saved)) return 0;
    chld_ep_cancelled(pcb, c, EP_POST_INVOCATION);
  }
  TRACE_KIVO(kTracePop, level, 0, pcb, nullptr);
  return 1;
}

// The delete cascade: every delete-cascade child runs, and the PCF record
// is read again by its record id after each. 0 when a child ended fatally.
int delete_cascade(PCB* pcb) {
  std::vector<CascadeChild> kids = cascade_children(pcb, true);
  if (kids.empty()) return 1;
  CurrentKept kept(pcb);
  const uint32_t level = uint32_t(TRACE_KIVO(kTracePush, 0, kTraceDelCascade, pcb, nullptr));
  for (CascadeChild& c : kids) {
    make_current(pcb, c, true);
    chld_ep_cancelled(pcb, c, EP_PRE_INVOCATION);
    std::vector<uint8_t> values = pi_child_values(pcb, c.rec);
    if (!run_cascaded(pcb, c, 2, values)) return 0;
    chld_ep_cancelled(pcb, c, EP_POST_INVOCATION);
    if (pcb->pcf_strm != nullptr) {
      pi_restore_rid(pcb);
      pi_read(pcb, PI_RD_RID);
    }
  }
  TRACE_KIVO(kTracePop, level, 0, pcb, nullptr);
  return 1;
}

// ---------------------------------------------------------------- the dynamic key

constexpr uint16_t kDynaRidLen = 16;  // room for the record id of any driver

struct DynaKey {
  std::vector<PiDynaSeg> segs;
  ARB* idx = nullptr;            // the index, null until built
  std::vector<uint8_t> val;      // segment values, then the record id
  uint16_t rid_off = 0;
  uint16_t rid_len = 0;          // the PCF stream's record-id length
  bool populating = false;
  int8_t dir_key = -1;           // the index key the last read moved on (-1: none)
  FDB fdb{};
  KDB kdb[3]{};
  std::vector<SDB> sdb;
};

DynaKey* dyna_of(const PCB* pcb) { return static_cast<DynaKey*>(pcb->dyna_key); }

// The index log (KIVO_DYNA_LOG), opened once as the real user, private.
FILE* dyna_log_file() {
  static FILE* f = [] {
    const char* path = std::getenv("KIVO_DYNA_LOG");
    return path != nullptr && *path != '\0' ? ss_fopen_private_as_user(path, true) : nullptr;
  }();
  return f;
}

// One line of the index log: the operation and the index record in
// printable form; the values of no-display elements are not written.
void dyna_log(const DynaKey* k, const char* what, const uint8_t* rec) {
  FILE* f = dyna_log_file();
  if (f == nullptr) return;
  std::fputs(what, f);
  if (rec != nullptr) {
    std::fputs(": ", f);
    size_t off = 0;
    for (const PiDynaSeg& s : k->segs) {
      for (size_t i = 0; i < s.len; ++i) {
        uint8_t c = rec[off + i];
        if (s.hidden) {
          std::fputc('*', f);
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
          std::fputc(c, f);
        } else {
          std::fprintf(f, "\\%02x", c);
        }
      }
      off += s.len;
    }
    for (size_t i = 0; i < k->rid_len; ++i) std::fprintf(f, "\\%02x", rec[k->rid_off + i]);
    std::fputc('\n', f);
  }
  std::fflush(f);
}

void dyna_close(DynaKey* k) {
  k->dir_key = -1;
  if (k->idx != nullptr) {
    k->idx->arb_mod = ARB_CLOSE_SCRATCH;
    FM_CLOSE(k->idx, ARB_CLOSE_SCRATCH);
  }
  k->idx = nullptr;
}

bool dyna_active(const PCB* pcb) {
  const DynaKey* k = dyna_of(pcb);
  return k != nullptr && !k->segs.empty() && !k->populating && is_input(pcb);
}

// The index record of the record now in the PCF record area.
void dyna_fill(DynaKey* k, const uint8_t* rid, uint16_t rid_len) {
  size_t off = 0;
  for (const PiDynaSeg& s : k->segs) {
    std::memcpy(k->val.data() + off, s.addr, s.len);
    off += s.len;
  }
  std::memset(k->val.data() + k->rid_off, 0, kDynaRidLen);
  if (rid != nullptr) std::memcpy(k->val.data() + k->rid_off, rid, std::min(rid_len, kDynaRidLen));
}

int idx_op(DynaKey* k, int (*op)(ARB*), uint8_t key_no, uint32_t mod, uint8_t* rec) {
  ARB* a = k->idx;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(k->val.size());
  a->arb_key_no = key_no;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = mod;
  return op(a);
}

// Invokes the system process that lets the user stop the building: its
// result.
uint32_t dyna_prompt(PCB* pcb) {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, kDynaCancelAp, "00", PT_INPUT, kDynaCancelName, 'k');
  inv[INVOC_KIND] = INVOC_TYPE_SUB;
  put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
  put_le32(inv + INVOC_WND, pcb->show_srf[1]);
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
  pi_exec(inv);
  return invoc_result(inv);
}

uint32_t prompt_every() {
  const char* v = std::getenv("KIVO_DYNAKEY_PROMPT");
  long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? uint32_t(n) : 1000;
}

// Reads the whole PCF and writes one index record per accepted record;
// 0 when the user abandoned the building (the index is dropped).
int dyna_populate(PCB* pcb, DynaKey* k) {
  if (FILE* f = dyna_log_file()) std::fputs("Populate...\n", f);
  std::vector<std::vector<uint8_t>> saved;
  for (const PiDynaSeg& s : k->segs) saved.emplace_back(s.addr, s.addr + s.len);
  uint8_t* mode = pdf_byte(pcb, 11, kPdf11Phase);
  uint8_t old_mode = mode != nullptr ? *mode : 0;
  if (mode != nullptr) *mode = 5;
  k->populating = true;
  ARB* s = pcb->pcf_strm;
  s->arb_key = nullptr;
  s->arb_key_len = 0;
  s->arb_mod = ARB_FIRST;
  int ok = fm_start(s);
  uint32_t every = prompt_every(), count = 0;
  while (ok && pi_rdnxt(pcb, 0) == 1) {
    k->rid_len = uint16_t(std::min<uint32_t>(s->arb_rid_len, kDynaRidLen));
    dyna_fill(k, s->arb_rec_id_area, k->rid_len);
    if (!idx_op(k, fm_write, 0, 0, k->val.data())) pi_fatal(__LINE__, "dyna_populate() - index write failed");
    if (++count % every == 0 && dyna_prompt(pcb) == INVOC_CANCEL) {
      ok = 0;
      break;
    }
  }
  k->populating = false;
  if (mode != nullptr) *mode = old_mode;
  for (size_t i = 0; i < k->segs.size(); ++i) std::memcpy(k->segs[i].addr, saved[i].data(), saved[i].size());
  if (!ok) dyna_close(k);
  return ok;
}

// Builds the index on its first use: 1, or 0 when it could not be had.
int dyna_create(PCB* pcb, DynaKey* k) {
  if (k->idx != nullptr) return 1;
  size_t n = k->segs.size();
  // Key 0: the segments and the record id; key 1: the record id; key 2:
  // key 0 in reverse order, for reading backwards (a memory file reads
  // forwards only).
  k->sdb.assign(2 * n + 3, SDB{});
  uint16_t off = 0;
  for (size_t i = 0; i < n; ++i) {
    const PiDynaSeg& s = k->segs[i];
    uint8_t type = SDB_TEXT;
    uint16_t len = s.len;
    if (s.type == kElemBinary) type = SDB_BINARY;
    if (s.type == kElemDateBj || s.type == kElemDateBg) {
      type = SDB_BINARY;
      len = 4;
    }
    init_sdb_func(&k->sdb[i], 0, off, len, type, uint8_t(s.ord));
    k->sdb[n + 2 + i] = k->sdb[i];
    k->sdb[n + 2 + i].sdb_ord = s.ord == '-' ? '+' : '-';
    off = uint16_t(off + s.len);
  }
  k->rid_off = off;
  k->val.assign(size_t(off) + kDynaRidLen, 0);
  init_sdb_func(&k->sdb[n], 0, off, kDynaRidLen, SDB_TEXT, '+');
  init_sdb_func(&k->sdb[n + 1], 0, off, kDynaRidLen, SDB_TEXT, '+');
  init_sdb_func(&k->sdb[2 * n + 2], 0, off, kDynaRidLen, SDB_TEXT, '-');
  INIT_KDB(&k->kdb[0], 0, '+', 0, k->sdb.data(), uint8_t(n + 1));
  INIT_KDB(&k->kdb[1], 1, '+', 0, &k->sdb[n + 1], 1);
  INIT_KDB(&k->kdb[2], 2, '+', 0, &k->sdb[n + 2], uint8_t(n + 1));
  INIT_FDB(&k->fdb, FI_KIND_MEM, uint16_t(k->val.size()), 0, k->kdb, 3);
  k->fdb.fdb_org = FI_ORG_INDEXED;
  char name[9];
  std::snprintf(name, sizeof name, "%08X", pi_pcb_handle(pcb));
  std::memcpy(k->fdb.fdb_path.path_ap, " PI", 3);
  std::memcpy(k->fdb.fdb_path.path_ver, "00", 2);
  std::memcpy(k->fdb.fdb_path.path_nam, name, 8);
  std::memcpy(k->fdb.fdb_path.path_db, "DYN", 3);
  uint32_t scope = pcb->pool != nullptr ? pcb->pool->scope : com->com_gbl_scope;
  if (!FM_CREATE(&k->fdb, scope, 0, FI_OPT_LEAVE_OPEN, 15, 15)) return 0;
  k->idx = k->fdb.fdb_arb;
  return dyna_populate(pcb, k);
}

// The PCF record whose id the index record in `val` holds, read into the
// record area.
int read_by_rid(PCB* pcb, DynaKey* k, uint32_t options) {
  ARB* s = pcb->pcf_strm;
  uint8_t local[kDynaRidLen];
  uint8_t* own = s->arb_rec_id_area;
  uint8_t* area = own != nullptr ? own : local;
  std::memcpy(area, k->val.data() + k->rid_off, k->rid_len);
  s->arb_rec_id_area = area;
  s->arb_rid_len = k->rid_len;
  s->arb_mod = (options & PI_RD_HOLD) | ARB_REC_ID;
  int ok = fm_read(s);
  if (s->arb_rec_id_area == local) s->arb_rec_id_area = nullptr;
  return ok;
}

int dyna_read(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  DynaKey* k = dyna_of(pcb);
  uint32_t options = s->arb_mod;
  if (!dyna_active(pcb) || !dyna_create(pcb, k)) {
    s->arb_mod = options;
    return fm_read(s);
  }
  dyna_fill(k, nullptr, 0);
  std::vector<uint8_t> want(k->val.begin(), k->val.begin() + k->rid_off);
  char what[32];
  std::snprintf(what, sizeof what, "Read (mod=%04x)", unsigned(options & 0xFFFF));
  if (!idx_op(k, fm_read, 0, 0, k->val.data()) || std::memcmp(k->val.data(), want.data(), want.size()) != 0) {
    dyna_log(k, what, nullptr);
    s->arb_stat = PI_ST_NO_REC;
    return 0;
  }
  dyna_log(k, what, k->val.data());
  k->dir_key = 0;
  return read_by_rid(pcb, k, options);
}

int dyna_next(PCB* pcb, bool forward) {
  ARB* s = pcb->pcf_strm;
  DynaKey* k = dyna_of(pcb);
  uint32_t options = s->arb_mod;
  if (!dyna_active(pcb) || !dyna_create(pcb, k)) {
    s->arb_mod = options;
    return forward ? fm_rdnxt(s) : fm_rdprv(s);
  }
  uint32_t first = forward ? PI_RD_FWD : PI_RD_BACK;
  uint8_t key_no = forward ? 0 : 2;
  if ((options & first) || k->dir_key < 0) {
    k->idx->arb_key = nullptr;
    k->idx->arb_key_len = 0;
    k->idx->arb_key_no = key_no;
    k->idx->arb_mod = ARB_FIRST;
    fm_start(k->idx);
  } else if (k->dir_key != key_no) {
    // Turning round: the current index record again, on the other key.
    idx_op(k, fm_read, key_no, 0, k->val.data());
  }
  k->dir_key = int8_t(key_no);
  if (!idx_op(k, fm_rdnxt, key_no, 0, k->val.data())) {
    s->arb_stat = k->idx->arb_stat;
    return 0;
  }
  dyna_log(k, forward ? "Readnext" : "Readprev", k->val.data());
  return read_by_rid(pcb, k, options);
}

// Locates the index record of the current PCF record by its record id,
// held.
int dyna_locate(PCB* pcb, DynaKey* k) {
  std::memset(k->val.data() + k->rid_off, 0, kDynaRidLen);
  std::memcpy(k->val.data() + k->rid_off, pcb->rid, std::min(pcb->rid_len, kDynaRidLen));
  return idx_op(k, fm_read, 1, ARB_EXACT | ARB_HOLD, k->val.data());
}

bool dyna_built(const PCB* pcb) { return dyna_active(pcb) && dyna_of(pcb)->idx != nullptr; }

int dyna_write(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (!fm_write(s)) return 0;
  if (dyna_built(pcb)) {
    DynaKey* k = dyna_of(pcb);
    // Not every driver returns the new record's id: read it back by key.
    s->arb_mod = ARB_EXACT;
    if (!fm_read(s) || s->arb_rec_id_area == nullptr) return 1;
    dyna_fill(k, s->arb_rec_id_area, k->rid_len);
    dyna_log(k, "Write", k->val.data());
    idx_op(k, fm_write, 0, 0, k->val.data());
  }
  return 1;
}

int dyna_rewrite(PCB* pcb, ARB* s) {
  if (!dyna_built(pcb)) return fm_rewrite(s);
  DynaKey* k = dyna_of(pcb);
  int located = dyna_locate(pcb, k);
  if (located) dyna_log(k, "Rewrite - before", k->val.data());
  if (!fm_rewrite(s)) {
    if (located) fm_release(k->idx);
    return 0;
  }
  if (located) idx_op(k, fm_del, 1, 0, k->val.data());
  dyna_fill(k, pcb->rid, pcb->rid_len);
  dyna_log(k, "Rewrite - after", k->val.data());
  idx_op(k, fm_write, 0, 0, k->val.data());
  return 1;
}

int dyna_del(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (!dyna_built(pcb)) return fm_del(s);
  DynaKey* k = dyna_of(pcb);
  int located = dyna_locate(pcb, k);
  if (!fm_del(s)) {
    if (located) fm_release(k->idx);
    return 0;
  }
  if (located) {
    dyna_log(k, "Delete", k->val.data());
    idx_op(k, fm_del, 1, 0, k->val.data());
  }
  return 1;
}

}  // namespace

void CPY_RID(PCB* pcb, ARB* strm) {
  if (strm == nullptr) return;
  uint16_t n = uint16_t(strm->arb_rid_len);
  if (n > pcb->rid_len || pcb->rid == nullptr) {
    if (pcb->rid != nullptr) mm_free(pcb->rid);
    MmPool* pool = pcb->pool != nullptr ? pcb->pool : mm_scope_pool();
    pcb->rid = static_cast<uint8_t*>(mm_alloc(pool, n == 0 ? 1 : n));
  }
  pcb->rid_len = n;
  if (n != 0 && strm->arb_rec_id_area != nullptr) std::memcpy(pcb->rid, strm->arb_rec_id_area, n);
}

namespace {
// The security class of the record the PCF stream holds.
int32_t rec_class(const PCB* pcb) {
  if (pcb->pcf_fa == nullptr || pcb->pcf_strm == nullptr) return -1;
  return pi_rec_class(pi_file_area(pcb->pcf_fa)->cfi, pcb->pcf_strm->arb_rec);
}
}  // namespace

int pi_read(PCB* pcb, uint32_t options) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return fail(pcb, PI_ST_NO_REC);
  set_holds(pcb, options, read_holds(pcb));
  TRACE_KIVO(kTraceFileEvent, 0, (options & PI_RD_RID) ? kTraceReadRid : kTraceReadKey, pcb, fm_path(s));
  bool held = false;
  if (!dyna_read(pcb)) {
    pcb->result = PI_RES_NOT_FOUND;
    if (!conflict(s)) return traced_status(pcb, 0);
    held = true;
  }
  if (!pi_chk_priv(pcb, pcb->profile, rec_class(pcb), 1, "read")) {
    TRACE_KIVO(0, 0, kTraceReadDenied, pcb, nullptr);
    if (options & PI_RD_EXACT) return fail_status(pcb, PI_RES_NOT_FOUND, PI_ST_NO_REC);
    return pi_rdnxt(pcb, options & ~uint32_t(PI_RD_FWD));
  }
  keep_record(pcb, held);
  set_accepted(pcb, '1');
  if (ep_cancelled(pcb, EP_POST_PCF_READ)) return fail(pcb, PI_RES_READ_CANCEL);
  if (!accepted(pcb)) {
    if ((options & PI_RD_EXACT) && !(options & PI_RD_FWD)) return fail_status(pcb, PI_ST_NO_REC, PI_ST_NO_REC);
    return pi_rdnxt(pcb, options & ~uint32_t(PI_RD_FWD));
  }
  if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
  return held ? 0 : 1;
}

int pi_exists(PCB* pcb, uint32_t options) { return pi_read(pcb, options | PI_RD_EXISTS); }

namespace {
// Reading on in either direction: `first` is the positioning option of
// that direction, cleared before a passed-over record; reading forward
// uses the record-accepted flag.
int read_on(PCB* pcb, uint32_t options, bool forward) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return 1;
  const uint32_t first = forward ? PI_RD_FWD : PI_RD_BACK;
  if (forward) set_accepted(pcb, '0');
  for (;;) {
    set_holds(pcb, options, next_holds(pcb));
    TRACE_KIVO(0, 0, forward ? kTraceReadNext : kTraceReadPrev, pcb, nullptr);
    bool held = false;
    if (!dyna_next(pcb, forward)) {
      pcb->result = PI_RES_NOT_FOUND;
      if (!conflict(s)) return traced_status(pcb, 0);
      held = true;
    }
    if (!pi_chk_priv(pcb, pcb->profile, rec_class(pcb), 1, "readNext")) {
      TRACE_KIVO(0, 0, kTraceReadDenied, pcb, nullptr);
      if ((options & PI_RD_EXACT) && !(options & first)) return fail_status(pcb, PI_RES_NOT_FOUND, PI_ST_NO_REC);
      options &= ~first;
      continue;
    }
    keep_record(pcb, held);
    if (forward) set_accepted(pcb, '1');
    if (ep_cancelled(pcb, EP_POST_PCF_READ)) return fail(pcb, PI_RES_READ_CANCEL);
    if (forward && !accepted(pcb)) {
      options &= ~first;
      continue;
    }
    if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
    if (forward && !accepted(pcb)) {
      options &= ~first;
      continue;
    }
    return held ? 0 : 1;
  }
}
}  // namespace

int pi_rdnxt(PCB* pcb, uint32_t options) { return read_on(pcb, options, true); }
int pi_rdprv(PCB* pcb, uint32_t options) { return read_on(pcb, options, false); }

void pi_release_pcf(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return;
  PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
  (void)fm_release(s);
  if (fa != nullptr && fa->hold != nullptr && fa->hold != s) (void)fm_release(fa->hold);
  if (fa != nullptr) fa->hold = nullptr;
}

int pi_write(PCB* pcb) {
  if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
  if (ep_cancelled(pcb, EP_PRE_PCF_UPDATE)) return fail(pcb, PI_RES_PRE_UPD_CANCEL);
  ARB* s = pcb->pcf_strm;
  if (s != nullptr) {
    stamps(pcb, s->arb_rec, true);
    s->arb_mod = commit_opts(pcb);
    TRACE_KIVO(0, 0, kTraceWrite, pcb, nullptr);
    if (!dyna_write(pcb)) {
      traced_status(pcb, 0);
      if (s->arb_stat == kStEventCancel) scope_jump(INVOC_EXIT);
      return fail(pcb, PI_RES_NOT_FOUND);
    }
    CPY_RID(pcb, s);
    if (logs(pcb)) mlog(pcb, MLOG_ADD, s->arb_rec, nullptr, s->arb_rec);
    if (pcb->before_img != nullptr) std::memcpy(pcb->before_img, s->arb_rec, rec_len(s));
  }
  if (ep_cancelled(pcb, EP_POST_PCF_UPDATE)) return fail(pcb, PI_RES_POST_UPD_CANCEL);
  return 1;
}

int pi_rewrite(PCB* pcb) {
  if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
  if (ep_cancelled(pcb, EP_PRE_PCF_UPDATE)) return fail(pcb, PI_RES_PRE_UPD_CANCEL);
  ARB* s = pcb->pcf_strm;
  if (s != nullptr) {
    uint8_t* rec = s->arb_rec;
    uint16_t len = rec_len(s);
    stamps(pcb, rec, false);
    // The rewrite goes through the holding stream when another stream
    // holds the record, sharing the PCF stream's record area; its status
    // and record id come back to the PCF stream.
    PiFileArea* fa = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa) : nullptr;
    ARB* via = fa != nullptr && fa->hold != nullptr ? fa->hold : s;
    uint8_t* via_rec = via->arb_rec;
    if (via != s) {
      via->arb_rec = rec;
      via->arb_rlen = s->arb_rlen;
      via->arb_cur_len = s->arb_cur_len;
    }
    via->arb_mod = commit_opts(pcb);
    TRACE_KIVO(0, 0, kTraceRewrite, pcb, nullptr);
    int ok = dyna_rewrite(pcb, via);
    if (via != s) {
      via->arb_rec = via_rec;
      s->arb_stat = via->arb_stat;
      if (via->arb_rec_id_area != nullptr && s->arb_rec_id_area != nullptr && via->arb_rid_len <= s->arb_rid_len) {
        std::memcpy(s->arb_rec_id_area, via->arb_rec_id_area, via->arb_rid_len);
        s->arb_rid_len = via->arb_rid_len;
      }
    }
    if (ok && fa != nullptr) fa->hold = nullptr;
    if (!ok && s->arb_stat == kStEventCancel) scope_jump(INVOC_CANCEL);
    CPY_RID(pcb, s);
    if (!ok) {
      uint32_t status = s->arb_stat;
      traced_status(pcb, 0);
      if (pcb->before_img != nullptr) {
        s->arb_rec = pcb->before_img;
        s->arb_mod = kRereadOpts;
        fm_read(s);
        s->arb_rec = rec;
        s->arb_stat = status;
      }
      return fail(pcb, PI_RES_NOT_FOUND);
    }
    if (pcb->before_img != nullptr && logs(pcb) && std::memcmp(pcb->before_img, rec, len) != 0)
      mlog(pcb, MLOG_CHG, rec, pcb->before_img, rec);
    if (pcb->after_img != nullptr) std::memcpy(pcb->after_img, rec, len);
    if (!change_cascade(pcb, rec, len)) return 0;
    if (pcb->after_img != nullptr) std::memcpy(rec, pcb->after_img, len);
    if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
    if (ep_cancelled(pcb, EP_POST_PCF_UPDATE)) return fail(pcb, PI_RES_POST_UPD_CANCEL);
    if (pcb->before_img != nullptr) std::memcpy(pcb->before_img, rec, len);
    return 1;
  }
  if (ep_cancelled(pcb, EP_SET_EXTENDED_VALUES)) return fail(pcb, PI_RES_EXT_CANCEL);
  if (ep_cancelled(pcb, EP_POST_PCF_UPDATE)) return fail(pcb, PI_RES_POST_UPD_CANCEL);
  return 1;
}

int pi_del(PCB* pcb) {
  if (ep_cancelled(pcb, EP_PRE_PCF_UPDATE)) return fail(pcb, PI_RES_PRE_UPD_CANCEL);
  ARB* s = pcb->pcf_strm;
  if (s != nullptr && pdf_op_phase(pdf_char(pcb, 9, kPdf9OpPhase)) == 2 && protected_record(pcb, s->arb_rec))
    return fail_status(pcb, PI_RES_NOT_FOUND, PI_ST_DEL_REFUSED);
  if (!delete_cascade(pcb)) return 0;
  if (s == nullptr) {
    if (ep_cancelled(pcb, EP_POST_PCF_UPDATE)) return fail(pcb, PI_RES_POST_UPD_CANCEL);
    return 1;
  }
  if (logs(pcb)) mlog(pcb, MLOG_DEL, s->arb_rec, s->arb_rec, nullptr);
  s->arb_mod = 0;
  TRACE_KIVO(0, 0, kTraceDelete, pcb, nullptr);
  if (!dyna_del(pcb)) return fail(pcb, PI_RES_NOT_FOUND);
  if (ep_cancelled(pcb, EP_POST_PCF_UPDATE)) return fail(pcb, PI_RES_POST_UPD_CANCEL);
  return 1;
}

void pi_dyna_add(PCB* pcb, const PiDynaSeg* seg) {
  DynaKey* k = dyna_of(pcb);
  if (seg == nullptr) {
    if (k != nullptr) dyna_close(k);
    delete k;
    pcb->dyna_key = nullptr;
    return;
  }
  if (k == nullptr) {
    k = new DynaKey;
    pcb->dyna_key = k;
  }
  if (k->idx != nullptr) {
    dyna_close(k);
    k->segs.clear();
  }
  auto same = std::find_if(k->segs.begin(), k->segs.end(), [seg](const PiDynaSeg& s) { return s.addr == seg->addr; });
  if (same != k->segs.end()) {
    same->ord = same->ord == '-' ? '+' : '-';
  } else {
    k->segs.push_back(*seg);
  }
}

int pi_dyna_bld(PCB* pcb, const PiDynaSeg* segs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    PiDynaSeg s = segs[i];
    s.ord = '+';
    pi_dyna_add(pcb, &s);
  }
  return 1;
}

std::string pi_dyna_desc(const PCB* pcb) {
  std::string out;
  const DynaKey* k = dyna_of(pcb);
  if (k == nullptr) return out;
  for (const PiDynaSeg& s : k->segs) {
    if (!out.empty()) out += ", ";
    std::string name(s.name, sizeof s.name);
    name.erase(name.find_last_not_of(" \0", std::string::npos, 2) + 1);
    out += name;
    if (s.ord == '-') out += "(-)";
  }
  return out;
}

int PI_DYNA_BLD(void* const* args, int count) {
  if (count < 1 || args[0] == nullptr) return 0;
  PCB* pcb = static_cast<PCB*>(args[0]);
  std::vector<PcfField> fields;
  std::vector<PiDynaSeg> segs;
  for (Pif* p = ii_pif_first_arg(); p != nullptr; p = ii_pif_next_arg(p)) {
    uint8_t at = p->area_type();
    if (at != 1 && at != 5 && at != 7) continue;
    const uint8_t* d = p->delem();
    // A field passed by reference is its own segment; a copy names the
    // PCF field of the same name in the record area.
    uint8_t* addr = p->caller;
    if (addr == nullptr && pcb->pcf_strm != nullptr && pcb->pcf_strm->arb_rec != nullptr) {
      if (fields.empty()) fields = pcf_fields(pcb);
      auto f = std::find_if(fields.begin(), fields.end(), [d](const PcfField& x) {
        return std::memcmp(x.cfld + CFLD_NAME, d + delem_off::name, delem_off::kNameLen) == 0;
      });
      if (f != fields.end()) addr = field_value(*f, pcb->pcf_strm->arb_rec, 0);
    }
    if (addr == nullptr) continue;
    PiDynaSeg seg{};
    seg.addr = addr;
    seg.len = get_le16(d + delem_off::length);
    seg.type = d[delem_off::type];
    seg.ord = '+';
    // The element's display byte "0" marks a no-display field: its value
    // never reaches the index log.
    seg.hidden = d[delem_off::dspl] == '0' ? 1 : 0;
    std::memset(seg.name, ' ', sizeof seg.name);
    std::memcpy(seg.name, d + delem_off::name, delem_off::kNameLen);
    segs.push_back(seg);
  }
  return pi_dyna_bld(pcb, segs.data(), segs.size());
}

void pi_restore_rid(PCB* pcb) {
  ARB* s = pcb->pcf_strm;
  if (s != nullptr && s->arb_rec_id_area != nullptr && pcb->rid != nullptr)
    std::memcpy(s->arb_rec_id_area, pcb->rid, pcb->rid_len);
}

uint8_t* pi_val_area(const uint8_t* invoc) {
  return static_cast<uint8_t*>(pi_invoc_buf(get_le32(invoc + INVOC_VAL_AREA)));
}
