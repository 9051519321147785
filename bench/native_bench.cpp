// Native indexed files against SQLite and LMDB on the same data.
//
// KIVO_BENCH_RECORDS records (default 200,000) of 100 bytes under 16-byte
// random keys (the key is the record's first 16 bytes, as in every native
// file; the peers store the key and the other 84 bytes as key and value).
// Each engine runs insert, random keyed read, key-order scan and delete,
// one operation per call, and every engine does the same work:
// - nothing is synced: Kivo's record files never sync on their own;
//   SQLite runs with journal_mode OFF and synchronous OFF, each statement
//   its own transaction; LMDB with MDB_NOSYNC | MDB_NOMETASYNC, one
//   transaction per operation;
// - every record read is copied, key and value, into a 100-byte record
//   buffer of the caller's, which is then consumed (benchmark::DoNotOptimize):
//   Kivo's calls copy the record themselves; the peers copy the key they
//   asked for (read) or were given (scan) and the value they got;
// - the reads are warmed up: before the timed reads each engine walks its
//   whole file once, untimed, the same way as the scan;
// - all three read through a mapping that holds the whole file (but for
//   "sqlite-nomap" below): Kivo maps
//   its files itself, LMDB maps 2 GiB, and SQLite gets mmap_size 2 GiB (its
//   default is none: every page it reads then goes through its 2 MB page
//   cache, a tenth of the file at 200,000 records). SQLite's page cache
//   stays at its default 2 MB, where it holds only the pages being written:
//   a cache_size that holds the whole file made it slower, most on inserts
//   (a commit that grows the file walks the whole cache; at 600,000 records
//   its inserts took 2 to 3 times as long), with or without the mapping;
// - a delete is the engine's cheapest delete by key: SQLite's DELETE and
//   LMDB's mdb_del by key; Kivo's delete removes the current record, so it
//   seeks it first (and copies it).
// The bulk phases, Kivo against SQLite on the same rows (nothing synced,
// SQLite with journal_mode OFF and synchronous OFF):
// - import: a flat file of one record a line (the 16-byte key and the 84
//   bytes in letters) into a new file without index, read and written in
//   this process: Kivo's import of the command line (flat_import), SQLite
//   inserting each line as key and value in one transaction, as its shell's
//   ".import" does;
// - index: the key built over the imported records: Kivo adding the key to
//   the file, SQLite's CREATE INDEX on the key column.
// Every phase runs KIVO_BENCH_ROUNDS times (default 5), the engines taking
// turns within each round on new files, and the figures are the medians.
// SQLite runs three times: "sqlite" in its default locking mode, where
// every statement takes and drops the file lock and checks for a hot
// journal and for another writer's change; "sqlite-excl" with locking_mode
// EXCLUSIVE, which takes the lock once and keeps it (the gap between the
// two is that per-statement cost); and "sqlite-nomap", the default locking
// mode without the mapping (SQLite's own default: every page read through
// its page cache).
// Every engine's rows are counted after its inserts (every record there),
// after its deletes (none left) and after the import (every line a row),
// and each scan counts every record; a count that differs ends the
// benchmark as failed.
// Prints each figure, the ratios and the file sizes.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "nativefs/nativefs_testseam.h"
#include "nativefs/nativefs.h"
#include "bench_env.h"
#include "bench_table.h"
#include "brf_bench.h"
#include "phase_report.h"
#include "program/bi.h"

