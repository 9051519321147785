// `kivo -k` in a whole session: answered Y to "run KIVO now", the session
// goes on on the same terminal (the terminal started a second time in the
// process), where the operator sees its screen and leaves it, and gives
// the shell its terminal back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty.h"
#include "support/scripted.h"
#include "support/session.h"
#include "keydef_fixture.h"

namespace {

TEST(KivoKeysSession, YesToRunGoesOnIntoTheSessionOnTheSameTerminal) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "screens-run.txt"}), "");
  const std::vector<std::string> args = {"-m=---:xterm", "-a=0XY", "-t=inquiry", "-p=screens", "-d=XDB"};
  KivoKeys k(kivo_scripted_bin(),
             {{"ZIVUVARO", s.dir.path()},
              {"HOME", s.dir.path()},
              {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"},
              {"KIVO_WM_LOG", s.dir.file("wm.log")}},
             args);
  ASSERT_TRUE(k.at("Do you wish to Continue?"));
  k.type("Y");
  ASSERT_TRUE(k.at("Press your END OF ENTRY key now"));
  k.type(" ");
  ASSERT_TRUE(k.keys(standard_keys()));
  ASSERT_TRUE(k.at("Is it OK to Continue?"));
  k.type("Y");
  ASSERT_TRUE(k.at("Do you want to run KIVO now?"));
  k.type("Y");
  // The session's screen on the same terminal: the image's text where its
  // window stands and the status line on the status area's middle row. A
  // name typed at the inquiry's item changes nothing (the item takes no
  // input there); END leaves. The keys are those just defined: TAB is the
  // fourth answer (ESC d), END the second (ESC b).
  ASSERT_TRUE(k.p().wait_for([&] {
    return k.p().row(21).find("DATABASE: XDB") != std::string::npos && k.p().row(2).find("NAME") != std::string::npos;
  })) << k.p().output();
  EXPECT_EQ(k.p().row(2).rfind("    NAME", 0), 0u) << k.p().row(2);
  k.type("\x1b" "d");
  k.type("ACME LTD");
  k.type("\x1b" "b");
  const int status = k.p().wait_exit();
  EXPECT_EQ(status, 0) << k.p().output();
  EXPECT_EQ(xdb_records(s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001            "}))
      << k.p().output();
  // The window manager started after the definition, on the terminal, and
  // the terminal was left with its cursor shown.
  const std::string log = read_file(s.dir.file("wm.log"));
  EXPECT_NE(log.find("wm_init"), std::string::npos) << log << k.p().output();
  EXPECT_TRUE(k.p().cursor_visible());
  EXPECT_EQ(k.p().output().find("LeakSanitizer"), std::string::npos) << k.p().output();
}

}  // namespace
