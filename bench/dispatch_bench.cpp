// Dispatch benchmark: which in-memory form the interpreter runs compiled
// instructions in, once their address operands are relocated.
//
// A 64-bit address does not fit the 4-byte operands of a stored
// instruction, so the run loop either works on the blocks in place with
// 32-bit handles in those operands, or on a form decoded once with native
// pointers. This benchmark times one hand-assembled loop both ways, against
// the same loop in Lua 5.4, in one binary:
//
//   in_place_handles  the instructions are bytes in 2024-byte blocks as
//                     stored (u16 opcode, u8 flags, u8 0, 4-byte operands),
//                     dispatched through the 786-entry handler table by
//                     opcode. The first run of a relocatable instruction
//                     goes through its even handler, which overwrites each
//                     constant reference and instruction address by a handle
//                     of the module's HandleTable<uint8_t>, adds 1 to the
//                     opcode and runs the odd handler; odd handlers resolve
//                     their handles with get() (generation checked) on every
//                     run. IRA-slot operands keep their slot number and are
//                     read through the module's slot table, bounds-checked.
//   in_place_index    the same, with each handle resolved by a bounds-checked
//                     index alone (no generation): the cost of the check.
//   decoded_pointers  the same blocks decoded once into an array of structs
//                     holding the handler, operand pointers (the constant,
//                     the IRA slot) and the branch target as a pointer into
//                     the array, dispatched through the stored handler.
//   lua54             local acc, i = 0, 0; while i < N do acc = acc + 1;
//                     i = i + 1 end; return acc, i (integers), the chunk
//                     compiled once in one lua_State.
//   ii_run_compiled   the interpreter itself (ii_exec, ii_run and the
//                     handler table every process runs with) on a block the
//                     compiler made: SUBR "COUNT LOOP" of the money-loop
//                     fixture (tests/support/money_loop.h), written by the
//                     data-directory loader, compiled by pl_get, its data
//                     placed as a process start does: BEG LOOP over a binary
//                     CALC index to N, and in each turn a COMPUTE adding 0.01
//                     to a packed field (two register loads, the COMPUTE,
//                     the loop's end: the instructions a real loop body of
//                     one statement costs), checked to come to N cents.
//
// The loop, counting to N = 1,000,000 per benchmark iteration:
//   loop: CNST_1   R1 <- the constant 1            (constant reference)
//         ADD_BIN4 ACC += *R1, 4-byte binary       (IRA slot, offset, register)
//         ADD_BIN4 CNT += *R1                      (IRA slot, offset, register)
//         IF_LT_BIN4 CNT < the constant N goto loop (IRA slot, constant
//                                                    reference, instruction
//                                                    address)
//         END
// Both run loops test the debug-control word before each instruction, as
// the interpreter's does, and the additions check for overflow. Every run
// starts from zero and checks that ACC and CNT (Lua: acc and i) came to N,
// so nothing is optimised away; each benchmark runs once untimed first (the
// in-place forms relocate there). The operand layouts of ADD_BIN4 and
// IF_LT_BIN4 are this benchmark's own. The run loops and the handlers of
// both forms start on 64-byte boundaries, so that where the linker happens
// to put them (worth some 10% to either form) does not decide the ratio.
//
// The table after the run gives each form's nanoseconds of processor time
// per loop iteration and the ratios, twice: from the benchmarks above (five
// repetitions of each, interleaved in a random order, the median), and
// from paired passes (the forms run once each in turn, each form's median
// round), which hold up better when the machine's speed drifts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench_session.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "lua_peer.h"
#include "phase_report.h"
#include "interp/interp_testseam.h"
#include "program/bi.h"
#include "support/money_loop.h"

