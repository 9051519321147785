// The arithmetic instructions of CALC and COMPUTE, run as hand-assembled
// sequences on fields the tests own: a table of CALC expressions (in the
// postfix order the statement compiler emits), a table of COMPUTE cases
// with the stores into every kind of target, the switches, and a
// differential test of PD_ADD, PD_SUB, PD_MUL and PD_EQ against exact
// integer arithmetic.
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "foundation/conversions.h"
#include "ii_move_fixture.h"
#include "pd_random.h"
#include "support/fuzz.h"
#include "interp/interp_testseam.h"

namespace {

using Bytes = std::vector<uint8_t>;
using i128 = __int128;

// ---------------------------------------------------------------- values as text

// Packed bytes of `len` from decimal text ("-12.34"); the scale into *scale.
Bytes pd_bytes(const std::string& text, int len, int* scale = nullptr) {
  std::string d;
  bool neg = false;
  int sc = -1;
  for (char c : text) {
    if (c == '-') neg = true;
    if (c == '.') sc = 0;
    if (c >= '0' && c <= '9') {
      if (!d.empty() || c != '0') d += c;
      if (sc >= 0) ++sc;
    }
  }
  Bytes b(size_t(len), 0);
  EXPECT_EQ(cv_pd_of_digits(b.data(), len, d, neg), 1) << text;
  if (scale != nullptr) *scale = sc < 0 ? 0 : sc;
  return b;
}
// A packed variable: 8 digit bytes, then the scale.
Bytes var(const std::string& text) {
  int scale = 0;
  Bytes b = pd_bytes(text, 8, &scale);
  b.push_back(uint8_t(scale));
  return b;
}
// Packed digits with `scale` decimals as text: "-12.34", "0.5", "0".
std::string show(const uint8_t* pd, int len, int scale) {
  std::string d = cv_pd_digits(pd, len);
  bool neg = cv_pd_neg(pd, len) && !d.empty();
  if (scale < 0) {
    if (!d.empty()) d += std::string(size_t(-scale), '0');
    scale = 0;
  }
  if (int(d.size()) <= scale) d = std::string(size_t(scale + 1 - int(d.size())), '0') + d;
  if (d.empty()) d = "0";
  if (scale > 0) d.insert(d.size() - size_t(scale), ".");
  return (neg ? "-" : "") + d;
}
std::string show_var(const Bytes& v) { return show(v.data(), 8, int8_t(v[8])); }

// ---------------------------------------------------------------- the test instruction

// Points register 1 at one of the test's fields (opcode 106, no
// instruction of the table): its operand byte names the field.
inline std::map<int, uint8_t*> g_fields;
constexpr uint16_t kPointOp = 106;
void point_reg1(IiExecBlock*, IiCtx* ctx) {
  ctx->reg[0] = g_fields[ctx->pc[4]];
  PC_ADJUST(8, ctx);
}

Inst calc(uint16_t op, uint8_t arg = 0) {
  return op == INST_RESET_CALC_STACK ? Inst(op, kInstBareLen) : Inst(op, kInstCalcLen).u8(CALC_OFF_ARG, arg);
}
Inst eval(uint16_t op, uint8_t value, uint8_t scale) {
  return Inst(op, kInstComputeEvalLen).u8(COMPUTE_EVAL_OFF_VALUE, value).u8(COMPUTE_EVAL_OFF_SCALE, scale);
}
Inst oprnd(int entry, uint8_t type, uint8_t size, uint8_t scale, bool is_signed) {
  return Inst(INST_COMPUTE_OPRND, kInstComputeOprndLen).u8(COMPUTE_OPRND_OFF_SIGNED, is_signed)
      .u8(COMPUTE_OPRND_OFF_TYPE, type).u8(COMPUTE_OPRND_OFF_SIZE, size).u8(COMPUTE_OPRND_OFF_ENTRY, uint8_t(entry))
      .u8(COMPUTE_OPRND_OFF_SCALE, scale);
}

// The handler table filled afresh (reading the switches), with the test
// instructions.
void fill_table() {
  ii_fill_table();
  ii_inst_fns[kMoveLoadOp] = ii_inst_fns[kMoveLoadOp + 1] = move_load_regs;
  ii_inst_fns[kPointOp] = ii_inst_fns[kPointOp + 1] = point_reg1;
}

// Sets an environment switch for one test; the handler table (and with it
// the switches) is filled again.
class Switch {
 public:
  Switch(const char* name, bool on) : name_(name) {
    if (on) setenv(name, "1", 1);
    fill_table();
  }
  ~Switch() {
    unsetenv(name_);
    fill_table();
  }

 private:
  const char* name_;
};

class IiMath : public IiMoveFixture {
 protected:
  IiMath() : IiMoveFixture(false) {}  // its faults come back without the console
  void SetUp() override {
    unsetenv("KIVO_PRE_544_CALC");
    unsetenv("KIVO_OLD_PD_MUL");
    unsetenv("KIVO_NO_NEG_INT");
    IiMoveFixture::SetUp();
    ii_inst_fns[kPointOp] = ii_inst_fns[kPointOp + 1] = point_reg1;
    g_fields.clear();
  }
  void TearDown() override {
    ii_inst_fns[kPointOp] = ii_inst_fns[kPointOp + 1] = inst_fns_err;
    IiMoveFixture::TearDown();
  }

  // The CALC variables, packed ("A") and binary ("AI"), by name.
  std::map<std::string, Bytes> vars;
  std::vector<Bytes> constants;

