// The predefined fields a process finds at its start, by invocation type.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "pi_fixture.h"
#include "../dictionary/pidict_fixture.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pishr.h"
#include "executors/executors_testseam.h"

namespace {

class PiPdf : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    std::vector<PiDlf> v;
    for (uint32_t n = 1; n <= 16; ++n) v.push_back({0, "0LA", n, 0, 0, 1300, n});
    layouts(v);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    for (uint32_t n = 1; n <= 16; ++n) std::memset(pcb.ira_slots[n], ' ', 1300);
    std::memcpy(com->com_user_id, "USR", 3);
    std::memcpy(pcb.db, "SDB", 3);
    std::memcpy(pcb.lang, "FRA", 3);
  }
  std::string at(uint32_t area, int off, size_t len) const {
    return std::string(reinterpret_cast<const char*>(pcb.ira_slots[area]) + off, len);
  }
  void put(uint32_t area, int off, const char* text) { std::memcpy(pcb.ira_slots[area] + off, text, std::strlen(text)); }
};

TEST_F(PiPdf, PositionsByInvocationType) {
  struct Case {
    const char* name;
    const char* ap;
    uint8_t kind;
    const char* req_db;    // area 5 database as requested
    std::string cur;       // area 9 after: database, company, application, version
    uint8_t sel;           // area 9 selector after (' ' untouched)
    uint8_t detached;      // area 15 byte 0 after
    const char* lang;      // area 9 language after
  } cases[] = {
      // A SUB child leaves database, application and version untouched.
      {"SUB", "TST", INVOC_TYPE_SUB, "DB5", "DB9/ACME/AP9/09", ' ', ' ', "   "},
      // A related child takes the requested application and version; the
      // database is the same, so the company stays.
      {"REL same db", "TST", INVOC_TYPE_REL, "DB9", "DB9/ACME/AP5/05", 2, ' ', "   "},
      // A detached child of a system application with a blank requested
      // database: blank current database and company.
      {"DET system blank db", "0LA", INVOC_TYPE_DET, "   ", "   /    /AP5/05", 2, 255, "FRA"},
      {"REL system blank db", "0LA", INVOC_TYPE_REL, "   ", "   /    /AP5/05", 2, ' ', "   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t n = 1; n <= 16; ++n) std::memset(pcb.ira_slots[n], ' ', 1300);
    invoc_name(pcb.invoc, c.ap, "01", PT_OUTPUT, "CHILD", 'k');
    pcb.invoc[INVOC_KIND] = c.kind;
    std::memcpy(pcb.invoc + INVOC_SRF_CODE, "$*$*", 4);
    put(5, kPdf5NextDb, c.req_db);
    put(5, kPdf5NextAp, "AP5");
    put(5, kPdf5NextVer, "05");
    put(9, kPdf9CurDb, "DB9");
    put(9, kPdf9Company, "ACME");
    put(9, kPdf9CurAp, "AP9");
    put(9, kPdf9CurVer, "09");
    init_pdf(&pcb);
    EXPECT_EQ(at(16, kPdf16User, 3), "USR");
    EXPECT_EQ(at(11, kPdf11Ap, 3), c.ap);
    EXPECT_EQ(at(11, kPdf11Ver, 2), "01");
    EXPECT_EQ(pcb.ira_slots[11][kPdf11Type], PT_OUTPUT);
    EXPECT_EQ(at(11, kPdf11Name, 5), "CHILD");
    EXPECT_EQ(at(11, kPdf11Srf, 4), "$*$*");
    EXPECT_EQ(at(9, kPdf9CurDb, 3) + "/" + at(9, kPdf9Company, 4) + "/" + at(9, kPdf9CurAp, 3) + "/" +
                  at(9, kPdf9CurVer, 2),
              c.cur);
    EXPECT_EQ(pcb.ira_slots[9][kPdf9OpPhase], c.sel);
    EXPECT_EQ(pcb.ira_slots[15][kPdf15DefaultMode], c.detached);
    EXPECT_EQ(at(9, kPdf9Lang, 3), c.lang);
  }
}

// A database without a DATABASE record: the session's first process works
// in it with no company name or texts; a child that asks for it ends with
// an internal fault.
TEST_F(PiPdf, ADatabaseWithoutItsRecord) {
  PCB* invoker = pi_pcb_new();
  struct Case {
    const char* name;
    PCB* invoker;
    uint32_t result;
  } cases[] = {{"the first process", nullptr, INVOC_OK}, {"a detached child", invoker, INVOC_FATAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t n = 1; n <= 16; ++n) std::memset(pcb.ira_slots[n], ' ', 1300);
    invoc_name(pcb.invoc, "TST", "01", PT_SUBR, "FIRST", 'k');
    pcb.invoc[INVOC_KIND] = INVOC_TYPE_DET;
    put_le32(pcb.invoc + INVOC_PCB, pi_pcb_handle(c.invoker));
    put(5, kPdf5NextDb, "NDB");
    put(9, kPdf9CurDb, "DB9");
    put(9, kPdf9Company, "ACME");
    uint32_t r = MARK(MARK_PLAIN, [](void* p) { init_pdf(static_cast<PCB*>(p)); }, &pcb, ut_cleanup);
    EXPECT_EQ(r, c.result);
    if (c.result != INVOC_OK) continue;
    EXPECT_EQ(at(9, kPdf9CurDb, 3) + "/" + at(9, kPdf9Company, 4), "NDB/    ");
    EXPECT_EQ(at(9, kPdf9DbText1, 30), std::string(30, ' '));
    EXPECT_EQ(pcb.ira_slots[9][kPdf9OpPhase], 2);
  }
  put_le32(pcb.invoc + INVOC_PCB, 0);
  pi_pcb_free(invoker);
}

// A user id already set stays.
TEST_F(PiPdf, UserIdSetStays) {
  put(16, kPdf16User, "ABC");
  init_pdf(&pcb);
  EXPECT_EQ(at(16, kPdf16User, 3), "ABC");
}

// Area 13 takes the module's two PCF mode characters where they are not
// blank (only for a module with a PCF), its commit mode and the byte after.
TEST_F(PiPdf, Area13FromTheModule) {
  struct Case {
    const char* name;
    const char* pcf_ap;  // the module's PCF application
    const char* modes;   // the module's two PCF mode characters
    uint8_t commit, byte4;
    const char* after;   // area 13 bytes 0-4 after (byte 2 untouched)
  } cases[] = {
      {"PCF, both modes", "TST", "AC", '2', 'x', "AC 2x"},
      {"PCF, first mode blank", "TST", " C", '3', 'y', "kC 3y"},
      {"no PCF", "   ", "AC", '4', 'z', "kk 4z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "P", 'k');
    pcb.invoc[INVOC_KIND] = INVOC_TYPE_SUB;
    std::memset(pcb.ira_slots[13], 'k', 5);
    pcb.ira_slots[13][2] = ' ';
    std::memcpy(pc.em + EM_PCF_AP, c.pcf_ap, 3);
    std::memcpy(pc.em + EM_PROC_177, c.modes, 2);
    pc.em[EM_PROC_177 + 2] = c.commit;
    pc.em[EM_PROC_38] = c.byte4;
    init_pdf(&pcb);
    EXPECT_EQ(at(13, 0, 5), c.after);
    EXPECT_EQ(pcb.ira_slots[13][kPdf13Commit], c.commit);
  }
}


// The named fields of the predefined records: no two of one area share a
// byte, every name is given once, and the option record holds all of its
// fields. The overlap search itself finds a shared byte at either end.
TEST(PdfLayout, NoTwoNamedFieldsShareAByte) {
  const PdfOverlap o = pdf_first_overlap(kPdfFields, std::size(kPdfFields));
  EXPECT_EQ(o.first, -1) << (o.first >= 0 ? kPdfFields[o.first].name : "") << " / "
                         << (o.second >= 0 ? kPdfFields[o.second].name : "");
  std::map<std::string, int> names;
  for (const PdfField& f : kPdfFields) {
    EXPECT_EQ(++names[f.name], 1) << f.name;
    EXPECT_GT(f.width, 0) << f.name;
    if (f.area == 7) {
      EXPECT_LE(f.at + f.width, kPdf7Size) << f.name;
    }
  }
  struct Case {
    PdfField a, b;
    bool shared;
  } cases[] = {
      {{"a", 7, 55, 1}, {"b", 7, 55, 1}, true},
      {{"a", 7, 36, 2}, {"b", 7, 37, 1}, true},
      {{"a", 7, 59, 4}, {"b", 7, 57, 3}, true},
      {{"a", 7, 57, 2}, {"b", 7, 59, 4}, false},
      {{"a", 9, 3, 1}, {"b", 11, 3, 1}, false},
  };
  for (const Case& c : cases) {
    const PdfField pair[2] = {c.a, c.b};
    EXPECT_EQ(pdf_first_overlap(pair, 2).first == 0, c.shared) << c.a.at << "+" << c.a.width << " " << c.b.at;
  }
}

// The option record (area 7) is taken only where the module lays area 7
// out as one of "0LA" long enough for what the runtime writes there (up to
// the next language); a module made without the predefined files has some
// other area under the number, which file instructions must never write.
class PiPdfOption : public PiSession {
 protected:
  // Whether the PCB takes area 7, laid out as `ap`'s of `len` bytes.
  bool taken(const char* ap, uint32_t len) {
    std::vector<PiDlf> v;
    for (uint32_t n = 1; n <= 6; ++n) v.push_back({0, "0LA", n, 0, 0, 1300, n});
    v.push_back({0, ap, 7, 0, 0, len, 7});
    layouts(v);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_NE(pcb.ira_slots[7], nullptr);
    EXPECT_EQ(pi_pdf_rec(&pcb, 7, kPdf7Size), pcb.pdf7);
    if (pcb.pdf7 != nullptr) {
      EXPECT_EQ(pcb.pdf7, pcb.ira_slots[7]);
    }
    return pcb.pdf7 != nullptr;
  }
};

// A predefined area is looked for by its number in the layout array the
// module names now: an array rewritten in place with its entries in
// another order and lengths, and two arrays used in turn, each give their
// own entry, every time.
TEST_F(PiPdfOption, EachAreaIsTheEntryOfItsNumberInTheArrayNamedNow) {
  std::vector<PiDlf> a, b;
  for (uint32_t n = 1; n <= 7; ++n) a.push_back({0, "0LA", n, 0, 0, 100 * n, n});
  for (uint32_t n = 7; n >= 1; --n) b.push_back({0, n == 3 ? "0XY" : "0LA", n, 0, 0, 50 * n, n});
  layouts(a);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  auto expect_layout = [&](const std::vector<PiDlf>& v, const char* which) {
    for (int round = 0; round < 2; ++round)
      for (const PiDlf& d : v)
        for (uint32_t len : {d.len, d.len + 1}) {
          const bool ok = std::strcmp(d.ap, "0LA") == 0 && len <= d.len;
          EXPECT_EQ(pi_pdf_rec(&pcb, d.no, len), ok ? pcb.ira_slots[d.no] : nullptr)
              << which << " area " << d.no << " length " << len;
        }
    EXPECT_EQ(pi_pdf_rec(&pcb, 8, 1), nullptr) << which;
  };
  expect_layout(a, "first");
  // The same array's bytes rewritten: another order, lengths, application.
  const uint8_t* at = dla.data();
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < b.size(); ++i) {
    uint8_t* e = dla.data() + i * kDlfSize;
    std::memcpy(e + DLF_AP, b[i].ap, 3);
    put_le32(e + DLF_LEN, b[i].len);
    put_le32(e + DLF_NO, b[i].no);
  }
  ASSERT_EQ(dla.data(), at);
  expect_layout(b, "rewritten");
  // Another array, then this one again.
  std::vector<uint8_t> other;
  pi_fixture_layouts(pc.em, other, a);
  expect_layout(a, "other");
  pc_set_dla(pc.em, dla.data());
  expect_layout(b, "again");
}

TEST_F(PiPdfOption, APredefinedAreaOfFullLengthIsTaken) { EXPECT_TRUE(taken("0LA", kPdf7Size)); }
TEST_F(PiPdfOption, APredefinedAreaTooShortIsNot) { EXPECT_FALSE(taken("0LA", 60)); }
TEST_F(PiPdfOption, AFieldOfTheApplicationIsNot) { EXPECT_FALSE(taken("0XY", 1300)); }

// Where area 7 is an area of the application (a module made without the
// predefined files), the readers of the option record's next version find
// no option record there: the version is the process's own, whatever the
// application's area holds at that position.
TEST_F(PiPdfOption, AnApplicationsAreaSevenIsNoOptionRecordForItsReaders) {
  invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "P", 'k');
  EXPECT_FALSE(taken("0XY", 1300));
  std::memcpy(pcb.ira_slots[7] + kPdf7NextVer, "77", 2);
  EXPECT_EQ(std::string(pi_get_ver(&pcb, "TST"), 2), "01");
}
TEST_F(PiPdfOption, ThePredefinedOptionRecordGivesItsNextVersion) {
  invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "P", 'k');
  EXPECT_TRUE(taken("0LA", 1300));
  std::memcpy(pcb.ira_slots[7] + kPdf7NextVer, "77", 2);
  EXPECT_EQ(std::string(pi_get_ver(&pcb, "TST"), 2), "77");
}

}  // namespace

