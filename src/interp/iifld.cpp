// The field instructions: APPEND and APPENDFIX with the append
// optimisation, the substring move of SET TEMP, the preparation of packed
// comparisons, the binary/packed conversions with scales, packed and token
// values as logic or text, and the field lists of IF DIFF and UNPACK; the
// family's registration in the handler table (ii_fld_init).
//
// What holds: binary destinations are range-checked (a signed byte holds
// -128 to 127) and nothing is stored when the value does not
// fit; APPEND never writes past its destination length; a value shown in
// a change or unpack record never runs past the record's text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "foundation/memory.h"
#include "interp/internal/ii.h"
#include "interp/internal/iicnv.h"
#include "interp/internal/iichain.h"
#include "interp/internal/iifi.h"  // rloc_fi: the list instructions keep their IRA slots when relocated
#include "procrt/runtime.h"

namespace {

constexpr uint32_t kMsgOverflow = 300540;  // a value that does not fit its destination
constexpr uint32_t kMsgSubstr = 300170;    // substring positions outside the fields
constexpr int kWideLen = 16;               // a work area's packed value
constexpr uint64_t kU32Max = 0xFFFFFFFFu;

void fail(IiExecBlock* blk, IiCtx* ctx, uint32_t msg) { err_handler(ctx, blk, msg); }

// The length of `text` without its trailing blanks.
uint32_t used_len(const uint8_t* text, uint32_t len) {
  while (len > 0 && text[len - 1] == ' ') --len;
  return len;
}

void inst_append(IiExecBlock*, IiCtx* ctx) {
  uint8_t* dst = ctx->reg[0];
  uint32_t dlen = get_le16(ctx->pc + APPEND_OFF_DST_LEN);
  uint32_t slen = get_le16(ctx->pc + APPEND_OFF_SRC_LEN);
  uint32_t sep = get_le16(ctx->pc + APPEND_OFF_SEP);
  const IiSwitches& sw = ii_switches();

  bool known = false;
  uint32_t known_len = 0;
  if (sw.fast_appends) {
    if (ctx->app_known_fld == dst) {
      known = true;
      known_len = ctx->app_known_len;
    } else if (ctx->app_saved_fld == dst) {
      known = true;
      known_len = ctx->app_saved_len;
      ctx->app_known_fld = dst;
      ctx->app_known_len = known_len;
    }
    if (known && known_len > dlen) known = false;
  }
  ctx->app_used_known = known ? 1 : 0;
  uint32_t used = used_len(dst, known && !sw.check_append_len ? known_len : dlen);

  if (std::FILE* t = ii_trace_file(); t != nullptr) {
    if (known)
      std::fprintf(t, "APPEND_STATS: opt=1 max=%5d off=%5d end=%5d diff=%5d sav=%5d\r\n", int(dlen), int(known_len),
                   int(used), int(known_len) - int(used), int(dlen) - int(known_len));
    else
      std::fprintf(t, "APPEND_STATS: opt=0 max=%5d off=x     end=%5d diff=x     sav=x\r\n", int(dlen), int(used));
    std::fflush(t);
  }

  uint32_t end = used;
  uint32_t room = dlen - used;
  if (room > 0 && sep <= room) {
    uint32_t pos = used + sep;
    uint32_t n = std::min(slen, dlen - pos);
    end = pos + n;
    if (end > dlen) {
      os_fault("IIFLD.C", __LINE__, "iifld.c, inst_append off=%d restlen=%d srclen=%d end=%d", int(used), int(room),
               int(slen), int(end));
      scope_jump(INVOC_FATAL);
    }
    std::memset(dst + used, ' ', sep);
    std::memmove(dst + pos, ctx->reg[1], n);
  }
  ctx->app_known_fld = dst;
  ctx->app_known_len = end;
  PC_ADJUST(inst_len_of<INST_APPEND>(), ctx);
}

void inst_appendfix(IiExecBlock*, IiCtx* ctx) {
  uint8_t* dst = ctx->reg[0];
  uint32_t dlen = get_le16(ctx->pc + APPEND_OFF_DST_LEN);
  uint32_t slen = get_le16(ctx->pc + APPEND_OFF_SRC_LEN);
  uint32_t sep = get_le16(ctx->pc + APPEND_OFF_SEP);
  uint32_t head = std::min<uint32_t>(3, dlen);
  bool blank_head = std::all_of(dst, dst + head, [](uint8_t c) { return c == ' '; });
  uint32_t room = blank_head ? dlen : dlen - used_len(dst, dlen);
  uint32_t pos = dlen - room;
  if (room > 0) {
    uint32_t fill = std::min(sep, room);
    std::memset(dst + pos, com->com_hard_blank, fill);
    uint32_t n = sep <= room ? std::min(slen, room - sep) : 0;
    std::memmove(dst + pos + fill, ctx->reg[1], n);
    ii_app_record(ctx, dst, pos + fill + n);
  }
  PC_ADJUST(inst_len_of<INST_APPENDFIX>(), ctx);
}

void inst_set_temp(IiExecBlock* blk, IiCtx* ctx) {
  int32_t dlen = get_le16(ctx->pc + SET_TEMP_OFF_DST_LEN);
  int32_t slen = get_le16(ctx->pc + SET_TEMP_OFF_SRC_LEN);
  int32_t dpos = ctx->len[0], spos = ctx->len[1], count = ctx->len[2];
  ii_app_clear(ctx);
  if (dpos < 1 || spos < 1) return fail(blk, ctx, kMsgSubstr);
  int32_t drest = dlen - (dpos - 1), srest = slen - (spos - 1);
  if (drest < 0 || srest < 0) return fail(blk, ctx, kMsgSubstr);
  int32_t n = std::min({count, drest, srest});
  std::memmove(ctx->reg[0] + dpos - 1, ctx->reg[1] + spos - 1, size_t(n));
  int32_t want = std::min(count, drest);
  if (want > n) std::memset(ctx->reg[0] + dpos - 1 + n, ' ', size_t(want - n));
  PC_ADJUST(inst_len_of<INST_SET_TEMP>(), ctx);
}

// Widens both sides into work areas 1 and 2, points registers 1 and 2 at
// them and brings the one with fewer decimals up to the other's scale;
// followed by the IF's comparison, both run as one on scaled integers
// where they can.
void xpnd(IiExecBlock* blk, IiCtx* ctx, int llen, int lscale, int rlen, int rscale, uint32_t inst_len) {
  if (ii_if_pd_fused(ctx, llen, lscale, rlen, rscale, inst_len)) {
    // The IF's T/F branch, when it follows, in the same turn.
    if (inst_op(ctx->pc) == INST_TFC + 1) ii_inst_fns[INST_TFC + 1](blk, ctx);
    return;
  }
  IiWork& l = ctx->work[0];
  IiWork& r = ctx->work[1];
  bool ok = pd_set(l.pd, kWideLen, ctx->reg[0], llen) != 0 && pd_set(r.pd, kWideLen, ctx->reg[1], rlen) != 0;
  if (ok && lscale < rscale) ok = pd_shft(l.pd, kWideLen, rscale - lscale) != 0;
  if (ok && rscale < lscale) ok = pd_shft(r.pd, kWideLen, lscale - rscale) != 0;
  if (!ok) return fail(blk, ctx, kMsgOverflow);
  l.scale = r.scale = uint8_t(std::max(lscale, rscale));
  ctx->reg[0] = l.pd;
  ctx->reg[1] = r.pd;
  ctx->len[0] = ctx->len[1] = kWideLen;
  PC_ADJUST(inst_len, ctx);
}

void inst_xpnd_fix_fix(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  xpnd(blk, ctx, pc[XPND_FF_OFF_LLEN], pc[XPND_FF_OFF_LSCALE], pc[XPND_FF_OFF_RLEN], pc[XPND_FF_OFF_RSCALE],
       inst_len_of<INST_COMP_XPND_FIX_FIX>());
}

void inst_xpnd_var_var(IiExecBlock* blk, IiCtx* ctx) {
  int llen = get_le16(ctx->pc + XPND_VV_OFF_LLEN), rlen = get_le16(ctx->pc + XPND_VV_OFF_RLEN);
  xpnd(blk, ctx, llen, ctx->reg[0][llen], rlen, ctx->reg[1][rlen], inst_len_of<INST_COMP_XPND_VAR_VAR>());
}

void inst_xpnd_fix_var(IiExecBlock* blk, IiCtx* ctx) {
  int vlen = get_le16(ctx->pc + XPND_MX_OFF_VAR_LEN), flen = get_le16(ctx->pc + XPND_MX_OFF_FIX_LEN);
  int fscale = get_le16(ctx->pc + XPND_MX_OFF_FIX_SCALE);
  xpnd(blk, ctx, flen, fscale, vlen, ctx->reg[1][vlen], inst_len_of<INST_COMP_XPND_FIX_VAR>());
}

void inst_xpnd_var_fix(IiExecBlock* blk, IiCtx* ctx) {
  int vlen = get_le16(ctx->pc + XPND_MX_OFF_VAR_LEN), flen = get_le16(ctx->pc + XPND_MX_OFF_FIX_LEN);
  int fscale = get_le16(ctx->pc + XPND_MX_OFF_FIX_SCALE);
  xpnd(blk, ctx, vlen, ctx->reg[0][vlen], flen, fscale, inst_len_of<INST_COMP_XPND_VAR_FIX>());
}

void inst_unxpnd(IiExecBlock* blk, IiCtx* ctx) {
  if (pd_set(ctx->reg[0], get_le16(ctx->pc + UNXPND_OFF_DST_LEN), ctx->work[0].pd, kWideLen) == 0)
    return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_UNXPND>(), ctx);
}

