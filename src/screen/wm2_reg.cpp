// Writing and updating regions (wm2_reg.h): the region write, the update of
// the current region, single items and the window's widget.
#include "screen/internal/wm2_reg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm2_reg_state.h"

using namespace wm::wm2_reg_state;

namespace wm {

// Fills a window's regions from the item, run and widget files a caller hands in, and edits them
// afterwards. A write makes a region, copies the text image into it, then converts items over that
// text and adds runs and widgets; updates work on the current region, which SET_CUR_REG must
// settle first. The window holds the record files, made on first use, and the status by which
// refused records are reported. Items, runs and widgets refer to their region by handle, and runs
// to items by item handle, so a written item must exist before a run that names it.
void caller_chr_put(uint8_t* r, const CallerChr& v) {
  std::memset(r, 0, kCallerChrSize);
  put_le32(r + cchr_off::row, uint32_t(v.row));
  put_le32(r + cchr_off::col, uint32_t(v.col));
  put_le32(r + cchr_off::rows, uint32_t(v.rows));
  put_le32(r + cchr_off::cols, uint32_t(v.cols));
  put_le32(r + cchr_off::mask, v.mask);
  r[cchr_off::colour] = v.colour;
  put_le32(r + cchr_off::item_row, uint32_t(v.item_row));
  put_le32(r + cchr_off::item_col, uint32_t(v.item_col));
}

// Nothing is checked here: negative or zero sizes and positions come through as signed values, for
// caller_run to raise and run_inside or upd_tchr to refuse.
CallerChr caller_chr_get(const uint8_t* r) {
  CallerChr v;
  v.row = get_le32s(r + cchr_off::row);
  v.col = get_le32s(r + cchr_off::col);
  v.rows = get_le32s(r + cchr_off::rows);
  v.cols = get_le32s(r + cchr_off::cols);
  v.mask = get_le32(r + cchr_off::mask);
  v.colour = r[cchr_off::colour];
  v.item_row = get_le32s(r + cchr_off::item_row);
  v.item_col = get_le32s(r + cchr_off::item_col);
  return v;
}

// Keeps the first failure: later ones leave it alone. Callers must therefore zero the status at
// the start of an operation, or an old failure hides the new one.
void set_wnd_status(Twnd* w, uint32_t status) {
  if (w->status == 0) w->status = status;
}

ARB* wnd_chr_file(Twnd* w, const char* fail) {
  if (w->chr == nullptr) w->chr = wm_create_work(INIT_TCHR_FDB, w->scope, fail);
  // Tested apart from chr, because release_wnd_content drops chr2 alone; the next use then
  // attaches it again to the same file.
  if (w->chr2 == nullptr) {
    w->chr2 = FM_ATTACH(w->chr, nullptr, w->scope);
    if (w->chr2 == nullptr) os_fault(KIVO_MODULE, __LINE__, "attach to tchr file failed");
  }
  return w->chr;
}

ARB* make_twdgt_arb(uint32_t scope) { return wm_create_work(INIT_TWDGT_FDB, scope, "make_twdgt_arb() - create failed"); }

namespace wm2_reg_state {

constexpr auto rec_op = wm_rec_op;

// The windows' widget copies, named in the box array by handle.
HandleTable<std::vector<uint8_t>>& wdgt_copies() {
  // Built on first use and shared by every window, so a handle alone is enough for wm_wdgt_copy to
  // find a copy.
  static HandleTable<std::vector<uint8_t>> t("WDGT");
  return t;
}

ARB* item_file(Twnd* w, const char* fail) {
  // The fail text matters only to the call that creates the file; later calls just get the handle.
  if (w->items == nullptr) w->items = wm_create_work(INIT_TITM_FDB, w->scope, fail);
  return w->items;
}

ARB* wdgt_file(Twnd* w) {
  if (w->wdgts == nullptr) w->wdgts = make_twdgt_arb(w->scope);
  return w->wdgts;
}

std::string hex(uint32_t h) {
  char b[16];
  // A 32-bit value gives ten characters here, 31 becoming 0x0000001f, so the buffer has room to
  // spare.
  std::snprintf(b, sizeof b, "0x%08x", h);
  return b;
}

// Reads a caller's file from its first record in key 0 order through a
// handle of our own; the caller's handle block is given back as it was.
// The reader looks at the first `used` bytes of each record: they are
// zeroed before each read, so a shorter record reads as if zero-filled
// past its end (the rest of the buffer only takes a longer record whole).
class CallerFile {
 public:
  // The caller's block is copied before the attach, so saved_ holds it as it stood before any file
  // call of this class.
  CallerFile(ARB* caller, uint32_t scope, size_t used, const char* start_fail)
      : caller_(caller), saved_(*caller), used_(used) {
    own_ = FM_ATTACH(caller, nullptr, scope);
    if (own_ == nullptr) {
      // The status is taken out first, since putting the saved block back overwrites arb_stat with
      // its old value.
      const uint32_t st = caller->arb_stat;
      *caller_ = saved_;
      checkstat(st, start_fail, KIVO_MODULE);
      return;
    }
    // Only the bytes the reader looks at are ever zeroed: a 32 KB area
    // filled at each record was a tenth of drawing a statement page.
    size_ = std::max<size_t>(caller->arb_rlen, kTitmMax);
    // The array starts out unset and only its first used_ bytes are given values, so a reader must
    // not look past the size it passed in.
    buf_.reset(new uint8_t[size_]);
    std::fill_n(buf_.get(), std::min(used_, size_), 0);
    // The length travels as 16 bits, so a larger buffer is offered as 65535 bytes instead of
    // wrapping to a small number. End of file at this point is not reported as an error.
    if (!rec_op(fm_start, own_, buf_.get(), uint16_t(std::min<size_t>(size_, 0xFFFF)), 0, ARB_FIRST))
      if (own_->arb_stat != FI_EOF) checkstat(own_->arb_stat, start_fail, KIVO_MODULE);
  }
  ~CallerFile() {
    // Detached before the saved block goes back, so that whatever the calls changed in the
    // caller's block is overwritten last.
    if (own_ != nullptr) fm_detach(own_);
    *caller_ = saved_;
  }
  // A copy would detach the same handle a second time and restore the caller's block twice.
  CallerFile(const CallerFile&) = delete;
  CallerFile& operator=(const CallerFile&) = delete;
  // The next record, or null at the end of the file; `ended_ok` tells
  // whether the file ended at its end of file.
  const uint8_t* next(bool* ended_ok) {
    // A failed attach reads as a bad end rather than an empty file, so callers that test ended_ok
    // record a status.
    if (own_ == nullptr) {
      *ended_ok = false;
      return nullptr;
    }
    std::fill_n(buf_.get(), std::min(used_, size_), 0);
    // The pointer leads into the one buffer of this object: it holds until the next call, and a
    // record that must be changed or kept has to be copied out.
    if (rec_op(fm_rdnxt, own_, buf_.get(), uint16_t(std::min<size_t>(size_, 0xFFFF)), 0, 0)) return buf_.get();
    *ended_ok = own_->arb_stat == FI_EOF;
    return nullptr;
  }
  uint32_t stat() const { return own_ != nullptr ? own_->arb_stat : 0; }

