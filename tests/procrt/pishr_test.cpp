// Sharing data areas between an invoker and its child: who gets new areas
// and who uses the invoker's, by invocation type, sharing class and share
// category; what a new area receives from its ancestor; a chained
// successor taking its invoker's storage records over; initial values.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "compiler/pcem.h"
#include "dictionary/dictionary_testseam.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "pi_fixture.h"
#include "procrt/internal/piexec.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/pishr.h"
#include "executors/executors_testseam.h"
#include "support/dictfiles.h"

namespace {

// One 8-byte area of TST in each category 0-12 (area index 1, data layout
// category + 1), a field inside the category-12 area (data layout 14).
std::vector<PiDlf> per_category(uint8_t share) {
  std::vector<PiDlf> v;
  for (uint8_t c = 0; c < 13; ++c) v.push_back({c, "TST", 1, 0, 0, 8, uint32_t(c) + 1, 0, 0, share});
  v.push_back({12, "TST", 1, 0, 4, 2, 14});
  return v;
}

std::set<int> cats(const char* list) {
  std::set<int> out;
  std::istringstream in(list);
  for (int c; in >> c;) out.insert(c);
  return out;
}

class PiShr : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    parent = pi_pcb_new();
    child = pi_pcb_new();
    parent->module = child->module = &module;
    invoc_name(parent->invoc, "TST", "01", PT_OUTPUT, "PARENT", 'k');
    invoc_name(child->invoc, "TST", "01", PT_OUTPUT, "CHILD", 'k');
  }
  void TearDown() override {
    if (child->ira_slots != nullptr) pi_free_data(child, 1);
    if (parent->ira_slots != nullptr) pi_free_data(parent, 1);
    pi_pcb_free(child);
    pi_pcb_free(parent);
    piexec_reset_for_tests();
    PiSession::TearDown();
  }
  // The parent, top level, placed with a marker in each of its areas.
  void place_parent() {
    pi_shr_data(parent, com->com_gbl_scope, com->com_gbl_scope);
    for (uint32_t no = 1; no <= 13; ++no) std::memcpy(parent->ira_slots[no], "PARENT!!", 8);
  }
  void invoke_child(uint8_t kind, uint8_t submit, bool with_invoker) {
    child->invoc[INVOC_KIND] = kind;
    child->invoc[INVOC_SUBMIT] = submit;
    put_le32(child->invoc + INVOC_PCB, with_invoker ? pi_pcb_handle(parent) : 0);
  }

  PCB* parent = nullptr;
  PCB* child = nullptr;
};

