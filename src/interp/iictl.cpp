// The control-flow instructions: their handlers and their registration in
// the handler table. Counted loops over packed and binary counters, the
// conditional and unconditional branches, GOSUB and RETURN with their
// frames, the instructions that end the event point, the process or the
// session, ON OVERFLOW and TIMEOUT. Calls and invocations come with their
// family.
//
// What holds: a loop block (reached through its IRA slot) is active exactly
// while its loop-back word is non-zero; a counter is only ever written with
// a value that fitted, so an error leaves the last good value. A gosub
// frame holds a whole copy of the caller's context; RETURN gives it back
// but keeps the current frame list and read-loop tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/pacdec.h"
#include "foundation/conversions.h"
#include "interp/internal/ii.h"

namespace {

constexpr const char* kModule = "IICTL.C";
constexpr uint32_t kMsgLoopNotActive = 100910;  // END LOOP of a loop that is not active
constexpr uint32_t kMsgNoGosub = 300410;        // RETURN outside a GOSUB
constexpr uint32_t kMsgGosubDepth = 300420;     // GOSUBs nested deeper than kIiGosubDepthMax
constexpr uint32_t kMsgOverflow = 300540;       // arithmetic overflow
constexpr uint8_t kElemBinary = 5;
constexpr uint8_t kElemPackedV = 12;
constexpr int kWide = 16;  // the aligned work width of packed loop values

[[noreturn]] void ctl_fault(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// ------------------------------------------------------------ loop-back tokens
//
// A loop block keeps the first instruction of its body in 32 bits: a token
// of this table, which maps each address it was ever given to one token for
// good (0 is "not active"). The addresses are those of loop bodies, so the
// table stays as small as the code that runs loops.
struct LoopBacks {
  std::vector<uint8_t*> addr{nullptr};
  std::unordered_map<const uint8_t*, uint32_t> token;
};
LoopBacks& loop_backs() {
  static LoopBacks t;
  return t;
}

uint32_t back_token(uint8_t* at) {
  LoopBacks& t = loop_backs();
  auto [it, added] = t.token.try_emplace(at, uint32_t(t.addr.size()));
  if (added) t.addr.push_back(at);
  return it->second;
}

uint8_t* back_addr(uint32_t token) {
  LoopBacks& t = loop_backs();
  if (token == 0 || token >= t.addr.size()) ctl_fault(__LINE__, "END LOOP - bad loop-back address");
  return t.addr[token];
}

// ------------------------------------------------------------ packed values

// Register n's packed value: its digits (the length register less the
// scale byte) and the scale in its last byte; a register without a length
// holds a counter.
struct PdVal {
  const uint8_t* digits;
  int len;
  uint8_t scale;
};
PdVal reg_pd(const IiCtx* ctx, int n) {
  int l = ctx->len[n] >= 2 ? ctx->len[n] : kLoopPdCounterLen;
  return PdVal{ctx->reg[n], l - 1, ctx->reg[n][l - 1]};
}

bool pd_negative(const uint8_t* pd, int len) { return (pd[len - 1] & 0x0F) == (com->com_pd_minus_one[7] & 0x0F); }

// v widened to 16 bytes at `scale` decimals (at least its own); false when
// it does not fit.
bool widen(uint8_t* out, const uint8_t* digits, int len, uint8_t from, int scale) {
  return pd_set(out, kWide, digits, len) && pd_shft(out, kWide, scale - int(from));
}

// -1, 0 or 1 as the counter is below, at or above the limit of the block.
int cmp_counter(const uint8_t* counter, const uint8_t* lb, bool* ok) {
  *ok = true;
  if (lb[LOOP_PD_FAST]) return pd_fast_cmp(counter, lb + LOOP_PD_LIMIT);
  int s = std::max(counter[kPdFastLen], lb[LOOP_PD_LIMIT_SCALE]);
  uint8_t c[kWide], l[kWide];
  if (!widen(c, counter, kPdFastLen, counter[kPdFastLen], s) ||
      !widen(l, lb + LOOP_PD_LIMIT, kPdFastLen, lb[LOOP_PD_LIMIT_SCALE], s)) {
    *ok = false;
    return 0;
  }
  return pd_cmp(c, kWide, l, kWide);
}

// A packed value as a 32-bit integer (decimals truncated); false outside
// the 32-bit range.
bool pd_to_i32(const uint8_t* digits, int len, uint8_t scale, int32_t* out) {
  if (__int128 x; pd_to_int(digits, len, &x)) {  // a field of digits: its value, truncated
    if (scale > 0) x = scale >= pd_scaled::kWideDigits ? 0 : x / __int128(pd_scaled::kPow10.v[scale]);
    if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) return false;
    *out = int32_t(x);
    return true;
  }
  uint8_t v[kWide], lo[kWide], hi[kWide];
  if (!pd_set(v, kWide, digits, len)) return false;
  pd_shftn(v, kWide, -int(scale));
  pd_cvp(lo, kWide, std::numeric_limits<int32_t>::min());
  pd_cvp(hi, kWide, std::numeric_limits<int32_t>::max());
  if (pd_cmp(v, kWide, lo, kWide) < 0 || pd_cmp(v, kWide, hi, kWide) > 0) return false;
  *out = pd_cvb(v, kWide);
  return true;
}

// The counter of a packed loop stepped on scaled integers, where its
// scale, the step's and the limit's differ or the sum needs fitting: the
// three aligned on the largest scale, the sum compared with the limit,
// then fitted into the counter's 15 digits by giving up at most two
// decimals (truncated), as on 16-byte values. `slow` where a field holds a
// nibble that is no digit or a step fails: the 16-byte path then decides,
// with its message.
enum class LoopStep { next, done, slow };
LoopStep step_scaled(uint8_t* counter, const uint8_t* lb, int dir) {
  using pd_scaled::kWideDigits;
  int cs = counter[kPdFastLen], ls = lb[LOOP_PD_LIMIT_SCALE], ss = lb[LOOP_PD_STEP_SCALE];
  int s = std::max({cs, ls, ss});
  __int128 c, st, l;
  if (!pd_to_int(counter, kPdFastLen, &c) || !pd_to_int(lb + LOOP_PD_STEP, kPdFastLen, &st) ||
      !pd_to_int(lb + LOOP_PD_LIMIT, kPdFastLen, &l) || !pd_scaled::scale_up(&c, s - cs, kWideDigits) ||
      !pd_scaled::scale_up(&st, s - ss, kWideDigits) || !pd_scaled::scale_up(&l, s - ls, kWideDigits))
    return LoopStep::slow;
  c += st;
  if (pd_scaled::magnitude(c) >= pd_scaled::kPow10.v[kWideDigits]) return LoopStep::slow;
  if (int(c > l) - int(c < l) == dir) return LoopStep::done;
  for (int dropped = 0; pd_scaled::magnitude(c) >= pd_scaled::kPow10.v[2 * kPdFastLen - 1]; ++dropped, --s) {
    if (dropped == 2 || s == 0) return LoopStep::slow;
    c /= 10;
  }
  pd_of_i64(counter, kPdFastLen, int64_t(c));
  counter[kPdFastLen] = uint8_t(s);
  return LoopStep::next;
}

// The loop ends: the block is no longer active; on after the instruction.
void loop_done(uint8_t* back_word, IiCtx* ctx, uint32_t len) {
  put_le32(back_word, 0);
  PC_ADJUST(len, ctx);
}

// BEG LOOP's outcome: the body is entered (the loop-back word names the
// instruction after BEG), or the loop is left for its exit target.
void loop_start(const IiExecBlock* blk, IiCtx* ctx, uint8_t* back_word, bool enter) {
  if (enter) {
    PC_ADJUST(inst_len_of<INST_BEG_LOOP_PD>(), ctx);
    put_le32(back_word, back_token(ctx->pc));
  } else {
    put_le32(back_word, 0);
    ctx->pc = ii_rloc_addr(blk, ctx->pc + BEG_LOOP_OFF_EXIT);
  }
}

uint8_t* loop_block(const IiExecBlock* blk, const IiCtx* ctx, int off) {
  uint8_t* lb = ii_ira(blk, get_le32(ctx->pc + off));
  if (lb == nullptr) ctl_fault(__LINE__, "loop - no loop block");
  return lb;
}

int32_t sign_of(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

uint32_t tf_code(const IiCtx* ctx) { return (ctx->tf_msk >> 8) & 0xFFu; }

// Marks an instruction relocated and runs it (instructions whose operands
// keep their slot numbers).
template <IiHandler Exec>
void rloc_mark(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  Exec(blk, ctx);
}

// ---------------------------------------------------------------------------
// Loops

void inst_loop_cnv(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t r = ctx->pc[LOOP_CNV_OFF_REG];
  if (r < 1 || r > 4) ctl_fault(__LINE__, "inst_loop_cnv() - unexpected case switch");
  int n = r - 1;
  const uint8_t* src = ctx->reg[n];
  int vlen = ctx->pc[LOOP_CNV_OFF_VALUE_LEN] != 0 ? ctx->pc[LOOP_CNV_OFF_VALUE_LEN] : ctx->len[n];
  IiWork& w = ctx->work[n];
  std::memset(w.pd, 0, sizeof w.pd);
  w.scale = 0;
  if (ctx->pc[LOOP_CNV_OFF_INDEX_TYPE] == kElemBinary) {
    // A packed value for a binary index.
    bool var = ctx->pc[LOOP_CNV_OFF_VALUE_TYPE] == kElemPackedV || vlen == kLoopPdCounterLen;
    int32_t v = 0;
    if (vlen < (var ? 2 : 1) || !pd_to_i32(src, var ? vlen - 1 : vlen, var ? src[vlen - 1] : 0, &v)) {
      err_handler(ctx, blk, kMsgOverflow);
      return;
    }
    put_le32(w.pd, uint32_t(v));
  } else {
    // A binary value for a packed index: 8 digit bytes, scale 0.
    int64_t v = ii_bin_get(src, vlen, true);
    pd_cvp(w.pd, kPdFastLen, int32_t(v));
    w.pd[kPdFastLen] = 0;
  }
  ctx->reg[n] = w.pd;
  ctx->len[n] = kLoopPdCounterLen;
  PC_ADJUST(inst_len_of<INST_LOOP_CNV>(), ctx);
}

void inst_beg_loop_pd(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* lb = loop_block(blk, ctx, BEG_LOOP_OFF_SLOT);
  uint8_t* counter = ctx->reg[0];
  PdVal start = reg_pd(ctx, 1), limit = reg_pd(ctx, 2), step = reg_pd(ctx, 3);
  uint8_t c[kPdFastLen], l[kPdFastLen], s[kPdFastLen];
  if (!pd_set(c, kPdFastLen, start.digits, start.len) || !pd_set(l, kPdFastLen, limit.digits, limit.len) ||
      !pd_set(s, kPdFastLen, step.digits, step.len)) {
    err_handler(ctx, blk, kMsgOverflow);
    return;
  }
  std::memcpy(counter, c, kPdFastLen);
  counter[kPdFastLen] = start.scale;
  std::memcpy(lb + LOOP_PD_LIMIT, l, kPdFastLen);
  lb[LOOP_PD_LIMIT_SCALE] = limit.scale;
  std::memcpy(lb + LOOP_PD_STEP, s, kPdFastLen);
  lb[LOOP_PD_STEP_SCALE] = step.scale;
  lb[LOOP_PD_FAST] = start.scale == 0 && limit.scale == 0 && step.scale == 0;
  int dir = pd_negative(step.digits, step.len) ? -1 : 1;
  lb[LOOP_PD_DIR] = uint8_t(int8_t(dir));
  bool ok = true;
  int r = cmp_counter(counter, lb, &ok);
  if (!ok) {
    err_handler(ctx, blk, kMsgOverflow);
    return;
  }
  loop_start(blk, ctx, lb + LOOP_PD_BACK, r != dir);
}

void inst_end_loop_pd(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* lb = loop_block(blk, ctx, END_LOOP_OFF_SLOT);
  uint8_t* counter = ctx->reg[0];
  uint32_t back = get_le32(lb + LOOP_PD_BACK);
  if (back == 0) {
    err_handler(ctx, blk, kMsgLoopNotActive);
    return;
  }
  int dir = int8_t(lb[LOOP_PD_DIR]);
  uint8_t cs = counter[kPdFastLen], ls = lb[LOOP_PD_LIMIT_SCALE], ss = lb[LOOP_PD_STEP_SCALE];
  if (cs == ls && cs == ss) {
    // One scale: the sum in the counter's own form, computed aside so that
    // an overflow leaves the counter as it was.
    uint8_t sum[kPdFastLen];
    std::memcpy(sum, counter, kPdFastLen);
    if (pd_fast_add(sum, lb + LOOP_PD_STEP)) {
      if (pd_fast_cmp(sum, lb + LOOP_PD_LIMIT) == dir) return loop_done(lb + LOOP_PD_BACK, ctx, inst_len_of<INST_END_LOOP_PD>());
      std::memcpy(counter, sum, kPdFastLen);
      ctx->pc = back_addr(back);
      return;
    }
    if (cs == 0) {  // no decimals to give up
      err_handler(ctx, blk, kMsgOverflow);
      return;
    }
  }
  // Scales differ (or the sum needs fitting): scaled integers, or aligned
  // 16-byte values where those do not serve.
  switch (step_scaled(counter, lb, dir)) {
    case LoopStep::done: return loop_done(lb + LOOP_PD_BACK, ctx, inst_len_of<INST_END_LOOP_PD>());
    case LoopStep::next: ctx->pc = back_addr(back); return;
    case LoopStep::slow: break;
  }
  int s = std::max({int(cs), int(ls), int(ss)});
  uint8_t c[kWide], st[kWide], l[kWide];
  if (!widen(c, counter, kPdFastLen, cs, s) || !widen(st, lb + LOOP_PD_STEP, kPdFastLen, ss, s) ||
      !widen(l, lb + LOOP_PD_LIMIT, kPdFastLen, ls, s) || !pd_add(c, kWide, st, kWide)) {
    err_handler(ctx, blk, kMsgOverflow);
    return;
  }
  if (pd_cmp(c, kWide, l, kWide) == dir) return loop_done(lb + LOOP_PD_BACK, ctx, inst_len_of<INST_END_LOOP_PD>());
  // Fit the sum into the counter's 15 digits, giving up at most two decimals.
  uint8_t fit[kPdFastLen];
  for (int dropped = 0; !pd_set(fit, kPdFastLen, c, kWide); ++dropped) {
    if (dropped == 2 || s == 0) {
      err_handler(ctx, blk, kMsgOverflow);
      return;
    }
    pd_shftn(c, kWide, -1);
    --s;
  }
  std::memcpy(counter, fit, kPdFastLen);
  counter[kPdFastLen] = uint8_t(s);
  ctx->pc = back_addr(back);
}

void inst_beg_loop_bin(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* lb = loop_block(blk, ctx, BEG_LOOP_OFF_SLOT);
  int32_t start = int32_t(get_le32(ctx->reg[1]));
  int32_t limit = int32_t(get_le32(ctx->reg[2]));
  int32_t step = int32_t(get_le32(ctx->reg[3]));
  int32_t dir = step < 0 ? -1 : 1;
  put_le32(ctx->reg[0], uint32_t(start));
  put_le32(lb + LOOP_BIN_LIMIT, uint32_t(limit));
  put_le32(lb + LOOP_BIN_STEP, uint32_t(step));
  put_le32(lb + LOOP_BIN_DIR, uint32_t(dir));
  loop_start(blk, ctx, lb + LOOP_BIN_BACK, sign_of(int64_t(start) - limit) != dir);
}

void inst_end_loop_bin(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* lb = loop_block(blk, ctx, END_LOOP_OFF_SLOT);
  uint32_t back = get_le32(lb + LOOP_BIN_BACK);
  if (back == 0) {
    err_handler(ctx, blk, kMsgLoopNotActive);
    return;
  }
  int64_t sum = int64_t(int32_t(get_le32(ctx->reg[0]))) + int32_t(get_le32(lb + LOOP_BIN_STEP));
  int32_t dir = int32_t(get_le32(lb + LOOP_BIN_DIR));
  // A sum past the 32-bit range has passed any limit: the counter keeps
  // its last value.
  bool passed = sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max() ||
                sign_of(sum - int32_t(get_le32(lb + LOOP_BIN_LIMIT))) == dir;
  if (passed) return loop_done(lb + LOOP_BIN_BACK, ctx, inst_len_of<INST_END_LOOP_BIN>());
  put_le32(ctx->reg[0], uint32_t(int32_t(sum)));
  ctx->pc = back_addr(back);
}

// ---------------------------------------------------------------------------
// Branches

void inst_br_cond(IiExecBlock* blk, IiCtx* ctx) {
  if (ctx->pc[BR_COND_OFF_CODE] == tf_code(ctx))
    ctx->pc = ii_rloc_addr(blk, ctx->pc + BR_COND_OFF_TARGET);
  else
    PC_ADJUST(inst_len_of<INST_BR_COND>(), ctx);
}

void inst_exit_cond(IiExecBlock* blk, IiCtx* ctx) {
  if (ctx->pc[EXIT_COND_OFF_CODE] == tf_code(ctx))
    inst_end(blk, ctx);
  else
    PC_ADJUST(inst_len_of<INST_EXIT_COND>(), ctx);
}

// ---------------------------------------------------------------------------
// GOSUB and RETURN

void inst_gosub(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* target = ii_rloc_addr(blk, ctx->pc + GOSUB_OFF_TARGET);
  const uint32_t depth = ctx->gosub[1] != nullptr ? ctx->gosub[1]->depth + 1 : 1;
  if (depth > kIiGosubDepthMax) {
    // The frames' markers go from the PASS list at once, with whatever
    // the routines left above them.
    ii_pop_stack_frame(ctx->gosub[0]->marker);
    err_handler(ctx, blk, kMsgGosubDepth);
    PC_ADJUST(inst_len_of<INST_GOSUB>(), ctx);  // the debugger let the run go on: past the GOSUB
    return;
  }
  IiGosubFrame* f = ii_gosub_frame(ctx);
  f->depth = depth;
  f->ret_pc = ii_rloc_addr(blk, ctx->pc + GOSUB_OFF_RETURN);
  f->tf_msk = ctx->tf_msk;
  f->level = get_le32(ctx->pc + GOSUB_OFF_TF);
  f->restore[0] = f->restore[1] = nullptr;
  f->ctx = *ctx;
  // The PASS list's frame marker (the PASS stack's seam).
  f->marker = ii_push_marker(0);
  ctx->tf_msk = kTfUnset;
  ctx->pc = target;
}

void rloc_gosub(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + GOSUB_OFF_TARGET, ii_module(blk));
  INST_RLOC(ctx->pc + GOSUB_OFF_RETURN, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_gosub(blk, ctx);
}

void inst_return(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);
  IiGosubFrame* f = ctx->gosub[1];
  if (f == nullptr) {
    err_handler(ctx, blk, kMsgNoGosub);
    PC_ADJUST(inst_len_of<INST_RETURN>(), ctx);
    return;
  }
  ctx->gosub[1] = f->link[0];
  if (f->link[0] != nullptr)
    f->link[0]->link[1] = nullptr;
  else
    ctx->gosub[0] = nullptr;
  IiGosubFrame* frames[2] = {ctx->gosub[0], ctx->gosub[1]};
  ClHash* branch = ctx->rl_branch;
  ClHash* handles = ctx->rl_handles;
  *ctx = f->ctx;
  ctx->gosub[0] = frames[0];
  ctx->gosub[1] = frames[1];
  ctx->rl_branch = branch;
  ctx->rl_handles = handles;
  ctx->tf_msk = f->tf_msk;
  pi_process_restores(blk->pcb, f->restore, blk, ctx);
  ii_pop_stack_frame(f->marker);
  ctx->pc = f->ret_pc;
  mm_free(f);
  ii_app_clear(ctx);
}

}  // namespace

