// Memory manager: pools, blocks and their release with scope levels. The
// memory debugging aids (dumps, notes, marks, watches, list checks) are in
// mm_debug.cpp; what both files share is in mm_int.h.
//
// A block is: the envelope (MmEnvelope), the caller's bytes rounded up to
// an even length, as many 4-byte check words as the check-words count, then
// 4 free bytes. Each check word is the u16 kMmLive followed by a u16 holding
// the offset of that second u16 from the start of the envelope, XOR
// kMmLive. The pool and session totals count that whole amount.
//
// Blocks whose whole amount is at most kMmSmallMax are carved from slabs
// that the pool takes from the heap (1 KiB doubling up to 64 KiB); a
// released one keeps its envelope, marked dead, on the pool's spare list of
// its 16-byte size class and is handed out again from there. Slabs go back
// when the pool is released. Larger blocks are taken from the heap one by
// one. Carving keeps small blocks as cheap as plain heap allocations
// despite their envelopes, and makes a second release of a small block
// visible for as long as its pool lives.
#include "foundation/internal/mm.h"

#include <fcntl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/mm_int.h"
#include "foundation/internal/os.h"
#include "foundation/internal/osfatal.h"
#include "foundation/internal/ssunix.h"

using namespace mm_detail;

void* mm_bottom_of_stack;

namespace mm_detail {
constexpr size_t kSlabFirst = 1024;
constexpr size_t kSlabMost = 65536;
// Slabs of the largest size left by ended pools are kept for later pools
// (as the heap keeps its small chunks), up to this many bytes.
constexpr size_t kSlabKeep = size_t(256) << 20;
}  // namespace

namespace mm_detail {
MmControl mm_ctl;
}  // namespace mm_detail

namespace mm_detail {
MmHeapAlloc heap_seam = nullptr;  // set by tests only

void* heap_alloc(size_t n) { return __builtin_expect(heap_seam != nullptr, 0) ? heap_seam(n) : std::malloc(n); }

// Labels of labelled blocks, heap copies owned here.
std::unordered_map<const MmEnvelope*, char*>& labels() {
  static std::unordered_map<const MmEnvelope*, char*> map;
  return map;
}

size_t check_offset(uint32_t size) { return kMmEnvSize + ((size_t(size) + 1) & ~size_t(1)); }

size_t block_total(uint32_t size) { return check_offset(size) + 4 + 4 * size_t(mm_ctl.trailer_count); }

}  // namespace

namespace mm_detail {
bool check_words_ok(const MmEnvelope* env) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(env);
  size_t off = check_offset(env->size);
  for (uint16_t i = 0; i < mm_ctl.trailer_count; ++i, off += 4) {
    if (get_le16(base + off) != uint16_t(kMmLive)) return false;
    if (get_le16(base + off + 2) != uint16_t((off + 2) ^ kMmLive)) return false;
  }
  return true;
}

const char* label_text(const MmEnvelope* h) {
  if ((h->flags & MM_LABELLED) == 0) return "";
  auto it = labels().find(h);
  return it == labels().end() ? "" : it->second;
}

// True when a live envelope stands in front of address. Blocks the manager
// hands out keep the heap's alignment, so a misaligned address is never one.
bool is_live(const void* address) {
  if (address == nullptr || reinterpret_cast<uintptr_t>(address) % alignof(std::max_align_t) != 0) return false;
  return mm_envelope(address)->magic == kMmLive;
}
}  // namespace mm_detail

namespace mm_detail {

uint32_t env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? uint32_t(std::strtoul(v, nullptr, 10)) : 0;
}

