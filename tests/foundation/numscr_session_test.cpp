// A whole session converts what the operator types into a numeric item
// through the real show (tests/data/numscr-run.txt): input that does not
// convert is marked and asked again with its message on the message line,
// input that converts reaches the field, which the image's option event
// point writes into the native file NUMOUT. A lost link whose
// reconnection fails gives the show's caller 356.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "support/session.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

class NumScrSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s_.load({"orders-app.txt", "orders-run.txt", "numscr-run.txt"}), ""); }
  // Runs the process (NUMSCR) with a reply script; the window manager's log.
  std::string run(const std::string& replies, ChildResult* r) { return run_in(s_, replies, r); }
  std::string run_in(Session& s, const std::string& replies, ChildResult* r) const {
    const std::string script = s.dir.file("replies.txt");
    const std::string calls = s.dir.file("wm.log");
    fs::remove(calls);
    write_file(script, replies);
    *r = s.start("inquiry", proc_, s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}}));
    return fs::exists(calls) ? read_file(calls) : "";
  }
  // The rows the front end logged at show `n` (from 0), by row number.
  static std::vector<std::string> rows_at_show(const std::string& log, size_t n) {
    std::vector<std::string> rows;
    size_t shows = 0;
    for (const std::string& l : lines_of(log, "fe ")) {
      if (l.rfind("fe show ", 0) == 0 && ++shows > n) break;
      if (l.rfind("fe row ", 0) != 0) continue;
      if (std::stoul(l.substr(7)) == 1) rows.clear();
      rows.push_back(l);
    }
    return rows;
  }
  Session s_;
  std::string proc_ = "numscr";
};

TEST_F(NumScrSession, InputThatDoesNotConvertIsMarkedAndAskedAgain) {
  ChildResult r;
  const std::string log = run("value=2,8,12X option=274\nvalue=2,8,12 option=274\n", &r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(s_.log(), "0XY/01/XDB INQUIRY NUMSCR\n");
  // The process ended normally with the field converted from the second
  // answer.
  const std::vector<std::string> recs = xdb_records(s_.dir.path(), "NUMOUT", 8);
  ASSERT_EQ(recs.size(), 1u) << log;
  EXPECT_EQ(recs[0].substr(0, 4), "0001");
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[0].data()) + 4), 12u);
  const std::vector<std::string> shows = lines_of(log, "fe show ");
  ASSERT_EQ(shows.size(), 2u) << log;
  EXPECT_THAT(shows[0], HasSubstr(" value=2,8,12X -> key=274"));
  EXPECT_THAT(shows[1], HasSubstr(" value=2,8,12 -> key=274"));
  EXPECT_EQ(lines_of(log, "wm_show_new").size(), 1u) << "the show asked again itself\n" << log;
  // The second show's screen: the item marked as failing (0x0200) where
  // the value was typed, and the conversion message on the message line,
  // row 23 of the 24.
  const std::vector<std::string> rows = rows_at_show(log, 1);
  ASSERT_EQ(rows.size(), 24u) << log;
  const std::string& item_row = *std::find_if(rows.begin(), rows.end(), [](const std::string& l) {
    return l.find("12X") != std::string::npos;
  });
  const size_t marks = item_row.rfind('|');
  ASSERT_NE(marks, std::string::npos);
  bool marked = false;
  for (size_t at = item_row.find("=0x", marks); at != std::string::npos; at = item_row.find("=0x", at + 1))
    marked |= (std::stoul(item_row.substr(at + 1), nullptr, 16) & 0x0200) != 0;
  EXPECT_TRUE(marked) << item_row;
  const std::vector<std::string> first_rows = rows_at_show(log, 0);
  ASSERT_EQ(first_rows.size(), 24u);
  auto text_of = [](const std::string& row) {
    const size_t from = row.find('|') + 1;
    std::string t = row.substr(from, row.rfind('|') - from);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  };
  EXPECT_EQ(text_of(first_rows[22]), "") << "no message before the first answer";
  const std::string msg = text_of(rows[22]);
  EXPECT_THAT(msg, HasSubstr("ERROR")) << log;
  EXPECT_THAT(msg, HasSubstr("Not a number this field takes")) << log;
  EXPECT_EQ(rows[22].rfind("fe row 23 ", 0), 0u);
}