  // A CALC program from postfix text: the target first, then variables
  // ("B", "BI"), constants ("#12.5"), operators (+ - * / ~ $) and
  // functions ("@13"); CALC_EQ closes it.
  std::vector<Inst> program(const std::string& target, const std::string& postfix) {
    std::vector<Inst> code{calc(INST_RESET_CALC_STACK)};
    auto push = [&](const std::string& tok) {
      uint8_t type = 8;
      uint8_t* field;
      if (tok[0] == '#') {
        constants.push_back(var(tok.substr(1)));
        field = constants.back().data();
        type = 12;
      } else {
        Bytes& v = vars[tok];
        if (v.empty()) v = tok.size() == 2 ? Bytes(4, 0) : var("0");
        field = v.data();
        if (tok.size() == 2) type = 5;
      }
      int id = int(g_fields.size()) + 1;
      g_fields[id] = field;
      code.push_back(Inst(kPointOp, 8).u8(4, uint8_t(id)));
      code.push_back(calc(INST_CALC_OPRND, type));
    };
    constants.reserve(64);
    push(target);
    std::istringstream in(postfix);
    for (std::string tok; in >> tok;) {
      if (tok == "+") code.push_back(calc(INST_CALC_2_OPS, kCalcOpAdd));
      else if (tok == "-") code.push_back(calc(INST_CALC_2_OPS, kCalcOpSub));
      else if (tok == "*") code.push_back(calc(INST_CALC_2_OPS, kCalcOpMul));
      else if (tok == "/") code.push_back(calc(INST_CALC_2_OPS, kCalcOpDiv));
      else if (tok == "~") code.push_back(calc(INST_CALC_NEG));
      else if (tok == "$") code.push_back(calc(INST_ALTER_ELEM, 1));
      else if (tok[0] == '@') code.push_back(calc(INST_CALC_FN, uint8_t(std::stoi(tok.substr(1)))));
      else push(tok);
    }
    code.push_back(calc(INST_CALC_EQ));
    return code;
  }
  // Runs a CALC over the variables given, with the trace written to
  // `trace` (which keeps the run on its 16-byte path) or not: the message
  // and the variables it leaves.
  using CalcOutcome = std::pair<uint32_t, std::map<std::string, Bytes>>;
  CalcOutcome run_calc_with(const std::map<std::string, Bytes>& given, const std::string& target,
                            const std::string& postfix, std::FILE* trace) {
    vars = given;
    constants.clear();
    g_fields.clear();
    auto code = program(target, postfix);
    ii_set_trace_for_tests(trace);
    uint32_t msg = exec(code, {});
    ii_set_trace_for_tests(nullptr);
    return {msg, vars};
  }
  // Runs a CALC into `target`: its value as text, or "E<message>".
  std::string run_calc(const std::string& target, const std::string& postfix) {
    auto code = program(target, postfix);
    uint32_t msg = exec(code, {});
    const Bytes& t = vars[target];
    if (msg != 0) return "E" + std::to_string(msg);
    return target.size() == 2 ? std::to_string(int32_t(get_le32(t.data()))) : show_var(t);
  }
};

// ---------------------------------------------------------------- CALC

struct CalcCase {
  const char* target;
  const char* postfix;
  std::vector<std::pair<const char*, const char*>> given;  // variable, value
  const char* want;
};

TEST_F(IiMath, CalcValueTable) {
  const CalcCase cases[] = {
      // Division through doubles: 15 decimals when the integer part allows.
      {"T", "#1 #3 /", {}, "0.333333333333333"},
      {"T", "#2 #3 /", {}, "0.666666666666667"},
      {"T", "#100 #3 /", {}, "33.3333333333333"},
      {"T", "#10 #4 /", {}, "2.5"},
      {"T", "A #0 /", {{"A", "5"}}, "E300540"},
      // Exact packed arithmetic.
      {"T", "A B +", {{"A", "1.25"}, {"B", "-0.5"}}, "0.75"},
      {"T", "A B -", {{"A", "0.1"}, {"B", "0.3"}}, "-0.2"},
      {"T", "A B *", {{"A", "12.5"}, {"B", "4"}}, "50"},
      {"T", "A B *", {{"A", "-0.05"}, {"B", "0.5"}}, "-0.025"},
      {"T", "A B C * +", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, "7"},
      {"T", "A B - C -", {{"A", "10"}, {"B", "2"}, {"C", "3"}}, "5"},
      {"T", "A ~", {{"A", "4.5"}}, "-4.5"},
      {"T", "A B + ~", {{"A", "1"}, {"B", "2"}}, "-3"},
      {"T", "A #10 *", {{"A", "999999999999999"}}, "E300540"},
      {"T", "A A +", {{"A", "999999999999999"}}, "E300540"},
      // Rounding to 15 digits carries into a sixteenth: one more decimal goes.
      {"T", "A #0.05 +", {{"A", "99999999999999.9"}}, "100000000000000"},
      // A product drops its trailing zero decimals, a zero product all of them.
      {"T", "A #0 *", {{"A", "1.5"}}, "0"},
      {"T", "A #0.00 *", {{"A", "1.5"}}, "0"},
      {"T", "A B * #1 +", {{"A", "1.5"}, {"B", "0"}}, "1"},
      {"T", "A B *", {{"A", "0.00000000000001"}, {"B", "0.0"}}, "0"},
      {"T", "A B *", {{"A", "0.5"}, {"B", "0.2"}}, "0.1"},
      {"T", "A B *", {{"A", "-0.25"}, {"B", "4"}}, "-1"},
      // The last digit of a quotient: each operand becomes a double by one
      // division by ten per decimal.
      {"T", "#3112.84 #90.0476189803 /", {}, "34.5688207556160"},
      {"T", "#56724.77 #781.0034 /", {}, "72.6306313135129"},
      {"T", "#37983.02 #427.9116 /", {}, "88.7637072703802"},
      // A product of 30 digits keeps 15 of them, decimals dropped first.
      {"T", "A B *", {{"A", "1.23456789012345"}, {"B", "1.23456789012345"}}, "1.52415787532387"},
      // Binary variables: integer arithmetic, converted where mixed.
      {"TI", "AI BI +", {{"AI", "7"}, {"BI", "-9"}}, "-2"},
      {"TI", "AI BI *", {{"AI", "70000"}, {"BI", "70000"}}, "E300540"},
      {"TI", "AI BI /", {{"AI", "7"}, {"BI", "0"}}, "E300540"},
      {"T", "AI $ B +", {{"AI", "7"}, {"B", "0.5"}}, "7.5"},
      {"TI", "A", {{"A", "3.7"}}, "3"},
      {"TI", "A", {{"A", "-3.7"}}, "-3"},
      {"TI", "A", {{"A", "3000000000"}}, "E300540"},
      {"TI", "A #2 *", {{"A", "-1073741824"}}, "-2147483648"},
      {"T", "AI", {{"AI", "-12"}}, "-12"},
      // Functions.
      {"T", "#7 #2 @13", {}, "1"},
      {"T", "#1 #1 @19", {}, "0.785398163397448"},
      {"T", "#2 #10 @14", {}, "1024"},
      {"T", "#-1 @15", {}, "E300540"},
      {"T", "#0 @11", {}, "E300540"},
      {"T", "#100 @10", {}, "E300540"},
      {"T", "#2 @15", {}, "1.41421356237310"},
      {"T", "A @17", {{"A", "-2.5"}}, "2.5"},
      {"T", "A @16", {{"A", "-2.5"}}, "-2"},
      {"T", "A @18", {{"A", "-2.5"}}, "-3"},
      {"T", "#0 @4", {}, "1"},
      {"T", "#2 @1", {}, "E300540"},
  };
  for (const CalcCase& c : cases) {
    vars.clear();
    constants.clear();
    g_fields.clear();
    for (auto& [name, value] : c.given) {
      if (std::string(name).size() == 2) {
        vars[name] = Bytes(4, 0);
        put_le32(vars[name].data(), uint32_t(std::stol(value)));
      } else {
        vars[name] = var(value);
      }
    }
    std::string target = c.target;
    vars[target] = target.size() == 2 ? Bytes{0x55, 0x55, 0x55, 0x55} : var("42");
    Bytes before = vars[target];
    std::string got = run_calc(target, c.postfix);
    EXPECT_EQ(got, c.want) << c.target << " = " << c.postfix;
    if (got[0] == 'E') { EXPECT_EQ(vars[target], before) << "a failed CALC leaves its target: " << c.postfix; }
  }
}

// An ON OVERFLOW target catches the failure: the run goes on there.
TEST_F(IiMath, OverflowTargetCatchesTheFailure) {
  vars["A"] = var("999999999999999");
  auto code = program("T", "A A +");
  // ON OVERFLOW first; its target is the END that closes the code.
  size_t end = 8 + 8;  // the register load of the fixture, the OVERFLOW
  for (const Inst& i : code) end += i.b.size();
  code.insert(code.begin(), Inst(INST_OVERFLOW, kInstOverflowLen).u16(OVERFLOW_OFF_TARGET, 1).u16(OVERFLOW_OFF_TARGET + 2, uint16_t(end)));
  EXPECT_EQ(exec(code, {}), 0u);
}

// Both forms of CALC's multiplication: the common one keeps as many
// digits as 31 allow, the older inline one drops decimals from both
// operands once the left one's digits and twice its scale exceed 30.
TEST_F(IiMath, CalcMultiplicationForms) {
  vars["A"] = var("1.23456789012345");
  vars["B"] = var("1.23456789012345");
  EXPECT_EQ(run_calc("T", "A B *"), "1.52415787532387");
  {
    Switch old("KIVO_OLD_PD_MUL", true);
    EXPECT_EQ(run_calc("T", "A B *"), "1.52415789971041");
  }
  EXPECT_EQ(run_calc("T", "A B *"), "1.52415787532387");
}

// Random CALC expressions over packed variables of every sign nibble and
// scale (every pair of scales from 0 to 20 first, a few beyond 31 or
// negative), with hidden digits (zeros, trailing zeros, rounding ties,
// 16 to 18 digits), a few damaged or blank, binary
// variables and constants, with sums, differences and products near the
// 18-digit bound of the integer form, stores that round or overflow 15
// digits, and now and then a division, a negation or a binary target: the
// run on scaled integers leaves the bytes and the message the 16-byte
// path gives (the path taken while the trace is written).
class IiCalcFuzz : public IiMath {};

TEST_F(IiCalcFuzz, ScaledCalcMatchesThe16BytePath) {
  const uint32_t seed = fuzz_seed(20261219);
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return pd_pick(rng, n); };
  const char* kPacked[] = {"A", "B", "C", "D"};
  const char* kBinary[] = {"AI", "BI"};
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  const int kCases = fuzz_rounds(3000);
  int stored = 0, failed = 0;
  for (int n = 0; n < kCases; ++n) {
    std::map<std::string, Bytes> given;
    // The variables' scales: the first 441 rounds walk every pair of
    // scales from 0 to 20 for A and B; then any, now and then past 31.
    for (const char* name : kPacked) {
      Bytes b = pick(3) == 0 ? hidden_pd(rng, 8) : random_pd(rng, 8);
      int k = pick(20);
      int sc = k == 0 ? 32 + pick(8) : k == 1 ? 200 + pick(56) : pick(21);
      if (n < 441 && name[0] == 'A') sc = n % 21;
      if (n < 441 && name[0] == 'B') sc = n / 21;
      b.push_back(uint8_t(sc));
      given[name] = b;
    }
    for (const char* name : kBinary) {
      Bytes b(4, 0);
      put_le32(b.data(), uint32_t(pick(4) == 0 ? rng() : uint64_t(pick(2001)) - 1000));
      given[name] = b;
    }
    // A postfix expression of 2 to 5 operands.
    std::string postfix;
    int depth = 0, operands = 2 + pick(4);
    for (int pushed = 0; pushed < operands || depth > 1;) {
      if (pushed < operands && (depth < 2 || pick(2) == 0)) {
        int k = pick(12);
        postfix += k < 8 ? kPacked[k % 4] : k < 10 ? kBinary[k % 2] : (k == 10 ? "#0.05" : "#-1000");
        if (k >= 8 && k < 10 && pick(2) == 0) postfix += " $";
        ++depth;
        ++pushed;
      } else {
        int k = pick(20);
        const char* kOps[] = {"+", "-", "*"};
        postfix += k == 0 ? "/" : k == 1 ? "~" : kOps[k % 3];
        if (k == 1) postfix += std::string(" ") + kOps[pick(3)];
        --depth;
      }
      postfix += " ";
    }
    std::string target = pick(10) == 0 ? "TI" : "T";
    given[target] = target == "TI" ? Bytes{0x55, 0x55, 0x55, 0x55} : var("42");
    CalcOutcome scaled = run_calc_with(given, target, postfix, nullptr);
    CalcOutcome wide = run_calc_with(given, target, postfix, trace);
    ASSERT_EQ(scaled.first, wide.first) << fuzz_where(seed, n) << ": " << target << " = " << postfix;
    ASSERT_EQ(scaled.second, wide.second) << fuzz_where(seed, n) << ": " << target << " = " << postfix;
    ++(scaled.first == 0 ? stored : failed);
  }
  std::fclose(trace);
  // The cases reach both ends: stores and failures.
  EXPECT_GT(stored, kCases / 3);
  EXPECT_GT(failed, kCases / 20);
}

