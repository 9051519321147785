// The protocol connection (tmnet_conn): one record per connection to a
// client, over a TCP socket, a TLS session on that socket (tmnet_ssl.h) or
// a pair of named pipes (tmnet_pipes.h). The session's connection is the
// handle in com_conn. This module owns the records, the process's role,
// the end of a connection and the look-up of the peer's host name.
//
// Invariants:
// - A closed or absent descriptor is -1; descriptor 0 is never taken for
//   a pipe or a socket the record does not hold.
// - Every read and write picks its transport the same way: a TLS session
//   when `ssl` is set, else the pipe pair when TMNET_FLAG_PIPES is set,
//   else the socket.
#pragma once

#include <cstdint>
#include <string>

struct ssl_st;
struct TextDesc;

inline constexpr uint32_t TMNET_FLAG_PIPES = 0x1;      // the connection is a pipe pair
inline constexpr uint32_t TMNET_FLAG_RECONNECT = 0x2;  // a broken pipe waits for the peer to come back

inline constexpr uint32_t SOCK_STATE_UP = 1;
inline constexpr uint32_t SOCK_STATE_WAIT_RECONNECT = 2;
inline constexpr uint32_t SOCK_STATE_TIMED_OUT = 4;
// Added to the state of any connection whose peer sent or took nothing
// within the read limit (tmnet_io.h).
inline constexpr uint32_t SOCK_STATE_SILENT = 8;

// Roles of a process in the protocol.
enum TmnetRole : int {
  TMNET_ROLE_ENGINE = 0,      // "Engine Server"
  TMNET_ROLE_UI_CLIENT = 1,   // "UI Client"
  TMNET_ROLE_BROKER = 2,      // "ConnectionBroker (kivod)"
  TMNET_ROLE_NET_SERVER = 3,  // "NetIO Server"
  TMNET_ROLE_NET_CLIENT = 4,  // "NetIO Client": the only role a failed read or write returns to
};

struct tmnet_conn {
  int32_t sock = -1;     // socket descriptor; -1 for a pipe pair
  uint32_t flags = 0;    // TMNET_FLAG_*
  uint32_t state = 0;    // SOCK_STATE_* (pipe pairs only, but SOCK_STATE_SILENT)
  int32_t pipe_rd = -1;  // the pipe this side reads
  int32_t pipe_wr = -1;  // the pipe this side writes
  ssl_st* ssl = nullptr; // the TLS session, null when plain
};

// A new record from the global scope's pool, registered under a handle.
tmnet_conn* tmnet_conn_new(uint32_t* handle);
// The record behind a handle (com_conn); null for 0 or a stale handle.
tmnet_conn* tmnet_conn_of(uint32_t handle);
// Forgets the record of a handle and frees it; the descriptors are the
// caller's.
void tmnet_conn_free(uint32_t handle);

void tmnet_set_role(int role);
int tmnet_role();
// The role's name ("Engine Server" ...) and its debug-log suffix
// (".server" ...); an unknown role is "default" with ".default".
const char* tmnet_role_name(int role);
const char* tmnet_role_suffix(int role);

// A read or write failed outside the reconnection window: in role 4 the
// caller gets 0 back (this returns); every other role removes the pipe
// files of a pipe pair and ends the process with exit status -1, `why`
// (when given) written on standard error first.
void tmnet_transport_failed(tmnet_conn* conn, const char* why = nullptr);

// While one lives, a failed read or write returns 0 in every role, as in
// role 4: a connection the runtime library opened for ILF code (a socket
// stream) ends that stream when its peer fails, never the session.
class TmnetFailuresReturn {
 public:
  TmnetFailuresReturn();
  ~TmnetFailuresReturn();
  TmnetFailuresReturn(const TmnetFailuresReturn&) = delete;
  TmnetFailuresReturn& operator=(const TmnetFailuresReturn&) = delete;
};

// Ends a connection: a pipe pair closes its pipes; a socket ends its TLS
// session (close_notify), shuts down for writing and closes. Frees the
// record. 0.
int tmnet_shutdown(uint32_t handle);
// 1: there is nothing to finish before tmnet_shutdown.
int tmnet_finish_ssl(uint32_t handle);

// The name of the peer for the terminal identifier: "PIPE" for a pipe
// pair; for a socket the confirmed name of its IPv4 address (the reverse
// look-up's name counts only when its forward look-up lists the address),
// else the dotted address. A socket without an IPv4 peer leaves `desc`
// unchanged and gives "UNKNOWN_HOST". Never fails.
std::string tmnet_get_remote_host(tmnet_conn* conn, TextDesc* desc);

// The host look-ups behind tmnet_get_remote_host: the system's resolver
// unless tests set their own. `reverse` gives the name of an address (in
// network order), "" when none; `forward` tells whether a name lists the
// address.
struct TmnetLookup {
  std::string (*reverse)(uint32_t addr_be);
  bool (*forward)(const std::string& name, uint32_t addr_be);
};
void tmnet_set_lookup(const TmnetLookup& lookup);
