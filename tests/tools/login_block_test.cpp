// The LOGIN block: its bytes, a block whose text field has no end, and the
// protocol versions taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/tmnet.h"

namespace {

TEST(LoginBlock, FieldsSitAtTheirOffsets) {
  TmnetLogin login;
  login.user = "alice";
  login.password = "secret";
  login.reconnect_id = "Ab3";
  login.remap = true;
  // Left uninitialised while `want` starts as zeros, so the comparison passes only if the encoder
  // also clears the bytes no field uses.
  uint8_t b[kTmnetLoginSize];
  ASSERT_TRUE(tmnet_login_encode(login, b));
  uint8_t want[kTmnetLoginSize] = {};
  std::memcpy(want + 0, "alice", 5);
  std::memcpy(want + 21, "secret", 6);
  want[73] = 1;
  std::memcpy(want + 320, "Ab3", 3);
  // `login` never sets a version, so the 4 expected here comes from the type's default or from the
  // encoder.
  want[330] = 4;
  EXPECT_EQ(std::memcmp(b, want, sizeof want), 0);

  TmnetLogin back;
  ASSERT_TRUE(tmnet_login_decode(b, &back));
  EXPECT_EQ(back.user, "alice");
  EXPECT_EQ(back.password, "secret");
  EXPECT_EQ(back.reconnect_id, "Ab3");
  EXPECT_TRUE(back.remap);
  EXPECT_EQ(back.version, 4);
}

TEST(LoginBlock, TextsMustEndInsideTheirWidths) {
  struct Case {
    const char* what;
    size_t at, width;
  } cases[] = {{"user", 0, 21}, {"password", 21, 21}, {"reconnect id", 320, 10}};
  for (const Case& c : cases) {
    uint8_t b[kTmnetLoginSize] = {};
    // A version the decoder takes, so a refusal below can only come from the text field.
    b[330] = 4;
    std::memset(b + c.at, 'A', c.width - 1);
    TmnetLogin got;
    EXPECT_TRUE(tmnet_login_decode(b, &got)) << c.what << ": width - 1 characters fit";
    // Overwrites the field's last zero byte: offset 20 for the user, 41 for the password, 329 for
    // the reconnect id, just before the version at 330.
    b[c.at + c.width - 1] = 'A';
    // A marker that shows a refused block leaves the caller's login as it was.
    got.user = "untouched";
    EXPECT_FALSE(tmnet_login_decode(b, &got)) << c.what;
    EXPECT_EQ(got.user, "untouched") << c.what;

    // The encoder refuses what the decoder would.
    TmnetLogin too_long;
    std::string full(c.width, 'A');
    (c.at == 0 ? too_long.user : c.at == 21 ? too_long.password : too_long.reconnect_id) = full;
    EXPECT_FALSE(tmnet_login_encode(too_long, b)) << c.what;
  }
  TmnetLogin with_nul;
  // The explicit length 5 keeps the inner NUL; built from the bare literal, the string would stop
  // at "al" and be accepted.
  with_nul.user = std::string("al\0ce", 5);
  uint8_t b[kTmnetLoginSize];
  EXPECT_FALSE(tmnet_login_encode(with_nul, b));
}

TEST(LoginBlock, OnlyTheVersionsTheServerServesAreTaken) {
  struct Case {
    int version;
    bool taken;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, false}, {255, false}};
  for (const Case& c : cases) {
    uint8_t b[kTmnetLoginSize] = {};
    std::memcpy(b, "alice", 5);
    b[330] = uint8_t(c.version);
    TmnetLogin got;
    got.user = "untouched";
    // Starts null because a successful decode is expected to leave it so; only a refusal sets the
    // reason.
    const char* why = nullptr;
    EXPECT_EQ(tmnet_login_decode(b, &got, &why), c.taken) << "version " << c.version;
    EXPECT_EQ(got.user, c.taken ? "alice" : "untouched") << "version " << c.version;
    EXPECT_EQ(why == nullptr ? "" : std::string(why),
              c.taken ? "" : "a LOGIN of a protocol version this system does not serve")
        << "version " << c.version;
  }
}

}  // namespace
