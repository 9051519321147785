// The file and record instructions on a memory file and on a native one
// (interp/iifi.cpp), run one at a time with the fixture's context.
#include "interp/ii_fi_fixture.h"
#include "nativefs/nativefs_testseam.h"
#include "rtlib/rtlib.h"
#include "support/profile.h"
#include "procrt/procrt_testseam.h"

namespace {

TEST_P(IiFi, OpenReadsIntoTheRecordAreaAndReadFindsByKey) {
  orders({10, 20, 30});
  EXPECT_EQ(fa()->arb->arb_rec, rec());
  set_record(20, 0);
  auto r = read_(1, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().payload(), 200u);
  EXPECT_EQ(fa()->hold, nullptr);
  set_record(25, 0);
  r = read_(1, 0, kFailWarning);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK)) << ut_dbg;
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(get_le32(pdf7.data() + 4), 1u) << "one warning counted";
}


TEST_P(IiFi, ARelativeFileIsReadByATwoByteBinaryKey) {
  FDB f = file_fdb("NUMBERS", FI_ORG_RELATIVE, 0);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  made.push_back(f.fdb_arb);
  UFile::setup(f.fdb_arb);
  for (int32_t k = 1; k <= 9; ++k) {
    Rec r(k, uint32_t(k * 10));
    ASSERT_EQ(UFile::op(&fms_fn::write, f.fdb_arb, r, 0), 1) << f.fdb_arb->arb_stat;
  }
  f.fdb_arb = nullptr;
  compile(f);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  uint8_t key[2];
  put_le16(key, 7);
  ctx.reg[0] = key;
  auto r = read_(0, 0);
  put_le16(r.data() + READ_OFF_KEY_LEN, 2);
  r[READ_OFF_KEY_TYPE] = kElemBinary;
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().key(), 7);
}

TEST_P(IiFi, WriteClearsTheHoldSoARewriteIsARunTimeError) {
  orders({10, 20, 30});
  set_record(20, 0);
  auto r = read_(1, kFiReadHoldOpts[1]);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, fa()->arb);
  set_record(40, 400);
  auto w = write_(INST_WRITE);
  ASSERT_EQ(exec(w.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, nullptr);
  catch_raised();
  auto rw = write_(INST_REWRITE);
  EXPECT_EQ(exec(rw.data()), uint32_t(INVOC_RUN_ERROR));
  EXPECT_EQ(raised, uint32_t(FI_NOT_HELD));
}

