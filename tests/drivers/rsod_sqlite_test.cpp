// The ODBC adaptor on SQLite ODBC through unixODBC: no server, every run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "real_driver.h"

namespace {

// unixODBC keeps the first data-source files it read for the process:
// every case of this process uses one directory for them.
TempDir& source_dir() {
  static TempDir dir;
  return dir;
}

TEST(RsodSqlite, ServerTypeStatementsAndTranslations) {
  TempDir& dir = source_dir();
  std::string drv = real_driver::package_file("libsqliteodbc", "/libsqlite3odbc.so");
  ASSERT_FALSE(drv.empty()) << "libsqliteodbc is not installed (scripts/install-deps)";
  // The driver stays loaded in this process as it would in a session: the
  // driver manager unloads it when the test's environment is freed, and
  // what the driver keeps for its life would read as lost.
  ASSERT_NE(dlopen(drv.c_str(), RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
  ASSERT_NE(dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
  write_file(dir.file("odbcinst.ini"), "[SQLite3]\nDriver=" + drv + "\n");
  write_file(dir.file("odbc.ini"), "[kivo_lite]\nDriver=SQLite3\nDatabase=" + dir.file("lite.db") + "\n");
  setenv("ODBCSYSINI", dir.path().c_str(), 1);
  setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
  // SQLite ODBC reports every failure as HY000 with SQLite's own result
  // code (1 for a missing or existing table, 19 for a constraint), which
  // no SQLSTATE row can tell apart: they read as 200650 with the driver's
  // text, except a constraint whose message says it is a unique one (a
  // duplicate key).
  real_driver::run("kivo_lite;UID=;PWD=;",
                   {SRVR_TYPE_UNKNOWN, FI_SYS_ERR, FI_DUP_KEY, FI_SYS_ERR, "no such column: no_column"},
                   dir.file("sql.log"));
  // The data source's capabilities are in the log.
  std::string log = read_file(dir.file("sql.log"));
  EXPECT_NE(log.find("DBMS NAME = SQLite"), std::string::npos) << log;
}

}  // namespace

// ---------------------------------------------------------------- the column map on SQLite ODBC

#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "sqlmap_real.h"
#include "table_def.h"
#include "type_choice.h"

namespace {

class SqliteMap : public testing::Test {
 protected:
  void SetUp() override {
    TempDir& src = source_dir();
    std::string drv = real_driver::package_file("libsqliteodbc", "/libsqlite3odbc.so");
    ASSERT_FALSE(drv.empty()) << "libsqliteodbc is not installed (scripts/install-deps)";
    ASSERT_NE(dlopen(drv.c_str(), RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
    ASSERT_NE(dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();
    write_file(src.file("odbcinst.ini"), "[SQLite3]\nDriver=" + drv + "\n");
    // Write-ahead logging: a session's open result does not keep another
    // session's commit waiting, as on the servers.
    write_file(src.file("odbc.ini"),
               "[kivo_lite]\nDriver=SQLite3\nDatabase=" + src.file("lite.db") + "\nJournalMode=WAL\n");
    setenv("ODBCSYSINI", src.path().c_str(), 1);
    setenv("ODBCINI", src.file("odbc.ini").c_str(), 1);
  }
  void TearDown() override { sqlmap_real::close_table(run_); }
  TempDir dir_;
  sqlmap_real::Run run_;
};

constexpr sqlmap_real::Dialect kSqlite{
    "create table kivo_map (id integer not null primary key, name varchar(10), amt numeric(9,2), cnt integer, "
    "q_1 smallint, q_2 smallint, q_3 smallint, odate date, ts timestamp, tm time, flag bit, u1 smallint, "
    "s1 smallint, u2 integer, u4 bigint, pk3 numeric(3,0), pk4 numeric(4,0))",
    "bit"};

TEST_F(SqliteMap, GoldenMapAndIndexLines) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  uint32_t st = 0;
  ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
  std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/sqlite_map.txt");
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);  // the catalog query's transaction ends
  odio_reset_for_tests();  // the log closed, to be read whole
  std::string got = sqlmap_real::map_lines(read_file(dir_.file("sql.log")));
  if (golden != got) write_file("/tmp/x08_sqlite_map.txt", got);
  EXPECT_EQ(got, golden);
  run_.c = nullptr;  // freed with the reset
}

// The map lives in the file's own pool under its labels (entries, the
// alignment filler, bind buffer); the type list and the catalog in the
// drivers' global pool; the file's pool ends with its map.
TEST_F(SqliteMap, TheMapLivesInTheFilesPool) {
  setenv("KIVO_LABEL_MEMORY", "1", 1);
  odio_reset_for_tests();
  mm_reset_for_tests();  // the labels kept from here on
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  uint32_t st = 0;
  ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
  sbid* id = run_.id;
  ASSERT_NE(id->pool, nullptr);
  int pads = 0;
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
    EXPECT_EQ(mm_get_pool(m), id->pool) << m->col_nam;
    const char* label = mm_dbg_label(m);
    ASSERT_NE(label, nullptr);
    if (m->col_no < 0) {
      ++pads;
      EXPECT_STREQ(label, "alignment pad map for kivo_map");
    } else {
      EXPECT_EQ(std::string(label), std::string("fld_map for kivo_map - ") + m->col_nam);
    }
    if (m->date_desc != nullptr) {
      EXPECT_EQ(mm_get_pool(m->date_desc), id->pool);
    }
    if (m->pd_desc != nullptr) {
      EXPECT_EQ(mm_get_pool(m->pd_desc), id->pool);
    }
  }
  EXPECT_EQ(pads, 1);
  ASSERT_NE(id->bind_buf, nullptr);
  EXPECT_EQ(mm_get_pool(id->bind_buf), id->pool);
  EXPECT_STREQ(mm_dbg_label(id->bind_buf), "bind buf for kivo_map");
  MmPool* global = mm_find_pool(" SQL DRIVER", com->com_gbl_scope);
  ASSERT_NE(global, nullptr);
  ASSERT_NE(rsod.dsn_list, nullptr);
  ASSERT_NE(rsod.dsn_list->types, nullptr);
  EXPECT_EQ(mm_get_pool(rsod.dsn_list->types), global);
  EXPECT_EQ(std::string(mm_dbg_label(rsod.dsn_list->types)).rfind("data types of ", 0), 0u);
  int n = 0;
  id->cat_connect = id->cat_connect != nullptr ? id->cat_connect : rs_logged_get_connect(id, __LINE__);
  RsCatalog* cat = rs_query_catalog(id, &n, &st);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(mm_get_pool(cat), global);
  EXPECT_STREQ(mm_dbg_label(cat), "catalog for kivo_map");
  mm_free(cat);
  // A map freed and its pool ended leave nothing of the file behind.
  const uint32_t blocks = id->pool->blocks;
  EXPECT_GT(blocks, 0u);
  sb_free_map(id);
  EXPECT_EQ(id->pool->blocks, 0u);
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
}

TEST_F(SqliteMap, SeededRoundTripOfEveryElementType) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  uint32_t st = 0;
  ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
  unsigned seed = std::random_device{}();
  sqlmap_real::round_trip(run_, seed, 60);
}

TEST_F(SqliteMap, ColumnsTheStructureCannotHold) {
  struct Case {
    const char* what;
    const char* create;
    uint32_t status;
  } cases[] = {
      {"more columns than the structure",
       "create table kivo_map (id integer, name varchar(10), amt numeric(9,2), cnt integer, q_1 smallint, "
       "q_2 smallint, q_3 smallint, odate date, ts timestamp, tm time, flag bit, u1 smallint, s1 smallint, "
       "u2 integer, u4 bigint, pk3 numeric(3,0), pk4 numeric(4,0), extra integer)",
       FI_NO_FILE_REC},
      {"alpha 10 against char(12)",
       "create table kivo_map (id integer, name char(12), amt numeric(9,2))", FI_NO_FILE_REC},
      {"alpha 10 against varchar(12)",
       "create table kivo_map (id integer, name varchar(12), amt numeric(9,2))", FI_NO_FILE_REC},
      {"alpha 10 against a long text", "create table kivo_map (id integer, name text, amt numeric(9,2))", 0},
      {"a column name of 61 characters",
       "create table kivo_map (id integer, "
       "name_of_sixty_one_characters_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa varchar(10))",
       FI_NO_FILE_REC},
      {"a column name of 60 characters",
       "create table kivo_map (id integer, "
       "name_of_sixty_characters_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa varchar(10))",
       0},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", {k.create, ""}, dir_.file("sql.log")))
        << k.what;
    uint32_t st = 0;
    la_sys_err_reset();
    RsColMap* map = sqlmap_real::build_map(run_, &st);
    EXPECT_EQ(st, k.status) << k.what << ": " << la_sys_err_text();
    EXPECT_EQ(map == nullptr, k.status != 0) << k.what;
    EXPECT_EQ(run_.id->colmap == nullptr, k.status != 0) << k.what;
    if (map != nullptr && std::strstr(k.what, "60 characters") != nullptr) {
      EXPECT_STREQ(map->next->col_nam, "name_of_sixty_characters_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    }
    sqlmap_real::close_table(run_);
  }
}

TEST_F(SqliteMap, DeclaredTypesChoose) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  RsDsn* dsn = rsod.dsn_list;
  ASSERT_NE(dsn, nullptr);
  ASSERT_GT(dsn->ntypes, 0);
  std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/sqlite_types.txt");
  std::string got = type_choice::choices(*dsn);
  if (golden != got) write_file("/tmp/x08_sqlite_types.txt", got);
  EXPECT_EQ(got, golden);
  type_choice::same_when_shuffled(*dsn, 105);
}

// The column clauses of a table's definition from SQLite's declared types.
TEST_F(SqliteMap, ColumnClausesFromTheDeclaredTypes) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  std::string golden = read_file(std::string(KIVO_SOURCE_DIR) + "/tests/drivers/golden/sqlite_ddl.txt");
  std::string got = table_def::columns(run_.id, run_.c);
  if (golden != got) write_file("/tmp/x09_sqlite_ddl.txt", got);
  EXPECT_EQ(got, golden);
}

}  // namespace

namespace {

// A fetch of listed fields binds them as result columns 1..n, then the
// row-identity columns not in the list; only they are converted. Binding
// again to the same record does nothing.
TEST_F(SqliteMap, FieldListFetchAndBindingOnce) {
  ASSERT_TRUE(sqlmap_real::open_table(run_, "kivo_lite;UID=;PWD=;", kSqlite, dir_.file("sql.log")));
  uint32_t st = 0;
  ASSERT_NE(sqlmap_real::build_map(run_, &st), nullptr) << st << " " << la_sys_err_text();
  sqlmap_real::exec(run_.c, "insert into kivo_map (id, name, amt, cnt) values (7, 'seven', -12.5, 99)");
  sbid* id = run_.id;
  // name (4, 10) and amt (14, 5); the key id (0) follows as column 3.
  uint8_t list[12] = {};
  put_le16(list + 0, 4);
  put_le16(list + 2, 10);
  put_le16(list + 4, 14);
  put_le16(list + 6, 5);
  SbMapWalk w{};
  std::vector<std::string> walked;
  for (RsColMap* m = get_map_first(id, list, &w); m != nullptr; m = get_map_nxt(id, &w)) walked.push_back(m->col_nam);
  EXPECT_EQ(walked, (std::vector<std::string>{"name", "amt"}));
  ASSERT_NE(id->ridmap, nullptr);
  EXPECT_STREQ(id->ridmap->col_nam, "id");
  RsConnect* sel = rs_logged_get_connect(id, __LINE__);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(rs_exec(sel, "select name, amt, id from kivo_map"), 1) << la_sys_err_text();
  std::vector<uint8_t> rec = run_.null_rec;
  std::memset(rec.data() + 20, 0x55, 4);  // cnt: not listed, stays as it is
  ASSERT_EQ(bind_buffer(id, rec.data(), id->bind_buf, sel, nullptr, list), 1);
  ASSERT_EQ(bind_buffer(id, rec.data(), id->bind_buf, sel, nullptr, list), 1);
  ASSERT_EQ(rs_fetch(sel, 1), 1) << la_sys_err_text();
  ASSERT_EQ(sb_to_dd_rec(id, rec.data(), list, &st), 1) << la_sys_err_text();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 4), 10), "seven     ");
  int32_t key = 0;
  std::memcpy(&key, rec.data(), 4);
  EXPECT_EQ(key, 7);
  EXPECT_EQ(sqlmap_real::hex(rec.data() + 20, 4), "55555555");
  const uint8_t neg = com->com_pd_minus_one[7] & 0x0F;
  const uint8_t amt[5] = {0x00, 0x00, 0x01, 0x25, uint8_t(neg)};
  EXPECT_EQ(sqlmap_real::hex(rec.data() + 14, 5), sqlmap_real::hex(amt, 5));
  // The same text run again keeps its columns bound: the row lands in the
  // record without a new binding.
  auto bindings = [this] {
    const std::string log = read_file(dir_.file("sql.log"));
    int n = 0;
    for (size_t at = log.find(" - bind_buffer to "); at != std::string::npos; at = log.find(" - bind_buffer to ", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(bindings(), 1) << "bound once";
  ASSERT_EQ(rs_close_cursor(sel), 1);
  std::memset(rec.data() + 4, 'x', 10);
  ASSERT_EQ(rs_exec(sel, "select name, amt, id from kivo_map"), 1) << la_sys_err_text();
  ASSERT_EQ(bind_buffer(id, rec.data(), id->bind_buf, sel, nullptr, list), 1);
  ASSERT_EQ(rs_fetch(sel, 1), 1) << la_sys_err_text();
  ASSERT_EQ(sb_to_dd_rec(id, rec.data(), list, &st), 1) << la_sys_err_text();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 4), 10), "seven     ");
  EXPECT_EQ(bindings(), 1) << "the same text keeps its binding";
  // A new text starts unbound: bound again, its columns in their new
  // places.
  ASSERT_EQ(rs_close_cursor(sel), 1);
  const uint8_t list2[12] = {14, 0, 5, 0, 4, 0, 10, 0};  // amt, then name
  ASSERT_EQ(rs_exec(sel, "select amt, name, id from kivo_map"), 1) << la_sys_err_text();
  ASSERT_EQ(bind_buffer(id, rec.data(), id->bind_buf, sel, nullptr, list2), 1);
  std::memset(rec.data() + 4, 'x', 10);
  ASSERT_EQ(rs_fetch(sel, 1), 1) << la_sys_err_text();
  ASSERT_EQ(sb_to_dd_rec(id, rec.data(), list2, &st), 1) << la_sys_err_text();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 4), 10), "seven     ");
  EXPECT_EQ(sqlmap_real::hex(rec.data() + 14, 5), sqlmap_real::hex(amt, 5));
  EXPECT_EQ(bindings(), 2) << "a new text is bound anew";
  // The row identity is the key's 4 bytes, both lengths of the file's
  // record-id block.
  EXPECT_EQ(id->rid_len, 4);
  EXPECT_EQ(id->rid_len2, 4);
  rs_drop_cursor(sel);
  rs_logged_free_connect(sel, __LINE__);
  uint8_t mode = 0;
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  std::string log = read_file(dir_.file("sql.log"));
  EXPECT_NE(log.find("fetched (partial)\n"), std::string::npos);
  EXPECT_NE(log.find("binding col 3 to "), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- tables made through the file manager

#include "filemgr/structure.h"
#include "sqlcreate_fm.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

constexpr sqlcreate_fm::Catalog kLiteCatalog{
    "select name, type, \"notnull\" from pragma_table_info('%s') order by cid",
    "select name, \"unique\", '' from pragma_index_list('%s') order by name"};

// What SQLite keeps of CRLT's table: a column per occurrence, the name
// field named and typed by FLDMAP, not null on the key columns only, an
// unsigned 4-byte field in a BIGINT; a unique index per key.
constexpr const char* kLiteCrt =
    "ltc_key|INTEGER|1\n"
    "cust_name|VARCHAR(12)|0\n"
    "ltc_amt|varchar(10)|0\n"
    "ltc_code|varchar(6)|1\n"
    "ltc_q_1|smallint|0\n"
    "ltc_q_2|smallint|0\n"
    "ltc_q_3|smallint|0\n"
    "ltc_date|date|0\n"
    "ltc_u4|bigint|0\n"
    "kivo_crt_lt_1|1|\n"
    "kivo_crt_lt_pkey|1|\n";

// The data source of SqliteMap, the fixture application's SQL files.
class SqliteCreate : public SqliteMap {
 protected:
  void SetUp() override {
    SqliteMap::SetUp();
    if (HasFatalFailure()) return;
    setenv("KIVO_SQL_CMD", s_.dir.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    unsetenv("KIVO_ODBC_LIB");
    ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "sqlcreate-run.txt"}), "");
  }
  void TearDown() override {
    SqliteMap::TearDown();
    unsetenv("KIVO_SQL_CMD");
  }
  Session s_;
};

