// Memory-resident files: keys, duplicates, cursors of several streams,
// holds, records stored without copy, scratch, saving and loading.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "filemgr/fmempty.h"
#include "filemgr/internal/fmrec.h"
#include "foundation/foundation.h"
#include "memfile_fixture.h"

namespace {

class MemFileTest : public ::testing::Test {
 protected:
  void SetUp() override { memfile_setup(); }
};

const KeySpec kUniqueKey{0, '+', 0, {seg(0, 4, SDB_BINARY)}};
const KeySpec kDupKey{0, '+', KDB_DUP, {seg(0, 4, SDB_BINARY)}};
const KeySpec kPayloadKey{1, '+', 0, {seg(4, 4, SDB_BINARY | SDB_UNSIGNED)}};

int memfile_write(ARB* a, int32_t key, uint32_t payload, uint32_t mod = 0) {
  Rec r(key, payload);
  return do_op(fm_write, a, r, mod, 0);
}

// Reads the rest of the file through a handle by read next: the payloads.
std::vector<uint32_t> read_rest(ARB* a, uint8_t key_no = 0) {
  std::vector<uint32_t> out;
  Rec r;
  while (do_op(fm_rdnxt, a, r, 0, key_no)) out.push_back(r.payload());
  return out;
}

std::vector<uint32_t> read_all(ARB* a, uint8_t key_no = 0) {
  Rec r;
  do_op(fm_start, a, r, ARB_FIRST, key_no);
  return read_rest(a, key_no);
}

TEST_F(MemFileTest, KeyedWritesReadBackInKeyOrder) {
  MemFile f("KEYED", 16, 0, {kUniqueKey, kPayloadKey});
  ASSERT_EQ(f.ok, 1);
  for (int k : {5, -3, 12, 0, -40}) ASSERT_EQ(memfile_write(f.arb, k, uint32_t(100 + k)), 1);
  EXPECT_EQ(read_all(f.arb), (std::vector<uint32_t>{60, 97, 100, 105, 112}));
  EXPECT_EQ(read_all(f.arb, 1), (std::vector<uint32_t>{60, 97, 100, 105, 112}));
  Rec r(12, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT, 0), 1);
  EXPECT_EQ(r.payload(), 112u);
  Rec miss(6, 0);
  EXPECT_EQ(do_op(fm_read, f.arb, miss, ARB_EXACT, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_NOF);
  Rec ge(6, 0);  // without the exact bit: the first record at or after the key
  ASSERT_EQ(do_op(fm_read, f.arb, ge, 0, 0), 1);
  EXPECT_EQ(ge.payload(), 112u);
  Rec after(5, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, after, ARB_AFTER, 0), 1);
  EXPECT_EQ(after.payload(), 112u);
}

TEST_F(MemFileTest, DuplicateUniqueKeyIsRefusedAndChangesNothing) {
  MemFile f("DUPKEY", 16, 0, {kUniqueKey, kPayloadKey});
  ASSERT_EQ(memfile_write(f.arb, 1, 10), 1);
  ASSERT_EQ(memfile_write(f.arb, 2, 20), 1);
  EXPECT_EQ(memfile_write(f.arb, 1, 30), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_DUP_KEY);
  EXPECT_EQ(memfile_write(f.arb, 3, 20), 0);  // second key is unique too
  EXPECT_EQ(f.mfb()->nrec, 2u);
  EXPECT_EQ(f.mfb()->key[0].cnt, 2u);
  EXPECT_EQ(f.mfb()->key[1].cnt, 2u);
  EXPECT_EQ(read_all(f.arb, 1), (std::vector<uint32_t>{10, 20}));
}

TEST_F(MemFileTest, DuplicatesReadBackInOrderOfWriting) {
  MemFile f("DUPS", 16, 0, {kDupKey});
  for (uint32_t i = 0; i < 60; ++i) ASSERT_EQ(memfile_write(f.arb, int32_t(i % 3), i), 1);
  std::vector<uint32_t> want;
  for (int k = 0; k < 3; ++k)
    for (uint32_t i = 0; i < 60; ++i)
      if (int(i % 3) == k) want.push_back(i);
  EXPECT_EQ(read_all(f.arb), want);
  // An exact partial read lands on the first equal entry, also across blocks.
  Rec r(1, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT, 0), 1);
  EXPECT_EQ(r.payload(), 1u);
  Rec a(1, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, a, ARB_AFTER, 0), 1);
  EXPECT_EQ(a.payload(), 2u);
  EXPECT_EQ(ndx_check(f.mfb(), &f.mfb()->key[0]), 1);
}

TEST_F(MemFileTest, SizeHintSetsBlockSizeAndBlocksOpenAndClose) {
  {
    MemFile big("BIGHINT", 16, 0, {kUniqueKey}, 1000);
    EXPECT_EQ(big.mfb()->per_blk, 500u);
  }
  MemFile f("BLOCKS", 16, 0, {kUniqueKey, kPayloadKey});
  MFB* m = f.mfb();
  EXPECT_EQ(m->per_blk, 25u);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
  EXPECT_EQ(m->key[0].ndir, 1u);
  ASSERT_EQ(memfile_write(f.arb, 25, 25), 1);
  ASSERT_EQ(m->key[0].ndir, 2u);
  EXPECT_EQ(m->key[0].last->blkno, 2u);
  EXPECT_EQ(m->key[0].last->cnt, 1u);
  Rec r(3, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD, 0), 1);
  ASSERT_EQ(do_op(fm_del, f.arb, r, 0, 0), 1);
  EXPECT_EQ(m->key[0].ndir, 1u);
  EXPECT_EQ(m->key[0].cnt, 25u);
  EXPECT_EQ(ndx_check(m, &m->key[0]), 1);
  EXPECT_EQ(ndx_check(m, &m->key[1]), 1);
}

