// Text-keyed hash table and vector.
//
// Entries, their own key copies and the bucket array are blocks of the
// table's pool. A new entry goes to the head of its bucket's chain; when
// an insertion leaves more than seven entries per bucket the table is
// rebuilt with four times as many buckets.
#include "foundation/internal/cl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/internal/mm.h"
#include "foundation/internal/ssunix.h"

namespace {
// Must be a power of two: the mask is size - 1, and growing by 4 keeps every later size a power of
// two as well.
constexpr uint32_t kFirstSize = 4;
// With 4 buckets the limit is 28 entries; the 29th insertion makes 16 buckets, whose limit is 112.
constexpr uint32_t kLoad = 7;
constexpr uint32_t kGrowth = 4;

uint32_t bucket_of(const ClHash* t, const char* key) {
  return t->hash(key, uint32_t(std::strlen(key))) & t->mask;
}

// Storing the bucket number in the entry lets unlink and the iterators find its chain without
// hashing the key again.
void push_head(ClHash* t, ClEntry* e, uint32_t b) {
  e->index = b;
  e->prev = nullptr;
  e->next = t->buckets[b];
  if (e->next != nullptr) e->next->prev = e;
  t->buckets[b] = e;
}

// Leaves the table's count alone; the caller adjusts it and frees the entry.
void unlink(ClEntry* e) {
  ClHash* t = e->table;
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else
    t->buckets[e->index] = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
}

// A borrowed key belongs to the caller, so only the table's own copy is freed. The value is left
// to its owner.
void free_entry(ClEntry* e) {
  if (!e->borrowed) mm_free(const_cast<char*>(e->key));
  mm_free(e);
}

ClEntry** new_buckets(MmPool* pool, uint32_t n) {
  auto** b = static_cast<ClEntry**>(mm_alloc(pool, sizeof(ClEntry*) * n));
  if (b != nullptr) std::memset(b, 0, sizeof(ClEntry*) * n);
  return b;
}

void rebuild(ClHash* t) {
  uint32_t size = t->size * kGrowth;
  ClEntry** old = t->buckets;
  ClEntry** fresh = new_buckets(t->pool, size);
  // Without memory the old buckets stay in use: lookups still work on longer chains, and the next
  // insertion over the limit tries again.
  if (fresh == nullptr) return;
  uint32_t old_size = t->size;
  t->buckets = fresh;
  t->size = size;
  // The new mask must be in place before the loop, because bucket_of reads it for each moved
  // entry.
  t->mask = size - 1;
  for (uint32_t b = old_size; b-- > 0;) {
    ClEntry* e = old[b];
    while (e != nullptr) {
      // Saved first, since push_head overwrites e->next.
      ClEntry* next = e->next;
      push_head(t, e, bucket_of(t, e->key));
      e = next;
    }
  }
  mm_free(old);
}

ClEntry* last_of_chain(ClEntry* e) {
  while (e != nullptr && e->next != nullptr) e = e->next;
  return e;
}
}  // namespace

uint32_t generic_hash(const char* key, uint32_t length) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // The unsigned cast gives bytes above 127 the same hash whether char is signed or not. For
    // "AB", h is 17 * 65 = 1105, then 16 * 1105 + 17 * 66 = 18802, which mask 3 puts in bucket 2.
    h = 16 * h + 17 * uint32_t(uint8_t(key[i]));
    uint32_t g = h & 0xF0000000u;
    // Folds the top four bits into bits 4 to 7 and clears them, so the result stays below 2^28.
    if (g != 0) h = h ^ (g >> 24) ^ g;
  }
  return h;
}

ClHash* cl_hash_new(ClHashFn hash, MmPool* pool) {
  if (pool == nullptr) pool = mm_scope_pool();
  auto* t = static_cast<ClHash*>(mm_alloc(pool, sizeof(ClHash)));
  if (t == nullptr) return nullptr;
  t->buckets = new_buckets(pool, kFirstSize);
  if (t->buckets == nullptr) {
    mm_free(t);
    return nullptr;
  }
  t->hash = hash ? hash : generic_hash;
  t->count = 0;
  t->size = kFirstSize;
  t->mask = kFirstSize - 1;
  t->pool = pool;
  return t;
}

