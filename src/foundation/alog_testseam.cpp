// The test seams of alog.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/alog_state.h"

void alog_reset_for_tests() {
  using namespace alog_state;
  for (AlogChannel* ch : std::vector<AlogChannel*>(g_open)) alog_close(ch);
  g_records.clear();
  g_open.clear();
  g_handles.reset();
  g_warnings.reset();
  g_warning_texts.clear();
  g_kivoio = false;
  g_seq = 0;
  g_create = nullptr;
  g_write = nullptr;
  g_close = nullptr;
}
