// Selection statements of a query: the grammar (AND before OR, both to the
// left, errors with the offset reached), the completion and trimming of the
// tree, and the choice of the key a query reads along, with its log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "support/dictfiles.h"
#include "support/tempdir.h"

namespace {

// A QSLCT record: kind 8 unless told, left operand in "TST", the relation
// as its digit, flags '2' (allowed) unless told.
struct Cond {
  uint32_t sno;
  const char* field;
  char rel;
  const char* value;
  char sflag = '2';
  char eflag = '2';
  char active = '1';
  const char* rfc = "   ";
  uint8_t kind = 8;
};

std::vector<uint8_t> qslct(const Cond& c) {
  std::vector<uint8_t> r(kQslctSize, ' ');
  r[QSLCT_KIND] = c.kind;
  put_le32(r.data() + QSLCT_SEQ, c.sno);
  std::memcpy(r.data() + QSLCT_FLD_AP, "TST", 3);
  put_text(r.data() + QSLCT_FLD_NAME, 22, c.field);
  r[QSLCT_START] = uint8_t(c.sflag);
  r[QSLCT_END] = uint8_t(c.eflag);
  std::memcpy(r.data() + QSLCT_SRC_AP, c.rfc, 3);
  put_text(r.data() + QSLCT_VALUE, 30, c.value);
  r[QSLCT_REL] = uint8_t(c.rel);
  r[QSLCT_ACTIVE] = uint8_t(c.active);
  r[QSLCT_REFERENCED] = '0';
  return r;
}

class PbSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    pool = mm_create_pool("PBUTIL TEST", 0, 0);
  }
  void TearDown() override {
    if (pool != nullptr) mm_destroy_pool(pool);
  }

  void set(const std::vector<Cond>& list) {
    recs.clear();
    conds.clear();
    for (const Cond& c : list) recs.push_back(qslct(c));
    for (auto& r : recs) conds.push_back(pb_cond(r.data()));
  }

  static std::string show(const PbNode* n) {
    if (n == nullptr) return "-";
    if (n->kind == PB_NODE_COND) return std::to_string(n->cond->sno);
    return "(" + show(n->left) + (n->op == PB_OP_AND ? " AND " : " OR ") + show(n->right) + ")";
  }

  MmPool* pool = nullptr;
  std::vector<std::vector<uint8_t>> recs;
  std::vector<PbCond> conds;
};

struct ParseCase {
  const char* text;
  int ok;
  const char* tree;  // valid: the tree; else the error number
  uint32_t err;
  uint32_t offset;
};

TEST_F(PbSelect, GrammarTableOfValidAndFailingStatements) {
  set({{1, "NO", '1', "1"}, {2, "CUST", '1', "A"}, {3, "CITY", '1', "P"}});
  const ParseCase cases[] = {
      {"1 OR 2 AND 3", 1, "(1 OR (2 AND 3))", 0, 0},
      {"1 AND 2 OR 3", 1, "((1 AND 2) OR 3)", 0, 0},
      {"1 OR 2 OR 3", 1, "((1 OR 2) OR 3)", 0, 0},
      {"1 AND 2 AND 3", 1, "((1 AND 2) AND 3)", 0, 0},
      {"(1 OR 2) AND 3", 1, "((1 OR 2) AND 3)", 0, 0},
      {"1OR2", 1, "(1 OR 2)", 0, 0},
      {"  ( 2 )  ", 1, "2", 0, 0},
      {"        ", 1, "-", 0, 0},
      {"", 1, "-", 0, 0},
      {"(1", 0, "", PB_ERR_SYNTAX, 2},
      {"1 2", 0, "", PB_ERR_SYNTAX, 2},
      {"AND 1", 0, "", PB_ERR_NUMBER, 0},
      {"NOT 1", 0, "", PB_ERR_NUMBER, 0},
      {"1 OR", 0, "", PB_ERR_NUMBER, 4},
      {"1 AND 9", 0, "", PB_ERR_SYNTAX, 7},
      {"1)", 0, "", PB_ERR_SYNTAX, 1},
  };
  for (const ParseCase& c : cases) {
    PbParse ctx;
    pb_load_parse(&ctx, c.text, std::strlen(c.text), 8, &conds, pool);
    uint32_t err = 0, off = 0;
    int ok = pb_parse_checked(&ctx, &err, &off);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(show(ctx.root), c.tree) << c.text;
    } else {
      EXPECT_EQ(err, c.err) << c.text;
      EXPECT_EQ(off, c.offset) << c.text;
    }
  }
}

