// The screen update through the front ends: which front end serves a call,
// what the scripted front end's screen shows after each update, and what
// the update sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wmkeymap.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wmfe_script.h"
#include "support/tempdir.h"
#include "wm1_tiling.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

// The scripted front end's lines since the last call.
std::vector<std::string> sent_lines() {
  std::vector<std::string> out;
  for (const std::string& l : screen_standin_calls())
    if (l.rfind("fe ", 0) == 0) out.push_back(l.substr(3));
  screen_standin_reset();
  return out;
}

class WmUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 0;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    mmfile_reset_for_tests();
    xwm_reset_for_tests();
    scr_reset_for_tests();
    screen_standin_reset();
    wm_dbg_log_reset_for_tests();
    fe_trm_attach(com->com_trm);  // 24 by 80
  }
  void TearDown() override {
    com->com_conn = 0;
    com->com_stat_srf = 0;
    wm_trace_reset_for_tests();
    xwm_reset_for_tests();
    mmfile_reset_for_tests();
    scr_reset_for_tests();
    screen_standin_reset();
  }
  std::vector<std::string> sent() { return sent_lines(); }
};

// ---------------------------------------------------------------- dispatch

TEST_F(WmUpdate, EveryFrontEndCallGoesWhereComConnSaysAtTheMomentOfTheCall) {
  std::vector<uint8_t> rows = keymap_rows_put({});
  AttrRun run{1, 2, 0x0040, 1};
  uint8_t runs[kRunSize];
  run_put(runs, run);
  LineUpdate u{2, "ab", 1, 1, runs, 1};
  char buf[8];
  size_t len = 0;
  // A client on a socket pair that agreed the clipboard: the attach's three
  // size pairs, the keymap's handle and the clipboard's answer wait for the
  // engine, which works on its screen images from then on; the client's end
  // closes, so the finish does not wait.
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
  const uint8_t sizes[24] = {0, 0, 0, 24, 0, 0, 0, 80, 0, 0, 0, 24, 0, 0, 0, 80, 0, 0, 0, 24, 0, 0, 0, 80};
  ASSERT_EQ(write(sp[1], sizes, sizeof sizes), ssize_t(sizeof sizes));
  const uint8_t keymap_handle[4] = {0, 0, 0, 1};
  ASSERT_EQ(write(sp[1], keymap_handle, sizeof keymap_handle), ssize_t(sizeof keymap_handle));
  // The clipboard's length, "given", and its text.
  const uint8_t clip_answer[4 + 2 + 6] = {0, 0, 0, 6, 0, 1, 'C', 'L', 'I', 'E', 'N', 'T'};
  ASSERT_EQ(write(sp[1], clip_answer, sizeof clip_answer), ssize_t(sizeof clip_answer));
  shutdown(sp[1], SHUT_WR);
  tmnet_img_reset_for_tests();
  uint32_t handle = 0;
  tmnet_conn_new(&handle)->sock = sp[0];
  struct Call {
    const char* local;  // the scripted front end's line
    void (*call)(const LineUpdate&, const std::vector<uint8_t>&, char*, size_t*);
    bool (*net)();      // what the protocol call left behind
  };
  const Call calls[] = {
      {"attach 24x80", [](auto&, auto&, char*, size_t*) { fe_trm_attach(com->com_trm); },
       [] { return tmnet_images().cells == 1920u && com->com_scr_rows == 24u; }},
      {"keymap DATA ENTRY rows=0 handle=1",
       [](auto&, auto& r, char*, size_t*) { EXPECT_NE(fe_keymap("DATA ENTRY", r), 0u); }, [] { return true; }},
      {"upd row=1 col=1 len=2 runs=1",
       [](auto& u, auto&, char*, size_t*) { EXPECT_EQ(fe_upd_scr(com->com_trm, u), 1); },
       [] {
         const TmnetPlanes& s = tmnet_images().scr;
         return s.text[0] == 'a' && s.text[1] == 'b' && s.attr[0] == 0x40u && s.attx[1] == 1u;
       }},
      {"scroll 1,1 1x2 dir=0 count=1", [](auto&, auto&, char*, size_t*) { fe_scroll(com->com_trm, {1, 1}, {1, 2}, 0, 1); },
       [] {
         const TmnetPlanes& s = tmnet_images().scr;
         return s.text[0] == ' ' && s.text[1] == ' ' && s.attr[0] == 0u;
       }},
      {"suspend", [](auto&, auto&, char*, size_t*) { fe_suspend(); }, [] { return true; }},
      {"resume", [](auto&, auto&, char*, size_t*) { fe_resume(); }, [] { return true; }},
      {"clipboard write len=3",
       [](auto&, auto&, char*, size_t*) {
         // The stand-ins' reset between calls forgets the client's features:
         // it agreed the clipboard.
         tmnet_handshake_reset(kTmnetFeatureClipboard, 0);
         EXPECT_EQ(fe_write_to_clipboard("xyz", 3), 1);
       },
       [] { return true; }},
      {"clipboard read len=3",
       [](auto&, auto&, char* b, size_t* n) {
         tmnet_handshake_reset(kTmnetFeatureClipboard, 0);
         EXPECT_EQ(fe_read_from_clipboard(b, 8, n), 1);
       },
       [] { return true; }},
      {"finish", [](auto&, auto&, char*, size_t*) { fe_finish(com->com_trm); }, [] { return true; }},
  };
  sent();
  for (const Call& c : calls) {
    com->com_conn = 0;
    c.call(u, rows, buf, &len);
    EXPECT_EQ(sent(), std::vector<std::string>{c.local});
    if (std::string(c.local) == "clipboard read len=3") {
      EXPECT_EQ(std::string(buf, 3), "xyz");
    }
    com->com_conn = handle;
    c.call(u, rows, buf, &len);
    EXPECT_TRUE(sent().empty()) << c.local;
    EXPECT_TRUE(c.net()) << c.local;
  }
  com->com_conn = 0;
  tmnet_handshake_reset();
  // The client's clipboard, not the scripted one, answered the read.
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(std::string(buf, 6), "CLIENT");
  EXPECT_TRUE(scr_finished_for_tests());
  // The attach; the keymap (a header, the name, a count of 0); the
  // clipboard's write (a header, version 1, the length, the text) and read
  // (a header, version 1, the room of 8, a buffer given); FINISH.
  uint8_t got[8 + 8 + 10 + 2 + 8 + 4 + 4 + 3 + 8 + 4 + 4 + 1 + 8] = {};
  EXPECT_EQ(recv(sp[1], got, sizeof got, MSG_WAITALL), ssize_t(sizeof got));
  EXPECT_EQ(got[4], 17);  // TMNET_MSG_ATTACH, a header of length 0
  EXPECT_EQ(got[12], 19);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got) + 16, 10), "DATA ENTRY");
  const uint8_t clip[] = {0, 0, 0, 0, 87, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 'x', 'y', 'z',
                          0, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 1};
  EXPECT_EQ(std::vector<uint8_t>(got + 28, got + 28 + sizeof clip), std::vector<uint8_t>(clip, clip + sizeof clip));
  EXPECT_EQ(got[28 + sizeof clip + 4], 14);
  tmnet_conn_free(handle);
  tmnet_img_reset_for_tests();
  close(sp[0]);
  close(sp[1]);
}

