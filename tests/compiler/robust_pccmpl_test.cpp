// Compiles repeated: what a compile leaves behind is only its module. The
// design files' handles end with each compile; a failed compile leaves its
// error records and nothing of its design files either.
#include <gtest/gtest.h>

#include "pccmpl_fixture.h"

namespace {

class RobustPcCmpl : public PcCmpl {
 protected:
  // The file-manager handles a module's header names.
  static size_t module_handles(const uint8_t* em) {
    size_t n = 0;
    for (int s = 0; s < kEmSubs; ++s) n += get_le32(em + em_handle_off(EmSub(s))) != 0;
    for (int off : {int(EM_PCF_KEY_H), int(EM_SUM_H), int(EM_SCAN_H), int(EM_TOC_H), int(EM_TRAP_H)})
      n += get_le32(em + off) != 0;
    return n;
  }
};

TEST_F(RobustPcCmpl, RepeatedCompilesKeepOnlyTheirModules) {
  constexpr int kCompiles = 50;
  for (int i = 0; i < kCompiles; ++i) {
    SCOPED_TRACE(i);
    bool fail = i % 2 == 1;
    pc_standin_reset();
    if (fail) pc_standin_fail("pc_wdgt", 101000);
    size_t before = fm_arb_handles.live();
    uint32_t level = com->com_scope_lvl;
    start(i % 4 < 2 ? PT_SUBR : PT_MENU, i % 4 < 2 ? "CHECKS" : "ORDERS");
    ASSERT_EQ(pc_cmpl(&pc), fail ? 0 : 1);
    EXPECT_EQ(fm_arb_handles.live() - before, module_handles(pc.em));
    EXPECT_EQ(com->com_scope_lvl, level);
  }
}

}  // namespace
