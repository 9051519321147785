// The convenience calls every module opens, creates, closes and reads
// files through (FM_OPEN and its kin). The descriptors they take are
// filemgr/internal/fdb.h; the fatal report for failures a caller cannot handle,
// filemgr/internal/checkstat.h; the statuses they leave, foundation/internal/fmstatus.h.
//
// Each stores its arguments in the FDB or handle and calls the operation of
// the open-file layer (fmopen.cpp); 1, or 0 with the status in the FDB or
// handle, as that operation returns.
#pragma once

#include <cstdint>

#include "filemgr/internal/fdb.h"
#include "foundation/codes.h"

struct ARB;
struct FAD;

// Options, access and share into the FDB, then fm_open at `scope`; the
// new handle is left in fdb_arb.
int FM_OPEN(FDB* fdb, uint32_t scope, uint32_t opt, uint8_t acc, uint8_t shr);
// Size hint, options, access and share into the FDB, then fm_create.
int FM_CREATE(FDB* fdb, uint32_t scope, uint32_t size, uint32_t opt, uint8_t acc, uint8_t shr);
// The option bits become the handle's arb_mod (ARB_CLOSE_*), then fm_close.
int FM_CLOSE(ARB* arb, uint32_t opt);
// Attaches a new handle to an open one; a null descriptor attaches without
// constraint. The new handle, or null with the status in `arb`.
ARB* FM_ATTACH(ARB* arb, FAD* fad, uint32_t scope);
// Attaches a stream over the records whose key 0 begins with the first
// `len` bytes of `key` (a record in the file's layout); the new handle, or
// null with the status in `arb`.
ARB* FM_ATTACH_PREFIX(ARB* arb, const uint8_t* key, uint16_t len, uint32_t scope);
// Options into the FDB, then fm_scratch.
int FM_SCRATCH(FDB* fdb, uint32_t opt);
// A read that leaves the record in the driver's buffer: arb_mod = opt plus
// ARB_NO_COPY. The record's address, or null with the status in the handle.
uint8_t* fm_read_fast(ARB* arb, uint32_t opt);
uint8_t* fm_rdnxt_fast(ARB* arb, uint32_t opt);
// Prepares a read by the whole of key `key_no` taken from `rec`: the
// handle's key number and record buffer are set, its partial-key limit
// cleared.
void PROTO_FULL(ARB* arb, uint8_t key_no, uint8_t* rec);
