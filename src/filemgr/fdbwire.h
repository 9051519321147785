// Wire form of the file, key and segment descriptors: the open and create
// requests of the remote file protocol (docs/formats/fdb.md), written and
// read only through these calls, with 32-bit handles in place of the
// pointers. The byte offsets are fdbfmt.h, kdbfmt.h and sdbfmt.h.
//
// Numbers are little-endian as stored; the remote file protocol writes and
// reads them in its client's byte order, which each call takes.
#pragma once

#include <cstdint>

#include "filemgr/internal/fdb.h"
#include "foundation/system.h"  // kPathSize

// The byte order of a descriptor's numbers.
enum class WireOrder : uint8_t { little = 0, big = 1 };
void wire_put16(uint8_t* p, uint16_t v, WireOrder o);
void wire_put32(uint8_t* p, uint32_t v, WireOrder o);
uint16_t wire_get16(const uint8_t* p, WireOrder o);
uint32_t wire_get32(const uint8_t* p, WireOrder o);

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
// the PATH block's one size (foundation/internal/ssunix.h).
void path_put(uint8_t* out, const PATH& p, WireOrder o = WireOrder::little);
void path_get(const uint8_t* in, PATH* p, WireOrder o = WireOrder::little);
void fdb_put(uint8_t* out, const FDB& fdb, const FdbWireRefs& refs, WireOrder o = WireOrder::little);
void fdb_get(const uint8_t* in, FDB* fdb, FdbWireRefs* refs, WireOrder o = WireOrder::little);
void kdb_put(uint8_t* out, const KDB& kdb, uint32_t sdb_ref, WireOrder o = WireOrder::little);
void kdb_get(const uint8_t* in, KDB* kdb, uint32_t* sdb_ref, WireOrder o = WireOrder::little);
void sdb_put(uint8_t* out, const SDB& sdb, WireOrder o = WireOrder::little);
void sdb_get(const uint8_t* in, SDB* sdb, WireOrder o = WireOrder::little);
