// Elements of the dictionary compile: the data type, stored length and
// digits from a domain's masks, the numeric conversion and the range
// checks.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddelem.h"
#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"

namespace {

namespace dm = ddomain_off;

// One row's description of a domain record. The kind 255 with an empty text stands where a row
// gives no range, so {3, 1} sets the type and storage code and leaves mask, null value and both
// ranges at their defaults.
struct Dom {
  uint8_t eff, storage, subtype;
  std::string mask, null;
  uint8_t r1kind;
  std::string r1;
  uint8_t r2kind;
  std::string r2;
  uint16_t len;
  // The table rows name only the leading fields they need.
  Dom(uint8_t e = 1, uint8_t st = 1, uint8_t sub = 0, std::string m = "", std::string n = "", uint8_t k1 = 255,
      std::string v1 = "", uint8_t k2 = 255, std::string v2 = "", uint16_t l = 0)
      : eff(e), storage(st), subtype(sub), mask(std::move(m)), null(std::move(n)), r1kind(k1), r1(std::move(v1)),
        r2kind(k2), r2(std::move(v2)), len(l) {}
};

// Builds the raw domain record that parse_msk reads. The whole buffer is blank before the fields
// go in, so a mask or value shorter than its field ends in blanks. The copies take the string's
// own length, so a new row's texts must fit their fields or they overwrite what follows.
std::vector<uint8_t> domain(const Dom& d) {
  std::vector<uint8_t> r(kDdomainSize, ' ');
  std::memcpy(r.data() + dm::name, "DOM                   ", 22);
  r[dm::type] = r[dm::eff_type] = d.eff;
  r[dm::storage] = d.storage;
  r[dm::subtype] = d.subtype;
  put_le16(r.data() + dm::length, d.len);
  std::memcpy(r.data() + dm::st_mask, d.mask.data(), d.mask.size());
  std::memcpy(r.data() + dm::null_val, d.null.data(), d.null.size());
  r[dm::rng_kind] = d.r1kind;
  r[dm::rng_kind + 1] = d.r2kind;
  std::memcpy(r.data() + dm::rng1, d.r1.data(), d.r1.size());
  std::memcpy(r.data() + dm::rng2, d.r2.data(), d.r2.size());
  return r;
}

// An element named FLD with the domain's storage mask, as bld_elem hands
// it to parse_msk.
std::vector<uint8_t> element_for(const std::vector<uint8_t>& dom) {
  // Starting from zero lets a failing row tell how far parse_msk got: a type of 0 afterwards means
  // that none was set.
  std::vector<uint8_t> e(kDdMelemSize, 0);
  std::memcpy(e.data() + delem_off::name, "FLD                   ", 22);
  // The sign is a character, not a binary zero; rows for unsigned elements expect this '0' back.
  e[delem_off::sign] = '0';
  std::memcpy(e.data() + delem_off::st_mask, dom.data() + dm::st_mask, 60);
  return e;
}

// For numbers, hi and lo are the digits before and after the decimal point, so "999.99" gives 3
// and 2. For dates they are the codes of the highest and lowest part in the mask, so "080706"
// gives 8 and 6. In rows with ok 0, the length, hi and lo are not compared.
struct MaskCase {
  const char* what;
  Dom dom;
  int ok;
  uint8_t type;
  uint16_t length;
  uint8_t hi, lo;
  char sign;
  uint32_t msg;  // the one message, 0 for none
};

// Binary lengths follow from the values that must fit. "-99999" exceeds two signed bytes and takes
// 4; "999" capped at 200 fits one unsigned byte, yet hi stays 3 because it counts the mask's
// digits. Bounds of -5 and 100 fit one signed byte. A null value of 99999 raises the upper bound
// past 65535, so the length becomes 4 and hi becomes 5.
const MaskCase kMaskCases[] = {
    // numbers stored binary: the length follows the bounds
    {"signed five digits need 4 bytes", {1, 1, 0, "-99999"}, 1, 5, 4, 5, 0, '1', 0},
    {"range 2 kind 4 lowers the upper bound", {1, 1, 0, "999", "", 255, "", 4, "200"}, 1, 5, 1, 3, 0, '0', 0},
    {"range 1 kind 1 fixes both bounds", {1, 1, 0, "99999", "", 1, "5"}, 1, 5, 1, 5, 0, '0', 0},
    {"signed ranges narrow to one byte", {1, 1, 0, "-999", "", 2, "-5", 5, "100"}, 1, 5, 1, 3, 0, '1', 0},
    {"a sign position in brackets", {1, 1, 0, "(999)"}, 1, 5, 2, 3, 0, '1', 0},
    {"a negative null value signs the element", {1, 1, 0, "99", "-1"}, 1, 5, 1, 2, 0, '1', 0},
    {"a null value widens the bounds", {1, 1, 0, "999", "99999"}, 1, 5, 4, 5, 0, '0', 0},
    {"ten digits take the full word", {1, 1, 0, "9999999999"}, 1, 5, 4, 10, 0, '0', 0},
    {"a null value beyond 32 bits", {1, 1, 0, "9", "999999999999999"}, 0, 5, 0, 15, 0, '0', 100680},
    {"16 digits are too many", {1, 1, 0, "9999999999.999999"}, 0, 0, 0, 10, 6, '0', 102150},
    {"an empty numeric mask", {1, 1, 0, ""}, 0, 0, 0, 0, 0, '0', 100420},
    {"a range value with a letter", {1, 1, 0, "999", "", 1, "1x"}, 0, 5, 0, 3, 0, '0', 100350},
    {"packed", {1, 2, 0, "999.99"}, 1, 8, 3, 3, 2, '0', 0},
    {"variable packed", {1, 3, 0, ""}, 1, 12, 9, 15, 15, '1', 0},
    // dates
    {"all eight parts binary", {2, 1, 0, "0807060504030201"}, 1, 7, 8, 8, 1, '0', 0},
    {"the time alone binary", {2, 1, 0, "0605"}, 1, 7, 4, 6, 5, '0', 0},
    {"three parts packed", {2, 2, 0, "080706"}, 1, 10, 4, 8, 6, '0', 0},
    {"day of the year packed", {2, 2, 0, "0807005"}, 1, 9, 5, 8, 5, '0', 0},
    {"day of the year as text", {2, 3, 0, "0807005"}, 1, 3, 7, 8, 5, '0', 0},
    {"text with literals", {2, 3, 0, "08/07/06"}, 1, 4, 8, 8, 6, '0', 0},
    {"doubled digits name a part", {2, 3, 0, "880706"}, 1, 4, 6, 8, 6, '0', 0},
    {"quoted text is not stored, a backslash is", {2, 3, 0, "\"Day\" 06\\x"}, 1, 4, 4, 6, 6, '0', 0},
    {"an unclosed quote ends the mask", {2, 3, 0, "06\"0807"}, 1, 4, 2, 6, 6, '0', 0},
    // logic
    {"logic", {3, 1}, 1, 11, 1, 0, 0, '0', 0},
    // alpha
    {"alpha by its mask", {4, 1, 0, "XXXXXXXXXX"}, 1, 1, 10, 0, 0, '0', 0},
    {"alpha by the domain's length", {4, 1, 0, "", "", 255, "", 255, "", 25}, 1, 1, 25, 0, 0, '0', 0},
    {"subtype 1", {4, 1, 1}, 1, 1, 4, 0, 0, '0', 0},
    {"subtype 2", {4, 1, 2}, 1, 1, 3, 0, 0, '0', 0},
    {"subtype 3 without a length", {4, 1, 3}, 1, 1, 256, 0, 0, '0', 0},
    {"an unknown subtype", {4, 1, 7}, 0, 1, 0, 0, 0, '0', 100360},
    {"coded without a TOKEN file", {4, 2, 0, "XXX"}, 0, 5, 0, 0, 0, '1', 100780},
    {"a storage code that does not suit", {4, 4, 0, "XXX"}, 0, 1, 0, 0, 0, '0', 100560},
    {"alpha of no length", {4, 1, 0, ""}, 0, 1, 0, 0, 0, '0', 102650},
    {"an unknown type", {7, 1}, 0, 0, 0, 0, 0, '0', 100100},
};

TEST_F(DdCompile, ParseMaskGivesTypeLengthAndDigits) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.what);
    // Messages add up between calls, so each row starts with none and its count is its own.
    clear_messages();
    DdCtx ctx = context();
    auto dom = domain(c.dom);
    auto e = element_for(dom);
    EXPECT_EQ(parse_msk(&ctx, e.data(), dom.data()), c.ok);
    // The type is compared on failure too, since some errors come after it is set: a bad range
    // value still leaves 5.
    EXPECT_EQ(e[delem_off::type], c.type);
    if (c.ok) {
      EXPECT_EQ(get_le16(e.data() + delem_off::length), c.length);
      EXPECT_EQ(e[delem_off::hi], c.hi);
      EXPECT_EQ(e[delem_off::lo], c.lo);
    }
    EXPECT_EQ(char(e[delem_off::sign]), c.sign);
    auto m = messages();
    if (c.msg == 0) {
      EXPECT_TRUE(m.empty()) << m.front();
    } else {
      // The count must hold before m[0] is read, so a mismatch here ends the test and the
      // remaining rows do not run.
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].number, c.msg);
    }
  }
}