 private:
  ARB* caller_;
  ARB saved_;
  size_t used_;
  ARB* own_ = nullptr;
  std::unique_ptr<uint8_t[]> buf_;
  size_t size_ = 0;
};

// The last row or column of `count` from `first`, kept within 32 bits
// whatever a damaged record holds.
int32_t last_of(int32_t first, int32_t count) {
  // The sum is made in 64 bits: first 5 and count 3 give 7, while first 2147483647 and count 2
  // give 2147483648, which is cut back to 2147483647.
  return int32_t(std::clamp<int64_t>(int64_t(first) + count - 1, INT32_MIN, INT32_MAX));
}

// The display size of an item record: rows and columns of its field.
Pos disp_size(const uint8_t* item) {
  const uint8_t* c = item + item_off::cnv;
  // Rows are raised to at least 1 but the width is passed on as it is, so place_item can refuse a
  // width below 1.
  return {std::max<int32_t>(get_le32s(c + cnv_off::rows), 1), int32_t(get_le32(c + cnv_off::width))};
}
uint16_t disp_len(const uint8_t* item) { return get_le16(item + item_off::cnv + cnv_off::ext_len); }

// Converts an item's value into its place in the region text: the cnv's
// display text is bound to the region for the conversion and given back.
void convert_into(Treg* g, uint8_t* item) {
  uint8_t* cnv = item + item_off::cnv;
  // The cnv record holds a 32-bit address handle, not a pointer. Its own buffer and stride are
  // kept aside, so the stored item never carries a handle that is released below.
  const uint32_t old_ext = get_le32(cnv + cnv_off::ext_buf), old_stride = get_le32(cnv + cnv_off::row_stride);
  const uint32_t h = cv_addr_put(g->text.data() + get_le32(item + item_off::disp));
  put_le32(cnv + cnv_off::ext_buf, h);
  // With the stride set to the region's width, each further display row of the item lands directly
  // under the one before it.
  put_le32(cnv + cnv_off::row_stride, uint32_t(g->size.col));
  cv_itoe(cnv);
  cv_addr_release(h);
  put_le32(cnv + cnv_off::ext_buf, old_ext);
  put_le32(cnv + cnv_off::row_stride, old_stride);
}

// The item's text as shown in the region (rows joined), for the snapshot.
std::string shown_text(Treg* g, const uint8_t* item, uint16_t len) {
  const Pos sz = disp_size(item);
  const size_t at = get_le32(item + item_off::disp);
  std::string out;
  for (int32_t r = 0; r < sz.row && out.size() < len; ++r) {
    // With a display offset of 164 in a region 80 columns wide, the item's second row is read from
    // 244.
    const size_t from = at + size_t(r) * size_t(g->size.col);
    if (from >= g->text.size()) break;
    out.append(g->text, from, std::min<size_t>(size_t(sz.col), g->text.size() - from));
  }
  // Padded or cut to exactly len, because update_titm_snap copies that many bytes without looking
  // for an end.
  out.resize(len, ' ');
  return out;
}

// Marks every row of an item changed.
void flag_rows(Treg* g, int32_t from, int32_t to, uint8_t bit) {
  // Rows count from 1 and flags from 0. Clipping at both ends keeps the index in range: rows -2 to
  // 3 touch flags 0 to 2 only.
  for (int32_t r = std::max(from, 1); r <= to && r <= g->size.row; ++r) g->flags[size_t(r - 1)] |= bit;
}

// Checks an item against the region and puts it there: region, display
// pointer and row width filled, its value converted when flagged, its
// record added and its snapshot refreshed. The handle, 0 with the status
// set when it does not fit.
uint32_t place_item(Twnd* w, Treg* g, uint8_t* item, const char* fail) {
  const int32_t row = get_le32s(item + item_off::row), col = get_le32s(item + item_off::col);
  const Pos sz = disp_size(item);
  const uint16_t len = disp_len(item);
  // Worked out in 64 bits, so a huge size cannot wrap round to a small end and pass the checks
  // below.
  const int64_t end_row = int64_t(row) + sz.row - 1, end_col = int64_t(col) + sz.col - 1;
  if (row < 1 || col < 1 || row > g->size.row || col > g->size.col) {
    set_wnd_status(w, kStItmBegin);
    return 0;
  }
  // In a region 80 columns wide, an item at column 75 may be 6 wide, ending at 80, but not 7. The
  // last test makes sure the fixed part and the snapshot fit together in one record.
  if (sz.col < 1 || end_row > g->size.row || end_col > g->size.col || kTitmFixed + size_t(len) > kTitmMax) {
    set_wnd_status(w, kStItmEndOut);
    return 0;
  }
  put_le32(item + item_off::region, g->handle);
  // The offset counts from 0: row 3, column 5 in a region 80 columns wide gives 2 * 80 + 4 = 164.
  put_le32(item + item_off::disp, uint32_t((row - 1) * g->size.col + (col - 1)));
  put_le32(item + item_off::row_width, uint32_t(g->size.col));
  const bool convert = item[item_off::cnv_flag] != 0;
  if (convert) {
    convert_into(g, item);
    // The flag is a request, met once the value is in the region text, so the stored record does
    // not ask for it again.
    item[item_off::cnv_flag] = 0;
  }
  item_file(w, fail);
  const uint32_t h = add_titm(w, g, item, int32_t(end_row), int32_t(end_col), len);
  if (convert) {
    // add_titm stores the record with a zeroed snapshot, so it is read back, filled from the
    // region text and rewritten. An item without the conversion flag keeps the zeroed snapshot.
    std::vector<uint8_t> rec = wm_read_itm(h, true);
    update_titm_snap(&rec, shown_text(g, item, len).c_str());
    wm_rewrite_itm(h, rec, true);
  }
  return h;
}

// The region a write adds: a type-0 window emptied first, then the region
// of `size` holding the text, linked after the selected region (placed and
// made current by insert_reg). Null when the window cannot take another.
Treg* new_region(Twnd* w, Pos size, const char* text, Pos text_size) {
  if (w->scroll_type == 0 && w->reg_count != 0 && !wm_del_reg(w, 0)) {
    os_fault(KIVO_MODULE, __LINE__, "wm_write_reg() - wm_del_reg failed");
    return nullptr;
  }
  Treg* g = new_treg(w, size);
  if (text != nullptr) {
    // A text shorter than the text size ends at its first zero byte: what
    // lies beyond it stays blank.
    const size_t len = strnlen(text, size_t(text_size.row) * size_t(text_size.col));
    // Source and target rows advance by their own widths. A 40-column image in an 80-column region
    // has its second row read from offset 40 and stored at 80, with 40 characters copied.
    const size_t cols = size_t(std::min(text_size.col, size.col));
    for (int32_t r = 0; r < text_size.row && r < size.row; ++r) {
      const size_t from = size_t(r) * size_t(text_size.col);
      // Besides ending the copy early, this keeps len - from from going below zero, which in
      // size_t would become a huge count.
      if (from >= len) break;
      std::memcpy(g->text.data() + size_t(r) * size_t(size.col), text + from, std::min(cols, len - from));
    }
  }
  if (!insert_reg(g)) {
    // The region belongs to this function until insert_reg takes it, so a refusal has to free it
    // here.
    free_treg(g);
    return nullptr;
  }
  return g;
}

// The run a caller's characteristic record makes in region g (a size
// below 1 row or column is 1), with its item found by key; false with
// status 100010 when the item is missing.
bool caller_run(Twnd* w, Treg* g, const CallerChr& c, Chr* out) {
  // The run is filled in before the item is looked up, so on false it is still usable, with no
  // item. write_chrs relies on that. A record at row 4 with 0 rows ends at row 4.
  const int32_t rows = std::max(c.rows, 1), cols = std::max(c.cols, 1);
  out->region = g->handle;
  out->row = c.row;
  out->col = c.col;
  out->end_row = last_of(c.row, rows);
  out->end_col = last_of(c.col, cols);
  out->len = cols;
  out->mask = c.mask;
  out->colour = c.colour;
  out->item = out->flag = 0;
  // Position 0,0 means the record names no item, which is not an error.
  if (c.item_row == 0 && c.item_col == 0) return true;
  const uint32_t h = w->items != nullptr ? wm_find_itm(w, g->handle, c.item_row, c.item_col) : 0;
  if (h == 0) {
    set_wnd_status(w, kStChrItem);
    return false;
  }
  out->item = out->flag = h;
  return true;
}

bool run_inside(Twnd* w, Treg* g, const Chr& c) {
  if (c.row < 1 || c.col < 1 || c.row > g->size.row || c.col > g->size.col) {
    set_wnd_status(w, kStChrBegin);
    return false;
  }
  // Called after caller_run, whose ends come from last_of, so a size too large for 32 bits arrives
  // as the largest value and is refused here.
  if (c.end_row > g->size.row || c.end_col > g->size.col || c.end_row < c.row || c.end_col < c.col) {
    set_wnd_status(w, kStChrEndOut);
    return false;
  }
  return true;
}

void write_run(ARB* a, const Chr& c, const char* fail) {
  uint8_t b[kChrSize];
  chr_put(b, c);
  if (!rec_op(fm_write, a, b, kChrSize, 0, 0)) checkstat(a->arb_stat, fail, KIVO_MODULE);
}

void write_chrs(Twnd* w, Treg* g, ARB* chrs) {
  ARB* a = wnd_chr_file(w, "wm_write_reg() - create of tchr file failed");
  CallerFile f(chrs, w->scope, kCallerChrSize, "wm_write_reg() - start");
  bool ok = true;
  while (const uint8_t* r = f.next(&ok)) {
    const CallerChr c = caller_chr_get(r);
    Chr run;
    caller_run(w, g, c, &run);  // a missing item: written without it
    // A refused run does not stop the rest from being written, but its status makes the whole
    // write return 0. The same goes for a run whose item was missing.
    if (!run_inside(w, g, run)) continue;
    // A box stays one record whatever its height and marks only its first row.
    if (run.mask & kMaskBox) {
      write_run(a, run, "wm_write_reg() - write");
      flag_rows(g, run.row, run.row, kLineAttr);
      continue;
    }
    // Other runs are stored one record per row, because the merge and the removal of items look
    // runs up row by row. A run over rows 3 to 5 becomes three records, each ending on its own
    // row.
    for (int32_t row = run.row; row <= run.end_row; ++row) {
      Chr one = run;
      one.row = one.end_row = row;
      write_run(a, one, "wm_write_reg() - write");
    }
    flag_rows(g, run.row, run.end_row, kLineAttr);
  }
  if (!ok) {
    // Assigned directly, so a failed read replaces any status left by an earlier item or run.
    w->status = kStChrEnd;
    checkstat(f.stat(), "wm_write_reg() - rdnxt", KIVO_MODULE);
  }
}

void write_items(Twnd* w, Treg* g, ARB* items) {
  item_file(w, "wm_write_reg() - create of titm file failed");
  CallerFile f(items, w->scope, kItemSize, "wm_write_reg - start");
  bool ok = true;
  std::vector<uint8_t> work(kItemSize);
  while (const uint8_t* r = f.next(&ok)) {
    std::fill(work.begin(), work.end(), 0);
    // place_item writes the region handle, offset and cleared flag into the record, so it gets a
    // copy rather than the reader's buffer.
    std::memcpy(work.data(), r, kItemSize);
    place_item(w, g, work.data(), "wm_write_reg() - create of titm file failed");
  }
  if (!ok) {
    w->status = kStItmEnd;
    checkstat(f.stat(), "wm_write_reg() - rdnxt", KIVO_MODULE);
  }
}

std::string wdgt_line(const char* verb, const uint8_t* rec, Twnd* w) {
  char name[21] = {};
  std::memcpy(name, rec + wdgt_off::label, 20);
  // Zero bytes become blanks so that the log shows all 20 label bytes instead of stopping at the
  // first zero.
  for (size_t i = 0; i < 20; ++i)
    if (name[i] == '\0') name[i] = ' ';
  char b[200];
  // The comparison includes the blank after Writing, which pads the verb to the length of Deleting
  // and Updating. Passed without it, the line would read "in" instead of "to".
  std::snprintf(b, sizeof b, "%s { %s (%d) - (%d,%d) } %s window %s (%d,%d)(%-20.20s)", verb,
                hex(get_le32(rec + wdgt_off::region)).c_str(), int(rec[wdgt_off::wdgt_type]),
                int(get_le32s(rec + wdgt_off::row)), int(get_le32s(rec + wdgt_off::col)),
                std::strcmp(verb, "Writing ") == 0 ? "to" : "in", hex(w->handle).c_str(), int(w->begin.row),
                int(w->begin.col), name);
  return b;
}

// A caller's widget record as the TWDGT of region g; false with status
// 101880 when it begins outside the region.
bool wdgt_record(Twnd* w, Treg* g, const uint8_t* def, uint8_t* rec) {
  // The definition carries row, column, rows and columns at offsets 4, 8, 12 and 16. Only the
  // start is tested: a widget of 10 rows at row 20 is accepted in a 25-row region and ends at row
  // 29.
  const int32_t row = get_le32s(def + 4), col = get_le32s(def + 8);
  const int32_t rows = get_le32s(def + 12), cols = get_le32s(def + 16);
  if (row < 1 || col < 1 || row > g->size.row || col > g->size.col) {
    set_wnd_status(w, kStItmBegin);
    return false;
  }
  wdgt_put(rec, g->handle, def, last_of(row, rows), last_of(col, cols));
  return true;
}

void write_wdgts(Twnd* w, Treg* g, ARB* wdgts) {
  ARB* a = wdgt_file(w);
  CallerFile f(wdgts, w->scope, kWdgtDefSize, "wm_write_reg() - start");
  bool ok = true;
  uint8_t rec[kWdgtSize];
  while (const uint8_t* def = f.next(&ok)) {
    if (!wdgt_record(w, g, def, rec)) continue;
    if (wm_dbg_on(kLogModel)) wm_dbg_log(kLogModel, wdgt_line("Writing ", rec, w));
    if (!rec_op(fm_write, a, rec, kWdgtSize, 0, 0)) {
      wm_dbg_log(kLogModel, "\tWrite failed");
      checkstat(a->arb_stat, "wm_write_reg() - wdgt write failed", KIVO_MODULE);
    }
  }
}

// The records of a region's widgets (region 0: every widget).
std::vector<std::vector<uint8_t>> region_wdgts(Twnd* w, uint32_t region) {
  std::vector<std::vector<uint8_t>> out;
  if (w->wdgts == nullptr) return out;
  uint8_t b[kWdgtSize] = {};
  put_le32(b + wdgt_off::region, region);
  // As a signed number this is the lowest there is, so the start falls ahead of any widget of the
  // region whatever its row and column.
  put_le32(b + wdgt_off::row, 0x80000000u);
  put_le32(b + wdgt_off::col, 0x80000000u);
  if (!rec_op(fm_start, w->wdgts, b, kWdgtSize, 0, region == 0 ? uint32_t(ARB_FIRST) : 0u)) return out;
  while (rec_op(fm_rdnxt, w->wdgts, b, kWdgtSize, 0, 0)) {
    // Stopping at the first other region relies on the key putting records in region order.
    if (region != 0 && get_le32(b + wdgt_off::region) != region) break;
    // Records are copied out whole, so upd_wdgts can delete from the file while it walks the list.
    out.emplace_back(b, b + kWdgtSize);
  }
  return out;
}

// The record is read exactly and held before it is deleted. The caller's rec must carry the key,
// and the read overwrites it with the stored contents.
bool delete_rec(ARB* a, uint8_t* rec, uint16_t len) {
  return rec_op(fm_read, a, rec, len, 0, ARB_EXACT | ARB_HOLD) && rec_op(fm_del, a, rec, len, 0, 0);
}

void upd_wdgts(Twnd* w, Treg* g, ARB* wdgts) {
  ARB* a = wdgt_file(w);
  // The region's old widgets all go first, so the caller's file is the complete new set, not a
  // list of changes.
  for (std::vector<uint8_t>& rec : region_wdgts(w, g->handle)) {
    if (wm_dbg_on(kLogModel)) wm_dbg_log(kLogModel, wdgt_line("Deleting", rec.data(), w));
    if (!delete_rec(a, rec.data(), kWdgtSize)) wm_dbg_log(kLogModel, "FAILED");
  }
  CallerFile f(wdgts, w->scope, kWdgtDefSize, "wm_upd_reg  - fm_start");
  bool ok = true;
  uint8_t rec[kWdgtSize];
  while (const uint8_t* def = f.next(&ok)) {
    if (!wdgt_record(w, g, def, rec)) continue;
    const std::string line = wm_dbg_on(kLogModel) ? wdgt_line("Updating", rec, w) : std::string();
    uint8_t old[kWdgtSize];
    // The read fills its buffer with the stored record, so it works on a copy and rec keeps the
    // new contents for the rewrite. An existing record is met here when the caller's file repeats
    // a key; the later one wins.
    std::memcpy(old, rec, kWdgtSize);
    if (rec_op(fm_read, a, old, kWdgtSize, 0, ARB_EXACT | ARB_HOLD)) {
      wm_dbg_log(kLogModel, line + " - replaced existing");
      if (!rec_op(fm_rewrite, a, rec, kWdgtSize, 0, 0)) checkstat(a->arb_stat, "upd_twdgt - can't rewrite widget", KIVO_MODULE);
    } else {
      wm_dbg_log(kLogModel, line + " - added new");
      if (!rec_op(fm_write, a, rec, kWdgtSize, 0, 0)) checkstat(a->arb_stat, "upd_twdgt - can't add widget", KIVO_MODULE);
    }
  }
}

// Deletes every box run of the window (all regions).
void delete_boxes(Twnd* w) {
  for (Chr c : wm_all_runs(w)) {
    if (!(c.mask & kMaskBox)) continue;
    uint8_t b[kChrSize];
    chr_put(b, c);
    if (!delete_rec(w->chr, b, kChrSize)) checkstat(w->chr->arb_stat, "wm_upd_reg() - bad box delete", KIVO_MODULE);
    // Boxes of every region are deleted, so the rows to mark are those of the box's own region,
    // which need not be the current one.
    if (Treg* g = reg_handles().get(c.region)) flag_rows(g, c.row, c.row, kLineAttr);
  }
}

void upd_chrs(Twnd* w, Treg* g, ARB* chrs) {
  wnd_chr_file(w, "wm_upd_reg() - create of tchr file failed");
  // Boxes are replaced as a set, before the new ones are read, while other runs are merged into
  // those already there.
  delete_boxes(w);
  CallerFile f(chrs, w->scope, kCallerChrSize, "wm_upd_reg  - fm_start");
  bool ok = true;
  while (const uint8_t* r = f.next(&ok)) {
    Chr run;
    // Unlike a write, an update drops a run whose item is missing.
    if (!caller_run(w, g, caller_chr_get(r), &run)) continue;
    // With every bit in the change mask, the merge replaces the old mask outright: old 0x3 and new
    // 0x4 give 0x4, not 0x7.
    upd_tchr(w, run, 0xFFFFFFFFu);
  }
  if (!ok) set_wnd_status(w, kStChrEnd);
}

void upd_items(Twnd* w, ARB* items) {
  CallerFile f(items, w->scope, kItemSize, "wm_upd_reg  - fm_start");
  bool ok = true;
  std::vector<uint8_t> work(kItemSize);
  while (const uint8_t* r = f.next(&ok)) {
    // upd_titm writes the display offset back into the record it is given, hence the copy. An item
    // that is not found leaves a status and the next one is still tried.
    std::memcpy(work.data(), r, kItemSize);
    upd_titm(w, work.data());
  }
  if (!ok) set_wnd_status(w, kStItmEnd);
}

// The run over an item's extent.
Chr item_run(Treg* g, uint32_t h, const std::vector<uint8_t>& rec, uint32_t bits, uint32_t change, uint8_t colour,
             bool with_len) {
  Chr c;
  c.region = g->handle;
  c.row = get_le32s(rec.data() + item_off::row);
  c.col = get_le32s(rec.data() + item_off::col);
  c.end_row = get_le32s(rec.data() + titm_off::end_row);
  c.end_col = get_le32s(rec.data() + titm_off::end_col);
  c.len = with_len ? c.end_col - c.col + 1 : 0;
  // Only bits named in change are carried: bits 0x7 with change 0x5 give 0x5.
  c.mask = bits & change;
  c.colour = colour;
  c.item = c.flag = h;
  return c;
}

}  // namespace

std::vector<std::vector<uint8_t>> wm_region_wdgts(Twnd* w, uint32_t region) { return region_wdgts(w, region); }

uint32_t add_titm(Twnd* w, Treg* reg, const uint8_t* item, int32_t end_row, int32_t end_col, uint16_t disp_len) {
  // One buffer for every window, grown to the longest snapshot.
  static std::string snap;
  // The buffer keeps its capacity but each byte is reset, so nothing of an earlier item's snapshot
  // shows through.
  snap.assign(disp_len, '\0');
  const uint32_t h = wm_write_itm(w, reg, item, end_row, end_col, snap);
  if (h == 0) checkstat(w->items != nullptr ? w->items->arb_stat : 0, "add_titm() - itm write failed", KIVO_MODULE);
  return h;
}

uint8_t* item_value(const uint8_t* cnv) {
  const uint8_t mode = cnv[cnv_off::addr_mode];
  if (mode > 1) return nullptr;
  const uint32_t word = get_le32(cnv + (mode == 0 ? cnv_off::int_addr : cnv_off::int_ref));
  const bool ind = cnv[mode == 0 ? cnv_off::int_addr_ind : cnv_off::int_ref_ind] != 0;
  uint8_t* p = cv_addr_get(word);
  // With the indirect flag set, the address found holds another address handle, which is followed
  // once more. Null comes back if a step finds nothing.
  if (p != nullptr && ind) p = cv_addr_get(get_le32(p));
  return p;
}

void update_titm_snap(std::vector<uint8_t>* titm, const char* shown) {
  uint8_t* rec = titm->data();
  uint8_t* cnv = rec + item_off::cnv;
  const size_t len = get_le16(cnv + cnv_off::ext_len);
  // A record too short for its own snapshot is left as it is, since each branch below writes len
  // bytes.
  if (titm->size() < kTitmFixed + len) return;
  uint8_t* snap = rec + titm_off::snapshot;
  const uint8_t mode = cnv[cnv_off::addr_mode];
  const uint8_t type = cnv[cnv_off::type];
  // Has to come before the general case for mode 2 and above, which would otherwise copy the shown
  // text for these items too.
  if (mode == 3 && (type == 1 || type == 2 || type == 14) && get_le32(cnv + cnv_off::int_addr) == 0) {
    std::memset(snap, '?', len);
    return;
  }
  if (mode >= 2) {
    std::memcpy(snap, shown, len);
    return;
  }
  // Modes 0 and 1 read the value itself: never more than it holds.
  uint8_t* p = item_value(cnv);
  // The snapshot takes the raw value, not its display text. A 4-byte value with a display length
  // of 6 leaves two trailing blanks, and an address that leads nowhere leaves all blanks.
  std::memset(snap, ' ', len);
  if (p != nullptr) std::memcpy(snap, p, std::min<size_t>(len, get_le16(cnv + cnv_off::int_len)));
}

int wm_write_reg(Twnd* w, const char* text, ARB* items, ARB* chrs) { return wm_write_reg_ex(w, text, items, chrs, nullptr); }

int wm_write_reg_ex(Twnd* w, const char* text, ARB* items, ARB* chrs, ARB* wdgts) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_write_reg() - bad reg");
    return 0;
  }
  const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  Pos ts = w->text_size;
  // Each axis falls back on its own, so a caller may give only a height or only a width.
  if (ts.row == 0) ts.row = cell.row;
  if (ts.col == 0) ts.col = cell.col;
  // Types 3 and 4 stack regions of their own heights: the window's rows
  // bound a text image there, the cell's rows elsewhere.
  const int32_t max_rows = w->scroll_type >= 3 ? w->size.row : cell.row;
  if (ts.row > max_rows || ts.col > cell.col) {
    os_fault(KIVO_MODULE, __LINE__, "wm_write_reg() - reg too big");
    return 0;
  }
  // In a 20 by 80 window with no region size and a text height of 5, type 3 makes a region of 5
  // rows, while type 1 makes one of 20 with the text in the first 5.
  const Pos size{w->scroll_type >= 3 ? ts.row : cell.row, cell.col};
  Treg* g = new_region(w, size, text, ts);
  if (g == nullptr) return 0;
  if (wm_dbg_on(kLogModel)) {
    char line[80];
    std::snprintf(line, sizeof line, "region 0x%08x of window 0x%08x written as %u", g->handle, w->handle,
                  unsigned(w->cur_no));
    wm_dbg_log(kLogModel, line);
  }
  // Cleared only after the region is in place, so the result reflects the records written below
  // and nothing from before.
  w->status = 0;
  // Items go ahead of runs because caller_run finds a run's item by its position in this region;
  // the other way round, each run naming an item would report it missing.
  if (items != nullptr) write_items(w, g, items);
  if (chrs != nullptr) write_chrs(w, g, chrs);
  if (wdgts != nullptr) write_wdgts(w, g, wdgts);
  // A return of 0 here does not undo anything: the region stays in the window with the records
  // that were accepted.
  return w->status == 0 ? 1 : 0;
}

