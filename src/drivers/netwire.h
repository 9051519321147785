// The remote file protocol's blocks (docs/formats/kivonet.md): request
// codes, the message types of forced headers, the request block (netarb,
// 28 bytes), the status block (netstat, 20 bytes), the open and create
// descriptor (FDB, then per key its KDB and SDBs) and the start-up
// exchange's numbers, each written and read through explicit encoders that
// take the client's byte order. Both the remote file driver and the file
// server speak through these calls; a scripted peer of either order does
// too.
//
// - Numbers travel in the client's byte order; peer handles and record ids
//   travel as the server made them and are never converted (the handle is
//   the 4 bytes the server sent, read and written little-endian here).
// - The descriptor's pointer words, its size hint and its three status
//   words travel as 0; the server puts its own in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filemgr/descriptors.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "foundation/codes.h"

// ---------------------------------------------------------------- byte order
// The client's byte order; numbers in it through wire_put16 ... wire_get32
// (filemgr/fdbwire.h), the descriptor's encoders too.
using NetOrder = WireOrder;
// Reverses a 2- or 4-byte number in place.
void net_swap16(uint8_t* p);
void net_swap32(uint8_t* p);

// ---------------------------------------------------------------- request codes
enum : uint8_t {
  MSG_ATTACH = 1,
  MSG_START = 2,
  MSG_OPEN = 4,
  MSG_RDNXT = 5,
  MSG_CLOSE = 6,
  MSG_WRITE = 7,
  MSG_RELEASE = 8,
  MSG_DETACH = 9,
  MSG_DEL = 10,
  MSG_REWRITE = 11,
  MSG_READ = 12,
  MSG_CREATE = 17,
  MSG_SHUTDOWN = 19,
};
inline constexpr uint8_t kNetMaxCode = 19;
// True for a code the server serves; every other code is read and ignored.
bool net_is_request(uint32_t code);
// "MSG_OPEN" ... for a request code, "" for any other.
const char* net_code_name(uint32_t code);

// Message types passed to the transport for the bare messages (they matter
// only when the transport forces headers).
enum : uint16_t {
  NET_TYPE_LOGIN = 2,
  NET_TYPE_REPLY = 3,
  NET_TYPE_PROBE = 13,
  NET_TYPE_NETARB = 14,  // the server's; the client passes the request code
  NET_TYPE_NETSTAT = 15, // the server's
  NET_TYPE_PAUSE = 16,
  NET_TYPE_TRACE = 18,
  NET_TYPE_FEATURES = 20,
};

// ---------------------------------------------------------------- start-up
inline constexpr uint8_t kNetHandshakeForm = 4;
inline constexpr uint8_t kNetVersion = 4;
inline constexpr uint32_t kNetProbe4 = 0x00010203;
inline constexpr uint32_t kNetFeatureShutdown = 0x1;  // the only feature: MSG_SHUTDOWN ends the use
inline constexpr uint32_t kNetOptPrefix = 0x1;        // option bit 0: 2-byte length prefixes
inline constexpr uint32_t kNetPauseMax = 5;           // the server sleeps at most this long
// The client's order read from the 4-byte probe as received: false when the
// bytes read neither order (the server then ends the connection).
bool net_probe_order(const uint8_t probe[4], NetOrder* order);
// The pause the server takes for the client's pause byte, in seconds.
uint32_t net_pause_seconds(uint8_t pause_byte);

// ---------------------------------------------------------------- statuses
inline constexpr uint32_t kNetStatOk = 1;
inline constexpr uint32_t kNetStatExists = FI_FILE_EXISTS;    // MSG_CREATE: the file was there already
inline constexpr uint32_t kNetStatBadHandle = FI_NOT_ACTIVE;  // a handle no stream of the server has
inline constexpr uint32_t kNetStatRefused = FI_PERMISSION;    // the user may not open or change the file
inline constexpr uint32_t kNetStatTooLong = FI_REC_TOO_BIG;   // data beyond the server's record buffer
inline constexpr uint32_t kNetStatNotSupported = FI_SYS_ERR;  // an operation the driver does not serve

// The server's record buffer; no record or data of a request is longer.
inline constexpr uint32_t kNetRecordMax = 16384;
// The key-offset word of a request that marks no partial key.
inline constexpr uint32_t kNetNoPartialKey = 0xFFFFFFFF;
// The longest record id a reply may name.
inline constexpr uint32_t kNetRecIdMax = 255;

// ---------------------------------------------------------------- netarb
inline constexpr size_t kNetarbSize = 28;
struct Netarb {
  uint32_t handle = 0;   // the server's handle, echoed as sent
  int32_t key_no = 0;
  uint32_t data_len = 0;
  uint32_t key_off = 0;
  uint32_t rlen = 0;
  uint32_t opt = 0;
  uint32_t reserved = 0;  // never converted, sent as 0
};
void netarb_put(uint8_t out[kNetarbSize], const Netarb& a, NetOrder o);
Netarb netarb_get(const uint8_t in[kNetarbSize], NetOrder o);

// ---------------------------------------------------------------- netstat
inline constexpr size_t kNetstatSize = 20;
struct Netstat {
  uint32_t status = 0;
  uint32_t rid_len = 0;  // MSG_READ only; 0 in every other reply
  uint32_t rlen = 0;
  uint32_t cur_len = 0;
  uint8_t result = 0;
};
void netstat_put(uint8_t out[kNetstatSize], const Netstat& s, NetOrder o);
Netstat netstat_get(const uint8_t in[kNetstatSize], NetOrder o);

// ---------------------------------------------------------------- descriptor
static_assert(fdbfmt::kSize == 76 && kdbfmt::kSize == 12 && sdbfmt::kSize == 8);
// The FDB of an open or create: the PATH as the client holds it (its
// temporary-file number in the client's order), key count, record length,
// the flag bytes, masks, option word and structure-date words; pointer
// words, size hint and status words 0.
// (fdb_put in the client's order.)
void netfdb_put(uint8_t out[fdbfmt::kSize], const FDB& f, NetOrder o);
// The server's reading: the numbers converted from the client's order, the
// PATH taken as sent, pointers null, status words 0. Keys and segments
// are read with kdb_get and sdb_get in the client's order.
void netfdb_get(const uint8_t in[fdbfmt::kSize], FDB* f, NetOrder o);
// The whole descriptor (FDB, then each key with its segments) appended to out.
void net_desc_put(std::vector<uint8_t>* out, const FDB& f, NetOrder o);

// The limits a received descriptor is held to before the file manager sees
// it: at most kNetMaxKeys keys of 1 to kNetMaxSegs segments, every segment
// inside the record, a record length of 1 to kNetRecordMax. The key count
// is checked on the FDB alone (before any key is read), each key's segment
// count on its KDB, and the whole when all came in: true when it passes
// (else the request is refused with kNetStatTooLong).
inline constexpr int kNetMaxKeys = 16;
inline constexpr int kNetMaxSegs = 16;
bool net_fdb_check(const FDB& f);
bool net_kdb_check(const KDB& k);
bool net_desc_check(const FDB& f);
