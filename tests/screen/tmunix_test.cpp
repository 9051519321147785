// The local terminal on a real pseudo-terminal: each scenario runs the
// terminal in a forked child on a pty, and the screen is read through
// libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "screen/screen_testseam.h"
#include "support/pty.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1_fmt.h"
#include "support/tempdir.h"
#include "tmfixture.h"

using namespace wm;

namespace {

// A line update of `text` at (row, col) with its runs.
int write_line(int row, int col, const std::string& text, const std::vector<AttrRun>& runs = {}) {
  // The update only points at the text and at these packed runs, so both must live until
  // tm_upd_scr returns. Its result is passed on: 1 when the line is taken, 0 when it is refused.
  std::vector<uint8_t> r(runs.size() * kRunSize);
  for (size_t i = 0; i < runs.size(); ++i) run_put(r.data() + i * kRunSize, runs[i]);
  LineUpdate u;
  u.len = uint16_t(text.size());
  u.text = text.data();
  u.row = row, u.col = col;
  u.runs = r.data();
  u.run_count = uint32_t(runs.size());
  return tm_upd_scr(com->com_trm, u);
}

// The mode bits used in these tests are 0x02 for a full redraw, 0x08 to wait for a key, 0x20 to
// compare with the saved screen and 0x40 to save it. Boxes are packed one after another, kBoxSize
// bytes each.
ShowRequest request(uint8_t mode, const std::vector<BoxEntry>& boxes = {}) {
  ShowRequest req;
  req.mode = mode;
  req.box_count = uint32_t(boxes.size());
  req.boxes.resize(boxes.size() * kBoxSize);
  for (size_t i = 0; i < boxes.size(); ++i) box_put(req.boxes.data() + i * kBoxSize, boxes[i]);
  return req;
}

// Draws with a full redraw, then waits for a key with the cursor at
// (row 1, column 1) until SIGUSR2 ends the wait: exit status 0 when the
// wait gave the message key and the terminal finished.
int show_and_wait(ShowRequest req) {
  // Replaces whatever mode the caller built, which is why the drawing functions can pass
  // request(0).
  req.mode = 0x02 | 0x08;
  req.cur_row = 1, req.cur_col = 1;
  tm_show(req);
  const int key = req.key;
  tm_finish(com->com_trm);
  return key == 272 && req.result_type == 1 ? 0 : 10;
}

// Runs `draw` on a new terminal started in the directory `cwd` (unless
// empty); returns once the child waits for its key (the cursor made
// visible, the child blocked in poll), its screen drawn.
std::unique_ptr<PtyChild> drawn(const std::function<ShowRequest()>& draw, PtyOptions opt = {},
                                const std::string& cwd = "") {
  // Capturing by reference works because the child has its own copy of the memory after the fork.
  // Exit codes 3, 2 and 10 tell a failed directory change, a failed start and a wrong end of the
  // wait apart.
  auto p = PtyChild::fork(opt, [&] {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) return 3;
    if (!start_terminal()) return 2;
    return show_and_wait(draw());
  });
  // The cursor is asked for at row 1, column 1, which the screen reader counts as 0, 0.
  EXPECT_TRUE(p->wait_for([&] { return p->cursor_shown() >= 1 && p->cursor_row() == 0 && p->cursor_col() == 0; }))
      << ::testing::PrintToString(p->rows());
  // Tests go on to send signals, and these should arrive while the child is blocked in its wait,
  // not while it is still drawing.
  EXPECT_TRUE(p->wait_polling()) << p->job_state();
  return p;
}

// Ends the key wait with SIGUSR2 and expects the child to finish cleanly.
void release(PtyChild& p) {
  // The exit status 0 comes from show_and_wait, so each test that ends here also checks that the
  // signal gave the message key.
  EXPECT_TRUE(p.signal_job(SIGUSR2)) << p.job_state();
  EXPECT_EQ(p.wait_exit(), 0);
}

