// Element descriptions from dictionary records (cv_bld_sitm), the
// conversion block of an element (cv_get_cnv) and option names from the
// token group "OPT" (ut_get_opt).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/internal/cnv.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/delem.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "session/sesrec.h"
#include "foundation/internal/ut.h"

namespace {

// An ELEMENT record: blank texts, no key, one occurrence.
std::vector<uint8_t> element(const char* name, uint8_t type, uint16_t len) {
  using namespace delem_off;
  // Bytes that are not set below stay binary zero, so lengths, bounds and flags are off until a
  // test fills them in. The text fields need blanks instead, because blank is what counts as "not
  // given" for a mask or an initial value.
  std::vector<uint8_t> r(kDelemSize, 0);
  put_text(r.data() + delem_off::name, kNameLen, name);
  put_text(r.data() + tok_name, kNameLen, "");
  put_le16(r.data() + length, len);
  r[delem_off::type] = type;
  std::memset(r.data() + init_val, ' ', kTextLen);
  std::memset(r.data() + null_val, ' ', kNullLen);
  std::memset(r.data() + st_mask, ' ', kTextLen);
  std::memset(r.data() + ds_mask, ' ', kTextLen);
  r[pad] = ' ';
  r[sign] = '0';
  return r;
}

// Sets one text field of a record already built. The offset plus n must lie inside the vector, as
// nothing here checks it.
void set_text(std::vector<uint8_t>& r, size_t off, size_t n, const char* text) { put_text(r.data() + off, n, text); }

// Reads a 60-byte mask field, which has no terminator, and drops its trailing blanks. For an
// all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string mask_of(const uint8_t* m) {
  std::string s(reinterpret_cast<const char*>(m), 60);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The records the date masks come from.
std::vector<uint8_t> g_dap, g_sysparm;
// An empty vector stands for a record that does not exist, so a test removes the record with
// clear(). A record full of blanks is a different case: it exists but gives no mask.
const uint8_t* test_dap(const char*, const char*) { return g_dap.empty() ? nullptr : g_dap.data(); }
const uint8_t* test_sysparm() { return g_sysparm.empty() ? nullptr : g_sysparm.data(); }

// The token lists: "OPT" of 0LA and "COLOURS" of ABC.
std::vector<std::string> g_asked;
// Stands in for the dictionary and logs each request as application, version, kind and trimmed
// name run together: "ABC010COLOURS" is ABC, 01, kind 0, COLOURS. The tests use the log to count
// loads. A name it does not know still returns 1, with no tokens added.
int dictionary(const uint8_t* ap, const uint8_t* ver, uint8_t kind, const uint8_t* name, std::vector<CvTokenItem>* out,
               uint8_t*) {
  std::string n(reinterpret_cast<const char*>(name), 22);
  g_asked.push_back(std::string(reinterpret_cast<const char*>(ap), 3) + std::string(reinterpret_cast<const char*>(ver), 2) +
                    char('0' + kind) + n.substr(0, n.find_last_not_of(' ') + 1));
  auto add = [out](uint32_t v, const char* t) {
    CvTokenItem i{};
    i.value = v;
    put_text(i.text, 30, t);
    out->push_back(i);
  };
  // The name is padded with blanks to 22 bytes, so comparing the blank after "OPT" as well keeps a
  // longer name with the same beginning from matching.
  if (n.compare(0, 4, "OPT ") == 0) {
    add(259, "HELP");
    add(278, "CANCEL");
    add(300, "GO AND SAVE");
  } else if (n.compare(0, 8, "COLOURS ") == 0) {
    add(1, "RED");
    add(2, "GREEN");
  }
  return 1;
}

// Gives each test the token lists and date mask records above in place of the session's own, and
// an empty fault text, so that a test can tell which fault, if any, its own calls raised.
class CvSitm : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // internal faults come back without the console
    ut_dbg[0] = '\0';
    cv_reset_for_tests();
    cv_set_token_source(dictionary);
    cv_on_records({test_dap, test_sysparm});
    // Both records exist but are blank, so by default neither gives a date mask. The sizes leave
    // room for the 60-byte masks the tests write at 188 and 248.
    g_dap.assign(324, ' ');
    g_sysparm.assign(608, ' ');
    g_asked.clear();
  }
  void TearDown() override {
    cv_set_token_source(nullptr);
    // Puts the session's own record readers back, since the hooks outlive the fixture and later
    // tests would otherwise read these vectors.
    cv_on_records({ses_dap, ses_dsysparm});
    com->com_conn = 0;
  }
  uint8_t cnv[kCnvSize];
};

