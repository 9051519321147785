// Shows of a session as the fake client sees them: the engine's exchange
// on one end of a socket pair, the client in a child process on the
// other, applying the differences to its own planes and answering from its
// script. What the client wrote down is checked against what the engine's
// images held.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fakegui.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/design.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_menus.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_show.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "session/la.h"
#include "support/session.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"

namespace {

constexpr int16_t kClientRows = 4, kClientCols = 10;

class TmnetShowClient : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    ready_ = os_ready;
    handle = show_session_start(sp.fd[0], sp.fd[1], kClientRows, kClientCols);
    ASSERT_NE(handle, 0u);
  }
  void TearDown() override {
    os_ready = ready_;  // a show leaves it 1
    show_session_end(handle);
    tmnet_reset_all();
  }
  // The client's side of `answers.size()` shows in a child; its transcript
  // and, after "error: ", what went wrong.
  OtherEnd client(const FakeGuiLink& link, const std::vector<FakeGuiAnswer>& answers) {
    const int fd = sp.fd[1];
    return OtherEnd([fd, link, answers] {
      tmnet_set_role(TMNET_ROLE_UI_CLIENT);
      TmnetFailuresReturn failures_return;
      tmnet_conn conn;
      conn.sock = fd;
      FakeGuiPlanes planes;
      planes.size(kClientRows, kClientCols);
      std::string t;
      for (const FakeGuiAnswer& a : answers) {
        FakeGuiShown shown;
        const std::string e = fakegui_show(&conn, link, a, &planes, &shown, &t);
        if (!e.empty()) return t + "error: " + e + "\n";
      }
      return t;
    });
  }
  void put_text(int32_t cell, const char* s) { std::memcpy(tmnet_images().scr.text + cell, s, std::strlen(s)); }
  SockPair sp;
  uint32_t handle = 0;
  int ready_ = 1;
};

bool has(const std::string& t, const std::string& line) { return t.find(line + "\n") != std::string::npos; }

