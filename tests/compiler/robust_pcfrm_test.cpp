// Robustness of the frame and child compiles: look-ups without a compile
// block and a CHILD record with an invocation type the runtime does not
// know end the compile with an internal fault, never a read through a
// null block or a child the runtime cannot start.
#include <gtest/gtest.h>

#include <string>

#include "compiler/internal/pcchld.h"
#include "compiler/internal/pcfrm.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "pcfrm_fixture.h"

namespace {

template <class F>
uint32_t in_level(F fn) {
  return MARK(MARK_PLAIN, [](void* arg) { (*static_cast<F*>(arg))(); }, &fn, ut_cleanup);
}

class RobustPcFrm : public PcFrmTest {
 protected:
  void SetUp() override {
    PcFrmTest::SetUp();
    ut_dbg[0] = '\0';
  }
  std::string fault() const { return ut_dbg; }
};

TEST_F(RobustPcFrm, LookupsWithoutACompileBlockEndTheCompile) {
  uint8_t rec[kCfrmSize] = {};
  struct Case {
    const char* text;
    void (*call)(uint8_t*);
  };
  const Case cases[] = {
      {"NULL pc pointer - pc_find_cfrm()", [](uint8_t*) { (void)pc_find_cfrm(nullptr, 1, 1); }},
      {"NULL pc pointer - pc_find_cimg()", [](uint8_t* r) { (void)pc_find_cimg(nullptr, r, 1); }},
      {"NULL pc pointer - pc_find_cchld()", [](uint8_t* r) { (void)pc_find_cchld(nullptr, r, nullptr, 1, 0); }},
  };
  for (const Case& c : cases) {
    ut_dbg[0] = '\0';
    EXPECT_EQ(in_level([&] { c.call(rec); }), uint32_t(INVOC_FATAL)) << c.text;
    EXPECT_NE(fault().find(c.text), std::string::npos) << fault();
  }
}

TEST_F(RobustPcFrm, UnknownInvocationTypeEndsTheCompile) {
  design("process TST 01 MENU BADINV stamp=9000,700\nfile FRAME TST 01\n" + frame_line(PT_MENU, "BADINV", 1, 1) +
         "file CHILD TST 01\n" + child_line(PT_MENU, "BADINV", 1, 1, 0, 0, 1, PT_INPUT, "LINES", "83=u8:3"));
  EXPECT_EQ(compile(PT_MENU, "BADINV"), 0);
  EXPECT_NE(fault().find("pc_chld() - invalid invocation type"), std::string::npos) << fault();
  EXPECT_TRUE(recs(PCS_CCHLD, kCchldSize).empty());
}

}  // namespace
