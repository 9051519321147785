// The window manager's debug dumps (wmdbg.h).
#include "screen/internal/wmdbg.h"

#include <unistd.h>

#include <cstdlib>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/wm1.h"

using wm::Trect;
using wm::Treg;
using wm::Tsrf;
using wm::Twnd;

namespace {

Tsrf* first_srf() { return static_cast<Tsrf*>(wm::list_first(&wm::xwm().surfaces)); }
Tsrf* next_srf(Tsrf* s) { return static_cast<Tsrf*>(wm::list_next(&s->link)); }
Twnd* first_wnd(Tsrf* s) { return static_cast<Twnd*>(wm::list_first(&s->windows)); }
// A window hangs on two lists: its surface's, chained through srf_link and walked here, and the
// manager's list of windows, chained through link, which dbg_scope and dbg_limbo walk. Following
// the wrong link would step into the other list.
Twnd* next_wnd(Twnd* w) { return static_cast<Twnd*>(wm::list_next(&w->srf_link)); }

// Where the surface stands on the screen: the status surface on the last
// three rows, the others at the top left.
wm::Pos position(const Tsrf* s) {
  // Rows count from 1, so a screen of 24 rows puts the status surface at row 22 and it covers 22
  // to 24.
  return s == wm::stat_srf() ? wm::Pos{int32_t(com->com_scr_rows) - 2, 1} : wm::Pos{1, 1};
}

// Shared by the summary table of dbg_wm and the head of dbg_twnd. Both print the same heading
// first, so a change of a width here has to be made in both headings.
void window_line(std::FILE* out, const Twnd* w) {
  std::fprintf(out, "    %08X  (%4d,%4d)  (%4d,%4d)  %7d  %7d  %8d\n", w->handle, w->begin.row, w->begin.col,
               w->bottom_right.row, w->bottom_right.col, int(w->reg_count), int(w->cur_no), int(w->last_status));
}

void wnd_scope_line(std::FILE* out, const Twnd* w) {
  std::fprintf(out, "twnd: 0x%08X - scope: %04d\n", w->handle, int(w->scope));
}

// The dump file for appending, or null.
std::FILE* open_dump() {
  // The reason for a failure is dropped here; the callers only see null and answer 0.
  std::string why;
  const std::string path = wm_dump_path(&why);
  if (path.empty()) return nullptr;
  return ss_fopen_private_as_user(path.c_str(), true);
}

}  // namespace

std::string wm_dump_path(std::string* why) {
  // A path named in the environment is returned as it stands, before any directory is looked at,
  // and why stays unwritten. A caller therefore tells failure by the empty path.
  if (const char* named = std::getenv("KIVO_WM_DUMP"); named != nullptr && *named != '\0') return named;
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR counts only as an absolute path, otherwise /tmp is taken. With no TMPDIR and user id
  // 1000 the dump goes to /tmp/kivo-1000/twnd.log.
  const std::string dir =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/kivo-" + std::to_string(getuid());
  // Held until the function returns, so it has to be declared before the directory call it covers.
  SsAsRealUser as_user;
  *why = ss_private_dir(dir);
  return why->empty() ? dir + "/twnd.log" : "";
}

// Regions come from the window's list, items from its handle table and runs from wm_all_runs.
// Nothing is flushed here, because dbg_wm calls this once per window and flushes after the last.
void dbg_twnd(std::FILE* out, Twnd* w) {
  std::fprintf(out, "Regions, Items and Characteristics for a Window:\n\n");
  std::fprintf(out, "    TWND       TOP-LEFT     BOT-RIGHT  REG_CNT  CUR_REG  LST_STAT\n");
  window_line(out, w);
  std::fprintf(out, "\n    TREG         SIZE       ROW  ACROSS   VIS\n");
  for (auto* g = static_cast<Treg*>(wm::list_first(&w->regions)); g != nullptr;
       g = static_cast<Treg*>(wm::list_next(&g->link)))
    std::fprintf(out, "    %08X  (%4d,%4d)  %4d  %6d  %4d\n", g->handle, g->size.row, g->size.col, int(g->row),
                 int(g->across), int(g->vis));
  std::fprintf(out, "\n    TITM      TREG       TOP-LEFT     BOT-RIGHT\n");
  for (uint32_t h : w->item_handles) {
    // The table may hold empty slots and handles of items that are gone; both are passed over
    // before the record is read.
    if (h == 0 || !wm::wm_itm_live(h)) continue;
    const std::vector<uint8_t> r = wm::wm_read_itm(h);
    // The columns below are read at fixed offsets, so a record shorter than the fixed part is
    // skipped.
    if (r.size() < wm::kTitmFixed) continue;
    std::fprintf(out, "    %08X  %08X  (%4d,%4d)  (%4d,%4d)\n", h, get_le32(r.data() + wm::item_off::region),
                 get_le32s(r.data() + wm::item_off::row), get_le32s(r.data() + wm::item_off::col),
                 get_le32s(r.data() + wm::titm_off::end_row), get_le32s(r.data() + wm::titm_off::end_col));
  }
  std::fprintf(out, "\n    TCHR      TREG       TOP-LEFT    LENGTH  MASK\n");
  // Runs are printed under a serial number, not a handle: the first is 00000001, and the count
  // starts again with each window.
  uint32_t n = 0;
  for (const wm::Chr& c : wm::wm_all_runs(w))
    std::fprintf(out, "    %08X  %08X  (%4d,%4d)  %6d  %08X\n", ++n, c.region, c.row, c.col, c.len, c.mask);
  std::fprintf(out, "\n");
}

