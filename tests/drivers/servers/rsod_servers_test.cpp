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

}  // namespace
