// The character-mode client's start: the login's answers, the connection
// to the broker with the LOGIN block and the answers that follow it
// (tmnet_cli.h).
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_login.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_ssl.h"
#include "screen/internal/tmunix.h"
#include "session/sesstart.h"

namespace {

// Every failure before the command loop is shown this way.
void displaySimpleError(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s - %s\n", what, why.c_str());
  std::fflush(stderr);
}

// The bytes are zeroed while the string still knows its size, so this must run before any clear or
// shorter assignment. A plain memset ahead of the clear could be dropped as a dead store;
// explicit_bzero is not.
void wipe(std::string* s) {
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  s->clear();
}

// Only the first letter counts, in either case: "required" and "R" both demand TLS. An unset or
// empty variable, or another letter, falls back to TMNET_SSL_PREFERRED.
int ssl_type_of_setting() {
  const char* v = std::getenv("KIVO_SSL_TYPE");
  if (v == nullptr) return TMNET_SSL_PREFERRED;
  switch (v[0]) {
    case 'D': case 'd': return TMNET_PLAIN_REQUIRED;
    case 'R': case 'r': return TMNET_SSL_REQUIRED;
    default: return TMNET_SSL_PREFERRED;
  }
}

// A service name's port, else a decimal port from 1 to 65535; 0 when
// neither.
uint16_t port_of(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  // The service table is asked first, so a name wins over the number reading. The entry holds its
  // port in network byte order, hence ntohs.
  if (const servent* s = getservbyname(text, "tcp"); s != nullptr) return ntohs(uint16_t(s->s_port));
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  // strtoul by itself takes leading blanks and a sign, so the first character must be a digit: "
  // 80" and "-1" give 0. "80x" stops at the x and gives 0 too, and a number too large for the type
  // comes back as its maximum, which the upper bound refuses.
  if (*end != '\0' || text[0] < '0' || text[0] > '9' || n < 1 || n > 65535) return 0;
  return uint16_t(n);
}

// The answers of the login dialogue go here for the client's start.
TmnetCliSession* g_session = nullptr;
std::string g_refused;  // why an answer was refused, empty when all serve
// Result of the last login_sink call: 1 when the answers were stored, 0 when they were refused or
// the sink has not run.
int g_set = 0;

// The dialogue's callback carries no context argument, so the session reaches it through
// g_session. tmnet_cli_main must set that pointer before it calls tm_login.
void login_sink(const char* user, const char* pswd, const char* host, const char* port, int remap,
                const char* reconid) {
  g_set = tmnet_cli_setargs(g_session, user, pswd, host, port, remap, reconid, &g_refused);
}

// The application server's answer {status, version}: its version, 0 when
// it refused the session, -1 when nothing came.
int app_server_reply(tmnet_conn* conn) {
  uint8_t reply[2];
  // The version is one byte, 0 to 255, so -1 cannot be mistaken for one.
  if (!tmnet_recv_msg(conn, TMNET_MSG_REPLY, 2, reply)) return -1;
  return reply[1];
}

// The reconnection data: a header with a 4-byte length, the text (read
// and dropped), and the answer of 4 zero bytes.
bool reconnection_data(tmnet_conn* conn) {
  uint8_t b[4];
  if (!tmnet_recv_msg(conn, TMNET_MSG_RECONNECT | TMNET_MSG_HEADER, 4, b)) return false;
  uint32_t left = get_be32(b);
  // The limit only decides whether a log line is written. The loop below still reads every
  // announced byte, because bytes left in the stream would be taken for the next message.
  if (left > kTmnetLoginTextMax)
    tmnet_dbg_log(2, "cli_main: reconnection data of %u bytes, the part past %u dropped", left, kTmnetLoginTextMax);
  char drop[512];
  // Reads pieces of at most 512 bytes: 1200 announced bytes come as 512, 512 and 176. A length of
  // 0 skips the loop and goes straight to the answer.
  while (left > 0) {
    const uint32_t n = left < sizeof drop ? left : uint32_t(sizeof drop);
    if (!tmnet_recv_msg(conn, TMNET_MSG_RECONNECT, n, drop)) return false;
    left -= n;
  }
  const uint8_t zero[4] = {};
  return tmnet_send_msg(conn, TMNET_MSG_RECONNECT, 4, zero) != 0;
}

// Ends a connection that failed after it was made.
int failed(uint32_t h) {
  // The 0 lets tmnet_cli_connect end with "return failed(h)"; tmnet_cli_login ignores it and
  // returns its own stage code.
  tmnet_shutdown(h);
  return 0;
}

}  // namespace

// Covers a session that ends before tmnet_cli_connect has wiped the password, such as one with a
// later answer refused.
TmnetCliSession::~TmnetCliSession() { wipe(&password); }