// fm_create makes CRLT's table and indexes; a rename SQLite cannot do
// (no sp_rename) fails with 200330 in both blocks and leaves the table
// with its row and its unique indexes; FM_SCRATCH drops it.
TEST_F(SqliteCreate, CreateAFailedRenameAndScratch) {
  FmDataDir data(s_.dir.path());
  ASSERT_TRUE(data.ok());
  sqlcreate_fm::Blocks probe("kivo_lite;UID=;PWD=;", "kivo_crt_lt", "CRLT");
  FDB f = sqlcreate_fm::data_fdb("CRLT");
  ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text() << read_file(s_.dir.file("sql.log"));
  RsConnect* c = sqlcreate_fm::connect(probe);
  ASSERT_NE(c, nullptr) << la_sys_err_text();
  EXPECT_EQ(sqlcreate_fm::show(c, kLiteCatalog, "kivo_crt_lt"), kLiteCrt);

  sqlcreate_fm::exec(c, "insert into kivo_crt_lt (ltc_key, ltc_code) values (7, 'abc')");
  {
    sqlcreate_fm::Blocks old_file("kivo_lite;UID=;PWD=;", "kivo_crt_lt", "CRLT");
    sqlcreate_fm::Blocks new_file("kivo_lite;UID=;PWD=;", "kivo_rn_lt", "RNLT");
    const fms_fn* t = fms_table(FMS_TYPE_ODBC);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->rename, nullptr);
    EXPECT_EQ(t->rename(&new_file.lfb, &old_file.lfb, 0), 0);
    EXPECT_EQ(new_file.lfb.lfb_stat, FI_RENAME_FAILED);
    EXPECT_EQ(old_file.lfb.lfb_stat, FI_RENAME_FAILED);
  }
  EXPECT_EQ(sqlcreate_fm::show(c, kLiteCatalog, "kivo_crt_lt"), kLiteCrt);
  EXPECT_EQ(sqlcreate_fm::joined(sqlcreate_fm::rows(c, "select ltc_key, ltc_code, 0 from kivo_crt_lt", 3)), "7|abc|0\n");
  rs_drop_cursor(c);
  EXPECT_EQ(rs_exec_direct(c, "insert into kivo_crt_lt (ltc_key, ltc_code) values (8, 'abc')"), 0)
      << "the unique index of key 1 is back";
  rs_drop_cursor(c);
  uint8_t mode = 0;
  sb_transact(2, 2, &mode, 0, nullptr, 0);

  f = sqlcreate_fm::data_fdb("CRLT");
  ASSERT_TRUE(fm_scratch(&f)) << f.fdb_stat << " " << la_sys_err_text();
  fms_transact(1, 2, 0, 0);  // as the process's commit does
  EXPECT_EQ(sqlcreate_fm::show(c, kLiteCatalog, "kivo_crt_lt"), "");
  rs_logged_free_connect(c, __LINE__);
}


