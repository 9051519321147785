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
#include "foundation/com.h"
#include "foundation/pacdec.h"
#include "foundation/os.h"
#include "nativefs/btlock.h"
#include "nativefs/fdcache.h"
#include "nativefs/ncrypt.h"
#include "nativefs/nstatus.h"
#include "nativefs/osio.h"

namespace bt_state {

extern bool g_vfy_io;

}  // namespace bt_state
