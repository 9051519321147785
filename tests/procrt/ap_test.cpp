// The batch executor and its action log: the frames run per record and at
// the run's range, the STDALOG lines (family, sequence, label, first-line
// flag and record identification), families of a head and its SUB
// children, the family handed to CONSTRAIN ALOG ID and discarded with every
// member's record, ACTION LOG for a process that keeps no log, and the
// result rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "ip_fixture.h"
#include "executors/executors.h"
#include "frames/frames.h"
#include "executors/executors_testseam.h"
#include "support/screen_record.h"
#include "support/screen_model.h"

namespace {

// One STDALOG record, decoded so that a test can compare its fields directly. The strings have
// lost their trailing blanks, while first keeps the raw character, '1' or '0'.
struct Line {
  uint32_t family, seq;
  std::string proc, label, file, key, text;
  char first;
};

// Cuts the trailing blanks of a fixed-width field, so an all-blank field comes back as "" and can
// be compared with an empty file or key name.
std::string field(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Walks the whole file in the order of key 0 and decodes each record. The ARB is pointed at a
// local buffer that every read overwrites, so the fields are copied out before the next read. A
// start that fails gives an empty list, the same as a file without records.
std::vector<Line> lines_of(ARB* a) {
  std::vector<Line> out;
  uint8_t r[kStdalogSize];
  a->arb_rec = r;
  a->arb_rlen = a->arb_cur_len = kStdalogSize;
  a->arb_key_no = 0;
  a->arb_partial = nullptr;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  // ARB_FIRST is meant for the start alone, so arb_mod is set to 0 before the first read and again
  // before each later one.
  for (a->arb_mod = 0; fm_rdnxt(a); a->arb_mod = 0)
    out.push_back({get_le32(r + STDALOG_FAMILY), get_le32(r + STDALOG_SEQ), field(r + STDALOG_PROC, 30),
                   field(r + STDALOG_LABEL, kAlogLabelLen), field(r + STDALOG_FILE, 8), field(r + STDALOG_KEY, kAlogKeyLen),
                   field(r + STDALOG_TEXT, kAlogTextLen), char(r[STDALOG_FIRST])});
  return out;
}

// The same walk as lines_of without decoding, for a file of any record length. It serves STDALOG
// and ALOGFAM alike, and a start that fails counts as 0.
size_t count_of(ARB* a, size_t len) {
  std::vector<uint8_t> r(len);
  a->arb_rec = r.data();
  a->arb_rlen = a->arb_cur_len = uint16_t(len);
  a->arb_key_no = 0;
  a->arb_partial = nullptr;
  a->arb_mod = ARB_FIRST;
  size_t n = 0;
  if (fm_start(a))
    for (a->arb_mod = 0; fm_rdnxt(a); a->arb_mod = 0) ++n;
  return n;
}

// Runs the executor on the base fixture's process and keeps what it did: the frames in ran_frames,
// each family handed over in handed, the log lines at the latest hand-over in seen, and the codes
// ACTION LOG was called with in action_log.
class ApSession : public IpSession {
 protected:
  void SetUp() override {
    IpSession::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it must be asked for
    // here before anything is built on a half-made session.
    if (HasFatalFailure()) return;
    ap_reset_for_tests();
    ASSERT_EQ(ap_init(), 1);
    // A block of blanks leaves the title empty and the bytes the tests switch on, EM_PROC_383 and
    // EM_SW_31, unset. A test then sets just the one it is about.
    em.assign(kEmBlkSize, ' ');
    put_text(em.data() + EM_PCF_NAME, 8, "ORDERS");
    mod.em = em.data();
    invoc_name(pcb.invoc, "TST", "01", PT_ACTION, "NIGHTLY", 'k');
    pcb.invoc[INVOC_KIND] = INVOC_TYPE_REL;
    // The family the head hands over, as CONSTRAIN ALOG ID sees it.
    pi_sys_register("0LA", "CONSTRAIN ALOG ID", [this](uint8_t*) -> uint32_t {
      uint8_t id[kAlogidSize];
      EXPECT_TRUE(fp_one_read(ap_alogid(), id, sizeof id));
      handed.push_back(get_le32(id));
      // The lines have to be read inside the handler: once the head's log_end is done the family
      // is discarded, and a later read would find nothing.
      seen = lines_of(ap_stdalog());
      return INVOC_END;
    });
    pi_sys_register("0LA", "ACTION LOG", [this](uint8_t* inv) -> uint32_t {
      // All four characters are kept, trailing blank included, so a three-letter code is compared
      // as "ACT ".
      action_log.emplace_back(reinterpret_cast<const char*>(inv + INVOC_SRF_CODE), 4);
      return INVOC_END;
    });
  }
  void TearDown() override {
    for (PCB* p : parents) pi_pcb_free(p);
    // The module points into this fixture's own vector, so the pointer is taken away before the
    // base class tears down.
    mod.em = nullptr;
    ap_reset_for_tests();
    IpSession::TearDown();
  }

  // An invoker of `type` and `name` over module m; the test's process
  // becomes its SUB child, without a PCF.
  PCB* invoker(uint8_t type, const char* name, PlModule* m) {
    PCB* p = pi_pcb_new();
    parents.push_back(p);
    // The copy is made before the test's process is turned into a SUB below, so the invoker keeps
    // the kind the process had until then and stands as a head.
    std::memcpy(p->invoc, pcb.invoc, kInvocSize);
    invoc_name(p->invoc, "TST", "01", type, name, 'k');
    p->module = m;
    pcb.invoc[INVOC_KIND] = INVOC_TYPE_SUB;
    // The child finds its invoker through this handle. Whether it joins the invoker's family or
    // opens one of its own depends on what the handle leads to.
    put_le32(pcb.invoc + INVOC_PCB, pi_pcb_handle(p));
    pcb.pcf_strm = nullptr;
    return p;
  }
  // The test's process starts its log and logs one message.
  void child_logs(const std::string& text) {
    // The log is left open on purpose: each test calls log_end itself, to see whether the child or
    // its head hands the family over.
    log_start(&pcb);
    la_write_txt(pcb.msg_list, "%s", text.c_str());
    log_add(&pcb, AP_MSG_DETAIL);
  }

  // Batch frames: detail (0), range begin (1), range end (2); each frame's
  // start of frame says which frame ran, with the current key for details.
  void batch_frames(bool ranges, bool talk = true) {
    // With talk false the frames still run and are noted in ran_frames but write no message, which
    // leaves the log without a line.
    std::vector<Frm> fs{Frm{}};
    fs[0].type = AP_FRM_DETAIL;
    if (ranges) {
      Frm b, e;
      b.type = AP_FRM_RNG_BEG;
      e.type = AP_FRM_RNG_END;
      fs.push_back(b);
      fs.push_back(e);
    }
    frames(fs);
    eps["21"] = [this, talk]() {
      const uint8_t t = pcb.cur_frm[CFRM_TYPE];
      std::string what = t == AP_FRM_RNG_BEG ? "begin" : t == AP_FRM_RNG_END ? "end" : "detail " + std::to_string(key());
      ran_frames.push_back(what);
      if (talk) la_write_txt(pcb.msg_list, "%s", what.c_str());
    };
  }

  std::vector<uint8_t> em;
  std::vector<std::string> ran_frames;
  std::vector<uint32_t> handed;
  std::vector<Line> seen;
  std::vector<std::string> action_log;
  std::vector<PCB*> parents;
};

TEST_F(ApSession, WithoutAPrincipalFileTheDetailFrameRunsOnceAndLogsOneGroup) {
  pcb.pcf_strm = nullptr;
  batch_frames(false);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  EXPECT_EQ(ran_frames, std::vector<std::string>({"detail 0"}));
  // The first family after the reset in SetUp has number 1, and one hand-over is expected for the
  // whole run.
  ASSERT_EQ(handed, std::vector<uint32_t>({1}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].seq, 1u);
  EXPECT_EQ(seen[0].proc, "NIGHTLY");
  EXPECT_EQ(seen[0].label, "message 1280");
  EXPECT_EQ(seen[0].first, '1');
  EXPECT_EQ(seen[0].file, "");
  EXPECT_EQ(seen[0].text, "detail 0");
  // The family is gone with its head.
  EXPECT_EQ(count_of(ap_stdalog(), kStdalogSize), 0u);
  EXPECT_EQ(count_of(ap_alogfam(), kAlogfamSize), 0u);
}

TEST_F(ApSession, RecordsOfThePrincipalFileRunTheDetailFrameBetweenTheRangeFrames) {
  // The records are written out of key order, so the details coming as 1, 2, 3 show that the run
  // follows the key and not the order of writing.
  put({3, 1, 2});
  arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(arb), 1);
  batch_frames(true);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  EXPECT_EQ(ran_frames, std::vector<std::string>({"begin", "detail 1", "detail 2", "detail 3", "end"}));
  ASSERT_EQ(seen.size(), 5u);
  const char* labels[] = {"message 1260", "message 1280", "message 1280", "message 1280", "message 1270"};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].family, 1u);
    // The sequence counts through the whole family and does not start again with each group: begin
    // is 1, the details are 2 to 4 and end is 5.
    EXPECT_EQ(seen[i].seq, i + 1);
    EXPECT_EQ(seen[i].label, labels[i]) << i;
    EXPECT_EQ(seen[i].first, '1') << i;  // each group holds one message
    // An indexed PCF without a key description names no record.
    EXPECT_EQ(seen[i].file, "") << i;
  }
  EXPECT_EQ(seen[2].text, "detail 2");
}