namespace {

// Print settings of "0AD": the first of USER (disposition blocks at 268
// and 316), APPL (44, 92) and SYSPARM (104, 152) that sets a value.
TEST(PiPdf0AD, PrintSettingsFromTheFirstRecordThatSetsThem) {
  std::vector<uint8_t> usr(kDusrSize, ' '), dap(kDapSize, ' '), sys(kDsysparmSize, ' '), r1(1300, 'k');
  // Unset everywhere: u16 0, numeric bytes 255.
  for (auto* rec : {&usr, &dap, &sys}) {
    int b1 = rec == &usr ? 268 : rec == &dap ? 44 : 104;
    int b2 = b1 + 48;
    put_le16(rec->data() + b1 + 6, 0);
    put_le16(rec->data() + b2 + 6, 0);
    (*rec)[b1 + 0] = (*rec)[b1 + 1] = 255;
  }
  usr[268 + 3] = 'U';                           // byte 3 -> 18
  dap[44 + 3] = 'A';                            //   the USER value wins
  put_le16(dap.data() + 44 + 6, 3);             // u16 6 -> 16
  put_le16(sys.data() + 104 + 6, 9);            //   APPL's wins
  sys[104 + 1] = 7;                             // numeric byte 1 -> 62: only SYSPARM sets it
  std::memcpy(sys.data() + 104 + 28, "SYSFORM   ", 10);  // 10 at 28 -> 19
  std::memcpy(dap.data() + 92 + 8, "APPLPRT   ", 10);    // second block: 10 at 8 -> 362
  sys[152 + 5] = 'S';                                    // second block: byte 5 -> 372
  pi_dflt_0ad_print(r1.data(), usr.data(), dap.data(), sys.data());
  EXPECT_EQ(r1[18], 'U');
  EXPECT_EQ(get_le16(r1.data() + 16), 3);
  EXPECT_EQ(r1[61], 'k');  // all three 255: the area-1 byte keeps its value
  EXPECT_EQ(r1[62], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r1.data()) + 19, 10), "SYSFORM   ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r1.data()) + 362, 10), "APPLPRT   ");
  EXPECT_EQ(r1[372], 'S');
  EXPECT_EQ(r1[60], 'k');  // byte 5 blank everywhere
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r1.data()) + 29, 10), "kkkkkkkkkk");
  EXPECT_EQ(get_le16(r1.data() + 328), uint16_t('k' | 'k' << 8));  // second u16 0 everywhere
}

}  // namespace