// A create whose indexes cannot be made (another table holds the name of
// its first index) fails and leaves no table behind; a FLDMAP column name
// that is no SQL identifier refuses the create before any statement.
TEST_F(SqliteCreate, AFailedIndexDropsTheNewTableABadColumnNameIsRefused) {
  FmDataDir data(s_.dir.path());
  ASSERT_TRUE(data.ok());
  sqlcreate_fm::Blocks probe("kivo_lite;UID=;PWD=;", "kivo_crt_lt", "CRLT");
  RsConnect* c = sqlcreate_fm::connect(probe);
  ASSERT_NE(c, nullptr) << la_sys_err_text();
  sqlcreate_fm::exec(c, "drop table if exists kivo_crt_lt");
  sqlcreate_fm::exec(c, "create table kivo_other (k integer)");
  sqlcreate_fm::exec(c, "create index kivo_crt_lt_pkey on kivo_other (k)");
  FDB f = sqlcreate_fm::data_fdb("CRLT");
  EXPECT_FALSE(fm_create(&f, com->com_gbl_scope));
  EXPECT_NE(f.fdb_stat, 0u);
  EXPECT_EQ(sqlcreate_fm::show(c, kLiteCatalog, "kivo_crt_lt"), "") << "the new table is dropped again";
  sqlcreate_fm::exec(c, "drop table kivo_other");

  const std::string before = read_file(s_.dir.file("sql.log"));
  f = sqlcreate_fm::data_fdb("RNLT");
  EXPECT_FALSE(fm_create(&f, com->com_gbl_scope));
  EXPECT_EQ(f.fdb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("column name \"code;drop table kivo_crt_lt\" of field LTR-CODE is "
                                                "not a valid SQL identifier"),
            std::string::npos)
      << la_sys_err_text();
  const std::string log = read_file(s_.dir.file("sql.log"));
  EXPECT_EQ(log.find("create table kivo_rn_lt"), std::string::npos) << log.substr(before.size());
  EXPECT_EQ(sqlcreate_fm::show(c, kLiteCatalog, "kivo_rn_lt"), "");
  rs_logged_free_connect(c, __LINE__);
}

}  // namespace

