// The scratch pool (tmnet_pool.h).
#include "screen/internal/tmnet_pool.h"

#include <cstdlib>
#include <memory>

#include "screen/internal/tmnet_log.h"

namespace {

// Lends scratch buffers from a fixed set of slots that keep their memory after release, so a later
// request that fits needs no heap allocation. A request takes the first free slot, enlarging it if
// needed, and a release finds the slot by its address. Too many buffers at once, a size over 32
// bits or an unknown pointer ends the process.
struct Slot {
  uint32_t capacity = 0;
  std::unique_ptr<uint8_t[]> buf;
  bool in_use = false;
};
Slot g_slots[kTmnetPoolSlots];
uint64_t g_heap_allocs = 0;

}  // namespace

uint8_t* tmnet_alloc_buffer(size_t size) {
  if (size > UINT32_MAX) {
    tmnet_dbg_log(2, "alloc_buffer: %zu bytes asked for", size);
    std::exit(1);
  }
  for (Slot& s : g_slots) {
    if (s.in_use) continue;
    s.in_use = true;
    if (s.capacity < size || s.buf == nullptr) {
      s.buf.reset();
      // Size 0 still gets one byte, so the slot has an address by which it can be released.
      s.buf = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
      s.capacity = uint32_t(size);
      ++g_heap_allocs;
    }
    return s.buf.get();
  }
  tmnet_dbg_log(2, "alloc_buffer: exceeded buffer limit of %d", kTmnetPoolSlots);
  std::exit(1);
}

void tmnet_free_buffer(const void* buf) {
  for (Slot& s : g_slots) {
    if (buf != nullptr && s.buf.get() == buf) {
      s.in_use = false;
      return;
    }
  }
  tmnet_dbg_log(2, "free_buffer: can't find buffer to free");
  std::exit(1);
}

void tmnet_pool_empty() {
  // Frees the memory of slots in use too, so no borrowed buffer may be touched afterwards.
  for (Slot& s : g_slots) s = Slot{};
}

int tmnet_pool_in_use() {
  int n = 0;
  for (const Slot& s : g_slots) n += s.in_use ? 1 : 0;
  return n;
}

uint64_t tmnet_pool_heap_allocs() { return g_heap_allocs; }
