// The client's own requests the server answers while it waits for a
// message (tmnet_srv.h): option names and numbers, and the designer's
// requests, which this build has no image editor for.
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

// Reads and drops `n` bytes of a request, through a small buffer.
int drop(tmnet_conn* conn, uint16_t code, uint32_t n) {
  uint8_t b[2048];
  for (uint32_t left = n; left > 0;) {
    const uint32_t k = std::min<uint32_t>(left, sizeof b);
    if (!tmnet_recv_msg(conn, code, k, b)) return 0;
    left -= k;
  }
  return 1;
}

// A designer request of a fixed size, consumed without effect; the lists
// get no answer.
template <uint16_t Code, uint32_t Size>
int consume(tmnet_conn* conn, uint32_t) {
  tmnet_dbg_log(1, "srv_designer: request %d consumed, no image editor", Code);
  return drop(conn, Code, Size);
}

// The edit command: a 4-byte length and that many bytes of properties.
int consume_edit_cmd(tmnet_conn* conn, uint32_t) {
  uint8_t n[4];
  if (!tmnet_recv_msg(conn, TMNET_MSG_GUI_EDIT_CMD, sizeof n, n)) return 0;
  tmnet_dbg_log(1, "srv_gui_edit_cmd: %u bytes consumed, no image editor", get_be32(n));
  return drop(conn, TMNET_MSG_GUI_EDIT_CMD, get_be32(n));
}

// An interrupt has no payload; one that carries some is kept in step.
int serve_interrupt(tmnet_conn* conn, uint32_t len) {
  if (!drop(conn, TMNET_MSG_RAW, len)) return 0;
  tmnet_srv_interrupt();
  return 1;
}

}  // namespace

void tmnet_srv_install_requests() {
  tmnet_set_request_handler(TMNET_MSG_INTERRUPT, serve_interrupt);
  tmnet_set_request_handler(TMNET_MSG_GET_OPT, tmnet_srv_get_opt);
  tmnet_srv_install_designer_requests();
}

void tmnet_srv_install_designer_requests() {
  tmnet_set_request_handler(TMNET_MSG_GET_APPS, consume<TMNET_MSG_GET_APPS, 0>);
  tmnet_set_request_handler(TMNET_MSG_GET_FILES, consume<TMNET_MSG_GET_FILES, 3>);
  tmnet_set_request_handler(TMNET_MSG_GET_FIELDS, consume<TMNET_MSG_GET_FIELDS, 11>);
  tmnet_set_request_handler(TMNET_MSG_ADD_ITEM, consume<TMNET_MSG_ADD_ITEM, 27>);
  tmnet_set_request_handler(TMNET_MSG_MOVE_ITEM, consume<TMNET_MSG_MOVE_ITEM, 4>);
  tmnet_set_request_handler(TMNET_MSG_RESIZE_ITEM, consume<TMNET_MSG_RESIZE_ITEM, 6>);
  tmnet_set_request_handler(TMNET_MSG_DEFER_EDIT, consume<TMNET_MSG_DEFER_EDIT, 5>);
  tmnet_set_request_handler(TMNET_MSG_GUI_EDIT_CMD, consume_edit_cmd);
}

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
