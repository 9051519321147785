// The graphical designer's information requests to the image editor
// (ie_get_info), called directly on the designer's fixture
// (tests/data/ie-edit-run.txt: "0XY" 01 and the frozen "0XV" 01, image 1
// of ORDER ENTRY with ORD-NO at 3,12 and ORD-TEXT at 4,12), the editor
// opened in-process by IE_INIT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "rtlib/memfile.h"
#include "screen/screen_testseam.h"
#include "screen/tmnet_wire.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "ie_fixture.h"

namespace {

class IeInfo : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    ASSERT_TRUE(data.ok());
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    wm::xwm_reset_for_tests();
    rows = ie_fixture_rows(files, "IEIR");
    items = ie_fixture_items(files, "IEII");
  }
  void TearDown() override {
    if (ie != nullptr) ie_clr_scope(ie->scope);
    wm::xwm_reset_for_tests();
  }
  void open() {
    img = ie_fixture_img(6, 40);
    ctl = ie_fixture_ctl();
    ASSERT_EQ(ie_init(nullptr, img.data(), nullptr, items, ctl.data(), rows, nullptr, nullptr), 1);
    ie = ie_blk_of(ctl.data());
    ASSERT_NE(ie, nullptr);
    ie_set_last(ie->handle);
  }
  // A block after request 1, with the code and the fields given.
  std::vector<uint8_t> block(uint32_t code) {
    std::vector<uint8_t> b(kIeInfoSize, 0);
    put_le32(b.data() + ie_info::code, kIeEditor);
    (void)ie_get_info(b.data());
    put_le32(b.data() + ie_info::code, code);
    return b;
  }
  static std::string text(const std::vector<uint8_t>& b, int at) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at);
  }
  // Every answer of a list request, "AP|NAME|DESC|TYPE" a line, until 0.
  static std::string list(std::vector<uint8_t> b, size_t most = 200) {
    std::string out;
    for (size_t n = 0; n < most && ie_get_info(b.data()) == 1; ++n) {
      out += text(b, ie_info::ap) + "|" + text(b, ie_info::name) + "|" + text(b, ie_info::desc) + "|" +
             std::to_string(b[ie_info::type]) + "\n";
      put_le32(b.data() + ie_info::code, get_le32(b.data() + ie_info::code));
    }
    EXPECT_EQ(get_le32(b.data() + ie_info::stream), 0u) << "the list's file is left open";
    return out;
  }

  Session s;
  FmDataDir data{s.dir.path()};
  MemFiles files;
  ARB *rows = nullptr, *items = nullptr;
  std::vector<uint8_t> img, ctl;
  IeBlk* ie = nullptr;
};

TEST_F(IeInfo, NoEditorAnswersKindZero) {
  std::vector<uint8_t> b(kIeInfoSize, 0);
  put_le32(b.data() + ie_info::code, kIeEditor);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  EXPECT_EQ(get_le32(b.data() + ie_info::kind), 0u);
  EXPECT_EQ(get_le32(b.data() + ie_info::handle), 0u);
  // Without a handle every other request gives 0.
  for (uint32_t code : {2u, 3u, 4u, 5u, 12u, 13u, 99u}) {
    put_le32(b.data() + ie_info::code, code);
    EXPECT_EQ(ie_get_info(b.data()), 0) << code;
  }
}

