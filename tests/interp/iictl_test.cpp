// The control-flow instructions run by hand-assembled blocks: packed and
// binary loops over loop blocks reached through IRA slots, GOSUB and
// RETURN with their masks, the ends of a process and of the session,
// ON OVERFLOW, TIMEOUT, the conditional branches and the operand lengths.
//
// A test NOP stands for a loop body or a statement: it records the T/F mask
// it sees and, when its reserved byte is non-zero, sets the mask to the
// value of that index in `masks`; a run stops after kNopGuard NOPs, so a
// loop that never ends fails instead of hanging.
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "foundation/pacdec.h"
#include "ii_fixture.h"
#include "pd_random.h"
#include "support/fuzz.h"
#include "foundation/codes.h"

namespace {

constexpr int kNopGuard = 100;

std::vector<uint32_t> g_ctl_seen;     // the masks the NOPs saw, in order
std::vector<uint32_t> g_masks;    // the masks a NOP can set (by its byte 3)

void test_nop(IiExecBlock*, IiCtx* ctx) {
  g_ctl_seen.push_back(ctx->tf_msk);
  if (ctx->pc[INST_OFF_RSV] != 0) ctx->tf_msk = g_masks.at(ctx->pc[INST_OFF_RSV]);
  if (g_ctl_seen.size() >= size_t(kNopGuard)) ctx->run_flags |= II_RUN_STOP;
  PC_ADJUST(kInstBareLen, ctx);
}

// Slots: 1 packed loop block, 2 binary loop block, 3 counter, 4 start,
// 5 limit, 6 step (each 9 bytes: a packed variable, or a 32-bit binary in
// its first 4 bytes).
class IiCtl : public IiCatchFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    std::memset(pd_block, 0xEE, sizeof pd_block);
    std::memset(bin_block, 0xEE, sizeof bin_block);
    slots = {nullptr, pd_block, bin_block, vals[0], vals[1], vals[2], vals[3]};
    module.ira = slots.data();
    module.ira_count = uint32_t(slots.size() - 1);
    g_ctl_seen.clear();
    g_masks = {0};
    ii_inst_fns[INST_NOP] = ii_inst_fns[INST_NOP + 1] = test_nop;
  }
  void TearDown() override {
    ii_on_dbg(nullptr, nullptr);
    IiFixture::TearDown();
  }


  static void nop(uint8_t* blk, uint16_t off, uint8_t set = 0) { op(blk, off, INST_NOP)[INST_OFF_RSV] = set; }
  static void ira(uint8_t* blk, uint16_t off, int reg, uint32_t slot) {
    put_le32(op(blk, off, uint16_t(INST_IRA_1 + 2 * (reg - 1))) + IRA_OFF_SLOT, slot);
  }
  static void addr_len(uint8_t* blk, uint16_t off, uint8_t reg, uint8_t len) {
    uint8_t* i = op(blk, off, INST_SET_ADDR_LEN);
    i[SET_ADDR_LEN_OFF_REG] = reg;
    i[SET_ADDR_LEN_OFF_LEN] = len;
  }
  static void beg_loop(uint8_t* blk, uint16_t off, uint16_t opcode, uint16_t exit, uint32_t slot) {
    uint8_t* i = op(blk, off, opcode);
    inst_addr_put(i + BEG_LOOP_OFF_EXIT, InstAddr{1, exit});
    put_le32(i + BEG_LOOP_OFF_SLOT, slot);
  }
  static void loop_cnv(uint8_t* blk, uint16_t off, uint8_t reg, uint8_t index_type, uint8_t value_type, uint8_t len) {
    uint8_t* i = op(blk, off, INST_LOOP_CNV);
    i[LOOP_CNV_OFF_REG] = reg;
    i[LOOP_CNV_OFF_INDEX_TYPE] = index_type;
    i[LOOP_CNV_OFF_VALUE_TYPE] = value_type;
    i[LOOP_CNV_OFF_VALUE_LEN] = len;
  }
  static void end_loop(uint8_t* blk, uint16_t off, uint16_t opcode, uint32_t slot) {
    put_le32(op(blk, off, opcode) + END_LOOP_OFF_SLOT, slot);
  }
  static void gosub(uint8_t* blk, uint16_t off, uint16_t target) {
    uint8_t* i = op(blk, off, INST_GOSUB);
    inst_addr_put(i + GOSUB_OFF_TARGET, InstAddr{1, target});
    inst_addr_put(i + GOSUB_OFF_RETURN, InstAddr{1, uint16_t(off + kInstGosubLen)});
    put_le32(i + GOSUB_OFF_TF, 10);
  }

  // A loop program: registers 1-4 from slots 3-6, BEG at 32, the body (one
  // NOP) at 44, END at 48, then END (the exit) at 56.
  void loop_program(uint16_t beg, uint16_t end) {
    uint8_t* p = block(1);
    for (int r = 1; r <= 4; ++r) ira(p, uint16_t(8 * (r - 1)), r, uint32_t(2 + r));
    beg_loop(p, 32, beg, 56, beg == INST_BEG_LOOP_PD ? 1 : 2);
    nop(p, 44);
    end_loop(p, 48, end, beg == INST_BEG_LOOP_PD ? 1 : 2);
    op(p, 56, INST_END);
  }
  // A packed variable: value x 10^-scale.
  void set_pd(int i, int32_t scaled, uint8_t scale) {
    pd_cvp(vals[i], kPdFastLen, scaled);
    vals[i][kPdFastLen] = scale;
  }
  void set_bin(int i, int32_t v) { put_le32(vals[i], uint32_t(v)); }
  int32_t counter_bin() const { return int32_t(get_le32(vals[0])); }
  int32_t counter_pd() const { return pd_cvb(vals[0], kPdFastLen); }
  int runs() const { return int(g_ctl_seen.size()); }

  uint8_t pd_block[kLoopPdSize];
  uint8_t bin_block[kLoopBinSize];
  uint8_t vals[4][kLoopPdCounterLen] = {};
  std::vector<uint8_t*> slots;
};

