// Stored passwords, pass phrases, the AES counter mode, random keys and
// Base64 of module ut.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/internal/alog.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut_crypt.h"
#include "support/interp_scripts.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time, so "6bc1" gives the bytes 0x6b and 0xc1. A lone last digit is
// dropped because the loop also tests h[i + 1], and a pair that does not start with a hex digit
// makes std::stoi throw.
Bytes crypt_hex(const char* h) {
  Bytes out;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) out.push_back(uint8_t(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return out;
}

// Keeps the low eight bits of each draw. The callers seed the generator with fixed numbers, so a
// failing round fails again on the next run.
Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Counter mode computed here from the block cipher alone: counter blocks
// of prefix + zeros counted little-endian over the whole block.
Bytes reference_ctr(const EVP_CIPHER* ecb, const Bytes& key, const Bytes& prefix, const Bytes& in) {
  const size_t b = size_t(EVP_CIPHER_get_block_size(ecb));
  Bytes ctr(b, 0);
  // The prefix must not be longer than the block, since the copy has no bound of its own. The
  // bytes after it stay zero and form the start of the count.
  std::copy(prefix.begin(), prefix.end(), ctr.begin());
  Bytes out(in.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, ecb, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (size_t at = 0; at < in.size(); at += b) {
    Bytes ks(b);
    int len = 0;
    EVP_EncryptUpdate(ctx, ks.data(), &len, ctr.data(), int(b));
    // The second bound cuts the key stream for a last partial block: 40 bytes of input use two
    // whole blocks and the first 8 bytes of a third.
    for (size_t i = 0; i < b && at + i < in.size(); ++i) out[at + i] = in[at + i] ^ ks[i];
    // Adds one to the block as a little-endian number. The loop moves to the next byte only when
    // the current one wraps to zero, so ff ff 00 becomes 00 00 01 and f0 00 becomes f1 00.
    for (size_t k = 0; k < b && ++ctr[k] == 0; ++k) {
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// USER records served to the module in place of the USER file.
std::map<std::string, Bytes> users;
// When false, crypt_user_reader answers -1, which stands for a USER file that could not be opened,
// as opposed to 0 for a user not found.
bool user_file_open = true;

// Returns 1 with the record copied, 0 when no user matches and -1 when the file is closed. An id
// takes precedence over a name. The whole stored record is copied, so rec must have room for the
// 504 bytes that user_record builds.
int crypt_user_reader(const char* id, const char* name, size_t name_len, uint8_t* rec) {
  if (!user_file_open) return -1;
  for (auto& [uid, r] : users) {
    // The name is compared over name_len bytes, so a shorter name matches any record whose name
    // field begins with it.
    bool hit = id ? std::memcmp(r.data(), id, 3) == 0
                  : std::string(reinterpret_cast<const char*>(r.data()) + kUsrName, name_len) == std::string(name, name_len);
    if (hit) {
      std::memcpy(rec, r.data(), r.size());
      return 1;
    }
  }
  return 0;
}

// Starts from an all-blank record, so the password and pass-phrase fields read as "none" until a
// test fills them. The id sits at offset 0, where crypt_user_reader looks for it.
Bytes user_record(const char* id, const char* name, char own_only = ' ') {
  Bytes r(504, ' ');
  std::memcpy(r.data(), id, 3);
  std::memcpy(r.data() + kUsrName, name, std::strlen(name));
  r[kUsrOwnPwdOnly] = uint8_t(own_only);
  return r;
}

// Scrambles with no old password and no stored one, so no change check gets in the way. The check
// inside is an EXPECT because ASSERT needs a function returning void; on failure the caller still
// receives a field of kUtPwdLen bytes.
Bytes scramble(const char* id, const std::string& pwd) {
  Bytes out(kUtPwdLen);
  EXPECT_EQ(ut_set_pwd(pwd.data(), pwd.size(), nullptr, 0, id, nullptr, out.data(), out.size()), 1);
  return out;
}

// Builds the string from the returned length and not from a terminator. The 40-byte buffer leaves
// room beyond the 29 characters a password keeps.
std::string clear_pwd(const char* id, const Bytes& stored, size_t* len = nullptr) {
  char out[40];
  size_t n = ut_decrypt_pwd(out, sizeof out, id, stored.data(), stored.size());
  if (len) *len = n;
  return std::string(out, n);
}

// Gives each test the same start: no KIVO settings from the shell, module state reset, no scripted
// argument sizes, an empty user table and an empty message buffer. A test that changes a setting
// afterwards calls ut_crypt_reset_for_tests again so that the module takes it up.
class UtCryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"KIVO_UT_SECRET_KEY", "KIVO_UT_CTR_PREFIX", "KIVO_FEK_MARKER", "KIVO_INSTALL_ID",
                          "KIVO_UT_LOG", "KIVO_UT_MASK"})
      unsetenv(v);
    com_fill();
    com->com_conn = 5;  // faults are reported without asking the console
    ut_crypt_reset_for_tests();
    ii_script_clear_args();
    users.clear();
    user_file_open = true;
    ut_set_user_reader(crypt_user_reader);
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    ut_crypt_reset_for_tests();
    ii_script_clear_args();
    for (const char* v : {"KIVO_UT_SECRET_KEY", "KIVO_UT_CTR_PREFIX", "KIVO_FEK_MARKER", "KIVO_INSTALL_ID",
                          "KIVO_UT_LOG", "KIVO_UT_MASK"})
      unsetenv(v);
  }
  // Makes id the session user and gives it a USER record with the wanted flag. The record replaces
  // an earlier one under the same id, so a loop can call this again with another flag. The id must
  // have three characters.
  void session_user(const char* id, char own_only) {
    std::memcpy(com->com_user_id, id, 3);
    users[id] = user_record(id, "SESSION USER", own_only);
  }
};

// ---------------------------------------------------------------- stored passwords

TEST_F(UtCryptTest, PasswordsComeBackFromTheirScrambledForm) {
  // An id whose first key byte is zero takes the second derivation.
  std::string zero_id;
  // The sum modulo 256 is the first key byte. The search ends at "AV9": 65*3 + 86*5 + 57*7 = 195 +
  // 430 + 399 = 1024, which is 0 in eight bits.
  for (int a = 'A'; a <= 'Z' && zero_id.empty(); ++a)
    for (int b = 'A'; b <= 'Z' && zero_id.empty(); ++b)
      for (int c = '0'; c <= '9' && zero_id.empty(); ++c)
        if (uint8_t(a * 3 + b * 5 + c * 7) == 0) zero_id = {char(a), char(b), char(c)};
  ASSERT_FALSE(zero_id.empty());

  const std::string ids[] = {"ABC", "ABD", "001", "  X", zero_id};  // both permutations, both derivations
  // Covers one character, the full 29, bytes above 0x7F and inner blanks. None ends in a blank,
  // because trailing blanks do not come back.
  const std::string pwds[] = {"x", "secret", "Pass Word 9", std::string(29, 'z'), "\xe9\xe8\xff", "a  b"};
  for (const auto& id : ids)
    for (const auto& pwd : pwds) {
      Bytes stored = scramble(id.c_str(), pwd);
      EXPECT_EQ(clear_pwd(id.c_str(), stored), pwd) << id << "/" << pwd;
      // The clear text must not appear anywhere in the stored field. For "x" this means that no
      // stored byte at all may be an 'x'.
      EXPECT_EQ(std::string(stored.begin(), stored.end()).find(pwd), std::string::npos) << id << "/" << pwd;
      // An all-blank field means "no password", so a real password must not scramble to it.
      EXPECT_NE(stored, Bytes(kUtPwdLen, ' '));
    }
}

TEST_F(UtCryptTest, EveryPasswordCharacterSurvivesWhateverItsScrambledByte) {
  // For some byte value the scrambled byte is a blank; it must still come back.
  for (int ch = 1; ch < 256; ++ch) {
    // A password of blanks alone is stored as no password and would read back empty, so this value
    // cannot make the round trip.
    if (ch == ' ') continue;
    // Filling all 29 positions with the character tries it at each place in the field, not just
    // the first.
    std::string pwd(29, char(ch));
    EXPECT_EQ(clear_pwd("KEY", scramble("KEY", pwd)), pwd) << ch;
  }
}

TEST_F(UtCryptTest, EmptyPasswordIsStoredAsBlanksAndReadsBackEmpty) {
  // A zero length and a password made of blanks are the same case: both clear the password.
  for (const char* pwd : {"", "     "}) {
    // The 'q' filling shows that the blanks found afterwards were written by the call over the
    // whole field.
    Bytes out(kUtPwdLen, 'q');
    EXPECT_EQ(ut_set_pwd(pwd, std::strlen(pwd), nullptr, 0, "ABC", nullptr, out.data(), out.size()), 1);
    EXPECT_EQ(out, Bytes(kUtPwdLen, ' '));
    size_t n = 99;
    EXPECT_EQ(clear_pwd("ABC", out, &n), "");
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(UtCryptTest, LongPasswordKeepsItsFirst29Characters) {
  // 34 characters, so the last five are dropped without an error and the kept part ends in '8'.
  std::string pwd = "0123456789012345678901234567890123";
  EXPECT_EQ(clear_pwd("ABC", scramble("ABC", pwd)), pwd.substr(0, 29));
}

// The table fixes the result codes: 1 the new password is set, 2 the old password has the wrong
// length, 3 it has the right length but differs, 4 a restricted user tries to change another
// user's existing password. An unrestricted user may leave the old password out, but one that is
// given is still checked.
TEST_F(UtCryptTest, PasswordChangeChecks) {
  struct Case {
    const char* what;
    char own_only;     // session user's own-password-only flag
    const char* target;
    const char* stored;  // current password of target, "" for none
    const char* old_pwd;
    int expect;
  };
  const Case cases[] = {
      {"restricted, own, right old", '0', "SES", "old1", "old1", 1},
      {"restricted, own, old of other length", '0', "SES", "old1", "old", 2},
      {"restricted, own, wrong old", '0', "SES", "old1", "old2", 3},
      {"restricted, own, no old given", '0', "SES", "old1", "", 2},
      {"restricted, other user with password", '0', "OTH", "pw", "pw", 4},
      {"restricted, other user without password", '0', "OTH", "", "", 1},
      {"restricted, own without password", '0', "SES", "", "", 1},
      {"free, other, no old given", ' ', "OTH", "pw", "", 1},
      {"free, other, wrong old given", ' ', "OTH", "pw", "px", 3},
      {"free, other, old of other length", ' ', "OTH", "pw", "pwd", 2},
      {"free, old given, none stored", ' ', "OTH", "", "anything", 1},
  };
  for (const Case& c : cases) {
    session_user("SES", c.own_only);
    // A blank field stands for a target without a password; in that case the old password given is
    // not compared, as the "anything" row shows.
    Bytes stored = *c.stored ? scramble(c.target, c.stored) : Bytes(kUtPwdLen, ' ');
    Bytes out(kUtPwdLen, 'q');
    int rc = ut_set_pwd("new pw", 6, c.old_pwd, std::strlen(c.old_pwd), c.target, stored.data(), out.data(), out.size());
    EXPECT_EQ(rc, c.expect) << c.what;
    // On refusal the output must keep its 'q' filling, so a caller can pass the live field without
    // losing the current password.
    if (rc == 1)
      EXPECT_EQ(clear_pwd(c.target, out), "new pw") << c.what;
    else
      EXPECT_EQ(out, Bytes(kUtPwdLen, 'q')) << c.what;
  }
}

TEST_F(UtCryptTest, SetPassTakesItsLengthsByReference) {
  Bytes out(kUtPwdLen);
  // new_len counts the trailing blank of "hunter2 ", yet the password reads back as the seven
  // characters without it.
  int32_t new_len = 8, old_len = 0, out_len = 30;
  EXPECT_EQ(ut_set_pass("hunter2 ", &new_len, "", &old_len, "ABC", nullptr, out.data(), &out_len), 1);
  EXPECT_EQ(clear_pwd("ABC", out), "hunter2");
  // One byte less than the length accepted above makes the call fail with 0. The message carries
  // the name ut_set_pwd although ut_set_pass was called.
  out_len = 29;
  EXPECT_EQ(ut_set_pass("hunter2 ", &new_len, "", &old_len, "ABC", nullptr, out.data(), &out_len), 0);
  EXPECT_NE(std::string(ut_dbg).find("ut_set_pwd"), std::string::npos);
}

TEST_F(UtCryptTest, GetPwdReadsTheUserFileByIdOrName) {
  Bytes rec = user_record("JOE", "JOE BLOGGS");
  Bytes stored = scramble("JOE", "tiger");
  std::copy(stored.begin(), stored.end(), rec.begin() + kUsrPwd);
  users["JOE"] = rec;
  users["ANN"] = user_record("ANN", "ANN NOPASS");

  char out[12];
  // The return value is the password length, while the output is blank-filled to its full size: 5
  // characters and 7 blanks in a field of 12.
  EXPECT_EQ(ut_get_pwd(out, sizeof out, "JOE", nullptr, 0), 5u);
  EXPECT_EQ(std::string(out, sizeof out), "tiger       ");
  EXPECT_EQ(ut_get_pwd(out, sizeof out, nullptr, "JOE BLOGGS", 10), 5u);
  // A user without a password and an unknown user both give 0, so the result does not tell them
  // apart.
  EXPECT_EQ(ut_get_pwd(out, sizeof out, "ANN", nullptr, 0), 0u);
  EXPECT_EQ(std::string(out, sizeof out), std::string(12, ' '));
  EXPECT_EQ(ut_get_pwd(out, sizeof out, "NOB", nullptr, 0), 0u);

  // With room for 3 characters the call still returns 5, the full password length. A caller must
  // not take the result as the number of characters written.
  int32_t out_len = 3, name_len = 10;
  EXPECT_EQ(ut_get_pass(out, &out_len, nullptr, "JOE BLOGGS", &name_len), 5);
  EXPECT_EQ(std::string(out, 3), "tig");

  // A file that cannot be opened and a missing reader both end as "no password". The next SetUp
  // installs the reader again.
  user_file_open = false;
  ut_dbg[0] = '\0';
  EXPECT_EQ(ut_get_pwd(out, sizeof out, "JOE", nullptr, 0), 0u);
  EXPECT_STREQ(ut_dbg, "");  // no message
  ut_set_user_reader(nullptr);
  EXPECT_EQ(ut_get_pwd(out, sizeof out, "JOE", nullptr, 0), 0u);
}

// ---------------------------------------------------------------- AES counter mode

// The published AES-256 example key and plaintext blocks.
const char* const kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// 64 bytes, four AES blocks. The ECB check below uses the first block; the counter-mode vectors
// use all of it or its first 40 bytes.
const char* const kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST_F(UtCryptTest, ReferenceBlockCipherIsTheNistAes256) {
  // The reference below stands on OpenSSL's AES-256 block operation: check
  // it against the published ECB and CTR examples first.
  const Bytes key = crypt_hex(kNistKey), plain = crypt_hex(kNistPlain);
  Bytes ecb(16);
  int len = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, ecb.data(), &len, plain.data(), 16);
  EXPECT_EQ(ecb, crypt_hex("f3eed1bdb5d2a03c064b5a7e3db181f8"));
  // OpenSSL's own CTR mode counts big-endian from the last byte, so fe ff is followed by ff 00.
  // The module counts from byte 0, which is why reference_ctr builds its blocks by hand and this
  // mode serves here just to confirm the cipher.
  Bytes iv = crypt_hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), ctr(plain.size());
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, ctr.data(), &len, plain.data(), int(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(ctr, crypt_hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"));
}

TEST_F(UtCryptTest, CounterModeMatchesGoldenVectors) {
  // Computed outside the test with `openssl enc -aes-256-ecb -nopad` over
  // the counter blocks (prefix, zeros, counted little-endian from byte 0),
  // XORed with the plaintext.
  struct Case {
    const char* prefix;
    size_t n;
    const char* cipher;
  };
  // The first prefix makes counter blocks starting f0, f1, f2 and f3, with no carry. In the
  // second, fifteen ff bytes and a zero are followed by fifteen zeros and 01, so a carry lost on
  // the way changes the second block.
  const Case cases[] = {
      {"f0f1f2f3f4f5f6f7f8f9fafbfcfdfe", 64,
       "3baf5114d9ad95577ca44c769caba17e687796112c9d7541fb989bb7f21c7ac0"
       "c2f7542a5a264e6fd5bd9f62257359320ea4f59b8edb5bde7e6f1b1d0771cbbe"},
      {"ffffffffffffffffffffffffffffff", 40,  // the carry runs through the whole block
       "45a8c46e01ca58e1dcda379f8b6872ee3f38940a1579b3875e60c37ceb91dfb5c985e156a67ee00b"},
  };
  const Bytes key = crypt_hex(kNistKey);
  for (const Case& c : cases) {
    Bytes in = crypt_hex(kNistPlain), prefix = crypt_hex(c.prefix);
    in.resize(c.n);
    Bytes out(in.size());
    UtAes* aes = ut_aes_create(nullptr, key.data(), key.size());
    ASSERT_NE(aes, nullptr);
    ASSERT_EQ(ut_aes_cipherCTR(aes, out.data(), in.data(), in.size(), prefix.data(), prefix.size()), 1);
    EXPECT_EQ(out, crypt_hex(c.cipher)) << c.prefix;
    // Checking the reference against the same vectors lets the random test below rely on it.
    EXPECT_EQ(out, reference_ctr(EVP_aes_256_ecb(), key, prefix, in)) << c.prefix;
    ut_aes_destroy(aes);
  }
}

TEST_F(UtCryptTest, CounterModeMatchesTheReferenceOverRandomLengthsAndPrefixes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Bytes key = random_bytes(rng, 32);
    // Lengths 0 to 15 leave at least one byte of the 16-byte block for the count; a prefix of 16
    // is refused, as CounterModeEdges shows.
    Bytes prefix = random_bytes(rng, rng() % 16);
    if (round % 4 == 0) prefix.assign(prefix.size(), 0xFF);  // carries run into the prefix
    Bytes in = random_bytes(rng, rng() % 200);
    Bytes out(in.size());
    UtAes* aes = ut_aes_create("AES-256-ECB", key.data(), key.size());
    ASSERT_NE(aes, nullptr);
    ASSERT_EQ(ut_aes_cipherCTR(aes, out.data(), in.data(), in.size(), prefix.data(), prefix.size()), 1);
    EXPECT_EQ(out, reference_ctr(EVP_aes_256_ecb(), key, prefix, in)) << round;
    // Applying it again gives the input back, also in place.
    ASSERT_EQ(ut_aes_cipherCTR(aes, out.data(), out.data(), out.size(), prefix.data(), prefix.size()), 1);
    // The second call gives the same key stream only if it starts again from the prefix, so the
    // context must not carry a position over from one call to the next.
    EXPECT_EQ(out, in);
    ut_aes_destroy(aes);
  }
}

TEST_F(UtCryptTest, CipherContextChoice) {
  Bytes k16(16, 0x11), k32(32, 0x22), in(40, 0x5A), out(40), prefix{1, 2, 3};
  // A named ECB cipher is used as named.
  UtAes* a128 = ut_aes_create("AES-128-ECB", k16.data(), k16.size());
  ASSERT_NE(a128, nullptr);
  ut_aes_cipherCTR(a128, out.data(), in.data(), in.size(), prefix.data(), prefix.size());
  EXPECT_EQ(out, reference_ctr(EVP_aes_128_ecb(), k16, prefix, in));
  // The context hands back the key it was created with and that key's length, here 16 and not the
  // 32 of the default cipher.
  EXPECT_EQ(Bytes(ut_get_aes_key(a128), ut_get_aes_key(a128) + ut_get_aes_key_len(a128)), k16);
  ut_aes_destroy(a128);
  // Unknown names and non-ECB ciphers give AES-256-ECB.
  for (const char* name : {"NO-SUCH-CIPHER", "AES-256-CBC", static_cast<const char*>(nullptr)}) {
    UtAes* a = ut_aes_create(name, k32.data(), k32.size());
    ASSERT_NE(a, nullptr) << (name ? name : "null");
    ut_aes_cipherCTR(a, out.data(), in.data(), in.size(), prefix.data(), prefix.size());
    EXPECT_EQ(out, reference_ctr(EVP_aes_256_ecb(), k32, prefix, in));
    ut_aes_destroy(a);
  }
  // A key that does not suit the cipher is refused, never read past.
  EXPECT_EQ(ut_aes_create(nullptr, k16.data(), k16.size()), nullptr);
  EXPECT_NE(std::string(ut_dbg).find("key length 16"), std::string::npos);
}

TEST_F(UtCryptTest, CounterModeEdges) {
  Bytes key(32, 7);
  UtAes* aes = ut_aes_create(nullptr, key.data(), key.size());
  ASSERT_NE(aes, nullptr);
  Bytes out(48, 0xEE), in(48, 0);
  Bytes prefix{9, 9, 9, 9};
  // n = 0 writes nothing.
  EXPECT_EQ(ut_aes_cipherCTR(aes, out.data(), in.data(), 0, prefix.data(), prefix.size()), 1);
  EXPECT_EQ(out, Bytes(48, 0xEE));
  // Whole blocks (one key-stream block more is computed, not written).
  Bytes out32(33, 0xEE);
  EXPECT_EQ(ut_aes_cipherCTR(aes, out32.data(), in.data(), 32, prefix.data(), prefix.size()), 1);
  // The input is all zeros, so the output is the key stream itself.
  EXPECT_EQ(Bytes(out32.begin(), out32.begin() + 32), reference_ctr(EVP_aes_256_ecb(), key, prefix, Bytes(32, 0)));
  EXPECT_EQ(out32[32], 0xEE);
  // A prefix as long as the block is refused.
  Bytes long_prefix(16, 1);
  // Equal length is already too long, because no byte would be left to count in. The first number
  // in the message is the block size, the second the prefix length.
  EXPECT_EQ(ut_aes_cipherCTR(aes, out.data(), in.data(), 16, long_prefix.data(), long_prefix.size()), 0);
  EXPECT_STREQ(ut_dbg, "cipher block size (16) expected to be more than 16");
  ut_aes_destroy(aes);
}

// ---------------------------------------------------------------- keys and pass phrases

TEST_F(UtCryptTest, EncipherKeyIsCounterModeUnderTheSettingKeyWithMaterial) {
  const char* key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  setenv("KIVO_UT_SECRET_KEY", key_hex, 1);
  setenv("KIVO_UT_CTR_PREFIX", "a1b2c3d4", 1);
  ut_crypt_reset_for_tests();
  // 75 bytes are four whole blocks and 11 bytes, so the count advances and the last block is cut.
  Bytes in(75);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7);
  struct Case {
    std::string material;
    size_t used;  // bytes of material XORed onto the key
  };
  // Material shorter than the key changes only its first bytes; longer material is used up to the
  // key length, so 40 characters count as 32.
  for (const Case& c : {Case{"", 0}, Case{"SITE", 4}, Case{std::string(40, 'm'), 32}}) {
    Bytes key = crypt_hex(key_hex);
    // With "SITE", 'S' (0x53) goes onto 00 and 'I' (0x49) onto 01, giving 53 and 48; from the
    // fifth byte on the key is as set.
    for (size_t i = 0; i < c.used; ++i) key[i] ^= uint8_t(c.material[i]);
    Bytes out(in.size());
    auto m = reinterpret_cast<const uint8_t*>(c.material.data());
    ASSERT_EQ(ut_encipher_key(out.data(), in.data(), in.size(), m, c.material.size()), 1);
    EXPECT_EQ(out, reference_ctr(EVP_aes_256_ecb(), key, crypt_hex("a1b2c3d4"), in)) << c.material;
    Bytes back(in.size());
    ASSERT_EQ(ut_decipher_key(back.data(), out.data(), out.size(), m, c.material.size()), 1);
    EXPECT_EQ(back, in);
  }
}

TEST_F(UtCryptTest, BuiltInKeyIsStableAndReplacedByItsSetting) {
  // a is the result under the built-in key, b the same after a reset, and c is reused for the
  // result under a setting, first a valid one and then a malformed one.
  Bytes in(32, 0x42), a(32), b(32), c(32);
  ut_encipher_key(a.data(), in.data(), 32, nullptr, 0);
  ut_crypt_reset_for_tests();
  ut_encipher_key(b.data(), in.data(), 32, nullptr, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, in);
  setenv("KIVO_UT_SECRET_KEY", "ff0509c8cb5a48f5e5103a9157947a98c33ae5f73df20049e8d63977e783547d", 1);
  ut_crypt_reset_for_tests();
  ut_encipher_key(c.data(), in.data(), 32, nullptr, 0);
  EXPECT_NE(a, c);
  // A malformed setting is reported and the built-in key stays.
  setenv("KIVO_UT_SECRET_KEY", "not hex", 1);
  ut_crypt_reset_for_tests();
  ut_encipher_key(c.data(), in.data(), 32, nullptr, 0);
  EXPECT_EQ(a, c);
  EXPECT_NE(std::string(ut_dbg).find("KIVO_UT_SECRET_KEY"), std::string::npos);
  EXPECT_EQ(std::string(ut_dbg).find("not hex"), std::string::npos);  // the value is not echoed
}

TEST_F(UtCryptTest, PassPhrasesRoundTripUnderTheInstallationIdentity) {
  setenv("KIVO_INSTALL_ID", "ACME01-7781 licence", 1);
  ut_crypt_reset_for_tests();
  // Just the leading "ACME01" of the setting counts as the identity; the rest of the text is left
  // out.
  EXPECT_STREQ(ut_install_id(), "ACME01");
  // This phrase carries no marker. Enciphering and deciphering accept any bytes; the marker
  // matters when ut_set_fek_phrase takes a phrase from a USER record.
  const Bytes phrase(kUtPhraseLen, 0x3C);
  Bytes b1(kUtPhraseBlock), b2(kUtPhraseBlock), back(kUtPhraseLen);
  ASSERT_EQ(ut_encipher_passphrase(b1.data(), b1.size(), phrase.data(), phrase.size()), 1);
  ASSERT_EQ(ut_encipher_passphrase(b2.data(), b2.size(), phrase.data(), phrase.size()), 1);
  EXPECT_NE(b1, b2);  // the random bytes in front differ
  ASSERT_EQ(ut_decipher_passphrase(back.data(), back.size(), b1.data(), b1.size()), 1);
  EXPECT_EQ(back, phrase);
  // The block is keyed by the identity: another installation cannot read it.
  setenv("KIVO_INSTALL_ID", "OTHER", 1);
  ut_crypt_reset_for_tests();
  // Deciphering under the wrong identity still returns 1. The code does not say that the phrase is
  // right, so a caller has to examine the content, as ut_set_fek_phrase does with the marker.
  ASSERT_EQ(ut_decipher_passphrase(back.data(), back.size(), b1.data(), b1.size()), 1);
  EXPECT_NE(back, phrase);
}

TEST_F(UtCryptTest, PassPhraseFaults) {
  // Each fault returns 0 and leaves its text in ut_dbg, which the test compares in full. Changing
  // the wording of a message means changing it here too.
  Bytes phrase(10, 1), block(10);
  EXPECT_EQ(ut_encipher_passphrase(block.data(), 9, phrase.data(), 10), 0);
  EXPECT_STREQ(ut_dbg, "encipher_passphrase - cipher length must be > clear length");
  EXPECT_EQ(ut_encipher_passphrase(block.data(), 10, nullptr, 10), 0);
  EXPECT_STREQ(ut_dbg, "encipher_passphrase - passphrase given is NULL");
  EXPECT_EQ(ut_decipher_passphrase(phrase.data(), 10, block.data(), 9), 0);
  EXPECT_STREQ(ut_dbg, "decipher_passphrase - cipher length must be >= clear length");
  EXPECT_EQ(ut_decipher_passphrase(phrase.data(), 10, nullptr, 10), 0);
  EXPECT_STREQ(ut_dbg, "decipher_passphrase - ciphered passphrase given is NULL");
}

// A USER record whose pass-phrase block holds `phrase`, enciphered and
// encoded; `bytes` cuts the enciphered block before encoding.
Bytes record_with_phrase(const Bytes& phrase, size_t bytes = kUtPhraseBlock) {
  Bytes rec = user_record("ABC", "ABC USER");
  Bytes block(kUtPhraseBlock);
  EXPECT_EQ(ut_encipher_passphrase(block.data(), block.size(), phrase.data(), phrase.size()), 1);
  char text[kUtPhraseB64];
  // The encoder adds no terminator, so n decides how much is copied. Cutting 48 bytes to 47 still
  // gives 64 characters, the last one '=', so the shortage shows up only after decoding.
  size_t n = ut_base64_encode(text, block.data(), sizeof text, bytes);
  std::memcpy(rec.data() + kUsrPhrase, text, n);
  return rec;
}

// Takes the marker in force at the time of the call, so a test that wants another marker must set
// it and reset the module first. The bytes after the marker are filler that is easy to tell apart.
Bytes valid_phrase() {
  Bytes p(ut_fek_marker(), ut_fek_marker() + kUtMarkerLen);
  for (size_t i = p.size(); i < kUtPhraseLen; ++i) p.push_back(uint8_t(i * 13));
  return p;
}

TEST_F(UtCryptTest, SessionPhraseIsSetFromTheUserRecord) {
  Bytes phrase = valid_phrase();
  Bytes rec = record_with_phrase(phrase);
  ut_set_fek_phrase(rec.data());
  // The session phrase shows in two places, com_fek_phrase in the common area and the pointer from
  // ut_fek_phrase, and both must be set.
  ASSERT_NE(com->com_fek_phrase, 0u);
  ASSERT_NE(ut_fek_phrase(), nullptr);
  EXPECT_EQ(Bytes(ut_fek_phrase(), ut_fek_phrase() + kUtPhraseLen), phrase);
  EXPECT_STREQ(ut_dbg, "");

  // No record, or a blank block, changes nothing.
  ut_set_fek_phrase(nullptr);
  // A blank block means that the user has no phrase of his own and keeps the earlier one, unlike a
  // corrupt block, which takes the earlier phrase away.
  ut_set_fek_phrase(user_record("XYZ", "NO PHRASE").data());
  EXPECT_EQ(Bytes(ut_fek_phrase(), ut_fek_phrase() + kUtPhraseLen), phrase);
}

TEST_F(UtCryptTest, BadPhraseBlocksAreReportedAndLeaveNoPhrase) {
  Bytes short_block = record_with_phrase(valid_phrase(), 47);
  ut_set_fek_phrase(short_block.data());
  EXPECT_STREQ(ut_dbg, "ut_set_fek_phrase() - expected 48 bytes of decodedSalted data, got 47 instead");
  EXPECT_EQ(ut_fek_phrase(), nullptr);
  EXPECT_EQ(com->com_fek_phrase, 0u);

  Bytes wrong = valid_phrase();
  // One flipped bit in the marker is enough. The block itself enciphers and decodes without fault,
  // so the marker comparison has to catch it.
  wrong[0] ^= 1;
  ut_set_fek_phrase(record_with_phrase(wrong).data());
  EXPECT_STREQ(ut_dbg, "ut_set_fek_phrase() - user pass phrase is corrupt");
  EXPECT_EQ(ut_fek_phrase(), nullptr);

  // A good phrase followed by a corrupt one: the session keeps none.
  ut_set_fek_phrase(record_with_phrase(valid_phrase()).data());
  ASSERT_NE(ut_fek_phrase(), nullptr);
  ut_set_fek_phrase(record_with_phrase(wrong).data());
  EXPECT_EQ(ut_fek_phrase(), nullptr);
}

TEST_F(UtCryptTest, MarkerIsASetting) {
  setenv("KIVO_FEK_MARKER", "SITEMARK", 1);
  ut_crypt_reset_for_tests();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ut_fek_marker()), 8), "SITEMARK");
  Bytes phrase = valid_phrase();
  ut_set_fek_phrase(record_with_phrase(phrase).data());
  ASSERT_NE(ut_fek_phrase(), nullptr);
  unsetenv("KIVO_FEK_MARKER");
  ut_crypt_reset_for_tests();
  // The phrase is enciphered afresh after the reset, so the block is readable; it is refused
  // because it still begins with SITEMARK while the default marker is in force.
  ut_set_fek_phrase(record_with_phrase(phrase).data());  // marker of the other setting
  EXPECT_EQ(ut_fek_phrase(), nullptr);
}

