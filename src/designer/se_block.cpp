// The statement editor's block commands (se.h): Delete, Move, Copy and
// Select over a range of statements, through the paste buffer and the
// clipboard.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "session/la.h"

namespace {

// Carries a block command through its stages, with the mode in the edit block as the state.
// del_move_copy marks the first line, exec fixes the other end and copies the range into the paste
// file, and use_buf inserts that file at the cursor; se_respecify and se_block_cancel step back
// using the view saved at the start. A selection stops after exec and is finished by copy_or_cut.
// Lines are found by their list numbers, so each change to the list is followed by a renumbering
// before the window is filled and the screen assembled.
constexpr const char* kModule = "SE7.C";
constexpr uint32_t kMsgEmptyList = 511060;

// Just sets a bit in show_flags; nothing is shown or sounded at this point.
void beep(SeEditBlk* blk) { blk->show_flags |= 0x04; }

// The line on the cursor row; the last line when the row lies below it.
SeLine* cursor_or_last(const SeEditBlk& blk) {
  SeLine* l = blk.top_line;
  // The top line stands on screen row 2, so row 5 means three steps down. The walk stops at the
  // last line if the list ends earlier.
  for (int i = 2; l != nullptr && i < blk.row && se_next(l) != nullptr; ++i) l = se_next(l);
  return l != nullptr ? l : blk.lines.head[1];
}

void empty_buffer(SeEditBlk* blk, const char* fail) {
  if (blk->paste_arb != nullptr && !fm_del_all(blk->paste_arb)) os_fault(kModule, __LINE__, "%s", fail);
  blk->paste_cnt = 0;
}

void to_buffer(SeEditBlk* blk, const uint8_t* stmt) {
  // Without a paste file the statement is dropped and paste_cnt stays as it was, which copy_or_cut
  // uses to leave out its message.
  if (blk->paste_arb == nullptr) return;
  SeRec rec{};
  std::memcpy(rec.data(), stmt, kStmtRecSize);
  se_at_rec(blk->paste_arb, rec.data(), 0);
  if (!fm_write(blk->paste_arb)) os_fault(kModule, __LINE__, "%s", "exec() - fm_write");
  ++blk->paste_cnt;
}

// A line removed with top_line kept on a line that stays; `end_shown`
// tells whether the end of the list is on the screen.
void remove_line(SeEditBlk* blk, SeLine* l, bool end_shown) {
  if (se_line_no(l) >= se_top_no(*blk) && se_next(blk->top_line) != nullptr) blk->top_line = se_next(blk->top_line);
  if (end_shown && se_prev(blk->top_line) != nullptr) blk->top_line = se_prev(blk->top_line);
  // The block's pointers must leave the line before OLD_LINE takes it out of the list, and se_next
  // can be asked only while it is still linked.
  if (blk->top_line == l) blk->top_line = se_next(l);
  if (blk->cur_line == l) blk->cur_line = nullptr;
  OLD_LINE(l, &blk->lines);
  --blk->line_cnt;
  blk->modified = true;
}

// The window filled down to "[END]" after the list shrank.
void fill_window(SeEditBlk* blk) {
  if (blk->top_line == nullptr || blk->top_line == blk->lines.head[0]) return;
  const size_t n = size_t(std::max(int(com->com_scr_rows), 24) - 6);
  // Counts the lines from the top line to the end, which needs current numbers, so se_renumber has
  // to run first. On a 24-row screen n is 18 and the goal 17: with 30 lines and the top at 28 the
  // count is 3, and fourteen steps back put the top at 14. A short list stops at its first line.
  size_t from_top = blk->line_cnt - se_top_no(*blk) + 1;
  while (from_top < n - 1 && se_prev(blk->top_line) != nullptr) {
    blk->top_line = se_prev(blk->top_line);
    ++from_top;
  }
}

void copied_message(SeEditBlk* blk) {
  save_buffer_to_system_clipboard(blk);
  char msg[80];
  // paste_cnt must already be final here, so this is called after the range has been taken.
  std::snprintf(msg, sizeof msg, "%d statement%s copied to system clipboard", blk->paste_cnt,
                blk->paste_cnt < 2 ? "" : "s");
  blk->messages.push_back(msg);
}

// The range's lines into the paste buffer (`copy`) and removed (`remove`).
void take_range(SeEditBlk* blk, bool copy, bool remove, bool end_shown) {
  SeLine* l = blk->lines.head[0];
  while (l != nullptr && int(se_line_no(l)) < blk->range_lo) l = se_next(l);
  while (l != nullptr && int(se_line_no(l)) <= blk->range_hi) {
    // The successor is fetched first because remove_line may take the current line out of the
    // list.
    SeLine* next = se_next(l);
    if (copy) to_buffer(blk, l->stmt);
    if (remove) remove_line(blk, l, end_shown || blk->at_end);
    l = next;
  }
  // Renumbering waits until the loop is over, since the range test compares the numbers the lines
  // had when the range was marked. fill_window then needs the new ones.
  se_renumber(blk);
  fill_window(blk);
  se_fix_end(blk);
}

void end_block(SeEditBlk* blk) {
  blk->range_lo = blk->range_hi = 0;
  blk->mode = SE_MODE_NORMAL;
  se_set_menu(blk, 0);
}

}  // namespace

