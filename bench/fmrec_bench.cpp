// The file manager's record operations against the native driver called
// directly, on the same data in one run.
//
// 50,000 records of 100 bytes under 16-byte random keys in a native file
// (32-bit build) opened through the file manager. "driver" calls the
// driver table's write and read slots on the handle; "fm" calls fm_write
// and fm_read, which add the position state, the constraint and hold
// checks, the null values, the coding layer and the event and audit tests.
// Each engine writes its own file, then reads every record once in random
// order by exact key, in 5 rounds, the sides taking turns (the writes run
// once a side: a file takes a key once). Prints each figure (the reads'
// median) and the ratio fm/driver (the file manager aims to add less than
// 25%).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "filemgr/fdb.h"
#include "foundation/com.h"
#include "nativefs/unixio.h"
#include "bench_env.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {

constexpr int kRecords = 50000;
constexpr int kKey = 16, kRec = 100;

struct Data {
  std::vector<std::string> recs;  // insertion order; the key is the first 16 bytes
  std::vector<int> probe;         // random order of reads
  Data() {
    std::mt19937_64 rng(20261213);
    std::map<std::string, int> seen;
    while (int(recs.size()) < kRecords) {
      std::string r(kRec, '\0');
      for (int i = 0; i < kKey; ++i) r[size_t(i)] = char('A' + rng() % 26);
      for (int i = kKey; i < kRec; ++i) r[size_t(i)] = char('a' + rng() % 26);
      if (seen.emplace(r.substr(0, kKey), 0).second) recs.push_back(r);
    }
    for (int i = 0; i < kRecords; ++i) probe.push_back(i);
    std::shuffle(probe.begin(), probe.end(), rng);
  }
};

Data& data() {
  static Data d;
  return d;
}

void fail(const char* what, const ARB* arb) {
  std::fprintf(stderr, "fmrec_bench: %s (status %u)\n", what, arb != nullptr ? unsigned(arb->arb_stat) : 0u);
  std::exit(1);
}

// A native file of the benchmark, opened through the file manager.
struct File {
  SDB seg;
  KDB kdb;
  FDB fdb;
  ARB* arb = nullptr;
  std::vector<uint8_t> rec = std::vector<uint8_t>(kRec);
  explicit File(const char* name) {
    init_sdb_func(&seg, 0, 0, kKey, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 0, '+', 0, &seg, 1);
    INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, "TST", 3);
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, name);
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_shr = 15;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (!fm_create(&fdb, 0)) {
      std::fprintf(stderr, "fmrec_bench: create %s: status %u\n", name, unsigned(fdb.fdb_stat));
      std::exit(1);
    }
    arb = fdb.fdb_arb;
    arb->arb_key_no = 0;
    arb->arb_rec = rec.data();
    arb->arb_rlen = kRec;
    arb->arb_cur_len = kRec;
    arb->arb_wait = 0;
  }
};

File* g_driver;
File* g_fm;

void DriverWrite(benchmark::State& s) {
  Data& d = data();
  File& f = *g_driver;
  STRM* st = arb_strm(f.arb);
  for (auto _ : s)
    for (const std::string& r : d.recs) {
      std::memcpy(f.rec.data(), r.data(), kRec);
      f.arb->arb_mod = 0;
      if (!st->strm_fms->write(f.arb, st)) fail("driver write", f.arb);
    }
}

void FmWrite(benchmark::State& s) {
  Data& d = data();
  File& f = *g_fm;
  for (auto _ : s)
    for (const std::string& r : d.recs) {
      std::memcpy(f.rec.data(), r.data(), kRec);
      f.arb->arb_mod = 0;
      if (!fm_write(f.arb)) fail("fm write", f.arb);
    }
}

void DriverRead(benchmark::State& s) {
  Data& d = data();
  File& f = *g_driver;
  STRM* st = arb_strm(f.arb);
  for (auto _ : s)
    for (int i : d.probe) {
      std::memcpy(f.rec.data(), d.recs[size_t(i)].data(), kKey);
      f.arb->arb_mod = ARB_EXACT;
      if (!st->strm_fms->read(f.arb, st)) fail("driver read", f.arb);
    }
}

void FmRead(benchmark::State& s) {
  Data& d = data();
  File& f = *g_fm;
  for (auto _ : s)
    for (int i : d.probe) {
      std::memcpy(f.rec.data(), d.recs[size_t(i)].data(), kKey);
      f.arb->arb_mod = ARB_EXACT;
      if (!fm_read(f.arb)) fail("fm read", f.arb);
    }
}

PhaseSeconds g_secs;


}  // namespace

int main(int argc, char** argv) {
  program_install();
  const std::string& dir = bench_dir();  // the common area keeps a pointer to its text
  data();
  com_fill();
  if (!fms_init()) fail("fms_init", nullptr);
  fm_fill_templates();
  com_text_set(com->com_data_path, dir.c_str(), dir.size());
  fms_register(FMS_TYPE_UNIX, unix_fm_init());
  File driver("DRIVER"), fm("FM");
  g_driver = &driver;
  g_fm = &fm;
  const struct {
    const char* name;
    void (*fn)(benchmark::State&);
  } writes[] = {
      {"driver/write", DriverWrite},
      {"fm/write", FmWrite},
  };
  auto add = [](const std::string& name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (const auto& r : writes) add(r.name, r.fn);
  constexpr int kReadRounds = 5;
  for (int round = 1; round <= kReadRounds; ++round) {
    const std::string n = "/" + std::to_string(round);
    if (round % 2 == 1) add("driver/read" + n, DriverRead);
    add("fm/read" + n, FmRead);
    if (round % 2 == 0) add("driver/read" + n, DriverRead);
  }
  benchmark::Initialize(&argc, argv);
  PhaseReport rep(g_secs);
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\n%d records of %d bytes under %d-byte random keys, native 32-bit file\n", kRecords, kRec, kKey);
  std::printf("%-8s %14s %14s %12s\n", "phase", "driver op/s", "fm op/s", "fm/driver");
  for (const char* p : {"write", "read"}) {
    auto& t = g_secs[p];
    auto ops = [&](const char* e) { return t[e] > 0 ? kRecords / t[e] : 0.0; };
    std::printf("%-8s %14.0f %14.0f %12.2f\n", p, ops("driver"), ops("fm"), t["driver"] > 0 ? t["fm"] / t["driver"] : 0.0);
  }
  std::printf("(time ratio; the file manager aims to stay below 1.25)\n");
  driver.arb->arb_mod = 0;
  fm_close(driver.arb);
  fm.arb->arb_mod = 0;
  fm_close(fm.arb);
  return 0;
}
