// The image design records byte for byte: each record the editor writes
// and the compiler reads, with its key, as the stored files hold them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"

namespace {

// The image key of ORDERS's image 2 of frame type 1, frame 3.
std::vector<uint8_t> img_key() {
  std::vector<uint8_t> k(kImgKeyLen, 0);
  k[0] = 2;
  put_text(k.data() + 1, 30, "ORDERS");
  k[31] = 1;
  put_le32(k.data() + 32, 3);
  k[36] = 2;
  return k;
}

// A record of `size` bytes described as fills and patches, the golden side.
struct Patch {
  int at;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> golden(size_t size, uint8_t fill, std::initializer_list<Patch> patches) {
  std::vector<uint8_t> r(size, fill);
  for (const Patch& p : patches) std::memcpy(r.data() + p.at, p.bytes.data(), p.bytes.size());
  return r;
}
std::vector<uint8_t> txt(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
const std::vector<uint8_t> kKeyBytes = {2,   'O', 'R', 'D', 'E', 'R', 'S', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', 1,   3,   0,   0,   0,   2};

TEST(ImageRecords, GoldenBytesOfEachRecordAndKey) {
  const std::vector<uint8_t> key = img_key();
  ASSERT_EQ(key, kKeyBytes);
  struct Case {
    const char* what;
    std::vector<uint8_t> built, want;
  };
  std::vector<Case> cases;

  {  // CHR record: key of row 4 column 7, flags blank, box flag blank.
    std::vector<uint8_t> r(kDchrSize);
    uint32_t row = 4, col = 7;
    prep_dchr_key(r.data(), key.data(), &row, &col);
    cases.push_back({"DCHR", r,
                     golden(kDchrSize, 0, {{0, kKeyBytes}, {37, txt("   ")}, {40, u32(4)}, {44, u32(7)},
                                           {56, txt("    ")}, {61, txt(" ")}})});
  }
  {  // Row-text exception of row 5, column 12, language "FRE".
    std::vector<uint8_t> r(kDxceptSize);
    uint32_t row = 5, col = 12;
    prep_dxcept(r.data(), key.data(), &row, &col, "FRE");
    std::vector<uint8_t> owner(80, ' ');
    std::memcpy(owner.data(), kKeyBytes.data(), kImgKeyLen);
    cases.push_back({"DXCEPT", r,
                     golden(kDxceptSize, 0,
                            {{0, txt("ROW     ")}, {8, txt("ROW TXT               ")}, {30, txt("  ")},
                             {32, owner}, {72, u32(5)}, {112, txt("FRE")}, {115, txt(" ")}, {116, u16(12)},
                             {118, txt("  ")}})});
  }
  {  // Master widget key of an item at row 3, column 9 of application "TST".
    std::vector<uint8_t> r(kMwdgtKeySize);
    uint32_t row = 3, col = 9;
    prep_mwdgt_key(r.data(), key.data(), &row, &col, "TST");
    cases.push_back({"master widget key", r,
                     golden(kMwdgtKeySize, 0, {{0, u32(6)}, {4, kKeyBytes}, {42, txt("  ")}, {48, u32(3)},
                                               {52, u32(9)}, {57, txt("TST")}})});
    std::vector<uint8_t> unset(kMwdgtKeySize);
    prep_mwdgt_key(unset.data(), key.data(), nullptr, nullptr);
    cases.push_back({"master widget key, no position", unset,
                     golden(kMwdgtKeySize, 0, {{0, u32(6)}, {4, kKeyBytes}, {42, txt("  ")}, {48, u32(32767)},
                                               {52, u32(32767)}, {57, txt("   ")}})});
  }
  {  // ROW record of row 2 "Name:" as stored: no trailing blanks.
    std::vector<uint8_t> r(kDrowSize, 0xEE);
    uint32_t len = ie_put_drow(r.data(), key.data(), 2, "Name:   ", 8);
    r.resize(len);
    cases.push_back({"DROW as stored", r, golden(49, 0, {{0, kKeyBytes}, {37, txt("   ")}, {40, u32(2)},
                                                         {44, txt("Name:")}})});
    // Read back, it is blank-filled to the record's whole length.
    r.resize(kDrowSize, 0xEE);
    ie_fill_drow(r.data(), len);
    cases.push_back({"DROW as read", r, golden(kDrowSize, ' ', {{0, kKeyBytes}, {40, u32(2)}, {44, txt("Name:")}})});
    std::vector<uint8_t> blank(kDrowSize);
    EXPECT_EQ(ie_put_drow(blank.data(), key.data(), 9, "", 0), uint32_t(kDrowKeyLen));
  }
  {  // Cursor position record: its key and the flags of positions 0 and 3.
    std::vector<uint8_t> r(kCursPosSize, 0);
    std::memcpy(r.data() + curs_pos::ap, "TST", 3);
    put_text(r.data() + curs_pos::name, 22, "CUSTOMER");
    r[curs_pos::blank25] = ' ';
    put_le16(r.data() + curs_pos::occ, 2);
    put_le16(r.data() + curs_pos::ord, 1);
    put_text(r.data() + curs_pos::flags, 10, "1  1");
    cases.push_back({"curs_pos", r,
                     golden(kCursPosSize, ' ', {{0, txt("TSTCUSTOMER")}, {26, u16(2)}, {28, u16(1)},
                                                {30, txt("1  1")}})});
  }
  {  // The control block as the designer application's work field holds it.
    std::vector<uint8_t> r(kIeCtlSize, 0);
    std::memcpy(r.data() + ie_ctl::ap, "TST01FRE", 8);
    put_le32(r.data() + ie_ctl::row, 3);
    put_le32(r.data() + ie_ctl::col, 17);
    r[ie_ctl::action] = kIeActIdle;
    r[ie_ctl::mode] = '1';
    put_le32(r.data() + ie_ctl::msg, 300590);
    put_le32(r.data() + ie_ctl::handle, 0x00100002);
    r[ie_ctl::changed] = 1;
    cases.push_back({"ie_ctl_blk", r,
                     golden(kIeCtlSize, 0, {{0, txt("TST01FRE")}, {8, u32(3)}, {12, u32(17)}, {16, {99, '1'}},
                                            {20, u32(300590)}, {24, u32(0x00100002)}, {28, {1}}})});
  }
  {  // IMAGE record: 6 rows by 40 and cursor positions 0 (row 3, column 12) and 1 (unset).
    std::vector<uint8_t> r(kDimgSize, 0);
    std::memcpy(r.data(), key.data(), kImgKeyLen);
    put_le32(r.data() + dimg::rows, 6);
    put_le32(r.data() + dimg::cols, 40);
    put_le32(r.data() + dimg::curs, 3);
    put_le32(r.data() + dimg::curs + 4, 12);
    put_le32(r.data() + dimg::curs + 8, kIeUnset);
    put_le32(r.data() + dimg::curs + 12, kIeUnset);
    cases.push_back({"IMAGE", r,
                     golden(kDimgSize, 0, {{0, kKeyBytes}, {80, u32(6)}, {84, u32(40)}, {104, u32(3)}, {108, u32(12)},
                                           {112, u32(32767)}, {116, u32(32767)}})});
  }
  {  // ITEM record of TST CUSTOMER (2) at row 3, column 12, bright and
     // underlined in colour 4, then the editor's display size 1 by 22.
    std::vector<uint8_t> r(kIeItmSize, ' ');
    std::memcpy(r.data(), key.data(), kImgKeyLen);
    put_le32(r.data() + ditm::row, 3);
    put_le32(r.data() + ditm::col, 12);
    put_le32(r.data() + ditm::rows, kIeUnset);
    put_le32(r.data() + ditm::cols, kIeUnset);
    std::memcpy(r.data() + ditm::ap, "TST", 3);
    put_text(r.data() + ditm::name, 22, "CUSTOMER");
    put_le16(r.data() + ditm::occ, 2);
    r[ditm::bright] = '1';
    r[ditm::underline] = '1';
    r[ditm::colour] = 4;
    put_le32(r.data() + ie_itm::dspl_rows, 1);
    put_le32(r.data() + ie_itm::dspl_cols, 22);
    cases.push_back({"ie_itm", r,
                     golden(kIeItmSize, ' ', {{0, kKeyBytes}, {40, u32(3)}, {44, u32(12)}, {48, u32(32767)},
                                              {52, u32(32767)}, {61, txt("TSTCUSTOMER")}, {86, u16(2)}, {88, txt("1")},
                                              {90, txt("1")}, {94, {4}}, {204, u32(1)}, {208, u32(22)}})});
  }
  {  // A master widget's GUI attribute bytes and widget type, by name.
    std::vector<uint8_t> r(kMwdgtSize, 0);
    std::memcpy(r.data() + mwdgt::gui_attr, "\x01\x02\x03\x04", 4);
    r[mwdgt::wtype] = 90;
    cases.push_back({"master widget GUI bytes", r, golden(kMwdgtSize, 0, {{536, {1, 2, 3, 4, 90}}})});
  }
  for (const Case& c : cases) EXPECT_EQ(c.built, c.want) << c.what;
}

// The layouts' sizes, and where the fields the compiler and the editor
// both read lie.
TEST(ImageRecords, SizesAndSharedOffsets) {
  EXPECT_EQ(kDimgSize, 228);
  EXPECT_EQ(dimg::curs, 104);
  EXPECT_EQ(kDrowSize, 296);
  EXPECT_EQ(int(kDitmSize), 204);
  EXPECT_EQ(kIeItmSize, 212);
  EXPECT_EQ(kDchrSize, 64);
  EXPECT_EQ(kDxceptSize, 2196);
  EXPECT_EQ(kCursPosSize, 40);
  EXPECT_EQ(kIeCtlSize, 29);
  EXPECT_EQ(kMwdgtSize, 772);
  EXPECT_EQ(mwdgt::gui_attr, 536);
  EXPECT_EQ(mwdgt::wtype, 540);
  EXPECT_EQ(ditm::row, int(ditm_off::row));
  EXPECT_EQ(ditm::name, int(ditm_off::elem));
}

// The two new files' keys: the exception file's seven segments and the
// cursor positions' five, binary where the record holds numbers.
TEST(ImageRecords, ExceptionAndCursorFileKeys) {
  struct Want {
    const char* what;
    void (*init)(FDB*, KDB*, SDB*);
    uint16_t rlen;
    std::vector<std::pair<int, int>> segs;
  };
  auto dx = [](FDB* f, KDB* k, SDB* s) { INIT_DXCEPT_FDB(f, k, s, "TST", "01"); };
  const Want wants[] = {
      {"EXCEPT", dx, 2196, {{0, 8}, {8, 22}, {30, 2}, {32, 80}, {112, 3}, {115, 1}, {116, 2}}},
      {"IE_CURS", INIT_CURS_POS_FDB, 40, {{0, 3}, {3, 22}, {25, 1}, {26, 2}, {28, 2}}},
  };
  for (const Want& w : wants) {
    FDB fdb{};
    KDB kdb[kSysMaxKeys]{};
    SDB sdb[kSysMaxSegs]{};
    w.init(&fdb, kdb, sdb);
    EXPECT_EQ(fdb.fdb_rlen, w.rlen) << w.what;
    ASSERT_EQ(fdb.fdb_nkey, 1) << w.what;
    ASSERT_EQ(kdb[0].kdb_nseg, w.segs.size()) << w.what;
    for (size_t i = 0; i < w.segs.size(); ++i) {
      EXPECT_EQ(sdb[i].sdb_off, w.segs[i].first) << w.what << " " << i;
      EXPECT_EQ(sdb[i].sdb_len, w.segs[i].second) << w.what << " " << i;
    }
  }
}

}  // namespace
