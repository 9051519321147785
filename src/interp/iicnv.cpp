// The conversion instructions: their registration in the handler table.
// The moves and conversions between element types live in iimove.cpp;
// here are CNV TEXT (a field to or from its text, success in a T/F level)
// and the two directions of CNV BIN (a 1-, 2- or 4-byte code held in a
// text field and a number). Each works on a copy of the conversion block
// the instruction holds (iicnv.h).
//
// Register 1 is the destination, register 2 the source.
#include "interp/internal/iicnv.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "interp/internal/ii.h"
#include "formats/formats.h"

IiCnvCopy::IiCnvCopy(const uint8_t* block, uint8_t* internal, uint8_t* external, uint32_t n) {
  using namespace cnv_off;
  std::memcpy(cnv, block, kCnvSize);
  int_h_ = cv_addr_put(internal);
  ext_h_ = cv_addr_put(external);
  put_le32(cnv + int_addr, int_h_);
  cnv[int_addr_ind] = 0;
  cnv[addr_mode] = kCnvViaAddr;
  put_le32(cnv + ext_buf, ext_h_);
  put_le32(cnv + rows, 1);
  put_le32(cnv + width, n);
  put_le32(cnv + row_stride, n);
  put_le16(cnv + ext_len, uint16_t(n));
}

IiCnvCopy::~IiCnvCopy() {
  cv_addr_release(ext_h_);
  cv_addr_release(int_h_);
}

uint32_t IiCnvCopy::status() const { return get_le32(cnv + cnv_off::status); }

