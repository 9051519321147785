// The argument sizes and argument walk of the running runtime subroutine,
// as the interpreter stand-in serves them to the foundation's routines.
#include <gtest/gtest.h>

#include <vector>

#include "support/interp_scripts.h"

namespace {

TEST(InterpArgs, SizesAndWalkFollowTheScriptedCall) {
  const uint32_t sizes[] = {40, 4, 12, 0};
  ii_script_args(sizes, 4);
  EXPECT_EQ(ii_get_arg_size(0), 40u);
  EXPECT_EQ(ii_get_arg_size(2), 12u);
  EXPECT_EQ(ii_get_arg_size(4), 0u);   // no such argument
  EXPECT_EQ(ii_get_arg_size(-1), 0u);

  std::vector<uint32_t> walked;
  for (IiArgEntry* e = ii_get_first_arg(); e != nullptr; e = ii_get_next_arg(e)) walked.push_back(e->size);
  EXPECT_EQ(walked, (std::vector<uint32_t>{40, 4, 12, 0}));

  IiArgEntry stray{7};
  EXPECT_EQ(ii_get_next_arg(&stray), nullptr);  // not an entry of the call
  EXPECT_EQ(ii_get_next_arg(nullptr), nullptr);

  ii_script_clear_args();
  EXPECT_EQ(ii_get_first_arg(), nullptr);
  EXPECT_EQ(ii_get_arg_size(0), 0u);
}

}  // namespace