// The integer form at its bounds: sums and products that reach 10^18 or
// 19 digits, stores that round into a sixteenth digit or leave 15, a
// product of zero shedding its decimals, against the 16-byte path.
TEST_F(IiMath, ScaledCalcAtItsBounds) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"999999999999999", "999999999999999"}, {"999999999999999", "999"},  {"999999999999999", "1000"},
      {"-999999999999999", "999.999"},        {"0.000000000000001", "-0"}, {"99999999999999.9", "0.05"},
      {"1.00000000000000", "1.00000000000000"}, {"-0.5", "0.2"},          {"3037000499.97605", "3037000499.97605"},
  };
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  for (const auto& [a, b] : values)
    for (const char* postfix : {"A B +", "A B -", "A B *", "A B * B *", "A A * B +", "A B B + +", "B A -"}) {
      std::map<std::string, Bytes> given{{"A", var(a)}, {"B", var(b)}, {"T", var("42")}};
      CalcOutcome scaled = run_calc_with(given, "T", postfix, nullptr);
      CalcOutcome wide = run_calc_with(given, "T", postfix, trace);
      EXPECT_EQ(scaled, wide) << "A = " << a << ", B = " << b << ": " << postfix << " gives "
                              << (scaled.first != 0 ? "E" + std::to_string(scaled.first) : show_var(scaled.second["T"]));
    }
  std::fclose(trace);
}