// Zero and negative numbers are turned away before the cast, which would make a negative one a
// huge position.
SeLine* se_line_of_seq(const SeEditBlk& blk, int n) { return n > 0 ? se_line_at(blk, size_t(n)) : nullptr; }

// Starts the range for the mode the caller has already set. With any mode but the four listed it
// begins a copy and clears what the paste buffer held.
int del_move_copy(SeEditBlk* blk) {
  switch (blk->mode) {
    case SE_MODE_DELETE_THRU: se_set_menu(blk, 18); break;
    case SE_MODE_MOVE_THRU: se_set_menu(blk, 5); break;
    case SE_MODE_COPY_THRU: se_set_menu(blk, 7); break;
    case SE_MODE_SELECT_THRU: se_set_menu(blk, 20); break;
    default:
      blk->mode = SE_MODE_COPY_THRU;
      se_set_menu(blk, 7);
      empty_buffer(blk, "del_move_copy() - fm_del_all");
  }
  SeLine* l = cursor_or_last(*blk);
  // The range begins as a single line, and exec later widens it up or down from there.
  blk->range_lo = blk->range_hi = int(se_line_no(l));
  // This view and line number are what se_respecify and se_block_cancel go back to.
  blk->respecify_line = blk->top_line;
  blk->respecify_row = blk->row;
  blk->respecify_sno = blk->range_lo;
  blk->redraw_marks = true;
  return 1;
}

void se_respecify(SeEditBlk* blk) {
  blk->top_line = blk->respecify_line != nullptr ? blk->respecify_line : blk->lines.head[0];
  blk->row = blk->respecify_row;
  blk->range_lo = blk->range_hi = blk->respecify_sno;
  if (blk->mode == SE_MODE_MOVE_TO) {
    blk->mode = SE_MODE_MOVE_THRU;
    se_set_menu(blk, 5);
  } else if (blk->mode == SE_MODE_SELECTED) {
    blk->mode = SE_MODE_SELECT_THRU;
    se_set_menu(blk, 20);
  } else if (blk->mode == SE_MODE_DELETE_THRU) {
    // The mode is unchanged, but the menu must return from the confirmation that exec set to the
    // one for choosing the range.
    se_set_menu(blk, 18);
  } else {
    blk->mode = SE_MODE_COPY_THRU;
    se_set_menu(blk, 7);
  }
  se_fix_end(blk);
  asm_scr(blk, -1, "se_edit() - wm_write_reg");
  blk->redraw_marks = true;
}

void se_block_cancel(SeEditBlk* blk) {
  // The modes are tested as bits. The old view returns only while the range is still being chosen;
  // once a target is awaited or a selection stands, the user stays where they have scrolled to.
  if (blk->respecify_line != nullptr && (blk->mode & (SE_MODE_MOVE_TO | SE_MODE_COPY_TO | SE_MODE_SELECTED)) == 0) {
    blk->top_line = blk->respecify_line;
    blk->row = blk->respecify_row;
  }
  blk->range_lo = blk->range_hi = 0;
  se_fix_end(blk);
  asm_scr(blk, -1, "se_edit() - wm_write_reg");
  cancel(blk);
}

