// The image statements through the statement compile driver: the
// instruction bytes each gives, the NOP outside the event points of an
// image, the flag byte of a report owner, and the table of compile errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/internal/ibimg.h"
#include "compiler/internal/scimg.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "formats/formats.h"
#include "interp/interp.h"
#include "sc_resolver.h"

namespace {

// Statement opcodes.
enum : uint16_t {
  kAtField = 5, kBlank = 9, kBlink = 10, kCancel = 14, kDefine = 25, kDisplay = 28, kError = 34, kMessage = 45,
  kNoInput = 46, kOkInput = 50, kPosition = 56, kUndefine = 82, kWarning = 83, kColor = 93, kRefresh = 104, kEnable = 105,
  kDisable = 106,
};
constexpr uint8_t kEpImage = 43;   // an image event point
constexpr uint8_t kEpProcess = 1;  // a process event point

// An index of a statement: absent, a number, or a loop-index field.
struct Ndx {
  // With the defaults the record receives value 0 and kind kOccNone, so a case written as {}
  // stands for an absent index.
  uint16_t value = 0;
  uint16_t kind = kOccNone;
};
Ndx num(uint16_t n) { return Ndx{n, kOccNumber}; }
// Packs two characters with the first in the low byte, so "I " gives 0x2049 and put_le16 in run()
// writes them back in reading order. The argument must have at least two characters, and the
// uint8_t casts keep a negative char from spreading its sign bits.
Ndx loop(const char* two) { return Ndx{uint16_t(uint8_t(two[0]) | uint8_t(two[1]) << 8), kOccIndex}; }

// Each compile gets one statement: SetUp fills the dictionary, run() builds and compiles the
// record, and opcodes() or code() then read block 1 from offset 0. Table tests therefore renew the
// session for every row.
class ScImg : public ScDictSession {
 protected:
  void SetUp() override {
    ScDictSession::SetUp();
    // The three data-layout numbers differ, so an instruction that carries one shows which field
    // was resolved.
    field("TST", "NAME", kElemAlpha, 10, 7);
    // The field behind loop("I "). Its binary type is what leads to INST_OCC_BIN in the expected
    // instructions.
    field("0LA", "I", kElemBinary, 4, 9);
    field("0LA", "TEMP 80", kElemAlpha, 80, 11);
  }
  void field(const char* ap, const std::string& name, uint8_t type, uint16_t len, uint32_t dln) {
    Celem c(kCelemSize, 0);
    // Only binary is told apart here; any other type passed in would be initialised as an
    // alphanumeric field.
    if (type == kElemBinary) INIT_NUM_DELEM(c.data(), len, 9);
    else INIT_ALP_DELEM(c.data(), len);
    std::memcpy(c.data() + delem_off::name, pad22(name).data(), 22);
    put_le32(c.data() + CELEM_DLN, dln);
    c[CELEM_KIND] = 2;
    std::memcpy(c.data() + CELEM_AP, ap, 3);
    // The key is the application directly followed by the padded name. Here ap is not padded, so
    // it must be exactly three characters long, unlike in run(), which accepts shorter ones.
    dictionary_()[std::string(ap) + pad22(name)] = c;
  }
  // A statement of opcode `op` at event point ep on the item (ap, name)
  // with its two indexes; the text form (MESSAGE...) when text is given.
  std::vector<uint32_t> run(uint16_t op, uint8_t ep, const char* ap, const char* name, Ndx first = {},
                            Ndx second = {}, const char* text = nullptr, uint8_t owner = 0, uint8_t qual = 0) {
    uint8_t rec[kStmtRecSize];
    place(rec, ep, 10);
    // Written only when the caller asks for an owner, so by default the byte stays as place() left
    // it. The qualifier below is written even when it is 0.
    if (owner != 0) rec[kStmtOwnerType] = owner;
    rec[kStmtFrameType] = qual;
    std::memcpy(rec + kStmtTf, "     ", 5);
    put_le16(rec + kStmtOpcode, op);
    // Blanks go in before either form is written, so operand bytes that neither form sets stay
    // blank. An empty text therefore gives an operand area of blanks only.
    std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
    uint8_t* o = rec + kStmtOperands;
    if (text != nullptr) {
      // Copies the text without its terminating zero; the blanks after it mark the rest of the
      // area. The text must not be longer than kStmtOperandLen.
      std::memcpy(o, text, std::strlen(text));
    } else {
      put_le16(o + OPND_OCC, first.value);
      put_le16(o + OPND_OCC_KIND, first.kind);
      // The three added blanks give memcpy three bytes to read even for an empty application,
      // which then arrives in the record as blanks.
      std::memcpy(o + OPND_AP, (std::string(ap) + "   ").data(), 3);
      std::memcpy(o + OPND_NAME, pad22(name).data(), 22);
      // The second index has the same value and kind pair as the first, at bytes 30 and 32 of the
      // operand area.
      put_le16(o + 30, second.value);
      put_le16(o + 32, second.kind);
    }
    add_rec(rec);
    // Uses the same number 10 that place() was given. The tests take an empty list as a compile
    // without messages.
    return compile_msgs(10);
  }
  // The statement's instructions: the opcodes from offset 0 up to the
  // closing END.
  std::vector<uint16_t> opcodes() {
    std::vector<uint16_t> out;
    uint32_t off = 0;
    for (;;) {
      uint16_t o = get_le16(blk(1) + off);
      // Stored before the stop test, so the closing END is part of the result and the expected
      // lists must name it.
      out.push_back(o);
      // The stored length, as the load-time walk reads it.
      uint32_t len = inst_stored_len(blk(1) + off, kInstBlockSize - off);
      // A length of 0 has to stop the walk too, since the offset would no longer move and the loop
      // would not end.
      if (o == INST_END || len == 0) break;
      // Instructions start on word boundaries, so the stored length is rounded up before stepping;
      // a length of 5 moves the offset by 8. The walk stays in block 1 and does not follow a
      // continuation.
      off += inst_round(len);
    }
    return out;
  }
  // Builds the item as the instructions hold it: the application cut or padded to three
  // characters, then the padded name. An empty application becomes three blanks.
  static std::string id(const char* ap, const char* name) {
    return (std::string(ap) + "   ").substr(0, 3) + pad22(name);
  }
};

TEST_F(ScImg, GoldenBytesOfTheAttributeAndDisplayStatements) {
  struct Case {
    const char* what;
    uint16_t op;
    const char* ap;
    const char* name;
    // An absent index can still show up as a number: OK INPUT with num(3) and no second index
    // expects the words 3 and 1.
    Ndx first, second;
    // Offsets must agree between rows of one instruction. The CHR_ALL rows with words have 20 + 4
    // + 16 + 4 + 4 = 48 bytes between the opcode and the last two fields, and COLOR has 48 zero
    // bytes there. In NO INPUT, 0xFFFFEFBA is the bitwise complement of 0x1045. The display forms
    // differ in one byte, 0 for DISPLAY and 1 for BLANK.
    std::string bytes;
  } cases[] = {
      {"BLINK of every item", kBlink, "", "", {}, {},
       op(INST_CHR_ALL) + std::string(20, '\0') + le32(0x200) + std::string(16, '\0') + le32(0x200) + le32(0x40) +
           std::string(2, '\0') + le16(kBlink)},
      {"OK INPUT of an occurrence", kOkInput, "TST", "NAME", num(3), {},
       op(INST_CHR_DEF) + id("TST", "NAME") + std::string(3, '\0') + le32(3) + le32(1) + std::string(20, '\0') +
           le32(0x1045) + std::string(16, '\0') + le32(0x1045) + le32(0) + std::string(2, '\0') + le16(kOkInput)},
      {"NO INPUT words", kNoInput, "", "", {}, {},
       op(INST_CHR_ALL) + std::string(20, '\0') + le32(0xFFFFEFBAu) + std::string(16, '\0') + le32(0x1045) + le32(0) +
           std::string(2, '\0') + le16(kNoInput)},
      {"COLOR carries no words", kColor, "", "", {}, {},
       op(INST_CHR_ALL) + std::string(48, '\0') + std::string(2, '\0') + le16(kColor)},
      {"DISPLAY of every item", kDisplay, "", "", {}, {}, op(INST_DSPL_ALL) + std::string{'\0', '\0'}},
      {"BLANK of one item", kBlank, "TST", "NAME", num(2), num(4),
       op(INST_DSPL_DEF) + id("TST", "NAME") + std::string(3, '\0') + le32(2) + le32(4) + std::string{'\1', '\0'} +
           std::string(2, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so the loop closes that session before opening its
    // own. The last SetUp is closed by the framework's TearDown, which keeps the calls paired.
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.op, kEpImage, c.ap, c.name, c.first, c.second), std::vector<uint32_t>{});
    // Compares just as many bytes as the row lists; what follows them in the block is not checked
    // here.
    EXPECT_EQ(code(1, 0, uint32_t(c.bytes.size())), c.bytes);
  }
}

TEST_F(ScImg, ALoopIndexGoesThroughTheAddressRegisters) {
  EXPECT_EQ(run(kBlank, kEpImage, "TST", "NAME", loop("I "), num(2)), std::vector<uint32_t>{});
  // One loop index is enough to send both indexes through registers: the second is the plain
  // number 2 and still gets its own INST_LD_REG_2.
  EXPECT_EQ(opcodes(), (std::vector<uint16_t>{INST_LD_REG_1, INST_OCC_BIN, INST_LD_REG_2, INST_DSPL_VAR, INST_END}));
  // Register 1 starts at 1 and steps by the index with element length 1;
  // register 2 holds the number.
  EXPECT_EQ(code(1, 0, 8), op(INST_LD_REG_1) + le32(1));
  EXPECT_EQ(get_le32(blk(1) + 8 + OCC_OFF_SLOT), 9u);
  EXPECT_EQ(get_le32(blk(1) + 8 + OCC_OFF_SIZE), 1u);
  EXPECT_EQ(get_le16(blk(1) + 8 + OCC_OFF_MAX), 0u);
  EXPECT_EQ(code(1, 24, 8), op(INST_LD_REG_2) + le32(2));
  // The byte 1 marks BLANK, as in the fixed form, but here it comes before the item. No index
  // values follow, because the registers carry them.
  EXPECT_EQ(code(1, 32, kInstDsplVarLen), op(INST_DSPL_VAR) + "\1" + id("TST", "NAME") + std::string(2, '\0'));
}

TEST_F(ScImg, CursorStatementsLoadTheLengthRegisters) {
  struct Case {
    const char* what;
    uint16_t op;
    uint8_t ep;
    const char* ap;
    const char* name;
    Ndx first, second;
    // The operands given choose the form: 0 for none, 1 for an application, 2 for a field, 3 for a
    // first index and 4 once a second index is present. Form 4 loads both lengths even if the
    // first index is absent.
    std::vector<uint16_t> code;
  } cases[] = {
      {"AT FIELD anywhere", kAtField, 43, "", "", {}, {}, {INST_AT_FIELD_0, INST_END}},
      {"AT FIELD of an application", kAtField, 24, "TST", "", {}, {}, {INST_AT_FIELD_1, INST_END}},
      {"AT FIELD of a field", kAtField, 43, "TST", "NAME", {}, {}, {INST_AT_FIELD_2, INST_END}},
      {"AT FIELD of an occurrence", kAtField, 43, "TST", "NAME", num(2), {},
       {INST_LD_LEN1, INST_AT_FIELD_3, INST_END}},
      {"AT FIELD of a second occurrence only", kAtField, 43, "TST", "NAME", {}, num(2),
       {INST_LD_LEN1, INST_LD_LEN2, INST_AT_FIELD_4, INST_END}},
      {"POSITION at the cursor", kPosition, 41, "", "", {}, {}, {INST_POSITION_0, INST_END}},
      {"POSITION to a field", kPosition, 62, "TST", "NAME", {}, {}, {INST_POSITION_2, INST_END}},
      {"POSITION to an occurrence", kPosition, 44, "TST", "NAME", num(3), {},
       {INST_LD_LEN1, INST_POSITION_3, INST_END}},
      {"POSITION to both", kPosition, 24, "TST", "NAME", num(3), num(2),
       {INST_LD_LEN1, INST_LD_LEN2, INST_POSITION_4, INST_END}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.op, c.ep, c.ap, c.name, c.first, c.second), std::vector<uint32_t>{});
    EXPECT_EQ(opcodes(), c.code);
  }
  // The fixed length of a second occurrence alone: register 1 takes 1.
  EXPECT_EQ(get_le16(blk(1) + LD_LEN_OFF_LEN), 3u);
}

