// The frame processor: the frame loop of a process (fp.h), its image loop
// (fpimg.h), items (fpitm.h), children (fpchld.h), table sources
// (fptbl.h) and widgets (fpwdgt.h). What other folders call is in those
// headers (src/frames/README.md); this one is the folder's start-up.
#pragma once

// Sets the hooks the frame processor serves in the layers below it: the
// table texts' end with their level, the window manager's table text, the
// TBLSRC executor and the image loop's system processes.
void frames_install();
