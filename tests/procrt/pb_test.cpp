// The PCF browse stream: the statuses a caller sees with and without level
// breaks, an empty and a cancelled query, reading by the pointer file's own
// record id, updates through the alternate handle, the selection check of
// PB_VALID_EXPR, and the release of queries when their scope ends, hidden
// ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "executors/executors.h"
#include "interp/interp_testseam.h"
#include "procrt/procrt.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtfns.h"
#include "support/dictfiles.h"
#include "support/interp_scripts.h"

namespace {

constexpr uint16_t kRecLen = 16;  // PCF record: NO (6, key 0), then text
constexpr uint32_t kS = 6;        // sort key: level 1 byte, level 2 byte, 4-byte count
constexpr uint32_t kK = 6;        // PCF reference: key 0
constexpr uint32_t kPtrLen = ptr_rec_len(kS, kK);

ARB* g_ptr_file = nullptr;  // the pointer file the fake run hands over

// The query has run: the cursor reads the pointer file on through the
// file's own handle.
int fake_next_ptr(PbQuery* q, PbPtrCur* cur) {
  q->started = 1;
  if (!cur->attached) {
    cur->arb = g_ptr_file;
    cur->attached = true;
    cur->arb->arb_mod = ARB_FIRST;
    if (!fm_start(cur->arb)) return int(cur->arb->arb_stat);
  }
  const uint8_t* r = fm_rdnxt_fast(cur->arb, 0);
  if (r == nullptr) return int(cur->arb->arb_stat);
  cur->rec = r;
  std::memcpy(cur->rid, mm_rid, kMmRidLen);
  cur->rid_len = kMmRidLen;
  return 1;
}

int cancelled_run(PbQuery*, PbPtrCur*) { scope_jump(INVOC_CANCEL); }

class PbStream : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;
    files = std::make_unique<DictFiles>();
    ASSERT_TRUE(files->ok());
    pb_reset_for_tests();
    // The queries built here have no QUERY process to restore: without
    // the session's loader (procrt_install).
    pbqry_reset_for_tests();
    ASSERT_EQ(pb_init(), 1);
    pcf = create("PC", "0:6", kRecLen);
    ptr = create("PT", "0:8", uint16_t(kPtrLen));
    ptr->arb_rec = ptr_buf;
    ptr->arb_rlen = ptr->arb_cur_len = uint16_t(kPtrLen);
    g_ptr_file = ptr;
    pb_set_next_ptr_for_tests(fake_next_ptr);

    q.levels = 2;
    q.sort_len = kS;
    q.ref_len = kK;
    q.key_no = 0;
    q.byte_level = {1, 2, 0, 0, 0, 0};
    q.scope = com->com_gbl_scope;
    q.pcf = pcf;
    std::memcpy(q.ap, "TST", 3);
    std::memset(q.name, ' ', 30);
    std::memcpy(q.name, "ORDERS QUERY", 12);

