// The hand-over of records by a query's module: a module written as
// statements reads a "record" into its buffer, and its routine
// "PROCESS QUERY RECORD" calls PB_PROCESS_REC, which suspends the run so
// that the query engine finds the record there; the next fetch resumes
// the run where it stopped.
#include <gtest/gtest.h>

#include "interp/interp.h"
#include "executors/executors.h"
#include "executors/executors_testseam.h"
#include "interp/interp_testseam.h"
#include "sc_run_fixture.h"
#include "rtlib/rtlib.h"

namespace {

class PbHandRunTest : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    ii_call_reset_for_tests();
    field({"TST", "REC", kElemAlpha, 1});
  }
  void TearDown() override {
    module.ira = nullptr;
    ii_call_reset_for_tests();
    ScRunSession::TearDown();
  }
  // The compiled module as a hand-over run from its first instruction.
  void prepare(PbHandRun* r) {
    ira.assign(slots.size() + 1, nullptr);
    for (auto& [slot, v] : values) ira[slot] = v.data();
    module.ira = ira.data();
    module.ira_count = uint32_t(slots.size());
    r->blk.pcb = &rpcb;
    r->blk.blk = 1;
    r->blk.off = 0;
    r->blk.ep = 5;
    r->blk.inst_arb = sc.inst_arb;
    r->blk.tf_final = kTfUnset;
  }
  // The module's read loop: each record read, then handed over through
  // the label the query's loop calls.
  void loop_of(const std::vector<std::string>& records) {
    uint32_t seq = 10;
    for (const std::string& rec : records) {
      add(1, seq, "", "SET", {"TST", "REC", "", "", rec});
      add(1, seq + 1, "", "GOSUB", {"TST", "PROCESS QUERY RECORD"});
      seq += 10;
    }
    add(1, seq, "", "SET", {"TST", "REC", "", "", "Z"});  // after the loop
    add(1, seq + 1, "", "END");
    add(1, seq + 2, "", "LABEL", {"PROCESS QUERY RECORD"});
    add(1, seq + 3, "", "CALL", {"", ",PB_PROCESS_REC", "", "N", "N", "0"});
    add(1, seq + 4, "", "RETURN");
    ASSERT_EQ(compile(), 1) << first_msg();
  }

  std::vector<uint8_t*> ira;
};

TEST_F(PbHandRunTest, EachCallHandsOneRecordOverAndTheNextFetchResumesAfterIt) {
  loop_of({"A", "B"});
  PbHandRun r;
  prepare(&r);
  std::string seen;
  uint8_t* after_first = nullptr;
  for (int n = 0; n < 5 && pb_hand_next(&r); ++n) {
    seen += value("REC", 1);
    EXPECT_EQ(rpcb.query_state & 3, 3) << "the record is marked";
    // Suspended inside the routine; it returns after the GOSUB of its record.
    ASSERT_NE(r.ctx.gosub[1], nullptr);
    if (n == 0) after_first = r.ctx.gosub[1]->ret_pc;
    else EXPECT_NE(r.ctx.gosub[1]->ret_pc, after_first) << "the second hand-over comes from the second GOSUB";
    rpcb.query_state = 0;
  }
  EXPECT_EQ(seen, "AB");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.result, INVOC_OK) << raised();
  EXPECT_EQ(value("REC", 1), "Z") << "the run went on to its end";
  EXPECT_EQ(rpcb.query_state, 0) << "no hand-over after the loop";
  EXPECT_EQ(pb_hand_next(&r), 0);
}

// Outside a hand-over run the routine marks the record and the code runs on.
TEST_F(PbHandRunTest, ACallOutsideAQueryLoopOnlyMarksTheRecord) {
  loop_of({"A", "B"});
  ira.assign(slots.size() + 1, nullptr);
  EXPECT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(value("REC", 1), "Z");
  EXPECT_EQ(rpcb.query_state & 3, 3);
}

// A run left while suspended gives its gosub frame back.
TEST_F(PbHandRunTest, ARunEndedWhileSuspendedGivesItsFramesBack) {
  loop_of({"A", "B"});
  PbHandRun r;
  prepare(&r);
  ASSERT_EQ(pb_hand_next(&r), 1);
  EXPECT_NE(r.ctx.gosub[0], nullptr) << "suspended inside the routine";
  pb_hand_end(&r);
  EXPECT_EQ(r.ctx.gosub[0], nullptr);
  EXPECT_EQ(pb_hand_next(&r), 0);
}

}  // namespace
