// Logic conversion.
#include "foundation/internal/cvlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/foundation_testseam.h"

namespace {

// Checks how a logic field converts between its held byte and the letter on display. SetUp
// compiles one element into cnv and binds value and ext to it, so a test sets one buffer, calls
// cv_itoe or cv_etoi and compares the other. Where a test needs different settings, it patches the
// compiled cnv or the shared com.
class CvLogTest : public ::testing::Test {
 protected:
  uint8_t cnv[kCnvSize];
  uint8_t value[4];  // the field is 1 byte; the rest shows writes past it
  uint8_t ext[2];
  void SetUp() override {
    com_fill();
    cv_reset_for_tests();
    cv_elem e{};
    e.type = kElemLogic;
    e.int_len = 1;
    e.blank_ok = 1;
    ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
    std::memset(value, '.', sizeof value);
    put_le32(cnv + cnv_off::int_addr, cv_addr_put(value));
    cnv[cnv_off::int_addr_ind] = 0;
    put_le32(cnv + cnv_off::ext_buf, cv_addr_put(ext));
  }
};

TEST_F(CvLogTest, Output) {
  struct Case {
    uint8_t held;
    int ok;
    uint8_t shown;
  } cases[] = {{'1', 1, 'Y'}, {'y', 1, 'Y'}, {'0', 1, 'N'}, {'n', 1, 'N'}, {' ', 1, ' '}, {'X', 0, ' '}};
  for (const Case& c : cases) {
    value[0] = c.held;
    // No case expects a dot, so a call that leaves the display alone fails the comparison.
    ext[0] = '.';
    EXPECT_EQ(cv_itoe(cnv), c.ok) << c.held;
    EXPECT_EQ(ext[0], c.shown) << c.held;
    if (!c.ok) {
      EXPECT_EQ(cv_status(cnv), kCvBadLogic);
    }
  }
  cnv[cnv_off::addr_mode] = kCnvUnknown;
  EXPECT_EQ(cv_itoe(cnv), 0);
  EXPECT_EQ(ext[0], '?');
}

TEST_F(CvLogTest, InputTakesOnlyTheLetters) {
  struct Case {
    uint8_t typed;
    int ok;
    uint8_t held, shown;
  } cases[] = {{'y', 1, '1', 'Y'}, {'Y', 1, '1', 'Y'}, {'n', 1, '0', 'N'},
               {' ', 1, ' ', ' '}, {'1', 0, '?', '1'}, {'X', 0, '?', 'X'}};
  for (const Case& c : cases) {
    ext[0] = c.typed;
    // A typed 1 is the held form and not a letter, so it is refused like X: value becomes a
    // question mark and the typed character stays on display.
    EXPECT_EQ(cv_etoi(cnv), c.ok) << c.typed;
    EXPECT_EQ(value[0], c.held) << c.typed;
    EXPECT_EQ(ext[0], c.shown) << c.typed;
    if (!c.ok) {
      EXPECT_EQ(cv_status(cnv), kCvBadLogic);
    }
    EXPECT_EQ(value[1], '.');  // never past the field
  }
  cnv[cnv_off::blank_ok] = 0;
  ext[0] = ' ';
  EXPECT_EQ(cv_etoi(cnv), 0);
}

TEST_F(CvLogTest, LanguageLetters) {
  std::memcpy(com->com_yes_no, "jJnN", 4);
  // Run again after the letters change so that the compiled field takes them.
  ASSERT_EQ(set_cnv_log(cnv), 1);
  ext[0] = 'j';
  EXPECT_EQ(cv_etoi(cnv), 1);
  EXPECT_EQ(value[0], '1');
  EXPECT_EQ(ext[0], 'J');
  ext[0] = 'y';
  EXPECT_EQ(cv_etoi(cnv), 0);
}

TEST_F(CvLogTest, NullValueShowsBlank) {
  uint8_t null_value = '0';
  put_le32(cnv + cnv_off::null_addr, cv_addr_put(&null_value));
  // Holds the same byte as null_value, so a blank appears where 0 would otherwise show N.
  value[0] = '0';
  ext[0] = '.';
  EXPECT_EQ(cv_itoe(cnv), 1);
  EXPECT_EQ(ext[0], ' ');
}

}  // namespace
