// Stand-ins of the external drivers: the C-ISAM engine's mark of absence
// and what the registry makes of it.
#include <gtest/gtest.h>

#include "drivers/drivers.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"

namespace {

TEST(CIsamStandIn, EngineIsAbsentWhileBothGlobalsHoldItsMark) {
  EXPECT_EQ(isreclen, -999);
  EXPECT_EQ(iserrno, -999);
  EXPECT_EQ(vrms_present(), 0);
  const fms_fn* table = nullptr;
  ASSERT_EQ(vrms_init(&table), 1);
  ASSERT_NE(table, nullptr);
  fms_register(FMS_TYPE_CISAM, table);
  PFB pfb{};
  LFB lfb{};
  lfb.lfb_pfb = &pfb;
  pfb.pfb_kind = FI_KIND_DISK;
  EXPECT_EQ(fms_slct(&lfb, FMS_TYPE_CISAM), 0) << "bound, but no engine";
  // Either global changed by a loaded engine makes it present.
  for (int* g : {&isreclen, &iserrno}) {
    *g = 0;
    EXPECT_EQ(vrms_present(), 1);
    EXPECT_EQ(fms_slct(&lfb, FMS_TYPE_CISAM), 1);
    EXPECT_EQ(pfb.pfb_fms, table);
    EXPECT_EQ(pfb.pfb_fms_type, FMS_TYPE_CISAM);
    *g = -999;
  }
  fms_reset_for_tests();
}

}  // namespace