// The scripted front end refuses what lies outside the screen or the
// request, and leaves the screen as it was.
TEST_F(WmUpdate, ScriptedScreenRefusesLineUpdatesOutsideItAndScrollsWithBlanks) {
  uint8_t runs[2 * kRunSize];
  struct Case {
    const char* what;
    LineUpdate u;
    std::vector<AttrRun> runs;
    int want;
  };
  const Case cases[] = {
      {"row 0", {3, "abc", 0, 1, runs, 0}, {}, 0},
      {"row 25", {3, "abc", 25, 1, runs, 0}, {}, 0},
      {"column 0", {3, "abc", 1, 0, runs, 0}, {}, 0},
      {"past the last column", {3, "abc", 1, 79, runs, 0}, {}, 0},
      {"run left of the request", {3, "abc", 1, 5, runs, 1}, {{4, 2, 1, 0}}, 0},
      {"run right of the request", {3, "abc", 1, 5, runs, 1}, {{7, 2, 1, 0}}, 0},
      {"empty run", {3, "abc", 1, 5, runs, 1}, {{5, 0, 1, 0}}, 0},
      {"last columns", {3, "abc", 2, 78, runs, 2}, {{78, 1, 0x40, 2}, {79, 2, 0x1000, 0}}, 1},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.runs.size(); ++i) run_put(runs + i * kRunSize, c.runs[i]);
    const auto before = scr_rows_for_tests();
    EXPECT_EQ(scr_upd_scr(c.u), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(scr_rows_for_tests(), before) << c.what;
    }
  }
  EXPECT_EQ(scr_rows_for_tests()[1].substr(77), "abc");
  EXPECT_EQ(scr_cells_for_tests()[1][77], (Cell{'a', 0x40, 2}));
  EXPECT_EQ(scr_cells_for_tests()[1][79], (Cell{'c', 0x1000, 0}));
  // Up, down, left, right by one inside rows 1-3, columns 1-4.
  auto grid = [&] {
    for (int r = 1; r <= 3; ++r) {
      std::string t = std::to_string(r) + "abc";
      scr_upd_scr(LineUpdate{4, t.c_str(), r, 1, runs, 0});
    }
  };
  auto top3 = [] {
    auto rows = scr_rows_for_tests();
    return rows[0].substr(0, 5) + "|" + rows[1].substr(0, 5) + "|" + rows[2].substr(0, 5);
  };
  const std::pair<int, const char*> moves[] = {
      {0, "2abc |3abc |     "}, {1, "     |1abc |2abc "}, {2, "abc  |abc  |abc  "}, {3, " 1ab | 2ab | 3ab "}};
  for (auto [dir, want] : moves) {
    grid();
    scr_scroll({1, 1}, {3, 4}, dir, 1);
    EXPECT_EQ(top3(), want) << "direction " << dir;
  }
  grid();
  scr_scroll({1, 1}, {3, 4}, 0, 3);  // a clear
  EXPECT_EQ(top3(), "     |     |     ");
}

// A window shown on a surface whose front end has a smaller screen than
// the model's, so the update's line updates are refused.
Twnd* wnd_the_front_end_refuses(Tsrf* s) {
  Twnd* w = wm_new_wnd({1, 1}, {2, 10}, 2);
  wm_reattach(w, s, {3, 5});
  put_text_reg(w, "hello");
  scr_set_size_for_tests(2, 80);
  fe_trm_attach(com->com_trm);
  com->com_scr_rows = 24;
  return w;
}

// A line update the front end refuses is the window manager's internal
// error.
TEST_F(WmUpdate, ARefusedLineUpdateIsAnInternalError) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  wnd_the_front_end_refuses(s);
  TempDir dir;
  const std::string log = dir.file("activity.log");
  alog_reset_for_tests();
  com->com_usage_log = alog_handle(alog_file(log.c_str(), nullptr, 0x80000005u));
  ShowInfo si;
  si.phys = s;
  testing::internal::CaptureStdout();  // the console's question
  upd_scr(si);
  testing::internal::GetCapturedStdout();
  alog_reset_for_tests();
  com->com_usage_log = 0;
  std::FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_NE(std::strstr(line, "Kivo System Error (wm1_upd.cpp:"), nullptr) << line;
  EXPECT_NE(std::strstr(line, ") - upd_rect() - tm_upd_scr failed"), nullptr) << line;
}

// In a live session a refused line update is shown as an internal error,
// and showing it ends the windows of the levels it leaves: the update stops
// there and touches none of them again.
TEST_F(WmUpdate, ARefusedLineUpdateInALiveSessionTouchesNoEndedWindow) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = wnd_the_front_end_refuses(s);
  const uint32_t handle = w->handle;
  struct Live {
    uint8_t was = os_ready;
    Live() { os_ready = 1; }
    ~Live() { os_ready = was; }
  } live;
  ShowInfo si;
  si.phys = s;
  upd_scr(si);  // under AddressSanitizer a touched ended window fails here
  EXPECT_FALSE(wnd_handles().valid(handle));  // showing the error ended the window
}

// ---------------------------------------------------------------- scenarios

// A window attached and detached between two updates leaves a redraw inside
// the window it covered and nothing outside it. The redraw is the covered
// window's, not only the uncovered piece: merging joins the uncovered piece
// with its neighbours of the same owner on the band and ORs their
// newly-visible flags, and normalisation then joins the band with the
// window's rows above and below it (again keeping a newly-visible flag among
// them), so the window ends as one rectangle flagged newly visible. Keeping
// the piece apart would leave bands of differing heights, which the
// rectangles' normal form does not allow.
TEST_F(WmUpdate, AWindowAttachedAndDetachedBetweenUpdatesLeavesARedrawOfItsArea) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* outer = wm_new_wnd({1, 1}, {6, 20}, 2);
  wm_reattach(outer, s, {1, 1});
  put_text_reg(outer, std::string(120, 'o'));
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  const auto before = scr_rows_for_tests();
  sent();
  Twnd* pop = wm_new_wnd({1, 1}, {2, 5}, 2);
  wm_reattach(pop, s, {3, 4});
  wm_detach(pop, true);
  upd_scr(si);
  EXPECT_EQ(scr_rows_for_tests(), before);
  // The uncovered piece merges back into the outer window's rectangle, whose
  // newly-visible flag is the OR of its pieces': the window is drawn again,
  // nothing outside it.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "scroll 1,1 6x20 dir=0 count=6",
                        "upd row=1 col=1 len=20 runs=0",
                        "upd row=2 col=1 len=20 runs=0",
                        "upd row=3 col=1 len=20 runs=0",
                        "upd row=4 col=1 len=20 runs=0",
                        "upd row=5 col=1 len=20 runs=0",
                        "upd row=6 col=1 len=20 runs=0",
                    }));
}

// A region rewritten with the same text is a new region: drawn in full.
TEST_F(WmUpdate, ARegionRewrittenWithTheSameTextIsRedrawnInFull) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = wm_new_wnd({1, 1}, {3, 8}, 2);
  wm_reattach(w, s, {2, 2});
  put_text_reg(w, "same");
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  sent();
  upd_scr(si);
  EXPECT_TRUE(sent().empty());
  put_text_reg(w, "same");
  upd_scr(si);
  EXPECT_EQ(sent(), (std::vector<std::string>{"upd row=2 col=2 len=8 runs=0", "upd row=3 col=2 len=8 runs=0",
                                              "upd row=4 col=2 len=8 runs=0"}));
}