TEST_F(MemFileTest, BlocksOfOneEntrySplitAtTheInsertionPoint) {
  // A size hint of 1 gives index blocks of one entry: every insertion
  // between keys splits a full block.
  MemFile f("ONEPER", 16, 0, {kUniqueKey, kPayloadKey}, 1);
  MFB* m = f.mfb();
  ASSERT_EQ(m->per_blk, 1u);
  for (int k : {50, 10, 30, 20, 60, 40, 5}) ASSERT_EQ(memfile_write(f.arb, k, uint32_t(100 - k)), 1) << k;
  EXPECT_EQ(read_all(f.arb), (std::vector<uint32_t>{95, 90, 80, 70, 60, 50, 40}));
  EXPECT_EQ(read_all(f.arb, 1), (std::vector<uint32_t>{40, 50, 60, 70, 80, 90, 95}));
  EXPECT_EQ(ndx_check(m, &m->key[0]), 1);
  EXPECT_EQ(ndx_check(m, &m->key[1]), 1);
  Rec r(30, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT, 0), 1);
  EXPECT_EQ(r.payload(), 70u);
}

// A key value given in a key area shorter than the key is a prefix: an
// exact read finds the first record that starts with it, and nothing is
// read past the value.
TEST_F(MemFileTest, ExactReadOfAKeyAreaPrefix) {
  const KeySpec two{0, '+', 0, {seg(0, 4, SDB_BINARY), seg(4, 4, SDB_BINARY | SDB_UNSIGNED)}};
  MemFile f("PREFIX", 16, 0, {two});
  for (auto [k, p] : {std::pair{1, 10u}, {2, 21u}, {2, 20u}, {3, 30u}}) ASSERT_EQ(memfile_write(f.arb, k, p), 1);
  auto value = std::make_unique<uint8_t[]>(4);  // exactly the prefix: ASan sees a read past it
  struct Case {
    int32_t key;
    uint32_t mod;
    int ok;
    uint32_t payload;
  };
  for (const Case& c : {Case{2, ARB_EXACT, 1, 20}, Case{4, ARB_EXACT, 0, 0}, Case{0, ARB_EXACT, 0, 0},
                        Case{2, 0, 1, 20}, Case{2, ARB_AFTER, 1, 30}}) {
    put_le32(value.get(), uint32_t(c.key));
    Rec r;
    f.arb->arb_key = value.get();
    f.arb->arb_key_len = 4;
    EXPECT_EQ(do_op(fm_read, f.arb, r, c.mod | ARB_KEY_AREA, 0), c.ok) << c.key << " " << c.mod;
    if (c.ok) { EXPECT_EQ(r.payload(), c.payload) << c.key << " " << c.mod; }
  }
}

TEST_F(MemFileTest, SearchBeyondEveryKey) {
  MemFile f("BEYOND", 16, 0, {kUniqueKey});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(memfile_write(f.arb, i * 10, uint32_t(i)), 1);
  MFB* m = f.mfb();
  Rec v(99, 0);
  f.arb->arb_rec = v.b;
  f.arb->arb_mod = 0;
  f.arb->arb_partial = nullptr;
  bool eq;
  EXPECT_EQ(ndx_find(m, &m->key[0], MmVal{v.b, 0, 0}, false, &eq).blk, nullptr);
  EXPECT_EQ(do_op(fm_read, f.arb, v, ARB_EXACT, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_NOF);
  Rec w(99, 0);
  EXPECT_EQ(do_op(fm_read, f.arb, w, 0, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_EOF);
  Rec mid(15, 0);  // between two keys: the greater one
  ASSERT_EQ(do_op(fm_read, f.arb, mid, 0, 0), 1);
  EXPECT_EQ(mid.payload(), 2u);
}

TEST_F(MemFileTest, DeleteUnderAnotherStreamsCursorGivesTheFollowingRecord) {
  MemFile f("DELCUR", 16, 0, {kUniqueKey});
  ARB* reader = f.attach();
  ASSERT_NE(reader, nullptr);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
  Rec r;
  ASSERT_EQ(do_op(fm_start, reader, r, ARB_FIRST, 0), 1);
  ASSERT_EQ(do_op(fm_rdnxt, reader, r, 0, 0), 1);
  ASSERT_EQ(do_op(fm_rdnxt, reader, r, 0, 0), 1);
  EXPECT_EQ(r.payload(), 2u);
  Rec d(2, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, d, ARB_EXACT | ARB_HOLD, 0), 1);
  ASSERT_EQ(do_op(fm_del, f.arb, d, 0, 0), 1);
  EXPECT_EQ(read_rest(reader), (std::vector<uint32_t>{3, 4, 5}));
  // Deleting the record a cursor would read next: it goes on after it.
  ASSERT_EQ(do_op(fm_start, reader, r, ARB_FIRST, 0), 1);
  ASSERT_EQ(do_op(fm_rdnxt, reader, r, 0, 0), 1);  // 1
  Rec d3(3, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, d3, ARB_EXACT | ARB_HOLD, 0), 1);
  ASSERT_EQ(do_op(fm_del, f.arb, d3, 0, 0), 1);
  EXPECT_EQ(read_rest(reader), (std::vector<uint32_t>{4, 5}));
}

