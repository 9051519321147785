// The query run against its peers on the same data.
//
// sort: KIVO_BENCH_RECORDS records (default 1,000,000) with 10-letter
//   random keys are selected and sorted by the key under a run memory
//   (KIVO_BENCH_RUN_MEM, default 4,000,000 bytes) that forces disk work
//   files and a disk merge file (the disk threshold is the run memory). The
//   time runs from the query's start to the last pointer record delivered,
//   each pointer consumed. The peer is GNU sort of the same keys as text
//   lines (LC_ALL=C, -S the run memory, --parallel=1, -T the same
//   temporary directory, output to a file), timed from its start to its
//   exit. Both do the same input and output work: Kivo's selection loop
//   reads the same input file line by line, the sorted keys are written to
//   an output file, and the query's end (its work files removed) is timed
//   with it; both read their input from the page cache (read once, untimed,
//   before).
// select: a native file of KIVO_BENCH_RECORDS 64-byte records keyed by
//   region (2) and number (8); the query "1 AND (2 OR 3)" with condition 1
//   region = "07" (the key's leading segment: the loop starts at the
//   region and stops after it), 2 category = 'X' and 3 amount > 9000,
//   sorted by the 8-letter name (not a key field). The peer is SQLite with
//   the same rows and an index on (region, number), journal_mode OFF,
//   synchronous OFF, stepping "SELECT k FROM t WHERE region = '07' AND
//   (cat = 'X' OR amount > 9000) ORDER BY name" to the end, each key
//   consumed; and the same with the database read through a mapping
//   (mmap_size 1 GiB). All read their files through the page cache after
//   one untimed warm-up pass.
//   Kivo's side is the query module's selection, check and sort (pbqry)
//   over a read loop written here the way a compiled QUERY process reads
//   (a seek to the region, then the next records): the language's own
//   statement loop around it is not timed yet.
// Prints each figure and the ratios (peer time / Kivo time: above 1, Kivo
// is faster).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_session.h"
#include "brf_bench.h"
#include "foundation/coding.h"
#include "foundation/cv.h"
#include "nativefs/brf.h"
#include "phase_report.h"
#include "formats/pbfmt.h"
#include "procrt/pbqry.h"
#include "procrt/pbsort.h"
#include "program/bi.h"

extern char** environ;

