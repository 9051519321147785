// "SHOW MORE MESSAGES" of "0LA": the window manager's show runs it for a
// process whose operator asked for the rest of its messages, as a detached
// INPUT process invoked by that process on the show's surfaces. Until the
// installation's description carries the process, a stand-in of the
// system-process registry shows the show's message file in a message box.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The runner the show calls (wm_on_more_msgs).
void pi_show_more_msgs(const wm::ShowProc& proc, wm::Tsrf* phys, wm::Tsrf* log);
// The registry's stand-in: the message file of the running show
// (wm_msg_arb) in a message box.
uint32_t pi_sys_show_more_msgs(uint8_t* invoc);
