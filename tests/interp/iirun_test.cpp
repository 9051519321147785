// The run loop over hand-assembled blocks: relocation on first execution,
// block continuation, constant and area references, the instruction trace,
// run-time errors with and without ON OVERFLOW and the debugger, suspension
// and resumption, and the interpreter's start-up.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compile.h"
#include "foundation/memory.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "session/la.h"
#include "program/bi.h"
#include "foundation/services.h"
#include "interp/internal/iierr.h"
#include "procrt/runtime.h"
#include "ii_fixture.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/rtfns.h"
#include "rtlib/rtlib.h"
#include "support/tracerec.h"
#include "support/tempdir.h"

namespace {

using IiRun = IiFixture;

// The block is a GOTO at 0 aimed at 12, a NOP at 8 that must never run, then GHOST and END.
// Handlers come in pairs: the even opcode resolves its operands, does the work and rewrites itself
// to the odd one, which takes the resolved form for granted.
TEST_F(IiRun, FirstRunRelocatesThroughTheEvenEntryLaterRunsDispatchToTheOdd) {
  uint8_t* b = block(1);
  go_to(b, 0, 1, 12);
  op(b, 8, INST_NOP);  // jumped over
  op(b, 12, INST_GHOST);
  op(b, 16, INST_END);
  load();
  ii_count<INST_GOTO>();
  ii_count<INST_GOTO + 1>();
  ii_count<INST_NOP>();
  ii_count<INST_GHOST>();

  EXPECT_EQ(run(1, 0), INVOC_OK);
  EXPECT_EQ(g_ii_calls[INST_GOTO], 1);
  EXPECT_EQ(g_ii_calls[INST_GOTO + 1], 0);  // the relocating handler ran it itself
  EXPECT_EQ(inst_op(at(1, 0)), INST_GOTO + 1);
  // The operand held block 1, offset 12 before the run. It now resolves directly to the address of
  // that same instruction, which is why the even handler must not see it a second time.
  EXPECT_EQ(pl_rloc_addr(&module, at(1, GOTO_OFF_TARGET)), at(1, 12));
  EXPECT_EQ(inst_op(at(1, 12)), INST_GHOST);  // nothing to relocate: stays even

  // The counters carry over from the first run, so an unchanged count for the even GOTO and a
  // count of one for the odd one show which handler took the second run.
  EXPECT_EQ(run(1, 0), INVOC_OK);
  EXPECT_EQ(g_ii_calls[INST_GOTO], 1);
  EXPECT_EQ(g_ii_calls[INST_GOTO + 1], 1);
  EXPECT_EQ(g_ii_calls[INST_NOP], 0);
  EXPECT_EQ(g_ii_calls[INST_GHOST], 2);
}

TEST_F(IiRun, BnbContinuesAtTheNextBlock) {
  uint8_t* b = block(1);
  // The jump lands straight on the BNB, so block 1 needs no filler between offset 8 and its end.
  go_to(b, 0, 1, kInstBlockUsable);
  bnb_put(b + kInstBlockUsable, 1);
  op(block(2), 0, INST_END);
  load();
  IiExecBlock done{};
  EXPECT_EQ(run(1, 0, &done), INVOC_OK);
  EXPECT_EQ(inst_op(at(1, kInstBlockUsable)), INST_BNB + 1);
  // The BNB operand names only a block. Relocation turns it into the address of offset 0 in that
  // block, here block 2.
  EXPECT_EQ(pl_rloc_addr(&module, at(1, kInstBlockUsable + BNB_OFF_NEXT)), at(2, 0));
  EXPECT_EQ(done.tf_final, kTfUnset);
  EXPECT_EQ(run(1, 0), INVOC_OK);
}

// Blocks assembled by the compiler's allocator run as they are: NOPs fill
// block 1 up to 2012, the 8-byte GOTO does not fit and goes to block 2
// after a BNB; its forward target is patched once the END is placed.
TEST_F(IiRun, BlocksOfTheCompilersAllocatorRun) {
  ScBlk sc{};
  ASSERT_EQ(sc_init_context(&sc), 1);
  // The loop keeps 4 bytes free below kInstBlockUsable. Offsets 0 to 2008 in steps of 4 give 503
  // NOPs, so the next free offset is 2012.
  for (uint32_t off = 0; off + 4 <= kInstBlockUsable - 4; off += 4) put_le16(inst_alloc(4, nullptr, &sc), INST_NOP);
  uint8_t go_addr[4];
  uint8_t* go = inst_alloc(kInstGotoLen, go_addr, &sc);
  put_le16(go, INST_GOTO);
  // The allocator reports the address the instruction really got: the GOTO opens block 2 instead
  // of being split over the two blocks.
  EXPECT_EQ(inst_addr_get(go_addr).block, 2);
  EXPECT_EQ(inst_addr_get(go_addr).offset, 0);
  put_le16(inst_alloc(4, nullptr, &sc), INST_NOP);  // jumped over
  uint8_t end_addr[4];
  put_le16(inst_alloc(4, end_addr, &sc), INST_END);
  // The END's address is known only after its allocation, so the target is copied in now, through
  // the pointer into block 2 and ahead of the flush of that block.
  std::memcpy(go + GOTO_OFF_TARGET, end_addr, 4);
  ASSERT_EQ(sc_flush_block(&sc), 1);

  // The allocator's own file takes the place of what load() sets up in the other tests. Both the
  // module and the fixture's inst have to point to it, since the run and the checks must see the
  // same blocks.
  module.inst_arb = inst = sc.inst_arb;
  ii_count<INST_NOP>();
  ii_count<INST_BNB>();
  ii_count<INST_BNB + 1>();
  EXPECT_EQ(run(1, 0), INVOC_OK);
  // The 503 NOPs of block 1 are all that count. The one behind the GOTO in block 2 would make it
  // 504 if the jump failed.
  EXPECT_EQ(g_ii_calls[INST_NOP], 503);
  EXPECT_EQ(inst_op(at(1, 2012)), INST_BNB + 1);
  EXPECT_EQ(inst_op(at(2, 0)), INST_GOTO + 1);
  EXPECT_EQ(run(1, 0), INVOC_OK);
  EXPECT_EQ(g_ii_calls[INST_NOP], 1006);
  EXPECT_EQ(g_ii_calls[INST_BNB], 1);
  EXPECT_EQ(g_ii_calls[INST_BNB + 1], 1);
}

// 300540 with an ON OVERFLOW target continues at the target, without the
// debugger even where it could start; ABORT's constant is relocated on the
// way: reference 64999 is constant record 64999, 65000 is the common
// area's offset 0.
TEST_F(IiRun, OverflowTargetCatchesTheErrorAndConstantReferencesRelocate) {
  // Each constant record starts with its own number, as the check of 64999 below relies on, so a
  // reference resolved one record off would show.
  constants(64999);
  com->com_no_db_traps = 0;  // KIVO_DB_TRAPS set
  int asked = 0;
  // The callback counts the question and answers 1, so a wrong call would let the debugger start
  // and also show up in the count.
  ii_on_dbg([&](PCB*) { return ++asked, 1; }, nullptr);
  uint8_t* b = block(1);
  on_overflow(b, 0, 1, 24);
  // ABORT takes 12 bytes, 8 to 19, so the NOP at 20 is where a run would go on if the error were
  // ignored. The overflow target 24 skips it and sets a new target for the second ABORT.
  abort_(b, 8, 300540, 64999);
  op(b, 20, INST_NOP);
  on_overflow(b, 24, 1, 44);
  abort_(b, 32, 300540, 65000);
  op(b, 44, INST_END);
  load();
  ii_count<INST_NOP>();
  EXPECT_EQ(run(1, 0), INVOC_OK);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(g_ii_calls[INST_NOP], 0);
  EXPECT_EQ(inst_op(at(1, 8)), INST_ABORT + 1);
  uint8_t* rec = pl_rloc_addr(&module, at(1, 8 + ABORT_OFF_CNST));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec, MADDR(cnst, 64999));
  EXPECT_EQ(get_le32(rec), 64999u);
  EXPECT_EQ(pl_rloc_addr(&module, at(1, 32 + ABORT_OFF_CNST)), com_bytes());
  EXPECT_EQ(run(1, 0), INVOC_OK);  // relocated once, runs again
}

