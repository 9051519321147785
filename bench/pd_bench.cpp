// Packed-decimal kernel against GMP (mpz) and against plain 128-bit binary
// arithmetic (the limit) on the same values, for 8- and 16-byte fields.
//
// Each benchmark walks a batch of value pairs; each step copies the first
// operand into a work field and applies one operation with the second, so
// every peer does the same work per step (load, compute, store), and every
// peer's step ends the same way: its result kept (DoNotOptimize) and memory
// clobbered, so that no peer's steps merge or move across each other. The
// table prints each peer's nanoseconds per operation, the median of five
// repetitions, and the ratios kivo/gmp (below 1: faster than GMP) and
// kivo/int128 (the distance from the limit). Its last two columns come
// from paired passes (see paired_ratios: the peers run in turn, the median
// round counts), which hold up better when the machine's speed drifts.
//
// Before anything is timed, every step of every batch is checked: Kivo's
// packed result (and remainder) read back as a number, GMP's and the
// 128-bit one must be the same value (comparisons the same sign); a step
// that differs ends the benchmark as failed, naming its operands.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "bench_table.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {

using i128 = __int128;
constexpr int kBatch = 1024;

enum class Op { add, mul, div, cmp };

struct Values {
  int len;
  std::vector<uint8_t> pa, pb;  // kBatch fields of len bytes, back to back, then 16 spare bytes
  std::vector<i128> ia, ib;
  std::vector<__mpz_struct> za, zb;
  explicit Values(int n) : len(n), za(kBatch), zb(kBatch) {}
  ~Values() {
    for (int i = 0; i < kBatch; ++i) mpz_clears(&za[size_t(i)], &zb[size_t(i)], nullptr);
  }
  const uint8_t* a(int i) const { return pa.data() + size_t(i) * size_t(len); }
  const uint8_t* b(int i) const { return pb.data() + size_t(i) * size_t(len); }
};

i128 random_value(std::mt19937_64& rng, int digits) {
  i128 v = 0;
  for (int i = 0; i < digits; ++i) v = v * 10 + i128(rng() % 10);
  return (rng() & 1) ? -v : v;
}

std::vector<uint8_t> to_packed(i128 v, int len) {
  std::vector<uint8_t> f(size_t(len), 0);
  bool neg = v < 0;
  unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
  f[size_t(len - 1)] = uint8_t((unsigned(m % 10) << 4) | (neg ? 13 : 12));
  m /= 10;
  for (int i = len - 2; i >= 0; --i) {
    f[size_t(i)] = uint8_t(unsigned(m % 10) | (unsigned(m / 10 % 10) << 4));
    m /= 100;
  }
  return f;
}

void to_mpz(__mpz_struct* z, i128 v) {
  bool neg = v < 0;
  unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
  mpz_init(z);
  mpz_import(z, 2, -1, 8, 0, 0, &m);  // little-endian 64-bit words on this host
  if (neg) mpz_neg(z, z);
}

// Operands sized so that every result fits the field: for add and cmp the
// field's digits less one, for mul half of them each, for div a dividend of
// all of them and a divisor of a third.
Values* make_values(Op op, int len) {
  static std::map<std::pair<int, int>, Values*> cache;
  auto key = std::make_pair(int(op), len);
  if (cache.count(key)) return cache[key];
  std::mt19937_64 rng(uint64_t(len) * 31 + uint64_t(op));
  int cap = 2 * len - 1;
  int da = cap - 1, db = cap - 1;
  if (op == Op::mul) da = db = cap / 2;
  if (op == Op::div) da = cap, db = cap / 3;
  auto* v = new Values(len);
  for (int i = 0; i < kBatch; ++i) {
    i128 a = random_value(rng, da), b = random_value(rng, db);
    if (b == 0) b = 7;
    v->ia.push_back(a);
    v->ib.push_back(b);
    auto fa = to_packed(a, len), fb = to_packed(b, len);
    v->pa.insert(v->pa.end(), fa.begin(), fa.end());
    v->pb.insert(v->pb.end(), fb.begin(), fb.end());
    to_mpz(&v->za[size_t(i)], a);
    to_mpz(&v->zb[size_t(i)], b);
  }
  v->pa.resize(v->pa.size() + 16);
  v->pb.resize(v->pb.size() + 16);
  cache[key] = v;
  return v;
}

