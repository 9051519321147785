// Memory manager: named pools that belong to scope levels, the allocation
// envelope, and the memory debugging aids.
//
// Every block comes from a pool; a pool belongs to a scope level and is
// released with every block in it when that level (or a shallower one)
// ends. Each block carries an envelope in front of it (pool, size, serial
// number, the caller's module and line, note id, watched flag) and optional
// check words behind it, so the manager can detect frees of memory it did
// not hand out, second frees and overwrites past the end.
//
// Invariants:
// - a live block or pool header carries the magic kMmLive; a released one
//   kMmDead; a block whose magic is neither is never freed;
// - every live block is on its pool's block list; every live pool header
//   is on the session's list of pools and on the chain of its bucket in the
//   pool table of the resource group it was made in;
// - a bucket's chain is ordered by scope level, deepest first, and within
//   one level by name in descending byte order; buckets 0-127 hold pools of
//   the global scope, 128-255 those of deeper levels;
// - the session total equals the sum of the pools' bytes;
// - a released small block keeps its envelope (magic kMmDead) on its
//   pool's spare list, so a second release of it is reported, not obeyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/internal/ut.h"

inline constexpr uint32_t kMmLive = 0xBABE;
inline constexpr uint32_t kMmDead = 0xFFFF4541;
inline constexpr size_t kMmNameLen = 11;
inline constexpr int kMmBuckets = 256;

// Fixed pool names (11 bytes each).
inline constexpr char kMmNullPool[] = " <NULLPOOL>";
inline constexpr char kMmOwnPool[] = "   MMPOOL  ";
inline constexpr char kMmResetPool[] = " RESET POOL";
inline constexpr char kMmScopePool[] = " SCOPE POOL";

// Envelope and pool-header flag bits.
enum : uint8_t {
  MM_WATCHED = 0x01,   // report the release of this block or pool
  MM_LABELLED = 0x02,  // a label is kept for this block
  MM_CARVED = 0x04,    // carved from one of the pool's slabs
};

// Small blocks (whole size up to kMmSmallMax) are carved from slabs the
// pool takes from the heap, and a released one waits on its pool's spare
// list of its size class until the pool ends; larger blocks are taken from
// the heap one by one.
inline constexpr size_t kMmGrain = 16;
inline constexpr size_t kMmSmallMax = 512;
inline constexpr int kMmClasses = int(kMmSmallMax / kMmGrain) + 1;
struct MmSlab;

// In front of every block handed out.
struct MmEnvelope {
  uint32_t magic;      // kMmLive or kMmDead
  uint32_t size;       // size asked by the caller
  uint32_t serial;     // running counter at allocation
  uint16_t line;       // caller's line
  uint8_t note;        // note id current at allocation
  uint8_t flags;       // MM_ bits above
  const char* module;  // caller's source module
  MmPool* pool;
  UtLink in_pool;      // the pool's block list
};
inline constexpr size_t kMmEnvSize = sizeof(MmEnvelope);
static_assert(kMmEnvSize % 16 == 0, "blocks keep the heap's alignment");

struct MmPool {
  UtLink all;          // every live pool of the session
  uint32_t magic;      // kMmLive or kMmDead
  uint8_t flags;       // MM_WATCHED
  uint32_t bytes;      // held by the pool's blocks, envelopes included
  uint32_t blocks;
  uint16_t scope;
  char name[kMmNameLen];  // not terminated; zeros when unnamed
  void* owner;         // memory file block, or "ID..." text of mm_identify_pool
  UtList* bucket;
  UtLink chain;        // the bucket's chain
  UtList list;         // blocks, linked through MmEnvelope::in_pool
  MmSlab* slabs;       // newest first
  char* carve;         // free part of the newest slab
  char* carve_end;
  MmEnvelope* spare[kMmClasses];  // released small blocks by size class
};

// The pool table of a resource group: 256 buckets of pool chains (the
// upper 128 for pools of a scope deeper than the global one). No pool of
// the upper buckets has a scope above `upper_bound`, so the end of a deeper
// level finds nothing to free without looking.
struct MmPoolTable {
  UtList bucket[kMmBuckets];
  uint32_t upper_bound;
};

