// The image loop on the headless window manager: one frame of one image,
// the operator scripted through the screen stand-in, system processes as
// registered stand-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/cv.h"
#include "fpimg_fixture.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt_testseam.h"

namespace {

class FpImg : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    pi_init();
    fp_reset_for_tests();
    ASSERT_EQ(fp_init(), 1);
  }
  void TearDown() override {
    ii_standin_set_exec(nullptr);
    fp_reset_for_tests();
    FpImgSession::TearDown();
  }
  // An INPUT process (the window comes through the input processor).
  void input() { pcb.invoc[INVOC_TYPE] = PT_INPUT; }
  // The session's ENTRY file.
  static ARB* entry_file() { return fp_entry_arb(); }
  // Image event point 44 gets code, which the interpreter's stand-in runs.
  void verify_code() {
    uint8_t* img = const_cast<uint8_t*>(fp_get_cimg(&pcb));
    put_le32(img + CIMG_EP + 4 * (44 - 41), 0);
    static int dummy;
    module.inst_arb = reinterpret_cast<ARB*>(&dummy);
  }
};

// ALTERNATE IMAGE NUMBER 0 on a frame of image mode 2 bypasses the image:
// 35 and no window.
TEST_F(FpImg, AlternateImageZeroBypassesWithoutAWindow) {
  build({{5, 10, 4}}, 1, 2);
  r7()[kPdf7AltImage] = 0;
  EXPECT_EQ(run_img(), FR_BYPASSED);
  EXPECT_TRUE(calls({"wm_attach", "wm_show"}).empty());
}

// ENTER in phase 1 on level 1 of an image of three levels: 21, 21, then 22;
// the window is attached once and reattached after.
TEST_F(FpImg, EnterWalksTheEntryLevels) {
  input();
  build({{5, 10, 4, 1}}, 3);
  phase(1, 1);
  std::vector<uint32_t> results;
  for (int i = 0; i < 3; ++i) {
    press(kOptEnter);
    results.push_back(run_img());
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{FR_AGAIN, FR_AGAIN, FR_DONE}));
  EXPECT_EQ(fp_entry_level(&pcb), 3);
  EXPECT_EQ(calls({"wm_attach"}).size(), 1u);
  EXPECT_EQ(calls({"wm_reattach"}).size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r7() + kPdf7NextChild), 4), "+   ");
}

// An option-child code with no child for the image still gives 38.
TEST_F(FpImg, OptionCodeWithoutChildGives38) {
  build({}, 1);
  press(7);
  EXPECT_EQ(run_img(), FR_OPT_CHILD);
}

// Option 260 on the first frame without the first-frame exit flag does
// nothing; with the flag the window goes and the result is 5.
TEST_F(FpImg, BackOnTheFirstFrame) {
  struct Case {
    uint8_t first_exit;
    uint32_t result;
    size_t detaches;
  } cases[] = {{0, FR_DONE, 0}, {1, FR_BACK, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.first_exit));
    TearDown();
    SetUp();
    input();
    build({}, 1);
    phase(7, 0, 4);
    pcb.first_exit = c.first_exit;
    press(kOptBack);
    press(kOptEnter);
    EXPECT_EQ(run_img(), c.result);
    EXPECT_EQ(calls({"wm_detach"}).size(), c.detaches);
    if (c.first_exit) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(r7() + kPdf7NextChild), 4), "-   ");
      EXPECT_EQ(pcb.frm_tbl[1].cur_img, nullptr);
    }
  }
}