TEST_F(TmnetShowClient, TheClientsPlanesFollowTheScreenOverVersions) {
  struct Case {
    int version;
    uint32_t mask;
    const char* attr_line;  // the attribute plane as the client names it
  };
  const Case cases[] = {
      {4, TMNET_FEATURE_LANGUAGE | TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_LONG_DATA, "attributes changed=1"},
      {3, TMNET_FEATURE_LANGUAGE, "attributes changed=1"},
      {2, TMNET_FEATURE_LANGUAGE, "attributes16 changed=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TearDown();
    SetUp();
    tmnet_handshake_reset(c.mask, 0);
    tmnet_handshake().remote_version = uint8_t(c.version);
    FakeGuiAnswer a;
    a.key = 274;
    a.row = 1, a.col = 3;
    OtherEnd other = client({c.version, c.mask, 0}, {a, a});

    put_text(0, "HELLO");
    tmnet_images().scr.attr[0] = 0x40;
    wm::ShowRequest req;
    req.keymap = 0x11223344;
    req.key = 13;
    EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(req.key, 274);
    EXPECT_EQ(req.cur_col, 3);
    put_text(13, "SMITH");
    wm::ShowRequest again;
    EXPECT_EQ(wm::fe_show(&again, 0, nullptr, nullptr, 0), 1);
    const std::string t = other.wait();
    EXPECT_EQ(t.find("error"), std::string::npos) << t;
    // The language once; the planes as the engine's after each show.
    EXPECT_EQ(t.find("< language"), t.rfind("< language")) << t;
    EXPECT_TRUE(has(t, "< language ENGynYN")) << t;
    EXPECT_TRUE(has(t, "< text changed=5")) << t;
    EXPECT_TRUE(has(t, std::string("< ") + c.attr_line)) << t;
    EXPECT_TRUE(has(t, "< | 1 HELLO")) << t;
    EXPECT_TRUE(has(t, "< | 2    SMITH")) << t;
    EXPECT_TRUE(has(t, "< block mode=0 cursor=0,0 key=13 terminal=0 keymap=11223344 boxes=0")) << t;
    EXPECT_EQ(std::memcmp(tmnet_images().scr.text, tmnet_images().scr_old.text, tmnet_images().cells), 0);
  }
}

TEST_F(TmnetShowClient, TheMessageListAndTheProcessStackReachTheClient) {
  const uint32_t mask = TMNET_FEATURE_LONG_TEXT;
  tmnet_handshake_reset(mask, 0);
  tmnet_handshake().remote_version = 4;
  tmnet_handshake().send_stack_list = 1;
  const uint32_t list = la_create_fi(60, 1);
  ASSERT_NE(list, 0u);
  uint8_t* rec = la_msg_rec(list);
  put_le16(rec + 4, 2);
  put_le16(rec + 6, 11);
  std::memcpy(rec + 8, "CUSTOMER ID", 11);
  ASSERT_EQ(la_add_msg_at(list, 0, nullptr, "TEST", __LINE__), 1);
  OtherEnd other = client({4, mask, 0}, {FakeGuiAnswer{}});
  wm::ShowRequest req;
  EXPECT_EQ(wm::fe_show(&req, list, nullptr, nullptr, 0x5A), 1);
  const std::string t = other.wait();
  EXPECT_TRUE(has(t, "< process 90")) << t;
  EXPECT_TRUE(has(t, "< message 0 severity=2 CUSTOMER ID")) << t;
}

TEST_F(TmnetShowClient, AUtf8ClientGetsTheFixedTextAndTheLongBlock) {
  const uint32_t mask = TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_UTF8_MESSAGES;
  tmnet_handshake_reset(mask, TMNET_FEATURE2_UTF8);
  tmnet_handshake().remote_version = 4;
  FakeGuiAnswer a;
  a.key = 274;
  a.key2 = 9;
  OtherEnd other = client({4, mask, TMNET_FEATURE2_UTF8}, {a});
  put_text(0, "HELLO");
  wm::ShowRequest req;
  EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(req.key, 274);
  EXPECT_EQ(req.key2, 9);
  const std::string t = other.wait();
  EXPECT_EQ(t.find("error"), std::string::npos) << t;
  EXPECT_TRUE(has(t, "< text changed=0")) << t;  // the one blank, applied nowhere
  EXPECT_EQ(t.find("< | "), std::string::npos) << t;
}

// The menus of the window a show names reach the client: in full the
// first time, then each unchanged one as its "@USE=T" title with no
// entries; after a reconnection in full again. An entry is its option's
// action code, "@SE=F" when disabled.
TEST_F(TmnetShowClient, AWindowsMenusGoInFullThenAsTheirUseTitle) {
  const uint32_t mask = TMNET_FEATURE_MENUS | TMNET_FEATURE_LONG_TEXT;
  tmnet_handshake_reset(mask, 0);
  tmnet_handshake().remote_version = 4;
  OtherEnd other = client({4, mask, 0}, {FakeGuiAnswer{}, FakeGuiAnswer{}, FakeGuiAnswer{}});
  wm::Twnd* w = wm::wm_new_wnd({1, 1}, {2, 10}, com->com_gbl_scope);
  ASSERT_NE(w, nullptr);
  const std::vector<WmMenuEntry> menus[kWmMenus] = {{{5, 0, 0}, {12, 2, 1}}, {}, {{7, 1, 0}}};
  ASSERT_EQ(wm::wm_set_menus(w, menus), 1);
  for (int i = 0; i < 3; ++i) {
    if (i == 2) tmnet_handshake_reset(mask, 0);  // as a reconnection leaves it
    wm::ShowRequest req;
    req.menus = w->handle;
    EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1) << i;
  }
  wm::xwm_reset_for_tests();
  const std::string t = other.wait();
  EXPECT_EQ(t.find("error"), std::string::npos) << t;
  const std::vector<std::string> in_full = {"< menu 2 entries=1 @SMT=2@ST=System@SAC=272", "< menu entry T @SAC=7",
                                            "< menu 0 entries=2 @SMT=0@ST=Process", "< menu entry T @SAC=5",
                                            "< menu entry F @SAC=12@SE=F"};
  const std::vector<std::string> unchanged = {"< menu 2 entries=0 @SMT=2@USE=T", "< menu 0 entries=0 @SMT=0@USE=T"};
  std::vector<std::string> want = in_full;
  want.insert(want.end(), unchanged.begin(), unchanged.end());
  want.insert(want.end(), in_full.begin(), in_full.end());
  EXPECT_EQ(lines_of(t, "< menu "), want) << t;
}

