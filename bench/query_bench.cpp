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
// sorted: the same sort over the same keys read in key order (the input
//   file sorted beforehand, untimed): the query's runs come in its sort
//   order; against GNU sort of that file.
// sort-mem, sorted-mem: the same two sorts under a run memory that holds
//   the whole selection (64,000,000 bytes, GNU sort's -S the same): one
//   run, whose pointer file is a memory file written in one batch with its
//   index built bottom up from the run's order.
// select: a whole session of `kivo` started as a user starts it (kivo
//   -a=0XY -t=output -p=qb_top -d=XDB) over the data directory of a new
//   installation with the fixture application of bench/query-select.txt:
//   its OUTPUT process runs the ACTION process QB COPY over the saved QUERY process
//   QB PICK, which selects from QSEL (KIVO_BENCH_RECORDS 64-byte records
//   keyed by region (2) and number (8), written through the file manager)
//   the records of region "07" (the key's leading segment bounds the read
//   loop) whose amount (4 digits) is above "4000", sorted by the 8-letter
//   name (not a key field); QB COPY's detail frame writes each record's key
//   and name into the keyed file QOUT. The peer is the sqlite3 shell run
//   on a database of the same rows with a unique index on (region, number),
//   journal_mode OFF, synchronous OFF: "INSERT INTO out SELECT k, name FROM
//   t WHERE region = '07' AND amount > '4000' ORDER BY name" into a table
//   keyed by k; and the same with the database read through a mapping
//   (mmap_size 1 GiB). Each side is timed from its start to its exit, after
//   one untimed warm-up run; QOUT and out are emptied before each run
//   (untimed), and what each holds afterwards is checked against the
//   records the condition selects.
// start: the fixed part of the select's figures, each side's process doing
//   nothing: a kivo session running SUBR "COUNT ORDERS" (a jump and END)
//   against the sqlite3 shell running "SELECT 1".
// read: a whole kivo session (kivo -a=0XY -t=subr -p=qb_read -d=XDB)
//   running SUBR QB READ of bench/query-read.txt: KIVO_BENCH_RECORDS keyed
//   READs of QRD (64-byte records keyed by a binary number, written
//   through the file manager), every key once in a scattered order (the
//   number steps on by a stride of about 0.62 times the count, prime to
//   it, wrapping at the end), each record's amount (a binary) added to a
//   total the session hands back. The peer is the sqlite3 shell on a table
//   of the same rows keyed by the number (INTEGER PRIMARY KEY, the table's
//   own key; amount an INTEGER): the same keys in the same order made by
//   the shell's generate_series (the i-th key is i times the stride modulo
//   the count), each looked up by its key, the amounts summed; by default
//   and through a mapping (mmap_size 1 GiB).
// scan: the same files read in key order: QB SCAN's BEG READ ... END READ
//   loop adds up the amounts, against "SELECT sum(amount) FROM (SELECT
//   amount FROM r ORDER BY no)" (the table's own order, no sort).
//   Read and scan: each side timed from its start to its exit, each timed
//   run after an untimed warm-up run of its own in the same round (so every
//   timed run of either side finds the pages its warm-up left in the
//   cache), journal_mode OFF and synchronous OFF on SQLite's
//   side; both totals are checked against the records' sum.
// Prints each figure and the ratios (peer time / Kivo time: above 1, Kivo
// is faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_session.h"
#include "bench_spawn.h"
#include "bench_table.h"
#include "foundation/coding.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "nativefs/nativefs_testseam.h"
#include "phase_report.h"
#include "formats/formats.h"
#include "mkcmpl.h"
#include "executors/executors.h"
#include "executors/executors_testseam.h"
#include "program/bi.h"
#include "support/fmrecords.h"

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
  std::string sorted_input, sorted_output;  // the same keys in key order, and GNU sort's output of them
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
    sorted_input = bench_dir() + "/keys-sorted.txt";
    sorted_output = bench_dir() + "/sorted-sorted.txt";
    std::vector<std::string> lines;
    for (int i = 0; i < g_records; ++i)
      lines.emplace_back(reinterpret_cast<const char*>(keys.data()) + size_t(i) * kKeyLen, kKeyLen);
    std::sort(lines.begin(), lines.end());
    std::ofstream g(sorted_input, std::ios::binary);
    for (const std::string& l : lines) g << l << '\n';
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
  explicit SortLoop(const std::string& path) : in(std::fopen(path.c_str(), "rb")) {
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

void warm_input(const std::string& path) {  // the input in the page cache
  std::ifstream f(path, std::ios::binary);
  std::vector<char> buf(1 << 16);
  while (f.read(buf.data(), std::streamsize(buf.size())) || f.gcount() > 0) benchmark::DoNotOptimize(buf.data());
}

// The query's sort of the lines of `input`; what it wrote is checked
// against GNU sort's output of them.
void kivo_sort(benchmark::State& s, const std::string& input, const std::string& gnu_output, int run_mem,
               bool on_disk) {
  sort_data();
  warm_input(input);
  std::string mem = std::to_string(run_mem);
  setenv("KIVO_RUN_MEM", mem.c_str(), 1);
  setenv("KIVO_DISK_SORT_THRESHOLD", mem.c_str(), 1);
  const std::string out_path = bench_dir() + "/kivo-sorted.txt";
  for (auto _ : s) {
    SortLoop loop(input);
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
    if (q->ptr_on_disk != on_disk)
      fail(on_disk ? "kivo sort: the merge stayed in memory" : "kivo sort: the pointer file went to disk");
    if (!on_disk && pb_run_count(q.get()) != 1) fail("kivo sort: the selection took more than one run");
    pb_shutdown(q.release());
  }
  // Both wrote the same lines.
  std::ifstream a(out_path, std::ios::binary), b(gnu_output, std::ios::binary);
  std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
  if (!sb.empty() && sa != sb) fail("kivo sort output differs from GNU sort's");
}

// The run memory of the rows whose selection is one run: the pointer
// file is a memory file, written in one batch, its index built bottom up.
constexpr int kWholeRunMem = 64000000;

void KivoSort(benchmark::State& s) { kivo_sort(s, sort_data().input, sort_data().output, g_run_mem, true); }
void KivoSortedSort(benchmark::State& s) {
  kivo_sort(s, sort_data().sorted_input, sort_data().sorted_output, g_run_mem, true);
}
void KivoMemSort(benchmark::State& s) { kivo_sort(s, sort_data().input, sort_data().output, kWholeRunMem, false); }
void KivoMemSortedSort(benchmark::State& s) {
  kivo_sort(s, sort_data().sorted_input, sort_data().sorted_output, kWholeRunMem, false);
}

int run_gnu_sort(const std::string& input, const std::string& output, int run_mem = g_run_mem) {
  std::string mem = "-S" + std::to_string(run_mem) + "b";
  std::string tmp = "-T" + bench_dir();
  std::string out = "-o" + output;
  const char* argv[] = {"sort", mem.c_str(), "--parallel=1", tmp.c_str(), out.c_str(), input.c_str(), nullptr};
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
  warm_input(sort_data().input);
  for (auto _ : s) run_gnu_sort(sort_data().input, sort_data().output);
}
void GnuSortedSort(benchmark::State& s) {
  sort_data();
  warm_input(sort_data().sorted_input);
  for (auto _ : s) run_gnu_sort(sort_data().sorted_input, sort_data().sorted_output);
}
void GnuMemSort(benchmark::State& s) {
  sort_data();
  warm_input(sort_data().input);
  for (auto _ : s) run_gnu_sort(sort_data().input, sort_data().output, kWholeRunMem);
}
void GnuMemSortedSort(benchmark::State& s) {
  sort_data();
  warm_input(sort_data().sorted_input);
  for (auto _ : s) run_gnu_sort(sort_data().sorted_input, sort_data().sorted_output, kWholeRunMem);
}

// ---- select ----------------------------------------------------------------

constexpr int kRec = 64;
constexpr int kSelKey = 10;  // region and number
enum : int { R_REGION = 0, R_NO = 2, R_CAT = 10, R_AMOUNT = 11, R_NAME = 15 };
constexpr int kNameLen = 8;

struct SelectData {
  std::vector<uint8_t> recs;  // in key order
  std::string wanted;         // key and name of each selected record, in key order
  int selected = 0;
  SelectData() {
    std::mt19937_64 rng(20261215);
    recs.resize(size_t(g_records) * kRec, ' ');
    for (int i = 0; i < g_records; ++i) {
      uint8_t* r = recs.data() + size_t(i) * kRec;
      char text[16];
      std::snprintf(text, sizeof text, "%02d", int(rng() % 20));
      std::memcpy(r + R_REGION, text, 2);
      std::snprintf(text, sizeof text, "%08u", unsigned(i) % 100000000u);
      std::memcpy(r + R_NO, text, 8);
      r[R_CAT] = uint8_t("XYZW"[rng() % 4]);
      std::snprintf(text, sizeof text, "%04d", int(rng() % 10000));
      std::memcpy(r + R_AMOUNT, text, 4);
      for (int j = 0; j < kNameLen; ++j) r[R_NAME + j] = uint8_t('A' + rng() % 26);
    }
    // Written in key order, as a load of sorted records.
    std::vector<int> order(static_cast<size_t>(g_records));
    for (int i = 0; i < g_records; ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return std::memcmp(raw(a), raw(b), kSelKey) < 0; });
    std::vector<uint8_t> sorted(recs.size());
    for (int i = 0; i < g_records; ++i) std::memcpy(&sorted[size_t(i) * kRec], raw(order[size_t(i)]), kRec);
    recs.swap(sorted);
    for (int i = 0; i < g_records; ++i) {
      const uint8_t* r = rec(i);
      if (std::memcmp(r + R_REGION, "07", 2) != 0 || std::memcmp(r + R_AMOUNT, "4000", 4) <= 0) continue;
      wanted.append(reinterpret_cast<const char*>(r), kSelKey);
      wanted.append(reinterpret_cast<const char*>(r + R_NAME), kNameLen);
      ++selected;
    }
  }
  const uint8_t* raw(int i) const { return recs.data() + size_t(i) * kRec; }
  const uint8_t* rec(int i) const { return raw(i); }
};

