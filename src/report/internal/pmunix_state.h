// The state of pmunix.cpp that its test seams (pmunix_testseam.cpp) reset:
// only pmunix.cpp and the seams include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmunix_state {

// Set by pm_bld when KIVO_427_PRINT_FILES is set; never cleared.
extern uint8_t do_old_style_cr_ctl;
// Where read-back stands in its read-ahead buffer, and what the buffer holds.
extern size_t g_buf_pos;
extern size_t g_buf_cnt;

}  // namespace pmunix_state
