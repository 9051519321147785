// The call family run from hand-assembled code: the PASS stack's frames,
// PASS and CALL against a user library and the runtime subroutines of
// IFNS, RUN through the shell with its arguments quoted, INVOKE with
// scripted child results, and RECEIVE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/emfmt.h"
#include "foundation/call.h"
#include "foundation/delem.h"
#include "ii_move_fixture.h"
#include "interp/iicall.h"
#include "interp/iierr.h"
#include "procrt/pidata.h"
#include "procrt/pisys.h"
#include "screen/screen_testseam.h"
#include "support/tempdir.h"

namespace {

// ---------------------------------------------------------------- the PASS stack

class PifStack : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;
    ut_dbg[0] = '\0';
    ii_call_reset_for_tests();
  }
  void TearDown() override { ii_call_reset_for_tests(); }
  static Pif* arg(uint32_t size) {
    uint8_t image[kPifSize] = {};
    put_le32(image + PIF_SIZE, size);
    return ii_push_arg(image);
  }
  static std::vector<uint32_t> sizes_of_call() {
    std::vector<uint32_t> out;
    for (Pif* e = ii_pif_first_arg(); e != nullptr; e = ii_pif_next_arg(e)) out.push_back(e->size);
    return out;
  }
  // The stack from the bottom up: "M" for a marker, the size for an entry.
  static std::string shape() {
    std::string s;
    for (const Pif* e : ii_pif_entries()) s += e->marker ? "M" : std::to_string(e->size);
    return s;
  }
  // Runs f in a scope level: its result (the fault's INVOC_FATAL, or 1).
  template <class F>
  static uint32_t level(F f) {
    return MARK(MARK_PLAIN, [](void* p) { (*static_cast<F*>(p))(); }, &f, ut_cleanup);
  }
};

TEST_F(PifStack, FramesSeparateTheArgumentsOfEachCall) {
  const uint32_t outer = ii_push_marker(0);
  arg(4);
  arg(8);
  const uint32_t call = ii_push_marker(0);
  EXPECT_EQ(shape(), "MM48M");
  EXPECT_EQ(sizes_of_call(), (std::vector<uint32_t>{4, 8}));  // first and next argument
  EXPECT_EQ(ii_get_arg(2)->size, 8u);
  EXPECT_EQ(ii_get_arg(3), nullptr);
  EXPECT_EQ(ii_get_arg_size(1), 8u);  // the runtime subroutines' walk counts from 0
  // A call without arguments: two markers next to each other.
  const uint32_t inner = ii_push_marker(0);
  EXPECT_EQ(ii_pif_first_arg(), nullptr);
  ii_pop_stack_frame(inner);
  ii_pop_stack_frame(call);
  // Arguments pushed but never received go with the next clear; the
  // marker below them stays.
  arg(12);
  EXPECT_EQ(shape(), "MM4812");
  ii_clear_arg_list();
  EXPECT_EQ(shape(), "MM");
  ii_pop_stack_frame(outer);
  EXPECT_EQ(shape(), "M");
}

TEST_F(PifStack, DamagedStacksAreSystemErrors) {
  struct Case {
    const char* text;
    std::function<void()> act;
  } cases[] = {
      {"pi_pif_list is bad, can't find frame marker", [] { ii_pif_first_arg(); }},
      {"ii_remove_pif() - trying to remove bottom_of_stack",
       [] { ii_remove_pif(const_cast<Pif*>(ii_pif_entries().front())); }},
      {"ii_get_next_arg() - bad stack, no top marker",
       [] {
         ii_push_marker(0);
         ii_pif_next_arg(arg(4));
       }},
  };
  for (const Case& c : cases) {
    ut_dbg[0] = '\0';
    EXPECT_EQ(level(c.act), INVOC_FATAL) << c.text;
    EXPECT_NE(std::string(ut_dbg).find(c.text), std::string::npos) << ut_dbg;
    ii_pif_reset_for_tests();
  }
  EXPECT_EQ(shape(), "M");  // the bottom entry stayed
  // Outside a call the runtime subroutines see no arguments.
  EXPECT_EQ(ii_get_first_arg(), nullptr);
}

TEST(Ptos, PackedValuesAsDecimalText) {
  com_fill();
  struct Case {
    std::vector<uint8_t> pd;
    int scale;
    const char* text;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0x23, 0x4D}, 2, "-12.34"},
      {{0x00, 0x5C}, 1, ".5"},
      {{0x00, 0x5D}, 1, "-.5"},
      {{0x00, 0x00, 0x0C}, 0, "0"},
      {{0x12, 0x3C}, -2, "12300"},
      {{0x00, 0x12, 0x3C}, 0, "123"},
  };
  for (const Case& c : cases) EXPECT_EQ(ptos(c.pd.data(), c.pd.size(), c.scale), c.text) << c.text;
}

