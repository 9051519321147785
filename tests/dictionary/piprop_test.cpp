// Properties: the property file chosen for an application, the record
// operations (a blank value deletes, a missing property deletes as done, a
// short name finds the blank-filled one), MOVEPROP in both directions of
// the key order, the system application's properties and the language
// defaults read through them.
#include "dictionary/internal/piprop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "dictionary/pidict_fixture.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"

namespace {

class Props : public DictSession {
 protected:
  void SetUp() override {
    DictSession::SetUp();
    piprop_session_start();
  }
  void TearDown() override {
    piprop_session_start();
    DictSession::TearDown();
  }
  // The (new, empty) property file of TST 01.
  static ARB* tst_file() {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DATRIB_FDB(&f, k, s, "TST", "01");
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    EXPECT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) << f.fdb_stat;
    FM_CLOSE(f.fdb_arb, 0);
    ARB* h = pi_get_prop_arb("TST", "01", "   ", com->com_gbl_scope, "TST", "01");
    EXPECT_NE(h, nullptr);
    return h;
  }
  static std::vector<uint8_t> value(const std::string& v) {
    std::vector<uint8_t> out(kPropValueLen, ' ');
    std::memcpy(out.data(), v.data(), v.size());
    return out;
  }
  static const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
  // The value of a property, trailing blanks cut; "(none)" when missing.
  static std::string get(ARB* h, const char* name, const char* prop, const char* kind = "ORDERS") {
    uint8_t v[kPropValueLen];
    if (!pi_get_prop(h, kind, u8(name), std::strlen(name), prop, v)) {
      for (uint8_t b : v) EXPECT_EQ(b, ' ');
      return "(none)";
    }
    std::string s(reinterpret_cast<char*>(v), kPropValueLen);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static int put(ARB* h, const char* name, const char* prop, const std::string& v, const char* kind = "ORDERS") {
    return pi_put_prop(h, kind, u8(name), std::strlen(name), prop, value(v).data());
  }
  // Every record of the file as "name/property=value" lines in key order.
  static std::string all(ARB* h) {
    uint8_t rec[kPropSize];
    std::memset(rec, 0, sizeof rec);
    h->arb_rec = rec;
    h->arb_rlen = h->arb_cur_len = kPropSize;
    h->arb_key_no = 0;
    h->arb_mod = ARB_FIRST;
    std::string out;
    if (!fm_start(h)) return out;
    for (int i = 0; i < 50; ++i) {
      h->arb_rec = rec;
      h->arb_mod = 0;
      if (!fm_rdnxt(h)) break;
      auto field = [&](int off, size_t n) {
        std::string s(reinterpret_cast<char*>(rec + off), n);
        return s.substr(0, s.find_last_not_of(' ') + 1);
      };
      out += field(PROP_NAME, kPropNameLen) + "/" + field(PROP_PROP, kPropPropLen) + "=" +
             field(PROP_VALUE, kPropValueLen) + "\n";
    }
    return out;
  }
};

TEST_F(Props, WrittenRewrittenReadAndDeleted) {
  ARB* h = tst_file();
  EXPECT_EQ(get(h, "1001", "COLOUR"), "(none)");
  EXPECT_EQ(put(h, "1001", "COLOUR", "red"), 1);
  EXPECT_EQ(get(h, "1001", "COLOUR"), "red");
  EXPECT_EQ(put(h, "1001", "COLOUR", "blue"), 1);
  EXPECT_EQ(get(h, "1001", "COLOUR"), "blue");
  EXPECT_EQ(get(h, "1001", "COLOUR", "INVOICES"), "(none)");  // the kind is part of the key
  EXPECT_EQ(pi_del_prop(h, "ORDERS", u8("1001"), 4, "COLOUR"), 1);
  EXPECT_EQ(get(h, "1001", "COLOUR"), "(none)");
  EXPECT_EQ(all(h), "");
}

// A blank value deletes, and deleting what is not there is done.
TEST_F(Props, ABlankPutOfAMissingPropertySucceeds) {
  ARB* h = tst_file();
  EXPECT_EQ(put(h, "1001", "COLOUR", ""), 1);
  EXPECT_EQ(pi_del_prop(h, "ORDERS", u8("1001"), 4, "SIZE"), 1);
  EXPECT_EQ(put(h, "1001", "COLOUR", "red"), 1);
  EXPECT_EQ(put(h, "1001", "COLOUR", ""), 1);
  EXPECT_EQ(all(h), "");
}

// The name is blank-filled to 128 and the property name to 14: a short
// name and a name with its blanks find the same record; a null name is
// the blank name.
TEST_F(Props, AShortNameFindsTheBlankFilledOne) {
  ARB* h = tst_file();
  std::string padded = "1001" + std::string(60, ' ');
  ASSERT_EQ(pi_put_prop(h, "ORDERS  ", u8(padded.data()), padded.size(), "COLOUR        ", value("red").data()), 1);
  EXPECT_EQ(get(h, "1001", "COLOUR"), "red");
  ASSERT_EQ(pi_put_prop(h, "ORDERS", nullptr, 0, "COLOUR", value("none").data()), 1);
  EXPECT_EQ(get(h, "", "COLOUR"), "none");
  uint8_t v[kPropValueLen];
  EXPECT_EQ(pi_get_prop(h, "ORDERS", u8("anything"), 0, "COLOUR", v), 1);
  EXPECT_EQ(v[0], 'n');
}

TEST_F(Props, WithoutAHandleNothingIsFoundOrKept) {
  uint8_t v[kPropValueLen];
  std::memset(v, 'x', sizeof v);
  EXPECT_EQ(pi_get_prop(nullptr, "ORDERS", u8("1"), 1, "P", v), 0);
  EXPECT_EQ(v[0], ' ');
  EXPECT_EQ(put(nullptr, "1", "P", "v"), 0);
  EXPECT_EQ(pi_del_prop(nullptr, "ORDERS", u8("1"), 1, "P"), 0);
  EXPECT_EQ(pi_move_prop(nullptr, "ORDERS", u8("2"), 1, "", u8("1")), 0);
}

// Every property of the object moves, whether the new name sorts after or
// before the old one; other objects stay.
TEST_F(Props, MovePropMovesEveryPropertyEitherWay) {
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"B", "C"}, Case{"B", "A"}}) {
    DictSession::TearDown();
    DictSession::SetUp();
    piprop_session_start();
    ARB* h = tst_file();
    for (const char* p : {"P1", "P2", "P3", "P4"}) ASSERT_EQ(put(h, c.from, p, std::string("v") + p), 1);
    ASSERT_EQ(put(h, "X", "P1", "other"), 1);
    EXPECT_EQ(pi_move_prop(h, "ORDERS", u8(c.to), 1, "", u8(c.from)), 1) << c.to;
    std::string want = std::string(c.to) + "/P1=vP1\n" + c.to + "/P2=vP2\n" + c.to + "/P3=vP3\n" + c.to +
                       "/P4=vP4\nX/P1=other\n";
    EXPECT_EQ(all(h), want) << c.from << " to " << c.to;
  }
}

