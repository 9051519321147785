// The local terminal's start in a test's child on a pseudo-terminal.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm3_pos.h"

// True when the terminal started and attached.
inline bool start_terminal() {
  com_fill();
  com->com_conn = 1;  // an internal fault comes back instead of asking the console
  com->com_detached = 0;
  wm::tm_reset_for_tests();
  if (wm::tm_init(0) == 0) return false;
  wm::tm_trm_attach(com->com_trm);
  return true;
}

// The edit location of a 1-based position in a list of fields (each with
// row, col and an edit buffer `buf`): the field's index + 1 is its flag.
template <typename Field>
int fields_get_ed(std::vector<Field>& fields, wm::Pos p, wm::EditLoc* out) {
  for (size_t i = 0; i < fields.size(); ++i) {
    Field& f = fields[i];
    const int at = p.col - f.col;
    if (p.row != f.row || at < 0 || at >= int(f.buf.size())) continue;
    out->text = f.buf.data() + at;
    out->count = int32_t(f.buf.size()) - at;
    out->flag = uint32_t(i + 1);
    return 1;
  }
  return 0;
}

// Writes a text at a 1-based position of the terminal's model, its cells
// with the attribute mask: 1, or 0 outside the screen.
inline int put_model_text(int row, int col, const std::string& text, uint32_t mask) {
  std::vector<uint8_t> run(wm::kRunSize);
  wm::run_put(run.data(), wm::AttrRun{uint16_t(col), uint16_t(text.size()), mask, 0});
  wm::LineUpdate u;
  u.len = uint16_t(text.size()), u.text = text.data(), u.row = row, u.col = col;
  u.runs = run.data(), u.run_count = 1;
  return wm::tm_upd_scr(com->com_trm, u);
}

// Keymap rows of ESC and a letter for each (letter, code).
inline std::vector<wm::KeymapRow> escape_key_rows(std::initializer_list<std::pair<char, uint16_t>> keys) {
  std::vector<wm::KeymapRow> rows;
  for (auto [c, code] : keys) {
    wm::KeymapRow r;
    for (auto& w : r.seq) w = 0xFFFF;
    r.code = code, r.seq[0] = 27, r.seq[1] = uint8_t(c);
    rows.push_back(r);
  }
  return rows;
}
