// The SQL driver's record operations through the file manager against the
// same statements made through raw ODBC calls, in one run, on SQLite ODBC
// and, when KIVO_BENCH_SERVICES names the private servers' directory
// (scripts/start-services), on PostgreSQL.
//
// A file of 40-byte records (a binary key of 4 bytes, a packed amount of 6
// bytes, a text of 30) kept in a table of each data source: BNLT in
// kivo_bench_lt of kivo_bench_lite (a SQLite database in the benchmark's
// directory), BNPG in kivo_bench_pg of the private PostgreSQL. Three
// phases of N records (100,000; KIVO_BENCH_RECORDS):
//   write  the table emptied, then N records written, one commit at the end
//   read   N keyed reads of random keys (every key once)
//   next   a start at the first record, then read next over every row
// "fm" goes through fm_write, fm_read, fm_start and fm_rdnxt; "odbc" runs
// the same SQL texts the driver runs (each prepared once, its values bound
// as parameters), commits as the file manager does, and turns each fetched
// row into the same 40-byte record. Rounds alternate the sides, round 0
// warms both up; the figures are medians. Every run's row count and
// checksum of keys and amounts are checked equal to the data's, after a
// write also the table's own (count and sums in SQL).
#include <sys/stat.h>
#include <unistd.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_env.h"
#include "bench_session.h"
#include "bench_table.h"
#include "filemgr/filemgr.h"
#include "filemgr/internal/fms.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "phase_report.h"
#include "support/fmrecords.h"

namespace {

constexpr int kRec = 40;

// A data source of the benchmark: its file, table and columns' prefix.
struct Source {
  const char* label;  // "SQLite ODBC"
  const char* dsn;
  const char* file;
  const char* table;
  const char* pre;
  // The SQL texts the driver runs for these operations (its SQL log shows
  // them): the insert, the exact read, the read of the whole key order.
  std::string insert() const { return std::string("insert into ") + table + " values ( ?, ?, ? )"; }
  std::string exact() const {
    return std::string("SELECT * FROM ") + table + " where( " + pre + "_key = ? ) order by " + pre + "_key ";
  }
  std::string first() const { return std::string("SELECT * FROM ") + table + " order by " + pre + "_key "; }
  std::string empty() const { return std::string("DELETE FROM ") + table; }
  std::string count() const {
    return std::string("select count(*), sum(") + pre + "_key) + sum(" + pre + "_amt) from " + table;
  }
};

const Source kLite{"SQLite ODBC", "kivo_bench_lite", "BNLT", "kivo_bench_lt", "bn"};
const Source kPg{"PostgreSQL", "kivo_bench_pg", "BNPG", "kivo_bench_pg", "bp"};

const char* kDesign = R"(appl 0BN 01 desc="SQL benchmark" stamp=9000,100
param 0BN 01 title="SQL benchmark"
file DATABASE
rec 0=XDB 3=0BN 6=01
file SYSDIR
rec 0=XDB 3=0BN 6="  " 8=BNLT    16=u32:0 20=u16:6 22=SQLBN 564="   " 567=" " 308="table_name=kivo_bench_lt:"
rec 0=XDB 3=0BN 6="  " 8=BNPG    16=u32:0 20=u16:6 22=SQLBP 564="   " 567=" " 308="table_name=kivo_bench_pg:"
file SYSDFLT
rec 0=SQLBN 30=u16:6 32=" " 289="database=kivo_bench_lite:"
rec 0=SQLBP 30=u16:6 32=" " 289="database=kivo_bench_pg:"
compile 0BN 01
filedef 0BN 01 BNLT    rlen=40 number=11 number2=12 keys=1 232=u32:1
element 0BN 01 BN-KEY  file=BNLT seq=1 offset=0 len=4 type=5 digits=9 keyno=0
element 0BN 01 BN-AMT  file=BNLT seq=2 offset=4 len=6 type=8 digits=11 mask=-99999999999
element 0BN 01 BN-TEXT file=BNLT seq=3 offset=10 len=30
filedef 0BN 01 BNPG    rlen=40 number=13 number2=14 keys=1 232=u32:1
element 0BN 01 BP-KEY  file=BNPG seq=1 offset=0 len=4 type=5 digits=9 keyno=0
element 0BN 01 BP-AMT  file=BNPG seq=2 offset=4 len=6 type=8 digits=11 mask=-99999999999
element 0BN 01 BP-TEXT file=BNPG seq=3 offset=10 len=30
)";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "sqlodbc_bench: %s (%s)\n", what.c_str(), la_sys_err_text());
  std::exit(1);
}