// 259 in phase 6 with exactly one selectable key path switches to it
// without SELECT ACCESS PATH and returns by MODE; when that path is
// already current nothing changes.
TEST_F(FpImg, AccessPathWithOneSelectablePath) {
  int runs = 0;
  pi_sys_register("0LA", "SELECT ACCESS PATH", [&](uint8_t*) -> uint32_t {
    ++runs;
    return 1;
  });
  struct Case {
    uint8_t current;
    uint32_t result;
  } cases[] = {{0, FR_MODE_INQ}, {1, FR_DONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.current));
    TearDown();
    SetUp();
    pi_sys_register("0LA", "SELECT ACCESS PATH", [&](uint8_t*) -> uint32_t {
      ++runs;
      return 1;
    });
    input();
    build({}, 1);
    phase(6, 0, 3);
    put_text(pc.em + EM_KEY_LABELS, 30, "BY NUMBER");
    put_text(pc.em + EM_KEY_LABELS + 30, 30, "BY NAME");
    put_text(pc.em + EM_KEY_LABELS + 60, 30, "");
    pc.em[EM_KEY_SW] = 0;
    pc.em[EM_KEY_SW + 1] = 1;
    put_text(pc.em + EM_KEY_ELEMS + 22, 22, "CUSTOMER NAME");
    alignas(8) uint8_t fa[kPiFileAreaAlloc] = {};
    pcb.pcf_fa = fa;
    pi_file_area(fa)->key_no = c.current;
    press(kOptAccessPath);
    press(kOptEnter);  // reached only when the loop goes on
    EXPECT_EQ(run_img(), c.result);
    EXPECT_EQ(pi_file_area(fa)->key_no, 1);
    if (c.current == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(r11() + kPdf11KeyDesc), 13), "CUSTOMER NAME");
    }
    pcb.pcf_fa = nullptr;
  }
  EXPECT_EQ(runs, 0);
}

// With two selectable paths SELECT ACCESS PATH gets the list in ENTRY
// (names from +4, key numbers from +514); the built-in stand-in chooses the
// first, which becomes the current key, and the image returns by MODE.
TEST_F(FpImg, AccessPathChosenThroughEntry) {
  input();
  build({}, 1);
  phase(6, 0, 4);
  ARB* entry = entry_file();
  put_text(pc.em + EM_KEY_LABELS, 30, "BY NUMBER");
  put_text(pc.em + EM_KEY_LABELS + 30, 30, "BY NAME");
  put_text(pc.em + EM_KEY_LABELS + 60, 30, "BY TOWN");
  put_text(pc.em + EM_KEY_LABELS + 90, 30, "");
  pc.em[EM_KEY_SW] = 0;
  pc.em[EM_KEY_SW + 1] = 1;
  pc.em[EM_KEY_SW + 2] = 1;
  put_text(pc.em + EM_KEY_ELEMS + 22, 22, "CUSTOMER NAME");
  alignas(8) uint8_t fa[kPiFileAreaAlloc] = {};
  pcb.pcf_fa = fa;
  press(kOptAccessPath);
  EXPECT_EQ(run_img(), FR_MODE_CHG);
  EXPECT_EQ(pi_file_area(fa)->key_no, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r11() + kPdf11KeyDesc), 13), "CUSTOMER NAME");
  uint8_t rec[kEntryRecLen];
  ASSERT_TRUE(fp_one_read(entry, rec, kEntryRecLen));
  EXPECT_EQ(rec[ENTRY_CHOICE], 1);
  std::string names(reinterpret_cast<char*>(rec + ENTRY_PATHS), 3 * kEntryPathLen);
  EXPECT_EQ(names, std::string("BY NAME") + std::string(23, ' ') + "BY TOWN" + std::string(23, ' ') +
                       std::string(30, ' '));
  EXPECT_EQ(rec[ENTRY_KEYNOS], 1);
  EXPECT_EQ(rec[ENTRY_KEYNOS + 1], 2);
  pcb.pcf_fa = nullptr;
}

