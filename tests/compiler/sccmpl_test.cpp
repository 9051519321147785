// The statement compile driver: T/F branches, trap and TOC records, the
// closing END, the block boundary, unknown opcodes and event-point names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compiler/compiler_testseam.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "compiler/internal/pcerr.h"
#include "sc_fixture.h"
#include "session/session_testseam.h"
#include "support/tempdir.h"

namespace {

using Sc = ScSession;

// Block 0, offset 0 is the trap address of a statement that placed no instruction, such as a
// comment or a label.
const std::string kNone = addr(0, 0);

TEST_F(Sc, TrueThenFalseThenUnconditionedBranchesAsTheColumnsSay) {
  add(1, 10, "T", "END");
  add(1, 20, "F", "END");
  add(1, 30, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  // An 80 before the first statement (pattern T = 0x1FF) to the second 80;
  // before the second an 82 (pattern of the old columns) and an 80 (F =
  // 0x2FF), both to the third statement's first instruction; the closing END.
  std::string want = op(INST_TFC) + addr(1, 28) + le32(0x1FF) + op(INST_END_STMT) +  //
                     op(INST_TFU) + addr(1, 44) + le32(0x1FF) +                      //
                     op(INST_TFC) + addr(1, 44) + le32(0x2FF) + op(INST_END_STMT) +  //
                     op(INST_END_STMT) + op(INST_END);
  // A conditional or unconditional branch takes 12 bytes and an END statement 4, so the pieces lie
  // at 0, 12, 16, 28, 40, 44 and 48, and the next free offset is 52.
  EXPECT_EQ(code(1, 0, 52), want);
  EXPECT_EQ(sc.next_off, 52);
  EXPECT_EQ(bytes(sc.ep[1], 4), addr(1, 0));
  // Compiling an owner marks an event point without statements with block kInstNoCode, so its
  // entry cannot be taken for a real address.
  EXPECT_EQ(bytes(sc.ep[2], 4), addr(kInstNoCode, 0));
  // One trap a statement at its first instruction after the branches.
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_CNT), 3u);
  EXPECT_EQ(records(EM_TRAP_H, 3, kTrapSize),
            (std::vector<std::string>{trap(addr(1, 12), 10, 1, 0), trap(addr(1, 40), 20, 1, 0),
                                      trap(addr(1, 44), 30, 1, 0)}));
  EXPECT_EQ(get_le32(pc.em + EM_TOC_CNT), 1u);
  // The last two numbers are the first and last trap of the event point, counted from 0, although
  // records() reads the same traps by record ids from 1.
  EXPECT_EQ(records(EM_TOC_H, 1, kTocSize), std::vector<std::string>{toc(1, 0, 0, 0, 2)});
  // Each forward branch waits in this list until its target is known, so a finished event point
  // must leave it empty.
  EXPECT_EQ(sc.branches, nullptr);
}

// The second statement runs under the guard of the first: one branch at 0 covers both END
// statements at 12 and 16, and a state that does not fit goes to 20.
TEST_F(Sc, EqualColumnsEmitNoBranch) {
  add(1, 10, "T", "END");
  add(1, 20, "T", "END");
  ASSERT_EQ(compile(), 1);
  // The 80's target is the closing END.
  EXPECT_EQ(code(1, 0, 24), op(INST_TFC) + addr(1, 20) + le32(0x1FF) + op(INST_END_STMT) + op(INST_END_STMT) +
                                op(INST_END));
}

// The statement between breaks the run of equal columns, so the third needs its own guard at 16.
// The first branch still goes straight to 32, past that guard, because a state that fails the
// first pattern would fail the same one again.
TEST_F(Sc, AfterACommentOrLabelEqualColumnsBranchAgain) {
  for (uint16_t opcode : {0, 1, 42}) {
    SCOPED_TRACE(opcode);
    // Each case needs a fresh module, because the expected addresses and record ids count from the
    // start of the first block and table.
    TearDown();
    SetUp();
    add(1, 10, "T", "END");
    add_op(1, 20, "", opcode);
    add(1, 30, "T", "END");
    ASSERT_EQ(compile(), 1);
    EXPECT_EQ(code(1, 0, 36), op(INST_TFC) + addr(1, 32) + le32(0x1FF) + op(INST_END_STMT) +  //
                                  op(INST_TFC) + addr(1, 32) + le32(0x1FF) + op(INST_END_STMT) + op(INST_END));
    EXPECT_EQ(records(EM_TRAP_H, 3, kTrapSize)[1], trap(kNone, 20, 1, 0));
  }
}

