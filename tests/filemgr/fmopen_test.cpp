// Start-up over a data directory, driver choice, shared physical files,
// streams and handles, open, create, close and the file event module.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "fmopen_fixture.h"
#include "foundation/coding.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "compiler/pcem.h"
#include "mkdata.h"
#include "dictionary/dictionary.h"
#include "rtlib/rtlib.h"
#include "support/dictfiles.h"
#include "support/ep_trace.h"

namespace {

// Path and record fields have a fixed width and no terminating null, so the caller gives the
// length; padding blanks stay in the result.
std::string text(const char* p, size_t n) { return std::string(p, n); }

// The identity of an administration file as the structure-date cache keys it.
PATH sa_path(const char* name8) {
  // The fields not set here stay zero. They are part of the path handed to the cache, so filling
  // in more of them could make the lookup miss.
  PATH p{};
  std::memcpy(p.path_ap, "0SA", 3);
  std::memcpy(p.path_ver, "00", 2);
  std::memcpy(p.path_nam, name8, 8);
  return p;
}

// ---------------------------------------------------------------------------
// System file descriptors

TEST(SystemFiles, DescriptorsOfTheDictionaryFiles) {
  // The INIT calls put their keys and segments into these caller-owned arrays. They must live as
  // long as the descriptor is used, and each further INIT call overwrites what the one before
  // left.
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DAP_FDB(&f, k, s);
  EXPECT_EQ(text(f.fdb_path.path_ap, 3), "0SA");
  EXPECT_EQ(text(f.fdb_path.path_nam, 8), "APPL    ");
  EXPECT_EQ(f.fdb_rlen, 324);
  EXPECT_EQ(f.fdb_org, FI_ORG_INDEXED);
  ASSERT_EQ(f.fdb_nkey, 3);
  EXPECT_EQ(k[1].kdb_flg, KDB_DUP);
  ASSERT_EQ(k[2].kdb_nseg, 2);
  EXPECT_EQ(k[2].kdb_sdb[0].sdb_off, 7);
  EXPECT_EQ(k[2].kdb_sdb[1].sdb_len, 3);

  INIT_DSYSDFLT_FDB(&f, k, s);
  EXPECT_EQ(f.fdb_rlen, 1300);
  EXPECT_EQ(k[0].kdb_sdb[1].sdb_type, SDB_BINARY);
  EXPECT_EQ(k[0].kdb_sdb[1].sdb_len, 2);

  INIT_DFRM_FDB(&f, k, s, "TST", "02");
  EXPECT_EQ(k[1].kdb_sdb[2].sdb_off, 0x3cf);

  INIT_DSYSPARM_FDB(&f);
  EXPECT_EQ(f.fdb_org, FI_ORG_ONE_RECORD);
  EXPECT_EQ(f.fdb_nkey, 0);
  EXPECT_EQ(f.fdb_rlen, 608);

  INIT_DINIT_FDB(&f, k, s, "TST", "01");
  EXPECT_EQ(f.fdb_var, 1);
  EXPECT_EQ(f.fdb_rlen, 1013);

  INIT_IFNS_FDB(&f, k, s);
  EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(k[0].kdb_sdb[0].sdb_len, 22);
  EXPECT_EQ(f.fdb_rlen, 32);
  // The work file has a blank name; a create replaces a blank name by a unique one, as
  // BlankNamesAreMadeUniqueInOrder shows.
  EXPECT_TRUE(blank(f.fdb_path.path_nam, 8));

  INIT_MAP_FDB(&f);
  EXPECT_EQ(text(f.fdb_path.path_ap, 3), " PC");
  EXPECT_EQ(text(f.fdb_path.path_db, 3), " MP");
}

// Both calls pass version 02 and both give application 0AD. For 0LA the source version becomes 00,
// while for TST the 02 survives as the source version beside the source application TST.
TEST(SystemFiles, DesignIdentityKeepsTheSourceVersionOfOwnApplications) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&f, k, s, "0LA", "02");
  EXPECT_EQ(text(f.fdb_path.path_ap, 3), "0AD");
  EXPECT_EQ(text(f.fdb_path.path_ver, 2), "00");
  EXPECT_EQ(text(f.fdb_path.path_src_ver, 2), "00");
  INIT_DFI_FDB(&f, k, s, "TST", "02");
  EXPECT_EQ(text(f.fdb_path.path_ap, 3), "0AD");
  EXPECT_EQ(text(f.fdb_path.path_src_ap, 3), "TST");
  EXPECT_EQ(text(f.fdb_path.path_src_ver, 2), "02");
}

