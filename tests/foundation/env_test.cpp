// Environment files and two-dash settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "foundation/internal/os.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/tempdir.h"

namespace {

std::string env_or(const char* name, const char* dflt = "<unset>") {
  const char* v = std::getenv(name);
  return v ? v : dflt;
}

class EnvFile : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* n : {"EF_A", "EF_B", "EF_C", "EF_D", "EF_E", "EF_INC", "EF_LONG", "EF_REST", "include ", "EF_DEEP",
                          "EF_LATE", "EF_AFTER"})
      unsetenv(n);
  }
  TempDir dir;
};

TEST_F(EnvFile, LineRules) {
  write_file(dir.file("kivo.env"),
             "EF_A=plain\r\n"          // carriage return removed
             "   EF_B=after blanks\n"  // leading blanks skipped
             "#EF_C=comment\n"
             "  # EF_C=indented comment\n"
             "no equals sign here\n"
             "EF_D = spaced \n"  // blanks belong to the name and value
             "EF_E=first\n"
             "EF_E=second\n"  // a later line wins
             "include = x\n"  // not an include: a variable "include "
             "=no name\n"
             "EF_LATE=last line without a new line");
  load_env_fi(dir.file("kivo.env").c_str());
  EXPECT_EQ(env_or("EF_A"), "plain");
  EXPECT_EQ(env_or("EF_B"), "after blanks");
  EXPECT_EQ(env_or("EF_C"), "<unset>");
  EXPECT_EQ(env_or("EF_D "), " spaced ");
  EXPECT_EQ(env_or("EF_E"), "second");
  EXPECT_EQ(env_or("include "), " x");
  EXPECT_EQ(env_or("EF_LATE"), "last line without a new line");
  unsetenv("EF_D ");
}

TEST_F(EnvFile, IncludeInThreeSpellingsAndMissingFiles) {
  write_file(dir.file("a.env"), "EF_A=from a\n");
  write_file(dir.file("b.env"), "EF_B=from b\r\n");
  write_file(dir.file("c.env"), "EF_C=from c\nEF_E=overridden by c\n");
  write_file(dir.file("kivo.env"), "EF_E=before include\ninclude=" + dir.file("a.env") +
                                       "\nInclude=" + dir.file("b.env") + "\r\n  INCLUDE=" + dir.file("c.env") +
                                       "\ninclude=" + dir.file("missing.env") + "\nEF_AFTER=yes\n");
  load_env_fi(dir.file("kivo.env").c_str());
  EXPECT_EQ(env_or("EF_A"), "from a");
  EXPECT_EQ(env_or("EF_B"), "from b");
  EXPECT_EQ(env_or("EF_C"), "from c");
  EXPECT_EQ(env_or("EF_E"), "overridden by c");
  EXPECT_EQ(env_or("EF_AFTER"), "yes");
  load_env_fi(dir.file("nothing-here.env").c_str());  // silently skipped
}

// A line is one line whatever its length: a long value is kept whole and
// the tail of a long comment is no setting.
TEST_F(EnvFile, LongLinesAreReadWhole) {
  std::string value(5000, 'x');
  std::string comment = "#" + std::string(126, ' ');  // the tail starts at byte 128
  write_file(dir.file("kivo.env"), "EF_LONG=" + value + "EF_A=still the value\n" + comment + "EF_REST=tail\nEF_B=next\n");
  load_env_fi(dir.file("kivo.env").c_str());
  EXPECT_EQ(env_or("EF_LONG"), value + "EF_A=still the value");
  EXPECT_EQ(env_or("EF_A"), "<unset>");
  EXPECT_EQ(env_or("EF_REST"), "<unset>");
  EXPECT_EQ(env_or("EF_B"), "next");
}

// Files that include each other are read once each: the include that
// comes back to a file read before is skipped with a message.
TEST_F(EnvFile, AFileIncludedAgainIsSkippedWithAMessage) {
  write_file(dir.file("x.env"), "include=" + dir.file("y.env") + "\nEF_A=x\n");
  write_file(dir.file("y.env"), "include=" + dir.file("x.env") + "\nEF_B=y\n");
  testing::internal::CaptureStderr();
  load_env_fi(dir.file("x.env").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "kivo: environment file " + dir.file("x.env") + " not read again: it was read before\n");
  EXPECT_EQ(env_or("EF_A"), "x");
  EXPECT_EQ(env_or("EF_B"), "y");

  // A file that includes itself three times: three messages, one reading.
  write_file(dir.file("self.env"), "EF_C=self\n" + std::string(3, ' ') + "include=" + dir.file("self.env") +
                                       "\nINCLUDE=" + dir.file("self.env") + "\nInclude=" + dir.file("self.env") +
                                       "\nEF_D=after\n");
  testing::internal::CaptureStderr();
  load_env_fi(dir.file("self.env").c_str());
  err = testing::internal::GetCapturedStderr();
  size_t told = 0;
  for (size_t at = err.find("not read again"); at != std::string::npos; at = err.find("not read again", at + 1)) ++told;
  EXPECT_EQ(told, 3u) << err;
  EXPECT_EQ(env_or("EF_D"), "after");
}

