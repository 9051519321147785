// FMS Controls and FMS Group settings: the statement language, the
// settings blocks of SYSDIR and SYSDFLT, and what sb_alloc_id makes of
// them (the table name, the failure message with the group's name, no
// sbid kept after a parse error).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "drivers/drivers_testseam.h"
#include "drivers/internal/odio.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "support/tempdir.h"

namespace {

// Builds a directory key of fixed-width, blank-padded fields without terminators. "CUST" fills
// four of the eight name bytes and the blanks from the memset stay as its padding; a longer name
// is cut at eight. The number path_tmp_no has to be set after the memset, which would otherwise
// leave it full of space bytes. ap must have at least three readable bytes.
PATH make_path(const char* ap, const char* nam) {
  PATH p;
  std::memset(&p, ' ', sizeof p);
  p.path_tmp_no = 0;
  std::memcpy(p.path_ap, ap, 3);
  std::memcpy(p.path_ver, "00", 2);
  std::memcpy(p.path_nam, nam, std::min<size_t>(8, std::strlen(nam)));
  std::memcpy(p.path_db, "DB1", 3);
  p.path_type = PATH_TYPE_DATA;
  return p;
}

// parse_ctl gets a bare pointer and no length, so each text is laid out as a full 256-byte area
// padded with blanks. The result keeps that size only for texts of up to 256 bytes.
std::string text256(const std::string& s) {
  std::string t(256, ' ');
  t.replace(0, s.size(), s);
  return t;
}

// One row of the statement-language table. Only one of the last two fields is checked in a row:
// table after PARSE_OK, near after an error. An empty near skips the position check, so the row
// for the missing terminator checks the result code alone.
struct ParseCase {
  const char* what;
  SbBuild build;
  const char* text;
  int result;
  const char* table;     // the table name afterwards (when the result is 1)
  const char* near;      // the text from the error position (when it is not)
};

TEST(OdioSettings, StatementLanguageEdgeCases) {
  const ParseCase cases[] = {
      {"keyword in capitals", SB_BUILD_ODBC, "TABLE_NAME=custtab:", PARSE_OK, "custtab", ""},
      {"dsn followed by a letter", SB_BUILD_ODBC, "dsnx=abc:", PARSE_NO_EQUALS, "", "x=abc:"},
      {"lower case application and the file", SB_BUILD_ODBC, "table_name=$lcase($appl)_$file:", PARSE_OK,
       "0xy_CUST", ""},
      {"empty upper-case argument", SB_BUILD_ODBC, "table_name=$ucase():", PARSE_NO_OPERAND, "",
       "$ucase():"},
      {"unclosed function", SB_BUILD_ODBC, "table_name=$ucase(abc:", PARSE_NO_PAREN, "", ":"},
      {"value ends at the terminator", SB_BUILD_ODBC, "table_name=ab:cd=x:", PARSE_NO_KEYWORD, "", "cd=x:"},
      {"colon is plain in Oracle", SB_BUILD_ORACLE, "table_name=ab:cd;", PARSE_OK, "ab:cd", ""},
      {"semicolon ends an ODBC value", SB_BUILD_ODBC, "table_name=ab;cd:", PARSE_OK, "ab;cd", ""},
      {"unknown keyword", SB_BUILD_ODBC, "tablename=x:", PARSE_NO_KEYWORD, "", "tablename=x:"},
      {"missing terminator", SB_BUILD_ODBC, "table_name=abc", PARSE_NO_TERM, "", ""},
      {"new terminator", SB_BUILD_ODBC, "terminator=!: table_name=t1!", PARSE_OK, "t1", ""},
      {"two statements", SB_BUILD_ODBC, "select_hint=x: table_name = t2 :", PARSE_OK, "t2", ""},
      {"$db of the directory", SB_BUILD_ODBC, "table_name=t_$db:", PARSE_OK, "t_DB1", ""},
      {"a $ that begins nothing", SB_BUILD_ODBC, "table_name=a$b:", PARSE_OK, "a$b", ""},
      {"$pwd outside a login value", SB_BUILD_ODBC, "table_name=$pwd(x):", PARSE_SYNTAX, "", "$pwd(x):"},
      {"$pwd without a session user", SB_BUILD_ODBC, "dsn=d;PWD=$pwd(x):", PARSE_SYNTAX, "", "$pwd(x):"},
      {"Oracle storage keyword", SB_BUILD_ORACLE, "tablespace=users; table_name=t3;", PARSE_OK, "t3", ""},
      {"storage keyword unknown to ODBC", SB_BUILD_ODBC, "tablespace=users:", PARSE_NO_KEYWORD, "",
       "tablespace=users:"},
  };
  // The application and file names are in capitals so that folding shows: "$lcase($appl)_$file"
  // gives "0xy_CUST", where only the argument of the function is lowered.
  PATH path = make_path("0XY", "CUST");
  for (const ParseCase& c : cases) {
    sbid id{};
    // A preset name makes a parse that stores nothing visible: no row expects "dflt", so a
    // PARSE_OK that left the name alone would fail the comparison.
    std::strcpy(id.tbl_nam, "dflt");
    std::string t = text256(c.text);
    // Starts at -1 so that the ASSERT_GE below proves parse_ctl stored a position, and so that
    // substr never gets an unset one.
    int pos = -1;
    int r = parse_ctl(&id, "DB1", &path, reinterpret_cast<const uint8_t*>(t.data()), nullptr, &pos, c.build);
    EXPECT_EQ(r, c.result) << c.what;
    if (r == PARSE_OK) {
      EXPECT_STREQ(id.tbl_nam, c.table) << c.what;
    } else if (*c.near) {
      ASSERT_GE(pos, 0) << c.what;
      // The position is an offset from 0 into the text area. For "dsnx=abc:" the error is at 3,
      // after the keyword "dsn", and the rest is "x=abc:" plus the padding, which has to come off
      // before the comparison.
      std::string rest = t.substr(size_t(pos));
      while (!rest.empty() && rest.back() == ' ') rest.pop_back();
      EXPECT_EQ(rest, c.near) << c.what;
    }
  }
}

TEST(OdioSettings, OracleStorageValuesAreKeptTrimmed) {
  PATH path = make_path("0XY", "CUST");
  sbid id{};
  std::string t = text256("tablespace=users ; initial=64K; maxtrans=255;");
  int pos;
  ASSERT_EQ(parse_ctl(&id, "DB1", &path, reinterpret_cast<const uint8_t*>(t.data()), nullptr, &pos, SB_BUILD_ORACLE),
            PARSE_OK);
  // Each Oracle storage keyword has its own slot in storage, whatever its place in the text:
  // tablespace is 0, initial 1 and maxtrans 11. The blank before the semicolon in "users ;" is not
  // part of the value, and a keyword that was not given leaves its slot empty.
  EXPECT_EQ(id.storage[0], "users");
  EXPECT_EQ(id.storage[1], "64K");
  EXPECT_EQ(id.storage[11], "255");
  EXPECT_EQ(id.storage[2], "");
}

TEST(OdioSettings, VariableValuesThatWouldChangeTheConnectTextAreRefused) {
  // Put into a connect text unchanged, this name would close one value and add a UID entry of its
  // own. The refusal applies to the variable's value even where, as here, it is used for a table
  // name.
  PATH path = make_path("0XY", "C;UID=x");  // a file name holding ";" and "="
  sbid id{};
  std::string t = text256("table_name=$file:");
  int pos = -1;
  EXPECT_EQ(parse_ctl(&id, "DB1", &path, reinterpret_cast<const uint8_t*>(t.data()), nullptr, &pos), PARSE_SYNTAX);
  // "table_name=" takes offsets 0 to 10, so 11 is the "$" of "$file".
  EXPECT_EQ(pos, 11) << "the error is at the variable";
}

// The 512-byte block holds its settings at fixed offsets: the data source at 30, the table name at
// 60, the nulls flag at 167, the proxy database at 260 and a little-endian number at 438. The
// table name goes through the same functions and variables as the text form, so "$lcase($file)"
// with the file CUST becomes "cust" and replaces the preset "dflt".
TEST(OdioSettings, BlocksCopyNonBlankFieldsAndGenerateTheTableStatement) {
  PATH path = make_path("0XY", "CUST");
  uint8_t block[512];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block + 30, "pgdsn", 5);
  std::memcpy(block + 60, "$lcase($file)", 13);
  block[167] = '1';
  std::memcpy(block + 260, "PRX", 3);
  put_le16(block + 438, 7);
  sbid id{};
  std::strcpy(id.tbl_nam, "dflt");
  id.num_nulls = '0';
  int pos;
  ASSERT_EQ(parse_ctl(&id, "DB1", &path, nullptr, block, &pos), PARSE_OK);
  EXPECT_STREQ(id.tbl_nam, "cust");
  EXPECT_EQ(std::string(id.dsn_nam, 5), "pgdsn");
  EXPECT_EQ(id.num_nulls, '1');
  EXPECT_EQ(std::string(id.proxy_db, 3), "PRX");
  EXPECT_EQ(id.sett_num, 7);