TEST(SystemFiles, SharedKeyBuildersMatchTheFileKeys) {
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DELEM_KDB1(k, s);
  ASSERT_EQ(k[0].kdb_nseg, 2);
  // The builder fills slot 0 of the array although the key it describes is number 4 of the file,
  // so the slot index must not be taken for the key number.
  EXPECT_EQ(k[0].kdb_no, 4);
  EXPECT_EQ(k[0].kdb_sdb[0].sdb_off, 68);
  INIT_DSTMT_KDB(k, s);
  EXPECT_EQ(k[0].kdb_nseg, 11);
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(FmSession, StartUpOpensTheSystemFilesDeferred) {
  for (ARB* a : {fm_dsysdir_arb, fm_dsysdflt_arb, fm_dap_arb, fm_ddb_arb}) ASSERT_NE(a, nullptr);
  // The communication area holds a handle value, not the pointer itself; the handle table turns it
  // back into the same ARB.
  EXPECT_EQ(fm_arb_handles.get(com->com_dap_arb), fm_dap_arb);
  // A read activates a deferred open.
  uint8_t dir[1048];
  EXPECT_EQ(get_dsysdir(dir, "TST", nullptr, "ABC", "CUST    "), 1);
  // Bytes 20 and 21 of a directory record hold the driver type, low byte first. The 1 here is the
  // native 32-bit driver, and the data server test finds FMS_TYPE_NET in the same place.
  EXPECT_EQ(get_le16(dir + 20), 1);
  EXPECT_EQ(get_dsysdir(dir, "TST", nullptr, "ABC", "NONE    "), 0);
  uint8_t ddb[428];
  EXPECT_EQ(fm_get_ddb(ddb, "QQQ"), 1);
  EXPECT_EQ(text(reinterpret_cast<char*>(ddb) + 6, 2), "02");
  // The structure dates of the system files were cached.
  PATH p = sa_path("SYSDFLT ");
  uint32_t date[2];
  ASSERT_EQ(fm_get_struct_cache(p, date), 1);
  EXPECT_EQ(date[0], 7000u);
  EXPECT_EQ(date[1], 2u);
  p = sa_path("WORK    ");  // a memory file is not cached
  EXPECT_EQ(fm_get_struct_cache(p, date), 0);
}

// Leaves fm_init to the test, so that environment variables can be set before start-up reads them.
// They have to be set after SetUp, which clears them; TearDown clears them again.
class FmLate : public FmSession {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which reads the flag to decide whether to call fm_init.
    start_late = true;
    FmSession::SetUp();
  }
};

TEST_F(FmLate, DbGroupBuildsTheDefaultRecord) {
  // Tokens are separated by a plus sign. The group name fills 30 bytes with blanks after it (5
  // letters and 25 blanks for SALES), the type is a 16-bit number at byte 30, and the path starts
  // at byte 289.
  setenv("KIVO_DB_GROUP", "group=SALES+type=6+string=/a/%s+path=/data/%s", 1);
  ASSERT_EQ(fm_init(), 1);
  ASSERT_NE(db_override_dflt, nullptr);
  EXPECT_EQ(text(reinterpret_cast<char*>(db_override_dflt), 30), "SALES" + std::string(25, ' '));
  EXPECT_EQ(get_le16(db_override_dflt + 30), 6);
  // The later path token wins over the string token.
  EXPECT_EQ(text(reinterpret_cast<char*>(db_override_dflt) + 289, 8), "/data/%s");
  // The path is followed by blanks and not by a null, so the record has to be read by field width.
  EXPECT_EQ(db_override_dflt[289 + 8], ' ');
}

// The remote driver's stand-in has no operations: start-up binds the system
// files to it and stops there (the session reports nothing of its own).
TEST_F(FmLate, DataServerBindsEveryFileRemotelyAndCachesNoDate) {
  // The value is split at the colon: the host goes blank-padded to byte 576 of the override record
  // and the port, 7011, as a 16-bit number to byte 1014.
  setenv("KIVO_DATA_SERVER", "files.example:7011", 1);
  EXPECT_EQ(fm_init(), 0);
  ASSERT_NE(override_dsysdir, nullptr);
  EXPECT_EQ(get_le16(override_dsysdir + 20), FMS_TYPE_NET);
  EXPECT_EQ(get_le16(override_dsysdir + 1014), 7011);
  EXPECT_EQ(text(reinterpret_cast<char*>(override_dsysdir) + 576, 14), "files.example ");
  PATH p = sa_path("SYSDFLT ");
  uint32_t date[2];
  EXPECT_EQ(fm_get_struct_cache(p, date), 0);
}