namespace {

int g_records = 1000000;     // KIVO_BENCH_RECORDS
int g_run_mem = 4000000;     // KIVO_BENCH_RUN_MEM
constexpr int kKeyLen = 10;
constexpr uint32_t kScope = 1;
PhaseSeconds g_secs;

void fail(const char* what) {
  std::fprintf(stderr, "query_bench: %s failed\n", what);
  std::exit(1);
}

// ---- sort ------------------------------------------------------------------

struct SortData {
  std::vector<uint8_t> keys;  // g_records keys of kKeyLen letters
  std::string input, output;  // GNU sort's files
  SortData() {
    std::mt19937_64 rng(20261214);
    keys.resize(size_t(g_records) * kKeyLen);
    for (uint8_t& b : keys) b = uint8_t('A' + rng() % 26);
    input = bench_dir() + "/keys.txt";
    output = bench_dir() + "/sorted.txt";
    std::ofstream f(input, std::ios::binary);
    for (int i = 0; i < g_records; ++i) {
      f.write(reinterpret_cast<const char*>(keys.data()) + size_t(i) * kKeyLen, kKeyLen);
      f.put('\n');
    }
  }
};

SortData& sort_data() {
  static SortData d;
  return d;
}

// The selection loop of the sort query: the lines of the input file in
// reading order, each key with its line number.
struct SortLoop {
  std::FILE* in = nullptr;
  uint32_t next = 0;
  uint8_t rec[kKeyLen + 4] = {};
  char line[kKeyLen + 2] = {};
  SortLoop() : in(std::fopen(sort_data().input.c_str(), "rb")) {
    if (!in) fail("kivo sort input");
  }
  ~SortLoop() { std::fclose(in); }
  static int next_rec(PbQuery* q, bool) {
    auto* l = static_cast<SortLoop*>(q->owner);
    if (!std::fgets(l->line, sizeof l->line, l->in)) return 0;
    if (std::strlen(l->line) != kKeyLen + 1) fail("kivo sort input line");
    std::memcpy(l->rec, l->line, kKeyLen);
    put_le32(l->rec + kKeyLen, l->next++);
    return 1;
  }
};

// A query sorted by an ALPHA field of `len` bytes at `src`, reading by the
// 4-byte reference at `ref`.
std::unique_ptr<PbQuery> sort_query(void* owner, PbNextRec next, const uint8_t* src, uint16_t len, const uint8_t* ref,
                                    uint16_t ref_len) {
  auto q = std::make_unique<PbQuery>();
  q->scope = kScope;
  q->qid = pb_next_qid();
  q->owner = owner;
  q->next_rec = next;
  PbSortPart key;
  key.level = 1;
  key.type = kElemAlpha;
  key.src = src;
  key.len = len;
  PbSortPart count;
  count.len = 4;
  count.off = len;
  q->parts = {key, count};
  q->sort_len = uint16_t(len + 4);
  q->levels = 1;
  q->segs = {{ref, ref_len}};
  q->ref_len = ref_len;
  return q;
}

// Runs the query and consumes every pointer record; the count delivered.
int drain(PbQuery* q) {
  PbPtrCur cur;
  int n = 0;
  while (pb_get_nxt_ptr(q, &cur) == 1) {
    benchmark::DoNotOptimize(cur.rec);
    ++n;
  }
  pb_ptr_detach(&cur);
  return n;
}

void warm_input() {  // the input in the page cache
  std::ifstream f(sort_data().input, std::ios::binary);
  std::vector<char> buf(1 << 16);
  while (f.read(buf.data(), std::streamsize(buf.size())) || f.gcount() > 0) benchmark::DoNotOptimize(buf.data());
}

void KivoSort(benchmark::State& s) {
  sort_data();
  warm_input();
  std::string mem = std::to_string(g_run_mem);
  setenv("KIVO_RUN_MEM", mem.c_str(), 1);
  setenv("KIVO_DISK_SORT_THRESHOLD", mem.c_str(), 1);
  const std::string out_path = bench_dir() + "/kivo-sorted.txt";
  for (auto _ : s) {
    SortLoop loop;
    // The pointer record carries the key and the line number, so that the
    // sorted keys can be written out from it.
    auto q = sort_query(&loop, SortLoop::next_rec, loop.rec, kKeyLen, loop.rec, kKeyLen + 4);
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    if (!out) fail("kivo sort output");
    PbPtrCur cur;
    int n = 0;
    char line[kKeyLen + 1];
    line[kKeyLen] = '\n';
    while (pb_get_nxt_ptr(q.get(), &cur) == 1) {
      std::memcpy(line, cur.rec, kKeyLen);
      if (std::fwrite(line, 1, sizeof line, out) != sizeof line) fail("kivo sort write");
      ++n;
    }
    pb_ptr_detach(&cur);
    if (std::fclose(out) != 0) fail("kivo sort close");
    if (n != g_records) fail("kivo sort count");
    if (!q->ptr_on_disk) fail("kivo sort: the merge stayed in memory");
    pb_shutdown(q.release());
  }
  // Both wrote the same lines.
  std::ifstream a(out_path, std::ios::binary), b(sort_data().output, std::ios::binary);
  std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
  if (!sb.empty() && sa != sb) fail("kivo sort output differs from GNU sort's");
}

int run_gnu_sort() {
  SortData& d = sort_data();
  std::string mem = "-S" + std::to_string(g_run_mem) + "b";
  std::string tmp = "-T" + bench_dir();
  std::string out = "-o" + d.output;
  const char* argv[] = {"sort", mem.c_str(), "--parallel=1", tmp.c_str(), out.c_str(), d.input.c_str(), nullptr};
  std::vector<std::string> env_s = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (std::string& e : env_s) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "sort", nullptr, nullptr, const_cast<char**>(argv), env.data()) != 0) fail("spawn sort");
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) fail("GNU sort");
  return 1;
}

void GnuSort(benchmark::State& s) {
  sort_data();
  warm_input();
  for (auto _ : s) run_gnu_sort();
}

// ---- select ----------------------------------------------------------------

