// Token lists of coded elements: loading once per session, look-ups by value
// and by text, lists and group records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvalp.h"
#include "cv_elem_fixture.h"
#include "foundation/foundation_testseam.h"

namespace {

// An in-memory dictionary: list "TEN" has ten tokens, "EMPTY" none.
struct Asked {
  // The fixed-width fields are kept with their blanks, as the dictionary received them.
  std::string ap, ver, name;
  uint8_t kind;
};
// The number of entries tells a list that was read from one that came out of the cache.
std::vector<Asked> g_token_asked;

// The arguments have no terminator, so their widths of 3, 2 and 22 bytes are spelled out. A name
// it does not know still succeeds, with a list of no tokens.
int token_dictionary(const uint8_t* ap, const uint8_t* ver, uint8_t kind, const uint8_t* name, std::vector<CvTokenItem>* out,
               uint8_t* stamps) {
  g_token_asked.push_back({std::string(reinterpret_cast<const char*>(ap), 3),
                     std::string(reinterpret_cast<const char*>(ver), 2),
                     std::string(reinterpret_cast<const char*>(name), 22), kind});
  // ListsAndGroupRecords works out the element's stamp letters from this day, so the two must
  // change together.
  put_le32(stamps, 740000);  // element stamp: day, hundredths
  put_le32(stamps + 4, 12345);
  if (std::memcmp(name, "TEN", 3) != 0) return 1;
  const char* texts[] = {"APPLE", "BANANA", "CHERRY", "DATE", "ELDER", "FIG", "GRAPE", "MALE", "MZ", "ZEBRA"};
  // Values rise from 10 to 100 while the texts rise alphabetically; the prefix and start-value
  // checks count on both orders.
  for (uint32_t i = 0; i < 10; ++i) {
    CvTokenItem t{};
    t.value = (i + 1) * 10;
    std::memset(t.text, ' ', 30);
    std::memcpy(t.text, texts[i], std::strlen(texts[i]));
    out->push_back(t);
  }
  return 1;
}

// The text may have at most 22 characters, since it is copied over a buffer of exactly that size.
std::vector<uint8_t> name22(const char* n) {
  std::vector<uint8_t> v(22, ' ');
  std::memcpy(v.data(), n, std::strlen(n));
  return v;
}

std::string text_of(const uint8_t* rec) { return std::string(reinterpret_cast<const char*>(rec + tok_off::text), 30); }

class TokenTest : public ::testing::Test {
 protected:
  uint16_t ten = 0;
  void SetUp() override {
    com_fill();
    // The caches are emptied before TEN is loaded; a list left by an earlier test would otherwise
    // answer without asking the dictionary, and the counts below would be off. The load itself is
    // always entry 0 of g_token_asked.
    cv_reset_for_tests();
    cv_set_token_source(token_dictionary);
    g_token_asked.clear();
    ten = cv_load_token("ABC", "01", 1, name22("TEN").data());
  }
  void TearDown() override { cv_set_token_source(nullptr); }
};

TEST_F(TokenTest, ListsLoadOncePerSession) {
  EXPECT_EQ(cv_load_token("ABC", "01", 1, name22("TEN").data()), ten);
  // The one request is the load in SetUp.
  EXPECT_EQ(g_token_asked.size(), 1u);
  // Another version or kind is another list.
  uint16_t other = cv_load_token("ABC", "02", 1, name22("TEN").data());
  EXPECT_NE(other, ten);
  EXPECT_NE(cv_load_token("ABC", "01", 0, name22("TEN").data()), ten);
  // Three requests: version 01 kind 1, version 02 kind 1, and version 01 kind 0.
  EXPECT_EQ(g_token_asked.size(), 3u);
  // Closing the dictionary keeps the caches.
  cv_close_token();
  EXPECT_EQ(cv_load_token("ABC", "02", 1, name22("TEN").data()), other);
  EXPECT_EQ(g_token_asked.size(), 3u);
}

TEST_F(TokenTest, SystemApplicationsReadVersion00) {
  // The application "-" reaches the dictionary as "0LA", and the version 07 asked for is replaced.
  cv_load_token("-  ", "07", 1, name22("X").data());
  ASSERT_EQ(g_token_asked.size(), 2u);
  EXPECT_EQ(g_token_asked[1].ap, "0LA");
  EXPECT_EQ(g_token_asked[1].ver, "00");
  cv_load_token("0DF", "07", 1, name22("X").data());
  EXPECT_EQ(g_token_asked[2].ver, "00");
}

TEST_F(TokenTest, LookUpByValueAndText) {
  // With a null text the third argument is the value looked for; with a text it is the length of
  // that text.
  const uint8_t* r = cv_get_token(ten, nullptr, 30, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(text_of(r).substr(0, 7), "CHERRY ");
  EXPECT_EQ(get_le16(r + tok_off::group), ten);
  EXPECT_EQ(cv_get_token(ten, nullptr, 31, 1), nullptr);
  r = cv_get_token(ten, nullptr, -1, 1);  // the blank token
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(text_of(r), std::string(30, ' '));

  // Without exact, a text matches as a prefix and the first hit wins: "M" fits MALE and MZ and
  // gives 80. With exact, trailing blanks are ignored but "MAL" is not enough. Case counts, and
  // blanks alone find the blank token, value -1.
  struct Case {
    const char* text;
    int exact;
    int32_t value;  // 0: not found
  } cases[] = {
      {"MA", 0, 80},     {"MX", 0, 0},     {"MZ", 0, 90},   {"M", 0, 80}, {"MALE   ", 1, 80},
      {"MAL", 1, 0},     {"ZEBRA", 0, 100}, {"ZEBRAS", 0, 0}, {"   ", 0, -1}, {"apple", 0, 0},
  };
  for (const Case& c : cases) {
    r = cv_get_token(ten, u8(c.text), int32_t(std::strlen(c.text)), c.exact);
    if (c.value == 0) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      ASSERT_NE(r, nullptr) << c.text;
      EXPECT_EQ(get_le32s(r + tok_off::value), c.value) << c.text;
    }
  }
}

TEST_F(TokenTest, EmptyListsOnlyKnowTheBlankToken) {
  uint16_t empty = cv_load_token("ABC", "01", 1, name22("EMPTY").data());
  // A list without tokens still gets a group number of its own, so zero cannot stand for "empty".
  EXPECT_NE(empty, 0);
  EXPECT_EQ(cv_get_token(empty, nullptr, 10, 1), nullptr);
  EXPECT_EQ(cv_get_token(empty, u8("A"), 1, 0), nullptr);
  EXPECT_NE(cv_get_token(empty, nullptr, -1, 1), nullptr);
  // The blank token can be looked up but is not counted in a list.
  EXPECT_EQ(cv_get_token_list(empty, 0, 0, nullptr, nullptr), 0);
}

TEST_F(TokenTest, ListsAndGroupRecords) {
  // The filler byte shows whether a record was written beyond the requested number.
  std::vector<uint8_t> array(10 * kTokRecLen, 0xEE);
  EXPECT_EQ(cv_get_token_list(ten, 0, 3, array.data(), nullptr), 3);
  EXPECT_EQ(get_le32(array.data() + 2 * kTokRecLen + tok_off::value), 30u);
  EXPECT_EQ(array[3 * kTokRecLen], 0xEE);  // nothing past the maximum
  // A maximum of 0 means no limit.
  EXPECT_EQ(cv_get_token_list(ten, 0, 0, array.data(), nullptr), 10);
  // Starting at 75 leaves the values 80, 90 and 100; without an array the call only counts.
  EXPECT_EQ(cv_get_token_list(ten, 75, 0, nullptr, nullptr), 3);

  const uint8_t* g = get_token_group_by_id(ten);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g), 5), "ABC01");
  EXPECT_EQ(g[tokgrp_off::kind], 1);
  EXPECT_EQ(get_le16(g + tokgrp_off::group), ten);
  EXPECT_EQ(get_token_group_by_id(999), nullptr);

  uint8_t el[8], dm[8], ap[3], ver[2];
  ASSERT_EQ(cv_get_token_info(ten, el, dm, ap, ver), 1);
  // Day 740000 % 36500 = 10000: 10000 % 31 = 18 ("X"), 322 % 31 = 12 ("Q").
  EXPECT_EQ(el[0], 'X');
  EXPECT_EQ(el[1], 'Q');
  // The dictionary fills only the first eight stamp bytes, those of the element, and the second
  // stamp comes out as all B.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dm), 8), "BBBBBBBB");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ap), 3), "ABC");
  EXPECT_EQ(cv_get_token_info(999, el, dm, ap, ver), 0);
}

}  // namespace
