// Process hooks (pihook.h).
#include "procrt/pihook.h"

#include <cstring>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/com.h"
#include "procrt/invoc.h"
#include "procrt/procrt.h"

namespace {

ARB* g_mhook = nullptr;

bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// Reads the record whose key 0 is in `rec`; 1 when found.
int read_key0(ARB* arb, uint8_t* rec) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kHookSize;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_EXACT;
  int ok = fm_read(arb);
  arb->arb_mod = 0;
  return ok;
}

// Every record of `arb` in key-0 order, to `fn`.
template <typename Fn>
void each_record(ARB* arb, Fn fn) {
  // From the lowest key on.
  uint8_t rec[kHookSize] = {};
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kHookSize;
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (!fm_start(arb)) return;
  for (;;) {
    arb->arb_rec = rec;
    arb->arb_rlen = kHookSize;
    if (!fm_rdnxt(arb)) break;
    fn(rec);
  }
}

int write_rec(ARB* arb, uint8_t* rec) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = kHookSize;
  arb->arb_mod = 0;
  return fm_write(arb);
}

}  // namespace

ARB* pi_mhook() {
  if (g_mhook != nullptr) return g_mhook;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_MHOOK_FDB(&f, k, s);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) return nullptr;
  g_mhook = f.fdb_arb;
  fill_mhook(g_mhook);
  return g_mhook;
}

void fill_mhook(ARB* mhook) {
  if (mhook == nullptr) return;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DHOOK_FDB(&f, k, s);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15)) return;
  each_record(f.fdb_arb, [&](const uint8_t* hook) {
    if (!blank(hook + HOOK_USER, 3) && std::memcmp(hook + HOOK_USER, com->com_user_id, 3) != 0) return;
    uint8_t rec[kHookSize];
    std::memcpy(rec, hook, kHookSize);
    write_rec(mhook, rec);
  });
  fm_close(f.fdb_arb);
}

int copy_mhooks(ARB* source, ARB* target) {
  if (source == nullptr || target == nullptr) return 0;
  fm_del_all(target);
  int ok = 1;
  each_record(source, [&](const uint8_t* hook) {
    uint8_t rec[kHookSize];
    std::memcpy(rec, hook, kHookSize);
    if (!write_rec(target, rec)) ok = 0;
  });
  return ok;
}

int pi_get_hooks(ARB* file) { return copy_mhooks(pi_mhook(), file); }
int pi_put_hooks(ARB* file) { return copy_mhooks(file, pi_mhook()); }

void use_hook(PCB* key, const uint8_t* hook, uint8_t* db) {
  std::memcpy(key->invoc + INVOC_AP, hook + HOOK_NEW_AP, 3);
  std::memcpy(key->invoc + INVOC_VER, hook + HOOK_NEW_VER, 2);
  std::memcpy(key->invoc + INVOC_NAME, hook + HOOK_NEW_NAME, 30);
  key->invoc[INVOC_TYPE] = hook[HOOK_NEW_TYPE];
  if (db != nullptr && !blank(hook + HOOK_NEW_DB, 3)) std::memcpy(db, hook + HOOK_NEW_DB, 3);
}

int pi_hook_proc(void* key_pcb, int kind, const uint8_t* db) {
  if (kind != 3 || key_pcb == nullptr) return 0;
  ARB* mhook = pi_mhook();
  if (mhook == nullptr) return 0;
  auto* key = static_cast<PCB*>(key_pcb);
  uint8_t want_db[3];
  if (db != nullptr)
    std::memcpy(want_db, db, 3);
  else
    std::memset(want_db, ' ', 3);
  // The most particular hook first: database and user, then either alone,
  // then neither.
  const bool with_db[4] = {true, false, true, false};
  const bool with_user[4] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    uint8_t rec[kHookSize];
    std::memset(rec, ' ', kHookSize);
    std::memcpy(rec + HOOK_AP, key->invoc + INVOC_AP, 36);
    if (with_db[i]) std::memcpy(rec + HOOK_DB, want_db, 3);
    if (with_user[i]) std::memcpy(rec + HOOK_USER, com->com_user_id, 3);
    if (read_key0(mhook, rec) && rec[HOOK_ACTIVE] == '1') {
      use_hook(key, rec, const_cast<uint8_t*>(db));
      return 1;
    }
  }
  return 0;
}

void pihook_session_start() { g_mhook = nullptr; }
