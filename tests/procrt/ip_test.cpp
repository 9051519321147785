// The input processor's record loop over a native PCF: scripted sessions
// that add, change, delete and inquire, the mode tables and the start
// mode, sequence numbers, the mode selection of the plain form, the
// modification log, and the automatic form on an unconstrained PCF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "ip_fixture.h"
#include "dictionary/dictionary.h"
#include "frames/frames.h"
#include "executors/executors_testseam.h"
#include "procrt/internal/pilib.h"
#include "procrt/internal/pipriv.h"
#include "support/profile.h"
#include "support/tempdir.h"

namespace {

// ---------------------------------------------------------------- tables

TEST(IpTables, EveryOtherOptionAndModeMapsToInquire) {
  struct Row {
    uint32_t option;
    uint8_t mode, phase;
  };
  // Options 27 to 30 give modes 1 to 4, and the phase equals the mode except for change, which is
  // mode 4 but phase 7. Values on either side of that range (0, 31) and a scroll option such as
  // 320 all fall to inquire, 3/3.
  for (Row r : {Row{27, 1, 1}, Row{28, 2, 2}, Row{29, 3, 3}, Row{30, 4, 7}, Row{0, 3, 3}, Row{31, 3, 3},
                Row{320, 3, 3}}) {
    SCOPED_TRACE(r.option);
    EXPECT_EQ(OPT_TO_MODE(r.option), r.mode);
    EXPECT_EQ(OPT_TO_PHASE(r.option), r.phase);
  }
  struct Back {
    uint8_t mode;
    uint32_t option;
    uint8_t phase;
  };
  // The way back is not a full inverse: 320 maps to mode 3, and mode 3 gives option 29. Modes
  // outside 1 to 4, here 0 and 9, also come back as inquire.
  for (Back b : {Back{1, 27, 1}, Back{2, 28, 2}, Back{3, 29, 3}, Back{4, 30, 7}, Back{0, 29, 3}, Back{9, 29, 3}}) {
    SCOPED_TRACE(int(b.mode));
    EXPECT_EQ(MODE_TO_OPT(b.mode), b.option);
    EXPECT_EQ(MODE_TO_PHASE(b.mode), b.phase);
  }
}

class IpExec : public IpSession {
 protected:
  // The module gives the change mode security level 9, which the user's
  // profile lacks: every other level is granted.
  void deny_change() {
    // The levels are four-byte values, so offset 12 is the fourth one, which belongs to mode 4.
    put_le32(pc.em + EM_SECR + 4 * 3, 9);
    profile = profile_lacking({9});
    pcb.profile = profile.data();
  }

  // The PCB holds a raw pointer into this vector, so it is a fixture member that outlives the test
  // body, and it must not be resized once deny_change has run.
  std::vector<uint8_t> profile;
};

TEST_F(IpExec, AutoReadnextReadsOnInInquireAndChangeButNotInDelete) {
  struct Row {
    uint8_t mode, phase;
    char value;
    int want;
  };
  // A blank means the mode's own default: on for inquire and change, off for delete. An explicit
  // '1' turns reading on in delete too, but not in add, nor in key entry (phase 6), where no
  // record is shown. '0' and an unknown value such as 'X' both mean off.
  for (Row r : {Row{3, 3, ' ', 1}, Row{4, 7, ' ', 1}, Row{2, 2, ' ', 0}, Row{2, 2, '1', 1}, Row{1, 1, '1', 0},
                Row{3, 6, '1', 0}, Row{4, 7, '0', 0}, Row{3, 3, 'X', 0}}) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.phase) + " '" + r.value + "'");
    ip_set_mode(&pcb, r.mode);
    ip_set_phase(&pcb, r.phase);
    auto_readnext(r.value);
    EXPECT_EQ(AUTO_RDNXT(&pcb), r.want);
  }
}

// ---------------------------------------------------------------- adding