// Only the first equals sign separates name from value, so path=/a=b yields /a=b. Another name, or
// a token without an equals sign, gives null and not an empty text.
TEST(TokenValue, TextAfterTheFirstEqualsSign) {
  EXPECT_STREQ(get_token_val("path", "path=/a=b"), "/a=b");
  EXPECT_EQ(get_token_val("path", "type=1"), nullptr);
  EXPECT_EQ(get_token_val("path", "path"), nullptr);
}

// ---------------------------------------------------------------------------
// Driver choice

struct Choice {
  // The outcome of one driver choice: stat is 0 on success, table is null on failure, and chk
  // tells whether a structure check was asked for.
  uint32_t stat;
  const fms_fn* table;
  bool chk;
};

// Runs the driver choice alone, without opening anything. It builds by hand the chain that
// slct_fms works on: a physical block from the descriptor, a logical name with its path, and a
// logical block that points to both. The descriptor comes by value, so the caller's copy is
// untouched.
Choice choose(FDB f) {
  PFB* pfb = create_pfb(&f);
  LFN lfn{pfb, f.fdb_path, f.fdb_kind};
  LFB lfb{};
  lfb.lfb_pfb = pfb;
  lfb.lfb_lfn = &lfn;
  lfb.lfb_opt = f.fdb_opt;
  uint8_t d[1300], r[1048];
  // The buffers are passed through pointers to pointers, so slct_fms can make dp and rp point
  // elsewhere; d and r themselves must not be assumed to hold the records afterwards.
  uint8_t* dp = d;
  uint8_t* rp = r;
  int ok = slct_fms(&lfb, &dp, &rp);
  // The result is taken before the physical block is freed, because the chosen table is read from
  // that block.
  Choice c{ok ? 0 : lfb.lfb_stat, ok ? pfb->pfb_fms : nullptr, (lfb.lfb_opt & FI_OPT_CHK_STRUCT) != 0};
  free_pfb_blocks(pfb);
  return c;
}

// Each row changes the database, name, kind, path type or environment and gives the expected
// status and driver table. Most rows use names from the test data directory, so a change to
// sysfiles.txt can change what they get. CUST, for example, goes to the 32-bit driver as a data
// file and to the 64-bit one as a port file, unless KIVO_32BIT_PORTDATA is set.
TEST_F(FmSession, DriverChoiceByPathKindApplicationDatabaseAndDirectory) {
  struct Case {
    const char* what;
    const char* db;
    const char* name;
    uint8_t kind;
    uint8_t type;
    const char* env;
    uint32_t stat;
    const fms_fn* table;
    bool chk;
  } cases[] = {
      {"memory file", "ABC", "CUST", FI_KIND_MEM, PATH_TYPE_DATA, nullptr, 0, fms_table(FMS_TYPE_MM), false},
      {"native 32-bit, check from the default record", "ABC", "CUST", 1, PATH_TYPE_DATA, nullptr, 0, &native32, true},
      {"native 64-bit", "ABC", "BIG", 1, PATH_TYPE_DATA, nullptr, 0, &native64, false},
      {"SQL driver", "ABC", "ORA", 1, PATH_TYPE_DATA, nullptr, 0, fms_table(FMS_TYPE_ORACLE), false},
      {"ODBC driver", "ABC", "ODBC", 1, PATH_TYPE_DATA, nullptr, 0, fms_table(FMS_TYPE_ODBC), false},
      {"remote driver", "ABC", "REMOTE", 1, PATH_TYPE_DATA, nullptr, 0, fms_table(FMS_TYPE_NET), false},
      {"port file goes 64-bit", "ABC", "CUST", 1, PATH_TYPE_PORTDATA, nullptr, 0, &native64, true},
      {"port file 32-bit by switch", "ABC", "CUST", 1, PATH_TYPE_PORTDATA, "KIVO_32BIT_PORTDATA", 0, &native32,
       true},
      {"unknown date asks for a check", "ABC", "NODATE", 1, PATH_TYPE_DATA, nullptr, 0, &native32, true},
      {"alternate database", "ABC", "ALTF", 1, PATH_TYPE_DATA, nullptr, 0, &native64, false},
      {"alternate of another code", "ABC", "ALTB", 1, PATH_TYPE_DATA, nullptr, 200200, nullptr, false},
      {"no redirection", "ABC", "STAY", 1, PATH_TYPE_DATA, nullptr, 0, &native32, false},
      {"missing directory record", "ABC", "NODIR", 1, PATH_TYPE_DATA, nullptr, 200490, nullptr, false},
      {"missing directory record tolerated", "ABC", "NODIR", 1, PATH_TYPE_DATA, "KIVO_TOLERATE_MISSING_SYSDIR", 0,
       &native32, true},
      {"missing DATABASE record", "NOD", "CUST", 1, PATH_TYPE_DATA, nullptr, 200190, nullptr, false},
  };
  for (const Case& c : cases) {
    if (c.env != nullptr) setenv(c.env, "1", 1);
    Choice got = choose(data_fdb(c.db, c.name, c.kind, c.type));
    // The switch is removed before the checks, so it holds for one row only. Left on, the
    // tolerance for missing directory records would reach the rows that follow.
    if (c.env != nullptr) unsetenv(c.env);
    EXPECT_EQ(got.stat, c.stat) << c.what;
    // Tables are compared by address. native32 and native64 are copies of the memory driver's
    // table with the same contents, so only the address tells which of the three was chosen.
    EXPECT_EQ(got.table, c.table) << c.what;
    if (c.stat == 0) {
      EXPECT_EQ(got.chk, c.chk) << c.what;
    }
  }
}

