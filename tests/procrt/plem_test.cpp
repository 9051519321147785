// The EM file and the .DBG file: a module written by pl_put and read back
// by load_em, the .DBG file's bytes, and files that must not be read.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "nativefs/nativefs_testseam.h"
#include "pl_fixture.h"
#include "procrt/internal/plem.h"
#include "executors/executors_testseam.h"

namespace {

// Every record of a sub-file in record-id order.
std::vector<std::string> sub_records(const uint8_t* em, int slot, size_t rlen) {
  std::vector<std::string> out;
  ARB* arb = fm_arb_handles.get(get_le32(em + slot));
  if (arb == nullptr) return out;
  for (uint32_t id = 1;; ++id) {
    uint8_t* rec = rec_at(arb, id);
    if (rec == nullptr) break;
    size_t len = arb->arb_cur_len ? arb->arb_cur_len : rlen;
    std::string r = bytes(rec, len);
    if (slot == em_handle_off(EMS_CIMG)) std::memset(r.data() + CIMG_TEXT, 0, 4);  // in memory only
    out.push_back(r);
  }
  return out;
}

class PlEm : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    plem_reset_for_tests();
    pl_set_lock_wait(10);
    std::memset(dproc, ' ', sizeof dproc);
    dproc[0] = PT_MENU;
    std::memcpy(dproc + 1, "ORDERS", 6);
    put_le32(dproc + 72, 12345);  // naming stamp
    put_le32(dproc + 76, 678);
    put_le32(dproc + 80, 12346);  // modification stamp
    put_le32(dproc + 84, 9);
  }
  void TearDown() override {
    pl_free_em(loaded);
    plem_reset_for_tests();
    PlDiskSession::TearDown();
  }

  void write(PcSub sub, std::vector<uint8_t> rec) { put_sub_rec(pc, sub, std::move(rec)); }
  static std::vector<uint8_t> rec(size_t n, uint8_t fill) {
    std::vector<uint8_t> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = uint8_t(fill + i * 7);
    return r;
  }

  // A menu module: data layouts, constants, a frame, an image with two
  // lines of text, an item, a child, a widget, two instruction blocks, a
  // TOC record and two trap records.
  void compile() {
    ASSERT_EQ(pc_prep(&pc), 1);
    pc_fill_hdr(&pc, dproc);
    // The application the data belong to, and an area of 24 bytes.
    put_tst_cap_and_area(pc);
    pc_put_cnst(pc.em, "HELLO", 5, 0);
    pc_put_cnst(pc.em, "A LONGER CONSTANT VALUE", 23, 0);
    auto frm = rec(kCfrmSize, 1);
    put_le32(&frm[CFRM_SEQ], 1);
    write(PCS_CFRM, frm);
    auto img = rec(kCimgSize, 2);
    put_le32(&img[CIMG_SEQ], 1);
    put_le32(&img[CIMG_FRM_SEQ], 1);
    img[CIMG_NO] = 1;
    put_le32(&img[CIMG_TEXT_DIM], 2);
    put_le32(&img[CIMG_TEXT_DIM + 4], 10);
    put_le32(&img[CIMG_TEXT], 0);
    img[CIMG_CHLD_CNT] = 0;  // its child is a frame's
    write(PCS_CIMG, img);
    text = "FIRST LINESECONDLINE";
    emrec_set_img_text(rec_at(pc.sub[PCS_CIMG], 1), reinterpret_cast<uint8_t*>(text.data()));
    auto itm = rec(kCitmSize, 3);
    put_le32(&itm[CITM_IMG_SEQ], 1);
    write(PCS_CITM, itm);
    auto chld = rec(kCchldSize, 4);
    put_le32(&chld[CCHLD_SEQ], 1);
    write(PCS_CCHLD, chld);
    auto wdgt = rec(kWdgtSize, 5);
    put_le16(&wdgt[WDGT_NO], 1);
    write(PCS_WDGT, wdgt);
    ASSERT_EQ(sc_init_context(&sc), 1);
    // Three runs of NOPs that each fill most of a block (the third ends
    // the code), their debugger flags set apart.
    for (int i = 0; i < 3; ++i) {
      uint8_t* run = inst_alloc(1500, nullptr, &sc);
      for (int at = 0; at < 1500; at += kInstBareLen) {
        put_le16(run + at, INST_NOP);
        run[at + INST_OFF_FLAGS] = uint8_t(0x40 + i);
      }
    }
    sc_flush_block(&sc);
    put_le32(pc.em + em_handle_off(EMS_INST), fm_arb_handles.put(sc.inst_arb));
    auto toc = rec(kTocSize, 6);
    write(PCS_TOC, toc);
    write(PCS_TRAP, rec(kTrapSize, 7));
    write(PCS_TRAP, rec(kTrapSize, 8));
    put_le32(pc.em + EM_TOC_CNT, 1);
    put_le32(pc.em + EM_TRAP_CNT, 2);
    pc_bld_dla(&pc);
  }

  uint8_t dproc[440];
  ScBlk sc{};
  std::string text;
  uint8_t* loaded = nullptr;
};

