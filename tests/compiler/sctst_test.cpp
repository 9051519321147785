// IF, AND and OR compiled from statements and run: each row checks the
// instructions the statements compile into and the outcome the interpreter
// leaves at the statements' T/F level (level 5: statements without
// conditions).
#include <array>

#include "compiler/internal/ibtst.h"
#include "compiler/internal/sctst.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "sc_run_fixture.h"

namespace {

// Values as stored.
std::string b4(uint32_t v) { return le32(v); }
// The cast keeps the two's complement bits, so -5 is stored as FB FF, low byte first.
std::string b2(int16_t v) { return le16(uint16_t(v)); }
// Gives the packed form of v in len bytes. The scale isn't part of the bytes: 150 in a field with
// two decimals stands for 1.50, and the same bytes in a field without decimals stand for 150.
std::string tst_pd(int32_t v, int len) {
  std::string s(size_t(len), '\0');
  pd_cvp(reinterpret_cast<uint8_t*>(s.data()), len, v);
  return s;
}
// A binary calendar date.
std::string bin_date(int year, int month, int day) { return le32(uint32_t(cv_day_number(year, month, day) - kBinDayBias)); }
// A packed variable: 8 bytes of digits and the scale.
std::string var(int32_t v, uint8_t scale) { return tst_pd(v, 8) + std::string(1, char(scale)); }

// One comparison statement: verb, left field of TST, relation, right
// operand (a field of TST, or "=" and a constant's text).
struct Cmp {
  std::string verb, left, rel, right;
};

// A field's value: bytes, or bytes made when the test runs (packed values
// take the session's sign nibbles).
struct Val {
  std::string name;
  std::string bytes;
  // Null means that bytes holds the value. Only a lambda without captures converts to this
  // pointer, so a row can't refer to local state.
  std::string (*make)() = nullptr;
  Val(const char* n, std::string b) : name(n), bytes(std::move(b)) {}
  Val(const char* n, std::string (*m)()) : name(n), make(m) {}
  // Called from the test body, after SetUp. The table rows themselves are built when the tests are
  // registered, before any session exists, so packed bytes made there would miss the session's
  // signs.
  std::string get() const { return make != nullptr ? make() : bytes; }
};

// One table row. The statements are added in the order given, and a field that isn't listed in
// values is never set by the test. The name also becomes the test's name suffix, so it must be
// unique in the table and hold only characters valid in an identifier.
struct CmpCase {
  const char* name;
  std::vector<Cmp> stmts;
  std::vector<Val> values;
  const char* seq;
  const char* outcome;
};
// GoogleTest prints a parameter through this operator; without it a failing row would show up as a
// dump of the struct's raw bytes.
std::ostream& operator<<(std::ostream& o, const CmpCase& c) { return o << c.name; }

// Declares the TST fields that the statements compare. The fields differ in length, sign, decimals
// and date parts, so that each pairing leads the compiler to a particular instruction sequence.
class ScTst : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    // Only the two text dates, DA and DY, get a mask here. Each mask has as many characters as its
    // field has bytes, 8 and 6.
    masks["DA"] = "88770605";
    masks["DY"] = "770605";
    field({"TST", "A10", kElemAlpha, 10});
    field({"TST", "A6", kElemAlpha, 6});
    // The trailing 2 sets this field apart from A6 and A10: comparing it gives IF_STR_JUST in
    // place of IF_STR_EQ, and "  ABC   " then equals "ABC   ".
    field({"TST", "J8", kElemAlpha, 8, 0, false, 2});
    field({"TST", "U4", kElemBinary, 4});
    field({"TST", "S2", kElemBinary, 2, 0, true});
    // Two decimals in two bytes: a stored 300 is 3.00 and equals 3 in U4.
    field({"TST", "S2D2", kElemBinary, 2, 2, true});
    field({"TST", "P5", kElemPacked, 5, 0, true});
    field({"TST", "P5D2", kElemPacked, 5, 2, true});
    // Nine bytes because a variable carries its own scale: eight bytes of digits, then one scale
    // byte, as var() builds it.
    field({"TST", "V", kElemPackedV, 9, 0, true});
    field({"TST", "L", kElemLogic, 1});
    field({"TST", "L2", kElemLogic, 1});
    // IN stores the position of its match here. The field belongs to application 0LA, not TST, so
    // reading it back needs the application named.
    field({"0LA", "TEXT AT POSITION", kElemBinary, 2});
    field({"TST", "D1", kElemDateBg, 4, 0, false, 0, PART_CC, PART_DD});
    field({"TST", "D2", kElemDateBg, 4, 0, false, 0, PART_CC, PART_DD});
    field({"TST", "DM", kElemDateBg, 4, 0, false, 0, PART_CC, PART_MM});
    // Holds only hour to hundredths, so it shares no part with D1, D2 or DM, which end at the day
    // or the month.
    field({"TST", "TM", kElemDateBg, 4, 0, false, 0, PART_HH, PART_TH});
    field({"TST", "DA", kElemDateAg, 8, 0, false, 0, PART_CC, PART_DD});
    field({"TST", "DY", kElemDateAg, 6, 0, false, 0, PART_YY, PART_DD});
  }
  // Adds the statements from sequence number 10 up, event point 1.
  void add_all(const std::vector<Cmp>& stmts, const std::string& tf = "") {
    // Statements get 10, 20, 30 and so on. A test that adds more by hand has to continue after
    // these: two statements here take 10 and 20, so the next one is 30.
    uint32_t seq = 10;
    for (const Cmp& c : stmts) {
      // A leading "=" marks a constant. Its application stays blank and the sign is cut off, so
      // "=-7" is passed on as "-7".
      bool cnst = !c.right.empty() && c.right[0] == '=';
      add(1, seq, tf, c.verb, {"TST", c.left, "", c.rel, cnst ? "" : "TST", cnst ? c.right.substr(1) : c.right, ""});
      seq += 10;
    }
  }
};

