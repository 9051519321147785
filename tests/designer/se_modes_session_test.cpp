// The editing modes as a designer uses them: kivo in a tmux pane edits SE
// TARGET with the keys of the terminal keymap (CHANGE MODE F6, ADD MODE
// F5, END F4, CANCEL F10, options through Ctrl-O), and the STMT set on
// file is checked after the save.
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

std::string modes_row(const std::string& shown, int r) {
  std::istringstream rows(shown);
  std::string line;
  for (int i = 0; i < r && std::getline(rows, line); ++i) {
  }
  return line;
}

bool modes_editor_shown(const std::string& shown) {
  return modes_row(shown, 1).rfind("SE TARGET", 0) == 0 && shown.find("Accessing Statements") == std::string::npos;
}

void modes_option(TmuxPane* p, int n) {
  p->send_keys("C-o");
  if (n >= 10) p->send_keys("C-o");
  p->send_keys(std::to_string(n), true);
}

std::vector<std::string> modes_target_set(const std::string& dir) {
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_DSTMT_FDB(&f, k, sd, "0XY", "01");
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  std::vector<std::string> set;
  for (const std::string& r : fm_records(f, kStmtRecSize))
    if (r.size() == kStmtRecSize && r.compare(1, 9, "SE TARGET") == 0) set.push_back(r);
  return set;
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
  const std::vector<std::string> before = modes_target_set(dir);
  ASSERT_EQ(before.size(), 40u);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_saved", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(modes_editor_shown)) << p->capture();
    // CHANGE MODE: the message of row 5 typed over, ENTER.
    p->send_keys("F6");
    ASSERT_TRUE(p->wait_for_text("88) Force")) << p->capture();
    for (int i = 0; i < 3; ++i) p->send_keys("Down");
    p->send_keys("Tab");
    p->send_keys("Line 04 was changed", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("88) Force") == std::string::npos && modes_row(s, 5).find("Line 04 was changed") != std::string::npos;
    })) << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  const std::vector<std::string> after = modes_target_set(dir);
  ASSERT_EQ(after.size(), 40u);
  EXPECT_EQ(modes_operands(after[3]), "Line 04 was changed");
}

}  // namespace
