// The state of se5.cpp that its test seams (se5_testseam.cpp) reset: only
// se5.cpp and the seams include this header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editors/editors.h"
#include "foundation/memory.h"

namespace se5_state {

// A conversion handle of SE_CONVERT_BEG: what it opened.
struct SeConvert {
  bool opened_token = false;
  bool opened_elem = false;
};

extern SeDicts g_dicts;
extern HandleTable<SeConvert> g_convert;
extern std::vector<std::unique_ptr<SeConvert>> g_convert_blocks;

}  // namespace se5_state