SelectData& select_data() {
  static SelectData d;
  return d;
}

// A data file of application 0XY in the database XDB whose key 0, unique,
// is made of segments of the given lengths and type (text unless told) at
// the start of its records, as the file manager opens it: the key the
// dictionary describes (duplicates column "0", so flag 0x04 alone).
struct XdbFile {
  SDB sdb[2];
  KDB kdb;
  FDB fdb;
  XdbFile(const char* name, std::initializer_list<int> segs, uint8_t type = SDB_TEXT) {
    uint16_t off = 0, n = 0;
    for (int len : segs) {
      init_sdb_func(&sdb[n++], 0, off, uint16_t(len), type, ' ');
      off = uint16_t(off + len);
    }
    INIT_KDB(&kdb, 0, '+', 0x04, sdb, uint8_t(n));
    INIT_FDB(&fdb, FI_KIND_DISK, kRec, 0, &kdb, 1);
    INIT_DB_PATH(&fdb, "XDB", "0XY", "01", name, PATH_TYPE_DATA);
    fdb.fdb_acc = 15;
    fdb.fdb_shr = 0;
    // The structure date the compile gave the file in the dictionary.
    std::string file8 = name;
    file8.resize(8, ' ');
    uint8_t date[8];
    if (!mk_struct_date("0XY", "01", file8, date)) fail("the structure date of a select file");
    fdb.fdb_date[0] = get_le32(date);
    fdb.fdb_date[1] = get_le32(date + 4);
  }
};

