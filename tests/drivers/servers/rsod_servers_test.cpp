// The ODBC adaptor on the private PostgreSQL 15 (psqlODBC) and MariaDB
// 10.11 (MariaDB Connector/ODBC) servers of scripts/start-services, which
// the ctest fixture starts once per run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <future>
#include <csignal>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../real_driver.h"
#include "../sqlcreate_fm.h"
#include "../sqlmap_real.h"
#include "../table_def.h"
#include "../type_choice.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "support/fmdata.h"
#include "support/session.h"
#include "support/tempdir.h"

namespace {

class Servers : public testing::Test {
 protected:
  void SetUp() override {
    std::string dir = KIVO_SERVICES_DIR;
    ASSERT_FALSE(read_file(dir + "/ready").empty() && read_file(dir + "/odbc.ini").empty())
        << "the servers are not running: scripts/start-services " << dir;
    secret_ = read_file(dir + "/secret");
    ASSERT_FALSE(secret_.empty());
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", process_ini(dir, secret_).c_str(), 1);
  }
  // The data sources of this process, read once by unixODBC: the servers'
  // own and, for the files a session's settings name, "kivo_pg_sess" and
  // "kivo_maria_sess" with the test role's login (a private 0600 file).
  static std::string process_ini(const std::string& dir, const std::string& secret) {
    static TempDir odbc_dir;
    const std::string path = odbc_dir.file("odbc.ini");
    if (!read_file(path).empty()) return path;
    std::string ini = read_file(dir + "/odbc.ini");
    auto section = [&](const char* name, const char* as) {
      size_t at = ini.find(std::string("[") + name + "]");
      if (at == std::string::npos) return std::string();
      size_t end = ini.find("\n\n", at);
      std::string sec = ini.substr(at, end == std::string::npos ? std::string::npos : end - at);
      while (!sec.empty() && sec.back() == '\n') sec.pop_back();
      return "[" + std::string(as) + "]" + sec.substr(sec.find(']') + 1) + "\n";
    };
    std::string all = ini + "\n" + section("kivo_pg", "kivo_pg_sess") + "Username=kivo_test\nPassword=" + secret +
                      "\n\n" + section("kivo_maria", "kivo_maria_sess") + "User=kivo_test\nPassword=" + secret + "\n";
    // SQLite beside the servers: one session over two data sources.
    const std::string lite = real_driver::package_file("libsqliteodbc", "/libsqlite3odbc.so");
    if (!lite.empty()) all += "\n[kivo_lite]\nDriver=" + lite + "\nDatabase=" + odbc_dir.file("lite.db") + "\n";
    write_file(path, all);
    chmod(path.c_str(), 0600);
    return path;
  }
  // The data-source files of the sessions a test starts (a private 0600
  // copy) and a probe's statement on PostgreSQL over `table` of `file`.
  void sessions_odbc(std::string* odbc, std::unique_ptr<sqlcreate_fm::Blocks>* probe, RsConnect** c,
                     const char* table, const char* file) {
    *odbc = tmp_.file("odbc");
    ASSERT_EQ(mkdir(odbc->c_str(), 0700), 0);
    std::string dir = KIVO_SERVICES_DIR;
    write_file(*odbc + "/odbcinst.ini", read_file(dir + "/odbcinst.ini"));
    write_file(*odbc + "/odbc.ini", read_file(getenv("ODBCINI")));
    chmod((*odbc + "/odbc.ini").c_str(), 0600);
    *probe = std::make_unique<sqlcreate_fm::Blocks>("kivo_pg;UID=kivo_test;PWD=" + secret_ + ";", table, file);
    real_driver::start(&(*probe)->id, tmp_.file("probe.log"));
    od_mod.ready = true;
    *c = rs_logged_get_connect(&(*probe)->id, __LINE__);
  }
  // No file this test wrote holds the password.
  void expect_no_secret(const std::string& path) {
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.find(secret_), std::string::npos) << path;
  }
  std::string secret_;
  TempDir tmp_;
};

TEST_F(Servers, PostgreSql) {
  real_driver::run("kivo_pg;UID=kivo_test;PWD=" + secret_ + ";",
                   {SRVR_TYPE_POSTGRESQL, FI_FILE_NOT_FOUND, FI_DUP_KEY, FI_FILE_EXISTS, "no_column"},
                   tmp_.file("sql.log"));
  expect_no_secret(tmp_.file("sql.log"));
}

TEST_F(Servers, MariaDbReportsItselfAsMariaDb) {
  // MariaDB Connector/ODBC names the server "MariaDB": server type 8 with
  // proxy locks, and the MySQL connector's version gate does not apply.
  real_driver::run("kivo_maria;UID=kivo_test;PWD=" + secret_ + ";",
                   {SRVR_TYPE_UNKNOWN, FI_FILE_NOT_FOUND, FI_DUP_KEY, FI_FILE_EXISTS, "Unknown column 'no_column'"},
                   tmp_.file("sql.log"));
  std::string log = read_file(tmp_.file("sql.log"));
  EXPECT_NE(log.find("DBMS NAME = MariaDB"), std::string::npos) << log;
  EXPECT_NE(log.find("DRIVER_NAME = libmaodbc.so"), std::string::npos) << log;
  EXPECT_EQ(log.find("MySQL Driver Version"), std::string::npos) << log;
  expect_no_secret(tmp_.file("sql.log"));
}

TEST_F(Servers, AFailedLoginLogsNoPassword) {
  std::string log = tmp_.file("sql.log");
  sbid* id = real_driver::new_file("kivo_pg;UID=kivo_test;PWD=" + secret_ + "x;");
  real_driver::start(id, log);
  EXPECT_EQ(rs_logged_get_connect(id, 1), nullptr);
  EXPECT_NE(std::string(la_sys_err_text()).find("password authentication failed"), std::string::npos)
      << la_sys_err_text();
  odio_reset_for_tests();
  delete id;
  std::string text = read_file(log);
  EXPECT_NE(text.find("connection to DSN=kivo_pg;UID=kivo_test;PWD=********; failed"), std::string::npos) << text;
  expect_no_secret(log);
}

// The servers run once per test run: a second start reuses them, and
// neither listens on a TCP port (the sockets are in a private directory).
TEST_F(Servers, ASecondStartReusesTheInstancesThatListenOnNoPort) {
  std::string dir = KIVO_SERVICES_DIR;
  std::string pid_before = read_file(dir + "/pg/postmaster.pid");
  std::string cmd = std::string(KIVO_SOURCE_DIR) + "/scripts/start-services " + dir;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir + "/pg/postmaster.pid"), pid_before);
  // The server processes' sockets, against the TCP listeners of the host.
  std::vector<std::string> pids = {pid_before.substr(0, pid_before.find('\n')),
                                   read_file(dir + "/var/maria.pid")};
  std::set<std::string> listening;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(read_file(table));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, state, q, tr, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> state >> q >> tr >> retr >> uid >> timeout >> inode;
      if (state == "0A") listening.insert("socket:[" + inode + "]");
    }
  }
  for (std::string pid : pids) {
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    ASSERT_FALSE(pid.empty());
    std::string fd_dir = "/proc/" + pid + "/fd";
    DIR* d = opendir(fd_dir.c_str());
    ASSERT_NE(d, nullptr) << fd_dir;
    while (dirent* e = readdir(d)) {
      char target[256];
      ssize_t n = readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      EXPECT_EQ(listening.count(target), 0u) << "process " << pid << " listens on TCP";
    }
    closedir(d);
  }
}

// ---------------------------------------------------------------- the column map on the servers

