// The item services of the image loop (frames/fpitm.h): item preparation
// and protection, the image's region in the window manager, item display,
// the checks of entered values, the screen show with its accepted option,
// the cursor and the two message lists of a screen.
//
// Every item word lives in the item's PiItmEnt; the compiled records
// (CITM, CCHR, CIMG) are read at their formats/internal/emfmt.h offsets, and the
// attribute runs (CCHR) of an item are updated in place, as the image's own.
#include "frames/internal/fpitm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "session/ls.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpimg.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

// An item hidden from the operator (above the phase's level, or not
// readable) has the hidden bit alone; an item whose value is hidden as it
// is typed has it beside the bits of its input.
bool hidden_from_operator(uint32_t bits) { return bits == kFpAttrHidden; }

constexpr const char* kModule = KIVO_MODULE;

// Character classes of the session's class table.
enum : uint8_t { kClsOther = 0, kClsBlank = 1, kClsPrint = 2, kClsDigit = 3, kClsHard = 4, kClsParag = 5 };

uint8_t* area7(const PCB* pcb) { return pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size); }
uint8_t* area11(const PCB* pcb) { return pi_pdf_rec(pcb, 11, kPdf11CancelOk + 1); }

const uint8_t* item_rec(const PCB* pcb, uint16_t i) {
  return pcb->itm_tbl != nullptr && i != 0 && i <= pcb->itm_cnt ? pcb->itm_tbl[i].itm : nullptr;
}
uint32_t base_attr(const uint8_t* citm) { return get_le32(citm + CITM_ATTR); }
uint32_t entry_attr(const uint8_t* citm) { return get_le32(citm + CITM_ATTR_MSK); }
uint8_t depth(const uint8_t* citm) { return citm[CITM_DEPTH]; }
uint8_t kind(const uint8_t* citm) { return citm[CITM_KIND]; }
int32_t secr(const uint8_t* citm, int n) { return int32_t(get_le32(citm + CITM_SECR + 4 * n)); }

// The address handles the item records of each process name, by the
// address each stands for. The process holds them until its tables go
// (fp_release_itm_handles); a handle that no longer names its address (the
// session's address table was reset) is put anew.
std::map<const PCB*, std::unordered_map<const void*, uint32_t>>& itm_handles() {
  static std::map<const PCB*, std::unordered_map<const void*, uint32_t>> held;
  return held;
}
uint32_t itm_handle(std::unordered_map<const void*, uint32_t>& held, void* p) {
  auto [it, fresh] = held.try_emplace(p, 0);
  if (fresh || cv_addr_get(it->second) != p) it->second = cv_addr_put(p);
  return it->second;
}

// The window manager's item record of a compiled item: its begin and
// conversion block as compiled (a block without a display size gets one row
// of the value's length), pointed at the item's value `v` (null: it has no
// place), which waits to be converted into the region, and at the caller's
// update state. An item not shown (a BLANK) reads the null value, which
// every type shows as blanks.
FpItemRecord wm_item(PCB* pcb, const uint8_t* citm, uint8_t* v, bool shown, uint8_t* upd_state) {
  static_assert(CITM_ROW == wm::item_off::row && CITM_COL == wm::item_off::col && CITM_CNV == wm::item_off::cnv);
  FpItemRecord rec{};
  auto& held = itm_handles()[pcb];
  std::memcpy(rec.data() + CITM_ROW, citm + CITM_ROW, wm::item_off::disp - CITM_ROW);
  uint8_t* c = rec.data() + wm::item_off::cnv;
  if (get_le32s(c + cnv_off::rows) < 1 || get_le32(c + cnv_off::width) == 0) {
    const uint16_t width = get_le16(c + cnv_off::int_len);
    put_le32(c + cnv_off::rows, 1);
    put_le32(c + cnv_off::width, width);
    put_le32(c + cnv_off::row_stride, width);
    put_le16(c + cnv_off::ext_len, width);
  }
  put_le32(c + cnv_off::ext_buf, 0);
  put_le32(c + cnv_off::int_ref, 0);
  c[cnv_off::int_ref_ind] = 0;
  c[cnv_off::int_addr_ind] = 0;
  const uint32_t value = v != nullptr ? itm_handle(held, v) : 0;
  put_le32(c + cnv_off::int_addr, value);
  put_le32(c + cnv_off::null_addr, value);
  if (value != 0) {
    c[cnv_off::addr_mode] = shown ? kCnvViaAddr : kCnvNull;
    rec[wm::item_off::cnv_flag] = 1;
  }
  if (upd_state != nullptr) put_le32(rec.data() + wm::item_off::mod_state, itm_handle(held, upd_state));
  return rec;
}

// The item of an item-state entry, shown empty while a BLANK holds it.
FpItemRecord entry_item(PCB* pcb, const PiItmEnt& e) {
  return wm_item(pcb, e.itm, fp_itm_value(pcb, e.itm), e.blank != 2, nullptr);
}

// The value before entry of an item: a copy of its value as shown, kept in
// the process's pool.
uint8_t* keep_copy(PCB* pcb, uint8_t*& slot, const uint8_t* citm) {
  uint16_t len = fp_itm_len(citm);
  if (slot == nullptr) slot = static_cast<uint8_t*>(mm_alloc(pcb->pool, len == 0 ? 1 : len));
  return slot;
}
void snapshot(PCB* pcb, PiItmEnt& e) {
  uint8_t* v = fp_itm_value(pcb, e.itm);
  uint16_t len = fp_itm_len(e.itm);
  if (v == nullptr || len == 0) return;
  std::memcpy(keep_copy(pcb, e.before, e.itm), v, len);
}

bool has_read_class(const uint8_t* citm) { return secr(citm, 0) != -1 || com->com_acl_on == 1; }
bool has_modify_class(const uint8_t* citm) { return secr(citm, 1) != -1 || com->com_acl_on == 1; }
bool lacks(PCB* pcb, const uint8_t* citm, const char* right) {
  return !pi_item_granted(pcb, citm, right);
}

// The PCF field's membership in the module's key description: 1 when the
// item's PCF field is a segment of key `key` (PCF key records: u16 key, u16
// field).
bool is_key_segment(const PCB* pcb, const uint8_t* citm, uint8_t key) {
  uint16_t fld = get_le16(citm + CITM_PCF_FLD);
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if (fld == 0 || em == nullptr) return false;
  ARB* arb = emrec_arb(em, EM_PCF_KEY_H);
  for (const PlRec& r : pl_sub_records(arb))
    if (get_le16(r.p + PCFK_KEY) == key && get_le16(r.p + PCFK_FLD) == fld) return true;
  return false;
}