TEST_F(ApSession, ASequentialPrincipalFileNamesTheRecordByItsId) {
  pcb.pcf_strm = nullptr;
  batch_frames(false);
  // The organization decides how a record is named. For a sequential file the four-byte record id
  // is read as a little-endian number, so 42 gives "Record ID 42".
  cfi[CFI_FDB + fdbfmt::kOrg] = FI_ORG_SEQUENTIAL;
  log_start(&pcb);
  pcb.pcf_strm = arb;
  uint8_t id[4];
  put_le32(id, 42);
  pcb.rid = id;
  pcb.rid_len = 4;
  la_write_txt(pcb.msg_list, "first");
  la_write_txt(pcb.msg_list, "second");
  // Both messages go into one log_add and so form one group: only its first line carries the flag
  // '1', the file and the key, while the second has '0' and blanks but still takes the next
  // sequence number.
  log_add(&pcb, AP_MSG_DETAIL);
  // The id is a local array, so the PCB must not keep pointing at it.
  pcb.rid = nullptr;
  std::vector<Line> l = lines_of(ap_stdalog());
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].file, "ORDERS");
  EXPECT_EQ(l[0].key, "Record ID 42");
  EXPECT_EQ(l[0].first, '1');
  EXPECT_EQ(l[1].file, "");
  EXPECT_EQ(l[1].key, "");
  EXPECT_EQ(l[1].first, '0');
  EXPECT_EQ(l[1].seq, 2u);
  // The message list is empty after the log took it.
  uint8_t rec[64];
  EXPECT_EQ(la_list_rec(pcb.msg_list, 0, rec, sizeof rec), 0u);
  EXPECT_EQ(log_end(&pcb), INVOC_END);
}