// Panning the logical surface rebuilds the picture: what it shows is
// cleared and drawn at the new place; a physical window over it stays.
TEST_F(WmUpdate, APannedLogicalSurfaceIsClearedAndRedrawn) {
  Tsrf* log = wm_create_srf(50, 200, 2);
  Tsrf* phys = wm_create_srf(0, 0, 2);
  Twnd* lw = wm_new_wnd({1, 1}, {2, 6}, 2);
  wm_reattach(lw, log, {2, 3});
  put_text_reg(lw, "abcdefUVWXYZ");
  Twnd* pw = wm_new_wnd({1, 1}, {1, 4}, 2);
  wm_reattach(pw, phys, {10, 10});
  put_text_reg(pw, "PHYS");
  ShowInfo si;
  si.phys = phys;
  si.log = log;
  upd_scr(si);
  EXPECT_EQ(scr_rows_for_tests()[1].substr(0, 10), "  abcdef  ");
  sent();
  log->origin = {0, -1};
  upd_scr(si);
  EXPECT_EQ(scr_rows_for_tests()[1].substr(0, 10), " abcdef   ");
  EXPECT_EQ(scr_rows_for_tests()[2].substr(0, 10), " UVWXYZ   ");
  EXPECT_EQ(scr_rows_for_tests()[9].substr(8, 6), " PHYS ");
  // The whole work area is cleared piece by piece and the windows drawn again.
  std::vector<std::string> lines = sent();
  for (const char* want : {"upd row=2 col=2 len=6 runs=0", "upd row=3 col=2 len=6 runs=0", "upd row=10 col=10 len=4 runs=0"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  int64_t cleared = 0;
  for (const std::string& l : lines) {
    int r, c, rows, cols, dir, count;
    if (std::sscanf(l.c_str(), "scroll %d,%d %dx%d dir=%d count=%d", &r, &c, &rows, &cols, &dir, &count) == 6)
      cleared += int64_t(rows) * cols;
  }
  EXPECT_EQ(cleared, 21 * 80);
}

// ---------------------------------------------------------------- property

// The screen from the model alone: the logical surface's windows through
// its origin, the physical surface's over them, the status surface's at
// the bottom; each window blank, then its region's text and runs.
struct Model {
  std::vector<std::vector<Cell>> cells;
  std::vector<std::vector<bool>> run_start;
  std::vector<std::vector<bool>> covered;  // a run was written over the cell
};

// The attributes a region's cell holds: covered by a run or not, the run's
// mask, colour and item (the test's own item number, 0 none), and whether a
// run certainly begins there (bit 0x0004 is compared only there).
struct CellAttr {
  bool covered = false;
  uint32_t mask = 0;
  uint8_t colour = 0;
  uint32_t item = 0;
  bool start = false;
};
// An item the test inserted: its place in its region and its number.
struct TestItem {
  int32_t row, col, len;
  uint32_t id;
};
struct RegAttrs {
  int32_t cols = 0;
  std::vector<CellAttr> cells;  // rows x cols
  std::vector<TestItem> items;
  CellAttr& at(int32_t row, int32_t col) { return cells[size_t(row - 1) * size_t(cols) + size_t(col - 1)]; }
  const CellAttr& at(int32_t row, int32_t col) const {
    return cells[size_t(row - 1) * size_t(cols) + size_t(col - 1)];
  }
};
struct TestWindow {
  Twnd* w;
  std::map<const Treg*, RegAttrs> regs;  // what each region's cells hold
};

// A change of attributes over columns c1..c2 of one row, as a person reads
// the merge: a covered cell gets its run's mask with the changed bits
// replaced, the new colour when one is given and the new item when one is
// given; an uncovered cell takes the attributes of the run that begins next
// within the range when that run already has the result, else the new
// attributes alone. A run begins at c1 and, when the cell is covered, at
// c2 + 1, but for a run over either that already has the result, which
// stays whole; inside the range the test no longer knows where runs begin.
void merge_cells(RegAttrs& r, int32_t row, int32_t c1, int32_t c2, uint32_t mask, uint8_t colour, uint32_t item,
                 uint32_t change) {
  std::vector<CellAttr> old(r.cells.begin() + ptrdiff_t(size_t(row - 1) * size_t(r.cols)),
                            r.cells.begin() + ptrdiff_t(size_t(row) * size_t(r.cols)));
  auto combined = [&](CellAttr c) {
    c.mask = (c.mask & ~change) | (mask & change);
    if (colour != 0) c.colour = colour;
    if (item != 0) c.item = item;
    return c;
  };
  auto has_result = [&](const CellAttr& c) {
    return c.item == item && (colour == 0 || colour == c.colour) && combined(c).mask == c.mask;
  };
  for (int32_t col = c1; col <= c2; ++col) {
    const CellAttr& o = old[size_t(col - 1)];
    CellAttr n;
    if (o.covered) {
      n = combined(o);
    } else {
      int32_t next = col + 1;
      while (next <= c2 && !old[size_t(next - 1)].covered) ++next;
      if (next <= c2 && has_result(old[size_t(next - 1)]))
        n = old[size_t(next - 1)];
      else
        n = CellAttr{true, mask & change, colour, item, false};
    }
    // A run that covers c1 and already has the result stays whole: a run
    // begins at c1 only where one began before.
    n.start = col == c1 && (!o.covered || !has_result(o) || o.start);
    r.at(row, col) = n;
  }
  // Past c2 a run begins where the run over c2 was cut, or where none
  // covered c2; one that already had the result goes on whole.
  if (c2 < r.cols && r.at(row, c2 + 1).covered) {
    const CellAttr& last = old[size_t(c2 - 1)];
    if (!last.covered || !has_result(last)) r.at(row, c2 + 1).start = true;
  }
}

// Where row i (0-based) of a placed region shows, relative to its window
// (1-based row, first column of its cell column); false when the window does
// not show it. Cells of the region size, filled by the region's row and cell
// column; a snaking window (type 4) goes on at the top of the next column
// below its bottom, and its first region, when it shows fewer rows than it
// has, shows its last rows from the window's top.
bool region_row_at(const Twnd* w, const Treg* g, int32_t i, Pos* at) {
  const int32_t cell_cols = w->reg_size.col, wrows = w->size.row;
  if (w->scroll_type != 4) {
    if (i >= g->vis || g->row + i > wrows) return false;
    *at = {g->row + i, (g->across - 1) * cell_cols + 1};
    return true;
  }
  const bool partial = list_first(&w->regions) == g && g->vis < g->size.row && g->row == 1;
  const int32_t skipped = partial ? g->size.row - g->vis : 0;
  if (i < skipped || i >= (partial ? g->size.row : g->vis)) return false;
  const int32_t v = (partial ? 1 : g->row) + i - skipped;  // row counted down the snake
  const int32_t column = g->across + (v - 1) / wrows;
  if (column > w->across_count) return false;
  *at = {(v - 1) % wrows + 1, (column - 1) * cell_cols + 1};
  return true;
}

// A window: blank, then each placed region's rows where the window shows
// them, with its runs (without the bits 0x1245 while deactivated).
void paint(Model& m, const TestWindow& ws, Pos shift, int32_t top, int32_t bottom) {
  Twnd* w = ws.w;
  auto at = [&](int32_t r, int32_t c, size_t* row, size_t* col) {
    const int32_t sr = r + shift.row, sc = c + shift.col;
    if (sr < top || sr > bottom || sc < 1 || sc > 80) return false;
    *row = size_t(sr - 1);
    *col = size_t(sc - 1);
    return true;
  };
  size_t y, x;
  for (int32_t r = 0; r < w->size.row; ++r)
    for (int32_t c = 0; c < w->size.col; ++c)
      if (at(w->begin.row + r, w->begin.col + c, &y, &x)) {
        m.cells[y][x] = Cell{};
        m.run_start[y][x] = false;
        m.covered[y][x] = false;
      }
  const int32_t cell_cols = w->reg_size.col;
  for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link))) {
    if (g->across == 0) continue;
    auto attrs = ws.regs.find(g);
    for (int32_t i = 0; i < g->size.row; ++i) {
      Pos p;
      if (!region_row_at(w, g, i, &p)) continue;
      const int32_t rt = w->begin.row + p.row - 1, rl = w->begin.col + p.col - 1;
      for (int32_t c = 0; c < cell_cols && c < g->size.col; ++c) {
        if (!at(rt, rl + c, &y, &x)) continue;
        m.cells[y][x].ch = g->text[size_t(i) * size_t(g->size.col) + size_t(c)];
        if (attrs == ws.regs.end()) continue;
        const CellAttr& a = attrs->second.at(i + 1, c + 1);
        if (!a.covered) continue;
        m.cells[y][x].mask = (w->mod & kModInactive) ? a.mask & ~uint32_t(0x1245) : a.mask;
        m.cells[y][x].colour = a.colour;
        m.covered[y][x] = true;
        m.run_start[y][x] = a.start;
      }
    }
  }
}