// With no item the position and size take defaults: one row and a width of 32767. The element
// names no token list, so tok_kind is 255 and tok_name holds the element's own name, padded to 22.
// The application comes from the argument.
TEST_F(CvSitm, ElementWithoutItem) {
  auto el = element("NAME", kElemAlpha, 25);
  el[delem_off::align] = 3;
  el[delem_off::wrap] = '1';
  el[delem_off::pad] = '_';
  el[delem_off::lower] = '1';
  set_text(el, delem_off::st_mask, 60, "XXX-XX");
  cv_elem e;
  ASSERT_EQ(cv_bld_sitm(&e, el.data(), nullptr, "ABC", "01"), 1);
  EXPECT_EQ(e.type, kElemAlpha);
  EXPECT_EQ(e.int_len, 25);
  EXPECT_EQ(e.align, 3);
  EXPECT_EQ(e.wrap, 1);
  EXPECT_EQ(e.fill, '_');
  EXPECT_EQ(e.input_code, '1');
  EXPECT_EQ(e.text_mode, 1);
  EXPECT_EQ(e.rows, 1);
  EXPECT_EQ(e.width, 32767);
  EXPECT_EQ(e.blank_ok, 1);
  EXPECT_EQ(e.mask_as_given, 1);
  EXPECT_EQ(e.tok_kind, 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.tok_name), 22), "NAME                  ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.ap), 3), "ABC");
  // No display mask anywhere: the storage mask is shown.
  EXPECT_EQ(mask_of(e.ds_mask), "XXX-XX");
}

// The search order is item, element, application record, system parameters, then a built-in mask.
// Each row blanks one more source, so the next one must show through. The second row passes an
// item whose mask is blank, which must count the same as no item.
TEST_F(CvSitm, DisplayMaskComesFromTheFirstThatGivesOne) {
  struct Case {
    const char* item;     // the item's mask (null: no item)
    const char* element;  // the element's display mask
    const char* dap;      // the application's date mask
    const char* sysparm;  // the system's
    const char* shown;
  } cases[] = {
      {"DD.MM.YY", "YY/MM/DD", "APPMASK", "SYSMASK", "DD.MM.YY"},
      {"", "YY/MM/DD", "APPMASK", "SYSMASK", "YY/MM/DD"},
      {nullptr, "", "APPMASK", "SYSMASK", "APPMASK"},
      {nullptr, "", "", "SYSMASK", "SYSMASK"},
      {nullptr, "", "", "", "06/05/8877 44:33:22.11 am"},
  };
  for (const Case& c : cases) {
    auto el = element("BORN", kElemDateBg, 8);
    set_text(el, delem_off::ds_mask, 60, c.element);
    put_text(g_dap.data() + 188, 60, c.dap);
    put_text(g_sysparm.data() + 248, 60, c.sysparm);
    std::vector<uint8_t> it(kDitmSize, ' ');
    if (c.item) set_text(it, ditm_off::mask, 60, c.item);
    cv_elem e;
    cv_bld_sitm(&e, el.data(), c.item ? it.data() : nullptr, "ABC", "01");
    EXPECT_EQ(mask_of(e.ds_mask), c.shown) << c.shown;
  }
  // Blank masks in records that exist are not a fault, even when the built-in mask has to be used.
  EXPECT_STREQ(ut_dbg, "");
  // Without an application record the fault is reported and the system
  // parameters still give the mask.
  g_dap.clear();
  put_text(g_sysparm.data() + 248, 60, "SYSMASK");
  auto el = element("BORN", kElemDateBg, 8);
  cv_elem e;
  cv_bld_sitm(&e, el.data(), nullptr, "ABC", "01");
  EXPECT_EQ(mask_of(e.ds_mask), "SYSMASK");
  EXPECT_STREQ(ut_dbg, "cv_bld_sitm - missing dap");
}

