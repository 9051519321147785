// The session's resource cache (plres.h).
#include "procrt/internal/plres.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/pifile.h"
#include "procrt/internal/pires.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plres_state.h"

using namespace plres_state;

namespace plres_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr int kSlots = kWdgtResSlots;
// Compared with the widget's flag byte in names_resource; a widget carrying it counts as having no
// resource even when its name field is filled.
constexpr uint8_t kNoResource = 'Z';  // a widget's resource flag: none

UniqueFile g_log;
// Set before the open is tried, so an unset variable or a failed open is not tried again by later
// trace calls.
bool g_log_opened = false;

// The cache file and the reference list of each module that uses cached
// resources.
PiKeptFile g_cache;
MmPool* g_pool = nullptr;
// Cache entries and widget slots store these handles rather than pointers, which fits an address
// into a u32 field and lets a stale one be told by valid().
HandleTable<uint8_t> g_bodies("resource bodies");
// Keyed by the address of the module's header. The entry has to go, through uncache_em_resources,
// before that memory is freed; otherwise a later module at the same address would inherit the
// list.
std::map<const uint8_t*, PiKeptFile> g_lists;

// Adds no line end of its own: some callers leave the line open and the next call finishes it with
// the outcome. Without a log it returns before formatting anything.
__attribute__((format(printf, 1, 2))) void trace(const char* fmt, ...) {
  std::FILE* f = pl_log();
  if (f == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(f, fmt, ap);
  va_end(ap);
  std::fflush(f);
}

const char* text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Both kinds of file share the cache's record layout, so a cache record can be written into a
// module's list as it is. A list also takes a unique path, which keeps the lists of several
// modules apart. It stays open after creation.
PiKeptFile create_file(bool module_list, const char* fail) {
  FDB f{};
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_CRES_CACHE_FDB(&f, k, s);
  if (module_list) INIT_UNIQUE_PATH(&f, "EM", "CR", PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) {
    checkstat(f.fdb_stat, fail, kModule, __LINE__);
  }
  return pi_keep_file(f.fdb_arb);
}

// Creates the cache on first use, and again when the kept file is no longer live. The result can
// still be null when the creation failed.
ARB* cache_arb() {
  if (g_cache.live() == nullptr) create_res_cache();
  return g_cache.live();
}

MmPool* pool() {
  if (g_pool == nullptr) g_pool = mm_create_pool(" RESCACHE  ", com->com_gbl_scope, 0);
  return g_pool;
}

// Reads the record of the key in rec (kResCacheSize bytes) into rec,
// held for a rewrite or delete when `hold`: 1 or 0.
int read_entry(ARB* a, uint8_t* rec, bool hold) {
  // The same buffer supplies the key and receives the record, so the caller fills in the key
  // first, as entry_key does.
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = kResCacheSize;
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT | (hold ? +ARB_HOLD : 0);
  int ok = fm_read(a);
  // Cleared so that the next operation on this ARB does not inherit the exact or hold modifier.
  a->arb_mod = 0;
  return ok;
}

int write_entry(ARB* a, uint8_t* rec) { return fm_put_rec(a, rec, kResCacheSize); }

void entry_key(uint8_t* rec, const char* ap, const char* ver, const uint8_t* name) {
  // Zeroing also sets the body handles and the count: a new entry starts with no bodies and no
  // references.
  std::memset(rec, 0, kResCacheSize);
  std::memcpy(rec + RCACHE_AP, ap, 3);
  std::memcpy(rec + RCACHE_VER, ver, 2);
  std::memcpy(rec + RCACHE_NAME, name, 30);
}

// Calls `fn` with each record of a cache-layout file in key order.
template <class Fn>
void each_entry(ARB* a, Fn fn) {
  // One buffer serves the whole walk, so what fn is given lasts only until the next read; a
  // callback that needs the record longer, or wants to change it, copies it.
  uint8_t rec[kResCacheSize];
  a->arb_key_no = 0;
  for (int first = 1;; first = 0) {
    a->arb_rec = rec;
    a->arb_rlen = a->arb_cur_len = kResCacheSize;
    a->arb_mod = first ? +ARB_FIRST : 0;
    if (!(first ? fm_read(a) : fm_rdnxt(a))) break;
    a->arb_mod = 0;
    fn(static_cast<const uint8_t*>(rec));
  }
  // A first read that fails, as on an empty file, leaves the loop with ARB_FIRST still set.
  a->arb_mod = 0;
}

uint8_t* slot_at(uint8_t* widget, int kind) { return widget + WDGT_RES + kind * kWdgtResSlotSize; }

// Slot layout: u32 address, u16 source, state byte, zero byte. For a slot in the cache state the
// address is a handle of g_bodies.
void set_slot(uint8_t* widget, int kind, uint32_t addr, uint16_t source, uint8_t state) {
  uint8_t* s = slot_at(widget, kind);
  put_le32(s, addr);
  put_le16(s + 4, source);
  s[6] = state;
  s[7] = 0;
}

void clear_slots(uint8_t* widget) {
  for (int k = 0; k < kSlots; ++k) set_slot(widget, k, 0, 0, kResSlotEmpty);
}

// A body of n bytes from the pool, under a new handle.
uint32_t new_body(const uint8_t* from, size_t n) {
  // The bytes are copied into the session's pool, so the body outlives the module record or the
  // local buffer it came from.
  auto* b = static_cast<uint8_t*>(mm_alloc(pool(), n));
  std::memcpy(b, from, n);
  return g_bodies.put(b);
}

// Takes 0 (a kind without a body) and handles already released without harm. The memory is freed
// first, since the pointer can be had only while the handle is still valid.
void free_body(uint32_t h) {
  if (h == 0 || !g_bodies.valid(h)) return;
  mm_free(g_bodies.get(h));
  g_bodies.release(h);
}

// Whether the widget names a resource: a name (neither blank nor zeros),
// and a flag other than "Z".
bool names_resource(const uint8_t* widget) {
  const uint8_t* name = widget + WDGT_RES_NAME;
  return widget[WDGT_RES_KIND] != kNoResource && !ut_is_blank(name, 30) && !ut_is_all(name, 0, 30);
}

// The version a module's resources are kept under.
const char* res_version(const uint8_t* em) {
  return IS_ZUV_AP(text(em + EM_AP)) ? "00" : text(em + EM_VER);
}

// Deletes a held entry with its bodies.
void delete_res_cache(ARB* a, const uint8_t* rec) {
  // The handles exist nowhere but in the record, so the bodies are freed from the copy in rec. The
  // caller must have read the entry with hold, for fm_del works on the ARB's current record.
  for (int k = 0; k < kSlots; ++k) free_body(get_le32(rec + RCACHE_BODY + 4 * k));
  if (!fm_del(a)) checkstat(a->arb_stat, "cache delete failed", kModule, __LINE__);
}

}  // namespace