TEST_F(PiShr, ShareMatrixOfInvocationTypeClassAndCategory) {
  layouts(per_category(0));
  place_parent();
  const char* kAll = "0 1 2 3 4 5 6 7 8 9 10 11 12";
  struct Case {
    const char* name;
    uint8_t kind, submit;
    bool invoker;
    uint8_t cls;
    const char* fresh;  // categories the child gets new areas of
  } cases[] = {
      {"SUB 0", INVOC_TYPE_SUB, 0, true, 0, "0 1 2 3 5 6 7 9 10 11"},
      {"SUB 1", INVOC_TYPE_SUB, 0, true, 1, "0 1 2 5 6 9 10"},
      {"SUB 2", INVOC_TYPE_SUB, 0, true, 2, "0 1 5 9"},
      {"REL 0", INVOC_TYPE_REL, 0, true, 0, "0 1 2 3 4 5 6 7 9 10 11"},
      {"REL 1", INVOC_TYPE_REL, 0, true, 1, "0 1 2 3 4 5 6 9 10"},
      {"REL 2", INVOC_TYPE_REL, 0, true, 2, "0 1 2 3 4 5 9"},
      {"DET 0", INVOC_TYPE_DET, 0, true, 0, "0 1 2 3 4 5 6 7 8 9 10 11"},
      {"DET 1", INVOC_TYPE_DET, 0, true, 1, "0 1 2 3 4 5 6 7 8 9 10"},
      {"DET 2", INVOC_TYPE_DET, 0, true, 2, "0 1 2 3 4 5 6 7 8 9"},
      {"submitted SUB 2", INVOC_TYPE_SUB, 1, true, 2, kAll},
      {"submitted DET 0", INVOC_TYPE_DET, 1, true, 0, kAll},
      {"top level SUB 2", INVOC_TYPE_SUB, 0, false, 2, kAll},
      {"top level REL 1", INVOC_TYPE_REL, 0, false, 1, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    invoke_child(c.kind, c.submit, c.invoker);
    module.shr_class = c.cls;
    std::set<int> fresh = cats(c.fresh);
    uint32_t bytes = pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_EQ(bytes, 8 * fresh.size());  // the field inside category 12 allocates nothing
    for (int cat = 0; cat < 13; ++cat) {
      uint8_t* mine = child->ira_slots[cat + 1];
      uint8_t* theirs = parent->ira_slots[cat + 1];
      ASSERT_NE(mine, nullptr) << cat;
      if (fresh.count(cat) != 0) {
        EXPECT_NE(mine, theirs) << cat;
        EXPECT_EQ(child->cat_owner[cat], child) << cat;
        EXPECT_EQ(std::memcmp(mine, "\0\0\0\0\0\0\0\0", 8), 0) << cat;
      } else {
        EXPECT_EQ(mine, theirs) << cat;
        EXPECT_EQ(child->cat_owner[cat], parent) << cat;
        EXPECT_EQ(std::memcmp(mine, "PARENT!!", 8), 0) << cat;
      }
    }
    EXPECT_EQ(child->ira_slots[14], child->ira_slots[13] + 4);
    pi_free_data(child, 1);
    module.shr_class = 0;
  }
  // The parent's areas survive its children.
  for (uint32_t no = 1; no <= 13; ++no) EXPECT_EQ(std::memcmp(parent->ira_slots[no], "PARENT!!", 8), 0) << no;
}

// A new area whose share flags meet the invocation's pass mask and the
// class's receive mask starts as a copy of its ancestor; one that meets
// only the pass mask starts from its initial value.
TEST_F(PiShr, NewAreaReceivesItsAncestorUnderTheReceiveMask) {
  struct Case {
    uint8_t share, kind, cls;
    bool copied;
  } cases[] = {
      {0x18, INVOC_TYPE_SUB, 0, true},   // pass 0x70, receive 8
      {0x10, INVOC_TYPE_SUB, 0, false},  // receive mask not met
      {0x14, INVOC_TYPE_SUB, 1, true},   // receive 12
      {0x14, INVOC_TYPE_SUB, 0, false},
      {0x22, INVOC_TYPE_REL, 2, true},   // pass 0x60, receive 14
      {0x12, INVOC_TYPE_REL, 2, false},  // pass mask not met
      {0x18, INVOC_TYPE_DET, 0, false},  // pass 0x40 not met by 0x10
      {0x48, INVOC_TYPE_DET, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.share) << " " << int(c.kind) << " " << int(c.cls));
    layouts(per_category(c.share));
    module.shr_class = 0;
    place_parent();
    invoke_child(c.kind, 0, true);
    module.shr_class = c.cls;
    pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
    // Category 0 is new for every invocation type and class.
    ASSERT_NE(child->ira_slots[1], parent->ira_slots[1]);
    EXPECT_EQ(std::memcmp(child->ira_slots[1], c.copied ? "PARENT!!" : "\0\0\0\0\0\0\0\0", 8), 0);
    pi_free_data(child, 1);
    pi_free_data(parent, 1);
    pishr_reset_for_tests();
  }
  module.shr_class = 0;
}

