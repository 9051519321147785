// The client's answer to a show, written by the test on the other end of a
// socket pair: typed text, the block answer, long values, selected keys,
// and each broken limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_answer.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"

namespace {

using Bytes = ShowBytes;
// Plays the client by writing answers into one end of a socket pair, then checks what the engine's
// receive functions make of them at the other end. Decoded values come back through output
// arguments or through callbacks that append to global lists, because the callbacks take no
// context argument. Most answers open with a message header and a length or count, and the refusal
// tests break these limits; the block answer is sent without a header.
const auto be16 = show_be16;
// Four rows of ten columns make the 40 cells that typed_plane compresses; the two sizes have to
// agree.
struct Images : OwnImages {
  Images() : OwnImages(4, 10) {}
};

std::vector<std::pair<wm::Pos, uint8_t>> g_answer_typed;
void answer_typed(wm::Pos p, uint8_t ch) { g_answer_typed.push_back({p, ch}); }
std::vector<std::pair<wm::Pos, std::string>> g_long;
void long_value(wm::Pos p, const char* t, size_t n) { g_long.push_back({p, std::string(t, n)}); }

class TmnetAnswerTest : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    conn.sock = sp.fd[0];
    g_answer_typed.clear();
    g_long.clear();
  }
  void TearDown() override { tmnet_reset_all(); }
  // Writing and receiving share one thread, so the whole answer must fit the socket's buffer
  // before the receive call starts.
  void client(const Bytes& b) { ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size())); }
  SockPair sp;
  tmnet_conn conn;
};

// The compressed text plane of 40 cells with `at` set to the text.
Bytes typed_plane(size_t at, const std::string& s) {
  // Compression works in place and can make the data longer, so the buffer has the worst-case size
  // rather than 40. Cells left at zero count as not typed.
  std::vector<uint8_t> plane(tmnet_rle_worst(40), 0);
  std::memcpy(plane.data() + at, s.data(), s.size());
  const size_t n = tmnet_compress_record(plane.data(), 40);
  return Bytes(plane.begin(), plane.begin() + long(n));
}

TEST_F(TmnetAnswerTest, TypedTextReachesItemsAndScr) {
  Images m;
  const Bytes z = typed_plane(12, "Hi");
  client(show_header(TMNET_MSG_SHOW, 2) + be16(uint16_t(z.size())) + z);
  EXPECT_EQ(tmnet_recv_text_answer(&conn, m.img, false, answer_typed), kAnswerOk);
  ASSERT_EQ(g_answer_typed.size(), 2u);
  // Cell 12 counts from 0 and positions from 1: with ten columns, 12 / 10 + 1 is row 2 and 12 % 10
  // + 1 is column 3.
  EXPECT_EQ(g_answer_typed[0].first, (wm::Pos{2, 3}));
  EXPECT_EQ(g_answer_typed[1].second, 'i');
  EXPECT_EQ(m.img.scr.text[13], 'i');
  // A UTF-8 client's text is read and not applied.
  client(show_header(TMNET_MSG_SHOW, 2) + be16(uint16_t(z.size())) + z);
  g_answer_typed.clear();
  Images u;
  EXPECT_EQ(tmnet_recv_text_answer(&conn, u.img, true, answer_typed), kAnswerOk);
  EXPECT_TRUE(g_answer_typed.empty());
  EXPECT_EQ(u.img.scr.text[12], ' ');
}

TEST_F(TmnetAnswerTest, BrokenTextAnswers) {
  struct Case {
    const char* what;
    Bytes data;
  };
  const Bytes tooshort = typed_plane(0, "x");
  // The first case is refused on its length alone, since no data follows it. The other two carry a
  // correct length, but their data unpack to fewer or more than 40 cells.
  const Case cases[] = {
      {"length above the buffer", show_header(TMNET_MSG_SHOW, 2) + be16(0xFFFF)},
      {"stops short", show_header(TMNET_MSG_SHOW, 2) + be16(2) + Bytes{0x81, 'a'}},  // 2 cells of 40
      {"overruns", show_header(TMNET_MSG_SHOW, 2) + be16(4) + Bytes{0xFF, 'a', 0xFF, 'b'}},
  };
  for (const Case& c : cases) {
    // Clears the lists and connection state for each case. The socket pair stays the same, so
    // bytes left unread by one case would come before the next case's header.
    SetUp();
    Images m;
    client(c.data);
    EXPECT_EQ(tmnet_recv_text_answer(&conn, m.img, false, answer_typed), kAnswerBroken) << c.what;
    EXPECT_TRUE(g_answer_typed.empty()) << c.what;
  }
}

