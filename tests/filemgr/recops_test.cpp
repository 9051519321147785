// Record operations through the file manager (fm_read ... fm_release) on
// every driver: the memory driver and both native builds run one suite of
// read modes and option bits, walks and positions, constraints, holds,
// variable-length records and file events; forked sessions share a native
// file through fm_read.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "foundation/services.h"
#include "foundation/codes.h"
#include "support/interp_scripts.h"
#include "nativefs/unixio_fixture.h"
#include "procrt/procrt.h"

namespace {

constexpr uint32_t kWaitAll = ARB_WAIT_ALL;

std::string recops_type_name(const ::testing::TestParamInfo<uint16_t>& i) {
  return i.param == FMS_TYPE_UNIX ? "Native32" : i.param == FMS_TYPE_UNIX64 ? "Native64" : "Memory";
}

int op(int (*fn)(ARB*), ARB* a, Rec& r, uint32_t mod, uint8_t key_no = 1) {
  a->arb_rec = r.b;
  a->arb_rlen = 16;
  a->arb_mod = mod;
  a->arb_key_no = key_no;
  return fn(a);
}

// Every record a walk delivers, by key 1 value.
std::vector<int32_t> walk(int (*fn)(ARB*), ARB* a, uint32_t mod = 0, uint8_t key_no = 1) {
  std::vector<int32_t> seen;
  Rec r;
  while (op(fn, a, r, mod, key_no) == 1) seen.push_back(r.key());
  return seen;
}

// A key value in concatenated form (4-byte little-endian).
struct Key4 {
  uint8_t b[4];
  explicit Key4(int32_t v) { put_le32(b, uint32_t(v)); }
};

// A key range on key 1 (type 1 request); lo or hi null = open.
SCB range(const Key4* lo, const Key4* hi, uint8_t lo_opt = 0, uint8_t hi_opt = 0) {
  SCB s{};
  s.scb_type = 1;
  s.scb_key_no = 1;
  s.scb_flg = lo_opt;
  s.scb_flg2 = hi_opt;
  s.scb_lo = lo != nullptr ? lo->b : nullptr;
  s.scb_lo_len = lo != nullptr ? 4 : 0;
  s.scb_hi = hi != nullptr ? hi->b : nullptr;
  s.scb_hi_len = hi != nullptr ? 4 : 0;
  return s;
}

// The suite: records with key 1 = 10..50 and key 2 (duplicates) = key * 100,
// plus key 60 with the duplicate key-2 value 4000.
class RecOps : public ::testing::TestWithParam<uint16_t> {
 protected:
  RecOps() : env(GetParam()), file(env, "CUST", true) {}
  void SetUp() override {
    ASSERT_TRUE(file.ok) << file.fdb.fdb_stat;
    for (int k : {10, 20, 30, 40, 50}) ASSERT_EQ(put(k, uint32_t(k) * 100), 1) << file.arb->arb_stat;
    ASSERT_EQ(put(60, 4000), 1);
  }
  void TearDown() override {
    for (ARB* a : attached) fm_detach(a);
  }
  int put(int32_t key, uint32_t payload) {
    Rec r(key, payload);
    return op(fm_write, file.arb, r, 0);
  }
  // A new handle on the file, its position pending, with an optional constraint.
  ARB* attach(SCB* scb = nullptr) {
    FAD fad{scb, nullptr};
    if (!fm_attach(file.arb, &fad, 0)) return nullptr;
    UFile::setup(fad.fad_arb);
    attached.push_back(fad.fad_arb);
    return fad.fad_arb;
  }
  // The memory driver walks forwards only.
  bool backwards() const { return arb_strm(file.arb)->strm_fms->end != nullptr; }
  DriverEnv env;
  UFile file;
  std::vector<ARB*> attached;
};

TEST_P(RecOps, ReadModesAndOptionBits) {
  struct Case {
    const char* what;
    uint32_t mod;
    int32_t key;  // key 1 value in the record or the key area; key 2 cases: the payload
    uint8_t key_no;
    int ok;
    int32_t got;  // key delivered, or the status
  } cases[] = {
      {"equal", ARB_EXACT, 30, 1, 1, 30},
      {"equal, missing", ARB_EXACT, 31, 1, 0, int32_t(FI_NOF)},
      {"after", ARB_AFTER, 30, 1, 1, 40},
      {"at or after", 0, 31, 1, 1, 40},
      {"first", ARB_FIRST, 99, 1, 1, 10},
      {"at or after, beyond the last", 0, 61, 1, 0, int32_t(FI_NOF)},
      {"key area, equal", ARB_KEY_AREA | ARB_EXACT, 20, 1, 1, 20},
      {"second key, equal (first of duplicates)", ARB_EXACT, 4000, 2, 1, 40},
      {"hold", ARB_EXACT | ARB_HOLD, 30, 1, 1, 30},
      {"recoverable hold", ARB_EXACT | ARB_HOLD | ARB_FIRM, 50, 1, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rec r(c.key_no == 2 ? 0 : c.key, c.key_no == 2 ? uint32_t(c.key) : 0);
    Key4 area(c.key);
    if (c.mod & ARB_KEY_AREA) {
      file.arb->arb_key = area.b;
      file.arb->arb_key_len = 4;
      r = Rec(0, 0);
    }
    int ok = op(fm_read, file.arb, r, c.mod, c.key_no);
    ASSERT_EQ(ok, c.ok) << file.arb->arb_stat;
    if (ok) EXPECT_EQ(r.key(), c.got);
    else if (env.memory() && c.got == int32_t(FI_NOF))
      EXPECT_TRUE(file.arb->arb_stat == FI_NOF || file.arb->arb_stat == FI_EOF) << file.arb->arb_stat;
    else
      EXPECT_EQ(int32_t(file.arb->arb_stat), c.got);
    // The native driver's hold on the stream is the one the bits asked for.
    uint32_t hold = (c.mod & ARB_FIRM) ? uint32_t(UIO_HELD | UIO_RCVR) : (c.mod & ARB_HOLD) ? uint32_t(UIO_HELD) : 0u;
    if (!env.memory()) {
      EXPECT_EQ(uio_strm_hold(arb_strm(file.arb)), ok ? hold : 0u);
    }
    fm_release(file.arb);
  }
  // A record id read goes back to a record and leaves the position alone.
  {
    Rec r(30, 0);
    ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT), 1);
    std::vector<uint8_t> rid(file.arb->arb_rec_id_area, file.arb->arb_rec_id_area + file.arb->arb_rid_len);
    ASSERT_EQ(op(fm_read, file.arb, r, ARB_FIRST), 1);
    std::copy(rid.begin(), rid.end(), file.arb->arb_rec_id_area);
    ASSERT_EQ(op(fm_read, file.arb, r, ARB_REC_ID), 1) << file.arb->arb_stat;
    EXPECT_EQ(r.key(), 30);
    ASSERT_EQ(op(fm_rdnxt, file.arb, r, 0), 1);
    EXPECT_EQ(r.key(), 20) << "the walk goes on from the first record";
  }
  // A read that failed leaves no position; one that succeeded walks on.
  Rec r(31, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT), 0);
  EXPECT_EQ(op(fm_rdnxt, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NO_POSITION);
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(20, 0), ARB_EXACT), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb), (std::vector<int32_t>{30, 40, 50, 60}));
  EXPECT_EQ(file.arb->arb_stat, FI_EOF);
}

