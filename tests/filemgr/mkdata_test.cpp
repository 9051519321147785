// kivo-mkdata's named forms of the design records and its statement lines.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "filemgr/internal/fdb.h"
#include "filemgr/internal/sysdir.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "mkdata.h"
#include "formats/design.h"
#include "support/fmdata.h"

namespace {

class MkDesign : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data.ok()); }

  // The records of a design file of "0XY" 01, or of the system file of
  // another application and version (none for an administration file).
  std::vector<std::string> records(const char* name, size_t len, const char* ap = "0XY", const char* ver = "01") {
    FDB f;
    KDB kdb[kSysMaxKeys];
    SDB sdb[kSysMaxSegs];
    EXPECT_EQ(sys_fdb_by_name(name, &f, kdb, sdb, ap, ver), 1);
    f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;  // as kivo-mkdata writes them
    return fm_records(f, len);
  }

  FmDataDir data;
};

// Bytes of a record under construction.
struct MkBytes {
  std::string b;
  MkBytes(size_t n, char fill) : b(n, fill) {}
  MkBytes& text(size_t off, const std::string& t) {
    b.replace(off, t.size(), t);
    return *this;
  }
  MkBytes& fill(size_t off, size_t n, char c) {
    b.replace(off, n, n, c);
    return *this;
  }
  MkBytes& u8(size_t off, uint8_t v) {
    b[off] = char(v);
    return *this;
  }
  MkBytes& u16(size_t off, uint16_t v) {
    put_le16(reinterpret_cast<uint8_t*>(b.data()) + off, v);
    return *this;
  }
  MkBytes& u32(size_t off, uint32_t v) {
    put_le32(reinterpret_cast<uint8_t*>(b.data()) + off, v);
    return *this;
  }
};

const char* const kFixture = R"(
process 0XY 01 INPUT "ORDER ENTRY" desc=Orders save=1 stamp=100,200 modified=300,400 secr=AB,,CD pcf=0XY:ORDERS 69=u8:7
stmt 0XY 01 INPUT "ORDER ENTRY" ep=1 tf=T IF 0XY ORD-NO 002 EQ "" 17
stmt 0XY 01 INPUT "ORDER ENTRY" ep=1 tf=F "END PROC"
stmt 0XY 01 INPUT "ORDER ENTRY" ftype=1 frame=3 image=2 slot=4 child=9 ep=R seq=700 GOTO "NEXT ONE"
)";

TEST_F(MkDesign, ProcessRecordFromText) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(kFixture, &err), 1) << err;
  MkBytes want(440, '\0');
  want.u8(0, 2)
      .text(1, "ORDER ENTRY")
      .fill(12, 19, ' ')
      .fill(39, 30, ' ')
      .text(39, "Orders")
      .u8(69, 7)
      .text(70, "1")
      .u32(72, 100)
      .u32(76, 200)
      .u32(80, 300)
      .u32(84, 400)
      .text(90, "AB      CD      ")
      .text(106, "111")
      .text(111, "0XYORDERS  ")
      .fill(133, 22, ' ')
      .fill(155, 22, ' ')
      .fill(179, 67, ' ')
      .fill(246, 60, ' ')
      .fill(308, 60, ' ')
      .fill(368, 8, ' ');
  EXPECT_EQ(records("PROCESS", 440), std::vector<std::string>{want.b});
}

TEST_F(MkDesign, StatementRecordsFromText) {
  std::string err;
  ASSERT_EQ(mkdata_load_text(kFixture, &err), 1) << err;
  auto head = [](uint8_t ep, uint32_t seq) {
    MkBytes r(152, '\0');
    r.u8(0, 2).text(1, "ORDER ENTRY").fill(12, 19, ' ').text(38, "  ").u8(44, ep).text(45, "   ").u32(48, seq);
    // No audit stamps (day 0xFFFFFFFF) and blank user ids.
    r.u32(56, 0xFFFFFFFFu).u32(64, 0xFFFFFFFFu).fill(72, 6, ' ');
    r.fill(78, 6, ' ').text(86, "  ").fill(88, 64, ' ');
    return r;
  };
  MkBytes if_stmt = head(1, 1);
  if_stmt.text(78, "T").u16(84, 38);
  if_stmt.u16(88, 2).u16(90, 0).text(92, "0XYORD-NO");
  if_stmt.u16(118, 0).u16(120, 2).text(125, "17").u8(148, 1);
  MkBytes end_proc = head(1, 2);
  end_proc.text(78, "F").u16(84, 32);
  MkBytes go = head('R', 700);
  go.u8(31, 1).u32(32, 3).u8(36, 2).u8(37, 4).u32(40, 9).u16(84, 37).text(88, "NEXT ONE");
  // Key order: event point 1 before "R".
  EXPECT_EQ(records("STMT", 152), (std::vector<std::string>{if_stmt.b, end_proc.b, go.b}));
}

