// Widgets of a compiled process (pcchr.h): design widgets found by their
// owner, master widget records, WDGT records with their RES records, the
// images' CCHR records and shortcut letters.
//
// What holds:
// - Widget numbers run from 1 in the order the WDGT records are written
//   (pc->next_wdgt); a widget that is not written takes no number.
// - Two widgets of one image with the same name and sequence word differ
//   in their duplicate counter (1, 2, ...).
// - A widget's resource slots are its eleven (kinds 0-10); a slot in use
//   names a RES record that was written. RES numbers run from 1 (the
//   header's count is the last), and a RES record holds every data byte
//   its length states.
// - On one row of an image no two CCHR records share a column of the
//   first 256.
#include "compiler/internal/pcchr.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcimg.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/pcpcf.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/system.h"
#include "foundation/foundation.h"
#include "dictionary/dictionary.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr int kFieldName = 22;

// The key prefix of a design widget of an owner record, and the bytes a
// matching record must also have; false for a kind without owner form.
struct WdgtKey {
  uint8_t key[kDwdgtKey];
  uint16_t prefix;
  bool item;   // row and column must match
  bool child;  // slot and child number must match
};

bool owner_key(int kind, const uint8_t* owner, WdgtKey* k) {
  std::memset(k->key, 0, sizeof k->key);
  put_le32(k->key + mwdgt::kind, uint32_t(kind));
  std::memcpy(k->key + mwdgt::ptype, owner, 31);
  k->key[mwdgt::ftype] = owner[31];
  std::memcpy(k->key + mwdgt::fno, owner + 32, 4);
  k->key[mwdgt::key42] = k->key[mwdgt::key42 + 1] = ' ';
  for (int at : {mwdgt::row, mwdgt::col}) put_le32(k->key + at, kWdgtUnset);
  k->item = k->child = false;
  switch (kind) {
    case kWdgtFrame:
      k->prefix = mwdgt::img;
      return true;
    case kWdgtImage:
      k->key[mwdgt::img] = owner[36];
      k->prefix = mwdgt::img + 1;
      return true;
    case kWdgtItem:  // ITEM: row and column at 40 and 44
      k->key[mwdgt::img] = owner[36];
      std::memcpy(k->key + mwdgt::row, owner + 40, 4);
      std::memcpy(k->key + mwdgt::col, owner + 44, 4);
      k->prefix = mwdgt::img + 1;
      k->item = true;
      return true;
    case kWdgtChild:  // CHILD: slot at 37, child number at 40
      k->key[mwdgt::img] = owner[36];
      k->key[mwdgt::slot] = owner[37];
      std::memcpy(k->key + mwdgt::chld, owner + 40, 4);
      k->prefix = mwdgt::img + 1;
      k->child = true;
      return true;
    default:
      return false;
  }
}

bool matches(const WdgtKey& k, const uint8_t* r) {
  if (k.item && std::memcmp(r + mwdgt::row, k.key + mwdgt::row, 8) != 0) return false;
  if (k.child && (r[mwdgt::slot] != k.key[mwdgt::slot] || get_le32(r + mwdgt::chld) != get_le32(k.key + mwdgt::chld)))
    return false;
  return true;
}

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// Design RESOURCE record (its fields in dictionary/internal/pidict.h): the key's first
// word is -1 for a named resource, then 255, name, 255, zeros, blanks.
constexpr uint32_t kDresNamed = 0xFFFFFFFFu;
constexpr int kResMaxData = kResMaxSize - kResHdrSize;  // 2048

constexpr int kChrColumns = 256;  // columns of the occupancy table
constexpr uint32_t kMsgChrOverlap = 101950;
constexpr uint8_t kChrWidgetBorder = 10;
constexpr uint8_t kChrWidgetType = 4;

