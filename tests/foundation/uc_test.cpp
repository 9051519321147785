// Module uc: code-page conversion in its error modes, the mappings between
// the text forms, case mapping, collation, names and numbers.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/foundation_testseam.h"
#include "foundation/internal/uc.h"
#include "support/interp_scripts.h"

namespace {

// A UTF-32 field of `width` characters, blank-padded.
std::u32string field32(std::u32string s, size_t width) {
  // Pads a short text and cuts one that is longer than the width.
  s.resize(width, U' ');
  return s;
}
// char32_t and uint32_t have the same size, so the text is viewed in place; the pointer holds only
// while the string is not resized or destroyed.
const uint32_t* p32(const std::u32string& s) { return reinterpret_cast<const uint32_t*>(s.data()); }
uint32_t* p32(std::u32string& s) { return reinterpret_cast<uint32_t*>(s.data()); }
// The subroutines take their sizes in bytes, four for each character.
uint32_t bytes32(const std::u32string& s) { return uint32_t(s.size() * 4); }

// The argument sizes of the runtime subroutine about to be called.
void args(std::initializer_list<uint32_t> sizes) { ii_script_args(sizes.begin(), sizes.size()); }

// The subroutines learn the sizes of their arguments from a script set by args() rather than from
// parameters. The script is cleared before and after each test so that sizes left by one call
// cannot serve a later test.
class UcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uc_reset_for_tests();
    ii_script_clear_args();
  }
  void TearDown() override { ii_script_clear_args(); }
};

// ---------------------------------------------------------------- error modes

struct ModeCase {
  const char* mode;
  const char* extra;  // raw style letter, or null
  // Used only when extra is null, since both travel in the same fifth argument.
  std::u32string subs;  // UTF-32 substitution (SUBS)
  int rc;
  int32_t error;
  // For STOP this is the part converted before the offending character.
  std::string out;
};

TEST_F(UcTest, FromUcodeHonoursTheErrorModes) {
  // U+2603 is not in ISO-8859-15; the euro sign is (0xA4).
  const std::u32string src = U"a\u20acb\u2603c";
  // The mode and the style letter are accepted in either case. ESCAPE without a letter uses the U
  // form, while an unknown letter falls to ICU's default, and an unknown mode still succeeds by
  // substituting.
  const ModeCase cases[] = {
      {"STOP", nullptr, U"", 0, kUcInvalidChar, "a\xa4" "b"},
      {"stop", nullptr, U"", 0, kUcInvalidChar, "a\xa4" "b"},
      {"SKIP", nullptr, U"", 1, 0, "a\xa4" "bc"},
      {"SUBSTITUTE", nullptr, U"#", 1, 0, "a\xa4" "b#c"},
      {"ESCAPE", "X", U"", 1, 0, "a\xa4" "b&#x2603;c"},
      {"escape", "x", U"", 1, 0, "a\xa4" "b&#x2603;c"},
      {"ESCAPE", "D", U"", 1, 0, "a\xa4" "b&#9731;c"},
      {"ESCAPE", "J", U"", 1, 0, "a\xa4" "b\\u2603c"},
      {"ESCAPE", "C", U"", 1, 0, "a\xa4" "b\\u2603c"},
      {"ESCAPE", "S", U"", 1, 0, "a\xa4" "b\\2603 c"},
      {"ESCAPE", "U", U"", 1, 0, "a\xa4" "b{U+2603}c"},
      {"ESCAPE", nullptr, U"", 1, 0, "a\xa4" "b{U+2603}c"},  // no fifth argument: U
      {"ESCAPE", "Q", U"", 1, 0, "a\xa4" "b%U2603c"},        // another letter: ICU's default
      {"OTHER", nullptr, U"", 1, 0, "a\xa4" "b\x1a" "c"},      // ICU's substitution character
  };
  for (const ModeCase& c : cases) {
    char target[24];
    std::memset(target, '~', sizeof target);
    // The name is blank-padded to the 15 bytes announced in args(), so trailing blanks must not
    // spoil the look-up.
    const char* code_page = "ISO-8859-15    ";
    // The size is 1 for a style letter, 4 for the substitution "#", and 0 when there is no fifth
    // argument.
    uint32_t extra_size = c.extra ? 1 : c.subs.empty() ? 0 : bytes32(c.subs);
    const void* extra = c.extra ? static_cast<const void*>(c.extra) : c.subs.empty() ? nullptr : c.subs.data();
    // The sizes stand in the order of the call's arguments; the last two are the four-byte error
    // and length.
    args({sizeof target, bytes32(src), 15, uint32_t(std::strlen(c.mode)), extra_size, 4, 4});
    // Neither -99 is an expected result, so both outputs must be written by the call, on success
    // as well.
    int32_t error = -99, length = -99;
    int rc = uc_from_ucode(target, p32(src), code_page, c.mode, extra, &error, &length);
    std::string what = std::string(c.mode) + "/" + (c.extra ? c.extra : "");
    EXPECT_EQ(rc, c.rc) << what;
    EXPECT_EQ(error, c.error) << what;
    ASSERT_EQ(length, int32_t(c.out.size())) << what;
    // Only the reported length is compared; what follows it in the target is left open.
    EXPECT_EQ(std::string(target, size_t(length)), c.out) << what;
  }
}