// ---------------------------------------------------------------- reading by key and key range

#include <memory>

#include "drivers/internal/odio_select.h"
#include "sqlread_model.h"

namespace {

// RDLT made through the file manager, filled with the server's own SQL,
// opened for reading.
class SqliteRead : public SqliteCreate {
 protected:
  void SetUp() override {
    setenv("KIVO_SQL_BUFFER", "32767", 1);
    SqliteCreate::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_.load({"sqlread-run.txt"}), "");
    data_ = std::make_unique<FmDataDir>(s_.dir.path());
    ASSERT_TRUE(data_->ok());
    probe_ = std::make_unique<sqlcreate_fm::Blocks>("kivo_lite;UID=;PWD=;", "kivo_rd_lt", "RDLT");
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sqlcreate_fm::exec(c_, "drop table if exists kivo_rd_lt");
    FDB f = sqlcreate_fm::data_fdb("RDLT");
    ASSERT_TRUE(fm_create(&f, com->com_gbl_scope)) << f.fdb_stat << " " << la_sys_err_text();
  }
  void TearDown() override {
    sqlread::close_reads(&arb_, &c_);
    probe_.reset();
    data_.reset();
    SqliteCreate::TearDown();
    unsetenv("KIVO_SQL_BUFFER");
  }
  void fill(const std::vector<sqlread::Row>& rows) {
    for (const sqlread::Row& r : rows) sqlcreate_fm::exec(c_, sqlread::insert_sql("kivo_rd_lt", "rd", r));
  }
  // Opens RDLT and reads its first record through the file manager (which
  // opens the stream and builds the column map).
  void open() {
    fdb_ = keys_.fdb(sqlcreate_fm::data_fdb("RDLT"));
    ASSERT_EQ(sqlread::open_for_reading(&fdb_, first_.data(), &arb_, &first_ok_), "");
    kdbs_ = strm_pfb(arb_strm(arb_))->pfb_kdb;
  }
  std::string log() { return read_file(s_.dir.file("sql.log")); }
  std::unique_ptr<FmDataDir> data_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
  sqlread::Keys keys_;
  FDB fdb_{};
  ARB* arb_ = nullptr;
  KDB* kdbs_ = nullptr;
  std::vector<uint8_t> first_ = std::vector<uint8_t>(sqlread::kRecLen, ' ');
  int first_ok_ = 0;
};

// Seeded: random rows and random starts; the records the driver's start
// and read next return equal, in order, what the sorted model gives.
// KIVO_TEST_SEED repeats a run whose seed a failure printed.
TEST_F(SqliteRead, ModelOfRandomStarts) {
  const char* again = getenv("KIVO_TEST_SEED");
  const unsigned seed = again != nullptr ? unsigned(std::strtoul(again, nullptr, 10)) : unsigned(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::vector<sqlread::Row> rows = sqlread::random_rows(rng, 40);
  fill(rows);
  open();
  ASSERT_EQ(first_ok_, 1) << arb_->arb_stat << " " << la_sys_err_text() << log();
  sqlread::Start all{0, sqlread::kFirst, rows[0], 0, sqlread::kNoEnd, rows[0]};
  EXPECT_EQ(sqlread::key_text(0, first_.data()), sqlread::model(rows, all).front());
  for (int i = 0; i < 60; ++i) {
    const sqlread::Start s = sqlread::random_start(rng, rows);
    std::vector<std::string> want = sqlread::model(rows, s);
    want.push_back("status 200360");
    ASSERT_EQ(sqlread::driver_reads(arb_, s, kdbs_), want) << sqlread::describe(s) << "\n" << log();
  }
}

// The plan of a range reaches the SQL log at 0x40000, each query with
// markers only; an exact READ of a missing key is 200450; a select list
// longer than the command buffer fails the start with 200650 and the
// overflow text, and nothing reaches the server.
TEST_F(SqliteRead, PlanExactMissAndOverflow) {
  fill({{"AB", 5, 1, "X", "a"}, {"AB", 3, 1, "X", "b"}, {"B", 9, 2, "Y", "c"}, {"C", 1, 3, "Z", "d"}});
  open();
  ASSERT_EQ(first_ok_, 1);
  sqlread::Start range{0, sqlread::kAt, {"AB", 4, 0, "", ""}, 0, sqlread::kType1, {"C", 1, 0, "", ""}};
  const size_t mark = log().size();
  EXPECT_EQ(sqlread::driver_reads(arb_, range, kdbs_),
            (std::vector<std::string>{"AB |3", "B  |9", "C  |1", "status 200360"}));
  const std::string plan = log().substr(mark);
  EXPECT_NE(plan.find("Prepared query chain...\n---"), std::string::npos) << plan;
  EXPECT_NE(plan.find("SELECT * FROM kivo_rd_lt where( rd_reg = ? and rd_no <= ? ) order by rd_reg, rd_no desc "),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("where( rd_reg > ? ) and ( rd_reg < ? )"), std::string::npos) << plan;
  EXPECT_NE(plan.find("bld_seg_info(1) field value. SrcLen=7, off=0, InfoLen=3, DDlen=3, Name=rd_reg PROCESS: "),
            std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("'AB'"), std::string::npos) << "values travel as parameters";

  // An exact read of a missing key.
  std::vector<uint8_t> rec = sqlread::record({"AB", 4, 0, "", ""});
  arb_->arb_rec = rec.data();
  arb_->arb_key_no = 0;
  arb_->arb_mod = ARB_EXACT;
  STRM* st = arb_strm(arb_);
  EXPECT_EQ(st->strm_fms->read(arb_, st), 0);
  EXPECT_EQ(arb_->arb_stat, FI_NOF);
  arb_->arb_mod = ARB_EXACT;
  rec = sqlread::record({"AB", 3, 0, "", ""});
  arb_->arb_rec = rec.data();
  EXPECT_EQ(st->strm_fms->read(arb_, st), 1) << arb_->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data()) + 14, 10), "b         ");

  // A field list whose columns exceed the command buffer.
  EXPECT_EQ(od_mod.cmd_buf_size, 32767u);
  std::vector<uint8_t> list(4 + 5000 * 4 + 4, 0);
  put_le32(list.data(), uint32_t(list.size()));
  for (int i = 0; i < 5000; ++i) {
    put_le16(list.data() + 4 + 4 * i, 14);
    put_le16(list.data() + 6 + 4 * i, 10);
  }
  const size_t before = log().size();
  arb_->arb_map = list.data();
  arb_->arb_mod = ARB_FIRST;
  EXPECT_EQ(st->strm_fms->start(arb_, st), 0);
  arb_->arb_map = nullptr;
  EXPECT_EQ(arb_->arb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("command buffer overflow ("), std::string::npos) << la_sys_err_text();
  EXPECT_EQ(log().substr(before).find("SELECT rd_name"), std::string::npos) << "nothing reached the server";
}

}  // namespace

