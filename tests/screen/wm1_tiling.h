// The rectangles of a surface checked from its windows alone, for the
// screen model's property tests (wm1_model_test, wm1_upd_test).
#pragma once

#include <cstdint>
#include <string>

#include "screen/internal/wm1.h"

// A rectangle as "OBSCURED/OWNER (TOP,LEFT)-(BOTTOM,RIGHT) ROWSxCOLS [new]".
std::string rect_text(const wm::Rect& r);

// "" when the surface's rectangles hold what the model keeps, else the first
// fault found: the rectangles tile the plane, and so do the background's
// and each attached window's own (areas in 128-bit arithmetic); a visible
// rectangle lies in its owner and under no window above it; a covered one
// names the window that was topmost over it when it was covered, which is
// the next window above its owner there (no window between the two meets
// it), so that following the names from it, window by window, leads to the
// topmost window over it now; the visible rectangles that begin on one row
// have one height.
std::string tiling_fault(wm::Tsrf* s);

// How many seeds a property test runs: `usual`, or the number the test's
// setting KIVO_WM_SEEDS gives for a longer run (KIVO_WM_SEEDS=400: seeds 1
// to 400).
uint32_t property_seed_count(uint32_t usual);