std::string cols(const PtyChild& p, int row, int from, int to) {  // 1-based, inclusive
  std::string s;
  // A cell's text can be several bytes of UTF-8, so the string may be longer than the number of
  // columns asked for.
  for (int c = from; c <= to; ++c) s += p.cell(row - 1, c - 1).text;
  return s;
}

// Line characters in the alternate set: corners, lines, tees, cross, fill.
const char kAcsLines[] = "lkmjxqvwutn~";

void unix_write_file(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary stream is closed at the end of the statement, before the mode is set. chmod then
  // gives the exact bits whatever the umask, which matters to tests where the mode decides whether
  // the file is used.
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

TEST(TmunixScreen, BoxesShareEdgesWithTeesAndCrossesFromAGdefFile) {
  TempDir dir;
  unix_write_file(dir.path() + "/xterm-256color.gdef", kAcsLines, 0600);
  auto p = drawn(
      [] {
        write_line(11, 1, "ab   ", {{1, 5, 0x3000, 0}});  // a pseudo-fill run: the file's last character
        return request(0, {{2, 2, 6, 10, 0x08000000, 0}, {4, 10, 8, 20, 0x08000000, 0}, {7, 5, 9, 15, 0x08000000, 0}});
      },
      {}, dir.path());
  // Box 2 starts on the right edge of box 1 at column 10, which makes a tee at row 4 and another
  // where box 1 ends at row 6. The top of box 3 meets column 10 at row 7, and its right side at
  // column 15 meets the bottom of box 2 at row 8; both points become crosses.
  const std::vector<std::string> want = {
      "                      ",  //
      " ┌───────┐            ",  //
      " │       │            ",  //
      " │       ├─────────┐  ",  //
      " │       │         │  ",  //
      " └───────┤         │  ",  //
      "    ┌────┼────┐    │  ",  //
      "    │    └────┼────┘  ",  //
      "    └─────────┘       ",
  };
  for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(cols(*p, int(r) + 1, 1, 22), want[r]) << "row " << r + 1;
  // The run covers columns 1 to 5: the letters stay, the three blanks turn into the fill
  // character, and column 6 outside the run stays blank.
  EXPECT_EQ(cols(*p, 11, 1, 6), "ab··· ");
  release(*p);
}

TEST(TmunixScreen, OpaqueWindowHidesOnlyTheLinesInsideIt) {
  auto p = drawn([] {
    // The second entry covers rows 4 to 6 and columns 5 to 30 and draws no frame of its own. The
    // first box loses its right edge at column 20 in those rows, but keeps the left edge at column
    // 2, which lies outside the window.
    return request(0, {{2, 2, 8, 20, 0x08000000, 0}, {4, 5, 6, 30, 0x40000000, 0}});
  });
  EXPECT_EQ(cols(*p, 3, 1, 22), " |                 |  ");
  for (int r = 4; r <= 6; ++r) EXPECT_EQ(cols(*p, r, 1, 22), " |                    ") << r;
  EXPECT_EQ(cols(*p, 7, 1, 22), " |                 |  ");
  EXPECT_EQ(cols(*p, 8, 1, 22), " +-----------------+  ");
  release(*p);
}

TEST(TmunixScreen, PaintedButtonFramesKeepText) {
  PtyOptions opt;
  opt.env["KIVO_PAINT_BUTTONS"] = "1";
  auto p = drawn(
      [] {
        // "ab" is put on row 3, where the frame's top edge will run, and "OK" inside the frame.
        // Both must survive the painting.
        write_line(3, 5, "ab");
        write_line(4, 5, "OK");
        ShowRequest req = request(0);
        req.wdgt_count = 1;
        req.widgets.assign(kWdgtEntrySize, 0);
        uint8_t* def = req.widgets.data() + 4;
        // The numbers place the frame's corner at row 3, column 3 with height 3 and width 10, so
        // it spans rows 3 to 5 and columns 3 to 12.
        put_le32(def + 4, 3), put_le32(def + 8, 3), put_le32(def + 12, 3), put_le32(def + 16, 10);
        return req;
      },
      opt);
  EXPECT_EQ(cols(*p, 3, 3, 12), "+-ab-----+");
  EXPECT_EQ(cols(*p, 4, 3, 12), "| OK     |");
  EXPECT_EQ(cols(*p, 5, 3, 12), "+--------+");
  release(*p);
}

TEST(TmunixScreen, FixedLinesUnderlineAndPseudoFillShowsTheFillCharacter) {
  auto p = drawn([] {
    write_line(21, 1, "status");
    write_line(10, 1, "ab   ", {{1, 5, 0x3000, 0}});
    // The two line boxes are shown as underlined rows and not as line characters, so the word
    // "status" on row 21 stays readable. Row 22 belongs to the status area but to no line, and
    // must not be underlined.
    return request(0, {status_area_box(24, 80), line_box(21, 80), line_box(24, 80)});
  });
  for (int c : {1, 6, 40, 80}) {
    EXPECT_TRUE(p->cell(20, c - 1).underline) << "row 21 col " << c;
    EXPECT_TRUE(p->cell(23, c - 1).underline) << "row 24 col " << c;
    EXPECT_FALSE(p->cell(21, c - 1).underline) << "row 22 col " << c;
  }
  EXPECT_EQ(cols(*p, 21, 1, 6), "status");
  // The default fill and box characters are plain characters.
  EXPECT_EQ(cols(*p, 10, 1, 6), "ab... ");
  release(*p);
}

TEST(TmunixScreen, AttributeBitsAsTheTerminalShowsThem) {
  auto p = drawn([] {
    // One letter per column, with one run each except for N, which shows the plain state. Column 3
    // has no attribute bits, only a 4 in the last member, and still appears reversed. The H under
    // 0x30 is read back as a blank.
    write_line(5, 1, "BRCUKHN", {{1, 1, 0x40, 0}, {2, 1, 0x80, 0}, {3, 1, 0, 4}, {4, 1, 0x100, 0}, {5, 1, 0x200, 0},
                                 {6, 1, 0x30, 0}});
    return request(0);
  });
  struct Want {
    int col;
    const char* text;
    bool bold, reverse, underline, blink;
  } const want[] = {
      {1, "B", true, false, false, false}, {2, "R", false, true, false, false}, {3, "C", false, true, false, false},
      {4, "U", false, false, true, false}, {5, "K", false, false, false, true}, {6, " ", false, false, false, false},
      {7, "N", false, false, false, false},
  };
  for (const Want& w : want) {
    const PtyCell c = p->cell(4, w.col - 1);
    EXPECT_EQ(c.text, w.text) << w.col;
    EXPECT_EQ(c.bold, w.bold) << w.col;
    EXPECT_EQ(c.reverse, w.reverse) << w.col;
    EXPECT_EQ(c.underline, w.underline) << w.col;
    EXPECT_EQ(c.blink, w.blink) << w.col;
  }
  release(*p);
}

TEST(TmunixScreen, ScrollsMoveAndABigCountBlanksTheRectangle) {
  auto p = drawn([] {
    // Row r is filled with twelve copies of its own digit, but the scrolls cover only columns 1 to
    // 10. The last two columns therefore keep the old digit and show that nothing outside the
    // rectangle moved.
    for (int r = 2; r <= 5; ++r) write_line(r, 1, std::string(12, char('0' + r)));
    tm_scroll(com->com_trm, {2, 1}, {2, 10}, 0, 1);   // rows 2-3 up by one
    tm_scroll(com->com_trm, {4, 1}, {2, 10}, 0, 5);   // more than its height
    tm_scroll(com->com_trm, {5, 1}, {1, 10}, 3, 2);   // unchanged: inside the blanked rows
    return request(0);
  });
  // Row 3's digits moved up into row 2 and left blanks behind. Rows 4 and 5 were blanked
  // altogether, because a count of 5 exceeds the rectangle's height of 2.
  EXPECT_EQ(cols(*p, 2, 1, 12), "333333333322");
  EXPECT_EQ(cols(*p, 3, 1, 12), "          33");
  EXPECT_EQ(cols(*p, 4, 1, 12), "          44");
  EXPECT_EQ(cols(*p, 5, 1, 12), "          55");
  release(*p);
}

TEST(TmunixScreen, CodePageCharactersInOneColumnEach) {
  struct Case {
    const char* locale;
    const char* want;
  } const cases[] = {{"C.UTF-8", "xé€y|"}, {"C", "x??y|"}};
  for (const Case& c : cases) {
    PtyOptions opt;
    opt.locale = c.locale;
    auto p = drawn(
        [] {
          // The bytes E9 and A4 are one character each. In UTF-8 they are sent as é and €, and in
          // the C locale as question marks; in both, the bar must stay at column 5.
          write_line(3, 1, "x\xE9\xA4y|");
          return request(0);
        },
        opt);
    EXPECT_EQ(cols(*p, 3, 1, 5), c.want) << c.locale;
    release(*p);
  }
}

// The model alone, without reading the screen: the child's exit status
// says which check failed.
int model_checks() {
  if (!start_terminal()) return 2;
  // A line outside the screen is refused.
  if (write_line(25, 1, "x") != 0 || write_line(1, 81, "x") != 0 || write_line(0, 1, "x") != 0) return 3;
  // Text that starts on the screen but runs past its edge is accepted and shortened, in contrast
  // to a start outside the screen, which is refused.
  if (write_line(24, 80, "xyz") != 1) return 4;  // cut at the last column
  // Compare mode: nothing saved yet is a change; hidden positions are not compared.
  write_line(2, 1, "visible");
  write_line(3, 1, "secret", {{1, 6, 0x30, 0}});
  ShowRequest cmp = request(0x20);
  if (tm_show(cmp) != 1) return 5;
  // From here on the saved copy is what later compares are measured against; it holds "visible"
  // and the hidden "secret".
  ShowRequest save = request(0x40);
  tm_show(save);
  if (tm_show(cmp) != 0) return 6;
  // The text differs from the saved one, but under 0x30 these positions are left out, so the
  // compare still answers 0 for no change.
  write_line(3, 1, "hidden", {{1, 6, 0x30, 0}});
  if (tm_show(cmp) != 0) return 7;
  // Same text as before with only the run changed. With 0x10 in place of 0x30 the positions count
  // again, and the difference from the saved screen is reported.
  write_line(3, 1, "hidden", {{1, 6, 0x10, 0}});  // not shown, but compared
  if (tm_show(cmp) != 1) return 8;
  // A second attach is refused.
  os_reset_for_tests();
  com->com_conn = 1;
  tm_trm_attach(com->com_trm);
  // Only the first system error is looked at, so the reset above has to come before the attach for
  // its message to be the one found.
  if (os_first_sys_err().find("tm_trm_attach() - FAILURE: terminalsP") == std::string::npos) return 10;
  tm_finish(com->com_trm);
  return 0;
}

TEST(TmunixModel, RefusedLinesCompareModeAndSecondAttach) {
  auto p = PtyChild::fork({}, model_checks);
  EXPECT_EQ(p->wait_exit(), 0);
}

TEST(TmunixModel, WideTerminalIsUsedAt255Columns) {
  PtyOptions opt;
  // Wider than the 255 columns the terminal will use. Column 256 exists on this pseudo-terminal
  // and must be refused all the same, while the 30 rows are taken as they are.
  opt.cols = 300;
  opt.rows = 30;
  auto p = PtyChild::fork(opt, [] {
    if (!start_terminal()) return 2;
    const bool ok = com->com_scr_cols == 255 && com->com_scr_max_cols == 255 && com->com_scr_rows == 30 &&
                    write_line(1, 255, "x") == 1 && write_line(1, 256, "x") == 0;
    tm_finish(com->com_trm);
    return ok ? 0 : 3;
  });
  EXPECT_EQ(p->wait_exit(), 0);
}

// ---------------------------------------------------------------- modes and signals

bool program_modes(const termios& t) {
  // Keys arrive one at a time and unchanged, yet the signal keys still work because ISIG stays on.
  // VMIN 1 makes a read wait for at least one byte; it is meaningful only with ICANON off.
  return !(t.c_lflag & ICANON) && (t.c_lflag & ISIG) && !(t.c_oflag & OPOST) && !(t.c_iflag & ICRNL) &&
         t.c_cc[VMIN] == 1;
}
// The modes a line-based program expects: line editing, output processing, and Return turned into
// a line end.
bool unix_start_modes(const termios& t) { return (t.c_lflag & ICANON) && (t.c_oflag & OPOST) && (t.c_iflag & ICRNL); }
termios own_modes() {
  // Zeroed first, so that if the modes cannot be read the result has ISIG off and program_modes
  // answers false.
  termios t{};
  tcgetattr(1, &t);
  return t;
}

TEST(TmunixModes, ProgramModesWhileShownAndStartModesAfterFinish) {
  auto p = drawn([] {
    write_line(1, 1, "HELLO");
    return request(0);
  });
  EXPECT_TRUE(program_modes(p->modes()));
  release(*p);
  // The modes belong to the pseudo-terminal and not to the child, so they can still be read after
  // it has exited.
  EXPECT_TRUE(unix_start_modes(p->modes()));
  EXPECT_TRUE(p->cursor_visible());
}

TEST(TmunixModes, ExitWithoutFinishRestoresTheTerminal) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    write_line(1, 1, "HELLO");
    ShowRequest req = request(0x02);
    tm_show(req);
    // std::exit runs the handlers registered for program exit, which a direct _exit would skip.
    // The request above has no wait bit, so the child gets here without a key.
    std::exit(0);  // no tm_finish: the exit restores
  });
  EXPECT_EQ(p->wait_exit(), 0);
  EXPECT_TRUE(unix_start_modes(p->modes()));
  EXPECT_TRUE(p->cursor_visible());
}

