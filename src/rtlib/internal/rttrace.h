// The process trace: each event the engine announces through TRACE_KIVO
// (filemgr/internal/rtmacros.h) becomes one 136-byte record in the trace file that
// ILF code handed RT_START_TRACE (layout: docs/formats/trace-record.md),
// one line of the usage log when its bit 256 is on, or both. A stack of
// levels follows the nesting of processes, frames, images and children, so
// that a level's end reports the steering fields (MODE, CANCEL OK ...) that
// changed while it ran.
//
// What holds:
// - Stack entries are kept by index: growth moves nothing a caller holds.
// - A trace whose file was closed stops as RT_STOP_TRACE would.
// - Texts and names reach the usage log as arguments, never as formats.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;
struct PCB;

inline constexpr size_t kTraceRecLen = 136;

// Event word bits above the kind (its low byte).
enum : uint32_t {
  kTracePopAfter = 0x100,
  kTracePopBefore = 0x200,
  kTracePushAfter = 0x400,
  kTraceTime = 0x800,
};

// The trace file's handle, null when none (rt_trace_start sets it,
// rt_trace_clear clears it); a file closed under the trace ends it, so
// callers ask rt_trace_is_open.
extern ARB* rt_trace_arb;

// Records one event: its sequence number, or 0 when nothing was recorded.
// `seq` is the sequence a pop goes back to (0: the top entry's own);
// `data` is what the kind needs (an event record, a PATH, a field).
int rt_trace(uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data);
// Whether a trace file is set and still open.
bool rt_trace_is_open();
// No trace file and no stack (rt_init, RT_STOP_TRACE).
void rt_trace_clear();
// Starts a trace into the open file `arb` (null: the usage log only) for
// the process pcb: 1, or 0 for a file whose records are shorter than a
// trace record.
int rt_trace_start(ARB* arb, PCB* pcb);
// Entries on the trace stack, the base included (tests).
size_t rt_trace_depth();
// The sequence number of stack entry i from the base (tests).
uint32_t rt_trace_entry_seq(size_t i);

namespace rttrace {
// (PCB, the trace file).
int RT_START_TRACE(void* const* args, int count);
// No words.
int RT_STOP_TRACE(void* const* args, int count);
}  // namespace rttrace
