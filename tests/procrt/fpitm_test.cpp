// The item services of the image loop: the checks of an entered
// alphanumeric value, the attribute runs an item's preparation sets, the
// preparation by entry level and the two message lists of a screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acl_fixture.h"
#include "fpimg_fixture.h"
#include "foundation/foundation_testseam.h"
#include "interp/interp_testseam.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pipriv.h"
#include "procrt/internal/plget.h"
#include "mkdata.h"
#include "formats/formats.h"
#include "executors/executors_testseam.h"
#include "support/profile.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "screen/screen.h"
#include "support/screen_model.h"

namespace {

class FpItm : public FpImgSession {
 protected:
  // The value of item 1 (area 17 from offset 0).
  std::string value(size_t n) const { return std::string(reinterpret_cast<const char*>(pcb.ira_slots[kDataArea]), n); }
  void set_value(const std::string& v) { std::memcpy(data(), v.data(), v.size()); }
  // The attribute mask of item i's one run, as the process sees it, or in
  // the module's own records.
  uint32_t run_mask(uint16_t i, bool in_module = false) {
    ARB* runs = in_module ? emrec_arb(pc.em, em_handle_off(EMS_CCHR)) : fp_chr_file(&pcb);
    for (const PlRec& r : pl_sub_records(runs))
      if (get_le32(r.p + CCHR_OWNER) == i) return get_le32(r.p + CCHR_ATTR);
    return 0xDEAD;
  }
};

// edit_alp: blank rules, character rules and mask characters. A failing
// value reports its message; a mask failure puts back the characters of
// the value before entry at every '*' position.
TEST_F(FpItm, EditAlpTable) {
  struct Case {
    const char* name;
    const char* before;
    const char* value;
    const char* mask;
    uint8_t blank_rule, char_rule;
    int ok;
    const char* message;  // "" for none
    const char* after;
  } cases[] = {
      {"trailing blanks, rule 1", "    ", "AB  ", "@@@@", 1, 0, 1, "", "AB  "},
      {"leading blank, rule 1", "    ", " AB ", "!!!!", 1, 0, 0, "message 300020", " AB "},
      {"no blank allowed", "    ", "AB  ", "!!!!", 0, 0, 0, "message 300070", "AB  "},
      {"inner blank, rule 2", "    ", "A B ", "@@@@", 2, 0, 1, "", "A B "},
      {"a character after a blank, rule 1", "    ", "A B1", "@@@#", 1, 0, 0, "message 300020", "A B1"},
      {"trailing blank on a digit mask, rule 1", "    ", "12  ", "####", 1, 0, 1, "", "12  "},
      {"digits only", "    ", "12A4", "!!!!", 2, 1, 0, "message 300050", "12A4"},
      {"no digits", "    ", "AB1 ", "!!!!", 2, 5, 0, "message 300040", "AB1 "},
      {"digit mask", "    ", "12AB", "##!!", 2, 0, 1, "", "12AB"},
      {"digit mask fails", "    ", "1BAB", "##!!", 2, 0, 0, "message 300080", "1BAB"},
      {"letter mask accepts accented", "    ", "\xC5Z9 ", "&&&!", 2, 0, 1, "", "\xC5Z9 "},
      {"star kept", "XY12", "XY34", "**##", 2, 0, 1, "", "XY34"},
      {"star restored", "XY12", "ZY3A", "**##", 2, 0, 0, "message 300080", "XY3A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    pcb.invoc[INVOC_TYPE] = PT_INPUT;
    build({{5, 10, 4, 0, 0, 0, 0x0D, 0x40, c.mask, c.blank_rule, c.char_rule}}, 1);
    set_value(c.before);
    phase(1, 1);
    prep_itm(&pcb, pcb.cur_img ? pcb.cur_img : fp_get_cimg(&pcb));
    set_value(c.value);
    uint32_t list = pcb.msg_list;
    EXPECT_EQ(edit_alp(&pcb, 1), c.ok);
    std::vector<std::string> msgs = messages(list);
    if (*c.message == 0)
      EXPECT_TRUE(msgs.empty());
    else
      EXPECT_EQ(msgs, (std::vector<std::string>{std::string("0:") + c.message}));
    EXPECT_EQ(value(4), c.after);
  }
}

// The window manager's record of an item: its begin and conversion block as
// compiled, the window manager's own bytes left to it; the value and the
// caller's update state named through handles the process holds, one per
// address, until its tables go; a BLANK reads the null value.
TEST_F(FpItm, TheItemRecordNamesItsValueThroughTheProcesssHandles) {
  build({{5, 10, 4, 0, 0, 0, 0x0D, 0x40, "", 2, 0}}, 1);
  std::vector<uint8_t> citm(pcb.itm_tbl[1].itm, pcb.itm_tbl[1].itm + kCitmSize);
  std::fill(citm.begin() + wm::item_off::disp, citm.begin() + wm::kItemSize, 0xA5);  // the compiled record's own bytes
  uint8_t state = 1;
  const FpItemRecord rec = fp_item_record(&pcb, citm.data(), true, &state);
  ASSERT_EQ(rec.size(), wm::kItemSize);
  EXPECT_EQ(get_le32s(rec.data() + wm::item_off::row), 5);
  EXPECT_EQ(get_le32s(rec.data() + wm::item_off::col), 10);
  const uint8_t* c = rec.data() + wm::item_off::cnv;
  EXPECT_EQ(c[cnv_off::type], citm[CITM_CNV + cnv_off::type]);
  EXPECT_EQ(get_le16(c + cnv_off::int_len), 4);
  EXPECT_EQ(get_le32(rec.data() + wm::item_off::disp), 0u);
  EXPECT_EQ(get_le32(rec.data() + wm::item_off::msg_no), 0u);
  EXPECT_EQ(get_le32(rec.data() + wm::item_off::row_width), 0u);
  const uint32_t value = get_le32(c + cnv_off::int_addr);
  EXPECT_EQ(cv_addr_get(value), data());
  EXPECT_EQ(c[cnv_off::addr_mode], kCnvViaAddr);
  EXPECT_EQ(rec[wm::item_off::cnv_flag], 1);
  const uint32_t held = get_le32(rec.data() + wm::item_off::mod_state);
  EXPECT_EQ(cv_addr_get(held), &state);

  const FpItemRecord blank = fp_item_record(&pcb, citm.data(), false);
  EXPECT_EQ(get_le32(blank.data() + wm::item_off::cnv + cnv_off::int_addr), value);
  EXPECT_EQ(blank[wm::item_off::cnv + cnv_off::addr_mode], kCnvNull);
  EXPECT_EQ(get_le32(blank.data() + wm::item_off::mod_state), 0u);

  fp_release_itm_handles(&pcb);
  os_reset_for_tests();
  EXPECT_EQ(cv_addr_get(value), nullptr);
  EXPECT_EQ(cv_addr_get(held), nullptr);
  os_reset_for_tests();
}

// upd_itm_chrs: bits 0x81011 go before the new bits come; a protected item
// loses its entry attributes and, when its base has bit 1 or 2, gets 12
// for entry bit 4 and 64 for entry bit 64; an unprotected run whose low two
// bits end up set takes the entry attributes and marks the item's error.
TEST_F(FpItm, UpdItmChrsBits) {
  struct Case {
    const char* name;
    uint32_t base, entry, run, attr;
    int protect;
    uint32_t mask;
    uint8_t err, input;
  } cases[] = {
      {"enterable takes entry bits", 0x00, 0x40, 0x81011, 0x03, 0, 0x43, 1, 1},
      {"one low bit drops entry bits", 0x00, 0x40, 0x40, 0x01, 0, 0x01, 0, 1},
      {"protected with base bit 1", 0x01, 0x44, 0x81015, 0x03, 1, 0x4C, 0, 0},
      {"protected, base without 1 or 2", 0x08, 0x04, 0x10005, 0x03, 1, 0x10000, 0, 0},
      {"protected with base bit 2, entry 64 only", 0x02, 0x40, 0x20, 0x00, 1, 0x60, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    build({{5, 10, 4, 0, 0, 0, c.base, c.entry, "", 2, 0}}, 1);
    for (const PlRec& r : pl_sub_records(emrec_arb(pc.em, em_handle_off(EMS_CCHR)))) put_le32(r.p + CCHR_ATTR, c.run);
    upd_itm_chrs(&pcb, &pcb.itm_tbl[1], c.attr, c.protect);
    EXPECT_EQ(run_mask(1), c.mask);
    EXPECT_EQ(pcb.itm_tbl[1].err, c.err);
    EXPECT_EQ(pcb.itm_tbl[1].input, c.input);
  }
}

// The screen gets each item's runs as prep_itm worked them out: a run
// that makes its cells editable (0x0003) over an item whose own bits lack
// 0x0002 leaves them editable; a hidden item's cells stay hidden.
TEST_F(FpItm, TheScreenShowsTheRunsAttributes) {
  struct Case {
    const char* name;
    uint8_t depth, level;
    uint32_t run;   // compiled attributes of the item's run
    uint32_t cells; // what the window shows over the item
  } cases[] = {
      {"editable run over an item entered by bit 1", 0, 0, 0x0F, 0x4F},
      {"a run like its item", 0, 0, 0x0D, 0x0D},
      {"hidden item", 2, 1, 0x0F, kFpAttrHidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    build({{5, 10, 4, c.depth, 1, 0, 0x0D, 0x40, "", 2, 0}}, 2);
    phase(1, c.level, 4);
    for (const PlRec& r : pl_sub_records(emrec_arb(pc.em, em_handle_off(EMS_CCHR)))) put_le32(r.p + CCHR_ATTR, c.run);
    wm::WndDef def;
    wm::INIT_WND(&def, 2, 3, 10, 40, 0);
    ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
    pcb.img_tbl[1].region = def.handle;
    prep_itm(&pcb, fp_get_cimg(&pcb));
    upd_scr(&pcb, &pcb.img_tbl[1], 0);
    uint32_t mask = 0;
    uint8_t colour = 0;
    ASSERT_TRUE(screen_attr_at(def.handle, 1, 5, 10, &mask, &colour));
    EXPECT_EQ(mask, c.cells);
    ASSERT_TRUE(screen_attr_at(def.handle, 1, 5, 13, &mask, &colour));
    EXPECT_EQ(mask, c.cells);
  }
}

// A process that changes its items' runs changes its own copy of them: the
// module, and so every other process running it, keeps the runs as they
// were compiled.
TEST_F(FpItm, ChangedRunsStayWithTheProcess) {
  build({{5, 10, 4, 0, 0, 0, 0x00, 0x40, "", 2, 0}}, 1);
  for (const PlRec& r : pl_sub_records(emrec_arb(pc.em, em_handle_off(EMS_CCHR)))) put_le32(r.p + CCHR_ATTR, 0x40);
  EXPECT_EQ(fp_chr_file(&pcb), emrec_arb(pc.em, em_handle_off(EMS_CCHR))) << "no copy before a change";
  upd_itm_chrs(&pcb, &pcb.itm_tbl[1], 0x03, 0);
  EXPECT_EQ(run_mask(1), 0x43u);
  EXPECT_EQ(run_mask(1, true), 0x40u) << "the module's run changed";
  PCB other{};
  other.module = pcb.module;
  EXPECT_EQ(fp_chr_file(&other), emrec_arb(pc.em, em_handle_off(EMS_CCHR)));
  // A second change goes into the same copy.
  upd_itm_chrs(&pcb, &pcb.itm_tbl[1], 0x00, 1);
  EXPECT_EQ(run_mask(1), 0x02u);
  EXPECT_EQ(run_mask(1, true), 0x40u);
}

// In phase 1 an item whose entry level is above ENTRY LEVEL is hidden and
// never edited; the others get their base and entry attributes.
TEST_F(FpItm, PhaseOneHidesItemsAboveTheLevel) {
  pcb.invoc[INVOC_TYPE] = PT_INPUT;
  build({{5, 10, 4, 1, 1, 0, 0x0C, 0x40, "", 2, 0}, {6, 10, 4, 2, 1, 4, 0x0C, 0x40, "", 2, 0}}, 2);
  phase(1, 1);
  prep_itm(&pcb, fp_get_cimg(&pcb));
  EXPECT_EQ(pcb.itm_tbl[1].chr_attr, 0x4Cu);
  EXPECT_EQ(pcb.itm_tbl[1].edit, 1);
  EXPECT_EQ(pcb.itm_tbl[1].vfy, 1);
  EXPECT_EQ(pcb.itm_tbl[2].chr_attr, kFpAttrHidden);
  EXPECT_EQ(pcb.itm_tbl[2].edit, 0);
  EXPECT_EQ(pcb.itm_tbl[2].vfy, 0);
  EXPECT_EQ(run_mask(2) & kFpAttrHidden, 0u) << "hidden items are protected: the run loses its entry bits only";
}

// chk_msg: new at an error, without a previous list, or at a message the
// previous list does not hold; new_msg empties the previous list and swaps.
TEST_F(FpItm, NewMessagesAgainstThePreviousList) {
  build({}, 0);
  uint32_t cur = pcb.msg_files[2], prev = pcb.msg_files[3];
  uint16_t sev = 9;
  EXPECT_EQ(chk_msg(cur, prev, &sev), 0);
  EXPECT_EQ(sev, 0);
  la_add_msg_ex(prev, 1, 300010, 0);
  la_add_msg_ex(cur, 1, 300010, 0);
  EXPECT_EQ(chk_msg(cur, prev, &sev), 0) << "the same message is not new";
  EXPECT_EQ(sev, 1);
  EXPECT_EQ(chk_msg(cur, 0, &sev), 1) << "no previous list";
  la_add_msg_ex(cur, 1, 300020, 0);
  EXPECT_EQ(chk_msg(cur, prev, &sev), 1);
  uint32_t a = cur, b = prev;
  EXPECT_EQ(new_msg(&a, &b, &sev), 1);
  EXPECT_EQ(a, prev);
  EXPECT_EQ(b, cur);
  EXPECT_TRUE(messages(prev).empty()) << "the previous list was emptied before the swap";
  la_clear_fi(cur);
  la_add_msg_ex(cur, 2, 300030, 0);
  la_add_msg_ex(prev, 2, 300030, 0);
  EXPECT_EQ(chk_msg(cur, prev, &sev), 1) << "an error is always new";
  EXPECT_EQ(sev, 2);
}

// strong_edit: a changed value that fails its mask is shown highlighted,
// marked changed and gets the cursor; a value left unchanged passes unless
// the item refuses that; items above ENTRY LEVEL are not checked.
TEST_F(FpItm, StrongEditMarksFailingItems) {
  pcb.invoc[INVOC_TYPE] = PT_INPUT;
  FpItem digits{5, 10, 4, 1, 0, 0, 0x0D, 0x40, "####", 2, 0};
  FpItem letters{6, 10, 4, 1, 0, 4, 0x0D, 0x40, "@@@@", 2, 0};
  FpItem deep{7, 10, 4, 2, 0, 8, 0x0D, 0x40, "####", 2, 0};
  build({digits, letters, deep}, 2);
  phase(1, 1);
  wm::WndDef def;
  wm::INIT_WND(&def, 2, 3, 10, 40, 0);
  ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
  pcb.img_tbl[1].region = def.handle;
  prep_itm(&pcb, fp_get_cimg(&pcb));
  upd_scr(&pcb, &pcb.img_tbl[1], 0);
  // The error bit of an item's cells in the window.
  const auto error_bit = [&](int32_t row) {
    uint32_t mask = 0;
    uint8_t colour = 0;
    return screen_attr_at(def.handle, 1, row, 10, &mask, &colour) && (mask & kFpAttrError) != 0;
  };
  ASSERT_FALSE(error_bit(5));
  std::memcpy(data(), "12ABWXYZ", 8);  // item 1 fails, item 2 passes, item 3 is not looked at
  pcb.curs_req = kCursNone;
  EXPECT_EQ(strong_edit(&pcb), 0);
  EXPECT_EQ(messages(pcb.msg_list), (std::vector<std::string>{"0:message 300080"}));
  // Only the failing item is highlighted.
  EXPECT_TRUE(error_bit(5));
  EXPECT_FALSE(error_bit(6));
  EXPECT_FALSE(error_bit(7));
  EXPECT_EQ(pcb.itm_tbl[1].changed, 1);
  EXPECT_EQ(pcb.itm_tbl[2].changed, 0);
  EXPECT_EQ(pcb.curs_req, kCursRowCol);
  EXPECT_EQ(pcb.curs_row, 5);
  EXPECT_EQ(pcb.curs_col, 10);
  // Unchanged values pass; an item that refuses an unchanged value says so.
  std::memcpy(data(), "    ", 4);
  la_clear_fi(pcb.msg_list);
  EXPECT_EQ(strong_edit(&pcb), 1);
  const_cast<uint8_t*>(pcb.itm_tbl[1].itm)[CITM_SW_60] = 1;
  EXPECT_EQ(strong_edit(&pcb), 0);
  EXPECT_EQ(messages(pcb.msg_list), (std::vector<std::string>{"0:message 300070"}));
}

// The rights "itemModify" and "itemRead" protect an item that has a
// modify or read class the user's profile lacks (with access control on,
// the access-control process's answer for the item decides): a protected
// item keeps its base attributes only.
TEST_F(FpItm, RightsProtectItems) {
  struct Case {
    const char* name;
    int32_t read_class, modify_class;
    int lacking;                 // the class the profile lacks, -1 none
    uint32_t attr;
    const char* acl = nullptr;   // the access-control process's item rights (read, modify, a third)
  } cases[] = {
      {"no classes", -1, -1, 5, 0x4D},
      {"no classes, access control on, read refused", -1, -1, -1, 0x0D, "011"},
      {"no classes, access control on, both granted", -1, -1, -1, 0x4D, "111"},
      {"modify class, right denied", -1, 5, 5, 0x0D},
      {"read class, right denied", 5, -1, 5, 0x0D},
      {"modify class, right granted", -1, 5, -1, 0x4D},
      {"read class, another class lacking", 5, -1, 6, 0x4D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    pcb.invoc[INVOC_TYPE] = PT_INPUT;
    build({{5, 10, 4, 0, 0, 0, 0x0C | 0x01, 0x40, "", 2, 0}}, 1);
    auto* citm = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
    put_le32(citm + CITM_SECR, uint32_t(c.read_class));
    put_le32(citm + CITM_SECR + 4, uint32_t(c.modify_class));
    std::vector<uint8_t> profile = c.lacking >= 0 ? profile_lacking({c.lacking}) : profile_lacking({});
    pcb.profile = profile.data();
    if (uint8_t* p9 = pi_pdf_rec(&pcb, 9, kPdf9OpPhase + 1)) p9[kPdf9OpPhase] = '2';
    pipriv_session_start();
    if (c.acl != nullptr) {
      // The access-control process answers the item's rights.
      AclAnswers answers;
      answers.item = answers.later_item = c.acl;
      ASSERT_EQ(acl_load(answers), "");
      ii_reset_for_tests();
      com->com_no_db_traps = 1;
    }
    phase(7, 0, 4);
    com->com_acl_on = c.acl != nullptr ? 1 : 0;
    prep_itm(&pcb, fp_get_cimg(&pcb));
    com->com_acl_on = 0;
    pipriv_session_start();
    plget_reset_for_tests();  // the access-control process's module goes with the session
    pcb.profile = nullptr;
    EXPECT_EQ(pcb.itm_tbl[1].chr_attr, c.attr);
  }
}

// upd_scr puts the cursor at the image's start position of the level the
// phase names (ENTRY LEVEL in phase 1 and for menus, 0 in phase 6, 9 in
// phase 7, none in the others; 32767 = not set), else on the first item
// that takes the cursor; a request already pending stays.
TEST_F(FpItm, TheCursorStartsAtTheStartPositionOfThePhase) {
  struct Case {
    uint8_t type, phase, level;
    int set_level;     // the level whose start position is set (-1 none)
    uint8_t pending;   // a request pending before
    int32_t row, col;  // where the cursor is asked to
  } cases[] = {
      {PT_INPUT, 7, 0, 9, kCursNone, 7, 20},   {PT_INPUT, 7, 0, 0, kCursNone, 5, 10},
      {PT_INPUT, 6, 0, 0, kCursNone, 7, 20},   {PT_INPUT, 1, 2, 2, kCursNone, 7, 20},
      {PT_MENU, 3, 1, 1, kCursNone, 7, 20},    {PT_INPUT, 3, 0, 0, kCursNone, 5, 10},
      {PT_INPUT, 7, 0, -1, kCursNone, 5, 10},  {PT_INPUT, 7, 0, 9, kCursField, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " phase " + std::to_string(c.phase) + " level " + std::to_string(c.set_level));
    TearDown();
    SetUp();
    pcb.invoc[INVOC_TYPE] = c.type;
    build({{5, 10, 4, 0, 1, 0, 0x0D, 0x40, "", 2, 0}, {6, 10, 4, 0, 1, 4, 0x0D, 0x40, "", 2, 0}}, 2);
    phase(c.phase, c.level, 4);
    uint8_t* img = const_cast<uint8_t*>(fp_get_cimg(&pcb));
    for (int l = 0; l < 10; ++l) {
      put_le32(img + CIMG_I104 + 8 * l, l == c.set_level ? 7 : 32767);
      put_le32(img + CIMG_I104 + 8 * l + 4, l == c.set_level ? 20 : 32767);
    }
    wm::WndDef def;
    wm::INIT_WND(&def, 2, 3, 10, 40, 0);
    ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
    pcb.img_tbl[1].region = def.handle;
    pcb.curs_req = c.pending;
    pcb.curs_row = -1;
    pcb.curs_col = 1;
    prep_itm(&pcb, img);
    upd_scr(&pcb, &pcb.img_tbl[1], 0);
    EXPECT_EQ(pcb.curs_req, c.pending == kCursNone ? uint8_t(kCursRowCol) : c.pending);
    EXPECT_EQ(pcb.curs_row, c.row);
    EXPECT_EQ(pcb.curs_col, c.col);
  }
}

// A run-time item as DEFINE leaves it: at a row and column, of a length,
// with its number, the attribute bits given to the window and the version
// of its application.
IiDynItm rt_item(int32_t row, int32_t col, uint16_t len, uint32_t no, uint32_t bits, const char* name) {
  IiDynItm d{};
  put_le32(d.citm + CITM_ROW, uint32_t(row));
  put_le32(d.citm + CITM_COL, uint32_t(col));
  put_le16(d.citm + CITM_CNV + cnv_off::int_len, len);
  std::memcpy(d.citm + CITM_FLD_AP, "TST", 3);
  put_text(d.citm + CITM_FLD_NAME, 22, name);
  put_le16(d.citm + CITM_NO, uint16_t(no));
  d.no = no;
  d.bits = bits;
  std::memcpy(d.ver, "07", 2);
  return d;
}

// The cursor item is looked for among the image's items, then among the
// run-time items; each names itself, its number and its sequence in the
// option record.
TEST_F(FpItm, TheCursorFindsImageItemsThenRunTimeItems) {
  build({{5, 10, 4}}, 1);
  pcb.cur_img = pcb.img_tbl[1].cimg;
  IiDynItm rt = rt_item(8, 20, 6, 9, 0x0D, "ADDED");
  IiDynItm over = rt_item(5, 10, 4, 10, 0x0D, "UNDER");  // under the image's item
  rt.next = &over;
  pcb.dyn_itms = &rt;
  struct Case {
    int32_t row, col;
    int found;
    uint16_t itm;
    uint32_t rt;
    const char* name;
    uint16_t seq;
  } cases[] = {
      {5, 12, 1, 1, 0, "FIELD1", 1},
      {8, 25, 1, 0, 9, "ADDED", 9},
      {8, 26, 0, 0, 0, "", 0},
      {1, 1, 0, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    put_le16(r7() + kPdf7CursSeq, 0);
    pcb.curs_row = c.row;
    pcb.curs_col = c.col;
    EXPECT_EQ(curs_to_itm_pos(&pcb, &pcb.img_tbl[1]), c.found);
    EXPECT_EQ(pcb.curs_itm, c.itm);
    EXPECT_EQ(pcb.curs_rt, c.rt);
    EXPECT_EQ(fp_curs_rt_itm(&pcb), c.rt != 0 ? &rt : nullptr);
    std::string name(c.name);
    name.resize(22, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r7() + kPdf7CursFld), 22), name);
    EXPECT_EQ(get_le16(r7() + kPdf7CursSeq), c.seq);
  }
  pcb.dyn_itms = nullptr;
}

// An image without items of its own gives the cursor to the first run-time
// item that takes it; without one the cursor goes to the field position.
TEST_F(FpItm, AnImageWithoutItemsGivesTheCursorToARunTimeItem) {
  for (bool takes : {false, true}) {
    SCOPED_TRACE(takes);
    TearDown();
    SetUp();
    build({}, 1);
    phase(7, 0, 4);
    IiDynItm first = rt_item(3, 4, 5, 1, 0x01, "NOCURSOR");
    IiDynItm second = rt_item(6, 8, 5, 2, takes ? 0x0D : 0x01, "CURSOR");
    first.next = &second;
    pcb.dyn_itms = &first;
    pcb.curs_req = kCursNone;
    show_image();
    EXPECT_EQ(pcb.curs_req, takes ? uint8_t(kCursRowCol) : uint8_t(kCursField));
    EXPECT_EQ(pcb.curs_row, takes ? 6 : -1);
    EXPECT_EQ(pcb.curs_col, takes ? 8 : 1);
    pcb.dyn_itms = nullptr;
  }
}

}  // namespace
