// The file instructions against what a broken module or a wrong order of
// statements gives them: an IRA slot without a file control area, record
// statements on a file never opened, REWRITE and DELETE without a held
// record, CLOSE of a file never opened. None may crash or touch a null
// handle.
#include "interp/ii_fi_fixture.h"

namespace {

using RobustFi = IiFi;

TEST_P(RobustFi, AnInstructionWithoutAFileControlAreaEndsTheEventPoint) {
  for (uint16_t op : {INST_READ, INST_WRITE, INST_OPEN, INST_CREATE}) {
    std::vector<uint8_t> b(64, 0);
    put_le16(b.data(), op);
    put_le32(b.data() + READ_OFF_SLOT, 0);  // every layout has its slot at 8
    EXPECT_EQ(exec(b.data()), uint32_t(INVOC_FATAL)) << op;
  }
}

TEST_P(RobustFi, RecordStatementsOnAFileNeverOpenedAreRunTimeErrors) {
  FDB f = file_fdb("NEVER", FI_ORG_INDEXED, 1);
  compile(f);
  catch_raised();
  struct Case {
    std::vector<uint8_t> inst;
    uint32_t msg;
  } cases[] = {
      {read_(1, 0), 300300},
      {next_(INST_READNEXT, 1), 300300},
      {next_(INST_READPREV, 1), 300300},
      {write_(INST_WRITE), 300300},
      {write_(INST_REWRITE), FI_NOT_HELD},
      {fi_inst(INST_DELETE, kInstDeleteLen, DELETE_OFF_LEVEL, DELETE_OFF_SLOT), FI_NOT_HELD},
  };
  for (Case& c : cases) {
    raised = 0;
    EXPECT_EQ(exec(c.inst.data()), uint32_t(INVOC_RUN_ERROR)) << inst_op(c.inst.data());
    EXPECT_EQ(raised, c.msg) << inst_op(c.inst.data());
  }
  auto cl = fi_inst(INST_CLOSE, kInstCloseLen, 0, CLOSE_OFF_SLOT);
  EXPECT_EQ(exec(cl.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(ctx.pc, cl.data() + kInstCloseLen);
}

// A REWRITE after the held record's file was closed: the hold is gone with
// the close, so the statement is the run-time error, never a rewrite
// through a closed handle.
TEST_P(RobustFi, CloseForgetsTheHeldRecord) {
  orders({10, 20});
  set_record(20, 0);
  auto r = read_(1, kFiReadHoldOpts[1]);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  ASSERT_NE(fa()->hold, nullptr);
  auto cl = fi_inst(INST_CLOSE, kInstCloseLen, 0, CLOSE_OFF_SLOT);
  cl[CLOSE_OFF_RELEASE] = '1';
  ASSERT_EQ(exec(cl.data()), uint32_t(INVOC_OK));
  catch_raised();
  auto rw = write_(INST_REWRITE);
  EXPECT_EQ(exec(rw.data()), uint32_t(INVOC_RUN_ERROR));
  EXPECT_EQ(raised, uint32_t(FI_NOT_HELD));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RobustFi, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

}  // namespace