// ---------------------------------------------------------------- hand-assembled calls

// Register 1 and 2 loaded from a table of the test: opcode 106, the u32
// row at 4.
inline std::vector<std::array<uint8_t*, 2>> g_call_regs;
constexpr uint16_t kLoadOp = 106;
void load_regs(IiExecBlock*, IiCtx* ctx) {
  const auto& r = g_call_regs[get_le32(ctx->pc + 4)];
  ctx->reg[0] = r[0];
  ctx->reg[1] = r[1];
  PC_ADJUST(8, ctx);
}

class IiCall : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ii_inst_fns[kMoveLoadOp] = ii_inst_fns[kMoveLoadOp + 1] = move_load_regs;
    ii_inst_fns[kLoadOp] = ii_inst_fns[kLoadOp + 1] = load_regs;
    ii_set_switches_for_tests(IiSwitches{false, false, true});
    ii_call_reset_for_tests();
    call_reset_for_tests();
    ii_call_set_lib_dirs({KIVO_CALLLIB_DIR});
    g_call_regs.clear();
    area3.assign(64, 0);
    slots.assign(17, nullptr);
    slots[3] = area3.data();
    slots[7] = pdf7.data();
    pcb.ira_slots = slots.data();
    pcb.ira_slot_count = 16;
    std::memset(pdf7.data() + 66, ' ', 35);  // no next application, version or name
  }
  void TearDown() override {
    ii_call_reset_for_tests();
    call_reset_for_tests();
    pi_sys_reset();
    IiMoveFixture::TearDown();
  }

  // Loads registers 1 and 2 with buffers of the test.
  static Inst load(uint8_t* r1, uint8_t* r2 = nullptr) {
    g_call_regs.push_back({r1, r2});
    return Inst(kLoadOp, 8).u32(4, uint32_t(g_call_regs.size() - 1));
  }
  // PASS of a field: its size, element type, by reference, area type.
  static Inst pass(uint32_t size, uint8_t type, bool by_ref = false, uint8_t area = 1) {
    Inst i(INST_PASS, kInstPassLen);
    i.u32(PASS_OFF_PIF + PIF_SIZE, size).u8(PASS_OFF_PIF + PIF_AREA, area).u8(PASS_OFF_PIF + PIF_BYREF, by_ref);
    i.u8(PASS_OFF_PIF + PIF_DESC + int(delem_off::type), type).u16(PASS_OFF_PIF + PIF_DESC + int(delem_off::length),
                                                                    uint16_t(size));
    i.u16(PASS_OFF_PIF + PIF_REF, 65535);  // no null value
    return i;
  }
  static Inst call(uint32_t name_len, bool constant = true) {
    return Inst(INST_CALL, kInstCallLen).u32(CALL_OFF_LEVEL, 8).u8(CALL_OFF_CONST, constant).u32(CALL_OFF_NAME_LEN,
                                                                                                  name_len);
  }
  static Inst run_(uint32_t text_len, uint8_t fail = 0) {
    return Inst(INST_RUN, kInstRunLen).u32(RUN_OFF_LEVEL, 8).u8(RUN_OFF_FAIL, fail).u32(RUN_OFF_TEXT_LEN, text_len);
  }
  // Runs the instructions as exec does, over as many blocks as they need
  // (each continued by a BNB); the message raised, 0 when none.
  uint32_t exec(const std::vector<Inst>& code, std::array<uint8_t*, 4> regs) {
    g_move_regs = regs;
    blocks.clear();
    size_t n = 1;
    uint8_t* b = block(n);
    uint16_t off = 0;
    op(b, off, kMoveLoadOp);
    off += 8;
    for (const Inst& i : code) {
      if (off + i.b.size() > kInstBlockUsable) {
        bnb_put(b + off, uint16_t(n));
        b = block(++n);
        off = 0;
      }
      std::memcpy(b + off, i.b.data(), i.b.size());
      off = uint16_t(off + i.b.size());
    }
    op(b, off, INST_END);
    reload();
    raised = 0;
    run_b = request(1, 0);
    ctx = IiCtx{};
    uint32_t r = run_ctx(&run_b, &ctx);
    if (r == INVOC_OK) return 0;
    EXPECT_EQ(r, INVOC_RUN_ERROR);
    return raised;
  }
  uint32_t rc() const { return get_le32(area3.data() + 4); }
  // The level the last instruction set (level 8: bits 6 and 7).
  uint32_t tf() const { return GET_TF(8, &ctx.tf_msk); }

  // CALL of a routine named by a text: the PASSes first.
  uint32_t call_named(std::string name, std::vector<Inst> code, bool constant = true) {
    names.push_back(name);
    code.push_back(load(reinterpret_cast<uint8_t*>(names.back().data())));
    code.push_back(call(uint32_t(names.back().size()), constant));
    return exec(code, {});
  }

  std::vector<uint8_t> area3;
  std::vector<uint8_t*> slots;
  std::list<std::string> names;
};