// What the item gives wins over the defaults and the arguments: its application XYZ replaces the
// ABC passed in. The character flags '0' and '1' come out as the numbers 0 and 1.
TEST_F(CvSitm, ItemGivesPositionSizeAndFlags) {
  auto el = element("AMOUNT", kElemPacked, 8);
  std::vector<uint8_t> it(kDitmSize, ' ');
  put_le32(it.data() + ditm_off::row, 3);
  put_le32(it.data() + ditm_off::col, 12);
  put_le32(it.data() + ditm_off::rows, 1);
  put_le32(it.data() + ditm_off::width, 32767);
  set_text(it, ditm_off::ap, 3, "XYZ");
  it[ditm_off::bwz] = '0';
  it[ditm_off::blank_ok] = '1';
  set_text(it, ditm_off::mask, 60, "ZZ9.99");
  cv_elem e;
  cv_bld_sitm(&e, el.data(), it.data(), "ABC", "01");
  EXPECT_EQ(e.row, 3);
  EXPECT_EQ(e.col, 12);
  EXPECT_EQ(e.rows, 1);
  EXPECT_EQ(e.width, 32767);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e.ap), 3), "XYZ");
  EXPECT_EQ(e.bwz, 0);
  EXPECT_EQ(e.blank_ok, 1);
  EXPECT_EQ(e.mask_as_given, 0);
  EXPECT_EQ(e.zero_supp, 1);  // blank initial value, blank-when-zero "0"
  EXPECT_EQ(mask_of(e.ds_mask), "ZZ9.99");
}

// A token length in the element turns it into an alpha field whatever its stored type, while
// int_len keeps the stored length: the binary row stays at 4. The validate flag decides tok_valid
// for alpha elements only; the binary row has '0' and is still validated.
TEST_F(CvSitm, CodedValuesMakeAnAlphaOfTheTokenList) {
  struct Case {
    uint8_t type;
    uint16_t len;
    char validate;
    uint8_t tok_text, tok_valid;
  } cases[] = {{kElemAlpha, 6, '1', 1, 1}, {kElemAlpha, 6, '0', 1, 0}, {kElemBinary, 4, '0', 0, 1}};
  for (const Case& c : cases) {
    auto el = element("COLOUR", c.type, c.len);
    put_le16(el.data() + delem_off::tok_len, 10);
    set_text(el, delem_off::tok_name, 22, "COLOURS");
    el[delem_off::validate] = uint8_t(c.validate);
    cv_elem e;
    cv_bld_sitm(&e, el.data(), nullptr, "ABC", "01");
    EXPECT_EQ(e.type, kElemAlpha) << int(c.type);
    EXPECT_EQ(e.int_len, c.len);
    EXPECT_EQ(e.tok_kind, 0);
    EXPECT_EQ(e.tok_disp_len, 10);
    EXPECT_EQ(e.tok_text, c.tok_text) << int(c.type);
    EXPECT_EQ(e.tok_valid, c.tok_valid) << int(c.type) << c.validate;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e.tok_name), 7), "COLOURS");
  }
}

