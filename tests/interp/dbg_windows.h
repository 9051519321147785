// The debugger's windows in tests: real windows of the window manager, and
// what a window's region holds, as the model shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "screen/screen.h"
#include "support/screen_record.h"
#include "support/screen_model.h"

// A window of rows x cols on a surface of its own at the session scope;
// its handle, 0 when the window manager refused it.
inline uint32_t dbg_test_window(int32_t rows, int32_t cols) {
  wm::SrfDef s;
  s.rows = rows;
  s.cols = cols;
  wm::Tsrf* srf = wm::WM_CREATE_SRF(&s, com->com_gbl_scope);
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, rows, cols, 0);
  wm::Twnd* w = srf != nullptr ? wm::WM_ATTACH(&def, srf, com->com_gbl_scope) : nullptr;
  return w != nullptr ? w->handle : 0;
}

// A window of the model as it stands now, if it exists.
inline std::optional<WmModelWindow> dbg_model_window(uint32_t wnd) {
  for (const WmModelWindow& w : screen_model_view().windows)
    if (w.handle == wnd) return w;
  return std::nullopt;
}

// The rows of a window's first region in a view of the model; empty when
// the view holds no such window or the window no region.
inline std::vector<std::string> dbg_window_rows(const WmModelView& m, uint32_t wnd) {
  std::vector<std::string> out;
  for (const WmModelWindow& w : m.windows) {
    if (w.handle != wnd || w.regions.empty() || w.cols < 1) continue;
    const std::string& text = w.regions.front();
    for (size_t at = 0; at + size_t(w.cols) <= text.size(); at += size_t(w.cols)) out.push_back(text.substr(at, size_t(w.cols)));
  }
  return out;
}
inline std::vector<std::string> dbg_window_rows(uint32_t wnd) { return dbg_window_rows(screen_model_view(), wnd); }
