// The screen picture and the screen update (wm1.h): the visible rectangles
// of the physical, logical and status surfaces merged into one picture of
// the screen (the TRECT file), and from it the front end is sent only what
// changed: areas that became visible are cleared and drawn, regions not
// shown before are drawn in full, flagged rows are drawn again, and areas a
// window no longer fills are cleared.
#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_wnd.h"

namespace wm {

namespace {

constexpr auto rec_op = wm_rec_op;

ARB* trect_file() {
  Xwm& x = xwm();
  if (x.trects == nullptr) x.trects = wm_create_work(INIT_TRECT_FDB, com->com_gbl_scope, "bld_trect() - create failed");
  return x.trects;
}

ARB* chr_file(Twnd* w) {
  if (w->chr == nullptr) w->chr = wm_create_work(INIT_TCHR_FDB, w->scope, "wm_upd_chr() - create failed");
  return w->chr;
}

void put_trect(const Trect& t, const char* text) {
  uint8_t b[kTrectSize];
  trect_put(b, t);
  ARB* a = trect_file();
  if (!rec_op(fm_write, a, b, kTrectSize, 0, 0)) checkstat(a->arb_stat, text, KIVO_MODULE);
}

// Clears the newly-visible flag of a surface's rectangle.
void clear_newly(Tsrf* s, Rect r) {
  uint8_t b[kRectSize];
  rect_put(b, r);
  if (!rec_op(fm_read, s->rects, b, kRectSize, 0, ARB_EXACT | ARB_HOLD)) checkstat(s->rects->arb_stat, "bld_trect() - bad read", KIVO_MODULE);
  r.newly = 0;
  rect_put(b, r);
  if (!rec_op(fm_rewrite, s->rects, b, kRectSize, 0, 0)) checkstat(s->rects->arb_stat, "bld_trect() - bad write", KIVO_MODULE);
}

Rect cut(Rect r, int32_t bottom, int32_t right) {
  r.bottom = std::min(r.bottom, bottom);
  r.right = std::min(r.right, right);
  r.fix_sizes();
  return r;
}

bool overlap(const Rect& a, const Rect& b, Rect* out) {
  UtPoint atl{a.top, a.left}, abr{a.bottom, a.right}, btl{b.top, b.left}, bbr{b.bottom, b.right};
  UtSubdiv d;
  if (!ut_subdiv(&atl, &abr, &btl, &bbr, &d)) return false;
  *out = a;
  out->top = d.top_left[0].row;
  out->left = d.top_left[0].col;
  out->bottom = d.bottom_right[0].row;
  out->right = d.bottom_right[0].col;
  out->fix_sizes();
  return true;
}

// Places a rectangle of the physical surface (screen coordinates): on its
// own, or cut by the visible rectangles of the logical surface, whose
// windows show where the physical surface has none.
void bld_log_trect(Rect p, Tsrf* log) {
  const int32_t work = int32_t(com->com_scr_rows) - 3, cols = int32_t(com->com_scr_cols);
  p = cut(p, work, cols);
  if (p.top > p.bottom || p.left > p.right) return;
  if (log == nullptr) {
    put_trect(Trect{p, kPosPhysical, p.top, p.left, p.bottom, p.right}, "bld_trect() - bad write");
    return;
  }
  Rect pl = p;  // P on the logical surface
  pl.top -= log->origin.row;
  pl.bottom -= log->origin.row;
  pl.left -= log->origin.col;
  pl.right -= log->origin.col;
  for (const Rect& q : rect_visible(log)) {
    Rect o;
    if (!overlap(q, pl, &o)) continue;
    Trect t;
    t.scr_top = o.top + log->origin.row;
    t.scr_left = o.left + log->origin.col;
    t.scr_bottom = o.bottom + log->origin.row;
    t.scr_right = o.right + log->origin.col;
    if (p.owner == 0 && q.owner != 0) {
      t.rect = o;  // logical coordinates
      t.rect.obscured = 0;
      t.rect.owner = q.owner;
      t.pos_type = kPosLogical;
    } else {
      t.rect = p;
      t.rect.top = t.scr_top;
      t.rect.left = t.scr_left;
      t.rect.bottom = t.scr_bottom;
      t.rect.right = t.scr_right;
      t.rect.fix_sizes();
      t.pos_type = kPosPhysical;
    }
    t.rect.newly = uint8_t(p.newly | q.newly);
    put_trect(t, "bld_log_trect() - write failed");
  }
}

Twnd* owner_of(const Trect& t) { return t.rect.owner != 0 ? wnd_handles().get(t.rect.owner) : nullptr; }

Pos to_screen(const Trect& t, int32_t row, int32_t col) {
  Pos out;
  SRF_TO_PHY(&out, Pos{row, col}, t);
  return out;
}

void clear_area(const Trect& t, const Rect& area) {
  Pos tl = to_screen(t, area.top, area.left);
  fe_scroll(com->com_trm, tl, Pos{area.bottom - area.top + 1, area.right - area.left + 1}, 0,
            area.bottom - area.top + 1);
}

// The runs of one region row, in column order; false after an internal
// error, which may have ended the window.
bool row_runs(Twnd* w, Treg* reg, int32_t row, std::vector<Chr>* out) {
  if (w->chr == nullptr) return true;
  Chr from{reg->handle, row, INT32_MIN};
  uint8_t b[kChrSize];
  chr_put(b, from);
  if (!rec_op(fm_start, w->chr, b, kChrSize, 0, 0)) {
    os_fault(KIVO_MODULE, __LINE__, "upd_rect() - start failed");
    return false;
  }
  while (rec_op(fm_rdnxt, w->chr, b, kChrSize, 0, 0)) {
    Chr c = chr_get(b);
    if (c.region != reg->handle || c.row != row) break;
    out->push_back(c);
  }
  return true;
}
}  // namespace

std::vector<Chr> wm_row_runs(Twnd* w, Treg* reg, int32_t row) {
  std::vector<Chr> out;
  row_runs(w, reg, row, &out);
  return out;
}

std::vector<Chr> wm_all_runs(Twnd* w) {
  std::vector<Chr> out;
  if (w->chr == nullptr) return out;
  uint8_t b[kChrSize] = {};
  if (!rec_op(fm_start, w->chr, b, kChrSize, 0, ARB_FIRST)) return out;
  while (rec_op(fm_rdnxt, w->chr, b, kChrSize, 0, 0)) out.push_back(chr_get(b));
  return out;
}

std::vector<RegPiece> reg_pieces(const Twnd* w, const Treg* g) {
  std::vector<RegPiece> out;
  if (w->scroll_type != 4) {
    Rect a;
    a.top = g->begin.row;
    a.left = g->begin.col;
    a.bottom = g->end.row;
    a.right = g->end.col;
    out.push_back({a, g->begin});
    return out;
  }
  const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  const int32_t wrows = w->size.row, bottom = w->begin.row + wrows - 1;
  // The first region scrolled partly off shows its last rows from the top.
  const bool partial = static_cast<const Treg*>(list_first(&w->regions)) == g && g->vis < g->size.row && g->row == 1;
  const int32_t lo = partial ? g->size.row - g->vis : 0, hi = partial ? g->size.row : g->vis;
  const int32_t vstart = partial ? 1 - lo : g->row;  // window row of the region's first row
  for (int32_t k = 0; g->across + k <= w->across_count; ++k) {
    Pos at{w->begin.row + vstart - 1 - k * wrows, w->begin.col + (g->across - 1 + k) * cell.col};
    Rect a;
    a.top = std::max(at.row + lo, w->begin.row);
    a.bottom = std::min(at.row + hi - 1, bottom);
    a.left = at.col;
    a.right = at.col + cell.col - 1;
    if (a.top <= a.bottom) out.push_back({a, at});
    if (at.row + hi - 1 <= bottom) break;
  }
  return out;
}

namespace {

// Draws the overlap (surface coordinates) of a region with a rectangle,
// line by line; `at` is where the region's first row and column would lie
// on the surface in the piece drawn. False after an internal error: showing
// it may have ended the region's window, so the caller touches it no more.
bool upd_rect(const Trect& t, Treg* reg, Pos at, Pos tl, Pos br) {
  Twnd* w = reg->wnd;
  std::vector<uint8_t>& runs = xwm().run_list;
  const size_t max_runs = std::max<size_t>(com->com_scr_max_cols, com->com_scr_cols);
  if (runs.size() < max_runs * kRunSize) runs.assign(max_runs * kRunSize, 0);
  for (int32_t row = tl.row; row <= br.row; ++row) {
    const int32_t r = row - at.row;  // 0-based row of the region
    if (r < 0 || r >= reg->size.row) continue;
    if (!t.rect.newly && reg->prev_across != 0 && reg->flags[size_t(r)] == 0) continue;
    const int32_t c0 = tl.col - at.col + 1, c1 = br.col - at.col + 1;  // region columns
    uint32_t n = 0;
    std::vector<Chr> row_chr;
    if (!row_runs(w, reg, r + 1, &row_chr)) return false;
    for (const Chr& c : row_chr) {
      if (c.col > c1) break;
      if (c.end_col < c0) continue;
      AttrRun u;
      const int32_t from = std::max(c.col, c0), to = std::min(c.end_col, c1);
      u.col = uint16_t(to_screen(t, row, from + at.col - 1).col);
      u.len = uint16_t(to - from + 1);
      u.mask = c.mask;
      if (c.col < c0) u.mask &= ~uint32_t(0x0004);
      if (w->mod & kModInactive) u.mask &= ~uint32_t(0x1245);
      u.colour = c.colour;
      if (n < max_runs) run_put(runs.data() + size_t(n++) * kRunSize, u);
    }
    LineUpdate lu;
    lu.len = uint16_t(c1 - c0 + 1);
    lu.text = reg->text.data() + size_t(r) * size_t(reg->size.col) + size_t(c0 - 1);
    Pos at = to_screen(t, row, tl.col);
    lu.row = at.row;
    lu.col = at.col;
    lu.runs = runs.data();
    lu.run_count = n;
    if (!fe_upd_scr(com->com_trm, lu)) {
      os_fault(KIVO_MODULE, __LINE__, "upd_rect() - tm_upd_scr failed");
      return false;
    }
  }
  return true;
}

// Calls `f` for each region of a window in order. An `f` that answers a
// bool stops the walk with false: after an internal error the window and
// its regions may be gone.
template <class F>
void each_reg(Twnd* w, F f) {
  for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link))) {
    if constexpr (std::is_same_v<decltype(f(g)), bool>) {
      if (!f(g)) return;
    } else {
      f(g);
    }
  }
}

