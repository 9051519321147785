// The money loop of the interpreter benchmark (tests/support/money_loop.h),
// written by the data-directory loader, compiled through the loader's
// front door and run by the interpreter: TOTAL comes out exact, to the
// cent, as decimal arithmetic with rounding half up gives it.
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "mkdata.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/money_loop.h"
#include "support/wmstart.h"

namespace {

class MoneyLoopRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fm.ok());
    com->com_conn = 5;  // internal faults logged, without the console
    loader_reset_for_tests();
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    com->com_no_db_traps = 1;
    ASSERT_EQ(pc_init(), 1);
    ASSERT_EQ(rt_init(), 1);
    ASSERT_TRUE(start_window_manager());  // loading the process shows its first screen
  }
  void TearDown() override {
    end_window_manager();
    if (loop.pcb.module != nullptr) pi_free_data(&loop.pcb, 1);
    ii_reset_for_tests();
    rtinit_reset_for_tests();
    loader_reset_for_tests();
  }

  FmDataDir fm;
  MoneyLoop loop;
};

// Each row: turns, TOTAL as decimal arithmetic gives it (0.00 for no turn;
// 137 turns is the first wrap of AMOUNT past 999.99).
TEST_F(MoneyLoopRun, TheTotalIsExactToTheCent) {
  struct Case {
    int turns;
    const char* total;
  } cases[] = {{0, "0.00"}, {1, "0.53"}, {137, "4937.59"}, {138, "4938.23"}, {1000, "35144.26"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    TearDown();
    SetUp();
    std::string err;
    ASSERT_EQ(mkdata_load_text(money_loop_design(c.turns), &err), 1) << err;
    ASSERT_TRUE(loop.load()) << loop.pcb.result << " " << ut_dbg;
    ASSERT_EQ(loop.run(), uint32_t(INVOC_OK)) << ut_dbg;
    EXPECT_EQ(loop.total_text(), c.total);
    EXPECT_EQ(loop.total_cents(), money_loop_cents(c.turns));
    // A second run starts again from zero.
    ASSERT_EQ(loop.run(), uint32_t(INVOC_OK)) << ut_dbg;
    EXPECT_EQ(loop.total_text(), c.total);
  }
}

}  // namespace
