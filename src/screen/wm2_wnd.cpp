// Surfaces, windows and regions (wm2_wnd.h).
#include "screen/internal/wm2_wnd.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"

namespace wm {

namespace {

// Keeps each window's regions as a linked list, numbered from 1 by position, and works out which
// of them get a cell on the window. insert_reg and wm_del_reg change the list and then call
// adjust_reg_pos, which lays out the following regions one from another through get_rel_pos and
// refreshes the free-line and fullness figures. When a region shows fewer rows than the window
// asks for, adjust_reg_pos calls scroll_reg, which deletes regions from the head to make room. An
// across of 0 marks a region without a cell. sel_no is the number asked for, while cur_no and
// cur_reg cache a region already found, so the three must be kept in step whenever numbers shift.
constexpr uint16_t kMaxRegions = 65535;

Treg* next_reg(const Treg* g) { return static_cast<Treg*>(list_next(&g->link)); }
Treg* prev_reg(const Treg* g) { return static_cast<Treg*>(list_prev(&g->link)); }
Treg* first_reg(Twnd* w) { return static_cast<Treg*>(list_first(&w->regions)); }
Treg* last_reg(Twnd* w) { return static_cast<Treg*>(list_last(&w->regions)); }

void log_deleting(int kind, const Treg* g) {
  if (!wm_dbg_on(kLogModel)) return;
  char b[48];
  std::snprintf(b, sizeof b, "deleting (%d) region 0x%08x", kind, g->handle);
  wm_dbg_log(kLogModel, b);
}

// Visible rows of a region placed at the head of its window.
uint16_t head_vis(const Twnd* w, const Treg* g) {
  // Type 4 may show only part of the head: with scroll_req 4, a region of 10 rows gets 4 visible
  // rows and one of 3 rows keeps 3.
  if (w->scroll_type == 4 && w->scroll_req != 0) return uint16_t(std::min<int32_t>(g->size.row, w->scroll_req));
  if (w->scroll_type >= 3) return uint16_t(g->size.row);
  return uint16_t(w->reg_size.row);
}

// Leaves vis alone; the callers set it, since its value depends on the scroll type.
void place_at_head(Treg* g) {
  g->across = 1;
  g->row = 1;
}

// Deletes every record of `region` from a work file whose records begin
// with the region word (key 0: region, row, column).
void del_region_records(ARB* a, uint16_t len, uint32_t region, const char* fail) {
  if (a == nullptr) return;
  std::vector<uint8_t> b(len, 0), start(len, 0);
  Chr from{region, 0, 0};
  chr_put(start.data(), from);  // region word, then zero row and column
  // Matching records are collected first and deleted afterwards, so the sequential read is over
  // before the file changes.
  std::vector<std::vector<uint8_t>> found;
  b = start;
  if (wm_rec_op(fm_start, a, b.data(), len, 0, 0)) {
    while (wm_rec_op(fm_rdnxt, a, b.data(), len, 0, 0) && chr_get(b.data()).region == region) found.push_back(b);
  }
  // Each record is read again with a hold before its delete; if that read fails the delete is
  // skipped, and either failure is reported through checkstat.
  for (std::vector<uint8_t>& r : found)
    if (!wm_rec_op(fm_read, a, r.data(), len, 0, ARB_EXACT | ARB_HOLD) || !wm_rec_op(fm_del, a, r.data(), len, 0, 0))
      checkstat(a->arb_stat, fail, KIVO_MODULE);
}

// Unlinks and frees the first region; the counts fall by one, the current
// region is forgotten when its number reaches 0.
void drop_first(Twnd* w, int kind) {
  Treg* f = first_reg(w);
  if (f == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - a region count has been zapped");
    return;
  }
  // Clearing and logging both use the region's handle, so they come before the unlink and free.
  clear_reg(f);
  log_deleting(kind, f);
  if (f->across != 0 && w->placed > 0) --w->placed;
  ut_remove_from_lst_ex(f, &f->link, &w->regions, KIVO_MODULE, __LINE__);
  if (w->cur_reg == f) w->cur_reg = nullptr;
  if (w->last_placed == f) w->last_placed = nullptr;
  free_treg(f);
  --w->reg_count;
  // Removing the head moves every remaining region down by one number, so cur_no and sel_no fall
  // together and go on naming the same regions.
  if (w->cur_no > 0 && --w->cur_no == 0) w->cur_reg = nullptr;
  if (w->sel_no > 0) --w->sel_no;
  w->mod |= kModChanged;
}

// Places the regions after the first up to `to` again; false when `to` is
// not reached.
bool place_up_to(Twnd* w, Treg* to) {
  // The head must already have its cell, because each position is derived from the one before.
  // Regions after the target keep their old cells until adjust_reg_pos walks on from it.
  Treg* g = first_reg(w);
  while (g != nullptr && g != to) {
    Treg* n = next_reg(g);
    if (n != nullptr) get_rel_pos(g, n);
    g = n;
  }
  return g == to;
}

// Counts from the cells themselves, for use after a scroll, when a running count can't be carried
// over.
uint16_t count_placed(Twnd* w) {
  uint16_t n = 0;
  for (Treg* g = first_reg(w); g != nullptr; g = next_reg(g))
    if (g->across != 0) ++n;
  return n;
}

// Both ends are clamped to the region's rows, so a caller may pass a range that is empty or too
// long.
void mark_rows(Treg* g, int32_t from, int32_t to) {  // 0-based, `to` exclusive
  for (int32_t r = std::max(from, 0); r < to && r < g->size.row; ++r) g->flags[size_t(r)] = kLineNew;
}

}  // namespace

// All fields return to their defaults first, so nothing from an earlier use of def survives. The
// region size starts as the whole window.
void INIT_WND(WndDef* def, int32_t row, int32_t col, int32_t rows, int32_t cols, uint8_t box) {
  *def = WndDef{};
  def->pos = {row, col};
  def->size = {rows, cols};
  def->reg_size = def->size;
  def->box = box;
}

// Reports failure through both the result and a handle of 0 in def.
int wm_create_srf(SrfDef* def, uint32_t scope) {
  if (def == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_create_srf - bad srf");
    return 0;
  }
  Tsrf* s = wm_create_srf(def->rows, def->cols, scope);
  def->handle = s != nullptr ? s->handle : 0;
  return s != nullptr ? 1 : 0;
}

Tsrf* WM_CREATE_SRF(SrfDef* def, uint32_t scope) {
  return wm_create_srf(def, scope) ? srf_handles().get(def->handle) : nullptr;
}

// Checks the definition before anything is created, so a refused one leaves no window behind. With
// a null srf the window is created without a surface and its handle is still returned in def.
int wm_attach(WndDef* def, Tsrf* srf, uint32_t scope) {
  if (def == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_attach() - bad wnd");
    return 0;
  }
  if (def->scroll_type > 4) {
    os_fault(KIVO_MODULE, __LINE__, "get_rel_pos() - bad scroll type");
    return 0;
  }
  if (def->size.row < 1 || def->size.col < 1) {
    os_fault(KIVO_MODULE, __LINE__, "wm_attach() - invalid window size");
    return 0;
  }
  Pos reg = def->reg_size;
  // A zero dimension means the window's own; a negative one stays as it is and is refused below.
  if (reg.row == 0) reg.row = def->size.row;
  if (reg.col == 0) reg.col = def->size.col;
  if (reg.row < 1 || reg.col < 1) {
    os_fault(KIVO_MODULE, __LINE__, "wm_attach() - invalid region size");
    return 0;
  }
  // Counts the whole regions that fit, and at least one even when a region is larger than the
  // window. A 20 by 80 window with 6 by 30 regions gives 3 down and 2 across.
  uint16_t down = 1, across = 1;
  if (def->scroll_type != 0) {
    down = uint16_t(std::max<int32_t>(def->size.row / reg.row, 1));
    across = uint16_t(std::max<int32_t>(def->size.col / reg.col, 1));
  }
  Twnd* w = new_twnd(scope, across);
  w->begin = def->pos;
  w->size = def->size;
  w->scroll_type = def->scroll_type;
  w->box = def->box;
  w->opt1 = def->opt1;
  w->opt2 = def->opt2;
  w->caller_word = def->caller_word;
  w->widget = def->widget;
  w->box_opt_word = def->box_opt_word;
  w->across_count = across;
  w->down_count = down;
  if (def->scroll_type != 0) {
    // The window is shared out again among the cells, so the region size can grow beyond the
    // request: 20 by 80 with 3 down and 2 across gives 6 by 40.
    w->reg_size = {def->size.row / down, def->size.col / across};
    w->free_lines = uint16_t(across * def->size.row);
    // The limit is the area that whole cells cover, here 18 of the 20 rows; get_rel_pos tests
    // against it for types 0 to 2.
    w->limit = {down * w->reg_size.row, across * w->reg_size.col};
  } else {
    w->reg_size = def->size;
    w->free_lines = uint16_t(def->size.row);
    w->limit = def->size;
  }
  def->handle = w->handle;
  if (srf != nullptr && !wm_reattach(w, srf, def->pos)) {
    // The reason for the failure is handed back in caller_word, and must be read from the window
    // before it is detached.
    def->caller_word = int32_t(w->status);
    def->handle = 0;
    wm_detach(w, true);
    return 0;
  }
  return 1;
}

Twnd* WM_ATTACH(WndDef* def, Tsrf* srf, uint32_t scope) {
  return wm_attach(def, srf, scope) ? wnd_handles().get(def->handle) : nullptr;
}

namespace {

// A change of state redraws the window: every row of its regions.
void set_state(Twnd* w, bool inactive) {
  if (inactive)
    w->mod |= kModInactive;
  else
    w->mod &= uint8_t(~kModInactive);
  w->mod |= kModChanged;
  // The attribute flag is added with an OR, so rows already marked for another reason keep that
  // mark.
  for (Treg* g = first_reg(w); g != nullptr; g = next_reg(g))
    for (uint8_t& f : g->flags) f |= kLineAttr;
}

}  // namespace

void wm_actv(Twnd* w) {
  if (w == nullptr) return os_fault(KIVO_MODULE, __LINE__, "wm_actv  - bad  reg");
  // Only a real change marks the rows, so activating an active window causes no redraw.
  if (w->mod & kModInactive) set_state(w, false);
}

int wm_deactv(Twnd* w) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_deactv  - bad  reg");
    return 0;
  }
  if (!(w->mod & kModInactive)) set_state(w, true);
  return 1;
}