TEST_P(RecOps, KeyAndRecordIdReadsOnAmongEqualKeys) {
  if (env.memory()) GTEST_SKIP() << "memory files have no record ids of their own";
  Rec r(60, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT), 1);
  std::vector<uint8_t> rid(file.arb->arb_rec_id_area, file.arb->arb_rec_id_area + file.arb->arb_rid_len);
  // Key 2 value 4000 is first found on record 40; the record id picks 60.
  std::copy(rid.begin(), rid.end(), file.arb->arb_rec_id_area);
  r = Rec(0, 4000);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_KEY_RID, 2), 1) << file.arb->arb_stat;
  EXPECT_EQ(r.key(), 60);
}

// A write leaves the new record's id in the handle: a later read by that
// id, after the handle has moved elsewhere, comes back to it, also from
// another handle on the file.
TEST_P(RecOps, AWriteLeavesTheRecordIdOfTheRecordItAdded) {
  ASSERT_EQ(put(35, 3500), 1) << file.arb->arb_stat;
  ASSERT_NE(file.arb->arb_rec_id_area, nullptr);
  std::vector<uint8_t> rid(file.arb->arb_rec_id_area, file.arb->arb_rec_id_area + file.arb->arb_rid_len);
  Rec r;
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_FIRST), 1);
  ASSERT_EQ(r.key(), 10);
  std::copy(rid.begin(), rid.end(), file.arb->arb_rec_id_area);
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(0, 0), ARB_REC_ID | ARB_HOLD), 1) << file.arb->arb_stat;
  EXPECT_EQ(r.key(), 35);
  EXPECT_EQ(r.payload(), 3500u);
  // The held record is the one added: its rewrite keeps the file's others.
  r = Rec(35, 3600);
  ASSERT_EQ(op(fm_rewrite, file.arb, r, 0), 1) << file.arb->arb_stat;
  if (env.memory()) return;  // a memory file's record ids belong to its handle
  ARB* other = attach();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->arb_rid_len, rid.size());
  std::copy(rid.begin(), rid.end(), other->arb_rec_id_area);
  ASSERT_EQ(op(fm_read, other, r = Rec(0, 0), ARB_REC_ID), 1) << other->arb_stat;
  EXPECT_EQ(r.key(), 35);
  EXPECT_EQ(r.payload(), 3600u);
}

