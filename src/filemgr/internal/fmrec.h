// Record-level routines shared by the file manager and the drivers: key
// comparisons over a key's segments (the one segment comparison is
// keycmp.h's seg_cmp), key copies between the record layout and the
// concatenated form, partial-key lengths, scrambling of non-key bytes, and
// the record operations on a handle.
#pragma once

#include <cstdint>
#include <cstring>

#include "filemgr/internal/keycmp.h"
#include "foundation/coding.h"

struct ARB;
struct STRM;

// A compare or copy over a key's segments. A side in record layout is
// addressed at each segment's offset; a concatenated side advances by each
// segment's length. lim (0 = all) cuts the walk after lim bytes.
struct CMP_REQ {
  uint8_t* a;
  const uint8_t* b;
  uint8_t a_cat;
  uint8_t b_cat;
  uint8_t lim;
  uint8_t nseg;
  const CMP_SEG* seg;
};

// First non-zero seg_cmp over the segments, or 0.
int fm_cmp(const CMP_REQ* req);
// Copies from b to a.
void fm_cpy(const CMP_REQ* req);
// 1-based position of addr within the concatenated key of a record at base.
int fm_lsb_to_len(const uint8_t* base, const uint8_t* addr, int nseg, const CMP_SEG* seg);

// Scramble map of a physical file: runs alternating between key bytes and
// other bytes, covering the record from offset 0.
struct SCRAM_RUN {
  uint16_t off;
  uint16_t len;
  uint8_t key;  // 1 = bytes of some key segment, left in the clear
};
struct SCRAM_MAP {
  uint16_t nrun;
  SCRAM_RUN* run;
};
// One scrambling walk over the first len bytes of a record; in and out may
// be the same buffer. The key bytes are read from in, where they are in the
// clear both ways, so the same walk scrambles and unscrambles.
void fm_scramble(const SCRAM_MAP* map, const uint8_t* key20, const uint8_t* in, uint8_t* out,
                 uint32_t len);

int encode_rec(ARB* arb, STRM* strm, uint8_t* out);
int decode_rec(ARB* arb);
int fm_key_cmp(ARB* arb);
int fm_cmprs(ARB* arb);
int fm_uncmprs(ARB* arb);
// The whole length in bytes of the handle's key (its key number) on its
// current stream, whatever key area or partial key the handle holds; 0
// when the file has no such key, and an internal fault without a stream.
int fm_key_len(ARB* arb);

struct FSCB;

// Record operations on a handle. Each fails with FI_NOT_ACTIVE when the
// handle has no current stream, activates a deferred open, keeps the
// handle inside its constraint, restores the null values of the unstored
// tail of a variable-length record, keeps the held copy of an audited file,
// audits, and runs the file's events; 1, or 0 with the status in the
// handle.
int fm_read(ARB* arb);
// The record at rec, whose key 0 the caller has set, read exactly into rec
// (len bytes); the handle's mode is cleared afterwards. fm_read's result.
int fm_read_exact(ARB* arb, uint8_t* rec, uint16_t len);
int fm_rdnxt(ARB* arb);
int fm_rdprv(ARB* arb);
int fm_start(ARB* arb);
int fm_end(ARB* arb);
int fm_write(ARB* arb);
int fm_rewrite(ARB* arb);
int fm_del(ARB* arb);
int fm_release(ARB* arb);
// The record image that the file's event module kept when the record was
// read: 1 with its length (the file's record length) and pointer, else 0.
int fm_get_orig_rec(ARB* arb, uint16_t* len, uint8_t** rec);

// The record area, partial-key limit, lengths, key number and mode of a
// handle, put back when the keeper ends: whoever reads or writes through
// a handle someone else's code reads with a buffer of its own keeps one.
class FmArbKeep {
 public:
  explicit FmArbKeep(ARB* a);
  ~FmArbKeep();
  FmArbKeep(const FmArbKeep&) = delete;
  FmArbKeep& operator=(const FmArbKeep&) = delete;

 private:
  ARB* a_;
  uint8_t* rec_;
  uint8_t* partial_;
  uint32_t mod_;
  uint16_t rlen_, cur_;
  uint8_t key_no_;
};

// The record coding layer between the operations and the driver: the
// record cache, the driver slot, then decoding (reads) or encoding and the
// audit record (writes). 1 or 0.
int code_read(ARB* arb, STRM* strm);
int code_rdnxt(ARB* arb, STRM* strm);
int code_rdprv(ARB* arb, STRM* strm);
int code_write(ARB* arb, STRM* strm);
int code_rewrite(ARB* arb, STRM* strm);

// Constraints. chk_pos judges the record in the handle's buffer: 1 inside,
// 2 not yet inside (read on), 0 outside (the end of the run). Modes:
// CHK_READ for fm_read, CHK_NEXT and CHK_PREV for the walks.
enum : int { CHK_READ = 0, CHK_NEXT = 1, CHK_PREV = 2 };
uint8_t chk_pos(ARB* arb, int mode);
// Judges the requested key value: 1 as asked, 2 the key area now holds the
// constraint's start value, 0 outside (status set).
int verify_pos_req(ARB* arb, FSCB* c);
// The key prefix that a field-value constraint fixes for key key_no (its
// length, 0 when the key's first segment is not constrained).
uint16_t find_prefix(ARB* arb, FSCB* c, uint8_t** prefix, uint8_t key_no);

// fm_del_all's walk done by the driver at once, for a memory file of this
// session read without events, audit, record cache or constraint: every
// record deleted in the order of key 0, the handle left as the walk leaves
// it. 1 (a damaged index reported as the walk reports a failed delete), or
// -1 for any other file, which the walk empties.
int fm_del_all_at_once(ARB* arb, STRM* s);

// The memory driver's delete of every record (mmfile.cpp), in the order of
// the handle's key, as reads in that order, each held and deleted through
// the handle, would: the same free slots in the same order, the same
// cursors moved, the last record id in the handle, its cursor left without
// a position and its status FI_EOF as after a read past the last record.
// 1; 0 (FI_SYS_ERR) when an index is damaged; -1, nothing done, when the
// handle's key is no key of the file.
int mm_del_all(ARB* arb, STRM* strm);

// The stream's copy of the record it holds (audited files only).
void save_held_rec(ARB* arb);
void unsave_held_rec(ARB* arb);

// Points the record output of runtime subroutines (foundation/internal/recout.h)
// at fm_write and fm_del_all.
void fm_attach_rec_output();
