// Key ranges, read loops and SCAN TST on hand-assembled code, on a memory
// file and on a native one: BEG AT and END AT ranges of a loop, two loops
// over one file at once, the end of an event point with loops active, the
// run-time errors of the loop instructions, USE CC, and a held record
// meeting a TIMEOUT target between two sessions.
#include "iiread_fixture.h"

#include <string>

#include "executors/executors.h"
#include "nativefs/nativefs_testseam.h"
#include "procrt/procrt.h"

namespace {

// ---------------------------------------------------------------------------
// Ranges

TEST_P(IiRead, ALoopReadsTheRangeOfItsPendingKeys) {
  struct Bound {
    bool end;
    uint32_t value;
    uint32_t opts;
  };
  struct Case {
    const char* name;
    std::vector<Bound> bounds;
    std::vector<int32_t> keys;
  } cases[] = {
      {"no range", {}, {10, 20, 30, 40}},
      {"BEG AT 20", {{false, 20, 0}}, {20, 30, 40}},
      {"BEG AT after 20", {{false, 20, kFiAtAfter}}, {30, 40}},
      {"END AT 30", {{true, 30, 0}}, {10, 20, 30}},
      {"END AT before 30", {{true, 30, kFiAtAfter}}, {10, 20}},
      {"BEG AT 20, END AT 30", {{false, 20, 0}, {true, 30, 0}}, {20, 30}},
      {"END AT 30, BEG AT 20", {{true, 30, 0}, {false, 20, 0}}, {20, 30, 40}},
      {"after 20 to before 40", {{false, 20, kFiAtAfter}, {true, 40, kFiAtAfter}}, {30}},
  };
  for (const Case& c : cases) {
    blocks.clear();
    reload();
    seen.clear();
    ii_fi_set_status(&pcb, 0);
    Asm a = code();
    for (const Bound& b : c.bounds) {
      key_op(a, b.value);
      at_op(a, b.end, b.opts);
    }
    uint16_t br = beg_read(a, kSlotLoop1, 0);
    seen_op(a, 1);
    end_read(a, kSlotLoop1, br);
    bare(a, INST_END);
    reload();
    EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK)) << c.name;
    EXPECT_EQ(keys(1), c.keys) << c.name;
    // A loop that ends normally: 200360 in the file-status field, the loop's
    // handle detached and both words of its area forgotten.
    EXPECT_EQ(status(), uint32_t(FI_EOF)) << c.name;
    EXPECT_EQ(attached(), 0) << c.name;
    EXPECT_EQ(get_le32(loop[0] + FI_LOOP_HANDLE), 0u) << c.name;
    EXPECT_EQ(get_le32(loop[0] + FI_LOOP_TOP), 0u) << c.name;
    // The loop consumed the pending keys.
    EXPECT_EQ(fa.key_len[0] + fa.key_len[1], 0) << c.name;
  }
}

TEST_P(IiRead, KeySegmentsAreTakenFromRegisterOne) {
  Asm a = code();
  key_op(a, 30);
  at_op(a, false, 0, false);
  bare(a, INST_END);
  load();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  ASSERT_NE(fa.buf[0], nullptr);
  EXPECT_EQ(fa.key_len[0], 4);
  EXPECT_EQ(get_le32(fa.buf[0]), 30u);
  EXPECT_EQ(mm_get_pool(fa.buf[0]), pool);  // from the process's pool
  EXPECT_GE(dbg_get_len(fa.buf[0]), 255u);
}

// END AT keeps a pending start key; BEG AT drops a pending end key; both
// drop the active end limit.
TEST_P(IiRead, BegAtAndEndAtSetTheFileArea) {
  fa.limit_len[1] = 4;
  Asm a = code();
  key_op(a, 20);
  at_op(a, false, kFiAtAfter);
  key_op(a, 30);
  at_op(a, true, 0);
  bare(a, INST_END);
  load();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  EXPECT_EQ(fa.key_len[0], 4);
  EXPECT_EQ(fa.key_opt[0], kFiAtAfter);
  EXPECT_EQ(fa.key_len[1], 4);
  EXPECT_EQ(fa.limit_len[1], 0);
  blocks.clear();
  a = code();
  key_op(a, 20);
  at_op(a, false, 0);
  bare(a, INST_END);
  reload();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  EXPECT_EQ(fa.key_len[0], 4);
  EXPECT_EQ(fa.key_opt[0], 0u);
  EXPECT_EQ(fa.key_len[1], 0);
}

// ---------------------------------------------------------------------------
// Two loops over one file

