// File, key and segment descriptors: templates, builders and wire forms;
// the convenience calls of the file manager and its fatal reports.
// Wire layouts: fdbfmt.h, kdbfmt.h, sdbfmt.h (docs/formats/fdb.md).
//
// The convenience calls keep no state: each fills the option fields of an
// FDB or handle and hands over to the open-file layer (fmopen.cpp,
// fmstrm.cpp) or the record operations (fmrec.cpp).
#include "filemgr/macros.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filemgr/fdbfmt.h"
#include "filemgr/fmfi.h"
#include "filemgr/kdbfmt.h"
#include "filemgr/sdbfmt.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "foundation/scope.h"

FDB fm_fdb;
KDB fm_kdb;
SDB fm_sdb;

namespace {
// The templates hold their values from the start, so the builders work
// before start-up too; fm_fill_templates puts them back.
struct TemplateInit {
  TemplateInit() { fm_fill_templates(); }
} template_init;
}  // namespace

void fm_fill_templates() {
  fm_fdb = FDB{};
  PATH& p = fm_fdb.fdb_path;
  std::memset(&p, ' ', sizeof p);
  p.path_tmp_no = 0;
  std::memcpy(p.path_ver, "00", 2);
  std::memcpy(p.path_src_ver, "00", 2);
  p.path_type = PATH_TYPE_DATA;
  fm_fdb.fdb_nkey = 1;
  fm_fdb.fdb_kind = FI_KIND_DISK;
  fm_fdb.fdb_org = FI_ORG_INDEXED;
  fm_fdb.fdb_acc = 15;
  fm_fdb.fdb_shr = 15;
  fm_fdb.fdb_date[0] = 0xFFFFFFFFu;
  fm_fdb.fdb_date[1] = 0xFFFFFFFFu;

  fm_kdb = KDB{};
  fm_kdb.kdb_ord = '+';
  fm_kdb.kdb_nseg = 1;

  fm_sdb = SDB{0, 0, 0, SDB_TEXT, ' '};
}

void INIT_FDB(FDB* fdb, uint8_t kind, uint16_t rlen, uint8_t var, KDB* kdb, uint8_t nkey) {
  *fdb = fm_fdb;
  fdb->fdb_kdb = kdb;
  fdb->fdb_nkey = nkey;
  fdb->fdb_kind = kind;
  fdb->fdb_rlen = rlen;
  fdb->fdb_var = var;
  if (nkey == 0) fdb->fdb_org = FI_ORG_SEQUENTIAL;
}

void INIT_KDB(KDB* kdb, uint8_t no, uint8_t ord, uint8_t flg, SDB* sdb, uint8_t nseg) {
  // The leading bytes of the template: the key length starts at 0.
  kdb->kdb_len = fm_kdb.kdb_len;
  kdb->kdb_no = no;
  kdb->kdb_ord = ord;
  kdb->kdb_flg = flg;
  kdb->kdb_nseg = nseg;
  kdb->kdb_sdb = sdb;
}

void init_sdb_func(SDB* sdb, uint16_t fld, uint16_t off, uint16_t len, uint8_t type, uint8_t ord) {
  sdb->sdb_fld = fld;
  sdb->sdb_off = off;
  sdb->sdb_len = len;
  sdb->sdb_type = type;
  sdb->sdb_ord = ord;
}

int fm_parse_keys(const char* spec, KDB* kdb, int max_kdb, SDB* sdb, int max_sdb, uint8_t base_flg,
                  uint8_t seg_ord) {
  int nkey = 0, nsdb = 0;
  const char* p = spec;
  for (;;) {
    while (*p == ' ' || *p == '|') ++p;
    if (*p == '\0') return nkey;
    uint8_t flg = base_flg;
    if (std::strncmp(p, "dup ", 4) == 0) {
      flg |= KDB_DUP;
      p += 4;
    } else if (std::strncmp(p, "maint ", 6) == 0) {
      flg = KDB_MAINT;
      p += 6;
    }
    if (nkey == max_kdb) return -1;
    SDB* first = sdb + nsdb;
    uint8_t nseg = 0;
    while (*p != '\0' && *p != '|') {
      char* end;
      unsigned long off = std::strtoul(p, &end, 0);
      unsigned long len = std::strtoul(end + 1, &end, 10);
      uint8_t type = SDB_TEXT;
      if (*end == 'b') {
        type = SDB_BINARY;
        ++end;
      }
      if (nsdb == max_sdb || !fm_key_seg_ok(type, uint16_t(len))) return -1;
      init_sdb_func(&sdb[nsdb++], 0, uint16_t(off), uint16_t(len), type, seg_ord);
      ++nseg;
      p = end;
      while (*p == ' ') ++p;
    }
    INIT_KDB(&kdb[nkey], uint8_t(nkey), '+', flg, first, nseg);
    ++nkey;
  }
}

