// Shared runtime helpers: application and element tests, significant
// digits, the T/F mask, event tracing and the allocation shorthands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/rtmacros.h"
#include "procrt/procrt.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "executors/executors_testseam.h"
#include "support/tracerec.h"
#include "support/tempdir.h"

namespace {

// Checks the small runtime helpers by their results on literal inputs. The plain helpers are
// called directly and keep nothing between calls that the tests depend on. Event tracing does
// depend on shared state, so its fixture resets com's log handle, the activity log, the
// environment variable and the helpers around the test, and a recorder stands in as the listener
// whose calls are compared.
TEST(RuntimeHelpers, ApplicationAndElementTests) {
  for (const char* ap : {"0AD", "0SU", "0DF", "0SA", "0DB", "SQL", "0DX", "1LT", "0RG", "0AI", "0CD", "0LA"})
    EXPECT_TRUE(IS_ZUV_AP(ap)) << ap;
  for (const char* ap : {"APP", "0LB", "   ", "sql"}) EXPECT_FALSE(IS_ZUV_AP(ap)) << ap;
  EXPECT_TRUE(IS_SYS_AP("0SA"));
  EXPECT_TRUE(IS_SYS_AP("0CD"));
  EXPECT_FALSE(IS_SYS_AP("0LA"));

  // The position in the string is the type code: 5, 8 and 12 are numeric, 11 is logical, and 0, 14
  // and 16 belong to no class.
  std::string kinds;
  for (uint8_t t = 0; t <= 16; ++t)
    kinds += IS_ELEM_ALP(t) ? 'A' : IS_ELEM_NUM(t) ? 'N' : IS_ELEM_DATE(t) ? 'D' : IS_ELEM_LOG(t) ? 'L' : '-';
  EXPECT_EQ(kinds, "-AADDNDDNDDLNA-D-");

  uint8_t mask[60];
  std::memset(mask, ' ', 60);
  EXPECT_TRUE(BLANK_MSK(mask));
  std::memset(mask, 0, 60);
  EXPECT_TRUE(BLANK_MSK(mask));
  // All spaces and all zeros both count as blank, but 59 zeros followed by one space do not.
  mask[59] = ' ';
  EXPECT_FALSE(BLANK_MSK(mask));
}

TEST(RuntimeHelpers, SignificantDigitsOfPackedValues) {
  struct Case {
    std::vector<uint8_t> value;
    int digits;
  } cases[] = {
      {{0x00, 0x12, 0x3C}, 3},
      {{0x01, 0x23, 0x4D}, 4},
      {{0x12, 0x34, 0x5C}, 5},
      {{0x00, 0x00, 0x1C}, 1},
      {{0x00, 0x00, 0x0C}, 0},  // zero: the scan stops at the sign byte
      {{0x9C}, 1},
  };
  for (const Case& c : cases) {
    // Starting from -1 tells a written count of 0 from a variable the helper left untouched.
    int out = -1;
    EXPECT_EQ(SIG_DIGITS(c.value.data(), c.value.size(), &out), c.digits);
    EXPECT_EQ(out, c.digits);
  }
}

TEST(RuntimeHelpers, TrueFalseMaskLevels) {
  uint32_t mask = 0xFFFFFFFFu;
  SET_TF(TF_FALSE, 6, &mask);
  EXPECT_EQ(mask, 0x00FFFFEFu);  // bits 4 and 5 hold 2, the rest to bit 23 stay 1
  EXPECT_EQ(GET_TF(6, &mask), TF_FALSE);
  // Level 4 is the pair in bits 2 and 3, still both 1, which reads as unset.
  EXPECT_EQ(GET_TF(4, &mask), TF_UNSET);

  mask = 0;
  // Level 16 is the pair in bits 14 and 15. True is 1 there, giving 0x4000, and bits 6 to 13
  // become ones, 0x3FC0, while bits 0 to 5 stay 0.
  SET_TF(TF_TRUE, 16, &mask);  // the eight bits below the pair become unset
  EXPECT_EQ(GET_TF(16, &mask), TF_TRUE);
  EXPECT_EQ(mask, (1u << 14) | 0x3FC0u);
  uint32_t before = mask;
  // Level 0 has no pair of bits below it, so the mask must not change.
  SET_TF(TF_FALSE, 0, &mask);
  EXPECT_EQ(mask, before);
}

class Tracing : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    rtmacros_reset_for_tests();
    unsetenv("KIVO_TRACE_0APPS");
  }
  void TearDown() override {
    com->com_usage_log = 0;
    alog_reset_for_tests();
    unsetenv("KIVO_TRACE_0APPS");
    rtmacros_reset_for_tests();
  }
  // A process of application ap.
  PCB* proc(const char* ap) {
    pcbs_.emplace_back(std::make_unique<PCB>());
    PCB* p = pcbs_.back().get();
    std::memcpy(p->invoc + INVOC_AP, ap, 3);
    return p;
  }
  TraceRecorder trace;
  // Owns the PCBs that proc() hands out as raw pointers; each has its own allocation, so they stay
  // put when the vector grows.
  std::vector<std::unique_ptr<PCB>> pcbs_;
};

TEST_F(Tracing, EventsReachTheTraceOnlyWhenSomethingListens) {
  EXPECT_EQ(TRACE_KIVO(3073, 1, 2, proc("APP"), nullptr), 0);
  EXPECT_TRUE(trace.calls.empty());

  trace.open = true;
  EXPECT_EQ(TRACE_KIVO(3073, 1, 2, proc("APP"), nullptr), 1);
  EXPECT_EQ(TRACE_KIVO(3073, 1, 2, proc("0LA"), nullptr), 0);  // the system's own processes are left out
  ASSERT_EQ(trace.calls.size(), 1u);
  EXPECT_EQ(trace.calls[0], "3073 1 2 APP");

  trace.open = false;
  TempDir dir;
  std::string log = dir.file("activity.log");
  com->com_usage_log = alog_handle(alog_file(log.c_str(), nullptr, 0x100u));
  setenv("KIVO_TRACE_0APPS", "1", 1);
  // The reset comes after setenv so that the helpers start afresh with the variable set; 0LA, left
  // out above, is then traced.
  rtmacros_reset_for_tests();
  EXPECT_EQ(TRACE_KIVO(8, 0, 603600, proc("0LA"), nullptr), 1);  // the activity log's bit 0x100
  EXPECT_EQ(trace.calls.back(), "8 0 603600 0LA");
}

TEST(RuntimeHelpers, AllocationShorthands) {
  mm_reset_for_tests();
  MmPool* pool = mm_create_pool(" TESTPOOL  ", 1, 0);
  // Each 12-byte element is rounded up to 16.
  void* a = MM_ALLOC_ARRAY(pool, 12, 5);
  EXPECT_EQ(dbg_get_len(a), 80u);  // 5 x 16
  UtBuf d{};
  char* s = MM_ALLOC_STR(pool, &d, 40);
  EXPECT_EQ(d.ptr, s);
  EXPECT_EQ(d.size, 40);
  mm_reset_for_tests();
}

}  // namespace
