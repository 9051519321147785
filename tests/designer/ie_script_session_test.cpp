// The image editor's return protocol as the designer application sees
// it: kivo runs the SUBR IE CALL LOG (or IE CALL WIDE) of the sample
// application, whose loop writes every step to "run.out" (the action code
// before each IE_EDIT, the action code, cursor and mode after each
// return, the exit code at the end), while the operator's keys come from
// a reply script of the scripted front end and the screens are read back
// from the window manager's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

class IeScripted : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), ""); }
  // Runs `proc` with the replies; run.out, the screens' rows in *rows.
  std::string edit(const std::string& proc, const std::string& replies, std::vector<std::string>* rows,
                   const std::string& results = "KIVO_MENU=2", Session* in = nullptr) {
    Session& s = in != nullptr ? *in : this->s;
    const std::string script = s.dir.file("ie-replies.txt");
    std::ofstream(script) << replies;
    std::filesystem::remove(s.dir.file("run.out"));
    std::filesystem::remove(s.dir.file("ie-wm.log"));
    r = s.run({"-a=0XY", "-t=subr", "-p=" + proc, "-d=XDB"}, results,
              s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("ie-wm.log")}}));
    log = read_file(s.dir.file("ie-wm.log"));
    *rows = screen_rows(log);
    const std::string out = s.dir.file("run.out");
    return std::filesystem::exists(out) ? read_file(out) : std::string("(no file)");
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "status " << r.status << "\nerr:\n" << r.err << "\nlog tail:\n"
                                << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  }
  Session s;
  ChildResult r;
  std::string log;
};

// IE_INIT leaves action 99, so the first IE_EDIT completes nothing;
// INQUIRE MODE returns 4 and HELP ON ITEM 5 with the cursor, each
// followed by a new IE_EDIT with that code; OPTION 11 ends with 125 and
// the handle cleared.
TEST_F(IeScripted, ActionCodesBetweenReturns) {
  std::vector<std::string> rows;
  const std::string out = edit("ie_call_log", "option=267\noption=276\noption=11\n", &rows);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 4 1 1 1\ncall 4\nact 5 1 1 1\ncall 5\nedit 1 125 0\n");
  EXPECT_TRUE(shows(rows, "Order entry"));
  EXPECT_TRUE(shows(rows, "Chg"));
}

