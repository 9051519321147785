// The state of tmnet_log.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_log.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_log.h"
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"

namespace tmnet_log_state {

extern FILE* debug;
extern uint32_t debug_msk;
extern uint32_t msg_cnt;
extern bool packet_headers;
extern int g_pid;

}  // namespace tmnet_log_state