void inst_rnd_uint32b(IiExecBlock* blk, IiCtx* ctx) {
  uint64_t divisor = get_le32(ctx->pc + RND_UINT32B_OFF_DIVISOR);
  if (divisor == 0) return fail(blk, ctx, kMsgOverflow);
  uint64_t v = ii_work_word(ctx, 2);
  uint64_t q = v / divisor, r = v % divisor;
  bool up = 2 * r >= divisor;  // half up
  ii_set_work_word(ctx, 2, uint32_t(q + (up ? 1 : 0)));
  ii_set_work_word(ctx, 3, up ? 1u : 0u);
  PC_ADJUST(inst_len_of<INST_RND_UINT32B>(), ctx);
}

// Stores a magnitude and sign into a binary field when the field holds
// the value: unsigned up to 255, 65535, 4294967295; signed -128 to 127,
// -32768 to 32767, -2147483648 to 2147483647; a negative value never fits
// an unsigned field.
bool store_bin(uint8_t* dst, int size, bool is_signed, uint64_t mag, bool neg) {
  if (mag == 0) neg = false;
  if (neg && !is_signed) return false;
  uint64_t max = 0;
  switch (size) {
    case 1: max = is_signed ? 127 : 255; break;
    case 2: max = is_signed ? 32767 : 65535; break;
    case 4: max = is_signed ? 2147483647 : kU32Max; break;
    default: return false;
  }
  if (neg) ++max;  // a signed field's lowest value has the larger magnitude
  if (mag > max) return false;
  put_bin(dst, size, uint32_t(mag), neg);
  return true;
}

