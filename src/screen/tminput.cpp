// The input loop of the local terminal (tminput.h).
#include "screen/internal/tminput.h"
#include "screen/internal/tmscript.h"

// Must stand before curses.h is included: it stops the header from defining its calls as
// function-like macros, which would rewrite ordinary C++ names spelled the same way.
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>
#include "screen/internal/tminput_state.h"

using namespace wm::tminput_state;

namespace wm {

namespace tminput_state {

// Stands in a cell for a blank of a fill run. It is below 32, so buffer_char turns it into a space
// and the edit text gets a space where the screen holds the marker.
constexpr uint8_t kFillMarker = 1;

InputState g;

// The cursor of one pass, 0-based.
struct Cursor {
  int row = 0, col = 0;
};

// Null when row_of gives no row. The column is not checked, so a caller must keep it between 0 and
// ncols - 1.
TmCell* cell_at(Terminal& t, int r, int c) {
  TmCell* cells = row_of(t, r, true);
  return cells != nullptr ? &cells[c] : nullptr;
}

bool pseudo_fill(const TmCell* cell) {
  return cell != nullptr && (cell->attr & kAttrFill) == kAttrFill && (cell->border & 0x0F) == 0;
}

// What the edit buffer stores for a cell's character.
char buffer_char(uint8_t ch) { return ch < 32 ? ' ' : char(ch); }

// Moves one cell and wraps at both ends. On 24 rows of 80 columns, forward from (23, 79) gives (0,
// 0), and backward from (0, 0) gives (23, 79).
void step(const Terminal& t, Cursor* c, bool forward) {
  if (forward) {
    if (++c->col >= t.ncols) c->col = 0, c->row = c->row + 1 >= t.nrows ? 0 : c->row + 1;
  } else if (--c->col < 0) {
    c->col = t.ncols - 1, c->row = c->row == 0 ? t.nrows - 1 : c->row - 1;
  }
}

// The editable run at the cursor, as the local keys use it.
struct Run {
  int start = 0, len = 0;
  bool fill = false;
  int end() const { return start + len; }  // one past the last column
};
// A length of 0 means the cursor is not on an editable cell; start then stays 0 and says nothing,
// so test len before using start or end(). The run stays within one row because extent does. The
// fill flag is taken from the cursor's cell and then applied to the whole run.
Run run_at(Terminal& t, const Cursor& c) {
  Run r;
  extent(t, c.row, c.col, &r.start, &r.len, kMaskEditable);
  r.fill = r.len > 0 && pseudo_fill(cell_at(t, c.row, c.col));
  return r;
}

// The edit location at a 0-based position.
bool edit_at(const InputIo& io, int row, int col, EditLoc* ed) {
  *ed = EditLoc{};
  // The callback counts rows and columns from 1. A location that comes back without text is
  // treated as none, so callers may index ed->text up to ed->count.
  return io.get_ed(Pos{row + 1, col + 1}, ed) != 0 && ed->text != nullptr;
}

// Clears the cell at column c of a run and the edit character i.
void clear_pos(Terminal& t, int row, int c, const Run& run, EditLoc& ed, int i) {
  if (TmCell* cell = cell_at(t, row, c)) cell->ch = run.fill ? kFillMarker : ' ';
  // The edit text can be shorter than the run on screen, so the cell is cleared even where the
  // text has no character i.
  if (i >= 0 && i < ed.count) ed.text[i] = ' ';
}

// The run at the cursor and the edit location there, for the keys that
// need both; beeps when either is missing.
bool run_and_edit(Terminal& t, const Cursor& cur, const InputIo& io, Run* run, EditLoc* ed) {
  *run = run_at(t, cur);
  if (run->len > 0 && edit_at(io, cur.row, cur.col, ed)) return true;
  beep();
  return false;
}

// Opens a blank at the cursor by shifting the rest of the run right; its last character is lost.
// With "ABCD" and the cursor on B, the run becomes "A BC". The edit location was fetched at the
// cursor, so ed.text[0] belongs to the cursor's cell and not to the start of the run.
void insert_char(Terminal& t, const Cursor& cur, const InputIo& io) {
  Run run;
  EditLoc ed;
  if (!run_and_edit(t, cur, io, &run, &ed)) return;
  TmCell* cells = row_of(t, cur.row, true);
  const int n = run.end() - cur.col;
  // Goes from right to left so that each cell is read before it is overwritten; the other way
  // round the cursor's character would be copied across the whole run.
  for (int i = n - 1; i > 0; --i) {
    cells[cur.col + i].ch = cells[cur.col + i - 1].ch;
    if (i < ed.count) ed.text[i] = buffer_char(cells[cur.col + i].ch);
  }
  clear_pos(t, cur.row, cur.col, run, ed, 0);
  io.set_changed(ed.flag);
  for (int i = 0; i < n; ++i) tm_draw_cell(t, cur.row, cur.col + i);
}

// Closes the gap at the cursor by shifting the rest of the run left and blanking its last cell:
// "ABCD" with the cursor on B becomes "ACD ". Unlike insert_char, it reports a change only when a
// character of the edit text really differs, so deleting in a blank field leaves it unchanged.
void delete_char(Terminal& t, const Cursor& cur, const InputIo& io) {
  Run run;
  EditLoc ed;
  if (!run_and_edit(t, cur, io, &run, &ed)) return;
  TmCell* cells = row_of(t, cur.row, true);
  const int n = run.end() - cur.col;
  for (int i = 0; i + 1 < n; ++i) {
    cells[cur.col + i].ch = cells[cur.col + i + 1].ch;
    if (i < ed.count && ed.text[i] != buffer_char(cells[cur.col + i].ch)) {
      ed.text[i] = buffer_char(cells[cur.col + i].ch);
      io.set_changed(ed.flag);
    }
  }
  // Has to look at the last character before clear_pos blanks it, or the comparison would find a
  // space each time.
  if (n - 1 < ed.count && ed.text[n - 1] != ' ') io.set_changed(ed.flag);
  clear_pos(t, cur.row, run.end() - 1, run, ed, n - 1);
  for (int i = 0; i < n; ++i) tm_draw_cell(t, cur.row, cur.col + i);
}

// Removes what stands left of the cursor and moves the rest to the start of the run. For "ABCDEF"
// in columns 10 to 15 with the cursor at 12, moved is 16 - 12 = 4: columns 10 to 13 get "CDEF", 14
// and 15 are cleared, and the cursor goes to 10. The edit location is asked for at run.start, so
// that index i counts from there in both the cells and the text.
void del_to_beg(Terminal& t, Cursor* cur, const InputIo& io) {
  const Run run = run_at(t, *cur);
  EditLoc ed;
  if (run.len == 0 || cur->col == run.start || !edit_at(io, cur->row, run.start, &ed)) {
    beep();
    return;
  }
  TmCell* cells = row_of(t, cur->row, true);
  const int moved = run.end() - cur->col;
  for (int i = 0; i < run.len; ++i) {
    const int c = run.start + i;
    if (i < moved) {
      cells[c].ch = cells[cur->col + i].ch;
      if (i < ed.count) ed.text[i] = buffer_char(cells[c].ch);
    } else {
      clear_pos(t, cur->row, c, run, ed, i);
    }
  }
  io.set_changed(ed.flag);
  for (int c = run.start; c < run.end(); ++c) tm_draw_cell(t, cur->row, c);
  cur->col = run.start;
}

// Clears from the cursor's cell to the end of the run and leaves the cursor where it is. The index
// into the edit text counts from the cursor, where the location was fetched.
void del_end_item(Terminal& t, const Cursor& cur, const InputIo& io) {
  Run run;
  EditLoc ed;
  if (!run_and_edit(t, cur, io, &run, &ed)) return;
  for (int c = cur.col; c < run.end(); ++c) {
    clear_pos(t, cur.row, c, run, ed, c - cur.col);
    tm_draw_cell(t, cur.row, c);
  }
  io.set_changed(ed.flag);
}

// Goes to the cell after the last character, or to the run's last column if the cursor is already
// at or beyond that cell. For "ABC" in a run of columns 5 to 14, n is 3: from column 6 the cursor
// goes to 8, and from 8 to 14. A full run has no cell after its text, hence the cap at run.len -
// 1.
void move_to_end(Terminal& t, Cursor* cur) {
  const Run run = run_at(t, *cur);
  if (run.len == 0) {
    beep();
    return;
  }
  const TmCell* cells = row_of(t, cur->row, true);
  int n = run.len;
  while (n > 0 && (cells[run.start + n - 1].ch == ' ' || cells[run.start + n - 1].ch == 0 ||
                   cells[run.start + n - 1].ch == kFillMarker))
    --n;
  cur->col = cur->col - run.start < n ? run.start + std::min(n, run.len - 1) : run.end() - 1;
}

// Copies into the terminal's cut buffer and leaves the screen and the edit text alone. Outside an
// editable run it takes everything from the cursor to the right edge; a missing row yields spaces.
// Fill markers are copied as they are, and paste turns them into spaces.
void cut(Terminal& t, const Cursor& cur) {
  const Run run = run_at(t, cur);
  const int len = std::min(run.len > 0 ? run.len : t.ncols, t.ncols - cur.col);
  const TmCell* cells = row_of(t, cur.row, true);
  for (int i = 0; i < len; ++i) t.cut[size_t(i)] = cells != nullptr ? cells[cur.col + i].ch : ' ';
  t.cut_len = uint16_t(len);
}

// Overwrites from the cursor on, without shifting, and stops at the end of the run: 8 cut
// characters pasted at column 15 of a run that ends before column 20 give only 5. The field counts
// as changed even if the same characters are put back.
void paste(Terminal& t, const Cursor& cur, const InputIo& io) {
  Run run;
  EditLoc ed;
  if (!run_and_edit(t, cur, io, &run, &ed)) return;
  io.set_changed(ed.flag);
  TmCell* cells = row_of(t, cur.row, true);
  const int n = std::min(int(t.cut_len), run.end() - cur.col);
  for (int i = 0; i < n; ++i) {
    uint8_t ch = t.cut[size_t(i)];
    if (ch < 32) ch = ' ';
    // In a fill run a space is shown by the marker, while the edit text below still receives the
    // space itself.
    cells[cur.col + i].ch = run.fill && ch == ' ' ? kFillMarker : ch;
    if (i < ed.count) ed.text[i] = char(ch);
    tm_draw_cell(t, cur.row, cur.col + i);
  }
}

// The start of the tab-stop field at the cursor after a search found it.
void to_field_start(Terminal& t, Cursor* cur) {
  int start = cur->col, len = 0;
  extent(t, cur->row, cur->col, &start, &len, kMaskTabStop);
  if (len > 0) cur->col = start;
}

// Inside a field, the first press goes to the field's start; from the start, the next press goes
// to the field before. The backward search meets that field at its last cell, so to_field_start
// then walks to its first.
void back_tab(Terminal& t, Cursor* cur) {
  if (cell_matches(cell_at(t, cur->row, cur->col), kMaskEditable)) {
    int start = 0, len = 0;
    extent(t, cur->row, cur->col, &start, &len, kMaskTabStop);
    if (len > 0 && cur->col != start) {
      cur->col = start;
      return;
    }
  }
  if (find_field(t, false, &cur->row, &cur->col, kMaskTabStop, true) == 0) {
    beep();
    return;
  }
  to_field_start(t, cur);
}

// A failed search leaves the cursor where it was, because find_field writes the position only on
// success.
void search_or_beep(Terminal& t, Cursor* cur, bool forward, uint16_t mask, bool skip) {
  if (find_field(t, forward, &cur->row, &cur->col, mask, skip) == 0) beep();
}

// A typed character.
void type_char(Terminal& t, Cursor* cur, int32_t ch, const InputIo& io) {
  // Typing outside a field moves the cursor forward to the next editable cell and puts the
  // character there. After this test the cursor's cell is known to exist and to be editable, so it
  // is used below without a null check.
  if (!cell_matches(cell_at(t, cur->row, cur->col), kMaskEditable) &&
      find_field(t, true, &cur->row, &cur->col, kMaskEditable, false) == 0) {
    beep();
    return;
  }
  TmCell* cell = cell_at(t, cur->row, cur->col);
  if ((cell->attr & kAttrUpper) && ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
  EditLoc ed;
  if (!edit_at(io, cur->row, cur->col, &ed) || ed.count < 1) {
    beep();
    return;
  }
  // Retyping the character that is already there moves the cursor on but does not mark the field
  // as changed. The comparison comes after the conversion to upper case, so "a" over "A" in an
  // upper-case field is no change.
  if (ed.text[0] != char(ch)) {
    ed.text[0] = char(ch);
    io.set_changed(ed.flag);
  }
  cell->ch = uint8_t(ch);
  tm_draw_cell(t, cur->row, cur->col);
  const Run run = run_at(t, *cur);
  // With tab_out on, filling the last column leads to the next editable field instead of the cell
  // beside it. The search wraps round the screen, so a lone field of several columns leads back to
  // its own start.
  if (g.tab_out && cur->col == run.end() - 1) {
    find_field(t, true, &cur->row, &cur->col, kMaskEditable, true);
    return;
  }
  step(t, cur, true);
}

// A local key; a code without an action beeps.
void local_key(Terminal& t, Cursor* cur, int32_t key, const InputIo& io) {
  switch (key) {
    case kKeyTab: search_or_beep(t, cur, true, kMaskTabStop, true); break;
    case kKeyBackTab: back_tab(t, cur); break;
    case kKeyUp: cur->row = cur->row == 0 ? t.nrows - 1 : cur->row - 1; break;
    case kKeyDown: cur->row = cur->row + 1 >= t.nrows ? 0 : cur->row + 1; break;
    case kKeyLeft: step(t, cur, false); break;
    case kKeyRight: step(t, cur, true); break;
    case kKeyInsert: insert_char(t, *cur, io); break;
    case kKeyBackspace:
      // Steps back first, so that from the cell just after a field the field's last character is
      // deleted. If the cell reached is not editable, the search goes on backward to the nearest
      // one that is.
      step(t, cur, false);
      if (find_field(t, false, &cur->row, &cur->col, kMaskEditable, false) == 0) {
        beep();
        break;
      }
      delete_char(t, *cur, io);
      break;
    case kKeyDelToBeg: del_to_beg(t, cur, io); break;
    case kKeyDelEndItem:
      if (!cell_matches(cell_at(t, cur->row, cur->col), kMaskEditable)) {
        beep();
        break;
      }
      del_end_item(t, *cur, io);
      break;
    case kKeyMoveToBeg: {
      const Run run = run_at(t, *cur);
      if (run.len == 0) beep();
      else cur->col = run.start;
      break;
    }
    case kKeyMoveToEnd: move_to_end(t, cur); break;
    case kKeyRedraw:
      // Makes the next wrefresh repaint the whole physical screen; the input loop's refresh before
      // the next key does it.
      clearok(curscr, TRUE);
      if (const int no = macro_playing(); no >= 0) set_macro_line(" Playing macro %d ", no, false);
      break;
    case kKeyDeleteChar: delete_char(t, *cur, io); break;
    case kKeyCut: cut(t, *cur); break;
    case kKeyPaste: paste(t, *cur, io); break;
    case kKeyHome:
      cur->row = 0, cur->col = 0;
      search_or_beep(t, cur, true, kMaskTabStop, true);
      break;
    case kKeyTabDown:
      cur->row = cur->row + 1 >= t.nrows ? 0 : cur->row + 1, cur->col = 0;
      search_or_beep(t, cur, true, kMaskTabStop, false);
      break;
    default: beep(); break;
  }
}

// Whether a character typed at the cursor lands in a hidden field (where
// type_char puts it).
bool typed_into_hidden(Terminal& t, const Cursor& cur) {
  // Works on copies, so that asking does not move the cursor. The search must stay the same as
  // type_char's, or the answer would be about a different field.
  int r = cur.row, c = cur.col;
  if (!cell_matches(cell_at(t, r, c), kMaskEditable) && find_field(t, true, &r, &c, kMaskEditable, false) == 0)
    return false;
  const TmCell* cell = cell_at(t, r, c);
  return cell != nullptr && (cell->attr & (kAttrHidden1 | kAttrHidden2)) != 0;
}

// An option's number typed on a menu. A screen shown with the menu
// keymap that has no position to type into takes digits as the number of
// the option to pick: they show where the cursor stands (over the cells
// they cover, which come back when the number goes), BACKSPACE takes the
// last one back, ENTER picks the option (OPTION n), any other key drops the
// number first.
class TypedOption {
 public:
  static constexpr size_t kDigits = 3;  // option codes end at 255
  // Whether a digit typed at the cursor starts or extends a number.
  static bool takes(Terminal& t, const Cursor& cur, uint32_t keymap) {
    if (!keymap_is_menu(keymap)) return false;
    int r = cur.row, c = cur.col;
    // One editable cell anywhere on the screen is enough to make digits ordinary typing.
    return !cell_matches(cell_at(t, r, c), kMaskEditable) && find_field(t, true, &r, &c, kMaskEditable, false) == 0;
  }
  bool empty() const { return digits_.empty(); }
  void add(Terminal& t, Cursor* cur, char digit) {
    TmCell* cell = cell_at(t, cur->row, cur->col);
    // The last column is refused because the cursor moves one cell right after each digit and
    // would leave the row.
    if (digits_.size() >= kDigits || cell == nullptr || cur->col + 1 >= t.ncols) {
      beep();
      return;
    }
    // Keeps the whole cell, attributes included, before the digit replaces its character. saved_
    // and digits_ grow and shrink together; back() relies on that and on the cursor standing just
    // after the last digit.
    saved_.push_back(*cell);
    digits_ += digit;
    cell->ch = uint8_t(digit);
    tm_draw_cell(t, cur->row, cur->col);
    ++cur->col;
  }
  void back(Terminal& t, Cursor* cur) {
    --cur->col;
    *cell_at(t, cur->row, cur->col) = saved_.back();
    tm_draw_cell(t, cur->row, cur->col);
    saved_.pop_back();
    digits_.pop_back();
  }
  // Gives the cells back; the cursor goes where the number began.
  void drop(Terminal& t, Cursor* cur) {
    while (!digits_.empty()) back(t, cur);
  }
  // The option picked: the number, -1 when it names no option code.
  int32_t take(Terminal& t, Cursor* cur) {
    // The number must not be empty, since std::stoi throws on an empty string; do_input checks
    // this first. It is read before drop() empties digits_.
    const int32_t n = std::stoi(digits_);
    drop(t, cur);
    return n <= kKeyOptionLast ? n : -1;
  }

 private:
  std::string digits_;
  std::vector<TmCell> saved_;
};

// The decoder as the MACRO key's question reads the next key.
struct NextKey {
  // Borrowed from do_input, whose frame outlives the macro_key call that uses it.
  const InputIo* io;
  uint32_t keymap;
  int32_t timeout_key;
};
int32_t next_key(void* ctx, bool* logical) {
  const NextKey* k = static_cast<const NextKey*>(ctx);
  return get_a_c(k->io->keys, k->keymap, logical, k->timeout_key);
}

}  // namespace

// Every bit of the mask must be set, so a mask of several attributes asks for all of them
// together. A cell with any of the low four border bits set matches no mask.
bool cell_matches(const TmCell* cell, uint16_t mask) {
  return cell != nullptr && (cell->attr & mask) == mask && (cell->border & 0x0F) == 0;
}

void input_set_tab_out(bool on) { g.tab_out = on; }

// Looks for a cell that matches the mask, starting with the given one, and wraps round the screen.
// With skip on, matching cells are passed over until one that does not match, which leaves the
// current field first. Returns 1 with the new position, or 0 with row and col untouched when the
// search has come full circle or meets a missing row.
int find_field(Terminal& t, bool forward, int* row, int* col, uint16_t mask, bool skip) {
  Cursor c{*row, *col};
  for (;;) {
    const TmCell* cell = cell_at(t, c.row, c.col);
    if (cell == nullptr) return 0;
    if (cell_matches(cell, mask)) {
      if (!skip) break;
    } else {
      skip = false;
    }
    const int was_row = c.row;
    step(t, &c, forward);
    // Going forward, a new row ends the skipping: a field that fills a row up to its edge and
    // matching cells at the start of the next row count as two fields.
    if (forward && c.row != was_row) skip = false;
    if (c.row == *row && c.col == *col) return 0;
  }
  *row = c.row, *col = c.col;
  return 1;
}

// Finds the unbroken stretch of matching cells around a column, in one row only: with columns 10
// to 14 matching, column 12 gives start 10 and length 5. When the cell itself does not match,
// length is 0 and start keeps the caller's value, which to_field_start allows for.
void extent(Terminal& t, int row, int col, int* start, int* length, uint16_t mask) {
  *length = 0;
  const TmCell* cells = t.rows[size_t(row)].get();
  if (cells == nullptr || !cell_matches(&cells[col], mask)) return;
  int s = col, e = col;
  while (s > 0 && cell_matches(&cells[s - 1], mask)) --s;
  while (e + 1 < t.ncols && cell_matches(&cells[e + 1], mask)) ++e;
  *start = s;
  *length = e - s + 1;
}

// Places the cursor and then handles keys until one belongs to the caller. That key and the
// cursor's position go back in req; when the decoder returns -1, or with position_only, req is
// left as it came.
void do_input(Terminal& t, ShowRequest& req, bool position_only, const InputIo& io) {
  Cursor cur;
  // A row below 1 means the last row, and one beyond the screen is pulled back to it; the column
  // is held between 1 and ncols. On 24 rows, 0 and 30 both become row 24, then 23 once counted
  // from 0.
  cur.row = req.cur_row < 1 ? t.nrows : std::min(req.cur_row, int32_t(t.nrows));
  cur.col = std::clamp(req.cur_col, 1, int32_t(t.ncols));
  --cur.row, --cur.col;
  if (row_of(t, cur.row, true) == nullptr) return;
  t.cur_row = uint8_t(cur.row), t.cur_col = uint8_t(cur.col);
  if (position_only) return;
  // req.key comes in as the key that stands for a timeout and goes out as the key pressed, so the
  // incoming value is kept apart for the whole loop.
  const int32_t timeout_key = req.key;
  TypedOption option;
  for (;;) {
    // A signal taken before the cursor is shown is forgotten; one that
    // comes once the cursor shows the wait is kept for the decoder.
    io.clear_pending();
    curs_set(1);
    t.cur_row = uint8_t(cur.row), t.cur_col = uint8_t(cur.col);
    wmove(stdscr, cur.row, cur.col);
    wrefresh(stdscr);
    // Set again on each pass, so the time allowed runs for each key and not for the input as a
    // whole.
    if (req.timeout > 0) alarm(unsigned(req.timeout));
    bool logical = false;
    int32_t key = get_a_c(io.keys, req.keymap, &logical, timeout_key);
    if (key == -1) {
      alarm(0);
      return;
    }
    alarm(0);
    // Recorded before the key acts, because type_char moves the cursor and the hidden-field test
    // needs the place where the character is about to land.
    if (key != kKeyNotInCodePage && (logical || key > 31))
      record(key, logical, !logical && typed_into_hidden(t, cur));
    if (!logical) {
      if (key == kKeyNotInCodePage) beep();
      else if (key >= '0' && key <= '9' && TypedOption::takes(t, cur, req.keymap)) option.add(t, &cur, char(key));
      else if (key > 31) type_char(t, &cur, key, io);
      continue;
    }
    if (!option.empty() && key == kKeyBackspace) {
      option.back(t, &cur);
      continue;
    }
    if (!option.empty() && key == kKeyEnter) {
      // The typed number takes the place of ENTER and goes on below like an option key: "12" and
      // ENTER arrive as key 12. If it names no option, the digits are already gone from the screen
      // and the wait starts again.
      key = option.take(t, &cur);
      if (key < 0) {
        beep();
        continue;
      }
    }
    // Comes before any other logical key acts, so that snapshot and the local keys see the
    // screen's own cells and the cursor where the number began.
    option.drop(t, &cur);
    if (key == kKeyMacro) {
      NextKey k{&io, req.keymap, timeout_key};
      macro_key(t, next_key, &k);
      continue;
    }
    if (macro_play(key)) continue;
    // Codes from kKeyLocalFirst up are handled here and the loop goes on; a lower one ends the
    // input and is handed to the caller.
    if (key < kKeyLocalFirst) {
      // These three codes reach the caller only from an editable cell; elsewhere they beep and the
      // wait continues.
      if ((key == 263 || key == 264 || key == 329) &&
          !cell_matches(cell_at(t, cur.row, cur.col), kMaskEditable)) {
        beep();
        continue;
      }
      snapshot(t, key, cur.row, cur.col);
      req.result_type = 1;
      req.key = key;
      req.cur_row = cur.row + 1, req.cur_col = cur.col + 1;
      return;
    }
    local_key(t, &cur, key, io);
  }
}

}  // namespace wm