// A window's widget copy, named by its box, gives the box's tokens on a
// live client: its label as the box's title; a box whose handle names no
// copy has only its number.
TEST_F(TmnetShowClient, ABoxsWidgetCopyGivesItsTokens) {
  const uint32_t mask = TMNET_FEATURE_BOX_TOKENS;
  tmnet_handshake_reset(mask, 0);
  tmnet_handshake().remote_version = 4;
  OtherEnd other = client({4, mask, 0}, {FakeGuiAnswer{}});
  wm::Twnd* w = wm::wm_new_wnd({1, 1}, {2, 10}, com->com_gbl_scope);
  ASSERT_NE(w, nullptr);
  uint8_t master[kMwdgtSize], def[wm::kWndWdgtSize] = {};
  pi_init_mwdgt(master);
  pi_fill_wdgt_from_mwdgt(def, master);
  std::memcpy(def + wdef::label, "Orders", 6);
  ASSERT_EQ(wm::wm_upd_reg_wdgt(w, def), 1);
  ASSERT_NE(w->widget, 0u);
  wm::ShowRequest req;
  const wm::BoxEntry boxes[] = {{1, 1, 2, 10, kBoxWindowFlag, w->widget}, {3, 1, 4, 10, kBoxWindowFlag, w->widget + 1}};
  req.boxes.resize(sizeof boxes / sizeof boxes[0] * wm::kBoxSize);
  for (size_t i = 0; i < 2; ++i) wm::box_put(req.boxes.data() + i * wm::kBoxSize, boxes[i]);
  req.box_count = 2;
  EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
  wm::xwm_reset_for_tests();
  const std::string t = other.wait();
  EXPECT_EQ(t.find("error"), std::string::npos) << t;
  EXPECT_EQ(lines_of(t, "< box "), (std::vector<std::string>{"< box 1,1 2,10 @ST=Orders@SBN=0", "< box 3,1 4,10 @SBN=1"}))
      << t;
}

}  // namespace

