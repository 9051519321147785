// Memory-resident files against std::map: 1,000,000 inserts in random key
// order, then 1,000,000 keyed reads in another random order, each timed in
// the same run: 5 repetitions of each side, the repetitions of all sides
// interleaved in a random order. Prints the medians and their ratio. Each
// pass of reads adds up the values it read, and both sides' sums must be
// the one the records were written with (the benchmark fails otherwise).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "bench_table.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {

// The summary's headings in main spell out 1,000,000 and the median of 5 as fixed text, so a
// change here or in the Repetitions calls must be made there too.
constexpr int kRecords = 1000000;
constexpr uint16_t kRecLen = 32;
using Record = std::array<uint8_t, kRecLen>;

// Built on the first call and shared after that. The fixed seed gives the same permutation of 0 to
// kRecords - 1 on every run, so both sides insert the same keys in the same order.
const std::vector<int32_t>& insert_order() {
  static std::vector<int32_t> keys = [] {
    std::vector<int32_t> k(kRecords);
    std::iota(k.begin(), k.end(), 0);
    std::shuffle(k.begin(), k.end(), std::mt19937(42));
    return k;
  }();
  return keys;
}

// Shuffles a copy of insert_order() with another seed, so the reads cover exactly the inserted
// keys and none of them should miss.
const std::vector<int32_t>& read_order() {
  static std::vector<int32_t> keys = [] {
    std::vector<int32_t> k = insert_order();
    std::shuffle(k.begin(), k.end(), std::mt19937(7));
    return k;
  }();
  return keys;
}

// A memory file of 32-byte records keyed by a signed 4-byte number at 0.
struct Bench {
  SDB sdb{};
  KDB kdb{};
  FDB fdb{};
  ARB* arb = nullptr;
  Bench() {
    // Several Bench objects are built in one process; the file system tables are set up only if
    // the memory type has none yet.
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    static int serial = 0;
    init_sdb_func(&sdb, 0, 0, 4, SDB_BINARY, ' ');
    INIT_KDB(&kdb, 0, '+', 0, &sdb, 1);
    INIT_FDB(&fdb, FI_KIND_MEM, kRecLen, 0, &kdb, 1);
    std::memcpy(fdb.fdb_path.path_ap, "BEN", 3);
    // Eight characters and the terminator: the first file is B0000000, the next B0000001. The
    // static serial gives each Bench its own name.
    char name[9];
    std::snprintf(name, sizeof name, "B%07d", serial++);
    put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, name);
    fdb.fdb_size = kRecords;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN;
    fm_create(&fdb, 0);
    arb = fdb.fdb_arb;
    arb->arb_key_no = 0;
  }
  ~Bench() {
    arb->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(arb);
  }
  // Leaves arb_rec pointing at the local r, which is gone on return, so a caller must set arb_rec
  // to its own buffer before the next call on arb, as BM_MemFileRead does.
  void insert_all() {
    Record r{};
    arb->arb_rec = r.data();
    arb->arb_rlen = kRecLen;
    for (int32_t k : insert_order()) {
      put_le32(r.data(), uint32_t(k));
      // Key 5 is stored with the value 15; the bytes from 8 on stay zero.
      put_le32(r.data() + 4, uint32_t(k) * 3u);
      arb->arb_mod = 0;
      bench_check(fm_write(arb) != 0, "memfile_bench", "a write to the memory file failed");
    }
  }
};

// What a pass of reads adds up: the value written with each key (three
// times the key, as 32 bits).
uint64_t expected_sum() {
  // The total is 3 * 499,999,500,000 = 1,499,998,500,000, which is too large for 32 bits.
  uint64_t sum = 0;
  for (int32_t k = 0; k < kRecords; ++k) sum += uint32_t(k) * 3u;
  return sum;
}

// A pass's sum checked against the written values.
void check_sum(const char* side, uint64_t sum) {
  bench_check(sum == expected_sum(), "memfile_bench",
              std::string(side) + "'s reads added up to " + std::to_string(sum) + ", not " +
                  std::to_string(expected_sum()) + " as written");
}