// A chained successor that starts a new family takes over the storage
// records of its invoker (a family head) in the categories it shares, and
// the data of those it renews become ancestors it frees.
TEST_F(PiShr, ChainTakeOverReKeysTheStorageRecords) {
  layouts(per_category(0x10));
  parent->family_head = 1;
  place_parent();
  invoke_child(INVOC_TYPE_SUB, 0, true);
  child->invoc[INVOC_CHAIN_MODE] = 2;
  child->family_head = 1;
  uint8_t* shared = parent->ira_slots[5];  // category 4: shared by a SUB child of class 0
  uint8_t* renewed = parent->ira_slots[1];  // category 0: new
  pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
  for (uint8_t cat : {4, 8, 12}) {
    SCOPED_TRACE(int(cat));
    EXPECT_TRUE(pi_saas_of(parent, cat).empty());
    auto mine = pi_saas_of(child, cat);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]->owner, child);
    EXPECT_EQ(child->cat_owner[cat], child);
  }
  EXPECT_EQ(child->ira_slots[5], shared);
  EXPECT_EQ(std::memcmp(shared, "PARENT!!", 8), 0);
  auto theirs = pi_saas_of(parent, 0);
  auto mine = pi_saas_of(child, 0);
  ASSERT_EQ(theirs.size(), 1u);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(theirs[0]->e[1].data, nullptr);
  EXPECT_EQ(mine[0]->e[1].anc, renewed);
  EXPECT_EQ(mine[0]->e[1].state & (kAdbTaken | kAdbPasses), kAdbTaken);
  EXPECT_NE(child->ira_slots[1], renewed);
}

// Without take-over a shared category stays the invoker's.
TEST_F(PiShr, PlainSubChildLeavesTheRecordsWithItsInvoker) {
  layouts(per_category(0x10));
  place_parent();
  invoke_child(INVOC_TYPE_SUB, 0, true);
  pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
  EXPECT_EQ(pi_saas_of(parent, 4).size(), 1u);
  EXPECT_TRUE(pi_saas_of(child, 4).empty());
  auto mine = pi_saas_of(child, 0);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]->e[1].anc, parent->ira_slots[1]);
  EXPECT_EQ(mine[0]->e[1].state & (kAdbTaken | kAdbPasses), 0);
  pi_free_data(child, 1);
  EXPECT_TRUE(pi_saas_of(child, 0).empty());
  EXPECT_EQ(std::memcmp(parent->ira_slots[1], "PARENT!!", 8), 0);
}

// Initial values of a new area: a field's constant in each occurrence, the
// blank constant over 255 bytes as a blank fill, zeros otherwise.
TEST_F(PiShr, InitialValuesOfANewArea) {
  uint32_t ab = pc_put_cnst(pc.em, "AB", 2, 0);
  const uint32_t blank = kCnstComBase + offsetof(ComArea, com_blanks);
  struct Case {
    uint32_t len;
    uint16_t occ;
    uint32_t ref;
    std::string want;
  } cases[] = {
      {6, 3, ab, "ABABAB"},
      {300, 1, blank, std::string(300, ' ')},
      {600, 2, blank, std::string(600, ' ')},
      {200, 1, blank, std::string(200, ' ')},
  };
  uint32_t ano = 0;
  for (const Case& c : cases) {
    ++ano;
    SCOPED_TRACE(c.want.substr(0, 8));
    layouts({{0, "TST", ano, 0, 0, c.len, 1, kPiInitConstant}, {0, "TST", 99, 0, 0, 4, 2}});
    uint8_t rec[kCfldSize] = {};
    std::memcpy(rec + CFLD_AP, "TST", 3);
    std::memset(rec + CFLD_NAME, ' ', 22);
    std::memcpy(rec + CFLD_NAME, ("W" + std::to_string(ano)).c_str(), 2);
    put_le16(rec + CFLD_OCC, c.occ);
    put_le32(rec + CFLD_AREA, ano);
    put_le16(rec + CFLD_INIT, uint16_t(c.ref));
    em_write(EMS_CFLD, rec, kCfldSize);
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pcb.ira_slots[1]), c.len), c.want);
    EXPECT_EQ(std::memcmp(pcb.ira_slots[2], "\0\0\0\0", 4), 0);
    pi_free_data(&pcb, 1);
  }
}

