// A whole session calculates and calls: kivo runs a SUBR that CALCs and
// COMPUTEs into the CALC variables, invokes a child SUBR that RECEIVEs one
// of them by reference and doubles it, and RUNs a shell command with the
// results PASSed; another SUBR CALLs two runtime subroutines by name
// (Base64 encode, then decode) and RUNs a command with the three fields.
// The command writes its arguments to a file of the session's home
// directory, which the test reads: the text RUN made of each value. A third
// SUBR tries to reach the shell through CALL "@,system" and through a
// command substitution in a RUN value; neither runs, and the command's
// environment holds no secret setting of kivo.env; CALL "@,system" takes
// the statement's false branch and is logged. A fourth calls itself
// through GOSUB for ever: the session ends with the run-time error, in
// words that say the subroutine depth was exceeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class CallsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "calls-run.txt"}), "");
  }
  Session s;
};

// A = 12.5 * 3, B = -12.34 + A, C = A / 75; the child doubles B.
TEST_F(CallsSession, CalculatedValuesReachTheCommandThroughTheChild) {
  ChildResult r;
  std::string written = s.start_writing("calc_run", &r);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(written, "37.5 50.32 .5\n") << r.out << r.err;
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE CALC RUN\n0XY/01/XDB SUBROUTINE DOUBLE IT\n");
}

// The text, its Base64 form and the text decoded again.
TEST_F(CallsSession, TwoRuntimeSubroutinesRoundTripAValue) {
  ChildResult r;
  std::string written = s.start_writing("base64_run", &r);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(written, "kivo works a2l2byB3b3JrcyAg kivo works\n") << r.out << r.err;
}

TEST_F(CallsSession, NeitherCallNorRunHandsAValueToTheShell) {
  const std::string env_file = s.dir.file("kivo.env");
  std::string env = fs::exists(env_file) ? read_file(env_file) : std::string();
  write_file(env_file, env + "KIVO_MAINT_VALUE=maint-secret-value\n");
  ChildResult r;
  std::string written = s.start_writing("shell_safe", &r);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(written, "$(touch $HOME/P6)\n");
  EXPECT_FALSE(fs::exists(s.dir.file("P3"))) << "CALL \"@,system\" ran a shell";
  EXPECT_FALSE(fs::exists(s.dir.file("P6"))) << "RUN ran a value";
  // CALL "@,system" takes the statement's false branch, and the usage log
  // names the refused routine.
  EXPECT_EQ(read_file(s.dir.file("call.out")), "F\n");
  const std::string log = read_file(s.dir.file("usage.log"));
  EXPECT_NE(log.find("CALL of \"@,system\" refused: no routine of that name is offered"), std::string::npos) << log;
  std::string child_env = read_file(s.dir.file("env.out"));
  EXPECT_NE(child_env.find("HOME=" + s.dir.path() + "\n"), std::string::npos) << child_env;
  EXPECT_EQ(child_env.find("secret-value"), std::string::npos) << child_env;
}

TEST_F(CallsSession, AGosubWithoutEndStopsTheRun) {
  ChildResult r;
  std::string written = s.start_writing("deep_gosub", &r);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("startup error: 300540"), std::string::npos);
  // The words name the run-time error that ended it, not the number every
  // run-time error ends its level with (an arithmetic overflow's).
  EXPECT_NE(r.err.find("message 300420: Stack overflow: GOSUB nested more than 10000 deep"), std::string::npos);
  EXPECT_EQ(r.err.find("Arithmetic overflow"), std::string::npos);
  EXPECT_EQ(written, "(no file)");
}

}  // namespace