class ScTstTable : public ScTst, public ::testing::WithParamInterface<CmpCase> {};

// The instruction sequence is checked before the run, so a row that compiles differently is
// reported even if its outcome happens to be right. A failed compile stops the test, as there
// would be nothing valid to run.
TEST_P(ScTstTable, CompilesAndRuns) {
  const CmpCase& c = GetParam();
  add_all(c.stmts);
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(sequence(), c.seq);
  for (const Val& v : c.values) set(v.name, v.get());
  ASSERT_EQ(run(), INVOC_OK) << raised();
  EXPECT_EQ(outcome(), c.outcome);
}

// Decimals are worth tracing by hand. VariableAgainstFixed compares 250 at scale 1 with 2499 at
// scale 2, so 25.0 > 24.99; FixedAgainstVariable has 25 < 25.1; BinaryWithDecimalsAgainstPacked
// has 1.99 < 2. UnsignedFourAgainstSignedTwo uses 4000000000, which doesn't fit a signed 32-bit
// number, against -5, which would be huge if read as unsigned. For texts of unequal length the
// excess must be blank to be equal: "ABCD  " against ABC agrees over three bytes, then fails on
// the "D".
INSTANTIATE_TEST_SUITE_P(
    Comparisons, ScTstTable,
    ::testing::Values(
        CmpCase{"TenAgainstSixBlankRest", {{"IF", "A10", "EQ", "A6"}}, {{"A10", "ABCDEF    "}, {"A6", "ABCDEF"}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"TenAgainstSixLongerLeft", {{"IF", "A10", "GT", "A6"}}, {{"A10", "ABCDEFG   "}, {"A6", "ABCDEF"}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"SixAgainstTenLongerRight", {{"IF", "A6", "LT", "A10"}}, {{"A10", "ABCDEFG   "}, {"A6", "ABCDEF"}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"CommonPartDecides", {{"IF", "A10", "LT", "A6"}}, {{"A10", "ABCDEE    "}, {"A6", "ABCDEF"}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"Justified", {{"IF", "J8", "EQ", "A6"}}, {{"J8", "  ABC   "}, {"A6", "ABC   "}},
                "IRA_1 IRA_2 IF_STR_JUST", "T"},
        CmpCase{"InBlankMatchesUnderscore", {{"IF", "A10", "IN", "A6"}}, {{"A10", "NEW_YORK  "}, {"A6", "W Y   "}},
                "IRA_1 IRA_2 IRA_3 IF_IN", "T"},
        CmpCase{"InUnderscoreMatchesBlank", {{"IF", "A10", "IN", "A6"}}, {{"A10", "NEW YORK  "}, {"A6", "W_Y   "}},
                "IRA_1 IRA_2 IRA_3 IF_IN", "T"},
        CmpCase{"InEmptyPattern", {{"IF", "A10", "IN", "A6"}}, {{"A10", "NEW YORK  "}}, "IRA_1 IRA_2 IRA_3 IF_IN", "F"},
        CmpCase{"ExEmptyPattern", {{"IF", "A10", "EX", "A6"}}, {{"A10", "NEW YORK  "}}, "IRA_1 IRA_2 IRA_3 IF_EX", "T"},
        CmpCase{"ExFound", {{"IF", "A10", "EX", "A6"}}, {{"A10", "NEW YORK  "}, {"A6", "YORK  "}},
                "IRA_1 IRA_2 IRA_3 IF_EX", "F"},
        CmpCase{"RiWithoutCase", {{"IF", "A10", "RI", "A6"}}, {{"A10", "order 12  "}, {"A6", "ORDER "}},
                "IRA_1 IRA_2 IRA_3 IF_REGEX_NOCASE", "T"},
        CmpCase{"RsWithCase", {{"IF", "A10", "RS", "A6"}}, {{"A10", "order 12  "}, {"A6", "ORDER "}},
                "IRA_1 IRA_2 IRA_3 IF_REGEX", "F"},
        CmpCase{"UnsignedFourAgainstSignedTwo", {{"IF", "U4", "GT", "S2"}}, {{"U4", b4(4000000000u)}, {"S2", b2(-5)}},
                "IRA_1 IRA_2 IF_BIN", "T"},
        CmpCase{"BinaryAgainstPacked", {{"IF", "U4", "EQ", "P5"}}, {{"U4", b4(12345)}, {"P5", [] { return tst_pd(12345, 5); }}},
                "IRA_1 IRA_2 CNV_PD COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"PackedAgainstBinary", {{"IF", "P5", "LT", "S2"}}, {{"P5", [] { return tst_pd(-3, 5); }}, {"S2", b2(-2)}},
                "IRA_1 IRA_2 CNV_PD COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"PackedDecimalsScaled", {{"IF", "P5D2", "GT", "P5"}}, {{"P5D2", [] { return tst_pd(150, 5); }}, {"P5", [] { return tst_pd(1, 5); }}},
                "IRA_1 IRA_2 COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"BinaryDecimalsScaled", {{"IF", "S2D2", "EQ", "U4"}}, {{"S2D2", b2(300)}, {"U4", b4(3)}},
                "IRA_1 IRA_2 IF_BIN", "T"},
        CmpCase{"BinaryWithDecimalsAgainstPacked", {{"IF", "S2D2", "LT", "P5"}}, {{"S2D2", b2(199)}, {"P5", [] { return tst_pd(2, 5); }}},
                "IRA_1 IRA_2 CNV_PD COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"VariableAgainstFixed", {{"IF", "V", "GT", "P5D2"}}, {{"V", [] { return var(250, 1); }}, {"P5D2", [] { return tst_pd(2499, 5); }}},
                "IRA_1 IRA_2 COMP_XPND_VAR_FIX IF_PD", "T"},
        CmpCase{"FixedAgainstVariable", {{"IF", "P5", "LT", "V"}}, {{"P5", [] { return tst_pd(25, 5); }}, {"V", [] { return var(251, 1); }}},
                "IRA_1 IRA_2 COMP_XPND_FIX_VAR IF_PD", "T"},
        CmpCase{"Logic", {{"IF", "L", "EQ", "L2"}}, {{"L", "1"}, {"L2", "0"}}, "IRA_1 IRA_2 IF_STR_EQ", "F"},
        CmpCase{"OrAfterIfFalse", {{"IF", "A6", "EQ", "A10"}, {"OR", "A6", "EQ", "A6"}}, {{"A6", "ABC   "}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST IRA_1 IRA_2 CHK_TF IF_STR_EQ", "T"},
        CmpCase{"AndAfterIfFalse", {{"IF", "A6", "EQ", "A10"}, {"AND", "A6", "EQ", "A6"}}, {{"A6", "ABC   "}},
                "IRA_1 IRA_2 IF_STR_EQ IF_STR_REST IRA_1 IRA_2 CHK_TF IF_STR_EQ", "F"},
        CmpCase{"AndAfterIfTrue", {{"IF", "A6", "EQ", "A6"}, {"AND", "A10", "NE", "A6"}}, {{"A6", "ABC   "}, {"A10", "ABC       "}},
                "IRA_1 IRA_2 IF_STR_EQ IRA_1 IRA_2 CHK_TF IF_STR_EQ IF_STR_REST", "F"},
        CmpCase{"Dates", {{"IF", "D1", "LT", "D2"}},
                {{"D1", [] { return bin_date(2024, 3, 15); }}, {"D2", [] { return bin_date(2024, 3, 16); }}},
                "IRA_1 IRA_2 IF_DAT", "T"},
        CmpCase{"TextDateAgainstBinaryDate", {{"IF", "DA", "GT", "D1"}},
                {{"DA", "20240316"}, {"D1", [] { return bin_date(2024, 3, 15); }}}, "IRA_1 IRA_2 IF_DAT", "T"},
        CmpCase{"TwoDigitYearAgainstFullDate", {{"IF", "DY", "EQ", "D1"}},
                {{"DY", "240315"}, {"D1", [] { return bin_date(2024, 3, 15); }}}, "IRA_1 IRA_2 IF_DAT", "T"},
        CmpCase{"DatesOverTheirCommonParts", {{"IF", "D1", "EQ", "DM"}},
                {{"D1", [] { return bin_date(2024, 3, 15); }}, {"DM", [] { return bin_date(2024, 3, 1); }}},
                "IRA_1 IRA_2 IF_DAT", "T"},
        CmpCase{"TextConstant", {{"IF", "A10", "EQ", "=ABC"}}, {{"A10", "ABC       "}}, "IRA_1 CNST_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"TextConstantGreater", {{"IF", "A10", "GT", "=ABC"}}, {{"A10", "ABD       "}}, "IRA_1 CNST_2 IF_STR_EQ IF_STR_REST", "T"},
        CmpCase{"TextConstantShorterField", {{"IF", "A6", "EQ", "=ABC"}}, {{"A6", "ABCD  "}}, "IRA_1 CNST_2 IF_STR_EQ IF_STR_REST", "F"},
        CmpCase{"PackedConstant", {{"IF", "P5", "EQ", "=12345"}}, {{"P5", [] { return tst_pd(12345, 5); }}}, "IRA_1 CNST_2 COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"PackedConstantWithDecimals", {{"IF", "P5D2", "GT", "=1.5"}}, {{"P5D2", [] { return tst_pd(151, 5); }}}, "IRA_1 CNST_2 COMP_XPND_FIX_FIX IF_PD", "T"},
        CmpCase{"BinaryConstant", {{"IF", "U4", "LT", "=7"}}, {{"U4", b4(6)}}, "IRA_1 CNST_2 IF_BIN", "T"},
        CmpCase{"NegativeBinaryConstant", {{"IF", "S2", "LT", "=-7"}}, {{"S2", b2(-8)}}, "IRA_1 CNST_2 IF_BIN", "T"},
        CmpCase{"DateConstant", {{"IF", "D1", "EQ", "=20240315--------"}}, {{"D1", [] { return bin_date(2024, 3, 15); }}},
                "IRA_1 CNST_2 IF_DAT", "T"},
        CmpCase{"DateConstantLater", {{"IF", "D1", "LT", "=20240316--------"}}, {{"D1", [] { return bin_date(2024, 3, 15); }}},
                "IRA_1 CNST_2 IF_DAT", "T"},
        CmpCase{"TextDateAgainstDateConstant", {{"IF", "DA", "GT", "=20240316--------"}}, {{"DA", "20240317"}},
                "IRA_1 CNST_2 IF_DAT", "T"}),
    [](const ::testing::TestParamInfo<CmpCase>& i) { return std::string(i.param.name); });

TEST_F(ScTst, TenAgainstSixComparesSixThenTheExcessOfTheLongerSide) {
  // The second statement swaps the sides, so the longer field is once on the left and once on the
  // right.
  add_all({{"IF", "A10", "EQ", "A6"}, {"IF", "A6", "NE", "A10"}});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  uint8_t* eq = find(INST_IF_STR_EQ);
  ASSERT_NE(eq, nullptr);
  EXPECT_EQ(get_le16(eq + STR_EQ_OFF_LEN), 6);
  EXPECT_EQ(eq[STR_EQ_OFF_REL], kRelEq);
  EXPECT_EQ(eq[STR_EQ_OFF_MODE], 1);
  // The level operand is twice the level number: 10 is level 5. The argument of outcome() counts
  // the same way.
  EXPECT_EQ(get_le32(eq + STR_EQ_OFF_LEVEL), 10u);
  uint8_t* rest = find(INST_IF_STR_REST);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(get_le16(rest + STR_REST_OFF_LEN), 4);
  // The excess starts where the common part ends: six bytes are compared first, then the four from
  // offset 6 on.
  EXPECT_EQ(get_le16(rest + STR_REST_OFF_AT), 6);
  EXPECT_EQ(rest[STR_REST_OFF_SIDE], kStrRestLeft);
  // Offset in block 1 just behind the first IF_STR_REST. Starting the second search there keeps
  // find from returning the same instruction again.
  uint16_t second = uint16_t(rest - blk(1) + kInstIfStrRestLen);
  uint8_t* rest2 = find(INST_IF_STR_REST, 1, second);
  ASSERT_NE(rest2, nullptr);
  EXPECT_EQ(rest2[STR_REST_OFF_SIDE], kStrRestRight);
  EXPECT_EQ(rest2[STR_REST_OFF_REL], kRelNe);
}

TEST_F(ScTst, UnsignedFourBytesAgainstSignedTwoIsFormPairFive) {
  add_all({{"IF", "U4", "LE", "S2"}, {"IF", "S2D2", "EQ", "U4"}});
  ASSERT_EQ(compile(), 1);
  uint8_t* bin = find(INST_IF_BIN);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin[IF_BIN_OFF_PAIR], 5);
  EXPECT_EQ(bin[IF_BIN_OFF_REL], kRelLe);
  uint8_t* bin2 = find(INST_IF_BIN, 1, uint16_t(bin - blk(1) + kInstIfBinLen));
  ASSERT_NE(bin2, nullptr);
  // The pair depends on the order of the sides: here the signed two-byte field is on the left, the
  // reverse of the first statement.
  EXPECT_EQ(bin2[IF_BIN_OFF_PAIR], if_bin_pair(2, true, 4, false));
  // Decimals are kept per side in the instruction, which is how 300 with two decimals can equal a
  // plain 3 without a conversion step.
  EXPECT_EQ(bin2[IF_BIN_OFF_LDEC], 2);
  EXPECT_EQ(bin2[IF_BIN_OFF_RDEC], 0);
}

TEST_F(ScTst, BinaryAgainstPackedTurnsTheBinarySidePacked) {
  add_all({{"IF", "P5D2", "EQ", "S2"}});
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(sequence(), "IRA_1 IRA_2 CNV_PD COMP_XPND_FIX_FIX IF_PD");
  uint8_t* cnv = find(INST_CNV_PD);
  EXPECT_EQ(cnv[CNV_PD_OFF_SIGNED], 1);
  EXPECT_EQ(cnv[CNV_PD_OFF_SIZE], 2);
  // Register 2 is the right operand, S2. The left one is packed already and stays as it is.
  EXPECT_EQ(cnv[CNV_PD_OFF_REG], 2);
  uint8_t* xp = find(INST_COMP_XPND_FIX_FIX);
  EXPECT_EQ(xp[XPND_FF_OFF_LSCALE], 2);
  EXPECT_EQ(xp[XPND_FF_OFF_RSCALE], 0);
  EXPECT_EQ(xp[XPND_FF_OFF_LLEN], 5);
  // The right length is that of the converted number, 16 bytes, not the two bytes of S2; the left
  // keeps its field length of 5.
  EXPECT_EQ(xp[XPND_FF_OFF_RLEN], 16);
  set("P5D2", tst_pd(-500, 5));
  set("S2", b2(-5));
  // -500 with two decimals is -5.00, which equals the binary -5 once both are brought to the same
  // scale.
  ASSERT_EQ(run(), INVOC_OK);
  EXPECT_EQ(outcome(), "T");
}

// OR after IF: CHK_TF with sense 1 at the statement's level, skipping to
// the instruction after the OR's comparison; IF's mode byte is 1, OR's 0.
TEST_F(ScTst, OrAfterIfSkipsPastItsComparison) {
  // The IF compares A6 with itself, so it needs no IF_STR_REST. The only one in the code is
  // therefore the OR's, which compares ten bytes with six.
  add_all({{"IF", "A6", "EQ", "A6"}, {"OR", "A10", "EQ", "A6"}});
  // Gives the skip something to land on: without a following statement, the target could not be
  // checked against a first load.
  add(1, 30, "", "IF", {"TST", "L", "", "EQ", "TST", "L2", ""});
  ASSERT_EQ(compile(), 1);
  uint8_t* chk = find(INST_CHK_TF);
  ASSERT_NE(chk, nullptr);
  EXPECT_EQ(chk[CHK_TF_OFF_SENSE], 1);
  EXPECT_EQ(get_le32(chk + CHK_TF_OFF_LEVEL), 10u);
  uint8_t* rest = find(INST_IF_STR_REST, 1, uint16_t(chk - blk(1)));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest[STR_REST_OFF_MODE], 0);
  uint16_t after = uint16_t(rest - blk(1) + kInstIfStrRestLen);
  EXPECT_EQ(code(1, uint16_t(chk - blk(1)) + CHK_TF_OFF_TARGET, 4), addr(1, after));
  EXPECT_EQ(inst_op(blk(1) + after), INST_IRA_1);  // the next statement's first load
  // A search from the start finds the IF's comparison, as it comes before the OR's.
  EXPECT_EQ(find(INST_IF_STR_EQ)[STR_EQ_OFF_MODE], 1);
  // The IF is true: the OR keeps it without comparing; the last IF decides.
  set("L", "1");
  set("L2", "1");
  ASSERT_EQ(run(), INVOC_OK);
  EXPECT_EQ(outcome(), "T");
}

// The statements' T/F level: the first blank column. A comparison under a
// "T" in the first column writes level 4.
TEST_F(ScTst, TheComparisonWritesTheLevelOfTheFirstBlankColumn) {
  add_all({{"IF", "A6", "EQ", "A6"}});
  // Runs only because the first IF left level 5 true. NE of a field with itself is false, so the
  // two levels end with different values and a write to the wrong one would show.
  add(1, 20, "T", "IF", {"TST", "A6", "", "NE", "TST", "A6", ""});
  ASSERT_EQ(compile(), 1);
  ASSERT_EQ(run(), INVOC_OK);
  EXPECT_EQ(outcome(10), "T");
  EXPECT_EQ(outcome(8), "F");
}

TEST_F(ScTst, InStoresThePositionAtRegisterThree) {
  add_all({{"IF", "A10", "IN", "A6"}});
  ASSERT_EQ(compile(), 1);
  set("A10", "NEW_YORK  ");
  set("A6", "W Y   ");
  ASSERT_EQ(run(), INVOC_OK);
  // Positions count from 1: the "W" of NEW_YORK is the third character. The trailing blanks of A6
  // take no part in the match, or "W Y   " would not be found before "ORK".
  EXPECT_EQ(value("TEXT AT POSITION", 2, "0LA"), le16(3));
}

// A pattern that does not compile raises 200060, which an ON OVERFLOW
// target catches: a hand-made entry block sets the target (a PRIME_TF of
// level 1) and jumps to the compiled statement.
TEST_F(ScTst, APatternThatDoesNotCompileGoesToTheOverflowTarget) {
  add_all({{"IF", "A10", "RS", "A6"}});
  ASSERT_EQ(compile(), 1);
  set("A10", "ABC       ");
  set("A6", "(AB   ");
  ASSERT_EQ(run(), INVOC_RUN_ERROR);
  EXPECT_EQ(raised(), 200060u);

  std::vector<uint8_t> entry(kInstBlockSize, 0);
  // The number is fixed before the block is written because the entry's own overflow target has to
  // name it.
  uint16_t b = uint16_t(sc.next_blk + 1);
  uint8_t* p = entry.data();
  // Layout of the entry block: OVERFLOW at 0, GOTO at 8, PRIME_TF at 16, END at 28. The normal
  // path goes from 0 through 8 into block 1; offset 16 is reached only through the overflow
  // target, so a true level 1 proves that the error was caught.
  put_le16(p, INST_OVERFLOW);
  inst_addr_put(p + OVERFLOW_OFF_TARGET, InstAddr{b, 16});
  put_le16(p + 8, INST_GOTO);
  inst_addr_put(p + 8 + GOTO_OFF_TARGET, InstAddr{1, 0});
  put_le16(p + 16, INST_PRIME_TF);
  put_le32(p + 16 + PRIME_TF_OFF_LEVEL, 2);
  put_le32(p + 16 + PRIME_TF_OFF_VALUE, TF_TRUE);
  put_le16(p + 28, INST_END);
  // Done before the loop reads next_blk and writes further records to the same file.
  sc_flush_block(&sc);
  for (uint16_t n = uint16_t(sc.next_blk + 1); n <= b; ++n) {
    // Only record b gets the entry code; any number before it would be filled with a block of
    // zeros, so that the entry lands on the number its target names.
    std::vector<uint8_t> rec = n == b ? entry : std::vector<uint8_t>(kInstBlockSize, 0);
    write_rec(sc.inst_arb, rec.data(), uint16_t(kInstBlockSize));
  }
  ASSERT_EQ(run(b, 0), INVOC_OK) << raised();
  EXPECT_EQ(outcome(2), "T");
  // The failed comparison must leave its own level unset, neither true nor false.
  EXPECT_EQ(outcome(10), "-");
}

TEST_F(ScTst, PatternRelationsNeedAText) {
  // The message follows the verb, not the relation: RI and EX under IF both expect 101370.
  struct Case {
    const char* verb;
    const char* rel;
    uint32_t msg;
  } cases[] = {{"IF", "RI", 101370}, {"AND", "RS", 100960}, {"OR", "IN", 101510}, {"IF", "EX", 101370}};
  uint32_t seq = 10;
  for (const Case& c : cases) {
    add(1, seq, "", c.verb, {"TST", "U4", "", c.rel, "TST", "P5", ""});
    seq += 10;
  }
  // One compile has to report all four statements, in sequence order, so an error in one must not
  // stop the checking of the next.
  EXPECT_EQ(compile(), 0);
  std::vector<ScReport> want;
  seq = 10;
  for (const Case& c : cases) {
    // The last number goes with the verb: 38 for IF, 3 for AND and 52 for OR.
    want.push_back({7, c.msg, seq, uint16_t(std::string(c.verb) == "IF" ? 38 : std::string(c.verb) == "AND" ? 3 : 52)});
    seq += 10;
  }
  EXPECT_EQ(reports(), want);
}

TEST_F(ScTst, AFieldOfAnUnknownApplicationCompilesIntoItsAbort) {
  add(1, 10, "", "IF", {"ZZZ", "ANY", "", "EQ", "TST", "A6", ""});
  // Unlike the type errors, this one doesn't fail the compile: no report is made, and the
  // statement becomes an ABORT carrying message 101910, which would come up only at run time.
  EXPECT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(sequence(), "ABORT");
  EXPECT_EQ(get_le32(find(INST_ABORT) + ABORT_OFF_MSG), 101910u);
}

TEST_F(ScTst, DatesWithoutACommonPartDoNotCompare) {
  // D1 ends at the day and TM begins at the hour, so no part is left to compare.
  add_all({{"IF", "D1", "EQ", "TM"}});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102400, 10, 38}}));
}

// A date constant is a whole universal date (CCYYMMDDHHMMSSTH, "--" for a
// part it does not give); a shorter text does not read exactly and the
// constant does not convert.
TEST_F(ScTst, ADateConstantShorterThanAUniversalDateDoesNotConvert) {
  // Eight characters where sixteen are needed. The table's DateConstant row gives the same day
  // with eight dashes for the four time parts, and converts.
  add_all({{"IF", "D1", "EQ", "=20240315"}});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102520, 10, 38}}));
}

