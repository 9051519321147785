// What the process runtime asks of the runtime library, which sits above
// it: the trace of event points, the default print block of a detached
// process and the session's compile error records. The library hands the
// table over at start-up (rtlib_install); what each slot does:
// rtlib/rtlib.h, under the rt_ names.
#pragma once

#include <cstdint>
#include <functional>

struct PCB;

struct PiLibrary {
  // Whether the session's trace file is open (rt_trace_is_open).
  bool (*trace_is_open)();
  // Records one traced event: its sequence number, or 0 (rt_trace).
  int (*trace)(uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data);
  // Fills a detached process's default print block; 1, or 0 after an
  // internal fault (rt_dflt_disp).
  int (*dflt_disp)(PCB* pcb, const uint8_t* area9);
  // Hands each compile error record of the session to fn, in key order
  // (rt_cmpl_err_each).
  void (*cmpl_err_each)(const std::function<void(const uint8_t* rec)>& fn);
  // The record position a report browse left for the input process it
  // runs: a key-0 value and its length (len 0: none), and its release once
  // the process has started there (rt_browse_buf, rt_clr_browse_buf).
  const uint8_t* (*browse_pos)(uint16_t* len);
  void (*clr_browse_pos)();
  // Ends what the library keeps for scope level `level` and deeper (the
  // scans set up there), whatever ended the level; runs with the level's
  // query streams, before its files close (rt_scan_clr_scope).
  void (*clr_scope)(uint32_t level);
};

// Sets the table (rtlib_install). A slot left null, and every slot while
// no table is set, does nothing: no trace file is open and nothing is
// traced, the print block keeps its values, there are no compile errors
// and no browse position, and a level's end leaves nothing of the library.
void pi_on_library(const PiLibrary& library);
// The table the process runtime calls.
const PiLibrary& pi_library();
