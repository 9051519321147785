// The QUERY process executor over a hand-made module of a QUERY process:
// the DEFAULT MODE rules of the set-up, the edit steps with scripted
// "QSLCT EDIT" and "QSORT EDIT" stand-ins, the SUSPEND file it leaves, and
// a query built from that file.
#include "executors/executors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/fdbwire.h"
#include "procrt/internal/picns.h"
#include "qp_fixture.h"

namespace {

TEST_F(QpExec, ModeTwoDropsTheQueryRunsNoEditStepAndWritesNoSuspendFile) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  condition(1, "ORD-NO", "100");
  default_mode('1');
  run();
  ASSERT_EQ(values(), std::vector<std::string>{"100"});
  ASSERT_EQ(qp_pend_count(qp_scope(&pcb)), 1u);
  qp_clr_scope(qp_scope(&pcb));

  default_mode('2');
  EXPECT_EQ(run(), INVOC_END);
  EXPECT_EQ(steps, "");
  EXPECT_TRUE(values().empty()) << "the query's records are dropped";
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 0u) << "no SUSPEND file registered";
}

TEST_F(QpExec, KeepModesKeepTheFirstRunsRecordsAndOtherModesRebuild) {
  frame(kQpFrameSlct, 1, "1");
  condition(1, "ORD-NO", "100");
  struct Case {
    char mode;
    const char* second;
  };
  for (const Case& c : {Case{'3', "TYPED"}, Case{'4', "TYPED"}, Case{'5', "100"}, Case{' ', "100"}}) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    default_mode('2');
    run();  // no query left from the case before
    default_mode(c.mode);
    typed = "TYPED";
    run();
    EXPECT_EQ(values(), std::vector<std::string>{"TYPED"});
    typed.clear();
    run();
    EXPECT_EQ(values(), std::vector<std::string>{c.second});
  }
}

TEST_F(QpExec, AnAutomaticInvocationRebuildsWhateverTheMode) {
  frame(kQpFrameSlct, 1, "1");
  condition(1, "ORD-NO", "100");
  default_mode('3');
  typed = "TYPED";
  run();
  typed.clear();
  pcb.invoc[INVOC_AUTO] = 1;
  run();
  EXPECT_EQ(values(), std::vector<std::string>{"100"});
}

TEST_F(QpExec, EditStepsRepeatWhileTheSortStepGoesBack) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  default_mode('1');
  struct Case {
    std::deque<uint32_t> slct, sort;
    std::string steps;
    uint32_t result;
  };
  const Case cases[] = {
      {{}, {}, "SO", INVOC_END},
      {{}, {INVOC_USER_END, INVOC_USER_END}, "SOSOSO", INVOC_END},
      {{INVOC_USER_END}, {}, "S", INVOC_USER_END},
      {{INVOC_CANCEL}, {}, "S", INVOC_CANCEL},
      {{0}, {0}, "SO", INVOC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    slct_results = c.slct;
    sort_results = c.sort;
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(steps, c.steps);
  }
}

TEST_F(QpExec, TheSortStepLeavesTheFirstFrameWhenASelectionStepCameFirst) {
  frame(kQpFrameSlct, 1, "1");
  frame(kQpFrameSort, 1);
  pcb.invoc[INVOC_FIRST_EXIT] = '0';
  run();
  EXPECT_EQ(first_exit, "01");
}

TEST_F(QpExec, FramesThatAreNotShownRunNoEditStep) {
  frame(kQpFrameSlct, 0, "1");
  frame(kQpFrameSort, 1);
  run();
  EXPECT_EQ(steps, "O");
}

TEST_F(QpExec, TheSuspendHeaderIsGolden) {
  frame(kQpFrameSlct, 1, "1");
  put_le32(pc.em + EM_MOD_STAMP, 0x01020304);
  put_le32(pc.em + EM_MOD_STAMP + 4, 0x05060708);
  pc.em[EM_PROC_TYPE] = PT_QUERY;
  put_text(pcb.invoc + INVOC_SQ_AP, 3, "SQA");
  put_text(pcb.invoc + INVOC_SQ_NAME, 30, "SAVED");
  pcb.invoc[INVOC_SQ_FLAG1] = '1';
  pcb.invoc[INVOC_SQ_FLAG2] = '2';
  run();
  std::vector<std::string> recs = suspend_records();
  ASSERT_EQ(recs.size(), 1u) << "a header, no key values, no areas";
  // Application, name, type, the modification stamp's two words, the saved
  // query, its flags, count 0 and length 0 of key values, the scan flag,
  // blank profile.
  std::string want = "TST" + std::string("FINDER") + std::string(24, ' ') + "\x05" + std::string(2, '\0') +
                     std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8) + "SQA" + "SAVED" + std::string(25, ' ') + "12" +
                     std::string(1, '\0') + std::string(8, '\0') + std::string(1, '\0') + std::string(30, ' ') +
                     std::string(1, '\0');
  ASSERT_EQ(want.size(), 120u);
  EXPECT_EQ(recs[0], want);
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 1u);
}