// ---------------------------------------------------------------- COMPUTE

// Runs COMPUTE entry 0 (register 1, the target) op entry 1 (register 2).
struct Opnd {
  uint8_t type;  // 5, 8 or 12
  uint8_t size;
  uint8_t scale;
  bool sgn;
};

class IiCompute : public IiMath {
 protected:
  uint32_t compute(Bytes& dst, Opnd d, Bytes& src, Opnd s, std::vector<Inst> ops) {
    std::vector<Inst> code{oprnd(1, d.type, d.size, d.scale, d.sgn), oprnd(2, s.type, s.size, s.scale, s.sgn)};
    code.insert(code.end(), ops.begin(), ops.end());
    return exec(code, {dst.data(), src.data(), nullptr, nullptr});
  }
  // target := target op source, stored at scale ts, run as the statement
  // compiler emits it (its four instructions fused where they can be), a
  // second time as a later run finds it (the first load marked odd by its
  // first run), a third so behind the register loads of its fields (which
  // then run the statement on at once) and one by one (the source loaded first, which keeps them
  // apart). The runs must leave the same bytes, status and registers; the
  // status.
  uint32_t fused_as_one_by_one(const Bytes& dst, Opnd d, const Bytes& src, Opnd s, uint16_t op, uint8_t ts,
                               const std::string& why) {
    std::vector<Inst> tail{eval(op, 0, ts), eval(INST_PD_EQ, 0, ts)};
    Bytes fdst = dst, fsrc = src;
    std::vector<Inst> code{oprnd(1, d.type, d.size, d.scale, d.sgn), oprnd(2, s.type, s.size, s.scale, s.sgn)};
    code.insert(code.end(), tail.begin(), tail.end());
    uint32_t fmsg = exec(code, {fdst.data(), fsrc.data(), nullptr, nullptr});
    uint8_t fflag = ctx.work[0].pd[0];
    bool freg = ctx.reg[2] == ctx.work[0].pd;
    // The first load as the run left it (after the load of the registers).
    uint16_t first = inst_op(pl_inst_addr(run_b.inst_arb, run_b.blk, run_b.off) + 8);
    marked += first == INST_COMPUTE_OPRND + 1;
    Bytes mdst = dst, msrc = src;
    code[0].u16(INST_OFF_OP, first);
    uint32_t mmsg = exec(code, {mdst.data(), msrc.data(), nullptr, nullptr});
    EXPECT_EQ(fmsg, mmsg) << why << " (run again)";
    EXPECT_EQ(fdst, mdst) << why << " (run again)";
    EXPECT_EQ(fsrc, msrc) << why << " (run again)";
    // Again behind its two register loads, relocated as a loop's later
    // turn finds them: they hand the statement on without the run loop.
    Bytes cdst = dst, csrc = src;
    std::vector<uint8_t*> slots{nullptr, cdst.data(), csrc.data()};
    module.ira = slots.data();
    module.ira_count = 2;
    std::vector<Inst> loaded{ira_load(1, 1), ira_load(2, 2)};
    loaded.insert(loaded.end(), code.begin(), code.end());
    uint32_t cmsg = exec(loaded, {nullptr, nullptr, nullptr, nullptr});
    module.ira = nullptr;
    module.ira_count = 0;
    EXPECT_EQ(fmsg, cmsg) << why << " (behind its loads)";
    EXPECT_EQ(fdst, cdst) << why << " (behind its loads)";
    EXPECT_EQ(fsrc, csrc) << why << " (behind its loads)";
    EXPECT_EQ(fflag, ctx.work[0].pd[0]) << why << " (behind its loads)";
    EXPECT_EQ(freg, ctx.reg[2] == ctx.work[0].pd) << why << " (behind its loads)";
    Bytes odst = dst, osrc = src;
    code = {oprnd(2, s.type, s.size, s.scale, s.sgn), oprnd(1, d.type, d.size, d.scale, d.sgn)};
    code.insert(code.end(), tail.begin(), tail.end());
    uint32_t omsg = exec(code, {odst.data(), osrc.data(), nullptr, nullptr});
    EXPECT_EQ(fmsg, omsg) << why;
    EXPECT_EQ(fdst, odst) << why;
    EXPECT_EQ(fsrc, osrc) << why;
    EXPECT_EQ(fflag, ctx.work[0].pd[0]) << why;
    EXPECT_EQ(freg, ctx.reg[2] == ctx.work[0].pd) << why;
    return omsg;
  }
  int marked = 0;  // runs whose first load its first run marked
};

