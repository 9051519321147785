// Fatal signals: a fault inside a level ends it with 37 and a stack dump;
// a second fault before re-arming aborts the session.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/invoc.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/tempdir.h"

namespace {

// Raises real signals and checks what the handler does with them. Inside a level, the fault ends
// the innermost MARK with INVOC_FATAL and its clean-up runs; outside a level, or before the
// handler is armed again, the process aborts. The fixture directs the dump and the signal log to a
// temporary directory through the environment and then installs the handlers, while the last cases
// run a session as a child and judge it by its exit status, output and files.
int g_cleanups;
void count_cleanup(uint32_t) { ++g_cleanups; }
// raise delivers the signal to the calling thread before it returns, so the fault strikes while
// the level running this function is still open.
void fault(void*) { raise(SIGSEGV); }
void bus_fault(void*) { raise(SIGBUS); }

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    os_reset_for_tests();
    setenv("KIVO_STK_FILE", dir.file("stack.dmp").c_str(), 1);
    setenv("KIVO_SIGNAL_LOG", dir.file("signal.log").c_str(), 1);
    // Called after the variables are set, so that the set-up finds them in place.
    ss_unix_init();
    g_cleanups = 0;
  }
  void TearDown() override {
    unsetenv("KIVO_STK_FILE");
    unsetenv("KIVO_SIGNAL_LOG");
    // The default actions come back so that a genuine crash in a later test ends the program
    // instead of entering this handler.
    signal(SIGSEGV, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    ss_reset_for_tests();
    os_reset_for_tests();
  }
  TempDir dir;
};

TEST_F(Signals, FaultInsideALevelEndsItWith37AndRunsItsCleanUp) {
  com->com_scope_lvl = 1;
  EXPECT_EQ(MARK(MARK_PLAIN, fault, nullptr, count_cleanup), INVOC_FATAL);
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_EQ(com->com_scope_lvl, 1u);
  // Catching a fault disarms the handler until ss_reset_sig_handler is called; a second fault in
  // between aborts, as the last session test shows.
  EXPECT_EQ(sig_handler_ready, 0);
  EXPECT_NE(read_file(dir.file("signal.log")).find("Signal 11 caught at "), std::string::npos);

  // Re-armed, the next fault (a bus error, two levels down) is caught too,
  // at the innermost level.
  ss_reset_sig_handler();
  static uint32_t inner;
  inner = 0;
  // The bus fault ends the inner level alone. The lambda then goes on and returns, so the outer
  // level ends with INVOC_OK.
  uint32_t outer = MARK(
      MARK_PROC, [](void*) { inner = MARK(MARK_PLAIN, bus_fault, nullptr, count_cleanup); }, nullptr, count_cleanup);
  EXPECT_EQ(inner, INVOC_FATAL);
  EXPECT_EQ(outer, INVOC_OK);
  // One clean-up from the first fault, then one each for the inner and the outer level.
  EXPECT_EQ(g_cleanups, 3);
  EXPECT_EQ(com->com_scope_lvl, 1u);
}

TEST_F(Signals, StackDumpNamesTheProcessAndTheFault) {
  uint8_t inv[kInvocSize] = {};
  invoc_name(inv, "ABC", "01", PT_INQ, "CUSTOMER LOOKUP", 'f');
  os_err_set_invoc(inv);
  std::memcpy(com->com_user_id, "JDX", 3);
  std::snprintf(ut_dbg, kUtDbgSize, "last fault text");
  print_stack_dump();
  std::string d = read_file(dir.file("stack.dmp"));
  // rfind with position 0 matches at the very start, so this asks that the dump begin with the
  // rule and the date.
  EXPECT_EQ(d.rfind("//" + std::string(53, '=') + "\nTime/Date - ", 0), 0u) << d;
  EXPECT_NE(d.find("Kivo compiled on "), std::string::npos);
  EXPECT_NE(d.find(" (version 5.4.4b)\n"), std::string::npos);
  EXPECT_NE(d.find("UID = JDX\nProcess ID = " + std::to_string(getpid()) + "\n"), std::string::npos);
  EXPECT_NE(d.find("PROCESS: ABC/INQUIRY/CUSTOMER LOOKUP               Kivo System Error - last fault text\n"
                   "\nCall stack:\n"),
            std::string::npos)
      << d;

  // No process running: no "PROCESS:" part; no fault text: no error line.
  std::memset(inv, ' ', sizeof inv);
  os_err_set_invoc(inv);
  ut_dbg[0] = '\0';
  print_stack_dump();
  d = read_file(dir.file("stack.dmp"));
  // find and rfind agree when the text occurs at most once, so a second "PROCESS:" written by this
  // dump would fail the check.
  EXPECT_EQ(d.find("PROCESS:"), d.rfind("PROCESS:"));
  EXPECT_EQ(d.find("Kivo System Error"), d.rfind("Kivo System Error"));

  // The variable is taken away without a new ss_unix_init, and the next dump must already leave
  // the file untouched.
  unsetenv("KIVO_STK_FILE");
  std::string before = read_file(dir.file("stack.dmp"));
  print_stack_dump();
  EXPECT_EQ(read_file(dir.file("stack.dmp")), before);
}

