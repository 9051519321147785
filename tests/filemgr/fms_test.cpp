// Driver registry: binding tables to files and the calls that go to every
// driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fms.h"

namespace {

// Fake drivers record every fan-out call; each may be told to fail.
std::vector<std::string> calls;

// The table slots are plain function pointers with no context argument, so each Id is a separate
// instantiation with its own statics; the Id in a recorded call tells which driver was reached.
template <int Id>
struct Fake {
  static inline bool fail = false;
  static inline int locks = 0;
  static int transact(int op, int phase, uint8_t* mode, intptr_t arg, AlogChannel*, int one) {
    // Format is Id:t, then op/phase/mode/arg/one: fms_transact(3, 2, 'A', 77) reaches driver 4 as
    // "4:t3/2/A/77/1". A null mode is spelled out instead of being dereferenced.
    calls.push_back(std::to_string(Id) + ":t" + std::to_string(op) + "/" + std::to_string(phase) + "/" +
                    (mode != nullptr ? std::string(1, char(*mode)) : std::string("null")) + "/" +
                    std::to_string(arg) + "/" + std::to_string(one));
    // The call is recorded before the result is chosen, so a driver told to fail still shows up in
    // the list.
    return fail ? 0 : 1;
  }
  static int get_locks(ARB*) {
    calls.push_back(std::to_string(Id) + ":l");
    return locks;
  }
  static int release(ARB* a, STRM* s) {
    calls.push_back(std::to_string(Id) + ":r" + (a == nullptr && s == nullptr ? "all" : "one"));
    return 1;
  }
  static fms_fn table() {
    // Value-initialised: every slot not set below stays null.
    fms_fn t{};
    t.transact = transact;
    t.get_locks = get_locks;
    t.release = release;
    return t;
  }
};

class Registry : public ::testing::Test {
 protected:
  // The registry is emptied before the tables go in. It keeps the addresses of these fixture
  // members, not copies.
  void SetUp() override {
    fms_reset_for_tests();
    fmfi_reset_for_tests();
    calls.clear();
    // These flags are static and outlive the fixture, so a failure set by one test has to be
    // cleared for the next.
    Fake<4>::fail = Fake<5>::fail = Fake<6>::fail = Fake<8>::fail = Fake<1>::fail = Fake<9>::fail = false;
    fms_register(FMS_TYPE_SB, &sb);
    fms_register(FMS_TYPE_ORACLE, &ora);
    fms_register(FMS_TYPE_ODBC, &odbc);
    fms_register(FMS_TYPE_DB2, &db2);
    fms_register(FMS_TYPE_UNIX, &unx);
    fms_register(FMS_TYPE_NET, &net);  // takes no part in transactions
    fms_register(FMS_TYPE_UNIX64, &unx64);
  }
  // Drops the registry's pointers before the tables they point to are destroyed with the fixture.
  void TearDown() override { fms_reset_for_tests(); }
  fms_fn sb = Fake<4>::table(), ora = Fake<5>::table(), odbc = Fake<6>::table(), db2 = Fake<8>::table(),
         unx = Fake<1>::table(), net = Fake<7>::table(), unx64 = Fake<9>::table();
};

TEST_F(Registry, TransactVisitsSixDriversInOrderAndSurvivesAFailure) {
  // The second driver in the order fails: the four after it must still be called, while the
  // overall result becomes 0.
  Fake<5>::fail = true;
  EXPECT_EQ(fms_transact(3, 2, 'A', 77), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:t3/2/A/77/1", "5:t3/2/A/77/1", "6:t3/2/A/77/1", "8:t3/2/A/77/1",
                                             "1:t3/2/A/77/1", "9:t3/2/A/77/1"}));
  calls.clear();
  Fake<5>::fail = false;
  // A commit reaches the drivers as op 1 with its argument as the phase, a null mode and arg 0.
  EXPECT_EQ(fms_commit(3), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:t1/3/null/0/1", "5:t1/3/null/0/1", "6:t1/3/null/0/1",
                                             "8:t1/3/null/0/1", "1:t1/3/null/0/1", "9:t1/3/null/0/1"}));
}

