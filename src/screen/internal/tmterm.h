// The local terminal's record, shared by its output (tmunix.cpp) and its
// input loop (tminput.cpp); nothing outside the terminal includes it.
#pragma once

#include <cstdint>
#include <memory>

#include "screen/internal/tmunix.h"

namespace wm {

struct Terminal {
  std::unique_ptr<std::unique_ptr<TmCell[]>[]> rows;  // null rows read as blank cells
  uint8_t nrows = 0, ncols = 0;
  uint8_t cur_row = 0, cur_col = 0;  // 0-based
  std::unique_ptr<uint8_t[]> saved;  // the compared rows' characters, after the first save
  std::unique_ptr<uint8_t[]> cut;    // the input loop's cut buffer, one byte per column
  uint16_t cut_len = 0;
};

// The cells of row r (0-based), allocated when missing and `make` is set;
// null when missing (or out of memory).
TmCell* row_of(Terminal& t, int r, bool make);
// Draws the cell at (r, c) (0-based) and sends it to the terminal.
void tm_draw_cell(Terminal& t, int r, int c);
// The terminal record while curses runs on the terminal; null otherwise.
Terminal* tm_terminal();

}  // namespace wm
