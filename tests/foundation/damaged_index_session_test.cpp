// A whole session on a data file whose index was damaged: random bytes
// over the index of WORKF (tests/data/files-run.txt fills it). A process
// that adds a record gets the status of a damaged file (whose message says
// so), and the analyser's "-v" fails the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/internal/fmstatus.h"
#include "nativefs/nativefs_testseam.h"
#include "support/session.h"

namespace {

// Writes random bytes (fixed seed) over a ".key" file from byte `from` to
// its end.
void damage_index(const std::string& key_path, size_t from) {
  std::string bytes = read_file(key_path);
  ASSERT_GT(bytes.size(), from) << key_path;
  std::mt19937 rng(53);
  for (size_t i = from; i < bytes.size(); ++i) bytes[i] = char(rng() & 0xFF);
  // Damage that reaches the header's encryption flags makes the index
  // claim a file key the data file does not have.
  const size_t flags = size_t(Addr32::kHdrCryptFlags);
  if (from <= flags) bytes[flags] = char(bytes[flags] | char(kBhdrEncrypted));
  std::ofstream(key_path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the damage begins: in the index header's key blocks (the open
// finds the index disagreeing with the data file's key) or in the index
// pages after the header (the open succeeds, the add meets the damage).
class DamagedIndexSession : public ::testing::TestWithParam<size_t> {};

TEST_P(DamagedIndexSession, AnAddFailsInWordsAndTheAnalyserFailsTheFile) {
  Session s;
  std::string why;
  const std::string base = session_work_file(s, &why);
  ASSERT_FALSE(base.empty()) << why;
  const std::string key = base + ".key";
  ChildResult ok = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(ok.status, 1) << ok.out << ok.err;  // passed

  damage_index(key, GetParam());
  ChildResult r = s.start("subr", "add_work", {{"KIVO_IO_LOG", s.dir.file("io.log")}});
  const std::string io = read_file(s.dir.file("io.log"));
  SCOPED_TRACE("stdout:\n" + r.out + "\nstderr:\n" + r.err);
  // The open (damaged key blocks) or the add (damaged pages) fails with the
  // status of a damaged file, never with one of a key that does not match.
  const std::string damaged = std::to_string(FI_ORG_DIFF);
  const std::string failed = GetParam() < 1536 ? "WORKF\nOPEN -:result = " + damaged : "WRITE-:result = " + damaged;
  EXPECT_NE(io.find(failed), std::string::npos) << failed;
  EXPECT_EQ(io.find(std::to_string(FI_BAD_FEK)), std::string::npos);

  ChildResult v = run_kivo({"-v=" + base}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 0) << v.out << v.err;  // failed
  EXPECT_NE(v.err.find("failed verification"), std::string::npos) << v.err;
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedIndexSession, ::testing::Values(size_t(1024), size_t(1536)),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                           return i.param < 1536 ? std::string("KeyBlocksOfTheHeader") : std::string("IndexPages");
                         });

}  // namespace
