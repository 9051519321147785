// The show cycle on real windows and the scripted front end: what the
// front end is asked and answers, the keys the window manager answers
// itself, the conversion of typed input with its marks and messages, the
// time-out, a lost link, the boxes of a show, the status area and the
// memory dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/foundation_testseam.h"
#include "screen/screen_testseam.h"
#include "session/la.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_script.h"
#include "screen/internal/wmkeymap.h"
#include "procrt/procrt.h"
#include "session/session_testseam.h"
#include "support/tempdir.h"
#include "wm1fixture.h"

namespace {

using namespace wm;
using ::testing::HasSubstr;

class WmShow : public WmModelFixture {
 protected:
  void SetUp() override {
    WmModelFixture::SetUp();
    com->com_gbl_scope = 1;
    la_reset_for_tests();
    la_set_msg_reader(la_source_reader);
    std::memcpy(com->com_lang, "ENG", 3);
    char lang[] = "00 ";
    ASSERT_EQ(la_slct(lang, com->com_gbl_scope), 1);
    scr_reset_for_tests();
    wm_trace_reset_for_tests();
    wm3_show_reset_for_tests();
    com->com_conn = 0;  // the scripted front end
    com->com_detached = 1;
    ASSERT_EQ(wm_start_front(0, 0), 1);
    keymap_hand_over(KeymapGroup{"DATA ENTRY", {}}, true);
    com->com_pan_bits = 1;
    os_on_fault_show(nullptr);  // a fault after a show comes back to the test
  }
  void TearDown() override {
    for (uint32_t h : values_) cv_addr_release(h);
    wm3_show_reset_for_tests();
    com->com_stat_srf = 0;
    com->com_pan_bits = 0;
    com->com_conn = 1;
    com->com_acl_timeout = 0;
    os_ready = 0;
    procrt_install();  // the fault display SetUp took away, back as the program's install set it
    unsetenv("client.client.version.num");
    WmModelFixture::TearDown();
    scr_reset_for_tests();
    wm_trace_reset_for_tests();
    la_reset_for_tests();
    la_set_msg_reader(nullptr);
  }

  // A physical surface with a window of `size` at `at` holding one blank
  // region; the show block shows it with its cursor on the window's first
  // cell.
  Twnd* screen(Pos at, Pos size) {
    phys_ = wm_create_srf(0, 0, 2);
    WndDef d;
    INIT_WND(&d, at.row, at.col, size.row, size.col, 0);
    Twnd* w = WM_ATTACH(&d, phys_, 2);
    EXPECT_NE(put_text_reg(w, ""), nullptr);
    si_.phys = phys_;
    si_.mode = kModeWait | kModeRedraw | kModeInput;
    si_.cursor_type = kPosPhysical;
    si_.phys_cursor = at;
    return w;
  }

  // The status area's middle row as the terminal shows it under a small
  // screen.
  std::string status_line_shown() {
    screen({3, 5}, {4, 20});
    reset_srf(si_);
    upd_scr(si_);
    return scr_rows_for_tests()[21];
  }

  // An item compiled from `e` at (row, col) of the window's region, its
  // value in `value`; it is inserted with `bits` over it.
  void item(Twnd* w, int32_t row, int32_t col, cv_elem e, uint8_t* value, uint32_t bits = 0x0040,
            uint32_t msg_no = 0) {
    const uint32_t h = insert_value_item(w, row, col, e, value, bits, msg_no);
    ASSERT_NE(h, 0u);
    values_.push_back(h);
  }
  static cv_elem numeric(int32_t width) {
    cv_elem e{};
    e.type = kElemBinary;
    e.int_len = 4;
    e.hi = uint8_t(width);
    e.rows = 1;
    e.width = width;
    std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
    std::memset(e.ds_mask, '9', size_t(width));
    return e;
  }
  static cv_elem alpha(int32_t rows, int32_t width) {
    cv_elem e{};
    e.type = kElemAlpha;
    e.int_len = uint16_t(rows * width);
    e.item_flag = rows > 1;
    e.rows = rows;
    e.width = width;
    e.fill = ' ';
    e.tok_kind = 255;
    e.blank_ok = 1;
    std::memset(e.st_mask, ' ', sizeof e.st_mask);
    std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
    return e;
  }

  // The front end's lines for shows.
  static std::vector<std::string> shows() {
    std::vector<std::string> out;
    for (const std::string& l : screen_standin_calls())
      if (l.rfind("fe show ", 0) == 0) out.push_back(l);
    return out;
  }
  static void reply(const std::string& line) {
    WmShowReply r;
    std::string why;
    ASSERT_TRUE(wm_parse_reply(line, &r, &why)) << why;
    screen_standin_push_reply(r);
  }
  // The mask of the run over a region position of w.
  static uint32_t mask_at(Twnd* w, Pos p) {
    Chr c;
    return find_tchr(w, w->cur_reg, p, &c) ? c.mask : 0;
  }

  Tsrf* phys_ = nullptr;
  ShowInfo si_;
  std::vector<uint32_t> values_;
};

// ---------------------------------------------------------------- what the front end is asked

TEST_F(WmShow, ModeBlankAsksTheFrontEndOnceAndReturnsItsByte) {
  Twnd* w = screen({3, 5}, {4, 20});
  si_.mode = kModeRedraw | kModeSave;  // paints and keeps the screen
  ASSERT_EQ(wm_show(&si_, 0), 1);
  struct Case {
    const char* name;
    const char* change;  // written into the window before the show
    int result;
  } const cases[] = {{"the screen as kept", nullptr, 1}, {"a changed screen", "CHANGED", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.change != nullptr) {
      put_text_reg(w, c.change);
      upd_scr(si_);
    }
    screen_standin_calls().clear();
    si_.mode = ' ';
    EXPECT_EQ(wm_show(&si_, 0), c.result);
    EXPECT_EQ(shows().size(), 1u);
  }
  EXPECT_EQ(screen_standin_replies_left(), 0u);
}

TEST_F(WmShow, AShowThatWaitsForNoKeyAnswersAtOnceWithTheTimeOutKey) {
  screen({3, 5}, {4, 20});
  si_.mode = kModeRedraw;
  si_.timeout = 30;
  si_.timeout_key = 274;
  reply("key=9");  // not taken
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, 274);
  EXPECT_EQ(si_.result_type, kResultKey);
  EXPECT_EQ(screen_standin_replies_left(), 1u);
  ASSERT_EQ(shows().size(), 1u);
  EXPECT_THAT(shows()[0], HasSubstr("mode=2 cur=3,5 timeout=30 key=274"));
  EXPECT_THAT(shows()[0], HasSubstr("boxes=4 widgets=0"));
}

