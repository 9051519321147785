// The session's show with a graphical client, through the front end's
// dispatch: what the handshake agreed decides what goes out, the answer
// reaches the request and the show cycle's result block, and the ways out
// (a lost link, a broken limit) leave what the show cycle expects.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_show.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm3_show.h"
#include "session/la.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"

namespace {

using Bytes = ShowBytes;
const auto srv_header = show_header;
const auto srv_be32 = show_be32;

// A small screen of 40 cells, which is also the limit that the long data tests overstep by one.
constexpr int16_t kSrvRows = 4, kSrvCols = 10;
constexpr uint32_t kSrvCells = uint32_t(kSrvRows) * uint32_t(kSrvCols);

// Engine and client share one process here: a test writes the client's whole answer into the
// socket first, then runs the show, which finds it waiting. The order in a test is therefore
// agree, client, show, and sent after it.
class TmnetSrvShow : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    handle = show_session_start(sp.fd[0], sp.fd[1], kSrvRows, kSrvCols);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(tmnet_images().cells, kSrvCells);
    // If an assertion above ends SetUp early, TearDown still runs and restores the default 1.
    ready_ = os_ready;
  }
  void TearDown() override {
    os_ready = ready_;
    show_session_end(handle);
    tmnet_reset_all();
  }
  // Sets what a handshake would have agreed without exchanging one. The answer must be built for
  // the same features, or the engine's reads fall out of step with the bytes.
  void agree(uint32_t feat, uint32_t feat2, uint8_t version = 4) {
    tmnet_handshake_reset(feat, feat2);
    tmnet_handshake().remote_version = version;
  }
  // A failed assertion leaves only this helper, not the test that called it.
  void client(const Bytes& b) { ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size())); }
  // Takes what is waiting without blocking, so it is empty when the engine sent nothing.
  Bytes sent() { return show_recv_now(sp.fd[1]); }
  // Nothing typed, the block with `key`, the result byte, then what the
  // features ask for: long data, the selected keys `keys` and no drops.
  Bytes answer(uint32_t feat, int32_t key, uint8_t result, const Bytes& keys = srv_be32(0)) {
    const bool long_block = (feat & TMNET_FEATURE_LONG_TEXT) != 0;
    const Bytes z = show_nothing_typed(kSrvCells);
    // The long text feature also lengthens the display block, from 44 to 56 bytes.
    Bytes block(long_block ? 56 : 44, 0);
    // The block's numbers are big-endian: key 274 goes out as 00 00 01 12.
    put_be32(block.data() + wm::show_off::key, uint32_t(key));
    put_be32(block.data() + wm::show_off::result_type, 1);
    // A count with no boxes behind it; were it copied into the request, the check for 0 there
    // would fail.
    put_be32(block.data() + wm::show_off::box_count, 10000);
    // The header's length of 2 covers just the compressed size; the plane, the block and the
    // result byte follow uncounted.
    Bytes b = srv_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z + block + Bytes{result};
    if (feat & TMNET_FEATURE_LONG_DATA) b = b + srv_header(TMNET_MSG_LONG_DATA, 4) + srv_be32(0);
    // Here too the length of 4 covers the leading count alone, so `keys` may carry entries after
    // it.
    if (long_block) b = b + srv_header(TMNET_MSG_SLCTKEYS, 4) + keys + srv_header(TMNET_MSG_DROPINFO, 4) + srv_be32(0);
    return b;
  }
  SockPair sp;
  uint32_t handle = 0;
  int ready_ = 1;
};

TEST_F(TmnetSrvShow, TheAnswerReachesTheRequestOverFeatureSets) {
  struct Case {
    uint32_t feat, feat2;
    uint8_t version;
  };
  const Case cases[] = {
      {0x6, 0, 4},  // a character client
      {TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_LONG_DATA, 0, 4},
      {TMNET_FEATURE_LONG_TEXT | TMNET_FEATURE_UTF8_MESSAGES, TMNET_FEATURE2_UTF8, 4},
      {0x6, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feat);
    agree(c.feat, c.feat2, c.version);
    client(answer(c.feat, 274, 1));
    wm::ShowRequest req;
    req.box_count = 0;
    os_ready = 1;
    EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(req.key, 274);
    EXPECT_EQ(req.result_type, 1);
    EXPECT_EQ(req.box_count, 0u);  // the answer's count is never the array's
    EXPECT_EQ(req.result_block, 0u);
    EXPECT_EQ(os_ready, 1);
    EXPECT_FALSE(sent().empty());
  }
}