TEST_P(RecOps, WalksAndPositions) {
  // A new handle walks from the first record; a write leaves no position.
  ARB* a = attach();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(walk(fm_rdnxt, a), (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
  Rec r;
  EXPECT_EQ(op(fm_rdnxt, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NO_POSITION);
  r = Rec(25, 0);
  ASSERT_EQ(op(fm_start, file.arb, r, 0), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb), (std::vector<int32_t>{30, 40, 50, 60}));
  // A start beyond the last record succeeds and the walk ends at once; with
  // status asked for, it fails with end of file.
  ASSERT_EQ(op(fm_start, file.arb, r = Rec(99, 0), 0), 1);
  EXPECT_EQ(op(fm_rdnxt, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_EOF);
  EXPECT_EQ(op(fm_start, file.arb, r = Rec(99, 0), ARB_STRICT), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_EOF);
  if (backwards()) {
    ASSERT_EQ(op(fm_end, file.arb, r, ARB_LAST), 1);
    EXPECT_EQ(walk(fm_rdprv, file.arb), (std::vector<int32_t>{60, 50, 40, 30, 20, 10}));
  }
  // A generic run: exact with a key area stops at the first other value,
  // releasing the hold it took on it.
  Key4 v(4000);
  r = Rec(0, 4000);
  ASSERT_EQ(op(fm_start, file.arb, r, ARB_EXACT, 2), 1);
  file.arb->arb_key = v.b;
  file.arb->arb_key_len = 4;
  EXPECT_EQ(walk(fm_rdnxt, file.arb, ARB_EXACT | ARB_HOLD, 2), (std::vector<int32_t>{40, 60}));
  EXPECT_EQ(file.arb->arb_stat, FI_EOF);
  ARB* other = file.attach();
  ASSERT_NE(other, nullptr);
  Rec o(0, 0);
  EXPECT_EQ(op(fm_read, other, o = Rec(0, 0), ARB_FIRST | ARB_HOLD, 1), 1) << "no hold is left behind";
}

// A start by record id stands on that record in the order of the handle's
// key, wherever the index stood before: the walk goes on from it.
TEST_P(RecOps, StartByRecordIdWalksOnFromThatRecord) {
  if (env.memory()) GTEST_SKIP() << "memory files are not positioned by record id";
  struct Case {
    uint8_t key;
    std::vector<int32_t> rest;
  };
  for (const Case& c : {Case{1, {30, 40, 50, 60}}, Case{2, {30, 40, 60, 50}}}) {
    ARB* a = attach();
    ASSERT_NE(a, nullptr);
    Rec r(30, 0);
    ASSERT_EQ(op(fm_read, a, r, ARB_EXACT), 1);
    const std::vector<uint8_t> rid(a->arb_rec_id_area, a->arb_rec_id_area + a->arb_rid_len);
    ASSERT_EQ(op(fm_start, a, r = Rec(0, 0), ARB_FIRST, c.key), 1);
    EXPECT_EQ(walk(fm_rdnxt, a, 0, c.key).size(), 6u);
    std::copy(rid.begin(), rid.end(), a->arb_rec_id_area);
    ASSERT_EQ(op(fm_start, a, r = Rec(0, 0), ARB_REC_ID, c.key), 1) << a->arb_stat;
    EXPECT_EQ(walk(fm_rdnxt, a, 0, c.key), c.rest) << "key " << int(c.key);
  }
}

TEST_P(RecOps, PositionSurvivesAnotherStreamsChange) {
  if (env.memory()) GTEST_SKIP() << "the memory driver offers the changed record again";
  ARB* other = file.attach();
  ASSERT_NE(other, nullptr);
  Rec r(30, 0);
  ASSERT_EQ(op(fm_start, file.arb, r, ARB_EXACT), 1);
  // The record found by start changes before the first next-record call:
  // that call goes on to the following record.
  Rec o(30, 0);
  ASSERT_EQ(op(fm_read, other, o, ARB_EXACT | ARB_HOLD), 1);
  put_le32(o.b + 4, 31337);
  ASSERT_EQ(op(fm_rewrite, other, o, 0), 1) << other->arb_stat;
  ASSERT_EQ(op(fm_rdnxt, file.arb, r, 0), 1);
  EXPECT_EQ(r.key(), 40);
  // Unchanged, it is delivered itself.
  ASSERT_EQ(op(fm_start, file.arb, r = Rec(20, 0), ARB_EXACT), 1);
  ASSERT_EQ(op(fm_rdnxt, file.arb, r, 0), 1);
  EXPECT_EQ(r.key(), 20);
  // A record deleted under the position is passed over.
  ASSERT_EQ(op(fm_read, other, o = Rec(30, 0), ARB_EXACT | ARB_HOLD), 1);
  ASSERT_EQ(op(fm_del, other, o, 0), 1);
  ASSERT_EQ(op(fm_rdnxt, file.arb, r, 0), 1);
  EXPECT_EQ(r.key(), 40);
}

// A walk without a hold through a file of many index pages, stepping
// inside a page and across pages: whatever happens between two of its
// steps (a step that asks for a hold, a step by the other key, another
// stream's insert, delete or rewrite of the record ahead) the next step
// delivers what the file holds then, and a hold asked for is taken and
// given back at the next step.
TEST_P(RecOps, AWalkWithoutAHoldFollowsWhatHappensBetweenTwoSteps) {
  if (env.memory()) GTEST_SKIP() << "a memory file's walk has no index pages";
  constexpr int kMany = 3000;
  // Key 1 = i * 10 after the suite's records, key 2 (the payload) falling.
  for (int i = 7; i <= kMany; ++i) ASSERT_EQ(put(i * 10, uint32_t(kMany - i)), 1) << i;
  ARB* other = attach();
  ASSERT_NE(other, nullptr);
  enum Act { kNothing, kHoldAsked, kOtherKey, kInsertAhead, kDeleteAhead, kRewriteAhead };
  struct Case {
    const char* what;
    Act act;
    bool fwd;
  } cases[] = {{"nothing", kNothing, true},          {"nothing", kNothing, false},
               {"hold asked", kHoldAsked, true},     {"hold asked", kHoldAsked, false},
               {"other key", kOtherKey, true},       {"insert ahead", kInsertAhead, true},
               {"insert ahead", kInsertAhead, false}, {"delete ahead", kDeleteAhead, true},
               {"delete ahead", kDeleteAhead, false}, {"rewrite ahead", kRewriteAhead, true},
               {"rewrite ahead", kRewriteAhead, false}};
  int from = 200;
  for (const Case& c : cases) {
    if (!c.fwd && !backwards()) continue;
    SCOPED_TRACE(std::string(c.what) + (c.fwd ? ", forwards" : ", backwards"));
    auto step = [&](Rec& r, uint32_t mod = 0, uint8_t key_no = 1) {
      return op(c.fwd ? fm_rdnxt : fm_rdprv, file.arb, r, mod, key_no);
    };
    const int d = c.fwd ? 10 : -10;
    from += 250;
    Rec r(from * 10, 0);
    ASSERT_EQ(op(fm_start, file.arb, r, ARB_EXACT), 1);
    // Far enough for steps inside a page and between pages.
    int at = from * 10 - d;
    for (int n = 0; n < 100; ++n) {
      ASSERT_EQ(step(r), 1) << file.arb->arb_stat;
      ASSERT_EQ(r.key(), at += d);
      ASSERT_EQ(r.payload(), uint32_t(kMany - at / 10));
    }
    Rec o;
    int want = at + d;
    uint32_t want_payload = uint32_t(kMany - want / 10);
    switch (c.act) {
      case kNothing:
        break;
      case kHoldAsked:
        ASSERT_EQ(step(r, ARB_HOLD), 1);
        ASSERT_EQ(r.key(), want);
        EXPECT_EQ(op(fm_read, other, o = Rec(want, 0), ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS), 0);
        EXPECT_EQ(other->arb_stat, FI_SAME_USR_HOLD);
        want += d;
        want_payload = uint32_t(kMany - want / 10);
        break;
      case kOtherKey:
        // By key 2 (falling payload) the next record is the one before;
        // the next step by key 1 goes on from that record.
        ASSERT_EQ(step(r, 0, 2), 1);
        ASSERT_EQ(r.key(), at - d);
        want = at;
        want_payload = uint32_t(kMany - want / 10);
        break;
      case kInsertAhead:
        want = at + d / 2;
        want_payload = 777777;
        ASSERT_EQ(op(fm_write, other, o = Rec(want, want_payload), 0), 1) << other->arb_stat;
        break;
      case kDeleteAhead:
        ASSERT_EQ(op(fm_read, other, o = Rec(want, 0), ARB_EXACT | ARB_HOLD), 1);
        ASSERT_EQ(op(fm_del, other, o, 0), 1) << other->arb_stat;
        want += d;
        want_payload = uint32_t(kMany - want / 10);
        break;
      case kRewriteAhead:
        ASSERT_EQ(op(fm_read, other, o = Rec(want, 0), ARB_EXACT | ARB_HOLD), 1);
        want_payload = 888888;
        put_le32(o.b + 4, want_payload);
        ASSERT_EQ(op(fm_rewrite, other, o, 0), 1) << other->arb_stat;
        break;
    }
    ASSERT_EQ(step(r), 1) << file.arb->arb_stat;
    EXPECT_EQ(r.key(), want);
    EXPECT_EQ(r.payload(), want_payload);
    // No hold is left behind by the walk, on the record it held (the one
    // before) or on the one it delivered last.
    for (int k : {want - d, want}) {
      if ((c.act == kInsertAhead || c.act == kDeleteAhead) && k == want - d) continue;  // no record there
      ASSERT_EQ(op(fm_read, other, o = Rec(k, 0), ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS), 1) << k << " " << other->arb_stat;
      ASSERT_EQ(fm_release(other), 1);
    }
    // And it goes on in order to the file's end.
    int last = want, n = 0;
    while (step(r) == 1) {
      ASSERT_TRUE(c.fwd ? r.key() > last : r.key() < last) << r.key() << " after " << last;
      last = r.key();
      ++n;
    }
    EXPECT_EQ(file.arb->arb_stat, FI_EOF);
    EXPECT_EQ(last, c.fwd ? kMany * 10 : 10);
    EXPECT_GT(n, 100);
  }
}

TEST_P(RecOps, KeyRangeKeepsEveryOperationInside) {
  Key4 lo(20), hi(40);
  SCB s = range(&lo, &hi);
  // Walks see only the range, both ways, from a pending position.
  ARB* a = attach(&s);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(walk(fm_rdnxt, a), (std::vector<int32_t>{20, 30, 40}));
  EXPECT_EQ(a->arb_stat, FI_EOF);
  ASSERT_EQ(fm_constrain(file.arb, &s), 1);
  Rec r;
  if (backwards()) {
    ASSERT_EQ(op(fm_end, file.arb, r, ARB_LAST), 1);
    EXPECT_EQ(walk(fm_rdprv, file.arb), (std::vector<int32_t>{40, 30, 20}));
  }
  struct Case {
    const char* what;
    uint32_t mod;
    int32_t key;
    int ok;
    int32_t got;
  } reads[] = {
      {"inside", ARB_EXACT, 30, 1, 30},
      {"below: moved to the start", 0, 5, 1, 20},
      {"first: the start", ARB_FIRST, 0, 1, 20},
      {"above", 0, 45, 0, int32_t(FI_EOF)},
      {"above, exact", ARB_EXACT, 50, 0, int32_t(FI_NOF)},
      {"not found inside", ARB_EXACT, 25, 0, int32_t(FI_NOF)},
      {"at or after, inside", 0, 25, 1, 30},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.what);
    r = Rec(c.key, 0);
    int ok = op(fm_read, file.arb, r, c.mod);
    ASSERT_EQ(ok, c.ok) << file.arb->arb_stat;
    if (ok) EXPECT_EQ(r.key(), c.got);
    else EXPECT_EQ(int32_t(file.arb->arb_stat), c.got);
  }
  // Start below positions at the start; above leaves no position and still
  // succeeds unless strict.
  ASSERT_EQ(op(fm_start, file.arb, r = Rec(0, 0), 0), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb).front(), 20);
  EXPECT_EQ(op(fm_start, file.arb, r = Rec(45, 0), 0), 1);
  EXPECT_EQ(file.arb->arb_stat, FI_EOF);
  EXPECT_EQ(op(fm_rdnxt, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NO_POSITION);
  EXPECT_EQ(op(fm_start, file.arb, r = Rec(45, 0), ARB_STRICT), 0);
  // Reading along another key, a record outside the range is refused and
  // not kept held.
  r = Rec(0, 5000);
  EXPECT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD, 2), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NOF);
  ARB* other = file.attach();
  ASSERT_NE(other, nullptr);
  Rec o(50, 0);
  EXPECT_EQ(op(fm_read, other, o, ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS), 1) << other->arb_stat;
  // Walking along key 2 skips what lies outside instead of ending there.
  EXPECT_EQ(op(fm_start, file.arb, r = Rec(0, 0), ARB_FIRST, 2), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb, 0, 2), (std::vector<int32_t>{20, 30, 40}));
}

