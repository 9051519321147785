// The memory dump of a show to the HTML5 trace (wm3_show.h): the process
// stack of the show's process, the show block, the surfaces with their background rectangles and windows, each
// window with its rectangles, regions and, as the trace's selection asks,
// its items, attribute runs and widgets. Pointer words print as handles.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm3_show.h"

namespace wm {

namespace {

// Writes a readable text dump of the window manager's state to an open trace file. wm_mem_dump
// drives it: first the process stack and show settings, then a table of all surfaces, then each
// surface again with its background rectangles and windows. For each window, window_details adds
// rectangles and regions, and the mask bits declared here decide whether items, attribute runs and
// widgets follow. Text lines go through Dump, which puts the same count in front of each, so the
// lines of one dump can be recognised together.
enum : uint32_t { kDumpWidgets = 0x01, kDumpItems = 0x02, kDumpChrs = 0x04 };

// Borrows the stream and doesn't close it.
struct Dump {
  std::FILE* out;
  uint32_t count;
  // The format attribute counts the implicit this as argument 1, so the format string is argument
  // 2 and its values start at 3.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // Longer text is cut to 511 characters rather than overrunning the buffer.
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    std::fprintf(out, "%08x:%s\n", count, b);
  }
  void heading(const char* text) {
    // The text is passed as a value, not as the format, so a percent sign in a heading would print
    // as it stands.
    line("%s", text);
    line("%s", std::string(std::string(text).size(), '=').c_str());
  }
};

// The heading appears even when there are no rectangles.
void rect_table(Dump& d, const std::vector<Rect>& rects) {
  d.heading("RECTANGLES OwnByWnd     Begin      Size ObsByWnd NewlyVis");
  for (const Rect& r : rects)
    d.line("%8x %4d,%4d %4d,%4d %8x %01d", r.owner, r.top, r.left, r.rows, r.cols, r.obscured, r.newly);
}

const char* surface_type(const ShowInfo& si, const Tsrf* s) {
  // The status surface is tested first, so that label wins if the same surface also matches a
  // later test.
  if (s == stat_srf()) return "Status";
  if (s == si.phys) return "Physical";
  if (s == si.log) return "Logical";
  return "";
}

// The status surface is reported two rows above the screen's row count, so 24 rows give row 22;
// others are reported at 1,1.
Pos surface_position(const Tsrf* s) {
  return s == stat_srf() ? Pos{int32_t(com->com_scr_rows) - 2, 1} : Pos{1, 1};
}

void window_details(Dump& d, Twnd* w, uint32_t mask) {
  // With no region height set, the window's own size is shown as the largest region size.
  const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  d.line("WINDOW %8x Begin=[%d,%d] Size=[%d,%d] Mod=%x Box=%x ScrollType=%x MaxRegSz=[%d,%d] Limit=[%d,%d] "
         "Acr/Dwn=[%d,%d] curRegNo=[%d] curRegId=[%x]",
         w->handle, w->begin.row, w->begin.col, w->size.row, w->size.col, w->mod, w->box, w->scroll_type, cell.row,
         cell.col, w->limit.row, w->limit.col, w->across_count, w->down_count, w->cur_no,
         w->cur_reg != nullptr ? w->cur_reg->handle : 0u);
  std::vector<Rect> own;
  // Rectangles are kept per surface, so the window's own are picked out by owner handle.
  for (const Rect& r : rect_all(w->srf))
    if (r.owner == w->handle) own.push_back(r);
  rect_table(d, own);
  d.heading("REGIONS   Reg Id     Begin      Size Acro/Down Vis  Box# PrevBegin   PrevEnd PAcr");
  // Regions are listed in list order, including those without a cell, which show 0,0 under
  // Acro/Down.
  for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
       g = static_cast<Treg*>(list_next(&g->link))) {
    d.line("%8x %4d,%4d %4d,%4d %4d,%4d %3d %5d %4d,%4d %4d,%4d %4d", g->handle, g->begin.row, g->begin.col,
           g->size.row, g->size.col, g->across, g->row, g->vis, g->box_no, g->prev_begin.row, g->prev_begin.col,
           g->prev_end.row, g->prev_end.col, g->prev_across);
  }
  if (mask & kDumpItems) {
    d.heading("ITEMS  Item Id OwnByReg     Begin       End CnvFlag ModState ");
    for (uint32_t h : w->item_handles) {
      // Empty slots and handles that are no longer live are passed over.
      if (h == 0 || !wm_itm_live(h)) continue;
      const std::vector<uint8_t> r = wm_read_itm(h);
      // A record shorter than the fixed part is skipped, because the fields below are read at
      // fixed offsets without further checks.
      if (r.size() < kTitmFixed) continue;
      d.line("%8x %8x %4d,%4d %4d,%4d %7d %8x", h, get_le32(r.data() + item_off::region),
             get_le32s(r.data() + item_off::row), get_le32s(r.data() + item_off::col),
             get_le32s(r.data() + titm_off::end_row), get_le32s(r.data() + titm_off::end_col), r[item_off::cnv_flag],
             get_le32(r.data() + item_off::mod_state));
    }
  }
  if (mask & kDumpChrs) {
    d.heading("CHRS   Chr Id OwnByReg OwnByItm     Begin      Size  Len     Mask  Color");
    // The Chr Id column is a running number made up for this listing, not a stored handle.
    uint32_t n = 0;
    // End positions are inclusive, hence the + 1: columns 5 to 9 print as size 5.
    for (const Chr& c : wm_all_runs(w))
      d.line("%8x %8x %8x %4d,%4d %4d,%4d %4d %8x %6d", ++n, c.region, c.item, c.row, c.col,
             c.end_row - c.row + 1, c.end_col - c.col + 1, c.len, c.mask, c.colour);
  }
  if (mask & kDumpWidgets) {
    d.heading("WIDGETS  Wdgt Id OwnByReg       Begin        Size PrntType WdgtType");
    // Numbered for this listing in the same way as the runs.
    uint32_t n = 0;
    for (const std::vector<uint8_t>& r : wm_region_wdgts(w, 0))
      d.line("%8x %8x %5d,%5d %5d,%5d %8d %8d", ++n, get_le32(r.data() + wdgt_off::region),
             get_le32s(r.data() + wdgt_off::row), get_le32s(r.data() + wdgt_off::col),
             get_le32s(r.data() + wdgt_off::rows), get_le32s(r.data() + wdgt_off::cols),
             get_le32s(r.data() + wdgt_off::parent_type), r[wdgt_off::wdgt_type]);
  }
}

