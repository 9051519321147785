// Wire forms of the file, key and segment descriptors.
// Wire layouts: fdbfmt.h, kdbfmt.h, sdbfmt.h (docs/formats/fdb.md).
#include "filemgr/fdbwire.h"

#include <cstring>

#include "filemgr/internal/fdbfmt.h"
#include "filemgr/internal/kdbfmt.h"
#include "filemgr/internal/sdbfmt.h"
#include "foundation/coding.h"

// Converts file, key and segment descriptors to and from fixed byte layouts, field by field, so
// that compiler padding and native pointer size never reach the stored form. The put calls write
// at the offsets of the layout headers and the get calls read the same offsets back. Numbers pass
// through the wire_ helpers in the order the caller names; single bytes and text are copied as
// they are. Pointers are replaced by handles that travel beside the descriptor. This check ties
// the two fill bytes, the last that path_put writes, to the end of the identity: with 28 bytes,
// kFill must be 26.
static_assert(fdbfmt::kFill + 2 == size_t(kPathSize));

// Only WireOrder::big selects big-endian; every other value writes little-endian. The number
// 0x1234 is stored as 12 34 in big order and as 34 12 in little order.
void wire_put16(uint8_t* p, uint16_t v, WireOrder o) { o == WireOrder::big ? put_be16(p, v) : put_le16(p, v); }
void wire_put32(uint8_t* p, uint32_t v, WireOrder o) { o == WireOrder::big ? put_be32(p, v) : put_le32(p, v); }
uint16_t wire_get16(const uint8_t* p, WireOrder o) { return o == WireOrder::big ? get_be16(p) : get_le16(p); }
uint32_t wire_get32(const uint8_t* p, WireOrder o) { return o == WireOrder::big ? get_be32(p) : get_le32(p); }

// Writes no terminators: the text fields have fixed widths and keep their padding. The caller
// provides kPathSize bytes at out.
void path_put(uint8_t* out, const PATH& p, WireOrder o) {
  using namespace fdbfmt;
  wire_put32(out + kTmpNo, p.path_tmp_no, o);
  std::memcpy(out + kAp, p.path_ap, 3);
  std::memcpy(out + kVer, p.path_ver, 2);
  std::memcpy(out + kNam, p.path_nam, 8);
  std::memcpy(out + kDb, p.path_db, 3);
  std::memcpy(out + kSrcAp, p.path_src_ap, 3);
  std::memcpy(out + kSrcVer, p.path_src_ver, 2);
  put_u8(out + kPathType, p.path_type);
  std::memcpy(out + kFill, p.path_fill, 2);
}

void path_get(const uint8_t* in, PATH* p, WireOrder o) {
  using namespace fdbfmt;
  p->path_tmp_no = wire_get32(in + kTmpNo, o);
  std::memcpy(p->path_ap, in + kAp, 3);
  std::memcpy(p->path_ver, in + kVer, 2);
  std::memcpy(p->path_nam, in + kNam, 8);
  std::memcpy(p->path_db, in + kDb, 3);
  std::memcpy(p->path_src_ap, in + kSrcAp, 3);
  std::memcpy(p->path_src_ver, in + kSrcVer, 2);
  p->path_type = get_u8(in + kPathType);
  std::memcpy(p->path_fill, in + kFill, 2);
}

void fdb_put(uint8_t* out, const FDB& f, const FdbWireRefs& refs, WireOrder o) {
  using namespace fdbfmt;
  // Clearing comes first, so that bytes between the named fields go out as zero and not as
  // leftovers of the caller's buffer. After path_put it would wipe the identity.
  std::memset(out, 0, kSize);
  path_put(out, f.fdb_path, o);
  // The handle comes from refs, never from the pointer in f, which means nothing to the other
  // side.
  wire_put32(out + kKdb, refs.kdb, o);
  put_u8(out + kNkey, f.fdb_nkey);
  wire_put32(out + kSizeHint, f.fdb_size, o);
  wire_put16(out + kRlen, f.fdb_rlen, o);
  put_u8(out + kVar, f.fdb_var);
  put_u8(out + kAttr, f.fdb_attr);
  put_u8(out + kKind, f.fdb_kind);
  put_u8(out + kOrg, f.fdb_org);
  put_u8(out + kAcc, f.fdb_acc);
  put_u8(out + kShr, f.fdb_shr);
  wire_put32(out + kOpt, f.fdb_opt, o);
  wire_put32(out + kDate0, f.fdb_date[0], o);
  wire_put32(out + kDate1, f.fdb_date[1], o);
  wire_put32(out + kArb, refs.arb, o);
  wire_put32(out + kStat, f.fdb_stat, o);
  wire_put32(out + kErr2, f.fdb_err2, o);
  wire_put32(out + kOwner, refs.owner, o);
}

