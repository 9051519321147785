// The comparisons on damaged or extreme operands: a date comparison whose
// length word was lost still moves on, and set and pattern searches on
// empty or oversized operands stay within them.
#include <string>

#include "foundation/conversions.h"
#include "ii_move_fixture.h"

namespace {

Inst prime_level1() { return Inst(INST_PRIME_TF, kInstPrimeTfLen).u32(PRIME_TF_OFF_LEVEL, 2).u32(PRIME_TF_OFF_VALUE, TF_TRUE); }

}  // namespace

class RobustTst : public IiMoveFixture {};

TEST_F(RobustTst, ADateComparisonWithoutItsLengthMovesOnByItsFixedPart) {
  Inst dat(INST_IF_DAT, IF_DAT_OFF_MASKS);
  dat.u32(IF_DAT_OFF_LEVEL, 10).u8(IF_DAT_OFF_COUNT, 4).u8(IF_DAT_OFF_REL, 1).u8(IF_DAT_OFF_MODE, 1);
  for (int at : {int(IF_DAT_OFF_LEFT), int(IF_DAT_OFF_RIGHT)})
    dat.u16(at + DAT_BLK_OFF_LEN, 4).u8(at + DAT_BLK_OFF_TYPE, kElemDateBg).u8(at + DAT_BLK_OFF_HI, PART_CC).u8(at + DAT_BLK_OFF_LO, PART_DD);
  uint8_t l[4] = {}, r[4] = {};  // two zero dates
  EXPECT_EQ(exec({dat, prime_level1()}, {l, r, nullptr, nullptr}), 0u);
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_TRUE);
  EXPECT_EQ(GET_TF(2, &ctx.tf_msk), TF_TRUE);
}

TEST_F(RobustTst, SearchesStayWithinTheirOperands) {
  struct Case {
    uint16_t op;
    std::string text, pat;
    uint32_t want;
  } cases[] = {
      {INST_IF_IN, "", "", TF_FALSE},
      {INST_IF_IN, "", "A", TF_FALSE},
      {INST_IF_EX, "A", std::string(3000, 'A'), TF_TRUE},
      {INST_IF_IN, std::string(3000, '_') + "X", std::string(2999, ' ') + "X", TF_TRUE},
      {INST_IF_REGEX, std::string("A\0B", 3), "B", TF_FALSE},  // the text ends at its first NUL
      {INST_IF_REGEX, "", "^$", TF_TRUE},
  };
  for (Case& c : cases) {
    uint16_t pos = 0;
    Inst i(c.op, kInstIfPatternLen);
    i.u32(PAT_OFF_LEVEL, 10).u16(PAT_OFF_TEXT_LEN, uint16_t(c.text.size())).u16(PAT_OFF_PAT_LEN, uint16_t(c.pat.size())).u8(PAT_OFF_MODE, 1);
    EXPECT_EQ(exec({i}, {reinterpret_cast<uint8_t*>(c.text.data()), reinterpret_cast<uint8_t*>(c.pat.data()),
                         reinterpret_cast<uint8_t*>(&pos), nullptr}),
              0u);
    EXPECT_EQ(GET_TF(10, &ctx.tf_msk), c.want) << c.op << " " << c.text.size() << " " << c.pat.size();
  }
}
