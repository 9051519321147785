// COPY through whole compiles of processes of the fixture application
// TST 01 (statement libraries as design records), and TRAP, PRINT and
// VERIFY compiled from statements and run.
#include <string>
#include <vector>

#include "compiler/internal/ibmisc.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/scmisc.h"
#include "compiler/compiler_testseam.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/pacdec.h"
#include "foundation/codes.h"
#include "pccmpl_fixture.h"
#include "formats/formats.h"
#include "sc_run_fixture.h"

namespace {

// ---------------------------------------------------------------- COPY

class ScCopy : public PcCmpl {
 protected:
  void SetUp() override {
    PcCmpl::SetUp();
    if (HasFatalFailure()) return;
    scmisc_reset_for_tests();
  }
  // Compiles the SUBR of that name; its result.
  int compile(const char* name) {
    start(PT_SUBR, name);
    return pc_cmpl(&pc);
  }
  // The message numbers of the compile errors, in order.
  std::vector<uint32_t> messages() {
    return cmpl_msgs(errors());
  }
  std::vector<std::string> clibs() {
    std::vector<std::string> out;
    ARB* a = emrec_arb(pc.em, em_handle_off(EMS_CLIB));
    for (uint32_t id = 1; a != nullptr; ++id) {
      const uint8_t* r = rec_at(a, id);
      if (r == nullptr) break;
      out.push_back(bytes(r, kClibSize));
    }
    return out;
  }
  uint8_t* inst(uint32_t block) { return rec_at(emrec_arb(pc.em, em_handle_off(EMS_INST)), block); }
};

std::string clib_rec(const std::string& ap, const std::string& name, uint32_t no, uint32_t s1, uint32_t s2) {
  return ap + name + std::string(30 - name.size(), ' ') + std::string(3, '\0') + le32(no) + le32(s1) + le32(s2);
}

// "T" around a library whose statement has "F": the statement compiles
// under "TF"; its group's TOC record has the code "Q" and the library's
// CLIB number; the CLIB record carries the library's stamp words.
TEST_F(ScCopy, LibraryStatementsCompileUnderTheColumnsOfTheCopy) {
  design(
      "process TST 01 SUBR MAIN stamp=9000,500\n"
      "stmt TST 01 SUBR MAIN ep=1 tf=T COPY TST LIBA\n"
      "stmt TST 01 SUBR MAIN ep=1 END\n"
      "process TST 01 SUBR LIBA stamp=9000,501 modified=9100,7\n"
      "stmt TST 01 SUBR LIBA ep=1 tf=F TRAP\n");
  ASSERT_EQ(compile("MAIN"), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(clibs(), std::vector<std::string>{clib_rec("TST", "LIBA", 1, 9100, 7)});
  // TFC "T", COPY, TFC "TF", TRAP, TFC... END COPY: the branch before the
  // TRAP allows T in the first column and F in the second.
  const uint8_t* b = inst(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(inst_op(b), INST_TFC);
  EXPECT_EQ(get_le32(b + TF_OFF_PATTERN), tf_mask("T    ", nullptr));
  EXPECT_EQ(inst_op(b + kInstTfLen), INST_COPY);
  const uint8_t* br = b + kInstTfLen + kInstCopyLen;
  EXPECT_EQ(inst_op(br), INST_TFC);
  EXPECT_EQ(get_le32(br + TF_OFF_PATTERN), tf_mask("TF   ", nullptr));
  EXPECT_EQ(inst_op(br + kInstTfLen), INST_TRAP);
  // The TOC records: the library's group, then the process's.
  ARB* toc = emrec_arb(pc.em, EM_TOC_H);
  ASSERT_NE(toc, nullptr);
  const uint8_t* lib = rec_at(toc, 1);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib[TOC_EP], 'Q');
  EXPECT_EQ(get_le16(lib + TOC_OWNER), 1);
  // The trap records: the COPY and the END under the process's group, the
  // library's TRAP under the library's.
  ARB* traps = emrec_arb(pc.em, EM_TRAP_H);
  ASSERT_NE(traps, nullptr);
  std::vector<std::pair<uint16_t, uint16_t>> groups;
  for (uint32_t id = 1; const uint8_t* t = rec_at(traps, id); ++id)
    groups.emplace_back(get_le16(t + TRAP_EP), get_le16(t + TRAP_TOC));
  EXPECT_EQ(get_le16(lib + TOC_NO), 1);  // the process's group is TOC record 0
  EXPECT_EQ(groups, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 0}, {'Q', 1}, {1, 0}}));
}

