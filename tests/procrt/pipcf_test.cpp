// The record operations of a process on its principal file, on a memory
// file and on a native one: reading with the record-accepted flag, the read
// right and the event points, the result words and statuses, the hold
// rule, and a hold conflict between two sessions.
#include "procrt/internal/pipcf.h"

#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "interp/interp.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtfns.h"
#include "support/interp_scripts.h"
#include "nativefs/unixio_fixture.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "procrt/internal/picns.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pisys.h"
#include "procrt/procrt.h"
#include "support/profile.h"
#include "support/tracerec.h"

namespace {

// A process on a PCF stream: its predefined areas 7, 9, 11 and 13, a module
// whose event points 3, 4, 5 and 11 have code (run by the interpreter's
// script), the two image buffers and the file area with its CFI.
struct PcfProc {
  static constexpr uint32_t kRecSlot = 17;
  PCB pcb{};
  PlModule module{};
  ARB inst{};
  uint8_t areas[17][64] = {};
  uint8_t* slots[18] = {};  // 1-16 the predefined areas, 17 the PCF record area
  uint8_t before[16] = {};
  uint8_t after[16] = {};
  uint8_t rec[16] = {};
  uint8_t rid[16] = {};
  uint8_t cfi[kCfiSize] = {};
  uint8_t em[2048] = {};
  PiFileArea fa{};
  std::vector<int> eps;          // event points run, in order
  int cancel_ep = -1;            // the event point whose code reports an error
  std::function<bool(int32_t)> reject;  // event point 3 rejects these keys

  PcfProc(ARB* strm, uint8_t type, uint8_t phase = 1, uint8_t acc = 15) {
    invoc_name(pcb.invoc, "TST", "01", type, "ORDERS", 'k');
    for (int i = 0; i < 17; ++i) slots[i] = areas[i];
    slots[kRecSlot] = rec;
    pcb.ira_slots = slots;
    pcb.ira_slot_count = kRecSlot;
    pcb.pdf7 = areas[7];
    areas[11][kPdf11Phase] = phase;
    areas[9][kPdf9OpPhase] = '2';
    std::memset(module.ep_code, 0xFF, sizeof module.ep_code);
    for (int ep : {EP_POST_PCF_READ, EP_PRE_PCF_UPDATE, EP_POST_PCF_UPDATE, EP_SET_EXTENDED_VALUES})
      std::memset(module.ep_code[ep], 0, 4);
    module.inst_arb = &inst;
    for (int off : {EM_PCF_USER_ADD, EM_PCF_USER_CHG, EM_PCF_DATE_ADD, EM_PCF_DATE_CHG, EM_PCF_DEL_FLAG, EM_PCF_USAGE})
      put_le32(em + off, 0xFFFFFFFFu);
    module.em = em;
    pcb.module = &module;
    cfi[CFI_FDB + fdbfmt::kAcc] = acc;
    fa.cfi = cfi;
    fa.arb = strm;
    pcb.pcf_fa = reinterpret_cast<uint8_t*>(&fa);
    pcb.pcf_strm = strm;
    pcb.before_img = before;
    pcb.after_img = after;
    if (strm != nullptr) {
      strm->arb_rec = rec;
      strm->arb_rlen = strm->arb_cur_len = sizeof rec;
      strm->arb_rec_id_area = rid;  // the opener's record-id area
    }
    ii_on_exec([this](IiExecBlock* b) {
      eps.push_back(b->ep);
      if (b->ep == cancel_ep) b->word[kIiErrCount] = 1;
      if (b->ep == EP_POST_PCF_READ && reject && reject(get_le32s(rec))) areas[7][kPdf7InclRec] = '0';
    });
  }
  ~PcfProc() {
    ii_on_exec(nullptr);
  }
  int32_t key() const { return get_le32s(rec); }
  void want(int32_t k) { put_le32(rec, uint32_t(k)); }
};

std::string driver_name(const ::testing::TestParamInfo<uint16_t>& info) {
  return info.param == FMS_TYPE_MM ? "Memory" : "Native";
}

class PiPcf : public ForkedSessions {
 protected:
  void SetUp() override {
    file = std::make_unique<UFile>(env, "ORDERS", true);
    ASSERT_TRUE(file->ok) << file->fdb.fdb_stat;
    for (int k : {10, 20, 30}) ASSERT_EQ(file->put(k, uint32_t(k * 10)), 1);
  }
  void TearDown() override { file.reset(); }
  // Positions the stream before its first record.
  void start(ARB* a) {
    a->arb_key_no = 1;
    a->arb_key_len = 0;
    a->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(a), 1);
  }
  std::unique_ptr<UFile> file;
};

TEST_P(PiPcf, WithoutPcfReadingOnSucceedsAndReadingFails) {
  PcfProc p(nullptr, PT_INPUT);
  EXPECT_EQ(pi_rdnxt(&p.pcb, 0), 1);
  EXPECT_EQ(pi_rdprv(&p.pcb, 0), 1);
  EXPECT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 0);
  EXPECT_EQ(p.pcb.result, PI_ST_NO_REC);
  EXPECT_EQ(pi_write(&p.pcb), 1);
  EXPECT_EQ(pi_del(&p.pcb), 1);
  EXPECT_EQ(p.eps, (std::vector<int>{11, 4, 5, 4, 5}));
}

