// scripts/gen-docs on a copy of the tree: the committed docs pass; a
// planted difference fails, naming the file; --write mends what is
// generated and keeps what a person wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Replaces the first `from` in the file by `to`; false when it is not there.
bool replace_in(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  size_t at = text.find(from);
  if (at == std::string::npos) return false;
  write_file(path, text.replace(at, from.size(), to));
  return true;
}

struct GenDocs : ::testing::Test {
  TempDir dir;
  std::string root;
  void SetUp() override {
    root = dir.file("tree");
    const fs::path src = KIVO_SOURCE_DIR;
    for (const char* part : {"src", "tools", "tests/support", "docs", "scripts"}) {
      fs::create_directories(fs::path(root) / part);
      fs::copy(src / part, fs::path(root) / part, fs::copy_options::recursive);
    }
  }
  std::string at(const std::string& rel) const { return root + "/" + rel; }
  ChildResult run(bool write = false) {
    std::vector<std::string> argv{at("scripts/gen-docs")};
    if (write) argv.push_back("--write");
    argv.push_back(root);
    return run_child(argv);
  }
};

TEST_F(GenDocs, TheCommittedDocsAreWhatItMakes) {
  ChildResult r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

// A difference --write can mend: the check names the file, --write
// rewrites it, and once the plant is taken back --write gives the
// committed docs back byte for byte (the hand-written parts untouched).
struct Plant {
  const char* what;
  const char* file;  // where the plant goes
  const char* from;
  const char* to;
  std::vector<std::string> named;  // the files the check names
};

TEST_F(GenDocs, APlantedDifferenceFailsNamingTheFile) {
  const Plant plants[] = {
      {"a README's layer line edited", "src/interp/README.md", "**Layer.** `runtime`", "**Layer.** `services`",
       {"src/interp/README.md"}},
      {"a row of the table of hooks edited", "docs/ARCHITECTURE.md", "| `mm_on_dump` | `foundation/internal/mm.h` | procrt |",
       "| `mm_on_dump` | `foundation/internal/mm.h` | screen |", {"docs/ARCHITECTURE.md"}},
      {"two layers swapped in layers.txt", "scripts/layers.txt", "layer screen\nlayer formats\n",
       "layer formats\nlayer screen\n",
       {"src/screen/README.md", "src/formats/README.md", "src/interp/README.md", "docs/ARCHITECTURE.md"}},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    const std::string readme = read_file(at("src/screen/README.md"));
    const std::string arch = read_file(at("docs/ARCHITECTURE.md"));
    ASSERT_TRUE(replace_in(at(p.file), p.from, p.to));
    ChildResult r = run();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& f : p.named)
      EXPECT_NE(r.out.find("gen-docs: " + f + " differs"), std::string::npos) << f << "\n" << r.out;

    r = run(true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (std::string(p.file) != "scripts/layers.txt") {
      EXPECT_EQ(read_file(at(p.file)).find(p.to), std::string::npos) << "mended";
    } else {
      EXPECT_NE(read_file(at("src/screen/README.md")), readme);
      ASSERT_TRUE(replace_in(at(p.file), p.to, p.from));
      EXPECT_EQ(run().status, 1);
      EXPECT_EQ(run(true).status, 0);
    }
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(read_file(at("src/screen/README.md")), readme);
    EXPECT_EQ(read_file(at("docs/ARCHITECTURE.md")), arch);
  }
}

// What --write cannot mend fails in either mode, saying what is wrong.
TEST_F(GenDocs, WhatItCannotMendFailsInEitherMode) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* said;
  } const cases[] = {
      {"a README missing", [&] { fs::remove(at("src/editors/README.md")); },
       "gen-docs: src/editors/README.md is missing: the folder src/editors/ has no README"},
      {"a block not closed", [&] { ASSERT_TRUE(replace_in(at("src/report/README.md"), "<!-- end generated -->", "")); },
       "gen-docs: src/report/README.md: line "},
      {"a hook its install sets left out of a README",
       [&] { ASSERT_TRUE(replace_in(at("src/program/README.md"), "`wm_on_interrupt`", "the interrupt")); },
       "gen-docs: src/program/README.md does not name `wm_on_interrupt`, which program_install() sets"},
      {"a hook no header declares",
       [&] { ASSERT_TRUE(replace_in(at("src/executors/README.md"), "`pb_on_load_suspend`", "`pi_on_status_line`")); },
       "gen-docs: src/executors/README.md names `pi_on_status_line`, which no header of src/ or tests/support declares"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    SetUp();
    c.plant();
    for (bool write : {false, true}) {
      ChildResult r = run(write);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
  }
}

}  // namespace
