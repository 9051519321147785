// The headless window manager's model (wmhead.cpp) and what it needs of the
// front end (screen_standin.cpp): the call log and the operator's replies.
// The screen folder's own header: callers use screen.h, tests reach the
// model through screen_testseam.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen.h"

// An item of a region, keyed in its region by its begin (row, column).
struct WmHeadItem {
  WmItem def;      // the caller's item block as last inserted or updated
  uint32_t bits;   // the attribute bits it was given
};

// A region: a text image of rows x columns, the attribute bits and colour
// of each character, its items, and its cell in the window (across 0: no
// cell, not shown).
struct WmHeadRegion {
  uint16_t rows = 0, cols = 0;
  std::string text;               // rows x cols characters, row after row
  std::vector<uint32_t> attr;     // per character
  std::vector<uint8_t> colour;    // per character
  std::map<std::pair<int32_t, int32_t>, WmHeadItem> items;
  uint16_t across = 0;            // column of cells, from 1; 0 = no cell
  uint16_t row = 0;               // line of that column the region starts at
  uint16_t vis = 0;               // rows shown
};

struct WmHeadWindow {
  uint32_t id = 0;
  uint32_t srf = 0;               // the surface it is attached to, 0 = detached
  uint32_t level = 0;             // scope level that owns it
  int16_t row = 0, col = 0;       // begin on the surface once attached
  int16_t rows = 0, cols = 0;
  uint16_t reg_rows = 0, reg_cols = 0;  // one region cell
  uint8_t scroll = 0, opt = 0;
  int32_t word = 0;               // the caller word of its definition
  uint16_t down = 1, across = 1;  // cells down and across
  uint16_t limit_rows = 0, limit_cols = 0;
  uint16_t selected = 0, current = 0;
  uint16_t placed = 0;
  uint16_t free_lines = 0;
  uint8_t last_status = 0;        // 0 room, 1 exactly full, 2 one more waits, 3 more wait
  uint32_t status = 0;
  bool modified = false;
  bool inactive = false;
  std::vector<uint8_t> widget;    // 724 bytes, or empty
  std::vector<WmMenuEntry> menus[kWmMenus];  // the client's menus (wm_set_menus)
  std::vector<WmHeadRegion> regions;
};

struct WmHeadSurface {
  uint32_t id = 0;
  int16_t rows = 0, cols = 0;
  int32_t origin_row = 0, origin_col = 0;  // 0 or negative: panned so far
  uint32_t level = 0;
  bool modified = false;
  std::vector<uint32_t> windows;  // attached, in attach order (the last on top)
};

// The model, for the test seams: null when the handle names nothing.
const WmHeadWindow* wmhead_window(uint32_t wnd);
const WmHeadSurface* wmhead_surface(uint32_t srf);
size_t wmhead_window_count();
size_t wmhead_surface_count();
// Forgets every surface and window; handles count from 1 again.
void wmhead_reset();

// The window manager's model (namespace wm) as tests read it: each surface
// (handle, size, scope) in its list's order; each window (handle, its
// surface's, 0 detached, its place, size and scope, and the text of each
// region in region order, rows x columns row after row) in its list's order.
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
WmModelView wmhead_model();
// Watches the shows: each show hands the watcher the model as it found it
// (tests read what the operator was shown; empty: none, the default).
void wmhead_watch_shows(std::function<void(const WmModelView&)> watcher);

// Served by the front end (screen_standin.cpp): appends one line to the
// call log; takes the operator's next reply, false when none comes (no
// reply queued, and the reply script missing, ended or holding a line it
// cannot read: told once, in words). A show without a reply is cancelled.
void wm_log(std::string line);
// Appends one line of what a person would see (the screens shown and the
// message line) to the call log, or, in a session without one, to the
// standard error; never to the recorded calls.
void wm_log_view(const std::string& line);
// Whether a session without a call log shows those lines on the standard
// error: never while the local terminal owns the screen.
void wm_log_view_to_stderr(bool on);
bool wm_front_reply(WmShowReply* reply);
