// The image editor's save on the designer's fixture image
// (tests/data/ie-edit-run.txt: "0XY" image 1 of ORDER ENTRY, 6 rows by
// 40: "Order entry" on row 1, "Order no." and the item ORD-NO at 3,12,
// "Text" and the item ORD-TEXT at 4,12, a box at 2,34), opened in-process
// by IE_INIT: the records the design files ROW, ITEM and CHR hold after
// a save, as stored (each with its stored length), and a save that fails
// on its second file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "rtlib/memfile.h"
#include "screen/screen_testseam.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "ie_fixture.h"

namespace {

constexpr uint8_t kIeSaveText = SDB_TEXT, kIeSaveBin = SDB_BINARY | SDB_UNSIGNED;

class IeSave : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    ASSERT_TRUE(data.ok());
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    wm::xwm_reset_for_tests();
    rows = ie_fixture_rows(files, "IESR");
    items = ie_fixture_items(files, "IESI");
    img = ie_fixture_img(6, 40);
    ctl = ie_fixture_ctl();
    ASSERT_EQ(ie_init(nullptr, img.data(), nullptr, items, ctl.data(), rows, nullptr, nullptr), 1);
    ie = ie_blk_of(ctl.data());
    ASSERT_NE(ie, nullptr);
  }
  void TearDown() override {
    if (ie != nullptr) ie_clr_scope(ie->scope);
    wm::xwm_reset_for_tests();
  }
  void set_line(uint32_t row, const std::string& text) {
    char* line = ie_line(ie->level, int(row));
    std::memset(line, ' ', 40);
    std::memcpy(line, text.data(), text.size());
  }
  // The image's records of an open design file: one line a record, its
  // row (and column) and its text or element.
  static std::string stored(ARB* disk, uint16_t rlen, const uint8_t* key) {
    std::string out;
    ARB* st = FM_ATTACH_PREFIX(disk, key, kImgKeyLen, com->com_scope_lvl);
    if (st == nullptr) return "(attach failed)";
    std::vector<uint8_t> rec(rlen);
    st->arb_rec = rec.data();
    st->arb_rlen = rlen;
    st->arb_key_no = 0;
    st->arb_mod = ARB_FIRST;
    if (fm_start(st)) {
      for (;;) {
        st->arb_mod = 0;
        std::fill(rec.begin(), rec.end(), uint8_t(0));
        if (!fm_rdnxt(st)) break;
        out += std::to_string(get_le32(rec.data() + 40));
        if (rlen == kDrowSize) {
          std::string text(reinterpret_cast<const char*>(rec.data()) + 44, rlen - 44);
          while (!text.empty() && (text.back() == ' ' || text.back() == 0)) text.pop_back();
          out += "|" + text + "|";
        } else {
          out += "," + std::to_string(get_le32(rec.data() + 44));
        }
        if (rlen == kDitmSize) out += " " + std::string(reinterpret_cast<const char*>(rec.data()) + ditm::name, 8);
        out += "\n";
      }
    }
    fm_detach(st);
    return out;
  }
  std::string design() {
    return "ROW\n" + stored(ie->row_disk, kDrowSize, img.data()) + "ITEM\n" +
           stored(ie->itm_disk, kDitmSize, img.data()) + "CHR\n" + stored(ie->chr_disk, kDchrSize, img.data());
  }
  // What follows `text` in the stored ROW file of "0XY": a row stored
  // without its trailing blanks is followed by the next record, not by
  // the rest of a 250-character text.
  std::string after_in_row_file(const std::string& text) {
    const std::string b = read_file(s.dir.file("0XY/Data/ROW.dat"));
    const size_t at = b.find(text);
    return at == std::string::npos ? "(none)" : b.substr(at + text.size(), 8);
  }
  void add_curs(uint16_t ord, int position) {
    std::string c(kCursPosSize, ' ');
    auto* p = reinterpret_cast<uint8_t*>(c.data());
    put_le16(p + curs_pos::occ, 0);
    put_le16(p + curs_pos::ord, ord);
    p[curs_pos::flags + position] = '1';
    MemFiles::add(ie->curs, c);
  }
  std::vector<uint8_t> new_item(uint32_t row, uint32_t col, const char* name) {
    std::vector<uint8_t> it(kIeItmSize, ' ');
    prep_ditm_key(it.data(), img.data(), &row, &col);
    put_le32(it.data() + ditm::rows, 1);
    put_le32(it.data() + ditm::cols, 0);
    std::memcpy(it.data() + ditm::ap, "0XY", 3);
    std::memcpy(it.data() + ditm::name, name, std::strlen(name));
    put_le16(it.data() + ditm::occ, 0);
    it[ditm::colour] = 0;
    put_le32(it.data() + ie_itm::dspl_rows, 0);
    put_le32(it.data() + ie_itm::dspl_cols, 0);
    return it;
  }

  Session s;
  FmDataDir data{s.dir.path()};
  MemFiles files;
  ARB *rows = nullptr, *items = nullptr;
  std::vector<uint8_t> img, ctl;
  IeBlk* ie = nullptr;
};

