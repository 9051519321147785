// The test seams of wm1_items.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wm1_items_state.h"

namespace wm {

void items_reset_for_tests() {
  using namespace wm1_items_state;
  // Every live item is in the index (a key is written once), so its
  // reference goes with it, even when its window was forgotten unreleased.
  for (const auto& [key, h] : itm_index()) delete itm_handles().find(h);
  itm_handles().reset();
  itm_index().clear();
}

}  // namespace wm
