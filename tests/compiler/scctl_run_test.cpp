// Loops compiled from BEG LOOP and END LOOP statements and run by the
// interpreter: the body's passes are counted at END LOOP, and the index
// field (0LA "I" binary, "P" packed) holds the last counter afterwards. A
// routine that calls itself through GOSUB without end stops at the depth
// limit with a run-time error.
#include <gtest/gtest.h>

#include "foundation/foundation.h"
#include "session/la.h"
#include "interp/interp.h"
#include "foundation/pacdec.h"
#include "sc_run_fixture.h"

namespace {

// END LOOP's passes (both entries of each END LOOP pair counted).
int g_passes = 0;
IiHandler g_end_loop[4];
template <int I>
void counted(IiExecBlock* blk, IiCtx* ctx) {
  ++g_passes;
  g_end_loop[I](blk, ctx);
}

class ScCtlRun : public ScRunSession {
 protected:
  void SetUp() override {
    slots.clear();  // the cases set the fixture up again
    values.clear();
    ScRunSession::SetUp();
    field({"0LA", "I", kElemBinary, 4, 0, true});
    field({"0LA", "P", kElemPackedV, 9});
    g_passes = 0;
    const uint16_t ops[4] = {INST_END_LOOP_PD, INST_END_LOOP_PD + 1, INST_END_LOOP_BIN, INST_END_LOOP_BIN + 1};
    const IiHandler wraps[4] = {counted<0>, counted<1>, counted<2>, counted<3>};
    for (int i = 0; i < 4; ++i) {
      g_end_loop[i] = ii_inst_fns[ops[i]];
      ii_inst_fns[ops[i]] = wraps[i];
    }
  }
  // The loop control area the compile asked for (the module's last
  // data-layout entry) becomes a slot of its own.
  void control_area() {
    uint32_t ctl = get_le32(pc.em + EM_DLF_CNT);
    ASSERT_EQ(ctl, slots.size() + 1);
    field({"TST", "LOOP CONTROL", kElemAlpha, kLoopPdSize});
  }
};

TEST_F(ScCtlRun, CompiledLoopsRunTheirBodies) {
  struct Case {
    const char* what;
    const char* index;
    const char *from, *to, *step;
    int passes;
    int32_t last;
  } cases[] = {
      {"packed 1 to 3", "P", "1", "3", "1", 3, 3},
      {"packed 1 to 0", "P", "1", "0", "1", 0, 1},
      {"packed 3 to 1 step -1", "P", "3", "1", "-1", 3, 1},
      {"binary 7 to 7", "I", "7", "7", "1", 1, 7},
      {"binary 1 to 3", "I", "1", "3", "1", 3, 3},
      {"binary 2 to 1 step -1", "I", "2", "1", "-1", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    put_le32(pc.em + EM_DLF_CNT, uint32_t(slots.size()));  // data-layout numbers past the fields' slots
    add(1, 10, "", "BEG LOOP", {c.index, c.from, c.to, c.step});
    add(1, 20, "", "END LOOP", {c.index});
    ASSERT_EQ(compile(), 1) << first_msg();
    bool binary = std::string(c.index) == "I";
    control_area();
    EXPECT_EQ(run(), INVOC_OK) << raised() << " " << ut_dbg;
    EXPECT_EQ(g_passes, c.passes);
    std::string v = value(c.index, binary ? 4 : 9, "0LA");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
    EXPECT_EQ(binary ? int32_t(get_le32(p)) : pd_cvb(p, kPdFastLen), c.last);
  }
}

// GOSUBs run (both entries of the instruction); past a bound the wrapper
// ends the run with a message of its own, so a run without a limit fails
// instead of taking all memory.
int g_gosubs = 0;
IiHandler g_gosub[2];
constexpr uint32_t kMsgNoLimit = 999999;
template <int I>
void counted_gosub(IiExecBlock* blk, IiCtx* ctx) {
  if (++g_gosubs > int(2 * kIiGosubDepthMax)) {
    err_handler(ctx, blk, kMsgNoLimit);
    return;
  }
  g_gosub[I](blk, ctx);
}

class ScGosubRun : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    g_gosubs = 0;
    for (int i = 0; i < 2; ++i) {
      g_gosub[i] = ii_inst_fns[INST_GOSUB + i];
      ii_inst_fns[INST_GOSUB + i] = i == 0 ? counted_gosub<0> : counted_gosub<1>;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) ii_inst_fns[INST_GOSUB + i] = g_gosub[i];
    ScRunSession::TearDown();
  }
  // GOSUB `outer`, then END; the routine `outer` calls `inner` through
  // GOSUB and returns; `inner`, when it is another, returns at once.
  void compile_routines(const char* outer, const char* inner) {
    add(1, 10, "", "GOSUB", {"TST", outer});
    add(1, 20, "", "END");
    add(1, 30, "", "LABEL", {outer});
    add(1, 40, "", "GOSUB", {"TST", inner});
    add(1, 50, "", "RETURN");
    if (std::string(inner) != outer) {
      add(1, 60, "", "LABEL", {inner});
      add(1, 70, "", "RETURN");
    }
    ASSERT_EQ(compile(), 1) << first_msg();
  }
};

TEST_F(ScGosubRun, ARoutineThatCallsItselfForEverEndsAtTheDepthLimit) {
  compile_routines("AGAIN", "AGAIN");
  const size_t entries = ii_pif_entries().size();
  EXPECT_EQ(run(), INVOC_RUN_ERROR);
  EXPECT_EQ(ii_pif_entries().size(), entries) << "the frames' markers left the PASS list";
  EXPECT_EQ(raised(), 300420u) << "the stack-overflow message";
  // Every GOSUB up to the limit ran; the one past it was refused.
  EXPECT_EQ(g_gosubs, int(kIiGosubDepthMax) + 1);
  // The message says what happened.
  LaMsg m{};
  ASSERT_EQ(la_source_reader("00", "ENG", 300420, &m), 1);
  EXPECT_NE(std::string(m.text, m.len).find("Stack overflow: GOSUB"), std::string::npos);
}

// Nested GOSUBs below the limit return in order.
TEST_F(ScGosubRun, NestedGosubsBelowTheLimitReturn) {
  compile_routines("ONE", "TWO");
  EXPECT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(g_gosubs, 2);
}

}  // namespace
