// The light half of the file manager's door (filemgr/filemgr.h gives it
// too): the file, key and segment descriptors (fdb.h), the record-level
// routines and the one key comparison (fmrec.h, keycmp.h), the fatal
// reports (checkstat.h), the convenience calls FM_OPEN and kin (macros.h),
// the driver registry (fms.h), prototype records and the record cache
// (fmproto.h), saved files (fmsave.h), the work tables of executable
// modules (em.h), message moves (msgmove.h) and the dumps (fmdbg.h); all of
// them in filemgr/internal/. A header that needs only these includes this
// one and stays cheap to compile.
#pragma once

#include "filemgr/internal/checkstat.h"
#include "filemgr/internal/em.h"
#include "filemgr/internal/fdb.h"
#include "filemgr/internal/fmdbg.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmsave.h"
#include "filemgr/internal/keycmp.h"
#include "filemgr/internal/macros.h"
#include "filemgr/internal/msgmove.h"