TEST_F(IiRun, AreaReferenceOfArea65535IsNullWhateverItsKind) {
  std::vector<uint8_t> nulls(64);
  for (size_t i = 0; i < nulls.size(); ++i) nulls[i] = uint8_t('A' + i % 26);
  // The null values follow the alphabet, so a byte tells its offset, while the data side is a
  // plain run of 'i'. A reference that hit the wrong buffer or offset would read a different
  // letter.
  compiled_file(7, "CUST", std::vector<uint8_t>(64, 'i'), nulls);
  ut_dbg[0] = '\0';
  for (uint8_t kind : {0, 1, 2, 3, 9}) {
    uint8_t operand[4];
    // The offset 12 is deliberately not zero: area 65535 alone decides, and the whole operand
    // becomes zero, which pl_rloc_addr then reads back as a null pointer.
    inst_addr_put(operand, InstAddr{65535, 12});
    EXPECT_EQ(NULL_RLOC(&pcb, operand, kind), 0u) << int(kind);
    EXPECT_EQ(get_le32(operand), 0u);
    EXPECT_EQ(pl_rloc_addr(&module, operand), nullptr);
  }
  // No file record was looked for.
  EXPECT_EQ(std::string(ut_dbg), "");
  uint8_t operand[4];
  inst_addr_put(operand, InstAddr{7, 12});
  NULL_RLOC(&pcb, operand, 1);
  uint8_t* buffer = pl_cache_rloc(&pcb, 7, 2);  // area 7's null values
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(pl_rloc_addr(&module, operand), buffer + 12);
  // Offset 12 holds 'A' + 12, which is 'M'.
  EXPECT_EQ(buffer[12], 'M');
  // The word is 65464. Taken as one number it lies 464 past 65000, so it becomes offset 464 of the
  // common area and is not split into a block and an offset.
  put_le32(operand, 65000 + 464);  // kind 2: the constant rule on the whole word
  NULL_RLOC(&pcb, operand, 2);
  EXPECT_EQ(pl_rloc_addr(&module, operand), com_bytes() + 464);
  EXPECT_EQ(std::string(ut_dbg), "");
}