TEST_F(UcTest, FromUcodeFailures) {
  const std::u32string src = U"abcdef";
  char target[4];
  int32_t error = 0, length = -1;
  // Unknown code page: 65569, nothing converted.
  args({4, bytes32(src), 12, 4, 0});
  EXPECT_EQ(uc_from_ucode(target, p32(src), "NO-SUCH-PAGE", "SKIP", nullptr, &error, &length), 0);
  EXPECT_EQ(error, kUcInvalidId);
  EXPECT_EQ(length, 0);
  // A full target keeps what fits and says so.
  args({4, bytes32(src), 5, 4, 0});
  EXPECT_EQ(uc_from_ucode(target, p32(src), "UTF-8", "SKIP", nullptr, &error, &length), 0);
  EXPECT_EQ(error, kUcBufferOverflow);
  // Six characters were offered and four bytes fit, so the length counts the part kept although
  // the call returns 0.
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(target, 4), "abcd");
}

TEST_F(UcTest, ToUcodeHonoursTheErrorModes) {
  // 0xA5 has no character in ISO-8859-3.
  const std::string src = "a\xa5" "b";
  struct Case {
    const char* mode;
    const char* extra;
    int rc;
    int32_t error;
    std::u32string out;
  };
  const Case cases[] = {
      {"STOP", nullptr, 0, kUcInvalidChar, U"a"},
      {"SKIP", nullptr, 1, 0, U"ab"},
      {"ESCAPE", "X", 1, 0, U"a&#xA5;b"},
      {"ESCAPE", "D", 1, 0, U"a&#165;b"},
      {"ESCAPE", "C", 1, 0, U"a\\xA5b"},
  };
  // The target has room for twelve characters, and the longest expected result, "a&#165;b", has
  // eight.
  for (const Case& c : cases) {
    std::u32string target(12, U'~');
    args({bytes32(target), uint32_t(src.size()), 10, uint32_t(std::strlen(c.mode)), c.extra ? 1u : 0u});
    int32_t error = -99, length = -99;
    int rc = uc_to_ucode(p32(target), src.data(), "ISO-8859-3", c.mode, c.extra, &error, &length);
    EXPECT_EQ(rc, c.rc) << c.mode;
    EXPECT_EQ(error, c.error) << c.mode;
    // The length is in bytes although the target holds characters: "ab" gives 8.
    ASSERT_EQ(length, int32_t(c.out.size() * 4)) << c.mode;
    EXPECT_EQ(target.substr(0, c.out.size()), c.out) << c.mode;
  }
  // SUBS gives one substitution character in place of the byte.
  std::u32string target(12, U'~');
  args({bytes32(target), uint32_t(src.size()), 10, 4, 0});
  int32_t error = -99, length = -99;
  EXPECT_EQ(uc_to_ucode(p32(target), src.data(), "ISO-8859-3", "SUBS", nullptr, &error, &length), 1);
  // Twelve bytes are three characters: a, one substitution and b.
  EXPECT_EQ(length, 12);
  EXPECT_EQ(target[0], U'a');
  EXPECT_EQ(target[2], U'b');
}

