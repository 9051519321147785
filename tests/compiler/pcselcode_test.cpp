// The selection expression of a query compiled into instructions and run:
// "1 AND (2 OR 3)" over a region (text) and an amount (binary), the
// compiled sequence golden, and the outcome over a table of records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/pcselcode.h"
#include "compiler/internal/sccmpl.h"
#include "formats/formats.h"
#include "sc_run_fixture.h"

namespace {

// A condition of application TST: field, relation, constant (or a field).
PbCond cond(uint32_t sno, const char* field, uint8_t rel, const char* value, bool is_field = false) {
  PbCond c{};
  c.kind = kQslctKindMain;
  c.sno = sno;
  std::memcpy(c.lfc, "TST", 3);
  std::memset(c.lfld, ' ', sizeof c.lfld);
  std::memcpy(c.lfld, field, std::strlen(field));
  std::memcpy(c.rfc, is_field ? "TST" : "   ", 3);
  std::memset(c.rval, ' ', sizeof c.rval);
  std::memcpy(c.rval, value, std::strlen(value));
  c.rel = rel;
  c.active = '1';
  return c;
}

PbNode leaf(const PbCond* c) {
  PbNode n{};
  n.kind = PB_NODE_COND;
  n.cond = c;
  return n;
}
PbNode sel_op(uint8_t o, PbNode* l, PbNode* r) {
  PbNode n{};
  n.kind = PB_NODE_OP;
  n.op = o;
  n.left = l;
  n.right = r;
  return n;
}

class PcSelCode : public ScRunSession {
 protected:
  void SetUp() override {
    ScRunSession::SetUp();
    field({"TST", "REGION", kElemAlpha, 6});
    field({"TST", "AMOUNT", kElemBinary, 4, 0, true});
    field({"TST", "LIMIT", kElemBinary, 4, 0, true});
    sc.tf_level = 10;
  }
};

TEST_F(PcSelCode, AnAndOverAnOrStopsAtItsFirstFalseOperand) {
  const PbCond c1 = cond(1, "REGION", PB_REL_EQ, "NORTH");
  const PbCond c2 = cond(2, "AMOUNT", PB_REL_GT, "LIMIT", true);
  const PbCond c3 = cond(3, "AMOUNT", PB_REL_LT, "10");
  PbNode n1 = leaf(&c1), n2 = leaf(&c2), n3 = leaf(&c3);
  PbNode any = sel_op(PB_OP_OR, &n2, &n3);
  PbNode root = sel_op(PB_OP_AND, &n1, &any);
  ASSERT_EQ(bld_slct_code(&sc, &root), 1) << sc.err_no;
  ASSERT_EQ(bld_end(&sc, INST_END), 1);
  EXPECT_EQ(sequence(), "IRA_1 CNST_2 IF_STR_EQ IF_STR_REST CHK_TF IRA_1 IRA_2 IF_BIN CHK_TF IRA_1 CNST_2 IF_BIN");
  struct Case {
    const char* region;
    int32_t amount;
    const char* outcome;
  } cases[] = {
      {"NORTH ", 150, "T"},  // 1 and 2
      {"NORTH ", 5, "T"},    // 1 and 3
      {"NORTH ", 50, "F"},   // 1 alone
      {"SOUTH ", 150, "F"},  // 2 without 1
      {"      ", 5, "F"},
  };
  for (const Case& c : cases) {
    set("REGION", c.region);
    set("AMOUNT", le32(uint32_t(c.amount)));
    set("LIMIT", le32(100));
    ASSERT_EQ(run(), INVOC_OK) << raised();
    EXPECT_EQ(outcome(), c.outcome) << c.region << c.amount;
  }
}

// An operator node of another kind cannot be compiled.
TEST_F(PcSelCode, AnUnknownOperatorIsRefused) {
  const PbCond c1 = cond(1, "REGION", PB_REL_EQ, "NORTH");
  PbNode n1 = leaf(&c1), n2 = leaf(&c1);
  PbNode root = sel_op(PB_OP_NOT, &n1, &n2);
  EXPECT_EQ(bld_slct_code(&sc, &root), 0);
}

}  // namespace
