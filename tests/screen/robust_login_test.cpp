// The LOGIN block's parser and the receipt of its two pieces, given mutated
// copies of good blocks and streams (tests/support/mutate.h). A test run
// tries a few thousand inputs from fixed seeds; `make fuzz` runs more, from
// another seed (support/fuzz.h). A block is either taken
// whole, each text the bytes before its NUL and its version one this
// system serves, or refused with nothing taken; every stream ends its
// receipt, with the block or with 0.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_login.h"
#include "support/fuzz.h"
#include "support/mutate.h"
#include "tmnet_fixture.h"

namespace {

std::string block_of(const TmnetLogin& login) {
  uint8_t b[kTmnetLoginSize];
  EXPECT_TRUE(tmnet_login_encode(login, b));
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// Blocks as clients send them: short and full-width texts, a reconnect id
// and the remap flag, nothing at all, an older version.
std::vector<std::string> good_blocks() {
  TmnetLogin plain;
  plain.user = "alice";
  plain.password = "secret";
  TmnetLogin full;
  full.user = std::string(20, 'u');
  full.password = std::string(20, 'p');
  full.reconnect_id = "Ab3De6Gh9";
  full.remap = true;
  TmnetLogin empty;
  TmnetLogin older;
  older.user = "bob";
  older.password = "hunter2";
  older.version = 2;
  return {block_of(plain), block_of(full), block_of(empty), block_of(older)};
}

// A text field as the format reads it: the bytes before the first NUL
// within its width; false without one.
bool text_field(const std::string& block, size_t at, size_t width, std::string* out) {
  const size_t nul = block.find('\0', at);
  if (nul == std::string::npos || nul >= at + width) return false;
  *out = block.substr(at, nul - at);
  return true;
}

TEST(LoginBlockFuzz, ABlockIsTakenWholeOrNotAtAll) {
  const uint32_t rounds = uint32_t(fuzz_rounds(200000));
  const uint32_t seed = fuzz_seed(331);
  Mutator m(seed);
  const std::vector<std::string> good = good_blocks();
  uint32_t taken = 0, refused = 0;
  for (uint32_t i = 0; i < rounds; ++i) {
    std::string in = m.next(good[m.below(good.size())]);
    in.resize(kTmnetLoginSize, '\0');
    std::string user, password, reconnect;
    const uint8_t version = uint8_t(in[kTmnetLoginVersion]);
    const bool whole = text_field(in, kTmnetLoginUser, kTmnetLoginFieldWidth, &user) &&
                       text_field(in, kTmnetLoginPassword, kTmnetLoginFieldWidth, &password) &&
                       text_field(in, kTmnetLoginReconnect, kTmnetLoginReconnectWidth, &reconnect) &&
                       version >= 2 && version <= 4;
    TmnetLogin got;
    got.user = "untouched";
    const char* why = nullptr;
    const bool ok = tmnet_login_decode(reinterpret_cast<const uint8_t*>(in.data()), &got, &why);
    ASSERT_EQ(ok, whole) << fuzz_where(seed, int(i));
    if (!ok) {
      ASSERT_EQ(got.user, "untouched") << fuzz_where(seed, int(i));
      ASSERT_NE(why, nullptr) << fuzz_where(seed, int(i));
      ++refused;
      continue;
    }
    ++taken;
    ASSERT_EQ(got.user, user) << fuzz_where(seed, int(i));
    ASSERT_EQ(got.password, password) << fuzz_where(seed, int(i));
    ASSERT_EQ(got.reconnect_id, reconnect) << fuzz_where(seed, int(i));
    ASSERT_EQ(got.version, version) << fuzz_where(seed, int(i));
    ASSERT_EQ(got.remap, in[kTmnetLoginRemap] != '\0') << fuzz_where(seed, int(i));
    // What was taken makes a block that says the same again.
    uint8_t again[kTmnetLoginSize];
    ASSERT_TRUE(tmnet_login_encode(got, again)) << fuzz_where(seed, int(i));
    TmnetLogin back;
    ASSERT_TRUE(tmnet_login_decode(again, &back)) << fuzz_where(seed, int(i));
    ASSERT_EQ(back.user, got.user);
    ASSERT_EQ(back.password, got.password);
    ASSERT_EQ(back.reconnect_id, got.reconnect_id);
  }
  // The inputs reach both ends of the parser.
  EXPECT_GT(taken, rounds / 20);
  EXPECT_GT(refused, rounds / 20);
}

// The stream a client writes for `block`: the two pieces, each behind a
// header when headers are forced.
std::string stream_of(const std::string& block) {
  SockPair sp;
  uint32_t h = 0;
  tmnet_conn_new(&h)->sock = sp.fd[0];
  EXPECT_EQ(tmnet_send_login(tmnet_conn_of(h), reinterpret_cast<const uint8_t*>(block.data())), 1);
  tmnet_conn_free(h);
  const std::vector<uint8_t> sent = read_waiting(sp.fd[1]);
  return std::string(sent.begin(), sent.end());
}

TEST(LoginBlockFuzz, EveryStreamEndsItsReceipt) {
  const uint32_t rounds = uint32_t(fuzz_rounds(20000));
  const uint32_t seed = fuzz_seed(332);
  Mutator m(seed);
  const std::vector<std::string> good = good_blocks();
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "forced headers" : "bare pieces");
    tmnet_reset_all();
    if (headers) setenv("KIVO_NET_HEADERS", "1", 1);
    tmnet_dbg_log_init();
    tmnet_set_role(TMNET_ROLE_BROKER);
    // A stream that fails ends the receipt, never the process.
    TmnetFailuresReturn failures_return;
    std::vector<std::string> streams;
    for (const std::string& b : good) streams.push_back(stream_of(b));
    uint32_t received = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
      const size_t which = m.below(streams.size());
      const bool unchanged = m.below(10) == 0;
      const std::string in = unchanged ? streams[which] : m.next(streams[which]);
      SockPair sp;
      ASSERT_EQ(write(sp.fd[1], in.data(), in.size()), ssize_t(in.size()));
      shutdown(sp.fd[1], SHUT_WR);
      uint32_t h = 0;
      tmnet_conn_new(&h)->sock = sp.fd[0];
      uint8_t block[kTmnetLoginSize];
      const int r = tmnet_recv_login(tmnet_conn_of(h), block);
      tmnet_conn_free(h);
      if (unchanged) {
        ASSERT_EQ(r, 1) << fuzz_where(seed, int(i));
        ASSERT_EQ(std::memcmp(block, good[which].data(), kTmnetLoginSize), 0) << fuzz_where(seed, int(i));
      }
      // A block comes only from a stream that holds one.
      if (r == 1) {
        ASSERT_GE(in.size(), kTmnetLoginSize) << fuzz_where(seed, int(i));
      }
      received += uint32_t(r);
    }
    EXPECT_GT(received, rounds / 10);
    unsetenv("KIVO_NET_HEADERS");
    tmnet_reset_all();
  }
}

}  // namespace