std::string lib(const char* fn) { return std::string(KIVO_CALLLIB_NAME) + "," + fn; }

TEST_F(IiCall, UserLibraryRoutinesGetTheirArgumentsByKind) {
  char text[8] = {'H', 'E', 'L', 'L', 'O', ' ', ' ', ' '};
  int32_t a = -5, b = 12, twice = 21;
  int16_t small = -3;
  // Text: a NUL-terminated copy of the whole field.
  ASSERT_EQ(call_named(lib("cl_text"), {load(reinterpret_cast<uint8_t*>(text)), pass(8, 1)}), 0u);
  EXPECT_EQ(rc(), 801u);
  EXPECT_EQ(tf(), TF_TRUE);
  // Binary by value: the values themselves, signed, of any size.
  ASSERT_EQ(call_named(lib("cl_add"), {load(reinterpret_cast<uint8_t*>(&a)), pass(4, 5),
                                       load(reinterpret_cast<uint8_t*>(&small)), pass(2, 5)}),
            0u);
  EXPECT_EQ(int32_t(rc()), -8);
  ASSERT_EQ(call_named(lib("cl_add"), {load(reinterpret_cast<uint8_t*>(&a)), pass(4, 5),
                                       load(reinterpret_cast<uint8_t*>(&b)), pass(4, 5)}),
            0u);
  EXPECT_EQ(rc(), 7u);
  // Binary by reference: the routine writes the caller's field.
  ASSERT_EQ(call_named(lib("cl_double"), {load(reinterpret_cast<uint8_t*>(&twice)), pass(4, 5, true)}), 0u);
  EXPECT_EQ(twice, 42);
  EXPECT_EQ(rc(), 1u);
  EXPECT_EQ(ii_pif_entries().size(), 1u);  // every frame gone
  EXPECT_EQ(ii_call_loads(), (std::vector<std::string>{std::string(KIVO_CALLLIB_DIR) + "/" + KIVO_CALLLIB_NAME}));
}

TEST_F(IiCall, AFileArgumentReachesALibraryAsItsSystemName) {
  PiFileArea fa{};
  fa.arb = inst;
  FmName n{};
  ASSERT_EQ(fm_nam(inst, &n), 1);
  ASSERT_EQ(call_named(lib("cl_file"), {load(reinterpret_cast<uint8_t*>(&fa)), pass(uint32_t(sizeof fa), 0, false, 2)}),
            0u);
  EXPECT_EQ(rc(), 7u);
  void* seen = nullptr;
  std::string r = std::string(KIVO_CALLLIB_DIR) + "/" + lib("cl_seen");
  ASSERT_EQ(ss_dyn_load(r.data(), r.size(), &seen), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(os_call(nullptr, 0, seen))), std::string(n.text, n.len));
}

TEST_F(IiCall, InternalRoutinesComeFromIfnsAndACommaGivesThePcbFirst) {
  char digits[4] = {'1', '2', '3', ' '};
  ASSERT_EQ(call_named(".atol", {load(reinterpret_cast<uint8_t*>(digits)), pass(4, 1)}), 0u);
  EXPECT_EQ(rc(), 123u);
  // The PCB first: atol reads the text the PCB begins with.
  pcb.family = 0x00343332;  // "234" and a NUL
  ASSERT_EQ(call_named(",atol", {load(reinterpret_cast<uint8_t*>(digits)), pass(4, 1)}), 0u);
  EXPECT_EQ(rc(), 234u);
  EXPECT_EQ(tf(), TF_TRUE);
}

TEST_F(IiCall, ARoutineNotFoundSetsTheLevelFalseAndKeepsThePassEntries) {
  char text[4] = {'A', 'B', 'C', 'D'};
  put_le32(area3.data() + 4, 99);
  struct Case {
    std::string name;
  } cases[] = {{",NO_SUCH_ROUTINE"}, {lib("kt_missing")}, {"libnone.so,f"}, {"no comma"},
               {std::string("../") + KIVO_CALLLIB_NAME + ",cl_add"},
               {std::string(KIVO_CALLLIB_DIR) + "/" + KIVO_CALLLIB_NAME + ",cl_add"}};
  for (const Case& c : cases) {
    ii_pif_reset_for_tests();
    names.push_back(c.name);
    // The run's own END clears nothing: the entries are left above the bottom.
    ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(text)), pass(4, 1), load(reinterpret_cast<uint8_t*>(names.back().data())),
                    call(uint32_t(names.back().size()))},
                   {}),
              0u);
    EXPECT_EQ(tf(), TF_FALSE) << c.name;
    EXPECT_EQ(ii_pif_entries().size(), 2u) << c.name;  // the PASS entry stays
    EXPECT_EQ(rc(), 99u) << c.name;
  }
  // Only the library of the configured directory loaded (for the missing
  // function); a path or ".." never loads.
  EXPECT_EQ(ii_call_loads(), (std::vector<std::string>{std::string(KIVO_CALLLIB_DIR) + "/" + KIVO_CALLLIB_NAME}));
}

