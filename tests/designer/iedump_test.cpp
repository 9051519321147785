// The image window's three work files as IE_INIT builds them for the
// designer's fixture image (tests/data/ie-edit-run.txt: "0XY" image 1 of
// frame 1 of ORDER ENTRY, 6 rows by 40, three rows of text, a one-row
// item of 9 columns and one of 20, a box, and a free widget the designer
// hands in its widget work file): every record of IE_LITM,
// IE_LCHR and IE_LWDGT dumped byte for byte against a golden
// (tests/data/ie-display-golden.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "formats/design.h"
#include "rtlib/memfile.h"
#include "screen/screen_testseam.h"
#include "screen/screen.h"
#include "screen/widgets.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

constexpr uint8_t kIeDumpText = SDB_TEXT, kIeDumpBin = SDB_BINARY | SDB_UNSIGNED;

// One record as "name[i]" and its non-zero byte runs, "offset:hex" each,
// so a 724-byte widget stays one readable line.
std::string ie_dump_record(const char* name, size_t i, const std::string& rec) {
  std::string out = std::string(name) + "[" + std::to_string(i) + "]";
  size_t p = 0;
  while (p < rec.size()) {
    if (rec[p] == '\0') {
      ++p;
      continue;
    }
    size_t e = p;
    while (e < rec.size() && rec[e] != '\0') ++e;
    char buf[24];
    std::snprintf(buf, sizeof buf, " %zu:", p);
    out += buf;
    for (size_t k = p; k < e; ++k) {
      std::snprintf(buf, sizeof buf, "%02x", unsigned(uint8_t(rec[k])));
      out += buf;
    }
    p = e;
  }
  return out + "\n";
}

std::string ie_dump_golden_path() { return std::string(KIVO_SOURCE_DIR) + "/tests/data/ie-display-golden.txt"; }

TEST(IeDisplayDump, WorkFilesOfTheFixtureImage) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
  FmDataDir data(s.dir.path());
  ASSERT_TRUE(data.ok());
  com->com_scr_rows = com->com_act_rows = 24;
  com->com_scr_cols = com->com_act_cols = 80;
  wm::xwm_reset_for_tests();
  MemFiles files;
  ARB* rows = files.create("IEDR", kDrowSize,
                           {{0, 1, kIeDumpBin}, {1, 30, kIeDumpText}, {31, 1, kIeDumpBin}, {32, 4, kIeDumpBin},
                            {36, 1, kIeDumpBin}, {37, 3, kIeDumpText}, {40, 4, kIeDumpBin}});
  ARB* items = files.create("IEDI", kIeItmSize,
                            {{0, 1, kIeDumpBin}, {1, 30, kIeDumpText}, {31, 1, kIeDumpBin}, {32, 4, kIeDumpBin},
                             {36, 1, kIeDumpBin}, {37, 3, kIeDumpText}, {40, 4, kIeDumpBin}, {44, 4, kIeDumpBin}});
  // The designer's widget work file: one free widget of the image.
  ARB* wdgts = files.create("IEDW", kMwdgtSize,
                            {{0, 4, kIeDumpBin}, {4, 1, kIeDumpBin}, {5, 30, kIeDumpText}, {35, 1, kIeDumpBin},
                             {36, 4, kIeDumpBin}, {40, 1, kIeDumpBin}, {48, 4, kIeDumpBin}, {52, 4, kIeDumpBin}});
  // The IMAGE record and the control block as the designer's SUBR sets them.
  std::vector<uint8_t> img(kDimgSize, ' ');
  img[0] = 2;
  std::memcpy(img.data() + 1, "ORDER ENTRY", 11);
  img[31] = 1;
  put_le32(img.data() + 32, 1);
  img[36] = 1;
  put_le32(img.data() + dimg::rows, 6);
  put_le32(img.data() + dimg::cols, 40);
  std::vector<uint8_t> free_w(kMwdgtSize);
  pi_init_mwdgt(free_w.data());
  put_le32(free_w.data() + mwdgt::kind, 6);
  std::memcpy(free_w.data() + mwdgt::ptype, img.data(), kImgKeyLen);
  put_le32(free_w.data() + mwdgt::row, 5);
  put_le32(free_w.data() + mwdgt::col, 30);
  put_text(free_w.data() + mwdgt::name, 30, "OK BUTTON");
  free_w[mwdgt::wtype] = 1;
  free_w[mwdgt::res_kind] = 1;  // no resources to resolve
  MemFiles::add(wdgts, std::string(free_w.begin(), free_w.end()));
  std::vector<uint8_t> ctl(kIeCtlSize, 0);
  std::memcpy(ctl.data() + ie_ctl::ap, "0XY01   ", 8);
  ctl[ie_ctl::mode] = '1';
  ctl[18] = ctl[19] = ' ';
  ASSERT_EQ(ie_init(nullptr, img.data(), nullptr, items, ctl.data(), rows, nullptr, wdgts), 1);
  IeBlk* ie = ie_blk_of(ctl.data());
  ASSERT_NE(ie, nullptr);
  EXPECT_EQ(ctl[ie_ctl::mode], '1');
  std::string got;
  size_t i = 0;
  for (std::string r : MemFiles::records(ie->litm, uint16_t(wm::kItemSize))) {
    // The text, null value and state handles differ from run to run: the text they
    // name is checked, the handles zeroed for the dump.
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    uint8_t* text = cv_addr_get(get_le32(p + wm::item_off::cnv + cnv_off::int_addr));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, reinterpret_cast<uint8_t*>(ie_line(ie->level, int(i + 1))));
    EXPECT_EQ(cv_addr_get(get_le32(p + wm::item_off::mod_state)), &ie->row_state[i]);
    got += "text[" + std::to_string(i) + "] |" + std::string(reinterpret_cast<char*>(text), 40) + "|\n";
    EXPECT_NE(get_le32(p + wm::item_off::cnv + cnv_off::null_addr), 0u);
    put_le32(p + wm::item_off::cnv + cnv_off::int_addr, 0);
    put_le32(p + wm::item_off::cnv + cnv_off::null_addr, 0);
    put_le32(p + wm::item_off::mod_state, 0);
    got += ie_dump_record("IE_LITM", i++, r);
  }
  i = 0;
  for (const std::string& r : MemFiles::records(ie->lchr, uint16_t(wm::kCallerChrSize)))
    got += ie_dump_record("IE_LCHR", i++, r);
  i = 0;
  for (const std::string& r : MemFiles::records(ie->lwdgt, uint16_t(kWdgtSize))) got += ie_dump_record("IE_LWDGT", i++, r);
  ie_clr_scope(ie->scope);
  wm::xwm_reset_for_tests();
  std::ifstream in(ie_dump_golden_path());
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

}  // namespace