TEST_F(IiRun, EntryWithoutCodeRunsNothing) {
  op(block(1), 0, INST_END);
  load();
  ii_count<INST_END>();
  IiExecBlock b{};
  EXPECT_EQ(II_EXEC_PROC(&pcb, 3, &b), 0);  // every event point of the module is 65535
  // Neither this call nor the one before it may dispatch anything. The END count of 1 at the end
  // of the test covers both, because only the last call has code to run.
  EXPECT_EQ(run(kInstNoCode, 0), INVOC_OK);
  // Written as one little-endian word, 1 puts the block number in the low half and offset 0 in the
  // high half.
  put_le32(module.ep_code[3], 1);  // block 1, offset 0
  EXPECT_EQ(II_EXEC_PROC(&pcb, 3, &b), 1);
  EXPECT_EQ(g_ii_calls[INST_END], 1);
  EXPECT_STREQ(ut_dbg, "");
}

TEST_F(IiRun, InstructionTraceShowsEachInstructionOnce) {
  TempDir dir;
  std::string path = dir.file("inst.trc");
  // The variable has to be in place before the interpreter is reset and started again, and it is
  // removed once both start-ups are done so that later tests run untraced.
  setenv("KIVO_INST_TRACE", path.c_str(), 1);
  unsetenv("KIVO_APPEND_STATS_ONLY");
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  unsetenv("KIVO_INST_TRACE");
  uint8_t* b = block(1);
  go_to(b, 0, 1, 12);
  op(b, 8, INST_NOP);
  op(b, 12, INST_GHOST);
  op(b, 16, INST_END);
  load();
  EXPECT_EQ(run(1, 0), INVOC_OK);
  EXPECT_EQ(run(1, 0), INVOC_OK);
  ii_reset_for_tests();  // closes the trace
  // Builds one expected trace line. The address is block and offset in hex, so 0001000C is offset
  // 12 of block 1, and the name is padded with blanks to 24 characters.
  auto line = [](const char* addr, std::string name) {
    name.resize(24, ' ');
    return std::string(addr) + "       -" + name + " - 00000000 00000000 00000000 00000000 0     0 00000000     0 00000000\r\n";
  };
  const std::string head = "(02) TST ORDER ENTRY                    - 5\r\n";
  // The first run names the GOTO's relocating form and the second its relocated form, with one
  // line each time although the relocating handler also executes the jump. GHOST and END keep the
  // RLOC name because they never change opcode, and the skipped NOP has no line.
  std::string want = head + line("00010000", "RLOC_GOTO") + line("0001000C", "RLOC_GHOST") + line("00010010", "RLOC_END") +
                     head + line("00010000", "INST_GOTO") + line("0001000C", "RLOC_GHOST") + line("00010010", "RLOC_END");
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), want);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The trace must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IiRun, StatementTraceSeesEventPointsUpTo62Only) {
  op(block(1), 0, INST_END);
  load();
  TraceRecorder trace;
  trace.open = true;
  // 62 is the last number that is traced, 63 the first one past the limit, and 82 lies well beyond
  // it.
  for (uint16_t ep : {62, 63, 82}) {
    IiExecBlock b = request(1, 0);
    b.ep = ep;
    EXPECT_EQ(run_level(&b), INVOC_OK);
  }
  // Three runs leave just two calls in the recorder, so the higher event points add nothing,
  // though they still end with INVOC_OK.
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"3078 0 600300 TST", "2310 1 602500 TST"}));
}