TEST_F(UcTest, ToUcodeOfLongEscapesAndFullTargets) {
  // Every byte grows to six characters.
  const std::string src(100, '\xa5');
  // 100 bytes times six characters fill the 600 characters exactly, which must not count as an
  // overflow; 600 * 4 = 2400 bytes.
  std::u32string target(600, U'~');
  int32_t error = -99, length = -99;
  args({bytes32(target), uint32_t(src.size()), 10, 6, 1});
  EXPECT_EQ(uc_to_ucode(p32(target), src.data(), "ISO-8859-3", "ESCAPE", "X", &error, &length), 1);
  EXPECT_EQ(length, 2400);
  // The last escape starts at 600 - 6 = 594, so a result cut or shifted along the way would show
  // here.
  EXPECT_EQ(target.substr(594), U"&#xA5;");

  std::u32string small(2, U'~');
  args({bytes32(small), 3, 10, 4, 0});
  EXPECT_EQ(uc_to_ucode(p32(small), "abc", "ISO-8859-3", "STOP", nullptr, &error, &length), 0);
  EXPECT_EQ(error, kUcBufferOverflow);
  // Two whole characters were kept, eight bytes, and the third caused the overflow.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(small, U"ab");

  args({bytes32(small), 3, 7, 4, 0});
  EXPECT_EQ(uc_to_ucode(p32(small), "abc", "NO-SUCH", "STOP", nullptr, &error, &length), 0);
  EXPECT_EQ(error, kUcInvalidId);
  EXPECT_EQ(length, 0);
}

// ---------------------------------------------------------------- converters of other modules

TEST_F(UcTest, ConvertersByName) {
  EXPECT_EQ(uc_get_converter(nullptr), nullptr);
  EXPECT_EQ(uc_get_converter("NO-SUCH-PAGE"), nullptr);
  UConverter* c = uc_get_converter("ISO-8859-15");
  ASSERT_NE(c, nullptr);
  // A converter obtained by name belongs to the caller, who gives it back here.
  uc_free_converter(c);
}

TEST_F(UcTest, TranscodeStopsAtAFullTargetOrAnUnconvertibleCharacter) {
  UConverter* utf8 = uc_get_converter("UTF-8");
  UConverter* latin = uc_get_converter("ISO-8859-15");
  ASSERT_TRUE(utf8 && latin);
  char out[8];
  // "é€xyz" in UTF-8 into 3 bytes of ISO-8859-15: what fits, no error.
  const std::string src = "\xc3\xa9\xe2\x82\xacxyz";
  // The target and its converter come first, then the source and its own. The limit of 3 counts
  // target bytes: the accented e and the euro sign take five bytes in UTF-8 but one each in
  // ISO-8859-15, which leaves room for x.
  EXPECT_EQ(uc_transcode(out, 3, latin, src.data(), int32_t(src.size()), utf8), 3);
  EXPECT_EQ(std::string(out, 3), "\xe9\xa4x");
  EXPECT_EQ(uc_transcode(out, 8, latin, src.data(), int32_t(src.size()), utf8), 5);
  // U+2603 cannot be written: the conversion stops (0 bytes reported).
  const std::string snow = "ab\xe2\x98\x83";
  EXPECT_EQ(uc_transcode(out, 8, latin, snow.data(), int32_t(snow.size()), utf8), 0);
  // A null converter gives 0 as well, so the result alone does not tell the two causes apart.
  EXPECT_EQ(uc_transcode(out, 8, nullptr, snow.data(), int32_t(snow.size()), utf8), 0);
  uc_free_converter(utf8);
  uc_free_converter(latin);
}

TEST_F(UcTest, RecodeOfARecord) {
  const std::string src = "ab\xe2\x98\x83" "cd";  // U+2603 in UTF-8
  struct Case {
    const char16_t* subst;
    int rc;
    // The failing position is an offset in the source, here 2, just after "ab"; it is 0 when all
    // was converted.
    int32_t converted, msg, fail_pos;
    std::string target;
  };
  const Case cases[] = {
      {nullptr, 0, 2, kUcMsgUnconvertible, 2, "ab########"},
      {u"?", 1, 5, 0, 0, "ab?cd#####"},  // bytes after the converted part keep their contents
  };
  for (const Case& c : cases) {
    std::string target(10, '#');
    // The last three members start at -1, 0 and -1, so the converted counts expected here can only
    // come from the call.
    UcRecode r{c.subst, "ISO-8859-15", "UTF-8", target.data(), src.data(), 10, int32_t(src.size()), -1, 0, -1};
    EXPECT_EQ(uc_recode(&r), c.rc);
    EXPECT_EQ(r.converted, c.converted);
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_EQ(r.fail_pos, c.fail_pos);
    EXPECT_EQ(target, c.target);
  }
  std::string target(10, '#');
  UcRecode bad{nullptr, "NO-SUCH-PAGE", "UTF-8", target.data(), src.data(), 10, int32_t(src.size()), 0, 0, 0};
  EXPECT_EQ(uc_recode(&bad), 0);
}