constexpr sqlmap_real::Dialect kPostgres{
    "create table kivo_map (id integer not null primary key, name varchar(10), amt numeric(9,2), cnt integer, "
    "q_1 smallint, q_2 smallint, q_3 smallint, odate date, ts timestamp, tm time, flag boolean, u1 smallint, "
    "s1 smallint, u2 integer, u4 bigint, pk3 numeric(3,0), pk4 numeric(4,0))",
    "boolean"};
constexpr sqlmap_real::Dialect kMaria{
    "create table kivo_map (id integer not null primary key, name varchar(10), amt numeric(9,2), cnt integer, "
    "q_1 smallint, q_2 smallint, q_3 smallint, odate date, ts datetime(2), tm time, flag bit(1), u1 smallint, "
    "s1 smallint, u2 integer, u4 bigint, pk3 numeric(3,0), pk4 numeric(4,0))",
    "bit(1)"};

class ServerMap : public Servers {
 protected:
  void TearDown() override { sqlmap_real::close_table(run_); }
  std::string source(const char* dsn) { return std::string(dsn) + ";UID=kivo_test;PWD=" + secret_ + ";"; }
  // The map log against its golden file (tests/drivers/golden/NAME).
  void golden_map(const char* dsn, const sqlmap_real::Dialect& d, const char* name) {
    ASSERT_TRUE(sqlmap_real::open_table(run_, source(dsn), d, tmp_.file("sql.log")));
    uint32_t st = 0;
    ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
    sqlmap_real::exec(run_.c, "drop table kivo_map");
    rs_logged_free_connect(run_.c, __LINE__);
    run_.c = nullptr;
    odio_reset_for_tests();  // the log closed, to be read whole
    std::string got = sqlmap_real::map_lines(read_file(tmp_.file("sql.log")));
    std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/" + name);
    if (got != golden) write_file(std::string("/tmp/x08_") + name, got);
    EXPECT_EQ(got, golden) << name;
    expect_no_secret(tmp_.file("sql.log"));
  }
  void round_trip(const char* dsn, const sqlmap_real::Dialect& d) {
    ASSERT_TRUE(sqlmap_real::open_table(run_, source(dsn), d, tmp_.file("sql.log")));
    uint32_t st = 0;
    ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
    sqlmap_real::round_trip(run_, std::random_device{}(), 40);
  }
  void types(const char* dsn, const char* name) {
    ASSERT_TRUE(sqlmap_real::open_table(run_, source(dsn), {"create table kivo_map (id integer)", ""},
                                        tmp_.file("sql.log")));
    RsDsn* list = rsod.dsn_list;
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->ntypes, 0);
    std::string got = type_choice::choices(*list);
    std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/" + name);
    if (got != golden) write_file(std::string("/tmp/x08_") + name, got);
    EXPECT_EQ(got, golden) << name;
    type_choice::same_when_shuffled(*list, 105);
    if (got != golden) {
      odio_reset_for_tests();
      run_.c = nullptr;
      write_file(std::string("/tmp/x08_") + name + ".log", read_file(tmp_.file("sql.log")));
    }
  }
  // The column clauses of a table's definition from the server's declared
  // types (tests/drivers/golden/NAME).
  void column_clauses(const char* dsn, const char* name) {
    ASSERT_TRUE(sqlmap_real::open_table(run_, source(dsn), {"create table kivo_map (id integer)", ""},
                                        tmp_.file("sql.log")));
    std::string got = table_def::columns(run_.id, run_.c);
    std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/" + name);
    if (got != golden) write_file(std::string("/tmp/x09_") + name, got);
    EXPECT_EQ(got, golden) << name;
  }
  sqlmap_real::Run run_;
};

TEST_F(ServerMap, PostgreSqlGoldenMap) { golden_map("kivo_pg", kPostgres, "pg_map.txt"); }
TEST_F(ServerMap, MariaDbGoldenMap) { golden_map("kivo_maria", kMaria, "maria_map.txt"); }
TEST_F(ServerMap, PostgreSqlRoundTrip) { round_trip("kivo_pg", kPostgres); }
TEST_F(ServerMap, MariaDbRoundTrip) { round_trip("kivo_maria", kMaria); }
TEST_F(ServerMap, PostgreSqlTypes) { types("kivo_pg", "pg_types.txt"); }
TEST_F(ServerMap, MariaDbTypes) { types("kivo_maria", "maria_types.txt"); }
TEST_F(ServerMap, PostgreSqlColumnClauses) { column_clauses("kivo_pg", "pg_ddl.txt"); }
TEST_F(ServerMap, MariaDbColumnClauses) { column_clauses("kivo_maria", "maria_ddl.txt"); }

// A dotted name is asked as schema and table: the table of another schema
// is found, the same name in the public schema is not looked at.
TEST_F(ServerMap, PostgreSqlSchemaAndTable) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, source("kivo_pg"), {"create table kivo_map (id integer)", ""},
                                      tmp_.file("sql.log")));
  sqlmap_real::exec(run_.c, "drop table if exists sales.orders");
  sqlmap_real::exec(run_.c, "create schema if not exists sales");
  sqlmap_real::exec(run_.c, "create table sales.orders (ord integer not null, cust varchar(8), total numeric(9,2))");
  sqlmap_real::exec(run_.c, "drop table if exists orders");
  sqlmap_real::exec(run_.c, "create table orders (other integer)");
  std::snprintf(run_.id->tbl_nam, sizeof run_.id->tbl_nam, "sales.orders");
  run_.id->cat_connect = rs_logged_get_connect(run_.id, __LINE__);
  int n = 0;
  uint32_t st = 0;
  RsCatalog* cat = rs_query_catalog(run_.id, &n, &st);
  ASSERT_NE(cat, nullptr) << st << " " << la_sys_err_text();
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(cat[0].col_nam, "ord");
  EXPECT_EQ(cat[0].nullable, 0);
  EXPECT_STREQ(cat[1].col_nam, "cust");
  EXPECT_EQ(cat[1].col_size, 8);
  EXPECT_EQ(cat[2].col_type, SQL_NUMERIC);
  mm_free(cat);
  rs_logged_free_connect(run_.id->cat_connect, __LINE__);
  run_.id->cat_connect = nullptr;
  sqlmap_real::exec(run_.c, "drop table sales.orders");
  sqlmap_real::exec(run_.c, "drop table orders");
  std::snprintf(run_.id->tbl_nam, sizeof run_.id->tbl_nam, "kivo_map");
}

// ---------------------------------------------------------------- tables made through the file manager

constexpr sqlcreate_fm::Catalog kPgCatalog{
    "select column_name, data_type || coalesce('(' || character_maximum_length || ')', '') || "
    "case when data_type = 'numeric' then '(' || numeric_precision || ',' || numeric_scale || ')' else '' end, "
    "is_nullable from information_schema.columns where table_name = '%s' order by ordinal_position",
    "select indexname, case when indexdef like 'CREATE UNIQUE%%' then 'unique' else 'dup' end, "
    "substring(indexdef from '\\((.*)\\)') from pg_indexes where tablename = '%s' order by indexname"};
constexpr sqlcreate_fm::Catalog kMariaCatalog{
    "select column_name, column_type, is_nullable from information_schema.columns "
    "where table_schema = database() and table_name = '%s' order by ordinal_position",
    "select index_name, min(non_unique), group_concat(column_name order by seq_in_index) "
    "from information_schema.statistics where table_schema = database() and table_name = '%s' "
    "group by index_name order by index_name"};

