// The report layer's table and the test library's recorder over it: every
// operation the runtime calls through its table is logged in order with
// its arguments, and the executors give the scripted results; under it a
// process without frames or report is left alone.
#include <gtest/gtest.h>

#include "formats/formats.h"

#include <string>

#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "report/report.h"
#include "support/report_record.h"

namespace {

class ReportRecorder : public ::testing::Test {
 protected:
  void SetUp() override { report_reset(); }
  void TearDown() override { report_reset(); }
  PCB pcb{};
};

TEST_F(ReportRecorder, ExecutorsEndTheProcessUnlessScripted) {
  const PiReport& r = pi_report();
  EXPECT_EQ(r.op_exec(&pcb), uint32_t(INVOC_END));
  // An automatic OUTPUT process without an invoker is an internal error.
  EXPECT_EQ(r.op_auto(&pcb), uint32_t(INVOC_FATAL));
  // An inquiry without an inquiry frame returns.
  EXPECT_EQ(r.op_inquire(&pcb), uint32_t(INVOC_END));
  // A process that started no report has nothing to end.
  EXPECT_EQ(r.op_cleanup(&pcb), uint32_t(INVOC_END));
  report_set_script([](const std::string& op, PCB*) -> uint32_t {
    if (op == "op_exec") return INVOC_CANCEL;
    if (op == "op_cleanup") return INVOC_FATAL;
    return 300580;
  });
  struct Case {
    uint32_t (*fn)(PCB*);
    uint32_t want;
  } cases[] = {{r.op_exec, INVOC_CANCEL}, {r.op_auto, 300580}, {r.op_inquire, 300580}, {r.op_cleanup, INVOC_FATAL}};
  for (const Case& c : cases) EXPECT_EQ(c.fn(&pcb), c.want);
  ASSERT_EQ(report_calls().size(), 8u);
  EXPECT_EQ(report_calls()[4].op, "op_exec");
  EXPECT_EQ(report_calls()[7].op, "op_cleanup");
  EXPECT_EQ(report_calls()[7].pcb, &pcb);
  // The executor under the recorder neither logs nor asks the script: a
  // module without frames ends at once, and so does a clean-up without a
  // report.
  EXPECT_EQ(op_exec(&pcb), uint32_t(INVOC_END));
  EXPECT_EQ(op_cleanup(&pcb), uint32_t(INVOC_END));
  EXPECT_EQ(report_calls().size(), 8u);
}

TEST_F(ReportRecorder, EveryOperationIsLoggedWithItsArguments) {
  uint8_t frame[4] = {};
  rpt_blk report{};
  const PiReport& r = pi_report();
  r.op_bld_sum(&pcb);
  r.op_sum_roll(&pcb);
  r.op_finish_pg(&pcb, 0);
  r.op_prt_buf(&pcb, 0, 0);
  r.op_sof(&pcb, frame);
  r.op_eof(&pcb, frame);
  r.op_img_exec(&pcb);
  r.rm_empty(nullptr, 7, 0, 1, 0);  // no report: nothing to empty
  r.rm_exec_img(&report, 1);  // a report without images: nothing loaded
  r.rm_upd_chr(&report, RmChrUpd{1, 2, 3, 4, 5}, 0x10, 1);
  struct Want {
    const char* op;
    PCB* pcb;
    const void* ref;
  } want[] = {{"op_bld_sum", &pcb, nullptr}, {"op_sum_roll", &pcb, nullptr}, {"op_finish_pg", &pcb, nullptr},
              {"op_prt_buf", &pcb, nullptr}, {"op_sof", &pcb, frame},        {"op_eof", &pcb, frame},
              {"op_img_exec", &pcb, nullptr}, {"rm_empty", nullptr, nullptr}, {"rm_exec_img", nullptr, &report},
              {"rm_upd_chr", nullptr, &report}};
  ASSERT_EQ(report_calls().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(report_calls()[i].op, want[i].op) << i;
    EXPECT_EQ(report_calls()[i].pcb, want[i].pcb) << i;
    EXPECT_EQ(report_calls()[i].ref, want[i].ref) << i;
  }
  using Args = std::vector<uintptr_t>;
  EXPECT_EQ(report_calls()[2].args, Args({0}));
  EXPECT_EQ(report_calls()[3].args, Args({0, 0}));
  EXPECT_EQ(report_calls()[7].args, Args({7, 0, 1, 0}));  // from line 7
  EXPECT_EQ(report_calls()[8].args, Args({1}));
  EXPECT_EQ(report_calls()[9].args, Args({1, 2, 3, 4, 5, 0x10, 1}));
  report_reset();
  EXPECT_TRUE(report_calls().empty());
}

}  // namespace