Model render(Tsrf* phys, Tsrf* log, Tsrf* stat, const std::vector<TestWindow>& wins) {
  Model m;
  m.cells.assign(24, std::vector<Cell>(80));
  m.run_start.assign(24, std::vector<bool>(80, false));
  m.covered.assign(24, std::vector<bool>(80, false));
  auto layer = [&](Tsrf* s, Pos shift, int32_t top, int32_t bottom) {
    if (s == nullptr) return;
    for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
         w = static_cast<Twnd*>(list_next(&w->srf_link)))
      for (const TestWindow& ws : wins)
        if (ws.w == w) paint(m, ws, shift, top, bottom);
  };
  layer(log, log != nullptr ? log->origin : Pos{}, 1, 21);
  layer(phys, {0, 0}, 1, 21);
  layer(stat, {21, 0}, 22, 24);
  return m;
}

// What shows, from the scripted front end or, with a client, from the
// server's image `scr`, whose attribute words the line update adjusts.
Cell upd_shown(bool server, size_t r, size_t c) {
  if (!server) return scr_cells_for_tests()[r][c];
  const TmnetPlanes& s = tmnet_images().scr;
  const size_t i = r * 80 + c;
  return Cell{char(s.text[i]), s.attr[i], uint8_t(s.attx[i])};
}

uint32_t server_mask(uint32_t m) {
  if ((m & 0x00100000u) != 0 && (m & 0x1u) == 0) m |= 0xB0u;
  if ((m & 0xB0u) == 0xB0u && (m & 0x1u) == 0) m |= 0x00100000u;
  return m;
}

std::string differs(const Model& m, bool server = false) {
  for (size_t r = 0; r < 24; ++r)
    for (size_t c = 0; c < 80; ++c) {
      const Cell a = upd_shown(server, r, c), &b = m.cells[r][c];
      const uint32_t ignore = m.run_start[r][c] ? 0 : 0x0004;
      // The server keeps the words of cells no run covers.
      const bool attrs = !server || m.covered[r][c];
      const uint32_t want = server ? server_mask(b.mask) : b.mask;
      if (a.ch != b.ch || (attrs && ((a.mask & ~ignore) != (want & ~ignore) || a.colour != b.colour))) {
        std::ostringstream o;
        o << "cell (" << r + 1 << "," << c + 1 << ") shows '" << a.ch << "' " << std::hex << a.mask << " model '" << b.ch
          << "' " << want;
        return o.str();
      }
    }
  return "";
}

// A client on a socket pair that answers each attach with 24 x 80.
struct ServerClient {
  int sp[2] = {-1, -1};
  uint32_t handle = 0;
  ServerClient() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp); }
  ~ServerClient() {
    drop();
    tmnet_img_reset_for_tests();
    close(sp[0]);
    close(sp[1]);
  }
  // Forgets the connection record before the model's reset frees the pools.
  void drop() {
    if (handle != 0) tmnet_conn_free(handle);
    handle = 0;
  }
  // A connection record and new blank images of 24 x 80.
  void attach() {
    drop();
    tmnet_conn_new(&handle)->sock = sp[0];
    com->com_conn = handle;
    const uint8_t sizes[24] = {0, 0, 0, 24, 0, 0, 0, 80, 0, 0, 0, 24, 0, 0, 0, 80, 0, 0, 0, 24, 0, 0, 0, 80};
    ASSERT_EQ(write(sp[1], sizes, sizeof sizes), ssize_t(sizeof sizes));
    tmnet_img_reset_for_tests();
    fe_trm_attach(com->com_trm);
    uint8_t hdr[8];
    ASSERT_EQ(read(sp[1], hdr, sizeof hdr), 8);
  }
};

// The item record of a test item: its begin, one row of its length, no
// conversion pending (its text is the region's).
std::vector<uint8_t> upd_item_rec(const TestItem& it, bool sized) {
  std::vector<uint8_t> rec(kItemSize, 0);
  put_le32(rec.data() + item_off::row, uint32_t(it.row));
  put_le32(rec.data() + item_off::col, uint32_t(it.col));
  if (sized) {
    uint8_t* cnv = rec.data() + item_off::cnv;
    put_le32(cnv + cnv_off::rows, 1);
    put_le32(cnv + cnv_off::width, uint32_t(it.len));
    put_le16(cnv + cnv_off::ext_len, uint16_t(it.len));
  }
  return rec;
}

// The seeds the random steps run: 1 to 10 and 19 (a snaking window's
// region placed past its last row, brought into view by a region deletion,
// was scrolled instead of drawn), or 1 to KIVO_WM_SEEDS.
std::vector<uint32_t> property_seeds() {
  const uint32_t n = property_seed_count(0);
  std::vector<uint32_t> seeds;
  for (uint32_t s = 1; s <= (n > 0 ? n : 10u); ++s) seeds.push_back(s);
  if (n == 0) seeds.push_back(19);
  return seeds;
}

