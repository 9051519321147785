// The data source's declared types and the type choice, over canned lists
// answered by the scripted driver manager (SQL Server, DB2, and lists made
// to show the fallbacks), and the default lengths of bind_col.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "support/tempdir.h"
#include "type_choice.h"
#include "faults_logged.h"
#include "scripted_source.h"
#include "sqlfile_fixture.h"
#include "table_def.h"

namespace {

// SQL Server's list as its driver declares it (the identity types and a
// VARCHAR without create parameters among them).
constexpr const char* kSqlServer =
    "info 17 Microsoft SQL Server\ninfon 1 0\ninfon 104 8060\n"
    "type bit|-7|1|-|-|0|0|0|-7|-|-\n"
    "type tinyint|-6|3|-|1|0|0|0|-6|-|-\n"
    "type tinyint identity|-6|3|-|1|1|0|0|-6|-|-\n"
    "type bigint|-5|19|-|0|0|0|0|-5|-|-\n"
    "type char|1|8000|length|-|0|-|-|1|-|-\n"
    "type numeric|2|38|precision,scale|0|0|0|38|2|-|-\n"
    "type numeric() identity|2|38|precision|0|1|0|0|2|-|-\n"
    "type decimal|3|38|precision,scale|0|0|0|38|3|-|-\n"
    "type int|4|10|-|0|0|0|0|4|-|-\n"
    "type int identity|4|10|-|0|1|0|0|4|-|-\n"
    "type smallint|5|5|-|0|0|0|0|5|-|-\n"
    "type smallint identity|5|5|-|0|1|0|0|5|-|-\n"
    "type float|6|53|-|0|0|-|-|6|-|-\n"
    "type real|7|24|-|0|0|-|-|7|-|-\n"
    "type varchar|12|8000|max length|-|0|-|-|12|-|-\n"
    "type sysname|12|128|-|-|0|-|-|12|-|-\n"
    "type text|-1|2147483647|-|-|0|-|-|-1|-|-\n"
    "type date|91|10|-|-|0|-|-|9|1|-\n"
    "type time|92|16|scale|-|0|0|7|9|2|-\n"
    "type datetime|93|23|-|-|0|3|3|9|3|-\n"
    "type smalldatetime|93|16|-|-|0|0|0|9|3|-\n"
    "type datetime2|93|27|scale|-|0|0|7|9|3|-\n";

// DB2's list (no TINYINT, no BIT).
constexpr const char* kDb2 =
    "info 17 DB2/LINUXX8664\ninfon 1 0\n"
    "type CHAR|1|254|length|-|0|-|-|1|-|-\n"
    "type VARCHAR|12|32672|length|-|0|-|-|12|-|-\n"
    "type LONG VARCHAR|-1|32700|-|-|0|-|-|-1|-|-\n"
    "type DECIMAL|3|31|precision,scale|0|0|0|31|3|-|-\n"
    "type NUMERIC|2|31|precision,scale|0|0|0|31|2|-|-\n"
    "type INTEGER|4|10|-|0|0|0|0|4|-|-\n"
    "type SMALLINT|5|5|-|0|0|0|0|5|-|-\n"
    "type BIGINT|-5|19|-|0|0|0|0|-5|-|-\n"
    "type REAL|7|24|-|0|0|-|-|7|-|-\n"
    "type DOUBLE|8|53|-|0|0|-|-|8|-|-\n"
    "type DATE|91|10|-|-|0|-|-|9|1|-\n"
    "type TIME|92|8|-|-|0|-|-|9|2|-\n"
    "type TIMESTAMP|93|32|-|-|0|0|12|9|3|-\n";

// MariaDB's list as its driver declares it (a part): every integer,
// decimal and float type carries the auto-unique flag and is a plain
// type; one named for auto increment is an identity type. MEDIUMINT (three
// bytes) is declared INTEGER, ENUM a VARCHAR that takes no length.
constexpr const char* kMariaDb =
    "info 17 MariaDB\ninfon 1 0\n"
    "type BIT|-7|1|-|0|0|0|0|-7|-|-\n"
    "type TINYINT|-6|3|-|0|1|0|0|-6|-|-\n"
    "type TINYINT UNSIGNED|-6|3|-|1|1|0|0|-6|-|-\n"
    "type BIGINT|-5|19|-|0|1|0|0|-5|-|-\n"
    "type BIGINT AUTO_INCREMENT|-5|19|-|0|1|0|0|-5|-|-\n"
    "type TEXT|-1|65535|-|0|0|0|0|-1|-|-\n"
    "type CHAR|1|255|length|0|0|0|0|1|-|-\n"
    "type DECIMAL|3|65|precision,scale|0|1|0|30|3|-|-\n"
    "type INTEGER|4|10|-|0|1|0|0|4|-|-\n"
    "type INTEGER UNSIGNED|4|10|-|1|1|0|0|4|-|-\n"
    "type MEDIUMINT|4|7|-|0|1|0|0|4|-|-\n"
    "type SMALLINT|5|5|-|0|1|0|0|5|-|-\n"
    "type DOUBLE|8|17|precision,scale|0|1|0|0|8|-|-\n"
    "type VARCHAR|12|255|length|0|0|0|0|12|-|-\n"
    "type ENUM|12|65535|-|0|0|0|0|12|-|-\n"
    "type DATE|91|10|-|0|0|0|0|9|1|-\n"
    "type TIME|92|8|-|0|0|0|0|9|2|-\n"
    "type DATETIME|93|16|-|0|0|0|0|9|3|-\n";

// A source whose NUMERIC allows scale 0 only, whose DECIMAL allows 4, and
// whose exact types are narrow.
constexpr const char* kNarrow =
    "info 17 Narrow\ninfon 1 0\n"
    "type num|2|10|-|0|0|0|0|2|-|-\n"
    "type dec|3|10|-|0|0|0|4|3|-|-\n"
    "type real4|7|7|-|0|0|-|-|7|-|-\n"
    "type float8|6|15|-|0|0|-|-|6|-|-\n"
    "type text|12|255|-|-|0|-|-|12|-|-\n"
    "type utiny|-6|3|-|1|0|0|0|-6|-|-\n";

// The same with a DECIMAL of scale 0 as well: no exact type fits a
// packed field with decimals.
constexpr const char* kScaleless =
    "info 17 Scaleless\ninfon 1 0\n"
    "type num|2|10|-|0|0|0|0|2|-|-\n"
    "type dec|3|10|-|0|0|0|0|3|-|-\n"
    "type text|12|255|-|-|0|-|-|12|-|-\n";

// Adds the loading of a type list to the scripted source. The tests hand load() a canned list, and
// look at the entry the adaptor made of it.
class TypeList : public ScriptedSource {
 protected:
  // Connects to a data source answering `script`; its entry.
  RsDsn* load(const std::string& script) {
    open_source(script);
    RsConnect* c = rs_logged_get_connect(id_, __LINE__);
    // EXPECT is used because gtest's fatal assertions need a function returning void. The null
    // result carries the failure to the caller, which asserts on it.
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return nullptr;
    // Only the connect block is given back. The data source entry with its types stays in the
    // list, and the tests read it from there.
    rs_logged_free_connect(c, __LINE__);
    return rsod.dsn_list;
  }
};

// An expected line names the field, the chosen type and, in brackets, its ODBC code and size as
// declared: the row "type numeric|2|38|..." reads back as "numeric (2, 38)". A "-" means that no
// type fits, as for a logic field on DB2, which declares no BIT.
TEST_F(TypeList, ChoicesOverCannedLists) {
  // The narrow list shows the order of the fallbacks. Packed 7.2 needs 9 digits and a scale of 2,
  // which NUMERIC (scale 0) cannot give and DECIMAL (10 digits, scale 4) can. Packed 12.0 passes
  // the 10 digits of both and the 7 of REAL, so the 15 digits of float8 take it. Packed 5.0 fits
  // NUMERIC at once. Without any scale, packed 7.2 ends up as text.
  struct Case {
    const char* list;
    const char* script;
    // Character fields show the size limit: alpha 300 fits a varchar of 8000, goes to TEXT where
    // VARCHAR ends at 255, and finds nothing where 255 is the largest character type.
    const char* want;
  } cases[] = {
      {"SQL Server", kSqlServer,
       "packed 7.2: numeric (2, 38)\n"
       "packed 12.0: numeric (2, 38)\n"
       "packed 5.0: numeric (2, 38)\n"
       "binary 1 signed: smallint (5, 5)\n"   // tinyint is unsigned there
       "binary 2 signed: smallint (5, 5)\n"
       "binary 2 unsigned: smallint (5, 5)\n"
       "binary 4 signed: int (4, 10)\n"      // never "int identity"
       "date cc..dd: date (91, 10)\n"
       "time hh..ss: time (92, 16)\n"
       "timestamp cc..th: datetime (93, 23)\n"
       "timestamp cc..ss: varchar (12, 8000)\n"  // a character column of 14
       "timestamp cc..mn: smalldatetime (93, 16)\n"
       "logic: bit (-7, 1)\n"
       "alpha 10: varchar (12, 8000)\n"
       "alpha 300: varchar (12, 8000)\n"},
      {"DB2", kDb2,
       "packed 7.2: NUMERIC (2, 31)\n"
       "packed 12.0: NUMERIC (2, 31)\n"
       "packed 5.0: NUMERIC (2, 31)\n"
       "binary 1 signed: SMALLINT (5, 5)\n"
       "binary 2 signed: SMALLINT (5, 5)\n"
       "binary 2 unsigned: SMALLINT (5, 5)\n"
       "binary 4 signed: INTEGER (4, 10)\n"
       "date cc..dd: DATE (91, 10)\n"
       "time hh..ss: TIME (92, 8)\n"
       "timestamp cc..th: TIMESTAMP (93, 32)\n"
       "timestamp cc..ss: TIMESTAMP (93, 32)\n"
       "timestamp cc..mn: VARCHAR (12, 32672)\n"
       "logic: -\n"
       "alpha 10: VARCHAR (12, 32672)\n"
       "alpha 300: VARCHAR (12, 32672)\n"},
      {"MariaDB", kMariaDb,
       "packed 7.2: DECIMAL (3, 65)\n"       // auto-unique, and no identity
       "packed 12.0: DECIMAL (3, 65)\n"
       "packed 5.0: DECIMAL (3, 65)\n"
       "binary 1 signed: TINYINT (-6, 3)\n"
       "binary 2 signed: SMALLINT (5, 5)\n"
       "binary 2 unsigned: SMALLINT (5, 5)\n"
       "binary 4 signed: INTEGER (4, 10)\n"  // MEDIUMINT cannot hold it
       "date cc..dd: DATE (91, 10)\n"
       "time hh..ss: TIME (92, 8)\n"
       "timestamp cc..th: VARCHAR (12, 255)\n"
       "timestamp cc..ss: DATETIME (93, 16)\n"
       "timestamp cc..mn: VARCHAR (12, 255)\n"
       "logic: BIT (-7, 1)\n"
       "alpha 10: VARCHAR (12, 255)\n"
       "alpha 300: TEXT (-1, 65535)\n"},  // never ENUM
      {"narrow", kNarrow,
       "packed 7.2: dec (3, 10)\n"          // NUMERIC allows scale 0 only
       "packed 12.0: float8 (6, 15)\n"      // wider than NUMERIC and DECIMAL, REAL too narrow
       "packed 5.0: num (2, 10)\n"
       "binary 1 signed: text (12, 255)\n"  // the unsigned TINYINT is skipped
       "binary 2 signed: text (12, 255)\n"
       "binary 2 unsigned: text (12, 255)\n"
       "binary 4 signed: text (12, 255)\n"
       "date cc..dd: text (12, 255)\n"
       "time hh..ss: text (12, 255)\n"
       "timestamp cc..th: text (12, 255)\n"
       "timestamp cc..ss: text (12, 255)\n"
       "timestamp cc..mn: text (12, 255)\n"
       "logic: -\n"
       "alpha 10: text (12, 255)\n"
       "alpha 300: -\n"},
      {"scaleless", kScaleless,
       "packed 7.2: text (12, 255)\n"       // a character column of d + 2
       "packed 12.0: text (12, 255)\n"
       "packed 5.0: num (2, 10)\n"
       "binary 1 signed: text (12, 255)\n"
       "binary 2 signed: text (12, 255)\n"
       "binary 2 unsigned: text (12, 255)\n"
       "binary 4 signed: text (12, 255)\n"
       "date cc..dd: text (12, 255)\n"
       "time hh..ss: text (12, 255)\n"
       "timestamp cc..th: text (12, 255)\n"
       "timestamp cc..ss: text (12, 255)\n"
       "timestamp cc..mn: text (12, 255)\n"
       "logic: -\n"
       "alpha 10: text (12, 255)\n"
       "alpha 300: -\n"},
  };
  for (const Case& k : cases) {
    // Every round opens its source anew, so the entry is used only within its own round.
    RsDsn* dsn = load(k.script);
    ASSERT_NE(dsn, nullptr) << k.list;
    // The text is compared as a whole, so a missing line or a changed order of the lines fails as
    // well as a wrong type.
    EXPECT_EQ(type_choice::choices(*dsn), k.want) << k.list;
    type_choice::same_when_shuffled(*dsn, 105);
  }
}

// The auto-unique flag alone makes no identity type: MariaDB's plain
// integer types stay in the list, its auto-increment type does not.
TEST_F(TypeList, AnIdentityTypeIsNamedSo) {
  RsDsn* dsn = load(kMariaDb);
  ASSERT_NE(dsn, nullptr);
  // The list declares 18 types and only BIGINT AUTO_INCREMENT is left out. ENUM is among the 17,
  // so it is the type choice that passes it over and not the loading.
  EXPECT_EQ(dsn->ntypes, 17);
  // All six carry the auto-unique flag in their rows. If the flag alone dropped a type, each of
  // them would be missing and numbers would end up in character columns.
  for (const char* kept : {"TINYINT", "BIGINT", "DECIMAL", "INTEGER", "SMALLINT", "DOUBLE"})
    EXPECT_NE(search_types_by_name(dsn->types, dsn->ntypes, kept), nullptr) << kept;
  // The lookup takes the whole name; the plain BIGINT found above does not answer for it.
  EXPECT_EQ(search_types_by_name(dsn->types, dsn->ntypes, "BIGINT AUTO_INCREMENT"), nullptr);
}

TEST_F(TypeList, LoadSkipsIdentityAndBareVarcharLogsAndCommits) {
  RsDsn* dsn = load(kSqlServer);
  ASSERT_NE(dsn, nullptr);
  // 22 rows: four identity types and the VARCHAR without create parameters
  // ("sysname") are left out.
  EXPECT_EQ(dsn->ntypes, 17);
  for (int i = 0; i < dsn->ntypes; ++i) {
    EXPECT_EQ(std::string(dsn->types[i].type_name).find("identity"), std::string::npos);
    EXPECT_STRNE(dsn->types[i].type_name, "sysname");
    // The script lists text (-1) after sysname (12), so the order holds only if the loading sorts
    // the rows by their type code. Equal codes are allowed, as datetime, smalldatetime and
    // datetime2 share 93.
    if (i > 0) {
      EXPECT_LE(dsn->types[i - 1].data_type, dsn->types[i].data_type);
    }
  }
  const RsType* cr = search_types_by_name(dsn->types, dsn->ntypes, "char");
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->char_flag, 1);
  // The lookup by name tells upper and lower case apart.
  EXPECT_EQ(search_types_by_name(dsn->types, dsn->ntypes, "Char"), nullptr);
  std::string rec = read_file(dir_.file("record"));
  EXPECT_NE(rec.find("SQLGetTypeInfo 0"), std::string::npos);
  // The request for the types is ended with a commit, so the connection is not left inside a
  // transaction that nobody asked for.
  EXPECT_NE(rec.find("SQLEndTran 0"), std::string::npos) << rec;
  // The log is complete only after the reset. The pointers into the type list are not used after
  // it.
  odio_reset_for_tests();
  std::string log = read_file(dir_.file("sql.log"));
  EXPECT_NE(log.find("Getting data type list from data source\n"), std::string::npos);
  // The line follows the declared row of datetime. The "-" that stands last in the row, for a
  // value not declared, is logged as -1.
  EXPECT_NE(log.find("  datetime                                 - SQL_TYPE_TIMESTAMP           23            3   3 -   "
                     "9   3  -1 \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  tinyint                                  - SQL_TINYINT          "), std::string::npos);
}

