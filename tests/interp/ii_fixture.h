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
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler_testseam.h"
#include "compiler/compile.h"
#include "compiler/compiler.h"
#include "compiler/pcem.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "screen/screen_testseam.h"
#include "session/la.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "session/session_testseam.h"
#include "support/interp_scripts.h"
#include "mkdata.h"
#include "procrt/procrt.h"
#include "support/dictfiles.h"
#include "support/module_run.h"
#include "support/tempdir.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"
#include "support/wmstart.h"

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
  explicit IiFixture(bool shows = true) : shows_(shows) {}
  // The installation's dictionary of "0AD", which compiled_file loads, is
  // read once per test program, before any file manager starts.
  static void SetUpTestSuite() { dict_design(); }
  void SetUp() override {
    com_fill();
    com->com_conn = 5;  // faults are reported without asking the console
    com->com_gbl_scope = 1;
    // The files a case writes go under its own data directory.
    com_text_set(com->com_data_path, data_dir_.path().data(), data_dir_.path().size());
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
    // The window manager's start leaves the session without a client, so
    // that faults ask the console: a fixture that reads its faults' texts
    // and shows nothing goes without it.
    if (shows_) {
      ASSERT_TRUE(start_window_manager());
    }
  }
  void TearDown() override {
    end_window_manager();
    tear_down_module(&pcb);
    if (pc != nullptr) {
      pcem_reset_for_tests();
      pidict_reset_for_tests();
      pc.reset();
    }
    os_set_user_record(nullptr);
    la_reset_for_tests();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    // The window manager's model lives in the pools and memory files that
    // go below.
    wm::xwm_reset_for_tests();
    fmfi_reset_for_tests();
    fms_reset_for_tests();
    mmfile_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }

  // The file manager afresh: no file open. The window manager's model
  // lives in those files: it ends first.
  static void restart_files() {
    end_window_manager();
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
    pl_rloc_table_free(&module);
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
  static void write(ARB* a, uint8_t* rec, uint16_t len) {
    ASSERT_NE(a, nullptr);
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  }
  static void write(ARB* a, std::vector<uint8_t>& rec) { write(a, rec.data(), uint16_t(rec.size())); }
  // The module's compiled file record `no`: the file `name` of TST 01,
  // whose records are as long as `init`, with its initial values `init`
  // and null values `nulls` in the application's INITIAL records. The
  // dictionary starts in the running file manager, and the module gets the
  // header of a compile of its process.
  void compiled_file(uint16_t no, const char* name, const std::vector<uint8_t>& init,
                     const std::vector<uint8_t>& nulls) {
    ASSERT_TRUE(dict_start_files());
    ASSERT_EQ(dict_design_load(), "");
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_entries_text("TST", "01", 93, {"INITIAL"}) +
                                   dict_initial_text("TST", "01", name, 1, init) +
                                   dict_initial_text("TST", "01", name, 2, nulls),
                               &err),
              1)
        << err;
    ASSERT_EQ(pc_init(), 1);
    pc = std::make_unique<PcBlk>();
    std::memset(static_cast<void*>(pc.get()), 0, sizeof(PcBlk));
    pl_bind_pc(pc.get(), &pcb);
    ASSERT_EQ(pc_prep(pc.get()), 1);
    FDB f = fm_fdb;
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(f.fdb_path.path_nam), 8, name);
    f.fdb_rlen = uint16_t(init.size());
    f.fdb_nkey = 0;
    f.fdb_kdb = nullptr;
    uint8_t rec[kCfiSize] = {};
    fdb_put(rec + CFI_FDB, f, FdbWireRefs{});
    put_le16(rec + CFI_NO, no);
    write(emrec_arb(pc->em, em_handle_off(EMS_CFI)), rec, kCfiSize);
    module.em = pc->em;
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
  // The debugger as its start leaves the process when the module's debug
  // file gives one trap per statement of event point `ep` (statements of
  // block 1 at the offsets `stmts`, in address order): the TRAPs, steps
  // and event points that follow find it and stop.
  void debugger_started(const std::vector<uint16_t>& stmts, uint16_t ep = 5) {
    dbg_cleanup(&pcb);
    auto* d = new DbgBlk;
    d->inst_arb = inst;
    d->trap_cnt = uint32_t(stmts.size());
    d->traps.assign(stmts.size() * kTrapSize, 0);
    for (size_t s = 0; s < stmts.size(); ++s) {
      uint8_t* t = d->traps.data() + s * kTrapSize;
      put_le32(t + TRAP_ADDR, 1u | uint32_t(stmts[s]) << 16);
      put_le32(t + TRAP_SEQ, 100u + uint32_t(s));
      put_le16(t + TRAP_EP, ep);
      d->trap_ndx.push_back(uint32_t(s));
    }
    pcb.dbg = d;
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
  std::unique_ptr<PcBlk> pc;  // the compile whose header the module has

 private:
  bool shows_;
  TempDir data_dir_;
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
