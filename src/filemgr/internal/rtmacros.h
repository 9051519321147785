// Shared helpers used by every subsystem like macros: tests on application
// ids and element types, the significant digits of a packed value, a record
// of a memory-resident table, the T/F mask of condition levels, the trace
// switch, allocation shorthands and a blank fill. The date-description
// fillers live with the dates (foundation/internal/cvdat.h); the entry points that
// run compiled code, the relocation of compiled operands, the runtime trace
// and the fillers of editor lines and screen blocks are the process
// runtime's (procrt/rtexec.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/foundation.h"

struct MmPool;
struct ARB;

// ---------------------------------------------------------------- applications and elements

// IS_ZUV_AP and IS_SYS_AP: foundation/internal/appid.h.
uint8_t IS_ELEM_ALP(uint8_t type);
uint8_t IS_ELEM_NUM(uint8_t type);
uint8_t IS_ELEM_DATE(uint8_t type);
uint8_t IS_ELEM_LOG(uint8_t type);
// A 60-character mask of all blanks or all zero bytes.
uint8_t BLANK_MSK(const uint8_t* mask);

// Significant digits of a packed-decimal value of `length` bytes (the sign
// digit not counted); also stored in *count when given.
int SIG_DIGITS(const uint8_t* value, size_t length, int* count);

// ---------------------------------------------------------------- memory-resident tables

// Record `recno` (1 = the first) of a memory-resident table, read without
// copy: its address, or null.
uint8_t* MADDR(ARB* table, uint32_t recno);

// ---------------------------------------------------------------- the T/F mask

// Two bits per condition level: 1 true, 2 false, 3 unset. A level is named
// by the bit position just above its two bits.
enum : uint32_t { TF_TRUE = 1, TF_FALSE = 2, TF_UNSET = 3 };
uint32_t GET_TF(int position, const uint32_t* mask);
// Sets a level: mask = ((((mask >> p) << 2 | value) << 8 | 255) << (p - 2))
// >> 8 in 32 bits, so the eight bits below it (the deeper levels) become
// unset, the bits at and above the position stay up to bit 23, and the top
// eight bits of the word are cleared. Position 0 (no level) does nothing.
void SET_TF(uint32_t value, int position, uint32_t* mask);

// ---------------------------------------------------------------- tracing

// With the common area's trace flag: "MACROS.C - <ut_dbg>" on standard error.
void TRACE();
// ---------------------------------------------------------------- allocation

// count elements, each rounded up to a multiple of 8 bytes.
#define MM_ALLOC_ARRAY(pool, size, count) mm_alloc_array((pool), (size), (count), KIVO_MODULE, __LINE__)
void* mm_alloc_array(MmPool* pool, size_t size, size_t count, const char* module, int line);
// Allocates `length` bytes and points the descriptor at them.
#define MM_ALLOC_STR(pool, desc, length) mm_alloc_str((pool), (desc), (length), KIVO_MODULE, __LINE__)
char* mm_alloc_str(MmPool* pool, UtBuf* desc, uint16_t length, const char* module, int line);

// ---------------------------------------------------------------- screen blocks

void SET_BLANK(void* buffer, size_t length);
