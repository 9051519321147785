// A fresh common area, memory manager and utility module for each test,
// with the environment switches a test asks for. Internal faults go to an
// activity log in a temporary directory, where fault() reads them; the
// session has a client connection, so nothing is asked on the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "foundation/internal/alog.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"
#include "support/tempdir.h"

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
    com->com_usage_log = 0;
    alog_reset_for_tests();
    os_reset_for_tests();
  }

  // Sets switches and starts the memory manager again with them.
  void with(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      setenv(name.c_str(), value.c_str(), 1);
      set_.push_back(name);
    }
    restart();
  }

  void restart() {
    com_fill();
    mm_reset_for_tests();
    ut_reset_for_tests();
    os_reset_for_tests();
    alog_reset_for_tests();
    log_ = dir_.file("faults.log");
    write_file(log_, "");
    seen_ = 0;
    com->com_usage_log = alog_handle(alog_file(log_.c_str(), nullptr, 0xFFFFFFFFu));
    com->com_conn = 1;
  }

  // The text of the last internal fault logged since the previous call, or
  // "" when there was none.
  std::string fault() {
    std::string all = read_file(log_);
    std::string fresh = seen_ < all.size() ? all.substr(seen_) : "";
    seen_ = all.size();
    static const std::string kMark = "Kivo System Error (";
    size_t at = fresh.rfind(kMark);
    if (at == std::string::npos) return "";
    size_t text = fresh.find(") - ", at);
    size_t end = fresh.find('\n', at);
    if (text == std::string::npos) return "";
    return fresh.substr(text + 4, end == std::string::npos ? std::string::npos : end - text - 4);
  }

  const std::string& log_path() const { return log_; }

 private:
  std::vector<std::string> set_;
  TempDir dir_;
  std::string log_;
  size_t seen_ = 0;
};
