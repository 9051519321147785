// CNV TEXT, CNV PORT and CNV BIN compiled by the statement compile driver
// and run by the interpreter: a record converted member by member at
// running text positions, the text side's checks, the portable form, and
// the edge cases of the constants and codes of CNV BIN.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/internal/sccnv.h"
#include "sc_run_fixture.h"

namespace {

// The groups of the test, by application and name: their members in order.
std::map<std::string, std::vector<std::string>>& groups() {
  static std::map<std::string, std::vector<std::string>> g;
  return g;
}

int test_members(ScBlk*, const uint8_t* opnd, std::vector<ScCnvMember>* out) {
  out->clear();
  std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
  name.erase(name.find_last_not_of(' ') + 1);
  auto it = groups().find(std::string(reinterpret_cast<const char*>(opnd + OPND_AP), 3) + name);
  if (it == groups().end()) return 0;
  for (const std::string& m : it->second) {
    ScCnvMember member{};
    std::memset(member.name, ' ', sizeof member.name);
    std::memcpy(member.name, m.data(), m.size());
    member.occ = 1;
    out->push_back(member);
  }
  return 1;
}

class ScCnvRun : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    sc_cnv_members_hook = test_members;
    groups().clear();
    groups()["TSTREC"] = {"A5", "A10", "A8"};
    groups()["TSTNUMREC"] = {"N4", "L1"};
    masks["TM"] = "XXXXX";
    for (const RunField& f : std::vector<RunField>{
             {"TST", "A5", kElemAlpha, 5}, {"TST", "A10", kElemAlpha, 10}, {"TST", "A8", kElemAlpha, 8},
             {"TST", "T26", kElemAlpha, 26}, {"TST", "T25", kElemAlpha, 25}, {"TST", "TM", kElemAlpha, 5},
             {"TST", "N4", kElemBinary, 4, 0, true}, {"TST", "L1", kElemLogic, 1},
             {"TST", "C1", kElemAlpha, 1}, {"TST", "C2", kElemAlpha, 2}, {"TST", "C6", kElemAlpha, 6},
             {"TST", "CODE4", kElemAlpha, 4}, {"TST", "B1", kElemBinary, 1}, {"TST", "B2", kElemBinary, 2},
             {"TST", "B2S", kElemBinary, 2, 2}, {"TST", "TR", kElemAlpha, 26, 0, false, 3},
             {"TST", "TB", kElemAlpha, 26, 0, false, ' '}})
      field(f);
  }
  void TearDown() override {
    sc_cnv_members_hook = sc_cnv_members;
    ScRunSession::TearDown();
  }
  // One statement: its verb and the two operands (application, name; a
  // blank application makes the name a constant). The messages reported.
  std::vector<uint32_t> stmt(const std::string& verb, const std::string& ap1, const std::string& first,
                             const std::string& ap2, const std::string& second) {
    return compile_one(verb, {ap1, first, "", ap2, second});
  }
  // The offsets of the OFFSET_REG instructions in order, and the register of
  // the first.
  std::vector<uint32_t> offsets(int* reg) {
    std::vector<uint32_t> out;
    uint16_t off = 0;
    for (int n = 0; n < 64; ++n) {
      const uint8_t* i = find(INST_OFFSET_REG, 1, off);
      if (i == nullptr) break;
      if (out.empty()) *reg = i[OFFSET_REG_OFF_REG];
      out.push_back(get_le32(i + OFFSET_REG_OFF_OFF));
      off = uint16_t(i - blk(1) + kInstOffsetRegLen);
    }
    return out;
  }
  // Runs the code; the outcome at the level of its first CNV_TEXT (read
  // before the run relocates it).
  std::string run_outcome() {
    const uint8_t* i = find(INST_CNV_TEXT);
    if (i == nullptr) return "?";
    int level = int(get_le32(i + CNV_TEXT_OFF_LEVEL));
    run();
    return outcome(level);
  }
};

