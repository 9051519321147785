// The dictionary readers of the process runtime: their answers when a
// record is missing, the profile and identity rules, and their caches.
#include <gtest/gtest.h>

#include <functional>

#include "dictionary/dictionary_testseam.h"
#include "foundation/services.h"
#include "program/bi.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "pidict_fixture.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"

namespace {

// Writes single records with put_record, asks the pi_get_* readers for them and compares the
// pointer or buffer that comes back. A reader's cache is watched through two signs: the address it
// returns and pidict_open_count, which must stand still when no file is read. Cases that need an
// empty cache halfway through a test call pidict_reset_for_tests or run TearDown and SetUp again,
// because the caches and the session's user record outlive a single call. A second fixture at the
// end adds the installation, which writes a record while a miss is already remembered.
class Pidict : public DictSession {};

// Each reader asked for a record its file does not hold (files that hold
// other records, or none at all).
TEST_F(Pidict, ReadersAnswerMissingRecordsAsDocumented) {
  // Application APP is stored with version 01, so the question for APP 02 misses on the version
  // alone and shows that it is part of the key.
  put_record("APPL", blanks(kDapSize, {{4, "APP"}, {7, "01"}}));
  put_record("DBXAP", blanks(kDdbxapSize, {{0, "ABC"}, {3, "APP"}}));
  put_record("LOGPROF", blanks(kDlogprofSize, {{0, pad("OTHER", 30)}}));
  put_record("FORM", blanks(kDformSize, {{0, "OTHERFORM "}}));
  uint8_t buf[2048];
  // The readers that fill a caller's buffer share this one. With every byte set to '#', a reader
  // that copies something before it answers 0 is caught by the loop after the cases.
  std::memset(buf, '#', sizeof buf);
  char pwd[kDidentPwdLen];
  std::memset(pwd, '#', sizeof pwd);
  const std::string name30 = pad("NOBODY", 30);
  struct Case {
    const char* what;
    // Readers say "missing" in two ways, a null pointer or a 0 count for those that copy into a
    // buffer. The lambda turns both into true.
    std::function<bool()> missing;
  } cases[] = {
      {"dap", [] { return pi_get_dap("ZZZ", "01") == nullptr; }},
      {"dap other version", [] { return pi_get_dap("APP", "02") == nullptr; }},
      {"ddb", [] { return pi_get_ddb("NOD") == nullptr; }},
      {"ddbxap", [] { return pi_get_ddbxap("ABC", "ZZZ") == nullptr; }},
      {"dparm", [] { return pi_get_dparm("ZZZ", "01") == nullptr; }},
      {"dusr", [] { return pi_get_dusr("ZZZ") == nullptr; }},
      {"dsysparm", [] { return pi_get_dsysparm() == nullptr; }},
      {"dlogprof", [&] { return pi_get_dlogprof(buf, u8(name30)) == 0; }},
      {"dident", [&] { return pi_get_dident(u8(name30), 1, "ABC", pwd) == nullptr; }},
      {"dproc", [&] { return pi_get_dproc(buf, "APP", "01", 1, u8(name30)) == 0; }},
      {"dform", [&] { return pi_get_dform(buf, u8("NOFORM    ")) == 0; }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.missing()) << c.what;
  for (uint8_t b : buf) ASSERT_EQ(b, '#');  // nothing copied
  for (char b : pwd) ASSERT_EQ(b, '#');
  // The log events of a profile without records leave the switches alone.
  AuditStream s;
  // One switch is on and one off, so a call that forced them all to either value would fail one of
  // the checks below. The call still answers 1.
  s.sw[1] = 1;
  s.sw[3] = 0;
  EXPECT_EQ(pi_get_dlogevents(&s, u8(name30)), 1);
  EXPECT_EQ(s.sw[1], 1);
  EXPECT_EQ(s.sw[3], 0);
  // A null database clears the DBXAP cache.
  ASSERT_NE(pi_get_ddbxap("ABC", "APP"), nullptr);
  EXPECT_EQ(pi_get_ddbxap(nullptr, "APP"), nullptr);
}

TEST_F(Pidict, BlankDatabaseIdIsNullAndLeavesTheCache) {
  // No database record is put here: the test relies on ABC being present once SetUp has run.
  const uint8_t* abc = pi_get_ddb("ABC");
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(abc), 8), "ABC   01");
  // Counted after ABC was read, so the blank and the repeated questions below must add nothing.
  uint32_t opens = pidict_open_count();
  EXPECT_EQ(pi_get_ddb("   "), nullptr);
  EXPECT_EQ(pi_get_ddb("ABC"), abc);  // still cached
  EXPECT_EQ(pidict_open_count(), opens);
  // A miss is remembered too.
  EXPECT_EQ(pi_get_ddb("NOD"), nullptr);
  EXPECT_EQ(pi_get_ddb("NOD"), nullptr);
  // Two questions for NOD cost one open: the first reads the file, the second is answered from the
  // remembered miss.
  EXPECT_EQ(pidict_open_count(), opens + 1);
}

