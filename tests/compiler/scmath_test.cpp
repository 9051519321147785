// CALC, COMPUTE and TOTAL: the shapes of the trees the CALC parser
// builds, its errors in check and build mode, and the instructions the
// three statements compile into, with fields resolved by a resolver the
// tests install (the "0LA" CALC variables and a few TST fields).
#include <list>
#include <map>
#include <set>
#include <string>

#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/module_run.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/ibmath.h"
#include "compiler/internal/scmath.h"
#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "sc_fixture.h"
#include "sc_resolver.h"
#include "support/dictfiles.h"
#include "rtlib/rtlib.h"

namespace {

// A compiled numeric or alphanumeric element with its data-layout number.
Celem math_element(uint8_t type, uint16_t len, uint8_t digits, uint8_t dec, bool sgn, uint32_t dln, const char* ap) {
  Celem c(kCelemSize, 0);
  if (type == kElemAlpha) {
    INIT_ALP_DELEM(c.data(), len);
  } else {
    INIT_NUM_DELEM(c.data(), len, digits);
    c[delem_off::lo] = dec;
    c[delem_off::sign] = sgn ? '1' : '0';
  }
  c[delem_off::type] = type;
  put_le16(c.data() + delem_off::occurs, 1);
  put_le32(c.data() + CELEM_DLN, dln);
  std::memcpy(c.data() + CELEM_AP, ap, 3);
  return c;
}

// The tree as text: variables by name ("B", "BI"), numbers by their text,
// operators and functions as (op left right).
std::string shape(const CalcNode* n) {
  if (n == nullptr) return "null";
  switch (n->kind) {
    case kCalcNodeVar: return std::string(1, n->text[0]) + (n->word == kCalcVarBinary ? "I" : "");
    case kCalcNodeNum: return std::string(n->text, n->word);
    case kCalcNodeOp:
      return "(" + std::string(1, char(n->code)) + " " + shape(n->left) + (n->right ? " " + shape(n->right) : "") + ")";
    default: return "(@" + std::to_string(n->code) + " " + shape(n->left) + (n->right ? " " + shape(n->right) : "") + ")";
  }
}

class ScMath : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    auto& d = dictionary_();
    // "A" to "Z" at data-layout numbers 1 to 26, "AI" to "ZI" at 31 to 56.
    for (char c = 'A'; c <= 'Z'; ++c) {
      d["0LA" + pad22(std::string(1, c))] = math_element(kElemPackedV, 9, 15, 0, true, uint32_t(c - 'A' + 1), "0LA");
      d["0LA" + pad22(std::string(1, c) + "I")] = math_element(kElemBinary, 4, 10, 0, true, uint32_t(c - 'A' + 31), "0LA");
    }
    d["TST" + pad22("AMOUNT")] = math_element(kElemPacked, 5, 7, 2, true, 60, "TST");
    d["TST" + pad22("QTY")] = math_element(kElemBinary, 4, 10, 0, true, 61, "TST");
    d["TST" + pad22("COUNT")] = math_element(kElemBinary, 1, 3, 0, false, 62, "TST");
    d["TST" + pad22("CODE")] = math_element(kElemAlpha, 6, 0, 0, false, 63, "TST");
    sc.err_no = 0;
  }
  void TearDown() override {
    sc_sum_ref_hook = pc_sum_ref_of;
    ScDictSession::TearDown();
  }

  // Parses text (check or build mode): 1 with the tree's shape, or 0.
  int parse(const std::string& text, int build, std::string* out, uint32_t* err = nullptr) {
    CalcNode* tree = nullptr;
    CalcParse p{};
    p.build = uint8_t(build);
    p.tree = &tree;
    int ok = sc_calc_parse(&p, text.data(), text.size());
    if (err != nullptr) *err = p.err_no;
    if (out != nullptr) *out = shape(tree);
    if (!ok) {
      EXPECT_EQ(tree, nullptr) << "a failed parse leaves no tree: " << text;
    }
    free_nodes(tree);
    return ok;
  }
  uint32_t cnst_count() { return get_le16(pc.em + EM_CNST_CNT); }
  const uint8_t* cnst(uint32_t r) { return rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), r); }
};