TEST(TmunixModes, UnknownTerminalTypeEndsTheStartUntouched) {
  PtyOptions opt;
  opt.term = "no-such-terminal-type";
  auto p = PtyChild::fork(opt, [] {
    com_fill();
    tm_reset_for_tests();
    // The exit status is turned round: a start that fails is the expected outcome and gives 0.
    // start_terminal is not used because failure is what is wanted here.
    return tm_init(0) == 0 ? 0 : 3;
  });
  EXPECT_EQ(p->wait_exit(), 0);
  EXPECT_NE(p->output().find("TERM \"no-such-terminal-type\""), std::string::npos) << p->output();
  EXPECT_TRUE(unix_start_modes(p->modes()));
}

TEST(TmunixModes, ConsolePromptBeforeReadyReadsInTheStartModes) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    com->com_conn = 0;
    os_reset_for_tests();  // not ready: a fault asks the console
    os_fault("TEST", 1, "a fault at start");
    // Read inside the child after the prompt has been answered, to show that the program modes
    // came back. It must precede tm_finish, which puts the start modes back.
    const bool back = program_modes(own_modes());
    tm_finish(com->com_trm);
    return back ? 0 : 3;
  });
  ASSERT_TRUE(p->wait_for([&] { return p->output().find("Press Return") != std::string::npos; })) << p->output();
  // The child is still waiting at the prompt here, so this sees the modes during the question.
  // Line input with Return mapped to a line end is what lets the single "\r" below complete the
  // answer.
  EXPECT_TRUE(unix_start_modes(p->modes()));
  p->write("\r");  // Return as the terminal sends it
  EXPECT_EQ(p->wait_exit(), 0) << p->output();
}

