// The convenience calls (FM_OPEN and its kin, the fast reads), the fatal
// reports (checkstat, CHECK_FI), copies that stop at a fault, and the end
// of a scope level scratching a temporary file kept after its last close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "fmopen_fixture.h"
#include "session/la.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/session_testseam.h"

namespace {

class FmCalls : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    com->com_conn = 1;  // internal faults come back without the console
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    com->com_conn = 0;
    FmSession::TearDown();
  }
  // A file of three records, closed again.
  void make_file(const char* name, uint8_t kind = FI_KIND_DISK) {
    // The records go in as B, A, C so that a later A, B, C proves reading by key. A failed ASSERT
    // in this helper only leaves the helper; the calling test goes on.
    FDB f = data_fdb("ABC", name, kind);
    ASSERT_EQ(FM_CREATE(&f, 1, 3, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    EXPECT_EQ(f.fdb_size, 3u);
    put_recs(f.fdb_arb, {"B", "A", "C"});
    ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  }
};

TEST_F(FmCalls, OpenStoresItsMasksAndCloseItsOptions) {
  make_file("CUST");
  FDB f = data_fdb("ABC", "CUST");
  // Scope 2, access 1 and share 15 all differ, so arguments stored in each other's place would be
  // caught in the file block.
  ASSERT_EQ(FM_OPEN(&f, 2, FI_OPT_NO_SYSDIR, 1, 15), 1) << f.fdb_stat;
  LFB* l = arb_strm(f.fdb_arb)->strm_lfb;
  EXPECT_EQ(l->lfb_acc, 1);
  EXPECT_EQ(l->lfb_shr, 15);
  EXPECT_EQ(l->lfb_scope, 2u);
  EXPECT_TRUE(l->lfb_opt & FI_OPT_NO_SYSDIR);
  ARB* a = f.fdb_arb;
  a->arb_mod = ARB_HOLD;  // whatever the caller left there
  ASSERT_EQ(FM_CLOSE(a, 0), 1);
  // A handle without stream: 200480 and still 1.
  ARB none{};
  EXPECT_EQ(FM_CLOSE(&none, 0), 1);
  EXPECT_EQ(none.arb_stat, FI_NOT_ACTIVE);
}

TEST_F(FmCalls, FastReadsLeaveTheRecordInTheDriversBuffer) {
  make_file("CUST");
  FDB f = data_fdb("ABC", "CUST");
  ASSERT_EQ(FM_OPEN(&f, 1, 0, 15, 15), 1);
  ARB* a = f.fdb_arb;
  uint8_t key[64];
  // Key fields are padded with blanks, so the buffer is blanked before the one letter is set.
  std::memset(key, ' ', sizeof key);
  put_text(key, 8, "B");
  PROTO_FULL(a, 0, key);
  uint8_t* r = fm_read_fast(a, ARB_EXACT);
  ASSERT_NE(r, nullptr);
  // The result must not be the caller's buffer. It points at the record where the driver holds it,
  // nine characters of which are compared: the padded key and the dot after it.
  EXPECT_NE(r, key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 9), "B       .");
  // The call leaves ARB_NO_COPY set in arb_mod. A caller that goes on with an ordinary call has to
  // set arb_mod anew, as is done before fm_start below.
  EXPECT_EQ(a->arb_mod, ARB_EXACT | ARB_NO_COPY);

  put_text(key, 8, "NONE");
  PROTO_FULL(a, 0, key);
  EXPECT_EQ(fm_read_fast(a, ARB_EXACT), nullptr);
  EXPECT_EQ(a->arb_stat, FI_NOF);

  a->arb_key_no = 0;
  a->arb_rec = key;
  a->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(a), 1);
  // A null pointer ends the loop for end of file and for a fault alike, so only the status checked
  // afterwards tells the two apart. The first byte is taken from each record before the next read.
  std::string seen;
  while (uint8_t* p = fm_rdnxt_fast(a, 0)) seen += char(p[0]);
  EXPECT_EQ(seen, "ABC");
  EXPECT_EQ(a->arb_stat, FI_EOF);
  FM_CLOSE(a, 0);
}

TEST_F(FmCalls, AttachWithoutDescriptorHasNoConstraint) {
  make_file("CUST");
  FDB f = data_fdb("ABC", "CUST");
  ASSERT_EQ(FM_OPEN(&f, 1, 0, 15, 15), 1);
  // The new handle gets scope 3 although the file was opened at scope 1, and it reads all three
  // records from the start on its own. It is detached before the original handle is closed.
  ARB* n = FM_ATTACH(f.fdb_arb, nullptr, 3);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n, f.fdb_arb);
  EXPECT_EQ(n->arb_sarb->sarb_fscb, nullptr);
  EXPECT_EQ(n->arb_sarb->sarb_scope, 3u);
  EXPECT_EQ(keys_of(n), (std::vector<std::string>{"A       ", "B       ", "C       "}));
  ARB none{};
  EXPECT_EQ(FM_ATTACH(&none, nullptr, 3), nullptr);
  EXPECT_EQ(none.arb_stat, FI_NOT_ACTIVE);
  EXPECT_EQ(fm_detach(n), 1);
  FM_CLOSE(f.fdb_arb, 0);
}