// Sets an item's attributes for one preparation variant.
void prep_one(PCB* pcb, uint16_t i, uint32_t attr, bool protect, uint8_t disp_class) {
  PiItmEnt& e = pcb->itm_tbl[i];
  upd_itm_chrs(pcb, &e, attr, protect ? 1 : 0);
  e.chr_attr = attr;
  e.changed = 0;
  e.vfy = 1;
  e.disp_class = disp_class;
  uint8_t k = kind(e.itm);
  if (k == 1 || k == 4) e.edit = 1;
  snapshot(pcb, e);
}
void hide_one(PCB* pcb, uint16_t i) {
  PiItmEnt& e = pcb->itm_tbl[i];
  upd_itm_chrs(pcb, &e, kFpAttrHidden, 1);
  e.chr_attr = kFpAttrHidden;
  e.edit = e.vfy = e.changed = e.input = e.err = 0;
}

uint32_t show_window(PCB* pcb) { return fp_img_window(pcb); }

// 1 when a message list holds a message of non-zero severity.
bool has_severity(uint32_t list) {
  uint8_t rec[kLaListHead + kLaTextMax];
  for (size_t i = 0; list != 0 && la_list_rec(list, i, rec, sizeof rec) != 0; ++i)
    if (get_le16(rec + 4) != 0) return true;
  return false;
}

// The number of records of a message list.
uint32_t msg_count(uint32_t list) {
  uint8_t probe[kLaListHead + kLaTextMax];
  uint32_t n = 0;
  while (la_list_rec(list, n, probe, sizeof probe) != 0) ++n;
  return n;
}
}  // namespace

const char* fp_opt_name(uint16_t option, char* out) {
  static const uint8_t kOptGroup[22] = {'O', 'P', 'T', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // "OPT" is a domain's token group (kind 0), as ut_get_opt reads it.
  uint16_t group = cv_load_token("0LA", "00", 0, kOptGroup);
  const uint8_t* tok = group != 0 ? cv_get_token(group, nullptr, option, 1) : nullptr;
  if (tok == nullptr) {
    std::snprintf(out, kTokTextLen + 1, "%u", unsigned(option));
    return out;
  }
  size_t n = kTokTextLen;
  while (n > 0 && tok[tok_off::text + n - 1] == ' ') --n;
  std::memcpy(out, tok + tok_off::text, n);
  out[n] = 0;
  return out;
}

// ---------------------------------------------------------------- items and fields

FpItmRange fp_img_items(const uint8_t* cimg) {
  FpItmRange r;
  if (cimg == nullptr) return r;
  r.first = get_le16(cimg + CIMG_ITM_FIRST);
  r.last = get_le16(cimg + CIMG_ITM_LAST);
  if (r.first == 0 || r.last < r.first) r.first = r.last = 0;
  return r;
}

namespace {

ARB* module_chr_file(const PCB* pcb) {
  return pcb->module != nullptr && pcb->module->em != nullptr
             ? emrec_arb(pcb->module->em, em_handle_off(EMS_CCHR))
             : nullptr;
}

// A copy made from another module than the one the process now runs
// (a module built again, a PCB run with another) is closed.
void drop_stale_chr_copy(PCB* pcb) {
  if (pcb->own_cchr_module != pcb->module) fp_chr_forget(pcb);
}

}  // namespace

void fp_chr_forget(PCB* pcb) {
  if (pcb == nullptr || pcb->own_cchr == nullptr) return;
  if (!FM_CLOSE(pcb->own_cchr, 0)) os_fault(kModule, __LINE__, "fp_chr_forget() - close of the runs' copy failed");
  pcb->own_cchr = nullptr;
  pcb->own_cchr_module = nullptr;
}

ARB* fp_chr_file(PCB* pcb) {
  if (pcb == nullptr) return nullptr;
  drop_stale_chr_copy(pcb);
  return pcb->own_cchr != nullptr ? pcb->own_cchr : module_chr_file(pcb);
}

ARB* fp_own_chr_file(PCB* pcb) {
  if (pcb == nullptr) return nullptr;
  drop_stale_chr_copy(pcb);
  if (pcb->own_cchr != nullptr) return pcb->own_cchr;
  ARB* shared = module_chr_file(pcb);
  if (shared == nullptr) return nullptr;
  FDB f;
  KDB k[kEmMaxKdb];
  SDB s[kEmMaxSdb];
  em_cchr_fdb(&f, k, s);
  // At the PCB's own level: it goes with the PCB (fp_chr_forget).
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) {
    os_fault(kModule, __LINE__, "fp_own_chr_file() - can't create the runs' copy (%u)", unsigned(f.fdb_stat));
    return nullptr;
  }
  for (const PlRec& r : pl_sub_records(shared))
    if (!fm_put_rec(f.fdb_arb, r.p, uint16_t(r.len))) {
      os_fault(kModule, __LINE__, "fp_own_chr_file() - can't copy a run (%u)", unsigned(f.fdb_arb->arb_stat));
      FM_CLOSE(f.fdb_arb, 0);
      return nullptr;
    }
  pcb->own_cchr = f.fdb_arb;
  pcb->own_cchr_module = pcb->module;
  return pcb->own_cchr;
}

uint8_t* fp_itm_value(PCB* pcb, const uint8_t* citm) {
  if (citm == nullptr) return nullptr;
  return pi_find_addr(pcb, reinterpret_cast<const char*>(citm + CITM_FLD_AP), get_le32(citm + CITM_AREA), 0,
                      get_le32(citm + CITM_FLD_OFF), nullptr);
}
uint16_t fp_itm_len(const uint8_t* citm) { return get_le16(citm + CITM_CNV + cnv_off::int_len); }
uint8_t fp_itm_type(const uint8_t* citm) { return citm[CITM_CNV + cnv_off::type]; }
FpItemRecord fp_item_record(PCB* pcb, const uint8_t* citm, bool shown, uint8_t* upd_state) {
  return wm_item(pcb, citm, fp_itm_value(pcb, citm), shown, upd_state);
}
FpItemRecord fp_item_record_at(PCB* pcb, uint16_t k) {
  return wm_item(pcb, pcb->itm_tbl[k].itm, pi_itm_value(pcb, k), true, nullptr);
}
void fp_release_itm_handles(const PCB* pcb) {
  auto it = itm_handles().find(pcb);
  if (it == itm_handles().end()) return;
  for (const auto& [p, h] : it->second)
    if (cv_addr_get(h) == p) cv_addr_release(h);
  itm_handles().erase(it);
}
uint32_t fp_rpt_img_no(const PCB* pcb) {
  if (pcb->cur_img == nullptr) return 0;
  uint32_t img = get_le32(pcb->cur_img + CIMG_SEQ);
  return img != 0 && img <= pcb->img_cnt ? pcb->img_tbl[img].rpt_img : 0;
}

