// The client's resource request served while the server waits: only a
// context of the session's resource table, with the number and type it
// was named with, gets the resource's kind, size and data; the stream
// stays in step either way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_tok.h"
#include "screen/internal/wmres.h"
#include "tmnet_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The owners' look-ups: handle 9 holds a resource of 5,000 bytes of kind 5
// (type 3), handle 8 one of the image editor (type 2, 3 bytes of kind 1);
// any other handle finds nothing.
constexpr uint32_t kBigSize = 5000;
uint8_t data_byte(uint32_t i) { return uint8_t(i * 7 + 1); }

int owner_info(const WmResId& id, uint8_t* out) {
  if (id.handle != 9) return 0;
  std::memset(out, 0, kWmResInfoSize);
  out[kWmResInfoKind] = 5;
  put_le32(out + kWmResInfoLen, kBigSize);
  return 1;
}
int owner_get(const WmResId& id, uint8_t* buffer, uint32_t capacity) {
  if (id.handle != 9 || capacity < kBigSize) return 0;
  for (uint32_t i = 0; i < kBigSize; ++i) buffer[i] = data_byte(i);
  return 1;
}
int edited_info(const WmResId& id, uint8_t* out) {
  if (id.handle != 8) return 0;
  std::memset(out, 0, kWmResInfoSize);
  out[kWmResInfoKind] = 1;
  put_le32(out + kWmResInfoLen, 3);
  return 1;
}
int edited_get(const WmResId& id, uint8_t* buffer, uint32_t capacity) {
  if (id.handle != 8 || capacity < 3) return 0;
  std::memcpy(buffer, "IMG", 3);
  return 1;
}
const WmResFns kOwners{owner_info, nullptr, owner_get, edited_info, edited_get};

// The request's 24 bytes after its header.
Bytes resource_request(uint32_t context, uint16_t number, uint8_t type) {
  Bytes b = {0, 0, 0, 0, TMNET_MSG_GET_RESOURCE, 0, 0, 0};
  const std::string head = "ABC01CACHE01#";  // application, version, cache id
  b.insert(b.end(), head.begin(), head.end());
  b.push_back(7);  // state
  b.resize(8 + 24, 0);
  put_be16(b.data() + 8 + 14, number);
  put_be32(b.data() + 8 + 16, context);
  b[8 + 20] = type;
  return b;
}

class TmnetSrvRes : public TmnetEngineEnd {
 protected:
  void SetUp() override {
    TmnetEngineEnd::SetUp();
    tmnet_srv_install_requests();
    tmnet_res_reset();
    os_reset_for_tests();
    ut_dbg[0] = '\0';
    wm_on_resources(&kOwners);
    tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
  }
  void TearDown() override {
    wm_on_resources(nullptr);
    tmnet_res_reset();
    tmnet_handshake_reset();
    os_reset_for_tests();
    TmnetEngineEnd::TearDown();
  }
  // The request served while the server waits for a reply; what the
  // client got.
  Bytes serve(const Bytes& request) {
    client_says(request);
    reply_in_step();
    return client_reads();
  }
};

TEST_F(TmnetSrvRes, OnlyAContextSentWithItsNumberAndTypeGetsTheData) {
  const uint32_t big = tmnet_res_id({9, 4, kWmResRecord});
  const uint32_t edited = tmnet_res_id({8, 2, kWmResEdited});
  const uint32_t lost = tmnet_res_id({5, 4, kWmResRecord});  // its owner finds nothing
  const uint32_t odd = tmnet_res_id({9, 4, 7});               // a type nobody knows
  Bytes big_data(kBigSize);
  for (uint32_t i = 0; i < kBigSize; ++i) big_data[i] = data_byte(i);
  struct Case {
    const char* what;
    Bytes request;
    uint8_t kind;
    uint32_t size;
    Bytes data;
  } const cases[] = {
      {"a resource of 5,000 bytes", resource_request(big, 4, kWmResRecord), 5, kBigSize, big_data},
      {"the image editor's resource", resource_request(edited, 2, kWmResEdited), 1, 3, {'I', 'M', 'G'}},
      {"a context never sent", resource_request(odd + 1, 4, kWmResRecord), 0, 0, {}},
      {"context 0", resource_request(0, 4, kWmResRecord), 0, 0, {}},
      {"the largest context", resource_request(0xFFFFFFFF, 4, kWmResRecord), 0, 0, {}},
      {"sent with another type", resource_request(big, 4, kWmResModule), 0, 0, {}},
      {"sent with another number", resource_request(big, 5, kWmResRecord), 0, 0, {}},
      {"an owner that finds nothing", resource_request(lost, 4, kWmResRecord), 0, 0, {}},
      {"a type nobody knows", resource_request(odd, 4, 7), 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes got = serve(c.request);
    ASSERT_EQ(got.size(), 20 + c.data.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 14), Bytes(c.request.begin() + 8, c.request.begin() + 22));
    EXPECT_EQ(got[14], c.kind);
    EXPECT_EQ(got[15], 2);
    EXPECT_EQ(get_be32(got.data() + 16), c.size);
    EXPECT_EQ(Bytes(got.begin() + 20, got.end()), c.data);
    EXPECT_STREQ(ut_dbg, "");
  }
}

// A UTF-8 client gets the answer behind a header of its type.
TEST_F(TmnetSrvRes, AUtf8ClientGetsAHeader) {
  tmnet_handshake_reset(TMNET_FEATURE_GUI, TMNET_FEATURE2_UTF8);
  const uint32_t edited = tmnet_res_id({8, 2, kWmResEdited});
  const Bytes got = serve(resource_request(edited, 2, kWmResEdited));
  ASSERT_EQ(got.size(), 8u + 20 + 3);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0, 0, 0, 20, TMNET_MSG_GET_RESOURCE, 0, 0, 0}));
  EXPECT_EQ(get_be32(got.data() + 8 + 16), 3u);
  EXPECT_EQ(Bytes(got.end() - 3, got.end()), (Bytes{'I', 'M', 'G'}));
}

// A request cut short fails the receive.
TEST_F(TmnetSrvRes, ARequestCutShortFailsTheReceive) {
  TmnetFailuresReturn failures_return;
  Bytes cut = resource_request(1, 4, kWmResRecord);
  cut.resize(8 + 10);
  client_says(cut);
  shutdown(sp_.fd[1], SHUT_WR);
  uint8_t got[2] = {};
  EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(handle_), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 0);
  EXPECT_TRUE(client_reads().empty());
}

}  // namespace