// Every link of a chain holds wherever it stands: a walk along key 1 under
// key 2 = 4000 then key 1 from 30 is positioned by the second link and
// passes over records outside the first instead of ending at them.
TEST_P(RecOps, AChainHoldsEveryLinkAndAnyLinkPositions) {
  Key4 v(4000), lo(30);
  SCB second = range(&lo, nullptr);
  SCB first = range(&v, nullptr, ARB_EXACT);
  first.scb_key_no = 2;
  first.scb_next = &second;
  ASSERT_EQ(fm_constrain(file.arb, &first), 1);
  Rec r;
  ASSERT_EQ(op(fm_start, file.arb, r, ARB_FIRST, 1), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb, 0, 1), (std::vector<int32_t>{40, 60}));
  // A read below the second link's start is moved to it, then on to the
  // first record inside both.
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(10, 0), 0, 1), 1) << file.arb->arb_stat;
  EXPECT_EQ(r.key(), 40);
  if (backwards()) {
    ASSERT_EQ(op(fm_end, file.arb, r, ARB_LAST, 1), 1);
    EXPECT_EQ(walk(fm_rdprv, file.arb, 0, 1), (std::vector<int32_t>{60, 40}));
  }
}

TEST_P(RecOps, RangeWithEqualityAndExclusiveBounds) {
  Key4 v(30);
  SCB eq = range(&v, nullptr, ARB_EXACT);
  ARB* a = attach(&eq);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(walk(fm_rdnxt, a), (std::vector<int32_t>{30}));
  ASSERT_EQ(fm_constrain(file.arb, &eq), 1);
  Rec r;
  if (backwards()) {
    ASSERT_EQ(op(fm_end, file.arb, r, ARB_LAST), 1);
    EXPECT_EQ(walk(fm_rdprv, file.arb), (std::vector<int32_t>{30}));
  }
  Key4 lo(20), hi(50);
  SCB open = range(&lo, &hi, ARB_AFTER, ARB_AFTER);
  ASSERT_EQ(fm_constrain(file.arb, &open), 1);
  ASSERT_EQ(op(fm_start, file.arb, r, ARB_FIRST), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb), (std::vector<int32_t>{30, 40}));
  // An exact read of a value before the range finds nothing (it is not
  // moved to the range's start); one that is not exact is.
  for (int32_t k : {20, 10}) {
    EXPECT_EQ(op(fm_read, file.arb, r = Rec(k, 0), ARB_EXACT), 0) << k;
    EXPECT_EQ(file.arb->arb_stat, FI_NOF) << k;
  }
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(20, 0), 0), 1);
  EXPECT_EQ(r.key(), 30);
}

