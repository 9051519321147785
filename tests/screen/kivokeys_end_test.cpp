// `kivo -k` ended by SIGTERM while it waits for an answer: the dialogue
// ends as at the end of input, with status 0, the terminal restored and
// the KEYMAP records as they were.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "keydef_fixture.h"
#include "support/session.h"

namespace {

TEST(KivoKeysEnd, TerminateAtAQuestionOrAKeyCancelsAndChangesNothing) {
  Session s;
  const std::vector<std::string> before = keymap_records(s.dir.path());
  struct Case {
    const char* what;
    int keys;  // standard keys answered before the signal
  } const cases[] = {{"at the first question", -1}, {"at the third key", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivoKeys k(kivo_bin(), {{"ZIVUVARO", s.dir.path()}, {"HOME", s.dir.path()}}, {"-m=---:xterm"});
    ASSERT_TRUE(k.at("Do you wish to Continue?")) << k.p().output();
    if (c.keys >= 0) {
      k.type("Y");
      ASSERT_TRUE(k.at("Press your END OF ENTRY key now"));
      k.type(" ");
      std::vector<std::string> keys = standard_keys();
      keys.resize(size_t(c.keys));
      ASSERT_TRUE(k.keys(keys));
      ASSERT_TRUE(k.at("   " + kKeyNames[size_t(c.keys)] + "   ")) << k.p().output();
    }
    ASSERT_TRUE(k.p().signal_job(SIGTERM)) << k.p().job_state();
    EXPECT_EQ(k.p().wait_exit(), 0) << k.p().output();
    EXPECT_NE(k.p().output().find("No files were changed"), std::string::npos) << k.p().output();
    EXPECT_TRUE(k.p().cursor_visible());
    EXPECT_EQ(keymap_records(s.dir.path()), before);
  }
}

}  // namespace