TEST_F(FmCalls, ScratchStoresItsOptions) {
  make_file("CUST");
  FDB f = data_fdb("ABC", "CUST");
  f.fdb_opt = FI_OPT_LEAVE_OPEN;  // replaced by the call's options
  ASSERT_EQ(FM_SCRATCH(&f, FI_OPT_SCR_NOCHK), 1) << f.fdb_stat;
  EXPECT_EQ(f.fdb_opt, FI_OPT_SCR_NOCHK);
  // A fresh descriptor is used for the look-up, so the answer depends on the file and not on
  // anything the scratch left in f.
  FDB g = data_fdb("ABC", "CUST");
  EXPECT_EQ(fm_locate(&g), 0);
}

// ---------------------------------------------------------------------------
// Fatal reports

struct Report {
  bool after;  // the caller went on after checkstat
};

TEST_F(FmCalls, CheckstatReportsTheMessageTextAndEndsTheLevel) {
  la_reset_for_tests();
  unsetenv("KIVO_MSG_SOURCE");
  la_set_msg_reader(la_source_reader);  // this data directory has no MESSAGE file
  std::memcpy(com->com_lang, "ENG", 3);
  char code[4] = "00 ";
  // Selecting the language's messages first is what lets checkstat find a text for the number; the
  // next test leaves this out and gets the number instead.
  ASSERT_EQ(la_slct(code, 1), 1);
  // MARK takes a plain function pointer, so the lambda cannot capture and reports through a
  // static. The static outlives the test, hence the reset on each run.
  static Report r;
  r = Report{};
  // checkstat does not return to the lambda: control comes back here with INVOC_FATAL, and r.after
  // stays false because the line after the call is never reached.
  uint32_t code_back = MARK(
      MARK_PLAIN,
      [](void*) {
        checkstat(FI_NOF, "can't find it");
        r.after = true;
      },
      nullptr, ut_cleanup);
  EXPECT_EQ(code_back, INVOC_FATAL);
  EXPECT_FALSE(r.after);
  std::string dbg = ut_dbg;
  const std::string head = "can't find it - ";
  ASSERT_EQ(dbg.substr(0, head.size()), head);
  // The prefix has 16 characters, so the whole report is 148 long, the message padding included.
  EXPECT_EQ(dbg.size(), head.size() + 132) << dbg;  // the text blank-padded to 132
  EXPECT_NE(dbg.find("Record not found"), std::string::npos) << dbg;
  EXPECT_EQ(dbg.back(), ' ');
  la_reset_for_tests();
}

TEST_F(FmCalls, CheckstatBeforeTheMessageFileNamesTheNumber) {
  la_reset_for_tests();
  uint32_t code_back = MARK(
      MARK_PLAIN, [](void*) { checkstat(200650, "can't write pfb", "MACROS.C", 77); }, nullptr, ut_cleanup);
  EXPECT_EQ(code_back, INVOC_FATAL);
  // The first 54 characters run up to the end of the file name: 18 for the text and dash, 20 for
  // the wording, 6 digits, then " (MACROS.C". What follows is left open.
  EXPECT_EQ(std::string(ut_dbg).substr(0, 54), "can't write pfb - Unknown error code: 200650 (MACROS.C");
}

