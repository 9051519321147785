// The frame processor: the frame loop and its chain, record completion,
// the session files ENTRY, HELP and HELPOPT with their golden bytes, the
// fixed invocation records, and the services of the current image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "fp_fixture.h"
#include "executors/executors_testseam.h"
#include "screen/screen.h"
#include "support/tempdir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
std::string pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The one record of a ONE RECORD session file.
std::vector<uint8_t> one_record(ARB* a, size_t len) {
  std::vector<uint8_t> rec(len);
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(len);
  a->arb_key_no = 0xFF;
  a->arb_mod = ARB_FIRST;
  EXPECT_EQ(fm_read(a), 1);
  a->arb_rec = nullptr;
  return rec;
}

using FpExec = FpSession;

TEST_F(FpExec, AFrameWithoutImagesRunsStartAndEndOfFrameAndGives22) {
  frames({{}});
  phase(7);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(ran, (std::vector<std::string>{"21", "25"}));
  EXPECT_EQ(pcb.cur_frm, frm_recs[1].data());
}

TEST_F(FpExec, TheChainRunsEachFrameAndLeavesTheFirstCurrent) {
  frames({{.next = 2}, {.next = 3}, {}});
  phase(3);
  std::vector<uint32_t> seen;
  eps["21"] = [&] { seen.push_back(get_le32(pcb.cur_frm + CFRM_SEQ)); };
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(pcb.cur_frm, frm_recs[1].data());
}

TEST_F(FpExec, ADisplayedFrameOutsideAddChangeAndInquireEndsTheChainAt22) {
  frames({{.next = 2}, {}});
  phase(5);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(ran, (std::vector<std::string>{"21", "25"}));
}

TEST_F(FpExec, ResultFiveOnTheFirstFrameWithoutTheExitFlagRepeatsIt) {
  // A first frame without display whose only automatic child goes back
  // once: the frame runs again, and the child then goes forwards.
  frames({{.chld_first = 1, .chld_last = 1, .display = 0}});
  children({{.name = "KID"}});
  kid("KID", {INVOC_USER_END, INVOC_END});
  phase(7);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(runs["KID"], 2u);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "21"), 2);
}

TEST_F(FpExec, ResultFiveOnTheFirstFrameWithTheExitFlagLeavesIt) {
  frames({{.chld_first = 1, .chld_last = 1, .display = 0}});
  children({{.name = "KID"}});
  kid("KID", {INVOC_USER_END});
  pcb.invoc[INVOC_FIRST_EXIT] = '1';
  phase(7);
  EXPECT_EQ(run_frames(), FR_BACK);
  EXPECT_EQ(runs["KID"], 1u);
}

TEST_F(FpExec, GoingBackThroughTheChildrenLowersTheSavedEntryLevel) {
  frames({{.chld_first = 1, .chld_last = 1, .display = 0}, {}});
  children({{.name = "KID"}});
  kid("KID", {INVOC_USER_END});
  pcb.invoc[INVOC_FIRST_EXIT] = '1';
  frm_ents[1].w[0] = 2;
  phase(7);
  EXPECT_EQ(run_frames(), FR_BACK);
  EXPECT_EQ(frm_ents[1].w[0], 1u);
  EXPECT_EQ(proc()[kPdf11EntryLevel], 2);  // the frame started at its saved level
}

TEST_F(FpExec, AFrameBypassedInLiveOperationsRunsItsChildrenAndTheNextFrameOnly) {
  frames({{.next = 2, .chld_first = 1, .chld_last = 1, .bypass = 1}, {}});
  children({{.name = "KID"}});
  kid("KID", {INVOC_END});
  areas[9][kPdf9OpPhase] = 2;
  phase(7);
  std::vector<uint32_t> started;
  eps["21"] = [&] { started.push_back(get_le32(pcb.cur_frm + CFRM_SEQ)); };
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(runs["KID"], 1u);
  EXPECT_EQ(started, (std::vector<uint32_t>{2}));
}

TEST_F(FpExec, AnImageLoopResultOtherThan22IsReturned) {
  // With images the image loop runs: it selects the image (event point
  // 22), and a frame that shows nothing accepts it at once, so the chain
  // goes on to the next frame.
  frames({{.next = 2, .img_first = 1, .img_last = 1}, {}});
  images({1});
  phase(1);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(ran, (std::vector<std::string>{"21", "22", "25", "21", "25"}));
}