void inst_goto(IiExecBlock* blk, IiCtx* ctx) { ctx->pc = ii_rloc_addr(blk, ctx->pc + GOTO_OFF_TARGET); }

void rloc_goto(IiExecBlock* blk, IiCtx* ctx) { rloc_target<GOTO_OFF_TARGET, inst_goto>(blk, ctx); }

void inst_end(IiExecBlock* blk, IiCtx* ctx) {
  blk->tf_final = ctx->tf_msk;
  ii_end_ep(blk, ctx);
  ctx->run_flags |= II_RUN_STOP;
}

namespace {

// ---------------------------------------------------------------------------
// The ends of a process and of the session

void inst_end_proc(IiExecBlock* blk, IiCtx* ctx) {
  ii_end_ep(blk, ctx);
  scope_jump(INVOC_END);
}

void inst_exit(IiExecBlock* blk, IiCtx* ctx) {
  ii_end_ep(blk, ctx);
  bool sub = blk->pcb != nullptr && blk->pcb->invoc[INVOC_KIND] == INVOC_TYPE_SUB;
  scope_jump(sub ? INVOC_EXIT : INVOC_END);
}

void inst_logout(IiExecBlock* blk, IiCtx* ctx) {
  ii_end_ep(blk, ctx);
  scope_jump(ctx->pc[LOGOUT_OFF_FLAG] == 0 ? INVOC_END_SESSION : INVOC_LOGOUT);
}

}  // namespace

