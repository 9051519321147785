// The date statements compiled by the statement compile driver and run by
// the interpreter: each edge case of date arithmetic is one row of one
// table, and one compiled instruction per statement is golden.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "interp/interp_testseam.h"
#include "pcfld_fixture.h"  // hex
#include "formats/formats.h"
#include "sc_run_fixture.h"

namespace {

// A date as its eight parts CC YY MM DD HH MN SS TH.
using Parts = std::array<int8_t, 8>;

std::string bin_of(const Parts& p) {
  date_desc d;
  std::memcpy(d.part, p.data(), 8);
  uint8_t out[8] = {};
  EXPECT_EQ(STD_TO_GREG_BIN(&d, out), 1);
  return std::string(reinterpret_cast<const char*>(out), 8);
}

Parts parts_of(const std::string& bin) {
  date_desc d;
  uint8_t b[8];
  std::memcpy(b, bin.data(), 8);
  GREG_BIN_TO_STD(&d, b);
  Parts p;
  std::memcpy(p.data(), d.part, 8);
  return p;
}

class ScDateRun : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    masks["D1"] = masks["D2"] = "0807060504030201";
    masks["YMD"] = "070605";
    masks["DAY"] = "08070605";
    masks["TIME"] = "04030201";
    field({"TST", "D1", kElemDateBg, 8, 0, false, 0, 8, 1});
    field({"TST", "D2", kElemDateBg, 8, 0, false, 0, 8, 1});
    field({"TST", "YMD", kElemDateAg, 6, 0, false, 0, 7, 5});
    field({"TST", "AMT", kElemBinary, 4, 0, true});
    field({"TST", "P8", kElemPacked, 8, 0, true});
    field({"TST", "NAME", kElemAlpha, 12});
    field({"TST", "DAY", kElemDateBg, 8, 0, false, 0, 8, 5});
    field({"TST", "NUM", kElemBinary, 4, 0, true});
    field({"TST", "TIME", kElemDateBg, 8, 0, false, 0, 4, 1});
    field({"TST", "L", kElemLogic, 1});
  }
  // SET first = second.
  std::vector<uint32_t> set_stmt(const std::string& first, const std::string& second) {
    return compile_one("SET", {"TST", first, "", "TST", second});
  }
  // One statement of a verb over (first, second, unit); the messages
  // reported.
  std::vector<uint32_t> stmt(const std::string& verb, const std::string& first, const std::string& second,
                             const std::string& unit) {
    // By column: application, name, occurrence, the unit (or long/short),
    // then the second operand.
    std::vector<std::string> ops = {"TST", first, ""};
    if (!second.empty()) ops.insert(ops.end(), {unit, "TST", second});
    return compile_one(verb, ops);
  }
  int64_t date_result() { return pd_cvb(pdf7.data() + kPdf7DateResult, 8); }
};

