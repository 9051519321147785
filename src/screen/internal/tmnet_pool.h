// The message layer's scratch pool: 30 buffers kept between uses, so that
// steady screen traffic allocates nothing. A buffer is never shrunk; a
// slot's capacity is 32-bit.
//
// Taking a 31st buffer, or giving back one the pool never lent, is a fault
// of the program: it is logged (mask 2) and ends the process with exit
// status 1. Giving a buffer back twice leaves its slot free.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kTmnetPoolSlots = 30;

// A buffer of at least `size` bytes.
uint8_t* tmnet_alloc_buffer(size_t size);
void tmnet_free_buffer(const void* buf);

// Frees every buffer: all slots free, capacity 0 (tmnet_init).
void tmnet_pool_empty();
// Slots in use, and how many times the pool asked the heap for memory.
int tmnet_pool_in_use();
uint64_t tmnet_pool_heap_allocs();