namespace {

// What a detached process's default print block reads of it (rt_dflt_disp):
// the USER record of its predefined user (area 16; the session's user
// while that is blank) and the DBXAP record of a database and of its
// application, of its invoker's for a process of a system application.
class PiPdfReaders : public DictSession {
 protected:
  void SetUp() override {
    DictSession::SetUp();
    ut_set_user_reader(dict_users_reader);
    for (auto& r : recs) r.assign(700, ' ');
    for (size_t i = 0; i < 17; ++i) slots[i] = recs[i].data();
    pcb.ira_slots = slots;
    pcb.ira_slot_count = 16;
  }
  void TearDown() override {
    ut_set_user_reader(nullptr);
    dict_users().clear();
    piexec_reset_for_tests();
    DictSession::TearDown();
  }
  PCB pcb{};
  std::vector<uint8_t> recs[17];
  uint8_t* slots[17];
};

TEST_F(PiPdfReaders, TheUserRecordOfThePredefinedUserOrOfTheSessionsUser) {
  dict_users()["USR"] = blanks(kDusrSize, {{0, "USR"}, {300, "SESSION"}});
  dict_users()["ABC"] = blanks(kDusrSize, {{0, "ABC"}, {300, "PREDEF"}});
  std::memcpy(com->com_user_id, "USR", 3);
  struct Case {
    const char* area16;
    const char* want;  // the record's text at 300, "" for none
  } cases[] = {{"ABC", "PREDEF"}, {"   ", "SESSION"}, {"ZZZ", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area16);
    std::memcpy(recs[16].data() + kPdf16User, c.area16, 3);
    pidict_reset_for_tests();
    const uint8_t* u = pi_pcb_dusr(&pcb);
    if (*c.want == '\0') {
      EXPECT_EQ(u, nullptr);
      continue;
    }
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(u) + 300, std::strlen(c.want)), c.want);
  }
}