  // A blank table name keeps the default; blank fields change nothing.
  std::memset(block, ' ', sizeof block);
  sbid id2{};
  std::strcpy(id2.tbl_nam, "cust");
  id2.num_nulls = '0';
  ASSERT_EQ(parse_ctl(&id2, "DB1", &path, nullptr, block, &pos), PARSE_OK);
  EXPECT_STREQ(id2.tbl_nam, "cust");
  EXPECT_EQ(id2.num_nulls, '0');

  // The old form (first byte below 32) in the text area: the table name at 61.
  uint8_t old[256];
  std::memset(old, ' ', sizeof old);
  // This byte alone selects the old form; a blank is 32 and would make the area ordinary statement
  // text. The offsets differ from those of the block: the data source is at 31 and the nulls flag
  // at 151.
  old[0] = 1;
  std::memcpy(old + 31, "olddsn", 6);
  std::memcpy(old + 61, "OLDTAB", 6);
  old[151] = '1';
  sbid id3{};
  ASSERT_EQ(parse_ctl(&id3, "DB1", &path, old, nullptr, &pos), PARSE_OK);
  EXPECT_STREQ(id3.tbl_nam, "OLDTAB");
  EXPECT_EQ(std::string(id3.dsn_nam, 6), "olddsn");
  EXPECT_EQ(id3.num_nulls, '1');
}