// The groups and their record lengths, in the file's order.
struct GroupCase {
  int slot;
  size_t rlen;
};
const GroupCase kGroupCases[] = {
    {em_handle_off(EMS_CAP), kCapSize},   {em_handle_off(EMS_CFI), kCfiSize},   {em_handle_off(EMS_CFLD), kCfldSize},
    {em_handle_off(EMS_CLIB), kClibSize}, {em_handle_off(EMS_RES), 0},          {em_handle_off(EMS_CELEM), kCelemSize},
    {em_handle_off(EMS_INST), kInstBlockSize}, {em_handle_off(EMS_CFRM), kCfrmSize}, {em_handle_off(EMS_CIMG), kCimgSize},
    {em_handle_off(EMS_CCHR), kCchrSize}, {em_handle_off(EMS_CCHLD), kCchldSize}, {em_handle_off(EMS_CITM), kCitmSize},
    {em_handle_off(EMS_WDGT), kWdgtSize}, {em_handle_off(EMS_CNST), 0},         {EM_CV_H, 0},
    {em_handle_off(EMS_KDB), 0},          {em_handle_off(EMS_SDB), 0},          {em_handle_off(EMS_CDLU), kCdluSize},
    {EM_PCF_KEY_H, kPcfKeySize},          {em_handle_off(EMS_QSLCT), 112},      {em_handle_off(EMS_QSORT), 92},
    {EM_SUM_H, kSumSize},                 {em_handle_off(EMS_CTOK), kCtokSize}, {EM_SCAN_H, kScanSize},
};

TEST_F(PlEm, WrittenModuleReadsBackRecordForRecord) {
  compile();
  std::vector<std::vector<std::string>> before;
  for (const GroupCase& g : kGroupCases) before.push_back(sub_records(pc.em, g.slot, g.rlen));
  std::string dla_before = bytes(pc_dla(pc.em), 4 * kDlfSize);
  ASSERT_EQ(pl_put(pc.em), 1);

  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  ASSERT_NE(loaded, nullptr);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(sub_records(loaded, kGroupCases[i].slot, kGroupCases[i].rlen), before[i]) << i;
  EXPECT_EQ(get_le32(loaded + EM_DLF_CNT), 3u);
  EXPECT_EQ(bytes(pc_dla(loaded), 4 * kDlfSize), dla_before);
  uint8_t* img = rec_at(fm_arb_handles.get(get_le32(loaded + em_handle_off(EMS_CIMG))), 1);
  ASSERT_NE(emrec_img_text(img), nullptr);
  EXPECT_EQ(bytes(emrec_img_text(img), 20), text);
  // The header as compiled, its handles, pointers, count and pool apart.
  for (int off : {EM_FORMAT, EM_AP, EM_PROC_TYPE, EM_NAME_STAMP, EM_MOD_STAMP, EM_CNST_CNT, EM_TOC_CNT, EM_TRAP_CNT})
    EXPECT_EQ(loaded[off], pc.em[off]) << off;
  EXPECT_EQ(bytes(loaded + EM_EP_TABLE, 4 * kEmEvents), bytes(pc.em + EM_EP_TABLE, 4 * kEmEvents));
  EXPECT_EQ(get_le32(loaded + EM_REFS), 1u);
  EXPECT_EQ(get_le32(loaded + EM_TOC_H), 0u);
}

