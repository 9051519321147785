// The state of dbgstmt.cpp that its test seams (interp_testseam.cpp) reset and
// set: only dbgstmt.cpp and the seams include this header.
#pragma once

#include "interp/internal/dbgstmt.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/compiler.h"
#include "compiler/pcem.h"
#include "formats/design.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "procrt/runtime.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/dbglog.h"
#include "interp/internal/ii.h"
#include "interp/interp.h"
#include "screen/screen.h"
#include "dictionary/dictionary.h"

namespace dbgstmt_state {

extern ARB* g_dbgif;
extern ARB* g_dbgstmt;

}  // namespace dbgstmt_state
