// The state of tmnet_pipes.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_pipes.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_pipes.h"
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"

namespace tmnet_pipes_state {

constexpr size_t kRootMax = 255;
constexpr size_t kWakePathMax = kRootMax + 4;

extern std::string pipeRootSave;
extern std::string g_error;
extern uint64_t g_minute_ms;
bool take_alarm();
extern char wake_path[2][kWakePathMax];

}  // namespace tmnet_pipes_state
