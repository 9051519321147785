// Dictionary look-ups (pidict.h): each reader opens the file through its
// descriptor (filemgr/internal/sysfdb.h), reads by key and closes it again (the
// PROCESS and log profile files stay open once opened); the
// caches keep the last answer of each reader, a miss too where the reader
// remembers one. Identity records are kept as stored: their password is
// unscrambled only into the caller's buffer.
#include "dictionary/internal/pidict.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "dictionary/internal/pidict_state.h"

using namespace pidict_state;

namespace pidict_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint8_t kRecNo = 0xFF;  // read record 1 of a one-record file
constexpr size_t kCfiKeyLen = 11;  // key 0 of a compiled file record: application and file name

uint32_t g_opens = 0;

// A dictionary file while one reader uses it.
struct DictFile {
  FDB fdb;
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
};

int dict_open(FDB* f, uint32_t scope) {
  ++g_opens;
  return FM_OPEN(f, scope, FI_OPT_NO_SYSDIR, 1, 15);
}

// Closes a reader's file; a failed close is fatal with the reader's text.
void dict_close(ARB* arb, const char* fatal) {
  arb->arb_mod = 0;
  if (!FM_CLOSE(arb, 0) && fatal != nullptr) checkstat(arb->arb_stat, fatal, kModule);
}

// Reads into rec the record whose key `key_no` is set in rec (kRecNo:
// record 1). 1 found, 0 not.
int dict_get(ARB* arb, uint8_t* rec, uint16_t len, uint8_t key_no) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  if (key_no == kRecNo) {
    arb->arb_rel_no = 1;
  } else {
    arb->arb_key_no = key_no;
  }
  arb->arb_mod = ARB_EXACT;
  int ok = fm_read(arb);
  arb->arb_mod = 0;
  return ok;
}

// Opens, reads one record by key 0 (or record 1) and closes. 1 found, 0
// missing, -1 the file could not be opened.
int dict_read(FDB* f, uint32_t scope, uint8_t* rec, uint16_t len, uint8_t key_no, const char* close_fatal) {
  if (!dict_open(f, scope)) return -1;
  int ok = dict_get(f->fdb_arb, rec, len, key_no);
  dict_close(f->fdb_arb, close_fatal);
  return ok;
}

bool blank(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != ' ') return false;
  return true;
}


OneRec<kDapSize> g_dap;
OneRec<kDdbSize> g_ddb;
OneRec<kDdbxapSize> g_ddbxap;
OneRec<kDprofSize> g_dprof;
OneRec<kDusrSize> g_dusr;
OneRec<kDsysparmSize> g_dsysparm;
OneRec<kDlogprofSize> g_dlogprof;
OneRec<kDidentSize> g_dident;
std::map<std::string, std::array<uint8_t, kDparmSize>> g_dparm;
ARB* g_logprof_arb = nullptr;  // the log profiles' file, open once read
// The PROCESS file of each application and version a process record was
// read from, open for the session (application + version -> handle).
std::map<std::string, ARB*> g_dproc_arb;
uint32_t g_dproc_start = 0;  // the file manager's start they belong to

std::string key_of(const void* a, size_t n) { return std::string(static_cast<const char*>(a), n); }

}  // namespace

namespace pidict_state {
// The record of key 0 that `probe` holds the key fields of: from the cache
// when it holds the key (a remembered miss too when `misses`), else read
// from the file into the cache.
template <size_t N>
const uint8_t* cached_read(OneRec<N>& c, const std::string& key, bool misses, void (*init)(FDB*, KDB*, SDB*),
                           const uint8_t* probe, const char* close_fatal) {
  if (c.key == key && (c.found || misses)) return c.answer();
  c.clear();
  DictFile d;
  init(&d.fdb, d.kdb, d.sdb);
  uint8_t rec[N];
  std::memcpy(rec, probe, N);
  int r = dict_read(&d.fdb, com->com_scope_lvl, rec, N, 0, close_fatal);
  if (r != 1 && !misses) return nullptr;
  c.key = key;
  c.found = r == 1;
  if (c.found) std::memcpy(c.rec.data(), rec, N);
  return c.answer();
}
}  // namespace

const uint8_t* pi_get_dap(const char* ap, const char* ver) {
  uint8_t probe[kDapSize];
  std::memset(probe, ' ', sizeof probe);
  std::memcpy(probe + 4, ap, 3);
  std::memcpy(probe + 7, ver, 2);
  return cached_read(g_dap, key_of(ap, 3) + key_of(ver, 2), false, INIT_DAP_FDB, probe, nullptr);
}