// Seeded random steps over the model, after each a screen update that must
// show what the model holds: on the scripted front end's screen, or with a
// client on the server's image `scr` (its text, and the attribute words of
// every cell a run covers); and every surface's rectangles as the model
// keeps them (tiling_fault).
void random_steps(bool server) {
  std::unique_ptr<ServerClient> client;
  if (server) client = std::make_unique<ServerClient>();
  auto attach = [&] {
    if (server) {
      client->attach();
    } else {
      fe_trm_attach(com->com_trm);
    }
  };
  for (uint32_t seed : property_seeds()) {
    if (client) client->drop();
    xwm_reset_for_tests();
    mmfile_reset_for_tests();
    scr_reset_for_tests();
    attach();
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tsrf* log = wm_create_srf(40, 120, 2);
    Tsrf* phys = wm_create_srf(0, 0, 2);
    Tsrf* stat = wm_create_srf(3, 80, 2);
    com->com_stat_srf = stat->handle;
    Tsrf* surfaces[] = {phys, log, stat};
    std::vector<TestWindow> wins;
    // The scrolling windows, by index (window k lives on surfaces[k % 3]):
    // one column of cells (1), cells filled row by row (2), regions of their
    // own heights (3), snaking (4, one of them of several columns).
    const std::map<size_t, uint8_t> scrolling = {{3, 1}, {7, 2}, {10, 3}, {6, 4}, {9, 4}};
    std::vector<size_t> scrollers;
    for (size_t k = 0; k < 12; ++k) {
      Tsrf* home = surfaces[k % 3];
      const auto st = scrolling.find(k);
      const uint8_t type = st != scrolling.end() ? st->second : 0;
      WndDef d;
      INIT_WND(&d, 1, 1, home == stat ? pick(1, 2) : pick(type != 0 ? 2 : 1, 8), pick(type != 0 ? 4 : 2, 30), 0);
      d.scroll_type = type;
      if (type == 1) d.reg_size = {2, d.size.col};
      if (type == 2 || type == 3) d.reg_size = {2, d.size.col / 2};
      if (type == 4) d.reg_size = {2, d.size.col / (k == 6 ? 1 : 3)};
      Twnd* w = WM_ATTACH(&d, nullptr, 2);
      ASSERT_NE(w, nullptr);
      if (type != 0) scrollers.push_back(k);
      wins.push_back({w, {}});
    }
    auto home_of = [&](size_t k) { return surfaces[k % 3]; };
    ShowInfo si;
    si.phys = phys;
    si.log = log;
    uint32_t next_item = 0;
    for (int step = 0; step < 120; ++step) {
      int op = pick(0, 10);
      // Half the region writes go to a scrolling window.
      const size_t k = op == 8 ? scrollers[size_t(pick(0, int(scrollers.size()) - 1))]
                               : size_t(pick(0, int(wins.size()) - 1));
      if (op == 8) op = 3;
      TestWindow& ws = wins[k];
      Twnd* w = ws.w;
      Tsrf* home = home_of(k);
      std::string what;
      switch (op) {
        case 0:
        case 1:
          what = "attach";
          ASSERT_EQ(wm_reattach(w, home, {home == stat ? pick(1, 3 - w->size.row + 1) : pick(1, 20), pick(1, 75)}), 1);
          break;
        case 2:
          what = "detach";
          if (w->srf != nullptr) wm_detach(w, 0);
          break;
        case 3: {
          what = w->scroll_type != 0 ? "append" : "write";
          if (w->scroll_type >= 3) w->text_size = {pick(1, w->size.row), w->reg_size.col};
          const Pos size = w->scroll_type == 0 ? w->size : w->scroll_type >= 3 ? w->text_size : w->reg_size;
          std::string t;
          for (int i = 0; i < size.row * size.col; ++i) t += char('a' + pick(0, 25));
          if (w->scroll_type == 0) ws.regs.clear();
          // The runs go with the region write, from a characteristic file.
          RegAttrs attrs;
          attrs.cols = size.col;
          attrs.cells.assign(size_t(size.row) * size_t(size.col), CellAttr{});
          ARB* chrs = wm_create_work(INIT_TCHR_FDB, 2, "test characteristics");
          for (int32_t r = 1; r <= size.row; ++r) {
            int32_t c = 1;
            while (c <= size.col) {
              const int32_t len = pick(1, size.col - c + 1);
              if (pick(0, 1) == 0) {
                const uint32_t mask = uint32_t(pick(0, 0xFFFF));
                const uint8_t colour = uint8_t(pick(0, 7));
                for (int32_t i = c; i < c + len; ++i) attrs.at(r, i) = CellAttr{true, mask, colour, 0, i == c};
                uint8_t rec[kCallerChrSize];
                caller_chr_put(rec, CallerChr{r, c, 1, len, mask, colour, 0, 0});
                ASSERT_TRUE(wm_rec_op(fm_write, chrs, rec, kCallerChrSize, 0, 0));
              }
              c += len;
            }
          }
          ASSERT_EQ(wm_write_reg_ex(w, t.c_str(), nullptr, chrs, nullptr), 1);
          FM_CLOSE(chrs, ARB_CLOSE_SCRATCH);
          Treg* g = w->cur_reg;
          // Up to two items inserted into the new region, each with a run
          // over it that carries the item.
          w->sel_no = w->cur_no;
          for (int n = pick(0, 2); n > 0; --n) {
            TestItem it{pick(1, size.row), pick(1, size.col), 0, ++next_item};
            it.len = pick(1, size.col - it.col + 1);
            if (std::any_of(attrs.items.begin(), attrs.items.end(),
                            [&](const TestItem& o) { return o.row == it.row && o.col == it.col; }))
              continue;
            const std::vector<uint8_t> rec = upd_item_rec(it, true);
            const uint32_t bits = uint32_t(pick(0, 0xFFFF));
            const uint8_t colour = uint8_t(pick(0, 7));
            ASSERT_EQ(wm_insert_itm(w, rec.data(), bits, 0xFFFFFFFFu, colour), 1);
            merge_cells(attrs, it.row, it.col, it.col + it.len - 1, bits, colour, it.id, 0xFFFFFFFFu);
            attrs.items.push_back(it);
          }
          ws.regs[g] = std::move(attrs);  // a new region, whatever was freed at its address
          break;
        }
        case 9:
        case 10: {
          // A change of one item's attributes (wm_upd_itm), or of a range
          // of a region, sometimes on behalf of one of its items
          // (wm_upd_chr, or wm_upd_reg_ex with a characteristic file), in a
          // region the window still holds.
          std::vector<std::pair<uint16_t, Treg*>> live;
          uint16_t no = 0;
          for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
               g = static_cast<Treg*>(list_next(&g->link))) {
            ++no;
            auto found = ws.regs.find(g);
            if (found != ws.regs.end() && (op == 10 || !found->second.items.empty())) live.emplace_back(no, g);
          }
          if (live.empty()) {
            what = "update only";
            break;
          }
          const auto [reg_no, g] = live[size_t(pick(0, int(live.size()) - 1))];
          RegAttrs& attrs = ws.regs[g];
          w->sel_no = reg_no;
          const uint32_t bits = uint32_t(pick(0, 0xFFFF));
          const uint32_t change = pick(0, 3) == 0 ? 0u : uint32_t(pick(0, 0xFFFF));
          const uint8_t colour = uint8_t(pick(0, 7));
          const TestItem* it = attrs.items.empty() ? nullptr : &attrs.items[size_t(pick(0, int(attrs.items.size()) - 1))];
          if (op == 9) {
            what = "update item";
            std::vector<uint8_t> rec = upd_item_rec(*it, false);
            ASSERT_EQ(wm_upd_itm(w, rec.data(), bits, change, colour), 1);
            if (change != 0 || colour != 0)
              merge_cells(attrs, it->row, it->col, it->col + it->len - 1, bits, colour, it->id, change);
            break;
          }
          what = "update runs";
          const int32_t r1 = pick(1, g->size.row), r2 = pick(r1, g->size.row);
          const int32_t c1 = pick(1, g->size.col), c2 = pick(c1, g->size.col);
          if (pick(0, 2) != 0) it = nullptr;
          uint8_t rec[kCallerChrSize];
          caller_chr_put(rec, CallerChr{r1, c1, r2 - r1 + 1, c2 - c1 + 1, bits, colour, it ? it->row : 0, it ? it->col : 0});
          if (pick(0, 2) == 0) {
            // The region updated from a characteristic file: every bit of
            // the record's range changes.
            what = "update region";
            ARB* chrs = wm_create_work(INIT_TCHR_FDB, 2, "test characteristics");
            ASSERT_TRUE(wm_rec_op(fm_write, chrs, rec, kCallerChrSize, 0, 0));
            ASSERT_EQ(wm_upd_reg_ex(w, nullptr, chrs, nullptr), 1);
            FM_CLOSE(chrs, ARB_CLOSE_SCRATCH);
            for (int32_t r = r1; r <= r2; ++r) merge_cells(attrs, r, c1, c2, bits, colour, it ? it->id : 0, 0xFFFFFFFFu);
            break;
          }
          ASSERT_EQ(wm_upd_chr(w, rec, change), 1);
          ASSERT_EQ(w->status, 0u);
          for (int32_t r = r1; r <= r2; ++r) merge_cells(attrs, r, c1, c2, bits, colour, it ? it->id : 0, change);
          break;
        }
        case 4:
          what = "deactivate";
          if (w->mod & kModInactive)
            wm_actv(w);
          else
            wm_deactv(w);
          break;
        case 5:
          // The logical surface pans by a pan key, or as a logical cursor
          // placed outside the visible band asks.
          com->com_pan_bits = 1;
          if (pick(0, 1) == 0) {
            what = "pan";
            ASSERT_EQ(pan_scr(&si, pick(kPanFirst, kPanLast)), 1);
          } else {
            what = "cursor";
            si.view[0] = si.view[2] = {1, 1};
            si.view[1] = si.view[3] = {0, 0};
            si.log_cursor = {pick(1, 40), pick(1, 120)};
            // Mostly inside a window of the logical surface.
            const TestWindow& in = wins[size_t(pick(0, 3)) * 3 + 1];
            if (in.w->srf == log && pick(0, 3) != 0)
              si.log_cursor = {pick(in.w->begin.row, in.w->bottom_right.row), pick(in.w->begin.col, in.w->bottom_right.col)};
            Pos cursor;
            ASSERT_EQ(pos(&si, &cursor, 5), 1);
            EXPECT_EQ(cursor, (Pos{si.log_cursor.row + log->origin.row, si.log_cursor.col + log->origin.col}));
            EXPECT_TRUE(cursor.row >= 1 && cursor.row <= 21 && cursor.col >= 1 && cursor.col <= 80)
                << cursor.row << "," << cursor.col;
            // Read back as after a key, the cursor stands in the topmost
            // window there: a physical one over it, else the logical one
            // at the logical cursor (the selected regions left as they were).
            auto top_at = [](Tsrf* s, Pos p) {
              Twnd* top = nullptr;
              for (auto* x = static_cast<Twnd*>(list_first(&s->windows)); x != nullptr;
                   x = static_cast<Twnd*>(list_next(&x->srf_link)))
                if (p.row >= x->begin.row && p.row <= x->bottom_right.row && p.col >= x->begin.col &&
                    p.col <= x->bottom_right.col)
                  top = x;
              return top;
            };
            std::vector<uint16_t> selected;
            for (const TestWindow& t : wins) selected.push_back(t.w->sel_no);
            reset_srf(si);
            ShowInfo back = si;
            Pos at = cursor;
            ASSERT_EQ(upd_pos(&back, &at), 1);
            if (Twnd* over = top_at(phys, cursor)) {
              EXPECT_EQ(back.cursor_type, kPosPhysical);
              EXPECT_EQ(back.cursor_wnd, over);
            } else {
              EXPECT_EQ(back.cursor_type, kPosLogical);
              EXPECT_EQ(back.log_cursor, si.log_cursor);
              EXPECT_EQ(back.cursor_wnd, top_at(log, si.log_cursor));
            }
            for (size_t i = 0; i < wins.size(); ++i) wins[i].w->sel_no = selected[i];
          }
          EXPECT_LE(log->origin.row, 0);
          EXPECT_LE(log->origin.col, 0);
          com->com_pan_bits = 0;
          break;
        case 6: {
          what = "delete regions";
          const int n = w->reg_count;
          w->sel_no = uint16_t(pick(0, n + 1));
          ASSERT_EQ(wm_del_reg(w, uint16_t(pick(0, n + 1))), 1);
          break;
        }
        default:
          what = "update only";
          break;
      }
      upd_scr(si);
      std::string fault = differs(render(phys, log, stat, wins), server);
      ASSERT_EQ(fault, "") << "seed " << seed << " step " << step << " " << what;
      for (Tsrf* s : surfaces) ASSERT_EQ(tiling_fault(s), "") << "seed " << seed << " step " << step << " " << what;
    }
    // A redraw onto a blank screen draws the whole model again, after which
    // an update has nothing to send.
    scr_reset_for_tests();
    attach();
    wm_redraw(si);
    ASSERT_EQ(differs(render(phys, log, stat, wins), server), "") << "seed " << seed << " redraw";
    sent_lines();
    upd_scr(si);
    EXPECT_TRUE(sent_lines().empty()) << "seed " << seed;
    com->com_stat_srf = 0;
  }
  com->com_conn = 0;
}

