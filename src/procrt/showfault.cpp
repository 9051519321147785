// The fault of a ready session (showfault.h).
#include "procrt/internal/showfault.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"

// Runs the input process "SHOW CASSERT" on a local copy of the running invocation, so pi_invoc
// itself is not rewritten here.
void pi_show_fault() {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", PT_INPUT, "SHOW CASSERT", 'k');
  inv[INVOC_KIND] = 0;  // SUB
  put_le32(inv + INVOC_SRF, com->com_cur_srf);
  put_le32(inv + INVOC_WND, com->com_cur_wnd);
  // Zero replaces whatever value the copy brought from pi_invoc.
  put_le32(inv + INVOC_PCB, 0);
  pi_exec(inv);
}
