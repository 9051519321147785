// The least form of mu_bld_native_fdb (dictionary.h): the descriptors of a
// dictionary file's native data file, from the application's design
// records (source 1: its FILE record and its ELEMENT records in the file's
// order) or from the file's structure file (source 2). Both go through the
// structure-file decoder and key builder of filemgr/ut_struct.h, so that
// the two sources give one FDB for one definition. The full builder (the
// portable structure section, the compile stamps) replaces this file.
//
// What holds:
// - A failure leaves its status in the FDB; a key whose element is missing
//   is recorded in MESSAGE1/MESSAGE2 when the caller gave them.
// - The key and segment arrays come from the pool of the current scope
//   level: they live as long as the caller's level.
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/dd1.h"
#include "dictionary/pidict.h"
#include "filemgr/fdbwire.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "filemgr/ut_struct.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/delem.h"
#include "foundation/fmstatus.h"
#include "foundation/mm.h"

namespace {

MuFdbBuilder fdb_builder = nullptr;

constexpr size_t kDfiSize = 304;  // a FILE design record
constexpr uint8_t kElemByFile = 2;  // ELEMENT key: file name, element id

// A design file open for one build, closed on every way out.
struct DesignFile {
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  bool open = false;
  ~DesignFile() {
    if (!open) return;
    fdb.fdb_arb->arb_mod = 0;
    FM_CLOSE(fdb.fdb_arb, 0);
  }
};

// The version whose design records describe the file: the PATH's own, or
// for a database file without one the database's version.
std::string design_version(const PATH& p) {
  std::string ver(p.path_ver, 2);
  if (ver != "  ") return ver;
  const uint8_t* ddb = pi_get_ddb(std::string(p.path_db, 3).c_str());
  return ddb != nullptr ? std::string(reinterpret_cast<const char*>(ddb) + kDdbVer, 2) : ver;
}

// Source 1: the FILE record and the file's ELEMENT records as the records
// of a structure file (header, FILE record, elements).
int from_design(FDB* fdb, const PATH& p) {
  const std::string ap(p.path_ap, 3), ver = design_version(p), name(p.path_nam, 8);
  DesignFile dfi;
  INIT_DFI_FDB(&dfi.fdb, dfi.kdb, dfi.sdb, ap.c_str(), ver.c_str());
  if (!FM_OPEN(&dfi.fdb, com->com_proc_scope, FI_OPT_NO_SYSDIR, 1, 15)) {
    fdb->fdb_stat = dfi.fdb.fdb_stat;
    return 0;
  }
  dfi.open = true;
  std::vector<uint8_t> file(structfmt::kRecLen, 0);
  std::memset(file.data(), ' ', kDfiSize);
  std::memcpy(file.data(), name.data(), 8);
  ARB* a = dfi.fdb.fdb_arb;
  a->arb_rec = file.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(kDfiSize);
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  if (!fm_read(a)) {
    fdb->fdb_stat = FI_NO_DESIGN;
    return 0;
  }
  DesignFile del;
  INIT_DELEM_FDB(&del.fdb, del.kdb, del.sdb, ap.c_str(), ver.c_str());
  if (!FM_OPEN(&del.fdb, com->com_proc_scope, FI_OPT_NO_SYSDIR, 1, 15)) {
    fdb->fdb_stat = del.fdb.fdb_stat;
    return 0;
  }
  del.open = true;
  std::vector<std::vector<uint8_t>> elems;
  uint8_t rec[kDelemSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec + structfmt::kElFile, name.data(), 8);
  put_le32(rec + structfmt::kElId, 0);
  ARB* e = del.fdb.fdb_arb;
  e->arb_rec = rec;
  e->arb_rlen = e->arb_cur_len = uint16_t(sizeof rec);
  e->arb_key_no = kElemByFile;
  e->arb_mod = ARB_FIRST;
  if (fm_start(e)) {
    for (;;) {
      e->arb_rec = rec;
      e->arb_mod = 0;
      if (!fm_rdnxt(e)) break;
      // In key order: the file's elements follow one another.
      if (std::memcmp(rec + structfmt::kElFile, name.data(), 8) != 0) {
        if (!elems.empty()) break;
        continue;
      }
      elems.emplace_back(structfmt::kRecLen, 0);
      std::memcpy(elems.back().data(), rec, sizeof rec);
    }
  }
  std::vector<uint8_t> header(structfmt::kRecLen, 0);
  put_le32(header.data() + structfmt::kHdrElements, uint32_t(elems.size()));
  size_t next = 0;
  StructFile sf;
  const bool parsed = parse_struct_records(
      [&](uint8_t* out) {
        const std::vector<uint8_t>* r = next == 0 ? &header : next == 1 ? &file : next - 2 < elems.size() ? &elems[next - 2] : nullptr;
        if (r == nullptr) return false;
        std::memcpy(out, r->data(), structfmt::kRecLen);
        ++next;
        return true;
      },
      &sf);
  if (!parsed) {
    fdb->fdb_stat = FI_NO_DESIGN;
    return 0;
  }
  *fdb = fm_fdb;
  fdb->fdb_path = p;
  fdb->fdb_path.path_type = PATH_TYPE_DATA;
  if (!fdb_from_struct(fdb, sf, mm_scope_pool())) {
    if (fdb->fdb_stat != FI_BAD_KEY_NO) fdb->fdb_stat = FI_KEYS_UNDESCRIBED;
    return 0;
  }
  return 1;
}

}  // namespace

void dictionary_standin_set_fdb_builder(MuFdbBuilder builder) { fdb_builder = builder; }

int mu_bld_native_fdb(FDB* fdb, const uint8_t* path, int mode, void* msg1, void* msg2) {
  if (fdb_builder != nullptr) return fdb_builder(fdb, path, mode);
  PATH p;
  path_get(path, &p);
  int ok = 0;
  if (mode == 2) {
    ok = make_fdb_from_path(fdb, &p, mm_scope_pool());
  } else {
    ok = from_design(fdb, p);
  }
  if (!ok && (fdb->fdb_stat == FI_KEYS_UNDESCRIBED || fdb->fdb_stat == FI_BAD_KEY_NO))
    db_err(fdb->fdb_stat, &p, static_cast<ARB*>(msg1), static_cast<ARB*>(msg2));
  return ok;
}
