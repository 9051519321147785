// The LOGIN block a client sends to the connection broker, and the
// broker's answer. Layout: docs/formats/login-block.md.
//
// - 331 bytes, zero except the user (21 bytes at 0), the password (21 at
//   21), the remap flag (1 at 73; 0 from the remote file client), the
//   argument text for the serving process (246 at 74: empty for an engine
//   session, "-fms_server" for a file server), the reconnect id (10 at
//   320) and the protocol version (1 at 330); every text field ends with a NUL inside
//   its width, and a block whose field does not is refused whole, as is
//   one whose protocol version is not one this system serves (2 to 4).
// - Sent as two pieces of type TMNET_MSG_LOGIN (10 bytes, then 321), which
//   the protocol log never dumps.
// - The answer is a REPLY {3, 1} for an accepted login, or {3, 0} followed
//   by a 4-byte big-endian count and that many bytes of text ending in a
//   NUL. The broker says "Incorrect Login" whatever the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct tmnet_conn;

inline constexpr size_t kTmnetLoginSize = 331;
inline constexpr size_t kTmnetLoginUser = 0;
inline constexpr size_t kTmnetLoginPassword = 21;
inline constexpr size_t kTmnetLoginFieldWidth = 21;
inline constexpr size_t kTmnetLoginRemap = 73;
inline constexpr size_t kTmnetLoginArgs = 74;
inline constexpr size_t kTmnetLoginArgsWidth = 246;
// The argument text of a remote file client's LOGIN.
inline constexpr const char* kTmnetLoginFileServer = "-fms_server";
inline constexpr size_t kTmnetLoginReconnect = 320;
inline constexpr size_t kTmnetLoginReconnectWidth = 10;
inline constexpr size_t kTmnetLoginVersion = 330;
static_assert(kTmnetLoginArgs + kTmnetLoginArgsWidth == kTmnetLoginReconnect && kTmnetLoginVersion + 1 == kTmnetLoginSize);
inline constexpr size_t kTmnetLoginFirstPiece = 10;
inline constexpr uint8_t kTmnetLoginProtocolVersion = 4;
// The oldest client protocol version the server side serves (version 2:
// 16-bit attribute differences; 3: no feature exchange).
inline constexpr uint8_t kTmnetLoginOldestVersion = 2;
// The one refusal text.
inline constexpr const char* kTmnetLoginRefused = "Incorrect Login";
// The longest refusal text a client reads.
inline constexpr uint32_t kTmnetLoginTextMax = 1024;

struct TmnetLogin {
  std::string user;
  std::string password;
  std::string reconnect_id;  // empty: a new session
  std::string args;          // the serving process's argument text; empty: an engine session
  bool remap = false;
  uint8_t version = kTmnetLoginProtocolVersion;
  ~TmnetLogin();  // wipes the password
};

// The block of a login: false (out untouched) when a text does not fit its
// field with its NUL or holds a NUL itself.
bool tmnet_login_encode(const TmnetLogin& login, uint8_t out[kTmnetLoginSize]);
// The fields of a block: false when a text field has no NUL within its
// width or the protocol version is not served (nothing is taken from such
// a block), with *why saying which when `why` is given.
bool tmnet_login_decode(const uint8_t in[kTmnetLoginSize], TmnetLogin* login, const char** why = nullptr);

// The two pieces of a block, and their receipt: 1 or 0.
int tmnet_send_login(tmnet_conn* conn, const uint8_t block[kTmnetLoginSize]);
int tmnet_recv_login(tmnet_conn* conn, uint8_t block[kTmnetLoginSize]);

// The broker's answer: accepted, or refused with kTmnetLoginRefused. 1 or 0.
int tmnet_send_login_answer(tmnet_conn* conn, bool accepted);
// The client's reading of it: 1 accepted; 0 refused or failed, with *why
// the server's text ("Incorrect Login" when none could be read).
int tmnet_recv_login_answer(tmnet_conn* conn, std::string* why);