struct Data {
  std::vector<int32_t> keys;    // write order
  std::vector<int64_t> amts;    // by index of keys
  std::vector<int> probe;       // random order of the keyed reads
  int64_t sum = 0;              // keys plus amounts
  explicit Data(int n) {
    std::mt19937_64 rng(20261217);
    for (int i = 0; i < n; ++i) keys.push_back(i * 7 + 1);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int i = 0; i < n; ++i) {
      amts.push_back(int64_t(rng() % 20000000000ull) - 10000000000ll);
      sum += keys[size_t(i)] + amts.back();
      probe.push_back(i);
    }
    std::shuffle(probe.begin(), probe.end(), rng);
  }
  void record(int i, uint8_t* r) const {
    put_le32(r, uint32_t(keys[size_t(i)]));
    pd_of_i64(r + 4, 6, amts[size_t(i)]);
    char t[31];
    std::snprintf(t, sizeof t, "record %-23d", keys[size_t(i)]);
    std::memcpy(r + 10, t, 30);
  }
};

int64_t record_sum(const uint8_t* r) {
  __int128 v = 0;
  pd_to_int(r + 4, 6, &v);
  return int32_t(get_le32(r)) + int64_t(v);
}

// ---------------------------------------------------------------- the file manager's side

struct FmFile {
  SDB sdb{1, 0, 4, SDB_BINARY, '+'};
  KDB kdb{};
  FDB fdb{};
  ARB* arb = nullptr;
  uint8_t rec[kRec]{};
};

FDB bench_fdb(const char* name) {
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, kRec, 0, nullptr, 0);
  INIT_DB_PATH(&f, "XDB", "0BN", "01", name, PATH_TYPE_DATA);
  f.fdb_acc = 15;
  f.fdb_shr = 15;
  // The structure date the dictionary gives the file.
  const std::pair<uint32_t, uint32_t> date = dictionary_date(name, "0BN");
  f.fdb_date[0] = date.first;
  f.fdb_date[1] = date.second;
  return f;
}

void fm_open(FmFile& f, const char* name) {
  f.fdb = bench_fdb(name);
  INIT_KDB(&f.kdb, 0, '+', 0x04, &f.sdb, 1);
  f.kdb.kdb_len = 4;
  f.fdb.fdb_kdb = &f.kdb;
  f.fdb.fdb_nkey = 1;
  f.fdb.fdb_org = FI_ORG_INDEXED;
  f.fdb.fdb_rlen = kRec;
  if (!FM_OPEN(&f.fdb, com->com_gbl_scope, 0, 1, 15)) fail("open " + std::to_string(f.fdb.fdb_stat));
  f.arb = f.fdb.fdb_arb;
  f.arb->arb_rec = f.rec;
  f.arb->arb_rlen = kRec;
  f.arb->arb_cur_len = kRec;
  f.arb->arb_key_no = 0;
  f.arb->arb_wait = 0;
}

void fm_commit_all() {
  if (!fms_transact(1, 2, 0, 0)) fail("fm commit");
}

// ---------------------------------------------------------------- the raw side