const uint8_t* pi_get_ddb(const char* db) {
  if (db == nullptr || blank(db, 3)) return nullptr;
  uint8_t probe[kDdbSize];
  std::memset(probe, ' ', sizeof probe);
  std::memcpy(probe, db, 3);
  return cached_read(g_ddb, key_of(db, 3), true, INIT_DDB_FDB, probe, "db close failed");
}

const uint8_t* pi_get_ddbxap(const char* db, const char* ap) {
  if (db == nullptr) {
    g_ddbxap.clear();
    return nullptr;
  }
  uint8_t probe[kDdbxapSize];
  std::memset(probe, ' ', sizeof probe);
  std::memcpy(probe, db, 3);
  std::memcpy(probe + 3, ap, 3);
  return cached_read(g_ddbxap, key_of(db, 3) + key_of(ap, 3), false, INIT_DDBXAP_FDB, probe, "ddbxap close failed");
}

const uint8_t* pi_get_dparm(const char* ap, const char* ver) {
  FDB f;
  INIT_DPARM_FDB(&f, ap, ver);
  std::array<uint8_t, kDparmSize> rec{};
  if (dict_read(&f, com->com_scope_lvl, rec.data(), kDparmSize, kRecNo, "dparm close failed") != 1) return nullptr;
  auto& kept = g_dparm[key_of(ap, 3) + key_of(ver, 2)];
  kept = rec;
  return kept.data();
}

const uint8_t* pi_get_dprof(const uint8_t* name, const char* db, const uint8_t* dusr) {
  if (blank(name, 30) && (dusr == nullptr || dusr[kDusrAdmin] == '1')) return nullptr;
  std::string key = key_of(name, 30) + key_of(db, 3);
  if (g_dprof.key == key) return g_dprof.answer();
  g_dprof.clear();
  DictFile d;
  INIT_DPROF_FDB(&d.fdb, d.kdb, d.sdb);
  // An installation without a PROFILE file has no profile records: the
  // answer is the one for a missing record. Any other failure is fatal.
  const bool opened = dict_open(&d.fdb, com->com_scope_lvl) != 0;
  if (!opened && d.fdb.fdb_stat != FI_FILE_NOT_FOUND && d.fdb.fdb_stat != FI_NOT_IN_DICT)
    checkstat(d.fdb.fdb_stat, "dprof open failed", kModule);
  uint8_t* rec = g_dprof.rec.data();
  std::memset(rec, ' ', kDprofSize);
  std::memcpy(rec, name, 30);
  std::memcpy(rec + kDprofDb, db, 3);
  int ok = opened && dict_get(d.fdb.fdb_arb, rec, kDprofSize, 0);
  if (opened && !ok) {
    std::memset(rec, ' ', kDprofSize);
    std::memcpy(rec, name, 30);
    ok = dict_get(d.fdb.fdb_arb, rec, kDprofSize, 0);
  }
  if (opened) dict_close(d.fdb.fdb_arb, "dprof close failed");
  if (!ok) {
    // No profile of that name: one with no rights.
    std::memset(rec, 0, kDprofSize);
    std::memcpy(rec, name, 30);
    std::memcpy(rec + kDprofDb, db, 3);
  }
  g_dprof.key = key;
  g_dprof.found = true;
  return g_dprof.answer();
}

const uint8_t* pi_get_dusr(const char* user_id) {
  std::string key = key_of(user_id, 3);
  if (g_dusr.found && g_dusr.key == key) return g_dusr.answer();
  g_dusr.clear();
  uint8_t rec[kDusrSize];
  ++g_opens;
  if (ut_read_user(user_id, nullptr, 0, rec) != UT_USR_FOUND) return nullptr;
  std::memcpy(g_dusr.rec.data(), rec, kDusrSize);
  g_dusr.key = key;
  g_dusr.found = true;
  return g_dusr.answer();
}

const uint8_t* pi_get_dsysparm() {
  if (!g_dsysparm.key.empty()) return g_dsysparm.answer();
  FDB f;
  INIT_DSYSPARM_FDB(&f);
  uint8_t rec[kDsysparmSize];
  std::memset(rec, ' ', sizeof rec);
  g_dsysparm.key = "read";
  g_dsysparm.found = dict_read(&f, com->com_scope_lvl, rec, kDsysparmSize, kRecNo, nullptr) == 1;
  if (g_dsysparm.found) std::memcpy(g_dsysparm.rec.data(), rec, kDsysparmSize);
  return g_dsysparm.answer();
}