// CRPG's table on PostgreSQL: a column per occurrence, the name field
// named and typed by FLDMAP, not null on the key columns, an unsigned
// 4-byte field in a BIGINT; a unique index per key.
constexpr const char* kPgCrt =
    "pgc_key|integer|NO\n"
    "cust_name|character varying(12)|YES\n"
    "pgc_amt|numeric(9,2)|YES\n"
    "pgc_code|character varying(6)|NO\n"
    "pgc_q_1|smallint|YES\n"
    "pgc_q_2|smallint|YES\n"
    "pgc_q_3|smallint|YES\n"
    "pgc_date|date|YES\n"
    "pgc_u4|bigint|YES\n"
    "kivo_crt_pg_1|unique|pgc_code\n"
    "kivo_crt_pg_pkey|unique|pgc_key\n";
constexpr const char* kMariaCrt =
    "mac_key|int(11)|NO\n"
    "cust_name|varchar(12)|YES\n"
    "mac_amt|decimal(9,2)|YES\n"
    "mac_code|varchar(6)|NO\n"
    "mac_q_1|smallint(6)|YES\n"
    "mac_q_2|smallint(6)|YES\n"
    "mac_q_3|smallint(6)|YES\n"
    "mac_date|date|YES\n"
    "mac_u4|int(10) unsigned|YES\n"
    "kivo_crt_ma_1|0|mac_code\n"
    "kivo_crt_ma_pkey|0|mac_key\n";

class ServerCreate : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt"}), "");
    setenv("KIVO_SQL_CMD", s_.dir.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    unsetenv("KIVO_ODBC_LIB");
  }
  void TearDown() override { unsetenv("KIVO_SQL_CMD"); }
  std::string source(const char* dsn) { return std::string(dsn) + ";UID=kivo_test;PWD=" + secret_ + ";"; }
  // Creates the file twice through the file manager: the table and its
  // indexes, then 200160 with the same table kept.
  void create_twice(const char* dsn, const char* file, const char* table, const sqlcreate_fm::Catalog& cat,
                    const char* expected, RsConnect** out) {
    sqlcreate_fm::Blocks* probe = new sqlcreate_fm::Blocks(source(dsn), table, file);
    probes_.emplace_back(probe);
    RsConnect* c = sqlcreate_fm::connect(*probe);
    ASSERT_NE(c, nullptr) << la_sys_err_text();
    *out = c;
    for (const char* t : {"kivo_crt_pg", "kivo_rn_pg", "kivo_crt_ma", "kivo_rn_ma"})
      sqlcreate_fm::exec(c, std::string("drop table if exists ") + t);
    FDB f = sqlcreate_fm::data_fdb(file);
    ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text();
    EXPECT_EQ(f.fdb_stat, 0u);
    EXPECT_EQ(sqlcreate_fm::show(c, cat, table), expected) << read_file(s_.dir.file("sql.log"));
    f = sqlcreate_fm::data_fdb(file);
    ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text();
    EXPECT_EQ(f.fdb_stat, FI_FILE_EXISTS);
    EXPECT_EQ(sqlcreate_fm::show(c, cat, table), expected);
  }
  void TearDownProbes() {
    for (auto& p : probes_) p.reset();
  }
  Session s_;
  std::vector<std::unique_ptr<sqlcreate_fm::Blocks>> probes_;
};

// PostgreSQL: made, made again (200160, kept), renamed by the file
// manager's replace with its row and its indexes under the new name, then
// scratched.
TEST_F(ServerCreate, PostgreSqlCreateRenameScratch) {
  FmDataDir data(s_.dir.path());
  ASSERT_TRUE(data.ok());
  RsConnect* c = nullptr;
  create_twice("kivo_pg", "CRPG", "kivo_crt_pg", kPgCatalog, kPgCrt, &c);
  if (HasFatalFailure()) return;
  sqlcreate_fm::exec(c, "insert into kivo_crt_pg (pgc_key, pgc_code) values (7, 'abc')");
  {
    // The target's structure file, as a restructure leaves it.
    FDB rn = sqlcreate_fm::data_fdb("RNPG"), sf;
    struct_fdb(&rn, &sf);
    ASSERT_TRUE(fm_create(&sf, com->com_gbl_scope)) << sf.fdb_stat;
  }
  FDB target = sqlcreate_fm::data_fdb("RNPG"), source = sqlcreate_fm::data_fdb("CRPG");
  ASSERT_TRUE(fm_replace(&target, &source, 0)) << target.fdb_stat << " " << source.fdb_stat << " "
                                               << la_sys_err_text();
  std::string renamed = kPgCrt;
  for (size_t at; (at = renamed.find("kivo_crt_pg")) != std::string::npos;) renamed.replace(at, 11, "kivo_rn_pg");
  EXPECT_EQ(sqlcreate_fm::show(c, kPgCatalog, "kivo_rn_pg"), renamed);
  EXPECT_EQ(sqlcreate_fm::show(c, kPgCatalog, "kivo_crt_pg"), "");
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c, "select pgc_key, pgc_code, 0 from kivo_rn_pg", 3)), "7|abc|0\n");
  target = sqlcreate_fm::data_fdb("RNPG");
  ASSERT_TRUE(fm_scratch(&target)) << target.fdb_stat << " " << la_sys_err_text();
  fms_transact(1, 2, 0, 0);  // as the process's commit does
  EXPECT_EQ(sqlcreate_fm::show(c, kPgCatalog, "kivo_rn_pg"), "");
  rs_logged_free_connect(c, __LINE__);
  TearDownProbes();
  expect_no_secret(s_.dir.file("sql.log"));
}

// MariaDB has no sp_rename: the rename slot gives 200330 in both blocks
// and the old table keeps its row and its unique indexes.
TEST_F(ServerCreate, MariaDbCreateFailedRenameScratch) {
  FmDataDir data(s_.dir.path());
  ASSERT_TRUE(data.ok());
  RsConnect* c = nullptr;
  create_twice("kivo_maria", "CRMA", "kivo_crt_ma", kMariaCatalog, kMariaCrt, &c);
  if (HasFatalFailure()) return;
  sqlcreate_fm::exec(c, "insert into kivo_crt_ma (mac_key, mac_code) values (7, 'abc')");
  {
    sqlcreate_fm::Blocks old_file(source("kivo_maria"), "kivo_crt_ma", "CRMA");
    sqlcreate_fm::Blocks new_file(source("kivo_maria"), "kivo_rn_ma", "RNMA");
    const fms_fn* t = fms_table(FMS_TYPE_ODBC);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rename(&new_file.lfb, &old_file.lfb, 0), 0);
    EXPECT_EQ(new_file.lfb.lfb_stat, FI_RENAME_FAILED);
    EXPECT_EQ(old_file.lfb.lfb_stat, FI_RENAME_FAILED);
  }
  EXPECT_EQ(sqlcreate_fm::show(c, kMariaCatalog, "kivo_crt_ma"), kMariaCrt);
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c, "select mac_key, mac_code, 0 from kivo_crt_ma", 3)), "7|abc|0\n");
  FDB f = sqlcreate_fm::data_fdb("CRMA");
  ASSERT_TRUE(fm_scratch(&f)) << f.fdb_stat << " " << la_sys_err_text();
  fms_transact(1, 2, 0, 0);  // as the process's commit does
  EXPECT_EQ(sqlcreate_fm::show(c, kMariaCatalog, "kivo_crt_ma"), "");
  rs_logged_free_connect(c, __LINE__);
  TearDownProbes();
  expect_no_secret(s_.dir.file("sql.log"));
}

// ---------------------------------------------------------------- a whole session