// An event point run as a scope level's function (the process runtime's
// way): the code of the module's entry runs, its error count comes back.
TEST_F(IiRun, EventPointOfTheModuleRunsAsALevel) {
  op(block(1), 0, INST_END);
  load();
  ii_count<INST_END>();
  inst_addr_put(module.ep_code[4], InstAddr{1, 0});
  // The count starts at 7 and the request's last field at 99, so the zeros checked below can only
  // come from the run having written them.
  uint32_t errors = 7;
  IiProcReq req{&pcb, &errors, 4, 99};
  EXPECT_EQ(MARK(MARK_EVENT, ii_proc_exec, &req, ut_cleanup), INVOC_OK);
  EXPECT_EQ(g_ii_calls[INST_END], 1);
  EXPECT_EQ(req.result, 0u);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(module.cur_ep, 4);
}

TEST(IiDebugWord, OperationsOfTheRunLoopAndTheEventPointStart) {
  // This test does not use the fixture, so it fills the common area itself before touching fields
  // in it.
  com_fill();
  com->com_conn = 5;
  struct Case {
    int op;
    uint32_t before, after;
  } cases[] = {{3, 0x200400FFu, 0x20040000u}, {8, 0x7u, 0x3u}, {10, 0x7u, 0x5u}, {11, 0x1u, 0x20001u}, {4, 0x5u, 0x5u}};
  for (const Case& c : cases) {
    com_dbg_ctl_bits = c.before;
    EXPECT_EQ(dbg_ctl(c.op), c.after) << c.op;
  }
  for (int bad : {0, 18}) {
    ut_dbg[0] = '\0';
    dbg_ctl(bad);
    EXPECT_STREQ(ut_dbg, "Bad op parameter in dbg_ctl()");
  }
  // The control word is shared with the run loop, so it is put back to zero for the tests that
  // follow.
  com_dbg_ctl_bits = 0;
}

// The mask holds two bits for each level, the highest pair first: 0 prints '-', 1 'T', 2 'F' and 3
// a blank. The mixed case has the pairs 1, 2, 3, 0, 1 and so reads "TF -T"; 1023 has all ten bits
// set and gives five blanks.
TEST(IiMask, FiveCharactersOneForEachLevel) {
  struct Case {
    uint32_t mask;
    const char* text;
  } cases[] = {{1023, "     "}, {1, "----T"}, {(1u << 8) | (2u << 6) | (3u << 4) | 1u, "TF -T"}, {0, "-----"}};
  for (const Case& c : cases) EXPECT_STREQ(tf_msk_to_str(c.mask), c.text) << c.mask;
}

// ---------------------------------------------------------------------------
// Run-time errors

// A handler at an opcode no family uses: leaves gosub frames and open
// read-loop tables behind, then raises the error its instruction names.
void inst_test_error(IiExecBlock* blk, IiCtx* ctx) {
  ii_gosub_frame(ctx);
  ii_gosub_frame(ctx);
  ctx->rl_branch = cl_hash_new(generic_hash, ii_pool());
  cl_hash_insert(ctx->rl_branch, "TST FILE", nullptr, 0);
  ctx->rl_handles = cl_hash_new(generic_hash, ii_pool());
  cl_hash_insert(ctx->rl_handles, "TST FILE", nullptr, 0);
  // The message number is the word 4 bytes into the instruction. A zero from err_handler means the
  // error has been dealt with as far as this handler goes, so it returns without moving the
  // program counter itself.
  if (err_handler(ctx, blk, get_le32(ctx->pc + 4)) == 0) return;
  ADD_FAILURE() << "err_handler returned non-zero";
}
constexpr uint16_t kTestErrorOp = 102;

// Runs one failing instruction with a chosen message number. The request and context are members
// rather than locals of run_error so that a test can look at what the run left in them.
class IiErr : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ii_inst_fns[kTestErrorOp] = inst_test_error;
    uint8_t* b = block(1);
    put_le32(op(b, 0, kTestErrorOp) + 4, 300540);
    op(b, 8, INST_END);
    load();
  }
  uint32_t run_error(uint32_t msg) {
    // Patches the message number in the loaded block itself, so the code need not be assembled and
    // loaded again for each error.
    put_le32(at(1, 4), msg);
    b = request(1, 0);
    // A fresh context drops what an earlier run left, so a null pointer seen afterwards comes from
    // this run's clean-up or was never set.
    ctx = IiCtx{};
    return run_ctx(&b, &ctx);
  }
  IiExecBlock b{};
  IiCtx ctx{};
};

