// Labels through the statement compile driver: definitions, references,
// the generated routine of a GOSUB target and the reports of the clean-up.
#include <gtest/gtest.h>

#include "compiler/compiler_testseam.h"
#include "filemgr/descriptors.h"
#include "sc_fixture.h"

namespace {

using ScLabels = ScSession;

std::string label(const char* name) {
  std::string s(name);
  s.resize(30, ' ');
  return s;
}

TEST_F(ScLabels, GotoTakesTheAddressOfTheStatementAfterTheLabel) {
  add(1, 10, "", "END");
  add(1, 20, "", "LABEL", {"AGAIN"});
  add(1, 30, "", "END");
  add(1, 40, "", "GOTO", {"AGAIN"});
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(code(1, 0, 20),
            op(INST_END_STMT) + op(INST_END_STMT) + op(INST_GOTO) + addr(1, 4) + op(INST_END));
  // The label's trap has no address.
  EXPECT_EQ(records(EM_TRAP_H, 4, kTrapSize)[1], trap(addr(0, 0), 20, 1, 0));
  EXPECT_EQ(sc.labels, nullptr);
  EXPECT_EQ(sc.pend_labels, nullptr);
}

TEST_F(ScLabels, ABranchAfterALabelIsItsAddress) {
  add(1, 10, "", "GOTO", {"THERE"});
  add(1, 20, "", "LABEL", {"THERE"});
  add(1, 30, "T", "END");
  ASSERT_EQ(compile(), 1);
  // GOTO at 0; the label takes the 80 at 8 that the "T" statement needs.
  EXPECT_EQ(code(1, 0, 8), op(INST_GOTO) + addr(1, 8));
}

TEST_F(ScLabels, SecondLabelOfOneNameFails) {
  struct Case {
    const char* what;
    bool between;  // a statement between the two LABELs
  } cases[] = {{"defined", true}, {"still pending", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    add(1, 10, "", "LABEL", {"TWICE"});
    if (c.between) add(1, 20, "", "END");
    add(1, 30, "", "LABEL", {"TWICE"});
    add(1, 40, "", "END");
    EXPECT_EQ(compile(), 0);
    EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101410, 30, 42}}));
  }
}

TEST_F(ScLabels, GotoToAnUndefinedLabelIsReported) {
  add(1, 10, "", "END");
  add(1, 20, "", "GOTO", {"NOWHERE"});
  add(1, 30, "", "END");
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 100940, 20, 37}}));
  EXPECT_EQ(sc.labels, nullptr);
}

TEST_F(ScLabels, GosubWithoutLabelAsksForTheGeneratedRoutine) {
  add(1, 10, "", "GOSUB", {"TST", "PRICING"});
  // The library's application has no PROCESS design file here: its COPY
  // is empty, and the routine is complete.
  EXPECT_EQ(compile(), 1);
  EXPECT_EQ(reports(), std::vector<ScReport>{});
  // GOSUB, the closing END, then the routine: END, and under its label
  // the GHOST the GOSUB now calls, the COPY and RETURN.
  EXPECT_EQ(code(1, 0, 48), op(INST_GOSUB) + addr(1, 24) + addr(1, 16) + le32(10) + op(INST_END) +
                                op(INST_END_STMT) + op(INST_GHOST) + op(INST_COPY) + addr(1, 44) + le32(6) +
                                op(INST_END_COPY) + op(INST_RETURN));
  EXPECT_EQ(sc.labels, nullptr);
  EXPECT_EQ(sc.pend_labels, nullptr);
  EXPECT_EQ(sc.gen_seq, 500004u);  // END, LABEL, COPY, RETURN
}

// A LABEL compiler that fails its first calls, then defines the label.
int g_label_calls;
int label_fails_twice(ScBlk* sc, uint8_t* stmt) {
  if (++g_label_calls <= 2) return 0;
  return cmpl_label(sc, stmt);
}

TEST_F(ScLabels, AGosubTargetGetsAtMostOneRoutine) {
  g_label_calls = 0;
  sc_cmpl_fn_for_tests(42, label_fails_twice);
  add(1, 10, "", "GOSUB", {"TST", "PRICING"});
  add(1, 20, "", "GOSUB", {"TST", "PRICING"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(g_label_calls, 1);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101350, 10, 36}}));
  EXPECT_EQ(sc.labels, nullptr);
  EXPECT_EQ(sc.pend_labels, nullptr);
}

TEST_F(ScLabels, SilentErrorNumberKeepsAFailureUnreported) {
  uint8_t st[kStmtRecSize];
  place(st, 1, 10);
  std::memcpy(st + kStmtOperands, label("HERE").data(), 30);
  sc.stmt = st;
  ASSERT_EQ(cmpl_label(&sc, st), 1);
  sc.err_no = kScSilent;
  EXPECT_EQ(cmpl_label(&sc, st), 0);
  EXPECT_TRUE(reports().empty());
  sc.err_no = 0;
  EXPECT_EQ(cmpl_label(&sc, st), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101410, 10, 124}}));
  EXPECT_EQ(std::string(sc.last_tf, 5), "?????");
}

TEST_F(ScLabels, CleanUpWaitsWhileALibraryIsExpanded) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  em_recurse_fdb(&f, k, s);
  ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, 0x883, 15, 15), 1) << f.fdb_stat;
  put_le32(pc.em + em_handle_off(EMS_RECURSE), fm_arb_handles.put(f.fdb_arb));
  find_label(&sc, "TST", label("LATER").c_str(), 1);
  // Empty: the clean-up runs.
  EXPECT_EQ(sc_label_cleanup(&sc), 0);
  EXPECT_EQ(sc.labels, nullptr);
  // A COPY being expanded: the labels wait for the enclosing event point.
  uint8_t rec[40];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, "TSTPRICING", 10);
  write_rec(f.fdb_arb, rec, sizeof rec);
  ScLabel* l = find_label(&sc, "TST", label("LATER").c_str(), 1);
  EXPECT_EQ(sc_label_cleanup(&sc), 1);
  EXPECT_EQ(sc.labels, l);
  EXPECT_EQ(reports().size(), 1u);  // the first clean-up's
}

TEST_F(ScLabels, FindLabelCreatesOnlyWhenAsked) {
  EXPECT_EQ(find_label(&sc, "TST", label("X").c_str(), 0), nullptr);
  ScLabel* l = find_label(&sc, "TST", label("X").c_str(), 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(get_le32(l->addr), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(l->ap, 3), "TST");
  EXPECT_EQ(find_label(&sc, "   ", label("X").c_str(), 0), l);
  EXPECT_EQ(sc_label_cleanup(&sc), 0);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].msg, 100940u);
}

}  // namespace