TEST_F(MemFileTest, StartPastTheEndFindsALaterWrite) {
  MemFile f("PASTEND", 16, 0, {kUniqueKey});
  ARB* reader = f.attach();
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
  Rec s(50, 0);
  ASSERT_EQ(do_op(fm_start, reader, s, 0, 0), 1);
  ASSERT_EQ(memfile_write(f.arb, 60, 60), 1);
  ASSERT_EQ(memfile_write(f.arb, 40, 40), 1);
  EXPECT_EQ(read_rest(reader), (std::vector<uint32_t>{60}));
  // A strict start that finds nothing fails and leaves no position.
  Rec t(99, 0);
  EXPECT_EQ(do_op(fm_start, reader, t, ARB_STRICT, 0), 0);
  Rec r;
  EXPECT_EQ(do_op(fm_rdnxt, reader, r, 0, 0), 0);
  EXPECT_EQ(reader->arb_stat, FI_NO_POSITION);
}

TEST_F(MemFileTest, KeylessFileReadsByRecordNumberAndEndsAtAFreedSlot) {
  MemFile f("KEYLESS", 16, 0, {});
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
  EXPECT_EQ(read_all(f.arb, 0xFF), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  Rec r;
  f.arb->arb_rel_no = 4;
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD, 0xFF), 1);
  EXPECT_EQ(r.payload(), 4u);
  ASSERT_EQ(do_op(fm_del, f.arb, r, 0, 0xFF), 1);
  EXPECT_EQ(read_all(f.arb, 0xFF), (std::vector<uint32_t>{1, 2, 3}));
  // The freed slot is taken by the next write.
  ASSERT_EQ(memfile_write(f.arb, 7, 7), 1);
  EXPECT_EQ(read_all(f.arb, 0xFF), (std::vector<uint32_t>{1, 2, 3, 7, 5, 6}));
}

TEST_F(MemFileTest, ScratchEmptiesTheFileAndCreateMakesItAgain) {
  MemFile f("SCRATCH", 16, 0, {kUniqueKey});
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
  STRM* s = arb_strm(f.arb);
  ASSERT_EQ(s->strm_fms->scratch(f.arb, s), 1);
  EXPECT_EQ(s->strm_fms->locate(f.arb, s), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_FILE_NOT_FOUND);
  f.arb->arb_mod = 0;
  ASSERT_EQ(s->strm_fms->create(f.arb, s), 1);
  EXPECT_EQ(f.arb->arb_stat, 0u);
  EXPECT_EQ(s->strm_fms->locate(f.arb, s), 1);
  EXPECT_EQ(read_all(f.arb), std::vector<uint32_t>{});
  ASSERT_EQ(memfile_write(f.arb, 2, 2), 1);
  EXPECT_EQ(read_all(f.arb), std::vector<uint32_t>{2});
  ASSERT_EQ(s->strm_fms->create(f.arb, s), 1);
  EXPECT_EQ(f.arb->arb_stat, FI_FILE_EXISTS);
}

TEST_F(MemFileTest, AnOrdinaryFileKeepsItsRecordsAfterItsLastClose) {
  {
    MemFile f("KEEP", 16, 0, {kUniqueKey});
    ASSERT_EQ(memfile_write(f.arb, 1, 11), 1);
  }
  // Created again, it is found as it stands: the create succeeds with
  // FI_FILE_EXISTS and the record is still there.
  MemFile g("KEEP", 16, 0, {kUniqueKey});
  ASSERT_EQ(g.ok, 1) << g.fdb.fdb_stat;
  EXPECT_EQ(g.fdb.fdb_stat, FI_FILE_EXISTS);
  EXPECT_EQ(read_all(g.arb), std::vector<uint32_t>{11});
  FDB fdb = g.fdb;
  fdb.fdb_arb = nullptr;
  fdb.fdb_opt = 0;
  ASSERT_EQ(fm_open(&fdb, 0), 1);
  ARB* a = fdb.fdb_arb;
  EXPECT_EQ(read_all(a), std::vector<uint32_t>{11});
  a->arb_mod = 0;
  fm_close(a);
}

// Definitions of one name in one session (a data file, the new data file
// of its restructure, a design file of the name) are files of their own,
// each with its layout and records, found again after their last close;
// when the first of them goes, the others are still found.
TEST_F(MemFileTest, DefinitionsOfOneNameAreFilesOfTheirOwn) {
  struct Def {
    void (*identity)(PATH&);
    uint16_t rlen;
    uint32_t payload;
  };
  const Def defs[] = {
      {[](PATH& p) { p.path_type = PATH_TYPE_DATA; }, 16, 10},
      {[](PATH& p) { p.path_type = PATH_TYPE_NEWDATA; }, 24, 20},
      {[](PATH& p) {
         std::memcpy(p.path_ap, "0AD", 3);
         std::memcpy(p.path_src_ap, "TST", 3);
       },
       32, 30},
  };
  auto file = [](const Def& d) { return std::make_unique<MemFile>("FILE", d.rlen, 0, std::vector{kUniqueKey}, 0, d.identity); };
  {
    std::vector<std::unique_ptr<MemFile>> open;
    for (const Def& d : defs) {
      open.push_back(file(d));
      ASSERT_EQ(open.back()->ok, 1) << d.rlen << " " << open.back()->fdb.fdb_stat;
      EXPECT_EQ(open.back()->fdb.fdb_stat, 0u) << d.rlen;
      ASSERT_EQ(memfile_write(open.back()->arb, 1, d.payload), 1);
    }
    for (size_t i = 0; i < open.size(); ++i) EXPECT_EQ(read_all(open[i]->arb), std::vector<uint32_t>{defs[i].payload});
  }
  for (const Def& d : defs) {
    auto f = file(d);
    ASSERT_EQ(f->ok, 1) << d.rlen;
    EXPECT_EQ(f->fdb.fdb_stat, FI_FILE_EXISTS) << d.rlen;
    EXPECT_EQ(read_all(f->arb), std::vector<uint32_t>{d.payload}) << d.rlen;
  }
  {
    auto first = file(defs[0]);
    first->arb->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(first->arb);
    first->arb = nullptr;
  }
  for (const Def& d : defs) {
    auto f = file(d);
    ASSERT_EQ(f->ok, 1) << d.rlen;
    EXPECT_EQ(read_all(f->arb), d.rlen == 16 ? std::vector<uint32_t>{} : std::vector<uint32_t>{d.payload}) << d.rlen;
  }
}