// Each surface's windows are walked twice, first for the summary table and then for the details.
// Windows are reached through their surface, so those in limbo are left to dbg_limbo.
void dbg_wm(std::FILE* out) {
  std::fprintf(out, "Surfaces and Their Windows: XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n");
  for (Tsrf* s = first_srf(); s != nullptr; s = next_srf(s)) {
    const wm::Pos at = position(s);
    std::fprintf(out, "\nTSRF      TWND_CNT   SRF_SIZE     POSITION     ORIGIN      SCOPE\n");
    std::fprintf(out, "%08X  %8d  (%4d,%4d)  (%4d,%4d)  (%4d,%4d)  %3d\n", s->handle, int(s->wnd_count), s->rows,
                 s->cols, at.row, at.col, s->origin.row, s->origin.col, int(s->scope));
    std::fprintf(out, "    TWND       TOP-LEFT     BOT-RIGHT  REG_CNT  CUR_REG  LST_STAT\n");
    for (Twnd* w = first_wnd(s); w != nullptr; w = next_wnd(w)) window_line(out, w);
    std::fprintf(out, "\n");
    for (Twnd* w = first_wnd(s); w != nullptr; w = next_wnd(w)) dbg_twnd(out, w);
  }
  std::fflush(out);
}

int dbg_wm() {
  UniqueFile f(open_dump());
  if (f == nullptr) return 0;
  dbg_wm(f.get());
  return 1;
}

// The handle is looked up before the file is opened, so an unknown window answers 0 without
// touching the dump file.
int dbg_twnd(uint32_t window) {
  Twnd* w = wm::wnd_handles().find(window);
  if (w == nullptr) return 0;
  UniqueFile f(open_dump());
  if (f == nullptr) return 0;
  dbg_twnd(f.get(), w);
  return 1;
}

void dbg_scope(std::FILE* out) {
  for (auto* w = static_cast<Twnd*>(wm::list_first(&wm::xwm().windows)); w != nullptr;
       w = static_cast<Twnd*>(wm::list_next(&w->link)))
    wnd_scope_line(out, w);
  std::fflush(out);
}

// In limbo means on no surface: the window is still in the manager's list but its srf is null.
void dbg_limbo(std::FILE* out) {
  std::fprintf(out, "Windows In Limbo:\n");
  for (auto* w = static_cast<Twnd*>(wm::list_first(&wm::xwm().windows)); w != nullptr;
       w = static_cast<Twnd*>(wm::list_next(&w->link)))
    if (w->srf == nullptr) wnd_scope_line(out, w);
  std::fflush(out);
}

// For an unknown handle the heading is all that is written.
void dbg_tsrf(uint32_t surface, std::FILE* out) {
  Tsrf* s = wm::srf_handles().find(surface);
  std::fprintf(out, "Surfaces and Rectangles:\n");
  if (s == nullptr) return;
  const wm::Pos at = position(s);
  std::fprintf(out, "%08X  %8d  (%4d,%4d)  (%4d,%4d)  (%4d,%4d)  %3d\n", s->handle, int(s->wnd_count), s->rows, s->cols,
               at.row, at.col, s->origin.row, s->origin.col, int(s->scope));
  for (const wm::Rect& r : wm::rect_all(s))
    std::fprintf(out, "    %08X  (%4d,%4d)  (%10d,%10d)  %08X     %01d\n", r.owner, r.top, r.left, r.bottom, r.right,
                 r.obscured, int(r.newly));
  std::fflush(out);
}

// Takes the merged rectangles of the whole screen, with no surface to choose, and prints their
// screen coordinates, where dbg_tsrf prints those of the surface's own rectangles.
void dbg_trect(std::FILE* out) {
  std::fprintf(out, "Merged Rectangles:\n");
  for (const Trect& t : wm::trect_all())
    std::fprintf(out, "   %01d      %08X  (%4d,%4d)  (%4d,%4d)     %01d\n", int(t.pos_type), t.rect.owner, t.scr_top,
                 t.scr_left, t.scr_bottom, t.scr_right, int(t.rect.newly));
  std::fflush(out);
}
