// Whole files moved as a unit (fmsave.h): saved files, serialised files and
// the list of temporary files of a suspended process.
//
// Invariants:
// - A saved file (docs/formats/saved-file.md) ends with a one-byte record
//   holding 1; a data record of one byte is preceded by a one-byte record
//   holding 0, so the end record is never mistaken for data.
// - A load that fails leaves no new file behind: the half-loaded file is
//   closed with scratch. A record longer than the new file's record length
//   fails the load; none is stored cut. A serialised block that fails to load leaves the
//   target file with the records it had.
// - The handles these routines use keep the record buffer, lengths, key
//   number and mode the caller gave them, except where a call says it
//   positions the handle.
#include "filemgr/internal/fmsave.h"

#include <cstring>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fms.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "filemgr/internal/mmfile.h"

namespace {
constexpr uint8_t kDataFollows = 0;  // one-byte record: the next record is data
constexpr uint8_t kEnd = 1;          // one-byte record: the end of the saved file

// The fields of a handle a walk changes.
struct Kept {
  uint8_t* rec;
  uint16_t rlen;
  uint16_t cur_len;
  uint32_t mod;
  uint8_t key_no;
  explicit Kept(const ARB* a)
      : rec(a->arb_rec), rlen(a->arb_rlen), cur_len(a->arb_cur_len), mod(a->arb_mod), key_no(a->arb_key_no) {}
  void restore(ARB* a) const {
    a->arb_rec = rec;
    a->arb_rlen = rlen;
    a->arb_cur_len = cur_len;
    a->arb_mod = mod;
    a->arb_key_no = key_no;
  }
};

const PFB* pfb_of(ARB* arb) {
  STRM* s = arb_strm(arb);
  return s != nullptr ? strm_pfb(s) : nullptr;
}

// The key a whole-file walk follows: key 0, or the first key of a file
// whose keys are numbered from another number.
uint8_t walk_key(const PFB* p) {
  if (p->pfb_nkey == 0 || p->pfb_kmap == nullptr) return 0;
  return p->pfb_kmap_len > 0 && p->pfb_kmap[0] != 0xFF ? 0 : p->pfb_kdb[0].kdb_no;
}

// The length of the record just read: the current length of a
// variable-length record, else the record length.
uint16_t read_len(ARB* arb, const PFB* p) {
  if (p->pfb_var && arb->arb_cur_len != 0) return arb->arb_cur_len;
  return p->pfb_rlen;
}

int put(ARB* arb, const uint8_t* rec, uint16_t len) { return fm_put_rec(arb, rec, len); }

int start_first(ARB* arb, uint8_t* buf, uint16_t len, uint8_t key_no) {
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_key_no = key_no;
  arb->arb_mod = ARB_FIRST;
  return fm_start(arb);
}

int next(ARB* arb, uint8_t* buf, uint16_t len) {
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_mod = 0;
  return fm_rdnxt(arb);
}

bool empty_end(const ARB* arb) { return arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF; }
}  // namespace

// ---------------------------------------------------------------------------
// Saved files

