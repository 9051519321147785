// A process whose compiled code the tests assemble by hand: a loaded
// module whose instruction table and constant table are memory files of
// the session, a PCB with its predefined area 7, and the interpreter's
// handler table filled. Blocks are built in memory (block(n)) and written
// to the instruction table by load(); runs go through a scope level, as
// an event point does.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/fms.h"
#include "filemgr/macros.h"
#include "filemgr/rtmacros.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "session/la.h"
#include "foundation/com.h"
#include "filemgr/mmfile.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "interp/dbg.h"
#include "interp/ii.h"
#include "formats/inst.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "procrt/procrt.h"
#include "support/module_run.h"
#include "rtlib/rtlib.h"

// Handlers that count their calls and then run the handler they replaced.
inline std::map<uint16_t, int> g_ii_calls;
inline std::map<uint16_t, IiHandler> g_ii_saved;
template <uint16_t Op>
void ii_counted(IiExecBlock* blk, IiCtx* ctx) {
  ++g_ii_calls[Op];
  g_ii_saved[Op](blk, ctx);
}
template <uint16_t Op>
void ii_count() {
  g_ii_saved[Op] = ii_inst_fns[Op];
  ii_inst_fns[Op] = ii_counted<Op>;
}

class IiFixture : public ::testing::Test, public ModuleRun {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;  // faults are reported without asking the console
    com->com_gbl_scope = 1;
    restart_files();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    g_ii_calls.clear();
    g_ii_saved.clear();
    com_dbg_ctl_bits = 0;
    com->com_no_db_traps = 1;
    ut_dbg[0] = '\0';
    inst = mem_file([](FDB* f) { INIT_INST_FDB(f); });
    cnst = mem_file([](FDB* f) { INIT_MAP_FDB(f); });
    set_up_module(&pcb, inst, cnst, "ORDER ENTRY");
  }
  void TearDown() override {
    tear_down_module(&pcb);
    pl_on_cache(nullptr);
    os_set_user_record(nullptr);
    la_reset_for_tests();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    fmfi_reset_for_tests();
    fms_reset_for_tests();
    mmfile_reset_for_tests();
  }

  // The file manager afresh: no file open.
  static void restart_files() {
    fmfi_reset_for_tests();
    fms_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_EQ(fms_init(), 1);
  }

  template <class Init>
  ARB* mem_file(Init init) {
    FDB f;
    init(&f);
    EXPECT_EQ(FM_CREATE(&f, 1, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }

  // Block n (from 1) being assembled, zero-filled.
  uint8_t* block(size_t n) {
    if (blocks.size() < n) blocks.resize(n, std::vector<uint8_t>(kInstBlockSize, 0));
    return blocks[n - 1].data();
  }
  // Writes the assembled blocks as records 1, 2... of the instruction table.
  void load() {
    for (auto& b : blocks) write(inst, b);
  }
  // The same into a new instruction table of the module.
  void reload() {
    fm_rloc_free(&module);
    inst = mem_file([](FDB* f) { INIT_INST_FDB(f); });
    module.inst_arb = inst;
    load();
  }
  // Writes `n` constant records, each holding its record number.
  void constants(uint32_t n) {
    std::vector<uint8_t> rec(16, 0);
    for (uint32_t i = 1; i <= n; ++i) {
      put_le32(rec.data(), i);
      write(cnst, rec);
    }
  }
  static void write(ARB* a, std::vector<uint8_t>& rec) {
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  }
  // The instruction at an address of the loaded table.
  uint8_t* at(uint16_t blk, uint16_t off) { return MADDR(inst, blk) + off; }

  // Instruction builders: the header, then the operands of the layout.
  static uint8_t* op(uint8_t* b, uint16_t off, uint16_t opcode, uint8_t flags = 0) {
    put_le16(b + off, opcode);
    b[off + INST_OFF_FLAGS] = flags;
    return b + off;
  }
  static void go_to(uint8_t* b, uint16_t off, uint16_t blk, uint16_t to) {
    inst_addr_put(op(b, off, INST_GOTO) + GOTO_OFF_TARGET, InstAddr{blk, to});
  }
  static void on_overflow(uint8_t* b, uint16_t off, uint16_t blk, uint16_t to) {
    inst_addr_put(op(b, off, INST_OVERFLOW) + OVERFLOW_OFF_TARGET, InstAddr{blk, to});
  }
  static void abort_(uint8_t* b, uint16_t off, uint32_t msg, uint32_t cnst) {
    uint8_t* i = op(b, off, INST_ABORT);
    put_le32(i + ABORT_OFF_MSG, msg);
    put_le32(i + ABORT_OFF_CNST, cnst);
  }

  IiExecBlock request(uint16_t blk, uint16_t off) {
    IiExecBlock b{};
    b.pcb = &pcb;
    b.blk = blk;
    b.off = off;
    b.ep = 5;
    b.inst_arb = inst;
    return b;
  }
  // Runs the code at an address as an event point's level does; the
  // level's result (INVOC_OK when the code ended normally).
  uint32_t run(uint16_t blk, uint16_t off, IiExecBlock* out = nullptr) {
    IiExecBlock b = request(blk, off);
    uint32_t r = run_level(&b);
    if (out != nullptr) *out = b;
    return r;
  }
  // The same with a context the test keeps.
  uint32_t run_ctx(IiExecBlock* b, IiCtx* ctx) { return run_level(b, ctx); }

  ARB* inst = nullptr;
  ARB* cnst = nullptr;
  PCB pcb;
  std::vector<std::vector<uint8_t>> blocks;
};

// Runs that keep their request and context and catch, through the
// debugger's entry, the message a handler raises.
class IiCatchFixture : public IiFixture {
 protected:
  // Runs block 1 from offset 0 with a fresh context; the level's result.
  // The message a handler raised lands in `raised` (0: none).
  uint32_t go() {
    load();
    raised = 0;
    catch_raised(&raised);
    b = request(1, 0);
    ctx = IiCtx{};
    return run_ctx(&b, &ctx);
  }

  uint32_t raised = 0;
  IiExecBlock b{};
  IiCtx ctx{};
};