void inst_set_bin_to_pd(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  int64_t v = ii_bin_get(ctx->reg[1], pc[BIN_TO_PD_OFF_SRC_SIZE], pc[BIN_TO_PD_OFF_SRC_SIGNED] != 0);
  int sscale = pc[BIN_TO_PD_OFF_SRC_SCALE];
  int dlen = get_le16(pc + BIN_TO_PD_OFF_DST_LEN);
  int dscale = pc[BIN_TO_PD_OFF_DST_SCALE];
  bool neg = v < 0;
  uint64_t mag = neg ? uint64_t(-v) : uint64_t(v);
  uint8_t* w = ctx->work[1].pd;
  cv_pd_of_digits(w, kWideLen, mag == 0 ? std::string() : std::to_string(mag), neg);
  bool ok;
  if (pc[BIN_TO_PD_OFF_DST_VAR] != 0) {
    ok = dlen >= 2 && pd_set(ctx->reg[0], dlen - 1, w, kWideLen) != 0;
    if (ok) ctx->reg[0][dlen - 1] = uint8_t(sscale);
  } else {
    ok = pd_shft(w, kWideLen, dscale - sscale) != 0 && pd_set(ctx->reg[0], dlen, w, kWideLen) != 0;
  }
  if (!ok) return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_SET_BIN_TO_PD>(), ctx);
}