TEST_F(IiCall, GuardedRoutinesNamedAtRunTimeAreRefusedUnlessMaintainer) {
  uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[4] = {9, 9, 9, 9};
  uint8_t out[8] = {};
  auto args = [&] {
    std::memset(out, 0, sizeof out);
    return std::vector<Inst>{load(out), pass(8, 0, true), load(in), pass(8, 0), load(key), pass(4, 0)};
  };
  struct Case {
    bool constant;
    uint8_t maint;
    uint32_t rc;
  } cases[] = {{true, 0, 1}, {false, 0, 0}, {false, 1, 1}};
  for (const Case& c : cases) {
    com->com_maint = c.maint;
    put_le32(area3.data() + 4, 99);
    ASSERT_EQ(call_named(".UT_DECIPHER_KEY", args(), c.constant), 0u);
    EXPECT_EQ(rc(), c.rc) << c.constant << int(c.maint);
    EXPECT_EQ(std::memcmp(out, std::vector<uint8_t>(8, 0).data(), 8) != 0, c.rc == 1);  // refused: never called
  }
  com->com_maint = 0;
}

TEST_F(IiCall, RoutinesOfTheLowerLayersRunThroughTheirRows) {
  char in[3] = {'a', 'b', 'c'};
  char out[8];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(call_named(".UT_BASE64_ENCODE", {load(reinterpret_cast<uint8_t*>(out)), pass(8, 1, true),
                                             load(reinterpret_cast<uint8_t*>(in)), pass(3, 1)}),
            0u);
  EXPECT_EQ(std::string(out, 4), "YWJj");
  EXPECT_NE(rc(), 0u);
  // A routine whose subsystem is not built answers 0.
  ASSERT_EQ(call_named(".RT_SLEEP", {}), 0u);
  EXPECT_EQ(rc(), 0u);
  EXPECT_EQ(tf(), TF_FALSE);
}

TEST_F(IiCall, SprintfIsBoundedAndChecksEveryConversion) {
  char dest[10];
  int32_t n = 42;
  struct Case {
    std::string fmt;
    bool with_number;
    const char* text;  // null: the call fails and the destination stays
  } cases[] = {
      {"n=%d", true, "n=42      "},
      {"%s", true, nullptr},           // a text conversion of a binary value
      {"%d %d", true, nullptr},        // more conversions than arguments
      {"%n", true, nullptr},           // refused
      {"no args", true, nullptr},      // an argument left over
      {"%d and more text", true, "42 and mor"},  // cut to the destination
  };
  for (const Case& c : cases) {
    std::memset(dest, '#', sizeof dest);
    names.push_back(c.fmt);
    std::vector<Inst> code = {load(reinterpret_cast<uint8_t*>(dest)), pass(10, 1, true),
                              load(reinterpret_cast<uint8_t*>(names.back().data())),
                              pass(uint32_t(names.back().size()), 1)};
    if (c.with_number) {
      code.push_back(load(reinterpret_cast<uint8_t*>(&n)));
      code.push_back(pass(4, 5));
    }
    ASSERT_EQ(call_named(".SPRINTF", code), 0u);
    EXPECT_EQ(std::string(dest, 10), c.text != nullptr ? c.text : "##########") << c.fmt;
    EXPECT_EQ(tf(), c.text != nullptr ? TF_TRUE : TF_FALSE) << c.fmt;
  }
}