TEST_F(PiShr, ConstantAreaWithoutFieldRecordIsFatal) {
  layouts({{0, "TST", 1, 0, 0, 8, 1, kPiInitConstant}});
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { pi_shr_data(static_cast<PCB*>(p), 1, 1); }, &pcb, ut_cleanup);
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_STREQ(ut_dbg, "init_area() - Cannot read cfld_rec");
}

}  // namespace

namespace {

// The contents of the areas a process owns go out and come back in the
// same order; a file area is left out; a buffer too small is fatal.
TEST_F(PiShr, StoreAndRestoreTheOwnedAreas) {
  layouts({{0, "TST", 1, 0, 0, 8, 1}, {3, "TST", 1, 0, 0, 4, 2}, {1, "TST", 7, 1, 0, 68, 3}});
  cfi(file("ORDERS  ", FI_KIND_MEM, 1, 40), 1, 1000005, 1000007);
  pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  std::memcpy(pcb.ira_slots[1], "ABCDEFGH", 8);
  std::memcpy(pcb.ira_slots[2], "wxyz", 4);
  uint8_t buf[64];
  ASSERT_EQ(pi_store_data(&pcb, buf, sizeof buf), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "ABCDEFGHwxyz");
  std::memset(pcb.ira_slots[1], '.', 8);
  std::memset(pcb.ira_slots[2], '.', 4);
  ASSERT_EQ(pi_restore_data(&pcb, buf, 12), 12u);
  EXPECT_EQ(std::memcmp(pcb.ira_slots[1], "ABCDEFGH", 8), 0);
  EXPECT_EQ(std::memcmp(pcb.ira_slots[2], "wxyz", 4), 0);
  struct Arg {
    PCB* pcb;
    uint8_t* buf;
  } arg{&pcb, buf};
  uint32_t r = MARK(MARK_PLAIN, [](void* p) {
    auto* a = static_cast<Arg*>(p);
    pi_store_data(a->pcb, a->buf, 10);
  }, &arg, ut_cleanup);
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_STREQ(ut_dbg, "pi_store_data() - too much data");
}

TEST_F(PiShr, VersionAnApplicationIsSeenUnder) {
  std::vector<PiDlf> v;
  for (uint32_t n = 1; n <= 7; ++n) v.push_back({0, "0LA", n, 0, 0, 700, n});
  layouts(v);
  invoc_name(parent->invoc, "TST", "03", PT_OUTPUT, "PARENT", 'k');
  invoc_name(child->invoc, "0LA", "00", PT_OUTPUT, "SCAN", 'k');
  pi_shr_data(parent, com->com_gbl_scope, com->com_gbl_scope);
  invoke_child(INVOC_TYPE_DET, 0, true);
  pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
  auto ver = [](const PCB* p, const char* ap) { return std::string(pi_get_ver(p, ap), 2); };
  std::memset(parent->ira_slots[7] + kPdf7NextVer, ' ', 2);
  std::memset(child->ira_slots[7] + kPdf7NextVer, ' ', 2);
  EXPECT_EQ(ver(parent, "0LA"), "00");  // a system application
  EXPECT_EQ(ver(parent, "TST"), "03");  // the process's own
  EXPECT_EQ(ver(child, "TST"), "03");   // a process of a system application: its invoker's
  std::memcpy(parent->ira_slots[7] + kPdf7NextVer, "07", 2);
  EXPECT_EQ(ver(parent, "TST"), "07");  // the NEXT VERSION override
  EXPECT_EQ(ver(child, "TST"), "07");
  std::memcpy(child->ira_slots[7] + kPdf7NextVer, "05", 2);
  EXPECT_EQ(ver(child, "TST"), "05");
}

}  // namespace