void pi_clr_dsysparm() { g_dsysparm.clear(); }

int pi_get_dlogprof(uint8_t* buf, const uint8_t* name) {
  std::string key = key_of(name, 30);
  if (g_dlogprof.found && g_dlogprof.key == key) {
    std::memcpy(buf, g_dlogprof.rec.data(), kDlogprofSize);
    return 1;
  }
  g_dlogprof.clear();
  if (g_logprof_arb == nullptr) {
    DictFile d;
    INIT_DLOGPROF_FDB(&d.fdb, d.kdb, d.sdb);
    if (!dict_open(&d.fdb, com->com_gbl_scope)) return 0;
    g_logprof_arb = d.fdb.fdb_arb;
  }
  uint8_t* rec = g_dlogprof.rec.data();
  std::memset(rec, ' ', kDlogprofSize);
  std::memcpy(rec, name, 30);
  if (!dict_get(g_logprof_arb, rec, kDlogprofSize, 0)) return 0;
  g_dlogprof.key = key;
  g_dlogprof.found = true;
  std::memcpy(buf, rec, kDlogprofSize);
  return 1;
}

int pi_get_dlogevents(AuditStream* stream, const uint8_t* logprof) {
  DictFile d;
  INIT_DLOGEVENT_FDB(&d.fdb, d.kdb, d.sdb);
  if (!dict_open(&d.fdb, com->com_scope_lvl)) return 1;
  ARB* arb = d.fdb.fdb_arb;
  uint8_t rec[kDlogeventSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, logprof, 30);
  rec[30] = 0;
  arb->arb_rec = rec;
  arb->arb_rlen = kDlogeventSize;
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_rec = rec;
      arb->arb_mod = 0;
      if (!fm_rdnxt(arb) || std::memcmp(rec, logprof, 30) != 0) break;
      uint8_t ev = rec[30];
      uint8_t sw = rec[31];
      if (ev == AUDIT_READ || ev == AUDIT_PRIV_GRANTED) stream->sw[ev] = sw == '1';
      else if (ev >= AUDIT_INSERT && ev <= AUDIT_PRIV_REFUSED) stream->sw[ev] = sw != '0';
    }
  }
  dict_close(arb, nullptr);
  return 1;
}

namespace pidict_state {
// An identity record is active when its flag is '1' and it has not
// expired before today.
bool ident_active(const uint8_t* rec) {
  if (rec[kDidentActive] != '1') return false;
  uint32_t expiry = get_le32(rec + kDidentExpiry);
  if (expiry == 0xFFFFFFFFu) return true;
  uint8_t now[8];
  ss_time(now);
  return expiry >= get_le32(now);
}

// The caller's clear password from a stored identity record.
void ident_password(const uint8_t* rec, char* out) {
  char clear[kDidentPwdLen];
  ut_decrypt_pwd(clear, sizeof clear, reinterpret_cast<const char*>(rec + kDidentDb), rec + kDidentPwd,
                 kDidentPwdLen);
  std::memcpy(out, clear, kDidentPwdLen);
  OPENSSL_cleanse(clear, sizeof clear);
}
}  // namespace

const uint8_t* pi_get_dident(const uint8_t* identity, uint16_t kind, const char* db, char* pwd_out) {
  uint8_t kb[2];
  put_le16(kb, kind);
  std::string key = key_of(identity, 30) + key_of(kb, 2) + key_of(db, 3);
  if (g_dident.key != key) {
    g_dident.clear();
    DictFile d;
    INIT_DIDENT_FDB(&d.fdb, d.kdb, d.sdb);
    if (!dict_open(&d.fdb, com->com_scope_lvl)) return nullptr;
    uint8_t* rec = g_dident.rec.data();
    bool ok = false;
    for (int pass = 0; pass < 2 && !ok; ++pass) {
      std::memset(rec, ' ', kDidentSize);
      std::memcpy(rec, identity, 30);
      put_le16(rec + kDidentKind, kind);
      if (pass == 0) std::memcpy(rec + kDidentDb, db, 3);
      ok = dict_get(d.fdb.fdb_arb, rec, kDidentSize, 0) && ident_active(rec);
    }
    dict_close(d.fdb.fdb_arb, nullptr);
    g_dident.key = key;
    g_dident.found = ok;
    if (!ok) OPENSSL_cleanse(rec, kDidentSize);
  }
  if (!g_dident.found) return nullptr;
  ident_password(g_dident.rec.data(), pwd_out);
  return g_dident.answer();
}

