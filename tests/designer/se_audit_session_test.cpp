// The change audit, clear, restore and the save as a designer uses them:
// kivo in a tmux pane edits SE TARGET (written by kivo-mkdata, so without
// stamps), shows the added stamps, clears and restores the set, saves with
// option 13 and leaves with END; the STMT set on file is checked after.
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

bool audit_editor_shown(const std::string& shown) {
  return shown_row(shown, 1).rfind("SE TARGET", 0) == 0 && shown.find("Accessing Statements") == std::string::npos;
}

TEST(SeAuditSession, AuditViewClearRestoreAndSave) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "se-edit-run.txt", "se-save-run.txt"}), "");
  const std::string dir = s.dir.path();
  const std::vector<std::string> before = se_target_set(dir);
  ASSERT_EQ(before.size(), 40u) << (before.empty() ? "" : before[0]);
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "se_call_saved", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for(audit_editor_shown)) << p->capture();
    send_option(p, 98);
    ASSERT_TRUE(p->wait_for_text("VIEW AUDIT INFO")) << p->capture();
    EXPECT_NE(p->capture().find("2) Show Change Info"), std::string::npos) << p->capture();
    send_option(p, 1);
    // Every statement row shows that it was added before stamps existed,
    // ending at column 79.
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      for (int r = 2; r <= 19; ++r) {
        const std::string row = shown_row(s, r);
        if (row.size() < 79 || row.substr(79 - 26, 26) != "Added prior to version 2.0") return false;
      }
      return true;
    })) << p->capture();
    // A scroll key keeps the view; CLEAR leaves it and empties the list.
    p->send_keys("NPage");
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return shown_row(s, 2).find("Added prior to version 2.0") != std::string::npos &&
             shown_row(s, 2).find("L18") == std::string::npos;
    })) << p->capture();
    send_option(p, 10);
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return shown_row(s, 2).rfind("[END]", 0) == 0; }))
        << p->capture();
    EXPECT_EQ(p->capture().find("Added prior"), std::string::npos) << p->capture();
    send_option(p, 11);
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return shown_row(s, 2) == "      *        The statements the editor shows";
    })) << p->capture();
    send_option(p, 13);
    ASSERT_TRUE(p->wait_for([](const std::string& s) {
      return s.find("Saving Statements") == std::string::npos && s.find("7) Select") != std::string::npos &&
             shown_row(s, 2) == "      *        The statements the editor shows";
    })) << p->capture();
    p->send_keys("F4");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "saved 1 0 1\n") << read_file(dir + "/err.txt");
  // The set on file: the same statements at 100, 200, ..., no stamp.
  const std::vector<std::string> after = se_target_set(dir);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    const auto* a = reinterpret_cast<const uint8_t*>(after[i].data());
    const auto* b = reinterpret_cast<const uint8_t*>(before[i].data());
    EXPECT_EQ(get_le32(a + kStmtSeq), (i + 1) * 100);
    EXPECT_NE(get_le16(a + kStmtOpcode), 86);
    EXPECT_EQ(after[i].compare(0, kStmtSeq, before[i], 0, kStmtSeq), 0);
    EXPECT_EQ(after[i].compare(kStmtAdded, kStmtRecSize - kStmtAdded, before[i], kStmtAdded,
                               kStmtRecSize - kStmtAdded),
              0);
    EXPECT_EQ(get_le32(b + kStmtAdded), kStmtNoStamp);
  }
}

}  // namespace
