// Row identity and holds of the ODBC build within one session: the
// record-id and hold blocks of a stream, re-reading one row by its
// identity, the checks before an update and the commit's effect on holds.
//
// A block is `rid_size` bytes, zero-filled when made: u32 kind, u32 size,
// u16 length of the saved record image (hold block only; the image itself
// is the stream's saved_rec), then from byte 16 the identity: the values
// of the row-identity columns one after another (kinds 2, 5 and 7), or
// the server row id (kinds 3 and 6). The stream's record-id block is the
// caller's record id (arb_rec_id_area).
//
// A held row is locked by a record of the proxy file (odio_proxy.h) unless
// the server keeps the row locks itself.
#pragma once

#include <cstdint>

#include "drivers/internal/odio.h"

enum : uint32_t {
  RID_NONE = 0,        // nothing held
  RID_STARTED = 1,     // positioned by start, no current row
  RID_KEYS = 2,        // current row by its key values, not locked
  RID_ROWID = 3,       // current row by its server row id, not locked
  RID_CACHE = 4,       // current row from the result-set cache
  RID_HELD_KEYS = 5,   // held, key values
  RID_HELD_ROWID = 6,  // held, server row id
  RID_HELD_IMAGE = 7,  // held without a lock, the image saved
  RID_VANISHED = 8,    // a held row vanished when it was re-read
};
inline constexpr int kRidHead = 16;

uint32_t rid_kind(const uint8_t* blk);
// The size of the file's blocks: the larger row-id length + 24.
uint32_t rid_size(const sbid* id);
// The identity bytes of kind 2: the row-identity columns' values of `rec`.
int copy_rid_val(const sbid* id, uint8_t* out, const uint8_t* rec);
// Kind and identity into a block: kinds 2, 5, 7 from the record `source`,
// 3 and 6 the row id at `source`; other kinds carry none.
void copy_rid(const sbid* id, uint8_t* blk, uint32_t kind, const uint8_t* source);
// The identity of a block of kind 2, 5 or 7 laid back into a record image
// at the columns' offsets.
void rid_to_image(const sbid* id, const uint8_t* blk, uint8_t* rec);
// Makes the stream's record-id and hold blocks when missing, and its proxy
// handle and record when the proxy file keeps the locks.
void setup_proxy_mechanism(ARB* arb, sbstrm* s);
uint8_t* alloc_rid(ARB* arb, sbstrm* s);
void set_rid(ARB* arb, sbstrm* s, uint32_t kind, const uint8_t* source);
// The hold's kind and identity; for a kind other than 0 the ARB's record
// is saved with HOLD and FIRM, and always for kind 7.
void set_hold(ARB* arb, sbstrm* s, uint32_t kind, const uint8_t* source);
uint32_t hold_kind(const sbstrm* s);
bool is_held_lock(uint32_t kind);
// The row of the stream's fast buffer locked: 1 at once when the server
// keeps the locks, else through the proxy file; 0 with the status.
int lock_rec(ARB* arb, sbstrm* s, sbid* id);
// Re-reads the stream's current row (its record-id block) by identity on
// the file's row-id statement: with `fetch` into the ARB's record (1), else
// executed only for the next read to fetch. 0 with the status; a vanished
// row makes the hold kind 8 (200450).
int reread(ARB* arb, sbstrm* s, int fetch);
// A hold forfeited by a commit: 1 when the row still holds the saved image.
int recover_lock(ARB* arb, sbstrm* s, const uint8_t* rid);
// 0 when the stream may update its current row; 1 with 200580 (or the
// re-read's status) otherwise.
int lockNotHeld(ARB* arb, sbstrm* s);
// Held kinds become remembered ones in every stream (5 to 2, 6 to 3).
void forfeit_all_locks();
// The stream's blocks and saved image freed.
void free_rid_blocks(sbstrm* s);
