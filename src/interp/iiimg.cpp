// The image instructions: the cursor tests and moves (AT FIELD, POSITION),
// the attribute and display statements, the messages (MESSAGE, WARNING,
// ERROR, CANCEL, REFRESH), the address-register loads, ENABLE and DISABLE
// on the process's "--- WIDGET" records and BROWSE, with their
// registration in the handler table (layouts: formats/internal/inst.h, "image
// instructions").
//
// They act on the items of the process's current image (PCB::cur_img and
// its range of the item table): on the window-manager region of a screen
// image or, for an OUTPUT process and an INQ process outside frame type
// 14, on its report image through the report manager. Without a current
// image or items they do nothing but move on. An item is found by its key
// (application, field name, first occurrence) counted in key order (row,
// then column): the second occurrence is that count. POSITION also finds
// the dynamic items of DEFINE (interp/iidef.cpp) when the compiled items
// give no match.
//
// State: one switch, set by ii_img_init from KIVO_SUPPRESS_INQUIRE_ERRORS.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "interp/internal/iidef.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = "IIIMG.C";

// Statement opcodes whose rules the attribute instructions apply.
enum : uint16_t { kStBlink = 10, kStNoInput = 46, kStOkInput = 50, kStColor = 93, kStBrowse = 95 };
// INTERACTIVE PHASE values.
constexpr uint8_t kPhaseInquire = 3, kPhaseKeyEntry = 6, kPhaseChange = 7;
// OPTION values.
constexpr uint16_t kOptPending331 = 331, kOptWidget332 = 332, kOptCancel = 278;
// The widget byte that turns 332 into a pending 331 (the "--- WIDGET"
// record's fields are in frames/fpwdgt.h).
constexpr int kWdgtIntercept = +WDGT_ATTR + WPROP_INTERCEPT;
// Activity-log masks of MSG CNST by kind.
constexpr uint32_t kLogMask[4] = {0x80, 0xC0, 0xE0, 0xF0};
// The message list REFRESH shows.
constexpr uint16_t kRefreshWidth = 79;

bool g_suppress_inquire_mode_errors = false;

// ---------------------------------------------------------------- items of the current image

struct Item {
  uint16_t idx;        // index in the item table
  const uint8_t* c;    // its CITM record
};

int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }
uint16_t occ_of(const uint8_t* c) { return get_le16(c + CITM_OCC); }

// The current image's items in key order: application and field name,
// first occurrence, row, column. Empty without a current image or items.
std::vector<Item> image_items(const PCB* pcb) {
  std::vector<Item> out;
  if (pcb == nullptr || pcb->cur_img == nullptr || pcb->itm_tbl == nullptr) return out;
  FpItmRange r = fp_img_items(pcb->cur_img);
  if (r.empty()) return out;
  for (uint16_t i = r.first; i <= r.last && i <= pcb->itm_cnt; ++i)
    if (pcb->itm_tbl[i].itm != nullptr) out.push_back(Item{i, pcb->itm_tbl[i].itm});
  std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
    if (int d = std::memcmp(a.c + CITM_FLD_AP, b.c + CITM_FLD_AP, 25); d != 0) return d < 0;
    if (occ_of(a.c) != occ_of(b.c)) return occ_of(a.c) < occ_of(b.c);
    if (i32(a.c + CITM_ROW) != i32(b.c + CITM_ROW)) return i32(a.c + CITM_ROW) < i32(b.c + CITM_ROW);
    return i32(a.c + CITM_COL) < i32(b.c + CITM_COL);
  });
  return out;
}

bool same_ap(const uint8_t* c, const uint8_t* ap) { return std::memcmp(c + CITM_FLD_AP, ap, 3) == 0; }
bool same_field(const uint8_t* c, const uint8_t* ap, const uint8_t* name) {
  return same_ap(c, ap) && std::memcmp(c + CITM_FLD_NAME, name, 22) == 0;
}

// The entry-level rule: an item above ENTRY LEVEL is not considered, but in
// INTERACTIVE PHASE 7.
bool excluded(const PCB* pcb, const uint8_t* c) {
  return c[CITM_DEPTH] > fp_entry_level(pcb) && fp_phase(pcb) != kPhaseChange;
}

// The item of (application, field, first occurrence) whose count in key
// order is the second occurrence; idx 0 when there is none.
Item find_citm(const PCB* pcb, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2) {
  uint32_t count = 0;
  for (const Item& it : image_items(pcb)) {
    if (!same_field(it.c, ap, name) || occ_of(it.c) != occ1) continue;
    if (++count == occ2) return it;
  }
  return Item{0, nullptr};
}

