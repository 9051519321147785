// A connection made to a host and port (tmnet_cli.h).
#include "screen/internal/tmnet_cli.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_ssl.h"

namespace {

// The text of the last failure, which the caller reads after the return.
std::string g_error;

// `err` is a copy of errno taken before the logging call, which could change it. The text returned
// lives in g_error until the next failure overwrites it.
const char* failed(const char* debug_line, int err) {
  tmnet_dbg_log(2, "%s", debug_line);
  g_error = std::strerror(err);
  return g_error.c_str();
}

}  // namespace

const char* tmnet_cli_conn_to_host(uint32_t* conn, const char* host, uint16_t port, int ssl_type) {
  if (host == nullptr || *host == '\0') return "Unable to resolve host name";
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is the port in digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || found == nullptr) {
    tmnet_dbg_log(2, "conn_to_host: Can't Resolve Hostname");
    return "Unable to resolve host name";
  }
  // The first address that takes the connection.
  int sock = -1;
  // Holds the failure of the last address tried. The list is not empty here, so it is set whenever
  // the loop ends without a socket.
  const char* why = nullptr;
  for (struct addrinfo* a = found; a != nullptr && sock < 0; a = a->ai_next) {
    sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (sock < 0) {
      why = failed("conn_to_host: Socket( ) call failed", errno);
      continue;
    }
    int rc;
    while ((rc = connect(sock, a->ai_addr, a->ai_addrlen)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      // The error text is taken before close, which may change errno.
      why = failed("conn_to_host: Connect( ) call failed", errno);
      close(sock);
      sock = -1;
    }
  }
  // The loop walks this list, so it can be freed only now.
  freeaddrinfo(found);
  if (sock < 0) return why;
  if (std::getenv("KIVO_DISABLE_TCP_NODELAY") == nullptr) {
    const int on = 1;
    const int rc = setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tmnet_dbg_log(1, "setsockopt(NODELAY) returned %d\n", rc);
  }
  // The socket is closed here when the negotiation fails; on success it stays open for the
  // connection in *conn.
  const char* e = tmnet_start_ssl(conn, sock, ssl_type, host);
  if (e != nullptr) close(sock);
  return e;
}
