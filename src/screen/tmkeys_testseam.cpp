// The test seams of tmkeys.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmkeys_state.h"

namespace wm {

void tmkeys_reset_for_tests() {
  using namespace tmkeys_state;
  g.maps.clear();
  keymaps().reset();
}

}  // namespace wm