// From the property named on: the ones before it stay.
TEST_F(Props, MovePropStartsAtTheNamedProperty) {
  ARB* h = tst_file();
  for (const char* p : {"P1", "P2", "P3"}) ASSERT_EQ(put(h, "B", p, p), 1);
  EXPECT_EQ(pi_move_prop(h, "ORDERS", u8("C"), 1, "P2", u8("B")), 1);
  EXPECT_EQ(all(h), "B/P1=P1\nC/P2=P2\nC/P3=P3\n");
}

// A move onto a name that has the property already fails with the file's
// status.
TEST_F(Props, MovePropOntoAnExistingPropertyFails) {
  ARB* h = tst_file();
  ASSERT_EQ(put(h, "B", "P1", "b"), 1);
  ASSERT_EQ(put(h, "C", "P1", "c"), 1);
  EXPECT_EQ(pi_move_prop(h, "ORDERS", u8("C"), 1, "", u8("B")), 0);
  EXPECT_EQ(h->arb_stat, uint32_t(FI_DUP_KEY));
}

// The handle's own record area is left as it was.
TEST_F(Props, TheHandlesRecordAreaIsKept) {
  ARB* h = tst_file();
  uint8_t mine[kPropSize];
  h->arb_rec = mine;
  h->arb_rlen = kPropSize;
  ASSERT_EQ(put(h, "1", "P", "v"), 1);
  EXPECT_EQ(get(h, "1", "P"), "v");
  EXPECT_EQ(h->arb_rec, mine);
}