// Packed loops: the body runs while the counter has not passed the limit
// in the step's direction; the counter ends at its last value inside the
// range, in its scale.
TEST_F(IiCtl, PackedLoopsRunTheirBodyAndLeaveTheLastCounter) {
  struct Case {
    const char* what;
    int32_t from, to, step;
    uint8_t from_scale, to_scale, step_scale;
    int runs;
    int32_t counter;  // x 10^counter_scale
    uint8_t counter_scale;
  } cases[] = {
      {"1 to 3", 1, 3, 1, 0, 0, 0, 3, 3, 0},
      {"1 to 0 runs none", 1, 0, 1, 0, 0, 0, 0, 1, 0},
      {"3 to 1 step -1", 3, 1, -1, 0, 0, 0, 3, 1, 0},
      {"10 to 1 step -4", 10, 1, -4, 0, 0, 0, 3, 2, 0},
      {"5 to 5 once", 5, 5, 1, 0, 0, 0, 1, 5, 0},
      {"1.0 to 2 step 0.5", 10, 2, 5, 1, 0, 1, 3, 20, 1},
      {"0.25 to 1 step 0.25, one scale", 25, 100, 25, 2, 2, 2, 4, 100, 2},
      {"2 to 1.5 step -0.25", 2, 15, -25, 0, 1, 2, 3, 150, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    reload();
    g_ctl_seen.clear();
    loop_program(INST_BEG_LOOP_PD, INST_END_LOOP_PD);
    set_pd(1, c.from, c.from_scale);
    set_pd(2, c.to, c.to_scale);
    set_pd(3, c.step, c.step_scale);
    EXPECT_EQ(go(), INVOC_OK);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(counter_pd(), c.counter);
    EXPECT_EQ(vals[0][kPdFastLen], c.counter_scale);
    EXPECT_EQ(get_le32(pd_block + LOOP_PD_BACK), 0u) << "the loop is no longer active";
  }
}

// Binary loops compute in 64 bits: a step that carries the counter past
// the 32-bit range has passed the limit, and the counter keeps its last
// value; the distance to the limit never wraps either.
TEST_F(IiCtl, BinaryLoopsNeverWrap) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* what;
    int32_t from, to, step;
    int runs;
    int32_t counter;
  } cases[] = {
      {"limit equal to start runs once", 7, 7, 1, 1, 7},
      {"1 to 3", 1, 3, 1, 3, 3},
      {"1 to 0 runs none", 1, 0, 1, 0, 1},
      {"3 to 1 step -1", 3, 1, -1, 3, 1},
      {"a step past the top", kMax - 1, kMax, 2, 1, kMax - 1},
      {"a step past the bottom", kMin + 1, kMin, -5, 1, kMin + 1},
      {"a distance beyond 32 bits", -2, kMax, kMax, 2, kMax - 2},
      {"from the bottom to the top", kMin, kMax, kMax, 3, kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    reload();
    g_ctl_seen.clear();
    loop_program(INST_BEG_LOOP_BIN, INST_END_LOOP_BIN);
    set_bin(1, c.from);
    set_bin(2, c.to);
    set_bin(3, c.step);
    EXPECT_EQ(go(), INVOC_OK);
    EXPECT_EQ(runs(), c.runs);
    EXPECT_EQ(counter_bin(), c.counter);
    EXPECT_EQ(get_le32(bin_block + LOOP_BIN_BACK), 0u);
  }
}

