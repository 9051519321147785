// Wire forms of the file, key and segment descriptors.
// Wire layouts: fdbfmt.h, kdbfmt.h, sdbfmt.h (docs/formats/fdb.md).
#include "filemgr/fdbwire.h"

#include <cstring>

#include "filemgr/fdbfmt.h"
#include "filemgr/kdbfmt.h"
#include "filemgr/sdbfmt.h"
#include "foundation/coding.h"

static_assert(fdbfmt::kFill + 2 == size_t(kPathSize));

void path_put(uint8_t* out, const PATH& p) {
  using namespace fdbfmt;
  put_le32(out + kTmpNo, p.path_tmp_no);
  std::memcpy(out + kAp, p.path_ap, 3);
  std::memcpy(out + kVer, p.path_ver, 2);
  std::memcpy(out + kNam, p.path_nam, 8);
  std::memcpy(out + kDb, p.path_db, 3);
  std::memcpy(out + kSrcAp, p.path_src_ap, 3);
  std::memcpy(out + kSrcVer, p.path_src_ver, 2);
  put_u8(out + kPathType, p.path_type);
  std::memcpy(out + kFill, p.path_fill, 2);
}

void path_get(const uint8_t* in, PATH* p) {
  using namespace fdbfmt;
  p->path_tmp_no = get_le32(in + kTmpNo);
  std::memcpy(p->path_ap, in + kAp, 3);
  std::memcpy(p->path_ver, in + kVer, 2);
  std::memcpy(p->path_nam, in + kNam, 8);
  std::memcpy(p->path_db, in + kDb, 3);
  std::memcpy(p->path_src_ap, in + kSrcAp, 3);
  std::memcpy(p->path_src_ver, in + kSrcVer, 2);
  p->path_type = get_u8(in + kPathType);
  std::memcpy(p->path_fill, in + kFill, 2);
}

void fdb_put(uint8_t* out, const FDB& f, const FdbWireRefs& refs) {
  using namespace fdbfmt;
  std::memset(out, 0, kSize);
  path_put(out, f.fdb_path);
  put_le32(out + kKdb, refs.kdb);
  put_u8(out + kNkey, f.fdb_nkey);
  put_le32(out + kSizeHint, f.fdb_size);
  put_le16(out + kRlen, f.fdb_rlen);
  put_u8(out + kVar, f.fdb_var);
  put_u8(out + kAttr, f.fdb_attr);
  put_u8(out + kKind, f.fdb_kind);
  put_u8(out + kOrg, f.fdb_org);
  put_u8(out + kAcc, f.fdb_acc);
  put_u8(out + kShr, f.fdb_shr);
  put_le32(out + kOpt, f.fdb_opt);
  put_le32(out + kDate0, f.fdb_date[0]);
  put_le32(out + kDate1, f.fdb_date[1]);
  put_le32(out + kArb, refs.arb);
  put_le32(out + kStat, f.fdb_stat);
  put_le32(out + kErr2, f.fdb_err2);
  put_le32(out + kOwner, refs.owner);
}

void fdb_get(const uint8_t* in, FDB* f, FdbWireRefs* refs) {
  using namespace fdbfmt;
  *f = FDB{};
  path_get(in, &f->fdb_path);
  refs->kdb = get_le32(in + kKdb);
  f->fdb_nkey = get_u8(in + kNkey);
  f->fdb_size = get_le32(in + kSizeHint);
  f->fdb_rlen = get_le16(in + kRlen);
  f->fdb_var = get_u8(in + kVar);
  f->fdb_attr = get_u8(in + kAttr);
  f->fdb_kind = get_u8(in + kKind);
  f->fdb_org = get_u8(in + kOrg);
  f->fdb_acc = get_u8(in + kAcc);
  f->fdb_shr = get_u8(in + kShr);
  f->fdb_opt = get_le32(in + kOpt);
  f->fdb_date[0] = get_le32(in + kDate0);
  f->fdb_date[1] = get_le32(in + kDate1);
  refs->arb = get_le32(in + kArb);
  f->fdb_stat = get_le32(in + kStat);
  f->fdb_err2 = get_le32(in + kErr2);
  refs->owner = get_le32(in + kOwner);
}

void kdb_put(uint8_t* out, const KDB& k, uint32_t sdb_ref) {
  using namespace kdbfmt;
  std::memset(out, 0, kSize);
  put_u8(out + kNo, k.kdb_no);
  put_u8(out + kOrd, k.kdb_ord);
  put_u8(out + kLen, k.kdb_len);
  put_u8(out + kFlg, k.kdb_flg);
  put_u8(out + kNseg, k.kdb_nseg);
  put_le32(out + kSdb, sdb_ref);
}

void kdb_get(const uint8_t* in, KDB* k, uint32_t* sdb_ref) {
  using namespace kdbfmt;
  *k = KDB{};
  k->kdb_no = get_u8(in + kNo);
  k->kdb_ord = get_u8(in + kOrd);
  k->kdb_len = get_u8(in + kLen);
  k->kdb_flg = get_u8(in + kFlg);
  k->kdb_nseg = get_u8(in + kNseg);
  *sdb_ref = get_le32(in + kSdb);
}

void sdb_put(uint8_t* out, const SDB& s) {
  using namespace sdbfmt;
  put_le16(out + kFld, s.sdb_fld);
  put_le16(out + kOff, s.sdb_off);
  put_le16(out + kLen, s.sdb_len);
  put_u8(out + kType, s.sdb_type);
  put_u8(out + kOrd, s.sdb_ord);
}

void sdb_get(const uint8_t* in, SDB* s) {
  using namespace sdbfmt;
  s->sdb_fld = get_le16(in + kFld);
  s->sdb_off = get_le16(in + kOff);
  s->sdb_len = get_le16(in + kLen);
  s->sdb_type = get_u8(in + kType);
  s->sdb_ord = get_u8(in + kOrd);
}
