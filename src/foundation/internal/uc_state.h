// The state of uc.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only uc.cpp and the seams include this header.
#pragma once

#include "foundation/internal/uc.h"
#include "foundation/internal/rtargs.h"
#include <unicode/ubrk.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace uc_state {

extern std::vector<char> recode_saved;

}  // namespace uc_state