TEST_F(UcTest, InternalFormInAndOut) {
  UConverter* latin = uc_get_converter("ISO-8859-15");
  ASSERT_NE(latin, nullptr);
  // The filler makes it visible how far the call writes.
  std::u32string t(6, U'~');
  EXPECT_EQ(uc_to_internal(p32(t), 6, "ab\xa4", 3, latin), 1);
  EXPECT_EQ(t, U"ab\u20ac ~~");  // one blank after the text, the rest untouched
  // The text fills its width of three; the blank in fourth place was already there after the call
  // before.
  EXPECT_EQ(uc_to_internal(p32(t), 3, "xyz", 3, latin), 1);
  EXPECT_EQ(t, U"xyz ~~");

  char out[4];
  const std::u32string s = U"\u20acab";
  EXPECT_EQ(uc_to_external(out, 4, p32(s), 3, latin), 1);
  EXPECT_EQ(std::string(out, 3), "\xa4" "ab");
  // Three characters need three bytes in this code page, so a limit of 2 fails instead of
  // returning a cut text.
  EXPECT_EQ(uc_to_external(out, 2, p32(s), 3, latin), 0);
  uc_free_converter(latin);
}

TEST_F(UcTest, FillRepeatsTheConvertedPattern) {
  UConverter* utf8 = uc_get_converter("UTF-8");
  UConverter* latin = uc_get_converter("ISO-8859-15");
  char out[6];
  // The pattern has two bytes, so it goes into six bytes three times and leaves nothing over.
  EXPECT_EQ(uc_fill(out, 6, latin, "ab", latin), 6);
  EXPECT_EQ(std::string(out, 6), "ababab");
  EXPECT_EQ(uc_fill(out, 5, latin, "ab", latin), 0);  // the last repetition does not fit
  // The pattern is converted first and then repeated: one byte of ISO-8859-15 becomes two in
  // UTF-8, so four bytes hold it twice.
  EXPECT_EQ(uc_fill(out, 4, utf8, "\xe9", latin), 4);
  EXPECT_EQ(std::string(out, 4), "\xc3\xa9\xc3\xa9");
  // An empty pattern could never fill the target and is refused with 0.
  EXPECT_EQ(uc_fill(out, 4, utf8, "", latin), 0);
  uc_free_converter(utf8);
  uc_free_converter(latin);

  std::u32string buf(3, U'x');
  // The count is in characters, so the third keeps its x, and the call returns the start of the
  // target.
  EXPECT_EQ(uc_fillChar(p32(buf), 0x2603, 2), p32(buf));
  EXPECT_EQ(buf, U"\u2603\u2603x");
}

// ---------------------------------------------------------------- mappings

TEST_F(UcTest, MappingsBetweenTheForms) {
  const std::string raw = "caf\xe9 \xa4";
  int32_t n = 0;
  // No code page is named here; the byte 0xA4 comes back as the euro sign, as it does in
  // ISO-8859-15.
  uint32_t* u32 = uc_map32FromRaw(raw.data(), int32_t(raw.size()), nullptr, &n);
  ASSERT_NE(u32, nullptr);
  EXPECT_EQ(n, 6);  // characters
  EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(u32), 6), U"caf\u00e9 \u20ac");

  // The unit of a length changes with the form. This call takes bytes of UTF-32, so the six
  // characters are passed as 24; the count it stores is in bytes of raw text.
  char* back = uc_mapRawFrom32(u32, n * 4, nullptr, &n, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back, size_t(n)), raw);

  char16_t* u16 = uc_map16From32(u32, 24, nullptr, &n);
  ASSERT_NE(u16, nullptr);
  EXPECT_EQ(std::u16string(u16, size_t(n)), u"caf\u00e9 \u20ac");
  // The input length counts 16-bit units, while the stored one is in bytes of UTF-32.
  uint32_t* again = uc_map32From16(u16, n, nullptr, &n);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(n, 24);  // bytes
  EXPECT_EQ(std::memcmp(again, u32, 24), 0);

  char* utf8 = uc_mapUTF8From32(u32, 24, nullptr, &n);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(utf8, size_t(n)), "caf\xc3\xa9 \xe2\x82\xac");
  char* utf8b = uc_mapUTF8FromRaw(raw.data(), int32_t(raw.size()), nullptr, &n);
  ASSERT_NE(utf8b, nullptr);
  EXPECT_EQ(std::string(utf8b, size_t(n)), "caf\xc3\xa9 \xe2\x82\xac");
  // Each mapping returned a buffer of its own, so every one is released separately, and only after
  // the last comparison that reads it.
  for (void* p : {static_cast<void*>(u32), static_cast<void*>(back), static_cast<void*>(u16),
                  static_cast<void*>(again), static_cast<void*>(utf8), static_cast<void*>(utf8b)})
    uc_free(p);
}