TEST(TmunixSignals, StopGivesTheStartModesAndContinueRepaints) {
  auto p = drawn([] {
    write_line(2, 1, "REPAINTED");
    return request(0);
  });
  ASSERT_TRUE(p->signal_job(SIGTSTP)) << p->job_state();
  ASSERT_TRUE(p->wait_stopped()) << p->job_state() << "\n" << p->output();
  EXPECT_TRUE(unix_start_modes(p->modes()));
  // The text was already sent once when the screen was first drawn. Searching from this point on
  // finds it only if it was sent again after the continue.
  const size_t before = p->output().size();
  ASSERT_TRUE(p->signal_job(SIGCONT)) << p->job_state();
  EXPECT_TRUE(p->wait_for([&] { return p->output().find("REPAINTED", before) != std::string::npos; }));
  // The modes may change back a moment after the signal, so they are polled instead of read once.
  EXPECT_TRUE(p->wait_for([&] { return program_modes(p->modes()); }, std::chrono::seconds(20), 10));
  release(*p);
}

// Has the signature MARK calls, and leaves tm_finish to the caller, since a wait ended by SIGTERM
// does not return here.
void wait_in_level(void*) {
  ShowRequest req = request(0x08);
  req.cur_row = 1, req.cur_col = 1;
  tm_show(req);
}

