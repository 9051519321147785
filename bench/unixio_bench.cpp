// The native driver's cost over the record-file layer: keyed writes and
// random keyed reads of the same records through the file manager's driver
// table (slots write and read of driver type 1, handles built by the open
// layer) and straight through brfput / brfseek, in one run. Each side
// writes its records once (a file takes a key once); the reads run in 5
// rounds, the sides taking turns. Prints the writes and the median reads
// of both sides and the ratio driver/brf (the goal: under 1.25).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "filemgr/macros.h"
#include "foundation/com.h"
#include "nativefs/brf.h"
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
constexpr int kReadRounds = 5;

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
  DriverFile() {
    com_fill();
    fm_init();
    com_text_set(com->com_data_path, bench_dir().c_str(), bench_dir().size());
    fms_register(FMS_TYPE_UNIX, unix_fm_init());
    init_sdb_func(&sdb, 0, 0, kKey, SDB_TEXT, ' ');
    INIT_KDB(&kdb, 1, '+', 0, &sdb, 1);
    INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
    fdb.fdb_org = FI_ORG_INDEXED;
    std::memcpy(fdb.fdb_path.path_ap, "BEN", 3);
    std::memcpy(fdb.fdb_path.path_nam, "DRIVER  ", 8);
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
  BrfFile() {
    std::string base = bench_dir() + "/brfpeer";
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

DriverFile* g_drv;
BrfFile* g_brf;

void timed(benchmark::State& state, const char*, void (*body)()) {
  for (auto _ : state) body();
  state.SetItemsProcessed(kRecords);
}

void DriverWrite(benchmark::State& s) {
  timed(s, "driver/write", [] {
    for (const std::string& r : data().recs) {
      std::memcpy(g_drv->rec.data(), r.data(), kRec);
      g_drv->arb->arb_mod = 0;
      if (!g_drv->call(&fms_fn::write)) fail("driver write");
    }
  });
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
void BrfWrite(benchmark::State& s) {
  timed(s, "brf/write", [] {
    for (const std::string& r : data().recs)
      if (brfput(g_brf->h, reinterpret_cast<const uint8_t*>(r.data()), kRec) != kNtvOk) fail("brf put");
  });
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
  DriverFile drv;
  BrfFile brf;
  g_drv = &drv;
  g_brf = &brf;
  const struct {
    const char* name;
    void (*fn)(benchmark::State&);
  } writes[] = {{"brf/write", BrfWrite}, {"driver/write", DriverWrite}};
  auto add = [](const std::string& name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (const auto& r : writes) add(r.name, r.fn);
  for (int round = 1; round <= kReadRounds; ++round) {
    const std::string n = "/" + std::to_string(round);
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
  std::printf("(writes once a side, reads the median of %d rounds; goal: the driver adds less than 25%%, a ratio "
              "under 1.25)\n", kReadRounds);
  brfdeaccess(brf.h);
  brfclose(brf.f);
  return 0;
}
