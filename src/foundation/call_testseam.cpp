// The test seams of call.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/call_state.h"

void call_reset_for_tests() {
  using namespace call_state;
  for (DynLib& l : libs)
    if (l.handle != nullptr) dlclose(l.handle);
  libs.clear();
  user_fn_handles.reset();
  for (int i = 0; i < UFN_COUNT; ++i) {
    user_fns[i].fn = nullptr;
    user_fn_handle[i] = 0;
  }
}
