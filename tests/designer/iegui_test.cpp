// The graphical designer's edits on the designer's fixture image
// (tests/data/ie-edit-run.txt: "0XY" image 1 of ORDER ENTRY, 6 rows by
// 40: "Order no." and the item ORD-NO at 3,12, "Text" and the item
// ORD-TEXT at 4,12), called directly as the protocol's server side calls
// them: one scenario a row, its result, result word and the items after.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "formats/design.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "rtlib/memfile.h"
#include "session/la.h"
#include "session/session_testseam.h"
#include "screen/screen_testseam.h"
#include "screen/tmnet.h"
#include "support/fmdata.h"
#include "support/screen_model.h"
#include "support/screen_record.h"
#include "support/session.h"
#include "support/wmstart.h"
#include "ie_fixture.h"

namespace {

class IeGui : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    ASSERT_TRUE(data.ok());
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    wm::xwm_reset_for_tests();
    ie_gui_reset_for_tests();
    rows = ie_fixture_rows(files, "IEGR");
    items = ie_fixture_items(files, "IEGI");
    wdgts = ie_fixture_wdgts(files, "IEGW");
    img = ie_fixture_img(6, 40);
    ctl = ie_fixture_ctl();
  }
  void TearDown() override {
    if (ie != nullptr) ie_clr_scope(ie->scope);
    wm::xwm_reset_for_tests();
    ie_gui_reset_for_tests();
  }
  void open() {
    ASSERT_EQ(ie_init(nullptr, img.data(), nullptr, items, ctl.data(), rows, nullptr, wdgts), 1);
    ie = ie_blk_of(ctl.data());
    ASSERT_NE(ie, nullptr);
  }
  TmnetIeEdit edit(uint32_t code, std::vector<uint32_t> pos) {
    TmnetIeEdit e;
    e.handle = ie->handle;
    e.code = code;
    for (size_t i = 0; i < pos.size() && i < 6; ++i) e.pos[i] = pos[i];
    std::memset(e.ap, ' ', sizeof e.ap);
    std::memset(e.name, ' ', sizeof e.name);
    return e;
  }
  std::string items_now() {
    std::string out;
    for (const std::string& r : MemFiles::records(items, kIeItmSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      std::string name = r.substr(ditm::name, 22);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      out += std::to_string(get_le32(p + ditm::row)) + "," + std::to_string(get_le32(p + ditm::col)) + " " + name + ";";
    }
    return out;
  }

  std::string wdgts_now() {
    std::string out;
    for (const std::string& r : MemFiles::records(wdgts, kMwdgtSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += "W" + std::to_string(get_le32(p + mwdgt::kind)) + " " + std::to_string(get_le32(p + mwdgt::row)) + "," +
             std::to_string(get_le32(p + mwdgt::col)) + ";";
    }
    return out;
  }
  void add_wdgt(uint32_t kind, uint32_t row, uint32_t col, uint32_t ncols) {
    ie_fixture_add_wdgt(wdgts, img, kind, row, col, ncols);
  }
  // An item's record of the item work file at (row, col).
  std::vector<uint8_t> item_at(uint32_t row, uint32_t col) {
    for (const std::string& r : MemFiles::records(items, kIeItmSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      if (get_le32(p + ditm::row) == row && get_le32(p + ditm::col) == col) return {p, p + kIeItmSize};
    }
    return {};
  }
  // A deferred edit queued: from, to and size.
  void queue(std::vector<uint32_t> pos) {
    TmnetIeEdit e = edit(11, std::move(pos));
    ASSERT_EQ(ie_gui_edit(e), 1);
  }

  Session s;
  FmDataDir data{s.dir.path()};
  MemFiles files;
  ARB *rows = nullptr, *items = nullptr, *wdgts = nullptr;
  std::vector<uint8_t> img, ctl;
  IeBlk* ie = nullptr;
};

constexpr const char* kIeGuiStart = "3,12 ORD-NO;4,12 ORD-TEXT;";

TEST_F(IeGui, EditScenarios) {
  struct Case {
    const char* what;
    uint32_t code;
    std::vector<uint32_t> pos;
    int result;
    uint32_t word;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"move off the image", 6, {3, 12, 7, 1}, 0, 1, kIeGuiStart},
      {"move onto an item", 6, {3, 12, 4, 14}, 0, 1, kIeGuiStart},
      {"move onto text", 6, {3, 12, 3, 1}, 0, 1, kIeGuiStart},
      {"move not fitting", 6, {3, 12, 6, 40}, 0, 1, kIeGuiStart},
      {"move from position 0", 6, {0, 12, 5, 1}, 0, 1, kIeGuiStart},
      {"move to -1", 6, {3, 12, 0xFFFFFFFFu, 1}, 0, 1, kIeGuiStart},
      {"move to 2^31-1", 6, {3, 12, 5, 0x7FFFFFFFu}, 0, 1, kIeGuiStart},
      {"move done", 6, {3, 12, 6, 1}, 1, 0, "4,12 ORD-TEXT;6,1 ORD-NO;"},
      {"copy answers 1 and does nothing", 8, {0, 0, 3, 12}, 1, 0, kIeGuiStart},
      {"delete with nothing there", 14, {0, 0, 6, 1}, 0, 4, kIeGuiStart},
      {"cut with nothing there", 7, {0, 0, 6, 1}, 0, 3, kIeGuiStart},
      {"delete", 14, {0, 0, 3, 13}, 1, 0, "4,12 ORD-TEXT;"},
      {"code 12", 12, {}, 0, 0, kIeGuiStart},
      {"code 13", 13, {}, 0, 0, kIeGuiStart},
      {"code 15", 15, {}, 0, 0, kIeGuiStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (ie != nullptr) ie_clr_scope(ie->scope);
    ie = nullptr;
    ASSERT_EQ(fm_del_all(rows), 1);
    ASSERT_EQ(fm_del_all(items), 1);
    ASSERT_EQ(fm_del_all(wdgts), 1);
    open();
    TmnetIeEdit e = edit(c.code, c.pos);
    EXPECT_EQ(ie_gui_edit(e), c.result);
    EXPECT_EQ(e.mode, c.word);
    EXPECT_EQ(items_now(), c.after);
  }
}


// The scenarios of several steps: each starts on the fixture image, its
// widgets as `prep` adds them, and checks the items, the widgets and the
// cut buffer after.
TEST_F(IeGui, CutPasteResizeAndGroupScenarios) {
  struct Case {
    const char* what;
    std::function<void(IeGui*)> prep;
    std::function<void(IeGui*)> run;
    const char* items_after;
    const char* wdgts_after;
    size_t cut_buf;
  };
  const std::vector<Case> cases = {
      {"cut takes the item's kind-5 widget with it", [](IeGui* t) { t->add_wdgt(5, 3, 12, 6); },
       [](IeGui* t) {
         TmnetIeEdit e = t->edit(7, {0, 0, 3, 12});
         EXPECT_EQ(ie_gui_edit(e), 1);
       },
       "4,12 ORD-TEXT;", "", 1},
      {"paste at the natural size leaves the designed size unset", nullptr,
       [](IeGui* t) {
         std::vector<uint8_t> probe = t->item_at(4, 12);
         ASSERT_FALSE(probe.empty());
         put_le32(probe.data() + ditm::rows, 32767);
         put_le32(probe.data() + ditm::cols, 32767);
         put_le32(probe.data() + ditm::row, 5);
         put_le32(probe.data() + ditm::col, 1);
         ie_itm_dspl(t->ie, probe.data());
         const uint32_t nr = get_le32(probe.data() + ie_itm::dspl_rows), nc = get_le32(probe.data() + ie_itm::dspl_cols);
         TmnetIeEdit cut = t->edit(7, {0, 0, 4, 12});
         ASSERT_EQ(ie_gui_edit(cut), 1);
         TmnetIeEdit paste = t->edit(9, {0, 0, 5, 1, nr, nc});
         EXPECT_EQ(ie_gui_edit(paste), 1);
         const std::vector<uint8_t> it = t->item_at(5, 1);
         ASSERT_FALSE(it.empty());
         EXPECT_EQ(get_le32(it.data() + ditm::rows), 32767u);
         EXPECT_EQ(get_le32(it.data() + ditm::cols), 32767u);
       },
       "3,12 ORD-NO;5,1 ORD-TEXT;", "", 0},
      {"paste at another size keeps it", nullptr,
       [](IeGui* t) {
         TmnetIeEdit cut = t->edit(7, {0, 0, 4, 12});
         ASSERT_EQ(ie_gui_edit(cut), 1);
         TmnetIeEdit paste = t->edit(9, {0, 0, 5, 1, 1, 10});
         EXPECT_EQ(ie_gui_edit(paste), 1);
         const std::vector<uint8_t> it = t->item_at(5, 1);
         ASSERT_FALSE(it.empty());
         EXPECT_EQ(get_le32(it.data() + ditm::cols), 10u);
       },
       "3,12 ORD-NO;5,1 ORD-TEXT;", "", 0},
      {"paste with an empty cut buffer", nullptr,
       [](IeGui* t) {
         TmnetIeEdit paste = t->edit(9, {0, 0, 5, 1, 1, 10});
         EXPECT_EQ(ie_gui_edit(paste), 0);
       },
       kIeGuiStart, "", 0},
      {"paste of a new element names it in the item buffer for reply 101", nullptr,
       [](IeGui* t) {
         std::vector<uint8_t> buf(kIeItmSize, ' ');
         t->ie->itm_buf = buf.data();
         TmnetIeEdit e = t->edit(9, {0, 0, 5, 1});
         std::memcpy(e.ap, "0XY", 3);
         std::memcpy(e.name, "ORD-NO", 6);
         EXPECT_EQ(ie_gui_edit(e), 1);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data() + ditm::ap), 9), "0XYORD-NO");
         // An application APPL lacks: refused, the buffer left.
         std::memcpy(e.ap, "Q\x01Z", 3);
         EXPECT_EQ(ie_gui_edit(e), 0);
         EXPECT_EQ(e.mode, 1u);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data() + ditm::ap), 3), "0XY");
         t->ie->itm_buf = nullptr;
       },
       kIeGuiStart, "", 0},
      {"resize onto text is refused with its message", nullptr,
       [](IeGui* t) {
         TmnetIeEdit e = t->edit(10, {4, 12, 1, 1, 1, 6});
         EXPECT_EQ(ie_gui_edit(e), 0);
         EXPECT_EQ(e.mode, 1u);
         // The system error text the next display's message 200650 shows.
         EXPECT_EQ(std::string(la_sys_err_text()),
                   "*You can't move the item at (4, 12) to (1,1) because it would overlap with existing text");
       },
       kIeGuiStart, "", 0},
      {"resize off the image", nullptr,
       [](IeGui* t) {
         TmnetIeEdit e = t->edit(10, {4, 12, 4, 12, 1, 41});
         EXPECT_EQ(ie_gui_edit(e), 0);
         EXPECT_EQ(e.mode, 1u);
       },
       kIeGuiStart, "", 0},
      {"an application that may not be designed gives 2", nullptr,
       [](IeGui* t) {
         t->ctl[ie_ctl::mode] = '0';
         TmnetIeEdit e = t->edit(6, {3, 12, 6, 1});
         EXPECT_EQ(ie_gui_edit(e), 0);
         EXPECT_EQ(e.mode, 2u);
         t->ctl[ie_ctl::mode] = '1';
       },
       kIeGuiStart, "", 0},
      {"a stale handle gives 0", nullptr,
       [](IeGui* t) {
         TmnetIeEdit e = t->edit(6, {3, 12, 6, 1});
         e.handle += 977;
         EXPECT_EQ(ie_gui_edit(e), 0);
         EXPECT_EQ(e.mode, 0u);
       },
       kIeGuiStart, "", 0},
      {"deferred delete (64) of two items", nullptr,
       [](IeGui* t) {
         t->queue({0, 0, 3, 12});
         t->queue({0, 0, 4, 14});
         EXPECT_EQ(apply_deferred_edits(t->ie, 64), 1);
       },
       "", "", 0},
      {"deferred underline (70) over the edit's rectangle", nullptr,
       [](IeGui* t) {
         t->queue({0, 0, 1, 1, 1, 5});
         EXPECT_EQ(apply_deferred_edits(t->ie, 70), 1);
         bool found = false;
         for (const std::string& r : MemFiles::records(t->ie->chr_copy, kDchrSize)) {
           const auto* p = reinterpret_cast<const uint8_t*>(r.data());
           found |= get_le32(p + dchr::row) == 1 && get_le32(p + dchr::col) == 1;
         }
         EXPECT_TRUE(found);
       },
       kIeGuiStart, "", 0},
      {"reply 103: each queued edit by its own code (106 delete)", nullptr,
       [](IeGui* t) {
         TmnetIeEdit e = t->edit(11, {0, 0, 3, 12});
         e.mode = 106;
         ASSERT_EQ(ie_gui_edit(e), 1);
         EXPECT_EQ(apply_deferred_edits(t->ie, 0), 1);
       },
       "4,12 ORD-TEXT;", "", 0},
      {"a group move of three objects", [](IeGui* t) { t->add_wdgt(6, 2, 1, 5); },
       [](IeGui* t) {
         // The earlier cut buffer: a copy of ORD-NO.
         t->queue({0, 0, 3, 12});
         ASSERT_EQ(apply_deferred_edits(t->ie, 61), 1);
         ASSERT_EQ(ie_cut_buf_size_for_tests(), 1u);
         t->queue({3, 12, 5, 1});
         t->queue({4, 12, 6, 1});
         t->queue({2, 1, 2, 20, 1, 5});
         EXPECT_EQ(apply_deferred_edits(t->ie, 62), 1);
         EXPECT_TRUE(t->ie->deferred.empty());
         EXPECT_EQ(apply_deferred_edits(t->ie, 62), 0);
       },
       "5,1 ORD-NO;6,1 ORD-TEXT;", "W6 2,20;", 1},
      {"two queued edits of one object cut and paste it once", nullptr,
       [](IeGui* t) {
         t->queue({3, 12, 5, 1});
         t->queue({3, 12, 6, 1});
         EXPECT_EQ(apply_deferred_edits(t->ie, 62), 1);
       },
       "4,12 ORD-TEXT;5,1 ORD-NO;", "", 0},
      {"a paste failing in a group move puts the rest back at their own from positions",
       [](IeGui* t) { t->add_wdgt(6, 2, 1, 5); },
       [](IeGui* t) {
         t->queue({3, 12, 5, 1});
         t->queue({4, 12, 5, 3});  // onto ORD-NO just pasted
         t->queue({2, 1, 2, 20, 1, 5});
         EXPECT_EQ(apply_deferred_edits(t->ie, 62), 1);
       },
       "4,12 ORD-TEXT;5,1 ORD-NO;", "W6 2,1;", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (ie != nullptr) ie_clr_scope(ie->scope);
    ie = nullptr;
    ie_gui_reset_for_tests();
    for (ARB* a : {rows, items, wdgts}) ASSERT_EQ(fm_del_all(a), 1);
    if (c.prep) c.prep(this);
    open();
    c.run(this);
    EXPECT_EQ(items_now(), c.items_after);
    EXPECT_EQ(wdgts_now(), c.wdgts_after);
    EXPECT_EQ(ie_cut_buf_size_for_tests(), c.cut_buf);
  }
}


