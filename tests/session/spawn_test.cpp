// Spawning and background submission: exit statuses of commands, the
// submit script's arguments (tools/scripts/kivo_submit records them), the
// host queries and the printer and user lists.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "screen/screen.h"
#include "support/screen_record.h"
#include "support/tempdir.h"

namespace {

// Every record handed to the writer, failed ones included. Tests clear it between calls, which
// also restarts the count that decides which write fails.
std::vector<std::vector<uint8_t>> g_spawn_written;
uint32_t g_fail_status = 0;  // a status to fail every second write with

// Stands in for the record writer. The record is stored before the count is tested, so with a fail
// status set, the second, fourth and later even writes return 0 with that status, and the odd ones
// succeed.
int spawn_capture_write(uint32_t, const uint8_t* rec, uint32_t len, uint32_t* status) {
  g_spawn_written.emplace_back(rec, rec + len);
  if (g_fail_status != 0 && g_spawn_written.size() % 2 == 0) {
    *status = g_fail_status;
    return 0;
  }
  return 1;
}
// Reports success but keeps the records collected so far.
int spawn_capture_clear(uint32_t) { return 1; }

// Splits text at line ends. A final newline adds no empty entry, while empty lines in between are
// kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    r.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return r;
}

// Cuts a blank-padded field out of a record and trims it. The range must lie inside the record,
// since nothing here checks it.
std::string field(const std::vector<uint8_t>& rec, size_t at, size_t n) {
  std::string s(rec.begin() + long(at), rec.begin() + long(at + n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives each test a temporary data directory and a writer that captures records. The hooks and the
// environment belong to the whole process, so TearDown undoes them for the next test.
class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    // The submit script is looked up in the data directory, so this decides which script a
    // submission runs.
    com_text_set(com->com_data_path, dir_.path().data(), dir_.path().size());
    rec_output = {spawn_capture_write, spawn_capture_clear};
    g_spawn_written.clear();
    g_fail_status = 0;
  }
  void TearDown() override {
    rec_output_reset();
    unsetenv("KIVO_SCRIPT_LOG");
    unsetenv("KIVO_BG_SCRIPT");
  }
  // The stand-in submit script in the data directory, logging to a file.
  void install_submit_script() {
    write_file(dir_.file("kivo_submit"), read_file(std::string(KIVO_SOURCE_DIR) + "/tools/scripts/kivo_submit"));
    // The copy has to be executable for the submission to start it.
    chmod(dir_.file("kivo_submit").c_str(), 0700);
    setenv("KIVO_SCRIPT_LOG", dir_.file("args.log").c_str(), 1);
  }
  // Builds a submission record with everything blank except mode, notify and start, so priority,
  // queue and options come out as empty settings.
  std::vector<uint8_t> pdf(int8_t mode, char notify) {
    std::vector<uint8_t> r(kPdfSubmitEnd, ' ');
    r[PDF_SUBMIT_MODE] = uint8_t(mode);
    r[PDF_NOTIFY] = uint8_t(notify);
    // A start of -1 means no date was given. Left as blanks, the four bytes would read as the
    // number 538976288 instead.
    put_le32(r.data() + PDF_START, uint32_t(-1));
    put_le32(r.data() + PDF_START + 4, 0);
    return r;
  }
  TempDir dir_;
};

// The return value tells that the command was run; its own result comes back separately in status.
// Death by a signal is reported as 128 plus the signal, so signal 9 gives 137, and 127 is the
// shell's answer for a command it cannot find.
TEST_F(SpawnTest, CommandStatusesComeBack) {
  const struct {
    const char* cmd;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -9 $$", 137},
      {"kill -TERM $$", 128 + 15},
      {"no-such-command-here 2>/dev/null", 127},
  };
  for (const auto& c : cases) {
    // No case expects -99, so a match shows that the status was really stored.
    int status = -99;
    EXPECT_EQ(os_spawn(c.cmd, std::strlen(c.cmd), &status), 1);
    EXPECT_EQ(status, c.status) << c.cmd;
  }
}

// Values for a command go to the shell as its positional parameters: data,
// never part of the command's text.
TEST_F(SpawnTest, ParametersReachTheCommandAsData) {
  const std::string out = dir_.file("out"), mark = dir_.file("mark");
  // The angle brackets show where each parameter begins and ends, so a split or joined one would
  // be visible.
  const std::string cmd = "printf '<%s>' \"$1\" \"$2\" > " + out;
  int status = -99;
  // If the shell evaluated the first value, it would create the mark file; the check at the end
  // shows that it did not.
  EXPECT_EQ(os_spawn(cmd.data(), cmd.size(), &status, {"$(touch " + mark + ")", "a'b\"c"}), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "<$(touch " + mark + ")><a'b\"c>");
  EXPECT_EQ(access(mark.c_str(), F_OK), -1);
}

// No child the session starts (a command, a submission, a log's pipe) gets
// the secret settings in its environment; the rest of it stays.
TEST_F(SpawnTest, ChildrenNeverGetTheSecretSettings) {
  // All of them get the same value, so a single search per file finds any that slipped through.
  for (const char* name : kSecretSettings) setenv(name, "secret-value", 1);
  setenv("KIVO_PLAIN_SETTING", "plain-value", 1);
  // A command.
  const std::string cmd_env = dir_.file("cmd.env");
  const std::string cmd = "env > " + cmd_env;
  int status = -99;
  EXPECT_EQ(os_spawn(cmd.data(), cmd.size(), &status), 1);
  // A submission: the script records its environment.
  const std::string sub_env = dir_.file("sub.env");
  write_file(dir_.file("envdump"), "#!/bin/sh\nenv > " + sub_env + "\n");
  chmod(dir_.file("envdump").c_str(), 0700);
  setenv("KIVO_BG_SCRIPT", "envdump", 1);
  // The file is read later without waiting, so the test relies on the script having finished when
  // this returns.
  EXPECT_EQ(ss_submit("NIGHTLY ", pdf(2, '1').data(), nullptr), 0);
  // A log channel's pipe.
  const std::string pipe_env = dir_.file("pipe.env");
  // cat reads until the pipe closes, and only then does env run. The channel must therefore be
  // closed before the file is read.
  setenv("T_PIPE_LOG", ("|cat > /dev/null; env > " + pipe_env).c_str(), 1);
  AlogChannel* ch = alog_init("T_PIPE_LOG", nullptr, ~0u);
  ASSERT_NE(ch, nullptr);
  alog_close(ch);
  unsetenv("T_PIPE_LOG");
  for (const char* name : kSecretSettings) unsetenv(name);
  unsetenv("KIVO_PLAIN_SETTING");
  for (const std::string& f : {cmd_env, sub_env, pipe_env}) {
    std::string env = read_file(f);
    // Shows both that the child wrote its file and that its environment was not simply emptied.
    EXPECT_NE(env.find("KIVO_PLAIN_SETTING=plain-value\n"), std::string::npos) << f;
    EXPECT_EQ(env.find("secret-value"), std::string::npos) << f << "\n" << env;
  }
}

TEST_F(SpawnTest, SubmitScriptReceivesEachSettingAsItsOwnArgument) {
  install_submit_script();
  std::vector<uint8_t> p = pdf(2, '1');
  put_text(p.data() + PDF_PRIORITY, 10, "HIGH");
  // A shell would split this, run echo and expand id. It must arrive as one unchanged argument.
  put_text(p.data() + PDF_OPTIONS, 256, "a b; echo injected > x $(id)");
  std::vector<uint8_t> dusr(504, ' ');
  put_text(dusr.data() + kUserRecName, 80, "John Smith");
  std::memcpy(com->com_user_id, "JS ", 3);
  EXPECT_EQ(ss_submit("NIGHTLY ", p.data(), dusr.data()), 0);

  // The order is fixed, and a setting without a value is still passed, as with the date and the
  // queue. Priority and user lose their padding, but the session keeps its full eight characters.
  std::vector<std::string> want = {
      "kivo_submit",
      "-image=" + ss_image_name(),
      "-session=NIGHTLY ",
      "-mode=SPOOL",
      "-notify=Yes",
      "-date=",
      "-priority=HIGH",
      "-queue=",
      "-user=John Smith",
      "-kivouser=JS",
      "-options=a b; echo injected > x $(id)",
  };
  EXPECT_EQ(lines(read_file(dir_.file("args.log"))), want);
  EXPECT_EQ(access(dir_.file("x").c_str(), F_OK), -1);  // nothing ran through a shell
}

TEST_F(SpawnTest, SubmitModeNotifyAndDateTexts) {
  // Modes outside the known range give an empty text, while 0 gives INVALID. For notify, '1' means
  // Yes, a blank means nothing, and any other character tried here, even 'Y', means No.
  const struct {
    int8_t mode;
    char notify;
    const char* mode_text;
    const char* notify_text;
  } cases[] = {
      {-1, ' ', "-mode=", "-notify="}, {0, '0', "-mode=INVALID", "-notify=No"}, {1, 'Y', "-mode=HOLD", "-notify=No"},
      {3, '1', "-mode=KEEP", "-notify=Yes"}, {4, ' ', "-mode=ONLINE", "-notify="},
      {9, ' ', "-mode=", "-notify="},  // reported as a fault, submitted all the same
  };
  for (const auto& c : cases) {
    auto args = ss_submit_args("S1      ", pdf(c.mode, c.notify).data(), nullptr);
    // Stops the test before the indexes below could reach past the end.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[3], c.mode_text) << int(c.mode);
    EXPECT_EQ(args[4], c.notify_text) << int(c.mode);
    EXPECT_EQ(args[8], "-user=");
  }
  std::vector<uint8_t> p = pdf(1, ' ');
  put_le32(p.data() + PDF_START, 719159 + 20799);  // 2026-12-12 06:30
  // The time counts hundredths of a second: 2160000 for six hours plus 180000 for thirty minutes,
  // written as 06300000 after the date.
  put_le32(p.data() + PDF_START + 4, 6 * 360000 + 30 * 6000);
  EXPECT_EQ(ss_submit_args("S1      ", p.data(), nullptr)[5], "-date=2026121206300000");
  // The variable gives only a file name; the data directory is put in front of it.
  setenv("KIVO_BG_SCRIPT", "other_submit", 1);
  EXPECT_EQ(ss_submit_args("S1      ", p.data(), nullptr)[0], dir_.path() + "/other_submit");
}

TEST_F(SpawnTest, SubmitWithoutItsScriptFails) {
  // The data directory is empty here, so there is no script to start and the result is -1.
  EXPECT_EQ(ss_submit("S1      ", pdf(1, ' ').data(), nullptr), -1);
}

TEST_F(SpawnTest, HostQueries) {
  EXPECT_EQ(os_info(11), std::to_string(getpid()));
  // A number without an answer of its own repeats the last one, so this must directly follow the
  // query for 11.
  EXPECT_EQ(os_info(99), std::to_string(getpid()));  // the previous answer
  // The detached flag wins over the terminal name, so it has to be cleared before the next query.
  com->com_detached = 1;
  EXPECT_EQ(os_info(12), "background");
  com->com_detached = 0;
  com_text_set(com->com_trm_id, "/dev/pts/3", 10);
  EXPECT_EQ(os_info(12), "/dev/pts/3");
  EXPECT_EQ(os_info(10), ss_image_name());
  // The first two start with text so that the checks show they were emptied.
  std::string r1 = "x", r2 = "y", type, name;
  EXPECT_EQ(ss_host_info(&r1, &r2, &type, &name), 1);
  EXPECT_EQ(r1, "");
  EXPECT_EQ(r2, "");
  EXPECT_EQ(type, "LINUX");
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(ss_get_data_sources(), 0);
  EXPECT_STREQ(ss_msg(ENOENT), std::strerror(ENOENT));
}

TEST_F(SpawnTest, YieldAsksTheClientAndEndsWhenItIsGone) {
  // Static because the hooks are lambdas without captures; they are reset below since they outlive
  // a single run of the test.
  static std::vector<std::string> asked;
  static bool gone = false;
  asked.clear();
  ss_on_client({[] { asked.push_back("check_interrupt"); },
                [] {
                  asked.push_back("ping");
                  return gone ? 0 : 1;
                }});
  EXPECT_EQ(ss_yield(), 1);  // no connection: nothing asked
  EXPECT_TRUE(asked.empty());
  com->com_conn = 1;
  EXPECT_EQ(ss_yield(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"check_interrupt", "ping"}));
  gone = true;
  // A ping that returns 0 ends the process with status 9. The check runs the call in a child
  // process, so the test itself goes on.
  EXPECT_EXIT(ss_yield(), ::testing::ExitedWithCode(9), "");
  gone = false;
  com->com_conn = 0;
  screen_install();  // the hooks every test starts with
}

