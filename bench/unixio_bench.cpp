// The native driver's cost over the record-file layer: keyed writes and
// random keyed reads of the same records through the file manager's driver
// table (slots write and read of driver type 1, handles built by the open
// layer) and straight through brfput / brfseek, in one run. Writes and
// reads run 5 rounds each, the sides taking turns (each write round fills
// new files: a file takes a key once; the reads use the first round's).
// Prints the median writes and reads of both sides and the ratio
// driver/brf (the goal: under 1.25).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/unixio.h"
#include "bench_env.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {

constexpr int kRecords = 50000;
constexpr int kKey = 16, kRec = 100;

struct Data {
  std::vector<std::string> recs;  // key in the first 16 bytes
  std::vector<int> probe;
  Data() {
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < kRecords; ++i) {
      char key[kKey + 1];
      std::snprintf(key, sizeof key, "%016llx", (unsigned long long)rng());
      std::string r(key, kKey);
      r.resize(kRec, 'x');
      recs.push_back(r);
    }
    for (int i = 0; i < kRecords; ++i) probe.push_back(i);
    std::shuffle(probe.begin(), probe.end(), rng);
  }
};
Data& data() {
  static Data d;
  return d;
}

PhaseSeconds g_secs;  // [phase][engine], the median of its rounds
constexpr int kRounds = 5;

void fail(const char* what) {
  std::fprintf(stderr, "unixio_bench: %s failed\n", what);
  std::exit(1);
}

// The file through the driver table.
struct DriverFile {
  SDB sdb;
  KDB kdb;
  FDB fdb;
  ARB* arb = nullptr;
  std::vector<uint8_t> rec = std::vector<uint8_t>(kRec);
  explicit DriverFile(const char* name) {
    init_sdb_func(&sdb, 0, 0, kKey, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 1, '+', 0, &sdb, 1);
    INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, "BEN", 3);
    std::string nam = name;
    nam.resize(8, ' ');
    std::memcpy(fdb.fdb_path.path_nam, nam.data(), 8);
    std::memcpy(fdb.fdb_path.path_ver, "01", 2);
    fdb.fdb_path.path_type = PATH_TYPE_DATA;
    fdb.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (!fm_create(&fdb, 0)) {
      std::fprintf(stderr, "unixio_bench: driver create failed (status %u)\n", unsigned(fdb.fdb_stat));
      std::exit(1);
    }
    arb = fdb.fdb_arb;
    FmName n{};
    arb_strm(arb)->strm_fms->nam(arb, arb_strm(arb), &n);
    if (std::string(n.text, n.len).rfind(bench_dir(), 0) != 0) fail("driver path");
    arb->arb_rec = rec.data();
    arb->arb_rlen = kRec;
    arb->arb_cur_len = kRec;
    arb->arb_key_no = 1;
  }
  int call(int (*fms_fn::*slot)(ARB*, STRM*)) {
    STRM* s = arb_strm(arb);
    return (s->strm_fms->*slot)(arb, s);
  }
};

// The same records straight through the record-file layer.
struct BrfFile {
  BrfOpen<Addr32>* f = nullptr;
  Brf<Addr32>* h = nullptr;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kRec);
  explicit BrfFile(const char* name) {
    std::string base = bench_dir() + "/" + name;
    uint16_t st = 0;
    f = brfopen<Addr32>(&st, base.c_str(), kBrfOptCreate, kRec, false, nullptr, nullptr, 0);
    if (f == nullptr) fail("brf open");
    h = brfaccess<Addr32>(&st, f, 0, false);
    if (h == nullptr) fail("brf access");
    if (f->hdr.version != kBrfVersion) brf_upd_ver(h);
    bhdrinit(h->index);
    bhdrwrite(h->index);
    BKeyDesc kd;
    kd.nseg = 1;
    kd.seg[0] = BSeg{kSegText, uint8_t(kKey), 0};
    if (brfsetkey(h, &kd, true, false, nullptr) != kNtvOk) fail("brf key");
  }
};

DriverFile* g_drv;  // the files the reads use: the first rounds' writes
BrfFile* g_brf;

void timed(benchmark::State& state, const char*, void (*body)()) {
  for (auto _ : state) body();
  state.SetItemsProcessed(kRecords);
}

