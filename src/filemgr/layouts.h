// The file manager's stored layouts: the file, key and segment definition
// blocks (fdbfmt.h, kdbfmt.h, sdbfmt.h), the SYSDIR and SYSDFLT records
// (sysdir.h, sysdflt.h) and the TOKEN record's size and offsets
// (dtokfmt.h); all of them in filemgr/internal/. The descriptors' wire
// form: filemgr/fdbwire.h.
#pragma once

#include "filemgr/internal/dtokfmt.h"
#include "filemgr/internal/fdbfmt.h"
#include "filemgr/internal/kdbfmt.h"
#include "filemgr/internal/sdbfmt.h"
#include "filemgr/internal/sysdflt.h"
#include "filemgr/internal/sysdir.h"
