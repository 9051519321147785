// The executors of the process types: the menu (mp.h), input (ip.h),
// action (ap.h) and query (qp.h) executors and the PCF browse (pb.h,
// pbqry.h, pbloop.h, pbsort.h). This header is the folder's door: it
// declares the start-up and brings what other folders call of the PCF
// browse and the query executor; the rest lies in executors/internal/
// (the tests reach it through executors_testseam.h).
#pragma once

#include "executors/internal/ap.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/qp.h"

// Sets the hooks the executors serve in the layers below them: each
// process type's executor and status line, the query streams, the
// executors' parts in the frame loop, the browse driver and the
// executors' system processes.
void executors_install();

// The start-up of the menu executor, the input processor and the action
// executor (the query executor's: qp.h qp_init; the browse driver's: pb.h
// pb_init): 1 started, 0 failed.
int mp_init();
int ip_init();
int ap_init();
// The mode text of the status line of the input process that runs `pcb`
// (or its nearest input invoker): 1, or 0 when there is none.
int ip_set_stat(PCB* pcb, const char* text);

// The principal file's record area of an input or inquiry process back to
// the module's default record, when the module keeps one (and the before
// image with it); nothing without a principal file.
void restore_dflt(PCB* pcb);
