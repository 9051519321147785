// The selection compile through the driver: a child's constraint tables
// and key coverage from its SELECT records, and a QUERY process's QSLCT
// and QSORT records with the errors of refused ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pcselrec.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "support/tokens.h"
#include "pcfrm_fixture.h"

namespace {

std::string text_hex(const std::string& s) { return hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The SELECT and SORT design files of TST 01 and a file LINES whose key 1
// (a group LKEY without duplicates) has three segments L-ORD, L-LINE and
// L-PART, the last a token field of the list STATUSES.
constexpr char kSlctFiles[] =
    "file SYSDIR\n"
    "rec 0=\"   \" 3=TST 6=01 8=SELECT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:97\n"
    "rec 0=\"   \" 3=TST 6=01 8=SORT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:98\n"
    "filedef TST 01 LINES rlen=30 number=5000011 number2=5000012 struct=9000,2 keys=2 "
    "232=u32:1 236=u32:5 116=u32:7 120=u32:8 172=u32:0 176=u32:0\n"
    "element TST 01 LKEY file=LINES seq=1 number=5000011 kind=2 offset=0 len=10 keytype=1 keyno=1 "
    "28=L-PART 191=+ 192=0 94=u8:0\n"
    "element TST 01 L-ORD file=LINES seq=2 number=5000011 offset=0 len=4 300=u16:50 191=+ 94=u8:0\n"
    "element TST 01 L-LINE file=LINES seq=3 number=5000011 offset=4 len=4 300=u16:51 191=+ 94=u8:0\n"
    "element TST 01 L-PART file=LINES seq=4 number=5000011 offset=8 len=2 300=u16:52 191=+ 94=u8:0 "
    "28=STATUSES 578=u16:10\n"
    "element TST 01 L-NOTE file=LINES seq=5 number=5000011 offset=10 len=20 keytype=1 keyno=2 "
    "300=u16:53 191=+ 192=1 94=u8:0\n";

std::string picking(const std::string& selects, const std::string& child_extras = "") {
  return std::string(kDict) + kSlctFiles + "process TST 01 MENU PICK stamp=9000,500\nfile FRAME TST 01\n" +
         frame_line(PT_MENU, "PICK", 1, 1) + "file CHILD TST 01\n" +
         child_line(PT_MENU, "PICK", 1, 1, 0, 0, 1, PT_INPUT, "LINESIN", child_extras) + "file SELECT TST 01\n" +
         selects;
}

// The token list STATUSES: 2 "OPEN", 3 "SHIPPED".
int status_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t*, std::vector<CvTokenItem>* tokens,
                  uint8_t*) {
  tokens->push_back(token_item(2, "OPEN"));
  tokens->push_back(token_item(3, "SHIPPED"));
  return 1;
}

class PcSelRec : public PcFrmTest {
 protected:
  void SetUp() override {
    PcFrmTest::SetUp();
    if (HasFatalFailure()) return;
    prev_ = cv_set_token_source(status_tokens);
  }
  void TearDown() override {
    cv_set_token_source(prev_);
    PcFrmTest::TearDown();
  }
  std::vector<uint8_t> cnst(uint32_t ref, size_t len) {
    const uint8_t* r = rec_at(pc.sub[PCS_CNST], ref);
    EXPECT_NE(r, nullptr) << ref;
    return r != nullptr ? std::vector<uint8_t>(r, r + len) : std::vector<uint8_t>(len, 0);
  }
  CvTokenSource prev_ = nullptr;
};

// Three constants on the three segments of key 1: the ranges in field
// order, the constants' references and running offsets, key 1 covered.
// Without L-LINE no key is covered.
TEST_F(PcSelRec, ConstantsOnEverySegmentCoverKeyOne) {
  struct Case {
    bool all;
    uint32_t count, len;
    uint8_t key, covered;
  };
  for (const Case& k : {Case{true, 3, 10, 1, 1}, Case{false, 2, 6, 255, 0}}) {
    SCOPED_TRACE(k.all);
    TearDown();
    SetUp();
    design(picking(select_line(1, "TST", "L-PART", 0, "   ", "3") +
                   (k.all ? select_line(2, "TST", "L-LINE", 0, "   ", "0007") : "") +
                   select_line(3, "TST", "L-ORD", 0, "   ", "A001", "48=1")));
    ASSERT_EQ(compile(PT_MENU, "PICK"), 1) << get_le32(pc.em + EM_ERRNO);
    EXPECT_TRUE(errors().empty());
    auto kids = recs(PCS_CCHLD, kCchldSize);
    ASSERT_EQ(kids.size(), 1u);
    const uint8_t* c = kids[0].data();
    EXPECT_EQ(get_le32(c + CCHLD_CNS_CNT), k.count);
    EXPECT_EQ(get_le32(c + CCHLD_CNS_LEN), k.len);
    EXPECT_EQ(c[CCHLD_COVERED], k.covered);
    EXPECT_EQ(c[CCHLD_KEY], k.key);
    EXPECT_EQ(bytes(c + CCHLD_FI_AP, 3), "TST");
    EXPECT_EQ(get_le32(c + CCHLD_FI_AREA), 5000011u);
    EXPECT_EQ(c[CCHLD_CASCADE] & kCchldCascCns, kCchldCascCns);  // L-ORD's switch
    uint32_t rref = get_le32(c + CCHLD_RANGES), aref = get_le32(c + CCHLD_ARGS);
    EXPECT_EQ(aref, rref + 1);
    // Ranges: (50, 0, 4) [(51, 4, 4)] (52, 8, 2) in 8-byte slots.
    std::string ranges = k.all ? "320000000400" "330004000400" "340008000200" "000000000000"
                               : "320000000400" "340008000200" "00000000";
    EXPECT_EQ(hex(cnst(rref, 8 * k.count).data(), 8 * k.count), ranges);
    // Arguments: running offset, source offset 0, constant reference,
    // kind 0, length, switch.
    auto args = cnst(aref, 16 * k.count);
    std::vector<uint32_t> at, len, sw;
    for (uint32_t i = 0; i < k.count; ++i) {
      const uint8_t* a = args.data() + 16 * i;
      at.push_back(get_le16(a + CNS_ARG_AT));
      len.push_back(get_le16(a + CNS_ARG_LEN));
      sw.push_back(a[CNS_ARG_SW]);
      EXPECT_EQ(a[CNS_ARG_KIND], 0);
      EXPECT_EQ(get_le16(a + CNS_ARG_SRC), 0);
    }
    EXPECT_EQ(bytes(cnst(get_le32(args.data() + CNS_ARG_REF), 4).data(), 4), "A001");
    if (k.all) {
      EXPECT_EQ(at, (std::vector<uint32_t>{0, 4, 8}));
      EXPECT_EQ(len, (std::vector<uint32_t>{4, 4, 2}));
      EXPECT_EQ(sw, (std::vector<uint32_t>{1, 0, 0}));
      EXPECT_EQ(bytes(cnst(get_le32(args.data() + 16 + CNS_ARG_REF), 4).data(), 4), "0007");
    }
  }
}

// The cascade switches of a child (CHILD bytes 114, 115) with and without
// a constraint carrying its switch: a change cascades only where both the
// change switch and a switched constraint are there, a deletion wherever
// the delete switch is.
TEST_F(PcSelRec, CascadeSwitchesOfAChild) {
  struct Case {
    const char* what;
    const char* switches;  // CHILD bytes 114, 115
    bool cns_sw;
    uint8_t cascade, del;
    bool on_change, on_delete;
  };
  for (const Case& k : {Case{"change", "10", true, 3, 0, true, false},
                        Case{"delete", "01", true, 2, 1, false, true},
                        Case{"both", "11", true, 3, 1, true, true},
                        Case{"change, no switched constraint", "10", false, 1, 0, false, false},
                        Case{"none", "00", true, 2, 0, false, false}}) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    design(picking(select_line(1, "TST", "L-ORD", 0, "   ", "A001", k.cns_sw ? "48=1" : ""),
                   std::string("114=") + k.switches));
    ASSERT_EQ(compile(PT_MENU, "PICK"), 1) << get_le32(pc.em + EM_ERRNO);
    auto kids = recs(PCS_CCHLD, kCchldSize);
    ASSERT_EQ(kids.size(), 1u);
    const uint8_t* c = kids[0].data();
    EXPECT_EQ(c[CCHLD_CASCADE], k.cascade);
    EXPECT_EQ(c[CCHLD_DEL_CASCADE], k.del);
    EXPECT_EQ(cchld_change_cascade(c), k.on_change);
    EXPECT_EQ(cchld_delete_cascade(c), k.on_delete);
  }
}