TEST_F(IpExec, AddRunsSetDefaultValuesAndGivesTheNextSequenceNumber) {
  put({10, 20, 30});
  IpSeqFld f;
  f.off = 0;
  f.type = 5;
  f.len = 4;
  f.digits = 4;
  f.incr = 10;
  f.key = 1;
  ip_set_seq_fld(&mod, &f);
  default_mode(1);
  std::vector<uint32_t> payloads;
  // Each write raises the highest key, which the next pass builds on: 30 + 10 offers 40, writing
  // 40 makes the next offer 50, and writing 50 makes it 60. The third pass has no script step left
  // and ends the session.
  auto write = [&](PCB* p) -> uint32_t {
    payloads.push_back(payload());
    EXPECT_EQ(pi_write(p), 1) << p->pcf_strm->arb_stat;
    return FR_DONE;
  };
  script = {write, write};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  EXPECT_EQ(passes, (std::vector<Pass>{{1, 1, 40}, {1, 1, 50}, {1, 1, 60}}));
  EXPECT_EQ(payloads, (std::vector<uint32_t>{kDefaultPayload, kDefaultPayload}));
  // The defaults run once for each new record offered, so the third pass counts although its
  // record is never written.
  EXPECT_EQ(count_ran("2"), 3u);
  // Three records from the set-up plus the two written ones; the offer of 60 leaves nothing in the
  // file.
  EXPECT_EQ(records().size(), 5u);
}

TEST_F(IpExec, ANextSequenceNumberOverAnEmptyRangeIsTheIncrement) {
  IpSeqFld f;
  f.type = 5;
  f.len = 4;
  f.digits = 4;
  f.incr = 5;
  ip_set_seq_fld(&mod, &f);
  // A leftover key in the record buffer must not count: over an empty file the result is the
  // increment 5, not 1239.
  put_le32(rec, 1234);
  EXPECT_EQ(find_nxt_sno(&pcb, 1), 1);
  EXPECT_EQ(key(), 5);
  // The number follows the highest key and not the number of records: 1005 + 5 = 1010, which still
  // fits the four digits.
  put({5, 10, 15, 1000, 1005});
  EXPECT_EQ(find_nxt_sno(&pcb, 1), 1);
  EXPECT_EQ(key(), 1010);
}

TEST_F(IpExec, ASequenceNumberThatOverflowsGives300540AndTheRecordIsStillOffered) {
  // 90 + 10 = 100 needs three digits, and the field below allows two.
  put({90});
  IpSeqFld f;
  f.type = 5;
  f.len = 4;
  f.digits = 2;
  f.incr = 10;
  ip_set_seq_fld(&mod, &f);
  default_mode(1);
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 1u);
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("300540"), std::string::npos) << m[0];
}

TEST_F(IpExec, Status38RepeatsTheFrameWithoutSetDefaultValues) {
  default_mode(1);
  // This result keeps the same record on the frame, so three passes share one run of the default
  // values, where three new records would have had three.
  script = {returns(FR_OPT_CHILD), returns(FR_OPT_CHILD)};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  EXPECT_EQ(passes.size(), 3u);
  EXPECT_EQ(count_ran("2"), 1u);
}

// ---------------------------------------------------------------- change, delete, inquire

TEST_F(IpExec, ChangeReadsByKeyRewritesAndReadsOn) {
  put({10, 20, 30});
  default_mode(4);
  // Key entry is a pass of its own: the first step answers it, and the second runs on the record
  // that the key has found.
  script = {enter_key(20),
            [&](PCB* p) -> uint32_t {
              // Only the word after the key is changed. The key at offset 0 stays 20, so the
              // rewrite replaces that record in place, turning 200 into 999.
              put_le32(p->pcf_strm->arb_rec + 4, 999);
              EXPECT_EQ(pi_rewrite(p), 1) << p->pcf_strm->arb_stat;
              return FR_DONE;
            }};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].phase, IP_PH_KEY);
  EXPECT_EQ(passes[1], (Pass{4, 7, 20}));
  EXPECT_EQ(passes[2], (Pass{4, 7, 30}));  // AUTO READNEXT ' ' reads on in change
  EXPECT_EQ(records(), (std::vector<std::pair<int32_t, uint32_t>>{{10, 100}, {20, 999}, {30, 300}}));
}

