// Process hooks (pihook.h).
#include "procrt/internal/pihook.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"

namespace {

// The session's table (MHOOK): records by their key 0 (the first 42
// bytes), so that iteration is in key order. Kept in module state rather
// than in a memory file so that it outlives no file manager it was made by.
struct HookTable {
  bool filled = false;
  std::map<std::string, std::array<uint8_t, kHookSize>> recs;
};
HookTable g;

constexpr size_t kKey0Len = HOOK_NEW_AP;

bool blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

std::string key0(const uint8_t* rec) { return std::string(reinterpret_cast<const char*>(rec), kKey0Len); }

void put(const uint8_t* rec) {
  std::array<uint8_t, kHookSize> r;
  std::memcpy(r.data(), rec, kHookSize);
  g.recs[key0(rec)] = r;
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

HookTable& table() {
  if (!g.filled) {
    g.filled = true;
    fill_mhook();
  }
  return g;
}

}  // namespace

void fill_mhook() {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DHOOK_FDB(&f, k, s);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15)) return;
  each_record(f.fdb_arb, [](const uint8_t* hook) {
    if (!blank(hook + HOOK_USER, 3) && std::memcmp(hook + HOOK_USER, com->com_user_id, 3) != 0) return;
    put(hook);
  });
  fm_close(f.fdb_arb);
}

int pi_get_hooks(ARB* file) {
  if (file == nullptr) return 0;
  HookTable& t = table();
  fm_del_all(file);
  int ok = 1;
  for (auto& [key, r] : t.recs) {
    uint8_t rec[kHookSize];
    std::memcpy(rec, r.data(), kHookSize);
    file->arb_rec = rec;
    file->arb_rlen = file->arb_cur_len = kHookSize;
    file->arb_mod = 0;
    if (!fm_write(file)) ok = 0;
  }
  return ok;
}

int pi_put_hooks(ARB* file) {
  if (file == nullptr) return 0;
  HookTable& t = table();
  t.recs.clear();
  each_record(file, [](const uint8_t* hook) { put(hook); });
  return 1;
}

size_t pi_hook_count() { return table().recs.size(); }

void use_hook(PCB* key, const uint8_t* hook, uint8_t* db) {
  std::memcpy(key->invoc + INVOC_AP, hook + HOOK_NEW_AP, 3);
  std::memcpy(key->invoc + INVOC_VER, hook + HOOK_NEW_VER, 2);
  std::memcpy(key->invoc + INVOC_NAME, hook + HOOK_NEW_NAME, 30);
  key->invoc[INVOC_TYPE] = hook[HOOK_NEW_TYPE];
  if (db != nullptr && !blank(hook + HOOK_NEW_DB, 3)) std::memcpy(db, hook + HOOK_NEW_DB, 3);
}

int pi_hook_proc(void* key_pcb, int kind, const uint8_t* db) {
  if (kind != 3 || key_pcb == nullptr) return 0;
  HookTable& t = table();
  if (t.recs.empty()) return 0;
  auto* key = static_cast<PCB*>(key_pcb);
  uint8_t want_db[3];
  if (db != nullptr)
    std::memcpy(want_db, db, 3);
  else
    std::memset(want_db, ' ', 3);
  // The most particular hook first: database and user, then the user's
  // for any database, then the database's for any user, then neither.
  const bool with_db[4] = {true, false, true, false};
  const bool with_user[4] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    uint8_t probe[kKey0Len];
    std::memset(probe, ' ', kKey0Len);
    std::memcpy(probe + HOOK_AP, key->invoc + INVOC_AP, 36);
    if (with_db[i]) std::memcpy(probe + HOOK_DB, want_db, 3);
    if (with_user[i]) std::memcpy(probe + HOOK_USER, com->com_user_id, 3);
    auto it = t.recs.find(key0(probe));
    if (it != t.recs.end() && it->second[HOOK_ACTIVE] == '1') {
      use_hook(key, it->second.data(), const_cast<uint8_t*>(db));
      return 1;
    }
  }
  return 0;
}

void pihook_session_start() { g = HookTable{}; }
