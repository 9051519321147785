// Without an image editor the designer's edits and the look-ups of an
// edited image's resources find nothing, and the caller's blocks stay as
// they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "editors/editors.h"
#include "foundation/coding.h"
#include "screen/tmnet_wire.h"

namespace {

TEST(ImageEditorAbsent, EveryRequestAnswersNothing) {
  // The edits move (6) to delete (14), which no editor answers yet.
  for (uint32_t code : {6u, 7u, 8u, 9u, 10u, 11u, 14u}) {
    std::vector<uint8_t> blk(84, 0);
    put_le32(blk.data() + 8, code);
    const std::vector<uint8_t> before = blk;
    EXPECT_EQ(ie_gui_edit(blk.data()), 0) << code;
    EXPECT_EQ(blk, before) << code;
  }
  TmnetResRef ref;
  ref.number = 3;
  ref.type = 2;
  uint8_t out[68];
  std::memset(out, 0x5A, sizeof out);
  EXPECT_EQ(ie_get_res_info(ref, out), 0);
  EXPECT_EQ(ie_get_res(ref, out, sizeof out), 0);
  EXPECT_EQ(out[0], 0x5A);
}

}  // namespace
