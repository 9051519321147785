// The T/F mask and the test instructions: the statement guards INST_TFC and
// INST_TFU, INST_PRIME_TF and INST_CHK_TF, and the comparisons of IF, AND
// and OR (texts, sets and patterns, binary and packed numbers, dates), with
// their registration in the handler table (layouts: formats/internal/inst.h, section
// "tests and the T/F mask").
//
// Register 1 holds the left operand, register 2 the right one; a position
// found goes to register 3 as a u16 from 1. Every comparison ends in one of
// three results (left less, equal, greater) that rel_tbl turns into true or
// false for the instruction's relation code, written at its level by
// SET_IF_TF. A level is named by its shift (2 x level); the mask helpers are
// SET_TF and GET_TF of filemgr/internal/rtmacros.h.
#include <regex.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "interp/internal/ii.h"
#include "interp/internal/iichain.h"

namespace {

constexpr uint32_t kMsgUnsetLevel = 300390;  // a condition tested before it was set
constexpr uint32_t kMsgBadDate = 102540;     // a date operand that does not convert

// Comparison results as rel_tbl indexes them.
enum : int { kLess = 0, kEqual = 1, kGreater = 2 };

// The outcome (1 true, 2 false) of relation code r (0 to 7) for a result:
// entry r + 8 x result.
constexpr uint8_t rel_tbl[24] = {
    2, 2, 2, 2, 1, 1, 1, 2,  // left less than right
    2, 1, 1, 2, 1, 2, 2, 2,  // equal
    2, 2, 1, 1, 2, 2, 1, 2,  // greater
};

int result_of(int cmp) { return cmp < 0 ? kLess : cmp == 0 ? kEqual : kGreater; }

uint32_t level_at(const IiCtx* ctx, int off) { return get_le32(ctx->pc + off); }

// Sets the instruction's level from the relation and the comparison's sign.
void set_rel(IiCtx* ctx, int level_off, uint8_t rel, uint8_t mode, int cmp) {
  uint32_t v = rel < 8 ? rel_tbl[rel + 8 * result_of(cmp)] : uint32_t(TF_FALSE);
  SET_IF_TF(v, level_at(ctx, level_off), mode, ctx);
}

// A u16 position from 1 into register 3 (none loaded: nowhere).
void put_position(IiCtx* ctx, size_t from0) {
  if (ctx->reg[2] != nullptr) put_le16(ctx->reg[2], uint16_t(from0 + 1));
}

// ---------------------------------------------------------------- guards and levels

void rloc_tfc(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + TF_OFF_TARGET, ii_module(blk));
  ii_relocated(ctx->pc);
  ii_inst_fns[inst_op(ctx->pc)](blk, ctx);
}

// Falls through when every bit of the mask is allowed by the pattern.
void inst_tfc(IiExecBlock* blk, IiCtx* ctx) {
  uint32_t pattern = get_le32(ctx->pc + TF_OFF_PATTERN);
  if ((ctx->tf_msk | pattern) != pattern) {
    ctx->pc = ii_rloc_addr(blk, ctx->pc + TF_OFF_TARGET);
    return;
  }
  PC_ADJUST(inst_len_of<INST_TFC>(), ctx);
}

void inst_tfu(IiExecBlock* blk, IiCtx* ctx) { ctx->pc = ii_rloc_addr(blk, ctx->pc + TF_OFF_TARGET); }

void inst_prime_tf(IiExecBlock*, IiCtx* ctx) {
  SET_TF(get_le32(ctx->pc + PRIME_TF_OFF_VALUE), int(level_at(ctx, PRIME_TF_OFF_LEVEL)), &ctx->tf_msk);
  PC_ADJUST(inst_len_of<INST_PRIME_TF>(), ctx);
}

void inst_chk_tf(IiExecBlock* blk, IiCtx* ctx) {
  uint32_t c = GET_TF(int(level_at(ctx, CHK_TF_OFF_LEVEL)), &ctx->tf_msk);
  bool jump;
  if (ctx->pc[CHK_TF_OFF_SENSE] == 0) {
    if (c != TF_TRUE && c != TF_FALSE) {
      err_handler(ctx, blk, kMsgUnsetLevel);
      return;
    }
    jump = c == TF_FALSE;
  } else {
    jump = c == TF_TRUE;
  }
  if (jump) {
    ctx->pc = ii_rloc_addr(blk, ctx->pc + CHK_TF_OFF_TARGET);
    return;
  }
  PC_ADJUST(inst_len_of<INST_CHK_TF>(), ctx);
}