// A line of the compile's trace: the build log (KIVO_EM_BLD_LOG), which
// the end of the compile appends its summary to.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
  const char* path = std::getenv("KIVO_EM_BLD_LOG");
  if (path == nullptr || *path == '\0') return;
  std::FILE* f = ss_fopen_private_as_user(path, true);
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fclose(f);
}

const char* text30(const uint8_t* name, char* out) {
  std::memcpy(out, name, 30);
  out[30] = '\0';
  return out;
}

}  // namespace

void camelCase(uint8_t* out, int out_len, const uint8_t* text, int len) {
  std::memset(out, ' ', size_t(out_len));
  int n = 0;
  bool start = true;
  for (int i = 0; i < len && n < out_len; ++i) {
    uint8_t c = text[i];
    if (c == ' ' || c == 0) {
      start = true;
      continue;
    }
    out[n++] = start ? upper(c) : uint8_t(std::tolower(c));
    start = false;
  }
}

int pc_find_dwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* dwdgt) {
  if (pc == nullptr || pc->cap == nullptr || owner == nullptr) return 0;
  ARB* arb = pc_dsgn_arb(pc->cap, PCD_WIDGET);
  if (arb == nullptr) return 0;
  if (kind == kWdgtByKey) {
    std::memset(dwdgt, 0, kDwdgtSize);
    std::memcpy(dwdgt, owner, kDwdgtKey);
    return emrec_read_key(arb, 0, dwdgt, kDwdgtSize);
  }
  WdgtKey k;
  if (!owner_key(kind, owner, &k)) return 0;
  ARB* strm = pc_attach(pc, arb, k.key, k.prefix);
  if (strm == nullptr) return 0;
  int found = 0;
  for (int more = pc_first_rec(strm, dwdgt, kDwdgtSize); more; more = pc_next_rec(strm, dwdgt, kDwdgtSize)) {
    if (matches(k, dwdgt)) {
      found = 1;
      break;
    }
  }
  fm_detach(strm);
  return found;
}

int pc_find_named_mwdgt(PcBlk* pc, const char* name, uint8_t* master) {
  if (pc == nullptr || pc->cap == nullptr) return 0;
  ARB* arb = pc_dsgn_arb(pc->cap, PCD_WIDGET);
  if (arb == nullptr) return 0;
  uint8_t key[mwdgt::ftype] = {};
  std::memset(key + mwdgt::pname, ' ', 30);
  std::memcpy(key + mwdgt::pname, name, std::min<size_t>(std::strlen(name), 30));
  ARB* strm = pc_attach(pc, arb, key, sizeof key);
  if (strm == nullptr) return 0;
  uint8_t d[kDwdgtSize];
  int found = pc_first_rec(strm, d, kDwdgtSize);
  fm_detach(strm);
  return found ? pc_make_mwdgt_from_dwdgt(pc, d, master) : 0;
}

namespace {

// The drag properties of a design widget from the application's property
// file (object kind "WIDGET", the widget's 64-byte key as object name):
// the drag source application and name as they stand, its invocation type
// and the option through their tokens of the development application.
// A property that is missing, or a text no token knows, leaves the default.
void drag_props(ARB* props, uint8_t* m) {
  uint8_t v[kPropValueLen];
  if (pi_get_prop(props, "WIDGET", m, kMwdgtKeySize, "D SRC AP", v)) std::memcpy(m + mwdgt::drag_ap, v, 3);
  if (pi_get_prop(props, "WIDGET", m, kMwdgtKeySize, "D SRC NAME", v)) std::memcpy(m + mwdgt::drag_name, v, 30);
  uint8_t token[22];
  if (pi_get_prop(props, "WIDGET", m, kMwdgtKeySize, "D SRC INV TYPE", v)) {
    put_text(token, sizeof token, "INVOC TYPE");
    int32_t n = lookup_token_value("0AD", "00", token, v);
    if (n >= 0 && n <= 255) m[mwdgt::drag_invoc] = uint8_t(n);
  }
  if (pi_get_prop(props, "WIDGET", m, kMwdgtKeySize, "OPTION 2", v)) {
    put_text(token, sizeof token, "OPT");
    int32_t n = lookup_token_value("0AD", "00", token, v);
    if (n >= 0 && n <= 65535) put_le16(m + mwdgt::option, uint16_t(n));
  }
}

}  // namespace

