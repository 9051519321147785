// The README's broker recipe ("The broker and its clients, step by step")
// run as it stands on an installation whose USER file holds alice with a
// password: its openssl lines make the certificate, kivod accepts it, the
// character-mode client verifies it (a wrong password is then refused by
// the broker, which only a verified connection reaches), and the fake
// graphical client's line runs a whole session to its end. What the test
// changes in the lines: the programs' folder (build/release becomes this
// build's), the port (7420 becomes a free one), the login (LOGIN becomes
// alice).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/datadir.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"

namespace {
namespace fs = std::filesystem;

// The code blocks (lines indented by four blanks, a trailing backslash
// joining the next line) of the README section headed `heading`.
std::vector<std::vector<std::string>> code_blocks(const std::string& heading) {
  std::ifstream in(KIVO_README);
  std::vector<std::vector<std::string>> blocks;
  std::string line;
  bool inside = false, in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("    ", 0) != 0) {
      in_block = false;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = true;
    std::string code = line.substr(4);
    if (!blocks.back().empty() && !blocks.back().back().empty() && blocks.back().back().back() == '\\') {
      blocks.back().back().pop_back();
      blocks.back().back() += code.substr(code.find_first_not_of(' '));
    } else {
      blocks.back().push_back(code);
    }
  }
  return blocks;
}

std::string replaced(std::string s, const std::map<std::string, std::string>& with) {
  for (const auto& [from, to] : with)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

std::string readme_joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(ReadmeBroker, TheRecipeMakesTheCertificateAndRunsTheClients) {
  const std::vector<std::vector<std::string>> blocks = code_blocks("### The broker and its clients, step by step");
  ASSERT_EQ(blocks.size(), 3u);
  const std::vector<std::string>& first = blocks[0];
  ASSERT_GE(first.size(), 2u);
  ASSERT_EQ(first.back().rfind("build/release/kivod ", 0), 0u) << first.back();

  // The installation, as ./data of the work directory.
  Session s;
  const std::string users = s.dir.file("users.txt");
  std::ofstream(users) << "file USER\nrec 0=ALI 3=alice 266=0" + user_password_fields("ALI", "s3cret") + "\n";
  ASSERT_EQ(load_data_dir(s.dir.path(), users), "");
  TempDir work;
  fs::create_symlink(s.dir.path(), work.file("data"));
  const std::string bin = fs::path(KIVOD_PATH).parent_path().string() + "/";
  const std::string port_file = work.file("port");
  const Env env = {{"HOME", s.dir.path()}, {"TERM", "xterm"}, {"KIVO_SSL_DIR", ""}};

  // The first terminal, its lines before kivod.
  const std::string setup = readme_joined(std::vector<std::string>(first.begin(), first.end() - 1));
  ChildResult made = run_child({"/bin/sh", "-ec", "cd '" + work.path() + "'\n" + setup}, env);
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* f : {"server.crt", "server.key", "clientTrust.crt"})
    EXPECT_TRUE(fs::exists(s.dir.path() + "/ssl/" + f)) << f;

  // kivod, on a free port.
  const std::string kivod = replaced(first.back(), {{"build/release/", bin}, {"-port=7420", "-port=0 -portfile=" + port_file}});
  const std::string log = work.file("kivod.log");
  pid_t broker = fork();
  if (broker == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    for (const auto& [k, v] : env)
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    if (chdir(work.path().c_str()) != 0) _exit(127);
    const std::string script = "export ZIVUVARO=$PWD/data\nexec " + kivod;
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(tmnet_wait_for(port_file)) << read_file(log);
  std::string port = read_file(port_file);
  while (!port.empty() && port.back() == '\n') port.pop_back();
  const std::map<std::string, std::string> with = {
      {"build/release/", bin}, {"7420", port}, {"-user=LOGIN", "-user=alice"}};

  // The character-mode client verifies the certificate by its name; the
  // login is refused by the broker it reached.
  ChildResult c = run_child({"/bin/sh", "-c", "cd '" + work.path() + "'\n" + replaced(readme_joined(blocks[1]), with)},
                            {{"HOME", s.dir.path()}, {"KIVO_SSL_DIR", ""}, {"KIVO_USER", "alice"}, {"KIVO_PSWD", "wrong"}});
  EXPECT_EQ(c.status, 1) << c.out << c.err;
  EXPECT_EQ(c.err, "Login Error - Incorrect Login\n") << c.out;

  // The fake graphical client in the same (second) terminal, its password
  // on standard input: the session's screen, answered with END, and the
  // session's end.
  ASSERT_EQ(blocks[1][0].rfind("export ", 0), 0u);
  ChildResult g = run_child({"/usr/bin/timeout", "120", "/bin/sh", "-c",
                             "cd '" + work.path() + "'\n" + blocks[1][0] + "\n" + replaced(readme_joined(blocks[2]), with)},
                            {{"HOME", s.dir.path()}, {"KIVO_SSL_DIR", ""}}, "s3cret\n");
  EXPECT_EQ(g.status, 0) << g.out << g.err << read_file(log);
  EXPECT_EQ(g.err, "");
  EXPECT_NE(g.out.find("< show\n"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("< | 2     KIVO MENU\n"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("> answer key=274 "), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("< 14 FINISH H len=0\n< end\n"), std::string::npos) << g.out;

  // The session ends after the client's; then Ctrl-C ends kivod.
  const std::string run = work.file("run");
  EXPECT_TRUE(tmnet_wait_until(run, [&] { return fs::is_empty(run); })) << read_file(log);
  kill(broker, SIGINT);
  int st = 0;
  waitpid(broker, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(log);
  const std::string said = read_file(log);
  EXPECT_NE(said.find("listening on 127.0.0.1:" + port), std::string::npos) << said;
  EXPECT_NE(said.find("ended with status 0"), std::string::npos) << said;
  EXPECT_EQ(said.find("s3cret"), std::string::npos);
}

}  // namespace