TEST_F(FmSession, DriverChoiceOfSystemApplications) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DUSR_FDB(&f, k, s);
  f.fdb_date[0] = 7000;  // as the open fetches it
  f.fdb_date[1] = 5;
  Choice c = choose(f);
  EXPECT_EQ(c.stat, 0u);
  EXPECT_EQ(c.table, &native32);
  EXPECT_FALSE(c.chk);
  // A system application's file without directory record.
  INIT_DPROF_FDB(&f, k, s);
  EXPECT_EQ(choose(f).stat, 200490u);
  // The same file that was just refused for its missing directory record is now accepted: the
  // option does without the record, and the choice falls to the 32-bit driver with a structure
  // check.
  f.fdb_opt = FI_OPT_NO_SYSDIR;
  c = choose(f);
  EXPECT_EQ(c.table, &native32);
  EXPECT_TRUE(c.chk);
  // Applications whose files are not served.
  FDB g = data_fdb("ABC", "CUST");
  // Only the application differs from the CUST file that the table above accepts, so the refusal
  // can come from nothing else.
  std::memcpy(g.fdb_path.path_ap, "0SU", 3);
  EXPECT_EQ(choose(g).stat, 200180u);
}

TEST_F(FmLate, DataServerBindsTheRemoteDriver) {
  setenv("KIVO_DATA_SERVER", "files.example:7011", 1);
  // Start-up reports failure here, but by then the remote override is in place, and that is what
  // the choice below depends on. Without a data server BIG would go to the 64-bit driver.
  EXPECT_EQ(fm_init(), 0);
  Choice c = choose(data_fdb("ABC", "BIG"));
  EXPECT_EQ(c.stat, 0u);
  EXPECT_EQ(c.table, fms_table(FMS_TYPE_NET));
}

// ---------------------------------------------------------------------------
// Logical and physical files

TEST_F(FmSession, TwoOpensShareOnePhysicalFile) {
  // The two opens share the physical block (PFB) and the logical name (LFN), but each has a
  // logical block (LFB) of its own. The physical file must therefore stay until the last of them
  // is closed.
  FDB f = data_fdb("ABC", "CUST");
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 2), 1) << f.fdb_stat;
  ARB* a = f.fdb_arb;
  FDB g = data_fdb("ABC", "CUST");
  g.fdb_opt = 0;
  ASSERT_EQ(fm_open(&g, 3), 1) << g.fdb_stat;
  ARB* b = g.fdb_arb;
  PFB* pfb = arb_strm(a)->strm_lfb->lfb_pfb;
  EXPECT_EQ(arb_strm(b)->strm_lfb->lfb_pfb, pfb);
  EXPECT_NE(arb_strm(b)->strm_lfb, arb_strm(a)->strm_lfb);
  EXPECT_EQ(arb_strm(b)->strm_lfb->lfb_lfn, arb_strm(a)->strm_lfb->lfb_lfn);
  // An open that describes the file differently is refused.
  FDB h = data_fdb("ABC", "CUST");
  // The file was created with records of 64 bytes. One byte more is enough for the open to be
  // refused.
  h.fdb_rlen = 65;
  h.fdb_opt = 0;
  EXPECT_EQ(fm_open(&h, 3), 0);
  EXPECT_EQ(h.fdb_stat, 200260u);
  // A structure date that differs marks the open for a check.
  FDB d = data_fdb("ABC", "CUST");
  // The file was created with date 100,1 and this open brings 100,2. Unlike a different record
  // length, a different date does not stop the open.
  d.fdb_date[1] = 2;
  d.fdb_opt = 0;
  ASSERT_EQ(fm_open(&d, 3), 1);
  EXPECT_TRUE(arb_strm(d.fdb_arb)->strm_lfb->lfb_opt & FI_OPT_CHK_STRUCT);
  EXPECT_EQ(fm_close(d.fdb_arb), 1);
  EXPECT_EQ(fm_close(a), 1);
  // Still open through b.
  bool listed = false;
  // Element 0 of the list anchor is the first block and link 1 leads to the next. The loop
  // compares addresses and does not read through pfb, so the same comparison still works below,
  // after the last close.
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) listed |= p == pfb;
  EXPECT_TRUE(listed);
  EXPECT_EQ(fm_close(b), 1);
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) EXPECT_NE(p, pfb);
}