// One pass over the batch by each peer; each returns what it computed so
// that nothing is optimised away.
int64_t kivo_batch(const Values* v, Op op) {
  int len = v->len;
  uint8_t work[16];
  uint8_t rem[16];
  int64_t sink = 0;
  for (int i = 0; i < kBatch; ++i) {
    const uint8_t* a = v->a(i);
    const uint8_t* b = v->b(i);
    switch (op) {
      case Op::add:
        std::memcpy(work, a, sizeof work);  // a fixed-size copy, as a register move
        sink += pd_add(work, len, b, len);
        break;
      case Op::mul:
        std::memcpy(work, a, sizeof work);
        sink += pd_mul(work, len, b, len);
        break;
      case Op::div:
        std::memcpy(work, a, sizeof work);
        sink += pd_div(work, uint8_t(len), b, uint8_t(len), rem, uint8_t(len));
        break;
      case Op::cmp:
        sink += pd_cmp(a, len, b, len);
        break;
    }
    benchmark::DoNotOptimize(work);
    benchmark::ClobberMemory();
  }
  return sink;
}

// GMP's work and remainder values, allocated once: its best case.
struct GmpWork {
  mpz_t work, rem;
  GmpWork() {
    mpz_init2(work, 256);
    mpz_init2(rem, 256);
  }
  ~GmpWork() { mpz_clears(work, rem, nullptr); }
};

int64_t gmp_batch(Values* v, Op op, GmpWork* g) {
  int64_t sink = 0;
  for (int i = 0; i < kBatch; ++i) {
    const __mpz_struct* a = &v->za[size_t(i)];
    const __mpz_struct* b = &v->zb[size_t(i)];
    switch (op) {
      case Op::add:
        mpz_set(g->work, a);
        mpz_add(g->work, g->work, b);
        break;
      case Op::mul:
        mpz_set(g->work, a);
        mpz_mul(g->work, g->work, b);
        break;
      case Op::div:
        mpz_set(g->work, a);
        mpz_tdiv_qr(g->work, g->rem, g->work, b);
        break;
      case Op::cmp:
        sink += mpz_cmp(a, b);
        break;
    }
    benchmark::DoNotOptimize(g->work->_mp_d);
    benchmark::ClobberMemory();
  }
  return sink;
}

