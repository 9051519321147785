// Reply scripts of the headless window manager, fed a bounded run of
// mutated copies of good lines and files (tests/support/mutate.h, fixed
// seeds): every line ends in a reply or a named error, and a script hands
// out at most one reply per line before it ends with its words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "support/mutate.h"
#include "support/tempdir.h"
#include "wmfixture.h"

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

}  // namespace
