// The window manager's model (namespace wm) as tests read it: the surfaces
// and windows now, the run under a region position, and the model as each
// show of screen.h finds it (screen_model.cpp, which takes over the weak
// point wm_hook_show_call of screen/internal/wm3_show.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Each surface (handle, size, scope) in its list's order; each window
// (handle, its surface's, 0 detached, its place, size and scope, and the
// text of each region in region order, rows x columns row after row) in
// its list's order.
struct WmModelSurface {
  uint32_t handle = 0;
  int32_t rows = 0, cols = 0;
  uint32_t scope = 0;
};
struct WmModelWindow {
  uint32_t handle = 0, srf = 0;
  int32_t row = 0, col = 0, rows = 0, cols = 0;
  uint32_t scope = 0;
  std::vector<std::string> regions;
};
struct WmModelView {
  std::vector<WmModelSurface> surfaces;
  std::vector<WmModelWindow> windows;
};
// The model now.
WmModelView screen_model_view();
// Watches the shows of screen.h (wm_show, wm_show_new): each hands the
// watcher the model as it found it, before the show (what the operator
// was shown). Empty (nullptr): none, the default.
void screen_watch_shows(std::function<void(const WmModelView&)> watcher);

// The attribute mask and colour of the run over (row, column) of region
// `reg` of a window: false when no run covers it.
bool screen_attr_at(uint32_t wnd, uint16_t reg, int32_t row, int32_t col, uint32_t* mask, uint8_t* colour);