// Checks all the answers before it stores one. A refusal returns 0 with the reason in `why` and
// leaves the session's fields as they were, except the password, which is already empty by then.
int tmnet_cli_setargs(TmnetCliSession* s, const char* user, const char* password, const char* host,
                      const char* port, int remap, const char* reconid, std::string* why) {
  struct Field {
    const char* value;
    size_t max;
    const char* refusal;
  };
  // The environment variable wins over the dialogue's answer even when it is set but empty, which
  // means no reconnection. Its value must pass the same length check.
  const char* env_reconid = std::getenv("KIVO_RECONN_ID");
  const char* rid = env_reconid != nullptr ? env_reconid : (reconid != nullptr ? reconid : "");
  // The order of the rows decides which refusal is shown when several values are too long. A null
  // value passes and is stored below as an empty string.
  const Field fields[] = {
      {user, kTmnetCliUserMax, "The user name is longer than 20 characters"},
      {password, kTmnetCliPasswordMax, "The password is longer than 20 characters"},
      {host, kTmnetCliHostMax, "The host name is longer than 255 characters"},
      {rid, kTmnetCliReconnectMax, "The reconnect id is longer than 9 characters"},
  };
  wipe(&s->password);
  for (const Field& f : fields) {
    if (f.value != nullptr && std::strlen(f.value) > f.max) {
      *why = f.refusal;
      return 0;
    }
  }
  // Port 0 is not a valid answer, so it can stand for failure here. A null port ends in the same
  // refusal, with nothing between the quotes.
  const uint16_t p = port_of(port);
  if (p == 0) {
    *why = std::string("The port \"") + (port != nullptr ? port : "") +
           "\" is neither a service name nor a number from 1 to 65535";
    return 0;
  }
  s->user = user != nullptr ? user : "";
  s->password = password != nullptr ? password : "";
  s->host = host != nullptr ? host : "";
  s->reconnect_id = rid;
  s->port = p;
  s->remap = remap != 0;
  // Read afresh from the environment at each accepted call.
  s->ssl_type = ssl_type_of_setting();
  why->clear();
  return 1;
}

// Runs the stages in order: connect, send the block, read the answer, restart TLS. Each failure
// sets `why` and returns its own stage code, and those after the connect also shut the connection
// down. `conn_out` is written only on success, so a caller has no handle to release after a
// failure.
int tmnet_cli_login(uint32_t* conn_out, const char* host, uint16_t port, int ssl_type,
                    const uint8_t block[kTmnetLoginSize], std::string* why) {
  uint32_t h = 0;
  // The returned text is the error; null means the connection stands and `h` is set.
  if (const char* e = tmnet_cli_conn_to_host(&h, host, port, ssl_type)) {
    tmnet_dbg_log(1, "cli_main: Can't connect to host %s - %s", host, e);
    *why = e;
    return kTmnetCliLoginNoConnect;
  }
  tmnet_conn* conn = tmnet_conn_of(h);
  tmnet_dbg_log(1, "cli_main: Connected to Host");
  if (!tmnet_send_login(conn, block)) {
    tmnet_dbg_log(1, "cli_main: Failed to sent login to host.");
    *why = "Send of Login Block Failed";
    failed(h);
    return kTmnetCliLoginNotSent;
  }
  tmnet_dbg_log(1, "cli_main: Sent Login block to host.");
  if (!tmnet_recv_login_answer(conn, why)) {
    // Silence and refusal are told apart by the text alone, so this literal must stay equal to the
    // one tmnet_recv_login_answer sets. If the wording changed on one side, a missing answer would
    // be reported as a rejection.
    const bool none = *why == "Failed to get login reply";
    tmnet_dbg_log(1, none ? "cli_main: Failed to receive reply from host." : "cli_main: Login Rejected by host.");
    failed(h);
    return none ? kTmnetCliLoginNoAnswer : kTmnetCliLoginRefused;
  }
  tmnet_dbg_log(1, "cli_main: Login Accepted by host.");
  // The agreed encryption is read before the login's TLS session is torn down, then handed to the
  // restart, which sets up the session for the rest of the connection.
  const int agreed = tmnet_get_encryption(conn);
  tmnet_teardown_ssl(conn);
  if (const char* e = tmnet_restart_ssl(conn, agreed, host)) {
    *why = e;
    failed(h);
    return kTmnetCliLoginNoRestart;
  }
  *conn_out = h;
  return kTmnetCliLoginDone;
}

