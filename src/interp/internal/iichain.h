// The steps of one statement run at once: a register load hands on to the
// next instruction of its statement without the run loop's turn. Only
// where nothing watches the run between them (ii_may_fuse: no debugger
// that may stop, no trace), and only to the steps below, none of which
// hands on further but to another register load, a following T/F branch
// or the fused IF: a chain goes forward, over one statement's
// instructions, and ends at its last. The run loop's other check per
// instruction, the terminal's signals, waits for the next turn, a few
// instructions later.
#pragma once

#include <cstdint>

#include "formats/formats.h"
#include "foundation/foundation.h"
#include "interp/dbg.h"
#include "interp/internal/ii.h"
#include "interp/internal/iirun_state.h"

// ii_may_fuse, inline for the handlers that ask it on every run.
inline bool ii_may_fuse_inline() {
  return (com_dbg_ctl_bits & ~uint32_t(DBG_RUNNING)) == 0 && iirun_state::g_run.trace == nullptr;
}

static_assert(INST_IRA_1 == INST_CNST_4 + 2 && INST_IRA_4 == INST_IRA_1 + 6 && INST_CNST_4 == INST_CNST_1 + 6,
              "the constant and slot loads are one run of opcodes");

// The instructions a register load hands on to: another register load, a
// COMPUTE's first load marked to run as one, the end of a binary loop
// (each relocated: its odd opcode), and the expansion of two fixed packed
// fields (the IF's first step, run with its IF where it can be). One
// table look-up by opcode.
inline constexpr struct StatementSteps {
  bool step[kIiOpcodes];
  constexpr StatementSteps() : step() {
    for (int op = INST_CNST_1 + 1; op <= INST_IRA_4 + 1; op += 2) step[op] = true;
    step[INST_COMPUTE_OPRND + 1] = step[INST_END_LOOP_BIN + 1] = true;
    step[INST_COMP_XPND_FIX_FIX] = step[INST_COMP_XPND_FIX_FIX + 1] = true;
  }
} kStatementSteps;

inline bool ii_statement_step(uint16_t op) { return op < kIiOpcodes && kStatementSteps.step[op]; }

// Runs the instruction at the program counter when it is a step of the
// statement the register load just run belongs to.
inline void ii_run_statement_step(IiExecBlock* blk, IiCtx* ctx) {
  const uint16_t op = inst_op(ctx->pc);
  if (ii_statement_step(op) && ii_may_fuse_inline()) ii_inst_fns[op](blk, ctx);
}
