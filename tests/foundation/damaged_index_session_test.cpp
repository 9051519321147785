// A whole session on a data file whose index was damaged: random bytes
// over the index pages of WORKF (tests/data/files-run.txt fills it). A
// process that adds a record must fail in words, naming the damaged file,
// and the analyser's "-v" must fail the file; the data file keeps its
// records for the recover tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace {
namespace fs = std::filesystem;

std::string find_file(const std::string& dir, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() == name) return e.path().string();
  return "";
}

// Writes random bytes (fixed seed) over every index page after the header
// page of a ".key" file.
void damage_index_pages(const std::string& key_path) {
  std::string bytes = read_file(key_path);
  ASSERT_GT(bytes.size(), 2048u) << key_path;
  std::mt19937 rng(53);
  for (size_t i = 2048; i < bytes.size(); ++i) bytes[i] = char(rng() & 0xFF);
  std::ofstream(key_path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(DamagedIndexSession, AnAddFailsInWordsAndTheAnalyserFailsTheFile) {
  Session s;
  for (const char* f : {"orders-app.txt", "orders-run.txt", "files-run.txt", "damaged-run.txt"})
    ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}, "KIVO_MENU=2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string key = find_file(s.dir.path(), "WORKF.key");
  ASSERT_FALSE(key.empty());
  const std::string base = key.substr(0, key.size() - 4);
  ChildResult ok = run_child({kivo_bin(), "-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(ok.status, 1) << ok.out << ok.err;  // passed

  damage_index_pages(key);
  const std::string data_before = read_file(base + ".dat");

  r = s.run({"-a=0XY", "-t=subr", "-p=add_work", "-d=XDB"}, "KIVO_MENU=2");
  SCOPED_TRACE("stdout:\n" + r.out + "\nstderr:\n" + r.err);
  // The add did not end as a normal end, and the words name the damage,
  // not a key that does not match.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("damaged"), std::string::npos);
  EXPECT_EQ(r.err.find("Encryption key"), std::string::npos);
  EXPECT_EQ(read_file(base + ".dat"), data_before);  // nothing written over

  ChildResult v = run_child({kivo_bin(), "-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 0) << v.out << v.err;  // failed
  EXPECT_NE(v.err.find("failed verification"), std::string::npos) << v.err;
}

}  // namespace