Bytes bin(int64_t v, int size) {
  Bytes b(size_t(size), 0);
  for (int i = 0; i < size; ++i) b[size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
  return b;
}

TEST_F(IiCompute, HashTotalsWrapInsteadOfFailing) {
  Bytes dst = pd_bytes("99999", 3), src = pd_bytes("1", 3);
  EXPECT_EQ(compute(dst, {8, 3, 0, true}, src, {8, 3, 0, true},
                    {eval(INST_PD_HASH_ADD, 5, 0), eval(INST_PD_EQ, 0, 0)}), 0u);
  EXPECT_EQ(show(dst.data(), 3, 0), "0");
  dst = pd_bytes("12", 3);
  src = pd_bytes("15", 3);
  EXPECT_EQ(compute(dst, {8, 3, 0, true}, src, {8, 3, 0, true},
                    {eval(INST_PD_HASH_SUB, 5, 0), eval(INST_PD_EQ, 0, 0)}), 0u);
  EXPECT_EQ(show(dst.data(), 3, 0), "-3");
  // The checked addition of the same values fails and keeps the target.
  dst = pd_bytes("99999", 3);
  src = pd_bytes("1", 3);
  EXPECT_EQ(compute(dst, {8, 3, 0, true}, src, {8, 3, 0, true},
                    {eval(INST_PD_ADD, 0, 0), eval(INST_PD_EQ, 0, 0)}), 300540u);
  EXPECT_EQ(show(dst.data(), 3, 0), "99999");
}

// A numeric text source of a hash total: characters before the first
// digit count as zeros, the first non-digit after one ends the number.
TEST_F(IiCompute, TextSourceOfAHashTotal) {
  Bytes dst = pd_bytes("100", 5);
  std::string text = "ab 0042x7";
  Bytes src(text.begin(), text.end());
  std::vector<Inst> code{Inst(INST_CNV_SRC, kInstCnvSrcLen).u8(CNV_SRC_OFF_LEN, uint8_t(text.size())),
                         oprnd(1, 8, 5, 0, true), oprnd(2, 8, 16, 0, false), eval(INST_PD_HASH_ADD, 9, 0),
                         eval(INST_PD_EQ, 0, 0)};
  EXPECT_EQ(exec(code, {dst.data(), src.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(show(dst.data(), 5, 0), "142");
}

TEST_F(IiCompute, PackedTargets) {
  // Scales are aligned; the store rounds to the target's decimals.
  Bytes dst = pd_bytes("1.25", 4), src = pd_bytes("0.125", 4);
  EXPECT_EQ(compute(dst, {8, 4, 2, true}, src, {8, 4, 3, true}, {eval(INST_PD_ADD, 0, 2), eval(INST_PD_EQ, 0, 2)}), 0u);
  EXPECT_EQ(show(dst.data(), 4, 2), "1.38");
  // Division through doubles.
  dst = pd_bytes("10.00", 4);
  src = pd_bytes("4", 4);
  EXPECT_EQ(compute(dst, {8, 4, 2, true}, src, {8, 4, 0, true}, {eval(INST_PD_DIV, 0, 2), eval(INST_PD_EQ, 0, 2)}), 0u);
  EXPECT_EQ(show(dst.data(), 4, 2), "2.50");
  src = pd_bytes("0", 4);
  EXPECT_EQ(compute(dst, {8, 4, 2, true}, src, {8, 4, 0, true}, {eval(INST_PD_DIV, 0, 2), eval(INST_PD_EQ, 0, 2)}),
            300540u);
  // A packed variable target keeps its own scale byte.
  Bytes v = var("2.5"), m = pd_bytes("0.25", 3);
  EXPECT_EQ(compute(v, {12, 9, 0, true}, m, {8, 3, 2, true}, {eval(INST_PD_MUL, 0, 0), eval(INST_PD_EQ, 0, 0)}), 0u);
  EXPECT_EQ(show_var(v), "0.625");
  // A zero product keeps no decimals: 0, not 0 with a scale of 16.
  v = var("1.23456789012345");
  m = pd_bytes("0.00", 3);
  EXPECT_EQ(compute(v, {12, 9, 0, true}, m, {8, 3, 2, true}, {eval(INST_PD_MUL, 0, 0), eval(INST_PD_EQ, 0, 0)}), 0u);
  EXPECT_EQ(v, var("0"));
  // A binary source raised to packed for a packed target.
  dst = pd_bytes("1.50", 4);
  Bytes b = bin(-3, 2);
  EXPECT_EQ(compute(dst, {8, 4, 2, true}, b, {5, 2, 0, true},
                    {calc(INST_ALTER_ELEM, 1), eval(INST_PD_SUB, 0, 2), eval(INST_PD_EQ, 0, 2)}), 0u);
  EXPECT_EQ(show(dst.data(), 4, 2), "4.50");
  // A source of more than 31 digits cannot be held.
  dst = pd_bytes("1", 4);
  Bytes wide = pd_bytes(std::string(33, '9'), 17);
  EXPECT_EQ(compute(dst, {8, 4, 0, true}, wide, {8, 17, 0, true}, {eval(INST_PD_ADD, 0, 0), eval(INST_PD_EQ, 0, 0)}),
            300540u);
  EXPECT_EQ(show(dst.data(), 4, 0), "1");
  // Register 3 shows the target's signed flag in work area 1.
  EXPECT_EQ(ctx.reg[2], ctx.work[0].pd);
  EXPECT_EQ(ctx.work[0].pd[0], '1');
  Bytes u = bin(7, 1), one = bin(1, 1);
  EXPECT_EQ(compute(u, {5, 1, 0, false}, one, {5, 1, 0, false}, {eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)}), 0u);
  EXPECT_EQ(u[0], 8);
  EXPECT_EQ(ctx.work[0].pd[0], '0');
}

TEST_F(IiCompute, BinaryMathWithDecimals) {
  Bytes dst = bin(1234, 4), src = bin(200, 4);  // 12.34 and 2.00
  EXPECT_EQ(compute(dst, {5, 4, 2, true}, src, {5, 4, 2, true},
                    {eval(INST_BIN_MATH, kCalcOpMul, 2), eval(INST_BIN_EQ, 0, 2)}), 0u);
  EXPECT_EQ(int32_t(get_le32(dst.data())), 2468);
  dst = bin(1000, 4);
  src = bin(300, 4);
  EXPECT_EQ(compute(dst, {5, 4, 2, true}, src, {5, 4, 2, true},
                    {eval(INST_BIN_MATH, kCalcOpDiv, 2), eval(INST_BIN_EQ, 0, 2)}), 0u);
  EXPECT_EQ(int32_t(get_le32(dst.data())), 333);
  dst = bin(-1000, 4);
  src = bin(5, 4);  // 0.5 with one decimal
  EXPECT_EQ(compute(dst, {5, 4, 2, true}, src, {5, 4, 1, true},
                    {eval(INST_BIN_MATH, kCalcOpAdd, 2), eval(INST_BIN_EQ, 0, 2)}), 0u);
  EXPECT_EQ(int32_t(get_le32(dst.data())), -950);
  src = bin(0, 4);
  EXPECT_EQ(compute(dst, {5, 4, 2, true}, src, {5, 4, 0, true},
                    {eval(INST_BIN_MATH, kCalcOpDiv, 2), eval(INST_BIN_EQ, 0, 2)}), 300540u);
}

// Every store into a binary field is checked against the field's size and
// sign; nothing is truncated to fit.
struct BinStore {
  int64_t value;
  int size;
  bool sgn;
  bool ok;
};

TEST_F(IiCompute, BinaryStoresCheckSizeAndSign) {
  const BinStore cases[] = {
      {255, 1, false, true},       {256, 1, false, false},     {-1, 1, false, false},  {127, 1, true, true},
      {200, 1, true, false},       {-128, 1, true, true},      {-129, 1, true, false}, {65535, 2, false, true},
      {65536, 2, false, false},    {-5, 2, false, false},      {32767, 2, true, true}, {40000, 2, true, false},
      {-32768, 2, true, true},     {-40000, 2, true, false},   {-1, 4, false, false},  {2147483647, 4, true, true},
      {-2147483648LL, 4, true, true},
  };
  for (const BinStore& c : cases) {
    for (bool through_packed : {false, true}) {
      // Entry 0 (the zero target) gets the value by a binary or packed
      // addition.
      Bytes dst(size_t(c.size), 0);
      Bytes src;
      std::vector<Inst> ops;
      Opnd so;
      if (through_packed) {
        src = pd_bytes(std::to_string(c.value), 8);
        so = {8, 8, 0, true};
        ops = {calc(INST_ALTER_ELEM, 0), eval(INST_PD_ADD, 0, 0), eval(INST_BIN_PD_EQ, 0, 0)};
      } else {
        src = bin(c.value, 4);
        so = {5, 4, 0, true};
        ops = {eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)};
      }
      uint32_t msg = compute(dst, {5, uint8_t(c.size), 0, c.sgn}, src, so, ops);
      std::string what = std::to_string(c.value) + " into " + std::to_string(c.size) + (c.sgn ? " signed" : " unsigned") +
                         (through_packed ? " through packed" : "");
      if (c.ok) {
        EXPECT_EQ(msg, 0u) << what;
        EXPECT_EQ(ii_bin_get(dst.data(), c.size, c.sgn), c.value) << what;
      } else {
        EXPECT_EQ(msg, 300540u) << what;
        EXPECT_EQ(dst, Bytes(size_t(c.size), 0)) << what << ": the target keeps its value";
      }
    }
  }
}

// An unsigned four-byte field holds values up to 4294967295: as a target
// and as a source, through binary and packed arithmetic, its value is
// kept whole; only a result outside the target's range fails.
TEST_F(IiCompute, UnsignedFourByteValuesAboveTheSignedRange) {
  struct Case {
    const char* what;
    int64_t dst;
    Opnd d;
    Bytes src;
    Opnd s;
    std::vector<Inst> ops;
    uint32_t msg;
    int64_t result;
  } cases[] = {
      {"3000000000 - 1", 3000000000, {5, 4, 0, false}, bin(1, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpSub, 0), eval(INST_BIN_EQ, 0, 0)}, 0, 2999999999},
      {"4294967295 - 2.75 (packed)", 4294967295, {5, 4, 0, false}, pd_bytes("2.75", 3), {8, 3, 2, true},
       {calc(INST_ALTER_ELEM, 0), eval(INST_PD_SUB, 0, 0), eval(INST_BIN_PD_EQ, 0, 0)}, 0, 4294967292},
      {"-5 + 2147483650 (unsigned source)", -5, {5, 4, 0, true}, bin(2147483650, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)}, 0, 2147483645},
      {"2.50 + 3000000000 into two decimals", 250, {5, 4, 2, false}, bin(3000000000, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpAdd, 2), eval(INST_BIN_EQ, 0, 2)}, 300540, 250},
      {"4294967295 + 1", 4294967295, {5, 4, 0, false}, bin(1, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)}, 300540, 4294967295},
      {"0 - 1", 0, {5, 4, 0, false}, bin(1, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpSub, 0), eval(INST_BIN_EQ, 0, 0)}, 300540, 0},
      {"1 + 2147483647 into a signed field", 1, {5, 4, 0, true}, bin(2147483647, 4), {5, 4, 0, false},
       {eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)}, 300540, 1},
  };
  for (Case& c : cases) {
    Bytes dst = bin(c.dst, 4);
    EXPECT_EQ(compute(dst, c.d, c.src, c.s, c.ops), c.msg) << c.what;
    EXPECT_EQ(ii_bin_get(dst.data(), 4, c.d.sgn), c.result) << c.what;
  }
}

