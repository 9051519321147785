// The state of pishr.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only pishr.cpp and the seams include this header.
#pragma once

#include "procrt/internal/pishr.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"

namespace pishr_state {

using SaaKey = std::tuple<const PCB*, std::string>;  // owner, application + version

extern std::map<SaaKey, std::unique_ptr<PiSaa>> g_saa[kShrCats];
extern UniqueFile g_log;
extern bool g_log_read;

}  // namespace pishr_state