// Regions shown before that only moved: inside a rectangle that shows the
// whole window's height from its top, content that moved along its cell
// column (sideways along its row for a window filled row by row) is
// scrolled by the front end instead of sent again; anywhere else, and a
// region that changed column (row), is drawn again. False after an
// internal error, which may have ended the window.
bool move_regions(const Trect& t, Twnd* w) {
  const bool whole = t.rect.top == w->begin.row && t.rect.rows >= w->size.row;
  const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  const int32_t bottom = w->begin.row + w->size.row - 1, right = w->begin.col + w->size.col - 1;
  int32_t moved = 0;  // distance the content after it has already moved
  int32_t moved_row = 0;
  bool sound = true;
  auto scroll = [&](Rect area, uint8_t dir, int32_t count) {
    Rect o;
    if (!overlap(area, t.rect, &o)) return;
    fe_scroll(com->com_trm, to_screen(t, o.top, o.left), Pos{o.bottom - o.top + 1, o.right - o.left + 1}, dir, count);
  };
  each_reg(w, [&](Treg* g) -> bool {
    if (g->prev_across == 0 || (g->begin == g->prev_begin && g->end == g->prev_end)) return true;
    // A region that showed no row (placed past the window's last row) left
    // nothing on the screen to move: it is drawn where it shows now.
    if (g->prev_end.row < g->prev_begin.row) {
      g->prev_across = 0;
      return true;
    }
    // A snaking window of several columns moves content between columns:
    // its regions that moved are drawn again where they are now.
    if (!whole || (w->scroll_type == 4 && w->across_count > 1)) {
      g->prev_across = 0;
      return true;
    }
    if (w->scroll_type == 2) {
      // Moving sideways brings in content from the window's side: only a
      // rectangle that shows the window's whole width holds it.
      if (g->begin.row != g->prev_begin.row || t.rect.left != w->begin.col || t.rect.cols < w->size.col) {
        g->prev_across = 0;
        return true;
      }
      // A sideways scroll moves one row of cells: what moved before on
      // another row does not shift this one.
      if (g->begin.row != moved_row) moved = 0;
      moved_row = g->begin.row;
      const int32_t d = (g->prev_begin.col - moved) - g->begin.col;
      if (d == 0) return true;
      Rect area;
      area.top = g->begin.row;
      area.bottom = g->begin.row + cell.row - 1;
      area.left = std::min(g->begin.col, g->prev_begin.col - moved);
      area.right = right;
      scroll(area, d > 0 ? 2 : 3, d > 0 ? d : -d);
      moved += d;
      return true;
    }
    if (g->across != g->prev_across) {
      g->prev_across = 0;
      return true;
    }
    int32_t d = (g->prev_begin.row - moved) - g->begin.row;
    if (d == 0) d = (g->prev_end.row - moved) - g->end.row;
    if (d == 0) return true;
    if (g->begin.row == g->prev_begin.row - moved && w->scroll_type != 4) {
      os_fault(KIVO_MODULE, __LINE__, "upd_scr() - impossible situation");
      sound = false;
      return false;
    }
    // Rows below the window's bottom come into view as it scrolls: they
    // are drawn when they do.
    const int32_t from = std::max(g->begin.row, g->prev_begin.row - moved);
    for (int32_t r = std::max(bottom + 1 - from, 0); r < g->size.row; ++r) g->flags[size_t(r)] = kLineNew;
    const int32_t top = std::min(g->begin.row, g->prev_begin.row - moved);
    Rect area;
    area.top = top;
    area.bottom = bottom;
    area.left = g->begin.col;
    area.right = g->begin.col + cell.col - 1;
    scroll(area, d > 0 ? 0 : 1, d > 0 ? d : -d);
    w->marks_old[size_t(g->across - 1)].row -= d;
    moved += d;
    return true;
  });
  return sound;
}

}  // namespace

