// The native descriptors of a data file (mu_bld_native_fdb, dictionary.h):
// its FDB, keys and segments from the application's design records or
// from the structure file written with its data. Both sources end in the
// one key builder of filemgr/internal/ut_struct.h.
//
// What holds:
// - A failure of the caller's data (no design file, no or an uncompiled
//   FILE record, no structure file, a key whose element is missing, too
//   many keys) leaves its status in the FDB, is recorded in
//   MESSAGE1/MESSAGE2 when the caller gave them, and gives 0.
// - The key and segment arrays come from the pool of the current scope
//   level: they live as long as the caller's level.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/mu.h"
#include "dictionary/internal/pidict.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {

constexpr uint8_t kElemByFile = 2;  // ELEMENT key: file name, sequence
constexpr size_t kElStamp = 68;     // u32 the element's identity stamp

// A design file open for one build, closed on every way out.
struct DesignFile {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  bool open = false;
  bool open_as(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const std::string& ap,
               const std::string& ver, uint32_t* stat) {
    init(&fdb, kdb, sdb, ap.c_str(), ver.c_str());
    open = FM_OPEN(&fdb, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15) != 0;
    if (!open) *stat = fdb.fdb_stat;
    return open;
  }
  ~DesignFile() {
    if (!open) return;
    fdb.fdb_arb->arb_mod = 0;
    FM_CLOSE(fdb.fdb_arb, 0);
  }
};

// The version whose design records describe the file: "00" for the
// system's own applications, else the PATH's own, or for a database file
// without one the database's version.
std::string design_version(const PATH& p) {
  if (IS_ZUV_AP(p.path_ap)) return "00";
  std::string ver(p.path_ver, 2);
  if (ver != "  ") return ver;
  const uint8_t* ddb = pi_get_ddb(std::string(p.path_db, 3).c_str());
  return ddb != nullptr ? std::string(reinterpret_cast<const char*>(ddb) + kDdbVer, 2) : ver;
}

// Source 1: the FILE record and the file's ELEMENT records in key-2 order.
int from_design(const PATH& p, StructFile* out, uint32_t* stat) {
  const std::string ap(p.path_ap, 3), ver = design_version(p), name(p.path_nam, 8);
  DesignFile dfi;
  if (!dfi.open_as(INIT_DFI_FDB, ap, ver, stat)) {
    *stat = FI_NO_DESIGN;
    return 0;
  }
  std::vector<uint8_t> file(structfmt::kRecLen, 0);
  std::memset(file.data(), ' ', kDfileSize);
  std::memcpy(file.data(), name.data(), 8);
  ARB* a = dfi.fdb.fdb_arb;
  a->arb_rec = file.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(kDfileSize);
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  if (!fm_read(a)) {
    *stat = FI_NO_DESIGN;
    return 0;
  }
  if (get_le32(file.data() + dfile_off::compiled) == 0xFFFFFFFFu &&
      get_le32(file.data() + dfile_off::compiled + 4) == 0xFFFFFFFFu) {
    *stat = FI_ELEM_DATE;
    return 0;
  }
  DesignFile del;
  if (!del.open_as(INIT_DELEM_FDB, ap, ver, stat)) {
    *stat = FI_NO_DESIGN;
    return 0;
  }
  out->header.assign(structfmt::kRecLen, 0);
  out->file = std::move(file);
  out->elems.clear();
  // ELEMENT key 2 from the file name: the file's elements in sequence.
  dd_each(del.fdb.fdb_arb, kElemByFile, reinterpret_cast<const uint8_t*>(name.data()), 8, uint16_t(kDelemSize),
          [&](const uint8_t* rec) {
            if (std::memcmp(rec + structfmt::kElFile, name.data(), 8) != 0) return false;
            out->elems.push_back(decode_struct_elem(rec));
            return true;
          });
  put_le32(out->header.data() + structfmt::kHdrElements, uint32_t(out->elems.size()));
  return 1;
}

