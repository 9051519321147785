// Images written into report buffers: placed below what their columns
// hold or into window cells, with blank lines, messages, separators,
// reserves, compression and invisible characters; checked by the
// buffer's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/rm.h"
#include "session/la.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"

namespace {

// Plain form of an image, which image() turns into a record. The text is all rows end to end
// without line breaks: in a 10-column image, an "A", 19 blanks and a "B" put the B at offset 20,
// the first column of row 3. Text that is too short is filled with blanks, and text that is too
// long is cut.
struct WrImage {
  uint32_t rows = 1, cols = 10;
  std::string text;
  uint16_t start = 1;
  uint8_t compress = 0, sep = ' ', before = 0, after = 0, trail = 0;
  std::vector<std::vector<uint8_t>> chrs{};
};

// Builds one characteristic from a 1-based row and column. A len that passes the end of the row
// runs on into the following rows. The rest of the record is zero, so the colour stays 0 unless
// the caller sets CCHR_COLOUR afterwards.
std::vector<uint8_t> wr_chr(uint32_t row, uint32_t col, uint32_t len, uint32_t attr) {
  std::vector<uint8_t> c(kCchrSize, 0);
  put_le32(c.data() + CCHR_POS, row);
  put_le32(c.data() + CCHR_POS + 4, col);
  put_le32(c.data() + CCHR_POS + 8, 1);
  put_le32(c.data() + CCHR_POS + 12, len);
  put_le32(c.data() + CCHR_ATTR, attr);
  return c;
}

// The helpers and rpt are public because the table lambdas reach them through a plain RmWrite&,
// where the test class derived from this one would have no protected access.
class RmWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    rpt = rb_report("WRITE", 40, path);
    ASSERT_NE(rpt, nullptr);
    ASSERT_EQ(rpt->status, RPT_OK);
  }
  // GoogleTest calls this even when an assertion ended SetUp early, so rb_drop can be handed the
  // null that rpt starts with.
  void TearDown() override { rb_drop(rpt); }

 public:
  // Compiles and loads an image; its number.
  uint16_t image(const WrImage& i) {
    std::vector<uint8_t> b(rm_img_rec_len(i.rows, i.cols), 0);
    put_le16(b.data() + IMG_START_COL, i.start);
    put_le32(b.data() + IMG_ROWS, i.rows);
    put_le32(b.data() + IMG_COLS, i.cols);
    b[IMG_COMPRESS] = i.compress;
    b[IMG_SEP] = i.sep;
    b[IMG_BLANK_BEFORE] = i.before;
    b[IMG_BLANK_AFTER] = i.after;
    b[IMG_TRAIL] = i.trail;
    // The blanks must go in before the text: the record starts as zero bytes, and cells that
    // i.text doesn't reach would otherwise hold zeros instead of blanks.
    std::memset(b.data() + IMG_TEXT, ' ', size_t(i.rows) * i.cols);
    std::memcpy(b.data() + IMG_TEXT, i.text.data(), std::min(i.text.size(), size_t(i.rows) * i.cols));
    // These pointers refer to the vectors in i.chrs, which has to stay unchanged until rm_cmpl_img
    // returns.
    std::vector<const uint8_t*> c;
    for (const auto& x : i.chrs) c.push_back(x.data());
    const uint16_t no = rm_cmpl_img(rpt, b.data(), nullptr, &c);
    // An EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a
    // value. A failed load is reported, and the number is still returned.
    EXPECT_EQ(rm_exec_img(rpt, no), 1);
    return no;
  }
  // Compiles and loads a new image on every call. The table tests ignore the result and judge by
  // dump() alone.
  int write(const WrImage& i, uint32_t msgs = 0, RmWnd* wnd = nullptr) {
    return rm_write_img(rpt, image(i), msgs, 0, wnd);
  }
  // The body buffer: "NN k p |text|" a line (trailing blanks cut), then
  // "last N".
  std::vector<std::string> dump() {
    RmBuf* b = rpt->cur_buf;
    std::vector<std::string> out;
    for (auto& l : rm_all_records(b->lines_arb, uint16_t(rm_line_size(b->buf_width)))) {
      std::string t(reinterpret_cast<const char*>(l.data() + RM_LINE_TEXT), b->buf_width);
      // On a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // whole text is erased and the line shows as "||".
      t.erase(t.find_last_not_of(' ') + 1);
      char head[32];
      std::snprintf(head, sizeof head, "%02u %u %u |", get_le32(l.data() + RM_LINE_NO), unsigned(l[RM_LINE_KEEP]),
                    unsigned(l[RM_LINE_PRINTED]));
      out.push_back(head + t + "|");
    }
    out.push_back("last " + std::to_string(b->buf_last_line));
    return out;
  }
  uint32_t messages(const std::vector<std::string>& texts) {
    const uint32_t list = la_create_fi(200, com->com_proc_scope);
    // The text goes through "%s" so that a percent sign in it isn't taken as a format.
    for (const auto& t : texts) la_write_txt(list, "%s", t.c_str());
    return list;
  }
  FmDataDir data;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
};

