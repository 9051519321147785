// The state of fmaudit.cpp that its test seams (filemgr_testseam.cpp) reset and
// set: only fmaudit.cpp and the seams include this header.
#pragma once

#include "filemgr/internal/fmaudit.h"
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include "filemgr/internal/fdb.h"
#include "filemgr/internal/fmxlate.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "filemgr/internal/ut_struct.h"

namespace fmaudit_state {

std::unordered_map<std::string, std::vector<AuditMapEntry>>& audit_maps();

}  // namespace fmaudit_state
