// The local terminal's start in a test's child on a pseudo-terminal.
#pragma once

#include "foundation/com.h"
#include "screen/tmunix.h"

// True when the terminal started and attached.
inline bool start_terminal() {
  com_fill();
  com->com_conn = 1;  // an internal fault comes back instead of asking the console
  com->com_detached = 0;
  wm::tm_reset_for_tests();
  if (wm::tm_init(0) == 0) return false;
  wm::tm_trm_attach(com->com_trm);
  return true;
}