int exec(SeEditBlk* blk) {
  const int at = int(se_top_no(*blk)) + blk->row - 2;
  // The marked line stays one end of the range. Marked at 20, a cursor at 13 gives 13 to 20, while
  // one at 25 in a list of 22 lines gives 20 to 22.
  if (at >= blk->range_lo) blk->range_hi = std::min(at, int(blk->line_cnt));
  else blk->range_lo = at;
  blk->redraw_marks = true;
  bool cancelled = false;
  // Deleting more than one line asks for confirmation; a single line goes at once.
  if (blk->mode == SE_MODE_DELETE_THRU && blk->range_hi > blk->range_lo) {
    se_set_menu(blk, 19);
    for (;;) {
      hilight_range(blk);
      int key = 0;
      (void)se_exchange(blk, &key, "exec() - wm_show");
      if (key == SE_KEY_HELP_OPT || key == SE_KEY_HELP_ITEM) {
        se_help(blk);
        continue;
      }
      if (key == 7) {
        se_respecify(blk);
        return 1;
      }
      if (key == 13 || key == SE_KEY_ENTER) break;
      if (key == SE_KEY_CANCEL) {
        blk->top_line = blk->respecify_line;
        blk->row = blk->respecify_row;
        blk->range_lo = blk->range_hi = 0;
        // The mode is still the delete one, so the switch below ends the block, while this flag
        // keeps the buffer and the list untouched.
        cancelled = true;
        break;
      }
      beep(blk);
    }
  }
  // A selection takes nothing yet, because copy_or_cut decides later whether to copy, cut or
  // delete it.
  if (blk->mode != SE_MODE_SELECT_THRU && !cancelled) {
    empty_buffer(blk, "exec() - fm_del_all");
    const bool del = blk->mode == SE_MODE_DELETE_THRU;
    // Worked out before any removal, since remove_line may clear cur_line.
    const bool end_shown = blk->at_end || (blk->cur_line != nullptr && se_next(blk->cur_line) == nullptr);
    // A move just copies at this stage. The original lines stay in the list until use_buf has a
    // target, so cancelling in between loses nothing.
    take_range(blk, true, del, end_shown);
    if (!del) copied_message(blk);
  }
  switch (blk->mode) {
    case SE_MODE_MOVE_THRU:
      blk->mode = SE_MODE_MOVE_TO;
      se_set_menu(blk, 6);
      break;
    case SE_MODE_COPY_THRU:
      blk->mode = SE_MODE_COPY_TO;
      se_set_menu(blk, 8);
      break;
    case SE_MODE_SELECT_THRU:
      blk->mode = SE_MODE_SELECTED;
      se_set_menu(blk, 21);
      break;
    default: end_block(blk);
  }
  se_fix_end(blk);
  asm_scr(blk, -1, "exec() - wm_upd_reg");
  blk->redraw_marks = true;
  return 1;
}