// A bad line is refused with its number, and nothing of its description
// is written: what an earlier load wrote stays as it was.
TEST_F(MkDesign, BadLinesRefusedWithTheirNumber) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("process 0XY 01 SUBR GOOD\nstmt 0XY 01 SUBR GOOD ep=1 END\n", &err), 1) << err;
  const char* const good =
      "process 0XY 01 SUBR OTHER\n"
      "stmt 0XY 01 SUBR OTHER ep=1 END\n";
  struct Case {
    const char* line;
    const char* why;  // the start of the reason
  } cases[] = {
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 FROB 0XY A", "unknown verb"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 if 0XY A", "unknown verb"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 END LOOP", "more operands"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 IF 0XY A 001 QQ \"\" 1",
       "IF refused at column 47 (message 103110: Enter a relation: EQ, GE, GT, LE, LT, NE, IN, EX, RI or RS)"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 tf=TX IF 0XY A 001 EQ \"\" 1", "IF refused at column 1"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 tf=TFTFTF END", "bad value of tf"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 GOTO", "GOTO refused at column 16 (message 300070: Value required)"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 SET 0XY A 1A", "SET refused at column 43"},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=2 SET 0XY ABCDEFGHIJKLMNOPQRSTUVW", "operand too long"},
      {"stmt 0XY 01 SUBR GOOD seq=2 END", "statement without ep="},
      {"stmt 0XY 01 SUBR GOOD ep=1 seq=x END", "bad value of seq"},
      {"stmt 0XY 01 SUBR GOOD ep=1", "statement without verb"},
      {"stmt 0XY 01 NOTYPE GOOD ep=1 END", "no process type"},
      {"process 0XY 01 INPUT OTHER save=12", "bad value of save"},
      {"process 0XY 01 INPUT OTHER colour=1", "unknown field"},
      {"process 0XY 01 INPUT OTHER retain=256", "bad value of retain"},
      {"process 0XY 01 INPUT OTHER pcf=0XY", "bad value of pcf"},
      {"process 0XY 01 INPUT OTHER 500=u8:1", "item beyond the record"},
      {"process 0XY 01 INPUT", "process AP VER TYPE NAME"},
      {"element 0XY 01 E len=70000", "bad value of len"},
      {"filedef 0XY 01 TOOLONGNAME", "file name of 1 to 8"},
      {"appl 0X 01", "application id of 3"},
      {"rec len=99999999999999999999", "bad value of len (a number up to the record length 152)"},
      {"stmt 0XY 01 SUBR NOSUCH ep=1 END", "statement of a process the description does not define: SUBR \"NOSUCH\""},
      {"messages /dev/zero 77", "cannot read the message source /dev/zero"},
      {"messages ENG.txt 777", "message version must have 2 characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mkdata_load_text(std::string(good) + c.line + "\n", &err), 0) << c.line;
    EXPECT_EQ(err.rfind(std::string("line 3: ") + c.why, 0), 0u) << c.line << "\n" << err;
    EXPECT_EQ(records("PROCESS", 440).size(), 1u) << c.line;
    EXPECT_EQ(records("STMT", 152).size(), 1u) << c.line;
  }
}

