// The test seams of tmscript.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/tmscript_state.h"

namespace wm {

void tmscript_set_sleep_for_tests(void (*sleep_fn)(unsigned)) {
  using namespace tmscript_state;
  g.sleep_fn = sleep_fn;
}

void tmscript_reset_for_tests() {
  using namespace tmscript_state;
  if (g.snap != nullptr && g.snap != g.out) alog_close(g.snap);
  if (g.out != nullptr) alog_close(g.out);
  auto* sleep_fn = g.sleep_fn;
  g.~ScriptState();
  new (&g) ScriptState();
  g.sleep_fn = sleep_fn;
}

}  // namespace wm
