// The portable export and import (MU_XLATE) against SQLite's shell on the
// same rows.
//
// KIVO_BENCH_RECORDS records (default 1,000,000) of an INDEXED file of 100
// bytes: a 16-character key, an 8-character alternate key with duplicates
// (a hundred records each), a signed binary, a packed amount of 9 + 2
// digits, a binary date of parts 8 to 5 and 62 characters of text. Kivo
// runs four directions through MU_XLATE: native to PORT, PORT to native,
// native to CSV and CSV to native (both imports anew, mode 2). SQLite's
// shell runs its own export and import of the same rows: a table of the
// same columns with the key as its primary key and an index on the
// alternate key, journal_mode OFF and synchronous OFF (Kivo's record files
// never sync on their own either), ".import" of Kivo's CSV into a new
// database, and ".once" with a SELECT in key order for the export. The
// comparisons: Kivo's PORT and CSV exports against SQLite's export, Kivo's
// PORT and CSV imports against SQLite's import.
//
// Both sides start the same way: every run, Kivo's and SQLite's, is a
// child process of the benchmark timed from its start to its exit (Kivo's
// a fork of the benchmark calling MU_XLATE, SQLite's the sqlite3 shell
// started directly, its script on its standard input, no shell between).
// Everything is warmed up: each direction runs once untimed before the
// timed rounds. Every phase runs KIVO_BENCH_ROUNDS times (default 5), the
// engines taking turns within each round, and the figures are the medians.
// Each run is checked: Kivo's counts of records written and failed, and
// after the rounds SQLite's rows (every record once) and its export (every
// record in key order); a check that fails ends the benchmark as failed.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_spawn.h"
#include "bench_table.h"
#include "dictionary/ddcompile.h"
#include "dictionary/dictionary.h"
#include "dictionary/transfer.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "phase_report.h"
#include "program/bi.h"
#include "support/structfile.h"
#include "support/tempdir.h"
#include "support/mureq.h"

namespace {

int g_records = 1000000;
int g_rounds = 5;
PhaseSeconds g_secs;
constexpr uint16_t kRec = 100;
constexpr uint32_t kOpt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;

PATH g_path;

bool g_child = false;  // in a forked run of Kivo's side: end with _exit, leaving the directory to the parent

void fail(const std::string& what) {
  std::fprintf(stderr, "mu_bench: %s %s\n", what.c_str(), ut_dbg);
  if (g_child) _exit(1);
  std::exit(1);
}

FDB plain(uint8_t type, uint16_t len) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, len, 0, nullptr, 0);
  f.fdb_path = g_path;
  f.fdb_path.path_type = type;
  f.fdb_acc = f.fdb_shr = 15;
  f.fdb_opt = kOpt;
  return f;
}

// The structure file: the six elements and their two keys.
void write_struct() {
  std::vector<std::string> recs =
      structure_records("BENCH", 3, kRec, {{1, 16, 1}, {1, 8, 2}},
                        {{"B-KEY", 0, 16, 1, kElemAlpha, 0, '0'},
                         {"B-ALT", 16, 8, 2, kElemAlpha, 1, '1'},
                         {"B-QTY", 24, 4, 3, kElemBinary},
                         {"B-AMOUNT", 28, 6, 4, kElemPacked},
                         {"B-DATE", 34, 4, 5, kElemDateBg},
                         {"B-TEXT", 38, 62, 6, kElemAlpha}});
  const size_t first = recs.size() - 6;
  auto el = [&](size_t i) { return reinterpret_cast<uint8_t*>(recs[first + i].data()); };
  el(2)[delem_off::sign] = '1';
  el(2)[delem_off::hi] = 9;
  el(3)[delem_off::sign] = '1';
  el(3)[delem_off::hi] = 9;
  el(3)[delem_off::lo] = 2;
  std::memset(el(4) + delem_off::st_mask, ' ', delem_off::kTextLen);
  std::memcpy(el(4) + delem_off::st_mask, "08070605", 8);
  el(4)[delem_off::hi] = 8;
  el(4)[delem_off::lo] = 5;
  FDB f = plain(PATH_TYPE_STRUCT, structfmt::kRecLen);
  if (!FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kOpt, 15, 15))
    fail("structure file");
  for (std::string& r : recs)
    if (!dd_write(f.fdb_arb, reinterpret_cast<uint8_t*>(r.data()), uint16_t(r.size()))) fail("structure record");
  FM_CLOSE(f.fdb_arb, 0);
}