// The switches are read once, before the first block: blocks made under
// one check-words count must be released under the same count.
void read_switches() {
  mm_ctl.switches_read = true;
  mm_ctl.trailer_count = uint16_t(env_number("KIVO_TRAILER_COUNT"));
  mm_ctl.check_mem = std::getenv("KIVO_CHECK_MEM") != nullptr;
  mm_ctl.zero_malloc = std::getenv("KIVO_ZERO_MALLOC") != nullptr;
  mm_ctl.label_memory = std::getenv("KIVO_LABEL_MEMORY") != nullptr;
  mm_ctl.limit = env_number("KIVO_DBG_MEMORY_LIMIT");
  mm_ctl.raise = env_number("KIVO_DBG_MEMORY_RAISE");
}

uint32_t name_hash(const char* name) {
  if (name == nullptr) return 127;
  uint32_t h = uint8_t(name[0]);
  for (size_t i = 1; i < kMmNameLen; ++i) h = 2 * h + uint8_t(name[i]);
  return h;
}

constexpr int kMmUpperBucket = 128;  // the first bucket of the deeper scopes

UtList* bucket_of(const char* name, uint32_t scope) {
  uint32_t b = name_hash(name) & 127;
  if (scope > com->com_gbl_scope) b += kMmUpperBucket;
  return &get_pool_hash()->bucket[b];
}

}  // namespace

namespace mm_detail {
MmPool* next_in_chain(MmPool* p) { return static_cast<MmPool*>(p->chain.next); }
}  // namespace mm_detail

namespace mm_detail {

int name_cmp(const MmPool* p, const char* name) { return std::memcmp(p->name, name, kMmNameLen); }

void free_label(MmEnvelope* h) {
  if ((h->flags & MM_LABELLED) == 0) return;
  auto it = labels().find(h);
  if (it != labels().end()) {
    std::free(it->second);
    labels().erase(it);
  }
  h->flags &= uint8_t(~MM_LABELLED);
}

void write_check_words(MmEnvelope* env, uint32_t size) {
  uint8_t* base = reinterpret_cast<uint8_t*>(env);
  size_t off = check_offset(size);
  for (uint16_t i = 0; i < mm_ctl.trailer_count; ++i, off += 4) {
    put_le16(base + off, uint16_t(kMmLive));
    put_le16(base + off + 2, uint16_t((off + 2) ^ kMmLive));
  }
}

MmSlabHead* slab_head(MmSlab* s) { return reinterpret_cast<MmSlabHead*>(s); }

size_t carve_size(size_t total) { return (total + kMmGrain - 1) & ~(kMmGrain - 1); }

// Under AddressSanitizer the caller's bytes of a spare block are poisoned,
// so a use after release is still caught.
void poison(MmEnvelope* env, size_t bytes, bool on) {
#if defined(__SANITIZE_ADDRESS__)
  if (on)
    __asan_poison_memory_region(MM_EXT(env), bytes - kMmEnvSize);
  else
    __asan_unpoison_memory_region(MM_EXT(env), bytes - kMmEnvSize);
#else
  (void)env, (void)bytes, (void)on;
#endif
}

// A block of `bytes` (a multiple of the grain) from the pool's spare list
// or its newest slab, taking a new slab when that one is full.
MmEnvelope* carve_block(MmPool* pool, size_t bytes) {
  size_t cls = bytes / kMmGrain;
  if (MmEnvelope* env = pool->spare[cls]) {
    pool->spare[cls] = static_cast<MmEnvelope*>(env->in_pool.next);
    poison(env, bytes, false);
    return env;
  }
  if (size_t(pool->carve_end - pool->carve) < bytes) {
    size_t size = pool->slabs ? slab_head(pool->slabs)->size * 2 : kSlabFirst;
    if (size > kSlabMost) size = kSlabMost;
    void* mem = nullptr;
    if (size == kSlabMost && mm_ctl.kept_slabs != nullptr) {
      mem = mm_ctl.kept_slabs;
      mm_ctl.kept_slabs = slab_head(mm_ctl.kept_slabs)->next;
      mm_ctl.kept_bytes -= size;
    } else {
      mem = heap_alloc(size);
      if (mem == nullptr) return nullptr;
    }
    auto* head = static_cast<MmSlabHead*>(mem);
    head->next = pool->slabs;
    head->size = size;
    pool->slabs = static_cast<MmSlab*>(mem);
    pool->carve = static_cast<char*>(mem) + sizeof(MmSlabHead);
    pool->carve_end = static_cast<char*>(mem) + size;
  }
  auto* env = reinterpret_cast<MmEnvelope*>(pool->carve);
  pool->carve += bytes;
  return env;
}

// Puts a released small block on its pool's spare list.
void spare_block(MmPool* pool, MmEnvelope* env) {
  size_t bytes = carve_size(block_total(env->size));
  size_t cls = bytes / kMmGrain;
  env->in_pool.next = pool->spare[cls];
  pool->spare[cls] = env;
  poison(env, bytes, true);
}

void release_slabs(MmPool* pool) {
  MmSlab* s = pool->slabs;
  while (s != nullptr) {
    MmSlab* next = slab_head(s)->next;
    size_t size = slab_head(s)->size;
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(s, size);
#endif
    if (size == kSlabMost && mm_ctl.kept_bytes + size <= kSlabKeep) {
      slab_head(s)->next = mm_ctl.kept_slabs;
      mm_ctl.kept_slabs = s;
      mm_ctl.kept_bytes += size;
    } else {
      std::free(s);
    }
    s = next;
  }
  pool->slabs = nullptr;
}

void verify_if_on(const char* text) {
  if (__builtin_expect(mm_ctl.check_mem, 0)) mm_dbg_mem(text);
}

// Releases one block of a pool being destroyed; the pool's totals are not
// adjusted block by block.
void release_pool_block(MmEnvelope* env) {
  if (env->magic != kMmLive) {
    // Damaged in front: report it and leave the memory alone.
    os_fault("MM.C", __LINE__, "free_pool() - attempting to free unallocated memory (%s)", "");
    return;
  }
  const char* lbl = label_text(env);
  if (env->flags & MM_WATCHED)
    os_fault("MM.C", __LINE__, "free_pool() - freeing watched address 0x%X (%s)",
             unsigned(reinterpret_cast<uintptr_t>(MM_EXT(env))), lbl);
  env->magic = kMmDead;
  if (!check_words_ok(env)) os_fault("MM.C", __LINE__, "mm_free() - corrupted trailer (%s)", lbl);
  free_label(env);
  if ((env->flags & MM_CARVED) == 0) std::free(env);
}
}  // namespace