// The packed fast path checks its sum: an overflow raises 300540 (here
// caught by ON OVERFLOW) and leaves the counter as it was.
TEST_F(IiCtl, PackedCounterOverflowRaisesAndKeepsTheCounter) {
  uint8_t* p = block(1);
  on_overflow(p, 0, 1, 68);
  for (int r = 1; r <= 4; ++r) ira(p, uint16_t(8 + 8 * (r - 1)), r, uint32_t(2 + r));
  beg_loop(p, 40, INST_BEG_LOOP_PD, 64, 1);
  nop(p, 52);
  end_loop(p, 56, INST_END_LOOP_PD, 1);
  op(p, 64, INST_END);
  nop(p, 68);  // the overflow routine
  op(p, 72, INST_END);
  set_pd(1, 0, 0);
  set_pd(2, 0, 0);
  set_pd(3, 5, 0);
  // 999999999999998 (15 digits) to 999999999999999 step 5: the sum does not fit.
  uint8_t big[kPdFastLen] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x8C};
  std::memcpy(vals[1], big, kPdFastLen);
  std::memcpy(vals[2], big, kPdFastLen);
  vals[2][7] = 0x9C;
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_EQ(runs(), 2) << "the body once, then the overflow routine";
  EXPECT_EQ(std::memcmp(vals[0], big, kPdFastLen), 0) << "the counter is untouched";
}

// A packed counter whose sum needs more than 15 digits gives up decimals.
TEST_F(IiCtl, PackedSumFitsByDroppingDecimals) {
  loop_program(INST_BEG_LOOP_PD, INST_END_LOOP_PD);
  // 99999999999999.8 (scale 1) to 999999999999999 step 1.
  uint8_t start[kPdFastLen] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x8C};
  std::memcpy(vals[1], start, kPdFastLen);
  vals[1][kPdFastLen] = 1;
  set_pd(2, 0, 0);
  std::memcpy(vals[2], start, kPdFastLen);
  vals[2][7] = 0x9C;
  set_pd(3, 1, 0);
  // Stop after the second body run: the counter was fitted once.
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_GE(runs(), 2);
  EXPECT_EQ(vals[0][kPdFastLen], 0) << "one decimal given up";
}

