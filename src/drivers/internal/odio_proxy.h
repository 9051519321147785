// Proxy locks of the ODBC build: one record per held row in a native
// indexed file, the proxy file, held through the native file's own record
// hold so that a lock dies with the session that took it.
//
// The proxy file has the SQL file's identity with the database id of the
// file's "proxy_db" setting; its records are `proxy_rec_len` bytes: u32
// process id (little-endian, the host's order), a 0 byte, the row's
// identity bytes (the row-identity columns' values one after another), two
// reserved bytes. Key 0, ascending and unique, is the alphanumeric segment
// from offset 4 over the identity bytes and the 0 before them.
#pragma once

#include <cstdint>

#include "drivers/internal/odio.h"

struct ARB;
struct FDB;
struct KDB;
struct SDB;

inline constexpr int kProxyPidOff = 0;
inline constexpr int kProxyZeroOff = 4;
inline constexpr int kProxyIdentOff = 5;
inline constexpr int kProxyExtra = 7;  // the bytes beside the identity
// The rounds of the locking loop before a proxy file that keeps failing is
// reported (a damaged or unreachable file).
inline constexpr int kProxyRounds = 64;

inline constexpr uint16_t proxy_rec_len(uint16_t rid_len) { return uint16_t(rid_len + kProxyExtra); }
// A proxy record: the process id, the 0 byte and the identity; the
// reserved bytes are left as they are.
void encode_proxy_rec(uint8_t* rec, uint32_t pid, const uint8_t* ident, uint16_t rid_len);
uint32_t proxy_rec_pid(const uint8_t* rec);
// The proxy file's definition for a file of row-id length rid_len: the
// identity of `path` with the database id `proxy_db`, its one key.
void proxy_file_fdb(FDB* fdb, KDB* kdb, SDB* sdb, const PATH& path, const char proxy_db[3], uint16_t rid_len);

// The sbid's proxy file, created when missing and opened once; none while
// the server keeps the locks. A blank proxy database is the internal error
// "You Must Provide A Proxy Database For This File" (reported once per
// file); a failed create or open is reported with its status.
ARB* get_proxy_arb(sbid* id, uint16_t rid_len);
// The stream's proxy handle, attached at the global scope, and its record
// "proxy record for %s" carrying the process id; nothing while the server
// keeps the locks, before the file's map is built, or without a proxy
// database (the first held read reports that).
void setup_proxy_stream(ARB* arb, sbstrm* s);
// 1 with the row whose identity lies in the stream's proxy record locked;
// 0 with 200520, 200530, 200660 or 200650 in the ARB.
int do_locking(ARB* arb, sbstrm* s);
// The stream's lock record deleted when its handle holds it (the lock
// ends); 1, or 0 when the delete failed.
int proxy_unlock(sbstrm* s);
// The stream's lock record, left by a commit, let go without deleting it.
void proxy_let_go(sbstrm* s);
// The stream's proxy handle detached and its record freed.
void proxy_detach(sbstrm* s);