TEST_F(WmUpdate, RandomStepsShowOnTheScreenWhatTheModelHolds) { random_steps(false); }

TEST_F(WmUpdate, RandomStepsShowInTheServersImageWhatTheModelHolds) { random_steps(true); }

}  // namespace

namespace {

using namespace wm;

// The start hands the front end its init flag and attaches the terminal;
// an empty "DATA ENTRY" keymap handed over becomes current and default;
// the end finishes the front end, in that order.
TEST_F(WmUpdate, TheStartAttachesAndHandsOverTheDefaultKeymapAndTheEndFinishes) {
  scr_reset_for_tests();
  scr_set_size_for_tests(25, 90);
  sent();
  ASSERT_EQ(wm_start_front(1, 0), 1);
  keymap_hand_over(KeymapGroup{"DATA ENTRY", {}}, true);
  wm_finish_front();
  EXPECT_EQ(sent(), (std::vector<std::string>{"init flag=1", "attach 25x90", "keymap DATA ENTRY rows=0 handle=1",
                                              "finish"}));
  EXPECT_EQ(com->com_scr_rows, 25u);
  EXPECT_EQ(com->com_scr_max_cols, 90u);
  EXPECT_EQ(xwm().run_list.size(), 90 * kRunSize);
  EXPECT_NE(xwm().default_keymap, 0u);
  EXPECT_EQ(xwm().keymap_handle, xwm().default_keymap);
  EXPECT_EQ(wm_keymap_handle("DATA ENTRY"), xwm().default_keymap);
  EXPECT_EQ(wm_keymap_handle("EDIT"), 0u);
  KeymapRow f1;
  f1.code = 257;
  f1.seq[0] = 27;
  const uint32_t edit = wm_add_keymap("EDIT", {f1});
  EXPECT_NE(edit, 0u);
  EXPECT_NE(edit, xwm().default_keymap);
  EXPECT_EQ(wm_keymap_handle("EDIT"), edit);
  // The same name again (a user's keymap after the default one) rewrites
  // its record instead of failing as a duplicate.
  EXPECT_EQ(wm_add_keymap("DATA ENTRY", {f1}), xwm().default_keymap);
  EXPECT_EQ(wm_keymap_handle("DATA ENTRY"), xwm().default_keymap);
}

// The start opens the HTML5 trace under the name with the process id,
// private to the user, takes the dump selection, and leaves the clock out in
// a test run; the end closes the trace. A symbolic link at the trace's name
// is not followed.
TEST_F(WmUpdate, TheStartOpensTheTracesItIsAskedForAndTheEndClosesThem) {
  TempDir dir;
  const std::string base = dir.path() + "/h5", path = base + "." + std::to_string(getpid());
  setenv("KIVO_HTML5_LOG", base.c_str(), 1);
  setenv("KIVO_HTML5_MASK", "6", 1);
  setenv("KIVO_TST_DIR", dir.path().c_str(), 1);
  ASSERT_EQ(wm_start_front(0, 0), 1);
  EXPECT_NE(wm_trace().html5, nullptr);
  EXPECT_EQ(wm_trace().html5_mask, 6u);
  EXPECT_TRUE(wm_trace().suppress_time);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  wm_finish_front();
  EXPECT_EQ(wm_trace().html5, nullptr);
  // A link where the trace would go: nothing is written through it.
  wm_trace_reset_for_tests();
  xwm_reset_for_tests();
  ASSERT_EQ(unlink(path.c_str()), 0);
  const std::string target = dir.path() + "/target";
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  unsetenv("KIVO_TST_DIR");
  unsetenv("KIVO_HTML5_MASK");
  ASSERT_EQ(wm_start_front(0, 0), 1);
  EXPECT_EQ(wm_trace().html5, nullptr);
  EXPECT_FALSE(wm_trace().suppress_time);
  EXPECT_NE(lstat(target.c_str(), &st), 0);
  wm_finish_front();
  unsetenv("KIVO_HTML5_LOG");
}

}  // namespace