// An OUTPUT process, or an INQ process outside frame type 14, shows its
// images through its report.
bool report_image(const PCB* pcb) {
  uint8_t type = pcb->invoc[INVOC_TYPE];
  if (type == PT_OUTPUT) return true;
  return type == PT_INQ && pcb->cur_frm != nullptr && pcb->cur_frm[CFRM_TYPE] != 14;
}

// The window of the current region, 0 when none.
uint32_t region_wnd(PCB* pcb) {
  uint32_t* reg = fp_get_reg(pcb, 1);
  return reg != nullptr ? *reg : 0;
}

bool runs_automatically(const PCB* pcb) { return pcb->invoc[INVOC_AUTO] != 0; }

// The item redisplayed with `bits` under `mask`, as its blank flag says:
// in its window, or in the report image (its item record with the report
// image number in the first word).
void update_item(PCB* pcb, const Item& it, uint32_t bits, int32_t mask, uint8_t* upd_state = nullptr) {
  PiItmEnt& e = pcb->itm_tbl[it.idx];
  const bool report = report_image(pcb);
  uint32_t wnd = report ? 0 : region_wnd(pcb);
  if (!report && wnd == 0) return;
  FpItemRecord w = fp_item_record(pcb, it.c, e.blank != 2, upd_state);
  if (report) {
    put_le32(w.data(), fp_rpt_img_no(pcb));
    pi_report().rm_upd_itm(pcb->rpt_blk, w.data(), int32_t(bits), mask);
    return;
  }
  wm::wm_upd_itm(wm::wnd_handles().find(wnd), w.data(), bits, uint32_t(mask), 0);
}

// Every attribute run of the item with the value bits and colour under the
// change set, in its window or report image.
void update_runs(PCB* pcb, const Item& it, uint32_t value, uint8_t colour, uint32_t set, bool report) {
  if (pcb->module == nullptr || pcb->module->em == nullptr) return;
  uint32_t img = get_le32(it.c + CITM_IMG_SEQ);
  uint32_t wnd = report ? 0 : region_wnd(pcb);
  if (!report && wnd == 0) return;
  for (const PlRec& r : pl_sub_records(fp_chr_file(pcb))) {
    if (get_le32(r.p + CCHR_IMG_SEQ) != img || get_le32(r.p + CCHR_OWNER) != it.idx) continue;
    if (report) {
      const RmChrUpd upd{fp_rpt_img_no(pcb), i32(r.p + CCHR_POS), i32(r.p + CCHR_POS + 4), i32(r.p + CCHR_POS + 8),
                         i32(r.p + CCHR_POS + 12)};
      pi_report().rm_upd_chr(pcb->rpt_blk, upd, int32_t(value), int32_t(set));
      continue;
    }
    uint8_t run[wm::kCallerChrSize];
    wm::caller_chr_put(run, {i32(r.p + CCHR_POS), i32(r.p + CCHR_POS + 4), i32(r.p + CCHR_POS + 8),
                             i32(r.p + CCHR_POS + 12), value, colour, i32(it.c + CITM_ROW), i32(it.c + CITM_COL)});
    wm::wm_upd_chr(wm::wnd_handles().find(wnd), run, set);
  }
}

bool lacks(PCB* pcb, const uint8_t* citm, const char* right) { return !pi_item_granted(pcb, citm, right); }
int32_t secr(const uint8_t* c, int n) { return i32(c + CITM_SECR + 4 * n); }

void clear_pending(PCB* pcb) {
  pcb->pend_opt = 0;
  pcb->pend_row = pcb->pend_col = 0;
}

// ---------------------------------------------------------------- attributes

