// The date instructions: SET DATE, DATE ADD, DATE BTW, SET DAY, SET MNTH
// and the moves between dates and fields of other types. Each handler
// turns the stored date into its eight parts (foundation/internal/cvdat.h), works
// on the parts or on the binary day and time words, and stores the parts
// back in the target's form. Layouts: the date section of formats/internal/inst.h.
//
// What holds: a date that cannot be read or stored, a null date in DATE
// BTW, and a DATE ADD whose amount, month count or day word leaves its
// range raise 102540 and leave the target as it was.
#include "interp/internal/iidate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "formats/formats.h"
#include "procrt/runtime.h"

namespace {

constexpr uint32_t kMsgBadDate = 102540;
// 24 * 60 * 60 * 100: times are counted in hundredths of a second.
constexpr int32_t kDayTh = 8640000;     // hundredths of a day
// Counts are year * 12 + month - 1, so January 9999 is 9999 * 12 + 0 = 119988; DATE ADD refuses a
// larger count.
constexpr int32_t kMaxMonthCount = 119988;  // January of year 9999
// Sixteen packed bytes hold 31 digits and a sign, room for the sixteen digits of a full date plus
// the shifts that line them up.
constexpr int kWide = 16;

// Handlers leave with `return fail(...)` before they store or reach PC_ADJUST, so a new check
// belongs ahead of the first write to the target.
void fail(IiExecBlock* blk, IiCtx* ctx) { err_handler(ctx, blk, kMsgBadDate); }

// An instruction the compiler cannot have built: the internal fault, and
// the event point ends.
void sys_fault(int line, const char* text) {
  os_fault("IIDATE.C", line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// The description block at `off` of the running instruction over `val`.
date_desc ddesc(const uint8_t* inst, int off, uint8_t* val) {
  InstDateDescFields f = inst_ddesc_get(inst + off);
  date_desc d;
  d.len = f.len;
  d.val = val;
  d.msk_len = f.msk_len;
  // The mask offset counts from the start of the instruction, not of the description. It is the
  // value rloc_one writes, so relocation must have run before a handler calls this.
  d.msk = const_cast<uint8_t*>(inst) + get_le32(inst + off + DDESC_OFF_MSK);
  d.hi = f.hi;
  d.lo = f.lo;
  d.type = f.type;
  d.ordinal = f.ordinal;
  d.h24 = f.h24;
  d.null_pic = f.null_pic;
  return d;
}

// Both ends count: hi is the coarsest part held (up to PART_CC) and lo the finest (down to
// PART_TH).
bool in_range(const date_desc* d, int p) { return p <= d->hi && p >= d->lo; }

// Pivots a date without century; a pivoted date holds the century.
void pivot(date_desc* d) {
  // This changes hi, which also steers clear_parts, limit_parts and store. A caller that stores
  // the date afterwards works on a copy or puts the old hi back.
  if (cv_date_pivot(0, d, nullptr)) d->hi = PART_CC;
}

// Century 20 and year 24 give 2024; a century cleared to 0 leaves the bare two-digit year.
int32_t year_of(const date_desc* d) { return dpart(d, PART_CC) * 100 + dpart(d, PART_YY); }

// The binary day and time words of the parts.
bool to_bin(const date_desc* d, int32_t* day, int32_t* th) {
  uint8_t bin[8];
  // The conversion takes the parts of the full range, so callers run clear_parts first to give
  // those outside the date's range a defined value.
  if (STD_TO_GREG_BIN(d, bin) == 0) return false;
  *day = int32_t(get_le32(bin));
  *th = int32_t(get_le32(bin + 4));
  return true;
}

// The parts of binary words into d (its range kept).
bool from_bin(date_desc* d, int64_t day, int32_t th) {
  // The day arrives as 64 bits so that a caller's sum cannot wrap; it is checked here, before it
  // is narrowed to the 32-bit word.
  if (day < 0 || day > INT32_MAX) return false;
  uint8_t bin[8];
  put_le32(bin, uint32_t(int32_t(day)));
  put_le32(bin + 4, uint32_t(th));
  date_desc s;
  if (GREG_BIN_TO_STD(&s, bin) == 0) return false;
  // Copying the parts alone keeps d's own range, mask and value pointer, so d can still be stored
  // in the target's form.
  std::memcpy(d->part, s.part, sizeof d->part);
  return true;
}

// An 8-byte packed value of v.
void pd_put_i64(uint8_t* out, int64_t v) {
  uint8_t lo[8];
  // pd_cvp takes 32 bits, so the value goes in as two halves: 12345678901 becomes 12, shifted nine
  // digits to 12000000000, plus 345678901. Division truncates toward zero, so the halves of a
  // negative value are both negative or zero and still add up.
  int64_t hi = v / 1000000000;
  pd_cvp(out, 8, int32_t(hi));
  pd_shft(out, 8, 9);
  pd_cvp(lo, 8, int32_t(v % 1000000000));
  pd_add(out, 8, lo, 8);
}

// A packed value that fits 32 bits.
bool pd_to_i32(const uint8_t* w, int32_t* out) {
  uint8_t lim[kWide];
  // The limits are compared in packed form because the number may have far more digits than
  // pd_cvb's 32-bit result can hold. Both limits themselves pass.
  pd_cvp(lim, kWide, INT32_MAX);
  if (pd_cmp(w, kWide, lim, kWide) > 0) return false;
  pd_cvp(lim, kWide, INT32_MIN);
  if (pd_cmp(w, kWide, lim, kWide) < 0) return false;
  *out = pd_cvb(w, kWide);
  return true;
}

// The sign is the low half of the last byte. It is compared with the sign of the stored minus one,
// so another sign code counts as not negative.
bool pd_negative(const uint8_t* last) {
  return (last[0] & 0x0F) == (com->com_pd_minus_one[7] & 0x0F);
}

// DATE ADD's amount at register 2; false when it does not fit 32 bits.
bool add_amount(const uint8_t* pc, const uint8_t* amt, int32_t* out) {
  const uint8_t type = pc[DATE_ADD_OFF_AMT_TYPE];
  const int len = pc[DATE_ADD_OFF_AMT_LEN];
  if (type == kElemPacked || type == kElemPackedV) {
    uint8_t w[kWide];
    // A kElemPackedV field carries its count of decimals in its own last byte, so the digits end
    // one byte earlier; for kElemPacked the count comes from the instruction.
    int n = type == kElemPackedV ? len - 1 : len;
    int dec = type == kElemPackedV ? amt[len - 1] : pc[DATE_ADD_OFF_AMT_DEC];
    if (n < 1 || pd_set(w, kWide, amt, n) == 0) return false;
    // Shifts the decimals out to leave whole units: digits 1200 with two decimals become 12.
    if (dec > 0) pd_shft(w, kWide, -dec);
    return pd_to_i32(w, out);
  }
  if (len == 4) {
    *out = int32_t(get_le32(amt));
    return true;
  }
  *out = int32_t(ii_bin_get(amt, len, pc[DATE_ADD_OFF_AMT_SIGNED] == 1));
  return true;
}

// Reads the date of a description; false when it cannot be read.
bool read(date_desc* d) { return cv_ntos_date(d) != 0; }

// Writes the parts to d->val in the form the description gives; false when the conversion refuses
// them.
bool store(date_desc* d) { return cv_ston_date(d) != 0; }

// ------------------------------------------------ relocation

uint16_t msk_len_at(const uint8_t* pc, int desc_off) { return get_le16(pc + desc_off + DDESC_OFF_MSK_LEN); }

// Patches the instruction itself, so the offset stays for later runs and ddesc finds it there.
void rloc_one(uint8_t* pc, int desc_off, int msk_off) { put_le32(pc + desc_off + DDESC_OFF_MSK, uint32_t(msk_off)); }

// The relocating entry of an instruction with one date operand.
template <IiHandler Exec, int DescOff, int MskOff>
void rloc_date_one(IiExecBlock* blk, IiCtx* ctx) {
  // The offset has to be in place before Exec runs, since its ddesc call reads it. The handler is
  // run from here so that the relocating pass also does the instruction's work.
  rloc_one(ctx->pc, DescOff, MskOff);
  ii_relocated(ctx->pc);
  Exec(blk, ctx);
}

// ------------------------------------------------ handlers

void inst_set_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  uint8_t now[8];
  // The clock gives the same eight-byte day and time form that GREG_BIN_TO_STD reads.
  os_kivo_time(now);
  date_desc s;
  date_desc d = ddesc(pc, SET_DATE_OFF_DESC, ctx->reg[0]);
  if (GREG_BIN_TO_STD(&s, now) == 0) return fail(blk, ctx);
  std::memcpy(d.part, s.part, sizeof d.part);
  // The clock fills every part; those the target does not hold are reset before the store, so a
  // date without time does not carry the current hour along.
  clear_parts(&d);
  if (!store(&d)) return fail(blk, ctx);
  PC_ADJUST(get_le16(pc + SET_DATE_OFF_LEN), ctx);
}

void inst_date_add_mm(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, DATE_ADD_OFF_DESC, ctx->reg[0]);
  int32_t amt = 0;
  if (!read(&d) || !add_amount(pc, ctx->reg[1], &amt)) return fail(blk, ctx);
  // A null date stays null and is no error: nothing is stored and the program moves on. An amount
  // that does not fit has already failed above.
  if (!date_is_null(&d)) {
    // The sum is done on a copy because pivot may widen the range to the century, while the store
    // needs the target's own range.
    date_desc w = d;
    clear_parts(&w);
    pivot(&w);
    int month = std::max<int>(dpart(&w, PART_MM), 1);
    // Months are counted from zero so that division gives the year back. 31 January 2024 plus one
    // month: 2024 * 12 + 0 = 24288, plus 1 is 24289, which is year 2024, remainder 1, so February.
    int64_t count = int64_t(year_of(&w)) * 12 + month - 1;
    // The factor scales the amount to months: amount 2 with factor 12 moves 24 months. The product
    // is formed in 64 bits and bounded before it is narrowed.
    count += int64_t(amt) * int64_t(get_le32(pc + DATE_ADD_OFF_FACTOR));
    if (count < 0 || count > kMaxMonthCount) return fail(blk, ctx);
    int32_t year = int32_t(count / 12);
    int mm = int(count % 12) + 1;
    int last = LAST_DAY(year, mm);
    // The day is pulled back to the end of a shorter month: 31 January 2024 plus one month gives
    // 29 February.
    if (dpart(&w, PART_DD) > last) dpart(&w, PART_DD) = int8_t(last);
    dpart(&w, PART_CC) = int8_t(year / 100);
    dpart(&w, PART_YY) = int8_t(year % 100);
    dpart(&w, PART_MM) = int8_t(mm);
    std::memcpy(d.part, w.part, sizeof d.part);
    clear_parts(&d);
    if (!store(&d)) return fail(blk, ctx);
  }
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

// DATE ADD DD and TH: `th` hundredths and `days` days added to the date.
void add_days_th(IiExecBlock* blk, IiCtx* ctx, bool with_pivot, bool in_th) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, DATE_ADD_OFF_DESC, ctx->reg[0]);
  int32_t amt = 0;
  if (!read(&d) || !add_amount(pc, ctx->reg[1], &amt)) return fail(blk, ctx);
  if (!date_is_null(&d)) {
    date_desc w = d;
    // Pivoting first raises hi to the century, so the clear_parts call that follows leaves the
    // century found here alone.
    if (with_pivot) pivot(&w);
    clear_parts(&w);
    int32_t day = 0, th = 0;
    if (!to_bin(&w, &day, &th)) return fail(blk, ctx);
    int64_t nday = day;
    int64_t nth = th;
    if (in_th) {
      // Whole days and the rest are added apart. 90 units of factor 360000 are 32400000
      // hundredths: 3 days and 6480000. Added to 10:00 (3600000) that is 10080000, past a day, so
      // the result is 04:00 four days on.
      int64_t total = int64_t(amt) * int64_t(get_le32(pc + DATE_ADD_OFF_FACTOR));
      nday += total / kDayTh;
      nth += total % kDayTh;
      // The remainder takes the sign of the amount. One hour back from 00:30 is 180000 - 360000 =
      // -180000, which becomes 8460000, or 23:30, on the day before. One correction is enough
      // because the remainder is smaller than a day.
      if (nth < 0) {
        nth += kDayTh;
        nday -= 1;
      } else if (nth >= kDayTh) {
        nth -= kDayTh;
        nday += 1;
      }
    } else {
      // Days are added as they come; the instruction's factor is not applied here.
      nday += amt;
    }
    // The result goes into d rather than w, so it is stored with the target's range and not the
    // pivoted one.
    if (!from_bin(&d, nday, int32_t(nth))) return fail(blk, ctx);
    clear_parts(&d);
    if (!store(&d)) return fail(blk, ctx);
  }
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_date_add_dd(IiExecBlock* blk, IiCtx* ctx) { add_days_th(blk, ctx, true, false); }
void inst_date_add_th(IiExecBlock* blk, IiCtx* ctx) { add_days_th(blk, ctx, false, true); }

// Day and time of a date as the byte sequence DATE BTW compares.
int cmp_day_time(const date_desc* a, const date_desc* b, int8_t a_day, int8_t b_day) {
  // The bytes run from coarse to fine, so the first difference decides. The day is passed
  // separately because date_btw may replace it for month ends.
  int8_t x[5] = {a_day, dpart(a, PART_HH), dpart(a, PART_MN), dpart(a, PART_SS), dpart(a, PART_TH)};
  int8_t y[5] = {b_day, dpart(b, PART_HH), dpart(b, PART_MN), dpart(b, PART_SS), dpart(b, PART_TH)};
  for (int i = 0; i < 5; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

// The unit also decides the division: months are divided and truncated, days are stored undivided,
// hundredths are divided and rounded.
enum class Btw { kMM, kDD, kTH };

// Counts from the first date to the second, so the result is positive when the second is later. It
// goes to a packed field of record 7, not to a register.
void date_btw(IiExecBlock* blk, IiCtx* ctx, Btw unit) {
  uint8_t* pc = ctx->pc;
  date_desc a = ddesc(pc, DATE_BTW_OFF_DESC1, ctx->reg[0]);
  date_desc b = ddesc(pc, DATE_BTW_OFF_DESC2, ctx->reg[1]);
  if (!read(&a) || !read(&b) || date_is_null(&a) || date_is_null(&b)) return fail(blk, ctx);
  pivot(&a);
  pivot(&b);
  const uint8_t hi = std::min(a.hi, b.hi);
  // Both dates are cut to the coarsest part they share; if one still lacks a century after
  // pivoting, the other's is cleared too, and the two compare on equal terms.
  a.hi = b.hi = hi;
  // For months and days, a time held by one date alone is dropped. For hundredths each date keeps
  // its own fine end, so a date without time counts as midnight.
  if (unit != Btw::kTH) a.lo = b.lo = std::max(a.lo, b.lo);
  clear_parts(&a);
  clear_parts(&b);
  // A divisor of zero counts as one.
  const int64_t div = std::max<int64_t>(get_le32(pc + DATE_BTW_OFF_DIV), 1);
  int64_t result = 0;
  if (unit == Btw::kMM) {
    int32_t ya = year_of(&a), yb = year_of(&b);
    // The raw month difference ignores the day; the steps below take a month that is not complete
    // back toward zero. 15 January to 14 March is 2, and day 15 is past day 14, so it becomes 1.
    int64_t months = int64_t(yb - ya) * 12 + (dpart(&b, PART_MM) - dpart(&a, PART_MM));
    int8_t bday = dpart(&b, PART_DD);
    // Two month ends count as the same day: 31 January to 29 February 2024 is one full month,
    // although 29 is less than 31.
    if (dpart(&a, PART_DD) == LAST_DAY(ya, dpart(&a, PART_MM)) && bday == LAST_DAY(yb, dpart(&b, PART_MM)))
      bday = dpart(&a, PART_DD);
    int c = cmp_day_time(&a, &b, dpart(&a, PART_DD), bday);
    if (months > 0 && c > 0) --months;
    if (months < 0 && c < 0) ++months;
    result = months / div;
  } else {
    int32_t da = 0, ta = 0, db = 0, tb = 0;
    if (!to_bin(&a, &da, &ta) || !to_bin(&b, &db, &tb)) return fail(blk, ctx);
    if (unit == Btw::kDD) {
      int64_t days = int64_t(db) - da;
      // A last day that is not complete does not count, in either direction: 18:00 on the 10th to
      // 06:00 on the 12th is 2 - 1 = 1 day.
      if (days > 0 && ta > tb) --days;
      if (days < 0 && ta < tb) ++days;
      result = days;
    } else {
      int64_t diff = (int64_t(db) - da) * kDayTh + (int64_t(tb) - ta);
      int64_t mag = (diff < 0 ? -diff : diff);
      // Rounds to the nearest unit, halves away from zero. With divisor 360000, 1:30 is (540000 +
      // 180000) / 360000 = 2 and 1:29 is 714000 / 360000 = 1. Working on the magnitude makes both
      // directions round alike.
      mag = (mag + div / 2) / div;
      result = diff < 0 ? -mag : mag;
    }
  }
  uint8_t* r7 = blk->pcb == nullptr ? nullptr
                : blk->pcb->pdf7 != nullptr ? blk->pcb->pdf7
                                            : pi_pdf_rec(blk->pcb, 7, kPdf7Size);
  // With no record 7 to be had the result is dropped, and the instruction still completes.
  if (r7 != nullptr) pd_put_i64(r7 + kPdf7DateResult, result);
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_date_btw_mm(IiExecBlock* blk, IiCtx* ctx) { date_btw(blk, ctx, Btw::kMM); }
void inst_date_btw_dd(IiExecBlock* blk, IiCtx* ctx) { date_btw(blk, ctx, Btw::kDD); }
void inst_date_btw_th(IiExecBlock* blk, IiCtx* ctx) { date_btw(blk, ctx, Btw::kTH); }

template <IiHandler Exec>
void rloc_date_btw(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  // The masks lie one behind the other, so the second starts where the first ends: its offset is
  // the first's plus the first's length.
  rloc_one(pc, DATE_BTW_OFF_DESC1, DATE_BTW_OFF_MSK);
  rloc_one(pc, DATE_BTW_OFF_DESC2, DATE_BTW_OFF_MSK + msk_len_at(pc, DATE_BTW_OFF_DESC1));
  ii_relocated(pc);
  Exec(blk, ctx);
}

// SET DAY and SET MNTH: the name into register 1's text field.
void set_name(IiExecBlock* blk, IiCtx* ctx, bool day) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, SET_DAY_OFF_DESC, ctx->reg[1]);
  if (!read(&d)) return fail(blk, ctx);
  const uint16_t flen = get_le16(pc + SET_DAY_OFF_TXT_LEN);
  const bool abbr = pc[SET_DAY_OFF_SHORT] == 1;
  uint8_t* to = ctx->reg[0];
  // Blanked after the date has been read, so a bad date leaves the text as it was, while a null
  // date or one without a usable name ends as blanks.
  std::memset(to, ' ', flen);
  size_t copied = 0;
  if (!date_is_null(&d)) {
    clear_parts(&d);
    int idx = 0;
    if (day) {
      // The weekday depends on the century. A date without one is pivoted, and takes century 19 if
      // that does not settle it. A month of zero skips this.
      if (d.hi < PART_CC && dpart(&d, PART_MM) > 0) {
        pivot(&d);
        if (d.hi < PART_CC) {
          dpart(&d, PART_CC) = 19;
          d.hi = PART_CC;
        }
      }
      int32_t days = cv_get_days(&d, d.ordinal);
      // Maps the day number to 1 through 7, with 0 kept for no name: day 3 gives 7 % 7 + 1 = 1,
      // day 9 gives 13 % 7 + 1 = 7.
      if (days > 0) idx = int((days + 4) % 7) + 1;
      if (idx > 0)
        copied = abbr ? ut_cpy_case('C', to, flen, com->com_day_abbr[idx], 3)
                      : ut_cpy_case('C', to, flen, com->com_day_nam[idx], com->com_day_len[idx]);
    } else {
      idx = dpart(&d, PART_MM);
      if (idx > 0 && idx <= 12)
        copied = abbr ? ut_cpy_case('C', to, flen, com->com_mon_abbr[idx], 3)
                      : ut_cpy_case('C', to, flen, com->com_mon_nam[idx], com->com_mon_len[idx]);
    }
  }
  // Records how much of the field is name rather than padding; zero when it was left blank.
  ii_app_record(ctx, to, uint32_t(copied));
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_set_day(IiExecBlock* blk, IiCtx* ctx) { set_name(blk, ctx, true); }
void inst_set_mnth(IiExecBlock* blk, IiCtx* ctx) { set_name(blk, ctx, false); }

void inst_date_to_alp(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  ii_app_clear(ctx);
  date_desc d = ddesc(pc, CNV_DATE_OFF_DESC, ctx->reg[1]);
  if (!read(&d)) return fail(blk, ctx);
  clear_parts(&d);
  uint8_t* text = ii_work_text(2);
  // The copy brings the parts along; the text description and the full range are then laid over
  // it, so the date is written with all its parts, whatever the field holds.
  date_desc u = d;
  UNIVERSAL_DATE(&u, text, kUniDateLen);
  u.hi = PART_CC;
  u.lo = PART_TH;
  u.msk = nullptr;
  u.msk_len = 0;
  if (!store(&u)) return fail(blk, ctx);
  // Register 1 now points at the work text; the date field itself is unchanged.
  ctx->reg[1] = text;
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_date_to_pd(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, CNV_DATE_OFF_DESC, ctx->reg[1]);
  if (!read(&d)) return fail(blk, ctx);
  uint8_t* w = ctx->work[1].pd;
  std::memset(w, 0, kWide);
  // Two digits per part, century first. Parts above the range and negative ones become zeros.
  for (int p = PART_CC; p >= PART_TH; --p) {
    int v = p > d.hi ? 0 : std::max<int>(dpart(&d, p), 0);
    w[8 - p] = uint8_t(((v / 10) << 4) | (v % 10));
  }
  // Supplies the sign that makes the bytes a packed number, along with its last digit.
  w[kWide - 1] = com->com_pd_zero[7];
  // Byte 8 - p is followed by 6 + p full bytes and one digit beside the sign, 2 * p + 13 digits.
  // Shifting by that for lo puts the finest held part at the units: 15 March 2024 held down to the
  // day gives 20240315.
  pd_shftn(w, kWide, -(2 * d.lo + 13));
  ctx->reg[1] = w;
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_date_to_log(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, CNV_DATE_OFF_DESC, ctx->reg[1]);
  if (!read(&d)) return fail(blk, ctx);
  uint8_t v = '0';
  if (date_is_null(&d)) {
    v = ' ';
  } else {
    // One nonzero part inside the range makes it '1'; a date of zeros gives '0' and a null date a
    // blank.
    for (int p = d.lo; p <= d.hi; ++p)
      if (dpart(&d, p) != 0) v = '1';
  }
  ctx->reg[0][0] = v;
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_num_to_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, NUM_TO_DATE_OFF_DESC, ctx->reg[0]);
  const uint8_t type = pc[NUM_TO_DATE_OFF_TYPE];
  const int len = pc[NUM_TO_DATE_OFF_NUM_LEN];
  const bool is_signed = pc[NUM_TO_DATE_OFF_SIGNED] == 1;
  const uint8_t* num = ctx->reg[1];
  uint8_t w[kWide] = {};
  bool negative = false;
  if (type == kElemPacked || type == kElemPackedV) {
    int n = type == kElemPackedV ? len - 1 : len;
    if (n < 1) return fail(blk, ctx);
    // A negative number stands for the null date, so its sign is tested first and its digits are
    // not converted.
    negative = pd_negative(num + n - 1);
    if (!negative && pd_set(w, kWide, num, n) == 0) return fail(blk, ctx);
  } else if (type == kElemBinary) {
    if (len != 1 && len != 2 && len != 4) return sys_fault(__LINE__, "inst_num_to_date() - bad num len");
    int64_t v = ii_bin_get(num, len, is_signed);
    negative = v < 0;
    if (!negative) {
      // A four-byte value may pass the signed range pd_cvp takes, so the last digit goes in apart:
      // 4000000000 is 400000000 shifted one digit, plus 0.
      uint64_t u = len == 4 ? get_le32(num) : uint64_t(v);
      pd_cvp(w, kWide, int32_t(u / 10));
      pd_shft(w, kWide, 1);
      uint8_t one[kWide];
      pd_cvp(one, kWide, int32_t(u % 10));
      pd_add(w, kWide, one, kWide);
    }
  } else {
    return sys_fault(__LINE__, "inst_num_to_date() - bad num type");
  }
  if (negative) {
    date_set_all(&d, kPartNull);
  } else {
    // The reverse of inst_date_to_pd: the units move up to the byte of the finest held part, and
    // the loop reads a pair per part. A number with too many digits fails here.
    if (pd_shft(w, kWide, 2 * d.lo + 13) == 0) return fail(blk, ctx);
    for (int p = PART_CC; p >= PART_TH; --p) {
      uint8_t b = w[8 - p];
      dpart(&d, p) = int8_t((b >> 4) * 10 + (b & 0x0F));
    }
    // The zero date is left out because limit_parts would turn its month and day into 1.
    if (!date_is_zero(&d)) limit_parts(&d);
  }
  if (!store(&d)) return fail(blk, ctx);
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_alp_to_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, ALP_TO_DATE_OFF_DESC, ctx->reg[0]);
  date_desc u;
  // The text is read through a full-range description of its own; the target's description
  // receives just the parts.
  UNIVERSAL_DATE(&u, ctx->reg[1], get_le16(pc + ALP_TO_DATE_OFF_TXT_LEN));
  u.hi = PART_CC;
  u.lo = PART_TH;
  if (!read(&u)) return fail(blk, ctx);
  std::memcpy(d.part, u.part, sizeof d.part);
  // The zero date is a value of its own: neither pivoted nor limited.
  if (!date_is_null(&d) && !date_is_zero(&d)) {
    uint8_t hi = d.hi;
    pivot(&d);
    // pivot may have raised hi to the century; the target's own range must be back before limiting
    // and storing.
    d.hi = hi;
    limit_parts(&d);
  }
  if (!store(&d)) return fail(blk, ctx);
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_log_to_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc d = ddesc(pc, CNV_DATE_OFF_DESC, ctx->reg[0]);
  const uint8_t v = ctx->reg[1][0];
  // Blank gives the null date, '0' zeros, and any other character a 1 in every part; clear_parts
  // then resets the parts the target does not hold.
  date_set_all(&d, v == ' ' ? kPartNull : v == '0' ? 0 : 1);
  clear_parts(&d);
  if (!store(&d)) return fail(blk, ctx);
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void inst_date_to_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  date_desc t = ddesc(pc, DATE_TO_DATE_OFF_DST, ctx->reg[0]);
  date_desc s = ddesc(pc, DATE_TO_DATE_OFF_SRC, ctx->reg[1]);
  if (!read(&s)) return fail(blk, ctx);
  // The target is read because parts the source lacks are kept from it. If its old content cannot
  // be read it counts as null and does not stop the move.
  if (!read(&t)) date_set_all(&t, kPartNull);
  if (date_is_null(&s)) {
    date_set_all(&t, kPartNull);
  } else if (date_is_zero(&s)) {
    date_set_all(&t, 0);  // the zero date stays the zero date, whatever the target held
  } else {
    // A null target has no parts to keep, so the missing ones come from 1 January of the current
    // year at midnight.
    if (date_is_null(&t)) {
      int8_t today[4];
      cv_today(today);
      date_set_all(&t, 0);
      dpart(&t, PART_CC) = today[0];
      dpart(&t, PART_YY) = today[1];
      dpart(&t, PART_MM) = 1;
      dpart(&t, PART_DD) = 1;
    }
    const uint8_t shi = s.hi;
    pivot(&s);
    s.hi = shi;
    // Just the parts both dates hold are copied. A target of 31 March 2024 and a source holding
    // year 23 and month 02 give 31 February 2023, which limit_parts turns into 28 February.
    const int hi = std::min(t.hi, s.hi), lo = std::max(t.lo, s.lo);
    for (int p = lo; p <= hi; ++p) dpart(&t, p) = dpart(&s, p);
    limit_parts(&t);
  }
  if (!store(&t)) return fail(blk, ctx);
  PC_ADJUST(get_le16(pc + DATE_OFF_LEN), ctx);
}

void rloc_date_to_date(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  // The source's mask comes first here, although the target is the first operand.
  rloc_one(pc, DATE_TO_DATE_OFF_SRC, DATE_TO_DATE_OFF_MSK);
  rloc_one(pc, DATE_TO_DATE_OFF_DST, DATE_TO_DATE_OFF_MSK + msk_len_at(pc, DATE_TO_DATE_OFF_SRC));
  ii_relocated(pc);
  inst_date_to_date(blk, ctx);
}

}  // namespace

