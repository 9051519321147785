// A fake graphical client for tests: connects to the connection broker (or
// straight to an engine listening for a client), agrees the transport with
// a chosen type verifying the server's name, sends the LOGIN block when
// asked, restarts its transport after an accepted login as a client must,
// then sends chosen bytes and records what comes back.
//
// It speaks through the project's transport and message layer, so the
// LOGIN block and its answer are the ones every client sends and reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/tmnet_login.h"

struct FakeGuiOptions {
  std::string host = "127.0.0.1";   // the name or address verified too
  uint16_t port = 0;
  int ssl_type = 7;                 // tmnet_ssl.h
  bool to_broker = true;            // send a LOGIN block and read its answer
  std::string user;
  std::string password;
  std::string reconnect_id;
  bool remap = false;
  // A block sent as it stands in place of the one the fields above make
  // (a damaged LOGIN).
  std::optional<std::vector<uint8_t>> raw_login;
  std::string send;                 // bytes sent once the session runs
  size_t expect = 0;                // bytes read back (until the end when 0)
  std::string transcript;           // a file the client writes what it met to
};

struct FakeGuiResult {
  std::string error;      // empty when the connection and the login went as far as asked
  bool accepted = false;  // the broker accepted the login
  std::string refusal;    // the broker's text of a refusal
  std::string received;   // the session's bytes read back
};

// One visit to a server.
FakeGuiResult fakegui_run(const FakeGuiOptions& opt);
