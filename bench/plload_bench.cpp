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
// process, not its start: it runs with the timer paused. Entering a new
// module in the cache (cache_put) and the build notice are left out of
// compile and em_file, which only makes them look faster.
//
// process_record times that read alone. The table after the run gives
// microseconds per start (the fastest repetition: run with
// --benchmark_repetitions=N on a shared machine) and how many times faster
// than compiling each way is, against the goals: the EM file 10 times, the
// EM cache 100 times; then the same less the process record's read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench_env.h"
#include "bench_session.h"
#include "compiler/compiler.h"
#include "formats/emfmt.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"
#include "formats/inst.h"
#include "mkdata.h"
#include "phase_report.h"
#include "foundation/invoc.h"
#include "dictionary/pidict.h"
#include "procrt/plcache.h"
#include "procrt/plem.h"
#include "procrt/plrloc.h"
#include "procrt/procrt.h"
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
  const uint8_t* first = fm_inst_addr(m.inst_arb, at.block, at.offset);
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

// compile and em_file: a start, then (untimed) the module's end.
template <void (*start)(PlModule*)>
void StartAndEnd(benchmark::State& state) {
  for (auto _ : state) {
    PlModule m{};
    start(&m);
    state.PauseTiming();
    end_module(&m);
    state.ResumeTiming();
  }
}

void EmCache(benchmark::State& state) {
  for (auto _ : state) cache_start();
}

// The part every path shares.
void ProcessRecord(benchmark::State& state) {
  uint8_t dproc[kDprocSize];
  for (auto _ : state) {
    read_dproc(dproc);
    benchmark::DoNotOptimize(dproc[0]);
  }
}

// Microseconds per start, the fastest repetition of each path.
class RatioReporter : public FastestReport {
 public:
  RatioReporter() : FastestReport([](const Run& r) { return r.GetAdjustedRealTime(); }) {}
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (fastest.count("compile") == 0) return;  // a filter left the peer out
    // The same without the process record's read, which every path does
    // alike, when it ran.
    double rec = fastest.count("process_record") ? fastest["process_record"] : 0.0;
    double compile = fastest["compile"];
    std::printf("\n%d statements; microseconds per process start (fastest repetition)\n",
                g_units * kLongUnitStatements);
    std::printf("%-10s %10s %10s %6s %7s   %s\n", "path", "us/start", "x compile", "goal", "", "less the record read");
    std::printf("%-10s %10.1f %10s %6s %7s   %10.1f\n", "compile", compile, "1.0", "", "", compile - rec);
    for (auto [name, goal] : {std::pair<const char*, int>{"em_file", 10}, {"em_cache", 100}}) {
      if (fastest.count(name) == 0) continue;
      double us = fastest[name], ratio = compile / us;
      double net = rec > 0 && us > rec ? (compile - rec) / (us - rec) : 0.0;
      std::printf("%-10s %10.1f %10.1f %6d %7s   %10.1f %5.1fx %s\n", name, us, ratio, goal,
                  ratio >= goal ? "met" : "MISSED", us - rec, net, net >= goal ? "met" : "MISSED");
    }
    if (rec > 0) std::printf("%-10s %10.1f (read by every path above)\n", "record", rec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  program_install();
  g_units = bench_count("KIVO_BENCH_UNITS", g_units);
  start_session();
  prepare();
  benchmark::RegisterBenchmark("compile", StartAndEnd<compile_start>)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("em_file", StartAndEnd<file_start>)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("em_cache", EmCache)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("process_record", ProcessRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
