// Robustness of the module tables and the instruction-block allocator:
// requests no table can hold end the compile with an internal fault, never
// a cut reference, a hang or a write past a block.
#include <gtest/gtest.h>

#include <string>

#include "compiler/internal/scinst.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pc_fixture.h"

namespace {

// Runs fn one scope level deeper, as a compile runs: the level's result.
template <class F>
uint32_t robust_in_level(F fn) {
  return MARK(MARK_PLAIN, [](void* arg) { (*static_cast<F*>(arg))(); }, &fn, ut_cleanup);
}

class RobustPc : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    ut_dbg[0] = '\0';
  }
  std::string fault() const { return ut_dbg; }
};

TEST_F(RobustPc, InstructionLongerThanABlockEndsTheCompile) {
  ScBlk sc{};
  ASSERT_EQ(sc_init_context(&sc), 1);
  uint32_t sizes[] = {2017, 2024, 70000};
  for (uint32_t size : sizes) {
    ut_dbg[0] = '\0';
    EXPECT_EQ(robust_in_level([&] { inst_alloc(size, nullptr, &sc); }), INVOC_FATAL) << size;
    EXPECT_NE(fault().find("cmpl_inst_alloc() - no room"), std::string::npos) << fault();
  }
  // The largest instruction a block holds still fits.
  uint8_t addr[4];
  EXPECT_NE(inst_alloc(2016, addr, &sc), nullptr);
  EXPECT_EQ(get_le16(addr), 1);
}

TEST_F(RobustPc, ConstantIdsNeverReachTheCommonAreaReferences) {
  ASSERT_EQ(pc_prep(&pc), 1);
  put_le16(pc.em + EM_CNST_CNT, 64998);
  const char v[] = "X";
  EXPECT_EQ(pc_put_cnst(pc.em, v, 1, 0), 64999u);
  EXPECT_EQ(robust_in_level([&] { pc_put_cnst(pc.em, v, 1, 0); }), INVOC_FATAL);
  EXPECT_NE(fault().find("too many constants"), std::string::npos) << fault();
  EXPECT_EQ(get_le16(pc.em + EM_CNST_CNT), 64999);
}

TEST_F(RobustPc, ConstantWithoutItsSubFileIsAnInternalFault) {
  const char v[] = "ABC";
  EXPECT_EQ(robust_in_level([&] { pc_put_cnst(pc.em, v, 3, 0); }), INVOC_FATAL);
  EXPECT_NE(fault().find("pc_put_cnst() - cnst file write"), std::string::npos) << fault();
  // A value that lies in the common area needs no sub-file.
  EXPECT_EQ(pc_put_cnst(pc.em, com->com_blanks, 3, 1), 65158u);
}

TEST_F(RobustPc, DataLayoutWithoutItsSubFileIsAnInternalFault) {
  uint8_t dlf[24] = {1, 'T', 'S', 'T', 5};
  EXPECT_EQ(robust_in_level([&] { add_dlf(&pc, dlf); }), INVOC_FATAL);
  EXPECT_NE(fault().find("bad dlf write"), std::string::npos) << fault();
}

TEST_F(RobustPc, HeadersOfTheOlderFormatAreNotOurs) {
  uint8_t em[kEmBlkSize] = {};
  for (auto [mark, ok] : {std::pair{0xF5, true}, {0xF4, false}, {0xF3, false}, {0xF2, false}, {0xF1, false}, {0xF0, false}, {0xEF, false}, {0x00, false}, {0xF6, false}}) {
    em[0] = uint8_t(mark);
    EXPECT_EQ(em_format_ok(em), ok) << mark;
  }
}

}  // namespace