void inst_set_pd_to_bin(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  int slen = get_le16(pc + PD_TO_BIN_OFF_SRC_LEN);
  int sscale = pc[PD_TO_BIN_OFF_SRC_SCALE];
  if (pc[PD_TO_BIN_OFF_SRC_VAR] != 0) {
    slen -= 1;
    sscale = slen >= 1 ? ctx->reg[1][slen] : 0;
  }
  uint8_t* w = ctx->work[1].pd;
  bool ok = slen >= 1 && pd_set(w, kWideLen, ctx->reg[1], slen) != 0 &&
            pd_shft(w, kWideLen, int(pc[PD_TO_BIN_OFF_DST_SCALE]) - sscale) != 0;
  if (ok) {
    // A value whose first 16 digits are zero is read in one step from the
    // other half; a longer one through its digits.
    static constexpr uint8_t kZeroHalf[kWideLen / 2] = {};
    int64_t v = 0;
    uint64_t mag = 0;
    if (std::memcmp(w, kZeroHalf, sizeof kZeroHalf) == 0 && pd_to_i64(w + sizeof kZeroHalf, kWideLen / 2, &v)) {
      mag = v < 0 ? uint64_t(-v) : uint64_t(v);
    } else {
      std::string digits = cv_pd_digits(w, kWideLen);
      ok = digits.size() <= 10;
      mag = ok && !digits.empty() ? std::stoull(digits) : 0;
    }
    ok = ok && mag <= kU32Max &&
         store_bin(ctx->reg[0], pc[PD_TO_BIN_OFF_DST_SIZE], pc[PD_TO_BIN_OFF_DST_SIGNED] != 0, mag,
                   cv_pd_neg(w, kWideLen));
  }
  if (!ok) return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_SET_PD_TO_BIN>(), ctx);
}

void inst_set_bin_to_bin(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  int64_t v = ii_bin_get(ctx->reg[1], pc[BIN_TO_BIN_OFF_SRC_SIZE], pc[BIN_TO_BIN_OFF_SRC_SIGNED] != 0);
  bool neg = v < 0;
  uint64_t mag = neg ? uint64_t(-v) : uint64_t(v);
  int sscale = pc[BIN_TO_BIN_OFF_SRC_SCALE], dscale = pc[BIN_TO_BIN_OFF_DST_SCALE];
  for (; sscale < dscale; ++sscale) {
    if (mag > 429496729u) return fail(blk, ctx, kMsgOverflow);
    mag *= 10;
  }
  for (; sscale > dscale; --sscale) mag = (mag + 5) / 10;
  if (!store_bin(ctx->reg[0], pc[BIN_TO_BIN_OFF_DST_SIZE], pc[BIN_TO_BIN_OFF_DST_SIGNED] != 0, mag, neg))
    return fail(blk, ctx, kMsgOverflow);
  PC_ADJUST(inst_len_of<INST_SET_BIN_TO_BIN>(), ctx);
}

void inst_pd_to_log(IiExecBlock*, IiCtx* ctx) {
  // The digits alone decide: a negative zero is zero too, and a fixed
  // field's sign nibble is never read as a digit.
  int len = ctx->pc[PD_TO_LOG_OFF_LEN];
  ctx->reg[0][0] = ii_pd_digits(ctx->reg[1], len) == 0 ? '0' : '1';
  PC_ADJUST(inst_len_of<INST_PD_TO_LOG>(), ctx);
}

