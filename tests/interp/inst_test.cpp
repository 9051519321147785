// The instruction encoding and the handler table: golden bytes of what the
// builders write, the trace names, and which handler each entry holds once
// the families have registered.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "foundation/foundation.h"
#include "interp/internal/ii.h"
#include "formats/formats.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"

namespace {

TEST(InstEncoding, BnbGoldenBytes) {
  uint8_t b[12];
  std::memset(b, 0xEE, sizeof b);
  bnb_put(b, 7);
  const uint8_t want[] = {0xD0, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);
  EXPECT_EQ(INST_BNB, 464);
  EXPECT_EQ(inst_addr_get(b + BNB_OFF_NEXT).block, 8);
  EXPECT_EQ(inst_addr_get(b + BNB_OFF_NEXT).offset, 0);
}

TEST(InstEncoding, InstructionAddressIsBlockThenOffset) {
  uint8_t a[4];
  inst_addr_put(a, InstAddr{0x0102, 0x0304});
  const uint8_t want[] = {0x02, 0x01, 0x04, 0x03};
  EXPECT_EQ(std::memcmp(a, want, 4), 0);
  EXPECT_EQ(inst_round(0), 0u);
  EXPECT_EQ(inst_round(5), 8u);
  EXPECT_EQ(inst_round(636), 636u);
  // The longest ordinary instruction that starts at the end of the usable
  // part still leaves room for nothing but a BNB.
  EXPECT_EQ(kInstBlockSize - kInstBlockUsable, uint32_t(kInstBnbLen));
}

TEST(HandlerTable, TraceNamesOfEveryPair) {
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  struct Case {
    uint16_t op;
    const char* name;
  } cases[] = {{INST_GOTO, "RLOC_GOTO"},           {INST_GOTO + 1, "INST_GOTO"},
               {INST_PUSH, "RLOC_MOVE_UINT16"},    {INST_PUSH + 1, "INST_MOVE_UINT16"},
               {INST_LOOP_CNV, "RLOC_LOOP_CNV"},   {INST_RCV_REC + 1, "INST_RCV_REC"},
               {102, ""},                          {103, ""}};
  for (const Case& c : cases) EXPECT_STREQ(inst_nam[c.op], c.name) << c.op;
}

TEST(HandlerTable, OnlyTheRegisteredEntriesLeaveTheErrorHandler) {
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  struct Case {
    uint16_t op;
    IiHandler even, odd;
  } cases[] = {{INST_END, inst_end, inst_end},
               {INST_END_STMT, inst_end, inst_end},
               {INST_GOTO, rloc_goto, inst_goto},
               {INST_OVERFLOW, rloc_overflow, inst_overflow},
               {INST_ABORT, rloc_abort, inst_abort},
               {INST_BNB, rloc_bnb, inst_bnb},
               {INST_NOP, inst_ghost_nop, inst_ghost_nop},
               {INST_GHOST, inst_ghost_nop, inst_ghost_nop}};
  // The moves, conversions and field instructions: one handler per pair,
  // two for the relocating ones.
  const uint16_t moves[] = {
      INST_MOVE_CHAR,     INST_MOVE_CHAR_PAD,     INST_COPY_SEG,          INST_MOVE_PD,           INST_MOVE_PD_SHFT,
      INST_MOVE_FIX_VAR,  INST_MOVE_VAR_FIX,      INST_MOVE_VAR_CHAR,     INST_MOVE_PD_CHAR,      INST_MOVE_LOG,
      INST_MOVE_BIN_LOG,  INST_MOVE_FIX_LOG,      INST_MOVE_VAR_LOG,      INST_BIN_TO_LOG,        INST_ALP_TO_LOG,
      INST_LOG_TO_ALP,    INST_ALP_TO_BIN,        INST_CMPRS_BIN,         INST_SET_IF_NULL,       INST_APPEND,
      INST_APPENDFIX,     INST_SET_TEMP,          INST_COMP_XPND_FIX_FIX, INST_COMP_XPND_VAR_VAR, INST_COMP_XPND_FIX_VAR,
      INST_COMP_XPND_VAR_FIX, INST_UNXPND,        INST_RND_UINT32B,       INST_SET_BIN_TO_PD,     INST_SET_PD_TO_BIN,
      INST_SET_BIN_TO_BIN, INST_PD_TO_LOG,        INST_TOKEN_TO_ALP,      INST_NUM_TO_ALP,        INST_FMT_ALP,
      INST_ALP_TO_ALP,    INST_COMPARE_START,     INST_COMPARE_FLD,       INST_UNPACK_FLD};
  for (uint16_t op : moves) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The control-flow instructions: the same rule.
  const uint16_t ctl[] = {INST_LOOP_CNV,    INST_BEG_LOOP_PD, INST_BEG_LOOP_BIN, INST_END_LOOP_PD, INST_END_LOOP_BIN,
                          INST_SET_ADDR_LEN, INST_EXIT,       INST_GOSUB,        INST_RETURN,      INST_TIMEOUT,
                          INST_EXIT_COND,   INST_BR_COND,     INST_END_PROC,     INST_LOGOUT,      INST_TIMEOUT_CLR};
  for (uint16_t op : ctl) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The T/F mask and the comparisons.
  const uint16_t tests[] = {INST_TFC,          INST_TFU,   INST_PRIME_TF, INST_CHK_TF,   INST_IF_STR_EQ,
                            INST_IF_STR_REST,  INST_IF_STR_JUST, INST_IF_IN, INST_IF_EX, INST_IF_REGEX,
                            INST_IF_REGEX_NOCASE, INST_IF_BIN, INST_IF_PD, INST_IF_DAT};
  for (uint16_t op : tests) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The arithmetic of COMPUTE and CALC: one handler per pair, but for a
  // COMPUTE's operand load, whose even entry decides on its first run
  // whether the statement runs as one (and marks it so) and whose odd
  // entry runs it so; it relocates nothing.
  const uint16_t math[] = {
      INST_RESET_CALC_STACK, INST_CALC_OPRND, INST_CALC_2_OPS, INST_CALC_NEG,    INST_CALC_EQ,
      INST_CALC_FN,          INST_ALTER_ELEM, INST_BIN_MATH,   INST_BIN_EQ,      INST_PD_HASH_ADD, INST_PD_HASH_SUB,
      INST_PD_ADD,           INST_PD_SUB,     INST_PD_MUL,     INST_PD_DIV,      INST_PD_EQ,       INST_CNV_SRC,
      INST_BIN_PD_EQ};
  for (uint16_t op : math) {
    EXPECT_NE(ii_inst_fns[op], inst_fns_err) << op;
    EXPECT_EQ(ii_inst_fns[op], ii_inst_fns[op + 1]) << op;
  }
  EXPECT_FALSE(inst_relocates(INST_COMPUTE_OPRND));
  EXPECT_NE(ii_inst_fns[INST_COMPUTE_OPRND], inst_fns_err);
  EXPECT_NE(ii_inst_fns[INST_COMPUTE_OPRND + 1], inst_fns_err);
  EXPECT_NE(ii_inst_fns[INST_COMPUTE_OPRND], ii_inst_fns[INST_COMPUTE_OPRND + 1]);
  // The calls: PASS and the RECEIVEs relocate.
  const uint16_t calls[] = {INST_PASS, INST_CALL, INST_RCV_FLD, INST_RCV_REC, INST_INVOC, INST_RUN};
  for (uint16_t op : calls) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The image family: MSG_CNST and REFRESH relocate their text.
  const uint16_t images[] = {INST_REFRESH,    INST_WDGT_ENABLE, INST_BROWSE,     INST_AT_FIELD_0, INST_AT_FIELD_1,
                             INST_AT_FIELD_2, INST_AT_FIELD_3,  INST_AT_FIELD_4, INST_POSITION_0, INST_POSITION_4,
                             INST_CHR_VAR,    INST_CHR_ALL,     INST_CHR_DEF,    INST_DSPL_VAR,   INST_DSPL_ALL,
                             INST_DSPL_DEF,   INST_MSG_TMP,     INST_MSG_CNST,   INST_LD_REG_1,   INST_LD_REG_2,
                             INST_LD_REG_3,   INST_LD_REG_4,    INST_POSITION_2, INST_POSITION_3,
                             INST_DEF_ADD_APP, INST_DEF_DETACH, INST_DEF_ATTACH, INST_UNDEF};
  for (uint16_t op : images) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The files and records: every one relocates.
  const uint16_t files[] = {INST_IF_EXIST, INST_CREATE,   INST_SCRATCH, INST_OPEN,  INST_CLOSE,  INST_READ,
                            INST_READNEXT, INST_READPREV, INST_WRITE,   INST_REWRITE, INST_DELETE, INST_SELECT};
  for (uint16_t op : files) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // Key ranges, read loops and scans: every one relocates.
  const uint16_t reads[] = {INST_BEG_AT, INST_END_AT, INST_BEG_READ_START, INST_BEG_READ,
                            INST_END_READ, INST_USE_CC, INST_SCAN, INST_SCAN_TST};
  for (uint16_t op : reads) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The dates: every one relocates.
  const uint16_t dates[] = {INST_SET_DATE,    INST_DATE_ADD_MM, INST_DATE_ADD_DD, INST_DATE_ADD_TH,
                            INST_DATE_BTW_MM, INST_DATE_BTW_DD, INST_DATE_BTW_TH, INST_SET_DAY,
                            INST_SET_MNTH,    INST_DATE_TO_ALP, INST_DATE_TO_PD,  INST_DATE_TO_LOG,
                            INST_NUM_TO_DATE, INST_ALP_TO_DATE, INST_LOG_TO_DATE, INST_DATE_TO_DATE};
  for (uint16_t op : dates) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_TRUE(inst_relocates(op)) << op;
    EXPECT_NE(ii_inst_fns[op], ii_inst_fns[op + 1]) << op;
  }
  // Properties, transactions and conversions: the relocating ones differ
  // in their two entries.
  const uint16_t props[] = {INST_GETPROP, INST_PUTPROP,  INST_MOVEPROP,  INST_DELPROP,    INST_COMMIT,
                            INST_ROLLBACK, INST_SAVEPOINT, INST_CNV_TEXT, INST_CNV_BIN_N_A, INST_CNV_BIN_A_N};
  for (uint16_t op : props) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  // The miscellaneous family: VFY and COPY relocate.
  const uint16_t misc[] = {INST_VFY, INST_TRAP, INST_STEP, INST_BREAK, INST_COPY, INST_END_COPY, INST_PRINT};
  for (uint16_t op : misc) {
    EXPECT_NE(ii_inst_fns[op + 1], inst_fns_err) << op;
    EXPECT_EQ(inst_relocates(op), ii_inst_fns[op] != ii_inst_fns[op + 1]) << op;
  }
  int registered = 0;
  for (int op = 0; op < kIiOpcodes; ++op)
    if (ii_inst_fns[op] != inst_fns_err) ++registered;
  EXPECT_EQ(registered, 88 + 2 * int(std::size(moves)) + 2 * int(std::size(ctl)) + 2 * int(std::size(tests)) +
                            2 * int(std::size(math)) + 2 * int(std::size(calls)) + 2 * int(std::size(images)) +
                            2 * int(std::size(files)) + 2 * int(std::size(reads)) + 2 * int(std::size(dates)) +
                            2 * int(std::size(props)) + 2 * int(std::size(misc)));
  for (const Case& c : cases) {
    EXPECT_EQ(ii_inst_fns[c.op], c.even) << c.op;
    EXPECT_EQ(ii_inst_fns[c.op + 1], c.odd) << c.op;
    // A pair with two handlers is one of the relocating instructions.
    EXPECT_EQ(inst_relocates(c.op), c.even != c.odd) << c.op;
  }
}