TEST_F(PiPdfReaders, TheDbxapOfItsApplicationOrOfItsInvokersForASystemApplication) {
  put_record("DBXAP", blanks(kDdbxapSize, {{0, "DBX"}, {3, "TST"}, {8, "OWN"}}));
  put_record("DBXAP", blanks(kDdbxapSize, {{0, "DBX"}, {3, "INV"}, {8, "INVOKER"}}));
  PCB* invoker = pi_pcb_new();
  invoc_name(invoker->invoc, "INV", "01", PT_MENU, "MAIN", 'k');
  struct Case {
    const char* ap;
    bool invoked;
    const char* want;  // the record's text at 8, "" for none
  } cases[] = {
      {"TST", true, "OWN"},       // an application's own, invoked or not
      {"TST", false, "OWN"},
      {"0LA", true, "INVOKER"},   // a system application's: its invoker's
      {"0LA", false, ""},         // without an invoker its own, which has none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ap) + (c.invoked ? " invoked" : ""));
    invoc_name(pcb.invoc, c.ap, "01", PT_SUBR, "PRINT", 'k');
    put_le32(pcb.invoc + INVOC_PCB, c.invoked ? pi_pcb_handle(invoker) : 0);
    const uint8_t* x = pi_pcb_ddbxap(&pcb, "DBX");
    if (*c.want == '\0') {
      EXPECT_EQ(x, nullptr);
      continue;
    }
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x) + 8, std::strlen(c.want)), c.want);
  }
  pi_pcb_free(invoker);
}

}  // namespace
