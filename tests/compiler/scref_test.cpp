// Operand compilers and register builders: fields resolved by a resolver
// the tests install (a small dictionary of TST fields and "0LA" loop
// indexes), constants converted into the module's constant area, and the
// instructions each operand leaves in block 1.
#include <map>
#include <string>

#include "compiler/compiler_testseam.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/module_run.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "sc_fixture.h"
#include "sc_resolver.h"

namespace {

// A compiled element: type, length, occurrences, data-layout number.
Celem element(uint8_t type, uint16_t len, uint16_t occurs, uint32_t dln, const char* ap = "TST") {
  // All bytes start at zero, so a test that depends on a mark such as kDelemNotPlain or kDelemWork
  // has to set it after this call.
  Celem c(kCelemSize, 0);
  if (type == kElemBinary || type == kElemPacked || type == kElemPackedV) {
    // A packed number keeps two digits in a byte except the last, which shares its byte with the
    // sign: 5 bytes give 2 * 5 - 1 = 9 digits and the mask -999999999. Binary elements get 5
    // digits and kElemPackedV 15, whatever their length.
    uint8_t digits = type == kElemBinary ? 5 : type == kElemPacked ? uint8_t(2 * len - 1) : 15;
    INIT_NUM_DELEM(c.data(), len, digits);
    std::string mask = "-" + std::string(digits, '9');
    std::memcpy(c.data() + delem_off::st_mask, mask.data(), mask.size());
  } else
    INIT_ALP_DELEM(c.data(), len);
  // Written after the initialiser, because kElemLogic also goes through the alphanumeric branch
  // and gets its own type here.
  c[delem_off::type] = type;
  put_le16(c.data() + delem_off::occurs, occurs);
  // Each element lies in the same area at offset 40. A test of save areas therefore has to declare
  // area 2000001, as type 2 and number 1, before it compiles a reference.
  put_le32(c.data() + delem_off::area, 2000001);
  put_le16(c.data() + delem_off::offset, 40);
  put_le32(c.data() + CELEM_DLN, dln);
  std::memcpy(c.data() + CELEM_AP, ap, 3);
  return c;
}

// Fixture for operand compiling. Each test starts with the same elements under fixed data-layout
// numbers, and those numbers (7 for NAME, 8 for LINES, 20 for IB) are what the expected
// instructions carry.
class ScRef : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    // The key is the application in three characters followed by the name padded to 22, so a test
    // can fetch an element again by building the same string.
    auto& d = dictionary_();
    d["TST" + pad22("NAME")] = element(kElemAlpha, 20, 1, 7);
    // The element length 12 and the 5 occurrences reappear in the occurrence instructions as step
    // and upper bound.
    d["TST" + pad22("LINES")] = element(kElemAlpha, 12, 5, 8);
    d["TST" + pad22("AMOUNT")] = element(kElemPacked, 5, 1, 9);
    d["TST" + pad22("CODE")] = element(kElemAlpha, 2, 1, 10);
    // A token length turns CODE into a coded field, whose constants compile into binary codes
    // although the element itself is alphanumeric.
    put_le16(d["TST" + pad22("CODE")].data() + delem_off::tok_len, 8);
    d["TST" + pad22("KEYED")] = element(kElemAlpha, 4, 1, 11);
    d["TST" + pad22("KEYED")][kDelemNotPlain] = 1;
    d["TST" + pad22("MEMO")] = element(kElemAlpha, 30, 1, 12);
    d["TST" + pad22("MEMO")][kDelemWork] = '1';
    // A reference of 65000 or more is an offset into com_bytes() rather than a constant record, so
    // this empty value is the one at offset 100.
    put_le32(d["TST" + pad22("MEMO")].data() + CELEM_NULL, 65000 + 100);
    // The loop indexes differ in type on purpose: IB is binary and leads to INST_OCC_BIN, while IP
    // is packed and leads to INST_OCC_PD.
    d["0LA" + pad22("IB")] = element(kElemBinary, 4, 1, 20, "0LA");
    d["0LA" + pad22("IP")] = element(kElemPackedV, 9, 1, 21, "0LA");
    d["0LA" + pad22("ALTERNATE IMAGE NUMBER")] = element(kElemBinary, 2, 1, 22, "0LA");
    sc.err_no = 0;
  }
  // An operand: application (blank for a constant), name or text, the
  // occurrence word and its kind.
  static std::vector<uint8_t> opnd(const std::string& ap, const std::string& name, uint16_t occ = 0,
                                   uint16_t kind = kOccNumber) {
    // The 40 extra bytes hold a constant text that runs on past the name, as the 42 characters in
    // ConstantLengthsAndDefaults do. The blank fill also ends shorter names.
    std::vector<uint8_t> o(kOpndSize + 40, ' ');
    put_le16(o.data() + OPND_OCC, occ);
    put_le16(o.data() + OPND_OCC_KIND, kind);
    // The appended blanks guarantee three bytes to copy even when the application is empty, and
    // three blanks are what marks the operand as a constant.
    std::memcpy(o.data() + OPND_AP, (ap + "   ").data(), 3);
    std::memcpy(o.data() + OPND_NAME, name.data(), name.size());
    return o;
  }
  // The first character goes into the low byte, so put_le16 writes the two in reading order: "IB"
  // becomes 0x4249 and is stored as 49 42.
  static uint16_t index_chars(const char* two) { return uint16_t(uint8_t(two[0]) | uint8_t(two[1]) << 8); }
  // The code emitted so far in block 1.
  std::string emitted() { return code(1, 0, sc.next_off); }
  // Clears celem first, so that a data-layout number seen after the call comes from this reference
  // and not from an earlier one. Register 0 asks for resolving without a load.
  int ref(const std::vector<uint8_t>& o, int reg, uint32_t flags, int* kind = nullptr) {
    celem.assign(kCelemSize, 0);
    return sc_cmpl_ref(&sc, o.data(), celem.data(), reg, kind, flags);
  }
  uint32_t cnst_count() { return get_le16(pc.em + EM_CNST_CNT); }

  Celem celem;
};