TEST_F(ApSession, AProcessWithoutMessagesWritesNoLineAndItsHeadRunsNoConstrain) {
  pcb.pcf_strm = nullptr;
  batch_frames(false, false);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(count_of(ap_stdalog(), kStdalogSize), 0u);
  EXPECT_EQ(count_of(ap_alogfam(), kAlogfamSize), 0u);
}

TEST_F(ApSession, ASubChildLogsUnderItsHeadsFamilyAndTheHeadDiscardsEveryMember) {
  PCB* head = invoker(PT_JOB, "HEAD", &mod);
  // The head needs a message list apart from the child's, or the two could not log under their own
  // names. The test creates it and frees it at the end.
  head->msg_list = la_create_fi(80, com->com_gbl_scope);

  for (uint32_t run = 1; run <= 2; ++run) {
    seen.clear();
    log_start(head);
    la_write_txt(head->msg_list, "head %u", run);
    log_add(head, AP_MSG_RNG_BEG);
    child_logs("child " + std::to_string(run));
    EXPECT_EQ(log_end(&pcb), INVOC_END);  // a member hands nothing over
    // Before the head ends, handed still has the count of the earlier runs: 0 in run 1 and 1 in
    // run 2. Only the head's own log_end adds to it.
    EXPECT_EQ(handed.size(), run - 1);
    EXPECT_EQ(log_end(head), INVOC_END);
    // The second run is a family of its own: the first run's member record
    // went with its head.
    ASSERT_EQ(handed.size(), run);
    EXPECT_EQ(handed.back(), run);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].proc, "HEAD");
    EXPECT_EQ(seen[0].text, "head " + std::to_string(run));
    EXPECT_EQ(seen[1].proc, "NIGHTLY");
    EXPECT_EQ(seen[1].family, run);
    // The child's line continues the head's numbering: the head wrote 1, the child gets 2.
    EXPECT_EQ(seen[1].seq, 2u);
    EXPECT_EQ(count_of(ap_alogfam(), kAlogfamSize), 0u);
  }
  la_free_fi(head->msg_list);
}

