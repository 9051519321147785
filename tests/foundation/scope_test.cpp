// Scope levels: nesting, non-local exits, result codes, clean-up order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/internal/com.h"
#include "foundation/internal/scope.h"
#include "support/screen_record.h"

namespace {

// Checks how MARK runs a function one scope level down and hands back the code that ended it,
// whether by plain return or by scope_jump. A case starts at level 1, so the first MARK runs its
// function at level 2, and the marks in com must be back as they were once MARK returns. Clean-up
// functions and clear hooks append to the shared list below, which the cases compare in order to
// prove the sequence of unwinding.
std::vector<std::string> events;

void record_cleanup(uint32_t level) { events.push_back("cleanup " + std::to_string(level)); }

class ScopeTest : public ::testing::Test {
 protected:
  // The list outlives a test, so it is emptied here; otherwise the order checks would see entries
  // of an earlier case.
  void SetUp() override {
    com_fill();
    events.clear();
    screen_standin_calls().clear();
  }
};

TEST_F(ScopeTest, NormalReturnGivesOneAndRestoresTheMarks) {
  com->com_proc_scope = 1;
  com->com_frm_scope = 1;
  com->com_family_scope = 1;
  uint32_t seen_level = 0;
  // A lambda without captures converts to the plain function pointer MARK takes, so what it sees
  // must leave through the argument.
  auto fn = [](void* arg) { *static_cast<uint32_t*>(arg) = com->com_scope_lvl; };
  EXPECT_EQ(MARK(MARK_PROC, fn, &seen_level, ut_cleanup), INVOC_OK);
  EXPECT_EQ(seen_level, 2u);
  EXPECT_EQ(com->com_scope_lvl, 1u);
  EXPECT_EQ(com->com_proc_scope, 1u);
  EXPECT_EQ(com->com_frm_scope, 1u);
  EXPECT_EQ(com->com_family_scope, 1u);
  EXPECT_EQ(com->com_mark_stat, INVOC_OK);
}

TEST_F(ScopeTest, KindsSetTheScopeMarks) {
  struct Seen {
    uint32_t proc, frm, family, level;
  };
  auto fn = [](void* arg) {
    *static_cast<Seen*>(arg) = {com->com_proc_scope, com->com_frm_scope, com->com_family_scope, com->com_scope_lvl};
  };
  // 9 differs from the outer marks (1) and from the new level (2), so a process mark taken from
  // com_ep_scope cannot be mistaken for either.
  com->com_ep_scope = 9;
  // The flags tell which marks move to the new level; the last one tells that the process mark
  // takes com_ep_scope instead. Kind 0 behaves as MARK_PLAIN does: the level rises and the three
  // marks stay.
  const struct {
    uint8_t kind;
    bool proc_is_level, frm_is_level, family_is_level, proc_is_ep;
  } cases[] = {
      {MARK_PROC, true, true, false, false},   {MARK_SUB, false, true, false, false},
      {MARK_PLAIN, false, false, false, false}, {MARK_EVENT, false, false, false, true},
      {MARK_FAMILY, true, true, true, false},  {0, false, false, false, false},
  };
  for (const auto& c : cases) {
    Seen s{};
    EXPECT_EQ(MARK(c.kind, fn, &s, ut_cleanup), INVOC_OK);
    EXPECT_EQ(s.level, 2u);
    // MARK_SUB, for example, must give process 1, frame 2 and family 1, while MARK_EVENT must give
    // 9, 1 and 1.
    EXPECT_EQ(s.proc, c.proc_is_level ? 2u : c.proc_is_ep ? 9u : 1u) << "kind " << int(c.kind);
    EXPECT_EQ(s.frm, c.frm_is_level ? 2u : 1u) << "kind " << int(c.kind);
    EXPECT_EQ(s.family, c.family_is_level ? 2u : 1u) << "kind " << int(c.kind);
    EXPECT_EQ(com->com_proc_scope, 1u);
    EXPECT_EQ(com->com_frm_scope, 1u);
    EXPECT_EQ(com->com_family_scope, 1u);
  }
}

// Level 2 runs level 3, which runs level 4; a jump with 37 at level 4 ends
// level 4 with 37; level 3 passes it on by jumping again; level 2 returns.
void level4(void*) {
  events.push_back("level 4 runs");
  scope_jump(INVOC_FATAL);
}
void level3(void*) {
  uint32_t r = MARK(MARK_PLAIN, level4, nullptr, record_cleanup);
  events.push_back("level 3 sees " + std::to_string(r));
  // A code is not passed up by itself: if this function returned here instead, level 2 would see
  // INVOC_OK, not 37.
  scope_jump(r);
}
void level2(void*) {
  uint32_t r = MARK(MARK_SUB, level3, nullptr, record_cleanup);
  // Returning normally after the 37 stops it here, which is why the outermost MARK gives INVOC_OK.
  events.push_back("level 2 sees " + std::to_string(r));
}

TEST_F(ScopeTest, JumpUnwindsTwoLevelsWithTheirCleanUps) {
  EXPECT_EQ(MARK(MARK_PROC, level2, nullptr, record_cleanup), INVOC_OK);
  // Each clean-up stands before the "sees" line of the level above it, because MARK runs the
  // clean-up before it returns to its caller.
  const std::vector<std::string> want = {"level 4 runs", "cleanup 4",       "level 3 sees 37",
                                         "cleanup 3",    "level 2 sees 37", "cleanup 2"};
  EXPECT_EQ(events, want);
  EXPECT_EQ(com->com_scope_lvl, 1u);
}

TEST_F(ScopeTest, ResultCodesPassThrough) {
  for (uint32_t code : {INVOC_END, INVOC_EXIT, INVOC_CANCEL, INVOC_CHAIN, INVOC_END_SESSION, INVOC_LOGOUT,
                        INVOC_UNWIND, INVOC_RUN_ERROR}) {
    uint32_t c = code;
    auto fn = [](void* a) { scope_jump(*static_cast<uint32_t*>(a)); };
    EXPECT_EQ(MARK(MARK_PLAIN, fn, &c, ut_cleanup), code);
    EXPECT_EQ(com->com_mark_stat, code);
    EXPECT_EQ(com->com_scope_lvl, 1u);
  }
}

// A level's window outlives the level's own clean-up and ends after it.
TEST_F(ScopeTest, CleanUpRunsFirstThenTheLevelsWindowsEnd) {
  // Static, so that the two lambdas can use them without a capture; they are set again below
  // because statics keep their values if the test is repeated in one process.
  static uint32_t wnd;
  static bool alive_in_cleanup;
  wnd = 0;
  alive_in_cleanup = false;
  MARK(
      MARK_PLAIN,
      [](void*) {
        // The window is tied to the level that is running, 2 here, so the end of that level is
        // what must remove it.
        const wm::Twnd* w = wm::wm_new_wnd({1, 1}, {2, 10}, com->com_scope_lvl);
        wnd = w != nullptr ? w->handle : 0;
      },
      nullptr, +[](uint32_t) { alive_in_cleanup = wm::wnd_handles().find(wnd) != nullptr; });
  ASSERT_NE(wnd, 0u);
  EXPECT_TRUE(alive_in_cleanup);
  EXPECT_EQ(wm::wnd_handles().find(wnd), nullptr);
}

// The layers above register their clean-ups in any order (each when it is
// loaded); a level's end runs them by rank, in ut_clr_scope and again after
// it: windows, query streams, files.
TEST_F(ScopeTest, ClearHooksRunByRankWhateverTheOrderOfRegistration) {
  // The hooks belong to the whole process. They are saved and put back so that later tests, such
  // as the one that expects wm_clr_scope, still find the real ones.
  CleanupFn saved[kScopeClearRanks];
  for (int r = 0; r < kScopeClearRanks; ++r) saved[r] = scope_clear_hook(ScopeClearRank(r));
  // Registered as files, windows, queries, an order that differs from the expected run, so that a
  // list kept by time of registration would fail.
  scope_on_clear(SCOPE_CLEAR_FILES, [](uint32_t level) { events.push_back("files " + std::to_string(level)); });
  scope_on_clear(SCOPE_CLEAR_WINDOWS, [](uint32_t level) { events.push_back("windows " + std::to_string(level)); });
  scope_on_clear(SCOPE_CLEAR_QUERIES, [](uint32_t level) { events.push_back("queries " + std::to_string(level)); });
  MARK(MARK_PLAIN, [](void*) {}, nullptr, record_cleanup);
  for (int r = 0; r < kScopeClearRanks; ++r) scope_on_clear(ScopeClearRank(r), saved[r]);
  const std::vector<std::string> want = {"cleanup 2", "windows 2", "queries 2", "files 2",
                                         "windows 2", "queries 2", "files 2"};
  EXPECT_EQ(events, want);
}

// The window manager's install function sets its clean-up.
TEST_F(ScopeTest, WindowManagerEndsTheWindowsOfALevel) {
  EXPECT_EQ(scope_clear_hook(SCOPE_CLEAR_WINDOWS), &wm::wm_clr_scope);
}

TEST_F(ScopeTest, CleanUpThatRunsALevelKeepsTheOuterCode) {
  auto fn = [](void*) { scope_jump(INVOC_CANCEL); };
  // The inner levels end with INVOC_OK and then 37, and both pass through com_mark_stat while the
  // outer level is still ending. The outer code must therefore be kept aside and set again, or the
  // caller would read 37 instead of INVOC_CANCEL.
  auto cleanup = [](uint32_t) {
    MARK(MARK_PLAIN, [](void*) {}, nullptr, ut_cleanup);
    MARK(MARK_PLAIN, [](void*) { scope_jump(INVOC_FATAL); }, nullptr, ut_cleanup);
  };
  EXPECT_EQ(MARK(MARK_PLAIN, fn, nullptr, cleanup), INVOC_CANCEL);
  EXPECT_EQ(com->com_mark_stat, INVOC_CANCEL);
}

// The stack holds levels up to 255: a deeper level is refused as an
// internal fault and nothing is written past the stack.
TEST_F(ScopeTest, LevelBeyondTheStackIsRefused) {
  static int deepest;
  static uint32_t refused_with;
  deepest = 0;
  refused_with = 0;
  struct Dive {
    static void fn(void*) {
      deepest = int(com->com_scope_lvl);
      // The function has no stop of its own: the dive ends when MARK refuses a level and returns
      // without running it.
      uint32_t r = MARK(MARK_PLAIN, fn, nullptr, ut_cleanup);
      // Just the deepest call sees the refusal. It then returns normally, so the levels above it
      // get INVOC_OK.
      if (r != INVOC_OK && refused_with == 0) refused_with = r;
    }
  };
  com->com_mark_stat = 0;
  EXPECT_EQ(MARK(MARK_PLAIN, Dive::fn, nullptr, ut_cleanup), INVOC_OK);
  // Levels index the frames from 0, so the last usable level is one less than their number.
  EXPECT_EQ(deepest, kScopeFrames - 1);
  EXPECT_EQ(refused_with, INVOC_FATAL);
  EXPECT_EQ(com->com_scope_lvl, 1u);
}

}  // namespace