uint8_t fp_entry_level(const PCB* pcb) {
  const uint8_t* r = area11(pcb);
  return r != nullptr ? r[kPdf11EntryLevel] : 0;
}
void fp_set_entry_level(PCB* pcb, uint8_t level) {
  if (uint8_t* r = area11(pcb)) r[kPdf11EntryLevel] = level;
}
uint8_t fp_phase(const PCB* pcb) {
  const uint8_t* r = area11(pcb);
  return r != nullptr ? r[kPdf11Phase] : 0;
}
uint8_t fp_mode(const PCB* pcb) {
  const uint8_t* r = area11(pcb);
  return r != nullptr ? r[kPdf11ModeNo] : 0;
}
uint8_t fp_op_phase(const PCB* pcb) {
  const uint8_t* r = pi_pdf_rec(pcb, 9, kPdf9OpPhase + 1);
  return r != nullptr ? uint8_t(pdf_op_phase(r[kPdf9OpPhase])) : 0;
}
uint16_t fp_option(const PCB* pcb) {
  const uint8_t* r = area7(pcb);
  return r != nullptr ? get_le16(r + kPdf7Option) : uint16_t(kOptNone);
}
void fp_set_option(PCB* pcb, uint16_t option) {
  if (uint8_t* r = area7(pcb)) put_le16(r + kPdf7Option, option);
}
uint32_t fp_img_window(PCB* pcb) {
  uint32_t* reg = fp_get_reg(pcb, 0);
  return reg != nullptr ? *reg : 0;
}

// ---------------------------------------------------------------- protection

int protect_in_live_opns(PCB* pcb, const uint8_t* citm) {
  // CITM_SW_57 + 2... the live-operations entry flag is the item's byte I94.
  return citm[CITM_I94] == 0 && fp_op_phase(pcb) == 2 ? 1 : 0;
}

int protect_key(PCB* pcb, const uint8_t* citm) {
  if (fp_phase(pcb) != 7 || fp_op_phase(pcb) != 2 || pcb->pcf_fa == nullptr) return 0;
  return is_key_segment(pcb, citm, 0) && citm[CITM_I202] == '1' ? 1 : 0;
}

int protect_against_user(PCB* pcb, const uint8_t* citm) {
  if (has_modify_class(citm) && lacks(pcb, citm, "itemModify")) return 1;
  if (fp_itm_unreadable(pcb, citm)) return 1;
  return 0;
}

int protect_constrained_segment(PCB* pcb, const uint8_t* citm) {
  uint16_t fld = get_le16(citm + CITM_PCF_FLD);
  if (fld == 0 || pcb->cnst_key_arb == nullptr) return 0;
  ARB* arb = pcb->cnst_key_arb;
  uint8_t key[2];
  put_le16(key, fld);
  uint8_t rec[8] = {};
  arb->arb_key = key;
  arb->arb_rec = rec;
  arb->arb_rlen = sizeof rec;
  arb->arb_mod = ARB_EXACT;
  return fm_read(arb) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- preparation

void prep_itm(PCB* pcb, const uint8_t* cimg) {
  FpItmRange r = fp_img_items(cimg);
  if (r.empty()) return;
  uint8_t level = fp_entry_level(pcb);
  uint8_t phase = fp_phase(pcb);
  bool menu = pcb->invoc[INVOC_TYPE] == PT_MENU;
  for (uint16_t i = r.last; i >= r.first && i != 0; --i) {
    const uint8_t* c = item_rec(pcb, i);
    if (c == nullptr) continue;
    uint32_t base = base_attr(c), ent = entry_attr(c);
    uint8_t d = depth(c);
    if (menu) {
      if (level != 0 && d > level) {
        hide_one(pcb, i);
        continue;
      }
      uint32_t attr = (d == 0 || (level != 0 && (base & 1) != 0)) ? base : 0;
      prep_one(pcb, i, attr, protect_against_user(pcb, c) != 0, kind(c) == 1 ? 0 : 2);
    } else if (phase == 1) {
      bool prot = protect_constrained_segment(pcb, c) || protect_in_live_opns(pcb, c) || protect_against_user(pcb, c);
      if (d > level) {
        hide_one(pcb, i);
        continue;
      }
      uint32_t attr = (base & 1) != 0 ? base : base | ent;
      prep_one(pcb, i, attr, prot, 0);
    } else if (phase == 6) {
      uint8_t key = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa)->key_no : 0;
      bool prot = protect_constrained_segment(pcb, c) != 0;
      if (is_key_segment(pcb, c, key)) {
        prep_one(pcb, i, base | kFpAttrEnter, prot, 0);
      } else if (d != 0) {
        hide_one(pcb, i);
      } else {
        prep_one(pcb, i, (base & 1) != 0 ? base | kFpAttrEnter : 0, prot, 0);
      }
    } else {
      bool prot = phase == 7 ? protect_constrained_segment(pcb, c) != 0 : true;
      prot = prot || protect_in_live_opns(pcb, c) || protect_key(pcb, c) || protect_against_user(pcb, c);
      prep_one(pcb, i, prot ? base : base | ent, prot, kind(c) == 1 ? 0 : 2);
    }
  }
}

void upd_itm_chrs(PCB* pcb, PiItmEnt* item, uint32_t attr, int protect) {
  if (item == nullptr || item->itm == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) return;
  const uint8_t* c = item->itm;
  uint32_t img = get_le32(c + CITM_IMG_SEQ);
  uint32_t owner = uint32_t(item - pcb->itm_tbl);
  uint32_t base = base_attr(c), ent = entry_attr(c);
  bool found = false;
  item->input = 0;
  for (const PlRec& r : pl_sub_records(fp_own_chr_file(pcb))) {
    if (get_le32(r.p + CCHR_IMG_SEQ) != img || get_le32(r.p + CCHR_OWNER) != owner) continue;
    found = true;
    uint32_t m = get_le32(r.p + CCHR_ATTR) & ~kFpAttrRemove;
    if (protect) {
      m &= ~ent;
      if ((base & 3) != 0) {
        if (ent & 4) m |= 12;
        if (ent & 64) m |= 64;
      }
    } else {
      m |= attr;
      if ((m & 3) == 3) {
        m |= ent;
        item->err = 1;
      } else {
        m &= ~ent;
      }
    }
    if (m & 1) item->input = 1;
    put_le32(r.p + CCHR_ATTR, m);
  }
  if (!found) os_fault(kModule, __LINE__, "upd_chr() - can't find cchr");
}