constexpr int kRec = 64;
enum : int { R_REGION = 0, R_NO = 2, R_CAT = 10, R_AMOUNT = 11, R_NAME = 15 };

struct SelectData {
  std::vector<uint8_t> recs;
  SelectData() {
    std::mt19937_64 rng(20261215);
    recs.resize(size_t(g_records) * kRec, ' ');
    for (int i = 0; i < g_records; ++i) {
      uint8_t* r = recs.data() + size_t(i) * kRec;
      char region[3];
      std::snprintf(region, sizeof region, "%02d", int(rng() % 20));
      std::memcpy(r + R_REGION, region, 2);
      char no[9];
      std::snprintf(no, sizeof no, "%08d", i);
      std::memcpy(r + R_NO, no, 8);
      r[R_CAT] = uint8_t("XYZW"[rng() % 4]);
      put_le32(r + R_AMOUNT, uint32_t(rng() % 10000));
      for (int j = 0; j < 8; ++j) r[R_NAME + j] = uint8_t('A' + rng() % 26);
    }
  }
  const uint8_t* rec(int i) const { return recs.data() + size_t(i) * kRec; }
};

SelectData& select_data() {
  static SelectData d;
  return d;
}

bool wanted(const uint8_t* r) { return r[R_CAT] == 'X' || get_le32(r + R_AMOUNT) > 9000; }

struct KivoFile {
  BrfOpen<Addr32>* f = nullptr;
  Brf<Addr32>* h = nullptr;
  void open() {
    BrfBench b = brf_bench_create(bench_dir() + "/pcf", kRec, kKeyLen, fail);
    f = b.f;
    h = b.h;
    SelectData& d = select_data();
    for (int i = 0; i < g_records; ++i)
      if (brfput(h, d.rec(i), kRec) != kNtvOk) fail("kivo put");
  }
} g_pcf;

// The generated read loop of the query: start at the region, stop after it.
struct SelectLoop {
  uint8_t rec[kRec] = {};
  bool started = false;
  static int next_rec(PbQuery* q, bool) {
    auto* l = static_cast<SelectLoop*>(q->owner);
    size_t len = 0;
    uint16_t st;
    if (!l->started) {
      l->started = true;
      uint8_t key[kKeyLen];
      std::memset(key, 0, sizeof key);
      std::memcpy(key, "07", 2);
      st = brfseek(g_pcf.h, kSeekEqual | kSeekGreater, key, kKeyLen, l->rec, kRec, &len);
    } else {
      st = brfnext(g_pcf.h, l->rec, kRec, &len);
    }
    return st == kNtvOk && std::memcmp(l->rec + R_REGION, "07", 2) == 0 ? 1 : 0;
  }
  static int check(PbQuery* q) {
    auto* l = static_cast<SelectLoop*>(q->owner);
    return wanted(l->rec) ? kPbAccept : kPbRejExpr;
  }
};

int g_selected = 0;

void KivoSelect(benchmark::State& s) {
  if (g_pcf.f == nullptr) g_pcf.open();
  unsetenv("KIVO_RUN_MEM");
  unsetenv("KIVO_DISK_SORT_THRESHOLD");
  bool warm = false;
  for (auto _ : s) {
    if (!warm) {  // one untimed pass over the file
      s.PauseTiming();
      SelectLoop loop;
      auto q = sort_query(&loop, SelectLoop::next_rec, loop.rec + R_NAME, 8, loop.rec + R_REGION, kKeyLen);
      q->check = SelectLoop::check;
      g_selected = drain(q.get());
      pb_shutdown(q.release());
      warm = true;
      s.ResumeTiming();
    }
    SelectLoop loop;
    auto q = sort_query(&loop, SelectLoop::next_rec, loop.rec + R_NAME, 8, loop.rec + R_REGION, kKeyLen);
    q->check = SelectLoop::check;
    if (drain(q.get()) != g_selected) fail("kivo select count");
    s.PauseTiming();
    pb_shutdown(q.release());
    s.ResumeTiming();
  }
}