TEST_F(Pidict, CachesAnswerTheSameRecordWithoutReopening) {
  put_record("APPL", blanks(kDapSize, {{4, "APP"}, {7, "01"}, {14, "first"}}));
  put_record("DBXAP", blanks(kDdbxapSize, {{0, "ABC"}, {3, "APP"}}));
  put_record("PROFILE", blanks(kDprofSize, {{0, pad("MGR", 30)}, {30, "ABC"}}));
  put_record("LOGPROF", blanks(kDlogprofSize, {{0, pad("AUD", 30)}}));
  put_record("SYSPARM", blanks(kDsysparmSize, {{0, "S"}}));
  // pi_get_dlogprof copies into the caller's buffer instead of returning a pointer. Its case hands
  // back the address of lp on success, so the address comparison holds by itself there and the
  // open count carries the check.
  uint8_t lp[kDlogprofSize];
  struct Case {
    const char* what;
    std::function<const void*()> read;
  } cases[] = {
      {"dap", [] { return pi_get_dap("APP", "01"); }},
      {"ddbxap", [] { return pi_get_ddbxap("ABC", "APP"); }},
      {"dprof", [] { return pi_get_dprof(u8(pad("MGR", 30)), "ABC", nullptr); }},
      {"dsysparm", [] { return pi_get_dsysparm(); }},
      {"dlogprof", [&]() -> const void* { return pi_get_dlogprof(lp, u8(pad("AUD", 30))) ? lp : nullptr; }},
  };
  for (const Case& c : cases) {
    const void* first = c.read();
    ASSERT_NE(first, nullptr) << c.what;
    // The first read may open files, so the count is taken after it and before the repeat.
    uint32_t opens = pidict_open_count();
    EXPECT_EQ(c.read(), first) << c.what;
    EXPECT_EQ(pidict_open_count(), opens) << c.what;
  }
  // Another key reads again; a missing application forgets the cached one.
  const uint8_t* dap = pi_get_dap("APP", "01");
  EXPECT_EQ(pi_get_dap("ZZZ", "01"), nullptr);
  uint32_t opens = pidict_open_count();
  // The record comes back at the same address as before, so the pointer alone would not show a
  // second read. The open count, taken after the miss on ZZZ, does: it rises by one.
  EXPECT_EQ(pi_get_dap("APP", "01"), dap);
  EXPECT_EQ(pidict_open_count(), opens + 1);
}

