// Access rights: the profile's class bitmap, the selector that switches
// rights off, and the access-control process's answers cached in the PCB.
#include "procrt/internal/pipriv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bio.h>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp_testseam.h"
#include "support/interp_scripts.h"
#include "acl_fixture.h"
#include "pl_fixture.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/plget.h"
#include "procrt/procrt.h"
#include "filemgr/layouts.h"

namespace {

// An input process of TST whose selector asks for rights, its areas in
// `areas`.
void checked_pcb(PCB& pcb, uint8_t (&areas)[10][64], uint8_t* (&slots)[10]) {
  invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'a');
  for (int i = 0; i < 10; ++i) slots[i] = areas[i];
  areas[9][kPdf9OpPhase] = '2';
  pcb.ira_slots = slots;
  pcb.ira_slot_count = 9;
}

class Rights : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    ii_reset_for_tests();  // the access-control process runs its statements
    com->com_no_db_traps = 1;
    com->com_acl_on = 0;
    pipriv_session_start();
    checked_pcb(pcb, areas, slots);
  }
  void TearDown() override {
    pipriv_session_start();
    com->com_acl_on = 0;
    ii_reset_for_tests();
    PlRunSession::TearDown();
  }
  // A profile record of its exact size (so a read past it is a fault the
  // sanitizer reports) with bytes set from kProfRights on.
  static std::vector<uint8_t> profile(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    std::vector<uint8_t> p(kDprofSize, 0);
    for (auto [at, v] : bytes) p[size_t(at)] = v;
    return p;
  }
  // Access control on, its process (tests/procrt/acl_fixture.h) answering
  // as `answers` says; once a test.
  void acl(const AclAnswers& answers) {
    ASSERT_EQ(acl_load(answers), "");
    com->com_acl_on = 1;
  }
  // The runs of the access-control process that asked for process rights
  // since the last call: each adds 1 to the session's time-out.
  uint32_t runs() {
    const uint32_t n = com->com_acl_timeout;
    com->com_acl_timeout = 0;
    return n;
  }
  PCB pcb{};
  uint8_t areas[10][64] = {};
  uint8_t* slots[10] = {};
};

struct ProfCase {
  const char* what;
  char selector;
  bool has_profile;
  int32_t cls;
  int byte;      // profile byte set (0: none)
  uint8_t value;
  int want;
};

TEST_F(Rights, ProfileTable) {
  const int beyond = (kDprofSize - kProfRights) * 8;  // first class past the record
  const ProfCase cases[] = {
      {"a selector other than 2 grants", '1', true, 9, 0, 0, 1},
      {"no profile grants", '2', false, 9, 0, 0, 1},
      {"class -1 grants", '2', true, -1, 0, 0, 1},
      {"class 9 is bit 1 of byte 65", '2', true, 9, 65, 0x02, 1},
      {"class 9 without bit 1 denies", '2', true, 9, 65, 0xFD, 0},
      {"class 8 is bit 0 of byte 65", '2', true, 8, 65, 0x01, 1},
      {"class 0 is bit 0 of byte 64", '2', true, 0, 64, 0x01, 1},
      {"the last class of the record", '2', true, beyond - 1, kDprofSize - 1, 0x80, 1},
      {"a class beyond the profile record denies", '2', true, beyond, kDprofSize - 1, 0xFF, 0},
      {"a class far beyond denies", '2', true, 1 << 20, kDprofSize - 1, 0xFF, 0},
  };
  for (const ProfCase& c : cases) {
    areas[9][kPdf9OpPhase] = uint8_t(c.selector);
    std::vector<uint8_t> prof = profile({});
    if (c.byte != 0) prof[size_t(c.byte)] = c.value;
    const uint8_t* p = c.has_profile ? prof.data() : nullptr;
    EXPECT_EQ(pi_chk_priv(&pcb, p, c.cls, 0, "invokeProcess", nullptr, nullptr), c.want) << c.what;
    EXPECT_EQ(pi_chk_priv(&pcb, p, c.cls, 1, "read", nullptr, nullptr), c.want) << c.what << " (record)";
  }
}

TEST_F(Rights, SecurityClassOfARecord) {
  const uint8_t rec[] = "xx0012    ";
  EXPECT_EQ(pi_get_secr_class(rec, -1), -1);
  EXPECT_EQ(pi_get_secr_class(rec, 2), 12);
  EXPECT_EQ(pi_get_secr_class(rec, 6), -1);  // four blanks: no class
}

