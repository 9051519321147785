// The calls of screen.h on the window manager's model (wmhead.cpp), what
// tests read of that model, and what the calls need of the front end
// (screen_standin.cpp): the call log and the operator's replies.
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

namespace wm {
struct Twnd;
struct Tsrf;
}  // namespace wm

// The model, for the test seams: null when the handle names nothing.
const wm::Twnd* wmhead_window(uint32_t wnd);
const wm::Tsrf* wmhead_surface(uint32_t srf);
size_t wmhead_window_count();
size_t wmhead_surface_count();
// The attribute mask and colour of the run over (row, column) of region
// `reg` of a window: false when no run covers it.
bool wmhead_attr_at(uint32_t wnd, uint16_t reg, int32_t row, int32_t col, uint32_t* mask, uint8_t* colour);
// Forgets the show watcher; the model itself is
// reset by wm::xwm_reset_for_tests.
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
