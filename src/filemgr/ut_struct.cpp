// Descriptors built from a structure file (ut_struct.h).
//
// The structure file is a bare file of 1016-byte records: record 0 the
// header, 1 the FILE record, then the INITIAL records (skipped) and the
// ELEMENT records in the order of the ELEMENT file's key 2, so that the
// elements of a group follow the group element. Internal faults name
// module KIVO_MODULE and the key is still built.
#include "filemgr/internal/ut_struct.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "filemgr/internal/ut_struct_state.h"

using namespace ut_struct_state;

namespace ut_struct_state {

using namespace structfmt;

int g_pd_keys = -1;  // KIVO_PD_KEYS, read at first use

bool pd_keys() {
  if (g_pd_keys < 0) g_pd_keys = std::getenv("KIVO_PD_KEYS") != nullptr ? 1 : 0;
  return g_pd_keys == 1;
}

std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

StructElem decode_elem(const uint8_t* r) {
  StructElem e;
  e.raw.assign(r, r + kDelemSize);
  e.name = text(r + kElName, 22);
  e.kind = r[kElKind];
  e.last = text(r + kElLast, 22);
  e.offset = get_le16(r + kElOffset);
  e.size = get_le16(r + kElSize);
  e.occurs = get_le16(r + kElOccurs);
  e.file = text(r + kElFile, 8);
  e.id = get_le32(r + kElId);
  e.key_flag = r[kElKeyFlag];
  e.key_no = r[kElKeyNo];
  e.key_ord = r[kElKeyOrd];
  e.dups = r[kElDups];
  e.field = get_le16(r + kElField);
  e.type = r[kElType];
  e.is_signed = r[kElSigned] == '1';
  return e;
}

bool is_group(const StructElem& e) { return e.kind == 2 || e.kind == 3; }

// Segment type of an element; -1 for a type no key can hold.
int seg_type(const StructElem& e, bool single) {
  switch (e.type) {
    case 1: case 2: case 3: case 4: case 9: case 10: case 11: case 15:
      return 1;
    case 5: case 6: case 7:
      return 8;
    case 8: case 12:
      if (single && pd_keys()) return e.is_signed ? 0x84 : 4;
      return 1;
    default:
      return -1;
  }
}

// Adds the segments of one element occurrence; an 8-byte binary date
// becomes two binary segments of 4 bytes, the second numbered 1 + 2 x occ
// past the segment position; so does an 8-byte BINARY that is a key of its
// own (a group's BINARY member stays whole).
void add_segs(std::vector<SDB>* out, const StructElem& e, int occ, uint8_t type, uint8_t ord, bool single) {
  uint16_t fld = uint16_t(e.field + occ);
  uint16_t off = uint16_t(e.offset + occ * e.size);
  const bool split = e.size == 8 && (e.type == 6 || e.type == 7 || (single && e.type == 5));
  if (split) {
    out->push_back(SDB{fld, off, 4, SDB_BINARY, ord});
    out->push_back(SDB{uint16_t(e.field + 1 + 2 * occ), uint16_t(off + 4), 4, SDB_BINARY, ord});
    return;
  }
  out->push_back(SDB{fld, off, e.size, type, ord});
}

}  // namespace

StructElem decode_struct_elem(const uint8_t* rec) { return decode_elem(rec); }

namespace ut_struct_state {
// Fills out from the records of a structure file handed in order by
// next(rec), which returns false after the last: record 0 the header,
// 1 the FILE record, the INITIAL records skipped, then the elements.
template <class Next>
bool parse_struct(Next next, StructFile* out) {
  std::vector<uint8_t> rec(kRecLen);
  if (!next(rec.data())) return false;
  out->header = rec;
  if (!next(rec.data())) return false;
  out->file = rec;
  uint64_t initials = get_le32(out->header.data() + kHdrInitials);
  out->initials.clear();
  out->elems.clear();
  for (uint64_t n = 0; n < initials; ++n) {
    if (!next(rec.data())) return true;
    out->initials.push_back(rec);
  }
  while (next(rec.data())) out->elems.push_back(decode_elem(rec.data()));
  return true;
}
}  // namespace

bool parse_struct_records(const std::function<bool(uint8_t* rec)>& next, StructFile* out) {
  return parse_struct(next, out);
}

