// Framing, the receive loop and its served requests, pairs and counted
// strings (tmnet_msg.h).
#include "screen/internal/tmnet_msg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_pool.h"
#include "screen/internal/tmnet_msg_state.h"

using namespace tmnet_msg_state;

namespace tmnet_msg_state {

// Holds for one receive only; -1 is the value between uses.
int g_recv_timeout = -1;
// Parallel to kTmnetRequests: a handler has the same index as its code.
TmnetRequestHandler g_handlers[std::size(kTmnetRequests)] = {};

uint16_t code_of(uint16_t type) { return uint16_t(type & kTmnetCodeMask); }

// RAW never has a header. Other types get one when the flag asks for it, or always when packet
// headers are switched on, so both ends need the same setting.
bool has_header(uint16_t type) {
  return code_of(type) != TMNET_MSG_RAW && ((type & TMNET_MSG_HEADER) != 0 || tmnet_packet_headers());
}

// A LOGIN's pieces hold a password and a reconnect id: never dumped.
bool dumped(uint16_t type) { return code_of(type) != TMNET_MSG_LOGIN; }

int descriptor(const tmnet_conn* conn) { return conn->sock >= 0 ? conn->sock : conn->pipe_wr; }

int request_index(uint8_t code) {
  for (size_t i = 0; i < std::size(kTmnetRequests); ++i)
    if (kTmnetRequests[i] == code) return int(i);
  return -1;
}

// The index of a request this process serves now, else -1.
int served_request(uint8_t code) {
  const int i = request_index(code);
  // Outside the engine role no request is served, and its header reaches the caller of
  // tmnet_recv_msg as an ordinary message.
  if (i < 0 || tmnet_role() != TMNET_ROLE_ENGINE) return -1;
  if (code == TMNET_MSG_INTERRUPT || code == TMNET_MSG_GET_OPT) return i;
  return tmnet_srv_check_feature(TMNET_FEATURE_GUI) ? i : -1;
}

// Bytes handed back to one connection (tmnet_unread): every receive reads
// them before the connection's own.
const tmnet_conn* g_held_conn = nullptr;
// Belongs to g_held_conn alone; reads on other connections pass it by.
std::vector<uint8_t> g_held;

// readn, the bytes handed back first; a message begun from them waits for
// its rest as any message does.
int read_bytes(tmnet_conn* conn, int len, void* buf, int timeout, bool dump) {
  // With 3 bytes held and 8 wanted, 3 are copied and the other 5 are read without the caller's
  // timeout. The result is len or 0, never a partial count.
  int got = 0;
  if (g_held_conn == conn && !g_held.empty() && len > 0) {
    got = std::min(len, int(g_held.size()));
    std::memcpy(buf, g_held.data(), size_t(got));
    g_held.erase(g_held.begin(), g_held.begin() + got);
    if (got == len) return len;
    timeout = -1;
  }
  const int rest = len - got;
  return readn(conn, rest, static_cast<uint8_t*>(buf) + got, timeout, dump) == rest ? len : 0;
}

}  // namespace

// New bytes go in front of those already held: handing back "CD" and then "AB" reads as "ABCD".
// Bytes held for another connection are dropped.
void tmnet_unread(const tmnet_conn* conn, const void* bytes, uint32_t len) {
  if (g_held_conn != conn) g_held.clear();
  g_held_conn = conn;
  const auto* b = static_cast<const uint8_t*>(bytes);
  g_held.insert(g_held.begin(), b, b + len);
}

void tmnet_unread_clear() {
  g_held_conn = nullptr;
  g_held.clear();
}

// Eight bytes: the length in big-endian order, the type and three zeros. A length of 300 starts 00
// 00 01 2C.
void tmnet_hdr_put(uint8_t* p, const tmnet_msg_hdr& h) {
  put_be32(p, h.len);
  p[4] = h.type;
  p[5] = p[6] = p[7] = 0;
}

tmnet_msg_hdr tmnet_hdr_get(const uint8_t* p) {
  tmnet_msg_hdr h;
  h.len = get_be32(p);
  h.type = p[4];
  return h;
}

int tmnet_send_msg(tmnet_conn* conn, uint16_t type, uint32_t len, const void* buf) {
  const bool header = (type & TMNET_MSG_HEADER) != 0;
  tmnet_dbg_log(1, "tmnet_send_msg: servfd = %d, type = %d%c, len = %u", descriptor(conn), code_of(type),
                header ? 'H' : ' ', len);
  if (has_header(type)) {
    uint8_t hdr[kTmnetHdrSize];
    tmnet_hdr_put(hdr, {len, uint8_t(code_of(type))});
    if (writen(conn, int(kTmnetHdrSize), hdr, dumped(type)) != int(kTmnetHdrSize)) {
      tmnet_dbg_log(2, "tmnet_send_msg: writen failed!");
      return 0;
    }
  }
  // A header may go out alone while still stating len, which lets the body follow in separate RAW
  // messages.
  if (buf == nullptr || len == 0) return 1;
  if (writen(conn, int(len), buf, dumped(type)) != int(len)) {
    tmnet_dbg_log(2, "tmnet_send_msg: writen( 2 ) failed!");
    return 0;
  }
  return 1;
}

void tmnet_set_recv_timeout(int seconds) { g_recv_timeout = seconds; }

