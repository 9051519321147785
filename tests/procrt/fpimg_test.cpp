// The image loop on the headless window manager: one frame of one image,
// the operator scripted through the screen stand-in, system processes as
// registered stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/cv_elem_fixture.h"
#include "fpimg_fixture.h"
#include "interp/interp.h"
#include "support/interp_scripts.h"
#include "foundation/pacdec.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

class FpImg : public FpImgLoop {
 protected:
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
  const size_t windows = screen_standin_window_count();
  EXPECT_EQ(run_img(), FR_BYPASSED);
  EXPECT_EQ(screen_standin_window_count(), windows);
  EXPECT_TRUE(calls({"wm_show"}).empty());
}

// ENTER in phase 1 on level 1 of an image of three levels: 21, 21, then 22;
// the window is attached once and reattached after.
TEST_F(FpImg, EnterWalksTheEntryLevels) {
  input();
  build({{5, 10, 4, 1}}, 3);
  phase(1, 1);
  const size_t windows = screen_standin_window_count();
  std::vector<uint32_t> results, shown_in;
  for (int i = 0; i < 3; ++i) {
    press(kOptEnter);
    results.push_back(run_img());
    shown_in.push_back(pcb.img_tbl[1].region);
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{FR_AGAIN, FR_AGAIN, FR_DONE}));
  EXPECT_EQ(fp_entry_level(&pcb), 3);
  // One window, attached by the first run and put back by the others.
  EXPECT_EQ(screen_standin_window_count(), windows + 1);
  ASSERT_NE(shown_in[0], 0u);
  EXPECT_EQ(shown_in, (std::vector<uint32_t>(3, shown_in[0])));
  ASSERT_NE(screen_standin_window(shown_in[0]), nullptr);
  EXPECT_NE(screen_standin_window(shown_in[0])->srf, nullptr);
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
    const size_t windows = screen_standin_window_count();
    EXPECT_EQ(run_img(), c.result);
    // The image's window stays, or is gone with its handle.
    EXPECT_EQ(screen_standin_window_count(), windows + 1 - c.detaches);
    EXPECT_EQ(pcb.img_tbl[1].region == 0, c.detaches == 1);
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
// (names from +4, key numbers from +514); a dialog that answers the first
// makes it the current key, and the image returns by MODE.
TEST_F(FpImg, AccessPathChosenThroughEntry) {
  input();
  build({}, 1);
  phase(6, 0, 4);
  ARB* entry = entry_file();
  pi_sys_register("0LA", "SELECT ACCESS PATH", [&](uint8_t*) -> uint32_t {
    uint8_t rec[kEntryRecLen];
    EXPECT_TRUE(fp_one_read(entry, rec, kEntryRecLen));
    rec[ENTRY_CHOICE] = 1;
    fp_one_put(entry, rec, kEntryRecLen, true, "upd", "add");
    return INVOC_END;
  });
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
    ii_on_exec([this, sev](IiExecBlock* blk) {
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
  bool inactive_in_scan = false;
  pi_sys_register("0LA", "SCAN", [&](uint8_t*) -> uint32_t {
    ++runs;
    const wm::Twnd* w = screen_standin_window(pcb.img_tbl[1].region);
    inactive_in_scan = w != nullptr && (w->mod & wm::kModInactive) != 0;
    fp_set_option(&pcb, 22);
    return 1;
  });
  press(kOptScan, 1, 1);   // no item there
  press(kOptScan, 5, 10);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r7() + kPdf7NextChild), 4), "+   ");
  EXPECT_EQ(calls({"wm_show_new"}).size(), 2u);
  // Deactivated around SCAN, and again at the end.
  EXPECT_TRUE(inactive_in_scan);
  const wm::Twnd* w = screen_standin_window(pcb.img_tbl[1].region);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w->mod & wm::kModInactive, 0);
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

