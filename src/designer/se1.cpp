// The statement editor's core (se.h): loading a set into lines, the
// mapping of keys to commands and scrolling.
#include <algorithm>
#include <cstring>

#include "designer/se.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {
constexpr const char* kModule = "SE1.C";

bool in_block_mode(uint16_t mode) { return (mode & kSeBlockModes) != 0; }
}  // namespace

// The screen counts as at least 24 rows and six are kept back, so 24 gives 18, 43 gives 37, and a
// reported 10 still gives 18.
int se_stmt_rows(int scr_rows) { return std::max(scr_rows, 24) - 3 - 3; }

uint32_t se_line_no(const SeLine* line) { return line != nullptr ? get_le32(line->stmt + kStmtSeq) : 0; }

// Counts from 1 by walking the links; 0 or a number past the end gives null.
SeLine* se_line_at(const SeEditBlk& blk, size_t n) {
  SeLine* l = blk.lines.head[0];
  for (size_t i = 1; l != nullptr && i < n; ++i) l = se_next(l);
  return n == 0 ? nullptr : l;
}

SeLine* se_add_line(SeEditBlk* blk, const uint8_t* rec) {
  SeLine* line = nullptr;
  NEW_LINE(&line, rec, &blk->lines);
  ++blk->line_cnt;
  // The sequence in the caller's record is replaced by the line's position, so line numbers run 1,
  // 2, 3 whatever gaps the file had. se_link_before relies on the line being added at the tail.
  put_le32(line->stmt + kStmtSeq, uint32_t(blk->line_cnt));
  return line;
}

void se_free_lines(SeEditBlk* blk) {
  while (SeLine* l = blk->lines.head[0]) OLD_LINE(l, &blk->lines);
  blk->line_cnt = 0;
  // Both pointers refer to lines just released, so they must not outlive the loop.
  blk->top_line = blk->cur_line = nullptr;
}

SeEditBlk::~SeEditBlk() { se_free_lines(this); }

void se_fix_end(SeEditBlk* blk) {
  const size_t top = se_top_no(*blk);
  // Lines from the top one to the last, both included: 40 lines with the top at 24 leave 17, which
  // is under 18 rows and sets at_end.
  const size_t after = top == 0 ? 0 : blk->line_cnt - top + 1;
  blk->at_end = after < size_t(blk->rows);
}

void se_load(SeEditBlk* blk, const std::vector<SeRec>& recs, uint32_t position) {
  blk->row = 2;
  blk->col = 1;
  blk->at_end = false;
  blk->upcase = true;
  blk->redraw_marks = false;
  blk->mode = SE_MODE_NORMAL;
  se_free_lines(blk);
  size_t from = 0;
  // A leading STMT_DEBUG record is the stamp; it is kept aside in stamp_rec and never becomes an
  // editable line.
  if (!recs.empty() && get_le16(recs[0].data() + kStmtOpcode) == STMT_DEBUG) {
    blk->stamp_rec = recs[0];
    from = 1;
  }
  SeLine* cursor = nullptr;
  for (size_t i = from; i < recs.size(); ++i) {
    SeRec rec = recs[i];
    se_preprocess_dstmt(rec.data(), 1);
    const bool here = get_le32(rec.data() + kStmtSeq) == position;
    SeLine* line = se_add_line(blk, rec.data());
    if (here && cursor == nullptr) cursor = line;
  }
  blk->top_line = blk->lines.head[0];
  if (cursor != nullptr) {
    // Half a screen down: the top moves up rows/2 lines, then on up while
    // the lines from the top would not fill the area.
    SeLine* top = cursor;
    for (int i = 0; i < blk->rows / 2 && se_prev(top) != nullptr; ++i, top = se_prev(top)) ++blk->row;
    const long n = long(blk->line_cnt);
    // With only 30 lines the top goes on from 21 to 14 and the row to 18; the 17 lines left are
    // what se_fix_end takes as the end.
    while (se_prev(top) != nullptr && n - long(se_line_no(top)) + 2 < blk->rows) {
      top = se_prev(top);
      ++blk->row;
    }
    blk->top_line = top;
  }
  se_fix_end(blk);
}