// KIVO_NO_NEG_INT: no negative value into a signed binary field either.
TEST_F(IiCompute, NoNegativeIntegersSwitch) {
  Bytes dst = bin(0, 4), src = bin(-5, 4);
  std::vector<Inst> ops{eval(INST_BIN_MATH, kCalcOpAdd, 0), eval(INST_BIN_EQ, 0, 0)};
  EXPECT_EQ(compute(dst, {5, 4, 0, true}, src, {5, 4, 0, true}, ops), 0u);
  EXPECT_EQ(int32_t(get_le32(dst.data())), -5);
  Switch sw("KIVO_NO_NEG_INT", true);
  dst = bin(0, 4);
  EXPECT_EQ(compute(dst, {5, 4, 0, true}, src, {5, 4, 0, true}, ops), 300540u);
  EXPECT_EQ(dst, bin(0, 4));
}

// The common multiplication refuses to take a decimal from the right
// operand while the left one has none; the older form
// (KIVO_PRE_544_CALC) takes it.
TEST_F(IiCompute, CommonMultiplicationForms) {
  auto run = [&](std::string* out) {
    Bytes dst = pd_bytes("123456789012345", 9), src = pd_bytes("0.12345678901234567", 9);
    uint32_t msg = compute(dst, {8, 9, 2, true}, src, {8, 9, 17, true}, {eval(INST_PD_MUL, 0, 2), eval(INST_PD_EQ, 0, 2)});
    // The target was read with 2 decimals: 1234567890123.45.
    *out = show(dst.data(), 9, 2);
    return msg;
  };
  std::string got;
  // 1234567890123.45 has 15 digits and 2 decimals: the right operand gives
  // up one of its 17 decimals.
  EXPECT_EQ(run(&got), 0u);
  EXPECT_EQ(got, "152415787532.39");
  Bytes dst = pd_bytes("123456789012345", 9), src = pd_bytes("0.12345678901234567", 9);
  EXPECT_EQ(compute(dst, {8, 9, 0, true}, src, {8, 9, 17, true}, {eval(INST_PD_MUL, 0, 0), eval(INST_PD_EQ, 0, 0)}),
            300540u);
  EXPECT_EQ(show(dst.data(), 9, 0), "123456789012345");
  Switch sw("KIVO_PRE_544_CALC", true);
  EXPECT_EQ(compute(dst, {8, 9, 0, true}, src, {8, 9, 17, true}, {eval(INST_PD_MUL, 0, 0), eval(INST_PD_EQ, 0, 0)}), 0u);
  EXPECT_EQ(show(dst.data(), 9, 0), "15241578753239");
}

// ---------------------------------------------------------------- differential test