ClEntry* cl_hash_at(ClHash* t, const char* key) {
  if (t == nullptr || key == nullptr) return nullptr;
  for (ClEntry* e = t->buckets[bucket_of(t, key)]; e != nullptr; e = e->next)
    if (std::strcmp(e->key, key) == 0) return e;
  return nullptr;
}

// Returns 0 when inserted, 1 when memory runs out and 2 for a key already present, whose value
// stays as it was. The table and key must not be null. A borrowed key must outlive its entry
// unchanged, because lookups compare it and rebuild hashes it again.
int cl_hash_insert(ClHash* t, const char* key, void* value, int borrow) {
  if (cl_hash_at(t, key) != nullptr) return 2;
  auto* e = static_cast<ClEntry*>(mm_alloc(t->pool, sizeof(ClEntry)));
  if (e == nullptr) return 1;
  e->table = t;
  e->borrowed = borrow ? 1 : 0;
  if (borrow) {
    e->key = key;
  } else {
    size_t n = std::strlen(key) + 1;
    auto* copy = static_cast<char*>(mm_alloc(t->pool, n));
    if (copy == nullptr) {
      mm_free(e);
      return 1;
    }
    std::memcpy(copy, key, n);
    e->key = copy;
  }
  e->value = value;
  push_head(t, e, bucket_of(t, key));
  ++t->count;
  if (t->count > kLoad * t->size) rebuild(t);
  return 0;
}

// An existing entry keeps its key and its borrowed state, so borrow matters only for a new one.
// The old value is not handed back; fetch it first if it needs releasing.
int cl_hash_replace(ClHash* t, const char* key, void* value, int borrow) {
  if (ClEntry* e = cl_hash_at(t, key)) {
    e->value = value;
    return 0;
  }
  return cl_hash_insert(t, key, value, borrow) == 1 ? 1 : 0;
}

int cl_hash_vinsert(ClHash* t, void* value, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* key = ut_vformat_string(t->pool, format, ap);
  va_end(ap);
  // Inserted with borrow 0, so the entry has its own copy and the formatted key can be freed
  // whatever the result.
  int r = cl_hash_insert(t, key, value, 0);
  mm_free(key);
  return r;
}

void* cl_hash_remove(ClHash* t, const char* key) {
  ClEntry* e = cl_hash_at(t, key);
  if (e == nullptr) return nullptr;
  void* value = e->value;
  unlink(e);
  --t->count;
  free_entry(e);
  return value;
}

// Null means either no such key or a stored null value; cl_hash_at tells the two apart.
void* cl_hash_access(ClHash* t, const char* key) {
  ClEntry* e = cl_hash_at(t, key);
  return e ? e->value : nullptr;
}

uint32_t cl_hash_count(const ClHash* t) { return t ? t->count : 0; }
uint32_t cl_hash_size(const ClHash* t) { return t ? t->size : 0; }

// Keeps the bucket array at its grown size for reuse. Values are not freed.
ClHash* cl_hash_erase(ClHash* t) {
  if (t == nullptr) return nullptr;
  for (uint32_t b = 0; b < t->size; ++b) {
    ClEntry* e = t->buckets[b];
    while (e != nullptr) {
      ClEntry* next = e->next;
      free_entry(e);
      e = next;
    }
    t->buckets[b] = nullptr;
  }
  t->count = 0;
  return t;
}

void cl_hash_del(ClHash* t) {
  if (t == nullptr) return;
  cl_hash_erase(t);
  mm_free(t->buckets);
  mm_free(t);
}

ClEntry* cl_hash_begin(ClHash* t) {
  if (t == nullptr) return nullptr;
  for (uint32_t b = 0; b < t->size; ++b)
    if (t->buckets[b] != nullptr) return t->buckets[b];
  return nullptr;
}