namespace {

int g_records = 200000;  // KIVO_BENCH_RECORDS
int g_rounds = 5;        // KIVO_BENCH_ROUNDS
constexpr int kKey = 16, kValue = 84, kRec = kKey + kValue;

struct Data {
  std::vector<uint8_t> recs;  // the records back to back, in insertion order; the key first
  std::vector<int> probe;     // random order of reads and deletes
  Data() {
    std::mt19937_64 rng(20261213);
    recs.resize(size_t(g_records) * kRec);
    std::unordered_set<std::string> seen;
    seen.reserve(size_t(g_records));
    for (int i = 0; i < g_records;) {
      uint8_t* r = recs.data() + size_t(i) * kRec;
      for (int j = 0; j < kKey; ++j) r[j] = uint8_t(rng());
      if (seen.emplace(reinterpret_cast<const char*>(r), kKey).second) ++i;
    }
    for (int i = 0; i < g_records; ++i)
      for (int j = kKey; j < kRec; ++j) recs[size_t(i) * kRec + size_t(j)] = uint8_t('a' + rng() % 26);
    for (int i = 0; i < g_records; ++i) probe.push_back(i);
    std::shuffle(probe.begin(), probe.end(), rng);
  }
  // The records as lines of letters for the import: each key byte as a
  // letter (the keys stay distinct but for a chance of about 1e-12).
  std::string flat() const {
    std::string out;
    out.reserve(size_t(g_records) * (kRec + 1));
    for (int i = 0; i < g_records; ++i) {
      for (int j = 0; j < kKey; ++j) out.push_back(char('a' + recs[size_t(i) * kRec + size_t(j)] % 26));
      out.append(reinterpret_cast<const char*>(value(i)), kValue);
      out.push_back('\n');
    }
    return out;
  }
  const uint8_t* rec(int i) const { return recs.data() + size_t(i) * kRec; }
  const uint8_t* key(int i) const { return rec(i); }
  const uint8_t* value(int i) const { return rec(i) + kKey; }
};

Data& data() {
  static Data d;
  return d;
}

void remove_files(const std::string& base, std::initializer_list<const char*> exts) {
  for (const char* e : exts) std::remove((base + e).c_str());
}

uint64_t file_size(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Seconds per phase and engine, for the summary.
PhaseSeconds g_secs;
std::map<std::string, uint64_t> g_size;

void fail(const char* what) {
  std::fprintf(stderr, "native_bench: %s failed\n", what);
  std::exit(1);
}

// An engine's row count after a phase, checked.
void check_count(const char* engine, const char* after, int64_t count, int64_t want) {
  bench_check(count == want, "native_bench",
              std::string(engine) + " holds " + std::to_string(count) + " rows after " + after + ", not " +
                  std::to_string(want));
}

// The caller's record buffer every engine copies a record read into.
struct Record {
  std::vector<uint8_t> buf = std::vector<uint8_t>(kRec);
  void copy(const void* key, size_t klen, const void* value, size_t vlen) {
    if (klen != kKey || vlen != kValue) fail("record length");
    std::memcpy(buf.data(), key, kKey);
    std::memcpy(buf.data() + kKey, value, kValue);
    consume();
  }
  void consume() { benchmark::DoNotOptimize(buf.data()); }
};

// ---- Kivo ------------------------------------------------------------------
struct Kivo {
  BrfOpen<Addr32>* f = nullptr;
  Brf<Addr32>* h = nullptr;
  Record rec;
  void open() {
    BrfBench b = brf_bench_create(bench_dir() + "/kivo", kRec, kKey, fail);
    f = b.f;
    h = b.h;
  }
  void close() {
    brfdeaccess(h);
    brfclose(f);
    remove_files(bench_dir() + "/kivo", {".dat", ".key"});
  }
  int scan() {
    size_t len = 0;
    int n = 0;
    for (uint16_t st = brffirst(h, rec.buf.data(), kRec, &len); st == kNtvOk;
         st = brfnext(h, rec.buf.data(), kRec, &len)) {
      rec.consume();
      ++n;
    }
    return n;
  }
} kivo;

void KivoInsert(benchmark::State& s) {
  Data& d = data();
  kivo.open();
  for (auto _ : s)
    for (int i = 0; i < g_records; ++i)
      if (brfput(kivo.h, d.rec(i), kRec) != kNtvOk) fail("kivo put");
  check_count("kivo", "its inserts", kivo.scan(), g_records);
}

void KivoRead(benchmark::State& s) {
  Data& d = data();
  size_t len = 0;
  if (kivo.scan() != g_records) fail("kivo warm-up");
  for (auto _ : s)
    for (int i : d.probe) {
      if (brfseek(kivo.h, kSeekEqual, d.key(i), kKey, kivo.rec.buf.data(), kRec, &len) != kNtvOk) fail("kivo read");
      kivo.rec.consume();
    }
}

void KivoScan(benchmark::State& s) {
  for (auto _ : s)
    if (kivo.scan() != g_records) fail("kivo scan count");
  g_size["kivo.dat"] = file_size(bench_dir() + "/kivo.dat");
  g_size["kivo.key"] = file_size(bench_dir() + "/kivo.key");
  g_size["kivo"] = g_size["kivo.dat"] + g_size["kivo.key"];
}

void KivoDelete(benchmark::State& s) {
  Data& d = data();
  size_t len = 0;
  for (auto _ : s)
    for (int i : d.probe) {
      if (brfseek(kivo.h, kSeekEqual, d.key(i), kKey, kivo.rec.buf.data(), kRec, &len) != kNtvOk ||
          brfdelete(kivo.h) != kNtvOk)
        fail("kivo delete");
    }
  check_count("kivo", "its deletes", kivo.scan(), 0);
  kivo.close();
}

// ---- SQLite ----------------------------------------------------------------
struct Lite {
  const char* name;
  const char* locking;  // PRAGMA locking_mode
  bool mapped;          // the file read through a mapping (mmap_size)
  Lite(const char* n, const char* mode, bool map) : name(n), locking(mode), mapped(map) {}
  sqlite3* db = nullptr;
  sqlite3_stmt *ins = nullptr, *get = nullptr, *scan = nullptr, *del = nullptr;
  Record rec;
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql.c_str());
  }
  void prepare(const char* sql, sqlite3_stmt** st) {
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) fail(sql);
  }
  void open() {
    if (sqlite3_open((bench_dir() + "/" + name + ".db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec(std::string("PRAGMA locking_mode=") + locking);
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    if (mapped) exec("PRAGMA mmap_size=" + std::to_string(int64_t(1) << 31));  // the whole file; the page cache stays at 2 MB
    exec("CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
    prepare("INSERT INTO t VALUES(?,?)", &ins);
    prepare("SELECT v FROM t WHERE k=?", &get);
    prepare("SELECT k, v FROM t ORDER BY k", &scan);
    prepare("DELETE FROM t WHERE k=?", &del);
  }
  void close() {
    for (sqlite3_stmt* st : {ins, get, scan, del}) sqlite3_finalize(st);
    sqlite3_close(db);
    remove_files(bench_dir() + "/" + name, {".db"});
  }
  // The table's rows, counted by SQLite.
  int64_t count() {
    sqlite3_stmt* st = nullptr;
    prepare("SELECT count(*) FROM t", &st);
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  }
  int walk() {
    int n = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      rec.copy(sqlite3_column_blob(scan, 0), size_t(sqlite3_column_bytes(scan, 0)), sqlite3_column_blob(scan, 1),
               size_t(sqlite3_column_bytes(scan, 1)));
      ++n;
    }
    sqlite3_reset(scan);
    return n;
  }
};
Lite lite{"sqlite", "NORMAL", true}, lite_excl{"sqlite-excl", "EXCLUSIVE", true},
    lite_nomap{"sqlite-nomap", "NORMAL", false};

void SqliteInsert(benchmark::State& s, Lite& l) {
  Data& d = data();
  l.open();
  for (auto _ : s)
    for (int i = 0; i < g_records; ++i) {
      sqlite3_bind_blob(l.ins, 1, d.key(i), kKey, SQLITE_STATIC);
      sqlite3_bind_blob(l.ins, 2, d.value(i), kValue, SQLITE_STATIC);
      if (sqlite3_step(l.ins) != SQLITE_DONE) fail("sqlite insert");
      sqlite3_reset(l.ins);
    }
  check_count(l.name, "its inserts", l.count(), g_records);
}

void SqliteRead(benchmark::State& s, Lite& l) {
  Data& d = data();
  if (l.walk() != g_records) fail("sqlite warm-up");
  for (auto _ : s)
    for (int i : d.probe) {
      sqlite3_bind_blob(l.get, 1, d.key(i), kKey, SQLITE_STATIC);
      if (sqlite3_step(l.get) != SQLITE_ROW) fail("sqlite read");
      l.rec.copy(d.key(i), kKey, sqlite3_column_blob(l.get, 0), size_t(sqlite3_column_bytes(l.get, 0)));
      sqlite3_reset(l.get);
    }
}

void SqliteScan(benchmark::State& s, Lite& l) {
  for (auto _ : s)
    if (l.walk() != g_records) fail("sqlite scan count");
  g_size[l.name] = file_size(bench_dir() + "/" + l.name + ".db");
}

void SqliteDelete(benchmark::State& s, Lite& l) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      sqlite3_bind_blob(l.del, 1, d.key(i), kKey, SQLITE_STATIC);
      if (sqlite3_step(l.del) != SQLITE_DONE) fail("sqlite delete");
      sqlite3_reset(l.del);
    }
  check_count(l.name, "its deletes", l.count(), 0);
  l.close();
}