// SET ENTRY ATTRIBUTES reads AUTO READNEXT, EXACT KEY REQUIRED and the
// cursor item's carry-forward flag from ENTRY and what it writes back there
// comes back: a blank EXACT KEY REQUIRED leaves the field alone.
TEST_F(FpImg, EntryAttributesRoundTripThroughEntry) {
  input();
  build({{5, 10, 4, 0}}, 1);
  phase(7, 0, 4);
  ARB* entry = entry_file();
  uint8_t* r13 = pcb.ira_slots[13];
  r13[kPdf13AutoReadnext] = '0';
  r13[kPdf13ExactKey] = '1';
  pcb.itm_tbl[1].carry = 1;
  std::string seen;
  pi_sys_register("0LA", "SET ENTRY ATTRIBUTES", [&](uint8_t*) -> uint32_t {
    uint8_t rec[kEntryRecLen];
    EXPECT_TRUE(fp_one_read(entry, rec, kEntryRecLen)) << entry->arb_stat;
    seen.assign(reinterpret_cast<char*>(rec), 3);
    rec[ENTRY_AUTO_READNEXT] = '1';
    rec[ENTRY_EXACT_KEY] = ' ';
    rec[ENTRY_CARRY] = '0';
    fp_one_put(entry, rec, kEntryRecLen, true, "upd", "add");
    return 1;
  });
  press(kOptEntryAttr, 5, 11);  // the cursor on the item
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(seen, "011");
  EXPECT_EQ(r13[kPdf13AutoReadnext], '1');
  EXPECT_EQ(r13[kPdf13ExactKey], '1');
  EXPECT_EQ(pcb.itm_tbl[1].carry, 0);
}

// A verify that leaves only an informational message in phase 1 below the
// image's last level keeps it and goes on to the next level; an error
// fails the verify and the loop shows the screen again.
TEST_F(FpImg, InformationalMessageBelowTheLastLevelGoesOn) {
  struct Case {
    uint16_t severity;
    uint32_t result;
    size_t shows;
  } cases[] = {{1, FR_AGAIN, 1}, {2, INVOC_END + 1000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.severity);
    TearDown();
    SetUp();
    input();
    build({{5, 10, 4, 1}}, 2);
    phase(1, 1);
    verify_code();
    uint16_t sev = c.severity;
    ii_standin_set_exec([this, sev](IiExecBlock* blk) {
      if (blk->ep == 44) la_add_msg_ex(pcb.msg_list, sev, 300010, 0);
    });
    press(kOptEnter);
    press(kOptEnd);
    EXPECT_EQ(run_img(), c.result);
    EXPECT_EQ(calls({"wm_show_new"}).size(), c.shows);
    if (c.severity == 1) {
      EXPECT_EQ(fp_entry_level(&pcb), 2);
      EXPECT_EQ(messages(pcb.msg_prev).size(), 1u) << "the message is kept for the next level";
    }
  }
}

// Scan: without a cursor item (outside MODE 1 and phase 6) message 300590
// and the loop goes on; with one, SCAN runs, and when it leaves OPTION at
// 22 the image ends as an accepted entry.
TEST_F(FpImg, ScanEndsTheImageWhenItAccepts) {
  input();
  build({{5, 10, 4}}, 1);
  phase(7, 0, 4);
  int runs = 0;
  pi_sys_register("0LA", "SCAN", [&](uint8_t*) -> uint32_t {
    ++runs;
    fp_set_option(&pcb, 22);
    return 1;
  });
  press(kOptScan, 1, 1);   // no item there
  press(kOptScan, 5, 10);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r7() + kPdf7NextChild), 4), "+   ");
  EXPECT_EQ(calls({"wm_show_new"}).size(), 2u);
  EXPECT_EQ(calls({"wm_deactv"}).size(), 2u) << "once around SCAN, once at the end";
}

// Option 336 only runs the start-of-image look-ups and keeps the screen
// up: the operator is asked again at once.
TEST_F(FpImg, LookupOnlyOptionKeepsTheScreen) {
  input();
  build({}, 1);
  phase(7, 0, 4);
  press(kOptLookups336);
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(calls({"wm_show_new"}).size(), 2u);
  EXPECT_EQ(screen_standin_replies_left(), 0u);
}