// The times of each side's repetitions, in ms.
std::vector<double> mm_insert_ms, map_insert_ms, mm_read_ms, map_read_ms;

void record(std::vector<double>& runs, double ms) { runs.push_back(ms); }

// Takes a copy because sorting would reorder the recorded runs. Five runs give v[2], four the mean
// of v[1] and v[2]; no runs give 0, which main takes as a side that did not run.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MemFileInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that reset() can close the file while the framework's timing is paused;
    // creating and closing it count in neither clock.
    auto b = std::make_unique<Bench>();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    b->insert_all();
    record(mm_insert_ms, ms_since(t0));
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_StdMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::map<int32_t, Record> m;
    auto t0 = std::chrono::steady_clock::now();
    Record r{};
    for (int32_t k : insert_order()) {
      put_le32(r.data(), uint32_t(k));
      put_le32(r.data() + 4, uint32_t(k) * 3u);
      m.emplace(k, r);
    }
    record(map_insert_ms, ms_since(t0));
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    // Frees the million nodes while paused, so that the map's destructor has nothing left to free
    // in timed code.
    m.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_MemFileRead(benchmark::State& state) {
  Bench b;
  b.insert_all();
  Record r{};
  for (auto _ : state) {
    uint64_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    b.arb->arb_rec = r.data();
    for (int32_t k : read_order()) {
      // The buffer serves both ways: the key to look for goes in at 0, and the record found is
      // read back from it, its value at 4.
      put_le32(r.data(), uint32_t(k));
      b.arb->arb_mod = ARB_EXACT;
      // Tested outside bench_check so that the message string is built only on a miss, not on each
      // of the million timed reads.
      if (!fm_read(b.arb)) bench_check(false, "memfile_bench", "the memory file has no record " + std::to_string(k));
      sum += get_le32(r.data() + 4);
    }
    // Recorded before check_sum, whose own loop over all keys would otherwise count in the
    // summary's figure.
    record(mm_read_ms, ms_since(t0));
    check_sum("the memory file", sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_StdMapRead(benchmark::State& state) {
  std::map<int32_t, Record> m;
  Record r{};
  for (int32_t k : insert_order()) {
    // Only the value is filled in, since the lookup uses the map's own key; bytes 0 to 3 stay
    // zero.
    put_le32(r.data() + 4, uint32_t(k) * 3u);
    m.emplace(k, r);
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t k : read_order()) {
      auto it = m.find(k);
      if (it == m.end()) bench_check(false, "memfile_bench", "std::map has no key " + std::to_string(k));
      std::memcpy(r.data(), it->second.data(), kRecLen);
      sum += get_le32(r.data() + 4);
    }
    record(map_read_ms, ms_since(t0));
    check_sum("std::map", sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One iteration per repetition adds one entry to the side's vector, so five repetitions leave the
// five times that the median is taken from.
BENCHMARK(BM_MemFileInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MemFileRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_StdMapRead)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  program_install();
  std::vector<char*> args = interleaved_args(argc, argv);
  int n = int(args.size()) - 1;
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  // Both orders are built here because their first call would otherwise do the shuffling inside a
  // timed section.
  insert_order();
  read_order();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n1,000,000 records, median of 5 (ms)  memory file   std::map   ratio\n");
  for (const auto& [what, mm, map] : {std::tuple{"inserts in random key order", &mm_insert_ms, &map_insert_ms},
                                      std::tuple{"exact keyed reads", &mm_read_ms, &map_read_ms}}) {
    double a = median(*mm), b = median(*map);
    // Skips the row if either side has no times, for example when a filter left it out, which also
    // avoids dividing by zero. Medians of 300 and 400 ms print a ratio of 0.75: below 1 the memory
    // file is faster.
    if (a > 0 && b > 0) std::printf("%-32s %12.1f %10.1f %7.2f\n", what, a, b, a / b);
  }
  return 0;
}