TEST_P(RecOps, FieldValueConstraints) {
  // The payload (field 2) is no segment of key 1: no prefix, every record
  // is checked field by field and skipped, never ended on.
  SCB_FLD pay{2, 4, 4, 0};
  Key4 want(4000);
  SCB s{};
  s.scb_type = 4;
  s.scb_fld = &pay;
  s.scb_nfld = 1;
  s.scb_vals = want.b;
  ARB* a = attach(&s);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(walk(fm_rdnxt, a), (std::vector<int32_t>{40, 60}));
  ASSERT_EQ(fm_constrain(file.arb, &s), 1);
  Rec r(10, 0);
  EXPECT_EQ(op(fm_read, file.arb, r, 0), 1);
  EXPECT_EQ(r.key(), 40) << "read on to the first record inside";
  // A field that is key 1's segment makes a prefix: positioning goes there.
  SCB_FLD k{0, 0, 4, 0};
  Key4 thirty(30);
  s.scb_fld = &k;
  s.scb_vals = thirty.b;
  ASSERT_EQ(fm_constrain(file.arb, &s), 1);
  ASSERT_EQ(op(fm_start, file.arb, r = Rec(0, 0), ARB_FIRST), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb), (std::vector<int32_t>{30}));
  EXPECT_EQ(op(fm_read, file.arb, r = Rec(40, 0), ARB_EXACT), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NOF);
}

TEST_P(RecOps, HoldsRewriteAndDelete) {
  Rec r(30, 0);
  // Without a hold nothing can be rewritten or deleted.
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT), 1);
  put_le32(r.b + 4, 1);
  EXPECT_EQ(op(fm_rewrite, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NOT_HELD);
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(30, 0), ARB_EXACT | ARB_HOLD), 1);
  put_le32(r.b + 4, 31);
  ASSERT_EQ(op(fm_rewrite, file.arb, r, 0), 1) << file.arb->arb_stat;
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(30, 0), ARB_EXACT), 1);
  EXPECT_EQ(r.payload(), 31u);
  // A hold given back with fm_release cannot be used.
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
  ASSERT_EQ(fm_release(file.arb), 1);
  EXPECT_EQ(op(fm_del, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NOT_HELD);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
  ASSERT_EQ(op(fm_del, file.arb, r, 0), 1) << file.arb->arb_stat;
  EXPECT_EQ(op(fm_read, file.arb, r = Rec(30, 0), ARB_EXACT), 0);
  EXPECT_EQ(op(fm_write, file.arb, r = Rec(40, 1), 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_DUP_KEY);
}

TEST_P(RecOps, AnotherStreamsHoldIsTakenOverUnlessHonoured) {
  Key4 lo(20), hi(40);
  SCB s = range(&lo, &hi);
  for (SCB* chain : {static_cast<SCB*>(nullptr), &s}) {
    SCOPED_TRACE(chain != nullptr ? "constrained" : "plain");
    ARB* b = attach(chain);
    ASSERT_NE(b, nullptr);
    Rec r(30, 0), o(30, 0);
    ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
    ASSERT_EQ(op(fm_read, b, o, ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS), 0);
    EXPECT_EQ(b->arb_stat, FI_SAME_USR_HOLD);
    EXPECT_EQ(o.payload(), 3000u) << "the record comes with the status";
    ASSERT_EQ(op(fm_read, b, o = Rec(30, 0), ARB_EXACT | ARB_HOLD), 1) << b->arb_stat;
    if (!env.memory()) {
      EXPECT_EQ(uio_strm_hold(arb_strm(file.arb)), 0u);
      EXPECT_EQ(uio_strm_hold(arb_strm(b)), UIO_HELD);
      EXPECT_EQ(op(fm_rewrite, file.arb, r, 0), 0);
      EXPECT_EQ(file.arb->arb_stat, FI_NOT_HELD);
    }
    put_le32(o.b + 4, 3000);
    EXPECT_EQ(op(fm_rewrite, b, o, 0), 1) << "the hold is b's now";
  }
}

TEST_P(RecOps, RecoverableHoldIsReleasedAndRetakenAtRewrite) {
  if (env.memory()) GTEST_SKIP() << "memory files have no recoverable holds";
  Rec r(30, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD | ARB_FIRM), 1);
  ASSERT_EQ(fm_release(file.arb), 1);
  EXPECT_EQ(uio_strm_hold(arb_strm(file.arb)), UIO_RCVR);
  put_le32(r.b + 4, 8);
  ASSERT_EQ(op(fm_rewrite, file.arb, r, 0), 1) << file.arb->arb_stat;
  ARB* b = attach();
  ASSERT_NE(b, nullptr);
  Rec o(30, 0);
  ASSERT_EQ(op(fm_read, b, o, ARB_EXACT), 1);
  EXPECT_EQ(o.payload(), 8u);
}