std::string calc(uint16_t o, uint8_t arg) { return op(o) + std::string(1, char(arg)) + std::string(3, '\0'); }
std::string eval(uint16_t o, uint8_t value, uint8_t scale) {
  return op(o) + std::string{char(value), char(scale)} + std::string(2, '\0');
}
std::string oprnd(uint8_t sgn, uint8_t type, uint8_t len, uint8_t entry, uint8_t dec) {
  return op(INST_COMPUTE_OPRND) + std::string{char(sgn), char(type), char(len), char(entry), char(dec)} +
         std::string(3, '\0');
}
std::string ira(int reg, uint32_t dln) { return op(uint16_t(INST_IRA_1 + 2 * (reg - 1))) + le32(dln); }

TEST_F(ScMath, TreeShapes) {
  struct Case {
    const char* text;
    const char* shape;
  } cases[] = {
      {"A + B * D", "(+ A (* B D))"},
      {"A - B - D", "(- (- A B) D)"},
      {"A / B / D", "(/ (/ A B) D)"},
      {"-(A + B)", "(~ (+ A B))"},
      {"- A * B", "(* (~ A) B)"},
      {"(A + B) * D", "(* (+ A B) D)"},
      {"BI + 2.5", "(+ BI 2.5)"},
      {"@MOD(A, 3)", "(@13 A 3)"},
      {" @ATAN2( A , B ) * 2", "(* (@19 A B) 2)"},
      {"@SQRT(@ABS(-X))", "(@15 (@17 (~ X)))"},
      {"A+B*D-E/F", "(- (+ A (* B D)) (/ E F))"},
  };
  for (const Case& c : cases) {
    std::string got;
    EXPECT_EQ(parse(c.text, 1, &got), 1) << c.text;
    EXPECT_EQ(got, c.shape) << c.text;
    EXPECT_EQ(parse(c.text, 0, nullptr), 1) << "check mode: " << c.text;
  }
  // promote_tree wraps each binary variable in a conversion.
  CalcNode* tree = nullptr;
  CalcParse p{};
  p.build = 1;
  p.tree = &tree;
  std::string text = "AI * (B + CI)";
  ASSERT_EQ(sc_calc_parse(&p, text.data(), text.size()), 1);
  tree = promote_tree(tree);
  EXPECT_EQ(shape(tree), "(* ($ AI) (+ B ($ CI)))");
  free_nodes(tree);
}

TEST_F(ScMath, ParseErrors) {
  struct Case {
    const char* text;
    uint32_t err;  // the context's own number (0: none)
  } cases[] = {
      {"A +", 102520},     {"A + B)", 0},    {"(A + B", 0},     {"A B", 0},       {"@MOD(A)", 0},
      {"@FOO(A)", 200450}, {"@(A)", 0},      {"@SQRT A", 0},    {"", 102520},     {"A + * B", 102520},
      {"@mod(A, 3)", 200450}, {"a + b", 102520},
  };
  for (const Case& c : cases) {
    for (int build : {1, 0}) {
      uint32_t err = 99;
      EXPECT_EQ(parse(c.text, build, nullptr, &err), 0) << c.text;
      EXPECT_EQ(err, c.err) << c.text << " build " << build;
    }
  }
}