TEST_F(IpExec, DeleteRemovesTheRecordAndAsksForAKeyAgain) {
  put({10, 20, 30});
  default_mode(2);
  // The script only returns the delete result and never calls pi_del itself; the record loop
  // carries out the delete.
  script = {enter_key(20), returns(FR_DELETE)};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[1], (Pass{2, 2, 20}));
  EXPECT_EQ(passes[2].phase, IP_PH_KEY);  // no automatic read-next in delete mode
  EXPECT_EQ(records(), (std::vector<std::pair<int32_t, uint32_t>>{{10, 100}, {30, 300}}));
}

TEST_F(IpExec, ExactKeyRequiredRefusesAPartialKey) {
  put({10, 20, 30});
  default_mode(3);
  exact_key('1');
  // 25 lies between 20 and 30 and matches no record, so the second pass is key entry again with
  // one message, and no record is shown.
  script = {enter_key(25)};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[1].phase, IP_PH_KEY);
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("200450"), std::string::npos) << m[0];
}

TEST_F(IpExec, WithoutExactKeyAPartialKeyReadsTheNextRecord) {
  put({10, 20, 30});
  default_mode(3);
  // The same key 25 as in the exact case, but now the read settles on the next higher key, 30.
  script = {enter_key(25)};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[1], (Pass{3, 3, 30}));
}

TEST_F(IpExec, TheEndOfTheFileGives300670AndKeyEntry) {
  put({10, 20, 30});
  default_mode(3);
  // 30 is the last record. Finishing it starts the automatic read-next, which finds nothing, so
  // the loop reports the end once and asks for a key.
  script = {enter_key(30), returns(FR_DONE)};
  EXPECT_EQ(run_exec(), INVOC_USER_END);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[1], (Pass{3, 3, 30}));
  EXPECT_EQ(passes[2].phase, IP_PH_KEY);
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("300670"), std::string::npos) << m[0];
}

// ---------------------------------------------------------------- set-up and clean-up

TEST_F(IpExec, TheCurrentInputProcessIsTheInnermostOne) {
  const std::string blank(33, ' ');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ip_inp_info()), 33), blank);
  EXPECT_EQ(ip_setup(&pcb), INVOC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ip_inp_info()), 9), "TSTPARENT");
  // Clean-up goes by the result of the invocation, so a finished result is stored before the call.
  invoc_set_result(pcb.invoc, INVOC_USER_END);
  EXPECT_EQ(ip_cleanup(&pcb), INVOC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ip_inp_info()), 33), blank);
}

// The definition's AUTO READNEXT (PROCESS byte 177) replaces the
// process's own unless it is blank; its EXACT KEY REQUIRED (byte 178)
// always does.
TEST_F(IpExec, SetUpTakesAutoReadnextAndExactKeyFromTheDefinition) {
  struct Case {
    char def_auto, def_exact, auto_before, exact_before, auto_after, exact_after;
  };
  // The second row shows a blank EXACT KEY overwriting '1', while in the third a blank AUTO
  // READNEXT leaves the process's '0' alone.
  const Case cases[] = {
      {'1', '1', ' ', ' ', '1', '1'},
      {'0', ' ', '1', '1', '0', ' '},
      {' ', '0', '0', '1', '0', '0'},
  };
  std::vector<uint8_t> e(kEmBlkSize, 0);
  mod.em = e.data();
  for (const Case& c : cases) {
    e[EM_PROC_177] = uint8_t(c.def_auto);
    e[EM_PROC_177 + 1] = uint8_t(c.def_exact);
    auto_readnext(c.auto_before);
    exact_key(c.exact_before);
    EXPECT_EQ(ip_setup(&pcb), INVOC_OK);
    EXPECT_EQ(char(areas[13][kPdf13AutoReadnext]), c.auto_after) << c.def_auto << c.auto_before;
    EXPECT_EQ(char(areas[13][kPdf13ExactKey]), c.exact_after) << c.def_exact << c.exact_before;
    // Each set-up is paired with a clean-up inside the loop, so the next case starts without a
    // current input process.
    invoc_set_result(pcb.invoc, INVOC_USER_END);
    EXPECT_EQ(ip_cleanup(&pcb), INVOC_OK);
  }
  // The module points into a local vector that is about to go, so the pointer is taken back before
  // the fixture's clean-up can follow it.
  mod.em = nullptr;
}

// ---------------------------------------------------------------- the start mode

