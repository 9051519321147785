// The Oracle build's key-range query texts without a server: each case's
// queries in order, each with the values it binds (golden), with the INDEX
// hint and without end constraints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/orio_select.h"
#include "drivers/internal/rsod.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "sqlfile_fixture.h"

namespace {

// A file of a CHAR(4) "a" at 0, a signed INTEGER "b" at 4 and a CHAR(6)
// "c" at 8, Oracle markers (":%d").
struct OrSelFile {
  // The column maps live in this object and are linked by address, so a copy of an OrSelFile would
  // still point at the original's maps.
  sbid id{};
  RsColMap m[3]{};
  OrSelFile() {
    const sqlfile::Field f[3] = {{"a", kElemAlpha, 4}, {"b", kElemBinary, 4, 1, 0, 0, '1'}, {"c", kElemAlpha, 6}};
    const int types[3] = {SQL_CHAR, SQL_INTEGER, SQL_CHAR};
    const int sizes[3] = {4, 10, 6};
    // Offsets and lengths have to agree with the segments in OrKeyDef: a is bytes 0 to 3, b 4 to 7
    // and c 8 to 13, which gives the record length of 14 set below.
    const uint16_t offs[3] = {0, 4, 8};
    std::snprintf(id.tbl_nam, sizeof id.tbl_nam, "t");
    id.num_nulls = '0';
    id.marker_style = 1;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(sqlfile::map_column(&id, &m[i], f[i], types[i], sizes[i], offs[i], uint32_t(i + 1)), 1) << f[i].name;
    m[0].next = &m[1];
    m[1].next = &m[2];
    id.colmap = &m[0];
    id.rec_len = 14;
  }
  ~OrSelFile() {
    // The maps are members, not pool memory, so the list is unhooked before the pool of id is
    // dropped.
    id.colmap = nullptr;
    sb_drop_pool(&id);
  }
};

// Key descriptors for the table in OrSelFile. kdb_sdb points at the object's own array, so the
// object has to stay in place and outlive each KDB copied from it.
struct OrKeyDef {
  KDB kdb{};
  SDB sdb[3]{};
  // (a, b) with b in `b_ord`; with `with_c` (a, b, c).
  explicit OrKeyDef(char b_ord, bool with_c = false) {
    sdb[0] = SDB{1, 0, 4, SDB_TEXT, ' '};
    sdb[1] = SDB{2, 4, 4, SDB_BINARY, uint8_t(b_ord)};
    sdb[2] = SDB{3, 8, 6, SDB_TEXT, ' '};
    // The third segment is filled in either way; only this count decides whether c belongs to the
    // key.
    kdb.kdb_nseg = with_c ? 3 : 2;
    kdb.kdb_ord = '+';
    kdb.kdb_sdb = sdb;
  }
};

// A key value: a (up to 4, blank-padded) then b when `with_b`.
std::vector<uint8_t> or_key(const char* a, int32_t b, bool with_b = true) {
  std::vector<uint8_t> r(with_b ? 8 : 4);
  std::string sa = a;
  // Cuts a longer text to 4 as well as padding a shorter one, so the copy below reads exactly 4
  // bytes.
  sa.resize(4, ' ');
  std::memcpy(r.data(), sa.data(), 4);
  // The cast keeps the bit pattern, so a negative b survives and or_shown reads it back with its
  // sign.
  if (with_b) put_le32(r.data() + 4, uint32_t(b));
  return r;
}

// A key value of (a, b, c).
std::vector<uint8_t> or_key3(const char* a, int32_t b, const char* c) {
  // Gives 4 + 4 + 6 = 14 bytes, the segments following one another without gaps.
  std::vector<uint8_t> r = or_key(a, b);
  std::string sc = c;
  sc.resize(6, ' ');
  r.insert(r.end(), sc.begin(), sc.end());
  return r;
}

// A bound value as the golden shows it; 0xFF bytes as "~".
std::string or_shown(const OrParam& p) {
  std::string s = std::string(p.map->col_nam) + "=";
  if (p.map->elem_type == kElemBinary) return s + std::to_string(int32_t(get_le32(p.value)));
  // The length comes from the parameter, not from a terminator, so padding shows up in the golden:
  // the end value "CD" appears as 'CD~~'.
  std::string v(reinterpret_cast<const char*>(p.value), size_t(p.len));
  for (char& ch : v)
    if (ch == '\xFF') ch = '~';
  return s + "'" + v + "'";
}

// Builds the query tree once, then steps through it. Each successful nxt_query_txt leaves the next
// text in od_mod.cmd_buf and its values in t.params, so both are written out before the next step
// replaces them.
std::string or_run_tree(OrSelFile& f, ARB& arb, const KDB& k, const FSCB* cnst) {
  OrTree t;
  // No golden has this text, so a tree that can't be built fails its case.
  if (!append_where(&f.id, &arb, &k, 0, cnst, &t)) return "failed\n";
  std::string out;
  // The longest golden has three queries; the limit of 10 turns a chain that doesn't end into a
  // mismatch instead of a hang.
  for (int guard = 0; guard < 10 && nxt_query_txt(&f.id, nullptr, &t); ++guard) {
    out += std::string(od_mod.cmd_buf) + "\n";
    for (int i = 0; i < t.nparams; ++i) out += "  " + or_shown(t.params[i]) + "\n";
  }
  return out;
}

class OrSelectText : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    sb_cmd_alloc(od_mod);
  }
  // Both switches are global state in od_mod and would otherwise carry over into later tests of
  // the same process.
  void TearDown() override {
    od_mod.use_index_hints = false;
    od_mod.no_end_constraints = false;
  }
  OrSelFile f_;
  ARB arb_{};
};

