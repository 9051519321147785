// The data look-ups of an image: the key its key item builds, the read of
// the looked-up file by that key, the statuses that spare or suppress the
// read, and the failure actions with their messages, highlights and cursor.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "fpimg_fixture.h"
#include "procrt/procrt.h"
#include "procrt/internal/pidata.h"
#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "executors/executors_testseam.h"
#include "support/profile.h"
#include "support/report_record.h"
#include "support/screen_model.h"

namespace {

constexpr uint32_t kHandleArea = 16;  // a predefined area that holds the file area here
constexpr uint32_t kViewArea = 15;    // and one that is the look-up's record view
constexpr size_t kCustLen = 12;       // customer records: 4-byte key, 8-byte name

class FpDluTest : public FpImgLoop {
 protected:
  void SetUp() override {
    FpImgLoop::SetUp();
    if (HasFatalFailure()) return;
    init_sdb_func(&sdb, 0, 0, 4, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 0, '+', 0, &sdb, 1);
    FDB f;
    INIT_FDB(&f, FI_KIND_MEM, kCustLen, 0, &kdb, 1);
    INIT_TMP_PATH(&f, "TST", "01", "CUSTOMER", 78);
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    arb = f.fdb_arb;
    for (const char* r : {"AB01SMITH   ", "AC02JONES   "}) {
      std::memcpy(rec, r, kCustLen);
      arb->arb_rec = rec;
      arb->arb_rlen = arb->arb_cur_len = kCustLen;
      arb->arb_mod = 0;
      ASSERT_EQ(fm_write(arb), 1);
    }
    std::memset(cfi, 0, sizeof cfi);
    std::memcpy(cfi + CFI_NAME, "CUSTOMER", 8);
  }
  void TearDown() override {
    unsetenv("KIVO_HONOR_DLU_ACCESS");
    pcb.profile = nullptr;
    FpImgLoop::TearDown();
  }

  // An INPUT image with the key item (row 5, 4 characters at data offset
  // 0) and the looked-up item it fills (row 6, 8 characters at 20), and
  // look-up 1 over the customer file with a failure action.
  void image(uint8_t action, uint8_t partial = 0, uint8_t redisplay = 0) {
    pcb.invoc[INVOC_TYPE] = PT_INPUT;
    build({{5, 10, 4, 0, 0, 0}, {6, 10, 8, 0, 2, 20}}, 1);
    phase(1, 1);
    uint8_t* key_item = const_cast<uint8_t*>(pcb.itm_tbl[1].itm);
    put_le16(key_item + CITM_DLU, 1);
    key_item[CITM_LKP_LAST] = 1;
    key_item[CITM_I201] = redisplay;
    put_le16(const_cast<uint8_t*>(pcb.itm_tbl[2].itm) + CITM_LKP_FILE, 1);
    uint8_t cd[kCdluSize] = {};
    put_le16(cd + CDLU_NO, 1);
    put_le32(cd + CDLU_HDL_DLN, kHandleArea);
    put_le16(cd + CDLU_KEY, 0);
    cd[CDLU_PARTIAL] = partial;
    put_le32(cd + CDLU_REC_DLN, kViewArea);
    put_le32(cd + CDLU_FIRST_ITM, 1);
    cd[CDLU_DEPTH] = 1;
    cd[CDLU_FAIL] = action;
    em_write(EMS_CDLU, cd, kCdluSize);
    PiFileArea* fa = pi_file_area(pcb.ira_slots[kHandleArea]);
    std::memset(static_cast<void*>(fa), 0, sizeof *fa);
    fa->cfi = cfi;
    fa->arb = arb;
    // The screen as the image loop leaves it before the operator types.
    pcb.cur_img = fp_get_cimg(&pcb);
    wm::WndDef def;
    wm::INIT_WND(&def, 2, 3, 10, 40, 0);
    ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(pcb.show_srf[0]), com->com_gbl_scope), 1);
    pcb.img_tbl[1].region = def.handle;
    prep_itm(&pcb, pcb.cur_img);
    upd_scr(&pcb, &pcb.img_tbl[1], 0);
    pcb.curs_req = kCursNone;
    screen_standin_calls().clear();
  }
  void type(const char* key) { std::memcpy(data(), key, 4); }
  // Runs the look-ups in a scope level of their own: the redisplay answer,
  // or 1000 + the level's code when it ended through the scope stack.
  int run(int* ok) {
    struct Arg {
      PCB* pcb;
      int* ok;
      int shown;
    } arg{&pcb, ok, 0};
    uint32_t code = MARK(MARK_PLAIN, [](void* p) {
      auto* a = static_cast<Arg*>(p);
      a->shown = fp_dlu_exec(a->pcb, 0, a->ok);
    }, &arg, ut_cleanup);
    return code == 1 || code == 0 ? arg.shown : int(code) + 1000;
  }
  uint32_t item_bits(uint16_t item) {
    const uint8_t* c = pcb.itm_tbl[item].itm;
    uint32_t mask = 0;
    uint8_t colour = 0;
    EXPECT_TRUE(screen_attr_at(pcb.img_tbl[1].region, 1, int32_t(get_le32(c + CITM_ROW)), int32_t(get_le32(c + CITM_COL)),
                               &mask, &colour));
    return mask;
  }

  SDB sdb;
  KDB kdb;
  ARB* arb = nullptr;
  uint8_t rec[kCustLen];
  uint8_t cfi[kCfiSize];
};

