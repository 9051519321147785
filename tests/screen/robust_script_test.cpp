// Reply scripts of the headless window manager, fed a bounded run of
// mutated copies of good lines and files (tests/support/mutate.h, fixed
// seeds): every line ends in a reply or a named error, and a script hands
// out at most one reply per line before it ends with its words. And the
// keystroke-script compiler and player (a fuzz target, support/fuzz.h):
// every mutated script compiles and plays to its end in a bounded number
// of keys, each PAUSE within its bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/conversions.h"
#include "screen/internal/scrsvc.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/tmscript.h"
#include "support/fuzz.h"
#include "support/mutate.h"
#include "support/tempdir.h"
#include "support/tokens.h"
#include "wmfixture.h"

extern char** environ;

namespace {

class RobustReplyScript : public WmCallsFixture {
 protected:
  void TearDown() override {
    unsetenv("KIVO_WM_SCRIPT");
    WmCallsFixture::TearDown();
  }
  TempDir dir;
};

const char* const kGoodLines[] = {
    "key=13 option=274",
    "row=5 col=12 occ=2 reg=3 scroll=1,-4",
    "keys=A1,B2 value=3,10,\"ACME LTD\" key=13",
    "value=4,1,7 option=304 slct=1,10,20,30,\"KEY ONE\" slct=2,0,0,7,K2",
    "keys=, value=1,2,X",
};

TEST_F(RobustReplyScript, EveryLineEndsInAReplyOrANamedError) {
  Mutator m(20261214);
  for (int i = 0; i < 3000; ++i) {
    std::string line = m.next(kGoodLines[m.below(std::size(kGoodLines))]);
    WmShowReply r;
    std::string why;
    if (wm_parse_reply(line, &r, &why)) continue;
    EXPECT_FALSE(why.empty()) << "input " << i << ": " << line.substr(0, 80);
  }
}

TEST_F(RobustReplyScript, AScriptEndsWithItsWordsAfterAtMostOneReplyALine) {
  std::string good = "# the operator\n";
  for (const char* l : kGoodLines) good += std::string(l) + "\n\n";
  Mutator m(1214);
  testing::internal::CaptureStderr();  // each script's end is told there too
  for (int i = 0; i < 300; ++i) {
    std::string script = m.next(good);
    write_file(dir.file("replies"), script);
    setenv("KIVO_WM_SCRIPT", dir.file("replies").c_str(), 1);
    screen_standin_reset();
    size_t lines = 1;
    for (char c : script) lines += c == '\n' ? 1 : 0;
    size_t replies = 0;
    WmShowReply r;
    while (replies <= lines && wm_front_reply(&r)) ++replies;
    ASSERT_LE(replies, lines) << "input " << i;
    const std::vector<std::string>& calls = screen_standin_calls();
    ASSERT_FALSE(calls.empty()) << "input " << i;
    EXPECT_EQ(calls.back().rfind("kivo: reply script " + dir.file("replies") + " ", 0), 0u)
        << "input " << i << ": " << calls.back();
    EXPECT_FALSE(wm_front_reply(&r)) << "input " << i;  // and it stays ended
  }
  testing::internal::GetCapturedStderr();
}

// The key names the script player knows in this test.
int script_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens,
                  uint8_t*) {
  for (auto [v, n] : {std::pair<uint32_t, const char*>{274, "END"}, {278, "CANCEL"}, {20000, "TAB"},
                      {20020, "MACRO"}})
    tokens->push_back(token_item(v, n));
  return 1;
}

unsigned g_longest_pause = 0;
void note_pause(unsigned seconds) { g_longest_pause = std::max(g_longest_pause, seconds); }

class KeystrokeScriptFuzz : public WmCallsFixture {
 protected:
  void SetUp() override {
    WmCallsFixture::SetUp();
    saved_tokens_ = cv_set_token_source(script_tokens);
    wm::tmscript_set_sleep_for_tests(note_pause);
    // A directive's answer is read from descriptor 0: the end of the
    // input, which ends the playback.
    saved_in_ = dup(0);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
  }
  void TearDown() override {
    dup2(saved_in_, 0);
    close(saved_in_);
    unsetenv("KIVO_SCRIPT_IN");
    wm::tmscript_set_sleep_for_tests(nullptr);
    wm::tmscript_reset_for_tests();
    cv_set_token_source(saved_tokens_);
    WmCallsFixture::TearDown();
  }
  CvTokenSource saved_tokens_ = nullptr;
  int saved_in_ = -1;
  TempDir dir;
};

TEST_F(KeystrokeScriptFuzz, EveryScriptCompilesAndPlaysToItsEnd) {
  const std::string good =
      "! a recorded session\nSMITH\n#TAB\n#$HOME\n##PAUSE 2\n##WAIT stop here\n##MSG hello\n"
      "##STOP_ON Total,found it\n##GO_ON typed\n##BEEP x\n#!comment\n#NO SUCH KEY\nlast line\n#END";
  // A "#$" line types at most the longest value of the environment.
  size_t longest_value = 0;
  for (char** e = environ; *e != nullptr; ++e) longest_value = std::max(longest_value, std::strlen(*e));
  const uint32_t seed = fuzz_seed(94005);
  Mutator m(seed);
  const int rounds = fuzz_rounds(800);
  for (int round = 0; round < rounds; ++round) {
    const std::string script = m.next(good);
    write_file(dir.file("script"), script);
    setenv("KIVO_SCRIPT_IN", dir.file("script").c_str(), 1);
    wm::tmscript_reset_for_tests();
    g_longest_pause = 0;
    SCOPED_TRACE(fuzz_where(seed, round));
    ASSERT_TRUE(wm::init_script());
    const size_t bound = (script.size() + 1) * (longest_value + 1);
    size_t keys = 0;
    int32_t key = 0;
    bool logical = false;
    while (keys <= bound && wm::get_script(&key, &logical) == 1) ++keys;
    ASSERT_LE(keys, bound) << "the playback does not end";
    ASSERT_LE(g_longest_pause, 3600u);
  }
}

}  // namespace
