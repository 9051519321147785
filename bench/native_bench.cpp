// Native indexed files against SQLite and LMDB on the same data.
//
// 200,000 records of 100 bytes under 16-byte random keys (the key is the
// record's first 16 bytes, as in every native file; the peers store the key
// and the other 84 bytes as key and value); each engine runs
// insert, random keyed read, key-order scan and delete, one operation per
// call (SQLite: a WITHOUT ROWID table, journal_mode OFF, synchronous OFF,
// one prepared statement per operation; LMDB: one transaction per
// operation, no sync). Prints each figure, the ratios and the file sizes.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nativefs/brf.h"
#include "phase_report.h"

namespace {

constexpr int kRecords = 200000;
constexpr int kKey = 16, kValue = 84;  // a 100-byte record

struct Data {
  std::vector<std::string> keys;  // insertion order
  std::vector<std::string> values;
  std::vector<int> probe;  // random order of reads and deletes
  Data() {
    std::mt19937_64 rng(20261213);
    keys.reserve(kRecords);
    std::map<std::string, int> seen;
    while (int(keys.size()) < kRecords) {
      std::string k(kKey, '\0');
      for (char& c : k) c = char(rng());
      if (seen.emplace(k, 0).second) keys.push_back(k);
    }
    for (int i = 0; i < kRecords; ++i) {
      std::string v(kValue, '\0');
      for (char& c : v) c = char('a' + rng() % 26);
      values.push_back(v);
    }
    for (int i = 0; i < kRecords; ++i) probe.push_back(i);
    std::shuffle(probe.begin(), probe.end(), rng);
  }
};

Data& data() {
  static Data d;
  return d;
}

std::string dir() {
  static std::string d = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kivo-bench-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return d;
}

uint64_t file_size(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Seconds per phase and engine, for the summary.
PhaseSeconds g_secs;
std::map<std::string, uint64_t> g_size;

void fail(const char* what) {
  std::fprintf(stderr, "native_bench: %s\n", what);
  std::exit(1);
}

// ---- Kivo ------------------------------------------------------------------
struct Kivo {
  BrfOpen<Addr32>* f = nullptr;
  Brf<Addr32>* h = nullptr;
  std::vector<uint8_t> rec = std::vector<uint8_t>(kKey + kValue);
  void open() {
    brfinit<Addr32>();
    std::string base = dir() + "/kivo";
    uint16_t st = 0;
    f = brfopen<Addr32>(&st, base.c_str(), kBrfOptCreate, kKey + kValue, false, nullptr, nullptr, 0);
    if (!f) fail("kivo open");
    h = brfaccess<Addr32>(&st, f, 0, false);
    if (f->hdr.version != kBrfVersion && !brf_upd_ver(h)) fail("kivo header");
    if (get_le16(f->index->hdr) != 1) {
      bhdrinit(h->index);
      bhdrwrite(h->index);
    }
    BKeyDesc kd;
    kd.nseg = 1;
    kd.keylen = kKey;
    kd.seg[0] = BSeg{kSegText, kKey, 0};
    if (brfsetkey(h, &kd, true, false, nullptr) != kNtvOk) fail("kivo key");
  }
  void close() {
    brfdeaccess(h);
    brfclose(f);
  }
} kivo;

void KivoInsert(benchmark::State& s) {
  Data& d = data();
  kivo.open();
  for (auto _ : s)
    for (int i = 0; i < kRecords; ++i) {
      std::memcpy(kivo.rec.data(), d.keys[size_t(i)].data(), kKey);
      std::memcpy(kivo.rec.data() + kKey, d.values[size_t(i)].data(), kValue);
      if (brfput(kivo.h, kivo.rec.data(), kivo.rec.size()) != kNtvOk) fail("kivo put");
    }
}

void KivoRead(benchmark::State& s) {
  Data& d = data();
  size_t len = 0;
  for (auto _ : s)
    for (int i : d.probe) {
      if (brfseek(kivo.h, kSeekEqual, reinterpret_cast<const uint8_t*>(d.keys[size_t(i)].data()), kKey, kivo.rec.data(),
                  kivo.rec.size(), &len) != kNtvOk)
        fail("kivo read");
    }
}

void KivoScan(benchmark::State& s) {
  size_t len = 0;
  for (auto _ : s) {
    int n = 0;
    for (uint16_t st = brffirst(kivo.h, kivo.rec.data(), kivo.rec.size(), &len); st == kNtvOk;
         st = brfnext(kivo.h, kivo.rec.data(), kivo.rec.size(), &len))
      ++n;
    if (n != kRecords) fail("kivo scan count");
  }
  g_size["kivo.dat"] = file_size(dir() + "/kivo.dat");
  g_size["kivo.key"] = file_size(dir() + "/kivo.key");
  g_size["kivo"] = g_size["kivo.dat"] + g_size["kivo.key"];
}

void KivoDelete(benchmark::State& s) {
  Data& d = data();
  size_t len = 0;
  for (auto _ : s)
    for (int i : d.probe) {
      if (brfseek(kivo.h, kSeekEqual, reinterpret_cast<const uint8_t*>(d.keys[size_t(i)].data()), kKey, kivo.rec.data(),
                  kivo.rec.size(), &len) != kNtvOk ||
          brfdelete(kivo.h) != kNtvOk)
        fail("kivo delete");
    }
  kivo.close();
}

// ---- SQLite ----------------------------------------------------------------
struct Lite {
  sqlite3* db = nullptr;
  sqlite3_stmt *ins = nullptr, *get = nullptr, *scan = nullptr, *del = nullptr;
  void open() {
    if (sqlite3_open((dir() + "/sqlite.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k=?", -1, &get, nullptr);
    sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &scan, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM t WHERE k=?", -1, &del, nullptr);
  }
  void close() {
    for (sqlite3_stmt* st : {ins, get, scan, del}) sqlite3_finalize(st);
    sqlite3_close(db);
  }
} lite;

void SqliteInsert(benchmark::State& s) {
  Data& d = data();
  lite.open();
  for (auto _ : s)
    for (int i = 0; i < kRecords; ++i) {
      sqlite3_bind_blob(lite.ins, 1, d.keys[size_t(i)].data(), kKey, SQLITE_STATIC);
      sqlite3_bind_blob(lite.ins, 2, d.values[size_t(i)].data(), kValue, SQLITE_STATIC);
      if (sqlite3_step(lite.ins) != SQLITE_DONE) fail("sqlite insert");
      sqlite3_reset(lite.ins);
    }
}

void SqliteRead(benchmark::State& s) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      sqlite3_bind_blob(lite.get, 1, d.keys[size_t(i)].data(), kKey, SQLITE_STATIC);
      if (sqlite3_step(lite.get) != SQLITE_ROW) fail("sqlite read");
      benchmark::DoNotOptimize(sqlite3_column_blob(lite.get, 0));
      sqlite3_reset(lite.get);
    }
}

void SqliteScan(benchmark::State& s) {
  for (auto _ : s) {
    int n = 0;
    while (sqlite3_step(lite.scan) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(lite.scan, 1));
      ++n;
    }
    sqlite3_reset(lite.scan);
    if (n != kRecords) fail("sqlite scan count");
  }
  g_size["sqlite"] = file_size(dir() + "/sqlite.db");
}

void SqliteDelete(benchmark::State& s) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      sqlite3_bind_blob(lite.del, 1, d.keys[size_t(i)].data(), kKey, SQLITE_STATIC);
      if (sqlite3_step(lite.del) != SQLITE_DONE) fail("sqlite delete");
      sqlite3_reset(lite.del);
    }
  lite.close();
}

