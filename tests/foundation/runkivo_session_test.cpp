// `make run` as a newcomer meets it: its script makes a new data
// directory's first start the installation's first run, which asks for
// its administrator, and the next one writes the sample and shows the
// start menu.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {

namespace fs = std::filesystem;

TEST(RunKivoSession, MakeRunsScriptInstallsFirstThenWritesTheSampleAndShowsTheMenu) {
  TempDir home;
  const std::string data = home.file("data");
  const std::string bindir = fs::path(kivo_bin()).parent_path().string();
  const std::string script = KIVO_SOURCE_DIR "/scripts/run-kivo";
  Env env = {{"HOME", home.path()}, {"ZIVUVARO", ""}, {"TERM", "xterm"}, {"KIVO_USAGE_LOG", home.file("usage.log")},
             {"KIVO_USAGE_BITS", "0x9"}};

  // The first start: the installation's first run writes APPL, and
  // INSTALL asks who administers the installation: the operating-system
  // user, as ADM, with a password typed twice; the second ENTER leaves
  // once it is written. Nothing of the sample is there yet, and no start
  // menu ran.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string me = pw->pw_name;
  const std::string install = home.file("install.txt");
  write_file(install, "value=6,28,ADM value=10,28,pass-word value=11,28,pass-word option=304\noption=304\n");
  Env first = env;
  first["KIVO_WM_SCRIPT"] = install;
  ChildResult r = run_child({script, data, bindir}, first);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(data + "/0SA/Data/APPL.dat")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(data + "/XDB/0XY/Data/ORDERS.dat"));
  const std::string installed = read_file(home.file("usage.log"));
  EXPECT_NE(installed.find("SUBROUTINE                     INSTALL "), std::string::npos) << installed;
  EXPECT_EQ(installed.find("KIVO MENU"), std::string::npos) << installed;

  // The second start writes the sample and shows the start menu KIVO MENU:
  // option 1 shows the session (its data directory and terminal type), END
  // goes back, END leaves the menu.
  const std::string replies = home.file("replies.txt");
  write_file(replies, "option=1\noption=274\noption=274\n");
  Env menu = env;
  menu["KIVO_WM_SCRIPT"] = replies;
  menu["KIVO_WM_LOG"] = home.file("wm.log");
  r = run_child({script, data, bindir}, menu);
  ASSERT_EQ(r.status, 0) << r.out << r.err << read_file(home.file("wm.log"));
  EXPECT_TRUE(fs::exists(data + "/XDB/0XY/Data/ORDERS.dat"));
  const std::string usage = read_file(home.file("usage.log"));
  const size_t at = usage.find("BEGIN: 0LA/00/    MENU                           KIVO MENU");
  ASSERT_NE(at, std::string::npos) << usage;
  EXPECT_NE(usage.find("INPUT                          KIVO SESSION", at), std::string::npos) << usage;
  const std::string wm = read_file(home.file("wm.log"));
  EXPECT_NE(wm.find(fs::canonical(data).string()), std::string::npos) << wm;
  EXPECT_NE(wm.find("xterm"), std::string::npos) << wm;
  EXPECT_NE(wm.find("ADM"), std::string::npos) << wm;  // the session's user

  // The session's options reach kivo.
  r = run_child({script, data, bindir, "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(data + "/XDB/0XY/Data/ORDERS.dat"));
  EXPECT_NE(r.out.find("Orders: 2\n"), std::string::npos) << r.out;

  // A failing start passes its status on.
  r = run_child({script, data, bindir, "-a=0XY", "-t=subr", "-p=no_such_process", "-d=XDB"}, env);
  EXPECT_NE(r.status, 0) << r.out << r.err;
}

}  // namespace