// The HELP record of an item with a data look-up names the look-up's file
// and carries its partial-key flag and failure action.
TEST_F(FpImg, ItemHelpOfAnItemWithALookup) {
  input();
  build({{5, 10, 4, 1, 1}}, 1);
  uint8_t* citm = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
  put_le16(citm + CITM_DLU, 1);
  std::memcpy(citm + CITM_FILE, "CUSTOMER", 8);
  std::memcpy(citm + CITM_111, "TST", 3);
  uint8_t cd[kCdluSize] = {};
  put_le16(cd + CDLU_NO, 1);
  put_le32(cd + CDLU_FIRST_ITM, 1);
  cd[CDLU_PARTIAL] = 1;
  cd[CDLU_FAIL] = 2;
  em_write(EMS_CDLU, cd, kCdluSize);
  uint8_t rec[kHelpRecLen];
  bld_help_itm(&pcb, 1, rec);
  EXPECT_EQ(rec[HELP_HAS_DLU], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + HELP_DLU_AP), 11), "TSTCUSTOMER");
  EXPECT_EQ(rec[HELP_DLU_PARTIAL], '1');
  EXPECT_EQ(rec[HELP_DLU_FAIL], 2);
  // The look-up's key field: the field of the item that starts it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + HELP_DLU_KEY_FLD), 22), "FIELD1" + std::string(16, ' '));
}

// A scan-keyed numeric item carries the module's scan start value as its
// bound (a binary as held, a packed one converted); any other item 0.
TEST_F(FpImg, ItemHelpCarriesTheScanBoundOfANumericItem) {
  input();
  build({{5, 10, 4, 1, 1}}, 1);
  uint8_t* citm = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
  struct Case {
    uint8_t type, scan;
    bool packed;
    int32_t start;
    uint32_t want;
  } cases[] = {
      {5, 1, false, 42, 42},  {8, 1, true, -7, uint32_t(-7)}, {12, 2, true, 1234, 1234},
      {5, 0, false, 42, 0},   {1, 1, false, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " scan " + std::to_string(c.scan));
    citm[CITM_CNV + cnv_off::type] = c.type;
    citm[CITM_SCAN_KEY] = c.scan;
    std::memset(pc.em + EM_SCAN_START, 0, 16);
    if (c.packed)
      ASSERT_EQ(pd_cvp(pc.em + EM_SCAN_START, 16, c.start), 1);
    else
      put_le32(pc.em + EM_SCAN_START, uint32_t(c.start));
    uint8_t rec[kHelpRecLen];
    bld_help_itm(&pcb, 1, rec);
    EXPECT_EQ(get_le32(rec + HELP_NUM_BOUND), c.want);
  }
}

// Item help on a run-time item: the HELP record is built from it and
// carries the version of its own application.
TEST_F(FpImg, ItemHelpOfARunTimeItem) {
  input();
  build({{5, 10, 4, 1, 1}}, 1);
  phase(7, 0, 4);
  IiDynItm rt{};
  put_le32(rt.citm + CITM_ROW, 9);
  put_le32(rt.citm + CITM_COL, 30);
  put_le16(rt.citm + CITM_CNV + cnv_off::int_len, 6);
  std::memcpy(rt.citm + CITM_FLD_AP, "XYZ", 3);
  put_text(rt.citm + CITM_FLD_NAME, 22, "ADDED");
  rt.no = 5;
  std::memcpy(rt.ver, "07", 2);
  pcb.dyn_itms = &rt;
  ARB* help = fp_help_arb();
  std::string seen;
  pi_sys_register("0LA", "HELP", [&](uint8_t*) -> uint32_t {
    uint8_t rec[kHelpRecLen];
    EXPECT_TRUE(fp_one_read(help, rec, kHelpRecLen));
    seen.assign(reinterpret_cast<char*>(rec), kHelpRecLen);
    return 1;
  });
  press(kOptItemHelp, 9, 31);
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  pcb.dyn_itms = nullptr;
  ASSERT_EQ(seen.size(), kHelpRecLen);
  EXPECT_EQ(seen.substr(HELP_FLD_AP, 3), "XYZ");
  EXPECT_EQ(seen.substr(HELP_FLD_NAME, 30), std::string("ADDED") + std::string(25, ' '));
  EXPECT_EQ(seen.substr(HELP_VER, 2), "07");
}