TEST_P(IiRead, ARewriteInTheInnerLoopChangesTheRecordTheInnerLoopHolds) {
  Asm a = code();
  uint16_t outer = beg_read(a, kSlotLoop1, 0);
  seen_op(a, 1);
  uint16_t inner = beg_read(a, kSlotLoop2, ARB_HOLD);
  seen_op(a, 2);
  bare(a, kOpRewrite);
  uint8_t* rw = op(a.b, a.at, INST_REWRITE);
  put_le32(rw + WRITE_OFF_SLOT, kSlotFile);
  a.at = uint16_t(a.at + inst_fi_map_len(kInstWriteLen, 0));
  end_read(a, kSlotLoop2, inner);
  end_read(a, kSlotLoop1, outer);
  bare(a, INST_END);
  load();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  EXPECT_EQ(wrong_hold, 0);
  EXPECT_EQ(fa.hold, nullptr);  // REWRITE let go of it
  EXPECT_EQ(keys(2).size(), 16u);
  // Each outer turn rewrote every record once through the inner loop.
  for (int k : {10, 20, 30, 40}) {
    Rec r(k, 0);
    ASSERT_EQ(do_op(fm_read, file->arb, r, ARB_EXACT, 1), 1);
    EXPECT_EQ(r.payload(), uint32_t(k * 10 + 4000)) << k;
  }
  EXPECT_EQ(attached(), 0);
}

// Both handles detached, both loop areas forgotten, and no holding handle
// left that names a detached loop handle.
TEST_P(IiRead, TheEndOfTheEventPointDetachesEveryActiveLoop) {
  Asm a = code();
  uint16_t outer = beg_read(a, kSlotLoop1, 0);
  seen_op(a, 1);
  uint16_t inner = beg_read(a, kSlotLoop2, ARB_HOLD);
  seen_op(a, 2);
  for (uint16_t br : {outer, inner}) inst_addr_put(a.b + br + BEG_READ_OFF_EXIT, InstAddr{1, a.at});
  bare(a, INST_END);  // both loops still active
  load();
  IiExecBlock b = request(1, 0);
  IiCtx ctx{};
  hook = nullptr;
  EXPECT_EQ(run_ctx(&b, &ctx), uint32_t(INVOC_OK));
  EXPECT_EQ(keys(1), std::vector<int32_t>{10});
  EXPECT_EQ(keys(2), std::vector<int32_t>{10});
  EXPECT_EQ(attached(), 0);
  // The inner loop's record was held through its handle: the file area no
  // longer names the detached handle.
  EXPECT_EQ(fa.hold, nullptr);
  for (auto& l : loop) {
    EXPECT_EQ(get_le32(l + FI_LOOP_HANDLE), 0u);
    EXPECT_EQ(get_le32(l + FI_LOOP_TOP), 0u);
  }
}

// ---------------------------------------------------------------------------
// Run-time errors

TEST_P(IiRead, LoopInstructionsOutsideALoopAreRunTimeErrors) {
  struct Case {
    const char* name;
    std::function<void(Asm&)> code;
    bool open;
    uint32_t msg;
  } cases[] = {
      {"END READ without a loop",
       [](Asm& a) {
         put_le32(op(a.b, a.at, INST_END_READ) + END_READ_OFF_LOOP, kSlotLoop1);
         a.at = uint16_t(a.at + kInstEndReadLen);
       },
       true, 300380},
      {"BEG READ without a loop handle",
       [](Asm& a) {
         uint8_t* i = op(a.b, a.at, INST_BEG_READ);
         put_le32(i + BEG_READ_OFF_SLOT, kSlotFile);
         put_le32(i + BEG_READ_OFF_LOOP, kSlotLoop1);
         inst_addr_put(i + BEG_READ_OFF_EXIT, InstAddr{1, uint16_t(a.at + kInstBegReadLen)});
         a.at = uint16_t(a.at + kInstBegReadLen);
       },
       true, 300300},
      {"BEG READ START of a file not open", [](Asm& a) { beg_read(a, kSlotLoop1, 0); }, false, 300300},
  };
  for (const Case& c : cases) {
    blocks.clear();
    reload();
    fa.arb = c.open ? file->arb : nullptr;
    Asm a = code();
    c.code(a);
    bare(a, INST_END);
    EXPECT_EQ(go(), uint32_t(INVOC_RUN_ERROR)) << c.name;
    EXPECT_EQ(raised, c.msg) << c.name;
  }
  fa.arb = file->arb;
}

// ---------------------------------------------------------------------------
// USE CC