TEST_F(SpawnTest, PrintersFromThePrintcapFile) {
  // Only two entries count. The lines ended by a backslash are joined to the lp entry, whose name
  // runs to the first colon; comment lines and lines without a colon are skipped.
  write_file(dir_.file("printcap"),
             "# printers\n"
             "lp|local printer:\\\n"
             "  :sd=/var/spool/lpd:\\\n"
             "  :mx#0:\n"
             "x\n"
             "no colon here\n"
             "laser:lp=/dev/lp1:\n"
             "#laser2:\n");
  EXPECT_EQ(ss_get_printers_from(dir_.file("printcap").c_str(), 5), 2);
  ASSERT_EQ(g_spawn_written.size(), 2u);
  EXPECT_EQ(g_spawn_written[0].size(), size_t(kPrinterRecSize));
  EXPECT_EQ(field(g_spawn_written[0], 0, 80), "lp|local printer");
  EXPECT_EQ(field(g_spawn_written[1], 0, 80), "laser");
  EXPECT_EQ(field(g_spawn_written[1], 80, 510), "");

  g_spawn_written.clear();
  g_fail_status = FI_DUP_KEY;  // a duplicate still counts
  EXPECT_EQ(ss_get_printers_from(dir_.file("printcap").c_str(), 5), 2);
  g_spawn_written.clear();
  // The second write fails, so of the two printers only the first is counted.
  g_fail_status = 200650;  // any other failure does not
  EXPECT_EQ(ss_get_printers_from(dir_.file("printcap").c_str(), 5), 1);

  g_spawn_written.clear();
  g_fail_status = 0;
  // A file that cannot be read still yields one record, a notice in the name field, and it is
  // counted.
  EXPECT_EQ(ss_get_printers_from(dir_.file("missing").c_str(), 5), 1);
  ASSERT_EQ(g_spawn_written.size(), 1u);
  EXPECT_EQ(field(g_spawn_written[0], 0, 80), "Printer list unavailable... sorry");
}

