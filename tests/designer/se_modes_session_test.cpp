// The editing modes as a designer uses them: kivo in a tmux pane edits SE
// TARGET with the keys of the terminal keymap (CHANGE MODE F6, ADD MODE
// F5, END F4, CANCEL F10, options through Ctrl-O), and the STMT set on
// file is checked after the save. As from a design screen, the editor runs
// under an input process (SE DESIGN), whose status line shows the editor's
// mode text, and the session's user has a USER record.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <sstream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"
#include "support/fmdata.h"
#include "support/datadir.h"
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
  // The session's user: this process's login, user id DSG.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  std::ofstream(s.dir.file("users.txt")) << "file USER\nrec 0=DSG \"3=" << pw->pw_name << "\" 266=1\n";
  ASSERT_EQ(load_data_dir(dir, s.dir.file("users.txt")), "");
  const std::vector<std::string> before = se_target_set(dir);
  ASSERT_EQ(before.size(), 40u);
  TmuxPane pane;
  uint8_t t0[8], t1[8];
  os_kivo_time(t0);
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_design", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(modes_editor_shown)) << p->capture();
    // CHANGE MODE: the message of row 5 typed over, ENTER.
    p->send_keys("F6");
    ASSERT_TRUE(p->wait_for_text("88) Force")) << p->capture();
    ASSERT_TRUE(p->wait_for_text("Mode: Chg")) << p->capture();
    for (int i = 0; i < 3; ++i) p->send_keys("Down");
    p->send_keys("Tab");
    p->send_keys("Line 04 CHANGED TOO", true);
    p->send_keys("Enter");
    // The set is changed: the status line shows "Chg*".
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("88) Force") == std::string::npos && shown_row(s, 5).find("Line 04 CHANGED") != std::string::npos &&
             s.find("Chg*") != std::string::npos;
    })) << p->capture();
    // ADD MODE on row 5: "S" and its operands typed (the field SELABEL of
    // "0XY" set to the constant NEW), ENTER; the next insert, a row lower,
    // is cancelled.
    p->send_keys("F5");
    ASSERT_TRUE(p->wait_for_text("Execute Insert")) << p->capture();
    p->send_keys("S", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return shown_row(s, 5).find(" SET      ...") != std::string::npos; }))
        << p->capture();
    p->send_keys("Tab");
    p->send_keys("0XY", true);  // a full field moves on by itself
    p->send_keys("SELABEL", true);
    p->send_keys("Tab");
    p->send_keys("Tab");
    p->send_keys("Tab");
    p->send_keys("NEW", true);
    p->send_keys("Enter");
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
    ASSERT_NE(p->capture().find("Chg*"), std::string::npos) << p->capture();
    p->send_keys("F4");
  }, "input"));
  os_kivo_time(t1);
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
  EXPECT_EQ(after[5].substr(kStmtOperands + 4, 10), "0XYSELABEL");
  EXPECT_EQ(modes_operands(after[6]), "Line 04 REPLACED TOO");
  for (size_t i : {size_t(0), size_t(1), size_t(5)}) EXPECT_NE(stamp(i, kStmtAdded), kStmtNoStamp) << i;
  for (size_t i : {size_t(2), size_t(3), size_t(4), size_t(7)}) {
    EXPECT_EQ(stamp(i, kStmtAdded), kStmtNoStamp) << i;
    EXPECT_EQ(stamp(i, kStmtChanged), kStmtNoStamp) << i;
  }
  // Stamped with the session's user and the editor's start.
  const auto at = [](const uint8_t* t) { return (uint64_t(get_le32(t)) << 32) | get_le32(t + 4); };
  const uint64_t started = at(reinterpret_cast<const uint8_t*>(after[5].data()) + kStmtAdded);
  EXPECT_GE(started, at(t0));
  EXPECT_LE(started, at(t1));
  for (size_t i : {size_t(0), size_t(1), size_t(5)}) {
    EXPECT_EQ(after[i].compare(kStmtAdded, 8, after[5], kStmtAdded, 8), 0) << i;
    EXPECT_EQ(after[i].substr(kStmtAddedBy, 3), "DSG") << i;
  }
  EXPECT_EQ(after[6].compare(kStmtChanged, 8, after[5], kStmtAdded, 8), 0);
  EXPECT_EQ(after[6].substr(kStmtChangedBy, 3), "DSG");
}

// CHANGE MODE where the parse of an unchanged row gives it another opcode
// (a MESSAGE file spelling BEG AT as "GOTO", so the row GOTO HERE02 reads
// back as a BEG AT of an application "HER" that does not exist) and the
// row is refused: its highlight names only the items the window drew for
// the row, the session goes on, CANCEL restores the row and END leaves
// the set as it was.
TEST(SeModesSession, ARowRefusedWithAnotherOpcodeIsHighlightedOverItsItems) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt", "se-save-run.txt"}), "");
  const std::string dir = s.dir.path();
  const std::vector<std::string> before = se_target_set(dir);
  ASSERT_EQ(before.size(), 40u);
  ASSERT_EQ(mkdir((dir + "/msgs").c_str(), 0755), 0);
  {
    std::ifstream in(KIVO_SOURCE_DIR "/src/session/messages/ENG.txt");
    std::ofstream out(dir + "/msgs/ENG.txt");
    std::string line;
    bool swapped = false;
    while (std::getline(in, line)) {
      if (line == "105060 0 BEG AT") {
        line = "105060 0 GOTO";
        swapped = true;
      }
      out << line << "\n";
    }
    ASSERT_TRUE(swapped);
  }
  // The MESSAGE file written anew from that source.
  for (const char* part : {"/00/0LA/Data/MESSAGE.dat", "/00/0LA/Data/MESSAGE.key"})
    ASSERT_EQ(unlink((dir + part).c_str()), 0) << part;
  std::ofstream(dir + "/msgs/load.txt") << "messages " << dir << "/msgs/ENG.txt 00\n";
  ASSERT_EQ(load_data_dir(dir, dir + "/msgs/load.txt"), "");
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_design", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(modes_editor_shown)) << p->capture();
    p->send_keys("F6");
    ASSERT_TRUE(p->wait_for_text("88) Force")) << p->capture();
    p->send_keys("Enter");
    // Refused (the warning of an application APPL lacks), still in CHANGE
    // MODE.
    ASSERT_TRUE(p->wait_for_text("Application does not exist")) << p->capture();
    ASSERT_NE(p->capture().find("88) Force"), std::string::npos) << p->capture();
    p->send_keys("F10");
    ASSERT_TRUE(p->wait_for_text("7) Select")) << p->capture();
    ASSERT_NE(shown_row(p->capture(), 3).find("GOTO     HERE02"), std::string::npos) << p->capture();
    p->send_keys("F4");
  }, "input"));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/err.txt").find("wm_upd_chr"), std::string::npos) << read_file(dir + "/err.txt");
  // The statements as they were (saved again at 100, 200, ...).
  const std::vector<std::string> after = se_target_set(dir);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].substr(kStmtOpcode, 2), before[i].substr(kStmtOpcode, 2)) << i;
    EXPECT_EQ(after[i].substr(kStmtOperands, 64), before[i].substr(kStmtOperands, 64)) << i;
  }
}

}  // namespace