struct Raw {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT ins = nullptr, exact = nullptr, first = nullptr, misc = nullptr;
  // Parameters and columns.
  SQLINTEGER p_key = 0;
  char p_amt[24]{};
  char p_text[31]{};
  SQLLEN p_amt_len = SQL_NTS, p_text_len = SQL_NTS, p_key_len = 0;
  SQLINTEGER c_key = 0;
  char c_amt[24]{};
  char c_text[31]{};
  SQLLEN c_key_ind = 0, c_amt_ind = 0, c_text_ind = 0;
  uint8_t rec[kRec]{};
  const Source* src = nullptr;
};

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
  if (SQL_SUCCEEDED(rc)) return;
  SQLCHAR state[6] = "", msg[400] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
  std::fprintf(stderr, "sqlodbc_bench: raw %s: %s %s\n", what, state, msg);
  std::exit(1);
}

SQLHSTMT raw_prepare(Raw& r, const char* sql) {
  SQLHSTMT s = nullptr;
  check(SQLAllocHandle(SQL_HANDLE_STMT, r.dbc, &s), SQL_HANDLE_DBC, r.dbc, "statement");
  check(SQLPrepare(s, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, s, sql);
  return s;
}

void raw_bind_cols(Raw& r, SQLHSTMT s) {
  check(SQLBindCol(s, 1, SQL_C_SLONG, &r.c_key, 0, &r.c_key_ind), SQL_HANDLE_STMT, s, "column 1");
  check(SQLBindCol(s, 2, SQL_C_CHAR, r.c_amt, sizeof r.c_amt, &r.c_amt_ind), SQL_HANDLE_STMT, s, "column 2");
  check(SQLBindCol(s, 3, SQL_C_CHAR, r.c_text, sizeof r.c_text, &r.c_text_ind), SQL_HANDLE_STMT, s, "column 3");
}

void raw_open(Raw& r, const Source& src) {
  r.src = &src;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &r.env), SQL_HANDLE_ENV, r.env, "environment");
  SQLSetEnvAttr(r.env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  check(SQLAllocHandle(SQL_HANDLE_DBC, r.env, &r.dbc), SQL_HANDLE_ENV, r.env, "connection");
  check(SQLConnect(r.dbc, (SQLCHAR*)src.dsn, SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS), SQL_HANDLE_DBC,
        r.dbc, "connect");
  SQLSetConnectAttr(r.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  r.ins = raw_prepare(r, src.insert().c_str());
  check(SQLBindParameter(r.ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.p_key, 0, &r.p_key_len),
        SQL_HANDLE_STMT, r.ins, "insert 1");
  check(SQLBindParameter(r.ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 11, 0, r.p_amt, sizeof r.p_amt,
                         &r.p_amt_len),
        SQL_HANDLE_STMT, r.ins, "insert 2");
  check(SQLBindParameter(r.ins, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, r.p_text, sizeof r.p_text,
                         &r.p_text_len),
        SQL_HANDLE_STMT, r.ins, "insert 3");
  r.exact = raw_prepare(r, src.exact().c_str());
  check(SQLBindParameter(r.exact, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.p_key, 0, &r.p_key_len),
        SQL_HANDLE_STMT, r.exact, "read 1");
  raw_bind_cols(r, r.exact);
  r.first = raw_prepare(r, src.first().c_str());
  raw_bind_cols(r, r.first);
  check(SQLAllocHandle(SQL_HANDLE_STMT, r.dbc, &r.misc), SQL_HANDLE_DBC, r.dbc, "statement");
}

void raw_commit(Raw& r) { check(SQLEndTran(SQL_HANDLE_DBC, r.dbc, SQL_COMMIT), SQL_HANDLE_DBC, r.dbc, "commit"); }

// A fetched row as the record: the key binary, the amount packed, the text
// padded.
void raw_to_record(Raw& r) {
  put_le32(r.rec, uint32_t(r.c_key));
  pd_of_i64(r.rec + 4, 6, std::strtoll(r.c_amt, nullptr, 10));
  const size_t n = r.c_text_ind > 0 ? std::min<size_t>(size_t(r.c_text_ind), 30) : 0;
  std::memcpy(r.rec + 10, r.c_text, n);
  std::memset(r.rec + 10 + n, ' ', 30 - n);
}

// The record as parameters: the key, the amount's digits, the text without
// its trailing blanks.
void raw_from_record(Raw& r) {
  r.p_key = int32_t(get_le32(r.rec));
  __int128 v = 0;
  pd_to_int(r.rec + 4, 6, &v);
  std::snprintf(r.p_amt, sizeof r.p_amt, "%lld", static_cast<long long>(v));
  size_t n = 30;
  while (n > 0 && r.rec[10 + n - 1] == ' ') --n;
  std::memcpy(r.p_text, r.rec + 10, n);
  r.p_text[n] = '\0';
}

// ---------------------------------------------------------------- the runs

Data* g_data;
FmFile* g_fm;  // the source the runs time now
Raw* g_raw;

void empty_table() {
  const SQLRETURN rc = SQLExecDirect(g_raw->misc, (SQLCHAR*)g_raw->src->empty().c_str(), SQL_NTS);
  if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, g_raw->misc, "empty");  // no row to delete
  SQLFreeStmt(g_raw->misc, SQL_CLOSE);
  raw_commit(*g_raw);
}