TEST_P(RecOps, HeldCopyOfAnAuditedFileIsTheRecordAsRead) {
  AuditStream audit;  // no connection: events are built and dropped
  for (uint8_t& sw : audit.sw) sw = 1;
  PFB* pfb = strm_pfb(arb_strm(file.arb));
  pfb->pfb_audit = &audit;
  Rec r(20, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
  STRM* s = arb_strm(file.arb);
  ASSERT_EQ(s->strm_held_len, 16);
  EXPECT_EQ(get_le32(s->strm_held + 4), 2000u);
  put_le32(r.b + 4, 7);
  ASSERT_EQ(op(fm_rewrite, file.arb, r, 0), 1);
  EXPECT_EQ(s->strm_held_len, 0) << "the copy goes with the hold";
  ASSERT_EQ(op(fm_write, file.arb, r = Rec(70, 7), 0), 1);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
  ASSERT_EQ(op(fm_del, file.arb, r, 0), 1);
  pfb->pfb_audit = nullptr;
}

TEST_P(RecOps, OperationsNeedACurrentStreamAndAnIndexedFile) {
  ARB bare{};
  Rec r;
  for (auto fn : {fm_read, fm_rdnxt, fm_rdprv, fm_start, fm_end, fm_write, fm_rewrite, fm_del, fm_release}) {
    EXPECT_EQ(op(fn, &bare, r, 0), 0);
    EXPECT_EQ(bare.arb_stat, FI_NOT_ACTIVE);
  }
  if (env.memory()) return;  // memory files are indexed whatever they say
  PFB* pfb = strm_pfb(arb_strm(file.arb));
  ASSERT_EQ(op(fm_read, file.arb, r = Rec(10, 0), ARB_EXACT | ARB_HOLD), 1);
  pfb->pfb_org = FI_ORG_SEQUENTIAL;
  EXPECT_EQ(op(fm_del, file.arb, r, 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_NOT_INDEXED);
  pfb->pfb_org = FI_ORG_INDEXED;
  EXPECT_EQ(op(fm_read, file.arb, r = Rec(10, 0), ARB_EXACT), 1) << "the record is still there";
}

// File events: a module whose event points run around the operations.
class EventModule {
 public:
  EventModule(ARB* arb, uint32_t eps) : arb_(arb) {
    STRM* s = arb_strm(arb);
    pfb_ = strm_pfb(s);
    lfb_ = s->strm_lfb;
    module_.ep_entry[0] = 65535;
    for (int i = 1; i < 8; ++i) module_.ep_entry[i] = (eps >> i) & 1 ? 1 : 65535;
    pcb_.module = &module_;
    pcb_.pf_rec = pf_;
    pcb_.orig_rec = orig_;
    pfb_->pfb_pcb = &pcb_;
    lfb_->lfb_opt |= FI_OPT_PROC;
  }
  ~EventModule() {
    pfb_->pfb_pcb = nullptr;
    lfb_->lfb_opt &= ~FI_OPT_PROC;
    ii_on_event(nullptr);
  }
  uint8_t pf_[64] = {};
  uint8_t orig_[64] = {};
  PCB pcb_{};

 private:
  ARB* arb_;
  PFB* pfb_;
  LFB* lfb_;
  PlModule module_{};
};

PCB* event_pcb(const uint8_t* invoc) { return reinterpret_cast<PCB*>(const_cast<uint8_t*>(invoc)); }

TEST_P(RecOps, FileEventsChangeOrCancelTheOperation) {
  EventModule em(file.arb, (1u << 3) | (1u << 4) | (1u << 5));
  std::vector<std::pair<int, int>> ran;  // event point, operation code
  ii_on_event([&](const uint8_t* invoc, uint8_t ep) -> uint32_t {
    PCB* pcb = event_pcb(invoc);
    ran.push_back({ep, pcb->ev_op});
    int32_t key = get_le32s(pcb->pf_rec);
    if (ep == 3) put_le32(pcb->pf_rec + 4, 777);  // the post-read event changes the record
    if (ep == 4 && key == 99) return 4;           // the pre-update event cancels key 99
    if (ep == 3 && key == 50) return 4;           // and the post-read event refuses 50
    return 0;
  });
  Rec r(20, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT | ARB_HOLD), 1);
  EXPECT_EQ(r.payload(), 777u);
  uint16_t len = 0;
  uint8_t* orig = nullptr;
  ASSERT_EQ(fm_get_orig_rec(file.arb, &len, &orig), 1);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(get_le32(orig + 4), 2000u) << "the image as read";
  ASSERT_EQ(op(fm_rewrite, file.arb, r, 0), 1);
  EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{3, 4}, {4, 4}, {5, 4}}));
  ran.clear();
  EXPECT_EQ(op(fm_write, file.arb, r = Rec(99, 1), 0), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_EVENT_CANCEL);
  EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{4, 1}}));
  // A refused record is skipped by a walk and fails a read, its hold given back.
  ASSERT_EQ(op(fm_start, file.arb, r = Rec(40, 0), ARB_EXACT), 1);
  EXPECT_EQ(walk(fm_rdnxt, file.arb), (std::vector<int32_t>{40, 60}));
  EXPECT_EQ(op(fm_read, file.arb, r = Rec(50, 0), ARB_EXACT | ARB_HOLD), 0);
  EXPECT_EQ(file.arb->arb_stat, FI_EVENT_CANCEL);
  ii_on_event(nullptr);
  ARB* other = file.attach();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(op(fm_read, other, r = Rec(50, 0), ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS), 1) << other->arb_stat;
  EXPECT_EQ(op(fm_read, file.arb, r = Rec(99, 0), ARB_EXACT), 0) << "the cancelled write was not done";
}

