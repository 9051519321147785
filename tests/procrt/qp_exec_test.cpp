// The QUERY process executor over a hand-made module of a QUERY process:
// the DEFAULT MODE rules of the set-up, the edit steps with scripted
// "QSLCT EDIT" and "QSORT EDIT" stand-ins, the SUSPEND file it leaves, and
// a query built from that file.
#include "procrt/qp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qp_fixture.h"

namespace {

TEST_F(QpExec, ModeTwoDropsTheQueryRunsNoEditStepAndWritesNoSuspendFile) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  condition(1, "ORD-NO", "100");
  default_mode('1');
  run();
  ASSERT_EQ(values(), std::vector<std::string>{"100"});
  ASSERT_EQ(qp_pend_count(qp_scope(&pcb)), 1u);
  qp_clr_scope(qp_scope(&pcb));

  default_mode('2');
  EXPECT_EQ(run(), INVOC_END);
  EXPECT_EQ(steps, "");
  EXPECT_TRUE(values().empty()) << "the query's records are dropped";
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 0u) << "no SUSPEND file registered";
}

TEST_F(QpExec, KeepModesKeepTheFirstRunsRecordsAndOtherModesRebuild) {
  frame(kQpFrameSlct, 1, "1");
  condition(1, "ORD-NO", "100");
  struct Case {
    char mode;
    const char* second;
  };
  for (const Case& c : {Case{'3', "TYPED"}, Case{'4', "TYPED"}, Case{'5', "100"}, Case{' ', "100"}}) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    default_mode('2');
    run();  // no query left from the case before
    default_mode(c.mode);
    typed = "TYPED";
    run();
    EXPECT_EQ(values(), std::vector<std::string>{"TYPED"});
    typed.clear();
    run();
    EXPECT_EQ(values(), std::vector<std::string>{c.second});
  }
}

TEST_F(QpExec, AnAutomaticInvocationRebuildsWhateverTheMode) {
  frame(kQpFrameSlct, 1, "1");
  condition(1, "ORD-NO", "100");
  default_mode('3');
  typed = "TYPED";
  run();
  typed.clear();
  pcb.invoc[INVOC_AUTO] = 1;
  run();
  EXPECT_EQ(values(), std::vector<std::string>{"100"});
}

TEST_F(QpExec, EditStepsRepeatWhileTheSortStepGoesBack) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  default_mode('1');
  struct Case {
    std::deque<uint32_t> slct, sort;
    std::string steps;
    uint32_t result;
  };
  const Case cases[] = {
      {{}, {}, "SO", INVOC_END},
      {{}, {INVOC_USER_END, INVOC_USER_END}, "SOSOSO", INVOC_END},
      {{INVOC_USER_END}, {}, "S", INVOC_USER_END},
      {{INVOC_CANCEL}, {}, "S", INVOC_CANCEL},
      {{0}, {0}, "SO", INVOC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    slct_results = c.slct;
    sort_results = c.sort;
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST_F(QpExec, TheSortStepLeavesTheFirstFrameWhenASelectionStepCameFirst) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  pcb.invoc[INVOC_FIRST_EXIT] = '0';
  run();
  EXPECT_EQ(first_exit, "01");
}

TEST_F(QpExec, FramesThatAreNotShownRunNoEditStep) {
  frame(kQpFrameSlct, 0, "1");
  frame(kQpFrameSort, 1);
  run();
  EXPECT_EQ(steps, "O");
}

TEST_F(QpExec, TheSuspendHeaderIsGolden) {
  frame(kQpFrameSlct, 1, "1");
  put_le32(pc.em + EM_MOD_STAMP, 0x01020304);
  put_le32(pc.em + EM_MOD_STAMP + 4, 0x05060708);
  pc.em[EM_PROC_TYPE] = PT_QUERY;
  put_text(pcb.invoc + INVOC_SQ_AP, 3, "SQA");
  put_text(pcb.invoc + INVOC_SQ_NAME, 30, "SAVED");
  pcb.invoc[INVOC_SQ_FLAG1] = '1';
  pcb.invoc[INVOC_SQ_FLAG2] = '2';
  run();
  std::vector<std::string> recs = suspend_records();
  ASSERT_EQ(recs.size(), 1u) << "a header, no key values, no areas";
  // Application, name, type, the modification stamp's two words, the saved
  // query, its flags, count 0 and length 0 of key values, the scan flag,
  // blank profile.
  std::string want = "TST" + std::string("FINDER") + std::string(24, ' ') + "\x05" + std::string(2, '\0') +
                     std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8) + "SQA" + "SAVED" + std::string(25, ' ') + "12" +
                     std::string(1, '\0') + std::string(8, '\0') + std::string(1, '\0') + std::string(30, ' ') +
                     std::string(1, '\0');
  ASSERT_EQ(want.size(), 120u);
  EXPECT_EQ(recs[0], want);
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 1u);
}

TEST_F(QpExec, AQueryBuiltFromTheSuspendFileSeesTheTypedValuesAndConsumesTheFile) {
  frame(kQpFrameSlct, 1, "1");
  one_area(10);
  place_areas();
  typed_area = "TYPED";
  run();
  ASSERT_EQ(suspend_records().size(), 2u) << "the header and the one area";
  EXPECT_EQ(suspend_records()[1], std::string("TYPED") + std::string(5, '\0'));

  QpRestore restore(this);
  PbQuery q;
  ASSERT_EQ(restore.build(&q), 1);
  ASSERT_NE(q.src_pcb, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q.src_pcb->ira_slots[1]), 5), "TYPED");
  EXPECT_EQ(q.src_em, &mod);
  // Consumed: no file and no pending record are left for a second build.
  EXPECT_TRUE(suspend_records().empty());
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 0u);
  free_suspend(&q);
}

TEST_F(QpExec, AQueryOfAProcessThatLeavesNoSuspendFileIsNotBuilt) {
  QpRestore restore(this);
  PbQuery q;
  std::memcpy(q.name, "NOSUCH", 6);  // no QUERY process of that name
  EXPECT_EQ(restore.build(&q), 0);
  EXPECT_EQ(q.src_pcb, nullptr);
}

}  // namespace
