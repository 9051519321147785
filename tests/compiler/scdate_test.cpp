// The date statements through the statement compile driver: their operands
// from the tests' dictionary, each case checks the error reported (or none).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/scdate.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "formats/formats.h"
#include "sc_resolver.h"

namespace {

// Each case compiles one hand-built statement over a small dictionary. The three date fields
// differ in the parts they hold, which is what the error cases turn on: FULL has parts 8 down to 1
// (century to hundredths), YEARDAY 7 to 5 (year, month, day) and MONDAY only 6 and 5, so no year.
class ScDate : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    uint32_t dln = 1;
    date("FULL", 8, 1, kElemDateBg, 8, "0807060504030201", dln++);
    date("MONDAY", 6, 5, kElemDatePg, 3, "0605", dln++);
    date("YEARDAY", 7, 5, kElemDatePg, 4, "070605", dln++);
    plain("NAME", kElemAlpha, 10, dln++);
    plain("COUNT", kElemBinary, 4, dln++);
  }
  // Files the element under application plus padded name, the same bytes opnd writes into a
  // statement's operand; the two must stay in step for a field to be found.
  void put(const std::string& name, Celem& c, uint32_t dln) {
    std::memcpy(c.data() + delem_off::name, pad22(name).data(), 22);
    put_le32(c.data() + CELEM_DLN, dln);
    c[CELEM_KIND] = 2;
    std::memcpy(c.data() + CELEM_AP, "TST", 3);
    dictionary_()["TST" + pad22(name)] = c;
  }
  void date(const std::string& name, uint8_t hi, uint8_t lo, uint8_t type, uint16_t len, const char* mask,
            uint32_t dln) {
    Celem c(kCelemSize, 0);
    INIT_ALP_DELEM(c.data(), len);
    // Type and part range go in after the text initialiser, so that the date's own values are the
    // ones that stay.
    c[delem_off::type] = type;
    c[delem_off::hi] = hi;
    c[delem_off::lo] = lo;
    // The mask has two digits per part from hi down to lo, so "070605" is parts 7, 6 and 5; it is
    // copied without its terminating null.
    std::memcpy(c.data() + delem_off::st_mask, mask, std::strlen(mask));
    put(name, c, dln);
  }
  void plain(const std::string& name, uint8_t type, uint16_t len, uint32_t dln) {
    Celem c(kCelemSize, 0);
    if (type == kElemBinary) INIT_NUM_DELEM(c.data(), len, 9);
    else INIT_ALP_DELEM(c.data(), len);
    put(name, c, dln);
  }
  static void opnd(uint8_t* rec, size_t at, const std::string& name) {
    uint8_t* o = rec + at;
    put_le16(o + OPND_OCC_KIND, kOccNone);
    std::memcpy(o + OPND_AP, "TST", 3);
    std::memcpy(o + OPND_NAME, pad22(name).data(), 22);
  }
  // One statement of opcode `op` with its two operands and unit byte; the
  // messages it reports.
  std::vector<uint32_t> run(uint16_t op, const std::string& first, const std::string& second, char unit) {
    uint8_t rec[kStmtRecSize];
    place(rec, 1, 10);
    std::memcpy(rec + kStmtTf, "     ", 5);
    put_le16(rec + kStmtOpcode, op);
    std::memset(rec + kStmtOperands, ' ', 64);
    // The two 30-byte operands start as zeros and bytes 60 to 63 stay blank; opnd and the unit
    // byte must come after both fills, which would otherwise erase them.
    std::memset(rec + kStmtOperands, 0, 60);
    opnd(rec, kStmtOperands, first);
    opnd(rec, kStmtOperands + 30, second);
    rec[kStmtOperands + 60] = uint8_t(unit);
    add_rec(rec);
    return compile_msgs(10);
  }
};

struct DateErrCase {
  const char* what;
  uint16_t op;
  const char* first;
  const char* second;
  char unit;
  std::vector<uint32_t> msgs;
  uint16_t inst = 0;  // the instruction a clean compile leaves
};

TEST_F(ScDate, ErrorTable) {
  // Opcode 23 is DATE ADD, 24 DATE BTW, 70 SET DATE, 71 SET DAY and 72 SET MNTH. Years are added
  // through the month instruction, hence INST_DATE_ADD_MM for unit 7.
  const DateErrCase cases[] = {
      {"years on a date without a year", 23, "MONDAY", "COUNT", '7', {102410}},
      {"years on a full date", 23, "FULL", "COUNT", '7', {}, INST_DATE_ADD_MM},
      {"add to a text", 23, "NAME", "COUNT", '5', {102380}},
      {"a text amount", 23, "FULL", "NAME", '5', {102930}},
      {"an unknown unit", 23, "FULL", "COUNT", '9', {101200}},
      {"days between dates without a year", 24, "MONDAY", "MONDAY", '5', {102410}},
      {"days between dates with a year", 24, "YEARDAY", "YEARDAY", '5', {}, INST_DATE_BTW_DD},
      {"month of a text", 72, "NAME", "COUNT", 'S', {102390}},
      {"day of a text", 71, "NAME", "COUNT", ' ', {102380}},
      {"day into a number", 71, "COUNT", "FULL", ' ', {102230}},
      {"day of a date without a year", 71, "NAME", "MONDAY", ' ', {102410}},
      {"month of a month and day", 72, "NAME", "MONDAY", ' ', {}, INST_SET_MNTH},
      {"set date of a text", 70, "NAME", "NAME", ' ', {102380}},
      {"set date", 70, "FULL", "NAME", ' ', {}, INST_SET_DATE},
  };
  for (const DateErrCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session per row keeps one row's messages and instructions out of the next.
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.op, c.first, c.second, c.unit), c.msgs);
    if (c.inst != 0) {
      // The opcode is searched for in the block's bytes because operand loads may precede it.
      EXPECT_NE(code(1, 0, 2016).find(op(c.inst)), std::string::npos);
    }
  }
}

}  // namespace