// A group field of the child against a group of another file: one
// constraint per fragment of the map, each a field reference with its
// source offset.
TEST_F(PcSelRec, GroupFieldsGiveOneConstraintPerFragment) {
  design(picking(select_line(1, "TST", "LKEY", 0, "TST", "KEYGRP")));
  ASSERT_EQ(compile(PT_MENU, "PICK"), 1) << get_le32(pc.em + EM_ERRNO) << la_sys_err_text();
  auto kids = recs(PCS_CCHLD, kCchldSize);
  ASSERT_EQ(kids.size(), 1u);
  const uint8_t* c = kids[0].data();
  ASSERT_EQ(get_le32(c + CCHLD_CNS_CNT), 3u);
  EXPECT_EQ(get_le32(c + CCHLD_CNS_LEN), 10u);
  EXPECT_EQ(c[CCHLD_COVERED], 1);
  EXPECT_EQ(hex(cnst(get_le32(c + CCHLD_RANGES), 24).data(), 18), "320000000400" "330004000400" "340008000200");
  auto args = cnst(get_le32(c + CCHLD_ARGS), 48);
  uint32_t ref = get_le32(args.data() + CNS_ARG_REF);
  EXPECT_NE(ref, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* a = args.data() + 16 * i;
    EXPECT_EQ(a[CNS_ARG_KIND], 1);
    EXPECT_EQ(get_le32(a + CNS_ARG_REF), ref);  // the data layout of ORDERS' record
    EXPECT_EQ(get_le16(a + CNS_ARG_SRC), (std::vector<uint16_t>{0, 4, 8})[i]);
  }
}

