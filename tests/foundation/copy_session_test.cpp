// A whole session includes a statement library twice: kivo compiles a
// SUBR whose COPY statements bring in a library that VERIFYs a packed work
// field against its range and RUNs a command by the outcome. The command
// appends to a file of the session's home directory, which the test reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class CopySession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "copy-run.txt"}), "");
  }
  Session s;
};

// 50 lies in the range, 150 does not.
TEST_F(CopySession, TheLibraryRunsAtEachCopyWithItsVerify) {
  const std::string out = s.dir.file("vfy"), errs = s.dir.file("syserr.log");
  ChildResult r = s.start("subr", "copy_top", {{"KIVO_SYS_ERR_LOG", errs}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(out)) << r.out << r.err;
  EXPECT_EQ(read_file(out), "ok\nbad\n") << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE COPY TOP\n");
  // The failed VERIFY's text went to the system error log, and the session
  // went on.
  ASSERT_TRUE(fs::exists(errs));
  EXPECT_NE(read_file(errs).find("QTY does not meet data dictionary constraints"), std::string::npos) << read_file(errs);
}

}  // namespace