// Month and day fall back to 1, since no calendar date has a zero there, and the rest to 0. A null
// date is left alone, as resetting some of its parts would make it look like a real one.
void clear_parts(date_desc* d) {
  if (date_is_null(d)) return;
  for (int p = PART_TH; p <= PART_CC; ++p)
    if (!in_range(d, p)) dpart(d, p) = int8_t(p == PART_MM || p == PART_DD ? 1 : 0);
}

// Forces the parts into calendar limits instead of refusing them: month 13 becomes 12, hour 24
// becomes 23. Parts outside the range get the same values as in clear_parts.
void limit_parts(date_desc* d) {
  for (int p = PART_TH; p <= PART_CC; ++p) {
    if (!in_range(d, p)) {
      dpart(d, p) = int8_t(p == PART_MM || p == PART_DD ? 1 : 0);
      continue;
    }
    int8_t& v = dpart(d, p);
    switch (p) {
      case PART_CC:
      case PART_YY: v = std::min<int8_t>(v, 99); break;
      case PART_MM: v = v <= 0 ? 1 : std::min<int8_t>(v, 12); break;
      case PART_HH: v = std::min<int8_t>(v, 23); break;
      case PART_MN:
      case PART_SS: v = std::min<int8_t>(v, 59); break;
      case PART_TH: v = std::min<int8_t>(v, 99); break;
      default: break;
    }
  }
  if (in_range(d, PART_DD)) {
    int8_t& day = dpart(d, PART_DD);
    // The day comes last because its limit depends on the year and month settled by the loop.
    int last = LAST_DAY(year_of(d), dpart(d, PART_MM));
    if (day > last) day = int8_t(last);
    if (day <= 0) day = 1;
  }
}