void release_regions(Twnd* w) {
  while (auto* g = static_cast<Treg*>(list_first(&w->regions))) {
    clear_reg(g);
    ut_remove_from_lst_ex(g, &g->link, &w->regions, KIVO_MODULE, __LINE__);
    free_treg(g);
  }
  w->reg_count = 0;
  w->cur_reg = w->last_placed = nullptr;
  w->cur_no = w->sel_no = w->placed = 0;
  release_items(w, 0);
  if (w->chr != nullptr) {
    FM_CLOSE(w->chr, ARB_CLOSE_SCRATCH);
    w->chr = nullptr;
  }
}

Tsrf* stat_srf() { return com->com_stat_srf != 0 ? srf_handles().get(com->com_stat_srf) : nullptr; }

void wm_put_run(Twnd* w, Treg* reg, const Chr& run) {
  Chr c = run;
  c.region = reg->handle;
  c.end_row = c.row;
  c.end_col = c.col + c.len - 1;
  uint8_t b[kChrSize];
  chr_put(b, c);
  ARB* a = chr_file(w);
  if (!rec_op(fm_write, a, b, kChrSize, 0, 0)) checkstat(a->arb_stat, "wm_upd_chr() - write failed", KIVO_MODULE);
  if (c.row >= 1 && c.row <= reg->size.row) reg->flags[size_t(c.row - 1)] |= kLineAttr;
  w->mod |= kModChanged;
}