// Every bad line of a description is named, in the order of the lines, and
// nothing of it is written; the rec lines under a file line that is
// refused are not checked.
TEST_F(MkDesign, EveryBadLineIsNamedAndNothingIsWritten) {
  std::string err;
  EXPECT_EQ(mkdata_load_text("process 0XY 01 SUBR GOOD\n"
                             "stmt 0XY 01 SUBR GOOD ep=1 FROB\n"
                             "stmt 0XY 01 SUBR GOOD ep=1 END\n"
                             "file NOSUCH\n"
                             "rec 0=anything\n"
                             "file PROCESS 0XY 01\n"
                             "rec len=99999999999999999999\n"
                             "stmt 0XY 01 SUBR ELSEWHERE ep=1 END\n",
                             &err),
            0);
  EXPECT_EQ(err,
            "line 2: unknown verb: FROB\n"
            "line 4: no system file NOSUCH\n"
            "line 7: bad value of len (a number up to the record length 440): len=99999999999999999999\n"
            "line 8: statement of a process the description does not define: SUBR \"ELSEWHERE\" of 0XY 01");
  EXPECT_EQ(records("PROCESS", 440), (std::vector<std::string>{"open failed: " + std::to_string(FI_FILE_NOT_FOUND)}));
}

// A statement of a process that an earlier load wrote into the data
// directory is taken.
TEST_F(MkDesign, StatementsOfAProcessInTheDataDirectoryAreTaken) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("process 0XY 01 SUBR EARLIER\n", &err), 1) << err;
  EXPECT_EQ(mkdata_load_text("stmt 0XY 01 SUBR EARLIER ep=1 END\n", &err), 1) << err;
  EXPECT_EQ(records("STMT", 152).size(), 1u);
}

// A process without a modification stamp of its own gets one from its
// statements: the same statements give the same stamp, an edited one
// another, on the day of the process's stamp.
TEST_F(MkDesign, TheModificationStampFollowsTheStatements) {
  auto stamp_after = [&](const std::string& verb) {
    std::string err;
    EXPECT_EQ(mkdata_load_text("process 0XY 01 SUBR EDITED stamp=9000,5\n"
                               "stmt 0XY 01 SUBR EDITED ep=1 " + verb + "\n",
                               &err),
              1)
        << err;
    std::vector<std::string> r = records("PROCESS", 440);
    return r.size() == 1 ? r[0].substr(80, 8) : std::string("no record");
  };
  std::string first = stamp_after("END");
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(first.data())), 9000u);
  EXPECT_EQ(stamp_after("END"), first);
  std::string edited = stamp_after("\"END PROC\"");
  EXPECT_NE(edited, first);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(edited.data())), 9000u);
  // One written by hand stays.
  std::string err;
  ASSERT_EQ(mkdata_load_text("process 0XY 01 SUBR EDITED modified=12,34\nstmt 0XY 01 SUBR EDITED ep=1 END\n", &err), 1)
      << err;
  std::string hand = records("PROCESS", 440).at(0).substr(80, 8);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(hand.data()) + 4), 34u);
}

// A rec item whose offset or value does not read as written is refused,
// not written at offset 0 or as a truncated or zero number.
TEST_F(MkDesign, RecItemsThatDoNotReadAreRefused) {
  const char* const cases[] = {
      "rec x=ORDERS",   "rec 5x=ORDERS", "rec =ORDERS",   "rec 0=u8:300",     "rec 0=u16:abc",
      "rec 0=u32:-1",   "rec 0=u16:",    "rec 0=zero:q",  "rec 0=\"ORDERS", "rec 0=ORDERS 98=u16:0x1G",
  };
  for (const char* line : cases) {
    std::string err;
    EXPECT_EQ(mkdata_load_text(std::string("file PROCESS 0XY 01\nrec 0=GOOD\n") + line + "\n", &err), 0) << line;
    EXPECT_EQ(err.rfind("line 3: ", 0), 0u) << line << "\n" << err;
    EXPECT_EQ(records("PROCESS", 440).size(), 1u) << line;
  }
}