// A record of three text fields of widths 5, 10 and 8 into a text of 26:
// members at 0, 6 and 17, a blank between them.
TEST_F(ScCnvRun, ARecordIsWrittenMemberByMemberAtRunningPositions) {
  set("A5", "AAAAA");
  set("A10", "BBBBBBBBBB");
  set("A8", "CCCCCCCC");
  set("T26", std::string(26, 'x'));
  ASSERT_EQ(stmt("CNV TEXT", "TST", "T26", "TST", "REC"), std::vector<uint32_t>{});
  EXPECT_EQ(sequence(), "PRIME_TF IRA_1 IRA_2 OFFSET_REG CNV_TEXT IRA_1 IRA_2 OFFSET_REG CNV_TEXT IRA_1 IRA_2 "
                        "OFFSET_REG CNV_TEXT");
  int reg = 0;
  EXPECT_EQ(offsets(&reg), (std::vector<uint32_t>{0, 6, 17}));
  EXPECT_EQ(reg, 1);  // the text is the first operand: its register moves
  const uint8_t* c = find(INST_CNV_TEXT);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[CNV_TEXT_OFF_DIR], 1);
  EXPECT_EQ(c[CNV_TEXT_OFF_OFFSET], 1);
  EXPECT_EQ(get_le16(c + CNV_TEXT_OFF_ELEM_LEN), 5);
  EXPECT_EQ(run_outcome(), "T");
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(value("T26", 26), "AAAAAxBBBBBBBBBBxCCCCCCCCx");
}

// The other way: the text's pieces into the members; the text register is
// the second.
TEST_F(ScCnvRun, ATextIsReadIntoTheMembersOfARecord) {
  set("T26", "ab    0123456789 xyz");
  ASSERT_EQ(stmt("CNV TEXT", "TST", "REC", "TST", "T26"), std::vector<uint32_t>{});
  int reg = 0;
  EXPECT_EQ(offsets(&reg), (std::vector<uint32_t>{0, 6, 17}));
  EXPECT_EQ(reg, 2);
  EXPECT_EQ(run_outcome(), "T");
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(value("A5", 5), "ab   ");
  EXPECT_EQ(value("A10", 10), "0123456789");
  EXPECT_EQ(value("A8", 8), "xyz     ");
}