TEST_F(TmnetAnswerTest, BlockAnswerKeepsTheRequestsBoxCount) {
  wm::ShowRequest req;
  req.box_count = 3;
  // The numbers sit at fixed offsets: row at 12, column at 16, key at 28, box count at 36 and
  // second key at 52. The result byte follows the block.
  Bytes b(56, 0);
  put_be32(b.data() + 12, 4);
  put_be32(b.data() + 16, 9);
  put_be32(b.data() + 28, 274);
  put_be32(b.data() + 36, 10000);
  put_be32(b.data() + 52, 275);
  client(b + Bytes{0xFF});
  int8_t result = 0;
  uint32_t boxes = 0;
  EXPECT_EQ(tmnet_recv_block_answer(&conn, &req, true, &result, &boxes), kAnswerOk);
  EXPECT_EQ(req.cur_row, 4);
  EXPECT_EQ(req.cur_col, 9);
  EXPECT_EQ(req.key, 274);
  EXPECT_EQ(req.key2, 275);
  EXPECT_EQ(req.box_count, 3u);
  // The client's count goes to the separate output, while the request keeps the 3 it was sent
  // with.
  EXPECT_EQ(boxes, 10000u);
  EXPECT_EQ(result, -1);
  // 44 bytes without the long answer: the second key stays.
  client(Bytes(44, 0) + Bytes{1});
  // The second key's offset, 52, lies beyond a 44-byte block, so the 275 from the first answer
  // remains.
  EXPECT_EQ(tmnet_recv_block_answer(&conn, &req, false, &result, &boxes), kAnswerOk);
  EXPECT_EQ(req.key2, 275);
  EXPECT_EQ(result, 1);
}

TEST_F(TmnetAnswerTest, LongDataEntryByEntry) {
  // Each entry is a row byte, a column byte, a two-byte length and the text; a length of 0 still
  // yields an entry, with an empty value.
  client(show_header(TMNET_MSG_LONG_DATA, 4) + show_be32(3) + Bytes{2, 5} + be16(5) + show_str("SMITH") + Bytes{3, 1} + be16(0) +
         Bytes{9, 9} + be16(2) + show_str("ab"));
  EXPECT_EQ(tmnet_recv_long_data(&conn, 40, long_value), kAnswerOk);
  ASSERT_EQ(g_long.size(), 3u);
  EXPECT_EQ(g_long[0].first, (wm::Pos{2, 5}));
  EXPECT_EQ(g_long[0].second, "SMITH");
  EXPECT_EQ(g_long[1].second, "");
  EXPECT_EQ(g_long[2].second, "ab");
  // The limit passed in is 40 entries, so 41 is refused before any entry is sent.
  client(show_header(TMNET_MSG_LONG_DATA, 4) + show_be32(41));
  EXPECT_EQ(tmnet_recv_long_data(&conn, 40, long_value), kAnswerBroken);
}