// A reply whose cursor stands in another region than the current one
// leaves no cursor item: item help finds nothing to explain. The scrolling
// frame's window holds a second, blank region below the image's own.
TEST_F(FpImg, ACursorOutsideTheCurrentRegionHasNoItem) {
  input();
  build({{1, 10, 4, 0, 1}}, 1, 1, 1, 1);
  phase(7, 0, 4);
  press(kOptEnter);
  ASSERT_EQ(run_img(), FR_DONE);
  const uint32_t wnd = pcb.img_tbl[1].region;
  ASSERT_NE(wnd, 0u);
  ASSERT_EQ(wm::wm_write_reg(wm::wnd_handles().find(wnd), nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(wm_sel_reg(wnd, 1), 1);
  WmRegState st{};
  ASSERT_EQ(wm_reg_state(wnd, &st), 1);
  ASSERT_EQ(st.regions, 2u) << "two regions";
  int runs = 0;
  pi_sys_register("0LA", "HELP", [&](uint8_t*) -> uint32_t {
    ++runs;
    return 1;
  });
  for (int32_t region : {2, 1}) {
    WmShowReply r;
    r.option = kOptItemHelp;
    r.has_option = true;
    r.row = 1;
    r.col = 12;
    r.region = region;
    screen_standin_push_reply(r);
  }
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(runs, 1) << "only the reply in region 1, the current one";
  for (const std::string& l : screen_standin_calls())
    EXPECT_EQ(l.find(" refused: "), std::string::npos) << "both cursors stand in their regions: " << l;
}

// A scrolling frame shows its image in the scrolling region's window,
// which the input processor attaches and the scroll control keeps; the
// control still knows its frame.
TEST_F(FpImg, AScrollingFrameShowsItsImageInTheScrollingRegion) {
  input();
  build({{5, 10, 4}}, 1, 1, 1, 1);
  phase(7, 0, 4);
  auto* sc = static_cast<PiScroll*>(pcb.scroll);
  ASSERT_NE(sc, nullptr);
  press(kOptEnter);
  const size_t windows = screen_standin_window_count();
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(sc->frm, &pcb.frm_tbl[1]);
  ASSERT_EQ(sc->reg, &pcb.img_tbl[1].region);
  ASSERT_NE(pcb.img_tbl[1].region, 0u);
  WmRegState st{};
  EXPECT_EQ(wm_reg_state(pcb.img_tbl[1].region, &st), 1) << "a live window";
  EXPECT_EQ(screen_standin_window_count(), windows + 1);
  EXPECT_EQ(calls({"wm_show_new"}).size(), 1u);
  EXPECT_EQ(fp_get_reg(&pcb, 0), &pcb.img_tbl[1].region);
}

// The scrolling region's window spans its frame's rows (a frame of no coded
// rows: down to the end of the work area, here rows 2 to 21), never fewer
// than the image's, and holds regions of the image's size (10 by 40).
TEST_F(FpImg, AScrollingFramesWindowSpansTheFrameInRegionsOfTheImage) {
  struct Case {
    const char* name;
    uint32_t frame_rows;
    int16_t rows;  // the window's, 0: the work area's from row 2
  } cases[] = {
      {"frame of 30 rows", 30, 30},
      {"rows not coded", 0, 0},
      {"frame smaller than its image", 5, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    input();
    build({{5, 10, 4}}, 1, 1, 1, 1);
    put_le32(const_cast<uint8_t*>(pcb.frm_tbl[1].frm) + CFRM_POS + 8, c.frame_rows);
    phase(7, 0, 4);
    press(kOptEnter);
    ASSERT_EQ(run_img(), FR_DONE);
    const int16_t rows = c.rows != 0 ? c.rows : int16_t(std::max(10, int(com->com_scr_rows) - 3 - 2 + 1));
    WmRegState st{};
    ASSERT_EQ(wm_reg_state(pcb.img_tbl[1].region, &st), 1);
    EXPECT_EQ(st.rows, rows);
    EXPECT_EQ(st.cols, 40);
    EXPECT_EQ(st.rec_height, 10);
    EXPECT_EQ(st.line_count, rows / 10);
  }
}

// A value the operator types reaches the item's field through the item's
// compiled conversion block before the option is taken: the ENTER that
// follows accepts it, and the window shows it.
TEST_F(FpImg, TypedValueReachesTheItemsField) {
  input();
  build({{5, 10, 4, 1}}, 1);
  phase(1, 1);
  cv_elem e = test_elem(kElemAlpha, 4);
  e.width = 4;
  uint8_t* citm = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
  ASSERT_EQ(cv_cmpl(citm + CITM_CNV, &e, nullptr), 1);
  WmShowReply r;
  r.option = kOptEnter;
  r.has_option = true;
  r.typed.push_back(WmTyped{5, 10, "AB"});
  screen_standin_push_reply(r);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data()), 6), "AB    ");
  EXPECT_EQ(calls({"wm_show_new"}),
            (std::vector<std::string>{
                "wm_show_new mode=74 key=304 row=5 col=10 reg=1 scroll=0,0 -> 1"}));
}