    caller.arb_rec = rec;
    caller.arb_rlen = caller.arb_cur_len = kRecLen;
    caller.arb_rec_id_area = rid;
    caller.arb_rid_len = sizeof rid;
  }
  void TearDown() override {
    if (blk != nullptr) {
      blk->ptr.arb = nullptr;  // the pointer file's own handle stays with the file
      pb_detach(&caller, &strm);
    }
    pb_set_next_ptr_for_tests(nullptr);
    pb_reset_for_tests();
    files.reset();
  }

  ARB* create(const char* code, const char* keys, uint16_t len) {
    FDB f;
    fm_parse_keys(keys, kdb[nfiles], 1, sdb[nfiles], 2, 0, '+');
    INIT_FDB(&f, FI_KIND_MEM, len, 0, kdb[nfiles], 1);
    f.fdb_org = FI_ORG_INDEXED;
    INIT_UNIQUE_PATH(&f, "PB", code, PATH_TYPE_DATA);
    ++nfiles;
    EXPECT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    return f.fdb_arb;
  }
  static void write(ARB* a, const uint8_t* r, uint16_t len) {
    std::vector<uint8_t> copy(r, r + len);
    a->arb_rec = copy.data();
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  }
  void pcf_rec(const char* no) {
    uint8_t r[kRecLen];
    std::memset(r, ' ', kRecLen);
    std::memcpy(r, no, std::strlen(no));
    write(pcf, r, kRecLen);
  }
  // A pointer record: the two level bytes, the selected count, the key.
  void ptr_rec(char l1, char l2, uint32_t count, const char* no) {
    uint8_t r[kPtrLen] = {};
    r[0] = uint8_t(l1);
    r[1] = uint8_t(l2);
    put_be32(r + 2, count);
    std::memset(r + ptr_ref_off(kS), ' ', kK);
    std::memcpy(r + ptr_ref_off(kS), no, std::strlen(no));
    write(ptr, r, uint16_t(kPtrLen));
    ptr->arb_rec = ptr_buf;
  }
  // The usual three records: a1 and a2 under sort key A, b1 under B; the PCF
  // holds them in another order so its record ids differ from the pointers'.
  void three_records() {
    for (const char* no : {"b1", "a1", "a2"}) pcf_rec(no);
    ptr_rec('A', 'X', 1, "a1");
    ptr_rec('A', 'X', 2, "a2");
    ptr_rec('B', 'X', 3, "b1");
  }
  void attach(uint8_t levels) {
    blk = new PbStrm;
    blk->q = &q;
    blk->levels = levels;
    blk->alt = FM_ATTACH(pcf, nullptr, q.scope);
    ASSERT_NE(blk->alt, nullptr);
    strm.strm_fms = &pb_fms_fn;
    strm.strm_fms_path = blk;
  }
  // The usual three records through a stream without levels, on the first.
  void on_first_record() {
    three_records();
    attach(0);
    caller.arb_mod = ARB_FIRST;
    ASSERT_EQ(pb_start(&caller, &strm), 1);
    caller.arb_mod = 0;
    ASSERT_EQ(pb_rdnxt(&caller, &strm), 1);
  }
  // Every status of the stream up to the end, as "BEG 0", "REC 3 a1", "EOF".
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    caller.arb_mod = ARB_FIRST;
    if (!pb_start(&caller, &strm)) {
      out.push_back("start " + std::to_string(caller.arb_stat));
      return out;
    }
    for (int i = 0; i < 40; ++i) {
      caller.arb_mod = 0;
      if (!pb_rdnxt(&caller, &strm)) {
        out.push_back(caller.arb_stat == FI_EOF ? "EOF" : std::to_string(caller.arb_stat));
        break;
      }
      std::string lvl = std::to_string(caller.arb_lvl);
      switch (caller.arb_stat) {
        case FI_LEVEL_BEG:
          out.push_back("BEG " + lvl);
          break;
        case FI_LEVEL_END:
          out.push_back("END " + lvl);
          break;
        case FI_LEVEL_REC:
          out.push_back("REC " + lvl + " " + std::string(reinterpret_cast<char*>(rec), 2));
          break;
        default:
          out.push_back("? " + std::to_string(caller.arb_stat));
      }
    }
    return out;
  }

  std::unique_ptr<DictFiles> files;
  KDB kdb[4][1];
  SDB sdb[4][2];
  int nfiles = 0;
  ARB* pcf = nullptr;
  ARB* ptr = nullptr;
  uint8_t ptr_buf[kPtrLen] = {};
  PbQuery q;
  PbStrm* blk = nullptr;
  STRM strm{};
  ARB caller{};
  uint8_t rec[kRecLen] = {};
  uint8_t rid[8] = {};
};

TEST_F(PbStream, TwoLevelsGiveTheGoldenSequence) {
  three_records();
  attach(1);
  const std::vector<std::string> golden = {"BEG 0",    "BEG 1", "BEG 2", "REC 3 a1", "REC 3 a2", "END 2", "END 1",
                                           "BEG 1",    "BEG 2", "REC 3 b1", "END 2", "END 1", "END 0", "EOF"};
  EXPECT_EQ(statuses(), golden);
  EXPECT_EQ(q.n_delivered, 3u);
}

TEST_F(PbStream, WithoutLevelsEachRecordThenTheEnd) {
  three_records();
  attach(0);
  const std::vector<std::string> golden = {"REC 0 a1", "REC 0 a2", "REC 0 b1", "EOF"};
  EXPECT_EQ(statuses(), golden);
}

