// Structure files of data files (docs/formats/structure-file.md), the
// structure check, replace and restructure.
//
// Invariants:
// - A structure file holds, in this order, the header (counts of INITIAL
//   and ELEMENT records), the FILE design record and the file's INITIAL
//   and ELEMENT design records, each zero-filled to 1016 bytes; the counts
//   always match the records that follow.
// - A structure file is written only from a dictionary whose FILE record
//   and ELEMENT records carry the same element date.
// - After create_struct or verify_struct succeed, the file's SYSDIR record
//   (when there is one) carries the FILE record's structure date.
#include "filemgr/internal/fmstruct.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmstruct_state.h"
#include "filemgr/internal/sysdir.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "filemgr/internal/ut_struct.h"

namespace {
namespace sf = structfmt;

constexpr uint16_t kFileRec = 304;     // FILE design record
constexpr uint16_t kInitRec = 1013;    // INITIAL design record
constexpr uint16_t kElemRec = 592;     // ELEMENT design record
constexpr size_t kFileElemDate = 124;  // FILE: element date (two u32)
constexpr size_t kElemDate = 84;       // ELEMENT: element date (two u32)
constexpr uint8_t kElemFileKey = 2;    // ELEMENT key 2: file name, element id

constexpr uint32_t kStNotInDict = FI_NOT_IN_DICT;
constexpr uint32_t kStNoFileRec = FI_NO_FILE_REC;
constexpr uint32_t kStElemDate = FI_ELEM_DATE;
constexpr uint32_t kStNoRename = FI_RENAME_FAILED;
constexpr uint32_t kStNoDesign = FI_NO_DESIGN;
constexpr uint32_t kStChanged = FI_STRUCT_CHANGED;
constexpr uint32_t kStXdev = FI_XDEV;

std::string text(const char* p, size_t n) { return std::string(p, n); }

// A design file of the structure file's application and version, opened at
// the global scope for reading; null with the status in *st.
ARB* open_design(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const PATH& p, uint32_t* st) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  std::string ap = text(p.path_ap, 3), ver = text(p.path_ver, 2);
  init(&f, k, s, ap.c_str(), ver.c_str());
  // The design files are the dictionary itself: their own dates are not
  // looked up.
  f.fdb_opt = FI_OPT_NO_DICT;
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  if (fm_open(&f, com->com_gbl_scope)) return f.fdb_arb;
  *st = f.fdb_stat == FI_FILE_NOT_FOUND ? kStNoDesign : f.fdb_stat;
  return nullptr;
}

void close_design(ARB* arb) {
  arb->arb_mod = 0;
  if (!fm_close(arb)) fm_sys_err(KIVO_MODULE, __LINE__, "create_struct() - fm__close failed");
}

// Every record of a design file whose key begins with the 8-character file
// name (key key_no, the name at name_off), in key order.
std::vector<std::vector<uint8_t>> records_of(ARB* arb, uint8_t key_no, size_t name_off, uint16_t rlen,
                                             const char* name) {
  std::vector<std::vector<uint8_t>> out;
  uint8_t key[8];
  std::memcpy(key, name, 8);
  std::vector<uint8_t> rec(rlen, ' ');
  arb->arb_rec = rec.data();
  arb->arb_rlen = rlen;
  arb->arb_key_no = key_no;
  arb->arb_key = key;
  arb->arb_key_len = 8;
  arb->arb_mod = ARB_KEY_AREA;
  bool ok = fm_start(arb);
  arb->arb_key = nullptr;
  arb->arb_key_len = 0;
  while (ok) {
    arb->arb_rec = rec.data();
    arb->arb_rlen = rlen;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb) || std::memcmp(rec.data() + name_off, name, 8) != 0) break;
    out.emplace_back(rec.begin(), rec.begin() + (arb->arb_cur_len != 0 ? arb->arb_cur_len : rlen));
  }
  return out;
}

int write_rec(ARB* arb, const uint8_t* data, size_t len) {
  uint8_t rec[sf::kRecLen] = {};
  std::memcpy(rec, data, len < sf::kRecLen ? len : sf::kRecLen);
  arb->arb_rec = rec;
  arb->arb_rlen = sf::kRecLen;
  arb->arb_cur_len = sf::kRecLen;
  arb->arb_mod = 0;
  return fm_write(arb);
}