TEST_F(IpExec, DeleteOnAFileThatIsNotIndexedFallsBackToInquire) {
  // Delete needs an indexed file here; with the organization byte changed, the start mode 2
  // becomes inquire and waits in key entry.
  cfi[CFI_FDB + fdbfmt::kOrg] = FI_ORG_SEQUENTIAL;
  default_mode(2);
  init_mode(&pcb);
  EXPECT_EQ(ip_mode(&pcb), IP_MODE_INQ);
  EXPECT_EQ(ip_phase(&pcb), IP_PH_KEY);
}

// A scrolling input process that a report browse starts opens its
// principal file at the record the browse left, on key 0, and forgets the
// position; without one it opens at the first record.
namespace browse_pos {
// Both hooks share this key. The pointer that pos hands out is good only until the vector changes,
// so the caller must be done with it before calling clr.
std::vector<uint8_t> g_key;
const uint8_t* pos(uint16_t* len) {
  *len = uint16_t(g_key.size());
  // A null pointer with length 0 says that the browse left no position.
  return g_key.empty() ? nullptr : g_key.data();
}
void clr() { g_key.clear(); }
}  // namespace browse_pos

TEST_F(IpExec, AScrollingRegionStartsAtTheBrowsePosition) {
  // A principal file of two keys: key 0 on the first word, key 1 on the
  // second, which orders the records the other way round.
  SDB seg0, seg1;
  // Key 0 ascends and key 1 descends, so the first record read shows which key the start used.
  KDB keys[2];
  init_sdb_func(&seg0, 0, 0, 4, SDB_BINARY, ' ');
  init_sdb_func(&seg1, 0, 4, 4, SDB_BINARY, ' ');
  INIT_KDB(&keys[0], 0, '+', 0, &seg0, 1);
  INIT_KDB(&keys[1], 1, '-', 0, &seg1, 1);
  FDB f;
  INIT_FDB(&f, FI_KIND_DISK, 16, 0, keys, 2);
  f.fdb_org = FI_ORG_INDEXED;
  f.fdb_path = fdb.fdb_path;
  put_text(reinterpret_cast<uint8_t*>(f.fdb_path.path_nam), 8, "BROWSED");
  f.fdb_shr = 15;
  f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  ASSERT_EQ(fm_create(&f, 0), 1) << f.fdb_stat;
  ARB* strm = f.fdb_arb;
  strm->arb_rlen = strm->arb_cur_len = 16;
  strm->arb_wait = 0;
  for (const int32_t k : {10, 20, 30}) {
    uint8_t r[16] = {};
    put_le32(r, uint32_t(k));
    // Both words hold the same number: key 0 visits 10, 20, 30 and key 1 visits 30, 20, 10.
    put_le32(r + 4, uint32_t(k));
    strm->arb_rec = r;
    strm->arb_mod = 0;
    ASSERT_EQ(fm_write(strm), 1) << strm->arb_stat;
  }
  // The loop's buffer is gone by now, and key() looks at rec, so the stream must read into rec
  // from here on.
  strm->arb_rec = rec;
  // The library hooks are shared by the whole process, so the old set is kept and put back at the
  // end.
  const PiLibrary saved = pi_library();
  PiLibrary lib = saved;
  lib.browse_pos = browse_pos::pos;
  lib.clr_browse_pos = browse_pos::clr;
  pi_on_library(lib);
  PiScroll sc{};
  pcb.scroll = &sc;
  pcb.pcf_strm = strm;
  struct Case {
    int32_t at;       // the position left, 0 for none
    int32_t first;    // the first record the region reads, 0 for none
  };
  // Without a position the region starts at 30, the first record on descending key 1. Position 20
  // is found on key 0. No record has the key 25, so the first read finds nothing.
  for (const Case c : {Case{0, 30}, Case{20, 20}, Case{25, 0}}) {
    browse_pos::g_key.clear();
    if (c.at != 0) {
      browse_pos::g_key.assign(4, 0);
      put_le32(browse_pos::g_key.data(), uint32_t(c.at));
    }
    // The start may have moved the stream to key 0 in the case before, so the key is set again
    // each time.
    strm->arb_key_no = 1;  // the process reads on key 1
    default_mode(3);
    init_mode(&pcb);
    // init_mode must use up the position, or a later region would start there as well.
    EXPECT_TRUE(browse_pos::g_key.empty()) << c.at;
    strm->arb_mod = 0;
    // A record gone since the report was printed: the start finds no
    // record there, and the region starts empty rather than elsewhere.
    ASSERT_EQ(fm_rdnxt(strm), c.first != 0 ? 1 : 0) << strm->arb_stat;
    if (c.first != 0) {
      EXPECT_EQ(key(), c.first) << c.at;
    }
  }
  pcb.scroll = nullptr;
  // The fixture's own stream goes back into the PCB before this one is closed, so the PCB never
  // holds a closed stream.
  pcb.pcf_strm = arb;
  pi_on_library(saved);
  strm->arb_mod = 0;
  fm_close(strm);
}

