// Connection records, the process's role, the end of a connection and the
// peer's host name (tmnet_conn.h).
#include "screen/internal/tmnet_conn.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_ssl.h"
#include "screen/internal/tmnet_conn_state.h"

using namespace tmnet_conn_state;

namespace tmnet_conn_state {

// Built at the first call, so code that runs during static initialization can use it too. Callers
// keep handles, and a released one no longer leads to a record.
HandleTable<tmnet_conn>& conns() {
  static HandleTable<tmnet_conn> table("tmnet_conn");
  return table;
}

int g_role = 0;  // tmnet_role
// A count, not a flag, so that holders can nest: failures go on returning until the last one is
// gone.
int g_failures_return = 0;  // live TmnetFailuresReturn holders

// The live records, so that a reset for tests ends their TLS sessions.
std::vector<tmnet_conn*>& live() {
  static std::vector<tmnet_conn*> records;
  return records;
}

struct RoleRow {
  const char* name;
  const char* suffix;
};
// roleNames and the debug log's suffixes, by role.
constexpr RoleRow kRoles[] = {
    {"Engine Server", ".server"},
    {"UI Client", ".client"},
    {"ConnectionBroker (kivod)", ".kivod"},
    {"NetIO Server", ".net_server"},
    {"NetIO Client", ".net_client"},
};

// Takes the address in network order. NI_NAMEREQD makes the call fail when there is no name, where
// it would otherwise return the digits, so an empty result means "no name".
std::string system_reverse(uint32_t addr_be) {
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr_be;
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return "";
  return host;
}

// The AF_INET hint keeps other families out of the list, which is what makes the cast to
// sockaddr_in valid. The loop ends through `listed`, not a return, so the list is still freed.
bool system_forward(const std::string& name, uint32_t addr_be) {
  struct addrinfo hints = {};
  hints.ai_family = AF_INET;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
  bool listed = false;
  for (struct addrinfo* a = res; a != nullptr && !listed; a = a->ai_next)
    listed = reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == addr_be;
  freeaddrinfo(res);
  return listed;
}

TmnetLookup g_lookup = {system_reverse, system_forward};
std::string g_remote_host;  // the text a terminal identifier set here points at

}  // namespace

// The record is built by placement new in pool memory. It must therefore be ended by its
// destructor and mm_free, as tmnet_conn_free does, and not by delete.
tmnet_conn* tmnet_conn_new(uint32_t* handle) {
  void* mem = mm_alloc(mm_scope_pool(), sizeof(tmnet_conn));
  tmnet_conn* conn = new (mem) tmnet_conn();
  *handle = conns().put(conn);
  live().push_back(conn);
  return conn;
}

tmnet_conn* tmnet_conn_of(uint32_t handle) { return conns().get(handle); }

// An unknown handle is ignored. The record leaves the table and the live list before it is
// destroyed, so neither is left with a dangling pointer.
void tmnet_conn_free(uint32_t handle) {
  tmnet_conn* conn = conns().get(handle);
  if (conn == nullptr) return;
  conns().release(handle);
  std::erase(live(), conn);
  conn->~tmnet_conn();
  mm_free(conn);
}

void tmnet_set_role(int role) { g_role = role; }
int tmnet_role() { return g_role; }

const char* tmnet_role_name(int role) {
  return role >= 0 && role < int(std::size(kRoles)) ? kRoles[role].name : "default";
}
const char* tmnet_role_suffix(int role) {
  return role >= 0 && role < int(std::size(kRoles)) ? kRoles[role].suffix : ".default";
}

// Returns only for the network client role or while a TmnetFailuresReturn lives; the caller must
// then handle the failure itself. Otherwise the process ends here, and pipes are cleaned up first
// if the connection used them.
void tmnet_transport_failed(tmnet_conn* conn, const char* why) {
  if (g_role == TMNET_ROLE_NET_CLIENT || g_failures_return > 0) return;
  if (why != nullptr) std::fprintf(stderr, "kivo: %s\n", why);
  if (conn != nullptr && (conn->flags & TMNET_FLAG_PIPES)) tmnet_cleanup_pipes();
  std::exit(-1);
}

TmnetFailuresReturn::TmnetFailuresReturn() { ++g_failures_return; }
TmnetFailuresReturn::~TmnetFailuresReturn() { --g_failures_return; }

// Closes the descriptors and frees the record, so neither the handle nor a tmnet_conn pointer may
// be used afterwards. A second call finds no record and does nothing.
int tmnet_shutdown(uint32_t handle) {
  tmnet_conn* conn = tmnet_conn_of(handle);
  if (conn == nullptr) return 0;
  if (conn->flags & TMNET_FLAG_PIPES) {
    for (int32_t* fd : {&conn->pipe_rd, &conn->pipe_wr})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
  } else {
    // TLS is ended while the socket is still open.
    tmnet_teardown_ssl(conn);
    if (conn->sock >= 0) {
      // Tells the peer that the stream has ended even if another process holds a copy of the
      // descriptor; close alone would not.
      shutdown(conn->sock, SHUT_WR);
      close(conn->sock);
      conn->sock = -1;
    }
  }
  // Otherwise the common area would keep the handle of a freed record.
  if (com->com_conn == handle) com->com_conn = 0;
  tmnet_conn_free(handle);
  return 0;
}

int tmnet_finish_ssl(uint32_t) { return 1; }

std::string tmnet_get_remote_host(tmnet_conn* conn, TextDesc* desc) {
  std::string name;
  if (conn != nullptr && (conn->flags & TMNET_FLAG_PIPES)) {
    name = "PIPE";
  } else {
    struct sockaddr_storage ss = {};
    socklen_t len = sizeof ss;
    // A null connection is caught here as well. On this path `desc` is left untouched.
    if (conn == nullptr || getpeername(conn->sock, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0 ||
        ss.ss_family != AF_INET) {
      tmnet_dbg_log(1, "get_remote_host: no IPv4 peer");
      return "UNKNOWN_HOST";
    }
    uint32_t addr = reinterpret_cast<struct sockaddr_in*>(&ss)->sin_addr.s_addr;
    std::string found = g_lookup.reverse(addr);
    // A reverse name is whatever the address's owner entered, so it counts only if it resolves
    // back to the same address. Otherwise the dotted address is used.
    if (!found.empty() && g_lookup.forward(found, addr)) {
      name = found;
    } else {
      char dotted[INET_ADDRSTRLEN];
      struct in_addr ia = {};
      ia.s_addr = addr;
      inet_ntop(AF_INET, &ia, dotted, sizeof dotted);
      name = dotted;
    }
  }
  if (desc != nullptr) {
    // The descriptor points into this global, since the local string is gone at return. Its text
    // holds until the next call that passes a descriptor.
    g_remote_host = name;
    com_text_set(*desc, g_remote_host.data(), g_remote_host.size());
  }
  return name;
}

void tmnet_set_lookup(const TmnetLookup& lookup) { g_lookup = lookup; }
