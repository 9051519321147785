// Master widget defaults and merging: a fresh record's unset position, size
// and tab value, an overlay of defaults changing nothing, and the fields an
// overlay carries over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "procrt/piwdgt.h"

namespace {

std::vector<uint8_t> fresh() {
  std::vector<uint8_t> m(kMwdgtSize, 0xAA);
  pi_init_mwdgt(m.data());
  return m;
}

TEST(PiWdgt, FreshMasterHasPositionSizeAndTabUnset) {
  std::vector<uint8_t> m = fresh();
  for (int at : {mwdgt::row, mwdgt::col, mwdgt::rows, mwdgt::cols}) EXPECT_EQ(get_le32(m.data() + at), kWdgtUnset) << at;
  EXPECT_EQ(get_le16(m.data() + mwdgt::tab), 65535);
  EXPECT_EQ(get_le16(m.data() + mwdgt::option), 65535);
  EXPECT_EQ(m[mwdgt::wtype], 255);
  EXPECT_EQ(m[mwdgt::res_kind], 1);
  EXPECT_EQ(m[mwdgt::drag_invoc], 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + mwdgt::text), kMwdgtText), std::string(kMwdgtText, ' '));
  // The zero and blank bytes among the attribute block.
  EXPECT_EQ(m[483], 0);
  EXPECT_EQ(m[484], ' ');
  EXPECT_EQ(m[499], 0);
  EXPECT_EQ(m[540], 0);
  EXPECT_EQ(m[583], 0);
  EXPECT_EQ(m[609], 0);
  EXPECT_EQ(m[619], 255);
  EXPECT_EQ(m[696], 0);
  EXPECT_EQ(m[735], ' ');
  EXPECT_EQ(m[0], 0);
}

TEST(PiWdgt, OverlayOfDefaultsLeavesTheTargetUnchanged) {
  std::vector<uint8_t> t = fresh();
  std::memcpy(t.data() + mwdgt::text, "Save", 4);
  t[mwdgt::shortcut] = 'S';
  put_le16(t.data() + mwdgt::tab, 3);
  std::vector<uint8_t> before = t;
  std::vector<uint8_t> o = fresh();
  pi_merge_mwdgt(t.data(), o.data());
  EXPECT_EQ(t, before);
}

TEST(PiWdgt, OverlayCarriesItsChangedFieldsOnly) {
  std::vector<uint8_t> t = fresh();
  std::memcpy(t.data() + mwdgt::text, "Target", 6);
  std::memcpy(t.data() + mwdgt::name, "KEEP", 4);
  std::vector<uint8_t> o = fresh();
  std::memcpy(o.data() + mwdgt::label, "Label", 5);
  o[mwdgt::style] = 'Z';
  put_le16(o.data() + mwdgt::tab, 7);
  std::memcpy(o.data() + mwdgt::name, "LOST", 4);  // the name is not an overlay field
  pi_merge_mwdgt(t.data(), o.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::text), 6), "Target");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::label), 5), "Label");
  EXPECT_EQ(t[mwdgt::style], 'Z');
  EXPECT_EQ(get_le16(t.data() + mwdgt::tab), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::name), 4), "KEEP");
}

// The word pairs at 712 and 720: taken with their tags when the target's
// is unset or smaller, kept when larger.
TEST(PiWdgt, WordPairsTakeTheLargerWithTheirTags) {
  struct Case {
    uint32_t t1, t2, o1, o2;
    bool taken;
  };
  const Case cases[] = {{0, 0, 5, 1, true}, {3, 9, 5, 1, true}, {5, 1, 5, 2, true}, {5, 2, 5, 1, false},
                        {7, 0, 5, 9, false}, {4, 4, 0, 0, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> t = fresh();
    std::vector<uint8_t> o = fresh();
    put_le32(t.data() + 712, c.t1);
    put_le32(t.data() + 716, c.t2);
    put_le32(o.data() + 712, c.o1);
    put_le32(o.data() + 716, c.o2);
    std::memcpy(o.data() + 728, "TAG", 3);
    pi_merge_mwdgt(t.data(), o.data());
    EXPECT_EQ(get_le32(t.data() + 712), c.taken ? c.o1 : c.t1) << c.t1 << "," << c.t2;
    EXPECT_EQ(get_le32(t.data() + 716), c.taken ? c.o2 : c.t2);
    EXPECT_EQ(std::memcmp(t.data() + 728, "TAG", 3) == 0, c.taken);
  }
}

}  // namespace