// Returns 1 with the handle in `conn_out`, or 0 after the error has been shown and any connection
// closed. It consumes the password, so a second attempt needs tmnet_cli_setargs again.
int tmnet_cli_connect(TmnetCliSession* s, uint32_t* conn_out) {
  tmnet_dbg_log(1, "cli_main: Connecting to host, %s/%d", s->host.c_str(), int(s->port));
  tmnet_dbg_log(1, "Sending LOGIN block to host - uid = %s", s->user.c_str());
  TmnetLogin login;
  login.user = s->user;
  login.password = s->password;
  login.reconnect_id = s->reconnect_id;
  login.remap = s->remap;
  uint8_t block[kTmnetLoginSize];
  const bool made = tmnet_login_encode(login, block);
  // Once the block is encoded, neither the login record nor the session needs the password. Both
  // copies go before the network is touched, and the block follows when the login is over.
  wipe(&login.password);
  wipe(&s->password);
  std::string why;
  uint32_t h = 0;
  const int stage = made ? tmnet_cli_login(&h, s->host.c_str(), s->port, s->ssl_type, block, &why)
                         : int(kTmnetCliLoginNotSent);
  // Must come before the switch, whose error branches return.
  explicit_bzero(block, sizeof block);
  switch (stage) {
    case kTmnetCliLoginDone: break;
    case kTmnetCliLoginNoConnect: displaySimpleError("Connection Failure", why); return 0;
    // Uses a fixed text because a block that could not be encoded also lands here, with `why`
    // still empty.
    case kTmnetCliLoginNotSent: displaySimpleError("Login Error", "Send of Login Block Failed"); return 0;
    case kTmnetCliLoginNoRestart: displaySimpleError("SSL Connection Error", why); return 0;
    default: displaySimpleError("Login Error", why); return 0;
  }
  tmnet_conn* conn = tmnet_conn_of(h);
  // From here on the session holds what the connection really uses, no longer what the setting
  // asked for.
  s->ssl_type = tmnet_get_encryption(conn);
  // Without remap the application server sends its own reply after the broker's. With remap none
  // is read, and remote_version keeps the value it had.
  if (!s->remap) {
    const int version = app_server_reply(conn);
    if (version < 0) {
      tmnet_dbg_log(1, "cli_main: Failed to receive reply from Application Server.");
      displaySimpleError("Login Error", "Failed to get Login reply");
      return failed(h);
    }
    if (version == 0) {
      tmnet_dbg_log(1, "cli_main: Login Rejected by Application Server.");
      displaySimpleError("Login Error", "The application server refused the session");
      return failed(h);
    }
    s->remote_version = version;
    tmnet_dbg_log(1, "cli_main: Session Connected!  local_version = %d, remote_version = %d", int(kTmnetCliVersion),
                  version);
  }
  // Must follow the application server's reply, since both are read from the same stream in this
  // order.
  if (!s->reconnect_id.empty() && !reconnection_data(conn)) {
    displaySimpleError("Login Error", "Failed to get the reconnection data");
    return failed(h);
  }
  *conn_out = h;
  return 1;
}

// Returns 1 only when the command loop ends as finished. A login that could not be completed, and
// any other end of the loop, gives 0.
int tmnet_cli_main(int argc, char** argv) {
  // A link that breaks ends the client's loop, never the process at once:
  // the terminal is restored first.
  TmnetFailuresReturn failures_return;
  // Set ahead of the first log line, because the debug log's suffix goes by role.
  tmnet_set_role(TMNET_ROLE_UI_CLIENT);
  tmnet_init();
  tmnet_dbg_log(1, "cli_main: Initializing OS module");
  if (!os_init(argc, argv)) {
    displaySimpleError("Initialization Error", "the system layer could not start");
    return 0;
  }
  tmnet_dbg_log(1, "cli_main: Invoking Login function");
  TmnetCliSession session;
  g_session = &session;
  // These are globals, so the result of an earlier run is cleared before the dialogue starts.
  g_refused.clear();
  g_set = 0;
  const int answered = wm::tm_login(login_sink);
  // `session` is a local variable, so the global pointer to it is dropped as soon as the dialogue
  // is over.
  g_session = nullptr;
  // A dialogue that ends without answers is no error and shows no message.
  if (!answered) return 0;
  if (!g_set) {
    displaySimpleError("Login Error", g_refused);
    return 0;
  }
  uint32_t conn = 0;
  if (!tmnet_cli_connect(&session, &conn)) return 0;
  const TmnetCliEnd end = tmnet_cli_interact(conn, tmnet_cli_local_term(), session.remote_version);
  if (end == kTmnetCliBroken) displaySimpleError("Connection Error", "the server broke the protocol");
  if (end == kTmnetCliNoTerminal) displaySimpleError("Terminal Error", "the terminal could not start, or its input ended");
  if (end == kTmnetCliSilent) displaySimpleError("Connection Error", tmnet_silence_text());
  return end == kTmnetCliFinished ? 1 : 0;
}