TEST_F(IpExec, ChangeOnAVariableFileThatIsNotIndexedFallsBackToInquire) {
  cfi[CFI_FDB + fdbfmt::kOrg] = FI_ORG_SEQUENTIAL;
  cfi[CFI_FDB + fdbfmt::kVar] = 1;
  default_mode(4);
  init_mode(&pcb);
  EXPECT_EQ(ip_mode(&pcb), IP_MODE_INQ);
}

TEST_F(IpExec, ASingleRecordProcessOpensItsRecordInChangeAndEndsAfterIt) {
  put({10});
  frm_recs[1][CFRM_DISPLAY] = 0;  // no frame shows: one record
  // Add is asked for, yet the pass below is 4/7 on record 10: the existing record decides. The
  // session ends by itself with INVOC_END, not by a user's end.
  default_mode(1);
  script = {returns(FR_DONE)};
  EXPECT_EQ(run_exec(), INVOC_END);
  EXPECT_EQ(passes, (std::vector<Pass>{{4, 7, 10}}));
}

TEST_F(IpExec, ASingleRecordProcessWithoutTheChangeRightOpensItsRecordInInquire) {
  put({10});
  frm_recs[1][CFRM_DISPLAY] = 0;
  // Without the right to change, the same existing record opens as 3/3 instead of 4/7.
  deny_change();
  default_mode(1);
  script = {returns(FR_DONE)};
  EXPECT_EQ(run_exec(), INVOC_END);
  EXPECT_EQ(passes, (std::vector<Pass>{{3, 3, 10}}));
}

TEST_F(IpExec, ASingleRecordProcessWithoutItsRecordAdds) {
  // Nothing is put into the file, so there is no record to open and the requested add mode stands.
  frm_recs[1][CFRM_DISPLAY] = 0;
  default_mode(1);
  script = {returns(FR_DONE)};
  EXPECT_EQ(run_exec(), INVOC_END);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].mode, IP_MODE_ADD);
  EXPECT_EQ(passes[0].phase, IP_PH_ADD);
}

// ---------------------------------------------------------------- mode selection, plain form

struct ModeCase {
  const char* what;
  // Chooses the rules by setting or clearing KIVO_OLD_MODES for the case.
  bool old_rules;
  uint8_t mode, phase;
  bool current;  // the process has a current record
  // The option code that slct_mode finds in the PCB's result.
  uint32_t request;
  uint8_t want_mode, want_phase;
};