TEST_F(ScTst, DatesCompareFromTheHighestCommonPart) {
  add_all({{"IF", "DM", "GE", "D1"}});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  uint8_t* dat = find(INST_IF_DAT);
  ASSERT_NE(dat, nullptr);
  EXPECT_EQ(dat[IF_DAT_OFF_FIRST], 0);  // from the century
  // The count ends the comparison at the month, the lowest part both sides have, so 2024-03-15
  // equals March 2024 in the table.
  EXPECT_EQ(dat[IF_DAT_OFF_COUNT], 3);  // century, year, month
  EXPECT_EQ(dat[IF_DAT_OFF_REL], kRelGe);
  // Each side still describes its own field in full: the right one goes down to the day although
  // the day isn't compared.
  EXPECT_EQ(dat[+IF_DAT_OFF_LEFT + DAT_BLK_OFF_LO], PART_MM);
  EXPECT_EQ(dat[+IF_DAT_OFF_RIGHT + DAT_BLK_OFF_LO], PART_DD);
}

// After a group under "T", a statement without conditions runs whatever
// the mask holds: the OR finds level 5 false and compares.
TEST_F(ScTst, AStatementWithoutConditionsRunsWhateverTheMask) {
  add_all({{"IF", "A6", "EQ", "A10"}});
  // Skipped, because the first IF is false. If the OR were skipped along with it, level 5 would
  // stay false; the final "T" shows that it ran.
  add(1, 20, "T", "IF", {"TST", "L", "", "EQ", "TST", "L", ""});
  add(1, 30, "", "OR", {"TST", "L", "", "EQ", "TST", "L", ""});
  ASSERT_EQ(compile(), 1);
  set("A6", "ABC   ");
  ASSERT_EQ(run(), INVOC_OK);
  EXPECT_EQ(outcome(10), "T");
}

}  // namespace
