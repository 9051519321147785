// The state of sccmpl.cpp that its test seams (compiler_testseam.cpp) reset and
// set: only sccmpl.cpp and the seams include this header.
#pragma once

#include "compiler/internal/sccmpl.h"
#include <cstring>
#include "compiler/internal/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/internal/sccnv.h"
#include "compiler/internal/scdate.h"
#include "compiler/internal/scfi.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scimg.h"
#include "compiler/internal/scmath.h"
#include "compiler/internal/scmisc.h"
#include "compiler/internal/scsave.h"
#include "compiler/internal/sctst.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "formats/formats.h"

namespace sccmpl_state {

extern ScCmplFn g_fn_override[kScVerbCount];

}  // namespace sccmpl_state
