// The foundation never names the layers above it: the install functions of
// the file manager and the process runtime set what they do at a level's
// end and for a new resource group. Every test starts as the session does
// (program_install), so no level can end with its files left open.
#include <gtest/gtest.h>

#include "filemgr/internal/fmfi.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"

namespace {

TEST(LayerHooks, QueryStreamsThenFilesEndWithTheirLevel) {
  EXPECT_EQ(scope_clear_hook(SCOPE_CLEAR_QUERIES), &pi_clr_scope);
  EXPECT_EQ(scope_clear_hook(SCOPE_CLEAR_FILES), &fm_clr_scope);
  EXPECT_LT(SCOPE_CLEAR_QUERIES, SCOPE_CLEAR_FILES);
}

TEST(LayerHooks, ANewResourceGroupGetsTheFileManagersLists) {
  resgroup* g = ut_new_resgroup("LAYERS");
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->fm, nullptr);
  ut_reset_for_tests();
}

}  // namespace
