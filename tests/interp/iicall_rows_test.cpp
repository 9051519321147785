// Rows of the runtime-subroutine table reached through CALL: each routine
// takes its arguments in the order of its own parameter list (lengths and
// counts as binary arguments, bounded by the sizes PASSed), and the level
// CALL sets says whether the routine did its work.
#include <gtest/gtest.h>

#include "foundation/services.h"
#include "ii_call_fixture.h"

namespace {

constexpr uint8_t kText = 1, kBin = 5;

class IiCallRows : public IiCall {
 protected:
  // PASS of a buffer of the test: loaded into register 1, then passed.
  static std::vector<Inst> arg(uint8_t* p, uint32_t size, uint8_t type, bool by_ref = false) {
    return {load(p), pass(size, type, by_ref)};
  }
  static std::vector<Inst> args(std::initializer_list<std::vector<Inst>> parts) {
    std::vector<Inst> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static uint8_t* u8(void* p) { return static_cast<uint8_t*>(p); }
};

// OS_GET_FUNCS fills the caller's table: the call worked, so the level is
// true (the routine itself answers 0).
TEST_F(IiCallRows, OsGetFuncsFillsTheTableAndSucceeds) {
  uint8_t table[kUserFuncsSize] = {};
  ASSERT_EQ(call_named(".OS_GET_FUNCS", arg(table, sizeof table, kText, true)), 0u);
  EXPECT_EQ(get_le32(table), uint32_t(kUserFuncsSize));
  EXPECT_EQ(tf(), TF_TRUE);
  // A table too small for it is refused.
  uint8_t small[8] = {};
  ASSERT_EQ(call_named(".OS_GET_FUNCS", arg(small, sizeof small, kText, true)), 0u);
  EXPECT_EQ(get_le32(small), 0u);
  EXPECT_EQ(tf(), TF_FALSE);
}

// BRFANAL: file name, interactive flag, an unused word, the record count
// out; the level says whether the file passed.
TEST_F(IiCallRows, BrfanalSaysWhetherTheFilePassed) {
  char name[] = "/nonexistent/kivo-no-such-file";
  int32_t flag = 0, unused = 0, count = 77;
  ASSERT_EQ(call_named(".BRFANAL", args({arg(u8(name), sizeof name - 1, kText), arg(u8(&flag), 4, kBin),
                                         arg(u8(&unused), 4, kBin), arg(u8(&count), 4, kBin, true)})),
            0u);
  EXPECT_EQ(tf(), TF_FALSE);
  EXPECT_EQ(rc(), 0u);
}

// Base64 takes (output, input, length): a length not zero is the input's
// length, never more than the size PASSed.
TEST_F(IiCallRows, Base64TakesTheInputLength) {
  struct Case {
    const char* what;
    int32_t length;
    std::string want;
  } cases[] = {
      {"length 3 of 6: the rest of the output as it was", 3, "YWJj####"},
      {"length 0: the whole input", 0, "YWJjZGVm"},
      {"a length past the input is refused", 9, "########"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char in[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    char out[8];
    std::memset(out, '#', sizeof out);
    int32_t len = c.length;
    ASSERT_EQ(call_named(".UT_BASE64_ENCODE", args({arg(u8(out), sizeof out, kText, true),
                                                    arg(u8(in), sizeof in, kText), arg(u8(&len), 4, kBin)})),
              0u);
    EXPECT_EQ(std::string(out, sizeof out), c.want);
  }
  // Decoding takes the same form.
  char coded[8] = {'Y', 'W', 'J', 'j', 'Z', 'G', 'V', 'm'};
  char back[6];
  std::memset(back, '#', sizeof back);
  int32_t len = 4;
  ASSERT_EQ(call_named(".UT_BASE64_DECODE", args({arg(u8(back), sizeof back, kText, true),
                                                  arg(u8(coded), sizeof coded, kText), arg(u8(&len), 4, kBin)})),
            0u);
  EXPECT_EQ(std::string(back, sizeof back), "abc###");
  EXPECT_EQ(rc(), 3u);
}

// UT_ENCIPHER_KEY and UT_DECIPHER_KEY: (out, in, n, material,
// material length), the same transformation as the routine called
// directly; applied twice it gives the input back.
TEST_F(IiCallRows, KeyCipherTakesItsFiveArguments) {
  uint8_t in[16], material[32], want[16];
  for (int i = 0; i < 16; ++i) in[i] = uint8_t(i * 7 + 1);
  for (int i = 0; i < 32; ++i) material[i] = uint8_t(200 - i);
  ASSERT_EQ(ut_encipher_key(want, in, 12, material, 20), 1);
  uint8_t out[16] = {};
  int32_t n = 12, mlen = 20;
  ASSERT_EQ(call_named(".UT_ENCIPHER_KEY", args({arg(out, sizeof out, kText, true), arg(in, sizeof in, kText),
                                                 arg(u8(&n), 4, kBin), arg(material, sizeof material, kText),
                                                 arg(u8(&mlen), 4, kBin)})),
            0u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(want, want + 12));
  EXPECT_EQ(std::vector<uint8_t>(out + 12, out + 16), std::vector<uint8_t>(4, 0));
  uint8_t back[16] = {};
  ASSERT_EQ(call_named(".UT_DECIPHER_KEY", args({arg(back, sizeof back, kText, true), arg(out, sizeof out, kText),
                                                 arg(u8(&n), 4, kBin), arg(material, sizeof material, kText),
                                                 arg(u8(&mlen), 4, kBin)})),
            0u);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 12), std::vector<uint8_t>(in, in + 12));
  // A count past a buffer PASSed is refused.
  n = 17;
  ASSERT_EQ(call_named(".UT_ENCIPHER_KEY", args({arg(out, sizeof out, kText, true), arg(in, sizeof in, kText),
                                                 arg(u8(&n), 4, kBin), arg(material, sizeof material, kText),
                                                 arg(u8(&mlen), 4, kBin)})),
            0u);
  EXPECT_EQ(tf(), TF_FALSE);
}

// UT_ENCODE_PASSPHRASE (out, out length, phrase, phrase length) and
// UT_DECODE_PASSPHRASE (out, phrase length, block, block length) give
// the phrase back.
TEST_F(IiCallRows, PassphraseRoundTripsThroughItsRows) {
  char phrase[10] = {'o', 'p', 'e', 'n', ' ', 's', 'e', 's', 'a', 'm'};
  uint8_t block[40] = {};
  int32_t block_len = 40, phrase_len = 10;
  ASSERT_EQ(call_named(".UT_ENCODE_PASSPHRASE", args({arg(block, sizeof block, kText, true),
                                                      arg(u8(&block_len), 4, kBin),
                                                      arg(u8(phrase), sizeof phrase, kText),
                                                      arg(u8(&phrase_len), 4, kBin)})),
            0u);
  EXPECT_EQ(tf(), TF_TRUE);
  char back[10];
  std::memset(back, '#', sizeof back);
  ASSERT_EQ(call_named(".UT_DECODE_PASSPHRASE", args({arg(u8(back), sizeof back, kText, true),
                                                      arg(u8(&phrase_len), 4, kBin), arg(block, sizeof block, kText),
                                                      arg(u8(&block_len), 4, kBin)})),
            0u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(std::string(back, sizeof back), "open sesam");
}

// UC_DEBUGSTRING: (text out, UTF-32 text): the readable form, cut to the
// field, the rest blank.
TEST_F(IiCallRows, DebugStringWritesTheReadableForm) {
  uint32_t text[3] = {'a', ' ', 'b'};
  char out[8];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(call_named(".UC_DEBUGSTRING", args({arg(u8(out), sizeof out, kText, true),
                                                arg(u8(text), sizeof text, kText)})),
            0u);
  EXPECT_EQ(tf(), TF_TRUE);
  EXPECT_EQ(std::string(out, sizeof out), "a\\ b    ");
}

}  // namespace