TEST_F(TmnetAnswerTest, SelectedKeys) {
  std::vector<uint8_t> keys;
  client(show_header(TMNET_MSG_SLCTKEYS, 4) + show_be32(0));
  EXPECT_EQ(tmnet_recv_slctkeys(&conn, &keys), kAnswerOk);
  EXPECT_TRUE(keys.empty());
  // A key travels as three numbers, a signed byte, a length byte and its text. The stored record
  // puts the signed byte first, widened to 32 bits, so 0xFE becomes -2 and the numbers 1, 2, 3
  // follow from offset 4.
  client(show_header(TMNET_MSG_SLCTKEYS, 4) + show_be32(2) + show_be32(1) + show_be32(2) + show_be32(3) + Bytes{0xFE, 3} + show_str("K01") +
         show_be32(4) + show_be32(5) + show_be32(6) + Bytes{1, 0});
  EXPECT_EQ(tmnet_recv_slctkeys(&conn, &keys), kAnswerOk);
  // Two keys give three records: the last one closes the list with 0xFFFFFFFF in its first word.
  ASSERT_EQ(keys.size(), 3 * kWmSlctKeyLen);
  EXPECT_EQ(get_le32(keys.data()), uint32_t(-2));
  EXPECT_EQ(get_le32(keys.data() + 4), 1u);
  EXPECT_EQ(get_le32(keys.data() + 12), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys.data()) + kWmSlctKeyText, 4), "K01 ");
  EXPECT_EQ(keys[kWmSlctKeyLen + kWmSlctKeyText], ' ');
  EXPECT_EQ(get_le32(keys.data() + 2 * kWmSlctKeyLen), 0xFFFFFFFFu);
  client(show_header(TMNET_MSG_SLCTKEYS, 4) + show_be32(kSlctKeysCap + 1));
  EXPECT_EQ(tmnet_recv_slctkeys(&conn, &keys), kAnswerBroken);
  // The records of the previous answer are gone too, so a refused answer leaves no stale keys.
  EXPECT_TRUE(keys.empty());
}

std::vector<TmnetDrop> g_drops;
std::vector<std::pair<uint32_t, TmnetDropProp>> g_props;
int drop_info(const TmnetDrop& d) {
  g_drops.push_back(d);
  return 1;
}
// The entry's sequence number is kept with the property to show which entry it belongs to.
int drop_prop(const TmnetDrop& d, const TmnetDropProp& p) {
  g_props.push_back({d.seq, p});
  return 1;
}
Bytes counted(const std::string& s) { return be16(uint16_t(s.size())) + show_str(s); }

TEST_F(TmnetAnswerTest, DropEntriesWithTheirProperties) {
  // SetUp clears only the typed and long lists, so the drop lists are emptied here.
  g_drops.clear();
  g_props.clear();
  const std::string long_name(40, 'n');
  const Bytes entry1 = show_be32(1) + show_be32(2) + show_be32(3) + counted("/tmp/a.txt") + counted("") + counted("text/plain") +
                       counted(std::string(70, 'x')) + show_be32(4) + be16(1) + counted(long_name) + counted("v");
  const Bytes entry2 = show_be32(5) + show_be32(6) + show_be32(7) + counted("b") + counted("") + counted("") + counted("") +
                       show_be32(8) + be16(0);
  // The 40-character name and the 70-character text exceed their fields of 32 and 64. The excess
  // must still be read from the socket, or the 0x5A would not be the next byte.
  client(show_header(TMNET_MSG_DROPINFO, 4) + show_be32(2) + entry1 + entry2 + Bytes{0x5A});
  EXPECT_EQ(tmnet_recv_drops(&conn, {drop_info, drop_prop}), kAnswerOk);
  ASSERT_EQ(g_drops.size(), 2u);
  EXPECT_EQ(g_drops[0].a, 1u);
  EXPECT_EQ(g_drops[0].c, 3u);
  EXPECT_EQ(g_drops[0].d, 4u);
  EXPECT_EQ(std::string(g_drops[0].text512, 11), "/tmp/a.txt ");
  EXPECT_EQ(std::string(g_drops[0].text64, 64), std::string(64, 'x'));
  // The sequence number is not in the sent data; it counts the entries from 1.
  EXPECT_EQ(g_drops[1].seq, 2u);
  ASSERT_EQ(g_props.size(), 1u);
  EXPECT_EQ(g_props[0].first, 1u);
  EXPECT_EQ(std::string(g_props[0].second.name, 32), std::string(32, 'n'));
  EXPECT_EQ(g_props[0].second.value[0], 'v');
  EXPECT_EQ(g_props[0].second.value[1], ' ');
  // The stream stays in step: the next byte is the one after the answer.
  uint8_t next = 0;
  ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_RAW, 1, &next), 1);
  EXPECT_EQ(next, 0x5A);
  client(show_header(TMNET_MSG_DROPINFO, 4) + show_be32(kDropsCap + 1));
  EXPECT_EQ(tmnet_recv_drops(&conn, {nullptr, nullptr}), kAnswerBroken);
}

}  // namespace