// The attributes of one item (the CHR instructions).
void upd_itm_chr(PCB* pcb, const Item& it, uint16_t stmt, uint32_t value, uint32_t change, uint32_t clear, bool report,
                 uint8_t colour) {
  PiItmEnt& e = pcb->itm_tbl[it.idx];
  if (stmt == kStBrowse && pcb->rpt_blk != nullptr) {
    // The PCF record's key values at the item's place in the report.
    std::vector<uint8_t> key = pi_pcf_key_values(pcb);
    const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
    char ap[3] = {' ', ' ', ' '}, file[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (em != nullptr) {
      std::memcpy(ap, em + EM_PCF_AP, 3);
      std::memcpy(file, em + EM_PCF_NAME, 8);
    }
    pi_report().rm_put_browse(pcb->rpt_blk, fp_rpt_img_no(pcb), i32(it.c + CITM_ROW), i32(it.c + CITM_COL), ap, file,
                              key.data(), uint32_t(key.size()));
  }
  if (excluded(pcb, it.c)) return;
  bool protect = secr(it.c, 1) != -1 && lacks(pcb, it.c, "itemModify");
  uint8_t phase = fp_phase(pcb);
  if (stmt == kStOkInput && ((get_le32(it.c + CITM_ATTR) & 1) == 0 || protect || phase == kPhaseInquire)) return;
  if (stmt == kStNoInput && phase == kPhaseKeyEntry) return;
  if (stmt == kStBlink) {
    pcb->curs_row = i32(it.c + CITM_ROW);
    pcb->curs_col = i32(it.c + CITM_COL);
    pcb->curs_req = kCursRowCol;
    clear_pending(pcb);
  }
  uint32_t set = change | (clear & e.ilf_bits);
  if (stmt == kStOkInput) e.ilf_bits |= set;
  else e.ilf_bits &= ~set;
  if (set & 1) e.input = uint8_t(value & 1);
  update_runs(pcb, it, value, colour, set, report);
  // A date item is redisplayed with its date input on (OK INPUT) or off.
  if ((stmt == kStNoInput || stmt == kStOkInput) && is_elem_date(fp_itm_type(it.c))) {
    e.changed = 1;
    update_item(pcb, it, value, 0);
  }
}

// The colour byte of COLOR: foreground x 16 + background (each when above
// 0), from the option record.
uint8_t colour_byte(const PCB* pcb) {
  if (pcb->pdf7 == nullptr) return 0;
  uint8_t fg = pcb->pdf7[kPdf7FgColour], bg = pcb->pdf7[kPdf7BgColour];
  return uint8_t((fg > 0 ? fg : 0) * 16 + (bg > 0 ? bg : 0));
}

// The occurrence of an address register: its index number.
uint32_t reg_number(const IiCtx* ctx, int n) { return uint32_t(reinterpret_cast<uintptr_t>(ctx->reg[n - 1])); }

struct ChrArgs {
  uint32_t value, change, clear;
  uint8_t flag;
  uint16_t stmt;
};
ChrArgs chr_args(const uint8_t* pc, int value_off, int flag_off, int stmt_off) {
  return ChrArgs{get_le32(pc + value_off), get_le32(pc + value_off + 20), get_le32(pc + value_off + 24), pc[flag_off],
                 get_le16(pc + stmt_off)};
}
static_assert(CHR_VAR_OFF_CHANGE == CHR_VAR_OFF_VALUE + 20 && CHR_VAR_OFF_CLEAR == CHR_VAR_OFF_VALUE + 24);
static_assert(CHR_ALL_OFF_CHANGE == CHR_ALL_OFF_VALUE + 20 && CHR_ALL_OFF_CLEAR == CHR_ALL_OFF_VALUE + 24);
static_assert(CHR_DEF_OFF_CHANGE == CHR_DEF_OFF_VALUE + 20 && CHR_DEF_OFF_CLEAR == CHR_DEF_OFF_VALUE + 24);

void chr_one(PCB* pcb, const Item& it, const ChrArgs& a) {
  if (it.c == nullptr) return;
  upd_itm_chr(pcb, it, a.stmt, a.value, a.change, a.clear, report_image(pcb),
              a.stmt == kStColor ? colour_byte(pcb) : 0);
}

void inst_chr_var(IiExecBlock* blk, IiCtx* ctx) {
  ChrArgs a = chr_args(ctx->pc, CHR_VAR_OFF_VALUE, CHR_VAR_OFF_FLAG, CHR_VAR_OFF_STMT);
  chr_one(blk->pcb, find_citm(blk->pcb, ctx->pc + CHR_VAR_OFF_AP, ctx->pc + CHR_VAR_OFF_NAME, reg_number(ctx, 1),
                              reg_number(ctx, 2)), a);
  PC_ADJUST(inst_len_of<INST_CHR_VAR>(), ctx);
}

void inst_chr_def(IiExecBlock* blk, IiCtx* ctx) {
  ChrArgs a = chr_args(ctx->pc, CHR_DEF_OFF_VALUE, CHR_DEF_OFF_FLAG, CHR_DEF_OFF_STMT);
  chr_one(blk->pcb, find_citm(blk->pcb, ctx->pc + CHR_DEF_OFF_AP, ctx->pc + CHR_DEF_OFF_NAME,
                              get_le32(ctx->pc + CHR_DEF_OFF_OCC1), get_le32(ctx->pc + CHR_DEF_OFF_OCC2)), a);
  PC_ADJUST(inst_len_of<INST_CHR_DEF>(), ctx);
}

// Every item of the current image's range, from the last to the first.
void inst_chr_all(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  ChrArgs a = chr_args(ctx->pc, CHR_ALL_OFF_VALUE, CHR_ALL_OFF_FLAG, CHR_ALL_OFF_STMT);
  if (pcb->cur_img != nullptr && pcb->itm_tbl != nullptr) {
    FpItmRange r = fp_img_items(pcb->cur_img);
    for (uint16_t i = r.last; !r.empty() && i >= r.first; --i) {
      if (i <= pcb->itm_cnt) chr_one(pcb, Item{i, pcb->itm_tbl[i].itm}, a);
      if (i == 0) break;
    }
  }
  PC_ADJUST(inst_len_of<INST_CHR_ALL>(), ctx);
}

// ---------------------------------------------------------------- BLANK and DISPLAY

// One item shown (DISPLAY) or blanked (BLANK); `keep` leaves the new blank
// flag on the item (DSPL VAR), else the previous one comes back.
void dspl_one(PCB* pcb, const Item& it, bool blank, bool keep) {
  if (it.c == nullptr) return;
  PiItmEnt& e = pcb->itm_tbl[it.idx];
  uint32_t value = blank ? 0 : ~uint32_t(0x10);
  int32_t mask = blank ? 0 : 0x10;
  if ((secr(it.c, 0) != -1 || com->com_acl_on == 1) && lacks(pcb, it.c, "itemRead")) value = 0x10, mask = 0x10;
  uint8_t before = e.blank;
  e.blank = blank ? 2 : 0;
  e.changed = 1;
  e.upd_state = 1;
  update_item(pcb, it, value, mask, &e.upd_state);
  e.edit = 0;
  if (!keep) e.blank = before;
}

void inst_dspl_var(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* p = ctx->pc;
  dspl_one(blk->pcb, find_citm(blk->pcb, p + DSPL_VAR_OFF_AP, p + DSPL_VAR_OFF_NAME, reg_number(ctx, 1), reg_number(ctx, 2)),
           p[DSPL_VAR_OFF_BLANK] == 1, true);
  PC_ADJUST(inst_len_of<INST_DSPL_VAR>(), ctx);
}

void inst_dspl_def(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* p = ctx->pc;
  dspl_one(blk->pcb, find_citm(blk->pcb, p + DSPL_DEF_OFF_AP, p + DSPL_DEF_OFF_NAME, get_le32(p + DSPL_DEF_OFF_OCC1),
                               get_le32(p + DSPL_DEF_OFF_OCC2)),
           p[DSPL_DEF_OFF_BLANK] == 1, false);
  PC_ADJUST(inst_len_of<INST_DSPL_DEF>(), ctx);
}

void inst_dspl_all(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  bool blank = ctx->pc[DSPL_ALL_OFF_BLANK] == 1;
  for (const Item& it : image_items(pcb)) dspl_one(pcb, it, blank, false);
  PC_ADJUST(inst_len_of<INST_DSPL_ALL>(), ctx);
}

// ---------------------------------------------------------------- AT FIELD

// Whether the cursor stands where AT FIELD may look: a cursor row, and with
// a scrolling region in the current frame, on that region's current line.
bool cursor_in_reach(PCB* pcb) {
  if (pcb->curs_row == 0) return false;
  auto* sc = static_cast<PiScroll*>(pcb->scroll);
  if (sc == nullptr || pcb->cur_frm == nullptr || pcb->cur_frm[CFRM_SIZING] == 0 || ip_reg_wnd(sc) == 0) return true;
  WmRegState st{};
  if (!wm_reg_state(ip_reg_wnd(sc), &st)) return false;
  return st.cur_line != 0 && st.cur_line == sc->line;
}

void cursor_field(PCB* pcb, const uint8_t* ap, const uint8_t* name, uint16_t occ1, uint16_t occ2) {
  uint8_t* r7 = pcb->pdf7;
  if (r7 == nullptr) return;
  if (ap != nullptr) std::memcpy(r7 + kPdf7CursAp, ap, 3);
  else std::memset(r7 + kPdf7CursAp, ' ', 3);
  if (name != nullptr) std::memcpy(r7 + kPdf7CursFld, name, 22);
  else std::memset(r7 + kPdf7CursFld, ' ', 22);
  put_le16(r7 + kPdf7CursItm, occ1);
  put_le16(r7 + kPdf7CursSeq, occ2);
}

template <int Variant>
void inst_at_field(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  uint8_t* p = ctx->pc;
  bool found = false;
  if (cursor_in_reach(pcb)) {
    if (Variant == 0) std::memset(p + IMG_POS_OFF_AP, ' ', 3 + 22);
    uint16_t cur_occ = 0;
    uint32_t count = 0;
    bool started = false;
    const uint8_t* prev = nullptr;
    for (const Item& it : image_items(pcb)) {
      const uint8_t* c = it.c;
      // Reading starts at the instruction's application and field name.
      if (!started) {
        if (Variant >= 1 && std::memcmp(c + CITM_FLD_AP, p + IMG_POS_OFF_AP, Variant >= 2 ? 25 : 3) < 0) continue;
        started = true;
      }
      if (Variant >= 1 && !same_ap(c, p + IMG_POS_OFF_AP)) break;
      if (Variant >= 2 && !same_field(c, p + IMG_POS_OFF_AP, p + IMG_POS_OFF_NAME)) break;
      if (Variant >= 3 && occ_of(c) != ctx->len[0]) continue;
      if (excluded(pcb, c)) break;
      // The count restarts with each field and first occurrence.
      if (prev == nullptr || occ_of(c) != cur_occ || std::memcmp(c + CITM_FLD_AP, prev + CITM_FLD_AP, 25) != 0)
        count = 0, cur_occ = occ_of(c);
      prev = c;
      ++count;
      if (Variant == 4 && count != ctx->len[1]) continue;
      int32_t row = pcb->curs_row, col = pcb->curs_col;
      if (row >= i32(c + CITM_ROW) && row <= i32(c + CITM_LAST_POS) && col >= i32(c + CITM_COL) &&
          col <= i32(c + CITM_LAST_POS + 4)) {
        cursor_field(pcb, c + CITM_FLD_AP, c + CITM_FLD_NAME, occ_of(c), uint16_t(count));
        found = true;
        break;
      }
    }
  }
  if (!found) cursor_field(pcb, nullptr, nullptr, 0, 0);
  SET_TF(found ? TF_TRUE : TF_FALSE, p[IMG_POS_OFF_TF], &ctx->tf_msk);
  PC_ADJUST(inst_len_of<INST_AT_FIELD_0>(), ctx);
}

// ---------------------------------------------------------------- POSITION

int32_t screen_rows() { return int32_t(com->com_scr_rows); }
int32_t screen_cols() { return int32_t(com->com_scr_cols); }

void inst_position_0(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  clear_pending(pcb);
  uint8_t* r7 = pcb->pdf7;
  if (r7 != nullptr) {
    int32_t row = std::clamp(i32(r7 + kPdf7CursRow), 1, std::max(1, screen_rows()));
    int32_t col = std::clamp(i32(r7 + kPdf7CursCol), 1, std::max(1, screen_cols()));
    put_le32(r7 + kPdf7CursRow, uint32_t(row));
    put_le32(r7 + kPdf7CursCol, uint32_t(col));
    pcb->curs_req = kCursDefault;
    pcb->curs_row = pcb->curs_col = 0;
    for (const Item& it : image_items(pcb)) {
      if (i32(it.c + CITM_ROW) == row && i32(it.c + CITM_COL) == col) {
        pcb->curs_row = row;
        pcb->curs_col = col;
        break;
      }
    }
  }
  PC_ADJUST(inst_len_of<INST_POSITION_0>(), ctx);
}

// The widget record (724 bytes) of an item, or null.
const uint8_t* item_widget(const PCB* pcb, const uint8_t* c) {
  uint16_t no = get_le16(c + CITM_WDGT);
  if (no == 0 || no == 0xFFFF || pcb->module == nullptr || pcb->module->em == nullptr) return nullptr;
  for (const PlRec& r : pl_sub_records(emrec_arb(pcb->module->em, em_handle_off(EMS_WDGT))))
    if (get_le16(r.p + WDGT_NO) == no) return r.p;
  return nullptr;
}

template <int Variant>
void inst_position(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  const uint8_t* p = ctx->pc;
  // Without an index the first occurrence is 1; without a second index
  // the first item of it.
  if (Variant == 2) ctx->len[0] = 1;
  if (Variant <= 3) ctx->len[1] = 1;
  clear_pending(pcb);
  pcb->curs_row = pcb->curs_col = 0;
  uint32_t count = 0;
  const uint8_t* target = nullptr;
  for (const Item& it : image_items(pcb)) {
    if (!same_field(it.c, p + IMG_POS_OFF_AP, p + IMG_POS_OFF_NAME) || occ_of(it.c) != ctx->len[0]) continue;
    if (excluded(pcb, it.c)) continue;
    if (++count == ctx->len[1]) {
      target = it.c;
      break;
    }
  }
  if (target == nullptr) target = ii_dyn_find(pcb, p + IMG_POS_OFF_AP, p + IMG_POS_OFF_NAME, ctx->len[0], ctx->len[1]);
  if (target != nullptr) {
    int32_t row = i32(target + CITM_ROW), col = i32(target + CITM_COL);
    uint8_t* r7 = pcb->pdf7;
    if (r7 != nullptr) {
      put_le32(r7 + kPdf7CursRow, uint32_t(std::min(row, screen_rows())));
      put_le32(r7 + kPdf7CursCol, uint32_t(std::min(col, screen_cols())));
    }
    pcb->curs_row = row > screen_rows() ? 0 : row;
    pcb->curs_col = col > screen_cols() ? 0 : col;
    pcb->curs_req = kCursRowCol;
    const uint8_t* w = item_widget(pcb, target);
    if (w != nullptr && w[kWdgtIntercept] == '1' && fp_option(pcb) == kOptWidget332) {
      pcb->pend_opt = kOptPending331;
      pcb->pend_row = pcb->curs_row;
      pcb->pend_col = pcb->curs_col;
    }
  }
  PC_ADJUST(inst_len_of<INST_POSITION_0>(), ctx);
}

// ---------------------------------------------------------------- messages

// The text of a message: the constant (relocated) or the text at address
// register 1, translated into the process's language.
std::vector<uint8_t> msg_text(IiExecBlock* blk, IiCtx* ctx, bool constant) {
  uint16_t len = get_le16(ctx->pc + IMG_MSG_OFF_LEN);
  const uint8_t* src = constant ? ii_rloc_addr(blk, ctx->pc + IMG_MSG_OFF_TEXT) : ctx->reg[0];
  std::vector<uint8_t> text(len, ' ');
  if (src != nullptr && len > 0) std::memcpy(text.data(), src, len);
  PCB* pcb = blk->pcb;
  if (pcb != nullptr && !ut_is_blank(pcb->lang, 3) && len > 0) {
    char base[3], lang[3];
    std::memcpy(base, com->com_lang, 3);
    std::memcpy(lang, pcb->lang, 3);
    fm_xlate_fld(base, lang, text.data(), len, reinterpret_cast<const char*>(pcb->invoc + INVOC_AP),
                 reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), nullptr, "BTOD", 0);
  }
  return text;
}