// ---- LMDB ------------------------------------------------------------------
struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  void open() {
    std::string p = dir() + "/lmdb";
    std::filesystem::create_directory(p);
    if (mdb_env_create(&env) || mdb_env_set_mapsize(env, size_t(1) << 31) ||
        mdb_env_open(env, p.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0600))
      fail("lmdb open");
    MDB_txn* t;
    mdb_txn_begin(env, nullptr, 0, &t);
    mdb_dbi_open(t, nullptr, 0, &dbi);
    mdb_txn_commit(t);
  }
  void close() { mdb_env_close(env); }
} lmdb;

void LmdbInsert(benchmark::State& s) {
  Data& d = data();
  lmdb.open();
  for (auto _ : s)
    for (int i = 0; i < kRecords; ++i) {
      MDB_txn* t;
      MDB_val k{kKey, d.keys[size_t(i)].data()}, v{kValue, d.values[size_t(i)].data()};
      if (mdb_txn_begin(lmdb.env, nullptr, 0, &t) || mdb_put(t, lmdb.dbi, &k, &v, 0) || mdb_txn_commit(t))
        fail("lmdb insert");
    }
}

void LmdbRead(benchmark::State& s) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      MDB_txn* t;
      MDB_val k{kKey, d.keys[size_t(i)].data()}, v;
      if (mdb_txn_begin(lmdb.env, nullptr, MDB_RDONLY, &t) || mdb_get(t, lmdb.dbi, &k, &v)) fail("lmdb read");
      benchmark::DoNotOptimize(v.mv_data);
      mdb_txn_abort(t);
    }
}

