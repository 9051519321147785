// The local terminal's input loop on a real pseudo-terminal: keys typed
// into a screen of fields, checked on the screen libvterm reads and on the
// edit buffers and changed flags the loop wrote.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm3_pos.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "tmfixture.h"

using namespace wm;

namespace {

// The screen's fields (1-based positions) and their edit buffers.
struct Field {
  int row, col;
  std::string text;  // as shown; '.' stands for the fill marker
  // Passed unchanged to the terminal's model, where it covers each cell of the shown text.
  uint32_t mask;
  // Its length is the field's width as fields_get_ed sees it, so it has to be as long as the text.
  // Fill markers are blanks here: "xy.." on the screen goes with "xy  " in the buffer.
  std::string buf;
  bool changed = false;
};
constexpr uint32_t kField = 0x000F;  // editable and a tab stop
// Global because get_ed and set_changed reach the input loop as plain functions and have no other
// way to the fields.
std::vector<Field> g_fields;

// The order matters: a field's index + 1 is its flag, and the buffers of a Case are listed in the
// same order. The third field's extra mask bit 0x0400 goes with the case that types xyz and finds
// XYZ.
void reset_fields() {
  g_fields = {
      {2, 11, "abc  ", kField, "abc  "},
      {2, 21, "xy..", kField | 0x3000, "xy  "},
      {4, 11, "   ", kField | 0x0400, "   "},
      {6, 11, "pqr", kField, "pqr"},
  };
}

// For position 2,13 this gives the first field's buffer from its third byte, "c  ", with count 3
// and flag 1. A position in no field gives 0.
int get_ed(Pos p, EditLoc* out) { return fields_get_ed(g_fields, p, out); }
// Takes back the + 1 of fields_get_ed. Flag 0 or one past the last field makes at() throw.
void set_changed(uint32_t flag) { g_fields.at(flag - 1).changed = true; }

// The keys: ESC and a letter for each local key, 13 ENTER.
std::vector<KeymapRow> key_rows() {
  // The letter's case is part of the key: ESC t is TAB while ESC T is BACK TAB, ESC d is DELETE
  // CHAR while ESC D is TAB DOWN.
  std::vector<KeymapRow> rows = escape_key_rows({
      {'i', 20006}, {'d', 20014}, {'b', 20007}, {'g', 20008}, {'e', 20009}, {'n', 20011}, {'s', 20010},
      {'x', 20015}, {'v', 20016}, {'t', 20000}, {'T', 20001}, {'h', 20025}, {'D', 20026}, {'U', 20002},
      {'W', 20003}, {'L', 20004}, {'R', 20005},
  });
  KeymapRow enter;
  // 0xFFFF marks the unused words of a sequence, so the fill has to come before the first word is
  // set.
  for (auto& w : enter.seq) w = 0xFFFF;
  enter.code = 304, enter.seq[0] = 13;
  rows.push_back(enter);
  return rows;
}

// In the child: the screen of fields, one show that reads keys until
// ENTER, and what came back written to `out`.
int edit_session(const std::string& out, int row, int col) {
  // Each failure has its own exit status, which run_case reports when it is not 0.
  if (!start_terminal()) return 2;
  reset_fields();
  for (const Field& f : g_fields) {
    std::string text = f.text;
    // The model gets blanks for the fill markers, so a '.' found on the screen was drawn by the
    // terminal, not by this set-up.
    for (char& c : text) c = c == '.' ? ' ' : c;
    if (put_model_text(f.row, f.col, text, f.mask) != 1) return 3;
  }
  ShowRequest req;
  req.mode = 0x02 | 0x08;
  req.keymap = tm_keymap("DATA ENTRY", keymap_rows_put(key_rows()));
  req.cur_row = row, req.cur_col = col;
  // Edits go straight into g_fields through the two callbacks; the key and the final cursor
  // position come back in req.
  tm_show_with_edits_for_tests(req, get_ed, set_changed);
  tm_finish(com->com_trm);
  std::string s;
  // One line a field, such as "a bc |1", then the key and the cursor, such as "304 2,12". run_case
  // hands this text back whole for the comparison.
  for (const Field& f : g_fields) s += f.buf + "|" + (f.changed ? "1" : "0") + "\n";
  s += std::to_string(req.key) + " " + std::to_string(req.cur_row) + "," + std::to_string(req.cur_col) + "\n";
  FILE* fp = std::fopen(out.c_str(), "w");
  if (fp == nullptr) return 4;
  std::fputs(s.c_str(), fp);
  std::fclose(fp);
  return 0;
}

struct Case {
  const char* what;
  int row, col;      // the cursor at the start
  std::string keys;  // typed before ENTER
  int screen_row;    // 1-based; its columns 11 to 24 are checked
  std::string shown;
  std::vector<std::string> bufs;  // the fields' buffers and changed flags
  std::string cursor;             // where ENTER left the cursor
  bool no_tab_out = false;
};

// Returns what the child wrote about its buffers and cursor, and sets `screen` to the cells seen
// before ENTER. The edits happen in the child's copy of g_fields, so a file has to carry them
// back.
std::string run_case(const Case& c, std::string* screen) {
  TempDir dir;
  const std::string out = dir.file("result");
  PtyOptions opt;
  if (c.no_tab_out) opt.env["KIVO_NO_TAB_OUT"] = "1";
  auto p = PtyChild::fork(opt, [&] { return edit_session(out, c.row, c.col); });
  // Typing waits until the cursor is shown, the sign that the show has begun to take keys.
  EXPECT_TRUE(p->wait_for([&] { return p->cursor_shown() >= 1; }));
  p->write(c.keys);
  // Columns 11 to 24 span both fields of row 2, 11 to 15 and 21 to 24, with the gap between. Cells
  // count from 0, hence the - 1.
  auto cols = [&] {
    std::string s;
    for (int col = 11; col <= 24; ++col) s += p->cell(c.screen_row - 1, col - 1).text;
    return s;
  };
  // The result is left unchecked on purpose: after five seconds the cells are taken as they are,
  // and the caller's comparison shows the difference.
  p->wait_for([&] { return cols() == c.shown; }, std::chrono::seconds(5));
  *screen = cols();
  p->write("\r");
  EXPECT_EQ(p->wait_exit(), 0) << c.what;
  return read_file(out);
}

TEST(TmInput, LocalKeysEditInPlace) {
  auto with = [](const std::string& a, const std::string& b, const std::string& cc, const std::string& d) {
    return a + "\n" + b + "\n" + cc + "\n" + d + "\n";
  };
  // INSERT at column 12 turns "abc  " into "a bc ": a trailing blank falls off and the length
  // stays. A full field without tab-out leaves the cursor at column 14, one past its last cell 13.
  // In the UTF-8 case the first and third characters become the bytes E9 and A4, the second is
  // dropped, and the cursor moves by two. Literals such as "\x1b" "d" are split because a hex
  // escape would take in a following d, b, e or D as another digit.
  const Case cases[] = {
      {"INSERT", 2, 12, "\x1bi", 2, "a bc      xy..", {"a bc |1", "xy  |0", "   |0", "pqr|0"}, "304 2,12"},
      {"DELETE CHAR keeps the fill marker", 2, 21, "\x1b" "d", 2, "abc       y...",
       {"abc  |0", "y   |1", "   |0", "pqr|0"}, "304 2,21"},
      {"BACKSPACE", 2, 13, "\x1b" "b", 2, "ac        xy..", {"ac   |1", "xy  |0", "   |0", "pqr|0"}, "304 2,12"},
      {"DEL TO BEG", 2, 13, "\x1bg", 2, "c         xy..", {"c    |1", "xy  |0", "   |0", "pqr|0"}, "304 2,11"},
      {"DEL END ITEM", 2, 12, "\x1b" "e", 2, "a         xy..", {"a    |1", "xy  |0", "   |0", "pqr|0"}, "304 2,12"},
      {"MOVE TO END after the last character", 2, 11, "\x1bn", 2, "abc       xy..",
       {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 2,14"},
      {"MOVE TO END on a full field", 6, 11, "\x1bn", 6, "pqr           ", {"abc  |0", "xy  |0", "   |0", "pqr|0"},
       "304 6,13"},
      {"MOVE TO BEG", 2, 14, "\x1bs", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 2,11"},
      {"CUT, TAB and PASTE", 2, 11, "\x1bx\x1bt\x1bv", 2, "abc       abc.", {"abc  |0", "abc |1", "   |0", "pqr|0"},
       "304 2,21"},
      {"TAB twice", 2, 11, "\x1bt\x1bt", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 4,11"},
      {"BACK TAB inside a field", 2, 23, "\x1bT", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"},
       "304 2,21"},
      {"BACK TAB at a field's start", 2, 21, "\x1bT", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"},
       "304 2,11"},
      {"BACK TAB from no field", 5, 1, "\x1bT", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"},
       "304 4,11"},
      {"HOME", 5, 5, "\x1bh", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 2,11"},
      {"TAB DOWN", 2, 15, "\x1b" "D", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 4,11"},
      {"UP wraps", 1, 1, "\x1bU", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 24,1"},
      {"DOWN wraps", 24, 5, "\x1bW", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 1,5"},
      {"LEFT wraps", 1, 1, "\x1bL", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 24,80"},
      {"RIGHT wraps", 24, 80, "\x1bR", 2, "abc       xy..", {"abc  |0", "xy  |0", "   |0", "pqr|0"}, "304 1,1"},
      {"upper case and auto tab-out", 4, 11, "xyz", 4, "XYZ           ", {"abc  |0", "xy  |0", "XYZ|1", "pqr|0"},
       "304 6,11"},
      {"no auto tab-out", 4, 11, "xyz", 4, "XYZ           ", {"abc  |0", "xy  |0", "XYZ|1", "pqr|0"}, "304 4,14",
       true},
      {"typing off a field goes to the next one", 1, 1, "k", 2, "kbc       xy..",
       {"kbc  |1", "xy  |0", "   |0", "pqr|0"}, "304 2,12"},
      {"UTF-8 into the code page; a character it lacks is dropped", 2, 11, "\xc3\xa9\xe2\x84\xa2\xe2\x82\xac", 2,
       "\xc3\xa9\xe2\x82\xac" "c       xy..", {"\xe9\xa4" "c  |1", "xy  |0", "   |0", "pqr|0"}, "304 2,13"},
  };
  // Each case forks its own child, so no edit or cut text carries over to the next one.
  for (const Case& c : cases) {
    std::string screen;
    const std::string got = run_case(c, &screen);
    EXPECT_EQ(screen, c.shown) << c.what;
    EXPECT_EQ(got, with(c.bufs[0], c.bufs[1], c.bufs[2], c.bufs[3]) + c.cursor + "\n") << c.what;
  }
}

// The time-out counts the idle time before every key: keys typed every
// second keep a two-second time-out away until two idle seconds pass.
TEST(TmInput, TimeOutComesOnceIdleAndKeysKeepItAway) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    ShowRequest req;
    req.mode = 0x08;
    req.cur_row = 1, req.cur_col = 1;
    req.timeout = 2;
    // The key is set before the show; after the time-out the child wants the same 274 back,
    // together with result type 1.
    req.key = 274;
    const auto start = std::chrono::steady_clock::now();
    tm_show(req);
    const auto waited = std::chrono::steady_clock::now() - start;
    tm_finish(com->com_trm);
    if (req.key != 274 || req.result_type != 1) return 3;
    // Keys go in at about 0, 1, 2 and 3 seconds, so the time-out is due near 5. A count that the
    // keys did not restart would end near 2, and the limit of 4 leaves room for slow timing.
    return waited >= std::chrono::seconds(4) ? 0 : 4;
  });
  ASSERT_TRUE(p->wait_for([&] { return p->cursor_shown() >= 1; }));
  for (int i = 0; i < 4; ++i) {
    p->write("a");  // on no field: beeps, and the time-out starts again
    // The condition never holds, so this is a pause of one second between keys.
    p->wait_for([] { return false; }, std::chrono::seconds(1), 100);
  }
  EXPECT_EQ(p->wait_exit(), 0);
}

// Has the void* parameter that MARK's call takes, and makes no use of it.
void wait_for_key(void*) {
  ShowRequest req;
  req.mode = 0x08;
  req.cur_row = 1, req.cur_col = 1;
  tm_show(req);
}

TEST(TmInput, EndOfInputEndsTheSessionThroughTheScopeStack) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    const int null_fd = open("/dev/null", O_RDONLY);
    // Standard input is replaced only after the terminal has started on the pseudo-terminal. From
    // then on a read from /dev/null reports end of input at once.
    if (null_fd < 0 || dup2(null_fd, 0) < 0) return 3;
    // MARK runs the show and gives back the code that ended it. The child uses that code as its
    // exit status, which the parent compares with INVOC_END_SESSION.
    const uint32_t code = MARK(MARK_PROC, wait_for_key, nullptr, nullptr);
    tm_finish(com->com_trm);
    return int(code);
  });
  EXPECT_EQ(p->wait_exit(), INVOC_END_SESSION);
}

}  // namespace