// kivo opens and closes SQL files of the sample application kept in
// PostgreSQL, whose tables the test made beforehand: the SQL log holds the
// column map and the index lines; a column the field cannot hold fails the
// open with 200280 and its text.
class SqlMapSession : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlmap-run.txt"}), "");
    // The session's data source: the test database with the test role's
    // login in a private odbc.ini.
    std::string dir = KIVO_SERVICES_DIR;
    std::string ini = read_file(dir + "/odbc.ini");
    size_t at = ini.find("[kivo_pg]");
    ASSERT_NE(at, std::string::npos);
    std::string pg = ini.substr(at, ini.find("\n\n", at) - at);
    pg.replace(0, 9, "[kivo_pg_sess]");
    odbc_ = tmp_.file("odbc");
    ASSERT_EQ(mkdir(odbc_.c_str(), 0700), 0);
    write_file(odbc_ + "/odbcinst.ini", read_file(dir + "/odbcinst.ini"));
    write_file(odbc_ + "/odbc.ini", ini + "\n" + pg + "\nUsername=kivo_test\nPassword=" + secret_ + "\n");
    chmod((odbc_ + "/odbc.ini").c_str(), 0600);
    // The tables, made with the server's own SQL.
    sbid* id = sqlmap_real::new_file("kivo_pg;UID=kivo_test;PWD=" + secret_ + ";", "kivo_sess");
    real_driver::start(id, tmp_.file("setup.log"));
    od_mod.ready = true;
    RsConnect* c = rs_logged_get_connect(id, __LINE__);
    ASSERT_NE(c, nullptr) << la_sys_err_text();
    for (const char* sql : {"drop table if exists kivo_sess", "drop table if exists kivo_sess_narrow",
                            "create table kivo_sess (id integer not null primary key, name varchar(10), "
                            "amt numeric(9,2), cnt integer, q_1 smallint, q_2 smallint, q_3 smallint, odate date)",
                            "create table kivo_sess_narrow (id integer not null, name char(12))"})
      sqlmap_real::exec(c, sql);
    rs_logged_free_connect(c, __LINE__);
    odio_reset_for_tests();
    delete id;
    // The files' structure files, as their dictionary describes them.
    FmDataDir data(s_.dir.path());
    ASSERT_TRUE(data.ok());
    for (const char* name : {"SQLM", "SQLN"}) {
      FDB f;
      INIT_FDB(&f, FI_KIND_DISK, 0, 0, nullptr, 0);
      INIT_DB_PATH(&f, "XDB", "0XY", "01", name, PATH_TYPE_DATA);
      const std::pair<uint32_t, uint32_t> date = dictionary_date(name);
      f.fdb_date[0] = date.first;
      f.fdb_date[1] = date.second;
      FDB sf;
      struct_fdb(&f, &sf);
      ASSERT_TRUE(fm_create(&sf, com->com_gbl_scope)) << name << ": " << sf.fdb_stat;
      FM_CLOSE(sf.fdb_arb, 0);
    }
  }
  void TearDown() override {
    sbid* id = sqlmap_real::new_file("kivo_pg;UID=kivo_test;PWD=" + secret_ + ";", "kivo_sess");
    real_driver::start(id, tmp_.file("teardown.log"));
    od_mod.ready = true;
    if (RsConnect* c = rs_logged_get_connect(id, __LINE__)) {
      sqlmap_real::exec(c, "drop table if exists kivo_sess");
      sqlmap_real::exec(c, "drop table if exists kivo_sess_narrow");
      rs_logged_free_connect(c, __LINE__);
    }
    odio_reset_for_tests();
    delete id;
  }
  ChildResult run(const char* proc, const std::string& log, const std::string& errs) {
    return s_.start("subr", proc,
                    {{"KIVO_SYS_ERR_LOG", errs},
                     {"KIVO_SQL_CMD", log},
                     {"KIVO_DBG_CODE", "0x80"},
                     {"ODBCSYSINI", odbc_},
                     {"ODBCINI", odbc_ + "/odbc.ini"}});
  }
  Session s_;
  std::string odbc_;
};

TEST_F(SqlMapSession, OpenLogsTheColumnMap) {
  const std::string log = s_.dir.file("sql.log"), errs = s_.dir.file("syserr.log");
  ChildResult r = run("sql_map", log, errs);
  std::string got = sqlmap_real::map_lines(read_file(log));
  std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/session_map.txt");
  if (got != golden) write_file("/tmp/x08_session_map.txt", got);
  EXPECT_EQ(got, golden) << read_file(log) << r.out << r.err << read_file(errs);
  EXPECT_EQ(read_file(log).find(secret_), std::string::npos);
}

TEST_F(SqlMapSession, AColumnTheFieldCannotHoldFailsTheOpen) {
  const std::string log = s_.dir.file("sql.log"), errs = s_.dir.file("syserr.log");
  ChildResult r = run("sql_map_bad", log, errs);
  std::string all = r.out + r.err + read_file(errs);
  EXPECT_NE(all.find("200280"), std::string::npos) << "OUT[" << r.out << "] ERR[" << r.err << "] SYSERR[" << read_file(errs) << "]";
  EXPECT_NE(all.find("column name cannot hold field N-NAME"), std::string::npos) << all;
  EXPECT_EQ(read_file(log).find("Index definitions follow"), std::string::npos) << "no map";
}

// SQLM's structure file is rewritten with another structure date than the
// one the dictionary gives the file (its SYSDIR record stays in step with
// the dictionary, so the file manager's own check is not asked for): the
// driver's open compares the physical file's date with the structure
// file's and refuses the data with 200630, whose text the session shows;
// no map is built.
TEST_F(SqlMapSession, AStructureFileOfAnotherDateFailsTheOpen) {
  {
    FmDataDir data(s_.dir.path());
    ASSERT_TRUE(data.ok());
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, 0, 0, nullptr, 0);
    INIT_DB_PATH(&f, "XDB", "0XY", "01", "SQLM", PATH_TYPE_DATA);
    const std::pair<uint32_t, uint32_t> date = dictionary_date("SQLM");
    f.fdb_date[0] = date.first;
    f.fdb_date[1] = date.second;
    FDB sf;
    struct_fdb(&f, &sf);
    ASSERT_TRUE(FM_OPEN(&sf, com->com_gbl_scope, 0, 15, 15)) << sf.fdb_stat;
    ARB* a = sf.fdb_arb;
    uint8_t rec[structfmt::kRecLen];
    a->arb_rec = rec;
    a->arb_rlen = uint16_t(sizeof rec);
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_TRUE(fm_start(a)) << a->arb_stat;
    a->arb_mod = 0;
    ASSERT_TRUE(fm_rdnxt(a)) << a->arb_stat;  // the header
    a->arb_mod = ARB_HOLD;
    ASSERT_TRUE(fm_rdnxt(a)) << a->arb_stat;  // the FILE record
    ASSERT_EQ(get_le32(rec + structfmt::kFileDate0), date.first);
    put_le32(rec + structfmt::kFileDate0, date.first + 1);
    ASSERT_TRUE(fm_rewrite(a)) << a->arb_stat;
    FM_CLOSE(a, 0);
  }
  const std::string log = s_.dir.file("sql.log"), errs = s_.dir.file("syserr.log");
  ChildResult r = run("sql_map", log, errs);
  std::string all = r.out + r.err + read_file(errs);
  EXPECT_NE(all.find("200630"), std::string::npos) << all;
  EXPECT_NE(all.find("Structure of the file has changed: kivo_sess"), std::string::npos) << all;
  EXPECT_EQ(read_file(log).find("Retrieving layout for"), std::string::npos) << "no map";
}


// ---------------------------------------------------------------- a whole session that creates its file