TEST_F(UcTest, RawMappingOfAnUnconvertibleCharacter) {
  const std::u32string s = U"a\u2603b";
  int32_t n = -1;
  // Without a substitution text one bad character voids the whole result: a null pointer and a
  // length of 0, not the part before it.
  EXPECT_EQ(uc_mapRawFrom32(p32(s), bytes32(s), nullptr, &n, nullptr), nullptr);
  EXPECT_EQ(n, 0);
  char* sub = uc_mapRawFrom32(p32(s), bytes32(s), nullptr, &n, u"?");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(std::string(sub, size_t(n)), "a?b");
  uc_free(sub);
  // An invalid code point becomes ICU's replacement character.
  const std::u32string bad = {U'a', char32_t(0x110000)};
  char16_t* u16 = uc_map16From32(p32(bad), 8, nullptr, &n);
  ASSERT_NE(u16, nullptr);
  EXPECT_EQ(std::u16string(u16, size_t(n)), u"a\ufffd");
  uc_free(u16);
}

TEST_F(UcTest, ConcatenatedRawTexts) {
  // The empty text in the middle adds nothing: 2 + 0 + 1 + 1 gives four characters.
  const UcRawText texts[] = {{"ab", 2}, {"", 0}, {"\xe9", 1}, {"z", 1}};
  uint32_t* out = uc_concatRaw(texts, 4);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(out), 4), U"ab\u00e9z");
  uc_free(out);
}

TEST_F(UcTest, UnescapeAndEscape) {
  int32_t n = -1;
  // The 20 bytes are an escape of 6, the x, an escape of 10 and three blanks. The trailing blanks
  // are dropped, so three characters remain, 12 bytes.
  uint32_t* u = uc_unescape("\\u00e9x\\U0001F600   ", 20, nullptr, &n);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(u), 3), U"\u00e9x\U0001F600");
  uc_free(u);
  // A text of blanks alone keeps one of them, so the result is not empty.
  u = uc_unescape("    ", 4, nullptr, &n);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(u[0], 0x20u);
  uc_free(u);
  // A malformed escape gives no result at all.
  EXPECT_EQ(uc_unescape("\\uZZZZ", 6, nullptr, &n), nullptr);

  const std::u32string s = U"a\u00e9";
  struct Case {
    const char* style;
    std::string out;
  };
  // The letter may be in either case. No letter and an unknown one both give the U form, unlike
  // uc_from_ucode, where an unknown letter falls to ICU's default.
  for (const Case& c : {Case{"X", "a&#xE9;"}, Case{"d", "a&#233;"}, Case{"J", "a\\u00E9"}, Case{nullptr, "a{U+00E9}"},
                        Case{"Q", "a{U+00E9}"}}) {
    // The zeroed buffer ends the text for the comparison below, whether or not the call writes a
    // terminator.
    char out[16] = {};
    EXPECT_EQ(uc_escape_utf32(out, p32(s), sizeof out, bytes32(s), c.style), 1);
    EXPECT_EQ(std::string(out), c.out) << (c.style ? c.style : "null");
  }
  char small[3];
  EXPECT_EQ(uc_escape_utf32(small, p32(s), 3, bytes32(s), "X"), 1);  // a full target is no failure
}

// ---------------------------------------------------------------- runtime subroutines on text

TEST_F(UcTest, LenCountsUpToTheLastNonBlank) {
  struct Case {
    std::u32string text;
    int32_t len;
  };
  // Blanks before or between characters count, trailing ones do not: a blank and an accented e in
  // a field of four give 2, and a blank field gives 0.
  for (const Case& c : {Case{field32(U"ab", 10), 2}, Case{field32(U"", 10), 0}, Case{U"a b", 3},
                        Case{field32(U" \u00e9", 4), 2}}) {
    args({bytes32(c.text)});
    EXPECT_EQ(uc_len(p32(c.text)), c.len);
  }
}