// The memory driver standing in for the native one names a file by its
// application and name, so two databases reach one physical file.
TEST_F(FmSession, TwoIdentitiesOfOnePhysicalFileShareIt) {
  // ZZZ and YYY have no directory records for CUST, so their opens would fail in the driver
  // choice. TearDown removes the switch.
  setenv("KIVO_TOLERATE_MISSING_SYSDIR", "1", 1);
  FDB f = data_fdb("ABC", "CUST");
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  FDB g = data_fdb("ZZZ", "CUST");
  g.fdb_opt = 0;
  ASSERT_EQ(fm_open(&g, 1), 1) << g.fdb_stat;
  LFB* a = arb_strm(f.fdb_arb)->strm_lfb;
  LFB* b = arb_strm(g.fdb_arb)->strm_lfb;
  EXPECT_EQ(a->lfb_pfb, b->lfb_pfb);
  // The database is part of the logical identity, so there are two logical names over one physical
  // block.
  EXPECT_NE(a->lfb_lfn, b->lfb_lfn);
  FDB h = data_fdb("YYY", "CUST");
  h.fdb_var = 1;
  h.fdb_opt = 0;
  EXPECT_EQ(fm_open(&h, 1), 0);
  // A mismatch found through a second identity has its own status: 200690 here, against 200260
  // when the same identity is opened with another description.
  EXPECT_EQ(h.fdb_stat, 200690u);
  // Kept in a local because the logical blocks a and b are not to be read once their handles are
  // closed.
  PFB* shared = a->lfb_pfb;
  EXPECT_EQ(fm_close(g.fdb_arb), 1);
  EXPECT_EQ(fm_close(f.fdb_arb), 1);
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) EXPECT_NE(p, shared);
}

TEST_F(FmSession, CreateWithoutKeepingItOpenLeavesNothingOpen) {
  // The system files opened at start-up are already in this list, so the test compares counts
  // instead of expecting an empty list.
  size_t before = 0;
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) ++before;
  FDB f = data_fdb("ABC", "BIG");
  f.fdb_opt = 0;
  ASSERT_EQ(fm_create(&f, 2), 1) << f.fdb_stat;
  EXPECT_EQ(f.fdb_arb, nullptr);
  size_t after = 0;
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) ++after;
  EXPECT_EQ(after, before);
  FDB g = data_fdb("ABC", "BIG");
  EXPECT_EQ(fm_locate(&g), 1);
  FDB h = data_fdb("ABC", "ALTF");
  EXPECT_EQ(fm_locate(&h), 0);
  EXPECT_EQ(h.fdb_stat, FI_FILE_NOT_FOUND);
}

TEST_F(FmSession, BlankNamesAreMadeUniqueInOrder) {
  // The name is the counter in eight upper-case hex digits. If it stood at 10, the two files would
  // be 0000000A and 0000000B. The create writes the name back into the descriptor, so each pass
  // needs a fresh one with a blank name.
  uint32_t first = fm_unique_id;
  for (uint32_t i = 0; i < 2; ++i) {
    FDB f = data_fdb("ABC", "", FI_KIND_MEM);
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, 2), 1);
    char want[9];
    std::snprintf(want, sizeof want, "%08X", unsigned(first + i));
    EXPECT_EQ(text(f.fdb_path.path_nam, 8), want);
    EXPECT_TRUE(f.fdb_opt & FI_OPT_UNIQUE);
    fm_close(f.fdb_arb);
  }
}

