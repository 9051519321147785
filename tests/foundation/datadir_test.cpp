// The data directories of the session tests: a fixture application loaded
// into a fresh installation is copied from a template of the build tree
// written once, and must hold exactly what kivo-mkdata writes when it loads
// the description itself (which it does into a directory changed since it
// was prepared); an edited description makes a new template, and sessions
// that load one at once all get it whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/datadir.h"
#include "support/tempdir.h"

namespace {
namespace fs = std::filesystem;

// Every file below a directory, by its path relative to it, and its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  return out;
}

// What kivo-mkdata writes itself: the descriptions loaded in order into a
// prepared directory that holds one more file, which stays.
std::map<std::string, std::string> loaded_directly(const std::vector<std::string>& descriptions) {
  TempDir d;
  prepare_data_dir(d.path());
  write_file(d.file("extra"), "x");
  for (const std::string& desc : descriptions) EXPECT_EQ(load_data_dir(d.path(), desc), "") << desc;
  std::map<std::string, std::string> out = contents(d.path());
  EXPECT_EQ(out["extra"], "x");
  out.erase("extra");
  return out;
}

std::map<std::string, std::string> loaded(const std::vector<std::string>& descriptions) {
  TempDir d;
  prepare_data_dir(d.path());
  for (const std::string& desc : descriptions) EXPECT_EQ(load_data_dir(d.path(), desc), "") << desc;
  return contents(d.path());
}

// The same descriptions loaded by one call, which copies only the template
// of the last.
std::map<std::string, std::string> loaded_at_once(const std::vector<std::string>& descriptions) {
  TempDir d;
  prepare_data_dir(d.path());
  size_t failed = descriptions.size();
  EXPECT_EQ(load_data_dir(d.path(), descriptions, &failed), "") << descriptions[failed < descriptions.size() ? failed : 0];
  return contents(d.path());
}

TEST(DataDir, AnApplicationCopiedFromItsTemplateHoldsWhatTheLoaderWrites) {
  const std::vector<std::vector<std::string>> loads = {
      {KIVO_SOURCE_DIR "/tests/data/orders-app.txt"},
      {KIVO_SOURCE_DIR "/tests/data/orders-app.txt", KIVO_SOURCE_DIR "/tests/data/orders-run.txt"},
      {KIVO_SOURCE_DIR "/tests/data/orders-app.txt", KIVO_SOURCE_DIR "/tests/data/orders-run.txt", KIVO_SOURCE_DIR "/tests/data/print-dflt-run.txt"},
  };
  for (const auto& descs : loads) {
    std::map<std::string, std::string> direct = loaded_directly(descs);
    // The first load may write the template, the second copies it.
    EXPECT_TRUE(loaded(descs) == direct) << descs.back();
    EXPECT_TRUE(loaded(descs) == direct) << descs.back();
    EXPECT_TRUE(loaded_at_once(descs) == direct) << descs.back();
  }
}

TEST(DataDir, AnEditedDescriptionIsLoadedAnew) {
  TempDir descs;
  const std::string desc = descs.file("app.txt");
  // Two texts of the same length: only the contents tell them apart.
  for (const char* title : {"FIRST", "OTHER"}) {
    write_file(desc, std::string("appl 0QQ 01 desc=\"") + title + "\" stamp=9000,100\n");
    std::map<std::string, std::string> direct = loaded_directly({desc});
    EXPECT_TRUE(loaded({desc}) == direct) << title;
    bool found = false;
    for (const auto& [name, bytes] : direct) found = found || bytes.find(title) != std::string::npos;
    EXPECT_TRUE(found) << title;
  }
}

TEST(DataDir, SessionsLoadingAtOnceAllGetTheWholeApplication) {
  TempDir descs;
  const std::string desc = descs.file("app.txt");
  // A text no earlier run loaded, so that its template is written now.
  const unsigned long long now = fs::file_time_type::clock::now().time_since_epoch().count();
  write_file(desc, "appl 0QR 01 desc=\"AT ONCE " + std::to_string(getpid() % 100000) + " " +
                       std::to_string(now % 10000000000ull) + "\" stamp=9000,100\n");
  std::map<std::string, std::string> direct = loaded_directly({desc});
  TempDir dirs[4];
  pid_t pids[4];
  for (int i = 0; i < 4; ++i) {
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      // The child ends here whatever happens, never in the cases after.
      int status = 2;
      try {
        prepare_data_dir(dirs[i].path());
        status = load_data_dir(dirs[i].path(), desc).empty() ? 0 : 1;
      } catch (...) {
      }
      _exit(status);
    }
  }
  for (int i = 0; i < 4; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
    EXPECT_TRUE(contents(dirs[i].path()) == direct) << i;
  }
}

}  // namespace