// Resets the descriptor before filling it, so members without a wire field hold their defaults.
// The handles go to refs, and the caller must turn them into pointers before the descriptor is
// used with its keys.
void fdb_get(const uint8_t* in, FDB* f, FdbWireRefs* refs, WireOrder o) {
  using namespace fdbfmt;
  *f = FDB{};
  path_get(in, &f->fdb_path, o);
  refs->kdb = wire_get32(in + kKdb, o);
  f->fdb_nkey = get_u8(in + kNkey);
  f->fdb_size = wire_get32(in + kSizeHint, o);
  f->fdb_rlen = wire_get16(in + kRlen, o);
  f->fdb_var = get_u8(in + kVar);
  f->fdb_attr = get_u8(in + kAttr);
  f->fdb_kind = get_u8(in + kKind);
  f->fdb_org = get_u8(in + kOrg);
  f->fdb_acc = get_u8(in + kAcc);
  f->fdb_shr = get_u8(in + kShr);
  f->fdb_opt = wire_get32(in + kOpt, o);
  f->fdb_date[0] = wire_get32(in + kDate0, o);
  f->fdb_date[1] = wire_get32(in + kDate1, o);
  refs->arb = wire_get32(in + kArb, o);
  f->fdb_stat = wire_get32(in + kStat, o);
  f->fdb_err2 = wire_get32(in + kErr2, o);
  refs->owner = wire_get32(in + kOwner, o);
}

void kdb_put(uint8_t* out, const KDB& k, uint32_t sdb_ref, WireOrder o) {
  using namespace kdbfmt;
  // As in fdb_put, gaps in the layout must go out as zero.
  std::memset(out, 0, kSize);
  put_u8(out + kNo, k.kdb_no);
  put_u8(out + kOrd, k.kdb_ord);
  put_u8(out + kLen, k.kdb_len);
  put_u8(out + kFlg, k.kdb_flg);
  put_u8(out + kNseg, k.kdb_nseg);
  wire_put32(out + kSdb, sdb_ref, o);
}

// The segment count is taken as read, while the segment pointer stays at its default until the
// caller resolves sdb_ref.
void kdb_get(const uint8_t* in, KDB* k, uint32_t* sdb_ref, WireOrder o) {
  using namespace kdbfmt;
  *k = KDB{};
  k->kdb_no = get_u8(in + kNo);
  k->kdb_ord = get_u8(in + kOrd);
  k->kdb_len = get_u8(in + kLen);
  k->kdb_flg = get_u8(in + kFlg);
  k->kdb_nseg = get_u8(in + kNseg);
  *sdb_ref = wire_get32(in + kSdb, o);
}

// Holds no pointer and so needs no handle. Unlike the other descriptors, out is not cleared first:
// only the named fields are written.
void sdb_put(uint8_t* out, const SDB& s, WireOrder o) {
  using namespace sdbfmt;
  wire_put16(out + kFld, s.sdb_fld, o);
  wire_put16(out + kOff, s.sdb_off, o);
  wire_put16(out + kLen, s.sdb_len, o);
  put_u8(out + kType, s.sdb_type);
  put_u8(out + kOrd, s.sdb_ord);
}

void sdb_get(const uint8_t* in, SDB* s, WireOrder o) {
  using namespace sdbfmt;
  s->sdb_fld = wire_get16(in + kFld, o);
  s->sdb_off = wire_get16(in + kOff, o);
  s->sdb_len = wire_get16(in + kLen, o);
  s->sdb_type = get_u8(in + kType);
  s->sdb_ord = get_u8(in + kOrd);
}
