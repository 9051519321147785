// Allocation and release of 1,000,000 blocks of 32 bytes: a memory pool
// against peers that release the same way, in the same run.
//
// One by one: Pool/FreeEach takes every block with mm_alloc and gives it
// back with mm_free; its peer Malloc/FreeEach does the same with malloc and
// free.
// All at once: Pool/EndLevel takes the blocks from a pool of scope level 3
// and releases them all by ending that level. Its peers are arenas that
// release everything in one call: Arena/Release, a bump arena of 64 KiB
// chunks that keeps its chunks for the next pass (as the pool manager keeps
// its largest slabs for later pools), and Pmr/Release, the standard
// library's std::pmr::monotonic_buffer_resource, whose release() hands its
// buffers back to the heap.
// Each benchmark runs one untimed pass first, so that no figure includes
// the heap's first growth, then repeats its timed passes; the repetitions
// of all of them run interleaved, and the summary takes each one's median
// repetition and the ratio to its peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory_resource>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {
constexpr int kBlocks = 1000000;
constexpr size_t kSize = 32;
constexpr uint32_t kLevel = 3;

std::vector<void*>& slots() {
  static std::vector<void*> v(kBlocks);
  return v;
}

// A pointer-bump arena over 64 KiB chunks at 16-byte alignment; release()
// makes every block free at once and keeps the chunks.
class BumpArena {
 public:
  ~BumpArena() {
    for (void* c : chunks_) std::free(c);
  }
  void* alloc(size_t n) {
    n = (n + 15) & ~size_t(15);
    if (left_ < n) next_chunk();
    void* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }
  void release() {
    used_ = 0;
    at_ = nullptr;
    left_ = 0;
  }

 private:
  static constexpr size_t kChunk = 65536;
  void next_chunk() {
    if (used_ == chunks_.size()) {
      void* c = std::aligned_alloc(16, kChunk);
      if (c == nullptr) std::abort();
      chunks_.push_back(c);
    }
    at_ = static_cast<char*>(chunks_[used_++]);
    left_ = kChunk;
  }
  std::vector<void*> chunks_;
  size_t used_ = 0;
  char* at_ = nullptr;
  size_t left_ = 0;
};

// Runs `pass` once untimed, then once per timed iteration.
template <class Pass>
void run(benchmark::State& state, Pass pass) {
  pass();
  for (auto _ : state) pass();
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void Malloc_FreeEach(benchmark::State& state) {
  auto& v = slots();
  run(state, [&] {
    for (int i = 0; i < kBlocks; ++i) v[size_t(i)] = std::malloc(kSize);
    benchmark::DoNotOptimize(v.data());
    for (int i = 0; i < kBlocks; ++i) std::free(v[size_t(i)]);
  });
}

void Pool_FreeEach(benchmark::State& state) {
  auto& v = slots();
  MmPool* pool = mm_create_pool("BENCH POOL ", kLevel, 0);
  run(state, [&] {
    for (int i = 0; i < kBlocks; ++i) v[size_t(i)] = mm_alloc(pool, kSize);
    benchmark::DoNotOptimize(v.data());
    for (int i = 0; i < kBlocks; ++i) mm_free(v[size_t(i)]);
  });
  mm_destroy_pool(pool);
}

void Pool_EndLevel(benchmark::State& state) {
  auto& v = slots();
  run(state, [&] {
    MmPool* pool = mm_create_pool("BENCH POOL ", kLevel, 0);
    for (int i = 0; i < kBlocks; ++i) v[size_t(i)] = mm_alloc(pool, kSize);
    benchmark::DoNotOptimize(v.data());
    mm_clr_scope(kLevel);
  });
}

void Arena_Release(benchmark::State& state) {
  auto& v = slots();
  BumpArena arena;
  run(state, [&] {
    for (int i = 0; i < kBlocks; ++i) v[size_t(i)] = arena.alloc(kSize);
    benchmark::DoNotOptimize(v.data());
    arena.release();
  });
}

void Pmr_Release(benchmark::State& state) {
  auto& v = slots();
  run(state, [&] {
    std::pmr::monotonic_buffer_resource arena;
    for (int i = 0; i < kBlocks; ++i) v[size_t(i)] = arena.allocate(kSize, 16);
    benchmark::DoNotOptimize(v.data());
    arena.release();
  });
}

constexpr int kRepetitions = 5;
BENCHMARK(Malloc_FreeEach)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(Pool_FreeEach)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(Pool_EndLevel)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(Arena_Release)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(Pmr_Release)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

double per_pass_ms(const benchmark::BenchmarkReporter::Run& r) { return r.GetAdjustedRealTime(); }

}  // namespace

int main(int argc, char** argv) {
  program_install();
  com_fill();
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  MedianReport report(per_pass_ms);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  std::map<std::string, double>& ms = report.median;
  std::printf("\n%d blocks of %zu bytes, allocated and released (median of %d interleaved repetitions, warmed up):\n",
              kBlocks, kSize, kRepetitions);
  const struct {
    const char* kivo;
    const char* peer;
  } pairs[] = {
      {"Pool_FreeEach", "Malloc_FreeEach"}, {"Pool_EndLevel", "Arena_Release"}, {"Pool_EndLevel", "Pmr_Release"}};
  for (const auto& p : pairs)
    if (ms.count(p.kivo) && ms.count(p.peer) && ms[p.peer] > 0)
      std::printf("  %-14s %8.2f ms   %-16s %8.2f ms   ratio %.2f\n", p.kivo, ms[p.kivo], p.peer, ms[p.peer],
                  ms[p.kivo] / ms[p.peer]);
  std::printf("(ratio: the pool's time over its peer's; below 1: the pool is faster)\n");
  return 0;
}