TEST_F(QpExec, AQueryBuiltFromTheSuspendFileSeesTheTypedValuesAndConsumesTheFile) {
  frame(kQpFrameSlct, 1, "1");
  one_area(10);
  place_areas();
  typed_area = "TYPED";
  run();
  ASSERT_EQ(suspend_records().size(), 2u) << "the header and the one area";
  EXPECT_EQ(suspend_records()[1], std::string("TYPED") + std::string(5, '\0'));

  QpRestore restore(this);
  PbQuery q;
  ASSERT_EQ(restore.build(&q), 1);
  ASSERT_NE(q.src_pcb, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q.src_pcb->ira_slots[1]), 5), "TYPED");
  EXPECT_EQ(q.src_em, &mod);
  // Consumed: no file and no pending record are left for a second build.
  EXPECT_TRUE(suspend_records().empty());
  EXPECT_EQ(qp_pend_count(qp_scope(&pcb)), 0u);
  free_suspend(&q);
}

// The restored process reads for the process that attached the query: it
// takes that process's database and language (a process with no database
// cannot set up its predefined data).
TEST_F(QpExec, TheRestoredProcessRunsInTheDatabaseAndLanguageOfTheProcessItReadsFor) {
  frame(kQpFrameSlct, 1, "1");
  one_area(10);
  place_areas();
  run();
  PCB reader{};
  std::memcpy(reader.db, "XDB", 3);
  std::memcpy(reader.lang, "ENG", 3);
  QpRestore restore(this);
  PbQuery q;
  q.owner = &reader;
  ASSERT_EQ(restore.build(&q), 1);
  ASSERT_NE(q.src_pcb, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q.src_pcb->db), 3), "XDB");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q.src_pcb->lang), 3), "ENG");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(q.src_pcb->next_db), 3), "   ");
  free_suspend(&q);
}

// The QUERY process was handed "N " for field 2 at offset 4 and "X" for
// field 9 at offset 12, and read its PCF through the saved query SAVED:
// the build puts both on the query's PCF.
TEST_F(QpExec, AQueryBuiltFromTheSuspendFileTakesTheProcesssConstraints) {
  frame(kQpFrameSlct, 1, "1");
  uint8_t segs[2 * kCnsSegSize] = {}, vals[2 * kCnsValSize] = {};
  const uint16_t seg[2][3] = {{2, 4, 2}, {9, 12, 1}};
  const char* value[2] = {"N ", "X"};
  std::vector<uint32_t> hs = {pi_invoc_buf_put(segs), pi_invoc_buf_put(vals)};
  for (int i = 0; i < 2; ++i) {
    for (int w = 0; w < 3; ++w) put_le16(segs + i * kCnsSegSize + 2 * w, seg[i][w]);
    put_le16(vals + i * kCnsValSize + CNS_VAL_LEN, seg[i][2]);
    hs.push_back(pi_invoc_buf_put(const_cast<char*>(value[i])));
    put_le32(vals + i * kCnsValSize + CNS_VAL_PTR, hs.back());
  }
  put_le32(pcb.invoc + INVOC_KEY_COUNT, 2);
  put_le32(pcb.invoc + INVOC_KEY_TBL, hs[0]);
  put_le32(pcb.invoc + INVOC_VAL_TBL, hs[1]);
  put_le32(pcb.invoc + INVOC_VAL_LEN, 3);
  put_text(pcb.invoc + INVOC_SQ_AP, 3, "SQA");
  put_text(pcb.invoc + INVOC_SQ_NAME, 30, "SAVED");
  pcb.invoc[INVOC_SQ_FLAG1] = '1';
  pcb.invoc[INVOC_SQ_FLAG2] = '4';
  run();
  for (uint32_t h : hs) pi_invoc_buf_release(h);

  QpRestore restore(this);
  PbQuery q;
  ASSERT_EQ(restore.build(&q), 1);
  ASSERT_NE(restore.data_cns, nullptr);
  EXPECT_EQ(restore.data_cns->scb_type, 4);
  ASSERT_EQ(restore.data_cns->scb_nfld, 2);
  for (int i = 0; i < 2; ++i) {
    const SCB_FLD& f = restore.data_cns->scb_fld[i];
    EXPECT_EQ((std::vector<uint16_t>{f.fld, f.off, f.len}), (std::vector<uint16_t>{seg[i][0], seg[i][1], seg[i][2]}));
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(restore.data_cns->scb_vals), 3), "N X");
  ASSERT_NE(restore.key_cns, nullptr);
  EXPECT_EQ(restore.key_cns->scb_type, 3);
  EXPECT_EQ(restore.key_cns->scb_word, qp_scope(&pcb));
  EXPECT_EQ(std::string(restore.key_cns->scb_proc, 35), "SQA01SAVED" + std::string(25, ' '));
  EXPECT_EQ(restore.key_cns->scb_pflg[0], '1');
  EXPECT_EQ(restore.key_cns->scb_pflg[1], '4');
  free_suspend(&q);
}