// Each failure action of a look-up whose key finds nothing, and a key that
// finds its record: the answer, the message, the highlight of the key
// item and the cursor sent to it.
TEST_F(FpDluTest, FailureActions) {
  struct Case {
    const char* name;
    uint8_t action;
    const char* key;
    int ok;
    std::vector<std::string> msgs;
    bool highlighted;
  } cases[] = {
      {"found", 1, "AB01", 1, {}, false},
      {"accepted", 0, "ZZ99", 1, {}, false},
      {"reported", 1, "ZZ99", 0, {"0:message 300210"}, true},
      {"warned", 2, "ZZ99", 0, {"0:message 300630"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    image(c.action);
    type(c.key);
    int ok = -1;
    EXPECT_EQ(run(&ok), 1);  // the looked-up item is shown again
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(messages(pcb.msg_list), c.msgs);
    EXPECT_EQ((item_bits(1) & kFpAttrError) != 0, c.highlighted);
    EXPECT_EQ(pcb.curs_req, c.highlighted ? kCursRowCol : kCursNone);
    if (c.highlighted) {
      EXPECT_EQ(pcb.curs_row, 5);
      EXPECT_EQ(pcb.curs_col, 10);
    }
    EXPECT_EQ(fp_dlu(&pcb, 1)->status, c.ok && c.action != 0 ? kDluSame : kDluChanged);
  }
}

// A found record lands in the look-up's record view, and a key found after
// a failure clears the highlight of its item.
TEST_F(FpDluTest, AFoundRecordFillsTheViewAndClearsTheHighlight) {
  image(1);
  type("ZZ99");
  int ok = 1;
  run(&ok);
  ASSERT_EQ(ok, 0);
  ASSERT_NE(item_bits(1) & kFpAttrError, 0u);
  type("AC02");
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(item_bits(1) & kFpAttrError, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[kViewArea]), kCustLen), "AC02JONES   ");
}

// A key shown unchanged reads nothing (status 3), and a suppressed look-up
// reads nothing once and is then not done (status 0): a key that finds
// nothing fails neither.
TEST_F(FpDluTest, StatusesThatSpareTheRead) {
  image(1);
  type("ZZ99");
  std::memcpy(pcb.itm_tbl[1].before, "ZZ99", 4);
  int ok = 0;
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(fp_dlu(&pcb, 1)->status, kDluSame);

  std::memcpy(pcb.itm_tbl[1].before, "    ", 4);
  fp_dlu(&pcb, 1)->status = kDluSuppressed;
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(fp_dlu(&pcb, 1)->status, kDluNotDone);
  EXPECT_TRUE(messages(pcb.msg_list).empty());
}

// A partial key reads the first record that begins with the key typed up
// to its last non-blank.
TEST_F(FpDluTest, PartialKey) {
  image(1, 1);
  type("A   ");
  int ok = 0;
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[kViewArea]), 4), "AB01");
}

// A look-up marked for redisplay gives its key back to its item, which is
// then changed and shown again.
TEST_F(FpDluTest, RedisplayedKeyItem) {
  image(1, 0, 1);
  type("AB01");
  int ok = 0;
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(pcb.itm_tbl[1].changed, 1);
  // The window shows the key item's new value (the screen was written
  // before the key was typed).
  EXPECT_EQ(text_at(5, 10, 4), "AB01");
}