// The compile result is 0, yet with a register given the code holds an ABORT carrying the error
// number, so the failure can be raised when the program runs. A caller has to look at err_no to
// tell this case from other failures.
TEST_F(ScRef, UnknownApplicationCompilesIntoAbort) {
  auto o = opnd("ZZZ", pad22("ANY"));
  EXPECT_EQ(ref(o, 1, 0), 0);
  EXPECT_EQ(sc.err_no, 101910u);
  EXPECT_EQ(emitted(), op(INST_ABORT) + le32(101910) + le32(0));
  EXPECT_EQ(get_le32(celem.data() + CELEM_DLN), 0u);
  // Without a register nothing is emitted.
  uint16_t before = sc.next_off;
  EXPECT_EQ(ref(o, 0, 0), 0);
  EXPECT_EQ(sc.err_no, 101910u);
  EXPECT_EQ(sc.next_off, before);
  // Another failure of the resolver emits nothing either.
  EXPECT_EQ(ref(opnd("TST", pad22("NOPE")), 2, 0), 0);
  EXPECT_EQ(sc.err_no, 102080u);
  EXPECT_EQ(sc.next_off, before);
}

// Occurrences 0 and 1 take the plain load, higher numbers take the load with step and occurrence,
// and a loop index adds a second instruction behind the plain load, because its value is known
// only at run time.
TEST_F(ScRef, OccurrencesPickTheirRegisterLoads) {
  struct Case {
    const char* what;
    const char* name;
    uint16_t occ, kind;
    int reg;
    uint32_t err;       // 0: success
    // The braces in the expected strings list characters: std::string{2, '\0'} is the register
    // number 2 and a zero byte, not two zero bytes. With parentheses the register would be lost
    // from the comparison.
    std::string code;
  } cases[] = {
      {"occurrence 0", "NAME", 0, kOccNumber, 1, 0, op(INST_IRA_1) + le32(7)},
      {"occurrence 1", "NAME", 1, kOccNumber, 2, 0, op(INST_IRA_2) + le32(7)},
      {"occurrence 2 of one", "NAME", 2, kOccNumber, 1, 102720, ""},
      {"occurrence 3 of five", "LINES", 3, kOccNumber, 3, 0, op(INST_IRA_OCC_3) + le32(8) + le32(12) + le16(3) + le16(0)},
      {"the last of five", "LINES", 5, kOccNumber, 4, 0, op(INST_IRA_OCC_4) + le32(8) + le32(12) + le16(5) + le16(0)},
      {"occurrence 6 of five", "LINES", 6, kOccNumber, 1, 102720, ""},
      {"no adjustment", "LINES", 9, kOccNone, 1, 0, op(INST_IRA_1) + le32(8)},
      {"binary loop index", "LINES", index_chars("IB"), kOccIndex, 2, 0,
       op(INST_IRA_2) + le32(8) + op(INST_OCC_BIN) + le32(20) + le32(12) + le16(5) + std::string{2, '\0'}},
      {"packed loop index", "LINES", index_chars("IP"), kOccIndex, 1, 0,
       op(INST_IRA_1) + le32(8) + op(INST_OCC_PD) + le32(21) + le32(12) + le16(5) + std::string{1, '\0'}},
      {"unknown loop index", "LINES", index_chars("XX"), kOccIndex, 1, 102720, op(INST_IRA_1) + le32(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Code piles up in block 1 from case to case, so each case compares only what was added after
    // its own start. Failing cases are compared too: the unknown loop index leaves its plain load
    // behind.
    uint16_t start = sc.next_off;
    sc.err_no = 0;
    EXPECT_EQ(ref(opnd("TST", pad22(c.name), c.occ, c.kind), c.reg, 0), c.err == 0 ? 1 : 0);
    if (c.err != 0) {
      EXPECT_EQ(sc.err_no, c.err);
    }
    EXPECT_EQ(code(1, start, uint32_t(sc.next_off - start)), c.code);
  }
}

// The flag checks that expect 0 come before the operand that sets the flag, since nothing here
// clears sc.flags in between. IB shows that belonging to 0LA is not enough to set it.
TEST_F(ScRef, KindsOutAndTheAlternateImageFlag) {
  int kind = -1;
  EXPECT_EQ(ref(opnd("TST", pad22("NAME")), 0, 0, &kind), 1);
  EXPECT_EQ(kind, kRefKindField);
  EXPECT_EQ(sc.flags & kScFlagAltImage, 0u);
  EXPECT_EQ(ref(opnd("0LA", pad22("IB")), 0, 0, &kind), 1);
  EXPECT_EQ(kind, kRefKindLoopAp);
  EXPECT_EQ(sc.flags & kScFlagAltImage, 0u);
  EXPECT_EQ(ref(opnd("0LA", pad22("ALTERNATE IMAGE NUMBER")), 0, 0, &kind), 1);
  EXPECT_EQ(sc.flags & kScFlagAltImage, kScFlagAltImage);
  EXPECT_EQ(ref(opnd("", "12"), 0, 0, &kind), 1);
  EXPECT_EQ(kind, kRefKindCnst);
  EXPECT_EQ(sc.next_off, 0);  // register 0 resolves without code
}

// A field marked in ELEMENT byte 188 is refused only where the operand
// must be a plain field (flags exactly 1); a constant is refused by flag 1.
TEST_F(ScRef, PlainFieldRules) {
  struct Case {
    const char* ap;
    const char* name;
    uint32_t flags;
    uint32_t err;
  } cases[] = {
      {"TST", "KEYED", kRefField, 102360},     {"TST", "KEYED", 0, 0},
      {"TST", "KEYED", kRefField | kRefConvert, 0}, {"TST", "NAME", kRefField, 0},
      {"", "12", kRefField, 102360},          {"", "12", kRefField | kRefConvert, 102360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    // Successful cases compare err_no with 0, so the number left by a refused case has to be
    // removed first.
    sc.err_no = 0;
    EXPECT_EQ(ref(opnd(c.ap, pad22(c.name)), 0, c.flags), c.err == 0 ? 1 : 0);
    EXPECT_EQ(sc.err_no, c.err);
  }
}

TEST_F(ScRef, SaveAreaFlagsTakeTheirOwnDataLayoutEntry) {
  // The record area's own entry, as declaring its file makes it.
  uint8_t area[kDlfSize] = {};
  // Type 2 and number 1 together name the area 2000001 that element() writes into its fields.
  area[DLF_TYPE] = 2;
  std::memcpy(area + DLF_AP, "TST", 3);
  put_le32(area + DLF_ANO, 1);
  put_le32(area + DLF_LEN, 100);
  area[DLF_OWNER] = 1;
  (void)add_dlf(&pc, area);
  // Counted after the record area's own entry went in, so the numbers expected below depend only
  // on what the references add.
  uint32_t n = get_le32(pc.em + EM_DLF_CNT);
  // Each save area gets its entry at offset 0, then the field's.
  EXPECT_EQ(ref(opnd("TST", pad22("AMOUNT")), 1, kRefSave3), 1);
  uint32_t three = get_le32(celem.data() + CELEM_DLN);
  // The view of save area 3 takes n + 1 and the field at its offset 40 takes n + 2. Save area 2
  // then takes n + 3 and n + 4 in the same way, and repeating save area 3 adds nothing.
  EXPECT_EQ(three, n + 2);
  EXPECT_EQ(ref(opnd("TST", pad22("AMOUNT")), 0, kRefSave2), 1);
  EXPECT_EQ(get_le32(celem.data() + CELEM_DLN), n + 4);
  EXPECT_EQ(ref(opnd("TST", pad22("AMOUNT")), 0, kRefSave3), 1);
  EXPECT_EQ(get_le32(celem.data() + CELEM_DLN), three);  // the same entry again
  EXPECT_EQ(code(1, 0, kInstIraLen), op(INST_IRA_1) + le32(three));
}

TEST_F(ScRef, ConstantsGoToTheConstantArea) {
  // Its own form: a number stays a number, a text a text.
  uint32_t before = cnst_count();
  EXPECT_EQ(ref(opnd("", "ORDERS"), 2, 0), 1);
  EXPECT_TRUE(is_elem_alp(celem[delem_off::type]));
  // The operand is filled with blanks behind the name, so a length of 6 shows that trailing blanks
  // are dropped from the text.
  EXPECT_EQ(get_le16(celem.data() + delem_off::length), 6);
  uint32_t r = get_le32(celem.data() + CELEM_DLN);
  EXPECT_EQ(r, before + 1);
  EXPECT_EQ(emitted(), op(INST_CNST_2) + le32(r));
  EXPECT_EQ(bytes(rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), r), 6), "ORDERS");

  // The form of the prepared element: 12.5 as packed 5 bytes with two decimals.
  celem = dictionary_()["TST" + pad22("AMOUNT")];
  // Seven digits before the point and two after it still make nine, which fits the element's 5
  // packed bytes. The mask is changed along with the counts, so that both describe the same
  // number.
  celem[delem_off::hi] = 7;
  celem[delem_off::lo] = 2;
  std::memcpy(celem.data() + delem_off::st_mask, "-9999999.99", 11);
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>("12.5"), 4, celem.data(), 1), 1);
  r = get_le32(celem.data() + CELEM_DLN);
  // Reading the value through rec_at is right only for a record of the constant area, so a
  // reference from 65000 up has to stop the test here.
  ASSERT_LT(r, 65000u);
  const uint8_t* v = rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), r);
  // With two decimals 12.5 becomes 1250, padded to nine digits as 000001250 and closed by the plus
  // sign C: 00 00 01 25 0C. The explicit length is needed because the literal starts with zero
  // bytes.
  EXPECT_EQ(bytes(v, 5), std::string("\x00\x00\x01\x25\x0C", 5));

  // A text that is no number of the element: 102520 and reference 0.
  celem = dictionary_()["TST" + pad22("AMOUNT")];
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>("ABC"), 3, celem.data(), 1), 0);
  EXPECT_EQ(sc.err_no, 102520u);
  EXPECT_EQ(get_le32(celem.data() + CELEM_DLN), 0u);
}

