// The files that drive a session's headless window manager from outside:
// the reply script (KIVO_WM_SCRIPT) and the call log (KIVO_WM_LOG).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/cv_elem_fixture.h"
#include "support/tempdir.h"
#include "tmnet_fixture.h"
#include "wm1fixture.h"
#include "wmfixture.h"
#include "support/screen_model.h"

namespace {

class WmScript : public WmCallsFixture {
 protected:
  void TearDown() override {
    unsetenv("KIVO_WM_SCRIPT");
    unsetenv("KIVO_WM_LOG");
    WmCallsFixture::TearDown();
  }
  TempDir dir;
};

TEST_F(WmScript, ReplyLines) {
  struct Case {
    const char* line;
    bool ok;
    int32_t key, option, row, col, occ, reg, s0, s1;
    std::vector<std::string> keys;
    std::vector<std::string> typed;  // "row,col:text"
  } cases[] = {
      {"key=13", true, 13, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"option=274 key=2", true, 2, 274, 0, 0, 0, 0, 0, 0, {}, {}},
      {"row=5 col=12 occ=2 reg=3 scroll=1,-4", true, 0, 0, 5, 12, 2, 3, 1, -4, {}, {}},
      {"keys=A1,B2", true, 0, 0, 0, 0, 0, 0, 0, 0, {"A1", "B2"}, {}},
      {"value=3,10,ACME key=13", true, 13, 0, 0, 0, 0, 0, 0, 0, {}, {"3,10:ACME"}},
      {"value=3,10,\"ACME LTD\" value=4,1,7", true, 0, 0, 0, 0, 0, 0, 0, 0, {}, {"3,10:ACME LTD", "4,1:7"}},
      {"colour=3", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key=x", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"value=3,\"A\"", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      // A word's value never reaches back into an earlier word.
      {"keys=, value=1", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"keys=A,B value=1,2", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"keys=, value=1,2,X", true, 0, 0, 0, 0, 0, 0, 0, 0, {}, {"1,2:X"}},
      {"value=1 ,2,X", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key=99999999999", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key=-2147483648 option=2147483647", true, -2147483647 - 1, 2147483647, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key= 5", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"=5", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
      {"key 5=x", false, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    WmShowReply r;
    ASSERT_EQ(wm_parse_reply(c.line, &r), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(r.key, c.key) << c.line;
    EXPECT_EQ(r.option, c.option) << c.line;
    EXPECT_EQ(r.row, c.row) << c.line;
    EXPECT_EQ(r.col, c.col) << c.line;
    EXPECT_EQ(r.occurrence, c.occ) << c.line;
    EXPECT_EQ(r.region, c.reg) << c.line;
    EXPECT_EQ(r.scroll[0], c.s0) << c.line;
    EXPECT_EQ(r.scroll[1], c.s1) << c.line;
    EXPECT_EQ(r.keys, c.keys) << c.line;
    std::vector<std::string> typed;
    for (const WmTyped& t : r.typed) typed.push_back(std::to_string(t.row) + "," + std::to_string(t.col) + ":" + t.text);
    EXPECT_EQ(typed, c.typed) << c.line;
  }
}

// A line refused names the word that is wrong.
TEST_F(WmScript, ARefusedLineNamesItsWord) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"key=13 colour=3", "unknown word colour"},
      {"key=13 option=x", "bad option (a number expected): option=x"},
      {"keys=, value=1", "bad value (ROW,COL,TEXT expected): value=1"},
      {"scroll=1", "bad scroll (two numbers A,B expected): scroll=1"},
      {"slct=1,2", "bad slct (KIND,N1,N2,N3,TEXT expected): slct=1,2"},
      {"key=1 13", "word without '=': 13"},
  };
  for (const auto& c : cases) {
    WmShowReply r;
    std::string why;
    EXPECT_FALSE(wm_parse_reply(c.line, &r, &why)) << c.line;
    EXPECT_EQ(why, c.why) << c.line;
  }
}

TEST_F(WmScript, ShowsTakeTheScriptAfterTheQueuedRepliesAndTheLogGoesToItsFile) {
  std::string script = dir.file("replies");
  std::string log = dir.file("calls.log");
  write_file(script, "# the operator\n\nkey=13 option=274\nvalue=2,5,\"ACME LTD\" key=13\n");
  setenv("KIVO_WM_SCRIPT", script.c_str(), 1);
  setenv("KIVO_WM_LOG", log.c_str(), 1);
  screen_standin_reset();
  screen_standin_push_key(7);
  // The replies as the scripted front end takes them at its shows.
  WmShowReply r;
  ASSERT_TRUE(wm_front_reply(&r));
  EXPECT_EQ(r.key, 7);
  r = {};
  ASSERT_TRUE(wm_front_reply(&r));
  EXPECT_EQ(r.option, 274);
  EXPECT_TRUE(r.has_option);
  r = {};
  ASSERT_TRUE(wm_front_reply(&r));
  ASSERT_EQ(r.typed.size(), 1u);
  EXPECT_EQ(r.typed[0].text, "ACME LTD");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(wm_front_reply(&r));  // the script has ended
  testing::internal::GetCapturedStderr();
  wm_log("wm_init");
  std::string want;
  for (const std::string& l : screen_standin_calls()) want += l + "\n";
  EXPECT_EQ(read_file(log), want);
  struct stat st{};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A script that is missing, runs out or holds a line it cannot read ends
// with words that name it and the line, once, on standard error and in
// the call log; no reply comes after it.
TEST_F(WmScript, AScriptThatCannotAnswerSaysWhyOnce) {
  using namespace std::string_literals;
  std::string script = dir.file("replies");
  const struct {
    bool exists;       // the script is written with `text`
    std::string text;
    const char* path;  // the script named, when not `script`
    int replies;
    std::string why;
  } cases[] = {
      {false, "", nullptr, 0, " cannot be opened: No such file or directory"},
      {true, "", nullptr, 0, " holds no reply"},
      {true, "# only a comment\n\n", nullptr, 0, " holds no reply"},
      {true, "key=13\n# end\nkey=2\n", nullptr, 2, " has no reply left after line 3"},
      {true, "key=13\nkey=13 colour=3\nkey=2\n", nullptr, 1, " line 2: unknown word colour"},
      {true, "key=13\nkeys=, value=1\n", nullptr, 1, " line 2: bad value (ROW,COL,TEXT expected): value=1"},
      {true, "key=1\nkey=2\0\n"s, nullptr, 1, " line 2 holds a NUL byte"},
      {true, "key=13\n" + std::string(4097, 'k') + "\n", nullptr, 1, " line 2 is longer than 4096 bytes"},
      {false, "", "/dev/zero", 0, " is no regular file"},
  };
  for (const auto& c : cases) {
    std::string path = c.path != nullptr ? c.path : script;
    ::unlink(script.c_str());
    if (c.exists) write_file(script, c.text);
    setenv("KIVO_WM_SCRIPT", path.c_str(), 1);
    screen_standin_reset();
    testing::internal::CaptureStderr();
    WmShowReply r;
    int replies = 0;
    while (replies < 10 && wm_front_reply(&r)) ++replies;
    EXPECT_FALSE(wm_front_reply(&r));
    std::string err = testing::internal::GetCapturedStderr();
    std::string want = "kivo: reply script " + path + c.why;
    EXPECT_EQ(replies, c.replies) << want;
    EXPECT_EQ(err, want + "\n");
    EXPECT_EQ(screen_standin_calls(), std::vector<std::string>{want});
  }
}

// A FIFO named as the script, with nobody to write it, is refused at the
// first reply that is asked of it, without waiting for a writer.
TEST_F(WmScript, AFifoNamedAsTheScriptIsRefusedWithoutWaiting) {
  const std::string fifo = dir.file("replies.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("KIVO_WM_SCRIPT", fifo.c_str(), 1);
  OtherEnd session([] {
    screen_standin_reset();
    testing::internal::CaptureStderr();
    WmShowReply r;
    const bool replied = wm_front_reply(&r);
    return (replied ? "replied: " : "no reply: ") + testing::internal::GetCapturedStderr();
  });
  EXPECT_EQ(session.wait_within(60), "no reply: kivo: reply script " + fifo + " is no regular file\n");
}

TEST_F(WmScript, ALogNamedThroughASymbolicLinkIsNotWritten) {
  std::string target = dir.file("elsewhere");
  write_file(target, "kept\n");
  std::string link = dir.file("calls.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  setenv("KIVO_WM_LOG", link.c_str(), 1);
  screen_standin_reset();
  wm_log("wm_init");
  EXPECT_EQ(read_file(target), "kept\n");
}

}  // namespace

namespace {

class WmScriptModel : public WmShowFixture {
 protected:
  void TearDown() override {
    unsetenv("KIVO_WM_LOG");
    WmShowFixture::TearDown();
  }
  TempDir dir;
};

// A show paints the window manager's windows into the view of the call log:
// each placed region's rows at its place on the surface, and none of a
// region without a cell; a watcher reads the model the show found.
TEST_F(WmScriptModel, AShowPaintsTheWindowManagersPlacedRegions) {
  std::string log = dir.file("calls.log");
  setenv("KIVO_WM_LOG", log.c_str(), 1);
  screen_standin_reset();
  wm::SrfDef sd;
  wm::Tsrf* srf = wm::WM_CREATE_SRF(&sd, 2);
  ASSERT_NE(srf, nullptr);
  wm::WndDef one;
  wm::INIT_WND(&one, 2, 3, 2, 6, 0);
  wm::Twnd* w1 = wm::WM_ATTACH(&one, srf, 2);
  ASSERT_NE(w1, nullptr);
  ASSERT_EQ(wm::wm_write_reg(w1, "ABCDEFghijkl", nullptr, nullptr), 1);
  wm::WndDef two;
  wm::INIT_WND(&two, 5, 1, 2, 4, 0);
  two.scroll_type = 1;
  two.reg_size = {1, 4};
  wm::Twnd* w2 = wm::WM_ATTACH(&two, srf, 2);
  ASSERT_NE(w2, nullptr);
  for (const char* text : {"AAAA", "BBBB", "CCCC"}) ASSERT_EQ(wm::wm_write_reg(w2, text, nullptr, nullptr), 1);
  std::vector<WmModelView> shows;
  screen_watch_shows([&](const WmModelView& v) { shows.push_back(v); });
  WmShowInfo show{};
  show.mode = 2;
  show.srf = srf->handle;
  ASSERT_EQ(wm_show(&show, nullptr), 1);
  screen_watch_shows(nullptr);
  // The view of the show among the front end's own lines ("fe ...") and
  // the window manager's region writes ("region ...").
  std::string view;
  {
    std::istringstream in(read_file(log));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("fe ", 0) != 0 && l.rfind("region 0x", 0) != 0) view += l + "\n";
  }
  EXPECT_EQ(view, "screen (show of surface " + std::to_string(srf->handle) +
                                "):\n| \n|   ABCDEF\n|   ghijkl\n| \n| AAAA\n| BBBB\nwm_show 2\n");
  ASSERT_EQ(shows.size(), 1u);
  ASSERT_EQ(shows[0].windows.size(), 2u);
  // The third region is in the window without a cell.
  EXPECT_EQ(shows[0].windows[1].regions, (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));
  // A scope that ends takes the window manager's windows and surfaces of
  // that level; an outer level's stay.
  wm::WndDef outer;
  wm::INIT_WND(&outer, 1, 1, 1, 5, 0);
  wm::Twnd* kept = wm::WM_ATTACH(&outer, nullptr, 1);
  ASSERT_NE(kept, nullptr);
  wm::wm_clr_scope(2);
  const WmModelView after = screen_model_view();
  ASSERT_EQ(after.windows.size(), 1u);
  EXPECT_EQ(after.windows[0].handle, kept->handle);
  EXPECT_TRUE(after.surfaces.empty());
}

}  // namespace