// A whole kivo session over the benchmark's data directory, starting the
// process `proc` of type `type`; a failure ends the benchmark with what the
// session said.
void kivo_session(const char* type, const char* proc, double* cpu = nullptr) {
  const std::string& dir = bench_dir();
  const std::string log = dir + "/kivo.out";
  std::vector<std::string> args = {KIVO_BIN_PATH, "-a=0XY", std::string("-t=") + type, std::string("-p=") + proc,
                                   "-d=XDB"};
  std::vector<std::string> env = {"ZIVUVARO=" + dir, "HOME=" + dir, "PATH=/usr/bin:/bin", "LC_ALL=C", "TERM=xterm"};
  if (spawn_wait(args, env, log, cpu) != 0) {
    std::ifstream f(log);
    std::string said((std::istreambuf_iterator<char>(f)), {});
    std::fprintf(stderr, "query_bench: kivo -t=%s -p=%s failed:\n%s\n", type, proc, said.c_str());
    std::exit(1);
  }
}

// The records of a keyed file written through the file manager, in key
// order, record i from rec(i).
void load_xdb(XdbFile& f, const std::string& name, const std::function<const uint8_t*(int)>& rec_of) {
  if (!fm_open(&f.fdb, 0)) fail(("kivo open of " + name + " (status " + std::to_string(f.fdb.fdb_stat) + ")").c_str());
  ARB* a = f.fdb.fdb_arb;
  std::vector<uint8_t> rec(kRec);
  for (int i = 0; i < g_records; ++i) {
    std::memcpy(rec.data(), rec_of(i), kRec);
    a->arb_rec = rec.data();
    a->arb_rlen = kRec;
    a->arb_key_no = 0;
    a->arb_mod = 0;
    if (!fm_write(a)) fail(("kivo write of " + name).c_str());
  }
  a->arb_mod = 0;
  if (!fm_close(a)) fail(("kivo close of " + name).c_str());
}