// The test handler leaves two gosub frames and two tables behind before it fails, so the null
// pointers below show that ending the event point released them.
TEST_F(IiErr, WithoutOverflowTargetTheEventPointEndsWithRunErrorAndIsCleanedUp) {
  EXPECT_EQ(run_error(300540), INVOC_RUN_ERROR);
  EXPECT_EQ(ctx.gosub[0], nullptr);
  EXPECT_EQ(ctx.gosub[1], nullptr);
  EXPECT_EQ(ctx.rl_branch, nullptr);
  EXPECT_EQ(ctx.rl_handles, nullptr);
  EXPECT_EQ(run_error(100910), INVOC_RUN_ERROR);  // any message number ends it so
}

TEST_F(IiErr, DebuggerCancelSetsTheStatusAndCancels) {
  com->com_no_db_traps = 0;
  // The debugger is entered once per value. 100 does not settle the error, so it is entered again
  // with the error still pending; 278 ends the run as cancelled and is stored as the status at
  // offset 36.
  std::vector<uint32_t> turns = {100, 278};
  size_t turn = 0;
  ii_on_dbg([](PCB*) { return 1; },
                     [&](IiExecBlock*, IiCtx*, uint32_t* result) {
                       EXPECT_EQ(pcb.dbg->err_pending, 1);
                       EXPECT_EQ(pcb.dbg->err_msg, 300540u);
                       *result = turns[turn++];
                       return 1;
                     });
  EXPECT_EQ(run_error(300540), INVOC_CANCEL);
  EXPECT_EQ(turn, 2u);
  EXPECT_EQ(get_le16(pdf7.data() + 36), 278);
  EXPECT_EQ(pcb.dbg->err_pending, 0);
  EXPECT_EQ(pcb.dbg->trap_first, -1);
  EXPECT_EQ(ctx.gosub[0], nullptr);
}

TEST_F(IiErr, DebuggerThatTakesTheErrorContinuesWhereItLeftTheProgramCounter) {
  com->com_no_db_traps = 0;
  ii_on_dbg([](PCB*) { return 1; },
                     [&](IiExecBlock*, IiCtx* c, uint32_t* result) {
                       // Clearing err_pending and returning 0 is how the debugger takes the error
                       // over. The program counter is moved to the END at 8, because leaving it on
                       // the failing instruction would raise the error again.
                       pcb.dbg->err_pending = 0;
                       c->pc = at(1, 8);
                       *result = 0;
                       return 0;
                     });
  EXPECT_EQ(run_error(300540), INVOC_OK);
  EXPECT_EQ(get_le16(pdf7.data() + 36), 0);
}