// The editor's key loop as the designer's client drives it: the replies
// a show answers with, each followed by OPTION 21, which returns to the
// caller with the editor still open.
class IeGuiKeys : public IeGui {
 public:
  void SetUp() override {
    IeGui::SetUp();
    screen_standin_reset();
    ASSERT_TRUE(start_window_manager());
    itm.assign(kIeItmSize, ' ');
    curs.assign(kCursPosSize, 0);
    dchr.assign(kDchrSize, 0);
    // The widget dialogs' buffer: the widget work file's record area.
    wbuf.assign(kMwdgtSize, 0);
    wdgts->arb_rec = wbuf.data();
    wdgts->arb_rlen = uint16_t(kMwdgtSize);
  }
  void TearDown() override {
    if (ie != nullptr) ie_clr_scope(ie->scope);
    ie = nullptr;
    end_window_manager();
    IeGui::TearDown();
  }
  // Runs the key loop once on `keys`; the action code it returned with.
  int run(std::vector<int32_t> keys) {
    for (int32_t k : keys) screen_standin_push_key(k);
    EXPECT_EQ(ie_edit(nullptr, img.data(), itm.data(), curs.data(), items, dchr.data(), ctl.data(), rows, nullptr,
                      wdgts),
              1);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    return ctl[ie_ctl::action];
  }
  std::string chr_runs() {
    std::string out;
    for (const std::string& r : MemFiles::records(ie->chr_copy, kDchrSize)) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.data());
      out += std::to_string(get_le32(p + dchr::row)) + "," + std::to_string(get_le32(p + dchr::col)) + "+" +
             std::to_string(get_le32(p + dchr::cols)) + (p[dchr::underline] == '1' ? " U" : "") + ";";
    }
    return out;
  }
  std::vector<uint8_t> itm, curs, dchr, wbuf;
};