TEST_F(Pidict, ProfileFallsBackToTheBlankDatabaseThenToNoRights) {
  // Fills everything from kDprofRights to the end with one value, so a single byte of the answer
  // tells which of the stored profiles it came from: 0x0F for the blank database, 0xF0 for XYZ.
  auto prof = [](const char* name, const char* db, uint8_t rights) {
    auto r = blanks(kDprofSize, {{0, pad(name, 30)}, {30, db}});
    std::memset(r.data() + kDprofRights, rights, kDprofSize - kDprofRights);
    return r;
  };
  put_record("PROFILE", prof("MGR", "   ", 0x0F));
  put_record("PROFILE", prof("MGR", "XYZ", 0xF0));
  // The string made by pad lives until the end of this statement, which covers the call. The
  // pointer from u8 must not be kept beyond it.
  const uint8_t* p = pi_get_dprof(u8(pad("MGR", 30)), "ABC", nullptr);
  ASSERT_NE(p, nullptr);
  // The database field is still blank, not the ABC asked for: the fallback record is handed out as
  // stored.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 30), 3), "   ");
  EXPECT_EQ(p[kDprofRights], 0x0F);
  p = pi_get_dprof(u8(pad("MGR", 30)), "XYZ", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[kDprofRights], 0xF0);
  // No profile of the name: no rights, name and database filled.
  p = pi_get_dprof(u8(pad("CLERK", 30)), "ABC", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 33), pad("CLERK", 30) + "ABC");
  // The first 33 bytes are the name (30) and the database (3). The rest must be binary zero, not
  // blanks, since a blank is a nonzero byte and would read as rights.
  for (int i = 33; i < kDprofSize; ++i) ASSERT_EQ(p[i], 0) << i;
  // A blank name without a USER record, or of an administrator: none;
  // whoever the session's user is, the record given decides.
  auto admin = blanks(kDusrSize, {{0, "ADM"}, {kDusrAdmin, "1"}});
  auto clerk = blanks(kDusrSize, {{0, "CLK"}, {kDusrAdmin, "0"}});
  EXPECT_EQ(pi_get_dprof(u8(pad("", 30)), "ABC", nullptr), nullptr);
  // The session's user and the record passed are crossed on purpose, clerk against administrator
  // and then the reverse. A reader that looked at the session's user would give the opposite
  // answer both times.
  os_set_user_record(clerk.data());
  EXPECT_EQ(pi_get_dprof(u8(pad("", 30)), "ABC", admin.data()), nullptr);
  os_set_user_record(admin.data());
  p = pi_get_dprof(u8(pad("", 30)), "ABC", clerk.data());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[kDprofRights], 0);
}

// An installation without a PROFILE file answers as for a missing record:
// a profile with no rights, not the end of the session.
TEST_F(Pidict, WithoutAProfileFileAProfileHasNoRights) {
  // The body given to MARK is a lambda without captures, so it can reach p only if p is static. It
  // is set to null again below because a static keeps its value when the test is repeated.
  static const uint8_t* p;
  p = nullptr;
  // The reader runs under MARK so that an end of the session would show as a result other than
  // INVOC_OK.
  uint32_t r = MARK(
      MARK_PLAIN, [](void*) { p = pi_get_dprof(reinterpret_cast<const uint8_t*>(pad("CLERK", 30).data()), "ABC", nullptr); },
      nullptr, ut_cleanup);
  EXPECT_EQ(r, uint32_t(INVOC_OK));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 33), pad("CLERK", 30) + "ABC");
  for (int i = 33; i < kDprofSize; ++i) ASSERT_EQ(p[i], 0) << i;
}

// An identity record of (SRV, kind 7, database) with a password and an
// expiry day.
std::vector<uint8_t> ident(const char* db, uint32_t expiry, const char* pwd, char active = '1') {
  std::vector<uint8_t> r(kDidentSize, ' ');
  std::memcpy(r.data(), "SRV", 3);
  put_le16(r.data() + kDidentKind, 7);
  std::memcpy(r.data() + kDidentDb, db, 3);
  put_le32(r.data() + kDidentExpiry, expiry);
  uint8_t stored[kUtPwdLen];
  // The database id goes into ut_set_pwd along with the password, so a record to be compared byte
  // for byte must be built with the same database. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  EXPECT_EQ(ut_set_pwd(pwd, std::strlen(pwd), nullptr, 0, db, nullptr, stored, sizeof stored), 1);
  std::memcpy(r.data() + kDidentPwd, stored, kDidentPwdLen);
  std::memcpy(r.data() + kDidentUser, "remote-user", 11);
  r[kDidentActive] = uint8_t(active);
  return r;
}

uint32_t today() {
  // The first four of the eight bytes, low byte first, are the day number. The expiry field counts
  // the same days, so today() - 1 is yesterday.
  uint8_t now[8];
  ss_time(now);
  return get_le32(now);
}

