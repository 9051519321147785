// The message layer over a socket pair: the bytes of headers, pieces, pairs
// and run-length blocks, the receive loop with the requests it serves, the
// scratch pool and the text helpers.
#include <sched.h>
#include <sys/socket.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_pool.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmnet_utf8.h"
#include "screen/internal/tmnet_srv.h"
#include "tmnet_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The engine's end of a socket pair and the raw descriptor of its peer.
class TmnetMsg : public testing::Test {
 protected:
  // The engine works on fd[0] and the test plays the client on fd[1]. The layer's state is
  // process-wide, so it is cleared here as well as in TearDown, and a test that stopped half way
  // leaves nothing behind for the next one.
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_pool_empty();
    screen_standin_reset();
    tmnet_utf8_reset();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    conn.sock = sp.fd[0];
  }
  void TearDown() override {
    tmnet_msg_reset_for_tests();
    tmnet_pool_empty();
    screen_standin_reset();
    tmnet_reset_all();
    unsetenv("KIVO_NET_HEADERS");
  }
  // Setting the variable is not enough: tmnet_dbg_log_init has to run after it for the forced
  // headers to take effect.
  void force_headers() {
    setenv("KIVO_NET_HEADERS", "1", 1);
    tmnet_dbg_log_init();
  }
  // Everything the engine wrote so far.
  Bytes sent() { return read_waiting(sp.fd[1]); }
  // The ASSERT ends only this helper, not the test that called it, so after a short write the
  // caller goes on and fails at its next receive.
  void put(const Bytes& b) { ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size())); }

 public:
  // Public because the table lambdas take a TmnetMsg&: a test class derived from the fixture may
  // not reach protected members through a reference to the base.
  SockPair sp;
  tmnet_conn conn;
};

// Eight bytes: the length with its high byte first, the type, then three zero bytes. A length of
// 0x12345 gives 00 01 23 45.
Bytes hdr(uint32_t len, uint8_t type) { return {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len), type, 0, 0, 0}; }
// `a` is taken by value, so the append changes a copy and calls can be nested.
Bytes msg_cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------- golden bytes

TEST_F(TmnetMsg, GoldenBytesOfHeadersPiecesPairsAndBlocks) {
  struct Case {
    const char* what;
    bool forced;
    std::function<void(TmnetMsg&)> act;
    Bytes want;
  };
  // The expected bytes show when a header goes out: with the HEADER flag, or on a plain piece once
  // headers are forced, but not on RAW in either case. A null payload with a nonzero length sends
  // the header alone, as the 0x12345 row shows.
  const Case cases[] = {
      {"header of length 0", false,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_ATTACH | TMNET_MSG_HEADER, 0, nullptr), 1); },
       hdr(0, 17)},
      {"header and payload", false,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 3, "abc"), 1); },
       msg_cat(hdr(3, 12), {'a', 'b', 'c'})},
      {"a piece has no header", false,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_SHOW, 2, "xy"), 1); }, {'x', 'y'}},
      {"a forced header on a piece", true,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_SHOW, 2, "xy"), 1); },
       msg_cat(hdr(2, 12), {'x', 'y'})},
      {"raw never gets a header", false,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_RAW | TMNET_MSG_HEADER, 1, "r"), 1); }, {'r'}},
      {"raw never gets a forced header", true,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_RAW, 1, "r"), 1); }, {'r'}},
      {"a pair", false,
       [](TmnetMsg& t) {
         // Both values go out high byte first and without a header, so 24 becomes 00 00 00 18 on
         // the wire.
         const uint32_t p[2] = {24, 0x01020304};
         EXPECT_EQ(tmnet_send_rc(&t.conn, p), 1);
       },
       {0, 0, 0, 24, 1, 2, 3, 4}},
      {"a 32-bit length", false,
       [](TmnetMsg& t) { EXPECT_EQ(tmnet_send_msg(&t.conn, TMNET_MSG_KEYMAP | TMNET_MSG_HEADER, 0x12345, nullptr), 1); },
       hdr(0x12345, 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the variable and resetting the log undoes a forced row before the next one runs;
    // without both, the unforced rows that follow would get headers too.
    unsetenv("KIVO_NET_HEADERS");
    tmnet_log_reset_for_tests();
    if (c.forced) force_headers();
    c.act(*this);
    // sent() also drains the socket, so each row compares only its own bytes.
    EXPECT_EQ(sent(), c.want);
  }
}

