// The T/F mask and the test instructions, hand-assembled and run: the
// levels a set resets and keeps, the statement guards, CHK_TF of AND and
// OR, and each comparison on buffers the test owns (register 1 left,
// register 2 right, register 3 the position found).
#include <string>

#include "foundation/conversions.h"
#include "foundation/foundation_testseam.h"
#include "foundation/pacdec.h"
#include "ii_move_fixture.h"

namespace {

// A mask from its five levels, level 5 first: "T", "F" or "-" (not set).
uint32_t mask_of(const std::string& levels) {
  uint32_t m = 0;
  for (int i = 0; i < 5; ++i) m |= uint32_t(levels[size_t(i)] == 'T' ? 1 : levels[size_t(i)] == 'F' ? 2 : 3) << (8 - 2 * i);
  return m;
}
std::string levels_of(uint32_t m) {
  std::string s;
  for (int i = 0; i < 5; ++i) {
    uint32_t v = (m >> (8 - 2 * i)) & 3;
    s += v == 1 ? 'T' : v == 2 ? 'F' : v == 3 ? '-' : '0';
  }
  return s;
}

Inst prime(uint32_t level, uint32_t value) {
  return Inst(INST_PRIME_TF, kInstPrimeTfLen).u32(PRIME_TF_OFF_LEVEL, level).u32(PRIME_TF_OFF_VALUE, value);
}
// The primes that give a mask its levels, level 5 first.
std::vector<Inst> primes(const std::string& levels) {
  std::vector<Inst> out;
  for (int i = 0; i < 5; ++i) {
    char c = levels[size_t(i)];
    if (c != '-') out.push_back(prime(uint32_t(10 - 2 * i), c == 'T' ? 1 : 2));
  }
  return out;
}
// Code length of a sequence, from the instruction after the register load.
uint16_t length_of(const std::vector<Inst>& code) {
  uint16_t n = 0;
  for (const Inst& i : code) n = uint16_t(n + i.b.size());
  return n;
}
constexpr uint16_t kFirst = 8;  // offset of the first instruction after the register load

}  // namespace

class IiTst : public IiMoveFixture {
 protected:
  // Runs the code; the levels it ends with.
  std::string run_levels(std::vector<Inst> code, std::array<uint8_t*, 4> regs = {}) {
    EXPECT_EQ(exec(code, regs), 0u);
    return levels_of(ctx.tf_msk);
  }
  // The level-5 outcome of one comparison ("T" or "F").
  std::string outcome(const Inst& cmp, uint8_t* left, uint8_t* right, uint8_t* pos = nullptr) {
    std::string l = run_levels({cmp}, {left, right, pos, nullptr});
    return l.substr(0, 1);
  }
};

TEST_F(IiTst, SettingALevelResetsTheLevelsBelowAndKeepsThoseAbove) {
  struct Case {
    const char* before;
    uint32_t level;
    uint32_t value;
    const char* after;
  } cases[] = {
      {"TFTFT", 6, 2, "TFF--"},   // level 3: levels 1 and 2 reset, 4 and 5 kept
      {"TFTFT", 10, 2, "F----"},  // level 5: every level below reset
      {"TFTFT", 2, 2, "TFTFF"},   // level 1: nothing below
      {"-----", 8, 1, "-T---"},
      {"TFTFT", 0, 1, "TFTFT"},   // shift 0 names no level
  };
  for (const Case& c : cases) {
    std::vector<Inst> code = primes(c.before);
    code.push_back(prime(c.level, c.value));
    EXPECT_EQ(run_levels(code), c.after) << c.before << " level " << c.level;
  }
}

TEST_F(IiTst, SetTfIsTheFormulaOnTheWholeWord) {
  for (uint32_t mask : {0u, 1023u, 0x2AAu, 0x155u, 0xFFFFFFFFu, 0x12345678u})
    for (int s = 2; s <= 10; s += 2)
      for (uint32_t v = 1; v <= 3; ++v) {
        uint32_t m = mask;
        SET_TF(v, s, &m);
        EXPECT_EQ(m, ((((mask >> s) << 2 | v) << 8 | 255u) << (s - 2)) >> 8) << mask << " " << s << " " << v;
      }
  uint32_t m = 0x12345678u;
  SET_TF(1, 0, &m);
  EXPECT_EQ(m, 0x12345678u);
}

