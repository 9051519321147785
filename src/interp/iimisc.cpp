// The miscellaneous instructions: their handlers and their registration in
// the handler table. Built so far: the block continuation BNB and the
// statement markers NOP and GHOST.
#include "filemgr/rtmacros.h"
#include "interp/ii.h"

void rloc_bnb(IiExecBlock* blk, IiCtx* ctx) {
  INST_RLOC(ctx->pc + BNB_OFF_NEXT, ii_module(blk));
  ii_relocated(ctx->pc);
  inst_bnb(blk, ctx);
}

void inst_bnb(IiExecBlock* blk, IiCtx* ctx) { ctx->pc = ii_rloc_addr(blk, ctx->pc + BNB_OFF_NEXT); }

void inst_ghost_nop(IiExecBlock*, IiCtx* ctx) { PC_ADJUST(kInstBareLen, ctx); }

void ii_misc_init() {
  ii_reg(INST_BNB, rloc_bnb, inst_bnb);
  ii_reg(INST_NOP, nullptr, inst_ghost_nop);
  ii_reg(INST_GHOST, nullptr, inst_ghost_nop);
}
