// A whole session asks about its processes and talks to the KEATERM
// emulator (tests/data/rtproc-run.txt): a child process learns its
// invoker, the screen's size (24 by 80 from the scripted front end), the
// ancestor chain and the engine report in files, sends text and a script
// to standard output and reads the emulator's answer from standard input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/child.h"
#include "support/scripted.h"
#include "support/session.h"

namespace {

TEST(RtProcSession, ProcessAndTerminalInformation) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtproc-run.txt"}), "");
  Env env = s.build_log();
  env["ZIVUVARO"] = s.dir.path();
  env["HOME"] = s.dir.path();
  env["KIVO_STANDIN_RESULTS"] = "KIVO_MENU=2";
  std::vector<std::string> args = {kivo_scripted_bin(), "-a=0XY", "-t=subr", "-p=pi_top", "-d=XDB"};
  ChildResult r = run_child(args, env, std::string("answer\0left", 11));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  const std::string out = read_file(s.dir.file("proc.out"));
  EXPECT_NE(out.find("invoker 1 0XY PI TOP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("screen 24 80 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stack 1\n"), std::string::npos) << out;
  // Eleven rows, the host's name and the data directory's.
  EXPECT_NE(out.find("version 13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("keaget 1 answ\n"), std::string::npos) << out;
  // "@,get_addr" answers 1 and leaves a handle, never 0, in its target.
  const size_t addr = out.find("getaddr 1 ");
  ASSERT_NE(addr, std::string::npos) << out;
  EXPECT_GT(std::atol(out.c_str() + addr + 10), 0) << out;
  EXPECT_NE(r.out.find("$START$ hello there $STOP$"), std::string::npos);
  // The script holds the ancestor records: PI TOP first, a subprocess of
  // application 0XY 01.
  const size_t script = r.out.find("\x1BP4.z");
  ASSERT_NE(script, std::string::npos);
  const size_t end = r.out.find("\x1B\\", script);
  ASSERT_NE(end, std::string::npos);
  const std::string lines = r.out.substr(script + 5, end - script - 5);
  ASSERT_GE(lines.size(), 61u) << "one record of 60 bytes and its newline at least";
  EXPECT_EQ(lines[60], '\n') << "a record's trailing zero bytes are data, not blanks";
  EXPECT_EQ(lines.substr(0, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(lines.substr(20, 35), "0XY01PI TOP" + std::string(24, ' '));
}

}  // namespace
