// What the system processes' stand-ins report: a message box while the
// local terminal owns the screen (nothing on descriptors 1 and 2 behind
// it), the standard error otherwise.
#include "procrt/internal/pisys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "foundation/mem_fixture.h"
#include "foundation/memory.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "session/la.h"

namespace {

// What the last box held and how many were shown since the last reset. record_box stores this in
// place of the screen, so a test can compare a box's text and size.
struct Box {
  std::string region;
  size_t rows = 0, width = 0;
  int shows = 0;
};
// Global because record_box gets no context argument; SetUp clears it so no count carries over
// from an earlier test.
Box g_box;

uint32_t record_box(const std::string& region, size_t rows, size_t width, uint32_t* key) {
  // The old count is read before the assignment replaces the whole struct, so shows keeps adding
  // up while the other fields hold the latest box only.
  g_box = {region, rows, width, g_box.shows + 1};
  *key = 274;
  return 1;
}

class SysTell : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    com->com_conn = 0;
    g_box = {};
    la_on_show(record_box);
  }
  void TearDown() override {
    wm::fe_choose_for_tests(false);
    screen_install();
    pi_sys_reset();
    MemTest::TearDown();
  }
  // Runs `run` with the session's terminal as given: what it wrote on the
  // standard output and error.
  template <class Fn>
  std::string told(bool terminal, bool detached, Fn run) {
    // Both settings are written on every call, so no case inherits the terminal or detached state
    // of the one before.
    wm::fe_choose_for_tests(terminal);
    com->com_detached = detached ? 1 : 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    std::string out = testing::internal::GetCapturedStdout();
    // Output and error are joined, so an empty result proves that neither descriptor was written
    // to.
    return out + testing::internal::GetCapturedStderr();
  }
};

TEST_F(SysTell, LinesGoToABoxOnlyWhileTheTerminalOwnsTheScreen) {
  const std::vector<std::string> lines{"ERROR: first", "       second line"};
  struct Case {
    bool terminal, detached;
    bool boxed;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    g_box = {};
    std::string printed = told(c.terminal, c.detached, [&] { pi_sys_tell(lines); });
    if (c.boxed) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(g_box.shows, 1);
      EXPECT_EQ(g_box.rows, 2u);
      // The longer line sets the width: 7 blanks and 11 characters make 18. The first line has 12,
      // so it is padded with 6 and the region is 36 bytes.
      EXPECT_EQ(g_box.width, 18u);
      EXPECT_EQ(g_box.region, lines[0] + std::string(6, ' ') + lines[1]);
    } else {
      EXPECT_EQ(printed, "ERROR: first\n       second line\n") << c.terminal << c.detached;
      EXPECT_EQ(g_box.shows, 0);
    }
  }
  // Nothing to tell shows nothing.
  EXPECT_EQ(told(true, false, [] { pi_sys_tell({}); }), "");
  // Still zero because the loop's last case reset the record and showed no box.
  EXPECT_EQ(g_box.shows, 0);
}

TEST_F(SysTell, ShowCassertTellsTheErrorBlockInABox) {
  uint8_t inv[kInvocSize];
  // The name is shorter than its field, so the bytes after it must be blanks.
  std::memset(inv, ' ', sizeof inv);
  std::memcpy(inv + INVOC_AP, "0LA", 3);
  std::memcpy(inv + INVOC_NAME, "SHOW CASSERT", 12);
  const PiSysFn* fn = pi_sys_find(inv);
  ASSERT_NE(fn, nullptr);
  std::string printed = told(true, false, [&] { EXPECT_EQ((*fn)(inv), uint32_t(INVOC_END)); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(g_box.shows, 1);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(g_box.region.rfind("Kivo System Error (", 0), 0u) << g_box.region;
}

}  // namespace
