// The screen update after one field changed, on a 24 by 80 screen of three
// windows holding 100 fields, against its peer in the same run: the full
// render, which clears and draws every visible rectangle anew into the same
// front end (the scripted one, over its virtual screen).
//
// The windows' regions are written with their items and attribute runs.
// Incremental/OneField changes the value of one field through the item
// update, which converts it into its region and flags its row, and runs the
// screen update, which sends the front end that row; FullRender/OneField
// makes the same change and redraws the whole screen. The two run 5
// repetitions each, interleaved; the summary gives each one's median
// repetition and the ratio of the full render to the update.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "phase_report.h"
#include "program/bi.h"
#include "screen/internal/wmfe_log.h"
#include "screen/screen.h"
#include "screen/internal/wmfe_script.h"
#include "screen_scene.h"

// The front end's requests counted at the call log's weak point (the
// product keeps no call in memory).
namespace {
double g_requests = 0;
}  // namespace
void wm_hook_log(const std::string&) { g_requests += 1; }

namespace {

using namespace wm;
using bench_screen::Scene;
using bench_screen::change_one_field;

Scene& scene() {
  static Scene sc;
  if (sc.srf != nullptr) return sc;
  com_fill();
  bench_screen::prepare();
  fe_trm_attach(com->com_trm);  // 24 by 80
  bench_screen::build(sc, 0x0010);
  upd_scr(sc.si);
  g_requests = 0;
  return sc;
}

// Changes one field and hands the screen to `send` each iteration; counts
// the front end's requests.
void one_field(benchmark::State& state, void (*send)(const ShowInfo&)) {
  Scene& sc = scene();
  double requests = 0;  // what the front end was sent
  for (auto _ : state) {
    change_one_field(sc);
    send(sc.si);
    requests += g_requests;
    g_requests = 0;
  }
  state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_Incremental(benchmark::State& state) { one_field(state, upd_scr); }
void BM_FullRender(benchmark::State& state) { one_field(state, wm_redraw); }

BENCHMARK(BM_Incremental)->Name("Incremental/OneField")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullRender)->Name("FullRender/OneField")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

double per_iteration_us(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

}  // namespace

int main(int argc, char** argv) {
  program_install();
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) return 1;
  MedianReport report(per_iteration_us);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double inc = report.median["Incremental/OneField"], full = report.median["FullRender/OneField"];
  std::printf("\none field changed, 24 x 80, 3 windows, 100 fields (us)   update   full render   ratio\n");
  if (inc > 0 && full > 0) std::printf("%52s %8.2f %13.2f %7.1f\n", "", inc, full, full / inc);
  return 0;
}
