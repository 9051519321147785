// The open path's bookkeeping over the scripted driver manager: users and
// opens, the stream's statement, and which closes free the file's
// statements (one user and no 0x800, or 0x400).
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "filemgr/filemgr.h"
#include "support/tempdir.h"

namespace {

class OpenPath : public testing::Test {
 protected:
  void SetUp() override {
    setenv("KIVO_ODBC_LIB", KIVO_ODBCSCRIPT_LIB, 1);
    write_file(dir_.file("script"), "info 17 PostgreSQL\ninfon 1 0\n");
    setenv("KIVO_ODBC_SCRIPT", dir_.file("script").c_str(), 1);
    odio_reset_for_tests();
    const fms_fn* t = nullptr;
    ASSERT_EQ(od_fm_init(&t), 1);
    std::snprintf(id_.db_nam, sizeof id_.db_nam, "pg;UID=u;PWD=p;");
    std::strcpy(id_.tbl_nam, "orders");
    uint32_t st = 1;
    ASSERT_EQ(rs_prepare(&st, &id_), 1);
    od_mod.ready = true;
    pfb_.pfb_id = &id_;
    lfb_.lfb_pfb = &pfb_;
    strm_.strm_lfb = &lfb_;
  }
  void TearDown() override {
    odio_reset_for_tests();
    sb_drop_pool(&id_);
  }
  // Gives the file its statements as an open leaves them.
  void statements() {
    ASSERT_EQ(check_connect(&id_.cat_connect, &id_, nullptr), 1);
    ASSERT_EQ(check_connect(&id_.ins_connect, &id_, nullptr), 1);
  }
  TempDir dir_;
  sbid id_{};
  PFB pfb_{};
  LFB lfb_{};
  STRM strm_{};
  ARB arb_{};
};

TEST_F(OpenPath, UsersOpensAndWhichCloseFreesTheStatements) {
  ASSERT_EQ(sb_alloc_fi(&lfb_, nullptr, nullptr), 1);
  ASSERT_EQ(sb_alloc_fi(&lfb_, nullptr, nullptr), 1);
  EXPECT_EQ(id_.users, 2u);
  // Without a catalog statement the stream is attached, not open.
  ASSERT_EQ(sb_attach(&arb_, &strm_), 1);
  auto* s = static_cast<sbstrm*>(strm_.strm_fms_path);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, 0);
  EXPECT_EQ(s->connect, nullptr);
  ASSERT_EQ(sb_detach(&arb_, &strm_), 1);
  EXPECT_EQ(strm_.strm_fms_path, nullptr);
  EXPECT_EQ(id_.streams, nullptr);
  // With one, the stream gets its own statement and is open.
  statements();
  ASSERT_EQ(sb_attach(&arb_, &strm_), 1);
  s = static_cast<sbstrm*>(strm_.strm_fms_path);
  EXPECT_EQ(s->state, 2);
  EXPECT_NE(s->connect, nullptr);
  EXPECT_NE(s->connect, id_.cat_connect);
  // 0x400 on the file block: the open does nothing.
  lfb_.lfb_opt = 0x400;
  EXPECT_EQ(sb_open(&arb_, &strm_), 1);
  EXPECT_EQ(id_.opens, 0u);
  lfb_.lfb_opt = 0;
  id_.opens = 2;
  pfb_.pfb_open = 1;

  struct Case {
    const char* what;
    uint32_t users, mod;
    bool frees;
  } cases[] = {
      {"two users", 2, 0, false},
      {"one user keeping its holds (0x800)", 1, 0x800, false},
      {"one user", 1, 0, true},
      {"two users, full close (0x400)", 2, 0x400, true},
  };
  for (const Case& k : cases) {
    statements();
    if (s->connect == nullptr) {
      ASSERT_EQ(check_connect(&s->connect, &id_, nullptr), 1);
    }
    id_.users = k.users;
    id_.opens = 2;
    pfb_.pfb_open = 1;
    arb_.arb_mod = k.mod;
    ASSERT_EQ(sb_close(&arb_, &strm_), 1) << k.what;
    EXPECT_EQ(s->state, 0) << k.what;
    EXPECT_EQ(id_.cat_connect == nullptr, k.frees) << k.what;
    EXPECT_EQ(id_.ins_connect == nullptr, k.frees) << k.what;
    EXPECT_EQ(s->connect == nullptr, k.frees) << k.what;
    EXPECT_EQ(id_.opens, k.frees ? 0u : 1u) << k.what;
    EXPECT_EQ(pfb_.pfb_open, k.frees ? 0 : 1) << k.what;
  }
  ASSERT_EQ(sb_detach(&arb_, &strm_), 1);
  ASSERT_EQ(sb_free_fi(&lfb_), 1);
  EXPECT_EQ(id_.users, 1u);
  for (RsConnect** c : {&id_.cat_connect, &id_.ins_connect})
    if (*c != nullptr) rs_logged_free_connect(*c, __LINE__);
}

}  // namespace