TEST_F(PbSelect, SyntaxCheckAloneAcceptsAnyNumberAndMarksNothing) {
  set({{1, "NO", '1', "1"}});
  PbParse ctx;
  const char* text = "12 AND (7 OR 1)";
  pb_load_parse(&ctx, text, std::strlen(text), 8, nullptr, nullptr);
  uint32_t err = 0, off = 0;
  EXPECT_EQ(pb_parse_checked(&ctx, &err, &off), 1);
  EXPECT_EQ(ctx.root, nullptr);
  EXPECT_FALSE(pb_cond_referenced(conds[0]));
}

TEST_F(PbSelect, StatementsOfBothKindsAreCompletedAndTrimmed) {
  Cond disabled{4, "CITY", '1', "X"};
  disabled.active = '0';
  Cond no_rel{5, "CITY", ' ', "Y"};
  Cond blank_value{6, "CITY", '1', ""};
  Cond first{1, "NO", '1', "1"};
  first.kind = 9;
  set({first, {2, "CUST", '1', "A"}, {3, "CITY", '2', "P"}, disabled, no_rel, blank_value});
  // Kind 9 names 1; kind 8 names 2 or 5: 3 is added by finish_tree, 4 is
  // disabled, 6 has no value, and 5 (no relation) is trimmed away so its OR
  // becomes 2.
  std::string s9 = "1", s8 = "2 OR 5";
  s9.resize(kQparmTextLen, ' ');
  s8.resize(kQparmTextLen, ' ');
  PbNode* root = nullptr;
  uint32_t err = 0, off = 0;
  ASSERT_EQ(pb_slct_tree(s9.c_str(), s8.c_str(), kQparmTextLen, conds, pool, &root, &err, &off), 1);
  EXPECT_EQ(show(root), "(1 AND (2 AND 3))");
  EXPECT_TRUE(pb_cond_referenced(conds[0]));
  EXPECT_TRUE(pb_cond_referenced(conds[4]));
  EXPECT_FALSE(pb_cond_referenced(conds[2]));
  EXPECT_EQ(root->parent, nullptr);
}

TEST_F(PbSelect, AFailingStatementGivesItsErrorAndOffset) {
  set({{1, "NO", '1', "1"}});
  std::string s9(kQparmTextLen, ' '), s8 = "1 AND (1";
  s8.resize(kQparmTextLen, ' ');
  PbNode* root = nullptr;
  uint32_t err = 0, off = 0;
  EXPECT_EQ(pb_slct_tree(s9.c_str(), s8.c_str(), kQparmTextLen, conds, pool, &root, &err, &off), 0);
  EXPECT_EQ(err, PB_ERR_SYNTAX);
  EXPECT_EQ(off, uint32_t(kQparmTextLen));
}

// Texts made of the grammar's pieces and stray bytes, each in a buffer of
// exactly its length: the parse never reads past the end, stops inside the
// text, and a failure is one of the two syntax errors. Fixed seed, bounded
// count.
TEST_F(PbSelect, RandomTextsStayInsideTheirBuffer) {
  set({{1, "NO", '1', "1"}, {2, "CUST", '1', "A"}, {12, "CITY", '1', "P"}});
  const char* pieces[] = {"1", "2", "12", "7", " ", "(", ")", "AND", "OR", "NOT", "AN", "O", "x", "#"};
  std::mt19937 rng(20261214);
  int valid = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    int n = int(rng() % 9);
    for (int k = 0; k < n; ++k) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    std::vector<char> buf(text.begin(), text.end());
    PbParse ctx;
    pb_load_parse(&ctx, buf.data(), buf.size(), 8, &conds, pool);
    uint32_t err = 0, off = 0;
    if (pb_parse_checked(&ctx, &err, &off)) {
      ++valid;
      continue;
    }
    EXPECT_TRUE(err == PB_ERR_SYNTAX || err == PB_ERR_NUMBER) << text;
    EXPECT_LE(off, buf.size()) << text;
  }
  EXPECT_GT(valid, 100);
}