// The instruction's list as the running process sees it: the list of the
// version it sees the application under (the session's shown version
// without a process, blank until a process has shown it), loaded once per
// session and version. The group is not kept in the instruction, which
// every process of the module runs.
uint16_t token_to_alp_group(const IiExecBlock* blk, const uint8_t* pc) {
  const char* ap = reinterpret_cast<const char*>(pc + TOKEN_TO_ALP_OFF_AP);
  char ap3[4] = {ap[0], ap[1], ap[2], '\0'};
  const char* ver = blk->pcb != nullptr ? pi_get_ver(blk->pcb, ap3) : reinterpret_cast<const char*>(com->com_ver);
  return cv_load_token(ap, ver, kTokKindCoded, pc + TOKEN_TO_ALP_OFF_NAME);
}

void inst_token_to_alp(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint16_t group = token_to_alp_group(blk, pc);
  int size = get_le16(pc + TOKEN_TO_ALP_OFF_SRC_LEN);
  uint32_t dlen = get_le16(pc + TOKEN_TO_ALP_OFF_DST_LEN);
  int32_t value = int32_t(ii_bin_get(ctx->reg[1], size, true));
  const uint8_t* tok = group != 0 ? cv_get_token(group, nullptr, value, 1) : nullptr;
  if (tok != nullptr) {
    std::memset(ctx->reg[0], ' ', dlen);
    std::memcpy(ctx->reg[0], tok + tok_off::text, std::min<size_t>(dlen, kTokTextLen));
  } else {
    std::memset(ctx->reg[0], '?', dlen);
  }
  ii_app_record(ctx, ctx->reg[0], dlen);
  PC_ADJUST(inst_len_of<INST_TOKEN_TO_ALP>(), ctx);
}

void rloc_token_to_alp(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  inst_token_to_alp(blk, ctx);
}

// ---------------------------------------------------------------- change and unpack lists

// The work file an instruction names by the IRA slot of its handle area;
// null for slot 0 or a file not open.
ARB* fld_list(IiExecBlock* blk, uint32_t slot) {
  if (slot == 0) return nullptr;
  uint8_t* area = ii_ira(blk, slot);
  return area != nullptr ? pi_file_area(area)->arb : nullptr;
}

// The value at `value` as text of `room` characters (blank-filled first)
// through a copy of the instruction's conversion block: one row as wide
// as the block's display length allows, at most the room.
void fld_text(const uint8_t* inst_cnv, uint8_t* value, uint8_t* text, uint32_t room) {
  using namespace cnv_off;
  std::memset(text, ' ', room);
  uint32_t limit = get_le16(inst_cnv + ext_len);
  if (limit == 0 || limit > room) limit = room;
  uint32_t w = is_elem_alp(inst_cnv[type]) ? get_le16(inst_cnv + int_len) : get_le32(inst_cnv + width);
  if (w == 0 || w > limit) w = limit;
  IiCnvCopy c(inst_cnv, value, text, w);
  put_le32(c.cnv + cmp_mode, 0);
  cv_itoe(c.cnv);  // a value that does not convert shows "?"
}

void fld_write(ARB* arb, uint8_t* rec, uint16_t len) {
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_mod = 0;
  if (!fm_write(arb)) checkstat(arb->arb_stat, "field list write failed", "IIFLD.C", __LINE__);
}

void inst_compare_start(IiExecBlock* blk, IiCtx* ctx) {
  if (ARB* arb = fld_list(blk, get_le32(ctx->pc + COMPARE_START_OFF_LIST)); arb != nullptr && !fm_del_all(arb))
    checkstat(arb->arb_stat, "change list clear failed", "IIFLD.C", __LINE__);
  SET_TF(TF_FALSE, int(get_le32(ctx->pc + COMPARE_START_OFF_LEVEL)), &ctx->tf_msk);
  PC_ADJUST(inst_len_of<INST_COMPARE_START>(), ctx);
}