TEST_F(TmnetSrvShow, SelectedKeysBecomeTheShowCyclesResultBlock) {
  const uint32_t feat = TMNET_FEATURE_LONG_TEXT;
  agree(feat, 0);
  // One selected key: the first number is the count, the rest is its entry.
  client(answer(feat, 13, 1, srv_be32(1) + srv_be32(1) + srv_be32(2) + srv_be32(3) + Bytes{0xFE, 3} + show_str("K01")));
  wm::ShowRequest req;
  EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
  ASSERT_NE(req.result_block, 0u);
  const std::vector<uint8_t>* keys = wm::result_block_get(req.result_block);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->size(), 2 * kWmSlctKeyLen);  // the key and the end entry
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys->data()) + kWmSlctKeyText, 3), "K01");
  // Freed last, because `keys` was obtained from this block and is read until here.
  wm::result_block_free(req.result_block);
}

TEST_F(TmnetSrvShow, ALostLinkLeavesKey355ForTheReconnection) {
  agree(TMNET_FEATURE_LONG_TEXT, 0);
  // Without this guard a failure ends the process, as the exit test below expects; with it the
  // show returns and its key can be checked.
  TmnetFailuresReturn failures_return;
  close(sp.fd[1]);
  sp.fd[1] = -1;
  wm::ShowRequest req;
  os_ready = 1;
  EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(req.key, 355);
  EXPECT_EQ(os_ready, 1);
  EXPECT_EQ(tmnet_conn_of(handle)->flags & TMNET_FLAG_RECONNECT, 0u);
}

TEST_F(TmnetSrvShow, ABrokenLimitEndsTheSessionAsABrokenLink) {
  const uint32_t feat = TMNET_FEATURE_LONG_DATA;
  agree(feat, 0);
  const Bytes z = show_nothing_typed(kSrvCells);
  // Built by hand because `answer` sends a long data count of 0. This one claims 41 where the
  // screen has 40 cells.
  client(srv_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z + Bytes(44, 0) + Bytes{0} +
         srv_header(TMNET_MSG_LONG_DATA, 4) + srv_be32(kSrvCells + 1));
  // The show runs in a child process. Should it return, the exit with 0 fails the check for 255.
  EXPECT_EXIT(
      {
        wm::ShowRequest req;
        wm::fe_show(&req, 0, nullptr, nullptr, 0);
        std::exit(0);
      },
      testing::ExitedWithCode(255), "");
}

// Where failures come back to the caller, the show ends as on a link that
// did not come back.
TEST_F(TmnetSrvShow, ABrokenLimitWhereFailuresReturnGivesKey356) {
  agree(TMNET_FEATURE_LONG_DATA, 0);
  const Bytes z = show_nothing_typed(kSrvCells);
  client(srv_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z + Bytes(44, 0) + Bytes{0} +
         srv_header(TMNET_MSG_LONG_DATA, 4) + srv_be32(kSrvCells + 1));
  TmnetFailuresReturn failures_return;
  wm::ShowRequest req;
  // Starts at 0 so that the 1 checked below must come from the show.
  os_ready = 0;
  EXPECT_EQ(wm::fe_show(&req, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(req.key, 356);
  EXPECT_EQ(req.result_type, 1);
  EXPECT_EQ(os_ready, 1);
}

TEST_F(TmnetSrvShow, TheMessageListGoesFromTheListFile) {
  const uint32_t list = la_create_fi(60, 1);
  ASSERT_NE(list, 0u);
  uint8_t* rec = la_msg_rec(list);
  // The list record is little-endian: severity at 4, text length at 6, text from 8. On the wire
  // the same two numbers are big-endian, directly before the text.
  put_le16(rec + 4, 3);
  put_le16(rec + 6, 5);
  std::memcpy(rec + 8, "FIRST", 5);
  ASSERT_EQ(la_add_msg_at(list, 0, nullptr, "TEST", __LINE__), 1);
  const std::vector<TmnetListMsg> msgs = tmnet_list_messages(list);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].severity, 3);
  EXPECT_EQ(msgs[0].text, "FIRST");
  // List 0 stands for no list and gives no messages.
  EXPECT_TRUE(tmnet_list_messages(0).empty());

  const uint32_t feat = TMNET_FEATURE_LONG_TEXT;
  agree(feat, 0);
  client(answer(feat, 13, 1));
  wm::ShowRequest req;
  wm::fe_show(&req, list, nullptr, nullptr, 0);
  const Bytes out = sent();
  const std::string s(out.begin(), out.end());
  // The text is found by search, so the check doesn't depend on what the show sends ahead of it.
  const size_t at = s.find("FIRST");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(get_be16(out.data() + at - 4), 3);  // its severity
  EXPECT_EQ(get_be16(out.data() + at - 2), 5);  // its length
}

}  // namespace
