// The scripts tests run in place of compiled code (interp_scripts.h). The
// strong definitions here take over the weak points of interp/internal/ii.h and
// executors/internal/ip.h in every binary that sets a script.
#include <utility>

#include "interp/dbg.h"
#include "interp/interp.h"
#include "executors/executors_testseam.h"
#include "procrt/procrt.h"
#include "support/interp_scripts.h"

namespace {
struct Scripts {
  IiExecHook exec;
  IiEventHook event;
  IiDbgStartHook dbg_start;  // dbg_init mode 1
  IiDbgStmtHook dbg_stmt;
  IpFramesHook frames;
};
Scripts g_scripts;
}  // namespace

void ii_on_exec(IiExecHook hook) { g_scripts.exec = std::move(hook); }
void ii_on_event(IiEventHook hook) { g_scripts.event = std::move(hook); }
void ii_on_dbg(IiDbgStartHook starts, IiDbgStmtHook stmt) {
  g_scripts.dbg_start = std::move(starts);
  g_scripts.dbg_stmt = std::move(stmt);
}
void ip_on_frames(IpFramesHook hook) { g_scripts.frames = std::move(hook); }

bool ii_hook_exec(IiExecBlock* blk) {
  if (!g_scripts.exec) return false;
  g_scripts.exec(blk);
  return true;
}

bool ii_hook_event(IiProcReq* req) {
  if (!g_scripts.event) return false;
  req->result = g_scripts.event(reinterpret_cast<const uint8_t*>(req->pcb), req->ep);
  return true;
}

bool ii_hook_dbg_start(PCB* pcb, int* answer) {
  if (!g_scripts.dbg_start) return false;
  *answer = g_scripts.dbg_start(pcb);
  if (*answer && pcb != nullptr && pcb->dbg == nullptr) pcb->dbg = new DbgBlk{};
  return true;
}

bool ii_hook_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result, int* answer) {
  if (!g_scripts.dbg_stmt) return false;
  *result = 0;
  *answer = g_scripts.dbg_stmt(blk, ctx, result);
  return true;
}

bool ip_hook_frames(PCB* pcb, uint32_t* status) {
  if (!g_scripts.frames) return false;
  *status = g_scripts.frames(pcb);
  return true;
}
