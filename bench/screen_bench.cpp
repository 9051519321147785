// The screen update after one field changed, on a 24 by 80 screen of three
// windows holding 100 fields, against its peer in the same run: the full
// render, which clears and draws every visible rectangle anew into the same
// front end (the scripted one, over its virtual screen).
//
// Incremental/OneField changes the text of one field and runs the screen
// update, which sends the front end that field's row; FullRender/OneField
// makes the same change and redraws the whole screen. The summary gives
// each one's fastest repetition and the ratio of the full render to the
// update.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "filemgr/fms.h"
#include "filemgr/mmfile.h"
#include "foundation/com.h"
#include "phase_report.h"
#include "program/bi.h"
#include "screen/screen_testseam.h"
#include "screen/wm1.h"
#include "screen/wm1_front.h"
#include "screen/wmfe_script.h"

namespace {

using namespace wm;

struct Scene {
  Tsrf* srf = nullptr;
  Twnd* main = nullptr;
  Treg* main_reg = nullptr;
  ShowInfo si;
  int turn = 0;
};

// A window at `at` of `size` whose region holds `per_row` fields of `width`
// columns on each row, one column apart, each with its attribute run.
Treg* fields(Tsrf* s, Pos at, Pos size, int per_row, int width, Twnd** out) {
  Twnd* w = wm_new_wnd({1, 1}, size, 2);
  wm_reattach(w, s, at);
  std::string text(size_t(size.row) * size_t(size.col), ' ');
  for (int32_t r = 0; r < size.row; ++r)
    for (int f = 0; f < per_row; ++f)
      std::memset(text.data() + size_t(r) * size_t(size.col) + size_t(f * (width + 1)), 'a' + f, size_t(width));
  Treg* g = wm_put_reg(w, text);
  for (int32_t r = 1; r <= size.row; ++r)
    for (int f = 0; f < per_row; ++f)
      wm_put_run(w, g, Chr{0, r, f * (width + 1) + 1, 0, 0, width, 0x0010, uint8_t(f % 8), 0, 0});
  if (out != nullptr) *out = w;
  return g;
}

Scene& scene() {
  static Scene sc;
  if (sc.srf != nullptr) return sc;
  com_fill();
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  fe_trm_attach(com->com_trm);  // 24 by 80
  sc.srf = wm_create_srf(0, 0, 2);
  sc.main_reg = fields(sc.srf, {1, 1}, {10, 80}, 5, 14, &sc.main);  // 50 fields
  fields(sc.srf, {11, 1}, {5, 40}, 5, 7, nullptr);                  // 25
  fields(sc.srf, {11, 41}, {5, 40}, 5, 7, nullptr);                 // 25
  sc.si.phys = sc.srf;
  upd_scr(sc.si);
  screen_standin_calls().clear();
  return sc;
}

// The field at row 5, third of its row, gets a new text.
void change_one_field(Scene& sc) {
  const char c = char('A' + sc.turn++ % 26);
  std::memset(sc.main_reg->text.data() + 4 * 80 + 2 * 15, c, 14);
  sc.main_reg->flags[4] |= kLineText;
}

// Changes one field and hands the screen to `send` each iteration; counts
// the front end's requests.
void one_field(benchmark::State& state, void (*send)(const ShowInfo&)) {
  Scene& sc = scene();
  double requests = 0;  // what the front end was sent
  for (auto _ : state) {
    change_one_field(sc);
    send(sc.si);
    requests += double(screen_standin_calls().size());
    screen_standin_calls().clear();
  }
  state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}

void BM_Incremental(benchmark::State& state) { one_field(state, upd_scr); }
void BM_FullRender(benchmark::State& state) { one_field(state, wm_redraw); }

BENCHMARK(BM_Incremental)->Name("Incremental/OneField")->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_FullRender)->Name("FullRender/OneField")->Unit(benchmark::kMicrosecond)->Repetitions(3);

double per_iteration_us(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

}  // namespace

int main(int argc, char** argv) {
  program_install();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FastestReport report(per_iteration_us);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double inc = report.fastest["Incremental/OneField"], full = report.fastest["FullRender/OneField"];
  std::printf("\none field changed, 24 x 80, 3 windows, 100 fields (us)   update   full render   ratio\n");
  if (inc > 0 && full > 0) std::printf("%52s %8.2f %13.2f %7.1f\n", "", inc, full, full / inc);
  return 0;
}
