// Report widgets: an image's widgets copied into a report buffer, bound to
// their items, flagged, coloured and sized; floating items and the widgets
// that move with them.
#include "report/internal/rmwdgt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "filemgr/filemgr.h"
#include "filemgr/fmempty.h"
#include "formats/formats.h"
#include "formats/rptwdgt.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/internal/rmwdgt_state.h"
#include "report/pm.h"
#include "report/rm.h"

namespace rmwdgt_state {

// Turns an image's widget records into report widgets in a buffer. copy_wdgts gives each record an
// id and a buffer position, binds it to a copy of its item, saves and blanks the item's text, then
// fills flags, justification and size; this order matters, as later steps read the binding.
// Records hold handles of rm_snap_handles, not pointers. float_item, float_itm_wdgt and
// offset_wdgts later move widgets by reading the whole file, changing records in memory and
// writing them back. The id counter below is shared by all reports.
uint32_t g_next_id = 0;

}  // namespace rmwdgt_state

using namespace rmwdgt_state;

namespace {

constexpr const char* kModule = "RMWDGT.C";
// A row or column count of 32767 in a definition means none was given; copy_wdgts then takes the
// item's own size.
constexpr int32_t kUnset = 32767;

int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }
// The definition lies inside the report record, so RWD_ offsets count from here and RWDGT_ offsets
// from the record's start.
uint8_t* def(uint8_t* w) { return w + RWDGT_DEF; }
const uint8_t* def(const uint8_t* w) { return w + RWDGT_DEF; }
// Blank and zero both mean unset; apply_characteristics fills only such flags, so a flag the
// definition sets is kept.
bool blank_flag(uint8_t c) { return c == ' ' || c == 0; }
bool valid_grab(const uint8_t* w) { return def(w)[RWD_GRAB] >= 1 && def(w)[RWD_GRAB] <= 254; }
// These grab codes make take_snapshot save the item's internal value instead of its text in the
// image.
bool internal_grab(const uint8_t* w) { return def(w)[RWD_GRAB] == kGrabInternal || def(w)[RWD_GRAB] == ';'; }
// Only kind 5 is bound to an item; kinds 5 and 6 both take flags and colours from the image.
int32_t kind(const uint8_t* w) { return i32(def(w) + RWD_KIND); }

// The report item copy a widget is bound to; null when none.
uint8_t* bound_item(const uint8_t* w) { return rm_snap_handles().find(get_le32(w + RWDGT_ITEM)); }

// An item's rows and columns in its image.
int32_t itm_rows(const uint8_t* itm) { return std::max<int32_t>(i32(itm + CITM_CNV + cnv_off::rows), 1); }
int32_t itm_cols(const uint8_t* itm) { return i32(itm + CITM_CNV + cnv_off::width); }
// These types may print a sign behind the number, for which take_snapshot reads one column more.
bool numeric(const uint8_t* itm) {
  const uint8_t t = itm[CITM_CNV + cnv_off::type];
  return t == 5 || t == 8 || t == 12;
}
bool alphanumeric(const uint8_t* itm) {
  const uint8_t t = itm[CITM_CNV + cnv_off::type];
  return t == 1 || t == 2 || t == 13 || t == 14;
}

// Returns a handle because the record has only four bytes for the reference. At least one byte is
// allocated, so an empty value also gets an address.
uint32_t pool_copy(rpt_blk* rpt, const void* bytes, size_t len) {
  auto* p = static_cast<uint8_t*>(mm_alloc(rpt->pool, std::max<size_t>(len, 1)));
  std::memcpy(p, bytes, len);
  return rm_snap_handles().put(p);
}

// The image's text as rows of its width.
std::string image_text(const uint8_t* block) {
  // Rows follow each other without separators: in an image 80 columns wide, row 2 column 3,
  // counted from 1, is at index 82.
  const RmExpImg* e = rm_img_exp(block);
  if (e == nullptr || e->text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(e->text), size_t(e->rows) * e->cols);
}

// The file's records replaced by `all`.
void rewrite_all(ARB* widgets, std::vector<std::vector<uint8_t>>& all, const char* text) {
  // `all` must already hold every record to be kept, since the file is emptied before the first
  // one is written back.
  if (!fm_del_all(widgets)) checkstat(widgets->arb_stat, text, kModule, __LINE__);
  for (auto& w : all)
    if (!rm_rec_put(widgets, w.data(), RWDGT_SIZE, false)) checkstat(widgets->arb_stat, text, kModule, __LINE__);
}

}  // namespace

