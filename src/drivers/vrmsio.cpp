// The C-ISAM file driver (driver type 3): the file manager's descriptors
// turned into RMS control blocks of the record service (cisamio), the
// record operations with their holds, and the byte order of binary key
// fields.
//
// Blocks: an id block per physical file (the PFB's), a FAB record per
// distinct pair of access and share bits among the file's logical opens
// (the LFB's), a stream block per stream (the STRM's) with a main RAB and a
// second one for re-reads by record id and rewrites through a saved image.
//
// Invariants:
// 1. Without typed key parts every binary key field is kept with its bytes
//    reversed in the C-ISAM record (so that the characters compare in the
//    number's order for values of one sign); the file manager sees its
//    records in host order: bld_rec before writes, retrieve_rec after reads.
// 2. The record number of a file that is not indexed is big-endian in the
//    C-ISAM record and in the record id; the ARB's relative record number
//    is a host number, converted here.
// 3. A hold's lock is a lock of the service; a stream that loses its lock
//    to another stream of the session keeps its image and learns it by
//    hold kind 2.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/cisamio.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "drivers/internal/vrmsio_state.h"

using namespace vrmsio_state;

namespace vrmsio_state {

// Serves C-ISAM files through the operation table kCisamFmsFn, which vrms_init hands out.
// rms_alloc_id finds or makes the block of a path, rms_alloc_fi a FAB record below it and
// rms_attach a stream below that; each step needs the one before, and they are undone in reverse.
// A read goes through prep_rab_key, RMS_GET, record_hold and retrieve_rec, while rewrite and
// delete meet in hold_op and act on the hold the last read left. The id block's record buffer is
// shared by all streams of the file, so its content lasts only until its next use.
constexpr const char* kModule = "VRMSIO.C";
// Both globals hold it while no engine is there.
constexpr int kEngineAbsent = -999;
constexpr uint8_t kSeqBufSize = 16;
constexpr uint8_t kIdxBufCount = 10;
constexpr int kDirCount = 16;    // SYSDIR: expected record count (u32)
constexpr int kDirFmsCtl = 308;  // SYSDIR: FMS Controls text
constexpr int kFmsTextLen = 256;
constexpr uint8_t kMarkRevKey = 0x01;  // reversed in key values
constexpr uint8_t kMarkRevRec = 0x02;  // the field reversed in the record
// Together with KDB_DUP this appends the primary key's segments to the key. That makes every value
// distinct, so build_xabs does not mark such a key as allowing duplicates.
constexpr uint8_t kKdbAppendPrimary = 0x10;
// build_xabs refuses a file that has a key with this flag.
constexpr uint8_t kKdbNullKey = 0x02;
// Logical-file options of open: the open is not required, or deferred.
constexpr uint32_t kOptNotRequired = 0x100;
constexpr uint32_t kOptDefer = 0x400;

// Owns the id blocks, one for each path text; rms_free_id removes and deletes them.
std::vector<VrmsId*> ids;
// Whether KIVO_ISKEYSEG was set in the environment; segreq_read makes rms_alloc_id look only once,
// so a later change of the variable has no effect.
bool cisam_segreq = false;
bool segreq_read = false;
LastCond last_cond{};

VrmsId* id_of(PFB* pfb) { return static_cast<VrmsId*>(pfb->pfb_id); }
VrmsStrm* vs_of(STRM* s) { return static_cast<VrmsStrm*>(s->strm_fms_path); }
// Rests on the key chain, not on the organization: until build_xabs has run for the first FAB, an
// indexed file also answers false here.
bool indexed(const VrmsId* id) { return !id->xab.empty(); }
// The length of a record id: the whole primary key for an indexed file, otherwise a 4-byte record
// number.
int pk_size(const VrmsId* id) { return indexed(id) ? id->xab[0].tks : 4; }

// ---------------------------------------------------------------------------
// Statuses.

uint32_t convert_value(uint32_t v) {
  // Several conditions share a status, for instance 98914 and 98994 both give FI_NOF, and an
  // unlisted one becomes FI_SYS_ERR. The exact value survives only as the secondary error that
  // convert_err stores.
  switch (v) {
    case 98720: return FI_NOT_HELD;
    case 98728: case 99356: case 99796: return FI_REC_TOO_BIG;
    case 98736: return FI_LOCK_ERR;
    case 98914: case 98994: case 99788: case 99932: return FI_NOF;
    case 98930: return FI_XDEV;
    case 98938: return FI_EOF;
    case 98946: return FI_FILE_EXISTS;
    case 98954: return FI_FILE_LOCKED;
    case 98962: case 99524: case 99532: case 99572: case 114762: return FI_FILE_NOT_FOUND;
    case 98970: return FI_PERMISSION;
    case 98986: return FI_OTHER_USR_HOLD;
    case 99002: return FI_READ_ONLY_FS;
    case 99484: return FI_REC_TOO_LARGE;
    case 99508: return FI_NO_POSITION;
    case 99564: return FI_DUP_KEY;
    case 99628: case 99772: case 99828: case 100052: return FI_NOT_IN_DICT;
    case 99652: return FI_WRITE_FAILED;
    case 99740: return FI_BAD_KEY_NO;
    case 99748: return FI_BAD_KEY_LEN;
    case 99749: return FI_DRIVER_REFUSED;
    case 100004: return FI_RLEN_DIFF;
    case 100308: return FI_WRITE_SHORT;
    default: return FI_SYS_ERR;
  }
}

// The file-manager status of a failed condition value of a block (RAB or
// FAB); the secondary error is the value.
uint32_t convert_err(uint8_t bid, uint32_t value, uint32_t* err2) {
  // Meant for failures only. A successful value or an unknown block type is reported as a fault
  // and leaves *err2 and last_cond as they were.
  if (rms_ok(value)) {
    os_fault(kModule, __LINE__, "convert_err() - trying to convert a successful status");
    return FI_SYS_ERR;
  }
  if (bid != RMS_BID_RAB && bid != RMS_BID_FAB) {
    os_fault(kModule, __LINE__, "convert_err() - invalid block type");
    return FI_SYS_ERR;
  }
  last_cond = {value, value};
  *err2 = value;
  return convert_value(value);
}

void fail_arb(ARB* arb, uint8_t bid, uint32_t value) { arb->arb_stat = convert_err(bid, value, &arb->arb_err2); }

// ---------------------------------------------------------------------------
// Key mapping.

// Data type of an SDB of a key of order ord.
bool xlate_dtp(const SDB& s, uint8_t kord, uint8_t* dt) {
  // The type bits are tried in the order text, binary, packed, so a segment with several bits
  // takes the first that fits. A one-byte binary has no byte order and is treated as a string; any
  // binary length other than 1 and 2 takes a four-byte type.
  uint8_t t = s.sdb_type;
  uint8_t base;
  if ((t & (SDB_TEXT | SDB_TEXT2)) != 0) base = XB_DT_STG;
  else if ((t & SDB_BINARY) != 0) base = s.sdb_len == 1 ? XB_DT_STG
                                     : s.sdb_len == 2 ? ((t & SDB_UNSIGNED) != 0 ? XB_DT_BN2 : XB_DT_IN2)
                                                      : ((t & SDB_UNSIGNED) != 0 ? XB_DT_BN4 : XB_DT_IN4);
  else if ((t & SDB_PACKED) != 0) base = XB_DT_PAC;
  else return false;
  // A blank or zero order on the segment means the order of its key; only '-' makes it descending.
  uint8_t ord = s.sdb_ord == ' ' || s.sdb_ord == 0 ? kord : s.sdb_ord;
  *dt = uint8_t(base + (ord == '-' ? XB_DT_DESC : 0));
  return true;
}

// The text is a fixed field of 256 bytes that need not end in a null byte, so the string is built
// from its full length. The search is case-sensitive and also finds the word inside a longer one.
bool text_has(const uint8_t* p, const char* word) {
  std::string t(reinterpret_cast<const char*>(p), kFmsTextLen);
  return t.find(word) != std::string::npos;
}

// Adds a segment to a XABKEY, merged into the one before when it goes on
// from it with the same string type; false above 8 segments.
bool add_seg(XABKEY* x, uint16_t pos, uint8_t siz, uint8_t dt, bool typed) {
  // Strings at offset 0 length 10 and offset 10 length 5 become one segment of length 15. Typed
  // keys keep their parts separate, and a merge that would pass 255 is not made because a
  // segment's length is a single byte.
  if (!typed && x->nsg > 0) {
    int p = x->nsg - 1;
    if (x->pos[p] + x->siz[p] == pos && x->sdt[p] == dt && (dt == XB_DT_STG || dt == XB_DT_STG + XB_DT_DESC) &&
        x->siz[p] + siz <= 255) {
      x->siz[p] = uint8_t(x->siz[p] + siz);
      x->tks = uint8_t(x->tks + siz);
      return true;
    }
  }
  if (x->nsg >= kRmsMaxSegs) return false;
  x->pos[x->nsg] = pos;
  x->siz[x->nsg] = siz;
  x->sdt[x->nsg] = dt;
  ++x->nsg;
  x->tks = uint8_t(x->tks + siz);
  return true;
}

// The XABKEY chain of an indexed file: 0, or the status that refuses it.
uint32_t build_xabs(VrmsId* id, const PFB* pfb) {
  // Fills the segment list, its marks and the key chain, which are used for as long as the id
  // block has FAB records. rms_alloc_fi calls it for the first FAB of an indexed file only.
  int nkdb = pfb->pfb_nkey;
  id->segs.clear();
  id->first_seg.assign(size_t(nkdb), 0);
  // 1. The segment list.
  for (int k = 0; k < nkdb; ++k) {
    const KDB& kdb = pfb->pfb_kdb[k];
    // The segments of all keys stand in one flat list, and first_seg tells where each key begins:
    // with 2 segments in key 0 and 3 in key 1 the entries are 0 and 2.
    id->first_seg[size_t(k)] = int(id->segs.size());
    for (int i = 0; i < kdb.kdb_nseg; ++i) id->segs.push_back({kdb.kdb_sdb[i], 0});
  }
  // 2. Marks.
  bool any = false;
  // This mark alone does not turn a packed field: prep_rab_key also asks for the binary bit, and
  // turn_fields looks at the record mark.
  for (Seg& s : id->segs) {
    if ((s.sdb.sdb_type & SDB_PACKED) != 0) s.mark |= kMarkRevKey;
  }
  if (!id->typed) {
    for (Seg& s : id->segs) {
      // A binary field used by several keys gets the key mark on every segment at its offset, but
      // the record mark only on the first. A field at offset 20 in keys 0 and 2 is thus turned
      // once per record; turning it twice would restore the host order.
      if ((s.sdb.sdb_type & SDB_BINARY) == 0 || (s.mark & kMarkRevKey) != 0) continue;
      for (Seg& o : id->segs)
        if (o.sdb.sdb_off == s.sdb.sdb_off) o.mark |= kMarkRevKey;
      s.mark |= kMarkRevRec;
      any = true;
    }
  }
  // Serves as a yes or no: turn_fields and bld_rec leave at once when it is 0.
  id->nrev = any ? int(id->segs.size()) : 0;
  // 3 to 5. One XABKEY per KDB.
  std::vector<XABKEY> xabs(static_cast<size_t>(nkdb));
  for (int k = 0; k < nkdb; ++k) {
    const KDB& kdb = pfb->pfb_kdb[k];
    XABKEY& x = xabs[size_t(k)];
    x.flg = id->typed ? XB_TYPED : 0;
    // The key's place among the file's keys: the first is the primary key
    // (reference 0) whatever numbers the callers select the keys by.
    x.ref = uint8_t(k);
    if ((kdb.kdb_flg & KDB_DUP) != 0 && (kdb.kdb_flg & kKdbAppendPrimary) == 0) x.flg |= XB_DUP;
    if ((kdb.kdb_flg & kKdbNullKey) != 0) return FI_KEY_FLAGS;
    x.flg |= 0x08;
    if (k == 0) x.flg |= 0x88 | 0x40;
    else x.flg |= ((kdb.kdb_flg & 0x04) == 0 ? 0x02 : 0) | 0x40;
    // Adds the segments of one KDB to x. A type that xlate_dtp does not know and a segment too
    // many both end in FI_KEY_SEGS.
    auto add_key = [&](const KDB& from) {
      for (int i = 0; i < from.kdb_nseg; ++i) {
        uint8_t dt = 0;
        if (!xlate_dtp(from.kdb_sdb[i], from.kdb_ord, &dt)) {
          os_fault(kModule, __LINE__, "xlate_dtp() - bad seg type");
          return false;
        }
        if (!add_seg(&x, from.kdb_sdb[i].sdb_off, uint8_t(from.kdb_sdb[i].sdb_len), dt, id->typed)) return false;
      }
      return true;
    };
    if (!add_key(kdb)) return FI_KEY_SEGS;
    if ((kdb.kdb_flg & KDB_DUP) != 0 && (kdb.kdb_flg & kKdbAppendPrimary) != 0 && !add_key(pfb->pfb_kdb[0]))
      return FI_KEY_SEGS;
    // A key of one segment carries its type in dtp and leaves sdt[0] at 0. prep_rab_key therefore
    // looks at dtp first and at sdt[0] only when dtp is 0.
    if (x.nsg == 1) {
      x.dtp = x.sdt[0];
      x.sdt[0] = 0;
    } else {
      x.dtp = kdb.kdb_ord == '-' ? XB_DT_DESC : 0;
    }
  }
  // 6. Ordered by key reference, chained.
  std::vector<int> order(static_cast<size_t>(nkdb));
  for (int i = 0; i < nkdb; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return xabs[size_t(a)].ref < xabs[size_t(b)].ref; });
  id->xab.clear();
  // Leads from a KDB's number to its place in the chain; lookups go through it instead of assuming
  // that the two agree.
  id->xab_of_kdb.assign(size_t(nkdb), 0);
  for (int i = 0; i < nkdb; ++i) {
    id->xab.push_back(xabs[size_t(order[size_t(i)])]);
    id->xab_of_kdb[size_t(order[size_t(i)])] = i;
  }
  // The links are set only when the vector is complete, because push_back may move its elements
  // and leave earlier addresses dangling.
  for (size_t i = 0; i < id->xab.size(); ++i) id->xab[i].nxt = i + 1 < id->xab.size() ? &id->xab[i + 1] : nullptr;
  return 0;
}