void mm_out_of_memory(size_t size, const char* module, int line) {
  os_fault("MM.C", __LINE__, "mm_alloc - out of memory(%d:%d) from %s:%d", int(size), int(mm_ctl.cumulative),
           module ? module : "", line);
  os_set_fatal_end();
  std::exit(666);
}

// ---------------------------------------------------------------- resource groups

void mm_new_resgroup(resgroup* group) {
  if (group == nullptr) return;
  void* t = std::calloc(1, sizeof(MmPoolTable));
  if (t == nullptr) mm_out_of_memory(sizeof(MmPoolTable), "MM.C", __LINE__);
  group->pools = static_cast<MmPoolTable*>(t);
}

void mm_set_resgroup(resgroup*) {}

MmPoolTable* get_pool_hash() {
  resgroup* g = ut_get_resgroup();
  if (g == nullptr) {
    // Start-up makes "*main*" before the first pool; code that runs without
    // the session (tools, tests) gets the same group on first use.
    g = ut_new_resgroup("*main*");
    ut_set_resgroup(g);
  }
  if (g->pools == nullptr) mm_new_resgroup(g);
  return g->pools;
}

// ---------------------------------------------------------------- pools

int mm_init() {
  if (!mm_ctl.switches_read) read_switches();
  mm_create_pool(kMmOwnPool, com->com_gbl_scope, 0);
  return 1;
}