void expect(const char* who, int64_t rows, int64_t sum) {
  if (rows != int64_t(g_data->keys.size()) || sum != g_data->sum) {
    std::fprintf(stderr, "sqlodbc_bench: check failed: %s gave %lld rows, sum %lld (want %zu, %lld)\n", who,
                 static_cast<long long>(rows), static_cast<long long>(sum), g_data->keys.size(),
                 static_cast<long long>(g_data->sum));
    std::exit(1);
  }
}

// The table's rows and the sum of keys and amounts, read with SQL, checked
// against the data after a write.
void expect_table(const char* who) {
  SQLBIGINT rows = 0, sum = 0;
  SQLLEN i1 = 0, i2 = 0;
  check(SQLExecDirect(g_raw->misc, (SQLCHAR*)g_raw->src->count().c_str(), SQL_NTS),
        SQL_HANDLE_STMT, g_raw->misc, "count");
  SQLBindCol(g_raw->misc, 1, SQL_C_SBIGINT, &rows, 0, &i1);
  SQLBindCol(g_raw->misc, 2, SQL_C_SBIGINT, &sum, 0, &i2);
  check(SQLFetch(g_raw->misc), SQL_HANDLE_STMT, g_raw->misc, "count fetch");
  SQLFreeStmt(g_raw->misc, SQL_CLOSE);
  SQLFreeStmt(g_raw->misc, SQL_UNBIND);
  raw_commit(*g_raw);
  expect(who, rows, sum);
}

// A write run of either side: the table emptied (untimed), every record
// of the data made in `rec` and written by `write_one`, `commit`, then the
// counts checked, the table's own untimed.
template <class Write, class Commit>
void write_run(benchmark::State& s, const std::string& who, uint8_t* rec, Write write_one, Commit commit) {
  for (auto _ : s) {
    s.PauseTiming();
    empty_table();
    s.ResumeTiming();
    int64_t sum = 0;
    for (size_t i = 0; i < g_data->keys.size(); ++i) {
      g_data->record(int(i), rec);
      write_one();
      sum += record_sum(rec);
    }
    commit();
    expect(who.c_str(), int64_t(g_data->keys.size()), sum);
    s.PauseTiming();
    expect_table((who + ", the table").c_str());
    s.ResumeTiming();
  }
}

void FmWrite(benchmark::State& s) {
  write_run(
      s, "fm write", g_fm->rec,
      [] {
        g_fm->arb->arb_mod = 0;
        if (!fm_write(g_fm->arb)) fail("fm write " + std::to_string(g_fm->arb->arb_stat));
      },
      fm_commit_all);
}

void RawWrite(benchmark::State& s) {
  write_run(
      s, "odbc write", g_raw->rec,
      [] {
        raw_from_record(*g_raw);
        check(SQLExecute(g_raw->ins), SQL_HANDLE_STMT, g_raw->ins, "insert");
      },
      [] { raw_commit(*g_raw); });
}