namespace {

constexpr int32_t kN = 1000000;

// ---------------------------------------------------------------- stored form

constexpr size_t kBlockLen = 2024;    // one record of the INST sub-file
constexpr size_t kHandlers = 786;     // entries of the handler table
constexpr uint32_t kComBase = 65000;  // constant references from here on are common-area offsets

enum : uint16_t {
  kOpEnd = 10,
  kOpCnst1 = 52,      // +4 u32 constant reference; R1 <- its address
  kOpIfLtBin4 = 508,  // +4 u32 IRA slot, +8 u16 offset, +12 u32 constant reference, +16 inst_addr
  kOpAddBin4 = 720,   // +4 u32 IRA slot, +8 u16 offset, +10 u8 source register
};
constexpr uint32_t kLenEnd = 4, kLenCnst1 = 8, kLenAdd = 12, kLenIf = 20;

// The loaded module: its INST and CNST records, read in place, its handle
// table and its IRA table (slot count + 1 pointers, slot 0 unused).
struct Module {
  std::vector<std::vector<uint8_t>> inst;  // block n is inst[n - 1]
  std::vector<std::vector<uint8_t>> cnst;  // record n is cnst[n - 1]
  HandleTable<uint8_t> handles{"module"};
  std::vector<uint8_t*> by_index{nullptr};  // the same pointers by handle index, for in_place_index
  std::vector<uint8_t*> ira;
  uint8_t area1[16] = {}, area2[16] = {};  // ACC at 4 of slot 1, CNT at 8 of slot 2