// ---------------------------------------------------------------------------
// Streams and handles

TEST_F(FmSession, AttachToAMasterOfThreeFilesGivesThreeStreams) {
  const char* names[] = {"ONE", "TWO", "THREE"};
  for (const char* n : names) {
    FDB f = data_fdb("ABC", n, FI_KIND_MEM);
    f.fdb_opt = 0;
    ASSERT_EQ(fm_create(&f, 2), 1);
  }
  FDB f = data_fdb("ABC", "ONE", FI_KIND_MEM);
  f.fdb_opt = 0;
  ASSERT_EQ(fm_open(&f, 2), 1);
  ARB* h = f.fdb_arb;
  for (const char* n : {"TWO", "THREE"}) {
    FDB g = data_fdb("ABC", n, FI_KIND_MEM);
    // With this option and an existing handle in fdb_arb, the open adds the file to that handle's
    // master and returns the same handle.
    g.fdb_opt = FI_OPT_REOPEN;
    g.fdb_arb = h;
    ASSERT_EQ(fm_open(&g, 2), 1) << n;
    EXPECT_EQ(g.fdb_arb, h);
  }
  MARB* marb = h->arb_sarb->sarb_marb;
  int nlfb = 0;
  for (LFB* l = marb->marb_lfb[0]; l != nullptr; l = l->lfb_marb_link[1]) ++nlfb;
  EXPECT_EQ(nlfb, 3);
  // Attach through the handle while it is on the second file.
  STRM* on_two = h->arb_sarb->sarb_strm[0]->strm_sarb_link[1];
  h->arb_sarb->sarb_cur_strm = on_two;
  FAD fad{};
  ASSERT_EQ(fm_attach(h, &fad, 4), 1);
  ARB* n = fad.fad_arb;
  int nstrm = 0;
  for (STRM* s = n->arb_sarb->sarb_strm[0]; s != nullptr; s = s->strm_sarb_link[1]) ++nstrm;
  EXPECT_EQ(nstrm, 3);
  // The new handle starts on the same file as the old one, and so shares its logical block.
  EXPECT_EQ(arb_strm(n)->strm_lfb, on_two->strm_lfb);
  EXPECT_EQ(n->arb_sarb->sarb_scope, 4u);
  // The first handle is ended by closing; the attached one detaches.
  EXPECT_EQ(fm_detach(h), 0);
  EXPECT_EQ(h->arb_stat, 200420u);
  EXPECT_EQ(fm_detach(n), 1);
  // The end of scope 2 closes the three files.
  fm_clr_scope(2);
  EXPECT_EQ(fm_get_resgroup()->marb[0] == nullptr || fm_get_resgroup()->marb[0]->marb_scope < 2, true);
}

TEST_F(FmSession, KeyRangeRequestWithoutUpperValue) {
  FDB f = data_fdb("ABC", "RANGE", FI_KIND_MEM);
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 2), 1);
  const uint8_t lo[] = "AAAA", hi[] = "ZZZZ";
  SCB r{};
  r.scb_type = 1;
  r.scb_key_no = 0;
  // With this flag the upper value is ignored: although ZZZZ is passed with length 4, the stored
  // range has an upper length of 0 and only AAAA as its bound.
  r.scb_flg = 0x08;  // the lower value is also the upper bound
  r.scb_lo = lo;
  r.scb_lo_len = 4;
  // The lengths count the key bytes only; the arrays hold a fifth byte, the null of the literal.
  r.scb_hi = hi;
  r.scb_hi_len = 4;
  FAD fad{&r, nullptr};
  ASSERT_EQ(fm_attach(f.fdb_arb, &fad, 2), 1);
  FSCB* c = fad.fad_arb->arb_sarb->sarb_fscb;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fscb_type, 1);
  EXPECT_EQ(c->lo_len, 4);
  EXPECT_EQ(c->hi_len, 0);
  EXPECT_EQ(std::memcmp(c->lo, "AAAA", 4), 0);
  EXPECT_EQ(fm_detach(fad.fad_arb), 1);
  fm_close(f.fdb_arb);
}

