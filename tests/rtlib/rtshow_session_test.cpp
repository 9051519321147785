// Whole sessions in which processes act on the show that serves them: an
// input process sets its own input time-out, which the scripted front end
// is handed with the next show and whose expiry ends that show; the same
// process asks for the item under a screen position
// (tests/data/ipshow-run.txt); and an installed "SHOW MORE MESSAGES", run
// by the show for the operator's 279, copies the show's messages
// (tests/data/numscr-more-0la.txt).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "screen/screen.h"
#include "support/session.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// IP TIMED sets a time-out of 5 seconds: its show hands the front end the
// time-out with key 272, the operator lets it expire (the scripted front
// end answers at once, as a front end whose clock ran out would), and the
// show ends with 272; the process shows again and the operator leaves
// with 274. At each option the image asks for the item at the key item's
// screen position and gets its information.
TEST(RtShowSession, TheProcessesTimeOutReachesTheShowAndItsItemIsFound) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "ipshow-run.txt"}), "");
  ChildResult setup = s.start("subr", "ip_setup", {}, "IPX");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string script = s.dir.file("replies.txt");
  write_file(script, "expired=1\noption=274\n");
  const std::string calls = s.dir.file("wm.log");
  ChildResult r = s.start("input", "ip_timed",
                          s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}}), "IPX");
  const std::string log = fs::exists(calls) ? read_file(calls) : "";
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  const std::vector<std::string> shows = lines_of(log, "fe show ");
  ASSERT_EQ(shows.size(), 2u) << log;
  EXPECT_THAT(shows[0], HasSubstr(" timeout=5 key=272 "));
  EXPECT_THAT(shows[0], HasSubstr(" expired -> key=272 type=1"));
  EXPECT_THAT(shows[1], HasSubstr(" timeout=5 key=272 "));
  EXPECT_THAT(shows[1], HasSubstr(" -> key=274 type=1"));
  const std::vector<std::string> shown = lines_of(log, "wm_show_new");
  ASSERT_EQ(shown.size(), 2u) << log;
  EXPECT_THAT(shown[0], HasSubstr(" key=272 "));
  EXPECT_THAT(shown[1], HasSubstr(" key=274 "));
  // The item information of the key item: the position asked for, one
  // row of four columns, an alphanumeric of four characters.
  const std::vector<std::string> info = xdb_records(s.dir.path(), "IPINFO", 48, "IPX");
  ASSERT_EQ(info.size(), 1u) << log;
  ASSERT_EQ(info[0].size(), 48u);
  EXPECT_EQ(info[0].substr(0, 4), "0001");
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(info[0].data());
  EXPECT_EQ(get_le32(rec + 4), 1u) << "RT_GET_ITEM's RETURN CODE";
  const wm::ItemInfo item = wm::item_info_get(rec + 8);
  EXPECT_EQ(item.scr, (wm::Pos{3, 5}));
  EXPECT_EQ(item.disp, (wm::Pos{1, 4}));
  EXPECT_EQ(item.disp_len, 4u);
  EXPECT_EQ(item.type, 1u);
}

// The operator types a quantity that does not convert: the show puts the
// conversion message on the message line with the more-messages text, and
// the operator's 279 runs the installation's "SHOW MORE MESSAGES", which
// copies that show's messages; then the operator types a quantity that
// converts and leaves.
TEST(RtShowSession, ShowMoreMessagesCopiesTheShowsMessages) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "numscr-run.txt", "numscr-more-0la.txt"}), "");
  const std::string script = s.dir.file("replies.txt");
  write_file(script, "value=2,8,12X option=274\nkey=279\nvalue=2,8,12 option=274\n");
  const std::string calls = s.dir.file("wm.log");
  ChildResult r = s.start("inquiry", "numscr", s.build_log({{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", calls}}));
  const std::string log = fs::exists(calls) ? read_file(calls) : "";
  ASSERT_EQ(r.status, 0) << r.out << r.err << log;
  EXPECT_EQ(s.log(), "0XY/01/XDB INQUIRY NUMSCR\n0LA/00/XDB INPUT SHOW MORE MESSAGES\n0XY/01/XDB SUBROUTINE MORE COPY\n")
      << r.err << log;
  EXPECT_EQ(read_file(s.dir.file("m")), "more 1\n");
  const std::vector<std::string> msgs = xdb_records(s.dir.path(), "MOREMSG", 209, "0XY", 209);
  ASSERT_GE(msgs.size(), 1u) << log;
  ASSERT_EQ(msgs[0].size(), 209u) << msgs[0];
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(msgs[0].data());
  EXPECT_EQ(get_le32(rec), 1u);
  const std::string text = msgs[0].substr(9);
  ASSERT_EQ(text.size(), 200u);
  const std::string words = text.substr(0, text.find_last_not_of(' ') + 1);
  EXPECT_THAT(words, HasSubstr("ERROR")) << log;
  // The message line of the show that ran it held that message.
  EXPECT_THAT(log, HasSubstr("message: " + words)) << log;
  // Back in the show the cursor stands where it stood: the operator's next
  // value goes into the item, and the process ends with it.
  EXPECT_THAT(log, Not(HasSubstr("refused"))) << log;
  const std::vector<std::string> recs = xdb_records(s.dir.path(), "NUMOUT", 8);
  ASSERT_EQ(recs.size(), 1u) << log;
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(recs[0].data()) + 4), 12u);
}

}  // namespace
