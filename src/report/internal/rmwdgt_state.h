// The state of rmwdgt.cpp that its test seams (rmwdgt_testseam.cpp) reset:
// only rmwdgt.cpp and the seams include this header.
#pragma once

#include <cstdint>

namespace rmwdgt_state {

extern uint32_t g_next_id;  // the last widget id given (nxt_wdgt_id)

}  // namespace rmwdgt_state