// load() has connected once and asked for the types. As the answer was empty it is not taken as
// final, and the second connection asks again; a source that was briefly unable to answer thus
// gets its types later.
TEST_F(TypeList, EmptyListIsAskedAgainWithTheNextConnect) {
  RsDsn* dsn = load("info 17 Nothing\ninfon 1 0\n");
  ASSERT_NE(dsn, nullptr);
  EXPECT_EQ(dsn->ntypes, 0);
  RsConnect* c = rs_logged_get_connect(id_, __LINE__);
  ASSERT_NE(c, nullptr);
  rs_logged_free_connect(c, __LINE__);
  std::string rec = read_file(dir_.file("record"));
  size_t first = rec.find("SQLGetTypeInfo");
  ASSERT_NE(first, std::string::npos);
  // The search starts one character after the first request, so it can only be met by a second
  // one.
  EXPECT_NE(rec.find("SQLGetTypeInfo", first + 1), std::string::npos) << rec;
}

TEST_F(TypeList, BindColDefaultLengthsAndTheInvalidType) {
  ASSERT_NE(load(kDb2), nullptr);
  RsConnect* c = rs_logged_get_connect(id_, __LINE__);
  ASSERT_NE(c, nullptr);
  uint8_t buf[32];
  // With a length of 0 each of these takes the default for its C type, because the type itself
  // fixes the size.
  for (int t : {SQL_C_UTINYINT, SQL_C_STINYINT, SQL_C_BIT, SQL_C_ULONG, SQL_C_SLONG, SQL_C_FLOAT, SQL_C_USHORT,
                SQL_C_SSHORT, SQL_C_DOUBLE, SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP})
    EXPECT_EQ(bind_col(c, 1, t, buf, 0, nullptr), 1) << t;
  // Created after the loop, so the text checked below comes from the refused character binding.
  FaultsLogged logged;
  // A character buffer has no natural size, so length 0 is refused with a fault instead of being
  // guessed. The same call with the real 32 bytes succeeds.
  EXPECT_EQ(bind_col(c, 1, SQL_C_CHAR, buf, 0, nullptr), 0);
  EXPECT_NE(logged.text().find("invalid type in bind_col"), std::string::npos);
  EXPECT_EQ(bind_col(c, 1, SQL_C_CHAR, buf, 32, nullptr), 1);
  rs_logged_free_connect(c, __LINE__);
}