// The tokens of CODE are numbered 7 and 150. The last one, 150, has three digits and is too large
// for one signed byte, which gives hi 3 and length 2. The 70000 under OTHER would give five digits
// and a longer element, so it shows that the search stays within the domain's own name.
TEST_F(DdCompile, CodedAlphaTakesItsWidthAndDigitsFromTheLastToken) {
  load("file TOKEN TST 01\n"
       "rec 0=u8:0 1=CODE 24=u32:7 28=SEVEN\n"
       "rec 0=u8:0 1=CODE 24=u32:150 28=MANY\n"
       "rec 0=u8:0 1=OTHER 24=u32:70000 28=FAR\n");
  DdCtx ctx = context();
  uint32_t st = 0;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DTOKEN_FDB(&f, k, s, "TST", "01");
  ASSERT_TRUE(FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) << st;
  // Without an open TOKEN file in the context, a coded alpha domain fails with 100780, as the mask
  // table shows.
  ctx.token = f.fdb_arb;
  Dom d{4, 2, 0, "*XXXX*"};
  auto dom = domain(d);
  // Replaces the name DOM set by domain(), because the tokens are looked up under the domain's
  // name. It must happen before parse_msk runs.
  std::memcpy(dom.data() + dm::name, "CODE                  ", 22);
  auto e = element_for(dom);
  ASSERT_EQ(parse_msk(&ctx, e.data(), dom.data()), 1);
  EXPECT_EQ(e[delem_off::type], 5);
  EXPECT_EQ(get_le16(e.data() + delem_off::length), 2);
  EXPECT_EQ(e[delem_off::hi], 3);
  EXPECT_EQ(e[delem_off::lo], 0);
  EXPECT_EQ(e[delem_off::sign], '1');
  EXPECT_EQ(get_le16(e.data() + delem_off::tok_len), 4);  // the mask's characters other than "*"
  FM_CLOSE(f.fdb_arb, 0);
}

