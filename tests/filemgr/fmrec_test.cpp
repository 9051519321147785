// Key comparison, key copies, partial-key lengths, physical key segments and
// the scrambling of non-key bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmrec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

std::vector<uint8_t> le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(int64_t v) {
  uint8_t b[4];
  put_le32(b, uint32_t(v));
  return {b, b + 4};
}

TEST(KeyCompare, CompareKindOfEverySegmentType) {
  struct Case {
    uint8_t type;
    uint16_t len;
    uint8_t ord;
    uint8_t kind;
  } cases[] = {
      {SDB_TEXT, 8, '+', CMP_BYTES},
      {SDB_TEXT2, 3, '-', CMP_BYTES},
      {SDB_PACKED, 5, '+', CMP_PD},
      {SDB_PACKED | SDB_UNSIGNED, 5, '+', CMP_PD},
      {SDB_BINARY, 1, '+', CMP_S8},
      {SDB_BINARY, 2, '+', CMP_S16},
      {SDB_BINARY, 4, '+', CMP_S32},
      {SDB_BINARY | SDB_UNSIGNED, 1, '+', CMP_U8},
      {SDB_BINARY | SDB_UNSIGNED, 2, '-', CMP_U16},
      {SDB_BINARY | SDB_UNSIGNED, 4, '+', CMP_U32},
      {SDB_BINARY, 4, ' ', CMP_BYTES},
      {SDB_PACKED, 3, ' ', CMP_BYTES},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fm_cmp_kind(c.type, c.len, c.ord), c.kind) << int(c.type) << "/" << c.len << "/" << c.ord;
}

TEST(KeyCompare, EffectiveSegmentOrder) {
  EXPECT_EQ(fm_seg_ord('+', ' '), '+');
  EXPECT_EQ(fm_seg_ord('+', '-'), '-');
  EXPECT_EQ(fm_seg_ord('-', ' '), '-');
  EXPECT_EQ(fm_seg_ord('-', '+'), '-');
  EXPECT_EQ(fm_seg_ord('-', '-'), '+');
  EXPECT_EQ(fm_seg_ord(' ', ' '), '+');
}

TEST(KeyCompare, SegmentComparisonOfEveryKind) {
  com_fill();  // sign nibbles of packed decimal
  struct Case {
    uint8_t kind;
    std::vector<uint8_t> a, b;
    int want;  // ascending result
  } cases[] = {
      {CMP_S8, {0xFF}, {0x01}, -1},                    // -1 < 1
      {CMP_U8, {0xFF}, {0x01}, 1},                     // 255 > 1
      {CMP_S16, le16(-2), le16(1), -1},
      {CMP_U16, le16(-2), le16(1), 1},
      {CMP_S16, le16(0x0100), le16(0x00FF), 1},         // numeric, not byte order
      {CMP_S32, le32(-100000), le32(5), -1},
      {CMP_U32, le32(-100000), le32(5), 1},
      {CMP_S32, le32(0x01000000), le32(0x000000FF), 1},
      {CMP_S32, le32(7), le32(7), 0},
      {CMP_BYTES, {'A', 'B', 0xE9}, {'A', 'B', 'z'}, 1},  // unsigned bytes
      {CMP_BYTES, {'A', 'B', 'C'}, {'A', 'B', 'D'}, -1},
      {CMP_PD, {0x00, 0x12, 0x3C}, {0x00, 0x12, 0x4C}, -1},  // 123 < 124
      {CMP_PD, {0x00, 0x12, 0x3D}, {0x00, 0x00, 0x1C}, -1},  // -123 < 1
      {CMP_PD, {0x00, 0x12, 0x3D}, {0x00, 0x12, 0x4D}, 1},   // -123 > -124
      {CMP_PD, {0x00, 0x00, 0x0D}, {0x00, 0x00, 0x0C}, -1},  // -0 sorts below +0, as in the native index
      {CMP_PD, {0x99, 0x99, 0x9C}, {0x10, 0x00, 0x0C}, 1},
  };
  for (const Case& c : cases) {
    uint16_t len = uint16_t(c.a.size());
    EXPECT_EQ(seg_cmp(c.kind, c.a.data(), c.b.data(), len, '+'), c.want) << "kind " << int(c.kind);
    EXPECT_EQ(seg_cmp(c.kind, c.a.data(), c.b.data(), len, '-'), -c.want) << "descending kind " << int(c.kind);
    EXPECT_EQ(seg_cmp(c.kind, c.b.data(), c.a.data(), len, '+'), -c.want) << "swapped kind " << int(c.kind);
  }
}