// ---------------------------------------------------------------- a table's definition

using sqlfile::Field;

// A FLDMAP record with a type text and a null flag.
std::vector<uint8_t> fldmap(const std::string& type, char null_flag = ' ') {
  // The record is filled with blanks, so a short type text is padded as a fixed field expects.
  std::vector<uint8_t> r(160, ' ');
  // The type text takes 60 bytes from offset 98 and so ends just before the null flag at 158. A
  // longer text is cut there and cannot run into the flag.
  std::memcpy(r.data() + 98, type.data(), std::min<size_t>(type.size(), 60));
  r[158] = uint8_t(null_flag);
  return r;
}

// Builds on the loaded type lists and turns the fields of one sample structure into column clauses
// and index statements.
class TableDef : public TypeList {
 protected:
  // One line per field: "name: clause", or "name: refused".
  std::string columns(const std::string& script) {
    // The source is loaded first, since the clauses are chosen from its types; then a connect
    // block is taken again, because load() has given its own back.
    EXPECT_NE(load(script), nullptr);
    RsConnect* c = rs_logged_get_connect(id_, __LINE__);
    EXPECT_NE(c, nullptr);
    // The empty text makes the caller's comparison fail, and nothing is run on a null connection.
    if (c == nullptr) return "";
    std::string out = table_def::columns(id_, c);
    rs_logged_free_connect(c, __LINE__);
    return out;
  }
};

