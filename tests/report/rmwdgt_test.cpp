// Report widgets: an image's widgets copied into a buffer's widget file,
// bound to their items, flagged and coloured from the image's cells, sized
// by a recording print manager that answers wdgt_size and str_width; items
// floating left with their widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "filemgr/descriptors.h"
#include "formats/rptwdgt.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/internal/rmwdgt.h"
#include "report/pm.h"
#include "report/rmitem_fixture.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"

namespace {

// The recording print manager's answers and what it was asked.
struct Answers {
  int32_t rows = 0, rows_frac = 0, cols = 0, cols_frac = 0;  // wdgt_size
  int32_t width = 0, width_frac = 0;                         // str_width
  std::vector<std::string> asked;
} g_answers;

int rec_wdgt_size(pm_blk*, int32_t* size, int32_t* fractions, const uint8_t* w) {
  g_answers.asked.push_back("wdgt_size " + std::string(reinterpret_cast<const char*>(w + RWDGT_NAME), 4));
  size[0] = g_answers.rows;
  size[1] = g_answers.cols;
  fractions[0] = g_answers.rows_frac;
  fractions[1] = g_answers.cols_frac;
  return 1;
}
int rec_str_width(pm_blk*, int32_t* fraction, const uint8_t*, const uint8_t* text, uint8_t len) {
  g_answers.asked.push_back("str_width '" + std::string(reinterpret_cast<const char*>(text), len) + "'");
  *fraction = g_answers.width_frac;
  return g_answers.width;
}

// A compiled widget record (724 bytes): kind, grab kind, place and size,
// its own text, name.
struct Wdgt {
  const char* name;
  int32_t kind, row, col, rows, cols;
  uint8_t grab = 1;
  const char* text = "";
  uint8_t float_mode = 0;
};
std::vector<uint8_t> wdgt_rec(const Wdgt& w) {
  std::vector<uint8_t> r(kWdgtSize, 0);
  put_le32(r.data() + RWD_KIND, uint32_t(w.kind));
  put_le32(r.data() + RWD_ROW, uint32_t(w.row));
  put_le32(r.data() + RWD_COL, uint32_t(w.col));
  put_le32(r.data() + RWD_ROWS, uint32_t(w.rows));
  put_le32(r.data() + RWD_COLS, uint32_t(w.cols));
  std::memset(r.data() + RWD_TEXT, ' ', kRwdTextLen);
  std::memcpy(r.data() + RWD_TEXT, w.text, std::strlen(w.text));
  r[RWD_BOLD] = r[RWD_HIDDEN] = ' ';
  r[RWD_GRAB] = w.grab;
  r[RWD_FLOAT] = w.float_mode;
  std::memset(r.data() + WDGT_NAME, ' ', 30);
  std::memcpy(r.data() + WDGT_NAME, w.name, std::strlen(w.name));
  return r;
}

std::vector<uint8_t> item(int32_t row, int32_t col, int32_t rows, uint16_t width, int32_t dist = -1,
                          uint8_t align = 0) {
  return rm_test_item(row, col, rows, width, dist, align);
}

class RmWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    rpt = rb_report("WIDGETS", 80, path);
    ASSERT_NE(rpt, nullptr);
    ASSERT_EQ(rpt->status, RPT_OK);
    rpt->pm->slots.wdgt_size = rec_wdgt_size;
    rpt->pm->slots.str_width = rec_str_width;
    g_answers = Answers{};
    g_answers.rows = g_answers.cols = 99;  // asks for no smaller size
    SDB s[3];
    init_sdb_func(&s[0], 0, 0, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
    init_sdb_func(&s[1], 0, 4, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    init_sdb_func(&s[2], 0, 8, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    KDB k;
    INIT_KDB(&k, 0, '+', 1, s, 3);
    src = rm_work_file(com->com_proc_scope, "WS", uint16_t(kWdgtSize), 0, &k, 1);
    ASSERT_NE(src, nullptr);
    buf = rpt->body_buf;
  }
  void TearDown() override {
    rm_reset_buf(buf, 1, 0);
    src->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(src);
    rb_drop(rpt);
  }
  // Compiles and loads an image of `text` with its items and
  // characteristics; the block as loaded.
  std::vector<uint8_t> image(uint32_t rows, uint32_t cols, const std::string& text,
                             const std::vector<std::vector<uint8_t>>& items,
                             const std::vector<std::vector<uint8_t>>& chrs = {}) {
    std::vector<uint8_t> b(rm_img_rec_len(rows, cols), 0);
    put_le32(b.data() + IMG_ROWS, rows);
    put_le32(b.data() + IMG_COLS, cols);
    b[IMG_SEP] = ' ';
    std::memset(b.data() + IMG_TEXT, ' ', size_t(rows) * cols);
    std::memcpy(b.data() + IMG_TEXT, text.data(), std::min(text.size(), size_t(rows) * cols));
    std::vector<const uint8_t*> i, c;
    for (const auto& x : items) i.push_back(x.data());
    for (const auto& x : chrs) c.push_back(x.data());
    const uint16_t no = rm_cmpl_img(rpt, b.data(), &i, &c);
    EXPECT_NE(no, 0);
    EXPECT_EQ(rm_exec_img(rpt, no), 1);
    EXPECT_EQ(rm_img_block(rpt, no, &b), 1);
    return b;
  }
  void add(const Wdgt& w) {
    std::vector<uint8_t> r = wdgt_rec(w);
    ASSERT_EQ(rm_rec_put(src, r.data(), uint16_t(kWdgtSize), false), 1);
  }
  std::vector<std::vector<uint8_t>> copied() { return rm_all_records(buf->wdgt_arb, RWDGT_SIZE); }
  static std::string text_of(const std::vector<uint8_t>& b) {
    const RmExpImg* e = rm_img_exp(b.data());
    return std::string(reinterpret_cast<const char*>(e->text), size_t(e->rows) * e->cols);
  }
  FmDataDir data;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
  ARB* src = nullptr;
  RmBuf* buf = nullptr;
};

int32_t i32(const uint8_t* p) { return int32_t(get_le32(p)); }
std::string to_hex(uint32_t v) {
  char t[12];
  std::snprintf(t, sizeof t, "%x", v);
  return t;
}

// What copy_wdgts keeps of a widget and what it takes from its item, one
// case a widget.
TEST_F(RmWidgets, CopyingWidgets) {
  const struct Case {
    const char* what;
    Wdgt w;
    int32_t rows, cols;       // its size once kept (0: dropped)
    const char* text;         // get_wdgt_text
    uint8_t float_mode;
    int32_t ask_rows, ask_cols;  // what the print manager answers
  } cases[] = {
      {"an item widget takes its item's size and snapshot", {"ITEM", 5, 1, 7, 32767, 32767}, 1, 5, "ABCDE", 4, 99, 99},
      {"bound to no item at its place: its own size and text", {"LOST", 5, 2, 1, 2, 10, 1, "OWN"}, 2, 10, "OWN", 4, 99, 99},
      {"a text widget sized smaller by the print manager", {"TEXT", 6, 2, 1, 2, 10, 1, "LABEL", 1}, 1, 4, "LABEL", 1, 1, 4},
      {"answered 0 by 0: dropped", {"GONE", 6, 2, 1, 2, 10, 1, "LABEL", 1}, 0, 0, "", 0, 0, 0},
      {"grab kind 4 keeps its size", {"GRB4", 6, 2, 1, 2, 10, 4, "FIX"}, 2, 10, "FIX", 4, 0, 0},
      {"grab kind 5 keeps its size", {"GRB5", 6, 2, 1, 2, 10, 5, "FIX"}, 2, 10, "FIX", 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(buf, 1, 0);
    ASSERT_EQ(fm_del_all(src), 1);
    std::vector<uint8_t> b = image(2, 12, "NAME: ABCDE", {item(1, 7, 1, 5)});
    add(c.w);
    g_answers.rows = c.ask_rows;
    g_answers.cols = c.ask_cols;
    copy_wdgts(buf, rpt, b.data(), src);
    const auto got = copied();
    if (c.rows == 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    const uint8_t* w = got[0].data();
    EXPECT_EQ(i32(w + RWD_ROWS), c.rows);
    EXPECT_EQ(i32(w + RWD_COLS), c.cols);
    EXPECT_EQ(i32(w + RWDGT_ROW), c.w.row);
    EXPECT_EQ(i32(w + RWDGT_COL), c.w.col);
    EXPECT_EQ(get_le16(w + RWDGT_IMG), get_le16(b.data() + IMG_NO));
    std::string text;
    get_wdgt_text(&text, w);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(w[RWD_FLOAT], c.float_mode);
  }
}

// The widgets' ids count up from 1 over every widget copied; two widgets
// at one place of one image (a box and its label) are both kept.
TEST_F(RmWidgets, TwoWidgetsAtOnePlaceAreBothKept) {
  std::vector<uint8_t> b = image(2, 12, "", {});
  add({"BOX ", 6, 1, 1, 2, 12, 1, "BOX"});
  add({"LABL", 6, 1, 1, 2, 12, 1, "LABEL"});
  copy_wdgts(buf, rpt, b.data(), src);
  const auto got = copied();
  ASSERT_EQ(got.size(), 2u);
  std::vector<uint32_t> ids{get_le32(got[0].data() + RWDGT_ID), get_le32(got[1].data() + RWDGT_ID)};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(nxt_wdgt_id(), 3u);
}

// A two-row item's snapshot: its rows joined with one blank, trailing
// blank rows dropped, its rows blanked in the image; grab kind 3 takes the
// item's internal value.
TEST_F(RmWidgets, Snapshots) {
  char value[9] = "INTERNAL";
  const struct Case {
    const char* what;
    uint8_t grab;
    std::string text;  // the image
    const char* snap;
  } cases[] = {
      {"two rows joined with one blank", 1, "XXAAAAXXBBBBXX          ", "AAAA BBBB"},
      {"a trailing blank row dropped", 1, "XXAAAAXX    XX          ", "AAAA"},
      {"grab kind 3: the internal value", 3, "XXAAAAXXBBBBXX          ", "INTERNAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(buf, 1, 0);
    ASSERT_EQ(fm_del_all(src), 1);
    std::vector<uint8_t> itm = item(1, 3, 2, 4);
    // The value the item shows, as the display instructions leave it.
    std::vector<uint8_t> b = image(4, 6, c.text, {itm});
    uint8_t own[kCitmSize];
    ASSERT_EQ(rm_get_itm(rpt, get_le16(b.data() + IMG_NO), 1, 3, own, true), 1);
    put_le32(own + CITM_CNV + cnv_off::int_addr, cv_addr_put(value));
    own[CITM_CNV + cnv_off::addr_mode] = kCnvViaAddr;
    own[CITM_CNV + cnv_off::int_addr_ind] = 0;
    put_le16(own + CITM_CNV + cnv_off::int_len, 8);
    ASSERT_EQ(rm_put_itm(rpt, rm_img_items(rpt, b.data(), "test"), own), 1);
    add({"SNAP", 5, 1, 3, 32767, 32767, c.grab});
    copy_wdgts(buf, rpt, b.data(), src);
    const auto got = copied();
    ASSERT_EQ(got.size(), 1u);
    const uint8_t* snap = rm_snap_handles().find(get_le32(got[0].data() + RWDGT_SNAP));
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(snap), get_le32(got[0].data() + RWDGT_SNAP_LEN)), c.snap);
    EXPECT_EQ(text_of(b).substr(0, 12), "XX    XX    ");
    cv_addr_release(get_le32(own + CITM_CNV + cnv_off::int_addr));
  }
}

// The cell at a widget's place sets its bold, underline and invisible
// flags only when they are blank, and its unset colours from the colour
// byte's tokens.
TEST_F(RmWidgets, CharacteristicsSetFlagsOnlyWhenBlank) {
  const struct Case {
    const char* what;
    uint32_t attr;
    uint8_t colour;
    char preset;  // the flags as the widget brings them
    char bold, uline, hidden;
    RptRgb first, second;
  } cases[] = {
      {"bright", 0x40, 0, ' ', '1', ' ', ' ', {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"underlined", 0x100, 0, ' ', ' ', '1', ' ', {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"invisible", 0x10, 0, ' ', ' ', ' ', '1', {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"invisible with 0x20 is not", 0x30, 0, ' ', ' ', ' ', ' ', {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"flags already set stay", 0x150, 0, '0', '0', '0', '0', {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"colour tokens 6 and 2", 0x40, 0x62, ' ', '1', ' ', ' ', {255, 0, 0, 1}, {0, 0, 255, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> chr(kCchrSize, 0);
    put_le32(chr.data() + CCHR_POS, 1);
    put_le32(chr.data() + CCHR_POS + 4, 1);
    put_le32(chr.data() + CCHR_POS + 8, 1);
    put_le32(chr.data() + CCHR_POS + 12, 3);
    put_le32(chr.data() + CCHR_ATTR, c.attr);
    chr[CCHR_COLOUR] = c.colour;
    std::vector<uint8_t> b = image(1, 3, "ABC", {}, {chr});
    uint8_t w[RWDGT_SIZE] = {};
    std::vector<uint8_t> r = wdgt_rec({"FLAG", 6, 1, 1, 1, 3});
    std::memcpy(w, r.data(), wm::kWdgtDefSize);
    w[RWD_BOLD] = w[RWD_HIDDEN] = uint8_t(c.preset);
    w[RWDGT_ULINE] = uint8_t(c.preset);
    apply_characteristics(w, b.data());
    EXPECT_EQ(char(w[RWD_BOLD]), c.bold);
    EXPECT_EQ(char(w[RWDGT_ULINE]), c.uline);
    EXPECT_EQ(char(w[RWD_HIDDEN]), c.hidden);
    auto rgb = [&](size_t at) { return RptRgb{w[at], w[at + 1], w[at + 2], w[at + 3]}; };
    EXPECT_EQ(rgb(RWD_COLOUR1), c.first);
    EXPECT_EQ(rgb(RWD_COLOUR2), c.second);
  }
}

// An item widget's justification from its item's alignment; other widgets
// have none.
TEST_F(RmWidgets, DefaultJustification) {
  const struct Case {
    const char* what;
    int32_t kind;
    uint8_t align;  // the element's: 1 left, 2 justified, 3 right, 4 centred
    uint8_t want;
  } cases[] = {
      {"left", 5, 1, 2}, {"justified", 5, 2, 2}, {"right", 5, 3, 3}, {"centred", 5, 4, 1},
      {"as is", 5, 0, 255}, {"a text widget", 6, 3, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> itm = item(1, 1, 1, 4, -1, c.align);
    uint8_t w[RWDGT_SIZE] = {};
    put_le32(w + RWD_KIND, uint32_t(c.kind));
    const uint32_t h = rm_snap_handles().put(itm.data());
    put_le32(w + RWDGT_ITEM, h);
    EXPECT_EQ(default_wdgt_justification(w), c.want);
    rm_snap_handles().release(h);
  }
}

// Floating items: the item moves left over the blank columns its float
// distance leaves, with its cells; the widget at its place moves with it,
// its column fraction from str_width; fixed widgets stay. (A text widget:
// an item widget's snapshot would have blanked the item's text.)
TEST_F(RmWidgets, FloatingItems) {
  const struct Case {
    const char* what;
    int32_t dist;
    uint8_t grab;
    int32_t width, width_frac;  // str_width's answer
    std::string text;           // the image row after floating
    std::string attrs;          // its cells' attribute words
    int32_t wdgt_col;
    uint8_t wdgt_frac;
    std::vector<std::string> asked;
  } cases[] = {
      {"distance 2 over 5 blank columns: 3 left", 2, 1, 2, 40, "AB  XYZ     ", "0 0 0 0 40 40 40 0 0 0 0 0", 5, 40,
       {"str_width '  '"}},
      {"distance 0 touches the text", 0, 1, 0, 0, "ABXYZ       ", "0 0 40 40 40 0 0 0 0 0 0 0", 3, 0, {}},
      {"distance 6 with 5 blank columns stays", 6, 1, 2, 40, "AB     XYZ  ", "0 0 0 0 0 0 0 40 40 40 0 0", 8, 0, {}},
      {"grab kind 4: the widget stays", 2, 4, 2, 40, "AB  XYZ     ", "0 0 0 0 40 40 40 0 0 0 0 0", 8, 0, {}},
      {"grab kind 5: the widget stays", 2, 5, 2, 40, "AB  XYZ     ", "0 0 0 0 40 40 40 0 0 0 0 0", 8, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rm_reset_buf(buf, 1, 0);
    ASSERT_EQ(fm_del_all(src), 1);
    std::vector<uint8_t> chr(kCchrSize, 0);
    put_le32(chr.data() + CCHR_POS, 1);
    put_le32(chr.data() + CCHR_POS + 4, 8);
    put_le32(chr.data() + CCHR_POS + 8, 1);
    put_le32(chr.data() + CCHR_POS + 12, 3);
    put_le32(chr.data() + CCHR_ATTR, 0x40);
    std::vector<uint8_t> b = image(1, 12, "AB     XYZ  ", {item(1, 8, 1, 3, c.dist)}, {chr});
    add({"FLT ", 6, 1, 8, 1, 3, c.grab});
    copy_wdgts(buf, rpt, b.data(), src);
    g_answers.asked.clear();
    g_answers.width = c.width;
    g_answers.width_frac = c.width_frac;
    float_item(rpt, b.data(), buf->wdgt_arb);
    EXPECT_EQ(text_of(b), c.text);
    const RmExpImg* e = rm_img_exp(b.data());
    std::string attrs;
    for (uint32_t col = 1; col <= 12; ++col) attrs += (col == 1 ? "" : " ") + to_hex(get_chr(nullptr, e, 1, col));
    EXPECT_EQ(attrs, c.attrs);
    const auto got = copied();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(i32(got[0].data() + RWDGT_COL), c.wdgt_col);
    EXPECT_EQ(i32(got[0].data() + RWD_COL), c.wdgt_col);
    EXPECT_EQ(got[0][RWD_FRAC_COL], c.wdgt_frac);
    EXPECT_EQ(g_answers.asked, c.asked);
  }
}

// The widget shift of printing: every widget moves up by the rows skipped.
TEST_F(RmWidgets, OffsetWidgets) {
  std::vector<uint8_t> b = image(4, 12, "", {});
  add({"ONE ", 6, 3, 1, 1, 12, 5, "ONE"});
  add({"TWO ", 6, 4, 2, 1, 12, 5, "TWO"});
  copy_wdgts(buf, rpt, b.data(), src);
  offset_wdgts(buf->wdgt_arb, 2);
  std::vector<std::pair<int32_t, int32_t>> at;
  for (const auto& w : copied()) at.emplace_back(i32(w.data() + RWDGT_ROW), i32(w.data() + RWDGT_COL));
  std::sort(at.begin(), at.end());
  EXPECT_EQ(at, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}}));
}

// Written into a buffer, a compressed image's widgets move with their rows
// and land at the buffer's rows and columns; a text report gets none, and
// its compression counts none.
TEST_F(RmWidgets, WritingAnImageMovesItsWidgetsWithItsRowsOnlyForPdfAndXml) {
  struct Case {
    const char* format;
    std::vector<std::string> lines;                       // the buffer's lines, trailing blanks cut
    std::vector<std::pair<int32_t, int32_t>> widgets_at;  // buffer row, column
  };
  const Case cases[] = {
      {"PDF       ", {"A", "B", ""}, {{2, 5}}},
      {"XML       ", {"A", "B", ""}, {{2, 5}}},
      {"          ", {"A", "B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    rm_reset_buf(buf, 1, 1);
    ASSERT_EQ(fm_del_all(src), 1);
    std::memcpy(rpt->prt_set + kPdf1Format, c.format, 10);
    // Rows "A", blank, "B", blank; squeezed and cut (type 3), from column 3.
    std::vector<uint8_t> b(rm_img_rec_len(4, 10), 0);
    put_le16(b.data() + IMG_START_COL, 3);
    put_le32(b.data() + IMG_ROWS, 4);
    put_le32(b.data() + IMG_COLS, 10);
    b[IMG_COMPRESS] = 3;
    b[IMG_SEP] = ' ';
    std::memset(b.data() + IMG_TEXT, ' ', 40);
    b[IMG_TEXT] = 'A';
    b[IMG_TEXT + 20] = 'B';
    const uint16_t no = rm_cmpl_img(rpt, b.data(), nullptr, nullptr);
    ASSERT_EQ(rm_exec_img(rpt, no), 1);
    // A text widget on row 3, column 3 of the image, one row high.
    add({"BOXB", 6, 3, 3, 1, 4, 1, "B"});
    ASSERT_EQ(rm_write_img_exx(rpt, no, 0, 0, src, nullptr, nullptr, 1), 1);
    std::vector<std::string> lines;
    for (auto& l : rm_all_records(buf->lines_arb, uint16_t(rm_line_size(buf->buf_width)))) {
      std::string t(reinterpret_cast<const char*>(l.data() + RM_LINE_TEXT), buf->buf_width);
      t.erase(t.find_last_not_of(' ') + 1);
      lines.push_back(t.empty() ? t : t.substr(2));
    }
    EXPECT_EQ(lines, c.lines);
    std::vector<std::pair<int32_t, int32_t>> at;
    for (auto& w : copied()) at.emplace_back(i32(w.data() + RWDGT_ROW), i32(w.data() + RWDGT_COL));
    EXPECT_EQ(at, c.widgets_at);
  }
}

}  // namespace