TEST_F(TmnetMsg, AReceiveOfLengthZeroStoresTheHeadersLengthAndHandsBackAllOfIt) {
  struct Case {
    uint32_t len;
    uint16_t low;
  };
  // No payload follows the header, so the call must return on the header alone. The caller's
  // buffer gets the low 16 bits in host order, hence the memcpy into a uint16_t: 0x12345 leaves
  // 0x2345 there, and only `full` carries the whole length.
  for (const Case& c : {Case{0x0102, 0x0102}, Case{0x12345, 0x2345}}) {
    put(hdr(c.len, 12));
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t full = 0;
    ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 0, buf, &full), 1);
    uint16_t low;
    std::memcpy(&low, buf, 2);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(buf[2], 0xEE);  // two bytes only
    EXPECT_EQ(full, c.len);
  }
  uint32_t pair[2];
  // A pair is read as two big-endian 32-bit values with no header before them.
  put({0, 0, 0, 50, 0, 0, 0, 132});
  ASSERT_EQ(tmnet_recv_rc(&conn, pair), 1);
  EXPECT_EQ(pair[0], 50u);
  EXPECT_EQ(pair[1], 132u);
}

// ---------------------------------------------------------------- run-length

TEST(TmnetRle, GoldenBlocks) {
  struct Case {
    const char* what;
    int width;
    std::vector<uint32_t> in;
    Bytes want;
  };
  // 130 and 200 both exceed the 128 elements one block can hold, so these records force a second
  // block of each kind.
  std::vector<uint32_t> distinct(130), equal(200, 'x');
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = uint32_t(i);
  // The literal header is the count less one: 127 announces the values 0 to 127, then 1 announces
  // the remaining two, 128 and 129.
  Bytes two_blocks;
  two_blocks.push_back(127);
  for (int i = 0; i < 128; ++i) two_blocks.push_back(uint8_t(i));
  for (uint8_t b : {1, 128, 129}) two_blocks.push_back(b);
  // A header's low seven bits hold the count less one and bit 0x80 marks a run, so 0x83 'A' is
  // four A's. The 200 equal bytes split into 0xFF (128) and 0xC7 (0x47 + 1 = 72). Two equal
  // elements stay a literal, while three become a run. In the wider forms the header fills a whole
  // element, and headers and values alike are stored high byte first.
  const Case cases[] = {
      {"A A A A B", 1, {'A', 'A', 'A', 'A', 'B'}, {0x83, 'A', 0x00, 'B'}},
      {"130 distinct bytes", 1, distinct, two_blocks},
      {"200 equal bytes", 1, equal, {0xFF, 'x', 0xC7, 'x'}},
      {"two elements", 1, {7, 7}, {0x01, 7, 7}},
      {"nothing", 1, {}, {}},
      {"16-bit run of three", 2, {1, 1, 1}, {0x00, 0x82, 0x00, 0x01}},
      {"16-bit literal and run", 2, {0xABCD, 5, 5, 5, 5}, {0, 0, 0xAB, 0xCD, 0, 0x83, 0, 5}},
      {"32-bit", 4, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00100020},
       {0, 0, 0, 0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t n = c.in.size();
    Bytes out;
    if (c.width == 1) {
      // Compression happens in place and may grow the data, so the buffer has the worst-case size
      // and not n. The record fills only its first n elements.
      Bytes rec(tmnet_rle_worst(n));
      for (size_t i = 0; i < n; ++i) rec[i] = uint8_t(c.in[i]);
      out.assign(rec.begin(), rec.begin() + long(tmnet_compress_record(rec.data(), n)));
    } else if (c.width == 2) {
      std::vector<uint16_t> rec(tmnet_rle_worst(n));
      for (size_t i = 0; i < n; ++i) rec[i] = uint16_t(c.in[i]);
      // The result is a length in bytes, not in elements, which is why it is added to a byte
      // pointer below.
      const size_t len = tmnet_compress_u16_record(rec.data(), n);
      out.assign(reinterpret_cast<uint8_t*>(rec.data()), reinterpret_cast<uint8_t*>(rec.data()) + len);
    } else {
      std::vector<uint32_t> rec(tmnet_rle_worst(n));
      std::copy(c.in.begin(), c.in.end(), rec.begin());
      const size_t len = tmnet_compress_u32_record(rec.data(), n);
      out.assign(reinterpret_cast<uint8_t*>(rec.data()), reinterpret_cast<uint8_t*>(rec.data()) + len);
    }
    EXPECT_EQ(out, c.want);
  }
}

// Random records of runs and literals, in each width: compressed in place
// within the worst-case size and expanded back; cut or changed data
// expanded into an exact capacity never writes past it (the sanitizer
// watches the heap copy) and fails where it would.
template <typename T>
void round_trips(uint32_t seed) {
  // The generator's sequence is fixed by the standard, so the seed and width in the trace are
  // enough to repeat a failure.
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(sizeof(T)));
  for (int round = 0; round < 60; ++round) {
    std::vector<T> rec;
    // A target of 0 gives an empty record. Otherwise the last chunk may overshoot the target, so a
    // record can reach 998 elements (698 + 300).
    const size_t target = rng() % 700;
    while (rec.size() < target) {
      const size_t k = 1 + rng() % 300;
      if (rng() % 2) {
        // Only four values are drawn, so neighbouring chunks often join, and a chunk of up to 300
        // crosses the 128-element limit of a block.
        rec.insert(rec.end(), k, T(rng() % 4));
      } else {
        for (size_t i = 0; i < k; ++i) rec.push_back(T(rng()));
      }
    }
    const size_t n = rec.size();
    std::vector<T> store(tmnet_rle_worst(n));
    std::copy(rec.begin(), rec.end(), store.begin());
    size_t len;
    if constexpr (sizeof(T) == 1) len = tmnet_compress_record(store.data(), n);
    else if constexpr (sizeof(T) == 2) len = tmnet_compress_u16_record(store.data(), n);
    else len = tmnet_compress_u32_record(store.data(), n);
    // tmnet_rle_worst counts elements and len counts bytes, hence the factor.
    ASSERT_LE(len, tmnet_rle_worst(n) * sizeof(T));
    const Bytes packed(reinterpret_cast<uint8_t*>(store.data()), reinterpret_cast<uint8_t*>(store.data()) + len);
    auto expand = [](const Bytes& in, size_t cap) {
      std::vector<T> out(cap);  // exactly `cap`: a write past it is a heap overflow
      int64_t r;
      if constexpr (sizeof(T) == 1) r = tmnet_expand_record(in.data(), out.data(), in.size(), cap);
      else if constexpr (sizeof(T) == 2) r = tmnet_expand_u16_record(in.data(), out.data(), in.size(), cap);
      else r = tmnet_expand_u32_record(in.data(), out.data(), in.size(), cap);
      // The expander returns a count of elements, or a negative value on failure; in that case the
      // vector keeps its full capacity and its content means nothing.
      if (r >= 0) out.resize(size_t(r));
      return std::make_pair(r, out);
    };
    auto [r, back] = expand(packed, n);
    ASSERT_EQ(r, int64_t(n));
    ASSERT_EQ(back, rec);
    // An empty record has to stop here: n - 1 would wrap round to the largest size_t, and the
    // remainder by len / sizeof(T) below would divide by zero.
    if (n == 0) continue;
    // The data is intact, so the only thing wrong is the capacity: the expander must fail and not
    // hand back a shortened record.
    EXPECT_EQ(expand(packed, n - 1).first, -1) << "one element short";
    // Cut at an element boundary inside the data.
    const size_t cut = (rng() % (len / sizeof(T))) * sizeof(T);
    auto [rc, part] = expand(Bytes(packed.begin(), packed.begin() + long(cut)), n);
    if (rc >= 0) {
      EXPECT_LE(size_t(rc), n);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), rec.begin()));
    }
    for (int m = 0; m < 8; ++m) {
      Bytes bad = packed;
      // The changed byte may be a header, a value, or by chance the same byte as before, so the
      // outcome can't be foretold. Only the bound is checked, and a result of -1 meets it too.
      bad[rng() % bad.size()] = uint8_t(rng());
      const size_t cap = rng() % (n + 1);
      auto [rm, out] = expand(bad, cap);
      EXPECT_LE(rm, int64_t(cap));
    }
  }
}