std::string i128_text(i128 v, int scale) {
  bool neg = v < 0;
  unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
  std::string d;
  for (; m != 0; m /= 10) d.insert(d.begin(), char('0' + int(m % 10)));
  if (int(d.size()) <= scale) d = std::string(size_t(scale + 1 - int(d.size())), '0') + d;
  if (scale > 0) d.insert(d.size() - size_t(scale), ".");
  return (neg && d.find_first_not_of("0.") != std::string::npos ? "-" : "") + d;
}
i128 p10(int n) {
  i128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
// Rounded half up on the magnitude to `to` decimals (to <= from).
i128 round_to(i128 v, int from, int to) {
  if (to >= from) return v * p10(to - from);
  i128 d = p10(from - to);
  i128 m = v < 0 ? -v : v;
  m = (m + d / 2) / d;
  return v < 0 ? -m : m;
}

// Random values of up to 15 digits and scales of 0 to 15, each operation
// checked against __int128 arithmetic: the sum and the difference at the
// larger scale, the product at the sum of the scales, and the store of a
// value at a smaller scale rounded half up.
TEST_F(IiCompute, DifferentialAgainstExactIntegers) {
  std::mt19937_64 rng(20261213);
  auto value = [&]() {
    int nd = int(rng() % 15) + 1;
    i128 v = 0;
    for (int i = 0; i < nd; ++i) v = v * 10 + i128(rng() % 10);
    return rng() % 2 ? -v : v;
  };
  for (int n = 0; n < 400; ++n) {
    i128 a = value(), b = value();
    int sa = int(rng() % 16), sb = int(rng() % 16);
    std::string ta = i128_text(a, sa), tb = i128_text(b, sb);
    struct Op {
      uint16_t op;
      i128 want;
      int scale;
    };
    int s = std::max(sa, sb);
    const Op ops[] = {
        {INST_PD_ADD, a * p10(s - sa) + b * p10(s - sb), s},
        {INST_PD_SUB, a * p10(s - sa) - b * p10(s - sb), s},
        {INST_PD_MUL, a * b, sa + sb},
    };
    for (const Op& o : ops) {
      // Entry 0 is read from a 16-byte field with sa decimals; the result
      // is stored back at the exact result's scale.
      Bytes dst = pd_bytes(ta, 16), src = pd_bytes(tb, 8);
      uint32_t msg = compute(dst, {8, 16, uint8_t(sa), true}, src, {8, 8, uint8_t(sb), true},
                             {eval(o.op, 0, uint8_t(o.scale)), eval(INST_PD_EQ, 0, uint8_t(o.scale))});
      ASSERT_EQ(msg, 0u) << ta << " op " << o.op << " " << tb;
      ASSERT_EQ(show(dst.data(), 16, o.scale), i128_text(o.want, o.scale)) << ta << " op " << o.op << " " << tb;
    }
    // PD_EQ alone: the value stored at a random smaller or larger scale.
    int t = int(rng() % 16);
    Bytes dst = pd_bytes(ta, 16), src = pd_bytes("0", 8);
    uint32_t msg = compute(dst, {8, 16, uint8_t(sa), true}, src, {8, 8, 0, true},
                           {eval(INST_PD_ADD, 0, uint8_t(t)), eval(INST_PD_EQ, 0, uint8_t(t))});
    ASSERT_EQ(msg, 0u) << ta << " to scale " << t;
    ASSERT_EQ(show(dst.data(), 16, t), i128_text(round_to(a, sa, t), t)) << ta << " to scale " << t;
  }
}

// The four instructions of a COMPUTE run as one where they stand in a row;
// with the second operand loaded first they run one by one on 16-byte
// values. Both orders must leave the same bytes and statuses: packed
// fields of every declared digit count from 1 to 20 against every scale
// from 0 to 20 (the first 420 rounds walk that grid for the target; then
// now and then longer fields up to 16 bytes), packed-variable sources,
// scales a fused run refuses (negative scale bytes), every sign nibble,
// values at the edge of their fields (overflow of the sum, of the scaled
// operand, of the store), the hidden digits (zeros and trailing zeros a
// product sheds, rounding ties, rounding at the 17th digit), and fields
// with nibbles that are no digits (a blank or damaged field).
class IiComputeFuzz : public IiCompute {};

TEST_F(IiComputeFuzz, FusedComputeMatchesTheOneByOneRun) {
  const uint32_t seed = fuzz_seed(20261215);
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
  auto field = [&](int len) { return pick(3) == 0 ? hidden_pd(rng, len) : random_pd(rng, len); };
  auto scale = [&]() { return uint8_t(pick(30) == 0 ? 200 + pick(50) : pick(21)); };
  auto length = [&]() { return pick(8) == 0 ? 1 + pick(16) : pd_len_of_digits(1 + pick(20)); };
  const uint16_t kOps[] = {INST_PD_ADD, INST_PD_SUB, INST_PD_MUL, INST_PD_DIV};
  const int kCases = fuzz_rounds(2400);
  int failed = 0, stored = 0;
  for (int n = 0; n < kCases; ++n) {
    bool grid = n < 420;
    int dlen = grid ? pd_len_of_digits(1 + n % 20) : length();
    Opnd d{8, uint8_t(dlen), grid ? uint8_t(n / 20) : scale(), pick(4) != 0};
    Bytes dst = field(dlen), src;
    // Half the sources share the target's scale (the money fields' case).
    Opnd s{8, 0, pick(2) == 0 ? d.scale : scale(), true};
    if (pick(3) == 0) {
      s.type = 12;
      s.size = 9;
      src = field(8);
      src.push_back(pick(2) == 0 ? d.scale : scale());
    } else {
      s.size = uint8_t(length());
      src = field(s.size);
    }
    uint16_t op = kOps[pick(7) == 0 ? 3 : pick(3)];
    uint8_t ts = pick(3) == 0 ? scale() : d.scale;
    std::ostringstream why;
    why << fuzz_where(seed, n) << ": op " << op << " target len " << dlen << " scale " << int(d.scale)
        << " store scale " << int(ts) << " source type " << int(s.type) << " len " << int(s.size) << " scale "
        << int(s.scale);
    uint32_t omsg = fused_as_one_by_one(dst, d, src, s, op, ts, why.str());
    if (HasFailure()) return;
    ++(omsg == 0 ? stored : failed);
  }
  // The cases reach both ends: stores and failures; most statements were
  // marked to run as one.
  EXPECT_GT(stored, kCases / 3);
  EXPECT_GT(failed, kCases / 15);
  EXPECT_GT(marked, kCases / 2);
}

// A sum or a difference whose operands and store share one scale (the
// common COMPUTE of money fields) runs fused. A table of fields of 1 and 8
// bytes (and of packed variables as sources): zeros of both signs, the
// largest and smallest values a field holds (their sums overflow), every
// sign nibble, a blank field and one with a nibble that is no digit, at
// scales 0 and 15, each pair added and subtracted, against the one-by-one
// run.
TEST_F(IiCompute, SameScaleSumsMatchTheOneByOneRun) {
  auto signed_as = [](Bytes b, uint8_t nibble) {
    b.back() = uint8_t((b.back() & 0xF0) | nibble);
    return b;
  };
  struct Field {
    std::string name;
    Bytes b;
  };
  std::vector<Field> fields;
  for (int len : {1, 8}) {
    const std::string nines(size_t(2 * len - 1), '9'), at = " of " + std::to_string(len);
    Bytes no_digit = pd_bytes("5", len);
    no_digit[0] |= 0xA0;
    const Field some[] = {
        {"zero", pd_bytes("0", len)},
        {"negative zero", signed_as(pd_bytes("0", len), uint8_t(com->com_pd_minus_one[7] & 0x0F))},
        {"largest", pd_bytes(nines, len)},
        {"smallest", pd_bytes("-" + nines, len)},
        {"one", pd_bytes("1", len)},
        {"minus one", pd_bytes("-1", len)},
        {"sign F", signed_as(pd_bytes("7", len), 0x0F)},
        {"sign A", signed_as(pd_bytes("7", len), 0x0A)},
        {"sign B", signed_as(pd_bytes("7", len), 0x0B)},
        {"blank", Bytes(size_t(len), ' ')},
        {"no digit", no_digit},
    };
    for (const Field& f : some) fields.push_back({f.name + at, f.b});
  }
  int stored = 0, failed = 0;
  for (uint8_t sc : {0, 15})
    for (const Field& t : fields)
      for (const Field& f : fields)
        for (bool var : {false, true}) {
          if (var && f.b.size() != 8) continue;
          Bytes src = f.b;
          Opnd s{8, uint8_t(src.size()), sc, true};
          if (var) {
            src.push_back(sc);
            s = Opnd{12, 9, 0, true};
          }
          Opnd d{8, uint8_t(t.b.size()), sc, true};
          for (uint16_t op : {INST_PD_ADD, INST_PD_SUB}) {
            std::string why = t.name + (op == INST_PD_ADD ? " + " : " - ") + f.name + (var ? " (variable)" : "") +
                              " at scale " + std::to_string(sc);
            ++(fused_as_one_by_one(t.b, d, src, s, op, sc, why) == 0 ? stored : failed);
            if (HasFailure()) return;
          }
        }
  EXPECT_GT(stored, failed);
  EXPECT_GT(failed, 0);
}

}  // namespace