extern void* mm_bottom_of_stack;  // recorded by start-up

// Heap exhausted: reports "mm_alloc - out of memory(size:cumulative) from
// module:line" as an internal fault and ends the process with status 666.
[[noreturn]] void mm_out_of_memory(size_t size, const char* module, int line);

// Start-up: reads the switches, creates the manager's own pool.
int mm_init();

MmPool* mm_create_pool(const char* name, uint32_t scope, int ignored);
MmPool* mm_find_pool(const char* name, uint32_t scope);
// The scope pool: the global scope's pool for utilities given no pool.
MmPool* mm_scope_pool();

void* mm_dbg_alloc(MmPool* pool, size_t size, const char* module, int line);
#define mm_alloc(pool, size) mm_dbg_alloc((pool), (size), KIVO_MODULE, __LINE__)
void mm_free(void* address);
void mm_destroy_pool(MmPool* pool);
// Releases every pool of scope level `level` or deeper (never the global
// scope's).
void mm_clr_scope(uint32_t level);

MmPool* mm_get_pool(const void* address);
inline void* MM_EXT(MmEnvelope* env) { return env ? reinterpret_cast<char*>(env) + kMmEnvSize : nullptr; }
inline MmEnvelope* mm_envelope(const void* address) {
  return reinterpret_cast<MmEnvelope*>(const_cast<char*>(static_cast<const char*>(address)) - kMmEnvSize);
}
uint32_t dbg_get_len(const void* address);

void mm_label(void* address, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* mm_dbg_label(const void* address);
// Labels with "<path text> <text>": the file of a PATH block as
// "srcap-sv:file" for "0AD", else "db-ap:file".
void mm_label_path(void* address, const uint8_t* path, const char* text);
// Labels with the invocation's "%3.3s - %d - %30.30s" put through format.
void mm_label_invoc(void* address, const char* format, const uint8_t* invoc);
size_t mm_identify_pool(MmPool* pool, const char* text);
const char* pool_nam(const MmPool* pool);
const char* pool_nam_ex(const MmPool* pool, bool on);

uint32_t mm_alloc_size();
// Runtime subroutine MM_ALLOC_INFO: total bytes and blocks of the current
// group's pools; a flag text beginning with "1" also writes the pool dump.
int mm_alloc_info(void* caller, int32_t* total, int32_t* blocks, const char* flag);

void mm_new_resgroup(resgroup* group);
void mm_set_resgroup(resgroup* group);
MmPoolTable* get_pool_hash();

// ---------------------------------------------------------------- debugging aids

// What the process runtime adds to the dumps: its template invocation (the
// process now running, when it names one) and the list of its loaded
// modules. It sets them at start-up (procrt_install), so that this layer
// never names it; without them a dump has neither part.
struct MmDumpHooks {
  const uint8_t* invoc;                // kInvocSize bytes (foundation/internal/invoc.h), or null
  void (*modules)(std::FILE* stream);  // or null
};
void mm_on_dump(const MmDumpHooks& hooks);

void dbg_alloc(int kind, uint32_t requested);
// Runtime subroutine DBG_FIND_NOTE (mark and new note id by value).
uint32_t dbg_find_note(void* ignored, uint32_t mark, uint32_t new_note);
int dbg_mark(uint32_t mark);
int dbg_chk_mark(uint32_t mark);
uint32_t dbg_dump_pool(MmPool* pool);
void mm_dbg_ptr(const void* address);
int mm_dbg_chunk(const void* address);
void dbg_note(const void* address);
void dbg_free_watch(void* address);
void dbg_cancel_watch(void* address);
int dbg_find_mem(const void* address);
int dbg_lst_chk();
// Runtime subroutine DBG_MM.
int dbg_mm();
void mm_dbg_mem(const char* text);
int dbg_trailer(void* envelope);

// ---------------------------------------------------------------- test seams

// The heap the manager takes blocks from (std::malloc by default).
using MmHeapAlloc = void* (*)(size_t);