namespace {

constexpr uint32_t kMsgNoCode = 102250;    // the source gives no code of at most 4 bytes
constexpr uint32_t kMsgOverflow = 300540;  // the value does not fit its destination

// A copy of a block that names a token group to be loaded gets the group
// of the version the running process sees. The instruction's own block
// keeps its marker: every process of the module runs the same instruction,
// and processes of one module may see different versions of the list.
void load_group(uint8_t* cnv, const PCB* pcb) {
  if (pcb != nullptr)
    pi_load_group(pcb, cnv);
  else
    cv_load_group(cnv, "00");
}

// ---------------------------------------------------------------- CNV TEXT

void inst_cnv_text(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint8_t* block = pc + CNV_TEXT_OFF_CNV;
  const uint32_t ext_len = get_le16(block + cnv_off::ext_len);
  const bool to_text = pc[CNV_TEXT_OFF_DIR] != 0;
  int ok;
  if (to_text) {
    std::memset(ctx->reg[0], ' ', ext_len);
    IiCnvCopy c(block, ctx->reg[1], ctx->reg[0], ext_len);
    load_group(c.cnv, blk->pcb);
    ok = cv_itoe(c.cnv);
    ii_app_record(ctx, ctx->reg[0], ext_len);
  } else {
    IiCnvCopy c(block, ctx->reg[0], ctx->reg[1], ext_len);
    load_group(c.cnv, blk->pcb);
    ok = cv_etoi(c.cnv);
  }
  const int level = int(get_le32(pc + CNV_TEXT_OFF_LEVEL));
  if (!ok)
    SET_TF(TF_FALSE, level, &ctx->tf_msk);
  else if (GET_TF(level, &ctx->tf_msk) != TF_FALSE)
    SET_TF(TF_TRUE, level, &ctx->tf_msk);
  PC_ADJUST(inst_len_of<INST_CNV_TEXT>(), ctx);
}

void rloc_cnv_text(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* pc = ctx->pc;
  if (get_le32(pc + CNV_TEXT_OFF_MASK_IE) != 0) NULL_RLOC(blk->pcb, pc + CNV_TEXT_OFF_MASK_IE, pc[CNV_TEXT_OFF_KIND_IE]);
  if (get_le32(pc + CNV_TEXT_OFF_MASK_EI) != 0) NULL_RLOC(blk->pcb, pc + CNV_TEXT_OFF_MASK_EI, pc[CNV_TEXT_OFF_KIND_EI]);
  ii_relocated(pc);
  inst_cnv_text(blk, ctx);
}

// ---------------------------------------------------------------- CNV BIN

// An unsigned code of 1, 2 or 4 bytes in the machine's order.
uint32_t code_get(const uint8_t* p, uint32_t size) {
  if (size == 1) return p[0];
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// 0 when the value does not fit `size` bytes or the size is not 1, 2, 4.
bool code_put(uint8_t* p, uint32_t size, uint32_t v) {
  if (size == 1) {
    if (v > 0xFFu) return false;
    p[0] = uint8_t(v);
  } else if (size == 2) {
    if (v > 0xFFFFu) return false;
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  } else if (size == 4) {
    std::memcpy(p, &v, 4);
  } else {
    return false;
  }
  return true;
}

// The code of register 2 into the number at register 1.
void inst_cnv_bin_n_a(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  const uint32_t src_len = pc[CNV_BIN_NA_OFF_SRC_LEN];
  uint8_t code[4] = {};
  bool ok = src_len <= 4;
  if (ok && pc[CNV_BIN_NA_OFF_RAW] != 0) {
    std::memcpy(code, ctx->reg[1], src_len);
  } else if (ok) {
    IiCnvCopy c(pc + CNV_BIN_NA_OFF_CNV, ctx->reg[1], code, src_len);
    ok = cv_itoe(c.cnv) != 0;
  }
  if (!ok) {
    err_handler(ctx, blk, kMsgNoCode);
    return;
  }
  uint32_t v = code_get(code, src_len == 0 ? 4 : src_len);
  const uint8_t type = pc[CNV_BIN_NA_OFF_TYPE];
  const uint32_t size = pc[CNV_BIN_NA_OFF_SIZE];
  const int scale = int8_t(pc[CNV_BIN_NA_OFF_SCALE]);
  uint8_t* dst = ctx->reg[0];
  if (type == kElemBinary) {
    ok = scale >= 0;
    for (int i = 0; ok && i < scale; ++i) {
      ok = v <= 429496729u;
      v *= 10;
    }
    uint8_t out[4];
    ok = ok && code_put(out, size, v);
    if (ok) std::memcpy(dst, out, size);
  } else {
    const uint32_t digits = type == kElemPackedV && size > 0 ? size - 1 : size;
    uint8_t work[16] = {};
    pd_ref r{work, uint8_t(digits), 0, 0};
    ok = digits > 0 && digits <= sizeof work && pd_from_float(&r, double(v)) != 0;
    if (ok && type != kElemPackedV && scale != 0) ok = pd_shft(work, int(digits), scale) != 0;
    if (ok) {
      std::memset(dst, 0, size);
      std::memcpy(dst, work, digits);
    }
  }
  if (!ok) {
    err_handler(ctx, blk, kMsgOverflow);
    return;
  }
  PC_ADJUST(inst_len_of<INST_CNV_BIN_N_A>(), ctx);
}

// The number of register 2 (or the constant) as a code into register 1's
// field through the block.
void inst_cnv_bin_a_n(IiExecBlock* blk, IiCtx* ctx) {
  const uint8_t* pc = ctx->pc;
  int64_t v;
  if (pc[CNV_BIN_AN_OFF_CNST] != 0) {
    v = get_le32(pc + CNV_BIN_AN_OFF_VALUE);
  } else {
    const uint8_t type = pc[CNV_BIN_AN_OFF_SRC_TYPE];
    const uint32_t len = pc[CNV_BIN_AN_OFF_SRC_LEN];
    const uint8_t* src = ctx->reg[1];
    if (type == kElemBinary) {
      v = len == 1 ? int64_t(int8_t(src[0])) : len == 2 ? int64_t(int16_t(get_le16(src))) : int64_t(int32_t(get_le32(src)));
      for (uint32_t i = 0; i < pc[CNV_BIN_AN_OFF_SRC_SCALE]; ++i) v /= 10;
    } else {
      const uint32_t digits = type == kElemPackedV && len > 0 ? len - 1 : len;
      const int scale = type == kElemPackedV && len > 0 ? src[len - 1] : pc[CNV_BIN_AN_OFF_SRC_SCALE];
      uint8_t wide[16];
      if (digits == 0 || !pd_set(wide, 16, src, int(digits))) {
        err_handler(ctx, blk, kMsgOverflow);
        return;
      }
      pd_shft(wide, 16, -scale);
      v = pd_cvb(wide, 16);
    }
  }
  const uint32_t size = pc[CNV_BIN_AN_OFF_CODE_LEN];
  uint8_t code[4] = {};
  if (v < 0 || v > int64_t(0xFFFFFFFFu) || !code_put(code, size, uint32_t(v))) {
    err_handler(ctx, blk, kMsgOverflow);
    return;
  }
  ii_app_record(ctx, ctx->reg[0], size);
  uint32_t status = 0;
  {
    IiCnvCopy c(pc + CNV_BIN_AN_OFF_CNV, ctx->reg[0], code, size);
    load_group(c.cnv, blk->pcb);
    if (!cv_etoi(c.cnv)) status = c.status();
  }
  if (status != 0) {
    err_handler(ctx, blk, status);
    return;
  }
  PC_ADJUST(inst_len_of<INST_CNV_BIN_A_N>(), ctx);
}

// Nothing of the instruction depends on the process: it is only marked.
void rloc_cnv_bin_a_n(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  inst_cnv_bin_a_n(blk, ctx);
}

}  // namespace

void ii_cnv_init() {
  ii_move_reg();
  ii_reg(INST_CNV_TEXT, rloc_cnv_text, inst_cnv_text);
  ii_reg(INST_CNV_BIN_N_A, nullptr, inst_cnv_bin_n_a);
  ii_reg(INST_CNV_BIN_A_N, rloc_cnv_bin_a_n, inst_cnv_bin_a_n);
}
