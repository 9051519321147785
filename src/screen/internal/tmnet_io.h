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
// - No read or write waits on its peer longer than the read limit
//   (KIVO_NET_READ_LIMIT) at a time: a peer that sends nothing, or takes
//   nothing, for that long fails the connection as a broken one does, the
//   connection's state gets SOCK_STATE_SILENT, and a process that ends for
//   it says so on standard error. A read's own timeout is kept apart: it
//   returns 0 quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

struct tmnet_conn;
struct ssl_st;

// Writes exactly `len` bytes: `len`, or 0 (length 0 touches nothing). The
// bytes are dumped to the protocol log under mask 4 unless `dump` is false
// (a LOGIN's pieces).
int writen(tmnet_conn* conn, int len, const void* buf, bool dump = true);
// Reads exactly `len` bytes into buf: `len`, or 0 on failure or when
// nothing came in time. `timeout` in seconds limits the wait for the first
// byte (-1: the read limit); the rest of the message comes within the read
// limit of each earlier byte.
int readn(tmnet_conn* conn, int len, void* buf, int timeout, bool dump = true);

// One write or read call on the connection's transport (its TLS session,
// else its pipe, else its socket), nothing repeated or waited for beyond
// that call: the call's own result (the bytes it moved, 0 or -1). The
// write dumps its bytes to the protocol log under mask 4 ("written to
// socket"). The session itself reads and writes through writen and readn.
int tmnet_write_sock(tmnet_conn* conn, const void* buf, int len);
int tmnet_read_sock(tmnet_conn* conn, void* buf, int len);

// The read limit in milliseconds: KIVO_NET_READ_LIMIT seconds (1 to
// 2147483; 0 for none, which gives -1), an hour when unset or not such a
// number.
int tmnet_read_limit_ms();
// This process's read limit in milliseconds in place of the setting (-1:
// none); the broker's process of a client gives its login limit.
void tmnet_set_read_limit_ms(int ms);
// Waits until `fd` is ready for `events` (poll's POLLIN, POLLOUT): true,
// or false once `limit_ms` (-1: no limit) passed; a signal does not end
// the wait.
bool tmnet_wait_fd(int fd, short events, int limit_ms);
// Gives a socket's own blocking reads and writes (those inside the TLS
// library) the read limit.
void tmnet_limit_socket(int sock);
// What a connection whose peer fell silent (SOCK_STATE_SILENT) says: "the
// client sent or took nothing for N seconds ..." (the server, in a
// client's role).
std::string tmnet_silence_text();

// Runs a write (a descriptor's, or one inside a TLS call) with SIGPIPE held
// back; a SIGPIPE it raised is taken away, so a peer that is gone gives
// EPIPE whatever the process's SIGPIPE action. The op's result, errno kept.
ssize_t tmnet_without_sigpipe(const std::function<ssize_t()>& op);

// One TLS call (read, write, accept, connect), repeated while OpenSSL asks
// for it to be, each time once its socket is ready, at most `limit_ms`
// (-1: no limit) apart; its last result.
int tmnet_ssl_retry(ssl_st* ssl, const std::function<int()>& op, int limit_ms = -1);