TEST_F(WmShow, AcceptAndGoIsReturnedAsAcceptWithTheDeferredKeyNext) {
  screen({3, 5}, {4, 20});
  reply("key=1 option=334");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, kKeyAccept);
  EXPECT_EQ(si_.deferred_key, kKeyDeferred);
  screen_standin_calls().clear();
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, kKeyDeferred);
  EXPECT_EQ(si_.deferred_key, 0);
  EXPECT_TRUE(shows().empty());
}

TEST_F(WmShow, ASecondKeyWithItsCursorIsInjectedIntoTheNextShow) {
  screen({3, 5}, {4, 20});
  reply("key=304 key2=274 row2=2 col2=3");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, 304);
  EXPECT_EQ(si_.injected_key, 274);
  EXPECT_EQ(si_.injected_cursor, (Pos{4, 7}));
  screen_standin_calls().clear();
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, 274);
  EXPECT_TRUE(shows().empty());
}

// A reply whose cursor cannot be placed leaves the show's cursor as it was
// and says why in the log, for the script's author.
TEST_F(WmShow, AReplysCursorThatCannotBePlacedIsRefusedInTheLog) {
  struct Case {
    const char* reply;
    const char* logged;
  } const cases[] = {
      {"key=13 row=2 col=3 reg=2", "fe reply cursor 2,3 of region 2 refused: the window holds no region 2"},
      {"key=13 row=2 col=90", "fe reply cursor 2,90 refused: it falls at 4,94, off the screen"},
      {"key=304 key2=274 row2=2 col2=90", "fe reply second cursor 2,90 refused: it falls at 4,94, off the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TearDown();
    SetUp();
    screen({3, 5}, {4, 20});
    reply(c.reply);
    screen_standin_calls().clear();
    ASSERT_EQ(wm_show(&si_, 0), 1);
    std::vector<std::string> refusals;
    for (const std::string& l : screen_standin_calls())
      if (l.find(" refused: ") != std::string::npos) refusals.push_back(l);
    EXPECT_EQ(refusals, std::vector<std::string>{c.logged});
    ASSERT_EQ(shows().size(), 1u);
    EXPECT_THAT(shows()[0], HasSubstr("type=1 cur=3,5"));
  }
}

// ---------------------------------------------------------------- time-out and cursor

TEST_F(WmShow, TheTimeOutOfAShow) {
  com->com_acl_timeout = 600;
  com->com_acl_timeout_key = -2;
  struct Case {
    const char* name;
    int32_t block, block_key;
    bool process;
    int32_t own;
    const char* app;
    ShowTimeout want;
  } const cases[] = {
      {"the show block's", 10, 274, true, 20, "APP", {10, 274}},
      {"the process's", 0, 0, true, 20, "APP", {20, 278}},
      {"the session's for an application", 0, 0, true, 0, "APP", {600, -2}},
      {"the session's for 0LA", 0, 0, true, 0, "0LA", {600, -2}},
      {"none for another system application", 0, 0, true, 0, "0DD", {0, 0}},
      {"a system application's own", 0, 0, true, 20, "0DD", {20, 278}},
      {"none without a process", 0, 0, false, 0, "", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo si;
    si.timeout = c.block;
    si.timeout_key = c.block_key;
    ShowProc p;
    p.timeout = c.own;
    p.timeout_key = 278;
    p.app = c.app;
    const ShowTimeout t = show_timeout(si, c.process ? &p : nullptr);
    EXPECT_EQ(t.timeout, c.want.timeout);
    EXPECT_EQ(t.key, c.want.key);
  }
}

TEST_F(WmShow, AnInjectedCursorWaitsForAKeyWithAnOldClient) {
  struct Case {
    const char* version;  // null: unset
    bool applied;
  } const cases[] = {{nullptr, true}, {"50205.05", true}, {"60000", true}, {"50205.04", false},
                     {"50205.05x", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version == nullptr ? "unset" : c.version);
    wm3_show_reset_for_tests();
    if (c.version != nullptr) {
      setenv("client.client.version.num", c.version, 1);
    } else {
      unsetenv("client.client.version.num");
    }
    EXPECT_EQ(alt_pos_fix(), c.applied);
  }
  // The decision is taken once.
  setenv("client.client.version.num", "1", 1);
  EXPECT_TRUE(alt_pos_fix());
  wm3_show_reset_for_tests();
  setenv("client.client.version.num", "50000", 1);
  screen({3, 5}, {4, 20});
  si_.injected_cursor = {5, 9};
  reply("key=274");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  ASSERT_EQ(shows().size(), 1u);
  EXPECT_THAT(shows()[0], HasSubstr(" cur=3,5 "));
}

// ---------------------------------------------------------------- keys the window manager answers

TEST_F(WmShow, AClockTickRefreshesTheClockAndShowsAgain) {
  std::memset(com->com_date_msk, ' ', sizeof com->com_date_msk);
  std::memcpy(com->com_date_msk, "06/05/8877 04:03", 16);
  ASSERT_EQ(wm_build_status(), 1);
  StatusArea& st = status_area();
  ASSERT_FALSE(st.clock_item.empty());
  screen({3, 5}, {4, 20});
  wm_trace().suppress_time = true;  // the test sets the time
  std::memset(com->com_time, 0, sizeof com->com_time);
  reply("tick=1");
  reply("key=274");
  si_.mode = kModeWait | kModeInput;  // no redraw: only the tick refreshes the clock
  reset_srf(si_);
  upd_scr(si_);
  const std::string before = scr_rows_for_tests()[21];
  put_le32(com->com_time, 0x01020304);
  put_le32(com->com_time + 4, 0x00050607);
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, 274);
  EXPECT_EQ(shows().size(), 2u);
  EXPECT_NE(scr_rows_for_tests()[21], before);
}

// The status line's layout: the words and fields spread over the line with
// the clock on the right, or, on a line too narrow, the compact layout
// without words or clock.
TEST(StatusLayout, FieldsStandAtTheirColumnsOrCompactWithoutAClock) {
  struct Case {
    const char* what;
    int32_t w, l1, l2, l3, d;
    StatusLayout want;
  };
  auto full = [](int32_t dbw, int32_t db, int32_t apw, int32_t ap, int32_t ver, int32_t uw, int32_t u, int32_t c) {
    StatusLayout l;
    l.db_word = dbw, l.db = db, l.ap_word = apw, l.ap = ap, l.ver = ver, l.user_word = uw, l.user = u, l.clock = c;
    return l;
  };
  auto compact = [](int32_t ap, int32_t ver, int32_t u) {
    StatusLayout l;
    l.compact = true;
    l.db = 1, l.ap = ap, l.ver = ver, l.user = u;
    return l;
  };
  const Case cases[] = {
      {"80 columns, a clock of 22", 80, 9, 12, 5, 22, full(1, 11, 20, 33, 37, 44, 50, 59)},
      {"132 columns, no clock", 132, 9, 12, 5, 0, full(1, 11, 45, 58, 62, 94, 100, 133)},
      {"a gap of exactly 0", 63, 9, 12, 5, 22, compact(30, 33, 61)},
      {"40 columns", 40, 9, 12, 5, 22, compact(18, 21, 38)},
      {"a screen narrower than the ids", 8, 9, 12, 5, 22, compact(3, 6, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StatusLayout got = status_layout(c.w, c.l1, c.l2, c.l3, c.d);
    EXPECT_EQ(got.compact, c.want.compact);
    EXPECT_EQ((std::vector<int32_t>{got.db_word, got.db, got.ap_word, got.ap, got.ver, got.user_word, got.user,
                                    got.clock}),
              (std::vector<int32_t>{c.want.db_word, c.want.db, c.want.ap_word, c.want.ap, c.want.ver,
                                    c.want.user_word, c.want.user, c.want.clock}));
  }
}

// The words of the status line, the session's ids XDB, 0XY, 01 and ABC,
// and a clock mask of 16 columns.
void status_words_and_ids() {
  auto word = [](uint8_t* to, const char* w) {
    std::memset(to, ' ', 30);
    std::memcpy(to, w, std::strlen(w));
  };
  word(com->com_wrd_db, "DATABASE:");
  word(com->com_wrd_appl, "APPLICATION:");
  word(com->com_wrd_user, "USER:");
  std::memcpy(com->com_db, "XDB", 3);
  std::memcpy(com->com_ap, "0XY", 3);
  std::memcpy(com->com_ver, "01", 2);
  std::memcpy(com->com_user_id, "ABC", 3);
  std::memset(com->com_date_msk, ' ', sizeof com->com_date_msk);
  std::memcpy(com->com_date_msk, "06/05/8877 04:03", 16);
}

// The status line as the terminal shows it: at 80 columns the words, the
// session's database, application, version and user, and the clock; at 40
// the compact layout, and the clock left out for the session.
TEST_F(WmShow, TheStatusLineShowsTheWordsTheSessionsIdsAndTheClock) {
  status_words_and_ids();
  ASSERT_EQ(wm_build_status(), 1);
  // g = (80 - (9 + 12 + 5 + 15 + 16)) / 3 = 7.
  const std::string line = status_line_shown();
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 14), "DATABASE: XDB ") << line;
  EXPECT_EQ(line.substr(21, 12), "APPLICATION:") << line;
  EXPECT_EQ(line.substr(34, 6), "0XY 01") << line;
  EXPECT_EQ(line.substr(47, 10), "USER: ABC ") << line;
  EXPECT_NE(line.substr(64, 16), std::string(16, ' ')) << line;
  EXPECT_FALSE(status_area().clock_item.empty());
  EXPECT_EQ(status_area().field_items.size(), 4u);

  // A narrow screen: the ids alone, no clock.
  wm3_show_reset_for_tests();
  xwm_reset_for_tests();
  scr_set_size_for_tests(24, 40);
  ASSERT_EQ(wm_start_front(0, 0), 1);
  ASSERT_EQ(com->com_scr_cols, 40u);
  ASSERT_EQ(wm_build_status(), 1);
  EXPECT_TRUE(status_area().clock_item.empty());
  EXPECT_TRUE(wm_trace().suppress_time);
  const std::string narrow = status_line_shown();
  // g = (40 - 11) / 2 = 14: 1, 18, 21 and 38.
  EXPECT_EQ(narrow, "XDB" + std::string(14, ' ') + "0XY01" + std::string(15, ' ') + "ABC") << narrow;
}

// A test run (the clock left out at the start): the words and ids stand
// where they would, and the clock's place stays blank, so two runs show
// the same line.
TEST_F(WmShow, ATestRunsStatusLineHasNoClock) {
  status_words_and_ids();
  put_le32(com->com_time, 0x01020304);
  wm_trace().suppress_time = true;
  ASSERT_EQ(wm_build_status(), 1);
  EXPECT_TRUE(status_area().clock_item.empty());
  EXPECT_EQ(status_area().field_items.size(), 4u);
  const std::string line = status_line_shown();
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 14), "DATABASE: XDB ") << line;
  EXPECT_EQ(line.substr(47, 10), "USER: ABC ") << line;
  EXPECT_EQ(line.substr(57), std::string(23, ' ')) << line;
}

