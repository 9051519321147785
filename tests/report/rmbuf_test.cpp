// The report buffers: their records, the stack of pushed buffers emptied
// into each other, windows placing their cells, and a seeded model of
// stacked column grids that every push, write and empty is checked
// against.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/foundation.h"
#include "report/internal/rmbuf.h"
#include "report/pm.h"
#include "report/rm.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"

namespace {

// The record is filled with 0xEE beforehand, so the first four bytes, where the line number goes,
// show that rm_put_span leaves them alone, while the zeros at the end show that it writes its
// padding. The length 0x0203 has two different bytes, so a wrong byte order would be seen.
TEST(RmBufRecords, ASpanIsTwelveBytesAndComesBack) {
  std::vector<uint8_t> rec(RM_CHR_SIZE, 0xEE);
  const PlbSpan span{0x3140, 5, 0x0203, 7, {}};
  rm_put_span(rec.data() + RM_CHR_SPAN, span);
  const std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE, 0x40, 0x31, 0, 0, 5, 0, 3, 2, 7, 0, 0, 0};
  EXPECT_EQ(rec, want);
  const PlbSpan back = rm_get_span(rec.data() + RM_CHR_SPAN);
  EXPECT_EQ(back.attr, 0x3140u);
  EXPECT_EQ(back.start, 5);
  EXPECT_EQ(back.len, 0x0203);
  EXPECT_EQ(back.colour, 7);
  // A line record takes 11 bytes beside its text: 80 + 11 = 91.
  EXPECT_EQ(rm_line_size(80), 91u);
}

// The layout is two 16-bit values (id and kind), twelve 32-bit values and the 32-bit handle: 4 +
// 48 + 4 = 56 bytes, all low byte first. The handle 0x00100002 thus ends the record as 2, 0, 0x10,
// 0.
TEST(RmBufRecords, AWindowRecordIs56BytesWithItsSubBufferFileAsAHandle) {
  RmWnd w;
  w.id = 3;
  w.kind = RM_WND_DOWNWARDS;
  w.rows = 3, w.cols = 20, w.cell_rows = 1, w.cell_cols = 10, w.across = 2, w.down = 3, w.count = 6;
  w.used = 5;
  w.start_line = 7, w.start_col = 11, w.cur_line = 8, w.cur_col = 21;
  w.sub = 0x00100002;
  uint8_t rec[RM_WND_SIZE];
  rm_put_wnd(rec, w);
  const std::vector<uint8_t> want = {3, 0, 1, 0, 3, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                                     6, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 11, 0, 0, 0, 8, 0, 0, 0, 21, 0, 0, 0, 2, 0, 0x10, 0};
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + RM_WND_SIZE), want);
  const RmWnd back = rm_get_wnd(rec);
  EXPECT_EQ(back.sub, w.sub);
  EXPECT_EQ(back.cur_col, 21);
  EXPECT_EQ(back.count, 6);
}

