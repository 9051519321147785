// Interpreter benchmark: a loop of money arithmetic in ILF, compiled and
// run by the interpreter, against the same loop in Lua 5.4 on integer
// cents, in Lua 5.4 on doubles, and in Python 3 (decimal.Decimal), in one
// run.
//
// The loop (tests/support/money_loop.h), N = 1,000,000 turns, each:
//   amount := amount + 7.31; if amount > 999.99 then amount := amount - 999.97
//   line   := amount * 0.0725 rounded half up to 2 decimals
//   total  := total + line
//
//   kivo        SUBR "MONEY LOOP" of TST 01 written by the data-directory
//               loader into a new data directory, compiled by pl_get, its
//               data placed as a process start does (pi_shr_data); each run
//               is event point 1 through II_EXEC_PROC (ii_exec): two
//               COMPUTEs zero the packed work fields, a CALC sets the loop's
//               end, then BEG LOOP ... END LOOP over the binary index II
//               with COMPUTEs on packed work fields of 2 decimals and an IF.
//   lua_cents   the same loop in Lua integers counting cents (the rate in
//               ten-thousandths, rounded by adding half before the integer
//               division): exact, the peer to beat.
//   lua_doubles the same loop in doubles (the rounding through math.floor):
//               fast but inexact, its total drifts from the exact one.
//   python3     the same loop with decimal.Decimal (quantize, ROUND_HALF_UP)
//               in a python3 child started once: asked over a pipe, it runs
//               the loop and answers with the total and its own processor
//               time for it (time.process_time_ns). Left out when there is
//               no python3 with its decimal module.
//   int128      the same loop compiled C++ on __int128 cents: the floor, what
//               the machine takes for the arithmetic alone (no goal).
//
// Each run starts from zero and hands back its total, which is checked
// against the exact total computed in integers: Kivo's, Lua's on cents,
// the __int128 loop's and Python's must equal it to the cent (the benchmark fails otherwise); the
// doubles peer's total is printed with how far it is off. Each peer runs
// once untimed first. The table after the run gives nanoseconds of
// processor time per turn and the ratios, twice: the median of five
// repetitions of each benchmark, and the median of paired passes (the
// peers run once each in turn, seven rounds). Goals: Kivo within twice Lua
// on cents, and at least five times faster than Python's decimal.
// KIVO_BENCH_TURNS sets N.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_table.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "lua_peer.h"
#include "phase_report.h"
#include "support/money_loop.h"
#include "program/bi.h"

namespace {

int g_turns = 1000000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "interp_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------- kivo

MoneyLoop g_kivo;
int64_t g_exact_cents = 0;  // the total, computed once in integers

// A session over a new data directory with the loop's process, loaded.
void start_session() {
  bench_session("interp_bench", money_loop_design(g_turns));
  if (ii_init() != 1) fail("interpreter start");
  if (!g_kivo.load()) fail("the loop's module (status " + std::to_string(g_kivo.pcb.result) + ") " + ut_dbg);
  g_exact_cents = money_loop_cents(g_turns);
}

// One run; the total as text.
std::string kivo_run() {
  if (uint32_t r = g_kivo.run(); r != INVOC_OK) fail("the ILF loop ended with " + std::to_string(r) + " " + ut_dbg);
  if (g_kivo.total_cents() != g_exact_cents)
    fail("the ILF loop's total " + g_kivo.total_text() + " is not " + MoneyLoop::money_text(g_exact_cents));
  return g_kivo.total_text();
}

// ---------------------------------------------------------------- Lua 5.4

const char kLuaCentsLoop[] =
    "local n = ...\n"
    "local amount, total = 0, 0\n"
    "for i = 1, n do\n"
    "  amount = amount + 731\n"
    "  if amount > 99999 then amount = amount - 99997 end\n"
    "  total = total + (amount * 725 + 5000) // 10000\n"
    "end\n"
    "return total\n";

const char kLuaDoublesLoop[] =
    "local n = ...\n"
    "local amount, total = 0.0, 0.0\n"
    "local floor = math.floor\n"
    "for i = 1, n do\n"
    "  amount = amount + 7.31\n"
    "  if amount > 999.99 then amount = amount - 999.97 end\n"
    "  total = total + floor(amount * 0.0725 * 100 + 0.5) / 100\n"
    "end\n"
    "return total\n";

// The cents loop's total must be the exact one; the doubles loop's is
// handed back as it came.
struct LuaPeer {
  LuaChunk cents{"interp_bench", kLuaCentsLoop};
  LuaChunk doubles{"interp_bench", kLuaDoublesLoop};

