// The state of ie_gui.cpp that its test seams (ie_gui_testseam.cpp)
// reset: only ie_gui.cpp and the seams include this header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "editors/ierec.h"
#include "formats/design.h"
#include "formats/formats.h"

namespace ie_gui_state {

// One cut-buffer entry (cut_buf_ent): kind 0 an item with its kind-5
// widget (zeros when none), kind 1 a free widget.
struct CutEnt {
  uint8_t kind = 0;
  std::array<uint8_t, kIeItmSize> itm{};
  std::array<uint8_t, kMwdgtSize> wdgt{};
};
// The cut buffer (" IEGLPOOL  "): the session's, so it outlives the
// editor and serves the next image too.
extern std::vector<CutEnt> g_cut_buf;

}  // namespace ie_gui_state