TEST_P(IiFi, AHeldRecordIsRewrittenAndDeleted) {
  orders({10, 20, 30});
  set_record(20, 0);
  auto r = read_(1, kFiReadHoldOpts[2]);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  put_le32(rec() + 4, 222);
  auto rw = write_(INST_REWRITE);
  ASSERT_EQ(exec(rw.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->hold, nullptr);
  set_record(20, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().payload(), 222u);
  auto d = fi_inst(INST_DELETE, kInstDeleteLen, DELETE_OFF_LEVEL, DELETE_OFF_SLOT);
  ASSERT_EQ(exec(d.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  set_record(20, 0);
  auto plain = read_(1, 0);
  ASSERT_EQ(exec(plain.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(last_msg(), "") << "fail type 0 adds no line";
}

// Records 20 and 40 carry security class 9: a user whose profile lacks it
// reads on past them and gets "not found" for READ; a profile that grants
// it reads them.
TEST_P(IiFi, ReadNextSkipsRecordsOfAClassTheProfileLacksAndEndsAtTheEnd) {
  orders({10, 20, 30, 40}, nullptr, {20, 40});
  areas[9][kPdf9OpPhase] = '2';  // the process's rights are checked
  std::vector<uint8_t> lacking = profile_lacking({9}), granting = profile_lacking({});
  pcb.profile = lacking.data();
  start_first(1);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(status(), uint32_t(FI_EOF));
  // READ reports the record as not found.
  set_record(20, 0);
  auto r = read_(1, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  pcb.profile = granting.data();
  start_first(1);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10, 20, 30, 40}));
  set_record(20, 0);
  ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().key(), 20);
}

uint32_t falling(int32_t k) { return uint32_t(100 - k); }

// Key 2 (the payload 100 - key) reads 30, 20, 10.
TEST_P(IiFi, AChangedKeyNumberGoesOnWithoutAnEndKeyAndRestartsWithOne) {
  orders({10, 20, 30}, falling);
  start_first(1);
  fa()->key_no = 1;
  EXPECT_EQ(keys_on(1).size(), 3u);
  start_first(1);
  auto one = next_(INST_READNEXT, 1);
  ASSERT_EQ(exec(one.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().key(), 10);
  // No end key: the stream goes on in key 1's order.
  auto two = next_(INST_READNEXT, 2);
  ASSERT_EQ(exec(two.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(record().key(), 20);
  EXPECT_EQ(fa()->key_no, 1);
  // With an end key in force (payload 85, inclusive) the stream restarts
  // in key 2's order and stops past the end key.
  uint8_t end[255] = {};
  put_le32(end, 85);
  fa()->buf[1] = end;
  fa()->key_len[1] = 4;
  fa()->key_opt[1] = 0;
  EXPECT_EQ(keys_on(2), (std::vector<int32_t>{30, 20}));
  EXPECT_EQ(status(), uint32_t(FI_EOF));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(fa()->key_no, 2);
  EXPECT_EQ(fa()->limit_len[1], 0) << "the end limit ends with the read that failed";
  fa()->buf[1] = nullptr;
}

TEST_P(IiFi, CreateInMemoryMode1CopiesTheOldFileAndStandsAtItsFirstRecord) {
  if (env->memory()) GTEST_SKIP() << "the old file is the memory file itself";
  orders({10, 20, 30});
  set_record(99, 9);
  auto c = create_(1);
  ASSERT_EQ(exec(c.data()), uint32_t(INVOC_OK)) << ut_dbg;
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(record().key(), 99) << "the record area is kept";
  const PATH* p = fm_path(fa()->arb);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(arb_strm(fa()->arb)->strm_lfb->lfb_pfb->pfb_kind, FI_KIND_MEM);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10, 20, 30}));
}

// The new file's key 2 takes no duplicates while the old file holds two
// equal payloads: the copy fails and so does CREATE.
TEST_P(IiFi, CreateInMemoryMode1FailsWhenTheCopyFails) {
  if (env->memory()) GTEST_SKIP() << "the old file is the memory file itself";
  orders({10, 20, 30}, [](int32_t k) { return uint32_t(k == 30 ? 200 : k * 10); });
  kdb[1].kdb_flg = 0;
  FDB f;
  FdbWireRefs refs{};
  fdb_get(cfi.data() + CFI_FDB, &f, &refs);
  f.fdb_kdb = kdb;
  f.fdb_nkey = 2;
  ARB* keep = fa()->arb;
  compile(f);
  fa()->arb = keep;
  auto c = create_(2, kFailError);
  ASSERT_EQ(exec(c.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
  EXPECT_EQ(status(), uint32_t(FI_DUP_KEY));
  EXPECT_EQ(get_le32(pdf7.data()), 1u) << "one error counted";
}

// CREATE of a file that already exists, with no handle open on it, is
// false with the status that says so; the file keeps its records.
// CREATE of a file that exists opens it as it stands: true, and its
// records are still there.
TEST_P(IiFi, CreateOfAFileThatExistsOpensItAsItStands) {
  FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 2);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  UFile::setup(f.fdb_arb);
  Rec r(10, 100);
  ASSERT_EQ(UFile::op(&fms_fn::write, f.fdb_arb, r, 0), 1);
  ASSERT_EQ(FM_CLOSE(f.fdb_arb, 0), 1);
  f.fdb_arb = nullptr;
  compile(f);
  auto c = create_(0, kFailWarning);
  ASSERT_EQ(exec(c.data()), uint32_t(INVOC_OK)) << ut_dbg;
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  start_first(1);
  EXPECT_EQ(keys_on(1), (std::vector<int32_t>{10}));
}

TEST_P(IiFi, NextDatabaseIsUsedByOneFileInstructionOnly) {
  FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 0);
  std::memcpy(pdf7.data() + kPdf7NextDb, "DB2", 3);
  std::memset(pdf7.data() + kPdf7NextPath, 'x', 4);
  f.fdb_kind = FI_KIND_DISK;
  FDB first = f, second = f;
  prep_path(&pcb, &first);
  prep_path(&pcb, &second);
  EXPECT_EQ(std::string(first.fdb_path.path_db, 3), "DB2");
  EXPECT_EQ(std::string(second.fdb_path.path_db, 3), "DB1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdf7.data() + kPdf7NextDb), 3), "   ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdf7.data() + kPdf7NextPath), 4), "    ");
  // A file of "0AD" takes the next application and version once, a system
  // application's memory file a blank database, a work file too.
  struct Case {
    const char* ap;
    uint8_t kind;
    uint32_t opt;
    const char* next_ap;
    const char* db;
    const char* src;
  } cases[] = {
      {"0AD", FI_KIND_DISK, 0, "ABC", "DBC", "ABC01"}, {"0AD", FI_KIND_DISK, 0, "   ", "DBC", "TST01"},
      {"0AD", FI_KIND_DISK, 0, "0LA", "DBC", "0LA00"}, {"0LA", FI_KIND_MEM, 0, "   ", "   ", "     "},
      {"0LA", FI_KIND_DISK, 0, "   ", "DBC", "     "}, {"TST", FI_KIND_DISK, FI_OPT_TMP, "   ", "   ", "     "},
      {"SQL", FI_KIND_DISK, 0, "   ", "DB1", "     "},
  };
  for (const Case& c : cases) {
    FDB g = f;
    std::memcpy(g.fdb_path.path_ap, c.ap, 3);
    std::memcpy(g.fdb_path.path_db, "DBC", 3);
    std::memset(g.fdb_path.path_src_ap, ' ', 5);
    g.fdb_kind = c.kind;
    g.fdb_opt = c.opt;
    std::memcpy(pdf7.data() + kPdf7NextAp, c.next_ap, 3);
    std::memcpy(pdf7.data() + kPdf7NextVer, "01", 2);
    prep_path(&pcb, &g);
    EXPECT_EQ(std::string(g.fdb_path.path_db, 3), c.db) << c.ap << c.next_ap;
    EXPECT_EQ(std::string(g.fdb_path.path_src_ap, 5), c.src) << c.ap << c.next_ap;
  }
}