  uint8_t* acc() { return area1 + 4; }
  uint8_t* cnt() { return area2 + 8; }
};

// The module of the loop: block 1 holds it from offset 0.
void assemble(Module& m) {
  m.cnst = {std::vector<uint8_t>(4), std::vector<uint8_t>(4)};
  put_le32(m.cnst[0].data(), 1);
  put_le32(m.cnst[1].data(), uint32_t(kN));
  m.ira = {nullptr, m.area1, m.area2};
  m.inst.assign(1, std::vector<uint8_t>(kBlockLen, 0));
  uint8_t* p = m.inst[0].data();
  put_le16(p, kOpCnst1);
  put_le32(p + 4, 1);
  p += kLenCnst1;
  put_le16(p, kOpAddBin4);
  put_le32(p + 4, 1);
  put_le16(p + 8, 4);
  p[10] = 1;
  p += kLenAdd;
  put_le16(p, kOpAddBin4);
  put_le32(p + 4, 2);
  put_le16(p + 8, 8);
  p[10] = 1;
  p += kLenAdd;
  put_le16(p, kOpIfLtBin4);
  put_le32(p + 4, 2);
  put_le16(p + 8, 8);
  put_le32(p + 12, 2);
  put_le16(p + 16, 1);  // inst_addr: block 1,
  put_le16(p + 18, 0);  //   offset 0
  p += kLenIf;
  put_le16(p, kOpEnd);
}

// The native addresses behind stored references; null for a record that is
// not there.
uint8_t* cnst_addr(Module& m, uint32_t ref) {
  if (ref >= kComBase)
    return ref - kComBase < sizeof(ComArea) ? reinterpret_cast<uint8_t*>(com) + (ref - kComBase) : nullptr;
  return ref >= 1 && ref <= m.cnst.size() ? m.cnst[ref - 1].data() : nullptr;
}

uint8_t* inst_addr(Module& m, const uint8_t* operand) {
  uint16_t blk = get_le16(operand), off = get_le16(operand + 2);
  return blk >= 1 && blk <= m.inst.size() && off < kBlockLen ? m.inst[blk - 1].data() + off : nullptr;
}

uint8_t* ira_slot(const Module& m, uint32_t slot) { return slot < m.ira.size() ? m.ira[slot] : nullptr; }

// A debugger hook that is never asked for here: both run loops test for it.
[[gnu::noinline]] void debug_hooks() { benchmark::ClobberMemory(); }

// A 4-byte binary addition in place; false on overflow.
inline bool add_bin4(uint8_t* dst, const uint8_t* src) {
  int32_t sum;
  if (__builtin_add_overflow(get_le32s(dst), get_le32s(src), &sum)) return false;
  put_le32(dst, uint32_t(sum));
  return true;
}

// ---------------------------------------------------------------- (a) in place

struct Ctx;
using Handler = void (*)(Ctx&);

struct Ctx {
  uint8_t* pc;
  uint8_t* reg[8];  // address registers 1 to 4 (a register number is masked to 3 bits)
  uint32_t run_flag;
  bool fault;
  Module* mod;
};

// An internal fault ends the run: a handler never goes on with a null address.
[[gnu::noinline]] void end_fault(Ctx& c) {
  c.fault = true;
  c.run_flag |= 1;
}

void inst_fns_err(Ctx& c) { end_fault(c); }

// Relocates in place: the reference becomes a handle.
bool reloc_operand(Ctx& c, uint8_t* operand, uint8_t* addr) {
  if (addr == nullptr) return false;
  uint32_t h = c.mod->handles.put(addr);
  if (h == 0) return false;
  auto& idx = c.mod->by_index;
  if (idx.size() <= (h & HandleTable<uint8_t>::kIndexMask)) idx.resize((h & HandleTable<uint8_t>::kIndexMask) + 1);
  idx[h & HandleTable<uint8_t>::kIndexMask] = addr;
  put_le32(operand, h);
  return true;
}

struct ByHandle {
  static uint8_t* get(const Module& m, uint32_t h) { return m.handles.get(h); }
};

struct ByIndex {
  static uint8_t* get(const Module& m, uint32_t h) {
    uint32_t i = h & HandleTable<uint8_t>::kIndexMask;
    if (i >= m.by_index.size()) {
      handle_fault("module", h);
      return nullptr;
    }
    return m.by_index[i];
  }
};

template <class R>
struct InPlace {
  [[gnu::aligned(64)]] static void inst_cnst_1(Ctx& c) {
    uint8_t* p = R::get(*c.mod, get_le32(c.pc + 4));
    if (p == nullptr) return end_fault(c);
    c.reg[1] = p;
    c.pc += kLenCnst1;
  }
  static void rloc_cnst_1(Ctx& c) {
    if (!reloc_operand(c, c.pc + 4, cnst_addr(*c.mod, get_le32(c.pc + 4)))) return end_fault(c);
    put_le16(c.pc, kOpCnst1 + 1);
    inst_cnst_1(c);
  }
  // IRA-slot operands only: nothing to relocate, one handler in both entries.
  [[gnu::aligned(64)]] static void inst_add_bin4(Ctx& c) {
    uint8_t* area = ira_slot(*c.mod, get_le32(c.pc + 4));
    uint8_t* src = c.reg[c.pc[10] & 7];
    if (area == nullptr || src == nullptr) return end_fault(c);
    if (!add_bin4(area + get_le16(c.pc + 8), src)) return end_fault(c);
    c.pc += kLenAdd;
  }
  [[gnu::aligned(64)]] static void inst_if_lt_bin4(Ctx& c) {
    uint8_t* area = ira_slot(*c.mod, get_le32(c.pc + 4));
    uint8_t* right = R::get(*c.mod, get_le32(c.pc + 12));
    if (area == nullptr || right == nullptr) return end_fault(c);
    if (get_le32s(area + get_le16(c.pc + 8)) < get_le32s(right)) {
      uint8_t* target = R::get(*c.mod, get_le32(c.pc + 16));
      if (target == nullptr) return end_fault(c);
      c.pc = target;
    } else {
      c.pc += kLenIf;
    }
  }
  // Both references are looked up before either is overwritten, so that a
  // missing one leaves the instruction as stored.
  static void rloc_if_lt_bin4(Ctx& c) {
    uint8_t* right = cnst_addr(*c.mod, get_le32(c.pc + 12));
    uint8_t* target = inst_addr(*c.mod, c.pc + 16);
    if (right == nullptr || target == nullptr || !reloc_operand(c, c.pc + 12, right) ||
        !reloc_operand(c, c.pc + 16, target))
      return end_fault(c);
    put_le16(c.pc, kOpIfLtBin4 + 1);
    inst_if_lt_bin4(c);
  }
  [[gnu::aligned(64)]] static void inst_end(Ctx& c) { c.run_flag |= 1; }