// The class of a file's record comes from the class field the compiled file
// record names (65535: none); a field that does not lie inside the record's
// length is a class no profile grants, not a read past the record.
TEST_F(Rights, SecurityClassOfAFilesRecord) {
  const uint8_t rec[] = "xx0012    ";
  struct Case {
    const char* what;
    uint16_t off, rlen;
    int32_t cls;
    int granted;  // by a profile that grants every class
  } cases[] = {
      {"no class field", 0xFFFF, 10, -1, 1},
      {"the field inside the record", 2, 10, 12, 1},
      {"the field ends with the record", 6, 10, -1, 1},
      {"the field runs past the record", 7, 10, INT32_MIN, 0},
      {"a record length of 0", 0, 0, INT32_MIN, 0},
  };
  std::vector<uint8_t> all = profile({});
  for (int i = kProfRights; i < kDprofSize; ++i) all[size_t(i)] = 0xFF;
  areas[9][kPdf9OpPhase] = '2';
  for (const Case& c : cases) {
    uint8_t cfi[kCfiSize] = {};
    put_le16(cfi + CFI_OFF_172, c.off);
    put_le16(cfi + CFI_FDB + fdbfmt::kRlen, c.rlen);
    const int32_t cls = pi_rec_class(cfi, rec);
    EXPECT_EQ(cls, c.cls) << c.what;
    EXPECT_EQ(pi_chk_priv(&pcb, all.data(), cls, 1, "read"), c.granted) << c.what;
  }
  EXPECT_EQ(pi_rec_class(nullptr, rec), -1);
}

// The mode rights take the class the process's module gives each mode.
TEST_F(Rights, ModeRightsTakeTheModulesClasses) {
  uint8_t em[kEmBlkSize] = {};
  PlModule module{};
  module.em = em;
  pcb.module = &module;
  const char* rights[] = {"invokeProcess", "addMode", "deleteMode", "changeMode"};
  for (int m = 0; m < 4; ++m) put_le32(em + EM_SECR + 4 * m, uint32_t(10 + m));
  for (int m = 0; m < 4; ++m) EXPECT_EQ(pi_mode_class(&pcb, rights[m]), 10 + m) << rights[m];
  EXPECT_EQ(pi_mode_class(&pcb, "itemRead"), -1);
  pcb.module = nullptr;
  EXPECT_EQ(pi_mode_class(&pcb, "addMode"), -1);
}

struct OriginCase {
  uint8_t origin;
  int kind;
  bool asks;
};

TEST_F(Rights, OriginsGrantedWithoutAsking) {
  const OriginCase cases[] = {
      {0, 0, false}, {'i', 0, false}, {'k', 0, false}, {'j', 0, false}, {'a', 0, true}, {'g', 0, true},
  };
  std::vector<uint8_t> prof = profile({});
  acl({});
  for (const OriginCase& c : cases) {
    runs();
    std::memset(pcb.rights, ' ', 4);
    std::memset(pcb.rights_key, ' ', 3);
    pcb.invoc[INVOC_ORIGIN] = c.origin;
    EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, c.kind, "invokeProcess", "ABC", nullptr), 1) << int(c.origin);
    EXPECT_EQ(runs(), c.asks ? 1u : 0u) << int(c.origin);
  }
}

TEST_F(Rights, ModeRightsAreAskedOncePerDatabase) {
  // The process answers "1011" only to the check record a request for
  // process rights of TST fills: no rights of its own yet, the invoker's
  // taken as all granted, no invoker, no abort; a later run answers
  // "0000". The database it was asked about comes back as the rights' key.
  AclAnswers answers;
  answers.rights = "1011";
  answers.later_rights = "0000";
  answers.expect = {{"ACL REQ", "1"},          {"ACL AP", "TST"},       {"ACL RIGHTS", " "},
                    {"ACL INV RIGHTS", "1111"}, {"ACL INV TYPE", "255"}, {"ACL ABORT", "255"}};
  acl(answers);
  std::vector<uint8_t> prof = profile({});
  com->com_acl_timeout = 29;
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "addMode", "ABC", nullptr), 0);
  // The process's new time-out reached the session.
  EXPECT_EQ(com->com_acl_timeout, 30u);
  EXPECT_EQ(com->com_acl_timeout_key, 356);
  runs();
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "addMode", "ABC", nullptr), 0);
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "invokeProcess", "ABC", nullptr), 1);
  EXPECT_EQ(runs(), 0u);
  EXPECT_EQ(std::string(pcb.rights, 4), "1011");
  EXPECT_EQ(std::string(pcb.rights_key, 3), "ABC");
  // Another database asks again.
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "addMode", "XYZ", nullptr), 0);
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(std::string(pcb.rights, 4), "0000");
  EXPECT_EQ(std::string(pcb.rights_key, 3), "XYZ");
}

