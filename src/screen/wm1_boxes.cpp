// The show request's box array (wm1.h): the layout of the screen as
// rectangles in screen coordinates, built anew for every show.
#include "foundation/com.h"
#include "screen/wm1.h"

namespace wm {

namespace {

struct Boxes {
  std::vector<BoxEntry> list;
  Pos shift;  // surface to screen
  void add(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t flags, uint32_t widget = 0) {
    list.push_back({top + shift.row, left + shift.col, bottom + shift.row, right + shift.col, flags, widget});
  }
};

void window_boxes(Boxes& b, Tsrf* s, bool attr_boxes) {
  if (s == nullptr) return;
  for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->srf_link))) {
    WindowBoxLook look{w->box, w->opt1, w->opt2, w->box_opt_word, (w->mod & kModInactive) != 0, w->scroll_type};
    b.add(w->begin.row, w->begin.col, w->bottom_right.row, w->bottom_right.col, window_box_flags(look), w->widget);
    if (w->scroll_type != 0) {
      for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
           g = static_cast<Treg*>(list_next(&g->link))) {
        if (g->across == 0) continue;
        b.add(g->begin.row, g->begin.col, g->end.row, g->end.col, cell_box_flags(g == w->cur_reg));
        g->box_no = uint16_t(b.list.size());
      }
    }
    if (!attr_boxes) continue;
    for (const Chr& c : wm_all_runs(w)) {
      if (!(c.mask & kMaskBox)) continue;
      Treg* g = reg_handles().get(c.region);
      if (g == nullptr || g->across == 0) continue;
      b.add(g->begin.row + c.row - 1, g->begin.col + c.col - 1, g->begin.row + c.end_row - 1,
            g->begin.col + c.end_col - 1, attr_box_flags(c.mask));
    }
  }
}

}  // namespace

void wm_build_boxes(const ShowInfo& si, ShowRequest* req) {
  const int32_t rows = int32_t(com->com_scr_rows), cols = int32_t(com->com_scr_cols);
  Boxes b;
  if (si.log != nullptr) {
    b.shift = si.log->origin;
    window_boxes(b, si.log, true);
  }
  b.shift = {};
  window_boxes(b, si.phys, false);
  b.list.push_back(status_area_box(rows, cols));
  b.shift = {rows - 3, 0};
  window_boxes(b, stat_srf(), false);
  b.list.push_back(line_box(rows - 3, cols));
  b.list.push_back(line_box(rows, cols));
  req->box_count = uint32_t(b.list.size());
  req->boxes.assign(b.list.size() * kBoxSize, 0);
  for (size_t i = 0; i < b.list.size(); ++i) box_put(req->boxes.data() + i * kBoxSize, b.list[i]);
}

}  // namespace wm