TEST_F(MemFileTest, HoldsBetweenStreamsOfTheSession) {
  MemFile f("HOLDS", 16, 0, {kUniqueKey});
  ARB* b = f.attach();
  ASSERT_EQ(memfile_write(f.arb, 1, 1), 1);
  Rec r1(1, 0), r2(1, 0);
  // A firm hold taken over by another stream: the first may no longer
  // rewrite once the record has changed.
  ASSERT_EQ(do_op(fm_read, f.arb, r1, ARB_EXACT | ARB_HOLD | ARB_FIRM, 0), 1);
  ASSERT_EQ(do_op(fm_read, b, r2, ARB_EXACT | ARB_HOLD, 0), 1);
  EXPECT_EQ(static_cast<MPB*>(arb_strm(f.arb)->strm_fms_path)->hold, 3);
  put_le32(r2.b + 4, 2);
  ASSERT_EQ(do_op(fm_rewrite, b, r2, 0, 0), 1);
  put_le32(r1.b + 4, 3);
  EXPECT_EQ(do_op(fm_rewrite, f.arb, r1, 0, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_NOT_HELD);
  // With 0x1000 a hold of another stream is honoured.
  Rec r3(1, 0);
  ASSERT_EQ(do_op(fm_read, b, r3, ARB_EXACT | ARB_HOLD, 0), 1);
  Rec r4(1, 0);
  EXPECT_EQ(do_op(fm_read, f.arb, r4, ARB_EXACT | ARB_HOLD | ARB_OWN_HOLDS, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_SAME_USR_HOLD);
  // A plain hold is simply taken over.
  ASSERT_EQ(do_op(fm_read, f.arb, r4, ARB_EXACT | ARB_HOLD, 0), 1);
  EXPECT_EQ(do_op(fm_release, b, r3, 0, 0), 0);
  EXPECT_EQ(b->arb_stat, FI_NOT_HELD);
  ASSERT_EQ(do_op(fm_release, f.arb, r4, 0, 0), 1);
  EXPECT_EQ(do_op(fm_del, f.arb, r4, 0, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_NOT_HELD);
}

TEST_F(MemFileTest, RewriteMovesKeysAndRefusesADuplicate) {
  MemFile f("REWRITE", 16, 0, {kUniqueKey, kPayloadKey});
  ARB* reader = f.attach();
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(memfile_write(f.arb, i * 10, uint32_t(i)), 1);
  Rec r(20, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD, 0), 1);
  put_le32(r.b, uint32_t(40));
  EXPECT_EQ(do_op(fm_rewrite, f.arb, r, 0, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_DUP_KEY);
  EXPECT_EQ(read_all(reader), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  Rec h(20, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, h, ARB_EXACT | ARB_HOLD, 0), 1);
  put_le32(h.b, uint32_t(45));
  ASSERT_EQ(do_op(fm_rewrite, f.arb, h, 0, 0), 1);
  EXPECT_EQ(read_all(reader), (std::vector<uint32_t>{1, 3, 4, 2, 5}));
  EXPECT_EQ(read_all(reader, 1), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ndx_check(f.mfb(), &f.mfb()->key[0]), 1);
}

TEST_F(MemFileTest, RecordIdReadsFindTheRecordWhileItLives) {
  MemFile f("RECID", 16, 0, {kUniqueKey});
  ASSERT_EQ(memfile_write(f.arb, 7, 70), 1);
  uint8_t rid[kMmRidLen];
  std::memcpy(rid, f.arb->arb_rec_id_area, kMmRidLen);
  ASSERT_EQ(memfile_write(f.arb, 8, 80), 1);
  f.arb->arb_rec_id_area = rid;
  Rec r;
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_REC_ID | ARB_HOLD, 0), 1);
  EXPECT_EQ(r.payload(), 70u);
  ASSERT_EQ(do_op(fm_del, f.arb, r, 0, 0), 1);
  ASSERT_EQ(memfile_write(f.arb, 9, 90), 1);  // reuses the slot with a new serial
  f.arb->arb_rec_id_area = rid;
  EXPECT_EQ(do_op(fm_read, f.arb, r, ARB_REC_ID, 0), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_NOF);
}

TEST_F(MemFileTest, NoCopyRecordsAreStoredInPlaceAndRefusedWhenShort) {
  const KeySpec text_key{0, '+', 0, {seg(0, 4, SDB_TEXT)}};
  MemFile f("NOCOPY", 16, 1, {text_key});
  // A full-length record is adopted: the stored record is the writer's buffer.
  static uint8_t full[16] = {'A', 'A', 'A', 'A', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  f.arb->arb_rec = full;
  f.arb->arb_rlen = 16;
  f.arb->arb_cur_len = 16;
  f.arb->arb_mod = ARB_NO_COPY;
  ASSERT_EQ(fm_write(f.arb), 1);
  // A record shorter than its key extent is refused and nothing is stored.
  uint8_t shorty[2] = {'B', 'B'};
  f.arb->arb_rec = shorty;
  f.arb->arb_rlen = 2;
  f.arb->arb_cur_len = 2;
  f.arb->arb_mod = ARB_NO_COPY;
  EXPECT_EQ(fm_write(f.arb), 0);
  EXPECT_EQ(f.arb->arb_stat, FI_SYS_ERR);
  EXPECT_EQ(f.mfb()->nrec, 1u);
  // Written with copy, the same short record is stored, padded.
  f.arb->arb_mod = 0;
  ASSERT_EQ(fm_write(f.arb), 1);
  EXPECT_EQ(f.mfb()->nrec, 2u);
  uint8_t key[4] = {'B', 'B', 0, 0};
  f.arb->arb_key = key;
  f.arb->arb_key_len = 4;
  f.arb->arb_mod = ARB_KEY_AREA | ARB_EXACT | ARB_NO_COPY;
  ASSERT_EQ(fm_read(f.arb), 1);
  EXPECT_EQ(f.arb->arb_cur_len, 4);
  EXPECT_NE(f.arb->arb_rec, shorty);
  uint8_t akey[4] = {'A', 'A', 'A', 'A'};
  f.arb->arb_key = akey;
  f.arb->arb_mod = ARB_KEY_AREA | ARB_EXACT | ARB_NO_COPY;
  ASSERT_EQ(fm_read(f.arb), 1);
  EXPECT_EQ(f.arb->arb_rec, full);
  EXPECT_EQ(f.arb->arb_rlen, 16);
}

TEST_F(MemFileTest, VariableLengthRecordsDropTrailingFill) {
  const KeySpec key{0, '+', 0, {seg(0, 4, SDB_TEXT)}};
  MemFile f("VARLEN", 32, 1, {key});
  uint8_t rec[32] = {'K', 'E', 'Y', '1', 'x', 'y'};
  f.arb->arb_rec = rec;
  f.arb->arb_rlen = 32;
  f.arb->arb_cur_len = 0;  // not given: trailing zero bytes are dropped
  f.arb->arb_mod = 0;
  ASSERT_EQ(fm_write(f.arb), 1);
  uint8_t back[32];
  std::memset(back, 0xEE, sizeof back);
  std::memcpy(back, "KEY1", 4);
  f.arb->arb_rec = back;
  f.arb->arb_mod = ARB_EXACT;
  ASSERT_EQ(fm_read(f.arb), 1);
  EXPECT_EQ(f.arb->arb_cur_len, 6);
  EXPECT_EQ(back[5], 'y');
  // The unstored tail reads back as the zeros it was trimmed from, not as
  // what the buffer held before.
  for (int i = 6; i < 32; ++i) EXPECT_EQ(back[i], 0) << i;
}

// A variable-length record given as longer than the file's record length
// is refused whole, written or rewritten, with copy or without: nothing is
// stored cut and the record in place stays as it was.
TEST_F(MemFileTest, RecordsLongerThanTheRecordLengthAreRefused) {
  const KeySpec key{0, '+', 0, {seg(0, 4, SDB_TEXT)}};
  MemFile f("SHORTVAR", 10, 1, {key});
  static uint8_t first[14] = {'K', 'E', 'Y', '1', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  auto put = [&](int (*op)(ARB*), uint8_t* rec, uint16_t len, uint32_t mod) {
    f.arb->arb_rec = rec;
    f.arb->arb_rlen = len;
    f.arb->arb_cur_len = len;
    f.arb->arb_key_no = 0;
    f.arb->arb_mod = mod;
    return op(f.arb);
  };
  struct Case {
    uint16_t len;
    uint32_t mod;
    int ok;
  };
  const Case writes[] = {{14, 0, 0}, {14, ARB_NO_COPY, 0}, {11, 0, 0}, {10, 0, 1}};
  for (const Case& c : writes) {
    SCOPED_TRACE(c.len);
    EXPECT_EQ(put(fm_write, first, c.len, c.mod), c.ok);
    if (!c.ok) {
      EXPECT_EQ(f.arb->arb_stat, FI_REC_TOO_BIG);
    }
    EXPECT_EQ(f.mfb()->nrec, uint32_t(c.ok));
  }
  static uint8_t second[14] = {'K', 'E', 'Y', '1', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  for (const Case& c : writes) {
    SCOPED_TRACE(c.len);
    uint8_t held[10];
    std::memcpy(held, "KEY1", 4);
    ASSERT_EQ(put(fm_read, held, 10, ARB_EXACT | ARB_HOLD), 1);
    EXPECT_EQ(put(fm_rewrite, second, c.len, c.mod), c.ok);
    if (!c.ok) {
      EXPECT_EQ(f.arb->arb_stat, FI_REC_TOO_BIG);
    }
    uint8_t back[10];
    std::memcpy(back, "KEY1", 4);
    ASSERT_EQ(put(fm_read, back, 10, ARB_EXACT), 1);
    EXPECT_EQ(f.arb->arb_cur_len, 10);
    EXPECT_EQ(std::memcmp(back, c.ok ? second : first, 10), 0);
    f.arb->arb_mod = 0;
    fm_release(f.arb);
  }
}

TEST_F(MemFileTest, UnusedIndexesAreRebuiltOnFirstUse) {
  const KeySpec maint{0, '+', KDB_MAINT, {seg(0, 4, SDB_BINARY)}};
  const KeySpec lazy{1, '-', KDB_DUP, {seg(4, 4, SDB_BINARY | SDB_UNSIGNED)}};
  MemFile f("LAZY", 16, 0, {maint, lazy});
  for (int i = 0; i < 100; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i % 7), ARB_USED_NDX), 1);
  EXPECT_NE(f.mfb()->key[1].flg & KDB_REBUILD, 0);
  EXPECT_EQ(f.mfb()->key[1].cnt, 0u);
  EXPECT_EQ(f.mfb()->key[0].cnt, 100u);
  std::vector<uint32_t> got = read_all(f.arb, 1);
  ASSERT_EQ(got.size(), 100u);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i - 1], got[i]);  // descending
  EXPECT_EQ(f.mfb()->key[1].flg & KDB_REBUILD, 0);
  EXPECT_EQ(ndx_check(f.mfb(), &f.mfb()->key[1]), 1);
}