TEST_F(RmWrite, GoldenBufferDumps) {
  struct Case {
    const char* what;
    std::function<void(RmWrite&)> run;
    std::vector<std::string> want;
  };
  WrImage twelve{12, 20, "", 1};
  twelve.text.assign(11 * 20, ' ');
  twelve.text += "END";
  const Case cases[] = {
      {"two 20-column images side by side both begin at line 1",
       [](RmWrite& t) {
         t.write({2, 20, "AAAA                BB", 1});
         t.write({2, 20, "CCCC                DD", 21});
       },
       {"01 1 0 |AAAA                CCCC|", "02 0 0 |BB                  DD|", "last 2"}},
      {"below an image that ended at line 12, after its blank lines",
       [twelve](RmWrite& t) {
         t.write(twelve);
         WrImage next{1, 10, "NEXT", 1};
         next.before = 2;
         t.write(next);
       },
       {"01 1 0 ||", "02 0 0 ||", "03 0 0 ||", "04 0 0 ||", "05 0 0 ||", "06 0 0 ||", "07 0 0 ||", "08 0 0 ||",
        "09 0 0 ||", "10 0 0 ||", "11 0 0 ||", "12 0 0 |END|", "13 1 0 ||", "14 0 0 ||", "15 0 0 |NEXT|",
        "last 15"}},
      {"a message longer than the image is split with the keep flag",
       [](RmWrite& t) { t.write({1, 10, "IMG", 3}, t.messages({"0123456789abcdefghijKLM   "})); },
       {"01 1 0 |  IMG|", "02 1 0 |  0123456789|", "03 1 0 |  abcdefghij|", "04 1 0 |  KLM|", "last 4"}},
      {"compression 1 keeps the rows",
       [](RmWrite& t) {
         WrImage i{4, 10, "A                   B", 1};
         // B stands in row 3. Squeezing moves it up to row 2, and the two emptied rows follow, so
         // the image still takes four lines.
         i.compress = 1;
         t.write(i);
       },
       {"01 1 0 |A|", "02 0 0 |B|", "03 0 0 ||", "04 0 0 ||", "last 4"}},
      {"compression 2 drops trailing rows",
       [](RmWrite& t) {
         WrImage i{4, 10, "A                   B", 1};
         // Only the blank row 4 goes; the blank row 2 stays because B comes after it.
         i.compress = 2;
         t.write(i);
       },
       {"01 1 0 |A|", "02 0 0 ||", "03 0 0 |B|", "last 3"}},
      {"compression 3 squeezes and drops",
       [](RmWrite& t) {
         WrImage i{4, 10, "A                   B", 1};
         i.compress = 3;
         t.write(i);
       },
       {"01 1 0 |A|", "02 0 0 |B|", "last 2"}},
      {"the separator line over the image's columns",
       [](RmWrite& t) {
         WrImage i{1, 10, "ROW", 5};
         // The separator takes a line of its own and spans the image's width, not its text: ten
         // dashes in columns 5 to 14.
         i.sep = '-';
         t.write(i);
       },
       {"01 1 0 |    ROW|", "02 0 0 |    ----------|", "last 2"}},
      {"invisible characters blanked: 0x10 without 0x20 only",
       [](RmWrite& t) {
         WrImage i{1, 10, "HIDEKEEPOK", 1};
         i.chrs = {wr_chr(1, 1, 4, 0x10), wr_chr(1, 5, 4, 0x30)};
         t.write(i);
       },
       {"01 1 0 |    KEEPOK|", "last 1"}},
      {"a reserve of 3 lines printed beyond the last line",
       [](RmWrite& t) {
         WrImage i{1, 10, "R", 1};
         i.after = 1;
         // One line of text, one blank line after it and three reserved lines make 5. Only the
         // reserved lines carry the printed flag, and the last line counts them too.
         i.trail = 3;
         t.write(i);
       },
       {"01 1 0 |R|", "02 0 0 ||", "03 0 1 ||", "04 0 1 ||", "05 0 1 ||", "last 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one report, so without the reset the lines of the case before would push the
    // next images down.
    rm_reset_buf(rpt->cur_buf, 1, 1);
    c.run(*this);
    EXPECT_EQ(dump(), c.want);
  }
}

TEST_F(RmWrite, WindowsPlaceImagesCellByCell) {
  struct Case {
    const char* what;
    uint8_t kind;
    int32_t rows;
    int images;
    std::vector<std::string> want;
  };
  // Cells of 1 by 10 in a window 20 wide give two cells a row. With 2 rows there are four cells,
  // so the fifth image of the second case finds none, while the four images of the last case fill
  // the window exactly, which its flush depends on.
  const Case cases[] = {
      {"kind 2: across, then wrapping to the next row of cells", RM_WND_MATRIX, 3, 5,
       {"01 1 0 |I1        I2|", "02 1 0 |I3        I4|", "03 1 0 |I5|", "last 3"}},
      {"kind 2: a full window placed again where it is too short writes nothing", RM_WND_MATRIX, 2, 5,
       {"01 1 0 |I1        I2|", "02 1 0 |I3        I4|", "last 2"}},
      {"kind 3: down the band, then the next band", RM_WND_WRAP, 2, 3,
       {"01 1 0 |I1        I3|", "02 1 0 |I2|", "last 2"}},
      {"kind 1: cells kept until the window is full, then flushed", RM_WND_DOWNWARDS, 2, 4,
       {"01 1 0 |I1        I3|", "02 1 0 |I2        I4|", "last 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(rpt->cur_buf, 1, 1);
    RmWnd w;
    w.kind = c.kind;
    w.rows = c.rows;
    w.cols = 20;
    w.cell_rows = 1;
    w.cell_cols = 10;
    ASSERT_EQ(rm_attach(rpt, 0, &w), 1);
    // The same window goes to each write, so that placing continues from cell to cell.
    for (int i = 1; i <= c.images; ++i) write({1, 10, "I" + std::to_string(i), 1}, 0, &w);
    EXPECT_EQ(dump(), c.want);
  }
}

// Random images with random characteristics, each written, loaded again
// and written again: every row's spans are its runs of equal attribute and
// colour with a bit other than 0x10, cut at the buffer's width, and its
// text is blank where 0x10 stands without 0x20; the second load gives the
// first's.
TEST_F(RmWrite, EachRowsSpansAreItsRunsOfAttributeAndColour) {
  // The fixed seed repeats the same rounds with a given standard library; uniform_int_distribution
  // may draw other values with another one.
  std::mt19937 rng(20261218);
  auto pick = [&rng](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  const uint32_t attrs[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x100, 0x110, 0x4000, 0x8000, 0x80};
  RmBuf* buf = rpt->cur_buf;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    rm_reset_buf(buf, 1, 1);
    // A start of 36 with 12 columns reaches column 47, which is what the checks against the
    // buffer's width below are for.
    WrImage img{pick(1, 3), pick(1, 12), "", uint16_t(pick(1, 36))};
    for (uint32_t i = 0; i < img.rows * img.cols; ++i) img.text += char('A' + pick(0, 25));
    // The cells as the characteristics kept set them, in the order of
    // their places (one a place: the place is the file's key).
    std::vector<uint64_t> cells(size_t(img.rows) * img.cols, 0);
    std::vector<uint32_t> places;
    for (uint32_t n = pick(0, 4); n > 0; --n) places.push_back(pick(0, img.rows * img.cols - 1));
    // unique drops only neighbouring duplicates, so the sort has to come first. The order also
    // decides overlaps: a later characteristic overwrites the cells of an earlier one.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    for (uint32_t place : places) {
      // In a 10-column image, place 13 is row 2, column 4. A length of up to twice the columns
      // lets runs cross into later rows.
      const uint32_t row = place / img.cols + 1, col = place % img.cols + 1, len = pick(1, 2 * img.cols);
      const uint32_t attr = attrs[pick(0, 9)];
      const uint8_t colour = uint8_t(pick(0, 2));
      img.chrs.push_back(wr_chr(row, col, len, attr));
      img.chrs.back()[CCHR_COLOUR] = colour;
      // The image still gets a characteristic without kept bits, but the expected cells don't
      // change, not even in colour.
      if ((attr & kImgKeptBits) == 0) continue;
      const size_t from = size_t(row - 1) * img.cols + col - 1;
      // The attribute fills the low 32 bits and the colour the high ones, so one comparison covers
      // both: kept bits 0x40 with colour 2 give 0x200000040. Runs stop at the image's last cell.
      for (size_t i = from; i < std::min(from + len, cells.size()); ++i) cells[i] = (attr & kImgKeptBits) | uint64_t(colour) << 32;
    }
    const int32_t width = buf->buf_width;
    std::vector<std::string> want;
    std::string lines;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t r = 0; r < img.rows; ++r) {
        const uint32_t line = pass * img.rows + r + 1;
        std::string text(size_t(width), ' ');
        for (uint32_t c = 0; c < img.cols; ++c) {
          const uint64_t k = cells[size_t(r) * img.cols + c];
          const int32_t at = img.start + int32_t(c);
          if (at <= width) text[size_t(at - 1)] = (k & 0x30) == 0x10 ? ' ' : img.text[size_t(r) * img.cols + c];
        }
        lines += text + "\n";
        // Runs end with their row, even when the next row goes on with the same value, so a
        // characteristic over two rows expects two spans.
        for (uint32_t c = 0; c < img.cols;) {
          uint32_t end = c;
          while (end + 1 < img.cols && cells[size_t(r) * img.cols + end + 1] == cells[size_t(r) * img.cols + c]) ++end;
          const uint64_t k = cells[size_t(r) * img.cols + c];
          const int32_t start = img.start + int32_t(c);
          // A run with 0x10 alone blanks text but expects no span, and neither does one that
          // starts past the width. One that crosses the edge is shortened: at width 40, 5 cells
          // from column 38 leave 3.
          if ((uint32_t(k) & ~0x10u) != 0 && start <= width)
            want.push_back(std::to_string(line) + ": " + std::to_string(uint32_t(k)) + " at " + std::to_string(start) + "+" +
                           std::to_string(std::min<int32_t>(int32_t(end - c + 1), width - start + 1)) + " colour " +
                           std::to_string(k >> 32));
          c = end + 1;
        }
      }
    }
    const uint16_t no = image(img);
    ASSERT_EQ(rm_write_img(rpt, no, 0, 0, nullptr), 1);
    // Loads the same compiled image again without compiling it, so a load that altered the
    // compiled form would show up in the second half of the lines and spans.
    ASSERT_EQ(rm_exec_img(rpt, no), 1);
    ASSERT_EQ(rm_write_img(rpt, no, 0, 0, nullptr), 1);
    std::vector<std::string> got;
    // Spans are compared in record order, so they must come by line and, within a line, by column.
    for (auto& c : rm_all_records(buf->chr_arb, RM_CHR_SIZE)) {
      const PlbSpan sp = rm_get_span(c.data() + RM_CHR_SPAN);
      got.push_back(std::to_string(get_le32(c.data() + RM_CHR_LINE)) + ": " + std::to_string(sp.attr) + " at " +
                    std::to_string(sp.start) + "+" + std::to_string(sp.len) + " colour " + std::to_string(sp.colour));
    }
    EXPECT_EQ(got, want);
    std::string text;
    for (auto& l : rm_all_records(buf->lines_arb, uint16_t(rm_line_size(buf->buf_width))))
      text += std::string(reinterpret_cast<const char*>(l.data() + RM_LINE_TEXT), size_t(width)) + "\n";
    EXPECT_EQ(text, lines);
  }
}

TEST_F(RmWrite, AnImageOfANumberAboveTheTopIsAnInternalError) {
  const uint16_t no = image({1, 10, "X", 1});
  // Cleared first, so that the message checked below can only come from this call.
  ut_dbg[0] = '\0';
  // The image number is valid; only the fourth argument differs from the 0 passed by the other
  // tests.
  EXPECT_EQ(rm_write_img(rpt, no, 0, 3, nullptr), 0);
  EXPECT_STREQ(ut_dbg, "write_img - invalid buffer id");
}

}  // namespace
