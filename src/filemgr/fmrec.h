// Record-level routines shared by the file manager and the drivers: key
// comparison by segment type, key copies between the record layout and the
// concatenated form, partial-key lengths, scrambling of non-key bytes, and
// the record operations on a handle.
//
// Key order is one order in every driver: the native index and the memory
// files both compare through seg_cmp, with the compare kind that
// fm_cmp_kind derives from a segment's SDB type. Binary segments compare as
// signed numbers unless the SDB type carries SDB_UNSIGNED; a 1-byte binary
// segment is a signed byte too.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/coding.h"

struct ARB;
struct STRM;

// Compare kinds.
enum : uint8_t {
  CMP_S8 = 1,     // signed 1-byte binary
  CMP_S16 = 2,    // signed 2-byte binary, host order
  CMP_S32 = 3,    // signed 4-byte binary, host order
  CMP_PD = 4,     // packed decimal
  CMP_U8 = 5,     // unsigned 1-byte binary
  CMP_U16 = 6,    // unsigned 2-byte binary
  CMP_U32 = 7,    // unsigned 4-byte binary
  CMP_BYTES = 8,  // unsigned bytes, left to right
};

// One compare segment of a key.
struct CMP_SEG {
  uint16_t off;   // offset in the record
  uint16_t len;   // length in bytes
  uint8_t type;   // compare kind
  uint8_t ord;    // '+' ascending, anything else descending
  uint8_t unused[2];
};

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

// The effective order of a segment ('+' or '-'): a blank segment order is
// its key's order; a descending key reverses an explicit segment order.
uint8_t fm_seg_ord(uint8_t key_ord, uint8_t seg_ord);
// The compare kind of an SDB segment type, length and (effective) order.
uint8_t fm_cmp_kind(uint8_t sdb_type, uint16_t len, uint8_t ord);

// Packed-decimal comparison of two fields of len bytes: -1, 0 or 1.
int fm_pd_cmp(const uint8_t* a, const uint8_t* b, uint16_t len);
// Reports a compare kind outside 1 to 8 (internal fault) and returns 0.
int seg_cmp_bad_kind();

// Compares two values of one segment: -1, 0 or 1, negated unless ord is '+'.
// The one segment comparison of every driver (inline: every key search
// runs through it).
inline int seg_cmp(uint8_t type, const uint8_t* a, const uint8_t* b, uint16_t len, uint8_t ord) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  int r;
  switch (type) {
    case CMP_S8: r = three_way(int8_t(a[0]), int8_t(b[0])); break;
    case CMP_S16: r = three_way(int16_t(get_le16(a)), int16_t(get_le16(b))); break;
    case CMP_S32: r = three_way(int32_t(get_le32(a)), int32_t(get_le32(b))); break;
    case CMP_PD: r = fm_pd_cmp(a, b, len); break;
    case CMP_U8: r = three_way(a[0], b[0]); break;
    case CMP_U16: r = three_way(get_le16(a), get_le16(b)); break;
    case CMP_U32: r = three_way(get_le32(a), get_le32(b)); break;
    case CMP_BYTES: {
      int c = std::memcmp(a, b, len);
      r = c < 0 ? -1 : c > 0 ? 1 : 0;
      break;
    }
    default: return seg_cmp_bad_kind();
  }
  return ord == '+' ? r : -r;
}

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

struct FSCB;

// Record operations on a handle. Each fails with FI_NOT_ACTIVE when the
// handle has no current stream, activates a deferred open, keeps the
// handle inside its constraint, restores the null values of the unstored
// tail of a variable-length record, keeps the held copy of an audited file,
// audits, and runs the file's events; 1, or 0 with the status in the
// handle.
int fm_read(ARB* arb);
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

// The stream's copy of the record it holds (audited files only).
void save_held_rec(ARB* arb);
void unsave_held_rec(ARB* arb);

// Points the record output of runtime subroutines (foundation/recout.h)
// at fm_write and fm_del_all.
void fm_attach_rec_output();