TEST_P(RecOps, AnEventThatReadsItsOwnFileRunsNoEventAgain) {
  EventModule em(file.arb, 1u << 3);
  ARB* inner = file.attach();
  ASSERT_NE(inner, nullptr);
  int runs = 0, inner_ok = 0;
  ii_on_event([&](const uint8_t*, uint8_t) -> uint32_t {
    ++runs;
    Rec x(10, 0);
    inner_ok = op(fm_read, inner, x, ARB_EXACT);
    return 0;
  });
  Rec r(30, 0);
  ASSERT_EQ(op(fm_read, file.arb, r, ARB_EXACT), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(inner_ok, 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RecOps,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64),
                                           uint16_t(FMS_TYPE_MM)),
                         recops_type_name);

// ---------------------------------------------------------------------------
// Variable-length records: stored without their tail of null values.

class VarFile {
 public:
  VarFile(const DriverEnv& env, const char* name) {
    init_sdb_func(&seg_, 0, 0, 4, SDB_BINARY, ' ');
    INIT_KDB(&kdb_, 1, '+', 0, &seg_, 1);
    indexed_fdb(env, &fdb, name, 32, 1, &kdb_, 1);
    ok = fm_create(&fdb, 0);
    arb = fdb.fdb_arb;
    if (arb != nullptr) arb->arb_key_no = 1;
  }
  ~VarFile() {
    if (arb == nullptr) return;
    strm_pfb(arb_strm(arb))->pfb_proto = nullptr;
    arb->arb_mod = 0;
    fm_close(arb);
  }
  int io(int (*fn)(ARB*), uint8_t* rec, uint32_t mod) {
    arb->arb_rec = rec;
    arb->arb_rlen = 32;
    arb->arb_cur_len = 0;
    arb->arb_mod = mod;
    return fn(arb);
  }
  FDB fdb;
  ARB* arb = nullptr;
  int ok = 0;

 private:
  SDB seg_;
  KDB kdb_;
};

class VarRecords : public ::testing::TestWithParam<uint16_t> {
 protected:
  VarRecords() : env(GetParam()) {}
  DriverEnv env;
};

TEST_P(VarRecords, TailIsTrimmedAndRestored) {
  VarFile f(env, "VAR");
  ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
  // Without a prototype: trailing zeros are not stored and read back as zeros,
  // whatever the reader's buffer held before.
  uint8_t rec[32] = {};
  put_le32(rec, 1);
  rec[4] = 'a';
  rec[5] = 'b';
  ASSERT_EQ(f.io(fm_write, rec, 0), 1) << f.arb->arb_stat;
  uint8_t back[32];
  std::memset(back, 0xEE, sizeof back);
  put_le32(back, 1);
  ASSERT_EQ(f.io(fm_read, back, ARB_EXACT), 1);
  EXPECT_EQ(f.arb->arb_cur_len, 6);
  EXPECT_EQ(std::memcmp(back, rec, 32), 0);
  // With a prototype: the tail equal to it is dropped (never below the key)
  // and comes back from it.
  uint8_t proto[32];
  std::memset(proto, '-', sizeof proto);
  strm_pfb(arb_strm(f.arb))->pfb_proto = proto;
  uint8_t rec2[32];
  std::memset(rec2, '-', sizeof rec2);
  put_le32(rec2, 2);
  rec2[9] = 'x';
  ASSERT_EQ(f.io(fm_write, rec2, 0), 1);
  uint8_t rec3[32];
  std::memcpy(rec3, proto, 32);
  put_le32(rec3, 3);
  ASSERT_EQ(f.io(fm_write, rec3, 0), 1);
  for (auto [key, want, len] : {std::tuple{2, rec2, 10}, std::tuple{3, rec3, 4}}) {
    std::memset(back, 0xEE, sizeof back);
    put_le32(back, uint32_t(key));
    ASSERT_EQ(f.io(fm_read, back, ARB_EXACT), 1);
    EXPECT_EQ(f.arb->arb_cur_len, len) << key;
    EXPECT_EQ(std::memcmp(back, want, 32), 0) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, VarRecords,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64),
                                           uint16_t(FMS_TYPE_MM)),
                         recops_type_name);

// ---------------------------------------------------------------------------
// Sessions: forked children open the same native file through fm_read.
// The same behaviours run on SQL files (SQLite, PostgreSQL, MariaDB) in
// tests/drivers/sql_sessions.h (file_manager_session_cases).

class FmSessions : public ForkedSessions {
 protected:
  void SetUp() override {
    UFile f(env, "ORDERS", true);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    for (int k : {10, 20, 30, 40}) {
      Rec r(k, uint32_t(k));
      ASSERT_EQ(op(fm_write, f.arb, r, 0), 1);
    }
  }
  // This session holds record 30 while a child runs body; once the child
  // is ready, the hold is released (after a rewrite of its payload to 31
  // when asked) and the child's result is returned.
  int while_holding_30(int (*body)(UFile&, int), bool rewrite = false) {
    UFile f(env, "ORDERS", false);
    EXPECT_TRUE(f.ok);
    Rec r(30, 0);
    EXPECT_EQ(op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD), 1);
    int fd;
    pid_t pid = spawn_on("ORDERS", body, &fd);
    Reaper reaper{pid};
    EXPECT_TRUE(wait_ready(fd));
    usleep(100 * 1000);
    if (rewrite) {
      put_le32(r.b + 4, 31);
      EXPECT_EQ(op(fm_rewrite, f.arb, r, 0), 1);
    }
    EXPECT_EQ(fm_release(f.arb), 1);
    int rc = exit_of(pid);
    ::close(fd);
    return rc;
  }
  pid_t spawn(int (*body)(UFile&, int), int* ready_fd) { return spawn_on("ORDERS", body, ready_fd); }
};

