// Showing one line of the list near the middle of the statement window
// (se.h): the search's hit line and the browse's target.
#include "designer/se.h"

void se_center_around_line(SeEditBlk* blk, SeLine* line) {
  if (line == nullptr) return;
  // Back from the line while the window has room above it.
  SeLine* top = line;
  int above = 0;
  while (se_prev(top) != nullptr && above < blk->rows - 1) {
    top = se_prev(top);
    ++above;
  }
  // Forward again while the line sits below the middle row and lines
  // follow it.
  const bool followed = se_next(line) != nullptr;
  while (followed && above > blk->rows / 2) {
    top = se_next(top);
    --above;
  }
  // The last line keeps a row for "[END]" below it.
  if (!followed && top != line) {
    top = se_next(top);
    --above;
  }
  blk->top_line = top;
  blk->row = 2 + above;
  se_fix_end(blk);
  if (blk->wnd[SE_WND_STMT] != 0) asm_scr(blk);
}