// Turns the selected number into the current region. The file and line are the caller's and serve
// only the fault text.
int SET_CUR_REG_EX(Twnd* w, const char* file, int line) {
  // A selection of 0 must not pass as already current, even when cur_no is 0 too; it goes on to
  // the lookup and fails there.
  if (w->sel_no != 0 && w->sel_no == w->cur_no) return 1;
  // The lookup may start from the old cur_reg and cur_no, so cur_no is changed only afterwards.
  w->cur_reg = find_treg(w, w->sel_no);
  w->cur_no = w->sel_no;
  if (w->cur_reg != nullptr) return 1;
  os_fault(KIVO_MODULE, __LINE__, "SET_CUR_REG() - bad reg no. (%d:%d:%s:%d)", int(w->sel_no), int(w->reg_count),
           file != nullptr ? file : "", line);
  w->status = kWmNoRegion;
  return 0;
}

Treg* find_treg(Twnd* w, uint32_t n) {
  // Numbers run from 1 to reg_count; others give null rather than a fault, which is left to the
  // caller.
  if (n == 0 || n > w->reg_count) return nullptr;
  if (w->cur_reg != nullptr && n == w->cur_no) return w->cur_reg;
  const uint32_t count = w->reg_count;
  // From whichever of the first, the last and the current is nearest.
  uint32_t from_first = n - 1, from_last = count - n;
  // UINT32_MAX rules out the current region when there is none. With 100 regions, the current at
  // 60 and 55 wanted, the distances are 54, 45 and 5, so the walk takes five steps back.
  uint32_t from_cur = w->cur_reg != nullptr && w->cur_no != 0 ? (n > w->cur_no ? n - w->cur_no : w->cur_no - n) : UINT32_MAX;
  Treg* g;
  if (from_cur < from_first && from_cur < from_last) {
    g = w->cur_reg;
    // At most one of these two loops takes a step, depending on which side of the current region
    // the number lies.
    for (uint32_t i = w->cur_no; g != nullptr && i < n; ++i) g = next_reg(g);
    for (uint32_t i = w->cur_no; g != nullptr && i > n; --i) g = prev_reg(g);
  } else if (from_first <= from_last) {
    g = first_reg(w);
    for (uint32_t i = 1; g != nullptr && i < n; ++i) g = next_reg(g);
  } else {
    g = last_reg(w);
    for (uint32_t i = count; g != nullptr && i > n; --i) g = prev_reg(g);
  }
  return g;
}