void reset_itm_sig(PCB* pcb, const uint8_t* cimg) {
  FpItmRange r = fp_img_items(cimg);
  if (r.empty()) return;
  for (uint16_t i = r.first; i <= r.last && i <= pcb->itm_cnt; ++i) pcb->itm_tbl[i].chr_attr = kFpChrUnset;
}

// ---------------------------------------------------------------- the region

namespace {
// The image's literal text, its lines one after the other (the region has
// the image's size); a byte 0 reads as a blank. Empty without text.
std::string image_text(const uint8_t* cimg) {
  const uint32_t lines = get_le32(cimg + CIMG_TEXT_DIM), width = get_le32(cimg + CIMG_TEXT_DIM + 4);
  const uint8_t* text = emrec_img_text(cimg);
  if (text == nullptr || lines == 0 || width == 0) return {};
  std::string out(reinterpret_cast<const char*>(text), size_t(lines) * width);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}
}  // namespace

void upd_scr(PCB* pcb, PiImgEnt* img, int reattached) {
  const uint8_t* cimg = pcb->cur_img;
  if (img == nullptr || cimg == nullptr) return;
  wm::Twnd* w = wm::wnd_handles().find(img->region);
  if (!reattached) {
    const std::string text = image_text(cimg);
    wm::wm_write_reg_ex(w, text.empty() ? nullptr : text.c_str(), nullptr, nullptr, nullptr);
  } else {
    wm::wm_upd_reg_ex(w, nullptr, nullptr, nullptr);
  }
  FpItmRange r = fp_img_items(cimg);
  const uint8_t* candidate = nullptr;
  if (!r.empty() && pcb->module != nullptr && pcb->module->em != nullptr) {
    std::vector<PlRec> runs = pl_sub_records(fp_chr_file(pcb));
    uint32_t img_seq = get_le32(cimg + CIMG_SEQ);
    for (uint16_t i = r.first; i <= r.last && i <= pcb->itm_cnt; ++i) {
      PiItmEnt& e = pcb->itm_tbl[i];
      if (e.itm == nullptr) continue;
      FpItemRecord it = entry_item(pcb, e);
      uint32_t bits = e.chr_attr == kFpChrUnset ? base_attr(e.itm) : e.chr_attr;
      if (reattached)
        wm::wm_upd_itm(w, it.data(), bits, 0xFFFFFFFFu, 0);
      else
        wm::wm_insert_itm(w, it.data(), bits, 0xFFFFFFFFu, 0);
      // The item's runs carry the attributes prep_itm worked out for its
      // cells: they replace the item's bits there, editable bits included.
      // An item hidden from the operator (above the phase's level, or not
      // readable) keeps its cells as its bits leave them; an item whose
      // value is hidden as it is typed keeps its cells hidden and takes
      // input all the same.
      if (hidden_from_operator(bits)) continue;
      const uint32_t hidden = bits & kFpAttrHidden;
      for (const PlRec& run : runs) {
        if (get_le32(run.p + CCHR_IMG_SEQ) != img_seq || get_le32(run.p + CCHR_OWNER) != i) continue;
        uint32_t m = get_le32(run.p + CCHR_ATTR);
        // The compiled run with its item's begin in place of the item's number.
        static_assert(kCchrSize == wm::kCallerChrSize);
        uint8_t cr[wm::kCallerChrSize];
        std::memcpy(cr, run.p, wm::kCallerChrSize);
        put_le32(cr + wm::cchr_off::item_row, get_le32(e.itm + CITM_ROW));
        put_le32(cr + wm::cchr_off::item_col, get_le32(e.itm + CITM_COL));
        put_le32(cr + wm::cchr_off::mask, m | hidden);
        wm::wm_upd_chr(w, cr, 0xFFFFFFFFu);
        // The run carries the item's attribute word as prep_itm applied
        // it (upd_itm_chrs): a run that is a tab stop (bits 8 and 4) there
        // belongs to an item the operator may enter in this phase.
        if (candidate == nullptr && (m & kFpAttrCursor) == kFpAttrCursor) candidate = e.itm;
      }
    }
  }
  // An image without items of its own: the first run-time item that takes
  // the cursor is the candidate.
  if (r.empty())
    for (const IiDynItm* d = pcb->dyn_itms; d != nullptr && candidate == nullptr; d = d->next)
      if ((d->bits & 4) != 0) candidate = d->citm;
  if (pcb->curs_req != kCursNone) return;
  // The image's start position of the level the phase names (ten pairs of
  // row and column, 32767 = none). A pair that names no position of the
  // image (left blank by its description) is none too.
  int level = -1;
  uint8_t phase = fp_phase(pcb);
  if (phase == 1 || pcb->invoc[INVOC_TYPE] == PT_MENU) level = fp_entry_level(pcb);
  else if (phase == 6) level = 0;
  else if (phase == 7) level = 9;
  if (level >= 0 && level <= 9) {
    int32_t row = int32_t(get_le32(cimg + CIMG_I104 + 8 * level));
    int32_t col = int32_t(get_le32(cimg + CIMG_I104 + 8 * level + 4));
    const int32_t rows = int32_t(get_le32(cimg + CIMG_POS + 8)), cols = int32_t(get_le32(cimg + CIMG_POS + 12));
    if (row != kFpNoStart && col != kFpNoStart && row >= 1 && row <= rows && col >= 1 && col <= cols) {
      set_curs_pos(kCursRowCol, fp_curs_pos(row, col), pcb);
      return;
    }
  }
  if (candidate != nullptr)
    set_curs_pos(kCursRowCol, fp_curs_pos(int32_t(get_le32(candidate + CITM_ROW)), int32_t(get_le32(candidate + CITM_COL))),
                 pcb);
  else
    set_curs_pos(kCursField, fp_curs_pos(-1, 1), pcb);
}

// ---------------------------------------------------------------- display

void dspl_itm(PCB* pcb, const uint8_t* cimg) {
  FpItmRange r = fp_img_items(cimg);
  if (r.empty()) return;
  uint32_t wnd = show_window(pcb);
  for (uint16_t i = r.first; i <= r.last && i <= pcb->itm_cnt; ++i) {
    PiItmEnt& e = pcb->itm_tbl[i];
    if (e.itm == nullptr || !e.edit) continue;
    e.changed = 1;
    uint32_t bits = e.chr_attr == kFpChrUnset ? base_attr(e.itm) : e.chr_attr;
    if (fp_itm_unreadable(pcb, e.itm)) bits = kFpAttrHidden;
    FpItemRecord it = entry_item(pcb, e);
    // Only a hidden item changes its attributes here: the runs the screen
    // update gave the item (editable, tab stop, fill) stay as they are.
    if (!wm::wm_upd_itm(wm::wnd_handles().find(wnd), it.data(), bits, hidden_from_operator(bits) ? kFpAttrHidden : 0, 0))
      os_fault(kModule, __LINE__, "dspl_itm() - wm_upd_itm failed");
    uint8_t* v = fp_itm_value(pcb, e.itm);
    uint16_t len = fp_itm_len(e.itm);
    if (v == nullptr || len == 0) continue;
    if (e.disp_class == 2 && e.before != nullptr) std::memcpy(v, e.before, len);
    if (e.disp_class == 1 && e.carry_val != nullptr) std::memcpy(v, e.carry_val, len);
  }
}