// ---------------------------------------------------------------- record completion

// An INPUT process whose principal file is a memory file of 8-byte records
// keyed by all 8 bytes; the record area and its copy as read.
class FpRecord : public FpSession {
 protected:
  void SetUp() override {
    FpSession::SetUp();
    if (HasFatalFailure()) return;
    init_sdb_func(&sdb, 0, 0, 8, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 0, '+', 0, &sdb, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, 8, 0, &kdb, 1);
    INIT_TMP_PATH(&f, "TST", "01", "ORDERS", 77);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    arb = f.fdb_arb;
    std::memcpy(rec, "ORDER001", 8);
    std::memcpy(copy, "ORDER001", 8);
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = 8;
    pcb.pcf_strm = arb;
    pcb.before_img = copy;
    frames({{}});
  }
  size_t records() {
    size_t n = 0;
    uint8_t r[8];
    arb->arb_rec = r;
    arb->arb_key_no = 0;
    arb->arb_mod = ARB_FIRST;
    for (int ok = fm_read(arb); ok; arb->arb_mod = 0, ok = fm_rdnxt(arb)) ++n;
    arb->arb_rec = rec;
    return n;
  }
  SDB sdb;
  KDB kdb;
  ARB* arb = nullptr;
  uint8_t rec[8];
  uint8_t copy[8];
};

TEST_F(FpRecord, AddWritesTheRecordAndTurnsThePhaseToChange) {
  phase(1);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(proc()[kPdf11Phase], 7);
}

TEST_F(FpRecord, ARewriteIsSkippedWhenNothingChanged) {
  // Not written before: a rewrite would fail; skipped, the chain ends well.
  phase(7);
  EXPECT_EQ(run_frames(), FR_DONE);
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(messages().empty());
}

// ---------------------------------------------------------------- session files

using FpFiles = FpSession;

TEST_F(FpFiles, EntryStartsAsOneBlankRecord) {
  std::vector<uint8_t> rec = one_record(fp_entry_arb(), kEntryRecLen);
  EXPECT_EQ(text(rec.data(), rec.size()), std::string(kEntryRecLen, ' '));
}

// Golden bytes of the key-path list: names from +4, 30 characters each,
// key numbers from +514, "Query" after the last name.
TEST_F(FpFiles, EntryKeyPathListLayout) {
  uint8_t rec[kEntryRecLen];
  std::memset(rec, 'x', sizeof rec);
  std::string names = pad("CUSTOMER NUMBER", 30) + pad("NAME", 30);
  uint8_t keys[] = {0, 3};
  EXPECT_EQ(fp_entry_put_paths(rec, names.data(), keys, 2, true), 2u);
  EXPECT_EQ(text(rec, 4), "xxxx");
  EXPECT_EQ(text(rec + 4, 30), pad("CUSTOMER NUMBER", 30));
  EXPECT_EQ(text(rec + 34, 30), pad("NAME", 30));
  EXPECT_EQ(text(rec + 64, 30), pad("Query", 30));
  EXPECT_EQ(text(rec + 94, 514 - 94), std::string(514 - 94, ' '));
  EXPECT_EQ(rec[514], 0);
  EXPECT_EQ(rec[515], 3);
  EXPECT_EQ(text(rec + 516, 544 - 516), std::string(544 - 516, ' '));  // the 540-byte area ends at +544
  EXPECT_EQ(rec[544], 'x');
}

// 17 paths and a query: "Query" would fall on the key numbers at +514.
TEST_F(FpFiles, SeventeenPathsWithAQueryKeepTheKeyNumbers) {
  struct Case {
    bool query;
    size_t listed;
  } cases[] = {{false, 17}, {true, 16}};
  for (const Case& c : cases) {
    uint8_t rec[kEntryRecLen];
    std::memset(rec, ' ', sizeof rec);
    std::string names;
    uint8_t keys[17];
    for (int i = 0; i < 17; ++i) {
      names += pad("PATH " + std::to_string(i), 30);
      keys[i] = uint8_t(i + 1);
    }
    EXPECT_EQ(fp_entry_put_paths(rec, names.data(), keys, 17, c.query), c.listed) << c.query;
    for (size_t i = 0; i < c.listed; ++i) EXPECT_EQ(rec[ENTRY_KEYNOS + i], i + 1) << c.query << " key " << i;
    if (c.query) {
      EXPECT_EQ(text(rec + ENTRY_PATHS + 16 * 30, 5), "Query");
    }
  }
}