// The descriptors of the design files whose definitions are the file
// manager's own: ELEMENT (5 keys over 8 segments), FILE (3 over 3), and
// the statements, properties, fields, record layouts, selections and
// sorts that move with an application. No structure file is kept for an
// application's design files, so each that moves needs its row here.
int fixed_design_fdb(FDB* fdb, const PATH& p) {
  using Init = void (*)(FDB*, KDB*, SDB*, const char*, const char*);
  static const struct {
    const char* name;
    Init init;
  } kFixed[] = {{"ELEMENT ", INIT_DELEM_FDB},
                {"FILE    ", INIT_DFI_FDB},
                {"STMT    ", INIT_DSTMT_FDB},
                {"ATRIBUTE", INIT_DATRIB_FDB},
                {"FIELD   ", INIT_DFLD_FDB},
                {"RECORD  ", INIT_DREC_FDB},
                {"SELECT  ", INIT_DSLCT_FDB},
                {"SORT    ", INIT_DSORT_FDB}};
  const auto* it = std::find_if(std::begin(kFixed), std::end(kFixed),
                                [&](const auto& f) { return std::memcmp(p.path_nam, f.name, 8) == 0; });
  if (it == std::end(kFixed)) return -1;
  auto* kdb = static_cast<KDB*>(mm_alloc(mm_scope_pool(), sizeof(KDB) * size_t(kSysMaxKeys)));
  auto* sdb = static_cast<SDB*>(mm_alloc(mm_scope_pool(), sizeof(SDB) * size_t(kSysMaxSegs)));
  const std::string ap(p.path_src_ap, 3), ver(p.path_src_ver, 2);
  it->init(fdb, kdb, sdb, ap.c_str(), ver.c_str());
  fdb->fdb_acc = 15;
  fdb->fdb_shr = 0;
  return 1;
}

}  // namespace

int open_struct_fi(const PATH* path, int mode, StructFile* out, uint32_t* stat) {
  if (mode == MU_FROM_DICTIONARY) return from_design(*path, out, stat);
  uint32_t err2 = 0;
  if (!ut_read_struct(path, out, stat, &err2)) return 0;
  for (size_t i = 0; i < out->elems.size(); ++i) put_le32(out->elems[i].raw.data() + kElStamp, uint32_t(i));
  return 1;
}

int mu_bld_native_fdb(FDB* fdb, const uint8_t* path, int mode, void* msg1, void* msg2) {
  PATH p;
  path_get(path, &p);
  *fdb = fm_fdb;
  if (std::memcmp(p.path_ap, "0AD", 3) == 0) {
    const int fixed = fixed_design_fdb(fdb, p);
    if (fixed >= 0) return fixed;
  }
  p.path_type = PATH_TYPE_DATA;
  ut_set_identity(fdb, p);
  auto failed = [&](uint32_t stat) {
    fdb->fdb_stat = stat;
    db_err(stat, &p, static_cast<ARB*>(msg1), static_cast<ARB*>(msg2));
    return 0;
  };
  StructFile sf;
  uint32_t stat = 0;
  if (!open_struct_fi(&p, mode, &sf, &stat)) return failed(stat);
  if (!fdb_from_struct(fdb, sf, mm_scope_pool())) {
    if (fdb->fdb_stat != FI_BAD_KEY_NO) fdb->fdb_stat = FI_KEYS_UNDESCRIBED;
    return failed(fdb->fdb_stat);
  }
  return 1;
}

bool mu_check_struct(const StructFile& sf, uint32_t pieces, std::string* why) {
  using namespace structfmt;
  if (sf.header.size() < kRecLen || sf.file.size() < kRecLen) {
    *why = "structure without its header or FILE record";
    return false;
  }
  const uint8_t* f = sf.file.data();
  const uint32_t elements = get_le32(sf.header.data() + kHdrElements);
  if (elements != sf.elems.size()) {
    *why = "structure counts " + std::to_string(elements) + " elements and holds " + std::to_string(sf.elems.size());
    return false;
  }
  const size_t rlen = get_le16(f + kFileRecLen);
  // Two images (initial and null values) of rlen bytes, 1000 bytes an
  // INITIAL record.
  const size_t want = 2 * ((rlen + 999) / 1000);
  if (pieces != want && !(rlen == 0 && pieces == 0)) {
    *why = "structure counts " + std::to_string(pieces) + " prototype records for a record of " +
           std::to_string(rlen) + " bytes";
    return false;
  }
  if (f[kFileOrg] != 3) return true;
  const int nkey = f[kFileKeys];
  if (nkey > kMaxKeys) {
    *why = "structure of " + std::to_string(nkey) + " keys";
    return false;
  }
  StructFile copy = sf;
  FDB fdb = fm_fdb;
  MmPool* pool = mm_create_pool(" MU CHECK  ", 0, 0);
  const int built = fdb_from_struct(&fdb, copy, pool);
  int key_bytes_ok = 1;
  for (int k = 0; built && k < fdb.fdb_nkey; ++k) {
    int sum = 0;
    for (int s = 0; s < fdb.fdb_kdb[k].kdb_nseg; ++s) sum += fdb.fdb_kdb[k].kdb_sdb[s].sdb_len;
    if (sum != get_le16(f + kFileKeyLen + 2 * size_t(k))) key_bytes_ok = 0;
  }
  mm_destroy_pool(pool);
  if (!built) {
    *why = "structure whose keys do not fit its record";
    return false;
  }
  if (!key_bytes_ok) {
    *why = "structure whose key sizes are not their segments'";
    return false;
  }
  return true;
}
