// Process hooks: the session's table made from the HOOK file for its user,
// the four look-ups from the most particular on, and the table read and
// replaced by ILF code.
#include "procrt/internal/pihook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "dictionary/pidict_fixture.h"
#include "procrt/procrt.h"

namespace {

// Each test runs as user ME against a fresh hook table. The HOOK records are written after
// pihook_session_start and are still found, so the table is filled later than that call, not by
// it.
class Hooks : public DictSession {
 protected:
  void SetUp() override {
    DictSession::SetUp();
    // The id is three bytes, blank padded and without a terminator, the same form as the HOOK_USER
    // values it has to match.
    std::memcpy(com->com_user_id, "ME ", 3);
    pihook_session_start();
  }
  void TearDown() override {
    pihook_session_start();
    DictSession::TearDown();
  }
  // A HOOK record: ORDERS of TST 01 (INPUT) in `db` for `user`, replaced by
  // `name` of NEW 02 (SUBR), switching to `new_db`.
  static std::vector<uint8_t> hook(const char* db, const char* user, const char* name, char active = '1',
                                   const char* new_db = "   ") {
    // Blanks in db or user make the hook apply to every database or every user. A blank new_db
    // leaves the caller's database as it is.
    std::vector<uint8_t> r = blanks(kHookSize, {{HOOK_AP, "TST"}, {HOOK_VER, "01"}, {HOOK_NAME, pad("ORDERS", 30)},
                                                {HOOK_DB, db}, {HOOK_USER, user}, {HOOK_NEW_AP, "NEW"},
                                                {HOOK_NEW_VER, "02"}, {HOOK_NEW_NAME, pad(name, 30)},
                                                {HOOK_NEW_DB, new_db}});
    r[HOOK_TYPE] = PT_INPUT;
    r[HOOK_NEW_TYPE] = PT_SUBR;
    r[HOOK_ACTIVE] = uint8_t(active);
    return r;
  }
  // The process a key PCB names after the look-up ("" when no hook
  // applied) and the database it leaves.
  static std::string lookup(const char* db, std::string* db_out = nullptr) {
    // The look-up overwrites the key with the replacing process and may write a new database into
    // d, so both are made afresh for each call. db_out is set only when a hook applied.
    PCB key{};
    invoc_name(key.invoc, "TST", "01", PT_INPUT, "ORDERS", 'a');
    uint8_t d[3];
    std::memcpy(d, db, 3);
    if (!pi_hook_proc(&key, 3, d)) return "";
    if (db_out != nullptr) *db_out = std::string(reinterpret_cast<char*>(d), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.invoc + INVOC_AP), 5), "NEW02");
    EXPECT_EQ(key.invoc[INVOC_TYPE], PT_SUBR);
    std::string n(reinterpret_cast<char*>(key.invoc + INVOC_NAME), 30);
    // For a name of blanks only, find_last_not_of gives npos and adding 1 wraps to 0, so the
    // result is empty rather than out of range.
    return n.substr(0, n.find_last_not_of(' ') + 1);
  }
  // A memory file of the table's layout, of its own name.
  static ARB* scratch(const char* code) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_MHOOK_FDB(&f, k, s);
    // Comes after INIT_MHOOK_FDB so that this path is the one the file is created under; each
    // caller passes a different code.
    INIT_UNIQUE_PATH(&f, "TS", code, PATH_TYPE_DATA);
    EXPECT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15));
    return f.fdb_arb;
  }
  static int count(ARB* arb) {
    int n = 0;
    uint8_t rec[kHookSize] = {};
    arb->arb_rec = rec;
    arb->arb_rlen = arb->arb_cur_len = kHookSize;
    arb->arb_key_no = 0;
    arb->arb_mod = 0;
    // A start that fails counts as 0, so an empty file and an unreadable one look the same to the
    // caller.
    if (!fm_start(arb)) return 0;
    while (fm_rdnxt(arb)) ++n;
    return n;
  }
};

struct LookupCase {
  const char* what;
  std::vector<std::vector<uint8_t>> hooks;
  const char* db;
  const char* want;
};

