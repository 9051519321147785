// The client side of the protocol connection: a connection made to a host
// and port (the command line's "x" option, socket streams of the runtime
// library, the remote file driver's client).
#pragma once

#include <cstdint>

// Resolves `host` (a name through the host database, or a dotted address),
// connects a TCP socket to `port`, switches TCP_NODELAY on unless
// KIVO_DISABLE_TCP_NODELAY is set, and makes the protocol connection on it
// with `ssl_type` (tmnet_start_ssl, `host` the name TLS verifies). Null with
// the connection's handle in *conn, or an error text ("Unable to resolve
// host name", the system's text of a failed socket or connect, or the
// negotiation's text); on failure the socket is closed and *conn untouched.
const char* tmnet_cli_conn_to_host(uint32_t* conn, const char* host, uint16_t port, int ssl_type);