// APPL, PARAM, FILE and ELEMENT: the named fields land at their offsets.
TEST_F(MkDesign, OtherDesignRecords) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("appl 0XY 01 desc=Orders keep=110000 stamp=5,6\n"
                             "param 0XY 01 title=Orders lang=FRA\n"
                             "filedef 0XY 01 ORDERS org=2 rlen=64 number=11 struct=100,1\n"
                             "element 0XY 01 ORD-NO file=ORDERS seq=1 len=8 type=5\n"
                             "element 0XY 01 ORD-TEXT file=ORDERS seq=2 offset=8 len=56\n",
                             &err),
            1)
      << err;
  bool seen = false;
  for (const std::string& r : records("APPL", 324, nullptr, nullptr)) {
    if (r.compare(4, 5, "0XY01") != 0) continue;
    seen = true;
    EXPECT_EQ(r.substr(14, 30), "Orders" + std::string(24, ' '));
    EXPECT_EQ(r.substr(290, 6), "110000");
    EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(r.data()) + 296), 5u);
    EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(r.data()) + 300), 6u);
    EXPECT_EQ(r.substr(304, 8), r.substr(296, 8));
  }
  EXPECT_TRUE(seen);
  std::vector<std::string> param = records("PARAM", 232);
  ASSERT_EQ(param.size(), 1u);
  EXPECT_EQ(param[0].substr(0, 38), "Orders" + std::string(24, ' ') + std::string(5, '\0') + "FRA");
  std::vector<std::string> file = records("FILE", 304);
  ASSERT_EQ(file.size(), 1u);
  const uint8_t* fi = reinterpret_cast<const uint8_t*>(file[0].data());
  EXPECT_EQ(file[0].substr(0, 8), "ORDERS  ");
  EXPECT_EQ(fi[12], 1);
  EXPECT_EQ(fi[13], 2);
  EXPECT_EQ(get_le16(fi + 98), 64);
  EXPECT_EQ(get_le32(fi + 100), 11u);
  EXPECT_EQ(get_le32(fi + 132), 100u);
  EXPECT_EQ(get_le32(fi + 136), 1u);
  std::vector<std::string> elem = records("ELEMENT", 592);
  ASSERT_EQ(elem.size(), 2u);
  const uint8_t* e = reinterpret_cast<const uint8_t*>(elem[0].data());
  EXPECT_EQ(elem[0].substr(4, 23), "0ORD-NO" + std::string(16, ' '));
  EXPECT_EQ(e[27], 1);
  EXPECT_EQ(get_le16(e + 52), 8);
  EXPECT_EQ(get_le16(e + 54), 1);
  EXPECT_EQ(elem[0].substr(56, 8), "ORDERS  ");
  EXPECT_EQ(get_le32(e + 64), 1u);
  EXPECT_EQ(e[189], 255);
  EXPECT_EQ(e[302], 5);
  // Distinct identity stamps without id=.
  EXPECT_NE(elem[0].substr(68, 8), elem[1].substr(68, 8));
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(elem[1].data()) + 50), 8);
}

// The sample application of tests/data loads: its records are there,
// statements in key order (INPUT before SUBR), numbered per owner and
// event point.
TEST_F(MkDesign, SampleApplicationLoads) {
  std::string err;
  ASSERT_EQ(mkdata_load_file(KIVO_SOURCE_DIR "/tests/data/orders-app.txt", &err), 1) << err;
  EXPECT_EQ(records("PROCESS", 440).size(), 2u);
  EXPECT_EQ(records("PARAM", 232).size(), 1u);
  EXPECT_EQ(records("ELEMENT", 592).size(), 2u);
  std::vector<std::string> stmts = records("STMT", 152);
  ASSERT_EQ(stmts.size(), 10u);
  std::vector<uint32_t> seqs;
  for (const std::string& r : stmts) seqs.push_back(get_le32(reinterpret_cast<const uint8_t*>(r.data()) + 48));
  EXPECT_EQ(seqs, (std::vector<uint32_t>{1, 2, 3, 1, 1, 2, 3, 4, 5, 6}));
}

// The system applications' dictionaries are the compiler's: a filedef or
// element line of one is taken only after a compile line of the same
// application and version; else it is refused by its line number, and the
// description writes nothing (not even the process line beside it).
struct SystemDesign {
  const char* text;      // after a process line of 0XY 01
  const char* ap;        // the application designed
  const char* file;      // its design file the line writes
  const char* name;      // the record's name there
  const char* refusal;   // "" when the description is taken
};
constexpr const char* kNeedsCompile =
    ": a system application's file or field is designed only after a compile line of its version ";
