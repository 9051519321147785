// The test seams of odio.cpp that drivers_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio_state.h"

#include <cstdlib>

#include "foundation/services.h"

using namespace odio_state;

void odio_reset_for_tests() {
  SbModule& m = od_mod;
  for (sbid* id = m.idlist; id != nullptr;) {
    sbid* next = id->next;
    free_sbid(id);
    id = next;
  }
  std::free(m.cmd_buf);
  if (m.log != nullptr) alog_close(m.log);
  m = SbModule{};
  g_strm_no = 0;
  m.module = "ODIO.C";
  rsod_reset();
}

void odio_cache_seg_limit_for_tests(uint64_t bytes) { od_mod.cache_seg_limit = bytes; }

void odio_forget_for_tests() {
  od_mod = SbModule{};
  od_mod.module = "ODIO.C";
  g_strm_no = 0;
  rsod = RsodState{};
}
