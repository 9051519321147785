// The interpreter's hooks that only tests install (ii.h): scripts in place
// of compiled code and event points, and the debugger's start and
// dialogue. Each is empty in the product.
#include <utility>

#include "interp/dbg.h"
#include "interp/ii.h"
#include "interp/iicall.h"
#include "procrt/procrt.h"

namespace {
struct Hooks {
  IiExecHook exec;
  IiEventHook event;
  IiDbgStartHook dbg_start;  // dbg_init mode 1
  IiDbgStartHook dbg_traps;  // dbg_init mode 0
  IiDbgStmtHook dbg_stmt;
};
Hooks g_hooks;
}  // namespace

void ii_on_exec(IiExecHook hook) { g_hooks.exec = std::move(hook); }
void ii_on_event(IiEventHook hook) { g_hooks.event = std::move(hook); }
void ii_on_dbg(IiDbgStartHook starts, IiDbgStmtHook stmt) {
  g_hooks.dbg_start = std::move(starts);
  g_hooks.dbg_stmt = std::move(stmt);
}
void ii_on_dbg_traps(IiDbgStartHook starts) { g_hooks.dbg_traps = std::move(starts); }

bool ii_hook_exec(IiExecBlock* blk) {
  if (!g_hooks.exec) return false;
  g_hooks.exec(blk);
  return true;
}

bool ii_hook_event(IiProcReq* req) {
  if (!g_hooks.event) return false;
  req->result = g_hooks.event(reinterpret_cast<const uint8_t*>(req->pcb), req->ep);
  return true;
}

bool ii_hook_dbg_start(PCB* pcb, int mode, int* answer) {
  const IiDbgStartHook& hook = mode == 0 ? g_hooks.dbg_traps : g_hooks.dbg_start;
  if (!hook) return false;
  *answer = hook(pcb);
  if (mode == 1 && *answer && pcb != nullptr && pcb->dbg == nullptr) pcb->dbg = new DbgBlk{};
  return true;
}

int ii_hook_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result) {
  *result = 0;
  return g_hooks.dbg_stmt ? g_hooks.dbg_stmt(blk, ctx, result) : 0;
}