// The expected value is the text scaled by ten to the power of decimals, so "1.5" with 2 decimals
// is 150. It counts only when status is 0.
struct EtoiCase {
  const char* text;
  int decimals, size;
  bool is_signed;
  uint32_t status;  // 0: converted to value
  int64_t value;
};

// The limits come in pairs on either side of the edge: 4294967295 fits and 4294967296 does not,
// while signed -2147483648 fits and 2147483648 does not. Scaling counts towards the limit: "1"
// with 9 decimals is 1000000000 and fits, but "5" with 10 is 50000000000 and fails. A size of 0 is
// treated as four bytes.
const EtoiCase kEtoiCases[] = {
    {"123", 0, 1, false, 0, 123},
    {"1.5", 2, 2, false, 0, 150},
    {"1.555", 2, 4, false, 100790, 0},
    {"-5", 0, 1, false, 100550, 0},
    {"-5", 0, 1, true, 0, -5},
    {"12x", 0, 4, false, 100350, 0},
    {"256", 0, 1, false, 100680, 0},
    {"-129", 0, 1, true, 100680, 0},
    {"65535", 0, 2, false, 0, 65535},
    {"4294967295", 0, 0, false, 0, 4294967295},
    {"4294967296", 0, 4, false, 100680, 0},
    {"2147483648", 0, 4, true, 100680, 0},
    {"-2147483648", 0, 4, true, 0, -2147483648LL},
    {"99999999999999999999999", 0, 4, false, 100680, 0},
    {"1", 9, 4, false, 0, 1000000000},
    {"5", 10, 4, false, 100680, 0},
};