TEST_F(FmCalls, CheckFiPrintsTheIdentityAsTheApplicationNamesIt) {
  // All three cases use the same database, name and source fields; only the application differs.
  // "0AD" prints the source identity in place of its own, "0LA" leaves out the database, and "TST"
  // prints database, application and version.
  struct Case {
    const char* ap;
    const char* want;
  } cases[] = {
      {"0AD", "CHECK_FI - no open\nSRC AP : TST\nSRC VER: 01\nNAME   : CUST    \n"},
      {"0LA", "CHECK_FI - no open\nAP  : 0LA\nVER : 01\nNAME: CUST    \n"},
      {"TST", "CHECK_FI - no open\nDB  : ABC\nAP  : TST\nVER : 01\nNAME: CUST    \n"},
  };
  for (const Case& c : cases) {
    FDB f = data_fdb("ABC", "CUST");
    std::memcpy(f.fdb_path.path_ap, c.ap, 3);
    std::memcpy(f.fdb_path.path_src_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_src_ver, "01", 2);
    // The secondary error goes to ut_dbg as system error text, apart from the identity printed on
    // standard output.
    f.fdb_err2 = ENOENT;
    ut_dbg[0] = '\0';
    testing::internal::CaptureStdout();
    CHECK_FI(0, &f, "no open");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.ap;
    EXPECT_STREQ(ut_dbg, std::strerror(ENOENT)) << c.ap;
  }
  // With a nonzero result nothing is printed, and the null descriptor passed here must not be
  // touched.
  testing::internal::CaptureStdout();
  CHECK_FI(1, nullptr, "fine");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------
// Copies that meet a fault

// The stand-in native driver fails its n-th call of a slot.
struct SlotFault {
  // The state is static because a driver slot holds a plain function pointer with no room for
  // context. With left at 2, the first call counts down to 1 and goes to the real driver, the
  // second reaches 0 and fails; later calls go below 0 and pass through again.
  static inline int left = 0;
  static inline int (*real)(ARB*, STRM*) = nullptr;
  static int call(ARB* a, STRM* s) {
    if (--left == 0) {
      a->arb_stat = FI_SYS_ERR;
      a->arb_err2 = 5;
      return 0;
    }
    return real(a, s);
  }
};

TEST_F(FmCalls, CopyStopsAtTheFirstFailedReadOrWrite) {
  struct Case {
    const char* what;
    int (*fms_fn::*slot)(ARB*, STRM*);
    fms_fn* table;  // CUST is bound to the 32-bit driver, BIG to the 64-bit one
  } cases[] = {
      {"read", &fms_fn::rdnxt, &native32},
      {"write", &fms_fn::write, &native64},
  };
  for (const Case& c : cases) {
    make_file("CUST");
    // The real function is saved before the slot is overwritten, since SlotFault::call forwards to
    // it and the slot needs it back afterwards.
    SlotFault::real = c.table->*c.slot;
    SlotFault::left = 2;
    c.table->*c.slot = SlotFault::call;
    FDB dst = data_fdb("ABC", "BIG");
    FDB src = data_fdb("ABC", "CUST");
    EXPECT_EQ(fm_copy(&dst, &src), 0) << c.what;
    // The fault is reported in the source descriptor in both cases, even when it was the write to
    // the target that failed.
    EXPECT_EQ(src.fdb_stat, FI_SYS_ERR) << c.what;
    EXPECT_EQ(src.fdb_err2, 5u) << c.what;
    EXPECT_EQ(src.fdb_arb, nullptr);
    EXPECT_EQ(dst.fdb_arb, nullptr);
    // Restored before the files are opened again, because the checks below read through the same
    // driver tables.
    c.table->*c.slot = SlotFault::real;
    // Both files are closed; the source is whole, the target holds one record.
    FDB again = data_fdb("ABC", "CUST");
    ASSERT_EQ(FM_OPEN(&again, 1, 0, 15, 15), 1);
    EXPECT_EQ(keys_of(again.fdb_arb).size(), 3u) << c.what;
    FM_CLOSE(again.fdb_arb, 0);
    FDB part = data_fdb("ABC", "BIG");
    ASSERT_EQ(FM_OPEN(&part, 1, 0, 15, 15), 1);
    // Either way one record got across: the second read fails after A was written, or the second
    // write fails with B.
    EXPECT_EQ(keys_of(part.fdb_arb), std::vector<std::string>{"A       "}) << c.what;
    FM_CLOSE(part.fdb_arb, 0);
    // Both files are removed so that the next case can create CUST anew and copy to a BIG that
    // does not exist yet.
    for (const char* n : {"CUST", "BIG"}) {
      FDB g = data_fdb("ABC", n);
      ASSERT_EQ(FM_SCRATCH(&g, 0), 1) << n;
    }
  }
}

// ---------------------------------------------------------------------------
// The end of a scope level

TEST_F(FmCalls, TemporaryFileClosedEarlierIsScratchedWhenItsScopeEnds) {
  FDB f = data_fdb("ABC", "WORK", FI_KIND_MEM);
  INIT_TMP_PATH(&f, "TST", "01", "WORK", 3);
  ASSERT_EQ(FM_CREATE(&f, 3, 0, FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 15), 1) << f.fdb_stat;
  put_recs(f.fdb_arb, {"A"});
  // Fetched while the file is open, since the way to it leads through the handle. Afterwards the
  // pointer is only compared with list entries and never followed, so it does no harm once the
  // file is scratched.
  PFB* kept = arb_strm(f.fdb_arb)->strm_lfb->lfb_pfb;
  ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  bool listed = false;
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) listed |= p == kept;
  ASSERT_TRUE(listed) << "a temporary file outlives its last close";
  // Its records are still there for the next open at that level.
  FDB g = f;
  ASSERT_EQ(FM_OPEN(&g, 3, FI_OPT_TMP | FI_OPT_NO_SYSDIR, 15, 15), 1) << g.fdb_stat;
  EXPECT_EQ(keys_of(g.fdb_arb).size(), 1u);
  ASSERT_EQ(FM_CLOSE(g.fdb_arb, 0), 1);

  fm_clr_scope(4);  // a deeper level leaves it
  FDB h = f;
  // fm_locate takes no options argument, so the temporary-file option has to be set in the
  // descriptor itself.
  h.fdb_opt = FI_OPT_TMP | FI_OPT_NO_SYSDIR;
  EXPECT_EQ(fm_locate(&h), 1);
  // The file was created at scope 3, so ending that level must both take it off the resource list
  // and make it impossible to locate.
  fm_clr_scope(3);
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) EXPECT_NE(p, kept);
  EXPECT_EQ(fm_locate(&h), 0);
}

}  // namespace
