// What the image references of the widget tokens read of a resource: the
// image kind, the two numbers and the two stamps' names from the resolved
// record, and a kind-0 resource taking the field's text as its value,
// never past its value buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wmres.h"

namespace {

// One record of 67 + 8 bytes behind handle 9.
std::vector<uint8_t> g_rec;

uint8_t* resref_cres(const WmResId& id) { return id.handle == 9 ? g_rec.data() : nullptr; }
int resref_info(const WmResId& id, uint8_t* out) {
  if (id.handle != 9) return 0;
  std::memcpy(out, g_rec.data(), kWmResInfoSize);
  return 1;
}
const WmResFns kResrefFns{resref_info, resref_cres, nullptr, nullptr, nullptr};

// A record of `slot` with value buffer 8 (data length 7 + 1).
void make_record(uint16_t slot, uint32_t resolved) {
  g_rec.assign(67 + 8, 0);
  put_le16(g_rec.data() + 2, slot);
  put_le32(g_rec.data() + 4, 9000);   // first stamp: day, hundredths
  put_le32(g_rec.data() + 8, 12345);
  put_le32(g_rec.data() + 12, 9001);  // the change stamp
  put_le32(g_rec.data() + 16, 777);
  g_rec[20] = 6;
  put_le32(g_rec.data() + 24, 8);
  put_le32(g_rec.data() + kWmResInfoLen, resolved);
  std::memcpy(g_rec.data() + 62, "ABC01", 5);
  std::memcpy(g_rec.data() + 67, "OLDNAME", 7);
}

class TmnetSrvResRef : public testing::Test {
 protected:
  void SetUp() override { wm_on_resources(&kResrefFns); }
  void TearDown() override { wm_on_resources(nullptr); }
  const TmnetResFns& fns = *tmnet_srv_res_fns();
  const TmnetResRef ref{9, 4, kWmResRecord};
};

TEST_F(TmnetSrvResRef, TheKindNumbersAndNamesComeFromTheRecord) {
  make_record(3, 100);
  TmnetResInfo got;
  ASSERT_EQ(fns.info(ref, &got), 1);
  EXPECT_EQ(got.kind, 3);
  EXPECT_EQ(std::string(got.ap, 3), "ABC");
  EXPECT_EQ(std::string(got.ver, 2), "01");
  EXPECT_EQ(got.no1, 9000);
  EXPECT_EQ(got.no2, 12345);
  uint8_t name1[8], name2[8];
  cv_stamp_name(g_rec.data() + 4, name1);
  cv_stamp_name(g_rec.data() + 12, name2);
  EXPECT_EQ(std::string(got.name1, 8), std::string(reinterpret_cast<char*>(name1), 8));
  EXPECT_EQ(std::string(got.name2, 8), std::string(reinterpret_cast<char*>(name2), 8));
  EXPECT_NE(std::string(got.name1, 8), std::string(got.name2, 8));
  // No data, or no record: no reference.
  make_record(3, 0);
  EXPECT_EQ(fns.info(ref, &got), 0);
  EXPECT_EQ(fns.info({8, 4, kWmResRecord}, &got), 0);
}

TEST_F(TmnetSrvResRef, AKindZeroResourceTakesTheFieldsText) {
  struct Case {
    const char* what;
    uint16_t slot;
    std::string text;
    int result;
    std::string value;  // the value buffer after
  } const cases[] = {
      {"a text that fits", 0, "LOGO", 1, std::string("LOGO\0\0\0\0", 8)},
      {"a text cut to the buffer", 0, "A_VERY_LONG_NAME", 1, std::string("A_VERY_\0", 8)},
      {"an empty text empties the value", 0, "", 1, std::string(8, '\0')},
      {"another kind keeps its value", 1, "LOGO", 0, std::string("OLDNAME\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_record(c.slot, 10);
    EXPECT_EQ(fns.take_field_text(ref, c.text.data(), c.text.size()), c.result);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_rec.data() + 67), 8), c.value);
  }
  EXPECT_EQ(fns.take_field_text({8, 4, kWmResRecord}, "X", 1), 0);
}

}  // namespace