// Swaps 2 bytes or reverses the first 4: the bytes 02 01 00 00 become 00 00 01 02. Lengths 1 and 3
// stay as they are. Applying it twice gives the original back, so one routine serves both
// directions.
void reverse_field(uint8_t* p, int len) {
  if (len == 2) std::swap(p[0], p[1]);
  else if (len >= 4) std::reverse(p, p + 4);
}

// The record with its reversed fields turned (both ways).
void turn_fields(const VrmsId* id, uint8_t* rec, int len) {
  // A field that does not lie wholly within len is left alone, as happens in a short record of a
  // variable-length file: with len 100, a 4-byte field at offset 98 is skipped.
  if (id->nrev == 0) return;
  for (const Seg& s : id->segs)
    if ((s.mark & kMarkRevRec) != 0 && s.sdb.sdb_len > 1 && s.sdb.sdb_off + s.sdb.sdb_len <= len)
      reverse_field(rec + s.sdb.sdb_off, s.sdb.sdb_len);
}

// The record to write in the id block's buffer with its fields reversed.
const uint8_t* bld_rec(VrmsId* id, const uint8_t* rec, int len) {
  // The caller's record is not altered. The result is the caller's own pointer when there is
  // nothing to turn, and otherwise the shared buffer, which the next record built or read without
  // copying overwrites.
  if (id->nrev == 0) return rec;
  std::memcpy(id->rec.data(), rec, size_t(len));
  turn_fields(id, id->rec.data(), len);
  return id->rec.data();
}

// ---------------------------------------------------------------------------
// Access and share bits.

uint8_t xlate_bits(uint8_t m) {
  uint8_t r = 0;
  if (m & 1) r |= FAB_GET;
  if (m & 2) r |= FAB_PUT;
  if (m & 4) r |= FAB_UPD;
  if (m & 8) r |= FAB_DEL;
  return r;
}
// The value 15 passes through whole; any other is translated bit by bit.
uint8_t xlate_acc(uint8_t m) { return m == 15 ? 15 : xlate_bits(m); }
// No sharing has a value of its own, FAB_SHR_NIL, and is not an empty set of bits. FAB_SHR_MSE is
// added in each case unless option 0x2000 is on.
uint8_t xlate_shr(uint8_t m, uint32_t opt) {
  uint8_t mse = (opt & 0x2000) == 0 ? FAB_SHR_MSE : 0;
  if (m == 0) return uint8_t(FAB_SHR_NIL | mse);
  return uint8_t((m == 15 ? 15 : xlate_bits(m)) | mse);
}