TEST_F(MemFileTest, HandlesAttachDetachAndCloseWithScratch) {
  auto f = std::make_unique<MemFile>("CLOSE", 16, 0, std::vector<KeySpec>{kUniqueKey});
  ARB* extra = f->attach();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(fm_detach(f->arb), 0);  // the first handle is ended by closing
  EXPECT_EQ(f->arb->arb_stat, 200420u);
  ASSERT_EQ(memfile_write(extra, 1, 1), 1);
  EXPECT_GT(mm_fi_size(f->arb), 0u);
  uint8_t* saved = mm_save_rid();
  ASSERT_EQ(memfile_write(extra, 2, 2), 1);
  mm_restore_rid(&saved);
  EXPECT_EQ(saved, nullptr);
  EXPECT_EQ(get_le32(mm_rid), 1u);  // the serial of the first record
  ASSERT_EQ(fm_detach(extra), 1);
  EXPECT_EQ(read_all(f->arb), (std::vector<uint32_t>{1, 2}));
  // Closing the last open with scratch empties the file: it is gone.
  f->arb->arb_mod = ARB_CLOSE_SCRATCH;
  fm_close(f->arb);
  f->arb = nullptr;
  FDB again = f->fdb;
  again.fdb_opt = 0;
  EXPECT_EQ(fm_open(&again, 0), 0);
  EXPECT_EQ(again.fdb_stat, FI_FILE_NOT_FOUND);
}

