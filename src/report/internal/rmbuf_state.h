// The state of rmbuf.cpp that its test seams (rmbuf_testseam.cpp) reset:
// only rmbuf.cpp and the seams include this header.
#pragma once

#include <cstddef>

#include "foundation/memory.h"
#include "report/internal/rmbuf.h"

namespace rmbuf_state {

extern HandleTable<RmBuf> g_bufs;      // sub-buffers named in "SR" records
extern HandleTable<uint8_t> g_snaps;   // snapshot texts named in widget records
extern int g_dump_calls;               // rm_dump_buf's running count

}  // namespace rmbuf_state