// The text ends at the first null, and only then are blanks cut: "AB", two blanks, a null and "xy"
// give "AB". The view points into the caller's bytes and lives no longer than they do.
std::string_view rwdgt_trimmed(std::string_view t) {
  const size_t nul = t.find('\0');
  if (nul != std::string_view::npos) t = t.substr(0, nul);
  const size_t end = t.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : t.substr(0, end + 1);
}

std::string_view rwdgt_label_text(const uint8_t* w) {
  return rwdgt_trimmed(std::string_view(reinterpret_cast<const char*>(def(w) + RWD_TEXT), kRwdTextLen));
}

// The length comes from the record and not from a terminator, so null bytes inside an internal
// value are kept.
std::string_view rwdgt_data_text(const uint8_t* w) {
  const uint8_t* snap = rm_snap_handles().find(get_le32(w + RWDGT_SNAP));
  if (snap == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(snap), get_le32(w + RWDGT_SNAP_LEN));
}

bool rwdgt_has_item(const uint8_t* w) { return rm_snap_handles().find(get_le32(w + RWDGT_ITEM)) != nullptr; }

const uint8_t* rwdgt_item_cnv(const uint8_t* w) {
  const uint8_t* item = rm_snap_handles().find(get_le32(w + RWDGT_ITEM));
  return item != nullptr ? item + CITM_CNV : nullptr;
}

// Without an item the text is the first non-empty one of `data`, the snapshot and the label. With
// an item `data` is ignored. False comes back only for a bound picture, whose bytes are not text.
bool rwdgt_raw_text(const uint8_t* w, std::string_view data, const char* module, std::string* text) {
  if (!rwdgt_has_item(w)) {
    std::string_view t = !data.empty() ? data : rwdgt_data_text(w);
    if (t.empty()) t = rwdgt_label_text(w);
    text->assign(t);
    return true;
  }
  // A bound widget is expected to have a snapshot; when its length is zero the fault is reported
  // and the label stands in.
  if (get_le32(w + RWDGT_SNAP_LEN) == 0) {
    os_fault(module, __LINE__, "Found an item-widget without external form");
    text->assign(rwdgt_label_text(w));
    return true;
  }
  if (def(w)[RWD_WTYPE] == kRwdPicture) {
    text->clear();
    return false;
  }
  // Trimming also removes the blank in the sign column, so the next step puts a placeholder there:
  // "12-" stays as it is, "12" with a blank becomes "12" and '\1'.
  text->assign(rwdgt_trimmed(rwdgt_data_text(w)));
  // A trailing-sign number without its "-" keeps the sign's column.
  if (rwdgt_trailing_sign(w) && (text->empty() || text->back() != '-')) text->push_back('\1');
  return true;
}

// Calls fn for each widget whose buffer row is `row`, by a walk over the whole file in key 0
// order. A null or empty file gives no calls.
void rwdgt_each_of_row(ARB* a, int64_t row, const std::function<void(uint8_t*)>& fn) {
  // Most lines' files are empty memory files: they are not walked.
  if (a == nullptr || fm_mem_empty(a)) return;
  uint8_t key[RWDGT_SIZE] = {};
  // The start's key area is this frame's: the handle's record area is
  // given back when the walk ends.
  struct KeepRec {
    ARB* a;
    uint8_t* rec;
    ~KeepRec() { a->arb_rec = rec; }
  } keep{a, a->arb_rec};
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_rec = key;
  a->arb_rlen = a->arb_cur_len = RWDGT_SIZE;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return;
  uint8_t w[RWDGT_SIZE];
  while (const uint8_t* r = fm_rdnxt_fast(a, 0)) {
    // Widget type 255 is passed over. The row is read as signed because offset_wdgts can take it
    // below zero.
    if (r[+RWDGT_DEF + RWD_WTYPE] == 255 || int64_t(int32_t(get_le32(r + RWDGT_ROW))) != row) continue;
    // fn gets a copy, so its changes do not reach the file; the same buffer serves the next
    // widget, so fn must not keep the pointer.
    std::memcpy(w, r, RWDGT_SIZE);
    fn(w);
  }
}

bool rwdgt_trailing_sign(const uint8_t* w) {
  const uint8_t* cnv = rwdgt_item_cnv(w);
  if (cnv == nullptr) return false;
  const uint8_t t = cnv[cnv_off::type];
  return (t == kElemBinary || t == kElemPacked || t == kElemPackedV) && cnv[cnv_off::num_trail_sign] != 0;
}


