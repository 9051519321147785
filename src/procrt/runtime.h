// The process runtime as the interpreter sees it: the one header of
// procrt/ and frames/ that src/interp/ includes. The interpreter runs the
// event points of the processes procrt starts, so it reads their data and
// calls back into the runtime that runs them (src/procrt/README.md, "The
// one cycle"); every such call goes through the declarations gathered
// here, and check-layers refuses any other header of procrt/ or frames/ in
// an interp file.
//
// The executors above the runtime reach the interpreter only through the
// hooks procrt offers (pi_on_queries: the query streams; pi_on_upd_stat:
// the status line; pi_on_report: the report writer), declared below too.
#pragma once

// The process control block, the loaded module, invocation and the
// runtime's hooks for the layers above (pi_on_*).
#include "procrt/procrt.h"
// Running an event point's compiled code, operand relocation (*_RLOC),
// TRACE_KIVO and the screen-block fillers.
#include "procrt/internal/rtexec.h"
// A process's data: file areas, predefined records, status-line hooks.
#include "procrt/internal/pidata.h"
// The invocation core: families, the PCB file, the run loop's types.
#include "procrt/internal/piexec.h"
// The invoker's constraint on the principal file (FIND ... CNS).
#include "procrt/internal/picns.h"
// Opening a process's files; the saved query's sort records.
#include "procrt/internal/pifile.h"
// The principal file's record operations (READ, WRITE, DELETE ...).
#include "procrt/internal/pipcf.h"
// Access rights (pi_chk_priv).
#include "procrt/internal/pipriv.h"
// The report writer's table (OUTPUT, PRINT, report windows).
#include "procrt/internal/pireport.h"
// The restore list a RECEIVE fills.
#include "procrt/internal/pirestore.h"
// Shared data between a process and its invoker.
#include "procrt/internal/pishr.h"
// The registry of system processes the interpreter's families add to.
#include "procrt/internal/pisys.h"
// The EM file and .DBG file of a module (the debugger's source lines).
#include "procrt/internal/plem.h"

// The frame processor the image instructions act on: the frame loop and
// its session files, the image loop, items and widgets.
#include "frames/frames.h"
