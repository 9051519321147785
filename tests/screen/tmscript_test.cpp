// Scripts, recordings, macros and snapshots of the local terminal on a
// real pseudo-terminal: a screen of a NAME field and a hidden field, keys
// typed or played, and what the session left in its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/internal/tmscript.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm3_pos.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "support/tokens.h"
#include "tmfixture.h"

using namespace wm;

namespace {

// The option names the recorder writes and the player reads.
int opt_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens, uint8_t*) {
  // The arguments that say which list is wanted are ignored, so a lookup gets these same seven
  // names. 278 has a name here but no key in script_key_rows: no keystroke of these tests makes
  // it, and it turns up only when playback produces it.
  const std::pair<uint32_t, const char*> names[] = {
      {0, "OPTION 0"}, {5, "OPTION 5"}, {274, "END"}, {278, "CANCEL"},
      {20000, "TAB"},  {20020, "MACRO"}, {20025, "HOME"},
  };
  for (auto [v, n] : names) tokens->push_back(token_item(v, n));
  return 1;
}

// ESC and a letter for each key.
std::vector<KeymapRow> script_key_rows() {
  return escape_key_rows({{'e', 274}, {'t', 20000}, {'m', 20020}, {'5', 5}, {'0', 0}, {'h', 20025}});
}

// Rows and columns count from 1. The buffer starts as five blanks, and typed text overwrites them,
// so results keep their trailing blanks: AB comes back as "AB" and three blanks.
struct ScriptField {
  int row, col;
  uint32_t mask;
  std::string buf;
};
// Global because the lookup callback gets a position and no context pointer. session fills it
// afresh in the forked child, so one scenario's text never reaches another.
std::vector<ScriptField> g_script_fields;
constexpr uint32_t kScriptField = 0x000F;
// Added to kScriptField for the second field. Its text still reaches the buffer and the result
// line, which is how the tests tell that hidden typing arrived although no file shows it.
constexpr uint32_t kHidden = 0x0010;

int script_get_ed(Pos p, EditLoc* out) { return fields_get_ed(g_script_fields, p, out); }
// Change marks are dropped, as the result line is taken from the field buffers themselves.
void script_set_changed(uint32_t) {}

void script_put_text(int row, int col, const std::string& text, uint32_t mask) { put_model_text(row, col, text, mask); }

unsigned g_slept = 0;
int g_sleeps = 0;
// Adds up the seconds and the calls instead of waiting, so pauses of an hour, or 35,000 pauses in
// a row, cost no real time.
void fake_sleep(unsigned s) { g_slept += s, ++g_sleeps; }