const SystemDesign kSystemDesigns[] = {
    {"element 0LA 00 \"W-LA\" work=1 len=4\n", "0LA", "ELEMENT", "W-LA", "line 2|(compile 0LA 00)"},
    {"filedef 0SA 00 SAFILE rlen=10\n", "0SA", "FILE", "SAFILE", "line 2|(compile 0SA 00)"},
    {"element 0AD 00 \"W-AD\" work=1 len=4\n", "0AD", "ELEMENT", "W-AD", "line 2|(compile 0AD 00)"},
    {"element 0SA 00 \"W-SA\" work=1 len=4\ncompile 0SA 00\n", "0SA", "ELEMENT", "W-SA", "line 2|(compile 0SA 00)"},
    {"compile 0LA 01\nelement 0LA 00 \"W-LA\" work=1 len=4\n", "0LA", "ELEMENT", "W-LA", "line 3|(compile 0LA 00)"},
    {"compile 0LA 00\nelement 0LA 00 \"W-LA\" work=1 len=4\n", "0LA", "ELEMENT", "W-LA", ""},
    {"compile 0SA 00\nelement 0SA 00 \"W-SA\" work=1 len=4\n", "0SA", "ELEMENT", "W-SA", ""},
    {"compile 0AD 00\nelement 0AD 00 \"W-AD\" work=1 len=4\n", "0AD", "ELEMENT", "W-AD", ""},
};

class MkSystemDesign : public MkDesign, public ::testing::WithParamInterface<SystemDesign> {};

TEST_P(MkSystemDesign, NeedsACompileLineOfItsVersion) {
  const SystemDesign& c = GetParam();
  std::string err;
  const int done = mkdata_load_text(std::string("process 0XY 01 SUBR BESIDE\n") + c.text, &err);
  const std::string refusal = c.refusal;
  const bool taken = refusal.empty();
  EXPECT_EQ(done, taken ? 1 : 0) << err;
  if (!taken) {
    const size_t bar = refusal.find('|');
    EXPECT_EQ(err, refusal.substr(0, bar) + kNeedsCompile + refusal.substr(bar + 1));
  }
  std::vector<std::string> procs = records("PROCESS", 440);
  EXPECT_EQ(!procs.empty() && procs[0].rfind("open failed", 0) != 0, taken);
  const size_t at = std::string(c.file) == "FILE" ? 0 : 5;
  const std::string name = std::string(c.name) + std::string((at == 0 ? 8 : 22) - std::strlen(c.name), ' ');
  bool designed = false;
  for (const std::string& r : records(c.file, std::string(c.file) == "FILE" ? 304 : 592, c.ap, "00"))
    designed = designed || r.compare(at, name.size(), name) == 0;
  EXPECT_EQ(designed, taken);
}

INSTANTIATE_TEST_SUITE_P(Lines, MkSystemDesign, ::testing::ValuesIn(kSystemDesigns));