// A statement guard between two primes of level 1: jumped over, the second
// prime does not run.
TEST_F(IiTst, GuardsJumpWhenTheMaskHasABitTheColumnsDoNotAllow) {
  struct Case {
    const char* levels;
    uint32_t pattern;
    bool jumps;
  } cases[] = {
      {"TFT--", 1023, false},             // no conditions: runs whatever the mask
      {"-----", 1023, false},
      {"TF---", mask_of("TF---"), false},  // the columns the mask fits
      {"TT---", mask_of("TF---"), true},
      {"-----", mask_of("T----"), true},  // a level not set does not fit a "T"
      {"T----", mask_of("T----"), false},
  };
  for (const Case& c : cases) {
    std::vector<Inst> code = primes(c.levels);
    uint16_t skip_to = uint16_t(kFirst + length_of(code) + kInstTfLen + kInstPrimeTfLen);
    Inst tfc(INST_TFC, kInstTfLen);
    tfc.u16(TF_OFF_TARGET, 1).u16(TF_OFF_TARGET + 2, skip_to).u32(TF_OFF_PATTERN, c.pattern);
    code.push_back(tfc);
    code.push_back(prime(2, 1));
    EXPECT_EQ(run_levels(code)[4] == 'T', !c.jumps) << c.levels << " pattern " << c.pattern;
  }
  // TFU always jumps.
  Inst tfu(INST_TFU, kInstTfLen);
  tfu.u16(TF_OFF_TARGET, 1).u16(TF_OFF_TARGET + 2, uint16_t(kFirst + kInstTfLen + kInstPrimeTfLen));
  EXPECT_EQ(run_levels({tfu, prime(2, 1)}), "-----");
}

TEST_F(IiTst, ChkTfSkipsWhenTheOutcomeIsDecidedAndRefusesALevelNotSet) {
  struct Case {
    const char* levels;
    uint8_t sense;
    bool jumps;
  } cases[] = {
      {"T----", 0, false},  // AND after true: compare
      {"F----", 0, true},   // AND after false: stays false
      {"T----", 1, true},   // OR after true: stays true
      {"F----", 1, false},  // OR after false: compare
      {"-----", 1, false},  // OR on a level not set: compare
  };
  for (const Case& c : cases) {
    std::vector<Inst> code = primes(c.levels);
    uint16_t skip_to = uint16_t(kFirst + length_of(code) + kInstChkTfLen + kInstPrimeTfLen);
    Inst chk(INST_CHK_TF, kInstChkTfLen);
    chk.u16(CHK_TF_OFF_TARGET, 1).u16(CHK_TF_OFF_TARGET + 2, skip_to).u32(CHK_TF_OFF_LEVEL, 10).u8(CHK_TF_OFF_SENSE, c.sense);
    code.push_back(chk);
    code.push_back(prime(2, 1));
    EXPECT_EQ(run_levels(code)[4] == 'T', !c.jumps) << c.levels << " sense " << int(c.sense);
  }
  Inst chk(INST_CHK_TF, kInstChkTfLen);
  chk.u16(CHK_TF_OFF_TARGET, 1).u16(CHK_TF_OFF_TARGET + 2, kFirst).u32(CHK_TF_OFF_LEVEL, 10);
  EXPECT_EQ(exec({chk}, {}), 300390u);
}

