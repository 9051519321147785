// The image editor's operations on the designer's fixture image
// (tests/data/ie-edit-run.txt: "0XY" image 1 of ORDER ENTRY, 6 rows by
// 40: "Order entry" on row 1, "Order no." and the item ORD-NO at 3,12,
// "Text" and the item ORD-TEXT at 4,12, a box at 2,34 over 4 by 6),
// opened in-process by IE_INIT with an exception and a widget work file.
// Each case dumps the five files (rows, items, characteristics,
// exceptions, widgets) before and after one operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "rtlib/memfile.h"
#include "screen/screen_testseam.h"
#include "support/fmdata.h"
#include "support/screen_record.h"
#include "support/session.h"
#include "support/wmstart.h"
#include "ie_fixture.h"

namespace {

constexpr uint8_t kIeOpsText = SDB_TEXT, kIeOpsBin = SDB_BINARY | SDB_UNSIGNED;

class IeOps : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    ASSERT_TRUE(data.ok());
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    wm::xwm_reset_for_tests();
    rows = ie_fixture_rows(files, "IEOR");
    items = ie_fixture_items(files, "IEOI");
    xcepts = files.create("IEOX", kDxceptSize,
                          {{0, 8, kIeOpsText}, {8, 22, kIeOpsText}, {30, 2, kIeOpsText}, {32, 80, kIeOpsText},
                           {112, 3, kIeOpsText}, {115, 1, kIeOpsText}, {116, 2, kIeOpsBin}});
    wdgts = ie_fixture_wdgts(files, "IEOW");
    img = ie_fixture_img(6, 40);  // open() gives it its size
    ctl = ie_fixture_ctl();
  }
  void TearDown() override { close(); }
  void close() {
    if (ie != nullptr) ie_clr_scope(ie->scope);
    ie = nullptr;
    wm::xwm_reset_for_tests();
  }
  // The editor ended and the work files emptied, for the next case.
  void fresh() {
    close();
    for (ARB* a : {rows, items, xcepts, wdgts}) ASSERT_EQ(fm_del_all(a), 1);
  }
  // IE_INIT on the image at its size.
  void open(uint32_t nrows = 6, uint32_t ncols = 40) {
    put_le32(img.data() + dimg::rows, nrows);
    put_le32(img.data() + dimg::cols, ncols);
    ASSERT_EQ(ie_init(nullptr, img.data(), nullptr, items, ctl.data(), rows, xcepts, wdgts), 1);
    ie = ie_blk_of(ctl.data());
    ASSERT_NE(ie, nullptr);
  }
  void at(uint32_t row, uint32_t col) {
    put_le32(ctl.data() + ie_ctl::row, row);
    put_le32(ctl.data() + ie_ctl::col, col);
  }
  void add_xcept(uint32_t row, uint16_t col, uint16_t len, const char* lang) {
    std::string r(kDxceptSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    prep_dxcept(p, img.data(), &row, nullptr, lang);
    put_le16(p + dxcept::col, col);
    put_le16(p + dxcept::len, len);
    MemFiles::add(xcepts, r);
  }
  void add_wdgt(uint32_t kind, uint32_t row, uint32_t col, uint32_t ncols, uint8_t wtype = 1) {
    ie_fixture_add_wdgt(wdgts, img, kind, row, col, ncols, wtype);
  }
  // An ie_itm of the image at (row, col) for element `name` of "0XY".
  std::vector<uint8_t> item(uint32_t row, uint32_t col, const char* name, uint32_t drows = 1, uint32_t dcols = 0) {
    std::vector<uint8_t> it(kIeItmSize, ' ');
    prep_ditm_key(it.data(), img.data(), &row, &col);
    put_le32(it.data() + ditm::rows, drows);
    put_le32(it.data() + ditm::cols, dcols);
    std::memcpy(it.data() + ditm::ap, "0XY", 3);
    put_text(it.data() + ditm::name, 22, name);
    put_le16(it.data() + ditm::occ, 0);
    it[ditm::colour] = 0;
    put_le32(it.data() + ie_itm::dspl_rows, 0);
    put_le32(it.data() + ie_itm::dspl_cols, 0);
    return it;
  }
  static std::string trim(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  }
  // The five files, one line a record, in key order.
  std::string dump() {
    std::string out;
    for (const std::string& r : MemFiles::records(rows, kDrowSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      const std::string text = trim(r.size() > 44 ? r.substr(44) : "");
      if (!text.empty()) out += "R" + std::to_string(get_le32(p + drow::row)) + "|" + text + "|\n";
    }
    for (const std::string& r : MemFiles::records(items, kIeItmSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += "I" + std::to_string(get_le32(p + ditm::row)) + "," + std::to_string(get_le32(p + ditm::col)) + " " +
             trim(r.substr(ditm::name, 22)) + "\n";
    }
    for (const std::string& r : MemFiles::records(ie->chr_copy, kDchrSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += "C" + std::to_string(get_le32(p + dchr::row)) + "," + std::to_string(get_le32(p + dchr::col)) + " " +
             std::to_string(get_le32(p + dchr::rows)) + "x" + std::to_string(get_le32(p + dchr::cols)) + " [" +
             r.substr(dchr::flags, 4) + "]" + (p[dchr::box] == '1' ? " box" : "") + "\n";
    }
    for (const std::string& r : MemFiles::records(xcepts, kDxceptSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += "X" + std::to_string(get_le32(p + dxcept::row)) + "," + std::to_string(get_le16(p + dxcept::col)) + " " +
             std::to_string(get_le16(p + dxcept::len)) + " " + r.substr(dxcept::lang, 3) + "\n";
    }
    for (const std::string& r : MemFiles::records(wdgts, kMwdgtSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += "W" + std::to_string(get_le32(p + mwdgt::kind)) + " " + std::to_string(get_le32(p + mwdgt::row)) + "," +
             std::to_string(get_le32(p + mwdgt::col)) + " " + std::to_string(get_le32(p + mwdgt::cols)) + "\n";
    }
    return out;
  }
  void set_line(uint32_t row, const std::string& text) {
    char* line = ie_line(ie->level, int(row));
    const uint32_t cols = get_le32(ie->img + dimg::cols);
    std::memset(line, ' ', cols);
    std::memcpy(line, text.data(), std::min<size_t>(text.size(), cols));
  }
  std::string line(uint32_t row) {
    return std::string(ie_line(ie->level, int(row)), get_le32(ie->img + dimg::cols));
  }

  Session s;
  FmDataDir data{s.dir.path()};
  MemFiles files;
  ARB *rows = nullptr, *items = nullptr, *xcepts = nullptr, *wdgts = nullptr;
  std::vector<uint8_t> img, ctl;
  IeBlk* ie = nullptr;
};

const char* const kIeOpsFixture =
    "R1|Order entry|\nR3|Order no.|\nR4|Text|\nI3,12 ORD-NO\nI4,12 ORD-TEXT\nC2,34 4x6 [    ] box\n";

// Inserting a row is refused while the last row holds anything: text,
// an item, a characteristic, an exception or a widget; nothing changes.
TEST_F(IeOps, InsertRefusedWhileTheLastRowHoldsAnything) {
  struct Case {
    const char* what;
    void (*put)(IeOps*);
  };
  const Case cases[] = {
      {"text", [](IeOps* t) { t->set_line(6, "   x"); }},
      {"item", [](IeOps* t) { ASSERT_TRUE(ie_add_itm(t->ie, t->item(6, 1, "ORD-NO").data())); }},
      {"characteristic",
       [](IeOps* t) {
         uint8_t d[kDchrSize];
         prep_dchr_key(d, t->ie->img, nullptr, nullptr);
         put_le32(d + dchr::row, 6);
         put_le32(d + dchr::col, 5);
         put_le32(d + dchr::rows, 1);
         put_le32(d + dchr::cols, 3);
         d[dchr::bright] = '1';
         ASSERT_TRUE(ie_store_chr(t->ie, d, 0));
       }},
      {"exception", [](IeOps* t) { t->add_xcept(6, 2, 4, "ENG"); }},
      {"widget", [](IeOps* t) { t->add_wdgt(6, 6, 20, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    open();
    c.put(this);
    ie_upd_rows(ie, rows);
    const std::string before = dump();
    at(1, 1);
    ie->bell = false;
    EXPECT_FALSE(scr_insert_line(ie, ctl.data()));
    EXPECT_TRUE(ie->bell);
    EXPECT_EQ(dump(), before);
  }
}

// A row inserted at row 3 carries the rows, items, characteristics,
// exceptions and widgets from row 3 down by one; a box starting above
// stays.
TEST_F(IeOps, InsertCarriesEverythingDown) {
  add_xcept(3, 1, 5, "ENG");
  add_xcept(3, 1, 5, "GER");
  add_wdgt(6, 4, 35, 3);
  add_wdgt(6, 2, 2, 3);
  open();
  EXPECT_EQ(dump(), std::string(kIeOpsFixture) + "X3,1 5 ENG\nX3,1 5 GER\nW6 2,2 3\nW6 4,35 3\n");
  at(3, 7);
  ASSERT_TRUE(scr_insert_line(ie, ctl.data()));
  EXPECT_EQ(ctl[ie_ctl::changed], 1);
  EXPECT_EQ(dump(), "R1|Order entry|\nR4|Order no.|\nR5|Text|\nI4,12 ORD-NO\nI5,12 ORD-TEXT\nC2,34 4x6 [    ] box\n"
                    "X4,1 5 ENG\nX4,1 5 GER\nW6 2,2 3\nW6 5,35 3\n");
  EXPECT_EQ(line(3), std::string(40, ' '));
}

// Deleting a row removes what starts on it (a box reaching further down
// included) and moves the rows below up; deleting the last row leaves it
// blank.
TEST_F(IeOps, DeleteRemovesTheRowAndMovesTheRestUp) {
  add_xcept(2, 3, 2, "ENG");
  add_xcept(5, 3, 2, "ENG");
  add_wdgt(6, 2, 10, 3);
  add_wdgt(6, 5, 10, 3);
  open();
  at(2, 1);
  ASSERT_TRUE(scr_delete_line(ie, ctl.data()));
  EXPECT_EQ(dump(), "R1|Order entry|\nR2|Order no.|\nR3|Text|\nI2,12 ORD-NO\nI3,12 ORD-TEXT\nX4,3 2 ENG\nW6 4,10 3\n");
  set_line(6, "last");
  at(6, 1);
  ASSERT_TRUE(scr_delete_line(ie, ctl.data()));
  EXPECT_EQ(line(6), std::string(40, ' '));
  EXPECT_EQ(dump(), "R1|Order entry|\nR2|Order no.|\nR3|Text|\nI2,12 ORD-NO\nI3,12 ORD-TEXT\nX4,3 2 ENG\nW6 4,10 3\n");
}

// A block of rows set aside and put back lower: the same rows whichever
// end was marked first (the loop exchanges them), and everything on them
// moves along.
TEST_F(IeOps, BlockOfRowsMoves) {
  add_xcept(3, 1, 5, "ENG");
  open();
  IeRowBlock b;
  ie_block_take(ie, ctl.data(), 3, 4, &b);
  EXPECT_EQ(dump(), "R1|Order entry|\nC2,34 4x6 [    ] box\n");
  ie_block_put(ie, ctl.data(), &b, 5);
  EXPECT_EQ(dump(), "R1|Order entry|\nR5|Order no.|\nR6|Text|\nI5,12 ORD-NO\nI6,12 ORD-TEXT\nC2,34 4x6 [    ] box\n"
                    "X5,1 5 ENG\n");
}

// Columns: deleting inside an item or inserting while an item reaches the
// last column is refused; an insert moves what lies right of the cursor
// (items, characteristics, exceptions, widgets) and a delete back.
TEST_F(IeOps, ColumnsInsertedAndDeleted) {
  add_xcept(3, 25, 2, "ENG");
  add_wdgt(6, 3, 30, 4);
  open();
  const std::string before = dump();
  at(3, 13);
  EXPECT_FALSE(scr_mv_char(ie, ctl.data(), 2));
  EXPECT_EQ(dump(), before);
  at(3, 2);
  ASSERT_TRUE(scr_mv_char(ie, ctl.data(), 1));
  EXPECT_EQ(line(3).substr(0, 12), "O rder no.  ");
  EXPECT_EQ(dump(), "R1|Order entry|\nR3|O rder no.|\nR4|Text|\nI3,13 ORD-NO\nI4,12 ORD-TEXT\nC2,34 4x6 [    ] box\n"
                    "X3,26 2 ENG\nW6 3,31 4\n");
  ASSERT_TRUE(scr_mv_char(ie, ctl.data(), 2));
  EXPECT_EQ(dump(), before);
  // ORD-TEXT (20 columns from 12) reaches column 31 of a 31-column image.
  fresh();
  open(6, 31);
  at(4, 2);
  const std::string narrow = dump();
  EXPECT_FALSE(scr_mv_char(ie, ctl.data(), 1));
  EXPECT_EQ(dump(), narrow);
}

// A column inserted on a 250-column image drops the last character and
// nothing else.
TEST_F(IeOps, InsertOn250ColumnsDropsTheLastCharacter) {
  open(6, 250);
  std::string full(250, 'a');
  full[0] = 'S';
  full[248] = 'y';
  full[249] = 'z';
  set_line(5, full);
  at(5, 1);
  ASSERT_TRUE(scr_mv_char(ie, ctl.data(), 1));
  EXPECT_EQ(line(5), " S" + std::string(247, 'a') + "y");
}

// Centring: one character at 40 and two at 40-41 on 80 columns, 40 and
// 39-40 on 79; a full-width row unchanged; items and exceptions move
// with the text.
TEST_F(IeOps, CentringTable) {
  struct Case {
    uint32_t cols;
    std::string text;
    uint32_t first;  // the first column of the text after
  };
  const Case cases[] = {
      {80, "x", 40}, {80, "xy", 40}, {79, "x", 40}, {79, "xy", 39}, {80, std::string(80, 'f'), 1},
      {79, "    abc", 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " |" + c.text + "|");
    fresh();
    open(6, c.cols);
    set_line(6, c.text);
    at(6, 1);
    ASSERT_TRUE(scr_center(ie, ctl.data()));
    const std::string l = line(6), t = trim(c.text.substr(c.text.find_first_not_of(' ')));
    EXPECT_EQ(l.find_first_not_of(' ') + 1, c.first);
    EXPECT_EQ(l.substr(c.first - 1, t.size()), t);
  }
  fresh();
  add_xcept(3, 1, 9, "ENG");
  open(6, 80);
  at(3, 1);
  ASSERT_TRUE(scr_center(ie, ctl.data()));
  // The title row as the design file holds it.
  at(1, 1);
  ASSERT_TRUE(scr_center(ie, ctl.data()));
  EXPECT_EQ(line(1).find("Order entry"), 34u);
  // "Order no." from column 1 and ORD-NO from 12 move as one, the
  // exception with the text.
  const uint32_t text_at = uint32_t(line(3).find("Order no.")) + 1;
  EXPECT_GT(text_at, 20u);
  EXPECT_NE(dump().find("I3," + std::to_string(text_at + 11) + " ORD-NO"), std::string::npos) << dump();
  EXPECT_NE(dump().find("X3," + std::to_string(text_at) + " 9 ENG"), std::string::npos) << dump();
}

// The placing rules of add_itm, one table: a blank name, a size past the
// last row or column, an overlap (a two-row item starting above
// included), a free widget at the start are refused; an item over text
// blanks it.
TEST_F(IeOps, AddItemRules) {
  add_wdgt(6, 6, 30, 5);
  open();
  struct Case {
    const char* what;
    std::vector<uint8_t> it;
    bool added;
  };
  std::vector<Case> cases;
  cases.push_back({"blank name", item(5, 1, ""), false});
  cases.push_back({"past the last row", item(6, 1, "ORD-TEXT", 2, 5), false});
  cases.push_back({"past the last column", item(5, 30, "ORD-TEXT", 1, 20), false});
  cases.push_back({"overlap", item(3, 15, "ORD-NO"), false});
  cases.push_back({"free widget at its start", item(6, 30, "ORD-NO"), false});
  cases.push_back({"two rows", item(5, 20, "ORD-TEXT", 2, 5), true});
  cases.push_back({"under the two-row item", item(6, 22, "ORD-NO"), false});
  cases.push_back({"over text", item(1, 1, "ORD-NO"), true});
  uint32_t over_text_cols = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = dump();
    EXPECT_EQ(ie_add_itm(ie, c.it.data()), c.added);
    over_text_cols = get_le32(c.it.data() + ie_itm::dspl_cols);
    if (!c.added) {
      EXPECT_EQ(dump(), before);
    }
  }
  ASSERT_LT(over_text_cols, 11u);
  EXPECT_EQ(line(1).substr(0, 11), std::string(over_text_cols, ' ') + std::string("Order entry").substr(over_text_cols));
}

// Items at the cursor: OPTION 4 selects an item only at its first cell;
// a new cursor-position record has ten blank flags; ADD MODE over an item
// and CHANGE MODE over nothing do nothing; CHANGE MODE on a free widget
// gives its dialog; the widget types' dialogs.
TEST_F(IeOps, ItemsAndWidgetsAtTheCursor) {
  add_wdgt(6, 5, 30, 5, 3);
  open();
  uint8_t curs[kCursPosSize] = {};
  at(3, 13);
  EXPECT_EQ(scr_img_rc(ie, ctl.data(), curs), 0);
  at(3, 12);
  ASSERT_EQ(scr_img_rc(ie, ctl.data(), curs), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(curs + curs_pos::name), 6), "ORD-NO");
  EXPECT_EQ(get_le16(curs + curs_pos::ord), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(curs + curs_pos::flags), 10), std::string(10, ' '));
  std::vector<uint8_t> buf(kIeItmSize);
  EXPECT_EQ(scr_def_itm(ie, ctl.data(), buf.data(), kIeReplyAdd), 0);
  at(5, 2);
  EXPECT_EQ(scr_def_itm(ie, ctl.data(), buf.data(), kIeReplyChange), 0);
  ASSERT_EQ(scr_def_itm(ie, ctl.data(), buf.data(), kIeReplyAdd), 1);
  EXPECT_EQ(ctl[ie_ctl::action], 1);
  EXPECT_EQ(get_le32(buf.data() + ditm::row), 5u);
  // CHANGE MODE on the item takes it out for the dialog.
  at(4, 20);
  ASSERT_EQ(scr_def_itm(ie, ctl.data(), buf.data(), kIeReplyChange), 1);
  EXPECT_EQ(get_le32(buf.data() + ditm::col), 12u);
  EXPECT_EQ(dump().find("ORD-TEXT"), std::string::npos);
  std::vector<uint8_t> m(kMwdgtSize);
  at(5, 30);
  ASSERT_EQ(scr_mod_wdgt(ie, ctl.data(), m.data()), 1);
  EXPECT_EQ(ctl[ie_ctl::action], 14);
  const std::pair<uint8_t, uint8_t> types[] = {{1, 12}, {2, 13}, {3, 14}, {4, 10}, {5, 18}, {90, 20}, {20, 0}};
  for (const auto& [type, dialog] : types) EXPECT_EQ(ie_wdgt_dialog(type), dialog) << int(type);
}

// OPTION 9 moves the item at the cursor where the operator puts it, in
// the editor's key loop: a target over text rings the bell and the loop
// waits for another; the item's kind-5 widget follows it to the new
// place, a free widget elsewhere stays; a move given up leaves both.
TEST_F(IeOps, MoveCarriesTheItemsKind5Widget) {
  struct Target {
    int32_t key, row, col;
  };
  struct Case {
    const char* what;
    std::vector<Target> targets;
    const char* after;
  };
  const std::string rest = "R1|Order entry|\nR3|Order no.|\nR4|Text|\n";
  const Case cases[] = {
      {"onto text, then a free place", {{304, 1, 3}, {304, 5, 2}},
       "I4,12 ORD-TEXT\nI5,2 ORD-NO\nC2,34 4x6 [    ] box\nW5 5,2 6\nW6 6,30 5\n"},
      {"next record at a free place", {{261, 6, 1}},
       "I4,12 ORD-TEXT\nI6,1 ORD-NO\nC2,34 4x6 [    ] box\nW5 6,1 6\nW6 6,30 5\n"},
      {"given up", {{278, 5, 2}}, "I3,12 ORD-NO\nI4,12 ORD-TEXT\nC2,34 4x6 [    ] box\nW5 3,12 6\nW6 6,30 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    screen_standin_reset();
    ASSERT_TRUE(start_window_manager());
    struct WmGuard {
      IeOps* t;
      ~WmGuard() {
        t->close();
        end_window_manager();
      }
    } guard{this};
    add_wdgt(5, 3, 12, 6);
    add_wdgt(6, 6, 30, 5);
    open();
    at(3, 12);
    screen_standin_push_key(9);
    for (const Target& g : c.targets) {
      WmShowReply r;
      r.key = g.key;
      r.region = 1;
      r.row = g.row;
      r.col = g.col;
      screen_standin_push_reply(r);
    }
    screen_standin_push_key(21);
    std::vector<uint8_t> itm(kIeItmSize, ' '), curs(kCursPosSize, 0), dchr(kDchrSize, 0);
    ASSERT_EQ(ie_edit(nullptr, img.data(), itm.data(), curs.data(), items, dchr.data(), ctl.data(), rows, xcepts,
                      wdgts),
              1);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(ctl[ie_ctl::action], 17);
    EXPECT_EQ(dump(), rest + c.after);
  }
}

}  // namespace