// ---- LMDB ------------------------------------------------------------------
struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  Record rec;
  void open() {
    std::string p = bench_dir() + "/lmdb";
    std::filesystem::create_directory(p);
    if (mdb_env_create(&env) || mdb_env_set_mapsize(env, size_t(1) << 31) ||
        mdb_env_open(env, p.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0600))
      fail("lmdb open");
    MDB_txn* t;
    if (mdb_txn_begin(env, nullptr, 0, &t) || mdb_dbi_open(t, nullptr, 0, &dbi) || mdb_txn_commit(t))
      fail("lmdb dbi");
  }
  void close() {
    mdb_env_close(env);
    std::filesystem::remove_all(bench_dir() + "/lmdb");
  }
  int scan() {
    MDB_txn* t;
    MDB_cursor* c;
    MDB_val k, v;
    int n = 0;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &t) || mdb_cursor_open(t, dbi, &c)) fail("lmdb cursor");
    for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
      rec.copy(k.mv_data, k.mv_size, v.mv_data, v.mv_size);
      ++n;
    }
    mdb_cursor_close(c);
    mdb_txn_abort(t);
    return n;
  }
} lmdb;

void LmdbInsert(benchmark::State& s) {
  Data& d = data();
  lmdb.open();
  for (auto _ : s)
    for (int i = 0; i < g_records; ++i) {
      MDB_txn* t;
      MDB_val k{kKey, const_cast<uint8_t*>(d.key(i))}, v{kValue, const_cast<uint8_t*>(d.value(i))};
      if (mdb_txn_begin(lmdb.env, nullptr, 0, &t) || mdb_put(t, lmdb.dbi, &k, &v, 0) || mdb_txn_commit(t))
        fail("lmdb insert");
    }
  check_count("lmdb", "its inserts", lmdb.scan(), g_records);
}