// The same structure goes through four sources, so each difference comes from the type list or the
// server. The key fields are id, odate and flag. A date or logic key becomes a character column of
// the field's length, while fields outside the keys get the closest type the source has.
TEST_F(TableDef, ColumnClausesByDialect) {
  struct Case {
    const char* dialect;
    // "infon 75 1" tells the adaptor that the source knows NOT NULL. DB2 is run with and without
    // it, and without it even the key columns carry no nullability.
    std::string script;
    // The unsigned 4-byte field can reach 4294967295, above the 2147483647 of a signed integer. It
    // therefore goes to a BIGINT, or to INTEGER UNSIGNED where the source declares one. In the
    // same way the 300 characters of text pass MariaDB's VARCHAR of 255 and become TEXT.
    const char* want;
  } cases[] = {
      {"SQL Server", std::string(kSqlServer) + "infon 75 1\n",
       "id: int not null\n"
       "name: varchar(10) null\n"
       "amt: numeric(9,2) null\n"
       "cnt: int null\n"
       "q: smallint null\n"
       "odate: varchar(8) not null\n"        // a date key segment: a character column
       "ts: datetime null\n"
       "tm: time null\n"
       "flag: varchar(1) not null\n"         // a LOGIC key segment never becomes BIT
       "u1: tinyint null\n"
       "u4: bigint null\n"
       "pk3: numeric(3,0) null\n"
       "text: varchar(300) null\n"},
      {"DB2", std::string(kDb2) + "infon 75 1\n",
       "id: INTEGER not null\n"
       "name: VARCHAR(10)\n"                 // no nullability for a column that is no key
       "amt: NUMERIC(9,2)\n"
       "cnt: INTEGER\n"
       "q: SMALLINT\n"
       "odate: VARCHAR(8) not null\n"
       "ts: TIMESTAMP\n"
       "tm: TIME\n"
       "flag: VARCHAR(1) not null\n"
       "u1: SMALLINT\n"
       "u4: BIGINT\n"                       // an unsigned 4-byte value passes a signed INTEGER
       "pk3: NUMERIC(3,0)\n"
       "text: VARCHAR(300)\n"},
      {"a source without NOT NULL", kDb2,
       "id: INTEGER\n"
       "name: VARCHAR(10)\n"
       "amt: NUMERIC(9,2)\n"
       "cnt: INTEGER\n"
       "q: SMALLINT\n"
       "odate: VARCHAR(8)\n"
       "ts: TIMESTAMP\n"
       "tm: TIME\n"
       "flag: VARCHAR(1)\n"
       "u1: SMALLINT\n"
       "u4: BIGINT\n"
       "pk3: NUMERIC(3,0)\n"
       "text: VARCHAR(300)\n"},
      {"MariaDB", std::string(kMariaDb) + "infon 75 1\n",
       "id: INTEGER not null\n"
       "name: VARCHAR(10) null\n"
       "amt: DECIMAL(9,2) null\n"
       "cnt: INTEGER null\n"
       "q: SMALLINT null\n"
       "odate: VARCHAR(8) not null\n"
       "ts: VARCHAR(16) null\n"
       "tm: TIME null\n"
       "flag: VARCHAR(1) not null\n"
       "u1: TINYINT null\n"
       "u4: INTEGER UNSIGNED null\n"        // the source's unsigned INTEGER first
       "pk3: DECIMAL(3,0) null\n"
       "text: TEXT null\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(columns(k.script), k.want) << k.dialect;
}

// The designer's FLDMAP types: as written, templates, and the refusals
// (an unknown word, a type the field cannot take, and any text that could
// change the statement). "$(easysoft)" gives a whole column definition
// with its leading blank, appended as any expansion is (" %s"), and
// counts as a key column.
TEST_F(TableDef, FldmapTypesAndTemplates) {
  ASSERT_NE(load(std::string(kSqlServer) + "infon 75 1\n"), nullptr);
  // One connection serves all the cases; rs_bld_col() only writes the clause into a buffer, and
  // the refusals are told through the pending error text.
  RsConnect* c = rs_logged_get_connect(id_, __LINE__);
  ASSERT_NE(c, nullptr);
  StructFile sf = table_def::structure();
  // The packed field has 7 digits before and 2 after the decimal point, hence the 9,2 in the
  // clauses below.
  const Field alpha40{"remark", kElemAlpha, 40}, packed72{"amt", kElemPacked, 5, 1, 7, 2},
      date{"odate", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605"}, bin{"cnt", kElemBinary, 4};
  struct Case {
    const char* what;
    Field f;
    // A plain type name keeps the designer's spelling and gets its length or digits from the
    // field: "Numeric" becomes Numeric(9,2). In a template the words are replaced, in either case
    // of letters, and nothing else is added but the nullability.
    std::string type;
    // A blank and a '1' both give "null", an 'N' gives "not null". The $(easysoft) rows end in
    // "not null" despite their blank flag.
    char null_flag;
    const char* want;    // the clause, or null when refused
    const char* message;  // the refusal's text
  } cases[] = {
      {"VARCHAR as written", alpha40, "VARCHAR", ' ', " VARCHAR(40) null", nullptr},
      {"char, null allowed", alpha40, "char", '1', " char(40) null", nullptr},
      {"char, not null", alpha40, "char", 'N', " char(40) not null", nullptr},
      {"numeric", packed72, "Numeric", ' ', " Numeric(9,2) null", nullptr},
      {"date on a date", date, "date", ' ', " date null", nullptr},
      {"a template", packed72, "decimal($(precision),$(scale))", ' ', " decimal(9,2) null", nullptr},
      {"length and offset", alpha40, "nvarchar($(LENGTH)) $(offset)", ' ', " nvarchar(40) 100 null", nullptr},
      {"easysoft, alpha", alpha40, "$(easysoft)", ' ',
       "  CHAR(40) AS 'GROUP(V14) NAME(STRING) BASE(LENGTH=40)' not null", nullptr},
      {"easysoft, packed", packed72, "$(easysoft)", ' ',
       "  DECIMAL(9,2) AS 'GROUP(V14) NAME(PACKED) BASE(LENGTH=5) PACKED(DECIMAL_DIGITS=2)' not null", nullptr},
      {"easysoft, date", date, "$(easysoft)", ' ',
       "  DECIMAL(8,0) AS 'GROUP(V14) NAME(PACKED) BASE(LENGTH=8) PACKED(DECIMAL_DIGITS=0)' not null", nullptr},
      {"an unknown word", packed72, "decimal($(width))", ' ', nullptr, "Unrecognized clause at $(width))"},
      {"date on alpha", alpha40, "date", ' ', nullptr, "\"date\" is an invalid data type for remark"},
      {"number on alpha", alpha40, "number", ' ', nullptr, "\"number\" is an invalid data type for remark"},
      {"a statement inside", bin, "int; drop table orders", ' ', nullptr,
       "\"int; drop table orders\" is an invalid data type for cnt"},
      {"a quote", bin, "int default 'x'", ' ', nullptr, "is an invalid data type for cnt"},
      {"a comment", bin, "int -- x", ' ', nullptr, "is an invalid data type for cnt"},
  };
  for (const Case& k : cases) {
    // The 100 is the field's offset in the record and comes back through $(offset).
    std::vector<uint8_t> e = sqlfile::elem_record(k.f, "ORDERS", 100, 50);  // no key field
    std::vector<uint8_t> fm = fldmap(k.type, k.null_flag);
    // The buffer is new and zeroed in every round, so an untouched one can be told from one with
    // half a clause.
    char buf[300] = {};
    // The limit is one less than the array, which leaves room for the closing zero.
    SbOut o{buf, sizeof buf - 1, 0};
    // Clears the message of the case before, which could otherwise satisfy the search below.
    la_sys_err_reset();
    const int ok = rs_bld_col(id_, c, &sf, e.data(), &o, fm.data());
    EXPECT_EQ(ok, k.want != nullptr ? 1 : 0) << k.what;
    if (k.want != nullptr) {
      EXPECT_STREQ(buf, k.want) << k.what;
    } else {
      // A refusal must leave nothing in the buffer, since the clause would be joined to the text
      // of a CREATE TABLE.
      EXPECT_STREQ(buf, "") << k.what;
      // Only a part of the message is looked for, because some rows give just its end.
      EXPECT_NE(std::string(la_sys_err_text()).find(k.message), std::string::npos) << k.what << ": "
                                                                                   << la_sys_err_text();
    }
  }
  rs_logged_free_connect(c, __LINE__);
}

// Key 0 takes the ending "_pkey" and the others their number. A schema in front of the table is
// dropped, so "sales.orders" gives "orders_3". For a quoted table the ending goes inside the
// quotes; put after them it would not be part of the name.
TEST(IndexNames, KeyNumbersQuotesAndSchemas) {
  EXPECT_STREQ(rs_idx_name("orders", 0), "orders_pkey");
  EXPECT_STREQ(rs_idx_name("orders", 1), "orders_1");
  EXPECT_STREQ(rs_idx_name("orders", 2), "orders_2");
  EXPECT_STREQ(rs_idx_name("sales.orders", 0), "orders_pkey");
  EXPECT_STREQ(rs_idx_name("sales.orders", 3), "orders_3");
  EXPECT_STREQ(rs_idx_name("\"Orders\"", 0), "\"Orders_pkey\"");
  EXPECT_STREQ(rs_idx_name("\"Orders\"", 1), "\"Orders_1\"");
}

// The index statements of the three keys over the file's column map, on
// SQL Server and elsewhere, and dropping them.
TEST_F(TableDef, IndexStatements) {
  for (const char* script : {kSqlServer, kDb2}) {
    ASSERT_NE(load(script), nullptr);
    RsConnect* c = rs_logged_get_connect(id_, __LINE__);
    ASSERT_NE(c, nullptr);
    std::strcpy(id_->tbl_nam, "orders");
    StructFile sf = table_def::structure();
    // The map's entries of the key fields.
    std::vector<RsColMap> map(3);
    const struct {
      const char* name;
      // Offsets and lengths match the key segments of the sample structure. The index statements
      // get their column names through them: the segment at 29 with length 8 is odate.
      uint16_t off, len;
    } cols[] = {{"id", 0, 4}, {"odate", 29, 8}, {"flag", 49, 1}};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(map[size_t(i)].col_nam, sizeof map[size_t(i)].col_nam, "%s", cols[i].name);
      map[size_t(i)].col_no = int16_t(i + 1);
      map[size_t(i)].fld_off = cols[i].off;
      map[size_t(i)].fld_len = cols[i].len;
      // The last entry ends the chain with null.
      map[size_t(i)].next = i < 2 ? &map[size_t(i) + 1] : nullptr;
    }
    id_->colmap = map.data();
    char buf[300];
    SbOut o{buf, sizeof buf - 1, 0};
    // Calls are appended to the record, so cutting off its earlier length leaves just the
    // statements made by the two calls below.
    const std::string record_before = read_file(dir_.file("record"));
    // The last argument 0 says that the table was made without a primary key, so the index for key
    // 0 is built here too.
    EXPECT_EQ(rs_bld_keys(id_, &sf, &o, c, 0), 1) << script;
    EXPECT_EQ(rs_drop_keys(id_, &sf, &o, c), 1) << script;
    std::string rec = read_file(dir_.file("record")).substr(record_before.size());
    // Comparing the pointers is enough, as the loop runs over these same constants.
    const bool sql_server = script == kSqlServer;
    // SQL Server clusters the index of key 0 and wants the table's name in front of the index when
    // dropping it. Key 2 allows duplicates and is therefore made without "unique". The double
    // blanks are the places of options left empty.
    const std::vector<std::string> want =
        sql_server ? std::vector<std::string>{"create unique clustered index orders_pkey on orders( id )",
                                              "create unique  index orders_1 on orders( flag )",
                                              "create   index orders_2 on orders( odate )",
                                              "drop index orders.orders_pkey", "drop index orders.orders_1",
                                              "drop index orders.orders_2"}
                   : std::vector<std::string>{"create unique index orders_pkey on orders( id )",
                                              "create unique index orders_1 on orders( flag )",
                                              "create   index orders_2 on orders( odate )",
                                              "drop index orders_pkey", "drop index orders_1", "drop index orders_2"};
    size_t at = 0;
    for (const std::string& w : want) {
      size_t f = rec.find(w, at);
      EXPECT_NE(f, std::string::npos) << script << ": " << w << "\n" << rec;
      // The next search starts behind the last hit, so the order of the statements is checked too.
      // After a miss the position stays, and the remaining statements are still looked for.
      if (f != std::string::npos) at = f + w.size();
    }
    // One index alone, as a quick restructure makes it: its descending
    // columns marked.
    SDB seg[1] = {};
    seg[0].sdb_off = 29;
    seg[0].sdb_len = 8;
    seg[0].sdb_ord = '-';
    KDB one{};
    one.kdb_ord = '+';
    one.kdb_flg = KDB_DUP;
    one.kdb_nseg = 1;
    one.kdb_sdb = seg;
    const std::string before1 = read_file(dir_.file("record"));
    EXPECT_EQ(bld_index(id_, &one, &o, c, 4), 1);
    EXPECT_NE(read_file(dir_.file("record")).substr(before1.size()).find("create index orders_4 on orders( odate desc )"),
              std::string::npos);
    // With the primary key made by the table, key 0 is left out.
    const std::string before2 = read_file(dir_.file("record"));
    EXPECT_EQ(rs_bld_keys(id_, &sf, &o, c, 1), 1);
    std::string rec2 = read_file(dir_.file("record")).substr(before2.size());
    // A second index over the primary key's column would be needless work. The other key's index
    // must still be made, which the next line checks.
    EXPECT_EQ(rec2.find("orders_pkey"), std::string::npos) << rec2;
    EXPECT_NE(rec2.find("orders_1"), std::string::npos) << rec2;
    // The map belongs to this round of the loop and is about to be destroyed, so the longer-lived
    // sbid must not keep pointing at it.
    id_->colmap = nullptr;
    rs_logged_free_connect(c, __LINE__);
  }
}

// Known names are padded to 18 characters, the length of SQL_TYPE_TIMESTAMP, which keeps the
// columns of the logged type list in line. A code without a name comes back as its number, with
// the sign and without padding.
TEST(TypeDesc, NamesOfTheOdbcCodes) {
  EXPECT_STREQ(get_dtype_desc(SQL_BIT), "SQL_BIT           ");
  EXPECT_STREQ(get_dtype_desc(SQL_TYPE_TIMESTAMP), "SQL_TYPE_TIMESTAMP");
  EXPECT_STREQ(get_dtype_desc(SQL_VARCHAR), "SQL_VARCHAR       ");
  EXPECT_STREQ(get_dtype_desc(0), "0");
  EXPECT_STREQ(get_dtype_desc(-9), "-9");
}

}  // namespace