// A chain of distinct files ends at the depth limit, told once.
TEST_F(EnvFile, AChainDeeperThanTheLimitStopsThereWithOneMessage) {
  auto chain = [&](int files) {
    for (int i = 0; i + 1 < files; ++i)
      write_file(dir.file("d" + std::to_string(i) + ".env"),
                 "include=" + dir.file("d" + std::to_string(i + 1) + ".env") + "\n" +
                     "include=" + dir.file("e" + std::to_string(i + 1) + ".env") + "\n");
    write_file(dir.file("d" + std::to_string(files - 1) + ".env"), "EF_DEEP=bottom\n");
  };
  // A chain as deep as the limit is read whole.
  chain(kEnvIncludeDepth + 1);
  testing::internal::CaptureStderr();
  load_env_fi(dir.file("d0.env").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(env_or("EF_DEEP"), "bottom");
  unsetenv("EF_DEEP");

  // Deeper: the bottom is not read, and the message comes once though
  // two files (d17.env and e17.env) lie beyond the limit.
  for (int i = 1; i <= kEnvIncludeDepth + 2; ++i)
    write_file(dir.file("e" + std::to_string(i) + ".env"), "include=" + dir.file("d0.env") + "x\n");
  chain(kEnvIncludeDepth + 3);
  testing::internal::CaptureStderr();
  load_env_fi(dir.file("d0.env").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("includes nest deeper than 16 files"), err.rfind("includes nest deeper than 16 files")) << err;
  EXPECT_NE(err.find("includes nest deeper than 16 files"), std::string::npos) << err;
  EXPECT_EQ(env_or("EF_DEEP"), "<unset>");
}

// A file that never ends (a device, a FIFO without a writer) is no
// regular file and is not read, without waiting; one longer than the bound
// is read up to it: the lines before it count, the line cut there does not.
TEST_F(EnvFile, AFileIsReadUpToItsBound) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string& endless : {std::string("/dev/zero"), dir.file("fifo")}) {
    write_file(dir.file("kivo.env"), "EF_A=before\nINCLUDE=" + endless + "\nEF_B=after\n");
    testing::internal::CaptureStderr();
    load_env_fi(dir.file("kivo.env").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(endless + " is no regular file: not read"), std::string::npos) << err;
    EXPECT_EQ(env_or("EF_A"), "before");
    EXPECT_EQ(env_or("EF_B"), "after");
    unsetenv("EF_A");
    unsetenv("EF_B");
    // The same file named as the environment file itself.
    testing::internal::CaptureStderr();
    load_env_fi(endless.c_str());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(endless + " is no regular file: not read"), std::string::npos) << err;
  }

  std::string big = "EF_C=first\n";
  big += "#" + std::string(kEnvFileMaxBytes - 20 - big.size() - 2, 'c') + "\n";
  big += "EF_D=" + std::string(40, 'd') + "\nEF_E=beyond\n";  // EF_D is cut at the bound
  write_file(dir.file("big.env"), big);
  testing::internal::CaptureStderr();
  load_env_fi(dir.file("big.env").c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("big.env is longer than"), std::string::npos);
  EXPECT_EQ(env_or("EF_C"), "first");
  EXPECT_EQ(env_or("EF_D"), "<unset>");
  EXPECT_EQ(env_or("EF_E"), "<unset>");
}

// In a session: the data directory's kivo.env first, the two-dash settings
// after it; a ZIVUVARO set by the file does not move the first file.
TEST(EnvLoad, DataDirectoryFileThenTwoDashArguments) {
  TempDir data;
  prepare_data_dir(data.path());
  TempDir other;
  write_file(data.file("kivo.env"),
             "KIVO_USAGE_LOG=" + data.file("from-file.log") + "\n");
  ChildResult r = run_kivo({}, {{"ZIVUVARO", data.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(data.file("from-file.log")).find("KIVO MENU"), std::string::npos);

  r = run_kivo({"--KIVO_USAGE_LOG=" + other.file("from-arg.log")}, {{"ZIVUVARO", data.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(other.file("from-arg.log")).find("KIVO MENU"), std::string::npos);
  EXPECT_EQ(read_file(data.file("from-file.log")).find("BEGIN: 0LA/00/     MENU"),
            read_file(data.file("from-file.log")).rfind("BEGIN: 0LA/00/     MENU"));
}

}  // namespace
