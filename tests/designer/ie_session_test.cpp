// The image editor as a designer uses it: kivo started from a shell in a
// tmux pane runs a SUBR of the sample application that opens the editor
// on an image of ORDER ENTRY (",IE_INIT") and calls ",IE_EDIT" until it
// ends; the keys go to the pane, the screen is read back, and what the
// session leaves is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scripted.h"
#include "support/session.h"
#include "support/tmux.h"
#include "designer_fixture.h"

namespace {

// The bytes of every ROW, ITEM and CHR design file under the directory,
// in path order.
std::string design_files(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && (name.rfind("ROW.", 0) == 0 || name.rfind("ITEM.", 0) == 0 || name.rfind("CHR.", 0) == 0))
      paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::string all;
  for (const std::string& p : paths) all += p + "\n" + read_file(p);
  return all;
}


bool has(const std::string& shown, const char* text) { return shown.find(text) != std::string::npos; }

class IeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ie-edit-run.txt"}), "");
    dir = s.dir.path();
    before = design_files(dir);
    ASSERT_FALSE(before.empty());
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "err.txt:\n" << read_file(dir + "/err.txt");
  }
  Session s;
  std::string dir, before;
};

// The designer sees the image's row text in change mode, asks for the
// cursor's row and column (OPTION 3), types over the first row (the
// image is changed), and leaves with CANCEL: 126, and the design files as
// they were.
TEST_F(IeSession, ShowsTypesAndCancels) {
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "ie_call", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return has(s, "Order entry") && has(s, "Chg"); }))
        << p->capture();
    const std::string shown = p->capture();
    EXPECT_TRUE(has(shown, "Order no.")) << shown;
    EXPECT_TRUE(has(shown, "Text")) << shown;
    EXPECT_FALSE(has(shown, "Chg*")) << shown;
    p->send_keys("C-o");
    p->send_keys("3", true);
    EXPECT_TRUE(p->wait_for([](const std::string& s) {
      return has(s, "Row/Col") && has(s, "Row = 001") && has(s, "Col = 001");
    })) << p->capture();
    p->send_keys("X", true);
    p->send_keys("Enter");
    EXPECT_TRUE(p->wait_for([](const std::string& s) {
      return has(s, "Chg*") && has(s, "Xrder entry") && !has(s, "Row/Col");
    })) << p->capture();
    p->send_keys("F10");  // CANCEL
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "init 1\nedit 1 126\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(design_files(dir), before);
}

// An application the designer may not change opens in inquiry; a key
// that would change the image (OPTION 0) says so, and CANCEL leaves.
TEST_F(IeSession, FrozenApplicationOpensInInquiry) {
  TmuxPane pane;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "ie_call_ro", [](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return has(s, "Order entry") && has(s, "Inq"); }))
        << p->capture();
    p->send_keys("C-o");
    p->send_keys("0", true);
    EXPECT_TRUE(p->wait_for_text("Not allowed on this item or in this mode")) << p->capture();
    p->send_keys("F10");
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "init 1\nfrozen 1 126\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(design_files(dir), before);
}

// IE_INIT refuses, opening nothing and saying why: an application APPL
// lacks, an image over the row-text table's 50 rows.
TEST_F(IeSession, RefusedOpensNothing) {
  const struct {
    const char* proc;
    const char* out;
    const char* says;
  } cases[] = {
      {"ie_call_bad", "init 0\n", "application QQQ 01 is not known"},
      {"ie_call_big", "init 0\n", "51 rows by 40 columns is over the editor's limit of 50 rows by 250 columns"},
  };
  for (const auto& c : cases) {
    ChildResult r;
    EXPECT_EQ(s.start_writing(c.proc, &r), c.out) << c.proc << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(design_files(dir), before);
    std::filesystem::remove(dir + "/run.out");
  }
}

// The designer types over the first row and saves with OPTION 16: the
// design files change while the editor stays open with "Chg*"; END then
// saves again and leaves with 127.
TEST_F(IeSession, OptionSixteenSavesAndEndLeaves) {
  TmuxPane pane;
  std::string saved;
  ASSERT_NO_FATAL_FAILURE(run_in_pane(&pane, dir, "ie_call", [&](TmuxPane* p) {
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return has(s, "Order entry") && has(s, "Chg"); }))
        << p->capture();
    p->send_keys("X", true);
    p->send_keys("Enter");
    ASSERT_TRUE(p->wait_for([](const std::string& s) { return has(s, "Chg*") && has(s, "Xrder entry"); }))
        << p->capture();
    p->send_keys("C-o");
    p->send_keys("C-o");  // a two-digit option
    p->send_keys("16", true);
    EXPECT_TRUE(p->wait_for([&](const std::string&) {
      saved = design_files(dir);
      return saved != before;
    })) << p->capture();
    EXPECT_TRUE(has(p->capture(), "Chg*")) << p->capture();
    p->send_keys("F4");  // END
  }));
  EXPECT_EQ(read_file(dir + "/status.txt"), "0\n") << read_file(dir + "/err.txt");
  EXPECT_EQ(read_file(dir + "/run.out"), "init 1\nedit 1 127\n") << read_file(dir + "/err.txt");
  EXPECT_NE(saved.find("Xrder entry"), std::string::npos);
  EXPECT_NE(design_files(dir).find("Xrder entry"), std::string::npos);
}

}  // namespace