TEST_F(DdCompile, BinEtoiComputesWideAndFailsOutsideTheSize) {
  for (const EtoiCase& c : kEtoiCases) {
    SCOPED_TRACE(c.text);
    // The filler is not zero, so a result byte left unwritten shows up as a wrong value.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint32_t st = 0;
    const int ok = bin_etoi(reinterpret_cast<const uint8_t*>(c.text), out, c.decimals, std::strlen(c.text), c.size,
                            c.is_signed, &st);
    EXPECT_EQ(ok, c.status == 0);
    EXPECT_EQ(st, c.status);
    if (c.status != 0) continue;
    // Reads back just the bytes of the given size. The signed cases narrow first and widen
    // afterwards, so that the byte 0xFB becomes -5 and not 251.
    int64_t v = c.size == 1 ? (c.is_signed ? int8_t(out[0]) : out[0])
                : c.size == 2 ? (c.is_signed ? int16_t(get_le16(out)) : get_le16(out))
                              : (c.is_signed ? int64_t(int32_t(get_le32(out))) : int64_t(get_le32(out)));
    EXPECT_EQ(v, c.value);
  }
}

struct RangeCase {
  const char* what;
  const char* mask;
  const char* value;
  std::vector<uint32_t> msgs;
};

// The checks do not stop at the first error. "-1x55" against "99" holds a letter, has more than
// two places before the decimal point and is negative without a sign position, so it gives three
// messages in that order.
const RangeCase kRangeCases[] = {
    {"blank passes", "999", "", {}},
    {"a letter", "999", "12a", {100490}},
    {"more integer digits than the mask", "999", "12345", {100520}},
    {"more decimals than the element", "999.99", "1.234", {100510}},
    {"negative without a sign position", "999", "-5", {100530}},
    {"every check runs", "99", "-1x55", {100490, 100520, 100530}},
    {"fits the stored byte", "-99", "-99", {}},
};

TEST_F(DdCompile, NumericRangeValuesRunEveryCheck) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.what);
    clear_messages();
    DdCtx ctx = context();
    auto dom = domain(Dom{1, 1, 0, c.mask});
    auto e = element_for(dom);
    // vfy_no_rng judges the value by the digits, sign and length that parse_msk puts in the
    // element, so this call has to succeed first.
    ASSERT_EQ(parse_msk(&ctx, e.data(), dom.data()), 1);
    std::string v = pad(c.value, 30);
    EXPECT_EQ(vfy_no_rng(&ctx, u8(v), e.data()), c.msgs.empty() ? 1 : 0);
    std::vector<uint32_t> got;
    for (auto& m : messages()) got.push_back(m.number);
    // Compares order as well as content, so a repeated or extra message fails too.
    EXPECT_EQ(got, c.msgs);
  }
}

// The range value 200 narrows the element to one byte while the mask still allows three digits.
// Both 255 and 256 therefore pass the digit check, and only the stored size separates them. 255 is
// accepted although it is above 200, so this check does not apply the domain's own range.
TEST_F(DdCompile, RangeValueMustFitTheStoredLength) {
  DdCtx ctx = context();
  auto dom = domain(Dom{1, 1, 0, "999", "", 255, "", 4, "200"});  // 1 byte, unsigned
  auto e = element_for(dom);
  ASSERT_EQ(parse_msk(&ctx, e.data(), dom.data()), 1);
  EXPECT_EQ(vfy_no_rng(&ctx, u8(pad("255", 30)), e.data()), 1);
  EXPECT_EQ(vfy_no_rng(&ctx, u8(pad("256", 30)), e.data()), 0);
  // Nothing is cleared between the two calls, so a count of one also shows that 255 gave no
  // message.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], (DdMsg{100680, 3, "FLD"}));
}

}  // namespace
