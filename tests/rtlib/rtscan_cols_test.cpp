// The set-up's column walk over a file described by kivo-mkdata: the
// columns in the SCAN sub-file's order, a group's members in its place,
// a field the user may not read left out with nothing moved, the walk
// ending before the column that would pass 80, and a group cut where its
// next member would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "interp/ii_fixture.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "executors/executors_testseam.h"
#include "editors/scanreq.h"
#include "memfile.h"
#include "scan_fixture.h"
#include "scan_golden.h"
#include "support/dictfiles.h"
#include "support/profile.h"

namespace {

// PARTS of TST 01, 100 bytes: CODE, a field of security class 5, a group
// of DESC and QTY, NOTE, a field with a wide heading, a one-byte field.
const char* const kElements =
    "element TST 01 CODE   file=PARTS seq=1 offset=0  len=6  type=1 125=Code\n"
    "element TST 01 SECRET file=PARTS seq=2 offset=6  len=4  type=1 125=Secret 292=0005\n"
    "element TST 01 GRP    file=PARTS seq=3 offset=10 len=25 kind=2 tokname=QTY 125=Group\n"
    "element TST 01 DESC   file=PARTS seq=4 offset=10 len=20 type=1 125=Description\n"
    "element TST 01 QTY    file=PARTS seq=5 offset=30 len=5  type=1 125=Quantity\n"
    "element TST 01 NOTE   file=PARTS seq=6 offset=35 len=30 type=1 125=Note\n"
    "element TST 01 WIDE   file=PARTS seq=7 offset=65 len=20 type=1 \"125=A much wider heading\"\n"
    "element TST 01 SHORT  file=PARTS seq=8 offset=85 len=1  type=1 125=S\n"
    "element TST 01 COLOUR file=PARTS seq=9 offset=86 len=2  type=1 tokname=COLOURS 125=Colour\n"
    "element TST 01 DUE    file=PARTS seq=10 offset=88 len=5 type=10 digits=8 decimals=5 mask=08070605 dmask=06/05/8877 125=Due\n";

class ScanColumns : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    compiled_file(1, "PARTS", std::vector<uint8_t>(100, ' '), std::vector<uint8_t>(100, ' '));
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_sysdir_text("TST", "01", 94, {"ELEMENT"}) + kElements, &err), 1)
        << err;
    entry = mem_file([](FDB* f) { INIT_ENTRY_FDB(f); });
    caller = pi_pcb_new();
    caller->profile = profile.data();
    ASSERT_TRUE(scan_test_first_cfi(emrec_arb(module.em, em_handle_off(EMS_CFI)), &cfi));
  }
  void TearDown() override {
    if (scan_ctl_of(scan_rec) != nullptr) scan_release(scan_rec, nullptr);
    pi_pcb_free(caller);
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }
  // The module's SCAN sub-file lists these element numbers with ordinals
  // from 1, in this order.
  void listed(std::vector<uint32_t> numbers) {
    uint8_t ord = 1;
    for (uint32_t no : numbers) listed_one(no, ord++, 0xFF);
  }
  // One SCAN sub-file record of the file: element, ordinal, key number.
  void listed_one(uint32_t no, uint8_t ord, uint8_t key) {
    scan_test_listed(emrec_arb(module.em, EM_SCAN_H), 1, no, ord, key);
  }
  // Walks the columns; the column it stopped at.
  uint8_t walk(uint8_t kind = ' ') {
    std::memset(scan_rec, ' ', sizeof scan_rec);
    scan_rec[SCANREC_KIND] = kind;
    std::memcpy(scan_rec + SCANREC_AP, "TST", 3);
    std::memcpy(scan_rec + SCANREC_VER, "01", 2);
    std::memcpy(scan_rec + SCANREC_FILE, "PARTS   ", 8);
    std::memset(scan_rec + SCANREC_UNDERLINE, '=', kScanLineLen);
    ScanCtl* ctl = scan_ctl_new(scan_rec, caller);
    ARB* el = scan_open_delem("TST", "01", "Can't open delem file ");
    EXPECT_NE(el, nullptr);
    if (el == nullptr) return 0;
    const uint8_t col = scan_walk_columns(caller, &pcb, scan_rec, entry, ctl, cfi.data(), 0, el);
    fm_close(el);
    return col;
  }
  // The columns as "offset@column:length".
  std::vector<std::string> columns() {
    return scan_test_columns(scan_rec);
  }
  std::string line(size_t off) const { return std::string(reinterpret_cast<const char*>(scan_rec + off), kScanLineLen); }
  std::vector<uint8_t> profile = profile_lacking({5});
  std::vector<uint8_t> cfi;
  ARB* entry = nullptr;
  PCB* caller = nullptr;
  uint8_t scan_rec[kScanRecLen] = {};
};

