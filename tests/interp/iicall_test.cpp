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

#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "ii_call_fixture.h"
#include "interp/internal/iicall.h"
#include "interp/internal/iierr.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "support/screen_record.h"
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
  void* seen = ss_load_fn(ss_load_lib(KIVO_CALLLIB_DIR, KIVO_CALLLIB_NAME), "cl_seen");
  ASSERT_NE(seen, nullptr);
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

TEST_F(IiRunCmd, TheExitStatusIsTheReturnCodeAndTheTerminalIsHandedOver) {
  auto lines = [] {
    std::vector<std::string> out;
    for (const std::string& l : screen_standin_calls())
      if (l == "wm_suspend" || l == "wm_resume") out.push_back(l);
    screen_standin_calls().clear();
    return out;
  };
  screen_standin_calls().clear();
  names.push_back("exit 3");
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(names.back().data())), run_(6)}, {}), 0u);
  EXPECT_EQ(rc(), 3u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(ii_run_last_command(), "exit 3");
  EXPECT_EQ(lines(), (std::vector<std::string>{"wm_suspend", "wm_resume"}));
  // Screen flag "0": the terminal stays, and the flag is blank afterwards.
  pdf7[55] = '0';
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(names.back().data())), run_(6)}, {}), 0u);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(pdf7[55], ' ');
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
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(seen.data()) + INVOC_SRF), 0u);  // a related process draws its own
  // A subroutine draws on its invoker's two surfaces.
  pcb.show_srf[0] = 11;
  pcb.show_srf[1] = 12;
  i.u8(INVOC_OFF_ITYPE, INVOC_TYPE_SUB);
  ASSERT_EQ(exec({i}, {}), 0u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(seen.data()) + INVOC_SRF), 11u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(seen.data()) + INVOC_WND), 12u);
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

// Writes g_poke over the receiving field in the middle of the run.
inline std::vector<uint8_t> g_poke;
constexpr uint16_t kPokeValueOp = 178;  // no instruction of the table
void poke_value(IiExecBlock*, IiCtx* ctx) {
  std::memcpy(g_seen_field, g_poke.data(), g_poke.size());
  PC_ADJUST(4, ctx);
}

TEST_F(IiReceive, AValueOfAnotherElementFlowsBackConverted) {
  ii_inst_fns[kPokeValueOp] = ii_inst_fns[kPokeValueOp + 1] = poke_value;
  int32_t caller = 5;
  uint8_t field[6] = {};
  Inst p = pass(4, 5, true);
  el_describe(p.b.data() + PASS_OFF_PIF + PIF_DESC, El{'B', 4});
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(&caller)), p}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  Inst r = rcv(6, 8);
  el_describe(r.b.data() + RCV_FLD_OFF_CELEM, El{'P', 6, 2});
  std::vector<uint8_t> got;
  g_seen = &got;
  g_seen_field = field;
  g_seen_len = 6;
  g_poke = {0x00, 0x00, 0x00, 0x12, 0x30, 0x0C};  // 123.00
  ASSERT_EQ(exec({load(field), r, Inst(kPeekOp, 4), Inst(kPokeValueOp, 4)}, {}), 0u);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x50, 0x0C}));  // 5 became 5.00
  EXPECT_EQ(caller, 123);  // and 123.00 went back as 123
  ii_pop_stack_frame(m);
}

// Copies the caller's field at the instruction after a GOSUB.
inline const char* g_caller = nullptr;
inline std::string g_caller_seen;
void peek_caller(IiExecBlock*, IiCtx* ctx) {
  g_caller_seen.assign(g_caller, 4);
  PC_ADJUST(4, ctx);
}

