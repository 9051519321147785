// Session pass phrases and directory key fields for tests of enciphered
// native files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/foundation_testseam.h"
#include "foundation/services.h"
#include "nativefs/internal/ncrypt.h"

namespace crypt_fixture {

using Bytes = std::vector<uint8_t>;

inline const char* const kCryptVars[] = {"KIVO_UT_SECRET_KEY", "KIVO_UT_CTR_PREFIX", "KIVO_FEK_MARKER", "KIVO_INSTALL_ID"};

// 44 bytes beginning with the marker, the rest drawn from the seed.
inline Bytes marked(uint8_t seed) {
  Bytes p(ut_fek_marker(), ut_fek_marker() + kUtMarkerLen);
  for (size_t i = p.size(); i < kUtPhraseLen; ++i) p.push_back(uint8_t(seed * 31 + i * 7));
  return p;
}

// Makes `phrase` the session pass phrase the way log-in does, from a USER
// record; an empty phrase leaves the session without one.
inline void set_phrase(const Bytes& phrase) {
  ut_crypt_reset_for_tests();
  if (phrase.empty()) return;
  Bytes rec(504, ' ');
  Bytes block(kUtPhraseBlock);
  ASSERT_EQ(ut_encipher_passphrase(block.data(), block.size(), phrase.data(), phrase.size()), 1);
  char text[kUtPhraseB64];
  ASSERT_EQ(ut_base64_encode(text, block.data(), sizeof text, block.size()), kUtPhraseB64);
  std::memcpy(rec.data() + kUsrPhrase, text, sizeof text);
  ut_set_fek_phrase(rec.data());
  ASSERT_NE(ut_fek_phrase(), nullptr);
}

// The directory key field of key material under the session pass phrase.
inline std::string key_field(const Bytes& material, size_t cut = kUtPhraseBlock) {
  Bytes clear = material;
  clear.resize(kUtPhraseBlock, 0);
  Bytes salted(kUtPhraseBlock);
  ut_encipher_key(salted.data(), clear.data(), clear.size(), ut_fek_phrase(), kUtPhraseLen);
  std::string text(kFmsKeyField, ' ');
  ut_base64_encode(text.data(), salted.data(), text.size(), cut);
  return text;
}

}  // namespace crypt_fixture
