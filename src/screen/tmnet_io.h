// Exact-length reads and writes on a protocol connection: everything the
// message layer sends or receives goes through writen and readn, over the
// connection's transport (TLS session, else pipe pair, else socket).
//
// - A failure outside the reconnection window ends the process with exit
//   status -1 (tmnet_transport_failed), but in role 4, which gets 0; a
//   failed TLS write returns 0 in every role.
// - A pipe pair whose peer went away while TMNET_FLAG_RECONNECT is set goes
//   to SOCK_STATE_WAIT_RECONNECT, and from then on every read and write
//   returns 0 at once until tmnet_restart_pipes.
// - A peer that is gone gives EPIPE, never a SIGPIPE: sockets send with
//   MSG_NOSIGNAL, pipe writes hold SIGPIPE back.
// - A write or read interrupted by a signal is repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <sys/types.h>

struct tmnet_conn;
struct ssl_st;

// Writes exactly `len` bytes: `len`, or 0 (length 0 touches nothing). The
// bytes are dumped to the protocol log under mask 4 unless `dump` is false
// (a LOGIN's pieces).
int writen(tmnet_conn* conn, int len, const void* buf, bool dump = true);
// Reads exactly `len` bytes into buf: `len`, or 0 on failure or when
// nothing came in time. `timeout` in seconds limits the wait for the first
// byte (-1: no limit); the rest of the message is read without a limit.
int readn(tmnet_conn* conn, int len, void* buf, int timeout, bool dump = true);

// Runs a write (a descriptor's, or one inside a TLS call) with SIGPIPE held
// back; a SIGPIPE it raised is taken away, so a peer that is gone gives
// EPIPE whatever the process's SIGPIPE action. The op's result, errno kept.
ssize_t tmnet_without_sigpipe(const std::function<ssize_t()>& op);

// One TLS call (read, write, accept, connect), repeated while OpenSSL asks
// for it to be; its last result.
int tmnet_ssl_retry(ssl_st* ssl, const std::function<int()>& op);
