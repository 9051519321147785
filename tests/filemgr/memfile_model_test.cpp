// Memory-resident files against a model: several streams on one file, with
// writes, deletes under other cursors, rewrites of the key, reads next and
// starts (also past the end), checked against a std::multimap in which each
// stream's cursor is followed by the same rules.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "memfile_fixture.h"

namespace {

using Model = std::multimap<int32_t, uint32_t>;  // key -> payload, equal keys in order of writing
using It = Model::iterator;

// A stream's cursor in model terms.
struct Cursor {
  enum Mode { kNone, kBefore, kAt, kAfter, kAfterKey, kAtKey } mode = kNone;
  It it;               // kAt: the element read next; kAfter: the element last read
  bool removed = false;  // kAt reached through the removal of the record under it
  int32_t key = 0;     // kAfterKey, kAtKey, and the key saved with `removed`
};

class ModelRun {
 public:
  explicit ModelRun(uint32_t seed) : rng_(seed) {}

  Model model;
  std::vector<Cursor> cur;

  // Before `e` goes: every cursor standing on it moves as the driver's
  // cursors do.
  void remove(It e) {
    for (Cursor& c : cur) {
      if ((c.mode != Cursor::kAt && c.mode != Cursor::kAfter) || c.it != e) continue;
      It nx = std::next(e);
      bool last = nx == model.end();
      bool s4 = c.mode == Cursor::kAt && c.removed;
      if (last && (model.size() == 1 || s4)) {
        c = Cursor{Cursor::kAfterKey, model.end(), false, e->first};
      } else if (s4) {
        c.it = nx;
      } else if (!last && nx->first == e->first) {
        c = Cursor{Cursor::kAt, nx, false, 0};
      } else if (e != model.begin() && std::prev(e)->first == e->first) {
        c = Cursor{Cursor::kAfter, std::prev(e), false, 0};
      } else if (last) {
        c = Cursor{Cursor::kAfterKey, model.end(), false, e->first};
      } else {
        c = Cursor{Cursor::kAt, nx, true, e->first};
      }
    }
    model.erase(e);
  }

  It insert(int32_t key, uint32_t payload) {
    It n = model.insert({key, payload});
    It nx = std::next(n);
    for (Cursor& c : cur)
      if (c.mode == Cursor::kAt && c.removed && c.it == nx) c = Cursor{Cursor::kAfterKey, model.end(), false, c.key};
    return n;
  }

  // The element the cursor reads next, or end.
  It next_of(const Cursor& c) {
    switch (c.mode) {
      case Cursor::kBefore: return model.begin();
      case Cursor::kAt: return c.it;
      case Cursor::kAfter: return std::next(c.it);
      case Cursor::kAfterKey: return model.upper_bound(c.key);
      case Cursor::kAtKey: return model.lower_bound(c.key);
      default: return model.end();
    }
  }

