// The screen update after one field changed, on a 24 by 80 screen of three
// windows holding 100 fields, against its peer in the same run: the full
// render, which clears and draws every visible rectangle anew into the same
// front end (the scripted one, over its virtual screen).
//
// The windows' regions are written with their items and attribute runs.
// Incremental/OneField changes the value of one field through the item
// update, which converts it into its region and flags its row, and runs the
// screen update, which sends the front end that row; FullRender/OneField
// makes the same change and redraws the whole screen. The summary gives
// each one's fastest repetition and the ratio of the full render to the
// update.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/fms.h"
#include "filemgr/mmfile.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "../tests/foundation/cv_elem_fixture.h"
#include "phase_report.h"
#include "program/bi.h"
#include "screen/screen_testseam.h"
#include "screen/wm1.h"
#include "screen/wm1_files.h"
#include "screen/wm1_front.h"
#include "screen/wm2_reg.h"
#include "screen/wmfe_script.h"

namespace {

using namespace wm;

struct Scene {
  Tsrf* srf = nullptr;
  Twnd* main = nullptr;
  ShowInfo si;
  int turn = 0;
  char value[14] = {};              // the changed field's value
  std::vector<uint8_t> item;        // its item record, as the caller keeps it
  std::vector<ARB*> files;          // the callers' item and characteristic files
};

// A caller's work file holding `recs`.
ARB* caller_file(Scene& sc, void (*init)(FDB*, KDB*, SDB*), const std::vector<std::vector<uint8_t>>& recs) {
  ARB* a = wm_create_work(init, 2, "screen_bench - file");
  for (std::vector<uint8_t> r : recs) wm_rec_op(fm_write, a, r.data(), uint16_t(r.size()), 0, 0);
  sc.files.push_back(a);
  return a;
}

// An item record of one row of `width` at (row, column).
std::vector<uint8_t> item_rec(int32_t row, int32_t col, int32_t width) {
  std::vector<uint8_t> r(kItemSize, 0);
  put_le32(r.data() + item_off::row, uint32_t(row));
  put_le32(r.data() + item_off::col, uint32_t(col));
  uint8_t* c = r.data() + item_off::cnv;
  put_le32(c + cnv_off::rows, 1);
  put_le32(c + cnv_off::width, uint32_t(width));
  put_le16(c + cnv_off::ext_len, uint16_t(width));
  return r;
}

// A window at `at` of `size` whose region is written with `per_row` fields
// of `width` columns on each row, one column apart, each an item with its
// attribute run.
Twnd* fields(Scene& sc, Pos at, Pos size, int per_row, int width) {
  Twnd* w = wm_new_wnd({1, 1}, size, 2);
  wm_reattach(w, sc.srf, at);
  std::string text(size_t(size.row) * size_t(size.col), ' ');
  std::vector<std::vector<uint8_t>> items, chrs;
  for (int32_t r = 0; r < size.row; ++r) {
    for (int f = 0; f < per_row; ++f) {
      const int32_t col = f * (width + 1) + 1;
      std::memset(text.data() + size_t(r) * size_t(size.col) + size_t(col - 1), 'a' + f, size_t(width));
      items.push_back(item_rec(r + 1, col, width));
      chrs.emplace_back(kCallerChrSize);
      caller_chr_put(chrs.back().data(), CallerChr{r + 1, col, 1, width, 0x0010, uint8_t(f % 8), r + 1, col});
    }
  }
  wm_write_reg(w, text.c_str(), caller_file(sc, INIT_TITM_FDB, items), caller_file(sc, INIT_TCHR_FDB, chrs));
  return w;
}

Scene& scene() {
  static Scene sc;
  if (sc.srf != nullptr) return sc;
  com_fill();
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  cv_init();
  fe_trm_attach(com->com_trm);  // 24 by 80
  sc.srf = wm_create_srf(0, 0, 2);
  sc.main = fields(sc, {1, 1}, {10, 80}, 5, 14);  // 50 fields
  fields(sc, {11, 1}, {5, 40}, 5, 7);             // 25
  fields(sc, {11, 41}, {5, 40}, 5, 7);            // 25
  // The field at row 5, third of its row: an alphanumeric value of 14.
  sc.item = item_rec(5, 2 * 15 + 1, 14);
  cv_elem e = test_elem(kElemAlpha, 14);
  e.width = 14;
  uint8_t* cnv = sc.item.data() + item_off::cnv;
  cv_cmpl(cnv, &e, nullptr);
  put_le32(cnv + cnv_off::int_addr, cv_addr_put(sc.value));
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  sc.si.phys = sc.srf;
  upd_scr(sc.si);
  screen_standin_calls().clear();
  return sc;
}

// The field gets a new value, which the window manager converts into its
// region: the caller's record says a conversion is pending.
void change_one_field(Scene& sc) {
  std::memset(sc.value, 'A' + sc.turn++ % 26, sizeof sc.value);
  sc.item[item_off::cnv_flag] = 1;
  wm_upd_itm(sc.main, sc.item.data(), 0, 0, 0);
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
