// The register loads: constants, IRA slots with and without an occurrence,
// run-time subscripts, summary buckets, scan records, length loads with
// their range checks, register offsets, the PCF before-image, the packed
// form of a binary operand, and the named PUSH/POP stacks.
//
// What holds: an IRA slot is read when its instruction runs, never when it
// is relocated (the relocating handler of a slot-only instruction just marks
// it relocated), so every process sees its own, current areas. A subscript
// or length taken from the data is checked before any register moves.
#include "interp/internal/iireg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "procrt/runtime.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "foundation/conversions.h"
#include "interp/internal/ii.h"
#include "interp/internal/iichain.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgBadOcc = 102710;     // occurrence subscript out of range
constexpr uint32_t kMsgLenLow = 300370;     // variable length below the minimum or negative
constexpr uint32_t kMsgLenHigh = 300360;    // variable length above the maximum
constexpr uint32_t kMaxLenReg = 65535;

// The register of an instruction whose opcode names it: first opcode of
// the family gives register index 0.
int op_reg(const IiCtx* ctx, uint16_t first) { return ((inst_op(ctx->pc) & ~1u) - first) / 2; }

// The register index of a u8 operand (1 to 4); anything else is the
// internal fault of the handler `fn`.
int operand_reg(const IiCtx* ctx, int off, const char* fn) {
  uint8_t r = ctx->pc[off];
  if (r < 1 || r > 4) {
    os_fault(kModule, __LINE__, "%s() - unexpected case switch", fn);
    scope_jump(INVOC_FATAL);
  }
  return r - 1;
}

// Marks a slot-only instruction relocated and runs it.
template <IiHandler Exec>
void rloc_slots(IiExecBlock* blk, IiCtx* ctx) {
  ii_relocated(ctx->pc);
  Exec(blk, ctx);
}

// The end of the data area that holds `at` (the largest area of the
// module's data layout whose current address range contains it), or null
// when the module's data layout does not say.
const uint8_t* area_end(const IiExecBlock* blk, const uint8_t* at) {
  const PlModule* m = ii_module(blk);
  if (m == nullptr || m->em == nullptr || m->ira == nullptr) return nullptr;
  const uint8_t* dla = pc_dla(m->em);
  if (dla == nullptr) return nullptr;
  uint32_t n = get_le32(m->em + EM_DLF_CNT);
  const uint8_t* end = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = dla + size_t(i) * kDlfSize;
    uint32_t no = get_le32(e + DLF_NO);
    if (e[DLF_KIND] != 0 || no == 0 || no > m->ira_count || m->ira[no] == nullptr) continue;
    const uint8_t* base = m->ira[no];
    const uint8_t* last = base + get_le32(e + DLF_LEN);
    if (at >= base && at < last && (end == nullptr || last > end)) end = last;
  }
  return end;
}

// --------------------------------------------------------------- constants and slots

void inst_cnst(IiExecBlock* blk, IiCtx* ctx) {
  ctx->reg[op_reg(ctx, INST_CNST_1)] = ii_rloc_addr(blk, ctx->pc + CNST_OFF_REF);
  PC_ADJUST(inst_len_of<INST_CNST_1>(), ctx);
  ii_run_statement_step(blk, ctx);
}

void rloc_cnst(IiExecBlock* blk, IiCtx* ctx) {
  CNST_RLOC(ii_module(blk), ctx->pc + CNST_OFF_REF);
  ii_relocated(ctx->pc);
  inst_cnst(blk, ctx);
}

void inst_ira(IiExecBlock* blk, IiCtx* ctx) {
  ctx->reg[op_reg(ctx, INST_IRA_1)] = ii_ira(blk, get_le32(ctx->pc + IRA_OFF_SLOT));
  PC_ADJUST(inst_len_of<INST_IRA_1>(), ctx);
  ii_run_statement_step(blk, ctx);
}

void inst_ira_occ(IiExecBlock* blk, IiCtx* ctx) {
  uint8_t* base = ii_ira_need(blk, get_le32(ctx->pc + IRA_OCC_OFF_SLOT));
  uint16_t occ = std::max<uint16_t>(get_le16(ctx->pc + IRA_OCC_OFF_OCC), 1);
  ctx->reg[op_reg(ctx, INST_IRA_OCC_1)] = base + size_t(occ - 1) * get_le32(ctx->pc + IRA_OCC_OFF_SIZE);
  PC_ADJUST(inst_len_of<INST_IRA_OCC_1>(), ctx);
}