// Puts the region after the selected one, or at the head when nothing is selected or the window is
// empty. On success it is both selected and current; on failure it is not linked.
int insert_reg(Treg* g) {
  Twnd* w = g->wnd;
  if (w->reg_count >= kMaxRegions) {
    os_fault(KIVO_MODULE, __LINE__, "insert_reg() - a window holds at most %u regions", unsigned(kMaxRegions));
    return 0;
  }
  w->mod |= kModChanged;
  if (w->reg_count != 0 && w->sel_no != 0) {
    if (w->sel_no < w->reg_count) {
      Treg* after = find_treg(w, w->sel_no);
      if (after == nullptr) {
        os_fault(KIVO_MODULE, __LINE__, "insert_reg() - find_treg failed");
        return 0;
      }
      // The neighbours are set on the new region before the add call, which is given no list here,
      // so the list's last pointer is looked after separately.
      g->link.prev = after;
      g->link.next = after->link.next;
      ut_add_to_lst_ex(g, &g->link, nullptr, KIVO_MODULE, __LINE__);
      if (w->regions.last == after) w->regions.last = g;
      ++w->reg_count;
      ++w->sel_no;
    } else {
      // A selection at or past the end appends, and sel_no is then set to the true number: 9
      // selected among 4 regions becomes 5.
      ut_add_to_lst_ex(g, &g->link, &w->regions, KIVO_MODULE, __LINE__);
      ++w->reg_count;
      w->sel_no = w->reg_count;
    }
    // These are set before adjust_reg_pos because a scroll there lowers cur_no and sel_no as it
    // drops regions.
    w->cur_reg = g;
    w->cur_no = w->sel_no;
    get_rel_pos(prev_reg(g), g);
    adjust_reg_pos(g);
    return 1;
  }
  g->link.prev = nullptr;
  g->link.next = w->regions.first;
  if (w->regions.first == nullptr) {
    ut_add_to_lst_ex(g, &g->link, &w->regions, KIVO_MODULE, __LINE__);
  } else {
    ut_add_to_lst_ex(g, &g->link, nullptr, KIVO_MODULE, __LINE__);
    // The add call got no list, so the head pointer is moved by hand; the old head was already set
    // as the next one.
    w->regions.first = g;
  }
  w->sel_no = 1;
  ++w->reg_count;
  place_at_head(g);
  g->vis = head_vis(w, g);
  // first_rows is nonzero only while the head is partly shown.
  w->first_rows = g->vis < g->size.row ? g->vis : 0;
  w->cur_reg = g;
  w->cur_no = 1;
  adjust_reg_pos(g);
  return 1;
}