TEST(TmnetRle, SeededRecordsRoundTripAndDamagedDataStaysInItsCapacity) {
  for (uint32_t seed : {1u, 65u, 20261215u}) {
    round_trips<uint8_t>(seed);
    round_trips<uint16_t>(seed);
    round_trips<uint32_t>(seed);
  }
}

TEST(TmnetRle, DataEndingInsideABlockFails) {
  // The inputs promise more than they hold: 0x02 announces three literals and one follows, 0x85 a
  // run of six without its value, 0x00 one literal that is absent.
  uint8_t out[8];
  const Bytes cases[] = {{0x02, 'a'}, {0x85}, {0x00}};
  for (const Bytes& in : cases) EXPECT_EQ(tmnet_expand_record(in.data(), out, in.size(), sizeof out), -1);
  // The first element is 0x0100, which doesn't fit the one-byte header range. An expander looking
  // only at its low byte would take it for a one-element literal and return the 7.
  const uint8_t not_a_header[] = {0x01, 0x00, 0x00, 0x07};
  uint16_t w[4];
  EXPECT_EQ(tmnet_expand_u16_record(not_a_header, w, sizeof not_a_header, 4), -1);
}

// ---------------------------------------------------------------- receive loop

int g_served = 0;
// The handler must read the whole body, or the receive loop would take the leftover bytes for the
// next header. A request without a body skips the read. The reply is RAW, so the peer sees just
// the two bytes "ok".
int answer_option(tmnet_conn* c, uint32_t len) {
  ++g_served;
  std::vector<uint8_t> body(len);
  if (len > 0 && !tmnet_recv_msg(c, TMNET_MSG_OPT_BLOCK, len, body.data())) return 0;
  return tmnet_send_msg(c, TMNET_MSG_RAW, 2, "ok");
}