TEST_F(UcTest, CaseMappingIntoTargetsOfEverySize) {
  struct Case {
    int (*fn)(uint32_t*, const uint32_t*, const char*);
    std::u32string src;
    const char* locale;
    size_t width;
    // A result shorter than the target is followed by one blank, not padded to the end.
    std::u32string expect;  // the whole target afterwards ('~' = untouched)
  };
  // Mapping can lengthen a text: the six characters of the German word become the seven of
  // STRASSE, and a width of 6 silently cuts the last one while the call still returns 1. The
  // locale matters too, since the Turkish i becomes a dotted capital.
  const Case cases[] = {
      {uc_ucase, U"hello", "", 5, U"HELLO"},
      {uc_ucase, U"hello", "", 7, U"HELLO ~"},
      {uc_ucase, U"stra\u00dfe", "de", 7, U"STRASSE"},
      {uc_ucase, U"stra\u00dfe", "de", 6, U"STRASS"},
      {uc_ucase, U"i", "tr", 2, U"\u0130 "},
      {uc_lcase, U"\u00c9T\u00c9", "fr", 4, U"\u00e9t\u00e9 "},
      {uc_tcase, U"hello wORLD", "en", 11, U"Hello World"},
  };
  for (const Case& c : cases) {
    std::u32string target(c.width, U'~');
    const char* locale = c.locale;
    args({bytes32(target), bytes32(c.src), uint32_t(std::strlen(locale))});
    EXPECT_EQ(c.fn(p32(target), p32(c.src), locale), 1);
    EXPECT_EQ(target, c.expect);
  }
}

TEST_F(UcTest, CaseInsensitiveComparison) {
  struct Case {
    std::u32string a, b;
    int sign;
  };
  // The sharp s equals SS here, so the texts compare equal although one has six characters and the
  // other seven.
  for (const Case& c : {Case{U"Stra\u00dfe", U"STRASSE", 0}, Case{U"abc", U"ABD", -1}, Case{U"abd", U"ABC", 1}}) {
    args({4, bytes32(c.a), bytes32(c.b), 4});
    int32_t result = 99, error = 99;
    EXPECT_EQ(uc_strcasecmp(&result, p32(c.a), p32(c.b), &error), 1);
    EXPECT_EQ(error, 0);
    // Only the sign of the result is a rule; its size is left open.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
  const std::u32string bad = {char32_t(0x110000)}, ok = U"a";
  args({4, 4, 4, 4});
  int32_t result = 99, error = 0;
  EXPECT_EQ(uc_strcasecmp(&result, p32(bad), p32(ok), &error), 0);
  EXPECT_EQ(error, kUcIllegalChar);
}

TEST_F(UcTest, ErrorNamesAndConverterNames) {
  char out[24];
  args({sizeof out, 4});
  EXPECT_EQ(uc_errorCode(out, kUcInvalidChar), 1);
  // The name has 20 characters and the rest of the 24 is blank; there is no terminator, so the
  // whole array is compared.
  EXPECT_EQ(std::string(out, sizeof out), "U_INVALID_CHAR_FOUND    ");
  args({6, 4});
  EXPECT_EQ(uc_errorCode(out, kUcInvalidChar), 1);
  EXPECT_EQ(std::string(out, 6), "U_INVA");

  args({sizeof out, 4});
  EXPECT_EQ(uc_enumerate_converter(out, 0), 1);
  EXPECT_NE(out[0], ' ');
  // Valid indexes run from 0 to the count less one, so the count itself is the first to fail. The
  // target is then blanked, which lets a caller stop on the return value alone.
  EXPECT_EQ(uc_enumerate_converter(out, ucnv_countAvailable()), 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, ' '));
  EXPECT_EQ(uc_enumerate_converter(out, -1), 0);
}