  std::mt19937 rng_;
};

// The run of one file whose index blocks hold `hint` entries (0: the
// default) over kOps operations.
void run_model(uint32_t hint, int kOps) {
  memfile_setup();
  const KeySpec key0{0, '+', KDB_DUP, {seg(0, 4, SDB_BINARY)}};
  const KeySpec key1{1, '+', 0, {seg(4, 4, SDB_BINARY | SDB_UNSIGNED)}};
  MemFile f("MODEL", 16, 0, {key0, key1}, hint);
  ASSERT_EQ(f.ok, 1);
  constexpr int kReaders = 3;
  ARB* writer = f.arb;
  ARB* deleter = f.attach();
  std::vector<ARB*> readers;
  for (int i = 0; i < kReaders; ++i) readers.push_back(f.attach());
  ModelRun run(20261213);
  // A stream of an open file starts at the first record.
  run.cur.assign(kReaders, Cursor{Cursor::kBefore, run.model.end(), false, 0});
  std::map<uint32_t, It> by_payload;
  uint32_t next_payload = 1;
  auto& rng = run.rng_;
  auto rand_key = [&] { return int32_t(rng() % 401) - 200; };
  MFB* m = f.mfb();

  auto erase_payload = [&](uint32_t p) { by_payload.erase(p); };
  int reads = 0, eofs = 0;
  for (int op = 0; op < kOps; ++op) {
    uint32_t dice = rng() % 100;
    size_t target = 600 + (op / 20000) * 300;  // let the file grow and shrink around a target
    if (dice < 30 || run.model.empty()) {
      if (run.model.size() > target + 200 && dice < 20) continue;
      int32_t k = rand_key();
      Rec r(k, next_payload);
      ASSERT_EQ(do_op(fm_write, writer, r, 0, 0), 1) << op;
      by_payload[next_payload] = run.insert(k, next_payload);
      ++next_payload;
    } else if (dice < 45 && !by_payload.empty()) {
      // Another stream deletes or rekeys a random record it reads by key 1.
      auto pick = by_payload.lower_bound(rng() % next_payload);
      if (pick == by_payload.end()) pick = by_payload.begin();
      uint32_t p = pick->first;
      It e = pick->second;
      Rec r(0, p);
      ASSERT_EQ(do_op(fm_read, deleter, r, ARB_EXACT | ARB_HOLD, 1), 1) << op;
      ASSERT_EQ(r.key(), e->first) << op;
      if (dice < 40 || run.model.size() > target) {
        ASSERT_EQ(do_op(fm_del, deleter, r, 0, 1), 1) << op;
        run.remove(e);
        erase_payload(p);
      } else {
        int32_t nk = rand_key();
        if (nk == e->first) nk = e->first + 1;
        put_le32(r.b, uint32_t(nk));
        ASSERT_EQ(do_op(fm_rewrite, deleter, r, 0, 1), 1) << op;
        run.remove(e);
        by_payload[p] = run.insert(nk, p);
      }
    } else if (dice < 85) {
      // A reader reads next, sometimes deleting what it read.
      int i = int(rng() % kReaders);
      Cursor& c = run.cur[i];
      bool del = dice < 52;
      Rec r;
      int ok = do_op(fm_rdnxt, readers[i], r, del ? uint32_t(ARB_HOLD) : 0u, 0);
      if (c.mode == Cursor::kNone) {
        ASSERT_EQ(ok, 0) << op;
        ASSERT_EQ(readers[i]->arb_stat, FI_NO_POSITION) << op;
        continue;
      }
      It want = run.next_of(c);
      if (want == run.model.end()) {
        ASSERT_EQ(ok, 0) << op;
        ASSERT_EQ(readers[i]->arb_stat, FI_EOF) << op;
        c = Cursor{};
        ++eofs;
        continue;
      }
      ASSERT_EQ(ok, 1) << op << " reader " << i;
      ASSERT_EQ(r.key(), want->first) << op << " reader " << i;
      ASSERT_EQ(r.payload(), want->second) << op << " reader " << i;
      ++reads;
      c = Cursor{Cursor::kAfter, want, false, 0};
      if (del) {
        ASSERT_EQ(do_op(fm_del, readers[i], r, 0, 0), 1) << op;
        uint32_t p = want->second;
        run.remove(want);
        erase_payload(p);
      }
    } else {
      // A reader starts: at the first record, at or after a key (also past
      // the end), or after a key.
      int i = int(rng() % kReaders);
      Cursor& c = run.cur[i];
      uint32_t how = rng() % 3;
      int32_t k = how == 2 && dice >= 97 ? 1000 : rand_key();
      Rec r(k, 0);
      if (how == 0) {
        ASSERT_EQ(do_op(fm_start, readers[i], r, ARB_FIRST, 0), 1);
        c = Cursor{Cursor::kBefore, run.model.end(), false, 0};
        continue;
      }
      bool after = how == 1;
      ASSERT_EQ(do_op(fm_start, readers[i], r, after ? uint32_t(ARB_AFTER) : 0u, 0), 1);
      It at = after ? run.model.upper_bound(k) : run.model.lower_bound(k);
      if (at != run.model.end()) c = Cursor{Cursor::kAt, at, false, 0};
      else c = Cursor{after ? Cursor::kAfterKey : Cursor::kAtKey, run.model.end(), false, k};
    }
    if (op % 5000 == 0) {
      ASSERT_EQ(m->nrec, run.model.size());
      ASSERT_EQ(ndx_check(m, &m->key[0]), 1) << op;
      ASSERT_EQ(ndx_check(m, &m->key[1]), 1) << op;
    }
  }
  EXPECT_GT(reads, 10000);
  EXPECT_GT(eofs, 10);
  // The whole file in key order equals the model.
  ARB* scan = f.attach();
  Rec r;
  ASSERT_EQ(do_op(fm_start, scan, r, ARB_FIRST, 0), 1);
  for (const auto& [k, p] : run.model) {
    ASSERT_EQ(do_op(fm_rdnxt, scan, r, 0, 0), 1);
    ASSERT_EQ(r.key(), k);
    ASSERT_EQ(r.payload(), p);
  }
  EXPECT_EQ(do_op(fm_rdnxt, scan, r, 0, 0), 0);

  // Saved and loaded, the file holds the same records in the same order.
  MemFile store("STORE", 64, 1, {});
  ASSERT_EQ(mm_save_fi(store.arb, f.arb), 1);
  Rec s;
  ASSERT_EQ(do_op(fm_start, store.arb, s, ARB_FIRST, 0xFF), 1);
  FDB copy = f.fdb;
  put_text(reinterpret_cast<uint8_t*>(copy.fdb_path.path_nam), 8, "MODELCPY");
  ASSERT_EQ(mm_load_fi(&copy, store.arb, 0), 1);
  ASSERT_NE(copy.fdb_arb, nullptr);
  ARB* loaded = copy.fdb_arb;
  for (const auto& [k, p] : run.model) {
    ASSERT_EQ(do_op(fm_rdnxt, loaded, r, 0, 0), 1);
    ASSERT_EQ(r.key(), k);
    ASSERT_EQ(r.payload(), p);
  }
  EXPECT_EQ(do_op(fm_rdnxt, loaded, r, 0, 0), 0);
  MFB* lm = static_cast<MFB*>(arb_strm(loaded)->strm_lfb->lfb_fid);
  EXPECT_EQ(lm->nrec, run.model.size());
  EXPECT_EQ(lm->per_blk, run.model.size() > 500 ? 500u : uint32_t(run.model.size()));
  EXPECT_EQ(ndx_check(lm, &lm->key[1]), 1);
  loaded->arb_mod = 0;
  fm_close(loaded);
}

TEST(MemFileModel, AgreesWithAMultimapOverManyOperations) { run_model(0, 120000); }

// Blocks of one entry split and merge at every insertion and deletion.
TEST(MemFileModel, BlocksOfOneEntryAgreeWithTheModel) { run_model(1, 30000); }

}  // namespace
