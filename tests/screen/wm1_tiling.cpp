// The rectangles of a surface checked from its windows alone (wm1_tiling.h).
#include "wm1_tiling.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace wm;

std::string rect_text(const Rect& r) {
  std::ostringstream o;
  o << r.obscured << "/" << r.owner << " (" << r.top << "," << r.left << ")-(" << r.bottom << "," << r.right << ") "
    << r.rows << "x" << r.cols << (r.newly ? " new" : "");
  return o.str();
}

namespace {

struct Area {
  int32_t top, left, bottom, right;
  bool has(int32_t r, int32_t c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

// Whether `rs` cover exactly `total` cells without overlap (areas in
// 128-bit arithmetic); "" when they do.
std::string tiles(const std::vector<Rect>& rs, __int128 total, const char* what) {
  __int128 sum = 0;
  for (const Rect& r : rs) sum += __int128(r.bottom - r.top + 1) * (r.right - r.left + 1);
  for (size_t a = 0; a < rs.size(); ++a)
    for (size_t b = a + 1; b < rs.size(); ++b) {
      const Rect &x = rs[a], &y = rs[b];
      if (x.top <= y.bottom && y.top <= x.bottom && x.left <= y.right && y.left <= x.right)
        return std::string(what) + " overlap: " + rect_text(x) + " and " + rect_text(y);
    }
  if (sum == total) return "";
  std::string listed;
  for (const Rect& r : rs) listed += "\n  " + rect_text(r);
  return std::string(what) + " do not cover their area:" + listed;
}

}  // namespace

std::string tiling_fault(Tsrf* s) {
  std::vector<Rect> all = rect_all(s);
  const __int128 plane = __int128(kUnbounded) * kUnbounded;
  // The visible rectangles tile the plane, and so do the background's; a
  // window's rectangles tile its area.
  std::vector<Rect> vis, background;
  for (const Rect& r : all) {
    if (r.obscured == 0) vis.push_back(r);
    if (r.owner == 0) background.push_back(r);
  }
  if (std::string f = tiles(vis, plane, "visible rectangles"); !f.empty()) return f;
  if (std::string f = tiles(background, plane, "background rectangles"); !f.empty()) return f;
  std::vector<Twnd*> stack;  // bottom first
  for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->srf_link)))
    stack.push_back(w);
  for (Twnd* w : stack) {
    std::vector<Rect> own;
    for (const Rect& r : all)
      if (r.owner == w->handle) own.push_back(r);
    if (own.empty()) return "window owns no rectangle";
    if (std::string f = tiles(own, __int128(w->size.row) * w->size.col, "a window's rectangles"); !f.empty()) return f;
  }
  for (const Rect& r : all)
    if (r.owner != 0 && std::none_of(stack.begin(), stack.end(), [&](Twnd* w) { return w->handle == r.owner; }))
      return "rectangle of a window not attached: " + rect_text(r);
  auto area = [](Twnd* w) { return Area{w->begin.row, w->begin.col, w->bottom_right.row, w->bottom_right.col}; };
  auto meets = [](const Area& a, const Rect& r) {
    return a.top <= r.bottom && r.top <= a.bottom && a.left <= r.right && r.left <= a.right;
  };
  auto covers = [](const Area& a, const Rect& r) {
    return r.top >= a.top && r.bottom <= a.bottom && r.left >= a.left && r.right <= a.right;
  };
  auto level = [&](uint32_t h) {
    for (size_t i = 0; i < stack.size(); ++i)
      if (stack[i]->handle == h) return int(i);
    return h == 0 ? -1 : -2;
  };
  for (const Rect& r : all) {
    if (r.obscured == 0) {
      // Visible: inside its owner, and no window above the owner meets it.
      if (r.owner != 0 && !covers(area(stack[size_t(level(r.owner))]), r)) return "visible outside its owner: " + rect_text(r);
      for (size_t i = size_t(level(r.owner) + 1); i < stack.size(); ++i)
        if (meets(area(stack[i]), r)) return "visible rectangle under a window: " + rect_text(r);
    } else {
      // Covered: by an attached window above its owner, whose area holds
      // it, and the next one above the owner there: the window that was
      // topmost over it when it was covered (later windows go above it).
      const int by = level(r.obscured);
      if (by < 0 || by <= level(r.owner) || !covers(area(stack[size_t(by)]), r))
        return "covered rectangle under no window above it: " + rect_text(r);
      for (size_t i = size_t(level(r.owner) + 1); i < size_t(by); ++i)
        if (meets(area(stack[i]), r)) return "covered rectangle names a window above the next one over it: " + rect_text(r);
      // The names lead, window by window, to the topmost window over it.
      int top = -1;
      for (size_t i = 0; i < stack.size(); ++i)
        if (area(stack[i]).has(r.top, r.left)) top = int(i);
      uint32_t at = r.obscured;
      for (size_t hop = 0;; ++hop) {
        const auto next = std::find_if(all.begin(), all.end(), [&](const Rect& o) {
          return o.owner == at && o.top <= r.top && r.top <= o.bottom && o.left <= r.left && r.left <= o.right;
        });
        if (next == all.end() || hop > stack.size())
          return "the names from a covered rectangle lead nowhere: " + rect_text(r);
        if (next->obscured == 0) {
          if (top < 0 || at != stack[size_t(top)]->handle)
            return "the names from a covered rectangle end below the topmost window: " + rect_text(r);
          break;
        }
        at = next->obscured;
      }
    }
  }
  vis = rect_visible(s);  // in (top row, left column) order
  for (size_t a = 1; a < vis.size(); ++a)
    if (vis[a].top == vis[a - 1].top && vis[a].bottom != vis[a - 1].bottom)
      return "a row's band of two heights: " + rect_text(vis[a - 1]) + " and " + rect_text(vis[a]);
  return "";
}

uint32_t property_seed_count(uint32_t usual) {
  const char* v = std::getenv("KIVO_WM_SEEDS");
  const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? uint32_t(n) : usual;
}