// The records of a fixed-length sub-file have its record length, whatever
// length the handle's last read or write left in it (an item compile
// leaves the field file's handle so; the save read past its records).
TEST_F(PlEm, SubRecordsHaveTheirOwnLengthAfterALongerRead) {
  ASSERT_EQ(pc_prep(&pc), 1);
  write(PCS_CFLD, rec(kCfldSize, 9));
  write(PCS_CFLD, rec(kCfldSize, 11));
  ARB* arb = pc.sub[PCS_CFLD];
  arb->arb_rlen = arb->arb_cur_len = uint16_t(kInstBlockSize);
  std::vector<PlRec> recs = pl_sub_records(arb);
  ASSERT_EQ(recs.size(), 2u);
  for (const PlRec& r : recs) EXPECT_EQ(r.len, kCfldSize);
}

TEST_F(PlEm, DebugFileHoldsStampCountsTocAndTraps) {
  compile();
  std::string toc = bytes(rec_at(pc.sub[PCS_TOC], 1), kTocSize);
  std::string trap1 = bytes(rec_at(pc.sub[PCS_TRAP], 1), kTrapSize);
  std::string trap2 = bytes(rec_at(pc.sub[PCS_TRAP], 2), kTrapSize);
  ASSERT_EQ(pl_put(pc.em), 1);
  FDB dbg;
  pl_em_fdb(&dbg, pc.em, true);
  const std::string hdr("\x39\x30\x00\x00\xa6\x02\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00", 16);
  EXPECT_EQ(file_records(dbg), (std::vector<std::string>{hdr, toc, trap1, trap2}));
  // The TOC and TRAP sub-files are gone once the file is written.
  EXPECT_EQ(get_le32(pc.em + EM_TOC_H), 0u);
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_H), 0u);
}

TEST_F(PlEm, NoTemporaryFileIsLeftBehind) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);
  for (bool dbg : {false, true}) {
    FDB temp;
    pl_em_fdb(&temp, pc.em, dbg, true);
    EXPECT_EQ(FM_OPEN(&temp, 1, 0, 1, 15), 0) << dbg;
    EXPECT_EQ(temp.fdb_stat, uint32_t(FI_FILE_NOT_FOUND)) << dbg;
  }
}

// Writes a sequential file afresh with the given records.
void rewrite_file(const FDB& f, std::vector<std::string>& recs) {
  FDB w = f;
  ASSERT_EQ(FM_SCRATCH(&w, FI_OPT_SCR_NOCHK), 1);
  w = f;
  ASSERT_EQ(FM_CREATE(&w, 1, 8, FI_OPT_LEAVE_OPEN, 15, 0), 1) << w.fdb_stat;
  for (std::string& r : recs) {
    w.fdb_arb->arb_rec = reinterpret_cast<uint8_t*>(r.data());
    w.fdb_arb->arb_rlen = w.fdb_arb->arb_cur_len = uint16_t(r.size());
    w.fdb_arb->arb_mod = 0;
    ASSERT_EQ(fm_write(w.fdb_arb), 1);
  }
  ASSERT_EQ(FM_CLOSE(w.fdb_arb, 0), 1);
}