namespace {

using namespace wm;

// A scrolling window that gains a region at the bottom and drops one at the
// top costs one scroll of its content by one region height, and the new
// region's rows.
TEST_F(WmUpdate, AScrollingWindowScrollsItsContentAndSendsOnlyTheNewRegion) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = scrolling_wnd({6, 20}, 1, {2, 20});
  wm_reattach(w, s, {3, 5});
  for (const char* t : {"A1", "B1", "C1"}) append_text_reg(w, std::string(20, ' ').replace(0, 2, t).replace(20 - 2, 2, t));
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  sent();
  append_text_reg(w, "D1");
  upd_scr(si);
  EXPECT_EQ(sent(), (std::vector<std::string>{"scroll 3,5 6x20 dir=0 count=2", "upd row=7 col=5 len=20 runs=0",
                                              "upd row=8 col=5 len=20 runs=0"}));
  std::vector<std::string> rows = scr_rows_for_tests();
  EXPECT_EQ(rows[2].substr(4, 2), "B1");
  EXPECT_EQ(rows[4].substr(4, 2), "C1");
  EXPECT_EQ(rows[6].substr(4, 2), "D1");
  EXPECT_EQ(rows[7].substr(4, 20), std::string(20, ' '));
  // Nothing changed: nothing is sent.
  upd_scr(si);
  EXPECT_TRUE(sent().empty());
}

// A region at a chosen cell of a window of several cell columns: row and
// column of its cell, its own rows and the rows the window shows.
Treg* place(Twnd* w, uint16_t row, uint16_t across, int32_t rows, uint16_t vis, const std::string& text = "") {
  const int32_t upd_shown = w->size.row;
  w->size.row = INT16_MAX;  // appended below the others without scrolling them off
  Treg* g = append_text_reg(w, "");
  w->size.row = upd_shown;
  g->row = row;
  g->across = across;
  g->vis = vis;
  g->size = {rows, w->reg_size.col};
  g->text.assign(size_t(rows) * size_t(g->size.col), ' ');
  g->text.replace(0, std::min(text.size(), g->text.size()), text, 0, g->text.size());
  g->flags.assign(size_t(rows), kLineNew);
  return g;
}

// The layouts of windows of several cell columns: where each region begins
// and ends on the surface, and each column's first free row.
TEST_F(WmUpdate, EachScrollTypeLaysOutItsRegionsAndColumnMarks) {
  struct Cell {
    uint16_t row, across;
    int32_t rows;
    uint16_t vis;
  };
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<Cell> cells;
    std::vector<std::pair<Pos, Pos>> places;  // begin, end of each region
    std::vector<int32_t> marks;               // first free row of each column
  };
  // A window of 6 rows at (3, 5), cells of 2 by 10, three across.
  const std::vector<Case> cases = {
      {"row by row", 2, {{1, 1, 2, 2}, {1, 2, 2, 2}, {1, 3, 2, 2}, {3, 1, 2, 2}},
       {{{3, 5}, {4, 14}}, {{3, 15}, {4, 24}}, {{3, 25}, {4, 34}}, {{5, 5}, {6, 14}}}, {5, 3, 3}},
      {"own heights", 3, {{1, 1, 3, 3}, {4, 1, 2, 2}, {1, 2, 4, 4}},
       {{{3, 5}, {5, 14}}, {{6, 5}, {7, 14}}, {{3, 15}, {6, 24}}}, {6, 5, 1}},
      {"snaking, first partly scrolled off", 4, {{1, 1, 3, 1}, {2, 1, 3, 3}, {5, 1, 2, 2}},
       {{{1, 5}, {3, 14}}, {{4, 5}, {6, 14}}, {{7, 5}, {8, 14}}}, {7, 1, 1}},
      // The second region's fifth row goes on at the top of the next
      // column, whose first free row is then 2.
      {"snaking past the bottom", 4, {{1, 1, 2, 2}, {3, 1, 5, 4}},
       {{{3, 5}, {4, 14}}, {{5, 5}, {8, 14}}}, {7, 2, 1}},
      {"snaking, no regions", 4, {}, {}, {1, 1, 1}},
      {"column by column", 1, {{1, 1, 2, 2}, {3, 1, 2, 2}, {5, 1, 2, 2}, {1, 2, 2, 2}},
       {{{3, 5}, {4, 14}}, {{5, 5}, {6, 14}}, {{7, 5}, {8, 14}}, {{3, 15}, {4, 24}}}, {7, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tsrf* s = wm_create_srf(0, 0, 2);
    Twnd* w = scrolling_wnd({6, 30}, c.type, {2, 10});
    wm_reattach(w, s, {3, 5});
    std::vector<Treg*> regs;
    for (const Cell& k : c.cells) regs.push_back(place(w, k.row, k.across, k.rows, k.vis));
    reset_wnd(w);
    for (size_t i = 0; i < regs.size(); ++i) {
      EXPECT_EQ(regs[i]->begin, c.places[i].first) << "region " << i;
      EXPECT_EQ(regs[i]->end, c.places[i].second) << "region " << i;
    }
    ASSERT_EQ(w->marks_new.size(), c.marks.size());
    for (size_t i = 0; i < c.marks.size(); ++i) {
      EXPECT_EQ(w->marks_new[i].row, c.marks[i]) << "column " << i;
      EXPECT_EQ(w->marks_new[i].col, int32_t(i) * 10 + 1) << "column " << i;
    }
    xwm_reset_for_tests();
    mmfile_reset_for_tests();
  }
}

// A window filled row by row that gains a region in front moves its row
// sideways by one cell: one scroll to the right; the region pushed to the
// next row and the new one are drawn.
TEST_F(WmUpdate, ARowByRowWindowMovesItsRowSidewaysByAScroll) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = scrolling_wnd({4, 30}, 2, {2, 10});
  wm_reattach(w, s, {1, 1});
  Treg* a = place(w, 1, 1, 2, 2, "A");
  Treg* b = place(w, 1, 2, 2, 2, "B");
  Treg* c = place(w, 1, 3, 2, 2, "C");
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  EXPECT_EQ(scr_rows_for_tests()[0].substr(0, 30), "A         B         C         ");
  sent();
  Treg* n = place(w, 1, 1, 2, 2, "N");
  a->across = 2;
  b->across = 3;
  c->row = 3;
  c->across = 1;
  upd_scr(si);
  EXPECT_EQ(sent(), (std::vector<std::string>{"scroll 1,1 2x30 dir=3 count=10", "upd row=3 col=1 len=10 runs=0",
                                              "upd row=4 col=1 len=10 runs=0", "upd row=1 col=1 len=10 runs=0",
                                              "upd row=2 col=1 len=10 runs=0"}));
  EXPECT_EQ(scr_rows_for_tests()[0].substr(0, 30), "N         A         B         ");
  EXPECT_EQ(scr_rows_for_tests()[2].substr(0, 30), "C" + std::string(29, ' '));
  (void)n;
}