TEST_F(IiCall, SscanfFillsFieldsByTheirSizeAndKind) {
  std::string src = "12 abcdefgh";
  std::string fmt = "%d %s";
  int16_t num = 0;
  char word[4];
  ASSERT_EQ(call_named(".SSCANF", {load(reinterpret_cast<uint8_t*>(src.data())), pass(uint32_t(src.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(fmt.data())), pass(uint32_t(fmt.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(&num)), pass(2, 5, true),
                                  load(reinterpret_cast<uint8_t*>(word)), pass(4, 1, true)}),
            0u);
  EXPECT_EQ(rc(), 2u);
  EXPECT_EQ(num, 12);
  EXPECT_EQ(std::string(word, 4), "abcd");  // never past the field
  // A text conversion into a binary field is refused.
  std::string bad = "%s";
  ASSERT_EQ(call_named(".SSCANF", {load(reinterpret_cast<uint8_t*>(src.data())), pass(uint32_t(src.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(bad.data())), pass(2, 1),
                                  load(reinterpret_cast<uint8_t*>(&num)), pass(2, 5, true)}),
            0u);
  EXPECT_EQ(rc(), 0u);
}

TEST_F(IiCall, AnUnreceivedPassIsDroppedByTheNextEventPoint) {
  char text[4] = {'A', 'B', 'C', 'D'};
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(text)), pass(4, 1)}, {}), 0u);
  EXPECT_EQ(ii_pif_entries().size(), 2u);
  blocks.clear();
  op(block(1), 0, INST_END);
  reload();
  EXPECT_EQ(run(1, 0), INVOC_OK);  // a new event point run
  EXPECT_EQ(ii_pif_entries().size(), 1u);
}

// ---------------------------------------------------------------- RUN

class IiRunCmd : public IiCall {
 protected:
  std::string run_text(const std::string& text, std::vector<Inst> code) {
    names.push_back(text + "   ");  // trailing blanks are not part of the command
    code.push_back(load(reinterpret_cast<uint8_t*>(names.back().data())));
    code.push_back(run_(uint32_t(names.back().size())));
    EXPECT_EQ(exec(code, {}), 0u);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir dir;
  std::string out = dir.path() + "/out";
};

TEST_F(IiRunCmd, ArgumentsAreSubstitutedAndQuotedForTheShell) {
  char t1[6] = {'o', 'n', 'e', ' ', ' ', ' '};
  char t2[3] = {'t', 'w', 'o'};
  int16_t bin = -7;
  uint8_t negv[9] = {0, 0, 0, 0, 0, 0x01, 0x23, 0x4D, 2};  // -12.34: 15 digits, sign, scale
  uint8_t half[9] = {0, 0, 0, 0, 0, 0, 0, 0x5C, 1};         // 0.5
  std::string evil = "a'b;c $(id)\nd";
  std::vector<Inst> args = {load(reinterpret_cast<uint8_t*>(t1)),          pass(6, 1),
                            load(reinterpret_cast<uint8_t*>(t2)),          pass(3, 1),
                            load(reinterpret_cast<uint8_t*>(&bin)),        pass(2, 5),
                            load(negv),                                    pass(9, 12),
                            load(half),                                    pass(9, 12),
                            load(reinterpret_cast<uint8_t*>(evil.data())), pass(uint32_t(evil.size()), 1)};
  std::string got = run_text("printf '<%s>' $1 $* '\\$1' $9 > " + out, args);
  EXPECT_EQ(got, "<one><two><-7><-12.34><.5><a'b;c $(id)\nd><$1>");
  EXPECT_EQ(rc(), 0u);
  EXPECT_EQ(tf(), TF_TRUE);
}

TEST_F(IiRunCmd, ATwoDigitNumberIsOneArgument) {
  std::vector<std::string> values;
  std::vector<Inst> args;
  for (int i = 0; i < 12; ++i) values.push_back(std::string(1, char('A' + i)));
  for (std::string& v : values) {
    args.push_back(load(reinterpret_cast<uint8_t*>(v.data())));
    args.push_back(pass(uint32_t(v.size()), 1));
  }
  EXPECT_EQ(run_text("printf '<%s>' $12 $1 > " + out, args), "<L><A>");
}

TEST_F(IiRunCmd, TheExitStatusIsTheReturnCode) {
  names.push_back("exit 3");
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(names.back().data())), run_(6)}, {}), 0u);
  EXPECT_EQ(rc(), 3u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(ii_run_last_command(), "exit 3");
}

// ---------------------------------------------------------------- INVOKE

class IiInvoke : public IiCall {
 protected:
  // INVOKE of "0LA" "CHILD" whose stand-in ends with `result`.
  uint32_t invoke(uint32_t result, uint8_t fail) {
    pi_sys_register("0LA", "CHILD", [result, this](uint8_t* inv) {
      seen.assign(reinterpret_cast<const char*>(inv), kInvocSize);
      return result;
    });
    Inst i(INST_INVOC, kInstInvocLen);
    i.u32(INVOC_OFF_LEVEL, 8).u8(INVOC_OFF_TYPE, PT_ACTION).u8(INVOC_OFF_ITYPE, INVOC_TYPE_REL).u8(INVOC_OFF_FAIL, fail);
    std::memcpy(i.b.data() + INVOC_OFF_AP, "0LA", 3);
    std::memset(i.b.data() + INVOC_OFF_NAME, ' ', 30);
    std::memcpy(i.b.data() + INVOC_OFF_NAME, "CHILD", 5);
    return exec({i}, {});
  }
  std::string seen;
};