TEST_F(Rights, ItemRightsCachedInTheItem) {
  // The first run answers "10 " to an item request; a later run would
  // answer "11 ".
  AclAnswers answers;
  answers.item = "10 ";
  answers.later_item = "11 ";
  answers.expect = {{"ACL REQ", "2"}};
  acl(answers);
  uint8_t cached[3] = {' ', ' ', ' '};
  const uint8_t ap[] = "TST";
  const uint8_t field[] = "AMOUNT                ";
  PiItemRight item{'1', cached, ap, field, nullptr};
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 2, "itemRead", "ABC", &item), 1);
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 2, "itemModify", "ABC", &item), 0);
  EXPECT_EQ(std::memcmp(cached, "10 ", 3), 0);
  // Another item: a first byte '0' grants without asking.
  uint8_t other[3] = {' ', ' ', ' '};
  PiItemRight free_item{'0', other, ap, field, nullptr};
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 2, "itemModify", "ABC", &free_item), 1);
  EXPECT_EQ(std::memcmp(other, "   ", 3), 0);
  // A third item asks: the process's later answer shows it ran once before.
  uint8_t third[3] = {' ', ' ', ' '};
  PiItemRight asked{'1', third, ap, field, nullptr};
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 2, "itemModify", "ABC", &asked), 1);
  EXPECT_EQ(std::memcmp(third, "11 ", 3), 0);
}

TEST_F(Rights, AnAbortFlagEndsTheSession) {
  AclAnswers answers;
  answers.abort = true;
  acl(answers);
  struct Arg {
    PCB* pcb;
  } arg{&pcb};
  uint32_t r = MARK(
      MARK_PROC, [](void* a) { pi_chk_priv(static_cast<Arg*>(a)->pcb, nullptr, 9, 0, "invokeProcess", "ABC", nullptr); },
      &arg, ut_cleanup);
  EXPECT_EQ(r, uint32_t(INVOC_END_SESSION));
}

TEST_F(Rights, WithoutTheAccessControlProcessTheProfileDecides) {
  com->com_acl_on = 1;  // no process to ask
  std::vector<uint8_t> prof = profile({{65, 0x02}});
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "invokeProcess", "ABC", nullptr), 1);
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 10, 0, "invokeProcess", "ABC", nullptr), 0);
}