// Brings the file's SYSDIR record to the structure date of the FILE record.
int sysdir_in_step(ARB* arb, const PATH& p, const uint8_t* file_rec) {
  ARB* d = fm_dsysdir_arb;
  if (d == nullptr) return 1;
  uint8_t rec[DIR_SIZE];
  std::memset(rec, ' ', sizeof rec);
  if (!IS_ZUV_AP(p.path_ap)) std::memcpy(rec + DIR_DB, p.path_db, 3);
  if (is_ap(p.path_ap, "0AD")) {
    std::memcpy(rec + DIR_AP, p.path_src_ap, 3);
    std::memcpy(rec + DIR_VER, p.path_src_ver, 2);
  } else {
    std::memcpy(rec + DIR_AP, p.path_ap, 3);
  }
  std::memcpy(rec + DIR_NAM, p.path_nam, 8);
  if (!fm_sys_read(d, rec, DIR_SIZE)) return 1;  // no directory record: nothing to keep in step
  const uint8_t* date = file_rec + sf::kFileDate0;
  if (std::memcmp(rec + DIR_DATE, date, 8) == 0) return 1;
  d->arb_rec = rec;
  d->arb_rlen = DIR_SIZE;
  d->arb_key_no = 0;
  d->arb_mod = ARB_EXACT | ARB_HOLD;
  if (fm_read(d)) {
    std::memcpy(rec + DIR_DATE, date, 8);
    d->arb_mod = 0;
    if (fm_rewrite(d)) return 1;
  }
  arb->arb_stat = d->arb_stat;
  arb->arb_err2 = d->arb_err2;
  return 0;
}

int fail(ARB* arb, uint32_t st) {
  arb->arb_stat = st;
  return 0;
}
}  // namespace

namespace fmstruct_state {
std::set<std::string> dictionaries;
}  // namespace fmstruct_state

// A dictionary found once is not looked for again: every open of a data
// file of the application asks, and the look opens and closes the design
// file (two files, their headers and locks).
int has_dictionary(const FDB* fdb) {
  using fmstruct_state::dictionaries;
  const PATH& p = fdb->fdb_path;
  std::string key = text(p.path_ap, 3) + text(p.path_ver, 2);
  if (dictionaries.count(key) != 0) return 1;
  uint32_t st = 0;
  ARB* dfi = open_design(INIT_DFI_FDB, p, &st);
  if (dfi == nullptr) return 0;
  close_design(dfi);
  dictionaries.insert(key);
  return 1;
}

int has_elements(const FDB* fdb) {
  uint32_t st = 0;
  ARB* delem = open_design(INIT_DELEM_FDB, fdb->fdb_path, &st);
  if (delem == nullptr) return 0;
  bool any = !records_of(delem, kElemFileKey, sf::kElFile, kElemRec, fdb->fdb_path.path_nam).empty();
  close_design(delem);
  return any ? 1 : 0;
}

void struct_fdb(const FDB* data, FDB* out) {
  INIT_FDB(out, FI_KIND_DISK, uint16_t(sf::kRecLen), 0, nullptr, 0);
  out->fdb_path = data->fdb_path;
  out->fdb_path.path_type = PATH_TYPE_STRUCT;
  out->fdb_org = FI_ORG_SEQUENTIAL;
  out->fdb_opt = 0;
  out->fdb_acc = 15;
  out->fdb_shr = 15;
  out->fdb_date[0] = data->fdb_date[0];
  out->fdb_date[1] = data->fdb_date[1];
  out->fdb_owner = data->fdb_owner;
}

int create_struct(ARB* arb) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    fm_sys_err(KIVO_MODULE, __LINE__, "create_struct() - missing current stream");
    return fail(arb, FI_SYS_ERR);
  }
  const PATH& p = s->strm_lfb->lfb_lfn->lfn_path;
  uint32_t st = 0;

  ARB* dfi = open_design(INIT_DFI_FDB, p, &st);
  if (dfi == nullptr) return fail(arb, st);
  uint8_t file[kFileRec];
  std::memset(file, ' ', sizeof file);
  std::memcpy(file + sf::kFileName, p.path_nam, 8);
  dfi->arb_rec = file;
  dfi->arb_rlen = kFileRec;
  dfi->arb_key_no = 0;
  dfi->arb_mod = ARB_EXACT;
  int found = fm_read(dfi);
  close_design(dfi);
  if (!found) return fail(arb, kStNotInDict);
  if (get_le32(file + kFileElemDate) == 0xFFFFFFFFu || get_le32(file + kFileElemDate + 4) == 0xFFFFFFFFu)
    return fail(arb, kStElemDate);

  ARB* dinit = open_design(INIT_DINIT_FDB, p, &st);
  if (dinit == nullptr) return fail(arb, kStNoDesign);
  auto initials = records_of(dinit, 0, 0, kInitRec, p.path_nam);
  close_design(dinit);

  ARB* delem = open_design(INIT_DELEM_FDB, p, &st);
  if (delem == nullptr) return fail(arb, kStNoDesign);
  auto elements = records_of(delem, kElemFileKey, sf::kElFile, kElemRec, p.path_nam);
  close_design(delem);
  // The elements must have been compiled with the file's definition.
  if (elements.empty() || std::memcmp(elements[0].data() + kElemDate, file + kFileElemDate, 8) != 0)
    return fail(arb, kStElemDate);

  uint8_t header[8];
  put_le32(header + sf::kHdrInitials, uint32_t(initials.size()));
  put_le32(header + sf::kHdrElements, uint32_t(elements.size()));
  if (!write_rec(arb, header, sizeof header) || !write_rec(arb, file, sizeof file)) return 0;
  for (const auto& r : initials)
    if (!write_rec(arb, r.data(), r.size())) return 0;
  for (const auto& r : elements)
    if (!write_rec(arb, r.data(), r.size())) return 0;
  return sysdir_in_step(arb, p, file);
}

