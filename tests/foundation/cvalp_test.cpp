// Alphanumeric conversion: alignment, alpha masks, fill, word wrap and coded
// values shown through their tokens.
#include "foundation/internal/cvalp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "cv_elem_fixture.h"
#include "foundation/foundation_testseam.h"

namespace {

std::string str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

struct Alp {
  uint8_t cnv[kCnvSize];
  std::vector<uint8_t> value, ext;

  int make(uint16_t len, uint8_t align, const char* mask = "", int32_t rows = 1, int32_t width = 32767,
           uint8_t fill = ' ', bool wrap = false) {
    cv_elem e = test_elem(kElemAlpha, len);
    e.rows = rows;
    e.width = width;
    e.fill = fill;
    e.align = align;
    e.wrap = wrap;
    std::memcpy(e.st_mask, mask, std::strlen(mask));
    if (!cv_cmpl(cnv, &e, nullptr)) return 0;
    value.assign(len, ' ');
    ext.assign(get_le16(cnv + cnv_off::ext_len), '.');
    put_le32(cnv + cnv_off::int_addr, cv_addr_put(value.data()));
    cnv[cnv_off::int_addr_ind] = 0;
    put_le32(cnv + cnv_off::ext_buf, cv_addr_put(ext.data()));
    return 1;
  }
  void hold(const std::string& v) {
    std::fill(value.begin(), value.end(), ' ');
    std::memcpy(value.data(), v.data(), std::min(v.size(), value.size()));
  }
  void type_in(const std::string& t) {
    std::fill(ext.begin(), ext.end(), ' ');
    std::memcpy(ext.data(), t.data(), std::min(t.size(), ext.size()));
  }
  std::string shown() const { return std::string(ext.begin(), ext.end()); }
  std::string held() const { return std::string(value.begin(), value.end()); }
};

class CvAlpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    cv_reset_for_tests();
    cv_set_token_source(nullptr);
  }
};

TEST_F(CvAlpTest, AlignTxt) {
  struct Case {
    const char* src;
    size_t dlen;
    uint8_t bits;
    uint8_t fill;
    const char* want;
  } cases[] = {
      {"AB", 7, kAlignCentre, ' ', "   AB  "},
      {"AB", 6, kAlignCentre, ' ', "  AB  "},
      {"AB   ", 7, kAlignRight, ' ', "     AB"},
      {"A B C", 9, kAlignJustify, ' ', "A   B   C"},
      {"A B C D", 10, kAlignJustify, ' ', "A  B  C  D"},
      {"ABC", 6, kAlignJustify, ' ', "ABC   "},
      {" AB ", 6, kAlignAsIs, '*', "*AB***"},
      {"AB", 5, kAlignLeft, '*', "AB***"},
      {"AB", 5, kAlignRight, '*', "***AB"},
      {"AB", 6, kAlignCentre, '-', "--AB--"},
      {"ABCDEFG", 4, kAlignRight, ' ', "ABCD"},
  };
  for (const Case& c : cases) {
    std::string dst(c.dlen, ' ');
    align_txt(reinterpret_cast<uint8_t*>(dst.data()), c.dlen, u8(c.src), std::strlen(c.src), c.bits, c.fill);
    EXPECT_EQ(dst, c.want) << c.src << " bits " << int(c.bits);
  }
}

TEST_F(CvAlpTest, MaskedFieldsKeepLiteralsInBothForms) {
  Alp f;
  ASSERT_EQ(f.make(14, 1, "(###) ###-####"), 1);
  f.type_in("(555) 123-4567");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "(555) 123-4567");
  // Output drops the stored literals and puts them back from the mask (a
  // blank of the mask is a placeholder).
  f.hold("[555] 123+4567");
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), "(555) 123-4567");
  // Characters typed over literals are dropped; placeholders left over
  // become fill characters.
  f.type_in("x555y");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "(555)    -    ");
}

TEST_F(CvAlpTest, RightToLeftMask) {
  uint8_t dst[8];
  std::memset(dst, 0, 8);
  uint8_t mask[60];
  std::memset(mask, ' ', 60);
  std::memcpy(mask, "##-##-##", 8);
  EXPECT_EQ(apply_msk(dst, u8(" 1234 "), 6, mask, kAlignRight, '0'), 8u);
  EXPECT_EQ(str(dst, 8), "00-12-34");
  EXPECT_EQ(apply_msk(dst, u8("  12"), 4, mask, kAlignAsIs, '_'), 8u);
  EXPECT_EQ(str(dst, 8), "__-12-__");
}