// ---------------------------------------------------------------------------
// ON OVERFLOW, TIMEOUT and the operand length

void rloc_overflow(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* target = ctx->pc + OVERFLOW_OFF_TARGET;
  if (inst_addr_get(target).block == kInstNoCode)
    put_le32(target, 0);  // no target: the null handle
  else
    INST_RLOC(target, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_overflow(blk, ctx);
}

void inst_overflow(IiExecBlock* blk, IiCtx* ctx) {
  ctx->overflow_pc = ii_rloc_addr(blk, ctx->pc + OVERFLOW_OFF_TARGET);
  PC_ADJUST(inst_len_of<INST_OVERFLOW>(), ctx);
}

namespace {

void inst_timeout(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* v = ctx->reg[0];
  int len = ctx->pc[TIMEOUT_OFF_LEN];
  uint8_t type = ctx->pc[TIMEOUT_OFF_TYPE];
  int64_t secs = 0;
  if (type == kElemBinary) {
    secs = ii_bin_get(v, len, ctx->pc[TIMEOUT_OFF_SIGNED] != 0);
  } else if (len >= 1) {
    // A packed variable value carries its decimals in its last byte; a
    // fixed one has them in the instruction.
    bool var = type == kElemPackedV;
    int32_t whole = 0;
    if (var && len < 2) {
      whole = 0;
    } else if (!pd_to_i32(v, var ? len - 1 : len, var ? v[len - 1] : ctx->pc[TIMEOUT_OFF_SCALE], &whole)) {
      whole = pd_negative(v, var ? len - 1 : len) ? 0 : std::numeric_limits<int32_t>::max();
    }
    secs = whole;
  }
  ctx->timeout = secs < 0 ? 0 : int32_t(std::min<int64_t>(secs, std::numeric_limits<int32_t>::max()));
  ctx->timeout_pc = ii_rloc_addr(blk, ctx->pc + TIMEOUT_OFF_TARGET);
  PC_ADJUST(inst_len_of<INST_TIMEOUT>(), ctx);
}

void inst_timeout_clr(IiExecBlock*, IiCtx* ctx) {
  ctx->timeout_pc = nullptr;
  ctx->timeout = -1;
  PC_ADJUST(inst_len_of<INST_TIMEOUT_CLR>(), ctx);
}

void inst_set_addr_len(IiExecBlock*, IiCtx* ctx) {
  uint8_t r = ctx->pc[SET_ADDR_LEN_OFF_REG];
  int n = r >= 1 && r <= 3 ? r - 1 : 3;
  ctx->len[n] = ctx->pc[SET_ADDR_LEN_OFF_LEN];
  PC_ADJUST(inst_len_of<INST_SET_ADDR_LEN>(), ctx);
}

}  // namespace

void ii_ctl_init() {
  ii_call_reg();
  ii_reg(INST_LOOP_CNV, nullptr, inst_loop_cnv);
  ii_reg(INST_BEG_LOOP_PD, rloc_target<BEG_LOOP_OFF_EXIT, inst_beg_loop_pd>, inst_beg_loop_pd);
  ii_reg(INST_BEG_LOOP_BIN, rloc_target<BEG_LOOP_OFF_EXIT, inst_beg_loop_bin>, inst_beg_loop_bin);
  ii_reg(INST_END_LOOP_PD, rloc_mark<inst_end_loop_pd>, inst_end_loop_pd);
  ii_reg(INST_END_LOOP_BIN, rloc_mark<inst_end_loop_bin>, inst_end_loop_bin);
  ii_reg(INST_SET_ADDR_LEN, nullptr, inst_set_addr_len);
  ii_reg(INST_END, nullptr, inst_end);
  ii_reg(INST_END_STMT, nullptr, inst_end);
  ii_reg(INST_EXIT, nullptr, inst_exit);
  ii_reg(INST_GOSUB, rloc_gosub, inst_gosub);
  ii_reg(INST_GOTO, rloc_goto, inst_goto);
  ii_reg(INST_OVERFLOW, rloc_overflow, inst_overflow);
  ii_reg(INST_RETURN, nullptr, inst_return);
  ii_reg(INST_TIMEOUT, rloc_target<TIMEOUT_OFF_TARGET, inst_timeout>, inst_timeout);
  ii_reg(INST_EXIT_COND, nullptr, inst_exit_cond);
  ii_reg(INST_BR_COND, rloc_target<BR_COND_OFF_TARGET, inst_br_cond>, inst_br_cond);
  ii_reg(INST_END_PROC, nullptr, inst_end_proc);
  ii_reg(INST_LOGOUT, nullptr, inst_logout);
  ii_reg(INST_TIMEOUT_CLR, nullptr, inst_timeout_clr);
}