TEST_F(IpExec, ModeSelectionWithoutARegion) {
  put({10, 20});
  // Phase 6 is key entry. The current rules keep a shown record when the mode changes, but asking
  // for change while already in change means another record, hence 4/6. The old rules drop the
  // record: each request except add goes to key entry.
  const ModeCase cases[] = {
      {"add", false, 3, 3, true, 27, 1, 1},
      {"delete on a shown record keeps it", false, 3, 3, true, 28, 2, 2},
      {"delete in key entry", false, 3, 6, true, 28, 2, 6},
      {"delete without a current record", false, 4, 7, false, 28, 2, 6},
      {"inquire to change keeps the record", false, 3, 3, true, 30, 4, 7},
      {"change to inquire keeps the record", false, 4, 7, true, 29, 3, 3},
      {"change again asks for a key", false, 4, 7, true, 30, 4, 6},
      {"change from key entry", false, 3, 6, true, 30, 4, 6},
      {"old: inquire to change asks for a key", true, 3, 3, true, 30, 4, 6},
      {"old: delete", true, 3, 3, true, 28, 2, 6},
      {"old: inquire", true, 4, 7, true, 29, 3, 6},
      {"old: add", true, 4, 7, true, 27, 1, 1},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The variable is switched between cases within one process, so it has to be looked up afresh
    // and not remembered from the first call.
    if (c.old_rules) setenv("KIVO_OLD_MODES", "1", 1);
    else unsetenv("KIVO_OLD_MODES");
    put_le32(rec, 20);
    // Each case first reads record 20, so that one is current whatever the case before left
    // behind.
    ASSERT_EQ(pi_read(&pcb, ARB_EXACT), 1);
    // A record id of length 0 means no current record; delete from 4/7 must then ask for a key
    // (2/6) although the phase says that a record is shown.
    if (!c.current) pcb.rid_len = 0;
    ip_set_mode(&pcb, c.mode);
    ip_set_phase(&pcb, c.phase);
    pcb.result = c.request;
    slct_mode(&pcb);
    EXPECT_EQ(ip_mode(&pcb), c.want_mode);
    EXPECT_EQ(ip_phase(&pcb), c.want_phase);
  }
  unsetenv("KIVO_OLD_MODES");
}

TEST_F(IpExec, ADeniedChangeLeavesModeAndPhaseAndAddsTheDeniedMessage) {
  deny_change();
  ip_set_mode(&pcb, IP_MODE_INQ);
  ip_set_phase(&pcb, IP_PH_INQ);
  pcb.result = IP_OPT_CHG;
  slct_mode(&pcb);
  EXPECT_EQ(ip_mode(&pcb), IP_MODE_INQ);
  EXPECT_EQ(ip_phase(&pcb), IP_PH_INQ);
  auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find(std::to_string(kMsgNoInvokeRight)), std::string::npos) << m[0];
}

TEST_F(IpExec, InASingleRecordProcessInAddModeInquireAndChangeAreIgnored) {
  frm_recs[1][CFRM_DISPLAY] = 0;
  // slct_mode is called directly, without the record loop, so the cardinality is worked out here
  // from the altered frame record.
  detect_cardinality(&pcb);
  for (uint32_t req : {IP_OPT_INQ, IP_OPT_CHG}) {
    ip_set_mode(&pcb, IP_MODE_ADD);
    ip_set_phase(&pcb, IP_PH_ADD);
    pcb.result = req;
    slct_mode(&pcb);
    EXPECT_EQ(ip_mode(&pcb), IP_MODE_ADD);
    EXPECT_EQ(ip_phase(&pcb), IP_PH_ADD);
  }
}

// ---------------------------------------------------------------- the modification log

TEST_F(IpExec, TheModificationLogKeepsAddChangeAndDeleteAndGoesToTheReport) {
  put({10});
  // The PCB owns its own log; mod_start then opens the stream that the writes below are logged to.
  pcb.mlog_owner = &pcb;
  mod_start(&pcb);
  ASSERT_NE(pcb.mlog_arb, nullptr);
  put_le32(rec, 50);
  ASSERT_EQ(pi_write(&pcb), 1);
  put_le32(rec, 10);
  ip_set_phase(&pcb, IP_PH_CHG);  // read with a hold
  ASSERT_EQ(pi_read(&pcb, ARB_EXACT), 1);
  put_le32(rec + 4, 11);
  ASSERT_EQ(pi_rewrite(&pcb), 1);
  // The record is read again in the change phase, and so with a hold, before it is deleted.
  ASSERT_EQ(pi_read(&pcb, ARB_EXACT), 1);
  ASSERT_EQ(pi_del(&pcb), 1);
  std::vector<int> kinds;
  uint32_t caller = 0;
  pcb.handle = 0;
  // Stands in for the report that ip_mod_end calls. The log is read from inside the call, while
  // its stream is still open.
  pi_sys_register("0LA", "STANDARD MOD LOG", [&](uint8_t* inv) -> uint32_t {
    caller = get_le32(inv + INVOC_PCB);
    ARB* a = pcb.mlog_arb;
    uint8_t r[kMlogSize];
    // An empty key with ARB_FIRST places the stream before the first entry, because the logging
    // left it elsewhere.
    a->arb_mod = ARB_FIRST;
    a->arb_key_len = 0;
    fm_start(a);
    for (;;) {
      // Buffer and lengths are set before each read, so one read's lengths do not carry over to
      // the next.
      a->arb_rec = r;
      a->arb_rlen = a->arb_cur_len = kMlogSize;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      // Field entries are details of an operation. Without them one entry is left for each
      // operation, with kinds 1, 4 and 2 for add, change and delete.
      if (r[MLOG_KIND] != MLOG_FIELD) kinds.push_back(r[MLOG_KIND]);
    }
    return INVOC_END;
  });
  ip_mod_end(&pcb);
  EXPECT_EQ(kinds, (std::vector<int>{1, 4, 2}));
  // A new start empties the log: nothing goes to the report.
  mod_start(&pcb);
  kinds.clear();
  ip_mod_end(&pcb);
  EXPECT_TRUE(kinds.empty());
}