TEST_F(TmnetMsg, ATimeLimitOfZeroAppliesToOneReceiveOnly) {
  // Nothing has been written yet, so with a limit of zero the receive gives up at once with 0.
  tmnet_set_recv_timeout(0);
  uint8_t b[2];
  EXPECT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 2, b), 0);
  // The next receive waits: the peer writes only once this process sleeps
  // in its read.
  const pid_t me = getpid();
  // The writer is a child process, so the pid it watches was taken before the fork. If it never
  // sees the sleep, it writes anyway after its million turns, so the test can't hang on this loop.
  OtherEnd later([&] {
    for (int turn = 0; turn < 1000000; ++turn) {
      const std::string st = read_file("/proc/" + std::to_string(me) + "/stat");
      // The state letter comes two characters after the closing parenthesis of the process name.
      // The search runs from the end because the name may itself contain parentheses or spaces.
      const size_t paren = st.rfind(')');
      if (paren != std::string::npos && paren + 2 < st.size() && st[paren + 2] == 'S') break;
      sched_yield();
    }
    Bytes m = msg_cat(hdr(2, 12), {'h', 'i'});
    return write(sp.fd[1], m.data(), m.size()) == ssize_t(m.size()) ? std::string("ok") : std::string("no");
  });
  EXPECT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 2, b), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "hi");
  EXPECT_EQ(later.wait(), "ok");
}