TEST_F(PbStream, ABreakOnTheInnerLevelEndsOnlyThatLevel) {
  for (const char* no : {"a1", "a2", "b1"}) pcf_rec(no);
  ptr_rec('A', 'X', 1, "a1");
  ptr_rec('A', 'Y', 2, "a2");
  ptr_rec('B', 'Y', 3, "b1");
  attach(1);
  const std::vector<std::string> golden = {"BEG 0", "BEG 1", "BEG 2", "REC 3 a1", "END 2", "BEG 2", "REC 3 a2",
                                           "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 b1", "END 2", "END 1",
                                           "END 0", "EOF"};
  EXPECT_EQ(statuses(), golden);
}

// Every record after a break is the one kept over it, break after break
// on either level, the last record breaking alone.
TEST_F(PbStream, EachBreakDeliversTheRecordKeptOverIt) {
  for (const char* no : {"e1", "a1", "c1", "b1", "d2", "d1"}) pcf_rec(no);
  ptr_rec('A', 'X', 1, "a1");
  ptr_rec('B', 'X', 2, "b1");
  ptr_rec('C', 'Y', 4, "c1");
  ptr_rec('D', 'X', 5, "d1");
  ptr_rec('D', 'Y', 6, "d2");
  ptr_rec('E', 'X', 7, "e1");
  attach(1);
  const std::vector<std::string> golden = {
      "BEG 0", "BEG 1", "BEG 2", "REC 3 a1", "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 b1", "END 2",
      "END 1", "BEG 1", "BEG 2", "REC 3 c1", "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 d1", "END 2",
      "BEG 2", "REC 3 d2", "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 e1", "END 2", "END 1", "END 0", "EOF"};
  EXPECT_EQ(statuses(), golden);
}

// A record gone from the PCF right after a break is skipped; the levels
// it ended begin again with the next record, whatever its key, and the
// records after it are delivered.
TEST_F(PbStream, ARecordGoneAfterABreakLeavesTheLevelsWhole) {
  for (const char* no : {"d1", "c1", "b1", "a1", "c2"}) pcf_rec(no);
  ptr_rec('A', 'X', 1, "a1");
  ptr_rec('B', 'X', 2, "b0");  // not in the PCF
  ptr_rec('B', 'X', 3, "b1");
  ptr_rec('C', 'X', 4, "c0");  // not in the PCF
  ptr_rec('C', 'Y', 5, "c1");
  ptr_rec('C', 'Y', 6, "c2");
  ptr_rec('D', 'X', 7, "d0");  // not in the PCF, the last but one
  ptr_rec('D', 'X', 8, "d1");
  attach(1);
  const std::vector<std::string> golden = {
      "BEG 0", "BEG 1", "BEG 2", "REC 3 a1", "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 b1", "END 2",
      "END 1", "BEG 1", "BEG 2", "REC 3 c1", "REC 3 c2", "END 2", "END 1", "BEG 1", "BEG 2", "REC 3 d1",
      "END 2", "END 1", "END 0", "EOF"};
  EXPECT_EQ(statuses(), golden);
}

TEST_F(PbStream, TheFirstBitRestartsTheStream) {
  three_records();
  attach(1);
  std::vector<std::string> first = statuses();
  // Restarted in the middle: the same sequence from its beginning.
  caller.arb_mod = ARB_FIRST;
  ASSERT_EQ(pb_rdnxt(&caller, &strm), 1);
  EXPECT_EQ(caller.arb_stat, FI_LEVEL_BEG);
  EXPECT_EQ(caller.arb_lvl, 0u);
  EXPECT_EQ(statuses(), first);
}

TEST_F(PbStream, ARecordDeletedAfterTheRunIsSkipped) {
  for (const char* no : {"a1", "b1"}) pcf_rec(no);
  ptr_rec('A', 'X', 1, "a1");
  ptr_rec('A', 'X', 2, "a2");  // not in the PCF
  ptr_rec('B', 'X', 3, "b1");
  attach(0);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"REC 0 a1", "REC 0 b1", "EOF"}));
}

TEST_F(PbStream, AnEmptyQueryGivesTheEndOnlyEvenWithLevels) {
  pcf_rec("a1");
  for (uint8_t levels : {1, 0}) {
    attach(levels);
    EXPECT_EQ(statuses(), std::vector<std::string>{"EOF"}) << int(levels);
    blk->ptr.arb = nullptr;
    pb_detach(&caller, &strm);
    blk = nullptr;
  }
}