// What the compiler refuses or skips, one row each.
TEST_F(ScCnvRun, CompileTable) {
  struct Row {
    const char* what;
    const char* verb;
    const char* ap1;
    const char* first;
    const char* ap2;
    const char* second;
    std::vector<uint32_t> msgs;
    const char* seq;  // the code of a clean compile
  } rows[] = {
      {"26 characters hold 5, 10 and 8 with their blanks", "CNV TEXT", "TST", "T26", "TST", "REC", {}, nullptr},
      {"25 characters do not", "CNV TEXT", "TST", "T25", "TST", "REC", {100690}, nullptr},
      {"two records", "CNV TEXT", "TST", "REC", "TST", "NUMREC", {101120}, nullptr},
      {"a record and a constant", "CNV TEXT", "TST", "REC", "", "ABC", {101120}, nullptr},
      {"a text with an edit mask", "CNV TEXT", "TST", "TM", "TST", "REC", {101120}, nullptr},
      {"a right-justified text", "CNV TEXT", "TST", "TR", "TST", "REC", {101120}, nullptr},
      {"a text whose justification byte is blank", "CNV TEXT", "TST", "TB", "TST", "REC", {}, nullptr},
      {"a number against a record", "CNV TEXT", "TST", "N4", "TST", "REC", {101120}, nullptr},
      {"two numbers", "CNV TEXT", "TST", "N4", "TST", "B2", {101120}, nullptr},
      {"an unknown application", "CNV TEXT", "TST", "T26", "ZZZ", "REC", {}, "ABORT"},
      {"a field from a text", "CNV TEXT", "TST", "N4", "TST", "T26", {}, "PRIME_TF IRA_1 IRA_2 CNV_TEXT"},
      {"a field from a constant", "CNV TEXT", "TST", "N4", "", "42", {}, "PRIME_TF IRA_1 CNST_2 CNV_TEXT"},
      {"a text from a field", "CNV TEXT", "TST", "T26", "TST", "N4", {}, "PRIME_TF IRA_1 IRA_2 CNV_TEXT"},
      {"a text narrower than the field's text", "CNV TEXT", "TST", "C1", "TST", "N4", {100690}, nullptr},
      {"CNV PORT goes the same way", "CNV PORT", "TST", "T26", "TST", "NUMREC", {}, nullptr},
      {"CNV FLT compiles into nothing", "CNV FLT", "TST", "N4", "TST", "A10", {}, ""},
      {"CNV ZONE compiles into nothing", "CNV ZONE", "TST", "N4", "TST", "A10", {}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    EXPECT_EQ(stmt(r.verb, r.ap1, r.first, r.ap2, r.second), r.msgs);
    if (r.seq != nullptr) {
      EXPECT_EQ(sequence(), r.seq);
    }
  }
}

// A number (11 characters of text) and a logic value: CNV TEXT in display
// form, CNV PORT in the portable form ("1" for true); a member that fails
// to convert back sets the level false, and a later member that converts
// keeps it false.
TEST_F(ScCnvRun, PortableFormAndAFailureThatStays) {
  struct Row {
    const char* verb;
    const char* want;
  } rows[] = {{"CNV TEXT", "-42         Y"}, {"CNV PORT", "-42         1"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.verb);
    TearDown();
    SetUp();
    uint8_t n[4];
    put_le32(n, uint32_t(-42));
    set("N4", std::string(reinterpret_cast<const char*>(n), 4));
    set("L1", "1");
    ASSERT_EQ(stmt(r.verb, "TST", "T26", "TST", "NUMREC"), std::vector<uint32_t>{});
    EXPECT_EQ(run_outcome(), "T");
    EXPECT_EQ(value("T26", 26), std::string(r.want) + std::string(26 - std::strlen(r.want), ' '));
  }
  TearDown();
  SetUp();
  set("T26", "abc" + std::string(9, ' ') + "Y");
  set("L1", "0");
  ASSERT_EQ(stmt("CNV TEXT", "TST", "NUMREC", "TST", "T26"), std::vector<uint32_t>{});
  EXPECT_EQ(run_outcome(), "F");
  EXPECT_EQ(value("L1", 1), "1");  // the second member still converted
}

// CNV BIN's edge cases, compiled and run: the constant's text, the code's
// width and the destination's room.
TEST_F(ScCnvRun, BinaryCodeTable) {
  auto le = [](uint32_t v, size_t n) {
    uint8_t b[4];
    put_le32(b, v);
    return std::string(reinterpret_cast<const char*>(b), n);
  };
  struct Row {
    const char* what;
    const char* dst;
    const char* ap2;
    const char* src;
    std::string src_bytes;
    std::vector<uint32_t> msgs;  // at compile
    uint32_t raised;             // at run
    std::string want;            // the destination's bytes after a clean run
  } rows[] = {
      {"\" -12 \" passes -12", "CODE4", "", " -12 ", "", {}, 0, le(uint32_t(-12), 4)},
      {"\"1 2\" is no number", "CODE4", "", "1 2", "", {102320}, 0, ""},
      {"4294967295 is the largest", "CODE4", "", "4294967295", "", {}, 0, le(0xFFFFFFFFu, 4)},
      {"4294967296 is too large", "CODE4", "", "4294967296", "", {200120}, 0, ""},
      {"code 200 into two bytes", "B2", "TST", "C1", "\xC8", {}, 0, le(200, 2)},
      {"code 200 with scale 2", "B2S", "TST", "C1", "\xC8", {}, 0, le(20000, 2)},
      {"256 into one byte", "B1", "TST", "C2", std::string("\x00\x01", 2), {}, 300540, ""},
      {"a text of 6 characters", "B2", "TST", "C6", "", {102250}, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    if (!r.src_bytes.empty()) set(r.src, r.src_bytes);
    ASSERT_EQ(stmt("CNV BIN", "TST", r.dst, r.ap2, r.src), r.msgs);
    if (!r.msgs.empty()) continue;
    run();
    EXPECT_EQ(raised(), r.raised);
    if (r.raised == 0) {
      EXPECT_EQ(value(r.dst, r.want.size()), r.want);
    }
  }
}

}  // namespace