// The occurrence steps of INST_OCC_PD and INST_OCC_BIN: the register, at
// occurrence 1, moves to the subscript's occurrence. A subscript below 1,
// above a maximum, or (without a maximum) one whose occurrence would end
// past the field's data area raises 102710.
void step_occ(IiExecBlock* blk, IiCtx* ctx, int r, int64_t sub) {
  uint32_t size = get_le32(ctx->pc + OCC_OFF_SIZE);
  uint16_t max = get_le16(ctx->pc + OCC_OFF_MAX);
  bool bad = sub < 1 || (max != 0 && sub > max);
  if (!bad && max == 0) {
    const uint8_t* end = area_end(blk, ctx->reg[r]);
    bad = end != nullptr && sub * int64_t(size) > end - ctx->reg[r];
  }
  if (bad) {
    if (err_handler(ctx, blk, kMsgBadOcc) == 0) return;
  }
  ctx->reg[r] += size_t(sub - 1) * size;
  PC_ADJUST(inst_len_of<INST_OCC_PD>(), ctx);
}

void inst_occ_pd(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, OCC_OFF_REG, "inst_occ_pd");
  const uint8_t* field = ii_ira_need(blk, get_le32(ctx->pc + OCC_OFF_SLOT));
  IiWork& w = ctx->work[0];
  std::memcpy(w.pd, field, kPdVarDigitLen);
  w.scale = field[kPdVarDigitLen];
  uint8_t var[kPdVarLen];
  std::memcpy(var, w.pd, kPdVarDigitLen);
  var[kPdVarDigitLen] = w.scale;
  step_occ(blk, ctx, r, pd_var_bin(var));
}

void inst_occ_bin(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, OCC_OFF_REG, "inst_occ_bin");
  step_occ(blk, ctx, r, int32_t(get_le32(ii_ira_need(blk, get_le32(ctx->pc + OCC_OFF_SLOT)))));
}

// --------------------------------------------------------------- summaries and scans

void inst_ira_sum(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, IRA_SUM_OFF_REG, "inst_ira_sum");
  ctx->reg[r] = blk->pcb->sum_tbl + size_t(get_le32(ctx->pc + IRA_SUM_OFF_INDEX)) * kSumEntrySize;
  PC_ADJUST(inst_len_of<INST_IRA_SUM>(), ctx);
}

void inst_ira_bucket(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, IRA_BUCKET_OFF_REG, "inst_ira_bucket");
  // The entry's buckets, else its parent's; the bucket of the level the
  // adding instructions use now.
  uint8_t* bucket = sum_entry_bucket(ctx->reg[r], blk->pcb->sum_bucket);
  if (bucket == nullptr) {
    os_fault(kModule, __LINE__, "inst_ira_bucket() - summary entry without buckets");
    scope_jump(INVOC_FATAL);
  }
  ctx->reg[r] = bucket;
  PC_ADJUST(inst_len_of<INST_IRA_BUCKET>(), ctx);
}

void inst_ira_scan(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, IRA_SCAN_OFF_REG, "inst_ira_scan");
  ctx->reg[r] = blk->pcb->scan_rec + get_le16(ctx->pc + IRA_SCAN_OFF_OFF);
  PC_ADJUST(inst_len_of<INST_IRA_SCAN>(), ctx);
}

// --------------------------------------------------------------- lengths and offsets

void inst_ld_len(IiExecBlock*, IiCtx* ctx) {
  ctx->len[op_reg(ctx, INST_LD_LEN1)] = get_le16(ctx->pc + LD_LEN_OFF_LEN);
  PC_ADJUST(inst_len_of<INST_LD_LEN1>(), ctx);
}

// A length taken from the data: checked against the minimum and the
// maximum, 65535 for anything longer.
void load_var_len(IiExecBlock* blk, IiCtx* ctx, int r, int64_t value) {
  uint16_t min = get_le16(ctx->pc + LD_LENV_OFF_MIN), max = get_le16(ctx->pc + LD_LENV_OFF_MAX);
  uint32_t msg = 0;
  if (value < 0 || value < min)
    msg = kMsgLenLow;
  else if (max != 0 && value > max)
    msg = kMsgLenHigh;
  if (msg != 0 && err_handler(ctx, blk, msg) == 0) return;
  ctx->len[r] = uint16_t(std::min<int64_t>(std::max<int64_t>(value, 0), kMaxLenReg));
  PC_ADJUST(inst_len_of<INST_LD_LEN_PD_VAR1>(), ctx);
}

void inst_ld_len_pd_var(IiExecBlock* blk, IiCtx* ctx) {
  load_var_len(blk, ctx, op_reg(ctx, INST_LD_LEN_PD_VAR1), pd_var_bin(ii_ira_need(blk, get_le32(ctx->pc + LD_LENV_OFF_SLOT))));
}