MmPool* mm_find_pool(const char* name, uint32_t scope) {
  if (name == nullptr) return nullptr;
  for (MmPool* p = static_cast<MmPool*>(bucket_of(name, scope)->first); p != nullptr; p = next_in_chain(p)) {
    if (p->scope < scope) return nullptr;
    if (p->scope > scope) continue;
    int c = name_cmp(p, name);
    if (c == 0) return p;
    if (c < 0) return nullptr;
  }
  return nullptr;
}

MmPool* mm_create_pool(const char* name, uint32_t scope, int) {
  UtList* bucket = bucket_of(name, scope);
  // The pool in front of which the new one goes; null appends. Unnamed
  // pools go behind the last pool of their level, so the chain stays
  // deepest-first and the end of a level still finds them.
  MmPool* before = nullptr;
  for (MmPool* p = static_cast<MmPool*>(bucket->first); p != nullptr; p = next_in_chain(p)) {
    if (p->scope < scope) {
      before = p;
      break;
    }
    if (p->scope > scope || name == nullptr) continue;
    int c = name_cmp(p, name);
    if (c == 0) return p;
    if (c < 0) {
      before = p;
      break;
    }
  }

  void* mem = heap_alloc(sizeof(MmPool));
  if (mem == nullptr) mm_out_of_memory(sizeof(MmPool), "MM.C", __LINE__);
  auto* pool = static_cast<MmPool*>(mem);
  std::memset(pool, 0, sizeof *pool);
  if (name != nullptr) std::memcpy(pool->name, name, kMmNameLen);
  pool->scope = uint16_t(scope);
  pool->bucket = bucket;
  pool->magic = kMmLive;
  if (before != nullptr) {
    pool->chain.next = before;
    ut_add_to_lst(pool, &pool->chain, nullptr);
    if (bucket->first == before) bucket->first = pool;
  } else {
    ut_add_to_lst(pool, &pool->chain, bucket);
  }
  ut_add_to_lst(pool, &pool->all, &mm_ctl.all);
  MmPoolTable* t = get_pool_hash();
  if (bucket >= &t->bucket[kMmUpperBucket]) t->upper_bound = std::max(t->upper_bound, scope);
  return pool;
}

MmPool* mm_scope_pool() { return mm_create_pool(kMmScopePool, com->com_gbl_scope, 0); }

void mm_destroy_pool(MmPool* pool) {
  if (pool == nullptr) return;
  verify_if_on("Pool List");
  if (pool->magic != kMmLive) {
    os_fault("MM.C", __LINE__, "free_pool() - attempting to free unallocated memory 0x%X (pool)",
             unsigned(reinterpret_cast<uintptr_t>(pool)));
    return;
  }
  auto* env = static_cast<MmEnvelope*>(pool->list.first);
  while (env != nullptr) {
    auto* next = static_cast<MmEnvelope*>(env->in_pool.next);
    release_pool_block(env);
    env = next;
  }
  if (pool->flags & MM_WATCHED)
    os_fault("MM.C", __LINE__, "free_pool() - freeing watched address 0x%X (pool)",
             unsigned(reinterpret_cast<uintptr_t>(pool)));
  ut_remove_from_lst(pool, &pool->all, &mm_ctl.all);
  pool->magic = kMmDead;
  mm_ctl.total -= pool->bytes;
  ut_remove_from_lst(pool, &pool->chain, pool->bucket);
  release_slabs(pool);
  std::free(pool);
  verify_if_on("Pool List");
}

void mm_clr_scope(uint32_t level) {
  MmPoolTable* t = get_pool_hash();
  if (level > t->upper_bound) return;
  for (int b = kMmUpperBucket; b < kMmBuckets; ++b) {
    UtList& bucket = t->bucket[b];
    while (bucket.first != nullptr && static_cast<MmPool*>(bucket.first)->scope >= level)
      mm_destroy_pool(static_cast<MmPool*>(bucket.first));
  }
  // Each chain is deepest first: what is left lies above the level.
  t->upper_bound = level > 0 ? level - 1 : 0;
  verify_if_on("Pool List");
}

// ---------------------------------------------------------------- blocks