TEST_F(Hooks, LookupTable) {
  // When the user's hook has a blank database and the other hook names ABC with a blank user, the
  // user's wins: for database ABC the result is MINE, not HERE.
  const LookupCase cases[] = {
      {"no hook", {}, "ABC", ""},
      {"a hook for all", {hook("   ", "   ", "ALL")}, "ABC", "ALL"},
      {"the user's hook beats the one for all users",
       {hook("   ", "   ", "ALL"), hook("   ", "ME ", "MINE")}, "ABC", "MINE"},
      {"the database and user hook beats the user's",
       {hook("   ", "ME ", "MINE"), hook("ABC", "ME ", "MINE HERE")}, "ABC", "MINE HERE"},
      {"the user's hook beats the database's for all users",
       {hook("ABC", "   ", "HERE"), hook("   ", "ME ", "MINE")}, "ABC", "MINE"},
      {"a hook of another database does not apply", {hook("XYZ", "ME ", "THERE")}, "ABC", ""},
      {"an inactive hook falls through to the next",
       {hook("   ", "ME ", "MINE", '0'), hook("   ", "   ", "ALL")}, "ABC", "ALL"},
      {"another user's hook is not loaded", {hook("   ", "YOU", "YOURS")}, "ABC", ""},
  };
  for (const LookupCase& c : cases) {
    // Each case needs a HOOK file without the previous case's records. Only the base session is
    // restarted, so the user id and the hook table have to be set again here.
    DictSession::TearDown();
    DictSession::SetUp();
    std::memcpy(com->com_user_id, "ME ", 3);
    pihook_session_start();
    for (const auto& h : c.hooks) put_record("HOOK", h);
    EXPECT_EQ(lookup(c.db), c.want) << c.what;
  }
}

TEST_F(Hooks, OnlyTheUsersHooksAreLoaded) {
  put_record("HOOK", hook("   ", "YOU", "YOURS"));
  put_record("HOOK", hook("   ", "ME ", "MINE"));
  put_record("HOOK", hook("ABC", "   ", "ALL"));
  ARB* out = scratch("GT");
  EXPECT_EQ(pi_get_hooks(out), 1);
  // YOU's record is left out. The one for all users stays although it names database ABC, so
  // loading selects by user and leaves the database to the look-up.
  EXPECT_EQ(count(out), 2);
}

TEST_F(Hooks, TheHooksDatabaseMovesOnlyWhenBothGiveOne) {
  put_record("HOOK", hook("   ", "   ", "ALL", '1', "XYZ"));
  std::string db;
  EXPECT_EQ(lookup("ABC", &db), "ALL");
  EXPECT_EQ(db, "XYZ");
  PCB key{};
  invoc_name(key.invoc, "TST", "01", PT_INPUT, "ORDERS", 'a');
  EXPECT_EQ(pi_hook_proc(&key, 3, nullptr), 1);  // no database given: none moves
  EXPECT_EQ(pi_hook_proc(&key, 2, nullptr), 0);  // only kind 3 is looked up
}

TEST_F(Hooks, PutHooksReplacesTheTable) {
  put_record("HOOK", hook("   ", "   ", "ALL"));
  // This look-up loads the table from the HOOK file, which goes on holding only ALL. MINE can
  // later come only from pi_put_hooks.
  ASSERT_EQ(lookup("ABC"), "ALL");
  ARB* mine = scratch("PT");
  std::vector<uint8_t> h = hook("   ", "ME ", "MINE");
  mine->arb_rec = h.data();
  mine->arb_rlen = mine->arb_cur_len = kHookSize;
  mine->arb_mod = 0;
  ASSERT_TRUE(fm_write(mine));
  EXPECT_EQ(pi_put_hooks(mine), 1);
  // A count of 1 shows that ALL was dropped. The look-up alone would not, since MINE beats ALL
  // even with both in the table.
  EXPECT_EQ(pi_hook_count(), 1u);
  EXPECT_EQ(lookup("ABC"), "MINE");
  // A null handle is refused and the table stays as it was.
  EXPECT_EQ(pi_put_hooks(nullptr), 0);
  EXPECT_EQ(pi_hook_count(), 1u);
  ARB* back = scratch("BK");
  EXPECT_EQ(pi_get_hooks(back), 1);
  EXPECT_EQ(count(back), 1);
}

}  // namespace
