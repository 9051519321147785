// The handler table: 786 entries indexed by opcode, every one inst_fns_err
// until the ten instruction families register their handlers, in a fixed
// order, each entry written once. An instruction with relocatable operands
// has its relocating handler at the even entry and its executing handler
// at the odd one: the first run relocates the operands in place, adds 1 to
// the opcode and executes, so every later run dispatches to the odd entry.
// The table and the trace names are filled once at start-up and only read
// afterwards.
#include "interp/internal/ii.h"

#include <array>
#include <cstdio>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/runtime.h"

IiHandler ii_inst_fns[kIiOpcodes];
const char* inst_nam[kIiOpcodes];

namespace {
// The names of the trace: built once from the opcode list.
std::array<std::string, kIiOpcodes> g_names;

// One pair that keeps the name the trace has always printed for it.
struct OldName {
  uint16_t op;
  const char* suffix;
};
constexpr OldName kOldNames[] = {{INST_PUSH, "MOVE_UINT16"}};

void fill_names() {
  if (!g_names[INST_END].empty()) return;
  for (const InstInfo& n : kInstInfo) {
    std::string suffix = n.name + 5;  // after "INST_"
    for (const OldName& o : kOldNames)
      if (o.op == n.op) suffix = o.suffix;
    g_names[n.op] = "RLOC_" + suffix;
    g_names[n.op + 1u] = "INST_" + suffix;
  }
  for (int i = 0; i < kIiOpcodes; ++i) inst_nam[i] = g_names[size_t(i)].c_str();
}
}  // namespace

void inst_fns_err(IiExecBlock*, IiCtx* ctx) {
  os_fault("II.C", __LINE__, "Missing II function %u", unsigned(inst_op(ctx->pc)));
  scope_jump(INVOC_FATAL);  // the instruction cannot be run or stepped over
}

void ii_reg(uint16_t even_op, IiHandler rloc, IiHandler exec) {
  for (uint16_t op : {even_op, uint16_t(even_op + 1)}) {
#ifndef NDEBUG
    if (ii_inst_fns[op] != inst_fns_err) {
      os_fault("II.C", __LINE__, "ii_init() - handler of opcode %u registered twice", unsigned(op));
    }
#endif
    ii_inst_fns[op] = op == even_op && rloc != nullptr ? rloc : exec;
  }
}

void ii_fill_table() {
  fill_names();
  for (IiHandler& fn : ii_inst_fns) fn = inst_fns_err;
  ii_fi_init();
  ii_img_init();
  ii_tst_init();
  ii_math_init();
  ii_cnv_init();
  ii_misc_init();
  ii_ctl_init();
  ii_util_init();
  ii_date_init();
  ii_fld_init();
}

void ii_relocated(uint8_t* inst) { put_le16(inst + INST_OFF_OP, uint16_t(inst_op(inst) + 1)); }

void ii_ira_fault(uint32_t slot) {
  os_fault("II.C", __LINE__, "ii_exec() - IRA slot %u outside the module's table", unsigned(slot));
  scope_jump(INVOC_FATAL);
}

void ii_ira_empty(uint32_t slot) {
  os_fault("II.C", __LINE__, "ii_exec() - IRA slot %u has no area", unsigned(slot));
  scope_jump(INVOC_FATAL);
}