  static const std::array<Handler, kHandlers>& table() {
    static const std::array<Handler, kHandlers> t = [] {
      std::array<Handler, kHandlers> f;
      f.fill(inst_fns_err);
      f[kOpEnd] = f[kOpEnd + 1] = inst_end;
      f[kOpCnst1] = rloc_cnst_1;
      f[kOpCnst1 + 1] = inst_cnst_1;
      f[kOpAddBin4] = f[kOpAddBin4 + 1] = inst_add_bin4;
      f[kOpIfLtBin4] = rloc_if_lt_bin4;
      f[kOpIfLtBin4 + 1] = inst_if_lt_bin4;
      return f;
    }();
    return t;
  }

  // Runs the code at block 1, offset 0 until it ends; false on a fault.
  [[gnu::aligned(64), gnu::noinline]] static bool run(Module& m) {
    const Handler* fns = table().data();
    Ctx c{m.inst[0].data(), {}, 0, false, &m};
    while (!(c.run_flag & 1)) {
      if (com_dbg_ctl_bits & ~1u) debug_hooks();
      uint16_t op = get_le16(c.pc);
      (op < kHandlers ? fns[op] : inst_fns_err)(c);
    }
    return !c.fault;
  }
};

// ---------------------------------------------------------------- (b) decoded

struct DCtx;
struct DInst {
  void (*fn)(DCtx&, const DInst*);
  uint8_t* cnst;         // the constant's address
  uint8_t* const* slot;  // the IRA slot (read on every run: it may be refilled)
  const DInst* target;   // the branch target
  uint16_t off;          // offset in the slot's area
  uint8_t reg;           // source register
};

struct DCtx {
  const DInst* pc;
  uint8_t* reg[8];
  uint32_t run_flag;
  bool fault;
};

[[gnu::noinline]] void end_fault(DCtx& c) {
  c.fault = true;
  c.run_flag |= 1;
}

[[gnu::aligned(64)]] void d_cnst_1(DCtx& c, const DInst* i) {
  c.reg[1] = i->cnst;
  c.pc = i + 1;
}
[[gnu::aligned(64)]] void d_add_bin4(DCtx& c, const DInst* i) {
  uint8_t* area = *i->slot;
  uint8_t* src = c.reg[i->reg];
  if (area == nullptr || src == nullptr) return end_fault(c);
  if (!add_bin4(area + i->off, src)) return end_fault(c);
  c.pc = i + 1;
}
[[gnu::aligned(64)]] void d_if_lt_bin4(DCtx& c, const DInst* i) {
  uint8_t* area = *i->slot;
  if (area == nullptr) return end_fault(c);
  c.pc = get_le32s(area + i->off) < get_le32s(i->cnst) ? i->target : i + 1;
}
[[gnu::aligned(64)]] void d_end(DCtx& c, const DInst*) { c.run_flag |= 1; }

struct Decoded {
  std::vector<DInst> code;
};

// Decodes block 1 of the stored (never relocated) module from offset 0 to
// its END, checking every reference once; false on a reference that is not
// there or an opcode this decoder does not know.
bool decode(Module& m, Decoded& d) {
  const uint8_t* blk = m.inst[0].data();
  std::map<size_t, size_t> at;                        // offset -> index
  std::vector<std::pair<size_t, uint8_t*>> branches;  // index, target's stored address
  size_t off = 0;
  for (;;) {
    const uint8_t* p = blk + off;
    DInst i{};
    uint32_t len = 0;
    at[off] = d.code.size();
    switch (get_le16(p)) {
      case kOpEnd:
        i.fn = d_end;
        len = kLenEnd;
        break;
      case kOpCnst1:
        i.fn = d_cnst_1;
        i.cnst = cnst_addr(m, get_le32(p + 4));
        if (i.cnst == nullptr) return false;
        len = kLenCnst1;
        break;
      case kOpAddBin4:
      case kOpIfLtBin4: {
        uint32_t slot = get_le32(p + 4);
        if (slot == 0 || slot >= m.ira.size()) return false;
        i.slot = &m.ira[slot];
        i.off = get_le16(p + 8);
        if (get_le16(p) == kOpAddBin4) {
          i.fn = d_add_bin4;
          i.reg = p[10];
          if (i.reg < 1 || i.reg > 4) return false;
          len = kLenAdd;
        } else {
          i.fn = d_if_lt_bin4;
          i.cnst = cnst_addr(m, get_le32(p + 12));
          uint8_t* target = inst_addr(m, p + 16);
          if (i.cnst == nullptr || target == nullptr) return false;
          branches.emplace_back(d.code.size(), target);
          len = kLenIf;
        }
        break;
      }
      default:
        return false;
    }
    d.code.push_back(i);
    if (i.fn == d_end) break;
    off += len;
  }
  for (auto [index, target] : branches) {
    auto it = at.find(size_t(target - blk));
    if (it == at.end()) return false;
    d.code[index].target = &d.code[it->second];
  }
  return true;
}

[[gnu::aligned(64), gnu::noinline]] bool run_decoded(const Decoded& d) {
  DCtx c{d.code.data(), {}, 0, false};
  while (!(c.run_flag & 1)) {
    if (com_dbg_ctl_bits & ~1u) debug_hooks();
    c.pc->fn(c, c.pc);
  }
  return !c.fault;
}

// ---------------------------------------------------------------- (c) Lua 5.4

const char kLuaLoop[] =
    "local N = ...\n"
    "local acc, i = 0, 0\n"
    "while i < N do acc = acc + 1; i = i + 1 end\n"
    "return acc, i\n";

struct LuaPeer {
  LuaChunk chunk{"dispatch_bench", kLuaLoop};