int verify_struct(ARB* arb) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) return fail(arb, FI_NOT_ACTIVE);
  const PATH& p = s->strm_lfb->lfb_lfn->lfn_path;
  uint8_t rec[sf::kRecLen];
  arb->arb_rec = rec;
  arb->arb_rlen = sf::kRecLen;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  bool ok = fm_start(arb);
  for (int i = 0; ok && i < 2; ++i) {  // the header, then the FILE record
    arb->arb_rec = rec;
    arb->arb_rlen = sf::kRecLen;
    arb->arb_mod = 0;
    ok = fm_rdnxt(arb);
  }
  if (!ok) return fail(arb, kStNoFileRec);
  const PFB* pfb = strm_pfb(s);
  if (get_le32(rec + sf::kFileDate0) != pfb->pfb_date[0] || get_le32(rec + sf::kFileDate1) != pfb->pfb_date[1])
    return fail(arb, kStChanged);
  return sysdir_in_step(arb, p, rec);
}

// ---------------------------------------------------------------------------
// Replace

namespace {

int scratch_unchecked(FDB* f) {
  uint32_t opt = f->fdb_opt;
  f->fdb_opt |= FI_OPT_SCR_NOCHK;
  int ok = fm_scratch(f);
  f->fdb_opt = opt;
  return ok;
}

// The driver puts the source's file over the target's by name, so the
// target's name never stands empty; the target's structure file stays as
// it is. 1; 0 with the statuses in the FDBs, and *cross set when the files
// cannot be renamed onto each other (the target's status is then 200330,
// the source's left as it was).
int rename_over(FDB* target, FDB* source, bool* cross) {
  *cross = false;
  LFB* tl = alloc_lfb(target, target->fdb_path.path_tmp_no);
  if (tl == nullptr) return 0;
  LFB* sl = alloc_lfb(source, source->fdb_path.path_tmp_no);
  if (sl == nullptr) {
    free_lfb(tl, 0);
    return 0;
  }
  const fms_fn* t = tl->lfb_pfb->pfb_fms;
  tl->lfb_stat = sl->lfb_stat = 0;
  int ok = t->rename != nullptr && t->rename(tl, sl, 0);
  if (!ok) {
    if (t->rename == nullptr) tl->lfb_stat = kStNoRename;
    if (tl->lfb_stat == kStXdev) tl->lfb_stat = kStNoRename;
    if (sl->lfb_stat == kStXdev) sl->lfb_stat = kStNoRename;
    fdb_status(target, tl->lfb_stat != 0 ? tl->lfb_stat : FI_SYS_ERR, tl->lfb_err2);
    *cross = tl->lfb_stat == kStNoRename || sl->lfb_stat == kStNoRename;
    if (!*cross) fdb_status(source, sl->lfb_stat, sl->lfb_err2);
  }
  free_lfb(sl, 0);
  free_lfb(tl, 0);
  return ok;
}

// A name of its own beside the target's is tried this often before the
// copy gives up.
constexpr int kCopyNameTries = 16;

// The source's records into a new file of a unique name beside the target
// (never a file that is there already), described as the source is. 1 with
// the file's FDB in *copy; 0 with the statuses in the FDBs, nothing left
// behind.
int copy_beside(FDB* target, FDB* source, FDB* copy) {
  FDB src = *source;
  int copied = 0;
  for (int i = 0; i < kCopyNameTries && !copied; ++i) {
    *copy = *source;
    copy->fdb_path = target->fdb_path;
    std::memset(copy->fdb_path.path_nam, ' ', sizeof copy->fdb_path.path_nam);
    src = *source;
    copied = fm_copy(copy, &src);
    if (!copied && copy->fdb_stat != FI_FILE_EXISTS) break;
  }
  if (copied) return 1;
  // A new file that could not be made has its status in the copy's FDB;
  // one made and not filled is scratched, the source's status kept.
  if (copy->fdb_stat != 0) {
    fdb_status(target, copy->fdb_stat, copy->fdb_err2);
  } else {
    scratch_unchecked(copy);
    fdb_status(source, src.fdb_stat != 0 ? src.fdb_stat : FI_SYS_ERR, src.fdb_err2);
  }
  return 0;
}

// For files whose driver moves no names (memory files), or names that
// cannot be renamed at all: the target is made anew from the source once
// `whole`, a complete copy of the source, has shown that the new data read
// and write whole; until then the target is not touched. A target that
// cannot be filled is scratched rather than left half written, the source
// kept; `whole` goes either way. 1, or 0 with the target's status.
int copy_into(FDB* target, FDB* source, FDB* whole) {
  scratch_unchecked(whole);
  FDB gone = *target;
  if (!scratch_unchecked(&gone) && gone.fdb_stat != FI_FILE_NOT_FOUND) {
    fdb_status(target, gone.fdb_stat, gone.fdb_err2);
    return 0;
  }
  FDB fresh = *source;
  fresh.fdb_path = target->fdb_path;
  fresh.fdb_opt = target->fdb_opt;
  fresh.fdb_arb = nullptr;
  FDB from = *source;
  if (fm_copy(&fresh, &from)) return 1;
  const bool made = fresh.fdb_stat == 0;
  const FDB& failed = made ? from : fresh;
  fdb_status(target, failed.fdb_stat != 0 ? failed.fdb_stat : FI_SYS_ERR, failed.fdb_err2);
  if (made) scratch_unchecked(&fresh);
  return 0;
}

}  // namespace