// The records of QSEL, in key order.
void load_qsel() {
  XdbFile f("QSEL", {2, 8});  // region, number
  load_xdb(f, "QSEL", [](int i) { return select_data().rec(i); });
}

// What QOUT holds: key and name of each record, in key order.
std::string qout_records() {
  XdbFile f("QOUT", {kSelKey});
  f.fdb.fdb_acc = 1;
  f.fdb.fdb_shr = 15;
  std::string out;
  for (const std::string& r : fm_records(f.fdb, kRec)) {
    if (r.rfind("open failed", 0) == 0) fail(("kivo QOUT: " + r).c_str());
    out += r.substr(0, kSelKey + kNameLen);
  }
  return out;
}

// QOUT emptied for the next run: its files removed, then created anew by a
// session (untimed).
void clear_qout() {
  for (const char* ext : {".dat", ".key"}) std::remove((bench_dir() + "/XDB/0XY/Data/QOUT" + ext).c_str());
  kivo_session("subr", "qb_clear");
}

bool g_qsel_loaded = false;
std::vector<double> g_select_cpu;  // the timed kivo sessions' processor seconds

void KivoSelect(benchmark::State& s) {
  if (!g_qsel_loaded) {
    kivo_session("subr", "qb_setup");
    load_qsel();
    g_qsel_loaded = true;
    clear_qout();
    kivo_session("output", "qb_top");  // warm-up, untimed
  }
  for (auto _ : s) {
    s.PauseTiming();
    clear_qout();
    s.ResumeTiming();
    double cpu = 0;
    kivo_session("output", "qb_top", &cpu);
    g_select_cpu.push_back(cpu);
  }
  if (qout_records() != select_data().wanted) fail("kivo select: QOUT does not hold the selected records");
}

