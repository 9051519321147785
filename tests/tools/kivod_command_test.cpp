// The broker as a command: it starts the system layer on the
// installation's data directory (ZIVUVARO) and checks a LOGIN against the
// USER file there, as kivo checks its own user. Both commands' usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fakegui.h"
#include "kivod_fixture.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "support/datadir.h"
#include "support/child.h"
#include "support/session.h"
#include "tmnet_fixture.h"

namespace {

// Answers the client's first four bytes with "HELLO:" and them.
const char kKivodEngine[] = R"SH(#!/bin/bash
for a; do case $a in -fp=*) root=${a#-fp=};; esac; done
exec 3<"$root.rd" 4>"$root.wr"
got=$(head -c 4 <&3)
printf 'HELLO:%s' "$got" >&4
)SH";

TEST(KivodCommand, LoginCheckedAgainstTheInstallationsUserFile) {
  tmnet_reset_all();
  Session s;
  const std::string pwd_bytes = user_password_fields("ALI", "s3cret");
  const std::string users = s.dir.file("users.txt");
  std::ofstream(users) << "file USER\nrec 0=ALI 3=alice 266=0" + pwd_bytes + "\n";
  ASSERT_EQ(load_data_dir(s.dir.path(), users), "");

  TempDir work;
  const std::string ssl = tmnet_ssl_dir(work.path());
  setenv("KIVO_SSL_DIR", ssl.c_str(), 1);
  const std::string run = work.file("run"), engine = work.file("engine.sh"), port_file = work.file("port");
  mkdir(run.c_str(), 0700);
  write_file(engine, kKivodEngine);
  chmod(engine.c_str(), 0700);
  const std::string log = work.file("kivod.log");

  const pid_t pid = start_kivod_command(log, port_file, run, engine, {"-a=0XY"}, {{"ZIVUVARO", s.dir.path()}});
  ASSERT_TRUE(tmnet_wait_for(port_file)) << read_file(log);

  FakeGuiOptions o = kivod_client(port_file, "alice", "s3cret");
  o.send = "PING";
  FakeGuiResult good = fakegui_run(o);
  EXPECT_EQ(good.error, "");
  EXPECT_TRUE(good.accepted);
  EXPECT_EQ(good.received, "HELLO:PING");

  o.password = "s3creT";
  FakeGuiResult bad = fakegui_run(o);
  EXPECT_FALSE(bad.accepted);
  EXPECT_EQ(bad.refusal, "Incorrect Login");

  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(log);
  EXPECT_EQ(read_file(log).find("s3cre"), std::string::npos) << read_file(log);
  unsetenv("KIVO_SSL_DIR");
}

// --help (or -h) prints the usage on standard output and exits 0, before
// any data directory is looked at; a wrong argument is named on standard
// error with the usage, and the exit status is 2.
TEST(KivodCommand, HelpPrintsTheUsageAndAWrongArgumentIsNamed) {
  struct Case {
    const char* program;
    const char* arg;
    int status;
    std::string out_starts, err_starts;
  } cases[] = {
      {KIVOD_PATH, "--help", 0, "usage: kivod [-port=N]", ""},
      {KIVOD_PATH, "-h", 0, "usage: kivod [-port=N]", ""},
      {KIVO_FAKEGUI_PATH, "--help", 0, "usage: kivo-fakegui -port=N", ""},
      {KIVO_FAKEGUI_PATH, "-h", 0, "usage: kivo-fakegui -port=N", ""},
      {KIVOD_PATH, "--bogus", 2, "", "kivod: unknown argument --bogus\nusage: kivod [-port=N]"},
      {KIVOD_PATH, "-port=70000", 2, "", "kivod: bad port\nusage: kivod [-port=N]"},
      {KIVO_FAKEGUI_PATH, "--bogus", 2, "", "kivo-fakegui: unknown argument --bogus\nusage: kivo-fakegui -port=N"},
      {KIVO_FAKEGUI_PATH, "-show=x", 2, "",
       "kivo-fakegui: -show=x is not KEY[,ROW,COL[,TROW,TCOL,TEXT]] or a designer's request\n"
       "usage: kivo-fakegui -port=N"},
      {KIVO_FAKEGUI_PATH, "-show=move:1,2", 2, "",
       "kivo-fakegui: -show=move:1,2 is not KEY[,ROW,COL[,TROW,TCOL,TEXT]] or a designer's request\n"},
      {KIVO_FAKEGUI_PATH, "-show=files:0XY", 2, "",
       "kivo-fakegui: a designer's request without a -show=KEY after it\nusage: kivo-fakegui -port=N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arg);
    // No data directory: the usage needs none.
    const ChildResult r = run_child({c.program, c.arg}, {{"ZIVUVARO", "/nonexistent"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << r.out;
    EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << r.err;
    EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << "the other stream says nothing";
  }
}

}  // namespace