namespace pidict_state {
// The PROCESS file of (ap, ver), opened at the global scope level on its
// first use and kept; null when it does not open.
ARB* dproc_file(const std::string& key, const char* ap, const char* ver) {
  if (g_dproc_start != fm_starts) {  // the file manager started anew: its handles are gone
    g_dproc_arb.clear();
    g_dproc_start = fm_starts;
  }
  auto it = g_dproc_arb.find(key);
  if (it != g_dproc_arb.end()) return it->second;
  DictFile d;
  INIT_DPROC_FDB(&d.fdb, d.kdb, d.sdb, ap, ver);
  if (!dict_open(&d.fdb, com->com_gbl_scope)) return nullptr;
  g_dproc_arb[key] = d.fdb.fdb_arb;
  return d.fdb.fdb_arb;
}

void forget_dproc_file(const std::string& key) {
  auto it = g_dproc_arb.find(key);
  if (it == g_dproc_arb.end()) return;
  dict_close(it->second, nullptr);
  g_dproc_arb.erase(it);
}
}  // namespace

int pi_get_dproc(uint8_t* buf, const char* ap, const char* ver, uint8_t type, const uint8_t* name) {
  // Each read goes to the file through its kept handle, so a record another
  // session changed is read as it now stands. A miss reads once more through
  // a new open, so that a file put in place of the one kept is seen too.
  const std::string key = key_of(ap, 3) + key_of(ver, 2);
  uint8_t rec[kDprocSize];
  for (int pass = 0; pass < 2; ++pass) {
    ARB* arb = dproc_file(key, ap, ver);
    if (arb == nullptr) return 0;
    std::memset(rec, ' ', sizeof rec);
    rec[0] = type;
    std::memcpy(rec + 1, name, 30);
    if (dict_get(arb, rec, kDprocSize, 0)) {
      std::memcpy(buf, rec, kDprocSize);
      return 1;
    }
    forget_dproc_file(key);
  }
  return 0;
}

