// The control-flow instructions: their handlers and their registration in
// the handler table. Built so far: the ends of an event point (END and END
// STMT), GOTO and ON OVERFLOW; the loops, GOSUB, calls and invocations come
// with their family.
#include "filemgr/rtmacros.h"
#include "interp/ii.h"

void inst_end(IiExecBlock* blk, IiCtx* ctx) {
  blk->tf_final = ctx->tf_msk;
  ii_end_ep(blk, ctx);
  ctx->run_flags |= II_RUN_STOP;
}

void rloc_goto(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + GOTO_OFF_TARGET, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_goto(blk, ctx);
}

void inst_goto(IiExecBlock* blk, IiCtx* ctx) { ctx->pc = ii_rloc_addr(blk, ctx->pc + GOTO_OFF_TARGET); }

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
  PC_ADJUST(kInstOverflowLen, ctx);
}

void ii_ctl_init() {
  ii_call_reg();
  ii_reg(INST_END, nullptr, inst_end);
  ii_reg(INST_END_STMT, nullptr, inst_end);
  ii_reg(INST_GOTO, rloc_goto, inst_goto);
  ii_reg(INST_OVERFLOW, rloc_overflow, inst_overflow);
}
