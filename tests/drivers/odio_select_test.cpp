// The SELECT texts of key-range query chains without a server: each case's
// queries in order, each with the values it binds (golden), the SQL Server
// hints, the marker styles and the rewriting of NULL comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/odio_rid.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/rsod.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "sqlfile_fixture.h"

namespace {

using sqlfile::Field;

// A file of four columns: a CHAR(4) at 0, a signed INTEGER at 4, a
// DECIMAL(5,0) at 8, a CHAR(6) at 11 and a binary Gregorian date and time
// at 17 (CC to SS), mapped as the map builder maps them.
struct SelFile {
  sbid id{};
  RsColMap m[5]{};
  RsDsn dsn{};
  RsConn conn{};
  RsConnect c{};
  SelFile() {
    const Field f[5] = {{"a", kElemAlpha, 4},
                        {"b", kElemBinary, 4, 1, 0, 0, '1'},
                        {"p", kElemPacked, 3, 1, 5, 0},
                        {"c", kElemAlpha, 6},
                        {"d", kElemDateBg, 8, 1, PART_CC, PART_SS, ' ', "0807060504030201"}};
    const int types[5] = {SQL_CHAR, SQL_INTEGER, SQL_DECIMAL, SQL_CHAR, SQL_TYPE_TIMESTAMP};
    const int sizes[5] = {4, 10, 5, 6, 19};
    const uint16_t offs[5] = {0, 4, 8, 11, 17};
    std::snprintf(id.tbl_nam, sizeof id.tbl_nam, "t");
    id.num_nulls = '0';
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(sqlfile::map_column(&id, &m[i], f[i], types[i], sizes[i], offs[i], uint32_t(i + 1)), 1) << f[i].name;
      if (i > 0) m[i - 1].next = &m[i];
    }
    id.colmap = &m[0];
    id.rec_len = 25;
    dsn.srvr_type = SRVR_TYPE_POSTGRESQL;
    conn.dsn = &dsn;
    c.conn = &conn;
  }
  ~SelFile() {
    id.colmap = nullptr;
    sb_drop_pool(&id);
  }
};

struct KeyDef {
  KDB kdb{};
  SDB sdb[4]{};
  // Segments as (offset, length, order).
  KeyDef(std::initializer_list<SDB> segs, char ord = '+') {
    int i = 0;
    for (const SDB& s : segs) sdb[i++] = s;
    kdb.kdb_nseg = uint8_t(i);
    kdb.kdb_ord = uint8_t(ord);
    kdb.kdb_sdb = sdb;
  }
};

// A bound value as the golden shows it: the column, "=", the converted
// text or the raw integer.
std::string sel_shown(const SbParam& p) {
  std::string s = std::string(p.map->col_nam) + "=";
  if (p.ind->len == SQL_NULL_DATA) return s + "NULL";
  if (p.map->bind_len == 0) return s + std::to_string(int32_t(get_le32(p.value)));
  if (p.ind->len == SQL_NTS) return s + "'" + reinterpret_cast<const char*>(p.value) + "'";
  return s + "'" + std::string(reinterpret_cast<const char*>(p.value), size_t(p.ind->len)) + "'";
}

// Every query of the chain: its text, then its values in binding order.
std::string sel_run_chain(SelFile& f, ARB& arb, const KeyDef& k, const FSCB* cnst, const uint8_t* fld_list = nullptr) {
  SbChain ch;
  if (!make_query_chain(&f.id, &arb, &k.kdb, 0, cnst, &ch)) return "failed\n";
  std::string out;
  while (nxt_query_txt2(&f.id, &f.c, fld_list, &ch)) {
    out += std::string(od_mod.cmd_buf) + "\n";
    for (int i = 0; i < ch.nparams; ++i) out += "  " + sel_shown(ch.params[i]) + "\n";
  }
  return out;
}

// A positive packed value of 3 bytes (5 digits) with the session's sign.
void sel_packed(uint8_t* p, int v) {
  const int d[5] = {v / 10000 % 10, v / 1000 % 10, v / 100 % 10, v / 10 % 10, v % 10};
  p[0] = uint8_t(d[0] << 4 | d[1]);
  p[1] = uint8_t(d[2] << 4 | d[3]);
  p[2] = uint8_t(d[4] << 4 | (com->com_pd_one[7] & 0x0F));
}