void FmRead(benchmark::State& s) {
  for (auto _ : s) {
    int64_t rows = 0, sum = 0;
    for (int i : g_data->probe) {
      put_le32(g_fm->rec, uint32_t(g_data->keys[size_t(i)]));
      g_fm->arb->arb_mod = ARB_EXACT;
      if (!fm_read(g_fm->arb)) fail("fm read " + std::to_string(g_fm->arb->arb_stat));
      ++rows;
      sum += record_sum(g_fm->rec);
    }
    fm_commit_all();
    expect("fm read", rows, sum);
  }
}

void RawRead(benchmark::State& s) {
  for (auto _ : s) {
    int64_t rows = 0, sum = 0;
    for (int i : g_data->probe) {
      g_raw->p_key = g_data->keys[size_t(i)];
      check(SQLExecute(g_raw->exact), SQL_HANDLE_STMT, g_raw->exact, "read");
      SQLRETURN rc = SQLFetch(g_raw->exact);
      check(rc, SQL_HANDLE_STMT, g_raw->exact, "read fetch");
      raw_to_record(*g_raw);
      SQLFreeStmt(g_raw->exact, SQL_CLOSE);
      ++rows;
      sum += record_sum(g_raw->rec);
    }
    raw_commit(*g_raw);
    expect("odbc read", rows, sum);
  }
}

void FmNext(benchmark::State& s) {
  for (auto _ : s) {
    int64_t rows = 0, sum = 0;
    g_fm->arb->arb_mod = ARB_FIRST;
    if (fm_start(g_fm->arb) != 1) fail("fm start");
    g_fm->arb->arb_mod = 0;
    while (fm_rdnxt(g_fm->arb)) {
      ++rows;
      sum += record_sum(g_fm->rec);
      g_fm->arb->arb_mod = 0;
    }
    fm_commit_all();
    expect("fm next", rows, sum);
  }
}