// Fields of two files for one child: 200750 against the child (kind 4),
// the compile failed.
TEST_F(PcSelRec, TwoFilesForOneChildGive200750) {
  design(picking(select_line(1, "TST", "L-ORD", 0, "   ", "A001") + select_line(2, "TST", "NOTE", 0, "   ", "X")));
  EXPECT_EQ(compile(PT_MENU, "PICK"), 0);
  std::vector<uint32_t> msgs = error_msgs();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], 200750u);
  std::vector<std::string> errs = errors();
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(errs[0].data()) + cmplerr_off::kind), PCE_CHILD);
}

// A QUERY process over LINES.
std::string query(const std::string& selects, const std::string& sorts) {
  return std::string(kDict) + kSlctFiles + la_design_files() +
         "process TST 01 QUERY ASKLINES stamp=9000,600 pcf=TST:LINES\nfile FRAME TST 01\n" +
         frame_line(PT_QUERY, "ASKLINES", 1, 1, "132=u32:2") + "file CHILD TST 01\nfile SELECT TST 01\n" + selects +
         "file SORT TST 01\n" + sorts;
}
const std::string kQryOwner = "0=u8:5 1=ASKLINES 31=u8:8 32=u32:1 36=u8:0 37=u8:0 40=u32:0";

std::string sort_line(uint32_t seq, const std::string& fld, uint16_t occ, const std::string& extras = "") {
  return "rec 0=u8:5 1=ASKLINES 31=u8:1 32=u32:1 36=u32:" + std::to_string(seq) + " 40=0 41=TST 44=" + fld +
         " 66=u16:" + std::to_string(occ) + " 68=- 69=10000000000 " + extras + "\n";
}

