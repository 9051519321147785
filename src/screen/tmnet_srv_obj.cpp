// Objects the server creates and drives on its client, and the URLs and
// client commands it opens there (tmnet_srv.h).
#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_utf8.h"

namespace {

// The argument type of an alpha argument.
constexpr uint32_t kArgAlpha = 11;
// The text's length travels in two bytes, so 65535 is the longest text a request or a URL can
// carry.
constexpr size_t kTextMax = 0xFFFF;
// The argument count travels in one byte.
constexpr size_t kArgsMax = 0xFF;

// The request's header: the text's length, the argument count and `last`.
bool send_head(tmnet_conn* conn, uint16_t type, const TmnetObjRequest& req, uint8_t last) {
  // Bytes 0-1 hold the text length big-endian, byte 2 the argument count, byte 3 the caller's
  // `last`. The casts cut silently, so fits() has to pass before this runs.
  uint8_t h[4];
  put_be16(h, uint16_t(req.text_len));
  h[2] = uint8_t(req.args.size());
  h[3] = last;
  return tmnet_send_msg(conn, type | TMNET_MSG_HEADER, sizeof h, h) &&
         tmnet_send_msg(conn, TMNET_MSG_RAW, uint32_t(req.text_len), req.text);
}

// The arguments, each an 8-byte type and length and its bytes; `utf8`
// transcodes alpha arguments for a UTF-8 client.
bool send_args(tmnet_conn* conn, const TmnetObjRequest& req, bool utf8, const char* who) {
  for (size_t i = 0; i < req.args.size(); ++i) {
    const TmnetObjArg& a = req.args[i];
    tmnet_dbg_log(1, "%s: arg%zu", who, i);
    uint32_t len = 0;
    if (a.alpha) {
      tmnet_dbg_log(1, "%s: ELEM_ALP_CONTIG", who);
      // The length announced is that of the transcoded bytes, since the client reads exactly that
      // many after the argument's header. An argument that is not alpha keeps length 0.
      len = utf8 ? uint32_t(tmnet_get_utf8_len(a.data, int32_t(a.len))) : a.len;
    }
    tmnet_dbg_log(1, "%s: type=%u Len=%u", who, a.alpha ? kArgAlpha : 0, len);
    uint8_t h[8];
    put_be32(h, a.alpha ? kArgAlpha : 0);
    put_be32(h + 4, len);
    if (!tmnet_send_msg(conn, TMNET_MSG_OBJ_ARG, sizeof h, h)) return false;
    // An empty or non-alpha argument is its 8-byte header alone; no message of bytes follows it.
    if (len == 0) continue;
    // The UTF-8 send takes the untranscoded length a.len, not len, because it transcodes the data
    // itself.
    const int sent = utf8 ? tmnet_send_utf8_msg(conn, TMNET_MSG_RAW, int32_t(a.len), a.data)
                          : tmnet_send_msg(conn, TMNET_MSG_RAW, len, a.data);
    if (!sent) return false;
  }
  return true;
}

// Whether the request fits its fields; for a UTF-8 client every alpha
// argument's transcoded length must be below the longest the length count
// of a transcoded text tells, so that the length sent counts the bytes
// that follow it.
bool fits(const TmnetObjRequest& req, bool utf8, const char* who) {
  bool ok = req.text_len <= kTextMax && req.args.size() <= kArgsMax;
  for (size_t i = 0; ok && utf8 && i < req.args.size(); ++i)
    ok = !req.args[i].alpha || tmnet_get_utf8_len(req.args[i].data, int32_t(req.args[i].len)) < int32_t(kTextMax);
  if (!ok) tmnet_dbg_log(2, "%s: the text, the arguments or an argument do not fit the request", who);
  return ok;
}

}  // namespace

// Sends the request, then takes an 8-byte answer: the handle, then the client's result code, which
// is returned. On a failure it returns -1 and leaves *handle untouched. Alpha arguments go
// untranscoded here, hence the false given to both fits() and send_args().
int32_t tmnet_srv_create_object(const TmnetObjRequest& req, uint32_t* handle) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  tmnet_dbg_log(1, "srv_create_object: create client object called");
  if (conn == nullptr || !fits(req, false, "srv_create_object")) return -1;
  tmnet_dbg_log(1, "srv_create_object: proto=( %zu )%*.*s", req.text_len, int(req.text_len), int(req.text_len),
                req.text);
  tmnet_dbg_log(1, "srv_create_object: argCnt=%zu", req.args.size());
  uint8_t a[8];
  if (!send_head(conn, TMNET_MSG_CREATE_OBJECT, req, 0) || !send_args(conn, req, false, "srv_create_object") ||
      !tmnet_recv_msg(conn, TMNET_MSG_OBJ_HANDLE, sizeof a, a))
    return -1;
  *handle = get_be32(a);
  tmnet_dbg_log(1, "srv_create_object: return_handle=%u", *handle);
  return int32_t(get_be32(a + 4));
}