TEST_F(UcTest, CharacterNames) {
  // The field has two blanks after the letter; only the letter is named.
  const std::u32string e = field32(U"\u00e9", 3);
  char out[40];
  std::memset(out, '~', sizeof out);
  int32_t error = 99;
  args({sizeof out, bytes32(e), 4});
  EXPECT_EQ(uc_charName(out, p32(e), &error), 1);
  EXPECT_EQ(error, 0);
  // The name takes 31 bytes and one blank follows; the other eight keep their filler.
  EXPECT_EQ(std::string(out, sizeof out), "LATIN SMALL LETTER E WITH ACUTE ~~~~~~~~");
  std::memset(out, '~', sizeof out);
  args({10, bytes32(e), 4});
  EXPECT_EQ(uc_charName(out, p32(e), &error), 1);
  // The name is cut to the ten bytes announced, and the byte after them is untouched.
  EXPECT_EQ(std::string(out, 11), "LATIN SMAL~");

  std::u32string got(1, U'~');
  const char name[] = "SNOWMAN     ";
  // The name is announced with its padding, 12 bytes, and is still found.
  args({4, 12, 4});
  EXPECT_EQ(uc_charByName(p32(got), name, &error), 1);
  EXPECT_EQ(got[0], U'\u2603');
  args({4, 9, 4});
  EXPECT_EQ(uc_charByName(p32(got), "NO SUCH X", &error), 0);
  EXPECT_NE(error, 0);
  // A failed look-up leaves the target alone, so it still holds the snowman.
  EXPECT_EQ(got[0], U'\u2603');
}

TEST_F(UcTest, ReadableForm) {
  // One character of each kind: tab and newline become \t and \n, a blank gets a backslash, and a
  // character outside ASCII or another control character appears as its name in brackets.
  const std::u32string s = U"\tA \u00e9\n\u0001";
  char* d = uc_debugstring(p32(s), int32_t(s.size()));
  EXPECT_STREQ(d, "\\tA\\ [LATIN SMALL LETTER E WITH ACUTE]\\n[<control-0001>]");
  uc_free(d);

  char out[12];
  // uc_debugstring takes a count of characters, while this subroutine takes bytes from the script.
  args({sizeof out, bytes32(s)});
  EXPECT_EQ(uc_get_debug(out, p32(s)), 1);
  EXPECT_EQ(std::string(out, sizeof out), "\\tA\\ [LATIN ");
  const std::u32string x = U"xy";
  args({sizeof out, bytes32(x)});
  EXPECT_EQ(uc_get_debug(out, p32(x)), 1);
  // Here a short result is padded with blanks to the full width, not followed by a single one as
  // in uc_charName.
  EXPECT_EQ(std::string(out, sizeof out), "xy          ");
}

// ---------------------------------------------------------------- collation and numbers

std::u16string to16(const std::u32string& s) {
  // A code point beyond U+FFFF takes two UTF-16 units, so twice the number of characters is enough
  // for any text.
  std::u16string out(s.size() * 2, u'\0');
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF32(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &n,
                 reinterpret_cast<const UChar32*>(s.data()), int32_t(s.size()), &err);
  // Cuts the buffer to the units written; the spare zeros would otherwise take part in the
  // comparisons.
  out.resize(size_t(n));
  return out;
}

// The names mix case and accented letters whose place depends on the language, so the order
// differs between the locales tried.
const std::vector<std::u32string> kNames = {
    U"Zo\u00eb",      U"\u00c5sa",      U"apple",      U"\u00c9mile",    U"zebra",    U"\u00d6berg",
    U"\u00e4hnlich",  U"Andersson",     U"\u00d8rsted", U"Aaron",        U"\u00e9mile", U"Oberg",
    U"\u010capek",    U"Ceres",         U"ahnlich",    U"Zoe",           U"Ab",       U"ab"};