// The debugger is asked to take over only with KIVO_DB_TRAPS set or for an
// administrator, and never in a detached session.
TEST_F(IiErr, DebuggerIsAskedOnlyWhereItMayStart) {
  uint8_t user[kUserRecSize];
  std::memset(user, ' ', sizeof user);
  struct Case {
    const char* what;
    bool traps;
    char admin;  // 0: no USER record
    uint8_t detached;
    bool asked;
  } cases[] = {{"plain user", false, ' ', 0, false},   {"no user record", false, 0, 0, false},
               {"administrator", false, '1', 0, true}, {"KIVO_DB_TRAPS", true, ' ', 0, true},
               {"detached", true, '1', 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com->com_no_db_traps = !c.traps;
    com->com_detached = c.detached;
    user[kUsrAdmin] = uint8_t(c.admin);
    os_set_user_record(c.admin ? user : nullptr);
    int asked = 0;
    // The callback counts the question and declines with 0, so each case ends in INVOC_RUN_ERROR
    // and differs only in the count. No second callback is needed, as the debugger never starts.
    ii_on_dbg([&](PCB*) { return ++asked, 0; }, nullptr);
    EXPECT_EQ(run_error(300540), INVOC_RUN_ERROR);
    EXPECT_EQ(asked, c.asked ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Suspension

void inst_test_suspend(IiExecBlock*, IiCtx* ctx) {
  pi_restore_append(ctx->restore, new PiRestore{});  // an entry that gives nothing back
  ctx->run_flags |= II_RUN_STOP | II_RUN_SUSPEND;
  // The program counter moves past this instruction before the run stops; otherwise resuming would
  // execute the suspension again.
  PC_ADJUST(kInstBareLen, ctx);
}
constexpr uint16_t kTestSuspendOp = 104;

TEST_F(IiRun, SuspendedRunReturnsWithoutRestoresAndResumesAtItsProgramCounter) {
  ii_inst_fns[kTestSuspendOp] = inst_test_suspend;
  uint8_t* b = block(1);
  op(b, 0, kTestSuspendOp);
  op(b, 4, INST_NOP);
  op(b, 8, INST_END);
  load();
  ii_count<INST_NOP>();
  // The request and the context are built here and passed to ii_prep and ii_run directly, because
  // ii_resume needs the same two objects afterwards.
  IiExecBlock req = request(1, 0);
  IiCtx ctx{};
  ii_prep(&req, &ctx);
  // ii_run gives 0 for a suspended run and 1 for one that reached its end, as the resumed run
  // below does.
  EXPECT_EQ(ii_run(&req, &ctx), 0);
  EXPECT_EQ(ctx.pc, at(1, 4));
  EXPECT_NE(ctx.restore[0], nullptr);  // not restored while suspended
  EXPECT_EQ(g_ii_calls[INST_NOP], 0);
  EXPECT_EQ(ii_resume(&req, &ctx), 1);
  EXPECT_EQ(g_ii_calls[INST_NOP], 1);
  EXPECT_EQ(ctx.restore[0], nullptr);
}

// ---------------------------------------------------------------------------
// The debugger's stops

void inst_test_step(IiExecBlock*, IiCtx*) { ++g_ii_calls[kIiStepOp]; }

TEST_F(IiRun, DebuggerStopsWhereTheControlWordAndTheFlagsSay) {
  // The replacement step handler only counts and leaves the program counter alone, so a stop does
  // not change which instructions run.
  ii_inst_fns[kIiStepOp] = inst_test_step;
  // Flag 1 marks a place where a single step may stop: with 1, 0, 1 it stops twice. Flag 2 is a
  // breakpoint and 4 a custom stop. DBG_STOP_END is used up by its one stop, so the word ends at
  // 0. Flag 8 on the first NOP turns the step bit on, and the two stops match the two instructions
  // behind it.
  struct Case {
    const char* what;
    uint32_t bits;
    uint8_t flags[3];  // of NOP, NOP, END
    int stops;
    uint32_t bits_after;
  } cases[] = {
      {"no bit but bit 0", DBG_RUNNING, {1, 1, 1}, 0, DBG_RUNNING},
      {"single step", DBG_STEP, {1, 0, 1}, 2, DBG_STEP},
      {"breakpoint", 0x10000, {1, 1 | 2, 1}, 1, 0x10000},
      {"custom stop", DBG_STOP_END, {1, 1 | 4, 1}, 1, 0},
      {"end of statement set", DBG_STOP_END, {1, 1, 1}, 1, 0},
      {"refresh", 0x10000, {8, 1, 1}, 2, 0x10000 | DBG_STEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blocks.clear();
    uint8_t* b = block(1);
    op(b, 0, INST_NOP, c.flags[0]);
    op(b, 4, INST_NOP, c.flags[1]);
    op(b, 8, INST_END, c.flags[2]);
    reload();
    g_ii_calls[kIiStepOp] = 0;
    IiExecBlock req = request(uint16_t(1), 0);
    IiCtx ctx{};
    ii_prep(&req, &ctx);
    com_dbg_ctl_bits = c.bits;  // the event point's start cleared the low byte
    EXPECT_EQ(ii_run(&req, &ctx), 1);
    EXPECT_EQ(g_ii_calls[kIiStepOp], c.stops);
    EXPECT_EQ(com_dbg_ctl_bits, c.bits_after);
    // The refresh flag must be gone from the loaded instruction after the run, whichever case it
    // was.
    EXPECT_EQ(at(1, 0)[INST_OFF_FLAGS] & kInstFlagRefresh, 0);
  }
}

// ---------------------------------------------------------------------------
// Messages and error screens

TEST_F(IiRun, WarningsAndErrorsGoToTheMessageListAndAreCounted) {
  put_text(com->com_wrd_warning, 30, "WARNING");
  com->com_len_warning = 7;
  put_text(com->com_wrd_error, 30, "ERROR");
  com->com_len_error = 5;
  put_text(com->com_wrd_cancel, 30, "CANCEL");
  com->com_len_cancel = 6;
  const std::string long_text(100, 'x');
  // The totals run on from row to row. Kind 1 adds a warning, 2 an error, and 3 adds to neither.
  // The unknown kind 7 is worded and counted as an error, and its blank text is trimmed to leave
  // "ERROR -".
  struct Case {
    int kind;
    const char* text;
    const char* line;
    uint32_t errors, warnings;
  } cases[] = {{1, "Total is negative", "WARNING - Total is negative", 0, 1},
               {2, "No such order", "ERROR - No such order", 1, 1},
               {3, "Stopped", "CANCEL - Stopped", 1, 1},
               {7, "   ", "ERROR -", 2, 1},
               {1, long_text.c_str(), nullptr, 2, 2}};
  // The prefix "WARNING - " takes 10 characters, which leaves 69 of the 100 x's.
  std::string longline = "WARNING - " + std::string(69, 'x');  // cut to the list's 79 characters
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    pcb.show_flags = 0;
    // A new list for each case makes record 0 the message just added.
    pcb.msg_list = la_create_fi(79, 1);
    add_wrn_err(&pcb, c.text, c.kind);
    std::string line = c.line != nullptr ? c.line : longline;
    uint8_t rec[128];
    // A list record is an 8-byte head followed by the line: a zero word, the kind as it was passed
    // in, even for 7, and the length of the line.
    ASSERT_EQ(la_list_rec(pcb.msg_list, 0, rec, sizeof rec), line.size() + 8);
    EXPECT_EQ(get_le32(rec), 0u);
    EXPECT_EQ(get_le16(rec + 4), c.kind);
    EXPECT_EQ(get_le16(rec + 6), line.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8), line.size()), line);
    EXPECT_EQ(get_le32(pdf7.data() + 0), c.errors);
    EXPECT_EQ(get_le32(pdf7.data() + 4), c.warnings);
    EXPECT_EQ(pcb.show_flags, kShowHasMsgs);
    la_free_fi(pcb.msg_list);
  }
}

// Knows a single message and returns 0 for any other number. The text is copied without a
// terminator, so out->len is what bounds it.
int message_reader(const char*, const char*, uint32_t number, LaMsg* out) {
  if (number != 200450) return 0;
  out->severity = 0;
  std::string t = "Record not found";
  out->len = uint16_t(t.size());
  std::memcpy(out->text, t.data(), t.size());
  return 1;
}

TEST_F(IiRun, MiniScreenFillsTheErrorDisplayRecordAndShowsIt) {
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  la_set_msg_reader(message_reader);
  ASSERT_EQ(la_slct(const_cast<char*>("ENG"), 1), 1);
  com->com_scr_cols = 80;
  std::vector<std::string> shown;
  pi_sys_register("0LA", "ERROR MESSAGE", [&](uint8_t* inv) {
    // The 36 characters are the 6 bytes up to and including the \x02 and the program name padded
    // to 30.
    shown.emplace_back(reinterpret_cast<const char*>(inv + INVOC_AP), 36);
    EXPECT_EQ(inv[INVOC_KIND], 2);
    return uint32_t(INVOC_CANCEL);
  });
  PATH path{};
  std::memcpy(path.path_ap, "TST", 3);
  std::memcpy(path.path_nam, "ORDERS  ", 8);
  IiExecBlock b = request(1, 0);
  EXPECT_EQ(mini_scr(&b, 200450, &path, "Orders of the day"), 1);  // the operator cancelled
  // The registered callback refers to the local list of shown screens, so it is removed before
  // that list goes out of scope.
  pi_sys_reset();
  la_set_msg_reader(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::string("0LA00\x02") + "ERROR MESSAGE                 ");

  // The expected record is blank except for the file's path at 1 and 4, the running program at 15
  // and 18, its type byte at 48, the message text at 49 and the caller's own text at 657.
  std::string want(kErrDsplLen, ' ');
  want.replace(1, 3, "TST");
  want.replace(4, 8, "ORDERS  ");
  want.replace(15, 3, "TST");
  want.replace(18, 11, "ORDER ENTRY");
  want[48] = char(PT_INPUT);
  want.replace(49, 16, "Record not found");
  want.replace(657, 17, "Orders of the day");
  const uint8_t* rec = MADDR(ii_err_dspl_arb(), 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec), kErrDsplLen), want);
}