TEST_P(FmSessions, HeldRecordComesWithItsImageThenAHoldWaitReadWaits) {
  EXPECT_EQ(while_holding_30([](UFile& c, int ready) {
              Rec x(30, 0);
              c.arb->arb_wait = 0;
              if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD) != 0) return 1;
              if (c.arb->arb_stat != FI_OTHER_USR_HOLD || x.payload() != 30) return 2;
              // A walk stops on the held record too, with its image.
              x = Rec(25, 0);
              if (op(fm_start, c.arb, x, 0) != 1) return 3;
              if (op(fm_rdnxt, c.arb, x, ARB_HOLD) != 0 || c.arb->arb_stat != FI_OTHER_USR_HOLD || x.key() != 30)
                return 4;
              signal_ready(ready);
              c.arb->arb_wait = kWaitAll;  // now wait for it
              x = Rec(30, 0);
              if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD) != 1) return 5;
              return x.payload() == 30 ? 0 : 6;
            }),
            0);
}

// A walk that met the held record without waiting is offered it again by
// its next step, which waits for it; a holder that changed the record
// without moving it in the key does not lose it for the walk.
TEST_P(FmSessions, AWalkThatMetAHeldRecordIsOfferedItAgain) {
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten by its holder" : "released as it was");
    EXPECT_EQ(while_holding_30(
                  [](UFile& c, int ready) {
                    Rec x(25, 0);
                    c.arb->arb_wait = 0;
                    if (op(fm_start, c.arb, x, 0) != 1) return 1;
                    if (op(fm_rdnxt, c.arb, x, ARB_HOLD) != 0 || c.arb->arb_stat != FI_OTHER_USR_HOLD) return 2;
                    signal_ready(ready);
                    c.arb->arb_wait = kWaitAll;
                    if (op(fm_rdnxt, c.arb, x, ARB_HOLD) != 1) return 3;
                    if (x.key() != 30) return 4;
                    if (fm_release(c.arb) != 1) return 5;
                    if (op(fm_rdnxt, c.arb, x, 0) != 1 || x.key() != 40) return 6;
                    return 0;
                  },
                  rewrite),
              0);
  }
}

TEST_P(FmSessions, ConstrainedHoldWaitReadsWaitOnlyInsideTheRange) {
  EXPECT_EQ(while_holding_30([](UFile& c, int ready) {
              c.arb->arb_wait = kWaitAll;
              // Outside the range the held record is refused without a wait.
              Key4 lo(20), below(25), hi(30);
              SCB s = range(&lo, &below);
              if (fm_constrain(c.arb, &s) != 1) return 1;
              Rec x(0, 30);
              if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD, 2) != 0 || c.arb->arb_stat != FI_NOF) return 2;
              s = range(&lo, &hi);
              if (fm_constrain(c.arb, &s) != 1) return 1;
              signal_ready(ready);
              // Inside it the read waits for the holder, and so does a walk.
              x = Rec(30, 0);
              if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD) != 1 || x.payload() != 30) return 3;
              if (fm_release(c.arb) != 1) return 4;
              if (op(fm_start, c.arb, x = Rec(0, 0), ARB_FIRST) != 1) return 5;
              if (op(fm_rdnxt, c.arb, x, ARB_HOLD) != 1 || x.key() != 20) return 6;
              if (op(fm_rdnxt, c.arb, x, ARB_HOLD) != 1 || x.key() != 30) return 7;
              return 0;
            }),
            0);
}

TEST_P(FmSessions, ChangedRecoverableHoldIsRefused) {
  UFile f(env, "ORDERS", false);
  ASSERT_TRUE(f.ok);
  Rec r(20, 0);
  ASSERT_EQ(op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD | ARB_FIRM), 1);
  ASSERT_EQ(fm_release(f.arb), 1);
  int fd;
  pid_t pid = spawn(
      [](UFile& c, int) {
        Rec x(20, 0);
        if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD) != 1) return 1;
        put_le32(x.b + 4, 99);
        return op(fm_rewrite, c.arb, x, 0) == 1 ? 0 : 2;
      },
      &fd);
  Reaper reaper{pid};
  EXPECT_EQ(exit_of(pid), 0);
  ::close(fd);
  put_le32(r.b + 4, 5);
  EXPECT_EQ(op(fm_rewrite, f.arb, r, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_HOLD_CHANGED);
}

TEST_P(FmSessions, KilledHoldersHoldsVanish) {
  int fd;
  pid_t pid = spawn(
      [](UFile& c, int ready) {
        Rec x(40, 0);
        if (op(fm_read, c.arb, x, ARB_EXACT | ARB_HOLD) != 1) return 1;
        signal_ready(ready);
        pause();
        return 0;
      },
      &fd);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_ready(fd));
  UFile f(env, "ORDERS", false);
  ASSERT_TRUE(f.ok);
  Rec r(40, 0);
  EXPECT_EQ(op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_OTHER_USR_HOLD);
  kill(pid, SIGKILL);
  exit_of(pid);
  ::close(fd);
  EXPECT_EQ(op(fm_read, f.arb, r = Rec(40, 0), ARB_EXACT | ARB_HOLD), 1) << f.arb->arb_stat;
}

INSTANTIATE_TEST_SUITE_P(Drivers, FmSessions,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64)), recops_type_name);

// ---------------------------------------------------------------------------
// Record output of runtime subroutines goes through fm_write.

TEST(RecordOutput, WritesThroughTheFileManager) {
  DriverEnv env(FMS_TYPE_MM);
  UFile f(env, "OUT", true);
  ASSERT_TRUE(f.ok);
  fm_attach_rec_output();
  uint32_t h = fm_arb_handles.put(f.arb);
  Rec r(5, 55);
  uint32_t st = 0;
  EXPECT_EQ(rec_output.write(h, r.b, 16, &st), 1);
  EXPECT_EQ(rec_output.write(h, r.b, 16, &st), 0);
  EXPECT_EQ(st, FI_DUP_KEY);
  Rec back(5, 0);
  ASSERT_EQ(op(fm_read, f.arb, back, ARB_EXACT), 1);
  EXPECT_EQ(back.payload(), 55u);
  EXPECT_EQ(rec_output.clear(h), 1);
  EXPECT_EQ(op(fm_read, f.arb, back, ARB_EXACT), 0);
  fm_arb_handles.release(h);
  rec_output_reset();
}

}  // namespace