TEST(KeyCompare, UnknownKindIsAnInternalFault) {
  com_fill();
  com->com_conn = 1;  // a session with a client: the fault text stays in ut_dbg
  uint8_t a = 1, b = 2;
  ut_dbg[0] = 0;
  EXPECT_EQ(seg_cmp(0, &a, &b, 1, '+'), 0);
  EXPECT_STREQ(ut_dbg, "fmrec.c, seg_cmp entered default in switch");
  ut_dbg[0] = 0;
  EXPECT_EQ(seg_cmp(9, &a, &b, 1, '+'), 0);
  EXPECT_STREQ(ut_dbg, "fmrec.c, seg_cmp entered default in switch");
  com->com_conn = 0;
}

// A record of 12 bytes: text at 0 (4 bytes, ascending), signed 2-byte
// binary at 8 (descending), text at 4 (2 bytes).
const CMP_SEG kSegs[] = {
    {0, 4, CMP_BYTES, '+', {0, 0}},
    {8, 2, CMP_S16, '-', {0, 0}},
    {4, 2, CMP_BYTES, '+', {0, 0}},
};

std::vector<uint8_t> record(const char* t4, int bin, const char* t2) {
  std::vector<uint8_t> r(12, '.');
  std::memcpy(r.data(), t4, 4);
  std::memcpy(r.data() + 4, t2, 2);
  put_le16(r.data() + 8, uint16_t(bin));
  return r;
}

TEST(KeyCompare, ComparesSegmentsInOrderWithTheirOwnDirection) {
  auto a = record("ABCD", 5, "xy");
  auto b = record("ABCD", 9, "aa");
  CMP_REQ q{a.data(), b.data(), 0, 0, 0, 3, kSegs};
  EXPECT_EQ(fm_cmp(&q), 1);  // the descending binary segment decides: 5 after 9
  auto c = record("ABCD", 5, "xz");
  q.b = c.data();
  EXPECT_EQ(fm_cmp(&q), -1);
  // A limit of 4 bytes compares only the first segment.
  q.b = b.data();
  q.lim = 4;
  EXPECT_EQ(fm_cmp(&q), 0);
  // A limit of 5 cuts the binary segment to one byte: 0x05 vs 0x09, descending.
  q.lim = 5;
  EXPECT_EQ(fm_cmp(&q), 1);
}

TEST(KeyCompare, CopiesBetweenRecordLayoutAndConcatenatedKey) {
  auto r = record("WXYZ", -3, "pq");
  uint8_t key[8];
  std::memset(key, 0, sizeof key);
  CMP_REQ q{key, r.data(), 1, 0, 0, 3, kSegs};
  fm_cpy(&q);
  std::vector<uint8_t> want = {'W', 'X', 'Y', 'Z', 0xFD, 0xFF, 'p', 'q'};
  EXPECT_EQ(std::vector<uint8_t>(key, key + 8), want);
  // Compare the record against its own concatenated key: equal.
  CMP_REQ c{r.data(), key, 0, 1, 0, 3, kSegs};
  EXPECT_EQ(fm_cmp(&c), 0);
  // Expand into an empty record; a limit of 5 copies 4 + 1 bytes.
  std::vector<uint8_t> back(12, 0);
  CMP_REQ e{back.data(), key, 0, 1, 5, 3, kSegs};
  fm_cpy(&e);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4), (std::vector<uint8_t>{'W', 'X', 'Y', 'Z'}));
  EXPECT_EQ(back[8], 0xFD);
  EXPECT_EQ(back[9], 0);
  EXPECT_EQ(back[4], 0);
  // Both sides concatenated, no limit: one copy of the whole key.
  uint8_t key2[8] = {};
  CMP_REQ cc{key2, key, 1, 1, 0, 3, kSegs};
  fm_cpy(&cc);
  EXPECT_EQ(0, std::memcmp(key, key2, 8));
}

