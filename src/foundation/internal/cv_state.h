// The state of cv.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only cv.cpp and the seams include this header.
#pragma once

#include "foundation/cv.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cvalp.h"
#include "foundation/cvdat.h"
#include "foundation/internal/cvlog.h"
#include "foundation/cvtext.h"
#include "foundation/cvnum.h"
#include "foundation/handle.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/pacdec.h"
#include "foundation/pd.h"
#include "foundation/ut.h"

namespace cv_state {

extern HandleTable<uint8_t> g_addrs;

}  // namespace cv_state