std::FILE* pl_log() {
  if (!g_log_opened) {
    g_log_opened = true;
    if (const char* path = std::getenv("KIVO_PL_LOG")) g_log.reset(ss_fopen_private_as_user(path, false));
  }
  return g_log.get();
}

int create_res_cache() {
  (void)pl_log();
  if (g_cache.live() == nullptr) {
    g_cache = create_file(false, "Can't create resource cache");
    g_lists.clear();  // lists of another file-manager session
  }
  return g_cache.live() != nullptr;
}

int find_res_cache(const char* ap, const char* ver, const uint8_t* name, uint8_t* entry) {
  ARB* a = cache_arb();
  if (a == nullptr) return 0;
  entry_key(entry, ap, ver, name);
  return read_entry(a, entry, false);
}

// The module's list acts as a set, so the count is of modules, not of widgets. If three widgets of
// one module name the same resource, the first write succeeds and takes the count from 0 to 1, and
// the other two return 1 at the failed write; a second module then makes it 2.
int add_cache_reference_to_em(uint8_t* em, const uint8_t* entry) {
  trace("add_cache_reference_to_em - adding %3.3s:%-30.30s to EM %3.3s:%-30.30s", text(entry + RCACHE_AP),
        text(entry + RCACHE_NAME), text(em + EM_AP), text(em + EM_PROC_NAME));
  PiKeptFile& file = g_lists[em];
  if (file.live() == nullptr) file = create_file(true, "can't create EM-specific resource cache");
  ARB* list = file.live();
  if (list == nullptr) {
    // The lookup above inserted an empty element; it is removed so that the map holds no module
    // without a list.
    g_lists.erase(em);
    return 0;
  }
  uint8_t key[kResCacheSize];
  std::memcpy(key, entry, kResCacheSize);
  if (!write_entry(list, key)) {
    trace("already referenced by the EM\n");
    return 1;
  }
  ARB* a = cache_arb();
  uint8_t rec[kResCacheSize];
  std::memcpy(rec, entry, kResCacheSize);
  // Read again under hold: the rewrite needs the held record, and the count in the caller's copy
  // may be out of date.
  if (!read_entry(a, rec, true)) {
    checkstat(a->arb_stat, "cache read failed", kModule, __LINE__);
    return 0;
  }
  uint32_t count = get_le32(rec + RCACHE_COUNT) + 1;
  put_le32(rec + RCACHE_COUNT, count);
  a->arb_rec = rec;
  if (!fm_rewrite(a)) checkstat(a->arb_stat, "cache rewrite failed", kModule, __LINE__);
  trace("not referenced by this EM before, ref_cnt bumped to %u\n", count);
  return 1;
}