// The first FAB of a file, from its descriptors.
bool first_fab(VrmsFab* fr, LFB* lfb, const uint8_t* dir) {
  VrmsId* id = fr->id;
  PFB* pfb = lfb->lfb_pfb;
  FAB& f = fr->fab;
  f = FAB{};
  // Points into the id block's path, so the block has to outlive its FAB records and the path must
  // not change meanwhile.
  f.fna = id->path.c_str();
  f.fns = uint8_t(std::min<size_t>(id->path.size(), 255));
  f.rfm = pfb->pfb_var ? FAB_RFM_VAR : FAB_RFM_FIX;
  f.org = pfb->pfb_org == FI_ORG_INDEXED ? FAB_ORG_IDX : pfb->pfb_org == FI_ORG_SEQUENTIAL ? FAB_ORG_SEQ : FAB_ORG_REL;
  if (f.org == FAB_ORG_IDX) f.xab = id->xab.empty() ? nullptr : &id->xab[0];
  f.mrs = pfb->pfb_rlen;
  // Without a SYSDIR record the expected number of records comes from the LFB.
  uint32_t count = dir != nullptr ? get_le32(dir + kDirCount) : lfb->lfb_size;
  // The space to allocate, in blocks of 512 bytes and rounded down: 1000 records of 128 bytes give
  // 250. The product is formed in 64 bits so that a large count cannot overflow it.
  f.alq = uint32_t(uint64_t(pfb->pfb_rlen) * count / 512);
  const PATH& path = lfb->lfb_lfn->lfn_path;
  f.fop = f.org == FAB_ORG_SEQ && path.path_type != PATH_TYPE_DATA && lfb->lfb_shr == 0 ? 0x12000020u : 0x2000020u;
  return true;
}

// ---------------------------------------------------------------------------
// Streams, holds.

// The path's FAB for parse, search, erase and rename.
void path_fab(const VrmsId* id, FAB* f, NAM* nam, char* esa) {
  *f = FAB{};
  // The NAM and the esa buffer belong to the caller and have to stay alive as long as the FAB is
  // used.
  f->fna = id->path.c_str();
  f->fns = uint8_t(std::min<size_t>(id->path.size(), 255));
  *nam = NAM{};
  nam->ess = 255;
  nam->esa = esa;
  f->nam = nam;
}

// Notes which of the stream's two RABs is connected, so that closing and detaching disconnect
// exactly those.
uint32_t connect(VrmsStrm* vs, RAB* rab) {
  rab->fab = &vs->fr->fab;
  uint32_t v = RMS_CONNECT(rab);
  if (rms_ok(v)) (rab == &vs->rab ? vs->rab_conn : vs->rab2_conn) = true;
  return v;
}

// Releases the stream's held lock (its hold keeps its image: kind 3 -> 2).
uint32_t release_lock(VrmsStrm* vs) {
  // Kinds 0 and 2 have no lock, so nothing is called and RMS_NORMAL comes back. vs->hold is not
  // changed here; the callers end or downgrade the hold themselves.
  uint32_t v = RMS_NORMAL;
  if ((vs->hold == 1 || vs->hold == 3) && vs->hold_rab != nullptr) v = RMS_RELEASE(vs->hold_rab);
  return v;
}

// Only forgets the hold. Where a lock is still in force, release_lock has to come first, since
// hold_rab is lost here.
void end_hold(VrmsStrm* vs) {
  vs->hold = 0;
  vs->hold_rab = nullptr;
  vs->image.clear();
}

// Lock options of a read by the ARB.
uint32_t lock_opts(const ARB* arb, uint8_t* tmo) {
  // Without ARB_OWN_HOLDS a hold does not wait at first: RAB_RRL delivers the record even when it
  // is locked, and retry_read then finds out whether the lock belongs to a stream of this session.
  // A limited wait is divided by 100 and capped at 255, so 500 becomes 5 and 50 becomes 0.
  if ((arb->arb_mod & ARB_HOLD) == 0) return RAB_NLK | RAB_RRL;
  if (arb->arb_wait == ARB_WAIT_NONE || (arb->arb_mod & ARB_OWN_HOLDS) == 0) return RAB_LOC | RAB_RRL;
  if (arb->arb_wait != ARB_WAIT_ALL) {
    *tmo = uint8_t(std::min<uint32_t>(arb->arb_wait / 100, 255));
    return RAB_TMO | RAB_LOC | RAB_WAT | RAB_RRL;
  }
  return RAB_LOC | RAB_WAT;
}

// The lowest value of a key's data type over n bytes.
bool lowest(uint8_t dt, uint8_t* p, int n, bool reversed) {
  if (reversed && (dt == XB_DT_IN2 || dt == XB_DT_IN4)) dt = XB_DT_STG;  // reversed bytes compare as characters
  // Gives the value that comes first in the key's order, which for a descending type is the
  // highest one: case 1 writes 0x8000, the smallest signed 16-bit number, and case 33 writes
  // 0x7FFF, the largest.
  switch (dt) {
    case 0: case 2: case 4: std::memset(p, 0, size_t(n)); return true;
    case 1: std::memset(p, 0, size_t(n)); if (n >= 2) put_le16(p, 0x8000); return true;
    case 3: std::memset(p, 0, size_t(n)); if (n >= 4) put_le32(p, 0x80000000u); return true;
    // Packed decimal with a minus sign in the last half-byte: three bytes give 99 99 9D, which is
    // -99999.
    case 5: std::memset(p, 0x99, size_t(n)); p[n - 1] = 0x9D; return true;
    case 32: case 34: case 36: std::memset(p, 0xFF, size_t(n)); return true;
    case 33: std::memset(p, 0xFF, size_t(n)); if (n >= 2) put_le16(p, 0x7FFF); return true;
    case 35: std::memset(p, 0xFF, size_t(n)); if (n >= 4) put_le32(p, 0x7FFFFFFF); return true;
    case 37: std::memset(p, 0x99, size_t(n)); p[n - 1] = 0x9F; return true;
    default: return false;
  }
}

// Callers select keys by number, and pfb_kmap leads from that number to the KDB's index. The entry
// 0xFF marks a number without a key; it and any number out of range give -1.
int kdb_index(const PFB* pfb, uint8_t key_no) {
  if (pfb->pfb_kmap == nullptr || key_no >= pfb->pfb_kmap_len) return -1;
  uint8_t k = pfb->pfb_kmap[key_no];
  return k == 0xFF || k >= pfb->pfb_nkey ? -1 : k;
}

// Key preparation: the key or record id of an ARB in the RAB; the key
// index used, or -1 with the status in the ARB.
int prep_rab_key(ARB* arb, VrmsStrm* vs, RAB* rab, uint8_t* keybuf) {
  VrmsId* id = vs->fr->id;
  PFB* pfb = vs->strm->strm_lfb->lfb_pfb;
  // Clears the options of the previous call, so callers add their lock options only after this
  // method.
  rab->rop = 0;
  if ((arb->arb_mod & ARB_REC_ID) != 0) {
    if (arb->arb_rec_id_area == nullptr) {
      os_fault(kModule, __LINE__, "prep_rab_key() - no record id");
      arb->arb_stat = FI_SYS_ERR;
      return -1;
    }
    // A record id is the primary key or the 4-byte record number, so no other length can be valid.
    if (int(arb->arb_rid_len) != pk_size(id)) {
      os_fault(kModule, __LINE__, "prep_rab_key() - record id of a wrong length");
      arb->arb_stat = FI_SYS_ERR;
      return -1;
    }
    // After a read the ARB's record id usually points at the RAB's own rfa; copying that onto
    // itself is avoided.
    if (arb->arb_rec_id_area != rab->rfa) std::memcpy(rab->rfa, arb->arb_rec_id_area, arb->arb_rid_len);
    rab->rac = RAB_RAC_RFA;
    return vs->key_idx;
  }
  rab->rac = RAB_RAC_KEY;
  rab->kbf = keybuf;
  uint32_t mod = arb->arb_mod;
  uint32_t where = (mod & ARB_EXACT) != 0 ? 0u : (mod & ARB_AFTER) != 0 ? uint32_t(RAB_KGT) : uint32_t(RAB_KGE);
  if (!indexed(id)) {
    // For files without keys "after" is turned into a number: after record 7 means at or above
    // record 8. The ARB's own record number is changed by this.
    if ((mod & ARB_FIRST) != 0) arb->arb_rel_no = 1;
    else if ((mod & ARB_AFTER) != 0) ++arb->arb_rel_no;
    put_be32(keybuf, arb->arb_rel_no);
    rab->ksz = 4;
    rab->krf = 0;
    rab->rop = (mod & (ARB_FIRST | ARB_AFTER)) != 0 ? RAB_KGE : where;
    return 0;
  }
  int k = kdb_index(pfb, arb->arb_key_no);
  if (k < 0) {
    arb->arb_stat = FI_BAD_KEY_NO;
    return -1;
  }
  const XABKEY& x = id->xab[size_t(id->xab_of_kdb[size_t(k)])];
  rab->krf = x.ref;
  const Seg& first = id->segs[size_t(id->first_seg[size_t(k)])];
  if ((mod & ARB_FIRST) != 0) {
    uint8_t dt = x.dtp != 0 ? x.dtp : x.sdt[0];
    if (!lowest(dt, keybuf, x.tks, (first.mark & kMarkRevKey) != 0)) {
      os_fault(kModule, __LINE__, "prep_rab_key() - bad key data type");
      arb->arb_stat = FI_SYS_ERR;
      return -1;
    }
    // Only the first segment is compared. Its lowest value is enough to reach the first record,
    // whatever the other segments hold.
    rab->ksz = x.siz[0];
    rab->rop = RAB_KGE;
    return k;
  }
  rab->rop = where;
  int full = x.tks;
  int len = full;
  if ((mod & ARB_KEY_AREA) != 0) {
    // A key longer than the index's own is cut to the full length, which also protects keybuf.
    len = std::min<int>(arb->arb_key_len, full);
    std::memcpy(keybuf, arb->arb_key, size_t(len));
  } else {
    int at = 0;
    bool cut = false;
    for (int i = 0; i < x.nsg; ++i) {
      std::memcpy(keybuf + at, arb->arb_rec + x.pos[i], x.siz[i]);
      // arb_partial points at the last byte of the record that counts. With a first segment at
      // offset 10 and the pointer at offset 12 the key length is 3. All segments are copied
      // nevertheless; only ksz is shortened.
      const uint8_t* p = arb->arb_partial;
      if (!cut && p != nullptr && p >= arb->arb_rec + x.pos[i] && p < arb->arb_rec + x.pos[i] + x.siz[i]) {
        len = at + int(p - (arb->arb_rec + x.pos[i])) + 1;
        cut = true;
      }
      at += x.siz[i];
    }
  }
  rab->ksz = uint8_t(len);
  // Reversed binary fields are reversed in the key value too.
  int at = 0;
  const KDB& kdb = pfb->pfb_kdb[k];
  // Walks the KDB's own segments and not those of the XABKEY, where neighbouring strings may have
  // been merged. `at` runs on from the first call to the second, which puts the appended primary
  // key in its right place behind the key.
  auto turn = [&](int kidx, int nseg) {
    for (int i = 0; i < nseg; ++i) {
      const Seg& s = id->segs[size_t(id->first_seg[size_t(kidx)] + i)];
      if ((s.mark & kMarkRevKey) != 0 && s.sdb.sdb_len > 1 && at + s.sdb.sdb_len <= full &&
          (s.sdb.sdb_type & SDB_BINARY) != 0)
        reverse_field(keybuf + at, s.sdb.sdb_len);
      at += s.sdb.sdb_len;
    }
  };
  turn(k, kdb.kdb_nseg);
  if ((kdb.kdb_flg & KDB_DUP) != 0 && (kdb.kdb_flg & kKdbAppendPrimary) != 0) turn(0, pfb->pfb_kdb[0].kdb_nseg);
  return k;
}