TEST_F(IiInvoke, ChildResultsAndTheFailureActions) {
  struct Case {
    uint32_t result;
    uint8_t fail;
    uint32_t tf;
    uint32_t errors, warnings;
  } cases[] = {
      {INVOC_END, kFailError, TF_TRUE, 0, 0},      {INVOC_EXIT, kFailError, TF_TRUE, 0, 0},
      {INVOC_FATAL, kFailNone, TF_FALSE, 0, 0},    {INVOC_FATAL, kFailWarning, TF_FALSE, 0, 1},
      {INVOC_NOT_FOUND, kFailError, TF_FALSE, 1, 0}, {INVOC_DENIED, kFailError, TF_FALSE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.result) + "/" + std::to_string(c.fail));
    put_le32(pdf7.data(), 0);
    put_le32(pdf7.data() + 4, 0);
    pcb.msg_list = la_create_fi(79, 1);
    ASSERT_EQ(invoke(c.result, c.fail), 0u);
    EXPECT_EQ(tf(), c.tf);
    EXPECT_EQ(get_le32(pdf7.data()), c.errors);
    EXPECT_EQ(get_le32(pdf7.data() + 4), c.warnings);
    uint8_t rec[128];
    size_t n = la_list_rec(pcb.msg_list, 0, rec, sizeof rec);
    std::string line = n > 8 ? std::string(reinterpret_cast<const char*>(rec + 8), n - 8) : "";
    EXPECT_EQ(line.find("ACTION FAILED") != std::string::npos, c.errors + c.warnings > 0) << line;
    la_free_fi(pcb.msg_list);
    pcb.msg_list = 0;
  }
  EXPECT_EQ(seen[INVOC_ORIGIN], 'j');
}

TEST_F(IiInvoke, CancelSetsTheStatusAndExits) {
  for (uint32_t result : {uint32_t(INVOC_FATAL), uint32_t(INVOC_NOT_FOUND), uint32_t(INVOC_DENIED)}) {
    put_le16(pdf7.data() + 36, 0);
    pi_sys_register("0LA", "CHILD", [result](uint8_t*) { return result; });
    Inst i(INST_INVOC, kInstInvocLen);
    i.u32(INVOC_OFF_LEVEL, 8).u8(INVOC_OFF_TYPE, PT_ACTION).u8(INVOC_OFF_ITYPE, INVOC_TYPE_REL).u8(INVOC_OFF_FAIL,
                                                                                                   kFailCancel);
    std::memcpy(i.b.data() + INVOC_OFF_AP, "0LA", 3);
    std::memset(i.b.data() + INVOC_OFF_NAME, ' ', 30);
    std::memcpy(i.b.data() + INVOC_OFF_NAME, "CHILD", 5);
    blocks.clear();
    uint8_t* b = block(1);
    std::memcpy(b, i.b.data(), i.b.size());
    op(b, uint16_t(i.b.size()), INST_END);
    reload();
    EXPECT_EQ(run(1, 0), INVOC_EXIT) << result;
    EXPECT_EQ(get_le16(pdf7.data() + 36), 278u) << result;
  }
}

TEST_F(IiInvoke, BlankNamesComeFromTheNextFieldsOfAreaSeven) {
  std::memcpy(pdf7.data() + 66, "0LA", 3);
  std::memcpy(pdf7.data() + 69, "07", 2);
  std::memcpy(pdf7.data() + 71, "CHILD                         ", 30);
  pi_sys_register("0LA", "CHILD", [this](uint8_t* inv) {
    seen.assign(reinterpret_cast<const char*>(inv), kInvocSize);
    return uint32_t(INVOC_END);
  });
  Inst i(INST_INVOC, kInstInvocLen);
  i.u32(INVOC_OFF_LEVEL, 8).u8(INVOC_OFF_TYPE, PT_ACTION).u8(INVOC_OFF_ITYPE, INVOC_TYPE_REL);
  std::memset(i.b.data() + INVOC_OFF_AP, ' ', 33);
  ASSERT_EQ(exec({i}, {}), 0u);
  ASSERT_EQ(seen.size(), size_t(kInvocSize));
  EXPECT_EQ(seen.substr(INVOC_AP, 5), "0LA07");
  EXPECT_EQ(seen.substr(INVOC_NAME, 5), "CHILD");
  EXPECT_EQ(tf(), TF_TRUE);
}

// ---------------------------------------------------------------- RECEIVE

// Copies the receiving field as it is in the middle of the run.
inline std::vector<uint8_t>* g_seen = nullptr;
inline uint8_t* g_seen_field = nullptr;
inline size_t g_seen_len = 0;
constexpr uint16_t kPeekOp = 108;
void peek(IiExecBlock*, IiCtx* ctx) {
  g_seen->assign(g_seen_field, g_seen_field + g_seen_len);
  PC_ADJUST(4, ctx);
}

