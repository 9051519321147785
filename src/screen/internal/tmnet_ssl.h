// TLS on a protocol socket and the transport negotiation before it.
//
// The side that makes a connection names a transport request (its SSL
// type); unless the type settles it at once (2: TLS, 3: plain), it sends
// {4, letter} and the other end answers {4, letter}, and a refusal ('R')
// is followed by a counted text (docs/formats/protocol-negotiation.md).
// A socket a process accepted takes the server side of the negotiation
// and of the handshake; a connection it made takes its role's side.
//
// Safe forms kept here:
// - OpenSSL's TLS_method, TLS 1.2 at least, the library's default cipher
//   list (never an anonymous suite), automatic DH parameters; nothing
//   built in: the server's certificate and key come from the credential
//   directory (KIVO_SSL_DIR, default "ssl" in the data directory), which
//   and whose certificate and trust files belong to the effective user or
//   root and are not writable by group or others; the key file has no
//   group or other bits at all.
// - A client always verifies the server ("clientTrust.crt" when present,
//   else the system's trust) and its name or address.
// - Plain transport only by the setting KIVO_ALLOW_PLAIN=1, or a type 3 or
//   4 chosen by the caller's own setting.
// - A failed context set-up is kept: every later set-up of the process
//   returns the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct tmnet_conn;
struct ssl_st;

// SSL types (transport requests).
enum TmnetSslType : int {
  TMNET_SSL_AT_ONCE = 2,      // TLS, no negotiation
  TMNET_PLAIN_AT_ONCE = 3,    // plain, no negotiation
  TMNET_PLAIN_REQUIRED = 4,   // 'P'
  TMNET_PLAIN_PREFERRED = 5,  // 'p'
  TMNET_SSL_PREFERRED = 6,    // 's'
  TMNET_SSL_REQUIRED = 7,     // 'S'
};

// The longest error text a peer may announce after 'R'.
inline constexpr uint32_t kTmnetCountedMax = 1024;

// Makes the connection record of socket `sock` (*conn, a handle), opens
// the SSL log, negotiates and starts TLS when agreed. `host` is the name
// or address the client side verifies; null for a socket this process
// accepted (the server side). Null, or an error text (the record is not
// kept then; the socket stays the caller's).
const char* tmnet_start_ssl(uint32_t* conn, int sock, int ssl_type, const char* host);
// After the socket of a connection was replaced (or its TLS session torn
// down): negotiates again and starts a new TLS session when agreed.
const char* tmnet_restart_ssl(tmnet_conn* conn, int ssl_type, const char* host);
// Ends the TLS session of a connection: sends close_notify and waits for
// the peer's, at most kTmnetTeardownLimitMs (or the read limit, when that
// is shorter); a peer silent that long has its session freed unanswered.
// The socket keeps its own mode. 1.
inline constexpr int kTmnetTeardownLimitMs = 5000;
int tmnet_teardown_ssl(tmnet_conn* conn);
// 2 when the connection runs TLS, 3 when it is plain or a pipe pair.
int tmnet_get_encryption(const tmnet_conn* conn);

// The contexts, once per process each; a failure is kept and returned by
// every later call.
const char* initSSLServer();
const char* initSSLClient();
// One TLS session on a socket.
const char* startServerSSL(ssl_st** ssl_out, int sock);
const char* startClientSSL(ssl_st** ssl_out, int sock, const char* host);

// A 4-byte big-endian count and that many bytes.
int sendCountedString(tmnet_conn* conn, const char* text, uint32_t n);
// The text a peer sent that way; nothing when a read fails or the count is
// above kTmnetCountedMax (refused before anything more is read).
std::optional<std::string> readCountedString(tmnet_conn* conn);
// The reason text of the first error in OpenSSL's queue.
std::string getSSLMessage();
