// Handles of fields passed by reference. ILF code asks for a word that
// names one of its fields ("@,rt_get_addr", "@,get_addr"); the word is a
// 32-bit handle into a session table of field references with their sizes,
// never an address. A reference lives as long as the scope level of the
// process that asked for it: when that level ends the handle is dead and
// every lookup of it is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers `size` bytes at `field` for the current scope level; its handle
// (0 for a null field or a zero size).
uint32_t rt_addr_put(uint8_t* field, uint32_t size);
// The `n` bytes at `offset` of the field behind `h`; null when h names no
// live reference or the bytes reach past the field's size.
uint8_t* rt_addr_field(uint32_t h, uint32_t offset, uint32_t n);
// The references still registered, dead ones not yet swept included.
size_t rt_addr_count();

namespace rtaddr {
// "rt_get_addr" (PASS entries: the field, the 4-byte target): stores the
// field's handle in the target and returns it; 0 with nothing written when
// the target is shorter than 4 bytes or the field is missing.
int rt_get_addr(void* const* args, int count);
// "get_addr": the same, returning 1 once the handle is stored.
int get_addr(void* const* args, int count);
}  // namespace rtaddr