TEST(TmunixSignals, TerminateDuringAWaitEndsThroughTheScopeStack) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    // SIGTERM leaves tm_show for this level, and MARK returns the code for it. The code after it
    // therefore still runs, finishes the terminal and passes the code on as the exit status.
    const uint32_t code = MARK(MARK_PROC, wait_in_level, nullptr, nullptr);
    tm_finish(com->com_trm);
    return int(code);
  });
  ASSERT_TRUE(p->wait_for([&] { return p->cursor_shown() >= 1; }));
  ASSERT_TRUE(p->signal_job(SIGTERM)) << p->job_state();
  EXPECT_EQ(p->wait_exit(), INVOC_END_SESSION);
  EXPECT_TRUE(unix_start_modes(p->modes()));
}

TEST(TmunixSignals, TimeoutAndEndOfInputEndTheWait) {
  auto p = PtyChild::fork({}, [] {
    if (!start_terminal()) return 2;
    ShowRequest req = request(0x08);
    req.timeout = 1;
    // Preset to a value that must come back untouched. If a typed byte had been taken as a key,
    // 777 would have been replaced and the child would exit with 3.
    req.key = 777;
    tm_show(req);
    const bool timed_out = req.key == 777 && req.result_type == 1;
    tm_finish(com->com_trm);
    return timed_out ? 0 : 3;
  });
  p->write("typed keys are dropped");
  EXPECT_EQ(p->wait_exit(), 0);
}