TEST_F(UtCryptTest, RandomKeys) {
  Bytes a(32, 0), b(32, 0);
  EXPECT_EQ(ut_gen_random_key(a.data(), a.size()), 1);
  EXPECT_EQ(ut_gen_random_key(b.data(), b.size()), 1);
  EXPECT_NE(a, b);
  EXPECT_NE(a, Bytes(32, 0xFB));
  // A request for no bytes succeeds even with a null pointer.
  EXPECT_EQ(ut_gen_random_key(nullptr, 0), 1);
}

TEST_F(UtCryptTest, SelfTestPassesAndLogsNoKeyBytes) {
  TempDir dir;
  std::string log = dir.file("ut.log");
  setenv("KIVO_UT_LOG", log.c_str(), 1);
  ut_crypt_reset_for_tests();
  EXPECT_EQ(ut_test_crypt(3), 1);
  EXPECT_EQ(ut_test_crypt_failures(), 0);
  // Kept for the second half of the test, which expects the file to hold exactly this text still.
  std::string text = read_file(log);
  EXPECT_NE(text.find("random key 1: strong, 32 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("random keys differ"), std::string::npos);
  EXPECT_EQ(text.find("can't recover"), std::string::npos);

  // With the mask cleared nothing more is written.
  setenv("KIVO_UT_MASK", "0", 1);
  alog_reset_for_tests();
  ut_crypt_reset_for_tests();
  setenv("KIVO_UT_LOG", (log + "+").c_str(), 1);
  ut_test_crypt(1);
  EXPECT_EQ(read_file(log), text);
  // TearDown does not reset the log module, so the test does it before it ends.
  alog_reset_for_tests();
}

// ---------------------------------------------------------------- Base64

TEST_F(UtCryptTest, Base64MatchesOpenSslOverRandomInputs) {
  std::mt19937 rng(11);
  // Running through the lengths from 0 covers empty input and all three remainders modulo 3, that
  // is no padding, "==" and "=".
  for (size_t n = 0; n < 120; ++n) {
    Bytes in = random_bytes(rng, n);
    // Four characters for each started group of three, and one more for the terminator
    // EVP_EncodeBlock writes. For n = 4 that is 9 bytes, which the resize below brings down to the
    // 8 characters.
    std::string want(4 * ((n + 2) / 3) + 1, '\0');
    int wl = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(want.data()), in.data(), int(n));
    want.resize(size_t(wl));
    std::string got(want.size() + 3, '#');
    EXPECT_EQ(ut_base64_encode(got.data(), in.data(), got.size(), n), want.size());
    EXPECT_EQ(got.substr(0, want.size()), want);
    EXPECT_EQ(got.substr(want.size()), "###");  // no terminator
    // Two spare bytes let a decoder that counts padding as data return more than n.
    Bytes back(n + 2, 0xAA);
    EXPECT_EQ(ut_base64_decode(back.data(), want.data(), back.size(), want.size()), n);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + long(n)), in);
  }
}