void inst_ld_len_bin(IiExecBlock* blk, IiCtx* ctx) {
  load_var_len(blk, ctx, op_reg(ctx, INST_LD_LEN_BIN1),
               int32_t(get_le32(ii_ira_need(blk, get_le32(ctx->pc + LD_LENV_OFF_SLOT)))));
}

void inst_offset_reg(IiExecBlock*, IiCtx* ctx) {
  int r = operand_reg(ctx, OFFSET_REG_OFF_REG, "inst_offset_reg");
  ctx->reg[r] += get_le32(ctx->pc + OFFSET_REG_OFF_OFF);
  ii_app_clear(ctx);  // a register moved under APPEND's known fields
  PC_ADJUST(inst_len_of<INST_OFFSET_REG>(), ctx);
}

// --------------------------------------------------------------- before-image and packed form

void inst_orig_adj(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, ORIG_ADJ_OFF_REG, "inst_orig_adj");
  const uint8_t* rec = ii_ira_need(blk, get_le32(ctx->pc + ORIG_ADJ_OFF_SLOT));
  ctx->reg[r] = blk->pcb->before_img + (ctx->reg[r] - rec);
  PC_ADJUST(inst_len_of<INST_ORIG_ADJ>(), ctx);
}

void inst_orig_copy(IiExecBlock* blk, IiCtx* ctx) {
  int r = operand_reg(ctx, ORIG_COPY_OFF_REG, "inst_orig_copy");
  uint32_t len = get_le32(ctx->pc + ORIG_COPY_OFF_LEN), off = get_le32(ctx->pc + ORIG_COPY_OFF_OFF);
  uint8_t* rec = ctx->reg[r] + off;
  uint8_t* orig = blk->pcb->before_img + off;
  if (ctx->pc[ORIG_COPY_OFF_DIR] == 0)
    std::memmove(rec, orig, len);
  else
    std::memmove(orig, rec, len);
  PC_ADJUST(inst_len_of<INST_ORIG_COPY>(), ctx);
}

void inst_cnv_pd(IiExecBlock*, IiCtx* ctx) {
  int r = operand_reg(ctx, CNV_PD_OFF_REG, "inst_cnv_pd");
  const uint8_t* p = ctx->reg[r];
  bool sgn = ctx->pc[CNV_PD_OFF_SIGNED] != 0;
  int64_t v = 0;
  IiWork& w = ctx->work[r];
  switch (ctx->pc[CNV_PD_OFF_SIZE]) {
    case 1: v = sgn ? int64_t(int8_t(p[0])) : int64_t(p[0]); break;
    case 2: v = sgn ? int64_t(int16_t(get_le16(p))) : int64_t(get_le16(p)); break;
    case 4: v = sgn ? int64_t(int32_t(get_le32(p))) : int64_t(get_le32(p)); break;
    default: v = int32_t(get_le32(p)); break;  // other sizes read a signed word
  }
  pd_of_int(w.pd, sizeof w.pd, v);  // at most 10 digits: always fits
  w.scale = 0;
  ctx->reg[r] = w.pd;
  PC_ADJUST(inst_len_of<INST_CNV_PD>(), ctx);
}

// --------------------------------------------------------------- named stacks

// The stack list of a PUSH or POP: the process's own, or with
// KIVO_SHARED_PUSH_STACK the one register 3 addresses.
IiStackList* stack_list(IiExecBlock* blk, IiCtx* ctx) {
  if (ii_switches().shared_push_stack) return reinterpret_cast<IiStackList*>(ctx->reg[2]);
  return ii_proc_stacks(blk->pcb);
}

const char* inst_chars(const IiCtx* ctx, int off) { return reinterpret_cast<const char*>(ctx->pc + off); }

// A process's stacks take their memory from its pool; shared stacks from
// the interpreter's session pool, which outlives every process sharing them.
void inst_push(IiExecBlock* blk, IiCtx* ctx) {
  IiStackList* list = stack_list(blk, ctx);
  MmPool* pool = ii_switches().shared_push_stack ? ii_pool() : (blk->pcb->pool != nullptr ? blk->pcb->pool : ii_pool());
  IiStack* s = ii_find_stack(list, inst_chars(ctx, PUSH_OFF_AP), inst_chars(ctx, PUSH_OFF_NAME), pool);
  if (s == nullptr) {  // shared stacks, but register 3 addresses no list
    os_fault(kModule, __LINE__, "inst_push() - no stack list");
    scope_jump(INVOC_FATAL);
  }
  uint16_t len = get_le16(ctx->pc + PUSH_OFF_LEN);
  auto* v = static_cast<IiStackVal*>(mm_alloc(s->pool, sizeof(IiStackVal) + len));
  v->len = len;
  if (len != 0) std::memcpy(reinterpret_cast<uint8_t*>(v + 1), ctx->reg[1], len);
  v->next = nullptr;
  v->prev = s->last;
  if (s->last != nullptr)
    s->last->next = v;
  else
    s->first = v;
  s->last = v;
  PC_ADJUST(inst_len_of<INST_PUSH>(), ctx);
}