// Counts before returning, so the first id is 1 and 0 is not given out until the counter wraps.
uint32_t nxt_wdgt_id() { return ++g_next_id; }

// The byte holds the distance plus one, so that zero can mean not floating: 0 gives -1, 1 gives
// distance 0, 4 gives distance 3.
int32_t rm_itm_float(const uint8_t* itm) { return itm[CITM_FLOAT] == 0 ? -1 : int32_t(itm[CITM_FLOAT]) - 1; }

// An item belongs to a widget when it stands at the same row and column of the same image. `itm`
// must have room for kCitmSize bytes and is to be used only when the result is not zero.
int rm_get_owdgt_itm(rpt_blk* rpt, const uint8_t* w, uint8_t* itm) {
  const uint16_t img = get_le16(w + RWDGT_IMG);
  const int32_t row = i32(def(w) + RWD_ROW), col = i32(def(w) + RWD_COL);
  const int found = rm_get_itm(rpt, img, row, col, itm);
  alog_log(rm_log(), 8, "rm_get_owdgt_itm - img(%d) pos(%d,%d) item found = %c\n", int(img), int(row), int(col),
           found ? 'Y' : 'N');
  return found;
}

// Blanks the item's rectangle so that its text is not printed a second time beside the widget.
// Only the text changes; the cells keep their colours and attributes.
void obscure_txt(uint8_t* block, const uint8_t* itm) {
  RmExpImg* e = rm_img_exp(block);
  if (e == nullptr || e->text == nullptr) return;
  const int32_t row = i32(itm + CITM_ROW), col = i32(itm + CITM_COL);
  for (int32_t r = row; r < row + itm_rows(itm) && r <= int32_t(e->rows); ++r) {
    if (r < 1 || col < 1 || col > int32_t(e->cols)) continue;
    // Cut at the right edge: an item 10 wide at column 78 of an 80-column image blanks 3 columns.
    const int32_t n = std::min<int32_t>(itm_cols(itm), int32_t(e->cols) - col + 1);
    if (n > 0) std::memset(e->text + size_t(r - 1) * e->cols + col - 1, ' ', size_t(n));
  }
}