// A mask ends at its last character that is neither a blank nor a zero
// byte, wherever it stands in the 60-byte area and whatever mix of blanks
// and zero bytes follows it; a mask of blanks and zero bytes only is none.
TEST_F(CvAlpTest, AMaskEndsAtItsLastCharacter) {
  const char* tails[] = {"blanks", "zeros", "mixed"};
  for (const char* tail : tails) {
    for (size_t len = 0; len <= 60; ++len) {
      uint8_t mask[60];
      for (size_t i = 0; i < 60; ++i) {
        bool zero = tail[0] == 'z' || (tail[0] == 'm' && (i * 7) % 3 == 0);
        mask[i] = zero ? 0 : ' ';
      }
      for (size_t i = 0; i + 1 < len; ++i) mask[i] = '#';
      if (len > 0) mask[len - 1] = '-';
      uint8_t dst[60];
      std::memset(dst, '.', sizeof dst);
      const std::string src(60, 'x');
      EXPECT_EQ(apply_msk(dst, u8(src.c_str()), 60, mask, kAlignLeft, ' '), len) << tail << " " << len;
      std::string want = len > 0 ? std::string(len - 1, 'x') + "-" : "";
      want += std::string(60 - len, '.');
      EXPECT_EQ(str(dst, 60), want) << tail << " " << len;
    }
  }
}

// alp_itoe shows every field as its general layout does, the plain fields
// it takes a shortcut for among them: random values (blank, with leading
// and trailing blanks, longer and shorter than the display) through every
// alignment, fill characters, masks, one and two rows.
TEST_F(CvAlpTest, EveryFieldShowsWhatTheGeneralLayoutShows) {
  std::mt19937 rng(102);
  const char* masks[] = {"", "", "", "##-##", "(###) ###"};
  const uint8_t fills[] = {' ', ' ', ' ', '*'};
  for (int round = 0; round < 4000; ++round) {
    const uint16_t len = uint16_t(1 + rng() % 20);
    const uint8_t align = uint8_t(rng() % 5);
    const char* mask = masks[rng() % std::size(masks)];
    const int32_t rows = rng() % 4 == 0 ? 2 : 1;
    const int32_t width = rng() % 3 == 0 ? 32767 : int32_t(1 + rng() % 24);
    const uint8_t fill = fills[rng() % std::size(fills)];
    Alp f;
    ASSERT_EQ(f.make(len, align, mask, rows, width, fill), 1);
    std::string v(len, ' ');
    for (char& c : v)
      if (rng() % 3 != 0) c = char('A' + rng() % 26);
    if (rng() % 8 == 0) v.assign(len, ' ');
    f.hold(v);
    ASSERT_EQ(cv_itoe(f.cnv), 1);
    const std::string shown = f.shown();
    std::fill(f.ext.begin(), f.ext.end(), '.');
    ASSERT_EQ(alp_itoe_general(f.cnv), 1);
    EXPECT_EQ(shown, f.shown()) << "value \"" << v << "\" align " << int(align) << " mask \"" << mask
                                << "\" rows " << rows << " width " << width << " fill " << fill;
  }
}

TEST_F(CvAlpTest, FillCharactersComeAndGo) {
  Alp f;
  ASSERT_EQ(f.make(6, 3, "", 1, 32767, '*'), 1);  // right-aligned
  f.hold("AB");
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), "****AB");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "****AB");  // stored aligned with the fill
  f.type_in("**AB");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "****AB");
  // Only fill characters: one is kept.
  Alp g;
  ASSERT_EQ(g.make(6, 1, "", 1, 32767, '*'), 1);  // left: trailing fill stripped
  g.type_in("******");
  ASSERT_EQ(cv_etoi(g.cnv), 1);
  EXPECT_EQ(g.held(), "******");  // one fill character kept, then aligned with the fill
  ASSERT_EQ(cv_itoe(g.cnv), 1);
  EXPECT_EQ(g.shown(), "******");
  g.type_in("      ");
  ASSERT_EQ(cv_etoi(g.cnv), 1);
  EXPECT_EQ(g.held(), "      ");
}

TEST_F(CvAlpTest, CentredAndMultiRowFields) {
  Alp f;
  ASSERT_EQ(f.make(7, 4), 1);
  f.hold("AB");
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), "   AB  ");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "   AB  ");
  Alp m;
  ASSERT_EQ(m.make(8, 3, "", 2, 4), 1);  // right-aligned over 2 rows of 4
  m.hold("ABCDE");
  ASSERT_EQ(cv_itoe(m.cnv), 1);
  EXPECT_EQ(m.shown(), "   ABCDE");
  ASSERT_EQ(cv_etoi(m.cnv), 1);
  EXPECT_EQ(m.held(), "   ABCDE");
}