void DriverWrite(benchmark::State& s, DriverFile* f) {
  for (auto _ : s)
    for (const std::string& r : data().recs) {
      std::memcpy(f->rec.data(), r.data(), kRec);
      f->arb->arb_mod = 0;
      if (!f->call(&fms_fn::write)) fail("driver write");
    }
  s.SetItemsProcessed(kRecords);
}
void DriverRead(benchmark::State& s) {
  timed(s, "driver/read", [] {
    for (int i : data().probe) {
      std::memcpy(g_drv->rec.data(), data().recs[size_t(i)].data(), kKey);
      g_drv->arb->arb_mod = ARB_EXACT;
      if (!g_drv->call(&fms_fn::read)) fail("driver read");
    }
  });
}
void BrfWrite(benchmark::State& s, BrfFile* f) {
  for (auto _ : s)
    for (const std::string& r : data().recs)
      if (brfput(f->h, reinterpret_cast<const uint8_t*>(r.data()), kRec) != kNtvOk) fail("brf put");
  s.SetItemsProcessed(kRecords);
}
void BrfRead(benchmark::State& s) {
  timed(s, "brf/read", [] {
    size_t len = 0;
    for (int i : data().probe) {
      g_brf->h->contig = 1;
      if (brfseek(g_brf->h, kSeekEqual, reinterpret_cast<const uint8_t*>(data().recs[size_t(i)].data()), kKey,
                  g_brf->buf.data(), kRec, &len) != kNtvOk)
        fail("brf seek");
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  program_install();
  bench_dir();
  data();
  com_fill();
  fm_init();
  com_text_set(com->com_data_path, bench_dir().c_str(), bench_dir().size());
  fms_register(FMS_TYPE_UNIX, unix_fm_init());
  // A file takes a key once: each write round fills new files of its own.
  std::vector<std::unique_ptr<DriverFile>> drvs;
  std::vector<std::unique_ptr<BrfFile>> brfs;
  for (int round = 1; round <= kRounds; ++round) {
    std::string drv_name = "DRIVER", brf_name = "brfpeer";
    drv_name += std::to_string(round);
    brf_name += std::to_string(round);
    drvs.push_back(std::make_unique<DriverFile>(drv_name.c_str()));
    brfs.push_back(std::make_unique<BrfFile>(brf_name.c_str()));
  }
  g_drv = drvs.front().get();
  g_brf = brfs.front().get();
  auto add = [](const std::string& name, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (int round = 1; round <= kRounds; ++round) {
    const std::string n = std::string("/").append(std::to_string(round));
    DriverFile* d = drvs[size_t(round - 1)].get();
    BrfFile* b = brfs[size_t(round - 1)].get();
    auto brf_write = [b](benchmark::State& st) { BrfWrite(st, b); };
    if (round % 2 == 1) add("brf/write" + n, brf_write);
    add("driver/write" + n, [d](benchmark::State& st) { DriverWrite(st, d); });
    if (round % 2 == 0) add("brf/write" + n, brf_write);
  }
  for (int round = 1; round <= kRounds; ++round) {
    const std::string n = std::string("/").append(std::to_string(round));
    if (round % 2 == 1) add("brf/read" + n, BrfRead);
    add("driver/read" + n, DriverRead);
    if (round % 2 == 0) add("brf/read" + n, BrfRead);
  }
  benchmark::Initialize(&argc, argv);
  PhaseReport rep(g_secs);
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\n%d records of %d bytes under %d-byte keys\n", kRecords, kRec, kKey);
  std::printf("%-6s %14s %14s %16s\n", "op", "brf op/s", "driver op/s", "driver/brf time");
  for (const char* op : {"write", "read"}) {
    double b = g_secs[op]["brf"], d = g_secs[op]["driver"];
    std::printf("%-6s %14.0f %14.0f %16.3f\n", op, b > 0 ? kRecords / b : 0.0, d > 0 ? kRecords / d : 0.0,
                b > 0 ? d / b : 0.0);
  }
  std::printf("(writes and reads the medians of %d rounds; goal: the driver adds less than 25%%, a ratio "
              "under 1.25)\n", kRounds);
  for (auto& b : brfs) {
    brfdeaccess(b->h);
    brfclose(b->f);
  }
  return 0;
}