TEST_F(IiCtl, EndLoopOfALoopNotActiveRaises100910) {
  for (uint16_t end : {INST_END_LOOP_PD, INST_END_LOOP_BIN}) {
    SCOPED_TRACE(end);
    blocks.clear();
    reload();
    bool binary = end == INST_END_LOOP_BIN;
    uint8_t* p = block(1);
    ira(p, 0, 1, 3);
    end_loop(p, 8, end, binary ? 2 : 1);
    op(p, 16, INST_END);
    put_le32(binary ? bin_block + LOOP_BIN_BACK : pd_block + LOOP_PD_BACK, 0);
    EXPECT_EQ(go(), INVOC_RUN_ERROR);
    EXPECT_EQ(raised, 100910u);
  }
}

// LOOP_CNV: a packed value for a binary index loses its decimals; a binary
// value for a packed index becomes 8 digit bytes of scale 0.
TEST_F(IiCtl, LoopConversionsGiveTheIndexForm) {
  uint8_t* p = block(1);
  ira(p, 0, 2, 4);
  loop_cnv(p, 8, 2, 5, 12, 9);
  ira(p, 16, 3, 5);
  loop_cnv(p, 24, 3, 12, 5, 2);
  op(p, 32, INST_END);
  set_pd(1, -127, 1);
  put_le16(vals[2], uint16_t(-7));
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_EQ(ctx.reg[1], ctx.work[1].pd);
  EXPECT_EQ(int32_t(get_le32(ctx.reg[1])), -12);
  EXPECT_EQ(ctx.len[1], 9);
  EXPECT_EQ(ctx.reg[2], ctx.work[2].pd);
  EXPECT_EQ(pd_cvb(ctx.reg[2], kPdFastLen), -7);
  EXPECT_EQ(ctx.reg[2][kPdFastLen], 0);
  EXPECT_EQ(ctx.len[2], 9);
}

TEST_F(IiCtl, SetAddrLenSetsTheLengthRegister) {
  uint8_t* p = block(1);
  addr_len(p, 0, 2, 7);
  addr_len(p, 8, 9, 33);  // any other register is the fourth
  addr_len(p, 16, 1, 9);
  op(p, 24, INST_END);
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_EQ(ctx.len[0], 9);
  EXPECT_EQ(ctx.len[1], 7);
  EXPECT_EQ(ctx.len[3], 33);
}

// Nested GOSUBs: each routine starts with the mask unset and each RETURN
// gives its caller's mask back; the frames are gone at the end.
TEST_F(IiCtl, NestedGosubsReturnWithEachCallersMask) {
  constexpr uint32_t kA = 0x1FF, kB = 0x2BF;
  g_masks = {0, kA, kB};
  uint8_t* p = block(1);
  nop(p, 0, 1);   // mask A
  gosub(p, 4, 40);
  nop(p, 20);     // back: A
  op(p, 24, INST_END);
  nop(p, 40, 2);  // inside: unset; mask B
  gosub(p, 44, 80);
  nop(p, 60);     // back: B
  op(p, 64, INST_RETURN);
  nop(p, 80);     // inside: unset
  op(p, 84, INST_RETURN);
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_EQ(g_ctl_seen, (std::vector<uint32_t>{kTfUnset, kTfUnset, kTfUnset, kB, kA}));
  EXPECT_EQ(ctx.gosub[0], nullptr);
  EXPECT_EQ(ctx.gosub[1], nullptr);
  EXPECT_EQ(b.tf_final, kA);
}

TEST_F(IiCtl, ReturnWithoutGosubRaises300410) {
  op(block(1), 0, INST_RETURN);
  op(block(1), 4, INST_END);
  EXPECT_EQ(go(), INVOC_RUN_ERROR);
  EXPECT_EQ(raised, 300410u);
}