// ---------------------------------------------------------------- automatic processes

class IpAuto : public IpExec {
 protected:
  void SetUp() override {
    IpExec::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the rest must be
    // skipped here.
    if (HasFatalFailure()) return;
    // Plays the user at the warning: it counts the call and passes the answer back in the status
    // of the system error block, which ip_auto reads afterwards.
    pi_sys_register("0LA", "SHOW CASSERT", [this](uint8_t*) -> uint32_t {
      ++shown;
      uint8_t block[kSysErrSize];
      rt_get_syserr(block);
      put_le32(block + SYSERR_STATUS, answer);
      rt_put_syserr(block);
      return INVOC_END;
    });
    was_ready = os_ready;
    os_ready = 1;
    put({10, 20, 30});
    // The automatic form reads on from where the stream stands, so it is placed before the first
    // record.
    arb->arb_key_len = 0;
    arb->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(arb), 1);
    pcb.invoc[INVOC_AUTO] = 2;  // a delete cascade's child
  }
  void TearDown() override {
    os_ready = was_ready;
    // Cleared here and not in the test that sets it, so that a failed assertion there cannot leave
    // later tests detached.
    com->com_detached = 0;
    IpExec::TearDown();
  }
  uint32_t run_auto() { return run(ip_auto); }
  int shown = 0;
  // 0 lets the run go on; kSysErrCancel stops it before the first record is touched.
  uint32_t answer = 0;
  uint8_t was_ready = 0;
};

TEST_F(IpAuto, ACancelOfTheWarningLeavesEveryRecord) {
  answer = kSysErrCancel;
  EXPECT_EQ(run_auto(), INVOC_CANCEL);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(records().size(), 3u);
}

TEST_F(IpAuto, AfterTheWarningEveryRecordIsDeleted) {
  EXPECT_EQ(run_auto(), INVOC_END);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(records().empty());
}

TEST_F(IpAuto, ADetachedSessionGoesOnAndLogsHowManyRecordsItChanged) {
  TempDir dir;
  const std::string log = dir.path() + "/usage.log";
  const uint32_t was_log = com->com_usage_log;
  AlogChannel* ch = alog_file(log.c_str(), nullptr, 0xFFFFFFFFu);
  ASSERT_NE(ch, nullptr);
  com->com_usage_log = alog_handle(ch);
  com->com_detached = 1;
  EXPECT_EQ(run_auto(), INVOC_END);
  // The channel is closed before the file is read back, so that the line is complete on disk.
  alog_close(ch);
  com->com_usage_log = was_log;
  EXPECT_TRUE(records().empty());
  EXPECT_NE(read_file(log).find("ip_auto() - deleted 3 records without constraint"), std::string::npos)
      << read_file(log);
}

TEST_F(IpAuto, AConstrainedPcfIsProcessedWithoutAWarning) {
  static int chain = 0;
  // Only a pointer that is not null matters: it marks the PCF as constrained, and the run then
  // skips the warning.
  pcb.cnst_chain = &chain;
  pcb.invoc[INVOC_AUTO] = 1;  // a change cascade's child rewrites
  EXPECT_EQ(run_auto(), INVOC_END);
  pcb.cnst_chain = nullptr;
  EXPECT_EQ(shown, 0);
  // A rewrite leaves the number of records alone, whereas the delete cascade's value 2 would have
  // emptied the file.
  EXPECT_EQ(records().size(), 3u);
}

}  // namespace