// kivo runs a process that creates CRPG in PostgreSQL (FMS group SQLPG
// with its data source; the name field named and typed through FLDMAP),
// writes nothing and ends: the server's catalog then shows the table with
// its columns, types, nullability and indexes. A second run finds the
// table and ends normally; a process on a file of driver type 8 ends with
// the registry's refusal.
class SqlCreateSession : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt"}), "");
    sessions_odbc(&odbc_, &probe_, &c_, "kivo_crt_pg", "CRPG");
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sqlcreate_fm::exec(c_, "drop table if exists kivo_crt_pg");
  }
  void TearDown() override {
    if (c_ != nullptr) {
      sqlcreate_fm::exec(c_, "drop table if exists kivo_crt_pg");
      rs_logged_free_connect(c_, __LINE__);
    }
    probe_.reset();
    odio_reset_for_tests();
  }
  ChildResult run(const char* proc, const std::string& errs) {
    return s_.start("subr", proc,
                    {{"KIVO_SYS_ERR_LOG", errs},
                     {"KIVO_SQL_CMD", s_.dir.file("sql.log")},
                     {"ODBCSYSINI", odbc_},
                     {"ODBCINI", odbc_ + "/odbc.ini"}});
  }
  Session s_;
  std::string odbc_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
};

TEST_F(SqlCreateSession, CreatesTheTableThenFindsItTypeEightIsRefused) {
  const std::string errs = s_.dir.file("syserr.log");
  ChildResult r = run("sql_create", errs);
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(errs);
  EXPECT_EQ(sqlcreate_fm::show(c_, kPgCatalog, "kivo_crt_pg"), kPgCrt)
      << r.out << r.err << read_file(errs) << read_file(s_.dir.file("sql.log"));
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c_, "select count(*), 0, 0 from kivo_crt_pg", 3)), "0|0|0\n");

  r = run("sql_create", errs);
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(errs);
  EXPECT_EQ(sqlcreate_fm::show(c_, kPgCatalog, "kivo_crt_pg"), kPgCrt);

  r = run("sql_type8", errs);
  std::string all = r.out + r.err + read_file(errs);
  EXPECT_NE(all.find("Driver refused the file"), std::string::npos) << all << s_.log();
  EXPECT_NE(s_.log().find("ERROR MESSAGE"), std::string::npos) << s_.log();
  EXPECT_EQ(read_file(s_.dir.file("sql.log")).find(secret_), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- reading by key, parameters

#include "../sqlread_model.h"
#include "drivers/internal/odio_write.h"

namespace {

// RDPG or RDMA made through the file manager, filled with the server's own
// SQL, opened for reading.
class ServerRead : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt", "sqlread-run.txt"}), "");
    setenv("KIVO_SQL_CMD", s_.dir.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    unsetenv("KIVO_ODBC_LIB");
  }
  void TearDown() override {
    sqlread::close_reads(&arb_, &c_);
    probe_.reset();
    data_.reset();
    odio_reset_for_tests();
    unsetenv("KIVO_SQL_CMD");
  }
  void make(const char* dsn, const char* file, const char* table, const char* pre,
            const std::vector<sqlread::Row>& rows, const char* alter = nullptr) {
    data_ = std::make_unique<FmDataDir>(s_.dir.path());
    ASSERT_TRUE(data_->ok());
    probe_ = std::make_unique<sqlcreate_fm::Blocks>(std::string(dsn) + ";UID=kivo_test;PWD=" + secret_ + ";", table,
                                                    file);
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sqlcreate_fm::exec(c_, std::string("drop table if exists ") + table);
    FDB f = sqlcreate_fm::data_fdb(file);
    ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text();
    if (alter != nullptr) sqlcreate_fm::exec(c_, alter);
    for (const sqlread::Row& r : rows) sqlcreate_fm::exec(c_, sqlread::insert_sql(table, pre, r));
    fdb_ = keys_.fdb(sqlcreate_fm::data_fdb(file));
    int first_ok = 0;
    ASSERT_EQ(sqlread::open_for_reading(&fdb_, buf_.data(), &arb_, &first_ok), "");
    kdbs_ = strm_pfb(arb_strm(arb_))->pfb_kdb;
  }
  // A fixed set of the model's random starts.
  void fixed_starts(const char* dsn, const char* file, const char* table, const char* pre) {
    std::mt19937 rng(107);
    const std::vector<sqlread::Row> rows = sqlread::random_rows(rng, 30);
    make(dsn, file, table, pre, rows);
    ASSERT_NE(arb_, nullptr);
    for (int i = 0; i < 25; ++i) {
      const sqlread::Start s = sqlread::random_start(rng, rows);
      std::vector<std::string> want = sqlread::model(rows, s);
      want.push_back("status 200360");
      EXPECT_EQ(sqlread::driver_reads(arb_, s, kdbs_), want) << sqlread::describe(s);
    }
    FM_CLOSE(arb_, 0);
    arb_ = nullptr;
    uint8_t mode = ' ';
    sb_transact(1, 2, &mode, 0, nullptr, 0);  // the reads' transaction ends before the drop
    sqlcreate_fm::exec(c_, std::string("drop table ") + table);
  }
  Session s_;
  std::unique_ptr<FmDataDir> data_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
  sqlread::Keys keys_;
  FDB fdb_{};
  ARB* arb_ = nullptr;
  KDB* kdbs_ = nullptr;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(sqlread::kRecLen, ' ');
};

TEST_F(ServerRead, PostgreSqlFixedStartsEqualTheModel) { fixed_starts("kivo_pg", "RDPG", "kivo_rd_pg", "rp"); }
TEST_F(ServerRead, MariaDbFixedStartsEqualTheModel) { fixed_starts("kivo_maria", "RDMA", "kivo_rd_ma", "rm"); }

// On PostgreSQL: a nullable identity column holding its default (NULL on
// the server, blanks in the record) matches through its IS NULL term, both
// of its markers bound as NULL; an UPDATE with a two-field list changes
// only those two columns; a DELETE by the same identity removes the row.
TEST_F(ServerRead, PostgreSqlNullableIdentityAndATwoFieldUpdate) {
  make("kivo_pg", "RDPG", "kivo_rd_pg", "rp", {{"A", 1, 5, "X", "one"}},
       "alter table kivo_rd_pg alter column rp_reg drop not null");
  ASSERT_NE(arb_, nullptr);
  sqlcreate_fm::exec(c_, "insert into kivo_rd_pg (rp_reg, rp_no, rd_pk, rp_code, rp_name) values (null, 2, 6, 'Y', "
                         "'two')");
  STRM* st = arb_strm(arb_);
  sbid* id = sb_id_of(st);
  ASSERT_NE(id->ridmap, nullptr);
  ASSERT_TRUE(id->ridmap->nullable) << "rp_reg " << read_file(s_.dir.file("sql.log"));
  ASSERT_TRUE(check_connect(&id->upd_connect, id, arb_));
  const std::vector<uint8_t> ident = sqlread::record({"", 2, 0, "", ""});
  const std::vector<uint8_t> now = sqlread::record({"", 2, 99, "ZZ", "changed"});
  uint8_t list[12] = {};
  put_le16(list, 10);
  put_le16(list + 2, 4);
  put_le16(list + 4, 14);
  put_le16(list + 6, 10);
  uint32_t st_code = 0;
  ASSERT_EQ(sb_update_row(id, id->upd_connect, list, now.data(), ident.data(), &st_code), 1)
      << st_code << " " << la_sys_err_text() << read_file(s_.dir.file("sql.log"));
  uint8_t mode = ' ';
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(
                c_, "select coalesce(rp_reg, 'NULL') || rp_no, rd_pk, rp_code || '/' || rp_name from kivo_rd_pg order by rp_no", 3)),
            "A1|5|X/one\nNULL2|6|ZZ/changed\n");
  const std::string log = read_file(s_.dir.file("sql.log"));
  EXPECT_NE(log.find("UPDATE kivo_rd_pg set rp_code = ?, rp_name = ? WHERE ((rp_reg = ? OR (rp_reg IS NULL AND "
                     "CAST(? AS text) IS NULL) ) AND (rp_no = ?))"),
            std::string::npos)
      << log;
  // The identity of the other row does not match a blank region.
  const std::vector<uint8_t> other = sqlread::record({"", 1, 0, "", ""});
  EXPECT_EQ(sb_update_row(id, id->upd_connect, list, now.data(), other.data(), &st_code), 0);
  EXPECT_EQ(st_code, FI_NOF);
  ASSERT_EQ(sb_delete_row(id, id->upd_connect, ident.data(), &st_code), 1) << st_code << " " << la_sys_err_text();
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c_, "select count(*), 0, 0 from kivo_rd_pg", 3)), "1|0|0\n");
  FM_CLOSE(arb_, 0);
  arb_ = nullptr;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  sqlcreate_fm::exec(c_, "drop table kivo_rd_pg");
}

}  // namespace

