// A whole session runs image statements: kivo starts a SUBR whose start
// shows a MESSAGE and a WARNING; each constant text goes to the session's
// activity log under its mask (0x80 a message, 0xC0 a warning with the
// language's WARNING word first), which the test reads.
#include <gtest/gtest.h>

#include <string>

#include "session_fixture.h"

namespace {

TEST(ImgStmtSession, MessagesOfAProcessReachTheActivityLog) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "imgstmt-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=say_done", "-d=XDB"}, "KIVO_MENU=2",
                        {{"KIVO_USAGE_BITS", "0x89"}, {"KIVO_EM_BLD_LOG", s.dir.file("build.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE SAY DONE\n") << r.err;
  const std::string log = read_file(s.dir.file("usage.log"));
  const size_t msg = log.find("Orders checked\n");
  const size_t wrn = log.find(" - Two orders late\n");
  EXPECT_NE(msg, std::string::npos) << log;
  EXPECT_NE(wrn, std::string::npos) << log;
  EXPECT_LT(msg, wrn) << log;
}

}  // namespace
