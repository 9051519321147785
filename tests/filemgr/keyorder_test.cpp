// Key order is one order on every driver: the same keys (every segment type,
// both orders, blank orders taking the key's, negative zero, blank-filled
// fields) written to a memory file and to a native file of each build walk
// back in the same order, which the table states once. Binary segments of a
// length the system does not define are refused where keys are described.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "filemgr/internal/fmint.h"
#include "nativefs/unixio_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes txt(const char* s) { return Bytes(s, s + std::strlen(s)); }
Bytes s8(int v) { return {uint8_t(v)}; }
Bytes u16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes s16(int v) { return u16(uint32_t(v)); }
Bytes u32(uint32_t v) {
  Bytes b(4);
  put_le32(b.data(), v);
  return b;
}
Bytes s32(int64_t v) { return u32(uint32_t(v)); }
// A 3-byte packed number: five digits of mag and the sign nibble.
Bytes pd3(uint32_t mag, uint8_t sign) {
  uint8_t d[5];
  for (int i = 4; i >= 0; --i, mag /= 10) d[i] = uint8_t(mag % 10);
  return {uint8_t(d[0] << 4 | d[1]), uint8_t(d[2] << 4 | d[3]), uint8_t(d[4] << 4 | sign)};
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A value under the 1-byte text "K": a native key whose bytes are all zero
// is the null key, which no index holds, so a zero number goes under a
// first segment that is not.
Bytes k(const Bytes& v) { return cat(txt("K"), v); }

struct SegDef {
  uint8_t type;
  uint8_t len;
  uint8_t ord;  // the segment's own order: ' ' takes the key's
};

struct KeyCase {
  const char* what;
  uint8_t key_ord;
  std::vector<SegDef> segs;  // laid end to end from offset 4 of the record
  std::vector<Bytes> order;  // key values in the order a walk delivers them
};

constexpr uint8_t kS = SDB_BINARY, kU = SDB_BINARY | SDB_UNSIGNED, kT = SDB_TEXT, kP = SDB_PACKED;

const std::vector<KeyCase>& cases() {
  static const std::vector<KeyCase> c = {
      {"text: unsigned bytes, blanks below letters",
       '+', {{kT, 4, ' '}},
       {txt("\x01\x01\x01\x01"), txt("    "), txt("A   "), txt("AB  "), txt("ABC "), txt("a   "), txt("\xE9   ")}},
      {"text, descending segment", '+', {{SDB_TEXT2, 2, '-'}}, {txt("zz"), txt("b "), txt("a "), txt("  ")}},
      {"text of a descending key", '-', {{kT, 2, ' '}}, {txt("zz"), txt("b "), txt("  ")}},
      {"text, descending segment of a descending key", '-', {{kT, 2, '-'}}, {txt("  "), txt("b "), txt("zz")}},
      {"signed byte", '+', {{kT, 1, ' '}, {kS, 1, ' '}},
       {k(s8(-128)), k(s8(-1)), k(s8(0)), k(s8(1)), k(s8(' ')), k(s8(127))}},
      {"unsigned byte", '+', {{kT, 1, ' '}, {kU, 1, ' '}}, {k(s8(0)), k(s8(1)), k(s8(127)), k(s8(128)), k(s8(255))}},
      {"signed 2 bytes: numbers, not byte order",
       '+', {{kT, 1, ' '}, {kS, 2, ' '}},
       {k(s16(-32768)), k(s16(-256)), k(s16(-1)), k(s16(0)), k(s16(1)), k(s16(255)), k(s16(256)), k(s16(0x2020)),
        k(s16(32767))}},
      {"unsigned 2 bytes, descending",
       '+', {{kT, 1, ' '}, {kU, 2, '-'}},
       {k(u16(65535)), k(u16(32768)), k(u16(256)), k(u16(255)), k(u16(1)), k(u16(0))}},
      {"signed 4 bytes",
       '+', {{kT, 1, ' '}, {kS, 4, ' '}},
       {k(s32(INT32_MIN)), k(s32(-65536)), k(s32(-1)), k(s32(0)), k(s32(1)), k(s32(65536)), k(s32(0x20202020)),
        k(s32(INT32_MAX))}},
      {"signed 4 bytes alone, of a descending key", '-', {{kS, 4, ' '}}, {s32(70000), s32(1), s32(-1), s32(-70000)}},
      {"unsigned 4 bytes",
       '+', {{kT, 1, ' '}, {kU, 4, ' '}},
       {k(u32(0)), k(u32(1)), k(u32(0x20202020)), k(u32(0x80000000u)), k(u32(0xFFFFFFFFu))}},
      {"binary alone, no zero", '+', {{kS, 2, ' '}}, {s16(-2), s16(-1), s16(1), s16(0x2020)}},
      {"packed: negative zero below positive zero",
       '+', {{kP, 3, ' '}},
       {pd3(99999, 0xD), pd3(100, 0xD), pd3(1, 0xD), pd3(0, 0xD), pd3(0, 0xC), pd3(1, 0xC), pd3(99999, 0xC)}},
      {"packed, descending", '+', {{kP, 3, '-'}}, {pd3(500, 0xC), pd3(0, 0xC), pd3(0, 0xD), pd3(500, 0xD)}},
      {"text, descending binary, packed",
       '+', {{kT, 2, ' '}, {kS, 2, '-'}, {kP, 3, ' '}},
       {cat(cat(txt("A "), s16(5)), pd3(1, 0xC)), cat(cat(txt("A "), s16(-3)), pd3(0, 0xD)),
        cat(cat(txt("A "), s16(-3)), pd3(0, 0xC)), cat(cat(txt("B "), s16(7)), pd3(9, 0xD))}},
      {"two adjacent text segments, one order", '+', {{kT, 2, ' '}, {SDB_TEXT2, 2, ' '}},
       {txt("A  B"), txt("A B "), txt("AAAA"), txt("AB  ")}},
  };
  return c;
}

std::string keyorder_type_name(const ::testing::TestParamInfo<uint16_t>& i) {
  return i.param == FMS_TYPE_UNIX ? "Native32" : i.param == FMS_TYPE_UNIX64 ? "Native64" : "Memory";
}

// A file of 16-byte records: a 2-byte record number at 0, the key's fields
// from 4, one key (number 1) over them.
class KeyFile {
 public:
  KeyFile(const DriverEnv& env, const char* name, uint8_t key_ord, const std::vector<SegDef>& segs) {
    uint16_t off = 4;
    for (const SegDef& s : segs) {
      SDB d;
      init_sdb_func(&d, 0, off, s.len, s.type, s.ord);
      sdb_.push_back(d);
      off = uint16_t(off + s.len);
    }
    INIT_KDB(&kdb_, 1, key_ord, 0, sdb_.data(), uint8_t(sdb_.size()));
    indexed_fdb(env, &fdb, name, 16, 0, &kdb_, 1);
    ok = fm_create(&fdb, 0);
    arb = fdb.fdb_arb;
  }
  ~KeyFile() {
    if (arb == nullptr) return;
    arb->arb_mod = 0;
    fm_close(arb);
  }
  int io(int (*fn)(ARB*), uint8_t* rec, uint32_t mod) {
    arb->arb_rec = rec;
    arb->arb_rlen = 16;
    arb->arb_cur_len = 16;
    arb->arb_mod = mod;
    arb->arb_key_no = 1;
    return fn(arb);
  }
  // Record numbers as a walk delivers them.
  std::vector<int> walk(int (*fn)(ARB*)) {
    std::vector<int> seen;
    uint8_t rec[16];
    while (io(fn, rec, 0) == 1) seen.push_back(get_le16(rec));
    return seen;
  }
  FDB fdb;
  ARB* arb = nullptr;
  int ok = 0;

 private:
  std::vector<SDB> sdb_;
  KDB kdb_;
};

class KeyOrder : public ::testing::TestWithParam<uint16_t> {
 protected:
  KeyOrder() : env(GetParam()) {}
  DriverEnv env;
};

TEST_P(KeyOrder, EveryDriverWalksTheSameKeysInOneOrder) {
  for (size_t ci = 0; ci < cases().size(); ++ci) {
    const KeyCase& c = cases()[ci];
    SCOPED_TRACE(c.what);
    std::string name = "KEYORD" + std::to_string(ci);
    KeyFile f(env, name.c_str(), c.key_ord, c.segs);
    ASSERT_TRUE(f.ok) << f.fdb.fdb_stat;
    // Record i holds the i-th value; written odd numbers downwards, then
    // even numbers upwards, so no driver sees them in key order.
    int n = int(c.order.size());
    std::vector<int> writes, want(size_t(n), 0);
    std::iota(want.begin(), want.end(), 0);
    for (int i = (n - 1) | 1; i >= 1; i -= 2)
      if (i < n) writes.push_back(i);
    for (int i = 0; i < n; i += 2) writes.push_back(i);
    auto record = [&](int i) {
      std::vector<uint8_t> rec(16, '.');
      put_le16(rec.data(), uint16_t(i));
      std::copy(c.order[size_t(i)].begin(), c.order[size_t(i)].end(), rec.begin() + 4);
      return rec;
    };
    for (int i : writes) {
      std::vector<uint8_t> rec = record(i);
      ASSERT_EQ(f.io(fm_write, rec.data(), 0), 1) << "record " << i << ": " << f.arb->arb_stat;
    }
    uint8_t rec[16];
    ASSERT_EQ(f.io(fm_start, rec, ARB_FIRST), 1) << f.arb->arb_stat;
    EXPECT_EQ(f.walk(fm_rdnxt), want);
    if (arb_strm(f.arb)->strm_fms->end != nullptr) {
      ASSERT_EQ(f.io(fm_end, rec, ARB_LAST), 1) << f.arb->arb_stat;
      EXPECT_EQ(f.walk(fm_rdprv), std::vector<int>(want.rbegin(), want.rend()));
    }
    // Each value finds its own record by an exact read.
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> probe = record(i);
      put_le16(probe.data(), 0xFFFF);
      ASSERT_EQ(f.io(fm_read, probe.data(), ARB_EXACT), 1) << "record " << i << ": " << f.arb->arb_stat;
      EXPECT_EQ(get_le16(probe.data()), i);
    }
  }
}

