// The keyboard definition of a client session over a socket pair in one
// process: the client's dialogue on scripted input against the server's
// end, the records the server would write, a cancel, and a client that
// breaks the limits.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/coding.h"
#include "screen/internal/tmkeydef.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/tmnet_fixture.h"
#include "screen/internal/tmnet_keydef.h"
#include "screen/internal/wmkeymap.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "keydef_fixture.h"

using namespace wm;

namespace {

bool read_all(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

const uint8_t kKeydefTerm[10] = {'x', 't', 'e', 'r', 'm', ' ', ' ', ' ', ' ', ' '};
const uint8_t kUser[3] = {'A', 'B', 'C'};

class TmnetKeydef : public ::testing::Test {
 public:
  uint32_t cli = 0, srv = 0;
  tmnet_conn* client = nullptr;
  tmnet_conn* server = nullptr;
  int fd[2] = {-1, -1};

  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    client = tmnet_conn_new(&cli);
    client->sock = fd[0];
    server = tmnet_conn_new(&srv);
    server->sock = fd[1];
  }
  void TearDown() override {
    close(fd[0]);
    close(fd[1]);
    tmnet_reset_all();
  }

  struct Run {
    int client = 0, server = 0;
    std::vector<KeyCombination> combos;
    std::string said;
    uint8_t term[10] = {}, user[3] = {};
  };
  // Both ends at once: the server in a thread, the client here.
  Run run(const std::string& typed, bool file_ready = true) {
    Run r;
    TmnetFailuresReturn failures_return;
    std::thread s([&] { r.server = tmnet_keydef_serve(server, file_ready, kKeydefTerm, kUser, &r.combos); });
    uint8_t header[8];
    EXPECT_TRUE(read_all(fd[0], header, sizeof header));  // the REMAP header the client's loop reads
    ScriptedIo io(typed);
    r.client = tmnet_keydef_client(client, io, r.term, r.user);
    s.join();
    r.said = io.out;
    return r;
  }
};

TEST_F(TmnetKeydef, AFullDefinitionReachesTheServerWhole) {
  const std::string typed = "Y " + ::typed(standard_keys()) + "Y";
  const Run r = run(typed);
  EXPECT_EQ(r.client, 1);
  ASSERT_EQ(r.server, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.term), 10), "xterm     ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.user), 3), "ABC");
  EXPECT_NE(r.said.find("Terminal Type: xterm"), std::string::npos);
  EXPECT_NE(r.said.find("KIVO User ID : ABC"), std::string::npos);
  // The same records as the local definition of the same keys writes.
  ScriptedIo local(typed);
  const KeydefOutcome out = keydef_dialogue(local, false);
  ASSERT_TRUE(out.done);
  ASSERT_EQ(r.combos.size(), 176u);
  const auto recs = keydef_records(kKeydefTerm, kUser, r.combos);
  EXPECT_EQ(recs, keydef_records(kKeydefTerm, kUser, out.combos));
  size_t menu = 0, data = 0;
  for (const auto& rec : recs) {
    if (std::memcmp(rec.data() + 13, "MENU ENTRY", 10) == 0) ++menu;
    if (std::memcmp(rec.data() + 13, "DATA ENTRY", 10) == 0) ++data;
  }
  EXPECT_EQ(menu, 18u);
  EXPECT_EQ(data, 18u);
}

TEST_F(TmnetKeydef, CancelOrAFileNotReadyStoresNothing) {
  const struct {
    const char* what;
    std::string typed;
    bool ready;
    const char* said;
  } cases[] = {
      {"N to continue", "N", true, "Program terminated at User request."},
      {"end of input", "Y " + typed({standard_keys()[0]}), true, "Program terminated at User request."},
      {"file not ready", "", false, "Unable to Create a KeyMap File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const Run r = run(c.typed, c.ready);
    EXPECT_EQ(r.client, 0);
    EXPECT_EQ(r.server, 0);
    EXPECT_TRUE(r.combos.empty());
    EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
  }
}

// A client that answers with counts and lengths of its own.
TEST_F(TmnetKeydef, EveryCountAndLengthFromTheClientIsChecked) {
  struct Bad {
    const char* what;
    uint32_t count;
    bool end_mark;
    int64_t len_delta;  // added to the true compressed length (sent as such)
    size_t words_short;  // words left out of the sequences
  };
  const Bad cases[] = {
      {"no keys", 0, true, 0, 0},
      {"too many keys", kTmnetKeydefMaxKeys + 1, true, 0, 0},
      {"length past the worst", 3, true, 1 << 20, 0},
      {"sequences too short", 3, true, 0, 1},
      {"last code not the end mark", 3, false, 0, 0},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    int result = 9;
    std::vector<KeyCombination> combos;
    {
      TmnetFailuresReturn failures_return;
      std::thread s([&] { result = tmnet_keydef_serve(server, true, kKeydefTerm, kUser, &combos); });
      uint8_t head[8 + 2 + 10 + 3];
      ASSERT_TRUE(read_all(fd[0], head, sizeof head));
      std::vector<uint8_t> out = {2, 1, 0, 0};
      put_be16(&out[2], uint16_t(c.count));
      const size_t n = std::min<size_t>(c.count, kTmnetKeydefMaxKeys + 1);
      for (size_t i = 0; i < n; ++i) {
        const uint16_t code = (i + 1 == n && c.end_mark) ? 0xFFFF : uint16_t(300 + i);
        out.push_back(uint8_t(code >> 8));
        out.push_back(uint8_t(code));
      }
      std::vector<uint16_t> seqs(tmnet_rle_worst(n * kKeydefWords + 1), 0xFFFF);
      const size_t len = tmnet_compress_u16_record(seqs.data(), n * kKeydefWords - c.words_short);
      uint8_t l[4];
      put_be32(l, uint32_t(int64_t(len) + c.len_delta));
      out.insert(out.end(), l, l + 4);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(seqs.data());
      out.insert(out.end(), p, p + len);
      ASSERT_EQ(write(fd[0], out.data(), out.size()), ssize_t(out.size()));
      shutdown(fd[0], SHUT_WR);
      s.join();
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(combos.empty());
  }
}

}  // namespace

namespace {

// A received key count (the end mark included) gives its records in groups
// of ten per keymap name; a slot past the last key is empty.
TEST(TmnetKeydefRecords, GroupsOfTenPerName) {
  struct Case {
    uint32_t count;  // as received, the end mark included
    size_t per_name;
    size_t empty_last;  // slots of the last record with the end code (the end mark and the empty ones)
  } const cases[] = {{37, 4, 4}, {40, 5, 10}, {177, 18, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<wm::KeyCombination> combos(c.count - 1);
    for (uint32_t i = 0; i < combos.size(); ++i) {
      combos[i].code = uint16_t(300 + i);
      combos[i].seq.fill(0xFFFF);
      combos[i].seq[0] = uint16_t('a' + i % 26);
    }
    const auto recs = wm::keydef_records(kKeydefTerm, kUser, combos, c.count);
    ASSERT_EQ(recs.size(), 2 * c.per_name);
    const std::vector<uint8_t>& last = recs.back();
    size_t empty = 0;
    for (size_t i = 0; i < 10; ++i)
      if (get_le16(last.data() + keydef_off::codes + 2 * i) == 0xFFFF) ++empty;
    EXPECT_EQ(empty, c.empty_last);
  }
}

}  // namespace
