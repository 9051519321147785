// The main of every test executable: the hooks are set as start-up sets
// them (program_install), then the cases run.
#include <gtest/gtest.h>

#include "program/bi.h"

int main(int argc, char** argv) {
  program_install();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