TEST_F(Sc, AllCommentedOutGivesEntryTocTrapsAndTheClosingEnd) {
  // The owner's number ends up in the TOC record, the 7 expected below.
  sc.owner_seq = 7;
  add(3, 10, "C", "END");
  add(3, 20, "*", "END");
  add(3, 30, "C", "END");
  ASSERT_EQ(compile(), 1);
  // The entry is a real address and not kInstNoCode: the event point has statements, so it runs,
  // and meets the closing END at once.
  EXPECT_EQ(bytes(sc.ep[3], 4), addr(1, 0));
  EXPECT_EQ(code(1, 0, 4), op(INST_END));
  EXPECT_EQ(sc.next_off, 4);
  EXPECT_EQ(records(EM_TRAP_H, 3, kTrapSize),
            (std::vector<std::string>{trap(kNone, 10, 3, 0), trap(kNone, 20, 3, 0), trap(kNone, 30, 3, 0)}));
  EXPECT_EQ(records(EM_TOC_H, 1, kTocSize), std::vector<std::string>{toc(3, 0, 7, 0, 2)});
}

TEST_F(Sc, EachEventPointGetsItsEntryTocAndClosingEnd) {
  add(1, 10, "", "END");
  add(2, 10, "C", "END");
  add(2, 20, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(code(1, 0, 16), op(INST_END_STMT) + op(INST_END) + op(INST_END_STMT) + op(INST_END));
  EXPECT_EQ(bytes(sc.ep[1], 4), addr(1, 0));
  // The commented-out statement places nothing, so the entry is the address of statement 20, right
  // after the 8 bytes of event point 1.
  EXPECT_EQ(bytes(sc.ep[2], 4), addr(1, 8));
  // Traps are numbered through the whole module: event point 1 owns trap 0 and event point 2 traps
  // 1 and 2. Each trap in turn holds the number of its TOC record, 0 or 1.
  EXPECT_EQ(records(EM_TOC_H, 2, kTocSize),
            (std::vector<std::string>{toc(1, 0, 0, 0, 0), toc(2, 1, 0, 1, 2)}));
  EXPECT_EQ(records(EM_TRAP_H, 3, kTrapSize),
            (std::vector<std::string>{trap(addr(1, 0), 10, 1, 0), trap(kNone, 10, 2, 1),
                                      trap(addr(1, 8), 20, 2, 1)}));
}

TEST_F(Sc, ValidationGroupsGetNeitherTocNorTraps) {
  add('R', 10, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(bytes(sc.ep['R'], 4), addr(1, 0));
  EXPECT_EQ(code(1, 0, 8), op(INST_END_STMT) + op(INST_END));
  EXPECT_EQ(get_le32(pc.em + EM_TOC_CNT), 0u);
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_CNT), 0u);
}

// Unlike a comment, which keeps a trap without an address, a leading DEBUG leaves no trap at all:
// two statements, one trap.
TEST_F(Sc, LeadingDebugStatementGivesNothing) {
  add(1, 5, "", "DEBUG");
  add(1, 10, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(code(1, 0, 8), op(INST_END_STMT) + op(INST_END));
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_CNT), 1u);
  EXPECT_EQ(records(EM_TRAP_H, 1, kTrapSize), std::vector<std::string>{trap(addr(1, 0), 10, 1, 0)});
}

TEST_F(Sc, StatementsWithoutCodeCompileToNothing) {
  uint32_t seq = 0;
  for (uint16_t opcode : {17, 19, 47, 79, 85, 86}) add_op(1, ++seq, "", opcode);
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(sc.next_off, 4);  // the closing END alone
}