TEST_F(MemFileTest, SavingAndLoadingAnEmptyFileLeavesNoFile) {
  MemFile store("STORE0", 64, 1, {});
  MemFile empty("EMPTY", 16, 0, {kUniqueKey});
  ASSERT_EQ(mm_save_fi(store.arb, empty.arb), 1);
  Rec r;
  do_op(fm_start, store.arb, r, ARB_FIRST, 0xFF);
  FDB fdb = empty.fdb;
  put_text(reinterpret_cast<uint8_t*>(fdb.fdb_path.path_nam), 8, "EMPTY2");
  ASSERT_EQ(mm_load_fi(&fdb, store.arb, 0), 1);
  EXPECT_EQ(fdb.fdb_arb, nullptr);
}

// A load never goes into a memory file that exists: refused with
// FI_FILE_EXISTS, its records as they were (a failed load scratches).
TEST_F(MemFileTest, LoadingOntoAFileThatExistsLeavesIt) {
  MemFile store("STORE1", 64, 1, {});
  MemFile src("LSRC", 16, 0, {kUniqueKey});
  ASSERT_EQ(memfile_write(src.arb, 1, 10), 1);
  ASSERT_EQ(memfile_write(src.arb, 2, 20), 1);
  ASSERT_EQ(mm_save_fi(store.arb, src.arb), 1);
  MemFile there("LDST", 16, 0, {kUniqueKey});
  ASSERT_EQ(memfile_write(there.arb, 1, 99), 1);
  Rec r;
  do_op(fm_start, store.arb, r, ARB_FIRST, 0xFF);
  FDB fdb = there.fdb;
  fdb.fdb_arb = nullptr;
  EXPECT_EQ(mm_load_fi(&fdb, store.arb, 0), 0);
  EXPECT_EQ(fdb.fdb_stat, FI_FILE_EXISTS);
  EXPECT_EQ(read_all(there.arb), std::vector<uint32_t>{99});
}


TEST_F(MemFileTest, StartFromAKeyAreaShorterThanTheKeyReadsOnlyItsLength) {
  // A name of 8 characters and a binary number: a start by the name alone
  // (an 8-byte key area) positions at the first record of that name.
  const KeySpec name_no{0, '+', 0, {seg(0, 8, SDB_TEXT), seg(8, 4, SDB_BINARY | SDB_UNSIGNED)}};
  MemFile f("PARTKEY", 16, 1, {name_no});
  for (auto [name, no] : std::initializer_list<std::pair<const char*, uint32_t>>{
           {"ALPHA   ", 2}, {"BRAVO   ", 7}, {"BRAVO   ", 3}, {"CHARLIE ", 1}}) {
    uint8_t rec[16] = {};
    std::memcpy(rec, name, 8);
    put_le32(rec + 8, no);
    f.arb->arb_rec = rec;
    f.arb->arb_rlen = f.arb->arb_cur_len = 16;
    f.arb->arb_mod = 0;
    ASSERT_EQ(fm_write(f.arb), 1);
  }
  uint8_t key[8];
  std::memcpy(key, "BRAVO   ", 8);
  uint8_t rec[16];
  f.arb->arb_rec = rec;
  f.arb->arb_rlen = 16;
  f.arb->arb_key_no = 0;
  f.arb->arb_key = key;
  f.arb->arb_key_len = 8;
  f.arb->arb_mod = ARB_KEY_AREA;
  ASSERT_EQ(fm_start(f.arb), 1);
  f.arb->arb_key = nullptr;
  f.arb->arb_key_len = 0;
  f.arb->arb_mod = 0;
  ASSERT_EQ(fm_rdnxt(f.arb), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 8), "BRAVO   ");
  EXPECT_EQ(get_le32(rec + 8), 3u);
}