int wm_upd_reg(Twnd* w, ARB* items, ARB* chrs) { return wm_upd_reg_ex(w, items, chrs, nullptr); }

int wm_upd_reg_ex(Twnd* w, ARB* items, ARB* chrs, ARB* wdgts) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_upd_reg() - bad reg");
    return 0;
  }
  w->status = 0;
  if (!SET_CUR_REG(w)) return 0;
  Treg* g = w->cur_reg;
  if (items != nullptr) upd_items(w, items);
  if (wdgts != nullptr) upd_wdgts(w, g, wdgts);
  if (chrs != nullptr) upd_chrs(w, g, chrs);
  // Set even if some records were refused, since others may already have changed the region.
  w->mod |= kModChanged;
  return w->status == 0 ? 1 : 0;
}

int wm_upd_reg_wdgt(Twnd* w, const uint8_t* def) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_upd_reg_wdgt() - bad wnd");
    return 0;
  }
  // The table is given the address of the window's own vector, so the old handle must go before
  // that vector is emptied or refilled. A null def simply leaves the window without a widget.
  wdgt_copies().release(w->widget);
  w->widget = 0;
  w->wdgt_copy.clear();
  if (def != nullptr) {
    // def must point to at least kWndWdgtSize readable bytes.
    w->wdgt_copy.assign(def, def + kWndWdgtSize);
    w->widget = wdgt_copies().put(&w->wdgt_copy);
  }
  return 1;
}

