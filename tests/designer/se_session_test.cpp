// The statement editor as a designer uses it: kivo started from a shell
// in a tmux pane runs a SUBR of the sample application that calls
// ",SE_EDIT" on a process of 40 statements; the keys go to the pane, the
// screen is read back, and what the session leaves is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scripted.h"
#include "support/session.h"
#include "support/tmux.h"
#include "designer_fixture.h"

namespace {

// The bytes of every STMT design file under the directory, in path order.
std::string stmt_files(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("STMT", 0) == 0) paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const std::string& p : paths) all += p + "\n" + read_file(p);
  return all;
}

std::string text_row(const std::string& shown, int r) {
  std::istringstream rows(shown);
  std::string line;
  for (int i = 0; i < r && std::getline(rows, line); ++i) {
  }
  return line;
}


// The editor's screen once the set is loaded: the context line, and no
// longer menu 1 ("Accessing Statements"), which the show made while the set
// loads paints under the same context line.
bool editor_shown(const std::string& shown) {
  const std::string ctx = text_row(shown, 1);
  return ctx.rfind("SE TARGET", 0) == 0 && ctx.find("(Subroutine)") != std::string::npos &&
         shown.find("Accessing Statements") == std::string::npos;
}

class SeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt"}), "");
    dir = s.dir.path();
    before = stmt_files(dir);
    ASSERT_FALSE(before.empty());
  }
  Session s;
  std::string dir, before;
};

// The designer reads the first page, pages down to the last (the
// installation's keymaps give SCROLL NEXT to Page Down and no key to
// SCROLL LAST), asks for help (F11, HELP ON OPT) and comes back with END,
// and END leaves: nothing written, the result 1.
TEST_F(SeSession, ReadsScrollsAndLeaves) {
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(editor_shown)) << p->capture();
    const std::string shown = p->capture();
    EXPECT_EQ(text_row(shown, 2), "      *        The statements the editor shows");
    EXPECT_EQ(text_row(shown, 3), "      GOTO     HERE02");
    EXPECT_NE(text_row(shown, 1).find("SUBROUTINE"), std::string::npos) << text_row(shown, 1);
    EXPECT_EQ(shown.find("[END]"), std::string::npos);
    EXPECT_NE(shown.find("1) Toolbox"), std::string::npos);
    p->send_keys("NPage");
    EXPECT_TRUE(p->wait_for([](const std::string& s) { return text_row(s, 2).find("L18") != std::string::npos; }))
        << p->capture();
    p->send_keys("NPage");
    // The last page: rows - 1 statements and "[END]" on the last row.
    EXPECT_TRUE(p->wait_for([](const std::string& s) {
      return text_row(s, 18).find("Line 40 of the set") != std::string::npos && text_row(s, 19) == "[END]";
    })) << p->capture();
    p->send_keys("NPage");  // nothing further
    p->send_keys("F11");
    EXPECT_TRUE(p->wait_for_text("STATEMENT EDITOR")) << p->capture();
    p->send_keys("F4");
    EXPECT_TRUE(p->wait_for([](const std::string& s) { return editor_shown(s) && s.find("[END]") != std::string::npos; }))
        << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "edit 1 0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(stmt_files(dir), before);
}

// An application the designer may not change opens read-only: the menu of
// inquiry, and a change key says so; CANCEL writes nothing.
TEST_F(SeSession, FrozenApplicationIsReadOnly) {
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_ro", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(editor_shown)) << p->capture();
    EXPECT_NE(p->capture().find("1) Toolbox                             4) Search"), std::string::npos)
        << p->capture();
    p->send_keys("F6");  // CHANGE MODE
    EXPECT_TRUE(p->wait_for_text("Changes to this application are prohibited")) << p->capture();
    p->send_keys("F10");  // CANCEL
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "frozen 1 0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(stmt_files(dir), before);
}

