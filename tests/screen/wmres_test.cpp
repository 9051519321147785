// Resource look-ups of the window manager: the reference's type chooses the
// owner's look-up; null references and unknown types find nothing.
#include "screen/internal/wmres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wmclip.h"
#include "screen/internal/wmfe_script.h"
#include "wmfixture.h"

namespace {

// The owners' look-ups: each records what it was asked and answers 1.
std::vector<std::string> g_asked;
uint8_t g_record[kWmResInfoSize + 4];

std::string said(const char* what, const WmResId& id) {
  return std::string(what) + " " + std::to_string(id.handle) + "." + std::to_string(id.number) + "." +
         std::to_string(id.type);
}
int wmres_info(const WmResId& id, uint8_t* out) {
  g_asked.push_back(said("info", id));
  std::memcpy(out, g_record, kWmResInfoSize);
  return 1;
}
uint8_t* wmres_cres(const WmResId& id) {
  g_asked.push_back(said("cres", id));
  return g_record;
}
uint32_t g_capacity = 0;  // what the last data look-up was given
int wmres_get(const WmResId& id, uint8_t* buffer, uint32_t capacity) {
  g_asked.push_back(said("get", id));
  g_capacity = capacity;
  if (capacity < 4) return 0;
  std::memcpy(buffer, "DATA", 4);
  return 1;
}
int wmres_edited_info(const WmResId& id, uint8_t*) {
  g_asked.push_back(said("edited_info", id));
  return 1;
}
int wmres_edited_get(const WmResId& id, uint8_t*, uint32_t capacity) {
  g_asked.push_back(said("edited_get", id));
  g_capacity = capacity;
  return 1;
}
const WmResFns kWmresOwners{wmres_info, wmres_cres, wmres_get, wmres_edited_info, wmres_edited_get};

class WmRes : public WmCallsFixture {
 protected:
  void SetUp() override {
    WmCallsFixture::SetUp();
    g_asked.clear();
    std::memset(g_record, 'R', sizeof g_record);
    ut_dbg[0] = '\0';
    wm_on_resources(&kWmresOwners);
  }
  void TearDown() override {
    wm_on_resources(nullptr);
    WmCallsFixture::TearDown();
  }
};

// Each type reaches its owner's look-up; the compiled record of type 2 is
// nobody's.
TEST_F(WmRes, EachTypeReachesItsOwner) {
  struct Case {
    uint8_t type;
    int info, get;
    bool cres;
    std::vector<std::string> asked;
  } const cases[] = {
      {kWmResModule, 1, 1, true, {"info 7.3.1", "cres 7.3.1", "get 7.3.1"}},
      {kWmResEdited, 1, 1, false, {"edited_info 7.3.2", "edited_get 7.3.2"}},
      {kWmResRecord, 1, 1, true, {"info 7.3.3", "cres 7.3.3", "get 7.3.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    g_asked.clear();
    const WmResId id{7, 3, c.type};
    uint8_t out[kWmResInfoSize + 4];
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(wm_get_res_info(&id, out), c.info);
    EXPECT_EQ(wm_get_cres_info(&id) != nullptr, c.cres);
    g_capacity = 0;
    EXPECT_EQ(wm_get_res(&id, out, sizeof out), c.get);
    EXPECT_EQ(g_capacity, sizeof out);  // the owner is told the buffer's size
    EXPECT_EQ(g_asked, c.asked);
  }
  EXPECT_STREQ(ut_dbg, "");
}

// A null reference, number 0 or handle 0 finds nothing and asks nobody; an
// unknown type is the internal fault with its number.
TEST_F(WmRes, NullReferencesAndUnknownTypesFindNothing) {
  uint8_t out[kWmResInfoSize];
  const WmResId ids[] = {{0, 3, 1}, {7, 0, 1}, {0, 0, 3}};
  for (const WmResId& id : ids) {
    EXPECT_EQ(wm_get_res_info(&id, out), 0);
    EXPECT_EQ(wm_get_cres_info(&id), nullptr);
    EXPECT_EQ(wm_get_res(&id, out, sizeof out), 0);
  }
  EXPECT_EQ(wm_get_res_info(nullptr, out), 0);
  EXPECT_EQ(wm_get_cres_info(nullptr), nullptr);
  EXPECT_EQ(wm_get_res(nullptr, out, sizeof out), 0);
  EXPECT_TRUE(g_asked.empty());
  EXPECT_STREQ(ut_dbg, "");
  for (uint8_t type : {0, 4, 255}) {
    const WmResId id{7, 3, type};
    ut_dbg[0] = '\0';
    EXPECT_EQ(wm_get_res_info(&id, out), 0);
    EXPECT_EQ(std::string(ut_dbg), "Invalid resource ID type(" + std::to_string(type) + ")");
  }
  EXPECT_TRUE(g_asked.empty());
}

// Without owners, and without an image editor, nothing is found.
TEST_F(WmRes, MissingOwnersFindNothing) {
  const WmResFns compiled_only{wmres_info, wmres_cres, wmres_get, nullptr, nullptr};
  wm_on_resources(&compiled_only);
  uint8_t out[kWmResInfoSize];
  const WmResId edited{7, 3, kWmResEdited};
  EXPECT_EQ(wm_get_res_info(&edited, out), 0);
  EXPECT_EQ(wm_get_res(&edited, out, sizeof out), 0);
  wm_on_resources(nullptr);
  const WmResId compiled{7, 3, kWmResRecord};
  EXPECT_EQ(wm_get_res_info(&compiled, out), 0);
  EXPECT_EQ(wm_get_cres_info(&compiled), nullptr);
  EXPECT_TRUE(g_asked.empty());
}

// A widget's slot reads as its handle, number and type.
TEST_F(WmRes, ASlotReadsAsItsReference) {
  uint8_t slot[wdef::kResSlotSize];
  std::memset(slot, 0xEE, sizeof slot);
  put_le32(slot + wdef::res_handle, 0x01020304);
  put_le16(slot + wdef::res_number, 513);
  slot[wdef::res_type] = 3;
  EXPECT_EQ(wm_res_id_at(slot), (WmResId{0x01020304, 513, 3}));
}

// The clipboard of the scripted front end: a text cut to the buffer is
// told by the whole length and a result of 0; an empty one gives 0.
class WmClip : public WmCallsFixture {
 protected:
  void SetUp() override {
    WmCallsFixture::SetUp();
    wm::scr_reset_for_tests();
    com->com_conn = 0;  // the scripted front end
  }
  void TearDown() override {
    com->com_conn = 1;
    wm::scr_reset_for_tests();
    WmCallsFixture::TearDown();
  }
};

TEST_F(WmClip, TheClipboardTellsATextCutToTheBuffer) {
  struct Case {
    size_t size;
    int result;
    std::string copied;
  } const cases[] = {{16, 1, "0123456789"}, {10, 1, "0123456789"}, {4, 0, "0123"}, {0, 0, ""}};
  ASSERT_EQ(wm_write_to_clipboard("0123456789", 10), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    size_t len = 99;
    EXPECT_EQ(wm_read_from_clipboard(buf, c.size, &len), c.result);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(std::string(buf, c.copied.size()), c.copied);
    if (c.size < sizeof buf) {
      EXPECT_EQ(buf[c.size], '#');
    }
  }
  ASSERT_EQ(wm_write_to_clipboard("", 0), 1);
  char buf[4];
  size_t len = 99;
  EXPECT_EQ(wm_read_from_clipboard(buf, sizeof buf, &len), 0);
  EXPECT_EQ(len, 0u);
}

}  // namespace