int get_res_cache(uint8_t* em, uint8_t* widget, const char* ap, const char* ver) {
  if (ut_is_blank(reinterpret_cast<const uint8_t*>(ap), 3)) {
    os_fault(kModule, __LINE__, "get_res_cache - application is blank");
    return 0;
  }
  trace("get_res_cache -  looking for %3.3s:%-30.30s...", ap, text(widget + WDGT_RES_NAME));
  uint8_t rec[kResCacheSize];
  if (!find_res_cache(ap, ver, widget + WDGT_RES_NAME, rec)) {
    trace("not found in cache\n");
    return 0;
  }
  trace("found (ref_cnt = %u)\n", get_le32(rec + RCACHE_COUNT));
  // All slots are overwritten. A kind the entry has no body for also gets the cache state, but
  // with address 0.
  for (int k = 0; k < kSlots; ++k) set_slot(widget, k, get_le32(rec + RCACHE_BODY + 4 * k), 3, kResSlotCache);
  return add_cache_reference_to_em(em, rec);
}

// Expects the widget's slots to hold body handles already, or 0; from then on the entry owns those
// bodies. It is written with count 0, and the reference added at the end makes it 1.
int put_res_cache(uint8_t* em, uint8_t* widget, const char* ap, const char* ver) {
  if (ut_is_blank(reinterpret_cast<const uint8_t*>(ap), 3)) {
    os_fault(kModule, __LINE__, "put_res_cache - application is blank");
    return 0;
  }
  trace("put_res_cache - adding       %3.3s:%-30.30s\n", ap, text(widget + WDGT_RES_NAME));
  ARB* a = cache_arb();
  uint8_t rec[kResCacheSize];
  entry_key(rec, ap, ver, widget + WDGT_RES_NAME);
  for (int k = 0; k < kSlots; ++k) put_le32(rec + RCACHE_BODY + 4 * k, get_le32(slot_at(widget, k)));
  if (a == nullptr || !write_entry(a, rec)) {
    os_fault(kModule, __LINE__, "can't write resource into cache");
    return 0;
  }
  return add_cache_reference_to_em(em, rec);
}

// Gives back the one reference the module holds on each entry in its list. The list leaves the map
// before the walk, so a second call for the same module finds nothing and cannot lower a count
// twice.
void uncache_em_resources(const uint8_t* em) {
  auto it = g_lists.find(em);
  if (it == g_lists.end()) return;
  ARB* list = it->second.live();
  if (list != nullptr) fm_arb_handles.release(it->second.hd);
  g_lists.erase(it);
  if (list == nullptr) return;
  trace("\nunloading EM %3.3s:%-30.30s\n", text(em + EM_AP), text(em + EM_PROC_NAME));
  ARB* a = cache_arb();
  each_entry(list, [&](const uint8_t* key) {
    uint8_t rec[kResCacheSize];
    std::memcpy(rec, key, kResCacheSize);
    // Leaves only this callback: an entry that can't be read is passed over and the walk goes on.
    if (a == nullptr || !read_entry(a, rec, true)) return;
    uint32_t count = get_le32(rec + RCACHE_COUNT);
    // Held at 0, since an unsigned 0 - 1 would wrap to 4294967295 and the entry would never be
    // deleted.
    count = count > 0 ? count - 1 : 0;
    trace("  %3.3s:%-30.30s - reference count decremented to %u\n", text(rec + RCACHE_AP), text(rec + RCACHE_NAME),
          count);
    a->arb_rec = rec;
    // The last module is gone, so the bodies go too; a count of 2 would become 1 and be rewritten
    // instead.
    if (count == 0) {
      delete_res_cache(a, rec);
    } else {
      put_le32(rec + RCACHE_COUNT, count);
      if (!fm_rewrite(a)) checkstat(a->arb_stat, "cache rewrite failed", kModule, __LINE__);
    }
  });
  // Closed only now, because the walk above reads from it.
  FM_CLOSE(list, ARB_CLOSE_SCRATCH);
}

