// The state of tmnet_msg.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_msg.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_msg.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "foundation/coding.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_pool.h"

namespace tmnet_msg_state {

extern int g_recv_timeout;
extern TmnetRequestHandler g_handlers[std::size(kTmnetRequests)];

}  // namespace tmnet_msg_state