TEST_F(UtCryptTest, Base64Edges) {
  const uint8_t six[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  char out[8];
  std::memset(out, '#', sizeof out);
  // The output takes 4 characters but the result is 8, the length the whole text needs. A result
  // above the buffer size tells the caller that the text was cut.
  EXPECT_EQ(ut_base64_encode(out, six, 4, 6), 8u);
  EXPECT_EQ(std::string(out, 8), "Zm9v####");

  uint8_t bytes[8];
  struct Case {
    const char* text;
    size_t out_size;
    size_t expect;
    const char* bytes;
  };
  const Case cases[] = {
      {"Zm9vYmFy", 8, 6, "foobar"},
      {"Zm9vYg==", 8, 4, "foob"},
      {"Zm9vYmE=", 8, 5, "fooba"},
      {"Zm9vYmFy    ", 8, 6, "foobar"},  // a blank-padded field
      {"Zm9vYmFy", 3, 3, "foo"},        // cut to the output
      {"Zm9vYmF", 8, 0, ""},            // not a whole group
      {"Zm9v*mFy", 8, 0, ""},           // not Base64
      {"", 8, 0, ""},
  };
  for (const Case& c : cases) {
    // Unlike the encoder, the decoder returns the bytes it wrote: 3 for a 3-byte output although
    // the text holds 6. Text that is not valid gives 0, the same as empty text.
    EXPECT_EQ(ut_base64_decode(bytes, c.text, c.out_size, std::strlen(c.text)), c.expect) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), c.expect), c.bytes) << c.text;
  }
}