int text_len(const std::vector<uint8_t>& t) { return int(t.size()); }
const char* text_of(const std::vector<uint8_t>& t) { return reinterpret_cast<const char*>(t.data()); }

// One entry {u32 0, u16 kind, u16 length, text} into a message list; a
// failed write is fatal.
void put_entry(uint32_t list, uint16_t kind, const std::vector<uint8_t>& text, size_t width) {
  uint8_t* rec = list != 0 ? la_msg_rec(list) : nullptr;
  int ok = 0;
  if (rec != nullptr) {
    size_t n = std::min(text.size(), width);
    put_le16(rec + 4, kind);
    put_le16(rec + 6, uint16_t(n));
    if (n > 0) std::memcpy(rec + kLaListHead, text.data(), n);
    ok = la_add_msg_at(list, 0, nullptr, kModule, __LINE__);
  }
  if (!ok) checkstat(FI_SYS_ERR, "ii_exec() no message write", kModule, __LINE__);
}

void message(IiExecBlock* blk, IiCtx* ctx, bool constant) {
  PCB* pcb = blk->pcb;
  uint32_t kind = get_le32(ctx->pc + IMG_MSG_OFF_KIND);
  if (kind > kImgMsgCancel) kind = kImgMsgMessage;
  std::vector<uint8_t> text = msg_text(blk, ctx, constant);
  const bool error_word = kind == kImgMsgError || kind == kImgMsgCancel;
  const uint8_t* word = error_word ? com->com_wrd_error : com->com_wrd_warning;
  int word_len = int(error_word ? com->com_len_error : com->com_len_warning);
  if (constant) {
    if (AlogChannel* log = alog_channel(com->com_usage_log)) {
      if (kind == kImgMsgMessage) alog_log(log, kLogMask[kind], "%.*s\n", text_len(text), text_of(text));
      else alog_log(log, kLogMask[kind], "%.*s - %.*s\n", word_len, reinterpret_cast<const char*>(word), text_len(text),
                    text_of(text));
    }
  }
  if (kind == kImgMsgCancel) {
    if (!ut_is_blank(text.data(), text.size())) tmp_scr(pcb, text_of(text), text.size());
    fp_set_option(pcb, kOptCancel);
    if (pcb->pdf7 != nullptr) put_le16(pcb->pdf7 + kPdf7Option, kOptCancel);
    ii_end_ep(blk, ctx);
    scope_jump(INVOC_CANCEL);
  }
  if (runs_automatically(pcb)) return;
  uint8_t type = pcb->invoc[INVOC_TYPE];
  if ((kind == kImgMsgWarning || kind == kImgMsgError) && g_suppress_inquire_mode_errors &&
      (type == PT_INPUT || type == PT_TBLSRC) && fp_phase(pcb) == kPhaseInquire)
    return;
  std::vector<uint8_t> entry;
  if (kind != kImgMsgMessage) {
    pcb->show_flags |= kShowHasMsgs;
    const int at = kind == kImgMsgError ? kPdf7Errors : kPdf7Warnings;
    if (pcb->pdf7 != nullptr) put_le32(pcb->pdf7 + at, get_le32(pcb->pdf7 + at) + 1);
    ++blk->word[kind == kImgMsgError ? kIiErrCount : kIiWrnCount];
    entry.assign(word, word + word_len);
    for (char c : {' ', '-', ' '}) entry.push_back(uint8_t(c));
  }
  entry.insert(entry.end(), text.begin(), text.end());
  put_entry(pcb->msg_list, uint16_t(kind), entry, kPiMsgText);
}