TEST_F(OrSelectText, GoldenTrees) {
  const OrKeyDef kAsc('+'), kDesc('-'), kABC('+', true);
  struct Case {
    const char* what;
    uint32_t mod;
    std::vector<uint8_t> beg;
    int cnst;                   // 0 none, 1 type 1 (hi), 3 type 3
    std::vector<uint8_t> end;
    // Read only for a type-1 end, where it becomes hi_opt. With 0x10 the closing comparison is b <
    // 9 instead of b <= 9.
    uint8_t end_opt;
    const OrKeyDef* key;
    bool hints, no_end;
    const char* golden;
  };
  // A range over (a, b) is split so that its queries, run in order, give key order without
  // overlap. From (AB, 5) to (CD, 9) that is the rest of AB (b >= 5), the values of a strictly
  // between, then the start of CD (b <= 9). With AB at both ends one query holds both limits on b.
  // A descending b swaps its comparisons: b <= 5 opens the range and b >= 9 closes it. Markers
  // start again at :1 in each query.
  const Case cases[] = {
      {"from the first record", ARB_FIRST, {}, 0, {}, 0, &kAsc, false, false, "select * from t order by a, b \n"},
      {"from the first record up to an end: the end still closes the range", ARB_FIRST, {}, 1, or_key("CD", 9), 0,
       &kAsc, false, false,
       "select * from t where (a < :1)  order by a, b \n  a='CD  '\n"
       "select * from t where (a = :1 and b <= :2)  order by a, b \n  a='CD  '\n  b=9\n"},
      {"exact: one query", ARB_KEY_AREA | ARB_EXACT, or_key("AB", 5), 0, {}, 0, &kAsc, false, false,
       "select * from t where (a = :1 and b = :2)  order by a, b \n  a='AB  '\n  b=5\n"},
      {"begin only", ARB_KEY_AREA, or_key("AB", 5), 0, {}, 0, &kAsc, false, false,
       "select * from t where (a = :1 and b >= :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1)  order by a, b \n  a='AB  '\n"},
      {"a1 differs from a2: three queries", ARB_KEY_AREA, or_key("AB", 5), 1, or_key("CD", 9), 0, &kAsc, false, false,
       "select * from t where (a = :1 and b >= :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1 and a < :2)  order by a, b \n  a='AB  '\n  a='CD  '\n"
       "select * from t where (a = :1 and b <= :2)  order by a, b \n  a='CD  '\n  b=9\n"},
      {"a1 equals a2: one query, the common prefix once", ARB_KEY_AREA, or_key("AB", 5), 1, or_key("AB", 9), 0, &kAsc,
       false, false, "select * from t where (a = :1 and b >= :2 and b <= :3)  order by a, b \n  a='AB  '\n  b=5\n  b=9\n"},
      {"after the value, before the end", ARB_KEY_AREA | ARB_AFTER, or_key("AB", 5), 1, or_key("CD", 9), 0x10, &kAsc,
       false, false,
       "select * from t where (a = :1 and b > :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1 and a < :2)  order by a, b \n  a='AB  '\n  a='CD  '\n"
       "select * from t where (a = :1 and b < :2)  order by a, b \n  a='CD  '\n  b=9\n"},
      {"a descending segment", ARB_KEY_AREA, or_key("AB", 5), 1, or_key("CD", 9), 0, &kDesc, false, false,
       "select * from t where (a = :1 and b <= :2)  order by a, b desc \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1 and a < :2)  order by a, b desc \n  a='AB  '\n  a='CD  '\n"
       "select * from t where (a = :1 and b >= :2)  order by a, b desc \n  a='CD  '\n  b=9\n"},
      {"a short end value is padded with 0xFF", ARB_KEY_AREA, or_key("AB", 5), 1, std::vector<uint8_t>{'C', 'D'}, 0,
       &kAsc, false, false,
       "select * from t where (a = :1 and b >= :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1 and a <= :2)  order by a, b \n  a='AB  '\n  a='CD~~'\n"},
      {"a type-3 end takes the ARB's flags", ARB_KEY_AREA | ARB_AFTER, or_key("AB", 5), 3, or_key("CD", 9), 0, &kAsc,
       false, false,
       "select * from t where (a = :1 and b > :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1 and a < :2)  order by a, b \n  a='AB  '\n  a='CD  '\n"
       "select * from t where (a = :1 and b < :2)  order by a, b \n  a='CD  '\n  b=9\n"},
      {"three segments, a common first: the prefix written once", ARB_KEY_AREA, or_key3("AB", 5, "X"), 1,
       or_key3("AB", 9, "Y"), 0, &kABC, false, false,
       "select * from t where (a = :1 and b = :2 and c >= :3)  order by a, b, c \n  a='AB  '\n  b=5\n  c='X     '\n"
       "select * from t where (a = :1 and b > :2 and b < :3)  order by a, b, c \n  a='AB  '\n  b=5\n  b=9\n"
       "select * from t where (a = :1 and b = :2 and c <= :3)  order by a, b, c \n  a='AB  '\n  b=9\n  c='Y     '\n"},
      {"three segments from the first record up to an end", ARB_FIRST, {}, 1, or_key3("CD", 9, "Y"), 0, &kABC, false,
       false,
       "select * from t where (a < :1)  order by a, b, c \n  a='CD  '\n"
       "select * from t where (a = :1 and b < :2)  order by a, b, c \n  a='CD  '\n  b=9\n"
       "select * from t where (a = :1 and b = :2 and c <= :3)  order by a, b, c \n  a='CD  '\n  b=9\n  c='Y     '\n"},
      {"the INDEX hint", ARB_KEY_AREA | ARB_EXACT, or_key("AB", 5), 0, {}, 0, &kAsc, true, false,
       "select /*+ INDEX( t t_0 ) */ * from t where (a = :1 and b = :2)  order by a, b \n  a='AB  '\n  b=5\n"},
      {"without end constraints", ARB_KEY_AREA, or_key("AB", 5), 1, or_key("CD", 9), 0, &kAsc, false, true,
       "select * from t where (a = :1 and b >= :2)  order by a, b \n  a='AB  '\n  b=5\n"
       "select * from t where (a > :1)  order by a, b \n  a='AB  '\n"},
  };
  for (const Case& c : cases) {
    // arb_ and r take bare pointers into these copies, which therefore have to live until
    // or_run_tree has returned.
    std::vector<uint8_t> beg = c.beg, end = c.end;
    od_mod.use_index_hints = c.hints;
    od_mod.no_end_constraints = c.no_end;
    // arb_ is shared by the cases, so it is cleared first to keep the last case's flags and key
    // pointer out of this one.
    arb_ = ARB{};
    arb_.arb_mod = c.mod;
    arb_.arb_key = beg.data();
    arb_.arb_key_len = uint16_t(beg.size());
    FSCB r{};
    // A shallow copy: its segments are still those of the case's key.
    KDB end_kdb = c.key->kdb;
    if (c.cnst == 1) {
      r.fscb_type = 1;
      r.hi = end.data();
      r.hi_len = uint16_t(end.size());
      r.hi_opt = c.end_opt;
    } else if (c.cnst == 3) {
      // This form describes the end by a key descriptor and a prefix, and end_opt isn't passed on.
      // The strict b < 9 in its golden comes from ARB_AFTER in arb_mod, which also makes the begin
      // b > 5.
      r.fscb_type = 3;
      r.cache_kdb = &end_kdb;
      r.prefix = end.data();
      r.cache_len = uint16_t(end.size());
    }
    // A case without an end passes null rather than an empty constraint.
    EXPECT_EQ(or_run_tree(f_, arb_, c.key->kdb, c.cnst != 0 ? &r : nullptr), c.golden) << c.what;
  }
}

}  // namespace
