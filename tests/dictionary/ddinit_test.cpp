// Initial and null images: each element type's null and initial value in
// its stored form, the messages of values that do not convert, and the
// occurrences that repeat the first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddinit.h"
#include "dictionary/internal/dtoken.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"

namespace {

// One element's description, the bytes the image routines read.
struct Elem {
  // The defaults describe a one-byte, single-occurrence alpha element, so a case names only what
  // differs. Designated initializers must follow the declaration order, so a field moved here
  // breaks the cases that name it.
  uint8_t type = kElemAlpha;
  uint16_t len = 1;
  uint16_t occurs = 1;
  std::string init{};
  std::string null_text{};
  std::string mask{};
  uint8_t align = 1;
  // Pad, wrap and sign are stored as characters, so a switch is '0' or '1', not 0 or 1.
  char pad = ' ';
  char wrap = '0';
  char sign = '0';
  // For numbers lo is the count of decimals the stored value is scaled by; the date cases pass hi
  // and lo on to the date descriptor.
  uint8_t hi = 0, lo = 0;
  uint16_t tok_len = 0;
};

// Runs the image routines on a hand-built element record, with no design compiled first. Both
// images start blank, so a byte that was written by mistake shows up against the blanks around the
// element.
class DdImages : public DdCompile {
 protected:
  void SetUp() override {
    DdCompile::SetUp();
    ctx_ = context();
    init_.assign(kRecLen, ' ');
    null_.assign(kRecLen, ' ');
    // The context keeps raw pointers into the two vectors. Tests may overwrite their bytes but
    // must not resize them, or these pointers dangle.
    ctx_.init_img = init_.data();
    ctx_.null_img = null_.data();
    ctx_.rec_len = kRecLen;
  }
  // Builds the ELEMENT record by field offset. Whatever is not set stays blank (0x20), not zero,
  // and the texts are copied without a length check, so each must fit its field.
  static std::vector<uint8_t> element(const Elem& d, uint16_t offset = 10) {
    std::vector<uint8_t> e(kDelemSize, ' ');
    std::memcpy(e.data() + delem_off::name, pad("E-FIELD", 22).data(), 22);
    std::memcpy(e.data() + delem_off::tok_name, pad("D-DOMAIN", 22).data(), 22);
    e[delem_off::kind] = 1;
    e[delem_off::type] = d.type;
    put_le16(e.data() + delem_off::offset, offset);
    put_le16(e.data() + delem_off::length, d.len);
    put_le16(e.data() + delem_off::occurs, d.occurs);
    std::memcpy(e.data() + delem_off::init_val, d.init.data(), d.init.size());
    std::memcpy(e.data() + delem_off::null_val, d.null_text.data(), d.null_text.size());
    std::memcpy(e.data() + delem_off::st_mask, d.mask.data(), d.mask.size());
    e[delem_off::align] = d.align;
    e[delem_off::pad] = uint8_t(d.pad);
    e[delem_off::wrap] = uint8_t(d.wrap);
    e[delem_off::sign] = uint8_t(d.sign);
    e[delem_off::hi] = d.hi;
    e[delem_off::lo] = d.lo;
    put_le16(e.data() + delem_off::tok_len, d.tok_len);
    return e;
  }
  // Null then initial value, as the layout compile asks for them.
  void images(const Elem& d, int* null_result, int* init_result) {
    // Both routines get the same record buffer, and both results go back to the caller because a
    // null value can fail on its own.
    auto e = element(d);
    *null_result = null_etoi(&ctx_, e.data());
    *init_result = init_etoi(&ctx_, e.data());
  }
  std::vector<uint8_t> init_at(size_t off, size_t len) const { return {init_.begin() + off, init_.begin() + off + len}; }
  std::vector<uint8_t> null_at(size_t off, size_t len) const { return {null_.begin() + off, null_.begin() + off + len}; }
  static std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

