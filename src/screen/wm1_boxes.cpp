// The show request's box array (wm1.h): the layout of the screen as
// rectangles in screen coordinates, built anew for every show.
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"

namespace wm {

namespace {

// Collects the boxes of the logical, physical and status surfaces in one list, in screen
// coordinates, and encodes it into the show request. For each window `window_boxes` adds its own
// box, the cells of a scrolling window, its widget entries and, on the logical surface, boxes for
// text runs. `shift` must be set for a surface before its windows are added. Widget entries go
// straight into the request, counted by `wdgt_filled` in the shared context, which carries on from
// window to window.
struct Boxes {
  std::vector<BoxEntry> list;
  Pos shift;  // surface to screen
  ShowRequest* req;
  void add(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t flags, uint32_t widget = 0) {
    list.push_back({top + shift.row, left + shift.col, bottom + shift.row, right + shift.col, flags, widget});
  }
};

// The widget entries of window `w`, whose box is entry `box`: the box
// index, then the widget's definition, placed in the window's box (a
// scrolling window's widget moved by its region cell's distance from the
// box). Entries past the array's capacity are dropped.
void window_wdgts(Boxes& b, Twnd* w, size_t box) {
  if (w->wdgts == nullptr) return;
  Xwm& x = xwm();
  for (const ShownWdgt& sw : wm_shown_wdgts(w)) {
    // Checks the declared count and the real buffer size, so neither alone can lead to a write
    // past the end.
    if (x.wdgt_filled >= b.req->wdgt_count || b.req->widgets.size() < size_t(b.req->wdgt_count) * kWdgtEntrySize)
      return;
    uint8_t* e = b.req->widgets.data() + size_t(x.wdgt_filled) * kWdgtEntrySize;
    ++x.wdgt_filled;
    std::memset(e, 0, kWdgtEntrySize);
    put_le16(e, uint16_t(box));
    // Record and entry share offsets from `def` on; the bytes before it keep the box index and
    // zeros.
    std::memcpy(e + wdgt_off::def, sw.rec.data() + wdgt_off::def, kWdgtEntrySize - wdgt_off::def);
    if (w->scroll_type != 0) {
      // With the region at row 10 and the window at row 8, widget row 2 becomes 4.
      put_le32(e + wdgt_off::row, uint32_t(get_le32s(e + wdgt_off::row) + sw.reg->begin.row - w->begin.row));
      put_le32(e + wdgt_off::col, uint32_t(get_le32s(e + wdgt_off::col) + sw.reg->begin.col - w->begin.col));
    }
    if (!wm_dbg_on(kLogModel)) continue;
    const BoxEntry& wb = b.list[box];
    char line[128];
    // The label is copied as exactly 60 bytes into a string, which supplies the terminator `%s`
    // needs.
    std::snprintf(line, sizeof line, "adding {%d,%d} - %-60.60s", int(wb.top + get_le32s(e + wdgt_off::row) - 1),
                  int(wb.left + get_le32s(e + wdgt_off::col) - 1),
                  std::string(reinterpret_cast<const char*>(e + wdgt_off::label), 60).c_str());
    wm_dbg_log(kLogModel, line);
  }
}

void window_boxes(Boxes& b, Tsrf* s, bool attr_boxes) {
  if (s == nullptr) return;
  for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->srf_link))) {
    WindowBoxLook look{w->box, w->opt1, w->opt2, w->box_opt_word, (w->mod & kModInactive) != 0, w->scroll_type};
    // Taken before the window's box is added, so it is that box's zero-based index and stays right
    // as cell boxes follow.
    const size_t box = b.list.size();
    b.add(w->begin.row, w->begin.col, w->bottom_right.row, w->bottom_right.col, window_box_flags(look), w->widget);
    if (w->scroll_type != 0) {
      for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
           g = static_cast<Treg*>(list_next(&g->link))) {
        if (g->across == 0) continue;
        b.add(g->begin.row, g->begin.col, g->end.row, g->end.col, cell_box_flags(g == w->cur_reg));
        // Read after the push, so this number is one-based, unlike `box`: the first entry would be
        // 1.
        g->box_no = uint16_t(b.list.size());
      }
    }
    window_wdgts(b, w, box);
    if (!attr_boxes) continue;
    for (const Chr& c : wm_all_runs(w)) {
      if (!(c.mask & kMaskBox)) continue;
      Treg* g = reg_handles().get(c.region);
      if (g == nullptr || g->across == 0) continue;
      // Region and run positions both start at 1, hence the -1: run row 1 in a region at row 10
      // stays on row 10.
      b.add(g->begin.row + c.row - 1, g->begin.col + c.col - 1, g->begin.row + c.end_row - 1,
            g->begin.col + c.end_col - 1, attr_box_flags(c.mask));
    }
  }
}

}  // namespace

// Regions with no cells across or not visible are skipped, as are widgets of parent type 5. The
// result holds plain pointers to the regions, so use it before they are freed.
std::vector<ShownWdgt> wm_shown_wdgts(Twnd* w) {
  std::vector<ShownWdgt> out;
  if (w->wdgts == nullptr) return out;
  for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
       g = static_cast<Treg*>(list_next(&g->link))) {
    if (g->across == 0 || g->vis == 0) continue;
    for (std::vector<uint8_t>& r : wm_region_wdgts(w, g->handle))
      if (get_le32(r.data() + wdgt_off::parent_type) != 5) out.push_back({g, std::move(r)});
  }
  return out;
}

void wm_build_boxes(const ShowInfo& si, ShowRequest* req) {
  const int32_t rows = int32_t(com->com_scr_rows), cols = int32_t(com->com_scr_cols);
  Boxes b;
  b.req = req;
  if (si.log != nullptr) {
    b.shift = si.log->origin;
    window_boxes(b, si.log, true);
  }
  // Physical windows already have screen positions, so the logical origin must not linger.
  b.shift = {};
  window_boxes(b, si.phys, false);
  b.list.push_back(status_area_box(rows, cols));
  // On 24 rows the shift is 21, so row 1 of the status surface shows at row 22. The line boxes are
  // pushed directly and take no shift.
  b.shift = {rows - 3, 0};
  window_boxes(b, stat_srf(), false);
  b.list.push_back(line_box(rows - 3, cols));
  b.list.push_back(line_box(rows, cols));
  req->box_count = uint32_t(b.list.size());
  req->boxes.assign(b.list.size() * kBoxSize, 0);
  for (size_t i = 0; i < b.list.size(); ++i) box_put(req->boxes.data() + i * kBoxSize, b.list[i]);
}

}  // namespace wm