// CALC T = A + 7 * BI and the packed variable constant it loads.
TEST_F(ScMath, GoldenCalc) {
  uint32_t before = cnst_count();
  add(1, 10, "", "CALC", {"T", "A + 7 * BI"});
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  uint32_t r = before + 1;
  std::string want = op(INST_RESET_CALC_STACK) + ira(1, 20) + calc(INST_CALC_OPRND, 8) +  // T
                     ira(1, 1) + calc(INST_CALC_OPRND, 8) +                                 // A
                     op(INST_CNST_1) + le32(r) + calc(INST_CALC_OPRND, 12) +               // 7
                     ira(1, 32) + calc(INST_CALC_OPRND, 5) + calc(INST_ALTER_ELEM, 1) +    // BI
                     calc(INST_CALC_2_OPS, 3) + calc(INST_CALC_2_OPS, 1) + calc(INST_CALC_EQ, 0) + op(INST_END);
  EXPECT_EQ(code(1, 0, uint32_t(want.size())), want);
  EXPECT_EQ(sc.next_off, want.size());
  // The number as a packed variable: 8 digit bytes and scale 0.
  EXPECT_EQ(bytes(cnst(r), 9), std::string("\x00\x00\x00\x00\x00\x00\x00\x7C\x00", 9));
}

TEST_F(ScMath, CalcFunctionsAndDecimalConstants) {
  uint32_t before = cnst_count();
  add(1, 10, "", "CALC", {"XI", "@MOD(A, 3.25)"});
  ASSERT_EQ(compile(), 1);
  std::string want = op(INST_RESET_CALC_STACK) + ira(1, 54) + calc(INST_CALC_OPRND, 5) + ira(1, 1) +
                     calc(INST_CALC_OPRND, 8) + op(INST_CNST_1) + le32(before + 1) + calc(INST_CALC_OPRND, 12) +
                     calc(INST_CALC_FN, 13) + calc(INST_CALC_EQ, 0) + op(INST_END);
  EXPECT_EQ(code(1, 0, uint32_t(want.size())), want);
  EXPECT_EQ(bytes(cnst(before + 1), 9), std::string("\x00\x00\x00\x00\x00\x00\x32\x5C\x02", 9));
}

// COMPUTE TST AMOUNT + TST QTY: a binary source raised for a packed target.
TEST_F(ScMath, GoldenCompute) {
  add(1, 10, "", "COMPUTE", {"TST", "AMOUNT", "", "+", "TST", "QTY"});
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  std::string want = ira(1, 60) + ira(2, 61) + oprnd(1, 8, 5, 1, 2) + oprnd(1, 5, 4, 2, 0) +
                     calc(INST_ALTER_ELEM, 1) + eval(INST_PD_ADD, 0, 2) + eval(INST_PD_EQ, 0, 2) + op(INST_END);
  EXPECT_EQ(code(1, 0, uint32_t(want.size())), want);
}

TEST_F(ScMath, ComputeForms) {
  struct Case {
    const char* what;
    std::vector<std::string> operands;
    std::string tail;  // after the two register loads
  } cases[] = {
      {"binary op binary", {"TST", "QTY", "", "*", "TST", "COUNT"},
       oprnd(1, 5, 4, 1, 0) + oprnd(0, 5, 1, 2, 0) + eval(INST_BIN_MATH, 3, 0) + eval(INST_BIN_EQ, 0, 0)},
      {"packed source into binary", {"TST", "QTY", "", "/", "TST", "AMOUNT"},
       oprnd(1, 5, 4, 1, 0) + oprnd(1, 8, 5, 2, 2) + calc(INST_ALTER_ELEM, 0) + eval(INST_PD_DIV, 0, 0) +
           eval(INST_BIN_PD_EQ, 0, 0)},
      {"hash subtract into binary", {"TST", "QTY", "", "M", "TST", "AMOUNT"},
       oprnd(1, 5, 4, 1, 0) + oprnd(1, 8, 5, 2, 2) + calc(INST_ALTER_ELEM, 0) + eval(INST_PD_HASH_SUB, 10, 0) +
           eval(INST_BIN_PD_EQ, 0, 0)},
      {"packed variables", {"0LA", "A", "", "-", "0LA", "B"},
       oprnd(1, 12, 9, 1, 0) + oprnd(1, 12, 9, 2, 0) + eval(INST_PD_SUB, 0, 0) + eval(INST_PD_EQ, 0, 0)},
  };
  for (const Case& c : cases) {
    uint32_t start = sc.next_off;
    uint8_t rec[kStmtRecSize];
    place(rec, 1, 10);
    std::string line;
    SeParseErr err;
    ASSERT_EQ(se_layout_line("", "COMPUTE", c.operands, &line, &err), 1) << c.what;
    ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1) << c.what;
    ASSERT_EQ(cmpl_compute(&sc, rec), 1) << c.what;
    EXPECT_EQ(code(1, start + 16, uint32_t(c.tail.size())), c.tail) << c.what;
    EXPECT_EQ(sc.next_off, start + 16 + c.tail.size()) << c.what;
  }
}