TEST_F(PbStream, ACancelledRunMakesTheStartFailWith104250) {
  three_records();
  attach(1);
  pb_set_next_ptr_for_tests(cancelled_run);
  caller.arb_mod = ARB_FIRST;
  EXPECT_EQ(pb_start(&caller, &strm), 0);
  EXPECT_EQ(caller.arb_stat, PB_CANCELLED);
  EXPECT_FALSE(blk->ptr.attached);
}

TEST_F(PbStream, ReadingByRecordIdReadsThePointerFilesOwnId) {
  on_first_record();
  ASSERT_EQ(pb_rdnxt(&caller, &strm), 1);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(rec), 2), "a2");
  uint8_t a2_ptr_id[8];
  std::memcpy(a2_ptr_id, rid, 8);
  // The id the stream hands out is the pointer record's (the second one
  // written there), not the PCF record's (the third written there).
  EXPECT_EQ(get_le32(a2_ptr_id + 4), 2u);
  ASSERT_EQ(pb_rdnxt(&caller, &strm), 1);  // b1
  std::memcpy(rid, a2_ptr_id, 8);
  caller.arb_mod = ARB_REC_ID;
  ASSERT_EQ(pb_read(&caller, &strm), 1) << caller.arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 2), "a2");
}

// After a close the stream has no alternate handle: reading by record id
// then fails with a status of its own instead of reaching for the handle.
TEST_F(PbStream, ReadingAfterTheCloseFailsWithoutTheAlternateHandle) {
  on_first_record();
  uint8_t first_id[8];
  std::memcpy(first_id, rid, 8);
  blk->ptr.arb = nullptr;  // the pointer file's own handle stays with the file
  ASSERT_EQ(pb_close(&caller, &strm), 1);
  ASSERT_EQ(blk->alt, nullptr);
  blk->ptr.arb = ptr;
  blk->ptr.attached = true;
  std::memcpy(rid, first_id, 8);
  caller.arb_mod = ARB_REC_ID;
  EXPECT_EQ(pb_read(&caller, &strm), 0);
  EXPECT_EQ(caller.arb_stat, FI_NOT_ACTIVE);
  blk->ptr.arb = nullptr;
}

TEST_F(PbStream, UpdatesGoToThePcfThroughTheAlternateHandle) {
  three_records();
  attach(0);
  uint8_t r[kRecLen];
  std::memset(r, ' ', kRecLen);
  std::memcpy(r, "c1    new", 9);
  caller.arb_rec = r;
  caller.arb_mod = 0;
  ASSERT_EQ(pb_write(&caller, &strm), 1) << caller.arb_stat;
  // The new record is in the PCF.
  uint8_t back[kRecLen] = {};
  pcf->arb_rec = back;
  pcf->arb_key = reinterpret_cast<uint8_t*>(const_cast<char*>("c1    "));
  pcf->arb_key_len = 6;
  pcf->arb_key_no = 0;
  pcf->arb_mod = ARB_KEY_AREA;
  ASSERT_EQ(fm_read(pcf), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 9), "c1    new");
}

TEST_F(PbStream, DetectSortRangeGivesTheLevelOfTheFirstDifference) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t level;
  } cases[] = {
      {"AX\0\0\0\1", "AX\0\0\0\2", 3},  // only the count differs: no break
      {"AX\0\0\0\1", "BX\0\0\0\1", 1},
      {"AX\0\0\0\1", "AY\0\0\0\1", 2},
      {"AX\0\0\0\1", "AX\0\0\0\1", 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detect_sort_rng(&q, reinterpret_cast<const uint8_t*>(c.a), reinterpret_cast<const uint8_t*>(c.b)),
              c.level);
}

// ---------------------------------------------------------------- FQRY and scopes

class PbScope : public PbStream {
 public:
  void add_fqry(PbQuery* query) { pb_fqry_add(query); }
  // A query like the fixture's, for tests whose scope end or shut-down
  // releases (and deletes) it.
  PbQuery* like_q(uint32_t scope) {
    auto* x = new PbQuery;
    x->scope = scope;
    std::memcpy(x->ap, q.ap, 3);
    std::memcpy(x->name, q.name, 30);
    x->pcf = pcf;
    return x;
  }
};

