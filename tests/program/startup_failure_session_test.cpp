// Failures of the start, as a person or a script meets them: kivo run as a
// child on a data directory of the fixtures (or on one that is none). Each
// failure ends with its exit status and says what is wrong on the standard
// error, in words, without a source file's name and without asking for a
// Return that nobody waits to give. A session without a usable terminal
// (TERM unset or "dumb", as under cron or a CI shell) needs no keymap: its
// scripted front end and its batch processes run, the installation's first
// run included.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

namespace fs = std::filesystem;

// The data directory a case runs on.
enum class Data {
  kInstalled,  // an installation with the sample application "0XY" and its database XDB
  kOtherUser,  // the same, whose USER file knows one user, not the one running the test
  kEmpty,      // an empty directory
  kFile,       // a regular file
};

struct FailCase {
  const char* name;
  Data data;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> err;  // texts on the standard error
  std::vector<std::string> not_out_err = {"Press Return", ".cpp"};  // texts on neither stream
  std::vector<std::string> not_out = {};                             // texts not on the standard output
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailCase> {
 protected:
  static void SetUpTestSuite() {
    installed_ = new Session;
    ASSERT_EQ(installed_->load({"orders-app.txt", "orders-run.txt"}), "");
    other_user_ = new Session;
    ASSERT_EQ(other_user_->load({"orders-app.txt", "orders-run.txt"}), "");
    const std::string desc = other_user_->dir.file("user.txt");
    write_file(desc, "file USER\nrec 0=ZZZ 3=nobody-known-here 266=1\n");
    ASSERT_EQ(load_data_dir(other_user_->dir.path(), desc), "");
  }
  static void TearDownTestSuite() {
    delete installed_;
    delete other_user_;
    installed_ = other_user_ = nullptr;
  }
  // Runs the real kivo (no stand-in scripted, no reply script: nobody
  // answers a screen) on the case's data directory.
  ChildResult run(const FailCase& c) {
    switch (c.data) {
      case Data::kInstalled:
        return installed_->run(c.args, "");
      case Data::kOtherUser:
        return other_user_->run(c.args, "");
      case Data::kEmpty:
        return run_kivo(c.args, {{"ZIVUVARO", scratch_.path()}, {"HOME", scratch_.path()}});
      case Data::kFile: {
        const std::string file = scratch_.file("not-a-directory");
        write_file(file, "x\n");
        return run_kivo(c.args, {{"ZIVUVARO", file}, {"HOME", scratch_.path()}});
      }
    }
    return {};
  }
  TempDir scratch_;
  static Session* installed_;
  static Session* other_user_;
};
Session* StartupFailure::installed_ = nullptr;
Session* StartupFailure::other_user_ = nullptr;

TEST_P(StartupFailure, EndsWithItsStatusAndSaysWhyOnStandardError) {
  const FailCase& c = GetParam();
  ChildResult r = run(c);
  SCOPED_TRACE("stdout:\n" + r.out + "\nstderr:\n" + r.err);
  EXPECT_EQ(r.status, c.status);
  for (const std::string& t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << t;
  for (const std::string& t : c.not_out_err) EXPECT_EQ((r.out + r.err).find(t), std::string::npos) << t;
  for (const std::string& t : c.not_out) EXPECT_EQ(r.out.find(t), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        // Two dashes without "NAME=value" are no setting, and no option kivo
        // knows: refused like "-z", with the usage, on the standard error.
        FailCase{"UnknownLongOption",
                 Data::kInstalled,
                 {"--bogus"},
                 2,
                 {"kivo: unknown option \"--bogus\"", "Usage:"},
                 {"Press Return"},
                 {"Usage:"}},
        FailCase{"UnknownLongOptionAfterAStart",
                 Data::kInstalled,
                 {"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB", "--colour"},
                 2,
                 {"kivo: unknown option \"--colour\"", "Usage:"}},
        // A process is named by its application, type and name together.
        FailCase{"ProcessWithoutItsType",
                 Data::kInstalled,
                 {"-a=0XY", "-p=count_orders", "-d=XDB"},
                 2,
                 {"kivo: option -p needs the process type: add -t=<process_type>", "Usage:"},
                 {"Process not found"}},
        FailCase{"ProcessWithoutItsApplication",
                 Data::kInstalled,
                 {"-t=subr", "-p=count_orders", "-d=XDB"},
                 2,
                 {"kivo: option -p needs the application: add -a=<application_id>"},
                 {"Process not found"}},
        // A database the installation does not define is named, not taken
        // for a process that is not found.
        FailCase{"UnknownDatabase",
                 Data::kInstalled,
                 {"-a=0XY", "-t=subr", "-p=count_orders", "-d=QQQ"},
                 1,
                 {"KIVO Startup Failure: the database QQQ (option -d) is not defined in this installation"},
                 {"Process not found", "Press Return", ".cpp"},
                 {"KIVO Startup Failure"}},
        FailCase{"UnknownDatabaseAlone",
                 Data::kInstalled,
                 {"-d=QQQ"},
                 1,
                 {"KIVO Startup Failure: the database QQQ (option -d) is not defined in this installation"},
                 {"Process not found"}},
        // A login name the installation does not know, with nobody at a
        // terminal: BAD USER ID's screen goes unanswered, and the session
        // still ends as a logout does on a terminal.
        FailCase{"UnknownUserInABatchStart",
                 Data::kOtherUser,
                 {"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"},
                 127,
                 {"kivo: login refused: this installation has no user with the login name"}},
        FailCase{"EmptyDirectoryIsNoInstallation",
                 Data::kEmpty,
                 {"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"},
                 1,
                 {"KIVO Startup Failure: the data directory", "is not a Kivo installation",
                  "make one with scripts/prepare-data"},
                 {"Press Return", ".cpp", "Generic File Handler"},
                 {"KIVO Startup Failure"}},
        FailCase{"RegularFileIsNoDirectory",
                 Data::kFile,
                 {"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"},
                 1,
                 {"KIVO Startup Failure: the data directory", "not-a-directory\" is not a directory",
                  "ZIVUVARO names it"},
                 {"Press Return", ".cpp", "does not exist"},
                 {"KIVO Startup Failure"}},
        // The bootstrap needs the maintainer's setting: the refusal names
        // it, as the usage does.
        FailCase{"BootstrapWithoutItsSetting",
                 Data::kInstalled,
                 {"-b"},
                 1,
                 {"kivo -b: Invalid command switch: the bootstrap runs only with the setting TWO_NUNS (TWO_NUNS=1 "
                  "kivo -b)"}}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST(StartupFailureUsage, TheUsageNamesTheSettingTheBootstrapNeeds) {
  ChildResult r = run_kivo({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-b                          bootstrap the system dictionaries (with TWO_NUNS=1)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("-b ends with 1 when it was\n  refused or did not complete"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- no usable terminal

// A session with TERM unset or "dumb" (Env: an empty value removes the
// variable).
class NoTerminal : public ::testing::TestWithParam<const char*> {
 protected:
  Env env(Env more = {}) const {
    more["TERM"] = GetParam();
    return more;
  }
  // A new installation, whose next session is its first run.
  static void fresh(Session* s) {
    for (const auto& e : fs::directory_iterator(s->dir.path())) fs::remove_all(e.path());
    prepare_data_dir(s->dir.path(), false);
  }
};

// The first run on the scripted front end: INSTALL is shown and answered
// (END), and the session ends normally.
TEST_P(NoTerminal, TheFirstRunOnTheScriptedFrontEndEndsNormally) {
  Session s;
  fresh(&s);
  const std::string replies = s.dir.file("replies.txt");
  write_file(replies, "# INSTALL: END\noption=274\n");
  ChildResult r = s.run({}, "", env({{"KIVO_WM_SCRIPT", replies}}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log().rfind("0SA/00/ SUBROUTINE INSTALL\n", 0), 0u) << s.log() << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Keymap"), std::string::npos) << r.out << r.err;
}

// A batch start on a new installation: its first run shows INSTALL, which
// nobody answers, and ends normally; afterwards a scripted menu and a batch
// process (BAT SETUP, then the ACTION process NIGHTLY over the records it
// wrote) run and end normally too.
TEST_P(NoTerminal, ABatchStartRunsTheFirstRunAndThenItsProcesses) {
  Session s;
  fresh(&s);
  ChildResult r = s.run({"-a=0XY", "-t=action", "-p=nightly", "-d=XDB"}, "", env());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log().rfind("0SA/00/XDB SUBROUTINE INSTALL\n", 0), 0u) << s.log() << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Keymap"), std::string::npos) << r.out << r.err;

  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "batch-run.txt"}), "");
  fs::remove(s.dir.file("usage.log"));
  const std::string replies = s.dir.file("replies.txt");
  write_file(replies, "option=1\noption=274\noption=274\n");
  r = s.run({}, "", env({{"KIVO_WM_SCRIPT", replies}}));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n0LA/00/ INPUT KIVO SESSION\n") << r.out << r.err;

  r = s.run({"-a=0XY", "-t=subr", "-p=bat_setup", "-d=XDB"}, "", env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = s.run({"-a=0XY", "-t=action", "-p=nightly", "-d=XDB"}, "", env());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "BATOUT"),
            (std::vector<std::string>{"0001FIRST       ", "0002SECOND      ", "0003THIRD       "}))
      << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Keymap"), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Terms, NoTerminal, ::testing::Values("", "dumb"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(*i.param == '\0' ? "Unset" : "Dumb");
                         });

}  // namespace