void inst_compare_fld(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  uint32_t len = get_le32(pc + COMPARE_FLD_OFF_LEN);
  if (std::memcmp(ctx->reg[0], ctx->reg[1], len) != 0) {
    if (ARB* arb = fld_list(blk, get_le32(pc + COMPARE_FLD_OFF_LIST)); arb != nullptr) {
      uint8_t rec[kFldChangeRecSize];
      std::memcpy(rec + FLD_CHG_NAME, pc + COMPARE_FLD_OFF_NAME, 22);
      std::memcpy(rec + FLD_CHG_DESC, pc + COMPARE_FLD_OFF_DESC, 30);
      fld_text(pc + COMPARE_FLD_OFF_CNV, ctx->reg[0], rec + FLD_CHG_OLD, kFldChangeTextLen);
      fld_text(pc + COMPARE_FLD_OFF_CNV, ctx->reg[1], rec + FLD_CHG_NEW, kFldChangeTextLen);
      std::memcpy(rec + FLD_CHG_OCC, pc + COMPARE_FLD_OFF_OCC, 2);
      std::memcpy(rec + FLD_CHG_OFFSET, pc + COMPARE_FLD_OFF_OFFSET, 2);
      fld_write(arb, rec, kFldChangeRecSize);
    }
    SET_TF(TF_TRUE, int(get_le32(pc + COMPARE_FLD_OFF_LEVEL)), &ctx->tf_msk);
  }
  PC_ADJUST(inst_len_of<INST_COMPARE_FLD>(), ctx);
}

void inst_unpack_fld(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  ii_app_clear(ctx);
  if (ARB* arb = fld_list(blk, get_le32(pc + UNPACK_FLD_OFF_LIST)); arb != nullptr) {
    static std::vector<uint8_t> rec(kFldUnpackRecSize);
    std::memcpy(rec.data() + FLD_UNP_NAME, pc + UNPACK_FLD_OFF_NAME, 22);
    std::memcpy(rec.data() + FLD_UNP_OCC, pc + UNPACK_FLD_OFF_OCC, 2);
    std::memcpy(rec.data() + FLD_UNP_OFFSET, pc + UNPACK_FLD_OFF_OFFSET, 2);
    std::memcpy(rec.data() + FLD_UNP_DESC, pc + UNPACK_FLD_OFF_DESC, 30);
    fld_text(pc + UNPACK_FLD_OFF_CNV, ctx->reg[0], rec.data() + FLD_UNP_TEXT, kFldUnpackTextLen);
    fld_write(arb, rec.data(), kFldUnpackRecSize);
  }
  PC_ADJUST(inst_len_of<INST_UNPACK_FLD>(), ctx);
}

}  // namespace

void ii_fld_init() {
  // The change and unpack lists of IF DIFF and UNPACK.
  ii_reg(INST_COMPARE_START, rloc_fi<inst_compare_start>, inst_compare_start);
  ii_reg(INST_COMPARE_FLD, rloc_fi<inst_compare_fld>, inst_compare_fld);
  ii_reg(INST_UNPACK_FLD, rloc_fi<inst_unpack_fld>, inst_unpack_fld);
  ii_reg(INST_APPEND, nullptr, inst_append);
  ii_reg(INST_APPENDFIX, nullptr, inst_appendfix);
  ii_reg(INST_SET_TEMP, nullptr, inst_set_temp);
  ii_reg(INST_COMP_XPND_FIX_FIX, nullptr, inst_xpnd_fix_fix);
  ii_reg(INST_COMP_XPND_VAR_VAR, nullptr, inst_xpnd_var_var);
  ii_reg(INST_COMP_XPND_FIX_VAR, nullptr, inst_xpnd_fix_var);
  ii_reg(INST_COMP_XPND_VAR_FIX, nullptr, inst_xpnd_var_fix);
  ii_reg(INST_UNXPND, nullptr, inst_unxpnd);
  ii_reg(INST_RND_UINT32B, nullptr, inst_rnd_uint32b);
  ii_reg(INST_SET_BIN_TO_PD, nullptr, inst_set_bin_to_pd);
  ii_reg(INST_SET_PD_TO_BIN, nullptr, inst_set_pd_to_bin);
  ii_reg(INST_SET_BIN_TO_BIN, nullptr, inst_set_bin_to_bin);
  ii_reg(INST_PD_TO_LOG, nullptr, inst_pd_to_log);
  ii_reg(INST_TOKEN_TO_ALP, rloc_token_to_alp, inst_token_to_alp);
}