// A status window: nothing before the session is ready; then its text
// stands centred on the bottom row over the screen shown last until it is
// removed.
TEST_F(WmShow, AStatusWindowStandsCentredOnTheLastRowUntilItIsRemoved) {
  ASSERT_EQ(wm_build_status(), 1);
  screen({3, 5}, {4, 20});
  si_.mode = kModeRedraw;  // drawn, no key waited for
  ASSERT_EQ(wm_show(&si_, 0), 1);
  const std::string blank(80, ' ');
  ASSERT_EQ(scr_rows_for_tests()[23], blank);
  const size_t windows = stat_srf()->wnd_count;
  os_ready = 0;
  EXPECT_EQ(wm_add_stat("Verifying ORDERS", 16), 0u);
  EXPECT_EQ(stat_srf()->wnd_count, windows);
  EXPECT_EQ(scr_rows_for_tests()[23], blank);
  os_ready = 1;
  const uint32_t w = wm_add_stat("Verifying ORDERS", 16);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(scr_rows_for_tests()[23], std::string(32, ' ') + "Verifying ORDERS" + std::string(32, ' '));
  wm_del_stat(w);
  EXPECT_EQ(stat_srf()->wnd_count, windows);
  EXPECT_EQ(scr_rows_for_tests()[23], blank);
  wm_del_stat(w);  // gone already: nothing happens
  wm_del_stat(0);
}

