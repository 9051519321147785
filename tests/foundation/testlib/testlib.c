/* Functions the dynamic-call tests reach by library and function name. */
#include <stdint.h>

/* Sums its sixteen argument words: shows which words arrived where. */
uint32_t kt_weigh(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7,
                  uint32_t a8, uint32_t a9, uint32_t a10, uint32_t a11, uint32_t a12, uint32_t a13, uint32_t a14,
                  uint32_t a15, uint32_t a16) {
  uint32_t w[16] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16};
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 16; ++i) sum += (i + 1) * w[i];
  return sum;
}

uint32_t kt_answer(void) { return 42; }

/* Copies the text of its last word into the address of the one before:
   both words must arrive as whole addresses. The length copied. */
uintptr_t kt_copy(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7,
                  uintptr_t a8, uintptr_t a9, uintptr_t a10, uintptr_t a11, uintptr_t a12, uintptr_t a13,
                  uintptr_t a14, char* dst, const char* src) {
  uintptr_t n = 0;
  (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8, (void)a9, (void)a10, (void)a11;
  (void)a12, (void)a13, (void)a14;
  while ((dst[n] = src[n]) != 0) ++n;
  return n;
}