void* mm_dbg_alloc(MmPool* pool, size_t size, const char* module, int line) {
  if (__builtin_expect(!mm_ctl.switches_read, 0)) read_switches();
  if (pool == nullptr) pool = mm_create_pool(kMmNullPool, com->com_gbl_scope, 0);
  if (pool->magic != kMmLive) {
    os_fault("MM.C", __LINE__, "mm_alloc() - invalid pool id from %s:%d", module ? module : "", line);
    return nullptr;
  }
  if (size > UINT32_MAX - 2 * kMmEnvSize) mm_out_of_memory(size, module, line);
  size_t total = block_total(uint32_t(size));

  if (mm_ctl.limit != 0 && size_t(mm_ctl.total) + total > mm_ctl.limit) {
    dbg_alloc(1, uint32_t(total));
    mm_ctl.limit = mm_ctl.raise != 0 ? mm_ctl.limit + mm_ctl.raise : 0;
  }

  bool small = total <= kMmSmallMax;
  void* mem = small ? carve_block(pool, carve_size(total)) : heap_alloc(total);
  if (mem == nullptr) mm_out_of_memory(size, module, line);
  auto* env = static_cast<MmEnvelope*>(mem);
  env->pool = pool;
  ut_add_to_lst(env, &env->in_pool, &pool->list);
  env->magic = kMmLive;
  env->size = uint32_t(size);
  env->flags = small ? MM_CARVED : 0;
  env->serial = ++mm_ctl.serial;
  env->note = mm_ctl.note;
  env->module = module;
  env->line = uint16_t(line);
  write_check_words(env, uint32_t(size));
  void* out = MM_EXT(env);
  if (mm_ctl.zero_malloc && size != 0) std::memset(out, 0, size);

  mm_ctl.total += uint32_t(total);
  pool->bytes += uint32_t(total);
  mm_ctl.cumulative += uint32_t(total);
  ++pool->blocks;
  if (mm_ctl.total > mm_ctl.highest) mm_ctl.highest = mm_ctl.total;
  verify_if_on("Pool List");
  return out;
}

void mm_free(void* address) {
  if (address == nullptr) return;
  verify_if_on("Pool List");
  if (!is_live(address)) {
    // Not handed out by the manager, or freed already: reported and left
    // alone, never given back to the heap.
    os_fault("MM.C", __LINE__, "mm_free() - attempting to free unallocated memory (%s)", "");
    return;
  }
  MmEnvelope* env = mm_envelope(address);
  const char* lbl = label_text(env);
  if (env->flags & MM_WATCHED)
    os_fault("MM.C", __LINE__, "mm_free() - freeing watched address 0x%X (%s)",
             unsigned(reinterpret_cast<uintptr_t>(address)), lbl);
  env->magic = kMmDead;
  MmPool* pool = env->pool;
  uint32_t total = uint32_t(block_total(env->size));
  mm_ctl.total -= total;
  pool->bytes -= total;
  --pool->blocks;
  if (!check_words_ok(env)) os_fault("MM.C", __LINE__, "mm_free() - corrupted trailer (%s)", lbl);
  ut_remove_from_lst(env, &env->in_pool, &pool->list);
  free_label(env);
  if (env->flags & MM_CARVED)
    spare_block(pool, env);
  else
    std::free(env);
}

MmPool* mm_get_pool(const void* address) {
  if (address == nullptr) return nullptr;
  return is_live(address) ? mm_envelope(address)->pool : nullptr;
}

uint32_t dbg_get_len(const void* address) { return is_live(address) ? mm_envelope(address)->size : 0; }

uint32_t mm_alloc_size() { return mm_ctl.total; }

// ---------------------------------------------------------------- labels and names

namespace mm_detail {
void set_label(void* address, const char* text) {
  if (!is_live(address)) return;
  MmEnvelope* h = mm_envelope(address);
  free_label(h);
  if (text == nullptr) return;
  char* copy = strdup(text);
  if (copy == nullptr) return;
  labels()[h] = copy;
  h->flags |= MM_LABELLED;
}
}  // namespace

