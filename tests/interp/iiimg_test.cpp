// Image-family instructions the other families' code needs: LD_REG loads
// an address register with its immediate (RECEIVE loads register 2 with 0
// when no "RECEIVE RECORD" field describes the argument).
#include <gtest/gtest.h>

#include "ii_move_fixture.h"

namespace {

class IiImg : public IiMoveFixture {};

TEST_F(IiImg, LoadRegisterSetsOnlyItsRegister) {
  uint8_t a[4], b[4], c[4], d[4];
  const std::array<uint8_t*, 4> regs{a, b, c, d};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    const uint16_t op = uint16_t(INST_LD_REG_1 + 2 * n);
    ASSERT_EQ(exec({Inst(op, kInstLdRegLen).u32(LD_REG_OFF_VALUE, 0)}, regs), 0u);
    for (int r = 0; r < 4; ++r)
      EXPECT_EQ(ctx.reg[r], r == n ? nullptr : regs[size_t(r)]) << r + 1;
  }
}

}  // namespace