TEST_F(FpFiles, HelpAndHelpOptAreCreatedAtTheirLengths) {
  ARB* help = fp_help_arb();
  ASSERT_NE(help, nullptr);
  uint8_t rec[kHelpRecLen];
  std::memset(rec, ' ', sizeof rec);
  rec[HELP_KIND] = 4;
  help->arb_rec = rec;
  help->arb_rlen = help->arb_cur_len = uint16_t(kHelpRecLen);
  help->arb_mod = 0;
  EXPECT_EQ(fm_write(help), 1);
  EXPECT_EQ(one_record(help, kHelpRecLen)[HELP_KIND], 4);
  ARB* opt = fp_helpopt_arb();
  ASSERT_NE(opt, nullptr);
  uint8_t o[kHelpOptRecLen];
  for (uint8_t no : {9, 2}) {
    std::memset(o, ' ', sizeof o);
    o[HELPOPT_NO] = no;
    o[HELPOPT_TYPE] = PT_INPUT;
    std::memcpy(o + HELPOPT_AP, "TST", 3);
    opt->arb_rec = o;
    opt->arb_rlen = opt->arb_cur_len = uint16_t(kHelpOptRecLen);
    opt->arb_mod = 0;
    EXPECT_EQ(fm_write(opt), 1);
  }
  opt->arb_key_no = 0;
  opt->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_read(opt), 1);
  EXPECT_EQ(o[HELPOPT_NO], 2);  // key 0 is the option number, ascending
}

TEST_F(FpFiles, TheFixedInvocationRecords) {
  struct Case {
    FpInvoc which;
    const char* ap;
    uint8_t type;
    const char* name;
    uint8_t kind;
  } cases[] = {
      {FP_INV_SEA, "0LA", PT_INPUT, "SET ENTRY ATTRIBUTES", INVOC_TYPE_SUB},
      {FP_INV_SAP, "0LA", PT_INPUT, "SELECT ACCESS PATH", INVOC_TYPE_SUB},
      {FP_INV_HELP, "0LA", PT_INPUT, "HELP", INVOC_TYPE_SUB},
      {FP_INV_HELPOPT, "0LA", PT_INPUT, "HELP OPTION", INVOC_TYPE_SUB},
      {FP_INV_SCAN, "0LA", PT_SUBR, "SCAN", INVOC_TYPE_SUB},
      {FP_INV_KEA_SOI, "0AD", PT_SUBR, "KEATERM (START OF IMAGE)", INVOC_TYPE_DET},
      {FP_INV_KEA_CHLD, "0AD", PT_SUBR, "KEATERM (AFTER CHILD)", INVOC_TYPE_DET},
  };
  for (const Case& c : cases) {
    const uint8_t* inv = fp_invoc(c.which);
    EXPECT_EQ(text(inv + INVOC_AP, 3), c.ap) << c.name;
    EXPECT_EQ(text(inv + INVOC_VER, 2), "00") << c.name;
    EXPECT_EQ(inv[INVOC_TYPE], c.type) << c.name;
    EXPECT_EQ(text(inv + INVOC_NAME, 30), pad(c.name, 30));
    EXPECT_EQ(inv[INVOC_KIND], c.kind) << c.name;
    EXPECT_EQ(inv[INVOC_ORIGIN], 'k') << c.name;
  }
  EXPECT_EQ(fp_invoc(FP_INV_SCAN)[INVOC_FIRST_EXIT], '1');
}

TEST_F(FpFiles, TheScanProcessCanBeRenamed) {
  setenv("KIVO_SCAN_PROC", "MY SCAN", 1);
  fp_init();
  unsetenv("KIVO_SCAN_PROC");
  EXPECT_EQ(text(fp_invoc(FP_INV_SCAN) + INVOC_NAME, 30), pad("MY SCAN", 30));
}

