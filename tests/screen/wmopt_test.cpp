// The names of the logical keys, the token group "OPT" of "0LA" that an
// installation's description writes: scripts, macro files and the client
// name keys by them (ut_get_opt), both ways, a second name of a key
// included, and an unknown name is CANCEL.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "support/fmdata.h"

namespace {

class OptionNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.ok());
    fm_token_reset();
    cv_token_reset();
    previous_ = cv_set_token_source(fm_token_source);
  }
  void TearDown() override {
    fm_token_close();
    cv_set_token_source(previous_);
    cv_token_reset();
  }
  FmDataDir data_{true};
  CvTokenSource previous_ = nullptr;
};

TEST_F(OptionNames, EveryKeyIsNamedBothWays) {
  struct Case {
    const char* name;
    int32_t code;
    bool first;  // the name a look-up by the code gives
  } const cases[] = {
      {"OPTION 0", 0, true},        {"OPTION 99", 99, true},          {"SCAN", 257, true},
      {"END", 274, true},           {"EMERGENCY END", 274, false},    {"CANCEL", 278, true},
      {"SHOW MSG-1", 279, true},    {"SHOW MSG-2", 279, false},       {"ENTER", 304, true},
      {"SCROLL 1ST-1", 320, true},  {"SCROLL NEXT-2", 323, false},    {"SCROLL DOWN", 325, true},
      {"PAN TOP", 10000, true},     {"FIND PATTERN", 10012, true},    {"TAB", 20000, true},
      {"TAB 2", 20000, false},      {"MOVE TO END", 20011, true},     {"REDRAW SCRN", 20013, true},
      {"GO-CHANGE", 20019, true},   {"MACRO", 20020, true},           {"TAB DOWN", 20026, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ut_get_opt(c.name, std::char_traits<char>::length(c.name), 0), c.code);
    if (c.first) {
      EXPECT_STREQ(ut_get_opt(nullptr, 0, c.code), c.name);
    }
  }
  EXPECT_EQ(ut_get_opt("NO SUCH KEY", 11, 0), 278);
}

}  // namespace