TEST(KeyCompare, PartialKeyLengthFromAnAddress) {
  const CMP_SEG segs[] = {{0, 8, CMP_BYTES, '+', {0, 0}}, {20, 6, CMP_BYTES, '+', {0, 0}}};
  uint8_t rec[40] = {};
  EXPECT_EQ(fm_lsb_to_len(rec, rec + 22, 2, segs), 11);
  EXPECT_EQ(fm_lsb_to_len(rec, rec + 0, 2, segs), 1);
  EXPECT_EQ(fm_lsb_to_len(rec, rec + 12, 2, segs), 14);  // in no segment: the whole key
  EXPECT_EQ(fm_lsb_to_len(rec, rec + 12, 0, segs), 0);
}

TEST(PhysicalKeys, AdjacentTextSegmentsMergeAndDescendingKeysFlip) {
  SDB s[4];
  init_sdb_func(&s[0], 0, 0, 3, SDB_TEXT, ' ');
  init_sdb_func(&s[1], 0, 3, 2, SDB_TEXT, ' ');
  init_sdb_func(&s[2], 0, 5, 3, SDB_PACKED, ' ');
  init_sdb_func(&s[3], 0, 8, 4, SDB_TEXT, '+');
  SDB t[3];
  init_sdb_func(&t[0], 0, 0, 2, SDB_TEXT, ' ');
  init_sdb_func(&t[1], 0, 2, 2, SDB_TEXT, '+');
  init_sdb_func(&t[2], 0, 4, 2, SDB_BINARY, '-');
  KDB k[2];
  INIT_KDB(&k[0], 0, '+', 0, s, 4);
  INIT_KDB(&k[1], 4, '-', KDB_DUP, t, 3);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, 20, 0, k, 2);
  PFB* pfb = create_pfb(&f);
  ASSERT_NE(pfb, nullptr);
  ASSERT_NE(pfb->pfb_pkb, nullptr);
  const PKB_KEY& k0 = pfb->pfb_pkb->key[0];
  ASSERT_EQ(k0.nseg, 3u);  // text 0..4 merged, packed, text
  EXPECT_EQ(k0.seg[0].off, 0);
  EXPECT_EQ(k0.seg[0].len, 5);
  EXPECT_EQ(k0.seg[1].type, CMP_PD);
  EXPECT_EQ(k0.seg[2].off, 8);
  const PKB_KEY& k1 = pfb->pfb_pkb->key[1];
  ASSERT_EQ(k1.nseg, 2u);
  EXPECT_EQ(k1.seg[0].len, 4);    // blank and '+' both descend under a '-' key: merged
  EXPECT_EQ(k1.seg[0].ord, '-');
  EXPECT_EQ(k1.seg[1].ord, '+');  // an explicit '-' is reversed
  EXPECT_EQ(k1.seg[1].type, CMP_S16);
  EXPECT_EQ(pfb->pfb_kdb[0].kdb_len, 12);
  EXPECT_EQ(pfb->pfb_kext, 12);
  ASSERT_EQ(pfb->pfb_kmap_len, 5);
  EXPECT_EQ(pfb->pfb_kmap[0], 0);
  EXPECT_EQ(pfb->pfb_kmap[4], 1);
  EXPECT_EQ(pfb->pfb_kmap[2], 0xFF);
  free_pfb_blocks(pfb);
}

TEST(PhysicalKeys, DeclaredKeyLengthMustMatchItsSegments) {
  SDB s[2];
  init_sdb_func(&s[0], 0, 0, 4, SDB_TEXT, ' ');
  init_sdb_func(&s[1], 0, 4, 4, SDB_TEXT, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, s, 2);
  k.kdb_len = 10;
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, 20, 0, &k, 1);
  EXPECT_EQ(create_pfb(&f), nullptr);
  EXPECT_EQ(f.fdb_stat, 200410u);
}