// ---------------------------------------------------------------- record operations

#include <iostream>

#include "foundation/coding.h"
#include "sql_records.h"

namespace {

// The record suite's file RSLT in SQLite, through the file manager.
class SqliteRecords : public SqliteCreate {
 protected:
  void SetUp() override {
    SqliteCreate::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(s_.load({"recsuite-run.txt"}), "");
    data_ = std::make_unique<FmDataDir>(s_.dir.path());
    ASSERT_TRUE(data_->ok());
    probe_ = std::make_unique<sqlcreate_fm::Blocks>("kivo_lite;UID=;PWD=;", "kivo_rs_lt", "RSLT");
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
  }
  void TearDown() override {
    if (c_ != nullptr) rs_logged_free_connect(c_, __LINE__);
    c_ = nullptr;
    probe_.reset();
    data_.reset();
    SqliteCreate::TearDown();
  }
  std::string log() { return read_file(s_.dir.file("sql.log")); }
  // The driver's state of earlier cases let go (their open transaction
  // rolled back), a new probe, the table dropped.
  void fresh_table() {
    if (c_ != nullptr) rs_logged_free_connect(c_, __LINE__);
    c_ = nullptr;
    probe_.reset();
    odio_reset_for_tests();
    probe_ = std::make_unique<sqlcreate_fm::Blocks>("kivo_lite;UID=;PWD=;", "kivo_rs_lt", "RSLT");
    c_ = sqlcreate_fm::connect(*probe_);
    ASSERT_NE(c_, nullptr) << la_sys_err_text();
    sqlcreate_fm::exec(c_, "drop table if exists kivo_rs_lt");
  }
  std::unique_ptr<FmDataDir> data_;
  std::unique_ptr<sqlcreate_fm::Blocks> probe_;
  RsConnect* c_ = nullptr;
};

// What another connection does between a held read and its rewrite: a
// row changed after the commit that forfeited the lock is not rewritten
// (200580), a row deleted meanwhile gives 200450; a read next past the
// range's last row gives 200360 and frees the stream's statement, which
// the next start takes anew.
TEST_F(SqliteRecords, RewritesAfterOtherChangesAndTheEndOfARange) {
  sql_records::SqlFiles d("SQLite ODBC", "RSLT", "kivo_rs_lt", c_);
  FDB f{};
  KDB kdb[2];
  SDB sdb[2];
  record_suite_fdb(&f, kdb, sdb);
  d.place(&f, "RSLT");
  f.fdb_opt |= FI_OPT_LEAVE_OPEN;
  ASSERT_TRUE(fm_create(&f, 0)) << f.fdb_stat << " " << la_sys_err_text();
  ARB* a = f.fdb_arb;
  uint8_t rec[kRecordSuiteLen];
  auto set = [&](const char* code, const char* text) {
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, code, std::strlen(code));
    put_le32(rec + 8, 1);
    std::memcpy(rec + 12, text, std::strlen(text));
    a->arb_rec = rec;
    a->arb_rlen = kRecordSuiteLen;
    a->arb_key_no = 1;
    a->arb_wait = 0;
    a->arb_partial = nullptr;
  };
  auto op = [&](int (*fn)(ARB*), uint32_t mod) {
    a->arb_mod = mod;
    return fn(a);
  };
  for (const char* code : {"AAA", "BBB", "CCC"}) {
    set(code, "first");
    ASSERT_EQ(op(fm_write, 0), 1) << a->arb_stat;
  }
  // A record id leads back to its row, held, and the row is rewritten.
  set("CCC", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT), 1) << a->arb_stat;
  const std::vector<uint8_t> rid(a->arb_rec_id_area, a->arb_rec_id_area + a->arb_rid_len);
  set("AAA", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT), 1) << a->arb_stat;
  std::copy(rid.begin(), rid.end(), a->arb_rec_id_area);
  set("", "");
  ASSERT_EQ(op(fm_read, ARB_REC_ID | ARB_HOLD), 1) << a->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 8), "CCC     ");
  std::memcpy(rec + 12, "third", 5);
  ASSERT_EQ(op(fm_rewrite, 0), 1) << a->arb_stat;
  set("CCC", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT), 1) << a->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec) + 12, 5), "third");
  // The lock list: one record, the file's identity, per held row.
  {
    KDB lk;
    SDB ls;
    init_sdb_func(&ls, 0, 0, 28, SDB_TEXT, ' ');
    INIT_KDB(&lk, 0, '+', KDB_DUP, &ls, 1);
    FDB lf{};
    INIT_FDB(&lf, FI_KIND_MEM, 28, 0, &lk, 1);
    lf.fdb_org = FI_ORG_INDEXED;
    std::memcpy(lf.fdb_path.path_ap, "TST", 3);
    std::memcpy(lf.fdb_path.path_ver, "01", 2);
    std::memcpy(lf.fdb_path.path_nam, "LOCKS   ", 8);
    lf.fdb_path.path_type = PATH_TYPE_DATA;
    lf.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    ASSERT_TRUE(fm_create(&lf, 0)) << lf.fdb_stat;
    uint8_t entry[28];
    lf.fdb_arb->arb_rec = entry;
    lf.fdb_arb->arb_rlen = 28;
    set("CCC", "");
    ASSERT_EQ(op(fm_read, ARB_EXACT | ARB_HOLD), 1) << a->arb_stat;
    // The row's file, and its proxy file of the same name whose lock
    // record the native file holds.
    EXPECT_EQ(fm_get_locks(lf.fdb_arb), 2);
    lf.fdb_arb->arb_mod = ARB_FIRST;
    lf.fdb_arb->arb_key_no = 0;
    ASSERT_EQ(fm_read(lf.fdb_arb), 1) << lf.fdb_arb->arb_stat;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry) + offsetof(PATH, path_nam), 8), "RSLT    ");
    a->arb_mod = 0;
    ASSERT_EQ(fm_release(a), 1);
    EXPECT_EQ(fm_get_locks(lf.fdb_arb), 0);
    lf.fdb_arb->arb_mod = 0;
    fm_close(lf.fdb_arb);
  }
  // Another stream of the session stands for another user: holds do not
  // exclude it, and it shares the session's connection (an SQLite
  // connection's open cursor would keep another connection's commit
  // waiting).
  FAD fad{};
  ASSERT_TRUE(fm_attach(a, &fad, 0));
  ARB* other = fad.fad_arb;
  uint8_t orec[kRecordSuiteLen];
  auto change = [&](const char* code, bool del) {
    std::memset(orec, ' ', sizeof orec);
    std::memcpy(orec, code, std::strlen(code));
    other->arb_rec = orec;
    other->arb_rlen = kRecordSuiteLen;
    other->arb_key_no = 1;
    other->arb_wait = 0;
    other->arb_partial = nullptr;
    other->arb_mod = ARB_EXACT | ARB_HOLD;
    if (!fm_read(other)) return 0;
    std::memcpy(orec + 12, "other", 5);
    other->arb_mod = 0;
    return del ? fm_del(other) : fm_rewrite(other);
  };
  // Changed after the commit.
  set("AAA", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT | ARB_HOLD | ARB_FIRM), 1) << a->arb_stat;
  ASSERT_EQ(fm_transact(nullptr, 1), 1);
  ASSERT_EQ(change("AAA", false), 1) << other->arb_stat;
  std::memcpy(rec + 12, "mine ", 5);
  EXPECT_EQ(op(fm_rewrite, 0), 0);
  EXPECT_EQ(a->arb_stat, FI_NOT_HELD);
  // Deleted while held.
  set("BBB", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT | ARB_HOLD), 1) << a->arb_stat;
  ASSERT_EQ(change("BBB", true), 1) << other->arb_stat;
  std::memcpy(rec + 12, "mine ", 5);
  EXPECT_EQ(op(fm_rewrite, 0), 0);
  EXPECT_EQ(a->arb_stat, FI_NOF);
  set("AAA", "");
  ASSERT_EQ(op(fm_read, ARB_EXACT), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec) + 12, 5), "other");
  set("BBB", "");
  EXPECT_EQ(op(fm_read, ARB_EXACT), 0);
  EXPECT_EQ(a->arb_stat, FI_NOF);
  fm_detach(other);
  // The end of a range.
  set("B", "");
  ASSERT_EQ(op(fm_start, 0), 1) << a->arb_stat;
  EXPECT_EQ(op(fm_rdnxt, 0), 1) << a->arb_stat;
  EXPECT_EQ(op(fm_rdnxt, 0), 0);
  EXPECT_EQ(a->arb_stat, FI_EOF);
  auto* s = static_cast<sbstrm*>(arb_strm(a)->strm_fms_path);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->connect, nullptr) << "the stream's statement is freed";
  set("", "");
  ASSERT_EQ(op(fm_start, ARB_FIRST), 1) << a->arb_stat;
  EXPECT_NE(s->connect, nullptr);
  EXPECT_EQ(op(fm_rdnxt, 0), 1) << a->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 3), "AAA");
  a->arb_mod = 0;
  fm_close(a);
  fm_transact(nullptr, 1);  // the reads' transaction ends before the next test's drop
}