TEST(TmunixDetached, TouchesNeitherDescriptorAndAnswersFixedValues) {
  auto p = PtyChild::fork({}, [] {
    com_fill();
    tm_reset_for_tests();
    // Has to stand between com_fill, which sets up the common area, and tm_init, which is to start
    // without a terminal.
    com->com_detached = 1;
    if (!tm_init(0)) return 2;
    tm_trm_attach(com->com_trm);
    if (com->com_scr_rows != 24 || com->com_scr_cols != 80 || com->com_scr_max_cols != 80) return 3;
    if (write_line(1, 1, "x") != 1) return 4;
    tm_scroll(com->com_trm, {1, 1}, {2, 2}, 0, 1);
    ShowRequest cmp = request(0x20);
    if (tm_show(cmp) != 1) return 5;  // nothing saved: a change, nothing drawn
    ShowRequest req = request(0x02 | 0x08);
    // The wait bit is set, but nobody can type, so the call returns at once with key 274.
    if (tm_show(req) != 1 || req.key != 274) return 6;
    tm_suspend();
    tm_resume();
    tm_finish(com->com_trm);
    return 0;
  });
  EXPECT_EQ(p->wait_exit(), 0);
  // Drawing, scrolling, suspending and resuming must not have written a single byte to the
  // pseudo-terminal.
  EXPECT_EQ(p->output(), "");
}

// ---------------------------------------------------------------- tables