void proc_stack(Dump& d, const std::vector<ProcStackLine>* stack) {
  // A null stack leaves the section out, while an empty one still prints its heading.
  if (stack == nullptr) return;
  d.heading("PROCESS STACK   ProcId Invoc Scope App Vr Type Process                        Frame No Frame Cl ImgNo");
  for (const ProcStackLine& p : *stack) {
    // A missing frame or image is filled with blanks of the same width, 18 for the frame pair (1 +
    // 8 + 1 + 8) and 6 for the image, so the columns stay aligned.
    char frame[32], image[16];
    if (p.has_frame)
      std::snprintf(frame, sizeof frame, " %8d %8d", p.frame_no, p.frame_class);
    else
      std::snprintf(frame, sizeof frame, "%18s", "");
    if (p.has_image)
      std::snprintf(image, sizeof image, " %5d", p.image_no);
    else
      std::snprintf(image, sizeof image, "%6s", "");
    // The precisions cut long names as well as padding short ones: 3 characters of app, 2 of
    // version and 30 of process name.
    d.line("%8x %5d %5d %-3.3s %-2.2s %4d %-30.30s%s%s", p.id, p.invoc_kind, p.scope, p.app.c_str(), p.ver.c_str(),
           p.type, p.name.c_str(), frame, image);
  }
}

}  // namespace

// The mask affects only the optional tables of each window; the rest is always written.
void wm_mem_dump(std::FILE* out, const ShowInfo& si, const Pos& cursor, uint32_t count, uint32_t mask,
                 const std::vector<ProcStackLine>* stack) {
  Dump d{out, count};
  d.line("#################### Window Manager Memory Dump ####################");
  proc_stack(d, stack);
  d.line("SHOWINFO Mode=[%#x] Cursor=[%d,%d] Timeout=[%d] TimeoutOption=[%d]", si.mode, cursor.row, cursor.col,
         si.timeout, si.timeout_key);
  Xwm& x = xwm();
  d.heading("SURFACES       Id WindCnt    Cursor      Size    Origin    Scope Type");
  // A first pass gives one line per surface as a summary; the pass further down walks the same
  // list again for the details.
  for (auto* s = static_cast<Tsrf*>(list_first(&x.surfaces)); s != nullptr;
       s = static_cast<Tsrf*>(list_next(&s->link))) {
    d.line("%8x %7d %4d,%4d %4d,%4d %4d,%4d %8d %s", s->handle, s->wnd_count, s->cursor.row, s->cursor.col,
           s->rows, s->cols, s->origin.row, s->origin.col, int32_t(s->scope), surface_type(si, s));
  }
  d.line("******************** Surface Details ********************");
  for (auto* s = static_cast<Tsrf*>(list_first(&x.surfaces)); s != nullptr;
       s = static_cast<Tsrf*>(list_next(&s->link))) {
    const Pos at = surface_position(s);
    d.line("SURFACE %8x WindowCount=%d Size=[%d,%d] Position=[%d,%d] Origin=[%d,%d] Mod=%#x Scope=%d", s->handle,
           s->wnd_count, s->rows, s->cols, at.row, at.col, s->origin.row, s->origin.col, s->mod, int32_t(s->scope));
    // Background rectangles are those with owner 0. Ones of 9999 or more rows or columns are left
    // out of the table.
    std::vector<Rect> background;
    for (const Rect& r : rect_all(s))
      if (r.owner == 0 && r.rows < 9999 && r.cols < 9999) background.push_back(r);
    rect_table(d, background);
    d.heading("WINDOWS WindowId     Begin      Size Mod Box ScrollType MaxRegSiz     Limit Acro/Down CurReg CurRegId");
    // Windows hang on their surface through srf_link, so the walk must follow that link.
    for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
         w = static_cast<Twnd*>(list_next(&w->srf_link))) {
      const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
      d.line("%8x %4d,%4d %4d,%4d %3x %3x %10x %4d,%4d %4d,%4d %4d,%4d %6d %8x", w->handle, w->begin.row,
             w->begin.col, w->size.row, w->size.col, w->mod, w->box, w->scroll_type, cell.row, cell.col, w->limit.row,
             w->limit.col, w->across_count, w->down_count, w->cur_no, w->cur_reg != nullptr ? w->cur_reg->handle : 0u);
    }
    d.line("==================== Window Details ====================");
    // The details come in a second walk, so the summary table above stays unbroken.
    for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
         w = static_cast<Twnd*>(list_next(&w->srf_link)))
      window_details(d, w, mask);
  }
  std::fprintf(out, "\n");
  // Flushing hands the finished dump to the system at once, so it isn't left in the stream's
  // buffer if the process ends abruptly.
  std::fflush(out);
}

}  // namespace wm
