// What the interpreter does not run yet, and the test seams that stand in
// for it: the arguments of a runtime subroutine called without compiled
// code (a frame the seam pushes on the PASS stack), scripts that run in
// place of compiled code or decide an event point's result, and the
// debugger's start at an error and its dialogue.
#include "interp/interp_testseam.h"

#include "interp/dbg.h"
#include "interp/ii.h"
#include "interp/iicall.h"
#include "procrt/procrt.h"

namespace {
// The frame the argument seam pushed on the PASS stack (0: none).
uint32_t g_seam_frame = 0;
}  // namespace

// The seam's arguments are a call's frame on the PASS stack: a marker, one
// entry per size, the call's own marker.
void ii_standin_set_args(const uint32_t* sizes, size_t count) {
  ii_standin_clear_args();
  g_seam_frame = ii_push_marker(0);
  uint8_t image[kPifSize] = {};
  for (size_t i = 0; i < count; ++i) {
    put_le32(image + PIF_SIZE, sizes[i]);
    ii_push_arg(image);
  }
  ii_push_marker(0);
}

void ii_standin_clear_args() {
  if (g_seam_frame != 0) ii_pop_stack_frame(g_seam_frame);
  g_seam_frame = 0;
}

namespace {
IiEventScript g_events;
}  // namespace

void ii_standin_set_events(IiEventScript script) { g_events = std::move(script); }

bool ii_standin_event(IiProcReq* req) {
  if (!g_events) return false;
  req->result = g_events(reinterpret_cast<const uint8_t*>(req->pcb), req->ep);
  return true;
}


// A test script may stand for compiled code.
namespace {
IiExecScript g_exec;
int g_refreshes = 0;
}  // namespace

void ii_standin_set_exec(IiExecScript script) { g_exec = std::move(script); }
bool ii_standin_exec(IiExecBlock* blk) {
  if (!g_exec) return false;
  g_exec(blk);
  return true;
}
void ii_standin_refreshed() { ++g_refreshes; }
int ii_standin_take_refreshes() {
  int n = g_refreshes;
  g_refreshes = 0;
  return n;
}

// The debugger's start at a run-time error and its dialogue.
namespace {
IiDbgStartScript g_dbg_start;
IiDbgStmtScript g_dbg_stmt;
}  // namespace

void ii_standin_set_dbg(IiDbgStartScript starts, IiDbgStmtScript stmt) {
  g_dbg_start = std::move(starts);
  g_dbg_stmt = std::move(stmt);
}


namespace {
IiDbgStartScript g_dbg_traps;
}  // namespace

void ii_standin_set_dbg_traps(IiDbgStartScript starts) { g_dbg_traps = std::move(starts); }

bool ii_standin_dbg_scripted(PCB* pcb, int mode, int* answer) {
  const IiDbgStartScript& script = mode == 0 ? g_dbg_traps : g_dbg_start;
  if (!script) return false;
  *answer = script(pcb);
  if (mode == 1 && *answer && pcb != nullptr && pcb->dbg == nullptr) pcb->dbg = new DbgBlk{};
  return true;
}

int ii_standin_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result) {
  *result = 0;
  return g_dbg_stmt ? g_dbg_stmt(blk, ctx, result) : 0;
}