TEST_P(PiPcf, ReadByKeyKeepsTheRecordAndRunsItsEvents) {
  PcfProc p(file->arb, PT_INPUT);
  p.want(20);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1) << p.pcb.pcf_strm->arb_stat;
  EXPECT_EQ(get_le32(p.rec + 4), 200u);
  EXPECT_EQ(std::memcmp(p.before, p.rec, 16), 0);
  EXPECT_EQ(p.areas[7][kPdf7InclRec], '1');
  EXPECT_EQ(p.eps, (std::vector<int>{3, 11}));
  EXPECT_GT(p.pcb.rid_len, 0);
  p.want(25);
  EXPECT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 0);
  EXPECT_EQ(p.pcb.result, PI_RES_NOT_FOUND);
}

TEST_P(PiPcf, ARejectedRecordIsPassedOverSilently) {
  PcfProc p(file->arb, PT_INPUT);
  p.reject = [](int32_t k) { return k == 20; };
  start(file->arb);
  std::vector<int32_t> keys;
  while (pi_rdnxt(&p.pcb, 0) == 1) keys.push_back(p.key());
  EXPECT_EQ(keys, (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(p.pcb.result, PI_RES_NOT_FOUND);
  // Event point 11 runs only for the accepted ones.
  EXPECT_EQ(p.eps, (std::vector<int>{3, 11, 3, 3, 11}));
}

TEST_P(PiPcf, AReadByKeyOfARejectedRecordEndsOrReadsOn) {
  PcfProc p(file->arb, PT_INPUT);
  p.reject = [](int32_t k) { return k == 20; };
  p.want(20);
  EXPECT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 0);
  EXPECT_EQ(p.pcb.result, PI_ST_NO_REC);
  EXPECT_EQ(file->arb->arb_stat, PI_ST_NO_REC);
  p.want(20);
  EXPECT_EQ(pi_read(&p.pcb, 0), 1);
  EXPECT_EQ(p.key(), 30);
}

// Record 25 carries security class 9 in its class field at offset 8 (the
// others none that the profiles lack): a user whose profile lacks the class
// cannot read it by key (not found, 200450) and reading on passes it over;
// a profile that grants it reads it.
TEST_P(PiPcf, ARecordOfAClassTheProfileLacksIsNotRead) {
  Rec r(25, 250);
  std::memcpy(r.b + 8, "0009", 4);
  ASSERT_EQ(UFile::op(&fms_fn::write, file->arb, r, 0), 1);
  for (bool granted : {false, true}) {
    SCOPED_TRACE(granted ? "granted" : "lacking");
    std::vector<uint8_t> profile = granted ? profile_lacking({}) : profile_lacking({9});
    PcfProc p(file->arb, PT_INPUT);
    put_le16(p.cfi + CFI_OFF_172, 8);
    put_le16(p.cfi + CFI_FDB + fdbfmt::kRlen, 16);
    p.pcb.profile = profile.data();
    p.want(25);
    if (granted) {
      EXPECT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
      EXPECT_EQ(p.key(), 25);
    } else {
      EXPECT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 0);
      EXPECT_EQ(p.pcb.result, PI_RES_NOT_FOUND);
      EXPECT_EQ(file->arb->arb_stat, PI_ST_NO_REC);
    }
    p.eps.clear();
    start(file->arb);
    std::vector<int32_t> keys;
    while (pi_rdnxt(&p.pcb, 0) == 1) keys.push_back(p.key());
    EXPECT_EQ(keys, granted ? (std::vector<int32_t>{10, 20, 25, 30}) : (std::vector<int32_t>{10, 20, 30}));
    // Event points 3 and 11 run for the records read, none for the one passed over.
    EXPECT_EQ(p.eps.size(), granted ? 8u : 6u);
  }
}

// Each cancelling event point gives its result word and the operation fails.
TEST_P(PiPcf, CancellingEventPointsGiveTheirResultWords) {
  struct Case {
    const char* op;
    int ep;
    uint32_t result;
  };
  for (Case c : {Case{"read", 3, 10}, Case{"read", 11, 26}, Case{"write", 11, 26}, Case{"write", 4, 11},
                 Case{"write", 5, 12}, Case{"rewrite", 11, 26}, Case{"rewrite", 4, 11}, Case{"rewrite", 5, 12},
                 Case{"delete", 4, 11}, Case{"delete", 5, 12}}) {
    PcfProc p(file->arb, PT_ACTION);
    p.want(10);
    ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
    p.cancel_ep = c.ep;
    int r = -1;
    std::string op = c.op;
    if (op == "read") {
      r = pi_read(&p.pcb, PI_RD_EXACT);
    } else if (op == "write") {
      p.want(40);
      r = pi_write(&p.pcb);
    } else if (op == "rewrite") {
      r = pi_rewrite(&p.pcb);
    } else {
      r = pi_del(&p.pcb);
    }
    EXPECT_EQ(r, 0) << c.op << " " << c.ep;
    EXPECT_EQ(p.pcb.result, c.result) << c.op << " " << c.ep;
    fm_release(file->arb);
  }
}