int wm_set_menus(Twnd* w, const std::vector<WmMenuEntry> (&menus)[kWmMenus]) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_set_menus - bad reg");
    return 0;
  }
  // Each list is replaced whole, so an empty list clears that menu. The array reference in the
  // signature forces callers to pass exactly kWmMenus lists.
  for (int m = 0; m < kWmMenus; ++m) w->menus[m] = menus[m];
  return 1;
}

uint32_t upd_titm(Twnd* w, uint8_t* item) {
  Treg* g = w->cur_reg;
  const uint32_t h = w->items != nullptr && g != nullptr
                         ? wm_find_itm(w, g->handle, get_le32s(item + item_off::row), get_le32s(item + item_off::col))
                         : 0;
  if (h == 0) {
    set_wnd_status(w, kStNoItem);
    return 0;
  }
  // Without the conversion flag the call only looks the item up: nothing is redrawn and the
  // caller's record is not touched.
  if (item[item_off::cnv_flag] == 0) return h;
  std::vector<uint8_t> rec = wm_read_itm(h, true);
  uint8_t* mine = rec.data() + item_off::cnv;
  const uint8_t* theirs = item + item_off::cnv;
  // Only the value's address, its indirect flags, the address mode and the modification state come
  // from the caller. Position, size and display length stay as stored, so the new text covers the
  // same cells and the record keeps its length.
  for (size_t off : {cnv_off::int_addr, cnv_off::int_ref}) std::memcpy(mine + off, theirs + off, 4);
  for (size_t off : {cnv_off::int_addr_ind, cnv_off::int_ref_ind, cnv_off::addr_mode}) mine[off] = theirs[off];
  std::memcpy(rec.data() + item_off::mod_state, item + item_off::mod_state, 4);
  convert_into(g, rec.data());
  // Taken after the conversion, because the snapshot text is read back from the region.
  update_titm_snap(&rec, shown_text(g, rec.data(), disp_len(rec.data())).c_str());
  wm_rewrite_itm(h, rec, true);
  std::memcpy(item + item_off::disp, rec.data() + item_off::disp, 4);
  flag_rows(g, get_le32s(rec.data() + item_off::row), get_le32s(rec.data() + titm_off::end_row), kLineText);
  w->mod |= kModChanged;
  return h;
}

