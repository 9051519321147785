// The C-ISAM driver's registration: the D-ISAM layer's globals start at 0,
// so the registry binds type 3; while both hold the engine's mark of
// absence (-999) it refuses the type.
#include <gtest/gtest.h>

#include "drivers/drivers.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"

namespace {

TEST(VrmsRegistry, BindsTypeThreeUnlessBothGlobalsMarkTheEngineAbsent) {
  EXPECT_EQ(isreclen, 0);
  EXPECT_EQ(iserrno, 0);
  EXPECT_EQ(vrms_present(), 1);
  const fms_fn* table = nullptr;
  ASSERT_EQ(vrms_init(&table), 1);
  ASSERT_NE(table, nullptr);
  fms_register(FMS_TYPE_CISAM, table);
  PFB pfb{};
  LFB lfb{};
  lfb.lfb_pfb = &pfb;
  pfb.pfb_kind = FI_KIND_DISK;
  EXPECT_EQ(fms_slct(&lfb, FMS_TYPE_CISAM), 1);
  EXPECT_EQ(pfb.pfb_fms, table);
  EXPECT_EQ(pfb.pfb_fms_type, FMS_TYPE_CISAM);
  isreclen = iserrno = -999;
  EXPECT_EQ(vrms_present(), 0);
  EXPECT_EQ(fms_slct(&lfb, FMS_TYPE_CISAM), 0) << "both globals mark the engine absent";
  iserrno = 0;
  EXPECT_EQ(vrms_present(), 1) << "one global alone does not";
  isreclen = 0;
  fms_reset_for_tests();
}

TEST(VrmsRegistry, TheVersionTextNamesTheProjectsOwnLayer) {
  std::string v = isversnumber();
  EXPECT_EQ(v.rfind("C-ISAM Version 1.0 (Kivo's own D-ISAM layer over SQLite ", 0), 0u) << v;
}

}  // namespace