std::vector<uint8_t> struct_image(const StructFile& sf, uint8_t kind, uint16_t rlen) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& r : sf.initials) {
    if (r.size() < kInitData + kInitPiece || r[kInitKind] != kind) continue;
    const size_t n = std::min<size_t>(rlen - out.size(), kInitPiece);
    out.insert(out.end(), r.begin() + long(kInitData), r.begin() + long(kInitData + n));
    if (out.size() == rlen) return out;
  }
  return {};
}

int bld_kdb(const StructFile& sf, const std::string& file_name, uint32_t element_id, int segment_count,
            int key_length, KDB* kdb, SDB* sdb) {
  size_t at = 0;
  while (at < sf.elems.size() && !(sf.elems[at].file == file_name && sf.elems[at].id == element_id)) ++at;
  if (at == sf.elems.size()) return 0;
  const StructElem& key = sf.elems[at];
  *kdb = KDB{};
  kdb->kdb_no = key.key_no;
  kdb->kdb_ord = key.key_ord;
  kdb->kdb_nseg = uint8_t(segment_count);
  kdb->kdb_len = uint8_t(key_length);
  kdb->kdb_flg = key.dups == '1' ? 0x01 : key.dups == ' ' ? 0x11 : 0x00;
  if (key.key_no == 0) kdb->kdb_flg |= 0x04;
  if (key.key_flag == 2) kdb->kdb_flg |= 0x02;
  kdb->kdb_sdb = sdb;

  std::vector<SDB> segs;
  if (is_group(key)) {
    bool reached = false;
    for (size_t i = at + 1; i < sf.elems.size() && !reached; ++i) {
      const StructElem& e = sf.elems[i];
      if (e.file != file_name) break;
      if (!is_group(e)) {
        int t = seg_type(e, false);
        if (t < 0) os_fault(KIVO_MODULE, __LINE__, "Bld_kdb() - bad data type");
        for (int occ = 0; occ < std::max<int>(1, e.occurs); ++occ)
          add_segs(&segs, e, occ, uint8_t(t < 0 ? 1 : t), key.key_ord, false);
      }
      reached = e.name == key.last;
    }
    if (!reached) os_fault(KIVO_MODULE, __LINE__, "Bld_kdb() - group thru not found");
  } else {
    if (key.size != key_length) os_fault(KIVO_MODULE, __LINE__, "bld_kdb() - key size mismatch");
    int t = seg_type(key, true);
    if (t < 0) os_fault(KIVO_MODULE, __LINE__, "bld_kdb() - bad data type");
    add_segs(&segs, key, 0, uint8_t(t < 0 ? 1 : t), '+', true);
  }
  // The file record counts the key's segments: never more are written.
  if (int(segs.size()) != segment_count)
    os_fault(KIVO_MODULE, __LINE__, "bld_kdb() - %d segments for a key of %d", int(segs.size()), segment_count);
  for (int i = 0; i < segment_count; ++i) sdb[i] = i < int(segs.size()) ? segs[size_t(i)] : SDB{};
  return 1;
}

int struct_key(const StructFile& sf, int k, KDB* kdb, SDB* sdb) {
  const uint8_t* f = sf.file.data();
  return bld_kdb(sf, text(f + kFileName, 8), get_le32(f + kFileKeyElem + 4 * size_t(k)), f[kFileSegs + size_t(k)],
                 get_le16(f + kFileKeyLen + 2 * size_t(k)), kdb, sdb);
}