// Derives one region's cell from its predecessor's. Once a region has no cell, those after it get
// none either, as the zeros pass down the list.
void get_rel_pos(const Treg* prev, Treg* next) {
  const Twnd* w = next->wnd;
  if (prev == nullptr || prev->across == 0) {
    next->across = next->row = next->vis = 0;
    return;
  }
  const int32_t rr = w->reg_size.row;
  auto none = [&] { next->across = next->row = next->vis = 0; };
  switch (w->scroll_type) {
    case 0:
    case 1:
      // Fills a column before moving across. With 6-row cells and a limit of 18, rows go 1, 7, 13;
      // then 13 + 6 exceeds 18 and the next column starts at row 1.
      if (prev->row + rr > w->limit.row) {
        if (prev->across >= w->across_count) return none();
        next->across = uint16_t(prev->across + 1);
        next->row = 1;
      } else {
        next->across = prev->across;
        next->row = uint16_t(prev->row + rr);
      }
      next->vis = uint16_t(rr);
      return;
    case 2:
      // Fills a row of cells from left to right before moving down.
      if (prev->across < w->across_count) {
        next->across = uint16_t(prev->across + 1);
        next->row = prev->row;
      } else if (prev->row + rr > w->limit.row) {
        return none();
      } else {
        next->across = 1;
        next->row = uint16_t(prev->row + rr);
      }
      next->vis = uint16_t(rr);
      return;
    case 3:
      // Regions have their own heights and are not split between columns. After a 4-row region at
      // row 5, a 3-row one would end at row 11, so in a 10-row window it moves to the next column.
      if (prev->row + prev->size.row - 1 + next->size.row > w->size.row) {
        if (prev->across >= w->across_count) return none();
        next->across = uint16_t(prev->across + 1);
        next->row = 1;
      } else {
        next->across = prev->across;
        next->row = uint16_t(prev->row + prev->size.row);
      }
      next->vis = uint16_t(next->size.row);
      return;
    case 4: {
      // The test uses the full height, but the next row follows the visible rows, so a partly
      // shown head takes up only what it shows.
      if (prev->row + prev->size.row - 1 <= w->size.row) {
        next->across = prev->across;
        next->row = uint16_t(prev->row + prev->vis);
      } else if (prev->across < w->across_count) {
        next->across = uint16_t(prev->across + 1);
        // The predecessor runs over into the next column and this region starts below the
        // overflow: 6 rows from row 8 in a 10-row window spill 3, so the next starts at 8 + 6 - 10
        // = 4.
        next->row = uint16_t(prev->row + prev->size.row - w->size.row);
      } else {
        return none();
      }
      int32_t vis = next->size.row;
      // Only the last column cuts rows off, as earlier ones can spill onward. At row 8 of 10, a
      // 6-row region shows 3; at row 11 it shows 0 yet still has a cell.
      if (next->across == w->across_count) vis = std::clamp<int32_t>(w->size.row - next->row + 1, 0, vis);
      next->vis = uint16_t(vis);
      return;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "get_rel_pos() - bad scroll type");
  }
}