// Option help (280) lists the image's option children in HELPOPT, each
// under the option that selects it, for HELP OPTION; an image without
// option children shows nothing.
TEST_F(FpImg, OptionHelpListsTheOptionsOfTheImagesChildren) {
  input();
  build({}, 1);
  phase(7, 0, 4);
  // Two option children of the image, with child numbers other than their
  // options, and one automatic child of the frame.
  std::vector<std::array<uint8_t, kCchldSize>> recs(4);
  std::vector<PiChldEnt> ents(4);
  struct Kid {
    uint32_t img, no;
    uint8_t slot;
    const char* name;
  } kids[] = {{1, 1, 12, "ORDERS"}, {0, 2, 0, "AUTO"}, {1, 3, 5, "CUSTOMERS"}};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t* r = recs[i + 1].data();
    std::memset(r, 0, kCchldSize);
    put_le32(r + CCHLD_SEQ, i + 1);
    put_le32(r + CCHLD_FRM_SEQ, 1);
    put_le32(r + CCHLD_NO, kids[i].no);
    put_le32(r + CCHLD_IMG_SEQ, kids[i].img);
    r[CCHLD_SLOT] = kids[i].slot;
    invoc_name(r + CCHLD_INVOC, "TST", "01", PT_INPUT, kids[i].name, 'k');
    ents[i + 1].chld = r;
  }
  pcb.chld_tbl = ents.data();
  pcb.chld_cnt = 3;
  std::vector<std::string> listed;
  pi_sys_register("0LA", "HELP OPTION", [&](uint8_t*) -> uint32_t {
    ARB* a = fp_helpopt_arb();
    uint8_t rec[kHelpOptRecLen];
    a->arb_rec = rec;
    a->arb_rlen = kHelpOptRecLen;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    for (int ok = fm_read(a); ok; a->arb_mod = 0, ok = fm_rdnxt(a))
      listed.push_back(std::to_string(rec[HELPOPT_NO]) + " " + std::string(reinterpret_cast<char*>(rec + HELPOPT_AP), 3) +
                       " " + std::to_string(rec[HELPOPT_TYPE]) + " " +
                       std::string(reinterpret_cast<char*>(rec + HELPOPT_NAME), 9));
    return INVOC_END;
  });
  press(kOptOptionHelp);
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(listed, (std::vector<std::string>{"5 TST 2 CUSTOMERS", "12 TST 2 ORDERS   "}));
  pcb.chld_tbl = nullptr;
  pcb.chld_cnt = 0;
}

