// What lies under a position: the rectangle of the screen picture or of a
// surface, the region, run, item and widget there, and the look-ups the
// front ends and the show make of them (wm3_pos.h).
#include <algorithm>
#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"

namespace wm {

namespace {

// A row or column of 32767 stands for no position at all; wm_get_itm and wm_get_wdgt return 0 for
// it before any look-up.
constexpr int32_t kNoPosition = 32767;

// The type-dependent bytes of the item information, as item record offsets.
constexpr size_t kItmAlign = item_off::cnv + cnv_off::alp_align;
constexpr size_t kItmDigits = item_off::cnv + cnv_off::num_int_dig;
constexpr size_t kItmDecimals = item_off::cnv + cnv_off::num_dec;
constexpr size_t kItmDateHi = item_off::cnv + cnv_off::dat_hi;
constexpr size_t kItmDateLo = item_off::cnv + cnv_off::dat_lo;
// Alignment and digit count share byte 50, so that byte has a meaning only once the item's type is
// known. The asserts stop the build if the record layout moves.
static_assert(kItmAlign == 50 && kItmDigits == 50 && kItmDecimals == 51);
static_assert(kItmDateHi == 174 && kItmDateLo == 175);

// All four edges are inclusive, so a rectangle with top equal to bottom still holds one row.
bool holds(int32_t top, int32_t left, int32_t bottom, int32_t right, Pos p) {
  return p.row >= top && p.row <= bottom && p.col >= left && p.col <= right;
}

// Whatever lies under a screen position down to the region.
struct Under {
  Trect t;
  Twnd* w = nullptr;
  // Filled only when under() returns kRegion; callers must test for that before they use the
  // region or position in it.
  RegHit hit;
};
// Tells how far the look-up got, because some callers report a missing rectangle as a fault but
// take the other misses as an ordinary "nothing here".
enum class Found { kNoRect, kNoOwner, kNoRegion, kRegion };

Found under(Pos scr, Under* u) {
  if (!trect_at(scr, &u->t)) return Found::kNoRect;
  u->w = u->t.rect.owner != 0 ? wnd_handles().get(u->t.rect.owner) : nullptr;
  if (u->w == nullptr) return Found::kNoOwner;
  // Goes from screen to surface to window, counting from 1. With scr.row 10, scr_top 5, rect.top 3
  // and a window beginning at row 2, the surface row is 8 and the window row 7.
  const Pos wp{scr.row - u->t.scr_top + u->t.rect.top - u->w->begin.row + 1,
               scr.col - u->t.scr_left + u->t.rect.left - u->w->begin.col + 1};
  return find_wreg(&u->hit, wp, u->w) ? Found::kRegion : Found::kNoRegion;
}

// The run with an item under a region position, and the item's record.
bool item_run(Under& u, Chr* run, std::vector<uint8_t>* rec) {
  if (!find_tchr(u.w, u.hit.reg, u.hit.pos, run) || run->item == 0) return false;
  *rec = wm_read_itm(run->item);
  // A record shorter than the fixed part counts as no item, so callers can read the fixed offsets
  // without checking the size again.
  return rec->size() >= kTitmFixed;
}

bool date_type(uint8_t t) { return t == 3 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10 || t == 15; }

// The rectangle of the band holding `p` in a file whose key ends in
// (bottom row, right column) at `bottom_at`, `right_at`: the first record at
// or after the position gives the band, a read at (its bottom, the column)
// the rectangle of the band that holds the column.
bool band_read(ARB* a, uint8_t* b, uint16_t len, uint8_t key, size_t bottom_at, size_t right_at, Pos p) {
  std::vector<uint8_t> probe(b, b + len);
  put_le32(probe.data() + bottom_at, uint32_t(p.row));
  put_le32(probe.data() + right_at, uint32_t(p.col));
  // Start places the read at the first key not below the probe, and the read that follows fetches
  // that record.
  if (!wm_rec_op(fm_start, a, probe.data(), len, key, 0) || !wm_rec_op(fm_rdnxt, a, probe.data(), len, key, 0))
    return false;
  // With bands ending at rows 5 and 12, position (8, 30) first lands on the leftmost rectangle of
  // band 12, whatever its columns. The second read, at (12, 30), finds the first rectangle there
  // whose right edge is 30 or more.
  const uint32_t band = get_le32(probe.data() + bottom_at);
  // The first read overwrote the whole probe, so the caller's other key bytes are put back before
  // the second search.
  std::memcpy(probe.data(), b, len);
  put_le32(probe.data() + bottom_at, band);
  put_le32(probe.data() + right_at, uint32_t(p.col));
  if (!wm_rec_op(fm_start, a, probe.data(), len, key, 0) || !wm_rec_op(fm_rdnxt, a, probe.data(), len, key, 0))
    return false;
  // The caller's buffer changes only when both reads succeed. The record may still not hold the
  // position, for instance in a gap, so callers check its edges.
  std::memcpy(b, probe.data(), len);
  return true;
}

}  // namespace

bool trect_at(Pos scr, Trect* out) {
  ARB* a = xwm().trects;
  if (a == nullptr) return false;
  uint8_t b[kTrectSize] = {};
  if (!band_read(a, b, kTrectSize, 0, trect_off::scr_bottom, trect_off::scr_right, scr)) return false;
  const Trect t = trect_get(b);
  if (!holds(t.scr_top, t.scr_left, t.scr_bottom, t.scr_right, scr)) return false;
  *out = t;
  return true;
}

bool srf_rect_at(Tsrf* srf, Pos p, Rect* out) {
  if (srf == nullptr || srf->rects == nullptr) return false;
  uint8_t b[kRectSize] = {};  // obscured by 0: the visible ones
  if (!band_read(srf->rects, b, kRectSize, 2, rect_off::bottom, rect_off::right, p)) return false;
  const Rect r = rect_get(b);
  // The read can run past the last visible rectangle into the obscured ones, so the flag is tested
  // again along with the edges.
  if (r.obscured != 0 || !holds(r.top, r.left, r.bottom, r.right, p)) return false;
  *out = r;
  return true;
}

bool find_tchr(Twnd* w, const Treg* g, Pos p, Chr* out) {
  // Box runs are passed over, so a position on a box's run alone finds nothing. The run's end
  // column belongs to it.
  for (const Chr& c : wm_row_runs(w, const_cast<Treg*>(g), p.row))
    if (!(c.mask & kMaskBox) && c.col <= p.col && p.col <= c.end_col) {
      *out = c;
      return true;
    }
  return false;
}

// Matches only the exact row and column a widget is stored under, unlike find_tchr, which accepts
// any column of a run.
bool find_twdgt(Twnd* w, const Treg* g, Pos p, std::vector<uint8_t>* out) {
  if (w->wdgts == nullptr) return false;
  std::vector<uint8_t> b(kWdgtSize, 0);
  put_le32(b.data() + wdgt_off::region, g->handle);
  put_le32(b.data() + wdgt_off::row, uint32_t(p.row));
  put_le32(b.data() + wdgt_off::col, uint32_t(p.col));
  if (!wm_rec_op(fm_read, w->wdgts, b.data(), uint16_t(kWdgtSize), 0, ARB_EXACT)) return false;
  *out = std::move(b);
  return true;
}

void item_info_put(uint8_t* r, const ItemInfo& v) {
  // Clears the whole record first, so bytes that no field covers are zero.
  std::memset(r, 0, kItemInfoSize);
  put_le32(r + iinfo_off::row, uint32_t(v.scr.row));
  put_le32(r + iinfo_off::col, uint32_t(v.scr.col));
  put_le32(r + iinfo_off::rows, uint32_t(v.disp.row));
  put_le32(r + iinfo_off::cols, uint32_t(v.disp.col));
  put_le32(r + iinfo_off::value, v.value);
  put_le16(r + iinfo_off::len, v.disp_len);
  r[iinfo_off::type] = v.type;
  std::memcpy(r + iinfo_off::typed, v.typed, 4);
  put_le32(r + iinfo_off::widget, v.widget);
  put_le32(r + iinfo_off::cnv, v.item);
  r[iinfo_off::last] = v.last;
}

// The inverse of item_info_put; a field added to one must be added to the other at the same
// offset.
ItemInfo item_info_get(const uint8_t* r) {
  ItemInfo v;
  v.scr = {get_le32s(r + iinfo_off::row), get_le32s(r + iinfo_off::col)};
  v.disp = {get_le32s(r + iinfo_off::rows), get_le32s(r + iinfo_off::cols)};
  v.value = get_le32(r + iinfo_off::value);
  v.disp_len = get_le16(r + iinfo_off::len);
  v.type = r[iinfo_off::type];
  std::memcpy(v.typed, r + iinfo_off::typed, 4);
  v.widget = get_le32(r + iinfo_off::widget);
  v.item = get_le32(r + iinfo_off::cnv);
  v.last = r[iinfo_off::last];
  return v;
}

// Returns 1 and fills *out only when a region, a run with an item and a full item record are all
// found; otherwise *out stays as it was.
int wm_get_itm(Pos scr, ItemInfo* out, bool use_snapshot) {
  if (scr.row == kNoPosition || scr.col == kNoPosition || out == nullptr) return 0;
  Under u;
  if (under(scr, &u) != Found::kRegion) return 0;
  Chr run;
  std::vector<uint8_t> rec;
  if (!item_run(u, &run, &rec)) return 0;
  const uint8_t* c = rec.data() + item_off::cnv;
  ItemInfo v;
  Pos on_srf;
  // The position reported is where the item starts, not the one asked about, so any column of an
  // item gives the same answer.
  reg_to_srf(&on_srf, {get_le32s(rec.data() + item_off::row), get_le32s(rec.data() + item_off::col)}, u.hit.reg);
  SRF_TO_PHY(&v.scr, on_srf, u.t);
  v.disp = {get_le32s(c + cnv_off::rows), get_le32s(c + cnv_off::width)};
  if (use_snapshot) {
    v.value = run.item;
  } else {
    v.value = get_le32(c + cnv_off::int_addr);
    // With the indicator set, the address names a slot that holds the real address, so one more
    // look-up is made; an unknown slot gives 0.
    if (c[cnv_off::int_addr_ind] != 0 && v.value != 0) {
      const uint8_t* slot = cv_addr_get(v.value);
      v.value = slot != nullptr ? get_le32(slot) : 0;
    }
  }
  v.disp_len = get_le16(c + cnv_off::ext_len);
  v.type = c[cnv_off::type];
  // The type decides which bytes are meaningful: typed[0] takes the alignment, while typed[1] and
  // typed[2] take either the date pair or the digits and decimals. Other types leave the defaults.
  if (v.type == 1 || v.type == 2) {
    v.typed[0] = rec[kItmAlign];
  } else if (date_type(v.type)) {
    v.typed[1] = rec[kItmDateHi];
    v.typed[2] = rec[kItmDateLo];
  } else if (v.type == 5 || v.type == 8 || v.type == 12) {
    v.typed[1] = rec[kItmDigits];
    v.typed[2] = rec[kItmDecimals];
  }
  std::vector<uint8_t> wdgt;
  // The widget is looked for at the position asked about, and what is stored is its region's
  // handle.
  if (find_twdgt(u.w, u.hit.reg, u.hit.pos, &wdgt)) v.widget = u.hit.reg->handle;
  v.item = run.item;
  *out = v;
  return 1;
}

int wm_get_wdgt(Pos scr, uint8_t* out) {
  if (scr.row == kNoPosition || scr.col == kNoPosition || out == nullptr) return 0;
  Under u;
  const Found f = under(scr, &u);
  // Only a missing rectangle is reported as a fault; a position without owner, region or widget
  // quietly returns 0.
  if (f == Found::kNoRect) {
    os_fault(KIVO_MODULE, __LINE__, "wm_get_wdgt() - missing trect");
    return 0;
  }
  std::vector<uint8_t> wdgt;
  if (f != Found::kRegion || !find_twdgt(u.w, u.hit.reg, u.hit.pos, &wdgt)) return 0;
  std::memcpy(out, wdgt.data() + wdgt_off::def, kWdgtDefSize);
  return 1;
}

int wm_get_ed(Pos scr, EditLoc* out) {
  if (out == nullptr) return 0;
  Under u;
  const Found f = under(scr, &u);
  if (f == Found::kNoRect) {
    os_fault(KIVO_MODULE, __LINE__, "wm_get_ed() - missing trect");
    return 0;
  }
  Chr run;
  std::vector<uint8_t> rec;
  if (f != Found::kRegion || !item_run(u, &run, &rec)) return 0;
  Treg* g = u.hit.reg;
  const Pos p = u.hit.pos;
  // Checked before the text index is computed, since a position outside the region's size would
  // point into another row or past the text.
  if (p.row < 1 || p.col < 1 || p.row > g->size.row || p.col > g->size.col) return 0;
  // The text is stored row after row without gaps: row 3, column 5 of a region 80 wide is at 2 *
  // 80 + 4 = 164. The pointer leads into the region's own text, so it lasts only as long as that
  // buffer.
  out->text = g->text.data() + size_t(p.row - 1) * size_t(g->size.col) + size_t(p.col - 1);
  // Counts the cells from here to the nearer of the rectangle's and the run's end. At screen
  // column 10 with the rectangle ending at 20, and region column 5 with the run ending at 30, that
  // is min(10, 25) + 1 = 11.
  out->count = std::min(u.t.scr_right - scr.col, run.end_col - p.col) + 1;
  out->flag = run.flag;
  return 1;
}

void wm_set_pending(uint32_t flag) {
  if (flag == 0) return;
  std::vector<uint8_t> rec = wm_read_itm(flag, true);
  if (rec.size() < kTitmFixed) return;
  // This is the flag etoi looks for: it converts the item and clears the flag on success.
  rec[item_off::cnv_flag] = 1;
  wm_rewrite_itm(flag, rec, true);
}

// Starts from the surface the cursor type names rather than from the screen picture, so the cursor
// kept for that surface must be current. *wnd is set only when an item is found.
uint32_t find_titm(ShowInfo* si, Twnd** wnd) {
  *wnd = nullptr;
  Tsrf* s;
  Pos at;
  switch (si->cursor_type) {
    case kPosPhysical:
      s = si->phys;
      at = si->phys_cursor;
      break;
    case kPosLogical:
      s = si->log;
      at = si->log_cursor;
      break;
    case kPosStatus:
      s = stat_srf();
      at = si->stat_cursor;
      break;
    default:
      os_fault(KIVO_MODULE, __LINE__, "find_titm() - unexpected case switch");
      return 0;
  }
  Rect r;
  if (s == nullptr || !srf_rect_at(s, at, &r) || r.owner == 0) return 0;
  Twnd* w = wnd_handles().get(r.owner);
  if (w == nullptr) return 0;
  RegHit hit;
  if (!find_wreg(&hit, {at.row - w->begin.row + 1, at.col - w->begin.col + 1}, w)) return 0;
  // The window's selected region changes here even if the position turns out to have no item.
  w->sel_no = hit.no;
  Chr run;
  if (!find_tchr(w, hit.reg, hit.pos, &run) || run.item == 0) return 0;
  *wnd = w;
  return run.item;
}

// Looks only at the last window in the logical surface's list and counts regions from 1. The
// result is 0 for n = 0, a window with scroll type 0, or a number past the last region.
int32_t wm_get_reg_row(const ShowInfo* si, uint16_t n) {
  if (si == nullptr || si->log == nullptr || n == 0) return 0;
  const auto* w = static_cast<const Twnd*>(list_last(&si->log->windows));
  if (w == nullptr || w->scroll_type == 0) return 0;
  const auto* g = static_cast<const Treg*>(list_first(&w->regions));
  for (uint16_t i = 1; g != nullptr && i < n; ++i) g = static_cast<const Treg*>(list_next(&g->link));
  return g != nullptr ? g->row : 0;
}

}  // namespace wm