// A report of 80 columns whose buffers are written as the image writer
// writes them, and dumped through the report manager's log.
class RmBufs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    // The log lies in the test's own directory, and its variables are set before the report is
    // made; dump() reads the same path back.
    log_path = data.dir.file("rm.log");
    setenv("KIVO_RM_LOG", log_path.c_str(), 1);
    setenv("KIVO_RM_LOG_CODE", "2", 1);
    rpt = rb_report("BUFFERS", 80, path);
    ASSERT_NE(rpt, nullptr);
    ASSERT_EQ(rpt->status, RPT_OK);
  }
  // Google Test calls TearDown even when SetUp stopped at a failed assertion, so rb_drop may then
  // be given the null that `rpt` starts with.
  void TearDown() override { rb_drop(rpt); }
  RmBuf* base() { return rpt->cur_buf; }
  // The buffers form a ring with cur_buf at its base, so the one below the base is the top of the
  // stack. With a single buffer, base() and top() are the same.
  RmBuf* top() { return rpt->cur_buf->below; }
  // A failed assertion here leaves only this helper: the failure is recorded, but the calling test
  // runs on.
  static void write(RmBuf* b, uint32_t line, uint16_t col, const std::string& text, uint8_t keep = 0,
                    const std::vector<PlbSpan>& spans = {}) {
    ASSERT_EQ(rb_write(b, line, col, text, keep, spans), 1);
  }
  // What rm_dump_buf logs of a buffer, lines without trailing blanks.
  std::string dump(RmBuf* b) {
    // The log grows with each dump, so its end is noted first and only what comes after it is read
    // back. Before the first dump there may be no file; tellg then gives -1, and reading starts at
    // 0.
    std::ifstream in(log_path);
    in.seekg(0, std::ios::end);
    const std::streamoff from = in.tellg() < 0 ? 0 : std::streamoff(in.tellg());
    in.close();
    rm_dump_buf(b, "t");
    std::ifstream again(log_path);
    again.seekg(from);
    std::ostringstream out;
    std::string row;
    while (std::getline(again, row)) {
      row.erase(row.find_last_not_of(' ') + 1);
      // The heading row with the call count is left out, so that a dump can be compared whatever
      // was logged before it.
      if (row.rfind("t (call_cnt", 0) == 0) continue;
      out << row << "\n";
    }
    return out.str();
  }
  // The numbers of the stack from the base up.
  std::vector<int> numbers() {
    // Follows `next` from the base until the ring closes. The limit of 100 ends the walk should a
    // broken ring never lead back to the base.
    std::vector<int> out;
    RmBuf* b = base();
    do {
      out.push_back(b->buf_id);
      b = b->next;
    } while (b != base() && out.size() < 100);
    return out;
  }
  // The spans of a buffer as "line:start+len".
  static std::vector<std::string> spans(RmBuf* b) {
    // The line number is the first four bytes of each record, the span itself starts at
    // RM_CHR_SPAN. The list is also empty when the walk cannot be started.
    std::vector<std::string> out;
    uint8_t rec[RM_CHR_SIZE] = {};
    if (!rm_rec_start(b->chr_arb, rec, RM_CHR_SIZE)) return out;
    while (rm_rec_next(b->chr_arb, rec, RM_CHR_SIZE)) {
      const PlbSpan s = rm_get_span(rec + RM_CHR_SPAN);
      out.push_back(std::to_string(get_le32(rec)) + ":" + std::to_string(s.start) + "+" + std::to_string(s.len));
    }
    return out;
  }
  FmDataDir data;
  std::string log_path;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
};

// The first four rows that rm_dump_buf logs for a buffer, in its order, so that expected dumps
// need only add their lines.
std::string head(int id, int b4, int width, int last) {
  return "  buf_id        = " + std::to_string(id) + "\n  buf_line_b4   = " + std::to_string(b4) +
         "\n  buf_width     = " + std::to_string(width) + "\n  buf_last_line = " + std::to_string(last) + "\n";
}
// Puts `right` at column `at`, counted from 1, by padding `left` to at - 1 characters: col("L1",
// 41, "R1") has 38 blanks between the two. A longer `left` would be cut.
std::string col(const std::string& left, size_t at, const std::string& right) {
  std::string s = left;
  s.resize(at - 1, ' ');
  return s + right;
}