TEST_F(Sc, InstructionSpillsIntoTheNextBlockAfterAContinuation) {
  // Fills block 1 up to 2008. A block takes at most 2016 bytes of instructions, so the 12-byte
  // branch, which would end at 2020, has to move to block 2, while the 8-byte continuation still
  // fits.
  for (int at = 0; at < 2008; at += 4) inst_alloc(4, nullptr, &sc);
  add(1, 10, "T", "END");
  ASSERT_EQ(compile(), 1);
  // The entry is taken before the guard is placed and so names the continuation, which leads on to
  // block 2. The trap is taken after the guard and names the END statement itself, at offset 12 of
  // block 2.
  EXPECT_EQ(bytes(sc.ep[1], 4), addr(1, 2008));
  EXPECT_EQ(code(1, 2008, 8), op(INST_BNB) + addr(2, 0));
  EXPECT_EQ(code(2, 0, 20), op(INST_TFC) + addr(2, 16) + le32(0x1FF) + op(INST_END_STMT) + op(INST_END));
  EXPECT_EQ(records(EM_TRAP_H, 1, kTrapSize), std::vector<std::string>{trap(addr(2, 12), 10, 1, 0)});
}

TEST_F(Sc, UnknownOpcodeIsReportedOnceAndTheCompileGoesOn) {
  add_op(1, 10, "", 127);  // past the tables
  add_op(1, 20, "", 130);
  add(1, 30, "", "END");
  // One failed statement makes the result 0, but the statements after it are still compiled, so a
  // single run reports both errors.
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 300340, 10, 127}, {7, 300340, 20, 130}}));
  EXPECT_EQ(code(1, 0, 8), op(INST_END_STMT) + op(INST_END));
}

TEST_F(Sc, WithoutCallbackFailuresAreSilent) {
  sc.err_fn = nullptr;
  add_op(1, 10, "", 127);
  EXPECT_EQ(compile(), 0);
  EXPECT_TRUE(reports().empty());
}

TEST_F(Sc, StartUpCreatesTheCompilersPool) {
  // The blanks around the name are part of it. SetUp has already run sc_init, so the pool is there
  // before any statement is compiled.
  EXPECT_NE(mm_find_pool(" SC_POOL   ", com->com_gbl_scope), nullptr);
  EXPECT_EQ(sc_pool(), mm_find_pool(" SC_POOL   ", com->com_gbl_scope));
}

TEST_F(Sc, TheThreeTablesAgree) {
  for (int i = 0; i < kScVerbCount; ++i) {
    // Entry 109 is spelled differently in the two tables on purpose of this check, which pins both
    // spellings below.
    if (i == 109) continue;
    EXPECT_STREQ(ilf_tbl[i], verb_spell_tbl[i]) << i;
  }
  EXPECT_STREQ(ilf_tbl[109], "SAVE PNT");
  EXPECT_STREQ(verb_spell_tbl[109], "SAVEPNT ");
  for (int op : {17, 19, 47, 79, 85, 86}) EXPECT_EQ(cmpl_fns[op], cmpl_dummy) << op;
  EXPECT_EQ(sc_cmpl_fn(124), nullptr);
}

// The open loop is set up by hand: a bin whose list still holds one exit word waiting for its
// address when the owner ends.
TEST_F(Sc, LoopsLeftOpenAreReportedAgainstTheirBegLoop) {
  uint8_t beg[kStmtRecSize];
  place(beg, 1, 5);
  put_le16(beg + kStmtOpcode, 7);
  uint8_t exit_word[4] = {};
  auto* w = static_cast<ScWait*>(mm_alloc(sc_pool(), sizeof(ScWait)));
  *w = ScWait{nullptr, exit_word};
  sc.loop_bin[2].head = sc.loop_bin[2].tail = w;
  std::memcpy(sc.loop_bin[2].stmt, beg, kStmtRecSize);
  add(1, 10, "", "END");
  EXPECT_EQ(compile(), 0);
  // The report carries sequence 5 and opcode 7 from the statement copy kept in the bin, not those
  // of statement 10, the last one compiled.
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 100910, 5, 7}}));
  EXPECT_EQ(sc.loop_bin[2].head, nullptr);
}

// The statement as its compiler saw it.
uint8_t g_seen[kStmtRecSize];
// Copies the record before compiling it, because the driver changes the columns and event point
// only for the call and puts the columns back afterwards.
int end_seen(ScBlk* sc, uint8_t* stmt) {
  std::memcpy(g_seen, stmt, kStmtRecSize);
  return cmpl_end(sc, stmt);
}