// With KIVO_HONOR_DLU_ACCESS a found record of a security class the
// user's profile lacks is a refusal (200560) and counts as not found;
// without it the right is never asked for; a profile that grants the class
// looks the record up.
TEST_F(FpDluTest, LookupRightOnlyWhenHonoured) {
  // Customer AD03 carries class 9 in the class field at offset 8.
  std::memcpy(rec, "AD03BROW0009", kCustLen);
  arb->arb_rec = rec;
  arb->arb_mod = 0;
  ASSERT_EQ(fm_write(arb), 1);
  put_le16(cfi + CFI_OFF_172, 8);
  put_le16(cfi + CFI_FDB + fdbfmt::kRlen, uint16_t(kCustLen));
  std::vector<uint8_t> lacking = profile_lacking({9}), granting = profile_lacking({});
  image(1);
  pcb.profile = lacking.data();
  if (uint8_t* p9 = pi_pdf_rec(&pcb, 9, kPdf9OpPhase + 1)) p9[kPdf9OpPhase] = '2';
  type("AD03");
  int ok = 0;
  run(&ok);
  EXPECT_EQ(ok, 1);

  setenv("KIVO_HONOR_DLU_ACCESS", "", 1);
  fp_reset_for_tests();
  ASSERT_EQ(fp_init(), 1);
  std::memcpy(pcb.itm_tbl[1].before, "    ", 4);
  run(&ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(messages(pcb.msg_list), (std::vector<std::string>{"0:message 200560"}));

  pcb.profile = granting.data();
  la_clear_fi(pcb.msg_list);
  std::memcpy(pcb.itm_tbl[1].before, "    ", 4);
  run(&ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(messages(pcb.msg_list), std::vector<std::string>{});
  pcb.profile = nullptr;
}

// On a printed image (an OUTPUT process) the looked-up item is shown again
// in the report image, named by the image's number, not in a window, and
// a key that finds nothing highlights nothing.
TEST_F(FpDluTest, APrintedImageShowsTheLookedUpItemInTheReport) {
  image(1);
  pcb.invoc[INVOC_TYPE] = PT_OUTPUT;
  rpt_blk report{};
  pcb.rpt_blk = &report;
  report_reset();
  type("ZZ99");
  int ok = 1;
  EXPECT_EQ(run(&ok), 1);
  EXPECT_EQ(ok, 0);
  ASSERT_EQ(report_calls().size(), 1u);
  EXPECT_EQ(report_calls()[0].op, "rm_upd_itm");
  EXPECT_EQ(report_calls()[0].ref, &report);
  ASSERT_EQ(report_calls()[0].args.size(), 6u);
  EXPECT_EQ(report_calls()[0].args[0], pcb.img_tbl[1].rpt_img);  // the report image's number
  EXPECT_EQ(text_at(5, 10, 4), "    ");  // the window shows the item as it was
  EXPECT_EQ(pcb.curs_req, kCursNone);
  pcb.rpt_blk = nullptr;
  report_reset();
}

// A failure action the look-up does not know is an internal fault that
// ends the process's level.
// auto_dspl's display state: a display item whose look-up is not yet done
// or unchanged gets state 2 (3 when it is not a plain display item, kind
// 3), any other status 0; the state goes on to the item's own data
// look-up.
TEST_F(FpDluTest, TheDisplayStateFollowsTheLookupStatus) {
  image(0);
  uint8_t cd[kCdluSize] = {};
  put_le16(cd + CDLU_NO, 2);
  put_le32(cd + CDLU_HDL_DLN, kHandleArea);
  cd[CDLU_DEPTH] = 9;
  em_write(EMS_CDLU, cd, kCdluSize);
  uint8_t* shown = const_cast<uint8_t*>(pcb.itm_tbl[2].itm);
  put_le16(shown + CITM_DLU, 2);
  struct Case {
    uint8_t status, kind, state;
  } cases[] = {{kDluNotDone, 2, 2}, {kDluSame, 2, 2},    {kDluNotDone, 3, 3},
               {kDluSame, 3, 3},    {kDluChanged, 2, 0}, {kDluSuppressed, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.kind));
    shown[CITM_KIND] = c.kind;
    fp_dlu(&pcb, 1)->status = c.status;
    fp_dlu(&pcb, 2)->dspl_state = 99;
    pcb.itm_tbl[2].dspl_state = 99;
    auto_dspl(&pcb, 2);
    EXPECT_EQ(pcb.itm_tbl[2].dspl_state, c.state);
    EXPECT_EQ(fp_dlu(&pcb, 2)->dspl_state, c.state);
  }
}

TEST_F(FpDluTest, UnknownFailureActionIsFatal) {
  image(7);
  type("ZZ99");
  int ok = 1;
  EXPECT_GT(run(&ok), 1000);
}

}  // namespace
