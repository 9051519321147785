// One show exchange over a socket pair, the client's answer written by the
// test beforehand: what goes out for a feature set, and what the answer
// leaves in the request and the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmnet_show.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"

namespace {

using Bytes = ShowBytes;
const auto show_test_header = show_header;
const auto show_test_be32 = show_be32;
struct ShowImages : OwnImages {
  ShowImages() : OwnImages(4, 10) {}
};

int g_emptied = 0;
void empty_drops() { ++g_emptied; }

class TmnetShow : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    conn.sock = sp.fd[0];
    in.conn = &conn;
    in.env.rows = in.env.scr_rows = 4;
    in.env.cols = in.env.scr_cols = 10;
    in.env.scr = &m.img.scr;
    in.env.layer = m.layer.data();
    in.empty_drops = empty_drops;
    g_emptied = 0;
    ready_ = os_ready;
    std::memcpy(lang_, com->com_lang, sizeof lang_);
    std::memcpy(yes_no_, com->com_yes_no, sizeof yes_no_);
    std::memcpy(com->com_lang, "ENG", 3);
    std::memcpy(com->com_yes_no, "YN", 2);
  }
  void TearDown() override {
    os_ready = ready_;
    std::memcpy(com->com_lang, lang_, sizeof lang_);
    std::memcpy(com->com_yes_no, yes_no_, sizeof yes_no_);
    tmnet_reset_all();
  }
  void client(const Bytes& b) { ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size())); }
  Bytes sent() { return show_recv_now(sp.fd[1]); }
  // A whole answer: nothing typed, the block with a key, the result byte,
  // and empty long data, keys and drops as the features ask.
  Bytes answer(bool long_block, int32_t key, uint8_t result, bool long_data) {
    const Bytes z = show_nothing_typed(40);
    Bytes b = show_test_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z;
    Bytes block(long_block ? 56 : 44, 0);
    put_be32(block.data() + 28, uint32_t(key));
    put_be32(block.data() + 36, 10000);
    b = b + block + Bytes{result};
    if (long_data) b = b + show_test_header(TMNET_MSG_LONG_DATA, 4) + show_test_be32(0);
    if (long_block) b = b + show_test_header(TMNET_MSG_SLCTKEYS, 4) + show_test_be32(0) + show_test_header(TMNET_MSG_DROPINFO, 4) + show_test_be32(0);
    return b;
  }
  SockPair sp;
  tmnet_conn conn;
  ShowImages m;
  TmnetShowInput in;
  TmnetShowState state;
  uint8_t lang_[3], yes_no_[4];
  uint8_t ready_ = 0;
};

TEST_F(TmnetShow, NoChangeSendsNoDifferencesAndTheLanguageOnce) {
  in.env.feat = TMNET_FEATURE_LANGUAGE | TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_LONG_DATA;
  wm::ShowRequest req;
  req.box_count = 0;
  client(answer(true, 274, 0, true));
  os_ready = 1;
  TmnetShowResult r = tmnet_show_exchange(&req, in, m.img, state);
  EXPECT_EQ(os_ready, 1);
  EXPECT_EQ(r.status, kAnswerOk);
  EXPECT_EQ(req.key, 274);
  EXPECT_EQ(req.box_count, 0u);
  EXPECT_EQ(r.answer_boxes, 10000u);
  EXPECT_TRUE(r.slctkeys.empty());
  EXPECT_EQ(g_emptied, 1);
  const Bytes want = show_test_header(TMNET_MSG_LANGUAGE, 7) + Bytes{'E', 'N', 'G', 'y', 'n', 'Y', 'N'} +
                     show_test_header(TMNET_MSG_MESSAGES, 0) + Bytes(8, 0) + show_test_header(TMNET_MSG_SHOW, 44);
  const Bytes got = sent();
  ASSERT_EQ(got.size(), want.size() + 44);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + long(want.size())), want);

  // The second show: no language, nothing changed.
  client(answer(true, 13, 0, true));
  tmnet_show_exchange(&req, in, m.img, state);
  EXPECT_EQ(sent().size(), 8u + 8 + 8 + 44);
  // A reconnection forgets the menus, not the language.
  state.menu_cksum[0] = 0;
  std::memcpy(com->com_lang, "FRA", 3);
  client(answer(true, 13, 0, true));
  tmnet_show_exchange(&req, in, m.img, state);
  EXPECT_EQ(sent().size(), 8u + 7 + 8 + 8 + 8 + 44);
}

