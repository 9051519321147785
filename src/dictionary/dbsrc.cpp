// The two temporary dictionaries of a restructure (db.h): the old
// definition read back from the STRUCT file into "0DO", the new one copied
// from the dictionary into "0DN".
//
// What holds:
// - Each memory design file is empty when it is handed out.
// - Every count the STRUCT file gives is checked against the records it
//   holds before the records are used: a fault of the stored structure is
//   an internal error, never a record read past its end.
#include <cstdio>
#include <cstring>
#include <vector>

#include "dictionary/internal/db.h"
#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/dtoken.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = "DB";
constexpr size_t kFiCleared = 172;   // FILE: u32 cleared in the old definition
constexpr size_t kFiNumbers = 15;    // FILE: two bytes set to 0xFF in the new one
constexpr size_t kFiNumber = 100;    // FILE: u32 file number
constexpr size_t kFiNumber2 = 104;   // FILE: u32 second file number
constexpr uint32_t kTempNumberFrom = 1000000;
constexpr uint8_t kElByFile = 2;
constexpr uint32_t kMemOpt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;

void internal_error(const char* text, int line) {
  os_fault(kModule, line, "%s", text);
}

// The STRUCT file read from its first record on, the handle's record area
// put back at the end.
class StructReader {
 public:
  explicit StructReader(ARB* a) : a_(a), keep_(a) {
    a->arb_key = nullptr;
    a->arb_key_len = 0;
    a->arb_key_no = 0;
    set();
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) checkstat(a->arb_stat, "STRUCT file start", kModule);
  }
  // The next record, or null at the end of the file.
  const uint8_t* next() {
    set();
    a_->arb_mod = 0;
    if (fm_rdnxt(a_)) return rec_;
    if (a_->arb_stat != FI_EOF) checkstat(a_->arb_stat, "STRUCT file read", kModule);
    return nullptr;
  }

 private:
  void set() {
    std::memset(rec_, 0, sizeof rec_);
    a_->arb_rec = rec_;
    a_->arb_rlen = a_->arb_cur_len = sizeof rec_;
  }
  ARB* a_;
  FmArbKeep keep_;
  uint8_t rec_[structfmt::kRecLen];
};

// Copies the records of `from` whose 8-byte name at `at` is the file's, by
// key `key_no`, into `to`, each with its stored length when `own_len`;
// `change` may alter each first.
template <class F>
void copy_file_recs(ARB* from, uint8_t key_no, const char* file, size_t at, uint16_t len, bool own_len, ARB* to,
                    const char* attach_text, const char* write_text, F change) {
  std::vector<std::vector<uint8_t>> recs = db_file_recs(from, key_no, file, at, len, attach_text, own_len);
  for (auto& r : recs) {
    change(r.data());
    if (!dd_write(to, r.data(), uint16_t(r.size()))) checkstat(to->arb_stat, write_text, kModule);
  }
}

}  // namespace