int fm_replace(FDB* target, FDB* source, int flag) { return fm_replace_new(target, source, flag); }

int fm_replace_new(FDB* target, FDB* source, int flag) {
  // Only the source goes; the target stays as it is.
  if (flag) return scratch_unchecked(source);
  // A source that is not there would leave nothing in the target's place:
  // the target stays.
  if (!fm_locate(source)) return 0;
  bool cross = false;
  if (rename_over(target, source, &cross)) return 1;
  if (!cross) return 0;
  // The files cannot be renamed onto each other: the records are copied
  // into a new file beside the target, which then goes over the target by
  // rename. The target stays whole until then; the source goes last.
  FDB copy{};
  if (!copy_beside(target, source, &copy)) return 0;
  if (!rename_over(target, &copy, &cross)) {
    if (!cross) {
      scratch_unchecked(&copy);
      return 0;
    }
    if (!copy_into(target, source, &copy)) return 0;
  }
  fdb_status(target, 0, 0);
  return scratch_unchecked(source);
}

// ---------------------------------------------------------------------------
// Restructure

namespace {
int (*g_native_fdb)(FDB* fdb, const uint8_t* path, int mode);  // fm_on_native_fdb
}  // namespace

void fm_on_native_fdb(int (*build)(FDB* fdb, const uint8_t* path, int mode)) { g_native_fdb = build; }

int fm_restruct(FDB* identity, ARB* arb) {
  FDB dict = fm_fdb, stored = fm_fdb;
  const uint8_t* path = reinterpret_cast<const uint8_t*>(&identity->fdb_path);
  if (g_native_fdb == nullptr) return 0;
  if (!g_native_fdb(&dict, path, 1)) return 0;
  if (!g_native_fdb(&stored, path, 2)) return 0;
  LFB* lfb = alloc_lfb(&stored, com->com_gbl_scope);
  if (lfb == nullptr) return 0;
  const fms_fn* t = lfb->lfb_pfb->pfb_fms;
  if (t->restruct == nullptr) {
    free_lfb(lfb, 0);
    return 0;
  }
  if (lfb->lfb_pfb->pfb_audit != nullptr) {
    AuditFileInfo info;
    info.path = path;
    info.indexed = stored.fdb_org == FI_ORG_INDEXED;
    auto describe = [](const FDB& f) {
      return AuditFdbInfo{f.fdb_org, f.fdb_var != 0, f.fdb_rlen, f.fdb_attr, f.fdb_nkey};
    };
    std::vector<std::vector<uint8_t>> mods;
    fm_restruct_mods(arb, &mods);
    std::vector<const uint8_t*> list;
    for (const auto& m : mods) list.push_back(m.data());
    audit_restruct(lfb->lfb_pfb->pfb_audit, info, describe(stored), describe(dict), list);
  }
  int r = t->restruct(lfb, arb, &dict, &stored);
  if (r < 0) identity->fdb_stat = lfb->lfb_stat;
  free_lfb(lfb, 0);
  return r;
}

bool fm_restruct_mods(ARB* arb, std::vector<std::vector<uint8_t>>* out) {
  out->clear();
  if (arb == nullptr) return true;
  uint8_t rec[kModRecSize];
  FmArbKeep keep(arb);
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = sizeof rec;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) return arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF;
  for (;;) {
    std::memset(rec, 0, sizeof rec);
    arb->arb_rec = rec;
    arb->arb_rlen = sizeof rec;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb)) break;
    out->emplace_back(rec, rec + sizeof rec);
  }
  if (arb->arb_stat == FI_EOF) return true;
  out->clear();
  return false;
}