namespace {

// A hostile server: every length the client reads is checked before use,
// and a piece out of place ends the show with its reason.
TEST(TmnetShowClientHostile, LengthsAboveWhatTheClientTakesEndTheShow) {
  struct Case {
    const char* name;
    ShowBytes bytes;
    const char* error;
  };
  const ShowBytes z = show_nothing_typed(40);
  const Case cases[] = {
      {"short plane", show_header(TMNET_MSG_UPDATE_SCREEN, 2) + show_be16(2) + ShowBytes{0x01, 'A'},
       "a plane expanding"},
      {"difference header", show_header(TMNET_MSG_UPDATE_SCREEN, 3), "a difference header of 3 bytes"},
      {"message text", show_header(TMNET_MSG_MESSAGES, 0) + show_be32(1) + show_be16(2) + show_be16(0xFFFF) +
                           ShowBytes(16, 'x'),
       "link"},
      {"display block", show_header(TMNET_MSG_SHOW, 4000), "a display block of 4000 bytes"},
      {"box count", show_header(TMNET_MSG_SHOW, 44) + ShowBytes(36, 0) + show_be32(0xFFFFFFFF) + ShowBytes(4, 0),
       "a block of 4294967295 boxes"},
      {"widget count", show_header(TMNET_MSG_WIDGETS, 4) + show_be32(0xFFFFFFFF), "a widgets count of 4294967295"},
      {"field text", show_header(TMNET_MSG_FIELDS, 0) + ShowBytes(10, 1) + show_be16(0xFFFF), "link"},
      {"stranger", show_header(99, 0), "a message of type 99 in a show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SockPair sp;
    ASSERT_EQ(write(sp.fd[0], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    shutdown(sp.fd[0], SHUT_WR);
    const int fd = sp.fd[1];
    OtherEnd other([fd] {
      tmnet_set_role(TMNET_ROLE_UI_CLIENT);
      TmnetFailuresReturn failures_return;
      tmnet_conn conn;
      conn.sock = fd;
      FakeGuiPlanes planes;
      planes.size(4, 10);
      FakeGuiShown shown;
      std::string t;
      return fakegui_show(&conn, {4, 0x80 | 0x200 | 0x8000, 0}, FakeGuiAnswer{}, &planes, &shown, &t);
    });
    const std::string e = other.wait();
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
  }
}

constexpr uint32_t kClientCells = uint32_t(kClientRows) * kClientCols;

// The three planes as one line of text, the same on both ends.
std::string dump(const uint8_t* text, const uint32_t* attr, const uint32_t* attx) {
  std::string out(reinterpret_cast<const char*>(text), kClientCells);
  char w[10];
  for (uint32_t i = 0; i < kClientCells; ++i) {
    std::snprintf(w, sizeof w, " %08x", attr[i]);
    out += w;
  }
  for (uint32_t i = 0; i < kClientCells; ++i) {
    std::snprintf(w, sizeof w, " %08x", attx[i]);
    out += w;
  }
  return out;
}
std::string dump(const TmnetPlanes& p) { return dump(p.text, p.attr, p.attx); }

// Random screens through the exchange: random writes into the three
// planes of `scr`, random scrolls, windows attached (their rows through the
// front end's line update, each with a run of attributes) and detached
// (what lay beneath them back), a show after each step. After every
// show the client's planes equal `scr` and `scr_old` equals `scr`, also
// across a reconnection in the middle (the client starts blank, the engine
// forgets what it showed). The seed is printed with any failure.
TEST_F(TmnetShowClient, TheClientsPlanesAndTheLastShownImageFollowTheScreen) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&rng](uint32_t below) { return uint32_t(rng() % below); };
  constexpr int kShows = 40, kReconnect = 20;
  tmnet_handshake_reset(TMNET_FEATURE_LANGUAGE | TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_LONG_DATA, 0);
  tmnet_handshake().remote_version = 4;
  const FakeGuiLink link{4, TMNET_FEATURE_LANGUAGE | TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_LONG_DATA, 0};
  const int fd = sp.fd[1];
  // The client writes its planes after each show, one line a show.
  OtherEnd other([fd, link] {
    tmnet_set_role(TMNET_ROLE_UI_CLIENT);
    TmnetFailuresReturn failures_return;
    tmnet_conn conn;
    conn.sock = fd;
    FakeGuiPlanes planes;
    planes.size(kClientRows, kClientCols);
    std::string t, out;
    for (int i = 0; i < kShows; ++i) {
      if (i == kReconnect) planes.size(kClientRows, kClientCols);
      FakeGuiShown shown;
      const std::string e = fakegui_show(&conn, link, FakeGuiAnswer{}, &planes, &shown, &t);
      if (!e.empty()) return out + "error: " + e + "\n";
      out += dump(reinterpret_cast<const uint8_t*>(planes.text.data()), planes.attr.data(), planes.attx.data()) + "\n";
    }
    return out;
  });

  TmnetImages& img = tmnet_images();
  // A window attached: its place and the cells it covers.
  struct Window {
    int32_t row = 0, col = 0, rows = 0, cols = 0;
    std::vector<uint8_t> text;
    std::vector<uint32_t> attr, attx;
  };
  std::vector<Window> attached;
  std::vector<std::string> expected;
  for (int i = 0; i < kShows; ++i) {
    if (i == kReconnect) tmnet_img_forget_client();
    // A few writes of random runs, sometimes a scroll.
    for (uint32_t w = pick(4); w > 0; --w) {
      const uint32_t at = pick(kClientCells), len = 1 + pick(kClientCells - at < 15 ? kClientCells - at : 15);
      const uint32_t mask = pick(3) == 0 ? 0 : 0x00100000u | pick(0x100), colour = 0x20202000u | pick(8);
      for (uint32_t c = at; c < at + len; ++c) {
        img.scr.text[c] = uint8_t('A' + pick(26));
        img.scr.attr[c] = mask;
        img.scr.attx[c] = colour;
      }
    }
    if (pick(3) == 0) {
      const int16_t r = int16_t(1 + pick(kClientRows)), c = int16_t(1 + pick(kClientCols));
      tmnet_img_scroll({r, c}, {int16_t(1 + pick(kClientRows)), int16_t(1 + pick(kClientCols))}, int(pick(4)), int(1 + pick(3)));
    }
    if (pick(3) == 0) {
      Window w;
      w.row = int32_t(1 + pick(kClientRows)), w.col = int32_t(1 + pick(kClientCols));
      w.rows = int32_t(1 + pick(uint32_t(kClientRows - w.row + 1))), w.cols = int32_t(1 + pick(uint32_t(kClientCols - w.col + 1)));
      const uint32_t mask = 0x00100000u | pick(0x100);
      const uint8_t colour = uint8_t(pick(8));
      for (int32_t r = 0; r < w.rows; ++r) {
        const uint32_t at = uint32_t(w.row - 1 + r) * kClientCols + uint32_t(w.col - 1);
        w.text.insert(w.text.end(), img.scr.text + at, img.scr.text + at + w.cols);
        w.attr.insert(w.attr.end(), img.scr.attr + at, img.scr.attr + at + w.cols);
        w.attx.insert(w.attx.end(), img.scr.attx + at, img.scr.attx + at + w.cols);
        std::string line;
        for (int32_t c = 0; c < w.cols; ++c) line += char('a' + pick(26));
        uint8_t run[wm::kRunSize];
        wm::run_put(run, {uint16_t(w.col), uint16_t(w.cols), mask, colour});
        wm::LineUpdate u;
        u.len = uint16_t(w.cols);
        u.text = line.data();
        u.row = w.row + r, u.col = w.col;
        u.runs = run;
        u.run_count = 1;
        ASSERT_EQ(wm::fe_upd_scr(nullptr, u), 1) << "show " << i;
      }
      attached.push_back(std::move(w));
    } else if (!attached.empty() && pick(2) == 0) {
      const Window& w = attached.back();
      for (int32_t r = 0; r < w.rows; ++r) {
        const uint32_t at = uint32_t(w.row - 1 + r) * kClientCols + uint32_t(w.col - 1);
        const size_t from = size_t(r) * size_t(w.cols);
        std::copy_n(w.text.begin() + long(from), w.cols, img.scr.text + at);
        std::copy_n(w.attr.begin() + long(from), w.cols, img.scr.attr + at);
        std::copy_n(w.attx.begin() + long(from), w.cols, img.scr.attx + at);
      }
      attached.pop_back();
    }
    wm::ShowRequest req;
    req.keymap = 0x11223344;
    ASSERT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1) << "show " << i;
    ASSERT_EQ(dump(img.scr_old), dump(img.scr)) << "show " << i;
    expected.push_back(dump(img.scr));
  }
  const std::string t = other.wait();
  ASSERT_EQ(t.find("error"), std::string::npos) << t;
  std::vector<std::string> got;
  for (size_t at = 0, nl; (nl = t.find('\n', at)) != std::string::npos; at = nl + 1) got.push_back(t.substr(at, nl - at));
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "show " << i;
}

}  // namespace
