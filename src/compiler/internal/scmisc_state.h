// The state of scmisc.cpp that its test seams (compiler_testseam.cpp) reset and
// set: only scmisc.cpp and the seams include this header.
#pragma once

#include "compiler/internal/scmisc.h"
#include <cstring>
#include "compiler/internal/ibmisc.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "compiler/internal/sctst.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"

namespace scmisc_state {

extern uint32_t g_lib_no;

}  // namespace scmisc_state