// Recomputes everything that depends on the cells from this region on. The region must be the
// selected one, because sel_no is taken as its number.
void adjust_reg_pos(Treg* g) {
  Twnd* w = g->wnd;
  if (g->across != 0) w->placed = w->sel_no;
  // A region without a cell has vis 0, so any nonzero scroll_req makes it scroll into view. This
  // precedes the walk below because scrolling may give it a cell.
  if (g->vis < w->scroll_req) scroll_reg(g);
  Treg* last = g->across != 0 ? g : nullptr;
  for (Treg* p = g; next_reg(p) != nullptr; p = next_reg(p)) {
    Treg* n = next_reg(p);
    get_rel_pos(p, n);
    if (n->across != 0) {
      ++w->placed;
      last = n;
    }
  }
  // Without a cell from g on, the last placed region lies before g: the one
  // noted last time when it still has its cell.
  if (last == nullptr && w->last_placed != nullptr && w->last_placed->across != 0) last = w->last_placed;
  if (last == nullptr)
    for (Treg* p = prev_reg(g); p != nullptr && last == nullptr; p = prev_reg(p))
      if (p->across != 0) last = p;
  w->last_placed = last;
  // Columns still usable, counting the last region's own: with 3 columns and the last region in
  // column 2, this is 2.
  const int32_t across_left = last != nullptr ? w->across_count - last->across + 1 : w->across_count;
  if (w->scroll_type == 3 || w->scroll_type == 4) {
    // The rows below the last placed region's last row (row + visible
    // rows - 1) in its column, and the columns after it.
    const int32_t fl =
        last != nullptr ? across_left * w->size.row - (last->row + last->vis - 1) : across_left * w->size.row;
    // The clamp keeps a negative count from wrapping in 16 bits: a 30-row region of type 3 in a
    // single 20-row column would give -10.
    w->free_lines = uint16_t(std::max(fl, 0));
    w->last_rows = last != nullptr && last->vis < last->size.row ? last->vis : 0;
  } else if (w->scroll_type <= 2) {
    // Counts rows within the limit: with limit 18, 6-row cells and the last region at row 7 of the
    // last column, 18 - 7 - 6 + 1 leaves 6, one more cell.
    w->free_lines = last != nullptr ? uint16_t(across_left * w->limit.row - last->row - w->reg_size.row + 1)
                                    : uint16_t(across_left * w->limit.row);
    w->last_rows = 0;
  }
  // Status 0 means there is room; the values below grade how much lies beyond a full window.
  if (w->free_lines != 0) {
    w->last_status = 0;
    return;
  }
  const int32_t rr = w->reg_size.row;
  switch (w->scroll_type) {
    case 0:
    case 1:
    case 2: {
      const int32_t cap = w->down_count * w->across_count;
      // With 6 cells, 6 regions give 1, 7 give 2 and 8 give 3.
      w->last_status = w->reg_count == cap ? 1 : w->reg_count == cap + 1 ? 2 : 3;
      return;
    }
    case 3:
    case 4: {
      // Sums the rows below the last placed region's visible part. With a region height of 5, 3
      // hidden rows give 1, 7 give 2 and 10 give 3. The sum is graded before the end-of-list test,
      // so the final region counts too.
      int32_t sum = last != nullptr ? last->size.row - last->vis : 0;
      uint8_t st = 1;
      for (Treg* p = last != nullptr ? next_reg(last) : first_reg(w);; p = next_reg(p)) {
        if (sum >= 2 * rr) {
          st = 3;
          break;
        }
        st = sum < rr ? 1 : 2;
        if (p == nullptr) break;
        sum += p->size.row;
      }
      w->last_status = st;
      return;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "adjust_reg_pos() - bad scroll type");
  }
}