TEST_F(UcTest, CollationOrdersNamesAsIcuDoes) {
  const size_t width = 12;
  for (const char* locale : {"en", "de", "sv", "cs"}) {
    std::vector<std::u32string> fields;
    // uc_collate takes one length for both texts, so every name is padded to the same 12
    // characters.
    for (const auto& n : kNames) fields.push_back(field32(n, width));
    auto ours = fields, icu = fields;
    // Both sorts are stable and start from the same order, so names that compare equal cannot end
    // up in different places.
    std::stable_sort(ours.begin(), ours.end(), [&](const auto& a, const auto& b) {
      return uc_collate(locale, p32(a), p32(b), int32_t(width * 4)) < 0;
    });
    UErrorCode err = U_ZERO_ERROR;
    // Used at the strength ICU gives by default, where case and accents still separate names.
    UCollator* coll = ucol_open(locale, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    std::stable_sort(icu.begin(), icu.end(), [&](const auto& a, const auto& b) {
      std::u16string x = to16(a), y = to16(b);
      return ucol_strcoll(coll, reinterpret_cast<const UChar*>(x.data()), int32_t(x.size()),
                          reinterpret_cast<const UChar*>(y.data()), int32_t(y.size())) == UCOL_LESS;
    });
    ucol_close(coll);
    EXPECT_EQ(ours, icu) << locale;
  }
  // With no characters to compare, any two texts are equal.
  EXPECT_EQ(uc_collate("en", p32(kNames[0]), p32(kNames[1]), 0), 0);
}

TEST_F(UcTest, SortKeysOfAPrimaryCollatorOrderAsItCompares) {
  UCollator* coll = uc_getCollator("sv");
  ASSERT_NE(coll, nullptr);
  EXPECT_EQ(ucol_getStrength(coll), UCOL_PRIMARY);
  std::vector<uint8_t> ka, kb;
  // Every name is compared with every other and with itself, so both directions and equality are
  // covered.
  for (const auto& a : kNames)
    for (const auto& b : kNames) {
      EXPECT_EQ(uc_getSortKey(coll, nullptr, ka, p32(a), int32_t(bytes32(a))), 0);
      EXPECT_EQ(uc_getSortKey(coll, nullptr, kb, p32(b), int32_t(bytes32(b))), 0);
      std::u16string x = to16(a), y = to16(b);
      // The expected order comes from the same collator that makes the keys; one of another
      // strength would tell apart names that the keys treat as equal.
      int want = ucol_strcoll(coll, reinterpret_cast<const UChar*>(x.data()), int32_t(x.size()),
                              reinterpret_cast<const UChar*>(y.data()), int32_t(y.size()));
      // An ICU sort key ends with a zero byte and has none inside, and strcmp compares bytes as
      // unsigned, which is the order the keys are built for.
      int got = std::strcmp(reinterpret_cast<const char*>(ka.data()), reinterpret_cast<const char*>(kb.data()));
      EXPECT_EQ((got > 0) - (got < 0), want);
    }
  // Primary strength: case and accents do not count.
  const std::u32string a = U"emile", b = U"\u00c9MILE";
  uc_getSortKey(coll, nullptr, ka, p32(a), int32_t(bytes32(a)));
  uc_getSortKey(coll, nullptr, kb, p32(b), int32_t(bytes32(b)));
  EXPECT_EQ(ka, kb);
  uc_freeCollator(coll);
}

TEST_F(UcTest, NumbersParsedInTheDefaultLocale) {
  char saved[64];
  UErrorCode err = U_ZERO_ERROR;
  // The name is copied because the default locale changes next; it applies to the whole process
  // and is put back in the last line.
  std::strcpy(saved, uloc_getDefault());
  uloc_setDefault("en_US", &err);
  // The first two are padded fields, so the trailing blanks must not stop the parsing.
  const std::u32string amount = field32(U"1,234.50", 12), whole = field32(U"-42", 5), junk = U"abc";
  EXPECT_DOUBLE_EQ(uc_ucode_to_double(p32(amount), int32_t(bytes32(amount))), 1234.5);
  EXPECT_EQ(uc_ucode_to_int64(p32(whole), int32_t(bytes32(whole))), -42);
  // A text that is no number gives 0, which the caller cannot tell from a real zero.
  EXPECT_EQ(uc_ucode_to_double(p32(junk), int32_t(bytes32(junk))), 0);
  char* digits = uc_parse_num(p32(amount), int32_t(bytes32(amount)));
  ASSERT_NE(digits, nullptr);
  // The grouping comma and the closing zero are gone, and the decimal sign is a point.
  EXPECT_STREQ(digits, "1234.5");
  uc_free(digits);
  // Text without a number gives an empty string and not null, and it has to be freed like any
  // other.
  digits = uc_parse_num(p32(junk), int32_t(bytes32(junk)));
  ASSERT_NE(digits, nullptr);
  EXPECT_STREQ(digits, "");
  uc_free(digits);

  uloc_setDefault("de_DE", &err);
  // In German the point groups and the comma marks the decimals, so the same value as above is
  // written the other way round.
  const std::u32string german = U"1.234,5";
  EXPECT_DOUBLE_EQ(uc_ucode_to_double(p32(german), int32_t(bytes32(german))), 1234.5);
  uloc_setDefault(saved, &err);
}

}  // namespace