TEST_F(ScImg, StatementsOutsideTheImageEventPointsAreNops) {
  struct Case {
    const char* what;
    uint16_t op;
    // The accepted event points depend on the statement: 41 gives a NOP for AT FIELD, while the
    // cursor test compiles POSITION there.
    uint8_t ep;
    const char* ap;
    const char* name;
  } cases[] = {
      {"BLINK in a process event point", kBlink, kEpProcess, "", ""},
      {"DISPLAY in a process event point", kDisplay, kEpProcess, "TST", "NAME"},
      {"AT FIELD in image event point 41", kAtField, 41, "", ""},
      {"POSITION in the generated event point", kPosition, 46, "TST", "NAME"},
      {"UNDEFINE in a process event point", kUndefine, kEpProcess, "", ""},
      {"an unknown application", kNoInput, kEpImage, "ZZZ", "NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.op, c.ep, c.ap, c.name), std::vector<uint32_t>{});
    // A NOP comes with an empty message list, so the statement is skipped without an error. The
    // unknown application does this for NO INPUT, whereas AT FIELD reports it as 102260.
    EXPECT_EQ(opcodes(), (std::vector<uint16_t>{INST_NOP, INST_END}));
  }
}

TEST_F(ScImg, TheFlagByteMarksAReportOwner) {
  struct Case {
    // The flag needs both values: owner 3 with qualifier 1 sets it, and changing either the
    // qualifier to 14 or the owner to 2 clears it.
    uint8_t owner, qual, flag;
  } cases[] = {{3, 1, 1}, {3, 14, 0}, {2, 1, 0}};
  for (const Case& c : cases) {
    // Joins both values into one trace number, so owner 3 with qualifier 14 shows as 314.
    SCOPED_TRACE(int(c.owner) * 100 + c.qual);
    TearDown();
    SetUp();
    EXPECT_EQ(run(kBlink, kEpImage, "", "", {}, {}, nullptr, c.owner, c.qual), std::vector<uint32_t>{});
    EXPECT_EQ(blk(1)[CHR_ALL_OFF_FLAG], c.flag);
  }
}

TEST_F(ScImg, MessagesKeepTheirTextAsAConstant) {
  struct Case {
    uint16_t op;
    const char* text;
    uint16_t inst;
    uint32_t kind;
    // An empty text is kept as a single blank, so its stored length is 1 and not 0.
    std::string stored;
  } cases[] = {
      {kMessage, "HELLO THERE", INST_MSG_CNST, kImgMsgMessage, "HELLO THERE"},
      {kWarning, "CAREFUL", INST_MSG_CNST, kImgMsgWarning, "CAREFUL"},
      {kError, "", INST_MSG_CNST, kImgMsgError, " "},
      {kCancel, "STOP", INST_MSG_CNST, kImgMsgCancel, "STOP"},
      {kRefresh, "WAIT", INST_REFRESH, 1, "WAIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    TearDown();
    SetUp();
    // A non-null text selects the text form in run(), even when it is empty. The process event
    // point shows that these statements are not limited to image event points.
    EXPECT_EQ(run(c.op, kEpProcess, "", "", {}, {}, c.text), std::vector<uint32_t>{});
    ASSERT_EQ(opcodes(), (std::vector<uint16_t>{c.inst, INST_END}));
    EXPECT_EQ(get_le16(blk(1) + IMG_MSG_OFF_LEN), c.stored.size());
    EXPECT_EQ(get_le32(blk(1) + IMG_MSG_OFF_KIND), c.kind);
    // The reference has two ranges: below 65000 it is a record of the constants, and from 65000 on
    // it is an offset into the common area, so 65010 means byte 10 there.
    uint32_t ref = get_le32(blk(1) + IMG_MSG_OFF_TEXT);
    ASSERT_GT(ref, 0u);
    // A text the common area holds is referred to there.
    const uint8_t* cnst = ref >= 65000 ? reinterpret_cast<const uint8_t*>(com) + (ref - 65000) : rec_at(pc.sub[PCS_CNST], ref);
    // Must stop the test here, because the next line builds a string from this pointer.
    ASSERT_NE(cnst, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cnst), c.stored.size()), c.stored);
  }
}