// Records the hold a successful get leaves.
bool record_hold(ARB* arb, VrmsStrm* vs, RAB* rab) {
  uint32_t mod = arb->arb_mod;
  if ((mod & ARB_FIRM) != 0 && (mod & ARB_HOLD) == 0) {
    os_fault(kModule, __LINE__, "record_hold() - keep image without hold");
    return false;
  }
  // A successful read without a hold ends the hold before it.
  if ((mod & ARB_HOLD) == 0) {
    end_hold(vs);
    return true;
  }
  // Kind 3 keeps the lock and an image of the record, kind 1 the lock alone.
  vs->hold = (mod & ARB_FIRM) != 0 ? 3 : 1;
  vs->hold_rab = rab;
  std::memcpy(vs->hold_id, rab->rfa, sizeof vs->hold_id);
  // The image is kept in C-ISAM form, since hold_op compares it with records in that form. This
  // has to happen before retrieve_rec, which may turn the fields in the same memory.
  if (vs->hold == 3) vs->image.assign(rab->rbf, rab->rbf + rab->rsz);
  else vs->image.clear();
  return true;
}

// Hands the record read over to the ARB.
void retrieve_rec(ARB* arb, VrmsStrm* vs, RAB* rab) {
  VrmsId* id = vs->fr->id;
  uint8_t* rec;
  // Without copying, the ARB is pointed at the id block's shared buffer, so the record is good
  // only until the next use of that buffer by any stream of the file.
  if ((arb->arb_mod & ARB_NO_COPY) != 0) {
    if (rab->rbf != id->rec.data())
      std::memcpy(id->rec.data(), rab->rbf, std::min<size_t>(rab->rsz, id->rec.size()));
    arb->arb_rec = id->rec.data();
    rec = arb->arb_rec;
  } else {
    // A record longer than the ARB's buffer is cut to arb_rlen.
    size_t n = std::min<size_t>(rab->rsz, arb->arb_rlen);
    if (rab->ubf != arb->arb_rec) std::memcpy(arb->arb_rec, rab->rbf, n);
    rec = arb->arb_rec;
  }
  turn_fields(id, rec, std::min<int>(rab->rsz, (arb->arb_mod & ARB_NO_COPY) != 0 ? int(id->rec.size()) : arb->arb_rlen));
  // Points into the RAB and not at a copy: the next operation on this RAB changes the id under the
  // caller.
  arb->arb_rec_id_area = rab->rfa;
  arb->arb_rid_len = uint32_t(pk_size(id));
  if (!indexed(id)) arb->arb_rel_no = get_be32(rab->rfa);
  if (vs->strm->strm_lfb->lfb_pfb->pfb_var) arb->arb_cur_len = rab->rsz;
}

// The user buffer of a read.
void set_user_buf(ARB* arb, VrmsStrm* vs, RAB* rab) {
  VrmsId* id = vs->fr->id;
  if ((arb->arb_mod & ARB_NO_COPY) != 0) {
    rab->ubf = id->rec.data();
    rab->usz = id->rlen;
  } else {
    rab->ubf = arb->arb_rec;
    rab->usz = arb->arb_rlen;
  }
}

int rms_read(ARB* arb, STRM* strm);

// Another try at a record whose lock was refused.
int retry_read(ARB* arb, STRM* strm, const uint8_t* rid) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  int n = pk_size(id);
  VrmsStrm* other = nullptr;
  // Looks through every FAB record of the file for another stream of this session that has the
  // same record locked.
  for (VrmsFab* fr : id->fabs)
    for (VrmsStrm* o : fr->strms)
      if (o != vs && (o->hold == 1 || o->hold == 3) && std::memcmp(o->hold_id, rid, size_t(n)) == 0) other = o;
  uint32_t mod = arb->arb_mod;
  uint8_t* area = arb->arb_rec_id_area;
  uint32_t rlen = arb->arb_rid_len;
  uint8_t saved[kRmsRfaSize];
  std::memcpy(saved, rid, size_t(n));
  if (other != nullptr) {
    // With ARB_OWN_HOLDS the session's other streams keep their locks, and the caller is told that
    // the hold is its own session's.
    if ((mod & ARB_OWN_HOLDS) != 0) {
      arb->arb_stat = FI_SAME_USR_HOLD;
      return 0;
    }
    if (!rms_ok(RMS_RELEASE(other->hold_rab))) os_fault(kModule, __LINE__, "retry_read() - release failed");
    // The stream that loses its lock keeps its image as kind 2 if it had one; a plain hold ends
    // altogether.
    other->hold = other->hold == 3 ? 2 : 0;
    if (other->hold == 0) other->hold_rab = nullptr;
    arb->arb_mod = (mod & ~uint32_t(ARB_KEY_REQUEST)) | ARB_REC_ID;
  } else {
    // The lock belongs to someone else; only a caller that waits without limit gets another try.
    if (arb->arb_wait != ARB_WAIT_ALL) {
      arb->arb_stat = FI_OTHER_USR_HOLD;
      return 0;
    }
    // ARB_OWN_HOLDS makes lock_opts choose the waiting read, so this call blocks until the lock is
    // free.
    arb->arb_mod = (mod & ~uint32_t(ARB_KEY_REQUEST)) | ARB_REC_ID | ARB_OWN_HOLDS;
  }
  arb->arb_rec_id_area = saved;
  arb->arb_rid_len = uint32_t(n);
  int r = rms_read(arb, strm);
  arb->arb_mod = mod;
  // A successful read has moved the area to the RAB's rfa. If it still points at the local array,
  // the old area is put back, as the array ends with this call.
  if (arb->arb_rec_id_area == saved) {
    arb->arb_rec_id_area = area;
    arb->arb_rid_len = rlen;
  }
  return r;
}

// The key of the index key_idx packed from a record (file-manager order).
std::vector<uint8_t> key_of(const VrmsId* id, const PFB* pfb, int kidx, const uint8_t* rec) {
  // Takes its offsets from a record in host order, so retrieve_rec has to have run on it. A file
  // without keys gives an empty key.
  std::vector<uint8_t> k;
  if (!indexed(id) || pfb->pfb_kdb == nullptr || kidx >= pfb->pfb_nkey) return k;
  const KDB& kdb = pfb->pfb_kdb[kidx];
  for (int i = 0; i < kdb.kdb_nseg; ++i)
    k.insert(k.end(), rec + kdb.kdb_sdb[i].sdb_off, rec + kdb.kdb_sdb[i].sdb_off + kdb.kdb_sdb[i].sdb_len);
  return k;
}

// ---------------------------------------------------------------------------
// Slots.