TEST_F(Sc, LibraryStatementsTakeTheCopyPrefixAndEventPoint) {
  // Opcode 29 is END. TearDown takes the replacement out again, so it does not reach the next
  // test.
  sc_cmpl_fn_for_tests(29, end_seen);
  add(9, 10, "-F", "END");
  uint8_t copy[kStmtRecSize] = {};
  std::memcpy(sc.last_tf, "T    ", 5);  // the COPY's own columns
  std::memcpy(sc.lib_prefix, "T    ", 5);
  sc.lib_ep = 4;
  first();
  // Passing a COPY statement instead of null is what makes this a library compile.
  ASSERT_EQ(sc_cmpl(&sc, copy), 1);
  // Compiled as "T-F": an 80 guards it; no closing END; the entries are
  // the owner's, untouched.
  EXPECT_EQ(code(1, 0, 16), op(INST_TFC) + le32(0) + le32(0x1EF) + op(INST_END_STMT));
  EXPECT_EQ(sc.next_off, 16);
  EXPECT_EQ(bytes(sc.ep[9], 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(g_seen + kStmtTf), 5), "T-F  ");
  EXPECT_EQ(g_seen[kStmtEp], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cur + kStmtTf), 5), "-F   ");  // put back
  ASSERT_NE(sc.branches, nullptr);  // its target is the caller's to give
}

TEST_F(Sc, ListedLibraryGroupsAreTocCodeQWithTheLibraryNumber) {
  uint8_t clib[kClibSize] = {};
  std::memcpy(clib + CLIB_AP, "TST", 3);
  std::memcpy(clib + CLIB_NAME, "PRICING                       ", 30);
  put_le32(clib + CLIB_NO, 3);
  put_le32(clib + CLIB_STAMP, 0xFFFFFFFF);
  ARB* a = emrec_arb(pc.em, em_handle_off(EMS_CLIB));
  write_rec(a, clib, kClibSize);
  uint8_t copy[kStmtRecSize];
  place(copy, 2, 50);
  // The application and the 30-character name follow each other in the operands, and together they
  // must match the CLIB record for the library to count as listed.
  std::memcpy(copy + kStmtOperands, "TSTPRICING                       ", 33);
  uint8_t other[kStmtRecSize];
  place(other, 2, 60);
  std::memcpy(other + kStmtOperands, "TSTDISCOUNTS                     ", 33);
  sc.owner_seq = 9;
  add(5, 10, "", "END");
  // The prefix is set to blanks because the fixture cleared the block to zero bytes. lib_ep stays
  // 0, so the statement keeps its own event point 5.
  std::memset(sc.lib_prefix, ' ', 5);
  first();
  ASSERT_EQ(sc_cmpl(&sc, copy), 1);
  // A compile reads the handle forward to the end, so it must be put back on the first record
  // before the next one.
  first();
  ASSERT_EQ(sc_cmpl(&sc, other), 1);
  // The listed library gets code Q and its library number 3 as owner; the unlisted one keeps event
  // point 5 and the owner's number 9.
  EXPECT_EQ(records(EM_TOC_H, 2, kTocSize), (std::vector<std::string>{toc('Q', 0, 3, 0, 0), toc(5, 1, 9, 1, 1)}));
  EXPECT_EQ(records(EM_TRAP_H, 2, kTrapSize)[0], trap(addr(1, 0), 10, 'Q', 0));
}

// Run-time compilation: instructions into the caller's buffer, failures
// silent, nothing in the INST file.
uint8_t g_private[64];
uint32_t g_private_off;
// Stands in for cmpl_inst_alloc: the address it gives out is a plain 32-bit offset into the
// buffer, not a block and offset, and sizes are rounded as in a block.
uint8_t* private_alloc(uint32_t size, uint8_t* addr, ScBlk*) {
  uint8_t* at = g_private + g_private_off;
  if (addr != nullptr) put_le32(addr, g_private_off);
  g_private_off += inst_round(size);
  return at;
}
// A resolver that finds no field leaves the message number in err_no and returns 0.
int no_field(ScBlk* sc, const uint8_t*, uint8_t*) {
  sc->err_no = 101910;
  return 0;
}

