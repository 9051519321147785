// A fault while the session counts as ready is reported without asking the
// console: its line on the error output. FaultsLogged sets that state for a
// test and collects the lines.
#ifndef KIVO_TESTS_DRIVERS_FAULTS_LOGGED_H
#define KIVO_TESTS_DRIVERS_FAULTS_LOGGED_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/foundation.h"

struct FaultsLogged {
  uint8_t was = os_ready;
  FaultsLogged() {
    os_ready = 1;
    testing::internal::CaptureStderr();
  }
  // What was reported since the last look.
  std::string text() {
    std::string t = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return t;
  }
  ~FaultsLogged() {
    testing::internal::GetCapturedStderr();
    os_ready = was;
  }
};

#endif