// The client's interrupt reaches the debugger's stop only with a client
// connection, and not while KIVO_BREAK_MM asks for memory dumps instead.
TEST(WmInterrupt, OnlyAClientsInterruptStopsTheDebugger) {
  static int stops;
  stops = 0;
  wm_on_interrupt([] { ++stops; });
  const uint32_t conn = com->com_conn;
  com->com_conn = 0;
  wm_interrupt();
  EXPECT_EQ(stops, 0);
  com->com_conn = 1;
  wm_interrupt();
  EXPECT_EQ(stops, 1);
  // The memory dump is written in the working directory.
  TempDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  setenv("KIVO_BREAK_MM", "1", 1);
  wm_interrupt();
  unsetenv("KIVO_BREAK_MM");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(stops, 1);
  com->com_conn = conn;
  wm_on_interrupt(nullptr);
}

// An operator who is gone (no reply left) is a link lost for good.
TEST_F(WmShow, ALostLinkIsReconnectedOrEndsInKey356) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    int32_t key;
    size_t shows;
    bool gone;
  } const cases[] = {
      {"a good reconnection shows again", {"lost=1", "key=274"}, 274, 2, false},
      {"two losses, both reconnected", {"lost=1", "lost=1", "key=304"}, 304, 3, false},
      {"a failed reconnection", {"lost=0"}, kKeyLinkGone, 1, true},
      {"an operator who is gone", {}, kKeyLinkGone, 1, true},
      {"a key after a gone operator", {"key=274"}, 274, 1, false},
  };
  screen({3, 5}, {4, 20});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_standin_calls().clear();
    for (const std::string& r : c.replies) reply(r);
    ASSERT_EQ(wm_show(&si_, 0), 1);
    EXPECT_EQ(si_.key, c.key);
    EXPECT_EQ(wm_link_gone(), c.gone);
    EXPECT_EQ(shows().size(), c.shows);
    EXPECT_EQ(screen_standin_replies_left(), 0u);
  }
}

size_t g_boxes = 0;
uint32_t count_box(const std::string&, size_t, size_t, uint32_t* key) {
  ++g_boxes;
  *key = 0;
  return 1;
}

struct MoreMsgsSeen {
  int runs = 0;
  uint32_t msgs = 0;
  bool inactive = false;
  Tsrf* phys = nullptr;
};
MoreMsgsSeen g_seen;
void record_more(const ShowProc& p, Tsrf* phys, Tsrf*) {
  ++g_seen.runs;
  g_seen.msgs = wm_msg_arb();
  g_seen.inactive = (p.wnd->mod & kModInactive) != 0;
  g_seen.phys = phys;
}

TEST_F(WmShow, MoreMessagesRunsTheProcessOrShowsTheMessageBox) {
  Twnd* w = screen({3, 5}, {4, 20});
  const uint32_t msgs = la_create_fi(80, 1);
  la_write_txt(msgs, "first");
  la_write_txt(msgs, "second");
  g_seen = {};
  g_boxes = 0;
  la_on_show(count_box);
  // Without a process the list goes to the message box (none is drawn in
  // this test), and the show asks again.
  reply("key=279");
  reply("key=274");
  ASSERT_EQ(wm_show(&si_, msgs), 1);
  EXPECT_EQ(si_.key, 274);
  EXPECT_EQ(shows().size(), 2u);
  EXPECT_EQ(g_seen.runs, 0);
  EXPECT_EQ(g_boxes, 1u);
  la_on_show(nullptr);
  // With one, through the runtime's runner while the process's window is
  // inactive; the cursor and the selected region come back.
  wm_on_more_msgs(record_more);
  ShowProc p;
  p.wnd = w;
  p.app = "APP";
  screen_standin_calls().clear();
  reply("key=279");
  reply("key=274");
  ASSERT_EQ(wm_show_new(&si_, msgs, nullptr, nullptr, 0, &p), 1);
  EXPECT_EQ(shows().size(), 2u);
  EXPECT_EQ(g_seen.runs, 1);
  EXPECT_EQ(g_seen.msgs, msgs);
  EXPECT_TRUE(g_seen.inactive);
  EXPECT_EQ(g_seen.phys, phys_);
  EXPECT_EQ(w->mod & kModInactive, 0);
  EXPECT_EQ(wm_msg_arb(), 0u);
  la_free_fi(msgs);
}

