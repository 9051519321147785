// The file manager's record operations against the native driver called
// directly, on the same data in one run.
//
// 50,000 records of 100 bytes under 16-byte random keys in a native file
// (32-bit build) opened through the file manager. "driver" calls the
// driver table's write and read slots on the handle; "fm" calls fm_write
// and fm_read, which add the position state, the constraint and hold
// checks, the null values, the coding layer and the event and audit tests.
// Each engine writes its own file, then reads every record once in random
// order by exact key; writes and reads run 5 rounds each, the sides taking
// turns (each write round fills new files: a file takes a key once; the
// reads use the first round's). Prints each figure (the rounds'
// median) and the ratio fm/driver (the file manager aims to add less than
// 25%).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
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

File* g_driver;  // the files the reads use: the first rounds' writes
File* g_fm;

void DriverWrite(benchmark::State& s, File& f) {
  Data& d = data();
  STRM* st = arb_strm(f.arb);
  for (auto _ : s)
    for (const std::string& r : d.recs) {
      std::memcpy(f.rec.data(), r.data(), kRec);
      f.arb->arb_mod = 0;
      if (!st->strm_fms->write(f.arb, st)) fail("driver write", f.arb);
    }
}

void FmWrite(benchmark::State& s, File& f) {
  Data& d = data();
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
  // A file takes a key once: each write round fills new files of its own.
  constexpr int kRounds = 5;
  std::vector<std::unique_ptr<File>> drivers, fms;
  for (int round = 1; round <= kRounds; ++round) {
    std::string driver_name = "DRIVER", fm_name = "FM";
    driver_name += std::to_string(round);
    fm_name += std::to_string(round);
    drivers.push_back(std::make_unique<File>(driver_name.c_str()));
    fms.push_back(std::make_unique<File>(fm_name.c_str()));
  }
  g_driver = drivers.front().get();
  g_fm = fms.front().get();
  auto add = [](const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (int round = 1; round <= kRounds; ++round) {
    const std::string n = std::string("/").append(std::to_string(round));
    File* d = drivers[size_t(round - 1)].get();
    File* f = fms[size_t(round - 1)].get();
    auto driver_write = [d](benchmark::State& s) { DriverWrite(s, *d); };
    auto fm_write_round = [f](benchmark::State& s) { FmWrite(s, *f); };
    if (round % 2 == 1) add("driver/write" + n, driver_write);
    add("fm/write" + n, fm_write_round);
    if (round % 2 == 0) add("driver/write" + n, driver_write);
  }
  for (int round = 1; round <= kRounds; ++round) {
    const std::string n = std::string("/").append(std::to_string(round));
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
  for (auto* files : {&drivers, &fms})
    for (auto& f : *files) {
      f->arb->arb_mod = 0;
      fm_close(f->arb);
    }
  return 0;
}
