// The token lists of coded elements come from the TOKEN design file of the
// application: one list's records in value order, nothing of a list whose
// name merely begins the same, the identity stamps of its ELEMENT record,
// and no tokens (never a failure of the caller) when the file is missing
// or a record is damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fmtoken.h"
#include "filemgr/internal/macros.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "support/fmdata.h"

namespace {

// COLOUR's list written out of value order, a list COLOURS whose name
// begins with COLOUR, and a domain list of the same name.
const char* const kTokenDictionary = R"(
file TOKEN 0XY 01
rec 0=u8:1 1=COLOUR 24=u32:3 28=Blue
rec 0=u8:1 1=COLOURS 24=u32:2 28=Other
rec 0=u8:1 1=COLOUR 24=u32:1 28=Red
rec 0=u8:0 1=COLOUR 24=u32:2 28=Domain
rec 0=u8:1 1=COLOUR 24=u32:2 28=Green
element 0XY 01 COLOUR work=1 number=41 len=4 type=5 digits=9 id=9001,17 changed=9002,18 28=COLOUR 578=u16:10
)";

std::vector<uint8_t> name22(const char* n) {
  std::vector<uint8_t> v(22, ' ');
  std::memcpy(v.data(), n, std::strlen(n));
  return v;
}

struct Loaded {
  int result = -1;
  std::vector<CvTokenItem> tokens;
  uint8_t stamps[16] = {};
  std::string text(size_t i) const {
    std::string t(reinterpret_cast<const char*>(tokens[i].text), kTokTextLen);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

Loaded load(const char* ap, uint8_t kind, const char* name) {
  Loaded l;
  auto n = name22(name);
  l.result = fm_token_source(reinterpret_cast<const uint8_t*>(ap), reinterpret_cast<const uint8_t*>("01"), kind,
                             n.data(), &l.tokens, l.stamps);
  return l;
}

class TokenSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    fm_token_reset();
  }
  // The dictionary files close before the file manager's tables go.
  void TearDown() override { fm_token_close(); }
  FmDataDir data{true};
};

TEST_F(TokenSource, OneListInValueOrderWithItsElementStamps) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(kTokenDictionary, &err), 1) << err;
  Loaded l = load("0XY", 1, "COLOUR");
  ASSERT_EQ(l.result, 1);
  ASSERT_EQ(l.tokens.size(), 3u);
  const char* texts[] = {"Red", "Green", "Blue"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l.tokens[i].value, i + 1);
    EXPECT_EQ(l.text(i), texts[i]);
  }
  EXPECT_EQ(get_le32(l.stamps), 9001u);
  EXPECT_EQ(get_le32(l.stamps + 4), 17u);
  EXPECT_EQ(get_le32(l.stamps + 8), 9002u);
  EXPECT_EQ(get_le32(l.stamps + 12), 18u);

  // The other lists of the same file, read through the handles kept open.
  Loaded other = load("0XY", 1, "COLOURS");
  ASSERT_EQ(other.tokens.size(), 1u);
  EXPECT_EQ(other.text(0), "Other");
  Loaded dom = load("0XY", 0, "COLOUR");
  ASSERT_EQ(dom.tokens.size(), 1u);
  EXPECT_EQ(dom.text(0), "Domain");
}

TEST_F(TokenSource, MissingTokenFileGivesNoTokens) {
  Loaded l = load("0QQ", 1, "COLOUR");
  EXPECT_EQ(l.result, 0);
  EXPECT_TRUE(l.tokens.empty());
  // The next application is tried afresh.
  std::string err;
  ASSERT_EQ(mkdata_load_text(kTokenDictionary, &err), 1) << err;
  EXPECT_EQ(load("0XY", 1, "COLOUR").tokens.size(), 3u);
}

// A TOKEN file that holds a record shorter than a whole one (written, and
// kept open, as a file of variable length, so the reads see each record's
// own length): the short record of the list is left out, the whole ones
// are read.
TEST_F(TokenSource, ShortRecordIsRefused) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DTOKEN_FDB(&f, k, s, "0XY", "01");
  f.fdb_var = 1;
  ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15), 1)
      << f.fdb_stat;
  ARB* arb = f.fdb_arb;
  auto put = [&](uint32_t value, const char* text, uint16_t len) {
    std::vector<uint8_t> rec(kDtokenSize, ' ');
    rec[dtok_off::kind] = 1;
    std::memcpy(rec.data() + dtok_off::name, "COLOUR", 6);
    put_le32(rec.data() + dtok_off::value, value);
    std::memcpy(rec.data() + dtok_off::text, text, std::strlen(text));
    arb->arb_rec = rec.data();
    arb->arb_rlen = len;
    arb->arb_cur_len = len;
    arb->arb_key_no = 0;
    arb->arb_mod = 0;
    return fm_write(arb);
  };
  ASSERT_EQ(put(1, "Red", kDtokenSize), 1) << arb->arb_stat;
  ASSERT_EQ(put(2, "Green", 30), 1) << arb->arb_stat;
  ASSERT_EQ(put(3, "Blue", kDtokenSize), 1) << arb->arb_stat;

  Loaded l = load("0XY", 1, "COLOUR");
  ASSERT_EQ(l.tokens.size(), 2u);
  EXPECT_EQ(l.text(0), "Red");
  EXPECT_EQ(l.text(1), "Blue");
  fm_token_close();
  arb->arb_mod = 0;
  EXPECT_EQ(fm_close(arb), 1);
}

}  // namespace