void reset_srf(const ShowInfo& si) {
  Xwm& x = xwm();
  Tsrf* stat = stat_srf();
  const Pos origin = si.log != nullptr ? si.log->origin : Pos{};
  if (si.phys == x.last_phys && si.log == x.last_log && origin == x.last_origin &&
      !(si.phys != nullptr && si.phys->mod) && !(si.log != nullptr && si.log->mod) && !(stat != nullptr && stat->mod))
    return;
  ARB* a = trect_file();
  if (!fm_del_all(a)) checkstat(a->arb_stat, "bld_trect() - del all failed", KIVO_MODULE);
  const int32_t work = int32_t(com->com_scr_rows) - 3, cols = int32_t(com->com_scr_cols);
  if (si.phys != nullptr) {
    const bool other = si.phys != x.last_phys;
    for (Rect r : rect_visible(si.phys)) {
      if (r.top > work) break;
      if (r.left > cols) continue;
      if (r.newly) clear_newly(si.phys, r);
      if (other) r.newly = 1;
      bld_log_trect(r, si.log);
    }
  } else {
    Rect whole{0, 0, 1, 1, work, cols, 0, 0, uint8_t(x.last_phys != nullptr ? 1 : 0)};
    whole.fix_sizes();
    bld_log_trect(whole, si.log);
  }
  if (stat != nullptr) {
    for (const Rect& r : rect_visible(stat)) {
      if (r.top > 3) break;
      if (r.left > cols) continue;
      if (r.newly) clear_newly(stat, r);
      Rect c = cut(r, 3, cols);
      put_trect(Trect{c, kPosStatus, c.top + work, c.left, c.bottom + work, c.right}, "bld_trect() - bad write");
    }
    stat->mod = 0;
  }
  x.last_phys = si.phys;
  x.last_log = si.log;
  x.last_origin = origin;
  com->com_cur_srf = si.phys != nullptr ? si.phys->handle : 0;
  com->com_cur_wnd = si.log != nullptr ? si.log->handle : 0;
  if (si.phys != nullptr) si.phys->mod = 0;
  if (si.log != nullptr) si.log->mod = 0;
}