TEST_F(CvAlpTest, WordWrap) {
  Alp f;
  ASSERT_EQ(f.make(11, 1, "", 2, 7, ' ', true), 1);
  f.hold("AAA BBB CCC");
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), "AAA BBBCCC    ");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "AAA BBB CCC");

  Alp p;
  ASSERT_EQ(p.make(12, 1, "", 3, 6, ' ', true), 1);
  std::string text = std::string("AB") + char(com->com_end_parag) + "CD EFGHIJKL";
  p.hold(text);
  ASSERT_EQ(cv_itoe(p.cnv), 1);
  EXPECT_EQ(p.shown().substr(0, 6), std::string("AB") + char(com->com_end_parag) + "   ");
  EXPECT_EQ(p.shown().substr(6, 6), "CD    ");
  EXPECT_EQ(p.shown().substr(12, 6), "EFGHIJ");
  // Runs of blanks typed become one blank.
  p.type_in("AB    CD          ");
  ASSERT_EQ(cv_etoi(p.cnv), 1);
  EXPECT_EQ(p.held(), "AB CD       ");
}

TEST_F(CvAlpTest, UnknownAndNullValues) {
  Alp f;
  ASSERT_EQ(f.make(14, 1, "(###) ###-####"), 1);
  f.cnv[cnv_off::addr_mode] = kCnvUnknown;
  EXPECT_EQ(cv_itoe(f.cnv), 0);  // the front end refuses an unknown value
  EXPECT_EQ(f.shown(), std::string(14, '?'));
  f.cnv[cnv_off::addr_mode] = kCnvViaAddr;
  // A coded value that is not in the list shows "?" with the literals.
  EXPECT_EQ(alp_itoe(f.cnv), 1);
}

// Coded fields: a token list given by an in-memory dictionary.
int fake_source(const uint8_t*, const uint8_t*, uint8_t, const uint8_t* name, std::vector<CvTokenItem>* out,
                uint8_t*) {
  if (std::memcmp(name, "SEX", 3) != 0) return 1;
  const char* texts[] = {"FEMALE", "MALE", "MZ UNKNOWN"};
  for (uint32_t i = 0; i < 3; ++i) {
    CvTokenItem t{};
    t.value = i + 1;
    std::memset(t.text, ' ', 30);
    std::memcpy(t.text, texts[i], std::strlen(texts[i]));
    out->push_back(t);
  }
  return 1;
}

TEST_F(CvAlpTest, CodedFieldsShowTheirTokens) {
  cv_set_token_source(fake_source);
  uint8_t name[22];
  std::memset(name, ' ', 22);
  std::memcpy(name, "SEX", 3);
  uint16_t grp = cv_load_token("ABC", "01", 1, name);
  Alp f;
  ASSERT_EQ(f.make(1, 1), 1);
  put_le32(f.cnv + cnv_off::alp_tok_grp, grp);
  f.ext.assign(30, ' ');
  put_le32(f.cnv + cnv_off::ext_buf, cv_addr_put(f.ext.data()));
  put_le32(f.cnv + cnv_off::width, 30);
  put_le16(f.cnv + cnv_off::ext_len, 30);
  put_le32(f.cnv + cnv_off::row_stride, 30);
  f.value[0] = 2;
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown().substr(0, 6), "MALE  ");
  f.value[0] = 0xFF;  // the blank token
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), std::string(30, ' '));
  f.value[0] = 9;
  ASSERT_EQ(cv_itoe(f.cnv), 1);
  EXPECT_EQ(f.shown(), std::string(30, '?'));

  f.type_in("fe");  // abbreviations must match the stored case
  EXPECT_EQ(cv_etoi(f.cnv), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNotToken);
  f.type_in("FE");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.value[0], 1);
  f.type_in("MA");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.value[0], 2);
  f.type_in("MX");
  EXPECT_EQ(cv_etoi(f.cnv), 0);
  f.type_in("");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.value[0], 0xFF);
}

TEST_F(CvAlpTest, TokenTextFieldsAreValidated) {
  cv_set_token_source(fake_source);
  uint8_t name[22];
  std::memset(name, ' ', 22);
  std::memcpy(name, "SEX", 3);
  uint16_t grp = cv_load_token("ABC", "01", 1, name);
  Alp f;
  ASSERT_EQ(f.make(6, 1), 1);
  put_le32(f.cnv + cnv_off::alp_tok_grp, grp);
  f.cnv[cnv_off::alp_tok_text] = 1;
  f.type_in("MALE");
  ASSERT_EQ(cv_etoi(f.cnv), 1);
  EXPECT_EQ(f.held(), "MALE  ");
  f.type_in("MAL");
  EXPECT_EQ(cv_etoi(f.cnv), 0);
  EXPECT_EQ(cv_status(f.cnv), kCvNotToken);
  f.cnv[cnv_off::alp_tok_valid] = 0;
  EXPECT_EQ(cv_etoi(f.cnv), 1);
}

}  // namespace