// Item help: the HELP record is built from the cursor item and HELP runs
// with it; without a cursor item nothing runs.
TEST_F(FpImg, ItemHelpHandsTheCursorItemToHelp) {
  input();
  FpItem it{5, 10, 4, 2, 1};
  it.mask = "@@##";
  build({it}, 2);
  phase(7, 0, 4);
  ARB* help = fp_help_arb();
  std::string seen;
  int runs = 0;
  pi_sys_register("0LA", "HELP", [&](uint8_t*) -> uint32_t {
    ++runs;
    uint8_t rec[kHelpRecLen];
    EXPECT_TRUE(fp_one_read(help, rec, kHelpRecLen));
    seen.assign(reinterpret_cast<char*>(rec), kHelpRecLen);
    return 1;
  });
  press(kOptItemHelp, 1, 1);  // no item there
  press(kOptItemHelp, 5, 12);
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  ASSERT_EQ(runs, 1);
  ASSERT_EQ(seen.size(), kHelpRecLen);
  EXPECT_EQ(uint8_t(seen[HELP_KIND]), 4);
  EXPECT_EQ(seen.substr(HELP_FLD_AP, 3), "TST");
  EXPECT_EQ(uint8_t(seen[HELP_B4]), 255);
  EXPECT_EQ(seen.substr(HELP_FLD_NAME, 30), std::string("FIELD1") + std::string(24, ' '));
  EXPECT_EQ(seen.substr(HELP_BLANKS, 1264), std::string(1264, ' '));
  EXPECT_EQ(uint8_t(seen[HELP_DEPTH]), 2);
  EXPECT_EQ(uint8_t(seen[HELP_ITM_KIND]), 1);
  EXPECT_EQ(seen.substr(HELP_MASK, 4), "@@##");
  EXPECT_EQ(uint8_t(seen[HELP_HAS_DLU]), 0);
  EXPECT_EQ(seen.substr(HELP_DLU_AP, 33), std::string(33, ' '));
  EXPECT_EQ(seen.substr(HELP_VER, 2), "01");
}

// A value the operator types reaches the item's field through the item's
// compiled conversion block before the option is taken: the ENTER that
// follows accepts it, and the window shows it.
TEST_F(FpImg, TypedValueReachesTheItemsField) {
  input();
  build({{5, 10, 4, 1}}, 1);
  phase(1, 1);
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = 4;
  e.rows = 1;
  e.width = 4;
  e.tok_kind = 255;
  e.fill = ' ';
  e.blank_ok = 1;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  std::memset(e.tok_name, ' ', sizeof e.tok_name);
  uint8_t* citm = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
  ASSERT_EQ(cv_cmpl(citm + CITM_CNV, &e, nullptr), 1);
  WmShowReply r;
  r.option = kOptEnter;
  r.typed.push_back(WmTyped{5, 10, "AB"});
  screen_standin_push_reply(r);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data()), 6), "AB    ");
  EXPECT_EQ(calls({"wm_show_new"}),
            (std::vector<std::string>{
                "wm_show_new mode=74 key=0 option=304 row=0 col=0 occ=0 reg=0 scroll=0,0 keys=0 value=5,10,AB -> 1"}));
}

// The calls one image makes when it is shown and edited: attached, written
// with its items and their runs, shown with the operator's ENTER, then
// left as accepted.
TEST_F(FpImg, GoldenCallLogOfOneImage) {
  input();
  build({{5, 10, 4, 1}, {6, 10, 8, 1, 0, 4}}, 1);
  phase(1, 1);
  press(kOptEnter, 5, 11);
  EXPECT_EQ(run_img(), FR_DONE);
  std::vector<std::string> golden = {
      "wm_attach 2 3 10 40 1 1",
      "wm_write_reg_ex wnd=1 items=0 chrs=0 widgets=0 reg=1 text= -> 1",
      "wm_insert_itm wnd=1 row=5 col=10 bits=13 mask=-1 -> 1",
      "wm_upd_chr wnd=1 row=5 col=10 rows=1 cols=4 bits=13 mask=13 -> 1",
      "wm_insert_itm wnd=1 row=6 col=10 bits=13 mask=-1 -> 1",
      "wm_upd_chr wnd=1 row=6 col=10 rows=1 cols=8 bits=13 mask=13 -> 1",
      "wm_show_new mode=74 key=0 option=304 row=5 col=11 occ=0 reg=0 scroll=0,0 keys=0 -> 1",
      "wm_sel_reg wnd=1 reg=1 -> 1",
      "wm_deactv wnd=1 -> 1",
  };
  std::vector<std::string> log = screen_standin_calls();
  std::erase_if(log, [](const std::string& l) { return l.rfind("wm_clr_scope", 0) == 0; });
  EXPECT_EQ(log, golden);
}

}  // namespace
