// Services of the runtime subroutine library used by the foundation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int rt_init();

// Writes the trace record of one event point; 1 or 0. Called only through
// TRACE_KIVO, which decides whether to trace. `identity` begins with the
// 3-character application id of the traced process.
int rt_trace(uint32_t event, uint32_t a, uint32_t b, const uint8_t* identity, uint32_t c);
// True while the session's trace file is open.
bool rt_trace_is_open();

// Test seams of the stand-in: the trace file counts as open when told so;
// each rt_trace call is recorded as "event a b AAA c".
void rtlib_standin_set_trace_open(bool open);
std::vector<std::string>& rtlib_standin_trace_calls();