// The reference is taken over from the element's CELEM_NULL, so no constant record is made and the
// count stays as it was.
TEST_F(ScRef, BlankConstantOfAWorkFieldIsItsEmptyValue) {
  uint32_t before = cnst_count();
  celem = dictionary_()["TST" + pad22("MEMO")];
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>(std::string(22, ' ').data()), 22, celem.data(), 1), 1);
  EXPECT_EQ(get_le32(celem.data() + CELEM_DLN), 65100u);
  EXPECT_EQ(cnst_count(), before);
}

TEST_F(ScRef, ConstantOfACodedFieldIsBinaryOfTheTokenWidth) {
  celem = dictionary_()["TST" + pad22("CODE")];
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>("300"), 3, celem.data(), 1), 1);
  uint32_t r = get_le32(celem.data() + CELEM_DLN);
  // The reference may name either place, so the value is looked up in com_bytes() from 65000 on
  // and in the constant area below that. 300 is stored low byte first, as 2C 01.
  const uint8_t* v = r >= 65000 ? com_bytes() + (r - 65000) : rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), r);
  EXPECT_EQ(get_le16(v), 300);
  // Blank: the default code -1.
  celem = dictionary_()["TST" + pad22("CODE")];
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>("   "), 3, celem.data(), 1), 1);
  r = get_le32(celem.data() + CELEM_DLN);
  v = r >= 65000 ? com_bytes() + (r - 65000) : rec_at(emrec_arb(pc.em, em_handle_off(EMS_CNST)), r);
  // Both bytes are FF, which reads as 65535 unsigned; the cast gives the signed code back.
  EXPECT_EQ(int16_t(get_le16(v)), -1);
}