int rms_alloc_id(LFB* lfb, const char*, const char*, void* dir, void* dflt) {
  PFB* pfb = lfb->lfb_pfb;
  PATH& path = lfb->lfb_lfn->lfn_path;
  // A temporary number left in the path would lead to another file name, so it is kept only for
  // files opened as temporary.
  if ((lfb->lfb_opt & FI_OPT_TMP) == 0) path.path_tmp_no = 0;
  uint8_t pb[28];
  put_le32(pb, path.path_tmp_no);
  std::memcpy(pb + 4, reinterpret_cast<const uint8_t*>(&path) + 4, 24);
  const TextDesc* built = ss_bld_path(pb, &com->com_aux_path, &com->com_data_path, static_cast<const uint8_t*>(dir),
                                      static_cast<const uint8_t*>(dflt));
  if (built == nullptr || built->len == 0) {
    os_fault(kModule, __LINE__, "rms_alloc_fi() - pathname construction failed");
    lfb->lfb_stat = FI_SYS_ERR;
    return 0;
  }
  std::string p(com_text_view(*built));
  while (!p.empty() && p.back() == '\0') p.pop_back();
  VrmsId* id = nullptr;
  // Opens of the same path text share one id block, and with it the FAB records, the key chain and
  // the record buffer.
  for (VrmsId* x : ids)
    if (x->path == p) id = x;
  if (id == nullptr) {
    id = new VrmsId;
    id->path = p;
    id->rlen = pfb->pfb_rlen;
    id->rec.assign(size_t(pfb->pfb_rlen) + 1, 0);
    ids.push_back(id);
  }
  if (!segreq_read) {
    segreq_read = true;
    cisam_segreq = std::getenv("KIVO_ISKEYSEG") != nullptr;
  }
  const auto* d = static_cast<const uint8_t*>(dir);
  const auto* g = static_cast<const uint8_t*>(dflt);
  id->typed = cisam_segreq || (d != nullptr && text_has(d + kDirFmsCtl, "ISKEYSEG")) ||
              (g != nullptr && text_has(g + kDfltFmsControls, "ISKEYSEG"));
  pfb->pfb_id = id;
  pfb->pfb_id_len = sizeof(VrmsId);
  return 1;
}

int rms_alloc_fi(LFB* lfb, void* dir, void*) {
  VrmsId* id = id_of(lfb->lfb_pfb);
  if (id == nullptr) return 0;
  uint8_t acc = xlate_acc(lfb->lfb_acc), shr = xlate_shr(lfb->lfb_shr, lfb->lfb_opt);
  // Opens with the same access and share bits use one FAB record, counted in `use`; rms_free_fi
  // drops it with its last user.
  for (VrmsFab* fr : id->fabs) {
    if (fr->fab.fac == acc && fr->fab.shr == shr) {
      ++fr->use;
      lfb->lfb_fid = fr;
      lfb->lfb_fid_len = sizeof(VrmsFab);
      return 1;
    }
  }
  auto* fr = new VrmsFab;
  fr->id = id;
  if (id->fabs.empty()) {
    if (lfb->lfb_pfb->pfb_org == FI_ORG_INDEXED) {
      if (uint32_t st = build_xabs(id, lfb->lfb_pfb); st != 0) {
        lfb->lfb_stat = st;
        delete fr;
        return 0;
      }
    }
    first_fab(fr, lfb, static_cast<const uint8_t*>(dir));
  } else {
    // Later FAB records take the file's attributes from the first one, but not its open state, so
    // ifi is cleared.
    fr->fab = id->fabs.front()->fab;
    fr->fab.ifi = 0;
  }
  fr->fab.fac = acc;
  fr->fab.shr = shr;
  fr->nam.esa = fr->esa;
  fr->nam.ess = 255;
  // A copied FAB still points at the NAM of the record it came from; each one needs its own.
  fr->fab.nam = &fr->nam;
  fr->use = 1;
  id->fabs.push_back(fr);
  lfb->lfb_fid = fr;
  lfb->lfb_fid_len = sizeof(VrmsFab);
  return 1;
}

int rms_free_fi(LFB* lfb) {
  auto* fr = static_cast<VrmsFab*>(lfb->lfb_fid);
  lfb->lfb_fid = nullptr;
  lfb->lfb_fid_len = 0;
  if (fr == nullptr || --fr->use > 0) return 1;
  auto& l = fr->id->fabs;
  l.erase(std::remove(l.begin(), l.end(), fr), l.end());
  delete fr;
  return 1;
}

int rms_free_id(PFB* pfb) {
  VrmsId* id = id_of(pfb);
  pfb->pfb_id = nullptr;
  pfb->pfb_id_len = 0;
  // The PFB lets go of the block in any case, but the block itself is deleted only when no FAB
  // records are left. rms_free_fi therefore has to come first.
  if (id == nullptr || !id->fabs.empty()) return 1;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  delete id;
  return 1;
}

int rms_locate(ARB* arb, STRM* strm) {
  VrmsId* id = id_of(strm_pfb(strm));
  // A file that is open under any of its FAB records exists, and no search is made.
  for (VrmsFab* fr : id->fabs)
    if (fr->open) return 1;
  FAB f;
  NAM nam;
  char esa[256];
  path_fab(id, &f, &nam, esa);
  uint32_t v = RMS_PARSE(&f);
  if (rms_ok(v)) v = RMS_SEARCH(&f);
  if (!rms_ok(v)) {
    fail_arb(arb, RMS_BID_FAB, v);
    return 0;
  }
  return 1;
}

int rms_nam(ARB*, STRM* strm, FmName* name) {
  VrmsId* id = id_of(strm_pfb(strm));
  if (id == nullptr) {
    name->len = 0;
    return 0;
  }
  // The name is not copied; it is good for as long as the id block.
  name->len = uint16_t(id->path.size());
  name->text = id->path.c_str();
  return 1;
}

int rms_relocate(LFB* lfb, void* dir) {
  VrmsId* id = id_of(lfb->lfb_pfb);
  if (id == nullptr || dir == nullptr) return 1;
  put_text(static_cast<uint8_t*>(dir) + DIR_LOC, kFmsTextLen, id->path.c_str());
  return 1;
}

int rms_rename(LFB* target, LFB* source, int) {
  VrmsId* to = id_of(target->lfb_pfb);
  VrmsId* from = id_of(source->lfb_pfb);
  FAB of, nf;
  NAM on, nn;
  char oe[256], ne[256];
  path_fab(from, &of, &on, oe);
  path_fab(to, &nf, &nn, ne);
  RMS_PARSE(&of);
  RMS_PARSE(&nf);
  uint32_t v = RMS_RENAME(&of, &nf);
  if (!rms_ok(v)) {
    uint32_t err2 = 0;
    uint32_t st = convert_err(RMS_BID_FAB, v, &err2);
    // Both files get the same status, so the failure can be read from either.
    target->lfb_stat = source->lfb_stat = st;
    target->lfb_err2 = source->lfb_err2 = err2;
    return 0;
  }
  return 1;
}

int rms_scratch(ARB* arb, STRM* strm) {
  VrmsId* id = id_of(strm_pfb(strm));
  // An open file is not erased, whichever logical open has it.
  for (VrmsFab* fr : id->fabs) {
    if (fr->open) {
      arb->arb_stat = FI_FILE_OPEN;
      return 0;
    }
  }
  FAB f;
  NAM nam;
  char esa[256];
  path_fab(id, &f, &nam, esa);
  uint32_t v = RMS_ERASE(&f);
  if (rms_ok(v)) {
    arb->arb_stat = 0;
    return 1;
  }
  fail_arb(arb, RMS_BID_FAB, v);
  // A file that is already gone counts as erased, although arb_stat still says FI_FILE_NOT_FOUND.
  return arb->arb_stat == FI_FILE_NOT_FOUND ? 1 : 0;
}

void mark_open(VrmsFab* fr, PFB* pfb) {
  // The early return keeps nopen at one count per open FAB; close_fab clears pfb_open when that
  // count reaches 0.
  if (fr->open) return;
  fr->open = 1;
  ++fr->id->nopen;
  pfb->pfb_open = 1;
}

void close_fab(VrmsFab* fr, PFB* pfb) {
  if (!rms_ok(RMS_CLOSE(&fr->fab))) os_fault(kModule, __LINE__, "close_fab() - RMS_CLOSE failed");
  fr->open = 0;
  if (fr->id->nopen > 0 && --fr->id->nopen == 0) pfb->pfb_open = 0;
  // Every stream on this FAB loses its position and connections, not just the one that asked. A
  // hold with an image lives on as kind 2, a plain one ends.
  for (VrmsStrm* vs : fr->strms) {
    vs->strm->strm_pos = 0;
    vs->pos = 0;
    if (vs->rab_conn) RMS_DISCONNECT(&vs->rab);
    if (vs->rab2_conn) RMS_DISCONNECT(&vs->rab2);
    vs->rab_conn = vs->rab2_conn = false;
    vs->hold = vs->hold == 3 ? 2 : 0;
    vs->hold_rab = nullptr;
  }
}