// Makes room for the given region by deleting regions ahead of it, along with their contents; the
// given region itself is kept.
void scroll_reg(Treg* g) {
  Twnd* w = g->wnd;
  switch (w->scroll_type) {
    case 3: {
      // Heights vary, so regions go one at a time and the layout is tried again after each. It
      // ends at the latest when the region is itself the head.
      while (g->across == 0 && first_reg(w) != g) {
        drop_first(w, 2);
        Treg* f = first_reg(w);
        place_at_head(f);
        f->vis = uint16_t(f->size.row);
        place_up_to(w, g);
      }
      w->placed = count_placed(w);
      w->first_rows = 0;
      return;
    }
    case 0:
    case 1:
    case 2: {
      const int32_t cap = w->down_count * w->across_count;
      // Cells are equal, so the number to drop is known at once: region 8 with 6 cells drops 2 and
      // lands in the last cell. It is computed before the loop because drop_first lowers sel_no.
      const int32_t drop = int32_t(w->sel_no) - cap;
      if (drop <= 0) {
        os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - bad current region");
        return;
      }
      for (int32_t i = 0; i < drop; ++i) {
        if (first_reg(w) == g || first_reg(w) == nullptr) {
          os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - a region count has been zapped");
          return;
        }
        drop_first(w, 1);
      }
      Treg* f = first_reg(w);
      place_at_head(f);
      f->vis = uint16_t(w->reg_size.row);
      if (!place_up_to(w, g)) os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - lost the region to scroll to");
      w->placed = count_placed(w);
      return;
    }
    case 4: {
      int32_t remove = 0;
      Treg* f = first_reg(w);
      // With nothing ahead to drop, the head just shows more of itself. Its hidden rows are marked
      // from the old vis, before that is replaced.
      if (g == f && g->across == 1 && g->row == 1) {
        mark_rows(g, 0, g->size.row - g->vis);
        g->vis = uint16_t(std::min<int32_t>(w->scroll_req, g->size.row));
        w->first_rows = g->vis < g->size.row ? g->vis : 0;
        w->placed = count_placed(w);
        return;
      }
      if (g->across == 0) {
        // Adds up the rows that must leave: the rows wanted, the full heights of unplaced regions
        // between, and the hidden rows of the last placed one. Wanting 2, with a 3-row region
        // between and 4 of 6 rows shown, gives 7.
        remove = w->scroll_req;
        mark_rows(g, 0, w->scroll_req);
        Treg* p = prev_reg(g);
        for (; p != nullptr && p->across == 0; p = prev_reg(p)) remove += p->size.row;
        if (p != nullptr) {
          remove += p->size.row - p->vis;
          mark_rows(p, p->vis, p->size.row);
        }
      } else {
        // A region partly in view needs only the difference: 5 wanted and 2 shown gives 3.
        remove = int32_t(w->scroll_req) - g->vis;
        mark_rows(g, g->vis, g->size.row);
      }
      // Whole regions go while their visible rows fit into the amount. For 7 rows with heads of 4
      // and 5, the first goes, 3 remain, and the second stays with 5 - 3 = 2 visible.
      while ((f = first_reg(w)) != nullptr && f != g && f->vis <= remove) {
        remove -= f->vis;
        drop_first(w, 3);
        Treg* n = first_reg(w);
        if (n == nullptr) {
          os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - a region count has been zapped");
          return;
        }
        place_at_head(n);
        n->vis = uint16_t(n->size.row);
      }
      f = first_reg(w);
      place_at_head(f);
      f->vis = uint16_t(std::max<int32_t>(f->size.row - remove, 0));
      // A region whose rows are all gone leaves no partial rows behind.
      if (f->vis == 0) f->vis = uint16_t(f->size.row);
      w->first_rows = f->vis < f->size.row ? f->vis : 0;
      place_up_to(w, g);
      w->placed = count_placed(w);
      return;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "scroll_reg() - bad scroll type");
  }
}

