// What of odio.cpp its test seams (odio_testseam.cpp) reach: only odio.cpp
// and the seams include this header.
#pragma once

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod_dm.h"

namespace odio_state {

// Frees an id, its password and database name wiped first.
void free_sbid(sbid* id);
// The last stream number given (sb_attach).
extern uint32_t g_strm_no;

}  // namespace odio_state
