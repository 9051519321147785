// Prototype records and the record cache.
//
// A file of the dictionary has two prototype records, kept as INITIAL
// records of its application's design data: the initial values of a new
// record (kind 1) and the null values that stand for the unstored tail of
// a variable-length record (kind 2). fm_cache assembles one into the
// file manager's PROTO memory file, where every user shares one copy with
// a use count; fm_uncache gives a use back.
//
// PROTO record: an 18-byte header (application 3, version 2, file name 8,
// kind 1, u16 record length, u16 use count; the key is the first 16 bytes,
// so that two definitions of one file with other record lengths each have
// their own) followed by the prototype record. Callers hold a pointer to
// the record itself (header + 18) and give that pointer back.
//
// The record cache is a second, optional layer: a physical file with a
// cache handle (a handle on a memory copy of the file, pfb_cache_arb)
// answers reads by key from it. Nothing in the file manager installs one.
#pragma once

#include <cstdint>

struct ARB;
struct STRM;
struct FDB;

enum : uint8_t { PROTO_INITIAL = 1, PROTO_NULLS = 2 };
inline constexpr int kProtoHeader = 18;
inline constexpr int kProtoKey = 16;  // application, version, name, kind, record length

// The prototype of kind `kind` of the file the FDB names, or null with the
// FDB's status set (0 for a file that is not in the dictionary).
uint8_t* fm_cache(FDB* fdb, uint8_t kind);
// The prototype of kind `kind` of a data file as its structure file keeps
// it (the INITIAL records of that kind, docs/formats/structure-file.md):
// for a file opened without the dictionary. A copy of the file's own,
// outside PROTO, given back by fm_uncache; null when there is no structure
// file or its pieces do not make a record of the FDB's length. The FDB's
// status is left as it was.
uint8_t* fm_struct_proto(FDB* fdb, uint8_t kind);
// The record length a prototype (a pointer fm_cache or fm_struct_proto
// gave) was assembled for.
uint16_t fm_proto_len(const uint8_t* proto);
// Gives one use of a prototype back; the last use removes it. Null is ignored.
void fm_uncache(uint8_t* proto);
// Forgets the prototypes of one file (application 3, name 8) of every
// version, kind and record length, after its INITIAL records were written
// anew: the next fm_cache assembles them from the new records. (A data
// file's path may name its version or not; a copy dropped needlessly is
// only assembled again.) A copy still in use stays valid for its holders
// and goes with its last fm_uncache.
void fm_proto_drop(const char* ap3, const char* name8);

// The record-cache layer of the record operations.
void cache_load(ARB* arb, STRM* strm, int force);
int cache_read(ARB* arb, STRM* strm);
void cache_write(ARB* arb, STRM* strm);
void cache_start(ARB* arb, STRM* strm);
void cache_end(ARB* arb, STRM* strm);