// The same select through the sqlite3 shell: the rows in table t with a
// unique index on (region, no), the selected keys and names inserted in
// name order into table out, keyed by k.
struct Lite {
  const char* file;  // the database file in the bench directory
  bool mmap;         // the file read through a mapping (mmap_size)
  bool made = false;
  std::string path() const { return bench_dir() + "/" + file; }
  void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  // The database made: journal and syncing off, the tables of `ddl`, and
  // g_records rows inserted in one transaction through `insert`, bind(ins,
  // i) binding row i's values.
  template <class Bind>
  void fill(std::initializer_list<const char*> ddl, const char* insert, Bind bind) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path().c_str(), &db) != SQLITE_OK) fail("sqlite open");
    exec(db, "PRAGMA journal_mode=OFF");
    exec(db, "PRAGMA synchronous=OFF");
    for (const char* sql : ddl) exec(db, sql);
    sqlite3_stmt* ins = nullptr;
    if (sqlite3_prepare_v2(db, insert, -1, &ins, nullptr) != SQLITE_OK) fail("prepare");
    exec(db, "BEGIN");
    for (int i = 0; i < g_records; ++i) {
      bind(ins, i);
      if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
      sqlite3_reset(ins);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(ins);
    sqlite3_close(db);
    made = true;
  }
  void make() {
    const SelectData& d = select_data();
    fill({"CREATE TABLE t(k BLOB, region TEXT, no TEXT, cat TEXT, amount TEXT, name TEXT)",
          "CREATE UNIQUE INDEX t_key ON t(region, no)", "CREATE TABLE out(k BLOB PRIMARY KEY, name TEXT)"},
         "INSERT INTO t VALUES(?,?,?,?,?,?)", [&](sqlite3_stmt* ins, int i) {
           auto text = [&](int col, const uint8_t* p, int n) {
             sqlite3_bind_text(ins, col, reinterpret_cast<const char*>(p), n, SQLITE_STATIC);
           };
           const uint8_t* r = d.rec(i);
           sqlite3_bind_blob(ins, 1, r, kSelKey, SQLITE_STATIC);
           text(2, r + R_REGION, 2);
           text(3, r + R_NO, 8);
           text(4, r + R_CAT, 1);
           text(5, r + R_AMOUNT, 4);
           text(6, r + R_NAME, kNameLen);
         });
  }
  // Empties out (untimed) or reads it back as key and name in key order.
  std::string out(bool clear) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path().c_str(), &db) != SQLITE_OK) fail("sqlite open");
    std::string all;
    if (clear) {
      exec(db, "DELETE FROM out");
    } else {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT k, name FROM out ORDER BY k", -1, &q, nullptr) != SQLITE_OK) fail("prepare");
      while (sqlite3_step(q) == SQLITE_ROW) {
        all.append(static_cast<const char*>(sqlite3_column_blob(q, 0)), size_t(sqlite3_column_bytes(q, 0)));
        all.append(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), size_t(sqlite3_column_bytes(q, 1)));
      }
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return all;
  }
  void run() {
    std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; ";
    if (mmap) sql += "PRAGMA mmap_size=1073741824; ";
    sql += "INSERT INTO out SELECT k, name FROM t WHERE region = '07' AND amount > '4000' ORDER BY name;";
    if (spawn_wait({"sqlite3", path(), sql}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, bench_dir() + "/sqlite.out") != 0)
      fail("the sqlite3 shell");
  }
};
Lite g_lite{"select.db", false}, g_lite_mmap{"select-mmap.db", true};

void lite_select(benchmark::State& s, Lite& lite) {
  if (!lite.made) {
    lite.make();
    lite.out(true);
    lite.run();  // warm-up, untimed
  }
  for (auto _ : s) {
    s.PauseTiming();
    lite.out(true);
    s.ResumeTiming();
    lite.run();
  }
  if (lite.out(false) != select_data().wanted) fail("sqlite select: out does not hold the selected rows");
}
void SqliteSelect(benchmark::State& s) { lite_select(s, g_lite); }