// The hash operators of older statements ("1", "2") become "P" and "M";
// a text source is converted first.
TEST_F(ScMath, ComputeHashOfATextSource) {
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::string line;
  SeParseErr err;
  ASSERT_EQ(se_layout_line("", "COMPUTE", {"TST", "AMOUNT", "", "P", "TST", "CODE"}, &line, &err), 1);
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1);
  rec[kStmtOperands + 60] = '1';
  ASSERT_EQ(cmpl_compute(&sc, rec), 1);
  EXPECT_EQ(rec[kStmtOperands + 60], 'P');
  std::string want = ira(1, 60) + ira(2, 63) + op(INST_CNV_SRC) + std::string{6, 0, 0, 0} + oprnd(1, 8, 5, 1, 2) +
                     oprnd(0, 8, 16, 2, 0) + eval(INST_PD_HASH_ADD, 9, 2) + eval(INST_PD_EQ, 0, 2);
  EXPECT_EQ(code(1, 0, uint32_t(want.size())), want);
}

TEST_F(ScMath, Errors) {
  // CALC: a text the parser refuses, a result not marked a variable.
  add(1, 10, "", "CALC", {"T", "A + (B"});
  add(1, 20, "", "CALC", {"T", "@MOD(A)"});
  // COMPUTE: hash add into a binary target; an unknown field.
  add(1, 30, "", "COMPUTE", {"TST", "QTY", "", "P", "TST", "AMOUNT"});
  add(1, 40, "", "COMPUTE", {"TST", "NOPE", "", "+", "TST", "AMOUNT"});
  // An unknown application compiles into an ABORT and succeeds.
  add(1, 50, "", "COMPUTE", {"ZZZ", "ANY", "", "+", "TST", "AMOUNT"});
  EXPECT_EQ(compile(), 0);
  std::vector<ScReport> want = {{7, 101060, 10, 12}, {7, 101060, 20, 12}, {7, 101160, 30, 20}, {7, 102080, 40, 20}};
  EXPECT_EQ(reports(), want);

  uint8_t rec[kStmtRecSize];
  place(rec, 1, 60);
  put_le16(rec + kStmtOpcode, 12);
  std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
  std::memcpy(rec + kStmtOperands, "T ", 2);
  put_le16(rec + kStmtOperands + 2, 0);  // not marked a variable
  std::memcpy(rec + kStmtOperands + 4, "A", 1);
  reports().clear();
  sc.stmt = rec;
  EXPECT_EQ(cmpl_calc(&sc, rec), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101060, 60, 12}}));
}

