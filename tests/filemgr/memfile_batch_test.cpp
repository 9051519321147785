// A memory file written in one batch with its index built bottom up
// (mm_write_sorted) holds what the same records written one by one hold:
// the same records under the same record ids, read in the same key order,
// ties in the order of writing; refused batches leave the file empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "filemgr/internal/fmrec.h"
#include "foundation/codes.h"
#include "memfile_fixture.h"

namespace {

class MemFileBatch : public ::testing::Test {
 protected:
  void SetUp() override { memfile_setup(); }
};

const KeySpec kBatchUnique{0, '+', 0, {seg(0, 4, SDB_BINARY)}};
const KeySpec kBatchDup{0, '+', KDB_DUP, {seg(0, 4, SDB_BINARY)}};

// What a file holds, read back through the file manager: each record (its
// bytes and record id) by record number, then by key 0.
struct BatchContents {
  std::vector<std::vector<uint8_t>> by_number, by_key;
  bool operator==(const BatchContents&) const = default;
};

std::vector<std::vector<uint8_t>> batch_read(ARB* a, uint8_t key_no) {
  std::vector<std::vector<uint8_t>> out;
  Rec r;
  if (!do_op(fm_start, a, r, ARB_FIRST, key_no)) return out;
  while (do_op(fm_rdnxt, a, r, 0, key_no)) {
    std::vector<uint8_t> row(r.b, r.b + sizeof r.b);
    row.insert(row.end(), a->arb_rec_id_area, a->arb_rec_id_area + a->arb_rid_len);
    out.push_back(row);
  }
  return out;
}

// Files of one name are made again by the next case: each goes with its case.
void batch_scratch(MemFile& f) {
  f.arb->arb_mod = ARB_CLOSE_SCRATCH;
  fm_close(f.arb);
  f.arb = nullptr;
}

BatchContents batch_contents(MemFile& f) {
  return {batch_read(f.arb, 0xFF), batch_read(f.arb, 0)};
}

// Every key's index sound, and its entries (slot numbers) in list order.
std::vector<uint32_t> batch_index(MemFile& f) {
  MFB* m = f.mfb();
  EXPECT_EQ(ndx_check(m, &m->key[0]), 1);
  std::vector<uint32_t> out;
  for (MIB* b = m->key[0].first; b != nullptr; b = b->next)
    for (uint32_t e = 0; e < b->cnt; ++e) out.push_back(b->ent()[e]->no);
  return out;
}

struct BatchCase {
  const char* what;
  uint32_t n;
  bool dup;           // the key allows duplicates
  int32_t key_range;  // keys drawn from [0, key_range); 0: distinct keys
  bool sorted;        // the records come in key order
  uint32_t hint;      // the size hint (slots and index entries a block)
};

TEST_F(MemFileBatch, HoldsWhatWritingRecordByRecordHolds) {
  const BatchCase cases[] = {
      {"empty", 0, false, 0, false, 0},
      {"one record", 1, false, 0, false, 0},
      {"distinct keys, shuffled", 3000, false, 0, false, 0},
      {"distinct keys, sorted", 3000, false, 0, true, 0},
      {"distinct keys, shuffled, blocks of 500", 2501, false, 0, false, 4000},
      {"distinct keys, one full block", 25, false, 0, false, 0},
      {"duplicates, shuffled", 2000, true, 37, false, 0},
      {"duplicates, sorted", 2000, true, 37, true, 0},
      {"all one key", 300, true, 1, false, 7},
      {"duplicates, blocks of one", 40, true, 5, false, 1},
  };
  for (const BatchCase& c : cases) {
    std::mt19937 g(20261217 + c.n);
    std::vector<int32_t> keys(c.n);
    if (c.key_range == 0) {
      std::iota(keys.begin(), keys.end(), -int32_t(c.n / 2));
      std::shuffle(keys.begin(), keys.end(), g);
    } else {
      for (int32_t& k : keys) k = int32_t(g() % uint32_t(c.key_range)) - 3;
    }
    if (c.sorted) std::sort(keys.begin(), keys.end());
    std::vector<uint8_t> recs;
    for (uint32_t i = 0; i < c.n; ++i) {
      Rec r(keys[i], i);
      recs.insert(recs.end(), r.b, r.b + sizeof r.b);
    }
    // The key order: a stable sort, so equal keys keep their order of writing.
    std::vector<const uint8_t*> order(c.n);
    for (uint32_t i = 0; i < c.n; ++i) order[i] = recs.data() + size_t(i) * 16;
    std::stable_sort(order.begin(), order.end(),
                     [](const uint8_t* a, const uint8_t* b) { return get_le32s(a) < get_le32s(b); });

    const KeySpec& key = c.dup ? kBatchDup : kBatchUnique;
    MemFile one("ONEBYONE", 16, 0, {key}, c.hint);
    MemFile lazy("LAZY", 16, 0, {key}, c.hint);
    MemFile batch("BATCH", 16, 0, {key}, c.hint);
    ASSERT_TRUE(one.ok && lazy.ok && batch.ok) << c.what;
    for (uint32_t i = 0; i < c.n; ++i) {
      Rec r(keys[i], i);
      ASSERT_EQ(do_op(fm_write, one.arb, r, 0, 0), 1) << c.what;
      ASSERT_EQ(do_op(fm_write, lazy.arb, r, ARB_USED_NDX, 0), 1) << c.what;  // the index left for a rebuild
    }
    ASSERT_EQ(mm_write_sorted(batch.arb, recs.data(), c.n, c.sorted ? nullptr : order.data()), 1) << c.what;
    EXPECT_EQ(batch.mfb()->nrec, c.n) << c.what;
    EXPECT_EQ(batch.mfb()->key[0].cnt, c.n) << c.what;
    std::vector<uint32_t> index = batch_index(batch);
    EXPECT_EQ(index, batch_index(one)) << c.what;
    BatchContents want = batch_contents(one);
    EXPECT_EQ(batch_contents(batch), want) << c.what;
    if (!c.dup) {  // the rebuild orders ties its own way
      EXPECT_EQ(batch_contents(lazy), want) << c.what;
    }
    // Full blocks but the last, as appends leave them.
    const MmKey& k = batch.mfb()->key[0];
    for (MIB* b = k.first; b != nullptr && b->next != nullptr; b = b->next)
      EXPECT_EQ(b->cnt, batch.mfb()->per_blk) << c.what;
    // The file goes on as any other: a later write lands in key order.
    Rec more(-1000000, 99999);
    ASSERT_EQ(do_op(fm_write, batch.arb, more, 0, 0), 1) << c.what;
    std::vector<std::vector<uint8_t>> by_key = batch_read(batch.arb, 0);
    ASSERT_EQ(by_key.size(), size_t(c.n) + 1) << c.what;
    EXPECT_EQ(get_le32(by_key[0].data() + 4), 99999u) << c.what;
    for (MemFile* f : {&one, &lazy, &batch}) batch_scratch(*f);
  }
}

TEST_F(MemFileBatch, ARefusedBatchLeavesTheFileEmpty) {
  std::vector<uint8_t> recs;
  for (int32_t k : {5, 3, 3, 9}) {
    Rec r(k, uint32_t(k));
    recs.insert(recs.end(), r.b, r.b + sizeof r.b);
  }
  const uint8_t* base = recs.data();
  const uint8_t* in_order[] = {base + 16, base + 32, base, base + 48};
  const uint8_t* out_of_order[] = {base, base + 16, base + 32, base + 48};
  const uint8_t* twice[] = {base + 16, base + 16, base, base + 48};
  const uint8_t* outside[] = {base + 16, base + 32, base, base + 49};
  struct Refusal {
    const char* what;
    const KeySpec& key;
    const uint8_t* const* order;
    uint32_t stat;
  } cases[] = {
      {"equal keys under a unique key", kBatchUnique, in_order, FI_DUP_KEY},
      {"records out of key order", kBatchDup, out_of_order, FI_SYS_ERR},
      {"a record named twice", kBatchDup, twice, FI_SYS_ERR},
      {"a pointer between records", kBatchDup, outside, FI_SYS_ERR},
  };
  for (const Refusal& c : cases) {
    MemFile f("REFUSED", 16, 0, {c.key});
    ASSERT_TRUE(f.ok) << c.what;
    EXPECT_EQ(mm_write_sorted(f.arb, base, 4, c.order), 0) << c.what;
    EXPECT_EQ(f.arb->arb_stat, c.stat) << c.what;
    EXPECT_EQ(f.mfb()->nrec, 0u) << c.what;
    EXPECT_EQ(f.mfb()->handed, 0u) << c.what;
    EXPECT_TRUE(batch_contents(f).by_number.empty()) << c.what;
    // The file takes a batch afterwards.
    EXPECT_EQ(mm_write_sorted(f.arb, base + 16, 1, nullptr), 1) << c.what;
    EXPECT_EQ(batch_contents(f).by_key.size(), 1u) << c.what;
    batch_scratch(f);
  }
  // A batch goes only into an empty file.
  MemFile f("NOTEMPTY", 16, 0, {kBatchDup});
  Rec r(1, 1);
  ASSERT_EQ(do_op(fm_write, f.arb, r, 0, 0), 1);
  EXPECT_EQ(mm_write_sorted(f.arb, base + 16, 1, nullptr), 0);
  EXPECT_EQ(f.mfb()->nrec, 1u);
}

}  // namespace