// WIDGET, RESOURCE and CHR: the key, the defaults of a master widget and
// the named fields at their offsets; a resource record as long as its data.
TEST_F(MkDesign, WidgetResourceAndChrRecords) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("widget 0XY 01 0 0 \"DEFAULT AUTOMENU\" name=AUTOMENU\n"
                             "widget 0XY 01 5 INPUT ENTRY ftype=1 frame=2 image=3 row=4 col=5 seq=6 rows=1 cols=20 "
                             "name=NOTEW reskind=2 resap=0XY resname=LOGO wtype=7 text=Note label=\"Note text\" "
                             "tab=9 shortcut=N style=Z restype=4\n"
                             "resource 0XY 01 LOGO slot=3 type=2 w68=11 w72=12 stamp=13,14 data=abc\n"
                             "resource 0XY 01 LOGO slot=4 size=5 data=ab dlen=9\n"
                             "chr 0XY 01 INPUT ENTRY ftype=1 frame=2 image=3 row=4 col=5 cols=7 attr=\"1 1 \" "
                             "colour=6 box=1\n",
                             &err),
            1)
      << err;
  std::vector<std::string> w = records("WIDGET", 736);
  ASSERT_EQ(w.size(), 2u);
  MkBytes menu(736, ' ');
  {
    uint8_t m[kMwdgtSize];
    pi_init_mwdgt(m);
    menu.b.assign(reinterpret_cast<const char*>(m), 736);
  }
  menu.u32(0, 0).u8(4, 0).text(5, "DEFAULT AUTOMENU").fill(21, 14, ' ').fill(42, 2, ' ').fill(57, 3, ' ');
  menu.text(72, "AUTOMENU");
  EXPECT_EQ(w[0], menu.b);
  const uint8_t* r = reinterpret_cast<const uint8_t*>(w[1].data());
  EXPECT_EQ(get_le32(r), 5u);
  EXPECT_EQ(r[4], 2);
  EXPECT_EQ(r[35], 1);
  EXPECT_EQ(get_le32(r + 36), 2u);
  EXPECT_EQ(r[40], 3);
  EXPECT_EQ(get_le32(r + 48), 4u);
  EXPECT_EQ(get_le32(r + 52), 5u);
  EXPECT_EQ(get_le32(r + 60), 6u);
  EXPECT_EQ(get_le32(r + 64), 1u);
  EXPECT_EQ(get_le32(r + 68), 20u);
  EXPECT_EQ(w[1].substr(72, 5), "NOTEW");
  EXPECT_EQ(r[102], 2);
  EXPECT_EQ(w[1].substr(103, 7), "0XYLOGO");
  EXPECT_EQ(r[136], 7);
  EXPECT_EQ(w[1].substr(137, 5), "Note ");
  EXPECT_EQ(w[1].substr(395, 10), "Note text ");
  EXPECT_EQ(get_le16(r + 488), 9);
  EXPECT_EQ(r[532], 'N');
  EXPECT_EQ(r[540], 'Z');
  EXPECT_EQ(r[609], 4);

  std::vector<std::string> res = records("RESOURCE", 2236);
  ASSERT_EQ(res.size(), 2u);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(res[0].data());
  EXPECT_EQ(get_le32(s), 0xFFFFFFFFu);
  EXPECT_EQ(s[4], 255);
  EXPECT_EQ(res[0].substr(5, 30), "LOGO" + std::string(26, ' '));
  EXPECT_EQ(s[35], 255);
  EXPECT_EQ(s[64], 3);
  EXPECT_EQ(s[65], 2);
  EXPECT_EQ(get_le16(s + 66), 3);
  EXPECT_EQ(get_le32(s + 68), 11u);
  EXPECT_EQ(get_le32(s + 72), 12u);
  EXPECT_EQ(get_le32(s + 76), 13u);
  EXPECT_EQ(get_le32(s + 80), 14u);
  EXPECT_EQ(res[0].substr(188, 3), "abc");
  const uint8_t* t = reinterpret_cast<const uint8_t*>(res[1].data());
  EXPECT_EQ(t[64], 4);
  EXPECT_EQ(get_le16(t + 66), 9);  // stated beyond its 5 bytes
  EXPECT_EQ(res[1].substr(188, 5), "ababa");

  std::vector<std::string> chr = records("CHR", 64);
  ASSERT_EQ(chr.size(), 1u);
  MkBytes c(64, '\0');
  c.u8(0, 2).text(1, "ENTRY").fill(6, 25, ' ').u8(31, 1).u32(32, 2).u8(36, 3).fill(37, 3, ' ');
  c.u32(40, 4).u32(44, 5).u32(48, 1).u32(52, 7).text(56, "1 1 ").u8(60, 6).text(61, "1");
  EXPECT_EQ(chr[0], c.b);
}

// Bad widget and resource lines are refused.
TEST_F(MkDesign, BadWidgetLinesRefused) {
  for (const char* line : {"widget 0XY 01 x INPUT ENTRY\n", "widget 0XY 01 5 NOTYPE ENTRY\n",
                           "widget 0XY 01 5 INPUT ENTRY style=300\n", "resource 0XY 01 LOGO size=3000\n",
                           "chr 0XY 01 INPUT ENTRY attr=12345\n"}) {
    std::string err;
    EXPECT_EQ(mkdata_load_text(line, &err), 0) << line;
    EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
  }
}

// The widget fixture of tests/data loads: its widgets, resources and
// characteristics are there.
TEST_F(MkDesign, WidgetFixtureLoads) {
  std::string err;
  ASSERT_EQ(mkdata_load_file(KIVO_SOURCE_DIR "/tests/data/widgets-run.txt", &err), 1) << err;
  EXPECT_EQ(records("WIDGET", 736).size(), 2u);
  EXPECT_EQ(records("RESOURCE", 2236).size(), 2u);
  EXPECT_EQ(records("CHR", 64).size(), 2u);
}