// A key's whole length is the sum of its segments on the handle's key
// number, whatever key area or partial-key limit the handle holds; a key
// number the file does not have gives 0.
TEST_F(MemFileTest, KeyLengthIsTheWholeKeyOfTheHandlesKeyNumber) {
  const KeySpec name_no{0, '+', 0, {seg(0, 8, SDB_TEXT), seg(8, 4, SDB_BINARY | SDB_UNSIGNED)}};
  const KeySpec payload{1, '-', KDB_DUP, {seg(12, 2, SDB_BINARY | SDB_UNSIGNED)}};
  MemFile f("KEYLEN", 16, 0, {name_no, payload});
  ASSERT_EQ(f.ok, 1);
  uint8_t rec[16] = {};
  uint8_t area[3] = {'A', 'B', 'C'};
  struct Case {
    uint8_t key_no;
    bool key_area;
    bool partial;
    int len;
  };
  for (const Case& c : {Case{0, false, false, 12}, Case{0, true, false, 12}, Case{0, false, true, 12},
                        Case{1, false, false, 2}, Case{1, true, true, 2}, Case{2, false, false, 0},
                        Case{0xFF, false, false, 0}}) {
    f.arb->arb_rec = rec;
    f.arb->arb_key_no = c.key_no;
    f.arb->arb_key = c.key_area ? area : nullptr;
    f.arb->arb_key_len = c.key_area ? 3 : 0;
    f.arb->arb_partial = c.partial ? rec + 5 : nullptr;
    EXPECT_EQ(fm_key_len(f.arb), c.len) << int(c.key_no) << " " << c.key_area << " " << c.partial;
    // The handle is left as it was.
    EXPECT_EQ(f.arb->arb_key_len, c.key_area ? 3 : 0);
  }
  f.arb->arb_key = nullptr;
  f.arb->arb_key_len = 0;
  f.arb->arb_partial = nullptr;
  f.arb->arb_key_no = 0;
}

// A file emptied by delete-all and written again through the same handle
// finds each new record by an exact keyed read, then reads on after it.
TEST_F(MemFileTest, DeleteAllThenWritesAreFoundByKey) {
  for (uint32_t hint : {0u, 4u}) {
    MemFile f(hint == 0 ? "REFILL" : "REFILL4", 16, 0, {kUniqueKey}, hint);
    ASSERT_EQ(f.ok, 1);
    for (int i = 1; i <= 25; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1);
    Rec last(25, 0);
    ASSERT_EQ(do_op(fm_read, f.arb, last, ARB_EXACT, 0), 1);
    ASSERT_EQ(fm_del_all(f.arb), 1);
    EXPECT_TRUE(read_all(f.arb).empty());
    for (int i = 26; i <= 35; ++i) ASSERT_EQ(memfile_write(f.arb, i, uint32_t(i)), 1) << hint << " " << i;
    EXPECT_EQ(ndx_check(f.mfb(), &f.mfb()->key[0]), 1);
    for (int i = 26; i <= 35; ++i) {
      Rec r(i, 0);
      ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT, 0), 1) << hint << " " << i;
      EXPECT_EQ(r.payload(), uint32_t(i));
    }
    Rec first(26, 0);
    ASSERT_EQ(do_op(fm_read, f.arb, first, ARB_EXACT, 0), 1);
    EXPECT_EQ(read_rest(f.arb), (std::vector<uint32_t>{27, 28, 29, 30, 31, 32, 33, 34, 35})) << hint;
  }
}

}  // namespace