// A library that COPYs itself, directly or through another, fails at the
// inner COPY once; the outer expansion goes on (its last TRAP has its
// trap record).
TEST_F(ScCopy, ALibraryThatIncludesItselfFailsAtTheInnerCopy) {
  design(
      "process TST 01 SUBR SELF stamp=9000,510\n"
      "stmt TST 01 SUBR SELF ep=1 COPY TST LIBS\n"
      "process TST 01 SUBR LIBS stamp=9000,511 modified=9100,8\n"
      "stmt TST 01 SUBR LIBS ep=1 TRAP\n"
      "stmt TST 01 SUBR LIBS ep=1 COPY TST LIBS\n"
      "stmt TST 01 SUBR LIBS ep=1 TRAP\n"
      "process TST 01 SUBR ROUND stamp=9000,512\n"
      "stmt TST 01 SUBR ROUND ep=1 COPY TST LIBX\n"
      "process TST 01 SUBR LIBX stamp=9000,513\n"
      "stmt TST 01 SUBR LIBX ep=1 COPY TST LIBY\n"
      "stmt TST 01 SUBR LIBX ep=1 TRAP\n"
      "process TST 01 SUBR LIBY stamp=9000,514\n"
      "stmt TST 01 SUBR LIBY ep=1 COPY TST LIBX\n"
      "stmt TST 01 SUBR LIBY ep=1 TRAP\n");
  EXPECT_EQ(compile("SELF"), 0);
  EXPECT_EQ(messages(), std::vector<uint32_t>{101180});
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_CNT), 4u);  // SELF's COPY, LIBS's three
  EXPECT_EQ(compile("ROUND"), 0);
  EXPECT_EQ(messages(), std::vector<uint32_t>{101180});
  EXPECT_EQ(get_le32(pc.em + EM_TRAP_CNT), 5u);  // ROUND's COPY, LIBX's two, LIBY's two
}

// Fifty libraries nested in one another compile; a COPY inside the
// fiftieth fails.
TEST_F(ScCopy, FiftyLibrariesNestAndTheFiftyFirstFails) {
  auto lib = [](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "L%02d", n);
    return std::string(name);
  };
  std::string text = "process TST 01 SUBR NEST stamp=9000,520\nstmt TST 01 SUBR NEST ep=1 COPY TST L01\n";
  for (int n = 1; n <= 50; ++n) {
    text += "process TST 01 SUBR " + lib(n) + " stamp=9000," + std::to_string(600 + n) + "\n";
    text += "stmt TST 01 SUBR " + lib(n) + " ep=1 " + (n < 50 ? "COPY TST " + lib(n + 1) : "TRAP") + "\n";
  }
  text += "process TST 01 SUBR L51 stamp=9000,651\nstmt TST 01 SUBR L51 ep=1 TRAP\n";
  design(text);
  ASSERT_EQ(compile("NEST"), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(clibs().size(), 50u);
  design("stmt TST 01 SUBR L50 ep=1 seq=2 COPY TST L51\n");
  EXPECT_EQ(compile("NEST"), 0);
  EXPECT_EQ(messages(), std::vector<uint32_t>{101180});
}

// A library of an application that is not defined is an empty COPY; a
// library whose application's PROCESS file cannot be opened gets a CLIB
// record with the stamp words all ones and 0, and an empty COPY too.
TEST_F(ScCopy, UnknownApplicationAndNoProcessFileGiveAnEmptyCopy) {
  design(
      "file APPL\nrec 4=TSB 7=01\n"
      "process TST 01 SUBR EMPTY stamp=9000,530\n"
      "stmt TST 01 SUBR EMPTY ep=1 COPY ZZZ NOWHERE\n"
      "stmt TST 01 SUBR EMPTY ep=1 COPY TSB NOFILE\n");
  ASSERT_EQ(compile("EMPTY"), 1) << ::testing::PrintToString(messages());
  EXPECT_EQ(clibs(), std::vector<std::string>{clib_rec("TSB", "NOFILE", 1, 0xFFFFFFFFu, 0)});
  const uint8_t* b = inst(1);
  ASSERT_NE(b, nullptr);
  // COPY (its end address after the END COPY, kind 6), END COPY, twice.
  std::string want = op(INST_COPY) + addr(1, 16) + le32(6) + op(INST_END_COPY) + op(INST_COPY) + addr(1, 32) +
                     le32(6) + op(INST_END_COPY);
  EXPECT_EQ(bytes(b, 32), want);
}

// ---------------------------------------------------------------- TRAP, PRINT and VERIFY

std::string pd(int32_t v, int len) {
  std::string s(size_t(len), '\0');
  pd_cvp(reinterpret_cast<uint8_t*>(s.data()), len, v);
  return s;
}