// A name has one to three parts separated by dots, and no part may be empty, so ".x", "a..b" and
// "x." fail like "a.b.c.d". Blanks are accepted only inside double quotes, and a quote within a
// quoted part is refused.
TEST(OdioSettings, IdentifierRule) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {{"cust", true},        {"dbo.cust", true},  {"cat.dbo.cust", true}, {"a.b.c.d", false},
               {"cu st", false},      {"x;drop", false},   {"\"Mixed Case\"", true}, {"\"a\"b\"", false},
               {"", false},           {".x", false},       {"a..b", false},        {"t@$_1", true},
               {"x'", false},         {"x.", false}};
  for (const auto& c : cases) EXPECT_EQ(sb_ident_ok(c.name), c.ok) << c.name;
}

// ---------------------------------------------------------------- through sb_alloc_id

class OdioAllocId : public testing::Test {
 protected:
  // Both records start blank, which means no settings, so a test fills in only the field it is
  // about. The group name and the type 6 set here come back in the expected message text and in
  // the kind passed to the identity lookup.
  void SetUp() override {
    com_text_set(com->com_data_path, dir_.path().c_str(), dir_.path().size());
    // No driver manager: every case here ends before the client library
    // would be prepared, or fails there.
    setenv("KIVO_ODBC_LIB", dir_.file("none.so").c_str(), 1);
    std::memset(dir_rec_, ' ', sizeof dir_rec_);
    std::memcpy(dir_rec_ + DIR_DB, "DB1", 3);
    std::memset(dflt_rec_, ' ', sizeof dflt_rec_);
    std::memcpy(dflt_rec_, "SALES GROUP", 11);
    put_le16(dflt_rec_ + DFLT_TYPE, 6);
  }
  // od_mod outlives the fixture, so its list of blocks has to be emptied here; a block left over
  // would break the next test that expects idlist to be null.
  void TearDown() override {
    com_text_set(com->com_data_path, nullptr, 0);
    odio_reset_for_tests();
  }
  // Runs one open with fresh control blocks, so lfb_stat and pfb_id afterwards come from this call
  // alone. The blocks are members because the tests read them after the return. The two records
  // and od_mod are not reset here; a caller that loops over cases has to do that itself.
  int alloc(const char* ap, const char* nam) {
    lfn_.lfn_path = make_path(ap, nam);
    pfb_ = PFB{};
    lfb_ = LFB{};
    lfb_.lfb_pfb = &pfb_;
    lfb_.lfb_lfn = &lfn_;
    return sb_alloc_id(&lfb_, "", "", dir_rec_, dflt_rec_);
  }
  // Blanks the whole 256-byte area first; otherwise a short text would be followed by the tail of
  // a longer one from the case before. An empty string therefore clears the settings. The text
  // must fit in 256 bytes.
  void set_text(uint8_t* rec, int off, const char* s) {
    std::memset(rec + off, ' ', 256);
    std::memcpy(rec + off, s, std::strlen(s));
  }
  TempDir dir_;
  uint8_t dir_rec_[DIR_SIZE];
  uint8_t dflt_rec_[DFLT_SIZE];
  LFN lfn_{};
  PFB pfb_{};
  LFB lfb_{};
};