void auto_dspl(PCB* pcb, uint16_t item) {
  PiItmEnt* e = item != 0 && item <= pcb->itm_cnt ? &pcb->itm_tbl[item] : nullptr;
  if (e == nullptr || e->itm == nullptr) return;
  // The display state from the status of the look-up that shows the item;
  // the item's own data look-up takes it too.
  const FpDlu* shown_by = fp_dlu(pcb, get_le16(e->itm + CITM_LKP_FILE));
  uint8_t status = shown_by != nullptr ? shown_by->status : uint8_t(kDluNotDone);
  e->dspl_state = status == kDluNotDone || status == kDluSame ? (kind(e->itm) == 2 ? 2 : 3) : 0;
  if (FpDlu* own = fp_dlu(pcb, get_le16(e->itm + CITM_DLU))) own->dspl_state = e->dspl_state;
  uint32_t bits = e->chr_attr == kFpChrUnset ? base_attr(e->itm) : e->chr_attr;
  if (fp_itm_unreadable(pcb, e->itm)) bits = kFpAttrHidden;
  FpItemRecord it = entry_item(pcb, *e);
  if (is_output_frame(pcb, pcb->cur_frm)) {
    // A printed image: the item of the report image, named by its number.
    put_le32(it.data(), fp_rpt_img_no(pcb));
    pi_report().rm_upd_itm(pcb->rpt_blk, it.data(), int32_t(bits), -1);
    return;
  }
  wm::wm_upd_itm(wm::wnd_handles().find(show_window(pcb)), it.data(), bits, 0xFFFFFFFFu, 0);
}

// ---------------------------------------------------------------- entered values

