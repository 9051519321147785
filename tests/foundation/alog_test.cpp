// Log channels: targets of each kind, masks, hex dumps, the environment
// listing and indexed-log records.
#include "foundation/internal/alog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace {

// Opens log channels on real files, a shell command and fake record callbacks, then compares what
// reached the target with what was logged. Targets come from an environment variable through
// alog_init or directly by name through alog_file; both accept a mask variable and a default mask.
// Text goes in through alog_log, alog_hex or alog_env and is read back from the temporary
// directory, in several tests while the channel is still open. Channels are shared by target
// across calls, so the fixture resets them before and after its tests. The record layout test
// needs no channel and runs without the fixture.
class Alog : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    alog_reset_for_tests();
  }
  void TearDown() override {
    alog_reset_for_tests();
    // The environment belongs to the whole process. A T_MASK left at 0x6, for example, would
    // replace the default mask of a later test that names it.
    for (const char* v : {"T_LOG", "T_LOG2", "T_MASK", "T_MASK2"}) unsetenv(v);
  }
  TempDir dir;
};

TEST_F(Alog, UnsetVariableGivesNoChannelAndCallsDoNothing) {
  unsetenv("T_LOG");
  AlogChannel* ch = alog_init("T_LOG", "T_MASK", ~0u);
  EXPECT_EQ(ch, nullptr);
  // A null channel is an accepted argument throughout, so callers need no check of their own.
  // Handle 0 stands for "no channel" in both directions.
  EXPECT_EQ(alog_logging(ch, ~0u), 0);
  alog_log(ch, ~0u, "nothing %d\n", 1);
  alog_close(ch);
  EXPECT_EQ(alog_handle(ch), 0u);
  EXPECT_EQ(alog_channel(0), nullptr);
}