// Help (273) runs the help process the module names, as a detached INPUT
// process of the process's version (the help of a system application's
// process is of version "00"). The header byte before the help process's
// name is the commit mode: a module committing per record ('2') still
// finds its help process.
TEST_F(FpImg, HelpRunsTheModulesHelpProcess) {
  input();
  build({}, 1);
  phase(7, 0, 4);
  pc.em[EM_PROC_177 + 2] = '2';
  std::memcpy(pc.em + kEmHelpAp, "0LA", 3);
  put_text(pc.em + kEmHelpName, 30, "ORDER HELP");
  std::string seen;
  pi_sys_register("0LA", "ORDER HELP", [&](uint8_t* inv) -> uint32_t {
    seen = std::to_string(inv[INVOC_TYPE]) + " " + std::string(reinterpret_cast<char*>(inv + INVOC_VER), 2) + " " +
           std::to_string(inv[INVOC_KIND]) + " " + char(inv[INVOC_ORIGIN]);
    return INVOC_END;
  });
  press(kOptHelp);
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(seen, std::to_string(PT_INPUT) + " " + std::string(reinterpret_cast<char*>(pcb.invoc + INVOC_VER), 2) +
                      " " + std::to_string(INVOC_TYPE_DET) + " h");
}

// The fill display (phase 5) marks the whole image and its first position
// and goes to the next record without waiting for the operator; with
// BUFFER SCROLLING IMG the screen is painted first.
TEST_F(FpImg, FillDisplayGoesToTheNextRecord) {
  for (char scrolling : {' ', '1'}) {
    SCOPED_TRACE(scrolling);
    TearDown();
    SetUp();
    input();
    build({{5, 10, 4, 1}}, 1);
    phase(5, 1);
    pcb.ira_slots[13][kPdf13BufScroll] = uint8_t(scrolling);
    la_add_msg(pcb.msg_list, 300070, nullptr);
    EXPECT_EQ(run_img(), FR_NEXT_REC);
    // The whole image takes the fill bits (0x1245), its first position the
    // first-position bits (0x0C) besides.
    EXPECT_EQ(mask_at(1, 1) & 0x124Du, 0x124Du);
    EXPECT_EQ(mask_at(10, 40) & 0x124Du, 0x1245u);
    EXPECT_EQ(mask_at(1, 2) & 0x124Du, 0x1245u);
    EXPECT_TRUE(calls({"wm_show_new"}).empty());
    EXPECT_EQ(calls({"wm_show "}), scrolling == '1' ? std::vector<std::string>{"wm_show 2"} : std::vector<std::string>{});
    EXPECT_EQ(pcb.ira_slots[13][kPdf13BufScroll], uint8_t(scrolling));
    EXPECT_TRUE(messages(pcb.msg_list).empty());
  }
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
      "wm_show_new mode=74 key=304 row=5 col=11 reg=1 scroll=0,0 -> 1",
  };
  EXPECT_EQ(calls({"wm_"}), golden);
  // The image's window: at the image's place on the logical surface, of
  // the process's level, left deactivated; one region written with the
  // two items and their runs over exactly their cells, no menus, the
  // region selected again after the show.
  const wm::Twnd* w = screen_standin_window(pcb.img_tbl[1].region);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->reg_count, 1);
  EXPECT_EQ(w->sel_no, 1);
  for (const auto& m : w->menus) EXPECT_TRUE(m.empty());
  for (const auto& [row, col, bits] : std::vector<std::array<uint32_t, 3>>{
           {5, 9, 0}, {5, 10, 13}, {5, 13, 13}, {5, 14, 0}, {6, 10, 13}, {6, 17, 13}, {6, 18, 0}})
    EXPECT_EQ(mask_at(int32_t(row), int32_t(col)) & 13u, bits) << row << "," << col;
  ASSERT_NE(w->srf, nullptr);
  EXPECT_EQ(w->srf->handle, pcb.show_srf[1]);
  EXPECT_EQ(w->begin.row, 2);
  EXPECT_EQ(w->begin.col, 3);
  EXPECT_EQ(w->size.row, 10);
  EXPECT_EQ(w->size.col, 40);
  EXPECT_EQ(w->scope, 1u);
  EXPECT_NE(w->mod & wm::kModInactive, 0);
}