// Area 9 with no current application in it (a process started on its own):
// a file of "0AD" is read for the process's own application and version,
// and a next application still wins once.
TEST_P(IiFi, ABlankCurrentApplicationIsTheProcesssOwn) {
  std::memcpy(pcb.invoc + INVOC_AP, "XAP", 3);
  std::memcpy(pcb.invoc + INVOC_VER, "07", 2);
  std::memset(areas[9].data() + kPdf9CurAp, ' ', 5);
  FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 0);
  f.fdb_kind = FI_KIND_DISK;
  std::memcpy(f.fdb_path.path_ap, "0AD", 3);
  for (const auto& [next, src] : {std::pair{"   ", "XAP07"}, std::pair{"ABC", "ABC01"}}) {
    FDB g = f;
    std::memset(g.fdb_path.path_src_ap, ' ', 5);
    std::memcpy(pdf7.data() + kPdf7NextAp, next, 3);
    std::memcpy(pdf7.data() + kPdf7NextVer, next[0] == ' ' ? "  " : "01", 2);
    prep_path(&pcb, &g);
    EXPECT_EQ(std::string(g.fdb_path.path_src_ap, 5), src) << next;
  }
}

// A module made without the predefined area 9 (its slot 9, if any, is an
// area of the application): the current database is the process's own, and
// so are the current application and version a file of "0AD" is read for.
TEST_P(IiFi, WithoutPredefinedArea9TheProcessDatabaseIsCurrent) {
  std::memcpy(pcb.db, "XDB", 3);
  std::memcpy(pcb.invoc + INVOC_AP, "XAP", 3);
  std::memcpy(pcb.invoc + INVOC_VER, "07", 2);
  FDB f = file_fdb("ORDERS", FI_ORG_INDEXED, 0);
  f.fdb_kind = FI_KIND_DISK;
  std::memset(f.fdb_path.path_db, ' ', 3);
  struct Case {
    const char* name;
    uint32_t slots;
    const char* ap;
    const char* next_ap;
    const char* db;
    const char* src;
  } cases[] = {
      {"fewer slots", 8, "TST", "   ", "XDB", "     "},
      {"slot 9 of the application", kSlots, "TST", "   ", "XDB", "     "},
      {"0AD, fewer slots", 8, "0AD", "   ", "   ", "XAP07"},
      {"0AD, slot 9 of the application", kSlots, "0AD", "   ", "   ", "XAP07"},
      {"0AD, next application", kSlots, "0AD", "ABC", "   ", "ABC01"},
  };
  put_le32(em.data() + EM_DLF_CNT, 1);  // the record area only
  for (const Case& c : cases) {
    pcb.ira_slot_count = c.slots;
    FDB g = f;
    std::memcpy(g.fdb_path.path_ap, c.ap, 3);
    std::memset(g.fdb_path.path_src_ap, ' ', 5);
    std::memcpy(pdf7.data() + kPdf7NextAp, c.next_ap, 3);
    std::memcpy(pdf7.data() + kPdf7NextVer, c.next_ap[0] == ' ' ? "  " : "01", 2);
    prep_path(&pcb, &g);
    EXPECT_EQ(std::string(g.fdb_path.path_db, 3), c.db) << c.name;
    EXPECT_EQ(std::string(g.fdb_path.path_src_ap, 5), c.src) << c.name;
  }
  pcb.ira_slot_count = kSlots;
}