TEST_F(Alog, FileIsTruncatedPrivateAndMaskFilters) {
  std::string f = dir.file("trace.log");
  write_file(f, "old contents\n");
  setenv("T_LOG", f.c_str(), 1);
  // The variable wins over the default of ~0u passed below, which leaves bits 2 and 4 open.
  setenv("T_MASK", "0x6", 1);
  AlogChannel* ch = alog_init("T_LOG", "T_MASK", ~0u);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(alog_kind(ch), uint32_t(ALOG_FILE));
  EXPECT_EQ(alog_mask(ch), 6u);
  alog_log(ch, 1, "bit 1 is filtered\n");
  alog_log(ch, 2, "bit 2 %s\n", "written");
  // One shared bit is enough: 0x80000004 & 6 is 4. The top bit is missing from the mask and does
  // not hold the line back.
  alog_log(ch, 0x80000004u, "bit 4 written\n");
  // Flushed at once: the file holds the lines before the channel closes.
  EXPECT_EQ(read_file(f), "bit 2 written\nbit 4 written\n");
  alog_close(ch);
  // The pointer is used again after the close, so closing must leave the channel object valid and
  // merely drop later text.
  alog_log(ch, 2, "after close\n");
  EXPECT_EQ(read_file(f), "bit 2 written\nbit 4 written\n");

  // This file does not exist beforehand, so its mode comes from the channel creating it rather
  // than from write_file.
  std::string fresh = dir.file("fresh.log");
  AlogChannel* ch2 = alog_file(fresh.c_str(), nullptr, 1);
  ASSERT_NE(ch2, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Alog, MaskVariableBases) {
  // The prefix picks the base: "0x10" is hexadecimal 16 and "010" is octal 8. The last value needs
  // all 32 bits and would not fit a signed 32-bit number.
  const struct {
    const char* text;
    uint32_t mask;
  } cases[] = {{"10", 10}, {"0x10", 16}, {"010", 8}, {"4294967295", 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    // Each round reuses the name m.log. Without the reset, the channel of the previous round could
    // come back with its old mask.
    alog_reset_for_tests();
    setenv("T_MASK", c.text, 1);
    AlogChannel* ch = alog_file(dir.file("m.log").c_str(), "T_MASK", 1);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(alog_mask(ch), c.mask) << c.text;
  }
  unsetenv("T_MASK");
  alog_reset_for_tests();
  EXPECT_EQ(alog_mask(alog_file(dir.file("m.log").c_str(), "T_MASK", 0x80000005u)), 0x80000005u);
}

TEST_F(Alog, AppendTargetAndSharedChannels) {
  std::string f = dir.file("trace.log");
  write_file(f, "kept\n");
  // The trailing plus asks for appending and is not part of the file name, since the text is read
  // back from f itself.
  setenv("T_LOG", (f + "+").c_str(), 1);
  setenv("T_LOG2", (f + "+").c_str(), 1);
  // A mask of 0 would silence the second opener. The shared channel keeps mask 3, so the line
  // logged with bit 1 below still arrives.
  setenv("T_MASK2", "0", 1);
  AlogChannel* a = alog_init("T_LOG", nullptr, 3);
  AlogChannel* b = alog_init("T_LOG2", "T_MASK2", 0);  // same target: same channel, mask unchanged
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(alog_mask(b), 3u);
  alog_log(b, 1, "appended\n");
  EXPECT_EQ(read_file(f), "kept\nappended\n");
}

TEST_F(Alog, TargetExpandsSessionVariables) {
  setenv("T_LOG", "$(KIVO_TEST_LOGDIR)/pid-$(pid).log", 1);
  setenv("KIVO_TEST_LOGDIR", dir.path().c_str(), 1);
  // Runs after both variables are set and before alog_init, which expands the target name.
  ss_init2();
  AlogChannel* ch = alog_init("T_LOG", nullptr, 1);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(std::string(alog_name(ch)), dir.path() + "/pid-" + std::to_string(getpid()) + ".log");
  unsetenv("KIVO_TEST_LOGDIR");
}

TEST_F(Alog, PipeToACommand) {
  std::string f = dir.file("piped.txt");
  // The leading bar turns the rest into a command line; the redirection in it needs a shell.
  setenv("T_LOG", ("|cat > " + f).c_str(), 1);
  AlogChannel* ch = alog_init("T_LOG", nullptr, ~0u);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(alog_kind(ch), uint32_t(ALOG_PIPE));
  alog_log(ch, 1, "through %s\n", "the pipe");
  alog_close(ch);  // waits for the command
  EXPECT_EQ(read_file(f), "through the pipe\n");
}

TEST_F(Alog, KindsByName) {
  // The name alone decides the kind, and the suffix is matched without regard to case. A directory
  // matters too: /tmp/APPL.dat is indexed, while the bare APPL.dat of the next test becomes a text
  // file.
  const struct {
    const char* name;
    uint32_t kind;
  } cases[] = {{"syslog", ALOG_EVENTLOG},      {"EventLog", ALOG_EVENTLOG},    {"trace.gz", ALOG_COMPRESSED},
               {"trace.Z", ALOG_COMPRESSED},   {"trace.ZIP", ALOG_COMPRESSED}, {"LOG.DAT", ALOG_INDEXED},
               {"/tmp/APPL.dat", ALOG_INDEXED}};
  for (const auto& c : cases) {
    AlogChannel* ch = alog_file(c.name, nullptr, ~0u);
    ASSERT_NE(ch, nullptr) << c.name;
    EXPECT_EQ(alog_kind(ch), c.kind) << c.name;
    alog_log(ch, 1, "goes nowhere\n");  // no target yet: silent
  }
}

TEST_F(Alog, ReservedNameBecomesTextFileWithWarning) {
  std::string cwd = dir.path();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The reserved name is relative, so the replacement file lands in the current directory. The old
  // directory is restored before the channel is checked, because a failing ASSERT returns at once
  // and would leave later tests in a temporary directory.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  AlogChannel* ch = alog_file("APPL.dat", nullptr, ~0u);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(alog_kind(ch), uint32_t(ALOG_FILE));
  EXPECT_STREQ(alog_name(ch), "APPL.txt");
  std::string text = read_file(dir.file("APPL.txt"));
  // rfind with position 0 matches at the very start only, which makes this a prefix test.
  EXPECT_EQ(text.rfind("WARNING:  The log name you choose (APPL.dat) is reserved - the file name and format have "
                       "been changed\n          The following file names are reserved by Kivo\n            APPL.dat\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("            XLAT.dat\n"), std::string::npos);
  EXPECT_STREQ(alog_pend_warn_text(com->com_pend_warn),
               "WARNING: Logfile name reserved, logging to ./APPL.txt instead");
}

TEST_F(Alog, HexDumpOfTwentyBytes) {
  std::string f = dir.file("hex.log");
  AlogChannel* ch = alog_file(f.c_str(), nullptr, ~0u);
  ASSERT_NE(ch, nullptr);
  // Twenty bytes fill one row of sixteen and leave four. Bytes 0x01 and 0x7f have no printable
  // form and appear as dots.
  std::string bytes = "ABCDEFGHIJKLMNOP\x01Z\x7f~";
  alog_hex(ch, 1, "title\n", bytes.data(), bytes.size());
  // The second row starts at offset 16, written as hex 10. Its twelve absent bytes take three
  // columns each, giving 36 blanks, and the text column is padded from 4 to 16 characters.
  std::string expected =
      "title\n"
      "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n"
      "     0   41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP\n"
      "    10   01 5a 7f 7e " +
      std::string(36, ' ') + ".Z.~" + std::string(12, ' ') + "\n";
  EXPECT_EQ(read_file(f), expected);
}

TEST_F(Alog, EnvironmentListingLeavesOutPasswords) {
  setenv("$SYSUID", "abc", 1);
  setenv("$SYSUIDP", "hunter2", 1);
  setenv("KIVO_DB_PASSWORD", "hunter3", 1);
  // This harmless variable shows that the listing has content; otherwise the absence checks would
  // also pass on an empty one.
  setenv("KIVO_ENV_PROBE", "visible", 1);
  std::string f = dir.file("env.log");
  AlogChannel* ch = alog_file(f.c_str(), nullptr, 1);
  alog_env(ch);
  std::string text = read_file(f);
  EXPECT_EQ(text.rfind("Environment variables follow:\n", 0), 0u);
  EXPECT_NE(text.find("\tKIVO_ENV_PROBE=visible\n"), std::string::npos);
  EXPECT_EQ(text.find("hunter"), std::string::npos);
  EXPECT_EQ(text.find("$SYSUID"), std::string::npos);
  for (const char* v : {"$SYSUID", "$SYSUIDP", "KIVO_DB_PASSWORD", "KIVO_ENV_PROBE"}) unsetenv(v);
}

// The system's secret settings carry no word the name filter knows: each
// stays out of the listing by name.
TEST_F(Alog, EnvironmentListingLeavesOutTheSecretSettings) {
  const char* const secrets[] = {"KIVO_MAINT_VALUE",    "KIVO_INSTALL_ID",  "KIVO_UT_CTR_PREFIX", "KIVO_FEK_MARKER",
                                 "KIVO_PREAUTH_MARKER", "KIVO_MONITOR_KEY", "KIVO_UT_SECRET_KEY", "TWO_NUNS"};
  // One common value lets the single search after the loop catch a leak under whatever name.
  for (const char* v : secrets) setenv(v, "hidden-value", 1);
  std::string f = dir.file("env.log");
  AlogChannel* ch = alog_file(f.c_str(), nullptr, 1);
  alog_env(ch);
  alog_close(ch);
  std::string text = read_file(f);
  for (const char* v : secrets) {
    EXPECT_EQ(text.find(std::string(v) + "="), std::string::npos) << v;
    // The filter takes a whole NAME=value entry, the form in which the environment holds it.
    EXPECT_TRUE(alog_secret_variable((std::string(v) + "=x").c_str())) << v;
    unsetenv(v);
  }
  EXPECT_EQ(text.find("hidden-value"), std::string::npos);
}

// A private log whose name is a symbolic link is not opened through it.
TEST_F(Alog, PrivateLogsDoNotFollowASymbolicLink) {
  std::string target = dir.file("target");
  write_file(target, "kept\n");
  std::string link = dir.file("link.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Both modes must refuse the link: truncating would empty the target and appending would add to
  // it. The final read shows it untouched.
  for (bool append : {false, true}) {
    int fd = ss_open_private(link.c_str(), append);
    EXPECT_LT(fd, 0) << append;
    if (fd >= 0) close(fd);
  }
  AlogChannel* ch = alog_file(link.c_str(), nullptr, 1);
  EXPECT_EQ(ch, nullptr);
  alog_log(ch, ~0u, "written\n");
  alog_close(ch);
  EXPECT_EQ(read_file(target), "kept\n");
}

TEST(AlogIndexed, RecordForms) {
  char rec[1200];
  // Without the top bit in the mask the record has a star and no time stamp; with it, as in the
  // next call, it has the stamp and a bar. Trailing line ends are removed in both.
  size_t n = alog_indexed_record(rec, sizeof rec, 0x5, 42, 0, "2026121307281234", 1000, "hello\r\n");
  EXPECT_EQ(std::string(rec, n), "0000000042 0000000000 * 0000001000 hello");
  n = alog_indexed_record(rec, sizeof rec, 0x80000005u, 42, 7, "2026121307281234", 0, "line\n\n");
  EXPECT_EQ(std::string(rec, n), "0000000042 0000000007 2026121307281234 | 0000000000 line");
  std::string longtext(2000, 'x');
  n = alog_indexed_record(rec, sizeof rec, 1, 1, 1, "", 0, longtext.c_str());
  // The 35 is three ten-digit numbers, the star and four blanks. The total of 1059 fits the
  // 1200-byte buffer, so the cut comes from the text limit.
  EXPECT_EQ(n, 35u + 1024u);  // the text is cut at 1024 characters
}

// Indexed logs wait for the file manager, then receive the opening line and
// one record per message.
std::vector<std::string> g_records;
// The returned 9 is the handle that fake_write expects to get back.
uint32_t fake_create(const char* name8) {
  g_records.push_back(std::string("create ") + name8);
  return 9;
}
void fake_write(uint32_t arb, const char* rec, size_t len) {
  EXPECT_EQ(arb, 9u);
  g_records.emplace_back(rec, len);
}
void fake_close(uint32_t) { g_records.push_back("close"); }

TEST_F(Alog, IndexedLogWaitsForTheFileManager) {
  g_records.clear();
  // The callbacks must be in place before alog_open_kivoio, which opens the waiting channels
  // through them.
  alog_set_indexed_io(fake_create, fake_write, fake_close);
  // The record file name is the part after the last slash and before the first dot, here ACTIVITY.
  AlogChannel* ch = alog_file("/var/x/ACTIVITY.log.dat", nullptr, 0x80000005u);
  ASSERT_NE(ch, nullptr);
  alog_log(ch, 1, "lost while waiting\n");
  EXPECT_TRUE(g_records.empty());
  alog_open_kivoio();
  alog_log(ch, 1, "first\n");
  alog_close(ch);
  // Create, opening line, one message and close: the message logged while waiting was dropped, not
  // queued.
  ASSERT_EQ(g_records.size(), 4u);
  EXPECT_EQ(g_records[0], "create ACTIVITY");
  EXPECT_NE(g_records[1].find(" * "), std::string::npos);
  EXPECT_NE(g_records[1].find("Starting log for process"), std::string::npos);
  EXPECT_NE(g_records[1].back(), '\n');  // both line ends of the opening line dropped
  EXPECT_NE(g_records[2].back(), '\n');
  // The message was logged with bit 1 alone, so the bar form follows the top bit of the channel's
  // mask.
  EXPECT_NE(g_records[2].find(" | "), std::string::npos);
  EXPECT_EQ(g_records[2].substr(g_records[2].size() - 5), "first");
  EXPECT_EQ(g_records[3], "close");
}

}  // namespace
