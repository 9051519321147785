// A test over the scripted driver manager: its library, record and SQL log
// in the test's directory, every debug bit on, and one `sbid` on a source
// "src" answering the script the test writes. TearDown resets the adaptor.
#ifndef KIVO_TESTS_DRIVERS_SCRIPTED_SOURCE_H
#define KIVO_TESTS_DRIVERS_SCRIPTED_SOURCE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "support/tempdir.h"

class ScriptedSource : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KIVO_ODBC_LIB", KIVO_ODBCSCRIPT_LIB, 1);
    setenv("KIVO_ODBC_RECORD", dir_.file("record").c_str(), 1);
    setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
  }
  void TearDown() override {
    odio_reset_for_tests();
    if (id_ != nullptr) sb_drop_pool(id_);
    delete id_;
  }
  // A fresh adaptor and `id_` on a source answering `script`, prepared.
  void open_source(const std::string& script) {
    odio_reset_for_tests();
    if (id_ != nullptr) sb_drop_pool(id_);
    delete id_;
    id_ = nullptr;
    write_file(dir_.file("script"), script);
    setenv("KIVO_ODBC_SCRIPT", dir_.file("script").c_str(), 1);
    const fms_fn* t = nullptr;
    EXPECT_EQ(od_fm_init(&t), 1);
    id_ = new sbid{};
    std::snprintf(id_->db_nam, sizeof id_->db_nam, "src;UID=u;PWD=p;");
    uint32_t st = 1;
    EXPECT_EQ(rs_prepare(&st, id_), 1);
  }
  TempDir dir_;
  sbid* id_ = nullptr;
};

#endif
