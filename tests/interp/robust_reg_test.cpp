// Register loads given what they cannot use: a register number outside 1
// to 4, a slot past the module's IRA table or one without its area, shared
// stacks without a list.
// Each is an internal fault that ends the event point (INVOC_FATAL) before
// any register moves.
#include <string>
#include <vector>

#include "ii_fixture.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"

namespace {

class RobustIiReg : public IiFixture {
 protected:
  RobustIiReg() : IiFixture(false) {}  // its faults come back without the console
  void SetUp() override {
    IiFixture::SetUp();
    slots = {nullptr, data.data()};
    module.ira = slots.data();
    module.ira_count = 1;
  }
  void expect_fault(const char* text) {
    blocks[0].swap(pending);
    reload();
    ut_dbg[0] = '\0';
    EXPECT_EQ(run(1, 0), INVOC_FATAL);
    EXPECT_NE(std::string(ut_dbg).find(text), std::string::npos) << ut_dbg;
  }
  std::vector<uint8_t> data = std::vector<uint8_t>(64, 0);
  std::vector<uint8_t*> slots;
  std::vector<uint8_t> pending;
};

TEST_F(RobustIiReg, BadRegisterNumbersAreInternalFaults) {
  struct Case {
    uint16_t opcode;
    int reg_off;
    uint8_t reg;
    const char* text;
  } cases[] = {
      {INST_OCC_PD, OCC_OFF_REG, 0, "inst_occ_pd() - unexpected case switch"},
      {INST_OCC_BIN, OCC_OFF_REG, 5, "inst_occ_bin() - unexpected case switch"},
      {INST_IRA_SUM, IRA_SUM_OFF_REG, 9, "inst_ira_sum() - unexpected case switch"},
      {INST_IRA_BUCKET, IRA_BUCKET_OFF_REG, 0, "inst_ira_bucket() - unexpected case switch"},
      {INST_IRA_SCAN, IRA_SCAN_OFF_REG, 255, "inst_ira_scan() - unexpected case switch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pending.assign(kInstBlockSize, 0);
    uint8_t* i = op(pending.data(), 0, c.opcode);
    put_le32(i + 4, 1);
    i[c.reg_off] = c.reg;
    op(pending.data(), 16, INST_END);
    block(1);
    expect_fault(c.text);
  }
}

TEST_F(RobustIiReg, SlotPastTheTableIsAnInternalFault) {
  pending.assign(kInstBlockSize, 0);
  put_le32(op(pending.data(), 0, INST_IRA_2) + IRA_OFF_SLOT, 2);
  op(pending.data(), 8, INST_END);
  block(1);
  expect_fault("IRA slot 2 outside the module's table");
}

// A slot inside the table that holds no area (a stale or damaged module)
// is an internal fault for an instruction that reads or writes through it,
// never a read through a null address.
TEST_F(RobustIiReg, AnEmptySlotReadThroughIsAnInternalFault) {
  slots.push_back(nullptr);
  module.ira = slots.data();
  module.ira_count = 2;
  struct Case {
    uint16_t opcode;
    int slot_off;
    int reg_off;  // 0: none
    uint16_t len;
  } cases[] = {
      {INST_OCC_BIN, OCC_OFF_SLOT, OCC_OFF_REG, kInstOccLen},
      {INST_OCC_PD, OCC_OFF_SLOT, OCC_OFF_REG, kInstOccLen},
      {INST_LD_LEN_BIN1, LD_LENV_OFF_SLOT, 0, kInstLdLenVarLen},
      {INST_LD_LEN_PD_VAR2, LD_LENV_OFF_SLOT, 0, kInstLdLenVarLen},
      {INST_IRA_OCC_1, IRA_OCC_OFF_SLOT, 0, kInstIraOccLen},
      {INST_ORIG_ADJ, ORIG_ADJ_OFF_SLOT, ORIG_ADJ_OFF_REG, kInstOrigAdjLen},
      {INST_END_READ, END_READ_OFF_LOOP, 0, kInstEndReadLen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    pending.assign(kInstBlockSize, 0);
    uint8_t* i = op(pending.data(), 0, c.opcode);
    put_le32(i + c.slot_off, 2);
    if (c.reg_off != 0) i[c.reg_off] = 1;
    op(pending.data(), c.len, INST_END);
    block(1);
    expect_fault("IRA slot 2 has no area");
  }
}

TEST_F(RobustIiReg, SharedPushWithoutAListIsAnInternalFault) {
  setenv("KIVO_SHARED_PUSH_STACK", "1", 1);
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ii_init();
  rt_init();  // ERROR DISPLAY
  unsetenv("KIVO_SHARED_PUSH_STACK");
  pending.assign(kInstBlockSize, 0);
  put_le32(op(pending.data(), 0, INST_IRA_2) + IRA_OFF_SLOT, 1);
  uint8_t* i = op(pending.data(), 8, INST_PUSH);
  put_le16(i + PUSH_OFF_LEN, 4);
  std::memcpy(i + PUSH_OFF_AP, "TST", 3);
  op(pending.data(), 48, INST_END);
  block(1);
  expect_fault("inst_push() - no stack list");
}

}  // namespace