void LmdbRead(benchmark::State& s) {
  Data& d = data();
  if (lmdb.scan() != g_records) fail("lmdb warm-up");
  for (auto _ : s)
    for (int i : d.probe) {
      MDB_txn* t;
      MDB_val k{kKey, const_cast<uint8_t*>(d.key(i))}, v;
      if (mdb_txn_begin(lmdb.env, nullptr, MDB_RDONLY, &t) || mdb_get(t, lmdb.dbi, &k, &v)) fail("lmdb read");
      lmdb.rec.copy(k.mv_data, k.mv_size, v.mv_data, v.mv_size);
      mdb_txn_abort(t);
    }
}

void LmdbScan(benchmark::State& s) {
  for (auto _ : s)
    if (lmdb.scan() != g_records) fail("lmdb scan count");
  g_size["lmdb"] = file_size(bench_dir() + "/lmdb/data.mdb");
}

void LmdbDelete(benchmark::State& s) {
  Data& d = data();
  for (auto _ : s)
    for (int i : d.probe) {
      MDB_txn* t;
      MDB_val k{kKey, const_cast<uint8_t*>(d.key(i))};
      if (mdb_txn_begin(lmdb.env, nullptr, 0, &t) || mdb_del(t, lmdb.dbi, &k, nullptr) || mdb_txn_commit(t))
        fail("lmdb delete");
    }
  check_count("lmdb", "its deletes", lmdb.scan(), 0);
  lmdb.close();
}

// ---- Import and index build -------------------------------------------------

