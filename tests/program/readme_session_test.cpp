// The README's commands as a newcomer types them. The README marks the
// blocks this test runs: a line "<!-- readme-test: run -->" before an
// indented block of commands, "<!-- readme-test: prints -->" before the
// block of what those commands print (standard output and standard error
// as a terminal shows them). The blocks run in order in one directory that
// stands for a fresh clone: its scripts, tools and tests/data are the
// source tree's, its build/release the test build's kivo, kivo-mkdata and
// distribution, and `make run` is what the Makefile's run target does once
// the programs are built (scripts/run-kivo on ./data). A run block without
// a prints block must print nothing. Before the first block the
// installation's first run is made, as the README's set-up describes it,
// with INSTALL left by END.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct Block {
  bool run = false;  // commands, else what the commands before print
  std::string text;
  int line = 0;  // of the marker in README.md
};

// The marked blocks of a Markdown text: after each marker, blank lines,
// then the indented lines (and blank lines between them) with their four
// blanks taken off.
std::vector<Block> marked_blocks(const std::string& md) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= md.size();) {
    size_t end = md.find('\n', at);
    if (end == std::string::npos) end = md.size();
    lines.push_back(md.substr(at, end - at));
    at = end + 1;
  }
  std::vector<Block> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    Block b;
    if (lines[i] == "<!-- readme-test: run -->")
      b.run = true;
    else if (lines[i] != "<!-- readme-test: prints -->")
      continue;
    b.line = int(i + 1);
    size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    std::vector<std::string> body;
    for (; j < lines.size() && (lines[j].empty() || lines[j].rfind("    ", 0) == 0); ++j)
      body.push_back(lines[j].empty() ? "" : lines[j].substr(4));
    while (!body.empty() && body.back().empty()) body.pop_back();
    for (const std::string& l : body) b.text += l + "\n";
    out.push_back(b);
    i = j - 1;
  }
  return out;
}

// What a terminal shows of a text: its lines without the carriage returns
// and blanks at their ends.
std::string as_shown(const std::string& s) {
  std::string out;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find('\n', at);
    const bool ended = end != std::string::npos;
    if (!ended) end = s.size();
    std::string line = s.substr(at, end - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    out += line + (ended ? "\n" : "");
    at = end + 1;
  }
  return out;
}

// A text as an indented Markdown block.
std::string indented(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    out += (line.empty() ? "" : "    " + line) + "\n";
    at = end + 1;
  }
  return out;
}

// The stand-in of `make`: `make run [KIVO_ARGS="..."]` runs what the
// Makefile's run target runs after the build, the options split as the
// recipe's shell splits them.
const char kPreamble[] =
    "make() {\n"
    "  local a opts=()\n"
    "  for a; do\n"
    "    case $a in\n"
    "      run) ;;\n"
    "      KIVO_ARGS=*) read -ra opts <<<\"${a#KIVO_ARGS=}\" ;;\n"
    "      *) echo \"make: $a is not what make run takes\" >&2; return 2 ;;\n"
    "    esac\n"
    "  done\n"
    "  scripts/run-kivo \"$PWD/data\" build/release \"${opts[@]}\"\n"
    "}\n"
    "set -e\n"
    "exec 2>&1\n";

TEST(ReadmeSession, TheSampleCommandsPrintWhatTheReadmeSays) {
  const std::vector<Block> blocks = marked_blocks(read_file(KIVO_SOURCE_DIR "/README.md"));
  ASSERT_FALSE(blocks.empty()) << "no marked block in README.md";

  TempDir clone;
  const fs::path root = clone.path();
  fs::create_directories(root / "tests");
  fs::create_directories(root / "build" / "release");
  fs::create_directory_symlink(KIVO_SOURCE_DIR "/scripts", root / "scripts");
  fs::create_directory_symlink(KIVO_SOURCE_DIR "/tools", root / "tools");
  fs::create_directory_symlink(KIVO_SOURCE_DIR "/tests/data", root / "tests" / "data");
  fs::create_symlink(kivo_bin(), root / "build" / "release" / "kivo");
  fs::create_symlink(KIVO_MKDATA_PATH, root / "build" / "release" / "kivo-mkdata");
  fs::create_directory_symlink(fs::path(kivo_bin()).parent_path() / "dist", root / "build" / "release" / "dist");

  const std::map<std::string, std::string> env = {{"HOME", clone.path()}, {"ZIVUVARO", ""}};
  auto shell = [&](const std::string& commands) {
    return run_child({"/bin/bash", "-c", std::string(kPreamble) + "cd " + clone.path() + "\n" + commands}, env);
  };

  // The installation's first run.
  write_file(clone.file("install-replies.txt"), "# INSTALL: END\noption=274\n");
  ChildResult first = shell("KIVO_WM_SCRIPT=install-replies.txt make run\n");
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    ASSERT_TRUE(b.run) << "README.md line " << b.line << ": a prints block without its commands";
    const bool prints = i + 1 < blocks.size() && !blocks[i + 1].run;
    const std::string want = prints ? as_shown(blocks[i + 1].text) : "";
    ChildResult r = shell(b.text);
    EXPECT_EQ(r.status, 0) << "README.md line " << b.line << ":\n" << b.text << r.out << r.err;
    EXPECT_EQ(as_shown(r.out), want) << "README.md line " << b.line << ":\n"
                                     << b.text << "printed, as the README's prints block would show it:\n"
                                     << indented(as_shown(r.out));
    if (prints) ++i;
  }
}

}  // namespace