void fdb_put(uint8_t* out, const FDB& f, const FdbWireRefs& refs) {
  using namespace fdbfmt;
  std::memset(out, 0, kSize);
  const PATH& p = f.fdb_path;
  put_le32(out + kTmpNo, p.path_tmp_no);
  std::memcpy(out + kAp, p.path_ap, 3);
  std::memcpy(out + kVer, p.path_ver, 2);
  std::memcpy(out + kNam, p.path_nam, 8);
  std::memcpy(out + kDb, p.path_db, 3);
  std::memcpy(out + kSrcAp, p.path_src_ap, 3);
  std::memcpy(out + kSrcVer, p.path_src_ver, 2);
  put_u8(out + kPathType, p.path_type);
  std::memcpy(out + kFill, p.path_fill, 2);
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
  PATH& p = f->fdb_path;
  p.path_tmp_no = get_le32(in + kTmpNo);
  std::memcpy(p.path_ap, in + kAp, 3);
  std::memcpy(p.path_ver, in + kVer, 2);
  std::memcpy(p.path_nam, in + kNam, 8);
  std::memcpy(p.path_db, in + kDb, 3);
  std::memcpy(p.path_src_ap, in + kSrcAp, 3);
  std::memcpy(p.path_src_ver, in + kSrcVer, 2);
  p.path_type = get_u8(in + kPathType);
  std::memcpy(p.path_fill, in + kFill, 2);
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

// ---------------------------------------------------------------------------
// Convenience calls

int FM_OPEN(FDB* fdb, uint32_t scope, uint32_t opt, uint8_t acc, uint8_t shr) {
  fdb->fdb_opt = opt;
  fdb->fdb_acc = acc;
  fdb->fdb_shr = shr;
  return fm__open(fdb, scope);
}

int FM_CREATE(FDB* fdb, uint32_t scope, uint32_t size, uint32_t opt, uint8_t acc, uint8_t shr) {
  fdb->fdb_size = size;
  fdb->fdb_opt = opt;
  fdb->fdb_acc = acc;
  fdb->fdb_shr = shr;
  return fm__create(fdb, scope);
}

int FM_CLOSE(ARB* arb, uint32_t opt) {
  if (arb != nullptr) arb->arb_mod = opt;
  return fm__close(arb);
}

ARB* FM_ATTACH(ARB* arb, FAD* fad, uint32_t scope) {
  FAD local = fm_fad;
  if (fad == nullptr) fad = &local;
  fad->fad_arb = nullptr;
  if (!fm__attach(arb, fad, scope)) return nullptr;
  return fad->fad_arb;
}

int FM_SCRATCH(FDB* fdb, uint32_t opt) {
  fdb->fdb_opt = opt;
  return fm__scratch(fdb);
}

uint8_t* fm_read_fast(ARB* arb, uint32_t opt) {
  arb->arb_mod = opt | ARB_NO_COPY;
  return fm_read(arb) ? arb->arb_rec : nullptr;
}

uint8_t* fm_rdnxt_fast(ARB* arb, uint32_t opt) {
  arb->arb_mod = opt | ARB_NO_COPY;
  return fm_rdnxt(arb) ? arb->arb_rec : nullptr;
}

void PROTO_FULL(ARB* arb, uint8_t key_no, uint8_t* rec) {
  arb->arb_key_no = key_no;
  arb->arb_rec = rec;
  arb->arb_partial = nullptr;
}

// ---------------------------------------------------------------------------
// Fatal reports

namespace {
constexpr size_t kStatTextLen = 132;

// The message text of a status, blank-padded to 132 characters. Before the
// message file is open (start-up) the number stands for it, so that the
// report does not raise a second fault of its own.
bool (*g_status_text)(uint32_t stat, char* out, size_t len, const char* module, int line);  // fm_on_status_text

void status_text(uint32_t stat, char (&out)[kStatTextLen], const char* module, int line) {
  if (g_status_text != nullptr && g_status_text(stat, out, kStatTextLen, module, line)) return;
  char tmp[kStatTextLen + 1];
  int n = std::snprintf(tmp, sizeof tmp, "Unknown error code: %u (%s:%d)", unsigned(stat), module, line);
  size_t len = n < 0 ? 0 : std::min(size_t(n), kStatTextLen);
  std::memset(out, ' ', kStatTextLen);
  std::memcpy(out, tmp, len);
}
}  // namespace

void fm_on_status_text(bool (*text)(uint32_t stat, char* out, size_t len, const char* module, int line)) {
  g_status_text = text;
}

void checkstat(uint32_t stat, const char* text, const char* module, int line) {
  char msg[kStatTextLen];
  status_text(stat, msg, module, line);
  std::snprintf(ut_dbg, kUtDbgSize, "%s - %.*s", text, int(kStatTextLen), msg);
  os_sys_err(module, line);
  scope_jump(INVOC_FATAL);
}

void CHECK_FI(uint8_t result, const FDB* fdb, const char* text) {
  if (result != 0) return;
  const PATH& p = fdb->fdb_path;
  std::printf("CHECK_FI - %s\n", text);
  if (std::memcmp(p.path_ap, "0AD", 3) == 0) {
    std::printf("SRC AP : %.*s\nSRC VER: %.*s\nNAME   : %.*s\n", 3, p.path_src_ap, 2, p.path_src_ver, 8, p.path_nam);
  } else if (std::memcmp(p.path_ap, "0LA", 3) == 0 || std::memcmp(p.path_ap, "0SA", 3) == 0) {
    std::printf("AP  : %.*s\nVER : %.*s\nNAME: %.*s\n", 3, p.path_ap, 2, p.path_ver, 8, p.path_nam);
  } else {
    std::printf("DB  : %.*s\nAP  : %.*s\nVER : %.*s\nNAME: %.*s\n", 3, p.path_db, 3, p.path_ap, 2, p.path_ver, 8,
                p.path_nam);
  }
  std::fflush(stdout);
  // A failed open of a system file is reported like any other: the caller
  // has no way on without it.
  std::snprintf(ut_dbg, kUtDbgSize, "%s", std::strerror(int(fdb->fdb_err2)));
  os_sys_err("MACROS.C", __LINE__);
}