int pc_make_mwdgt_from_dwdgt(PcBlk* pc, const uint8_t* dwdgt, uint8_t* master) {
  pi_init_mwdgt(master);
  if (dwdgt == nullptr) return 0;
  std::memcpy(master, dwdgt, kDwdgtSize);
  // A drop target reads and writes the runtime's drop files.
  if (master[mwdgt::wtype] == 'Z') {
    uint8_t* la = pc_ap("0LA", pc);
    for (const char* name : {"SLCTKEYS", "DROPINFO", "DROPPROP"}) {
      uint8_t cfi[kCfiSize];
      if (la != nullptr && pc_fi(la, name, cfi, pc)) (void)pc_cfi_add_access(pc, cfi, PC_ACC_WRITE | PC_ACC_DELETE);
    }
  }
  if (pc->prop_arb != nullptr) drag_props(pc->prop_arb, master);
  return 1;
}

int pc_find_mwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* master) {
  uint8_t d[kDwdgtSize];
  if (!pc_find_dwdgt(pc, kind, owner, d)) return 0;
  return pc_make_mwdgt_from_dwdgt(pc, d, master);
}

uint16_t pc_cmpl_wdgt(PcBlk* pc, const uint8_t* m, const uint8_t* citm) {
  if (m == nullptr) return kNoWdgt;
  return cmpl_wdgt(pc, m, citm);
}

uint16_t cmpl_wdgt(PcBlk* pc, const uint8_t* m, const uint8_t* citm) {
  uint32_t kind = get_le32(m + mwdgt::kind);
  uint8_t w[kWdgtSize] = {};
  if (kind == kWdgtRowLabel || kind == kWdgtItem || kind == kWdgtButton) {
    uint8_t* cimg = pc_find_cimg(pc, pc_find_cfrm(pc, m[mwdgt::ftype], get_le32(m + mwdgt::fno)), m[mwdgt::img]);
    if (cimg == nullptr) return kNoWdgt;
    put_le16(w + WDGT_IMG_SEQ, uint16_t(get_le32(cimg + CIMG_SEQ)));
    put_le32(w + WDGT_POS, get_le32(m + mwdgt::row));
    put_le32(w + WDGT_POS + 4, get_le32(m + mwdgt::col));
    put_le32(w + WDGT_POS + 8, get_le32(m + mwdgt::rows));
    put_le32(w + WDGT_POS + 12, get_le32(m + mwdgt::cols));
  } else {
    for (int i = 0; i < 4; ++i) put_le32(w + WDGT_POS + 4 * i, kWdgtUnset);
  }
  put_le32(w + WDGT_KIND, kind);
  std::memcpy(w + WDGT_ATTR, m + mwdgt::border, kMwdgtAttr);
  std::memcpy(w + WDGT_DRAG, m + mwdgt::drag_ap, kMwdgtSize - mwdgt::drag_ap);
  std::memcpy(w + WDGT_NAME, m + mwdgt::name, 30);
  w[WDGT_RES_KIND] = m[mwdgt::res_kind];
  std::memcpy(w + WDGT_RES_NAME, m + mwdgt::res_name, 30);
  std::memcpy(w + WDGT_RES_AP, m + mwdgt::res_ap, 3);
  uint8_t* label = w + WDGT_ATTR + (mwdgt::label - mwdgt::border);
  if (kind == kWdgtItem && m[mwdgt::ptype] == PT_OUTPUT && citm != nullptr &&
      ut_is_all(label, ' ', 60))
    camelCase(label, 60, citm + CITM_FLD_NAME, kFieldName);
  if (pc->next_wdgt == 0) pc->next_wdgt = 1;
  uint16_t no = uint16_t(pc->next_wdgt);
  put_le16(w + WDGT_NO, no);
  ARB* arb = pc->sub[PCS_WDGT];
  if (arb == nullptr) return kNoWdgt;
  cmpl_res(m, citm, pc, m[mwdgt::res_kind], m + mwdgt::res_ap, m + mwdgt::res_name, w + WDGT_RES, kWdgtResSlots);
  // The duplicate counter: the first under which no widget of the image
  // has the name and kind (key 1). The memory file builds that key when it
  // is read, so the count is read, not left to the write. A write refused
  // although key 1 is free is refused by another key, which no counter
  // mends: the widget is not written.
  for (uint32_t dup = 1;; ++dup) {
    put_le32(w + WDGT_DUP, dup);
    uint8_t probe[kWdgtSize];
    std::memcpy(probe, w, kWdgtSize);
    if (emrec_read_key(arb, 1, probe, kWdgtSize)) continue;
    if (emrec_put(arb, w, kWdgtSize)) break;
    return kNoWdgt;
  }
  ++pc->next_wdgt;
  return no;
}