void inst_msg_tmp(IiExecBlock* blk, IiCtx* ctx) {
  message(blk, ctx, false);
  PC_ADJUST(inst_len_of<INST_MSG_TMP>(), ctx);
}

void inst_msg_cnst(IiExecBlock* blk, IiCtx* ctx) {
  message(blk, ctx, true);
  PC_ADJUST(inst_len_of<INST_MSG_CNST>(), ctx);
}

void rloc_msg_cnst(IiExecBlock* blk, IiCtx* ctx) {
  CNST_RLOC(ii_module(blk), ctx->pc + IMG_MSG_OFF_TEXT);
  ii_relocated(ctx->pc);
  inst_msg_cnst(blk, ctx);
}

// REFRESH: the screen shown at once, with the text as the one message.
void inst_refresh(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  if (!runs_automatically(pcb)) {
    bool constant = get_le32(ctx->pc + IMG_MSG_OFF_KIND) == 1;
    uint32_t list = 0;
    if (get_le16(ctx->pc + IMG_MSG_OFF_LEN) > 0) {
      std::vector<uint8_t> text = msg_text(blk, ctx, constant);
      list = la_create_fi(kRefreshWidth, com->com_scope_lvl);
      put_entry(list, 0, text, kRefreshWidth);
    }
    // An input process's region keeps the widget it had before.
    uint32_t wnd = region_wnd(pcb);
    uint8_t type = pcb->invoc[INVOC_TYPE];
    bool keep_widget = wnd != 0 && (type == PT_INPUT || type == PT_TBLSRC);
    std::vector<uint8_t> widget;
    if (keep_widget) {
      const wm::Twnd* w = wm::wnd_handles().find(wnd);
      if (const uint8_t* def = w != nullptr ? wm::wm_wdgt_copy(w->widget) : nullptr)
        widget.assign(def, def + wm::kWndWdgtSize);
    }
    if (pcb->cur_img != nullptr) fp_use_rwdgt(pcb, pcb->cur_img);
    uint8_t req = pcb->curs_req;
    pcb->curs_req = kCursNone;
    WmShowInfo show{};
    show.mode = 'B';
    show.srf = pcb->show_srf[0];
    show.wnd = wnd;
    const uint32_t shown[2] = {list, 0};
    wm_show(&show, shown);
    if (list != 0) la_free_fi(list);
    pcb->curs_req = req;
    if (keep_widget) wm::wm_upd_reg_wdgt(wm::wnd_handles().find(wnd), widget.empty() ? nullptr : widget.data());
  }
  PC_ADJUST(inst_len_of<INST_REFRESH>(), ctx);
}

