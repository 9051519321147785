// scripts/install-deps asks the package database once for the whole list,
// keeps a stamp of what it found, and asks nothing while the stamp holds.
// The package tools are stand-ins on PATH that note each call: dpkg-query
// answers every package installed but those named in MISSING, apt-get
// installs nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct InstallDeps : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    fs::create_directory(dir.file("bin"));
    tool("dpkg-query",
         "echo dpkg-query >> \"$CALLS\"\n"
         "shift 2\n"  // -W -f=FORMAT
         "for p; do case \" $MISSING \" in *\" $p \"*) ;; *) echo \"$p install ok installed\" ;; esac; done\n");
    tool("apt-get", "echo \"apt-get $*\" >> \"$CALLS\"\n");
    tool("sudo", "\"$@\"\n");
  }
  void tool(const std::string& name, const std::string& body) {
    const std::string path = dir.file("bin/" + name);
    write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }
  // Runs the script; the calls it made to the package tools, one a line.
  std::string run(const std::string& missing = "") {
    fs::remove(dir.file("calls"));
    ChildResult r = run_child({KIVO_SOURCE_DIR "/scripts/install-deps"},
                              {{"PATH", dir.file("bin") + ":/usr/bin:/bin"},
                               {"CALLS", dir.file("calls")},
                               {"MISSING", missing},
                               {"INSTALL_DEPS_STAMP", dir.file("stamp")}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir.file("calls"));
  }
};

TEST_F(InstallDeps, OneQueryThenNoneWhileTheStampHolds) {
  EXPECT_EQ(run(), "dpkg-query\n");
  EXPECT_NE(read_file(dir.file("stamp")).find("cmake ninja-build"), std::string::npos) << read_file(dir.file("stamp"));
  EXPECT_EQ(run(), "") << "nothing changed: no query";

  // A stamp of another package list (the script's list changed) is checked anew.
  write_file(dir.file("stamp"), "cmake 0\n");
  EXPECT_EQ(run(), "dpkg-query\n");
  EXPECT_EQ(run(), "");
}

TEST_F(InstallDeps, AMissingPackageIsInstalledAndTheStampWrittenAfter) {
  const std::string calls = run("tmux lua5.4");
  EXPECT_NE(calls.find("apt-get install -y -qq --no-install-recommends lua5.4 tmux\n"), std::string::npos) << calls;
  EXPECT_TRUE(fs::exists(dir.file("stamp")));
}

}  // namespace
