// Loader benchmark: what a process start costs to get its module, by the
// three ways the loader has, in one run, on one module.
//
// The module is SUBR "LONG" of TST 01 (tests/support/long_process.h): a
// process of several hundred statements of every family that compiles,
// written into a data directory of native files by the data-directory
// loader (KIVO_BENCH_UNITS units of its statements; 40 by default, 600
// statements). Each path does the whole work a process start does on it
// and nothing else, timed per start (real time):
//
//   compile    the process record read from the dictionary (pi_get_dproc),
//              then build_em: the compile (pc_cmpl), no write (the record's
//              save flag taken as "0", the one case where a start compiles
//              every time) and the relocation (pl_rloc).
//   em_file    the process record, then load_em (open, read and verify the
//              EM file, which sits in the page cache: every path runs
//              untimed first) and the relocation (pl_module_of, pl_rloc).
//   em_cache   the process record, then cache_get with verification (the
//              module is idle, so it is checked against the record) and the
//              reference given back (pl_unref).
//
// Each start consumes what it got: the module's header (process name,
// data-layout count) and the first instruction of event point 1 in its
// instruction block. Freeing a compiled or read module is the end of a
// process, not its start: it runs untimed. Entering a new
// module in the cache (cache_put) and the build notice are left out of
// compile and em_file, which only makes them look faster.
//
// process_record times that read alone. The sides run interleaved: each
// round runs a batch of starts of every path in turn (the order turning
// from one round to the next), and each path's median over the rounds
// counts, which holds up when a shared machine's speed drifts. The table
// gives microseconds per start, in real time and in the thread's processor
// time, and how many times faster than compiling each way is, against the
// goals (the EM file 10 times, the EM cache 100 times); then the same less
// the process record's read. KIVO_BENCH_ROUNDS sets the rounds (at least
// 5; 7 by default), KIVO_BENCH_STARTS the starts of a batch (20).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_env.h"
#include "bench_session.h"
#include "compiler/compiler.h"
#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "phase_report.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/rtlib.h"
#include "support/long_process.h"
#include "program/bi.h"