int wm_upd_itm(Twnd* w, uint8_t* item, uint32_t bits, uint32_t change, uint8_t colour) {
  if (w == nullptr || item == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "%s", w == nullptr ? "wm_upd_itm  - bad  reg" : "wm_upd_itm  - bad  itm");
    return 0;
  }
  w->status = 0;
  if (!SET_CUR_REG(w)) return 0;
  Treg* g = w->cur_reg;
  const uint32_t h = upd_titm(w, item);
  if (h == 0) return 0;
  // With neither a bit nor a colour to change, the item's runs are left alone and no run file is
  // created.
  if (change != 0 || colour != 0) {
    wnd_chr_file(w, "wm_upd_itm() - create of tchr file failed");
    upd_tchr(w, item_run(g, h, wm_read_itm(h), bits, change, colour, false), change);
  }
  return 1;
}

int wm_upd_chr(Twnd* w, const uint8_t* chr, uint32_t change) {
  if (w == nullptr || chr == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "%s", w == nullptr ? "wm_upd_chr() - bad reg" : "wm_upd_chr() - bad chr");
    return 0;
  }
  w->status = 0;
  if (!SET_CUR_REG(w)) return 0;
  Treg* g = w->cur_reg;
  CallerChr c = caller_chr_get(chr);
  Chr run;
  if (!caller_run(w, g, c, &run)) return 1;
  // The merge works out the length from the columns whenever it stores a run, so this zero does
  // not reach the file.
  run.len = 0;
  run.mask = change & c.mask;
  wnd_chr_file(w, "wm_upd_chr() - create of tchr file failed");
  upd_tchr(w, run, change);
  return w->status == 0 ? 1 : 0;
}