void rloc_refresh(IiExecBlock* blk, IiCtx* ctx) {
  if (get_le32(ctx->pc + IMG_MSG_OFF_KIND) == 1) CNST_RLOC(ii_module(blk), ctx->pc + IMG_MSG_OFF_TEXT);
  ii_relocated(ctx->pc);
  inst_refresh(blk, ctx);
}

// ---------------------------------------------------------------- LD_REG

// Address register n takes the instruction's immediate word (an index
// number; 0 leaves it null).
template <int N>
void inst_ld_reg(IiExecBlock*, IiCtx* ctx) {
  ctx->reg[N] = reinterpret_cast<uint8_t*>(uintptr_t(get_le32(ctx->pc + LD_REG_OFF_VALUE)));
  PC_ADJUST(inst_len_of<INST_LD_REG_1>(), ctx);
}

// ---------------------------------------------------------------- ENABLE and DISABLE

// The region-widget records whose names start with the prefix (in key
// order, from the first of them to the first other one) get their enabled
// character: '1' ENABLE, '0' DISABLE.
void inst_wdgt_enable(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* prefix = ctx->reg[0];
  int64_t n = int64_t(int32_t(reg_number(ctx, 2)));
  if (n < 0 || n > kRwdgtNameLen) n = kRwdgtNameLen;
  char on = ctx->pc[WDGT_ENABLE_OFF_ON] == 1 ? '1' : '0';
  ARB* a = fp_find_rwdgt_arb(blk->pcb);
  if (a != nullptr && (prefix != nullptr || n == 0)) {
    RwdgtHandleKeep keep(a);
    uint8_t rec[kRwdgtSize];
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = kRwdgtSize;
    a->arb_key_no = 0;
    a->arb_partial = nullptr;
    a->arb_mod = ARB_FIRST;
    bool matched = false;
    if (fm_start(a)) {
      for (;;) {
        a->arb_mod = ARB_HOLD;
        if (!fm_rdnxt(a)) break;
        if (n > 0 && std::memcmp(rec + RWDGT_LABEL_SRC, prefix, size_t(n)) != 0) {
          fm_release(a);
          if (matched) break;
          continue;
        }
        matched = true;
        rec[RWDGT_ENABLED] = uint8_t(on);
        a->arb_rlen = a->arb_cur_len = kRwdgtSize;
        a->arb_mod = 0;
        if (!fm_rewrite(a)) checkstat(a->arb_stat, "widget rewrite failed", kModule, __LINE__);
      }
    }
    a->arb_mod = 0;
  }
  PC_ADJUST(inst_len_of<INST_WDGT_ENABLE>(), ctx);
}