TEST_F(SqliteRecords, TheRecordSuite) {
  sql_records::SqlFiles d("SQLite ODBC", "RSLT", "kivo_rs_lt", c_);
  run_record_suite(d);
  if (HasFailure()) std::cerr << log().substr(0, 200000);
}

}  // namespace

namespace {

// The README's example: the sample's orders in SQLite (ORDSQL of
// tests/data/sample-sqlite.txt), created and counted by whole sessions;
// the table holds the two rows.
TEST_F(SqliteMap, SampleOrdersInSqlite) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tests/data/sample-sqlite.txt"), "");
  const std::string db = s.dir.file("sample.db");
  write_file(s.dir.file("odbc.ini"), "[kivo_sample]\nDriver=SQLite3\nDatabase=" + db + "\n");
  const Env env = {{"ODBCSYSINI", source_dir().path()},
                   {"ODBCINI", s.dir.file("odbc.ini")},
                   {"KIVO_SYS_ERR_LOG", s.dir.file("syserr.log")},
                   {"KIVO_SQL_CMD", s.dir.file("sql.log")}};
  auto why = [&] { return read_file(s.dir.file("syserr.log")) + read_file(s.dir.file("sql.log")); };
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=sql_orders_setup", "-d=XDB"}, "", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err << why();
  r = s.run({"-a=0XY", "-t=subr", "-p=count_sql_orders", "-d=XDB"}, "", env);
  EXPECT_EQ(r.status, 0) << r.out << r.err << why();
  EXPECT_EQ(r.out, "SQL orders: 2\n") << r.err << why();
  r = run_child({"/usr/bin/sqlite3", db, "select orq_no, orq_text from kivo_ordsql order by 1"});
  EXPECT_EQ(r.out, "0001|TEN PENCILS\n0002|ONE RULER\n") << r.status << " " << r.err << " " << db;
}

}  // namespace

// ---------------------------------------------------------------- proxy locks and the result-set cache

#include <fcntl.h>
#include <sys/stat.h>

#include "drivers/internal/odio_cache.h"
#include "drivers/internal/odio_proxy.h"
#include "drivers/internal/odio_rid.h"
#include "faults_logged.h"
#include "sql_sessions.h"