// DELETE MODE at an item takes it out; at an empty place it rings the
// bell and leaves the items.
TEST_F(IeGuiKeys, DeleteModeAtTheCursor) {
  open();
  put_le32(ctl.data() + ie_ctl::row, 5);
  put_le32(ctl.data() + ie_ctl::col, 1);
  EXPECT_EQ(run({266 /* DELETE MODE */, 21}), 17);
  EXPECT_EQ(items_now(), kIeGuiStart);
  put_le32(ctl.data() + ie_ctl::row, 3);
  put_le32(ctl.data() + ie_ctl::col, 12);
  EXPECT_EQ(run({266 /* DELETE MODE */, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;");
  EXPECT_NE(ctl[ie_ctl::changed], 0);
}

// Replies 60 and 63: the queued edits cut under 60, the next queue
// pasted under 63; reply 62 moves a queued object.
TEST_F(IeGuiKeys, RepliesSixtyToSixtyFourApplyTheQueue) {
  open();
  queue({0, 0, 3, 12});
  EXPECT_EQ(run({60, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;");
  EXPECT_EQ(ie_cut_buf_size_for_tests(), 1u);
  EXPECT_TRUE(ie->deferred.empty());
  queue({0, 0, 6, 1});
  EXPECT_EQ(run({63, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;6,1 ORD-NO;");
  queue({6, 1, 5, 1});
  EXPECT_EQ(run({62, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;5,1 ORD-NO;");
  queue({0, 0, 5, 1});
  EXPECT_EQ(run({64, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;");
  // No queue: nothing happens and no bell is due.
  EXPECT_EQ(run({64, 21}), 17);
  EXPECT_EQ(items_now(), "4,12 ORD-TEXT;");
}

// Replies 74 and 75 return for the characteristic dialog with underline
// on; its completion puts one underline run over each queued edit's
// rectangle and empties the queue. Without a queue they do nothing.
TEST_F(IeGuiKeys, UnderlineRepliesCompleteOverEachQueuedEdit) {
  open();
  EXPECT_EQ(run({74, 21}), 17);
  queue({0, 0, 1, 1, 1, 5});
  queue({0, 0, 6, 3, 1, 4});
  EXPECT_EQ(run({74}), 2);
  EXPECT_EQ(dchr[dchr::underline], '1');
  EXPECT_EQ(dchr[dchr::bright], ' ');
  EXPECT_EQ(dchr[dchr::box], '0');
  EXPECT_EQ(run({21}), 17);
  EXPECT_TRUE(ie->deferred.empty());
  // 2,34 is the fixture's own characteristic.
  EXPECT_EQ(chr_runs(), "1,1+5 U;2,34+6;6,3+4 U;");
  EXPECT_NE(ctl[ie_ctl::changed], 0);
  // 75 the same; a rectangle past the image's edge is refused alone.
  queue({0, 0, 5, 38, 1, 5});
  queue({0, 0, 5, 1, 1, 2});
  EXPECT_EQ(run({75}), 2);
  EXPECT_EQ(run({21}), 17);
  EXPECT_EQ(chr_runs(), "1,1+5 U;2,34+6;5,1+2 U;6,3+4 U;");
}


// Replies 76 to 81 take the first queued edit as the current one and
// return for a widget dialog on its rectangle; reply 102 then carries the
// current edit out by its own code: a run of its attribute (90, 91, 93),
// a characteristic the operator marks (94, 95) or a widget on its
// rectangle (96 to 98, 104, 105). A rectangle off the image, or no
// current edit, prepares nothing.
TEST_F(IeGuiKeys, CurrentDeferredEditForDialogsAndReply102) {
  open();
  auto queue_cmd = [&](uint32_t command, std::vector<uint32_t> pos) {
    TmnetIeEdit e = edit(11, std::move(pos));
    e.mode = command;
    ASSERT_EQ(ie_gui_edit(e), 1);
  };
  auto wdgt_at = [&]() {
    const uint8_t* w = wbuf.data();
    return std::to_string(get_le32(w + mwdgt::row)) + "," + std::to_string(get_le32(w + mwdgt::col)) + " " +
           std::to_string(get_le32(w + mwdgt::rows)) + "x" + std::to_string(get_le32(w + mwdgt::cols));
  };
  EXPECT_EQ(run({102, 21}), 17);  // no current edit
  EXPECT_EQ(run({76, 21}), 17);   // nothing queued
  queue_cmd(90, {0, 0, 1, 1, 1, 5});
  queue_cmd(96, {0, 0, 5, 20, 2, 8});
  queue_cmd(94, {0, 0, 2, 2, 1, 3});
  queue_cmd(90, {0, 0, 6, 38, 1, 5});  // past column 40
  EXPECT_EQ(run({76}), 12);
  EXPECT_EQ(wdgt_at(), "1,1 1x5");
  EXPECT_EQ(run({102, 21}), 17);
  EXPECT_EQ(chr_runs(), "1,1+5 U;2,34+6;");
  EXPECT_EQ(run({79}), 10);
  EXPECT_EQ(wdgt_at(), "5,20 2x8");
  EXPECT_EQ(run({102}), 12);
  EXPECT_EQ(wdgt_at(), "5,20 2x8");
  // 94: the operator marks the rectangle from the cursor.
  EXPECT_EQ(run({77}), 13);
  put_le32(ctl.data() + ie_ctl::row, 4);
  put_le32(ctl.data() + ie_ctl::col, 30);
  EXPECT_EQ(run({102, 304}), 2);
  EXPECT_EQ(get_le32(dchr.data() + dchr::row), 4u);
  EXPECT_EQ(get_le32(dchr.data() + dchr::col), 30u);
  EXPECT_EQ(ie->deferred_edit.code, 0u);
  // The characteristic's completion takes the edit still queued (past
  // the edge: refused).
  EXPECT_EQ(run({21}), 17);
  EXPECT_TRUE(ie->deferred.empty());
  queue_cmd(90, {0, 0, 6, 38, 1, 5});
  queue_cmd(96, {0, 0, 6, 38, 1, 5});
  // The edit past the image's edge: no dialog, the bell, and 102 after it
  // prepares nothing either.
  EXPECT_EQ(run({76, 21}), 17);
  EXPECT_EQ(run({102, 21}), 17);
  EXPECT_EQ(ie->deferred.size(), 1u);
}

// OPTION 13 marks a characteristic's rectangle from the cursor to where
// ENTER is pressed: whichever corner is marked first, the same
// rectangle reaches the dialog.
TEST_F(IeGuiKeys, MarkedCornersInEitherOrderGiveTheSameRectangle) {
  open();
  const struct {
    const char* what;
    uint32_t start_row, start_col;
    int32_t end_row, end_col;
  } cases[] = {
      {"start before end", 2, 25, 4, 30},
      {"end before start", 4, 30, 2, 25},
      {"end above, start left", 4, 25, 2, 30},
      {"end below, start right", 2, 30, 4, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_le32(ctl.data() + ie_ctl::row, c.start_row);
    put_le32(ctl.data() + ie_ctl::col, c.start_col);
    dchr.assign(kDchrSize, 0);
    WmShowReply r;
    r.key = 304;
    r.region = 1;
    r.row = c.end_row;
    r.col = c.end_col;
    screen_standin_push_key(13);
    screen_standin_push_reply(r);
    ASSERT_EQ(ie_edit(nullptr, img.data(), itm.data(), curs.data(), items, dchr.data(), ctl.data(), rows, nullptr,
                      wdgts),
              1);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
    EXPECT_EQ(ctl[ie_ctl::action], 2);
    EXPECT_EQ(get_le32(dchr.data() + dchr::row), 2u);
    EXPECT_EQ(get_le32(dchr.data() + dchr::col), 25u);
    EXPECT_EQ(get_le32(dchr.data() + dchr::rows), 3u);
    EXPECT_EQ(get_le32(dchr.data() + dchr::cols), 6u);
    // The dialog's record back without attributes: nothing stored.
    EXPECT_EQ(run({21}), 17);
    EXPECT_EQ(chr_runs(), "2,34+6;");
  }
}

// OPTION 15: on a screen image the editor returns for the caller's
// dialog (action 3); on a report image (owner type 3) it stays and the
// next display shows message 101860 (the item buffer's element its
// parameter).
TEST_F(IeGuiKeys, OptionFifteenReturnsOrNamesTheElement) {
  const struct {
    const char* what;
    uint8_t owner_type;
    int action;
    bool message;
  } cases[] = {{"screen image", 2, 3, false}, {"report image", 3, 17, true}};
  // The message texts as shipped.
  la_set_msg_reader(la_source_reader);
  char lang[] = "00 ";
  ASSERT_EQ(la_slct(lang, com->com_gbl_scope), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    img[dimg::ptype] = c.owner_type;
    ctl = ie_fixture_ctl();
    if (c.owner_type == 3) {
      // New work files for the second editor, as its caller makes them.
      rows = ie_fixture_rows(files, "IEFR");
      items = ie_fixture_items(files, "IEFI");
      wdgts = ie_fixture_wdgts(files, "IEFW");
      wdgts->arb_rec = wbuf.data();
      wdgts->arb_rlen = uint16_t(kMwdgtSize);
    }
    open();
    std::memcpy(itm.data() + ditm::ap, "0XY", 3);
    std::memcpy(itm.data() + ditm::name, "ORD-NO", 6);
    std::vector<std::string> shown;
    screen_watch_shows([&](const WmModelView&) {
      uint8_t rec[8 + 80] = {};
      const size_t n = la_list_rec(ie->msg1, 0, rec, sizeof rec);
      if (n > 8) shown.emplace_back(reinterpret_cast<const char*>(rec) + 8, n - 8);
    });
    const int got = c.action == 3 ? run({15}) : run({15, 21});
    screen_watch_shows(nullptr);
    EXPECT_EQ(got, c.action);
    ASSERT_EQ(shown.size(), c.message ? 1u : 0u);
    if (c.message) {
      // The element goes as the message's parameter; the shipped text has
      // no place for it.
      EXPECT_NE(shown[0].find("Image cannot be edited"), std::string::npos) << shown[0];
    }
    EXPECT_EQ(run({278}), 126);
    ie = nullptr;
  }
  la_set_msg_reader(nullptr);
  la_reset_for_tests();
}

}  // namespace
