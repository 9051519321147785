// The state of dbgstmt.cpp that its test seams (interp_testseam.cpp) reset and
// set: only dbgstmt.cpp and the seams include this header.
#pragma once

#include "interp/internal/dbgstmt.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "formats/emfmt.h"
#include "compiler/pcdsgn.h"
#include "compiler/pcem.h"
#include "formats/scverb.h"
#include "editors/editors.h"
#include "formats/se_parse.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "procrt/runtime.h"
#include "foundation/appid.h"
#include "foundation/cvalp.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "foundation/cvtext.h"
#include "foundation/delem.h"
#include "session/la.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "foundation/ut.h"
#include "interp/dbg.h"
#include "interp/internal/dbginit.h"
#include "interp/internal/dbglog.h"
#include "interp/internal/ii.h"
#include "formats/inst.h"
#include "interp/interp.h"
#include "foundation/invoc.h"
#include "formats/pdf.h"
#include "screen/wm1.h"
#include "screen/wm1_fmt.h"
#include "screen/wm2_reg.h"
#include "dictionary/pidict.h"
#include "screen/screen.h"

namespace dbgstmt_state {

extern ARB* g_dbgif;
extern ARB* g_dbgstmt;

}  // namespace dbgstmt_state