int wm_insert_itm(Twnd* w, const uint8_t* item, uint32_t bits, uint32_t change, uint8_t colour) {
  if (w == nullptr || item == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_insert_itm() - bad reg");
    return 0;
  }
  w->status = 0;
  if (!SET_CUR_REG(w)) return 0;
  Treg* g = w->cur_reg;
  item_file(w, "wm_insert_itm() - create of titm file failed");
  wnd_chr_file(w, "wm_insert_itm() - create of tchr file failed");
  std::vector<uint8_t> work(item, item + kItemSize);
  const uint32_t h = place_item(w, g, work.data(), "wm_insert_itm() - create of titm file failed");
  if (h == 0) return 0;
  const std::vector<uint8_t> rec = wm_read_itm(h);
  if (rec.empty()) checkstat(w->items->arb_stat, "wm_insert_itm() - bad read", KIVO_MODULE);
  flag_rows(g, get_le32s(rec.data() + item_off::row), get_le32s(rec.data() + titm_off::end_row), kLineText);
  // The run carries all of bits, while change applies only where a run already exists. With bits
  // 0x7 and change 0x5, free columns get 0x7, and a run with mask 0x8 becomes 0xD.
  upd_tchr(w, item_run(g, h, rec, bits, 0xFFFFFFFFu, colour, true), change);
  w->mod |= kModChanged;
  return 1;
}

