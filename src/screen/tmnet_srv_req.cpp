// The client's own requests the server answers while it waits for a
// message (tmnet_srv.h): option names and numbers, the external form of a
// date typed into a date item, the data of a resource the widget tokens
// named; the token values and the designer's requests have homes of their
// own (tmnet_srv_tokens.cpp, tmnet_srv_design.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_tok.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wmdate.h"
#include "screen/internal/wmres.h"

namespace {

// The option request: number, name length, name area; answered in place.
constexpr size_t kOptNameArea = 124;
constexpr size_t kOptRequestSize = 8 + kOptNameArea;

// The date request: row, column and the universal date.
constexpr size_t kDateRequestSize = 2 + 16;
// The resource request and its answer.
constexpr size_t kResRequestSize = 24;
constexpr size_t kResAnswerSize = 20;
constexpr size_t kResEcho = 14;  // application, version, cache id, state
constexpr uint32_t kResPiece = 2048;

// The resources sent, read from the one buffer the largest has grown to.
std::vector<uint8_t> g_res_buffer;

// An interrupt has no payload; one that carries some is kept in step.
int serve_interrupt(tmnet_conn* conn, uint32_t len) {
  if (!tmnet_srv_drop(conn, TMNET_MSG_RAW, len)) return 0;
  tmnet_srv_interrupt();
  return 1;
}

}  // namespace

int tmnet_srv_drop(tmnet_conn* conn, uint16_t type, uint32_t n) {
  uint8_t b[2048];
  for (uint32_t left = n; left > 0;) {
    const uint32_t k = std::min<uint32_t>(left, sizeof b);
    if (!tmnet_recv_msg(conn, type, k, b)) return 0;
    left -= k;
  }
  return 1;
}

bool tmnet_srv_send_u32(tmnet_conn* conn, uint16_t type, uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  return tmnet_send_msg(conn, type, sizeof b, b) != 0;
}

bool tmnet_srv_recv_u32(tmnet_conn* conn, uint16_t type, uint32_t* v) {
  uint8_t b[4];
  if (!tmnet_recv_msg(conn, type, sizeof b, b)) return false;
  *v = get_be32(b);
  return true;
}

void tmnet_srv_install_requests() {
  tmnet_set_request_handler(TMNET_MSG_INTERRUPT, serve_interrupt);
  tmnet_set_request_handler(TMNET_MSG_GET_OPT, tmnet_srv_get_opt);
  tmnet_set_request_handler(TMNET_MSG_FORMAT_DATE, tmnet_srv_format_date);
  tmnet_set_request_handler(TMNET_MSG_GET_RESOURCE, tmnet_srv_get_resource);
  tmnet_set_request_handler(TMNET_MSG_GET_TOKENS, tmnet_srv_get_tokens);
  tmnet_set_request_handler(TMNET_MSG_GET_APPS, tmnet_srv_get_apps);
  tmnet_set_request_handler(TMNET_MSG_GET_FILES, tmnet_srv_get_files);
  tmnet_set_request_handler(TMNET_MSG_GET_FIELDS, tmnet_srv_get_fields);
  tmnet_set_request_handler(TMNET_MSG_ADD_ITEM, tmnet_srv_add_item);
  tmnet_set_request_handler(TMNET_MSG_MOVE_ITEM, tmnet_srv_move_item);
  tmnet_set_request_handler(TMNET_MSG_RESIZE_ITEM, tmnet_srv_resize_item);
  tmnet_set_request_handler(TMNET_MSG_DEFER_EDIT, tmnet_srv_defer_edit);
  tmnet_set_request_handler(TMNET_MSG_GUI_EDIT_CMD, tmnet_srv_gui_edit_cmd);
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

int tmnet_srv_format_date(tmnet_conn* conn, uint32_t) {
  tmnet_dbg_log(1, "srv_format_date: function started");
  uint8_t b[kDateRequestSize];
  if (!tmnet_recv_msg(conn, TMNET_MSG_FORMAT_DATE, sizeof b, b)) return 0;
  const char* raw = reinterpret_cast<const char*>(b + 2);
  tmnet_dbg_log(1, "srv_format_date: row=%d, col=%d, raw_date=%-16.16s", b[0], b[1], raw);
  // No date item there, or a date it cannot hold: length 0, the client's
  // text stays as typed.
  std::string text;
  wm::ItemInfo info;
  if (wm::wm_get_itm({b[0], b[1]}, &info, false) == 1 && wm_set_date(&info, raw) == 1) text = wm_item_shown(&info);
  const uint16_t len = uint16_t(std::min<size_t>(text.size(), 0xFFFF));
  tmnet_dbg_log(1, "srv_format_date: set_field: row=%d, col=%d, len=%d, value=[%-*.*s]", b[0], b[1], int(len),
                int(len), int(len), text.c_str());
  uint8_t a[4] = {b[0], b[1], 0, 0};
  put_be16(a + 2, len);
  if (!tmnet_send_msg(conn, TMNET_MSG_DATE_TEXT | TMNET_MSG_HEADER, sizeof a, a)) return 0;
  return len == 0 || tmnet_send_msg(conn, TMNET_MSG_DATE_TEXT, len, text.data());
}

int tmnet_srv_get_resource(tmnet_conn* conn, uint32_t) {
  tmnet_dbg_log(1, "srv_get_resource: started");
  uint8_t b[kResRequestSize];
  if (!tmnet_recv_msg(conn, TMNET_MSG_GET_RESOURCE, sizeof b, b)) return 0;
  const uint16_t number = get_be16(b + 14);
  const uint32_t context = get_be32(b + 16);
  const uint8_t type = b[20];
  tmnet_dbg_log(1, "srv_get_resource: ap=%-3.3s, ver==%-2.2s, cacheId=%-8.8s, state=%d, ctx=%8.8X, id=%d, type=%d",
                reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(b + 3),
                reinterpret_cast<const char*>(b + 5), b[13], context, number, type);
  uint8_t a[kResAnswerSize] = {};
  std::memcpy(a, b, kResEcho);
  a[kResEcho + 1] = 2;
  // The context is an id of the resources the tokens named; it counts only
  // with the number and type it was named with.
  uint32_t size = 0;
  TmnetResRef ref;
  uint8_t info[kWmResInfoSize];
  if (tmnet_res_lookup(context, &ref) && ref.number == number && ref.type == type && type >= kWmResModule &&
      type <= kWmResRecord && wm_get_res_info(&ref, info) == 1) {
    size = get_le32(info + kWmResInfoLen);
    if (size != 0) {
      if (g_res_buffer.size() < size) g_res_buffer.resize(size);
      if (wm_get_res(&ref, g_res_buffer.data(), uint32_t(g_res_buffer.size())) == 1)
        a[kResEcho] = info[kWmResInfoKind];
      else
        size = 0;
    }
  }
  put_be32(a + kResEcho + 2, size);
  const uint16_t answer = tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8) ? TMNET_MSG_GET_RESOURCE | TMNET_MSG_HEADER : TMNET_MSG_GET_RESOURCE;
  if (!tmnet_send_msg(conn, answer, sizeof a, a)) return 0;
  for (uint32_t at = 0; at < size; at += kResPiece)
    if (!tmnet_send_msg(conn, TMNET_MSG_RAW, std::min(kResPiece, size - at), g_res_buffer.data() + at)) return 0;
  tmnet_dbg_log(1, "srv_get_resource: exit");
  return 1;
}
