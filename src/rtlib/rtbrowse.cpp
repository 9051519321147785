// The record position the report browse leaves for the input process it
// runs (rt_browse_buf): a copy of a key-0 value, empty when there is none.
#include <vector>

#include "rtlib/rtlib.h"
#include "rtlib/internal/rtbrowse_state.h"

using namespace rtbrowse_state;

namespace rtbrowse_state {
std::vector<uint8_t> g_browse_key;
}  // namespace

RtBrowseBuf rt_browse_buf() {
  if (g_browse_key.empty()) return {0, nullptr};
  return {uint16_t(g_browse_key.size()), g_browse_key.data()};
}

const uint8_t* rt_browse_pos(uint16_t* len) {
  const RtBrowseBuf b = rt_browse_buf();
  *len = b.len;
  return b.key;
}

void rt_set_browse_buf(const uint8_t* key, uint16_t len) {
  if (key == nullptr || len == 0) {
    g_browse_key.clear();
    return;
  }
  g_browse_key.assign(key, key + len);
}

void rt_clr_browse_buf() { g_browse_key.clear(); }