// In inquiry on an application the designer may change, a change key
// offers to switch modes (OFFER TO SWITCH MODES of "0AD"); END takes the
// offer, the change goes on into edit mode, and after its CANCEL the
// editor's menu is that of change mode.
TEST_F(SeSession, InquiryOffersToSwitchModes) {
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_inq", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(editor_shown)) << p->capture();
    EXPECT_NE(p->capture().find("1) Toolbox                             4) Search"), std::string::npos)
        << p->capture();
    p->send_keys("F6");  // CHANGE MODE
    EXPECT_TRUE(p->wait_for_text("THE STATEMENTS ARE SHOWN FOR INQUIRY")) << p->capture();
    p->send_keys("F4");
    EXPECT_TRUE(p->wait_for_text("88) Force")) << p->capture();
    p->send_keys("F10");  // CANCEL
    EXPECT_TRUE(p->wait_for([](const std::string& s) {
      return editor_shown(s) && s.find("2) Move     3) Copy") != std::string::npos;
    })) << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "inquiry 1 0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(stmt_files(dir), before);
}

// An application APPL lacks: 0, result 6, no screen and no file.
TEST_F(SeSession, UnknownApplicationOpensNothing) {
  ChildResult r;
  EXPECT_EQ(s.start_writing("se_call_bad", &r), "unknown 0 6\n") << r.err;
  EXPECT_EQ(stmt_files(dir), before);
}

// The dictionary files the editor opens before it shows anything: the
// ELEMENT and TOKEN files of the request's application and of "0LA". One
// that cannot be opened ends the call with 0 and its result byte; a TOKEN
// file that does not exist is accepted (the sample application has none);
// a damaged one (its data and index files overwritten) is not.
TEST_F(SeSession, DictionaryFilesThatCannotOpen) {
  struct Case {
    const char* proc;
    const char* path;  // under the session's directory
    bool remove;       // removed, else both its files damaged
    const char* out;
  };
  const Case cases[] = {
      {"se_call_ro", "01/0XZ/Data/ELEMENT", true, "frozen 0 6\n"},
      {"se_call", "01/0XY/Data/TOKEN", false, "edit 0 8\n"},
      {"se_call", "00/0LA/Data/TOKEN", false, "edit 0 9\n"},
  };
  for (const Case& c : cases) {
    Session t;
    ASSERT_EQ(t.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt"}), "");
    const std::string base = t.dir.path() + "/" + c.path;
    for (const char* ext : {".dat", ".key"}) {
      std::filesystem::remove(base + ext);
      if (!c.remove) std::ofstream(base + ext, std::ios::binary) << std::string(4096, '\xA5');
    }
    const std::string before_t = stmt_files(t.dir.path());
    ChildResult r;
    EXPECT_EQ(t.start_writing(c.proc, &r), c.out) << c.path << "\n" << r.err;
    EXPECT_EQ(stmt_files(t.dir.path()), before_t) << c.path;
  }
}

// A set whose IF compares a coded field with a stored token value and
// whose SET names a predefined field of "0LA" (tests/data/se-dict.txt):
// the pane shows the token's name and the dashes of "0LA"; END leaves and
// nothing is written.
TEST(SeSessionTokens, TokenNameAndDashesShown) {
  Session t;
  ASSERT_EQ(t.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt", "se-dict.txt", "se-convert-run.txt"}), "");
  const std::string dir = t.dir.path();
  const std::string before = stmt_files(dir);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_tap", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return text_row(s, 1).rfind("TOK SUB", 0) == 0 && s.find("Accessing Statements") == std::string::npos &&
             s.find("[END]") != std::string::npos;
    })) << p->capture();
    const std::string shown = p->capture();
    const std::string if_row = text_row(shown, 2), set_row = text_row(shown, 3);
    EXPECT_EQ(if_row.substr(0, 29), "      IF       TAP COLOUR    ") << shown;
    EXPECT_NE(if_row.find("EQ", 29), std::string::npos) << shown;
    EXPECT_EQ(if_row.substr(53, 4), "Blue") << shown;
    EXPECT_EQ(set_row.substr(0, 26), "T     SET      --- USER ID") << shown;
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "tap 1 0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(stmt_files(dir), before);
}

}  // namespace