TEST_F(RmBufs, EmptyingPlacesEachBufferBesideOrBelowWhatItsColumnsHold) {
  const struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, std::string>> lower;  // (column, text), one line each
    std::vector<std::pair<uint16_t, std::string>> upper;
    std::string want;
  } cases[] = {
      {"other columns: from line 1, beside",
       {{1, "L1"}, {1, "L2"}, {1, "L3"}, {1, "L4"}, {1, std::string(40, 'x')}},
       {{41, "R1"}, {41, std::string(40, 'y')}},
       head(0, 0, 80, 5) + "01[0:F] " + col("L1", 41, "R1") + "\n02[0:F] " +
           col("L2", 41, std::string(40, 'y')) + "\n03[0:F] L3\n04[0:F] L4\n05[0:F] " + std::string(40, 'x') + "\n"},
      {"shared columns: below",
       {{1, "AAAA"}},
       {{3, "BB"}},
       head(0, 0, 80, 2) + "01[0:F] AAAA\n02[0:F]   BB\n"},
      {"below what those columns hold, beside the rest",
       {{1, "AAAA"}, {20, "CC"}},
       {{20, "DD"}},
       head(0, 0, 80, 3) + "01[0:F] AAAA\n02[0:F]                    CC\n03[0:F]                    DD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(base(), 1, 1);
    uint32_t line = 0;
    for (auto& [at, text] : c.lower) write(base(), ++line, at, text);
    ASSERT_EQ(rm_start(rpt, nullptr), 1);
    line = 0;
    for (auto& [at, text] : c.upper) write(top(), ++line, at, text);
    // Everything above buffer 0 is laid into it, and the last argument, detach, takes the emptied
    // buffers off the stack, which leaves {0}.
    ASSERT_EQ(rm_empty(rpt, 0, nullptr, 0, 1), 1);
    EXPECT_EQ(dump(base()), c.want);
    EXPECT_EQ(numbers(), std::vector<int>({0}));
  }
}

// A buffer merged into lines that are already there: the destination
// keeps its own characters where the source's columns never reached that
// line, the keep flag holds only when both lines have it, the spans move
// with the lines, one reaching past the width is cut and one starting past
// it dropped (and not counted in its line's span count).
TEST_F(RmBufs, MergingIntoExistingLinesKeepsTheDestinationsCharacters) {
  write(base(), 1, 1, "AAAA", 1);
  write(base(), 2, 1, "EEEE", 1);
  // This buffer is never pushed on the stack, so the test must destroy it itself at the end.
  RmBuf* src = rm_new_buf(rpt, 24);
  ASSERT_NE(src, nullptr);
  write(src, 1, 11, "BBBB", 1, {{kPlbUnderline, 11, 4, 0, {}}, {kPlbBright, 22, 2, 0, {}}});
  write(src, 2, 15, "FFFFFF", 0, {{kPlbBright, 15, 8, 0, {}}});
  // The source's column 1 goes to column 61, so column c lands on c + 60: BBBB moves from 11 to 71
  // and FFFFFF from 15 to 75. The span at 22 would start at 82 and is dropped; the one of 8 from
  // 15 would cover 75 to 82 and is cut to 6.
  merge_buf(rpt, src, base(), 61, 1, base()->work, 0);
  EXPECT_EQ(dump(base()), head(0, 0, 80, 2) + "01[1:F] " + col("AAAA", 71, "BBBB") + "\n02[0:F] " +
                              col("EEEE", 75, "FFFFFF") + "\n");
  EXPECT_EQ(spans(base()), std::vector<std::string>({"1:71+4", "2:75+6"}));
  std::vector<uint8_t> rec(rm_line_size(80), 0);
  put_le32(rec.data(), 1);
  ASSERT_EQ(rm_rec_get(base()->lines_arb, rec.data(), uint16_t(rec.size()), false), 1);
  EXPECT_EQ(get_le32(rec.data() + RM_LINE_SPANS), 1u);
  EXPECT_EQ(src->buf_last_line, 0u);
  EXPECT_EQ(base()->extents[71], 2u);
  EXPECT_EQ(base()->extents[80], 2u);
  rm_destroy_buf(src);
}