// An EM file cut short, or of another format byte, is removed and not read.
struct BadFileCase {
  const char* what;
  int cut;            // records kept (above 0), dropped from the end (below 0), 0: all
  uint8_t format;     // header byte 0
};
class PlEmBad : public PlEm, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(PlEmBad, FileIsRemoved) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);
  FDB f;
  pl_em_fdb(&f, pc.em, false);
  std::vector<std::string> recs = file_records(f);
  ASSERT_GT(recs.size(), 30u);
  int cut = GetParam().cut;
  if (cut > 0) recs.resize(size_t(cut));
  if (cut < 0) recs.resize(recs.size() - size_t(-cut));
  recs[0][0] = char(GetParam().format);
  // The file written again with what the case keeps.
  rewrite_file(f, recs);
  if (HasFatalFailure()) return;

  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_NE(pcb.result, 0u);
  FDB again = f;
  EXPECT_EQ(FM_OPEN(&again, 1, 0, 1, 15), 0);
  EXPECT_EQ(again.fdb_stat, uint32_t(FI_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlEmBad,
                         ::testing::Values(BadFileCase{"header only", 1, kEmFormat},
                                           BadFileCase{"cut in the groups", 12, kEmFormat},
                                           BadFileCase{"cut in the texts", -1, kEmFormat},
                                           BadFileCase{"foreign format byte", 0, kEmFormatOld}));

// One field of the EM file damaged: a count, an offset, a length or an
// opcode that does not fit the file or the tables. Each refuses the module
// and removes its file, so the next load compiles it anew.
struct DamageCase {
  const char* what;
  int group;      // -1 the header, 0-23 a group, 24 the data layouts
  int rec;        // 0 the group's count record, else its record from 1
  size_t off;     // in that record
  uint32_t value;
  int width;      // 1, 2 or 4 bytes
};
constexpr int kHeader = -1, kDla = 24;
constexpr int kGrpCap = 0, kGrpInst = 6, kGrpFrm = 7, kGrpImg = 8;
const DamageCase kDamage[] = {
    {"data-layout count past the file", kHeader, 0, EM_DLF_CNT, 0xFFFFFFFFu, 4},
    {"data-layout count of 2^31 - 1", kHeader, 0, EM_DLF_CNT, 0x7FFFFFFFu, 4},
    {"data-layout count one more", kHeader, 0, EM_DLF_CNT, 4, 4},
    {"CAP count of 2^31 - 1", kGrpCap, 0, 0, 0x7FFFFFFFu, 4},
    {"CAP count past the file", kGrpCap, 0, 0, 0xFFFFFFFFu, 4},
    {"CAP count one more", kGrpCap, 0, 0, 2, 4},
    {"area counter of 2^31 - 1", kGrpCap, 1, CAP_HIGH + 4, 0x7FFFFFFFu, 4},
    {"instruction block count of 2^31 - 1", kGrpInst, 0, 0, 0x7FFFFFFFu, 4},
    {"frame count one more", kGrpFrm, 0, 0, 2, 4},
    {"image text lines of 2^31 - 1", kGrpImg, 1, CIMG_TEXT_DIM, 0x7FFFFFFFu, 4},
    {"image text line length 0", kGrpImg, 1, CIMG_TEXT_DIM + 4, 0, 4},
    {"image text line longer than a record", kGrpImg, 1, CIMG_TEXT_DIM + 4, 40000, 4},
    {"image child count without children", kGrpImg, 1, CIMG_CHLD_CNT, 3, 1},
    {"opcode 65535", kGrpInst, 1, INST_OFF_OP, 65535, 2},
    {"opcode past the handler table", kGrpInst, 1, INST_OFF_OP, kIiOpcodes, 2},
    {"opcode of no instruction", kGrpInst, 1, INST_OFF_OP, 102, 2},
    {"relocated opcode", kGrpInst, 1, INST_OFF_OP, INST_NOP + 1, 2},
    {"instruction longer than its block", kGrpInst, 2, 1496, INST_PASS, 2},
    {"data-layout offset of 2^31", kDla, 2, DLF_OFF, 0x80000000u, 4},
    {"field past its area", kDla, 3, DLF_LEN, 17, 4},
    {"data-layout number 0", kDla, 1, DLF_NO, 0, 4},
    {"data-layout number past the count", kDla, 1, DLF_NO, 4, 4},
    {"data area of 2^31 - 1 bytes", kDla, 1, DLF_LEN, 0x7FFFFFFFu, 4},
    {"data layout of no kind", kDla, 1, DLF_KIND, 9, 1},
    {"share category past the table", kDla, 1, DLF_TYPE, 13, 1},
};

// The index of a group's count record (or of the first data layout) in
// the file's records.
size_t group_at(const std::vector<std::string>& recs, int group) {
  size_t at = 1;
  for (int g = 0; g < group && at < recs.size(); ++g) at += 1 + get_le32(reinterpret_cast<const uint8_t*>(recs[at].data()));
  return at;
}

TEST_F(PlEm, DamagedFieldRefusesTheModuleAndRemovesItsFile) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);
  FDB f;
  pl_em_fdb(&f, pc.em, false);
  const std::vector<std::string> good = file_records(f);
  ASSERT_GT(good.size(), 30u);
  // The sound file loads.
  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  pl_free_em(loaded);
  loaded = nullptr;
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> recs = good;
    size_t at = c.group == kHeader ? 0 : group_at(recs, c.group) + size_t(c.rec);
    if (c.group == kDla) at = group_at(recs, kDla) + size_t(c.rec) - 1;
    ASSERT_LT(at, recs.size());
    ASSERT_LE(c.off + size_t(c.width), recs[at].size());
    auto* p = reinterpret_cast<uint8_t*>(recs[at].data()) + c.off;
    if (c.width == 4) put_le32(p, c.value);
    if (c.width == 2) put_le16(p, uint16_t(c.value));
    if (c.width == 1) *p = uint8_t(c.value);
    rewrite_file(f, recs);
    if (HasFatalFailure()) return;

    EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
    EXPECT_EQ(loaded, nullptr);
    pl_free_em(loaded);
    loaded = nullptr;
    FDB again = f;
    EXPECT_EQ(FM_OPEN(&again, 1, 0, 1, 15), 0);
    EXPECT_EQ(again.fdb_stat, uint32_t(FI_FILE_NOT_FOUND));
  }
}

