// Properties (piprop.h): the property file of an application and the
// record operations on it.
//
// Every operation works on a record buffer of its own: the handle's record
// pointer and lengths are put back as they were, so that a handle a process
// reads its ATRIBUTE records through keeps its record area.
#include "dictionary/internal/piprop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"


namespace {

struct PropCache {
  FDB fdb{};
  KDB kdb[2]{};
  SDB sdb[3]{};
  ARB* arb = nullptr;
  uint32_t arb_h = 0;  // its handle: a file manager started again no longer knows it
};
PropCache g;

// Copies a text up to a NUL or n bytes and blank-fills the rest of n.
void fill(uint8_t* dst, const char* src, size_t n) {
  std::memset(dst, ' ', n);
  if (src != nullptr) std::memcpy(dst, src, strnlen(src, n));
}

// The key of a property record.
void key(uint8_t* rec, const char* kind, const uint8_t* name, size_t name_len, const char* prop) {
  std::memset(rec, ' ', kPropSize);
  fill(rec + PROP_KIND, kind, kPropKindLen);
  if (name != nullptr) std::memcpy(rec + PROP_NAME, name, std::min(name_len, kPropNameLen));
  fill(rec + PROP_PROP, prop, kPropPropLen);
}

// The handle's record buffer and lengths, put back when it ends.
class OwnRecord {
 public:
  OwnRecord(ARB* h, uint8_t* rec)
      : h_(h), rec_(h->arb_rec), rlen_(h->arb_rlen), cur_(h->arb_cur_len), key_no_(h->arb_key_no),
        mod_(h->arb_mod) {
    h->arb_rec = rec;
    h->arb_rlen = h->arb_cur_len = kPropSize;
    h->arb_key_no = 0;
    h->arb_key = nullptr;
    h->arb_key_len = 0;
  }
  ~OwnRecord() {
    h_->arb_rec = rec_;
    h_->arb_rlen = rlen_;
    h_->arb_cur_len = cur_;
    h_->arb_key_no = key_no_;
    h_->arb_mod = mod_;
  }
  OwnRecord(const OwnRecord&) = delete;
  OwnRecord& operator=(const OwnRecord&) = delete;

 private:
  ARB* h_;
  uint8_t* rec_;
  uint16_t rlen_, cur_;
  uint8_t key_no_;
  uint32_t mod_;
};

// Reads the record whose key `rec` holds, with a hold when asked.
int read_exact(ARB* h, uint8_t* rec, bool hold) {
  h->arb_rec = rec;
  h->arb_mod = ARB_EXACT | (hold ? ARB_HOLD : 0u);
  h->arb_wait = ARB_WAIT_NONE;
  return fm_read(h);
}

ARB* cache_arb() {
  if (g.arb != nullptr && !(fm_arb_handles.valid(g.arb_h) && fm_arb_handles.get(g.arb_h) == g.arb)) g = PropCache{};
  if (g.arb == nullptr) {
    uint8_t nkey = uint8_t(fm_parse_keys("0:8 12:5|8:4b", g.kdb, 2, g.sdb, 3, 0, ' '));
    INIT_FDB(&g.fdb, FI_KIND_MEM, kPropCacheSize, 0, g.kdb, nkey);
    INIT_UNIQUE_PATH(&g.fdb, "PI", "PR", PATH_TYPE_DATA);
    if (!FM_CREATE(&g.fdb, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
      checkstat(g.fdb.fdb_stat, "pi_get_prop_arb() - property cache", KIVO_MODULE);
    g.arb = g.fdb.fdb_arb;
    g.arb_h = fm_arb_handles.put(g.arb);
  }
  return g.arb;
}

// The cached handle of (application, version, database), or null.
ARB* cached(const uint8_t* rec) {
  ARB* c = cache_arb();
  uint8_t r[kPropCacheSize];
  std::memcpy(r, rec, kPropCacheSize);
  if (!fm_read_exact(c, r, kPropCacheSize)) return nullptr;
  uint32_t handle = get_le32(r + PROP_CACHE_HANDLE);
  return fm_arb_handles.find(handle);
}

void keep(uint8_t* rec, ARB* arb) {
  ARB* c = cache_arb();
  put_le32(rec + PROP_CACHE_HANDLE, fm_arb_handles.put(arb));
  c->arb_rec = rec;
  c->arb_rlen = c->arb_cur_len = kPropCacheSize;
  c->arb_mod = 0;
  fm_write(c);
}

}  // namespace

ARB* pi_get_prop_arb(const char* ap, const char* ver, const char* db, uint32_t scope, const char* src_ap,
                     const char* src_ver) {
  (void)scope;
  uint8_t rec[kPropCacheSize] = {};
  std::memcpy(rec + PROP_CACHE_AP, ap, 3);
  std::memcpy(rec + PROP_CACHE_VER, ver, 2);
  const bool has_db = db != nullptr && ut_not_blank(db, 3);
  if (has_db)
    std::memcpy(rec + PROP_CACHE_DB, db, 3);
  else
    std::memset(rec + PROP_CACHE_DB, ' ', 3);
  // Without a database copy the file is the source application's: two
  // compiled applications never share one.
  fill(rec + PROP_CACHE_SRC_AP, src_ap, 3);
  fill(rec + PROP_CACHE_SRC_VER, src_ver, 2);
  if (ARB* h = cached(rec)) return h;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  if (std::memcmp(ap, "0SA", 3) == 0) {
    INIT_DATRIB_FDB(&f, k, s, "0SA", "00");
  } else {
    INIT_DATRIB_FDB(&f, k, s, src_ap, src_ver);
    if (has_db && !IS_ZUV_AP(ap)) INIT_DB_PATH(&f, db, ap, ver, "ATRIBUTE", PATH_TYPE_DATA);
  }
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return nullptr;
  keep(rec, f.fdb_arb);
  return f.fdb_arb;
}

int pi_get_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop, uint8_t* value) {
  std::memset(value, ' ', kPropValueLen);
  if (h == nullptr) return 0;
  uint8_t rec[kPropSize];
  key(rec, kind, name, name_len, prop);
  OwnRecord own(h, rec);
  if (!read_exact(h, rec, false)) return 0;
  std::memcpy(value, rec + PROP_VALUE, kPropValueLen);
  return 1;
}

int pi_put_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop,
                const uint8_t* value) {
  if (h == nullptr) return 0;
  if (!ut_not_blank(value, kPropValueLen)) return pi_del_prop(h, kind, name, name_len, prop);
  uint8_t rec[kPropSize];
  key(rec, kind, name, name_len, prop);
  OwnRecord own(h, rec);
  bool found = read_exact(h, rec, true) != 0;
  if (!found && h->arb_stat != FI_NOF) return 0;
  std::memcpy(rec + PROP_VALUE, value, kPropValueLen);
  h->arb_rec = rec;
  h->arb_cur_len = kPropSize;
  h->arb_mod = 0;
  return found ? fm_rewrite(h) : fm_write(h);
}