struct LoginSeen {
  // Holds copies, so the answers can be checked once tm_login has returned. The count shows
  // whether the callback ran exactly once.
  char user[101], pswd[101], host[101], port[8], reconid[101];
  int remap;
  int calls;
};
// Global because the callback gets no context pointer; it is cleared in the child before the
// login.
LoginSeen g_login;
void keep_login(const char* u, const char* pw, const char* h, const char* port, int remap, const char* rid) {
  std::snprintf(g_login.user, sizeof g_login.user, "%s", u);
  std::snprintf(g_login.pswd, sizeof g_login.pswd, "%s", pw);
  std::snprintf(g_login.host, sizeof g_login.host, "%s", h);
  std::snprintf(g_login.port, sizeof g_login.port, "%s", port);
  std::snprintf(g_login.reconid, sizeof g_login.reconid, "%s", rid);
  g_login.remap = remap;
  ++g_login.calls;
}

TEST(TmunixTables, LoginAnswers) {
  // A complete set that needs no question. Each case then blanks or replaces single settings, so
  // the prompt it meets comes from that change alone.
  const std::map<std::string, std::string> all = {{"KIVO_USER", "ann"},  {"KIVO_PSWD", "pw1"},
                                                  {"KIVO_HOST", "h1"},   {"KIVO_PORT", "7000"},
                                                  {"KIVO_RECONID", "r9"}, {"KIVO_REMAP", "1"}};
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // values over `all`; "" removes
    std::string typed;
    int result;
    int remap;
    const char* shown;      // in the output
    const char* not_shown;  // never in the output
  } const cases[] = {
      {"all set", {}, "", 1, 1, "", "Enter"},
      {"remap n", {{"KIVO_REMAP", "n"}}, "", 1, 0, "", "Enter"},
      {"password typed", {{"KIVO_PSWD", ""}}, "hush\n", 1, 1, "Enter password: ", "hush"},
      {"user missing", {{"KIVO_USER", ""}}, "\n", 0, 0, "*** Error - Username not entered, exiting", "Enter password"},
      {"end of input", {{"KIVO_HOST", ""}}, "\x04", 0, 0, "Enter hostname: ", "Enter port"},
      {"port typed", {{"KIVO_PORT", ""}}, "  8123 \n", 1, 1, "Enter port no.: ", ""},
      {"session token", {{"KIVO_RECONID", ""}, {"KIVO_RECONN_ID", "tok1"}}, "", 1, 1, "", "Enter Reconnect ID"},
  };
  for (const Case& c : cases) {
    PtyOptions opt;
    opt.env = all;
    for (const auto& [k, v] : c.env) opt.env[k] = v;
    const int want = c.result, remap = c.remap;
    const std::string name = c.name;
    // The answers exist only in the child's memory, so they are compared there, and the exit
    // status names the check that failed.
    auto p = PtyChild::fork(opt, [&] {
      g_login = {};
      const int r = tm_login(keep_login);
      if (r != want) return 3;
      // Checked before the result is looked at, so it also holds for logins that end without an
      // answer.
      if (std::getenv("KIVO_PSWD") != nullptr) return 4;  // gone once read
      if (r == 1) {
        if (g_login.calls != 1 || g_login.remap != remap) return 5;
        if (name == "password typed" && std::strcmp(g_login.pswd, "hush") != 0) return 6;
        // The typed line end is not part of the password. For the port, the blanks around it go
        // too: "  8123 " becomes "8123".
        if (name == "port typed" && std::strcmp(g_login.port, "8123") != 0) return 7;
        if (name == "all set" && std::strcmp(g_login.pswd, "pw1") != 0) return 8;
        if (name == "session token" && std::strcmp(g_login.reconid, "tok1") != 0) return 9;
      }
      return 0;
    });
    // Typing waits for the ": " that ends a prompt; cases that type nothing pass straight through.
    // The result is not tested here, since a missing prompt shows up in the checks below.
    p->wait_for([&] { return p->output().find(": ") != std::string::npos || c.typed.empty(); },
                std::chrono::seconds(20));
    if (!c.typed.empty()) p->write(c.typed);
    EXPECT_EQ(p->wait_exit(), 0) << c.name << "\n" << p->output();
    if (*c.shown) {
      EXPECT_NE(p->output().find(c.shown), std::string::npos) << c.name << "\n" << p->output();
    }
    // Skipped when empty, because an empty string is found in whatever output there is and the
    // check would fail. For the typed password this proves that "hush" was not echoed.
    if (*c.not_shown) {
      EXPECT_EQ(p->output().find(c.not_shown), std::string::npos) << c.name << "\n" << p->output();
    }
  }
}

