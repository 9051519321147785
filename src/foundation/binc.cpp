// Binary arithmetic through packed decimal (see binc.h).
#include "foundation/internal/binc.h"

#include "foundation/internal/com.h"
#include "foundation/pacdec.h"

namespace {

constexpr int kWork = 16;

// An operand as a 16-byte packed value times its factor; 0 when the factor
// does not fit.
int load_operand(uint8_t* p, int32_t v, int scale, int mode) {
  pd_cvp(p, kWork, v);
  if (scale > 1 && !pd_shft(p, kWork, scale - 1)) return 0;
  if (mode == kBinMagnitude) p[kWork - 1] = uint8_t((p[kWork - 1] & 0xF0) | (com->com_pd_one[7] & 0x0F));
  return 1;
}

}  // namespace

int bin_math(int32_t* first, int32_t second, int op, int scale2, int mode2, int scale1, int mode1) {
  uint8_t a[kWork], b[kWork];
  if (!load_operand(a, *first, scale1, mode1) || !load_operand(b, second, scale2, mode2)) return 0;
  int ok;
  switch (op) {
    case kBinAdd: ok = pd_add(a, kWork, b, kWork); break;
    case kBinSub: ok = pd_sub(a, kWork, b, kWork); break;
    case kBinMul: ok = pd_mul(a, kWork, b, kWork); break;
    case kBinDiv: ok = pd_div(a, kWork, b, kWork, nullptr, 0); break;
    case kBinSet: ok = pd_set(a, kWork, b, kWork); break;
    default: ok = 0; break;
  }
  if (!ok) return 0;
  if (scale1 > 1) {
    uint8_t factor[kWork];
    pd_cvp(factor, kWork, 1);
    if (!pd_shft(factor, kWork, scale1 - 1) || !pd_div(a, kWork, factor, kWork, nullptr, 0)) return 0;
  }
  // A result outside the 32-bit range is an overflow, not its low 32 bits.
  if (pd_cmp(a, kWork, com->com_pd_i32_min, 8) < 0 || pd_cmp(a, kWork, com->com_pd_i32_max, 8) > 0) return 0;
  *first = pd_cvb(a, kWork);
  return 1;
}