int fdb_from_struct(FDB* fdb, const StructFile& sf, MmPool* pool) {
  const uint8_t* f = sf.file.data();
  fdb->fdb_var = f[kFileVar] == '1' ? 1 : 0;
  fdb->fdb_org = f[kFileOrg];
  fdb->fdb_rlen = get_le16(f + kFileRecLen);
  fdb->fdb_nkey = f[kFileKeys];
  fdb->fdb_acc = 15;
  fdb->fdb_shr = 0;
  fdb->fdb_kind = f[kFileKind];
  fdb->fdb_attr = uint8_t((f[kFileOpt2] == '1' ? 0x02 : 0) | (f[kFileOpt4] == '1' ? 0x04 : 0));
  fdb->fdb_date[0] = get_le32(f + kFileDate0);
  fdb->fdb_date[1] = get_le32(f + kFileDate1);
  fdb->fdb_kdb = nullptr;
  if (fdb->fdb_org != 3) return 1;  // only an indexed file has keys
  // A native file holds at most kMaxKeys keys, though the dictionary
  // describes one more: such a file is refused whole, with the status the
  // native layer gives for too many keys, never made with its keys cut.
  if (fdb->fdb_nkey > structfmt::kMaxKeys) {
    fdb->fdb_stat = FI_BAD_KEY_NO;
    return 0;
  }

  int nkey = fdb->fdb_nkey;
  int total = 0;
  for (int k = 0; k < nkey; ++k) total += f[kFileSegs + size_t(k)];
  auto* kdb = static_cast<KDB*>(mm_alloc(pool, sizeof(KDB) * size_t(std::max(nkey, 1))));
  auto* sdb = static_cast<SDB*>(mm_alloc(pool, sizeof(SDB) * size_t(std::max(total, 1))));
  SDB* next = sdb;
  for (int k = 0; k < nkey; ++k) {
    int nseg = f[kFileSegs + size_t(k)];
    if (!struct_key(sf, k, &kdb[k], next)) return 0;
    // Offsets and lengths come from stored data: a key reaching past the
    // record would compare bytes the record does not have.
    for (int s = 0; s < nseg; ++s)
      if (next[s].sdb_len == 0 || size_t(next[s].sdb_off) + next[s].sdb_len > fdb->fdb_rlen) {
        fdb->fdb_stat = FI_KEYS_UNDESCRIBED;
        return 0;
      }
    next += nseg;
  }
  fdb->fdb_kdb = kdb;
  return 1;
}

void ut_set_identity(FDB* fdb, const PATH& p) {
  auto nts = [](const char* field, size_t n) { return std::string(field, n); };
  std::string name = nts(p.path_nam, 8);
  if (std::memcmp(p.path_ap, "0AD", 3) == 0) {
    INIT_SRC_PATH(fdb, p.path_src_ap, p.path_src_ver, name.c_str(), p.path_type);
  } else if (std::memcmp(p.path_ap, "0LA", 3) == 0) {
    INIT_LA_PATH(fdb, p.path_ver, name.c_str(), p.path_type);
  } else if (IS_SYS_AP(p.path_ap)) {
    INIT_SA_PATH(fdb, name.c_str(), p.path_type);
    std::memcpy(fdb->fdb_path.path_ap, p.path_ap, 3);
  } else {
    INIT_DB_PATH(fdb, p.path_db, p.path_ap, p.path_ver, name.c_str(), p.path_type);
  }
}

bool ut_read_struct(const PATH* path, StructFile* out, uint32_t* stat, uint32_t* err2) {
  // The structure file: the data file's identity with path type 2,
  // records of 1016 bytes without keys, read in record order.
  FDB sfdb;
  INIT_FDB(&sfdb, FI_KIND_DISK, uint16_t(kRecLen), 0, nullptr, 0);
  ut_set_identity(&sfdb, *path);
  sfdb.fdb_path.path_type = PATH_TYPE_STRUCT;
  if (!FM_OPEN(&sfdb, com->com_proc_scope, 0, 1, 15)) {
    *stat = sfdb.fdb_stat;
    *err2 = sfdb.fdb_err2;
    return false;
  }
  ARB* a = sfdb.fdb_arb;
  std::vector<uint8_t> buf(kRecLen);
  bool first = true;
  auto next = [&](uint8_t* rec) {
    a->arb_rec = buf.data();
    a->arb_rlen = uint16_t(kRecLen);
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (first && !fm_start(a)) return false;
    first = false;
    a->arb_rec = buf.data();
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) return false;
    std::memcpy(rec, buf.data(), kRecLen);
    return true;
  };
  bool read = parse_struct(next, out);
  if (!read) {
    *stat = a->arb_stat != 0 ? a->arb_stat : FI_EOF;
    *err2 = a->arb_err2;
  }
  FM_CLOSE(a, 0);
  return read;
}

int make_fdb_from_path(FDB* fdb, const PATH* path, MmPool* pool) {
  *fdb = fm_fdb;
  ut_set_identity(fdb, *path);
  StructFile sf;
  if (!ut_read_struct(path, &sf, &fdb->fdb_stat, &fdb->fdb_err2)) return 0;
  return fdb_from_struct(fdb, sf, pool);
}

ARB* ut_open_file_by_path(const PATH* path, MmPool* pool, uint8_t access) {
  FDB fdb;
  if (!make_fdb_from_path(&fdb, path, pool)) return nullptr;
  if (!FM_OPEN(&fdb, com->com_proc_scope, fdb.fdb_opt, access, 15)) return nullptr;
  return fdb.fdb_arb;
}