// The process run for 279 shows its own screens, which move the screen's
// cursor; the show's cursor on a failed item comes back, so the operator's
// next value goes into that item.
void more_moving_the_cursor(const ShowProc&, Tsrf* phys, Tsrf*) { phys->cursor = {1, 1}; }

TEST_F(WmShow, AfterMoreMessagesTheCursorStandsOnTheFailedItemAgain) {
  Twnd* w = screen({3, 5}, {4, 20});
  uint8_t num[4] = {};
  item(w, 2, 3, numeric(6), num, 0x0040, 200050);
  wm_on_more_msgs(more_moving_the_cursor);
  ShowProc p;
  p.wnd = w;
  p.app = "APP";
  reply("value=2,3,12X key=304");
  reply("key=279");
  reply("value=2,3,12 key=304");
  ASSERT_EQ(wm_show_new(&si_, 0, nullptr, nullptr, 0, &p), 1);
  wm_on_more_msgs(nullptr);
  EXPECT_EQ(si_.key, 304);
  EXPECT_EQ(get_le32s(num), 12);
  const std::vector<std::string> s = shows();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_THAT(s[2], HasSubstr(" cur=4,7 "));
  EXPECT_THAT(s[2], HasSubstr("value=2,3,12 -> key=304"));
}

TEST_F(WmShow, APanKeyPansAndIsReturned) {
  screen({3, 5}, {4, 20});
  Tsrf* log = wm_create_srf(40, 120, 2);
  WndDef d;
  INIT_WND(&d, 1, 1, 40, 30, 0);
  ASSERT_NE(WM_ATTACH(&d, log, 2), nullptr);
  si_.log = log;
  reply("key=10001");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, 10001);
  EXPECT_EQ(log->origin, (Pos{-20, 0}));  // the window's last row on the work area's last
}

// ---------------------------------------------------------------- typed input

TEST_F(WmShow, InputThatDoesNotConvertIsMarkedAndAskedAgain) {
  ASSERT_EQ(wm_build_status(), 1);
  Twnd* w = screen({3, 5}, {4, 20});
  uint8_t num[4] = {}, other[4] = {};
  item(w, 2, 3, numeric(6), num, 0x0040, 200050);
  // A second item on a logical surface fails too.
  Tsrf* log = wm_create_srf(40, 120, 2);
  WndDef d;
  INIT_WND(&d, 1, 1, 3, 30, 0);
  Twnd* lw = WM_ATTACH(&d, log, 2);
  ASSERT_NE(put_text_reg(lw, ""), nullptr);
  item(lw, 1, 1, numeric(6), other, 0x0040, 200840);
  si_.log = log;
  reset_srf(si_);
  {
    Pos scr;
    LOG_TO_PHY(&scr, {1, 1}, log);
    EditLoc e;
    ASSERT_EQ(wm_get_ed(scr, &e), 1);
    std::memcpy(e.text, "AB", 2);
    wm_set_pending(e.flag);
  }
  reply("value=2,3,12X key=304");
  reply("value=2,3,12 key=278");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  // The second answer is taken with the logical item still failing.
  EXPECT_EQ(si_.key, kKeyCancel);
  EXPECT_EQ(get_le32s(num), 12);
  EXPECT_EQ(mask_at(w, {2, 3}) & 0x0200, 0u);
  EXPECT_NE(mask_at(lw, {1, 1}) & 0x0200, 0u);
  const std::vector<std::string> s = shows();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_THAT(s[0], HasSubstr("value=2,3,12X"));
  // The first answer left both marked, the cursor on the physical item and
  // the first message with the more-messages text on the message line.
  EXPECT_THAT(s[1], HasSubstr(" cur=4,7 "));
  EXPECT_THAT(s[1], HasSubstr("mode=15"));  // the beep asked for
  std::string line = msg_line_text();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  EXPECT_EQ(line, "ERROR - Value does not fit the mask (MORE)");
  EXPECT_EQ(si_.cursor_type, kPosPhysical);
}

// Input that does not convert is asked again; an operator gone by then
// ends the show with 356 and the item still failing.
TEST_F(WmShow, AFailedItemWhoseOperatorIsGoneEndsInKey356) {
  Twnd* w = screen({3, 5}, {4, 20});
  uint8_t num[4] = {};
  item(w, 2, 3, numeric(6), num, 0x0040, 200050);
  reply("value=2,3,12X key=274");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(si_.key, kKeyLinkGone);
  EXPECT_TRUE(wm_link_gone());
  EXPECT_EQ(get_le32s(num), 0);
  EXPECT_NE(mask_at(w, {2, 3}) & 0x0200, 0u);
  EXPECT_EQ(shows().size(), 2u);
}

TEST_F(WmShow, AHiddenValueIsLoggedByItsLengthOnly) {
  Twnd* w = screen({3, 5}, {4, 20});
  uint8_t pw[8] = {};
  item(w, 1, 1, alpha(1, 8), pw, 0x0010);
  reply("value=1,1,secret key=304");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pw), 8), "secret  ");
  for (const std::string& l : screen_standin_calls()) EXPECT_THAT(l, ::testing::Not(HasSubstr("secret")));
  ASSERT_EQ(shows().size(), 1u);
  EXPECT_THAT(shows()[0], HasSubstr("value=1,1 len=6"));
}