TEST_P(KeyOrder, BinarySegmentOfAnUndefinedLengthIsRefused) {
  for (uint8_t len : {3, 5, 8}) {
    SCOPED_TRACE(int(len));
    KeyFile f(env, "BADBIN", '+', {{kS, len, ' '}});
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.fdb.fdb_stat, FI_BAD_KEY_LEN);
  }
  KeyFile f(env, "GOODBIN", '+', {{kS, 1, ' '}, {kU, 2, ' '}, {kS, 4, ' '}});
  EXPECT_TRUE(f.ok) << f.fdb.fdb_stat;
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyOrder,
                         ::testing::Values(uint16_t(FMS_TYPE_UNIX), uint16_t(FMS_TYPE_UNIX64),
                                           uint16_t(FMS_TYPE_MM)),
                         keyorder_type_name);

TEST(KeyDescription, BinarySegmentsAreOneTwoOrFourBytes) {
  for (uint16_t len : {1, 2, 4}) {
    EXPECT_TRUE(fm_key_seg_ok(SDB_BINARY, len)) << len;
    EXPECT_TRUE(fm_key_seg_ok(SDB_BINARY | SDB_UNSIGNED, len)) << len;
  }
  for (uint16_t len : {0, 3, 5, 8}) {
    EXPECT_FALSE(fm_key_seg_ok(SDB_BINARY, len)) << len;
    EXPECT_FALSE(fm_key_seg_ok(SDB_BINARY | SDB_UNSIGNED, len)) << len;
    EXPECT_EQ(fm_cmp_kind(SDB_BINARY, len, '+'), 0) << len;
  }
  EXPECT_TRUE(fm_key_seg_ok(SDB_TEXT, 3));
  EXPECT_TRUE(fm_key_seg_ok(SDB_PACKED, 5));
  KDB kdb[2];
  SDB sdb[4];
  EXPECT_EQ(fm_parse_keys("0:4b 4:2b | 6:1b 7:3", kdb, 2, sdb, 4, 0, '+'), 2);
  EXPECT_EQ(fm_parse_keys("0:3b", kdb, 2, sdb, 4, 0, '+'), -1);
  EXPECT_EQ(fm_parse_keys("0:4 | 4:8b", kdb, 2, sdb, 4, 0, '+'), -1);
}

}  // namespace