class IiReceive : public IiCall {
 protected:
  void SetUp() override {
    IiCall::SetUp();
    ii_inst_fns[kPeekOp] = ii_inst_fns[kPeekOp + 1] = peek;
  }
  static Inst rcv(uint16_t len, uint8_t type, bool required = false) {
    Inst i(INST_RCV_FLD, kInstRcvFldLen);
    i.u16(RCV_FLD_OFF_LEN, len).u8(RCV_FLD_OFF_TYPE, type).u8(RCV_FLD_OFF_REQUIRED, required).u32(RCV_FLD_OFF_LEVEL, 8);
    i.u8(RCV_FLD_OFF_CELEM + int(delem_off::type), type).u16(RCV_FLD_OFF_CELEM + int(delem_off::length), len);
    std::memcpy(i.b.data() + RCV_FLD_OFF_CELEM + CELEM_AP, "TST", 3);
    std::memcpy(i.b.data() + RCV_FLD_OFF_CELEM + int(delem_off::name), "AMOUNT DUE            ", 22);
    i.u16(RCV_FLD_OFF_INIT, 65535).u8(RCV_FLD_OFF_RECEIVE, 1);
    return i;
  }
};

TEST_F(IiReceive, SameElementCopiesTheArgumentsBytesAndRestoresAtTheEnd) {
  char passed[4] = {'a', 'b', 'c', 'd'};
  char field[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // A frame as a subroutine call leaves it: the PASS, then the callee's marker.
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(passed)), pass(4, 1)}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(field)), rcv(6, 1)}, {}), 0u);
  EXPECT_EQ(tf(), TF_TRUE);
  // The run's restore list gave the field its value back at the end.
  EXPECT_EQ(std::string(field, 6), "xxxxxx");
  ii_pop_stack_frame(m);
  EXPECT_EQ(ii_pif_entries().size(), 1u);  // the argument was taken
}

// One element of the RECEIVE table: kind A text, B binary, P packed.
struct El {
  char kind;
  uint16_t len;
  uint8_t dec = 0;
};
uint8_t el_type(const El& e) { return e.kind == 'A' ? 1 : e.kind == 'B' ? 5 : 8; }
void el_describe(uint8_t* celem, const El& e) {
  celem[delem_off::type] = el_type(e);
  put_le16(celem + delem_off::length, e.len);
  celem[delem_off::sign] = '1';
  celem[delem_off::hi] = uint8_t(e.kind == 'P' ? 2 * e.len - 1 - e.dec : 9);
  celem[delem_off::lo] = e.dec;
  std::memset(celem + delem_off::null_val, ' ', delem_off::kNullLen);
}

TEST_F(IiReceive, ArgumentsAreCopiedOrConvertedByTheirElements) {
  constants(1);  // the initial value: constant record 1, its number in its first word
  struct Case {
    El arg;
    uint32_t size;             // PASSed size
    std::vector<uint8_t> value;
    El field;
    std::vector<uint8_t> want;
  } cases[] = {
      // Same element: the argument's bytes over the initial value.
      {{'A', 6}, 4, {'a', 'b', 'c', 'd'}, {'A', 6}, {'a', 'b', 'c', 'd', 0, 0}},
      {{'B', 4}, 4, {0x39, 0x30, 0, 0}, {'B', 4}, {0x39, 0x30, 0, 0}},
      // Another element converts.
      {{'A', 4}, 4, {'a', 'b', 'c', 'd'}, {'A', 6}, {'a', 'b', 'c', 'd', ' ', ' '}},
      {{'B', 4}, 4, {0x39, 0x30, 0, 0}, {'P', 6, 2}, {0x00, 0x00, 0x12, 0x34, 0x50, 0x0C}},  // 12345 -> 12345.00
      {{'P', 3, 1}, 3, {0x01, 0x23, 0x4C}, {'B', 4}, {0x7B, 0, 0, 0}},                        // 123.4 -> 123
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.arg.kind) + "->" + std::string(1, c.field.kind));
    std::vector<uint8_t> passed = c.value;
    std::vector<uint8_t> field(c.field.len, 0xEE);
    std::vector<uint8_t> got;
    Inst p = pass(c.size, el_type(c.arg));
    el_describe(p.b.data() + PASS_OFF_PIF + PIF_DESC, c.arg);
    Inst r = rcv(c.field.len, el_type(c.field));
    el_describe(r.b.data() + RCV_FLD_OFF_CELEM, c.field);
    r.u32(RCV_FLD_OFF_INIT, 1).u8(RCV_FLD_OFF_INIT_KIND, 2);
    ii_pif_reset_for_tests();
    ASSERT_EQ(exec({load(passed.data()), p}, {}), 0u);
    const uint32_t m = ii_push_marker(0);
    // Look at the field before the run's end gives it its old value back.
    g_seen = &got;
    g_seen_field = field.data();
    g_seen_len = c.field.len;
    ASSERT_EQ(exec({load(field.data()), r, Inst(kPeekOp, 4)}, {}), 0u);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(field, std::vector<uint8_t>(c.field.len, 0xEE));  // restored at the end
    ii_pop_stack_frame(m);
  }
}