// Every decision of the profile reaches the session's audit trail, as
// the events it sends.
TEST_F(Rights, ProfileDecisionsReachTheAuditTrail) {
  AuditStream stream;
  BIO* sink = BIO_new(BIO_s_mem());
  stream.chain = BIO_push(BIO_new(BIO_f_cntstr()), sink);
  stream.sw[AUDIT_PRIV_GRANTED] = stream.sw[AUDIT_PRIV_REFUSED] = 1;
  audit_set_session(&stream);
  std::vector<uint8_t> prof = profile({{0, 'C'}, {1, 'L'}, {65, 0x02}});
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 9, 0, "invokeProcess", nullptr, nullptr), 1);
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), 10, 0, "invokeProcess", nullptr, nullptr), 0);
  EXPECT_EQ(pi_chk_priv(&pcb, prof.data(), -1, 0, "invokeProcess", nullptr, nullptr), 1);  // no decision
  audit_set_session(nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(sink, &data);
  std::string sent(data, size_t(n));
  BIO_free_all(stream.chain);
  auto count = [&sent](const std::string& what) {
    size_t k = 0;
    for (size_t at = sent.find(what); at != std::string::npos; at = sent.find(what, at + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count("<type>privilegeUse</type>"), 2u) << sent;
  EXPECT_EQ(count("<privilege>granted</privilege>"), 1u) << sent;
  EXPECT_EQ(count("<privilege>denied</privilege>"), 1u) << sent;
  EXPECT_EQ(count("<class>0009</class>"), 1u) << sent;
  EXPECT_EQ(count("<class>0010</class>"), 1u) << sent;
  EXPECT_EQ(count("<context>invokeProcess</context>"), 2u) << sent;
}

// The access-control process of a table of databases: the fixture
// process "ACL APPLY SECURITY" of "0SA" (tests/data/acl-run.txt), loaded
// and compiled from its design records. Its Start of Process answers in its
// check record from a table of databases and counts its runs.
class AclProcess : public PlRunSession {
 protected:
  void SetUp() override {
    PlRunSession::SetUp();
    if (HasFatalFailure()) return;
    std::string err;
    ASSERT_EQ(mkdata_load_file(KIVO_SOURCE_DIR "/tests/data/acl-run.txt", &err), 1) << err;
    ii_on_event([this](const uint8_t* invoc, uint8_t ep) -> uint32_t {
      PCB* acl = const_cast<PCB*>(reinterpret_cast<const PCB*>(invoc));
      if (std::memcmp(acl->invoc + INVOC_AP, "0SA", 3) != 0 || ep != 1) return 0;
      ++runs;
      surfaces.push_back(std::to_string(acl->show_srf[0]) + "," + std::to_string(acl->show_srf[1]) + " " +
                         std::to_string(get_le32(acl->invoc + INVOC_SRF)) + "," +
                         std::to_string(get_le32(acl->invoc + INVOC_WND)));
      saved_query = std::string(reinterpret_cast<const char*>(acl->invoc + INVOC_SQ_AP), 33);
      sort_entries = acl->sort_entries != nullptr || acl->sort_count != 0;
      // The work field "ACLCHK RECORD" (area 40).
      uint8_t* chk = pi_find_addr(acl, "0SA", 40, 0, 0, nullptr);
      if (chk == nullptr) return 0;
      const std::string db(reinterpret_cast<const char*>(chk + ACLCHK_DB), 3);
      const char* answer = db == "XDB" ? "1101" : "0000";
      std::memcpy(chk + ACLCHK_RIGHTS, answer, 4);
      return 0;
    });
    com->com_acl_on = 1;
    checked_pcb(pcb, areas, slots);
  }
  void TearDown() override {
    ii_on_event(nullptr);
    com->com_acl_on = 0;
    PlRunSession::TearDown();
  }
  PCB pcb{};
  uint8_t areas[10][64] = {};
  uint8_t* slots[10] = {};
  int runs = 0;
  std::vector<std::string> surfaces;  // "physical,logical INVOC_SRF,INVOC_WND" of each run
  std::string saved_query;
  bool sort_entries = false;
};

TEST_F(AclProcess, ASecondAddModeForTheSameDatabaseRunsItOnce) {
  // The table grants XDB "1101": add yes, delete no.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 0, "addMode", "XDB", nullptr), 1) << round;
    EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 0, "deleteMode", "XDB", nullptr), 0) << round;
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(std::string(pcb.rights, 4), "1101");
  EXPECT_EQ(std::string(pcb.rights_key, 3), "XDB");
  // Another database asks again.
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 0, "addMode", "YDB", nullptr), 0);
  EXPECT_EQ(runs, 2);
}

// The access-control process draws on the window surfaces of the process
// it is asked about, each time it is asked.
TEST_F(AclProcess, ItGetsTheWindowSurfacesOfTheProcessAskedAbout) {
  pcb.show_srf[0] = 7;
  pcb.show_srf[1] = 8;
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 0, "addMode", "XDB", nullptr), 1);
  PCB other{};
  uint8_t other_areas[10][64] = {};
  uint8_t* other_slots[10] = {};
  checked_pcb(other, other_areas, other_slots);
  other.show_srf[0] = 11;
  other.show_srf[1] = 12;
  EXPECT_EQ(pi_chk_priv(&other, nullptr, -1, 0, "addMode", "XDB", nullptr), 1);
  EXPECT_EQ(surfaces, (std::vector<std::string>{"7,8 7,8", "11,12 11,12"}));
}

// The access-control process runs without a saved query, whatever the
// session's invocation template names.
TEST_F(AclProcess, ItRunsWithoutASavedQuery) {
  uint8_t kept[kInvocSize];
  std::memcpy(kept, pi_invoc, kInvocSize);
  put_text(pi_invoc + INVOC_SQ_AP, 3, "TST");
  put_text(pi_invoc + INVOC_SQ_NAME, 30, "OPEN ORDERS");
  EXPECT_EQ(pi_chk_priv(&pcb, nullptr, -1, 0, "addMode", "XDB", nullptr), 1);
  std::memcpy(pi_invoc, kept, kInvocSize);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(saved_query, std::string(33, ' '));
  EXPECT_FALSE(sort_entries);
}

}  // namespace
