// One table of cases run on a real ODBC driver through unixODBC: the
// server type, a statement executed and fetched, and what the adaptor
// makes of the driver's diagnostics. Used by the SQLite ODBC tests and the
// tests of the private PostgreSQL and MariaDB servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/descriptors.h"
#include "foundation/codes.h"

namespace real_driver {

// A file of a Debian package (dpkg -L), "" when there is none.
inline std::string package_file(const char* package, const char* suffix) {
  std::string cmd = std::string("dpkg -L ") + package + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char line[1024];
  std::string found;
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (found.empty() && s.size() >= std::strlen(suffix) && s.compare(s.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
      found = s;
  }
  pclose(p);
  return found;
}

// What a driver gives for each condition: the status, and for FI_SYS_ERR
// a piece of the pending text.
struct Expect {
  uint32_t srvr_type;
  uint32_t missing_table;
  uint32_t dup_key;
  uint32_t table_exists;
  const char* unmapped_text;  // the driver's message of an unknown column, without prefixes
};

inline sbid* new_file(const std::string& db_text) {
  auto* id = new sbid{};
  std::snprintf(id->db_nam, sizeof id->db_nam, "%s", db_text.c_str());
  std::strcpy(id->tbl_nam, "kivo_probe");
  return id;
}

// Installs the ODBC build over unixODBC with every SQL log line going to
// `log`, and prepares the driver manager for the file of `db_text`.
inline void start(sbid* id, const std::string& log) {
  setenv("KIVO_SQL_CMD", log.c_str(), 1);
  setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
  unsetenv("KIVO_ODBC_LIB");
  odio_reset_for_tests();
  const fms_fn* t = nullptr;
  ASSERT_EQ(od_fm_init(&t), 1);
  uint32_t st = 1;
  ASSERT_EQ(rs_prepare(&st, id), 1) << la_sys_err_text();
}

// Runs the table on the data-source text; the SQL log goes to `log`.
inline void run(const std::string& db_text, const Expect& e, const std::string& log) {
  sbid* id = new_file(db_text);
  start(id, log);
  if (testing::Test::HasFatalFailure()) return;
  od_mod.ready = true;
  RsConnect* c = rs_logged_get_connect(id, __LINE__);
  ASSERT_NE(c, nullptr) << la_sys_err_text();
  EXPECT_EQ(id->srvr_type, e.srvr_type);
  uint8_t mode = 0;

  rs_exec_direct(c, "drop table kivo_probe");
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  rs_drop_cursor(c);
  ASSERT_EQ(rs_exec_direct(c, "create table kivo_probe (k integer primary key, v varchar(10))"), 1)
      << la_sys_err_text();
  sb_transact(1, 2, &mode, 0, nullptr, 0);

  struct Case {
    const char* what;
    const char* sql;
    uint32_t status;
  } cases[] = {
      {"creating an existing table", "create table kivo_probe (k integer primary key)", e.table_exists},
      {"a duplicate key", "insert into kivo_probe values (1, 'b')", e.dup_key},
      {"a missing table", "select k from kivo_no_table", e.missing_table},
      {"an error no row maps", "select no_column from kivo_probe", FI_SYS_ERR},
  };
  ASSERT_EQ(rs_exec_direct(c, "insert into kivo_probe values (1, 'a')"), 1) << la_sys_err_text();
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  for (const Case& k : cases) {
    rs_drop_cursor(c);
    la_sys_err_reset();
    EXPECT_EQ(rs_exec_direct(c, k.sql), 0) << k.what;
    uint32_t got = 0;
    EXPECT_EQ(rs_xlate_stat(&got, 0, c), k.status) << k.what << ": " << la_sys_err_text();
    if (k.status == FI_SYS_ERR) {
      std::string text = la_sys_err_text();
      EXPECT_EQ(text.rfind("*[", 0), std::string::npos) << k.what << ": prefixes stripped: " << text;
      if (std::strcmp(k.what, "an error no row maps") == 0) {
        EXPECT_NE(text.find(e.unmapped_text), std::string::npos) << text;
      }
    }
    sb_transact(2, 2, &mode, 0, nullptr, 0);
  }
  // A statement executed and fetched, then a fetch past the end.
  rs_drop_cursor(c);
  ASSERT_EQ(rs_exec(c, "select v from kivo_probe where k = 1"), 1) << la_sys_err_text();
  EXPECT_EQ(rs_fetch(c, 1), 1);
  EXPECT_EQ(rs_fetch(c, 1), 0);
  EXPECT_EQ(rs_xlate_stat(nullptr, 0, c), FI_EOF);
  rs_drop_cursor(c);
  rs_exec_direct(c, "drop table kivo_probe");
  sb_transact(1, 2, &mode, 0, nullptr, 0);
  rs_logged_free_connect(c, __LINE__);
  odio_reset_for_tests();
  delete id;
}

}  // namespace real_driver