int32_t tmnet_srv_invoke_method(TmnetObjRequest* req) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  tmnet_dbg_log(1, "srv_invoke_method: invoke client method called");
  // Cleared before anything can fail, so every early return, a void call's too, leaves a count of
  // 0.
  req->result_got = 0;
  const bool utf8 = tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8) != 0;
  if (conn == nullptr || !fits(*req, utf8, "srv_invoke_method")) return -1;
  // The header has one byte for the handle, so its low 8 bits are what the client gets.
  if (!send_head(conn, TMNET_MSG_INVOKE_METHOD, *req, uint8_t(req->handle)) ||
      !send_args(conn, *req, utf8, "srv_invoke_method"))
    return -1;
  // For a text starting with "void " no result is read; waiting for one here would take bytes of a
  // later message. The length test keeps memcmp inside a shorter text.
  if (req->text_len >= 5 && std::memcmp(req->text, "void ", 5) == 0) return 0;
  // The result code comes in the client's order, little-endian.
  uint8_t code[4], h[8];
  if (!tmnet_recv_msg(conn, TMNET_MSG_OBJ_RESULT, sizeof code, code) ||
      !tmnet_recv_msg(conn, TMNET_MSG_OBJ_ARG, sizeof h, h))
    return -1;
  const uint32_t len = get_be32(h + 4);
  // With len 300 and result_len 100, 100 bytes are stored and 200 dropped, so the next receive
  // starts on a message boundary. Without a result buffer all 300 are dropped.
  const uint32_t kept = req->result != nullptr ? std::min(len, req->result_len) : 0;
  if ((kept > 0 && !tmnet_recv_msg(conn, TMNET_MSG_RAW, kept, req->result)) ||
      !tmnet_srv_drop(conn, TMNET_MSG_RAW, len - kept))
    return -1;
  // Set only once the whole result is off the link; a failure midway leaves it 0 even if the
  // buffer was partly written.
  req->result_got = kept;
  return int32_t(get_le32(code));
}

// No answer is read, and the return is 1 whether or not the message went out.
int tmnet_srv_destroy_object(uint32_t handle) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  tmnet_dbg_log(1, "srv_destroy_object: destroy client object called");
  const uint8_t h[4] = {0, 0, 0, uint8_t(handle)};
  if (conn != nullptr) tmnet_send_msg(conn, TMNET_MSG_DESTROY_OBJECT | TMNET_MSG_HEADER, sizeof h, h);
  return 1;
}

// Takes one 8-byte message, the handle and then the value returned, both big-endian; on a failure
// *handle stays as it was.
int32_t tmnet_srv_wait_for_event(uint32_t* handle) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  tmnet_dbg_log(1, "srv_wait_for_object: wait for client object event");
  uint8_t b[8];
  if (conn == nullptr || !tmnet_recv_msg(conn, TMNET_MSG_RAW, sizeof b, b)) return -1;
  *handle = get_be32(b);
  return int32_t(get_be32(b + 4));
}

int tmnet_srv_load_url(const char* text, size_t len) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  tmnet_dbg_log(1, "srv_attach: Load URL function called");
  if (conn == nullptr) return 0;
  // Tested before the first send, so an overlong text leaves nothing half sent: 65535 bytes pass,
  // 65536 return 0.
  if (len > kTextMax) {
    tmnet_dbg_log(2, "srv_attach: a URL of %zu bytes does not fit its 2-byte length", len);
    return 0;
  }
  uint8_t n[2];
  put_be16(n, uint16_t(len));
  constexpr uint16_t t = TMNET_MSG_LOAD_URL;
  // Three messages in fixed order: an empty header, the length, the text. The first that fails
  // stops the rest.
  return tmnet_send_msg(conn, t | TMNET_MSG_HEADER, 0, nullptr) && tmnet_send_msg(conn, t, sizeof n, n) &&
                 tmnet_send_msg(conn, t, uint32_t(len), text)
             ? 1
             : 0;
}