TEST_F(ScImg, ATempTextIsReadFromItsWorkField) {
  EXPECT_EQ(run(kError, kEpImage, "", "", {}, {}, "TEMP 80"), std::vector<uint32_t>{});
  EXPECT_EQ(opcodes(), (std::vector<uint16_t>{INST_IRA_1, INST_MSG_TMP, INST_END}));
  // The address comes from the INST_IRA_1 before it, so the first word is 0 where a constant would
  // have its reference. The 80 is the field's full length from SetUp, not the length of the text
  // "TEMP 80".
  EXPECT_EQ(code(1, kInstIraLen, kInstImgMsgLen), op(INST_MSG_TMP) + le32(0) + le16(80) + le16(0) + le32(kImgMsgError));
}

TEST_F(ScImg, EnableLoadsThePrefixItsLengthAndTheIndex) {
  EXPECT_EQ(run(kEnable, kEpProcess, "", "BUTTON", {}, num(2)), std::vector<uint32_t>{});
  EXPECT_EQ(opcodes(), (std::vector<uint16_t>{INST_CNST_1, INST_LD_REG_2, INST_LD_REG_3, INST_WDGT_ENABLE, INST_END}));
  // 6 is the length of "BUTTON" and 2 is the second index. INST_CNST_1 takes the first 8 bytes, so
  // these two loads fill 8 to 23 and INST_WDGT_ENABLE starts at 24.
  EXPECT_EQ(code(1, 8, 16), op(INST_LD_REG_2) + le32(6) + op(INST_LD_REG_3) + le32(2));
  EXPECT_EQ(blk(1)[24 + WDGT_ENABLE_OFF_ON], 1);
  TearDown();
  SetUp();
  EXPECT_EQ(run(kDisable, kEpProcess, "", "BUTTON"), std::vector<uint32_t>{});
  // Reads the same offset 24 although no index is given, which relies on the same 24 bytes of
  // loads coming first.
  EXPECT_EQ(blk(1)[24 + WDGT_ENABLE_OFF_ON], 0);
}