// A snaking window: a region that reaches the bottom goes on at the top of
// the next column; the first region scrolled partly off shows its last rows;
// deleting the last region clears what it showed in the next column.
TEST_F(WmUpdate, ASnakingWindowGoesOnInTheNextColumnAndClearsWhatItNoLongerHolds) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = scrolling_wnd({4, 20}, 4, {2, 10});
  ASSERT_EQ(wm_reattach(w, s, {1, 1}), 1);
  auto write = [&](const std::vector<std::string>& rows) {
    w->text_size = {int32_t(rows.size()), 10};
    std::string t;
    for (const std::string& r : rows) t += r + std::string(10 - r.size(), ' ');
    return append_text_reg(w, t);
  };
  write({"a1", "a2", "a3"});
  write({"b1", "b2", "b3"});
  write({"c1", "c2"});
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  auto screen = [] {
    std::vector<std::string> out;
    for (size_t r = 0; r < 4; ++r) out.push_back(scr_rows_for_tests()[r].substr(0, 20));
    return out;
  };
  EXPECT_EQ(screen(), (std::vector<std::string>{"a1        b2        ", "a2        b3        ",
                                                "a3        c1        ", "b1        c2        "}));
  // One more row than the window holds: the first region's first row
  // scrolls off the top.
  write({"d1"});
  upd_scr(si);
  EXPECT_EQ(screen(), (std::vector<std::string>{"a2        b3        ", "a3        c1        ",
                                                "b1        c2        ", "b2        d1        "}));
  // The last two regions deleted: the second column keeps only the second
  // region's last row.
  w->sel_no = 3;
  ASSERT_EQ(wm_del_reg(w, 4), 1);
  upd_scr(si);
  EXPECT_EQ(screen(), (std::vector<std::string>{"a2        b3        ", "a3                  ",
                                                "b1                  ", "b2                  "}));
}

// A snaking window's region that ran past the bottom and moves up by
// scrolling: its rows that come into view are drawn, the rest is scrolled.
TEST_F(WmUpdate, ASnakingRegionScrolledUpDrawsTheRowsThatComeIntoView) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = scrolling_wnd({4, 10}, 4, {2, 10});
  wm_reattach(w, s, {1, 1});
  Treg* a = place(w, 1, 1, 2, 2, "a1        a2");
  Treg* b = place(w, 3, 1, 4, 2, "b1        b2        b3        b4");
  ShowInfo si;
  si.phys = s;
  upd_scr(si);
  EXPECT_EQ(scr_rows_for_tests()[3].substr(0, 2), "b2");
  sent();
  // The first region scrolls off the top; the second moves up by two rows.
  a->across = 0;
  b->row = 1;
  b->vis = 4;
  w->mod |= kModChanged;
  upd_scr(si);
  EXPECT_EQ(sent(), (std::vector<std::string>{"scroll 1,1 4x10 dir=0 count=2", "upd row=3 col=1 len=10 runs=0",
                                              "upd row=4 col=1 len=10 runs=0"}));
  const std::vector<std::string> rows = scr_rows_for_tests();
  EXPECT_EQ(rows[0].substr(0, 2), "b1");
  EXPECT_EQ(rows[1].substr(0, 2), "b2");
  EXPECT_EQ(rows[2].substr(0, 2), "b3");
  EXPECT_EQ(rows[3].substr(0, 2), "b4");
}

}  // namespace

namespace {

using namespace wm;

std::vector<BoxEntry> boxes_of(const ShowRequest& r) {
  std::vector<BoxEntry> out;
  for (uint32_t i = 0; i < r.box_count; ++i) out.push_back(box_get(r.boxes.data() + i * kBoxSize));
  return out;
}

// Without windows a show carries the three fixed boxes: on 25 rows the
// status area at rows 23 to 25 and the lines at rows 22 and 25.
TEST_F(WmUpdate, AShowWithoutWindowsCarriesTheThreeFixedBoxes) {
  com->com_scr_rows = 25;
  ShowRequest req;
  wm_build_boxes(ShowInfo{}, &req);
  EXPECT_EQ(req.box_count, 3u);
  EXPECT_EQ(boxes_of(req), (std::vector<BoxEntry>{{23, 1, 25, 80, 0x40000000, 0},
                                                  {22, 1, 22, 80, 0x50000000, 0},
                                                  {25, 1, 25, 80, 0x50000000, 0}}));
}

// The order of the array: logical windows with their cells and attribute
// boxes (through the origin), physical windows, the status area, status
// windows (shifted below the work area), the two lines.
TEST_F(WmUpdate, TheBoxArrayFollowsTheSurfacesAndTheirWindowsInOrder) {
  Tsrf* log = wm_create_srf(40, 120, 2);
  Tsrf* phys = wm_create_srf(0, 0, 2);
  Tsrf* stat = wm_create_srf(3, 80, 2);
  com->com_stat_srf = stat->handle;
  log->origin = {-1, -2};
  Twnd* lw = scrolling_wnd({4, 10}, 1, {2, 10});
  wm_reattach(lw, log, {3, 5});
  append_text_reg(lw, "one");
  Treg* second = append_text_reg(lw, "two");
  lw->cur_reg = second;
  wm_put_run(lw, second, Chr{0, 1, 2, 0, 0, 3, kMaskBox | 0x4000 | 0x0010, 0, 0, 0});
  wm_put_run(lw, second, Chr{0, 2, 1, 0, 0, 2, 0x0040, 0, 0, 0});  // not a box
  Twnd* pw = wm_new_wnd({1, 1}, {2, 6}, 2);
  pw->box = 1;
  wm_deactv(pw);
  wm_reattach(pw, phys, {10, 30});
  Twnd* sw = wm_new_wnd({1, 1}, {1, 80}, 2);
  wm_reattach(sw, stat, {1, 1});
  ShowInfo si;
  si.phys = phys;
  si.log = log;
  upd_scr(si);  // lays the regions out
  ShowRequest req;
  wm_build_boxes(si, &req);
  EXPECT_EQ(boxes_of(req), (std::vector<BoxEntry>{
                               {2, 3, 5, 12, 0x40050000, 0},    // logical window, scrolling, active
                               {2, 3, 3, 12, 0x00020000, 0},    // its first region's cell
                               {4, 3, 5, 12, 0x00060000, 0},    // the current region's cell
                               {4, 4, 4, 6, 0x48204000, 0},     // a box drawn by attributes
                               {10, 30, 11, 35, 0xC8000000, 0},  // boxed, deactivated
                               {22, 1, 24, 80, 0x40000000, 0},  // the status area
                               {22, 1, 22, 80, 0x40040000, 0},  // the status window
                               {21, 1, 21, 80, 0x50000000, 0},
                               {24, 1, 24, 80, 0x50000000, 0},
                           }));
  EXPECT_EQ(second->box_no, 3);
}

}  // namespace

namespace {

using namespace wm;

// KIVO_WM_LOG_BITS keeps the lines whose bits it holds; unset, every line.
TEST_F(WmUpdate, TheLogMaskChoosesTheLinesByTheirBits) {
  struct Case {
    const char* mask;  // null: unset
    std::vector<std::string> kept;
  };
  const Case cases[] = {{nullptr, {"model", "call", "front"}},
                        {"2", {"call"}},
                        {"0x5", {"model", "front"}},
                        {"0", {}},
                        {"bits", {"model", "call", "front"}}};
  for (const Case& c : cases) {
    if (c.mask != nullptr)
      setenv("KIVO_WM_LOG_BITS", c.mask, 1);
    else
      unsetenv("KIVO_WM_LOG_BITS");
    wm_dbg_log_reset_for_tests();
    screen_standin_reset();
    wm_dbg_log(kLogModel, "model");
    wm_dbg_log(kLogCalls, "call");
    wm_dbg_log(kLogFrontEnd, "front");
    EXPECT_EQ(screen_standin_calls(), c.kept) << (c.mask != nullptr ? c.mask : "unset");
  }
  unsetenv("KIVO_WM_LOG_BITS");
  wm_dbg_log_reset_for_tests();
}

}  // namespace
