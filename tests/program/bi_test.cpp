// The kivo executable as a child: start-up, the main loop's result
// handling and exit statuses, with the processes' endings scripted
// (kivo_scripted, support/scripted.h) and the runs read from the activity
// log.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/session.h"

namespace {

TEST(Session, NormalEndExitsZero) {
  Session s;
  ChildResult r = s.run({}, "KIVO_MENU=2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n") << r.err;
}

TEST(Session, LogoutExits127WithoutShutdown) {
  Session s;
  ChildResult r = s.run({}, "KIVO_MENU=25");
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out.find("startup failed"), std::string::npos);
}

TEST(Session, OtherResultsEndWithTheResultAsStatus) {
  Session s;
  ChildResult r = s.run({}, "KIVO_MENU=20");
  EXPECT_EQ(r.status, 20);
  EXPECT_NE(r.out.find("KIVO startup failed because of the following\nstartup error: 20\n"), std::string::npos);
}

TEST(Session, FatalSignalResultIsReported) {
  Session s;
  ChildResult r = s.run({}, "KIVO_MENU=37");
  EXPECT_EQ(r.status, 37);
  EXPECT_NE(r.err.find("An unrecoverable error has occurred (signal), exiting"), std::string::npos) << r.err;
}

// An administrator whose start process (from the command line) is
// cancelled falls back once to the main menu; a second cancel ends.
TEST(Session, CancelFallsBackOnceToTheMenuForAnAdministrator) {
  Session s;
  ChildResult r = s.run({"-a=0LA", "-t=menu", "-p=kivo_menu"}, "KIVO_MENU=4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n0LA/00/ MENU KIVO MENU\n");
}

// The background session's SESSION file holds no record, so the command
// line's process runs; it is a stand-in: KIVO MENU, a process of the
// installation's description, would resume from the session file.
TEST(Session, DetachedSessionDoesNotFallBack) {
  Session s;
  ASSERT_TRUE(s.empty_session_file("NIGHTJOB"));
  ChildResult r = s.run({"-a=0LA", "-t=subr", "-p=show_cassert", "-s=NIGHTJOB"}, "SHOW_CASSERT=4");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/ SUBROUTINE SHOW CASSERT\n");
}

// A start process the data directory does not hold ends the session with
// its result (its database XDB is one the installation defines).
TEST(Session, MissingStartProcessEndsWith20) {
  Session s;
  ASSERT_EQ(s.load({"orders-run.txt"}), "");
  ChildResult r = s.run({"-a=APP", "-t=input", "-p=order_entry", "-d=XDB"}, "");
  EXPECT_EQ(r.status, 20) << r.err;
  EXPECT_EQ(s.log(), "");
}

TEST(Session, SysuidcPrintsOnlyTheCode) {
  Session s;
  ChildResult r = s.run({}, "", {{"$SYSUIDC", "1"}});
  EXPECT_EQ(r.out, "4");  // authenticated administrator
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(s.log(), "");
}

TEST(Session, RecoverAndClientOptionsWinWhereverTheyStand) {
  Session s;
  ChildResult r = s.run({"-p=x", "-R"}, "");
  EXPECT_EQ(r.status, 1);  // the recover utility's help text
  EXPECT_NE(r.out.find("usage: kivo -recover"), std::string::npos) << r.out;
  EXPECT_EQ(s.log(), "");
  r = s.run({"-p=x", "-c"}, "");  // the client, which finds no login on an empty input
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("*** Error - Username not entered, exiting"), std::string::npos) << r.out;
  r = s.run({"-C"}, "KIVO_MENU=2");  // upper-case C is a plain argument
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.log(), "0LA/00/ MENU KIVO MENU\n");
}

}  // namespace