// A record of a fixed-length sub-file of another length than its layout's.
TEST_F(PlEm, RecordOfAnotherLengthRefusesTheModule) {
  compile();
  FDB f;
  pl_em_fdb(&f, pc.em, false);
  for (size_t len : {size_t(kCfrmSize - 1), size_t(kCfrmSize + 4)}) {
    ASSERT_EQ(pl_put(pc.em), 1);
    std::vector<std::string> recs = file_records(f);
    ASSERT_GT(recs.size(), 30u);
    recs[group_at(recs, kGrpFrm) + 1].resize(len, 'x');
    rewrite_file(f, recs);
    if (HasFatalFailure()) return;
    EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0) << len;
    EXPECT_EQ(loaded, nullptr);
  }
}

TEST_F(PlEm, MissingFileGivesNotFound) {
  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 0);
  EXPECT_EQ(pcb.result, uint32_t(FI_FILE_NOT_FOUND));
}

}  // namespace

namespace {

// A write that fails part-way (an image line longer than a record of the
// file) leaves the module's file as it was: the reader gets the module
// written before, whole, and no temporary file stays behind.
TEST_F(PlEm, FailedWriteLeavesThePreviousFileWhole) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);
  uint8_t* img = rec_at(pc.sub[PCS_CIMG], 1);
  put_le32(img + CIMG_TEXT_DIM + 4, 40000);
  std::vector<uint8_t> wide(2 * 40000, 'W');
  emrec_set_img_text(img, wide.data());
  pl_put(pc.em);

  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  uint8_t* back = rec_at(fm_arb_handles.get(get_le32(loaded + em_handle_off(EMS_CIMG))), 1);
  EXPECT_EQ(get_le32(back + CIMG_TEXT_DIM + 4), 10u);
  EXPECT_EQ(bytes(emrec_img_text(back), 20), "FIRST LINESECONDLINE");
  FDB temp;
  pl_em_fdb(&temp, pc.em, false, true);
  EXPECT_EQ(FM_OPEN(&temp, 1, 0, 1, 15), 0);
  EXPECT_EQ(temp.fdb_stat, uint32_t(FI_FILE_NOT_FOUND));
}

}  // namespace

namespace {

// Another session holding the EM file: the reader waits, and reads the
// module once the other session lets the file go.
TEST_F(PlEm, ReaderWaitsForAnotherSessionHoldingTheFile) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);
  PlEmHolder holder(pc.em);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  EXPECT_GE(PlEmHolder::waits(), 1);
  EXPECT_EQ(holder.finish(), 0);
}

}  // namespace

namespace {

// The temporary name of a write never is a module's name: no character of
// the name alphabet, whatever the stamp (digits included).
TEST(PlEmName, TemporaryNameIsNoModulesName) {
  const char* alphabet = "BCDFGHJKLMNPQRSTVWXYZ0123456789";
  for (uint32_t day : {0u, 30u, 29999u, 36499u})
    for (uint32_t hundredths : {0u, 8639999u, 4000000000u}) {
      uint8_t em[kEmBlkSize] = {};
      std::memcpy(em + EM_AP, "TST", 3);
      std::memcpy(em + EM_VER, "01", 2);
      std::memset(em + EM_LANG, ' ', 3);
      put_le32(em + EM_NAME_STAMP, day);
      put_le32(em + EM_NAME_STAMP + 4, hundredths);
      FDB real, temp;
      pl_em_fdb(&real, em, false);
      pl_em_fdb(&temp, em, false, true);
      for (int i = 0; i < 8; ++i) {
        EXPECT_NE(std::strchr(alphabet, real.fdb_path.path_nam[i]), nullptr) << day << " " << hundredths;
        EXPECT_EQ(std::strchr(alphabet, temp.fdb_path.path_nam[i]), nullptr) << day << " " << hundredths;
      }
    }
}

}  // namespace

