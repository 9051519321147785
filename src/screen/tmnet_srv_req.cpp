// The client's own requests the server answers while it waits for a
// message (tmnet_srv.h): option names and numbers.
#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/ut.h"
#include "screen/tmnet_log.h"
#include "screen/tmnet_msg.h"
#include "screen/tmnet_srv.h"

namespace {

// The option request: number, name length, name area; answered in place.
constexpr size_t kOptNameArea = 124;
constexpr size_t kOptRequestSize = 8 + kOptNameArea;

}  // namespace

int tmnet_srv_get_opt(tmnet_conn* conn, uint32_t) {
  uint8_t b[kOptRequestSize];
  if (!tmnet_recv_msg(conn, TMNET_MSG_GET_OPT, sizeof b, b)) return 0;
  char* name = reinterpret_cast<char*>(b + 8);
  const int32_t number = int32_t(get_be32(b));
  // A length beyond the name area is the area's.
  const size_t len = std::min<size_t>(get_be32(b + 4), kOptNameArea);
  tmnet_dbg_log(1, "srv_get_opt: len=%zu, opt=%d, nam=%.*s", len, number, int(len), name);
  if (get_be32(b + 8) == 0) {
    const char* found = ut_get_opt(nullptr, 0, number);
    std::memset(name, 0, kOptNameArea);
    std::memcpy(name, found, std::min(std::strlen(found), kOptNameArea));
  } else {
    put_be32(b, uint32_t(ut_get_opt(name, len, 0)));
  }
  tmnet_dbg_log(1, "srv_get_opt: name=%.*s, opt=%d", int(kOptNameArea), name, int32_t(get_be32(b)));
  return tmnet_send_msg(conn, TMNET_MSG_GET_OPT, sizeof b, b);
}