TEST_P(PiPcf, WriteRewriteAndDeleteChangeTheFile) {
  PcfProc p(file->arb, PT_ACTION);
  Rec r(40, 400);
  std::memcpy(p.rec, r.b, 16);
  ASSERT_EQ(pi_write(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_EQ(std::memcmp(p.before, r.b, 16), 0);
  p.want(40);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  put_le32(p.rec + 4, 401);
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_EQ(get_le32(p.before + 4), 401u);
  EXPECT_EQ(get_le32(p.after + 4), 401u);
  p.want(40);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  EXPECT_EQ(get_le32(p.rec + 4), 401u);
  ASSERT_EQ(pi_del(&p.pcb), 1) << file->arb->arb_stat;
  p.want(40);
  EXPECT_EQ(pi_exists(&p.pcb, PI_RD_EXACT), 0);
  EXPECT_EQ(p.eps, (std::vector<int>{11, 4, 5, 3, 11, 11, 4, 11, 5, 3, 11, 4, 5}));
}

TEST_P(PiPcf, ReadingBackwardsGivesDescendingKeys) {
  if (env.memory()) GTEST_SKIP() << "a memory file reads forwards only";
  PcfProc p(file->arb, PT_OUTPUT);
  file->arb->arb_key_no = 1;
  file->arb->arb_key_len = 0;
  file->arb->arb_mod = ARB_LAST;
  ASSERT_EQ(fm_end(file->arb), 1);
  std::vector<int32_t> keys;
  while (pi_rdprv(&p.pcb, 0) == 1) keys.push_back(p.key());
  EXPECT_EQ(keys, (std::vector<int32_t>{30, 20, 10}));
}

// Which reads hold: (process type, automatic, mode, PCF access, module hold
// switch) -> the read by key holds, reading on holds.
TEST_P(PiPcf, TheHoldRule) {
  struct Row {
    uint8_t type;
    uint8_t automatic;
    uint8_t phase;  // INTERACTIVE PHASE
    uint8_t acc;
    uint8_t hold_sw;
    bool read_holds;
    bool next_holds;
  };
  const Row rows[] = {
      {PT_INPUT, 0, 1, 15, 0, false, false},  {PT_INPUT, 0, 2, 15, 0, true, false},
      {PT_INPUT, 0, 7, 15, 0, true, false},   {PT_INPUT, 0, 2, 1, 0, false, false},
      {PT_TBLSRC, 0, 2, 4, 0, true, false},   {PT_INPUT, 1, 1, 1, 0, true, true},
      {PT_INPUT, 0, '2', 15, 0, false, false},  // a character is no phase
      {PT_ACTION, 0, 0, 15, 0, true, true},   {PT_OUTPUT, 0, 0, 15, 0, true, true},
      {PT_UPDATE, 0, 0, 2, 0, true, true},
      // A PCF opened for reading only is not held, unless the module's
      // hold switch asks for it when reading on.
      {PT_ACTION, 0, 0, 1, 0, false, false},  {PT_OUTPUT, 0, 0, 1, 0, false, false},
      {PT_OUTPUT, 0, 0, 1, 1, false, true},   {PT_OUTPUT, 1, 0, 1, 0, true, true},
      {PT_INQ, 0, 2, 15, 0, false, false},    {PT_INQ, 0, 0, 1, 1, true, false},
      {PT_MENU, 0, 0, 15, 0, true, false},    {PT_MENU, 0, 0, 1, 0, false, false},
  };
  for (const Row& r : rows) {
    PcfProc p(file->arb, r.type, r.phase, r.acc);
    p.pcb.invoc[INVOC_AUTO] = r.automatic;
    p.em[EM_HOLD] = r.hold_sw;
    std::string row = std::to_string(r.type) + "/" + std::to_string(r.automatic) + "/" + std::to_string(r.phase);
    p.want(10);
    ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1) << row;
    EXPECT_EQ((file->arb->arb_mod & PI_RD_HOLD) == PI_RD_HOLD, r.read_holds) << row;
    fm_release(file->arb);
    start(file->arb);
    ASSERT_EQ(pi_rdnxt(&p.pcb, 0), 1) << row;
    EXPECT_EQ((file->arb->arb_mod & PI_RD_HOLD) == PI_RD_HOLD, r.next_holds) << row;
    fm_release(file->arb);
  }
}

// A second session reads a record this session holds: the record comes
// with the conflict status, the read answers 0 with result 32 and an input
// process goes to mode 3.
int read_held_20(UFile& f, int ready) {
  PcfProc p(f.arb, PT_INPUT, 2, 15);
  p.want(20);
  int r = pi_read(&p.pcb, PI_RD_EXACT);
  (void)!::write(ready, "x", 1);
  if (r != 0) return 10;
  if (f.arb->arb_stat != 200520 && f.arb->arb_stat != 200530) return 11;
  if (p.pcb.result != PI_RES_NOT_FOUND) return 12;
  if (p.areas[11][kPdf11Phase] != 3) return 13;
  if (p.eps != std::vector<int>{3, 11}) return 14;
  return 0;
}

TEST_P(PiPcf, AHoldConflictBetweenTwoSessions) {
  if (env.memory()) GTEST_SKIP() << "a memory file belongs to one session";
  PcfProc p(file->arb, PT_ACTION);
  p.want(20);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  int fd = -1;
  pid_t pid = spawn_on("ORDERS", read_held_20, &fd);
  Reaper reaper{pid};
  EXPECT_TRUE(wait_ready(fd));
  EXPECT_EQ(exit_of(pid), 0);
  ::close(fd);
  fm_release(file->arb);
}

// Another session, while a report stands on record 10: it holds 10 and
// rewrites it, then holds 20 and deletes it. 0 when all went through; 1
// when the hold on 10 met the report's hold (nothing changed).
int change_10_delete_20(UFile& f, int ready) {
  Rec r(10, 0);
  int rc = UFile::op(&fms_fn::read, f.arb, r, ARB_EXACT | ARB_HOLD);
  if (rc != 1) {
    (void)!::write(ready, "x", 1);
    return f.arb->arb_stat == 200530 ? 1 : 20;
  }
  put_le32(r.b + 4, 111);
  if (UFile::op(&fms_fn::rewrite, f.arb, r, 0) != 1) return 21;
  Rec d(20, 0);
  if (UFile::op(&fms_fn::read, f.arb, d, ARB_EXACT | ARB_HOLD) != 1) return 22;
  if (UFile::op(&fms_fn::del, f.arb, d, 0) != 1) return 23;
  (void)!::write(ready, "x", 1);
  return 0;
}

// A report reads on through its PCF while another session changes and
// deletes the records it passes: on a PCF it only reads it holds nothing,
// so the other session's rewrite and delete go through and the report
// reads what they left; a report whose module rewrites its PCF (update
// access, hold switch) keeps the record it stands on from the other.
TEST_P(PiPcf, AReportAndAnotherSessionChangingItsRecords) {
  if (env.memory()) GTEST_SKIP() << "a memory file belongs to one session";
  struct Row {
    const char* name;             // also the file's
    uint8_t acc;
    uint8_t hold_sw;
    int other;                    // the other session's result
    std::vector<int32_t> keys;    // what the report reads after 10
    uint32_t payload10;           // record 10 read again at the end
  };
  const Row rows[] = {
      {"READING", 1, 0, 0, {30}, 111},
      {"REWRITE", 15, 1, 1, {20, 30}, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UFile f(env, r.name, true);
    ASSERT_TRUE(f.ok);
    for (int k : {10, 20, 30}) ASSERT_EQ(f.put(k, uint32_t(k * 10)), 1);
    PcfProc p(f.arb, PT_OUTPUT, 1, r.acc);
    p.em[EM_HOLD] = r.hold_sw;
    start(f.arb);
    ASSERT_EQ(pi_rdnxt(&p.pcb, PI_RD_FWD), 1);
    ASSERT_EQ(p.key(), 10);
    EXPECT_EQ(p.fa.hold != nullptr, r.hold_sw != 0);
    int fd = -1;
    pid_t pid = spawn_on(r.name, change_10_delete_20, &fd);
    Reaper reaper{pid};
    EXPECT_TRUE(wait_ready(fd));
    EXPECT_EQ(exit_of(pid), r.other);
    ::close(fd);
    std::vector<int32_t> keys;
    while (pi_rdnxt(&p.pcb, 0) == 1) keys.push_back(p.key());
    EXPECT_EQ(keys, r.keys);
    p.want(10);
    ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
    EXPECT_EQ(get_le32(p.rec + 4), r.payload10);
    fm_release(f.arb);
  }
}

// Another session holds 20 and rewrites it: 0 when it went through; 1
// when the hold met another session's (nothing changed).
int change_20(UFile& f, int ready) {
  Rec r(20, 0);
  if (UFile::op(&fms_fn::read, f.arb, r, ARB_EXACT | ARB_HOLD) != 1) {
    (void)!::write(ready, "x", 1);
    return f.arb->arb_stat == 200530 ? 1 : 20;
  }
  put_le32(r.b + 4, 222);
  if (UFile::op(&fms_fn::rewrite, f.arb, r, 0) != 1) return 21;
  (void)!::write(ready, "x", 1);
  return 0;
}

// A report whose module rewrites its PCF holds the record it stands on;
// at the end of its data it lets its holds go (pi_release_pcf), so that
// another session's hold and rewrite of that record, refused before, go
// through while the report still runs.
TEST_P(PiPcf, AReportLetsItsHoldsGoAtTheEndOfItsData) {
  if (env.memory()) GTEST_SKIP() << "a memory file belongs to one session";
  PcfProc p(file->arb, PT_OUTPUT, 1, 15);
  p.em[EM_HOLD] = 1;
  start(file->arb);
  ASSERT_EQ(pi_rdnxt(&p.pcb, PI_RD_FWD), 1);
  ASSERT_EQ(pi_rdnxt(&p.pcb, 0), 1);
  ASSERT_EQ(p.key(), 20);
  ASSERT_NE(p.fa.hold, nullptr);
  for (bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "held");
    if (released) pi_release_pcf(&p.pcb);
    int fd = -1;
    pid_t pid = spawn_on("ORDERS", change_20, &fd);
    Reaper reaper{pid};
    EXPECT_TRUE(wait_ready(fd));
    EXPECT_EQ(exit_of(pid), released ? 0 : 1);
    ::close(fd);
  }
  EXPECT_EQ(p.fa.hold, nullptr);
  p.want(20);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  EXPECT_EQ(get_le32(p.rec + 4), 222u);
  fm_release(file->arb);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PiPcf, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

// A dynamic key over the payload (binary, not indexed by the file): the
// records of 40 and 50 make its order differ from the file's key order.
class PiPcfDyna : public PiPcf {
 protected:
  void SetUp() override {
    PiPcf::SetUp();
    ASSERT_EQ(file->put(40, 50), 1);
    ASSERT_EQ(file->put(50, 250), 1);
  }
  void TearDown() override {
    unsetenv("KIVO_DYNAKEY_PROMPT");
    pi_sys_reset();
    PiPcf::TearDown();
  }
  static PiDynaSeg payload(PcfProc& p) {
    PiDynaSeg s{p.rec + 4, 4, kElemBinary, '+', {}, 0};
    put_text(reinterpret_cast<uint8_t*>(s.name), sizeof s.name, "PAYLOAD");
    return s;
  }
  // Calls PI_DYNA_BLD by name, as CALL calls it, with the payload passed
  // by reference under the element display byte `display`; its result.
  static int dyna_bld(PcfProc& p, uint8_t display = ' ') {
    const RtFnsRow* row = nullptr;
    for (const RtFnsRow& r : int_fns_tbl)
      if (std::strcmp(r.name, "PI_DYNA_BLD") == 0) row = &r;
    if (row == nullptr) return -1;
    ii_pif_reset_for_tests();
    ii_push_marker(0);
    uint8_t image[kPifSize] = {};
    put_le32(image + PIF_SIZE, 4);
    image[PIF_AREA] = 1;
    image[PIF_BYREF] = 1;
    put_text(image + PIF_DESC + delem_off::name, delem_off::kNameLen, "PAYLOAD");
    put_le16(image + PIF_DESC + delem_off::length, 4);
    image[PIF_DESC + delem_off::type] = kElemBinary;
    image[PIF_DESC + delem_off::dspl] = display;
    ii_push_arg(image)->caller = p.rec + 4;
    ii_push_marker(0);
    void* args[] = {&p.pcb};
    int r = row->fn(args, 1);
    ii_pif_reset_for_tests();
    return r;
  }
  static std::vector<int32_t> keys(PcfProc& p, int (*op)(PCB*, uint32_t), uint32_t first) {
    std::vector<int32_t> out;
    for (uint32_t o = first; op(&p.pcb, o) == 1; o = 0) out.push_back(p.key());
    return out;
  }
};

TEST_P(PiPcfDyna, ReadingBackwardsThroughADynamicKeyGivesDescendingValues) {
  PcfProc p(file->arb, PT_INPUT);
  PiDynaSeg s = payload(p);
  pi_dyna_add(&p.pcb, &s);
  EXPECT_EQ(keys(p, pi_rdprv, PI_RD_BACK), (std::vector<int32_t>{30, 50, 20, 10, 40}));
  EXPECT_EQ(keys(p, pi_rdnxt, PI_RD_FWD), (std::vector<int32_t>{40, 10, 20, 50, 30}));
  // A read by key finds the record of a payload.
  put_le32(p.rec + 4, 250);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  EXPECT_EQ(p.key(), 50);
  pi_dyna_add(&p.pcb, nullptr);
  EXPECT_EQ(p.pcb.dyna_key, nullptr);
}

TEST_P(PiPcfDyna, TheIndexFollowsWritesRewritesAndDeletes) {
  PcfProc p(file->arb, PT_INPUT, 2);
  PiDynaSeg s = payload(p);
  pi_dyna_add(&p.pcb, &s);
  EXPECT_EQ(keys(p, pi_rdnxt, PI_RD_FWD).size(), 5u);  // builds the index
  Rec r(60, 150);
  std::memcpy(p.rec, r.b, 16);
  ASSERT_EQ(pi_write(&p.pcb), 1);
  put_le32(p.rec + 4, 300);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  ASSERT_EQ(p.key(), 30);
  put_le32(p.rec + 4, 10);
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  put_le32(p.rec + 4, 200);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  ASSERT_EQ(pi_del(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_EQ(keys(p, pi_rdnxt, PI_RD_FWD), (std::vector<int32_t>{30, 40, 10, 60, 50}));
  pi_dyna_add(&p.pcb, nullptr);
}

TEST_P(PiPcfDyna, TheSameFieldTwiceLeavesOneDescendingSegment) {
  PcfProc p(file->arb, PT_INPUT);
  PiDynaSeg s = payload(p);
  pi_dyna_add(&p.pcb, &s);
  pi_dyna_add(&p.pcb, &s);
  EXPECT_EQ(pi_dyna_desc(&p.pcb), "PAYLOAD(-)");
  EXPECT_EQ(keys(p, pi_rdnxt, PI_RD_FWD), (std::vector<int32_t>{30, 50, 20, 10, 40}));
  pi_dyna_add(&p.pcb, nullptr);
}

// The runtime subroutine PI_DYNA_BLD, called by name as CALL calls it:
// the caller's PCB, then each field of the call becomes an ascending
// segment.
TEST_P(PiPcfDyna, PiDynaBldMakesEachPassedFieldASegment) {
  PcfProc p(file->arb, PT_INPUT);
  EXPECT_EQ(dyna_bld(p), 1);
  EXPECT_EQ(pi_dyna_desc(&p.pcb), "PAYLOAD");
  EXPECT_EQ(keys(p, pi_rdnxt, PI_RD_FWD), (std::vector<int32_t>{40, 10, 20, 50, 30}));
  pi_dyna_add(&p.pcb, nullptr);
}

// PI_DYNA_BLD over a no-display element (display byte "0"): the index log
// shows its value as "*" in every line. The log is opened once per
// process, so the check runs in a fresh copy of the test program.
TEST_P(PiPcfDyna, PiDynaBldNeverLogsANoDisplayValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string log = ::testing::TempDir() + "dyna_nodisplay.log";
  auto run = [&] {
    setenv("KIVO_DYNA_LOG", log.c_str(), 1);
    std::remove(log.c_str());
    PcfProc p(file->arb, PT_INPUT);
    if (dyna_bld(p, '0') != 1) std::_Exit(2);
    if (keys(p, pi_rdnxt, PI_RD_FWD).size() != 5) std::_Exit(3);
    pi_dyna_add(&p.pcb, nullptr);
    std::ifstream in(log);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      if (line.rfind("Readnext: ", 0) != 0) continue;
      ++lines;
      if (line.compare(10, 4, "****") != 0 || line.size() < 15 || line[14] != '\\') {
        std::fprintf(stderr, "shown: %s\n", line.c_str());
        std::_Exit(4);
      }
    }
    std::_Exit(lines == 5 ? 0 : 5);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  std::remove(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Drivers, PiPcfDyna, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

// Each operation on the principal file announces itself to the trace: a
// read by key or by record id as a file event naming the file, reading on
// and back, a write, a rewrite, a delete and a denied read as messages, and
// the status of a failed operation.
TEST_P(PiPcf, EachOperationIsTraced) {
  Rec r(25, 250);
  std::memcpy(r.b + 8, "0009", 4);
  ASSERT_EQ(UFile::op(&fms_fn::write, file->arb, r, 0), 1);
  std::vector<uint8_t> lacking = profile_lacking({9});
  // `calls` then, when `failed`, the status the stream was left with.
  struct Case {
    const char* what;
    std::function<void(PcfProc&)> run;
    std::vector<std::string> calls;
    bool failed = false;
    bool native_only = false;  // a memory file reads forwards only
  } cases[] = {
      {"read by key", [](PcfProc& p) { p.want(20); pi_read(&p.pcb, PI_RD_EXACT); }, {"8 0 603600 TST ORDERS  "}},
      {"read by key, not found",
       [](PcfProc& p) { p.want(15); pi_read(&p.pcb, PI_RD_EXACT); },
       {"8 0 603600 TST ORDERS  "},
       true},
      {"read by record id", [](PcfProc& p) { pi_read(&p.pcb, PI_RD_RID | PI_RD_EXACT); }, {"8 0 603700 TST ORDERS  "}},
      {"read denied",
       [&](PcfProc& p) {
         put_le16(p.cfi + CFI_OFF_172, 8);
         put_le16(p.cfi + CFI_FDB + fdbfmt::kRlen, 16);
         p.pcb.profile = lacking.data();
         p.want(25);
         pi_read(&p.pcb, PI_RD_EXACT);
       },
       {"8 0 603600 TST ORDERS  ", "0 0 604200 TST"}},
      {"reading on to the end",
       [this](PcfProc& p) {
         start(file->arb);
         while (pi_rdnxt(&p.pcb, 0) == 1) {
         }
       },
       {"0 0 603800 TST", "0 0 603800 TST", "0 0 603800 TST", "0 0 603800 TST", "0 0 603800 TST"},
       true},
      {"reading back from the end",
       [this](PcfProc& p) {
         file->arb->arb_key_no = 1;
         file->arb->arb_key_len = 0;
         file->arb->arb_mod = ARB_LAST;
         fm_end(file->arb);
         pi_rdprv(&p.pcb, 0);
       },
       {"0 0 603850 TST"},
       false,
       true},
      {"write", [](PcfProc& p) { p.want(40); pi_write(&p.pcb); }, {"0 0 603900 TST"}},
      {"rewrite", [](PcfProc& p) { pi_rewrite(&p.pcb); }, {"0 0 604000 TST"}},
      {"delete", [](PcfProc& p) { pi_del(&p.pcb); }, {"0 0 604100 TST"}},
  };
  for (const Case& c : cases) {
    if (c.native_only && env.memory()) continue;
    SCOPED_TRACE(c.what);
    PcfProc p(file->arb, PT_ACTION);
    p.want(20);
    ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
    TraceRecorder trace;
    trace.open = true;
    c.run(p);
    std::vector<std::string> want = c.calls;
    if (c.failed) want.push_back("0 0 " + std::to_string(file->arb->arb_stat) + " TST");
    EXPECT_EQ(trace.calls, want);
    fm_release(file->arb);
  }
}

// ---------------------------------------------------------------- cascades

// The module's children: CCHLD and CNST sub-files made from their
// templates, with their handles in the process's module header. Each child
// is a subprocess of TST that the registry stands in for; it passes the PCF
// record's payload (bytes 4-7) through its argument table and notes how it
// was run.
class Family {
 public:
  explicit Family(PcfProc& p) : p_(p) {
    cchld_ = make(em_cchld_fdb, EMS_CCHLD);
    cnst_ = make(em_cnst_fdb, EMS_CNST);
    p.module.cnst_arb = cnst_;
    // The children's database (the test's PCB is no registered invoker):
    // no dictionary look-up names another process.
    std::memcpy(saved_db_, com->com_db, 3);
    std::memcpy(com->com_db, "XDB", 3);
  }
  ~Family() {
    std::memcpy(com->com_db, saved_db_, 3);
    for (ARB* a : {cchld_, cnst_})
      if (a != nullptr) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
    for (const std::string& n : names_) pi_sys_register("TST", n.c_str(), nullptr);
  }
  // A child with its cascade bits and delete-cascade switch, ending with
  // `result`.
  void child(const char* name, uint8_t cascade, uint8_t del, uint32_t result = INVOC_END) {
    uint8_t rec[kCchldSize] = {};
    put_le32(rec + CCHLD_SEQ, ++count_);
    std::memcpy(rec + CCHLD_INVOC, pi_invoc, kInvocSize);
    invoc_name(rec + CCHLD_INVOC, "TST", "01", PT_ACTION, name, 'k');
    rec[CCHLD_KIND] = INVOC_TYPE_SUB;
    rec[CCHLD_CASCADE] = cascade;
    rec[CCHLD_DEL_CASCADE] = del;
    uint8_t range[kCnsRangeSlot] = {};
    put_le16(range + CNS_RNG_FLD, 1);
    put_le16(range + CNS_RNG_OFF, 4);  // the child's record takes the payload at 4
    put_le16(range + CNS_RNG_LEN, 4);
    uint8_t arg[16] = {};
    put_le16(arg + 2, 4);  // the payload
    put_le32(arg + 4, PcfProc::kRecSlot);
    arg[8] = 1;
    put_le16(arg + 10, 4);
    arg[CNS_ARG_SW] = 1;  // passed to an automatic child
    put_le32(rec + CCHLD_CNS_CNT, 1);
    put_le32(rec + CCHLD_RANGES, pc_put_cnst(p_.em, range, sizeof range, 0));
    put_le32(rec + CCHLD_ARGS, pc_put_cnst(p_.em, arg, sizeof arg, 0));
    put_le32(rec + CCHLD_CNS_LEN, 4);
    cchld_->arb_rec = rec;
    cchld_->arb_rlen = cchld_->arb_cur_len = kCchldSize;
    cchld_->arb_mod = 0;
    ASSERT_EQ(fm_write(cchld_), 1);
    put_le16(p_.em + EM_CHLD_CNT, uint16_t(count_));
    names_.push_back(name);
    pi_sys_register("TST", name, [this, result](uint8_t* inv) {
      std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
      n.erase(n.find_last_not_of(' ') + 1);
      const uint8_t* v = pi_val_area(inv);
      // What the child's own write would take from its constraint.
      PCB kid;
      std::memset(static_cast<void*>(&kid), 0, sizeof kid);
      std::memcpy(kid.invoc, inv, kInvocSize);
      uint8_t kid_rec[8] = {};
      pi_set_cns(&kid, kid_rec);
      runs.push_back(n + " auto " + std::to_string(inv[INVOC_AUTO]) + " value " +
                     (v != nullptr ? std::to_string(get_le32(v)) : "none") + " sets " +
                     std::to_string(get_le32(kid_rec + 4)) + " record " + std::to_string(get_le32(p_.rec + 4)));
      return result;
    });
  }
  std::vector<std::string> runs;

 private:
  ARB* make(void (*tpl)(FDB*, KDB*, SDB*), EmSub sub) {
    tpl(&fdb_[sub == EMS_CNST], kdb_[sub == EMS_CNST], sdb_[sub == EMS_CNST]);
    int ok = 0;
    ARB* a = CREATE_EM_FI(&fdb_[sub == EMS_CNST], &ok);
    EXPECT_TRUE(ok);
    put_le32(p_.em + em_handle_off(sub), fm_arb_handles.put(a));
    return a;
  }
  PcfProc& p_;
  FDB fdb_[2];
  KDB kdb_[2][kEmMaxKdb];
  SDB sdb_[2][kEmMaxSdb];
  ARB* cchld_ = nullptr;
  ARB* cnst_ = nullptr;
  uint32_t count_ = 0;
  std::vector<std::string> names_;
  char saved_db_[3];
};

// The cascade bits of a change cascade's child: its change switch and a
// constraint with its switch.
constexpr uint8_t kOnChange = kCchldCascChange | kCchldCascCns;

class PiPcfCascade : public PiPcf {
 protected:
  void TearDown() override {
    pi_sys_reset();
    PiPcf::TearDown();
  }
  // Reads record 20 (payload 200) as the current record.
  static void current(PcfProc& p) {
    p.want(20);
    ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
    p.eps.clear();
  }
};

TEST_P(PiPcfCascade, AChangeRunsTheChildrenWhosePassedValuesChanged) {
  PcfProc p(file->arb, PT_ACTION);
  Family fam(p);
  fam.child("ON CHANGE", kOnChange, 0);
  // One cascade bit: not a change cascade.
  fam.child("SWITCH ONLY", kCchldCascChange, 0);
  fam.child("CONSTRAINT ONLY", kCchldCascCns, 0);
  fam.child("ON DELETE", 0, 1);
  fam.child("BOTH", kOnChange, 1);
  current(p);
  put_le32(p.rec + 4, 201);
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  // The children get the new value with the record as it was.
  EXPECT_EQ(fam.runs, (std::vector<std::string>{"ON CHANGE auto 1 value 201 sets 201 record 200",
                                                "BOTH auto 1 value 201 sets 201 record 200"}));
  // Event point 61 of each change-cascade child as its passed values are
  // saved, then 61 and 62 of each child that runs.
  EXPECT_EQ(p.eps, (std::vector<int>{11, 4, 61, 61, 11, 61, 62, 61, 62, 11, 5}));
  EXPECT_EQ(get_le32(p.rec + 4), 201u);
  EXPECT_EQ(get_le32(p.before + 4), 201u);
  // A rewrite that changes no passed value runs no child.
  fam.runs.clear();
  p.want(20);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  p.eps.clear();
  std::memset(p.rec + 8, '-', 8);
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_TRUE(fam.runs.empty()) << fam.runs.front();
  EXPECT_EQ(p.eps, (std::vector<int>{11, 4, 61, 61, 11, 61, 61, 11, 5}));
}

// The trace calls of a cascade: its messages (by their first digits) and
// the pushes and pops of its level.
std::vector<std::string> level_calls(const std::vector<std::string>& calls, std::initializer_list<const char*> msgs) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    bool keep = c.rfind("512 ", 0) == 0 || c.rfind("1024 ", 0) == 0;
    for (const char* m : msgs) keep = keep || c.find(m) != std::string::npos;
    if (keep) out.push_back(c);
  }
  return out;
}

// A change cascade is a level of its own in the trace: pushed when the
// frame and image are saved, popped once the passed values are saved and
// again when the children have run.
TEST_P(PiPcfCascade, AChangeCascadeIsALevelOfTheTrace) {
  PcfProc p(file->arb, PT_ACTION);
  Family fam(p);
  fam.child("ON CHANGE", kOnChange, 0);
  current(p);
  put_le32(p.rec + 4, 201);
  TraceRecorder trace;
  trace.open = true;
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  ASSERT_EQ(fam.runs.size(), 1u);
  EXPECT_EQ(level_calls(trace.calls, {" 6033", " 6034", " 6035"}),
            (std::vector<std::string>{"1024 0 603300 TST", "0 0 603400 TST", "512 1 603500 TST", "512 1 0 TST"}));
}

// A delete cascade is a level of the trace too, around its children.
TEST_P(PiPcfCascade, ADeleteCascadeIsALevelOfTheTrace) {
  PcfProc p(file->arb, PT_ACTION);
  Family fam(p);
  fam.child("ON DELETE", 0, 1);
  current(p);
  TraceRecorder trace;
  trace.open = true;
  ASSERT_EQ(pi_del(&p.pcb), 1) << file->arb->arb_stat;
  ASSERT_EQ(fam.runs.size(), 1u);
  EXPECT_EQ(level_calls(trace.calls, {" 6032"}), (std::vector<std::string>{"1024 0 603200 TST", "512 1 0 TST"}));
}

TEST_P(PiPcfCascade, ADeleteRunsItsChildrenAndReadsTheRecordAgain) {
  PcfProc p(file->arb, PT_ACTION);
  Family fam(p);
  fam.child("ON CHANGE", kOnChange, 0);
  fam.child("ON DELETE", 0, 1);
  fam.child("BOTH", kOnChange, 1);
  current(p);
  ASSERT_EQ(pi_del(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_EQ(fam.runs, (std::vector<std::string>{"ON DELETE auto 2 value 200 sets 200 record 200",
                                                "BOTH auto 2 value 200 sets 200 record 200"}));
  // Each delete-cascade child: 61, 62, and the record read again.
  EXPECT_EQ(p.eps, (std::vector<int>{4, 61, 62, 3, 11, 61, 62, 3, 11, 5}));
  p.want(20);
  EXPECT_EQ(pi_exists(&p.pcb, PI_RD_EXACT), 0);
}

// A child that ends fatally fails the rewrite or the delete with result 32
// and status 200860; the record is not deleted.
TEST_P(PiPcfCascade, AChildThatEndsFatallyFailsTheOperation) {
  for (bool del : {false, true}) {
    PcfProc p(file->arb, PT_ACTION);
    Family fam(p);
    fam.child("FATAL", del ? 0 : kOnChange, del ? 1 : 0, INVOC_FATAL);
    current(p);
    put_le32(p.rec + 4, 202);
    int r = del ? pi_del(&p.pcb) : pi_rewrite(&p.pcb);
    EXPECT_EQ(r, 0) << del;
    EXPECT_EQ(fam.runs.size(), 1u) << del;
    EXPECT_EQ(p.pcb.result, PI_RES_NOT_FOUND) << del;
    EXPECT_EQ(file->arb->arb_stat, PI_ST_CHILD_FATAL) << del;
    EXPECT_EQ(std::count(p.eps.begin(), p.eps.end(), EP_POST_INVOCATION), 0) << del;
    EXPECT_EQ(std::count(p.eps.begin(), p.eps.end(), EP_POST_PCF_UPDATE), 0) << del;
    fm_release(file->arb);
    p.want(20);
    EXPECT_EQ(pi_exists(&p.pcb, PI_RD_EXACT), 1) << del;
    fm_release(file->arb);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, PiPcfCascade, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         driver_name);

// A record another stream of the file holds is rewritten through that
// holding stream; the hold goes with the rewrite.
TEST_P(PiPcf, ARewriteGoesThroughTheHoldingStream) {
  PcfProc p(file->arb, PT_INPUT, 1);  // an input process in phase 1 reads without a hold
  p.want(20);
  ASSERT_EQ(pi_read(&p.pcb, PI_RD_EXACT), 1);
  ARB* holder = file->attach();
  ASSERT_NE(holder, nullptr);
  Rec held(20, 0);
  ASSERT_EQ(UFile::op(&fms_fn::read, holder, held, ARB_EXACT | ARB_HOLD), 1);
  p.fa.hold = holder;
  put_le32(p.rec + 4, 203);
  ASSERT_EQ(pi_rewrite(&p.pcb), 1) << file->arb->arb_stat;
  EXPECT_EQ(p.fa.hold, nullptr);
  EXPECT_EQ(get_le32(held.b + 4), 200u) << "the holder's own record area is not written";
  Rec now(20, 0);
  ASSERT_EQ(UFile::op(&fms_fn::read, holder, now, ARB_EXACT), 1);
  EXPECT_EQ(now.payload(), 203u);
}

}  // namespace