TEST_F(TmnetMsg, RequestsAreServedOnlyByTheEngineWithTheirFeatures) {
  struct Case {
    const char* what;
    int role;
    uint32_t features;
    uint8_t request;
    bool served;
  };
  const Case cases[] = {
      {"option request, any client", TMNET_ROLE_ENGINE, 0, TMNET_MSG_GET_OPT, true},
      {"interrupt, any client", TMNET_ROLE_ENGINE, 0, TMNET_MSG_INTERRUPT, true},
      {"designer request with the GUI bit", TMNET_ROLE_ENGINE, TMNET_FEATURE_GUI, TMNET_MSG_GET_APPS, true},
      {"designer request without it", TMNET_ROLE_ENGINE, 0x2, TMNET_MSG_GET_APPS, false},
      {"date request without it", TMNET_ROLE_ENGINE, 0, TMNET_MSG_FORMAT_DATE, false},
      {"option request in role 1", TMNET_ROLE_UI_CLIENT, TMNET_FEATURE_GUI, TMNET_MSG_GET_OPT, false},
      {"option request in role 3", TMNET_ROLE_NET_SERVER, TMNET_FEATURE_GUI, TMNET_MSG_GET_OPT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drains whatever an earlier row left for the peer, so the reply checked below belongs to this
    // row.
    sent();
    g_served = 0;
    tmnet_set_role(c.role);
    tmnet_handshake_reset(c.features, 0);
    // The same handler is registered for each request code, so a refusal comes from the role or
    // the features and not from an absent handler.
    for (uint16_t code : kTmnetRequests) ASSERT_TRUE(tmnet_set_request_handler(code, answer_option));
    const uint32_t body = c.request == TMNET_MSG_INTERRUPT ? 0 : 4;
    Bytes req = hdr(body, c.request);
    if (body > 0) req = msg_cat(req, {1, 2, 3, 4});
    // The request and the awaited SHOW message go in together. When the request is served, the
    // same receive call must carry on and return the message behind it.
    put(msg_cat(msg_cat(req, hdr(3, 12)), {'a', 'n', 's'}));
    uint8_t b[3] = {};
    const int r = tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 3, b);
    if (c.served) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(g_served, 1);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "ans");
      EXPECT_EQ(sent(), (Bytes{'o', 'k'}));
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(g_served, 0);
      EXPECT_TRUE(sent().empty());
      // A refused request leaves its body and the message behind it unread, at most 4 + 8 + 3 = 15
      // bytes. They are taken off the engine's end here, or the next row would read them as its
      // header. MSG_DONTWAIT keeps this from blocking when nothing is left, and max turns the -1
      // of that case into 0.
      Bytes rest(64);
      rest.resize(size_t(std::max<ssize_t>(0, recv(sp.fd[0], rest.data(), rest.size(), MSG_DONTWAIT))));
    }
  }
  // SHOW isn't a request code, so no handler can be attached to it.
  EXPECT_FALSE(tmnet_set_request_handler(TMNET_MSG_SHOW, answer_option));
}

TEST_F(TmnetMsg, AnotherTypeIsAPacketHeaderErrorAndAnyTakesEveryType) {
  TempDir d;
  setenv("KIVO_NET_LOG", d.file("net").c_str(), 1);
  // The pid becomes part of the log's name in eight hex digits: 0x77 gives net-00000077.server.
  tmnet_log_set_pid(0x77);
  tmnet_dbg_log_init();
  // The unwanted message has length 0, so no payload is left and the next put starts at a clean
  // header.
  put(hdr(0, 14));
  uint8_t b[2];
  EXPECT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 2, b), 0);
  put(hdr(5, 89));
  uint32_t full = 0;
  EXPECT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_ANY | TMNET_MSG_HEADER, 0, b, &full), 1);
  // Under ANY, a receive of length 0 stores the message's type in the buffer where a named type
  // would store the length; the length comes back only through `full`.
  EXPECT_EQ(b[0], 89);
  EXPECT_EQ(full, 5u);
  unsetenv("KIVO_NET_LOG");
  tmnet_log_reset_for_tests();
  const std::string log = read_file(d.file("net-00000077.server"));
  EXPECT_NE(log.find("recv_msg: Packet Header Error, expected 12, got 14"), std::string::npos) << log;
}

TEST_F(TmnetMsg, ACountedStringLongerThanItsBufferLeavesTheStreamAtTheNextMessage) {
  // The string starts with a two-byte count, high byte first, and has no message header.
  Bytes s = {0, 10};
  for (char ch : std::string("0123456789")) s.push_back(uint8_t(ch));
  put(msg_cat(s, msg_cat(hdr(2, 12), {'n', 'x'})));
  char buf[6];
  // Six of the ten characters fit. The other four must be read and dropped, or "6789" would be
  // taken as the start of the next header.
  EXPECT_EQ(tmnet_recv_str(&conn, TMNET_MSG_SHOW, sizeof buf, buf), 6);
  EXPECT_EQ(std::string(buf, 6), "012345");
  uint8_t b[2];
  ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 2, b), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "nx");
  put({0, 2, 'a', 'b'});
  EXPECT_EQ(tmnet_recv_str(&conn, TMNET_MSG_SHOW, sizeof buf, buf), 2);
  // A shorter string is filled up with blanks to the buffer's size and gets no terminating zero,
  // so the result is the count, 2, and the comparison names its length.
  EXPECT_EQ(std::string(buf, 6), "ab    ");
}

