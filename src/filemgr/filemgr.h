// The file manager as other folders see it, the folder's door: with
// filemgr/descriptors.h (descriptors, record calls, FM_OPEN and kin, fatal
// reports, the driver registry), the open-file blocks and the open, close
// and attach calls (fmfi.h), the descriptors of the system's own files
// (sysfdb.h), the shared runtime helpers (rtmacros.h), the memory-resident
// files (mmfile.h), record translation (fmxlate.h) and token lists
// (fmtoken.h); all of them in filemgr/internal/. Stored layouts:
// filemgr/layouts.h and filemgr/fdbwire.h; structure files and the audit:
// filemgr/structure.h.
#pragma once

#include "filemgr/descriptors.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmtoken.h"
#include "filemgr/internal/fmxlate.h"
#include "filemgr/internal/mmfile.h"
#include "filemgr/internal/rtmacros.h"
#include "filemgr/internal/sysfdb.h"