// A routine reached by GOSUB receives a field by reference: its RETURN
// sends the value back and gives the field its own again, before the
// instruction after the GOSUB runs.
TEST_F(IiReceive, AFieldReceivedInsideAGosubIsRestoredByItsReturn) {
  ii_inst_fns[kPokeOp] = ii_inst_fns[kPokeOp + 1] = poke;
  ii_inst_fns[kPokeValueOp] = ii_inst_fns[kPokeValueOp + 1] = peek_caller;
  char caller[4] = {'a', 'b', 'c', 'd'};
  char field[4] = {'x', 'x', 'x', 'x'};
  g_caller = caller;
  g_caller_seen.clear();
  g_seen_field = reinterpret_cast<uint8_t*>(field);
  g_seen_len = 4;
  // The block's code starts at 8: load, PASS, GOSUB, the look at the
  // caller's field, END, then the routine: load, RECEIVE, poke, RETURN.
  const uint16_t at_gosub = uint16_t(8 + 8 + kInstPassLen);
  const uint16_t routine = uint16_t(at_gosub + kInstGosubLen + 4 + 4);
  Inst g(INST_GOSUB, kInstGosubLen);
  inst_addr_put(g.b.data() + GOSUB_OFF_TARGET, InstAddr{1, routine});
  inst_addr_put(g.b.data() + GOSUB_OFF_RETURN, InstAddr{1, uint16_t(at_gosub + kInstGosubLen)});
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(caller)), pass(4, 1, true), g, Inst(kPokeValueOp, 4),
                  Inst(INST_END, 4), load(reinterpret_cast<uint8_t*>(field)), rcv(4, 1), Inst(kPokeOp, 4),
                  Inst(INST_RETURN, 4)},
                 {}),
            0u);
  EXPECT_EQ(g_caller_seen, "ZZZZ");         // back at the RETURN
  EXPECT_EQ(std::string(field, 4), "xxxx");  // the field has its own again
}

TEST_F(IiReceive, AConversionIsCompiledOnceForAPairOfElements) {
  int32_t a = 7, b = 8;
  uint8_t f1[6] = {}, f2[6] = {};
  Inst pa = pass(4, 5), pb = pass(4, 5);
  el_describe(pa.b.data() + PASS_OFF_PIF + PIF_DESC, El{'B', 4});
  el_describe(pb.b.data() + PASS_OFF_PIF + PIF_DESC, El{'B', 4});
  ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(&a)), pa, load(reinterpret_cast<uint8_t*>(&b)), pb}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  Inst r = rcv(6, 8);
  el_describe(r.b.data() + RCV_FLD_OFF_CELEM, El{'P', 6, 2});
  std::vector<uint8_t> got;
  g_seen = &got;
  g_seen_field = f2;
  g_seen_len = 6;
  ASSERT_EQ(exec({load(f1), r, load(f2), r, Inst(kPeekOp, 4)}, {}), 0u);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x80, 0x0C}));  // the second argument, 8.00
  EXPECT_NE(MADDR(inst, 2), nullptr);  // the code, then one block of conversion
  EXPECT_EQ(MADDR(inst, 3), nullptr);
  ii_pop_stack_frame(m);
}

TEST_F(IiReceive, ARecordTakesItsInitialValuesThenTheArgumentsBytes) {
  compiled_file(4, "ORDERS", std::vector<uint8_t>(8, 'i'), std::vector<uint8_t>(8, 'n'));
  uint8_t passed[5] = {'a', 'b', 'c', 'd', 'e'};
  uint8_t rec[8] = {'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o'};
  ASSERT_EQ(exec({load(passed), pass(5, 0, false, 3)}, {}), 0u);
  const uint32_t m = ii_push_marker(0);
  Inst r(INST_RCV_REC, kInstRcvRecLen);
  r.u16(RCV_REC_OFF_LEN, 8).u32(RCV_REC_OFF_LEVEL, 8).u16(+RCV_REC_OFF_CFI + CFI_NO, 4).u8(RCV_REC_OFF_RECEIVE, 1);
  std::vector<uint8_t> got;
  g_seen = &got;
  g_seen_field = rec;
  g_seen_len = 8;
  ASSERT_EQ(exec({load(rec), r, Inst(kPeekOp, 4)}, {}), 0u);
  EXPECT_EQ(std::string(got.begin(), got.end()), "abcdeiii");
  EXPECT_EQ(std::string(rec, rec + 8), "oooooooo");  // restored at the end
  // The initial values of CFI 4, one use of their prototype for the module.
  const uint8_t* init = pl_cache_rloc(&pcb, 4, 1);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(get_le16(init - kProtoHeader + 16), 1u);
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