int edit_alp(PCB* pcb, uint16_t item) {
  const uint8_t* c = item_rec(pcb, item);
  if (c == nullptr) return 1;
  PiItmEnt& e = pcb->itm_tbl[item];
  uint8_t* v = fp_itm_value(pcb, c);
  size_t n = fp_itm_len(c);
  if (v == nullptr || n == 0) return 1;
  uint8_t blank_rule = c[CITM_SW_57 + kFpItmBlankRule];
  uint8_t char_rule = c[CITM_SW_57 + kFpItmCharRule];
  bool paragraphs = c[CITM_CNV + cnv_off::alp_text_mode] != 0;
  // 1. First and last position of each character class.
  long first[6], last[6];
  for (int k = 0; k < 6; ++k) first[k] = last[k] = -1;
  for (size_t i = 0; i < n; ++i) {
    uint8_t k = com->com_chr_class[v[i]];
    if (k > 5) k = kClsOther;
    if (first[k] < 0) first[k] = long(i);
    last[k] = long(i);
  }
  auto fail = [&](uint32_t msg) {
    la_add_msg(pcb->msg_list, msg, nullptr);
    return 0;
  };
  // 2. Blanks.
  if (first[kClsBlank] >= 0) {
    switch (blank_rule) {
      case kFpBlankNone:
        return fail(kMsgNoBlank);
      case kFpBlankTrail:
        for (int k : {kClsPrint, kClsDigit, kClsHard, kClsParag})
          if (first[k] > first[kClsBlank]) return fail(kMsgBadBlank);
        break;
      case kFpBlankAny:
        break;
      default:
        os_fault(kModule, __LINE__, "fp.c, edit_alp entered default in switch");
        return 0;
    }
  }
  // 3. Character rule.
  switch (char_rule) {
    case 0:
    case 3:
      break;
    case 1:
    case 4:
      if (first[kClsPrint] >= 0 || first[kClsParag] >= 0 || first[kClsHard] >= 0) return fail(kMsgNotDigits);
      break;
    case 2:
    case 6:
      if (first[kClsParag] >= 0 && !paragraphs) return fail(kMsgBadParag);
      if (first[kClsHard] >= 0) return fail(kMsgHardBlank);
      break;
    case 5:
      if (first[kClsParag] >= 0 && !paragraphs) return fail(kMsgBadParag);
      if (first[kClsDigit] >= 0 || first[kClsHard] >= 0) return fail(kMsgDigitOrHard);
      break;
    default:
      os_fault(kModule, __LINE__, "fp.c, edit_alp entered default in switch");
      return 0;
  }
  // 4. The edit mask.
  const uint8_t* mask = c + CITM_CNV + cnv_off::alp_mask;
  size_t m = n < kCnvMaskLen ? n : kCnvMaskLen;
  bool ok = true;
  auto letter = [](uint8_t ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  auto digit = [](uint8_t ch) { return ch >= '0' && ch <= '9'; };
  auto rest_blank = [&](size_t from) {
    for (size_t j = from; j < n; ++j)
      if (v[j] != ' ') return false;
    return true;
  };
  for (size_t i = 0; i < m && ok; ++i) {
    uint8_t mc = mask[i], ch = v[i];
    bool match;
    switch (mc) {
      case ' ':
      case '!':
        match = true;
        break;
      case '#':
        match = digit(ch);
        break;
      case '&':
        match = letter(ch) || digit(ch) || (ch >= 0xC0 && ch <= 0xDD) || (ch >= 0xE0 && ch <= 0xFD);
        break;
      case '@':
        match = letter(ch) || (ch >= 0xCD && ch <= 0xDD) || (ch >= 0xE0 && ch <= 0xFD);
        break;
      case '*':
        match = e.before != nullptr && ch == e.before[i];
        break;
      default:
        os_fault(kModule, __LINE__, "edit_alp() - bad mask character %d", int(mc));
        ok = false;
        continue;
    }
    if (match) continue;
    if (blank_rule == kFpBlankTrail && rest_blank(i)) break;
    if (blank_rule == kFpBlankAny && ch == ' ') continue;
    ok = false;
  }
  if (ok) return 1;
  la_add_msg(pcb->msg_list, kMsgMask, nullptr);
  if (e.before != nullptr)
    for (size_t i = 0; i < m; ++i)
      if (mask[i] == '*') v[i] = e.before[i];
  return 0;
}

void fp_itm_error(PCB* pcb, uint16_t item, int on) {
  const uint8_t* c = item_rec(pcb, item);
  if (c == nullptr) return;
  FpItemRecord it = entry_item(pcb, pcb->itm_tbl[item]);
  wm::wm_upd_itm(wm::wnd_handles().find(show_window(pcb)), it.data(), on ? kFpAttrError : 0, kFpAttrError, 0);
  if (on) pcb->itm_tbl[item].changed = 1;
}

int strong_edit(PCB* pcb) {
  FpItmRange r = fp_img_items(pcb->cur_img);
  if (r.empty()) return 1;
  uint8_t level = fp_entry_level(pcb);
  uint16_t failing = 0;
  for (uint16_t i = r.last; i >= r.first && i != 0; --i) {
    PiItmEnt& e = pcb->itm_tbl[i];
    const uint8_t* c = e.itm;
    if (c == nullptr || !e.input || depth(c) > level) continue;
    uint8_t* v = fp_itm_value(pcb, c);
    uint16_t len = fp_itm_len(c);
    uint8_t type = fp_itm_type(c);
    bool compares = !IS_ELEM_NUM(type) || c[CITM_CNV + cnv_off::cmp_mode] != 0;
    bool ok = true;
    if (compares && v != nullptr && e.before != nullptr && std::memcmp(v, e.before, len) == 0) {
      if (c[CITM_SW_60] != 0) {
        la_add_msg(pcb->msg_list, kMsgNoBlank, nullptr);
        ok = false;
      }
    } else {
      IiExecBlock blk{};
      if (II_EXEC_MISC(pcb, 82, &blk, c + CITM_EP) && (pcb->result & 3) == 2) {
        la_add_msg(pcb->msg_list, kMsgEditFailed, nullptr);
        ok = false;
      }
      if (ok && IS_ELEM_ALP(type)) ok = edit_alp(pcb, i) != 0;
    }
    if (ok) continue;
    fp_itm_error(pcb, i, 1);
    failing = i;
  }
  if (failing == 0) return 1;
  const uint8_t* c = pcb->itm_tbl[failing].itm;
  set_curs_pos(kCursRowCol, fp_curs_pos(int32_t(get_le32(c + CITM_ROW)), int32_t(get_le32(c + CITM_COL))), pcb);
  return 0;
}

// ---------------------------------------------------------------- messages

int chk_msg(uint32_t current, uint32_t previous, uint16_t* severity) {
  uint8_t rec[kLaListHead + kLaTextMax], old[kLaListHead + kLaTextMax];
  int fresh = 0;
  uint16_t sev = 0;
  for (size_t i = 0;; ++i) {
    size_t n = la_list_rec(current, i, rec, sizeof rec);
    if (n == 0) break;
    sev = get_le16(rec + 4);
    if (sev >= LA_ERROR || previous == 0) {
      fresh = 1;
      break;
    }
    bool seen = false;
    for (size_t j = 0;; ++j) {
      size_t m = la_list_rec(previous, j, old, sizeof old);
      if (m == 0) break;
      if (m == n && std::memcmp(rec, old, n) == 0) {
        seen = true;
        break;
      }
    }
    if (!seen) {
      fresh = 1;
      break;
    }
  }
  if (severity != nullptr) *severity = sev;
  return fresh;
}

int new_msg(uint32_t* current, uint32_t* previous, uint16_t* severity) {
  int fresh = chk_msg(*current, *previous, severity);
  if (*previous != 0 && !la_clear_fi(*previous)) os_fault(kModule, __LINE__, "can't empty prev msg file");
  uint32_t t = *current;
  *current = *previous;
  *previous = t;
  return fresh;
}

uint32_t fp_msg_prev(PCB* pcb) {
  if (pcb->msg_prev == 0) pcb->msg_prev = pcb->msg_files[1];
  return pcb->msg_prev;
}

// ---------------------------------------------------------------- cursor

void set_curs_pos(int kind_, uint32_t pos, PCB* pcb) {
  switch (kind_) {
    case kCursRowCol:
    case kCursSaved:
    case kCursField:
    case kCursDefault:
      pcb->curs_req = uint8_t(kind_);
      if (kind_ != kCursDefault && kind_ != kCursSaved) {
        pcb->curs_row = fp_curs_row(pos);
        pcb->curs_col = fp_curs_col(pos);
      }
      break;
    default:
      std::snprintf(ut_dbg, kUtDbgSize, "set_curs_pos() - bad type %d", kind_);
      break;
  }
}

void fp_show_proc(const PCB* pcb, WmShowInfo* show) {
  show->pcb = pcb->handle;
  if (pcb->show_srf[1] != pcb->show_srf[0]) show->log_srf = pcb->show_srf[1];
  show->proc_timeout = int32_t(std::min<uint32_t>(pcb->timeout_secs, INT32_MAX));
  show->proc_timeout_key = int16_t(pcb->timeout_key);
  std::memcpy(show->app, pcb->invoc + INVOC_AP, 3);
  show->app[3] = '\0';
  switch (pcb->curs_req) {
    case kCursRowCol:
    case kCursSaved:
    case kCursDefault:
      show->cursor_type = 2;
      break;
    case kCursField:
      show->cursor_type = 1;
      break;
    default:
      show->cursor_type = 0;
      return;
  }
  show->cursor_row = pcb->curs_row;
  show->cursor_col = pcb->curs_col;
}

void save_curs_pos(PCB* pcb) {
  pcb->curs_saved_row = pcb->curs_row;
  pcb->curs_saved_col = pcb->curs_col;
  WmRegState st{};
  uint32_t wnd = show_window(pcb);
  pcb->curs_saved_reg = wnd != 0 && wm_reg_state(wnd, &st) ? st.cur_line : 0;
}

void restore_curs_pos(PCB* pcb) {
  pcb->curs_row = pcb->curs_saved_row;
  pcb->curs_col = pcb->curs_saved_col;
  pcb->curs_req = kCursSaved;
  uint32_t wnd = show_window(pcb);
  if (wnd != 0 && pcb->curs_saved_reg != 0) wm_sel_reg(wnd, pcb->curs_saved_reg);
}

namespace {
// Whether the cursor stands on the item: on its row, within its length.
bool under_cursor(const PCB* pcb, const uint8_t* c) {
  int32_t row = int32_t(get_le32(c + CITM_ROW)), col = int32_t(get_le32(c + CITM_COL));
  return row == pcb->curs_row && pcb->curs_col >= col && pcb->curs_col < col + std::max<int32_t>(fp_itm_len(c), 1);
}
void name_cursor_item(uint8_t* r7, const uint8_t* c, uint16_t no, uint16_t seq) {
  if (r7 == nullptr) return;
  std::memcpy(r7 + kPdf7CursAp, c + CITM_FLD_AP, 3);
  std::memcpy(r7 + kPdf7CursFld, c + CITM_FLD_NAME, 22);
  put_le16(r7 + kPdf7CursItm, no);
  put_le16(r7 + kPdf7CursSeq, seq);
}
}  // namespace

void fp_clear_curs_itm(PCB* pcb) {
  if (uint8_t* r7 = area7(pcb)) {
    std::memset(r7 + kPdf7CursAp, ' ', 3);
    std::memset(r7 + kPdf7CursFld, ' ', 22);
  }
  pcb->curs_itm = 0;
  pcb->curs_rt = 0;
}

int curs_to_itm_pos(PCB* pcb, PiImgEnt*) {
  uint8_t* r7 = area7(pcb);
  fp_clear_curs_itm(pcb);
  FpItmRange r = fp_img_items(pcb->cur_img);
  for (uint16_t i = r.first; !r.empty() && i <= r.last && i <= pcb->itm_cnt; ++i) {
    const uint8_t* c = pcb->itm_tbl[i].itm;
    if (c == nullptr || !under_cursor(pcb, c)) continue;
    pcb->curs_itm = i;
    name_cursor_item(r7, c, get_le16(c + CITM_NO), i);
    return 1;
  }
  // The items DEFINE added to the image.
  for (const IiDynItm* d = pcb->dyn_itms; d != nullptr; d = d->next) {
    if (!under_cursor(pcb, d->citm)) continue;
    pcb->curs_rt = d->no;
    name_cursor_item(r7, d->citm, uint16_t(d->no), uint16_t(d->no));
    return 1;
  }
  return 0;
}

const IiDynItm* fp_curs_rt_itm(const PCB* pcb) {
  if (pcb->curs_rt == 0) return nullptr;
  for (const IiDynItm* d = pcb->dyn_itms; d != nullptr; d = d->next)
    if (d->no == pcb->curs_rt) return d;
  return nullptr;
}

// ---------------------------------------------------------------- the show

namespace {
// The image's items shown again in their window, as their attribute words
// and blank flags say.
void redisplay_items(PCB* pcb) {
  FpItmRange r = fp_img_items(pcb->cur_img);
  uint32_t wnd = show_window(pcb);
  for (uint16_t i = r.first; !r.empty() && i <= r.last && i <= pcb->itm_cnt; ++i) {
    const PiItmEnt& e = pcb->itm_tbl[i];
    if (e.itm == nullptr) continue;
    FpItemRecord it = entry_item(pcb, e);
    wm::wm_upd_itm(wm::wnd_handles().find(wnd), it.data(), e.chr_attr == kFpChrUnset ? base_attr(e.itm) : e.chr_attr, 0xFFFFFFFFu, 0);
  }
}

// The option an image statement left pending becomes the option, chosen at
// the position it came with.
void take_pending_option(PCB* pcb, PiImgEnt* img, uint8_t* r7) {
  fp_set_option(pcb, uint16_t(pcb->pend_opt));
  pcb->curs_row = pcb->pend_row;
  pcb->curs_col = pcb->pend_col;
  if (r7 != nullptr) {
    put_le32(r7 + kPdf7CursRow, uint32_t(pcb->pend_row));
    put_le32(r7 + kPdf7CursCol, uint32_t(pcb->pend_col));
  }
  pcb->pend_opt = 0;
  curs_to_itm_pos(pcb, img);
}
}  // namespace

int show_scr(PCB* pcb, PiImgEnt* img, int input, uint32_t msgs, int first, int* flag) {
  uint32_t saved_msgs = pcb->msg_list;
  uint8_t* r7 = area7(pcb);
  if (pcb->redisplay) {
    redisplay_items(pcb);
    pcb->redisplay = 0;
  }
  bool accepted = false;
  int result = 1;
  // Messages the image's key event added, shown with the screen they kept
  // up: the next key drops them, so that a newer message is not hidden
  // behind one the operator has answered already.
  bool key_msgs_shown = false;
  while (!accepted) {
    uint32_t* reg = fp_get_reg(pcb, 0);
    if (reg == nullptr) {
      os_fault(kModule, __LINE__, "show_scr() - curs_reg is NULL");
      result = 0;
      break;
    }
    bool pending = fp_option(pcb) != kOptNone;
    bool waits = input != 0;
    if (!(first && pending && !fp_switches().always_display)) {
      if (fp_switches().always_display && first && pending) waits = false;
      fp_use_rwdgt(pcb, pcb->cur_img);
      pi_upd_stat(pcb);
      WmShowInfo show{};
      show.mode = 0x42 | (waits ? 0x08 : 0);
      show.srf = pcb->show_srf[0];
      show.wnd = *reg;
      if (r7 != nullptr) std::memcpy(show.keymap, r7 + kPdf7KeyMap, 10);
      if (has_severity(msgs) || has_severity(pcb->msg_list)) show.mode |= 0x04;
      bld_menus(pcb);
      if (pcb->curs_req == kCursNone) pcb->curs_req = kCursDefault;
      if (flag != nullptr && *flag) {
        show.mode |= 0x80;
        *flag = 0;
      }
      fp_show_proc(pcb, &show);
      WmShowReply reply;
      const uint32_t shown[2] = {msgs, pcb->msg_list};  // the caller's messages, the screen's
      int monitor = ls_monitorState(MON_AT_SCREEN, nullptr);  // the session waits for its operator
      int shown_ok = wm_show_new(&show, shown, fp_find_dropinfo_arb(pcb), fp_find_dropprop_arb(pcb), 0, pcb, &reply);
      if (shown_ok) fp_fill_slctkeys(pcb, reply.slctkeys.empty() ? nullptr : reply.slctkeys.data(), reply.slctkeys.size());
      if (monitor >= 0) ls_monitorState(uint32_t(monitor), nullptr);
      if (!shown_ok) {
        result = kShowNoReply;  // the show block is whole: no reply came
        break;
      }
      pcb->curs_req = kCursNone;
      if (waits) {
        fp_set_option(pcb, uint16_t(reply.option));
        char name[kTokTextLen + 1];
        fp_dbg_log(kFpLogShow, "** User pressed %s\n", fp_opt_name(uint16_t(reply.option), name));
      } else {
        fp_set_option(pcb, kOptNextRec);
      }
      if (r7 != nullptr) {
        put_le32(r7 + kPdf7CursRow, uint32_t(reply.row));
        put_le32(r7 + kPdf7CursCol, uint32_t(reply.col));
        put_le32(r7 + kPdf7Scroll, uint32_t(reply.scroll[0]));
        put_le32(r7 + kPdf7Scroll + 4, uint32_t(reply.scroll[1]));
      }
      pcb->curs_row = reply.row;
      pcb->curs_col = reply.col;
      // A reply that names another region than the current one leaves no
      // cursor item (a reply without a region speaks of the current one).
      WmRegState st{};
      if (reply.region == 0 || (wm_reg_state(*reg, &st) && uint32_t(reply.region) == st.cur_line))
        curs_to_itm_pos(pcb, img);
      else
        fp_clear_curs_itm(pcb);
    }
    first = 0;
    clear_scan_arbs(pcb);
    if (key_msgs_shown && !la_clear_fi(pcb->msg_list)) os_fault(kModule, __LINE__, "can't empty msg file");
    key_msgs_shown = false;
    uint16_t opt = fp_option(pcb);
    uint32_t before = msg_count(pcb->msg_list);
    if (opt != kOptNone) {
      if (opt == kOptLookups336) {
        int ok = 1;
        fp_dlu_exec(pcb, 1, &ok);
      } else {
        bool lookups = false;
        if (opt == kOptLookups337) {
          fp_set_option(pcb, kOptLookups332);
          lookups = true;
        }
        fp_run_ep(pcb, 43);
        fp_run_ep(pcb, 24);
        if (lookups) {
          int ok = 1;
          fp_dlu_exec(pcb, 0, &ok);
        }
      }
      opt = fp_option(pcb);
      if (opt != kOptIntercept && opt != kOptLookups332 && opt != kOptLookups337 && opt != kOptNone &&
          pcb->curs_req != kCursNone)
        pcb->curs_req = kCursNone;
    }
    if (msg_count(pcb->msg_list) > before) {
      pcb->curs_req = kCursNone;
      pcb->pend_opt = 0;
      key_msgs_shown = true;
      continue;
    }
    // A pending option runs before the screen is shown again.
    if (pcb->pend_opt != 0) {
      take_pending_option(pcb, img, r7);
      first = 1;
      continue;
    }
    if (verify_opt(pcb, reg) && pcb->curs_req == kCursNone && opt != kOptIntercept && opt != kOptLookups332 &&
        opt != kOptStay333 && opt != kOptLookups336)
      accepted = true;
    if (!input) accepted = true;
  }
  pcb->msg_list = saved_msgs;
  return result;
}

namespace {
// One entry per option child, in the order of the child records' key 2
// (option number): the option, the entry level it needs, enabled.
void child_entries(std::vector<const uint8_t*> chlds, std::vector<WmMenuEntry>* out) {
  std::stable_sort(chlds.begin(), chlds.end(),
                   [](const uint8_t* a, const uint8_t* b) { return a[CCHLD_SLOT] < b[CCHLD_SLOT]; });
  for (const uint8_t* c : chlds) out->push_back(WmMenuEntry{c[CCHLD_SLOT], c[CCHLD_DEPTH], 0});
}
}  // namespace

void bld_img_menu(const PlModule* m, std::vector<WmMenuEntry>* out) {
  out->clear();
  const uint8_t* em = m != nullptr ? m->em : nullptr;
  if (em == nullptr) return;
  uint32_t first = 0;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CIMG)))) {
    uint32_t seq = get_le32(r.p + CIMG_SEQ);
    if (seq != 0 && (first == 0 || seq < first)) first = seq;
  }
  if (first == 0) return;
  std::vector<const uint8_t*> chlds;
  for (const PlRec& r : pl_sub_records(emrec_arb(em, em_handle_off(EMS_CCHLD))))
    if (get_le32(r.p + CCHLD_IMG_SEQ) == first) chlds.push_back(r.p);
  child_entries(chlds, out);
}