TEST_F(RmBufs, ASpareIsReusedWithItsNumberAndNoStackHoldsANumberTwice) {
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  // The pointers are kept past the detach below, since the detached buffers stay with the report
  // as spares; comparing them shows that the same buffers come back, in the same order.
  RmBuf* one = top();
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  RmBuf* two = top();
  EXPECT_EQ(numbers(), std::vector<int>({0, 1, 2}));
  write(two, 1, 1, "TWO");
  ASSERT_EQ(rm_empty(rpt, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(numbers(), std::vector<int>({0}));
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  EXPECT_EQ(top(), one);
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  EXPECT_EQ(top(), two);
  EXPECT_EQ(numbers(), std::vector<int>({0, 1, 2}));
  // Pushing the spares again must not disturb what was laid into the base before.
  EXPECT_EQ(dump(base()), head(0, 0, 80, 1) + "01[0:F] TWO\n");
  // Without detach the buffers stay, emptied.
  write(two, 1, 1, "AGAIN");
  // Emptying into number 1 touches only what lies above it: AGAIN moves from buffer 2 to buffer 1,
  // and the base keeps TWO.
  ASSERT_EQ(rm_empty(rpt, 1, nullptr, 0, 0), 1);
  EXPECT_EQ(numbers(), std::vector<int>({0, 1, 2}));
  EXPECT_EQ(dump(one), head(1, 0, 80, 1) + "01[0:F] AGAIN\n");
  EXPECT_EQ(two->buf_last_line, 0u);
}

// An emptying leaves alone the files a buffer has written nothing into
// since the last one; each way a record goes into a file must therefore
// show, or the next emptying would leave it there. Each case writes
// through one way, into a buffer already emptied once; the emptying after
// it leaves all four files empty, and the buffer takes new lines as a new
// one does.
TEST_F(RmBufs, AnEmptyingLeavesNoRecordWhicheverWayItWasWritten) {
  // Counts what is really in each of the buffer's four files by reading them through, so a record
  // left behind shows even if the buffer's own marks say the file is empty.
  auto counts = [](RmBuf* b) {
    return std::vector<size_t>{rm_all_records(b->lines_arb, uint16_t(rm_line_size(b->buf_width))).size(),
                               rm_all_records(b->chr_arb, RM_CHR_SIZE).size(),
                               rm_all_records(b->wdgt_arb, RW_SIZE).size(),
                               rm_all_records(b->wnd_arb, RM_WND_SIZE).size()};
  };
  auto widget = [](int32_t row) {
    std::vector<uint8_t> w(RW_SIZE, 0);
    put_le32(w.data() + RW_KIND, 6);
    put_le32(w.data() + RW_ROW, uint32_t(row));
    put_le32(w.data() + RW_COL, 1);
    return w;
  };
  const struct Case {
    const char* what;
    // The function returns nothing because ASSERT_EQ, used in several of them, can only stand in a
    // function without a result.
    std::function<void()> write;
    std::vector<size_t> written;  // lines, spans, widgets, windows
  } cases[] = {
      {"a line", [this] { write(base(), 1, 1, "L"); }, {1, 0, 0, 0}},
      {"a line with a span", [this] { write(base(), 2, 1, "S", 0, {{kPlbBright, 1, 1, 0, {}}}); },
       {1, 1, 0, 0}},
      {"a widget", [this, &widget] { auto w = widget(1); ASSERT_EQ(rm_add_wdgt(base(), w.data()), 1); },
       {0, 0, 1, 0}},
      {"a window", [this] {
         RmWnd w;
         w.kind = RM_WND_MATRIX;
         w.rows = 2, w.cols = 20, w.cell_rows = 1, w.cell_cols = 10;
         ASSERT_EQ(rm_attach(rpt, 0, &w), 1);
       }, {0, 0, 0, 1}},
      {"a buffer laid into it with a line, a span and a widget", [this, &widget] {
         // Here the records reach the base through the merge in rm_empty instead of a direct
         // write, so the merge must mark the base's files as written too.
         ASSERT_EQ(rm_start(rpt, nullptr), 1);
         write(top(), 1, 1, "UP", 0, {{kPlbUnderline, 1, 2, 0, {}}});
         auto w = widget(1);
         ASSERT_EQ(rm_add_wdgt(top(), w.data()), 1);
         ASSERT_EQ(rm_empty(rpt, 0, nullptr, 0, 1), 1);
       }, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This first emptying clears the case before and puts the buffer into the state the test is
    // about: emptied once, with nothing written since.
    rm_reset_buf(base(), 1, 1);
    EXPECT_EQ(counts(base()), std::vector<size_t>({0, 0, 0, 0}));
    c.write();
    EXPECT_EQ(counts(base()), c.written);
    rm_reset_buf(base(), 1, 1);
    EXPECT_EQ(counts(base()), std::vector<size_t>({0, 0, 0, 0}));
    write(base(), 1, 1, "NEW");
    EXPECT_EQ(dump(base()), head(0, 0, 80, 1) + "01[0:F] NEW\n");
  }
  // Lines only: the windows stay until the windows are emptied too.
  RmWnd w;
  w.kind = RM_WND_MATRIX;
  w.rows = 2, w.cols = 20, w.cell_rows = 1, w.cell_cols = 10;
  ASSERT_EQ(rm_attach(rpt, 0, &w), 1);
  rm_reset_buf(base(), 1, 0);
  EXPECT_EQ(counts(base()), std::vector<size_t>({0, 0, 0, 1}));
  rm_reset_buf(base(), 1, 1);
  EXPECT_EQ(counts(base()), std::vector<size_t>({0, 0, 0, 0}));
}

TEST_F(RmBufs, EmptyingAboveTheTopChangesNothing) {
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  write(top(), 1, 1, "KEPT");
  const std::string before = dump(top());
  // The stack holds the numbers 0 and 1, so 2 is above its top. The call must fail before it moves
  // or detaches a buffer, which the dump and the numbers confirm.
  EXPECT_EQ(rm_empty(rpt, 2, nullptr, 0, 1), 0);
  EXPECT_EQ(rpt->status, uint32_t(RPT_NO_BUFFER));
  EXPECT_EQ(numbers(), std::vector<int>({0, 1}));
  EXPECT_EQ(dump(top()), before);
}

TEST_F(RmBufs, ALineBeforeLandsOnTheLowerBufferWhenThatIsEmpty) {
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  write(top(), 1, 1, "UP");
  top()->buf_line_b4 = 2;
  ASSERT_EQ(rm_empty(rpt, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(dump(base()), head(0, 2, 80, 1) + "01[0:F] UP\n");
  // Onto a lower buffer that holds lines, it moves the lines down.
  ASSERT_EQ(rm_start(rpt, nullptr), 1);
  write(top(), 1, 1, "DOWN");
  top()->buf_line_b4 = 3;
  ASSERT_EQ(rm_empty(rpt, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(dump(base()), head(0, 2, 80, 5) + "01[0:F] UP\n05[0:F] DOWN\n");
}

TEST_F(RmBufs, ACallersSpareIsEmptiedAsNumberPlusOneAndFreedOnDetach) {
  RmBuf* spare = rm_new_buf(rpt, 80);
  ASSERT_NE(spare, nullptr);
  write(base(), 1, 1, "BASE");
  write(spare, 1, 1, "SPARE");
  ASSERT_EQ(rm_empty(rpt, 0, spare, 0, 1), 1);  // frees the spare
  EXPECT_EQ(numbers(), std::vector<int>({0}));
  EXPECT_EQ(dump(base()), head(0, 0, 80, 2) + "01[0:F] BASE\n02[0:F] SPARE\n");
}

// A kind-1 window of 2 cells across by 3 down fed 7 sub-buffers: 6 go
// downwards, the seventh stays as sub-buffer 0. A cell whose columns are
// written over at the row's line is skipped, and the cells after it move
// on by one.
TEST_F(RmBufs, ADownwardsWindowPlacesItsCellsDownThenAcross) {
  const struct Case {
    const char* what;
    bool written_over;  // line 1 holds text in the second cell's columns
    std::string want;
    uint16_t used;
    const char* first_left;
  } cases[] = {
      {"seven cells", false,
       head(0, 0, 80, 3) + "01[0:F] " + col("S1", 11, "S4") + "\n02[0:F] " + col("S2", 11, "S5") + "\n03[0:F] " +
           col("S3", 11, "S6") + "\n",
       1, "S7"},
      {"a cell written over is skipped", true,
       head(0, 0, 80, 3) + "01[0:F] " + col("S1", 11, "XX") + "\n02[0:F] " + col("S2", 11, "S4") + "\n03[0:F] " +
           col("S3", 11, "S5") + "\n",
       2, "S6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(base(), 1, 1);
    // The cell counts come from the sizes: 20 / 10 = 2 across and 3 / 1 = 3 down, so one filling
    // takes 6 cells.
    RmWnd w;
    w.kind = RM_WND_DOWNWARDS;
    w.rows = 3, w.cols = 20, w.cell_rows = 1, w.cell_cols = 10;
    ASSERT_EQ(rm_attach(rpt, 0, &w), 1);
    EXPECT_EQ(w.id, 1);
    EXPECT_EQ(w.across, 2);
    EXPECT_EQ(w.down, 3);
    EXPECT_EQ(w.count, 6);
    // One sub-buffer more than the window has cells, numbered from 1, so that at least S7 must be
    // left over after the flush.
    for (uint16_t k = 1; k <= 7; ++k) {
      RmBuf* sub = rm_new_buf(rpt, 10);
      write(sub, 1, 1, "S" + std::to_string(k));
      rm_put_sub_buf(w, k, sub);
    }
    if (c.written_over) write(base(), 1, 11, "XX");
    EXPECT_EQ(rm_flush_reg(rpt, base(), &w, base()->work), 0);
    EXPECT_EQ(w.used, c.used);
    EXPECT_EQ(dump(base()), c.want);
    // What is left is numbered from 0.
    uint8_t rec[RM_SUB_SIZE] = {};
    // w.sub is a handle, not a pointer, and so is the buffer in each sub-buffer record; both have
    // to be looked up. The zeroed record asks for number 0, the first one left.
    ARB* sr = fm_arb_handles.find(w.sub);
    ASSERT_NE(sr, nullptr);
    ASSERT_EQ(rm_rec_get(sr, rec, RM_SUB_SIZE, false), 1);
    RmBuf* left = rm_buf_handles().find(get_le32(rec + RM_SUB_BUF));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(dump(left), head(0, 0, 10, 1) + "01[0:F] " + c.first_left + "\n");
    // Detaching must delete the window's record; the lookup by its id then finds nothing.
    rm_detach(rpt, 0, w.id);
    uint8_t wrec[RM_WND_SIZE] = {};
    put_le16(wrec, w.id);
    EXPECT_EQ(rm_rec_get(base()->wnd_arb, wrec, RM_WND_SIZE, false), 0);
  }
}

TEST_F(RmBufs, ABadWindowIsAnInternalError) {
  const struct Case {
    const char* what;
    uint16_t id;
    uint8_t kind;
    int32_t rows, cols, cell_rows, cell_cols;
    const char* fault;
  } cases[] = {
      {"id 0", 0, 1, 3, 20, 1, 10, "wnd_fill - bad window id"},
      {"cell rows 0", 1, 1, 3, 20, 0, 10, "wnd_fill - bad row size"},
      {"cell columns 0", 1, 1, 3, 20, 1, 0, "wnd_fill - bad col size"},
      {"window rows 0", 1, 2, 0, 20, 1, 10, "wnd_fill - bad max row"},
      {"window columns 0", 1, 3, 3, 0, 1, 10, "wnd_fill - bad max col"},
      {"kind 4", 1, 4, 3, 20, 1, 10, "wnd_fill - bad scroll type"},
  };
  // Each row has one bad value among good ones, so the message names the check that refused it.
  // wnd_fill is called directly because the row's own id has to reach it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RmWnd w;
    w.id = c.id, w.kind = c.kind, w.rows = c.rows, w.cols = c.cols, w.cell_rows = c.cell_rows,
    w.cell_cols = c.cell_cols;
    // Cleared for each row, so that a message left by the row before cannot pass for this one's.
    ut_dbg[0] = '\0';
    EXPECT_EQ(wnd_fill(rpt, base(), &w), 0);
    EXPECT_STREQ(ut_dbg, c.fault);
    uint8_t rec[RM_WND_SIZE] = {};
    put_le16(rec, c.id);
    // A refused window must leave no record under its id.
    EXPECT_EQ(rm_rec_get(base()->wnd_arb, rec, RM_WND_SIZE, false), 0);
  }
}

// ---------------------------------------------------------------- model

// A stacked column grid: what a buffer should hold.
struct Grid {
  uint16_t width = 80;
  std::map<uint32_t, std::string> text;
  std::map<uint32_t, uint8_t> keep;
  // The last line written in each column, indexed from 1 as columns are counted; entry 0 is not
  // used, hence 81 entries for 80 columns.
  std::vector<uint32_t> ext = std::vector<uint32_t>(81, 0);
  uint32_t last = 0;
  uint8_t b4 = 0;
  // The keep flag counts only when the line is new; a later write to the same line leaves it as it
  // was. Text past the width is cut: 12 characters from column 78 fill 78 to 80 only.
  void write(uint32_t line, uint16_t col, const std::string& t, uint8_t k) {
    if (!text.count(line)) {
      text[line] = std::string(width, ' ');
      keep[line] = k;
    }
    for (size_t i = 0; i < t.size() && col + i <= width; ++i) {
      text[line][col - 1 + i] = t[i];
      ext[col + i] = std::max(ext[col + i], line);
    }
    last = std::max(last, line);
  }
  void clear() {
    text.clear();
    keep.clear();
    std::fill(ext.begin(), ext.end(), 0);
    last = 0;
    b4 = 0;
  }
  // This grid laid below what `lower` holds in the columns it uses.
  void empty_into(Grid& lower) {
    uint32_t start = 0;
    if (last != 0)
      for (int c = 1; c <= width; ++c)
        if (ext[c] != 0) start = std::max(start, lower.ext[c]);
    // Lines before push the text down only when there is something to be below. Otherwise they
    // pass to the lower grid's own count, held at 255 because the field is one byte.
    if (lower.last != 0) {
      start += b4;
    } else {
      lower.b4 = uint8_t(std::min(255, lower.b4 + b4));
    }
    for (auto& [n, t] : text) {
      const uint32_t d = start + n;
      if (!lower.text.count(d)) {
        lower.text[d] = t;
        lower.keep[d] = keep[n];
      } else {
        lower.keep[d] = lower.keep[d] == 1 && keep[n] == 1;
        // A column of this grid writes over the lower line only where it reaches line n or
        // further, and then its blanks count too. A column that ended higher up leaves the lower
        // grid's character standing.
        for (int k = 1; k <= width; ++k)
          if (ext[k] >= n) lower.text[d][k - 1] = t[k - 1];
      }
    }
    // Each used column is marked down to this grid's last line, even where its own text ended
    // sooner, so whatever is laid there next starts below the whole block.
    for (int k = 1; k <= width; ++k)
      if (ext[k] != 0) lower.ext[k] = start + last;
    lower.last = std::max(lower.last, start + last);
    clear();
  }
};

TEST_F(RmBufs, SeededPushesWritesAndEmptiesMatchAModelOfColumnGrids) {
  // KIVO_SEED repeats a run; without it each run draws a new seed. The trace prints the seed with
  // a failure, so the same steps can be run again.
  const unsigned seed = std::getenv("KIVO_SEED") ? unsigned(std::strtoul(std::getenv("KIVO_SEED"), nullptr, 10))
                                                 : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Grid> model(1);
  // Stops after the first step that fails, since the buffers and the model would differ in every
  // later step too.
  for (int step = 0; step < 150 && !HasFailure(); ++step) {
    const int op = pick(0, 9);
    std::string what;
    // Two draws in ten push a buffer. With six on the stack those draws fall through to the write
    // below, so the stack never grows past six.
    if (op <= 1 && model.size() < 6) {
      ASSERT_EQ(rm_start(rpt, nullptr), 1);
      model.emplace_back();
      what = "push";
    } else if (op <= 6) {
      const uint32_t line = uint32_t(pick(1, 6));
      // Columns up to 78 with up to 12 characters make some writes run past the width, so the cut
      // at column 80 is tested as well.
      const uint16_t c = uint16_t(pick(1, 78));
      const std::string t(size_t(pick(1, 12)), char('a' + pick(0, 25)));
      const uint8_t k = uint8_t(pick(0, 3) == 0);
      write(top(), line, c, t, k);
      model.back().write(line, c, t, k);
      if (pick(0, 4) == 0) {
        top()->buf_line_b4 = uint8_t(pick(1, 3));
        model.back().b4 = top()->buf_line_b4;
      }
      what = "write " + t + " at " + std::to_string(line) + "," + std::to_string(c);
    } else {
      // Any buffer of the stack may be the target, the top included; without a spare there is then
      // nothing above it to empty.
      const uint32_t number = uint32_t(pick(0, int(model.size()) - 1));
      const int detach = pick(0, 1);
      const bool with_spare = pick(0, 3) == 0;
      RmBuf* spare = nullptr;
      Grid spare_grid;
      if (with_spare) {
        spare = rm_new_buf(rpt, 80);
        const std::string t(size_t(pick(1, 6)), 'S');
        write(spare, 1, uint16_t(pick(1, 70)), t, 0);
        // The model's spare holds what the real one holds.
        std::vector<uint8_t> rec(rm_line_size(80));
        put_le32(rec.data(), 1);
        ASSERT_EQ(rm_rec_get(spare->lines_arb, rec.data(), uint16_t(rec.size()), false), 1);
        const std::string row(reinterpret_cast<char*>(rec.data() + RM_LINE_TEXT), 80);
        // The column was drawn inside the call to write(), so it is found again from the first S
        // in the stored line. Column 70 with 6 characters ends at 75, so the spare's text is never
        // cut.
        const size_t at = row.find('S');
        spare_grid.write(1, uint16_t(at + 1), t, 0);
        // With a spare, only the spare is laid into the target: the buffers above it keep their
        // lines and stay on the stack, so the model is not shortened even with detach.
        spare_grid.empty_into(model[number]);
      } else {
        // From the top down, each grid goes into the one beneath it, so the lines of all of them
        // gather in `number`. The other way round, the upper grids would stop one level down.
        for (size_t i = model.size() - 1; i > number; --i) model[i].empty_into(model[i - 1]);
        if (detach) model.resize(number + 1);
      }
      ASSERT_EQ(rm_empty(rpt, number, spare, 0, detach), 1);
      // With detach, rm_empty has already freed the spare; only without it does the test still own
      // the buffer.
      if (spare != nullptr && !detach) rm_destroy_buf(spare);
      what = "empty into " + std::to_string(number) + (detach ? " detach" : "") + (with_spare ? " spare" : "");
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    // The stack against the model.
    ASSERT_EQ(numbers().size(), model.size());
    // The ring is walked from the base beside the model, and each buffer's number must equal its
    // place in the stack.
    RmBuf* b = base();
    for (size_t i = 0; i < model.size(); ++i, b = b->next) {
      const Grid& g = model[i];
      ASSERT_EQ(b->buf_id, i);
      EXPECT_EQ(b->buf_last_line, g.last) << "buffer " << i;
      EXPECT_EQ(b->buf_line_b4, g.b4) << "buffer " << i;
      for (int c = 1; c <= 80; ++c) EXPECT_EQ(b->extents[c], g.ext[c]) << "buffer " << i << " column " << c;
      std::map<uint32_t, std::string> text;
      std::map<uint32_t, uint8_t> keep;
      std::vector<uint8_t> rec(rm_line_size(80));
      std::memset(rec.data(), 0, rec.size());
      // The walk must start even for a buffer without lines, which then gives two empty maps.
      ASSERT_EQ(rm_rec_start(b->lines_arb, rec.data(), uint16_t(rec.size())), 1);
      while (rm_rec_next(b->lines_arb, rec.data(), uint16_t(rec.size()))) {
        text[get_le32(rec.data())] = std::string(reinterpret_cast<char*>(rec.data() + RM_LINE_TEXT), 80);
        keep[get_le32(rec.data())] = rec[RM_LINE_KEEP];
      }
      // Whole maps are compared, so a line too many in the file is found as well as one that is
      // missing or differs.
      EXPECT_EQ(text, g.text) << "buffer " << i;
      EXPECT_EQ(keep, g.keep) << "buffer " << i;
    }
  }
}

}  // namespace