int rms_create(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsFab* fr = vs->fr;
  LFB* lfb = strm->strm_lfb;
  fr->fab.fop |= 0x2200000;
  fr->fab.ifi = 0;
  std::snprintf(ut_dbg, sizeof ut_dbg, "Creating file %.*s", int(fr->fab.fns), fr->fab.fna);
  TRACE();
  uint32_t v = RMS_CREATE(&fr->fab);
  if (!rms_ok(v)) {
    fail_arb(arb, RMS_BID_FAB, v);
    return 0;
  }
  // Success with another value than RMS_CREATED means that the file was there before. The status
  // says so, but the call still goes on and can return 1.
  arb->arb_stat = v == RMS_CREATED ? 0u : uint32_t(FI_FILE_EXISTS);
  if (fr->fab.ifi == 0) {
    fail_arb(arb, RMS_BID_FAB, RMS_FNF);
    return 0;
  }
  // The file stays open only on request, and then counts as opened by this stream; otherwise it is
  // closed at once and rms_open has to follow.
  if ((lfb->lfb_opt & FI_OPT_LEAVE_OPEN) != 0) {
    v = connect(vs, &vs->rab);
    if (!rms_ok(v)) {
      fail_arb(arb, RMS_BID_RAB, v);
      return 0;
    }
    mark_open(fr, lfb->lfb_pfb);
    strm->strm_pos = 2;
    lfb->lfb_opt &= ~uint32_t(kOptNotRequired | kOptDefer);
    return 1;
  }
  RMS_CLOSE(&fr->fab);
  return 1;
}

bool is_master(STRM* strm) { return strm->strm_lfb->lfb_strm[0] == strm; }

int rms_open(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsFab* fr = vs->fr;
  LFB* lfb = strm->strm_lfb;
  uint32_t opt = lfb->lfb_opt;
  // Both options hold for one call only, so the next open of the same LFB really opens the file
  // and reports its failure.
  lfb->lfb_opt &= ~uint32_t(kOptNotRequired | kOptDefer);
  bool opened = false;
  if (!fr->open) {
    if ((opt & kOptDefer) != 0) {
      if (!is_master(strm)) os_fault(kModule, __LINE__, "rms_open() - defer requested for non-master STRM");
      return 1;
    }
    uint32_t v = RMS_OPEN(&fr->fab);
    if (!rms_ok(v)) {
      // A file that need not exist gives 1 with nothing opened and strm_pos unchanged.
      if ((opt & kOptNotRequired) != 0) {
        if (!is_master(strm)) os_fault(kModule, __LINE__, "rms_open() - 'not required' for non-master STRM");
        return 1;
      }
      fail_arb(arb, RMS_BID_FAB, v);
      return 0;
    }
    opened = true;
  }
  if (!vs->rab_conn) {
    uint32_t v = connect(vs, &vs->rab);
    if (!rms_ok(v)) {
      fail_arb(arb, RMS_BID_RAB, v);
      // Closed again only if this call opened it, since other streams may be working on the same
      // FAB.
      if (opened) RMS_CLOSE(&fr->fab);
      return 0;
    }
  }
  mark_open(fr, lfb->lfb_pfb);
  strm->strm_pos = 2;
  arb->arb_stat = 0;
  return 1;
}

int rms_attach(ARB* arb, STRM* strm) {
  auto* fr = static_cast<VrmsFab*>(strm->strm_lfb->lfb_fid);
  if (fr == nullptr) return 0;
  auto* vs = new VrmsStrm;
  vs->strm = strm;
  vs->fr = fr;
  LFB* lfb = strm->strm_lfb;
  switch (fr->fab.org) {
    // 10 buffers for an indexed file, 20 with option 0x4000.
    case FAB_ORG_IDX: vs->rab.mbf = uint8_t(kIdxBufCount * ((lfb->lfb_opt & 0x4000) != 0 ? 2 : 1)); break;
    case FAB_ORG_SEQ: {
      uint8_t size = kSeqBufSize;
      if ((lfb->lfb_opt & 0x08) != 0) {
        vs->rab.rop |= 0x200;
        size = uint8_t(kSeqBufSize * 2);
      }
      if ((lfb->lfb_opt & 0x4000) != 0) {
        vs->rab.rop |= 0x400;
        size = uint8_t(kSeqBufSize * 2);
      }
      vs->rab.mbc = std::max(size, kSeqBufSize);
      break;
    }
    case FAB_ORG_REL: break;
    default: os_fault(kModule, __LINE__, "rms_attach() - unexpected case switch"); break;
  }
  strm->strm_fms_path = vs;
  fr->strms.push_back(vs);
  // On a FAB that is already open the stream is connected at once; otherwise rms_open or
  // rms_create does it later.
  if (fr->open) {
    uint32_t v = connect(vs, &vs->rab);
    if (!rms_ok(v)) {
      fail_arb(arb, RMS_BID_RAB, v);
      return 0;
    }
    strm->strm_pos = 2;
  } else {
    strm->strm_pos = 0;
  }
  // The ARB's record id starts out in the main RAB's rfa, so it must not be used after rms_detach
  // has deleted this stream.
  arb->arb_rec_id_area = vs->rab.rfa;
  arb->arb_rid_len = uint32_t(pk_size(fr->id));
  return 1;
}

int rms_close(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsFab* fr = vs->fr;
  PFB* pfb = strm_pfb(strm);
  uint32_t mod = arb->arb_mod;
  // A full close covers all FAB records of the file. An ordinary one closes only its own, and only
  // when no other logical open shares it.
  if ((mod & ARB_CLOSE_FULL) != 0) {
    for (VrmsFab* f : fr->id->fabs)
      if (f->open) close_fab(f, pfb);
  } else if ((mod & ARB_CLOSE_HOLDS) == 0 && fr->open && fr->use == 1) {
    close_fab(fr, pfb);
  }
  if ((mod & ARB_CLOSE_SCRATCH) != 0) {
    bool any = false;
    for (VrmsFab* f : fr->id->fabs) any = any || f->open;
    // Erasing is skipped without an error while another open still has the file.
    if (!any) return rms_scratch(arb, strm);
  }
  return 1;
}

int rms_detach(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  if (vs == nullptr) return 1;
  auto& l = vs->fr->strms;
  // Taken off the list before it is deleted, because retry_read and close_fab walk that list.
  l.erase(std::remove(l.begin(), l.end(), vs), l.end());
  int ok = 1;
  if (vs->rab_conn || vs->rab2_conn) {
    release_lock(vs);
    if (vs->rab_conn) {
      uint32_t v = RMS_DISCONNECT(&vs->rab);
      if (!rms_ok(v)) {
        fail_arb(arb, RMS_BID_RAB, v);
        ok = 0;
      }
    }
    if (vs->rab2_conn) RMS_DISCONNECT(&vs->rab2);
  }
  strm->strm_fms_path = nullptr;
  // The stream is deleted even when disconnecting failed; the 0 then only reports the failure.
  delete vs;
  return ok;
}

int rms_start(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  int k = prep_rab_key(arb, vs, &vs->rab, vs->key);
  if (k < 0) return 0;
  vs->key_idx = uint8_t(k);
  // Added to the match option prep_rab_key has set, so the position is found without taking a
  // lock.
  vs->rab.rop |= RAB_NLK | RAB_RRL;
  uint32_t v = RMS_FIND(&vs->rab);
  // Only ARB_STRICT reports that nothing was found. Otherwise the start succeeds and the next read
  // tells.
  if (!rms_ok(v) && (arb->arb_mod & ARB_STRICT) != 0) {
    vs->pos = 0;
    fail_arb(arb, RMS_BID_RAB, v);
    return 0;
  }
  vs->pos = 1;
  arb->arb_stat = 0;
  return 1;
}

