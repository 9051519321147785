// The state of ls.cpp that its test seams (session_testseam.cpp) reset and
// set: only ls.cpp and the seams include this header.
#pragma once

#include "session/ls.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace ls_state {

extern key_t monitor_key;

}  // namespace ls_state