// The ends: END PROC 2, EXIT 3 in a subroutine-type invocation and 2
// otherwise, LOGOUT 24 or (at once) 25.
TEST_F(IiCtl, EndsOfAProcessAndOfTheSession) {
  struct Case {
    const char* what;
    uint16_t opcode;
    uint8_t flag;  // LOGOUT's flag
    uint8_t kind;  // the invocation type of the process
    uint32_t result;
  } cases[] = {
      {"END PROC", INST_END_PROC, 0, INVOC_TYPE_SUB, INVOC_END},
      {"EXIT of a subroutine", INST_EXIT, 0, INVOC_TYPE_SUB, INVOC_EXIT},
      {"EXIT of a related process", INST_EXIT, 0, INVOC_TYPE_REL, INVOC_END},
      {"EXIT of a detached process", INST_EXIT, 0, INVOC_TYPE_DET, INVOC_END},
      {"LOGOUT", INST_LOGOUT, 0, INVOC_TYPE_SUB, INVOC_END_SESSION},
      {"LOGOUT at once", INST_LOGOUT, 1, INVOC_TYPE_SUB, INVOC_LOGOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    reload();
    g_ctl_seen.clear();
    pcb.invoc[INVOC_KIND] = c.kind;
    uint8_t* p = block(1);
    gosub(p, 0, 20);
    op(p, 16, INST_END);
    op(p, 20, c.opcode)[LOGOUT_OFF_FLAG] = c.flag;
    nop(p, 28);
    EXPECT_EQ(go(), c.result);
    EXPECT_EQ(runs(), 0);
  }
}

// TIMEOUT: the value of register 1 in seconds (negative counts as 0),
// packed decimals (a fixed value's from the instruction) dropped; TIMEOUT_CLR clears the target.
TEST_F(IiCtl, TimeoutTakesItsValueAndClears) {
  struct Case {
    const char* what;
    uint8_t type, len, sign;
    int32_t value;  // binary, or packed x 10^scale
    uint8_t scale;
    int32_t seconds;
  } cases[] = {
      {"binary 4", 5, 4, 1, 30, 0, 30},
      {"binary 2 negative", 5, 2, 1, -5, 0, 0},
      {"binary 2 unsigned", 5, 2, 0, 0xFFFF, 0, 65535},
      {"binary 1", 5, 1, 1, 9, 0, 9},
      {"packed variable 12.5", 12, 9, 0, 125, 1, 12},
      {"packed variable negative", 12, 9, 0, -3, 0, 0},
      {"packed", 8, 8, 0, 42, 0, 42},
      {"packed of 2 decimals 12.50", 8, 8, 0, 1250, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    reload();
    uint8_t* p = block(1);
    ira(p, 0, 1, 3);
    uint8_t* i = op(p, 8, INST_TIMEOUT);
    inst_addr_put(i + TIMEOUT_OFF_TARGET, InstAddr{1, 24});
    i[TIMEOUT_OFF_TYPE] = c.type;
    i[TIMEOUT_OFF_LEN] = c.len;
    i[TIMEOUT_OFF_SIGNED] = c.sign;
    i[TIMEOUT_OFF_SCALE] = c.type == 8 ? c.scale : 0;
    op(p, 20, INST_END);
    std::memset(vals[0], 0, sizeof vals[0]);
    if (c.type == 5) {
      put_le32(vals[0], uint32_t(c.value));
    } else {
      set_pd(0, c.value, c.scale);
    }
    EXPECT_EQ(go(), INVOC_OK);
    EXPECT_EQ(ctx.timeout, c.seconds);
    EXPECT_EQ(ctx.timeout_pc, at(1, 24));
  }
  blocks.clear();
  reload();
  uint8_t* p = block(1);
  ira(p, 0, 1, 3);
  uint8_t* i = op(p, 8, INST_TIMEOUT);
  inst_addr_put(i + TIMEOUT_OFF_TARGET, InstAddr{1, 24});
  i[TIMEOUT_OFF_TYPE] = 5;
  i[TIMEOUT_OFF_LEN] = 4;
  op(p, 20, INST_TIMEOUT_CLR);
  op(p, 24, INST_END);
  EXPECT_EQ(go(), INVOC_OK);
  EXPECT_EQ(ctx.timeout, -1);
  EXPECT_EQ(ctx.timeout_pc, nullptr);
}

// BR_COND jumps and EXIT_COND ends the event point when their code is the
// mask's bits 8-15.
TEST_F(IiCtl, ConditionalBranchAndExitFollowTheMasksCode) {
  g_masks = {0, 0x1FF};
  for (bool set : {false, true}) {
    SCOPED_TRACE(set);
    blocks.clear();
    reload();
    g_ctl_seen.clear();
    uint8_t* p = block(1);
    nop(p, 0, set ? 1 : 0);
    uint8_t* i = op(p, 4, INST_BR_COND);
    i[BR_COND_OFF_CODE] = 1;
    inst_addr_put(i + BR_COND_OFF_TARGET, InstAddr{1, 24});
    nop(p, 16);  // skipped by the branch
    op(p, 20, INST_END);
    op(p, 24, INST_EXIT_COND)[EXIT_COND_OFF_CODE] = 1;
    nop(p, 36);  // reached only when the exit did not end the run
    op(p, 40, INST_END);
    EXPECT_EQ(go(), INVOC_OK);
    EXPECT_EQ(runs(), set ? 1 : 2);
  }
}

// ON OVERFLOW with block 65535 clears a target set before: 300540 then
// ends the event point; ABORT's constant 0 stays none.
TEST_F(IiCtl, OverflowWithoutTargetClearsAndAbortWithoutConstantRuns) {
  uint8_t* p = block(1);
  on_overflow(p, 0, 1, 40);
  inst_addr_put(op(p, 8, INST_OVERFLOW) + OVERFLOW_OFF_TARGET, InstAddr{kInstNoCode, 0});
  abort_(p, 16, 300540, 0);
  op(p, 28, INST_END);
  nop(p, 40);
  op(p, 44, INST_END);
  EXPECT_EQ(go(), INVOC_RUN_ERROR);
  EXPECT_EQ(raised, 300540u);
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(ctx.overflow_pc, nullptr);
  EXPECT_EQ(get_le32(at(1, 8 + OVERFLOW_OFF_TARGET)), 0u);
  EXPECT_EQ(get_le32(at(1, 16 + ABORT_OFF_CNST)), 0u);
  EXPECT_EQ(go(), INVOC_RUN_ERROR) << "relocated once, runs again";
}

// ---------------------------------------------------------------- END LOOP on scaled integers

// The step of a packed counter on 16-byte values: the counter, step and
// limit aligned on their largest scale, the sum compared with the limit,
// then fitted into 15 digits by giving up at most two decimals; with one
// scale, the 8-byte sum first. 'n' loops back, 'd' is done, 'f' fails.
char wide_end_loop(uint8_t* counter, const uint8_t* lb) {
  int dir = int8_t(lb[LOOP_PD_DIR]);
  uint8_t cs = counter[kPdFastLen], ls = lb[LOOP_PD_LIMIT_SCALE], ss = lb[LOOP_PD_STEP_SCALE];
  if (cs == ls && cs == ss) {
    uint8_t sum[kPdFastLen];
    std::memcpy(sum, counter, kPdFastLen);
    if (pd_fast_add(sum, lb + LOOP_PD_STEP)) {
      if (pd_fast_cmp(sum, lb + LOOP_PD_LIMIT) == dir) return 'd';
      std::memcpy(counter, sum, kPdFastLen);
      return 'n';
    }
    if (cs == 0) return 'f';
  }
  int s = std::max({int(cs), int(ls), int(ss)});
  uint8_t c[16], st[16], l[16];
  auto widen = [&](uint8_t* out, const uint8_t* d, int from) {
    return pd_set(out, 16, d, kPdFastLen) && pd_shft(out, 16, s - from);
  };
  if (!widen(c, counter, cs) || !widen(st, lb + LOOP_PD_STEP, ss) || !widen(l, lb + LOOP_PD_LIMIT, ls) ||
      !pd_add(c, 16, st, 16))
    return 'f';
  if (pd_cmp(c, 16, l, 16) == dir) return 'd';
  uint8_t fit[kPdFastLen];
  for (int dropped = 0; !pd_set(fit, kPdFastLen, c, 16); ++dropped, --s) {
    if (dropped == 2 || s == 0) return 'f';
    pd_shftn(c, 16, -1);
  }
  std::memcpy(counter, fit, kPdFastLen);
  counter[kPdFastLen] = uint8_t(s);
  return 'n';
}

// The case a loop's body plants: the counter and the loop block's limit,
// step and direction, then the body stops the run when it is reached again.
struct LoopCase {
  uint8_t counter[kLoopPdCounterLen];
  uint8_t limit[kLoopPdCounterLen];
  uint8_t step[kLoopPdCounterLen];
};
LoopCase g_loop_case;
int g_body_runs = 0;
void plant_body(IiExecBlock* blk, IiCtx* ctx) {
  if (++g_body_runs == 1) {
    uint8_t* lb = ii_ira(blk, 1);
    std::memcpy(ctx->reg[0], g_loop_case.counter, kLoopPdCounterLen);
    std::memcpy(lb + LOOP_PD_LIMIT, g_loop_case.limit, kLoopPdCounterLen);
    std::memcpy(lb + LOOP_PD_STEP, g_loop_case.step, kLoopPdCounterLen);
    bool neg = (g_loop_case.step[kPdFastLen - 1] & 0x0F) == (com->com_pd_minus_one[7] & 0x0F);
    lb[LOOP_PD_DIR] = uint8_t(int8_t(neg ? -1 : 1));
  } else {
    ctx->run_flags |= II_RUN_STOP;
  }
  PC_ADJUST(kInstBareLen, ctx);
}

// Random counters, steps and limits of every sign nibble, every pair of
// scales from 0 to 20 for the counter and the step (the first 441 rounds
// walk them) and a few far beyond, values at the edge of 15 digits, hidden
// digits (zeros, trailing zeros, rounding ties), damaged nibbles: END LOOP
// leaves the counter bytes, the outcome and the message the 16-byte path
// gives. A fuzz target (support/fuzz.h).
class IiCtlFuzz : public IiCtl {};

TEST_F(IiCtlFuzz, PackedLoopStepsMatchThe16BytePath) {
  const uint32_t seed = fuzz_seed(20261217);
  std::mt19937_64 rng(seed);
  const int kCases = fuzz_rounds(3000);
  int outcomes[3] = {};
  for (int n = 0; n < kCases; ++n) {
    auto value = [&](uint8_t* out, uint8_t scale) {
      std::vector<uint8_t> b = pd_pick(rng, 3) == 0 ? hidden_pd(rng, kPdFastLen) : random_pd(rng, kPdFastLen);
      std::memcpy(out, b.data(), kPdFastLen);
      out[kPdFastLen] = scale;
    };
    auto scale = [&]() { return uint8_t(pd_pick(rng, 20) == 0 ? 25 + pd_pick(rng, 200) : pd_pick(rng, 21)); };
    uint8_t cs = n < 441 ? uint8_t(n % 21) : scale();
    value(g_loop_case.counter, cs);
    value(g_loop_case.limit, pd_pick(rng, 2) == 0 ? cs : scale());
    value(g_loop_case.step, n < 441 ? uint8_t(n / 21) : pd_pick(rng, 2) == 0 ? cs : scale());
    uint8_t lb[kLoopPdSize] = {};
    std::memcpy(lb + LOOP_PD_LIMIT, g_loop_case.limit, kLoopPdCounterLen);
    std::memcpy(lb + LOOP_PD_STEP, g_loop_case.step, kLoopPdCounterLen);
    bool neg = (g_loop_case.step[kPdFastLen - 1] & 0x0F) == (com->com_pd_minus_one[7] & 0x0F);
    lb[LOOP_PD_DIR] = uint8_t(int8_t(neg ? -1 : 1));
    uint8_t want[kLoopPdCounterLen];
    std::memcpy(want, g_loop_case.counter, sizeof want);
    char outcome = wide_end_loop(want, lb);

    blocks.clear();
    reload();
    loop_program(INST_BEG_LOOP_PD, INST_END_LOOP_PD);
    ii_inst_fns[INST_NOP] = ii_inst_fns[INST_NOP + 1] = plant_body;
    g_body_runs = 0;
    set_pd(1, 0, 0);
    set_pd(2, 1, 0);
    set_pd(3, 1, 0);
    uint32_t r = go();
    std::ostringstream why;
    why << fuzz_where(seed, n) << ": scales " << int(cs) << " " << int(g_loop_case.limit[kPdFastLen]) << " "
        << int(g_loop_case.step[kPdFastLen]) << ", the 16-byte path gives " << outcome;
    char got = raised != 0 ? 'f' : g_body_runs == 2 ? 'n' : 'd';
    ASSERT_EQ(got, outcome) << why.str();
    ASSERT_EQ(r, outcome == 'f' ? uint32_t(INVOC_RUN_ERROR) : uint32_t(INVOC_OK)) << why.str();
    if (outcome == 'f') {
      ASSERT_EQ(raised, 300540u) << why.str();
    }
    ASSERT_EQ(std::vector<uint8_t>(vals[0], vals[0] + kLoopPdCounterLen), std::vector<uint8_t>(want, want + sizeof want))
        << why.str();
    ++outcomes[outcome == 'n' ? 0 : outcome == 'd' ? 1 : 2];
  }
  for (int o : outcomes) EXPECT_GT(o, kCases / 20);
}

// LOOP_CNV of a packed value for a binary index: its integer part as a
// 32-bit word, or 300540 beyond that range, as the 16-byte path gives it.
TEST_F(IiCtl, PackedValuesForABinaryIndexMatchThe16BytePath) {
  std::mt19937_64 rng(20261218);
  int fitted = 0, refused = 0;
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> b = random_pd(rng, kPdFastLen);
    uint8_t scale = uint8_t(pd_pick(rng, 20) == 0 ? 25 + pd_pick(rng, 200) : pd_pick(rng, 16));
    std::memcpy(vals[1], b.data(), kPdFastLen);
    vals[1][kPdFastLen] = scale;
    uint8_t w[16] = {}, lo[16], hi[16];
    bool ok = pd_set(w, 16, b.data(), kPdFastLen) != 0;
    pd_shftn(w, 16, -int(scale));
    pd_cvp(lo, 16, std::numeric_limits<int32_t>::min());
    pd_cvp(hi, 16, std::numeric_limits<int32_t>::max());
    ok = ok && pd_cmp(w, 16, lo, 16) >= 0 && pd_cmp(w, 16, hi, 16) <= 0;
    blocks.clear();
    reload();
    uint8_t* p = block(1);
    ira(p, 0, 2, 4);
    loop_cnv(p, 8, 2, 5, 12, 9);  // a packed variable for a binary index
    op(p, 16, INST_END);
    uint32_t r = go();
    ASSERT_EQ(r, ok ? uint32_t(INVOC_OK) : uint32_t(INVOC_RUN_ERROR)) << "case " << n;
    if (ok) {
      ASSERT_EQ(int32_t(get_le32(ctx.work[1].pd)), pd_cvb(w, 16)) << "case " << n;
    }
    ++(ok ? fitted : refused);
  }
  EXPECT_GT(fitted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