TEST_F(TmnetShow, CharacterClientSetSendsEveryBox) {
  in.env.feat = 0x6;  // no fields, menus, widgets or messages
  wm::ShowRequest req;
  req.boxes.resize(2 * wm::kBoxSize);
  wm::box_put(req.boxes.data(), {1, 1, 2, 5, kBoxWindowFlag, 0});
  wm::box_put(req.boxes.data() + wm::kBoxSize, {3, 3, 4, 4, kBoxWindowFlag, 0});
  req.box_count = 2;
  std::memcpy(m.img.scr.text, "AB", 2);
  client(answer(false, 7, 1, false));
  TmnetShowResult r = tmnet_show_exchange(&req, in, m.img, state);
  EXPECT_EQ(r.status, kAnswerOk);
  EXPECT_EQ(r.result, 1);
  const Bytes got = sent();
  // Text difference, display block with 2 boxes, then the two box records.
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(tmnet_hdr_get(got.data()).type, TMNET_MSG_UPDATE_SCREEN);
  const size_t z = get_be16(got.data() + 8);
  const uint8_t* block = got.data() + 8 + 2 + z + 8;
  EXPECT_EQ(get_be32(block + 36), 2u);
  EXPECT_EQ(got.size(), 8u + 2 + z + 8 + 44 + 40);
  EXPECT_EQ(std::memcmp(m.img.scr_old.text, "AB", 2), 0);
}

// The client's cursors reach the show cycle on the screen's cells (4 x 10
// here); a second cursor only goes with a second key.
TEST_F(TmnetShow, TheClientsCursorsAreKeptToTheScreen) {
  in.env.feat = TMNET_FEATURE_LONG_TEXT;
  struct Case {
    int32_t row, col, key2, row2, col2;
    int32_t want_row, want_col, want_row2, want_col2;
  } const cases[] = {
      {2, 7, 0, 0, 0, 2, 7, 0, 0},          // on the screen: as sent
      {0, 0, 0, 0, 0, 1, 1, 0, 0},          // none: the first cell
      {-5, 99, 0, 0, 0, 1, 10, 0, 0},       // outside: the nearest cell
      {4, 10, 13, 0, 11, 4, 10, 1, 10},     // the second cursor with its key
      {5, 1, 0, 9, 9, 4, 1, 9, 9},          // without a second key it stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    wm::ShowRequest req;
    Bytes a = answer(true, 274, 0, false);
    uint8_t* block = a.data() + a.size() - 1 - 56 - 24;
    put_be32(block + 12, uint32_t(c.row));
    put_be32(block + 16, uint32_t(c.col));
    put_be32(block + 44, uint32_t(c.row2));
    put_be32(block + 48, uint32_t(c.col2));
    put_be32(block + 52, uint32_t(c.key2));
    client(a);
    ASSERT_EQ(tmnet_show_exchange(&req, in, m.img, state).status, kAnswerOk);
    sent();
    EXPECT_EQ(req.cur_row, c.want_row);
    EXPECT_EQ(req.cur_col, c.want_col);
    EXPECT_EQ(req.cur2_row, c.want_row2);
    EXPECT_EQ(req.cur2_col, c.want_col2);
  }
}

TEST_F(TmnetShow, BrokenLimitEndsTheExchange) {
  in.env.feat = TMNET_FEATURE_LONG_DATA;
  wm::ShowRequest req;
  const Bytes z = show_nothing_typed(40);
  client(show_test_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z +
         Bytes(44, 0) + Bytes{0} + show_test_header(TMNET_MSG_LONG_DATA, 4) + show_test_be32(41));
  os_ready = 1;
  EXPECT_EQ(tmnet_show_exchange(&req, in, m.img, state).status, kAnswerBroken);
  EXPECT_EQ(os_ready, 1);
}

}  // namespace
