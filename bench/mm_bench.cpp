// Allocation and release of 1,000,000 small blocks: one memory pool against
// the C library's malloc/free in the same run.
//
// Pool/FreeEach releases every block with mm_free; Pool/EndLevel releases
// them all by ending the scope level the pool belongs to. The peer
// allocates and frees the same blocks with malloc and free. After the runs
// the figures and the ratio pool / malloc are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/com.h"
#include "foundation/mm.h"

namespace {
constexpr int kBlocks = 1000000;
constexpr size_t kSize = 32;

std::vector<void*>& slots() {
  static std::vector<void*> v(kBlocks);
  return v;
}

void BM_Malloc(benchmark::State& state) {
  auto& v = slots();
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) v[i] = std::malloc(kSize);
    benchmark::DoNotOptimize(v.data());
    for (int i = 0; i < kBlocks; ++i) std::free(v[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_PoolFreeEach(benchmark::State& state) {
  auto& v = slots();
  MmPool* pool = mm_create_pool("BENCH POOL ", 3, 0);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) v[i] = mm_alloc(pool, kSize);
    benchmark::DoNotOptimize(v.data());
    for (int i = 0; i < kBlocks; ++i) mm_free(v[i]);
  }
  mm_destroy_pool(pool);
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_PoolEndLevel(benchmark::State& state) {
  auto& v = slots();
  for (auto _ : state) {
    MmPool* pool = mm_create_pool("BENCH POOL ", 3, 0);
    for (int i = 0; i < kBlocks; ++i) v[i] = mm_alloc(pool, kSize);
    benchmark::DoNotOptimize(v.data());
    mm_clr_scope(3);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolFreeEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolEndLevel)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the summary.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
};
}  // namespace

int main(int argc, char** argv) {
  com_fill();
  benchmark::Initialize(&argc, argv);
  Collect rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double peer = rep.ms["BM_Malloc"];
  if (peer <= 0) return 0;
  std::printf("\n%d blocks of %zu bytes, allocated and released:\n", kBlocks, kSize);
  std::printf("  malloc/free (peer)     %8.2f ms\n", peer);
  for (const char* name : {"BM_PoolFreeEach", "BM_PoolEndLevel"})
    if (rep.ms.count(name))
      std::printf("  %-22s %8.2f ms   ratio %.2f x malloc\n", name + 3, rep.ms[name], rep.ms[name] / peer);
  return 0;
}