TEST_F(PbScope, FqryIsKeyedByScopeApplicationAndName) {
  q.scope = 7;
  add_fqry(&q);
  EXPECT_EQ(find_fqry(7, "TST", q.name), &q);
  EXPECT_EQ(find_fqry(8, "TST", q.name), nullptr);
  char other[30];
  std::memset(other, ' ', 30);
  EXPECT_EQ(find_fqry(7, "TST", other), nullptr);
}

TEST_F(PbScope, AHiddenQueryIsReleasedWhenItsScopeEnds) {
  three_records();
  PbQuery* old = like_q(7);
  add_fqry(old);
  attach(0);
  blk->q = old;
  old->streams[0] = old->streams[1] = blk;
  pb_hide_qry(old);
  EXPECT_EQ(find_fqry(7, "TST", q.name), nullptr);
  EXPECT_EQ(pb_hidden_count(7), 1u);
  // Its successor takes the key; the scope's end releases both.
  add_fqry(like_q(7));
  pb_clr_scope(6);
  EXPECT_EQ(blk->q, old);
  pb_clr_scope(7);
  EXPECT_EQ(pb_hidden_count(7), 0u);
  EXPECT_EQ(blk->q, nullptr);
  EXPECT_EQ(blk->alt, nullptr);
  EXPECT_EQ(find_fqry(7, "TST", q.name), nullptr);
}

TEST_F(PbScope, DeletingAHiddenQueryLeavesItsSuccessorsRecord) {
  PbQuery* old = like_q(7);  // a hidden query is the session's until it ends
  add_fqry(old);
  pb_hide_qry(old);
  PbQuery next;
  next.scope = 7;
  std::memcpy(next.ap, q.ap, 3);
  std::memcpy(next.name, q.name, 30);
  add_fqry(&next);
  EXPECT_EQ(pb_fqry_del(old), 1);
  EXPECT_EQ(find_fqry(7, "TST", q.name), &next);
  EXPECT_EQ(pb_fqry_del(&next), 1);
  EXPECT_EQ(find_fqry(7, "TST", q.name), nullptr);
}

// Shutting a hidden query down leaves the record of its successor, which
// holds the same key; the successor's own shut-down deletes that record.
TEST_F(PbScope, AQueryShutDownDeletesOnlyItsOwnFqryRecord) {
  PbQuery* old = like_q(7);
  add_fqry(old);
  pb_hide_qry(old);
  PbQuery* next = like_q(7);
  add_fqry(next);
  pb_shutdown(old);
  EXPECT_EQ(find_fqry(7, "TST", q.name), next);
  pb_shutdown(next);
  EXPECT_EQ(find_fqry(7, "TST", q.name), nullptr);
}

// A scope's end finds every query still active at that scope, however many
// of its scope (or of others) were shut down, hidden or succeeded before.
TEST_F(PbScope, AScopesEndReleasesWhatItsEarlierShutDownsLeft) {
  auto named = [&](uint32_t scope, char tag) {
    PbQuery* x = like_q(scope);
    x->name[0] = tag;
    add_fqry(x);
    return x;
  };
  auto key = [](const PbQuery* x) { return std::string(x->name, 30); };
  PbQuery* a = named(7, 'A');
  const std::string b = key(named(7, 'B'));
  PbQuery* c = named(8, 'A');
  const std::string c_key = key(c);
  PbQuery* d = named(7, 'D');
  pb_hide_qry(d);
  PbQuery* e = named(7, 'D');  // d's successor under its key
  const std::string e_key = key(e);
  pb_shutdown(a);
  pb_shutdown(d);  // e keeps the key
  EXPECT_NE(find_fqry(7, "TST", b.data()), nullptr);
  EXPECT_EQ(find_fqry(7, "TST", e_key.data()), e);
  pb_clr_scope(7);
  EXPECT_EQ(find_fqry(7, "TST", b.data()), nullptr);
  EXPECT_EQ(find_fqry(7, "TST", e_key.data()), nullptr);
  EXPECT_EQ(find_fqry(8, "TST", c_key.data()), c);
  // Another query of scope 8 comes and goes; the scope's end still
  // releases c.
  pb_shutdown(named(8, 'B'));
  pb_clr_scope(8);
  EXPECT_EQ(find_fqry(8, "TST", c_key.data()), nullptr);
}