TEST_F(WmShow, TheTextEditingKeysWorkOnTheItemUnderTheCursor) {
  com->com_end_parag = '~';
  struct Case {
    const char* name;
    int32_t key;
    Pos cursor;  // region position
    std::vector<std::string> typed, rows;
    const char* next_cursor;  // where the show after the key puts the cursor
  } const cases[] = {
      {"split at the cursor", kKeySplit, {1, 6}, {"HELLOWORLD", "AB"}, {"HELLO WORL", "DAB       "}, " cur=3,10 "},
      {"join the next words up", kKeyJoin, {1, 5}, {"HELLO   WO", "RLD"}, {"HELLOWORLD", "          "}, " cur=3,9 "},
      {"end the paragraph", kKeyEndParag, {1, 3}, {"ABCDEF"}, {"AB~DEF    ", "          "}, " cur=4,5 "},
      {"re-flow keeps one blank of each run", kKeyReflow, {1, 1}, {"AB   CD", "   EF"}, {"AB CD EF  ", "          "},
       " cur=3,5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xwm_reset_for_tests();
    mmfile_reset_for_tests();
    ASSERT_EQ(wm_start_front(0, 0), 1);
    keymap_hand_over(KeymapGroup{"DATA ENTRY", {}}, true);
    Twnd* w = screen({3, 5}, {4, 20});
    std::vector<uint8_t> value(20, ' ');
    item(w, 1, 1, alpha(2, 10), value.data());
    reset_srf(si_);
    for (size_t i = 0; i < c.typed.size(); ++i) {
      std::string t = c.typed[i];
      t.resize(10, ' ');
      std::memcpy(w->cur_reg->text.data() + i * 20, t.data(), 10);
    }
    screen_standin_calls().clear();
    reply("key=" + std::to_string(c.key) + " row=" + std::to_string(c.cursor.row) +
          " col=" + std::to_string(c.cursor.col));
    reply("key=274");
    ASSERT_EQ(wm_show(&si_, 0), 1);
    EXPECT_EQ(si_.key, 274);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(w->cur_reg->text.substr(i * 20, 10), c.rows[i]);
    ASSERT_EQ(shows().size(), 2u);
    EXPECT_THAT(shows()[1], HasSubstr(c.next_cursor));
  }
}

TEST_F(WmShow, AKeyOutsideAnItemFailsAndAsksAgain) {
  screen({3, 5}, {4, 20});
  reply("key=263 row=2 col=2");
  reply("key=274");
  ASSERT_EQ(wm_show(&si_, 0), 1);
  ASSERT_EQ(shows().size(), 2u);
  EXPECT_THAT(shows()[1], HasSubstr("mode=15"));  // the beep
  EXPECT_EQ(si_.key, 274);
}

TEST_F(WmShow, TheKeymapByNameElseDataEntry) {
  const uint32_t orders = wm_add_keymap("ORDERS", {});
  ASSERT_NE(orders, 0u);
  const uint32_t dflt = wm_keymap_handle("DATA ENTRY");
  struct Case {
    const char* name;
    uint32_t handle;
  } const cases[] = {{"ORDERS", orders}, {"NO SUCH", dflt}, {"ORDERS", orders}, {"", dflt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo si;
    si.keymap = c.name;
    ASSERT_EQ(prep_scr(&si, 0), 1);
    EXPECT_EQ(xwm().show.keymap, c.handle);
  }
}

TEST_F(WmShow, SelectedKeysReachTheCallerOnlyWhenKept) {
  screen({3, 5}, {4, 20});
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(keep);
    reply("key=304 slct=1,2,3,4,\"CUSTOMER 7\"");
    ASSERT_EQ(wm_show_new(&si_, 0, nullptr, nullptr, keep, nullptr), 1);
    const std::vector<uint8_t>* b = result_block_get(si_.result_block);
    if (keep == 0) {
      EXPECT_EQ(si_.result_block, 0u);
      continue;
    }
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size(), 2 * kWmSlctKeyLen);
    EXPECT_EQ(get_le32(b->data()), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data()) + kWmSlctKeyText, 10), "CUSTOMER 7");
    EXPECT_EQ(get_le32(b->data() + kWmSlctKeyLen), 0xFFFFFFFFu);
  }
}

// ---------------------------------------------------------------- boxes

TEST_F(WmShow, OnlyTheFixedBoxes) {
  ShowInfo si;
  si.mode = kModeRedraw;
  const BoxCounts n = count_boxes(si);
  EXPECT_EQ(n.boxes, 3u);
  EXPECT_EQ(n.widgets, 0u);
  ASSERT_EQ(wm_show(&si, 0), 1);
  EXPECT_EQ(xwm().show.box_count, 3u);
  EXPECT_EQ(xwm().show.wdgt_count, 0u);
}