// A record of the file: a, b, p (digits), c.
std::vector<uint8_t> sel_record(const char* a, int32_t b, int64_t p, const char* c) {
  std::vector<uint8_t> r(25, 0);
  std::string sa = a, sc = c;
  sa.resize(4, ' ');
  sc.resize(6, ' ');
  std::memcpy(r.data(), sa.data(), 4);
  put_le32(r.data() + 4, uint32_t(b));
  sel_packed(r.data() + 8, int(p));
  std::memcpy(r.data() + 11, sc.data(), 6);
  return r;
}

// A key value of a (4) and b (4).
std::vector<uint8_t> sel_key_ab(const char* a, int32_t b) {
  std::vector<uint8_t> r(8);
  std::string sa = a;
  sa.resize(4, ' ');
  std::memcpy(r.data(), sa.data(), 4);
  put_le32(r.data() + 4, uint32_t(b));
  return r;
}

FSCB sel_range_to(std::vector<uint8_t>& hi, uint8_t hi_opt) {
  FSCB c{};
  c.fscb_type = 1;
  c.hi = hi.data();
  c.hi_len = uint16_t(hi.size());
  c.hi_opt = hi_opt;
  return c;
}

class SelectText : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();  // the session's packed signs
    sb_cmd_alloc(od_mod);
  }
  SelFile f_;
  ARB arb_{};
};

// The key (a, b), ascending; the same with b descending.
const KeyDef kAB({{1, 0, 4, SDB_TEXT, ' '}, {2, 4, 4, SDB_BINARY, ' '}});
const KeyDef kABdesc({{1, 0, 4, SDB_TEXT, ' '}, {2, 4, 4, SDB_BINARY, '-'}});