TEST_F(FmSession, CopyDeleteAllAndScratch) {
  FDB src = data_fdb("ABC", "SRC", FI_KIND_MEM);
  src.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&src, 1), 1);
  // Written out of order on purpose: the copy has to be read back as A, B, C, the order of key 0.
  put_recs(src.fdb_arb, {"B", "A", "C"});
  ASSERT_EQ(fm_close(src.fdb_arb), 1);

  FDB dst = data_fdb("ABC", "DST", FI_KIND_MEM);
  src = data_fdb("ABC", "SRC", FI_KIND_MEM);
  // DST has not been created before this; the copy makes the file itself, and the open that
  // follows proves it is there.
  ASSERT_EQ(fm_copy(&dst, &src), 1) << src.fdb_stat;
  FDB again = data_fdb("ABC", "DST", FI_KIND_MEM);
  again.fdb_opt = 0;
  ASSERT_EQ(fm_open(&again, 1), 1);
  ARB* d = again.fdb_arb;
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"A       ", "B       ", "C       "}));
  // Deleting all records leaves an empty file that is still open. Only the scratch below, done
  // after the close, removes the file.
  ASSERT_EQ(fm_del_all(d), 1);
  EXPECT_TRUE(keys_of(d).empty());
  ASSERT_EQ(fm_close(d), 1);

  FDB gone = data_fdb("ABC", "DST", FI_KIND_MEM);
  ASSERT_EQ(fm_scratch(&gone), 1) << gone.fdb_stat;
  FDB look = data_fdb("ABC", "DST", FI_KIND_MEM);
  EXPECT_EQ(fm_locate(&look), 0);
}

TEST_F(FmSession, DeleteAllOfAFileWithoutKeysIsRefused) {
  FDB f = data_fdb("ABC", "SEQ", FI_KIND_MEM);
  // A file without keys needs another organization as well, so both fields change together.
  f.fdb_nkey = 0;
  f.fdb_org = FI_ORG_SEQUENTIAL;
  f.fdb_opt = FI_OPT_LEAVE_OPEN;
  ASSERT_EQ(fm_create(&f, 1), 1);
  EXPECT_EQ(fm_del_all(f.fdb_arb), 0);
  EXPECT_EQ(f.fdb_arb->arb_stat, 200460u);
  fm_close(f.fdb_arb);
}

TEST_F(FmSession, EndOfAScopeClosesItsFilesAndDeeperOnes) {
  std::vector<ARB*> open;
  for (uint32_t scope = 1; scope <= 5; ++scope) {
    std::string name = "S" + std::to_string(scope);
    FDB f = data_fdb("ABC", name.c_str(), FI_KIND_MEM);
    f.fdb_opt = FI_OPT_LEAVE_OPEN;
    ASSERT_EQ(fm_create(&f, scope), 1);
    open.push_back(f.fdb_arb);
  }
  // Ends scopes 3, 4 and 5. The handles open[2] to open[4] are gone with them and are not touched
  // again, while those of scopes 1 and 2 still have a stream and are closed by hand.
  fm_clr_scope(3);
  for (CleanBlk* c = fm_get_resgroup()->clean[0]; c != nullptr; c = c->link[1]) EXPECT_LT(c->scope, 3u);
  EXPECT_NE(arb_strm(open[0]), nullptr);
  EXPECT_NE(arb_strm(open[1]), nullptr);
  fm_close(open[0]);
  fm_close(open[1]);
}

TEST(Handles, NullHandleAccessors) {
  // Starts with a length and a text, so that the check shows a null handle clears both fields
  // instead of leaving old values.
  FmName n{5, "x"};
  EXPECT_EQ(fm_nam(nullptr, &n), 0);
  EXPECT_EQ(n.len, 0);
  EXPECT_EQ(n.text, nullptr);
  EXPECT_EQ(fm_path(nullptr), nullptr);
  ARB a{};
  // Closing a handle that was never opened counts as success; only the status tells that there was
  // nothing to close.
  EXPECT_EQ(fm_close(&a), 1);
  EXPECT_EQ(a.arb_stat, FI_NOT_ACTIVE);
}

// ---------------------------------------------------------------------------
// The file event module