void rloc_chk_tf(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + CHK_TF_OFF_TARGET, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_chk_tf(blk, ctx);
}

}  // namespace

void SET_IF_TF(uint32_t value, uint32_t shift, uint8_t mode, IiCtx* ctx) {
  // IF (mode 1) may come without a level; AND and OR always name one, and
  // SET_TF leaves the mask alone for shift 0 whatever the mode.
  (void)mode;
  SET_TF(value, int(shift), &ctx->tf_msk);
}

namespace {

// ---------------------------------------------------------------- texts

int cmp_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  int c = n == 0 ? 0 : std::memcmp(a, b, n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void inst_if_str_eq(IiExecBlock*, IiCtx* ctx) {
  int c = cmp_bytes(ctx->reg[0], ctx->reg[1], get_le16(ctx->pc + STR_EQ_OFF_LEN));
  ii_set_work_word(ctx, 1, uint32_t(c));
  set_rel(ctx, STR_EQ_OFF_LEVEL, ctx->pc[STR_EQ_OFF_REL], ctx->pc[STR_EQ_OFF_MODE], c);
  PC_ADJUST(inst_len_of<INST_IF_STR_EQ>(), ctx);
}

// The rest of the longer operand against blanks, as if the shorter one
// were filled with blanks; left against right.
void inst_if_str_rest(IiExecBlock*, IiCtx* ctx) {
  if (int32_t(ii_work_word(ctx, 1)) == 0) {
    const uint8_t* pc = ctx->pc;
    bool left = pc[STR_REST_OFF_SIDE] == kStrRestLeft;
    const uint8_t* rest = (left ? ctx->reg[0] : ctx->reg[1]) + get_le16(pc + STR_REST_OFF_AT);
    size_t n = get_le16(pc + STR_REST_OFF_LEN);
    int c = 0;
    for (size_t done = 0; done < n && c == 0; done += sizeof com->com_blanks)
      c = cmp_bytes(rest + done, com->com_blanks, std::min(n - done, sizeof com->com_blanks));
    if (!left) c = -c;
    set_rel(ctx, STR_REST_OFF_LEVEL, pc[STR_REST_OFF_REL], pc[STR_REST_OFF_MODE], c);
  }
  PC_ADJUST(inst_len_of<INST_IF_STR_REST>(), ctx);
}

// A text without its leading and trailing blanks.
struct Trimmed {
  const uint8_t* p;
  size_t n;
};
Trimmed trim(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  while (n > 0 && *p == ' ') ++p, --n;
  return {p, n};
}

void inst_if_str_just(IiExecBlock*, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  Trimmed l = trim(ctx->reg[0], get_le16(pc + STR_JUST_OFF_LLEN));
  Trimmed r = trim(ctx->reg[1], get_le16(pc + STR_JUST_OFF_RLEN));
  int c = cmp_bytes(l.p, r.p, std::min(l.n, r.n));
  if (c == 0) c = l.n < r.n ? -1 : l.n > r.n ? 1 : 0;
  set_rel(ctx, STR_JUST_OFF_LEVEL, pc[STR_JUST_OFF_REL], pc[STR_JUST_OFF_MODE], c);
  PC_ADJUST(inst_len_of<INST_IF_STR_JUST>(), ctx);
}

// ---------------------------------------------------------------- sets and patterns

bool blank_or_underscore(uint8_t c) { return c == ' ' || c == '_'; }
bool same_char(uint8_t a, uint8_t b) { return a == b || (blank_or_underscore(a) && blank_or_underscore(b)); }

// IF IN and IF EX: the pattern without trailing blanks searched in the
// whole text; found stores its position. An empty pattern is never found.
void if_contains(IiCtx* ctx, bool in) {
  const uint8_t* pc = ctx->pc;
  const uint8_t* text = ctx->reg[0];
  size_t tn = get_le16(pc + PAT_OFF_TEXT_LEN), pn = get_le16(pc + PAT_OFF_PAT_LEN);
  const uint8_t* pat = ctx->reg[1];
  while (pn > 0 && pat[pn - 1] == ' ') --pn;
  bool found = false;
  if (pn > 0 && pn <= tn) {
    for (size_t at = 0; at + pn <= tn && !found; ++at) {
      size_t i = 0;
      while (i < pn && same_char(text[at + i], pat[i])) ++i;
      if (i == pn) {
        found = true;
        put_position(ctx, at);
      }
    }
  }
  SET_IF_TF(found == in ? TF_TRUE : TF_FALSE, level_at(ctx, PAT_OFF_LEVEL), pc[PAT_OFF_MODE], ctx);
  PC_ADJUST(inst_len_of<INST_IF_IN>(), ctx);
}

void inst_if_in(IiExecBlock*, IiCtx* ctx) { if_contains(ctx, true); }
void inst_if_ex(IiExecBlock*, IiCtx* ctx) { if_contains(ctx, false); }

// A text without trailing blanks, ended by a NUL.
std::string c_text(const uint8_t* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// A compiled pattern, freed with its owner.
struct Regex {
  regex_t re;
  bool ok;
  Regex(const char* pattern, int flags) : ok(regcomp(&re, pattern, flags) == 0) {}
  ~Regex() {
    if (ok) regfree(&re);
  }
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
};

// IF RI and IF RS: the pattern as a POSIX extended expression. A pattern
// that does not compile or run is 200060 (ON OVERFLOW catches it).
void if_regex(IiExecBlock* blk, IiCtx* ctx, bool nocase) {
  const uint8_t* pc = ctx->pc;
  std::string text = c_text(ctx->reg[0], get_le16(pc + PAT_OFF_TEXT_LEN));
  std::string pat = c_text(ctx->reg[1], get_le16(pc + PAT_OFF_PAT_LEN));
  int rc;
  regmatch_t m[1];
  {
    Regex re(pat.c_str(), REG_EXTENDED | (nocase ? REG_ICASE : 0));
    if (!re.ok) {
      err_handler(ctx, blk, kMsgBadRegex);
      return;
    }
    rc = regexec(&re.re, text.c_str(), 1, m, 0);
  }
  if (rc != 0 && rc != REG_NOMATCH) {
    err_handler(ctx, blk, kMsgBadRegex);
    return;
  }
  if (rc == 0) put_position(ctx, size_t(m[0].rm_so));
  SET_IF_TF(rc == 0 ? TF_TRUE : TF_FALSE, level_at(ctx, PAT_OFF_LEVEL), pc[PAT_OFF_MODE], ctx);
  PC_ADJUST(inst_len_of<INST_IF_REGEX>(), ctx);
}

void inst_if_regex(IiExecBlock* blk, IiCtx* ctx) { if_regex(blk, ctx, false); }
void inst_if_regex_nocase(IiExecBlock* blk, IiCtx* ctx) { if_regex(blk, ctx, true); }

// ---------------------------------------------------------------- numbers

constexpr int kBinPairs = 36;

// Operand sizes and signedness of a type-pair code (1 to 36).
struct BinForms {
  int lsize, rsize;
  bool lsigned, rsigned;
};
BinForms bin_forms(uint8_t pair) {
  static constexpr int kSize[3] = {4, 2, 1};
  int c = pair - 1;
  return {kSize[(c / 6) % 3], kSize[c % 3], c / 18 != 0, (c / 3) % 2 != 0};
}

// Compares l x 10^lshift with r x 10^rshift (one shift is 0) exactly. A
// value of 32 bits scaled by 10^29 or more is above every other such value
// unless it is 0.
int cmp_scaled(int64_t l, int lshift, int64_t r, int rshift) {
  constexpr int kMaxShift = 28;
  __int128 a = l, b = r;
  if (lshift > kMaxShift && l != 0) return l < 0 ? -1 : 1;
  if (rshift > kMaxShift && r != 0) return r < 0 ? 1 : -1;
  for (int i = 0; i < lshift && l != 0; ++i) a *= 10;
  for (int i = 0; i < rshift && r != 0; ++i) b *= 10;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Each operand as its own size and signedness gives it; the one with fewer
// decimals scaled up to the other's; the exact values compared.
void inst_if_bin(IiExecBlock*, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint8_t pair = pc[IF_BIN_OFF_PAIR];
  int cmp = -1;  // code 0 and codes above 36: less
  if (pair >= 1 && pair <= kBinPairs) {
    BinForms f = bin_forms(pair);
    int64_t l = ii_bin_get(ctx->reg[0], f.lsize, f.lsigned);
    int64_t r = ii_bin_get(ctx->reg[1], f.rsize, f.rsigned);
    int ldec = pc[IF_BIN_OFF_LDEC], rdec = pc[IF_BIN_OFF_RDEC];
    cmp = cmp_scaled(l, std::max(rdec - ldec, 0), r, std::max(ldec - rdec, 0));
  }
  set_rel(ctx, IF_BIN_OFF_LEVEL, pc[IF_BIN_OFF_REL], pc[IF_BIN_OFF_MODE], cmp);
  PC_ADJUST(inst_len_of<INST_IF_BIN>(), ctx);
}

// What INST_IF_PD leaves for a comparison's result: registers 1 and 2 on
// the work areas, the level set, the next instruction.
void inst_if_pd_result(IiCtx* ctx, int cmp) {
  ctx->reg[0] = ctx->work[0].pd;
  ctx->reg[1] = ctx->work[1].pd;
  set_rel(ctx, IF_PD_OFF_LEVEL, ctx->pc[IF_PD_OFF_REL], ctx->pc[IF_PD_OFF_MODE], cmp);
  PC_ADJUST(inst_len_of<INST_IF_PD>(), ctx);
}

void inst_if_pd(IiExecBlock*, IiCtx* ctx) {
  inst_if_pd_result(ctx, pd_cmp(ctx->work[0].pd, ctx->len[0], ctx->work[1].pd, ctx->len[1]));
}

}  // namespace

// Both fields are read whole before anything is written, where the two
// instructions write work area 1 before they read the right field: a field
// over either work area keeps the one-by-one order. Compared values are
// those pd_set leaves (a negative zero reads as zero, any nibble but the
// negative one as positive), so the comparison of the integers is the
// comparison of the expanded fields.
bool ii_if_pd_fused(IiCtx* ctx, int llen, int ls, int rlen, int rs, uint32_t xpnd_len) {
  const uint8_t* next = ctx->pc + xpnd_len;
  if ((inst_op(next) & ~1u) != INST_IF_PD || !ii_may_fuse_inline()) return false;
  const uintptr_t work = uintptr_t(ctx->work[0].pd);
  const uintptr_t work_end = uintptr_t(ctx->work[1].pd + sizeof ctx->work[1].pd);
  auto apart = [&](const uint8_t* f, int len) { return uintptr_t(f) + uintptr_t(len) <= work || uintptr_t(f) >= work_end; };
  if (!apart(ctx->reg[0], llen) || !apart(ctx->reg[1], rlen)) return false;
  int cmp;
  if (llen >= 1 && llen <= 8 && rlen >= 1 && rlen <= 8 && ls == rs) {
    if (!pd_fast::cmp_short(ctx->reg[0], llen, ctx->reg[1], rlen, &cmp)) return false;
  } else {
    __int128 a, b;
    int s = std::max(ls, rs);
    if (!pd_to_int(ctx->reg[0], llen, &a) || !pd_to_int(ctx->reg[1], rlen, &b) ||
        !pd_scaled::scale_up(&a, s - ls, pd_scaled::kWideDigits) || !pd_scaled::scale_up(&b, s - rs, pd_scaled::kWideDigits))
      return false;
    cmp = int(a > b) - int(a < b);
  }
  ctx->work[0].scale = ctx->work[1].scale = uint8_t(std::max(ls, rs));
  ctx->len[0] = ctx->len[1] = sizeof ctx->work[0].pd;
  ctx->pc = const_cast<uint8_t*>(next);
  inst_if_pd_result(ctx, cmp);
  return true;
}

namespace {

// ---------------------------------------------------------------- dates

// The description of one operand of an INST_IF_DAT: its block, its mask
// and its value.
date_desc dat_desc(uint8_t* inst, int block_off, uint8_t* mask, uint8_t* value) {
  const uint8_t* b = inst + block_off;
  date_desc d;
  d.len = get_le16(b + DAT_BLK_OFF_LEN);
  d.val = value;
  d.msk_len = get_le16(b + DAT_BLK_OFF_MSK_LEN);
  d.msk = mask;
  d.type = b[DAT_BLK_OFF_TYPE];
  d.hi = b[DAT_BLK_OFF_HI];
  d.lo = b[DAT_BLK_OFF_LO];
  d.ordinal = b[DAT_BLK_OFF_ORDINAL];
  d.h24 = b[DAT_BLK_OFF_H24];
  return d;
}

// A date whose highest part is negative (null, unknown, before the base).
bool negative_date(const date_desc& d) { return d.hi >= 1 && d.hi <= 8 && dpart(&d, d.hi) < 0; }

void rloc_if_dat(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  ii_inst_fns[inst_op(ctx->pc)](blk, ctx);
}

// Both operands to their standard parts; when exactly one is negative it
// is the lesser. Otherwise the parts are compared from the first for the
// count; when both hold the year and the century pivot gave one of them
// its century, the century is compared too.
void inst_if_dat(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  uint8_t* masks = pc + IF_DAT_OFF_MASKS;
  date_desc r = dat_desc(pc, IF_DAT_OFF_RIGHT, masks, ctx->reg[1]);
  date_desc l = dat_desc(pc, IF_DAT_OFF_LEFT, masks + get_le16(pc + IF_DAT_OFF_LMASK), ctx->reg[0]);
  if (!cv_ntos_date(&l) || !cv_ntos_date(&r)) {
    err_handler(ctx, blk, kMsgBadDate);
    return;
  }
  int cmp = 0;
  bool ln = negative_date(l), rn = negative_date(r);
  if (ln != rn) {
    cmp = ln ? -1 : 1;
  } else {
    int first = pc[IF_DAT_OFF_FIRST], count = pc[IF_DAT_OFF_COUNT];
    if (l.hi >= PART_YY && r.hi >= PART_YY && first > 0 && cv_date_pivot(0, &l, &r)) {
      --first;
      ++count;
    }
    for (int i = first; i < first + count && i < 8 && cmp == 0; ++i)
      cmp = l.part[i] < r.part[i] ? -1 : l.part[i] > r.part[i] ? 1 : 0;
  }
  set_rel(ctx, IF_DAT_OFF_LEVEL, pc[IF_DAT_OFF_REL], pc[IF_DAT_OFF_MODE], cmp);
  // Never less than the fixed part: a damaged length must not hold the run
  // on this instruction.
  PC_ADJUST(std::max<uint32_t>(get_le16(pc + IF_DAT_OFF_LEN), IF_DAT_OFF_MASKS), ctx);
}

}  // namespace

void ii_tst_init() {
  ii_reg(INST_TFC, rloc_tfc, inst_tfc);
  ii_reg(INST_TFU, rloc_tfc, inst_tfu);
  ii_reg(INST_PRIME_TF, nullptr, inst_prime_tf);
  ii_reg(INST_CHK_TF, rloc_chk_tf, inst_chk_tf);
  ii_reg(INST_IF_STR_EQ, nullptr, inst_if_str_eq);
  ii_reg(INST_IF_STR_REST, nullptr, inst_if_str_rest);
  ii_reg(INST_IF_STR_JUST, nullptr, inst_if_str_just);
  ii_reg(INST_IF_IN, nullptr, inst_if_in);
  ii_reg(INST_IF_EX, nullptr, inst_if_ex);
  ii_reg(INST_IF_REGEX, nullptr, inst_if_regex);
  ii_reg(INST_IF_REGEX_NOCASE, nullptr, inst_if_regex_nocase);
  ii_reg(INST_IF_BIN, nullptr, inst_if_bin);
  ii_reg(INST_IF_PD, nullptr, inst_if_pd);
  ii_reg(INST_IF_DAT, rloc_if_dat, inst_if_dat);
}
