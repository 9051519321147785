// The test seams of pb.cpp that executors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "executors/executors_testseam.h"
#include "executors/internal/pb_state.h"

void pb_set_next_ptr_for_tests(PbNextPtr fn) {
  using namespace pb_state;
  g.next_ptr = fn != nullptr ? fn : pb_get_nxt_ptr;
}

void pb_reset_for_tests() {
  using namespace pb_state;
  // Hidden queries of the ended session: their files went with it.
  for (PbQuery* q : g.hidden) pb_forget(q);
  g.hidden.clear();
  g.fqry_arb = nullptr;  // its file ended with the test's session
  g.fqry_scopes.clear();
  g.next_ptr = pb_get_nxt_ptr;
}