// Returns a command, or the key itself when no step claims it. It also changes blk->mode, so it
// must run once per key press.
int se_option_override(SeEditBlk* blk, int key, int xcopy) {
  const bool have_lines = blk->line_cnt != 0;
  // 1-2.
  if (key == SE_KEY_HELP_ITEM) key = SE_KEY_HELP_OPT;
  const uint8_t f = blk->show_flags;
  if (f == 0x20 || f == 0x80 || (f == 0x10 && !have_lines)) return SE_CMD_NONE;
  if (key >= 100 && key <= 108) return SE_CMD_NONE;
  const bool scroll = key >= SE_KEY_SCROLL_1ST && key <= SE_KEY_SCROLL_DOWN;
  // 3.
  if (in_block_mode(blk->mode) && blk->mode != SE_MODE_SELECTED) {
    if (!scroll && key != 4) {
      if (key == 7 || key == SE_KEY_CANCEL || key == SE_KEY_HELP_OPT) {
      } else if (key == 13 || key == SE_KEY_ENTER) {
        if (blk->mode == SE_MODE_MOVE_TO) return SE_CMD_MOVE_TO;
        if (blk->mode == SE_MODE_COPY_TO) return SE_CMD_COPY_TO;
        key = SE_KEY_ENTER;
      } else {
        return SE_CMD_NONE;
      }
    }
  } else if (xcopy != 0) {
    if (key == 13) key = SE_KEY_ENTER;
    else if (key == 2 || key == 3 || key == 5 || key == 6 || key == 21 || key == SE_KEY_ADD || key == SE_KEY_DELETE ||
             key == SE_KEY_CHANGE)
      return SE_CMD_NONE;
  } else if (blk->mode == SE_MODE_SELECTED) {
    if (key == 3 || key == SE_KEY_ENTER) {
      blk->mode = SE_MODE_SELECTION_OP;
      return 3;
    }
    if (key == 2 || key == 21) {
      blk->mode = SE_MODE_SELECTION_OP;
      return 21;
    }
    if (key == 4 || key == SE_KEY_DELETE) {
      blk->mode = SE_MODE_SELECTION_OP;
      return SE_KEY_DELETE;
    }
    if (key != 7 && key != SE_KEY_CANCEL) return SE_CMD_NONE;
  }
  // 4.
  if (key == SE_KEY_CHANGE && blk->mode != SE_MODE_COPY_TO && blk->mode != SE_MODE_MOVE_TO && have_lines)
    return SE_CMD_EDIT;
  // 5.
  if ((key == SE_KEY_DELETE || key == 2 || key == 21 || key == 23 || key == 3) && have_lines && blk->row >= 1 &&
      blk->row <= blk->rows + 2) {
    // Keys that reach this choice without a case of their own, 21 and SE_KEY_DELETE, start a
    // delete.
    blk->mode = key == 2 ? SE_MODE_MOVE_THRU : key == 23 ? SE_MODE_SELECT_THRU : key == 3 ? SE_MODE_COPY_THRU
                                                                                   : SE_MODE_DELETE_THRU;
    return SE_CMD_MARK;
  }
  // 6.
  if (key == SE_KEY_ENTER && (blk->mode == SE_MODE_DELETE_THRU || blk->mode == SE_MODE_MOVE_THRU ||
                              blk->mode == SE_MODE_SELECT_THRU || blk->mode == SE_MODE_COPY_THRU))
    return SE_CMD_EXEC;
  // Tested after the marked range above, so Enter on a pending range executes it even when xcopy
  // is set.
  if ((key == SE_KEY_ENTER || key == SE_KEY_CANCEL) && xcopy != 0) return SE_CMD_XCOPY;
  // 7.
  if (key == SE_KEY_ADD && blk->row >= 2 && blk->row <= blk->rows + 1) return SE_CMD_INSERT;
  // 8.
  if (key == 7 && (blk->mode == SE_MODE_MOVE_TO || blk->mode == SE_MODE_SELECTED || blk->mode == SE_MODE_COPY_TO))
    return SE_CMD_RESPECIFY;
  if (key == 7 && blk->mode == SE_MODE_NORMAL) {
    blk->mode = SE_MODE_SELECT_THRU;
    return SE_CMD_MARK;
  }
  // 9.
  if (key == 8 && blk->mode == SE_MODE_NORMAL) return 22;
  return key;
}

// Moves the window one line towards the end; the row drops by one so the cursor stays on its
// statement until it reaches row 2.
void se_scroll_down(SeEditBlk* blk) {
  if (blk->at_end) return;
  if (se_next(blk->top_line) != nullptr) blk->top_line = se_next(blk->top_line);
  se_fix_end(blk);
  if (blk->row > 2) --blk->row;
}

void se_scroll_up(SeEditBlk* blk) {
  if (se_prev(blk->top_line) == nullptr) return;
  blk->top_line = se_prev(blk->top_line);
  se_fix_end(blk);
  if (blk->row < blk->rows + 1) ++blk->row;
}

void se_scroll(SeEditBlk* blk, int key) {
  const size_t n = blk->line_cnt;
  switch (key) {
    case SE_KEY_SCROLL_1ST: {
      const long k = long(se_top_no(*blk)) + blk->row - 2;
      if (k + 1 <= blk->rows) blk->row = int(k + 1);
      blk->top_line = blk->lines.head[0];
      break;
    }
    case SE_KEY_SCROLL_LAST:
      if (n >= size_t(blk->rows)) {
        blk->top_line = se_line_at(*blk, n - size_t(blk->rows - 2));
        blk->row = blk->rows;
      } else {
        blk->row = int(n) + 1;
      }
      break;
    case SE_KEY_SCROLL_PREV:
    case SE_KEY_SCROLL_NEXT:
      // Steps one line fewer than the area holds, so a line of the old page stays in view; the
      // single steps apply their own limits.
      for (int i = 0; i < blk->rows - 1; ++i) key == SE_KEY_SCROLL_NEXT ? se_scroll_down(blk) : se_scroll_up(blk);
      break;
    // The names describe the text's movement: text going up means the window goes down.
    case SE_KEY_SCROLL_UP: se_scroll_down(blk); break;
    case SE_KEY_SCROLL_DOWN: se_scroll_up(blk); break;
    default: os_fault(kModule, __LINE__, "%s", "scroll() - unexpected case switch"); return;
  }
  // Needed for the first and last cases, which set top_line directly.
  se_fix_end(blk);
}
