// The state of btlock.cpp that its test seams (nativefs_testseam.cpp) reset and
// set: only btlock.cpp and the seams include this header.
#pragma once

#include "nativefs/internal/btlock.h"
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/osio.h"

namespace btlock_state {

extern unsigned g_wait_ms;
extern uint32_t g_wait_limit_s;
extern uint32_t g_session_no;
extern uint32_t g_stat_wnd;
extern std::string g_stat_buf;

}  // namespace btlock_state