namespace {

// The proxy file's record and key, from the encoder: a row whose identity
// is the 8-byte code "AAA     ", held by process 0x1234.
TEST(ProxyLockFile, GoldenRecordLengthAndKey) {
  uint8_t rec[proxy_rec_len(8)];
  std::memset(rec, 0, sizeof rec);
  encode_proxy_rec(rec, 0x1234, reinterpret_cast<const uint8_t*>("AAA     "), 8);
  const uint8_t golden[] = {0x34, 0x12, 0x00, 0x00, 0x00, 'A', 'A', 'A', ' ', ' ', ' ', ' ', ' ', 0x00, 0x00};
  ASSERT_EQ(sizeof rec, sizeof golden);
  EXPECT_EQ(std::memcmp(rec, golden, sizeof rec), 0);
  EXPECT_EQ(proxy_rec_pid(rec), 0x1234u);
  FDB f{};
  KDB k{};
  SDB s{};
  PATH p{};
  std::memcpy(p.path_ap, "0XY", 3);
  std::memcpy(p.path_nam, "RSLT    ", 8);
  std::memcpy(p.path_db, "XDB", 3);
  p.path_type = PATH_TYPE_DATA;
  proxy_file_fdb(&f, &k, &s, p, "PRX", 8);
  EXPECT_EQ(f.fdb_rlen, 15);
  EXPECT_EQ(f.fdb_nkey, 1);
  EXPECT_EQ(f.fdb_org, FI_ORG_INDEXED);
  EXPECT_EQ(std::string(f.fdb_path.path_db, 3), "PRX");
  EXPECT_EQ(std::string(f.fdb_path.path_nam, 8), "RSLT    ");
  EXPECT_EQ(k.kdb_no, 0);
  EXPECT_EQ(k.kdb_ord, '+');
  EXPECT_EQ(k.kdb_flg & KDB_DUP, 0) << "unique";
  EXPECT_EQ(k.kdb_nseg, 1);
  EXPECT_EQ(s.sdb_off, 4);
  EXPECT_EQ(s.sdb_len, 9);
  EXPECT_EQ(s.sdb_type, SDB_TEXT);
}

// A file that keeps its locks in a proxy file needs a proxy database: the
// internal error names what is missing, once, and no file is made.
TEST(ProxyLockFile, AMissingProxyDatabaseIsAnInternalError) {
  sbid id{};
  id.srvr_lock = 0;
  std::memset(id.proxy_db, ' ', 3);
  std::strcpy(id.tbl_nam, "kivo_x");
  FaultsLogged faults;
  EXPECT_EQ(get_proxy_arb(&id, 8), nullptr);
  const std::string once = faults.text();
  EXPECT_NE(once.find("You Must Provide A Proxy Database For This File"), std::string::npos) << once;
  EXPECT_EQ(get_proxy_arb(&id, 8), nullptr);
  EXPECT_EQ(faults.text(), "") << "reported once";
  // The server keeps the locks itself: no proxy file, none needed.
  sbid srv{};
  srv.srvr_lock = 1;
  std::memset(srv.proxy_db, ' ', 3);
  EXPECT_EQ(get_proxy_arb(&srv, 8), nullptr);
  EXPECT_EQ(faults.text(), "");
}

// Sessions on RSLT, after the record suite in the same process: its last
// case leaves the session's transaction open, which the driver's reset
// rolls back before it lets the connection go.
TEST_F(SqliteRecords, HoldsBetweenSessions) {
  fresh_table();
  sql_sessions::holds_between_sessions("RSLT");
  if (HasFailure()) std::cerr << log().substr(0, 200000);
}

TEST_F(SqliteRecords, TwoStreamsOfOneSession) {
  fresh_table();
  sql_sessions::two_streams_of_one_session("RSLT");
  if (HasFailure()) std::cerr << log().substr(0, 200000);
}

// The forked sessions of the native files' record operations, on RSLT.
TEST_F(SqliteRecords, FileManagerSessionCases) {
  fresh_table();
  sql_sessions::file_manager_session_cases("RSLT");
  if (HasFailure()) std::cerr << log().substr(0, 200000);
}

// A proxy file that keeps refusing: its unique index on the process id
// refuses every lock record of this process as a duplicate, while no
// record of the row is there to be read (a damaged file answers so). The
// locking loop gives up after its rounds with 200650 and a message naming
// the proxy file, instead of looping without end.
TEST_F(SqliteRecords, AProxyFileThatKeepsRefusingEndsTheLockingLoop) {
  fresh_table();
  sql_sessions::SessFile f;
  ASSERT_TRUE(f.open("RSLT", true)) << f.fdb.fdb_stat << " " << la_sys_err_text();
  ARB* a = f.arb;
  auto on = [&](const char* code, uint32_t mod) { return f.on(a, code, mod); };
  ASSERT_EQ(fm_write(on("AAA", 0)), 1) << a->arb_stat;
  // A held read sets up the stream's proxy handle and record.
  ASSERT_EQ(fm_read(on("AAA", ARB_EXACT | ARB_HOLD)), 1) << a->arb_stat << " " << la_sys_err_text();
  ASSERT_EQ(fm_release(on("AAA", 0)), 1);
  sbstrm* s = static_cast<sbstrm*>(arb_strm(a)->strm_fms_path);
  ASSERT_NE(s->proxy, nullptr);
  const uint16_t rid_len = s->id->rid_len;

  // The refusing file: the proxy layout, plus a unique key on the process
  // id, holding a record of this process for another row.
  FDB bad{};
  KDB bk[2];
  SDB bs[2];
  init_sdb_func(&bs[0], 0, kProxyZeroOff, uint16_t(rid_len + 1), SDB_TEXT, ' ');
  init_sdb_func(&bs[1], 0, kProxyPidOff, 4, SDB_BINARY, ' ');
  INIT_KDB(&bk[0], 0, '+', 0, &bs[0], 1);
  INIT_KDB(&bk[1], 1, '+', 0, &bs[1], 1);
  INIT_FDB(&bad, FI_KIND_DISK, proxy_rec_len(rid_len), 0, bk, 2);
  bad.fdb_org = FI_ORG_INDEXED;
  bad.fdb_acc = 15;
  bad.fdb_shr = 15;
  INIT_DB_PATH(&bad, "PRX", "0XY", "01", "RSBAD", PATH_TYPE_DATA);
  bad.fdb_opt |= FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_TRUE(fm_create(&bad, 0)) << bad.fdb_stat << " " << la_sys_err_text();
  ARB* b = bad.fdb_arb;
  std::vector<uint8_t> planted(proxy_rec_len(rid_len));
  std::vector<uint8_t> other(rid_len, 'Z');
  encode_proxy_rec(planted.data(), uint32_t(getpid()), other.data(), rid_len);
  b->arb_rec = planted.data();
  b->arb_rlen = b->arb_cur_len = uint16_t(planted.size());
  b->arb_key_no = 0;
  b->arb_mod = 0;
  ASSERT_EQ(fm_write(b), 1) << b->arb_stat;

  ARB* real = s->proxy;
  s->proxy = b;
  la_sys_err_reset();
  EXPECT_EQ(fm_read(on("AAA", ARB_EXACT | ARB_HOLD)), 0);
  EXPECT_EQ(a->arb_stat, FI_SYS_ERR);
  const std::string text = la_sys_err_text();
  EXPECT_NE(text.find("proxy file of kivo_rs_lt"), std::string::npos) << text;
  EXPECT_NE(text.find("no lock after " + std::to_string(kProxyRounds) + " rounds"), std::string::npos) << text;
  s->proxy = real;
  b->arb_mod = 0;
  fm_close(b);
  a->arb_mod = 0;
  fm_close(a);
  fm_transact(nullptr, 1);
}

// The result-set cache over RSLT: a start with 0x400000 reads the whole
// range into segment files.
class SqliteCache : public SqliteRecords {
 protected:
  void SetUp() override {
    SqliteRecords::SetUp();
    if (HasFatalFailure()) return;
    fresh_table();
    record_suite_fdb(&f_, kdb_, sdb_);
    INIT_DB_PATH(&f_, "XDB", "0XY", "01", "RSLT", PATH_TYPE_DATA);
    f_.fdb_opt |= FI_OPT_LEAVE_OPEN;
    ASSERT_TRUE(fm_create(&f_, 0)) << f_.fdb_stat << " " << la_sys_err_text();
    a_ = f_.fdb_arb;
  }
  void TearDown() override {
    odio_cache_seg_limit_for_tests(0x40000000);
    if (a_ != nullptr) {
      a_->arb_mod = 0;
      fm_close(a_);
    }
    fm_transact(nullptr, 1);
    SqliteRecords::TearDown();
  }
  ARB* on(ARB* a, const char* code, uint32_t mod) {
    std::memset(rec_, ' ', sizeof rec_);
    std::memcpy(rec_, code, std::strlen(code));
    a->arb_rec = rec_;
    a->arb_rlen = kRecordSuiteLen;
    a->arb_cur_len = kRecordSuiteLen;
    a->arb_key_no = 1;
    a->arb_partial = nullptr;
    a->arb_mod = mod;
    a->arb_wait = 0;
    return a;
  }
  void rows(std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      on(a_, code, 0);
      std::memcpy(rec_ + 12, code, std::strlen(code));
      ASSERT_EQ(fm_write(a_), 1) << a_->arb_stat;
    }
  }
  static sbstrm* strm(ARB* a) { return static_cast<sbstrm*>(arb_strm(a)->strm_fms_path); }
  std::string code() const {
    std::string c(reinterpret_cast<const char*>(rec_), 8);
    return c.substr(0, c.find(' '));
  }
  // Codes read next until a failure, then its status.
  std::string read_on(ARB* a) {
    std::string out;
    for (int i = 0; i < 20; ++i) {
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) return out + "=" + std::to_string(a->arb_stat);
      out += code() + " ";
    }
    return out;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }
  FDB f_{};
  KDB kdb_[2];
  SDB sdb_[2];
  ARB* a_ = nullptr;
  uint8_t rec_[kRecordSuiteLen];
};