// CHILD: the owner and child processes, the defaults of a frame-level
// child and the named fields at their offsets; a bad child type is refused.
TEST_F(MkDesign, ChildRecords) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("child 0XY 01 MENU MAIN INPUT \"ORDER ENTRY\"\n"
                             "child 0XY 01 MENU MAIN SUBR CHECK ftype=2 frame=3 image=1 slot=4 no=5 cap=0ZZ "
                             "surface=SRF1 depth=6 invoc=2 cancel=1 chain=1 submit=1 fldap=0XY fld=ORD-NO nobutton=1\n",
                             &err),
            1)
      << err;
  std::vector<std::string> c = records("CHILD", 188);
  ASSERT_EQ(c.size(), 2u);
  MkBytes plain(188, ' ');
  plain.u8(0, PT_MENU).text(1, "MAIN").u8(31, 1).u32(32, 1).u8(36, 0).u8(37, 0).u32(40, 1).u8(44, PT_INPUT);
  plain.text(45, "0XY").text(48, "ORDER ENTRY").fill(78, 9, '\0').text(87, "0").text(114, "00").fill(149, 2, '\0');
  EXPECT_EQ(c[0], plain.b);
  MkBytes full = plain;
  full.u8(31, 2).u32(32, 3).u8(36, 1).u8(37, 4).u32(40, 5).u8(44, PT_SUBR).text(45, "0ZZ");
  full.fill(48, 30, ' ').text(48, "CHECK").text(78, "SRF1").u8(82, 6).u8(83, 2).u8(84, 1).u8(85, 1).u8(86, 1);
  full.text(88, "0XY").text(91, "ORD-NO").text(162, "1");
  EXPECT_EQ(c[1], full.b);
  EXPECT_EQ(mkdata_load_text("child 0XY 01 MENU MAIN NOTYPE X\n", &err), 0);
  EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
}

// A widget's property: kind "WIDGET", the object name the 64-byte key of
// the widget record the same words build (blank-filled to 128), the
// property and its value; a line without prop= or value=, or with a word
// that is not part of the key, writes nothing.
TEST_F(MkDesign, WidgetPropertyRecords) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("widget 0XY 01 6 INQUIRY SHOW ftype=14 frame=1 image=1 row=2 col=3 rows=4 cols=9 "
                             "name=TBL style=Z\n"
                             "wprop 0XY 01 6 INQUIRY SHOW ftype=14 frame=1 image=1 row=2 col=3 prop=\"D SRC AP\" "
                             "value=0XY\n"
                             "wprop 0XY 01 6 INQUIRY SHOW ftype=14 frame=1 image=1 row=2 col=3 "
                             "prop=\"D SRC NAME\" value=\"ORDER LIST\"\n",
                             &err),
            1)
      << err;
  std::vector<std::string> w = records("WIDGET", 736);
  std::vector<std::string> p = records("ATRIBUTE", 406);
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(p.size(), 2u);
  const std::string object = w[0].substr(0, 64) + std::string(64, ' ');
  EXPECT_EQ(p[0], "WIDGET  " + object + "D SRC AP      " + "0XY" + std::string(253, ' '));
  EXPECT_EQ(p[1], "WIDGET  " + object + "D SRC NAME    " + "ORDER LIST" + std::string(246, ' '));

  for (const char* bad : {"wprop 0XY 01 6 INQUIRY SHOW row=2 value=0XY\n",
                          "wprop 0XY 01 6 INQUIRY SHOW row=2 prop=\"D SRC AP\"\n",
                          "wprop 0XY 01 6 INQUIRY SHOW name=TBL prop=\"D SRC AP\" value=0XY\n",
                          "wprop 0XY 01 6 INQUIRY SHOW prop=\"A PROPERTY NAME\" value=0XY\n"}) {
    EXPECT_EQ(mkdata_load_text(bad, &err), 0) << bad;
    EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
  }
  EXPECT_EQ(records("ATRIBUTE", 406).size(), 2u);
}

