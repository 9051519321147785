// The test seams of wm1.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm1_state.h"

namespace wm {

void xwm_own_reset_for_tests() {
  using namespace wm1_state;
  // A memory manager reset since took the surfaces and windows with their
  // pool, a file manager reset the work files: they are forgotten, not
  // freed.
  const bool listed = g_xwm.surfaces.first != nullptr || g_xwm.windows.first != nullptr;
  if (listed && mm_find_pool(g_xwm.pool_name.c_str(), com->com_gbl_scope) == nullptr) {
    g_xwm.surfaces = UtList{};
    g_xwm.windows = UtList{};
  }
  if (fms_table(FMS_TYPE_MM) == nullptr) {
    g_xwm.surfaces = UtList{};
    g_xwm.windows = UtList{};
    g_xwm.trects = g_xwm.keymaps = nullptr;
  }
  while (g_xwm.surfaces.last != nullptr) wm_destroy_srf(static_cast<Tsrf*>(g_xwm.surfaces.last));
  while (g_xwm.windows.last != nullptr) free_wnd(static_cast<Twnd*>(g_xwm.windows.last));
  if (g_xwm.trects != nullptr) FM_CLOSE(g_xwm.trects, ARB_CLOSE_SCRATCH);
  if (g_xwm.keymaps != nullptr) FM_CLOSE(g_xwm.keymaps, ARB_CLOSE_SCRATCH);
  if (MmPool* p = mm_find_pool(g_xwm.pool_name.c_str(), com->com_gbl_scope)) mm_destroy_pool(p);
  g_xwm = Xwm{};
  srf_handles().reset();
  wnd_handles().reset();
  reg_handles().reset();
}

}  // namespace wm