// The restored QUERY process opens its files again: its own file CUSTS
// opens into its file area; its PCF ORDERS does not (the query's PCF
// stream becomes its handle).
TEST_F(QpExec, TheRestoredProcesssFilesOpenAgainButItsPcfIsTheQuerys) {
  frame(kQpFrameSlct, 1, "1");
  pi_fixture_layouts(pc.em, dla,
                     {{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, 30, 2}, {1, "TST", 9, 1, 0, 68, 3},
                      {1, "TST", 10, 0, 0, 30, 4}});
  for (const char* name : {"ORDERS  ", "CUSTS   "}) {
    FDB f = fm_fdb;
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    std::memcpy(f.fdb_path.path_nam, name, 8);
    f.fdb_kind = FI_KIND_MEM;
    f.fdb_acc = 15;
    f.fdb_rlen = 30;
    f.fdb_nkey = 0;
    f.fdb_kdb = nullptr;
    FDB made = f;
    ASSERT_EQ(FM_CREATE(&made, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1);
    uint8_t rec[kCfiSize] = {};
    fdb_put(rec + CFI_FDB, f, FdbWireRefs{});
    const bool orders = name[0] == 'O';
    put_le16(rec + CFI_NO, orders ? 1 : 2);
    put_le32(rec + CFI_REC_AREA, orders ? 1000008 : 1000010);
    put_le32(rec + CFI_HDL_AREA, orders ? 1000007 : 1000009);
    em_write(EMS_CFI, rec, kCfiSize);
  }
  put_le32(pc.em + EM_PCF_AREA, 1000008);
  std::memcpy(pc.em + EM_PCF_AP, "TST", 3);
  place_areas();
  run();

  QpRestore restore(this);
  PbQuery q;
  ASSERT_EQ(restore.build(&q), 1);
  PCB* p = q.src_pcb;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pcf_fa, p->ira_slots[1]) << "the PCF's file area";
  EXPECT_EQ(pi_file_area(p->ira_slots[1])->arb, nullptr) << "left for the query's PCF stream";
  ARB* custs = pi_file_area(p->ira_slots[3])->arb;
  ASSERT_NE(custs, nullptr);
  const PATH* path = fm_path(custs);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path->path_nam, 8), "CUSTS   ");
  EXPECT_EQ(custs->arb_rec, p->ira_slots[4]);
  free_suspend(&q);
}