// The process's constraint chain holds the blocks the invocation made
// (procrt/picns.h): USE CC hands the loop their file-manager form.
struct UseCcSeen {
  int calls = 0;
  uint8_t type = 0;
  uint32_t word = 0;
  std::string proc;
  uint8_t pflg[3] = {};
};
UseCcSeen g_use_cc_seen;
int see_browse_request(ARB* arb, STRM*, FAD* fad) {
  ++g_use_cc_seen.calls;
  const SCB* r = fad != nullptr ? fad->fad_scb : nullptr;
  if (r != nullptr) {
    g_use_cc_seen.type = r->scb_type;
    g_use_cc_seen.word = r->scb_word;
    g_use_cc_seen.proc.assign(r->scb_proc, sizeof r->scb_proc);
    std::memcpy(g_use_cc_seen.pflg, r->scb_pflg, 3);
  }
  arb->arb_stat = FI_SYS_ERR;
  return 0;
}

TEST_P(IiRead, UseCcHandsTheKeyValuesToTheNextLoopOnce) {
  // The invocation passed the key value 30 for the key field (offset 0).
  auto* b = static_cast<PiScbKeys*>(mm_alloc(pool, sizeof(PiScbKeys)));
  std::memset(b, 0, sizeof *b);
  b->head.type = kScbKeys;
  b->vals = static_cast<uint8_t*>(mm_alloc(pool, 4));
  put_le32(b->vals, 30);
  b->val_len = 4;
  b->segs = static_cast<uint8_t*>(mm_alloc(pool, kCnsSegSize));
  std::memset(b->segs, 0, kCnsSegSize);
  put_le16(b->segs + CNS_SEG_FLD, 1);
  put_le16(b->segs + CNS_SEG_OFF, 0);
  put_le16(b->segs + CNS_SEG_LEN, 4);
  b->count = 1;
  pcb.cnst_chain = b;
  // USE CC, then two loops one after the other.
  Asm a = use_cc_then_loop();
  uint16_t second = beg_read(a, kSlotLoop2, 0);
  seen_op(a, 2);
  end_read(a, kSlotLoop2, second);
  bare(a, INST_END);
  load();
  struct Case {
    const char* name;
    uint8_t* pcf;
    std::vector<int32_t> first;
  } cases[] = {
      {"without a principal file", nullptr, {10, 20, 30, 40}},
      {"with a principal file", reinterpret_cast<uint8_t*>(&fa), {30}},
  };
  for (const Case& c : cases) {
    seen.clear();
    pcb.pcf_fa = c.pcf;
    EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK)) << c.name;
    EXPECT_EQ(keys(1), c.first) << c.name;
    EXPECT_EQ(keys(2), (std::vector<int32_t>{10, 20, 30, 40})) << c.name;
  }
  pcb.pcf_fa = nullptr;
  pi_free_cns(&pcb);
}

// A saved query in front of the chain reaches the browse stream as its
// request: the scope of the pending-query store, the query's application,
// version and name, the two invocation flags and the output flag.
TEST_P(IiRead, UseCcHandsASavedQueryToTheBrowseStream) {
  auto* q = static_cast<PiScbQuery*>(mm_alloc(pool, sizeof(PiScbQuery)));
  std::memset(q, 0, sizeof *q);
  q->head.type = kScbQuery;
  q->scope = 7;
  std::memcpy(q->ap, "QAP", 3);
  std::memcpy(q->ver, "01", 2);
  std::memset(q->name, ' ', sizeof q->name);
  std::memcpy(q->name, "OPEN ORDERS", 11);
  q->flag1 = 1;
  q->flag2 = 2;
  q->output = 1;
  pcb.cnst_chain = q;
  pcb.pcf_fa = reinterpret_cast<uint8_t*>(&fa);
  Asm a = use_cc_then_loop();
  bare(a, INST_END);
  load();
  g_use_cc_seen = {};
  fm_on_browse_attach(see_browse_request);
  uint32_t r = go();
  fm_on_browse_attach(pb_attach);
  EXPECT_EQ(r, uint32_t(INVOC_RUN_ERROR));  // the test's stream refuses the attach
  EXPECT_EQ(g_use_cc_seen.calls, 1);
  EXPECT_EQ(g_use_cc_seen.type, 3);
  EXPECT_EQ(g_use_cc_seen.word, 7u);
  EXPECT_EQ(g_use_cc_seen.proc, std::string("QAP01OPEN ORDERS") + std::string(19, ' '));
  EXPECT_EQ(g_use_cc_seen.pflg[0], 1);
  EXPECT_EQ(g_use_cc_seen.pflg[1], 2);
  EXPECT_EQ(g_use_cc_seen.pflg[2], 1);
  pcb.pcf_fa = nullptr;
  pi_free_cns(&pcb);
}

