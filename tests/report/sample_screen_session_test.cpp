// The sample application's report on the terminal, as a person runs it:
// the database's default print setting asks for the screen, so ORDERS
// REPORT ends in PRINT ON SCREEN, whose first page the pane shows; END
// leaves the viewer, and the report goes on to the print script.
#include <gtest/gtest.h>

#include <string>

#include "report_fixture.h"
#include "support/child.h"
#include "support/session.h"
#include "support/tmux.h"

namespace {

TEST(SampleScreenSession, PrintOnScreenShowsTheReportThenHandsItOn) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ASSERT_EQ(s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "").status, 0);
  // The database's first default print block (at 188) asks for the
  // screen: PRINT ON SCREEN '1'.
  const std::string dflt = s.dir.file("screen-dflt.txt");
  write_file(dflt, "file DATABASE\nrec 0=XDB 3=0XY 6=01 188=1\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), dflt), "");
  const std::string dir = s.dir.path();
  install_kivo_print(dir);
  write_tmux_run(dir, "-a=0XY -t=output -p=orders_report -d=XDB");
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir, "sh " + dir + "/run.sh; exec cat"));
  // The viewer's first page: the report's heading.
  ASSERT_TRUE(pane.wait_for_text("ORDERS BY CUSTOMER")) << pane.capture();
  EXPECT_EQ(s.find("script.log"), "") << "handed on before the viewer ended";
  pane.send_keys("F4");
  ASSERT_TRUE(TmuxPane::wait_for_file(dir + "/status.txt")) << pane.capture();
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  const std::string path = s.find("PRTFI000");
  ASSERT_NE(path, "") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/script.log"), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
  EXPECT_NE(read_file(path).find("GRAND TOTAL                    15.70"), std::string::npos) << read_file(path);
}

}  // namespace
