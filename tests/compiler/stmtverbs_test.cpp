// The statement verbs, one row an opcode: the verb as the editor spells
// it, the operand layout its row of descriptors follows, and the compiler
// that takes it. The rows below are the verbs as they stood when the three
// tables were kept side by side by position; they stay as the check that
// the tables give every verb the same text, layout and compiler.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "compiler/internal/sccmpl.h"
#include "compiler/internal/sccnv.h"
#include "compiler/internal/scdate.h"
#include "compiler/internal/scfi.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scimg.h"
#include "compiler/internal/scmath.h"
#include "compiler/internal/scmisc.h"
#include "compiler/internal/scsave.h"
#include "compiler/internal/sctst.h"
#include "formats/design.h"

namespace {

// The layout numbers tell the shared rows of operand descriptors apart:
// two verbs with one number have one row.
struct Verb {
  // Has to equal the row's index, because the tests walk the tables by opcode; the first test
  // stops at a row where it doesn't.
  int op;
  // Exactly eight characters, padded with blanks on the right. Case counts: "read" is 59 and
  // "READ" is 110, two verbs with one compiler but different layouts.
  const char* text;
  // Numbered 1 to 57 by first appearance in the table. layouts_digest hashes the number itself, so
  // renumbering changes the digest even if no descriptor changes.
  int layout;
  // Compared by address. Verbs may share a compiler and differ in layout, or the reverse: layout
  // 21 goes with cmpl_end, cmpl_exit and cmpl_commit, among others.
  ScCmplFn fn;
};
const Verb kVerbs[] = {
    {0, "*       ", 1, cmpl_comment},
    {1, "**      ", 1, cmpl_comment},
    {2, "ACTION  ", 2, cmpl_proc},
    {3, "AND     ", 3, cmpl_if_and_or},
    {4, "APPEND  ", 4, cmpl_append},
    {5, "AT FIELD", 5, cmpl_pos},
    {6, "BEG AT  ", 6, cmpl_beg_at},
    {7, "BEG LOOP", 7, cmpl_beg_loop},
    {8, "beg read", 8, cmpl_beg_read},
    {9, "BLANK   ", 5, cmpl_chr},
    {10, "BLINK   ", 5, cmpl_chr},
    {11, "BRIGHT  ", 5, cmpl_chr},
    {12, "CALC    ", 9, cmpl_calc},
    {13, "CALL    ", 10, cmpl_call},
    {14, "CANCEL  ", 1, cmpl_msg},
    {15, "CLOSE   ", 11, cmpl_close},
    {16, "CNV BIN ", 12, cmpl_cnv_bin},
    {17, "CNV FLT ", 13, cmpl_dummy},
    {18, "CNV TEXT", 14, cmpl_cnv_text},
    {19, "CNV ZONE", 13, cmpl_dummy},
    {20, "COMPUTE ", 15, cmpl_compute},
    {21, "COPY    ", 16, cmpl_copy},
    {22, "CREATE  ", 17, cmpl_create},
    {23, "DATE ADD", 18, cmpl_date_add},
    {24, "DATE BTW", 18, cmpl_date_btw},
    {25, "DEFINE  ", 19, cmpl_def},
    {26, "DELETE  ", 20, cmpl_delete},
    {27, "DIM     ", 5, cmpl_chr},
    {28, "DISPLAY ", 5, cmpl_chr},
    {29, "END     ", 21, cmpl_end},
    {30, "END AT  ", 6, cmpl_end_at},
    {31, "END LOOP", 22, cmpl_end_loop},
    {32, "END PROC", 21, cmpl_end_proc},
    {33, "end read", 20, cmpl_end_read},
    {34, "ERROR   ", 1, cmpl_msg},
    {35, "EXIT    ", 21, cmpl_exit},
    {36, "GOSUB   ", 23, cmpl_gosub},
    {37, "GOTO    ", 24, cmpl_goto},
    {38, "IF      ", 3, cmpl_if_and_or},
    {39, "IF EXIST", 25, cmpl_if_exist},
    {40, "INPUT   ", 2, cmpl_proc},
    {41, "INVERSE ", 5, cmpl_chr},
    {42, "LABEL   ", 24, cmpl_label},
    {43, "LOGOUT  ", 26, cmpl_logout},
    {44, "MENU    ", 2, cmpl_proc},
    {45, "MESSAGE ", 1, cmpl_msg},
    {46, "NO INPUT", 5, cmpl_chr},
    {47, "NO TRACE", 1, cmpl_dummy},
    {48, "NO ULINE", 5, cmpl_chr},
    {49, "NORMAL  ", 5, cmpl_chr},
    {50, "OK INPUT", 5, cmpl_chr},
    {51, "OPEN    ", 27, cmpl_open},
    {52, "OR      ", 3, cmpl_if_and_or},
    {53, "OUTPUT  ", 2, cmpl_proc},
    {54, "OVERFLOW", 28, cmpl_overflow},
    {55, "PASS    ", 29, cmpl_pass},
    {56, "POSITION", 5, cmpl_pos},
    {57, "PRINT   ", 30, cmpl_print},
    {58, "QUERY   ", 2, cmpl_proc},
    {59, "read    ", 31, cmpl_read},
    {60, "readnext", 31, cmpl_readnext},
    {61, "RECEIVE ", 32, cmpl_receive},
    {62, "RESTORE ", 33, cmpl_xxstore},
    {63, "RETURN  ", 34, cmpl_return},
    {64, "rewrite ", 25, cmpl_rewrite},
    {65, "RUN     ", 35, cmpl_run},
    {66, "SCAN    ", 13, cmpl_scan},
    {67, "SCRATCH ", 36, cmpl_scratch},
    {68, "SELECT  ", 37, cmpl_select},
    {69, "SET     ", 38, cmpl_set},
    {70, "SET DATE", 39, cmpl_set_date},
    {71, "SET DAY ", 40, cmpl_set_day},
    {72, "SET MNTH", 40, cmpl_set_mnth},
    {73, "SET TEMP", 41, cmpl_set_temp},
    {74, "SET TOT ", 12, cmpl_set_tot},
    {75, "STORE   ", 33, cmpl_xxstore},
    {76, "SUBR    ", 2, cmpl_proc},
    {77, "TIMEOUT ", 42, cmpl_timeout},
    {78, "TOTAL   ", 15, cmpl_total},
    {79, "VERSION ", 1, cmpl_dummy},
    {80, "TRAP    ", 21, cmpl_trap},
    {81, "ULINE   ", 5, cmpl_chr},
    {82, "UNDEFINE", 19, cmpl_def},
    {83, "WARNING ", 1, cmpl_msg},
    {84, "write   ", 25, cmpl_write},
    {85, "FREE ALL", 21, cmpl_dummy},
    {86, "DEBUG   ", 43, cmpl_dummy},
    {87, "UPDATE  ", 2, cmpl_proc},
    {88, "JOB     ", 2, cmpl_proc},
    {89, "INQUIRY ", 2, cmpl_proc},
    {90, "STATUS  ", 2, cmpl_proc},
    {91, "DISP    ", 2, cmpl_proc},
    {92, "FONT    ", 5, cmpl_chr},
    {93, "COLOR   ", 5, cmpl_chr},
    {94, "PICTURE ", 5, cmpl_chr},
    {95, "BROWSE  ", 5, cmpl_browse},
    {96, "VERIFY  ", 44, cmpl_vfy},
    {97, "GETATTR ", 45, cmpl_getprop},
    {98, "PUTATTR ", 46, cmpl_putprop},
    {99, "DELATTR ", 47, cmpl_delprop},
    {100, "MOVEATTR", 48, cmpl_moveprop},
    {101, "GETATTRS", 49, cmpl_getprec},
    {102, "PUTATTRS", 49, cmpl_putprec},
    {103, "DELATTRS", 49, cmpl_delprec},
    {104, "REFRESH ", 1, cmpl_msg},
    {105, "ENABLE  ", 5, cmpl_enable},
    {106, "DISABLE ", 5, cmpl_enable},
    {107, "COMMIT  ", 21, cmpl_commit},
    {108, "ROLLBACK", 34, cmpl_rollback},
    {109, "SAVEPNT ", 50, cmpl_savepoint},
    {110, "READ    ", 51, cmpl_read},
    {111, "READNEXT", 51, cmpl_readnext},
    {112, "BEG READ", 52, cmpl_beg_read},
    {113, "END READ", 53, cmpl_end_read},
    {114, "WRITE   ", 54, cmpl_write},
    {115, "REWRITE ", 54, cmpl_rewrite},
    {116, "USE CC  ", 20, cmpl_use_cc},
    {117, "IF DIFF ", 55, cmpl_compare},
    {118, "LOCAL   ", 56, cmpl_local},
    {119, "CNV PORT", 14, cmpl_cnv_text},
    {120, "PUSH    ", 33, cmpl_xxstore},
    {121, "POP     ", 33, cmpl_xxstore},
    {122, "UNPACK  ", 57, cmpl_unpack},
    {123, "READPREV", 51, cmpl_readprev},
};

// FNV-1a over every field of every descriptor of the layouts, in layout
// order.
uint64_t layouts_digest(const std::map<int, const SeOperandDesc*>& first_of, const std::map<int, size_t>& count_of) {
  uint64_t h = 14695981039346656037ull;
  // Feeds a value as eight bytes, lowest first, whatever its original type, so the digest does not
  // depend on the host's byte order. Layout 1 goes in as 01 and then seven 00 bytes.
  auto mix = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  // std::map iterates by ascending layout number, so the order in which the verbs brought in their
  // layouts has no effect on the digest.
  for (const auto& [layout, row] : first_of) {
    mix(uint64_t(layout));
    // The count goes in ahead of the descriptors so that row boundaries matter: moving a
    // descriptor from the end of one layout to the start of the next changes the digest. at()
    // throws if count_of lacks a layout, so the caller has to fill both maps together.
    mix(count_of.at(layout));
    for (size_t k = 0; k < count_of.at(layout); ++k) {
      const SeOperandDesc& d = row[k];
      // Hashes the field values rather than the struct's bytes, so padding cannot get in. The
      // order of this list is part of the digest, and the six fields must share one type for the
      // braced list to compile.
      for (uint16_t v : {d.off, d.col, d.len, d.width, d.kind, d.flags}) mix(v);
    }
  }
  return h;
}

// Checks each opcode across the tables and the lookup functions, then that layout numbers and
// descriptor rows match one to one. The digest at the end relies on the loop having filled
// first_of and count_of.
TEST(StmtVerbTable, EveryVerbKeepsItsOpcodeTextLayoutAndCompiler) {
  // The loop below indexes kVerbs up to kScVerbCount, so a size mismatch must stop the test before
  // it reads past the end.
  ASSERT_EQ(std::size(kVerbs), size_t(kScVerbCount));
  std::map<int, const SeOperandDesc*> first_of;
  std::map<int, size_t> count_of;
  std::set<const SeOperandDesc*> rows;
  for (int op = 0; op < kScVerbCount; ++op) {
    const Verb& v = kVerbs[op];
    SCOPED_TRACE(v.text);
    ASSERT_EQ(v.op, op);
    EXPECT_EQ(kStmtInfo[op].op, op);
    EXPECT_STREQ(kStmtInfo[op].verb, v.text);
    EXPECT_EQ(kStmtInfo[op].layout, v.layout);
    EXPECT_EQ(std::strlen(verb_spell_tbl[op]), 8u);
    EXPECT_STREQ(verb_spell_tbl[op], v.text);
    // The reverse lookup: if two verbs had the same text, it could return only one of the opcodes
    // and the other row would fail here.
    EXPECT_EQ(sc_verb_opcode(v.text, 8), op);
    // ilf_tbl is looked up with its own spelling, not v.text, because the two can differ: opcode
    // 109 is "SAVEPNT" here and "SAVE PNT" there.
    EXPECT_EQ(ilf_verb_opcode(ilf_tbl[op], 8), op);
    EXPECT_EQ(cmpl_fns[op], v.fn);
    EXPECT_EQ(sc_cmpl_fn(uint32_t(op)), v.fn);
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(op, &n);
    ASSERT_NE(row, nullptr);
    // emplace leaves an existing entry alone and returns it with fresh false. Opcode 0 brings in
    // layout 1 and records its row; opcode 1 has layout 1 too, so it must yield the same pointer
    // and count.
    auto [at, fresh] = first_of.emplace(v.layout, row);
    if (fresh) {
      count_of[v.layout] = n;
      // A pointer already in rows means that two layout numbers lead to one row. The other branch
      // checks the opposite case, one number leading to two rows.
      EXPECT_TRUE(rows.insert(row).second) << "layout " << v.layout << " shares another layout's row";
    } else {
      EXPECT_EQ(row, at->second) << "layout " << v.layout;
      EXPECT_EQ(n, count_of[v.layout]);
    }
  }
  EXPECT_EQ(first_of.size(), 57u);
  // The descriptors of the 57 layouts, field by field.
  EXPECT_EQ(layouts_digest(first_of, count_of), 0x677fd8353223768dull);
}

// The opcode constants the compiler once defined for itself, each with the
// value it had there.
TEST(StmtVerbTable, TheOpcodeConstantsNameTheirVerbs) {
  const std::pair<int, int> kConstants[] = {
      {STMT_AND, 3},       {STMT_AT_FIELD, 5},  {STMT_BLANK, 9},    {STMT_CANCEL, 14},  {STMT_DEFINE, 25},
      {STMT_DISPLAY, 28},  {STMT_ERROR, 34},    {STMT_GOSUB, 36},   {STMT_IF, 38},      {STMT_LABEL, 42},
      {STMT_MESSAGE, 45},  {STMT_OK_INPUT, 50}, {STMT_RESTORE, 62}, {STMT_SCAN, 66},    {STMT_SET, 69},
      {STMT_STORE, 75},    {STMT_TOTAL, 78},    {STMT_UNDEFINE, 82}, {STMT_WARNING, 83}, {STMT_DEBUG, 86},
      {STMT_REFRESH, 104}, {STMT_ENABLE, 105},  {STMT_IF_DIFF, 117}, {STMT_PUSH, 120},  {STMT_POP, 121},
      {STMT_UNPACK, 122},
  };
  for (auto [constant, op] : kConstants) EXPECT_EQ(constant, op);
  EXPECT_STREQ(verb_spell_tbl[STMT_IF_DIFF], "IF DIFF ");
  EXPECT_STREQ(verb_spell_tbl[STMT_READ_OLD], "read    ");
  EXPECT_STREQ(verb_spell_tbl[STMT_READ], "READ    ");
  EXPECT_STREQ(ilf_tbl[STMT_SAVEPNT], "SAVE PNT");
}

// Returns the whole membership, so the comparisons below catch a verb that carries a flag too many
// as well as one that lacks it.
std::set<int> with_flag(uint8_t flag) {
  std::set<int> ops;
  for (int op = 0; op < kScVerbCount; ++op)
    if (stmt_has(op, flag)) ops.insert(op);
  return ops;
}

TEST(StmtVerbTable, FlagsMarkTheirVerbs) {
  // The older forms are the six verbs spelt in lower case.
  for (int op = 0; op < kScVerbCount; ++op) {
    // The cast is needed because islower is undefined for negative char values. The first
    // character alone decides, so the verbs starting with an asterisk count as not lower case.
    bool lower = std::islower(static_cast<unsigned char>(verb_spell_tbl[op][0])) != 0;
    EXPECT_EQ(stmt_has(op, kVerbOld), lower) << verb_spell_tbl[op];
  }
  EXPECT_EQ(with_flag(kVerbOld), (std::set<int>{8, 33, 59, 60, 64, 84}));
  EXPECT_EQ(with_flag(kVerbBlankField), (std::set<int>{5, 8, 59, 60, 110, 111, 112, 123}));
  EXPECT_EQ(with_flag(kVerbTokens), (std::set<int>{3, 38, 52, 69}));
  // The opcodes just outside 0 to kScVerbCount - 1 must answer false.
  EXPECT_FALSE(stmt_has(-1, kVerbOld));
  EXPECT_FALSE(stmt_has(kScVerbCount, kVerbTokens));
}

}  // namespace