// ---------------------------------------------------------------------------
// SCAN TST

TEST_P(IiRead, ScanTstBranchesWhenTheAreasDiffer) {
  struct Case {
    uint32_t len;
    const char* a;
    const char* b;
    bool branch;
  } cases[] = {{0, "AB", "XY", false}, {2, "AB", "AB", false}, {2, "AB", "AC", true}, {1, "AB", "AC", false}};
  for (const Case& c : cases) {
    blocks.clear();
    reload();
    seen.clear();
    hook = [&c](IiCtx* ctx) {
      ctx->reg[0] = reinterpret_cast<uint8_t*>(const_cast<char*>(c.a));
      ctx->reg[1] = reinterpret_cast<uint8_t*>(const_cast<char*>(c.b));
    };
    Asm a = code();
    bare(a, kOpHook);
    uint8_t* i = op(a.b, a.at, INST_SCAN_TST);
    put_le32(i + SCAN_TST_OFF_LEN, c.len);
    a.at = uint16_t(a.at + kInstScanTstLen);
    seen_op(a, 1);  // not branched
    bare(a, INST_END);
    inst_addr_put(i + SCAN_TST_OFF_TARGET, InstAddr{1, a.at});
    seen_op(a, 2);  // branched
    bare(a, INST_END);
    reload();
    EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK)) << c.len << c.b;
    ASSERT_EQ(seen.size(), 1u) << c.len << c.b;
    EXPECT_EQ(seen[0].tag, c.branch ? 2 : 1) << c.len << c.b;
  }
  hook = nullptr;
}

// ---------------------------------------------------------------------------
// SCAN

TEST_P(IiRead, ScanRegistersTheFileAndTheAddressesOfItsRoutines) {
  fa.open_scope = 1;
  std::memcpy(pdf7.data() + kPdf7NextDb, "XYZ", 3);
  Asm a = code();
  uint8_t* i = op(a.b, a.at, INST_SCAN);
  put_le32(i + SCAN_OFF_SLOT, kSlotFile);
  inst_addr_put(i + SCAN_OFF_SETUP, InstAddr{1, 100});
  inst_addr_put(i + SCAN_OFF_BUD, InstAddr{1, 200});
  inst_addr_put(i + SCAN_OFF_CANCEL, InstAddr{1, 300});
  a.at = uint16_t(a.at + kInstScanLen);
  seen_op(a, 9);  // the scan's routines, jumped over
  inst_addr_put(i + SCAN_OFF_CONT, InstAddr{1, a.at});
  bare(a, INST_END);
  load();
  for (int turn = 1; turn <= 2; ++turn) {
    EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK)) << turn;
    EXPECT_TRUE(seen.empty()) << turn;
  }
  ASSERT_NE(pcb.scan_stmt, nullptr);
  ASSERT_NE(pcb.scan_setup, nullptr);
  ASSERT_NE(pcb.scan_cancel, nullptr);
  ASSERT_NE(module.scan_bud, nullptr);
  // One SCAN STMT record for the file, whatever the number of SCANs.
  std::vector<std::vector<uint8_t>> stmts;
  uint8_t buf[kScanStmtSize];
  ARB* sa = pcb.scan_stmt;
  sa->arb_rec = buf;
  sa->arb_key_no = 0;
  sa->arb_key_len = 0;
  sa->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(sa), 1);
  for (sa->arb_mod = 0; fm_rdnxt(sa) == 1; sa->arb_mod = 0) stmts.emplace_back(buf, buf + kScanStmtSize);
  ASSERT_EQ(stmts.size(), 1u);
  const uint8_t* r = stmts[0].data();
  EXPECT_EQ(get_le16(r + SCAN_STMT_CFI), 7);
  EXPECT_EQ(get_le32(r + SCAN_STMT_AREA + SCAN_AREA_CFI), 7u);
  EXPECT_EQ(fm_arb_handles.get(get_le32(r + SCAN_STMT_AREA + SCAN_AREA_ARB)), file->arb);
  EXPECT_EQ(get_le32(r + SCAN_STMT_AREA + SCAN_AREA_SCOPE), 1u);
  // The identity is the prepared one: the file's application, version and
  // name, and NEXT DATABASE (used once) for a file on disk.
  EXPECT_EQ(std::memcmp(r + SCAN_STMT_PATH + fdbfmt::kAp, cfi + CFI_FDB + fdbfmt::kAp, 13), 0);
  const char* db = GetParam() == FMS_TYPE_MM ? "   " : "XYZ";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + SCAN_STMT_PATH + fdbfmt::kDb), 3), db);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdf7.data() + kPdf7NextDb), 3),
            GetParam() == FMS_TYPE_MM ? "XYZ" : "   ");  // a memory file leaves it for the next
  EXPECT_EQ(pcb.scan_stmt->arb_rlen, kScanStmtSize);
  // A record per SCAN in the setup, cancel and bud files: the stored
  // address of the routine.
  struct File {
    ARB* arb;
    uint16_t off;
  } files[] = {{pcb.scan_setup, 100}, {pcb.scan_cancel, 300}, {module.scan_bud, 200}};
  for (const File& x : files) {
    for (uint32_t n = 1; n <= 2; ++n) {
      const uint8_t* rec4 = MADDR(x.arb, n);
      ASSERT_NE(rec4, nullptr) << x.off;
      EXPECT_EQ(get_le16(rec4), 1) << x.off;
      EXPECT_EQ(get_le16(rec4 + 2), x.off) << x.off;
    }
    EXPECT_EQ(MADDR(x.arb, 3), nullptr) << x.off;
  }
}