// The data file, filled.
void fill() {
  FDB d;
  if (!mu_bld_native_fdb(&d, reinterpret_cast<const uint8_t*>(&g_path), MU_FROM_STRUCT, nullptr, nullptr))
    fail("descriptors");
  if (!FM_CREATE(&d, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT | kOpt, 15, 0)) fail("data file");
  uint8_t rec[kRec];
  for (int i = 0; i < g_records; ++i) {
    std::memset(rec, ' ', sizeof rec);
    char text[64];
    std::snprintf(text, sizeof text, "K%015d", i);
    std::memcpy(rec, text, 16);
    std::snprintf(text, sizeof text, "A%07d", i / 100);
    std::memcpy(rec + 16, text, 8);
    put_le32(rec + 24, uint32_t(i % 2 ? -i : i));
    // 9 + 2 digits packed: 11 digits and the sign nibble in 6 bytes.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%011d", i * 7 % 1000000000);
    for (int b = 0; b < 6; ++b) {
      const int hi = b * 2 < 11 ? digits[b * 2] - '0' : 0;
      const int lo = b * 2 + 1 < 11 ? digits[b * 2 + 1] - '0' : (i % 3 ? 0x0C : 0x0D);
      rec[28 + b] = uint8_t(hi << 4 | lo);
    }
    put_le32(rec + 34, uint32_t(700000 + i % 40000));
    std::snprintf(text, sizeof text, "record %d of the portable benchmark, its text", i);
    std::memcpy(rec + 38, text, std::strlen(text));
    ARB* a = d.fdb_arb;
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = kRec;
    a->arb_mod = 0;
    if (!fm_write(a)) fail("record write " + std::to_string(a->arb_stat));
  }
  FM_CLOSE(d.fdb_arb, 0);
}

std::string csv_path() { return bench_dir() + "/bench.csv"; }

// One MU_XLATE run; the CSV form reads or writes the file bench.csv.
void xlate(bool import, bool csv) {
  auto req = mu_request(&g_path, import, 2, '0', csv);
  FILE* f = nullptr;
  if (csv && (f = std::fopen(csv_path().c_str(), import ? "rb" : "wb")) == nullptr) fail("CSV file");
  MuCounts n;
  const int r = mu_xlate(req.data(), req.size(), nullptr, nullptr, f, &n);
  if (f != nullptr) std::fclose(f);
  if (r != 1 || n.written != uint32_t(g_records) || n.failed != 0)
    fail(std::string(import ? "import" : "export") + (csv ? " CSV" : " PORT") + ": result " + std::to_string(r) +
         ", " + std::to_string(n.written) + " written, " + std::to_string(n.failed) + " failed");
}

// One direction of Kivo's as a whole process: a fork of the benchmark
// that runs it and exits.
void kivo_process(bool import, bool csv) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    g_child = true;
    xlate(import, csv);
    std::fflush(nullptr);
    _exit(0);
  }
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
    fail(std::string("Kivo's ") + (import ? "import" : "export") + (csv ? " CSV" : " PORT") + " process failed");
}

