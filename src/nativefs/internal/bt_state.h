// The state of bt.cpp that its test seams (nativefs_testseam.cpp) reset and
// set: only bt.cpp and the seams include this header.
#pragma once

#include "nativefs/internal/bt.h"
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/pacdec.h"
#include "nativefs/internal/btlock.h"
#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/ncrypt.h"
#include "nativefs/internal/nstatus.h"
#include "nativefs/internal/osio.h"

namespace bt_state {

extern bool g_vfy_io;

}  // namespace bt_state