int tmnet_recv_msg(tmnet_conn* conn, uint16_t type, uint32_t len, void* buf, uint32_t* full_len) {
  // Taken and reset before anything is read, so a failed receive cannot leave the timeout to the
  // next one.
  const int timeout = g_recv_timeout;
  g_recv_timeout = -1;
  const bool dump = dumped(type);
  if (!has_header(type)) {
    if (len == 0) return 1;
    if (read_bytes(conn, int(len), buf, timeout, dump) != int(len)) {
      tmnet_dbg_log(2, "tmnet_recv_msg: readn( 3 ) failed");
      return 0;
    }
    return 1;
  }
  const uint16_t want = code_of(type);
  tmnet_dbg_log(2, "tmnet_recv_msg: type = %d%c", want, (type & TMNET_MSG_HEADER) != 0 ? 'H' : ' ');
  tmnet_msg_hdr h;
  // Served requests are handled in between, so the caller sees only the message it waits for. A
  // handler must read its whole body, or the rest would be taken for the next header.
  for (;;) {
    uint8_t raw[kTmnetHdrSize];
    if (read_bytes(conn, int(kTmnetHdrSize), raw, timeout, dump) != int(kTmnetHdrSize)) {
      tmnet_dbg_log(2, "tmnet_recv_msg: readn failed!");
      return 0;
    }
    h = tmnet_hdr_get(raw);
    const int i = served_request(h.type);
    if (i < 0) break;
    if (g_handlers[i] == nullptr) {
      tmnet_dbg_log(2, "tmnet_recv_msg: no handler for request %d", h.type);
      return 0;
    }
    if (!g_handlers[i](conn, h.len)) return 0;
  }
  // Reports type and length only; the body is still unread and the caller has to fetch it.
  if (want == TMNET_MSG_ANY) {
    if (buf != nullptr) *static_cast<uint8_t*>(buf) = h.type;
    if (full_len != nullptr) *full_len = h.len;
    return 1;
  }
  // The header is already consumed here, so the caller cannot retry with another type.
  if (h.type != want) {
    tmnet_dbg_log(2, "recv_msg: Packet Header Error, expected %d, got %d", want, h.type);
    return 0;
  }
  if (full_len != nullptr) *full_len = h.len;
  // Reads the caller's len, not the length in the header; a caller that must notice a difference
  // passes full_len.
  if (len > 0) {
    if (read_bytes(conn, int(len), buf, -1, dump) != int(len)) {
      tmnet_dbg_log(2, "tmnet_recv_msg: readn( 2 ) failed");
      return 0;
    }
    return 1;
  }
  // With len 0 the buffer receives the low 16 bits of the header's length: 0x12345 is stored as
  // 0x2345.
  if (buf != nullptr) {
    const uint16_t low = uint16_t(h.len & 0xFFFF);
    std::memcpy(buf, &low, sizeof low);  // host order, as the callers read it
  }
  return 1;
}

// Fills buf with blanks and adds no NUL; the result is the number of bytes kept, or -1. The type
// serves only the log, since the reads are RAW.
int tmnet_recv_str(tmnet_conn* conn, uint16_t type, size_t size, char* buf) {
  std::memset(buf, ' ', size);
  uint8_t n[2];
  if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, 2, n)) return -1;
  const size_t sent = get_be16(n);
  const size_t kept = std::min(sent, size);
  if (sent > size)
    tmnet_dbg_log(1, "tmnet_recv_str(): trying to receive more data than string can hold, msgtype=%d strlen=%zu, "
                  "recvlen=%zu", code_of(type), size, sent);
  if (kept > 0 && !tmnet_recv_msg(conn, TMNET_MSG_RAW, uint32_t(kept), buf)) return -1;
  // The surplus would otherwise be read as the next message.
  char drop[512];
  // For a size of 8 and 600 bytes sent, 8 are kept and 592 are dropped in reads of 512 and 80.
  for (size_t left = sent - kept; left > 0;) {
    const size_t n1 = std::min(left, sizeof drop);
    if (!tmnet_recv_msg(conn, TMNET_MSG_RAW, uint32_t(n1), drop)) return -1;
    left -= n1;
  }
  return int(kept);
}

int tmnet_send_rc(tmnet_conn* conn, const uint32_t pair[2]) {
  uint8_t b[8];
  put_be32(b, pair[0]);
  put_be32(b + 4, pair[1]);
  return tmnet_send_msg(conn, TMNET_MSG_RC, sizeof b, b);
}

// On failure the pair keeps its old values.
int tmnet_recv_rc(tmnet_conn* conn, uint32_t pair[2]) {
  uint8_t b[8];
  if (!tmnet_recv_msg(conn, TMNET_MSG_RC, sizeof b, b)) return 0;
  pair[0] = get_be32(b);
  pair[1] = get_be32(b + 4);
  return 1;
}

bool tmnet_set_request_handler(uint16_t code, TmnetRequestHandler handler) {
  // Codes above 0xFF are refused first, because the cast would turn them into another code. A null
  // handler is accepted, but receiving that request then fails.
  const int i = code > 0xFF ? -1 : request_index(uint8_t(code));
  if (i < 0) return false;
  g_handlers[i] = handler;
  return true;
}

void tmnet_init() {
  tmnet_dbg_log_init();
  tmnet_pool_empty();
}