TEST_F(Pidict, IdentityExpiredYesterdayIsNotActive) {
  const std::string srv = pad("SRV", 30);
  // The expiry day itself still counts as valid: with today as day D, a record of D - 1 is refused
  // and one of D is found. The last case shows that the active flag decides even without an
  // expiry.
  struct Case {
    const char* what;
    uint32_t expiry;
    char active;
    bool found;
  } cases[] = {
      {"expired yesterday", today() - 1, '1', false},
      {"expires today", today(), '1', true},
      {"never expires", 0xFFFFFFFFu, '1', true},
      {"inactive", 0xFFFFFFFFu, '0', false},
  };
  for (const Case& c : cases) {
    // All cases ask for the same key (SRV, 7, ABC), so without the reset the cache could answer
    // with the record of the case before.
    pidict_reset_for_tests();
    put_record("PASSWD", ident("ABC", c.expiry, "secret", c.active));
    char pwd[kDidentPwdLen];
    std::memset(pwd, '#', sizeof pwd);
    const uint8_t* r = pi_get_dident(u8(srv), 7, "ABC", pwd);
    EXPECT_EQ(r != nullptr, c.found) << c.what;
    // A found record fills the caller's area with the clear password, blank-filled to 30. A
    // refused one must leave the '#' bytes alone.
    if (r != nullptr) EXPECT_EQ(std::string(pwd, sizeof pwd), pad("secret", 30)) << c.what;
    else EXPECT_EQ(std::string(pwd, sizeof pwd), std::string(30, '#')) << c.what;
  }
}

TEST_F(Pidict, IdentityFallsBackToTheBlankDatabaseAndKeepsOnlyTheStoredForm) {
  const std::string srv = pad("SRV", 30);
  // The record for ABC exists but has expired. Getting "shared" proves that the search goes on to
  // the blank database instead of stopping at the expired match.
  put_record("PASSWD", ident("ABC", today() - 1, "old"));
  put_record("PASSWD", ident("   ", 0xFFFFFFFFu, "shared"));
  char pwd[kDidentPwdLen];
  const uint8_t* r = pi_get_dident(u8(srv), 7, "ABC", pwd);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(pwd, sizeof pwd), pad("shared", 30));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + kDidentDb), 3), "   ");
  // The cached record holds the password as stored, never in clear.
  auto stored = ident("   ", 0xFFFFFFFFu, "shared");
  // Building the record a second time gives comparable bytes because ut_set_pwd is expected to
  // store equal input in equal form.
  EXPECT_EQ(std::memcmp(r + kDidentPwd, stored.data() + kDidentPwd, kDidentPwdLen), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + kDidentPwd), 6).find("shared"), std::string::npos);
  // The same question again: the cache answers, the password again in clear.
  uint32_t opens = pidict_open_count();
  // Wiped so that the second fill is visible. The cache holds just the stored form, so the clear
  // password has to be worked out again on a cache hit.
  std::memset(pwd, '#', sizeof pwd);
  EXPECT_EQ(pi_get_dident(u8(srv), 7, "ABC", pwd), r);
  EXPECT_EQ(std::string(pwd, sizeof pwd), pad("shared", 30));
  EXPECT_EQ(pidict_open_count(), opens);
}

