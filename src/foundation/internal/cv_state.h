// The state of cv.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only cv.cpp and the seams include this header.
#pragma once

#include "foundation/internal/cv.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/cvdat.h"
#include "foundation/internal/cvlog.h"
#include "foundation/internal/cvtext.h"
#include "foundation/internal/cvnum.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"
#include "foundation/internal/pd.h"
#include "foundation/internal/ut.h"

namespace cv_state {

extern HandleTable<uint8_t> g_addrs;

}  // namespace cv_state
