// Text-keyed hash table and growable vector, both kept in a memory pool.
//
// Invariants of a table: the bucket count is a power of two (4 at
// creation) and mask = count - 1; every entry sits on the chain of bucket
// `index`, its hash AND mask at insertion or at the last rebuild; no two
// entries hold equal keys; after an insertion the table holds at most seven
// entries per bucket unless a rebuild could not get its memory.
#pragma once

#include <cstdint>

struct MmPool;

using ClHashFn = uint32_t (*)(const char* key, uint32_t length);

struct ClEntry;

struct ClHash {
  ClEntry** buckets;
  ClHashFn hash;
  uint32_t count;   // entries
  uint32_t size;    // buckets
  uint32_t mask;    // size - 1
  MmPool* pool;
};

struct ClEntry {
  ClEntry* prev;
  ClEntry* next;
  ClHash* table;
  uint32_t index;     // bucket
  uint32_t borrowed;  // not 0: the key text belongs to the caller
  const char* key;
  void* value;
};

uint32_t generic_hash(const char* key, uint32_t length);

ClHash* cl_hash_new(ClHashFn hash, MmPool* pool);
// 0 inserted, 1 no memory for the entry, 2 the key is present already.
int cl_hash_insert(ClHash* t, const char* key, void* value, int borrow);
// Replaces the value of a present key, else inserts: 0, or 1 without memory.
int cl_hash_replace(ClHash* t, const char* key, void* value, int borrow);
int cl_hash_vinsert(ClHash* t, void* value, const char* format, ...) __attribute__((format(printf, 3, 4)));
void* cl_hash_remove(ClHash* t, const char* key);
void* cl_hash_access(ClHash* t, const char* key);
ClEntry* cl_hash_at(ClHash* t, const char* key);
uint32_t cl_hash_count(const ClHash* t);
uint32_t cl_hash_size(const ClHash* t);
ClHash* cl_hash_erase(ClHash* t);
void cl_hash_del(ClHash* t);

ClEntry* cl_hash_begin(ClHash* t);
ClEntry* cl_hash_next(ClEntry* e);
ClEntry* cl_hash_end(ClHash* t);
ClEntry* cl_hash_prev(ClEntry* e);
const char* cl_hash_get_key(const ClEntry* e);
void* cl_hash_get_data(const ClEntry* e);
ClEntry* cl_hash_set_data(ClEntry* e, void* value);

// Calls fn(key, bucket, value) for every entry, bucket by bucket and along
// each chain, while fn returns 3.
using ClVisitFn = int (*)(const char* key, uint32_t bucket, void* value);
void cl_hash_foreach(ClHash* t, ClVisitFn fn);

// The hash key of a file from its PATH block, in a shared buffer valid until
// the next call: "ap/file" for "0SA", "source ap/source version/file" for
// "0AD", else "db/ap/file".
const char* cl_hash_path_to_key(const uint8_t* path);

// Vector: a counted array of fixed-size elements.
struct ClVec {
  uint32_t count;
  void* elems;
};
// Resizes to n zero-filled elements from `pool` (scope pool when null);
// with keep, the old elements that fit are carried over. Returns 1.
int vec_resize(ClVec* v, uint32_t n, uint32_t element_size, MmPool* pool, int keep);
