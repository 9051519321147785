// Shared runtime helpers used by every subsystem like macros: tests on
// application ids and element types, the significant digits of a packed
// value, the T/F mask of condition levels, tracing, allocation shorthands
// and the window-manager shorthands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/ut.h"

struct MmPool;
struct WmWndDef;
struct WmSrfDef;

// ---------------------------------------------------------------- applications and elements

// One of the twelve applications of the system itself.
uint8_t IS_ZUV_AP(const char* ap3);
// A system-administration application: "0SA", "0AI" or "0CD".
uint8_t IS_SYS_AP(const char* ap3);
uint8_t IS_ELEM_ALP(uint8_t type);
uint8_t IS_ELEM_NUM(uint8_t type);
uint8_t IS_ELEM_DATE(uint8_t type);
uint8_t IS_ELEM_LOG(uint8_t type);
// A 60-character mask of all blanks or all zero bytes.
uint8_t BLANK_MSK(const uint8_t* mask);

// Significant digits of a packed-decimal value of `length` bytes (the sign
// digit not counted); also stored in *count when given.
int SIG_DIGITS(const uint8_t* value, size_t length, int* count);

// ---------------------------------------------------------------- the T/F mask

// Two bits per condition level: 1 true, 2 false, 3 unset. A level is named
// by the bit position just above its two bits.
enum : uint32_t { TF_TRUE = 1, TF_FALSE = 2, TF_UNSET = 3 };
uint32_t GET_TF(int position, const uint32_t* mask);
// Sets a level; the eight bits below it (the deeper levels) become unset,
// the bits at and above the position stay. Position 0 does nothing.
void SET_TF(uint32_t value, int position, uint32_t* mask);

// ---------------------------------------------------------------- tracing

// With the common area's trace flag: "MACROS.C - <ut_dbg>" on standard error.
void TRACE();
// Passes an event point to rt_trace when the trace file is open or the
// activity log's mask has bit 0x100; events of the system's own
// applications only with KIVO_TRACE_0APPS (read once). 0 when nothing is
// traced.
int TRACE_KIVO(uint32_t event, uint32_t a, uint32_t b, const uint8_t* identity, uint32_t c);
void rtmacros_reset_for_tests();

// ---------------------------------------------------------------- allocation

// count elements, each rounded up to a multiple of 8 bytes.
#define MM_ALLOC_ARRAY(pool, size, count) mm_alloc_array((pool), (size), (count), KIVO_MODULE, __LINE__)
void* mm_alloc_array(MmPool* pool, size_t size, size_t count, const char* module, int line);
// Allocates `length` bytes and points the descriptor at them.
#define MM_ALLOC_STR(pool, desc, length) mm_alloc_str((pool), (desc), (length), KIVO_MODULE, __LINE__)
char* mm_alloc_str(MmPool* pool, UtBuf* desc, uint16_t length, const char* module, int line);

// ---------------------------------------------------------------- screen shorthands

void SET_BLANK(void* buffer, size_t length);
// wm_attach / wm_create_srf, returning the new window or surface, or 0.
uint32_t WM__ATTACH(WmWndDef* def, uint32_t surface, uint32_t level);
uint32_t WM__CREATE_SRF(WmSrfDef* def, uint32_t level);