// Continues from the bucket number stored in e, so e must still be in the table: fetch the next
// entry before removing this one. The order follows buckets, not insertion.
ClEntry* cl_hash_next(ClEntry* e) {
  if (e == nullptr) return nullptr;
  if (e->next != nullptr) return e->next;
  ClHash* t = e->table;
  for (uint32_t b = e->index + 1; b < t->size; ++b)
    if (t->buckets[b] != nullptr) return t->buckets[b];
  return nullptr;
}

// Returns the last entry itself, not a position past it, so a backward walk starts here and goes
// on with cl_hash_prev.
ClEntry* cl_hash_end(ClHash* t) {
  if (t == nullptr) return nullptr;
  for (uint32_t b = t->size; b-- > 0;)
    if (t->buckets[b] != nullptr) return last_of_chain(t->buckets[b]);
  return nullptr;
}

ClEntry* cl_hash_prev(ClEntry* e) {
  if (e == nullptr) return nullptr;
  if (e->prev != nullptr) return e->prev;
  ClHash* t = e->table;
  // The test decrements b, so the scan starts one bucket below e's and ends after bucket 0 without
  // unsigned wrap.
  for (uint32_t b = e->index; b-- > 0;)
    if (t->buckets[b] != nullptr) return last_of_chain(t->buckets[b]);
  return nullptr;
}

const char* cl_hash_get_key(const ClEntry* e) { return e ? e->key : nullptr; }
void* cl_hash_get_data(const ClEntry* e) { return e ? e->value : nullptr; }
ClEntry* cl_hash_set_data(ClEntry* e, void* value) {
  if (e != nullptr) e->value = value;
  return e;
}

void cl_hash_foreach(ClHash* t, ClVisitFn fn) {
  if (t == nullptr || fn == nullptr) return;
  for (uint32_t b = 0; b < t->size; ++b)
    for (ClEntry* e = t->buckets[b]; e != nullptr;) {
      // Read before the call so that fn may remove the entry it is given. It must not remove the
      // following one.
      ClEntry* next = e->next;
      // Only a return of 3 continues the walk; any other value ends it.
      if (fn(e->key, b, e->value) != 3) return;
      e = next;
    }
}

// The result lives in a static buffer that the next call overwrites, so a table must copy it, not
// borrow it. The longest form takes 16 characters.
const char* cl_hash_path_to_key(const uint8_t* path) {
  static char key[32];
  auto at = [path](int off) { return reinterpret_cast<const char*>(path + off); };
  if (std::memcmp(at(PATH_AP), "0SA", 3) == 0)
    std::snprintf(key, sizeof key, "%*.*s/%*.*s", 3, 3, at(PATH_AP), 8, 8, at(PATH_FILE));
  else if (std::memcmp(at(PATH_AP), "0AD", 3) == 0)
    std::snprintf(key, sizeof key, "%*.*s/%*.*s/%*.*s", 3, 3, at(PATH_SRC_AP), 2, 2, at(PATH_SRC_VER), 8, 8,
                  at(PATH_FILE));
  else
    std::snprintf(key, sizeof key, "%*.*s/%*.*s/%*.*s", 3, 3, at(PATH_DB), 3, 3, at(PATH_AP), 8, 8, at(PATH_FILE));
  return key;
}

int vec_resize(ClVec* v, uint32_t n, uint32_t element_size, MmPool* pool, int keep) {
  // An equal count returns at once, so the elements are not cleared even when keep is 0.
  if (v->count == n) return 1;
  if (pool == nullptr) pool = mm_scope_pool();
  size_t bytes = size_t(n) * element_size;
  void* fresh = mm_alloc(pool, bytes);
  if (bytes != 0) std::memset(fresh, 0, bytes);
  if (keep && v->elems != nullptr) {
    // Growing from 3 to 5 elements copies 3 and leaves the last two zero; shrinking drops the
    // tail. The old elements must have the same element_size.
    uint32_t kept = v->count < n ? v->count : n;
    std::memcpy(fresh, v->elems, size_t(kept) * element_size);
  }
  mm_free(v->elems);
  v->elems = fresh;
  v->count = n;
  return 1;
}