TEST_F(Registry, DriversWithoutATransactSlotTakeNoPart) {
  // Takes effect without registering again, since the registry reads the slot through the pointer
  // it was given.
  ora.transact = nullptr;
  fms_register(FMS_TYPE_ODBC, nullptr);
  EXPECT_EQ(fms_commit(1), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:t1/1/null/0/1", "8:t1/1/null/0/1", "1:t1/1/null/0/1",
                                             "9:t1/1/null/0/1"}));
  calls.clear();
  Fake<4>::locks = 2;
  Fake<1>::locks = 3;
  Fake<5>::locks = 100;  // no transact slot: not asked
  // 2 from driver 4 and 3 from driver 1; drivers 8 and 9 answer 0.
  EXPECT_EQ(fm_get_locks(nullptr), 5);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:l", "8:l", "1:l", "9:l"}));
  calls.clear();
  // Release does not depend on the transact slot: driver 5 is back in the list, while 6 has no
  // table left.
  EXPECT_EQ(fms_release_all(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:rall", "5:rall", "8:rall", "1:rall", "9:rall"}));
}

TEST_F(Registry, CommitTypes) {
  // Type 0 sends phase 1, then phase 2 only if phase 1 succeeded; type 1 goes straight to phase 2;
  // type 2 sends phase 3 even after phase 1 failed, and still returns 0.
  struct Case {
    int type;
    bool fail_first;
    std::vector<std::string> phases;  // phases seen by the first driver
    int result;
  } cases[] = {
      {0, false, {"4:t1/1/null/0/1", "4:t1/2/null/0/1"}, 1},
      {0, true, {"4:t1/1/null/0/1"}, 0},
      {1, false, {"4:t1/2/null/0/1"}, 1},
      {2, true, {"4:t1/1/null/0/1", "4:t1/3/null/0/1"}, 0},
  };
  for (const Case& c : cases) {
    calls.clear();
    Fake<4>::fail = c.fail_first;
    EXPECT_EQ(fm_transact(nullptr, c.type), c.result) << c.type;
    std::vector<std::string> first;
    for (const std::string& s : calls)
      if (s.rfind("4:", 0) == 0) first.push_back(s);
    EXPECT_EQ(first, c.phases) << c.type;
  }
  calls.clear();
  // A type outside 0 to 2 is refused before any driver is called.
  EXPECT_EQ(fm_transact(nullptr, 3), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Registry, CommitModeChangeIsSentOnce) {
  EXPECT_EQ(fm_commit(1, 'C', 0), 1);
  EXPECT_EQ(calls.size(), 12u);  // the commit, then the new mode to every driver
  // Index 6 opens the second round of six: op 5, phase 0, carrying the new mode.
  EXPECT_EQ(calls[6], "4:t5/0/C/0/1");
  EXPECT_EQ(commit_mode, 'C');
  calls.clear();
  Fake<6>::fail = true;
  // The mode is already 'C' from the commit above, so only one round of six goes out; driver 6
  // failing turns the result to 0.
  EXPECT_EQ(fm_commit(3, 'C', 42), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"4:t3/2/C/42/1", "5:t3/2/C/42/1", "6:t3/2/C/42/1", "8:t3/2/C/42/1",
                                             "1:t3/2/C/42/1", "9:t3/2/C/42/1"}));
}

TEST_F(Registry, BindingByTypeAndKind) {
  // Runs before the two registrations below, so that the fakes are the tables bound for types 1
  // and 9 whatever it installs.
  fms_init();  // the memory driver and the external stand-ins
  fms_register(FMS_TYPE_UNIX, &unx);
  fms_register(FMS_TYPE_UNIX64, &unx64);
  PFB pfb{};
  LFB lfb{};
  lfb.lfb_pfb = &pfb;
  // On disk, types 0 and 12 both end up bound as type 1, while a refused type leaves the block
  // untouched. The memory kind ignores the requested type: even 9 is bound as 2.
  struct Case {
    uint8_t kind;
    uint16_t type;
    int result;
    const fms_fn* table;
    uint16_t bound_as;  // the type the physical file block records
  } cases[] = {
      {FI_KIND_DISK, 0, 1, &unx, 1},
      {FI_KIND_DISK, 1, 1, &unx, 1},
      {FI_KIND_DISK, 12, 1, &unx, 1},
      {FI_KIND_DISK, 9, 1, &unx64, 9},
      {FI_KIND_DISK, 4, 0, nullptr, 0},
      {FI_KIND_DISK, 8, 0, nullptr, 0},
      {FI_KIND_DISK, 6, 1, fms_table(FMS_TYPE_ODBC), 6},
      {FI_KIND_DISK, 7, 1, fms_table(FMS_TYPE_NET), 7},
      {FI_KIND_MEM, 9, 1, fms_table(FMS_TYPE_MM), 2},
      {FI_KIND_MEM, 0, 1, fms_table(FMS_TYPE_MM), 2},
  };
  for (const Case& c : cases) {
    // The block is reset for each row, so a binding left by the previous row cannot pass for this
    // one's result.
    pfb.pfb_kind = c.kind;
    pfb.pfb_fms = nullptr;
    pfb.pfb_fms_type = 0;
    EXPECT_EQ(fms_slct(&lfb, c.type), c.result) << int(c.kind) << "/" << c.type;
    EXPECT_EQ(pfb.pfb_fms, c.table) << int(c.kind) << "/" << c.type;
    EXPECT_EQ(pfb.pfb_fms_type, c.bound_as) << int(c.kind) << "/" << c.type;
  }
  // With both of the C-ISAM engine's globals at its mark of absence the
  // table is bound and the bind fails; the D-ISAM layer starts them at 0
  // (the engine's side: tests/drivers).
  pfb.pfb_kind = FI_KIND_DISK;
  EXPECT_EQ(vrms_present(), 1);
  isreclen = iserrno = -999;
  ASSERT_EQ(vrms_present(), 0);
  EXPECT_EQ(fms_slct(&lfb, 3), 0);
  EXPECT_EQ(pfb.pfb_fms, fms_table(FMS_TYPE_CISAM));
  // The comparison above would also hold if both sides were null.
  EXPECT_NE(pfb.pfb_fms, nullptr);
  isreclen = iserrno = 0;
  EXPECT_EQ(fms_slct(&lfb, 3), 1);
  pfb.pfb_kind = 0;
  // Kind 0 is refused even though type 1 has a table.
  EXPECT_EQ(fms_slct(&lfb, 1), 0);
  // No slot of a table is the reserved 6 or 9.
  EXPECT_EQ(fms_table(FMS_TYPE_MM)->reserved6, nullptr);
  EXPECT_EQ(fms_table(FMS_TYPE_MM)->reserved9, nullptr);
  EXPECT_EQ(fms_table(FMS_TYPE_MM)->rdprv, nullptr);
  EXPECT_EQ(fms_table(FMS_TYPE_MM)->end, nullptr);
  // Holds the table to exactly 32 pointer-sized slots; adding or removing one stops the build
  // here.
  static_assert(sizeof(fms_fn) == 32 * sizeof(void*));
}

}  // namespace