// ---------------------------------------------------------------- a whole session that reads a key range

namespace {

// kivo runs SQL RANGE over RDPG, which the test made and filled: the keys
// it prints from ("AB", 4) on up to ("C", 1) (the number descending) are
// the server's own ORDER BY answer for the range; the SQL log (0x40000)
// holds the plan and each query; an exact READ of the missing key ("AB",
// 4) leaves the not-found status.
class SqlReadSession : public SqlCreateSession {
 protected:
  void SetUp() override {
    SqlCreateSession::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_.load({"sqlread-run.txt"}), "");
    sqlcreate_fm::exec(c_, "drop table if exists kivo_rd_pg");
    {
      FmDataDir data(s_.dir.path());
      ASSERT_TRUE(data.ok());
      FDB f = sqlcreate_fm::data_fdb("RDPG");
      ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text();
    }
    // The file manager's start and end reset the driver: the probe's
    // statement is taken again.
    real_driver::start(&probe_->id, tmp_.file("probe.log"));
    od_mod.ready = true;
    c_ = rs_logged_get_connect(&probe_->id, __LINE__);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    std::mt19937 rng(1070);
    const char* regs[] = {"A", "AB", "ABC", "B", "C", "CA"};
    for (int i = 0; i < 40; ++i) {
      sqlread::Row r{regs[rng() % 6], int32_t(rng() % 9), int32_t(rng() % 5), "X", "r" + std::to_string(i)};
      sqlcreate_fm::exec(c_, "delete from kivo_rd_pg where rp_reg = '" + r.reg + "' and rp_no = " + std::to_string(r.no));
      if (r.reg == "AB" && r.no == 4) continue;  // the missing key
      sqlcreate_fm::exec(c_, sqlread::insert_sql("kivo_rd_pg", "rp", r));
    }
  }
  void TearDown() override {
    if (c_ != nullptr) sqlcreate_fm::exec(c_, "drop table if exists kivo_rd_pg");
    SqlCreateSession::TearDown();
  }
};

