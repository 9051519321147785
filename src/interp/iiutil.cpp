// The register, move and conversion instructions: their handlers and their
// registration in the handler table. Built so far: ABORT, the instruction
// a field that cannot be resolved compiles into.
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "interp/internal/ii.h"
#include "interp/internal/iireg.h"

void rloc_abort(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* cnst = ctx->pc + ABORT_OFF_CNST;
  if (get_le32(cnst) != 0) CNST_RLOC(ii_module(blk), cnst);  // 0: no constant
  ii_relocated(ctx->pc);
  inst_abort(blk, ctx);
}

void inst_abort(IiExecBlock* blk, IiCtx* ctx) {
  // err_handler either moves the program counter (ON OVERFLOW, the
  // debugger) or ends the event point.
  err_handler(ctx, blk, get_le32(ctx->pc + ABORT_OFF_MSG));
}

void ii_util_init() {
  ii_reg(INST_ABORT, rloc_abort, inst_abort);
  ii_reg_init();
}
