// The operator's cancel of a running report, on a terminal: OX CANCEL
// (tests/data/opcancel-run.txt) prints PVORD's six orders and may be
// cancelled (CANCEL OK '1'). At the order 0002 a command says "WAITING"
// on the terminal and waits; the test types the terminal's
// interrupt key (C-c). The executor's next pass finds the interrupt and
// ends the report with result 4 (cancelled): the clean-up writes message
// 104250 ("Query was cancelled") into the report, which PRINT ON SCREEN
// then shows; the orders after the interrupt and the report footing are
// never printed, END hands the report on to the print script, and the
// session, whose start process was cancelled, falls back to its menu.
#include <gtest/gtest.h>

#include <string>

#include "report_fixture.h"
#include "support/child.h"
#include "support/session.h"
#include "support/tmux.h"

namespace {

TEST(OpCancelSession, TheInterruptKeyCancelsTheReportWithItsMessage) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "opcancel-run.txt"}),
            "");
  ChildResult setup = s.start("subr", "pv_setup", {}, "PVX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string dir = s.dir.path();
  install_kivo_print(dir);
  // The shells around kivo ignore the interrupt, as a login shell leaves
  // it to the program in the foreground; kivo takes it with its own
  // handler, the command it runs gets it at its default.
  write_tmux_run(dir, "-a=PVX -t=output -p=ox_cancel -d=XDB");
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir, "trap '' INT; sh " + dir + "/run.sh; exec cat"));
  ASSERT_TRUE(pane.wait_for_text("WAITING")) << pane.capture() << read_file(dir + "/err.txt");
  pane.send_keys("C-c");
  // PRINT ON SCREEN's first page: the orders printed before the
  // interrupt, then the cancel's message.
  ASSERT_TRUE(pane.wait_for_text("ERROR - Query was cancelled")) << pane.capture() << read_file(dir + "/err.txt");
  const std::string shown = pane.capture();
  EXPECT_NE(shown.find("PRINT ON SCREEN"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0001  FIRST"), std::string::npos) << shown;
  EXPECT_NE(shown.find("0002  SECOND"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("SIXTH"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("END OF ORDERS"), std::string::npos) << shown;
  EXPECT_EQ(s.find("script.log"), "") << "handed on before the viewer ended";
  pane.send_keys("F4");
  // The start process ended with result 4: the session falls back to its
  // menu (a process that ends normally ends the session), and END there
  // ends it normally, as an operator's cancel is.
  ASSERT_TRUE(pane.wait_for_text("KIVO MENU")) << pane.capture() << read_file(dir + "/err.txt");
  EXPECT_EQ(s.find("status.txt"), "") << "the session ended with its start process";
  pane.send_keys("F4");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane.capture();
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/err.txt").find("startup error"), std::string::npos) << read_file(dir + "/err.txt");
  // The print file the viewer showed went on to the print script, the
  // message its last line.
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/script.log"), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
  const std::string printed = read_file(path);
  const std::string expected = "ORDER 0001  FIRST\nORDER 0002  SECOND\nERROR - Query was cancelled";
  EXPECT_EQ(printed.substr(0, expected.size()), expected) << printed;
  EXPECT_EQ(printed.find("THIRD"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("END OF ORDERS"), std::string::npos) << printed;
}

}  // namespace