int rms_read(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  PFB* pfb = strm_pfb(strm);
  bool by_id = (arb->arb_mod & ARB_REC_ID) != 0;
  // Runs again only when the record vanished between the refused lock and the second try, and then
  // looks the key up afresh.
  for (;;) {
    if (vs->hold == 1 || vs->hold == 3) {
      release_lock(vs);
      end_hold(vs);
    }
    // Reads by record id use the second RAB, so the main RAB keeps its place for reading in
    // sequence.
    RAB* rab = by_id ? &vs->rab2 : &vs->rab;
    if (by_id && !vs->rab2_conn) {
      uint32_t v = connect(vs, &vs->rab2);
      if (!rms_ok(v)) {
        fail_arb(arb, RMS_BID_RAB, v);
        return 0;
      }
    }
    set_user_buf(arb, vs, rab);
    int k = prep_rab_key(arb, vs, rab, by_id ? vs->key2 : vs->key);
    if (k < 0) return 0;
    if (!by_id) vs->key_idx = uint8_t(k);
    rab->rop |= lock_opts(arb, &rab->tmo);
    uint32_t v = RMS_GET(rab);
    if (!rms_ok(v)) {
      fail_arb(arb, RMS_BID_RAB, v);
      if (arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF) {
        // For a direct read the end of the file simply means that the record was not found.
        arb->arb_stat = FI_NOF;
        end_hold(vs);
        if (!by_id) vs->pos = 0;
      }
      return 0;
    }
    if (!record_hold(arb, vs, rab)) return 0;
    retrieve_rec(arb, vs, rab);
    if ((arb->arb_mod & ARB_HOLD) != 0 && (v == RMS_OK_RLK || v == RMS_OK_RLK2)) {
      end_hold(vs);
      if (!by_id) {
        vs->pos = 2;
        vs->pos_key = key_of(id, pfb, vs->key_idx, arb->arb_rec);
        std::memcpy(vs->pos_rid, rab->rfa, sizeof vs->pos_rid);
      }
      uint8_t rid[kRmsRfaSize];
      std::memcpy(rid, rab->rfa, sizeof rid);
      if (retry_read(arb, strm, rid)) return 1;
      if (arb->arb_stat == FI_NOF) continue;
      end_hold(vs);
      if (!by_id && arb->arb_stat != FI_SAME_USR_HOLD && arb->arb_stat != FI_OTHER_USR_HOLD) vs->pos = 0;
      return 0;
    }
    if (!by_id) vs->pos = 1;
    arb->arb_stat = 0;
    return 1;
  }
}

// 1 when the key of a re-read record equals the saved position key.
bool same_position(const VrmsStrm* vs, const ARB* arb) {
  const VrmsId* id = vs->fr->id;
  if (!indexed(id)) return false;
  const PFB* pfb = vs->strm->strm_lfb->lfb_pfb;
  // Under the primary key the record id is the key itself, so a record found by its id is still at
  // the same place.
  if (pfb->pfb_kdb[vs->key_idx].kdb_no == pfb->pfb_kdb[0].kdb_no) return true;
  return key_of(id, pfb, vs->key_idx, arb->arb_rec) == vs->pos_key;
}

int rms_rdnxt(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  PFB* pfb = strm_pfb(strm);
  if (vs->hold == 1 || vs->hold == 3) release_lock(vs);
  end_hold(vs);
  // After a failed read or a write there is no place to go on from; a start or a read by key has
  // to come first.
  if (vs->pos == 0) {
    arb->arb_stat = FI_NO_POSITION;
    return 0;
  }
  set_user_buf(arb, vs, &vs->rab);
  // Position 2 marks a record that was reached but could not be locked. It is tried again by its
  // saved id before the sequence goes on, so that a refused lock does not skip it.
  if (vs->pos == 2 && (arb->arb_mod & ARB_NO_REREAD) == 0) {
    uint32_t mod = arb->arb_mod;
    uint8_t* area = arb->arb_rec_id_area;
    uint32_t rlen = arb->arb_rid_len;
    uint8_t rid[kRmsRfaSize];
    std::memcpy(rid, vs->pos_rid, sizeof rid);
    arb->arb_mod = (mod & ~uint32_t(ARB_KEY_REQUEST)) | ARB_REC_ID;
    arb->arb_rec_id_area = rid;
    arb->arb_rid_len = uint32_t(pk_size(id));
    int r = rms_read(arb, strm);
    arb->arb_mod = mod;
    if (arb->arb_rec_id_area == rid) {
      arb->arb_rec_id_area = area;
      arb->arb_rid_len = rlen;
    }
    uint32_t st = arb->arb_stat;
    // A record that is still locked keeps the position for another try, and a deleted one lets the
    // sequence go on; any other failure loses the place.
    if (!r && st != FI_NOF && st != FI_SAME_USR_HOLD && st != FI_OTHER_USR_HOLD) {
      vs->pos = 0;
      return 0;
    }
    if (r || st != FI_NOF) {
      // The record's key has changed since, so it no longer stands at this point of the index;
      // reading goes on in sequence.
      if (r && !same_position(vs, arb)) {
        vs->pos = 1;
      } else if (r) {
        vs->pos = 1;
        return 1;
      } else {
        return 0;
      }
    }
  }
  for (;;) {
    RAB* rab = &vs->rab;
    rab->rac = RAB_RAC_SEQ;
    rab->rop = lock_opts(arb, &rab->tmo);
    uint32_t v = RMS_GET(rab);
    if (!rms_ok(v)) {
      fail_arb(arb, RMS_BID_RAB, v);
      // Any failure, the end of the file included, gives up the position.
      vs->pos = 0;
      return 0;
    }
    if (!record_hold(arb, vs, rab)) return 0;
    retrieve_rec(arb, vs, rab);
    if ((arb->arb_mod & ARB_HOLD) == 0 || (v != RMS_OK_RLK && v != RMS_OK_RLK2)) {
      vs->pos = 1;
      arb->arb_stat = 0;
      return 1;
    }
    vs->pos = 2;
    // Saved after retrieve_rec, because the key is taken from the record in host order.
    vs->pos_key = key_of(id, pfb, vs->key_idx, arb->arb_rec);
    std::memcpy(vs->pos_rid, rab->rfa, sizeof vs->pos_rid);
    end_hold(vs);
    uint8_t rid[kRmsRfaSize];
    std::memcpy(rid, rab->rfa, sizeof rid);
    if (retry_read(arb, strm, rid)) {
      vs->pos = 1;
      return 1;
    }
    uint32_t st = arb->arb_stat;
    // The record was deleted while its lock was being sought, so the next one in sequence is read.
    if (st == FI_NOF) continue;
    end_hold(vs);
    if (st != FI_SAME_USR_HOLD && st != FI_OTHER_USR_HOLD) vs->pos = 0;
    return 0;
  }
}

// The record to write, prepared on a RAB.
void prep_rec(ARB* arb, VrmsStrm* vs, RAB* rab) {
  VrmsId* id = vs->fr->id;
  PFB* pfb = vs->strm->strm_lfb->lfb_pfb;
  // A variable-length record with no current length given is written at its full length.
  uint16_t size = pfb->pfb_var && arb->arb_cur_len != 0 ? arb->arb_cur_len : pfb->pfb_rlen;
  rab->rsz = size;
  rab->rbf = const_cast<uint8_t*>(bld_rec(id, arb->arb_rec, size));
}

int rms_write(ARB* arb, STRM* strm) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  prep_rec(arb, vs, &vs->rab);
  // A write ends the stream's hold and its position, so reading in sequence needs a new start
  // afterwards.
  if (!rms_ok(release_lock(vs))) os_fault(kModule, __LINE__, "rms_write() - RMS_RELEASE failed");
  end_hold(vs);
  vs->pos = 0;
  RAB& rab = vs->rab;
  rab.rac = indexed(id) ? RAB_RAC_KEY : RAB_RAC_SEQ;
  if (!indexed(id)) {
    // A one-record file is always written as record 1, whatever number the ARB has.
    put_be32(vs->key, strm_pfb(strm)->pfb_org == FI_ORG_ONE_RECORD ? 1 : arb->arb_rel_no);
    rab.kbf = vs->key;
    rab.ksz = 4;
  }
  rab.rop = 0;
  uint32_t v = RMS_PUT(&rab);
  if (!rms_ok(v)) {
    fail_arb(arb, RMS_BID_RAB, v);
    return 0;
  }
  arb->arb_rec_id_area = rab.rfa;
  arb->arb_rid_len = uint32_t(pk_size(id));
  if (!indexed(id)) arb->arb_rel_no = get_be32(rab.rfa);
  arb->arb_stat = 0;
  return 1;
}

// The primary key of a record in C-ISAM form.
std::vector<uint8_t> primary_of(const VrmsId* id, const uint8_t* rec, int len) {
  std::vector<uint8_t> k;
  if (!indexed(id)) return k;
  const XABKEY& x = id->xab[0];
  // Bytes beyond the record count as 0. A file without keys gives an empty result, so two of its
  // records compare as equal and hold_op sees no changed key.
  for (int i = 0; i < x.nsg; ++i)
    for (int b = 0; b < x.siz[i]; ++b) k.push_back(x.pos[i] + b < len ? rec[x.pos[i] + b] : 0);
  return k;
}

// Unlike lock_opts this leaves out RAB_RRL: a locked record has to be refused here, not delivered
// without its lock.
uint32_t reread_opts(const ARB* arb, uint8_t* tmo) {
  if (arb->arb_wait == ARB_WAIT_NONE) return RAB_LOC;
  if (arb->arb_wait == ARB_WAIT_ALL) return RAB_LOC | RAB_WAT;
  *tmo = uint8_t(std::min<uint32_t>(arb->arb_wait / 100, 255));
  return RAB_TMO | RAB_LOC | RAB_WAT;
}