// In the child: shows until END (at most 8 keys), then writes the
// fields, the keys returned and the seconds PAUSE asked for to `out`.
int session(const std::string& out, const std::string& cwd, const std::string& label, const char* arg1) {
  // The failure codes differ by step: 5 for the directory, 2 for the terminal's start, 4 for the
  // result file. run expects 0 and so shows which step went wrong.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) return 5;
  static char prog[] = "kivo";
  static char a1[8] = {};
  char* argv[] = {prog, a1, nullptr};
  // a1 holds seven characters and the end mark; a longer argument would be cut without notice.
  if (arg1 != nullptr) std::snprintf(a1, sizeof a1, "%s", arg1);
  cv_set_token_source(opt_tokens);
  tmscript_reset_for_tests();
  tmscript_set_sleep_for_tests(fake_sleep);
  // The terminal's start as start_terminal makes it, the command line
  // kept in the fresh common area before the set-up reads it.
  com_fill();
  com_set_argv(arg1 != nullptr ? 2 : 1, argv);
  com->com_conn = 1;
  com->com_detached = 0;
  tm_reset_for_tests();
  if (tm_init(0) == 0) return 2;
  tm_trm_attach(com->com_trm);
  // Position, width and mask are repeated in the three drawing calls below. Keep them in step:
  // keys are looked up through these entries, while the screen comes from the drawn text.
  g_script_fields = {{2, 11, kScriptField, "     "}, {4, 11, kScriptField | kHidden, "     "}};
  script_put_text(2, 1, "NAME", 0);
  script_put_text(2, 11, "     ", kScriptField);
  script_put_text(4, 11, "     ", kScriptField | kHidden);
  // Row 6 is clear of both fields, so a label such as "Total 12" can serve as a pattern on the
  // screen without being typed over.
  if (!label.empty()) script_put_text(6, 1, label, 0);
  const uint32_t keymap = tm_keymap("DATA ENTRY", keymap_rows_put(script_key_rows()));
  std::string keys;
  // A key other than END goes round again with a new request and the cursor back at the NAME
  // field, while the field text stays. A CANCEL followed by END therefore gives the keys "278 274
  // ". The bound ends a session that never sees END.
  for (int i = 0; i < 8; ++i) {
    ShowRequest req;
    req.mode = 0x02 | 0x08;
    req.keymap = keymap;
    req.cur_row = 2, req.cur_col = 11;
    tm_show_with_edits_for_tests(req, script_get_ed, script_set_changed);
    keys += std::to_string(req.key) + " ";
    if (req.key == 274 || req.result_type != 1) break;
  }
  tm_finish(com->com_trm);
  std::FILE* fp = std::fopen(out.c_str(), "w");
  if (fp == nullptr) return 4;
  // The line reads name|hidden|keys|seconds,sleeps, with a blank after each key. One PAUSE of 7
  // and the text AB give "AB   |     |274 |7,1".
  std::fprintf(fp, "%s|%s|%s|%u,%d\n", g_script_fields[0].buf.c_str(), g_script_fields[1].buf.c_str(), keys.c_str(), g_slept,
               g_sleeps);
  std::fclose(fp);
  return 0;
}

// Empty cwd, label or arg1 each mean that the step is left out: no change of directory, no label
// drawn, no argument on the command line.
struct ScriptSession {
  std::map<std::string, std::string> env;
  std::string cwd, label;
  const char* arg1 = nullptr;
  // Steps: text to wait for on the screen ("" none), then bytes to type.
  std::vector<std::pair<std::string, std::string>> steps;
};

std::string run(TempDir& dir, const ScriptSession& r, std::string* output = nullptr) {
  const std::string out = dir.file("result");
  // Many scenarios share one directory. Without the removal, a child that failed early would leave
  // the previous scenario's result to be read as its own.
  std::remove(out.c_str());
  PtyOptions opt;
  opt.env = r.env;
  // Set in each scenario, so a value in the environment the tests were started from cannot turn
  // recording on. at() is needed because r is const.
  opt.env["KIVO_SCRIPT_OUT"] = r.env.count("KIVO_SCRIPT_OUT") ? r.env.at("KIVO_SCRIPT_OUT") : "";
  auto p = PtyChild::fork(opt, [&] { return session(out, r.cwd, r.label, r.arg1); });
  for (const auto& [wait, typed] : r.steps) {
    if (!wait.empty()) {
      // The bytes are typed only once the text stands within a single row, so they answer that
      // prompt and not an earlier state. EXPECT is used because ASSERT cannot return from a
      // function that gives a value.
      EXPECT_TRUE(p->wait_for([&] {
        for (const std::string& row : p->rows())
          if (row.find(wait) != std::string::npos) return true;
        return false;
      })) << wait;
    } else {
      // With no text to wait for, a shown cursor is the sign that the terminal has started and
      // drawn.
      EXPECT_TRUE(p->wait_for([&] { return p->cursor_shown() >= 1; }));
    }
    p->write(typed);
  }
  EXPECT_EQ(p->wait_exit(), 0);
  if (output != nullptr) *output = p->output();
  // Read only after the child has exited, when the result line is completely written.
  return read_file(out);
}

bool script_exists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a link that points nowhere still counts as a file left behind.
  return lstat(path.c_str(), &st) == 0;
}