// Row 2 gets text, row 4 ("Text") goes blank, ORD-TEXT's place takes a
// new item at 6,1 and the box goes: ROW holds only rows with text, each
// stored without trailing blanks; ITEM records of 204 bytes; CHR holds
// nothing of the image. Cursor position 0 names the second item in key
// order; position 1 names ordinal 9, which no item has, and stays unset.
// A second save writes the same records.
TEST_F(IeSave, SaveWritesTheImageAsItStands) {
  set_line(2, "Customer");
  set_line(4, "");
  ASSERT_TRUE(ie_del_itm(ie, ctl.data(), nullptr, 4, 12));
  auto it = new_item(6, 1, "ORD-NO");
  ASSERT_TRUE(ie_add_itm(ie, it.data()));
  ASSERT_TRUE(ie_del_box(ie, 2, 34));
  add_curs(2, 0);
  add_curs(9, 1);
  uint32_t stat = 99;
  ASSERT_TRUE(scr_save(ie, img.data(), &stat));
  EXPECT_EQ(stat, 0u);
  const std::string golden =
      "ROW\n1|Order entry|\n2|Customer|\n3|Order no.|\n"
      "ITEM\n3,12 ORD-NO  \n6,1 ORD-NO  \n"
      "CHR\n";
  EXPECT_EQ(design(), golden);
  EXPECT_NE(after_in_row_file("Customer"), std::string(8, ' '));
  // Position 0: the second item (6,1); position 1 and the rest unset.
  EXPECT_EQ(get_le32(img.data() + dimg::curs), 6u);
  EXPECT_EQ(get_le32(img.data() + dimg::curs + 4), 1u);
  for (int p = 1; p < dimg::kCursPairs; ++p) {
    EXPECT_EQ(get_le32(img.data() + dimg::curs + 8 * p), kIeUnset) << p;
    EXPECT_EQ(get_le32(img.data() + dimg::curs + 8 * p + 4), kIeUnset) << p;
  }
  ASSERT_TRUE(scr_save(ie, img.data(), &stat));
  EXPECT_EQ(design(), golden);
}

// A save failing on ITEM: the editor's ITEM file is replaced by one that
// also keys its items uniquely by element name and holds the image's two
// items, so the second ORD-NO the image now has is refused after ORD-NO
// at 3,12 was rewritten with its new width. ROW, saved before it, holds
// the new image whole; ITEM is given its old records back and CHR, after
// it, is untouched; the status comes back. With the real ITEM file the
// same save goes through.
TEST_F(IeSave, FailureOnTheSecondFileLeavesEachFileWhole) {
  SDB seg0[8], seg1[1];
  const MemFiles::Seg segs[] = {{0, 1, kIeSaveBin}, {1, 30, kIeSaveText}, {31, 1, kIeSaveBin}, {32, 4, kIeSaveBin},
                                {36, 1, kIeSaveBin}, {37, 3, kIeSaveText}, {40, 4, kIeSaveBin}, {44, 4, kIeSaveBin}};
  for (int i = 0; i < 8; ++i) init_sdb_func(&seg0[i], 0, segs[i].off, segs[i].len, segs[i].type, ' ');
  init_sdb_func(&seg1[0], 0, ditm::name, 22, kIeSaveText, ' ');
  KDB keys[2];
  INIT_KDB(&keys[0], 0, '+', 0, seg0, 8);
  INIT_KDB(&keys[1], 1, '+', 0, seg1, 1);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, kDitmSize, 0, keys, 2);
  INIT_DB_PATH(&f, "   ", "TST", "01", "IESX", PATH_TYPE_DATA);
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, com->com_gbl_scope), 1) << f.fdb_stat;
  ARB* strict = f.fdb_arb;
  for (const std::string& r : MemFiles::records(items, kIeItmSize)) MemFiles::add(strict, r.substr(0, kDitmSize));
  ARB* real = ie->itm_disk;
  ie->itm_disk = strict;
  const std::string before = design();
  ASSERT_EQ(before, "ROW\n1|Order entry|\n3|Order no.|\n4|Text|\n"
                    "ITEM\n3,12 ORD-NO  \n4,12 ORD-TEXT\n"
                    "CHR\n2,34\n");
  const std::vector<std::string> old_items = MemFiles::records(strict, kDitmSize);
  set_line(1, "Order ENTRY");
  std::vector<uint8_t> wide(kIeItmSize);
  ASSERT_TRUE(ie_del_itm(ie, ctl.data(), wide.data(), 3, 12));
  put_le32(wide.data() + ditm::cols, 8);
  put_le32(wide.data() + ie_itm::dspl_rows, 0);
  put_le32(wide.data() + ie_itm::dspl_cols, 0);
  ASSERT_TRUE(ie_add_itm(ie, wide.data()));
  auto it = new_item(6, 1, "ORD-NO");
  ASSERT_TRUE(ie_add_itm(ie, it.data()));
  ASSERT_TRUE(ie_del_box(ie, 2, 34));
  uint32_t stat = 0;
  EXPECT_FALSE(scr_save(ie, img.data(), &stat));
  EXPECT_NE(stat, 0u);
  EXPECT_EQ(design(), "ROW\n1|Order ENTRY|\n3|Order no.|\n4|Text|\n"
                      "ITEM\n3,12 ORD-NO  \n4,12 ORD-TEXT\n"
                      "CHR\n2,34\n");
  EXPECT_EQ(MemFiles::records(strict, kDitmSize), old_items);
  ie->itm_disk = real;
  (void)FM_CLOSE(strict, ARB_CLOSE_SCRATCH);
  ASSERT_TRUE(scr_save(ie, img.data(), &stat));
  EXPECT_EQ(design(), "ROW\n1|Order ENTRY|\n3|Order no.|\n4|Text|\n"
                      "ITEM\n3,12 ORD-NO  \n4,12 ORD-TEXT\n6,1 ORD-NO  \nCHR\n");
}

}  // namespace