int pi_del_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop) {
  if (h == nullptr) return 0;
  uint8_t rec[kPropSize];
  key(rec, kind, name, name_len, prop);
  OwnRecord own(h, rec);
  if (!read_exact(h, rec, true)) return h->arb_stat == FI_NOF ? 1 : 0;
  h->arb_mod = 0;
  return fm_del(h);
}

int pi_move_prop(ARB* h, const char* kind, const uint8_t* new_name, size_t name_len, const char* prop,
                 const uint8_t* old_name) {
  if (h == nullptr) return 0;
  uint8_t rec[kPropSize];
  key(rec, kind, old_name, name_len, prop);
  uint8_t object[kPropKindLen + kPropNameLen];
  std::memcpy(object, rec, sizeof object);
  OwnRecord own(h, rec);
  // The property names first: a record that gets its new name moves in key
  // order, before or after the old name's records still to be read.
  std::vector<std::array<uint8_t, kPropPropLen>> props;
  h->arb_mod = 0;
  if (fm_start(h)) {
    for (;;) {
      h->arb_rec = rec;
      h->arb_mod = 0;
      if (!fm_rdnxt(h) || std::memcmp(rec, object, sizeof object) != 0) break;
      std::array<uint8_t, kPropPropLen> p;
      std::memcpy(p.data(), rec + PROP_PROP, kPropPropLen);
      props.push_back(p);
    }
  }
  for (const auto& p : props) {
    std::memset(rec, ' ', kPropSize);
    std::memcpy(rec, object, sizeof object);
    std::memcpy(rec + PROP_PROP, p.data(), kPropPropLen);
    if (!read_exact(h, rec, true)) return 0;
    std::memset(rec + PROP_NAME, ' ', kPropNameLen);
    if (new_name != nullptr) std::memcpy(rec + PROP_NAME, new_name, std::min(name_len, kPropNameLen));
    h->arb_rec = rec;
    h->arb_cur_len = kPropSize;
    h->arb_mod = 0;
    if (!fm_rewrite(h)) return 0;
  }
  return 1;
}

int pi_get_sa_prop(const char* kind, const uint8_t* key_val, size_t key_len, const char* prop, uint8_t* out,
                   size_t out_len) {
  // A handle of its own for the one read: the callers keep what they read.
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DATRIB_FDB(&f, k, s, "0SA", "00");
  ARB* h = FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15) ? f.fdb_arb : nullptr;
  uint8_t value[kPropValueLen];
  int found = pi_get_prop(h, kind, key_val, key_len, prop, value);
  if (h != nullptr) FM_CLOSE(h, 0);
  std::memset(out, ' ', out_len);
  std::memcpy(out, value, std::min(out_len, kPropValueLen));
  return found;
}

void piprop_session_start() { g = PropCache{}; }