// The widget entries of a show: each shown widget with its window's box
// index and definition, a scrolling window's widget placed in the window's
// box by its region cell's distance; a widget of parent type 5 is not
// listed. Each listed widget is logged with its screen position and label.
TEST_F(WmShow, TheWidgetEntriesFollowTheBoxesOfTheirWindows) {
  std::vector<ARB*> files;
  auto region = [&](Twnd* w, Pos size, const std::vector<std::vector<uint8_t>>& wdgts) {
    ARB* wd = nullptr;
    if (!wdgts.empty()) files.push_back(wd = caller_work(INIT_MSG_WDGT_FDB, wdgts));
    EXPECT_EQ(wm_write_reg_ex(w, std::string(size_t(size.row * size.col), '.').c_str(), nullptr, nullptr, wd), 1);
  };
  auto labelled = [](std::vector<uint8_t> r, const char* label, uint32_t parent = 0) {
    std::memcpy(r.data() + 375, label, std::strlen(label));
    put_le32(r.data() + 108, parent);
    return r;
  };
  phys_ = wm_create_srf(0, 0, 2);
  WndDef d;
  INIT_WND(&d, 3, 5, 4, 20, 0);
  Twnd* plain = WM_ATTACH(&d, phys_, 2);
  ASSERT_NE(plain, nullptr);
  region(plain, {4, 20}, {labelled(wdgt_rec(2, 4, 3, 1), "OK"), labelled(wdgt_rec(3, 1, 3, 2), "FRAME", 5)});
  INIT_WND(&d, 10, 5, 6, 20, 0);
  d.scroll_type = 1;
  d.reg_size = {2, 20};
  Twnd* list = WM_ATTACH(&d, phys_, 2);
  ASSERT_NE(list, nullptr);
  region(list, {2, 20}, {});
  region(list, {2, 20}, {labelled(wdgt_rec(1, 2, 4, 3), "PICK")});
  si_ = ShowInfo{};
  si_.phys = phys_;
  si_.mode = kModeRedraw;
  screen_standin_calls().clear();
  ASSERT_EQ(prep_scr(&si_, 0), 1);

  const ShowRequest& r = xwm().show;
  ASSERT_EQ(r.wdgt_count, 2u);
  ASSERT_EQ(xwm().wdgt_filled, 2u);
  ASSERT_EQ(r.widgets.size(), 2 * kWdgtEntrySize);
  struct Want {
    uint16_t box;
    int32_t row, col;
    uint8_t type;
    const char* label;
  } want[] = {{0, 2, 4, 3, "OK"}, {1, 3, 2, 4, "PICK"}};  // the list's second cell begins 2 rows down
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* e = r.widgets.data() + i * kWdgtEntrySize;
    EXPECT_EQ(get_le16(e), want[i].box);
    EXPECT_EQ(get_le16(e + 2), 0u);
    EXPECT_EQ(get_le32s(e + 8), want[i].row);
    EXPECT_EQ(get_le32s(e + 12), want[i].col);
    EXPECT_EQ(get_le32s(e + 16), 1);
    EXPECT_EQ(get_le32s(e + 20), 5);
    EXPECT_EQ(e[4 + 520], want[i].type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 4 + 375)), want[i].label);
  }
  // Window boxes at 0 and 1 as the entries name them.
  EXPECT_EQ(box_get(r.boxes.data()).top, 3);
  EXPECT_EQ(box_get(r.boxes.data() + kBoxSize).top, 10);
  const std::vector<std::string>& log = screen_standin_calls();
  EXPECT_THAT(log, ::testing::Contains("adding {4,8} - OK" + std::string(58, ' ')));
  EXPECT_THAT(log, ::testing::Contains("adding {12,6} - PICK" + std::string(56, ' ')));
  for (ARB* a : files) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
}

TEST_F(WmShow, TheStatusAreaOfA25RowScreen) {
  com->com_scr_rows = 25;
  ShowInfo si;
  ASSERT_EQ(prep_scr(&si, 0), 1);
  const ShowRequest& r = xwm().show;
  ASSERT_EQ(r.box_count, 3u);
  const BoxEntry area = box_get(r.boxes.data());
  EXPECT_EQ(area.top, 23);
  EXPECT_EQ(area.bottom, 25);
  EXPECT_EQ(box_get(r.boxes.data() + kBoxSize).top, 22);
  EXPECT_EQ(box_get(r.boxes.data() + 2 * kBoxSize).top, 25);
}

TEST_F(WmShow, RepeatedShowsOfOneLayoutAllocateTheBoxArrayOnce) {
  screen({3, 5}, {4, 20});
  si_.mode = kModeRedraw;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(box_allocations(), 1u);
  WndDef d;
  INIT_WND(&d, 10, 10, 2, 10, 0);
  ASSERT_NE(WM_ATTACH(&d, phys_, 2), nullptr);
  ASSERT_EQ(wm_show(&si_, 0), 1);
  EXPECT_EQ(box_allocations(), 2u);
  EXPECT_EQ(xwm().show.box_count, 5u);
}

// ---------------------------------------------------------------- status area

TEST_F(WmShow, TheMessageLineShowsTheFirstMessageAndTheMoreText) {
  ASSERT_EQ(wm_build_status(), 1);
  EXPECT_EQ(status_area().more_text, "(MORE)");
  const uint32_t msgs = la_create_fi(80, 1);
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::string line;  // trailing blanks aside
  } const cases[] = {
      {"none", {}, ""},
      {"one", {"Record not found"}, "Record not found"},
      {"two", {"Record not found", "second"}, "Record not found (MORE)"},
      {"a long first one", {std::string(78, 'x'), "second"}, std::string(73, 'x') + " (MORE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    la_clear_fi(msgs);
    for (const std::string& t : c.texts) la_write_txt(msgs, "%s", t.c_str());
    ShowInfo si;
    ASSERT_EQ(prep_scr(&si, msgs), 1);
    std::string got = msg_line_text();
    ASSERT_EQ(got.size(), 80u);
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, c.line);
    upd_scr(si);
    // Row 23 of a 24-row screen; a hidden line stays blank on the screen.
    std::string shown = scr_rows_for_tests()[22];
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, c.line);
  }
  la_free_fi(msgs);
}

// ---------------------------------------------------------------- keymap

// A redraw of a session with a terminal and no keymap at all.
ShowInfo redraw_without_keymaps() {
  xwm_reset_for_tests();
  mmfile_reset_for_tests();
  com->com_detached = 0;
  ShowInfo si;
  si.mode = kModeRedraw;
  return si;
}

// Where keys are read (the local terminal), a show without any keymap ends
// the session with status 3, naming the keymap the keyboard definition
// files lack and how to choose one.
TEST_F(WmShow, AShowWithoutAnyKeymapWhereKeysAreReadEndsTheSessionWithStatus3) {
  ShowInfo si = redraw_without_keymaps();
  // The fault is logged, and its words reach the standard error.
  EXPECT_EXIT(
      {
        os_reset_for_tests();
        fe_choose_for_tests(true);
        put_text(com->com_keymap, 10, "dumb");
        std::atexit([] { std::fprintf(stderr, "%s\n", os_first_sys_err().c_str()); });
        wm_show(&si, 0);
      },
      ::testing::ExitedWithCode(3),
      "kivo: Keymap Missing for this Terminal/User: .*no \"DATA ENTRY\" keys for the keymap \"dumb\".*-m=NAME "
      "or KIVO_KEYMAP=NAME");
}