// Every edge case of the date arithmetic: DATE ADD across month ends, leap
// years and midnight; DATE BTW with the month-end rule, years and hours
// rounded half up; SET DAY of a date without its century.
TEST_F(ScDateRun, EdgeCaseTable) {
  struct Row {
    const char* what;
    const char* verb;
    const char* unit;
    Parts first;
    Parts second;     // DATE BTW's second date
    int32_t amount;   // DATE ADD's amount
    Parts want;       // DATE ADD's result
    int64_t between;  // DATE BTW's result
  };
  const Parts none{};
  const Row rows[] = {
      {"31 Jan 2024 + 1 month", "DATE ADD", "6", {20, 24, 1, 31, 0, 0, 0, 0}, none, 1, {20, 24, 2, 29, 0, 0, 0, 0}, 0},
      {"31 Jan 2023 + 1 month", "DATE ADD", "6", {20, 23, 1, 31, 0, 0, 0, 0}, none, 1, {20, 23, 2, 28, 0, 0, 0, 0}, 0},
      {"29 Feb 2000 + 12 months", "DATE ADD", "6", {20, 0, 2, 29, 0, 0, 0, 0}, none, 12, {20, 1, 2, 28, 0, 0, 0, 0}, 0},
      {"31 Jan 1900 + 1 month: 1900 has 28 days", "DATE ADD", "6", {19, 0, 1, 31, 0, 0, 0, 0}, none, 1,
       {19, 0, 2, 28, 0, 0, 0, 0}, 0},
      {"00:00:00.00 - 1 hundredth", "DATE ADD", "1", {20, 24, 3, 1, 0, 0, 0, 0}, none, -1,
       {20, 24, 2, 29, 23, 59, 59, 99}, 0},
      {"31 Jan to 28 Feb 2023 in months, both month ends", "DATE BTW", "6", {20, 23, 1, 31, 0, 0, 0, 0},
       {20, 23, 2, 28, 0, 0, 0, 0}, 0, none, 1},
      {"15 Jan to 14 Feb in months", "DATE BTW", "6", {20, 23, 1, 15, 0, 0, 0, 0}, {20, 23, 2, 14, 0, 0, 0, 0}, 0,
       none, 0},
      {"14 Feb back to 15 Jan in months", "DATE BTW", "6", {20, 23, 2, 14, 0, 0, 0, 0}, {20, 23, 1, 15, 0, 0, 0, 0},
       0, none, 0},
      {"1 Mar 2020 to 28 Feb 2023 in years", "DATE BTW", "7", {20, 20, 3, 1, 0, 0, 0, 0}, {20, 23, 2, 28, 0, 0, 0, 0},
       0, none, 2},
      {"10:00 to 11:29:59.99 in hours", "DATE BTW", "4", {20, 23, 5, 1, 10, 0, 0, 0}, {20, 23, 5, 1, 11, 29, 59, 99},
       0, none, 1},
      {"10:00 to 11:30:00.00 in hours", "DATE BTW", "4", {20, 23, 5, 1, 10, 0, 0, 0}, {20, 23, 5, 1, 11, 30, 0, 0}, 0,
       none, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    set("D1", bin_of(r.first));
    bool add = std::string(r.verb) == "DATE ADD";
    if (add) {
      uint8_t a[4];
      put_le32(a, uint32_t(r.amount));
      set("AMT", std::string(reinterpret_cast<const char*>(a), 4));
    } else {
      set("D2", bin_of(r.second));
    }
    ASSERT_EQ(stmt(r.verb, "D1", add ? "AMT" : "D2", r.unit), std::vector<uint32_t>{});
    run();
    EXPECT_EQ(raised(), 0u);
    if (add) {
      EXPECT_EQ(parts_of(value("D1", 8)), r.want);
    } else {
      EXPECT_EQ(date_result(), r.between);
    }
  }
}

// SET DAY of a date stored without its century, with no pivot: the year
// is taken in the twentieth century (29 Feb 1924 was a Friday, 29 Feb
// 2024 a Thursday).
TEST_F(ScDateRun, SetDayWithoutCenturyTakesCentury19) {
  set("YMD", "240229");
  ASSERT_EQ(stmt("SET DAY", "NAME", "YMD", "L"), std::vector<uint32_t>{});
  run();
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(value("NAME", 12), "Friday      ");
  TearDown();
  SetUp();
  set("D1", bin_of({20, 24, 2, 29, 0, 0, 0, 0}));
  ASSERT_EQ(stmt("SET MNTH", "NAME", "D1", "S"), std::vector<uint32_t>{});
  run();
  EXPECT_EQ(value("NAME", 12), "Feb         ");
}

// A number moved into a date by SET (NUM TO DATE): 0 gives a date whose
// parts are all 0, not limited; a negative number the null date; a date
// of century to day takes the digits as they stand, and moves back into a
// number (DATE TO PD) as the same digits.
TEST_F(ScDateRun, NumbersIntoDatesBySet) {
  struct Row {
    const char* what;
    int32_t number;
    Parts want;
  } rows[] = {
      {"0: all parts 0", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a negative number: the null date", -5, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"20240229", 20240229, {20, 24, 2, 29, 0, 0, 0, 0}},
      {"20230231: limited to the month's last day", 20230231, {20, 23, 2, 28, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    set("DAY", bin_of({1, 1, 1, 1, 0, 0, 0, 0}));
    uint8_t n[4];
    put_le32(n, uint32_t(r.number));
    set("NUM", std::string(reinterpret_cast<const char*>(n), 4));
    ASSERT_EQ(set_stmt("DAY", "NUM"), std::vector<uint32_t>{});
    EXPECT_NE(find(INST_NUM_TO_DATE), nullptr) << sequence();
    run();
    EXPECT_EQ(raised(), 0u);
    EXPECT_EQ(parts_of(value("DAY", 8)), r.want);
  }
  TearDown();
  SetUp();
  set("DAY", bin_of({20, 24, 2, 29, 0, 0, 0, 0}));
  ASSERT_EQ(set_stmt("NUM", "DAY"), std::vector<uint32_t>{});
  run();
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(int32_t(get_le32(reinterpret_cast<const uint8_t*>(value("NUM", 4).data()))), 20240229);
}

// SET between a date and a field of another form, one row per cell of the
// date row and column: the instructions the move compiles into and the
// value it leaves.
TEST_F(ScDateRun, SetMovesDatesThroughTheDateConversions) {
  struct Row {
    const char* what;
    const char* dst;
    const char* src;
    const char* seq;
    std::function<void()> check;
  } rows[] = {
      {"a date of other parts: the common parts", "DAY", "D1", "IRA_1 IRA_2 DATE_TO_DATE",
       [&] { EXPECT_EQ(parts_of(value("DAY", 8)), (Parts{20, 24, 2, 29, 0, 0, 0, 0})); }},
      {"a date of the same form: one move", "D2", "D1", "IRA_1 IRA_2 MOVE_CHAR",
       [&] { EXPECT_EQ(parts_of(value("D2", 8)), (Parts{20, 24, 2, 29, 13, 45, 0, 0})); }},
      {"a date without common parts: nothing", "TIME", "YMD", "IRA_1 IRA_2", [] {}},
      {"a date into a logic field", "L", "D1", "IRA_1 IRA_2 DATE_TO_LOG", [&] { EXPECT_EQ(value("L", 1), "1"); }},
      {"a blank logic value: the null date", "D2", "L", "IRA_1 IRA_2 LOG_TO_DATE",
       [&] { EXPECT_EQ(parts_of(value("D2", 8)), (Parts{-1, -1, -1, -1, -1, -1, -1, -1})); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    set("D1", bin_of({20, 24, 2, 29, 13, 45, 0, 0}));
    set("DAY", bin_of({19, 99, 12, 31, 0, 0, 0, 0}));
    ASSERT_EQ(set_stmt(r.dst, r.src), std::vector<uint32_t>{});
    EXPECT_EQ(sequence(), r.seq);
    run();
    EXPECT_EQ(raised(), 0u);
    r.check();
  }
}

// DATE ADD of a packed amount that does not fit 32 bits, or of days that
// take the day word past its range, is the run-time error 102540 and the
// date stays as it was: never a wrapped date.
TEST_F(ScDateRun, AnAmountOutOfRangeIsAnErrorNeverAWrappedDate) {
  struct Row {
    const char* what;
    const char* amount;  // 16 packed digits, sign last
    const char* unit;
    uint32_t raised;
    Parts want;
  } rows[] = {
      {"1 day", "000000000000001C", "5", 0, {20, 24, 3, 2, 0, 0, 0, 0}},
      {"4294967297 days would wrap to 1", "000004294967297C", "5", 102540, {20, 24, 3, 1, 0, 0, 0, 0}},
      {"2147483647 days overflow the day word", "000002147483647C", "5", 102540, {20, 24, 3, 1, 0, 0, 0, 0}},
      {"4294967297 hundredths would wrap", "000004294967297C", "1", 102540, {20, 24, 3, 1, 0, 0, 0, 0}},
      {"-2147483649 months", "000002147483649D", "6", 102540, {20, 24, 3, 1, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    set("D1", bin_of({20, 24, 3, 1, 0, 0, 0, 0}));
    std::string amt(8, '\0');
    for (int i = 0; i < 8; ++i) {
      auto nib = [](char c) { return uint8_t(c >= 'A' ? c - 'A' + 10 : c - '0'); };
      amt[i] = char(nib(r.amount[2 * i]) << 4 | nib(r.amount[2 * i + 1]));
    }
    set("P8", amt);
    ASSERT_EQ(stmt("DATE ADD", "D1", "P8", r.unit), std::vector<uint32_t>{});
    run();
    EXPECT_EQ(raised(), r.raised);
    EXPECT_EQ(parts_of(value("D1", 8)), r.want);
  }
}

// One compiled instruction of each date statement, as its bytes: the
// header (opcode, flags), the length word (the fixed part and the masks),
// the unit's factor or divisor, the amount's type, length and sign, the
// 32-byte date descriptions (length, mask length, parts, type) and the
// compiled masks.
TEST_F(ScDateRun, OneGoldenInstructionPerStatement) {
  struct Row {
    const char* verb;
    const char* first;
    const char* second;
    const char* unit;
    uint16_t op;
    const char* want;
  } rows[] = {
      {"SET DATE", "D1", "", "", INST_SET_DATE,
       "c800000008001800000000000801070001000000000000000000000000000000000000003f007e385a7e375a7e365a7e355a7e345a7e335a7e325a7e315a0000"},
      {"DATE ADD", "D1", "AMT", "7", INST_DATE_ADD_MM,
       "cc0000004b0000000c0000000504010008001800000000000801070001000000000000000000000000000000000000007e385a7e375a7e365a7e355a7e345a7e335a7e325a7e315a00000000"},
      {"DATE BTW", "D1", "D2", "2", INST_DATE_BTW_TH,
       "e00000007f00000008001800000000000801070001000000000000000000000000000000000000000800180000000000080107000100000000000000000000000000000000000000640000007e385a7e375a7e365a7e355a7e345a7e335a7e325a7e315a7e385a7e375a7e365a7e355a7e345a7e335a7e325a7e315a00000000"},
      {"SET DAY", "NAME", "D1", "L", INST_SET_DAY,
       "e200000043000c000800180000000000080107000100000000000000000000000000000000000000007e385a7e375a7e365a7e355a7e345a7e335a7e325a7e315a000000"},
      {"SET MNTH", "NAME", "YMD", "S", INST_SET_MNTH,
       "e400000034000c000600090000000000070504000100000000000000000000000000000000000000017e375a7e365a7e355a0000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.verb);
    TearDown();
    SetUp();
    ASSERT_EQ(stmt(r.verb, r.first, r.second, r.unit), std::vector<uint32_t>{});
    const uint8_t* i = find(r.op);
    ASSERT_NE(i, nullptr) << sequence();
    uint16_t len = get_le16(i + (r.op == INST_SET_DATE ? SET_DATE_OFF_LEN : DATE_OFF_LEN));
    EXPECT_EQ(hex(i, inst_round(len)), r.want);
  }
}

}  // namespace
