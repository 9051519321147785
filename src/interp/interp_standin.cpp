// What the interpreter does not run yet, and the test seams that stand in
// for it: the argument sizes of the running runtime subroutine (whatever
// the test seam set), the PASS stack's frame markers, scripts that run in
// place of compiled code or decide an event point's result, and the
// debugger's start at an error and its dialogue.
#include "interp/interp_testseam.h"

#include "interp/ii.h"

#include <vector>

namespace {
std::vector<IiArgEntry> call_args;
}

namespace {
// The frame of the call now running, as the layers below read it
// (foundation/rtargs.h).
uint32_t standin_arg_size(int n) {
  if (n < 0 || size_t(n) >= call_args.size()) return 0;
  return call_args[size_t(n)].size;
}

IiArgEntry* standin_first_arg() { return call_args.empty() ? nullptr : call_args.data(); }

IiArgEntry* standin_next_arg(IiArgEntry* entry) {
  for (size_t i = 0; i + 1 < call_args.size(); ++i)
    if (entry == &call_args[i]) return &call_args[i + 1];
  return nullptr;
}

[[maybe_unused]] const bool args_registered =
    (rt_on_args({standin_arg_size, standin_first_arg, standin_next_arg}), true);
}  // namespace

void ii_standin_set_args(const uint32_t* sizes, size_t count) {
  call_args.clear();
  for (size_t i = 0; i < count; ++i) call_args.push_back(IiArgEntry{sizes[i]});
}

void ii_standin_clear_args() { call_args.clear(); }

namespace {
IiEventScript g_events;
uint32_t g_frames = 0;
}  // namespace

void ii_standin_set_events(IiEventScript script) { g_events = std::move(script); }

bool ii_standin_event(IiProcReq* req) {
  if (!g_events) return false;
  req->result = g_events(reinterpret_cast<const uint8_t*>(req->pcb), req->ep);
  return true;
}

uint32_t ii_push_marker(int) { return ++g_frames; }
void ii_pop_stack_frame(uint32_t marker) { g_frames = marker - 1; }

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

int ii_standin_dbg_starts(PCB* pcb) { return g_dbg_start ? g_dbg_start(pcb) : 0; }

int ii_standin_dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result) {
  *result = 0;
  return g_dbg_stmt ? g_dbg_stmt(blk, ctx, result) : 0;
}