int64_t int128_batch(const Values* v, Op op) {
  int64_t sink = 0;
  for (int i = 0; i < kBatch; ++i) {
    i128 a = v->ia[size_t(i)];
    i128 b = v->ib[size_t(i)];
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    i128 w = 0, r = 0;
    switch (op) {
      case Op::add:
        w = a + b;
        break;
      case Op::mul:
        w = a * b;
        break;
      case Op::div:
        w = a / b;
        r = a % b;
        break;
      case Op::cmp:
        sink += (a > b) - (a < b);
        break;
    }
    benchmark::DoNotOptimize(w);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  return sink;
}

void run_kivo(benchmark::State& st, Op op, int len) {
  Values* v = make_values(op, len);
  for (auto _ : st) benchmark::DoNotOptimize(kivo_batch(v, op));
  st.SetItemsProcessed(st.iterations() * kBatch);
}

void run_gmp(benchmark::State& st, Op op, int len) {
  Values* v = make_values(op, len);
  GmpWork g;
  for (auto _ : st) benchmark::DoNotOptimize(gmp_batch(v, op, &g));
  st.SetItemsProcessed(st.iterations() * kBatch);
}

void run_int128(benchmark::State& st, Op op, int len) {
  Values* v = make_values(op, len);
  for (auto _ : st) benchmark::DoNotOptimize(int128_batch(v, op));
  st.SetItemsProcessed(st.iterations() * kBatch);
}

const char* op_name(Op op) {
  switch (op) {
    case Op::add: return "add";
    case Op::mul: return "mul";
    case Op::div: return "div";
    case Op::cmp: return "cmp";
  }
  return "?";
}

// A packed field read back as a number (the sign nibble D or B negative).
i128 from_packed(const uint8_t* f, int len) {
  i128 v = 0;
  for (int i = 0; i < len; ++i) {
    v = v * 10 + (f[i] >> 4);
    if (i < len - 1) v = v * 10 + (f[i] & 0x0F);
  }
  const int sign = f[len - 1] & 0x0F;
  return sign == 0x0D || sign == 0x0B ? -v : v;
}

i128 from_mpz(const __mpz_struct* z) {
  unsigned __int128 m = 0;
  size_t words = 0;
  if (mpz_sizeinbase(z, 2) > 127) return 0;
  mpz_export(&m, &words, -1, 8, 0, 0, z);
  return mpz_sgn(z) < 0 ? -i128(m) : i128(m);
}

std::string text(i128 v) {
  if (v == 0) return "0";
  const bool neg = v < 0;
  unsigned __int128 m = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
  std::string t;
  for (; m != 0; m /= 10) t.insert(t.begin(), char('0' + int(m % 10)));
  return neg ? "-" + t : t;
}

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// Every step of the batch of `op` on `len` bytes, by the three peers, gives
// the same value; else the benchmark ends as failed.
void check_batch(Op op, int len) {
  Values* v = make_values(op, len);
  GmpWork g;
  uint8_t work[16], rem[16];
  for (int i = 0; i < kBatch; ++i) {
    const i128 a = v->ia[size_t(i)], b = v->ib[size_t(i)];
    const __mpz_struct* za = &v->za[size_t(i)];
    const __mpz_struct* zb = &v->zb[size_t(i)];
    std::memcpy(work, v->a(i), sizeof work);
    i128 kivo = 0, gmp = 0, bin = 0, kivo_rem = 0, gmp_rem = 0, bin_rem = 0;
    switch (op) {
      case Op::add:
        pd_add(work, len, v->b(i), len);
        kivo = from_packed(work, len);
        mpz_add(g.work, za, zb);
        gmp = from_mpz(g.work);
        bin = a + b;
        break;
      case Op::mul:
        pd_mul(work, len, v->b(i), len);
        kivo = from_packed(work, len);
        mpz_mul(g.work, za, zb);
        gmp = from_mpz(g.work);
        bin = a * b;
        break;
      case Op::div:
        pd_div(work, uint8_t(len), v->b(i), uint8_t(len), rem, uint8_t(len));
        kivo = from_packed(work, len);
        kivo_rem = from_packed(rem, len);
        mpz_tdiv_qr(g.work, g.rem, za, zb);
        gmp = from_mpz(g.work);
        gmp_rem = from_mpz(g.rem);
        bin = a / b;
        bin_rem = a % b;
        break;
      case Op::cmp:
        kivo = sign_of(pd_cmp(v->a(i), len, v->b(i), len));
        gmp = sign_of(mpz_cmp(za, zb));
        bin = (a > b) - (a < b);
        break;
    }
    bench_check(kivo == gmp && kivo == bin && kivo_rem == gmp_rem && kivo_rem == bin_rem, "pd_bench",
                std::string(op_name(op)) + " on " + std::to_string(len) + " bytes of " + text(a) + " and " + text(b) +
                    ": Kivo gives " + text(kivo) + " (remainder " + text(kivo_rem) + "), GMP " + text(gmp) + " (" +
                    text(gmp_rem) + "), __int128 " + text(bin) + " (" + text(bin_rem) + ")");
  }
}

// Ratios from paired passes: kivo, GMP and int128 each take one pass over
// the same batch in turn, and the ratios of each round's times are taken;
// the median round counts. On a shared machine, whose speed drifts between
// the benchmarks above, this keeps the three peers in the same conditions.
struct Paired {
  double kivo_gmp, kivo_int128;
};

Paired paired_ratios(Op op, int len) {
  using clock = std::chrono::steady_clock;
  Values* v = make_values(op, len);
  GmpWork g;
  constexpr int kRounds = 301;
  std::vector<double> rg, rl;
  int64_t sink = 0;
  for (int round = 0; round < kRounds + 20; ++round) {  // the first 20 warm up
    auto t0 = clock::now();
    sink += kivo_batch(v, op);
    auto t1 = clock::now();
    sink += gmp_batch(v, op, &g);
    auto t2 = clock::now();
    sink += int128_batch(v, op);
    auto t3 = clock::now();
    if (round < 20) continue;
    double k = std::chrono::duration<double>(t1 - t0).count();
    rg.push_back(k / std::chrono::duration<double>(t2 - t1).count());
    rl.push_back(k / std::chrono::duration<double>(t3 - t2).count());
  }
  benchmark::DoNotOptimize(sink);
  std::sort(rg.begin(), rg.end());
  std::sort(rl.begin(), rl.end());
  return {rg[rg.size() / 2], rl[rl.size() / 2]};
}

// Time per operation of each benchmark, by name, for the ratio table.
std::map<std::string, double> g_ns;

void register_all() {
  for (Op op : {Op::add, Op::cmp, Op::mul, Op::div}) {
    for (int len : {8, 16}) {
      std::string suffix = std::string(op_name(op)) + "/" + std::to_string(len);
      for (auto* b : {benchmark::RegisterBenchmark(("kivo_pd_" + suffix).c_str(), run_kivo, op, len),
                      benchmark::RegisterBenchmark(("gmp_mpz_" + suffix).c_str(), run_gmp, op, len),
                      benchmark::RegisterBenchmark(("int128_" + suffix).c_str(), run_int128, op, len)})
        b->Repetitions(5)->ReportAggregatesOnly(true);
    }
  }
}

// Collects each benchmark's time per item and prints the ratios after the
// run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The median of the repetitions counts (a single run counts as itself).
    for (const Run& r : runs) {
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (!median && r.run_type != Run::RT_Iteration)) continue;
      std::string name = r.run_name.function_name;
      if (median || g_ns.find(name) == g_ns.end()) g_ns[name] = r.GetAdjustedRealTime() / double(kBatch);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %10s %10s %10s %12s %12s %14s %14s\n", "operation", "kivo ns", "gmp ns", "int128 ns",
                "kivo/gmp", "kivo/int128", "paired k/gmp", "paired k/i128");
    for (Op op : {Op::add, Op::cmp, Op::mul, Op::div}) {
      for (int len : {8, 16}) {
        std::string suffix = std::string(op_name(op)) + "/" + std::to_string(len);
        double k = g_ns["kivo_pd_" + suffix], g = g_ns["gmp_mpz_" + suffix], l = g_ns["int128_" + suffix];
        if (k == 0 || g == 0 || l == 0) continue;
        Paired p = paired_ratios(op, len);
        std::printf("%-10s %10.2f %10.2f %10.2f %12.2f %12.2f %14.2f %14.2f\n", suffix.c_str(), k, g, l, k / g, k / l,
                    p.kivo_gmp, p.kivo_int128);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  program_install();
  com_fill();  // session sign nibbles 12 and 13
  for (Op op : {Op::add, Op::cmp, Op::mul, Op::div})
    for (int len : {8, 16}) check_batch(op, len);
  std::printf("pd_bench: every step's result is the same for Kivo, GMP and __int128\n");
  register_all();
  std::vector<char*> args = interleaved_args(argc, argv);
  int nargs = int(args.size()) - 1;
  benchmark::Initialize(&nargs, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