namespace {

// Codes the table does not know and a stack used past its ends are
// internal faults of the family: the event point ends (INVOC_FATAL) and
// the fault names the handler.
TEST_F(IiMath, UnknownCodesAndStackMisuseAreInternalFaults) {
  struct Case {
    std::vector<Inst> code;
    const char* text;
  };
  vars["A"] = var("1");
  auto pushes = [&](int n) {
    std::vector<Inst> c{calc(INST_RESET_CALC_STACK)};
    g_fields[1] = vars["A"].data();
    for (int i = 0; i < n; ++i) {
      c.push_back(Inst(kPointOp, 8).u8(4, 1));
      c.push_back(calc(INST_CALC_OPRND, 8));
    }
    return c;
  };
  std::vector<Case> cases;
  cases.push_back({pushes(2), ""});
  cases.back().code.push_back(calc(INST_CALC_2_OPS, 9));
  cases.back().text = "iimath.c, inst_calc_2_ops entered default in switch";
  cases.push_back({pushes(1), "iimath.c, inst_calc_fn entered default in switch"});
  cases.back().code.push_back(calc(INST_CALC_FN, 20));
  cases.push_back({pushes(kIiCalcEntries + 1), "iimath.c, operand stack is full"});
  cases.push_back({pushes(1), "iimath.c, operand stack is empty"});
  cases.back().code.push_back(calc(INST_CALC_2_OPS, kCalcOpAdd));
  for (const Case& c : cases) {
    g_move_regs.fill(nullptr);
    blocks.clear();
    uint8_t* b = block(1);
    uint16_t off = 0;
    op(b, off, kMoveLoadOp);
    off += 8;
    for (const Inst& i : c.code) {
      std::memcpy(b + off, i.b.data(), i.b.size());
      off = uint16_t(off + i.b.size());
    }
    op(b, off, INST_END);
    reload();
    ut_dbg[0] = '\0';
    IiExecBlock rb = request(1, 0);
    IiCtx cx{};
    EXPECT_EQ(run_ctx(&rb, &cx), uint32_t(INVOC_FATAL)) << c.text;
    EXPECT_STREQ(ut_dbg, c.text);
  }
}

}  // namespace

namespace {

// The significant digits of a packed field, counted in place, are as many
// as its digit text has: a table of edge cases and random fields of every
// length up to 20 bytes (fixed seed: the words of up to 16 bytes and the
// scan of longer fields), with stray nibbles above 9.
TEST(IiPdDigits, CountMatchesTheDigitText) {
  const std::vector<uint8_t> table[] = {
      {0x0C}, {0x1C}, {0x00, 0x0C}, {0x00, 0x1D}, {0x01, 0x0C}, {0x10, 0x0C}, {0x00, 0x00, 0x5C},
      {0xF0, 0x0C}, {0x0F, 0x0C}, {0x00, 0x00, 0x0F}, {0x99, 0x99, 0x9C},
  };
  for (const auto& pd : table)
    EXPECT_EQ(ii_pd_digits(pd.data(), int(pd.size())), int(cv_pd_digits(pd.data(), int(pd.size())).size()))
        << int(pd.size()) << " " << int(pd[0]);
  std::mt19937 rng(28);
  for (int n = 0; n < 2000; ++n) {
    int len = 1 + int(rng() % 20);
    std::vector<uint8_t> pd(size_t(len), 0);
    int zeros = int(rng() % (2 * len));  // leading zero nibbles
    for (int pos = 0; pos < 2 * len; ++pos) {
      uint8_t v = pos < zeros ? 0 : uint8_t(rng() % (rng() % 8 == 0 ? 16 : 10));
      pd[size_t(pos / 2)] |= pos % 2 == 0 ? uint8_t(v << 4) : v;
    }
    EXPECT_EQ(ii_pd_digits(pd.data(), len), int(cv_pd_digits(pd.data(), len).size())) << len << " " << n;
  }
}

}  // namespace