// ---------------------------------------------------------------- pool

TEST(TmnetPool, BuffersAreKeptAndReusedAndTwoFreesKeepTheSlotFree) {
  tmnet_pool_empty();
  uint8_t* big = tmnet_alloc_buffer(70000);
  std::memset(big, 1, 70000);  // a 16-bit capacity would be short here
  tmnet_free_buffer(big);
  tmnet_free_buffer(big);
  // The second free must leave the count at 0 and not take it below.
  EXPECT_EQ(tmnet_pool_in_use(), 0);
  // Counted once the pool already holds a 70000-byte buffer. That one serves both sizes in the
  // loop, provided a request for 1920 doesn't shrink or replace it.
  const uint64_t before = tmnet_pool_heap_allocs();
  for (int i = 0; i < 100; ++i) {
    uint8_t* a = tmnet_alloc_buffer(i % 2 ? 1920 : 70000);
    tmnet_free_buffer(a);
  }
  EXPECT_EQ(tmnet_pool_heap_allocs(), before) << "steady traffic allocates nothing";
  tmnet_pool_empty();
}

TEST(TmnetPoolDeathTest, AThirtyFirstBufferOrAForeignFreeEndsTheProcess) {
  // The statement runs in a child process, so the buffers it never frees don't stay in this
  // process's pool. Emptying the pool first makes the count start from none.
  EXPECT_EXIT(
      {
        tmnet_pool_empty();
        for (int i = 0; i < 31; ++i) tmnet_alloc_buffer(16);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        static uint8_t foreign[4];
        tmnet_free_buffer(foreign);
      },
      testing::ExitedWithCode(1), "");
}

// ---------------------------------------------------------------- text

TEST_F(TmnetMsg, TextReachesEachClientInItsEncodingAndIsCutAtACharacterBoundary) {
  TempDir d;
  setenv("KIVO_NET_LOG", d.file("net").c_str(), 1);
  tmnet_log_set_pid(0x78);
  tmnet_dbg_log_init();
  // One byte in the stored code page, three in UTF-8: E2 82 AC.
  const char euro[] = "\xA4";
  tmnet_handshake_reset(0, TMNET_FEATURE2_UTF8);
  EXPECT_EQ(tmnet_get_utf8_len(euro, 1), 3);
  EXPECT_EQ(tmnet_send_utf8_str_u8(&conn, TMNET_MSG_RAW, 1, euro), 1);
  // The leading 3 is the one-byte count of encoded bytes, not of characters.
  EXPECT_EQ(sent(), (Bytes{3, 0xE2, 0x82, 0xAC}));
  // Each character takes two bytes in UTF-8, 400 in all, but a one-byte count ends at 255. A cut
  // there would split a character, so 254 bytes go out, 127 whole characters, and the last two
  // bytes are a complete C3 A9.
  const std::string e200(200, '\xE9');
  EXPECT_EQ(tmnet_send_utf8_str_u8(&conn, TMNET_MSG_RAW, 200, e200.c_str()), 1);
  Bytes got = sent();
  ASSERT_EQ(got.size(), 255u);
  EXPECT_EQ(got[0], 254);
  EXPECT_EQ(got[253], 0xC3);
  EXPECT_EQ(got[254], 0xA9);
  EXPECT_EQ(tmnet_send_utf8_str_u16(&conn, TMNET_MSG_RAW, 200, e200.c_str()), 1);
  got = sent();
  // The two-byte count has room for all 400 bytes: 1 * 256 + 144, plus the two count bytes
  // themselves.
  ASSERT_EQ(got.size(), 402u);
  EXPECT_EQ(got[0] * 256 + got[1], 400);
  // The client's answer in UTF-8 comes back in the stored code page.
  put({0xE2, 0x82, 0xAC, 'x'});
  char back[4] = {};
  // Four bytes are read from the wire, but the result counts the two that remain after conversion.
  EXPECT_EQ(tmnet_recv_utf8_msg(&conn, TMNET_MSG_RAW, 4, back), 2);
  EXPECT_EQ(std::string(back, 2), "\xA4x");

  // Without the UTF-8 feature the stored bytes go out unchanged. One byte is then one character,
  // so the cut of the 300-byte string falls at the full 255.
  tmnet_handshake_reset(0, 0);
  EXPECT_EQ(tmnet_get_utf8_len(euro, 1), 1);
  EXPECT_EQ(tmnet_send_utf8_msg(&conn, TMNET_MSG_RAW, 1, euro), 1);
  EXPECT_EQ(sent(), (Bytes{0xA4}));
  const std::string long_raw(300, 'q');
  EXPECT_EQ(tmnet_send_utf8_str_u8(&conn, TMNET_MSG_RAW, 300, long_raw.c_str()), 1);
  got = sent();
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[0], 255);

  unsetenv("KIVO_NET_LOG");
  tmnet_log_reset_for_tests();
  const std::string log = read_file(d.file("net-00000078.server"));
  // The log may give the lengths, but the searches below make sure that none of the text reached
  // it in either encoding.
  EXPECT_NE(log.find("tmnet_send_utf8_str_u8: data_len=200, utf8len=254"), std::string::npos) << log;
  EXPECT_EQ(log.find("\xE2\x82\xAC"), std::string::npos);
  EXPECT_EQ(log.find("\xA4"), std::string::npos);
  EXPECT_EQ(log.find("qqqq"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(TmnetMsg, ForcedHeadersAreReadBeforeEveryPieceButARawOne) {
  force_headers();
  // The receive below doesn't ask for a header, yet it must take these eight bytes off the stream
  // first; otherwise `b` would hold the start of the header.
  put(msg_cat(hdr(2, 12), {'x', 'y'}));
  uint8_t b[2];
  ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_SHOW, 2, b), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "xy");
  put({'r', 's'});
  ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_RAW, 2, b), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "rs");
  // Both ends forced: a pair goes through with its header.
  const uint32_t p[2] = {7, 9};
  ASSERT_EQ(tmnet_send_rc(&conn, p), 1);
  Bytes wire = sent();
  EXPECT_EQ(wire, msg_cat(hdr(8, 40), {0, 0, 0, 7, 0, 0, 0, 9}));
  // The engine's own output is fed back to it, so sending and receiving have to agree on the
  // header of type 40 and length 8.
  put(wire);
  uint32_t q[2] = {};
  ASSERT_EQ(tmnet_recv_rc(&conn, q), 1);
  EXPECT_EQ(q[1], 9u);
}

