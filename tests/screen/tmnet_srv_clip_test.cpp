// The client's clipboard over a socket pair: what goes to the client, and
// how much of what it answers is read, never more than the buffer given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "tmnet_fixture.h"

namespace {

using namespace tmnet_bytes;


// Each test plays both ends: the client's answer is queued first, then the server function is
// called and finds it waiting, then what the server sent is compared byte by byte.
class TmnetSrvClip : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    tmnet_handshake_reset(kTmnetFeatureClipboard, 0);
  }
  void TearDown() override {
    tmnet_handshake_reset();
    TmnetEngineEnd::TearDown();
  }
};

// After this header a read sends three things: the number 1, the buffer's size, and a byte that is
// 1 when there is a buffer and 0 when there is none.
const Bytes kReadHeader = {0, 0, 0, 0, TMNET_MSG_CLIPBOARD_READ, 0, 0, 0};

TEST_F(TmnetSrvClip, AReadTakesNoMoreThanTheBuffer) {
  // An answer is a four-byte length, a two-byte status and the text. The length handed back is the
  // client's figure, not the bytes stored: a buffer of 3 gets "HEL" and the length 5. A refusal
  // still hands back its 5, with result 0.
  struct Case {
    const char* what;
    size_t size;       // the buffer's; none when 0
    Bytes answer;      // the client's
    int result;
    size_t len;
    std::string got;   // in the buffer
    Bytes sent;        // by the server
  } const cases[] = {
      {"the whole text", 10, cat({be32(5), {0, 1}, text("HELLO")}), 1, 5, "HELLO",
       cat({kReadHeader, be32(1), be32(10), {1}})},
      {"cut to the buffer", 3, cat({be32(5), {0, 1}, text("HEL")}), 1, 5, "HEL",
       cat({kReadHeader, be32(1), be32(3), {1}})},
      {"no buffer learns the length", 0, cat({be32(5), {0, 1}}), 1, 5, "",
       cat({kReadHeader, be32(1), be32(0), {0}})},
      {"an empty clipboard", 10, cat({be32(0), {0, 1}}), 1, 0, "", cat({kReadHeader, be32(1), be32(10), {1}})},
      {"the client refuses", 10, cat({be32(5), {0, 0}}), 0, 5, "", cat({kReadHeader, be32(1), be32(10), {1}})},
      {"a length beyond any buffer", 4, cat({be32(0xFFFFFFFF), {0, 1}, text("ABCD")}), 1, 0xFFFFFFFF, "ABCD",
       cat({kReadHeader, be32(1), be32(4), {1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_says(c.answer);
    std::string buf(c.size, '\0');
    // No case expects 99, so a length the call left alone would show.
    size_t len = 99;
    EXPECT_EQ(tmnet_srv_read_from_clipboard(c.size != 0 ? buf.data() : nullptr, c.size, &len), c.result);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(buf.substr(0, c.got.size()), c.got);
    EXPECT_EQ(client_reads(), c.sent);
    // The cases share one connection, so a byte left unread here would be taken for the start of
    // the next answer.
    reply_in_step();
  }
}

TEST_F(TmnetSrvClip, AWriteSendsTheTextWhole) {
  // Large enough to show that a text goes out under a single length, not in pieces.
  const std::string big(5000, 'x');
  const Bytes header = {0, 0, 0, 0, TMNET_MSG_CLIPBOARD_WRITE, 0, 0, 0};
  EXPECT_EQ(tmnet_srv_write_to_clipboard("AB", 2), 1);
  EXPECT_EQ(client_reads(), cat({header, be32(1), be32(2), text("AB")}));
  EXPECT_EQ(tmnet_srv_write_to_clipboard(big.data(), big.size()), 1);
  EXPECT_EQ(client_reads(), cat({header, be32(1), be32(5000), text(big)}));
  // An empty text is still a write: the length 0 goes out with nothing behind it, and the call
  // succeeds.
  EXPECT_EQ(tmnet_srv_write_to_clipboard("", 0), 1);
  EXPECT_EQ(client_reads(), cat({header, be32(1), be32(0)}));
}

// Without the feature nothing goes to the client.
TEST_F(TmnetSrvClip, WithoutTheFeatureNothingIsSent) {
  tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
  char buf[4];
  // The 99 must become 0: without the feature the length is cleared, unlike a client's refusal.
  size_t len = 99;
  EXPECT_EQ(tmnet_srv_read_from_clipboard(buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(tmnet_srv_write_to_clipboard("AB", 2), 0);
  EXPECT_TRUE(client_reads().empty());
}

}  // namespace