// Gregorian leap years: 2000 has 29 days in February, 1900 has 28, 2024 has 29. The month is not
// checked; a number outside 1 to 12 gives 31.
int LAST_DAY(int32_t year, int month) {
  switch (month) {
    case 2:
      if (year % 400 == 0) return 29;
      if (year % 100 == 0 || year % 4 != 0) return 28;
      return 29;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
  }
}

// Uses the ordinary store with a copy redirected to `result`, which must have room for eight
// bytes; d is not changed. Returns 0 when the parts cannot be converted.
int STD_TO_GREG_BIN(const date_desc* d, uint8_t* result) {
  date_desc b = *d;
  b.len = 8;
  b.val = result;
  b.type = kElemDateBg;
  b.hi = PART_CC;
  b.lo = PART_TH;
  b.msk = nullptr;
  b.msk_len = 0;
  b.ordinal = 0;
  return cv_ston_date(&b);
}

// Registers two entries per instruction: one that fills in the mask offsets and then runs the
// handler, and the bare handler, which expects them filled in. The offsets given to the templates
// must match the layout the handler reads.
void ii_date_init() {
  ii_reg(INST_SET_DATE, rloc_date_one<inst_set_date, SET_DATE_OFF_DESC, SET_DATE_OFF_MSK>, inst_set_date);
  ii_reg(INST_DATE_ADD_MM, rloc_date_one<inst_date_add_mm, DATE_ADD_OFF_DESC, DATE_ADD_OFF_MSK>, inst_date_add_mm);
  ii_reg(INST_DATE_ADD_DD, rloc_date_one<inst_date_add_dd, DATE_ADD_OFF_DESC, DATE_ADD_OFF_MSK>, inst_date_add_dd);
  ii_reg(INST_DATE_ADD_TH, rloc_date_one<inst_date_add_th, DATE_ADD_OFF_DESC, DATE_ADD_OFF_MSK>, inst_date_add_th);
  ii_reg(INST_DATE_BTW_MM, rloc_date_btw<inst_date_btw_mm>, inst_date_btw_mm);
  ii_reg(INST_DATE_BTW_DD, rloc_date_btw<inst_date_btw_dd>, inst_date_btw_dd);
  ii_reg(INST_DATE_BTW_TH, rloc_date_btw<inst_date_btw_th>, inst_date_btw_th);
  ii_reg(INST_SET_DAY, rloc_date_one<inst_set_day, SET_DAY_OFF_DESC, SET_DAY_OFF_MSK>, inst_set_day);
  ii_reg(INST_SET_MNTH, rloc_date_one<inst_set_mnth, SET_DAY_OFF_DESC, SET_DAY_OFF_MSK>, inst_set_mnth);
  ii_reg(INST_DATE_TO_ALP, rloc_date_one<inst_date_to_alp, CNV_DATE_OFF_DESC, CNV_DATE_OFF_MSK>, inst_date_to_alp);
  ii_reg(INST_DATE_TO_PD, rloc_date_one<inst_date_to_pd, CNV_DATE_OFF_DESC, CNV_DATE_OFF_MSK>, inst_date_to_pd);
  ii_reg(INST_DATE_TO_LOG, rloc_date_one<inst_date_to_log, CNV_DATE_OFF_DESC, CNV_DATE_OFF_MSK>, inst_date_to_log);
  ii_reg(INST_NUM_TO_DATE, rloc_date_one<inst_num_to_date, NUM_TO_DATE_OFF_DESC, NUM_TO_DATE_OFF_MSK>,
         inst_num_to_date);
  ii_reg(INST_ALP_TO_DATE, rloc_date_one<inst_alp_to_date, ALP_TO_DATE_OFF_DESC, ALP_TO_DATE_OFF_MSK>,
         inst_alp_to_date);
  ii_reg(INST_LOG_TO_DATE, rloc_date_one<inst_log_to_date, CNV_DATE_OFF_DESC, CNV_DATE_OFF_MSK>, inst_log_to_date);
  // Two descriptions with the source's mask first, so this one has a relocating entry of its own.
  ii_reg(INST_DATE_TO_DATE, rloc_date_to_date, inst_date_to_date);
}
