// The ODBC adaptor on the private PostgreSQL 15 (psqlODBC) and MariaDB
// 10.11 (MariaDB Connector/ODBC) servers of scripts/start-services, which
// the ctest fixture starts once per run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "../real_driver.h"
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
  setenv("KIVO_SQL_CMD", log.c_str(), 1);
  setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
  unsetenv("KIVO_ODBC_LIB");
  odio_reset_for_tests();
  const fms_fn* t = nullptr;
  ASSERT_EQ(od_fm_init(&t), 1);
  sbid* id = real_driver::new_file("kivo_pg;UID=kivo_test;PWD=" + secret_ + "x;");
  uint32_t st = 0;
  ASSERT_EQ(rs_prepare(&st, id), 1);
  EXPECT_EQ(rs_logged_get_connect(id, 1), nullptr);
  EXPECT_NE(std::string(la_sys_err_text()).find("password authentication failed"), std::string::npos)
      << la_sys_err_text();
  odio_reset_for_tests();
  delete id;
  std::string text = read_file(log);
  EXPECT_NE(text.find("connection to DSN=kivo_pg;UID=kivo_test;PWD=********; failed"), std::string::npos) << text;
  expect_no_secret(log);
}

}  // namespace