namespace {

// A delete-all written out as reads in key 0 order, each held and deleted
// through the handle: the way the file manager empties any other file.
int walk_del_all(ARB* a) {
  Rec r;
  a->arb_key_no = 0;
  a->arb_rec = r.b;
  a->arb_rlen = 16;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return 0;
  for (;;) {
    a->arb_mod = ARB_HOLD;
    if (!fm_rdnxt(a)) break;
    a->arb_mod = ARB_USED_NDX;
    if (!fm_del(a)) return 0;
  }
  return 1;
}

// Slot number of the record id the handle holds now.
uint32_t rid_slot(const ARB* a) { return a->arb_rid_len >= 8 ? get_le32(a->arb_rec_id_area + 4) : 0; }

// What a file and its two other handles show after they were emptied: the
// other handles' next reads, then new records' slots and both keys' orders.
struct AfterEmptying {
  std::vector<uint32_t> seen;
  bool operator==(const AfterEmptying&) const = default;
};

AfterEmptying empty_and_refill(MemFile& f, int records, bool at_once) {
  AfterEmptying out;
  for (int i = 0; i < records; ++i) {
    Rec r((i * 7) % 11, uint32_t(1000 + i));
    if (!do_op(fm_write, f.arb, r, 0, 0)) ADD_FAILURE() << "write " << i;
  }
  ARB* by_key = f.attach();
  ARB* held = f.attach();
  // One handle stands on the fourth record of key 0, the other holds the
  // second of key 1.
  Rec r;
  do_op(fm_start, by_key, r, ARB_FIRST, 0);
  for (int i = 0; i < 4; ++i) do_op(fm_rdnxt, by_key, r, 0, 0);
  do_op(fm_start, held, r, ARB_FIRST, 1);
  for (int i = 0; i < 2; ++i) do_op(fm_rdnxt, held, r, ARB_HOLD, 1);
  const int ok = at_once ? fm_del_all(f.arb) : walk_del_all(f.arb);
  out.seen.push_back(uint32_t(ok));
  out.seen.push_back(f.mfb()->nrec);
  // A key left to be rebuilt on its next use is not checked before it.
  for (uint8_t k = 0; k < f.mfb()->nkey; ++k) {
    MmKey* key = &f.mfb()->key[k];
    out.seen.push_back(key->flg);
    if (!(key->flg & KDB_REBUILD)) out.seen.push_back(uint32_t(ndx_check(f.mfb(), key)));
  }
  out.seen.push_back(uint32_t(do_op(fm_rdnxt, by_key, r, 0, 0)));
  out.seen.push_back(by_key->arb_stat);
  out.seen.push_back(uint32_t(do_op(fm_rewrite, held, r, 0, 1)));
  out.seen.push_back(held->arb_stat);
  out.seen.push_back(uint32_t(fm_mem_empty(f.arb)));
  // New records: the slots they take, then what every handle reads.
  for (int i = 0; i < 12; ++i) {
    Rec n((i * 5) % 13, uint32_t(2000 + i));
    out.seen.push_back(uint32_t(do_op(fm_write, f.arb, n, 0, 0)));
    out.seen.push_back(rid_slot(f.arb));
  }
  for (uint32_t p : read_rest(by_key, 0)) out.seen.push_back(p);
  out.seen.push_back(0);
  for (uint32_t p : read_rest(held, 1)) out.seen.push_back(p);
  out.seen.push_back(0);
  for (uint8_t k = 0; k < f.mfb()->nkey; ++k) {
    for (uint32_t p : read_all(f.arb, k)) out.seen.push_back(p);
    out.seen.push_back(0);
  }
  out.seen.push_back(uint32_t(fm_mem_empty(f.arb)));
  return out;
}

// The file manager empties a memory file by its driver at once; the file
// and its other handles are left as a walk of held reads and deletes
// leaves them: the same slots handed to the next records, the same reads.
TEST_F(MemFileTest, AnEmptyingAtOnceLeavesWhatTheWalkLeaves) {
  struct Case {
    const char* name;
    KeySpec first;
    uint32_t hint;
    int records;
  };
  for (const Case& c : {Case{"ONCEU0", kUniqueKey, 0, 0}, Case{"ONCEU1", kUniqueKey, 0, 1},
                        Case{"ONCEU11", kUniqueKey, 0, 11}, Case{"ONCEU4", kUniqueKey, 4, 11},
                        Case{"ONCED0", kDupKey, 0, 0}, Case{"ONCED40", kDupKey, 0, 40},
                        Case{"ONCED3", kDupKey, 3, 40}}) {
    std::string walked = std::string(c.name) + "W";
    MemFile a(c.name, 16, 0, {c.first, kPayloadKey}, c.hint);
    MemFile b(walked.c_str(), 16, 0, {c.first, kPayloadKey}, c.hint);
    ASSERT_EQ(a.ok, 1);
    ASSERT_EQ(b.ok, 1);
    const AfterEmptying once = empty_and_refill(a, c.records, true);
    const AfterEmptying walk = empty_and_refill(b, c.records, false);
    EXPECT_EQ(once.seen, walk.seen) << c.name;
    EXPECT_EQ(once.seen.at(0), 1u) << c.name;
    EXPECT_EQ(once.seen.at(1), 0u) << c.name;
  }
}

// Whether a memory file holds no record follows every write and delete,
// whichever handle makes them; no other kind of file is ever called empty.
TEST_F(MemFileTest, AMemoryFileIsEmptyExactlyWhenItHoldsNoRecord) {
  MemFile f("EMPTYQ", 16, 0, {kUniqueKey});
  ASSERT_EQ(f.ok, 1);
  ARB* other = f.attach();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(fm_mem_empty(f.arb), 1);
  EXPECT_EQ(fm_mem_empty(other), 1);
  ASSERT_EQ(memfile_write(other, 3, 3), 1);
  EXPECT_EQ(fm_mem_empty(f.arb), 0);
  ASSERT_EQ(memfile_write(f.arb, 4, 4), 1);
  Rec r(3, 0);
  ASSERT_EQ(do_op(fm_read, f.arb, r, ARB_EXACT | ARB_HOLD, 0), 1);
  ASSERT_EQ(do_op(fm_del, f.arb, r, 0, 0), 1);
  EXPECT_EQ(fm_mem_empty(other), 0);
  ASSERT_EQ(fm_del_all(other), 1);
  EXPECT_EQ(fm_mem_empty(f.arb), 1);
  ASSERT_EQ(memfile_write(f.arb, 5, 5), 1);
  EXPECT_EQ(fm_mem_empty(other), 0);
  EXPECT_EQ(read_all(other), (std::vector<uint32_t>{5}));
  EXPECT_EQ(fm_mem_empty(nullptr), 0);
}

}  // namespace
