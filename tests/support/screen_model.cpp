// The window manager's model as tests read it (screen_model.h). The strong
// definition of wm_hook_show_call here takes over the weak point of
// screen/internal/wm3_show.h in every binary that watches the shows.
#include "support/screen_model.h"

#include <utility>

#include "screen/screen.h"

namespace {

// Copies the window manager's live lists into plain values and looks up the attribute run over a
// cell. The watcher is the only state kept here; while one is set, each call of the show hook
// builds a new view for it, so it gets no pointers into the live lists.
std::function<void(const WmModelView&)> g_watcher;

}  // namespace

WmModelView screen_model_view() {
  WmModelView out;
  for (auto* s = static_cast<wm::Tsrf*>(wm::list_first(&wm::xwm().surfaces)); s != nullptr;
       s = static_cast<wm::Tsrf*>(wm::list_next(&s->link)))
    out.surfaces.push_back({s->handle, s->rows, s->cols, s->scope});
  for (auto* w = static_cast<wm::Twnd*>(wm::list_first(&wm::xwm().windows)); w != nullptr;
       w = static_cast<wm::Twnd*>(wm::list_next(&w->link))) {
    WmModelWindow v;
    v.handle = w->handle;
    v.srf = w->srf != nullptr ? w->srf->handle : 0;
    v.row = w->begin.row;
    v.col = w->begin.col;
    v.rows = w->size.row;
    v.cols = w->size.col;
    v.scope = w->scope;
    for (auto* g = static_cast<wm::Treg*>(wm::list_first(&w->regions)); g != nullptr;
         g = static_cast<wm::Treg*>(wm::list_next(&g->link)))
      v.regions.push_back(g->text);
    out.windows.push_back(std::move(v));
  }
  return out;
}

void screen_watch_shows(std::function<void(const WmModelView&)> watcher) { g_watcher = std::move(watcher); }

void wm_hook_show_call() {
  // The test keeps an empty std::function from being called, which would throw, and spares
  // building the view when nobody watches.
  if (g_watcher) g_watcher(screen_model_view());
}

bool screen_attr_at(uint32_t wnd, uint16_t reg, int32_t row, int32_t col, uint32_t* mask, uint8_t* colour) {
  wm::Twnd* w = wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr;
  wm::Treg* g = w != nullptr ? wm::find_treg(w, reg) : nullptr;
  // A region found implies a window, so w can be read here without its own null test.
  if (g == nullptr || w->chr == nullptr) return false;
  for (const wm::Chr& c : wm::wm_row_runs(w, g, row)) {
    // Both ends are inclusive: a run with col 3 and end_col 5 covers columns 3, 4 and 5, and
    // column 6 skips it.
    if (c.col > col || c.end_col < col) continue;
    *mask = c.mask;
    *colour = c.colour;
    return true;
  }
  return false;
}