TEST_F(ApSession, AStatusProcessUnderAStatusProcessOpensItsOwnFamily) {
  invoc_name(pcb.invoc, "TST", "01", PT_STATUS, "NIGHTLY", 'k');
  PCB* parent = invoker(PT_STATUS, "WATCH", &mod);
  log_start(parent);
  child_logs("own");
  EXPECT_EQ(log_end(&pcb), INVOC_END);
  // The parent's log_start had already taken family 1, so the child's own family is 2.
  ASSERT_EQ(handed, std::vector<uint32_t>({2}));
  EXPECT_EQ(log_end(parent), INVOC_END);
  EXPECT_EQ(handed.size(), 1u);  // the parent's family has no line
}

TEST_F(ApSession, AChildOfAParentThatKeepsNoLogOpensItsOwnFamily) {
  PlModule quiet{};
  std::vector<uint8_t> quiet_em(kEmBlkSize, ' ');
  // A '1' in this byte makes a process keep no log. The module is separate from the child's, whose
  // block stays blank, so the child still logs.
  quiet_em[EM_PROC_383] = '1';
  quiet.em = quiet_em.data();
  PCB* parent = invoker(PT_ACTION, "QUIET", &quiet);
  log_start(parent);
  child_logs("mine");
  EXPECT_EQ(log_end(&pcb), INVOC_END);
  // The quiet parent took no family number, so the child gets 1, unlike the child of a logging
  // status parent, which gets 2.
  EXPECT_EQ(handed, std::vector<uint32_t>({1}));
  EXPECT_EQ(log_end(parent), INVOC_END);
  EXPECT_EQ(action_log, std::vector<std::string>({"ACT "}));
}

TEST_F(ApSession, AProcessThatKeepsNoLogShowsActionLogWithItsKindAndWritesNothing) {
  pcb.pcf_strm = nullptr;
  batch_frames(false);
  em[EM_PROC_383] = '1';
  const struct {
    uint8_t type;
    const char* code;
  } cases[] = {{PT_ACTION, "ACT "}, {PT_UPDATE, "UPD "}, {PT_JOB, "JOB "}, {PT_STATUS, "STAT"}};
  for (const auto& c : cases) {
    pcb.invoc[INVOC_TYPE] = c.type;
    EXPECT_EQ(ap_exec(&pcb), INVOC_END);
    ASSERT_FALSE(action_log.empty());
    EXPECT_EQ(action_log.back(), c.code);
  }
  // The list grows over the loop, so 4 entries after 4 runs show that each run called ACTION LOG
  // exactly once.
  EXPECT_EQ(action_log.size(), 4u);
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(count_of(ap_stdalog(), kStdalogSize), 0u);
  EXPECT_EQ(count_of(ap_alogfam(), kAlogfamSize), 0u);
}

TEST_F(ApSession, ErrorsCancelOnlyAModuleThatAsksForIt) {
  pcb.pcf_strm = nullptr;
  batch_frames(false, false);
  put_le32(opt(), 1);  // ERRORS
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  // The byte was a blank until now, which does not count as asking. Errors and this switch are
  // both needed for a cancel: the run before had only the errors, and the last run has only the
  // switch.
  em[EM_SW_31] = 1;
  EXPECT_EQ(ap_exec(&pcb), INVOC_CANCEL);
  put_le32(opt(), 0);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
}