TEST_F(Sc, RunTimeCompilationUsesTheCallersCallbacks) {
  ScBlk rt;
  std::memset(&rt, 0, sizeof rt);
  // sc_init_context fills in the default callbacks, so the caller's own must be set after it or
  // they would be overwritten.
  ASSERT_EQ(sc_init_context(&rt), 1);
  EXPECT_EQ(rt.err_fn, pc_add_cmpl_err);
  EXPECT_EQ(rt.alloc, cmpl_inst_alloc);
  EXPECT_EQ(rt.resolver, nullptr);
  EXPECT_EQ(rt.gen_seq, 500000u);
  rt.err_fn = nullptr;
  rt.alloc = private_alloc;
  rt.resolver = no_field;
  g_private_off = 0;
  std::memset(g_private, 0xEE, sizeof g_private);
  uint8_t st[kStmtRecSize];
  std::memset(st, ' ', sizeof st);
  EXPECT_EQ(cmpl_end(&rt, st), 1);
  EXPECT_EQ(cmpl_label(&rt, st), 1);
  EXPECT_EQ(cmpl_label(&rt, st), 0);  // twice: fails, and nobody is told
  EXPECT_EQ(sc_err(&rt, 101410), 0);
  EXPECT_EQ(bytes(g_private, 4), op(INST_END_STMT));
  // Only the END statement took space; the labels placed no instruction.
  EXPECT_EQ(g_private_off, 4u);
  EXPECT_EQ(MADDR(rt.inst_arb, 1), nullptr);
  EXPECT_TRUE(reports().empty());
}

// Each column owns two bits, the first column the highest pair: T clears the upper bit and F the
// lower, so T gives 0x1FF and F 0x2FF. The level starts at 10 and drops by 2 for each column
// before the first blank: "1 0  " gives 8, though its third column still counts in the mask.
TEST(ScMasks, ColumnsGiveMaskAndLevel) {
  struct Case {
    const char* tf;
    uint32_t mask;
    uint8_t level;
  } cases[] = {
      {"     ", 1023, 10}, {"T    ", 0x1FF, 8}, {"F    ", 0x2FF, 8}, {"1 0  ", 0x1EF, 8},
      {"TFTFT", 0x199, 0}, {"-T   ", 0x37F, 6}, {"?????", 1023, 0},
  };
  for (const Case& c : cases) {
    // A starting value that no case expects shows up a level that was not written.
    uint8_t level = 99;
    EXPECT_EQ(tf_mask(c.tf, &level), c.mask) << c.tf;
    EXPECT_EQ(level, c.level) << c.tf;
  }
  // A column the first pattern has settled keeps its setting, and an open one takes the second's.
  // Combining with a plain AND would give 0x0FF here, whose first pair is 00 and fits neither true
  // nor false.
  EXPECT_EQ(tf_combine(0x1FF, 0x2FF), 0x1FFu);
  EXPECT_EQ(tf_combine(1023, 0x2BF), 0x2BFu);
}

// Event-point names from a message file of the test's own texts.
class ScEpNames : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;
    com->com_gbl_scope = 1;
    la_reset_for_tests();
    write_file(dir.file("ENG.txt"),
               "1030 0 Process start\n1040 0 Subroutine start\n1140 0 Before frame\n"
               "1240 0 After child        \n1250 0 A name longer than eighteen\n");
    // The variable points the reader at the test's directory, and the file there is named after
    // the language set below.
    setenv("KIVO_MSG_SOURCE", dir.path().c_str(), 1);
    la_set_msg_reader(la_source_reader);
    std::memcpy(com->com_lang, "ENG", 3);
    std::memcpy(code, "00 ", 3);
    ASSERT_EQ(la_slct(code, 1), 1);
  }
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  void TearDown() override {
    la_reset_for_tests();
    unsetenv("KIVO_MSG_SOURCE");
  }
  static std::string name(int code, int type) {
    // A null result becomes a visible text, since a std::string must not be built from a null
    // pointer.
    const char* n = sc_get_ep_name(code, type);
    return n != nullptr ? n : "(none)";
  }
  TempDir dir;
  char code[3];
};

TEST_F(ScEpNames, CodesNameTheirMessages) {
  // The type takes part in the choice: code 1 is message 1030 for a process and 1040 for a
  // subroutine.
  EXPECT_EQ(name(1, PT_MENU), "Process start");
  EXPECT_EQ(name(1, PT_SUBR), "Subroutine start");
  EXPECT_EQ(name(21, PT_SUBR), "Before frame");
  EXPECT_EQ(name(62, PT_MENU), "After child");        // trailing blanks cut
  EXPECT_EQ(name(11, PT_MENU), "A name longer than");  // 18 characters at most
  EXPECT_EQ(name(12, PT_MENU), "(none)");
  EXPECT_EQ(name(0, PT_MENU), "(none)");
  EXPECT_EQ(name(2, PT_MENU), "(none)");  // its message is not in the file
}

}  // namespace
