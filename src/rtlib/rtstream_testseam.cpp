// The test seams of rtstream.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtstream_state.h"

void rtstream_reset_for_tests() {
  using namespace rtstream_state;
  // Every stream still open is closed, so no descriptor outlives a test.
  while (!g_open.empty()) rt_stream_close(g_open.back());
  g_streams.reset();
  if (g_multi != nullptr) {
    g_curl->curl_multi_cleanup(g_multi);
    g_multi = nullptr;
  }
}