void rebuild_cimg_cmenu(PCB* pcb, std::vector<WmMenuEntry>* out) {
  out->clear();
  if (pcb->cur_img == nullptr || pcb->chld_tbl == nullptr) return;
  uint32_t img = get_le32(pcb->cur_img + CIMG_SEQ);
  std::vector<const uint8_t*> chlds;
  for (uint16_t i = 1; i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = pcb->chld_tbl[i].chld;
    if (c != nullptr && get_le32(c + CCHLD_IMG_SEQ) == img) chlds.push_back(c);
  }
  child_entries(chlds, out);
  // An option with a widget of its own shows as that widget: its label.
  const std::map<uint16_t, std::vector<uint8_t>>& widgets = fp_option_widgets(pcb);
  for (WmMenuEntry& e : *out)
    if (auto w = widgets.find(uint16_t(e.ref)); w != widgets.end()) e.widget = w->second;
  uint8_t type = pcb->invoc[INVOC_TYPE];
  if (type != PT_INPUT && type != PT_TBLSRC) return;
  uint8_t phase = fp_phase(pcb), level = fp_entry_level(pcb);
  for (WmMenuEntry& e : *out)
    if ((phase == 1 && e.level > level) || (phase == 6 && e.level != 0)) e.disabled = 1;
}