std::vector<Trect> trect_all() {
  std::vector<Trect> out;
  ARB* a = trect_file();
  uint8_t b[kTrectSize] = {};
  if (!rec_op(fm_start, a, b, kTrectSize, 0, ARB_FIRST)) checkstat(a->arb_stat, "upd_scr() - start", KIVO_MODULE);
  while (rec_op(fm_rdnxt, a, b, kTrectSize, 0, 0)) out.push_back(trect_get(b));
  return out;
}

namespace {

std::vector<Treg*> placed_regions(Twnd* w) {
  std::vector<Treg*> out;
  each_reg(w, [&](Treg* g) {
    if (g->across != 0) out.push_back(g);
  });
  return out;
}

// Cells filled column by column (types 0 and 1) or row by row (type 2):
// each region at its row of its cell column.
void lay_out_cells(Twnd* w, const std::vector<Treg*>& regs, Pos cell) {
  for (Treg* g : regs) {
    g->begin = {g->row + w->begin.row - 1, (g->across - 1) * cell.col + w->begin.col};
    g->end = {g->begin.row + g->vis - 1, g->begin.col + cell.col - 1};
  }
  std::vector<Pos>& m = w->marks_new;
  if (w->scroll_type == 2) {
    const int32_t across = int32_t(m.size()), q = int32_t(regs.size()) / across, r = int32_t(regs.size()) % across;
    for (int32_t i = 0; i < across; ++i) m[size_t(i)].row = q * cell.row + (i < r ? cell.row : 0) + 1;
    return;
  }
  if (regs.empty()) return;
  // Columns before the last region's are full; the last's holds its
  // regions; the rest are empty.
  const size_t last = size_t(regs.back()->across - 1);
  int32_t in_last = 0;
  for (Treg* g : regs)
    if (size_t(g->across - 1) == last) ++in_last;
  for (size_t i = 0; i < last && i < m.size(); ++i) m[i].row = w->size.row + 1;
  if (last < m.size()) m[last].row = in_last * cell.row + 1;
}

// Regions of their own heights, column by column.
void lay_out_heights(Twnd* w, const std::vector<Treg*>& regs, Pos cell) {
  size_t col = 0;
  for (size_t i = 0; i < regs.size(); ++i) {
    Treg* g = regs[i];
    g->begin = {g->row + w->begin.row - 1, int32_t(col) * cell.col + w->begin.col};
    g->end = {g->begin.row + g->vis - 1, g->begin.col + cell.col - 1};
    if (i + 1 == regs.size() || regs[i + 1]->across != g->across) {
      if (col < w->marks_new.size()) w->marks_new[col].row = g->row + g->size.row;
      ++col;
    }
  }
}

// Snaking: a region that reaches the window's bottom goes on at the top of
// the next column; the first region may have scrolled partly off the top.
void lay_out_snaking(Twnd* w, const std::vector<Treg*>& regs, Pos cell) {
  const int32_t bottom = w->begin.row + w->size.row - 1;
  for (size_t i = 0; i < regs.size(); ++i) {
    Treg* g = regs[i];
    const int32_t top = i == 0 && g->vis < g->size.row ? w->begin.row - (g->size.row - g->vis) : g->row + w->begin.row - 1;
    g->begin = {top, (g->across - 1) * cell.col + w->begin.col};
    g->end = {std::min(top + g->size.row - 1, bottom), g->begin.col + cell.col - 1};
  }
  if (regs.empty()) return;
  const Treg* last = regs.back();
  size_t full = size_t(last->across - 1);
  // A last region that runs past the bottom fills its column and goes on
  // at the top of the next, whose mark is counted from that top.
  const bool runs_on = last->row + last->size.row - 1 > w->size.row;
  if (runs_on) ++full;
  std::vector<Pos>& m = w->marks_new;
  for (size_t i = 0; i < full && i < m.size(); ++i) m[i].row = w->size.row + 1;
  if (full < m.size()) m[full].row = last->row + last->size.row - (runs_on ? w->size.row : 0);
}

}  // namespace

