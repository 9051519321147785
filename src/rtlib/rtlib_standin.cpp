// Stand-in for the rest of the runtime subroutine library: trace requests
// are recorded.
#include "rtlib/rtlib.h"

namespace {
bool g_trace_open;
}  // namespace

std::vector<std::string>& rtlib_standin_trace_calls() {
  static std::vector<std::string> calls;
  return calls;
}

int rt_trace(uint32_t event, uint32_t a, uint32_t b, const uint8_t* identity, uint32_t c) {
  std::string ap = identity ? std::string(reinterpret_cast<const char*>(identity), 3) : "   ";
  rtlib_standin_trace_calls().push_back(std::to_string(event) + " " + std::to_string(a) + " " + std::to_string(b) +
                                        " " + ap + " " + std::to_string(c));
  return 1;
}

bool rt_trace_is_open() { return g_trace_open; }
void rtlib_standin_set_trace_open(bool open) { g_trace_open = open; }
