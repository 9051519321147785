// The scripted front end over a virtual screen (wmfe_script.h).
#include "screen/wmfe_script.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/com.h"
#include "screen/wm1_front.h"

namespace wm {

namespace {

struct ScriptedScreen {
  int32_t next_rows = 24, next_cols = 80;  // the size of the next attach
  std::vector<std::vector<Cell>> cells;
  std::map<std::string, uint32_t> keymaps;
  std::string clipboard;
  bool finished = false;
  bool suspended = false;
};
ScriptedScreen g_scr;

void log(const std::string& line) { wm_dbg_log(kLogFrontEnd, "fe " + line); }

int32_t rows() { return int32_t(g_scr.cells.size()); }
int32_t cols() { return g_scr.cells.empty() ? 0 : int32_t(g_scr.cells[0].size()); }

std::string trimmed(const std::string& name10) {
  std::string s = name10.substr(0, 10);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int scr_init(uint8_t flag) {
  log("init flag=" + std::to_string(flag));
  return 1;
}

void scr_trm_attach(uint8_t*) {
  g_scr.cells.assign(size_t(g_scr.next_rows), std::vector<Cell>(size_t(g_scr.next_cols)));
  com->com_scr_rows = com->com_scr_max_rows = com->com_act_rows = uint32_t(g_scr.next_rows);
  com->com_scr_cols = com->com_scr_max_cols = com->com_act_cols = uint32_t(g_scr.next_cols);
  log("attach " + std::to_string(g_scr.next_rows) + "x" + std::to_string(g_scr.next_cols));
}

uint32_t scr_keymap(const std::string& name10, const std::vector<uint8_t>& rows) {
  std::vector<KeymapRow> list;
  if (!keymap_rows_get(rows.data(), rows.size(), &list)) {
    log("keymap " + trimmed(name10) + " refused: no end row");
    return 0;
  }
  auto [it, added] = g_scr.keymaps.emplace(trimmed(name10), uint32_t(g_scr.keymaps.size() + 1));
  (void)added;
  log("keymap " + it->first + " rows=" + std::to_string(list.size()) + " handle=" + std::to_string(it->second));
  return it->second;
}

int scr_upd_scr(const LineUpdate& u) {
  const int64_t last = int64_t(u.col) + u.len - 1;
  if (u.row < 1 || u.row > rows() || u.col < 1 || u.len == 0 || last > cols() || u.text == nullptr) {
    log("upd refused row=" + std::to_string(u.row) + " col=" + std::to_string(u.col) +
        " len=" + std::to_string(u.len));
    return 0;
  }
  std::vector<Cell>& line = g_scr.cells[size_t(u.row - 1)];
  std::vector<Cell> next(line.begin() + (u.col - 1), line.begin() + last);
  for (size_t i = 0; i < u.len; ++i) next[i] = Cell{u.text[i], 0, 0};
  for (uint32_t i = 0; i < u.run_count; ++i) {
    AttrRun r = run_get(u.runs + i * kRunSize);
    const int64_t end = int64_t(r.col) + r.len - 1;
    if (r.len == 0 || r.col < u.col || end > last) {
      log("upd refused run col=" + std::to_string(r.col) + " len=" + std::to_string(r.len));
      return 0;
    }
    for (int64_t c = r.col; c <= end; ++c) {
      next[size_t(c - u.col)].mask = r.mask;
      next[size_t(c - u.col)].colour = r.colour;
    }
  }
  std::copy(next.begin(), next.end(), line.begin() + (u.col - 1));
  log("upd row=" + std::to_string(u.row) + " col=" + std::to_string(u.col) + " len=" + std::to_string(u.len) +
      " runs=" + std::to_string(u.run_count));
  return 1;
}

void scr_scroll(Pos tl, Pos size, int direction, int count) {
  log("scroll " + std::to_string(tl.row) + "," + std::to_string(tl.col) + " " + std::to_string(size.row) + "x" +
      std::to_string(size.col) + " dir=" + std::to_string(direction) + " count=" + std::to_string(count));
  // The area clipped to the screen, in 0-based inclusive bounds.
  const int64_t top = std::max<int64_t>(tl.row, 1) - 1, left = std::max<int64_t>(tl.col, 1) - 1;
  const int64_t bottom = std::min<int64_t>(int64_t(tl.row) + size.row - 1, rows()) - 1;
  const int64_t right = std::min<int64_t>(int64_t(tl.col) + size.col - 1, cols()) - 1;
  if (top > bottom || left > right || count <= 0 || direction < 0 || direction > 3) return;
  auto at = [](int64_t r, int64_t c) -> Cell& { return g_scr.cells[size_t(r)][size_t(c)]; };
  const int64_t dr = direction == 0 ? count : direction == 1 ? -count : 0;
  const int64_t dc = direction == 2 ? count : direction == 3 ? -count : 0;
  // Each cell takes the one count lines below (up), above (down), right
  // (left) or left (right) of it; walk so that no source is overwritten
  // before it is read.
  for (int64_t i = 0; i <= bottom - top; ++i) {
    const int64_t r = dr >= 0 ? top + i : bottom - i;
    for (int64_t j = 0; j <= right - left; ++j) {
      const int64_t c = dc >= 0 ? left + j : right - j;
      const int64_t sr = r + dr, sc = c + dc;
      at(r, c) = (sr >= top && sr <= bottom && sc >= left && sc <= right) ? at(sr, sc) : Cell{};
    }
  }
}

void scr_suspend() {
  g_scr.suspended = true;
  log("suspend");
}
void scr_resume() {
  g_scr.suspended = false;
  log("resume");
}
void scr_finish() {
  g_scr.finished = true;
  log("finish");
}

int scr_write_to_clipboard(const char* text, size_t len) {
  g_scr.clipboard.assign(text, len);
  log("clipboard write len=" + std::to_string(len));
  return 1;
}

int scr_read_from_clipboard(char* buf, size_t size, size_t* len) {
  const size_t n = std::min(size, g_scr.clipboard.size());
  if (n != 0) std::memcpy(buf, g_scr.clipboard.data(), n);
  *len = n;
  log("clipboard read len=" + std::to_string(n));
  return 1;
}

void scr_set_size_for_tests(int32_t r, int32_t c) {
  g_scr.next_rows = r;
  g_scr.next_cols = c;
}

std::vector<std::string> scr_rows_for_tests() {
  std::vector<std::string> out;
  for (const auto& line : g_scr.cells) {
    std::string s;
    for (const Cell& c : line) s += c.ch;
    out.push_back(s);
  }
  return out;
}

const std::vector<std::vector<Cell>>& scr_cells_for_tests() { return g_scr.cells; }
bool scr_finished_for_tests() { return g_scr.finished; }
void scr_reset_for_tests() { g_scr = ScriptedScreen{}; }

}  // namespace wm
