// The state of rmimg.cpp that its test seams (rmimg_testseam.cpp) reset:
// only rmimg.cpp and the seams include this header.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/memory.h"
#include "report/internal/rmimg.h"

namespace rmimg_state {

extern HandleTable<RmExpImg> g_imgs;  // expanded images named in image blocks
// The expanded images of each open report by image number (0 unused).
struct KeptImgs {
  const rpt_blk* rpt;
  std::vector<RmExpImg*> by_no;
};
extern std::vector<KeptImgs> g_kept;

}  // namespace rmimg_state
