// Random screens through the show exchange: random writes into the three
// planes of `scr` and random scrolls, a show after each step, the fake
// client on the other end applying the differences. After every show the
// client's planes equal `scr` and `scr_old` equals `scr`, also across a
// reconnection in the middle (the client starts blank, the engine forgets
// what it showed). The seed is printed with any failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fakegui.h"
#include "foundation/os.h"
#include "screen/tmnet_conn.h"
#include "screen/tmnet_img.h"
#include "screen/tmnet_show.h"
#include "screen/tmnet_srv.h"
#include "screen/wm1_front.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"

namespace {

constexpr int16_t kRows = 6, kCols = 12;
constexpr uint32_t kCells = uint32_t(kRows) * kCols;

// The three planes as one line of text, the same on both ends.
std::string dump(const uint8_t* text, const uint32_t* attr, const uint32_t* attx) {
  std::string out(reinterpret_cast<const char*>(text), kCells);
  char w[10];
  for (uint32_t i = 0; i < kCells; ++i) {
    std::snprintf(w, sizeof w, " %08x", attr[i]);
    out += w;
  }
  for (uint32_t i = 0; i < kCells; ++i) {
    std::snprintf(w, sizeof w, " %08x", attx[i]);
    out += w;
  }
  return out;
}
std::string dump(const TmnetPlanes& p) { return dump(p.text, p.attr, p.attx); }

class TmnetShowRandom : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    ready_ = os_ready;
    handle = show_session_start(sp.fd[0], sp.fd[1], kRows, kCols);
    ASSERT_NE(handle, 0u);
  }
  void TearDown() override {
    os_ready = ready_;
    show_session_end(handle);
    tmnet_reset_all();
  }
  SockPair sp;
  uint32_t handle = 0;
  int ready_ = 1;
};

TEST_F(TmnetShowRandom, TheClientsPlanesAndTheLastShownImageFollowTheScreen) {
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
    planes.size(kRows, kCols);
    std::string t, out;
    for (int i = 0; i < kShows; ++i) {
      if (i == kReconnect) planes.size(kRows, kCols);
      FakeGuiShown shown;
      const std::string e = fakegui_show(&conn, link, FakeGuiAnswer{}, &planes, &shown, &t);
      if (!e.empty()) return out + "error: " + e + "\n";
      out += dump(reinterpret_cast<const uint8_t*>(planes.text.data()), planes.attr.data(), planes.attx.data()) + "\n";
    }
    return out;
  });

  TmnetImages& img = tmnet_images();
  std::vector<std::string> expected;
  for (int i = 0; i < kShows; ++i) {
    if (i == kReconnect) tmnet_img_forget_client();
    // A few writes of random runs, sometimes a scroll.
    for (uint32_t w = pick(4); w > 0; --w) {
      const uint32_t at = pick(kCells), len = 1 + pick(kCells - at < 15 ? kCells - at : 15);
      const uint32_t mask = pick(3) == 0 ? 0 : 0x00100000u | pick(0x100), colour = 0x20202000u | pick(8);
      for (uint32_t c = at; c < at + len; ++c) {
        img.scr.text[c] = uint8_t('A' + pick(26));
        img.scr.attr[c] = mask;
        img.scr.attx[c] = colour;
      }
    }
    if (pick(3) == 0) {
      const int16_t r = int16_t(1 + pick(kRows)), c = int16_t(1 + pick(kCols));
      tmnet_img_scroll({r, c}, {int16_t(1 + pick(kRows)), int16_t(1 + pick(kCols))}, int(pick(4)), int(1 + pick(3)));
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