// ---------------------------------------------------------------- planning

// The fixture PCF: NO (0, 6, alphanumeric), CUST (6, 10, alphanumeric),
// DATE (16, 4, binary), CITY (20, 8, alphanumeric). Key 0 is NO without
// duplicates, key 1 CUST + DATE, key 2 CITY.
PbFieldInfo fixture_field(void*, const char*, const char* fld) {
  struct F {
    const char* name;
    uint16_t off, len;
    bool alpha;
  };
  static const F fields[] = {{"NO", 0, 6, true}, {"CUST", 6, 10, true}, {"DATE", 16, 4, false}, {"CITY", 20, 8, true}};
  std::string name(fld, 22);
  name.erase(name.find_last_not_of(' ') + 1);
  for (const F& f : fields)
    if (name == f.name) return PbFieldInfo{true, f.off, f.len, f.alpha};
  return PbFieldInfo{};
}

std::vector<PbPlan> fixture_plans() {
  std::vector<PbPlan> plans(3);
  auto key = [&](int no, const char* name, bool dups, std::vector<PbSeg> segs) {
    PbPlan& p = plans[size_t(no)];
    p.key_no = uint8_t(no);
    std::memcpy(p.name, name, 8);
    p.dups = dups;
    p.segs = std::move(segs);
    for (const PbSeg& s : p.segs) p.len = uint16_t(p.len + s.len);
  };
  key(0, "BYNO    ", false, {{0, 6, '+', {}}});
  key(1, "BYCUST  ", true, {{6, 10, '+', {}}, {16, 4, '+', {}}});
  key(2, "BYCITY  ", true, {{20, 8, '+', {}}});
  return plans;
}

struct PlanCase {
  const char* name;
  std::vector<Cond> conds;
  const char* stmt;
  int chosen;
  std::vector<int> weights;
  std::vector<int> beg;  // start prefix per key
  std::vector<int> end;  // end prefix per key
};