class FmEvents : public FmSession {
 protected:
  void SetUp() override {
    FmSession::SetUp();
    // The file EVFILE has a process with code in its start and end event
    // points (its start notes "OPENED" in its work field), PLAIN has none,
    // and the start of CANCELS cancels.
    std::string err;
    // In these lines ep=1 is the start event and ep=6 the end event. EVFILE sets its six-character
    // field at the start and has an empty end, and CANCELS consists of a single CANCEL at the
    // start.
    ASSERT_EQ(mkdata_load_text(dict_design_text("TST", "01", 91, {"PROCESS", "STMT", "ELEMENT"}) +
                                   "element TST 01 \"EV NOTE\" work=1 number=1 offset=0 len=6 type=1\n"
                                   "process TST 01 12 EVFILE save=0 stamp=9000,500\n"
                                   "stmt TST 01 12 EVFILE ep=1 SET TST \"EV NOTE\" \"\" \"\" OPENED\n"
                                   "stmt TST 01 12 EVFILE ep=1 END\n"
                                   "stmt TST 01 12 EVFILE ep=6 END\n"
                                   "process TST 01 12 CANCELS save=0 stamp=9000,501\n"
                                   "stmt TST 01 12 CANCELS ep=1 CANCEL\n",
                               &err),
              1)
        << err;
    ASSERT_EQ(rt_init(), 1);
    ii_reset_for_tests();  // the modules run their statements
    ASSERT_TRUE(trace_.start());
  }
  void TearDown() override {
    // The interpreter and the loader are reset while the file manager is still up; the base
    // TearDown comes last.
    ii_reset_for_tests();  // closes the trace
    loader_reset_for_tests();
    FmSession::TearDown();
  }
  // Files of these tests belong to the global level: an event runs one
  // level deeper, and the end of that level closes what it opened.
  ARB* open_ev(const char* name, uint32_t scope) {
    FDB f = data_fdb("ABC", name, FI_KIND_MEM);
    // The option asks for the file's event module to run. An open without it, such as the creates
    // in these tests with option 0, runs no event and is not counted.
    f.fdb_opt = FI_OPT_PROC;
    if (!fm_open(&f, scope)) return nullptr;
    return f.fdb_arb;
  }
  // The runs of each event point so far.
  std::map<int, int> runs() const {
    std::map<int, int> out;
    for (int ep : trace_.eps(PT_FILE)) ++out[ep];
    return out;
  }

  EpTrace trace_;
};

TEST_F(FmEvents, StartAtFirstCountedOpenEndAtLastClose) {
  FDB c = data_fdb("ABC", "EVFILE", FI_KIND_MEM);
  c.fdb_opt = 0;
  ASSERT_EQ(fm_create(&c, 2), 1);
  ARB* a = open_ev("EVFILE", 1);
  ARB* b = open_ev("EVFILE", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two opens but one start: the second finds the file already counted as open and does not run
  // the event again.
  EXPECT_EQ(runs()[1], 1);
  PFB* pfb = arb_strm(a)->strm_lfb->lfb_pfb;
  EXPECT_EQ(pfb->pfb_opens, 2);
  // The start ran with the module's own data areas.
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  ASSERT_NE(pcb, nullptr);
  // Looks up element 1 of TST in the data areas of the module that belongs to this physical file,
  // which is where the start event stored its text.
  const uint8_t* note = pi_find_addr(pcb, "TST", 1, 0, 0, nullptr);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(note), 6), "OPENED");
  EXPECT_EQ(fm_close(a), 1);
  // One counted open is left, so the end event has to wait for the close of b.
  EXPECT_EQ(runs()[6], 0);
  EXPECT_EQ(fm_close(b), 1);
  EXPECT_EQ(runs()[6], 1);
  EXPECT_EQ(runs()[1], 1);
  // The level raised for an event has to be lowered again after it. A level left raised would put
  // later files into the wrong scope.
  EXPECT_EQ(fm_recursion_lvl, 0u);
}

TEST_F(FmEvents, FileWithoutModuleSwitchesTheOptionOff) {
  FDB c = data_fdb("ABC", "PLAIN", FI_KIND_MEM);
  c.fdb_opt = 0;
  ASSERT_EQ(fm_create(&c, 2), 1);
  ARB* a = open_ev("PLAIN", 1);
  ASSERT_NE(a, nullptr);
  // The open asked for events, but there is no module for PLAIN, so the option is cleared in the
  // logical block and the close does not look for an end event either.
  EXPECT_FALSE(arb_strm(a)->strm_lfb->lfb_opt & FI_OPT_PROC);
  fm_close(a);
  EXPECT_TRUE(runs().empty());
}

TEST_F(FmEvents, CancelledStartEventSetsTheStatus) {
  FDB c = data_fdb("ABC", "CANCELS", FI_KIND_MEM);
  c.fdb_opt = 0;
  ASSERT_EQ(fm_create(&c, 2), 1);
  ARB* a = open_ev("CANCELS", 1);
  // A cancelled start does not make the open fail: the handle is valid and must be closed, and the
  // cancellation shows only in arb_stat. A caller that tests the return value alone would miss it.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(runs()[1], 1);
  EXPECT_EQ(a->arb_stat, 200900u);
  fm_close(a);
}

}  // namespace