TEST_F(NumScrSession, ALostLinkThatIsNotReconnectedGivesTheCaller356) {
  ChildResult r;
  const std::string log = run("lost=0\n", &r);
  EXPECT_EQ(lines_of(log, "fe reconnect"), (std::vector<std::string>{"fe reconnect -> 0"})) << log;
  const std::vector<std::string> shown = lines_of(log, "wm_show_new");
  ASSERT_EQ(shown.size(), 1u) << log;
  EXPECT_THAT(shown[0], HasSubstr(" key=356 "));
  EXPECT_THAT(shown[0], HasSubstr(" -> 0"));
  // The process is cancelled as by the operator's 278: nothing written.
  EXPECT_EQ(xdb_records(s_.dir.path(), "NUMOUT", 8), (std::vector<std::string>{})) << log;
}

// SIGNSCR (tests/data/signscr-run.txt) shows a signed binary item of two
// bytes: a negative number typed into it reaches the field; one below the
// field's range is refused with the conversion's message and asked again;
// a reply whose text is longer than the item is refused whole, never cut
// to another number.
class SignedItemSession : public NumScrSession {
 protected:
  void SetUp() override {
    ASSERT_EQ(load(s_), "");
    proc_ = "signscr";
  }
  static std::string load(Session& s) {
    return s.load({"orders-app.txt", "orders-run.txt", "numscr-run.txt", "signscr-run.txt"});
  }
  // The values the process wrote under the key 0002.
  static std::vector<int32_t> written(const Session& s) {
    std::vector<int32_t> out;
    for (const std::string& rec : xdb_records(s.dir.path(), "NUMOUT", 8))
      if (rec.substr(0, 4) == "0002") out.push_back(int32_t(get_le32(reinterpret_cast<const uint8_t*>(rec.data()) + 4)));
    return out;
  }
};

TEST_F(SignedItemSession, NegativeNumbersReachTheField) {
  const struct {
    const char* typed;
    int32_t value;
  } cases[] = {{"-1", -1}, {"-32768", -32768}, {"32767", 32767}, {"1-", -1}};
  for (const auto& c : cases) {
    Session s;  // a session of its own: each run writes the one record 0002
    ASSERT_EQ(load(s), "");
    ChildResult r;
    const std::string log = run_in(s, std::string("value=2,8,") + c.typed + " option=274\n", &r);
    ASSERT_EQ(r.status, 0) << c.typed << r.out << r.err << log;
    EXPECT_EQ(written(s), std::vector<int32_t>{c.value}) << c.typed << "\n" << log;
  }
}

TEST_F(SignedItemSession, ANumberBelowTheRangeIsRefusedWithItsMessage) {
  ChildResult r;
  const std::string log = run("value=2,8,-32769 option=274\nvalue=2,8,-7 option=274\n", &r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(lines_of(log, "fe show ").size(), 2u) << log;
  EXPECT_THAT(log, HasSubstr("message: ERROR - Value is below the minimum")) << log;
  EXPECT_EQ(written(s_), std::vector<int32_t>{-7}) << log;
}

TEST_F(SignedItemSession, ATextLongerThanTheItemIsRefusedNotCut) {
  ChildResult r;
  const std::string log = run("value=2,8,-327680 option=274\n", &r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_THAT(log, HasSubstr(" value=2,8 refused: 7 characters for an item of 6 places")) << log;
  EXPECT_EQ(written(s_), std::vector<int32_t>{0}) << "the item kept its empty value\n" << log;
}

// Both descriptions compile "0XY" 01, the second after the first: the
// first one's process still runs on its compiled work field and file.
TEST_F(SignedItemSession, TheFirstCompiledProcessRunsAfterTheSecondCompile) {
  proc_ = "numscr";
  ChildResult r;
  const std::string log = run("value=2,8,12 option=274\n", &r);
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> recs = xdb_records(s_.dir.path(), "NUMOUT", 8);
  ASSERT_EQ(recs.size(), 1u) << log;
  EXPECT_EQ(recs[0].substr(0, 4), "0001");
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[0].data()) + 4), 12u);
}

}  // namespace
