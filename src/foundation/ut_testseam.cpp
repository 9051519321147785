// The test seams of ut.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/ut_state.h"

void ut_reset_for_tests() {
  using namespace ut_state;
  reset_handles.reset();
  tmp_str = {};
  cur_resgroup = nullptr;
  for (resgroup* g : all_groups()) {
    std::free(g->name);
    std::free(g->pools);
    std::free(g->fm);
    std::free(g);
  }
  all_groups().clear();
  ut_init();
}