// Empties the region but leaves it linked, so it can be used again or then freed.
void clear_reg(Treg* g) {
  Twnd* w = g->wnd;
  release_items(w, g->handle);
  del_region_records(w->chr, kChrSize, g->handle, "clear_reg() - tchr del all");
  del_region_records(w->wdgts, kWdgtSize, g->handle, "clear_reg() - twdgt del all");
  for (uint8_t& f : g->flags) f = kLineNew;
}

int wm_del_reg(Twnd* w, uint16_t last) {
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_del_reg - bad reg");
    return 0;
  }
  if (w->reg_count == 0) return 1;
  // The range runs from the selection to last in either order: selection 5 with last 3 deletes 3
  // to 5. A last of 0 deletes just the selected region, and no selection counts as 1.
  uint32_t from = w->sel_no == 0 ? 1 : std::min<uint32_t>(w->sel_no, w->reg_count), to;
  if (last == 0) {
    to = from;
  } else if (last >= from) {
    to = std::min<uint32_t>(last, w->reg_count);
  } else {
    to = from;
    from = last;
  }
  w->mod |= kModChanged;
  // When the whole window goes, the work files are emptied in one call each instead of region by
  // region.
  if (from == 1 && to == w->reg_count) {
    while (Treg* g = first_reg(w)) {
      log_deleting(4, g);
      ut_remove_from_lst_ex(g, &g->link, &w->regions, KIVO_MODULE, __LINE__);
      free_treg(g);
    }
    w->reg_count = 0;
    release_items(w, 0);
    for (ARB* a : {w->chr, w->wdgts})
      if (a != nullptr && !fm_del_all(a)) checkstat(a->arb_stat, "wm_del_reg() - del all", KIVO_MODULE);
    w->cur_reg = w->last_placed = nullptr;
    w->cur_no = w->sel_no = 0;
    w->placed = w->first_rows = w->last_rows = 0;
    w->free_lines = uint16_t(w->across_count * w->size.row);
    w->last_status = 0;
    return 1;
  }
  Treg* g = find_treg(w, from);
  if (g == nullptr) return 0;
  for (uint32_t n = from; n <= to && g != nullptr; ++n) {
    // The successor is fetched before the region is freed.
    Treg* next = next_reg(g);
    clear_reg(g);
    ut_remove_from_lst_ex(g, &g->link, &w->regions, KIVO_MODULE, __LINE__);
    log_deleting(5, g);
    if (w->last_placed == g) w->last_placed = nullptr;
    free_treg(g);
    --w->reg_count;
    g = next;
  }
  // The current region went with the range, or its number moved down.
  if (w->cur_no >= from && w->cur_no <= to) {
    w->cur_reg = nullptr;
    w->cur_no = 0;
  } else if (w->cur_no > to) {
    // With 3 to 5 deleted, a current region 9 becomes 6.
    w->cur_no = uint16_t(w->cur_no - (to - from + 1));
  }
  // Layout resumes at the region before the gap, or at the new head. Each branch sets sel_no to
  // that region's number, as adjust_reg_pos expects.
  Treg* start;
  if (from == 1) {
    start = first_reg(w);
    place_at_head(start);
    start->vis = head_vis(w, start);
    w->first_rows = start->vis < start->size.row ? start->vis : 0;
    w->sel_no = 1;
  } else if (g != nullptr) {
    // g is now the first survivor after the range, so its predecessor has number from - 1.
    start = prev_reg(g);
    w->sel_no = uint16_t(from - 1);
  } else {
    start = last_reg(w);
    w->sel_no = w->reg_count;
    w->cur_reg = nullptr;
    w->cur_no = 0;
  }
  adjust_reg_pos(start);
  return 1;
}

}  // namespace wm

