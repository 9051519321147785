// Shared runtime helpers (see rtmacros.h). Stateless except for the
// KIVO_TRACE_0APPS switch, read once per session.
#include "filemgr/rtmacros.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/alog.h"
#include "foundation/com.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"

namespace {
int g_trace_0apps = -1;  // -1 = not read yet

bool ap_in(const char* ap, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(ap, list[i], 3) == 0) return true;
  return false;
}
}  // namespace

uint8_t IS_ZUV_AP(const char* ap) {
  static const char* const kOwn[] = {"0AD", "0SU", "0DF", "0SA", "0DB", "SQL",
                                     "0DX", "1LT", "0RG", "0AI", "0CD", "0LA"};
  return ap_in(ap, kOwn, 12);
}

uint8_t IS_SYS_AP(const char* ap) {
  static const char* const kAdmin[] = {"0SA", "0AI", "0CD"};
  return ap_in(ap, kAdmin, 3);
}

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

uint32_t GET_TF(int position, const uint32_t* mask) {
  if (position < 2) return TF_UNSET;
  return (*mask >> (position - 2)) & 3u;
}

void SET_TF(uint32_t value, int position, uint32_t* mask) {
  if (position < 2 || position > 32) return;
  int pair = position - 2;
  uint32_t m = *mask;
  m &= ~(3u << pair);
  m |= (value & 3u) << pair;
  int low = pair - 8 < 0 ? 0 : pair - 8;
  for (int b = low; b < pair; ++b) m |= 1u << b;
  *mask = m;
}

void TRACE() {
  if (com->com_trace) std::fprintf(stderr, "%s - %s\n", "MACROS.C", ut_dbg);
}

int TRACE_KIVO(uint32_t event, uint32_t a, uint32_t b, const uint8_t* identity, uint32_t c) {
  AlogChannel* log = alog_channel(com->com_usage_log);
  bool on = rt_trace_is_open() || (log != nullptr && (alog_mask(log) & 0x100u) != 0);
  if (!on) return 0;
  if (g_trace_0apps < 0) g_trace_0apps = std::getenv("KIVO_TRACE_0APPS") != nullptr;
  if (identity != nullptr && !g_trace_0apps && IS_ZUV_AP(reinterpret_cast<const char*>(identity))) return 0;
  return rt_trace(event, a, b, identity, c);
}

void rtmacros_reset_for_tests() { g_trace_0apps = -1; }

void* mm_alloc_array(MmPool* pool, size_t size, size_t count, const char* module, int line) {
  return mm_dbg_alloc(pool, ((size + 7) & ~size_t(7)) * count, module, line);
}

char* mm_alloc_str(MmPool* pool, UtBuf* desc, uint16_t length, const char* module, int line) {
  desc->size = length;
  desc->ptr = static_cast<char*>(mm_dbg_alloc(pool, length, module, line));
  return desc->ptr;
}

void SET_BLANK(void* buffer, size_t length) { std::memset(buffer, ' ', length); }

uint32_t WM__ATTACH(WmWndDef* def, uint32_t surface, uint32_t level) {
  return wm_attach(def, surface, level) ? def->wnd : 0;
}

uint32_t WM__CREATE_SRF(WmSrfDef* def, uint32_t level) { return wm_create_srf(def, level) ? def->srf : 0; }