TEST_F(IiRun, ErrorScreenThatEndsFatallyEndsTheLevel) {
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  pi_sys_register("0LA", "ERROR MESSAGE", [](uint8_t*) { return uint32_t(INVOC_FATAL); });
  // tmp_scr runs inside a level of its own because a fatal answer from the screen ends that level:
  // MARK then returns INVOC_FATAL, and the record filled beforehand can still be read.
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { tmp_scr(static_cast<PCB*>(p), "Disk full", 9); }, &pcb, ut_cleanup);
  pi_sys_reset();
  EXPECT_EQ(r, INVOC_FATAL);
  std::string text(reinterpret_cast<const char*>(MADDR(ii_err_dspl_arb(), 1)) + 49, 9);
  EXPECT_EQ(text, "Disk full");
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(IiRun, IfnsHoldsEveryRowOfTheTablesItIsGiven) {
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  // Reads the whole file into a map from the 22-character padded name to the two words at 24 and
  // 28. Bytes 22 and 23 between them must be zero.
  auto names = [](ARB* a) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> got;
    fm_rewind(a);
    while (const uint8_t* r = fm_rdnxt_fast(a, 0)) {
      EXPECT_EQ(r[22], 0);
      EXPECT_EQ(r[23], 0);
      got[std::string(reinterpret_cast<const char*>(r), 22)] = {get_le32(r + 24), get_le32(r + 28)};
    }
    return got;
  };
  auto start = names(ii_ifns_arb());
  size_t lib_calls = 0;
  while (kivo_calls[lib_calls].name != nullptr) ++lib_calls;
  // The map keeps one entry per name, so equal sizes also mean that no name occurs twice across
  // the two tables.
  ASSERT_EQ(start.size(), int_fns_tbl.size() + lib_calls);
  auto atol_row = start.at("atol                  ");
  EXPECT_EQ(atol_row.second, 0u);
  const char* text = "42";
  void* args[] = {const_cast<char*>(text)};
  // The stored word is a slot, not an address. Turning it back into a function and calling it
  // proves that it leads to the right one.
  EXPECT_EQ(rt_fn_of_slot(atol_row.first)(args, 1), 42);
  EXPECT_TRUE(start.count("get_addr              "));

  // The function pointers can be null because nothing here is called; a slot is made from the
  // table and the row's index alone.
  static const RtFnsRow rows[] = {{"RT_GET_AP", nullptr, 0}, {"RT_SET_UID", nullptr, 1}, {"RT_SLEEP", nullptr, 0}};
  static const KivoCall calls[] = {{"strtol", nullptr}, {nullptr, nullptr}};
  ARB* a = mem_file([](FDB* f) {
    static KDB k[1];
    static SDB s[1];
    INIT_IFNS_FDB(f, k, s);
  });
  ii_write_ifns(a, rows, calls);
  auto got = names(a);
  // Three rows and one library call make four; the null name ends the second table and is not
  // written.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.at("RT_SET_UID            ").second, 1u);
  EXPECT_EQ(got.at("RT_SET_UID            ").first, rt_fn_slot(kRtFnsTable, 1));
  EXPECT_EQ(got.at("strtol                ").first, rt_fn_slot(kRtCallsTable, 0));
  EXPECT_EQ(got.at("RT_SLEEP              ").first, rt_fn_slot(kRtFnsTable, 2));
}

