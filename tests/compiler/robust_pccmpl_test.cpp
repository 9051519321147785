// Compiles repeated: what a compile leaves behind is only its module. The
// design files' handles end with each compile; a failed compile leaves its
// error records and nothing of its design files either.
#include <gtest/gtest.h>

#include "pcfrm_fixture.h"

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

// Compiles that pass (CHECKS, ORDERS) and compiles that fail: BADSTMT on a
// statement, BADFRM on its frame's image mode (0).
TEST_F(RobustPcCmpl, RepeatedCompilesKeepOnlyTheirModules) {
  design(std::string(kFrmFiles) + "process TST 01 MENU BADFRM stamp=9000,210\nfile FRAME TST 01\n" +
         frame_line(PT_MENU, "BADFRM", 1, 1, "66=u8:0"));
  struct Compile {
    uint8_t type;
    const char* proc;
    int ok;
  };
  const Compile compiles[] = {
      {PT_SUBR, "CHECKS", 1}, {PT_SUBR, "BADSTMT", 0}, {PT_MENU, "ORDERS", 1}, {PT_MENU, "BADFRM", 0}};
  constexpr int kCompiles = 50;
  for (int i = 0; i < kCompiles; ++i) {
    SCOPED_TRACE(i);
    const Compile& c = compiles[i % 4];
    size_t before = fm_arb_handles.live();
    uint32_t level = com->com_scope_lvl;
    start(c.type, c.proc);
    ASSERT_EQ(pc_cmpl(&pc), c.ok);
    if (c.ok == 0) {
      EXPECT_FALSE(errors().empty());
    }
    EXPECT_EQ(fm_arb_handles.live() - before, module_handles(pc.em));
    EXPECT_EQ(com->com_scope_lvl, level);
  }
}

}  // namespace