struct WalkCase {
  const char* name;
  std::vector<uint32_t> listed;
  uint8_t end;
  std::vector<std::string> columns;
  std::string head1, underline;
};

std::string texts_at(std::initializer_list<std::pair<size_t, std::string>> texts, char fill = ' ') {
  std::string s(kScanLineLen, fill);
  for (const auto& [c, t] : texts) s.replace(c, t.size(), t);
  return s;
}

const WalkCase kWalks[] = {
    // CODE (heading 5, display 6: width 7); SECRET refused, nothing
    // moves; the group's DESC (20) and QTY (heading 9) from column 7;
    // NOTE (31) from 38; WIDE's heading (21) would pass 80 from 69, so
    // the walk ends there and SHORT, which would fit, is never reached.
    {"GroupRefusedEndAt80",
     {1, 2, 3, 6, 7, 8},
     69,
     {"0@0:6", "10@7:20", "30@28:5", "35@38:30"},
     texts_at({{0, "Code"}, {7, "Description"}, {28, "Quantity"}, {38, "Note"}}),
     texts_at({{6, " "}, {37, " "}, {68, " "}}, '=')},
    // NOTE to 31, WIDE to 52; the group's DESC fits from 52, QTY would
    // pass 80 from 73: the group shows DESC alone.
    {"CutGroup",
     {6, 7, 3},
     73,
     {"10@52:20", "35@0:30", "65@31:20"},
     texts_at({{0, "Note"}, {31, "A much wider heading"}, {52, "Description"}}),
     texts_at({{30, " "}, {51, " "}, {72, " "}}, '=')},
};

class ScanColumnWalk : public ScanColumns, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ScanColumnWalk, ColumnsHeadingsUnderline) {
  const WalkCase& c = GetParam();
  listed(c.listed);
  EXPECT_EQ(walk(), c.end);
  EXPECT_EQ(columns(), c.columns);
  EXPECT_EQ(line(SCANREC_HEAD1), c.head1);
  EXPECT_EQ(line(SCANREC_HEAD2), std::string(kScanLineLen, ' '));
  EXPECT_EQ(line(SCANREC_UNDERLINE), c.underline);
}

INSTANTIATE_TEST_SUITE_P(Walks, ScanColumnWalk, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

// Without the refusing profile the secret field takes its place and the
// columns after it move on by its width.
TEST_F(ScanColumns, GrantedFieldTakesItsPlace) {
  caller->profile = nullptr;
  listed({1, 2, 6});
  EXPECT_EQ(walk(), 7 + 7 + 31);
  EXPECT_EQ(columns(), (std::vector<std::string>{"0@0:6", "6@7:4", "35@14:30"}));
  EXPECT_EQ(line(SCANREC_HEAD1), texts_at({{0, "Code"}, {7, "Secret"}, {14, "Note"}}));
}

// A keyed file: the element of the scanned key comes first whatever its
// ordinal and is not listed twice; a look-up hands back its field, and
// ENTRY names it for the start-value dialog.
TEST_F(ScanColumns, KeyElementFirst) {
  cfi[CFI_FDB + fdbfmt::kOrg] = 3;
  listed_one(6, 1, 0xFF);
  listed_one(1, 2, 0);
  EXPECT_EQ(walk(SCAN_KIND_LOOKUP), 7 + 31);
  EXPECT_EQ(columns(), (std::vector<std::string>{"0@0:6", "35@7:30"}));
  ScanCtl* ctl = scan_ctl_of(scan_rec);
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl->val_off, 0);
  EXPECT_EQ(ctl->val_len, 6);
  EXPECT_EQ(ctl->key_len, 6);
  EXPECT_EQ(ctl->key_offs, std::vector<uint16_t>{0});
  uint8_t erec[kEntryRecLen];
  ASSERT_TRUE(fp_one_read(entry, erec, uint16_t(kEntryRecLen)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(erec + SCANENT_APPL), 3), "TST");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(erec + SCANENT_ELEM), 22), "CODE" + std::string(18, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(erec + SCANENT_VERSION), 2), "01");
}

}  // namespace