// The instruction list: what the dispatch, the walk and the builders rely on.
TEST(InstList, OpcodesAreEvenUniqueAndEachPairHasItsHandlers) {
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  std::set<uint16_t> listed;
  for (const InstInfo& d : kInstInfo) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.op % 2, 0);  // the odd partner is the relocated form
    EXPECT_LT(d.op + 1, kIiOpcodes);
    EXPECT_TRUE(listed.insert(d.op).second);
    EXPECT_NE(ii_inst_fns[d.op], inst_fns_err);
    EXPECT_NE(ii_inst_fns[d.op + 1], inst_fns_err);
    EXPECT_EQ(inst_info(d.op), &d);
    EXPECT_EQ(inst_info(uint16_t(d.op + 1)), &d);
  }
  // An opcode outside the list has no handler and no length.
  for (int op = 0; op < kIiOpcodes; ++op) {
    if (listed.count(uint16_t(op & ~1)) != 0) continue;
    EXPECT_EQ(ii_inst_fns[op], inst_fns_err) << op;
    EXPECT_EQ(inst_info(uint16_t(op)), nullptr) << op;
    EXPECT_EQ(inst_len(uint16_t(op)), 0u) << op;
  }
  EXPECT_EQ(inst_info(kIiOpcodes), nullptr);
  EXPECT_EQ(inst_info(0xFFFF), nullptr);
}