// A missing operand or one without adjustment loads the minimum. A number is checked against the
// limits while compiling and refused without leaving code, whereas a loop index passes both limits
// on in its instruction. A maximum of 0 means no upper limit.
TEST_F(ScRef, LengthRegistersFromAnIndexOperand) {
  struct Case {
    const char* what;
    bool none;
    uint16_t occ, kind, min, max;
    int ok;
    std::string code;
  } cases[] = {
      {"no operand", true, 0, 0, 3, 0, 1, op(INST_LD_LEN2) + le16(3) + le16(0)},
      {"no adjustment", false, 9, kOccNone, 4, 0, 1, op(INST_LD_LEN2) + le16(4) + le16(0)},
      {"a number", false, 7, kOccNumber, 1, 10, 1, op(INST_LD_LEN2) + le16(7) + le16(0)},
      {"below the minimum", false, 0, kOccNumber, 1, 10, 0, ""},
      {"above the maximum", false, 11, kOccNumber, 1, 10, 0, ""},
      {"no maximum", false, 4000, kOccNumber, 1, 0, 1, op(INST_LD_LEN2) + le16(4000) + le16(0)},
      {"binary index", false, index_chars("IB"), kOccIndex, 1, 80, 1,
       op(INST_LD_LEN_BIN2) + le32(20) + le16(1) + le16(80)},
      {"packed index", false, index_chars("IP"), kOccIndex, 0, 0, 1,
       op(INST_LD_LEN_PD_VAR2) + le32(21) + le16(0) + le16(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t start = sc.next_off;
    // X is not in the dictionary and the cases still succeed, so the length comes from the
    // occurrence word and its kind alone.
    auto o = opnd("TST", pad22("X"), c.occ, c.kind);
    EXPECT_EQ(cmpl_ndx(&sc, c.none ? nullptr : o.data(), 2, c.min, c.max), c.ok);
    EXPECT_EQ(code(1, start, uint32_t(sc.next_off - start)), c.code);
  }
}

TEST_F(ScRef, TotalsStepByAccumulatorEntries) {
  // The hook returns a number that shows its arguments: 121 in the expected code is 100 + 1 + 10 *
  // 2, so a loop index asks for occurrence 1 with kind 2.
  sc_sum_ref_hook = [](ScBlk*, const uint8_t*, uint16_t occ, int kind) { return uint16_t(100 + occ + 10 * kind); };
  auto o = opnd("TST", pad22("LINES"), index_chars("IB"), kOccIndex);
  celem.assign(kCelemSize, 0);
  EXPECT_EQ(sc_cmpl_sum(&sc, o.data(), celem.data(), 3, 2), 1);
  const std::string reg3 = std::string(1, '\3') + std::string(3, '\0');
  // The step in INST_OCC_BIN is 28 and not the element's length 12, because the register moves
  // over accumulator entries. INST_IRA_BUCKET follows on the same register once the occurrence has
  // been applied.
  const std::string want = op(INST_IRA_SUM) + le32(121) + reg3 + op(INST_OCC_BIN) + le32(20) + le32(28) + le16(5) +
                           std::string(1, '\3') + std::string(1, '\0') + op(INST_IRA_BUCKET) + reg3;
  EXPECT_EQ(emitted(), want);
  EXPECT_EQ(sc_cmpl_sum(&sc, opnd("TST", pad22("LINES"), 6).data(), celem.data(), 3, 0), 0);
  EXPECT_EQ(sc.err_no, 102720u);
  EXPECT_EQ(sc_cmpl_sum(&sc, opnd("", "12").data(), celem.data(), 3, 0), 0);
  EXPECT_EQ(sc.err_no, 102360u);
  // The hook is global, so the normal function has to come back for later tests. The checks above
  // are EXPECTs, which do not return, so this line is reached even when one of them fails.
  sc_sum_ref_hook = pc_sum_ref_of;
}

// A builder's programming error ends the compile.
TEST_F(ScRef, BuilderFaultsEndTheCompile) {
  struct Arg {
    ScBlk* sc;
    int which;
  };
  for (int which = 0; which < 5; ++which) {
    SCOPED_TRACE(which);
    Arg a{&sc, which};
    // The builder call runs under MARK so that a fatal error ends here as a result code instead of
    // ending the test program. The lambda can capture nothing, which is why the context and case
    // number travel in Arg.
    uint32_t res = MARK(
        MARK_PLAIN,
        [](void* p) {
          auto* a = static_cast<Arg*>(p);
          switch (a->which) {
            case 0: bld_ira(a->sc, 5, 1); break;
            case 1: bld_ira_occ(a->sc, 1, 1, 10, 0); break;
            case 2: bld_ira_occ(a->sc, 1, 1, 0, 2); break;
            case 3: bld_ld_reg(a->sc, 0, 1); break;
            default: bld_abort(nullptr, 1); break;
          }
        },
        &a, ut_cleanup);
    EXPECT_EQ(res, uint32_t(INVOC_FATAL));
  }
  // None of the calls has moved the offset, so a builder rejects its arguments before it writes
  // the first byte.
  EXPECT_EQ(sc.next_off, 0);
}

}  // namespace

namespace {

// The conversion block of an element: the word at 12 cleared, and for CNV
// PORT a logic element's true and false characters "11" and "00".
TEST_F(ScRef, ConversionBlocksOfElements) {
  using namespace cnv_off;
  uint8_t cnv[kCnvSize];
  Celem logic = element(kElemLogic, 1, 1, 30);
  struct Case {
    uint16_t stmt;
    const char* yes_no;
  } cases[] = {{119, "1100"}, {122, nullptr}, {3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stmt);
    // The filler makes sure that the word expected to be zero was really cleared by the call and
    // was not zero from the start.
    std::memset(cnv, 0xAA, sizeof cnv);
    ASSERT_EQ(ib_celem_to_cnv(&sc, logic.data(), cnv, nullptr, c.stmt), 1);
    EXPECT_EQ(cnv[type], kElemLogic);
    EXPECT_EQ(get_le32(cnv + int_addr_ind), 0u);
    // The order is true upper, true lower, false upper, false lower, so "1100" stands for the true
    // characters 11 and the false characters 00.
    std::string yn{char(cnv[log_yes_up]), char(cnv[log_yes_lo]), char(cnv[log_no_up]), char(cnv[log_no_lo])};
    if (c.yes_no != nullptr)
      EXPECT_EQ(yn, c.yes_no);
    else
      EXPECT_NE(yn, "1100");
  }
  Celem amount = dictionary_()["TST" + pad22("AMOUNT")];
  ASSERT_EQ(ib_celem_to_cnv(&sc, amount.data(), cnv, "TST", 122), 1);
  EXPECT_EQ(cnv[type], kElemPacked);
}

}  // namespace

#include <fstream>
#include <sstream>

#include "interp/dbg.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "support/tempdir.h"
#include "rtlib/rtlib.h"

namespace {

// A statement compiler that loads its first operand into register 1, as
// the statement compilers of fields do: an unknown application leaves the
// ABORT and lets the statement succeed.
int load_first_operand(ScBlk* sc, uint8_t* stmt) {
  uint8_t celem[kCelemSize];
  int kind = 0;
  if (sc_cmpl_ref(sc, stmt + kStmtOperands, celem, 1, &kind, 0)) return 1;
  // With 101910 the ABORT already stands in the code, so the statement counts as compiled. Other
  // numbers go through sc_err, whose result becomes the statement's.
  return sc->err_no == 101910 ? 1 : sc_err(sc, sc->err_no);
}

// A statement naming a field of an application the module cannot find
// builds, and its run stops at the ABORT with 101910: the trace shows the
// ABORT as the last instruction run.
TEST_F(ScRef, UnknownApplicationBuildsAndStopsAtItsAbort) {
  sc.resolver = nullptr;  // the process compiler resolves: ZZZ has no APPL record
  // Opcode 69 is bound to the small compiler above, so the whole module compile is used while the
  // statement does nothing but load its operand.
  sc_cmpl_fn_for_tests(69, load_first_operand);
  uint8_t rec[kStmtRecSize];
  place(rec, 1, 10);
  std::memcpy(rec + kStmtTf, "     ", 5);
  put_le16(rec + kStmtOpcode, 69);
  auto o = opnd("ZZZ", pad22("AMOUNT"));
  std::memcpy(rec + kStmtOperands, o.data(), kOpndSize);
  add_rec(rec);
  add(1, 20, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_TRUE(reports().empty());

  TempDir dir;
  std::string path = dir.file("inst.trc");
  // The variable has to be set before the interpreter starts and is removed right after the start,
  // so that later tests run without a trace.
  setenv("KIVO_INST_TRACE", path.c_str(), 1);
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ASSERT_EQ(ii_init(), 1);
  ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
  unsetenv("KIVO_INST_TRACE");
  PlModule m{};
  m.inst_arb = sc.inst_arb;
  PCB run_pcb{};
  // The new PCB is otherwise zero; it takes over the invocation data of the session's process.
  std::memcpy(run_pcb.invoc, pcb.invoc, kInvocSize);
  run_pcb.module = &m;
  std::vector<uint8_t> pdf7(700, 0);
  run_pcb.pdf7 = pdf7.data();
  uint32_t raised = 0;
  catch_raised(&raised);
  // The entry point is kept as one packed address and has to be split into block and offset before
  // the execution block can use it.
  InstAddr entry = inst_addr_get(sc.ep[1]);
  IiExecBlock blk{};
  blk.pcb = &run_pcb;
  blk.blk = entry.block;
  blk.off = entry.offset;
  blk.ep = 1;
  blk.inst_arb = sc.inst_arb;
  uint32_t r = run_level(&blk);
  EXPECT_EQ(r, INVOC_RUN_ERROR);
  EXPECT_EQ(raised, 101910u);
  ii_on_dbg(nullptr, nullptr);
  dbg_cleanup(&run_pcb);
  ii_reset_for_tests();  // closes the trace
  pl_rloc_table_free(&m);

  std::ifstream in(path, std::ios::binary);
  std::string line, last;
  // Lines without an instruction name are passed over, so last ends up as the final instruction
  // traced even if other text follows it.
  while (std::getline(in, line))
    if (line.find(" -RLOC_") != std::string::npos || line.find(" -INST_") != std::string::npos) last = line;
  EXPECT_NE(last.find("-RLOC_ABORT"), std::string::npos) << last;
}

}  // namespace

namespace {

// A constant's text: 22 characters, or with flag 32 the length in the
// operand's first word; a blank numeric constant takes the element's
// default text.
TEST_F(ScRef, ConstantLengthsAndDefaults) {
  ARB* cn = emrec_arb(pc.em, em_handle_off(EMS_CNST));
  std::string text = "A LONG CONSTANT THAT RUNS ON PAST THE NAME";
  // The occurrence word does double duty: with kRefCnstLen it is the text length, here 42. The
  // second call passes the same operand without the flag and gets the fixed 22 characters.
  auto o = opnd("", text, uint16_t(text.size()));
  EXPECT_EQ(ref(o, 0, kRefCnstLen), 1);
  EXPECT_EQ(get_le16(celem.data() + delem_off::length), text.size());
  EXPECT_EQ(bytes(rec_at(cn, get_le32(celem.data() + CELEM_DLN)), text.size()), text);
  EXPECT_EQ(ref(o, 0, 0), 1);
  EXPECT_EQ(get_le16(celem.data() + delem_off::length), 22);

  celem = dictionary_()["TST" + pad22("AMOUNT")];
  std::memset(celem.data() + delem_off::null_val, ' ', delem_off::kNullLen);
  celem[delem_off::null_val] = '7';
  EXPECT_EQ(sc_cmpl_cnst(&sc, reinterpret_cast<const uint8_t*>("     "), 5, celem.data(), 1), 1);
  uint32_t r = get_le32(celem.data() + CELEM_DLN);
  const uint8_t* v = r >= 65000 ? com_bytes() + (r - 65000) : rec_at(cn, r);
  // The blank text is replaced by the default 7. The mask has no decimals, so 7 is the last digit,
  // directly before the sign C.
  EXPECT_EQ(bytes(v, 5), std::string("\x00\x00\x00\x00\x7C", 5));
}

}  // namespace
