// Packed-decimal arithmetic.
#include "foundation/pacdec.h"

#include <cstring>

#include "foundation/com.h"

int pd_cvp(uint8_t* a, int len, int32_t v) {
  uint8_t pos = com->com_pd_one[7] & 0x0F;
  uint8_t neg = com->com_pd_minus_one[7] & 0x0F;
  uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
  std::memset(a, 0, size_t(len));
  a[len - 1] = uint8_t(((m % 10) << 4) | (v < 0 ? neg : pos));
  m /= 10;
  for (int i = len - 2; i >= 0 && m != 0; --i) {
    a[i] = uint8_t(m % 10);
    m /= 10;
    a[i] |= uint8_t((m % 10) << 4);
    m /= 10;
  }
  return m == 0;
}