TEST_F(CvSitm, ConversionBlockOfEachClass) {
  // The date element has no mask of its own, so this one is used, and its 10 characters give the
  // width expected below, not the stored length of 8.
  put_text(g_dap.data() + 188, 60, "0807-06-05");
  struct Case {
    const char* what;
    std::vector<uint8_t> el;
    uint8_t type;
    uint32_t width;
  };
  // The width of a number follows its display mask: "ZZZZ9" gives 5, though 4 bytes are stored.
  auto num = element("COUNT", kElemBinary, 4);
  num[delem_off::hi] = 5;
  num[delem_off::sign] = '1';
  set_text(num, delem_off::ds_mask, 60, "ZZZZ9");
  auto date = element("BORN", kElemDateBg, 8);
  date[delem_off::hi] = 8;
  date[delem_off::lo] = 5;
  Case cases[] = {
      {"alpha", element("NAME", kElemAlpha, 20), kElemAlpha, 20},
      {"date", date, kElemDateBg, 10},
      {"numeric", num, kElemBinary, 5},
      {"logic", element("OK", kElemLogic, 1), kElemLogic, 1},
  };
  for (const Case& c : cases) {
    // Stops at the first failure, since the checks after it read the block this call fills.
    ASSERT_EQ(cv_get_cnv(cnv, c.el.data(), "ABC", "01"), 1) << c.what << " " << cv_status(cnv);
    EXPECT_EQ(cnv[cnv_off::type], c.type) << c.what;
    EXPECT_EQ(get_le32(cnv + cnv_off::width), c.width) << c.what;
    EXPECT_EQ(cv_status(cnv), kCvOk) << c.what;
  }
  // A substring cannot be described.
  EXPECT_EQ(cv_get_cnv(cnv, element("PART", kElemSubstr, 4).data(), "ABC", "01"), 0);
  EXPECT_EQ(cv_status(cnv), kCvBadType);
  // The refused substring is reported through the return value and the block's status, not as an
  // internal fault.
  EXPECT_STREQ(ut_dbg, "");
}

TEST_F(CvSitm, ConversionBlockLoadsTheTokenList) {
  auto el = element("COLOUR", kElemAlpha, 6);
  put_le16(el.data() + delem_off::tok_len, 6);
  set_text(el, delem_off::tok_name, 22, "COLOURS");
  ASSERT_EQ(cv_get_cnv(cnv, el.data(), "ABC", "01"), 1);
  // The block keeps the number of the loaded group, not the tokens. Loading the same list again
  // must give the same number, and value 2 is then looked up through it.
  uint32_t group = get_le32(cnv + cnv_off::alp_tok_grp);
  ASSERT_EQ(g_asked, std::vector<std::string>{"ABC010COLOURS"});
  EXPECT_EQ(group, cv_load_token("ABC", "01", 0, cnv + cnv_off::alp_tok_name));
  const uint8_t* green = cv_get_token(uint16_t(group), nullptr, 2, 0);
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(green + tok_off::text), 5), "GREEN");
}

// One function works both ways: a null text turns a code into a name, and a text with its length
// gives the code. The order of the calls matters, because the unknown code 12345 returns the name
// found just before it.
TEST_F(CvSitm, OptionNamesAndCodes) {
  EXPECT_STREQ(ut_get_opt(nullptr, 0, 300), "GO AND SAVE");
  EXPECT_EQ(g_asked, std::vector<std::string>{"0LA000OPT"});
  EXPECT_STREQ(ut_get_opt(nullptr, 0, 278), "CANCEL");
  // A code without a token leaves the last name.
  EXPECT_STREQ(ut_get_opt(nullptr, 0, 12345), "CANCEL");
  EXPECT_EQ(ut_get_opt("HELP", 4, 0), 259);
  // The length of 13 takes in two trailing blanks, which must not stop the match with the
  // 11-character name.
  EXPECT_EQ(ut_get_opt("GO AND SAVE  ", 13, 0), 300);
  // An unknown name gives 278, the code of CANCEL. It is not left over from the call before, which
  // gave 300.
  EXPECT_EQ(ut_get_opt("NOTHING", 7, 0), 278);
  EXPECT_EQ(g_asked.size(), 1u);  // the group is loaded once
}

}  // namespace
