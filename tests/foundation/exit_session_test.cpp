// The kivo executable as a child over the ways a run ends: options it
// cannot use, the usage text, a data directory it cannot find, a start
// process that is missing, does not compile or ends with a run-time error,
// and a normal end. Each case checks the exit status and the words a
// person or a script reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

struct EndCase {
  const char* name;
  std::vector<std::string> args;
  int status;                        // the exit status as the system gives it
  std::vector<std::string> out;      // texts on the standard output
  std::vector<std::string> err;      // texts on the standard error
  std::vector<std::string> not_err;  // texts the standard error must not hold
  std::string results = "KIVO_MENU=2";  // the processes' scripted endings (support/scripted.h)
};

// The sample application "0XY" 01 with its database XDB and the process
// whose run ends with a run-time error; the application "NIX" 01 with its
// database NDB and a file whose values its dictionary lacks.
class SessionEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  static void SetUpTestSuite() {
    s_ = new Session;
    ASSERT_EQ(s_->load({"orders-app.txt", "orders-run.txt", "set-abort.txt", "noinit-run.txt"}), "");
  }
  static void TearDownTestSuite() {
    delete s_;
    s_ = nullptr;
  }
  static Session* s_;
};
Session* SessionEnd::s_ = nullptr;

TEST_P(SessionEnd, StatusAndWords) {
  const EndCase& c = GetParam();
  ChildResult r = s_->run(c.args, c.results);
  SCOPED_TRACE("stdout:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_EQ(r.status, c.status);
  for (const std::string& t : c.out) EXPECT_NE(r.out.find(t), std::string::npos) << t;
  for (const std::string& t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << t;
  for (const std::string& t : c.not_err) EXPECT_EQ(r.err.find(t), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEnd,
    ::testing::Values(
        EndCase{"UnknownOption", {"-z"}, 2, {}, {"kivo: unknown option \"-z\"", "Usage:", "-r [-c]"}, {}},
        EndCase{"BadProcessType",
                {"-a=0XY", "-t=bogus", "-p=count_orders"},
                2,
                {},
                {"option -t: \"bogus\" is not a process type", "Usage:"},
                {}},
        EndCase{"ShortApplicationId", {"-a=0X"}, 2, {}, {"option -a: \"0X\" is not an application id"}, {}},
        EndCase{"Help", {"--help"}, 0, {"Usage:", "-r [-c] <old> <new> [<del>]", "-v and -an end with 1"}, {}, {}},
        EndCase{"HelpShort", {"-h"}, 0, {"Usage:"}, {}, {}},
        EndCase{"UnknownApplication",
                {"-a=ZZZ", "-t=subr", "-p=nothing", "-d=XDB"},
                20,
                {"KIVO startup failed because of the following\nstartup error: 20\n"},
                {"kivo: startup error 20: message 200140: Process not found", "ZZZ SUBROUTINE \"NOTHING\""},
                {}},
        EndCase{"ProcessThatDoesNotCompile",
                {"-a=0XY", "-t=subr", "-p=bad_orders", "-d=XDB"},
                4,
                {"KIVO startup failed because of the following\nstartup error: 4\n"},
                {"EM BUILD ERRORS: 0XY/01 BAD ORDERS #1: message 102080: No such element",
                 "0XY SUBROUTINE \"BAD ORDERS\"", "does not compile"},
                {}},
        // A start process whose file has no initial or null values in its
        // application's dictionary: the person reads why it did not start,
        // and the run is no success.
        EndCase{"FileWithoutItsValues",
                {"-a=NIX", "-t=subr", "-p=no_values", "-d=NDB"},
                4,
                {"KIVO startup failed because of the following\nstartup error: 4\n"},
                {"ERROR - Null values of the file cannot be read", "ERROR - Record not found",
                 "kivo: startup error 4: the start process NIX SUBROUTINE \"NO VALUES\" was cancelled by an error"},
                {}},
        // The user cancels the start process (result 4): a normal end.
        EndCase{"UserCancelsTheStart", {}, 0, {}, {}, {"startup"}, "KIVO_MENU=4"},
        // A run-time error: the result word every one ends with, in the
        // words of the error itself (a SET of an unknown application).
        EndCase{"RunTimeError",
                {"-a=0XY", "-t=subr", "-p=set_abort", "-d=XDB"},
                300540 & 0xFF,
                {"startup error: 300540\n"},
                {"kivo: startup error 300540: message 101910: Application not defined"},
                {}},
        EndCase{"NormalEnd", {"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, 0, {}, {}, {"startup"}},
        // A system error the session goes on after: the work may not be
        // done, so the end is no normal end.
        EndCase{"SystemErrorThenNormalEnd",
                {},
                2,
                {"KIVO startup failed because of the following\nstartup error: 2\n"},
                {"kivo: startup error 2: the start process 0LA MENU \"KIVO MENU\" ended with result 2, after a system "
                 "error: Kivo System Error (SCRIPT:1) - a scripted system error\n"},
                {},
                "KIVO_MENU=syserr"},
        // The bootstrap without the maintainer switch is refused, and a
        // refusal is no success.
        EndCase{"BootstrapRefused",
                {"-b"},
                1,
                {},
                {"Invalid command switch: the bootstrap runs only with the setting TWO_NUNS (TWO_NUNS=1 kivo -b)"},
                {}},
        // A file server without a client's connection serves nothing and
        // never ends as work done.
        EndCase{"FileServerWithoutConnection",
                {"-fms_server"},
                1,
                {},
                {"-fms_server serves only a client's connection"},
                {}}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// Without the data-directory setting and no "data" directory beside the
// executable, the run names the setting and waits for nobody.
TEST(SessionEndNoData, NamesTheSettingAndAsksNothing) {
  const fs::path beside = fs::path(kivo_bin()).parent_path() / "data";
  if (fs::exists(beside)) GTEST_SKIP() << beside << " exists";
  ChildResult r = run_kivo({"-a=0XY", "-t=subr", "-p=count_orders"}, {{"ZIVUVARO", ""}});
  SCOPED_TRACE("stdout:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("ZIVUVARO"), std::string::npos);
  EXPECT_NE((r.out + r.err).find(beside.string()), std::string::npos);
  EXPECT_EQ((r.out + r.err).find("Press Return"), std::string::npos);
}

}  // namespace
