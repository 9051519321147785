// The run merge (wm2_reg.h): a change of attributes over a range of the
// current region is merged into the runs of each row it covers, so that the
// runs of a row never overlap. Each row is walked in column order with a
// marker at the first column still to be given the new attributes.
#include <algorithm>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm2_reg.h"

namespace wm {

namespace {

constexpr auto rec_op = wm_rec_op;

class RunFile {
 public:
  RunFile(Twnd* w, Treg* g) : g_(g), a_(wnd_chr_file(w, "upd_tchr() - bad start")) {}

  void write(Chr c) {
    c.region = g_->handle;
    c.len = c.end_col - c.col + 1;
    uint8_t b[kChrSize];
    chr_put(b, c);
    if (!rec_op(fm_write, a_, b, kChrSize, 0, 0)) checkstat(a_->arb_stat, "upd_tchr() - bad write", KIVO_MODULE);
    // Read back: the run stands as written.
    if (!rec_op(fm_read, a_, b, kChrSize, 0, ARB_EXACT) || !(chr_get(b) == c))
      checkstat(a_->arb_stat, "upd_tchr() - bad read fast ", KIVO_MODULE);
    flag(c.row);
  }
  // Writes c over the run that begins where it begins.
  void rewrite(Chr c, const char* fail = "upd_tchr() - bad write") {
    c.len = c.end_col - c.col + 1;
    uint8_t b[kChrSize];
    chr_put(b, c);
    if (!rec_op(fm_read, a_, b, kChrSize, 0, ARB_EXACT | ARB_HOLD)) checkstat(a_->arb_stat, "upd_tchr() - bad start", KIVO_MODULE);
    chr_put(b, c);
    if (!rec_op(fm_rewrite, a_, b, kChrSize, 0, 0)) checkstat(a_->arb_stat, fail, KIVO_MODULE);
    flag(c.row);
  }
  void remove(const Chr& c, const char* fail = "upd_tchr() - bad delete") {
    uint8_t b[kChrSize];
    chr_put(b, c);
    if (!rec_op(fm_read, a_, b, kChrSize, 0, ARB_EXACT | ARB_HOLD) || !rec_op(fm_del, a_, b, kChrSize, 0, 0))
      checkstat(a_->arb_stat, fail, KIVO_MODULE);
    flag(c.row);
  }
  // The run that begins at (row, col), if any.
  bool at(int32_t row, int32_t col, Chr* out) {
    Chr k;
    k.region = g_->handle;
    k.row = row;
    k.col = col;
    uint8_t b[kChrSize];
    chr_put(b, k);
    if (!rec_op(fm_read, a_, b, kChrSize, 0, ARB_EXACT)) return false;
    *out = chr_get(b);
    return true;
  }
  void flag(int32_t row) {
    if (row >= 1 && row <= g_->size.row) g_->flags[size_t(row - 1)] |= kLineAttr;
  }

 private:
  Treg* g_;
  ARB* a_;
};

// The attributes of `old` with the change applied: its mask with the
// changed bits replaced, the new colour and item when given.
Chr combined(const Chr& old, const Chr& run, uint32_t change) {
  Chr c = old;
  c.mask = (old.mask & ~change) | (run.mask & change);
  if (run.colour != 0) c.colour = run.colour;
  if (run.item != 0) {
    c.item = run.item;
    c.flag = run.flag;
  }
  return c;
}

// A run with the new attributes alone over columns from..to.
Chr fresh(const Chr& run, int32_t row, int32_t from, int32_t to) {
  Chr c = run;
  c.row = c.end_row = row;
  c.col = from;
  c.end_col = to;
  return c;
}

void merge_row(RunFile& f, Twnd* w, Treg* g, const Chr& run, uint32_t change, int32_t row) {
  const int32_t c1 = run.col, c2 = run.end_col;
  int32_t marker = c1;
  for (Chr old : wm_row_runs(w, g, row)) {
    if (old.mask & kMaskBox) {
      // Passed over; the columns before it are a gap like any other.
      if (old.end_col < marker || old.col > c2) continue;
      if (old.col > marker) f.write(fresh(run, row, marker, old.col - 1));
      marker = old.end_col + 1;
      continue;
    }
    if (old.col > c2 || marker > c2) break;
    if (old.end_col < marker) continue;
    const Chr both = combined(old, run, change);
    const bool same = old.item == run.item && (run.colour == 0 || run.colour == old.colour) && both.mask == old.mask;
    if (same) {
      if (old.col > marker) {
        f.remove(old);
        Chr moved = old;
        moved.col = marker;
        f.write(moved);
      }
      marker = old.end_col + 1;
      continue;
    }
    if (old.col < marker) {
      const int32_t to = std::min(old.end_col, c2);
      Chr mid = both;
      mid.col = marker;
      mid.end_col = to;
      f.write(mid);
      if (old.end_col > c2) {
        Chr right = old;
        right.col = c2 + 1;
        f.write(right);
      }
      Chr left = old;
      left.end_col = marker - 1;
      f.rewrite(left);
      marker = to + 1;
      continue;
    }
    if (old.col > marker) f.write(fresh(run, row, marker, old.col - 1));
    if (old.end_col > c2) {
      Chr right = old;
      right.col = c2 + 1;
      f.write(right);
    }
    Chr self = both;
    self.end_col = std::min(old.end_col, c2);
    f.rewrite(self);
    marker = self.end_col + 1;
  }
  if (marker <= c2) f.write(fresh(run, row, marker, c2));
}

}  // namespace

void upd_tchr(Twnd* w, const Chr& run, uint32_t change) {
  Treg* g = w->cur_reg;
  if (g == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "upd_tchr() - no current region");
    return;
  }
  if (run.row < 1 || run.col < 1 || run.row > g->size.row || run.col > g->size.col) {
    set_wnd_status(w, kStChrBegin);
    return;
  }
  if (run.end_row > g->size.row || run.end_col > g->size.col || run.end_row < run.row || run.end_col < run.col) {
    set_wnd_status(w, kStChrEndOut);
    return;
  }
  RunFile f(w, g);
  Chr c = run;
  c.region = g->handle;
  if (c.mask & kMaskBox) {
    Chr old;
    if (!f.at(c.row, c.col, &old)) {
      f.write(c);
    } else if (c.mask & 0x0010) {
      f.remove(old, "upd_tchr() - bad box delete");
    } else {
      f.rewrite(c, "upd_tchr() - bad box rewrite");
    }
    f.flag(c.row);
    w->mod |= kModChanged;
    return;
  }
  for (int32_t row = c.row; row <= c.end_row; ++row) merge_row(f, w, g, c, change, row);
  w->mod |= kModChanged;
}

}  // namespace wm
