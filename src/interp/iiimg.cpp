// The image instructions: their handlers and their registration in the
// handler table. Only the register loads are built; the other opcodes end
// in inst_fns_err.
#include <cstdint>

#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "interp/ii.h"
#include "interp/inst.h"

namespace {

// LD_REG_1 to LD_REG_4: address register n takes the instruction's
// immediate word (0 leaves it null).
template <int N>
void inst_ld_reg(IiExecBlock*, IiCtx* ctx) {
  ctx->reg[N] = reinterpret_cast<uint8_t*>(uintptr_t(get_le32(ctx->pc + LD_REG_OFF_VALUE)));
  PC_ADJUST(kInstLdRegLen, ctx);
}

}  // namespace

void ii_img_init() {
  ii_reg(INST_LD_REG_1, nullptr, inst_ld_reg<0>);
  ii_reg(INST_LD_REG_2, nullptr, inst_ld_reg<1>);
  ii_reg(INST_LD_REG_3, nullptr, inst_ld_reg<2>);
  ii_reg(INST_LD_REG_4, nullptr, inst_ld_reg<3>);
}