ARB* get_dres_arb(PcBlk* pc, const uint8_t* ap) {
  uint8_t* cap = pc->cap;
  if (ap != nullptr && !ut_is_all(ap, ' ', 3) && (cap == nullptr || std::memcmp(ap, cap + CAP_AP, 3) != 0)) {
    char id[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
    cap = pc_ap(id, pc);
  }
  if (cap == nullptr) return nullptr;
  return pc_dsgn(pc, cap, PCD_RESOURCE);
}

namespace {

// The CAP record of a resource's application (blank: the compile's own).
const uint8_t* res_cap(PcBlk* pc, const uint8_t* ap) {
  if (ap == nullptr || ut_is_all(ap, ' ', 3) || std::memcmp(ap, pc->cap + CAP_AP, 3) == 0) return pc->cap;
  char id[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
  return pc_ap(id, pc);
}

// Writes one RES record (head and data) under the next RES number and
// fills the slot with it; a refused write leaves the slot empty.
void put_res(PcBlk* pc, uint8_t* res, uint16_t len, uint8_t* slot) {
  ARB* arb = pc->sub[PCS_RES];
  uint16_t no = uint16_t(get_le16(pc->em + EM_RES_CNT) + 1);
  put_le16(res + RES_NO, no);
  if (arb == nullptr || !emrec_put(arb, res, len)) return;
  put_le16(pc->em + EM_RES_CNT, no);
  put_le32(slot, 0);
  put_le16(slot + 4, no);
  slot[6] = 1;
}

// The head of a RES record of a resource: slot, type, name, application
// and version (the CAP record's: "00" for the system's own applications).
void res_head(uint8_t* res, uint16_t slot, uint8_t type, uint32_t dlen, const uint8_t* name, const uint8_t* cap) {
  put_le16(res + RES_SLOT, slot);
  res[RES_TYPE] = type;
  put_le32(res + RES_DLEN, dlen);
  std::memcpy(res + RES_NAME, name, 30);
  std::memcpy(res + RES_AP, cap + CAP_AP, 3);
  std::memcpy(res + RES_VER, cap + CAP_VER, 2);
}

}  // namespace

void cmpl_res(const uint8_t* m, const uint8_t* citm, PcBlk* pc, int kind, const uint8_t* ap, const uint8_t* name,
              uint8_t* slots, int count) {
  std::memset(slots, 0, size_t(count) * kWdgtResSlotSize);
  if (pc == nullptr || pc->cap == nullptr || name == nullptr || ut_is_all(name, ' ', 30)) return;
  char nm[31];
  if (kind == kResData) {
    if (citm == nullptr || m == nullptr || count < 1) return;
    const uint8_t* cap = res_cap(pc, ap);
    if (cap == nullptr) return;
    uint32_t dlen = std::min<uint32_t>(get_le16(citm + CITM_CNV + cnv_off::int_len) + 1u, kResMaxData);
    uint8_t res[kResMaxSize] = {};
    res_head(res, 0, m[mwdgt::res_type], dlen, name, cap);
    put_res(pc, res, uint16_t(kResHdrSize + dlen), slots);
    return;
  }
  if (kind != kResNamed) return;
  ARB* dres = get_dres_arb(pc, ap);
  const uint8_t* cap = dres != nullptr ? res_cap(pc, ap) : nullptr;
  if (cap == nullptr) return;
  uint8_t key[kDresSize] = {};
  put_le32(key, kDresNamed);
  key[4] = 255;
  std::memcpy(key + kDresName, name, 30);
  key[kDresName + 30] = 255;
  ARB* strm = pc_attach(pc, dres, key, kDresName + 30);
  if (strm == nullptr) return;
  std::vector<uint8_t> r(kDresSize);
  for (int more = pc_first_rec(strm, r.data(), kDresSize); more; more = pc_next_rec(strm, r.data(), kDresSize)) {
    if (get_le32(r.data()) != kDresNamed || std::memcmp(r.data() + kDresName, name, 30) != 0) break;
    // A widget has one slot per resource kind 0-10; the stated data
    // length must lie inside the record read.
    uint8_t slot = r[kDresSlot];
    uint32_t len = get_le16(r.data() + kDresLen);
    uint32_t have = strm->arb_cur_len != 0 ? strm->arb_cur_len : kDresSize;
    if (slot >= count) {
      trace("cmpl_res() - resource %s slot %u skipped: a widget has %d slots\n", text30(name, nm), slot, count);
      continue;
    }
    if (len > kResMaxData || kDresData + len > have) {
      trace("cmpl_res() - resource %s slot %u skipped: data length %u beyond its record of %u bytes\n",
            text30(name, nm), slot, len, have);
      continue;
    }
    uint8_t res[kResMaxSize] = {};
    res_head(res, slot, r[kDresType], len + 1, name, cap);
    std::memcpy(res + RES_W4, r.data() + kDresWords, 16);
    std::memcpy(res + RES_DATA, r.data() + kDresData, len);
    put_res(pc, res, uint16_t(std::min<uint32_t>(kResHdrSize + len + 1, kResMaxSize)),
            slots + size_t(slot) * kWdgtResSlotSize);
  }
  fm_detach(strm);
}

void cmpl_wdgts(PcBlk* pc, ARB* strm) {
  uint8_t d[kDwdgtSize];
  uint8_t m[kMwdgtSize];
  for (int more = pc_first_rec(strm, d, kDwdgtSize); more; more = pc_next_rec(strm, d, kDwdgtSize)) {
    (void)pc_make_mwdgt_from_dwdgt(pc, d, m);
    (void)cmpl_wdgt(pc, m, nullptr);
  }
}

int pc_wdgt(PcBlk* pc) {
  ARB* arb = pc->cap != nullptr ? pc_dsgn_arb(pc->cap, PCD_WIDGET) : nullptr;
  if (arb == nullptr) return 1;
  // The process's free widgets (kind 6), then its frame widgets (kind 2).
  for (uint32_t kind : {uint32_t(kWdgtButton), uint32_t(kWdgtFrame)}) {
    uint8_t key[mwdgt::ftype] = {};
    put_le32(key + mwdgt::kind, kind);
    std::memcpy(key + mwdgt::ptype, pc->dproc, 31);
    ARB* strm = pc_attach(pc, arb, key, sizeof key);
    if (strm == nullptr) pc_sys_err(kModule, __LINE__, "bad dwidget attach");
    cmpl_wdgts(pc, strm);
    fm_detach(strm);
  }
  return 1;
}

uint16_t bld_cwdgt_for_dchr(PcBlk* pc, const uint8_t* dchr) {
  uint8_t m[kMwdgtSize];
  pi_init_mwdgt(m);
  put_le32(m + mwdgt::kind, kWdgtButton);
  std::memcpy(m + mwdgt::ptype, dchr, 31);
  m[mwdgt::ftype] = dchr[31];
  std::memcpy(m + mwdgt::fno, dchr + 32, 4);
  m[mwdgt::img] = dchr[36];
  for (auto [to, from] : {std::pair{mwdgt::row, dchr::row}, {mwdgt::col, dchr::col}, {mwdgt::rows, dchr::rows},
                          {mwdgt::cols, dchr::cols}})
    std::memcpy(m + to, dchr + from, 4);
  m[mwdgt::border] = kChrWidgetBorder;
  m[mwdgt::wtype] = kChrWidgetType;
  return cmpl_wdgt(pc, m, nullptr);
}

int pc_chr(PcBlk* pc, uint8_t* cimg) {
  ARB* arb = pc->cap != nullptr ? pc_dsgn_arb(pc->cap, PCD_CHR) : nullptr;
  ARB* out = pc->sub[PCS_CCHR];
  uint8_t key[kDimgSize];
  if (arb == nullptr || out == nullptr || !image_record(pc, cimg, key)) return 1;
  ARB* strm = pc_attach(pc, arb, key, kImgKeyLen);
  if (strm == nullptr) pc_sys_err(kModule, __LINE__, "bad dchr attach");
  // The columns taken on the current row of the image: a characteristic's
  // columns on its first row must all be free.
  uint8_t used[kChrColumns] = {};
  uint32_t cur_row = 0;
  bool any_row = false, ok = true;
  uint8_t d[kDchrSize];
  for (int more = pc_first_rec(strm, d, kDchrSize); more; more = pc_next_rec(strm, d, kDchrSize)) {
    if (d[dchr::box] == '1') {
      (void)bld_cwdgt_for_dchr(pc, d);
      continue;
    }
    uint32_t row = get_le32(d + dchr::row), col = get_le32(d + dchr::col), cols = get_le32(d + dchr::cols);
    if (!any_row || row != cur_row) std::memset(used, 0, sizeof used);
    any_row = true;
    cur_row = row;
    uint32_t end = col + std::min<uint32_t>(cols, kChrColumns);
    bool free = true;
    for (uint32_t c = col; c < end && c < kChrColumns; ++c) free = free && used[c] == 0;
    if (!free) {
      pc_add_cmpl_err(pc, PCE_CHR, d, kMsgChrOverlap, 0, 0);
      ok = false;
      continue;
    }
    for (uint32_t c = col; c < end && c < kChrColumns; ++c) used[c] = 1;
    uint8_t r[kCchrSize] = {};
    put_le32(r + CCHR_IMG_SEQ, get_le32(cimg + CIMG_SEQ));
    std::memcpy(r + CCHR_POS, d + dchr::row, 16);
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
      if (d[dchr::flags + i] == '1') bits |= kDchrFlagBits[i];
    put_le32(r + CCHR_ATTR, bits);
    r[CCHR_COLOUR] = d[dchr::colour];
    if (!emrec_put(out, r, kCchrSize)) checkstat(out->arb_stat, "pc_chr() - write failed", kModule, __LINE__);
  }
  fm_detach(strm);
  return ok ? 1 : 0;
}

uint8_t pc_get_shortcut(const uint8_t* text, uint8_t* table) {
  for (int i = 0; i < kMwdgtText; ++i) {
    uint8_t c = upper(text[i]);
    if (c >= 'A' && c <= 'Z' && pc_shortcut_ok(c, table)) return c;
  }
  return ' ';
}

int pc_shortcut_ok(uint8_t letter, uint8_t* table) {
  if (letter >= kShortcutTable || table[letter] != 0) return 0;
  table[letter] = 1;
  return 1;
}
