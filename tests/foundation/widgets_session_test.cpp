// A whole session fills the image's widgets: kivo runs WIDGETSHOW
// (tests/data/widgets-show.txt, beside tests/data/widgets-run.txt), an
// inquiry process whose image has a button and an item widget, on the headless
// window manager with a reply script that leaves at once. Before the image
// is shown its pre-display event point copies every "--- WIDGET" record
// into the native file WDGOUT, where the test finds the compiled places,
// names and labels; the scripted operator selects two keys, which the
// image's option event point finds in "--- SLCTKEYS" and copies too.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "support/session.h"

namespace {

TEST(WidgetsSession, TheImagesWidgetsReachTheWidgetFile) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "widgets-run.txt", "widgets-show.txt"}), "");
  const std::string script = s.dir.file("widgets-replies.txt");
  write_file(script, "option=274 slct=7,12,0,0,SEL1 slct=8,13,0,0,\"SEL2 TWO\"\n");
  const std::string build = s.dir.file("build.log");
  ChildResult r = s.start("inquiry", "widgetshow", {{"KIVO_EM_BLD_LOG", build}, {"KIVO_WM_SCRIPT", script},
                         {"KIVO_WM_LOG", s.dir.file("widgets-calls.log")}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Each record: name, label, kind, row and column, enabled character.
  std::map<std::string, std::string> got;
  for (const std::string& rec : xdb_records(s.dir.path(), "WDGOUT", 67)) {
    if (rec.size() < 67) {
      ADD_FAILURE() << rec;
      continue;
    }
    auto word = [&](size_t at) { return std::to_string(int32_t(get_le32(reinterpret_cast<const uint8_t*>(rec.data() + at)))); };
    std::string name = rec.substr(4, 30);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string label = rec.substr(34, 20);
    label.erase(label.find_last_not_of(' ') + 1);
    got[name] = label + "|" + word(54) + "|" + word(58) + "," + word(62) + "|" + rec.substr(66, 1);
  }
  // The button and the item widget at their compiled places, and the row
  // label the image's text "CODE" became (kind 4, no name); then the two
  // keys the operator selected, with their kinds and first numbers.
  const std::map<std::string, std::string> want = {{"PRINT", "Print|6|6,3| "},  {"CODEW", "|5|4,8| "},
                                                   {"", "CODE|4|4,3| "},        {"SEL1", "KEY|7|12,0|S"},
                                                   {"SEL2 TWO", "KEY|8|13,0|S"}};
  EXPECT_EQ(got, want) << r.out << r.err << (std::filesystem::exists(build) ? read_file(build) : "")
                       << read_file(s.dir.file("widgets-calls.log"));
}

}  // namespace