int wm_remove_itm(Twnd* w, Pos pos, uint32_t bits, uint8_t colour) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_remove_itm() - bad reg");
    return 0;
  }
  w->status = 0;
  if (!SET_CUR_REG(w)) return 0;
  Treg* g = w->cur_reg;
  const uint32_t h = w->items != nullptr ? wm_find_itm(w, g->handle, pos.row, pos.col) : 0;
  if (h == 0) {
    w->status = kStNoItem;
    return 0;
  }
  const std::vector<uint8_t> rec = wm_read_itm(h);
  const int32_t row = get_le32s(rec.data() + item_off::row), col = get_le32s(rec.data() + item_off::col);
  const int32_t end_row = get_le32s(rec.data() + titm_off::end_row), end_col = get_le32s(rec.data() + titm_off::end_col);
  if (end_row >= row) {
    for (int32_t r = row; w->chr != nullptr && r <= end_row; ++r) {
      for (Chr c : wm_row_runs(w, g, r)) {
        // Only runs tied to this item and overlapping its columns are touched; neighbours on the
        // same row keep their attributes.
        if (c.item != h || c.end_col < col || c.col > end_col) continue;
        uint8_t b[kChrSize];
        chr_put(b, c);
        if (!rec_op(fm_read, w->chr, b, kChrSize, 0, ARB_EXACT | ARB_HOLD))
          checkstat(w->chr->arb_stat, "wm_remove_itm() - bad start", KIVO_MODULE);
        c.mask &= ~bits;
        // A run outlives its item if it still has attributes or is given a colour. Mask 0x5
        // without bits 0x1 stays as 0x4; without 0x5 and with no colour it is deleted.
        if (c.mask != 0 || colour != 0) {
          if (colour != 0) c.colour = colour;
          // The item's handle is about to be deleted, so a surviving run must no longer refer to
          // it. Packing again is needed because the read above filled the buffer with the old
          // record.
          c.item = c.flag = 0;
          chr_put(b, c);
          if (!rec_op(fm_rewrite, w->chr, b, kChrSize, 0, 0)) checkstat(w->chr->arb_stat, "wm_remove_itm() - delete", KIVO_MODULE);
        } else if (!rec_op(fm_del, w->chr, b, kChrSize, 0, 0)) {
          checkstat(w->chr->arb_stat, "wm_remove_itm() - delete", KIVO_MODULE);
        }
      }
      flag_rows(g, r, r, kLineAttr);
    }
    for (int32_t r = std::max(row, 1); r <= end_row && r <= g->size.row; ++r) {
      // Clipped to the region, so stored ends outside it cannot write beyond the text. Columns 5
      // to 9 of row 3 in an 80-column region blank 5 characters from offset 164.
      const int32_t from = std::max(col, 1), to = std::min(end_col, g->size.col);
      if (from <= to)
        std::fill_n(g->text.begin() + (r - 1) * g->size.col + (from - 1), to - from + 1, ' ');
      flag_rows(g, r, r, kLineText);
    }
  }
  // Deleted last, after the runs holding its handle have been dealt with.
  wm_delete_itm(h);
  w->mod |= kModChanged;
  return 1;
}

void release_wnd_content(Twnd* w) {
  if (w->chr2 != nullptr) fm_detach(w->chr2);
  w->chr2 = nullptr;
  // The handle is released before the copy is cleared, so no live handle leads to an emptied
  // vector. The run, item and widget files themselves are not closed here.
  wdgt_copies().release(w->widget);
  w->widget = 0;
  w->wdgt_copy.clear();
}

const uint8_t* wm_wdgt_copy(uint32_t handle) {
  // The pointer returned leads into the window's own vector, so it holds only until
  // wm_upd_reg_wdgt or release_wnd_content changes that copy. Handle 0 means no widget and gives
  // null.
  const std::vector<uint8_t>* copy = handle != 0 ? wdgt_copies().find(handle) : nullptr;
  return copy != nullptr && copy->size() >= kWndWdgtSize ? copy->data() : nullptr;
}

}  // namespace wm
