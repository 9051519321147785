// The client's clipboard (tmnet_srv.h): text written to it in pieces, and
// read back no further than the buffer the caller gave.
#include <algorithm>
#include <cstdint>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"

namespace {

constexpr uint32_t kClipVersion = 1;
constexpr size_t kClipPiece = 2048;

// The session's client when it agreed the clipboard, else null.
tmnet_conn* clipboard_client() {
  if (!tmnet_srv_check_feature(kTmnetFeatureClipboard)) return nullptr;
  return tmnet_conn_of(com->com_conn);
}

}  // namespace

int tmnet_srv_write_to_clipboard(const char* text, size_t len) {
  tmnet_conn* conn = clipboard_client();
  if (conn == nullptr || len > UINT32_MAX) return 0;
  tmnet_dbg_log(1, "srv_write_to_clipboard: Write Clipboard function called");
  constexpr uint16_t t = TMNET_MSG_CLIPBOARD_WRITE;
  if (!tmnet_send_msg(conn, t | TMNET_MSG_HEADER, 0, nullptr) || !tmnet_srv_send_u32(conn, t, kClipVersion) ||
      !tmnet_srv_send_u32(conn, t, uint32_t(len)))
    return 0;
  for (size_t at = 0; at < len; at += kClipPiece)
    if (!tmnet_send_msg(conn, t, uint32_t(std::min(kClipPiece, len - at)), text + at)) return 0;
  return 1;
}

int tmnet_srv_read_from_clipboard(char* buf, size_t size, size_t* len) {
  *len = 0;
  tmnet_conn* conn = clipboard_client();
  if (conn == nullptr) return 0;
  tmnet_dbg_log(1, "srv_read_from_clipboard: Read Clipboard function called");
  constexpr uint16_t t = TMNET_MSG_CLIPBOARD_READ;
  // Without a buffer the size goes as 0, so that the client sends no text
  // this side would leave in the stream.
  const uint32_t room = buf != nullptr ? uint32_t(std::min<size_t>(size, UINT32_MAX)) : 0;
  const uint8_t given = buf != nullptr ? 1 : 0;
  if (!tmnet_send_msg(conn, t | TMNET_MSG_HEADER, 0, nullptr) || !tmnet_srv_send_u32(conn, t, kClipVersion) ||
      !tmnet_srv_send_u32(conn, t, room) || !tmnet_send_msg(conn, t, 1, &given))
    return 0;
  uint8_t n[4];
  uint8_t answer[2];
  if (!tmnet_recv_msg(conn, t, sizeof n, n) || !tmnet_recv_msg(conn, t, sizeof answer, answer)) return 0;
  *len = get_be32(n);
  if (answer[1] != 1) return 0;
  // Never more than the buffer holds, whatever length the client states.
  const size_t want = std::min<size_t>(*len, room);
  for (size_t at = 0; at < want; at += kClipPiece)
    if (!tmnet_recv_msg(conn, t, uint32_t(std::min(kClipPiece, want - at)), buf + at)) return 0;
  return 1;
}