void RawNext(benchmark::State& s) {
  for (auto _ : s) {
    int64_t rows = 0, sum = 0;
    check(SQLExecute(g_raw->first), SQL_HANDLE_STMT, g_raw->first, "first");
    SQLRETURN rc;
    while ((rc = SQLFetch(g_raw->first)) != SQL_NO_DATA) {
      check(rc, SQL_HANDLE_STMT, g_raw->first, "next fetch");
      raw_to_record(*g_raw);
      ++rows;
      sum += record_sum(g_raw->rec);
    }
    SQLFreeStmt(g_raw->first, SQL_CLOSE);
    raw_commit(*g_raw);
    expect("odbc next", rows, sum);
  }
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream o(path);
  o << text;
  if (!o) fail("write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = bench_start(100000);
  const std::string& dir = bench_dir();
  Data data(n);
  g_data = &data;

  // The data source: SQLite ODBC over a database in the directory.
  const char* drv = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
  if (access(drv, R_OK) != 0) fail(std::string("no SQLite ODBC driver at ") + drv + " (scripts/install-deps)");
  std::string ini = std::string("[") + kLite.dsn + "]\nDriver=" + drv + "\nDatabase=" + dir + "/bench.db\n";
  // PostgreSQL when KIVO_BENCH_SERVICES names the directory of the private
  // servers (scripts/start-services): its data source "kivo_pg" with the
  // test role's login, in the benchmark's own 0600 file.
  const char* services = std::getenv("KIVO_BENCH_SERVICES");
  const bool pg = services != nullptr && *services != '\0';
  if (pg) {
    const std::string sdir = services;
    std::string secret, all;
    {
      std::ifstream a(sdir + "/secret"), b(sdir + "/odbc.ini");
      std::getline(a, secret);
      all.assign(std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
    }
    const size_t at = all.find("[kivo_pg]");
    if (secret.empty() || at == std::string::npos) fail("no kivo_pg data source in " + sdir);
    const size_t end = all.find("\n\n", at);
    std::string sec = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!sec.empty() && sec.back() == '\n') sec.pop_back();
    ini += "\n[" + std::string(kPg.dsn) + "]" + sec.substr(sec.find(']') + 1) + "\nUsername=kivo_test\nPassword=" +
           secret + "\n";
    setenv("ODBCSYSINI", services, 1);
  } else {
    setenv("ODBCSYSINI", dir.c_str(), 1);
  }
  write_text(dir + "/odbc.ini", ini);
  chmod((dir + "/odbc.ini").c_str(), 0600);
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);

  // The installation and the file's dictionary; each table made by creating
  // its file.
  bench_data_dir("sqlodbc_bench", kDesign);
  std::vector<const Source*> sources{&kLite};
  if (pg) sources.push_back(&kPg);
  static FmFile fms[2];
  static Raw raws[2];
  for (size_t k = 0; k < sources.size(); ++k) {
    FDB c = bench_fdb(sources[k]->file);
    if (!fm_create(&c, com->com_gbl_scope)) fail(std::string("create ") + sources[k]->file + " " + std::to_string(c.fdb_stat));
    fm_commit_all();
    fm_open(fms[k], sources[k]->file);
    fm_commit_all();  // the open's catalog query ends its read: SQLite locks the whole database
    raw_open(raws[k], *sources[k]);
  }
  // Writes wait for the commit (a set mode, once the driver has started),
  // as the raw side's do.
  if (!fms_transact(5, 0, 'M', 0)) fail("commit mode");

  PhaseSeconds secs;
  constexpr int kRounds = 5;
  using Run = void (*)(benchmark::State&);
  struct Phase {
    const char* name;
    Run fm, raw;
  };
  const Phase phases[] = {{"write", FmWrite, RawWrite}, {"read", FmRead, RawRead}, {"next", FmNext, RawNext}};
  for (size_t k = 0; k < sources.size(); ++k)
    for (const Phase& ph : phases)
      for (int round = 0; round <= kRounds; ++round) {
        // Round 0 warms both sides up, untimed in the summary.
        const std::string tag = std::string(round == 0 ? "warm-" : "") + (k == 0 ? "" : "pg-");
        FmFile* f = &fms[k];
        Raw* r = &raws[k];
        Run fm_run = ph.fm, raw_run = ph.raw;
        auto fm = [f, r, fm_run](benchmark::State& s) {
          g_fm = f;
          g_raw = r;
          fm_run(s);
        };
        auto raw = [f, r, raw_run](benchmark::State& s) {
          g_fm = f;
          g_raw = r;
          raw_run(s);
        };
        if (round % 2) register_round(tag + "odbc/" + ph.name, round, raw);
        register_round(tag + "fm/" + ph.name, round, fm);
        if (!(round % 2)) register_round(tag + "odbc/" + ph.name, round, raw);
      }
  run_rounds(&argc, argv, secs);

  for (size_t k = 0; k < sources.size(); ++k) {
    const std::string tag = k == 0 ? "" : "pg-";
    std::printf("\n%d records of %d bytes, %s (%s), one commit per phase\n", n, kRec, sources[k]->label, sources[k]->dsn);
    std::printf("%-8s %14s %14s %12s\n", "phase", "odbc op/s", "fm op/s", "fm/odbc");
    const char* what[] = {"SQL driver WRITE of %d records, %s", "SQL driver keyed READ of %d random keys, %s",
                          "SQL driver READ NEXT over %d rows, %s"};
    int i = 0;
    for (const Phase& ph : phases) {
      const double fm = secs[ph.name][tag + "fm"], raw = secs[ph.name][tag + "odbc"];
      std::printf("%-8s %14.0f %14.0f %12.2f\n", ph.name, raw > 0 ? n / raw : 0.0, fm > 0 ? n / fm : 0.0,
                  raw > 0 ? fm / raw : 0.0);
      char w[160];
      std::snprintf(w, sizeof w, what[i++], n, sources[k]->label);
      bench_table_row(w, bench_figure(fm * 1e3, "ms"), "raw ODBC " + bench_figure(raw * 1e3, "ms"),
                      bench_ratio(fm, raw, "raw ODBC"), "within 1.3×", fm <= 1.3 * raw);
    }
  }
  return 0;
}
