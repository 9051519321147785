// The portable text of every field kind but the dates, both ways, in the
// fixed-column and the CSV form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/muport.h"
#include "foundation/foundation.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the helpers shared by the field tests. An entry describes one field, port() writes its
// text from native bytes, and back() reads text into a buffer the test has filled beforehand.
class MuPort : public ::testing::Test {
 protected:
  // The conversions read signs, separators and marks from the global com block, so it must be
  // filled before a test builds its cases. Setting the point here again also undoes the comma that
  // ACommaSessionReadsItsOwnCsvNumbers leaves behind.
  void SetUp() override {
    com_fill();
    com->com_dec_sep = '.';
  }
  // A pwidth of 0 means the width follows from kind and parameters. A nonzero one overrides it, as
  // needed for text with fewer columns than bytes. The offset and column stay unset, since
  // single-field conversions are handed the field's own bytes.
  static TmeEntry entry(uint8_t kind, uint16_t nwidth, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t flag = 0,
                        uint16_t pwidth = 0) {
    TmeEntry e;
    e.kind = kind;
    e.nwidth = nwidth;
    e.p1 = p1;
    e.p2 = p2;
    e.flag = flag;
    e.pwidth = pwidth != 0 ? pwidth : mu_port_width(kind, nwidth, p1, p2);
    return e;
  }
  // Only a pointer goes to the converter, so native must hold at least e.nwidth bytes.
  static std::string port(const TmeEntry& e, const Bytes& native, MuForm form) {
    std::string out;
    EXPECT_TRUE(mu_fld_to_port(e, native.data(), form, &out));
    return out;
  }
  // Takes start by value and returns the changed copy, so bytes the converter leaves alone keep
  // the caller's filler and can be checked. Without why a refusal fails the test; with why the
  // refusal is handed back as text, and an empty string means the value was accepted.
  static Bytes back(const TmeEntry& e, const std::string& text, MuForm form, Bytes start, std::string* why = nullptr) {
    std::string w;
    const bool ok = mu_fld_to_native(e, text.data(), text.size(), form, start.data(), &w);
    if (why != nullptr) *why = ok ? "" : w;
    else EXPECT_TRUE(ok) << w;
    return start;
  }
  // The sign is the low half of a packed number's last byte. Taking it from com's own packed
  // constants keeps the expected bytes in step with the session, but it works only after
  // com_fill().
  static uint8_t neg() { return uint8_t(com->com_pd_minus_one[7] & 0x0F); }
  static uint8_t pos() { return uint8_t(com->com_pd_one[7] & 0x0F); }
};