// A work file of the QUERY process that still exists at its owner's level
// opens as it is when the process is restored (its records kept, not
// refused as existing), whether another handle still holds it open or its
// last handle was closed: a memory file and a native one.
TEST_F(QpExec, TheRestoredProcesssWorkFileThatStillExistsOpensWithItsRecords) {
  const struct Case {
    const char* name;
    uint8_t kind;
    bool closed;  // the file's last handle closed before the restore
  } cases[] = {
      {"memory file held open", FI_KIND_MEM, false},
      {"memory file closed", FI_KIND_MEM, true},
      {"native file held open", FI_KIND_DISK, false},
      {"native file closed", FI_KIND_DISK, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string name = "WORK" + std::to_string(++n) + "   ";  // a file of its own for each case
    frame(kQpFrameSlct, 1, "1");
    pi_fixture_layouts(pc.em, dla, {{1, "TST", 7, 1, 0, 68, 1}, {1, "TST", 8, 0, 0, 8, 2}});
    // A temporary file's directory entry is the one of the blank database.
    std::string err;
    ASSERT_EQ(mkdata_load_text("file SYSDIR\n"
                               "rec 0=\"   \" 3=TST 6=\"  \" 8=" +
                                   name.substr(0, 5) +
                                   " 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:9000 572=u32:4\n",
                               &err),
              1)
        << err;
    FDB f = fm_fdb;
    std::memcpy(f.fdb_path.path_ap, "TST", 3);
    std::memcpy(f.fdb_path.path_ver, "01", 2);
    std::memcpy(f.fdb_path.path_nam, name.data(), 8);
    std::memset(f.fdb_path.path_db, ' ', 3);
    f.fdb_kind = c.kind;
    f.fdb_acc = 15;
    f.fdb_rlen = 8;
    f.fdb_nkey = 0;
    f.fdb_kdb = nullptr;
    if (c.kind == FI_KIND_DISK) f.fdb_org = FI_ORG_SEQUENTIAL;  // a native file without keys
    f.fdb_opt = FI_OPT_TMP;
    f.fdb_date[0] = 9000;  // the structure date the module was compiled with
    f.fdb_date[1] = 4;
    uint8_t rec[kCfiSize] = {};
    fdb_put(rec + CFI_FDB, f, FdbWireRefs{});
    put_le16(rec + CFI_NO, 1);
    put_le32(rec + CFI_REC_AREA, 1000008);
    put_le32(rec + CFI_HDL_AREA, 1000007);
    em_write(EMS_CFI, rec, kCfiSize);
    place_areas();
    run();
    // The work file at the level of its owner, holding a record.
    const uint32_t level = qp_scope(&pcb);
    FDB made = f;
    made.fdb_path.path_tmp_no = level;
    made.fdb_opt = FI_OPT_TMP | FI_OPT_PROC;
    ASSERT_EQ(fm_create(&made, level), 1) << made.fdb_stat;
    made.fdb_arb = nullptr;
    ASSERT_EQ(fm_open(&made, level), 1) << made.fdb_stat;
    ASSERT_EQ(fm_put_rec(made.fdb_arb, reinterpret_cast<const uint8_t*>("KEPT1234"), 8), 1);
    if (c.closed) {
      ASSERT_EQ(FM_CLOSE(made.fdb_arb, 0), 1);
      made.fdb_arb = nullptr;
    }

    QpRestore restore(this);
    static PbQuery q;
    q = PbQuery{};
    static QpRestore* r;
    r = &restore;
    ASSERT_EQ(MARK(MARK_PLAIN, [](void*) { r->build(&q); }, nullptr, ut_cleanup), uint32_t(INVOC_OK)) << ut_dbg;
    ASSERT_NE(q.src_pcb, nullptr);
    ARB* w = pi_file_area(q.src_pcb->ira_slots[1])->arb;
    ASSERT_NE(w, nullptr);
    uint8_t buf[8];
    w->arb_rec = buf;
    w->arb_rlen = 8;
    w->arb_key_no = 0xFF;
    w->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(w), 1) << w->arb_stat;
    w->arb_mod = 0;
    ASSERT_EQ(fm_rdnxt(w), 1) << w->arb_stat;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "KEPT1234");
    free_suspend(&q);
    if (made.fdb_arb != nullptr) FM_CLOSE(made.fdb_arb, 0);
  }
}

TEST_F(QpExec, AQueryOfAProcessWithoutConstraintsPutsNoneOnThePcf) {
  frame(kQpFrameSlct, 1, "1");
  run();
  QpRestore restore(this);
  PbQuery q;
  restore.data_cns = restore.key_cns = reinterpret_cast<SCB*>(&q);
  ASSERT_EQ(restore.build(&q), 1);
  EXPECT_EQ(restore.data_cns, nullptr);
  EXPECT_EQ(restore.key_cns, nullptr);
  free_suspend(&q);
}

TEST_F(QpExec, AQueryOfAProcessThatLeavesNoSuspendFileIsNotBuilt) {
  QpRestore restore(this);
  PbQuery q;
  std::memcpy(q.name, "NOSUCH", 6);  // no QUERY process of that name
  EXPECT_EQ(restore.build(&q), 0);
  EXPECT_EQ(q.src_pcb, nullptr);
}

}  // namespace
