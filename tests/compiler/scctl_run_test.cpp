// Loops compiled from BEG LOOP and END LOOP statements and run by the
// interpreter: the body's passes are counted at END LOOP, and the index
// field (0LA "I" binary, "P" packed) holds the last counter afterwards.
#include <gtest/gtest.h>

#include "foundation/os.h"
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
    ASSERT_EQ(compile(), 1) << (reports().empty() ? 0 : reports()[0].msg);
    bool binary = std::string(c.index) == "I";
    control_area();
    EXPECT_EQ(run(), INVOC_OK) << raised() << " " << ut_dbg;
    EXPECT_EQ(g_passes, c.passes);
    std::string v = value(c.index, binary ? 4 : 9, "0LA");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
    EXPECT_EQ(binary ? int32_t(get_le32(p)) : pd_cvb(p, kPdFastLen), c.last);
  }
}

}  // namespace