// The client's menus, handed to the window manager before each show: the
// image's option children in option order with the entry level each needs
// (in phase 1 of an input process those above ENTRY LEVEL disabled, in
// phase 6 those with any level), then the option children of the first
// image of the associated menu module, none disabled.
TEST_F(FpImg, MenusOfTheImageAndOfTheMenuModule) {
  struct Case {
    uint8_t phase, level;
    const char* own;
  } cases[] = {{1, 1, "5:0:0,9:2:1,12:1:0"}, {6, 0, "5:0:0,9:2:1,12:1:1"}, {7, 0, "5:0:0,9:2:0,12:1:0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.phase));
    TearDown();
    SetUp();
    input();
    build({}, 2);
    phase(c.phase, c.level, 4);
    std::vector<std::array<uint8_t, kCchldSize>> recs(4);
    std::vector<PiChldEnt> ents(4);
    struct Kid {
      uint8_t slot, depth;
    } kids[] = {{12, 1}, {5, 0}, {9, 2}};
    for (uint32_t i = 0; i < 3; ++i) {
      uint8_t* r = recs[i + 1].data();
      std::memset(r, 0, kCchldSize);
      put_le32(r + CCHLD_SEQ, i + 1);
      put_le32(r + CCHLD_FRM_SEQ, 1);
      put_le32(r + CCHLD_IMG_SEQ, 1);
      r[CCHLD_SLOT] = kids[i].slot;
      r[CCHLD_DEPTH] = kids[i].depth;
      invoc_name(r + CCHLD_INVOC, "TST", "01", PT_INPUT, "CHILD", 'k');
      em_write(EMS_CCHLD, r, kCchldSize);
      ents[i + 1].chld = r;
    }
    pcb.chld_tbl = ents.data();
    pcb.chld_cnt = 3;
    // The process's own module serves as its associated menu module.
    pcb.menu_module = &module;
    press(kOptEnter);
    run_img();
    pcb.menu_module = nullptr;
    pcb.chld_tbl = nullptr;
    pcb.chld_cnt = 0;
    // The menus the window was given, each "REF:LEVEL:DISABLED" joined by ",".
    const wm::Twnd* w = screen_standin_window(pcb.img_tbl[1].region);
    ASSERT_NE(w, nullptr);
    const auto given = [w] {
      std::vector<std::string> menus(kWmMenus);
      for (int m = 0; m < kWmMenus; ++m)
        for (const WmMenuEntry& e : w->menus[m])
          menus[size_t(m)] += (menus[size_t(m)].empty() ? "" : ",") + std::to_string(e.ref) + ":" +
                              std::to_string(e.level) + ":" + std::to_string(e.disabled);
      return menus;
    };
    EXPECT_EQ(given(), (std::vector<std::string>{c.own, "5:0:0,9:2:0,12:1:0", ""}));
    // The next show of an image without option children, in a process
    // without a menu module, gives the window empty menus.
    press(kOptEnter);
    run_img();
    EXPECT_EQ(given(), (std::vector<std::string>{"", "", ""}));
  }
}

// The directory process (272) named by the system parameters runs as a
// detached process with a blank version and origin 'd', on the process's
// surfaces with the process as its invoker and the parameters' database as
// the next database for the call only; without a directory process (type
// 255) nothing runs.
TEST_F(FpImg, DirectoryProcessOfTheSystemParameters) {
  for (uint8_t type : {uint8_t(PT_INPUT), uint8_t(255)}) {
    SCOPED_TRACE(int(type));
    TearDown();
    SetUp();
    std::string sysparm(kDsysparmSize, ' ');
    sysparm[kDsysparmDirType] = char(type);
    sysparm.replace(kDsysparmDirAp, 3, "TST");
    sysparm.replace(kDsysparmDirName, 9, "DIRECTORY");
    sysparm.replace(kDsysparmDirDb, 3, "DIR");
    std::string text =
        "compile 0SA 00 stamp=7000,25\n"
        "filedef 0SA 00 SYSPARM org=1 rlen=608 number=25 number2=125\n"
        "element 0SA 00 \"SYSPARM MENU DIR TYPE\" file=SYSPARM seq=1 offset=508 len=1 type=5 digits=3 rng2kind=4 "
        "rng2=255\n"
        "element 0SA 00 \"SYSPARM MENU DIR APPL\" file=SYSPARM seq=2 offset=509 len=3\n"
        "element 0SA 00 \"SYSPARM MENU DIR NAME\" file=SYSPARM seq=3 offset=512 len=30\n"
        "element 0SA 00 \"SYSPARM MENU DIR DB\" file=SYSPARM seq=4 offset=542 len=3\n"
        "file SYSDIR\nrec 0=\"   \" 3=0SA 6=\"  \" 8=SYSPARM 16=u32:0 20=u16:1 564=\"   \" 567=0\n"
        "file SYSPARM\nrec";
    for (size_t i = 0; i < sysparm.size(); ++i) text += " " + std::to_string(i) + "=u8:" + std::to_string(uint8_t(sysparm[i]));
    design(text + "\n");
    pi_clr_dsysparm();
    input();
    build({}, 1);
    phase(7, 0, 4);
    std::memcpy(pcb.ira_slots[5] + kPdf5NextDb, "OWN", 3);
    wm::SrfDef logical;
    ASSERT_EQ(wm_create_srf(&logical, com->com_gbl_scope), 1);
    pcb.show_srf[1] = logical.handle;
    pcb.handle = 4242;  // the handle invocations know the process by
    std::vector<std::string> seen;
    pi_sys_register("TST", "DIRECTORY", [&](uint8_t* inv) -> uint32_t {
      seen.push_back(std::string(reinterpret_cast<char*>(inv + INVOC_VER), 2) + " " + std::to_string(inv[INVOC_TYPE]) +
                     " " + std::to_string(inv[INVOC_KIND]) + " " + char(inv[INVOC_ORIGIN]) + " " +
                     std::to_string(get_le32(inv + INVOC_SRF)) + "," + std::to_string(get_le32(inv + INVOC_WND)) + " " +
                     (get_le32(inv + INVOC_PCB) == 4242 ? "invoker" : "no invoker") + " " +
                     std::string(reinterpret_cast<char*>(pcb.ira_slots[5] + kPdf5NextDb), 3));
      return INVOC_END;
    });
    press(kOptDirectory);
    press(kOptEnter);
    EXPECT_EQ(run_img(), FR_DONE);
    if (type == 255) {
      EXPECT_TRUE(seen.empty());
    } else {
      EXPECT_EQ(seen, (std::vector<std::string>{"   2 2 d " + std::to_string(pcb.show_srf[0]) + "," +
                                                std::to_string(logical.handle) + " invoker DIR"}));
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[5] + kPdf5NextDb), 3), "OWN");
  }
}

}  // namespace