TEST_F(PbSelect, PlannerTableOverThreeKeys) {
  Cond city_pref{2, "CITY", '1', "PARIS"};
  city_pref.sflag = '1';
  Cond cust_field{1, "CUST", '1', "OTHER CUST", '2', '2', '1', "TST"};
  Cond cust_field_pref = cust_field;
  cust_field_pref.sflag = '1';
  const PlanCase cases[] = {
      {"an OR subtree never narrows", {{1, "NO", '1', "000001"}, {2, "CUST", '1', "ACMECORP10"}}, "1 OR 2", -1,
       {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"a unique key fully constrained by EQ wins",
       {{1, "NO", '1', "000001"}, {2, "CUST", '1', "ACMECORP10"}, {3, "DATE", '1', "7"}},
       "1 AND 2 AND 3", 0, {500, 40, 0}, {6, 14, 0}, {6, 14, 0}},
      {"a short alphanumeric constant constrains its own length", {{1, "CUST", '1', "AC"}}, "1", 1, {0, 20, 0},
       {0, 2, 0}, {0, 2, 0}},
      {"a tie goes to the lower key", {{1, "CUST", '1', "ACMECORP10"}, {2, "CITY", '1', "PARIS"}}, "1 AND 2", 1,
       {0, 20, 20}, {0, 10, 5}, {0, 10, 5}},
      {"a preferred start weighs 110", {{1, "CUST", '1', "ACMECORP10"}, city_pref}, "1 AND 2", 2, {0, 20, 120},
       {0, 10, 5}, {0, 10, 5}},
      {"GT starts an ascending key, LE ends it", {{1, "CUST", '3', "B"}, {2, "CUST", '4', "D"}}, "1 AND 2", 1,
       {0, 20, 0}, {0, 1, 0}, {0, 1, 0}},
      {"a field operand needs the preferring flag", {cust_field}, "1", -1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"a preferred field operand starts the key", {cust_field_pref}, "1", 1, {0, 110, 0}, {0, 10, 0}, {0, 0, 0}},
      {"NE constrains nothing", {{1, "NO", '6', "000001"}}, "1", -1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const PlanCase& c : cases) {
    set(c.conds);
    PbParse ctx;
    pb_load_parse(&ctx, c.stmt, std::strlen(c.stmt), 8, &conds, pool);
    uint32_t err = 0, off = 0;
    ASSERT_EQ(pb_parse_checked(&ctx, &err, &off), 1) << c.name;
    std::vector<PbPlan> plans = fixture_plans();
    EXPECT_EQ(find_plan(plans, ctx.root, fixture_field, nullptr), c.chosen) << c.name;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(plans[k].weight, c.weights[k]) << c.name << " key " << k;
      EXPECT_EQ(plans[k].beg_prefix, c.beg[k]) << c.name << " key " << k;
      EXPECT_EQ(plans[k].end_prefix, c.end[k]) << c.name << " key " << k;
    }
  }
}

// A GT start leaves out the keys equal to its prefix unless its constant
// was shorter than the segment: then a key that begins with the constant
// and goes on is greater than it and must be read. An LT end leaves them
// out either way. GT and GE start a segment the index reads ascending and
// end one it reads descending, by the order the file manager gives it: a
// key group whose members carry no order byte (key and segments blank) is
// read ascending, so its GT starts it (it was taken as the end, and the
// records between the constant and the key's end were lost).
TEST_F(PbSelect, BoundsExcludeOnlyWhatTheRelationExcludes) {
  struct Case {
    const char* name;
    char rel;
    const char* value;
    bool start_ex, end_ex;
    const char* in_ex;  // the log's word of the bound the relation gives
    uint8_t key_ord = '+', seg_ord = '+';  // BYCUST's order and its segments'
    int beg = -1, end = -1;                // the prefixes, where the case gives them
  } cases[] = {
      {"GT a shorter constant", '3', "AC", false, false, "IN", '+', '+', 2, 0},
      {"GT the whole segment", '3', "ACMECORP10", true, false, "EX", '+', '+', 10, 0},
      {"GE a shorter constant", '2', "AC", false, false, "IN"},
      {"LT a shorter constant", '5', "AC", false, true, "EX"},
      {"LE a shorter constant", '4', "AC", false, false, "IN"},
      {"GT a shorter constant on a group of blank orders", '3', "AC", false, false, "IN", ' ', ' ', 2, 0},
      {"GT the whole segment of a group of blank orders", '3', "ACMECORP10", true, false, "EX", ' ', ' ', 10, 0},
      {"LT on a group of blank orders ends it", '5', "AC", false, true, "EX", ' ', ' ', 0, 2},
      {"GT of a '+' segment in a blank key", '3', "AC", false, false, "IN", ' ', '+', 2, 0},
      {"GT of a descending segment in a descending key", '3', "AC", false, false, "IN", '-', '-', 2, 0},
      {"GT of a blank segment in a descending key ends it", '3', "AC", false, false, "IN", '-', ' ', 0, 2},
  };
  for (const Case& c : cases) {
    set({{1, "CUST", c.rel, c.value}});
    PbParse ctx;
    pb_load_parse(&ctx, "1", 1, 8, &conds, pool);
    uint32_t err = 0, off = 0;
    ASSERT_EQ(pb_parse_checked(&ctx, &err, &off), 1) << c.name;
    std::vector<PbPlan> plans = fixture_plans();
    plans[1].order = c.key_ord;
    for (PbSeg& seg : plans[1].segs) seg.order = c.seg_ord;
    ASSERT_EQ(find_plan(plans, ctx.root, fixture_field, nullptr), 1) << c.name;
    if (c.beg >= 0) {
      EXPECT_EQ(plans[1].beg_prefix, c.beg) << c.name;
      EXPECT_EQ(plans[1].end_prefix, c.end) << c.name;
    }
    EXPECT_EQ(pb_bound_exclusive(plans[1], true), c.start_ex) << c.name;
    EXPECT_EQ(pb_bound_exclusive(plans[1], false), c.end_ex) << c.name;
    std::string log = pb_plan_log(ctx.root, plans, &plans[1], "TST", "ORDERS  ", 0);
    EXPECT_NE(log.find(std::string(" TST BYCUST   ") + c.in_ex + " "), std::string::npos) << c.name << "\n" << log;
  }
}

// The file name of the BEG READ line is 8 bytes without a terminator:
// the bytes after them are never shown.
TEST_F(PbSelect, BegReadLineShowsTheEightBytesOfTheName) {
  const char name[16] = {'O', 'R', 'D', 'E', 'R', 'S', ' ', ' ', 'G', 'A', 'R', 'B', 'A', 'G', 'E', '!'};
  std::vector<std::string> lines = pb_est_rng_lines(nullptr, "TST", name, 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "        - BEG READ TST               ORDERS     HOLD 0 BY               ORDERS  \n");
}

TEST_F(PbSelect, QueryLogOfOnePlanIsGoldenAndAppendedPrivately) {
  set({{1, "NO", '1', "000001"}, {2, "CUST", '1', "AC"}, {3, "CITY", '1', "PARIS"}});
  PbParse ctx;
  const char* stmt = "2 AND (1 OR 3)";
  pb_load_parse(&ctx, stmt, std::strlen(stmt), 8, &conds, pool);
  uint32_t err = 0, off = 0;
  ASSERT_EQ(pb_parse_checked(&ctx, &err, &off), 1);
  std::vector<PbPlan> plans = fixture_plans();
  int chosen = find_plan(plans, ctx.root, fixture_field, nullptr);
  ASSERT_EQ(chosen, 1);
  std::string log = pb_plan_log(ctx.root, plans, &plans[1], "TST", "ORDERS  ", 0);
  const std::string golden = std::string(80, '-') + "\n" +
                             "5 - operator = AND\n"
                             "    1 - sno = 2, TST CUST                   EQ     AC                     2 2\n"
                             "    4 - operator = OR\n"
                             "        2 - sno = 1, TST NO                     EQ     000001                 2 2\n"
                             "        3 - sno = 3, TST CITY                   EQ     PARIS                  2 2\n"
                             "Key 0 - segment 1 (0 - 5) is not referenced by selection expression\n"
                             "\n"
                             "Key 1 - segment 1 (6 - 15) is referenced by nodes:\n"
                             "  1, rel = EQ\n"
                             "Key 1 - segment 2 (16 - 19) is not referenced by selection expression\n"
                             "\n"
                             "Key 2 - segment 1 (20 - 27) is not referenced by selection expression\n"
                             "\n"
                             "Key 0 has a starting prefix of 0 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "Key 0 has an ending  prefix of 0 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "  is weighted at 0\n"
                             "Key 1 has a starting prefix of 2 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "Key 1 has an ending  prefix of 2 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "  is weighted at 20\n"
                             "Key 2 has a starting prefix of 0 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "Key 2 has an ending  prefix of 0 bytes\n"
                             "  is not fully constrained to a unique key\n"
                             "  is weighted at 0\n"
                             "node 1 - SET      TST CUST                    =     AC                    \n"
                             "node 1 - BEG AT   TST BYCUST   IN     AC                     (length 2)\n"
                             "node 1 - SET      TST CUST                    =     AC                    \n"
                             "node 1 - END AT   TST BYCUST   IN     AC                     (length 2)\n"
                             "        - BEG READ TST               ORDERS     HOLD 0 BY               BYCUST  \n"
                             "        - GOSUB    --- PROCESS QUERY RECORD\n"
                             "        - END READ TST ORDERS  \n";
  EXPECT_EQ(log, golden);

  TempDir dir;
  std::string path = dir.file("query.log");
  setenv("KIVO_QUERY_LOG", path.c_str(), 1);
  pb_query_log(log);
  pb_query_log(log);
  unsetenv("KIVO_QUERY_LOG");
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), golden + golden);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PbSelect, WithoutAKeyTheLoopReadsByTheDefaultKey) {
  std::vector<std::string> lines = pb_est_rng_lines(nullptr, "TST", "ORDERS  ", 2);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "        - USE CC   TST ORDERS  \n");
  EXPECT_EQ(lines[1], "        - BEG READ TST               ORDERS     HOLD 2 BY               ORDERS  \n");
}