// Saves the text or value of the bound item in the pool and then blanks it in the image.
// RWDGT_ITEM must be set before the call; without an item or image text nothing happens.
void take_snapshot(uint8_t* w, rpt_blk* rpt, uint8_t* block) {
  const uint8_t* itm = bound_item(w);
  RmExpImg* e = rm_img_exp(block);
  if (itm == nullptr || e == nullptr || e->text == nullptr) return;
  std::string snap;
  if (!internal_grab(w)) {
    // The edited rows, trailing blank rows dropped, joined with one blank.
    const int32_t row = i32(itm + CITM_ROW), col = i32(itm + CITM_COL);
    int32_t cols = itm_cols(itm) + (numeric(itm) && itm[CITM_CNV + cnv_off::num_trail_sign] != 0 ? 1 : 0);
    // The sign column may lie beyond the image, so the width is cut to the columns left in the
    // row, and to zero when the item starts past them.
    cols = std::max<int32_t>(0, std::min<int32_t>(cols, int32_t(e->cols) - col + 1));
    std::vector<std::string> rows;
    for (int32_t r = row; r < row + itm_rows(itm) && r <= int32_t(e->rows); ++r)
      if (r >= 1 && col >= 1) rows.emplace_back(reinterpret_cast<const char*>(e->text) + size_t(r - 1) * e->cols + col - 1, size_t(cols));
    while (rows.size() > 1 && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    // Blanks inside the kept rows stay: "AB " and "CD " become "AB  CD ". The first row is kept
    // even when blank.
    for (size_t i = 0; i < rows.size(); ++i) snap += (i == 0 ? "" : " ") + rows[i];
  } else {
    // The internal value, trailing blanks cut.
    uint8_t cnv[kCnvSize];
    // cv_int_addr works on a local copy, which leaves the bound item's conversion block as it was.
    std::memcpy(cnv, itm + CITM_CNV, kCnvSize);
    if (const uint8_t* v = cv_int_addr(cnv)) snap.assign(reinterpret_cast<const char*>(v), get_le16(cnv + cnv_off::int_len));
    // For an all-blank value the search returns npos, which plus one is 0, so the whole string is
    // erased.
    snap.erase(snap.find_last_not_of(' ') + 1);
  }
  AlogChannel* log = rm_log();
  alog_log(log, 32, "take_snapshot: saving %.30s (%dx%d)\n", reinterpret_cast<const char*>(w + RWDGT_NAME),
           int(itm_rows(itm)), int(itm_cols(itm)));
  alog_log(log, 32, "%s\n", snap.c_str());
  // The copy includes the closing null, while the stored length leaves it out.
  put_le32(w + RWDGT_SNAP, pool_copy(rpt, snap.c_str(), snap.size() + 1));
  put_le32(w + RWDGT_SNAP_LEN, uint32_t(snap.size()));
  // Must come after the text is read, or the snapshot would hold only blanks.
  obscure_txt(block, itm);
}

// Gives the snapshot for a bound kind 5 widget unless its grab is kGrabInternal, else the label.
// Only trailing blanks are cut, so null bytes in a label count towards the length, unlike in
// rwdgt_label_text.
size_t get_wdgt_text(std::string* out, const uint8_t* w) {
  const uint8_t* snap = rm_snap_handles().find(get_le32(w + RWDGT_SNAP));
  if (kind(w) == 5 && bound_item(w) != nullptr && snap != nullptr && def(w)[RWD_GRAB] != kGrabInternal)
    out->assign(reinterpret_cast<const char*>(snap), get_le32(w + RWDGT_SNAP_LEN));
  else
    out->assign(reinterpret_cast<const char*>(def(w) + RWD_TEXT), kRwdTextLen);
  const size_t end = out->find_last_not_of(' ');
  out->resize(end == std::string::npos ? 0 : end + 1);
  return out->size();
}

void apply_characteristics(uint8_t* w, const uint8_t* block) {
  if (kind(w) != 5 && kind(w) != 6) return;
  uint8_t cell[kImgCellSize] = {};
  const uint32_t attr = get_chr(cell, rm_img_exp(block), uint32_t(i32(def(w) + RWD_ROW)), uint32_t(i32(def(w) + RWD_COL)));
  uint8_t* d = def(w);
  if ((attr & 0x40) != 0 && blank_flag(d[RWD_BOLD])) d[RWD_BOLD] = '1';
  if ((attr & 0x100) != 0 && blank_flag(w[RWDGT_ULINE])) w[RWDGT_ULINE] = '1';
  // The two bits are compared as a pair: 0x10 hides the widget, 0x20 and 0x30 do not.
  if ((attr & 0x30) == 0x10 && blank_flag(d[RWD_HIDDEN])) d[RWD_HIDDEN] = '1';
  // A zero fourth byte marks a colour as not set. The cell packs two colour tokens in one byte:
  // 0x2F gives 2 for the first colour and 15 for the second.
  if (d[RWD_COLOUR1 + 3] == 0) rm_color_token_to_rgb(d + RWD_COLOUR1, cell[CELL_COLOUR] >> 4);
  if (d[RWD_COLOUR2 + 3] == 0) rm_color_token_to_rgb(d + RWD_COLOUR2, cell[CELL_COLOUR] & 0x0F);
}

// Derives the justification from the item's alignment bits; 255 means there is no default. Needs
// the item binding, so it gives 255 for every widget not bound to one.
uint8_t default_wdgt_justification(const uint8_t* w) {
  const uint8_t* itm = bound_item(w);
  if (kind(w) != 5 || itm == nullptr || !alphanumeric(itm)) return 255;
  // Only the low five bits count, and they must match exactly: 0x24 is masked to 4 and gives 3,
  // while 6 gives 255.
  switch (itm[CITM_CNV + cnv_off::alp_align] & 0x1F) {
    case 2:
    case 8: return 2;
    case 4: return 3;
    case 16: return 1;
    default: return 255;
  }
}

// Returns 1 when the widget is to be kept and 0 when it has no extent left. Fixed widgets are kept
// without asking the pm for a size.
int size_wdgt(rpt_blk* rpt, uint8_t* w) {
  uint8_t* d = def(w);
  if (d[RWD_FLOAT] == kFloatFixed) return 1;
  // These stay zero when the pm has no wdgt_size slot, and a positive size is then reduced to zero
  // below.
  int32_t size[2] = {0, 0}, frac[2] = {0, 0};
  pm_blk* pm = rpt->pm;
  if (pm != nullptr && pm->slots.wdgt_size != nullptr) pm->slots.wdgt_size(pm, size, frac, w);
  const size_t at[2] = {RWD_ROWS, RWD_COLS}, frac_at[2] = {RWD_FRAC_ROWS, RWD_FRAC_COLS};
  for (int i = 0; i < 2; ++i) {
    // Whole part and fraction are joined into one number for comparing: 3 and 5 give 305, less
    // than 400 for 4 and 0, so the widget shrinks. The pm's size never enlarges it.
    const int64_t asked = int64_t(size[i]) * 100 + frac[i];
    const int64_t own = int64_t(i32(d + at[i])) * 100 + d[frac_at[i]];
    if (asked < own) {
      put_le32(d + at[i], uint32_t(size[i]));
      d[frac_at[i]] = uint8_t(frac[i]);
    }
  }
  std::string text;
  const size_t len = get_wdgt_text(&text, w);
  alog_log(rm_log(), 64, "size_wdgt: (%04d) %*.*s -> (%d+%d,%d+%d) '%*.*s'\n", int(get_le32(w + RWDGT_ID)), 30, 30,
           reinterpret_cast<const char*>(w + RWDGT_NAME), int(size[0]), int(frac[0]), int(size[1]), int(frac[1]),
           int(len), int(len), text.c_str());
  if (d[RWD_GRAB] == kGrabKept) return 1;
  // Each direction needs a whole part or a fraction; a widget narrower than one column still
  // counts as having extent.
  return (i32(d + RWD_ROWS) != 0 || d[RWD_FRAC_ROWS] != 0) && (i32(d + RWD_COLS) != 0 || d[RWD_FRAC_COLS] != 0) ? 1 : 0;
}

// Stops at the first floating item. Distance 0 counts as floating, as only -1 means it does not.
int float_items_present(rpt_blk* rpt, const uint8_t* block) {
  const RmItemList items = rm_img_items(rpt, block, "can't start item file");
  for (uint32_t i = 0; i < items.count; ++i)
    if (rm_itm_float(items.at(i)) != -1) return 1;
  return 0;
}

void copy_wdgts(RmBuf* buf, rpt_blk* rpt, uint8_t* block, ARB* widgets) {
  log_chr(block);
  int floats = -1;  // asked when first needed
  const uint8_t compress = block[IMG_COMPRESS];
  for (auto& src : rm_all_records(widgets, uint16_t(kWdgtSize))) {
    // 1. The record with its place in the image.
    uint8_t w[RWDGT_SIZE] = {};
    std::memcpy(w + RWDGT_DEF, src.data(), wm::kWdgtDefSize);
    std::memcpy(w + RWDGT_NAME, src.data() + WDGT_NAME, kRptWdgtNameLen);
    put_le16(w + RWDGT_IMG, get_le16(block + IMG_NO));
    // The place is held twice: the definition keeps the place in the image, by which items are
    // found, while this pair is the place in the buffer, which offset_wdgts shifts.
    put_le32(w + RWDGT_ROW, get_le32(def(w) + RWD_ROW));
    put_le32(w + RWDGT_COL, get_le32(def(w) + RWD_COL));
    put_le32(w + RWDGT_ID, nxt_wdgt_id());
    uint8_t* d = def(w);
    // 2. An item widget takes its item's size and text.
    if (kind(w) == 5 && valid_grab(w)) {
      uint8_t itm[kCitmSize];
      if (rm_get_owdgt_itm(rpt, w, itm)) {
        // Only a missing size is taken from the item; one given in the definition stands.
        if (i32(d + RWD_ROWS) == kUnset) put_le32(d + RWD_ROWS, uint32_t(itm_rows(itm)));
        if (i32(d + RWD_COLS) == kUnset) put_le32(d + RWD_COLS, uint32_t(itm_cols(itm)));
        put_le16(d + RWD_GROUP, uint16_t(get_le32(itm + CITM_IMG_SEQ)));
        // take_snapshot finds the item through this handle, so it has to be stored first.
        put_le32(w + RWDGT_ITEM, pool_copy(rpt, itm, kCitmSize));
        take_snapshot(w, rpt, block);
      }
    }
    // 3. Flags and colours from the image, the justification.
    w[RWDGT_ULINE] = ' ';
    // Reads the image cell at the widget's place and fills only flags and colours still unset,
    // hence the blank underline flag just before.
    apply_characteristics(w, block);
    // Both 0 and 255 mean not chosen, and the result may still be 255, which step 5 allows for.
    if (d[RWD_JUSTIFY] == 0 || d[RWD_JUSTIFY] == 255) d[RWD_JUSTIFY] = default_wdgt_justification(w);
    // 4.
    alog_log(rm_log(), 16,
             "copy_wdgts - writing id(%04d) at (%03d,%03d) buf_img = %02d wdgt_group = %02d buf_pos = (%03d,%03d) "
             "name = %.30s \n",
             int(get_le32(w + RWDGT_ID)), int(i32(d + RWD_ROW)), int(i32(d + RWD_COL)), int(get_le16(w + RWDGT_IMG)),
             int(get_le16(d + RWD_GROUP)), int(i32(w + RWDGT_ROW)), int(i32(w + RWDGT_COL)),
             reinterpret_cast<const char*>(w + RWDGT_NAME));
    // 5. The float mode.
    if (d[RWD_GRAB] == kGrabFixed || d[RWD_GRAB] == kGrabKept) d[RWD_FLOAT] = kFloatFixed;
    // 255, blank and zero mean that the definition names no float mode; one that it names is kept.
    if (d[RWD_FLOAT] == 255 || d[RWD_FLOAT] == ' ' || d[RWD_FLOAT] == 0) {
      const uint8_t j = d[RWD_JUSTIFY];
      bool floating = false;
      if (j == 0 || j == 255 || j == 2 || j == 4) {
        // Scanning the items is put off until a widget needs the answer and done at most once per
        // call.
        if (floats < 0) floats = float_items_present(rpt, block);
        floating = floats != 0;
      }
      // Floating and compression are independent: in a compressed image a widget with
      // justification 3 gets kFloatCompress, and one with justification 2 gets kFloatBoth if any
      // item floats.
      d[RWD_FLOAT] = compress != 0 ? (floating ? kFloatBoth : kFloatCompress) : (floating ? kFloatWithItems : kFloatFixed);
    }
    // 6. Kept: into the buffer. Two widgets at one place are both kept.
    if (!size_wdgt(rpt, w)) {
      // No record in the buffer will name this widget's item and snapshot copies, so its
      // references are given up here.
      rm_free_wdgt_refs(w);
      continue;
    }
    if (!rm_add_wdgt(buf, w)) {
      // A failed write is only logged and costs this one widget; the loop goes on with the next.
      alog_log(rm_log(), 16, "  !!! write failed !!!\n");
      rm_free_wdgt_refs(w);
    }
  }
}

// Returns a copy of the image text with letters over the places widgets take. Their text was
// blanked by take_snapshot, so without the marks float_item would take those columns for free
// space. The image itself is not changed.
std::string mark_wdgt_locations(const uint8_t* block, ARB* widgets) {
  const uint32_t rows = get_le32(block + IMG_ROWS), cols = get_le32(block + IMG_COLS);
  std::string work = image_text(block);
  AlogChannel* log = rm_log();
  auto dump = [&](const char* title) {
    if (!alog_logging(log, 64)) return;
    alog_log(log, 64, "%s", title);
    for (uint32_t r = 0; r < rows; ++r) alog_log(log, 64, "%*.*s\n", int(cols), int(cols), work.c_str() + size_t(r) * cols);
  };
  dump("Before marking widgets\n");
  int n = 0;
  for (const auto& w : rm_all_records(widgets, RWDGT_SIZE)) {
    const uint8_t* d = def(w.data());
    // The file can hold widgets of several images; only those of this one are marked.
    if (get_le16(w.data() + RWDGT_IMG) != get_le16(block + IMG_NO) || !valid_grab(w.data())) continue;
    if ((kind(w.data()) != 5 && kind(w.data()) != 6) || d[RWD_HIDDEN] == '1' || d[RWD_GRAB] == kGrabFixed) continue;
    // The letters start again at 'a' after 26 widgets; float_item only asks whether a column is
    // blank, so repeats do no harm.
    const char letter = char('a' + n++ % 26);
    const int32_t row = i32(d + RWD_ROW), col = i32(d + RWD_COL);
    // Ten fraction units make a column: a start fraction of 6 and a width fraction of 5 reach 11,
    // so one more column is marked.
    const int32_t width = i32(d + RWD_COLS) + (d[RWD_FRAC_COL] + d[RWD_FRAC_COLS] >= 10 ? 1 : 0);
    for (int32_t r = std::max(row, 1); r < row + i32(d + RWD_ROWS) && r <= int32_t(rows); ++r)
      for (int32_t c = std::max(col, 1); c < col + width && c <= int32_t(cols); ++c) work[size_t(r - 1) * cols + c - 1] = letter;
  }
  dump("After marking widgets\n");
  return work;
}

// Moves the widget of an item that stood at row and col, where m is the number of blank columns
// found before it and d the number to keep. The first widget at that place decides: it is moved,
// or nothing is.
void float_itm_wdgt(rpt_blk* rpt, ARB* widgets, uint16_t img, int32_t row, int32_t col, int32_t m, int32_t d) {
  auto all = rm_all_records(widgets, RWDGT_SIZE);
  for (auto& w : all) {
    uint8_t* wd = def(w.data());
    if (get_le16(w.data() + RWDGT_IMG) != img || i32(wd + RWD_ROW) != row || i32(wd + RWD_COL) != col) continue;
    // Only a widget that floats with its item moves (grab kinds 4 and 5
    // are fixed).
    if (wd[RWD_FLOAT] != kFloatWithItems && wd[RWD_FLOAT] != kFloatBoth) return;
    int32_t frac = 0, width = 0;
    if (d != 0 && rpt->pm != nullptr && rpt->pm->slots.str_width != nullptr) {
      std::vector<uint8_t> blanks(size_t(d), ' ');
      // The pm measures the d blanks as they come out for this widget, in whole columns and a
      // fraction. The length passed is one byte, so at most 255 blanks are measured.
      width = rpt->pm->slots.str_width(rpt->pm, &frac, w.data(), blanks.data(), uint8_t(std::min(d, 255)));
    }
    AlogChannel* log = rm_log();
    alog_log(log, 64, "  floating (id(%04d) %*.*s from buf_pos(%d,%d) to ", int(get_le32(w.data() + RWDGT_ID)), 30, 30,
             reinterpret_cast<const char*>(w.data() + RWDGT_NAME), int(i32(w.data() + RWDGT_ROW)),
             int(i32(w.data() + RWDGT_COL)));
    // With column 20, m 8, d 2 and a measured width of 2 the widget goes to 20 - 8 + 2 = 14. The
    // buffer column moves by the same amount, so both places stay in step.
    put_le32(wd + RWD_COL, uint32_t(col - m + width));
    put_le32(w.data() + RWDGT_COL, uint32_t(i32(w.data() + RWDGT_COL) - m + width));
    wd[RWD_FRAC_COL] = uint8_t(frac);
    alog_log(log, 64, "(%d,%d), distance = %d, grid_cells=%d, grid_fraction=%d\n", int(i32(w.data() + RWDGT_ROW)),
             int(i32(w.data() + RWDGT_COL)), int(d), int(width), int(frac));
    rewrite_all(widgets, all, "float_itm_wdgt - widget rewrite failed");
    return;
  }
}

// Closes the gap left of each floating item down to its distance, moving text, cells and widget
// together. Nothing is done when the image counts no floats.
void float_item(rpt_blk* rpt, uint8_t* block, ARB* widgets) {
  RmExpImg* e = rm_img_exp(block);
  if (e == nullptr || e->text == nullptr || e->floats == 0) return;
  const int32_t cols = int32_t(e->cols);
  const RmItemList items = rm_img_items(rpt, block, "can't start item file");
  // The blank columns are worked out afresh for each item, because an item moved earlier may have
  // freed or taken columns.
  for (uint32_t i = 0; i < items.count; ++i) {
    const uint8_t* itm = items.at(i);
    const int32_t d = rm_itm_float(itm);
    if (d == -1) continue;
    // 1, 2. The blank columns left of the item in all its rows, widgets
    // marked.
    const std::string work = widgets != nullptr ? mark_wdgt_locations(block, widgets) : image_text(block);
    const int32_t row = i32(itm + CITM_ROW), col = i32(itm + CITM_COL);
    const int32_t last_row = std::min<int32_t>(row + itm_rows(itm) - 1, int32_t(e->rows));
    if (row < 1 || col < 1 || col > cols) continue;
    int32_t m = 0;
    // A column counts only when it is blank in all rows of the item; the first that is not ends
    // the count, so m is at most col - 1.
    for (int32_t c = col - 1; c >= 1; --c, ++m) {
      bool blank = true;
      for (int32_t r = row; r <= last_row && blank; ++r) blank = work[size_t(r - 1) * cols + c - 1] == ' ';
      if (!blank) break;
    }
    // 3. The item's text and cells move left by m - d.
    if (m < d) continue;
    // An item at column 20 with 8 blanks before it and distance 2 moves by 6, to column 14. With m
    // equal to d the shift is 0 and only the widget step remains.
    const int32_t shift = m - d, width = std::min<int32_t>(itm_cols(itm), cols - col + 1);
    for (int32_t r = row; r <= last_row && shift > 0; ++r) {
      uint8_t* text = e->text + size_t(r - 1) * cols;
      uint8_t* cells = e->cells + size_t(r - 1) * cols * kImgCellSize;
      // The old and new places overlap when the shift is smaller than the width, which memmove
      // allows.
      std::memmove(text + col - 1 - shift, text + col - 1, size_t(width));
      std::memmove(cells + size_t(col - 1 - shift) * kImgCellSize, cells + size_t(col - 1) * kImgCellSize,
                   size_t(width) * kImgCellSize);
      // First column behind the moved item, counted from 0: with col 20, width 10 and shift 6 it
      // is 23, and columns 23 to 28 are cleared. Their cells are zeroed too, so no colour or
      // attribute stays behind.
      const int32_t from = col - 1 + width - shift;
      std::memset(text + from, ' ', size_t(shift));
      std::memset(cells + size_t(from) * kImgCellSize, 0, size_t(shift) * kImgCellSize);
    }
    // 4. Its widget with it.
    if (widgets != nullptr) float_itm_wdgt(rpt, widgets, get_le16(block + IMG_NO), row, col, m, d);
  }
}

// Moves all widgets up by `rows` in the buffer; their places in the image stay. Row 5 less 8 is
// stored as -3, so readers must take the field as signed.
void offset_wdgts(ARB* widgets, int32_t rows) {
  auto all = rm_all_records(widgets, RWDGT_SIZE);
  // With nothing to move, the deleting and rewriting of the file is spared.
  if (all.empty() || rows == 0) return;
  AlogChannel* log = rm_log();
  for (auto& w : all) {
    put_le32(w.data() + RWDGT_ROW, uint32_t(i32(w.data() + RWDGT_ROW) - rows));
    alog_log(log, 16, "offset_wdgts - writing id(%d) at (%d,%d) buf_img = %d buf_pos = %d,%d)\n",
             int(get_le32(w.data() + RWDGT_ID)), int(i32(def(w.data()) + RWD_ROW)), int(i32(def(w.data()) + RWD_COL)),
             int(get_le16(w.data() + RWDGT_IMG)), int(i32(w.data() + RWDGT_ROW)), int(i32(w.data() + RWDGT_COL)));
  }
  rewrite_all(widgets, all, "print - widget shift failed");
}

void dbg_log_wdgts(ARB* widgets, const char* title) {
  AlogChannel* log = rm_log();
  // Checked first, so that the file is not read when the log level is off.
  if (!alog_logging(log, 16)) return;
  alog_log(log, 16, "%s\n", title);
  alog_log(log, 16, "----------------------------------------\n");
  for (const auto& w : rm_all_records(widgets, RWDGT_SIZE))
    alog_log(log, 16, "  id(%04d) at (%03d,%03d) buf_img = %02d buf_pos = (%03d,%03d)\n", int(get_le32(w.data() + RWDGT_ID)),
             int(i32(def(w.data()) + RWD_ROW)), int(i32(def(w.data()) + RWD_COL)), int(get_le16(w.data() + RWDGT_IMG)),
             int(i32(w.data() + RWDGT_ROW)), int(i32(w.data() + RWDGT_COL)));
  alog_log(log, 16, "----------------------------------------\n");
}

void log_chr(const uint8_t* block) {
  AlogChannel* log = rm_log();
  const RmExpImg* e = rm_img_exp(block);
  if (!alog_logging(log, 256) || e == nullptr || e->cells == nullptr) return;
  alog_log(log, 256, "Characteristics:\n");
  std::string line = "     ";
  char cell[16];
  for (uint32_t c = 1; c <= e->cols; ++c) {
    // Two digits per column line up with the two hex digits per cell below; column 100 shows as
    // 00.
    std::snprintf(cell, sizeof cell, "%02d", int(c % 100));
    line += cell;
  }
  alog_log(log, 256, "%s\n", line.c_str());
  for (uint32_t r = 1; r <= e->rows; ++r) {
    std::snprintf(cell, sizeof cell, "%03d: ", int(r));
    line = cell;
    for (uint32_t c = 1; c <= e->cols; ++c) {
      // Only the low byte is shown, so the underline bit 0x100 does not appear here.
      std::snprintf(cell, sizeof cell, "%02x", unsigned(get_chr(nullptr, e, r, c) & 0xFF));
      line += cell;
    }
    alog_log(log, 256, "%s\n", line.c_str());
  }
}
