// Services of the external drivers used by start-up and the file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct fms_fn;
struct PATH;
struct FDB;

// The remote file server: serves one client's requests on the session's
// protocol connection until the client ends it or the connection fails;
// 1 then (the session ends as any session ends).
int netio_serve(uint32_t conn);

// One message of a batch: a bare message or a request header (type with
// the header flag, length 0), as `send` takes it.
struct NetPiece {
  uint16_t type = 0;
  uint32_t len = 0;
  const void* buf = nullptr;
};

// The transport the remote file protocol rides on (the protocol
// connection's message layer, which the drivers cannot reach by name).
// Each call 1 or 0.
struct NetTransport {
  // One bare message (type as the transport takes it) or a request header
  // (the code with the header flag 0x8000, length 0).
  int (*send)(uint32_t conn, uint16_t type, uint32_t len, const void* buf);
  int (*recv)(uint32_t conn, uint16_t type, uint32_t len, void* buf);
  // The next request header: its type byte into *code.
  int (*recv_request)(uint32_t conn, uint8_t* code);
  void (*set_role)(int role);
  // Ends the connection (its TLS session, then the socket).
  void (*end)(uint32_t conn);
  // A client's connection through the broker: connects to host and port
  // (TLS with the host's certificate and name verified; plain only with
  // KIVO_ALLOW_PLAIN=1), sends the LOGIN block and reads the answer. 0 with
  // the handle in *conn; else 1 no connection (*why the transport's text),
  // 2 the block not sent, 3 no answer, 4 refused, 5 no transport after the
  // acceptance (*why).
  // The LOGIN block is the transport's: user and password (wiped by the
  // caller), the argument text "-fms_server".
  int (*login)(const char* host, uint16_t port, const std::string& user, const std::string& password,
               uint32_t* conn, std::string* why);
  // The password typed on the session's terminal with echo off (the
  // window manager's terminal given back meanwhile); "" when there is no
  // terminal.
  std::string (*prompt)(const std::string& text);
  // The messages of one request or reply in order, the same bytes as one
  // `send` each, in one write when the transport adds no header of its own
  // to bare messages. Unset: one `send` each.
  int (*send_batch)(uint32_t conn, const NetPiece* pieces, size_t count);
};
void netio_on_transport(const NetTransport& transport);

// Whether the session's user may open (change false: read only) or change
// and create (change true) the file the descriptor names; false with a
// line saying why in *why. Unset: every open and create is refused.
using NetRights = bool (*)(const FDB& fdb, bool change, const char** why);
void netio_on_rights(NetRights rights);

// Installers of the external drivers: each stores its constant table (or
// null for the reserved types 4 and 8) and returns 1, or 0 to stop the file
// manager's start-up. vrms_init stores the C-ISAM table.
int od_fm_init(const fms_fn** table);
int or_fm_init(const fms_fn** table);
int net_fm_init(const fms_fn** table);
int sb_fm_init(const fms_fn** table);
int db2_fm_init(const fms_fn** table);
int vrms_init(const fms_fn** table);
// 1 when the C-ISAM engine is there, 0 while both its globals hold the
// engine's mark of absence (-999); the layer starts them at 0.
int vrms_present();

// What the SQL drivers read of the dictionary, set by the dictionary's
// install: the identity record of an FMS group (login name at 104, 80
// characters; the password in clear into pwd_out, 30 characters, kept by
// nobody), and the identity a file had before a restructure.
struct OdDictHooks {
  const uint8_t* (*get_dident)(const uint8_t* identity, uint16_t kind, const char* db, char* pwd_out);
  const PATH* (*get_original)(const PATH* path);
};
void od_on_dictionary(const OdDictHooks& hooks);

// Sets every hook the drivers serve for the file manager: the drivers'
// start (drv_start) when the registry starts, and whether the C-ISAM
// engine is there when a file is bound to its table.
void drivers_install();

// The C-ISAM engine's globals isreclen and iserrno and its version text
// isversnumber: the project's D-ISAM layer.
#include "disam/disam.h"
