// The Oracle adaptor's table definitions, value binding and dates, and the
// quick restructure, over the OCI stand-in where a statement runs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "sqlfile_fixture.h"
#include "support/tempdir.h"

namespace {

using sqlfile::Field;

// The parameter marker style of the module ("%d" 1, "a%d" 2).
void rsor_st_for_case(uint32_t markers) { rsor::rsor_st.param_marker_type = markers; }

// One constant feeds both the account created in the OCI library and the control value handed to
// the adaptor, so the two cannot differ.
constexpr const char* kOrDdlPwd = "Secret-55";

// Each test gets its own directory, its own sbid and an environment that points the adaptor at
// them. SetUp does not log on: a test that only builds text or maps works straight away, while one
// that runs statements must call logon() first.
class OrDdl : public testing::Test {
 protected:
  void SetUp() override {
    // The adaptor keeps process-wide state such as rsor_st, which tests change directly, so it is
    // reset before the environment for this test is laid down.
    rsor_reset_for_tests();
    setenv("KIVO_OCI_DIR", "", 1);
    setenv("KIVO_OCI_LIBS", "", 1);
    setenv("KIVO_OCI_LIB", KIVO_OCI_STANDIN_LIB, 1);
    setenv("KIVO_OCI_DATA", dir_.path().c_str(), 1);
    setenv("KIVO_SQL_CMD", dir_.file("sql.log").c_str(), 1);
    setenv("KIVO_DBG_CODE", "0xFFFFFFFF", 1);
    id_ = std::make_unique<sbid>();
    std::strcpy(id_->tbl_nam, "orders");
    // These flags are characters, not numbers: '0' is off and '1' is on, so a plain 0 or 1 would
    // be a different value.
    id_->num_nulls = '0';
    id_->varchar_flag = '0';
  }
  void TearDown() override {
    rsor_reset_for_tests();
    // The list also holds variables that only single tests set, so that their settings do not
    // carry over into the next test. A test that sets a new variable should add it here or, as is
    // done with KIVO_OCI_FAIL, clear it itself.
    for (const char* v : {"KIVO_OCI_DIR", "KIVO_OCI_LIBS", "KIVO_OCI_LIB", "KIVO_OCI_DATA", "KIVO_SQL_CMD",
                          "KIVO_DBG_CODE", "KIVO_RDBMS_NDK", "KIVO_ORACLE_USE_ROWID", "KIVO_NUMBER_PARAMS",
                          "KIVO_RESTRUCT_LOG"})
      unsetenv(v);
  }
  // Logs on to the stand-in's service "orcl".
  void logon() {
    // This is the same path that KIVO_OCI_LIB names. dlopen gives one loaded copy per library in a
    // process, so an account set through this handle is in the copy that the adaptor loads from
    // that path.
    void* h = dlopen(KIVO_OCI_STANDIN_LIB, RTLD_NOW);
    ASSERT_NE(h, nullptr);
    using SetUser = int (*)(const char*, const char*, const char*, const char**);
    auto fn = reinterpret_cast<SetUser>(dlsym(h, "KivoOciSetUser"));
    const char* why = nullptr;
    // The ASSERT macros need a function that returns void, and a failure here leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(fn("orcl", "scott", kOrDdlPwd, &why), 0) << why;
    // Codes 2, 5 and 6 carry the service, the user and the password, each with its length without
    // the terminator. They must be set before rs_prepare, which logs on with them.
    rsor::rs_set_ctl(id_.get(), 2, "orcl", 4);
    rsor::rs_set_ctl(id_.get(), 5, "scott", 5);
    rsor::rs_set_ctl(id_.get(), 6, kOrDdlPwd, int(std::strlen(kOrDdlPwd)));
    uint32_t st = 0;
    ASSERT_EQ(rsor::rs_prepare(&st, id_.get()), 1) << la_sys_err_text();
  }
  // Runs one statement on a borrowed connection and gives back the adaptor's answer, 1 for
  // success. The connection is released before the answer is returned, so a failing ASSERT in the
  // caller cannot leave it taken.
  int run(const std::string& text) {
    rsor::OrConnect* c = rsor::rs_logged_get_connect(id_.get(), __LINE__);
    int r = rsor::rs_exec_ex(c, text.c_str(), 1);
    rsor::rs_logged_free_connect(c, __LINE__);
    return r;
  }
  // One value of the stand-in's database, read with SQLite itself.
  std::string query(const std::string& sql) {
    // This is a second, read-only connection to the database file, so it sees only what has been
    // committed; tests commit row changes before they call it. Only the first column is read, and
    // rows are joined with "|". A failed open or prepare gives an empty string, which then fails
    // the caller's comparison.
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(dir_.file("orcl.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK) {
        while (sqlite3_step(q) == SQLITE_ROW) {
          if (!out.empty()) out += "|";
          // SQLite returns a null pointer for an SQL NULL, and "<null>" keeps that apart from an
          // empty text.
          const unsigned char* t = sqlite3_column_text(q, 0);
          out += t != nullptr ? reinterpret_cast<const char*>(t) : "<null>";
        }
      }
      // The statement must be finalized before the close, since sqlite3_close refuses a connection
      // with open statements. Both calls accept a null pointer, which covers a failed open or
      // prepare.
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
  }
  // It resets the adaptor and the file layer before it reads the log, so call it after the last
  // statement of a test.
  std::string sql_log() {
    rsor_reset_for_tests();
    odio_reset_for_tests();
    return read_file(dir_.file("sql.log"));
  }
  // TearDown runs before the members are destroyed, so the directory still exists while the
  // adaptor is being reset.
  TempDir dir_;
  std::unique_ptr<sbid> id_;
};

// The column clause of each field: key 0 on "ord", key 1 on "due".
std::vector<Field> or_ddl_fields() {
  // The order matters, because or_ddl_clauses adds up the offsets from it and defines its keys on
  // the first two entries, with their sizes 6 and 8. For a packed field the last two numbers are
  // the digits before and after the decimal point: 7 and 2 give numeric(9,2).
  return {
      {"ord", kElemAlpha, 6},
      {"due", kElemDateBg, 8, 1, PART_CC, PART_SS, ' ', "08070605040302"},
      {"code", kElemAlpha, 5},
      {"text", kElemAlpha, 6},
      {"memo", kElemAlpha, 5000},
      {"day", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"},
      {"b1", kElemBinary, 1},
      {"b2", kElemBinary, 2},
      {"b4", kElemBinary, 4},
      {"amt", kElemPacked, 5, 1, 7, 2},
      {"nc", kElemAlphaNc, 4},
  };
}

// Builds the column clause of every field in turn and returns one "name:clause" line for each. A
// null ndk removes KIVO_RDBMS_NDK, so a call without it is not affected by the value an earlier
// call set.
std::string or_ddl_clauses(sbid* id, const char* ndk) {
  if (ndk != nullptr) {
    setenv("KIVO_RDBMS_NDK", ndk, 1);
  } else {
    unsetenv("KIVO_RDBMS_NDK");
  }
  const std::vector<Field> fields = or_ddl_fields();
  const StructFile sf = sqlfile::structure("ORDERS", fields, {{1, 6}, {2, 8}}, {});
  std::string out;
  uint16_t off = 0;
  for (const Field& f : fields) {
    std::vector<uint8_t> e = sqlfile::elem_record(f, "ORDERS", off, 0);
    // The step is the size of one occurrence, so a repeating field added to the list would need
    // its size multiplied here.
    off = uint16_t(off + f.size);
    char buf[200] = {};
    // The buffer is zeroed and its stated capacity is one byte short, so the text stays terminated
    // even when it is filled.
    SbOut o{buf, sizeof buf - 1, 0};
    // The null last argument means there is no field map entry, so the type comes from the element
    // and the keys alone.
    const int ok = rsor::rs_bld_col(id, nullptr, &sf, e.data(), &o, nullptr);
    // Clauses start with a blank of their own, which is why the refusal text does too.
    out += std::string(f.name) + ":" + (ok ? std::string(buf) : " refused") + "\n";
  }
  return out;
}

TEST_F(OrDdl, ColumnClausesGolden) {
  // "ord" and "text" are both 6 bytes, yet the key stays char and the other becomes varchar;
  // "code", at 5 bytes, stays char without being a key. Key columns are not null and the rest
  // allow null. "nc" is refused without stopping the loop. The two blanks after numeric(9,2) are
  // part of the expected text.
  EXPECT_EQ(or_ddl_clauses(id_.get(), nullptr),
            "ord: char(6) not null\n"
            "due: varchar(14) not null\n"
            "code: char(5) null\n"
            "text: varchar(6) null\n"
            "memo: clob null\n"
            "day: varchar(8) null\n"
            "b1: number(3,0) null\n"
            "b2: number(5,0) null\n"
            "b4: number(10,0) null\n"
            "amt: numeric(9,2)  null\n"
            "nc: refused\n");
  // Giving the variable a date text turns "due" from varchar(14) into a real date column, still
  // not null because it is a key.
  const std::string ndk = or_ddl_clauses(id_.get(), "00000000000000");
  EXPECT_NE(ndk.find("due: date not null\n"), std::string::npos) << ndk;
  // The word NULL means that a null date is stored as an SQL NULL, so even the key column has to
  // allow null.
  const std::string ndk_null = or_ddl_clauses(id_.get(), "NULL");
  EXPECT_NE(ndk_null.find("due: date null\n"), std::string::npos) << ndk_null;
  // The varchar flag and the no-numeric-nulls flag.
  id_->varchar_flag = '1';
  // With this flag numeric columns become not null although they are in no key, as b2 shows. The
  // varchar flag reaches key columns too, so "ord" changes from char to varchar.
  id_->num_nulls = '1';
  const std::string flags = or_ddl_clauses(id_.get(), nullptr);
  EXPECT_NE(flags.find("ord: varchar(6) not null\n"), std::string::npos) << flags;
  EXPECT_NE(flags.find("code: varchar(5) null\n"), std::string::npos) << flags;
  EXPECT_NE(flags.find("b2: number(5,0) not null\n"), std::string::npos) << flags;
}

// FLDMAP types: the named ones, a template of the five keywords, and the
// refusals (a type that does not fit the field, a template word the Oracle
// build does not know, a text that could change the statement).
TEST_F(OrDdl, FldmapTypesTable) {
  // The first character of clause decides what a case expects: a leading blank marks a column
  // clause, anything else a fragment of the error message. The null flag gives "not null" for '0'
  // and "null" for '1' or a blank. Precision is the sum of both digit counts, so a packed field
  // with 5 and 2 gives number(7,2).
  struct {
    Field f;
    const char* type;
    char null_flag;
    const char* clause;  // or the message for a refusal
  } cases[] = {
      {{"a", kElemAlpha, 12}, "VARCHAR", ' ', " VARCHAR(12) null"},
      {{"d", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"}, "date", '1', " date null"},
      {{"n", kElemPacked, 4, 1, 5, 2}, "number", '0', " number(7,2) not null"},
      {{"t", kElemPacked, 4, 1, 5, 2}, "decimal($(precision),$(scale))", ' ', " decimal(7,2) null"},
      {{"x", kElemAlpha, 4}, "number", ' ', "\"number\" is an invalid data type for x"},
      {{"y", kElemAlpha, 4}, "char($(offset))", ' ', "Unrecognized clause at $(offset))"},
      {{"z", kElemAlpha, 4}, "char(4) default 'x'", ' ', "\"char(4) default 'x'\" is an invalid data type"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> e = sqlfile::elem_record(c.f, "ORDERS", 0, 0);
    // The entry is blank-filled, with the type text at offset 98 and the null flag at 158. The
    // type is copied without its terminator, so the blanks after it mark its end.
    std::vector<uint8_t> fm(160, ' ');
    std::memcpy(fm.data() + 98, c.type, std::strlen(c.type));
    fm[158] = uint8_t(c.null_flag);
    char buf[200] = {};
    SbOut o{buf, sizeof buf - 1, 0};
    // Resets the error text, so that the message of an earlier refusal cannot satisfy this case.
    la_sys_err("");
    const int ok = rsor::rs_bld_col(id_.get(), nullptr, nullptr, e.data(), &o, fm.data());
    if (c.clause[0] == ' ') {
      EXPECT_EQ(ok, 1) << c.type;
      EXPECT_STREQ(buf, c.clause);
    } else {
      EXPECT_EQ(ok, 0) << c.type;
      EXPECT_NE(std::string(la_sys_err_text()).find(c.clause), std::string::npos) << la_sys_err_text();
    }
  }
}

// The tablespace stands in front of the storage parentheses and every other setting inside them,
// in index order. "unlimited" is accepted for maxextents (index 5) but refused for minextents
// (index 4), and a value with characters that could end the clause is refused as a whole.
TEST_F(OrDdl, StorageClausesTable) {
  struct {
    std::vector<std::pair<int, const char*>> set;  // storage index, text
    int result;
    const char* text;  // the appended text, or the message
  } cases[] = {
      {{}, 1, ""},
      {{{0, "users"}}, 1, "tablespace users "},
      {{{1, "64K"}}, 1, "storage( initial 64K )"},
      {{{0, "users"}, {1, "1M"}, {5, "unlimited"}, {9, "2"}, {11, "255"}}, 1,
       "tablespace users storage( initial 1M maxextents unlimited free_group 2 maxtrans 255 )"},
      {{{0, "users; drop table x"}}, 0, "Invalid tablespace value"},
      {{{2, "10 ) tablespace x"}}, 0, "Invalid next value"},
      {{{4, "unlimited"}}, 0, "Invalid minextents value"},
  };
  for (const auto& c : cases) {
    // All cases share one sbid, so the slots filled by the previous case are emptied first.
    for (std::string& t : id_->storage) t.clear();
    for (const auto& [i, t] : c.set) id_->storage[i] = t;
    char buf[300] = {};
    SbOut o{buf, sizeof buf - 1, 0};
    uint32_t st = 0;
    la_sys_err("");
    EXPECT_EQ(rsor::rs_adjust_create(id_.get(), &o, &st), c.result) << c.text;
    if (c.result == 1) {
      EXPECT_STREQ(buf, c.text);
    } else {
      // A refusal appends nothing, so the caller never holds half a clause; the reason is in the
      // status and the error text.
      EXPECT_STREQ(buf, "");
      EXPECT_EQ(st, FI_SYS_ERR);
      EXPECT_NE(std::string(la_sys_err_text()).find(c.text), std::string::npos) << la_sys_err_text();
    }
  }
  EXPECT_STREQ(rsor::rs_idx_name("orders", 0), "orders_0");
  // In a quoted table name the key number goes inside the closing quote, since a suffix after it
  // would not be part of the identifier.
  EXPECT_STREQ(rsor::rs_idx_name("\"Order Lines\"", 2), "\"Order Lines_2\"");
}

// The map entry of a date field on a DATE column (or a VARCHAR one), its
// value set from parts.
struct OrDateCol {
  // The map, the field bytes and the element record it was built from travel together. Returning
  // the struct moves the vectors or builds them in place, so the element address given to
  // rs_bld_map stays valid; a copy would have its own buffers.
  RsColMap m{};
  std::vector<uint8_t> fld;
  std::vector<uint8_t> elem;
  void set(int cc, int yy, int mm, int dd, int hh, int mi, int ss) {
    // Works on a copy of the descriptor, so the one in the map is not left pointing at this
    // field's bytes.
    date_desc d = m.date_desc->d;
    d.val = fld.data();
    d.len = m.fld_len;
    date_set_all(&d, 0);
    // The array is indexed by part number, smallest part first, so the arguments appear in
    // reverse. 2024-01-31 23:59:58 becomes 0, 0, 58, 59, 23, 31, 1, 24, 20, with century and year
    // as separate parts.
    const int v[] = {0, 0, ss, mi, hh, dd, mm, yy, cc};
    for (int p = PART_TH; p <= PART_CC; ++p) dpart(&d, p) = int8_t(v[p]);
    // cv_ston_date packs the parts into the stored form at d.val, which is fld; cv_ntos_date is
    // the way back.
    ASSERT_EQ(cv_ston_date(&d), 1);
  }
  void set_null() {
    date_desc d = m.date_desc->d;
    d.val = fld.data();
    d.len = m.fld_len;
    // A null date is one whose parts are all kPartNull, packed by the same conversion as a real
    // date.
    date_set_all(&d, kPartNull);
    ASSERT_EQ(cv_ston_date(&d), 1);
  }
};

// Fills a catalog row as if the column had been described by the database and lets rs_bld_map
// derive the map from it. The check is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
OrDateCol or_date_col(sbid* id, const Field& f, uint32_t col_type, int col_size) {
  OrDateCol c;
  c.elem = sqlfile::elem_record(f, "ORDERS", 0, 0);
  RsCatalog cat{};
  std::strcpy(cat.col_nam, f.name);
  cat.col_type = int32_t(col_type);
  cat.col_size = col_size;
  cat.nullable = 1;
  EXPECT_EQ(rsor::rs_bld_map(id, &c.m, c.elem.data(), &cat), 1);
  c.fld.assign(f.size, 0);
  return c;
}

TEST_F(OrDdl, DateTextsGolden) {
  const Field full{"due", kElemDateBg, 8, 1, PART_CC, PART_SS, ' ', "08070605040302"};
  const Field day{"day", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"};
  // The three maps separate the two influences on the text: a and b share the column type but
  // differ in date parts, while b and v share the field but differ in column type.
  OrDateCol a = or_date_col(id_.get(), full, rsor::OR_DATE, 7);
  OrDateCol b = or_date_col(id_.get(), day, rsor::OR_DATE, 7);
  OrDateCol v = or_date_col(id_.get(), day, rsor::OR_VARCHAR2, 8);
  a.set(20, 24, 1, 31, 23, 59, 58);
  b.set(20, 24, 2, 29, 0, 0, 0);
  v.set(19, 99, 12, 31, 0, 0, 0);
  // The column number becomes the parameter marker: 3 gives ":a3" in style 2 and ":3" in style 1.
  a.m.col_no = 3;
  v.m.col_no = 4;
  char out[80];
  // Mode 0 gives a literal for the statement text, mode 1 the bare digits to bind, and mode 2 the
  // marker expression. A DATE column wraps modes 0 and 2 in TO_DATE with a format cut to the
  // field's parts, so a field without a time gets only YYYYMMDD. A VARCHAR2 column needs no
  // conversion.
  struct {
    OrDateCol* c;
    int mode;
    uint32_t markers;
    const char* want;
  } cases[] = {
      {&a, 0, 2, "TO_DATE('20240131235958', 'YYYYMMDDHH24MISS')"},
      {&b, 0, 2, "TO_DATE('20240229', 'YYYYMMDD')"},
      {&a, 1, 2, "20240131235958"},
      {&a, 2, 2, "TO_DATE( :a3, 'YYYYMMDDHH24MISS')"},
      {&a, 2, 1, "TO_DATE( :3, 'YYYYMMDDHH24MISS')"},
      {&v, 0, 2, "'19991231'"},
      {&v, 1, 2, "19991231"},
      {&v, 2, 2, ":a4"},
      {&v, 2, 1, ":4"},
  };
  for (const auto& c : cases) {
    rsor_st_for_case(c.markers);
    std::memset(out, 0, sizeof out);
    rsor::rs_date_2_sb(nullptr, out, c.c->fld.data(), &c.c->m, c.mode);
    EXPECT_STREQ(out, c.want);
  }
  // A null date: NULL, or the alternate null date's text quoted.
  a.set_null();
  // The DATE column yields the keyword NULL, while the VARCHAR2 column stores a null date as
  // blanks of the field's length, here 8.
  v.set_null();
  rsor::rs_date_2_sb(nullptr, out, a.fld.data(), &a.m, 0);
  EXPECT_STREQ(out, "NULL");
  rsor::rs_date_2_sb(nullptr, out, v.fld.data(), &v.m, 0);
  EXPECT_STREQ(out, "'        '");
  // With an alternate null date set, its text is written quoted and without TO_DATE, in place of
  // the keyword NULL.
  rsor::rsor_st.has_null_date = true;
  rsor::rsor_st.alternate_null_date = "00000000000000";
  rsor::rs_date_2_sb(nullptr, out, a.fld.data(), &a.m, 0);
  EXPECT_STREQ(out, "'00000000000000'");
  // Fetched texts: digits, the alternate null date, blanks.
  struct {
    const char* text;
    bool null;
  } back[] = {{"20240131235958", false}, {"00000000000000", true}, {"              ", true}};
  for (const auto& t : back) {
    // Fourteen digits and a terminator; the length passed on below counts only the digits.
    std::vector<uint8_t> col(15, 0);
    std::memcpy(col.data(), t.text, 14);
    ASSERT_EQ(rsor::rs_date_2_dd(nullptr, a.fld.data(), col.data(), &a.m, 14), 1) << t.text;
    date_desc d = a.m.date_desc->d;
    d.val = a.fld.data();
    // Unpacks the stored field again, so the check covers what a reader of the record would see.
    // The century alone is enough to tell a null date from a real one.
    ASSERT_EQ(cv_ntos_date(&d), 1);
    EXPECT_EQ(dpart(&d, PART_CC) == kPartNull, t.null) << t.text;
    if (!t.null) {
      EXPECT_EQ(dpart(&d, PART_YY), 24);
      EXPECT_EQ(dpart(&d, PART_SS), 58);
    }
  }
}


TEST_F(OrDdl, BindingCases) {
  logon();
  // 182 is 0xB6, the byte expected between the two lines further down.
  com->com_end_parag = 182;
  // A paragraph-text field reads a multi-line CLOB: each line feed becomes
  // the end-of-paragraph character.
  ASSERT_EQ(run("create table memos (memo clob null)"), 1);
  Field memo{"memo", kElemAlpha, 40};
  std::vector<uint8_t> e = sqlfile::elem_record(memo, "MEMOS", 0, 0);
  // The wrap flag makes this a paragraph-text field, and it is why rs_bld_map picks rs_txt_2_dd as
  // the conversion to the record.
  e[delem_off::wrap] = '1';
  RsCatalog cat{};
  std::strcpy(cat.col_nam, "memo");
  cat.col_type = rsor::OR_CLOB;
  cat.col_size = 4000;
  RsColMap m{};
  ASSERT_EQ(rsor::rs_bld_map(id_.get(), &m, e.data(), &cat), 1);
  // The bind length follows the 40-byte field, not the 4000 of the CLOB column.
  EXPECT_EQ(m.bind_len, 40u);
  EXPECT_EQ(m.to_rec, &rsor::rs_txt_2_dd);
  // One connection is kept from here to the ROWID insert, because parse, bind, execute and fetch
  // work on the statement it holds.
  rsor::OrConnect* c = rsor::rs_logged_get_connect(id_.get(), __LINE__);
  ASSERT_EQ(rsor::rs_parse(c, "insert into memos values (:a1)"), 1);
  char text[] = "line one\nline two";
  rsor::OrInd ind{};
  rsor::rs_set_null_ind(&ind, 0, int(std::strlen(text)));
  // text and ind are bound by address, so both must stay alive and unchanged until the execute.
  ASSERT_EQ(rsor::rs_bind_input(c, 1, &m, &ind, text, int(std::strlen(text))), 1);
  // A null text runs the statement that rs_parse prepared, with its bound values.
  ASSERT_EQ(rsor::rs_exec_ex(c, nullptr, 1), 1);
  ASSERT_EQ(rsor::rs_exec(c, "select memo from memos"), 1);
  char buf[41] = {};
  rsor::OrInd out{};
  ASSERT_EQ(rsor::rs_bind(c, 1, &m, &out, buf, int(m.bind_len)), 1);
  ASSERT_EQ(rsor::rs_fetch(c), 1);
  std::vector<uint8_t> fld(40, ' ');
  // out.len was filled in by the fetch and tells the conversion how many bytes of buf are data,
  // here 17. Only the line feed at position 8 changes; the length stays the same.
  ASSERT_EQ(m.to_rec(nullptr, fld.data(), reinterpret_cast<uint8_t*>(buf), &m, out.len), 1);
  EXPECT_EQ(std::string(fld.begin(), fld.begin() + 17), std::string("line one\xB6line two"));
  // An integer column whose size differs from its field fails the map (the
  // generic driver gives 200280); a signed 1-byte field is buffered.
  RsCatalog icat{};
  // The column is 4 bytes and field "q" only 2, so the map is refused rather than cutting values.
  // Below, the column size is set to 1 to match field "b"; that map succeeds but binds through a
  // 2-byte buffer.
  icat.col_type = rsor::OR_INTEGER;
  icat.col_size = 4;
  RsColMap im{};
  std::vector<uint8_t> ie = sqlfile::elem_record(Field{"q", kElemBinary, 2}, "T", 0, 0);
  EXPECT_EQ(rsor::rs_bld_map(id_.get(), &im, ie.data(), &icat), 0);
  RsColMap bm{};
  std::vector<uint8_t> be = sqlfile::elem_record(Field{"b", kElemBinary, 1}, "T", 0, 0);
  icat.col_size = 1;
  EXPECT_EQ(rsor::rs_bld_map(id_.get(), &bm, be.data(), &icat), 1);
  EXPECT_EQ(bm.bind_len, 2u);
  // With KIVO_ORACLE_USE_ROWID the identity is 19 bytes and an insert gets
  // its ROWID back through the output callback.
  setenv("KIVO_ORACLE_USE_ROWID", "1", 1);
  EXPECT_EQ(rsor::rs_get_rid_len(nullptr), 19);
  RsColMap* rid = nullptr;
  ASSERT_EQ(rsor::rs_bld_rowid_map(id_.get(), "memos", &rid, nullptr), 1);
  EXPECT_STREQ(rid->col_nam, "ROWID");
  // A column number of -1 keeps the ROWID entry apart from the table's real columns.
  EXPECT_EQ(rid->col_no, -1);
  EXPECT_EQ(rid->fld_len, 20);
  EXPECT_EQ(id_->srvr_rowid, 1u);
  EXPECT_EQ(id_->marker_style, 2u);
  // Marker 1 is an input value and marker 2 receives the ROWID, so the two are bound with
  // different calls before the execute.
  ASSERT_EQ(rsor::rs_parse(c, "insert into memos values (:a1) returning rowid into :a2"), 1);
  // The same text is bound again with length 3, so this row holds just "lin".
  rsor::rs_set_null_ind(&ind, 0, 3);
  ASSERT_EQ(rsor::rs_bind_input(c, 1, &m, &ind, text, 3), 1);
  char rowid[20] = {};
  rsor::OrInd rind{};
  ASSERT_EQ(rsor::rs_bind_returning(c, 2, rid, rowid, &rind), 1);
  ASSERT_EQ(rsor::rs_exec_ex(c, nullptr, 1), 1);
  // This is the second row inserted into memos, so its number is 2, padded to 18 digits. The
  // returned length of 18 leaves out the terminator.
  EXPECT_STREQ(rowid, "000000000000000002");
  EXPECT_EQ(rind.ret_len, 18u);
  EXPECT_EQ(rind.ind, 0);
  rsor::rs_logged_free_connect(c, __LINE__);
  // Without this commit the separate read-only connection in query() would not see the row.
  ASSERT_EQ(rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)), 1);
  // The stand-in's ROWID names the row it gave.
  EXPECT_EQ(query("select memo from memos where rowid = 2"), "lin");
}

TEST_F(OrDdl, VariableLengthAndAlignment) {
  struct {
    uint32_t col_type;
    bool alpha_varchar;
    int var_len;
  } cases[] = {{1, false, 1}, {5, false, 1}, {9, false, 1}, {97, false, 1}, {96, false, 0}, {96, true, 1},
               {2, false, 0}, {12, false, 0}};
  for (const auto& c : cases) {
    // Type 96 is the one whose answer depends on this setting: fixed length without it, variable
    // length with it.
    rsor::rsor_st.alpha_keys_are_varchar = c.alpha_varchar ? 1 : 0;
    RsColMap m{};
    m.col_type = c.col_type;
    EXPECT_EQ(rsor::rs_is_var_len(id_.get(), &m), c.var_len) << c.col_type;
  }
  std::vector<uint8_t> bg = sqlfile::elem_record(Field{"d", kElemDateBg, 8}, "T", 0, 0);
  std::vector<uint8_t> ag = sqlfile::elem_record(Field{"d", kElemDateAg, 4}, "T", 0, 0);
  // The answer depends on type, length and element together. Type 12 with 7 passes for the
  // kElemDateBg element but not for the kElemDateAg one, and type 1 with the same 7 fails even for
  // the first.
  EXPECT_EQ(rsor::rs_align_chk(3, 4, ag.data(), nullptr), 1);
  EXPECT_EQ(rsor::rs_align_chk(3, 1, ag.data(), nullptr), 0);
  EXPECT_EQ(rsor::rs_align_chk(12, 7, bg.data(), nullptr), 1);
  EXPECT_EQ(rsor::rs_align_chk(12, 7, ag.data(), nullptr), 0);
  EXPECT_EQ(rsor::rs_align_chk(1, 7, bg.data(), nullptr), 0);
  // The callbacks hand out the block and always continue.
  rsor::OrInd b{};
  char buf[20];
  b.buf = buf;
  void* out_buf = nullptr;
  uint32_t* out_len = nullptr;
  // The length, piece and indicator start with values that the callback must replace, so a
  // callback that leaves them alone fails the checks.
  uint32_t in_len = 7;
  uint8_t piece = 9;
  void* ind = &b;
  uint16_t* rcode = nullptr;
  EXPECT_EQ(rsor::cbf_no_data(&b, nullptr, 0, 0, &out_buf, &in_len, &piece, &ind), rsor::OCI_CONTINUE);
  EXPECT_EQ(out_buf, nullptr);
  EXPECT_EQ(in_len, 0u);
  EXPECT_EQ(ind, nullptr);
  EXPECT_EQ(piece, 0);
  // The callback returns addresses inside the OrInd block, so length, indicator and return code
  // are written straight into it. The block and its buffer must therefore outlive the execute.
  EXPECT_EQ(rsor::cbf_get_data(&b, nullptr, 0, 0, &out_buf, &out_len, &piece, &ind, &rcode), rsor::OCI_CONTINUE);
  EXPECT_EQ(out_buf, buf);
  EXPECT_EQ(out_len, &b.ret_len);
  EXPECT_EQ(ind, &b.ind);
  EXPECT_EQ(rcode, &b.rcode);
}

// ---------------------------------------------------------------- restructure

// A change record: the code at 5, a key index at 6, the element at 8.
std::vector<uint8_t> or_change(int code, const Field* f = nullptr, uint16_t off = 0, int key = 0) {
  // Byte 4 is 2 when an element record follows and 0 when none does. The element is copied whole
  // to offset 8, so it may be at most 1184 bytes long.
  std::vector<uint8_t> r(1192, 0);
  r[4] = f != nullptr ? 2 : 0;
  r[5] = uint8_t(code);
  r[6] = uint8_t(key);
  if (f != nullptr) {
    std::vector<uint8_t> e = sqlfile::elem_record(*f, "ORDERS", off, 0);
    std::memcpy(r.data() + 8, e.data(), e.size());
  }
  return r;
}

// A file definition of the given record length and keys (one segment
// each at the given offsets and lengths).
struct OrFdb {
  // The definitions point into one another: fdb to kdb, and each kdb entry to its sdb entry. A
  // copied OrFdb would still point into the original, so use it in place. The arrays hold at most
  // four keys.
  FDB fdb{};
  KDB kdb[4]{};
  SDB sdb[4]{};
  OrFdb(uint16_t rlen, bool var, std::vector<std::pair<uint16_t, uint16_t>> keys, uint8_t attr = 0) {
    fdb.fdb_rlen = rlen;
    fdb.fdb_var = var ? 1 : 0;
    fdb.fdb_org = 3;
    fdb.fdb_attr = attr;
    fdb.fdb_nkey = uint8_t(keys.size());
    fdb.fdb_kdb = kdb;
    for (size_t k = 0; k < keys.size(); ++k) {
      // The segment holds its position twice, counted from one and from zero: a key at offset 6
      // with length 4 gives 7, 6, 4.
      sdb[k] = SDB{uint16_t(keys[k].first + 1), keys[k].first, keys[k].second, 0, '+'};
      // Key 0 is unique and the others allow duplicates. The length is narrowed to one byte, so a
      // key may be at most 255 bytes long.
      kdb[k] = KDB{uint8_t(k), '+', uint8_t(keys[k].second), uint8_t(k == 0 ? 0 : KDB_DUP), 1, &sdb[k]};
    }
  }
};

TEST_F(OrDdl, RestructureDecisionTable) {
  const Field at_end{"note", kElemAlpha, 10};
  const Field qty{"qty", kElemBinary, 2, 3};
  // The old record is 26 bytes long, so a field at offset 26 is at the end and one at offset 6 in
  // the middle. new_fields counts the fields collected, which happens even when the decision is 0;
  // a caller must look at the result before using the list.
  struct {
    const char* what;
    std::vector<std::vector<uint8_t>> mods;
    bool var;
    int result;
    size_t new_fields;
  } cases[] = {
      {"new field at the end", {or_change(2), or_change(11, &at_end, 26)}, true, 1, 1},
      {"new field in the middle", {or_change(11, &at_end, 6)}, true, 0, 1},
      {"new field of a fixed-length file", {or_change(11, &at_end, 26)}, false, 0, 1},
      {"key compression alone", {or_change(4)}, true, 1, 0},
      {"key count and segments", {or_change(6), or_change(7, nullptr, 0, 1)}, true, 1, 0},
      {"field length", {or_change(14, &at_end, 0)}, true, 0, 0},
      {"field deleted", {or_change(26, &at_end, 0)}, true, 0, 0},
      {"storage mask", {or_change(19, &at_end, 0)}, true, 0, 0},
      {"occurrences", {or_change(18, &qty, 0)}, true, 0, 0},
      {"unknown code", {or_change(10)}, true, 1, 0},
  };
  for (const auto& c : cases) {
    OrFdb ofdb(26, true, {{0, 6}}), nfdb(36, c.var, {{0, 6}});
    std::vector<const uint8_t*> fields;
    EXPECT_EQ(rsor::rs_restruct_decide(c.mods, &nfdb.fdb, &ofdb.fdb, "orders", &fields), c.result) << c.what;
    EXPECT_EQ(fields.size(), c.new_fields) << c.what;
  }
  EXPECT_FALSE(std::ifstream(dir_.file("restruct.log")).good());  // nothing logged without the setting
}

TEST_F(OrDdl, RestructureLogGolden) {
  setenv("KIVO_RESTRUCT_LOG", dir_.file("restruct.log").c_str(), 1);
  // The user id is copied without a terminator; its three characters appear in the log's header
  // line.
  std::memcpy(com->com_user_id, "ABC", 3);
  const Field at_end{"note", kElemAlpha, 10};
  // Only the new definition has attribute 0x02, which the log reports as going from uncompressed
  // to compressed.
  OrFdb ofdb(26, true, {{0, 6}}), nfdb(36, true, {{0, 6}}, 0x02);
  std::vector<const uint8_t*> fields;
  std::vector<std::vector<uint8_t>> mods = {or_change(2), or_change(3), or_change(4), or_change(11, &at_end, 26),
                                            or_change(17, &at_end, 26)};
  EXPECT_EQ(rsor::rs_restruct_decide(mods, &nfdb.fdb, &ofdb.fdb, "orders", &fields), 1);
  mods = {or_change(11, &at_end, 6)};
  // Appends a second block to the same log. The record lengths still differ, but no line says so:
  // the change records decide what is logged, not a comparison of the two definitions.
  EXPECT_EQ(rsor::rs_restruct_decide(mods, &nfdb.fdb, &ofdb.fdb, "orders", &fields), 0);
  const std::string user = "ABC";
  EXPECT_EQ(read_file(dir_.file("restruct.log")),
            "\n*** Restructure (" + user + ") of orders\n"
            "Record length change - from 26 to 36, can_handle = TRUE\n"
            "Compression change - ignored\n"
            "Key compression change - from uncompressed to compressed, ignored\n"
            "New field found - note                  , can_handle = TRUE\n"
            "Key 'duplicates allowed' changed - note                  , can_handle = TRUE\n"
            "Using quick restructure strategy\n"
            "\n*** Restructure (" + user + ") of orders\n"
            "New field found - note                  , can_handle = FALSE\n"
            "Can't use quick restructure strategy, sorry\n");
}

TEST_F(OrDdl, RestructureAgainstTheStandin) {
  logon();
  ASSERT_EQ(run("create table orders (ord char(6) not null, a char(4) not null, b char(4) not null, "
                "text varchar(12) null)"),
            1);
  ASSERT_EQ(run("create unique index orders_0 on orders ( ord )"), 1);
  ASSERT_EQ(run("create index orders_1 on orders ( a )"), 1);
  ASSERT_EQ(run("create index orders_2 on orders ( b )"), 1);
  ASSERT_EQ(run("insert into orders values ('000001', 'a1', 'b1', 'first')"), 1);
  ASSERT_EQ(run("insert into orders values ('000002', 'a2', 'b2', 'second')"), 1);
  ASSERT_EQ(rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)), 1);
  rsor::OrConnect* c = rsor::rs_logged_get_connect(id_.get(), __LINE__);
  // A field at the end and a field of three occurrences become columns.
  const Field note{"Note", kElemAlpha, 10};
  const Field qty{"qty-each", kElemBinary, 2, 3};
  // The offsets follow on from the old length: 26 plus 10 bytes is 36, and three occurrences of 2
  // bytes end at 42, the new record length.
  std::vector<std::vector<uint8_t>> mods = {or_change(11, &note, 26), or_change(11, &qty, 36)};
  OrFdb ofdb(26, true, {{0, 6}, {6, 4}, {10, 4}}), nfdb(42, true, {{0, 6}, {10, 4}, {6, 4}});
  // The list holds bare pointers, not copies, so mods has to stay alive until the columns have
  // been added.
  std::vector<const uint8_t*> fields;
  ASSERT_EQ(rsor::rs_restruct_decide(mods, &nfdb.fdb, &ofdb.fdb, "orders", &fields), 1);
  uint32_t st = 0;
  ASSERT_EQ(rsor::rs_restruct_columns(id_.get(), fields, nullptr, c, &st), 1) << la_sys_err_text();
  // Two keys that swapped places rename their indexes.
  ASSERT_EQ(rsor::restruct_indexes(id_.get(), &nfdb.fdb, &ofdb.fdb, c, &st), 1) << la_sys_err_text();
  // Nothing changed: no statement.
  ASSERT_EQ(rsor::restruct_indexes(id_.get(), &nfdb.fdb, &nfdb.fdb, c, &st), 1);
  rsor::rs_logged_free_connect(c, __LINE__);
  EXPECT_EQ(query("select name from pragma_table_info('orders')"), "ord|a|b|text|note|qty_each_1|qty_each_2|qty_each_3");
  EXPECT_EQ(query("select count(*) from orders"), "2");
  EXPECT_EQ(query("select text from orders order by ord"), "first|second");
  // Pairs each index with its column: orders_1 is now on b and orders_2 on a, the reverse of how
  // they were created.
  EXPECT_EQ(query("select name || ':' || (select name from pragma_index_info(m.name)) from sqlite_master m "
                  "where type = 'index' and tbl_name = 'orders' order by name"),
            "orders_0:ord|orders_1:b|orders_2:a");
  const std::string log = sql_log();
  const size_t alter = log.find("ALTER TABLE orders ADD( note varchar(10) null,qty_each_1 number(5,0) null,"
                     "qty_each_2 number(5,0) null,qty_each_3 number(5,0) null )\n");
  ASSERT_NE(alter, std::string::npos) << log;
  // After it only renames: no index dropped or made.
  const std::string after = log.substr(alter);
  EXPECT_EQ(after.find("DROP INDEX"), std::string::npos) << after;
  EXPECT_EQ(after.find("create"), std::string::npos) << after;
  // In a swap both target names are still taken, so one index has to step aside first. orders_2
  // gets a temporary name, which frees its own name for orders_1.
  EXPECT_NE(after.find("ALTER INDEX orders_2 RENAME TO kivo_ren_1\n"), std::string::npos) << after;
}

// A statement that fails once the table is being changed fails the
// restructure (-1 with the status), never the answer 0 that would send the
// file manager to its general restructure over a table changed part-way;
// a decision against the quick strategy stays 0 and changes nothing.
TEST_F(OrDdl, RestructureFailingPartWayIsAFailure) {
  logon();
  ASSERT_EQ(run("create table orders (ord char(6) not null, a char(4) not null, b char(4) not null)"), 1);
  ASSERT_EQ(run("create unique index orders_0 on orders ( ord )"), 1);
  ASSERT_EQ(run("create index orders_1 on orders ( a )"), 1);
  ASSERT_EQ(run("create index orders_2 on orders ( b )"), 1);
  ASSERT_EQ(rsor::rs_tran_commit(rsor::rs_nxt_srvr(nullptr)), 1);
  // Key a goes: its index is dropped, then b's index would move to 1.
  OrFdb ofdb(14, true, {{0, 6}, {6, 4}, {10, 4}}), nfdb(14, true, {{0, 6}, {10, 4}});
  const std::vector<std::vector<uint8_t>> mods = {or_change(6)};
  // The setting names the start of the statement to fail, the error number and its message. It is
  // set after the setup, so just the rename inside the restructure meets it.
  setenv("KIVO_OCI_FAIL", "ALTER INDEX|54|resource busy", 1);
  uint32_t st = 0;
  EXPECT_EQ(rsor::rs_restruct_mods(id_.get(), mods, &nfdb.fdb, &ofdb.fdb, &st), -1);
  unsetenv("KIVO_OCI_FAIL");
  // Oracle's error 54, resource busy, reaches the caller as the status for a file held by another
  // user.
  EXPECT_EQ(st, uint32_t(FI_OTHER_USR_HOLD));
  // orders_1 is gone and orders_2 still has its old name, which shows that the table really was
  // changed before the failure.
  EXPECT_EQ(query("select group_concat(name, '|') from (select name from sqlite_master where type = 'index' and "
                  "tbl_name = 'orders' order by name)"),
            "orders_0|orders_2");
  // Refused by the decision: 0, no statement, no status.
  const Field at_end{"note", kElemAlpha, 10};
  // Cleared so that the check below can tell that a refusal leaves the status untouched.
  st = 0;
  EXPECT_EQ(rsor::rs_restruct_mods(id_.get(), {or_change(11, &at_end, 6)}, &nfdb.fdb, &ofdb.fdb, &st), 0);
  EXPECT_EQ(st, 0u);
}

}  // namespace

