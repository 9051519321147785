// The date instructions as the builders write them, run on binary
// calendar dates the test owns: each edge case of date arithmetic is one
// row; one golden instruction per family.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler_testseam.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "interp/internal/iidate.h"
#include "ii_move_fixture.h"
#include "formats/formats.h"

namespace {

// A date as its eight parts CC YY MM DD HH MN SS TH.
using Parts = std::array<int8_t, 8>;

// An 8-byte binary calendar date of the parts.
std::array<uint8_t, 8> bin_of(const Parts& p) {
  // The parts have to be in date_desc order, century first, because they are copied as raw bytes.
  // STD_TO_GREG_BIN answers 1 on success, so a row whose date cannot be encoded is reported here.
  // The check does not stop the test, and the null date, all parts -1, has to pass it too.
  date_desc d;
  std::memcpy(d.part, p.data(), 8);
  std::array<uint8_t, 8> out{};
  EXPECT_EQ(STD_TO_GREG_BIN(&d, out.data()), 1);
  return out;
}

// The inverse of bin_of, so that results are compared part by part and a mismatch shows which part
// is wrong. It works on its own copy of the bytes.
Parts parts_of(std::array<uint8_t, 8> bin) {
  date_desc d;
  GREG_BIN_TO_STD(&d, bin.data());
  Parts p;
  std::memcpy(p.data(), d.part, 8);
  return p;
}

// The default operand has no edit mask, hence the mask length 0 and the null pointer. Tests that
// need a narrower date change f.hi or f.lo on their own copy.
DateOpnd bin_opnd() { return DateOpnd{InstDateDescFields{8, 0, 8, 1, kElemDateBg, 0, 1, 0}, nullptr}; }

Inst built(const std::vector<uint8_t>& room, uint32_t len) {
  Inst i(0, len);
  // This copies i.b.size() bytes, not len, so room must be at least that large. Callers pass
  // zeroed buffers of 128 or 160 bytes, which leaves zeros after what the builder wrote.
  std::memcpy(i.b.data(), room.data(), i.b.size());
  return i;
}

class IiDate : public IiMoveFixture {};

// DATE ADD: the date, the amount (4-byte binary) in a unit, the result.
struct AddRow {
  const char* what;
  uint16_t op;
  // How many base units one amount stands for: months for MM, days for DD, hundredths of a second
  // for TH. On the month opcode 12 makes the amount years and 1200 centuries; on TH 6000 makes it
  // minutes and 360000 hours, so 25 hours are 9000000 hundredths.
  uint32_t factor;
  Parts date;
  int32_t amount;
  // For rows that expect 102540 this repeats the start date, because a refused add must leave the
  // target as it was.
  Parts want;
  uint32_t msg;
};

TEST_F(IiDate, AddEdgeCases) {
  // Month arithmetic keeps the day unless the new month is shorter: 29 Feb 2000 plus 12 months is
  // 28 Feb 2001. The range rows leave the calendar at both ends: 80 x 1200 months is 8000 years,
  // which takes 2024 to 10024, and -2025 years leads to year -1. Likewise 800000 days are about
  // 2190 years, more than the 2024 available. Time units carry into the day: 01:00 on 1 Mar 2024
  // less 90 minutes is 23:30 on 29 Feb.
  const AddRow rows[] = {
      {"31 Jan 2024 + 1 month", INST_DATE_ADD_MM, 1, {20, 24, 1, 31, 0, 0, 0, 0}, 1, {20, 24, 2, 29, 0, 0, 0, 0}, 0},
      {"31 Jan 2023 + 1 month", INST_DATE_ADD_MM, 1, {20, 23, 1, 31, 0, 0, 0, 0}, 1, {20, 23, 2, 28, 0, 0, 0, 0}, 0},
      {"29 Feb 2000 + 12 months", INST_DATE_ADD_MM, 1, {20, 0, 2, 29, 0, 0, 0, 0}, 12, {20, 1, 2, 28, 0, 0, 0, 0}, 0},
      {"29 Feb 2000 + 1 year", INST_DATE_ADD_MM, 12, {20, 0, 2, 29, 0, 0, 0, 0}, 1, {20, 1, 2, 28, 0, 0, 0, 0}, 0},
      {"31 Jan 1900 + 1 month", INST_DATE_ADD_MM, 1, {19, 0, 1, 31, 0, 0, 0, 0}, 1, {19, 0, 2, 28, 0, 0, 0, 0}, 0},
      {"month count past 9999", INST_DATE_ADD_MM, 1200, {20, 24, 1, 1, 0, 0, 0, 0}, 80, {20, 24, 1, 1, 0, 0, 0, 0}, 102540},
      {"month count below 0", INST_DATE_ADD_MM, 12, {20, 24, 1, 1, 0, 0, 0, 0}, -2025, {20, 24, 1, 1, 0, 0, 0, 0}, 102540},
      {"28 Feb 2023 + 1 day", INST_DATE_ADD_DD, 1, {20, 23, 2, 28, 0, 0, 0, 0}, 1, {20, 23, 3, 1, 0, 0, 0, 0}, 0},
      {"1 Mar 2024 - 1 day", INST_DATE_ADD_DD, 1, {20, 24, 3, 1, 0, 0, 0, 0}, -1, {20, 24, 2, 29, 0, 0, 0, 0}, 0},
      {"day word past 32 bits", INST_DATE_ADD_DD, 1, {20, 24, 3, 1, 0, 0, 0, 0}, INT32_MAX, {20, 24, 3, 1, 0, 0, 0, 0}, 102540},
      {"day word below 0", INST_DATE_ADD_DD, 1, {20, 24, 3, 1, 0, 0, 0, 0}, -800000, {20, 24, 3, 1, 0, 0, 0, 0}, 102540},
      {"00:00 - 1 hundredth", INST_DATE_ADD_TH, 1, {20, 24, 3, 1, 0, 0, 0, 0}, -1, {20, 24, 2, 29, 23, 59, 59, 99}, 0},
      {"23:59:59.99 + 1 hundredth", INST_DATE_ADD_TH, 1, {20, 23, 12, 31, 23, 59, 59, 99}, 1, {20, 24, 1, 1, 0, 0, 0, 0}, 0},
      {"+ 25 hours", INST_DATE_ADD_TH, 360000, {20, 24, 3, 1, 10, 0, 0, 0}, 25, {20, 24, 3, 2, 11, 0, 0, 0}, 0},
      {"- 90 minutes", INST_DATE_ADD_TH, 6000, {20, 24, 3, 1, 1, 0, 0, 0}, -90, {20, 24, 2, 29, 23, 30, 0, 0}, 0},
  };
  for (const AddRow& r : rows) {
    std::vector<uint8_t> room(128, 0);
    uint32_t len = date_inst_add(room.data(), r.op, r.factor, DateAmount{kElemBinary, 4, 1, 0}, bin_opnd());
    auto date = bin_of(r.date);
    uint8_t amt[4];
    put_le32(amt, uint32_t(r.amount));
    // The first pointer is the date, which is both input and result, and the second is the amount.
    // exec gives the number of the message raised, or 0.
    EXPECT_EQ(exec({built(room, len)}, {date.data(), amt, nullptr, nullptr}), r.msg) << r.what;
    EXPECT_EQ(parts_of(date), r.want) << r.what;
  }
}

// A packed amount that does not fit 32 bits is the error, never a wrapped
// date.
TEST_F(IiDate, AddPackedAmountOutOfRange) {
  struct Row {
    const char* amount;  // digits, sign last
    // Decimals of the amount: the digits 15 with one decimal are 1.5, which rounds to 2 days and
    // gives 3 Mar.
    uint8_t dec;
    uint32_t msg;
    // 4294967297 is 2^32 + 1, so keeping just its low 32 bits would add one day and give 2 Mar.
    // -2147483648 still fits 32 bits but lies millions of years before year 0, so it must be
    // refused as well.
    Parts want;
  } rows[] = {
      {"000000000000001C", 0, 0, {20, 24, 3, 2, 0, 0, 0, 0}},
      {"000000000000015C", 1, 0, {20, 24, 3, 3, 0, 0, 0, 0}},   // 1.5 rounds half up
      {"000004294967297C", 0, 102540, {20, 24, 3, 1, 0, 0, 0, 0}},  // would wrap to +1
      {"000002147483648D", 0, 102540, {20, 24, 3, 1, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> room(128, 0);
    uint32_t len = date_inst_add(room.data(), INST_DATE_ADD_DD, 1, DateAmount{kElemPacked, 8, 0, r.dec}, bin_opnd());
    auto date = bin_of({20, 24, 3, 1, 0, 0, 0, 0});
    uint8_t amt[8];
    for (int i = 0; i < 8; ++i) {
      auto nib = [](char c) { return uint8_t(c >= 'A' ? c - 'A' + 10 : c - '0'); };
      // Two characters make one byte, high nibble first, so the final "1C" becomes 0x1C: the last
      // digit and the plus sign. The letters must be upper case for nib to work.
      amt[i] = uint8_t(nib(r.amount[2 * i]) << 4 | nib(r.amount[2 * i + 1]));
    }
    EXPECT_EQ(exec({built(room, len)}, {date.data(), amt, nullptr, nullptr}), r.msg) << r.amount;
    EXPECT_EQ(parts_of(date), r.want) << r.amount;
  }
}

// DATE BTW: from the first date to the second, the result in the option
// record.
struct BtwRow {
  const char* what;
  uint16_t op;
  // Base units in one unit of the result, the counterpart of AddRow's factor: 12 turns months into
  // years, 360000 turns hundredths of a second into hours.
  uint32_t div;
  Parts first, second;
  // Negative when the second date is the earlier one. It is not looked at in a row that expects a
  // message.
  int32_t want;
  uint32_t msg;
};

TEST_F(IiDate, BetweenEdgeCases) {
  // The units round differently. Hours round to the nearest: 10:00 to 11:30 is 540000 / 360000 =
  // 1.5 and gives 2, while one hundredth less gives 1. Days are cut toward zero: 1 Mar 12:00 to 3
  // Mar 11:00 is 47 hours and gives 1, and the way back gives -1. Months count when complete, but
  // the last day of a shorter month completes one, so 31 Jan to 28 Feb is 1 and 15 Jan to 14 Feb
  // is 0.
  const BtwRow rows[] = {
      {"31 Jan to 28 Feb 2023, months", INST_DATE_BTW_MM, 1, {20, 23, 1, 31, 0, 0, 0, 0}, {20, 23, 2, 28, 0, 0, 0, 0}, 1, 0},
      {"15 Jan to 14 Feb, months", INST_DATE_BTW_MM, 1, {20, 23, 1, 15, 0, 0, 0, 0}, {20, 23, 2, 14, 0, 0, 0, 0}, 0, 0},
      {"14 Feb back to 15 Jan, months", INST_DATE_BTW_MM, 1, {20, 23, 2, 14, 0, 0, 0, 0}, {20, 23, 1, 15, 0, 0, 0, 0}, 0, 0},
      {"1 Mar 2020 to 28 Feb 2023, years", INST_DATE_BTW_MM, 12, {20, 20, 3, 1, 0, 0, 0, 0}, {20, 23, 2, 28, 0, 0, 0, 0}, 2, 0},
      {"15 Jan back to 14 Dec, months", INST_DATE_BTW_MM, 1, {20, 23, 1, 15, 0, 0, 0, 0}, {20, 22, 12, 14, 0, 0, 0, 0}, -1, 0},
      {"10:00 to 11:29:59.99, hours", INST_DATE_BTW_TH, 360000, {20, 23, 5, 1, 10, 0, 0, 0}, {20, 23, 5, 1, 11, 29, 59, 99}, 1, 0},
      {"10:00 to 11:30, hours", INST_DATE_BTW_TH, 360000, {20, 23, 5, 1, 10, 0, 0, 0}, {20, 23, 5, 1, 11, 30, 0, 0}, 2, 0},
      {"1 Mar 12:00 to 3 Mar 11:00, days", INST_DATE_BTW_DD, 1, {20, 24, 3, 1, 12, 0, 0, 0}, {20, 24, 3, 3, 11, 0, 0, 0}, 1, 0},
      {"3 Mar 11:00 back to 1 Mar 12:00, days", INST_DATE_BTW_DD, 1, {20, 24, 3, 3, 11, 0, 0, 0}, {20, 24, 3, 1, 12, 0, 0, 0}, -1, 0},
      {"28 Feb to 1 Mar 2024, days", INST_DATE_BTW_DD, 1, {20, 24, 2, 28, 0, 0, 0, 0}, {20, 24, 3, 1, 0, 0, 0, 0}, 2, 0},
      {"a null date", INST_DATE_BTW_DD, 1, {-1, -1, -1, -1, -1, -1, -1, -1}, {20, 24, 3, 1, 0, 0, 0, 0}, 0, 102540},
  };
  for (const BtwRow& r : rows) {
    std::vector<uint8_t> room(160, 0);
    uint32_t len = date_inst_btw(room.data(), r.op, r.div, bin_opnd(), bin_opnd());
    auto a = bin_of(r.first);
    auto b = bin_of(r.second);
    // The result goes to the option record, not to an operand, so the value of the row before is
    // wiped first; otherwise an instruction that stored nothing could pass on it.
    std::memset(pdf7.data() + kPdf7DateResult, 0, 8);
    EXPECT_EQ(exec({built(room, len)}, {a.data(), b.data(), nullptr, nullptr}), r.msg) << r.what;
    if (r.msg == 0) {
      EXPECT_EQ(pd_cvb(pdf7.data() + kPdf7DateResult, 8), r.want) << r.what;
    }
  }
}

TEST_F(IiDate, PartsAndDayNames) {
  // 1900 is divisible by 100 but not by 400 and has no leap day; 2000 is divisible by 400 and has
  // one.
  EXPECT_EQ(LAST_DAY(1900, 2), 28);
  EXPECT_EQ(LAST_DAY(2000, 2), 29);
  EXPECT_EQ(LAST_DAY(2023, 2), 28);
  EXPECT_EQ(LAST_DAY(2024, 2), 29);
  EXPECT_EQ(LAST_DAY(2024, 4), 30);
  // A month outside 1 to 12 still gets an answer, 31.
  EXPECT_EQ(LAST_DAY(2024, 13), 31);
}

// NUM TO DATE into a date of century to day; DATE TO PD back.
TEST_F(IiDate, NumberToDateAndBack) {
  struct Row {
    // Read as decimal digits CCYYMMDD: 20240229 splits into 20, 24, 2 and 29.
    uint32_t value;
    Parts want;
  } rows[] = {
      {20240229, {20, 24, 2, 29, 0, 0, 0, 0}},
      {20230231, {20, 23, 2, 28, 0, 0, 0, 0}},  // limited to the month's last day
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},            // not limited
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> room(128, 0);
    DateOpnd d = bin_opnd();
    // Ending the target at the day makes the last two digits of the number the day; the default
    // operand goes on down to the hundredths.
    d.f.lo = PART_DD;
    uint32_t len = date_inst_num_to_date(room.data(), kElemBinary, 0, 4, d);
    // The start date differs from each expected one, so an instruction that wrote nothing would
    // fail.
    auto date = bin_of({1, 1, 1, 1, 0, 0, 0, 0});
    uint8_t num[4];
    put_le32(num, r.value);
    EXPECT_EQ(exec({built(room, len)}, {date.data(), num, nullptr, nullptr}), 0u) << r.value;
    EXPECT_EQ(parts_of(date), r.want) << r.value;
  }
  std::vector<uint8_t> room(128, 0);
  uint8_t neg[4];
  put_le32(neg, uint32_t(-5));
  DateOpnd d = bin_opnd();
  uint32_t len = date_inst_num_to_date(room.data(), kElemBinary, 1, 4, d);
  // A negative number gives the null date without a message, whereas 0 above gives the date of all
  // zeros. Starting from a valid date shows that the null came from the instruction.
  auto date = bin_of({20, 24, 2, 29, 0, 0, 0, 0});
  EXPECT_EQ(exec({built(room, len)}, {date.data(), neg, nullptr, nullptr}), 0u);
  date_desc nd;
  GREG_BIN_TO_STD(&nd, date.data());
  EXPECT_TRUE(date_is_null(&nd));
}

}  // namespace

namespace {

std::string hex(const uint8_t* p, uint32_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// One instruction of each family as the builders write it: the header
// kept, the length word, the description blocks and the masks after the
// fixed part.
TEST(DateInstGolden, OnePerFamily) {
  const uint8_t m1[] = {'0', '8'}, m2[] = {'0', '7', '6'};
  // The two operands differ in length, mask length, part range and element type, so mixed-up
  // operands change the bytes. The second field must match the mask's size: 2 for m1, 3 for m2.
  DateOpnd a{InstDateDescFields{8, 2, 8, 5, kElemDateBg, 0, 1, 0}, m1};
  DateOpnd b{InstDateDescFields{4, 3, 7, 6, kElemPacked, 0, 1, 1}, m2};
  struct Row {
    const char* what;
    std::function<uint32_t(uint8_t*)> write;
    // Upper-case hex of the whole instruction. Numbers are little-endian: the divisor 6000 is
    // 0x1770 and appears as 70170000. The masks 3038 and 303736 stand in operand order for btw,
    // but date to date has the second operand's mask first.
    const char* want;
  } rows[] = {
      {"set date", [&](uint8_t* at) { return date_inst_set_date(at, a); },
       "C800000008000200000000000805070001000000000000000000000000000000000000002900303800000000"},
      {"add", [&](uint8_t* at) { return date_inst_add(at, INST_DATE_ADD_MM, 12, DateAmount{8, 5, 0, 2}, a); },
       "CC000000350000000C0000000805000208000200000000000805070001000000000000000000000000000000000000003038000000000000"},
      {"btw", [&](uint8_t* at) { return date_inst_btw(at, INST_DATE_BTW_TH, 6000, a, b); },
       "E0000000540000000800020000000000080507000100000000000000000000000000000000000000040003000000000007060800010100"
       "0000000000000000000000000000000000701700003038303736000000"},
      {"set day", [&](uint8_t* at) { return date_inst_set_name(at, INST_SET_DAY, 9, true, a); },
       "E20000002D00090008000200000000000805070001000000000000000000000000000000000000000130380000000000"},
      {"to pd", [&](uint8_t* at) { return date_inst_cnv(at, INST_DATE_TO_PD, b); },
       "CA0000002E00000004000300000000000706080001010000000000000000000000000000000000003037360000000000"},
      {"num to date", [&](uint8_t* at) { return date_inst_num_to_date(at, kElemBinary, 1, 2, a); },
       "D4000000310005010200000008000200000000000805070001000000000000000000000000000000000000003038000000000000"},
      {"alp to date", [&](uint8_t* at) { return date_inst_alp_to_date(at, 16, b); },
       "DA0000002E00100004000300000000000706080001010000000000000000000000000000000000003037360000000000"},
      {"date to date", [&](uint8_t* at) { return date_inst_date_to_date(at, a, b); },
       "DE000000500000000800020000000000080507000100000000000000000000000000000000000000040003000000000007060800010100"
       "00000000000000000000000000000000003037363038000000"},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> room(160, 0);
    uint32_t len = r.write(room.data());
    // The comparison runs to the rounded length, so the padding after the instruction is checked
    // too and must be zero.
    EXPECT_EQ(hex(room.data(), inst_round(len)), r.want) << r.what;
  }
}

}  // namespace

namespace {

// SET DAY and SET MNTH into a 12-byte text field; LOG TO DATE, DATE TO
// LOG and DATE TO DATE.
TEST_F(IiDate, NamesLogicAndDateToDate) {
  struct Row {
    const char* what;
    uint16_t op;
    bool abbr;
    Parts date;
    // The name is padded with blanks to the full field, and a null date gives blanks alone.
    const char* want;
  } rows[] = {
      {"day of 29 Feb 2024", INST_SET_DAY, false, {20, 24, 2, 29, 0, 0, 0, 0}, "Thursday    "},
      {"short day of 1 Jan 2023", INST_SET_DAY, true, {20, 23, 1, 1, 0, 0, 0, 0}, "Sun         "},
      {"month of 29 Feb 2024", INST_SET_MNTH, false, {20, 24, 2, 29, 0, 0, 0, 0}, "February    "},
      {"short month of 1 Dec 2023", INST_SET_MNTH, true, {20, 23, 12, 1, 0, 0, 0, 0}, "Dec         "},
      {"null date", INST_SET_DAY, false, {-1, -1, -1, -1, -1, -1, -1, -1}, "            "},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> room(128, 0);
    // The 12 is the length of the text field and must agree with the size of text below, since the
    // instruction fills that many bytes.
    uint32_t len = date_inst_set_name(room.data(), r.op, 12, r.abbr, bin_opnd());
    auto date = bin_of(r.date);
    char text[12];
    // The filler makes any byte the instruction fails to overwrite, padding included, show up in
    // the comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(exec({built(room, len)}, {reinterpret_cast<uint8_t*>(text), date.data(), nullptr, nullptr}), 0u) << r.what;
    EXPECT_EQ(std::string(text, 12), r.want) << r.what;
  }
  // Logic values: ' ' null, '0' zero, other all ones; and back.
  for (char v : {' ', '0', '1'}) {
    std::vector<uint8_t> room(128, 0);
    uint32_t len = date_inst_cnv(room.data(), INST_LOG_TO_DATE, bin_opnd());
    auto date = bin_of({20, 24, 2, 29, 0, 0, 0, 0});
    uint8_t log = uint8_t(v);
    EXPECT_EQ(exec({built(room, len)}, {date.data(), &log, nullptr, nullptr}), 0u) << v;
    std::vector<uint8_t> back(128, 0);
    // The date just written is the input here, so each value has to survive the trip through the
    // date and back. The 'x' in out is none of the three values, which exposes a missing store.
    uint32_t blen = date_inst_cnv(back.data(), INST_DATE_TO_LOG, bin_opnd());
    uint8_t out = 'x';
    EXPECT_EQ(exec({built(back, blen)}, {&out, date.data(), nullptr, nullptr}), 0u) << v;
    EXPECT_EQ(char(out), v);
  }
  // DATE TO DATE: the common parts of the source, the target's others kept.
  std::vector<uint8_t> room(160, 0);
  DateOpnd src = bin_opnd();
  // Just month and day are taken from the source. Its year 2024 and time 00:00 differ from the
  // target's 2023 and 08:30, so copying any other part would show.
  src.f.hi = PART_MM;
  src.f.lo = PART_DD;
  DateOpnd dst = bin_opnd();
  // The target comes first, both for the builder and in the pointers given to exec.
  uint32_t len = date_inst_date_to_date(room.data(), dst, src);
  auto s = bin_of({20, 24, 1, 31, 0, 0, 0, 0});
  auto t = bin_of({20, 23, 2, 10, 8, 30, 0, 0});
  EXPECT_EQ(exec({built(room, len)}, {t.data(), s.data(), nullptr, nullptr}), 0u);
  // Month and day have to arrive together: day 31 would not exist in the target's old month,
  // February.
  EXPECT_EQ(parts_of(t), (Parts{20, 23, 1, 31, 8, 30, 0, 0}));
}

}  // namespace