// Kind 2: re-reads the record under lock and updates or deletes it when
// it is still the image; the status (0 done).
uint32_t through_image(ARB* arb, STRM* strm, bool del, const uint8_t* rec, uint16_t rsz) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  if (!vs->rab2_conn) {
    uint32_t v = connect(vs, &vs->rab2);
    if (!rms_ok(v)) return convert_err(RMS_BID_RAB, v, &arb->arb_err2);
  }
  std::vector<uint8_t> scratch(id->rlen + 1u);
  RAB& r2 = vs->rab2;
  r2.rac = RAB_RAC_RFA;
  std::memcpy(r2.rfa, vs->hold_id, sizeof r2.rfa);
  r2.ubf = scratch.data();
  r2.usz = id->rlen;
  r2.rop = reread_opts(arb, &r2.tmo);
  uint32_t v = RMS_GET(&r2);
  if (v == RMS_RLK) {
    uint32_t mod = arb->arb_mod;
    uint8_t* rec_save = arb->arb_rec;
    uint16_t rlen_save = arb->arb_rlen;
    arb->arb_mod = (mod | ARB_HOLD) & ~uint32_t(ARB_NO_COPY | ARB_FIRM);
    arb->arb_rec = scratch.data();
    arb->arb_rlen = id->rlen;
    uint8_t rid[kRmsRfaSize];
    std::memcpy(rid, vs->hold_id, sizeof rid);
    int r = retry_read(arb, strm, rid);
    arb->arb_mod = mod;
    arb->arb_rec = rec_save;
    arb->arb_rlen = rlen_save;
    if (!r) return FI_OTHER_USR_HOLD;
    turn_fields(id, scratch.data(), vs->rab2.rsz);  // back to C-ISAM form
  } else if (!rms_ok(v)) {
    return convert_err(RMS_BID_RAB, v, &arb->arb_err2);
  }
  // Length and bytes are both compared in C-ISAM form. A record changed by someone else since the
  // hold gives FI_HOLD_CHANGED, and nothing is written over it.
  if (r2.rsz != vs->image.size() || std::memcmp(r2.rbf, vs->image.data(), vs->image.size()) != 0)
    return FI_HOLD_CHANGED;
  if (del) {
    v = RMS_DELETE(&r2);
  } else {
    // The RAB still points at the record just read, so the new one is put in its place before the
    // update.
    r2.rbf = const_cast<uint8_t*>(rec);
    r2.rsz = rsz;
    r2.rac = RAB_RAC_RFA;
    v = RMS_UPDATE(&r2);
  }
  return rms_ok(v) ? 0 : convert_err(RMS_BID_RAB, v, &arb->arb_err2);
}

int hold_op(ARB* arb, STRM* strm, bool del) {
  VrmsStrm* vs = vs_of(strm);
  VrmsId* id = vs->fr->id;
  if (vs->hold == 0) {
    arb->arb_stat = FI_NOT_HELD;
    return 0;
  }
  uint32_t st = 0;
  // Only kinds 2 and 3 have an image to compare the primary key with.
  if (!del && (vs->hold == 2 || vs->hold == 3)) {
    if (!vs->rab2_conn) {
      uint32_t v = connect(vs, &vs->rab2);
      if (!rms_ok(v)) {
        fail_arb(arb, RMS_BID_RAB, v);
        end_hold(vs);
        return 0;
      }
    }
    RAB& r2 = vs->rab2;
    prep_rec(arb, vs, &r2);
    // Copied because prep_rec may have built the record in the shared buffer, which another read
    // could overwrite before the put.
    std::vector<uint8_t> newrec(r2.rbf, r2.rbf + r2.rsz);
    if (primary_of(id, newrec.data(), r2.rsz) != primary_of(id, vs->image.data(), int(vs->image.size()))) {
      // A changed primary key: the old record goes, the new one comes.
      if (vs->hold == 3) {
        uint32_t v = RMS_DELETE(vs->hold_rab);
        if (!rms_ok(v)) st = convert_err(RMS_BID_RAB, v, &arb->arb_err2);
      } else {
        st = through_image(arb, strm, true, nullptr, 0);
      }
      if (st == 0) {
        r2.rac = indexed(id) ? RAB_RAC_KEY : RAB_RAC_SEQ;
        r2.rop = 0;
        r2.rbf = newrec.data();
        r2.rsz = uint16_t(newrec.size());
        uint32_t v = RMS_PUT(&r2);
        if (!rms_ok(v)) {
          st = convert_err(RMS_BID_RAB, v, &arb->arb_err2);
          // The old record is already deleted at this point, so it is written back from the image
          // when the new one is refused, for example because its key exists. The caller still gets
          // the status of the first failure unless this fails too.
          r2.rbf = vs->image.data();
          r2.rsz = uint16_t(vs->image.size());
          uint32_t back = RMS_PUT(&r2);
          if (!rms_ok(back)) {
            std::string key;
            // Bytes that cannot be printed are shown as dots in the message.
            for (uint8_t b : primary_of(id, vs->image.data(), int(vs->image.size())))
              key += (b >= 0x20 && b < 0x7F) ? char(b) : '.';
            std::snprintf(ut_dbg, sizeof ut_dbg, "C-ISAM: record of key \"%s\" of %s could not be put back",
                          key.c_str(), id->path.c_str());
            la_sys_err(ut_dbg);
            st = FI_SYS_ERR;
          }
        }
      }
      // The record now has another primary key, so the ARB gets its new id.
      arb->arb_rec_id_area = r2.rfa;
      arb->arb_rid_len = uint32_t(pk_size(id));
      end_hold(vs);
      arb->arb_stat = st;
      return st == 0 ? 1 : 0;
    }
  }
  // The lock is gone and only the image is left, so the record has to be read again and compared
  // first.
  if (vs->hold == 2) {
    std::vector<uint8_t> newrec;
    if (!del) {
      prep_rec(arb, vs, &vs->rab2);
      newrec.assign(vs->rab2.rbf, vs->rab2.rbf + vs->rab2.rsz);
    }
    st = through_image(arb, strm, del, newrec.data(), uint16_t(newrec.size()));
    end_hold(vs);
    arb->arb_stat = st;
    return st == 0 ? 1 : 0;
  }
  // The lock is still held, so the operation goes straight through the RAB that read the record.
  RAB* hr = vs->hold_rab;
  uint32_t v;
  if (del) {
    v = RMS_DELETE(hr);
  } else {
    prep_rec(arb, vs, hr);
    v = RMS_UPDATE(hr);
  }
  if (!rms_ok(v)) st = convert_err(RMS_BID_RAB, v, &arb->arb_err2);
  // The hold is over whether or not the operation worked; another attempt needs a new read with a
  // hold.
  end_hold(vs);
  arb->arb_stat = st;
  return st == 0 ? 1 : 0;
}

int rms_rewrite(ARB* arb, STRM* strm) { return hold_op(arb, strm, false); }
int rms_del(ARB* arb, STRM* strm) { return hold_op(arb, strm, true); }

int rms_release(ARB* arb, STRM* strm) {
  // Having no ARB, stream or stream block means there is nothing to release, which counts as
  // success.
  if (arb == nullptr || strm == nullptr) return 1;
  VrmsStrm* vs = vs_of(strm);
  if (vs == nullptr) return 1;
  uint32_t st = 0;
  uint32_t v = release_lock(vs);
  if (!rms_ok(v)) st = convert_err(RMS_BID_RAB, v, &arb->arb_err2);
  end_hold(vs);
  arb->arb_stat = st;
  return st == 0 ? 1 : 0;
}

int dbg_fms_log(ARB*, STRM*, const char*, ...) { return 1; }

// A null entry is an operation this driver does not offer, such as reading backwards (rdprv) or a
// quick restructure.
constexpr fms_fn kCisamFmsFn{
    .alloc_fi = rms_alloc_fi,
    .alloc_id = rms_alloc_id,
    .attach = rms_attach,
    .create = rms_create,
    .close = rms_close,
    .reserved6 = nullptr,
    .del = rms_del,
    .detach = rms_detach,
    .reserved9 = nullptr,
    .free_fi = rms_free_fi,
    .free_id = rms_free_id,
    .locate = rms_locate,
    .nam = rms_nam,
    .open = rms_open,
    .rdnxt = rms_rdnxt,
    .rdprv = nullptr,
    .read = rms_read,
    .release = rms_release,
    .relocate = rms_relocate,
    .rename = rms_rename,
    .rewrite = rms_rewrite,
    .scratch = rms_scratch,
    .start = rms_start,
    .end = nullptr,
    .write = rms_write,
    .restruct = nullptr,
    .transact = nullptr,
    .ctl_arb = nullptr,
    .dbg_fms_log = dbg_fms_log,
    .get_locks = nullptr,
    .get_result_cache = nullptr,
    .set_result_cache = nullptr,
};
// The same operations under the name no driver type selects.
[[maybe_unused]] constexpr fms_fn kVrmsFmsFn = kCisamFmsFn;

}  // namespace

int vrms_init(const fms_fn** table) {
  *table = &kCisamFmsFn;
  return 1;
}

// The engine counts as present as soon as either of the two globals differs from the marker.
int vrms_present() { return !(isreclen == kEngineAbsent && iserrno == kEngineAbsent); }