namespace {

// KIVO_SAA_LOG: each storage record created for a process (2) or linked
// for a child (1), in a file private to the user.
TEST_F(PiShr, StorageRecordLog) {
  std::string path = ::testing::TempDir() + "pishr_saa.log";
  std::remove(path.c_str());
  setenv("KIVO_SAA_LOG", path.c_str(), 1);
  pishr_reset_for_tests();  // the variable is read once
  layouts(per_category(0x10));
  place_parent();
  invoke_child(INVOC_TYPE_SUB, 0, true);
  pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
  unsetenv("KIVO_SAA_LOG");
  pishr_reset_for_tests();  // closes the log
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) lines.push_back(line);
  std::fclose(f);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lines.size(), 13u + 10u);  // the parent's 13, the child's 10 new categories
  std::string pad(24, ' ');
  EXPECT_EQ(lines[0], "(2)0 TST 01 TST PARENT" + pad + " - cnt = 1\n");
  EXPECT_EQ(lines[12], "(2)12 TST 01 TST PARENT" + pad + " - cnt = 1\n");
  EXPECT_EQ(lines[13], "(1)0 TST 01 TST CHILD " + pad + " - cnt = 1\n");
  EXPECT_EQ(lines[17], "(1)5 TST 01 TST CHILD " + pad + " - cnt = 1\n");  // 4 is shared
  std::remove(path.c_str());
}

}  // namespace

