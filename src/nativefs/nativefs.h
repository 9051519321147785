// The native file driver as other folders see it, the folder's door: the
// file analysis the session start and WRAP run (brfanal.h), the lock wait's
// hooks (btlock.h), the flat files of the session start (flat.h), the
// recovery of damaged files (recover.h) and the native statuses
// (nstatus.h); all of them in nativefs/internal/. The driver table and its
// start: nativefs/unixio.h.
#pragma once

#include "nativefs/internal/brfanal.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/flat.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/recover.h"
