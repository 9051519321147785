// Widgets of a compiled process (pcchr.h): design widgets found by their
// owner, master widget records, WDGT records and shortcut letters.
//
// What holds:
// - Widget numbers run from 1 in the order the WDGT records are written
//   (pc->next_wdgt); a widget that is not written takes no number.
// - Two widgets of one image with the same name and sequence word differ
//   in their duplicate counter (1, 2, ...).
#include "compiler/pcchr.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "compiler/emfmt.h"
#include "compiler/pcblk.h"
#include "compiler/pccmpl.h"
#include "compiler/pcem.h"
#include "compiler/pcfrm.h"
#include "compiler/pcparts.h"
#include "compiler/pcpcf.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/coding.h"
#include "foundation/fmstatus.h"
#include "foundation/ut.h"
#include "procrt/invoc.h"

namespace {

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

// The text without blanks, each word starting upper case and going on
// lower case, blank-filled to out_len.
void camel_case(uint8_t* out, int out_len, const uint8_t* text, int len) {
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

}  // namespace

int pc_find_dwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* dwdgt) {
  if (pc == nullptr || pc->cap == nullptr || owner == nullptr) return 0;
  ARB* arb = pc_dsgn_arb(pc->cap, PCD_WIDGET);
  if (arb == nullptr) return 0;
  if (kind == kWdgtByKey) {
    std::memset(dwdgt, 0, kDwdgtSize);
    std::memcpy(dwdgt, owner, kDwdgtKey);
    return pc_read_key(arb, 0, dwdgt, kDwdgtSize);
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

int pc_make_mwdgt_from_dwdgt(PcBlk* pc, const uint8_t* dwdgt, uint8_t* master) {
  pi_init_mwdgt(master);
  if (dwdgt == nullptr) return 0;
  std::memcpy(master, dwdgt, kDwdgtSize);
  // A drop target reads and writes the runtime's drop files. (Its drag
  // properties come from the property file, which no compile opens yet.)
  if (master[mwdgt::style] == 'Z') {
    uint8_t* la = pc_ap("0LA", pc);
    for (const char* name : {"SLCTKEYS", "DROPINFO", "DROPPROP"}) {
      uint8_t cfi[kCfiSize];
      if (la != nullptr && pc_fi(la, name, cfi, pc)) (void)pc_cfi_add_access(pc, cfi, PC_ACC_WRITE | PC_ACC_DELETE);
    }
  }
  return 1;
}

int pc_find_mwdgt(PcBlk* pc, int kind, const uint8_t* owner, uint8_t* master) {
  uint8_t d[kDwdgtSize];
  if (!pc_find_dwdgt(pc, kind, owner, d)) return 0;
  return pc_make_mwdgt_from_dwdgt(pc, d, master);
}

uint16_t pc_cmpl_wdgt(PcBlk* pc, const uint8_t* m, const uint8_t* citm) {
  if (m == nullptr) return kNoWdgt;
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
  std::memcpy(w + WDGT_ATTR, m + mwdgt::wtype, kMwdgtAttr);
  std::memcpy(w + WDGT_DRAG, m + mwdgt::drag_ap, kMwdgtSize - mwdgt::drag_ap);
  std::memcpy(w + WDGT_NAME, m + mwdgt::name, 30);
  w[WDGT_RES_KIND] = m[mwdgt::res_kind];
  std::memcpy(w + WDGT_RES_NAME, m + mwdgt::res_name, 30);
  std::memcpy(w + WDGT_RES_AP, m + mwdgt::res_ap, 3);
  uint8_t* label = w + WDGT_ATTR + (mwdgt::label - mwdgt::wtype);
  if (kind == kWdgtItem && m[mwdgt::ptype] == PT_OUTPUT && citm != nullptr &&
      ut_is_all(label, ' ', 60))
    camel_case(label, 60, citm + CITM_FLD_NAME, kFieldName);
  if (pc->next_wdgt == 0) pc->next_wdgt = 1;
  uint16_t no = uint16_t(pc->next_wdgt);
  put_le16(w + WDGT_NO, no);
  ARB* arb = pc->sub[PCS_WDGT];
  if (arb == nullptr) return kNoWdgt;
  // The duplicate counter: the first under which no widget of the image
  // has the name and kind (key 1). The memory file builds that key when it
  // is read, so the count is read, not left to the write.
  for (uint32_t dup = 1;; ++dup) {
    put_le32(w + WDGT_DUP, dup);
    uint8_t probe[kWdgtSize];
    std::memcpy(probe, w, kWdgtSize);
    if (pc_read_key(arb, 1, probe, kWdgtSize)) continue;
    if (pc_put_rec(arb, w, kWdgtSize)) break;
    if (arb->arb_stat != FI_DUP_KEY) return kNoWdgt;
  }
  ++pc->next_wdgt;
  return no;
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