TEST_F(ApSession, CommitModeTwoCommitsAfterEveryRecord) {
  put({1, 2});
  arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(arb), 1);
  batch_frames(false, false);
  areas[13][kPdf13Commit] = '2';
  // A driver that counts the commits it is asked for.
  static int commits;
  // The driver's functions are plain pointers, so the lambda can capture nothing and counts in a
  // static, which must be set to 0 by hand.
  commits = 0;
  fms_fn table{};
  table.transact = [](int op, int, uint8_t*, intptr_t, AlogChannel*, int) {
    if (op == 1) ++commits;
    return 1;
  };
  fms_register(FMS_TYPE_ODBC, &table);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  areas[13][kPdf13Commit] = '3';
  // The first run read the file to its end, so the handle is started again to give the second run
  // the same two records.
  arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(arb), 1);
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  // The table is a local variable and has to be unregistered before the test returns.
  fms_register(FMS_TYPE_ODBC, nullptr);
  // Two records in mode '2' give two commits. The run in mode '3' went over the same records and
  // added none.
  EXPECT_EQ(commits, 2);
}

TEST_F(ApSession, TheProgressWindowShowsTheTitleOrTheDefaultTextUnlessTheTitleSaysNone) {
  PCB* parent = pi_pcb_new();
  std::memcpy(parent->invoc, pcb.invoc, kInvocSize);
  parent->module = &mod;
  const struct {
    const char* title;
    bool child;
    const char* shown;  // null: no window
  } cases[] = {
      {"NIGHTLY RUN", false, "NIGHTLY RUN"}, {"", false, "message 1300"}, {"\"\"", false, nullptr},
      {"", true, nullptr},                    {"CHILD RUN", true, "CHILD RUN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.child ? " child" : ""));
    put_text(em.data() + EM_TITLE, 60, c.title);
    // Handle 0 means no invoker, which makes the process a head. A blank title then gets the
    // default text, while under a parent it opens no window.
    put_le32(pcb.invoc + INVOC_PCB, c.child ? pi_pcb_handle(parent) : 0);
    std::vector<std::string> shown;  // the progress window's region as the show found it
    screen_watch_shows([&](const WmModelView& m) {
      for (const WmModelWindow& w : m.windows)
        if (w.handle == ap_progress_wnd(&pcb)) shown = w.regions;
    });
    log_start(&pcb);
    // The watcher writes to a variable of this loop pass, so it is removed as soon as log_start
    // has shown the window.
    screen_watch_shows(nullptr);
    if (c.shown == nullptr) {
      EXPECT_EQ(ap_progress_wnd(&pcb), 0u);
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_NE(ap_progress_wnd(&pcb), 0u);
      EXPECT_EQ(shown, std::vector<std::string>{c.shown});
    }
    EXPECT_EQ(log_end(&pcb), INVOC_END);
    // The reset and new start give the next case a state without the window or family of this one.
    ap_reset_for_tests();
    ASSERT_EQ(ap_init(), 1);
  }
  pi_pcb_free(parent);
}

TEST_F(ApSession, AfterAChildTheRecordIsReadAgainOnlyWhenThePcfAsksForIt) {
  put({1, 2});
  // The record the process was on: key 2, its record id kept in the PCB.
  arb->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(arb), 1);
  arb->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(arb), 1);
  ASSERT_EQ(fm_rdnxt(arb), 1);
  ASSERT_EQ(key(), 2);
  // A copy is needed because the reads that play the child overwrite rid, and the PCB has to hold
  // the id from before them.
  std::vector<uint8_t> kept(rid, rid + sizeof rid);
  pcb.rid = kept.data();
  pcb.rid_len = uint16_t(kept.size());
  for (uint8_t flags : {uint8_t(0), uint8_t(4), uint8_t(8)}) {
    SCOPED_TRACE(int(flags));
    cfi[CFI_FLAGS] = flags;
    // A child moved the handle to key 1 and changed the buffer.
    arb->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(arb), 1);
    arb->arb_mod = 0;
    ASSERT_EQ(fm_rdnxt(arb), 1);
    // Marks the buffer, so the payload tells whether the record was read again: 99 means it was
    // left alone, 20 is the stored value of key 2.
    put_le32(rec + 4, 99);
    ap_post_invoc(&pcb, nullptr);
    // The record id is put back with every flag value. Flags 4 and 8 also bring back record 2,
    // while 0 leaves the child's record 1 in the buffer.
    EXPECT_EQ(std::vector<uint8_t>(rid, rid + sizeof rid), kept);
    EXPECT_EQ(arb->arb_rlen, 16);
    EXPECT_EQ(key(), flags == 0 ? 1 : 2);
    EXPECT_EQ(payload(), flags == 0 ? 99u : 20u);
  }
  pcb.rid = nullptr;
}