// ---------------------------------------------------------------- BROWSE

void inst_browse(IiExecBlock* blk, IiCtx* ctx) {
  PCB* pcb = blk->pcb;
  const uint8_t* p = ctx->pc;
  uint32_t count = get_le32(p + BROWSE_OFF_COUNT);
  Item it = find_citm(pcb, p + BROWSE_OFF_AP, p + BROWSE_OFF_NAME, get_le16(p + BROWSE_OFF_OCC1), get_le16(p + BROWSE_OFF_OCC2));
  const uint8_t* src = ctx->reg[1] != nullptr ? ctx->reg[1] : ctx->reg[0];
  if (it.c != nullptr && pcb->rpt_blk != nullptr && src != nullptr) {
    std::vector<uint8_t> values;
    for (uint32_t s = 0; s < count; ++s) {
      const uint8_t* seg = p + BROWSE_OFF_SEGS + s * kBrowseSegSize;
      const uint8_t* from = src + get_le32(seg + BSEG_OFF_SRC);
      values.insert(values.end(), from, from + get_le16(seg + BSEG_OFF_LEN));
    }
    pi_report().rm_put_browse(pcb->rpt_blk, 0, i32(it.c + CITM_ROW), i32(it.c + CITM_COL),
                              reinterpret_cast<const char*>(p + BROWSE_OFF_AP),
                              reinterpret_cast<const char*>(p + BROWSE_OFF_FILE), values.data(), uint32_t(values.size()));
  }
  PC_ADJUST(inst_browse_len(count), ctx);
}

}  // namespace