// Copies the resources a module carries into the session's cache and takes one reference for each.
// It returns 1 even when a resource could not be copied, so pl_rloc, which returns this result,
// does not fail the load over it.
int cache_em_resources(uint8_t* em) {
  ARB* wdgt = emrec_arb(em, em_handle_off(EMS_WDGT));
  if (wdgt == nullptr || emrec_arb(em, em_handle_off(EMS_RES)) == nullptr) return 1;
  trace("\ncache_em_resources - copying resources from %3.3s:%-30.30s\n", text(em + EM_AP), text(em + EM_PROC_NAME));
  const char* ver = res_version(em);
  for (const PlRec& r : pl_sub_records(wdgt)) {
    uint8_t* w = r.p;
    if (r.len < kWdgtSize || !names_resource(w)) continue;
    // Three characters without a terminator, so it may only be used with a length, as in the %3.3s
    // formats and the memcpy of entry_key.
    char ap[3];
    std::memcpy(ap, ut_is_blank(w + WDGT_RES_AP, 3) ? em + EM_AP : w + WDGT_RES_AP, 3);
    // The widget's own slots stay as relocation left them; a probe takes
    // the cache's addresses when the entry exists.
    uint8_t probe[kWdgtSize];
    std::memcpy(probe, w, kWdgtSize);
    if (get_res_cache(em, probe, ap, ver)) {
      std::memcpy(w + WDGT_RES, probe + WDGT_RES, size_t(kSlots) * kWdgtResSlotSize);
      continue;
    }
    trace("  copying %3.3s:-%30.30s from %3.3s:%-30.30s\n", ap, text(w + WDGT_RES_NAME), text(em + EM_AP),
          text(em + EM_PROC_NAME));
    uint8_t rec[kResCacheSize];
    entry_key(rec, ap, ver, w + WDGT_RES_NAME);
    for (int k = 0; k < kSlots; ++k) {
      const uint8_t* s = slot_at(w, k);
      if (s[6] == kResSlotEmpty) continue;
      uint32_t len = 0;
      const uint8_t* res = pi_module_res(em, get_le16(s + 4), &len);
      if (res == nullptr) continue;
      // The body is the record's head and stated data, never more than the
      // record holds.
      uint64_t n = uint64_t(get_le32(res + RES_DLEN)) + kResHdrSize;
      if (n > len) {
        trace("  %3.3s:%-30.30s - slot %d states %llu bytes, the record holds %u\n", ap, text(w + WDGT_RES_NAME), k,
              static_cast<unsigned long long>(n), len);
        continue;
      }
      put_le32(rec + RCACHE_BODY + 4 * k, new_body(res, size_t(n)));
    }
    ARB* a = cache_arb();
    if (a == nullptr || !write_entry(a, rec)) {
      // Entered meanwhile: the entry stands, these bodies go.
      trace("cache_em_resources - %3.3s:%-30.30s is cached already\n", ap, text(w + WDGT_RES_NAME));
      for (int k = 0; k < kSlots; ++k) free_body(get_le32(rec + RCACHE_BODY + 4 * k));
      // Reads the standing entry into rec, replacing the handles just freed, before the reference
      // is taken.
      if (!find_res_cache(ap, ver, w + WDGT_RES_NAME, rec)) continue;
    }
    add_cache_reference_to_em(em, rec);
  }
  return 1;
}