int fm_save_fi(ARB* target, ARB* source) {
  const PFB* p = pfb_of(source);
  if (p == nullptr) {
    if (source != nullptr) source->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  if (p->pfb_kind == FI_KIND_MEM) return mm_save_fi(target, source);
  Kept ks(source), kt(target);
  std::vector<uint8_t> buf(p->pfb_rlen == 0 ? 1 : p->pfb_rlen);
  const uint16_t blen = uint16_t(buf.size());
  int ok = 1;
  if (!start_first(source, buf.data(), blen, walk_key(p))) {
    if (!empty_end(source)) {
      target->arb_stat = source->arb_stat;
      target->arb_err2 = source->arb_err2;
      ok = 0;
    }
  } else {
    while (next(source, buf.data(), blen)) {
      uint16_t len = read_len(source, p);
      if (len == 1 && !put(target, &kDataFollows, 1)) {
        ok = 0;
        break;
      }
      if (!put(target, buf.data(), len)) {
        ok = 0;
        break;
      }
    }
    if (ok && !empty_end(source)) {
      target->arb_stat = source->arb_stat;
      target->arb_err2 = source->arb_err2;
      ok = 0;
    }
  }
  if (ok) ok = put(target, &kEnd, 1);
  ks.restore(source);
  kt.restore(target);
  return ok;
}

int fm_bulk_begin(ARB* arb) { return fm_ctl_arb(arb, FMS_CTL_BULK_BEGIN); }

int fm_bulk_end(ARB* arb) {
  arb->arb_stat = 0;
  if (fm_ctl_arb(arb, FMS_CTL_BULK_END)) return 1;
  // A driver without bulk loads has nothing to end.
  return arb->arb_stat == 0 ? 1 : 0;
}

int fm_load_fi(FDB* fdb, ARB* source, uint32_t scope) {
  if (fdb->fdb_kind == FI_KIND_MEM) return mm_load_fi(fdb, source, scope);
  const PFB* sp = pfb_of(source);
  if (sp == nullptr) {
    fdb_status(fdb, FI_NOT_ACTIVE, 0);
    return 0;
  }
  fdb->fdb_opt = (fdb->fdb_opt | FI_OPT_LEAVE_OPEN) & ~FI_OPT_DEFER;
  if (!fm_create_new(fdb, scope)) return 0;
  ARB* n = fdb->fdb_arb;
  Kept ks(source);
  std::vector<uint8_t> buf(sp->pfb_rlen == 0 ? 1 : sp->pfb_rlen);
  const uint16_t blen = uint16_t(buf.size());
  bool data_next = false;
  uint32_t stat = 0, err2 = 0;
  fm_bulk_begin(n);
  for (;;) {
    if (!next(source, buf.data(), blen)) {
      stat = empty_end(source) ? FI_EOF : source->arb_stat;
      err2 = source->arb_err2;
      break;
    }
    uint16_t len = read_len(source, sp);
    if (len == 1 && !data_next) {
      if (buf[0] != kDataFollows) break;  // the end record
      data_next = true;
      continue;
    }
    data_next = false;
    // A record longer than the new file's would be stored cut: refused.
    if (len > pfb_of(n)->pfb_rlen) {
      stat = FI_REC_TOO_BIG;
      break;
    }
    if (!put(n, buf.data(), len)) {
      stat = n->arb_stat != 0 ? n->arb_stat : FI_SYS_ERR;
      err2 = n->arb_err2;
      break;
    }
  }
  ks.restore(source);
  if (stat == 0 && !fm_bulk_end(n)) {
    stat = n->arb_stat;
    err2 = n->arb_err2;
  }
  if (stat != 0) {
    FM_CLOSE(n, ARB_CLOSE_SCRATCH);
    fdb->fdb_arb = nullptr;
    fdb_status(fdb, stat, err2);
    return 0;
  }
  std::vector<uint8_t> first(fdb->fdb_rlen == 0 ? 1 : fdb->fdb_rlen);
  n->arb_rec = first.data();
  n->arb_rlen = uint16_t(first.size());
  n->arb_key_no = walk_key(pfb_of(n));
  n->arb_mod = ARB_FIRST;
  int ok = fm_start(n);
  n->arb_rec = nullptr;
  n->arb_mod = 0;
  if (!ok) fdb_status(fdb, n->arb_stat, n->arb_err2);
  return ok;
}

// ---------------------------------------------------------------------------
// Serialised files

void fm_serialize(FmSerial* d, ARB* arb, int fixed_len, MmPool* pool) {
  *d = FmSerial{nullptr, 0, 0};
  const PFB* p = pfb_of(arb);
  if (p == nullptr) return;
  ARB* a = FM_ATTACH(arb, nullptr, com->com_scope_lvl);
  if (a == nullptr) return;
  std::vector<uint8_t> buf(p->pfb_rlen == 0 ? 1 : p->pfb_rlen);
  const uint16_t blen = uint16_t(buf.size());
  auto entry_len = [&]() { return fixed_len >= 0 ? uint16_t(fixed_len) : read_len(a, p); };
  auto entry_size = [](uint32_t len) { return 4 + ((len + 7u) & ~7u); };
  uint32_t size = 0, count = 0;
  if (start_first(a, buf.data(), blen, arb->arb_key_no))
    while (next(a, buf.data(), blen)) {
      size += entry_size(entry_len());
      ++count;
    }
  if (count == 0) return;
  auto* data = static_cast<uint8_t*>(mm_alloc(pool, size));
  uint32_t at = 0, stored = 0;
  if (start_first(a, buf.data(), blen, arb->arb_key_no))
    while (stored < count && next(a, buf.data(), blen)) {
      uint16_t len = entry_len();
      put_le32(data + at, len);
      std::memcpy(data + at + 4, buf.data(), len <= blen ? len : blen);
      at += entry_size(len);
      ++stored;
    }
  *d = FmSerial{data, at, stored};
}

namespace {
struct SerialRec {
  const uint8_t* data;
  uint16_t len;
};

// The records of a serialised block, each checked against what is left of
// the block: 0, or FI_EOF when the block ends before its count of records
// (a length word or a record's bytes beyond its end), FI_REC_TOO_BIG for a
// length no record can have.
uint32_t serial_records(const FmSerial* d, std::vector<SerialRec>* out) {
  out->clear();
  if (d->count != 0 && d->data == nullptr) return FI_EOF;
  uint64_t at = 0;
  for (uint32_t i = 0; i < d->count; ++i) {
    if (d->size < 4 || at > d->size - 4) return FI_EOF;
    uint32_t len = get_le32(d->data + at);
    if (len > d->size - at - 4) return FI_EOF;
    if (len > 0xFFFF) return FI_REC_TOO_BIG;
    out->push_back(SerialRec{d->data + at + 4, uint16_t(len)});
    at += 4 + ((uint64_t(len) + 7) & ~uint64_t(7));
  }
  return 0;
}

// The records of the handle's file in the order of its walk key: 1, or 0
// with the status in the handle.
int copy_records(ARB* arb, std::vector<std::vector<uint8_t>>* out) {
  const PFB* p = pfb_of(arb);
  if (p == nullptr) {
    arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  std::vector<uint8_t> buf(p->pfb_rlen == 0 ? 1 : p->pfb_rlen);
  const uint16_t blen = uint16_t(buf.size());
  if (start_first(arb, buf.data(), blen, walk_key(p)))
    while (next(arb, buf.data(), blen)) out->emplace_back(buf.begin(), buf.begin() + read_len(arb, p));
  return empty_end(arb) ? 1 : 0;
}
}  // namespace

int fm_deserialize(ARB* arb, FmSerial* d, int free_it) {
  int ok = 1;
  if (arb != nullptr) {
    Kept k(arb);
    // The block is checked whole, and the file's records kept, before
    // anything is deleted: a block that cannot be loaded leaves the file
    // as it was.
    std::vector<SerialRec> recs;
    std::vector<std::vector<uint8_t>> old;
    uint32_t st = serial_records(d, &recs);
    // A record longer than the file's would be cut short by the driver.
    const PFB* p = pfb_of(arb);
    for (size_t i = 0; st == 0 && p != nullptr && i < recs.size(); ++i)
      if (recs[i].len > p->pfb_rlen) st = FI_REC_TOO_BIG;
    if (st == 0 && !copy_records(arb, &old)) st = arb->arb_stat;
    bool emptied = st == 0 && fm_del_all(arb);
    if (st == 0 && !emptied) st = arb->arb_stat != 0 ? arb->arb_stat : FI_SYS_ERR;
    for (size_t i = 0; st == 0 && i < recs.size(); ++i)
      if (!put(arb, recs[i].data, recs[i].len)) st = arb->arb_stat != 0 ? arb->arb_stat : FI_SYS_ERR;
    if (st != 0 && emptied && fm_del_all(arb)) {
      // Part of the block went in: the old records take its place again.
      for (const std::vector<uint8_t>& r : old)
        if (!put(arb, r.data(), uint16_t(r.size()))) break;
    }
    ok = st == 0;
    k.restore(arb);
    arb->arb_stat = st;
  }
  if (free_it) {
    if (d->data != nullptr) mm_free(d->data);
    *d = FmSerial{nullptr, 0, 0};
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Temporary files of a suspended process

void fm_find_fis(ARB* arb) {
  // The FDB written for each file; its key pointers are the physical
  // file's own copies, which live while the file is open.
  static FDB tmp_fdb;
  auto keep = [arb](void* r) {
    const LFN* n = static_cast<LFN*>(r);
    const PFB* p = n->lfn_pfb;
    const PATH& q = n->lfn_path;
    if (p == nullptr || p->pfb_scope == 0 || q.path_type != PATH_TYPE_DATA || blank(q.path_ap, 3)) return true;
    if (!blank(q.path_db, 3) && q.path_db[0] == ' ') return true;
    fdb_of_pfb(&tmp_fdb, q, p);
    tmp_fdb.fdb_acc = 1;
    tmp_fdb.fdb_shr = 15;
    tmp_fdb.fdb_opt = 0x881;
    auto* rec = reinterpret_cast<uint8_t*>(&tmp_fdb);
    if (put(arb, rec, sizeof tmp_fdb)) return true;
    if (arb->arb_stat != FI_DUP_KEY) return true;
    // One of the same key is there already: this one replaces it.
    std::vector<uint8_t> old(rec, rec + sizeof tmp_fdb);
    arb->arb_rec = old.data();
    arb->arb_rlen = uint16_t(old.size());
    arb->arb_mod = ARB_EXACT | ARB_HOLD;
    if (!fm_read(arb)) checkstat(arb->arb_stat, "can't find tmp fdb", KIVO_MODULE);
    arb->arb_mod = 0;
    if (!fm_del(arb)) checkstat(arb->arb_stat, "can't delete tmp fdb", KIVO_MODULE);
    if (!put(arb, rec, sizeof tmp_fdb)) checkstat(arb->arb_stat, "can't replace tmp fdb", KIVO_MODULE);
    return true;
  };
  Kept k(arb);
  if (!fm_each_table_rec(fm_lfn_arb, 0, keep))
    checkstat(fm_lfn_arb != nullptr ? fm_lfn_arb->arb_stat : FI_NOT_ACTIVE, "can't attach lfn", KIVO_MODULE);
  k.restore(arb);
  std::vector<uint8_t> buf(sizeof(FDB));
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  fm_start(arb);
  k.restore(arb);
}

int fm_put_rec(ARB* arb, const uint8_t* rec, uint16_t len) {
  arb->arb_rec = const_cast<uint8_t*>(rec);
  arb->arb_rlen = len;
  arb->arb_cur_len = len;
  arb->arb_mod = 0;
  return fm_write(arb);
}