TEST_F(TmnetMsg, LoginPiecesAreNeverDumpedEvenUnderEveryMaskBit) {
  TempDir d;
  setenv("KIVO_NET_LOG", d.file("net").c_str(), 1);
  // The mask turns every log category on, so the missing login bytes can't be put down to dumping
  // being switched off.
  setenv("KIVO_NET_LOG_MASK", "0xFFFFFFFF", 1);
  tmnet_log_set_pid(0x79);
  tmnet_dbg_log_init();
  ASSERT_EQ(tmnet_send_msg(&conn, TMNET_MSG_LOGIN, 6, "S3CR3T"), 1);
  // The control: this piece must show up in the dump, or the searches for absent text would pass
  // on an empty log.
  ASSERT_EQ(tmnet_send_msg(&conn, TMNET_MSG_SHOW, 6, "PLAINX"), 1);
  put({'T', 'O', 'K', 'E', 'N', '9'});
  uint8_t b[6];
  ASSERT_EQ(tmnet_recv_msg(&conn, TMNET_MSG_LOGIN, 6, b), 1);
  unsetenv("KIVO_NET_LOG");
  unsetenv("KIVO_NET_LOG_MASK");
  tmnet_log_reset_for_tests();
  const std::string log = read_file(d.file("net-00000079.server"));
  EXPECT_NE(log.find("50 4C 41 49 4E 58"), std::string::npos) << log;  // "PLAINX", dumped
  // The hex of "S3CR3T", and below it that of "TOKEN9", so the sent and the received piece are
  // both covered. The plain forms are searched for as well.
  EXPECT_EQ(log.find("53 33 43 52 33 54"), std::string::npos) << log;
  EXPECT_EQ(log.find("54 4F 4B 45 4E 39"), std::string::npos) << log;
  EXPECT_EQ(log.find("S3CR3T"), std::string::npos);
  EXPECT_EQ(log.find("TOKEN9"), std::string::npos);
}

}  // namespace
