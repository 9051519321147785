// The connection broker: accepts graphical clients on the loopback
// interface, agrees the transport with each (TLS through the credential
// directory), reads its LOGIN block within a time limit, checks the user's
// password, and starts an engine for the session on a pair of named pipes
// whose bytes it then relays both ways.
//
// One poll loop accepts; each accepted client is served by a process of
// its own (its transport and LOGIN, then its session), so a slow client
// never holds the others. Every process learns of its children through a
// self-pipe written by its SIGCHLD handler.
//
// Bounds: at most `prelogin_max` clients are between their connection and
// their login's answer at once (a further connection is closed at once);
// each of them has `login_limit` seconds for it, and every read and write
// of that time waits no longer. Bytes a client sends behind its LOGIN block
// before the answer refuse the login. A session's relay never blocks: a
// client or an engine that takes no bytes for `write_limit` seconds is
// dropped (the client: the engine waits for it to come back) or ended (the
// engine: the session ends). SIGTERM (or SIGINT) ends the broker in order:
// each session's engine, then its process, then the broker, each asked
// with SIGTERM and, past a short grace, killed.
//
// A session lives in a private directory (0700) under the run directory:
// the pipes root.rd and root.wr, and root.uid (0600, made exclusively)
// with the session's token and user (docs/formats/login-block.md). The
// engine gets "$SYSUID" and the pre-authentication marker as "$SYSUIDP",
// never the password. No log line holds a password or a token.
//
// A client that left leaves its session running while the engine lives. A
// LOGIN with a reconnect id takes the session up again only for the user
// of its token file, with the password checked and the token equal, while
// no other client is attached (the directory's lock) and while the
// engine's reading end of its pipe is open (its wait for a client).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KivodConfig {
  uint16_t port = 0;            // 0: a free port
  std::string port_file;        // the bound port is written here (decimal and a newline) when set
  std::string run_dir;          // the sessions' directories are made here
  std::string engine;           // the program started for a session
  std::vector<std::string> session_args;  // given to it before "-fp=ROOT"
  int ssl_type = 6;             // the server side's transport request (tmnet_ssl.h)
  int login_limit = 30;         // seconds for the transport and the LOGIN block
  int prelogin_max = 32;        // clients at once that have no login answer yet
  int write_limit = 30;         // seconds a relayed write may wait for room
};

// The settings of the environment: KIVO_BROKER_LOGIN_LIMIT (seconds, 1 to
// 3600, else 30), KIVO_BROKER_PRELOGIN_MAX (1 to 4096, else 32) and
// KIVO_BROKER_WRITE_LIMIT (seconds, 1 to 3600, else 30).
void kivod_read_settings(KivodConfig* cfg);

// Listens and serves until SIGTERM or SIGINT: 0, or 1 when it could not
// listen (said on standard error).
int kivod_run(const KivodConfig& cfg);

// The session's token: `n` letters and digits from the system's random
// source.
std::string kivod_token(size_t n);