TEST_P(IiFi, AFileOfApplication0DNOpensWithoutItsEventModule) {
  struct Case {
    const char* ap;
    uint32_t opts;
  } cases[] = {{"0DN", FI_OPT_REOPEN},
               {"0DO", FI_OPT_REOPEN},
               {"TST", FI_OPT_PROC | FI_OPT_REOPEN},
               {"0LA", FI_OPT_PROC | FI_OPT_REOPEN | FI_OPT_NO_SYSDIR},
               {"0SA", FI_OPT_PROC | FI_OPT_REOPEN | FI_OPT_NO_SYSDIR}};
  for (const Case& c : cases) EXPECT_EQ(ii_fi_open_opts(c.ap), c.opts) << c.ap;
  FDB f = file_fdb("EVENTS", FI_ORG_INDEXED, 1);
  std::memcpy(f.fdb_path.path_ap, "0DN", 3);
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
  made.push_back(f.fdb_arb);
  f.fdb_arb = nullptr;
  compile(f);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
}

TEST_P(IiFi, CloseKeepsTheHandleForTheNextOpenAndScratchOfAMissingFileIsTrue) {
  orders({10});
  ARB* a = fa()->arb;
  auto cl = fi_inst(INST_CLOSE, kInstCloseLen, 0, CLOSE_OFF_SLOT);
  cl[CLOSE_OFF_RELEASE] = '1';
  ASSERT_EQ(exec(cl.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(fa()->arb, a);
  auto o = open_();
  ASSERT_EQ(exec(o.data()), uint32_t(INVOC_OK));
  ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(fa()->arb, a);
  FDB f = file_fdb("NOWHERE", FI_ORG_INDEXED, 1);
  compile(f);
  auto sc = fi_inst(INST_SCRATCH, kInstScratchLen, SCRATCH_OFF_LEVEL, SCRATCH_OFF_SLOT);
  sc[SCRATCH_OFF_FAIL] = kFailError;
  ASSERT_EQ(exec(sc.data()), uint32_t(INVOC_OK));
  EXPECT_EQ(tf(), uint32_t(TF_TRUE)) << status();
  EXPECT_EQ(get_le32(pdf7.data()), 0u);
}

TEST_P(IiFi, FailType3ShowsTheScreenSetsOptionAndLeaves) {
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  int shown = 0;
  pi_sys_register("0LA", "ERROR MESSAGE", [&](uint8_t*) {
    ++shown;
    return uint32_t(INVOC_OK);
  });
  orders({10});
  set_record(25, 0);
  auto r = read_(1, 0, kFailCancel);
  EXPECT_EQ(exec(r.data()), uint32_t(INVOC_EXIT)) << ut_dbg;
  pi_sys_reset();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MADDR(ii_err_dspl_arb(), 1)) + ERRD_OFF_FILE_NAME, 8),
            "ORDERS  ");
  EXPECT_EQ(get_le16(pdf7.data() + kPdf7Option), 278);
  EXPECT_EQ(status(), uint32_t(FI_NOF));
  EXPECT_EQ(tf(), uint32_t(TF_FALSE));
}

// Another session holds record 20. With a TIMEOUT the read goes to the
// TIMEOUT's target after its report; without one the report runs with the
// fail type and the next instruction follows. A READNEXT under an end
// limit that goes to the target keeps the limit for the resumed loop.
int in_another_session(IiFi* t, int (IiFi::*check)()) {
  unixio_reset_for_tests();
  fdcache_reset_for_tests<Addr32>();
  fdcache_reset_for_tests<Addr64>();
  return (t->*check)();
}

TEST_P(IiFi, AHeldRecordMeetsTheTimeoutTarget) {
  if (env->memory()) GTEST_SKIP() << "a memory file belongs to one session";
  struct Case {
    int (IiFi::*check)();
    const char* codes;
  } cases[] = {
      {&IiFi::read_held, "READ: 1 open, 2 not to the target, 3 status, 4 no error line, 5 not on"},
      {&IiFi::readnext_held, "READNEXT: 1 open, 2 first record, 3 not to the target, 4 end limit dropped"},
  };
  orders({10, 20, 30, 40});
  for (const Case& c : cases) {
    set_record(20, 0);
    auto r = read_(1, kFiReadHoldOpts[1]);
    ASSERT_EQ(exec(r.data()), uint32_t(INVOC_OK));
    ASSERT_EQ(tf(), uint32_t(TF_TRUE)) << status();
    pid_t pid = fork();
    if (pid == 0) _exit(in_another_session(this, c.check));
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << c.codes;
    fm_release(fa()->arb);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, IiFi, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

}  // namespace