TEST(InstList, LengthsLieWithinTheInstructionArea) {
  for (const InstInfo& d : kInstInfo) {
    SCOPED_TRACE(d.name);
    EXPECT_GE(d.len.min, kInstHeadSize);
    EXPECT_LE(d.len.min, kInstBlockUsable);
    if (d.len.how == kLenFixed) {
      EXPECT_EQ(d.len.min % 4, 0);
    }
    // A length word is read once the fixed part is known to fit: it lies
    // inside the fixed part, past the header.
    if (d.len.how == kLenWord || d.len.how == kLenMap) {
      EXPECT_LE(d.len.field + (d.len.how == kLenWord ? 2u : 4u), d.len.min);
      EXPECT_GE(d.len.field, kInstHeadSize);
    }
  }
}

TEST(InstList, NamesAreUniqueAndEveryInstructionSaysWhatItDoes) {
  std::set<std::string> names;
  for (const InstInfo& d : kInstInfo) {
    std::string name = d.name;
    EXPECT_EQ(name.rfind("INST_", 0), 0u) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_GT(std::strlen(d.meaning), 0u) << name;
  }
  // The relocating entries are the ones whose pair has two handlers (above);
  // the builder's length check follows the list.
  struct Case {
    uint16_t op;
    uint32_t len;
    bool fits;
  } cases[] = {{INST_GOTO, kInstGotoLen, true},       {INST_GOTO, kInstGotoLen + 4, false},
               {INST_GOTO + 1, kInstGotoLen, false},  {INST_READ, kInstReadLen + 40, true},
               {INST_READ, kInstReadLen - 4, false},  {INST_DSPL_ALL, kInstDsplAllLen, true},
               {102, 4, false}};
  for (const Case& c : cases) EXPECT_EQ(inst_len_fits(c.op, c.len), c.fits) << c.op << " " << c.len;
}

#ifndef NDEBUG
TEST(HandlerTable, AFamilyThatWritesAnEntryTwiceIsAFault) {
  com_fill();
  com->com_conn = 5;  // faults are reported without asking the console
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ut_dbg[0] = '\0';
  ii_misc_init();  // its entries are registered already
  EXPECT_NE(std::string(ut_dbg).find("registered twice"), std::string::npos) << ut_dbg;
  ii_reset_for_tests();
  rtinit_reset_for_tests();
}
#endif

}  // namespace