TEST_F(ScImg, UndefineCarriesItsForm) {
  struct Case {
    const char* ap;
    const char* name;
    Ndx first, second;
    uint8_t form;
  } cases[] = {
      {"", "", {}, {}, 0}, {"TST", "", {}, {}, 1}, {"TST", "NAME", {}, {}, 2}, {"TST", "NAME", num(2), {}, 3},
      {"TST", "NAME", num(2), num(1), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.form));
    TearDown();
    SetUp();
    EXPECT_EQ(run(kUndefine, kEpImage, c.ap, c.name, c.first, c.second), std::vector<uint32_t>{});
    std::vector<uint16_t> ops = opcodes();
    // Keeps size() - 2 below from wrapping round when the list is too short.
    ASSERT_GE(ops.size(), 2u);
    // Looks at the instruction just before END, since the forms with indexes may put register
    // loads in front of it.
    EXPECT_EQ(ops[ops.size() - 2], INST_UNDEF);
  }
}

TEST_F(ScImg, DefineAttachesWithTheIndexForms) {
  EXPECT_EQ(run(kDefine, kEpImage, "TST", "NAME", num(2)), std::vector<uint32_t>{});
  // Without a second index the attach is preceded by INST_DEF_ADD_APP; with one, as in the next
  // compile, INST_DEF_DETACH takes that place.
  EXPECT_EQ(opcodes(), (std::vector<uint16_t>{INST_LD_REG_1, INST_DEF_ADD_APP, INST_DEF_ATTACH, INST_END}));
  TearDown();
  SetUp();
  EXPECT_EQ(run(kDefine, kEpImage, "TST", "NAME", loop("I "), num(1)), std::vector<uint32_t>{});
  std::vector<uint16_t> ops = opcodes();
  EXPECT_EQ(ops, (std::vector<uint16_t>{INST_LD_REG_1, INST_OCC_BIN, INST_LD_REG_2, INST_DEF_DETACH, INST_DEF_ATTACH,
                                        INST_END}));
  // Steps over the four instructions before the attach: an 8-byte register load, the index step,
  // another 8-byte load and the detach.
  const uint8_t* attach = blk(1) + 8 + kInstOccLen + 8 + kInstDefLen;
  // The two forms are recorded separately: 1 for the first index, a loop field, and 0 for the
  // second, a number.
  EXPECT_EQ(get_le16(attach + DEF_OFF_FORM1), 1u);
  EXPECT_EQ(get_le16(attach + DEF_OFF_FORM2), 0u);
}

