// Regions under a window position, region positions on the surface, the
// cursor before a show and after a key, panning, and a process's cursor
// fields (wm3_pos.h).
#include "screen/internal/wm3_pos.h"

#include <algorithm>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm2_wnd.h"

namespace wm {

namespace {

Pos cell_of(const Twnd* w) { return w->reg_size.row != 0 ? w->reg_size : w->size; }
Treg* first_reg(const Twnd* w) { return static_cast<Treg*>(list_first(&w->regions)); }

// A snaking window's first region that shows only its last rows.
bool partial_first(const Twnd* w, const Treg* g) {
  return w->scroll_type == 4 && first_reg(w) == g && g->row == 1 && g->vis < g->size.row;
}

// Where a row of a snaking window's region is drawn: the region's rows run
// down its cell column and on at the top of the next; the first region
// partly scrolled off starts above the window by the rows it lost.
struct Snake {
  int32_t skipped;  // rows scrolled off the top
  int32_t shown;    // rows skipped + 1 .. shown are drawn while the columns last
  int32_t start;    // window row of the region's first row (below 1 when scrolled off)
};
Snake snake_of(const Twnd* w, const Treg* g) {
  const bool part = partial_first(w, g);
  const int32_t skipped = part ? g->size.row - g->vis : 0;
  return {skipped, part ? int32_t(g->size.row) : int32_t(g->vis), part ? 1 - skipped : int32_t(g->row)};
}

// The window position (relative, from 1) of a snaking region's position;
// false when that row is not drawn.
bool snake_to_wnd(const Twnd* w, const Treg* g, Pos p, Pos* out) {
  const Snake s = snake_of(w, g);
  if (p.row <= s.skipped || p.row > s.shown || w->size.row < 1) return false;
  const int32_t v = s.start + p.row - 1;  // row counted down the snake
  if (v < 1) return false;
  const int32_t k = (v - 1) / w->size.row;
  if (g->across + k > w->across_count) return false;
  *out = {v - k * w->size.row, (g->across - 1 + k) * cell_of(w).col + p.col};
  return true;
}

// The region position a window position shows of a snaking region, in any
// of the cell columns it runs through; false when it shows none of it.
bool snake_from_wnd(const Twnd* w, const Treg* g, Pos p, Pos* out) {
  const int32_t cc = cell_of(w).col;
  if (p.row < 1 || p.row > w->size.row || p.col < 1 || cc < 1) return false;
  const int32_t column = (p.col - 1) / cc + 1, k = column - g->across;
  if (k < 0 || column > w->across_count) return false;
  const Snake s = snake_of(w, g);
  const int32_t row = k * w->size.row + p.row - s.start + 1;
  if (row <= s.skipped || row > s.shown) return false;
  *out = {row, p.col - (column - 1) * cc};
  return true;
}

// The nearest region forwards or backwards whose row (by_row) or cell
// column differs from g's, its number kept in *no; null past either end.
Treg* step(const Treg* g, bool forward, bool by_row, uint32_t* no) {
  const Treg* n = g;
  do {
    n = static_cast<const Treg*>(forward ? list_next(&n->link) : list_prev(&n->link));
    if (forward)
      ++*no;
    else
      --*no;
  } while (n != nullptr && (by_row ? n->row == g->row : n->across == g->across));
  return const_cast<Treg*>(n);
}

uint16_t number_of(const Treg* g) {
  uint16_t n = 1;
  for (const Treg* r = first_reg(g->wnd); r != nullptr && r != g; r = static_cast<Treg*>(list_next(&r->link))) ++n;
  return n;
}

// The lowest bottom row and rightmost column of a surface's windows
// (unbounded edges left out), 0 without one.
Pos window_edges(const Tsrf* s) {
  Pos e;
  for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr; w = static_cast<Twnd*>(list_next(&w->srf_link))) {
    if (w->bottom_right.row != kUnbounded) e.row = std::max(e.row, w->bottom_right.row);
    if (w->bottom_right.col != kUnbounded) e.col = std::max(e.col, w->bottom_right.col);
  }
  return e;
}

// The physical surface's size; the work area without one.
Pos physical_size(const ShowInfo* si) {
  if (si->phys != nullptr) return {si->phys->rows, si->phys->cols};
  return {int32_t(com->com_scr_rows) - 3, int32_t(com->com_scr_cols)};
}

int fault(int line, const char* text) {
  os_fault(KIVO_MODULE, line, "%s", text);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- regions

int find_wreg(RegHit* out, Pos p, Twnd* w) {
  if (out == nullptr || w == nullptr) return fault(__LINE__, "find_wreg() - bad wnd");
  Treg* g = w->cur_reg;
  uint32_t no = w->cur_no;
  if (g == nullptr) {
    g = first_reg(w);
    no = 1;
  }
  const Pos cell = cell_of(w);
  // A position in a gap between cells can send the search back and forth:
  // it gives up after visiting every region a few times.
  for (uint32_t steps = 0; steps <= 4u * w->reg_count + 4u; ++steps) {
    if (g == nullptr || g->across == 0) return 0;
    const int32_t left = (g->across - 1) * cell.col + 1, right = left + cell.col - 1;
    const int32_t top = partial_first(w, g) ? 1 : g->row;
    const int32_t bottom = std::min(top + int32_t(g->vis) - 1, w->size.row);
    Pos in;
    if (w->scroll_type == 4 ? snake_from_wnd(w, g, p, &in)
                            : p.row >= top && p.row <= bottom && p.col >= left && p.col <= right) {
      if (w->scroll_type != 4) in = {p.row - top + 1, p.col - left + 1};
      *out = RegHit{uint16_t(no), g, in};
      return 1;
    }
    const bool in_cols = p.col >= left && p.col <= right;
    enum { kUp, kDown, kLeft, kRight, kNone } dir = kNone;
    if (p.row < top)
      dir = w->scroll_type == 2 || in_cols ? kUp : p.col < left ? kLeft : kRight;
    else if (p.row > bottom)
      dir = w->scroll_type == 2 || in_cols ? kDown : p.col < left ? kLeft : kRight;
    else if (p.col < left)
      dir = kLeft;
    else if (p.col > right)
      dir = kRight;
    if (dir == kNone) return fault(__LINE__, "find_wreg() - unexpected case switch");
    Treg* n = step(g, dir == kDown || dir == kRight, dir == kUp || dir == kDown, &no);
    if (dir == kDown && w->scroll_type == 3 && n != nullptr && n->across != g->across) return 0;
    g = n;
  }
  return 0;
}

int reg_to_srf(Pos* out, Pos p, const Treg* g) {
  *out = {};
  if (g == nullptr || g->across == 0) return 0;
  const Twnd* w = g->wnd;
  if (w->scroll_type != 4) {
    *out = {w->begin.row + p.row + g->row - 2, w->begin.col + p.col + (g->across - 1) * cell_of(w).col - 1};
    return 1;
  }
  Pos in;
  if (!snake_to_wnd(w, g, p, &in)) return 0;
  // Relative to the window as the rows are laid out; the window's begin
  // puts it on the surface.
  *out = {w->begin.row + in.row - 1, w->begin.col + in.col - 1};
  return 1;
}

int scroll_to_pos(Pos* out, Pos p, Treg* g) {
  if (reg_to_srf(out, p, g)) return 1;
  if (g == nullptr || p.row < 1 || p.row > g->size.row) return 0;
  Twnd* w = g->wnd;
  const bool head = w->scroll_type == 4 && first_reg(w) == g && g->across == 1 && g->row == 1;
  w->scroll_req = uint16_t(head ? g->size.row - p.row + 1 : p.row);
  w->mod |= kModChanged;
  w->sel_no = number_of(g);
  adjust_reg_pos(g);
  return reg_to_srf(out, p, g);
}

// ---------------------------------------------------------------- cursor

int pos(ShowInfo* si, Pos* cursor, uint8_t type) {
  if (si == nullptr || cursor == nullptr) return fault(__LINE__, "pos() - bad show");
  if (type == 0) return 1;
  const int32_t rows = int32_t(com->com_scr_rows), cols = int32_t(com->com_scr_cols);
  *cursor = si->phys != nullptr ? si->phys->cursor : Pos{1, 1};
  if (type >= 1 && type <= 3) {
    Twnd* w = si->cursor_wnd;
    if (w == nullptr) return fault(__LINE__, "pos() - invalid curs_reg");
    Tsrf* s = w->srf;
    if (s == nullptr || (s != si->phys && s != si->log && s != stat_srf()))
      return fault(__LINE__, "pos()- invalid surface");
    Treg* g = find_treg(w, w->sel_no);
    if (g == nullptr) return fault(__LINE__, "pos() - bad reg_no");
    Pos at;
    if (type == 3)
      at = {w->begin.row + si->wnd_pos.row - 1, w->begin.col + si->wnd_pos.col - 1};
    else if (!scroll_to_pos(&at, type == 1 ? si->reg_pos1 : si->reg_pos2, g))
      return fault(__LINE__, "pos() - bad position");
    if (s == si->phys) {
      type = kPosPhysical;
      si->phys_cursor = at;
    } else if (s == si->log) {
      type = kPosLogical;
      si->log_cursor = at;
    } else {
      type = kPosStatus;
      si->stat_cursor = at;
    }
  }
  if (type == 6) {
    if (si->log == nullptr) return fault(__LINE__, "position - invalid logical surface");
    si->log->origin = {si->phys_cursor.row - si->log_cursor.row, si->phys_cursor.col - si->log_cursor.col};
    type = kPosPhysical;
  }
  if (type == kPosLogical) {
    if (si->log == nullptr) return fault(__LINE__, "position - invalid logical surface");
    Pos r;
    LOG_TO_PHY(&r, si->log_cursor, si->log);
    const Pos *first = &si->view[0], *base = &si->view[1], *up = &si->view[2], *down = &si->view[3];
    Pos shift;
    if (r.row < first->row)
      shift.row = std::max(up->row, first->row) - r.row;
    else if (r.row >= base->row + rows - 3)
      shift.row = std::min(down->row, base->row) + rows - r.row - 3;
    if (r.col < first->col)
      shift.col = std::max(up->col, first->col) - r.col;
    else if (r.col >= base->col + cols)
      shift.col = std::min(down->col, base->col) + cols - r.col;
    si->log->origin.row += shift.row;
    si->log->origin.col += shift.col;
    *cursor = {r.row + shift.row, r.col + shift.col};
    type = kPosPhysical;
  } else if (type == kPosPhysical) {
    *cursor = si->phys_cursor;
  } else if (type == kPosStatus) {
    *cursor = {si->stat_cursor.row + rows - 3, si->stat_cursor.col};
    if (si->log != nullptr) si->log->cursor = {};
  } else {
    return fault(__LINE__, "pos() - unexpected case switch");
  }
  si->cursor_type = type;
  if (si->phys != nullptr) si->phys->cursor = *cursor;
  return 1;
}

int wm_locate(Tsrf* srf, const Pos* p, ShowInfo* curs) {
  if (srf == nullptr) return fault(__LINE__, "wm_locate() - bad tsrf");
  if (p == nullptr) return fault(__LINE__, "wm_locate() - bad local_pos");
  if (curs == nullptr) return fault(__LINE__, "wm_locate() - bad curs");
  Rect r;
  if (!srf_rect_at(srf, *p, &r)) return 0;
  Twnd* w = r.owner != 0 ? wnd_handles().get(r.owner) : nullptr;
  curs->cursor_wnd = w;
  curs->wnd_pos = curs->reg_pos2 = curs->reg_pos1 = {};
  if (w == nullptr) return 1;
  curs->wnd_pos = {p->row - w->begin.row + 1, p->col - w->begin.col + 1};
  RegHit hit;
  if (!find_wreg(&hit, curs->wnd_pos, w)) {
    w->sel_no = 0;
    return 1;
  }
  w->sel_no = hit.no;
  curs->reg_pos2 = hit.pos;
  Chr run;
  if (find_tchr(w, hit.reg, hit.pos, &run) && run.item != 0) {
    const std::vector<uint8_t> rec = wm_read_itm(run.item);
    if (rec.size() >= kItemSize)
      curs->reg_pos1 = {get_le32s(rec.data() + item_off::row), get_le32s(rec.data() + item_off::col)};
  }
  return 1;
}

int upd_pos(ShowInfo* si, Pos* cursor) {
  if (si == nullptr || cursor == nullptr) return fault(__LINE__, "upd_pos() - bad show");
  const int32_t rows = int32_t(com->com_scr_rows), cols = int32_t(com->com_scr_cols);
  cursor->row = std::clamp(cursor->row, 0, rows);
  cursor->col = std::clamp(cursor->col, 0, cols);
  Trect t;
  if (!trect_at(*cursor, &t)) return fault(__LINE__, "upd_pos() - missing trect");
  si->cursor_type = t.pos_type;
  bool located = false;
  if (t.pos_type == kPosStatus) {
    si->phys_cursor = si->log_cursor = {};
    si->stat_cursor = {cursor->row - (rows - 3), cursor->col};
    if (Tsrf* st = stat_srf()) located = wm_locate(st, &si->stat_cursor, si) != 0;
  } else {
    si->stat_cursor = {};
    si->phys_cursor = *cursor;
    Pos l;
    if (si->log != nullptr) {
      PHY_TO_LOG(&l, *cursor, si->log);
      if (l.row < 0 || l.col < 0) l = {};
    }
    si->log_cursor = l;
    if ((t.pos_type == kPosPhysical && t.rect.owner != 0) || l.row == 0) {
      if (si->phys != nullptr) located = wm_locate(si->phys, &si->phys_cursor, si) != 0;
    } else {
      si->cursor_type = kPosLogical;
      located = wm_locate(si->log, &si->log_cursor, si) != 0;
    }
  }
  if (!located) {
    si->cursor_wnd = nullptr;
    si->wnd_pos = si->reg_pos2 = si->reg_pos1 = {};
  }
  return 1;
}

// ---------------------------------------------------------------- panning

int pan_scr(ShowInfo* si, int32_t key) {
  if (si == nullptr) return fault(__LINE__, "pan_scr() - bad show");
  if (com->com_pan_bits == 0) return 1;
  if (key < kPanFirst || key > kPanLast) return fault(__LINE__, "pan_scr() - unexpected case switch");
  Tsrf* log = si->log;
  if (log == nullptr) return 1;
  const Pos edge = window_edges(log), phys = physical_size(si);
  const int32_t half_rows = int32_t(com->com_scr_rows / 2u), half_cols = int32_t(com->com_scr_cols / 2u);
  Pos o = log->origin;
  switch (key) {
    case 10000: o.row = 0; break;
    case 10001: o.row = -(edge.row - phys.row + 1); break;
    case 10002: o.col = 0; break;
    case 10003: o.col = phys.col - edge.col - 1; break;
    case 10004: o.row += 1; break;
    case 10005: o.row += half_rows; break;
    case 10006: o.row -= 1; break;
    case 10007: o.row -= half_rows; break;
    case 10008: o.col += 1; break;
    case 10009: o.col += half_cols; break;
    case 10010: o.col -= 1; break;
    case 10011: o.col -= half_cols; break;
    default: break;  // 10012: no change
  }
  if (com->com_pan_bits & 0x02) o.row = log->origin.row;
  log->origin = {std::min(o.row, 0), std::min(o.col, 0)};
  return 1;
}

// Each direction compares the origin with where the edge keys (10000 to
// 10003) would put it; like them, the far edge is held to at most 0, so a
// logical surface that fits the physical one cannot pan at all.
int wm_can_pan(const ShowInfo* si, int direction) {
  if (si == nullptr || si->phys == nullptr || si->log == nullptr) return 1;
  const Pos edge = window_edges(si->log), o = si->log->origin;
  switch (direction) {
    case 0: return o.row != 0 ? 1 : 0;
    case 1: return o.row != std::min(si->phys->rows - edge.row - 1, 0) ? 1 : 0;
    case 2: return o.col != 0 ? 1 : 0;
    case 3: return o.col != std::min(si->phys->cols - edge.col - 1, 0) ? 1 : 0;
    default: return 1;
  }
}

// ---------------------------------------------------------------- a process's cursor

int set_curs_pos(uint8_t type, Pos p, ShowInfo* si) {
  if (si == nullptr) return fault(__LINE__, "set_curs_pos() - bad show");
  switch (type) {
    case 2:
      si->cursor_type = 2;
      si->reg_pos2 = p;
      return 1;
    case 1: si->reg_pos1 = p; return 1;
    case 7: si->stat_cursor = p; return 1;
    default: os_fault(KIVO_MODULE, __LINE__, "set_curs_pos() - bad type %d", int(type)); return 0;
  }
}

void save_curs_pos(const ShowInfo* si, const Twnd* w, CursSave* out) {
  *out = CursSave{};
  if (si != nullptr) out->pos = si->reg_pos2;
  if (w != nullptr) out->sel_no = w->sel_no;
}

void restore_curs_pos(ShowInfo* si, Twnd* w, const CursSave& saved) {
  set_curs_pos(2, saved.pos, si);
  if (w != nullptr) w->sel_no = saved.sel_no;
}

}  // namespace wm