const std::string& flat_path() {
  static const std::string p = [] {
    std::string path = bench_dir() + "/imp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::string text = data().flat();
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) fail("flat file");
    return path;
  }();
  return p;
}

void KivoImport(benchmark::State& s) {
  const std::string& in = flat_path();
  remove_files(in, {".dat", ".key"});
  std::fflush(stdout);
  for (auto _ : s)
    if (flat_import(in.c_str()) != 0) fail("kivo import");
}

void KivoIndex(benchmark::State& s) {
  const std::string& base = flat_path();
  uint16_t st = 0;
  BrfOpen<Addr64>* f = brfopen<Addr64>(&st, base.c_str(), kBrfOptCreate, 0, false, nullptr, nullptr, 0);
  Brf<Addr64>* h = f ? brfaccess<Addr64>(&st, f, 0, false) : nullptr;
  if (!h || !h->index) fail("kivo open for the index");
  if (get_le16(f->index->hdr) != 1) {
    bhdrinit(h->index);
    bhdrwrite(h->index);
  }
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = kKey;
  kd.seg[0] = BSeg{kSegText, uint8_t(kKey), 0};
  for (auto _ : s)
    if (brfsetkey(h, &kd, true, false, nullptr) != kNtvOk) fail("kivo index");
  // The last record imported is found by its key.
  uint8_t key[kKey];
  for (int j = 0; j < kKey; ++j) key[j] = uint8_t('a' + data().key(g_records - 1)[j] % 26);
  size_t len = 0;
  std::vector<uint8_t> buf(kRec + 1);
  if (brfseek(h, kSeekEqual, key, kKey, buf.data(), buf.size(), &len) != kNtvOk || len != kRec ||
      std::memcmp(buf.data() + kKey, data().value(g_records - 1), kValue) != 0)
    fail("kivo index lookup");
  int n = 0;
  for (uint16_t st2 = brffirst(h, buf.data(), buf.size(), &len); st2 == kNtvOk;
       st2 = brfnext(h, buf.data(), buf.size(), &len))
    ++n;
  check_count("kivo", "the import and the index build", n, g_records);
  brfdeaccess(h);
  brfclose(f);
  remove_files(base, {".dat", ".key"});
}

struct LiteBulk {
  sqlite3* db = nullptr;
  void exec(const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql.c_str());
  }
} lite_bulk;

// The lines of the flat file, read as an import reads them: in blocks,
// each line cut at its line feed.
template <class Fn>
void each_line(const std::string& path, Fn fn) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail("flat file open");
  std::vector<char> buf(size_t(1) << 16);
  std::string part;
  for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
    size_t at = 0;
    for (size_t i = 0; i < got; ++i)
      if (buf[i] == '\n') {
        if (part.empty()) {
          fn(buf.data() + at, i - at);
        } else {
          part.append(buf.data() + at, i - at);
          fn(part.data(), part.size());
          part.clear();
        }
        at = i + 1;
      }
    part.append(buf.data() + at, got - at);
  }
  std::fclose(f);
  if (!part.empty()) fn(part.data(), part.size());
}

void SqliteImport(benchmark::State& s) {
  const std::string path = bench_dir() + "/sqlite-imp.db";
  std::remove(path.c_str());
  LiteBulk& l = lite_bulk;
  if (sqlite3_open(path.c_str(), &l.db) != SQLITE_OK) fail("sqlite open");
  l.exec("PRAGMA journal_mode=OFF");
  l.exec("PRAGMA synchronous=OFF");
  l.exec("CREATE TABLE t(k BLOB, v BLOB)");
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(l.db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr) != SQLITE_OK) fail("sqlite prepare");
  for (auto _ : s) {
    l.exec("BEGIN");
    each_line(flat_path(), [&](const char* line, size_t len) {
      if (len != kRec) fail("sqlite import line");
      sqlite3_bind_blob(ins, 1, line, kKey, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 2, line + kKey, kValue, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite import");
      sqlite3_reset(ins);
    });
    l.exec("COMMIT");
  }
  sqlite3_finalize(ins);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(l.db, "SELECT count(*) FROM t", -1, &st, nullptr) != SQLITE_OK) fail("sqlite count");
  check_count("sqlite", "the import", sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1,
              int64_t(g_records) * int64_t(s.iterations()));
  sqlite3_finalize(st);
}

