// "SHOW MORE MESSAGES" run from a show (moremsgs.h).
#include "procrt/moremsgs.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/invoc.h"
#include "foundation/scope.h"
#include "procrt/procrt.h"
#include "session/la.h"

void pi_show_more_msgs(const wm::ShowProc& proc, wm::Tsrf* phys, wm::Tsrf* log) {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", 2, "SHOW MORE MESSAGES", 'k');  // an INPUT process
  inv[INVOC_KIND] = INVOC_TYPE_DET;
  put_le32(inv + INVOC_SRF, phys != nullptr ? phys->handle : 0);
  put_le32(inv + INVOC_WND, log != nullptr ? log->handle : 0);
  put_le32(inv + INVOC_PCB, proc.pcb);
  pi_exec(inv);
}

uint32_t pi_sys_show_more_msgs(uint8_t*) {
  uint32_t key = 0;
  la_show_msg(wm::wm_msg_arb(), &key);
  return INVOC_OK;
}
