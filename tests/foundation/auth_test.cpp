// Authentication of the session user: the password of "$SYSUID", the
// pre-authentication marker, and the USER file read through its one seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/foundation_testseam.h"
#include "program/bi.h"
#include "foundation/internal/com.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/ut_crypt.h"
#include "mkdata.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

enum class UserFile { kRecords, kEmpty, kMissing, kUnreadable };
UserFile g_file;
std::map<std::string, std::string> g_users;  // login name -> record

std::string trim(const char* p, size_t n) {
  std::string s(p, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int fake_reader(const char* id, const char* name, size_t name_len, uint8_t* record) {
  if (g_file == UserFile::kMissing) return UT_USR_NO_FILE;
  if (g_file == UserFile::kUnreadable) return UT_USR_UNREADABLE;
  const std::string* found = nullptr;
  if (id == nullptr && name == nullptr) {
    if (g_file == UserFile::kRecords && !g_users.empty()) found = &g_users.begin()->second;
  } else if (id == nullptr) {
    auto it = g_users.find(trim(name, name_len));
    if (g_file == UserFile::kRecords && it != g_users.end()) found = &it->second;
  } else {
    for (const auto& [n, rec] : g_users)
      if (g_file == UserFile::kRecords && std::memcmp(rec.data(), id, 3) == 0) found = &rec;
  }
  if (found == nullptr) return UT_USR_MISSING;
  std::memcpy(record, found->data(), kUserRecSize);
  return UT_USR_FOUND;
}

void add_user(const char* id, const char* name, const char* password, char admin) {
  std::string rec(kUserRecSize, ' ');
  std::memcpy(rec.data(), id, 3);
  std::memcpy(rec.data() + kUsrName, name, std::strlen(name));
  rec[kUsrAdmin] = admin;
  if (password) {
    rec.replace(kUsrPwd, kUtPwdLen, stored_password(id, password));
  }
  g_users[name] = rec;
}

class Authentication : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;
    ut_crypt_reset_for_tests();
    ss_time_reset_for_tests();
    g_users.clear();
    g_file = UserFile::kRecords;
    ut_set_user_reader(fake_reader);
    add_user("ALI", "alice", "secret", '1');
    add_user("BOB", "bob", nullptr, '0');
    for (const char* v : {"$SYSUID", "$SYSUIDP", "KIVO_PREAUTH_MARKER"}) unsetenv(v);
  }
  void TearDown() override {
    ut_set_user_reader(nullptr);
    ss_time_reset_for_tests();
    for (const char* v : {"$SYSUID", "$SYSUIDP", "KIVO_PREAUTH_MARKER"}) unsetenv(v);
  }
};

TEST_F(Authentication, OutcomesForEachUserAndUserFile) {
  struct Case {
    const char* what;
    const char* uid;
    const char* pwd;  // null: unset
    UserFile file;
    int result, admin;
    const char* id;  // user id left in the record and the common area
  } cases[] = {
      {"right password", "alice", "secret", UserFile::kRecords, 1, 1, "ALI"},
      {"one character more", "alice", "secretx", UserFile::kRecords, 0, 0, nullptr},
      {"wrong password", "alice", "secreT", UserFile::kRecords, 0, 0, nullptr},
      {"no password given", "alice", nullptr, UserFile::kRecords, 0, 0, nullptr},
      {"user without a password", "bob", "", UserFile::kRecords, 0, 0, nullptr},
      {"marker, not an administrator", "bob", "\x01\x02", UserFile::kRecords, 1, 0, "BOB"},
      {"unknown user", "carol", "\x01\x02", UserFile::kRecords, 0, 0, "   "},
      {"empty USER file", "carol", "\x01\x02", UserFile::kEmpty, 1, 1, "   "},
      {"no USER file yet", "carol", "\x01\x02", UserFile::kMissing, 1, 1, "   "},
      {"unreadable USER file", "alice", "\x01\x02", UserFile::kUnreadable, 0, 0, "   "},
  };
  for (const Case& c : cases) {
    ss_time_reset_for_tests();
    g_file = c.file;
    setenv("$SYSUID", c.uid, 1);
    if (c.pwd) setenv("$SYSUIDP", c.pwd, 1);
    else unsetenv("$SYSUIDP");
    uint8_t rec[kUserRecSize];
    int admin = 7;
    EXPECT_EQ(bi_authenticate(rec, &admin), c.result) << c.what;
    EXPECT_EQ(admin, c.admin) << c.what;
    if (c.id) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 3), c.id) << c.what;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_user_id), 3), c.id) << c.what;
    } else {
      // A refused password leaves no user behind, and an id that is not
      // blank (the check switch's "refused" rather than "unknown").
      EXPECT_NE(std::string(reinterpret_cast<char*>(rec), 3), "   ") << c.what;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_user_id), 3), "   ") << c.what;
    }
    EXPECT_EQ(com->com_dusr != 0, c.result == 1 && c.file == UserFile::kRecords) << c.what;
  }
}