TEST_F(SpawnTest, UsersOfThePasswordDatabase) {
  int expected = 0;
  // Rewinds the password database so that the count covers it from the first entry.
  setpwent();
  while (getpwent()) ++expected;
  endpwent();
  EXPECT_EQ(ss_get_users(5), expected);
  ASSERT_EQ(g_spawn_written.size(), size_t(expected));
  // The result points to storage that later password calls may overwrite, so it is fetched after
  // ss_get_users and no such call follows while it is in use.
  const passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  bool found = false;
  for (const auto& rec : g_spawn_written) {
    ASSERT_EQ(rec.size(), size_t(kUserListRecSize));
    if (field(rec, 0, 80) != root->pw_name) continue;
    found = true;
    EXPECT_EQ(field(rec, 80, 255), root->pw_gecos);
  }
  EXPECT_TRUE(found);

  uint8_t rec[kUserListRecSize];
  ss_user_record(rec, "ann", "Ann Lee", "*");
  // The flag comes right after the name (80) and the full name (255), at 335. A password field of
  // "*" sets it to '1', and "x" leaves it '0'.
  EXPECT_EQ(rec[335], '1');
  ss_user_record(rec, "ann", "Ann Lee", "x");
  EXPECT_EQ(rec[335], '0');
}

}  // namespace