  // Short enough that a few occurrences overrun it: from offset 10, five of 10 bytes end at 60, a
  // sixth at 70.
  static constexpr uint32_t kRecLen = 64;
  std::vector<uint8_t> init_, null_;
  DdCtx ctx_;
};

TEST_F(DdImages, AlphaValuesArePlacedByMaskJustificationAndWrap) {
  // The wrapping case depends on this paragraph mark: runs of blanks shrink to one, blanks beside
  // a mark go, and a doubled mark becomes one, giving the 7 characters "a b|c|d" and 5 blanks of
  // fill.
  com->com_end_parag = '|';
  struct Case {
    const char* what;
    Elem e;
    std::string want;
  };
  // Align 0 keeps the text's own position, 1 is left, 2 and 3 are right, 4 is centred with the odd
  // spare place after the text (5 - 2 = 3, one before and two after). Kept leading blanks still
  // turn into the pad character, and text that is too long loses its right end even when
  // right-justified.
  const Case cases[] = {
      {"right, padded with zeros", {.len = 10, .init = "AB", .align = 2, .pad = '0'}, "00000000AB"},
      {"justified as right", {.len = 4, .init = "AB", .align = 3}, "  AB"},
      {"centred", {.len = 5, .init = "AB", .align = 4, .pad = '.'}, ".AB.."},
      {"left", {.len = 4, .init = "  AB", .align = 1, .pad = '-'}, "AB--"},
      {"as is keeps the leading blanks", {.len = 6, .init = "  AB", .align = 0, .pad = '*'}, "**AB**"},
      {"too long for the slot", {.len = 3, .init = "ABCDE", .align = 2}, "ABC"},
      {"a storage mask takes its length", {.len = 5, .init = "ABCDE", .mask = "XXX"}, "ABC  "},
      {"wrapping text", {.len = 12, .init = "  a   b | c||d", .wrap = '1'}, "a b|c|d     "},
      {"not compressible", {.type = kElemAlphaNc, .len = 4, .init = "xy", .align = 2}, "  xy"},
  };
  for (const Case& c : cases) {
    std::memset(init_.data(), ' ', kRecLen);
    int n = 0, i = 0;
    images(c.e, &n, &i);
    EXPECT_EQ(n, 1) << c.what;
    EXPECT_EQ(i, 1) << c.what;
    EXPECT_EQ(init_at(10, c.e.len), bytes(c.want)) << c.what;
    // The null image is blank whatever the pad character is; padding applies to the initial value
    // only.
    EXPECT_EQ(null_at(10, c.e.len), std::vector<uint8_t>(c.e.len, ' ')) << c.what;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(DdImages, NumbersAndLogicTakeTheirStoredForms) {
  auto packed = [](const std::vector<uint8_t>& v) {
    int64_t x = 0;
    EXPECT_TRUE(pd_to_i64(v.data(), int(v.size()), &x));
    return x;
  };
  // Two-byte values pass through int16_t so that the sign survives: FFFB reads as -5, not 65531.
  // Any other size is read as four bytes.
  auto le = [](const std::vector<uint8_t>& v) { return v.size() == 2 ? int64_t(int16_t(get_le16(v.data()))) : int64_t(int32_t(get_le32(v.data()))); };
  {
    int n, i;
    images({.type = kElemBinary, .len = 2, .init = "-5", .sign = '1'}, &n, &i);
    EXPECT_EQ(le(null_at(10, 2)), 0);
    EXPECT_EQ(le(init_at(10, 2)), -5);
  }
  {
    int n, i;
    // With two decimals the stored integer is the value times 100, for the null text as well: "-1"
    // gives -100 and "1.5" gives 150.
    images({.type = kElemBinary, .len = 4, .init = "1.5", .null_text = "-1", .sign = '1', .lo = 2}, &n, &i);
    EXPECT_EQ(le(null_at(10, 4)), -100);
    EXPECT_EQ(le(init_at(10, 4)), 150);
  }
  {
    int n, i;
    images({.type = kElemPacked, .len = 4, .init = "12.5", .lo = 2}, &n, &i);
    EXPECT_EQ(packed(null_at(10, 4)), 0);
    EXPECT_EQ(packed(init_at(10, 4)), 1250);
  }
  {
    int n, i;
    // The variable form carries its own scale: 8 bytes of packed digits (325), then the number of
    // decimals (2) in the ninth byte, at 10 + 8 = 18.
    images({.type = kElemPackedV, .len = 9, .init = "3.25"}, &n, &i);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(packed(init_at(10, 8)), 325);
    EXPECT_EQ(init_[18], 2);
  }
  {
    int n, i;
    images({.type = kElemLogic, .len = 1, .init = "Y"}, &n, &i);
    EXPECT_EQ(init_[10], '1');
    images({.type = kElemLogic, .len = 1, .init = "N"}, &n, &i);
    EXPECT_EQ(init_[10], '0');
  }
  EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(DdImages, DatesAreNullAsStoredAndTakeAUniversalInitialValue) {
  int n, i;
  // With neither text given, the initial value takes the null form too: all ones here, and packed
  // -1 for the other date type below.
  images({.type = kElemDateBg, .len = 4, .null_text = "", .mask = "08070605", .hi = 8, .lo = 5}, &n, &i);
  EXPECT_EQ(null_at(10, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(init_at(10, 4), std::vector<uint8_t>(4, 0xFF));
  images({.type = kElemDatePg, .len = 5, .mask = "08070605", .hi = 8, .lo = 5}, &n, &i);
  int64_t v = 0;
  ASSERT_TRUE(pd_to_i64(null_.data() + 10, 5, &v));
  EXPECT_EQ(v, -1);
  // A valid date reads back as the same day.
  Elem bg{.type = kElemDateBg, .len = 4, .init = "20261215", .mask = "08070605", .hi = 8, .lo = 5};
  images(bg, &n, &i);
  EXPECT_TRUE(messages().empty()) << messages().front();
  date_desc d;
  uint8_t mask[60];
  std::memset(mask, ' ', sizeof mask);
  std::memcpy(mask, "08070605", 8);
  d.msk = mask;
  d.msk_len = 60;
  d.hi = 8;
  d.lo = 5;
  d.type = kElemDateBg;
  // The mask is compiled before the value is attached and decoded; the descriptor only points at
  // the local mask buffer and the image, so both must outlive it.
  ASSERT_EQ(cv_cmpl_date_msk(&d), 4);
  d.val = init_.data() + 10;
  d.len = 4;
  ASSERT_EQ(cv_ntos_date(&d), 1);
  EXPECT_EQ(dpart(&d, PART_CC), 20);
  EXPECT_EQ(dpart(&d, PART_YY), 26);
  EXPECT_EQ(dpart(&d, PART_MM), 12);
  EXPECT_EQ(dpart(&d, PART_DD), 15);
}

TEST_F(DdImages, ValuesThatDoNotConvertLeaveTheNullBytes) {
  struct Case {
    const char* what;
    Elem e;
    uint32_t msg;
    int init_result;
  };
  // Each value breaks one rule: 300 exceeds one unsigned byte, six digits exceed the three that
  // two packed bytes hold, and 20261399 has a month 13. Only the variable packed case also returns
  // 0; the others report a message and still return 1.
  const Case cases[] = {
      {"bad binary", {.type = kElemBinary, .len = 4, .init = "12x"}, 100350, 1},
      {"negative unsigned binary", {.type = kElemBinary, .len = 2, .init = "-1"}, 100550, 1},
      {"binary out of range", {.type = kElemBinary, .len = 1, .init = "300"}, 100680, 1},
      {"bad packed", {.type = kElemPacked, .len = 3, .init = "1x"}, 100380, 1},
      {"packed too long", {.type = kElemPacked, .len = 2, .init = "123456"}, 100380, 1},
      {"bad logic", {.type = kElemLogic, .len = 1, .init = "x"}, 100380, 1},
      {"no date", {.type = kElemDateBg, .len = 4, .init = "20261399", .mask = "08070605", .hi = 8, .lo = 5}, 100380, 1},
      {"date too narrow", {.type = kElemDatePg, .len = 5, .init = "2026", .mask = "08070605", .hi = 8, .lo = 5}, 100380, 1},
      {"bad variable packed", {.type = kElemPackedV, .len = 9, .init = "?"}, 100380, 0},
  };
  for (const Case& c : cases) {
    clear_messages();
    // A fresh context replaces the whole structure, so the image pointers and record length have
    // to be set again for each case.
    ctx_ = context();
    ctx_.init_img = init_.data();
    ctx_.null_img = null_.data();
    ctx_.rec_len = kRecLen;
    std::memset(init_.data(), ' ', kRecLen);
    int n = 0, i = 0;
    images(c.e, &n, &i);
    EXPECT_EQ(n, 1) << c.what;
    EXPECT_EQ(i, c.init_result) << c.what;
    EXPECT_EQ(messages(), (std::vector<DdMsg>{{c.msg, 3, "E-FIELD"}})) << c.what;
    // Compared with the null image rather than a constant, because the null bytes differ by type.
    EXPECT_EQ(init_at(10, c.e.len), null_at(10, c.e.len)) << c.what;
  }
}

TEST_F(DdImages, BadNullValuesFailTheElement) {
  int n, i;
  images({.type = kElemPacked, .len = 3, .null_text = "abc"}, &n, &i);
  EXPECT_EQ(n, 0);
  // "1.5" is refused because this element has no decimals; the same text converts when lo is 2.
  images({.type = kElemBinary, .len = 2, .null_text = "1.5"}, &n, &i);
  EXPECT_EQ(n, 0);
  // Messages gather over both calls, one for each bad null value; the empty initial values add
  // none.
  EXPECT_EQ(messages(), (std::vector<DdMsg>{{100460, 3, "E-FIELD"}, {100790, 3, "E-FIELD"}}));
}

TEST_F(DdImages, CodedValuesAreTokenNumbersOrAllOnes) {
  // A TOKEN file with one token of D-DOMAIN.
  ctx_.token = design(INIT_DTOKEN_FDB);
  ASSERT_NE(ctx_.token, nullptr);
  uint8_t t[kDtokenSize];
  std::memset(t, ' ', sizeof t);
  t[0] = 0;
  // This name must match the domain name element() puts in the record, or GREEN would not be
  // found.
  std::memcpy(t + dtoken_off::name, pad("D-DOMAIN", 22).data(), 22);
  put_le32(t + dtoken_off::number, 7);
  std::memcpy(t + dtoken_off::text, "GREEN", 5);
  ASSERT_TRUE(dd_write(ctx_.token, t, kDtokenSize));
  int n, i;
  images({.type = kElemBinary, .len = 2, .init = "GREEN", .tok_len = 10}, &n, &i);
  EXPECT_EQ(null_at(10, 2), std::vector<uint8_t>(2, 0xFF));
  EXPECT_EQ(get_le16(init_.data() + 10), 7);
  // An unknown token is not an error: the value becomes all ones, the same as null, and no message
  // is given.
  images({.type = kElemBinary, .len = 2, .init = "PURPLE", .tok_len = 10}, &n, &i);
  EXPECT_EQ(init_at(10, 2), std::vector<uint8_t>(2, 0xFF));
  EXPECT_TRUE(messages().empty());
}

TEST_F(DdImages, OccurrencesRepeatTheFirstAndStayInsideTheRecord) {
  int n, i;
  images({.type = kElemBinary, .len = 2, .occurs = 3, .init = "9"}, &n, &i);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(get_le16(init_.data() + 10 + 2 * k), 9) << k;
    EXPECT_EQ(get_le16(null_.data() + 10 + 2 * k), 0) << k;
  }
  // Three occurrences of 2 bytes fill 10 to 15, so byte 16 must still be blank.
  EXPECT_EQ(init_[16], ' ');
  // Occurrences past the record's end are refused before anything is
  // written.
  std::vector<uint8_t> before = init_;
  // Six occurrences of 10 bytes from offset 10 would end at 70, past the 64-byte record.
  auto e = element({.type = kElemAlpha, .len = 10, .occurs = 6, .init = "Z"}, 10);
  EXPECT_EQ(null_etoi(&ctx_, e.data()), 0);
  EXPECT_EQ(init_etoi(&ctx_, e.data()), 0);
  EXPECT_EQ(init_, before);
}

}  // namespace
