// A fresh common area, memory manager and utility module for each test,
// with the environment switches a test asks for.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/com.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/ut.h"

class MemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test states the switches it runs under.
    for (const char* name : {"KIVO_TRAILER_COUNT", "KIVO_CHECK_MEM", "KIVO_ZERO_MALLOC", "KIVO_LABEL_MEMORY",
                             "KIVO_DBG_MEMORY_LIMIT", "KIVO_DBG_MEMORY_RAISE", "KIVO_POOL_FILE", "KIVO_OLD_BUFLEN"})
      unsetenv(name);
    restart();
  }
  void TearDown() override {
    for (const auto& name : set_) unsetenv(name.c_str());
    mm_reset_for_tests();
    ut_reset_for_tests();
  }

  // Sets switches and starts the memory manager again with them.
  void with(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      setenv(name.c_str(), value.c_str(), 1);
      set_.push_back(name);
    }
    restart();
  }

  static void restart() {
    com_fill();
    mm_reset_for_tests();
    ut_reset_for_tests();
    ut_dbg[0] = '\0';
  }

  // The last internal fault's text, cleared for the next step.
  static std::string fault() {
    std::string s = ut_dbg;
    ut_dbg[0] = '\0';
    return s;
  }

 private:
  std::vector<std::string> set_;
};