TEST_F(SelectText, GoldenChains) {
  struct Case {
    const char* what;
    uint32_t mod;
    std::vector<uint8_t> beg;
    std::vector<uint8_t> end;  // empty: no constraint
    uint8_t end_opt;
    const KeyDef* key;
    const char* golden;
  };
  const Case cases[] = {
      {"from the first record", ARB_FIRST, {}, {}, 0, &kAB, "SELECT * FROM t order by a, b \n"},
      {"exact", ARB_KEY_AREA | ARB_EXACT, sel_key_ab("AB", 5), {}, 0, &kAB,
       "SELECT * FROM t where( a = ? and b = ? ) order by a, b \n  a='AB'\n  b=5\n"},
      {"a1 differs from a2: three queries", ARB_KEY_AREA, sel_key_ab("AB", 5), sel_key_ab("CD", 9), 0, &kAB,
       "SELECT * FROM t where( a = ? and b >= ? ) order by a, b \n  a='AB'\n  b=5\n"
       "SELECT * FROM t where( a > ? ) and ( a < ? ) order by a, b \n  a='AB'\n  a='CD'\n"
       "SELECT * FROM t where( a = ? and b <= ? ) order by a, b \n  a='CD'\n  b=9\n"},
      {"a1 equals a2: one query", ARB_KEY_AREA, sel_key_ab("AB", 5), sel_key_ab("AB", 9), 0, &kAB,
       "SELECT * FROM t where( a = ?) and ( b >= ? ) and ( b <= ? ) order by a, b \n  a='AB'\n  b=5\n  b=9\n"},
      {"after the value, up to before the end", ARB_KEY_AREA | ARB_AFTER, sel_key_ab("AB", 5), sel_key_ab("CD", 9), 0x10,
       &kAB,
       "SELECT * FROM t where( a = ? and b > ? ) order by a, b \n  a='AB'\n  b=5\n"
       "SELECT * FROM t where( a > ? ) and ( a < ? ) order by a, b \n  a='AB'\n  a='CD'\n"
       "SELECT * FROM t where( a = ? and b < ? ) order by a, b \n  a='CD'\n  b=9\n"},
      {"a descending segment", ARB_KEY_AREA, sel_key_ab("AB", 5), sel_key_ab("CD", 9), 0, &kABdesc,
       "SELECT * FROM t where( a = ? and b <= ? ) order by a, b desc \n  a='AB'\n  b=5\n"
       "SELECT * FROM t where( a > ? ) and ( a < ? ) order by a, b desc \n  a='AB'\n  a='CD'\n"
       "SELECT * FROM t where( a = ? and b >= ? ) order by a, b desc \n  a='CD'\n  b=9\n"},
      {"a partial key value: the first segment only", ARB_KEY_AREA, std::vector<uint8_t>{'A', 'B', ' ', ' '}, {}, 0,
       &kAB, "SELECT * FROM t where( a >= ? ) order by a, b \n  a='AB'\n"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> beg = c.beg, end = c.end;
    arb_.arb_mod = c.mod;
    arb_.arb_key = beg.data();
    arb_.arb_key_len = uint16_t(beg.size());
    FSCB r = sel_range_to(end, c.end_opt);
    EXPECT_EQ(sel_run_chain(f_, arb_, *c.key, end.empty() ? nullptr : &r), c.golden) << c.what;
  }
}

// A record value cut by the last significant byte inside the second
// segment compares only the bytes up to it (the begin value unpadded); a
// packed segment travels as its digits; an end of a type-3 constraint is
// up to and including.
TEST_F(SelectText, PartialKeysPackedSegmentsAndTypeThreeEnds) {
  const KeyDef kAC({{1, 0, 4, SDB_TEXT, ' '}, {4, 11, 6, SDB_TEXT, ' '}});
  std::vector<uint8_t> rec = sel_record("AB", 0, 0, "XYZ");
  arb_.arb_mod = 0;
  arb_.arb_rec = rec.data();
  arb_.arb_partial = rec.data() + 12;
  EXPECT_EQ(sel_run_chain(f_, arb_, kAC, nullptr),
            "SELECT * FROM t where( a = ? and c >= ? ) order by a, c \n  a='AB'\n  c='XY'\n"
            "SELECT * FROM t where( a > ? ) order by a, c \n  a='AB'\n");
  EXPECT_EQ(lsb_to_len(&arb_, &kAC.kdb), 6);
  arb_.arb_partial = nullptr;
  EXPECT_EQ(lsb_to_len(&arb_, &kAC.kdb), 10);

  const KeyDef kP({{3, 8, 3, SDB_PACKED, ' '}, {2, 4, 4, SDB_BINARY, '-'}});
  std::vector<uint8_t> rec2 = sel_record("", -7, 1234, "");
  std::vector<uint8_t> end(7);
  sel_packed(end.data(), 2000);
  put_le32(end.data() + 3, uint32_t(-100));
  KDB end_kdb = kP.kdb;
  FSCB t3{};
  t3.fscb_type = 3;
  t3.cache_kdb = &end_kdb;
  t3.prefix = end.data();
  t3.cache_len = 7;
  arb_.arb_rec = rec2.data();
  EXPECT_EQ(sel_run_chain(f_, arb_, kP, &t3),
            "SELECT * FROM t where( p = ? and b <= ? ) order by p, b desc \n  p='1234'\n  b=-7\n"
            "SELECT * FROM t where( p > ? ) and ( p < ? ) order by p, b desc \n  p='1234'\n  p='2000'\n"
            "SELECT * FROM t where( p = ? and b >= ? ) order by p, b desc \n  p='2000'\n  b=-100\n");
}

// A binary Gregorian date and time key is one column over two segments:
// one term, one ORDER BY column, the value sent as a timestamp.
TEST_F(SelectText, BinaryGregorianDateKeyIsOneColumn) {
  const KeyDef kD({{5, 17, 4, SDB_BINARY, ' '}, {5, 21, 4, SDB_BINARY, ' '}});
  std::vector<uint8_t> rec(25, ' ');
  date_desc d = f_.m[4].date_desc->d;
  d.val = rec.data() + 17;
  d.len = 8;
  dpart(&d, PART_CC) = 20;
  dpart(&d, PART_YY) = 24;
  dpart(&d, PART_MM) = 2;
  dpart(&d, PART_DD) = 29;
  dpart(&d, PART_HH) = 13;
  dpart(&d, PART_MN) = 5;
  dpart(&d, PART_SS) = 9;
  ASSERT_EQ(cv_ston_date(&d), 1);
  arb_.arb_mod = ARB_EXACT;
  arb_.arb_rec = rec.data();
  const std::string out = sel_run_chain(f_, arb_, kD, nullptr);
  EXPECT_EQ(out.substr(0, out.find('\n')), "SELECT * FROM t where( d = ? ) order by d ");
  EXPECT_NE(out.find("d="), std::string::npos) << out;
}

// Marker styles 0 to 3 and a field list (its columns, then the
// row-identity columns not in it).
TEST_F(SelectText, MarkerStylesAndTheFieldList) {
  std::vector<uint8_t> beg = sel_key_ab("AB", 5);
  arb_.arb_mod = ARB_KEY_AREA | ARB_EXACT;
  arb_.arb_key = beg.data();
  arb_.arb_key_len = 8;
  const char* golden[4] = {"where( a = ? and b = ? )", "where( a = :1 and b = :2 )",
                           "where( a = :a1 and b = :a2 )", "where( a = :a_a_1 and b = :a_b_2 )"};
  for (uint32_t style = 0; style < 4; ++style) {
    f_.id.marker_style = style;
    const std::string out = sel_run_chain(f_, arb_, kAB, nullptr);
    EXPECT_NE(out.find(golden[style]), std::string::npos) << style << ": " << out;
  }
  f_.id.marker_style = 0;
  f_.id.ridmap = &f_.m[0];
  f_.m[0].rid_next = &f_.m[1];
  uint8_t list[12] = {};
  put_le16(list, 8);
  put_le16(list + 2, 3);
  put_le16(list + 4, 4);
  put_le16(list + 6, 4);
  const std::string out = sel_run_chain(f_, arb_, kAB, nullptr, list);
  EXPECT_EQ(out.substr(0, out.find(" where")), "SELECT p,b,a FROM t");
}

// SQL Server's hints: version 10 and below FASTFIRSTROW, above it a dirty
// read hint only when asked and " OPTION (FAST 1)"; the select hint
// follows the table and its hints in every query.
TEST_F(SelectText, SqlServerHintsAndTheSelectHint) {
  f_.id.srvr_type = SRVR_TYPE_SQL_SERVER;
  f_.dsn.srvr_type = SRVR_TYPE_SQL_SERVER;
  struct Case {
    uint32_t ver;
    char dirty;
    const char* golden;
  } cases[] = {
      {10, ' ', "SELECT * FROM t WITH (FASTFIRSTROW)  order by a, b "},
      {10, '1', "SELECT * FROM t WITH (FASTFIRSTROW, READUNCOMMITTED)  order by a, b "},
      {11, ' ', "SELECT * FROM t order by a, b  OPTION (FAST 1)"},
      {11, '1', "SELECT * FROM t WITH (READUNCOMMITTED)  order by a, b  OPTION (FAST 1)"},
  };
  arb_.arb_mod = ARB_FIRST;
  for (const Case& c : cases) {
    f_.dsn.dbms_ver = c.ver;
    f_.id.dirty_read = c.dirty;
    EXPECT_EQ(sel_run_chain(f_, arb_, kAB, nullptr), std::string(c.golden) + "\n") << c.ver << c.dirty;
  }
  sb_cmd_reset(od_mod);
  f_.dsn.dbms_ver = 11;
  f_.id.dirty_read = ' ';
  addLockHints(&f_.id, &f_.c, 1);
  EXPECT_STREQ(od_mod.cmd_buf, " WITH (UPDLOCK) ");
  f_.dsn.dbms_ver = 10;
  sb_cmd_reset(od_mod);
  addLockHints(&f_.id, &f_.c, 1);
  EXPECT_STREQ(od_mod.cmd_buf, " WITH (UPDLOCK, FASTFIRSTROW) ");

  f_.id.srvr_type = SRVR_TYPE_POSTGRESQL;
  f_.id.select_hint = "/* hint */";
  std::vector<uint8_t> beg = sel_key_ab("AB", 5), end = sel_key_ab("CD", 9);
  arb_.arb_mod = ARB_KEY_AREA;
  arb_.arb_key = beg.data();
  arb_.arb_key_len = 8;
  FSCB r = sel_range_to(end, 0);
  const std::string out = sel_run_chain(f_, arb_, kAB, &r);
  size_t n = 0;
  for (size_t at = out.find("FROM t /* hint */ where("); at != std::string::npos;
       at = out.find("FROM t /* hint */ where(", at + 1))
    ++n;
  EXPECT_EQ(n, 3u) << out;
}

TEST(SelectFixupNulls, ComparisonsWithNull) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"where( a = NULL and b >= ? )", "where( a IS NULL and b >= ? )"},
      {"where( a < NULL )", "where( a IS NOT NULL )"},
      {"where( a > NULL)", "where( a IS NOT NULL)"},
      {"where( a =NULL )", "where( a =NULL )"},
      {"where( a = NULLX )", "where( a = NULLX )"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixup_nulls(c.in), c.out) << c.in;
}

}  // namespace