// The widget trace names its file from the environment: created private
// to the user, and never written through a symbolic link.
TEST_F(FpFiles, TheWidgetTraceIsOpenedSafely) {
  TempDir d;
  std::string path = d.file("wdgt.log");
  setenv("KIVO_WDGT_LOG", path.c_str(), 1);
  fp_reset_for_tests();
  fp_init();
  ASSERT_NE(fp_wdgt_log(), nullptr);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string target = d.file("victim");
  write_file(target, "kept\n");
  std::string link = d.file("link.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  setenv("KIVO_WDGT_LOG", link.c_str(), 1);
  fp_reset_for_tests();
  fp_init();
  if (std::FILE* f = fp_wdgt_log()) std::fputs("trace\n", f);
  fp_reset_for_tests();
  unsetenv("KIVO_WDGT_LOG");
  EXPECT_EQ(read_file(target), "kept\n");
}

// ---------------------------------------------------------------- the current image

using FpImage = FpSession;

TEST_F(FpImage, TheAlternateImageNumberChoosesTheImage) {
  frames({{.img_first = 1, .img_last = 3}});
  images({1, 1, 1}, {1, 2, 3});
  pcb.cur_frm = frm_recs[1].data();
  struct Case {
    uint8_t alt;
    size_t want;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 1}};
  for (const Case& c : cases) {
    opt()[kPdf7AltImage] = c.alt;
    EXPECT_EQ(fp_get_cimg(&pcb), img_recs[c.want].data()) << int(c.alt);
    EXPECT_EQ(pcb.cur_img, img_recs[c.want].data());
  }
}

TEST_F(FpImage, NoCurrentImageMeansNoRegion) {
  frames({{.img_first = 1, .img_last = 1}});
  images({1});
  EXPECT_EQ(fp_get_reg(&pcb, 0), nullptr);
  pcb.cur_frm = frm_recs[1].data();
  EXPECT_EQ(fp_get_reg(&pcb, 0), nullptr);
  pcb.cur_img = img_recs[1].data();
  EXPECT_EQ(fp_get_reg(&pcb, 0), nullptr);  // the image has no window yet
  img_ents[1].region = 7;
  ASSERT_NE(fp_get_reg(&pcb, 0), nullptr);
  EXPECT_EQ(*fp_get_reg(&pcb, 0), 7u);
  uint32_t args[5] = {4, 1, 1, 1, 1};
  pcb.cur_img = nullptr;
  EXPECT_EQ(fp_upd_chr(&pcb, args), 0u);
}

// On a scrolling frame the region is the scroll control's: none before its
// window is attached; a refresh makes the control's current line (the
// first when it has none) the region's current one, a line the region does
// not hold leaves it as it was.
TEST_F(FpImage, ARefreshTakesTheScrollControlsLine) {
  frames({{.img_first = 1, .img_last = 1, .sizing = 1}});
  images({1});
  pcb.cur_frm = frm_recs[1].data();
  pcb.cur_img = img_recs[1].data();
  PiScroll sc{};
  pcb.scroll = &sc;
  EXPECT_EQ(fp_get_reg(&pcb, 1), nullptr);
  wm::SrfDef srf;
  ASSERT_EQ(wm_create_srf(&srf, com->com_gbl_scope), 1);
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 10, 40, 0);
  def.reg_size = {1, 40};
  def.scroll_type = 3;
  ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(srf.handle), com->com_gbl_scope), 1);
  for (const char* text : {"a", "b", "c"}) ASSERT_EQ(wm::wm_write_reg(wm::wnd_handles().find(def.handle), text, nullptr, nullptr), 1);
  img_ents[1].region = def.handle;
  sc.reg = &img_ents[1].region;
  auto selected = [&] {
    WmRegState st{};
    EXPECT_EQ(wm_reg_state(def.handle, &st), 1);
    return st.selected;
  };
  struct Case {
    uint16_t line;
    int refresh;
    uint16_t want;
  } cases[] = {{2, 0, 3}, {2, 1, 2}, {0, 1, 1}, {9, 1, 1}, {3, 1, 3}};
  for (const Case& c : cases) {
    sc.line = c.line;
    EXPECT_EQ(fp_get_reg(&pcb, c.refresh), &img_ents[1].region);
    EXPECT_EQ(selected(), c.want) << c.line << " " << c.refresh;
  }
  pcb.scroll = nullptr;
}

}  // namespace