// The SQLite shell on the database bench.db with `script` on its input;
// what it printed.
std::string sqlite(const std::string& script) {
  const std::string sql = bench_dir() + "/bench.sql", out = bench_dir() + "/sqlite.out";
  FILE* f = std::fopen(sql.c_str(), "w");
  if (f == nullptr) fail("SQL script");
  std::fputs(".bail on\nPRAGMA journal_mode=OFF;\nPRAGMA synchronous=OFF;\n", f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  if (spawn_wait({"sqlite3", bench_dir() + "/bench.db"}, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, out, nullptr, sql) != 0)
    fail("sqlite3 with the script " + sql + ": " + read_file(out));
  return read_file(out);
}

// What the rounds left on SQLite's side: the last import's rows, every
// record once, and the last export's lines, every record in key order.
void check_sqlite() {
  const std::string said = sqlite("SELECT count(*), count(DISTINCT k) FROM t;\n");
  const std::string want = std::to_string(g_records) + "|" + std::to_string(g_records) + "\n";
  bench_check(said.size() >= want.size() && said.compare(said.size() - want.size(), want.size(), want) == 0,
              "mu_bench", "SQLite's import holds rows and distinct keys " + said + ", not " + want);
  std::ifstream in(bench_dir() + "/sqlite.csv");
  std::string line;
  int n = 0;
  char key[32];
  for (; std::getline(in, line); ++n) {
    std::snprintf(key, sizeof key, "K%015d,", n);
    bench_check(line.rfind(key, 0) == 0, "mu_bench",
                "SQLite's export line " + std::to_string(n + 1) + " is \"" + line + "\", not record " + key);
  }
  bench_check(n == g_records, "mu_bench",
              "SQLite's export holds " + std::to_string(n) + " lines, not " + std::to_string(g_records));
}

void sqlite_import() {
  std::filesystem::remove(bench_dir() + "/bench.db");
  sqlite("CREATE TABLE t(k TEXT PRIMARY KEY, alt TEXT, qty INTEGER, amount NUMERIC, d TEXT, txt TEXT);\n"
         "CREATE INDEX t_alt ON t(alt);\n.mode csv\n.import '" + csv_path() + "' t\n");
}
void sqlite_export() {
  sqlite(".mode csv\n.once '" + bench_dir() + "/sqlite.csv'\nSELECT * FROM t ORDER BY k;\n");
}

}  // namespace

int main(int argc, char** argv) {
  g_records = bench_start(g_records);
  g_rounds = bench_count("KIVO_BENCH_ROUNDS", g_rounds);
  // The application, database and directory record of the file's path
  // names.
  const std::string design = read_file(KIVO_BENCH_SRC "/mu-bench.txt");
  if (design.empty()) fail("the fixture " KIVO_BENCH_SRC "/mu-bench.txt");
  bench_session("mu_bench", design);
  com->com_dec_sep = '.';  // as a session's settings give it
  FDB p;
  INIT_DB_PATH(&p, "ABC", "0RG", "00", "BENCH", PATH_TYPE_DATA);
  g_path = p.fdb_path;
  write_struct();
  fill();
  struct Phase {
    const char* engine;
    const char* name;
    void (*fn)();
  } phases[] = {
      {"kivo", "export-port", [] { kivo_process(false, false); }},
      {"kivo", "import-port", [] { kivo_process(true, false); }},
      {"kivo", "export-csv", [] { kivo_process(false, true); }},
      {"kivo", "import-csv", [] { kivo_process(true, true); }},
      {"sqlite", "import", sqlite_import},
      {"sqlite", "export", sqlite_export},
  };
  // Warmed up: every direction once, untimed (the CSV file is Kivo's
  // export by then, for both imports).
  for (const Phase& ph : phases) ph.fn();
  for (int r = 0; r < g_rounds; ++r)
    for (const Phase& ph : phases)
      register_round(std::string(ph.engine) + "/" + ph.name, r, [fn = ph.fn](benchmark::State& s) {
        for (auto _ : s) fn();
      });
  run_rounds(&argc, argv, g_secs);
  check_sqlite();

  std::printf("\n%d records of %d bytes; medians of %d rounds\n", g_records, kRec, g_rounds);
  std::printf("%-12s %12s %12s %12s\n", "direction", "kivo rec/s", "sqlite rec/s", "sqlite/kivo");
  const std::pair<const char*, const char*> pairs[] = {
      {"export-port", "export"}, {"import-port", "import"}, {"export-csv", "export"}, {"import-csv", "import"}};
  for (auto [kivo, peer] : pairs) {
    const double k = g_secs[kivo]["kivo"], s = g_secs[peer]["sqlite"];
    std::printf("%-12s %12.0f %12.0f %12.2f\n", kivo, k > 0 ? g_records / k : 0.0, s > 0 ? g_records / s : 0.0,
                k > 0 ? s / k : 0.0);
  }
  std::printf("(time ratios; above 1: kivo is faster)\n");
  return 0;
}