// A browse request for the query of TST "ORDERS QUERY" at the fixture's
// scope with an update mode and the level flag.
SCB browse_request(const PbQuery& q, uint8_t mode, uint8_t levels) {
  SCB scb{};
  scb.scb_type = 3;
  scb.scb_word = q.scope;
  std::memcpy(scb.scb_proc, "TST01", 5);
  std::memcpy(scb.scb_proc + 5, q.name, 30);
  scb.scb_pflg[0] = levels;
  scb.scb_pflg[1] = mode;
  return scb;
}

// Attached through the file manager, a kept query is read like a file: the
// stream positions through pb_start and delivers through the state machine.
TEST_F(PbScope, AnActiveQueryIsKeptUnderMode4AndReadThroughTheFileManager) {
  three_records();
  add_fqry(&q);
  SCB scb = browse_request(q, 4, 0);
  FAD fad{&scb, nullptr};
  ARB* h = FM_ATTACH(pcf, &fad, q.scope);
  ASSERT_NE(h, nullptr) << pcf->arb_stat;
  uint8_t r[kRecLen];
  h->arb_rec = r;
  h->arb_rlen = h->arb_cur_len = kRecLen;
  // The progress data starts the query first.
  q.n_selected = 3;
  uint32_t selected = 0, area17 = 9;
  ASSERT_EQ(pb_get_info(h, &selected, &area17), 1);
  EXPECT_EQ(selected, 3u);
  EXPECT_EQ(area17, 0u);
  EXPECT_TRUE(static_cast<PbStrm*>(q.streams[0])->ptr.attached);
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    h->arb_mod = 0;
    if (!fm_rdnxt(h)) {
      EXPECT_EQ(h->arb_stat, FI_EOF);
      break;
    }
    EXPECT_EQ(h->arb_stat, FI_LEVEL_REC);
    seen += std::string(reinterpret_cast<char*>(h->arb_rec), 2) + " ";
  }
  EXPECT_EQ(seen, "a1 a2 b1 ");
  auto* b = static_cast<PbStrm*>(q.streams[0]);
  ASSERT_NE(b, nullptr);
  b->ptr.arb = nullptr;  // the pointer file's own handle stays with the file
  EXPECT_EQ(fm_detach(h), 1);
  EXPECT_EQ(q.streams[0], nullptr);
}

// The update modes on an active query. The process has no query files: a
// query that must be built makes the attach fail with FI_SYS_ERR, and mode
// 1 finds the kept query no longer matching its (missing) files.
TEST_F(PbScope, UpdateModesKeepReplaceOrHideTheActiveQuery) {
  struct Case {
    uint8_t mode;
    int attached;
    bool in_fqry;
    size_t hidden;
  } cases[] = {{4, 1, true, 0}, {'4', 1, true, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 1}};
  for (const Case& c : cases) {
    PbQuery* qp = like_q(q.scope);
    PbQuery& query = *qp;
    add_fqry(qp);
    SCB scb = browse_request(query, c.mode, 1);
    FAD fad{&scb, nullptr};
    ARB* h = FM_ATTACH(pcf, &fad, query.scope);
    EXPECT_EQ(h != nullptr, c.attached == 1) << int(c.mode);
    if (h == nullptr) {
      EXPECT_EQ(pcf->arb_stat, FI_SYS_ERR) << int(c.mode);
    }
    EXPECT_EQ(find_fqry(q.scope, "TST", q.name) == qp, c.in_fqry) << int(c.mode);
    EXPECT_EQ(pb_hidden_count(q.scope), c.hidden) << int(c.mode);
    // The scope's end releases whatever is left, the hidden query too, and
    // its stream loses the query.
    pb_clr_scope(q.scope);
    EXPECT_EQ(pb_hidden_count(q.scope), 0u);
    EXPECT_EQ(find_fqry(q.scope, "TST", q.name), nullptr);
    if (h != nullptr) {
      EXPECT_EQ(static_cast<PbStrm*>(arb_strm(h)->strm_fms_path)->q, nullptr) << int(c.mode);
      EXPECT_EQ(fm_detach(h), 1);
    }
  }
}

// The end of a real scope level releases its queries through the clean-up
// hook: the active one and the one it hid.
struct ScopeRun {
  PbQuery* active;
  PbQuery* hidden;
  void (*add)(PbQuery*);
  uint32_t level = 0;
};

