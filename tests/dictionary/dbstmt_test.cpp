// The statements of the generated processes: the RESTRUCTURE process of a
// file whose design changed (single copies, a loop over the occurrences
// both definitions have, a substring's copy, the primary key kept across
// the old file's reads), with and without TRAP statements; the verify
// statements with and without look-up checks; the design records of the
// process byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "dictionary/internal/dbstmt.h"
#include "formats/design.h"

namespace {

// The primary key R-KEY, three occurrences of R-QTY that become two, a
// group, and a plain field that becomes a substring of the group.
constexpr const char* kStmtDesign =
    "domain TST 01 NUM4 type=1 storage=1 mask=-99999\n"
    "domain TST 01 NUM2 type=1 storage=1 mask=999\n"
    "file RECORD TST 01\n"
    "rec 0=R 12=u8:1 13=u8:3 100=u32:0 104=u32:0\n"
    "field TST 01 R-KEY domain=NUM4 file=R seq=1 189=u8:0\n"
    "field TST 01 R-QTY domain=NUM4 file=R seq=2 occ=3\n"
    "field TST 01 G-GRP kind=2 domain=G-END file=R seq=3\n"
    "field TST 01 G-A domain=NUM2 file=R seq=4\n"
    "field TST 01 G-B domain=NUM2 file=R seq=5\n"
    "field TST 01 G-END kind=3 file=R seq=6\n"
    "field TST 01 G-SUB domain=NUM4 file=R seq=7\n";
constexpr const char* kChange =
    "field TST 01 R-QTY domain=NUM4 file=R seq=2 occ=2\n"
    "field TST 01 G-SUB kind=4 domain=G-GRP file=R seq=7 50=u16:0 52=u16:4\n"
    "field TST 01 R-NEW domain=NUM4 file=R seq=8\n";

std::string trim(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string ref(const uint8_t* r) {
  const std::string ap(reinterpret_cast<const char*>(r) + 4, 3);
  const std::string name = trim(r + 7, 22);
  if (ap == "   ") return "'" + name + "'";
  std::string occ;
  const uint16_t kind = get_le16(r + 2);
  if (kind == 0) occ = "(" + std::to_string(get_le16(r)) + ")";
  if (kind == 1) occ = "(" + std::string(reinterpret_cast<const char*>(r), 2) + ")";
  return ap + "." + name + occ;
}

// One statement as a line: event point, sequence, T/F text, verb and what
// its operands name.
std::string line(const uint8_t* s) {
  const uint8_t* o = s + kStmtOperands;
  const uint16_t op = get_le16(s + kStmtOpcode);
  std::string t = std::to_string(s[kStmtEp]) + "/" + std::to_string(get_le32(s + kStmtSeq)) + " " +
                  trim(s + kStmtTf, 5) + (s[kStmtTf] == ' ' ? "" : " ") + trim(reinterpret_cast<const uint8_t*>(verb_spell_tbl[op]), 8);
  auto file = [&] { return " " + std::string(reinterpret_cast<const char*>(o), 3) + "." + trim(o + 3, 8); };
  switch (op) {
    case STMT_SET: return t + " " + ref(o) + " = " + ref(o + 30);
    case STMT_IF: return t + " " + ref(o) + (o[60] == 1 ? " EQ " : " NE ") + ref(o + 30);
    case STMT_OPEN: case STMT_CREATE: case STMT_CLOSE: case STMT_WRITE_OLD: case STMT_REWRITE_OLD: return t + file();
    case STMT_IF_EXIST: return t + file() + " fail " + std::to_string(o[11]);
    case STMT_READ_OLD:
      return t + file() + " hold " + std::to_string(o[11]) + " fail " + std::to_string(o[12]) + " key '" +
             trim(o + 13, 22) + "'";
    case STMT_STORE: case STMT_RESTORE: {
      std::string occ = std::memcmp(o, "    ", 4) == 0 ? "" : "(" + ref(o).substr(ref(o).find('(') + 1);
      if (o[30] == 7) {
        uint8_t r[30];
        std::memcpy(r, o, 30);
        occ = ref(r);
        return t + " " + std::to_string(o[30]) + " " + occ;
      }
      return t + " " + std::to_string(o[30]) + " " + std::string(reinterpret_cast<const char*>(o) + 4, 3) + "." +
             trim(o + 7, o[30] == 6 ? 8 : 22);
    }
    case STMT_OVERFLOW: case STMT_GOTO: case STMT_LABEL: return t + " " + trim(o, 30);
    case STMT_BEG_LOOP:
      return t + " " + std::string(reinterpret_cast<const char*>(o), 2) + " " + std::to_string(get_le16(o + 4)) +
             ".." + std::to_string(get_le16(o + 8)) + " step " + std::to_string(get_le16(o + 12));
    case STMT_END_LOOP: return t + " " + std::string(reinterpret_cast<const char*>(o), 2);
    case STMT_VERIFY: return t + " " + std::string(reinterpret_cast<const char*>(o) + 4, 3) + "." + trim(o + 7, 22);
    case STMT_WARNING: return t + " '" + trim(o, 64) + "'";
    default: return t;
  }
}

class DbStmts : public DbCompare {
 protected:
  const char* design_text() const override { return kStmtDesign; }
  void TearDown() override {
    unsetenv("KIVO_TRAP_RESTRUCT");
    DbCompare::TearDown();
  }
  ARB* stmt_file() {
    ARB* a = design(INIT_DSTMT_FDB);
    dd_empty(a, kStmtRecSize);
    return a;
  }
  std::vector<Rec> stmts(ARB* a) { return raw(a, kStmtRecSize); }
  static std::vector<std::string> lines(const std::vector<Rec>& recs) {
    std::vector<std::string> out;
    for (const Rec& r : recs) out.push_back(line(r.data()));
    return out;
  }

  // The RESTRUCTURE statements of R after the change, as lines in key
  // order (event point, then sequence).
  std::vector<std::string> restructure(bool trap) {
    if (trap) setenv("KIVO_TRAP_RESTRUCT", "", 1);
    FM_CLOSE(design(INIT_DTOKEN_FDB), 0);  // the application's (empty) TOKEN file
    EXPECT_EQ(recompile("R"), 1u) << ut_dbg;
    ARB* strct = struct_of("R");
    load(kChange);
    stale("R");
    EXPECT_EQ(recompile("R"), 1u) << ut_dbg;
    EXPECT_TRUE(messages().empty()) << messages().front();
    static DbCtx ctx;
    static PATH path;
    static DbStmt b;
    ctx = DbCtx{};
    ctx.h[DB_ELEM] = design(INIT_DELEM_FDB);
    ctx.h[DB_FI] = design(INIT_DFI_FDB);
    ctx.h[DB_INIT] = design(INIT_DINIT_FDB);
    ctx.h[DB_BITMAP] = design(INIT_DBITMAP_FDB);
    ctx.h[DB_STRUCT] = strct;
    std::memset(&path, ' ', sizeof path);
    path.path_tmp_no = 0;
    std::memcpy(path.path_ap, "TST01R       DBXTSTAB", 21);
    path.path_type = PATH_TYPE_DATA;
    b = DbStmt{};
    b.stmt = stmt_file();
    EXPECT_EQ(MARK(
                  MARK_PLAIN,
                  [](void*) {
                    ASSERT_EQ(bld_old_src_fi(&ctx), 1);
                    ASSERT_EQ(bld_new_src_fi(&path, &ctx), 1);
                    bld_restruct_stmts(&path, &ctx, &b);
                  },
                  nullptr, ut_cleanup),
              1u)
        << ut_dbg;
    return lines(stmts(b.stmt));
  }
};

// Event point 1 opens the old file and creates the new one; 3 copies the
// fields both definitions hold (R-NEW is new: it keeps its initial value;
// G-SUB, a plain field that became a substring of a group, is copied once;
// R-QTY over the two occurrences both have), writes the new record and
// reads on with the primary key kept; 6 closes both and rewrites ENTRY.
const std::vector<std::string> kRestructure = {
    "1/1 SET 0LA.OLD FI AP(1) = 'TST'",
    "1/2 SET 0LA.OLD FI VER(1) = '01'",
    "1/3 SET 0LA.OLD FI NAM(1) = 'R'",
    "1/4 SET 0LA.OLD DB(1) = 'DBX'",
    "1/5 SET 0LA.OLD SRC AP(1) = 'TST'",
    "1/6 SET 0LA.OLD SRC VER(1) = 'AB'",
    "1/7 OPEN 0DO.R",
    "1/8 F SET 0LA.ENTRY RESTRUCT STAT1(1) = '104210'",
    "1/9 F SET 0LA.ENTRY RESTRUCT STAT2(1) = 0LA.STATUS CODE(1)",
    "1/10 F END",
    "1/11 CREATE 0DN.R",
    "1/12 F SET 0LA.ENTRY RESTRUCT STAT1(1) = '104220'",
    "1/13 F SET 0LA.ENTRY RESTRUCT STAT2(1) = 0LA.STATUS CODE(1)",
    "1/14 F END",
    "1/15 SET 0LA.ENTRY RESTRUCT STAT1(1) = '104260'",
    "1/16 RESTORE 6 0DO.R",
    "3/1 OVERFLOW G-A                   OVERFLOW",
    "3/2 SET 0DN.G-A(1) = 0DO.G-A(1)",
    "3/3 GOTO G-A                   CONTINUE",
    "3/4 LABEL G-A                   OVERFLOW",
    "3/5 RESTORE 7 0DN.G-A(1)",
    "3/6 LABEL G-A                   CONTINUE",
    "3/7 OVERFLOW G-B                   OVERFLOW",
    "3/8 SET 0DN.G-B(1) = 0DO.G-B(1)",
    "3/9 GOTO G-B                   CONTINUE",
    "3/10 LABEL G-B                   OVERFLOW",
    "3/11 RESTORE 7 0DN.G-B(1)",
    "3/12 LABEL G-B                   CONTINUE",
    "3/13 OVERFLOW G-SUB                 OVERFLOW",
    "3/14 SET 0DN.G-SUB(1) = 0DO.G-SUB(1)",
    "3/15 GOTO G-SUB                 CONTINUE",
    "3/16 LABEL G-SUB                 OVERFLOW",
    "3/17 RESTORE 7 0DN.G-SUB(1)",
    "3/18 LABEL G-SUB                 CONTINUE",
    "3/19 OVERFLOW R-KEY                 OVERFLOW",
    "3/20 SET 0DN.R-KEY(1) = 0DO.R-KEY(1)",
    "3/21 GOTO R-KEY                 CONTINUE",
    "3/22 LABEL R-KEY                 OVERFLOW",
    "3/23 RESTORE 7 0DN.R-KEY(1)",
    "3/24 LABEL R-KEY                 CONTINUE",
    "3/25 BEG LOOP AI 1..2 step 1",
    "3/26 OVERFLOW R-QTY                 OVERFLOW",
    "3/27 SET 0DN.R-QTY(AI) = 0DO.R-QTY(AI)",
    "3/28 GOTO R-QTY                 CONTINUE",
    "3/29 LABEL R-QTY                 OVERFLOW",
    "3/30 RESTORE 7 0DN.R-QTY(AI)",
    "3/31 LABEL R-QTY                 CONTINUE",
    "3/32 END LOOP AI",
    "3/33 write 0DN.R",
    "3/34 STORE 1 0DO.R-KEY",
    "3/35 RESTORE 6 0DO.R",
    "3/36 RESTORE 1 0DO.R-KEY",
    "3/37 F SET 0LA.ENTRY RESTRUCT STAT1(1) = '300490'",
    "3/38 F SET 0LA.ENTRY RESTRUCT STAT2(1) = 0LA.STATUS CODE(1)",
    "3/39 F END",
    "6/1 CLOSE 0DN.R",
    "6/2 CLOSE 0DO.R",
    "6/3 STORE 3 0LA.ENTRY",
    "6/4 read 0LA.ENTRY hold 1 fail 2 key ''",
    "6/5 RESTORE 3 0LA.ENTRY",
    "6/6 rewrite 0LA.ENTRY",
};

TEST_F(DbStmts, TheRestructureCopiesEachFieldTheTwoDefinitionsShare) {
  EXPECT_EQ(restructure(false), kRestructure);
}

// With KIVO_TRAP_RESTRUCT set each event point has a TRAP: first in 1
// and 3, after the two CLOSE statements in 6, the numbers without gaps.
TEST_F(DbStmts, TrapsComeOnlyWhenAsked) {
  const std::vector<std::string> got = restructure(true);
  ASSERT_EQ(got.size(), kRestructure.size() + 3);
  EXPECT_EQ(got[0], "1/1 TRAP");
  EXPECT_EQ(got[1], "1/2 SET 0LA.OLD FI AP(1) = 'TST'");
  EXPECT_EQ(got[17], "3/1 TRAP");
  EXPECT_EQ(got[18], "3/2 OVERFLOW G-A                   OVERFLOW");
  EXPECT_EQ(got[got.size() - 5], "6/3 TRAP");
  EXPECT_EQ(got.back(), "6/7 rewrite 0LA.ENTRY");
}

// A statement record is zero but for what it names.
TEST_F(DbStmts, AStatementRecordHoldsOnlyWhatItNames) {
  ARB* a = stmt_file();
  DbStmt b;
  b.stmt = a;
  db_stmt_ep(&b, DB_EP_START, true);
  bld_pdf_set(&b, "F", "OLD FI AP", "TSTxx", 3);
  const std::vector<Rec> got = stmts(a);
  ASSERT_EQ(got.size(), 1u);
  Rec want(kStmtRecSize, 0);
  want[0] = 4;
  std::memcpy(want.data() + 1, "RESTRUCTURE                   ", 30);
  want[38] = want[39] = ' ';
  want[44] = 1;
  want[45] = want[46] = want[47] = ' ';
  want[48] = 1;
  // No audit stamps: day 0xFFFFFFFF in both, blank user ids.
  std::memset(want.data() + 56, 0xFF, 4);
  std::memset(want.data() + 64, 0xFF, 4);
  std::memset(want.data() + 72, ' ', 6);
  std::memcpy(want.data() + 78, "F    ", 5);
  want[83] = ' ';
  want[84] = 69;
  std::memset(want.data() + 88, ' ', 64);
  uint8_t* o = want.data() + 88;
  o[0] = 1, o[1] = 0, o[2] = 0, o[3] = 0;
  std::memcpy(o + 4, "0LAOLD FI AP", 12);
  o[30] = 0, o[31] = 0, o[32] = 2, o[33] = 0;
  std::memcpy(o + 37, "TST", 3);
  EXPECT_EQ(got[0], want);
}

// The verify statements of ORD, whose ORD-CUST refers to CUST-NO of CUST
// and whose long-named field refers to a long-named one of CUST too.
class DbVerify : public DbStmts {
 protected:
  std::vector<std::string> verify(char lookups, char blanks) {
    static ARB* elem;
    static ARB* stmt;
    static char l, bl;
    l = lookups;
    bl = blanks;
    stmt = stmt_file();
    elem = db_mem_file(INIT_DELEM_FDB, "0DN", com->com_gbl_scope);
    EXPECT_NE(elem, nullptr);
    auto el = [](const char* name, uint32_t seq, const char* ref_field) {
      Rec e(kDelemSize, ' ');
      std::memcpy(e.data() + delem_off::name, pad(name, 22).data(), 22);
      std::memcpy(e.data() + delem_off::file, "ORD     ", 8);
      put_le32(e.data() + 64, seq);
      put_le32(e.data() + 68, seq);
      put_le32(e.data() + 72, seq);
      if (*ref_field) {
        std::memcpy(e.data() + 255, "TST", 3);
        std::memcpy(e.data() + 258, "CUST    ", 8);
        std::memcpy(e.data() + 266, pad(ref_field, 22).data(), 22);
      }
      return e;
    };
    put(elem, el("ORD-NO", 1, ""));
    put(elem, el("ORD-CUST", 2, "CUST-NO"));
    put(elem, el("ORD-A-VERY-LONG-NAME-X", 3, "CUST-A-VERY-LONG-NAMEY"));
    EXPECT_EQ(MARK(
                  MARK_PLAIN,
                  [](void*) {
                    PATH p;
                    std::memset(&p, ' ', sizeof p);
                    std::memcpy(p.path_ap, "TST01ORD     ", 13);
                    bld_vfy_ep(&p, elem, stmt, l, bl);
                  },
                  nullptr, ut_cleanup),
              1u)
        << ut_dbg;
    return lines(stmts(stmt));
  }
};

const std::vector<std::string> kVerifyStart = {
    "1/1 read 0LA.ENTRY hold 1 fail 2 key ''",
    "1/2 SET 0LA.ENTRY RESTRUCT STAT1(1) = ''",
    "1/3 OPEN TST.ORD",
    "1/4 F SET 0LA.ENTRY RESTRUCT STAT1(1) = '104210'",
    "1/5 F SET 0LA.ENTRY RESTRUCT STAT2(1) = 0LA.STATUS CODE(1)",
    "1/6 F END PROC",
    "3/7 VERIFY TST.ORD",
};

TEST_F(DbVerify, WithoutLookUpChecksTheRecordsAreOnlyVerified) {
  std::vector<std::string> want = kVerifyStart;
  want.insert(want.end(), {"6/8 IF 0LA.WARNINGS(1) NE '0'", "6/9 T SET 0LA.ENTRY RESTRUCT STAT1(1) = '1220'",
                           "6/10 rewrite 0LA.ENTRY"});
  EXPECT_EQ(verify('0', '1'), want);
}

// Each reference is read by the field's value: with blank values checked
// (flag "1") every value, with "0" only those not blank. A referenced file
// that does not exist is not read and gives the same warning. The warning
// text is cut to the 64 characters of the operand.
TEST_F(DbVerify, LookUpChecksReadEachReference) {
  for (char blanks : {'1', '0'}) {
    SCOPED_TRACE(blanks);
    std::vector<std::string> want = kVerifyStart;
    want.insert(want.end(),
                {blanks == '1' ? "3/8 IF TST.ORD-CUST(1) EQ TST.ORD-CUST(1)" : "3/8 IF TST.ORD-CUST(1) NE ''",
                 "3/9 T IF EXIST TST.CUST fail 0", "3/10 TT SET TST.CUST-NO(1) = TST.ORD-CUST(1)",
                 "3/11 TT read TST.CUST hold 0 fail 0 key 'CUST-NO'",
                 "3/12 TTF WARNING 'ORD-CUST does not match existing CUST-NO'",
                 "3/13 TF WARNING 'ORD-CUST does not match existing CUST-NO'",
                 blanks == '1' ? "3/14 IF TST.ORD-A-VERY-LONG-NAME-X(1) EQ TST.ORD-A-VERY-LONG-NAME-X(1)"
                               : "3/14 IF TST.ORD-A-VERY-LONG-NAME-X(1) NE ''",
                 "3/15 T IF EXIST TST.CUST fail 0",
                 "3/16 TT SET TST.CUST-A-VERY-LONG-NAMEY(1) = TST.ORD-A-VERY-LONG-NAME-X(1)",
                 "3/17 TT read TST.CUST hold 0 fail 0 key 'CUST-A-VERY-LONG-NAMEY'",
                 "3/18 TTF WARNING 'ORD-A-VERY-LONG-NAME-X does not match existing CUST-A-VERY-LONG-'",
                 "3/19 TF WARNING 'ORD-A-VERY-LONG-NAME-X does not match existing CUST-A-VERY-LONG-'",
                 "6/20 IF 0LA.WARNINGS(1) NE '0'", "6/21 T SET 0LA.ENTRY RESTRUCT STAT1(1) = '1220'",
                 "6/22 rewrite 0LA.ENTRY"});
    EXPECT_EQ(verify('1', blanks), want);
  }
}

// The design records of the RESTRUCTURE process.
TEST(DbProcessRecords, AreWrittenByteForByte) {
  uint8_t param[232], proc[440], frame[976];
  db_param_rec(param);
  db_process_rec(proc, "ORDERS  ");
  db_frame_rec(frame);
  Rec want(232, 0);
  std::memset(want.data() + 169, ' ', 25);
  EXPECT_EQ(Rec(param, param + 232), want);
  want.assign(440, 0);
  want[0] = 4;
  std::memcpy(want.data() + 1, "RESTRUCTURE                   1", 31);
  std::memcpy(want.data() + 39, "RESTRUCTURE                   ", 30);
  want[70] = '0';
  std::memset(want.data() + 90, ' ', 4);
  std::memcpy(want.data() + 106, "111", 3);
  std::memcpy(want.data() + 111, "0DOORDERS  ", 11);
  std::memset(want.data() + 133, ' ', 22);
  std::memset(want.data() + 246, ' ', 60);
  want[246] = want[247] = '"';
  std::memcpy(want.data() + 368, "RESTRUCT0", 9);
  EXPECT_EQ(Rec(proc, proc + 440), want);
  want.assign(976, 0);
  want[0] = 4;
  std::memcpy(want.data() + 1, "RESTRUCTURE                   ", 30);
  want[32] = 1;
  want[66] = 1;
  EXPECT_EQ(Rec(frame, frame + 976), want);
}

// The opcodes the generator writes are the verbs the statement compiler
// knows by them.
TEST(DbOpcodes, NameTheVerbsTheyStandFor) {
  const std::pair<uint16_t, const char*> ops[] = {
      {STMT_BEG_LOOP, "BEG LOOP"}, {STMT_CLOSE, "CLOSE"},     {STMT_CREATE, "CREATE"},   {STMT_END, "END"},
      {STMT_END_LOOP, "END LOOP"}, {STMT_END_PROC, "END PROC"}, {STMT_GOTO, "GOTO"},     {STMT_IF, "IF"},
      {STMT_IF_EXIST, "IF EXIST"},
      {STMT_LABEL, "LABEL"},       {STMT_OPEN, "OPEN"},       {STMT_OVERFLOW, "OVERFLOW"}, {STMT_READ_OLD, "read"},
      {STMT_RESTORE, "RESTORE"},   {STMT_REWRITE_OLD, "rewrite"}, {STMT_SET, "SET"},       {STMT_STORE, "STORE"},
      {STMT_TRAP, "TRAP"},         {STMT_WARNING, "WARNING"}, {STMT_WRITE_OLD, "write"},   {STMT_VERIFY, "VERIFY"},
  };
  for (auto [op, verb] : ops) EXPECT_EQ(sc_verb_opcode(verb, std::strlen(verb)), op) << verb;
}

}  // namespace