TEST_F(SqliteCache, AnEmptyRangeMakesNoSegment) {
  rows({"AAA", "BBB"});
  ASSERT_EQ(fm_start(on(a_, "X", ARB_DRV_400000)), 1) << a_->arb_stat;
  EXPECT_EQ(strm(a_)->cache.nseg, 0u);
  EXPECT_EQ(read_on(a_), "=" + std::to_string(FI_EOF));
}

// With a segment of two records at most, five records lie in three
// segments: read next crosses them; a read by record id of a record of the
// first segment opens it again and reads on after that record; the cache
// ends with its files. The files are 0600 in a 0700 directory.
TEST_F(SqliteCache, RecordsCrossSegmentsAndARecordIdReopensOne) {
  rows({"AAA", "BBB", "CCC", "DDD", "EEE"});
  odio_cache_seg_limit_for_tests(2 * (kRecordSuiteLen + 4));
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  sbstrm* s = strm(a_);
  ASSERT_EQ(s->cache.nseg, 3u);
  std::vector<std::string> files;
  for (uint32_t i = 0; i < 3; ++i) files.push_back(makeSegmentFileName(s->cache, i));
  struct stat st {};
  ASSERT_EQ(::lstat(files[0].c_str(), &st), 0) << files[0];
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(files[0].substr(0, files[0].rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  a_->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(a_), 1) << a_->arb_stat;
  ASSERT_EQ(code(), "AAA");
  a_->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(a_), 1);
  ASSERT_EQ(code(), "BBB");
  const std::vector<uint8_t> rid_b(a_->arb_rec_id_area, a_->arb_rec_id_area + a_->arb_rid_len);
  EXPECT_EQ(rid_kind(rid_b.data()), uint32_t(RID_CACHE));
  EXPECT_EQ(hold_kind(s), uint32_t(RID_HELD_IMAGE));
  EXPECT_EQ(read_on(a_).substr(0, 12), "CCC DDD EEE ");
  // Back to BBB of the first segment, then on from its end.
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  for (int i = 0; i < 4; ++i) {
    a_->arb_mod = 0;
    ASSERT_EQ(fm_rdnxt(a_), 1);
  }
  EXPECT_EQ(code(), "DDD");
  std::copy(rid_b.begin(), rid_b.end(), a_->arb_rec_id_area);
  ASSERT_EQ(fm_read(on(a_, "", ARB_REC_ID)), 1) << a_->arb_stat << " " << la_sys_err_text();
  EXPECT_EQ(code(), "BBB");
  EXPECT_EQ(strm(a_)->cache.cur, 0);
  EXPECT_EQ(read_on(a_), "CCC DDD EEE =" + std::to_string(FI_EOF));
  for (const std::string& f : files) EXPECT_FALSE(exists(f)) << f << " is left";
  // A start without buffering removes an unfinished cache.
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1);
  for (uint32_t i = 0; i < 3; ++i) files[i] = makeSegmentFileName(strm(a_)->cache, i);
  for (const std::string& f : files) EXPECT_TRUE(exists(f));
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST)), 1);
  for (const std::string& f : files) EXPECT_FALSE(exists(f));
  EXPECT_EQ(read_on(a_), "AAA BBB CCC DDD EEE =" + std::to_string(FI_EOF));
}

// A cache handed to another stream with the kept byte set is read and
// removed by the receiver; the giver's next start leaves the files alone.
TEST_F(SqliteCache, AHandedCacheIsRemovedByTheReceiver) {
  rows({"AAA", "BBB", "CCC"});
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  const std::string seg0 = makeSegmentFileName(strm(a_)->cache, 0);
  void* desc = fm_get_cache(a_);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(strm(a_)->cache.kept, 1);
  FAD fad{};
  ASSERT_TRUE(fm_attach(a_, &fad, 0));
  ARB* other = fad.fad_arb;
  ASSERT_EQ(fm_set_cache(other, desc), 1);
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST)), 1);
  EXPECT_TRUE(exists(seg0)) << "the giver removed a kept cache";
  on(other, "", 0);
  EXPECT_EQ(read_on(other), "AAA BBB CCC =" + std::to_string(FI_EOF));
  EXPECT_FALSE(exists(seg0));
  fm_detach(other);
}

// Damaged segments and planted names: 200650 with the message, nothing
// read past the record and nothing followed.
TEST_F(SqliteCache, DamagedSegmentsAndPlantedNames) {
  rows({"AAA", "BBB"});
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  sbstrm* s = strm(a_);
  const std::string seg0 = makeSegmentFileName(s->cache, 0);
  // Cut inside the second record.
  ASSERT_EQ(::truncate(seg0.c_str(), (kRecordSuiteLen + 4) + 4 + 10), 0);
  a_->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(a_), 1) << a_->arb_stat;
  a_->arb_mod = 0;
  EXPECT_EQ(fm_rdnxt(a_), 0);
  EXPECT_EQ(a_->arb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("Incomplete record payload at end of cache segment"),
            std::string::npos)
      << la_sys_err_text();
  EXPECT_FALSE(exists(seg0)) << "the stream has no cache after a fault";
  // A length word above the record's length.
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  const std::string seg1 = makeSegmentFileName(strm(a_)->cache, 0);
  {
    const int fd = ::open(seg1.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t big[4] = {0xFF, 0xFF, 0x00, 0x00};
    ASSERT_EQ(::pwrite(fd, big, 4, 0), 4);
    ::close(fd);
  }
  a_->arb_mod = 0;
  EXPECT_EQ(fm_rdnxt(a_), 0);
  EXPECT_EQ(a_->arb_stat, FI_SYS_ERR);
  // A record id outside the cache.
  ASSERT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 1) << a_->arb_stat;
  a_->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(a_), 1);
  put_le32(a_->arb_rec_id_area + kRidHead, 7);
  EXPECT_EQ(fm_read(on(a_, "", ARB_REC_ID)), 0);
  EXPECT_EQ(a_->arb_stat, FI_SYS_ERR);
  put_le32(a_->arb_rec_id_area + kRidHead, 0);
  put_le32(a_->arb_rec_id_area + kRidHead + 4, 100000);
  EXPECT_EQ(fm_read(on(a_, "", ARB_REC_ID)), 0);
  EXPECT_EQ(a_->arb_stat, FI_SYS_ERR);
  // A link planted at the next result's first segment name.
  char stem[] = "kivo_rs_lt";
  SbCache next{};
  next.tbl_nam = stem;
  next.rs_no = od_mod.cache_rs_no;
  const std::string planted = makeSegmentFileName(next, 0);
  const std::string target = s_.dir.file("victim");
  write_file(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0) << planted;
  EXPECT_EQ(fm_start(on(a_, "", ARB_FIRST | ARB_DRV_400000)), 0);
  EXPECT_EQ(a_->arb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("Unable to create cache segment"), std::string::npos)
      << la_sys_err_text();
  EXPECT_EQ(read_file(target), "keep");
  ::unlink(planted.c_str());
}

}  // namespace