// TOTAL: a NOP outside the owner kinds that keep totals; otherwise the
// accumulator is a packed variable, and an operator that does not fit is
// 101780.
TEST_F(ScMath, Total) {
  sc_sum_ref_hook = [](ScBlk*, const uint8_t*, uint16_t, int) { return uint16_t(7); };
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::string line;
  SeParseErr err;
  ASSERT_EQ(se_layout_line("", "TOTAL", {"TST", "AMOUNT", "", "+", "TST", "QTY"}, &line, &err), 1);
  ASSERT_EQ(se_parse_line(line.data(), line.size(), rec, &err), 1);
  rec[kStmtOwnerType] = PT_MENU;
  ASSERT_EQ(cmpl_total(&sc, rec), 1);
  EXPECT_EQ(code(1, 0, 4), op(INST_NOP));
  EXPECT_EQ(sc.next_off, 4);

  rec[kStmtOwnerType] = PT_OUTPUT;
  ASSERT_EQ(cmpl_total(&sc, rec), 1);
  std::string tail = oprnd(1, 12, 9, 1, 0) + oprnd(1, 5, 4, 2, 0) + calc(INST_ALTER_ELEM, 1) + eval(INST_PD_ADD, 0, 0) +
                     eval(INST_PD_EQ, 0, 0);
  size_t at = sc.next_off - tail.size();
  EXPECT_EQ(code(1, uint32_t(at), uint32_t(tail.size())), tail);

  rec[kStmtOperands + 60] = 'X';
  reports().clear();
  sc.stmt = rec;
  EXPECT_EQ(cmpl_total(&sc, rec), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101780, 10, 78}}));
}

}  // namespace

namespace {

// The installation's compiled dictionary holds the CALC variables as "0LA"
// work fields: "A" to "Z" packed variables, "AI" to "ZI" binary, each at offset
// 0 of a work area of its own (a layout entry at another offset lies inside
// the area placed before it, so a variable used alone must be its area).
// The scan context that SCAN's generated routines test is there too, as
// 8-character work fields with areas of their own.
TEST_F(ScMath, InstallationDefinesTheCalcVariables) {
  ASSERT_EQ(dict_design_load("0LA"), "");
  design(dict_entries_text("0LA", "00", 93, {"ELEMENT"}));
  ARB* delem = ii_open_delem_fi("0LA", "00");
  ASSERT_NE(delem, nullptr);
  struct Want {
    const char* name;
    uint8_t type;
    uint16_t len;
    uint32_t area;
    uint8_t digits;
  } wants[] = {{"A", kElemPackedV, 9, 21, 15},  {"X", kElemPackedV, 9, 44, 15}, {"Z", kElemPackedV, 9, 46, 15},
               {"AI", kElemBinary, 4, 51, 10}, {"XI", kElemBinary, 4, 74, 10}, {"ZI", kElemBinary, 4, 76, 10},
               {"SCANCTX FI", kElemAlpha, 8, 80, 0}, {"SCANOPT FI NAM", kElemAlpha, 8, 81, 0}};
  std::set<uint32_t> areas;
  for (const Want& w : wants) {
    uint8_t rec[kDelemSize];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec + delem_off::name, pad22(w.name).data(), 22);
    delem->arb_rec = rec;
    delem->arb_rlen = delem->arb_cur_len = kDelemSize;
    delem->arb_key_no = 0;
    delem->arb_partial = nullptr;
    delem->arb_mod = ARB_EXACT;
    ASSERT_EQ(fm_read(delem), 1) << w.name;
    delem->arb_mod = 0;
    EXPECT_EQ(rec[kDelemWork], '1') << w.name;
    EXPECT_EQ(rec[delem_off::type], w.type) << w.name;
    EXPECT_EQ(get_le16(rec + delem_off::length), w.len) << w.name;
    EXPECT_EQ(get_le32(rec + delem_off::area), w.area) << w.name;
    EXPECT_EQ(get_le16(rec + delem_off::offset), 0) << w.name;
    if (w.digits != 0) {
      EXPECT_EQ(rec[delem_off::hi], w.digits) << w.name;
      EXPECT_EQ(rec[delem_off::sign], '1') << w.name;
    }
    EXPECT_TRUE(areas.insert(get_le32(rec + delem_off::area)).second) << w.name << " shares its area";
  }
  FM_CLOSE(delem, 0);
}

}  // namespace