TEST_F(OdioAllocId, ParseErrorsFailWithTheirMessageAndKeepNoSbid) {
  struct {
    const char* what;
    // Holds the offset of the text area and also tells the records apart: the loop compares it
    // with SETT_DIR_TEXT to choose the record, which relies on the two offset constants being
    // different.
    int dir_text;  // which record holds the text
    const char* text;
    const char* message;
  } cases[] = {
      {"FMS Controls", SETT_DIR_TEXT, "dsnx=abc:", "*Missing '=' in FMS Controls near \"x=abc:\""},
      {"FMS Group", SETT_DFLT_TEXT, "table_name=$ucase():",
       "*Function requires operand in FMS Group \"SALES GROUP\" near \"$ucase():\""},
  };
  for (const auto& c : cases) {
    // Both areas are cleared for each case, as the faulty file text of the first case would
    // otherwise still be there when the group's text is tested.
    set_text(dir_rec_, SETT_DIR_TEXT, "");
    set_text(dflt_rec_, SETT_DFLT_TEXT, "");
    set_text(c.dir_text == SETT_DIR_TEXT ? dir_rec_ : dflt_rec_, c.dir_text, c.text);
    EXPECT_EQ(alloc("0XY", "CUST"), 0) << c.what;
    EXPECT_EQ(lfb_.lfb_stat, FI_SYS_ERR) << c.what;
    EXPECT_STREQ(la_sys_err_text(), c.message) << c.what;
    EXPECT_EQ(od_mod.idlist, nullptr) << c.what;
    EXPECT_EQ(pfb_.pfb_id, nullptr) << c.what;
  }
}