namespace {

class FpImgStatements : public FpImg {
 protected:
  // Image event point `ep` gets code, which the interpreter's stand-in runs.
  void ep_code(int ep) {
    uint8_t* img = const_cast<uint8_t*>(fp_get_cimg(&pcb));
    put_le32(img + CIMG_EP + 4 * (ep - 41), 0);
    static int dummy;
    module.inst_arb = reinterpret_cast<ARB*>(&dummy);
  }
  // Two key items on rows 5 and 6.
  void two_items() {
    FpItem a{5, 10, 4}, b{6, 10, 8};
    a.kind = b.kind = 1;
    input();
    build({a, b}, 1);
    phase(7, 1);
  }
  void TearDown() override {
    ii_on_exec(nullptr);
    FpImg::TearDown();
  }
};

// The loop shows an item empty while its blank flag holds (a BLANK through
// DSPL VAR), and shown again once the flag is back (DSPL ALL and DSPL DEF
// give it back after their own display).
TEST_F(FpImgStatements, TheItemsBlankFlagRulesTheLoopsDisplay) {
  for (uint8_t flag : {uint8_t(2), uint8_t(0)}) {
    SCOPED_TRACE(int(flag));
    TearDown();
    SetUp();
    two_items();
    ep_code(42);
    ii_on_exec([this, flag](IiExecBlock* blk) {
      if (blk->ep == 42) pcb.itm_tbl[1].blank = flag;
    });
    std::memcpy(data(), "123456789012", 12);
    // What the operator is shown: the items' texts in the image's window.
    std::vector<std::string> first, second;
    screen_watch_shows([&](const WmModelView&) {
      first.push_back(text_at(5, 10, 4));
      second.push_back(text_at(6, 10, 8));
    });
    press(kOptEnter);
    EXPECT_EQ(run_img(), FR_DONE);
    screen_watch_shows(nullptr);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back() == "    ", flag == 2) << first.back();
    EXPECT_NE(second.back(), "        ");
    // The display changes no attribute runs: the screen update set them.
    EXPECT_EQ(mask_at(5, 10) & 13u, 13u);
    EXPECT_EQ(mask_at(6, 17) & 13u, 13u);
  }
}