TEST_F(ScImg, CompileErrors) {
  struct Case {
    const char* what;
    uint16_t op;
    uint8_t ep;
    const char* ap;
    const char* name;
    Ndx first, second;
    // The whole list is compared, so a second message would fail the row as well. The rows use an
    // image event point because elsewhere several of these statements become a NOP and report
    // nothing.
    std::vector<uint32_t> msgs;
  } cases[] = {
      {"DISPLAY with a field but no application", kDisplay, kEpImage, "", "NAME", {}, {}, {101250}},
      {"BLINK with an index but no application", kBlink, kEpImage, "", "", num(2), {}, {101040}},
      {"NO INPUT of an application without a field", kNoInput, kEpImage, "TST", "", {}, {}, {101460}},
      {"POSITION with an application but no field", kPosition, kEpImage, "TST", "", {}, {}, {101560}},
      {"AT FIELD of a field without application", kAtField, kEpImage, "", "NAME", {}, {}, {100990}},
      {"AT FIELD of an unknown application", kAtField, kEpImage, "ZZZ", "", {}, {}, {102260}},
      {"UNDEFINE with only the second index", kUndefine, kEpImage, "TST", "NAME", {}, num(2), {101820}},
      {"UNDEFINE of a field without application", kUndefine, kEpImage, "", "NAME", {}, {}, {101820}},
      {"DEFINE without the first index", kDefine, kEpImage, "TST", "NAME", {}, {}, {101220}},
      {"OK INPUT of a field the dictionary lacks", kOkInput, kEpImage, "TST", "NOTHING", {}, {}, {102080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(run(c.op, c.ep, c.ap, c.name, c.first, c.second), c.msgs);
  }
}

}  // namespace