void SqliteIndex(benchmark::State& s) {
  LiteBulk& l = lite_bulk;
  for (auto _ : s) l.exec("CREATE UNIQUE INDEX tk ON t(k)");
  sqlite3_close(l.db);
  l.db = nullptr;
  std::remove((bench_dir() + "/sqlite-imp.db").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  g_records = bench_start(g_records);
  g_rounds = bench_count("KIVO_BENCH_ROUNDS", g_rounds);
  data();
  flat_path();
  const char* phases[] = {"insert", "read", "scan", "delete", "import", "index"};
  const char* engines[] = {"kivo", "sqlite", "sqlite-excl", "lmdb", "sqlite-nomap"};
  using Fn = std::function<void(benchmark::State&)>;
  auto lite_phases = [](Lite& l) {
    return std::vector<Fn>{[&l](benchmark::State& s) { SqliteInsert(s, l); },
                           [&l](benchmark::State& s) { SqliteRead(s, l); },
                           [&l](benchmark::State& s) { SqliteScan(s, l); },
                           [&l](benchmark::State& s) { SqliteDelete(s, l); }};
  };
  std::vector<Fn> fns[] = {
      {KivoInsert, KivoRead, KivoScan, KivoDelete, KivoImport, KivoIndex},
      lite_phases(lite),
      lite_phases(lite_excl),
      {LmdbInsert, LmdbRead, LmdbScan, LmdbDelete},
      lite_phases(lite_nomap),
  };
  fns[1].push_back(SqliteImport);
  fns[1].push_back(SqliteIndex);
  // Round by round, each engine its phases in order: the rounds interleave
  // the engines, so that a busy spell of the machine falls on all of them.
  for (int r = 0; r < g_rounds; ++r)
    for (int e = 0; e < 5; ++e)
      for (size_t p = 0; p < fns[e].size(); ++p)
        register_round(std::string(engines[e]) + "/" + phases[p], r, fns[e][p]);
  run_rounds(&argc, argv, g_secs);

  std::printf("\n%d records of %d bytes under %d-byte random keys; medians of %d rounds\n", g_records, kRec, kKey,
              g_rounds);
  std::printf("%-7s %11s %11s %11s %11s %12s %12s %12s %12s %12s\n", "phase", "kivo op/s", "sqlite", "sqlite-excl",
              "lmdb", "sqlite-nomap", "sqlite/kivo", "s-excl/kivo", "lmdb/kivo", "nomap/kivo");
  for (const char* p : phases) {
    auto& t = g_secs[p];
    auto ops = [&](const char* e) { return t[e] > 0 ? g_records / t[e] : 0.0; };
    auto ratio = [&](const char* e) { return t["kivo"] > 0 ? t[e] / t["kivo"] : 0.0; };
    std::printf("%-7s %11.0f %11.0f %11.0f %11.0f %12.0f %12.2f %12.2f %12.2f %12.2f\n", p, ops("kivo"),
                ops("sqlite"), ops("sqlite-excl"), ops("lmdb"), ops("sqlite-nomap"), ratio("sqlite"),
                ratio("sqlite-excl"), ratio("lmdb"), ratio("sqlite-nomap"));
  }
  std::printf("(time ratios; above 1: kivo is faster)\n");
  std::printf("file size after insert: kivo %llu, sqlite %llu, lmdb %llu bytes (kivo/sqlite %.2f)\n",
              (unsigned long long)g_size["kivo"], (unsigned long long)g_size["sqlite"],
              (unsigned long long)g_size["lmdb"],
              g_size["sqlite"] ? double(g_size["kivo"]) / double(g_size["sqlite"]) : 0.0);
  std::printf("kivo: .dat %llu bytes (%d records of %d + 16 bytes of header and trailer, and the file header), "
              ".key %llu bytes\n",
              (unsigned long long)g_size["kivo.dat"], g_records, kRec, (unsigned long long)g_size["kivo.key"]);
  return 0;
}