// A fault at the session level (no MARK to end) is unrecoverable.
TEST_F(Signals, FaultOutsideAnyLevelAborts) {
  // In this style the child starts the test program afresh and runs this test, set-up included, up
  // to the statement that should die.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  os_ready = 1;  // the stand-in of "SHOW CASSERT" shows the fault on standard error
  // Each fault happens in a child process, so the first abort leaves this process able to test the
  // second. The pattern is a regular expression, hence the escaped bracket.
  EXPECT_DEATH(raise(SIGSEGV), "SSUNIX.C:530\\) - An unrecoverable Memory Reference error");
  EXPECT_DEATH(raise(SIGBUS), "SSUNIX.C:520\\) - An unrecoverable BUS Error");
}

TEST_F(Signals, SystemServiceTraceHonoursItsMask) {
  setenv("KIVO_SS_LOG", dir.file("ss.log").c_str(), 1);
  // The mask 0x6 has bits 2 and 4 set: level 1 shares no bit with it and is dropped, level 2 does
  // and is written.
  setenv("KIVO_SS_CODE", "0x6", 1);
  // Run a second time because the fixture's call came before the trace variables were set.
  ss_unix_init();
  dbg_log(1, "not traced\n");
  dbg_log(2, "library %s\n", "loaded");
  EXPECT_EQ(read_file(dir.file("ss.log")), "library loaded\n");
  // TearDown does not clear these two, so they are removed here to keep the trace out of later
  // tests.
  unsetenv("KIVO_SS_LOG");
  unsetenv("KIVO_SS_CODE");
}

TEST(ProcTypeNames, ForDumps) {
  // 0 and 19 try the numbers on either side of 1 to 18; both must give "bad".
  const struct {
    unsigned type;
    const char* name;
  } cases[] = {{0, "bad"}, {1, "MENU"}, {6, "SUBROUTINE"}, {9, "INQUIRY"}, {10, "STATUS"}, {18, "TBLSRC"}, {19, "bad"}};
  for (const auto& c : cases) EXPECT_STREQ(ss_proc_type_name(c.type), c.name) << c.type;
}

// A whole session: the start process faults inside its level.
TEST(SignalSession, StartProcessFaultGivesResult37AndAStackDump) {
  TempDir dir;
  prepare_data_dir(dir.path());
  ChildResult r = run_child({kivo_scripted_bin()}, {{"ZIVUVARO", dir.path()},
                                           {"KIVO_STANDIN_RESULTS", "KIVO_MENU=fault"},
                                           {"KIVO_STK_FILE", dir.file("stack.dmp")},
                                           {"KIVO_USAGE_LOG", "-"},
                                           {"KIVO_USAGE_BITS", "6"}});
  // The result of the faulted level becomes the exit status of the session, so the session ended
  // in order and was not killed by the signal.
  EXPECT_EQ(r.status, 37) << r.err;
  EXPECT_NE(r.out.find("Kivo System Error (BI.C:2289) - An unrecoverable error has occurred (signal), exiting\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("KIVO startup failed because of the following\nstartup error: 37\n"), std::string::npos);
  std::string d = read_file(dir.file("stack.dmp"));
  EXPECT_NE(d.find("PROCESS: 0LA/MENU/KIVO MENU"), std::string::npos) << d;
  EXPECT_NE(d.find("\nCall stack:\n"), std::string::npos);
}

TEST(SignalSession, SecondFaultWithoutRearmingAborts) {
  TempDir dir;
  prepare_data_dir(dir.path());
  ChildResult r = run_child({kivo_scripted_bin()}, {{"ZIVUVARO", dir.path()},
                                           {"KIVO_STANDIN_RESULTS", "KIVO_MENU=fault2"},
                                           {"KIVO_USAGE_LOG", dir.file("activity.log")}});
  // Death by a signal is reported as 128 plus its number, the shell's convention, so an abort
  // cannot be confused with the 37 of a caught fault.
  EXPECT_EQ(r.status, 128 + SIGABRT) << r.err;
  EXPECT_NE(read_file(dir.file("activity.log"))
                .find("Kivo System Error (SSUNIX.C:530) - An unrecoverable Memory Reference error has occurred, KIVO "
                      "will now exit\n"),
            std::string::npos);
  // The start-up report needs the level to return its code; an aborted session never gets that
  // far.
  EXPECT_EQ(r.out.find("startup failed"), std::string::npos);
}

}  // namespace
