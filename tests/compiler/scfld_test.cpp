// The field statements through the statement compile driver: statements
// as the editor parses them, constants converted into the destination's
// form, and the driver's reports of a statement that fails.
#include <gtest/gtest.h>

#include <map>

#include "compiler/internal/scref.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "sc_fixture.h"

namespace {

using Celem = std::vector<uint8_t>;

std::map<std::string, Celem>& fields_() {
  static std::map<std::string, Celem> d;
  return d;
}

int resolver(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
  name.erase(name.find_last_not_of(' ') + 1);
  auto it = fields_().find(std::string(reinterpret_cast<const char*>(opnd + OPND_AP), 3) + name);
  if (it == fields_().end()) {
    sc->err_no = 102080;
    return 0;
  }
  std::memcpy(celem, it->second.data(), kCelemSize);
  return 1;
}

// A field of TST: type, length, digits and decimals, data-layout number;
// no null value.
Celem field(uint8_t type, uint16_t len, uint8_t digits, uint8_t dec, uint32_t dln, const char* mask = "") {
  Celem c(kCelemSize, 0);
  if (type == kElemPacked)
    INIT_NUM_DELEM(c.data(), len, digits);
  else
    INIT_ALP_DELEM(c.data(), len);
  c[delem_off::type] = type;
  c[delem_off::lo] = dec;
  std::memcpy(c.data() + delem_off::st_mask, mask, std::strlen(mask));
  put_le32(c.data() + CELEM_DLN, dln);
  put_le32(c.data() + CELEM_NULL, 0xFFFFFFFFu);
  c[CELEM_KIND] = 1;
  std::memcpy(c.data() + CELEM_AP, "TST", 3);
  return c;
}

class ScFld : public ScSession {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    sc.resolver = resolver;
    fields_().clear();
    fields_()["TSTAMOUNT"] = field(kElemPacked, 5, 7, 2, 9, "-9999999.99");
    fields_()["TSTNAME"] = field(kElemAlpha, 20, 0, 0, 7);
    fields_()["TSTCODE"] = field(kElemAlpha, 4, 0, 0, 8);
  }
  const uint8_t* constant(uint32_t ref) { return rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), ref); }
};

TEST_F(ScFld, ConstantsTakeTheFormOfTheDestination) {
  add(1, 10, "", "SET", {"TST", "AMOUNT", "", "", "12.5"});
  add(1, 20, "", "SET", {"TST", "NAME", "", "", "HELLO"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  // IRA_1, CNST_2, then one move of the destination's length each.
  uint32_t amount = get_le32(blk(1) + 12), name = get_le32(blk(1) + 36);
  EXPECT_EQ(code(1, 0, 48), op(INST_IRA_1) + le32(9) + op(INST_CNST_2) + le32(amount) + op(INST_MOVE_CHAR) +
                                le16(5) + le16(0) + op(INST_IRA_1) + le32(7) + op(INST_CNST_2) + le32(name) +
                                op(INST_MOVE_CHAR) + le16(20) + le16(0));
  EXPECT_EQ(code(1, 48, 4), op(INST_END));
  EXPECT_EQ(bytes(constant(amount), 5), std::string("\x00\x00\x01\x25\x0C", 5));
  EXPECT_EQ(bytes(constant(name), 20), "HELLO" + std::string(15, ' '));
}

// A text SET asks for a formatting step only for a justification of 1 to
// 4 (or another text attribute): a justification byte of 0 or a blank is
// "as is", and the move alone leaves the bytes as they were.
TEST_F(ScFld, TextSetFormatsOnlyForAJustification) {
  struct Case {
    uint8_t align;
    bool formats;
  } cases[] = {{0, false}, {' ', false}, {'X', false}, {1, true}, {3, true}, {4, true}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.align));
    if (!first) {  // a compile of its own for each case
      TearDown();
      SetUp();
    }
    first = false;
    fields_()["TSTCOPY"] = field(kElemAlpha, 4, 0, 0, 10);
    fields_()["TSTCOPY"][delem_off::align] = c.align;
    fields_()["TSTCODE"][delem_off::align] = c.align;
    add(1, 10, "", "SET", {"TST", "COPY", "", "TST", "CODE"});
    ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
    // IRA_1, IRA_2 and the move; then the formatting step or the END.
    EXPECT_EQ(code(1, 24, 4), op(c.formats ? INST_ALP_TO_ALP : INST_END));
  }
}

TEST_F(ScFld, FailingStatementsAreReportedWithTheirNumbers) {
  add(1, 10, "", "SET", {"TST", "NOSUCH", "", "TST", "NAME"});
  add(1, 20, "", "APPEND", {"TST", "AMOUNT", "", "1", "TST", "NAME"});
  add(1, 30, "", "SET", {"TST", "AMOUNT", "", "", "ABC"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102080, 10, 69}, {7, 102230, 20, 4}, {7, 102520, 30, 69}}));
}

TEST_F(ScFld, AppendCarriesTheSeparatorCount) {
  add(1, 10, "", "APPEND", {"TST", "NAME", "", "3", "TST", "CODE"});
  ASSERT_EQ(compile(), 1) << ::testing::PrintToString(reports());
  EXPECT_EQ(code(1, 0, 28), op(INST_IRA_1) + le32(7) + op(INST_IRA_2) + le32(8) + op(INST_APPEND) + le16(20) +
                                le16(4) + le16(3) + le16(0));
}

}  // namespace