void reset_wnd(Twnd* w) {
  w->mod |= kModLayout;
  if (w->scroll_type > 4) {
    os_fault(KIVO_MODULE, __LINE__, "reset_wnd() - bad window scroll type");
    return;
  }
  const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  w->marks_new.assign(std::max<uint16_t>(w->across_count, 1), Pos{1, 1});
  for (size_t i = 0; i < w->marks_new.size(); ++i) w->marks_new[i].col = int32_t(i) * cell.col + 1;
  const std::vector<Treg*> regs = placed_regions(w);
  if (w->scroll_type == 3)
    lay_out_heights(w, regs, cell);
  else if (w->scroll_type == 4)
    lay_out_snaking(w, regs, cell);
  else
    lay_out_cells(w, regs, cell);
}

namespace {
void update(const ShowInfo& si, bool all);
}  // namespace

void upd_scr(const ShowInfo& si) { update(si, false); }

void wm_redraw(const ShowInfo& si) { update(si, true); }

namespace {

void update(const ShowInfo& si, bool all) {
  reset_srf(si);
  const std::vector<Trect> picture = trect_all();
  for (Trect t : picture) {
    if (all) t.rect.newly = 1;
    Twnd* w = owner_of(t);
    if (w != nullptr && (w->mod & kModChanged) && !(w->mod & kModLayout)) {
      reset_wnd(w);
      if (owner_of(t) != w) return;  // an internal error ended the window
    }
    if (t.rect.newly) {
      clear_area(t, t.rect);
      if (w == nullptr || w->reg_count == 0) continue;
    }
    if (w == nullptr) continue;
    if (!t.rect.newly && !move_regions(t, w)) return;
    if (!t.rect.newly) {
      // Areas a cell column no longer fills are cleared.
      for (size_t i = 0; i < w->marks_new.size() && i < w->marks_old.size(); ++i) {
        const int32_t old_row = std::min(w->marks_old[i].row, w->size.row + 1);
        const Pos& m = w->marks_new[i];
        if (m.row >= old_row) continue;
        const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
        Rect freed;
        freed.top = m.row + w->begin.row - 1;
        freed.bottom = old_row - 1 + w->begin.row - 1;
        freed.left = m.col + w->begin.col - 1;
        freed.right = freed.left + cell.col - 1;
        Rect o;
        if (overlap(freed, t.rect, &o)) clear_area(t, o);
      }
    }
    bool sound = true;
    each_reg(w, [&](Treg* g) {
      if (g->across == 0) return true;
      const bool flagged = std::any_of(g->flags.begin(), g->flags.end(), [](uint8_t f) { return f != 0; });
      if (!t.rect.newly && g->prev_across != 0 && !flagged) return true;
      for (const RegPiece& p : reg_pieces(w, g)) {
        Rect o;
        if (overlap(p.area, t.rect, &o) && !upd_rect(t, g, p.at, {o.top, o.left}, {o.bottom, o.right})) {
          sound = false;
          return false;
        }
      }
      return true;
    });
    // After an internal error the update stops: what it did not draw stays
    // new and flagged, and the next update draws it.
    if (!sound) return;
  }
  // Everything drawn: the picture is no longer new, laid-out windows are shown.
  for (Trect t : picture) {
    if (!t.rect.newly) continue;
    t.rect.newly = 0;
    uint8_t b[kTrectSize];
    trect_put(b, t);
    uint8_t old[kTrectSize];
    std::memcpy(old, b, kTrectSize);
    ARB* a = trect_file();
    if (!rec_op(fm_read, a, old, kTrectSize, 0, ARB_EXACT | ARB_HOLD) || !rec_op(fm_rewrite, a, b, kTrectSize, 0, 0))
      checkstat(a->arb_stat, "upd_scr() - rewrite", KIVO_MODULE);
  }
  for (auto* w = static_cast<Twnd*>(list_first(&xwm().windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->link))) {
    if (!(w->mod & kModLayout)) continue;
    w->mod &= uint8_t(~(kModChanged | kModLayout));
    w->marks_old = w->marks_new;
    each_reg(w, [](Treg* g) {
      std::fill(g->flags.begin(), g->flags.end(), 0);
      g->prev_begin = g->begin;
      g->prev_end = g->end;
      g->prev_across = g->across;
    });
  }
}

}  // namespace

}  // namespace wm
