// The editing modes as a designer uses them: kivo in a tmux pane edits SE
// TARGET with the keys of the terminal keymap (CHANGE MODE F6, ADD MODE
// F5, END F4, CANCEL F10, options through Ctrl-O), and the STMT set on
// file is checked after the save. (The session runs the editor from a
// subroutine without an input process, so no status line shows the mode
// text; SeModes.StatusArea checks it.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "formats/design.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"
#include "support/tmux.h"
#include "designer_fixture.h"

namespace {

bool modes_editor_shown(const std::string& shown) {
  return shown_row(shown, 1).rfind("SE TARGET", 0) == 0 && shown.find("Accessing Statements") == std::string::npos;
}

std::string modes_operands(const std::string& rec) {
  std::string t = rec.substr(kStmtOperands, 64);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  return t;
}

TEST(SeModesSession, EditInsertCopySearchReplaceAndSave) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt", "se-save-run.txt"}), "");
  const std::string dir = s.dir.path();
  const std::vector<std::string> before = se_target_set(dir);
  ASSERT_EQ(before.size(), 40u);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_saved", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(modes_editor_shown)) << p->capture();
    // CHANGE MODE: the message of row 5 typed over, ENTER.
    p->send_keys("F6");
    ASSERT_TRUE(p->wait_for_text("88) Force")) << p->capture();
    for (int i = 0; i < 3; ++i) p->send_keys("Down");
    p->send_keys("Tab");
    p->send_keys("Line 04 CHANGED TOO", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("88) Force") == std::string::npos && shown_row(s, 5).find("Line 04 CHANGED") != std::string::npos;
    })) << p->capture();
    // ADD MODE on row 5: "S", its operands forced (option 88); the next
    // insert, a row lower, is cancelled.
    p->send_keys("F5");
    ASSERT_TRUE(p->wait_for_text("Execute Insert")) << p->capture();
    p->send_keys("S", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return shown_row(s, 5).find(" SET      ...") != std::string::npos; }))
        << p->capture();
    send_option(p, 88);
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return shown_row(s, 6).find("........") != std::string::npos && shown_row(s, 7).find("Line 04 CHANGED") != std::string::npos;
    })) << p->capture();
    p->send_keys("F10");
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("Execute Insert") == std::string::npos && shown_row(s, 7).find("GOTO     HERE05") != std::string::npos;
    })) << p->capture();
    // Copy of the first two statements in front of the first.
    for (int i = 0; i < 3; ++i) p->send_keys("Up");
    send_option(p, 3);
    ASSERT_TRUE(p->wait_for_text("Copy Through What?")) << p->capture();
    p->send_keys("Down");
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("Copy To Where?")) << p->capture();
    p->send_keys("Up");
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("Copy To Where?") == std::string::npos && shown_row(s, 4).find("The statements the editor") != std::string::npos;
    })) << p->capture();
    // Search for the changed text, then replace it.
    send_option(p, 4);
    ASSERT_TRUE(p->wait_for_text("Search For")) << p->capture();
    p->send_keys("CHANGED", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("RETURN To Begin")) << p->capture();
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("Last Occurrence of String Already on Screen")) << p->capture();
    p->send_keys("F10");
    ASSERT_TRUE(p->wait_for_text("7) Select")) << p->capture();
    send_option(p, 5);
    ASSERT_TRUE(p->wait_for_text("OLD =")) << p->capture();
    p->send_keys("Tab");
    p->send_keys("REPLACED", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("Perform Replacement")) << p->capture();
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for_text("Last Occurrence of String Already on Screen")) << p->capture();
    p->send_keys("F10");
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return s.find("7) Select") != std::string::npos; }))
        << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  // The copies, the old set with the new SET and the changed message, at
  // 100, 200, ...; the stamps of the editor's start and the session's user.
  const std::vector<std::string> after = se_target_set(dir);
  ASSERT_EQ(after.size(), 43u);
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(after[i].data()) + kStmtSeq), (i + 1) * 100) << i;
  auto op = [&](size_t i) { return get_le16(reinterpret_cast<const uint8_t*>(after[i].data()) + kStmtOpcode); };
  auto stamp = [&](size_t i, size_t at) { return get_le32(reinterpret_cast<const uint8_t*>(after[i].data()) + at); };
  EXPECT_EQ(modes_operands(after[0]), modes_operands(before[0]));
  EXPECT_EQ(op(1), op(3));
  EXPECT_EQ(modes_operands(after[2]), modes_operands(before[0]));
  EXPECT_EQ(op(5), 69);
  EXPECT_EQ(modes_operands(after[6]), "Line 04 REPLACED TOO");
  for (size_t i : {size_t(0), size_t(1), size_t(5)}) EXPECT_NE(stamp(i, kStmtAdded), kStmtNoStamp) << i;
  for (size_t i : {size_t(2), size_t(3), size_t(4), size_t(7)}) {
    EXPECT_EQ(stamp(i, kStmtAdded), kStmtNoStamp) << i;
    EXPECT_EQ(stamp(i, kStmtChanged), kStmtNoStamp) << i;
  }
  EXPECT_EQ(after[6].compare(kStmtChanged, 8, after[5], kStmtAdded, 8), 0);
  EXPECT_EQ(after[6].compare(kStmtChangedBy, 3, after[5], kStmtAddedBy, 3), 0);
  EXPECT_NE(stamp(6, kStmtChanged), kStmtNoStamp);
}

}  // namespace
