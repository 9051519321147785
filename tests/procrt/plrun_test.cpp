// A module read from its EM file runs like the module compiled in memory:
// the same event point through the interpreter gives the same result and
// runs the same instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "interp/interp_testseam.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/module_run.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "pl_fixture.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plrloc.h"
#include "rtlib/rtlib.h"

namespace {

std::map<uint16_t, int> g_calls;
IiHandler g_nop;
void counted_nop(IiExecBlock* blk, IiCtx* ctx) {
  ++g_calls[INST_NOP];
  g_nop(blk, ctx);
}

class PlRun : public PlDiskSession {
 protected:
  void SetUp() override {
    PlDiskSession::SetUp();
    plem_reset_for_tests();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    com->com_no_db_traps = 1;
    ut_dbg[0] = '\0';
    g_calls.clear();
    g_nop = ii_inst_fns[INST_NOP];
    ii_inst_fns[INST_NOP] = counted_nop;
    pdf7.assign(700, 0);
    pcb.pdf7 = pdf7.data();
    std::memset(dproc, ' ', sizeof dproc);
    dproc[0] = PT_MENU;
    std::memcpy(dproc + 1, "ORDERS", 6);
    put_le32(dproc + 72, 4711);
    put_le32(dproc + 76, 5);
  }
  void TearDown() override {
    for (PlModule* m : {&built, &read}) pl_rloc_free(m);
    pl_free_em(loaded);
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    plem_reset_for_tests();
    PlDiskSession::TearDown();
  }

  // Event point 1: ON OVERFLOW to the end, five NOPs, an ABORT 300540
  // naming a constant (which the overflow target catches), a NOP jumped
  // over, the END.
  void compile() {
    ASSERT_EQ(pc_prep(&pc), 1);
    pc_fill_hdr(&pc, dproc);
    uint8_t entry[4];
    put_overflow_abort_ep1(pc, entry);
    if (HasFatalFailure()) return;
    pc_bld_dla(&pc);
  }

  // Runs event point 1 of a module as its level does: the result.
  uint32_t run_ep1(PlModule* m) {
    pcb.module = m;
    EXPECT_EQ(pl_rloc(&pcb), 1) << ut_dbg;
    InstAddr at = inst_addr_get(m->ep_code[1]);
    IiExecBlock b{};
    b.pcb = &pcb;
    b.blk = at.block;
    b.off = at.offset;
    b.ep = 1;
    b.inst_arb = m->inst_arb;
    return run_level(&b);
  }

  uint8_t dproc[440];
  std::vector<uint8_t> pdf7;
  PlModule built{}, read{};
  uint8_t* loaded = nullptr;
};

TEST_F(PlRun, LoadedModuleRunsEventPointOneLikeTheCompiledOne) {
  compile();
  ASSERT_EQ(pl_put(pc.em), 1);  // from the stored form, before anything runs
  pl_module_of(&built, pc.em);
  uint32_t r_built = run_ep1(&built);
  int nops_built = g_calls[INST_NOP];

  ASSERT_EQ(load_em(dproc, &pcb, &loaded), 1) << pcb.result;
  g_calls.clear();
  pl_module_of(&read, loaded);
  uint32_t r_read = run_ep1(&read);
  EXPECT_EQ(r_read, r_built);
  EXPECT_EQ(r_built, uint32_t(INVOC_OK));
  EXPECT_EQ(g_calls[INST_NOP], nops_built);
  EXPECT_EQ(nops_built, 5);
  // The ABORT's constant became the address of the loaded constant record.
  InstAddr at = inst_addr_get(read.ep_code[1]);
  uint8_t* ab = pl_inst_addr(read.inst_arb, at.block, uint16_t(at.offset + kInstOverflowLen + 20));
  EXPECT_EQ(inst_op(ab), INST_ABORT + 1);
  EXPECT_EQ(bytes(pl_rloc_addr(&read, ab + ABORT_OFF_CNST), 5), "HELLO");
}

}  // namespace
