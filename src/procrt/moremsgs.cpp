// "SHOW MORE MESSAGES" run from a show (moremsgs.h).
#include "procrt/internal/moremsgs.h"

#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "foundation/memory.h"
#include "procrt/internal/pisys.h"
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
  const uint32_t list = wm::wm_msg_arb();
  uint8_t rec[kLaListHead + kLaTextMax];
  if (la_list_rec(list, 0, rec, sizeof rec) != 0) {
    la_show_msg(list, &key);
    return INVOC_OK;
  }
  // A screen without messages: the key says that it has nothing to show.
  char text[kLaTextMax + 1];
  pi_sys_tell({la_get_str(text, sizeof text, kMsgNoHelp) != nullptr ? std::string(text) : la_words(kMsgNoHelp)});
  return INVOC_OK;
}