TEST_F(SqlReadSession, PrintsTheRangeInTheServersOrder) {
  const std::string errs = s_.dir.file("syserr.log");
  ChildResult r = s_.start("subr", "sql_range",
                           {{"KIVO_SYS_ERR_LOG", errs},
                            {"KIVO_SQL_CMD", s_.dir.file("sql.log")},
                            {"KIVO_DBG_CODE", "0x40001"},
                            {"ODBCSYSINI", odbc_},
                            {"ODBCINI", odbc_ + "/odbc.ini"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(errs);
  std::string want;
  for (const std::string& row : sqlcreate_fm::rows(
           c_,
           "select rp_reg, rp_no, 0 from kivo_rd_pg where (rp_reg > 'AB' or (rp_reg = 'AB' and rp_no <= 4)) and "
           "(rp_reg < 'C' or (rp_reg = 'C' and rp_no >= 1)) order by rp_reg, rp_no desc",
           3))
    want += row.substr(0, row.rfind('|')) + "\n";
  for (char& ch : want)
    if (ch == '|') ch = ' ';
  ASSERT_GT(want.size(), 10u);
  const std::string out = read_file(s_.dir.file("run.out"));
  EXPECT_EQ(out, want + "200450\n") << read_file(errs) << read_file(s_.dir.file("sql.log"));
  const std::string log = read_file(s_.dir.file("sql.log"));
  EXPECT_NE(log.find("Prepared query chain...\n---"), std::string::npos) << log;
  EXPECT_NE(log.find("nxt_query executing SELECT * FROM kivo_rd_pg where("), std::string::npos) << log;
  EXPECT_EQ(log.find(secret_), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- record operations and transactions

#include <iostream>

#include "../sql_records.h"
#include "../sql_sessions.h"
#include "foundation/coding.h"
#include "drivers/drivers_testseam.h"
#include "support/record_suite.h"

namespace {

// The record suite's files RSPG and RSMA, through the file manager.
class ServerRecords : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt", "recsuite-run.txt"}), "");
    setenv("KIVO_SQL_CMD", s_.dir.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    unsetenv("KIVO_ODBC_LIB");
    data_ = std::make_unique<FmDataDir>(s_.dir.path());
    ASSERT_TRUE(data_->ok());
  }
  void TearDown() override {
    if (c_ != nullptr) rs_logged_free_connect(c_, __LINE__);
    c_ = nullptr;
    probe_.reset();
    data_.reset();
    odio_reset_for_tests();
    unsetenv("KIVO_SQL_CMD");
  }
  void suite(const char* name, const char* dsn, const char* file, const char* table) {
    probe_ = std::make_unique<sqlcreate_fm::Blocks>(std::string(dsn) + ";UID=kivo_test;PWD=" + secret_ + ";", table,
                                                    file);
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sql_records::SqlFiles d(name, file, table, c_);
    run_record_suite(d);
    fm_commit(1, ' ', 0);
    sqlcreate_fm::exec(c_, std::string("drop table if exists ") + table);
    if (HasFailure()) std::cerr << read_file(s_.dir.file("sql.log")).substr(0, 300000);
  }
  Session s_;
  std::unique_ptr<FmDataDir> data_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
};

TEST_F(ServerRecords, PostgreSqlRecordSuite) { suite("PostgreSQL", "kivo_pg", "RSPG", "kivo_rs_pg"); }
TEST_F(ServerRecords, MariaDbRecordSuite) { suite("MariaDB", "kivo_maria", "RSMA", "kivo_rs_ma"); }

// Sessions on one row of each server, and two streams of one session
// (sql_sessions.h): the parent drops the table through its own
// connection, forked sessions do the rest.
class ServerSessions : public ServerRecords {
 protected:
  void fresh(const char* dsn, const char* file, const char* table) {
    probe_ = std::make_unique<sqlcreate_fm::Blocks>(std::string(dsn) + ";UID=kivo_test;PWD=" + secret_ + ";", table,
                                                    file);
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    fm_commit(1, ' ', 0);
    sqlcreate_fm::exec(c_, std::string("drop table if exists ") + table);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << read_file(s_.dir.file("sql.log")).substr(0, 200000);
    ServerRecords::TearDown();
  }
};

TEST_F(ServerSessions, PostgreSqlHoldsBetweenSessions) {
  fresh("kivo_pg", "RSPG", "kivo_rs_pg");
  sql_sessions::holds_between_sessions("RSPG");
}
TEST_F(ServerSessions, MariaDbHoldsBetweenSessions) {
  fresh("kivo_maria", "RSMA", "kivo_rs_ma");
  sql_sessions::holds_between_sessions("RSMA");
}
TEST_F(ServerSessions, PostgreSqlTwoStreamsOfOneSession) {
  fresh("kivo_pg", "RSPG", "kivo_rs_pg");
  sql_sessions::two_streams_of_one_session("RSPG");
}
TEST_F(ServerSessions, MariaDbTwoStreamsOfOneSession) {
  fresh("kivo_maria", "RSMA", "kivo_rs_ma");
  sql_sessions::two_streams_of_one_session("RSMA");
}
TEST_F(ServerSessions, PostgreSqlFileManagerSessionCases) {
  fresh("kivo_pg", "RSPG", "kivo_rs_pg");
  sql_sessions::file_manager_session_cases("RSPG");
}
TEST_F(ServerSessions, MariaDbFileManagerSessionCases) {
  fresh("kivo_maria", "RSMA", "kivo_rs_ma");
  sql_sessions::file_manager_session_cases("RSMA");
}

}  // namespace

// ---------------------------------------------------------------- the sample application on PostgreSQL

namespace {

// The sample application "0XY" with ORDERS kept in PostgreSQL (table
// kivo_orders of the data source kivo_pg_sess), run as a user runs it.
class OrdersInPostgreSql : public Servers {
 protected:
  void SetUp() override {
    Servers::SetUp();
    sessions_odbc(&odbc_, &probe_, &c_, "kivo_orders", "ORDERS");
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sqlcreate_fm::exec(c_, "drop table if exists kivo_orders");
    std::string sample = read_file(KIVO_SOURCE_DIR "/tools/mkdata/sample.txt");
    const std::string native = "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:1 564=\"   \" 567=\" \"";
    const size_t at = sample.find(native);
    ASSERT_NE(at, std::string::npos);
    sample.replace(at, native.size(),
                   "rec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:6 22=SQLPG 564=\"   \" 567=\" \" "
                   "308=\"table_name=kivo_orders:\"");
    // Three processes that set commit mode 4 (the caller commits) and add
    // an order: one killed before its commit, one ending on a fault, one
    // ending normally with the write pending.
    sample += "\nfile SYSDFLT\nrec 0=SQLPG 30=u16:6 32=\" \" 289=\"database=kivo_pg_sess:proxy_db=PRX:\"\n";
    // The signal goes to the session through a script of its home (the
    // kivo among the script's ancestors).
    write_file(s_.dir.file("sig.sh"),
               "p=$$\nwhile [ \"$p\" -gt 1 ]; do\n"
               "  if [ \"$(cat /proc/$p/comm)\" = kivo ]; then kill -$1 $p; exit 0; fi\n"
               "  p=$(cut -d' ' -f4 /proc/$p/stat)\ndone\nexit 1\n");
    for (const char* p : {"PG KILLED|0007|KILLED|sh ~/sig.sh KILL", "PG FAULT|0008|FAULT|sh ~/sig.sh SEGV",
                          "PG PENDING|0009|PENDING|true"}) {
      std::string f[4];
      std::string rest = p;
      for (int i = 0; i < 4; ++i) {
        const size_t bar = rest.find('|');
        f[i] = rest.substr(0, bar);
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
      }
      const std::string head = "stmt 0XY 01 SUBR \"" + f[0] + "\" ep=1 ";
      sample += "process 0XY 01 SUBR \"" + f[0] + "\" save=0 stamp=9000,39" + f[1].substr(3) + " 212=4\n" + head +
                "COMMIT\n" + head + "SET 0XY ORD-NO \"\" \"\" " + f[1] + "\n" + head + "SET 0XY ORD-TEXT \"\" \"\" " +
                f[2] + "\n" + head + "WRITE 0XY ORDERS 0\n" + head + "RUN \"\" \"" + f[3] + "\" \"\" N 0\n" + head +
                "END\n";
    }
    // A holder of order 0002 that waits on a fifo, then kills itself; a
    // READ loop of hold type 4 that marks every order.
    write_file(s_.dir.file("hold.sh"), "read x <~/h.fifo\nsh ~/sig.sh KILL\n");
    const std::string hold = "stmt 0XY 01 SUBR \"PG HOLD\" ep=1 ";
    sample += "process 0XY 01 SUBR \"PG HOLD\" save=0 stamp=9000,3950\n" + hold +
              "SET 0XY ORD-NO \"\" \"\" 0002\n" + hold + "READ 0XY ORDERS 1 0 ORD-NO\n" + hold +
              "RUN \"\" \"sh ~/hold.sh\" \"\" N 0\n" + hold + "END\n";
    const std::string mark = "stmt 0XY 01 SUBR \"PG MARK ALL\" ep=1 ";
    sample += "process 0XY 01 SUBR \"PG MARK ALL\" save=0 stamp=9000,3960\n" + mark + "\"BEG READ\" 0XY ORDERS 4\n" +
              mark + "SET 0XY ORD-CUST \"\" \"\" MARKED\n" + mark + "REWRITE 0XY ORDERS 0\n" + mark +
              "\"END READ\" 0XY ORDERS\n" + mark + "END\n";
    const std::string desc = tmp_.file("sample-pg.txt");
    write_file(desc, sample);
    ASSERT_EQ(load_data_dir(s_.dir.path(), desc), "");
  }
  void TearDown() override {
    if (c_ != nullptr) {
      sqlcreate_fm::exec(c_, "drop table if exists kivo_orders");
      rs_logged_free_connect(c_, __LINE__);
    }
    probe_.reset();
    odio_reset_for_tests();
  }
  ChildResult session(const std::vector<std::string>& args, Env more = {}) {
    Env env = {{"KIVO_SYS_ERR_LOG", s_.dir.file("syserr.log")},
               {"KIVO_SQL_CMD", s_.dir.file("sql.log")},
               {"ODBCSYSINI", odbc_},
               {"ODBCINI", odbc_ + "/odbc.ini"}};
    for (const auto& [k, v] : more) env[k] = v;
    return s_.run(args, "", env);
  }
  std::string orders() {
    return sqlcreate_fm::joined(sqlcreate_fm::rows(c_, "select ord_no, ord_text, 0 from kivo_orders order by ord_no", 3));
  }
  std::string why() { return read_file(s_.dir.file("syserr.log")) + read_file(s_.dir.file("sql.log")); }
  Session s_;
  std::string odbc_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
};

TEST_F(OrdersInPostgreSql, SetupEntryAndCount) {
  ChildResult r = session({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|ONE RULER|0\n") << why();
  const std::string script = tmp_.file("replies.txt");
  write_file(script,
             "option=265\n"
             "value=2,3,0003 value=3,3,\"TWO ERASERS\" option=304\n"
             "option=274\n");
  r = session({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"},
              {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s_.dir.file("wm.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  r = session({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(r.out, "Orders: 3\n") << r.err << why();
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|ONE RULER|0\n0003|TWO ERASERS|0\n") << why();
  EXPECT_EQ(read_file(s_.dir.file("sql.log")).find(secret_), std::string::npos);
}

// Commit mode 4 leaves the commit to the process: a session killed before
// it leaves no row (the server rolls the dropped connection back), one
// that ends on a fault rolls back, one that ends normally commits.
TEST_F(OrdersInPostgreSql, AnEndWithoutCommit) {
  ChildResult r = session({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  r = session({"-a=0XY", "-t=subr", "-p=pg_killed", "-d=XDB"});
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.out << r.err;
  r = session({"-a=0XY", "-t=subr", "-p=pg_fault", "-d=XDB"}, {{"KIVO_SQL_CMD", s_.dir.file("fault.log")}});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|ONE RULER|0\n") << why();
  // The exit handler rolled back (operation 2), it did not commit.
  const std::string fault = read_file(s_.dir.file("fault.log"));
  EXPECT_NE(fault.find("sb_transaction(odio) - ctl = 2\n"), std::string::npos) << fault;
  EXPECT_EQ(fault.find("sb_transact committing"), std::string::npos) << fault;
  r = session({"-a=0XY", "-t=subr", "-p=pg_pending", "-d=XDB"}, {{"KIVO_SQL_CMD", s_.dir.file("pending.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_NE(read_file(s_.dir.file("pending.log")).find("sb_transact committing - commit ok\n"), std::string::npos);
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|ONE RULER|0\n0009|PENDING|0\n") << why();
}

// Two sessions on the sample's ORDERS: A holds order 0002 and waits;
// B's change of it in ORDER ENTRY shows the text of 200530 and changes
// nothing. A killed with SIGKILL, B's change goes through. A READ loop of
// hold type 4 (the result read into the cache) rewrites every order and
// leaves no segment file.
TEST_F(OrdersInPostgreSql, HeldOrdersBetweenSessionsAndACachedLoop) {
  ChildResult r = session({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"});
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  const std::string fifo = s_.dir.file("h.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto holder = std::async(std::launch::async, [this] { return session({"-a=0XY", "-t=subr", "-p=pg_hold", "-d=XDB"}); });
  int fd = -1;
  while (fd < 0 && holder.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    const ChildResult h = holder.get();
    FAIL() << "the holder ended first: " << h.status << "\n" << h.out << h.err << why();
  }
  const std::string script = tmp_.file("change.txt");
  auto change = [&](const char* log) {
    write_file(script,
               "# change mode, key entry: order 0002, its new text\n"
               "option=268\n"
               "value=2,3,0002 option=304\n"
               "value=3,3,\"TWO RULERS\" option=304\n"
               "option=274\n"
               "option=274\n");
    return session({"-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"},
                   {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s_.dir.file(log)}});
  };
  r = change("wm1.log");
  const std::string shown = read_file(s_.dir.file("wm1.log")) + r.out + r.err;
  EXPECT_NE(shown.find("Record is held by another session"), std::string::npos) << shown << why();
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|ONE RULER|0\n") << why();
  EXPECT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  const ChildResult h = holder.get();
  EXPECT_EQ(h.status, 128 + SIGKILL) << h.out << h.err;
  r = change("wm2.log");
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s_.dir.file("wm2.log")) << why();
  EXPECT_EQ(orders(), "0001|TEN PENCILS|0\n0002|TWO RULERS|0\n") << read_file(s_.dir.file("wm2.log")) << why();
  // The READ loop of hold type 4.
  r = session({"-a=0XY", "-t=subr", "-p=pg_mark_all", "-d=XDB"});
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c_, "select ord_no, ord_cust, 0 from kivo_orders order by ord_no", 3)),
            "0001|MARKED|0\n0002|MARKED|0\n")
      << why();
  EXPECT_NE(read_file(s_.dir.file("sql.log")).find(" of kivo_orders buffered: 2 records in 1 segments\n"),
            std::string::npos)
      << "the loop read through the cache";
  EXPECT_EQ(run_child({"/usr/bin/find", s_.dir.path(), "-path", "*cache.*", "-type", "f"}).out, "")
      << "a segment file is left";
}

}  // namespace

namespace {

// One session over two data sources, SQLite (RSLT) and PostgreSQL (RSPG):
// a commit reaches both, a rollback to a savepoint fails at once and
// leaves both as they were, a plain rollback takes back both; the vote is
// vetoed while a row of either is held.
TEST_F(ServerRecords, TransactionsOverSqliteAndPostgreSql) {
  sqlcreate_fm::Blocks lite_probe("kivo_lite;UID=;PWD=;", "kivo_rs_lt", "RSLT");
  RsConnect* lite = sqlcreate_fm::connect(lite_probe);
  ASSERT_NE(lite, nullptr) << la_sys_err_text();
  probe_ = std::make_unique<sqlcreate_fm::Blocks>("kivo_pg;UID=kivo_test;PWD=" + secret_ + ";", "kivo_rs_pg", "RSPG");
  c_ = sqlcreate_fm::connect(*probe_);
  ASSERT_NE(c_, nullptr) << la_sys_err_text();
  sql_records::SqlFiles lt("SQLite ODBC", "RSLT", "kivo_rs_lt", lite), pg("PostgreSQL", "RSPG", "kivo_rs_pg", c_);
  struct Open {
    FDB f{};
    KDB kdb[2];
    SDB sdb[2];
    ARB* a = nullptr;
    uint8_t rec[kRecordSuiteLen];
  } files[2];
  for (int i = 0; i < 2; ++i) {
    Open& o = files[i];
    record_suite_fdb(&o.f, o.kdb, o.sdb);
    (i == 0 ? static_cast<RecordSuiteDriver&>(lt) : pg).place(&o.f, "");
    o.f.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_TRUE(fm_create(&o.f, 0)) << o.f.fdb_stat << " " << la_sys_err_text();
    o.a = o.f.fdb_arb;
  }
  auto write = [&](const char* code) {
    int ok = 1;
    for (Open& o : files) {
      std::memset(o.rec, ' ', sizeof o.rec);
      std::memcpy(o.rec, code, std::strlen(code));
      put_le32(o.rec + 8, 1);
      o.a->arb_rec = o.rec;
      o.a->arb_rlen = kRecordSuiteLen;
      o.a->arb_key_no = 1;
      o.a->arb_mod = 0;
      o.a->arb_partial = nullptr;
      ok = ok && fm_write(o.a);
    }
    return ok;
  };
  // What each server shows to another connection.
  auto seen = [&]() {
    return sqlcreate_fm::joined(sqlcreate_fm::rows(lite, "select rsl_code, 0, 0 from kivo_rs_lt order by 1", 3)) + "/" +
           sqlcreate_fm::joined(sqlcreate_fm::rows(c_, "select rsp_code, 0, 0 from kivo_rs_pg order by 1", 3));
  };
  ASSERT_EQ(fm_commit(1, 'M', 0), 1);
  ASSERT_EQ(write("AAA"), 1);
  ASSERT_EQ(fm_commit(1, 'M', 0), 1);
  EXPECT_EQ(seen(), "AAA|0|0\n/AAA|0|0\n");
  ASSERT_EQ(write("BBB"), 1);
  char sp[31] = "SP1                           ";
  EXPECT_EQ(fm_commit(2, 'M', reinterpret_cast<intptr_t>(sp)), 0);
  EXPECT_EQ(fm_commit(1, 'M', 0), 1) << "the savepoint's rollback took nothing back";
  EXPECT_EQ(seen(), "AAA|0|0\nBBB|0|0\n/AAA|0|0\nBBB|0|0\n");
  ASSERT_EQ(write("CCC"), 1);
  EXPECT_EQ(fm_commit(2, 'M', 0), 1);
  EXPECT_EQ(seen(), "AAA|0|0\nBBB|0|0\n/AAA|0|0\nBBB|0|0\n");
  // The vote, with a row of PostgreSQL held.
  Open& p = files[1];
  std::memcpy(p.rec, "AAA     ", 8);
  p.a->arb_mod = ARB_EXACT | ARB_HOLD;
  ASSERT_EQ(fm_read(p.a), 1) << p.a->arb_stat;
  EXPECT_EQ(fm_transact(nullptr, 0), 0);
  p.a->arb_mod = 0;
  ASSERT_EQ(fm_release(p.a), 1);
  EXPECT_EQ(fm_transact(nullptr, 0), 1);
  fm_commit(1, ' ', 0);
  for (Open& o : files) {
    o.a->arb_mod = 0;
    fm_close(o.a);
  }
  sqlcreate_fm::exec(lite, "drop table if exists kivo_rs_lt");
  sqlcreate_fm::exec(c_, "drop table if exists kivo_rs_pg");
  rs_logged_free_connect(lite, __LINE__);
}

}  // namespace
