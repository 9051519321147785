// A whole session runs control flow: kivo starts a SUBR whose IF compares
// two constants; a GOSUB to a LABEL and its RETURN give the IF's result
// back to the caller, whose T and F columns choose LOGOUT at once (the
// equal pair: the program exits with the logout status) or END PROC (the
// pair differs: the session ends normally). The activity log shows the
// process's BEGIN and END lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

constexpr int kLogoutStatus = 127;  // the program's exit status after LOGOUT at once

class CtlSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ctlflow-run.txt"}), "");
  }
  // One start of the SUBR `proc`; the activity log's BEGIN and END lines
  // land in `lines`.
  ChildResult start(const std::string& proc) {
    fs::remove(s.dir.file("usage.log"));
    ChildResult r = s.start("subr", proc, s.build_log());
    std::istringstream in(fs::exists(s.dir.file("usage.log")) ? read_file(s.dir.file("usage.log")) : "");
    lines.clear();
    for (std::string line; std::getline(in, line);)
      if (line.rfind("BEGIN", 0) == 0 || line.rfind("END", 0) == 0) lines += line + "\n";
    return r;
  }

  Session s;
  std::string lines;
};

TEST_F(CtlSession, EqualPairLogsOutAtOnce) {
  ChildResult r = start("logout_pair");
  EXPECT_EQ(r.status, kLogoutStatus) << r.out << r.err;
  EXPECT_NE(lines.find("BEGIN: 0XY/01/XDB SUBROUTINE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("LOGOUT PAIR"), std::string::npos) << lines;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE LOGOUT PAIR\n") << lines;
}

TEST_F(CtlSession, DifferentPairEndsTheProcessNormally) {
  ChildResult r = start("end_pair");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(lines.find("BEGIN: 0XY/01/XDB SUBROUTINE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("END  : 0XY/01/XDB SUBROUTINE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("END PAIR"), std::string::npos) << lines;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE END PAIR\n") << lines;
}

}  // namespace