// The cache hands out one handle per application, version and database.
TEST_F(Props, TheFileIsOpenedOnceASession) {
  ARB* h = tst_file();
  EXPECT_EQ(pi_get_prop_arb("TST", "01", "   ", com->com_gbl_scope, "TST", "01"), h);
  EXPECT_EQ(pi_get_prop_arb("TST", "01", nullptr, com->com_gbl_scope, "TST", "01"), h);
  // A database's copy is another file, with a handle of its own.
  ARB* d = pi_get_prop_arb("TST", "01", "DB9", com->com_gbl_scope, "TST", "01");
  EXPECT_NE(d, h);
  if (d != nullptr) {
    EXPECT_EQ(std::string(fm_path(d)->path_db, 3), "DB9");
  }
  // A system application has no database copies.
  ARB* z = pi_get_prop_arb("0XY", "01", "DB9", com->com_gbl_scope, "0XY", "01");
  if (z != nullptr) {
    EXPECT_EQ(std::string(fm_path(z)->path_src_ap, 3), "0XY");
  }
}

// The property file asked for one application on behalf of two compiled
// applications is each one's own: the cache keys its handles by the
// source application and version as well.
TEST_F(Props, EachSourceApplicationHasItsOwnFile) {
  for (const char* ap : {"TST", "UVW"}) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DATRIB_FDB(&f, k, s, ap, "01");
    ASSERT_TRUE(FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) << f.fdb_stat;
    FM_CLOSE(f.fdb_arb, 0);
  }
  ARB* tst = pi_get_prop_arb("0AD", "00", "   ", com->com_gbl_scope, "TST", "01");
  ARB* uvw = pi_get_prop_arb("0AD", "00", "   ", com->com_gbl_scope, "UVW", "01");
  ASSERT_NE(tst, nullptr);
  ASSERT_NE(uvw, nullptr);
  EXPECT_NE(tst, uvw);
  EXPECT_EQ(std::string(fm_path(tst)->path_src_ap, 3), "TST");
  EXPECT_EQ(std::string(fm_path(uvw)->path_src_ap, 3), "UVW");
  EXPECT_EQ(pi_get_prop_arb("0AD", "00", "   ", com->com_gbl_scope, "TST", "01"), tst);
}

TEST_F(Props, SystemApplicationProperties) {
  std::vector<uint8_t> r = blanks(kPropSize, {{PROP_KIND, "USER    "}, {PROP_NAME, "ME "},
                                             {PROP_PROP, "DEF LANG ID   "}, {PROP_VALUE, "FRA"}});
  put_record("ATRIBUTE", r);
  uint8_t out[5];
  EXPECT_EQ(pi_get_sa_prop("USER", u8("ME "), 3, "DEF LANG ID", out, sizeof out), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "FRA  ");
  EXPECT_EQ(pi_get_sa_prop("USER", u8("YOU"), 3, "DEF LANG ID", out, sizeof out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "     ");
}

// The language defaults read the "DEF LANG ID" properties: the user's
// before the system's.
TEST_F(Props, TheLanguageDefaultsReadTheProperties) {
  std::memcpy(com->com_user_id, "ME ", 3);
  piexec_reset_for_tests();
  put_record("ATRIBUTE", blanks(kPropSize, {{PROP_KIND, "SYSPARM "}, {PROP_PROP, "DEF LANG ID"},
                                            {PROP_VALUE, "DEU"}}));
  PCB key{};
  invoc_name(key.invoc, "TST", "01", PT_SUBR, "X", 'k');
  dflt_lang(&key, nullptr, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.lang), 3), "DEU");
  piexec_reset_for_tests();
  put_record("ATRIBUTE", blanks(kPropSize, {{PROP_KIND, "USER    "}, {PROP_NAME, "ME "},
                                            {PROP_PROP, "DEF LANG ID"}, {PROP_VALUE, "FRA"}}));
  dflt_lang(&key, nullptr, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.lang), 3), "FRA");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_lang), 3), "FRA");
  piexec_reset_for_tests();
}

}  // namespace