struct Lite {
  const char* file;  // the database file in the bench directory
  bool mmap;         // the file read through a mapping (mmap_size)
  sqlite3* db = nullptr;
  sqlite3_stmt* sel = nullptr;
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  void open() {
    if (sqlite3_open((bench_dir() + "/" + file).c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec("PRAGMA journal_mode=OFF");
    exec("PRAGMA synchronous=OFF");
    if (mmap) exec("PRAGMA mmap_size=1073741824");
    exec("CREATE TABLE t(k BLOB, region TEXT, no TEXT, cat TEXT, amount INTEGER, name TEXT)");
    exec("CREATE INDEX t_key ON t(region, no)");
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?)", -1, &ins, nullptr) != SQLITE_OK) fail("prepare");
    exec("BEGIN");
    SelectData& d = select_data();
    for (int i = 0; i < g_records; ++i) {
      const uint8_t* r = d.rec(i);
      sqlite3_bind_blob(ins, 1, r, kKeyLen, SQLITE_STATIC);
      sqlite3_bind_text(ins, 2, reinterpret_cast<const char*>(r + R_REGION), 2, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, reinterpret_cast<const char*>(r + R_NO), 8, SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, reinterpret_cast<const char*>(r + R_CAT), 1, SQLITE_STATIC);
      sqlite3_bind_int(ins, 5, int(get_le32(r + R_AMOUNT)));
      sqlite3_bind_text(ins, 6, reinterpret_cast<const char*>(r + R_NAME), 8, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
      sqlite3_reset(ins);
    }
    exec("COMMIT");
    sqlite3_finalize(ins);
    if (sqlite3_prepare_v2(db,
                           "SELECT k FROM t WHERE region = '07' AND (cat = 'X' OR amount > 9000) ORDER BY name",
                           -1, &sel, nullptr) != SQLITE_OK)
      fail("prepare select");
  }
  int run() {
    int n = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(sel, 0));
      ++n;
    }
    sqlite3_reset(sel);
    return n;
  }
};
Lite g_lite{"select.db", false}, g_lite_mmap{"select-mmap.db", true};

void lite_select(benchmark::State& s, Lite& lite) {
  if (lite.db == nullptr) lite.open();
  if (lite.run() != g_selected) fail("sqlite warm-up count");
  for (auto _ : s)
    if (lite.run() != g_selected) fail("sqlite select count");
}
void SqliteSelect(benchmark::State& s) { lite_select(s, g_lite); }
void SqliteMmapSelect(benchmark::State& s) { lite_select(s, g_lite_mmap); }

}  // namespace

int main(int argc, char** argv) {
  program_install();
  bench_dir();
  g_records = bench_count("KIVO_BENCH_RECORDS", g_records);
  g_run_mem = bench_count("KIVO_BENCH_RUN_MEM", g_run_mem);
  bench_session("query_bench", "");
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> runs[] = {
      {"gnu-sort/sort", GnuSort},        {"kivo/sort", KivoSort}, {"kivo/select", KivoSelect},
      {"sqlite/select", SqliteSelect}, {"sqlite-mmap/select", SqliteMmapSelect}};
  // Each side once a round, the rounds interleaving the sides; the
  // figures are the medians of the rounds.
  const int rounds = bench_count("KIVO_BENCH_ROUNDS", 5);
  for (int r = 0; r < rounds; ++r)
    for (const auto& [name, fn] : runs)
      benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(r)).c_str(), fn)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  PhaseReport rep(g_secs);
  benchmark::RunSpecifiedBenchmarks(&rep);

  std::printf("\n%d records; sort run memory %d bytes; select: %d records selected; medians of %d rounds\n",
              g_records, g_run_mem, g_selected, rounds);
  std::printf("%-7s %12s %12s %8s\n", "phase", "kivo ms", "peer ms", "peer/kivo");
  auto line = [](const char* phase, const char* peer) {
    auto& t = g_secs[phase];
    std::printf("%-7s %12.1f %12.1f %8.2f  (%s)\n", phase, t["kivo"] * 1e3, t[peer] * 1e3,
                t["kivo"] > 0 ? t[peer] / t["kivo"] : 0.0, peer);
  };
  line("sort", "gnu-sort");
  line("select", "sqlite");
  line("select", "sqlite-mmap");
  std::printf("(time ratios; above 1: kivo is faster)\n"
              "(kivo's select is the query module's selection, check and sort over a read loop written in\n"
              " this benchmark, not yet a QUERY process run through the language's statements)\n");
  return 0;
}
