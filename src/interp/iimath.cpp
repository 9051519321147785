// The arithmetic instructions of COMPUTE and CALC: the operand stack of
// the context (IiCtx::calc), exact packed arithmetic for addition,
// subtraction and multiplication, doubles for division and the functions,
// and the stores of a result into packed, packed-variable and binary
// fields.
//
// What holds: every arithmetic failure (overflow, lost significant digits,
// a zero divisor, a domain error, a value its field cannot hold) raises
// 300540 through err_handler and leaves the target field as it was; no
// store truncates a value to fit its field. Operator and function codes the
// table does not know, and a stack pushed past its 30 entries or popped
// below its bottom, are internal faults ("IIMATH.C").
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "interp/internal/iichain.h"

namespace {

constexpr const char* kModule = "IIMATH.C";
constexpr uint32_t kMsgOverflow = 300540;  // any arithmetic failure
constexpr int kWide = 16;                  // a stack entry's packed value
constexpr int kWideDigits = 2 * kWide - 1;
constexpr int kVarDigits = 15;             // significant digits of a packed variable
constexpr int kFitDigits = 16;             // digit positions a fitted result keeps
constexpr int kFloatScale = 15;            // decimals of a result that went through a double
constexpr double kFloatLimit = 1e17;       // results of divisions and functions stay below this
constexpr uint8_t kTypeBinary = 5;
constexpr uint8_t kTypePacked = 8;
constexpr uint8_t kTypePackedVar = 12;

// The switches, read when the handler table is filled (at start-up).
struct MathSwitches {
  bool pre_544;     // KIVO_PRE_544_CALC: the older common multiplication, negative scales allowed
  bool old_pd_mul;  // KIVO_OLD_PD_MUL: CALC multiplies with its own inline scaling
  bool no_neg_int;  // KIVO_NO_NEG_INT: no negative value into a signed binary field
};
MathSwitches g_sw;

// An internal fault of the family: the event point ends.
[[noreturn]] void math_fault(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// Raises 300540; the handler returns at once after it, without advancing.
void fail(IiExecBlock* blk, IiCtx* ctx) { err_handler(ctx, blk, kMsgOverflow); }

// ---------------------------------------------------------------- 16-byte packed values

uint8_t pos_nibble() { return uint8_t(com->com_pd_one[7] & 0x0F); }
uint8_t neg_nibble() { return uint8_t(com->com_pd_minus_one[7] & 0x0F); }
bool is_neg(const uint8_t* pd) { return cv_pd_neg(pd, kWide); }
void set_sign(uint8_t* pd, bool neg) {
  pd[kWide - 1] = uint8_t((pd[kWide - 1] & 0xF0) | (neg ? neg_nibble() : pos_nibble()));
}
int digits(const uint8_t* pd) { return ii_pd_digits(pd, kWide); }
bool is_zero(const uint8_t* pd) { return digits(pd) == 0; }
int last_digit(const uint8_t* pd) { return pd[kWide - 1] >> 4; }
// Clears the digit positions before the last `keep` (hash totals wrap).
void keep_low_digits(uint8_t* pd, int keep) {
  for (int pos = 0; pos < kWideDigits - keep; ++pos) pd[pos / 2] &= pos % 2 == 0 ? 0x0F : 0xF0;
}

// Moves a value from `from` decimals to `to` decimals: up exactly (false
// when a digit would be lost), down rounded half up.
bool rescale(uint8_t* pd, int from, int to) { return to == from || pd_shft(pd, kWide, to - from) != 0; }

// Result fitting after a floating-point result: at most 16 digit positions
// once the value needs more than 15, then no trailing zero decimals.
void limit_digits(uint8_t* pd, int* scale) {
  // A digit in the first 8 bytes: more than 15 digits; keep 16 positions.
  int n = digits(pd);
  if (n > kFitDigits) {
    pd_shft(pd, kWide, -(n - kFitDigits));
    *scale -= n - kFitDigits;
  }
  while (*scale > 0 && last_digit(pd) == 0 && !is_zero(pd)) {
    pd_shft(pd, kWide, -1);
    --*scale;
  }
  if (is_zero(pd) && *scale > 0) *scale = 0;
}

// A value as a double: its digits over 10 to the power of its scale.
double to_double(const uint8_t* pd, int scale) {
  uint8_t w[kWide];
  std::memcpy(w, pd, kWide);
  pd_ref r{w, kWide, uint8_t(scale > 0 ? scale : 0), 0};
  double v = pd_to_float(&r);
  return scale < 0 ? v * std::pow(10.0, -scale) : v;
}

// A double as a value of 15 decimals, fitted; false when it cannot be held.
bool from_double(double v, uint8_t* pd, int* scale) {
  pd_ref r{pd, kWide, kFloatScale, 0};
  if (!std::isfinite(v) || std::fabs(v) >= kFloatLimit || pd_from_float(&r, v) == 0) return false;
  *scale = kFloatScale;
  limit_digits(pd, scale);
  return true;
}

// Drops `n` decimals (rounded half up), n >= 0.
void drop(uint8_t* pd, int* scale, int n) {
  if (n <= 0) return;
  pd_shft(pd, kWide, -n);
  *scale -= n;
}

// The common multiplication: a := a * b with its scale; false when the
// operands cannot be brought within 31 digits.
bool common_pd_mul(uint8_t* a, int* sa, uint8_t* b, int* sb) {
  int da = digits(a), db = digits(b);
  if (!g_sw.pre_544) {
    while (da + db > kWideDigits) {
      if (da >= db) {
        drop(a, sa, 1);
        da = digits(a);
      } else {
        if (*sa == 0) return false;
        drop(b, sb, 1);
        db = digits(b);
      }
    }
  } else if (da + db > kWideDigits) {
    int need = da + db - kWideDigits;
    int n = std::min(std::min(std::max(da - kVarDigits, 0), *sa), need);
    drop(a, sa, n);
    need -= n;
    n = std::min(need, *sb);
    drop(b, sb, n);
    need -= n;
    while (digits(a) + digits(b) > kWideDigits) {
      if (*sa > 0) drop(a, sa, 1);
      else if (*sb > 0) drop(b, sb, 1);
      else return false;
    }
  }
  if (pd_mul(a, kWide, b, kWide) == 0) return false;
  *sa += *sb;
  // A zero product gives up its decimals too: 0 * 0.00 is 0, not 0.00.
  while (*sa > 0 && a[0] == 0 && last_digit(a) == 0) drop(a, sa, 1);
  return true;
}

// CALC's own multiplication (KIVO_OLD_PD_MUL), the scales already aligned.
bool old_pd_mul(uint8_t* a, int* sa, uint8_t* b, int* sb) {
  int excess = digits(a) + 2 * *sa;
  if (excess > 30) {
    int n = (excess - 29) / 2;
    drop(a, sa, n);
    drop(b, sb, n);
  }
  if (pd_mul(a, kWide, b, kWide) == 0) return false;
  *sa += *sb;
  while (*sa > 1 && last_digit(a) == 0 && !is_zero(a)) drop(a, sa, 1);
  return true;
}

// Divides through doubles; false for a zero divisor or a quotient that
// cannot be held.
bool float_div(uint8_t* a, int* sa, const uint8_t* b, int sb) {
  double divisor = to_double(b, sb);
  if (divisor == 0.0) return false;
  double q = to_double(a, *sa) / divisor;
  return from_double(q, a, sa);
}

// ---------------------------------------------------------------- stack entries

// A binary entry holds its value as a signed 64-bit word, so that an
// unsigned four-byte field above 2147483647 keeps its value on the stack.
int64_t bin_value(const IiCalcEntry& e) { return get_le64s(e.value); }
void set_bin_value(IiCalcEntry& e, int64_t v) {
  std::memset(e.value, 0, kWide);
  put_le64(e.value, uint64_t(v));
}

// A binary entry becomes packed, keeping its decimals (and its field's
// size, for the store).
void to_packed(IiCalcEntry& e) {
  if (e.type != kTypeBinary) return;
  pd_of_int(e.value, kWide, bin_value(e));  // at most 20 digits: always fits
  e.type = kTypePacked;
}

// Aligns two packed entries on the larger scale (false when the shift
// loses a digit).
bool align(IiCalcEntry& a, IiCalcEntry& b) {
  if (a.scale < b.scale) {
    if (!rescale(a.value, a.scale, b.scale)) return false;
    a.scale = b.scale;
  } else if (b.scale < a.scale) {
    if (!rescale(b.value, b.scale, a.scale)) return false;
    b.scale = a.scale;
  }
  return true;
}

// a := a op b for two packed entries; false on any failure.
bool pd_op(IiCalcEntry& a, IiCalcEntry& b, int op, bool calc) {
  int sa = a.scale, sb = b.scale;
  bool ok = false;
  switch (op) {
    case kCalcOpAdd:
    case kCalcOpSub:
      if (!align(a, b)) return false;
      return pd_addsub(a.value, kWide, b.value, kWide, op == kCalcOpSub) != 0;
    case kCalcOpMul:
      if (calc && g_sw.old_pd_mul) {
        if (!align(a, b)) return false;
        sa = a.scale;
        sb = b.scale;
        ok = old_pd_mul(a.value, &sa, b.value, &sb);
      } else {
        ok = common_pd_mul(a.value, &sa, b.value, &sb);
      }
      if (ok && sa < 0 && !g_sw.pre_544) ok = false;
      break;
    case kCalcOpDiv:
      if (calc && g_sw.old_pd_mul && !align(a, b)) return false;
      sa = a.scale;
      ok = float_div(a.value, &sa, b.value, b.scale);
      break;
    default: return false;
  }
  if (!ok || sa < -128 || sa > 127) return false;
  a.scale = int8_t(sa);
  return true;
}

IiCalcEntry& top(IiCtx* ctx, int depth) {
  int i = ctx->calc_count - 1 - depth;
  if (i < 0 || i >= kIiCalcEntries) math_fault(__LINE__, "iimath.c, operand stack is empty");
  return ctx->calc[i];
}

// Fits a packed value into a packed variable (8 digit bytes, then the
// scale): decimals dropped (at most twice) while more than 15 digits
// remain; false when that is not enough or the scale is negative (before
// KIVO_PRE_544_CALC).
bool store_pd_var(uint8_t* var, const uint8_t* pd, int scale) {
  uint8_t w[kWide];
  std::memcpy(w, pd, kWide);
  // A second pass when rounding carried into a sixteenth digit.
  for (int pass = 0, n = digits(w); pass < 2 && n > kVarDigits && scale > 0; ++pass, n = digits(w))
    drop(w, &scale, std::min(n - kVarDigits, scale));
  if (scale < 0 && !g_sw.pre_544) return false;
  if (pd_set(var, kPdVarDigitLen, w, kWide) == 0) return false;
  var[kPdVarDigitLen] = uint8_t(int8_t(scale));
  return true;
}

// Stores a binary value into a field of 1, 2 or 4 bytes; false when the
// value is outside the field's range for its sign (the field unchanged).
bool store_bin(uint8_t* field, int size, bool unsig, int64_t v) {
  int64_t lo, hi;
  switch (size) {
    case 1: lo = unsig ? 0 : -128; hi = unsig ? 255 : 127; break;
    case 2: lo = unsig ? 0 : -32768; hi = unsig ? 65535 : 32767; break;
    case 4: lo = unsig ? 0 : INT32_MIN; hi = unsig ? int64_t(UINT32_MAX) : INT32_MAX; break;
    default: return false;
  }
  if (!unsig && g_sw.no_neg_int) lo = 0;
  if (v < lo || v > hi) return false;
  if (size == 1) field[0] = uint8_t(v);
  if (size == 2) put_le16(field, uint16_t(v));
  if (size == 4) put_le32(field, uint32_t(v));
  return true;
}

// A packed value as a 32-bit integer that converts back unchanged.
bool pd_to_i32(const uint8_t* pd, int32_t* out) {
  if (pd_cmp(pd, kWide, com->com_pd_i32_min, kPdFastLen) < 0 || pd_cmp(pd, kWide, com->com_pd_i32_max, kPdFastLen) > 0)
    return false;
  *out = pd_cvb(pd, kWide);
  uint8_t back[kWide];
  return pd_cvp(back, kWide, *out) != 0 && pd_cmp(back, kWide, pd, kWide) == 0;
}

// A packed value as a 64-bit integer; false beyond that range.
bool pd_to_i64_wide(const uint8_t* pd, int64_t* out) {
  __int128 v = 0;
  if (!pd_to_int(pd, kWide, &v) || v < INT64_MIN || v > INT64_MAX) return false;
  *out = int64_t(v);
  return true;
}

// Binary arithmetic with decimals: a (scale sa) op b (scale sb), the
// result with sa decimals, through packed values so nothing wraps. The
// values are those of fields of up to four bytes, signed or not; the store
// checks the result against its field.
bool bin_arith(int64_t* a, int sa, int64_t b, int sb, int op) {
  uint8_t x[kWide], y[kWide];
  pd_of_int(x, kWide, *a);
  pd_of_int(y, kWide, b);
  switch (op) {
    case kCalcOpAdd:
    case kCalcOpSub: {
      int s = std::max(sa, sb);
      if (!rescale(x, sa, s) || !rescale(y, sb, s) || pd_addsub(x, kWide, y, kWide, op == kCalcOpSub) == 0 ||
          !rescale(x, s, sa))
        return false;
      break;
    }
    case kCalcOpMul:
      if (pd_mul(x, kWide, y, kWide) == 0 || !rescale(x, sa + sb, sa)) return false;
      break;
    case kCalcOpDiv:
      if (is_zero(y) || !rescale(x, 0, sb) || pd_div(x, kWide, y, kWide, nullptr, 0) == 0) return false;
      break;
    default: return false;
  }
  return pd_to_i64_wide(x, a);
}

// ---------------------------------------------------------------- scaled integers

using i128 = __int128;
using pd_scaled::digit_count;
using pd_scaled::Mag;
using pd_scaled::kPow10;
using pd_scaled::magnitude;
using pd_scaled::scale_down;
using pd_scaled::scale_up;
constexpr int kFusedScaleMax = 31;  // scales beyond take the packed path
constexpr int kNarrowDigits = 18;   // what the 64-bit form keeps below 10^18

// A packed CALC operand whose digit nibbles all hold digits is kept as a
// 64-bit integer with its scale (IiCalcEntry::scaled), not widened to 16
// bytes. Sums, differences and products run on it while the values stay
// below 10^18 and the scales within 31, as does the store into a packed
// variable. Everything else (a division, a function, a negation, a binary
// target, a value beyond those bounds, the trace or the debugger at work)
// gives the entry the 16-byte value the widening gives (the session's sign
// nibbles, a positive zero: the entries never hold a negative zero) and
// takes the packed path with its own failures and rounding.

// The entry's 16-byte value, written where it was held as an integer.
void widen(IiCalcEntry& e) {
  if (e.scaled == 0) return;
  pd_of_int(e.value, kWide, e.num);  // below 10^18: always fits
  e.scaled = 0;
}

// An entry's value as a scaled integer: one held so, or a binary entry
// (its packed form carries its scale); false for a 16-byte packed value.
bool scaled_of(const IiCalcEntry& e, int64_t* v, int* scale) {
  if (e.scaled != 0) {
    *v = e.num;
  } else if (e.type == kTypeBinary && unsigned(e.scale) <= unsigned(kFusedScaleMax)) {
    *v = bin_value(e);
  } else {
    return false;
  }
  *scale = e.scale;
  return true;
}

// l := l op r on scaled integers as pd_op gives it (add, subtract, the
// common multiplication); false, l unchanged, where the packed path must
// decide.
bool scaled_op(IiCalcEntry& l, const IiCalcEntry& r, int op) {
  int64_t a, b, v;
  int sa, sb, s;
  if (!scaled_of(l, &a, &sa) || !scaled_of(r, &b, &sb)) return false;
  if (op == kCalcOpMul) {
    if (g_sw.old_pd_mul || g_sw.pre_544 || __builtin_mul_overflow(a, b, &v)) return false;
    // The common multiplication sheds trailing zero decimals (all of a
    // zero product's); within 19 digits nothing else is dropped.
    for (s = sa + sb; s > 0 && v % 10 == 0; --s) v /= 10;
  } else if (op == kCalcOpAdd || op == kCalcOpSub) {
    s = std::max(sa, sb);
    if (!scale_up(&a, s - sa, kNarrowDigits) || !scale_up(&b, s - sb, kNarrowDigits)) return false;
    v = op == kCalcOpAdd ? a + b : a - b;
  } else {
    return false;
  }
  if (s > kFusedScaleMax || magnitude(v) >= uint64_t(kPow10.v[kNarrowDigits])) return false;
  l.type = kTypePacked;
  l.scaled = 1;
  l.num = v;
  l.scale = int8_t(s);
  return true;
}

// A scaled value stored into a packed variable as store_pd_var stores its
// 16-byte form.
bool store_scaled_var(uint8_t* var, int64_t v, int scale) {
  for (int pass = 0, n = digit_count(magnitude(v)); pass < 2 && n > kVarDigits && scale > 0;
       ++pass, n = digit_count(magnitude(v))) {
    int k = std::min(n - kVarDigits, scale);
    v = scale_down(v, k);
    scale -= k;
  }
  if (!pd_of_i64(var, kPdVarDigitLen, v)) return false;
  var[kPdVarDigitLen] = uint8_t(int8_t(scale));
  return true;
}

// ---------------------------------------------------------------- CALC

void inst_reset_calc_stack(IiExecBlock*, IiCtx* ctx) {
  ctx->calc_count = 0;
  PC_ADJUST(inst_len_of<INST_RESET_CALC_STACK>(), ctx);
}

void inst_calc_oprnd(IiExecBlock*, IiCtx* ctx) {
  if (ctx->calc_count < 0 || ctx->calc_count >= kIiCalcEntries) math_fault(__LINE__, "iimath.c, operand stack is full");
  IiCalcEntry& e = ctx->calc[ctx->calc_count];
  e = IiCalcEntry{};
  e.field = ctx->reg[0];
  e.type = ctx->pc[CALC_OFF_ARG];
  if (e.type == kTypeBinary) {
    set_bin_value(e, int32_t(get_le32(e.field)));
    e.size = 4;
  } else {
    e.scale = int8_t(e.field[kPdVarDigitLen]);
    e.size = e.type == kTypePacked ? 8 : 16;
    if (unsigned(e.scale) <= unsigned(kFusedScaleMax) && ii_may_fuse_inline() &&
        pd_to_i64(e.field, kPdVarDigitLen, &e.num)) {
      e.scaled = 1;
    } else {
      pd_set(e.value, kWide, e.field, kPdVarDigitLen);
    }
  }
  ++ctx->calc_count;
  PC_ADJUST(inst_len_of<INST_CALC_OPRND>(), ctx);
}

void inst_calc_2_ops(IiExecBlock* blk, IiCtx* ctx) {
  int op = ctx->pc[CALC_OFF_ARG];
  if (op < kCalcOpAdd || op > kCalcOpDiv) math_fault(__LINE__, "iimath.c, inst_calc_2_ops entered default in switch");
  IiCalcEntry& right = top(ctx, 0);
  IiCalcEntry& left = top(ctx, 1);
  IiCalcEntry l = left, r = right;
  if (l.type == kTypeBinary && r.type == kTypeBinary) {
    // CALC's binary entries are its variables' signed 32-bit values.
    int32_t v = int32_t(bin_value(l));
    if (bin_math(&v, int32_t(bin_value(r)), op, 0, kBinSigned, 0, kBinSigned) == 0) return fail(blk, ctx);
    set_bin_value(l, v);
  } else if (!scaled_op(l, r, op)) {
    widen(l);
    widen(r);
    to_packed(l);
    to_packed(r);
    if (!pd_op(l, r, op, true)) return fail(blk, ctx);
  }
  left = l;
  --ctx->calc_count;
  PC_ADJUST(inst_len_of<INST_CALC_2_OPS>(), ctx);
}

void inst_calc_neg(IiExecBlock* blk, IiCtx* ctx) {
  IiCalcEntry& e = top(ctx, 0);
  widen(e);  // a negative zero has no integer form
  if (e.type == kTypeBinary) {
    if (bin_value(e) == INT32_MIN) return fail(blk, ctx);
    set_bin_value(e, -bin_value(e));
  } else {
    set_sign(e.value, !is_neg(e.value));
  }
  PC_ADJUST(inst_len_of<INST_CALC_NEG>(), ctx);
}

// The function of a code applied; false for a code the table lacks.
bool apply_fn(int code, double x, double y, double* out) {
  switch (code) {
    case kCalcFnAcos: *out = std::acos(x); break;
    case kCalcFnAsin: *out = std::asin(x); break;
    case kCalcFnAtan: *out = std::atan(x); break;
    case kCalcFnCos: *out = std::cos(x); break;
    case kCalcFnSin: *out = std::sin(x); break;
    case kCalcFnTan: *out = std::tan(x); break;
    case kCalcFnCosh: *out = std::cosh(x); break;
    case kCalcFnSinh: *out = std::sinh(x); break;
    case kCalcFnTanh: *out = std::tanh(x); break;
    case kCalcFnExp: *out = std::exp(x); break;
    case kCalcFnLog: *out = std::log(x); break;
    case kCalcFnLog10: *out = std::log10(x); break;
    case kCalcFnMod: *out = std::fmod(x, y); break;
    case kCalcFnPow: *out = std::pow(x, y); break;
    case kCalcFnSqrt: *out = std::sqrt(x); break;
    case kCalcFnCeil: *out = std::ceil(x); break;
    case kCalcFnAbs: *out = std::fabs(x); break;
    case kCalcFnFloor: *out = std::floor(x); break;
    case kCalcFnAtan2: *out = std::atan2(x, y); break;
    default: return false;
  }
  return true;
}

double entry_double(const IiCalcEntry& e) {
  return e.type == kTypeBinary ? double(bin_value(e)) : to_double(e.value, e.scale);
}

void inst_calc_fn(IiExecBlock* blk, IiCtx* ctx) {
  int code = ctx->pc[CALC_OFF_ARG];
  bool two = code == kCalcFnMod || code == kCalcFnPow || code == kCalcFnAtan2;
  IiCalcEntry& last = top(ctx, 0);
  IiCalcEntry& dest = two ? top(ctx, 1) : last;
  widen(last);
  widen(dest);
  double x = entry_double(dest), y = two ? entry_double(last) : 0.0, result = 0.0;
  errno = 0;
  if (!apply_fn(code, x, y, &result)) math_fault(__LINE__, "iimath.c, inst_calc_fn entered default in switch");
  // Domain and range errors show in errno where the library reports them
  // that way, and as a NaN or an infinity where it does not.
  IiCalcEntry e = dest;
  int scale = 0;
  if (errno != 0 || !from_double(result, e.value, &scale)) return fail(blk, ctx);
  e.type = kTypePacked;
  e.size = kWide;
  e.scale = int8_t(scale);
  dest = e;
  if (two) --ctx->calc_count;
  PC_ADJUST(inst_len_of<INST_CALC_FN>(), ctx);
}

void inst_calc_eq(IiExecBlock* blk, IiCtx* ctx) {
  IiCalcEntry result = top(ctx, 0);
  IiCalcEntry& target = top(ctx, 1);
  if (target.type == kTypeBinary) {
    widen(result);
    int32_t v = 0;
    if (result.type == kTypeBinary) {
      v = int32_t(bin_value(result));
    } else if (pd_shftn(result.value, kWide, -result.scale) == 0 || !pd_to_i32(result.value, &v)) {
      return fail(blk, ctx);
    }
    put_le32(target.field, uint32_t(v));
  } else if (result.scaled != 0) {
    if (!store_scaled_var(target.field, result.num, result.scale)) return fail(blk, ctx);
  } else {
    to_packed(result);
    if (!store_pd_var(target.field, result.value, result.scale)) return fail(blk, ctx);
  }
  --ctx->calc_count;
  PC_ADJUST(inst_len_of<INST_CALC_EQ>(), ctx);
}

void inst_alter_elem(IiExecBlock*, IiCtx* ctx) {
  to_packed(top(ctx, ctx->pc[CALC_OFF_ARG] != 0 ? 0 : 1));
  PC_ADJUST(inst_len_of<INST_ALTER_ELEM>(), ctx);
}

// ---------------------------------------------------------------- the fused COMPUTE

// A COMPUTE of two packed operands is four instructions in a row: the two
// operand loads, the operation and the store. When they stand so (decided
// once, on the first load's first run, which marks it odd), the first load
// runs them together on scaled binary integers, or on the digits as they
// stand for a sum at one scale (the fields read straight from their bytes,
// no 16-byte widening) and steps over all four.
// It does so only where the result is the one the four handlers give and
// nothing fails: an operand with a nibble that is no digit, an
// intermediate value beyond 31 digits, a product the common multiplication
// would shorten, a result the target cannot hold, a division, a binary or
// variable target, the trace or the debugger at work: then nothing has
// been touched and the four run one by one, with their own failures and
// rounding.


// The fused run's outcome: done, not possible in 64 bits (the 128-bit form
// decides), or left to the instructions one by one.
enum class Fused { done, wider, refused };

// entry 0 op entry 1, stored at scale ts: the four handlers' arithmetic on
// scaled integers (64 bits: values below 10^18; 128: the 16-byte limit of
// 31 digits, beyond which the handlers fail).
template <class I>
Fused fused_value(uint16_t op, I a, int sa, I b, int sb, int ts, I* out) {
  constexpr bool kNarrow = sizeof(I) == 8;
  constexpr int kLimit = kNarrow ? kNarrowDigits : kWideDigits;
  constexpr Fused kBeyond = kNarrow ? Fused::wider : Fused::refused;
  I r;
  int rs;
  if (op == INST_PD_MUL) {
    // Within 31 digits the common multiplication drops nothing. (The
    // trailing zero decimals it sheds change no value, and so no store
    // into a packed field.)
    if constexpr (kNarrow) {
      if (__builtin_mul_overflow(a, b, &r)) return Fused::wider;
    } else {
      if (digit_count(magnitude(a)) + digit_count(magnitude(b)) > kWideDigits) return Fused::refused;
      r = a * b;
    }
    rs = sa + sb;
  } else {
    rs = std::max(sa, sb);
    if (!scale_up(&a, rs - sa, kLimit) || !scale_up(&b, rs - sb, kLimit)) return kBeyond;
    r = op == INST_PD_ADD ? a + b : a - b;
    if (magnitude(r) >= Mag<I>(kPow10.v[kLimit])) return kBeyond;
  }
  if (ts > rs && !scale_up(&r, ts - rs, kLimit)) return kBeyond;
  if (ts < rs) {
    if (kNarrow && rs - ts > kNarrowDigits) return Fused::wider;
    r = scale_down(r, rs - ts);
  }
  *out = r;
  return Fused::done;
}

// One packed operand of a COMPUTE load: its digit bytes, their length and
// its scale; false where the instruction's own handler must read it.
bool fused_operand(const uint8_t* inst, const uint8_t* field, int* len, int* scale) {
  int type = inst[COMPUTE_OPRND_OFF_TYPE], size = inst[COMPUTE_OPRND_OFF_SIZE];
  int sc = int8_t(inst[COMPUTE_OPRND_OFF_SCALE]);
  if (type == kTypePackedVar && size >= 2) {
    sc = int8_t(field[size - 1]);
    --size;
  } else if (type != kTypePacked) {
    return false;
  }
  // One unsigned comparison each: a scale of 0 to 31, a length of 1 to 16.
  if (unsigned(sc) > unsigned(kFusedScaleMax) || unsigned(size - 1) >= unsigned(kWide)) return false;
  *len = size;
  *scale = sc;
  return true;
}

bool covers(const uint8_t* field, int len, const uint8_t* p) {
  return uintptr_t(p) - uintptr_t(field) < uintptr_t(unsigned(len));
}

// The result of the fused run stored into the target; false, the target
// unchanged, when something needs the instructions one by one. A sum or a
// difference of two fixed fields of up to 8 bytes at the target's scale
// is added digit by digit as the fields stand (nothing to align or round:
// the 16-byte path's value, without turning the digits binary and back).
bool fused_store(uint16_t op, const uint8_t* x, int xlen, int sa, const uint8_t* y, int ylen, int sb, int ts,
                 uint8_t* target, int tlen, bool fixed) {
  if (xlen <= 8 && ylen <= 8) {
    if (fixed && op != INST_PD_MUL && sa == ts && sb == ts && target == x && tlen == xlen)
      return pd_fast::addsub_short(target, tlen, y, ylen, op == INST_PD_SUB);
    int64_t a, b, r;
    if (!pd_to_i64(x, xlen, &a) || !pd_to_i64(y, ylen, &b)) return false;
    Fused f = fused_value<int64_t>(op, a, sa, b, sb, ts, &r);
    if (f == Fused::done) return tlen <= 8 ? pd_of_i64(target, tlen, r) : pd_of_int(target, tlen, r);
    if (f == Fused::refused) return false;
  }
  i128 a, b, r;
  if (!pd_to_int(x, xlen, &a) || !pd_to_int(y, ylen, &b)) return false;
  return fused_value<i128>(op, a, sa, b, sb, ts, &r) == Fused::done && pd_of_int(target, tlen, r);
}

// The four instructions of a COMPUTE stand so that the first load may run
// them as one: what their bytes say, decided once, on the first run of
// the load (which then marks itself relocated: its odd handler runs them
// as one wherever the operands' values allow).
bool fused_shape(const uint8_t* p1) {
  const uint8_t* p2 = p1 + inst_len_of<INST_COMPUTE_OPRND>();
  if (p1[COMPUTE_OPRND_OFF_ENTRY] != 1 || p1[COMPUTE_OPRND_OFF_TYPE] != kTypePacked ||
      (inst_op(p2) & ~1u) != INST_COMPUTE_OPRND || p2[COMPUTE_OPRND_OFF_ENTRY] == 1)
    return false;
  const uint8_t* p3 = p2 + inst_len_of<INST_COMPUTE_OPRND>();
  uint16_t op = uint16_t(inst_op(p3) & ~1u);
  if (op != INST_PD_ADD && op != INST_PD_SUB && op != INST_PD_MUL) return false;
  return (inst_op(p3 + inst_len_of<INST_PD_ADD>()) & ~1u) == INST_PD_EQ;
}

// What the first load leaves besides the stored result: register 3 shows
// the target's signed flag in work area 1, and the operand stack holds two
// entries. The four instructions are stepped over.
void fused_done(IiCtx* ctx, const uint8_t* p1) {
  ctx->work[0].pd[0] = p1[COMPUTE_OPRND_OFF_SIGNED] == 0 ? '0' : '1';
  ctx->reg[2] = ctx->work[0].pd;
  ctx->calc_count = 2;
  ctx->pc = const_cast<uint8_t*>(p1) + 2 * inst_len_of<INST_COMPUTE_OPRND>() + 2 * inst_len_of<INST_PD_ADD>();
}

// Nothing watches the run, and neither field lies over the byte of work
// area 1 that the first load writes before the second reads and the store
// writes (a field over it keeps the one-by-one order).
bool fused_may_run(const IiCtx* ctx, const uint8_t* p1, const uint8_t* p2) {
  const uint8_t* flag = ctx->work[0].pd;
  return ii_may_fuse_inline() && !covers(ctx->reg[0], p1[COMPUTE_OPRND_OFF_SIZE], flag) &&
         !covers(ctx->reg[1], p2[COMPUTE_OPRND_OFF_SIZE], flag);
}

// The run of a COMPUTE whose shape fused_shape accepted; false, nothing
// touched, where the instructions must run one by one.
bool fused_compute(IiCtx* ctx) {
  const uint8_t* p1 = ctx->pc;
  const uint8_t* p2 = p1 + inst_len_of<INST_COMPUTE_OPRND>();
  const uint8_t* p3 = p2 + inst_len_of<INST_COMPUTE_OPRND>();
  const uint8_t* p4 = p3 + inst_len_of<INST_PD_ADD>();
  if (!fused_may_run(ctx, p1, p2)) return false;
  int xlen, ylen, sa, sb;
  if (!fused_operand(p1, ctx->reg[0], &xlen, &sa) || !fused_operand(p2, ctx->reg[1], &ylen, &sb) ||
      !fused_store(uint16_t(inst_op(p3) & ~1u), ctx->reg[0], xlen, sa, ctx->reg[1], ylen, sb,
                   p4[COMPUTE_EVAL_OFF_SCALE], ctx->reg[0], xlen, p2[COMPUTE_OPRND_OFF_TYPE] == kTypePacked))
    return false;
  fused_done(ctx, p1);
  return true;
}

// The common COMPUTE of money fields, fused_store's first case decided
// from the instructions' bytes at once, without the general path's
// decoding and its registers: a sum or a difference of two fixed fields
// of up to 8 bytes at the target's scale, added digit by digit. False,
// nothing touched, for every other statement, and where the sum cannot be
// had so (fused_compute then decides, and comes to the same answer).
[[gnu::always_inline]] inline bool fused_short_sum(IiCtx* ctx) {
  const uint8_t* p1 = ctx->pc;
  const uint8_t* p2 = p1 + inst_len_of<INST_COMPUTE_OPRND>();
  const uint8_t* p3 = p2 + inst_len_of<INST_COMPUTE_OPRND>();
  const uint8_t* p4 = p3 + inst_len_of<INST_PD_ADD>();
  const uint16_t op = uint16_t(inst_op(p3) & ~1u);
  const int ts = p4[COMPUTE_EVAL_OFF_SCALE];
  const int xlen = p1[COMPUTE_OPRND_OFF_SIZE], ylen = p2[COMPUTE_OPRND_OFF_SIZE];
  if (op == INST_PD_MUL || p2[COMPUTE_OPRND_OFF_TYPE] != kTypePacked || ts > kFusedScaleMax ||
      p1[COMPUTE_OPRND_OFF_SCALE] != ts || p2[COMPUTE_OPRND_OFF_SCALE] != ts || unsigned(xlen - 1) >= 8u ||
      unsigned(ylen - 1) >= 8u || !fused_may_run(ctx, p1, p2) ||
      !pd_fast::addsub_short(ctx->reg[0], xlen, ctx->reg[1], ylen, op == INST_PD_SUB))
    return false;
  fused_done(ctx, p1);
  return true;
}

// ---------------------------------------------------------------- COMPUTE

// A COMPUTE operand loaded into its entry of the stack, on its own.
void compute_oprnd_one(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  bool first = pc[COMPUTE_OPRND_OFF_ENTRY] == 1;
  IiCalcEntry& e = ctx->calc[first ? 0 : 1];
  e = IiCalcEntry{};
  e.field = ctx->reg[first ? 0 : 1];
  e.type = pc[COMPUTE_OPRND_OFF_TYPE];
  e.size = pc[COMPUTE_OPRND_OFF_SIZE];
  e.unsig = pc[COMPUTE_OPRND_OFF_SIGNED] == 0;
  e.scale = int8_t(pc[COMPUTE_OPRND_OFF_SCALE]);
  if (e.type == kTypeBinary) {
    set_bin_value(e, ii_bin_get(e.field, e.size, !e.unsig));
  } else if (e.type == kTypePackedVar && e.size >= 2) {
    if (pd_set(e.value, kWide, e.field, e.size - 1) == 0) return fail(blk, ctx);
    e.scale = int8_t(e.field[e.size - 1]);
  } else if (pd_set(e.value, kWide, e.field, e.size) == 0) {
    return fail(blk, ctx);  // more digits than 31
  }
  if (first) {
    // Register 3 shows the target's signed flag ("1" or "0") in work area 1.
    ctx->work[0].pd[0] = e.unsig ? '0' : '1';
    ctx->reg[2] = ctx->work[0].pd;
  }
  ctx->calc_count = 2;
  PC_ADJUST(inst_len_of<INST_COMPUTE_OPRND>(), ctx);
}

// Every other run of a COMPUTE marked to run as one: fused where it can
// be, else its first load on its own. Out of line, so that the short sum
// above keeps a leaf's few registers.
[[gnu::noinline]] void compute_fused_general(IiExecBlock* blk, IiCtx* ctx) {
  if (!fused_compute(ctx)) compute_oprnd_one(blk, ctx);
}

// The first load of a COMPUTE that runs as one (the odd entry).
void inst_compute_fused(IiExecBlock* blk, IiCtx* ctx) {
  if (fused_short_sum(ctx)) return;
  compute_fused_general(blk, ctx);
}

// The even entry: a first load whose COMPUTE has the shape to run as one
// is marked so and runs as one; every other load runs on its own.
void inst_compute_oprnd(IiExecBlock* blk, IiCtx* ctx) {
  if (fused_shape(ctx->pc)) {
    ii_relocated(ctx->pc);
    return inst_compute_fused(blk, ctx);
  }
  compute_oprnd_one(blk, ctx);
}

// Entries 0 and 1 of COMPUTE as packed values.
void compute_packed(IiCtx* ctx) {
  to_packed(ctx->calc[0]);
  to_packed(ctx->calc[1]);
}

// PD_ADD, PD_SUB, PD_MUL and PD_DIV: entry 0 := entry 0 op entry 1.
void compute_pd(IiExecBlock* blk, IiCtx* ctx, int op) {
  compute_packed(ctx);
  IiCalcEntry a = ctx->calc[0], b = ctx->calc[1];
  if (!pd_op(a, b, op, false)) return fail(blk, ctx);
  ctx->calc[0].scale = a.scale;
  std::memcpy(ctx->calc[0].value, a.value, kWide);
  PC_ADJUST(inst_len_of<INST_PD_ADD>(), ctx);
}
void inst_pd_add(IiExecBlock* blk, IiCtx* ctx) { compute_pd(blk, ctx, kCalcOpAdd); }
void inst_pd_sub(IiExecBlock* blk, IiCtx* ctx) { compute_pd(blk, ctx, kCalcOpSub); }
void inst_pd_mul(IiExecBlock* blk, IiCtx* ctx) { compute_pd(blk, ctx, kCalcOpMul); }
void inst_pd_div(IiExecBlock* blk, IiCtx* ctx) { compute_pd(blk, ctx, kCalcOpDiv); }

// Hash totals: no overflow check; the digits above the target's wrap away.
void compute_hash(IiCtx* ctx, bool subtract) {
  compute_packed(ctx);
  IiCalcEntry& a = ctx->calc[0];
  IiCalcEntry b = ctx->calc[1];
  int target_scale = ctx->pc[COMPUTE_EVAL_OFF_SCALE];
  (void)align(a, b);  // a total wider than 31 digits cannot occur: its target is narrower
  pd_addsub(a.value, kWide, b.value, kWide, subtract);
  int keep = ctx->pc[COMPUTE_EVAL_OFF_VALUE] + std::max(0, a.scale - target_scale);
  keep_low_digits(a.value, std::min(keep, kWideDigits));
  PC_ADJUST(inst_len_of<INST_PD_HASH_ADD>(), ctx);
}
void inst_pd_hash_add(IiExecBlock*, IiCtx* ctx) { compute_hash(ctx, false); }
void inst_pd_hash_sub(IiExecBlock*, IiCtx* ctx) { compute_hash(ctx, true); }

void inst_bin_math(IiExecBlock* blk, IiCtx* ctx) {
  IiCalcEntry& a = ctx->calc[0];
  const IiCalcEntry& b = ctx->calc[1];
  int64_t v = bin_value(a);
  if (!bin_arith(&v, a.scale, bin_value(b), b.scale, ctx->pc[COMPUTE_EVAL_OFF_VALUE])) return fail(blk, ctx);
  set_bin_value(a, v);
  PC_ADJUST(inst_len_of<INST_BIN_MATH>(), ctx);
}

void inst_pd_eq(IiExecBlock* blk, IiCtx* ctx) {
  IiCalcEntry& e = ctx->calc[0];
  to_packed(e);
  if (e.type == kTypePackedVar) {
    uint8_t var[kPdVarLen];
    if (e.size != kPdVarLen || !store_pd_var(var, e.value, e.scale)) return fail(blk, ctx);
    std::memcpy(e.field, var, kPdVarLen);
  } else {
    uint8_t w[kWide];
    std::memcpy(w, e.value, kWide);
    if (!rescale(w, e.scale, ctx->pc[COMPUTE_EVAL_OFF_SCALE]) || pd_set(e.field, e.size, w, kWide) == 0)
      return fail(blk, ctx);
  }
  PC_ADJUST(inst_len_of<INST_PD_EQ>(), ctx);
}

void inst_bin_eq(IiExecBlock* blk, IiCtx* ctx) {
  const IiCalcEntry& e = ctx->calc[0];
  if (!store_bin(e.field, e.size, e.unsig != 0, bin_value(e))) return fail(blk, ctx);
  PC_ADJUST(inst_len_of<INST_BIN_EQ>(), ctx);
}

void inst_bin_pd_eq(IiExecBlock* blk, IiCtx* ctx) {
  const IiCalcEntry& e = ctx->calc[0];
  // Shifted on its magnitude (rounded half up), then an integer checked
  // against the field: an unsigned four-byte field takes values above
  // 2147483647 too.
  uint8_t w[kWide];
  std::memcpy(w, e.value, kWide);
  int64_t v = 0;
  if (!rescale(w, e.scale, ctx->pc[COMPUTE_EVAL_OFF_SCALE]) || !pd_to_i64_wide(w, &v)) return fail(blk, ctx);
  if (!store_bin(e.field, e.size, e.unsig != 0, v)) return fail(blk, ctx);
  PC_ADJUST(inst_len_of<INST_BIN_PD_EQ>(), ctx);
}

void inst_cnv_src(IiExecBlock* blk, IiCtx* ctx) {
  int len = std::min<int>(ctx->pc[CNV_SRC_OFF_LEN], 32);
  const uint8_t* text = ctx->reg[1];
  std::string d;
  bool seen = false;
  for (int i = 0; i < len; ++i) {
    uint8_t c = text[i];
    if (c >= '0' && c <= '9') {
      seen = true;
      if (!d.empty() || c != '0') d += char(c);
    } else if (seen) {
      break;
    }
  }
  uint8_t* w = ctx->work[1].pd;
  if (int(d.size()) > kWideDigits || cv_pd_of_digits(w, kWide, d, false) == 0) return fail(blk, ctx);
  ctx->work[1].scale = 0;
  ctx->reg[1] = w;
  PC_ADJUST(inst_len_of<INST_CNV_SRC>(), ctx);
}

}  // namespace

void ii_math_init() {
  g_sw.pre_544 = std::getenv("KIVO_PRE_544_CALC") != nullptr;
  g_sw.old_pd_mul = std::getenv("KIVO_OLD_PD_MUL") != nullptr;
  g_sw.no_neg_int = std::getenv("KIVO_NO_NEG_INT") != nullptr;
  ii_reg(INST_RESET_CALC_STACK, nullptr, inst_reset_calc_stack);
  ii_reg(INST_CALC_OPRND, nullptr, inst_calc_oprnd);
  ii_reg(INST_CALC_2_OPS, nullptr, inst_calc_2_ops);
  ii_reg(INST_CALC_NEG, nullptr, inst_calc_neg);
  ii_reg(INST_CALC_EQ, nullptr, inst_calc_eq);
  ii_reg(INST_COMPUTE_OPRND, inst_compute_oprnd, inst_compute_fused);
  ii_reg(INST_CALC_FN, nullptr, inst_calc_fn);
  ii_reg(INST_ALTER_ELEM, nullptr, inst_alter_elem);
  ii_reg(INST_BIN_MATH, nullptr, inst_bin_math);
  ii_reg(INST_PD_HASH_ADD, nullptr, inst_pd_hash_add);
  ii_reg(INST_PD_HASH_SUB, nullptr, inst_pd_hash_sub);
  ii_reg(INST_PD_ADD, nullptr, inst_pd_add);
  ii_reg(INST_PD_SUB, nullptr, inst_pd_sub);
  ii_reg(INST_PD_MUL, nullptr, inst_pd_mul);
  ii_reg(INST_PD_DIV, nullptr, inst_pd_div);
  ii_reg(INST_PD_EQ, nullptr, inst_pd_eq);
  ii_reg(INST_CNV_SRC, nullptr, inst_cnv_src);
  ii_reg(INST_BIN_EQ, nullptr, inst_bin_eq);
  ii_reg(INST_BIN_PD_EQ, nullptr, inst_bin_pd_eq);
}
