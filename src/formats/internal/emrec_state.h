// The state of emrec.cpp that its test seams (formats_testseam.cpp) reset and
// set: only emrec.cpp and the seams include this header.
#pragma once

#include "formats/internal/emrec.h"
#include "filemgr/filemgr.h"
#include "formats/internal/emfmt.h"
#include "foundation/coding.h"
#include "foundation/memory.h"

namespace emrec_state {

extern HandleTable<uint8_t> g_texts;

}  // namespace emrec_state