namespace {

// Statements compiled and then run by the interpreter over fields the test
// owns: the IRA slot of each data-layout number points at its buffer.
class ScMathRun : public ScMath {
 protected:
  void SetUp() override {
    ScMath::SetUp();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    com->com_no_db_traps = 1;
    com_dbg_ctl_bits = 0;
    slots.assign(64, nullptr);
    std::memset(&module, 0, sizeof module);
    module.ira = slots.data();
    module.ira_count = uint32_t(slots.size() - 1);
    pcb.module = &module;
    pdf7.assign(700, 0);
    pcb.pdf7 = pdf7.data();
  }
  void TearDown() override {
    pl_rloc_table_free(&module);
    pcb.module = nullptr;
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    ScMath::TearDown();
  }
  // Compiles the statements added and runs event point 1: the level's
  // result.
  uint32_t compile_and_run() {
    EXPECT_EQ(compile(), 1);
    EXPECT_TRUE(reports().empty());
    sc_flush_block(&sc);
    module.inst_arb = sc.inst_arb;
    module.cnst_arb = emrec_arb(pc.em, em_handle_off(EMS_CNST));
    IiExecBlock b{};
    b.pcb = &pcb;
    InstAddr at = inst_addr_get(sc.ep[1]);
    b.blk = at.block;
    b.off = at.offset;
    b.ep = 1;
    b.inst_arb = sc.inst_arb;
    return run_level(&b);
  }
  // A field of `len` bytes at a data-layout number.
  uint8_t* field(uint32_t dln, std::vector<uint8_t> bytes) {
    buffers.push_back(std::move(bytes));
    slots[dln] = buffers.back().data();
    return slots[dln];
  }

  std::vector<uint8_t*> slots;
  std::list<std::vector<uint8_t>> buffers;
  PlModule module;
  std::vector<uint8_t> pdf7;
};

// Packed digits of a packed variable with its scale, as text.
std::string var_text(const uint8_t* v) {
  std::string d = cv_pd_digits(v, 8);
  int scale = v[8];
  if (int(d.size()) <= scale) d = std::string(size_t(scale + 1 - int(d.size())), '0') + d;
  if (scale > 0) d.insert(d.size() - size_t(scale), ".");
  return (cv_pd_neg(v, 8) ? "-" : "") + d;
}
std::vector<uint8_t> var_of(const std::string& digits, bool neg, uint8_t scale) {
  std::vector<uint8_t> v(9, 0);
  cv_pd_of_digits(v.data(), 8, digits, neg);
  v[8] = scale;
  return v;
}

TEST_F(ScMathRun, CompiledStatementsCompute) {
  // T = (A + 7 * BI) / 4 - -C with A 1.5, BI 3, C 0.25: 5.625 + 0.25.
  uint8_t* t = field(20, var_of("", false, 0));
  field(1, var_of("15", false, 1));
  std::vector<uint8_t> bi(4, 0);
  put_le32(bi.data(), 3);
  field(32, bi);
  field(3, var_of("25", false, 2));
  // AMOUNT (packed 5 bytes, 2 decimals) 10.00 + QTY (binary) -3, then
  // hash-added text " 0042x".
  std::vector<uint8_t> amount(5, 0);
  cv_pd_of_digits(amount.data(), 5, "1000", false);
  uint8_t* a = field(60, amount);
  std::vector<uint8_t> qty(4, 0);
  put_le32(qty.data(), uint32_t(-3));
  field(61, qty);
  std::string text = " 0042x";
  field(63, std::vector<uint8_t>(text.begin(), text.end()));
  add(1, 10, "", "CALC", {"T", "(A + 7 * BI) / 4 - -C"});
  add(1, 20, "", "COMPUTE", {"TST", "AMOUNT", "", "+", "TST", "QTY"});
  add(1, 30, "", "COMPUTE", {"TST", "AMOUNT", "", "P", "TST", "CODE"});
  ASSERT_EQ(compile_and_run(), uint32_t(INVOC_OK));
  EXPECT_EQ(var_text(t), "5.875");
  EXPECT_EQ(cv_pd_digits(a, 5), "4900");  // 7.00 + 42 = 49.00
}

}  // namespace