// How the operator leaves: END on an unchanged image and CANCEL give
// 126; typing on a row marks the image changed ("Chg*"), END then saves
// and leaves with 127.
TEST_F(IeScripted, EndAndCancel) {
  const struct {
    const char* name;
    const char* replies;
    const char* out;
    bool changed;
  } cases[] = {
      {"END unchanged", "option=274\n", "init 1 1\ncall 99\nedit 1 126 0\n", false},
      {"CANCEL", "option=278\n", "init 1 1\ncall 99\nedit 1 126 0\n", false},
      {"typed, END saves", "value=1,1,\"Xrder entry\" option=304\noption=274\n",
       "init 1 1\ncall 99\nedit 1 127 0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The designer creates its work files empty for each editor: a new
    // directory per case.
    Session fresh;
    ASSERT_EQ(fresh.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    std::vector<std::string> rows;
    EXPECT_EQ(edit("ie_call_log", c.replies, &rows, "KIVO_MENU=2", &fresh), c.out);
    EXPECT_EQ(shows(rows, "Chg*"), c.changed);
    EXPECT_EQ(shows(rows, "Xrder entry"), c.changed);
  }
}

// ENTER right after OPTION 3 only takes the Row/Col window away; the
// next ENTER moves the cursor to the next row. OPTION 0 returns 8 with
// the cursor where it is.
TEST_F(IeScripted, EnterAfterRowColOnlyRemovesTheWindow) {
  std::vector<std::string> rows;
  const std::string out =
      edit("ie_call_log", "option=3\noption=304\noption=0\noption=304\noption=0\noption=278\n", &rows);
  EXPECT_EQ(out, "init 1 1\ncall 99\nact 8 1 1 1\ncall 8\nact 8 2 1 1\ncall 8\nedit 1 126 0\n");
  EXPECT_TRUE(shows(rows, "Row = 001"));
  EXPECT_TRUE(shows(rows, "Col = 001"));
}

// A characteristic past the image's last column opens it in inquiry;
// a key that changes the image offers the switch, and the offer answered
// shows the image in change mode.
TEST_F(IeScripted, OutsideCharacteristicOpensInInquiryAndTheOfferSwitches) {
  std::vector<std::string> rows;
  const std::string out =
      edit("ie_call_wide", "option=1\noption=0\noption=278\n", &rows, "KIVO_MENU=2,OFFER_TO_SWITCH_MODES=0");
  EXPECT_EQ(out, "init 1 0\ncall 99\nact 8 1 1 1\ncall 8\nedit 1 126 0\n");
  EXPECT_TRUE(shows(rows, "Wide image"));
  ASSERT_TRUE(shows(rows, "Inq"));
  EXPECT_TRUE(shows(rows, "Chg"));
  EXPECT_NE(s.log().find("OFFER TO SWITCH MODES"), std::string::npos) << s.log();
}

// OPTION 13 marks a characteristic: the prompt "Define Characteristics"
// over the read-only image until ENTER gives the end (the editor returns
// 2 with the cursor there and stores the dialog's record on the next
// call), or CANCEL gives up the marking and the loop goes on.
TEST_F(IeScripted, CharacteristicMarkedReturnsTwo) {
  const struct {
    const char* name;
    const char* replies;
    const char* out;
  } cases[] = {
      {"marked", "option=13\noption=304 reg=1 row=4 col=15\noption=278\n",
       "init 1 1\ncall 99\nact 2 4 15 1\ncall 2\nedit 1 126 0\n"},
      {"marking cancelled", "option=13\noption=278\noption=278\n", "init 1 1\ncall 99\nedit 1 126 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    ASSERT_EQ(fresh.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    std::vector<std::string> rows;
    EXPECT_EQ(edit("ie_call_log", c.replies, &rows, "KIVO_MENU=2", &fresh), c.out);
    EXPECT_TRUE(shows(rows, "Define Characteristics"));
  }
}

// OPTION 95 marks a translation exception: ENTER returns 9 for the
// exception dialog; CANCEL returns 0, nothing prepared.
TEST_F(IeScripted, ExceptionMarkedReturnsNineOrZero) {
  const struct {
    const char* name;
    const char* replies;
    const char* out;
  } cases[] = {
      {"marked", "option=95\noption=304 reg=1 row=2 col=8\noption=278\n",
       "init 1 1\ncall 99\nact 9 2 8 1\ncall 9\nedit 1 126 0\n"},
      {"given up", "option=95\noption=278\noption=278\n", "init 1 1\ncall 99\nact 0 1 1 1\ncall 0\nedit 1 126 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    ASSERT_EQ(fresh.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    std::vector<std::string> rows;
    EXPECT_EQ(edit("ie_call_log", c.replies, &rows, "KIVO_MENU=2", &fresh), c.out);
    EXPECT_TRUE(shows(rows, "Define Translation Exception"));
  }
}

}  // namespace

namespace {

// OPTION 94: "SELECT PREVIEW LANGUAGE" asks for the language; CANCEL
// there leaves the editor as it was. A language typed opens the nested
// editor in inquiry ("Inq"); INQUIRE MODE there stops the nested editor
// for a dialog, which the preview runs on with action code 0, and CANCEL
// ends it, back in the outer editor ("Chg"), which CANCEL leaves. The
// designer loop sees none of it.
TEST_F(IeScripted, PreviewAsksTheLanguageAndNestsAnEditor) {
  const struct {
    const char* name;
    const char* replies;
    bool nested;
    int previews;
  } cases[] = {
      {"cancelled", "option=94\noption=278\noption=278\n", false, 0},
      {"previewed", "option=94\nvalue=3,14,\"FRA\" option=304\noption=267\noption=278\noption=278\n", true, 1},
      // HELP ON ITEM and OPTION 21 stop the nested editor for a dialog too:
      // the preview runs it on, and CANCEL still ends it.
      {"HELP ON ITEM inside", "option=94\nvalue=3,14,\"FRA\" option=304\noption=276\noption=278\noption=278\n", true,
       1},
      {"OPTION 21 inside", "option=94\nvalue=3,14,\"FRA\" option=304\noption=21\noption=278\noption=278\n", true, 1},
      // Leaving a preview gives its level back: a second one nests at
      // level 2 again.
      {"twice",
       "option=94\nvalue=3,14,\"FRA\" option=304\noption=278\n"
       "option=94\nvalue=3,14,\"FRA\" option=304\noption=278\noption=278\n",
       true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    ASSERT_EQ(fresh.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    std::vector<std::string> rows;
    EXPECT_EQ(edit("ie_call_log", c.replies, &rows, "KIVO_MENU=2", &fresh), "init 1 1\ncall 99\nedit 1 126 0\n");
    EXPECT_TRUE(shows(rows, "PREVIEW IN ANOTHER LANGUAGE"));
    EXPECT_EQ(shows(rows, "Inq"), c.nested);
    EXPECT_EQ(log.find("ie_edit ends with 126", log.find("ie_init 0XY image of 6 rows by 40 columns, level 2")) !=
                  std::string::npos,
              c.nested);
    int nested_inits = 0;
    for (size_t at = log.find("rows by 40 columns, level 2"); at != std::string::npos;
         at = log.find("rows by 40 columns, level 2", at + 1))
      ++nested_inits;
    EXPECT_EQ(nested_inits, c.previews);
    EXPECT_EQ(log.find(", level 3"), std::string::npos);
  }
}

// A preview from a preview, to the ninth editor: each nests one level
// deeper in inquiry; OPTION 94 in the ninth does nothing (the language
// selection is not even asked); nine CANCELs then leave every editor in
// turn, the outermost last. The screen after a preview cancelled in its
// language selection is the screen before it, row for row.
TEST_F(IeScripted, PreviewsNestToTheNinthEditor) {
  std::string replies;
  for (int i = 0; i < 8; ++i) replies += "option=94\nvalue=3,14,\"FRA\" option=304\n";
  replies += "option=94\n";
  for (int i = 0; i < 9; ++i) replies += "option=278\n";
  std::vector<std::string> rows;
  EXPECT_EQ(edit("ie_call_log", replies, &rows), "init 1 1\ncall 99\nedit 1 126 0\n");
  for (int level = 2; level <= 9; ++level)
    EXPECT_NE(log.find("rows by 40 columns, level " + std::to_string(level)), std::string::npos) << level;
  EXPECT_EQ(log.find("rows by 40 columns, level 10"), std::string::npos);
  // The language selection's screens: one for each of the eight previews.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.find("PREVIEW IN ANOTHER LANGUAGE") != std::string::npos; }),
            8);
  // Every nested editor ended with 126 before the outermost did.
  int ends = 0;
  for (size_t at = log.find("ie_edit ends with 126"); at != std::string::npos;
       at = log.find("ie_edit ends with 126", at + 1))
    ++ends;
  EXPECT_EQ(ends, 9);
}


// The screen dumps of a window-manager log: the "| " rows after each
// "screen (show" line.
std::vector<std::string> ie_screen_dumps(const std::string& log) {
  std::vector<std::string> dumps;
  bool in = false;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line.rfind("screen (show", 0) == 0) {
      dumps.emplace_back();
      in = true;
    } else if (in && line.rfind("|", 0) == 0) {
      dumps.back() += line + "\n";
    } else {
      in = false;
    }
    at = end + 1;
  }
  return dumps;
}

// A preview cancelled in its language selection leaves the screen as it
// was: the editor's screen after it is the golden one it showed before.
TEST_F(IeScripted, PreviewCancelledLeavesTheScreenAsItWas) {
  std::vector<std::string> rows;
  EXPECT_EQ(edit("ie_call_log", "option=94\noption=278\noption=278\n", &rows), "init 1 1\ncall 99\nedit 1 126 0\n");
  const std::vector<std::string> dumps = ie_screen_dumps(log);
  ASSERT_GE(dumps.size(), 3u) << log;
  const std::string golden =
      "| Order entry\n| \n| Order no.\n| Text\n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n| \n"
      "|                                                                            Chg\n";
  EXPECT_EQ(dumps[0], golden);
  // The selection's screen, then the editor's as before.
  size_t sel = 0;
  while (sel < dumps.size() && dumps[sel].find("PREVIEW IN ANOTHER LANGUAGE") == std::string::npos) ++sel;
  while (sel < dumps.size() && dumps[sel].find("PREVIEW IN ANOTHER LANGUAGE") != std::string::npos) ++sel;
  ASSERT_LT(sel, dumps.size()) << log;
  EXPECT_EQ(dumps[sel], golden);
}


// Leaving a preview gives the outer editor back as it was: it is the last
// editor again, the nested one is no longer counted, its windows are
// there and its screen is the one it showed before the preview, and it
// goes on editing (typed over, END saves with 127). From a preview of a
// preview, each level hands back to the one below it.
TEST_F(IeScripted, LeavingAPreviewRestoresTheOuterEditor) {
  std::vector<std::string> rows;
  EXPECT_EQ(edit("ie_call_log",
                 "option=94\nvalue=3,14,\"FRA\" option=304\noption=94\nvalue=3,14,\"FRA\" option=304\n"
                 "option=278\noption=278\nvalue=1,1,\"Xrder entry\" option=304\noption=274\n",
                 &rows),
            "init 1 1\ncall 99\nedit 1 127 0\n");
  const size_t inner = log.find("preview ends: last editor of level 2, 2 open, 3 windows of level 2");
  ASSERT_NE(inner, std::string::npos) << log;
  const size_t outer = log.find("preview ends: last editor of level 1, 1 open, 3 windows of level 1", inner);
  EXPECT_NE(outer, std::string::npos) << log;
  // The outer editor's screen right after the previews is its first one.
  const std::vector<std::string> dumps = ie_screen_dumps(log);
  ASSERT_GE(dumps.size(), 2u) << log;
  const std::vector<std::string> after = ie_screen_dumps(log.substr(outer));
  ASSERT_FALSE(after.empty()) << log;
  EXPECT_EQ(after[0], dumps[0]);
  EXPECT_TRUE(shows(rows, "Xrder entry"));
}


}  // namespace
