// A whole session acts on itself as the system applications do
// (tests/data/rtsess-run.txt): started with "$SYSUIDP" and KIVO_PSWD set,
// it checks a user's password and right, runs a command whose environment
// holds neither, unwinds from a grandchild to a labelled process and stops
// a process whose pid the test gives it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "foundation/foundation.h"
#include "foundation/services.h"
#include "support/datadir.h"
#include "support/session.h"

namespace {

TEST(RtSessSession, SessionSecurityAndRecovery) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtsess-run.txt"}), "");
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // The scrambled password of ALI, as the USER file stores it.
  const std::string pwd_bytes = user_password_fields("ALI", "s3cret");
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(sleeper, 0);
  // The session's own user (this process's login, an administrator), the
  // user ALI with profile CLERK (class 5 granted in XDB), and SS KILL, which
  // stops the sleeper and records the message.
  const std::string kill_proc = "process 0XY 01 SUBR \"SS KILL\" desc=\"Stops a process\" save=0 stamp=9000,733\n";
  auto stmt = [](const std::string& s) { return "stmt 0XY 01 SUBR \"SS KILL\" ep=1 " + s + "\n"; };
  const std::string desc = "file USER\nrec 0=ME1 \"3=" + std::string(pw->pw_name) + "\" 266=1\n" +
                           "rec 0=ALI 3=alice 123=CLERK 266=0" + pwd_bytes + "\n" +
                           "file PROFILE\nrec 0=CLERK 30=XDB 64=zero:1276 64=u8:32\n" + kill_proc +
                           stmt("SET 0XY SPID \"\" \"\" " + std::to_string(sleeper)) +
                           stmt("PASS 0XY SPID \"\" FIELD N") + stmt("PASS 0XY SMSG \"\" FIELD Y") +
                           stmt("CALL \"\" ,RT_KILL_PID \"\" N N 0") + stmt("SET 0XY SLABEL \"\" \"\" kill") +
                           stmt("PASS 0XY SLABEL \"\" FIELD N") + stmt("PASS 0LA \"RETURN CODE\" \"\" FIELD N") +
                           stmt("PASS 0XY SMSG \"\" FIELD N") + stmt("RUN \"\" \"echo $*>>~/sess.out\" \"\" N 0") +
                           stmt("\"END PROC\"");
  const std::string file = s.dir.file("users.txt");
  std::ofstream(file) << desc;
  ASSERT_EQ(load_data_dir(s.dir.path(), file), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=ss_top", "-d=XDB"}, "KIVO_MENU=2",
                        s.build_log({{"$SYSUIDP", "startup-secret"}, {"KIVO_PSWD", "pswd-secret"}}));
  SCOPED_TRACE(r.out + r.err);
  int status = 0;
  const pid_t reaped = waitpid(sleeper, &status, WNOHANG);
  if (reaped == 0) {
    kill(sleeper, SIGKILL);
    waitpid(sleeper, &status, 0);
    ADD_FAILURE() << "the sleeper was not stopped";
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  }
  EXPECT_EQ(r.status, 0);
  const std::string out = read_file(s.dir.file("sess.out"));
  EXPECT_EQ(out,
            "auth_wrong 2 ME1\n"
            "auth_right 0 ALI\n"
            "secr5 1 0\n"
            "secr6 0 0\n"
            "back 1\n"
            "kill 1 Process killed\n");
  const std::string env = read_file(s.dir.file("env.out"));
  EXPECT_NE(env.find("HOME="), std::string::npos) << env;
  EXPECT_EQ(env.find("SYSUIDP"), std::string::npos) << env;
  EXPECT_EQ(env.find("KIVO_PSWD"), std::string::npos) << env;
  EXPECT_EQ(env.find("secret"), std::string::npos) << env;
}

}  // namespace