TEST_F(PbScope, TheEndOfAScopeLevelReleasesItsQueriesHiddenOnesToo) {
  static PbScope* self = nullptr;
  self = this;
  ScopeRun run{like_q(0), like_q(0), [](PbQuery* x) { self->add_fqry(x); }};
  uint32_t rc = MARK(
      MARK_PLAIN,
      [](void* arg) {
        auto* r = static_cast<ScopeRun*>(arg);
        r->level = com->com_scope_lvl;
        r->hidden->scope = r->active->scope = r->level;
        r->add(r->hidden);
        pb_hide_qry(r->hidden);
        r->add(r->active);
        EXPECT_EQ(pb_hidden_count(r->level), 1u);
        EXPECT_EQ(find_fqry(r->level, "TST", r->active->name), r->active);
      },
      &run, ut_cleanup);
  EXPECT_EQ(rc, INVOC_OK);
  EXPECT_EQ(pb_hidden_count(run.level), 0u);
  EXPECT_EQ(find_fqry(run.level, "TST", q.name), nullptr);
}

// ---------------------------------------------------------------- runtime subroutines

TEST(PbValidExpr, GivesTheErrorNumberAndOffset) {
  com_fill();
  struct Case {
    const char* text;
    int ok;
    uint32_t err, off;
  } cases[] = {
      {"1 AND (2 OR 3)", 1, 0, 0}, {"(1", 0, kMsgSlctSyntax, 2}, {"1 2", 0, kMsgSlctSyntax, 2},
      {"OR 1", 0, kMsgSlctNumber, 0}, {"", 1, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t err = 99, off = 99;
    EXPECT_EQ(pb_valid_expr(nullptr, c.text, std::strlen(c.text), &err, &off), c.ok) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(off, c.off) << c.text;
  }
}

// Called by name as CALL calls it: the text, then the error and offset
// fields (binary, 4 and 2 bytes), passed by reference.
TEST(PbValidExpr, TheRuntimeSubroutineFillsTheCallersFields) {
  com_fill();
  const RtFnsRow* row = nullptr;
  for (const RtFnsRow& r : int_fns_tbl)
    if (std::strcmp(r.name, "PB_VALID_EXPR") == 0) row = &r;
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* text;
    int ok;
    uint32_t err;
    uint16_t off;
  } cases[] = {{"1 AND (2 OR 3)", 1, 0, 0}, {"1 OR (2 3)", 0, kMsgSlctSyntax, 8}};
  for (const Case& c : cases) {
    std::string text = c.text;
    text.resize(kQparmTextLen, ' ');
    uint8_t err[4] = {9, 9, 9, 9}, off[2] = {9, 9};
    ii_pif_reset_for_tests();
    ii_push_marker(0);
    ii_script_field_arg(text.data(), kQparmTextLen, 1);
    ii_script_field_arg(err, 4, 5);
    ii_script_field_arg(off, 2, 5);
    ii_push_marker(0);
    void* args[] = {nullptr};
    EXPECT_EQ(row->fn(args, 4), c.ok) << c.text;
    ii_pif_reset_for_tests();
    EXPECT_EQ(get_le32(err), c.err) << c.text;
    EXPECT_EQ(get_le16(off), c.off) << c.text;
  }
}

TEST(PbProcessRec, SetsTheTwoLowBits) {
  uint8_t state = 0x80;
  EXPECT_EQ(pb_process_rec(&state), 1);
  EXPECT_EQ(state, 0x83);
}

// Called by name as CALL calls it, the routine marks the calling process's
// current query record.
TEST(PbProcessRec, TheRuntimeSubroutineMarksTheCallersQueryState) {
  const RtFnsRow* row = nullptr;
  for (const RtFnsRow& r : int_fns_tbl)
    if (std::strcmp(r.name, "PB_PROCESS_REC") == 0) row = &r;
  ASSERT_NE(row, nullptr);
  PCB pcb{};
  pcb.query_state = 0x40;
  void* args[] = {&pcb};
  EXPECT_EQ(row->fn(args, 1), 1);
  EXPECT_EQ(pcb.query_state, 0x43);
  void* none[] = {nullptr};
  EXPECT_EQ(row->fn(none, 1), 0);
}

}  // namespace