void mm_label(void* address, const char* format, ...) {
  if (address == nullptr) return;
  if (!mm_ctl.label_memory) {
    set_label(address, nullptr);
    return;
  }
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  set_label(address, text);
}

const char* mm_dbg_label(const void* address) {
  if (!is_live(address)) return nullptr;
  const MmEnvelope* h = mm_envelope(address);
  return (h->flags & MM_LABELLED) ? label_text(h) : nullptr;
}

void mm_label_path(void* address, const uint8_t* path, const char* text) {
  if (address == nullptr || path == nullptr || text == nullptr || !mm_ctl.label_memory) return;
  auto at = [path](int off) { return reinterpret_cast<const char*>(path + off); };
  char where[32];
  if (std::memcmp(at(PATH_AP), "0AD", 3) == 0)
    std::snprintf(where, sizeof where, "%3.3s-%2.2s:%8.8s", at(PATH_SRC_AP), at(PATH_SRC_VER), at(PATH_FILE));
  else
    std::snprintf(where, sizeof where, "%3.3s-%3.3s:%8.8s", at(PATH_DB), at(PATH_AP), at(PATH_FILE));
  mm_label(address, "%s %s", where, text);
}

void mm_label_invoc(void* address, const char* format, const uint8_t* invoc) {
  if (address == nullptr || invoc == nullptr || !mm_ctl.label_memory) return;
  char what[64];
  std::snprintf(what, sizeof what, "%3.3s - %d - %30.30s", reinterpret_cast<const char*>(invoc), int(invoc[5]),
                reinterpret_cast<const char*>(invoc + 6));
  char text[256];
  std::snprintf(text, sizeof text, format, what);
  set_label(address, text);
}

size_t mm_identify_pool(MmPool* pool, const char* text) {
  if (pool == nullptr || text == nullptr) return 0;
  size_t n = std::strlen(text);
  auto* id = static_cast<char*>(mm_alloc(pool, n + 3));
  std::memcpy(id, "ID", 2);
  std::memcpy(id + 2, text, n + 1);
  pool->owner = id;
  return n;
}

const char* pool_nam_ex(const MmPool* pool, bool on) {
  static char text[128];
  if (!on || pool == nullptr) return text;
  bool printable = true;
  for (char c : pool->name)
    if (uint8_t(c) < ' ' || uint8_t(c) > 'z') printable = false;
  int n;
  if (printable) {
    n = std::snprintf(text, sizeof text, "%11.11s(scope %02d)", pool->name, int(pool->scope));
  } else {
    n = 0;
    for (char c : pool->name) n += std::snprintf(text + n, sizeof text - size_t(n), "%02X", uint8_t(c));
    n += std::snprintf(text + n, sizeof text - size_t(n), "(scope %02d)", int(pool->scope));
  }
  const char* owner = static_cast<const char*>(pool->owner);
  if (owner != nullptr && owner[0] == 'I' && owner[1] == 'D')
    std::snprintf(text + n, sizeof text - size_t(n), " ID --> %s", owner + 2);
  return text;
}

const char* pool_nam(const MmPool* pool) { return pool_nam_ex(pool, mm_ctl.label_memory); }

// ---------------------------------------------------------------- runtime subroutine

int mm_alloc_info(void*, int32_t* total, int32_t* blocks, const char* flag) {
  uint32_t count = 0;
  MmPoolTable* t = get_pool_hash();
  for (const UtList& b : t->bucket)
    for (auto* p = static_cast<MmPool*>(b.first); p != nullptr; p = next_in_chain(p)) {
      count += p->blocks;
    }
  if (total) *total = int32_t(mm_ctl.total);
  if (blocks) *blocks = int32_t(count);
  if (flag != nullptr && flag[0] == '1') dbg_alloc(1, 0);
  return 1;
}

// ---------------------------------------------------------------- test seams
