// The pipe transport: a pair of named pipes between the engine (role 0,
// the server side) and a connection broker (the client side), over which a
// lost client can come back to a running session. The files, for a root R:
//   R.rd  written by the client side, read by the server side
//   R.wr  written by the server side, read by the client side
//   R.uid the session's token file, removed with the others
// The layout, modes and owners are docs/formats/protocol-pipes.md.
//
// Invariants (both sides):
// - R's directory is a directory, not a link, of the effective user,
//   without group or other permission bits.
// - A FIFO is made 0600 whatever the umask; an existing entry is used only
//   when it is a FIFO of the effective user without group or other bits.
// - Every open uses O_NOFOLLOW and is checked with fstat before use.
// - A closed pipe descriptor is -1.
#pragma once

#include <cstdint>
#include <string>

struct tmnet_conn;

// Makes the session's pipe connection (*conn, a handle) on root R and opens
// the pipes: the server side in role 0, the client side in any other role.
// Opening blocks until the other side opens its end. Null, or an error
// text (the record is not kept then).
const char* tmnet_start_pipes(uint32_t* conn, const char* root);
// Reopens the pipes of com_conn after a break: 1 when the connection is
// usable again, 0 (SOCK_STATE_TIMED_OUT) when no peer came back within
// KIVO_PIPE_TIMEOUT minutes. Any other failure leaves a descriptor of -1
// and SOCK_STATE_UP, so the next read or write fails.
int tmnet_restart_pipes();
// KIVO_PIPE_TIMEOUT: the minutes the engine waits for its client to come
// back; 0 when unset (no limit).
uint64_t tmnet_pipe_timeout_minutes();
// Closes the pipes of com_conn and removes R.uid, R.rd and R.wr, in this
// order, each when it exists. Nothing without a root.
void tmnet_cleanup_pipes();
// Sets and clears TMNET_FLAG_RECONNECT around the wait for a client's
// answer.
void enable_reconnect(tmnet_conn* conn);
void disable_reconnect(tmnet_conn* conn);

// For a broker that prepares a session's pipes before its engine starts:
// makes FIFO `path` (0600) unless a private one is there, and opens one
// with the checks above (`how` as for open(2); O_NOFOLLOW is added). ""
// or an error text; *fd the descriptor or -1.
std::string tmnet_make_pipe(const char* path);
std::string tmnet_open_pipe(const char* path, int how, int* fd);

// The length of one minute of KIVO_PIPE_TIMEOUT, in milliseconds (tests
// shorten it).
void tmnet_pipes_set_minute_ms(uint64_t ms);