// The directory entries and dictionary descriptions an application's
// design files need are written by the tool: PROCESS and STMT for a
// process line, ELEMENT, FILE and INITIAL for each one the description
// writes, none for the installation's own applications.
TEST_F(MkDesign, DesignFilesGetTheirDirectoryEntriesAndDescriptions) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("process 0XY 01 SUBR \"ONE\" stamp=9000,1\n"
                             "stmt 0XY 01 SUBR \"ONE\" ep=1 END\n"
                             "filedef 0XY 01 ORDERS rlen=64 number=11 struct=9000,1\n"
                             "element 0XY 01 ORD-NO file=ORDERS number=11 seq=1 len=8\n"
                             "file INITIAL 0XY 02\n"
                             "rec 0=ORDERS 8=u8:1 9=u32:0\n"
                             "compile 0LA 00 stamp=7000,10\n"
                             "element 0LA 00 \"TEMP ONE\" work=1 number=94 len=8\n",
                             &err, ".", true),
            1)
      << err;
  std::vector<std::string> entries;
  for (const std::string& r : records("SYSDIR", DIR_SIZE, nullptr, nullptr)) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(r.data());
    EXPECT_EQ(get_le16(d + DIR_TYPE), 1) << r.substr(0, 16);
    entries.push_back(r.substr(0, 16) + " " + std::to_string(get_le32(d + DIR_DATE)) + "," +
                      std::to_string(get_le32(d + DIR_DATE + 4)));
  }
  // The installation's own processes of "0AD" (the statement editor's
  // dialogs), "0LA" (start-up's menu) and "0SA" (its first run, which
  // writes USER) come first, with the fixed structure date of their design
  // files.
  EXPECT_EQ(entries, (std::vector<std::string>{"   0AD00PROCESS  0,2", "   0AD00STMT     0,2",
                                               "   0LA00PROCESS  0,2", "   0LA00STMT     0,2",
                                               "   0SA  USER     0,2", "   0SA00PROCESS  0,2",
                                               "   0SA00STMT     0,2", "   0XY01ELEMENT  7000,93", "   0XY01FILE     7000,94",
                                               "   0XY01PROCESS  7000,91", "   0XY01STMT     7000,92",
                                               "   0XY02INITIAL  7000,95"}));
  std::vector<std::string> described, memory;
  for (const std::string& r : records("FILE", 304, "0AD", "00")) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(r.data());
    // Beside the design files, the result files of a compile, restructure,
    // export or import and the statement editor's request: memory files
    // (kind 2).
    if (d[12] == 2) {
      memory.push_back(r.substr(0, 8));
      continue;
    }
    EXPECT_EQ(d[12], 1);
    // The installation compiles every design file of "0AD" itself, so the
    // tool's own descriptions stand aside: each carries its fixed
    // structure date (0, 3 for DOMAIN, EXCEPT, FIELD, IMAGE, SELECT, SORT
    // and TOKEN, 0, 1 for BITMAP, INITIAL, RESOURCE and WIDGET, 0, 2 for
    // the others) and the second number the compile gives it, 200 above
    // its number.
    const std::string name = r.substr(0, 8);
    const std::set<std::string> three = {"DOMAIN  ", "EXCEPT  ", "FIELD   ", "IMAGE   ",
                                         "SELECT  ", "SORT    ", "TOKEN   "},
                                one = {"BITMAP  ", "INITIAL ", "RESOURCE", "WIDGET  "};
    const uint32_t day = three.count(name) != 0 ? 3u : one.count(name) != 0 ? 1u : 2u;
    EXPECT_EQ(get_le32(d + 104), get_le32(d + 100) + 200) << name;
    EXPECT_EQ(get_le32(d + 132), 0u) << name;
    EXPECT_EQ(get_le32(d + 136), day) << name;
    described.push_back(r.substr(0, 8) + " " + std::to_string(get_le16(d + 98)) + " " +
                        std::to_string(get_le32(d + 100)));
  }
  // Every design file of an application.
  EXPECT_EQ(described,
            (std::vector<std::string>{"ATRIBUTE 406 209", "BITMAP   212 214", "CHILD    188 202", "CHR      64 208",
                                      "DOMAIN   584 215", "ELEMENT  592 93",  "EXCEPT   2196 219", "FIELD    604 216",
                                      "FILE     304 94",  "FRAME    976 201", "IMAGE    228 204", "INITIAL  1013 95",
                                      "ITEM     204 206", "PARAM    232 172", "PROCESS  440 91",  "RECORD   212 217",
                                      "RESOURCE 2236 207", "ROW      296 205", "SELECT   144 212", "SORT     108 213",
                                      "STMT     152 92",  "TOKEN    60 96",   "WIDGET   736 203"}));
  EXPECT_EQ(memory, (std::vector<std::string>{"ILFEPASS", "MESSAGE1", "MESSAGE2"}));
}

}  // namespace
