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

bool ii_hook_dbg_start(PCB* pcb, int* answer) {
  if (!g_hooks.dbg_start) return false;
  *answer = g_hooks.dbg_start(pcb);
  if (*answer && pcb != nullptr && pcb->dbg == nullptr) pcb->dbg = new DbgBlk{};
  return true;
}

bool ii_hook_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result, int* answer) {
  if (!g_hooks.dbg_stmt) return false;
  *result = 0;
  *answer = g_hooks.dbg_stmt(blk, ctx, result);
  return true;
}
