// The test seams of os.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os_state.h"

void os_reset_for_tests() {
  using namespace os_state;
  os_ready = 0;
  os_dump_ok = 0;
  os_err_guard = false;
  os_dusr = nullptr;
  os_first_fault.clear();
  std::memset(os_invoc_copy, 0, sizeof os_invoc_copy);
  std::memset(os_syserr, 0, sizeof os_syserr);
  std::memset(ss_session, ' ', sizeof ss_session);
  g_str_table.clear();
  g_str_table_ready = false;
}