namespace {

// A temporary file that a crash left is replaced by the next write; one
// that another session holds (its write in progress) is left alone and
// the module is not written.
TEST_F(PlEm, LeftoverTemporaryIsReplacedHeldOneIsLeftAlone) {
  compile();
  FDB temp;
  pl_em_fdb(&temp, pc.em, false, true);
  FDB left = temp;
  ASSERT_EQ(FM_CREATE(&left, 1, 8, FI_OPT_LEAVE_OPEN, 15, 0), 1) << left.fdb_stat;
  ASSERT_EQ(FM_CLOSE(left.fdb_arb, 0), 1);
  ASSERT_EQ(pl_put(pc.em), 1);
  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;

  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FDB held = temp;
    char c = FM_CREATE(&held, 1, 8, FI_OPT_LEAVE_OPEN, 15, 0) ? 'l' : 'x';
    if (::write(locked[1], &c, 1) != 1) ::_exit(2);
    if (::read(release[0], &c, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(locked[0], &c, 1), 1);
  ASSERT_EQ(c, 'l');
  FDB em_file;
  pl_em_fdb(&em_file, pc.em, false);
  ASSERT_EQ(FM_SCRATCH(&em_file, FI_OPT_SCR_NOCHK), 1);
  EXPECT_EQ(pl_put(pc.em), 1);  // used from memory
  FDB again;
  pl_em_fdb(&again, pc.em, false);
  EXPECT_EQ(FM_OPEN(&again, 1, 0, 1, 15), 0);
  EXPECT_EQ(again.fdb_stat, uint32_t(FI_FILE_NOT_FOUND));
  c = 'r';
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

}  // namespace

namespace {

// What the module's file looked like at each rename that put a file in
// its place: whether the old one was still there.
std::vector<bool> g_old_there;
int g_rename_errno = 0;  // 0: the system's rename

int watched_rename(const char* from, const char* to) {
  g_old_there.push_back(::access(to, F_OK) == 0);
  if (g_rename_errno != 0) {
    errno = g_rename_errno;
    return -1;
  }
  return ::rename(from, to);
}

// A module written again: the file written before stays under its name
// until the new one goes over it, and stays whole when the new one cannot
// be put in place (the rename refused); where no rename goes through at
// all (across devices, the copy's rename refused as well) the module's
// file is made anew from the whole new one. No temporary file stays
// behind.
TEST_F(PlEm, RewriteKeepsTheOldFileUntilTheNewOneIsInPlace) {
  struct Case {
    const char* what;
    int rename_errno;
    const char* text;  // the image text read back
  } const cases[] = {
      {"renamed over it", 0, "OTHER LINENEW   LINE"},
      {"rename refused", EACCES, "FIRST LINESECONDLINE"},
      {"across devices", EXDEV, "OTHER LINENEW   LINE"},
  };
  compile();
  std::string first = "FIRST LINESECONDLINE", second = "OTHER LINENEW   LINE";
  uint8_t* img = rec_at(pc.sub[PCS_CIMG], 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emrec_set_img_text(img, reinterpret_cast<uint8_t*>(first.data()));
    ASSERT_EQ(pl_put(pc.em), 1);
    emrec_set_img_text(img, reinterpret_cast<uint8_t*>(second.data()));
    g_old_there.clear();
    g_rename_errno = c.rename_errno;
    ntv_os.rename = watched_rename;
    EXPECT_EQ(pl_put(pc.em), 1);
    ntv_os_reset();
    ASSERT_FALSE(g_old_there.empty());
    for (bool there : g_old_there) EXPECT_TRUE(there);

    ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
    uint8_t* back = rec_at(fm_arb_handles.get(get_le32(loaded + em_handle_off(EMS_CIMG))), 1);
    EXPECT_EQ(bytes(emrec_img_text(back), 20), c.text);
    pl_free_em(loaded);
    loaded = nullptr;
    for (bool dbg : {false, true}) {
      FDB temp;
      pl_em_fdb(&temp, pc.em, dbg, true);
      EXPECT_EQ(FM_OPEN(&temp, 1, 0, 1, 15), 0) << dbg;
      EXPECT_EQ(temp.fdb_stat, uint32_t(FI_FILE_NOT_FOUND)) << dbg;
    }
  }
}

}  // namespace