ARB* db_mem_file(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap, uint32_t scope,
                 const char* ver) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, ver);
  f.fdb_kind = FI_KIND_MEM;
  if (!FM_CREATE(&f, scope, 0, kMemOpt, 15, 15)) {
    init(&f, k, s, ap, ver);
    f.fdb_kind = FI_KIND_MEM;
    if (!FM_OPEN(&f, scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return nullptr;
  }
  if (!dd_empty(f.fdb_arb, f.fdb_rlen)) {
    FM_CLOSE(f.fdb_arb, 0);
    return nullptr;
  }
  return f.fdb_arb;
}

int copy_prototype_records(ARB* strct, ARB* init, uint32_t len) {
  // A reader that goes on from the handle's position: no new start.
  FmArbKeep keep(strct);
  int pieces = 0;
  int kind = -1;
  uint8_t rec[structfmt::kRecLen];
  while (len != 0) {
    std::memset(rec, 0, sizeof rec);
    strct->arb_rec = rec;
    strct->arb_rlen = strct->arb_cur_len = sizeof rec;
    strct->arb_mod = 0;
    if (!fm_rdnxt(strct)) {
      if (strct->arb_stat != FI_EOF) checkstat(strct->arb_stat, "STRUCT file read", kModule);
      internal_error("Insufficient initial/null records", __LINE__);
      return -1;
    }
    if (kind >= 0 && rec[dinit_off::image] != kind) {
      internal_error("Insufficient initial/null records", __LINE__);
      return -1;
    }
    kind = rec[dinit_off::image];
    const uint16_t n = uint16_t(len <= kDinitPiece ? len + kDinitHead : kDinitSize);
    if (!dd_write(init, rec, n)) checkstat(init->arb_stat, "INIT file write ", kModule);
    len -= n - kDinitHead;
    ++pieces;
  }
  return pieces;
}

int bld_old_src_fi(DbCtx* ctx) {
  const uint32_t scope = com->com_proc_scope;
  ARB* fi = ctx->h[DB_OLD_FI] = db_mem_file(INIT_DFI_FDB, "0DO", scope);
  if (fi == nullptr) {
    internal_error("Memory FILE file create", __LINE__);
    return 0;
  }
  ARB* elem = ctx->h[DB_OLD_ELEM] = db_mem_file(INIT_DELEM_FDB, "0DO", scope);
  if (elem == nullptr) {
    internal_error("Memory element file create", __LINE__);
    return 0;
  }
  ARB* init = ctx->h[DB_OLD_INIT] = db_mem_file(INIT_DINIT_FDB, "0DO", scope);
  if (init == nullptr) {
    internal_error("Memory Initial File Create", __LINE__);
    return 0;
  }
  StructReader in(ctx->h[DB_STRUCT]);
  const uint8_t* r = in.next();
  if (r == nullptr) {
    internal_error("STRUCT file read", __LINE__);
    return 0;
  }
  const uint32_t init_cnt = get_le32(r + structfmt::kHdrInitials);
  const uint32_t elem_cnt = get_le32(r + structfmt::kHdrElements);
  r = in.next();
  if (r == nullptr) {
    internal_error("STRUCT file read", __LINE__);
    return 0;
  }
  uint8_t file_rec[kDfileSize];
  std::memcpy(file_rec, r, kDfileSize);
  put_le32(file_rec + kFiCleared, 0);
  if (!dd_write(fi, file_rec, kDfileSize)) checkstat(fi->arb_stat, "FILE file write", kModule);
  if (init_cnt % 2 != 0) {
    os_fault(kModule, __LINE__, "Invalid init_cnt (%d) in bld_old_src_fi", int(init_cnt));
    return 0;
  }
  const uint32_t len = get_le16(file_rec + structfmt::kFileRecLen);
  for (const char* text : {"Bad INITIAL record count", "Bad NULL record count"}) {
    const int pieces = copy_prototype_records(ctx->h[DB_STRUCT], init, len);
    if (pieces < 0) return 0;  // reported
    if (uint32_t(pieces) != init_cnt / 2) {
      internal_error(text, __LINE__);
      return 0;
    }
  }
  for (uint32_t i = 0; i < elem_cnt; ++i) {
    r = in.next();
    if (r == nullptr) {
      internal_error("Bad ELEMENT record count", __LINE__);
      return 0;
    }
    uint8_t e[kDelemSize];
    std::memcpy(e, r, kDelemSize);
    if (!dd_write(elem, e, kDelemSize)) checkstat(elem->arb_stat, "ELEMENT file write", kModule);
  }
  return 1;
}

int bld_new_src_fi(const PATH* path, DbCtx* ctx) {
  const uint32_t scope = com->com_proc_scope;
  struct Want {
    void (*init)(FDB*, KDB*, SDB*, const char*, const char*);
    const char* ap;
    int word;
    const char* text;
  };
  static const Want kWant[] = {
      {INIT_DFI_FDB, "0DN", DB_NEW_FI, "Memory FILE file create"},
      {INIT_DELEM_FDB, "0DN", DB_NEW_ELEM, "Memory element file create"},
      {INIT_DINIT_FDB, "0DN", DB_NEW_INIT, "Memory Initial File Create"},
      {INIT_DTOKEN_FDB, "0DN", DB_NEW_TOKEN, "Memory token file create"},
      {INIT_DTOKEN_FDB, "0DO", DB_OLD_TOKEN, "Memory token file create"},
  };
  for (const Want& w : kWant) {
    ctx->h[w.word] = db_mem_file(w.init, w.ap, scope);
    if (ctx->h[w.word] == nullptr) {
      internal_error(w.text, __LINE__);
      return 0;
    }
  }
  uint8_t file_rec[kDfileSize];
  std::memset(file_rec, ' ', sizeof file_rec);
  std::memcpy(file_rec, path->path_nam, 8);
  if (!dd_read(ctx->h[DB_FI], 0, file_rec, kDfileSize, false))
    checkstat(ctx->h[DB_FI]->arb_stat, "FILE file read", kModule);
  file_rec[kFiNumbers] = 0xFF;
  file_rec[kFiNumbers + 1] = 0xFF;
  for (size_t at : {kFiNumber, kFiNumber2}) {
    uint32_t no = get_le32(file_rec + at);
    if (no > kTempNumberFrom && ctx->h[DB_BITMAP] != nullptr && bit_search(ctx->h[DB_BITMAP], &no))
      put_le32(file_rec + at, no);
  }
  if (!dd_write(ctx->h[DB_NEW_FI], file_rec, kDfileSize)) checkstat(ctx->h[DB_NEW_FI]->arb_stat, "FILE file write", kModule);
  const uint32_t number = get_le32(file_rec + kFiNumber);
  copy_file_recs(ctx->h[DB_ELEM], kElByFile, path->path_nam, delem_off::file, kDelemSize, false, ctx->h[DB_NEW_ELEM],
                 "Bad elem attach", "Bad elem write", [&](uint8_t* e) { put_le32(e, number); });
  copy_file_recs(ctx->h[DB_INIT], 0, path->path_nam, dinit_off::name, kDinitSize, true, ctx->h[DB_NEW_INIT],
                 "Bad init attach", "INIT file write ", [](uint8_t*) {});

  const bool ad = std::memcmp(path->path_ap, "0AD", 3) == 0;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ad ? "0AD" : path->path_ap, 3);
  std::memcpy(ver, ad ? "00" : path->path_ver, 2);
  FDB t;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DTOKEN_FDB(&t, k, s, ap, ver);
  // An application that never defined a token has no TOKEN file: the new
  // and old copies stay empty.
  if (!FM_OPEN(&t, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    if (t.fdb_stat == FI_FILE_NOT_FOUND) return 1;
    checkstat(t.fdb_stat, "token file open", kModule);
  }
  std::vector<std::vector<uint8_t>> tokens;
  const int ok = dd_each(t.fdb_arb, 0, nullptr, 0, kDtokenSize, [&](const uint8_t* r) {
    tokens.emplace_back(r, r + kDtokenSize);
    return true;
  });
  const uint32_t st = t.fdb_arb->arb_stat;
  FM_CLOSE(t.fdb_arb, 0);
  if (!ok) checkstat(st, "token file open", kModule);
  for (auto& r : tokens)
    for (int word : {DB_NEW_TOKEN, DB_OLD_TOKEN})
      if (!dd_write(ctx->h[word], r.data(), kDtokenSize)) checkstat(ctx->h[word]->arb_stat, "Bad token write", kModule);
  return 1;
}