// The selection read from the query files themselves: QPARM's two
// statements and the QSLCT records of both kinds.
TEST_F(PbSelect, CmplSlctReadsTheQueryFiles) {
  com->com_conn = 5;
  auto files = std::make_unique<DictFiles>();  // a new session: the fixture's pool has ended
  ASSERT_TRUE(files->ok());
  pool = mm_create_pool("PBUTIL TEST", 0, 0);
  FDB parm, slct;
  KDB pk[kSysMaxKeys], sk[kSysMaxKeys];
  SDB ps[kSysMaxSegs], ss[kSysMaxSegs];
  INIT_QPARM_FDB(&parm, pk, ps, 41);
  INIT_QSLCT_FDB(&slct, sk, ss, 41);
  ASSERT_EQ(FM_CREATE(&parm, com->com_gbl_scope, 0, parm.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << parm.fdb_stat;
  ASSERT_EQ(FM_CREATE(&slct, com->com_gbl_scope, 0, slct.fdb_opt | FI_OPT_LEAVE_OPEN, 15, 15), 1) << slct.fdb_stat;
  std::vector<uint8_t> p(kQparmSize, ' ');
  std::memcpy(p.data() + QPARM_AP, "TST", 3);
  std::memcpy(p.data() + QPARM_SLCT8, "2 OR 3", 6);
  std::memcpy(p.data() + QPARM_SLCT9, "1", 1);
  auto put = [](ARB* a, std::vector<uint8_t>& r) {
    a->arb_rec = r.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(r.size());
    a->arb_mod = 0;
    ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  };
  put(parm.fdb_arb, p);
  Cond first{1, "NO", '1', "000001"};
  first.kind = 9;
  for (const Cond& c : {first, Cond{2, "CUST", '1', "AC"}, Cond{3, "CITY", '1', "PARIS"}, Cond{4, "CITY", '5', "Z"}}) {
    std::vector<uint8_t> r = qslct(c);
    std::memcpy(r.data() + QSLCT_AP, "TST", 3);
    put(slct.fdb_arb, r);
  }
  PbSlct sel;
  ASSERT_EQ(cmpl_slct(parm.fdb_arb, slct.fdb_arb, pool, &sel), 1);
  EXPECT_EQ(show(sel.root), "(1 AND ((2 OR 3) AND 4))");
  // The kind-9 condition reaches the unique key through the AND spine.
  ASSERT_EQ(cmpl_pos_ep(&sel, fixture_plans(), false, fixture_field, nullptr, "TST", "ORDERS  ", 0), 1);
  EXPECT_EQ(sel.chosen, 0);
  // A constrained PCF stream is read as it is.
  ASSERT_EQ(cmpl_pos_ep(&sel, fixture_plans(), true, fixture_field, nullptr, "TST", "ORDERS  ", 0), 1);
  EXPECT_EQ(sel.chosen, -1);
  mm_destroy_pool(pool);
  pool = nullptr;
}

}  // namespace
