// The debugger's control word over every operation, with its stack and
// the watch pause, and the run loop's stop decision over flags, control
// bits and opcodes.
#include <gtest/gtest.h>

#include "foundation/foundation.h"
#include "ii_fixture.h"
#include "interp/dbg.h"
#include "interp/interp_testseam.h"

namespace {

TEST(DbgCtl, EveryOperation) {
  com_fill();
  com->com_conn = 5;
  dbg_reset_for_tests();
  struct Case {
    int op;
    uint32_t before, after;
  } cases[] = {
      {3, 0xFFFFFFFFu, 0x21FFFF00u},  // bits 0-7 and 25-28, 30, 31 go
      {4, 0x1234u, 0x1234u},
      {5, 0x0u, 0x10001u},
      {6, 0x10007u, 0x10006u},
      {7, 0x1u, 0x5u},
      {8, 0x7u, 0x3u},
      {9, 0x1u, 0x3u},
      {10, 0x7u, 0x5u},
      {11, 0x1u, 0x20001u},
      {12, 0x60001u, 0x1u},
      {13, 0x1u, 0x40001u},
      {14, 0x0u, 0x1000000u},
      {15, 0x1000001u, 0x1u},
  };
  for (const Case& c : cases) {
    com_dbg_ctl_bits = c.before;
    EXPECT_EQ(dbg_ctl(c.op), c.after) << c.op;
  }
  for (int bad : {0, 18, -1}) {
    ut_dbg[0] = '\0';
    dbg_ctl(bad);
    EXPECT_STREQ(ut_dbg, "Bad op parameter in dbg_ctl()") << bad;
  }
  dbg_reset_for_tests();
}

TEST(DbgCtl, PushKeepsTheSessionBitsAndPopRestoresAllButTheWatchBit) {
  dbg_reset_for_tests();
  com_dbg_ctl_bits = 0xFFFFFFFFu;
  EXPECT_EQ(dbg_ctl(1), 0x21FF0000u);
  EXPECT_EQ(dbg_ctl_depth(), 1);
  dbg_ctl(15);  // watches go off inside
  EXPECT_EQ(dbg_ctl(2), 0xFEFFFFFFu);
  EXPECT_EQ(dbg_ctl_depth(), 0);
  com_dbg_ctl_bits = DBG_WATCHES;
  dbg_ctl(1);
  com_dbg_ctl_bits = 0;
  dbg_ctl(1);  // pushed without watches, popped with them on
  dbg_ctl(14);
  EXPECT_EQ(dbg_ctl(2), DBG_WATCHES);
  dbg_reset_for_tests();
}

TEST(DbgCtl, StackIsClampedAtBothEnds) {
  dbg_reset_for_tests();
  for (uint32_t i = 0; i < 300; ++i) {
    com_dbg_ctl_bits = 0x10000u | i;  // bit 16 and a low number that a push drops
    dbg_ctl(1);
  }
  EXPECT_EQ(dbg_ctl_depth(), kDbgStackSize - 1);
  // The last slot holds the last push; the slots below the pushes in order.
  EXPECT_EQ(dbg_ctl(2), 0x10000u | 254u);
  for (int i = 0; i < 400; ++i) dbg_ctl(2);
  EXPECT_EQ(dbg_ctl_depth(), 0);
  EXPECT_EQ(com_dbg_ctl_bits, 0x10000u);  // slot 0: the first push
  dbg_reset_for_tests();
}

TEST(DbgCtl, PauseNestsOnce) {
  dbg_reset_for_tests();
  struct Step {
    int op;
    uint32_t watches;
    bool paused;
  } steps[] = {
      {14, DBG_WATCHES, false}, {16, 0, true},  {16, 0, true},  // a second pause keeps the remembered state
      {17, DBG_WATCHES, false}, {17, DBG_WATCHES, false},       // resume without pause changes nothing
      {16, 0, true},           {15, 0, false}, {17, 0, false},  // off while paused: the resume finds nothing
  };
  for (const Step& s : steps) {
    EXPECT_EQ(dbg_ctl(s.op) & DBG_WATCHES, s.watches) << s.op;
    EXPECT_EQ(dbg_ctl_paused(), s.paused) << s.op;
  }
  dbg_reset_for_tests();
}

// ---------------------------------------------------------------- the stop decision

using DbgStop = IiFixture;

int g_stops = 0;
void count_stop(IiExecBlock*, IiCtx*) { ++g_stops; }

TEST_F(DbgStop, TrapsBreakpointsAndSteps) {
  ii_inst_fns[kIiStepOp] = count_stop;
  struct Case {
    const char* what;
    uint32_t bits;
    uint16_t first_op;  // the first of NOP/TRAP, NOP, END
    uint8_t first_flags;
    int stops;
  } cases[] = {
      {"a breakpoint on a statement", 0x10000, INST_NOP, DBG_FLAG_STMT | DBG_FLAG_TRAP, 1},
      {"a TRAP with its flag clear stops through its own handler", 0x10000, INST_TRAP, DBG_FLAG_STMT, 0},
      {"a TRAP with its flag set is skipped", 0x10000, INST_TRAP, DBG_FLAG_STMT | DBG_FLAG_TRAP, 0},
      {"single step skips a TRAP with its flag clear", DBG_STEP, INST_TRAP, DBG_FLAG_STMT, 2},
      {"single step stops at a disabled TRAP", DBG_STEP, INST_TRAP, DBG_FLAG_STMT | DBG_FLAG_TRAP, 3},
      {"an interrupt stops like a step", DBG_INTERRUPT, INST_NOP, DBG_FLAG_STMT, 3},
      {"no statement start, no stop", DBG_STEP, INST_NOP, DBG_FLAG_TRAP, 2},
      {"step out waits for a RETURN", DBG_STOP_RETURN, INST_NOP, DBG_FLAG_STMT, 0},
      {"run to the end stops at the custom stop", DBG_STOP_END, INST_NOP, DBG_FLAG_STMT | DBG_FLAG_CUSTOM, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    uint8_t* b = block(1);
    op(b, 0, c.first_op, c.first_flags);
    op(b, 4, INST_NOP, DBG_FLAG_STMT);
    op(b, 8, INST_END, DBG_FLAG_STMT);
    reload();
    g_stops = 0;
    IiExecBlock req = request(1, 0);
    IiCtx ctx{};
    ii_prep(&req, &ctx);
    com_dbg_ctl_bits = c.bits;
    EXPECT_EQ(ii_run(&req, &ctx), 1);
    EXPECT_EQ(g_stops, c.stops);
  }
  com_dbg_ctl_bits = 0;
}

// The look-ups of a trap table: entries in compile order, the index by
// address, statements without code at address 0 never found.
TEST_F(DbgStop, FindTrapAndTheTrapBeforeAnAddress) {
  block(1);
  block(2);
  load();
  DbgBlk d;
  d.inst_arb = inst;
  struct T {
    uint16_t block, offset;
  } traps[] = {{2, 4}, {0, 0}, {1, 8}, {1, 0}};
  d.trap_cnt = 4;
  d.traps.assign(4 * 12, 0);
  for (uint32_t i = 0; i < 4; ++i) {
    put_le16(&d.traps[i * 12], traps[i].block);
    put_le16(&d.traps[i * 12 + 2], traps[i].offset);
  }
  d.trap_ndx = {1, 3, 2, 0};
  struct Case {
    uint16_t block, offset;
    int exact, prev;  // entry numbers, -1 none
  } cases[] = {
      {1, 0, 3, 3}, {1, 4, -1, 3}, {1, 8, 2, 2}, {1, 2000, -1, 2}, {2, 0, -1, 2}, {2, 4, 0, 0}, {2, 100, -1, 0},
  };
  for (const Case& c : cases) {
    uint32_t index = 99;
    const uint8_t* pc = at(c.block, c.offset);
    EXPECT_EQ(find_trap(&d, pc, &index) ? int(index) : -1, c.exact) << c.block << ":" << c.offset;
    EXPECT_EQ(find_prev_trap(&module, &d, pc, &index) ? int(index) : -1, c.prev) << c.block << ":" << c.offset;
  }
  EXPECT_FALSE(find_trap(&d, nullptr));
}

}  // namespace
