// Temporary names, print files and resource references.
#include "foundation/internal/ssfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/daytime.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/ssunix.h"
#include "support/tempdir.h"

namespace {

// Checks the helpers that build and count up file names, open print files and read resource files,
// all against a real directory. Each test gets its own dir_, which SetUp makes the data path in
// the shared com area before resetting the helpers' state. A test then sets the environment or
// user id it needs, calls a helper, and compares the returned name, path or descriptor with what
// is on disk. TearDown clears both environment settings and resets again, so that no test inherits
// them.
class SsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com_text_set(com->com_data_path, dir_.path().data(), dir_.path().size());
    ss_reset_for_tests();
  }
  void TearDown() override {
    unsetenv("KIVO_426_TMP_NAMES");
    unsetenv("KIVO_PRT_FI_DIR");
    ss_reset_for_tests();
  }
  TempDir dir_;
};

TEST_F(SsFileTest, NamesCountUpFromTheirEnd) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABCDEFGH", "ABCDEFG1"}, {"PRTFI000", "PRTFI001"}, {"PRTFI009", "PRTFI010"},
      {"PRTFI999", "PRTF1000"}, {"A9", "10"},             {"X7", "X8"},
  };
  for (const auto& c : cases) {
    char name[16];
    std::strcpy(name, c.in);
    increment_name(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST_F(SsFileTest, ShortTemporaryNames) {
  char name[128];
  std::string full = "/d/ABC/Tmpdata/FILEA000.0101234";
  ss_tmp_1st(name, full.c_str());
  EXPECT_EQ(std::string(name), full);  // off: unchanged
  ss_tmp_nxt(name);
  EXPECT_EQ(std::string(name), full);

  setenv("KIVO_426_TMP_NAMES", "1", 1);
  ss_unix_init();  // reads the setting
  ss_tmp_1st(name, full.c_str());
  // The short name joins the first four characters of the file name, FILE, to the last four, 1234;
  // the directory is kept. ss_tmp_nxt then counts that name up in place.
  EXPECT_STREQ(name, "/d/ABC/Tmpdata/FILE1234");
  ss_tmp_nxt(name);
  EXPECT_STREQ(name, "/d/ABC/Tmpdata/FILE1235");
}

TEST_F(SsFileTest, TemporaryPathsAreMadeWithTheirDirectories) {
  std::string p = ss_bld_tmp("SORT", 3, 14);
  // The process id is part of the name, so processes running at the same time get different files
  // for the same arguments.
  EXPECT_EQ(p, dir_.path() + "/Tmpdata/SORT." + std::to_string(getpid()) + "_3_14");
  struct stat st{};
  ASSERT_EQ(stat((dir_.path() + "/Tmpdata").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SsFileTest, UniquePrintFilesCountUp) {
  setenv("KIVO_PRT_FI_DIR", dir_.path().c_str(), 1);  // without the trailing "/"
  std::string path;
  char name[8];
  // The name is a fixed field of eight characters, blank-padded and without a terminator, hence
  // the comparisons with an explicit length. All blanks ask for the default name, and the name
  // chosen is written back.
  std::memset(name, ' ', 8);
  int fd = os_get_print_file(name, nullptr, &path, true);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(std::string(name, 8), "PRTFI000");
  EXPECT_EQ(path, dir_.path() + "/PRTFI000");
  // Blanked again because the last call left PRTFI000 here; that file still exists, so the count
  // moves on to 001.
  std::memset(name, ' ', 8);
  fd = os_get_print_file(name, nullptr, &path, true);
  close(fd);
  EXPECT_EQ(std::string(name, 8), "PRTFI001");

  // Together with the two files made above, this takes 000 to 009, so the next free name needs a
  // carry into the tens.
  for (int i = 2; i <= 9; ++i) write_file(dir_.file("PRTFI00" + std::to_string(i)), "");
  std::memset(name, ' ', 8);
  fd = os_get_print_file(name, nullptr, &path, true);
  close(fd);
  EXPECT_EQ(std::string(name, 8), "PRTFI010");

  std::memcpy(name, "REP     ", 8);
  EXPECT_EQ(os_get_print_file(name, ".lis", &path, false), -1);  // not unique: an existing file only
  EXPECT_EQ(std::string(name, 8), "REP     ");
  write_file(dir_.path() + "/REP00000.lis", "kept");
  fd = os_get_print_file(name, ".lis", &path, false);
  ASSERT_GE(fd, 0);
  close(fd);
  // Trailing blanks of a given name are filled with zeros, REP plus five of them, but only once
  // the open succeeds; the failed call above left them blank.
  EXPECT_EQ(std::string(name, 8), "REP00000");
  EXPECT_EQ(path, dir_.path() + "/REP00000.lis");
  EXPECT_EQ(read_file(path), "kept");
}

TEST_F(SsFileTest, PrintFilesOfTheUserFolder) {
  std::memcpy(com->com_user_id, "JS ", 3);
  std::string path;
  char name[8];
  std::memset(name, ' ', 8);
  int fd = os_get_print_file(name, ".prt", &path, true);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(path, dir_.path() + "/PRINT/JS/PRTFI000.prt");
  // umask can only be read by setting it, so the old value is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st{};
  ASSERT_EQ(stat((dir_.path() + "/PRINT").c_str(), &st), 0);
  // With a mask of 022, for example, 01777 becomes 01755; the sticky bit stays.
  EXPECT_EQ(st.st_mode & 07777, 01777u & ~mask);  // the creation mask honoured
  ASSERT_EQ(stat((dir_.path() + "/PRINT/JS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A link planted at the next print file's name, or at the user's folder,
// is never followed.
TEST_F(SsFileTest, PrintFilesAreNeverReachedThroughALink) {
  std::memcpy(com->com_user_id, "JS ", 3);
  const std::string victim = dir_.file("victim");
  write_file(victim, "untouched");
  ASSERT_EQ(mkdir((dir_.path() + "/PRINT").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir_.path() + "/PRINT/JS").c_str(), 0700), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir_.path() + "/PRINT/JS/PRTFI000").c_str()), 0);
  std::string path;
  char name[8];
  std::memset(name, ' ', 8);
  int fd = os_get_print_file(name, nullptr, &path, true);  // PRTFI000 is taken: the next
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(path, dir_.path() + "/PRINT/JS/PRTFI001");
  std::memcpy(name, "PRTFI000", 8);
  // Asked for by name, the link itself is refused, although its target exists and could be opened.
  EXPECT_EQ(os_get_print_file(name, nullptr, &path, false), -1);
  EXPECT_EQ(read_file(victim), "untouched");
  std::memcpy(com->com_user_id, "KL ", 3);
  // The link leads to a real, writable directory, so the refusal below can only come from its
  // being a link.
  ASSERT_EQ(symlink(dir_.path().c_str(), (dir_.path() + "/PRINT/KL").c_str()), 0);
  std::memset(name, ' ', 8);
  EXPECT_EQ(os_get_print_file(name, nullptr, &path, true), -1);
}

TEST_F(SsFileTest, PrintFileFailuresStopAndKeepTheName) {
  setenv("KIVO_PRT_FI_DIR", dir_.path().c_str(), 1);
  std::string path = "unchanged";
  char name[8];
  // Eight nines leave no character to carry into, so the search has to end instead of wrapping
  // round to zeros.
  std::memcpy(name, "99999999", 8);
  write_file(dir_.file("99999999"), "");
  EXPECT_EQ(os_get_print_file(name, nullptr, &path, true), -1);  // no name left
  std::memcpy(name, "LIST    ", 8);
  // 300 characters exceed the usual 255-byte limit for a file name, so every further count would
  // fail the same way.
  std::string too_long(300, 'x');  // fails for a reason counting cannot mend
  EXPECT_EQ(os_get_print_file(name, too_long.c_str(), &path, true), -1);
  EXPECT_EQ(std::string(name, 8), "LIST    ");
  EXPECT_EQ(path, "unchanged");
  write_file(dir_.file("afile"), "");
  // afile is a plain file, so no directory can exist or be made below it.
  setenv("KIVO_PRT_FI_DIR", dir_.file("afile/sub").c_str(), 1);
  EXPECT_EQ(os_get_print_file(name, nullptr, &path, true), -1);
}

TEST_F(SsFileTest, DescriptorZeroIsAPrintFile) {
  setenv("KIVO_PRT_FI_DIR", dir_.path().c_str(), 1);
  int saved = dup(0);
  // open returns the lowest free descriptor, so closing 0 makes the print file get it; 0 must
  // count as success, with -1 alone meaning failure.
  close(0);
  std::string path;
  char name[8];
  std::memset(name, ' ', 8);
  int fd = os_get_print_file(name, nullptr, &path, true);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(std::string(name, 8), "PRTFI000");
  // This also closes the print file, which still occupies descriptor 0.
  dup2(saved, 0);
  close(saved);
}

TEST_F(SsFileTest, ResourceReferences) {
  std::string f = dir_.file("logo.bmp");
  write_file(f, "0123456789");
  struct tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 29 February 2024, local time; tm_isdst
  // of -1 lets mktime work out daylight saving.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 1;
  when.tm_mday = 29;
  when.tm_hour = 10;
  when.tm_min = 11;
  when.tm_sec = 12;
  when.tm_isdst = -1;
  time_t t = mktime(&when);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, f.c_str(), times, 0);

  uint8_t tv[8];
  uint32_t size = 0;
  EXPECT_EQ(ss_resolve_url(1, f.c_str(), tv, &size, nullptr), 1);
  EXPECT_EQ(size, 10u);
  char stamp[17];
  format_time_stamp(tv, stamp);
  EXPECT_STREQ(stamp, "2024022910111200");

  uint8_t buf[10];
  // On input, size is the number of bytes wanted: 4 reads the start of the file, while 11 is one
  // more than it holds.
  size = 4;
  EXPECT_EQ(resolve_fi(f.c_str(), nullptr, &size, buf), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  size = 11;
  uint8_t big[11];
  EXPECT_EQ(resolve_fi(f.c_str(), nullptr, &size, big), 0);  // a short read fails

  EXPECT_EQ(resolve_fi(dir_.file("missing").c_str(), tv, &size, nullptr), 0);
  // For a missing file both halves of the time value are set to -1, so a caller can tell it from a
  // real time.
  EXPECT_EQ(get_le32s(tv), -1);
  EXPECT_EQ(get_le32s(tv + 4), -1);
  EXPECT_EQ(ss_resolve_url(kResourceUrl, "http://example.com/x", tv, &size, nullptr), 0);
}

}  // namespace