// Shows the order of precedence. Without settings the name is the file's in lower case, while
// "$file" keeps its capitals, hence "cust" but "grp_CUST". The group's text replaces the default
// and the file's text replaces the group's, unless it begins with "*". For application 0DN the
// name is "tmp_cust" although the file's text asks for "other".
TEST_F(OdioAllocId, TableNamesFromDefaultGroupAndFile) {
  struct {
    const char* what;
    const char* ap;
    const char* group;
    const char* file;
    const char* table;
  } cases[] = {
      {"default: the file name in lower case", "0XY", "", "", "cust"},
      {"temporary file of 0DN", "0DN", "", "table_name=other:", "tmp_cust"},
      {"the group's name", "0XY", "table_name=grp_$file:", "", "grp_CUST"},
      {"the file's overrides the group's", "0XY", "table_name=grp:", "table_name=own:", "own"},
      {"\"*\" keeps the group's only", "0XY", "table_name=grp:", "*table_name=own:", "grp"},
  };
  for (const auto& c : cases) {
    set_text(dflt_rec_, SETT_DFLT_TEXT, c.group);
    set_text(dir_rec_, SETT_DIR_TEXT, c.file);
    // The driver manager cannot load: the block is made and kept, the
    // load fails after it.
    EXPECT_EQ(alloc(c.ap, "CUST"), 0) << c.what;
    EXPECT_STREQ(la_sys_err_text(), "*Can't load ODBC driver manager") << c.what;
    // Has to be an ASSERT, since the next lines read through the pointer.
    ASSERT_NE(od_mod.idlist, nullptr) << c.what;
    EXPECT_STREQ(od_mod.idlist->tbl_nam, c.table) << c.what;
    EXPECT_STREQ(od_mod.idlist->tbl_nam2, c.table) << c.what;
    // Empties the list so that its head in the next case is the block made by that case.
    odio_reset_for_tests();
  }
}

TEST_F(OdioAllocId, ATableNameThatIsNoIdentifierFailsTheOpen) {
  // The blank is inside the value, so trimming the ends does not remove it and the name breaks the
  // identifier rule.
  set_text(dir_rec_, SETT_DIR_TEXT, "table_name=cust x:");
  EXPECT_EQ(alloc("0XY", "CUST"), 0);
  EXPECT_EQ(lfb_.lfb_stat, FI_SYS_ERR);
  EXPECT_NE(std::string(la_sys_err_text()).find("table_name"), std::string::npos) << la_sys_err_text();
  EXPECT_EQ(od_mod.idlist, nullptr);
}

// The select hint goes into every positioned SELECT: a hint that could
// end the statement or carries a control character fails the open.
TEST_F(OdioAllocId, ASelectHintThatCouldEndTheStatementFailsTheOpen) {
  // The hex escape in the third row ends at "(", which is no hex digit, so the text holds the
  // single byte 1 there.
  struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"select_hint=WITH (NOLOCK):", false},
      {"select_hint=WITH (NOLOCK); delete from cust:", true},
      {"select_hint=WITH\x01(NOLOCK):", true},
      {"select_hint=WITH\t(NOLOCK):", true},
  };
  for (const auto& c : cases) {
    set_text(dir_rec_, SETT_DIR_TEXT, c.text);
    EXPECT_EQ(alloc("0XY", "CUST"), 0) << c.text;
    // Accepted and refused hints both end in FI_SYS_ERR, because the driver manager cannot load
    // either. Only the message and the presence of a block in idlist tell the two outcomes apart.
    EXPECT_EQ(lfb_.lfb_stat, FI_SYS_ERR) << c.text;
    const std::string text = la_sys_err_text();
    if (c.refused) {
      EXPECT_NE(text.find("may not hold \";\" or a control character"), std::string::npos) << text;
      EXPECT_EQ(od_mod.idlist, nullptr) << c.text;
    } else {
      EXPECT_EQ(text, "*Can't load ODBC driver manager") << c.text;
      ASSERT_NE(od_mod.idlist, nullptr) << c.text;
      // The stored hint ends in one blank that the settings text does not have.
      EXPECT_EQ(od_mod.idlist->select_hint, "WITH (NOLOCK) ") << c.text;
    }
    odio_reset_for_tests();
  }
}