TEST(IiScanStmt, TheFileIsAUniqueMemoryFileKeyedByTheCfiNumber) {
  FDB f;
  KDB k[1];
  SDB s[1];
  INIT_SCAN_STMT_FDB(&f, k, s);
  EXPECT_EQ(f.fdb_kind, FI_KIND_MEM);
  EXPECT_EQ(f.fdb_rlen, 104);
  EXPECT_EQ(std::memcmp(f.fdb_path.path_ap, " PI", 3), 0);
  EXPECT_EQ(std::memcmp(f.fdb_path.path_db, " SC", 3), 0);
  EXPECT_EQ(f.fdb_path.path_type, PATH_TYPE_DATA);
  ASSERT_EQ(f.fdb_nkey, 1);
  EXPECT_EQ(k[0].kdb_ord, '+');
  EXPECT_EQ(k[0].kdb_flg, KDB_REBUILD);
  ASSERT_EQ(k[0].kdb_nseg, 1u);
  EXPECT_EQ(s[0].sdb_off, 0);
  EXPECT_EQ(s[0].sdb_len, 2);
  EXPECT_EQ(s[0].sdb_type, 8);
}

// ---------------------------------------------------------------------------
// A held record and TIMEOUT, between two sessions

TEST_P(IiRead, AHeldRecordSendsTheLoopToItsTimeoutTargetAndTheLoopResumes) {
  if (GetParam() == FMS_TYPE_MM) GTEST_SKIP() << "a memory file belongs to one session";
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Another session holds record 20 until the parent says so.
    ::close(ready[0]);
    ::close(release[1]);
    unixio_reset_for_tests();
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    UFile f(*env, "ORDERS", false);
    Rec r(20, 0);
    int rc = f.ok && do_op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD, 1) == 1 ? 0 : 90;
    (void)!::write(ready[1], "x", 1);
    char c;
    (void)!::read(release[0], &c, 1);
    fm_release(f.arb);
    _exit(rc);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  int timeouts = 0;
  hook = [&](IiCtx*) {
    ++timeouts;
    (void)!::write(release[1], "x", 1);
    int st = 0;
    waitpid(pid, &st, 0);  // the hold ends with the other session
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  };
  Asm a = code();
  uint8_t* t = op(a.b, a.at, kOpTimeout);
  a.at += 8;
  uint16_t br = beg_read(a, kSlotLoop1, ARB_HOLD);
  seen_op(a, 1);
  end_read(a, kSlotLoop1, br);
  bare(a, INST_END);
  inst_addr_put(t + 4, InstAddr{1, a.at});  // the TIMEOUT target: release, back to the BEG READ
  bare(a, kOpHook);
  go_to(a.b, a.at, 1, br);
  a.at += kInstGotoLen;
  load();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  EXPECT_EQ(timeouts, 1);
  // The resumed loop reads record 20, which sent it to the target, then
  // goes on after it.
  EXPECT_EQ(keys(1), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(status(), uint32_t(FI_EOF));
  if (timeouts == 0) {
    (void)!::write(release[1], "x", 1);
    waitpid(pid, nullptr, 0);
  }
  ::close(ready[0]);
  ::close(release[1]);
  hook = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Drivers, IiRead, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         iiread_driver_name);

}  // namespace