// Builds one body per kind from the dictionary's records and enters them as one cache entry. The
// widget's slots must be cleared beforehand, as pl_get_wdgt_resources does: put_res_cache stores
// the address of every slot, including the kinds not filled here.
int load_dynamic_resource(uint8_t* em, uint8_t* widget, const char* ap, const char* ver) {
  const uint8_t* name = widget + WDGT_RES_NAME;
  // Only stamped into the body; the dictionary look-up and the cache key keep the caller's ver.
  const char* body_ver = IS_ZUV_AP(ap) ? "00" : ver;
  int filled = 0;
  std::vector<uint8_t> body;
  pi_each_dres(ap, ver, name, [&](const uint8_t* d) {
    uint8_t kind = d[kDresSlot];
    if (kind >= kSlots) {
      trace("load_dynamic_resource - %3.3s:%-30.30s kind %u has no slot\n", ap, text(name), kind);
      return true;
    }
    uint16_t len = get_le16(d + kDresLen);
    // Checked before the copy below, which would otherwise read past the end of the dictionary
    // record.
    if (size_t(kDresData) + len > kDresSize) {
      trace("load_dynamic_resource - %3.3s:%-30.30s kind %u states %u bytes\n", ap, text(name), kind, len);
      return true;
    }
    // One byte more than head and data, left zero, ends the data. With len 10 the body has
    // kResHdrSize + 11 bytes and its stated length is 11.
    body.assign(size_t(len) + kResHdrSize + 1, 0);
    put_le16(body.data() + RES_SLOT, kind);
    std::memcpy(body.data() + RES_W4, d + kDresWords, 16);
    body[RES_TYPE] = d[kDresType];
    put_le32(body.data() + RES_DLEN, uint32_t(len) + 1);
    std::memcpy(body.data() + RES_NAME, name, 30);
    std::memcpy(body.data() + RES_AP, ap, 3);
    std::memcpy(body.data() + RES_VER, body_ver, 2);
    std::memcpy(body.data() + RES_DATA, d + kDresData, len);
    set_slot(widget, kind, new_body(body.data(), body.size()), 3, kResSlotCache);
    ++filled;
    return true;
  });
  if (filled == 0) {
    os_fault(kModule, __LINE__, "can't find requested resource: %3.3s %30.30s", ap, text(name));
    return 0;
  }
  return put_res_cache(em, widget, ap, ver);
}

int pl_get_wdgt_resources(uint8_t* em, uint8_t* widget, const char* ap, const char* ver) {
  // Done before any test, so a widget that names no resource, or whose look-up fails, keeps no old
  // address.
  clear_slots(widget);
  if (!names_resource(widget)) return 1;
  if (ap == nullptr || ut_is_blank(reinterpret_cast<const uint8_t*>(ap), 3)) {
    os_fault(kModule, __LINE__, "trying to find resource in a NULL app");
    return 0;
  }
  if (get_res_cache(em, widget, ap, ver)) return 1;
  return load_dynamic_resource(em, widget, ap, ver);
}

// Checks the module's resource records against the dictionary: 0 as soon as one is missing there
// or its 8-byte stamp differs. Records of an application other than the one in cap are passed
// over, and a module without resources passes.
int verify_resources(const uint8_t* em, const uint8_t* cap) {
  ARB* res = emrec_arb(em, em_handle_off(EMS_RES));
  if (res == nullptr) return 1;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, cap + CAP_AP, 3);
  std::memcpy(ver, cap + CAP_VER, 2);
  std::vector<uint8_t> rec(kDresSize);
  for (const PlRec& r : pl_sub_records(res)) {
    if (r.len < kResHdrSize || std::memcmp(r.p + RES_AP, ap, 3) != 0) continue;
    if (pi_read_dres(ap, ver, r.p + RES_NAME, uint8_t(get_le16(r.p + RES_SLOT)), rec.data()) != 1) return 0;
    if (std::memcmp(rec.data() + kDresStamp, r.p + RES_W12, 8) != 0) return 0;
  }
  return 1;
}

// Null for 0 or a released handle. The body still belongs to the cache and goes when the last
// module referring to its entry is unloaded, so callers neither free nor keep it.
uint8_t* pl_res_body(uint32_t handle) { return g_bodies.valid(handle) ? g_bodies.get(handle) : nullptr; }

MmPool* pl_res_pool() { return pool(); }

uint32_t pl_res_cache_count() {
  // Asks the kept file directly, not cache_arb, so that counting does not create a cache.
  ARB* a = g_cache.live();
  if (a == nullptr) return 0;
  uint32_t n = 0;
  each_entry(a, [&](const uint8_t*) { ++n; });
  return n;
}