void LmdbScan(benchmark::State& s) {
  for (auto _ : s) {
    MDB_txn* t;
    MDB_cursor* c;
    MDB_val k, v;
    int n = 0;
    mdb_txn_begin(lmdb.env, nullptr, MDB_RDONLY, &t);
    mdb_cursor_open(t, lmdb.dbi, &c);
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) ++n;
    mdb_cursor_close(c);
    mdb_txn_abort(t);
    if (n != kRecords) fail("lmdb scan count");
  }
  g_size["lmdb"] = file_size(dir() + "/lmdb/data.mdb");
}

void LmdbDelete(benchmark::State& s) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      MDB_txn* t;
      MDB_val k{kKey, d.keys[size_t(i)].data()};
      if (mdb_txn_begin(lmdb.env, nullptr, 0, &t) || mdb_del(t, lmdb.dbi, &k, nullptr) || mdb_txn_commit(t))
        fail("lmdb delete");
    }
  lmdb.close();
}

}  // namespace

int main(int argc, char** argv) {
  data();
  const struct {
    const char* engine;
    void (*fn[4])(benchmark::State&);
  } engines[] = {
      {"kivo", {KivoInsert, KivoRead, KivoScan, KivoDelete}},
      {"sqlite", {SqliteInsert, SqliteRead, SqliteScan, SqliteDelete}},
      {"lmdb", {LmdbInsert, LmdbRead, LmdbScan, LmdbDelete}},
  };
  const char* phases[] = {"insert", "read", "scan", "delete"};
  for (const auto& e : engines)
    for (int p = 0; p < 4; ++p)
      benchmark::RegisterBenchmark((std::string(e.engine) + "/" + phases[p]).c_str(), e.fn[p])
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  PhaseReport rep(g_secs);
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\n%d records of %d bytes under %d-byte random keys\n", kRecords, kKey + kValue, kKey);
  std::printf("%-8s %14s %14s %14s %12s %12s\n", "phase", "kivo op/s", "sqlite op/s", "lmdb op/s", "sqlite/kivo",
              "lmdb/kivo");
  for (const char* p : phases) {
    auto& t = g_secs[p];
    auto ops = [&](const char* e) { return t[e] > 0 ? kRecords / t[e] : 0.0; };
    std::printf("%-8s %14.0f %14.0f %14.0f %12.2f %12.2f\n", p, ops("kivo"), ops("sqlite"), ops("lmdb"),
                t["kivo"] > 0 ? t["sqlite"] / t["kivo"] : 0.0, t["kivo"] > 0 ? t["lmdb"] / t["kivo"] : 0.0);
  }
  std::printf("(ratios above 1: kivo is faster)\n");
  std::printf("file size after insert: kivo %llu, sqlite %llu, lmdb %llu bytes (kivo/sqlite %.2f)\n",
              (unsigned long long)g_size["kivo"], (unsigned long long)g_size["sqlite"],
              (unsigned long long)g_size["lmdb"],
              g_size["sqlite"] ? double(g_size["kivo"]) / double(g_size["sqlite"]) : 0.0);
  std::printf("kivo: .dat %llu bytes (%d records of %d + 16 bytes of header and trailer, and the file header), "
              ".key %llu bytes\n",
              (unsigned long long)g_size["kivo.dat"], kRecords, kKey + kValue, (unsigned long long)g_size["kivo.key"]);
  std::filesystem::remove_all(dir());
  return 0;
}