int pi_read_design(PiDesignInit init, const char* ap, const char* ver, uint8_t* rec, uint16_t len,
                   const char* close_fatal, uint32_t* status) {
  DictFile d;
  init(&d.fdb, d.kdb, d.sdb, ap, ver);
  // The design files are the dictionary itself: their own dates are not
  // looked up.
  ++g_opens;
  if (!FM_OPEN(&d.fdb, com->com_frm_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    if (status != nullptr) *status = d.fdb.fdb_stat;
    return -1;
  }
  int ok = dict_get(d.fdb.fdb_arb, rec, len, 0);
  if (!ok && status != nullptr) *status = d.fdb.fdb_arb->arb_stat;
  dict_close(d.fdb.fdb_arb, close_fatal);
  return ok;
}

int pi_each_dres(const char* ap, const char* ver, const uint8_t* name, const std::function<bool(const uint8_t*)>& each) {
  DictFile d;
  INIT_DRES_FDB(&d.fdb, d.kdb, d.sdb, ap, ver);
  ++g_opens;
  if (!FM_OPEN(&d.fdb, com->com_frm_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return -1;
  ARB* a = d.fdb.fdb_arb;
  // A named resource's records start at (-1, 255, name, 255, zeros) and
  // follow one another by slot.
  std::vector<uint8_t> rec(kDresSize, ' ');
  put_le32(rec.data(), 0xFFFFFFFFu);
  rec[4] = 255;
  std::memcpy(rec.data() + kDresName, name, 30);
  rec[35] = 255;
  std::memset(rec.data() + 36, 0, 6);
  std::memset(rec.data() + 44, 0, 13);
  std::memset(rec.data() + 60, 0, 5);
  a->arb_rec = rec.data();
  a->arb_rlen = a->arb_cur_len = kDresSize;
  a->arb_key_no = 0;
  a->arb_mod = 0;
  for (int ok = fm_read(a); ok; ok = fm_rdnxt(a)) {
    if (get_le32(rec.data()) != 0xFFFFFFFFu || std::memcmp(rec.data() + kDresName, name, 30) != 0) break;
    if (!each(rec.data())) break;
  }
  dict_close(a, nullptr);
  return 1;
}

int pi_read_dres(const char* ap, const char* ver, const uint8_t* name, uint8_t slot, uint8_t* rec) {
  int found = 0;
  int opened = pi_each_dres(ap, ver, name, [&](const uint8_t* r) {
    if (r[kDresSlot] != slot) return true;
    std::memcpy(rec, r, kDresSize);
    found = 1;
    return false;
  });
  return opened < 0 ? -1 : found;
}

int pi_get_dform(uint8_t* buf, const uint8_t* name) {
  DictFile d;
  INIT_DFORM_FDB(&d.fdb, d.kdb, d.sdb);
  uint8_t rec[kDformSize];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, name, 10);
  if (dict_read(&d.fdb, com->com_proc_scope, rec, kDformSize, 0, nullptr) != 1) return 0;
  std::memcpy(buf, rec, kDformSize);
  return 1;
}

int pi_allow_dsgn(const char* ap, const char* ver) {
  if (std::memcmp(ap, "0LC", 3) == 0 && std::memcmp(ver, "00", 2) == 0) return 0;
  const uint8_t* dap = pi_get_dap(ap, ver);
  uint8_t flag = dap != nullptr ? dap[kDapDesign] : ' ';
  if (flag == '0') return 0;
  if (flag == '1') return 1;
  const uint8_t* sp = pi_get_dsysparm();
  return sp != nullptr && sp[kDsysparmDesign] == '0' ? 0 : 1;
}

namespace pidict_state {
// A record of one of a module's sub-files by one of its keys, read without copy.
const uint8_t* em_rec_by_key(const uint8_t* em, EmSub sub, uint8_t key_no, uint8_t* key, size_t key_len) {
  ARB* arb = em != nullptr ? emrec_arb(em, em_handle_off(sub)) : nullptr;
  if (arb == nullptr) return nullptr;
  arb->arb_key_no = key_no;
  arb->arb_key = key;
  arb->arb_key_len = uint16_t(key_len);
  const uint8_t* rec = fm_read_fast(arb, ARB_EXACT | ARB_KEY_AREA);
  arb->arb_key = nullptr;
  arb->arb_key_len = 0;
  arb->arb_mod = 0;
  return rec;
}
const uint8_t* cfi_by_key(const uint8_t* em, uint8_t key_no, uint8_t* key, size_t key_len) {
  return em_rec_by_key(em, EMS_CFI, key_no, key, key_len);
}
// Application (3) and an area code (u32): the key of several sub-files.
const uint8_t* by_ap_code(const uint8_t* em, EmSub sub, uint8_t key_no, const char* ap, uint32_t code) {
  uint8_t k[7];
  std::memcpy(k, ap, 3);
  put_le32(k + 3, code);
  return em_rec_by_key(em, sub, key_no, k, sizeof k);
}
}  // namespace

const uint8_t* pi_get_cfi(const uint8_t* em, const uint8_t* key) {
  uint8_t k[kCfiKeyLen];
  std::memcpy(k, key, sizeof k);
  return cfi_by_key(em, 0, k, sizeof k);
}

const uint8_t* pi_get_cfi_hdl(const uint8_t* em, const char* ap, uint32_t hdl_area) {
  return by_ap_code(em, EMS_CFI, 3, ap, hdl_area);
}

const uint8_t* pi_get_cfi_rec(const uint8_t* em, const char* ap, uint32_t rec_area) {
  return by_ap_code(em, EMS_CFI, 2, ap, rec_area);
}

const uint8_t* pi_get_cfld_area(const uint8_t* em, const char* ap, uint32_t area) {
  return by_ap_code(em, EMS_CFLD, 1, ap, area);
}

const uint8_t* pi_get_cfld(const uint8_t* em, const char* ap, const char* name22) {
  uint8_t k[3 + 22];
  std::memcpy(k, ap, 3);
  std::memcpy(k + 3, name22, 22);
  return em_rec_by_key(em, EMS_CFLD, 0, k, sizeof k);
}

const uint8_t* pi_get_cap(const uint8_t* em, const char* ap) {
  uint8_t k[3];
  std::memcpy(k, ap, 3);
  return em_rec_by_key(em, EMS_CAP, 0, k, sizeof k);
}

uint32_t pidict_open_count() { return g_opens; }