namespace {

Inst str_eq(uint16_t len, uint8_t rel) {
  return Inst(INST_IF_STR_EQ, kInstIfStrEqLen).u32(STR_EQ_OFF_LEVEL, 10).u16(STR_EQ_OFF_LEN, len).u8(STR_EQ_OFF_REL, rel).u8(STR_EQ_OFF_MODE, 1);
}
Inst str_rest(uint16_t excess, uint16_t common, uint8_t rel, uint8_t side) {
  return Inst(INST_IF_STR_REST, kInstIfStrRestLen).u32(STR_REST_OFF_LEVEL, 10).u16(STR_REST_OFF_LEN, excess)
      .u16(STR_REST_OFF_AT, common).u8(STR_REST_OFF_REL, rel).u8(STR_REST_OFF_SIDE, side).u8(STR_REST_OFF_MODE, 1);
}
uint8_t* tst_text(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

}  // namespace

TEST_F(IiTst, TextsOfTwoLengthsCompareTheRestAgainstBlanks) {
  struct Case {
    std::string left, right;
    uint8_t rel;
    const char* want;
  } cases[] = {
      {"ABCDEF    ", "ABCDEF", 1, "T"},  // the rest is blank: equal
      {"ABCDEFG   ", "ABCDEF", 3, "T"},  // a non-blank rest on the left: greater
      {"ABCDEFG   ", "ABCDEF", 1, "F"},
      {"ABCDEF", "ABCDEF!   ", 3, "F"},  // "!" is below the blank: the right rest is lower, left greater
      {"ABCDEF", "ABCDEFX   ", 5, "T"},  // a right rest above the blank: left less
      {"ABCDEE    ", "ABCDEF", 5, "T"},  // the common part decides; the rest does not run
      {"ABCDEG    ", "ABCDEF", 3, "T"},
      {"ABC\x80\x80\x80", "ABC\x7F\x7F\x7F", 3, "T"},  // unsigned bytes
  };
  for (Case& c : cases) {
    uint16_t common = uint16_t(std::min(c.left.size(), c.right.size()));
    uint16_t excess = uint16_t(std::max(c.left.size(), c.right.size()) - common);
    std::vector<Inst> code{str_eq(common, c.rel)};
    if (excess > 0) code.push_back(str_rest(excess, common, c.rel, c.left.size() > c.right.size() ? kStrRestLeft : kStrRestRight));
    std::string l = run_levels(code, {tst_text(c.left), tst_text(c.right), nullptr, nullptr});
    EXPECT_EQ(l.substr(0, 1), c.want) << "[" << c.left << "] [" << c.right << "] rel " << int(c.rel);
  }
  // A rest of more than 256 blanks, then one character.
  std::string left = "AB" + std::string(600, ' ') + "C", right = "AB";
  EXPECT_EQ(run_levels({str_eq(2, 3), str_rest(601, 2, 3, kStrRestLeft)}, {tst_text(left), tst_text(right), nullptr, nullptr}).substr(0, 1), "T");
  left = "AB" + std::string(601, ' ');
  EXPECT_EQ(run_levels({str_eq(2, 1), str_rest(601, 2, 1, kStrRestLeft)}, {tst_text(left), tst_text(right), nullptr, nullptr}).substr(0, 1), "T");
}

TEST_F(IiTst, JustifiedTextsCompareWithoutTheirBlanks) {
  struct Case {
    std::string left, right;
    uint8_t rel;
    const char* want;
  } cases[] = {
      {"   ABC  ", "ABC", 1, "T"},
      {"  AB", "ABC   ", 5, "T"},  // equal over the shorter: the shorter is less
      {"      ", "", 1, "T"},      // all blank: length 0
      {"    ", "A", 5, "T"},
      {" B ", "  A", 3, "T"},
  };
  for (Case& c : cases) {
    Inst just(INST_IF_STR_JUST, kInstIfStrJustLen);
    just.u32(STR_JUST_OFF_LEVEL, 10).u16(STR_JUST_OFF_LLEN, uint16_t(c.left.size())).u16(STR_JUST_OFF_RLEN, uint16_t(c.right.size()))
        .u8(STR_JUST_OFF_REL, c.rel).u8(STR_JUST_OFF_MODE, 1);
    EXPECT_EQ(outcome(just, tst_text(c.left), tst_text(c.right)), c.want) << "[" << c.left << "] [" << c.right << "]";
  }
}

namespace {
Inst pattern(uint16_t op, size_t tlen, size_t plen) {
  return Inst(op, kInstIfPatternLen).u32(PAT_OFF_LEVEL, 10).u16(PAT_OFF_TEXT_LEN, uint16_t(tlen)).u16(PAT_OFF_PAT_LEN, uint16_t(plen)).u8(PAT_OFF_MODE, 1);
}
}  // namespace

TEST_F(IiTst, InAndExMatchBlankAndUnderscoreAndStoreThePosition) {
  struct Case {
    std::string text, pat;
    const char* in;
    uint16_t pos;  // 0: none stored
  } cases[] = {
      {"NEW_YORK  ", "W Y   ", "T", 3},  // a blank matches an underscore
      {"NEW YORK  ", "W_Y", "T", 3},     // and the reverse
      {"NEW YORK  ", "YORK", "T", 5},
      {"NEW YORK  ", "york", "F", 0},
      {"NEW YORK  ", "      ", "F", 0},  // an empty pattern is never found
      {"NEW YORK  ", "", "F", 0},
      {"AB", "ABC", "F", 0},             // longer than the text
      {"AAAB", "AAB", "T", 2},
  };
  for (Case& c : cases) {
    for (uint16_t op : {uint16_t(INST_IF_IN), uint16_t(INST_IF_EX)}) {
      uint16_t pos = 0;
      std::string want = op == INST_IF_IN ? c.in : std::string(c.in) == "T" ? "F" : "T";
      EXPECT_EQ(outcome(pattern(op, c.text.size(), c.pat.size()), tst_text(c.text), tst_text(c.pat), reinterpret_cast<uint8_t*>(&pos)), want)
          << "[" << c.text << "] [" << c.pat << "] op " << op;
      EXPECT_EQ(pos, c.pos) << "[" << c.text << "] [" << c.pat << "]";
    }
  }
}

TEST_F(IiTst, PatternsAreExtendedRegularExpressions) {
  struct Case {
    uint16_t op;
    std::string text, pat;
    const char* want;
    uint16_t pos;
  } cases[] = {
      {INST_IF_REGEX, "ORDER 1234   ", "[0-9]+$   ", "T", 7},  // trailing blanks of the text are not part of it
      {INST_IF_REGEX, "order 1234", "ORDER", "F", 0},
      {INST_IF_REGEX_NOCASE, "order 1234", "ORDER", "T", 1},
      {INST_IF_REGEX, "ABAB", "(AB){2}", "T", 1},
      {INST_IF_REGEX, "ABC", "^B", "F", 0},
  };
  for (Case& c : cases) {
    uint16_t pos = 0;
    EXPECT_EQ(outcome(pattern(c.op, c.text.size(), c.pat.size()), tst_text(c.text), tst_text(c.pat), reinterpret_cast<uint8_t*>(&pos)), c.want)
        << c.text << " " << c.pat;
    EXPECT_EQ(pos, c.pos) << c.text << " " << c.pat;
  }
  std::string t = "ABC", bad = "(AB";
  EXPECT_EQ(exec({pattern(INST_IF_REGEX, 3, 3)}, {tst_text(t), tst_text(bad), nullptr, nullptr}), 200060u);
}

TEST_F(IiTst, ABadPatternGoesToTheOverflowTarget) {
  std::string t = "ABC", bad = "[A";
  // ON OVERFLOW to the prime after the one that follows the comparison.
  Inst ovf(INST_OVERFLOW, kInstOverflowLen);
  uint16_t target = uint16_t(kFirst + kInstOverflowLen + kInstIfPatternLen + kInstPrimeTfLen);
  ovf.u16(OVERFLOW_OFF_TARGET, 1).u16(OVERFLOW_OFF_TARGET + 2, target);
  EXPECT_EQ(exec({ovf, pattern(INST_IF_REGEX_NOCASE, 3, 2), prime(4, 1), prime(2, 2)}, {tst_text(t), tst_text(bad), nullptr, nullptr}), 0u);
  EXPECT_EQ(levels_of(ctx.tf_msk), "----F");  // neither the comparison's level nor the prime before the target
}

namespace {
Inst if_bin(uint8_t rel, uint8_t pair, uint8_t ldec = 0, uint8_t rdec = 0) {
  return Inst(INST_IF_BIN, kInstIfBinLen).u32(IF_BIN_OFF_LEVEL, 10).u8(IF_BIN_OFF_REL, rel).u8(IF_BIN_OFF_PAIR, pair)
      .u8(IF_BIN_OFF_MODE, 1).u8(IF_BIN_OFF_RDEC, rdec).u8(IF_BIN_OFF_LDEC, ldec);
}
// A binary value of `size` bytes.
std::vector<uint8_t> tst_bin(int size, int64_t v) {
  std::vector<uint8_t> b(4, 0);
  if (size == 1) b[0] = uint8_t(v);
  if (size == 2) put_le16(b.data(), uint16_t(v));
  if (size == 4) put_le32(b.data(), uint32_t(v));
  return b;
}
}  // namespace

TEST_F(IiTst, BinariesCompareByTheirExactValues) {
  struct Case {
    int lsize;
    bool lsgn;
    int64_t l;
    uint8_t ldec;
    int rsize;
    bool rsgn;
    int64_t r;
    uint8_t rdec;
    uint8_t rel;
    const char* want;
  } cases[] = {
      {4, false, 4000000000, 0, 2, true, -5, 0, 3, "T"},      // unsigned 4 bytes against signed 2 bytes (pair 5)
      {4, false, 4000000000, 0, 4, true, 5, 0, 3, "T"},       // unsigned against signed, both 4 bytes (pair 4)
      {2, true, -1, 0, 4, false, 3000000000, 0, 5, "T"},      // pair 25
      {1, true, -1, 0, 4, false, 0, 0, 5, "T"},               // pair 31
      {4, false, 30000000, 0, 2, true, 100, 2, 3, "T"},       // 30000000 against 1.00: the scaled left passes 32 bits
      {4, true, -30000000, 0, 2, true, -100, 2, 5, "T"},
      {4, false, 4294967295u, 0, 4, false, 1, 9, 3, "T"},     // 4294967295 against 0.000000001: the left scaled by 10^9
      {4, false, 4294967295u, 0, 1, false, 1, 10, 3, "T"},    // by 10^10: past 64 bits
      {4, true, -2147483647 - 1, 0, 1, false, 1, 12, 5, "T"},
      {2, false, 65535, 0, 1, true, -1, 0, 3, "T"},           // pair 12: the full 16-bit value
      {2, false, 150, 2, 1, false, 1, 0, 3, "T"},             // 1.50 against 1: the right one scaled by 100
      {2, false, 100, 2, 1, false, 1, 0, 1, "T"},
      {4, false, 7, 0, 4, false, 7, 0, 1, "T"},
      {1, false, 200, 0, 1, true, 100, 0, 3, "T"},
  };
  for (Case& c : cases) {
    auto l = tst_bin(c.lsize, c.l), r = tst_bin(c.rsize, c.r);
    uint8_t pair = if_bin_pair(c.lsize, c.lsgn, c.rsize, c.rsgn);
    EXPECT_EQ(outcome(if_bin(c.rel, pair, c.ldec, c.rdec), l.data(), r.data()), c.want)
        << c.l << "/" << int(c.ldec) << " against " << c.r << "/" << int(c.rdec) << " pair " << int(pair);
  }
  // Code 0 and codes above 36 give "less".
  auto a = tst_bin(4, 5), b = tst_bin(4, 5);
  EXPECT_EQ(outcome(if_bin(5, 0), a.data(), b.data()), "T");
  EXPECT_EQ(outcome(if_bin(5, 37), a.data(), b.data()), "T");
}

TEST_F(IiTst, PackedValuesCompareInTheWorkAreas) {
  struct Case {
    int32_t l;
    uint8_t ldec;
    int32_t r;
    uint8_t rdec;
    uint8_t rel;
    const char* want;
  } cases[] = {
      {150, 2, 15, 1, 1, "T"},
      {-1, 0, 0, 0, 5, "T"},
      {-3, 0, -2, 0, 5, "T"},
      {-300, 2, -2, 0, 5, "T"},
      {123456789, 0, 123456788, 0, 3, "T"},
      {123456789, 0, 123456789, 1, 3, "T"},
  };
  for (const Case& c : cases) {
    uint8_t l[8], r[8];
    pd_cvp(l, 8, c.l);
    pd_cvp(r, 8, c.r);
    Inst xp(INST_COMP_XPND_FIX_FIX, kInstCompXpndFixFixLen);
    xp.u8(XPND_FF_OFF_LSCALE, c.ldec).u8(XPND_FF_OFF_RSCALE, c.rdec).u8(XPND_FF_OFF_LLEN, 8).u8(XPND_FF_OFF_RLEN, 8);
    Inst pd(INST_IF_PD, kInstIfPdLen);
    pd.u32(IF_PD_OFF_LEVEL, 10).u16(IF_PD_OFF_LLEN, 8).u16(IF_PD_OFF_RLEN, 8).u8(IF_PD_OFF_REL, c.rel).u8(IF_PD_OFF_MODE, 1);
    EXPECT_EQ(run_levels({xp, pd}, {l, r, nullptr, nullptr}).substr(0, 1), c.want) << c.l << " " << c.r;
  }
}

TEST_F(IiTst, ABinaryOperandTurnedPackedComparesWithAPackedOne) {
  struct Case {
    int32_t l;
    int16_t r;
    uint8_t rel;
    const char* want;
  } cases[] = {{-3, -2, 5, "T"}, {-500, -5, 1, "F"}, {7, 7, 1, "T"}, {-2, -3, 3, "T"}};
  for (const Case& c : cases) {
    uint8_t l[5], r[2];
    pd_cvp(l, 5, c.l);
    put_le16(r, uint16_t(c.r));
    Inst cnv = Inst(INST_CNV_PD, kInstCnvPdLen).u8(CNV_PD_OFF_SIGNED, 1).u8(CNV_PD_OFF_SIZE, 2).u8(CNV_PD_OFF_REG, 2);
    Inst xp(INST_COMP_XPND_FIX_FIX, kInstCompXpndFixFixLen);
    xp.u8(XPND_FF_OFF_LLEN, 5).u8(XPND_FF_OFF_RLEN, 16);
    Inst pd(INST_IF_PD, kInstIfPdLen);
    pd.u32(IF_PD_OFF_LEVEL, 10).u8(IF_PD_OFF_REL, c.rel).u8(IF_PD_OFF_MODE, 1);
    EXPECT_EQ(run_levels({cnv, xp, pd}, {l, r, nullptr, nullptr}).substr(0, 1), c.want) << c.l << " " << c.r;
  }
}

namespace {

// A date operand of INST_IF_DAT: storage type, stored length, part range.
struct DatOpnd {
  uint8_t type;
  uint16_t len;
  uint8_t hi, lo;
};
constexpr DatOpnd kBinDate{kElemDateBg, 4, PART_CC, PART_DD};
constexpr DatOpnd kUniDate{kElemDateUni, 16, PART_CC, PART_TH};

Inst if_dat(const DatOpnd& l, const DatOpnd& r, uint8_t first, uint8_t count, uint8_t rel) {
  Inst i(INST_IF_DAT, inst_if_dat_len(0, 0));
  i.u32(IF_DAT_OFF_LEVEL, 10).u16(IF_DAT_OFF_LEN, uint16_t(inst_if_dat_len(0, 0))).u8(IF_DAT_OFF_FIRST, first)
      .u8(IF_DAT_OFF_COUNT, count).u8(IF_DAT_OFF_REL, rel).u8(IF_DAT_OFF_MODE, 1).u16(IF_DAT_OFF_LMASK, 0);
  for (auto [o, at] : {std::pair<const DatOpnd*, int>{&l, IF_DAT_OFF_LEFT}, {&r, IF_DAT_OFF_RIGHT}}) {
    i.u16(at + DAT_BLK_OFF_LEN, o->len).u8(at + DAT_BLK_OFF_TYPE, o->type).u8(at + DAT_BLK_OFF_HI, o->hi)
        .u8(at + DAT_BLK_OFF_LO, o->lo).u8(at + DAT_BLK_OFF_H24, 1);
  }
  return i;
}
// The binary day word of a calendar date (-1: the null date).
std::vector<uint8_t> bin_date(int year, int month, int day) {
  std::vector<uint8_t> b(16, 0);
  put_le32(b.data(), year < 0 ? 0xFFFFFFFFu : uint32_t(cv_day_number(year, month, day) - kBinDayBias));
  return b;
}
std::vector<uint8_t> uni_date(const std::string& tst_text) {
  std::string t = (tst_text + std::string(16, ' ')).substr(0, 16);
  return std::vector<uint8_t>(t.begin(), t.end());
}

}  // namespace

class IiTstDates : public IiTst {
 protected:
  void TearDown() override {
    unsetenv("KIVO_PIVOT_YEAR");
    cvdat_reset_for_tests();
    IiTst::TearDown();
  }
};

TEST_F(IiTstDates, DatesCompareByTheirStandardParts) {
  struct Case {
    const char* what;
    DatOpnd lo, ro;
    std::vector<uint8_t> l, r;
    uint8_t first, count, rel;
    const char* want;
  } cases[] = {
      {"a day before", kBinDate, kBinDate, bin_date(2024, 3, 15), bin_date(2024, 3, 16), 0, 4, 5, "T"},
      {"the same day", kBinDate, kBinDate, bin_date(2024, 3, 15), bin_date(2024, 3, 15), 0, 4, 1, "T"},
      {"a year after", kBinDate, kBinDate, bin_date(2025, 1, 1), bin_date(2024, 12, 31), 0, 4, 3, "T"},
      {"the null date is the lesser", kBinDate, kBinDate, bin_date(-1, 0, 0), bin_date(1, 1, 1), 0, 4, 5, "T"},
      {"against the null date", kBinDate, kBinDate, bin_date(1, 1, 1), bin_date(-1, 0, 0), 0, 4, 3, "T"},
      {"the common parts only", kBinDate, kBinDate, bin_date(2024, 3, 15), bin_date(2024, 3, 20), 0, 3, 1, "T"},
      {"a binary against a universal date", kBinDate, kUniDate, bin_date(2024, 3, 15), uni_date("20240315--------"), 0, 4, 1, "T"},
      {"two-digit year without the pivot", kUniDate, kBinDate, uni_date("--991231--------"), bin_date(2000, 1, 1), 1, 3, 5, "F"},
  };
  for (Case& c : cases)
    EXPECT_EQ(outcome(if_dat(c.lo, c.ro, c.first, c.count, c.rel), c.l.data(), c.r.data()), c.want) << c.what;
}

TEST_F(IiTstDates, TheCenturyPivotComparesTheCenturyOfATwoDigitYear) {
  setenv("KIVO_PIVOT_YEAR", "50", 1);
  cvdat_reset_for_tests();
  auto l = uni_date("--991231--------"), r = bin_date(2000, 1, 1);
  EXPECT_EQ(outcome(if_dat(kUniDate, kBinDate, 1, 3, 5), l.data(), r.data()), "T");
  l = uni_date("--491231--------");  // 2049
  EXPECT_EQ(outcome(if_dat(kUniDate, kBinDate, 1, 3, 3), l.data(), r.data()), "T");
}

TEST_F(IiTstDates, ADateThatDoesNotConvertIs102540) {
  std::vector<uint8_t> bad(16, 0), good = bin_date(2024, 1, 1);
  put_le32(bad.data(), 0x7FFFFFFFu);
  EXPECT_EQ(exec({if_dat(kBinDate, kBinDate, 0, 4, 1)}, {bad.data(), good.data(), nullptr, nullptr}), 102540u);
}
