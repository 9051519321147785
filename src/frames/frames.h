// The frame processor: the frame loop of a process (fp.h), its image loop
// (fpimg.h), items (fpitm.h), children (fpchld.h), table sources
// (fptbl.h) and widgets (fpwdgt.h). This header is the folder's door: it
// declares the start-up and brings what other folders call of the frame
// loop, the image loop, items and widgets; the rest lies in
// frames/internal/ (children and table sources: the tests reach them
// through frames_testseam.h).
#pragma once

#include "frames/internal/fp.h"
#include "frames/internal/fpimg.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"

// Sets the hooks the frame processor serves in the layers below it: the
// table texts' end with their level, the window manager's table text, the
// TBLSRC executor and the image loop's system processes.
void frames_install();
