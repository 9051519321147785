// The test seams of audit.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/audit_state.h"

void audit_reset_for_tests() {
  using namespace audit_state;
  for (auto& [addr, s] : loggerHash) {
    if (s->chain) BIO_free_all(s->chain);
  }
  loggerHash.clear();
  unreachable.clear();
  stream_handles.reset();
  proc_records.clear();
  proc_handles.reset();
  user_id.clear();
  user_id_known = false;
  user_name.clear();
  com->com_audit = 0;
}