  int64_t run_cents() {
    if (!cents.call(g_turns, 1)) fail("the Lua loop on cents failed");
    int64_t total = lua_tointeger(cents.L, -1);
    lua_pop(cents.L, 1);
    if (total != g_exact_cents)
      fail("the Lua loop's total " + MoneyLoop::money_text(total) + " is not " + MoneyLoop::money_text(g_exact_cents));
    return total;
  }
  double run_doubles() {
    if (!doubles.call(g_turns, 1)) fail("the Lua loop on doubles failed");
    double total = lua_tonumber(doubles.L, -1);
    lua_pop(doubles.L, 1);
    return total;
  }
};

LuaPeer& lua() {
  static LuaPeer p;
  return p;
}

// ---------------------------------------------------------------- __int128

// The loop on 128-bit integer cents, the rate in ten-thousandths: the
// floor. The turn count comes from the run, so nothing is folded away.
int64_t int128_cents() {
  __int128 amount = 0, total = 0;
  for (int i = 0; i < g_turns; ++i) {
    amount += 731;
    if (amount > 99999) amount -= 99997;
    total += (amount * 725 + 5000) / 10000;
    benchmark::DoNotOptimize(total);
  }
  const int64_t t = int64_t(total);
  if (t != g_exact_cents)
    fail("the __int128 loop's total " + MoneyLoop::money_text(t) + " is not " + MoneyLoop::money_text(g_exact_cents));
  return t;
}

// ---------------------------------------------------------------- Python 3

const char kPyLoop[] =
    "import sys, time\n"
    "from decimal import Decimal, ROUND_HALF_UP\n"
    "def loop(n):\n"
    "    step, above, wrap = Decimal('7.31'), Decimal('999.99'), Decimal('999.97')\n"
    "    rate, cents = Decimal('0.0725'), Decimal('0.01')\n"
    "    amount, total = Decimal('0.00'), Decimal('0.00')\n"
    "    for _ in range(n):\n"
    "        amount += step\n"
    "        if amount > above:\n"
    "            amount -= wrap\n"
    "        total += (amount * rate).quantize(cents, ROUND_HALF_UP)\n"
    "    return total\n"
    "n = int(sys.argv[1])\n"
    "for _ in sys.stdin:\n"
    "    t0 = time.process_time_ns()\n"
    "    total = loop(n)\n"
    "    t1 = time.process_time_ns()\n"
    "    print(total, t1 - t0, flush=True)\n";

// The python3 child: one line in, one run; one line out, "TOTAL NS".
class PythonPeer {
 public:
  PythonPeer() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) fail("python3: pipes");
    pid_ = ::fork();
    if (pid_ < 0) fail("python3: fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      std::string n = std::to_string(g_turns);
      ::execlp("python3", "python3", "-c", kPyLoop, n.c_str(), static_cast<char*>(nullptr));
      std::perror("interp_bench: python3");
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    if (to_ == nullptr || from_ == nullptr) fail("python3: streams");
  }
  ~PythonPeer() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    int st;
    if (pid_ > 0) ::waitpid(pid_, &st, 0);
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // One run: the total as text and the child's processor time for it.
  std::string run(double* ns) {
    if (std::fputs("run\n", to_) == EOF || std::fflush(to_) != 0) fail("python3 is gone");
    char line[256];
    if (std::fgets(line, sizeof line, from_) == nullptr) fail("python3 did not answer");
    char total[128];
    double t = 0;
    if (std::sscanf(line, "%127s %lf", total, &t) != 2) fail(std::string("python3 answered ") + line);
    *ns = t;
    return total;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

PythonPeer& python() {
  static PythonPeer p;
  return p;
}

// ---------------------------------------------------------------- the runs

bool g_have_python = false;
std::string g_kivo_total, g_python_total;
double g_lua_doubles_total = 0;

void Kivo(benchmark::State& st) {
  g_kivo_total = kivo_run();  // warms up: the first run relocates the module's code
  for (auto _ : st) benchmark::DoNotOptimize(kivo_run());
}

void LuaCents(benchmark::State& st) {
  lua().run_cents();
  for (auto _ : st) benchmark::DoNotOptimize(lua().run_cents());
}

void LuaDoubles(benchmark::State& st) {
  g_lua_doubles_total = lua().run_doubles();
  for (auto _ : st) benchmark::DoNotOptimize(lua().run_doubles());
}

void Int128(benchmark::State& st) {
  int128_cents();
  for (auto _ : st) benchmark::DoNotOptimize(int128_cents());
}

void Python3(benchmark::State& st) {
  double ns = 0;
  g_python_total = python().run(&ns);
  for (auto _ : st) {
    std::string total = python().run(&ns);
    if (total != g_kivo_total) fail("python3's total " + total + " is not " + g_kivo_total);
    st.SetIterationTime(ns / 1e9);
  }
}

enum Peer { kKivo, kLuaCents, kLuaDoubles, kPython, kInt128, kPeerCount };
constexpr const char* kPeers[kPeerCount] = {"kivo", "lua_cents", "lua_doubles", "python3", "int128"};

// Each peer's time per turn from paired passes: the peers run once each in
// turn, and each peer's median over the rounds counts (holds up better
// when the machine's speed drifts).
std::array<double, kPeerCount> paired_ns() {
  constexpr int kRounds = 7, kWarm = 1;
  std::array<std::vector<double>, kPeerCount> t;
  for (int round = 0; round < kRounds + kWarm; ++round) {
    double t0 = thread_cpu_ns();
    kivo_run();
    double t1 = thread_cpu_ns();
    lua().run_cents();
    double t2 = thread_cpu_ns();
    benchmark::DoNotOptimize(lua().run_doubles());
    double t3 = thread_cpu_ns(), py = 0;
    if (g_have_python && python().run(&py) != g_kivo_total) fail("python3's total changed");
    double t4 = thread_cpu_ns();
    int128_cents();
    double t5 = thread_cpu_ns();
    if (round < kWarm) continue;
    t[kKivo].push_back((t1 - t0) / g_turns);
    t[kLuaCents].push_back((t2 - t1) / g_turns);
    t[kLuaDoubles].push_back((t3 - t2) / g_turns);
    t[kPython].push_back(py / g_turns);
    t[kInt128].push_back((t5 - t4) / g_turns);
  }
  std::array<double, kPeerCount> med{};
  for (int k = 0; k < kPeerCount; ++k) {
    std::sort(t[k].begin(), t[k].end());
    med[k] = t[k][t[k].size() / 2];
  }
  return med;
}

// Nanoseconds per turn, the median of the repetitions of each peer and
// the median of paired passes, the totals and the ratios.
class RatioReporter : public MedianReport {
 public:
  RatioReporter()
      : MedianReport([](const Run& r) {
          // Python's time is the one it measured itself (manual time).
          double t = r.run_name.function_name == "python3" ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
          return t * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit) / g_turns;
        }) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::array<double, kPeerCount> rep{};
    for (int k = 0; k < kPeerCount; ++k) {
      if (k == kPython && !g_have_python) continue;
      auto it = median.find(kPeers[k]);
      if (it == median.end()) return;  // a filter left one out
      rep[k] = it->second;
    }
    std::array<double, kPeerCount> med = paired_ns();
    int64_t exact = g_exact_cents;
    char doubles_text[96];
    std::snprintf(doubles_text, sizeof doubles_text, "%.17g (off by %.2f)", g_lua_doubles_total,
                  g_lua_doubles_total - double(exact) / 100);
    const std::string totals[kPeerCount] = {g_kivo_total, MoneyLoop::money_text(exact), doubles_text,
                                            g_have_python ? g_python_total : "(no python3 with decimal)",
                                            MoneyLoop::money_text(exact)};
    std::printf("\n%d turns, exact total %s\n%-12s %17s %17s   %s\n", g_turns, MoneyLoop::money_text(exact).c_str(),
                "peer", "ns/turn (median)", "ns/turn (paired)", "total");
    for (int k = 0; k < kPeerCount; ++k)
      std::printf("%-12s %17.1f %17.1f   %s\n", kPeers[k], rep[k], med[k], totals[k].c_str());
    std::printf("\n%-20s %8s %8s\n", "ratio", "median", "paired");
    auto goal = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("%-20s %8.2f %8.2f   goal: at most 2 (within twice Lua on cents): %s\n", "kivo/lua_cents",
                rep[kKivo] / rep[kLuaCents], med[kKivo] / med[kLuaCents],
                goal(rep[kKivo] <= 2 * rep[kLuaCents] && med[kKivo] <= 2 * med[kLuaCents]));
    std::printf("%-20s %8.2f %8.2f   (doubles: not exact)\n", "kivo/lua_doubles", rep[kKivo] / rep[kLuaDoubles],
                med[kKivo] / med[kLuaDoubles]);
    if (g_have_python)
      std::printf("%-20s %8.2f %8.2f   goal: at least 5 (five times faster than decimal): %s\n", "python3/kivo",
                  rep[kPython] / rep[kKivo], med[kPython] / med[kKivo],
                  goal(rep[kPython] >= 5 * rep[kKivo] && med[kPython] >= 5 * med[kKivo]));
    std::printf("%-20s %8.2f %8.2f   (the floor: compiled __int128)\n", "kivo/int128", rep[kKivo] / rep[kInt128],
                med[kKivo] / med[kInt128]);
    // The goals' rows of `make bench`'s table, from the medians of the
    // repetitions.
    const std::string what = "ILF money loop (packed COMPUTE with rounding, IF, loop), per turn";
    const std::string kivo = bench_figure(rep[kKivo], "ns");
    bench_table_row(what, kivo, "Lua 5.4 integer cents " + bench_figure(rep[kLuaCents], "ns"),
                    bench_ratio(rep[kKivo], rep[kLuaCents], "Lua"), "within 2× (moonshot: faster than Lua)",
                    rep[kKivo] <= 2 * rep[kLuaCents]);
    if (g_have_python)
      bench_table_row("same", kivo, "Python `decimal` " + bench_figure(rep[kPython], "ns"),
                      bench_ratio(rep[kKivo], rep[kPython], "Python"), "5× faster", rep[kPython] >= 5 * rep[kKivo]);
    bench_table_row("same", kivo, "C++ `__int128` cents " + bench_figure(rep[kInt128], "ns") + " (the floor)",
                    bench_ratio(rep[kKivo], rep[kInt128], "`__int128`"), "none", true);
  }
};

}  // namespace

int main(int argc, char** argv) {
  program_install();
  g_turns = bench_count("KIVO_BENCH_TURNS", g_turns);
  std::signal(SIGPIPE, SIG_IGN);
  start_session();
  g_kivo_total = kivo_run();
  // Python's decimal is a peer where it is installed; its total must be
  // Kivo's (the exact one), to the cent.
  g_have_python = std::system("python3 -c 'import decimal' >/dev/null 2>&1") == 0;
  if (g_have_python) {
    double ns = 0;
    g_python_total = python().run(&ns);
    if (g_kivo_total != g_python_total) fail("totals differ: kivo " + g_kivo_total + ", python3 " + g_python_total);
  }
  auto reps = [](benchmark::internal::Benchmark* b) {
    return b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
  };
  reps(benchmark::RegisterBenchmark("kivo", Kivo));
  reps(benchmark::RegisterBenchmark("lua_cents", LuaCents));
  reps(benchmark::RegisterBenchmark("lua_doubles", LuaDoubles));
  reps(benchmark::RegisterBenchmark("int128", Int128));
  if (g_have_python) reps(benchmark::RegisterBenchmark("python3", Python3))->UseManualTime();
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