  bool run() {
    if (!chunk.call(kN, 2)) return false;
    lua_State* L = chunk.L;
    bool ok = lua_tointeger(L, -2) == kN && lua_tointeger(L, -1) == kN;
    lua_pop(L, 2);
    return ok;
  }
};

// ---------------------------------------------------------------- the peers

// One run of N loop iterations by each form, from zero, checked.
struct Forms {
  Module handles_mod, index_mod, decoded_mod;
  Decoded decoded;
  LuaPeer lua;
  MoneyLoop count{kCountName};

  Forms() {
    if (!count.load()) {
      std::fprintf(stderr, "dispatch_bench: the counting loop's module (status %u) %s\n", count.pcb.result, ut_dbg);
      std::exit(1);
    }
    assemble(handles_mod);
    assemble(index_mod);
    assemble(decoded_mod);
    if (!decode(decoded_mod, decoded)) {
      std::fprintf(stderr, "dispatch_bench: the loop does not decode\n");
      std::exit(1);
    }
  }

  static bool counted(Module& m) { return get_le32s(m.acc()) == kN && get_le32s(m.cnt()) == kN; }
  static void zero(Module& m) {
    put_le32(m.acc(), 0);
    put_le32(m.cnt(), 0);
  }

  bool in_place_handles() {
    zero(handles_mod);
    return InPlace<ByHandle>::run(handles_mod) && counted(handles_mod);
  }
  bool in_place_index() {
    zero(index_mod);
    return InPlace<ByIndex>::run(index_mod) && counted(index_mod);
  }
  bool decoded_pointers() {
    zero(decoded_mod);
    return run_decoded(decoded) && counted(decoded_mod);
  }
  bool lua54() { return lua.run(); }
  bool ii_run_compiled() { return count.run() == INVOC_OK && count.total_cents() == kN; }
};

Forms& forms() {
  static Forms f;
  return f;
}

using Form = bool (Forms::*)();
struct Named {
  const char* name;
  Form run;
};
const Named kForms[] = {
    {"in_place_handles", &Forms::in_place_handles},
    {"in_place_index", &Forms::in_place_index},
    {"decoded_pointers", &Forms::decoded_pointers},
    {"lua54", &Forms::lua54},
    {"ii_run_compiled", &Forms::ii_run_compiled},
};
constexpr size_t kForms_n = std::size(kForms);

void run_form(benchmark::State& st, Form run) {
  Forms& f = forms();
  if (!(f.*run)()) {  // warms up; the in-place forms relocate here
    st.SkipWithError("the loop did not count to N");
    return;
  }
  for (auto _ : st) {
    if (!(f.*run)()) {
      st.SkipWithError("the loop did not count to N");
      break;
    }
  }
  st.counters["ns_per_loop"] =
      benchmark::Counter(double(st.iterations()) * kN, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each form's time per loop iteration from paired passes: each form runs
// once in turn, and each form's median over the rounds counts.
std::array<double, kForms_n> paired_ns() {
  constexpr int kRounds = 41, kWarm = 4;
  std::array<std::vector<double>, kForms_n> t;
  Forms& f = forms();
  for (int round = 0; round < kRounds + kWarm; ++round) {
    for (size_t k = 0; k < kForms_n; ++k) {
      double t0 = thread_cpu_ns();
      bool ok = (f.*kForms[k].run)();
      double t1 = thread_cpu_ns();
      if (!ok) {
        std::fprintf(stderr, "dispatch_bench: %s did not count to N\n", kForms[k].name);
        std::exit(1);
      }
      if (round >= kWarm) t[k].push_back((t1 - t0) / kN);
    }
  }
  std::array<double, kForms_n> med{};
  for (size_t k = 0; k < kForms_n; ++k) {
    std::sort(t[k].begin(), t[k].end());
    med[k] = t[k][t[k].size() / 2];
  }
  return med;
}

// Nanoseconds per loop iteration, the median repetition of each form.
class RatioReporter : public MedianReport {
 public:
  RatioReporter() : MedianReport([](const Run& r) { return r.GetAdjustedCPUTime() / kN; }) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto median_of = [this](const char* n) {
      auto it = median.find(n);
      return it == median.end() ? 0.0 : it->second;
    };
    std::array<double, kForms_n> rep;
    for (size_t k = 0; k < kForms_n; ++k) rep[k] = median_of(kForms[k].name);
    if (std::find(rep.begin(), rep.end(), 0.0) != rep.end()) return;  // a filter left one out
    std::array<double, kForms_n> med = paired_ns();
    std::printf("\n%-18s %16s %16s\n", "form", "ns/loop (median)", "ns/loop (paired)");
    for (size_t k = 0; k < kForms_n; ++k) std::printf("%-18s %16.3f %16.3f\n", kForms[k].name, rep[k], med[k]);
    std::printf("\n%-34s %8s %8s\n", "ratio", "median", "paired");
    auto ratio = [&](const char* what, size_t a, size_t b) {
      std::printf("%-34s %8.3f %8.3f\n", what, rep[a] / rep[b], med[a] / med[b]);
    };
    ratio("in_place_handles/decoded_pointers", 0, 2);
    ratio("in_place_handles/lua54", 0, 3);
    ratio("decoded_pointers/lua54", 2, 3);
    ratio("in_place_index/decoded_pointers", 1, 2);
    ratio("in_place_handles/in_place_index", 0, 1);
    ratio("ii_run_compiled/lua54", 4, 3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  program_install();
  bench_session("dispatch_bench", money_loop_design(kN));
  if (ii_init() != 1) {
    std::fprintf(stderr, "dispatch_bench: interpreter start\n");
    return 1;
  }
  for (const Named& f : kForms)
    benchmark::RegisterBenchmark(f.name, run_form, f.run)->Repetitions(5)->ReportAggregatesOnly(true);
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