void bld_menus(PCB* pcb) {
  uint32_t wnd = show_window(pcb);
  if (wnd == 0) return;
  std::vector<WmMenuEntry> menus[kWmMenus];
  rebuild_cimg_cmenu(pcb, &menus[0]);
  bld_img_menu(pcb->menu_module, &menus[1]);
  // The directory process's menu stays empty: no directory module is loaded
  // for a process.
  wm::wm_set_menus(wm::wnd_handles().find(wnd), menus);
}

void fp_dbg_log(uint32_t bits, const char* fmt, ...) {
  std::FILE* f = fp_wdgt_log();
  if (f == nullptr || (fp_switches().wdgt_log_bits & bits) == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fflush(f);
}

// ---------------------------------------------------------------- ends

void dsgn_err(PCB* pcb, uint32_t msg) {
  uint8_t rec[kErrDsplLen];
  std::memset(rec, ' ', sizeof rec);
  rec[ERRD_OFF_SEVERITY] = LA_ERROR;
  std::memcpy(rec + ERRD_OFF_PROC_AP, pcb->invoc + INVOC_AP, 3);
  std::memcpy(rec + ERRD_OFF_PROC_NAME, pcb->invoc + INVOC_NAME, 30);
  rec[ERRD_OFF_PROC_TYPE] = pcb->invoc[INVOC_TYPE];
  char text[kErrDsplText + 1];
  la_get_str(text, sizeof text, msg);
  size_t n = std::strlen(text);
  std::memcpy(rec + ERRD_OFF_TEXT, text, n);
  ii_err_show(pcb, rec);
  pcb->result = 4;
  scope_jump(INVOC_CANCEL);
}

void clear_scan_arbs(PCB*) {
  // The process keeps no scan handles of its own until the scan process
  // is built: nothing to close.
}

bool fp_itm_unreadable(PCB* pcb, const uint8_t* citm) { return has_read_class(citm) && lacks(pcb, citm, "itemRead"); }