TEST(TmunixTables, Clipboard) {
  tm_reset_for_tests();
  char buf[8] = {};
  // Starts at 99 to show that reading an empty clipboard sets the length to 0.
  size_t len = 99;
  EXPECT_EQ(tm_read_from_clipboard(buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(tm_write_to_clipboard("0123456789", 10), 1);
  struct Case {
    size_t size;
    int result;
    // The length reported is the full 10 even when less fits, so a caller can tell how much room
    // is needed. Size 4 copies "0123" and answers 0; size 10 is enough, with no extra byte for an
    // end mark, which here comes from the zeroed buffer.
    const char* copied;
  } const cases[] = {{4, 0, "0123"}, {0, 0, ""}, {10, 1, "0123456789"}};
  for (const Case& c : cases) {
    char out[16] = {};
    len = 0;
    EXPECT_EQ(tm_read_from_clipboard(out, c.size, &len), c.result) << c.size;
    EXPECT_EQ(len, 10u) << c.size;
    EXPECT_STREQ(out, c.copied) << c.size;
  }
  // The clipboard outlives the call, so it is emptied for tests that run later in the same
  // process.
  tm_reset_for_tests();
}

TEST(TmunixTables, BoxCharacterFileIsReadOnlyWhenSafe) {
  const std::string defaults = "++++|-+++++.";
  struct Case {
    const char* name;
    const char* term;
    std::string bytes;
    mode_t mode;
    bool other_owner;
    // A file shorter than twelve characters replaces only the first ones: "lkm" gives "lkm"
    // followed by the nine remaining defaults. Mode 0644 is accepted, since others may read the
    // file but not write it.
    std::string want;  // the twelve box characters
  } const cases[] = {
      {"own file", "xterm-256color", kAcsLines, 0600, false, kAcsLines},
      {"short file", "xterm-256color", "lkm", 0644, false, "lkm+|-+++++."},
      {"group writable", "xterm-256color", kAcsLines, 0620, false, defaults},
      {"world writable", "xterm-256color", kAcsLines, 0602, false, defaults},
      {"other owner", "xterm-256color", kAcsLines, 0600, true, defaults},
      {"slash in TERM", "sub/../xterm-256color", kAcsLines, 0600, false, defaults},
      {"no TERM", "", kAcsLines, 0600, false, defaults},
  };
  com_fill();
  for (const Case& c : cases) {
    TempDir dir;
    const std::string file = dir.path() + "/xterm-256color.gdef";
    unix_write_file(file, c.bytes, c.mode);
    // Makes "sub/../xterm-256color" a path that really leads to the file, so the defaults in that
    // case come from refusing the slash and not from a failed open.
    mkdir((dir.path() + "/sub").c_str(), 0700);
    if (c.other_owner && chown(file.c_str(), 12345, 12345) != 0) continue;  // needs the right to give files away
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Points HOME at nothing, so that a file in the home directory of whoever runs the tests
    // cannot decide the result.
    setenv("HOME", "/nonexistent", 1);
    setenv("TERM", c.term, 1);
    const BoxChars b = get_box_chars();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.c), kBoxChars), c.want) << c.name;
    // The alternate set goes with the use of a file, even a short one, and stays off when the
    // defaults are kept whole.
    EXPECT_EQ(b.alt, c.want != defaults) << c.name;
  }
}

}  // namespace
