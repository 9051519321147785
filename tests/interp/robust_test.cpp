// What the run loop does with code it cannot run: an opcode no family
// registered, an instruction block, constant or relocated operand it cannot
// read. Each is an internal fault of "II.C" that ends the event point
// (INVOC_FATAL); no handler runs on a null or stale address.
#include <cstdio>
#include <string>

#include "ii_fixture.h"
#include "interp/interp_testseam.h"

namespace {

class RobustIiRun : public IiFixture {
 protected:
  RobustIiRun() : IiFixture(false) {}  // its faults come back without the console
  // Runs block 1 and expects the fault: the level's result and ut_dbg.
  void expect_fault(const char* text) {
    ut_dbg[0] = '\0';
    EXPECT_EQ(run(1, 0), INVOC_FATAL);
    EXPECT_NE(std::string(ut_dbg).find(text), std::string::npos) << ut_dbg;
  }
};

TEST_F(RobustIiRun, UnregisteredOpcodeRaisesTheSystemErrorOfTheInterpreter) {
  op(block(1), 0, 102);
  load();
  expect_fault("Missing II function ");
  op(block(1), 0, 654 + 1);  // an odd opcode without a handler
  reload();
  expect_fault("Missing II function ");
}

// A damaged opcode past the 786 entries of the handler table is refused
// before any entry is read, with the instruction trace on as well.
TEST_F(RobustIiRun, OpcodePastTheHandlerTableIsAFault) {
  for (uint16_t bad : {uint16_t(kIiOpcodes), uint16_t(kIiOpcodes + 1), uint16_t(65535)}) {
    SCOPED_TRACE(bad);
    op(block(1), 0, bad);
    reload();
    expect_fault(("Missing II function " + std::to_string(bad)).c_str());
    std::FILE* trace = std::tmpfile();
    ii_set_trace_for_tests(trace);
    expect_fault("Missing II function ");
    ii_set_trace_for_tests(nullptr);
    std::fclose(trace);
  }
}

// A branch into the tail of a block, or between two instructions' words,
// names no instruction.
TEST_F(RobustIiRun, BranchIntoTheBlockTailOrBetweenWordsIsAFault) {
  for (uint16_t off : {uint16_t(kInstBlockUsable + 4), uint16_t(6)}) {
    SCOPED_TRACE(off);
    go_to(block(1), 0, 1, off);
    op(block(1), 8, INST_END);
    reload();
    expect_fault("past instruction block 1");
  }
}

TEST_F(RobustIiRun, EntryInABlockThatCannotBeReadRunsNothing) {
  op(block(1), 0, INST_END);
  load();
  ii_count<INST_END>();
  ut_dbg[0] = '\0';
  EXPECT_EQ(run(9, 0), INVOC_FATAL);
  EXPECT_NE(std::string(ut_dbg).find("can't read instruction block 9"), std::string::npos) << ut_dbg;
  EXPECT_EQ(run(1, 2030), INVOC_FATAL);
  EXPECT_EQ(g_ii_calls[INST_END], 0);
}

TEST_F(RobustIiRun, BranchToABlockThatCannotBeReadIsNotTaken) {
  ii_count<INST_GOTO + 1>();
  go_to(block(1), 0, 5, 0);
  load();
  expect_fault("can't read instruction block 5");
  EXPECT_EQ(g_ii_calls[INST_GOTO + 1], 0);
  EXPECT_EQ(inst_op(at(1, 0)), INST_GOTO);  // still as compiled
  EXPECT_EQ(inst_addr_get(at(1, GOTO_OFF_TARGET)).block, 5);
}

TEST_F(RobustIiRun, ConstantThatCannotBeReadStopsTheInstruction) {
  constants(2);
  int asked = 0;
  com->com_no_db_traps = 0;
  ii_on_dbg([&](PCB*) { return ++asked, 1; }, nullptr);
  abort_(block(1), 0, 300540, 3);
  load();
  expect_fault("can't read constant 3");
  EXPECT_EQ(asked, 0);  // the error the ABORT names was never raised
  EXPECT_EQ(inst_op(at(1, 0)), INST_ABORT);
}

TEST_F(RobustIiRun, ForgedOrStaleHandleInARelocatedOperandIsAFault) {
  uint8_t* b = block(1);
  op(b, 0, INST_GOTO + 1);
  put_le32(b + GOTO_OFF_TARGET, 0x00100005u);  // never handed out
  op(b, 8, INST_END);
  load();
  expect_fault("invalid handle");
  // A handle of a table that has been ended.
  uint8_t* b2 = block(1);
  go_to(b2, 0, 1, 8);
  reload();
  EXPECT_EQ(run(1, 0), INVOC_OK);
  pl_rloc_table_free(&module);
  pl_rloc_table(&module);
  expect_fault("invalid handle");
}

TEST_F(RobustIiRun, IraSlotPastTheTableIsAFault) {
  std::vector<uint8_t*> ira(3, nullptr);
  uint8_t area[8];
  module.ira = ira.data();
  module.ira_count = 2;
  std::vector<uint8_t*> slots = {nullptr, area, area + 4};
  pcb.ira_slots = slots.data();
  pcb.ira_slot_count = 2;
  fm_overlay_em_ira(&pcb);
  EXPECT_EQ(module.ira[1], area);
  EXPECT_EQ(module.ira[2], area + 4);
  EXPECT_EQ(module.cur_user, &pcb);
  IiExecBlock b = request(1, 0);
  struct Arg {
    IiExecBlock* b;
    uint32_t slot;
    uint8_t* got;
  } arg{&b, 2, nullptr};
  auto read = [](void* p) {
    auto* a = static_cast<Arg*>(p);
    a->got = ii_ira(a->b, a->slot);
  };
  EXPECT_EQ(MARK(MARK_PLAIN, read, &arg, ut_cleanup), INVOC_OK);
  EXPECT_EQ(arg.got, area + 4);
  arg.slot = 3;
  arg.got = nullptr;
  EXPECT_EQ(MARK(MARK_PLAIN, read, &arg, ut_cleanup), INVOC_FATAL);
  EXPECT_NE(std::string(ut_dbg).find("IRA slot 3"), std::string::npos) << ut_dbg;
  module.ira = nullptr;
}

TEST_F(RobustIiRun, MessageThatCannotBeWrittenEndsTheLevel) {
  pcb.msg_list = 0;  // the process has no message list
  ut_dbg[0] = '\0';
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { add_wrn_err(static_cast<PCB*>(p), "Total is negative", 1); }, &pcb,
                    ut_cleanup);
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_NE(std::string(ut_dbg).find("add_wrn_err() - message write failed"), std::string::npos) << ut_dbg;
}

}  // namespace
