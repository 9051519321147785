// The graphical designer's edits on the designer's fixture image
// (tests/data/ie-edit-run.txt: "0XY" image 1 of ORDER ENTRY, 6 rows by
// 40: "Order no." and the item ORD-NO at 3,12, "Text" and the item
// ORD-TEXT at 4,12), called directly as the protocol's server side calls
// them: one scenario a row, its result, result word and the items after.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/internal/syserr.h"
#include "rtlib/memfile.h"
#include "screen/screen_testseam.h"
#include "screen/tmnet.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "ie_fixture.h"

namespace {

constexpr uint8_t kIeGuiText = SDB_TEXT, kIeGuiBin = SDB_BINARY | SDB_UNSIGNED;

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
    wdgts = files.create("IEGW", kMwdgtSize,
                         {{0, 4, kIeGuiBin}, {4, 1, kIeGuiBin}, {5, 30, kIeGuiText}, {35, 1, kIeGuiBin},
                          {36, 4, kIeGuiBin}, {40, 1, kIeGuiBin}, {48, 4, kIeGuiBin}, {52, 4, kIeGuiBin}},
                         KDB_DUP);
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

}  // namespace