// Each case: the native bytes, their fixed and CSV texts, and the native
// bytes each text reads back into (a field of 0xEE bytes before).
TEST_F(MuPort, FieldKindsBothWays) {
  // Reading back has its own expected bytes because some texts lose information: digits cut off, a
  // logic value shown as blank, or a verb number with no name.
  struct Case {
    const char* what;
    TmeEntry e;
    Bytes native;
    std::string fixed, csv;
    Bytes from_fixed, from_csv;
  };
  // Binaries are stored low byte first. 40 E2 01 00 is 123456; three digits leave 456, which reads
  // back as C8 01 00 00. In the token-coded case the flag of 1 makes -1 blank in CSV, and those
  // blanks read back as -1. The five Base64 bytes lose their three trailing blanks, so only "ab"
  // is encoded as YWI=, and reading restores the blanks.
  const std::vector<Case> cases = {
      {"signed -5 in width 6", entry(3, 2, 5, 0), {0xFB, 0xFF}, "00005-", "-00005", {0xFB, 0xFF}, {0xFB, 0xFF}},
      {"signed 1 byte", entry(3, 1, 3, 0), {0x7F}, "127+", "+127", {0x7F}, {0x7F}},
      {"unsigned too wide keeps its lower digits", entry(4, 4, 3, 0), {0x40, 0xE2, 0x01, 0x00}, "456+", "+456",
       {0xC8, 0x01, 0, 0}, {0xC8, 0x01, 0, 0}},
      {"token-coded negative: blanks in CSV", entry(3, 2, 5, 0, 1), {0xFF, 0xFF}, "00001-", "      ",
       {0xFF, 0xFF}, {0xFF, 0xFF}},
      {"logic 1", entry(5, 1), {'1'}, "Y", "1", {'1'}, {'1'}},
      {"logic 0", entry(5, 1), {'0'}, "N", "0", {'0'}, {'0'}},
      {"logic X is blank", entry(5, 1), {'X'}, " ", " ", {' '}, {' '}},
      {"occurrence ALL", entry(7, 4), {0, 0, 3, 0}, "ALL   ", "ALL   ", {0, 0, 3, 0}, {0, 0, 3, 0}},
      {"occurrence blank", entry(7, 4), {0, 0, 2, 0}, "      ", "      ", {0, 0, 2, 0}, {0, 0, 2, 0}},
      {"occurrence by counter", entry(7, 4), {'C', 'T', 1, 0}, "CT    ", "CT    ", {'C', 'T', 1, 0},
       {'C', 'T', 1, 0}},
      {"occurrence -12", entry(7, 4), {0xF4, 0xFF, 0, 0}, "00012-", "00012-", {0xF4, 0xFF, 0, 0},
       {0xF4, 0xFF, 0, 0}},
      {"base64 without trailing blanks", entry(16, 5), {'a', 'b', ' ', ' ', ' '}, "YWI=    ", "YWI=    ",
       {'a', 'b', ' ', ' ', ' '}, {'a', 'b', ' ', ' ', ' '}},
      {"verb", entry(1, 2), {109, 0}, "SAVE PNT", "SAVE PNT", {109, 0}, {109, 0}},
      {"verb outside the table is blank, read back as 65535", entry(1, 2), {0xF0, 0xF0}, "        ", "        ",
       {0xFF, 0xFF}, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(port(c.e, c.native, MuForm::fixed), c.fixed);
    EXPECT_EQ(port(c.e, c.native, MuForm::csv), c.csv);
    // The 0xEE filler differs from the expected bytes, so a byte the import fails to write shows
    // up as a mismatch.
    EXPECT_EQ(back(c.e, c.fixed, MuForm::fixed, Bytes(c.native.size(), 0xEE)), c.from_fixed);
    EXPECT_EQ(back(c.e, c.csv, MuForm::csv, Bytes(c.native.size(), 0xEE)), c.from_csv);
  }
}

TEST_F(MuPort, PackedKeepsEveryDigitAndTheSign) {
  // Each byte holds two digits, except the last, which holds one digit and the sign. Three bytes
  // therefore have room for five digits; a field of four, such as 2 and 2, starts with a zero
  // half-byte: 01 23 4- is 1234-.
  struct Case {
    const char* what;
    uint8_t p1, p2;
    Bytes native;
    std::string fixed, csv;
  } cases[] = {
      {"odd digits, positive", 3, 2, {0x12, 0x34, uint8_t(0x50 | pos())}, "12345+", "+123.45"},
      {"even digits, negative", 2, 2, {0x01, 0x23, uint8_t(0x40 | neg())}, "1234-", "-12.34"},
      {"no decimals", 4, 0, {0x00, 0x04, uint8_t(0x20 | neg())}, "0042-", "-0042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TmeEntry e = entry(6, uint16_t(c.native.size()), c.p1, c.p2);
    // One column per digit plus the sign. The fixed form has no column for the decimal point,
    // whose place follows from p2.
    EXPECT_EQ(e.pwidth, c.p1 + c.p2 + 1);
    EXPECT_EQ(port(e, c.native, MuForm::fixed), c.fixed);
    EXPECT_EQ(port(e, c.native, MuForm::csv), c.csv);
    EXPECT_EQ(back(e, c.fixed, MuForm::fixed, Bytes(c.native.size(), 0xEE)), c.native);
    EXPECT_EQ(back(e, c.csv, MuForm::csv, Bytes(c.native.size(), 0xEE)), c.native);
  }
}

// A variable packed field keeps its scale in both forms.
TEST_F(MuPort, VariablePackedKeepsItsScale) {
  // The scale byte places the point in CSV: digits 12345 at scale 2 give 123.45. Scale 0 still
  // writes the point, at the end, and scale 5 puts it before the first digit. The fixed form
  // leaves the digits whole and appends the scale as two digits.
  struct Case {
    const char* what;
    Bytes native;  // 3 digit bytes (5 digits and the sign), the scale
    std::string fixed, csv;
  } cases[] = {
      {"scale 2", {0x12, 0x34, uint8_t(0x50 | pos()), 0x02}, "12345.02+", "+123.45"},
      {"scale 0", {0x00, 0x12, uint8_t(0x30 | neg()), 0x00}, "00123.00-", "-00123."},
      {"scale 5", {0x00, 0x00, uint8_t(0x70 | pos()), 0x05}, "00007.05+", "+.00007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TmeEntry e = entry(8, 4, 3, 2);
    // Five digits, a point, two scale digits and the sign make nine columns.
    EXPECT_EQ(e.pwidth, 9);
    EXPECT_EQ(port(e, c.native, MuForm::fixed), c.fixed);
    EXPECT_EQ(port(e, c.native, MuForm::csv), c.csv);
    EXPECT_EQ(back(e, c.fixed, MuForm::fixed, Bytes(4, 0xEE)), c.native);
    EXPECT_EQ(back(e, c.csv, MuForm::csv, Bytes(4, 0xEE)), c.native);
  }
}

// A decimal-comma session writes its CSV numbers with a comma and reads
// them back; a point is not its separator there. The fixed form keeps ".".
TEST_F(MuPort, ACommaSessionReadsItsOwnCsvNumbers) {
  com->com_dec_sep = ',';
  struct Case {
    const char* what;
    TmeEntry e;
    Bytes native;
    std::string fixed, csv;
  } cases[] = {
      {"packed", entry(6, 3, 3, 2), {0x12, 0x34, uint8_t(0x50 | neg())}, "12345-", "-123,45"},
      {"variable packed", entry(8, 4, 3, 2), {0x12, 0x34, uint8_t(0x50 | pos()), 0x03}, "12345.03+", "+12,345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(port(c.e, c.native, MuForm::csv), c.csv);
    EXPECT_EQ(back(c.e, c.csv, MuForm::csv, Bytes(c.native.size(), 0xEE)), c.native);
    EXPECT_EQ(port(c.e, c.native, MuForm::fixed), c.fixed);
    EXPECT_EQ(back(c.e, c.fixed, MuForm::fixed, Bytes(c.native.size(), 0xEE)), c.native);
    std::string why;
    // Swapping the comma for a point turns "+12,345" into "+12.345". It must be refused, not read
    // with the point ignored or taken as a decimal separator.
    std::string pointed = c.csv;
    pointed[pointed.find(',')] = '.';
    back(c.e, pointed, MuForm::csv, Bytes(c.native.size(), 0xEE), &why);
    EXPECT_EQ(why, "not a number");
  }
}

TEST_F(MuPort, TextNarrowerThanItsFieldLeavesTheRest) {
  const TmeEntry e = entry(2, 28, 0, 0, 0, 22);
  Bytes native(28);
  for (size_t i = 0; i < 28; ++i) native[i] = uint8_t('a' + i % 26);
  const std::string fixed = port(e, native, MuForm::fixed);
  EXPECT_EQ(fixed, std::string(native.begin(), native.begin() + 22));
  Bytes into(28, '#');
  into = back(e, "ABCDEFGHIJKLMNOPQRSTUV", MuForm::fixed, into);
  // Import writes only the 22 bytes that have columns; the last six keep what the buffer held. A
  // caller that needs them defined must fill them first.
  EXPECT_EQ(std::string(into.begin(), into.end()), "ABCDEFGHIJKLMNOPQRSTUV######");
  // A short CSV value is blank-filled to the portable width only.
  into = back(e, "AB", MuForm::csv, Bytes(28, '#'));
  // Two letters and 20 blanks fill the 22 portable columns, and the six bytes beyond stay as they
  // were.
  EXPECT_EQ(std::string(into.begin(), into.end()), "AB" + std::string(20, ' ') + "######");
}

TEST_F(MuPort, ParagraphMarksTravelAsB6) {
  com->com_end_parag = 0x0A;
  // The 1 in p1 switches the paragraph translation on for this field.
  const TmeEntry e = entry(2, 4, 1);
  const std::string fixed = port(e, {'a', 0x0A, 'b', ' '}, MuForm::fixed);
  // The literal is split because a hex escape takes in every hex digit that follows, so the "b"
  // would otherwise become part of it.
  EXPECT_EQ(fixed, std::string("a\xB6" "b "));
  EXPECT_EQ(back(e, fixed, MuForm::fixed, Bytes(4, 0)), (Bytes{'a', 0x0A, 'b', ' '}));
  // Without the parameter the text goes as it is.
  EXPECT_EQ(port(entry(2, 2), {'a', 0x0A}, MuForm::fixed), "a\n");
}

TEST_F(MuPort, TextThatIsNotTheFieldsIsRefused) {
  // The limits come from the field's size: one signed byte ends at 127, so 200 is too large; two
  // packed bytes hold three digits, not five; and YWJjZGVm decodes to six bytes for a field of
  // two.
  struct Case {
    const char* what;
    TmeEntry e;
    std::string text;
    MuForm form;
  } cases[] = {
      {"letters in a number", entry(3, 2, 5, 0), "00x05-", MuForm::fixed},
      {"no sign", entry(3, 2, 5, 0), "000050", MuForm::fixed},
      {"a signed value past its bytes", entry(3, 1, 5, 0), "00200+", MuForm::fixed},
      {"more digits than the packed field holds", entry(6, 2, 3, 0), "+12345", MuForm::csv},
      {"a separator that is not a point", entry(6, 3, 3, 2), "+123,45", MuForm::csv},
      {"Base64 longer than the field", entry(16, 2), "YWJjZGVm", MuForm::fixed},
      {"Base64 that is not", entry(16, 6), "!!!!", MuForm::fixed},
      {"a verb the table lacks", entry(1, 2), "NOVERB  ", MuForm::fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    back(c.e, c.text, c.form, Bytes(c.e.nwidth, 0), &why);
    EXPECT_FALSE(why.empty());
  }
}

TEST_F(MuPort, MapEntriesAreTwelveBytes) {
  TmeEntry e{0x0102, 0x0304, 0x0506, 0x0708, 9, 10, 11, 12};
  uint8_t raw[kTmeSize];
  tme_put(e, raw);
  // The four two-byte values go low byte first, followed by the four single bytes, which makes
  // twelve.
  EXPECT_EQ(Bytes(raw, raw + kTmeSize), (Bytes{2, 1, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12}));
  const TmeEntry g = tme_get(raw);
  // Comparing whole structs works because the two-byte members and single bytes add up to twelve
  // with no padding between them.
  EXPECT_EQ(std::memcmp(&g, &e, sizeof e), 0);
}

}  // namespace

namespace {

TEST(MuPortFile, HeaderBothWaysAndHostileHeaders) {
  const std::string h = mu_port_header(true, "CUST    ", 1234);
  // The layout is the flag digit, a blank, the name in eight characters, a blank, then six digits
  // and a sign.
  EXPECT_EQ(h, "1 CUST     001234+");
  bool st = false;
  std::string name, why;
  uint32_t plen = 0;
  ASSERT_TRUE(mu_read_port_header(h.data(), h.size(), &st, &name, &plen, &why)) << why;
  EXPECT_TRUE(st);
  EXPECT_EQ(name, "CUST    ");
  EXPECT_EQ(plen, 1234u);
  // Each text breaks one rule: cut short before the last digit and sign, a flag other than 0 or 1,
  // a letter among the digits, a negative length, and no blank after the flag.
  for (const char* bad : {"1 CUST     00123", "2 CUST     001234+", "1 CUST     0012x4+", "1 CUST     001234-",
                          "1XCUST     001234+"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(mu_read_port_header(bad, std::strlen(bad), &st, &name, &plen, &why));
  }
}

TEST(MuPortFile, RecordsOf900AndMore) {
  struct Case {
    size_t plen, pieces;
  } cases[] = {{1, 1}, {900, 1}, {901, 2}, {1800, 2}, {2500, 3}};
  // The count rounds up: 900 still fits one record, while 901 needs a second.
  for (const Case& c : cases) EXPECT_EQ(mu_port_pieces(c.plen), c.pieces) << c.plen;
}

TEST(MuCsv, QuotingFromTheFirstValueBeginningWithABlank) {
  struct Case {
    const char* value;
    bool quoted;
  } cases[] = {{"plain", false},   {"a,b", true},      {"say \"hi\"", true},
               {"line\nfeed", true}, {"carriage\rreturn", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(mu_requires_csv_quoting(c.value, std::strlen(c.value)), c.quoted);
  }
  std::string line;
  // This flag carries over from value to value and must outlive the single call. The quote in x"y
  // gets that value quoted but leaves the flag off; the leading blank of " lead" turns it on, so
  // the plain "after" is quoted too. The caller adds the commas.
  bool all = false;
  mu_csv_append(&line, "a", &all);
  line += ',';
  mu_csv_append(&line, "x\"y", &all);
  line += ',';
  mu_csv_append(&line, " lead", &all);
  line += ',';
  mu_csv_append(&line, "after", &all);
  EXPECT_EQ(line, "a,\"x\"\"y\",\" lead\",\"after\"");
}

}  // namespace

namespace {

class MuDates : public ::testing::Test {
 protected:
  void SetUp() override { com_fill(); }
  // A binary calendar date (DATE-BG) of parts 8 to 5 stored in 4 bytes.
  static MuDate day_date() {
    // The mask is blank-filled text with two digits per part, so 08070605 names parts 8, 7, 6 and
    // 5.
    uint8_t mask[60];
    std::memset(mask, ' ', sizeof mask);
    std::memcpy(mask, "08070605", 8);
    MuDate m;
    EXPECT_TRUE(mu_date_compile(mask, 8, 5, 7, 4, &m));
    return m;
  }
};

TEST_F(MuDates, ADateOfPartsEightToFiveTakesEightCharacters) {
  const MuDate m = day_date();
  TmeEntry e;
  e.kind = MU_K_DATE_AJ + 3;
  e.nwidth = 4;
  e.p1 = 8;
  e.p2 = 5;
  e.pwidth = mu_port_width(e.kind, e.nwidth, e.p1, e.p2);
  // Parts 8 down to 5 are four parts of two characters each.
  EXPECT_EQ(e.pwidth, 8);
  uint8_t native[4];
  std::string why;
  ASSERT_TRUE(mu_date_to_native(e, m, "20261215", 8, native, &why)) << why;
  std::string text;
  ASSERT_TRUE(mu_date_to_port(e, m, native, &text));
  EXPECT_EQ(text, "20261215");
  // The zero date and the null date come back as they went.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0+", "00000000"}, {"", "        "}, {"00000000", "00000000"}};
  // "0+" and eight zeros both read as the zero date and come out as zeros, while empty text is the
  // null date and comes out as blanks. The two must stay distinct. The native buffer is reused, so
  // each import has to overwrite the previous date.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    ASSERT_TRUE(mu_date_to_native(e, m, c.in, std::strlen(c.in), native, &why)) << why;
    std::string back;
    mu_date_to_port(e, m, native, &back);
    EXPECT_EQ(back, c.out);
  }
  EXPECT_FALSE(mu_date_to_native(e, m, "2026x215", 8, native, &why));
}

}  // namespace

namespace {

// A variable packed number as the compile gives it: 15 and 15 digits
// stated over 8 digit bytes and the scale byte. The fixed columns take all
// 30 stated digits (those the bytes cannot hold are zero), the point, the
// two scale digits and the sign; CSV the 15 held digits with the point.
TEST_F(MuPort, AVariablePackedNumberOfTheCompilesSizeGoesBothWays) {
  const TmeEntry e = entry(MU_K_VPACKED, 9, 15, 15);
  // 15 + 15 digits, the point, two scale digits and the sign make 34 columns.
  ASSERT_EQ(e.pwidth, 34);
  // The eight digit bytes hold 15 digits and the sign, so the first 15 of the 30 fixed digits can
  // only be zero. Digits 125 at scale 1 give 12.5 in CSV, and 15 at scale 3 gives 0.015.
  struct Case {
    Bytes native;
    std::string fixed, csv;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0x12, uint8_t(0x50 | pos()), 0x01}, std::string(27, '0') + "125.01+", "+00000000000012.5"},
      {{0, 0, 0, 0, 0, 0, 0x01, uint8_t(0x50 | neg()), 0x03}, std::string(28, '0') + "15.03-", "-000000000000.015"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port(e, c.native, MuForm::fixed), c.fixed);
    EXPECT_EQ(port(e, c.native, MuForm::csv), c.csv);
    EXPECT_EQ(back(e, c.fixed, MuForm::fixed, Bytes(9, 0)), c.native) << c.fixed;
    EXPECT_EQ(back(e, c.csv, MuForm::csv, Bytes(9, 0)), c.native) << c.csv;
  }
  // A digit where the bytes hold none is refused, not dropped.
  std::string why;
  // The text has the full 34 columns, with its leading 1 in the first of the 15 positions that
  // have no storage.
  const std::string wide = "1" + std::string(26, '0') + "125.01+";
  Bytes start(9, 0);
  EXPECT_FALSE(mu_fld_to_native(e, wide.data(), wide.size(), MuForm::fixed, start.data(), &why));
}

}  // namespace
