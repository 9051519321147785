// The client side of the protocol connection: a connection made to a host
// and port (the command line's "x" option, socket streams of the runtime
// library, the remote file driver's client), and the character-mode
// client (option "c"), which logs in at a connection broker and draws the
// server's screens on the local terminal.
//
// What holds in the character-mode client:
// - The login's user and password fit 20 bytes and the reconnect id 9; a
//   longer answer is refused before any connection, never cut. The
//   password and the LOGIN block are wiped once sent; logs name the user
//   only.
// - Every count and length the server sends is checked against the buffer
//   or plane it goes to before anything is read for it; a broken limit
//   ends the command loop as a broken link does, with the terminal restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/tmnet_login.h"

#include "screen/internal/wm1_fmt.h"

namespace wm {
struct EditLoc;
}

// Resolves `host` (a name through the host database, or a dotted address),
// connects a TCP socket to `port`, switches TCP_NODELAY on unless
// KIVO_DISABLE_TCP_NODELAY is set, and makes the protocol connection on it
// with `ssl_type` (tmnet_start_ssl, `host` the name TLS verifies). Null with
// the connection's handle in *conn, or an error text ("Unable to resolve
// host name", the system's text of a failed socket or connect, or the
// negotiation's text); on failure the socket is closed and *conn untouched.
const char* tmnet_cli_conn_to_host(uint32_t* conn, const char* host, uint16_t port, int ssl_type);

// ---------------------------------------------------------------- the login
inline constexpr size_t kTmnetCliUserMax = 20;
inline constexpr size_t kTmnetCliPasswordMax = 20;
inline constexpr size_t kTmnetCliReconnectMax = 9;
inline constexpr size_t kTmnetCliHostMax = 255;
// The protocol version the client speaks.
inline constexpr uint8_t kTmnetCliVersion = 4;

// The client's connection parameters.
struct TmnetCliSession {
  uint16_t port = 0;
  std::string host;
  std::string user;
  std::string password;
  std::string reconnect_id;  // empty: a new session
  bool remap = false;
  int ssl_type = 6;          // KIVO_SSL_TYPE: "D" 4, "O" 6, "R" 7; else 6
  int remote_version = 4;    // the application server's protocol version
  TmnetCliSession() = default;
  TmnetCliSession(const TmnetCliSession&) = delete;
  TmnetCliSession& operator=(const TmnetCliSession&) = delete;
  ~TmnetCliSession();  // wipes the password
};

// Fills the session from the login's answers. The port is a service name
// of the services database for "tcp", else a decimal number from 1 to
// 65535; the reconnect id is KIVO_RECONN_ID when that is set, else
// `reconid`. 1, or 0 with *why naming the answer that cannot serve (too
// long for its field, or an unknown port); the session is then left with
// no password.
int tmnet_cli_setargs(TmnetCliSession* s, const char* user, const char* password, const char* host,
                      const char* port, int remap, const char* reconid, std::string* why);

// How a login through the broker ended (tmnet_cli_login).
enum TmnetCliLogin : int {
  kTmnetCliLoginDone = 0,         // accepted; TLS restarted as agreed
  kTmnetCliLoginNoConnect = 1,    // no connection (*why the transport's text)
  kTmnetCliLoginNotSent = 2,      // the block could not be sent
  kTmnetCliLoginNoAnswer = 3,     // no answer came
  kTmnetCliLoginRefused = 4,      // the broker refused (*why its text)
  kTmnetCliLoginNoRestart = 5,    // the transport could not start again after the acceptance
};
// The sequence every client of the broker runs: connects to host and port
// with `ssl_type` (the host's certificate and name verified under TLS),
// sends the LOGIN block, reads the broker's answer, tears TLS down and
// starts it again as agreed. kTmnetCliLoginDone with the connection's handle
// in *conn, else the stage that failed (the connection ended). The block is
// the caller's to wipe.
int tmnet_cli_login(uint32_t* conn, const char* host, uint16_t port, int ssl_type,
                    const uint8_t block[kTmnetLoginSize], std::string* why);

// Connects to the session's host, sends the LOGIN block and reads the
// broker's and the application server's answers, the reconnection data
// included. 1 with the connection's handle in *conn; 0 after a failure,
// shown on the standard error stream as "<what> - <why>". The password
// is wiped from the session either way.
int tmnet_cli_connect(TmnetCliSession* s, uint32_t* conn);

// ---------------------------------------------------------------- the command loop
// The local terminal the command loop draws on: the terminal manager's
// functions (tmnet_cli_local_term), or a test's.
struct TmnetCliTerm {
  int (*init)(uint8_t disable_optimize);
  void (*attach)(uint8_t* trm);  // fills the common area's size pairs
  int (*upd_scr)(uint8_t* trm, const wm::LineUpdate& u);
  uint8_t (*show)(wm::ShowRequest& req);  // the operator's typing through tmnet_cli_get_ed
  uint32_t (*keymap)(const std::string& name10, const std::vector<uint8_t>& rows);
  void (*finish)(uint8_t* trm);
  int (*remap)();  // the keyboard definition utility
};
TmnetCliTerm tmnet_cli_local_term();

// How the command loop ended.
enum TmnetCliEnd : int {
  kTmnetCliFinished = 1,   // FINISH, or the server closed the link
  kTmnetCliBroken = 2,     // the server broke a limit or the protocol
  kTmnetCliNoTerminal = 3, // the local terminal could not start, or its input ended
  kTmnetCliSilent = 4,     // the server sent nothing within the read limit (tmnet_io.h)
};
// Obeys the server's commands on `conn` until FINISH or a broken link;
// then ends the terminal and the connection. `remote_version` is the
// server's protocol version (attributes come 16-bit below 3).
TmnetCliEnd tmnet_cli_interact(uint32_t conn, const TmnetCliTerm& term, int remote_version);

// The connection's handle while the command loop runs, else 0.
uint32_t tmnet_cli_connection();

// The option request of the client's scripts and macros: by name (the
// number, 278 for an unknown one or a failed request), or by number (the
// name, "" after a failed request).
int32_t tmnet_cli_get_opt(const char* name, size_t len, int32_t code);
const char* tmnet_cli_get_opt(std::nullptr_t name, size_t len, int32_t code);

// The edit location of a 1-based position in the client's screen image:
// the cell's character, the editable cells (both low attribute bits) from
// there to the row's end, and the client's modified flag. 1, or 0 outside
// the image.
int tmnet_cli_get_ed(wm::Pos pos, wm::EditLoc* out);

// What the client's screen image holds (tests read it): the text of row
// `row` (1-based), empty outside the image.
std::string tmnet_cli_image_row(int row);