// The query files of the runtime (QPARM, QSLCT, QSORT, QTAG of "0LA") as
// the installation's compiled dictionary describes them.
class PcQry : public PcSelRec {
 protected:
  void SetUp() override {
    PcSelRec::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dict_design_load("0LA"), "");
  }
};

// Selections: a token field given as a number stores the token's text, a
// constant starting with a quoted blank passes unchanged; sorts: levels 1
// and 3 (active up to the frame's word 2), occurrence 65535 taken as 1.
TEST_F(PcQry, RecordsOfTheQuery) {
  design(query(select_line(1, "TST", "L-PART", 0, "   ", "2", "", kQryOwner) +
                   select_line(2, "TST", "L-ORD", 0, "   ", "", "80=u8:34 81=\" \" 82=u8:34 83=AB", kQryOwner),
               sort_line(1, "L-ORD", 0) + sort_line(3, "L-LINE", 65535)));
  ASSERT_EQ(compile(PT_QUERY, "ASKLINES"), 1) << get_le32(pc.em + EM_ERRNO) << ::testing::PrintToString(error_msgs()) << la_sys_err_text();
  EXPECT_TRUE(errors().empty());
  auto q = recs(PCS_QSLCT, kQslctSize);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(bytes(q[0].data() + QSLCT_VALUE, 30), pad("OPEN", 30));
  EXPECT_EQ(bytes(q[1].data() + QSLCT_VALUE, 3), "\" \"");
  EXPECT_EQ(hex(q[0].data(), kQslctSize), text_hex(pad("TSTASKLINES", 33)) + "082020" "01000000" "0000" +
                                               text_hex(pad("TSTL-PART", 25)) + "303030" "0000" "202020" +
                                               text_hex(pad("OPEN", 30)) + "01" "31" "30" "3030" "0000");
  auto s = recs(PCS_QSORT, kQsortSize);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(hex(s[0].data(), kQsortSize), text_hex(pad("TSTASKLINES", 36)) + "01000000" +
                                              text_hex(pad("TSTL-ORD", 25)) + "00" "0000" "2d" "30" +
                                              text_hex("10000" "000" "000000" "000") + "31" "30" "000000");
  EXPECT_EQ(get_le16(s[1].data() + QSORT_OCC), 1);
  EXPECT_EQ(s[1][QSORT_ACTIVE], '0');
}

// Refused records: relation 11 (102490), a bad switch (102310), a
// constant that does not convert (102520), a sort field that does not
// exist; each with its error of kind 8 or 9, the compile failed.
TEST_F(PcQry, RefusedSelectionsAndSorts) {
  design(query(select_line(1, "TST", "L-ORD", 0, "   ", "A001", "76=u8:11", kQryOwner) +
                   select_line(2, "TST", "L-ORD", 0, "   ", "A001", "112=X", kQryOwner) +
                   select_line(3, "TST", "L-PART", 0, "   ", "9", "", kQryOwner) +
                   select_line(4, "TST", "L-ORD", 0, "   ", "A002", "", kQryOwner),
               sort_line(1, "NOSUCH", 0)));
  EXPECT_EQ(compile(PT_QUERY, "ASKLINES"), 0);
  std::vector<uint32_t> msgs = error_msgs();
  std::vector<uint16_t> kinds;
  for (const std::string& e : errors()) kinds.push_back(get_le16(reinterpret_cast<const uint8_t*>(e.data()) + cmplerr_off::kind));
  EXPECT_EQ(msgs, (std::vector<uint32_t>{102490, 102310, 102520, 102080}));
  EXPECT_EQ(kinds, (std::vector<uint16_t>{PCE_SELECT, PCE_SELECT, PCE_SELECT, PCE_SORT}));
  EXPECT_EQ(recs(PCS_QSLCT, kQslctSize).size(), 1u);  // the fourth
  EXPECT_TRUE(recs(PCS_QSORT, kQsortSize).empty());
}

}  // namespace
