// Wire form of the file, key and segment descriptors: the open and create
// requests of the remote file protocol (docs/formats/fdb.md), written and
// read only through these calls, with 32-bit handles in place of the
// pointers. The byte offsets are fdbfmt.h, kdbfmt.h and sdbfmt.h.
#pragma once

#include <cstdint>

#include "filemgr/fdb.h"
#include "foundation/ssunix.h"  // kPathSize

// The pointer fields travel as 32-bit handles that the caller
// registers and resolves; decoding leaves the pointer fields null.
struct FdbWireRefs {
  uint32_t kdb = 0;
  uint32_t arb = 0;
  uint32_t owner = 0;
};
// The file identity (PATH) in its 28-byte stored form: the first 28 bytes
// of the FDB's wire form (fdbfmt.h kTmpNo .. kFill), wherever a PATH is
// stored (the pending-query file, saved session files): kPathSize bytes,
// the PATH block's one size (foundation/ssunix.h).
void path_put(uint8_t* out, const PATH& p);
void path_get(const uint8_t* in, PATH* p);
void fdb_put(uint8_t* out, const FDB& fdb, const FdbWireRefs& refs);
void fdb_get(const uint8_t* in, FDB* fdb, FdbWireRefs* refs);
void kdb_put(uint8_t* out, const KDB& kdb, uint32_t sdb_ref);
void kdb_get(const uint8_t* in, KDB* kdb, uint32_t* sdb_ref);
void sdb_put(uint8_t* out, const SDB& sdb);
void sdb_get(const uint8_t* in, SDB* sdb);