// A redisplay asked for by an image statement (a DISPLAY on a window that
// was not active) shows every item again before the screen, once.
TEST_F(FpImgStatements, ARedisplayRequestShowsTheItemsBeforeTheScreen) {
  two_items();
  ep_code(42);
  // The statement also gives item 1 the bold bit, which only a redisplay
  // hands to the window.
  ii_on_exec([this](IiExecBlock* blk) {
    if (blk->ep != 42) return;
    pcb.redisplay = 1;
    pcb.itm_tbl[1].chr_attr = 13 | 0x40;
  });
  std::vector<uint32_t> bold;
  screen_watch_shows([&](const WmModelView&) { bold.push_back(mask_at(5, 10) & 0x40u); });
  press(kOptEnter);
  EXPECT_EQ(run_img(), FR_DONE);
  screen_watch_shows(nullptr);
  EXPECT_EQ(bold, std::vector<uint32_t>{0x40u});
  EXPECT_EQ(mask_at(6, 10) & 0x40u, 0u);
  EXPECT_EQ(pcb.redisplay, 0);
}

// An option left pending by an image statement (POSITION onto a widget that
// intercepts at once turns 332 into a pending 331) runs at its position
// before the screen is shown again.
TEST_F(FpImgStatements, APendingOptionRunsBeforeTheNextShow) {
  two_items();
  ep_code(43);
  std::vector<std::string> seen;
  ii_on_exec([this, &seen](IiExecBlock* blk) {
    if (blk->ep != 43) return;
    seen.push_back(std::to_string(fp_option(&pcb)) + "@" + std::to_string(pcb.curs_row) + "," +
                   std::to_string(pcb.curs_col));
    if (fp_option(&pcb) == 332) {  // what POSITION leaves
      pcb.curs_row = 6;
      pcb.curs_col = 10;
      pcb.curs_req = kCursRowCol;
      pcb.pend_opt = 331;
      pcb.pend_row = 6;
      pcb.pend_col = 10;
    }
  });
  press(332, 5, 11);
  press(kOptEnter, 6, 10);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(seen, (std::vector<std::string>{"332@5,11", "331@6,10", "304@6,10"}));
  EXPECT_EQ(calls({"wm_show_new"}).size(), 2u);
  EXPECT_EQ(get_le32(r7() + kPdf7CursRow), 6u);
  EXPECT_EQ(pcb.pend_opt, 0u);
}

// A pending option an earlier image left behind is forgotten.
TEST_F(FpImgStatements, AnEarlierImagesPendingOptionIsForgotten) {
  two_items();
  ep_code(43);
  std::vector<uint16_t> seen;
  ii_on_exec([this, &seen](IiExecBlock* blk) {
    if (blk->ep == 43) seen.push_back(fp_option(&pcb));
  });
  pcb.pend_opt = 331;
  press(kOptEnter, 6, 10);
  EXPECT_EQ(run_img(), FR_DONE);
  EXPECT_EQ(seen, std::vector<uint16_t>{kOptEnter});
  EXPECT_EQ(calls({"wm_show_new"}).size(), 1u);
}

}  // namespace