namespace {

// The set-up's records byte for byte (scan_golden.h): scan_rec after the
// walk over the code, the group and the token field of a look-up, and its
// SCANCTL records in offset order.
TEST_F(ScanColumns, GoldenBytes) {
  listed({1, 3, 9});
  walk(SCAN_KIND_LOOKUP);
  ASSERT_NE(scan_ctl_of(scan_rec), nullptr);
  EXPECT_EQ(scan_golden(scan_rec, kScanRecLen, {SCANREC_CTL}), kGoldenScanRec);
  const std::vector<ScanCol> cols = scan_columns(scan_ctl_of(scan_rec));
  ASSERT_EQ(cols.size(), std::size(kGoldenScanCtl));
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(scan_golden(cols[i].rec, kScanCtlRecLen), kGoldenScanCtl[i]) << i;
}

}  // namespace

namespace {

// A date key field's start value is shown in its universal form and read
// back from it, so an untouched slot gives the same date; a slot that is no
// date leaves the value as it was. Other fields go through their
// conversion.
TEST_F(ScanColumns, StartValueSlots) {
  // The date column as the walk compiles it from kivo-mkdata's element.
  ARB* el = scan_open_delem("TST", "01", nullptr);
  ASSERT_NE(el, nullptr);
  uint8_t e[kDelemSize];
  ASSERT_EQ(scan_read_elem(el, "PARTS   ", 10, e), 1);
  fm_close(el);
  uint8_t cnv[kCnvSize] = {};
  ASSERT_EQ(cv_get_cnv(cnv, e, "TST", "01"), 1) << get_le32(cnv + cnv_off::status);
  uint8_t value[5] = {};
  const std::string blank(kScanSlotLen, ' ');
  struct Case {
    const char* typed;  // what the operator left in the slot
    bool read;          // read back
    const char* shown;  // the slot the value then gives
  } const cases[] = {
      {"20261215--------", true, "20261215--------"},
      {"19990228--------", true, "19990228--------"},
      {"20261232--------", false, "19990228--------"},  // day 32
      {"ABCDEFGHIJKLMNOP", false, "19990228--------"},
      {"1999--28--------", false, "19990228--------"},
      {"                ", true, ""},  // no start value: the list's beginning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    uint8_t slot[kScanSlotLen];
    std::memset(slot, ' ', sizeof slot);
    std::memcpy(slot, c.typed, std::strlen(c.typed));
    EXPECT_EQ(scan_start_value(cnv, value, slot, false), c.read);
    EXPECT_TRUE(scan_start_value(cnv, value, slot, true));
    std::string shown = c.shown;
    shown.resize(kScanSlotLen, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot), kScanSlotLen), shown);
  }
  // An alphanumeric field: its text, and back.
  uint8_t slot[kScanSlotLen];
  uint8_t d[kDelemSize];
  INIT_ALP_DELEM(d, 6);
  ASSERT_EQ(cv_get_cnv(cnv, d, "TST", "01"), 1);
  uint8_t code[6];
  std::memcpy(code, "AB12  ", 6);
  ASSERT_TRUE(scan_start_value(cnv, code, slot, true));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(slot), kScanSlotLen), "AB12" + blank.substr(4));
  std::memset(slot, ' ', sizeof slot);
  std::memcpy(slot, "ZZ9", 3);
  ASSERT_TRUE(scan_start_value(cnv, code, slot, false));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(code), 6), "ZZ9   ");
}

}  // namespace

