// The ODBC adaptor on the private PostgreSQL 15 (psqlODBC) and MariaDB
// 10.11 (MariaDB Connector/ODBC) servers of scripts/start-services, which
// the ctest fixture starts once per run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../real_driver.h"
#include "../sqlmap_real.h"
#include "../table_def.h"
#include "../type_choice.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/com.h"
#include "foundation/mm.h"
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
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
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

}  // namespace