// Scrambling: runs (non-key 0-1, key 2-3, non-key 4-7), key bytes 1..20.
TEST(Scramble, KnownVectors) {
  uint8_t key[20];
  for (int i = 0; i < 20; ++i) key[i] = uint8_t(i + 1);
  SCRAM_RUN runs1[] = {{0, 2, 0}, {2, 2, 1}, {4, 4, 0}};
  SCRAM_MAP map1{3, runs1};
  uint8_t in1[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  uint8_t out1[8];
  fm_scramble(&map1, key, in1, out1, 8);
  EXPECT_EQ(std::vector<uint8_t>(out1, out1 + 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x30, 0x40, 0x25, 0x16, 0x07, 0xF8}));
  // The running sum carries over key runs: (key 0, non-key 1, key 2, non-key 3-4).
  SCRAM_RUN runs2[] = {{0, 1, 1}, {1, 1, 0}, {2, 1, 1}, {3, 2, 0}};
  SCRAM_MAP map2{4, runs2};
  uint8_t in2[5] = {0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
  uint8_t out2[5];
  fm_scramble(&map2, key, in2, out2, 5);
  EXPECT_EQ(std::vector<uint8_t>(out2, out2 + 5), (std::vector<uint8_t>{0xA0, 0x12, 0xC0, 0x14, 0x25}));
  // The same walk in place gives the clear record back.
  fm_scramble(&map2, key, out2, out2, 5);
  EXPECT_EQ(0, std::memcmp(out2, in2, 5));
}

TEST(Scramble, MapOfOneKeySegmentIsThreeRuns) {
  SDB s;
  init_sdb_func(&s, 0, 4, 4, SDB_BINARY, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, &s, 1);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, 20, 0, &k, 1);
  PFB* pfb = create_pfb(&f);
  LFB lfb{};
  lfb.lfb_pfb = pfb;
  STRM strm{};
  strm.strm_lfb = &lfb;
  SARB sarb{};
  sarb.sarb_cur_strm = &strm;
  sarb.arb.arb_sarb = &sarb;
  uint8_t key[20] = {9};
  ASSERT_EQ(fm_arb_scram(&sarb.arb, key), 1);
  ASSERT_NE(pfb->pfb_scram, nullptr);
  ASSERT_EQ(pfb->pfb_scram->nrun, 3);
  const SCRAM_RUN* r = pfb->pfb_scram->run;
  EXPECT_EQ(r[0].off, 0); EXPECT_EQ(r[0].len, 4); EXPECT_EQ(r[0].key, 0);
  EXPECT_EQ(r[1].off, 4); EXPECT_EQ(r[1].len, 4); EXPECT_EQ(r[1].key, 1);
  EXPECT_EQ(r[2].off, 8); EXPECT_EQ(r[2].len, 12); EXPECT_EQ(r[2].key, 0);

  // encode_rec / decode_rec on the handle: keys stay clear; a changed key
  // byte changes every scrambled byte after it and none before.
  uint8_t rec[20];
  for (int i = 0; i < 20; ++i) rec[i] = uint8_t(0x40 + i);
  sarb.arb.arb_rec = rec;
  sarb.arb.arb_rlen = 20;
  uint8_t enc[20], enc2[20];
  ASSERT_EQ(encode_rec(&sarb.arb, &strm, enc), 1);
  EXPECT_EQ(0, std::memcmp(enc + 4, rec + 4, 4));
  rec[6] ^= 1;
  ASSERT_EQ(encode_rec(&sarb.arb, &strm, enc2), 1);
  rec[6] ^= 1;
  EXPECT_EQ(0, std::memcmp(enc, enc2, 4));
  for (int i = 8; i < 20; ++i) EXPECT_NE(enc[i], enc2[i]) << i;
  std::memcpy(rec, enc, 20);
  decode_rec(&sarb.arb);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rec[i], uint8_t(0x40 + i));
  // An all-zero handle key leaves records as they are.
  std::memset(sarb.arb.arb_scram, 0, 20);
  EXPECT_EQ(encode_rec(&sarb.arb, &strm, enc), 0);
  std::memcpy(rec, enc2, 20);
  decode_rec(&sarb.arb);
  EXPECT_EQ(0, std::memcmp(rec, enc2, 20));
  free_pfb_blocks(pfb);
}

}  // namespace