TEST_F(UtCryptTest, Base64CallsTakeSizesFromTheCall) {
  char out[12];
  std::memset(out, '#', sizeof out);
  const char in[9] = "foobar  ";
  // One size for each argument of the call: the output, the input and the length. The input counts
  // as 6 bytes although its array has 9, so the two blanks are not encoded.
  uint32_t sizes[] = {12, 6, 4};
  ii_script_args(sizes, 3);
  // A zero length means the size of the second argument.
  EXPECT_EQ(ut_base64_encode_call(out, reinterpret_cast<const uint8_t*>(in), 0), 8);
  EXPECT_EQ(std::string(out, 12), "Zm9vYmFy####");
  EXPECT_EQ(ut_base64_encode_call(out, reinterpret_cast<const uint8_t*>(in), 3), 4);
  EXPECT_EQ(std::string(out, 4), "Zm9v");

  uint8_t bytes[6];
  uint32_t dsizes[] = {6, 12, 4};
  ii_script_args(dsizes, 3);
  const char text[13] = "Zm9vYmFy    ";
  // Zero takes the scripted 12 characters of the text field; its four trailing blanks are skipped
  // and "foobar" remains.
  EXPECT_EQ(ut_base64_decode_call(bytes, text, 0), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "foobar");
  // An explicit length overrides the field size: 4 characters are one group, hence 3 bytes.
  EXPECT_EQ(ut_base64_decode_call(bytes, text, 4), 3);
}

}  // namespace