int use_buf(SeEditBlk* blk, int cmd) {
  SeLine* target = se_cursor_line(*blk);
  if (cmd == SE_CMD_MOVE_TO) {
    const int t = int(se_line_no(target));
    // The range is about to be removed, so a target inside it would vanish before the insert. The
    // mode and buffer are kept and another target can be chosen.
    if (target != nullptr && t >= blk->range_lo && t <= blk->range_hi) {
      beep(blk);
      return 1;
    }
    SeLine* l = blk->lines.head[0];
    while (l != nullptr) {
      SeLine* next = se_next(l);
      const int n = int(se_line_no(l));
      if (n >= blk->range_lo && n <= blk->range_hi) {
        if (blk->top_line == l) blk->top_line = next;
        if (blk->cur_line == l) blk->cur_line = nullptr;
        OLD_LINE(l, &blk->lines);
        --blk->line_cnt;
      }
      l = next;
    }
    se_renumber(blk);
  }
  // Clearing the top line lets the first inserted statement become the top of an emptied list.
  if (blk->line_cnt == 0) blk->top_line = nullptr;
  if (blk->paste_arb != nullptr) {
    SeRec rec{};
    se_at_rec(blk->paste_arb, rec.data(), 0);
    // End of file or no record found means an empty buffer and is not a fault; the read loop then
    // ends at once.
    if (!fm_start(blk->paste_arb) && blk->paste_arb->arb_stat != FI_EOF && blk->paste_arb->arb_stat != FI_NOF)
      os_fault(kModule, __LINE__, "%s", "use_buf() - fm_start failed");
    for (;;) {
      se_at_rec(blk->paste_arb, rec.data(), 0);
      if (!fm_rdnxt(blk->paste_arb)) break;
      // Inserted statements, moved ones included, are stamped as added by this session's user.
      audit_update_add(blk, rec.data());
      // The target stays the same for the whole loop, so the buffer's order is kept: A and then B
      // before X gives A, B, X.
      SeLine* line = se_link_before(blk, target, rec.data());
      // When the insert goes ahead of the first line and that line was on top, the view moves up
      // to show the new one.
      if (target != nullptr && blk->top_line == target && se_prev(line) == nullptr) blk->top_line = line;
      if (blk->top_line == nullptr) blk->top_line = line;
    }
  }
  se_renumber(blk);
  fill_window(blk);
  blk->modified = true;
  empty_buffer(blk, "use_buf() - fm_del_all");
  end_block(blk);
  se_fix_end(blk);
  asm_scr(blk, -1, "use_buf() - wm_upd_reg failed");
  return 1;
}

int copy_or_cut(SeEditBlk* blk, int key) {
  // Keys 21 and SE_KEY_DELETE remove lines and need the edit mode check; key 3 just copies and
  // passes without it.
  const bool changes = key == 21 || key == SE_KEY_DELETE;
  if (changes && !se_check_mode(blk)) return 0;
  if (blk->line_cnt == 0) {
    if (blk->msg_list != 0) la_add_msg_ex(blk->msg_list, 0, kMsgEmptyList, 0);
    return 0;
  }
  if (key == 3 || key == 21 || key == SE_KEY_DELETE) {
    // A plain delete leaves the paste buffer as it was, unlike a cut, which replaces its contents.
    const bool copy = key != SE_KEY_DELETE;
    if (copy) empty_buffer(blk, "exec() - fm_del_all");
    take_range(blk, copy, changes, false);
    if (copy && blk->paste_cnt > 0) copied_message(blk);
  }
  if (changes) blk->modified = true;
  end_block(blk);
  se_fix_end(blk);
  asm_scr(blk, -1, "exec() - wm_upd_reg");
  return 1;
}

std::string se_clipboard_text(SeEditBlk* blk) {
  std::string out;
  if (blk->paste_arb == nullptr) return out;
  // The separator can be set through the environment and is a newline otherwise. It follows each
  // statement, the last one included.
  const char* env = std::getenv("client.line.separator");
  const std::string sep = env != nullptr ? env : "\n";
  SeRec rec{};
  se_at_rec(blk->paste_arb, rec.data(), 0);
  if (!fm_start(blk->paste_arb)) return out;
  for (;;) {
    se_at_rec(blk->paste_arb, rec.data(), 0);
    if (!fm_rdnxt(blk->paste_arb)) break;
    char line[kSeLineWidth];
    // Blanks fill the line beforehand so the text's end can be found by trimming; a blank
    // statement becomes a bare separator.
    std::memset(line, ' ', sizeof line);
    se_gen_stmt(line, sizeof line, rec.data());
    size_t n = sizeof line;
    while (n > 0 && line[n - 1] == ' ') --n;
    out.append(line, n);
    out += sep;
  }
  return out;
}

void save_buffer_to_system_clipboard(SeEditBlk* blk) {
  const std::string text = se_clipboard_text(blk);
  (void)wm_write_to_clipboard(text.data(), text.size());
}