// The fixed cost of each side's process, inside the select's figures: a
// kivo session running a process that does nothing (COUNT ORDERS of
// orders-run.txt) and the sqlite3 shell running "SELECT 1".
void KivoStart(benchmark::State& s) {
  for (auto _ : s) kivo_session("subr", "count_orders");
}
int64_t last_number(const std::string& path, std::string* said);
void SqliteStart(benchmark::State& s) {
  for (auto _ : s)
    if (spawn_wait({"sqlite3", ":memory:", "SELECT 1;"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"},
                   bench_dir() + "/sqlite.out") != 0)
      fail("the sqlite3 shell");
  std::string said;
  bench_check(last_number(bench_dir() + "/sqlite.out", &said) == 1, "query_bench",
              "the sqlite3 shell's SELECT 1 answered " + said);
}
void SqliteMmapSelect(benchmark::State& s) { lite_select(s, g_lite_mmap); }

// ---- read and scan -----------------------------------------------------

constexpr int kReadKey = 4;  // QR-NO, a binary; then QR-AMT (a binary) and QR-NAME (8)

struct ReadData {
  std::vector<uint8_t> recs;  // in key order: number i at i
  int64_t total = 0;          // the sum of the amounts
  int stride = 0;             // the scattered order's step, prime to the count
  ReadData() {
    std::mt19937_64 rng(20261216);
    recs.resize(size_t(g_records) * kRec, ' ');
    for (int i = 0; i < g_records; ++i) {
      uint8_t* r = recs.data() + size_t(i) * kRec;
      put_le32(r, uint32_t(i));
      int amount = int(rng() % 10000);
      total += amount;
      put_le32(r + kReadKey, uint32_t(amount));
      for (int j = 0; j < kNameLen; ++j) r[kReadKey + 4 + j] = uint8_t('A' + rng() % 26);
    }
    stride = int(int64_t(g_records) * 618 / 1000);
    while (std::gcd(stride, g_records) != 1) ++stride;
    stride %= g_records;
  }
  const uint8_t* rec(int i) const { return recs.data() + size_t(i) * kRec; }
};

ReadData& read_data() {
  static ReadData d;
  return d;
}

// The records of QRD, in key order.
void load_qrd() {
  XdbFile f("QRD", {kReadKey}, SDB_BINARY);
  load_xdb(f, "QRD", [](int i) { return read_data().rec(i); });
}

// The last line of a file as a number; what the file holds when it is not.
int64_t last_number(const std::string& path, std::string* said) {
  std::ifstream f(path);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  *said = last;
  char* end = nullptr;
  double v = std::strtod(last.c_str(), &end);
  if (last.empty() || end == last.c_str()) return -1;
  return int64_t(v + 0.5);
}

bool g_qrd_loaded = false;
std::vector<double> g_read_cpu;  // the timed read sessions' processor seconds

// One kivo session of `proc`; the total it handed back is checked.
void kivo_total(const char* proc, double* cpu) {
  const std::string out = bench_dir() + "/run.out";
  std::remove(out.c_str());
  kivo_session("subr", proc, cpu);
  std::string said;
  if (last_number(out, &said) != read_data().total)
    fail(("kivo " + std::string(proc) + ": the total " + said + " is not the records' sum " +
          std::to_string(read_data().total)).c_str());
}

void kivo_read_like(benchmark::State& s, const char* proc) {
  if (!g_qrd_loaded) {
    kivo_session("subr", "qb_rsetup");
    load_qrd();
    g_qrd_loaded = true;
  }
  kivo_total(proc, nullptr);  // warm-up, untimed
  for (auto _ : s) {
    double cpu = 0;
    kivo_total(proc, &cpu);
    if (std::strcmp(proc, "qb_read") == 0) g_read_cpu.push_back(cpu);
  }
}
void KivoRead(benchmark::State& s) { kivo_read_like(s, "qb_read"); }
void KivoScan(benchmark::State& s) { kivo_read_like(s, "qb_scan"); }

// The same reads through the sqlite3 shell: table r keyed by no, in a
// database of its own.
struct ReadLite : Lite {
  void make() {
    const ReadData& d = read_data();
    fill({"CREATE TABLE r(no INTEGER PRIMARY KEY, amount INTEGER, name TEXT)"}, "INSERT INTO r VALUES(?,?,?)",
         [&](sqlite3_stmt* ins, int i) {
           const uint8_t* r = d.rec(i);
           sqlite3_bind_int(ins, 1, int(get_le32(r)));
           sqlite3_bind_int(ins, 2, int(get_le32(r + kReadKey)));
           sqlite3_bind_text(ins, 3, reinterpret_cast<const char*>(r + kReadKey + 4), kNameLen, SQLITE_STATIC);
         });
  }
  // The keys in QB READ's order, each looked up; or the scan in key order.
  void query(bool scan) {
    std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; ";
    if (mmap) sql += "PRAGMA mmap_size=1073741824; ";
    const std::string n = std::to_string(g_records), step = std::to_string(read_data().stride);
    if (scan)
      sql += "SELECT sum(amount) FROM (SELECT amount FROM r ORDER BY no);";
    else
      sql += "SELECT sum(r.amount) FROM generate_series(1, " + n + ") g JOIN r ON r.no = g.value * " + step + " % " +
             n + ";";
    const std::string out = bench_dir() + "/sqlite.out";
    if (spawn_wait({"sqlite3", path(), sql}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, out) != 0) fail("the sqlite3 shell");
    std::string said;
    if (last_number(out, &said) != read_data().total)
      fail(("sqlite " + std::string(scan ? "scan" : "read") + ": the total " + said + " is not the records' sum").c_str());
  }
};
ReadLite g_rlite{{"read.db", false}}, g_rlite_mmap{{"read-mmap.db", true}};

void lite_read(benchmark::State& s, ReadLite& lite, bool scan) {
  if (!lite.made) lite.make();
  lite.query(scan);  // warm-up, untimed
  for (auto _ : s) lite.query(scan);
}
void SqliteRead(benchmark::State& s) { lite_read(s, g_rlite, false); }
void SqliteMmapRead(benchmark::State& s) { lite_read(s, g_rlite_mmap, false); }
void SqliteScan(benchmark::State& s) { lite_read(s, g_rlite, true); }
void SqliteMmapScan(benchmark::State& s) { lite_read(s, g_rlite_mmap, true); }

// The fixture application: the sample application with its database and
// design files, the query loop's statement library and the select's
// processes and files.
std::string select_design() {
  std::string all;
  for (const char* f : {KIVO_TEST_DATA "/orders-app.txt", KIVO_TEST_DATA "/orders-run.txt",
                        KIVO_TEST_DATA "/query-loop-0la.txt", KIVO_BENCH_SRC "/query-select.txt",
                        KIVO_BENCH_SRC "/query-read.txt"}) {
    std::ifstream in(f, std::ios::binary);
    if (!in) fail(f);
    all.append((std::istreambuf_iterator<char>(in)), {});
    all += "\n";
  }
  // The read loop's count and step.
  for (const auto& [mark, value] : {std::pair<std::string, int>{"@RECORDS@", g_records}, {"@STRIDE@", read_data().stride}})
    for (size_t at; (at = all.find(mark)) != std::string::npos;) all.replace(at, mark.size(), std::to_string(value));
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  g_records = bench_start(g_records);
  g_run_mem = bench_count("KIVO_BENCH_RUN_MEM", g_run_mem);
  bench_session("query_bench", select_design());
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> runs[] = {
      {"gnu-sort/sort", GnuSort},        {"kivo/sort", KivoSort},
      {"gnu-sort/sorted", GnuSortedSort}, {"kivo/sorted", KivoSortedSort},
      {"gnu-sort/sort-mem", GnuMemSort},  {"kivo/sort-mem", KivoMemSort},
      {"gnu-sort/sorted-mem", GnuMemSortedSort}, {"kivo/sorted-mem", KivoMemSortedSort}, {"kivo/start", KivoStart},
      {"sqlite/start", SqliteStart},     {"kivo/select", KivoSelect},      {"sqlite/select", SqliteSelect},
      {"sqlite-mmap/select", SqliteMmapSelect},
      {"kivo/read", KivoRead},           {"sqlite/read", SqliteRead},      {"sqlite-mmap/read", SqliteMmapRead},
      {"kivo/scan", KivoScan},           {"sqlite/scan", SqliteScan},      {"sqlite-mmap/scan", SqliteMmapScan}};
  // Each side once a round, the rounds interleaving the sides; the
  // figures are the medians of the rounds.
  const int rounds = bench_count("KIVO_BENCH_ROUNDS", 5);
  for (int r = 0; r < rounds; ++r)
    for (const auto& [name, fn] : runs)
      register_round(name, r, fn);
  run_rounds(&argc, argv, g_secs);

  std::printf("\n%d records; sort run memory %d bytes; select: %d records selected; medians of %d rounds\n",
              g_records, g_run_mem, select_data().selected, rounds);
  std::printf("%-7s %12s %12s %8s\n", "phase", "kivo ms", "peer ms", "peer/kivo");
  auto line = [](const char* phase, const char* peer) {
    auto& t = g_secs[phase];
    if (t.count("kivo") == 0) return;  // left out by a filter
    std::printf("%-7s %12.1f %12.1f %8.2f  (%s)\n", phase, t["kivo"] * 1e3, t[peer] * 1e3,
                t["kivo"] > 0 ? t[peer] / t["kivo"] : 0.0, peer);
  };
  line("sort", "gnu-sort");
  line("sorted", "gnu-sort");
  line("sort-mem", "gnu-sort");
  line("sorted-mem", "gnu-sort");
  line("select", "sqlite");
  line("select", "sqlite-mmap");
  line("start", "sqlite");
  line("read", "sqlite");
  line("read", "sqlite-mmap");
  line("scan", "sqlite");
  line("scan", "sqlite-mmap");
  if (!g_select_cpu.empty()) {
    std::vector<double> v = g_select_cpu;
    std::sort(v.begin(), v.end());
    std::printf("kivo select: %.1f ms of processor time in the session (median)\n", v[v.size() / 2] * 1e3);
  }
  if (!g_read_cpu.empty()) {
    std::vector<double> v = g_read_cpu;
    std::sort(v.begin(), v.end());
    std::printf("kivo read: %.1f ms of processor time in the session (median); %d keyed reads, stride %d\n",
                v[v.size() / 2] * 1e3, g_records, read_data().stride);
  }
  // The goals' rows of `make bench`'s table.
  auto ms = [](double sec) { return bench_figure(sec * 1e3, "ms"); };
  auto row = [&](const char* phase, const char* peer, const std::string& what, const std::string& goal,
                 double within) {
    auto& t = g_secs[phase];
    if (t.count("kivo") == 0 || t.count(peer) == 0) return;
    const std::string shell = std::strcmp(phase, "start") == 0       ? "`sqlite3 :memory: 'SELECT 1'` "
                              : std::strcmp(peer, "sqlite-mmap") == 0 ? "the `sqlite3` shell with mmap "
                                                                      : "the `sqlite3` shell ";
    bench_table_row(what, ms(t["kivo"]), shell + ms(t[peer]), bench_ratio(t["kivo"], t[peer], "SQLite"), goal,
                    t["kivo"] <= within * t[peer]);
  };
  // The scan is held against SQLite's faster mode.
  auto& scan = g_secs["scan"];
  const char* scan_peer = scan["sqlite-mmap"] > 0 && scan["sqlite-mmap"] < scan["sqlite"] ? "sqlite-mmap" : "sqlite";
  std::string n = std::to_string(g_records);
  for (int at = int(n.size()) - 3; at > 0; at -= 3) n.insert(size_t(at), ",");
  row("select", "sqlite", "select + sort of " + n + " records through the QUERY process", "within 1.5×", 1.5);
  row("read", "sqlite-mmap", "keyed READ of " + n + " scattered keys through ILF", "faster than SQLite with mmap", 1.0);
  row("scan", scan_peer, "key-order scan of " + n + " records through ILF", "faster than SQLite", 1.0);
  row("start", "sqlite", "a session that does nothing", "within 2×", 2.0);
  std::printf("(time ratios; above 1: kivo is faster; the select is a whole kivo session against a whole\n"
              " sqlite3 shell, each writing the selected keys and names into a keyed file; read is every\n"
              " record read once by its key in a scattered order and scan every record in key order, each\n"
              " adding up the amounts; start is the same process doing nothing, a part of each select's,\n"
              " read's and scan's time)\n");
  return 0;
}