TEST_F(ApSession, AProcessEndedInsideAFrameLeavesNoRunBehind) {
  pcb.pcf_strm = nullptr;
  batch_frames(false);
  // With a title the run opens a progress window, so there is something that the cleanup has to
  // take down.
  put_text(em.data() + EM_TITLE, 60, "NIGHTLY RUN");
  eps["25"] = []() { scope_jump(INVOC_CANCEL); };
  // The jump leaves ap_exec without its normal return. MARK catches it and gives back the jump's
  // code, and ut_cleanup is passed along for the unwinding.
  uint32_t r = MARK(MARK_PLAIN, [](void* p) { ap_exec(static_cast<PCB*>(p)); }, &pcb, ut_cleanup);
  EXPECT_EQ(r, INVOC_CANCEL);
  EXPECT_EQ(ap_progress_wnd(&pcb), 0u);
}

// A browse stream with level breaks, played from a script: each read
// gives the next {result, status, level}.
struct Read {
  int ok;
  uint32_t stat;
  uint16_t lvl;
};
std::vector<Read> g_reads;
size_t g_next_read = 0;
// Takes the place of the real read and sets only status and level, never the record. A script that
// has run out answers end of file, so a loop always finds an end.
int scripted_read(PCB* p, uint32_t) {
  if (g_next_read >= g_reads.size()) {
    p->pcf_strm->arb_stat = FI_EOF;
    return 0;
  }
  const Read& r = g_reads[g_next_read++];
  p->pcf_strm->arb_stat = r.stat;
  p->pcf_strm->arb_lvl = r.lvl;
  return r.ok;
}
uint16_t one_level(ARB*) { return 1; }

class ApLevels : public ApSession {
 protected:
  void SetUp() override {
    ApSession::SetUp();
    if (HasFatalFailure()) return;
    g_next_read = 0;
    // Both hooks go in together: the reader plays g_reads, which each test fills before ap_exec,
    // and one_level reports a single break level for the stream.
    ap_set_reader_for_tests(scripted_read, one_level);
    batch_frames(true);
  }
  void TearDown() override {
    ap_set_reader_for_tests(nullptr, nullptr);
    ApSession::TearDown();
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Line& l : seen) out.push_back(l.label);
    return out;
  }
};

TEST_F(ApLevels, TheWholeRunsRangeFramesRunAtItsLevelBreaks) {
  g_reads = {{1, FI_LEVEL_BEG, 0}, {1, FI_LEVEL_REC, 1}, {1, FI_LEVEL_REC, 1}, {1, FI_LEVEL_END, 0}, {0, FI_EOF, 0}};
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  // Both details show key 0 because the scripted reads put nothing into the record buffer.
  EXPECT_EQ(ran_frames, std::vector<std::string>({"begin", "detail 0", "detail 0", "end"}));
  EXPECT_EQ(labels(), std::vector<std::string>({"message 1260", "message 1280", "message 1280", "message 1270"}));
}

TEST_F(ApLevels, AFailedReadIsLoggedAsAMessageAndEndsTheLoop) {
  // The fourth entry would run another detail if the loop went on after the failure. The missing
  // "end" shows that the closing range frame is not run either.
  g_reads = {{1, FI_LEVEL_BEG, 0}, {1, FI_LEVEL_REC, 1}, {0, FI_CANT_OPEN, 0}, {1, FI_LEVEL_REC, 1}};
  EXPECT_EQ(ap_exec(&pcb), INVOC_END);
  EXPECT_EQ(ran_frames, std::vector<std::string>({"begin", "detail 0"}));
  EXPECT_EQ(messages(), std::vector<std::string>({"message " + std::to_string(FI_CANT_OPEN)}));
}

}  // namespace