// Writes "Z" over the receiving field in the middle of the run.
constexpr uint16_t kPokeOp = 102;
void poke(IiExecBlock*, IiCtx* ctx) {
  std::memset(g_seen_field, 'Z', g_seen_len);
  PC_ADJUST(4, ctx);
}

TEST_F(IiReceive, AValuePassedByReferenceFlowsBackAtTheEnd) {
  ii_inst_fns[kPokeOp] = ii_inst_fns[kPokeOp + 1] = poke;
  char caller[4] = {'a', 'b', 'c', 'd'};
  char field[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(caller)), pass(4, 1, true)}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  Inst r = rcv(4, 1);
  g_seen_field = reinterpret_cast<uint8_t*>(field);
  g_seen_len = 4;
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(field)), r, Inst(kPokeOp, 4)}, {}), 0u);
  EXPECT_EQ(std::string(caller, 4), "ZZZZ");  // the routine's value went back
  EXPECT_EQ(std::string(field, 4), "xxxx");   // and the field has its own again
  ii_pop_stack_frame(m);
}

TEST_F(IiReceive, ARecordTakesItsInitialValuesThenTheArgumentsBytes) {
  uint8_t init[8] = {'i', 'i', 'i', 'i', 'i', 'i', 'i', 'i'};
  std::vector<int> kinds;
  pl_standin_set_cache([&](PCB*, uint16_t cfi, int kind) -> uint8_t* {
    kinds.push_back(cfi * 10 + kind);
    return init;
  });
  uint8_t passed[5] = {'a', 'b', 'c', 'd', 'e'};
  uint8_t rec[8] = {'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o'};
  ASSERT_EQ(exec({load(passed), pass(5, 0, false, 3)}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  Inst r(INST_RCV_REC, kInstRcvRecLen);
  r.u16(RCV_REC_OFF_LEN, 8).u32(RCV_REC_OFF_LEVEL, 8).u16(RCV_REC_OFF_CFI + CFI_NO, 4).u8(RCV_REC_OFF_RECEIVE, 1);
  std::vector<uint8_t> got;
  g_seen = &got;
  g_seen_field = rec;
  g_seen_len = 8;
  ASSERT_EQ(exec({load(rec), r, Inst(kPeekOp, 4)}, {}), 0u);
  EXPECT_EQ(std::string(got.begin(), got.end()), "abcdeiii");
  EXPECT_EQ(std::string(rec, rec + 8), "oooooooo");  // restored at the end
  EXPECT_EQ(kinds, (std::vector<int>{41}));           // the initial values of CFI 4, once
  EXPECT_EQ(tf(), TF_TRUE);
  ii_pop_stack_frame(m);
}

TEST_F(IiReceive, ARequiredReceiveWithoutPassShowsTwoTextsAndExits) {
  std::vector<std::string> shown;
  pi_sys_register("0LA", "ERROR MESSAGE", [&](uint8_t*) {
    const uint8_t* rec = MADDR(ii_err_dspl_arb(), 1);
    if (rec != nullptr) shown.emplace_back(reinterpret_cast<const char*>(rec), kErrDsplLen);
    return uint32_t(INVOC_END);
  });
  char field[6] = {};
  const uint32_t m1 = ii_push_marker(0);
  const uint32_t m2 = ii_push_marker(0);
  blocks.clear();
  uint8_t* b = block(1);
  Inst l = load(reinterpret_cast<uint8_t*>(field));
  Inst r = rcv(6, 1, true);
  std::memcpy(b, l.b.data(), l.b.size());
  std::memcpy(b + l.b.size(), r.b.data(), r.b.size());
  op(b, uint16_t(l.b.size() + r.b.size()), INST_END);
  reload();
  EXPECT_EQ(run(1, 0), INVOC_EXIT);
  EXPECT_EQ(get_le16(pdf7.data() + 36), 278u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("RECEIVE on TST AMOUNT D in TST:"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("Required RECEIVE failed to find a corresponding PASS."), std::string::npos);
  ii_pop_stack_frame(m2);
  ii_pop_stack_frame(m1);
}

}  // namespace
