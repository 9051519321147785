// Shared runtime helpers (see rtmacros.h): the tests on ids and elements,
// the relocation of operands in a table, the T/F mask. Stateless. The
// helpers that run compiled code, trace and fill screen blocks are the
// subsystems' (rtexec.cpp).
#include "filemgr/internal/rtmacros.h"

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "foundation/coding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

uint8_t IS_ELEM_ALP(uint8_t t) { return t == 1 || t == 2 || t == 13; }
uint8_t IS_ELEM_NUM(uint8_t t) { return t == 5 || t == 8 || t == 12; }
uint8_t IS_ELEM_DATE(uint8_t t) { return t == 3 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10 || t == 15; }
uint8_t IS_ELEM_LOG(uint8_t t) { return t == 11; }

uint8_t BLANK_MSK(const uint8_t* mask) { return ut_is_all(mask, ' ', 60) || ut_is_all(mask, 0, 60); }

int SIG_DIGITS(const uint8_t* value, size_t length, int* count) {
  int n = 0;
  if (length > 0) {
    size_t i = 0;
    while (i + 1 < length && value[i] == 0) ++i;
    n = int(2 * (length - i)) - 1;  // digits from the first non-zero byte, sign left out
    if ((value[i] >> 4) == 0) --n;
    if (n < 0) n = 0;
  }
  if (count) *count = n;
  return n;
}

// ---------------------------------------------------------------------------
// Relocation of compiled operands

uint8_t* MADDR(ARB* table, uint32_t recno) {
  if (table == nullptr || recno == 0) return nullptr;
  uint32_t mod = table->arb_mod, rel = table->arb_rel_no;
  table->arb_mod = ARB_EXACT | ARB_NO_COPY;
  table->arb_rel_no = recno;
  int ok = fm_read(table);
  table->arb_mod = mod;
  table->arb_rel_no = rel;
  return ok ? table->arb_rec : nullptr;
}

// ---------------------------------------------------------------------------
// The T/F mask

uint32_t GET_TF(int position, const uint32_t* mask) {
  if (position < 2) return TF_UNSET;
  return (*mask >> (position - 2)) & 3u;
}

void SET_TF(uint32_t value, int position, uint32_t* mask) {
  if (position < 2 || position > 31) return;
  uint32_t s = uint32_t(position);
  // The levels above stay, the value goes in, eight bits of 1 fill the
  // levels below; all in 32 bits, so the top eight bits of the word fall off.
  *mask = (((((*mask >> s) << 2 | value) << 8) | 255u) << (s - 2)) >> 8;
}

void TRACE() {
  if (com->com_trace) std::fprintf(stderr, "%s - %s\n", "MACROS.C", ut_dbg);
}

void* mm_alloc_array(MmPool* pool, size_t size, size_t count, const char* module, int line) {
  return mm_dbg_alloc(pool, ((size + 7) & ~size_t(7)) * count, module, line);
}

char* mm_alloc_str(MmPool* pool, UtBuf* desc, uint16_t length, const char* module, int line) {
  desc->size = length;
  desc->ptr = static_cast<char*>(mm_dbg_alloc(pool, length, module, line));
  return desc->ptr;
}

void SET_BLANK(void* buffer, size_t length) { std::memset(buffer, ' ', length); }