TEST_F(IeInfo, RequestsOnTheOpenImage) {
  ASSERT_NO_FATAL_FAILURE(open());
  std::vector<uint8_t> b = block(kIeItemAt);
  EXPECT_EQ(get_le32(b.data() + ie_info::kind), 1u);
  EXPECT_EQ(get_le32(b.data() + ie_info::handle), ie->handle);
  // Request 2 inside ORD-TEXT but not at its start answers its start.
  put_le32(b.data() + ie_info::row, 4);
  put_le32(b.data() + ie_info::col, 15);
  ASSERT_EQ(ie_get_info(b.data()), 1);
  EXPECT_EQ(get_le32(b.data() + ie_info::row), 4u);
  EXPECT_EQ(get_le32(b.data() + ie_info::col), 12u);
  EXPECT_EQ(get_le32(b.data() + ie_info::rows), 1u);
  EXPECT_EQ(get_le32(b.data() + ie_info::cols), 20u);
  // Nothing there; a position off the image.
  put_le32(b.data() + ie_info::row, 1);
  put_le32(b.data() + ie_info::col, 30);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  put_le32(b.data() + ie_info::row, 0x7FFFFFFF);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  // Request 12: owner type 2 (INPUT), frame type 1.
  b = block(kIeFrame);
  ASSERT_EQ(ie_get_info(b.data()), 1);
  EXPECT_EQ(get_le32(b.data() + ie_info::owner), 2u);
  EXPECT_EQ(b[ie_info::type], 1);
  // Request 13: ORDER ENTRY has no form.
  b = block(kIeForm);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  // A stale handle: the editor ended.
  const std::vector<uint8_t> stale = block(kIeFrame);
  ie_clr_scope(ie->scope);
  ie = nullptr;
  std::vector<uint8_t> again = stale;
  EXPECT_EQ(ie_get_info(again.data()), 0);
  // And a forged one.
  again = stale;
  put_le32(again.data() + ie_info::handle, 0x00500007);
  EXPECT_EQ(ie_get_info(again.data()), 0);
}

TEST_F(IeInfo, ListsOfApplicationsFilesAndFields) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string apps = list(block(kIeNextApp));
  // The applications of version 01 and "0LA" of version 00; "0AD" and
  // "0SA" (00) are skipped.
  EXPECT_EQ(apps, "0LA||Kivo Runtime|0\n0XV||Frozen order screens|0\n0XY||Order entry|0\n");
  // Files of an application APPL lacks: 0, nothing opened.
  std::vector<uint8_t> b = block(kIeNextFile);
  std::memcpy(b.data() + ie_info::ap, "QQQ", 3);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  EXPECT_EQ(get_le32(b.data() + ie_info::stream), 0u);
  b = block(kIeNextFile);
  std::memcpy(b.data() + ie_info::ap, "0XY", 3);
  const std::string files_of = list(b);
  // Each file's name blank-padded to 22, its description (its name when
  // it has none) and its kind byte.
  EXPECT_EQ(files_of,
            "0XY|IECUWORK              |IECUWORK|2\n0XY|IECWORK               |IECWORK|2\n"
            "0XY|IEDWORK               |IEDWORK|2\n0XY|IEITEMS               |IEITEMS|1\n"
            "0XY|IEIWORK               |IEIWORK|2\n0XY|IEROWS                |IEROWS|1\n"
            "0XY|IEWDGT                |IEWDGT|1\n0XY|IEWORK                |IEWORK|2\n"
            "0XY|IEXCEPT               |IEXCEPT|1\n0XY|ORDERS                |ORDERS|1\n");
  // A file without elements: 0 at once, no open stream.
  b = block(kIeNextField);
  std::memcpy(b.data() + ie_info::ap, "0XY", 3);
  std::memcpy(b.data() + ie_info::name, "NOSUCH", 6);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  EXPECT_EQ(get_le32(b.data() + ie_info::stream), 0u);
  b = block(kIeNextField);
  std::memcpy(b.data() + ie_info::ap, "0XY", 3);
  std::memcpy(b.data() + ie_info::name, "IECWORK", 7);
  // The type classes: a group (class byte 2) 5, text 9, binary numbers 10.
  EXPECT_EQ(list(b), "0XY|IECTL|IECTL|5\n0XY|IEAP|IEAP|9\n0XY|IEVER|IEVER|9\n0XY|IELANG|IELANG|9\n"
                     "0XY|IECROW|IECROW|10\n0XY|IECCOL|IECCOL|10\n0XY|IEACT|IEACT|10\n0XY|IEMODE|IEMODE|9\n"
                     "0XY|IEPAD|IEPAD|9\n0XY|IEMSG|IEMSG|10\n0XY|IEHDL|IEHDL|10\n0XY|IECHG|IECHG|10\n");
  // A forged open-stream word opens and closes nothing.
  b = block(kIeNextApp);
  put_le32(b.data() + ie_info::stream, 0x00300009);
  EXPECT_EQ(ie_get_info(b.data()), 0);
  EXPECT_EQ(get_le32(b.data() + ie_info::stream), 0u);
}

}  // namespace
