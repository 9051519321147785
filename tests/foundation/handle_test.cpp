// The quiet look-up of a handle table: the interpreter's register loads
// read a relocated operand through it on every run and hand anything that
// is not a live handle to the reporting look-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"

namespace {

TEST(HandleFind, GivesTheLivePointerAndNullForAnythingElseWithoutAReport) {
  uint8_t a = 1, b = 2, c = 3;
  HandleTable<uint8_t> t("test");
  uint32_t ha = t.put(&a), hb = t.put(&b);
  t.release(hb);
  uint32_t hc = t.put(&c);  // takes b's slot with the next generation
  constexpr uint32_t kIndex = HandleTable<uint8_t>::kIndexMask;
  struct Case {
    const char* what;
    uint32_t h;
    uint8_t* want;
  } cases[] = {
      {"live", ha, &a},
      {"live in a reused slot", hc, &c},
      {"null", 0, nullptr},
      {"stale: the slot's earlier generation", hb, nullptr},
      {"forged: an index past the table", (ha & ~kIndex) | 7, nullptr},
      {"forged: index 0 with a generation", 1u << HandleTable<uint8_t>::kIndexBits, nullptr},
      {"forged: a generation the slot never had", (ha & kIndex) | (77u << HandleTable<uint8_t>::kIndexBits), nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::strcpy(ut_dbg, "untouched");
    EXPECT_EQ(t.find(k.h), k.want);
    EXPECT_STREQ(ut_dbg, "untouched");  // find never reports
    if (k.want != nullptr) {
      EXPECT_EQ(t.get(k.h), k.want);
    }
  }
}

}  // namespace