// A session recorded with KIVO_SCRIPT_OUT and KIVO_TST_DIR plays back with
// KIVO_SCRIPT_IN to the same fields and the same snapshot.
TEST(TmScript, RecordingPlaysBackToTheSameScreen) {
  TempDir dir;
  ScriptSession rec;
  rec.env = {{"KIVO_SCRIPT_OUT", dir.file("rec")}, {"KIVO_TST_DIR", dir.file("tst")}};
  // The literal is split because a hex escape takes as many hex digits as follow: "\x1be" would be
  // one character, not ESC and e. Letters such as t and m are no hex digits and need no split.
  rec.steps = {{"", "SMITH\x1b" "e"}};
  EXPECT_EQ(run(dir, rec), "SMITH|     |274 |0,0\n");
  EXPECT_EQ(read_file(dir.file("rec")), "SMITH\n#END");
  ScriptSession play;
  // Same snapshot directory as the recording. The recording session fills expect and the playback
  // fills actual, which is what makes the two files comparable.
  play.env = {{"KIVO_SCRIPT_IN", dir.file("rec")}, {"KIVO_TST_DIR", dir.file("tst")}};
  EXPECT_EQ(run(dir, play), "SMITH|     |274 |0,0\n");
  const std::string expect = read_file(dir.file("tst/expect/snapshot"));
  EXPECT_EQ(expect, read_file(dir.file("tst/actual/snapshot")));
  EXPECT_NE(expect.find("!Keystroke: END\n!Cursor is at row 03, column 10\n"), std::string::npos) << expect;
  EXPECT_NE(expect.find("!NAME      SMITH"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(dir.file("tst/expect").c_str(), &st), 0);
  // Only the permission bits are compared: the directory and the recording must be open to their
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir.file("rec").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What is typed into a hidden field is in neither the recording nor the
// snapshot: the recording notes its length.
TEST(TmScript, HiddenInputIsNotRecorded) {
  TempDir dir;
  ScriptSession rec;
  rec.env = {{"KIVO_SCRIPT_OUT", dir.file("rec")}, {"KIVO_TST_DIR", dir.file("tst")}};
  // SMIT is typed in NAME, ESC t moves on, and pw9 goes to the hidden field. The recording keeps
  // the TAB and the count 3 in place of the text.
  rec.steps = {{"", "SMIT\x1bt" "pw9\x1b" "e"}};
  EXPECT_EQ(run(dir, rec), "SMIT |pw9  |274 |0,0\n");
  EXPECT_EQ(read_file(dir.file("rec")), "SMIT\n#TAB\n! hidden input, 3 characters\n#END");
  EXPECT_EQ(read_file(dir.file("tst/expect/snapshot")).find("pw9"), std::string::npos);
}

TEST(TmScript, UserInterfaceLogHasItsHeaderAndNoHiddenInput) {
  TempDir dir;
  ScriptSession r;
  r.env = {{"KIVO_UI_LOG", dir.file("ui.log")}};
  r.steps = {{"", "AB\x1bt" "hush\x1b" "e"}};
  run(dir, r);
  const std::string log = read_file(dir.file("ui.log"));
  // rfind with position 0 tests only the start of the string, so the header must be the very first
  // thing in the log.
  EXPECT_EQ(log.rfind("!This is a log of all of the keystrokes and screenshots\n", 0), 0u) << log;
  EXPECT_NE(log.find("!<log begins>\nAB\n#TAB\n! hidden input, 4 characters\n#END\n!####"), std::string::npos) << log;
  EXPECT_EQ(log.find("hush"), std::string::npos);
}

TEST(TmScript, NoRecordingUnlessASettingAsks) {
  TempDir dir;
  mkdir(dir.file("home").c_str(), 0700);
  mkdir(dir.file("home/.kivo_last").c_str(), 0700);  // where a literal name would land
  ScriptSession r;
  r.env = {{"HOME", dir.file("home")}};
  // The working directory is HOME itself, so a file named by the unexpanded text "$(HOME)" would
  // land where the checks below look.
  r.cwd = dir.file("home");
  r.steps = {{"", "AB\x1b" "e"}};
  EXPECT_EQ(run(dir, r), "AB   |     |274 |0,0\n");
  EXPECT_FALSE(script_exists(dir.file("home/$(HOME)")));
  EXPECT_FALSE(script_exists(dir.file("home/.kivo_last/x")));
  EXPECT_FALSE(script_exists(dir.file("home/.kivo_mac")));
}

TEST(TmScript, PlusZPlaysTheLastRecording) {
  TempDir dir;
  write_file(dir.file(".kivo_last"), "ZED\n#END\n");
  ScriptSession r;
  r.env = {{"HOME", dir.path()}};
  // Nothing is typed here: both ZED and the END that closes the session have to come from
  // .kivo_last in HOME.
  r.arg1 = "+z";
  EXPECT_EQ(run(dir, r), "ZED  |     |274 |0,0\n");
}

// The directives and lines of a script, one case each.
TEST(TmScript, DirectivesAndLines) {
  // Empty steps mean that the script must finish without the keyboard. The last two members have
  // defaults, so most cases leave them out.
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::pair<std::string, std::string>> steps;
    std::string result;
    std::string label = "";
    std::string shown = "";  // text the terminal showed at some time
  };
  TempDir dir;
  std::string many;
  // Two entries a line make 70,000, more than a 16-bit index can count. The X after them shows
  // that the end was reached.
  for (int i = 0; i < 35000; ++i) many += "##PAUSE 0\n";  // 70,000 entries
  // In the hour case both numbers are cut to 3600, hence 7200 in 2 calls; 4294967297 is 2^32 + 1
  // and would shrink to 1 if held in 32 bits. In the WAIT case p hands over the keyboard, Z is
  // typed, and ESC m resumes the script with AB, giving ZAB; the MACRO key is not returned to the
  // program.
  const Case cases[] = {
      {"PAUSE asks the sleep", "##PAUSE 7\nAB\n#END\n", {}, "AB   |     |274 |7,1\n"},
      {"PAUSE sleeps an hour at most", "##PAUSE 99999999999999999999\n##PAUSE 4294967297\nAB\n#END\n", {},
       "AB   |     |274 |7200,2\n"},
      {"a variable is typed", "#$HOME\n#END\n", {}, "HOMEV|     |274 |0,0\n"},
      {"a secret setting is refused", "#$KIVO_PSWD\nX\n#END\n", {}, "X    |     |274 |0,0\n"},
      {"an unknown key name plays CANCEL", "#NO SUCH KEY\n", {{"", "\x1b" "e"}}, "     |     |278 274 |0,0\n"},
      {"an unknown directive is skipped", "##NOSUCH x\nAB\n#END\n", {}, "AB   |     |274 |0,0\n"},
      {"GO_ON types its argument", "##GO_ON XY\n#END\n", {}, "XY   |     |274 |0,0\n"},
      {"MSG shows its argument", "##MSG hello there\nA\n#END\n", {}, "A    |     |274 |0,0\n", "", "hello there"},
      {"WAIT answered p gives the keyboard back until MACRO",
       "##WAIT stop here\nAB\n#END\n",
       {{"stop here", "p"}, {"", "Z\x1bm"}},
       "ZAB  |     |274 |0,0\n"},
      {"STOP_ON goes on without the pattern", "##STOP_ON Total,found it\nAB\n#END\n", {}, "AB   |     |274 |0,0\n"},
      {"STOP_ON stops on the pattern", "##STOP_ON Total,found it\nAB\n#END\n", {{"found it", "x"}},
       "AB   |     |274 |0,0\n", "Total 12"},
      {"STOP_ON answered e ends the playback", "##STOP_ON Total,found it\nAB\n#END\n",
       {{"found it", "e"}, {"", "Q\x1b" "e"}}, "Q    |     |274 |0,0\n", "Total 12"},
      {"a script of 70,000 entries plays to its end", many + "X\n#END\n", {}, "X    |     |274 |0,35000\n"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("script"), c.script);
    ScriptSession r;
    // HOMEV fills the five columns of NAME exactly. KIVO_PSWD does have a value, so nothing being
    // typed for it means that it was refused and not merely unset.
    r.env = {{"KIVO_SCRIPT_IN", dir.file("script")}, {"HOME", "HOMEV"}, {"KIVO_PSWD", "sesame"}};
    r.label = c.label;
    r.steps = c.steps;
    std::string output;
    EXPECT_EQ(run(dir, r, &output), c.result) << c.what;
    if (!c.shown.empty()) {
      EXPECT_NE(output.find(c.shown), std::string::npos) << c.what;
    }
  }
}

// KIVO_SCRIPT_STEP shows each logical key's name before it plays: "c"
// stops stepping, "e" ends the script and gives the keyboard back.
TEST(TmScript, SteppingAsksBeforeEachKey) {
  TempDir dir;
  write_file(dir.file("script"), "A\n#TAB\nB\n#END\n");
  ScriptSession r;
  r.env = {{"KIVO_SCRIPT_IN", dir.file("script")}, {"KIVO_SCRIPT_STEP", "1"}};
  // After c the TAB still plays, so B lands in the second field. After e, in the second run, the
  // TAB does not play: the cursor stays behind A, and the typed Z gives AZ.
  r.steps = {{"TAB", "c"}};
  EXPECT_EQ(run(dir, r), "A    |B    |274 |0,0\n");
  r.steps = {{"TAB", "e"}, {"", "Z\x1b" "e"}};
  EXPECT_EQ(run(dir, r), "AZ   |     |274 |0,0\n");
}

TEST(TmScript, SnapWritesTheRows) {
  TempDir dir;
  // The snaps directory is not made by the test, so the directive has to create it.
  write_file(dir.file("script"), "AB\n##SNAP " + dir.file("snaps/short") + "\n#END\n");
  ScriptSession r;
  r.env = {{"KIVO_SCRIPT_IN", dir.file("script")}};
  run(dir, r);
  const std::string snap = read_file(dir.file("snaps/short"));
  // Row 1 is 80 blanks. In row 2 NAME starts at column 1 and the field at column 11, six blanks
  // after the label. The count below expects one line end for each of the 24 rows.
  EXPECT_EQ(snap.rfind(std::string(80, ' ') + "\nNAME      AB   ", 0), 0u) << snap;
  EXPECT_EQ(std::count(snap.begin(), snap.end(), '\n'), 24);
}

TEST(TmScript, MacroIsSavedAndReplaysInTheNextSession) {
  TempDir dir;
  ScriptSession def;
  def.cwd = dir.path();
  // ESC m opens the definition, ESC 5 picks the number, QQ is the content and a second ESC m
  // closes it. QQ also reaches the field while it is being defined, and neither MACRO nor option 5
  // is returned to the program.
  def.steps = {{"", "\x1bm"}, {"Press the macro option", "\x1b" "5"}, {"Defining macro 5", "QQ\x1bm\x1b" "e"}};
  EXPECT_EQ(run(dir, def), "QQ   |     |274 |0,0\n");
  EXPECT_EQ(read_file(dir.file(".kivo_mac")), "!  Define Macro Number 5\n##MACRO 5\nQQ\n##END MACRO\n");
  struct stat st{};
  ASSERT_EQ(stat(dir.file(".kivo_mac").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ScriptSession play;
  play.cwd = dir.path();
  // The new session starts in the same directory, and ESC 5 now types QQ instead of being returned
  // as a key.
  play.steps = {{"", "\x1b" "5\x1b" "e"}};
  EXPECT_EQ(run(dir, play), "QQ   |     |274 |0,0\n");
}

TEST(TmScript, MacroZeroIsKeptAndNeverPlays) {
  TempDir dir;
  write_file(dir.file(".kivo_mac"), "##MACRO 0\nZZ\n##END MACRO\n");
  chmod(dir.file(".kivo_mac").c_str(), 0600);
  ScriptSession r;
  r.cwd = dir.path();
  r.steps = {{"", "\x1b" "0\x1b" "e"}};
  // Key 0 goes back to the program as an ordinary key. The file was read all the same, since it is
  // written again with its heading line added.
  EXPECT_EQ(run(dir, r), "     |     |0 274 |0,0\n");
  EXPECT_EQ(read_file(dir.file(".kivo_mac")), "!  Define Macro Number 0\n##MACRO 0\nZZ\n##END MACRO\n");
}

// A macro file's numbers outside the table are skipped with their keys; a
// definition the file leaves open is ended.
TEST(TmScript, MacroFileOutsideNumbersAreSkipped) {
  TempDir dir;
  // 300 and -1 lie outside the table, so XX and YY vanish along with them. Macro 5 runs to the end
  // of the file without its closing line and is written back with one.
  write_file(dir.file(".kivo_mac"), "##MACRO 300\nXX\n##END MACRO\n##MACRO -1\nYY\n##END MACRO\n##MACRO 5\nQ\n#TAB\nR");
  chmod(dir.file(".kivo_mac").c_str(), 0600);
  ScriptSession r;
  r.cwd = dir.path();
  r.steps = {{"", "\x1b" "5\x1b" "e"}};
  EXPECT_EQ(run(dir, r), "Q    |R    |274 |0,0\n");
  EXPECT_EQ(read_file(dir.file(".kivo_mac")), "!  Define Macro Number 5\n##MACRO 5\nQ\n#TAB\nR\n##END MACRO\n");
}

TEST(TmScript, MacroDefinedWhileRecordingStaysEmpty) {
  TempDir dir;
  ScriptSession r;
  r.cwd = dir.path();
  r.env = {{"KIVO_SCRIPT_OUT", dir.file("rec")}};
  // The same keystrokes as in the test that saves a macro; the only difference is KIVO_SCRIPT_OUT,
  // and with it no macro file appears.
  r.steps = {{"", "\x1bm"}, {"Press the macro option", "\x1b" "5"}, {"Defining macro 5", "QQ\x1bm\x1b" "e"}};
  EXPECT_EQ(run(dir, r), "QQ   |     |274 |0,0\n");
  EXPECT_FALSE(script_exists(dir.file(".kivo_mac")));
}

TEST(TmScript, HiddenInputNeverEntersAMacro) {
  TempDir dir;
  ScriptSession r;
  r.cwd = dir.path();
  // The TAB into the hidden field is kept in the macro, but pw leaves no trace, not even the note
  // of its length that a recording has.
  r.steps = {{"", "\x1bm"}, {"Press the macro option", "\x1b" "5"}, {"Defining macro 5", "A\x1btpw\x1bm\x1b" "e"}};
  EXPECT_EQ(run(dir, r), "A    |pw   |274 |0,0\n");
  EXPECT_EQ(read_file(dir.file(".kivo_mac")), "!  Define Macro Number 5\n##MACRO 5\nA\n#TAB\n##END MACRO\n");
}

// A macro file writable by others, or a link, is not read.
TEST(TmScript, UnsafeMacroFileIsNotRead) {
  for (int variant = 0; variant < 2; ++variant) {
    TempDir dir;
    const std::string text = "##MACRO 5\nQQ\n##END MACRO\n";
    if (variant == 0) {
      write_file(dir.file(".kivo_mac"), text);
      // 0622 lets group and others write. In the other variant the file linked to has mode 0600
      // and good content, so the link alone is the reason for not reading it. Either way ESC 5
      // finds no macro and comes back as key 5.
      chmod(dir.file(".kivo_mac").c_str(), 0622);
    } else {
      write_file(dir.file("elsewhere"), text);
      chmod(dir.file("elsewhere").c_str(), 0600);
      ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file(".kivo_mac").c_str()), 0);
    }
    ScriptSession r;
    r.cwd = dir.path();
    r.steps = {{"", "\x1b" "5\x1b" "e"}};
    EXPECT_EQ(run(dir, r), "     |     |5 274 |0,0\n") << variant;
  }
}

}  // namespace