class ScMisc : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    la_sys_err_reset();
    ranges["P5"] = {{kRelGe, "0"}, {kRelLe, "100"}};
    ranges["CODE"] = {{kRelEq, "AB"}, {255, "YY"}};
    field({"TST", "P5", kElemPacked, 5, 0, true});
    field({"TST", "A10", kElemAlpha, 10});
    field({"TST", "CODE", kElemAlpha, 2});
    field({"TST", "L", kElemLogic, 1});
    rpcb.msg_list = la_create_fi(80, 1);
  }
  void TearDown() override {
    la_free_fi(rpcb.msg_list);
    la_sys_err_reset();
    ScRunSession::TearDown();
  }
};

TEST_F(ScMisc, TrapAndPrintOutsideItsEventPoint) {
  add(1, 10, "", "TRAP");
  add(1, 20, "", "PRINT", {"TST", "A10", "", "1", "10", "1"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(sequence(), "TRAP NOP");
}

TEST_F(ScMisc, PrintLoadsItsTextAndItsThreeSizes) {
  add(21, 10, "", "PRINT", {"TST", "A10", "", "1", "10", "2"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(sequence(inst_addr_get(sc.ep[21]).block, inst_addr_get(sc.ep[21]).offset),
            "IRA_1 LD_LEN2 LD_LEN3 LD_LEN4 PRINT");
  const uint8_t* p = find(INST_PRINT, inst_addr_get(sc.ep[21]).block, inst_addr_get(sc.ep[21]).offset);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(get_le32(p + PRINT_OFF_LEN), 10u);
}

// VERIFY composes IF and AND from the range conditions that have a
// relation and a value, then OR EQ against blanks, then VFY with the range
// flag; without range conditions only VFY.
TEST_F(ScMisc, VerifyComposesItsRangeAndRuns) {
  add(1, 10, "", "VERIFY", {"TST", "P5", "", "FIELD", "1"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  std::string seq = sequence();
  EXPECT_EQ(seq.substr(seq.size() - 10), " IRA_1 VFY") << seq;
  EXPECT_NE(seq.find("IF_PD"), std::string::npos) << seq;
  EXPECT_NE(seq.find("CHK_TF"), std::string::npos) << seq;
  const uint8_t* v = find(INST_VFY);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[VFY_OFF_RANGE], 1);
  struct Run {
    int32_t value;
    const char* outcome;
    const char* text;
  } runs[] = {{50, "T", ""}, {150, "F", "*P5 does not meet data dictionary constraints"}, {-1, "F", "*P5 does not meet data dictionary constraints"}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.value);
    la_sys_err_reset();
    set("P5", pd(r.value, 5));
    ASSERT_EQ(run(), INVOC_OK) << raised();
    EXPECT_EQ(outcome(), r.outcome);
    EXPECT_EQ(std::string(la_sys_err_text()), r.text);
  }
}

TEST_F(ScMisc, VerifyWithoutRangeIsVfyAlone) {
  add(1, 10, "", "VERIFY", {"TST", "L", "", "FIELD", "2"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(sequence(), "IRA_1 VFY");
  const uint8_t* v = find(INST_VFY);
  ASSERT_NE(v, nullptr);
  // Golden bytes of the VFY: level 10, length 1, logic, no token list,
  // action 2, no range, the name and no mask.
  std::string want(kInstVfyLen, '\0');
  want[0] = char(INST_VFY & 0xFF);
  want[1] = char(INST_VFY >> 8);
  want[VFY_OFF_LEVEL] = 10;
  want[VFY_OFF_LEN] = 1;
  want[VFY_OFF_TYPE] = char(kElemLogic);
  want[VFY_OFF_ACTION] = 2;
  want[VFY_OFF_H24] = 0;
  want.replace(VFY_OFF_TEXT, 1, "L");
  EXPECT_EQ(bytes(v, kInstVfyLen), want);
  set("L", "Y");
  ASSERT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(outcome(), "F");
  EXPECT_EQ(get_le32(pdf7.data()), 1u);  // an error counted
}

// A range condition without a relation (255) is left out; the one left
// makes IF alone, then OR against blanks lets a blank value pass.
TEST_F(ScMisc, VerifyLeavesOutConditionsWithoutRelationOrValue) {
  add(1, 10, "", "VERIFY", {"TST", "CODE", "", "FIELD", "1"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(sequence(), "IRA_1 IRA_1 CNST_2 IF_STR_EQ IRA_1 CNST_2 CHK_TF IF_STR_EQ IF_STR_REST IRA_1 VFY");
  for (const char* v : {"AB", "  "}) {
    set("CODE", v);
    ASSERT_EQ(run(), INVOC_OK) << raised();
    EXPECT_EQ(outcome(), "T") << v;
  }
  set("CODE", "XY");
  ASSERT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(outcome(), "F");
}

// VERIFY of a record: a VERIFY of each field of the record's file in
// element order, groups and substrings left out.
TEST_F(ScMisc, VerifyOfARecordVerifiesEachPlainField) {
  design(
      "file SYSDIR\n"
      "rec 0=\"   \" 3=TST 6=01 8=ELEMENT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:93\n"
      "element TST 01 P5  file=ORDLINE seq=1 len=5 type=8\n"
      "element TST 01 GRP file=ORDLINE seq=2 kind=2\n"
      "element TST 01 L   file=ORDLINE seq=3 len=1 type=11\n"
      "element TST 01 SUB file=ORDLINE seq=4 kind=4\n");
  add(1, 10, "", "VERIFY", {"TST", "ORDLINE", "", "RECORD", "1"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  std::string seq = sequence();
  EXPECT_EQ(seq.substr(seq.size() - 14), " VFY IRA_1 VFY") << seq;
  set("P5", pd(50, 5));
  set("L", "Y");
  ASSERT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(outcome(), "F");
  EXPECT_EQ(std::string(la_sys_err_text()), "*L must contain 0, 1, or ' ' (59)");
  EXPECT_EQ(get_le32(pdf7.data() + 4), 1u);  // one warning: P5 passed
}

TEST_F(ScMisc, VerifyFailureActionOfFourOrMoreFails) {
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::memcpy(rec + kStmtTf, "     ", 5);
  put_le16(rec + kStmtOpcode, 96);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
  put_le16(rec + kStmtOperands, 0);
  put_le16(rec + kStmtOperands + 2, 0);
  std::memcpy(rec + kStmtOperands + 4, "TST", 3);
  std::memcpy(rec + kStmtOperands + 7, "L", 1);
  rec[kStmtOperands + 30] = 1;
  rec[kStmtOperands + 31] = 4;
  add_rec(rec);
  EXPECT_EQ(compile(), 0);
  const std::vector<ScReport> want = {{7, 102630, 10, 96}};
  EXPECT_EQ(reports(), want);
}

// The VFY writer: a date field's parts, mask and flags, the name cut at
// its last non-blank and NUL-terminated; a mask longer than the
// instruction holds is refused.
TEST(VfyInst, GoldenBytesOfACodedAndADateField) {
  std::vector<uint8_t> at(kInstVfyLen, 0);
  const uint8_t name[] = "ORDER DATE                    ";
  const uint8_t mask[] = "0807060504030201";
  VfyDesc d{};
  d.len = 8;
  d.type = kElemDateBg;
  d.action = 3;
  d.digits = 8;
  d.dec = 1;
  d.h24 = 1;
  d.name = name;
  d.name_len = 30;
  d.mask = mask;
  d.mask_len = 16;
  ASSERT_EQ(vfy_inst_put(at.data(), 8, d), 1);
  std::string want(kInstVfyLen, '\0');
  want.replace(0, 2, std::string{char(INST_VFY & 0xFF), char(INST_VFY >> 8)});
  want[VFY_OFF_LEVEL] = 8;
  want[VFY_OFF_LEN] = 8;
  want[VFY_OFF_TYPE] = char(kElemDateBg);
  want[VFY_OFF_ACTION] = 3;
  want[VFY_OFF_DIGITS] = 8;
  want[VFY_OFF_DEC] = 1;
  want[VFY_OFF_H24] = 1;
  want[VFY_OFF_MASK_LEN] = 16;
  want.replace(VFY_OFF_TEXT, 10, "ORDER DATE");
  want.replace(VFY_OFF_MASK, 16, "0807060504030201");
  EXPECT_EQ(std::string(at.begin(), at.end()), want);

  std::fill(at.begin(), at.end(), 0);
  const uint8_t tok[] = "STATUS                ";
  VfyDesc c{};
  c.len = 2;
  c.type = kElemBinary;
  c.coded = 1;
  c.tok_ap = reinterpret_cast<const uint8_t*>("TST");
  c.tok_name = tok;
  c.action = 1;
  c.range = 1;
  c.name = reinterpret_cast<const uint8_t*>("ST");
  c.name_len = 2;
  ASSERT_EQ(vfy_inst_put(at.data(), 10, c), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at.data()) + VFY_OFF_AP, 25), "TSTSTATUS                ");
  EXPECT_EQ(at[VFY_OFF_CODED], 1);
  EXPECT_EQ(at[VFY_OFF_RANGE], 1);
  EXPECT_EQ(get_le32(at.data() + VFY_OFF_GROUP), 0u);  // the handle's slot waits for the first run
  const std::string st_nul("ST\0", 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at.data()) + VFY_OFF_TEXT, 3), st_nul);

  const uint8_t long_mask[kVfyMaskLen + 1] = {};
  d.mask = long_mask;
  d.mask_len = kVfyMaskLen + 1;
  EXPECT_EQ(vfy_inst_put(at.data(), 8, d), 0);
}

}  // namespace