// ---------------------------------------------------------------- the region accessors of screen.h

int wm_sel_reg(uint32_t wnd, uint16_t reg) {
  wm::Twnd* w = wm::wnd_handles().find(wnd);
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_sel_reg - bad reg");
    return 0;
  }
  // The number is stored unchecked: insert_reg accepts 0 and numbers past the end, while
  // SET_CUR_REG_EX reports them.
  w->sel_no = reg;
  return 1;
}

int wm_reg_state(uint32_t wnd, WmRegState* out) {
  const wm::Twnd* w = wm::wnd_handles().find(wnd);
  if (w == nullptr || out == nullptr) return 0;
  // Keeps the division below from dividing by zero.
  const int32_t reg_rows = std::max<int32_t>(w->reg_size.row, 1);
  // Types 0 to 2 have a fixed number of cells. In the others heights vary, so the figure is how
  // many regions of the nominal height would fit.
  out->line_count = w->scroll_type <= 2 ? uint16_t(w->down_count * w->across_count)
                                        : uint16_t(w->across_count * (w->size.row / reg_rows));
  out->lines_in_use = w->placed;
  out->cur_line = w->cur_no;
  out->rec_height = uint16_t(w->reg_size.row);
  out->full = w->last_status;
  out->regions = w->reg_count;
  out->selected = w->sel_no;
  out->free_lines = w->free_lines;
  out->rows = int16_t(w->size.row);
  out->cols = int16_t(w->size.col);
  out->status = w->status;
  return 1;
}
