// The codes and fixed layouts every layer shares, with the few plain calls
// that need nothing more: statuses of the file manager and the conversion
// layer (fmstatus.h), message numbers (msgno.h), tests on application ids
// (appid.h), the fixed layouts of the invocation record, the compiled
// element record, the conversion block and the system parameter record
// (invoc.h, delem.h, cnv.h, sysparm.h), the arguments and record output of
// runtime subroutines (rtargs.h, recout.h), the command line (cmdline.h),
// the kept text of the last system error (syserr.h) and the fatal-end flag
// (osfatal.h); all of them in foundation/internal/. Light on purpose (no
// standard container): headers that every file includes take it instead
// of the door.
#pragma once

#include "foundation/internal/appid.h"
#include "foundation/internal/cmdline.h"
#include "foundation/internal/cnv.h"
#include "foundation/internal/delem.h"
#include "foundation/internal/fmstatus.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/msgno.h"
#include "foundation/internal/osfatal.h"
#include "foundation/internal/recout.h"
#include "foundation/internal/rtargs.h"
#include "foundation/internal/syserr.h"
#include "foundation/internal/sysparm.h"