namespace {

// The profile a process takes at its start: its predefined user's (area 16,
// shared with the invoker in category 12), for its predefined current
// database (area 9), whatever the session's user had.
class PiProfile : public PiShr {
 protected:
  void SetUp() override {
    PiShr::SetUp();
    design(
        "compile 0SA 00 stamp=7000,21\n"
        "filedef 0SA 00 PROFILE rlen=1340 number=21 number2=121 keys=2\n"
        "element 0SA 00 \"PROFILE KEY\" file=PROFILE seq=1 kind=2 tokname=\"PROFILE DATABASE\" keytype=1 keyno=0 "
        "192=0\n"
        "element 0SA 00 \"PROFILE NAME\" file=PROFILE seq=2 offset=0 len=30 191=+\n"
        "element 0SA 00 \"PROFILE DATABASE\" file=PROFILE seq=3 offset=30 len=3 191=+\n"
        "element 0SA 00 \"PROFILE BY DATABASE\" file=PROFILE seq=4 kind=2 tokname=\"PROFILE NAME 2\" keytype=1 "
        "keyno=1 192=0\n"
        "element 0SA 00 \"PROFILE DATABASE 2\" file=PROFILE seq=5 kind=5 domain=\"PROFILE DATABASE\" offset=30 "
        "len=3 191=+\n"
        "element 0SA 00 \"PROFILE NAME 2\" file=PROFILE seq=6 kind=5 domain=\"PROFILE NAME\" offset=0 len=30 "
        "191=+\n"
        "element 0SA 00 \"PROFILE RIGHTS\" file=PROFILE seq=7 offset=64 len=1276\n"
        "file SYSDIR\nrec 0=\"   \" 3=0SA 6=\"  \" 8=PROFILE 16=u32:0 20=u16:1 564=\"   \" 567=0\n");
    profile("CLERK", "   ", 0x01);
    profile("CLERK", "DB9", 0x02);
    user("PRE", "CLERK");
    ut_set_user_reader(dict_users_reader);
    std::vector<PiDlf> v;
    for (uint32_t n = 1; n <= 16; ++n) v.push_back({12, "0LA", n, 0, 0, 1300, n});
    layouts(v);
    pi_shr_data(parent, com->com_gbl_scope, com->com_gbl_scope);
    for (uint32_t n = 1; n <= 16; ++n) std::memset(parent->ira_slots[n], ' ', 1300);
    std::memcpy(parent->ira_slots[9] + kPdf9CurDb, "DB9", 3);
    std::memcpy(child->db, "DB8", 3);
    invoke_child(INVOC_TYPE_SUB, 0, true);
  }
  void TearDown() override {
    ut_set_user_reader(nullptr);
    dict_users().clear();
    PiShr::TearDown();
  }
  static std::string pad(const char* s, size_t n) { return s + std::string(n - std::strlen(s), ' '); }
  static void profile(const char* name, const char* db, uint8_t rights) {
    auto r = dict_blanks(kDprofSize, {{0, pad(name, 30)}, {kDprofDb, db}});
    std::memset(r.data() + kDprofRights, rights, kDprofSize - kDprofRights);
    ASSERT_EQ(dict_put_record("PROFILE", r), "");
  }
  static void user(const char* id, const char* prof) {
    dict_users()[id] = dict_blanks(kDusrSize, {{0, id}, {kDusrProfile, pad(prof, 30)}, {kDusrAdmin, "0"}});
  }
};

// A blank profile name is decided by the predefined user's record: an
// administrator there has no profile, anyone else one without rights,
// whatever the session's own user is.
TEST_F(PiProfile, ABlankNameIsDecidedByThePredefinedUser) {
  auto rec = [](const char* id, const char* admin) {
    return dict_blanks(kDusrSize, {{0, id}, {kDusrAdmin, admin}});
  };
  dict_users()["BLK"] = rec("BLK", "0");
  dict_users()["ADM"] = rec("ADM", "1");
  struct Case {
    const char* user;     // predefined user id (area 16)
    const char* session;  // the session user's administrator flag
    bool profile;
  } cases[] = {{"BLK", "1", true}, {"BLK", "0", true}, {"ADM", "0", false}, {"ADM", "1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " in a session of flag " + c.session);
    pidict_reset_for_tests();
    std::vector<uint8_t> session = rec("SES", c.session);
    os_set_user_record(session.data());
    std::memcpy(parent->ira_slots[16] + kPdf16User, c.user, 3);
    child->profile = nullptr;
    pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
    if (c.profile) {
      ASSERT_NE(child->profile, nullptr);
      EXPECT_EQ(child->profile[kDprofRights], 0);
    } else {
      EXPECT_EQ(child->profile, nullptr);
    }
    pi_free_data(child, 1);
    os_set_user_record(nullptr);
  }
}

TEST_F(PiProfile, TakenFromThePredefinedUsersRecord) {
  // The profile the session's user had (as the right check of the
  // invocation left it), and one of the predefined user's name.
  std::vector<uint8_t> mgr(kDprofSize, 0), clerk(kDprofSize, 0);
  std::memcpy(mgr.data(), pad("MGR", 30).data(), 30);
  std::memcpy(clerk.data(), pad("CLERK", 30).data(), 30);
  struct Case {
    const char* name;
    const char* user;   // predefined user id (area 16)
    uint8_t* before;    // the child's profile before
    const char* after;  // profile name and database after, "" none
    uint8_t rights;
  } cases[] = {
      // Another name is dropped and the predefined user's read for the
      // database of area 9, not the process's own.
      {"own USER record", "PRE", mgr.data(), "CLERK                         DB9", 0x02},
      {"none before", "PRE", nullptr, "CLERK                         DB9", 0x02},
      // The same name is kept as it is.
      {"same name", "PRE", clerk.data(), "CLERK                         \0\0\0", 0},
      // Without a USER record, no profile.
      {"no USER record", "NOU", mgr.data(), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pidict_reset_for_tests();
    std::memcpy(parent->ira_slots[16] + kPdf16User, c.user, 3);
    child->profile = c.before;
    pi_shr_data(child, com->com_gbl_scope, com->com_gbl_scope);
    if (*c.after == '\0') {
      EXPECT_EQ(child->profile, nullptr);
    } else {
      ASSERT_NE(child->profile, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(child->profile), 33), std::string(c.after, 33));
      EXPECT_EQ(child->profile[kDprofRights], c.rights);
    }
    pi_free_data(child, 1);
  }
}

}  // namespace
