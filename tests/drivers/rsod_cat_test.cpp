// The catalog query over the scripted driver manager: the method by server
// type and setting, dotted names, KIVO_REQUEST_METADATA, a column the
// driver cannot describe, and the server type 0 fault.
#include <gtest/gtest.h>

#include <string>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "support/tempdir.h"
#include "faults_logged.h"
#include "scripted_source.h"

namespace {

constexpr const char* kColumns =
    "column id 4 4 0\n"
    "column name 12 10 1\n"
    "column a_column_name_longer_than_thirty_two_characters 5 2 1\n";

class Catalog : public ScriptedSource {
 protected:
  // The catalog of `table` on a source named `dbms`.
  RsCatalog* query(const std::string& dbms, const char* table, const std::string& extra, int* count,
                   uint32_t* status) {
    odio_reset_for_tests();  // ends the last source before its record goes
    std::remove(dir_.file("record").c_str());
    open_source("info 17 " + dbms + "\ninfon 1 0\n" + kColumns + extra);
    std::snprintf(id_->tbl_nam, sizeof id_->tbl_nam, "%s", table);
    EXPECT_EQ(check_connect(&id_->cat_connect, id_, nullptr), 1);
    *count = 0;
    return rs_query_catalog(id_, count, status);
  }
  std::string record() { return read_file(dir_.file("record")); }
};

TEST_F(Catalog, MethodAndNameParts) {
  struct Case {
    const char* dbms;
    const char* table;
    const char* call;  // what the driver manager was asked
  } cases[] = {
      {"PostgreSQL", "sales.orders", "SQLColumns <none> sales orders <none>"},
      {"PostgreSQL", "orders", "SQLColumns <none> <none> orders <none>"},
      {"MySQL", "shop.sales.orders", "SQLColumns shop sales orders <none>"},
      {"PostgreSQL", "a.shop.sales.orders", "SQLColumns shop sales orders <none>"},
      {"Microsoft SQL Server", "orders", "SQLPrepare select * from orders where 1 = 0"},
      {"SQLite", "orders", "SQLPrepare select * from orders where 1 = 0"},
  };
  for (const Case& k : cases) {
    int n = 0;
    uint32_t st = 0;
    RsCatalog* cat = query(k.dbms, k.table, "", &n, &st);
    ASSERT_NE(cat, nullptr) << k.table;
    EXPECT_NE(record().find(k.call), std::string::npos) << k.dbms << " " << k.table << "\n" << record();
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(cat[0].col_nam, "id");
    EXPECT_EQ(cat[0].col_type, SQL_INTEGER);
    EXPECT_EQ(cat[0].nullable, 0);
    EXPECT_EQ(cat[1].col_size, 10);
    EXPECT_EQ(cat[1].nullable, 1);
    // Whole names, beyond the 32 characters of the old entry.
    EXPECT_STREQ(cat[2].col_nam, "a_column_name_longer_than_thirty_two_characters");
    mm_free(cat);
  }
  // KIVO_USE_SQLCOLUMNS for any server; a failing metadata attribute is
  // logged and the query goes on.
  setenv("KIVO_USE_SQLCOLUMNS", "1", 1);
  setenv("KIVO_REQUEST_METADATA", "1", 1);
  int n = 0;
  uint32_t st = 0;
  RsCatalog* cat = query("SQLite", "orders", "fail SQLSetStmtAttr 10014 HY092 0 no metadata\n", &n, &st);
  ASSERT_NE(cat, nullptr);
  EXPECT_NE(record().find("SQLSetStmtAttr 10014 1"), std::string::npos);
  EXPECT_NE(record().find("SQLColumns <none> <none> orders <none>"), std::string::npos);
  mm_free(cat);
  odio_reset_for_tests();
  std::string log = read_file(dir_.file("sql.log"));
  EXPECT_NE(log.find("SetStmtAttr failed setting SQL_ATTR_METADATA_ID\n"), std::string::npos);
  EXPECT_NE(log.find("calling SQLColumns( catalog=<null>, schema=<null>, table=orders )\n"), std::string::npos);
  EXPECT_NE(log.find("\nRetrieving layout for orders\n"), std::string::npos);
  EXPECT_NE(log.find("column map retrieval complete, 3 columns\n\n"), std::string::npos);
}

TEST_F(Catalog, FailuresAndColumnsThatCannotBeDescribed) {
  int n = 0;
  uint32_t st = 0;
  // The reported count with no describable column: an empty array of it.
  RsCatalog* cat = query("SQLite", "orders", "fail SQLDescribeCol * HY000 0 cannot\n", &n, &st);
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(cat[0].col_nam, "");
  mm_free(cat);
  // A missing table: the translated status into the caller's word.
  cat = query("SQLite", "orders", "fail SQLPrepare select 42S02 0 no such table\n", &n, &st);
  EXPECT_EQ(cat, nullptr);
  EXPECT_EQ(st, 200340u);
  cat = query("PostgreSQL", "orders", "fail SQLColumns orders 42S02 0 no such table\n", &n, &st);
  EXPECT_EQ(cat, nullptr);
  EXPECT_EQ(st, 200340u);
  // Server type 0 is a fault before any query.
  cat = query("SQLite", "orders", "", &n, &st);
  mm_free(cat);
  id_->srvr_type = 0;
  FaultsLogged logged;
  EXPECT_EQ(rs_query_catalog(id_, &n, &st), nullptr);
  EXPECT_NE(logged.text().find("Invalid server type for orders\n"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- the map's checks of the structure

#include "sqlfile_fixture.h"

namespace {

// Lengths from the structure file are checked against the record before
// use: an element past the record ends the map with 200280, nothing is
// copied beyond it.
TEST_F(Catalog, AnElementPastTheRecordEndsTheMap) {
  struct Case {
    const char* what;
    uint16_t rec_len;
    uint32_t status;
  } cases[] = {
      {"the record holds both", 14, 0},
      {"the second field passes the record's end", 13, 200280},
      {"the first does", 3, 200280},
  };
  for (const Case& k : cases) {
    int n = 0;
    uint32_t st = 0;
    mm_free(query("SQLite", "orders", "", &n, &st));  // connects; the script's columns are the table's
    write_file(dir_.file("script"), "info 17 SQLite\ninfon 1 0\ncolumn id 4 4 0\ncolumn name 12 10 1\n");
    odio_reset_for_tests();
    const fms_fn* t = nullptr;
    ASSERT_EQ(od_fm_init(&t), 1);
    uint32_t prep = 1;
    ASSERT_EQ(rs_prepare(&prep, id_), 1);
    id_->cat_connect = nullptr;
    std::vector<sqlfile::Field> fields = {{"id", kElemBinary, 4, 1, 0, 0, '1', "", 1, 1, 0}, {"name", kElemAlpha, 10}};
    StructFile sf = sqlfile::structure("ORDERS", fields, {{1, 4}}, {});
    std::vector<uint8_t> null_rec(k.rec_len, ' ');
    la_sys_err_reset();
    RsColMap* map = get_map(id_, sf, &st, null_rec.data(), k.rec_len);
    EXPECT_EQ(st, k.status) << k.what;
    EXPECT_EQ(map == nullptr, k.status != 0) << k.what;
    if (k.status != 0) {
      EXPECT_NE(std::string(la_sys_err_text()).find("past the record"), std::string::npos) << la_sys_err_text();
    }
    sb_free_map(id_);
  }
}

}  // namespace

namespace {

// SQLColumns describes no column of a table that does not exist: the map
// is refused as a missing table.
TEST_F(Catalog, NoColumnsIsAMissingTable) {
  int n = 0;
  uint32_t st = 0;
  mm_free(query("PostgreSQL", "orders", "", &n, &st));
  write_file(dir_.file("script"), "info 17 PostgreSQL\ninfon 1 0\n");
  odio_reset_for_tests();
  const fms_fn* t = nullptr;
  ASSERT_EQ(od_fm_init(&t), 1);
  uint32_t prep = 1;
  ASSERT_EQ(rs_prepare(&prep, id_), 1);
  id_->cat_connect = nullptr;
  StructFile sf = sqlfile::structure("ORDERS", {{"id", kElemBinary, 4}}, {}, {});
  std::vector<uint8_t> null_rec(4, 0);
  EXPECT_EQ(get_map(id_, sf, &st, null_rec.data(), 4), nullptr);
  EXPECT_EQ(st, 200340u);
  EXPECT_NE(std::string(la_sys_err_text()).find("no columns of table orders"), std::string::npos);
}

}  // namespace