TEST_F(Pidict, LogEventsSetTheEightSwitches) {
  auto ev = [](const char* prof, uint8_t n, char sw) {
    auto r = blanks(kDlogeventSize, {{0, pad(prof, 30)}});
    r[30] = n;
    r[31] = uint8_t(sw);
    return r;
  };
  // Events 1 and 7 only for '1'; the others unless '0'; 9 is ignored;
  // 5 and 6 have no record; another profile's records do not count.
  for (auto [n, sw] : std::initializer_list<std::pair<uint8_t, char>>{
           {1, '1'}, {2, ' '}, {3, '0'}, {4, 'X'}, {7, 'X'}, {8, '0'}, {9, '1'}})
    put_record("LOGPROF2", ev("AUD", n, sw));
  // AUDX begins with AUD. A comparison over the three letters alone would take this record and
  // turn switch 5 to 0 instead of leaving it at 7.
  put_record("LOGPROF2", ev("AUDX", 5, '0'));
  AuditStream s;
  // 7 is a value the reader does not set, so a switch left alone can be told from one set to 0 or
  // 1.
  for (auto& b : s.sw) b = 7;
  auto lp = blanks(kDlogprofSize, {{0, pad("AUD", 30)}});
  EXPECT_EQ(pi_get_dlogevents(&s, lp.data()), 1);
  // Switches 1 to 8 in order: '1' gives 1, blank gives 1, '0' gives 0, 'X' gives 1, two without a
  // record keep 7, 'X' on event 7 gives 0, '0' gives 0.
  EXPECT_EQ(std::vector<int>(s.sw + 1, s.sw + 9), (std::vector<int>{1, 1, 0, 1, 7, 7, 0, 0}));
  EXPECT_EQ(s.sw[0], 7);
}

TEST_F(Pidict, DesignToolsByTheApplicationThenTheSystemFlag) {
  // An application flag of '0' or '1' decides alone. A blank flag or a missing APPL record passes
  // the question to the system flag, and a missing SYSPARM record allows. 0LC is refused although
  // both flags are '1'.
  struct Case {
    const char* ap;
    char app_flag;  // 0: no APPL record
    char sys_flag;  // 0: no SYSPARM record
    int allowed;
  } cases[] = {
      {"AP1", '0', '1', 0}, {"AP1", '1', '0', 1}, {"AP1", ' ', '0', 0}, {"AP1", ' ', '1', 1},
      {"AP1", ' ', 0, 1},   {"AP1", 0, '0', 0},   {"0LC", '1', '1', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ap) + " " + (c.app_flag ? c.app_flag : '-') + (c.sys_flag ? c.sys_flag : '-'));
    // Fresh files for each case: records of the case before would remain, and a case without an
    // APPL or SYSPARM record could not be set up.
    TearDown();
    SetUp();
    if (c.app_flag) put_record("APPL", blanks(kDapSize, {{4, c.ap}, {7, "00"}, {kDapDesign, std::string(1, c.app_flag)}}));
    if (c.sys_flag) put_record("SYSPARM", blanks(kDsysparmSize, {{kDsysparmDesign, std::string(1, c.sys_flag)}}));
    EXPECT_EQ(pi_allow_dsgn(c.ap, "00"), c.allowed);
  }
}

}  // namespace

namespace {

class PidictInstall : public DictSession {
 protected:
  // The program registered by the test refers to its local vector, which is gone when TearDown
  // runs, so the registration is undone here. The base class comes last because it closes the
  // files.
  void TearDown() override {
    chk_install_set_store(nullptr);
    pi_sys_reset();
    DictSession::TearDown();
  }
};

// An APPL file that is empty: the session is the first run.
const ApplStore kEmptyAppl{[](uint32_t*) { return 1; }, [] { return 0; }, [](const uint8_t*) { return 1; }, [] {}};

TEST_F(PidictInstall, SystemParametersWrittenByTheFirstRunReplaceTheMiss) {
  // This first question must come before the installation, as it leaves a remembered miss. Without
  // it the test would not show that the new record replaces the miss.
  EXPECT_EQ(pi_get_dsysparm(), nullptr);  // looked for before the installation
  chk_install_set_store(&kEmptyAppl);
  std::vector<std::string> runs;
  pi_sys_register("0SA", "INSTALL", [&runs](uint8_t* inv) -> uint32_t {
    runs.emplace_back(reinterpret_cast<const char*>(inv + INVOC_NAME), 7);
    // Written from inside the installation program, so the record appears while chk_install is
    // still running.
    put_record("SYSPARM", blanks(kDsysparmSize, {{0, "INSTALLED"}}));
    return INVOC_END;
  });
  EXPECT_EQ(chk_install(), 1);
  EXPECT_EQ(runs, std::vector<std::string>{"INSTALL"});
  const uint8_t* sp = pi_get_dsysparm();
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sp), 9), "INSTALLED");
}

}  // namespace
