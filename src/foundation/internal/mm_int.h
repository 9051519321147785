// Internals of the memory manager shared by its own files (mm.cpp, the
// pools and blocks; mm_debug.cpp, the debugging aids): the control block
// and the checks of a block. Not for other callers.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/internal/mm.h"

namespace mm_detail {

// The session's memory control block.
struct MmControl {
  UtList all;            // every live pool header, oldest first
  uint32_t total;        // bytes allocated now (envelopes included)
  uint32_t highest;      // highest total seen
  uint32_t cumulative;   // bytes ever allocated
  uint16_t trailer_count;  // check words behind each block
  bool check_mem;        // verify every list around each operation
  bool zero_malloc;      // zero-fill new blocks
  bool label_memory;     // keep labels
  uint32_t limit;        // memory limit, 0 = none
  uint32_t raise;        // its rise at each crossing
  uint32_t serial;       // serial counter of blocks
  uint8_t note;          // current note id
  bool switches_read;    // the switches above were read
  MmSlab* kept_slabs;    // largest-size slabs of ended pools
  size_t kept_bytes;
};
extern MmControl mm_ctl;

// True when the check words behind a block are intact.
bool check_words_ok(const MmEnvelope* env);
// The label of a block ("" when it has none).
const char* label_text(const MmEnvelope* h);
// True when a live envelope stands in front of address.
bool is_live(const void* address);
// The next pool of a hash chain.
MmPool* next_in_chain(MmPool* p);

// A slab: this header, then blocks at kMmGrain alignment.
struct alignas(16) MmSlabHead {
  MmSlab* next;
  size_t size;
};
extern MmHeapAlloc heap_seam;
std::unordered_map<const MmEnvelope*, char*>& labels();
MmSlabHead* slab_head(MmSlab* s);
void read_switches();

}  // namespace mm_detail