namespace {

// The statement editor's request for the tokens of TST 01's COLOUR; the
// scan record blank, ten lines a population.
SeScanReq colour_tokens(uint8_t* scan_rec) {
  SeScanReq req{};
  req.kind = 5;
  std::memcpy(req.ap, "TST", 3);
  std::memcpy(req.ver, "01", 2);
  std::memset(req.field, ' ', sizeof req.field);
  std::memcpy(req.field, "COLOUR", 6);
  std::memset(scan_rec, ' ', kScanRecLen);
  scan_rec[SCANREC_PER_CALL] = 10;
  return req;
}

// The statement editor's token request: the set-up lists the tokens of the
// request's field (COLOUR's group COLOURS, and the list ends with the
// group), and the picked line's token text goes into the request's result.
TEST_F(ScanColumns, EditorTokenRequest) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_sysdir_text("TST", "01", 96, {"TOKEN"}) +
                             "file TOKEN TST 01\n"
                             "rec 0=u8:0 1=COLOURS 24=u32:1 28=Red\n"
                             "rec 0=u8:0 1=COLOURS 24=u32:2 28=Green\n"
                             "rec 0=u8:0 1=SIZES   24=u32:1 28=Large\n",
                             &err),
            1)
      << err;
  MemFiles files;
  ARB* dspl = files.create("SCANDSPL", uint16_t(kScanDsplLen), {{0, 2, 5}});
  ScanChain chain;
  SeScanReq req = colour_tokens(scan_rec);
  se_scan_set(&req);
  EXPECT_EQ(rt_scan_setup(chain.caller, scan_rec, entry), 1);
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 0);
  EXPECT_EQ(scan_rec[SCANREC_KIND], SCAN_KIND_TOKEN);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(scan_rec + SCANREC_FILE), 8), "TOKEN   ");
  EXPECT_EQ(rt_populate_scan(chain.caller, scan_rec, dspl), 1);
  std::vector<std::string> texts;
  for (const std::string& l : MemFiles::records(dspl, uint16_t(kScanDsplLen)))
    texts.push_back(l.substr(SCANDSPL_TEXT, 6));
  EXPECT_EQ(texts, (std::vector<std::string>{"Red   ", "Green "}));
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 1);  // the group's end is the list's
  put_le16(scan_rec + SCANREC_TAG, 2);
  EXPECT_EQ(rt_scan_cleanup(chain.caller, scan_rec, dspl), 1);
  se_scan_set(nullptr);
  EXPECT_EQ(std::string(req.result, 22), "Green" + std::string(17, ' '));
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
}

// An application without a TOKEN file (none in its directory) has no
// token values: the set-up is ready, the list is empty, the clean-up hands
// nothing back, and the message list of the process that scans says why.
TEST_F(ScanColumns, ATokenScanWithoutATokenFileListsNothing) {
  MemFiles files;
  ARB* dspl = files.create("SCANDSPL", uint16_t(kScanDsplLen), {{0, 2, 5}});
  ScanChain chain;
  ScanMsgs msgs(chain.caller);
  ASSERT_NE(msgs.list, 0u);
  SeScanReq req = colour_tokens(scan_rec);
  se_scan_set(&req);
  EXPECT_EQ(rt_scan_setup(chain.caller, scan_rec, entry), 1);
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 0);
  EXPECT_EQ(rt_populate_scan(chain.caller, scan_rec, dspl), 1);
  EXPECT_TRUE(MemFiles::records(dspl, uint16_t(kScanDsplLen)).empty());
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 1);
  put_le16(scan_rec + SCANREC_TAG, 1);
  const std::string result(req.result, 22);
  EXPECT_EQ(rt_scan_cleanup(chain.caller, scan_rec, dspl), 1);
  se_scan_set(nullptr);
  EXPECT_EQ(std::string(req.result, 22), result);
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
  EXPECT_NE(msgs.first().find("No token values: the TOKEN file of TST 01 cannot be opened"), std::string::npos)
      << msgs.first();
}

// An internal error inside the set-up (the request's field is no element
// of the application) unwinds the level of the process that scans: the
// control block the set-up had made ends with that level, and the handle
// it had put into byte 240 names nothing afterwards.
TEST_F(ScanColumns, AnInternalErrorEndsTheScanWithItsLevel) {
  ScanChain chain;
  SeScanReq req = colour_tokens(scan_rec);
  std::memcpy(req.field, "NOSUCH", 6);
  se_scan_set(&req);
  const size_t blocks = scan_ctl_count();
  static uint8_t* rec;
  static ARB* ent;
  static PCB* who;
  static uint32_t held;
  static bool resolved;
  rec = scan_rec;
  ent = entry;
  who = chain.caller;
  held = 0;
  resolved = false;
  const uint32_t r = MARK(
      MARK_PROC, [](void*) { rt_scan_setup(who, rec, ent); }, nullptr,
      [](uint32_t) {
        // The level's own clean-up runs first: the block is still there.
        held = get_le32(rec + SCANREC_CTL);
        resolved = scan_ctl_of(rec) != nullptr;
      });
  se_scan_set(nullptr);
  EXPECT_NE(r, uint32_t(INVOC_OK));
  ASSERT_NE(held, 0u);
  EXPECT_TRUE(resolved);
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), held);
  EXPECT_EQ(scan_ctl_of(scan_rec), nullptr);
  EXPECT_EQ(scan_ctl_count(), blocks);
}

}  // namespace
