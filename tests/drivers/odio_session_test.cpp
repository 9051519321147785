// Whole sessions: kivo runs a SUBR of the sample application that reads a
// file its database keeps in SQL through the ODBC driver. A settings text
// with a syntax error ends the open with its message before any call of
// the driver manager; a driver manager that cannot be loaded says so; the
// SQL log holds the environment without the secret settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class OdioSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "sqlopen-run.txt"}), ""); }
  Session s;
};

TEST_F(OdioSession, ASettingsErrorEndsTheOpenBeforeAnySql) {
  const std::string errs = s.dir.file("syserr.log"), sql = s.dir.file("sql.log"), rec = s.dir.file("odbc.rec");
  ChildResult r = s.start("subr", "sql_open",
                          {{"KIVO_SYS_ERR_LOG", errs},
                           {"KIVO_SQL_CMD", sql},
                           {"KIVO_DBG_CODE", "0xFFFFFFFF"},
                           {"KIVO_ODBC_LIB", KIVO_ODBCSCRIPT_LIB},
                           {"KIVO_ODBC_RECORD", rec},
                           {"KIVO_DB_PASSWORD", "never-logged-7"},
                           {"KIVO_SQL_MARKER", "logged-8"}});
  ASSERT_TRUE(fs::exists(errs)) << r.out << r.err;
  EXPECT_NE(read_file(errs).find("Missing '=' in FMS Controls near \"x=abc:\""), std::string::npos)
      << read_file(errs) << r.out << r.err;
  EXPECT_FALSE(fs::exists(rec)) << "the driver manager was called: " << read_file(rec);
  std::string log = read_file(sql);
  EXPECT_NE(log.find("KIVO_SQL_MARKER=logged-8"), std::string::npos) << log;
  EXPECT_EQ(log.find("never-logged-7"), std::string::npos) << log;
}

TEST_F(OdioSession, AMissingDriverManagerIsNamed) {
  const std::string errs = s.dir.file("syserr.log");
  ChildResult r = s.start("subr", "sql_lib",
                          {{"KIVO_SYS_ERR_LOG", errs}, {"KIVO_ODBC_LIB", s.dir.file("no-such-libodbc.so")}});
  ASSERT_TRUE(fs::exists(errs)) << r.out << r.err;
  EXPECT_NE(read_file(errs).find("Can't load ODBC driver manager"), std::string::npos) << read_file(errs);
}

}  // namespace
