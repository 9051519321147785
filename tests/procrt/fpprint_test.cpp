// PRINT in an output process that has "--- WIDGET" records: the image is
// written into the report with the process's widget work file, filled from
// those records; "--- WIDGET" is emptied before the write and the work
// file after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "fpimg_fixture.h"
#include "interp/interp_testseam.h"
#include "formats/formats.h"
#include "frames/frames.h"
#include "procrt/internal/pidata.h"
#include "formats/design.h"
#include "executors/executors_testseam.h"
#include "report/report.h"
#include "support/report_record.h"

namespace {

constexpr uint32_t kWidgetArea = 2;  // "--- WIDGET"

class FpPrint : public FpImgSession {
 protected:
  void SetUp() override {
    FpImgSession::SetUp();
    fpwdgt_reset_for_tests();
    report_reset();
    pcb.invoc[INVOC_TYPE] = PT_OUTPUT;
    build({}, 0);
    pcb.cur_img = pcb.img_tbl[1].cimg;
    FDB f = file("RWDGT   ", FI_KIND_MEM, 15, kRwdgtSize);
    ASSERT_EQ(fm_parse_keys("dup 0:4b", &kdb, 1, &sdb, 1, 0, '+'), 1);
    f.fdb_kdb = &kdb;
    f.fdb_nkey = 1;
    f.fdb_org = FI_ORG_INDEXED;
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    rwdgt = f.fdb_arb;
    pi_file_area(pcb.ira_slots[kWidgetArea])->arb = rwdgt;
    put_le32(pc.em + EM_DROP_DLN, kWidgetArea);
    com->com_detached = 0;
    rpt.page_len = 60;
    pcb.rpt_blk = &rpt;
    ii_misc_init();
  }
  void TearDown() override {
    pi_file_area(pcb.ira_slots[kWidgetArea])->arb = nullptr;
    if (rpt.prt_img != nullptr) mm_free(rpt.prt_img);
    pcb.rpt_blk = nullptr;
    fpwdgt_reset_for_tests();
    report_reset();
    FpImgSession::TearDown();
  }
  // A "--- WIDGET" record of a kind, made from a compiled widget.
  void put_rwdgt(uint32_t kind) {
    uint8_t m[kMwdgtSize];
    pi_init_mwdgt(m);
    put_le32(m + mwdgt::kind, kind);
    uint8_t w[kWdgtSize] = {};
    pi_fill_wdgt_from_mwdgt(w, m);
    put_text(w + WDGT_NAME, 30, "HAND");
    std::memset(w + WDGT_RES_NAME, ' ', 30);
    std::memset(w + WDGT_RES_AP, ' ', 3);
    w[WDGT_RES_KIND] = 1;
    uint8_t rec[kRwdgtSize];
    make_rwdgt(&pcb, rec, w, kind);
    ASSERT_EQ(fm_put_rec(rwdgt, rec, kRwdgtSize), 1);
  }
  static size_t count(ARB* a, uint16_t len) {
    std::vector<uint8_t> rec(len);
    size_t n = 0;
    a->arb_key_no = 0xFF;
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_mod = ARB_FIRST;
    for (int ok = fm_read(a); ok; ok = fm_rdnxt(a)) {
      ++n;
      a->arb_mod = 0;
    }
    a->arb_mod = 0;
    return n;
  }
  // Runs one PRINT of `text` as an image of `cols` x `rows`.
  void print(std::string text, uint16_t cols, uint16_t rows) {
    uint8_t inst[kInstPrintLen] = {};
    put_le16(inst + INST_OFF_OP, INST_PRINT);
    put_le32(inst + PRINT_OFF_LEN, uint32_t(text.size()));
    IiExecBlock blk{};
    blk.pcb = &pcb;
    IiCtx ctx{};
    ctx.pc = inst;
    ctx.reg[0] = reinterpret_cast<uint8_t*>(text.data());
    ctx.len[1] = 1;
    ctx.len[2] = cols;
    ctx.len[3] = rows;
    ii_inst_fns[INST_PRINT](&blk, &ctx);
  }

  KDB kdb;
  SDB sdb;
  ARB* rwdgt = nullptr;
  rpt_blk rpt{};
};

TEST_F(FpPrint, TheImageIsWrittenWithTheWidgetsOfTheProcess) {
  put_rwdgt(4);
  put_rwdgt(6);
  size_t at_write = 99, rwdgt_at_write = 99;
  ARB* work = nullptr;
  report_set_script([&](const std::string& op, PCB*) -> uint32_t {
    if (op != "rm_write_img_ex") return 0;
    work = reinterpret_cast<ARB*>(report_calls().back().args[3]);
    at_write = work != nullptr ? count(work, uint16_t(kWdgtSize)) : 0;
    rwdgt_at_write = count(rwdgt, uint16_t(kRwdgtSize));
    return 0;
  });
  print("TOTAL", 5, 1);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(at_write, 2u);
  EXPECT_EQ(rwdgt_at_write, 0u);
  EXPECT_EQ(count(work, uint16_t(kWdgtSize)), 0u);
  EXPECT_EQ(count(rwdgt, uint16_t(kRwdgtSize)), 0u);
}

// Without "--- WIDGET" the image is written without a widget file.
TEST_F(FpPrint, AProcessWithoutWidgetRecordsPrintsNone) {
  put_le32(pc.em + EM_DROP_DLN, 0);
  print("TOTAL", 5, 1);
  std::vector<uintptr_t> widget_files;
  for (const ReportCall& c : report_calls())
    if (c.op == "rm_write_img_ex") widget_files.push_back(c.args[3]);
  EXPECT_EQ(widget_files, std::vector<uintptr_t>{0});
}

// Emptying "--- WIDGET" (at each frame start and image pass, and by PRINT)
// leaves no record, whatever the file's record length.
TEST_F(FpPrint, TheWidgetRecordsAreEmptied) {
  put_rwdgt(4);
  put_rwdgt(6);
  ASSERT_EQ(count(rwdgt, uint16_t(kRwdgtSize)), 2u);
  fp_empty_rwdgt(&pcb);
  EXPECT_EQ(count(rwdgt, uint16_t(kRwdgtSize)), 0u);
}

}  // namespace