namespace {

[[noreturn]] void fail(const char* what, uint32_t status = 0) {
  std::fprintf(stderr, "plload_bench: %s (status %u) %s\n", what, unsigned(status), ut_dbg);
  std::exit(1);
}

int g_units = 40;
PCB g_pcb;  // the starting process: TST 01 SUBR LONG in the session language

// A session over a new data directory with the fixture application.
void start_session() {
  bench_session("plload_bench", long_process_design(g_units));
  invoc_name(g_pcb.invoc, kLongAp, kLongVer, PT_SUBR, kLongName, 'k');
  std::memcpy(g_pcb.lang, com->com_lang, 3);
}

// The process record, as every start reads it.
void read_dproc(uint8_t* dproc) {
  if (pi_get_dproc(dproc, kLongAp, kLongVer, PT_SUBR, g_pcb.invoc + INVOC_NAME) != 1) fail("process record");
}

// What a start reads of its module: the header and the first instruction
// of event point 1.
uint32_t touch(const PlModule& m) {
  InstAddr at = inst_addr_get(m.ep_code[1]);
  const uint8_t* first = pl_inst_addr(m.inst_arb, at.block, at.offset);
  if (first == nullptr) fail("no code at event point 1");
  return uint32_t(m.em[EM_PROC_NAME]) + get_le32(m.em + EM_DLF_CNT) + inst_op(first);
}

// A compiled or read module: its relocation and sub-files go.
void end_module(PlModule* m) {
  pl_rloc_free(m);
  pl_free_em(m->em);
  *m = PlModule{};
}

// One start on each path (the timed part), and the same untimed.
void compile_start(PlModule* m) {
  uint8_t dproc[kDprocSize];
  read_dproc(dproc);
  dproc[kDprocSaveFlag] = '0';
  g_pcb.module = m;
  if (build_em(dproc, &g_pcb, 1) != 1) fail("compile", g_pcb.result);
  benchmark::DoNotOptimize(touch(*m));
}

void file_start(PlModule* m) {
  uint8_t dproc[kDprocSize];
  read_dproc(dproc);
  uint8_t* em = nullptr;
  if (load_em(dproc, &g_pcb, &em) != 1) fail("load_em", g_pcb.result);
  pl_module_of(m, em);
  g_pcb.module = m;
  if (pl_rloc(&g_pcb) != 1) fail("relocation");
  benchmark::DoNotOptimize(touch(*m));
}

void cache_start() {
  uint8_t dproc[kDprocSize];
  read_dproc(dproc);
  g_pcb.module = nullptr;
  if (cache_get(&g_pcb, dproc, 1) != 1) fail("cache_get");
  benchmark::DoNotOptimize(touch(*g_pcb.module));
  pl_unref(&g_pcb);
}

// The module's EM file written by a compile that saves it, and the module
// of a compile entered in the cache and left idle; every path run three
// times, untimed.
void prepare() {
  uint8_t dproc[kDprocSize];
  read_dproc(dproc);
  if (dproc[kDprocSaveFlag] != '1') fail("the fixture's process is not saved");
  PlModule saved{};
  g_pcb.module = &saved;
  if (build_em(dproc, &g_pcb, 1) != 1) fail("first compile", g_pcb.result);
  end_module(&saved);

  g_pcb.module = new PlModule{};
  dproc[kDprocSaveFlag] = '0';
  if (build_em(dproc, &g_pcb, 1) != 1) fail("compile for the cache", g_pcb.result);
  if (cache_put(&g_pcb) != 1) fail("cache_put", g_pcb.result);
  pl_unref(&g_pcb);

  for (int i = 0; i < 3; ++i) {
    PlModule m{};
    compile_start(&m);
    end_module(&m);
    file_start(&m);
    end_module(&m);
    cache_start();
  }
}

// The time of one start, in real time and in processor time (ns).
struct Sample {
  double real = 0, cpu = 0;
};
double real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// The paths, each timed on its start alone.
enum Path { kCompile, kEmFile, kEmCache, kRecord, kPaths };
constexpr const char* kPathNames[kPaths] = {"compile", "em_file", "em_cache", "process_record"};

Sample timed(Path p) {
  PlModule m{};
  uint8_t dproc[kDprocSize];
  double r0 = real_ns(), c0 = thread_cpu_ns();
  switch (p) {
    case kCompile: compile_start(&m); break;
    case kEmFile: file_start(&m); break;
    case kEmCache: cache_start(); break;
    case kRecord:
      read_dproc(dproc);
      benchmark::DoNotOptimize(dproc[0]);
      break;
    case kPaths: break;
  }
  Sample s{real_ns() - r0, thread_cpu_ns() - c0};
  if (p == kCompile || p == kEmFile) end_module(&m);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each path's median over the rounds of its mean time per start, in
// microseconds: [path] real, cpu.
std::array<Sample, kPaths> paired(int rounds, int starts) {
  std::array<std::vector<double>, kPaths> real, cpu;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < kPaths; ++k) {
      Path p = Path((k + round) % kPaths);
      Sample sum;
      for (int i = 0; i < starts; ++i) {
        Sample s = timed(p);
        sum.real += s.real;
        sum.cpu += s.cpu;
      }
      real[p].push_back(sum.real / starts / 1e3);
      cpu[p].push_back(sum.cpu / starts / 1e3);
    }
  std::array<Sample, kPaths> med{};
  for (int p = 0; p < kPaths; ++p) med[p] = Sample{median(real[p]), median(cpu[p])};
  return med;
}

void report(const std::array<Sample, kPaths>& med, int rounds, int starts) {
  std::printf("%d statements; %d rounds of %d starts a path, interleaved; medians of the rounds\n",
              g_units * kLongUnitStatements, rounds, starts);
  for (bool cpu : {false, true}) {
    auto us = [&](Path p) { return cpu ? med[p].cpu : med[p].real; };
    double compile = us(kCompile), rec = us(kRecord);
    std::printf("\n%s\n%-15s %10s %10s %6s %7s   %s\n", cpu ? "processor time" : "real time", "path", "us/start",
                "x compile", "goal", "", "less the record read");
    std::printf("%-15s %10.1f %10s %6s %7s   %10.1f\n", "compile", compile, "1.0", "", "", compile - rec);
    for (auto [p, goal] : {std::pair<Path, int>{kEmFile, 10}, {kEmCache, 100}}) {
      double t = us(p), ratio = compile / t;
      double net = t > rec ? (compile - rec) / (t - rec) : 0.0;
      std::printf("%-15s %10.1f %10.1f %6d %7s   %10.1f %6.1fx %s\n", kPathNames[p], t, ratio, goal,
                  ratio >= goal ? "met" : "MISSED", t - rec, net, net >= goal ? "met" : "MISSED");
    }
    std::printf("%-15s %10.1f (read by every path above)\n", kPathNames[kRecord], rec);
  }
}

}  // namespace

int main() {
  program_install();
  g_units = bench_count("KIVO_BENCH_UNITS", g_units);
  int rounds = std::max(5, bench_count("KIVO_BENCH_ROUNDS", 7));
  int starts = bench_count("KIVO_BENCH_STARTS", 20);
  start_session();
  prepare();
  report(paired(rounds, starts), rounds, starts);
  return 0;
}
