// The ODBC adaptor on SQLite ODBC through unixODBC: no server, every run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "real_driver.h"

namespace {

TEST(RsodSqlite, ServerTypeStatementsAndTranslations) {
  TempDir dir;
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
  // text.
  real_driver::run("kivo_lite;UID=;PWD=;",
                   {SRVR_TYPE_UNKNOWN, FI_SYS_ERR, FI_SYS_ERR, FI_SYS_ERR, "no such column: no_column"},
                   dir.file("sql.log"));
  // The data source's capabilities are in the log.
  std::string log = read_file(dir.file("sql.log"));
  EXPECT_NE(log.find("DBMS NAME = SQLite"), std::string::npos) << log;
}

}  // namespace
