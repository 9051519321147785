/*
 * Plays the client end of a tmnet session from a script: it connects, logs in if asked, answers
 * the server's messages and records the exchange as text. Start receives or sends one message at a
 * time, adds a transcript line for it and keeps the first failure. The step functions return an
 * empty string for success and otherwise say what went wrong. fakegui_run drives them in protocol
 * order: connection, login and TLS restart, then a key dialogue, the handshake with its shows, or
 * a plain exchange of bytes. The bodies that follow a service's header are shared by the
 * single-answer functions and the loop in fakegui_serve.
 */
#include "fakegui.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "screen/tmnet.h"
#include "screen/tmnet_tools.h"

namespace {

// Two uppercase digits a byte without separators, so the bytes 0A FF give "0AFF". The loop
// variable is unsigned because a negative char would be widened to an int and print as FFFFFFxx.
std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// What the session sends back: `expect` bytes, or all until it closes
// (expect 0); a server silent past the read limit ends the reading, the
// connection marked so.
std::string read_back(tmnet_conn* conn, size_t expect) {
  std::string got;
  char buf[4096];
  const int limit = tmnet_read_limit_ms();
  while (expect == 0 || got.size() < expect) {
    // Asking for no more than is still missing leaves whatever follows on the connection: with
    // expect 5000 and a full first read of 4096, the second asks for 904.
    size_t want = expect == 0 ? sizeof buf : std::min(sizeof buf, expect - got.size());
    // Bytes that OpenSSL has already decrypted no longer show on the socket. Polling while it
    // holds some could wait out the whole limit and mark a server silent whose data is at hand.
    const bool held = conn->ssl != nullptr && SSL_pending(conn->ssl) > 0;
    if (!held && !tmnet_wait_fd(conn->sock, POLLIN, limit)) {
      // fakegui_run looks at this flag at the end and reports the silence in place of any other
      // error.
      conn->state |= SOCK_STATE_SILENT;
      break;
    }
    int n = conn->ssl != nullptr ? SSL_read(conn->ssl, buf, int(want)) : int(read(conn->sock, buf, want));
    // A close and a read error both end the reading; what came before them is still returned, so
    // the caller has to judge by the length.
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

}  // namespace

namespace {

// Compares the whole value, so callers mask the flag bits off with kTmnetCodeMask first. The names
// are literals that nobody frees, and an unlisted code gives "?".
const char* type_name(uint16_t code) {
  switch (code) {
    case TMNET_MSG_REPLY: return "REPLY";
    case TMNET_MSG_RECONNECT: return "RECONNECT";
    case TMNET_MSG_INIT: return "INIT";
    case TMNET_MSG_ATTACH: return "ATTACH";
    case TMNET_MSG_RC: return "RC";
    case TMNET_MSG_FEATURE_EXCHANGE: return "FEATURE_EXCHANGE";
    case TMNET_MSG_PROCESS_ID: return "PROCESS_ID";
    case TMNET_MSG_FEATURE2_EXCHANGE: return "FEATURE2_EXCHANGE";
    case TMNET_MSG_FINISH: return "FINISH";
    case TMNET_MSG_KEYMAP: return "KEYMAP";
    case TMNET_MSG_INTERRUPT: return "INTERRUPT";
    case TMNET_MSG_CONSTANTS: return "CONSTANTS";
    case TMNET_MSG_GET_OPT: return "GET_OPT";
    case TMNET_MSG_GET_APPS: return "GET_APPS";
    case TMNET_MSG_GET_FILES: return "GET_FILES";
    case TMNET_MSG_GET_FIELDS: return "GET_FIELDS";
    case TMNET_MSG_ADD_ITEM: return "ADD_ITEM";
    case TMNET_MSG_MOVE_ITEM: return "MOVE_ITEM";
    case TMNET_MSG_RESIZE_ITEM: return "RESIZE_ITEM";
    case TMNET_MSG_DEFER_EDIT: return "DEFER_EDIT";
    case TMNET_MSG_GET_TOKENS: return "GET_TOKENS";
    case TMNET_MSG_GUI_EDIT_CMD: return "GUI_EDIT_CMD";
    case TMNET_MSG_GET_RESOURCE: return "GET_RESOURCE";
    case TMNET_MSG_FORMAT_DATE: return "FORMAT_DATE";
    case TMNET_MSG_DATE_TEXT: return "DATE_TEXT";
    case TMNET_MSG_SEND_FILE: return "SEND_FILE";
    case TMNET_MSG_RECV_FILE: return "RECV_FILE";
    case TMNET_MSG_LOAD_URL: return "LOAD_URL";
    case TMNET_MSG_CREATE_OBJECT: return "CREATE_OBJECT";
    case TMNET_MSG_INVOKE_METHOD: return "INVOKE_METHOD";
    case TMNET_MSG_DESTROY_OBJECT: return "DESTROY_OBJECT";
    case TMNET_MSG_OBJ_ARG: return "OBJ_ARG";
    case TMNET_MSG_OBJ_HANDLE: return "OBJ_HANDLE";
    case TMNET_MSG_OBJ_RESULT: return "OBJ_RESULT";
    case TMNET_MSG_CLIPBOARD_WRITE: return "CLIPBOARD_WRITE";
    case TMNET_MSG_CLIPBOARD_READ: return "CLIPBOARD_READ";
    case TMNET_MSG_RAW: return "RAW";
    case TMNET_MSG_REMAP: return "REMAP";
    default: return "?";
  }
}

// Whether a message of `type` travels behind a header.
bool with_header(uint16_t type) {
  // RAW goes bare whatever the mode. For the other types either the flag in the type or the
  // general packet header setting is enough.
  return (type & kTmnetCodeMask) != TMNET_MSG_RAW && ((type & TMNET_MSG_HEADER) != 0 || tmnet_packet_headers());
}

// Writes one transcript line: direction, number, name, then the optional parts. A null hdr_len
// means that no header travelled and leaves out "H len="; a pointer to 0 is different and prints
// "H len=0".
void line(std::string* t, char dir, uint16_t type, const uint32_t* hdr_len, const std::string& piece) {
  const uint16_t code = type & kTmnetCodeMask;
  *t += std::string(1, dir) + " " + std::to_string(code) + " " + type_name(code);
  if (hdr_len != nullptr) *t += " H len=" + std::to_string(*hdr_len);
  if (!piece.empty()) *t += " " + piece;
  *t += "\n";
}

// The session's start from the client's side, step by step.
class Start {
 public:
  // Keeps both pointers without owning them, so the connection and the transcript must outlive the
  // object. Its only state of its own is the first error, which is why each public function can
  // make a fresh one on a connection already in use.
  Start(tmnet_conn* conn, std::string* t) : conn_(conn), t_(t) {}

  // Receives `len` bytes of `type`; a header's length must be `len`.
  bool recv(uint16_t type, uint32_t len, uint8_t* buf, bool text = false) {
    uint32_t full = 0;
    const bool header = with_header(type);
    // A header with no body is read with a small local buffer in place of buf, so callers may pass
    // a one-byte dummy. The length it announced still arrives in full and is checked below.
    if (header && len == 0) {
      uint8_t low[2];
      if (!tmnet_recv_msg(conn_, type, 0, low, &full)) return fail(type, "not received");
    } else if (!tmnet_recv_msg(conn_, type, len, buf, &full)) {
      return fail(type, "not received");
    }
    // Checked only where a header travelled, since nothing else announces a length. On a mismatch
    // the message is already consumed and gets no transcript line; the error carries the length
    // found instead.
    if (header && full != len) return fail(type, "a header of length " + std::to_string(full));
    // Text stands in the transcript as it came, between quotes, and other data as hex. An empty
    // text still shows as a pair of quotes, while empty hex adds nothing to the line.
    std::string piece = text ? "\"" + std::string(reinterpret_cast<char*>(buf), len) + "\""
                             : hex(std::string(reinterpret_cast<char*>(buf), len));
    line(t_, '<', type, header ? &full : nullptr, piece);
    return true;
  }
  bool send(uint16_t type, uint32_t len, const void* buf) {
    uint32_t n = len;
    // The line is written before the send, so a message that fails to go out is still in the
    // transcript as the last thing tried.
    line(t_, '>', type, with_header(type) ? &n : nullptr, hex(std::string(static_cast<const char*>(buf), len)));
    return tmnet_send_msg(conn_, type, len, buf) != 0 || fail(type, "not sent");
  }
  bool send_u32(uint16_t type, uint32_t v) {
    // Numbers travel with the high byte first: 300 goes out as 00 00 01 2C.
    uint8_t b[4];
    put_be32(b, v);
    return send(type, 4, b);
  }
  // Empty until a recv or send has failed. recv_text refuses an overlong text without setting it,
  // so callers that find it empty after a failure supply a message of their own.
  const std::string& error() const { return error_; }

 private:
  bool fail(uint16_t type, const std::string& why) {
    // The first failure is kept because later ones tend to follow from it. The result is false in
    // every case, so a caller can fail and return in one expression.
    if (error_.empty()) error_ = std::string(type_name(type & kTmnetCodeMask)) + ": " + why;
    return false;
  }
  tmnet_conn* conn_;
  std::string* t_;
  std::string error_;
};

// The longest reconnection data and process id the client takes.
constexpr uint32_t kReconnectDataMax = 80;
// Both limits guard the one buffer in fakegui_handshake, which is kReconnectDataMax bytes long;
// raising this one above 80 would need a larger buffer there.
constexpr uint32_t kProcessIdMax = 20;
// The longest compressed keymap the client takes.
constexpr uint32_t kKeymapBytesMax = 0xFFFF;

}  // namespace

// Goes through the start in the one order both ends expect; each optional step depends on the
// options or on feature bits agreed earlier, so a step moved or left out puts the rest of the
// stream out of place. An empty result means that all three size pairs were sent.
std::string fakegui_handshake(tmnet_conn* conn, const FakeGuiOptions& opt, std::string* transcript,
                              FakeGuiLink* link) {
  Start st(conn, transcript);
  uint8_t b[kReconnectDataMax];
  if (!st.recv(TMNET_MSG_REPLY, 2, b)) return st.error();
  // The id in the options decides whether this exchange is expected at all; fakegui_run puts the
  // same id into the LOGIN block it encodes.
  if (!opt.reconnect_id.empty()) {
    if (!st.recv(TMNET_MSG_RECONNECT | TMNET_MSG_HEADER, 4, b)) return st.error();
    const uint32_t n = get_be32(b);
    // The length comes from the server and has to be checked before the data is read into b: 80
    // still fits, 81 ends the handshake.
    if (n > kReconnectDataMax) return "RECONNECT: data of " + std::to_string(n) + " bytes";
    if (n > 0 && !st.recv(TMNET_MSG_RECONNECT, n, b, true)) return st.error();
    // The option is a count, not a text: 3 sends the length 3 and then "aaa", and 0 sends the
    // length alone.
    const std::string answer(opt.reconnect_answer, 'a');
    if (!st.send_u32(TMNET_MSG_RECONNECT, uint32_t(answer.size()))) return st.error();
    if (!answer.empty() && !st.send(TMNET_MSG_RECONNECT, uint32_t(answer.size()), answer.data())) return st.error();
  }
  if (!st.recv(TMNET_MSG_INIT | TMNET_MSG_HEADER, 0, b) || !st.recv(TMNET_MSG_INIT, 1, b)) return st.error();
  // The version sits in the second byte, so only its low eight bits are sent.
  const uint8_t reply[2] = {0, uint8_t(opt.version)};
  if (!st.send(TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply)) return st.error();
  // These starting values serve versions below 4, which exchange no masks: 0xFFFFFFFF & 4 leaves
  // 4, none of the bits tested below is set, and the handshake goes straight on to ATTACH.
  uint32_t srv_mask = 0, cli_mask = 4;
  if (opt.version >= 4) {
    if (!st.recv(TMNET_MSG_FEATURE_EXCHANGE | TMNET_MSG_HEADER, 4, b)) return st.error();
    srv_mask = get_be32(b);
    cli_mask = opt.mask;
    if (!st.send_u32(TMNET_MSG_FEATURE_EXCHANGE, cli_mask)) return st.error();
  } else {
    srv_mask = 0xFFFFFFFF;  // not told: the server's AND decides
  }
  const uint32_t agreed = srv_mask & cli_mask;
  uint32_t agreed2 = 0;
  // The top bit of the agreed mask opens a second exchange. The client sends its mask2 whole,
  // while only the bits both sides have go into agreed2.
  if ((agreed & 0x80000000u) != 0) {
    if (!st.recv(TMNET_MSG_FEATURE2_EXCHANGE | TMNET_MSG_HEADER, 4, b)) return st.error();
    agreed2 = get_be32(b) & opt.mask2;
    if (!st.send_u32(TMNET_MSG_FEATURE2_EXCHANGE, opt.mask2)) return st.error();
  }
  // Replaces the whole struct, so whatever a caller adds, as fakegui_run does with keymap_handle,
  // has to be set after the handshake. It is filled in before the remaining steps and so may be
  // set even when one of them fails.
  if (link != nullptr) *link = {opt.version, agreed, agreed2};
  if ((agreed & 0x2u) != 0) {
    if (!st.recv(TMNET_MSG_PROCESS_ID | TMNET_MSG_HEADER, 2, b)) return st.error();
    // This length is two bytes wide, unlike the four-byte one of the reconnection data.
    const uint32_t n = get_be16(b);
    if (n > kProcessIdMax) return "PROCESS_ID: a text of " + std::to_string(n) + " bytes";
    if (!st.recv(TMNET_MSG_PROCESS_ID, n, b, true)) return st.error();
  }
  if ((agreed & 0x800000u) != 0) {
    // The server publishes none (its count is read) and takes the client's.
    if (!st.recv(TMNET_MSG_CONSTANTS | TMNET_MSG_HEADER, 0, b) || !st.recv(TMNET_MSG_CONSTANTS, 4, b) ||
        !st.send_u32(TMNET_MSG_CONSTANTS, uint32_t(opt.constants.size())))
      return st.error();
    // Each name and each value goes as a length and then its bytes, and an empty one as its length
    // alone. The pair "A" and "" is sent as 1, the byte A, and 0.
    for (const auto& [name, value] : opt.constants) {
      for (const std::string* t : {&name, &value})
        if (!st.send_u32(TMNET_MSG_CONSTANTS, uint32_t(t->size())) ||
            (!t->empty() && !st.send(TMNET_MSG_CONSTANTS, uint32_t(t->size()), t->data())))
          return st.error();
    }
  }
  if (!st.recv(TMNET_MSG_ATTACH | TMNET_MSG_HEADER, 0, b)) return st.error();
  // Six sizes go out as three messages of two numbers each: indices 0 and 1, 2 and 3, 4 and 5.
  // fakegui_run sizes its planes from the last pair.
  for (int i = 0; i < 6; i += 2) {
    uint8_t pair[8];
    put_be32(pair, opt.sizes[i]);
    put_be32(pair + 4, opt.sizes[i + 1]);
    if (!st.send(TMNET_MSG_RC, sizeof pair, pair)) return st.error();
  }
  return "";
}

namespace {

// A keymap after its header: name, count, compressed length and rows;
// answered with `handle`'s four bytes as they stand.
std::string keymap_after_header(Start& st, const uint8_t handle[4]) {
  // Static keeps 65535 bytes off the stack. The rows are read only to take them off the link and
  // record them, but the shared buffer means that two threads must not be in here at once.
  static uint8_t b[kKeymapBytesMax];
  if (!st.recv(TMNET_MSG_KEYMAP, 10, b, true) || !st.recv(TMNET_MSG_KEYMAP, 2, b)) return st.error();
  // With a count of 0 neither the compressed length nor the rows are expected; reading on would
  // wait for bytes that belong to no keymap.
  if (get_be16(b) != 0) {
    if (!st.recv(TMNET_MSG_KEYMAP, 2, b)) return st.error();
    const uint32_t n = get_be16(b);
    if (n > 0 && !st.recv(TMNET_MSG_KEYMAP, n, b)) return st.error();
  }
  return st.send(TMNET_MSG_KEYMAP, 4, handle) ? "" : st.error();
}

}  // namespace

// For a caller that has already taken the header off the link. The header's line is written by
// hand so that the transcript reads the same as after fakegui_answer_keymap.
std::string fakegui_keymap_after_header(tmnet_conn* conn, uint32_t handle, std::string* transcript) {
  Start st(conn, transcript);
  const uint32_t len = 0;
  line(transcript, '<', TMNET_MSG_KEYMAP, &len, "");
  uint8_t b[4];
  put_be32(b, handle);
  return keymap_after_header(st, b);
}

// Takes the handle as bytes, which leaves their order to the caller, where
// fakegui_keymap_after_header takes a number and writes it with the high byte first.
std::string fakegui_answer_keymap(tmnet_conn* conn, const uint8_t handle[4], std::string* transcript) {
  Start st(conn, transcript);
  uint8_t b[1];
  if (!st.recv(TMNET_MSG_KEYMAP | TMNET_MSG_HEADER, 0, b)) return st.error();
  return keymap_after_header(st, handle);
}

std::string fakegui_send_interrupt(tmnet_conn* conn, std::string* transcript) {
  Start st(conn, transcript);
  // An empty message still needs a valid pointer; with length 0 the byte itself is not sent.
  const uint8_t none[1] = {0};
  return st.send(TMNET_MSG_INTERRUPT | TMNET_MSG_HEADER, 0, none) ? "" : st.error();
}

// Accepts FINISH only as the very next message. Where keymaps may still come before it,
// fakegui_read_to_end is the one to use.
std::string fakegui_read_finish(tmnet_conn* conn, std::string* transcript) {
  Start st(conn, transcript);
  uint8_t b[1];
  return st.recv(TMNET_MSG_FINISH | TMNET_MSG_HEADER, 0, b) ? "" : st.error();
}

bool fakegui_read_to_end(tmnet_conn* conn, std::string* transcript, uint32_t keymap_handle, tmnet_msg_hdr* show) {
  // Keymaps are answered and FINISH ends the visit; anything else is
  // read as it comes until the server closes.
  Start st(conn, transcript);
  // True means that an empty FINISH was read. False covers the server's close, a failed keymap,
  // unexpected data and, if show is given, the start of a show; show->type tells the last from the
  // others, being 0 unless a show's header was stored.
  uint8_t handle[4];
  put_be32(handle, keymap_handle);
  std::string rest;
  bool finished = false;
  if (show != nullptr) show->type = 0;
  for (;;) {
    uint8_t raw[kTmnetHdrSize];
    if (readn(conn, int(sizeof raw), raw, -1) != int(sizeof raw)) break;
    const tmnet_msg_hdr h = tmnet_hdr_get(raw);
    // The show's header is off the link by now, so it is handed back for fakegui_show to continue
    // from. This way out adds no "< end", since the session goes on.
    if (show != nullptr && fakegui_starts_show(h.type)) {
      *show = h;
      return false;
    }
    if (h.type == TMNET_MSG_KEYMAP && h.len == 0) {
      line(transcript, '<', TMNET_MSG_KEYMAP, &h.len, "");
      // A keymap that fails ends the reading; its message is dropped, and the caller sees only
      // that FINISH did not come.
      if (!keymap_after_header(st, handle).empty()) break;
      continue;
    }
    if (h.type == TMNET_MSG_FINISH && h.len == 0) {
      line(transcript, '<', TMNET_MSG_FINISH, &h.len, "");
      finished = true;
      break;
    }
    // The header bytes already taken go in first, so the hex line shows the unexpected data from
    // its first byte.
    rest.assign(reinterpret_cast<char*>(raw), sizeof raw);
    char c;
    while (readn(conn, 1, &c, -1) == 1) rest.push_back(c);
    break;
  }
  if (!rest.empty()) *transcript += "< " + std::to_string(rest.size()) + " bytes " + hex(rest) + "\n";
  *transcript += "< end\n";
  return finished;
}

namespace {

// The longest piece the services take at once, and the longest file,
// clipboard text and object text the fake client keeps.
constexpr uint32_t kPiece = 2048;
// 1,048,576 bytes. Lengths stated by the server are held against this before the text is kept, so
// a wild number cannot make the client collect without end.
constexpr uint32_t kKeepMax = 1u << 20;

// Receives a 4-byte number of `type`.
bool recv_u32(Start& st, uint16_t type, uint32_t* v) {
  // *v changes only when the number has arrived, so on failure it holds what the caller put there.
  uint8_t b[4];
  if (!st.recv(type, 4, b)) return false;
  *v = get_be32(b);
  return true;
}

// `n` bytes of `type` through pieces of kPiece, kept in *out.
bool recv_text(Start& st, uint16_t type, uint32_t n, std::string* out) {
  // Returns false without an error in st, which is how callers tell a text that is too long from a
  // failed read.
  if (n > kKeepMax) return false;
  uint8_t b[kPiece];
  // 5000 bytes arrive as 2048, 2048 and 904, each a message with its own transcript line. The
  // pieces are appended, so repeated calls build up one text, and a length of 0 succeeds at once.
  for (uint32_t left = n; left > 0;) {
    const uint32_t k = std::min(left, kPiece);
    if (!st.recv(type, k, b)) return false;
    out->append(reinterpret_cast<char*>(b), k);
    left -= k;
  }
  return true;
}

// The length goes out even when it is 0, and then nothing follows it: the reader is not to expect
// a body after a zero.
bool send_counted(Start& st, uint16_t type, const std::string& s) {
  return st.send_u32(type, uint32_t(s.size())) && (s.empty() || st.send(type, uint32_t(s.size()), s.data()));
}

// The link cut as a network fault cuts it.
std::string cut(tmnet_conn* conn) {
  // Ends both directions but leaves the descriptor open, because tmnet_shutdown still has to close
  // the connection later.
  shutdown(conn->sock, SHUT_RDWR);
  // Nothing more goes on the link, not even TLS's close_notify.
  if (conn->ssl != nullptr) SSL_set_quiet_shutdown(conn->ssl, 1);
  // A cut the script asked for counts as success, so callers can return this result directly.
  return "";
}

}  // namespace

std::string fakegui_request(tmnet_conn* conn, uint16_t type, const std::string& bytes, bool answer_header,
                            size_t answer_len, std::string* answer, std::string* transcript) {
  // Here the client speaks first: an empty header, the bytes if there are any, then the answer,
  // with a header of its own only if answer_header says so.
  Start st(conn, transcript);
  const uint8_t none[1] = {0};
  if (!st.send(type | TMNET_MSG_HEADER, 0, none)) return st.error();
  if (!bytes.empty() && !st.send(type, uint32_t(bytes.size()), bytes.data())) return st.error();
  if (answer_header) {
    uint8_t b[1];
    if (!st.recv(type | TMNET_MSG_HEADER, 0, b)) return st.error();
  }
  // Checked before the buffer is made; it also keeps the length well inside the 32 bits it is cast
  // to below.
  if (answer_len > kKeepMax) return "an answer of " + std::to_string(answer_len) + " bytes";
  std::string got(answer_len, '\0');
  // Reading as RAW takes exactly answer_len bytes and looks for no header, even when packet
  // headers are on.
  if (answer_len > 0 && !st.recv(TMNET_MSG_RAW, uint32_t(answer_len), reinterpret_cast<uint8_t*>(got.data())))
    return st.error();
  if (answer != nullptr) *answer = got;
  return "";
}

namespace {

// The bodies of the services after their header, shared by the single
// answers below and by the service loop.

std::string take_file_body(Start& st, tmnet_conn* conn, bool accept, const std::string& stored, std::string* data,
                           std::string* name, int drop_after) {
  // The order on the link is size, path length, path, our two-byte answer, the chunks, then the
  // stored name and two closing bytes. The size is only recorded; a chunk length of 0 is what ends
  // the file.
  constexpr uint16_t t = TMNET_MSG_SEND_FILE;
  uint32_t size = 0, path = 0, n = 0;
  // The calls are chained so that they run in the order of the link and stop at the first failure.
  // An empty error in st then means that the path exceeded kKeepMax.
  if (!recv_u32(st, t, &size) || !recv_u32(st, t, &path) || !recv_text(st, t, path, name))
    return st.error().empty() ? "SEND_FILE: a path too long" : st.error();
  const uint8_t answer[2] = {0, uint8_t(accept ? 1 : 0)};
  if (!st.send(t, 2, answer)) return st.error();
  if (!accept) return "";
  for (int chunks = 0;; ++chunks) {
    // Tested before the next length is read: with drop_after 2 two chunks are taken whole and the
    // third is left unread. A file of exactly two chunks is cut before its end mark, and 0 means
    // no cut.
    if (drop_after > 0 && chunks == drop_after) return cut(conn);
    if (!recv_u32(st, t, &n)) return st.error();
    if (n == 0) break;
    // Refuses a chunk above 2048 bytes before reading any of it, so recv_text takes each chunk as
    // a single piece and appends it to *data.
    if (n > kPiece || !recv_text(st, t, n, data))
      return st.error().empty() ? "SEND_FILE: a chunk too long" : st.error();
  }
  const uint8_t done[2] = {0, 1};
  return send_counted(st, t, stored) && st.send(t, 2, done) ? "" : st.error();
}

// The other direction of take_file_body: the server names a path, and the client answers, states
// the total size and sends counted pieces up to a length of 0. Refusing ends the exchange right
// after the two-byte answer.
std::string give_file_body(Start& st, tmnet_conn* conn, bool accept, const std::string& data,
                           const std::string& stored, std::string* name, int drop_after) {
  constexpr uint16_t t = TMNET_MSG_RECV_FILE;
  uint32_t path = 0;
  if (!recv_u32(st, t, &path) || !recv_text(st, t, path, name))
    return st.error().empty() ? "RECV_FILE: a path too long" : st.error();
  const uint8_t answer[2] = {0, uint8_t(accept ? 1 : 0)};
  if (!st.send(t, 2, answer)) return st.error();
  if (!accept) return "";
  if (!st.send_u32(t, uint32_t(data.size()))) return st.error();
  int chunks = 0;
  // 5000 bytes go as pieces starting at 0, 2048 and 4096, the last one 904 long, and leave chunks
  // at 3. An empty file sends no piece, only the closing 0.
  for (size_t at = 0; at < data.size(); at += kPiece, ++chunks) {
    if (drop_after > 0 && chunks == drop_after) return cut(conn);
    const std::string piece = data.substr(at, kPiece);
    if (!send_counted(st, t, piece)) return st.error();
  }
  // The loop tests only before a piece, so a cut after exactly the last one has to be caught here,
  // before the end mark: 5000 bytes with drop_after 3. A larger drop_after cuts nothing.
  if (drop_after > 0 && chunks == drop_after) return cut(conn);
  const uint8_t done[2] = {0, 1};
  return st.send_u32(t, 0) && send_counted(st, t, stored) && st.send(t, 2, done) ? "" : st.error();
}

// An object request after its header's four bytes (the text's length,
// the argument count, the object): the text and the arguments, each
// alpha argument's bytes into *args.
bool object_body(Start& st, const uint8_t h[4], std::string* text, std::vector<std::string>* args) {
  // The first two bytes are the text's length, the third the argument count, and the fourth the
  // object, which serve_one reads. So 00 05 02 07 means five bytes of text, two arguments and
  // object 7.
  if (!recv_text(st, TMNET_MSG_RAW, get_be16(h), text)) return false;
  for (int i = 0; i < h[2]; ++i) {
    uint8_t a[8];
    std::string arg;
    // Each argument starts with eight bytes; the last four give the length of the raw bytes behind
    // them, and the first four only reach the transcript.
    if (!st.recv(TMNET_MSG_OBJ_ARG, 8, a) || !recv_text(st, TMNET_MSG_RAW, get_be32(a + 4), &arg)) return false;
    if (args != nullptr) args->push_back(arg);
  }
  return true;
}

bool object_request(Start& st, uint16_t type, std::string* text) {
  uint8_t h[4];
  // Reads the header and its four bytes in one step, so it suits only callers that have not taken
  // the header yet; serve_one calls object_body instead.
  return st.recv(type | TMNET_MSG_HEADER, 4, h) && object_body(st, h, text, nullptr);
}

bool send_create_answer(Start& st, uint32_t handle, uint32_t status) {
  uint8_t a[8];
  put_be32(a, handle);
  put_be32(a + 4, status);
  return st.send(TMNET_MSG_OBJ_HANDLE, 8, a);
}

// A method's answer: its code little-endian, as the client sends it, then
// the result text as an alpha argument.
bool send_invoke_answer(Start& st, uint32_t code, const std::string& result) {
  // The low byte goes first, unlike the other numbers here: code 1 is sent as 01 00 00 00.
  const uint8_t c[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
  uint8_t h[8];
  put_be32(h, 11);
  // The length goes into the last four bytes, the place where object_body finds it in the server's
  // arguments.
  put_be32(h + 4, uint32_t(result.size()));
  return st.send(TMNET_MSG_OBJ_RESULT, 4, c) && st.send(TMNET_MSG_OBJ_ARG, 8, h) &&
         (result.empty() || st.send(TMNET_MSG_RAW, uint32_t(result.size()), result.data()));
}

std::string clipboard_write_body(Start& st, std::string* text) {
  constexpr uint16_t t = TMNET_MSG_CLIPBOARD_WRITE;
  uint32_t version = 0, len = 0;
  if (!recv_u32(st, t, &version) || !recv_u32(st, t, &len)) return st.error();
  // Tested here rather than left to recv_text, whose refusal would leave st without an error and
  // make the failure look like success.
  if (len > kKeepMax) return "CLIPBOARD_WRITE: a text too long";
  return recv_text(st, t, len, text) ? "" : st.error();
}

// *asked: the size the server asked for, or -1 without a buffer.
std::string clipboard_read_body(Start& st, const std::string& text, int64_t* asked) {
  constexpr uint16_t t = TMNET_MSG_CLIPBOARD_READ;
  uint8_t b[1];
  uint32_t version = 0, size = 0;
  if (!recv_u32(st, t, &version) || !recv_u32(st, t, &size) || !st.recv(t, 1, b)) return st.error();
  const bool buffer = b[0] == 1;
  *asked = buffer ? int64_t(size) : -1;
  const uint8_t ok[2] = {0, 1};
  // The full length is announced even when the server's buffer is smaller, and before any text, so
  // the server learns the real size.
  if (!st.send_u32(t, uint32_t(text.size())) || !st.send(t, 2, ok)) return st.error();
  // Only what fits the buffer follows. For a text of 5000 and a size of 3000, the client states
  // 5000 and then sends 2048 and 952 bytes; without a buffer nothing follows.
  const size_t n = buffer ? std::min<size_t>(text.size(), size) : 0;
  for (size_t at = 0; at < n; at += kPiece)
    if (!st.send(t, uint32_t(std::min<size_t>(kPiece, n - at)), text.data() + at)) return st.error();
  return "";
}

}  // namespace

// Expects SEND_FILE as the next message. The path the server names is recorded in the transcript
// but not handed back.
std::string fakegui_take_file(tmnet_conn* conn, bool accept, const std::string& stored, std::string* data,
                              std::string* transcript, int drop_after) {
  Start st(conn, transcript);
  uint8_t b[1];
  std::string name;
  if (!st.recv(TMNET_MSG_SEND_FILE | TMNET_MSG_HEADER, 0, b)) return st.error();
  return take_file_body(st, conn, accept, stored, data, &name, drop_after);
}

std::string fakegui_give_file(tmnet_conn* conn, bool accept, const std::string& data, const std::string& stored,
                              std::string* transcript, int drop_after) {
  Start st(conn, transcript);
  uint8_t b[1];
  std::string name;
  if (!st.recv(TMNET_MSG_RECV_FILE | TMNET_MSG_HEADER, 0, b)) return st.error();
  return give_file_body(st, conn, accept, data, stored, &name, drop_after);
}

std::string fakegui_answer_create(tmnet_conn* conn, uint32_t handle, uint32_t status, std::string* transcript) {
  Start st(conn, transcript);
  std::string text;
  return object_request(st, TMNET_MSG_CREATE_OBJECT, &text) && send_create_answer(st, handle, status) ? ""
                                                                                                      : st.error();
}

std::string fakegui_answer_invoke(tmnet_conn* conn, uint32_t code, const std::string& result,
                                  std::string* transcript) {
  Start st(conn, transcript);
  std::string text;
  if (!object_request(st, TMNET_MSG_INVOKE_METHOD, &text)) return st.error();
  // Tests for the prefix alone: "void Close" matches and "avoid Close" does not. An answer to such
  // a method would lie unread in front of whatever the server reads next.
  if (text.rfind("void ", 0) == 0) return "";
  return send_invoke_answer(st, code, result) ? "" : st.error();
}

std::string fakegui_clipboard_write(tmnet_conn* conn, std::string* text, std::string* transcript) {
  Start st(conn, transcript);
  uint8_t b[1];
  if (!st.recv(TMNET_MSG_CLIPBOARD_WRITE | TMNET_MSG_HEADER, 0, b)) return st.error();
  return clipboard_write_body(st, text);
}

std::string fakegui_clipboard_read(tmnet_conn* conn, const std::string& text, std::string* transcript) {
  Start st(conn, transcript);
  uint8_t b[1];
  // The body reports the size the server asked for; only the service loop uses it, so here it is
  // dropped.
  int64_t asked = 0;
  if (!st.recv(TMNET_MSG_CLIPBOARD_READ | TMNET_MSG_HEADER, 0, b)) return st.error();
  return clipboard_read_body(st, text, &asked);
}

namespace {

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// One request the server made, after its header: answered from the script,
// summed up in a "= " line.
std::string serve_one(Start& st, tmnet_conn* conn, const tmnet_msg_hdr& h, const FakeGuiServices& sv,
                      FakeGuiServed* served, std::string* t) {
  // The header itself was read by fakegui_serve, so the cases start with the body. An empty result
  // lets that loop go on, and any other text ends it.
  constexpr uint32_t kObjectHead = 4;
  switch (h.type) {
    case TMNET_MSG_LOAD_URL: {
      uint8_t n[2];
      std::string url;
      if (h.len != 0 || !st.recv(TMNET_MSG_LOAD_URL, 2, n) || !recv_text(st, TMNET_MSG_LOAD_URL, get_be16(n), &url))
        return st.error().empty() ? "LOAD_URL: out of place" : st.error();
      *t += "= url " + quote(url) + "\n";
      return "";
    }
    case TMNET_MSG_CREATE_OBJECT:
    case TMNET_MSG_INVOKE_METHOD:
    case TMNET_MSG_DESTROY_OBJECT: {
      uint8_t o[kObjectHead];
      // The four bytes are part of the message whose header is already taken. They are read
      // directly because recv would look for another header when packet headers are on.
      if (h.len != kObjectHead || readn(conn, int(kObjectHead), o, -1) != int(kObjectHead))
        return std::string(type_name(h.type)) + ": a header of " + std::to_string(h.len) + " bytes";
      line(t, '<', h.type, &h.len, hex(std::string(reinterpret_cast<char*>(o), kObjectHead)));
      // Neither a text nor arguments follow this request, and the server gets no answer to it.
      if (h.type == TMNET_MSG_DESTROY_OBJECT) {
        *t += "= destroy object=" + std::to_string(o[3]) + "\n";
        return "";
      }
      std::string text;
      std::vector<std::string> args;
      if (!object_body(st, o, &text, &args)) return st.error().empty() ? "an object request too long" : st.error();
      std::string said = h.type == TMNET_MSG_CREATE_OBJECT ? "= create " : "= invoke object=" + std::to_string(o[3]) + " ";
      said += quote(text);
      for (const std::string& a : args) said += " " + quote(a);
      *t += said + "\n";
      if (h.type == TMNET_MSG_CREATE_OBJECT) {
        // The count lives in served, so the script carries on over several calls that share it.
        // With two answers scripted, the third create gets a default FakeGuiCreate.
        const size_t i = served->creates++;
        const FakeGuiCreate c = i < sv.creates.size() ? sv.creates[i] : FakeGuiCreate{};
        return send_create_answer(st, c.handle, c.status) ? "" : st.error();
      }
      // Nothing is read back after a "void " method.
      if (text.rfind("void ", 0) == 0) return "";
      // Counted only after the "void " test, so methods without an answer use up no entry of the
      // script.
      const size_t i = served->invokes++;
      const FakeGuiInvoke m = i < sv.invokes.size() ? sv.invokes[i] : FakeGuiInvoke{};
      if (!send_invoke_answer(st, m.code, m.result)) return st.error();
      if (!m.event) return "";
      // The event the server waits for next: the object's handle and the
      // event's number, raw.
      uint8_t e[8];
      put_be32(e, m.event_handle);
      put_be32(e + 4, m.event_code);
      return st.send(TMNET_MSG_RAW, sizeof e, e) ? "" : st.error();
    }
    case TMNET_MSG_SEND_FILE: {
      std::string data, name;
      if (h.len != 0) return "SEND_FILE: a header of " + std::to_string(h.len) + " bytes";
      // The result is held back so that the summary and the file are recorded even if the transfer
      // broke off. A refused file is kept too, with its name and no data.
      const std::string e = take_file_body(st, conn, sv.accept_files, sv.stored, &data, &name, 0);
      *t += "= file taken " + quote(name) + " " + std::to_string(data.size()) + " bytes\n";
      served->files.push_back({name, data});
      return e;
    }
    case TMNET_MSG_RECV_FILE: {
      std::string name;
      if (h.len != 0) return "RECV_FILE: a header of " + std::to_string(h.len) + " bytes";
      const std::string e = give_file_body(st, conn, sv.accept_files, sv.given, sv.stored, &name, 0);
      *t += "= file given " + quote(name) + " " + std::to_string(sv.given.size()) + " bytes\n";
      return e;
    }
    case TMNET_MSG_CLIPBOARD_WRITE: {
      std::string text;
      if (h.len != 0) return "CLIPBOARD_WRITE: a header of " + std::to_string(h.len) + " bytes";
      const std::string e = clipboard_write_body(st, &text);
      *t += "= clipboard written " + quote(text) + "\n";
      return e;
    }
    case TMNET_MSG_CLIPBOARD_READ: {
      int64_t asked = 0;
      if (h.len != 0) return "CLIPBOARD_READ: a header of " + std::to_string(h.len) + " bytes";
      const std::string e = clipboard_read_body(st, sv.clipboard, &asked);
      *t += "= clipboard read size=" + std::to_string(asked) + "\n";
      return e;
    }
    default:
      // The length of the body may be known, but not what the server expects in return, so the
      // visit ends here with an error.
      return "a message of type " + std::to_string(h.type) + " out of place";
  }
}

}  // namespace

std::string fakegui_serve(tmnet_conn* conn, const FakeGuiServices& services, std::string* transcript,
                          FakeGuiServed* served, uint32_t keymap_handle, tmnet_msg_hdr* show) {
  // Serves until the server closes, a show begins or something fails. The first two both return an
  // empty string, and show->type tells them apart: 0 means closed. Unlike in fakegui_read_to_end,
  // FINISH is only noted and the loop waits for the close.
  if (show != nullptr) show->type = 0;
  Start st(conn, transcript);
  uint8_t handle[4];
  put_be32(handle, keymap_handle);
  FakeGuiServed own;
  // A local stand-by spares serve_one a null test; without a caller's object, the script counters
  // start from 0 in each call.
  if (served == nullptr) served = &own;
  for (;;) {
    uint8_t raw[kTmnetHdrSize];
    if (readn(conn, int(sizeof raw), raw, -1) != int(sizeof raw)) {
      *transcript += "< end\n";
      return "";
    }
    const tmnet_msg_hdr h = tmnet_hdr_get(raw);
    std::string e;
    // Keymaps are kept out of this test because they are answered here, whether or not a show is
    // to follow.
    if (show != nullptr && h.type != TMNET_MSG_KEYMAP && fakegui_starts_show(uint8_t(h.type))) {
      *show = h;
      return "";
    }
    if (h.type == TMNET_MSG_KEYMAP && h.len == 0) {
      line(transcript, '<', TMNET_MSG_KEYMAP, &h.len, "");
      e = keymap_after_header(st, handle);
    } else if (h.type == TMNET_MSG_FINISH && h.len == 0) {
      line(transcript, '<', TMNET_MSG_FINISH, &h.len, "");
    } else {
      // serve_one writes the line for object requests itself, together with their four bytes; a
      // line here as well would record the header twice.
      if (h.type != TMNET_MSG_CREATE_OBJECT && h.type != TMNET_MSG_INVOKE_METHOD && h.type != TMNET_MSG_DESTROY_OBJECT)
        line(transcript, '<', h.type, &h.len, "");
      e = serve_one(st, conn, h, services, served, transcript);
    }
    if (!e.empty()) return e;
  }
}

namespace {

// The dialogue's keyboard: the typed bytes in order, then the end.
class TypedKeys : public wm::KeydefIo {
 public:
  // Keeps a reference, so the typed text must outlive the object.
  explicit TypedKeys(const std::string& typed) : typed_(typed) {}
  void put(const std::string&) override {}
  // The cast keeps a typed byte of FF as 255; as a signed char it would become -1 and look like
  // the end of the input.
  int get_byte() override { return at_ < typed_.size() ? static_cast<unsigned char>(typed_[at_++]) : -1; }
  void discard_pending() override {}

 private:
  const std::string& typed_;
  size_t at_ = 0;
};

}  // namespace

std::string fakegui_keydef(tmnet_conn* conn, const std::string& typed, std::string* transcript) {
  Start st(conn, transcript);
  uint8_t b[1];
  if (!st.recv(TMNET_MSG_REMAP | TMNET_MSG_HEADER, 0, b)) return st.error();
  // The dialogue's own messages do not pass through Start, so the transcript gets one summary line
  // for all of them.
  TypedKeys keys(typed);
  uint8_t term[10], user[3];
  const int r = tmnet_keydef_client(conn, keys, term, user);
  // Only a negative result is an error. 1 means that the definition was sent, and a cancelled
  // dialogue is an ordinary outcome recorded as such.
  if (r < 0) return "REMAP: the link failed";
  *transcript += "keydef " + std::string(reinterpret_cast<char*>(term), sizeof term) + " " +
                 std::string(reinterpret_cast<char*>(user), sizeof user) + (r == 1 ? " sent\n" : " cancelled\n");
  return "";
}

std::string fakegui_keydef_raw(tmnet_conn* conn, const FakeGuiKeydef& k, std::string* transcript) {
  Start st(conn, transcript);
  constexpr uint16_t t = TMNET_MSG_REMAP;
  uint8_t b[1], status[2], term[10], user[3];
  if (!st.recv(t | TMNET_MSG_HEADER, 0, b) || !st.recv(t, 2, status)) return st.error();
  std::string said = "status " + std::to_string(status[0]) + "," + std::to_string(status[1]);
  // A second status byte of 0 ends the exchange here: no names are read and no answer is sent.
  if (status[1] == 0) {
    *transcript += said + "\n";
    return "";
  }
  if (!st.recv(t, 10, term, true) || !st.recv(t, 3, user, true)) return st.error();
  *transcript += said + " " + std::string(reinterpret_cast<char*>(term), 10) + " " +
                 std::string(reinterpret_cast<char*>(user), 3) + "\n";
  // The answer as one run of bytes, so that it can be cut anywhere.
  std::string out = {2, char(k.go_ahead)};
  // Without the go-ahead the answer consists of these first two bytes alone.
  if (k.go_ahead != 0) {
    // The count travels in two bytes, so it is capped at 65535.
    const size_t n = std::min<size_t>(k.count, 0xFFFF);
    out += char(n >> 8);
    out += char(n);
    for (size_t i = 0; i < n; ++i) {
      // Codes count up from 300 and the last is the end mark: a count of 3 gives 300, 301 and
      // 0xFFFF, sent as 01 2C 01 2D FF FF.
      const uint16_t code = i + 1 == n ? 0xFFFF : uint16_t(300 + i);
      out += char(code >> 8);
      out += char(code);
    }
    // The compression works within this vector, so it is sized for the worst case rather than for
    // n records. The fill also leaves the last record all 0xFFFF, matching the end mark among the
    // codes.
    std::vector<uint16_t> seqs(tmnet_rle_worst(n * wm::kKeydefWords), 0xFFFF);
    // Gives each record but the last one letter as its first word, going round after 26: a count
    // of 3 yields 'a' and 'b'.
    for (size_t i = 0; i + 1 < n; ++i) seqs[i * wm::kKeydefWords] = uint16_t('a' + i % 26);
    const size_t len = tmnet_compress_u16_record(seqs.data(), n * wm::kKeydefWords);
    uint8_t l[4];
    put_be32(l, uint32_t(len));
    out.append(reinterpret_cast<char*>(l), 4);
    out.append(reinterpret_cast<const char*>(seqs.data()), len);
  }
  // 0 sends everything and keeps the link. A cut_after beyond the end also sends everything, but
  // the link is still cut afterwards.
  const size_t sent = k.cut_after > 0 ? std::min(k.cut_after, out.size()) : out.size();
  if (writen(conn, int(sent), out.data()) != int(sent)) return "REMAP: the answer was not sent";
  *transcript += "sent " + std::to_string(sent) + " bytes\n";
  if (k.cut_after > 0) return cut(conn);
  // The server ends the process once it has what it needs.
  while (readn(conn, 1, b, -1) == 1) {
  }
  return "";
}

namespace {

// The LOGIN block's two pieces, and `behind` right after them: in the same
// write (so in the same TLS record) when the pieces go without headers.
bool send_login(tmnet_conn* conn, const uint8_t block[kTmnetLoginSize], const std::string& behind) {
  if (behind.empty()) return tmnet_send_login(conn, block) == 1;
  // With packet headers each piece needs its own framing, so the block is left to tmnet_send_login
  // and the extra bytes follow in a write of their own.
  if (tmnet_packet_headers())
    return tmnet_send_login(conn, block) == 1 && writen(conn, int(behind.size()), behind.data()) == int(behind.size());
  std::string bytes(reinterpret_cast<const char*>(block), kTmnetLoginSize);
  bytes += behind;
  const bool sent = writen(conn, int(bytes.size()), bytes.data(), false) == int(bytes.size());
  // This copy of the block can contain the password. A plain memset before the string is destroyed
  // could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return sent;
}

}  // namespace

// Each step tests conn, r.error or both instead of returning early, so a failure skips the later
// steps but still reaches the shutdown, the log file and the single return at the end.
FakeGuiResult fakegui_run(const FakeGuiOptions& opt) {
  FakeGuiResult r;
  std::string log;
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  // A server that breaks the link ends the visit, not the client.
  TmnetFailuresReturn failures_return;
  tmnet_init();
  uint32_t h = 0;
  // A null result means connected; otherwise it is the error text, and conn stays null for the
  // rest of the function.
  if (const char* e = tmnet_cli_conn_to_host(&h, opt.host.c_str(), opt.port, opt.ssl_type)) r.error = e;
  tmnet_conn* conn = r.error.empty() ? tmnet_conn_of(h) : nullptr;
  if (conn != nullptr) log += std::string("transport ") + (conn->ssl ? "TLS" : "plain") + "\n";
  if (conn != nullptr && opt.to_broker) {
    uint8_t block[kTmnetLoginSize];
    bool made = true;
    if (opt.raw_login) {
      // A raw block is used as given: shorter ones are padded with zeros and longer ones cut to
      // the block's size.
      std::memset(block, 0, sizeof block);
      std::memcpy(block, opt.raw_login->data(), std::min(opt.raw_login->size(), sizeof block));
    } else {
      TmnetLogin login;
      login.user = opt.user;
      login.password = opt.password;
      login.reconnect_id = opt.reconnect_id;
      login.remap = opt.remap;
      made = tmnet_login_encode(login, block);
    }
    if (!made) {
      r.error = "a login field does not fit the LOGIN block";
    } else if (!send_login(conn, block, opt.behind_login)) {
      r.error = "Send of Login Block Failed";
    } else {
      // A refusal does not set r.error. It shows in r.accepted and r.refusal, and the steps below
      // are skipped because they ask for r.accepted when a broker is used.
      r.accepted = tmnet_recv_login_answer(conn, &r.refusal) == 1;
      log += r.accepted ? "login accepted\n" : "login refused: " + r.refusal + "\n";
      if (r.accepted) {
        // The encryption mode is read while the login's TLS session is still up, then passed on so
        // that the new session on the same connection starts with it.
        const int agreed = tmnet_get_encryption(conn);
        tmnet_teardown_ssl(conn);
        if (const char* e = tmnet_restart_ssl(conn, agreed, opt.host.c_str())) r.error = e;
      }
    }
    // Reached on each way out of the login, including a failed encoding or send, because the block
    // may hold the password.
    OPENSSL_cleanse(block, sizeof block);
  }
  // One of four visits follows: raw key definition, typed key definition, handshake, or plain
  // bytes. The order of the tests gives keydef_raw precedence, and the typed dialogue is the only
  // one that cannot run without a broker's acceptance.
  if (conn != nullptr && r.error.empty() && (r.accepted || !opt.to_broker) && opt.keydef_raw) {
    r.error = fakegui_keydef_raw(conn, *opt.keydef_raw, &r.transcript);
    log += r.transcript;
  } else if (conn != nullptr && r.error.empty() && r.accepted && opt.remap && !opt.keydef_typed.empty()) {
    r.error = fakegui_keydef(conn, opt.keydef_typed, &r.transcript);
    log += r.transcript;
  } else if (conn != nullptr && r.error.empty() && (r.accepted || !opt.to_broker) && opt.handshake) {
    FakeGuiLink link;
    r.error = fakegui_handshake(conn, opt, &r.transcript, &link);
    link.keymap_handle = opt.keymap_handle;
    link.interrupt_before_keymap = opt.interrupt_before_keymap;
    FakeGuiPlanes planes;
    // Sized once and handed to each show in turn, so what one show leaves in the planes is there
    // for the next.
    planes.size(opt.sizes[4], opt.sizes[5]);
    bool drop = opt.drop, hold = false;
    FakeGuiServed served;
    // A show marked drop or hold is the last one played, even if the script has more.
    for (size_t i = 0; i < opt.shows.size() && r.error.empty() && !drop && !hold; ++i) {
      FakeGuiShown shown;
      tmnet_msg_hdr first{};
      if (opt.serve_before_shows) {
        r.error = fakegui_serve(conn, opt.services, &r.transcript, &served, opt.keymap_handle, &first);
        if (!r.error.empty()) break;
        // No error and no show header together mean that the server closed. Counting in messages
        // starts at 1, so i = 0 is reported as screen 1.
        if (first.type == 0) {
          r.error = "the server closed before screen " + std::to_string(i + 1);
          break;
        }
      }
      // The header fakegui_serve has taken is passed along, since it can't be read from the link
      // again. A type of 0 means none was taken, and null is passed.
      r.error = fakegui_show(conn, link, opt.shows[i], &planes, &shown, &r.transcript,
                             first.type != 0 ? &first : nullptr);
      drop = opt.shows[i].drop;
      hold = opt.shows[i].hold;
    }
    tmnet_msg_hdr more{};
    // Without a drop, the rest of the session is either served from the script or read to its end.
    // After a held show a null show pointer is passed, so a further show counts as ordinary data
    // instead of stopping the reading.
    if (r.error.empty() && !drop && opt.serve) {
      r.error = fakegui_serve(conn, opt.services, &r.transcript, &served, opt.keymap_handle);
    } else if (r.error.empty() && !drop &&
               fakegui_read_to_end(conn, &r.transcript, opt.keymap_handle, hold ? nullptr : &more)) {
      if (opt.after_finish) opt.after_finish();
    } else if (r.error.empty() && !drop && !hold && more.type != 0) {
      // A show the script has no answer for: read whole, left unanswered,
      // and the link closed, so that the server does not wait for it.
      FakeGuiAnswer none;
      none.hold = true;
      FakeGuiShown shown;
      r.error = fakegui_show(conn, link, none, &planes, &shown, &r.transcript, &more);
      if (r.error.empty())
        r.error = "the server showed screen " + std::to_string(opt.shows.size() + 1) +
                  " and no answer was given for it";
    }
    log += r.transcript;
    if (drop) {
      // The link is cut as a network fault cuts it: no close_notify.
      shutdown(conn->sock, SHUT_RDWR);
      if (conn->ssl != nullptr) SSL_set_quiet_shutdown(conn->ssl, 1);
    }
  } else if (conn != nullptr && r.error.empty() && (r.accepted || !opt.to_broker)) {
    if (!opt.send.empty() && writen(conn, int(opt.send.size()), opt.send.data()) != int(opt.send.size()))
      r.error = "the session's link broke";
    // Runs even after a failed write, so that anything the server sent before the break is still
    // collected.
    r.received = read_back(conn, opt.expect);
    log += "received " + std::to_string(r.received.size()) + ": " + hex(r.received) + "\n";
  }
  // A server that fell silent: that is what went wrong, whatever the step.
  if (conn != nullptr && (conn->state & SOCK_STATE_SILENT) != 0) r.error = tmnet_silence_text();
  if (!r.error.empty()) log += "error: " + r.error + "\n";
  if (conn != nullptr) tmnet_shutdown(h);
  // Written for failed visits too, after the shutdown, so the file ends with the error line if
  // there is one.
  if (!opt.transcript.empty()) {
    if (FILE* f = std::fopen(opt.transcript.c_str(), "w")) {
      std::fputs(log.c_str(), f);
      std::fclose(f);
    }
  }
  return r;
}