// The scripted front end reads no keys: a session it serves (no terminal,
// TERM unset or "dumb") shows its screens without a keymap.
TEST_F(WmShow, TheScriptedFrontEndShowsWithoutAKeymap) {
  ShowInfo si = redraw_without_keymaps();
  wm_show(&si, 0);
  EXPECT_FALSE(scr_finished_for_tests());
  EXPECT_EQ(os_first_sys_err().find("Keymap Missing"), std::string::npos) << os_first_sys_err();
}

// ---------------------------------------------------------------- memory dump

// The show dumps to the HTML5 trace with the runtime's process stack of
// its PCB, and without a process none.
uint32_t g_stack_pcb = 0;
std::vector<ProcStackLine> fake_stack(uint32_t pcb) {
  g_stack_pcb = pcb;
  ProcStackLine l;
  l.id = pcb;
  l.app = "APP";
  l.ver = "01";
  l.name = "ORDERS";
  return {l};
}

TEST_F(WmShow, AShowsDumpCarriesTheProcessStackOfItsPcb) {
  screen({3, 5}, {4, 20});
  si_.log = wm_create_srf(40, 120, 2);
  wm_on_proc_stack(fake_stack);
  ShowProc p;
  p.pcb = 0x42;
  struct Case {
    const ShowProc* proc;
    bool stack;
  } cases[] = {{&p, true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stack);
    g_stack_pcb = 0;
    char* buf = nullptr;
    size_t len = 0;
    wm_trace().html5 = open_memstream(&buf, &len);
    ASSERT_NE(wm_trace().html5, nullptr);
    reply("key=274");
    ASSERT_EQ(wm_show_new(&si_, 0, nullptr, nullptr, 0, c.proc), 1);
    std::fclose(wm_trace().html5);
    wm_trace().html5 = nullptr;
    const std::string got(buf, len);
    std::free(buf);
    EXPECT_THAT(got, HasSubstr("Window Manager Memory Dump"));
    EXPECT_EQ(got.find("PROCESS STACK") != std::string::npos, c.stack);
    EXPECT_EQ(got.find(":      42     0     0 APP 01    0 ORDERS ") != std::string::npos, c.stack);
    EXPECT_EQ(g_stack_pcb, c.stack ? 0x42u : 0u);
  }
}

TEST_F(WmShow, OneShowsMemoryDump) {
  screen({3, 5}, {2, 10});
  reset_srf(si_);
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  ASSERT_NE(f, nullptr);
  // A process invoked by a menu: the process shows a frame and an image,
  // its invoker none; long names are cut to their columns.
  std::vector<ProcStackLine> stack(2);
  stack[0] = {0x100002, 0, 3, "APP", "01", "ORDERS ENTRY", 2, true, 7, 4, true, 12};
  stack[1] = {0x100001, 2, 2, "APPX", "012", std::string(31, 'M'), 1, false, 0, 0, false, 0};
  wm_mem_dump(f, si_, {3, 5}, 1, 0, &stack);
  std::fclose(f);
  const std::string got(buf, len);
  std::free(buf);
  const char* const golden =
      "00000001:#################### Window Manager Memory Dump ####################\n"
      "00000001:PROCESS STACK   ProcId Invoc Scope App Vr Type Process                        Frame No Frame Cl "
      "ImgNo\n"
      "00000001:==================================================================================================="
      "==\n"
      "00000001:  100002     0     3 APP 01    2 ORDERS ENTRY                          7        4    12\n"
      "00000001:  100001     2     2 APP 01    1 MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM                        \n"
      "00000001:SHOWINFO Mode=[0xb] Cursor=[3,5] Timeout=[0] TimeoutOption=[0]\n"
      "00000001:SURFACES       Id WindCnt    Cursor      Size    Origin    Scope Type\n"
      "00000001:=====================================================================\n"
      "00000001:  100001       1    0,   0   21,  80    0,   0        2 Physical\n"
      "00000001:******************** Surface Details ********************\n"
      "00000001:SURFACE   100001 WindowCount=1 Size=[21,80] Position=[1,1] Origin=[0,0] Mod=0 Scope=2\n"
      "00000001:RECTANGLES OwnByWnd     Begin      Size ObsByWnd NewlyVis\n"
      "00000001:=========================================================\n"
      "00000001:       0    3,   1    2,   4        0 0\n"
      "00000001:       0    3,   5    2,  10   100001 1\n"
      "00000001:WINDOWS WindowId     Begin      Size Mod Box ScrollType MaxRegSiz     Limit Acro/Down CurReg CurRegId\n"
      "00000001:====================================================================================================="
      "\n"
      "00000001:  100001    3,   5    2,  10   1   0          0    2,  10    2,  10    1,   1      1   100001\n"
      "00000001:==================== Window Details ====================\n"
      "00000001:WINDOW   100001 Begin=[3,5] Size=[2,10] Mod=1 Box=0 ScrollType=0 MaxRegSz=[2,10] Limit=[2,10] "
      "Acr/Dwn=[1,1] curRegNo=[1] curRegId=[100001]\n"
      "00000001:RECTANGLES OwnByWnd     Begin      Size ObsByWnd NewlyVis\n"
      "00000001:=========================================================\n"
      "00000001:  100001    3,   5    2,  10        0 0\n"
      "00000001:REGIONS   Reg Id     Begin      Size Acro/Down Vis  Box# PrevBegin   PrevEnd PAcr\n"
      "00000001:=================================================================================\n"
      "00000001:  100001    0,   0    2,  10    1,   1   2     0    0,   0    0,   0    0\n"
      "\n";
  EXPECT_EQ(got, golden);
}

}  // namespace