// With the variable unset the size is 131071. A value of 1000 is raised to 32767, and 65536 is
// taken as it is.
TEST_F(OdioAllocId, TheCommandBufferSizeComesFromTheEnvironment) {
  struct {
    const char* value;
    uint32_t size;
  } cases[] = {{nullptr, 131071}, {"1000", 32767}, {"65536", 65536}};
  for (const auto& c : cases) {
    // The reset comes before the open so that the size is worked out anew from the value set for
    // this case.
    odio_reset_for_tests();
    if (c.value) setenv("KIVO_SQL_BUFFER", c.value, 1);
    else unsetenv("KIVO_SQL_BUFFER");
    alloc("0XY", "CUST");
    EXPECT_EQ(od_mod.cmd_buf_size, c.size) << (c.value ? c.value : "unset");
  }
}

}  // namespace

namespace {

// The FMS group's identity record gives the login and the password of the
// connect text; the lookup is asked with the group's name, the u16 at
// SYSDFLT 30 as its kind and the database.
uint16_t g_kind;
std::string g_db;
// Stands in for the dictionary lookup and records what it was asked. The record is static because
// the caller uses the returned pointer after the call. The login is at offset 104, and the
// password is written as 30 blank-padded bytes, which pwd_out must have room for. db is read as
// three bytes, without relying on a terminator.
const uint8_t* sett_fake_dident(const uint8_t* identity, uint16_t kind, const char* db, char* pwd_out) {
  static uint8_t rec[188];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, identity, 30);
  std::memcpy(rec + 104, "kivo_user", 9);
  std::memcpy(pwd_out, "pa;ss                         ", 30);
  g_kind = kind;
  g_db.assign(db, 3);
  return rec;
}

TEST_F(OdioAllocId, TheGroupsIdentityGivesLoginAndPassword) {
  OdDictHooks saved = od_dict_hooks();
  // Replaces only the identity lookup; the other hook stays the one already installed.
  od_on_dictionary({sett_fake_dident, saved.get_original});
  set_text(dflt_rec_, SETT_DFLT_TEXT, "");
  set_text(dir_rec_, SETT_DIR_TEXT, "");
  std::memcpy(dflt_rec_ + SETT_DFLT_BLOCK + 30, "pgdsn", 5);
  alloc("0XY", "CUST");
  // The hooks go back before the first ASSERT, which returns from the test on failure and would
  // leave the fake installed for later tests.
  od_on_dictionary(saved);
  ASSERT_NE(od_mod.idlist, nullptr);
  // The password holds a ";", which would end its entry in the connect text, so it appears in
  // braces. The blank padding of login and password is gone.
  EXPECT_STREQ(od_mod.idlist->db_nam, "pgdsn;UID=kivo_user;PWD={pa;ss};");
  EXPECT_EQ(g_kind, 6);
  EXPECT_EQ(g_db, "DB1");
}

}  // namespace

namespace {

// Both builds append the operating-system user id for "$uid" and the
// process id for "$pid"; "$uname" without a USER record appends nothing.
TEST(OdioSettings, ProcessAndUserVariables) {
  PATH path = make_path("0XY", "CUST");
  for (SbBuild build : {SB_BUILD_ODBC, SB_BUILD_ORACLE}) {
    // The terminator has to match the build: in the Oracle build a colon is an ordinary character
    // of the value and would not end the statement.
    char term = build == SB_BUILD_ODBC ? ':' : ';';
    struct {
      std::string text, table;
    } cases[] = {
        {std::string("table_name=u$uid") + term, "u" + std::to_string(getuid())},
        {std::string("table_name=p$pid") + term, "p" + std::to_string(getpid())},
        {std::string("table_name=n$uname") + term, "n"},
    };
    for (const auto& c : cases) {
      sbid id{};
      std::string t = text256(c.text);
      int pos;
      ASSERT_EQ(parse_ctl(&id, "DB1", &path, reinterpret_cast<const uint8_t*>(t.data()), nullptr, &pos, build),
                PARSE_OK)
          << c.text;
      EXPECT_EQ(std::string(id.tbl_nam), c.table) << c.text;
    }
  }
}

}  // namespace