// ---------------------------------------------------------------- INSERT, UPDATE and DELETE texts

#include "drivers/internal/odio_write.h"

namespace {

// The file of SelectText with a and b its row identity (b nullable).
class WriteText : public SelectText {
 protected:
  void SetUp() override {
    SelectText::SetUp();
    f_.id.ridmap = &f_.m[0];
    f_.m[0].rid_next = &f_.m[1];
    f_.m[1].rid_next = nullptr;
    f_.m[1].nullable = 1;
  }
};

TEST_F(WriteText, InsertUpdateDeleteAndTheSingletonWhere) {
  build_insert_text(&f_.id, &f_.c, nullptr);
  EXPECT_STREQ(od_mod.cmd_buf, "insert into t values ( ?, ?, ?, ?, ? )");
  uint8_t list[12] = {};
  put_le16(list, 4);
  put_le16(list + 2, 4);
  put_le16(list + 4, 11);
  put_le16(list + 6, 6);
  build_insert_text(&f_.id, &f_.c, list);
  EXPECT_STREQ(od_mod.cmd_buf, "insert into t  ( b, c ) values ( ?, ? )");
  f_.id.srvr_rowid = 1;
  const char* returning[3] = {" returning a into ?", " returning a into :3", " returning a into :a3"};
  for (uint32_t style = 0; style < 3; ++style) {
    f_.id.marker_style = style;
    build_insert_text(&f_.id, &f_.c, list);
    EXPECT_EQ(std::string(od_mod.cmd_buf).substr(std::strlen("insert into t  ( b, c ) values ( ")),
              std::string(style == 0 ? "?, ? )" : style == 1 ? ":1, :2 )" : ":a1, :a2 )") + returning[style]);
  }
  f_.id.srvr_rowid = 0;
  f_.id.marker_style = 0;

  EXPECT_EQ(buildUpdateStatement(list, &f_.id), 2);
  EXPECT_STREQ(od_mod.cmd_buf, "UPDATE t set b = ?, c = ? ");
  std::string where;
  EXPECT_EQ(buildSingletonWhereClause(&where, rid_get_enum(&f_.id), &f_.id, 3), 5);
  EXPECT_EQ(where, "WHERE ((a = ?) AND (b = ? OR (b IS NULL AND ? IS NULL) ))");
  f_.id.marker_style = 1;
  where.clear();
  buildSingletonWhereClause(&where, rid_get_enum(&f_.id), &f_.id, 3);
  EXPECT_EQ(where, "WHERE ((a = :3) AND (b = :4 OR (b IS NULL AND :4 IS NULL) ))") << "both markers one number";
  f_.id.marker_style = 0;
  f_.id.srvr_type = SRVR_TYPE_POSTGRESQL;
  where.clear();
  buildSingletonWhereClause(&where, rid_get_enum(&f_.id), &f_.id, 1);
  EXPECT_EQ(where, "WHERE ((a = ?) AND (b = ? OR (b IS NULL AND CAST(? AS text) IS NULL) ))")
      << "PostgreSQL types the marker of the IS NULL test";
  f_.id.srvr_type = SRVR_TYPE_MYSQL;
  build_delete_text(&f_.id);
  EXPECT_STREQ(od_mod.cmd_buf, "DELETE FROM t WHERE ((a = ?) AND (b = ? OR (b IS NULL AND ? IS NULL) ))");
}

// The insert is kept while the field list is the same pairs in the same
// order; another list or none asks for a new one.
// The Oracle build names the row by markers, never by literal values:
// kind 1 adds nothing, kind 2 the identity columns, kind 3 the row id.
TEST_F(WriteText, OracleRowIdentityTexts) {
  f_.id.build = SB_BUILD_ORACLE;
  struct Case {
    uint32_t kind, style;
    int first, next;
    const char* text;
  } const cases[] = {
      {RID_STARTED, 2, 1, 1, ""},
      {RID_KEYS, 2, 1, 3, " where ( a = :a1 and b = :a2 )"},
      {RID_KEYS, 1, 4, 6, " where ( a = :4 and b = :5 )"},
      {RID_ROWID, 2, 1, 2, " where ( rowid = :a1 )"},
      {RID_ROWID, 1, 3, 4, " where ( rowid = :3 )"},
  };
  for (const Case& k : cases) {
    f_.id.marker_style = k.style;
    std::string out;
    EXPECT_EQ(append_rid(&out, &f_.id, k.kind, k.first), k.next) << k.kind;
    EXPECT_EQ(out, k.text) << k.kind << " style " << k.style;
  }
  f_.id.marker_style = 2;
  build_delete_text(&f_.id);
  EXPECT_STREQ(od_mod.cmd_buf, "delete from t  where ( a = :a1 and b = :a2 )");
  f_.id.srvr_rowid = 1;
  build_delete_text(&f_.id);
  EXPECT_STREQ(od_mod.cmd_buf, "delete from t  where ( rowid = :a1 )");
  f_.id.srvr_rowid = 0;
  f_.id.marker_style = 0;
  f_.id.build = SB_BUILD_ODBC;
}

TEST_F(WriteText, TheInsertIsReusedWhileTheListIsTheSame) {
  uint8_t a[12] = {}, b[12] = {};
  put_le16(a, 4);
  put_le16(a + 2, 4);
  put_le16(b, 4);
  put_le16(b + 2, 4);
  const std::vector<uint8_t> kept = copy_grp_map(a);
  EXPECT_TRUE(can_reuse_connection(&f_.c, kept, b));
  put_le16(b + 4, 11);
  put_le16(b + 6, 6);
  EXPECT_FALSE(can_reuse_connection(&f_.c, kept, b));
  EXPECT_FALSE(can_reuse_connection(&f_.c, kept, nullptr));
  EXPECT_TRUE(can_reuse_connection(&f_.c, copy_grp_map(nullptr), nullptr));
  EXPECT_FALSE(can_reuse_connection(nullptr, kept, a));
}

// Parameter sets: layout 0 takes each value at its record offset, layout 1
// the identity bytes one after another; a converted value goes to the
// set's buffer, a binary one is the source's own bytes; another layout
// says so.
TEST_F(WriteText, ParameterSetsByLayout) {
  std::vector<uint8_t> rec = sel_record("AB", 42, 0, "");
  SbParamSet set;
  makeParamSet(&set, rid_get_enum(&f_.id), rec.data(), 0);
  convertParamsToODBCForm(&set, &f_.id);
  int len = 0;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(paramGetSource(&set, 0, &len)), size_t(set.ind[0].len)), "AB");
  EXPECT_EQ(paramGetSource(&set, 1, &len), rec.data() + 4);
  EXPECT_EQ(set.ind[1].len, 4);

  std::vector<uint8_t> ident = {'C', 'D', ' ', ' ', 7, 0, 0, 0};
  makeParamSet(&set, rid_get_enum(&f_.id), ident.data(), 1);
  convertParamsToODBCForm(&set, &f_.id);
  resetParamSet(&set);
  uint8_t* v0 = paramGetSource(&set, 0, &len);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v0), size_t(set.ind[0].len)), "CD");
  EXPECT_EQ(paramGetSource(&set, 1, &len), ident.data() + 4);

  set.layout = 2;
  EXPECT_EQ(paramGetSource(&set, 0, &len), nullptr);
  EXPECT_NE(std::string(la_sys_err_text()).find("unexpected sourceLayout value (2)"), std::string::npos);
}

}  // namespace