TEST_F(Authentication, PasswordLeavesTheEnvironmentAfterTheFirstRead) {
  setenv("$SYSUID", "alice", 1);
  setenv("$SYSUIDP", "secret", 1);
  EXPECT_EQ(ss_authenticate(), 1);
  EXPECT_EQ(std::getenv("$SYSUIDP"), nullptr);
  EXPECT_EQ(ss_authenticate(), 1);  // the kept copy serves a later check
}

TEST_F(Authentication, MarkerIsASetting) {
  setenv("$SYSUID", "carol", 1);
  setenv("KIVO_PREAUTH_MARKER", "", 1);  // an installation that accepts no marker
  setenv("$SYSUIDP", "\x01\x02", 1);
  EXPECT_EQ(ss_authenticate(), 0);
  ss_time_reset_for_tests();
  setenv("KIVO_PREAUTH_MARKER", "#!", 1);
  setenv("$SYSUIDP", "#!anything", 1);
  EXPECT_EQ(ss_authenticate(), 1);
}

TEST_F(Authentication, WithoutSysuidTheLoginIsTheUser) {
  g_file = UserFile::kEmpty;
  uint8_t rec[kUserRecSize];
  int admin = 0;
  EXPECT_EQ(bi_authenticate(rec, &admin), 1);
  EXPECT_EQ(admin, 1);
  TextDesc name{};
  ASSERT_EQ(os_uid(&name), 1);
  EXPECT_EQ(trim(reinterpret_cast<char*>(rec + kUsrName), kUsrNameLen), std::string(com_text_view(name)));
}

// The same outcomes through the real USER file of a data directory, read by
// the file manager: only a USER file that does not exist yet, or one that
// holds no record, makes the unknown user an administrator; a USER file
// that exists but cannot be read makes nobody one.
TEST(UserFile, AdministratorOnlyWithoutAUserFileOrWithAnEmptyOne) {
  for (const char* v : {"$SYSUID", "$SYSUIDP", "KIVO_PREAUTH_MARKER"}) unsetenv(v);
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  ut_set_user_reader(bi_user_reader);
  TextDesc login{};
  os_uid(&login);
  std::string me(com_text_view(login));
  ASSERT_FALSE(me.empty());
  struct Case {
    const char* what;
    std::string description;  // loaded before the case ("" nothing)
    int authenticated, admin;
    bool record;  // the session's USER record is known afterwards (os_user_record)
  } cases[] = {
      {"no USER file", "", 1, 1, false},
      {"an empty USER file", "file USER\n", 1, 1, false},
      {"another user only", "file USER\nrec 0=BOB 3=bob 266=1\n", 0, 0, false},
      {"this user, not an administrator", "file USER\nrec 0=ME1 \"3=" + me + "\" 266=0\n", 1, 0, true},
      {"this user, an administrator", "file USER\nrec 0=ME1 \"3=" + me + "\" 266=1\n", 1, 1, true},
  };
  uint8_t user[kUserRecSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    if (!c.description.empty()) {
      ASSERT_EQ(mkdata_load_text(c.description, &err), 1) << err;
    }
    int admin = 7;
    EXPECT_EQ(bi_authenticate(user, &admin), c.authenticated);
    EXPECT_EQ(admin, c.admin);
    // The record whose administrator flag the rest of the session reads.
    const uint8_t* rec = os_user_record();
    if (c.record) {
      ASSERT_EQ(rec, user);
      EXPECT_EQ(rec[kUsrAdmin] == '1', c.admin == 1);
    } else {
      EXPECT_EQ(rec, nullptr);
    }
  }
  // A USER file that exists but cannot be read: without its structure
  // file, or not a data file the driver can read.
  for (int damage = 0; damage < 2; ++damage) {
    SCOPED_TRACE(damage == 0 ? "structure file gone" : "data file garbled");
    if (damage == 0) ASSERT_EQ(std::remove(data.dat("0SA/Struct/USER").c_str()), 0);
    else write_file(data.dat("0SA/Data/USER"), std::string(4096, 'x'));
    int admin = 7;
    EXPECT_EQ(bi_authenticate(user, &admin), 0);
    EXPECT_EQ(admin, 0);
    EXPECT_EQ(ut_read_user(nullptr, nullptr, 0, user), UT_USR_UNREADABLE);
  }
  ut_set_user_reader(nullptr);
}

}  // namespace
