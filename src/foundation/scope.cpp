// Scope levels: MARK and the non-local exit.
//
// Invariants: com_scope_lvl is the index of the innermost frame; a level
// exists from MARK's increment to its decrement; on return MARK has restored
// com_scope_lvl, com_proc_scope, com_frm_scope and com_family_scope; every
// level's clean-up runs exactly once through MARK, whichever way it ends.
#include "foundation/internal/scope.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/internal/com.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

namespace {
// The fatal-signal path's target of each level: a signal handler may not
// throw, so MARK also takes a sigsetjmp entry that the handler long-jumps
// to. The signal mask is not saved (no system call per level); the handler
// unblocks its signal itself before it jumps.
sigjmp_buf g_signal_target[kScopeFrames];
bool g_signal_target_live[kScopeFrames];  // the level's MARK is running

// The clean-ups of the layers above, by rank (scope_on_clear).
CleanupFn g_clear_hooks[kScopeClearRanks];
}  // namespace

void ut_cleanup(uint32_t) {}

void scope_on_clear(ScopeClearRank rank, CleanupFn fn) {
  if (rank < kScopeClearRanks) g_clear_hooks[rank] = fn;
}

CleanupFn scope_clear_hook(ScopeClearRank rank) { return rank < kScopeClearRanks ? g_clear_hooks[rank] : nullptr; }

void scope_run_clear(uint32_t level) {
  for (CleanupFn fn : g_clear_hooks)
    if (fn != nullptr) fn(level);
  mm_clr_scope(level);
}

bool scope_signal_target() {
  uint32_t level = com->com_scope_lvl;
  return level < uint32_t(kScopeFrames) && g_signal_target_live[level];
}

void scope_signal_jump(uint32_t code) {
  if (!scope_signal_target()) std::abort();  // no level to end
  siglongjmp(g_signal_target[com->com_scope_lvl], int(code));
}

void scope_jump(uint32_t code) { throw ScopeJump{com->com_scope_lvl, code}; }

uint32_t MARK(uint8_t kind, MarkFn fn, void* arg, CleanupFn cleanup) {
  ComArea& c = *com;
  if (c.com_scope_lvl + 1 >= uint32_t(kScopeFrames)) {
    // Refused before anything is written past the stack.
    os_fault(KIVO_MODULE, __LINE__, "MARK - scope level %u is beyond the scope stack", unsigned(c.com_scope_lvl + 1));
    c.com_mark_stat = INVOC_FATAL;
    return INVOC_FATAL;
  }

  const uint32_t level = ++c.com_scope_lvl;
  ScopeFrame& f = c.com_scope_stk[level];
  f.saved_proc_scope = c.com_proc_scope;
  f.saved_frm_scope = c.com_frm_scope;
  f.saved_family_scope = c.com_family_scope;
  f.proc_rec = 0;
  f.reset_first = f.reset_last = 0;

  if (kind == MARK_EVENT) {
    c.com_proc_scope = c.com_ep_scope;
  } else {
    if (kind == MARK_FAMILY) {
      c.com_family_scope = level;
      kind = MARK_PROC;
    }
    if (kind == MARK_PROC) {
      c.com_proc_scope = level;
      c.com_frm_scope = level;
    } else if (kind == MARK_SUB) {
      c.com_frm_scope = level;
    }
  }

  g_signal_target_live[level] = true;
  if (int sig_code = sigsetjmp(g_signal_target[level], 0); sig_code != 0) {
    // A fatal signal inside the level: the frames above were abandoned.
    c.com_mark_stat = uint32_t(sig_code);
  } else {
    try {
      fn(arg);
      c.com_mark_stat = INVOC_OK;
    } catch (const ScopeJump& j) {
      // Only the innermost level is ever the target: a jump thrown for a
      // deeper level that escaped its own MARK is taken here too.
      c.com_mark_stat = j.code;
    }
  }
  g_signal_target_live[level] = false;
  c.com_scope_lvl = level;  // the work may have left deeper levels behind

  uint32_t stat = c.com_mark_stat;
  if (cleanup) cleanup(level);
  ut_clr_scope(&f, level);
  scope_run_clear(level);

  c.com_mark_stat = stat;
  c.com_proc_scope = f.saved_proc_scope;
  c.com_family_scope = f.saved_family_scope;
  c.com_frm_scope = f.saved_frm_scope;
  --c.com_scope_lvl;
  return stat;
}