// The interpreter's start sets the trap switch and writes IFNS; the error
// file its screens write into is the runtime library's, created by rt_init.
TEST_F(IiRun, StartUpSetsTheTrapSwitchAndTheErrorFile) {
  for (bool traps : {false, true}) {
    // Each pass starts with fresh files and both start-ups reset, so the second pass cannot find
    // what the first one created.
    restart_files();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    if (traps)
      setenv("KIVO_DB_TRAPS", "1", 1);
    else
      unsetenv("KIVO_DB_TRAPS");
    // The switch is read during ii_init and kept in the common area, so the variable can be
    // removed at once.
    ASSERT_EQ(ii_init(), 1);
    unsetenv("KIVO_DB_TRAPS");
    EXPECT_EQ(com->com_no_db_traps, traps ? 0 : 1);
    EXPECT_EQ(ii_err_dspl_arb(), nullptr) << "the interpreter creates no ERROR DISPLAY of its own";
    EXPECT_NE(ii_ifns_arb(), nullptr);
    ASSERT_EQ(rt_init(), 1);
    EXPECT_NE(ii_err_dspl_arb(), nullptr);
    EXPECT_EQ(ii_err_dspl_arb(), rt_err_dspl_arb());
  }
}

}  // namespace

// Two errors in a row: the display record holds the second one.
TEST_F(IiRun, SecondErrorScreenShowsTheSecondError) {
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  pi_sys_register("0LA", "ERROR MESSAGE", [](uint8_t*) { return uint32_t(INVOC_OK); });
  // The screen answers INVOC_OK here, and tmp_scr returns 0 and comes back to its caller instead
  // of ending the level.
  EXPECT_EQ(tmp_scr(&pcb, "Disk full", 9), 0);
  EXPECT_EQ(tmp_scr(&pcb, "Lock lost", 9), 0);
  pi_sys_reset();
  // Both errors go into record 1, with the text at offset 49. The two texts have the same length,
  // so nothing of the first could hide behind the second.
  std::string text(reinterpret_cast<const char*>(MADDR(ii_err_dspl_arb(), 1)) + 49, 9);
  EXPECT_EQ(text, "Lock lost");
}