void ii_img_init() {
  g_suppress_inquire_mode_errors = std::getenv("KIVO_SUPPRESS_INQUIRE_ERRORS") != nullptr;
  ii_reg(INST_REFRESH, rloc_refresh, inst_refresh);
  ii_reg(INST_WDGT_ENABLE, nullptr, inst_wdgt_enable);
  ii_reg(INST_BROWSE, nullptr, inst_browse);
  ii_reg(INST_AT_FIELD_0, nullptr, inst_at_field<0>);
  ii_reg(INST_AT_FIELD_1, nullptr, inst_at_field<1>);
  ii_reg(INST_AT_FIELD_2, nullptr, inst_at_field<2>);
  ii_reg(INST_AT_FIELD_3, nullptr, inst_at_field<3>);
  ii_reg(INST_AT_FIELD_4, nullptr, inst_at_field<4>);
  ii_reg(INST_POSITION_0, nullptr, inst_position_0);
  ii_reg(INST_POSITION_4, nullptr, inst_position<4>);
  ii_reg(INST_CHR_VAR, nullptr, inst_chr_var);
  ii_reg(INST_CHR_ALL, nullptr, inst_chr_all);
  ii_reg(INST_CHR_DEF, nullptr, inst_chr_def);
  ii_reg(INST_DSPL_VAR, nullptr, inst_dspl_var);
  ii_reg(INST_DSPL_ALL, nullptr, inst_dspl_all);
  ii_reg(INST_DSPL_DEF, nullptr, inst_dspl_def);
  ii_reg(INST_MSG_TMP, nullptr, inst_msg_tmp);
  ii_reg(INST_MSG_CNST, rloc_msg_cnst, inst_msg_cnst);
  ii_reg(INST_LD_REG_1, nullptr, inst_ld_reg<0>);
  ii_reg(INST_LD_REG_2, nullptr, inst_ld_reg<1>);
  ii_reg(INST_LD_REG_3, nullptr, inst_ld_reg<2>);
  ii_reg(INST_LD_REG_4, nullptr, inst_ld_reg<3>);
  ii_reg(INST_POSITION_2, nullptr, inst_position<2>);
  ii_reg(INST_POSITION_3, nullptr, inst_position<3>);
  ii_def_init();
}