// POP copies at most the bytes that were pushed: a value pushed shorter
// than the POP's field leaves the rest of the field as it was.
void inst_pop(IiExecBlock* blk, IiCtx* ctx) {
  ii_app_clear(ctx);  // a register moved under APPEND's known fields
  IiStack* s = ii_find_stack(stack_list(blk, ctx), inst_chars(ctx, PUSH_OFF_AP), inst_chars(ctx, PUSH_OFF_NAME), nullptr);
  int level = int(get_le32(ctx->pc + PUSH_OFF_LEVEL));
  IiStackVal* v = s != nullptr ? s->last : nullptr;
  if (v == nullptr) {
    SET_TF(TF_FALSE, level, &ctx->tf_msk);
  } else {
    uint16_t len = std::min(get_le16(ctx->pc + PUSH_OFF_LEN), v->len);
    if (len != 0) std::memcpy(ctx->reg[0], reinterpret_cast<uint8_t*>(v + 1), len);
    s->last = v->prev;
    if (s->last != nullptr)
      s->last->next = nullptr;
    else
      s->first = nullptr;
    mm_free(v);
    SET_TF(TF_TRUE, level, &ctx->tf_msk);
  }
  PC_ADJUST(inst_len_of<INST_POP>(), ctx);
}

}  // namespace

IiStack* ii_find_stack(IiStackList* list, const char* ap, const char* name, MmPool* pool) {
  if (list == nullptr) return nullptr;
  for (IiStack* s = list->first; s != nullptr; s = s->next)
    if (std::memcmp(s->ap, ap, sizeof s->ap) == 0 && std::memcmp(s->name, name, sizeof s->name) == 0) return s;
  if (pool == nullptr) return nullptr;
  auto* s = static_cast<IiStack*>(mm_alloc(pool, sizeof(IiStack)));
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  std::memcpy(s->ap, ap, sizeof s->ap);
  std::memcpy(s->name, name, sizeof s->name);
  s->pool = pool;
  if (list->last != nullptr)
    list->last->next = s;
  else
    list->first = s;
  list->last = s;
  return s;
}

IiStackList* ii_proc_stacks(PCB* pcb) {
  if (pcb->push_stacks == nullptr) {
    MmPool* pool = pcb->pool != nullptr ? pcb->pool : ii_pool();
    pcb->push_stacks = static_cast<IiStackList*>(mm_alloc(pool, sizeof(IiStackList)));
    *pcb->push_stacks = IiStackList{};
  }
  return pcb->push_stacks;
}

void ii_reg_init() {
  for (uint16_t n = 0; n < 4; ++n) {
    ii_reg(uint16_t(INST_CNST_1 + 2 * n), rloc_cnst, inst_cnst);
    ii_reg(uint16_t(INST_IRA_1 + 2 * n), rloc_slots<inst_ira>, inst_ira);
    ii_reg(uint16_t(INST_IRA_OCC_1 + 2 * n), rloc_slots<inst_ira_occ>, inst_ira_occ);
    ii_reg(uint16_t(INST_LD_LEN1 + 2 * n), nullptr, inst_ld_len);
    ii_reg(uint16_t(INST_LD_LEN_PD_VAR1 + 2 * n), rloc_slots<inst_ld_len_pd_var>, inst_ld_len_pd_var);
    ii_reg(uint16_t(INST_LD_LEN_BIN1 + 2 * n), rloc_slots<inst_ld_len_bin>, inst_ld_len_bin);
  }
  ii_reg(INST_OCC_PD, rloc_slots<inst_occ_pd>, inst_occ_pd);
  ii_reg(INST_OCC_BIN, rloc_slots<inst_occ_bin>, inst_occ_bin);
  ii_reg(INST_IRA_SUM, nullptr, inst_ira_sum);
  ii_reg(INST_IRA_BUCKET, nullptr, inst_ira_bucket);
  ii_reg(INST_IRA_SCAN, nullptr, inst_ira_scan);
  ii_reg(INST_OFFSET_REG, nullptr, inst_offset_reg);
  ii_reg(INST_ORIG_ADJ, rloc_slots<inst_orig_adj>, inst_orig_adj);
  ii_reg(INST_ORIG_COPY, nullptr, inst_orig_copy);
  ii_reg(INST_CNV_PD, nullptr, inst_cnv_pd);
  ii_reg(INST_PUSH, nullptr, inst_push);
  ii_reg(INST_POP, nullptr, inst_pop);
}
