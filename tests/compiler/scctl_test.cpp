// The control statements through the statement compile driver: loops over
// "0LA" index fields (resolved by a small resolver of the tests: "A" and
// "B" packed, "AI" and "BI" binary), ON OVERFLOW, TIMEOUT, RETURN and the
// END family; each case checks the instructions left in block 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/ibctl.h"
#include "compiler/internal/scref.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"
#include "sc_fixture.h"

namespace {

// The loop indexes the resolver knows: name, type, length, data-layout
// number, offset in their area.
struct Index {
  const char* name;
  uint8_t type;
  uint16_t len;
  uint32_t dln;
  uint16_t offset;
};
constexpr Index kIndexes[] = {
    {"A", kElemPackedV, 9, 21, 0},
    {"B", kElemPackedV, 9, 22, 9},
    {"AI", kElemBinary, 4, 23, 18},
    {"BI", kElemBinary, 4, 24, 22},
};
constexpr uint32_t kLoopArea = 2000001;

int index_resolver(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  std::string ap(reinterpret_cast<const char*>(opnd + OPND_AP), 3);
  std::string name(reinterpret_cast<const char*>(opnd + OPND_NAME), kOpndNameLen);
  for (const Index& x : kIndexes) {
    std::string n(x.name);
    n.resize(kOpndNameLen, ' ');
    if (ap != "0LA" || name != n) continue;
    std::memset(celem, 0, kCelemSize);
    INIT_NUM_DELEM(celem, x.len, x.type == kElemBinary ? 9 : 15);
    celem[delem_off::type] = x.type;
    std::string mask = "-" + std::string(x.type == kElemBinary ? 9 : 15, '9');
    std::memcpy(celem + delem_off::st_mask, mask.data(), mask.size());
    put_le16(celem + delem_off::occurs, 1);
    put_le32(celem + delem_off::area, kLoopArea);
    put_le16(celem + delem_off::offset, x.offset);
    put_le32(celem + CELEM_DLN, x.dln);
    std::memcpy(celem + CELEM_AP, "0LA", 3);
    return 1;
  }
  sc->err_no = 102080;
  return 0;
}

class ScCtl : public ScSession {
 protected:
  void SetUp() override {
    ScSession::SetUp();
    std::memcpy(pc.ap, "TST", 3);
    std::memcpy(pc.ver, "01", 2);
    sc.resolver = index_resolver;
  }
  // The opcodes of block 1 up to the closing END, with their offsets.
  std::vector<std::pair<uint16_t, uint16_t>> listing() {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (uint16_t off = 0; off < kInstBlockUsable;) {
      uint16_t code = inst_op(blk(1) + off);
      out.push_back({off, code});
      if (code == INST_END) break;
      off = uint16_t(off + inst_len(code));
    }
    return out;
  }
  std::vector<uint16_t> ops() {
    std::vector<uint16_t> out;
    for (auto& [off, code] : listing()) out.push_back(code);
    return out;
  }
  uint8_t* first(uint16_t code) {
    for (auto& [off, c] : listing())
      if (c == code) return blk(1) + off;
    return nullptr;
  }
  uint16_t offset_after(uint16_t code) {
    for (auto& [off, c] : listing())
      if (c == code) return uint16_t(off + inst_len(c));
    return 0;
  }
};

// A binary loop: the index into register 1, the three constants in the
// index's form into 2 to 4, BEG LOOP over the loop control area; END LOOP
// names the same area and gives BEG its exit, the address after it.
TEST_F(ScCtl, BinaryLoopLoadsItsValuesAndPatchesItsExit) {
  add(1, 10, "", "BEG LOOP", {"AI", "1", "3", "1"});
  add(1, 20, "", "END");
  add(1, 30, "", "END LOOP", {"AI"});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(ops(), (std::vector<uint16_t>{INST_IRA_1, INST_CNST_2, INST_CNST_3, INST_CNST_4, INST_BEG_LOOP_BIN,
                                          INST_END_STMT, INST_IRA_1, INST_END_LOOP_BIN, INST_END}));
  EXPECT_EQ(get_le32(blk(1) + IRA_OFF_SLOT), 23u);
  uint8_t* beg = first(INST_BEG_LOOP_BIN);
  uint8_t* end = first(INST_END_LOOP_BIN);
  ASSERT_NE(beg, nullptr);
  ASSERT_NE(end, nullptr);
  uint32_t ctl = get_le32(beg + BEG_LOOP_OFF_SLOT);
  EXPECT_NE(ctl, 0u);
  EXPECT_EQ(get_le32(end + END_LOOP_OFF_SLOT), ctl);
  EXPECT_EQ(bytes(beg + BEG_LOOP_OFF_EXIT, 4), addr(1, offset_after(INST_END_LOOP_BIN)));
  EXPECT_EQ(sc.loop_bin[0].head, nullptr);
}

// A packed index gives every register its length; a number is a constant
// of the index's form; a binary index as a value converts at run time.
TEST_F(ScCtl, PackedLoopSetsLengthsAndConvertsAnIndexOfTheOtherType) {
  add(1, 10, "", "BEG LOOP", {"A", "-2", "BI", "-1"});
  add(1, 20, "", "END LOOP", {"A"});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(ops(), (std::vector<uint16_t>{INST_IRA_1, INST_SET_ADDR_LEN, INST_CNST_2, INST_SET_ADDR_LEN, INST_IRA_3,
                                          INST_LOOP_CNV, INST_CNST_4, INST_SET_ADDR_LEN, INST_BEG_LOOP_PD,
                                          INST_IRA_1, INST_SET_ADDR_LEN, INST_END_LOOP_PD, INST_END}));
  uint8_t* cnv = first(INST_LOOP_CNV);
  ASSERT_NE(cnv, nullptr);
  EXPECT_EQ(bytes(cnv + LOOP_CNV_OFF_REG, 4), std::string("\3\14\5\4", 4));
  uint8_t* len = first(INST_SET_ADDR_LEN);
  EXPECT_EQ(len[SET_ADDR_LEN_OFF_REG], 1);
  EXPECT_EQ(len[SET_ADDR_LEN_OFF_LEN], 9);
}

// Two BEG LOOPs of one index before its END LOOP share the exit.
TEST_F(ScCtl, BegLoopsOfOneIndexShareTheirExit) {
  add(1, 10, "", "BEG LOOP", {"AI", "1", "3", "1"});
  add(1, 20, "", "BEG LOOP", {"AI", "5", "6", "1"});
  add(1, 30, "", "END LOOP", {"AI"});
  ASSERT_EQ(compile(), 1);
  std::string exit = addr(1, offset_after(INST_END_LOOP_BIN));
  int begs = 0;
  for (auto& [off, c] : listing()) {
    if (c != INST_BEG_LOOP_BIN) continue;
    ++begs;
    EXPECT_EQ(bytes(blk(1) + off + BEG_LOOP_OFF_EXIT, 4), exit);
  }
  EXPECT_EQ(begs, 2);
}

// The two index types use separate slots: END LOOP of the other type (or
// without any BEG LOOP) fails with 102910; the BEG LOOP left open is
// reported at the end of the event point.
TEST_F(ScCtl, EndLoopOfTheOtherIndexTypeFails102910) {
  add(1, 10, "", "BEG LOOP", {"A", "1", "3", "1"});
  add(1, 20, "", "END LOOP", {"AI"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102910, 20, 31}, {7, 100910, 10, 7}}));
}

TEST_F(ScCtl, UnknownLoopIndexIsReported) {
  add(1, 10, "", "BEG LOOP", {"Q", "1", "3", "1"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102080, 10, 7}}));
}

// ON OVERFLOW: a blank label is block 65535; a label waits for its address.
TEST_F(ScCtl, OverflowTargets) {
  add(1, 10, "", "OVERFLOW", {""});
  add(1, 20, "", "OVERFLOW", {"OOPS"});
  add(1, 30, "", "LABEL", {"OOPS"});
  add(1, 40, "", "END");
  ASSERT_EQ(compile(), 1);
  EXPECT_EQ(code(1, 0, 20), op(INST_OVERFLOW) + addr(65535, 0) + op(INST_OVERFLOW) + addr(1, 16) + op(INST_END_STMT));
}

// TIMEOUT: a label and a constant time load the value in the form of loop
// index "A"; a blank label after a time loads it and clears; nothing at
// all clears.
TEST_F(ScCtl, TimeoutLoadsItsValueOrClears) {
  add(1, 10, "", "TIMEOUT", {"WAITED", "", "30", ""});
  add(1, 20, "", "TIMEOUT", {"", "", "5", ""});
  add(1, 30, "", "TIMEOUT", {});
  add(1, 40, "", "LABEL", {"WAITED"});
  add(1, 50, "", "END");
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(ops(), (std::vector<uint16_t>{INST_CNST_1, INST_TIMEOUT, INST_CNST_1, INST_TIMEOUT_CLR, INST_TIMEOUT_CLR,
                                          INST_END_STMT, INST_END}));
  uint8_t* t = first(INST_TIMEOUT);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(bytes(t + TIMEOUT_OFF_TYPE, 3), std::string("\14\11\1", 3));
  EXPECT_EQ(bytes(t + TIMEOUT_OFF_TARGET, 4), addr(1, offset_after(INST_TIMEOUT) + 16));
}

// The END family and RETURN: one bare instruction each, LOGOUT with its
// flag.
TEST_F(ScCtl, EndsAndReturn) {
  add(1, 10, "", "END PROC");
  add(1, 20, "", "EXIT");
  add(1, 30, "", "LOGOUT", {"Y"});
  add(1, 40, "", "LOGOUT", {"N"});
  add(1, 50, "", "RETURN");
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(code(1, 0, 32), op(INST_END_PROC) + op(INST_EXIT) + op(INST_LOGOUT) + std::string("\1\0\0\0", 4) +
                                op(INST_LOGOUT) + std::string(4, '\0') + op(INST_RETURN) + op(INST_END));
}

// RETURN's operand must be a logic value.
TEST_F(ScCtl, ReturnOfANonLogicOperandFails102660) {
  add(1, 10, "", "RETURN", {"---", "AI", ""});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 102660, 10, 63}}));
}

// The query engine's branch: code 1, target 0 for its caller to patch.
TEST_F(ScCtl, BranchOnConditionForTheQueryEngine) {
  uint8_t* i = bld_br_cond(&sc);
  EXPECT_EQ(bytes(i, kInstBrCondLen), op(INST_BR_COND) + std::string("\1\0\0\0", 4) + std::string(4, '\0'));
}

}  // namespace

namespace {

// A statement record built by hand: the opcode and the operand bytes at
// their offsets from the operand area.
class ScCtlRec : public ScCtl {
 protected:
  void add_bytes(uint32_t seq, uint16_t opcode, std::initializer_list<std::pair<size_t, std::string>> at) {
    uint8_t rec[kStmtRecSize];
    place(rec, 1, seq);
    std::memset(rec + kStmtTf, ' ', 5);
    put_le16(rec + kStmtOpcode, opcode);
    for (const auto& [off, text] : at) std::memcpy(rec + kStmtOperands + off, text.data(), text.size());
    add_rec(rec);
  }
  // A constant operand (occurrence kind 2) of text t.
  static std::string cnst(const std::string& t) {
    std::string o = le16(0) + le16(2) + "   " + t;
    o.resize(kOpndSize, ' ');
    return o;
  }
};

// Process statements: the process type by the opcode, application and
// name, the three options and the module's invocation counter.
TEST_F(ScCtl, ProcessStatementsInvokeWithTheirOptionsAndCounter) {
  add(1, 10, "", "SUBR", {"TST", "PRICING", "SUBPROCESS", "Y", "2"});
  add(1, 20, "", "MENU", {"TST", "MAIN", "DETACHED", "N", "0"});
  ASSERT_EQ(compile(), 1) << first_msg();
  std::string name1 = "PRICING", name2 = "MAIN";
  name1.resize(30, ' ');
  name2.resize(30, ' ');
  EXPECT_EQ(code(1, 0, 2 * kInstInvocLen),
            op(INST_INVOC) + le32(10) + std::string("\6TST", 4) + name1 + std::string("\0\1\2\0\0\0", 6) + le32(1) +
                op(INST_INVOC) + le32(10) + std::string("\1TST", 4) + name2 + std::string("\2\0\0\0\0\0", 6) + le32(2));
  EXPECT_EQ(pc.invoc_cnt, 2u);
}

TEST_F(ScCtl, ProcessStatementInAQueryProcessFails100890UnlessAllowed) {
  pc.em[EM_PROC_TYPE] = 5;
  add(1, 10, "", "SUBR", {"TST", "PRICING", "SUBPROCESS", "N", "0"});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 100890, 10, 76}}));
  reports().clear();
  ::setenv("KIVO_FILE_CHILDREN_OK", "1", 1);
  EXPECT_EQ(compile(), 1);
  ::unsetenv("KIVO_FILE_CHILDREN_OK");
  EXPECT_TRUE(reports().empty());
}

// Options out of range: the precise number, and no instruction.
TEST_F(ScCtlRec, OptionsOutOfRangeFailWithTheirNumbers) {
  add_bytes(10, 76, {{0, "TSTPRICING"}, {33, std::string(1, '\3')}, {34, "0"}, {35, std::string(1, '\0')}});
  add_bytes(20, 76, {{0, "TSTPRICING"}, {33, std::string(1, '\0')}, {34, "X"}, {35, std::string(1, '\0')}});
  add_bytes(30, 76, {{0, "TSTPRICING"}, {33, std::string(1, '\0')}, {34, "1"}, {35, std::string(1, '\4')}});
  add_bytes(40, 65, {{0, cnst("ls")}, {30, "2"}});
  add_bytes(50, 65, {{0, cnst("ls")}, {30, "1"}, {31, std::string(1, '\5')}});
  add_bytes(60, 13, {{0, cnst("lib")}, {30, "1"}, {31, "Z"}});
  add_bytes(70, 13, {{0, cnst("lib")}, {30, "1"}, {31, "0"}, {32, std::string(1, '\4')}});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 100895, 10, 76},
                                              {7, 102620, 20, 76},
                                              {7, 102630, 30, 76},
                                              {7, 102620, 40, 65},
                                              {7, 102630, 50, 65},
                                              {7, 102620, 60, 13},
                                              {7, 102630, 70, 13}}));
  EXPECT_EQ(code(1, 0, 4), op(INST_END));
}

// RUN and CALL: the text operand as a 22-character constant in register 1.
TEST_F(ScCtlRec, RunAndCallCarryTheirTextLengthAndOptions) {
  add_bytes(10, 65, {{0, cnst("ls -l")}, {30, "1"}, {31, std::string(1, '\2')}});
  add_bytes(20, 13, {{0, cnst("libpricing.so")}, {30, "1"}, {31, "0"}, {32, std::string(1, '\3')}});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(code(1, 8, kInstRunLen), op(INST_RUN) + le32(10) + std::string("\0\1\2\0", 4) + le32(22));
  EXPECT_EQ(inst_op(blk(1)), INST_CNST_1);
  EXPECT_EQ(code(1, 32, kInstCallLen), op(INST_CALL) + le32(10) + std::string("\1\0\3\1", 4) + le32(22));
}

}  // namespace

namespace {

// A field operand: no occurrence, application and name.
std::string fld(const std::string& ap, const std::string& name) {
  std::string o = le16(0) + le16(2) + ap + name;
  o.resize(kOpndSize, ' ');
  return o;
}

// PASS of a field by reference and of a constant (by value, no null
// value): the argument in register 1, then the PASS entry image.
TEST_F(ScCtlRec, PassCarriesTheEntryOfAFieldOrAConstant) {
  add_bytes(10, 55, {{0, fld("0LA", "A")}, {30, std::string(1, '\1')}, {31, "1"}});
  add_bytes(20, 55, {{0, cnst("7")}, {30, std::string(1, '\1')}, {31, "0"}});
  add_bytes(30, 55, {{0, fld("0LA", "A")}, {30, std::string(1, '\11')}, {31, "0"}});
  EXPECT_EQ(compile(), 0);
  EXPECT_EQ(reports(), (std::vector<ScReport>{{7, 101550, 30, 55}}));
  EXPECT_EQ(code(1, 0, 8), op(INST_IRA_1) + le32(21));
  const uint8_t* pass = blk(1) + 8;
  ASSERT_EQ(inst_op(pass), INST_PASS);
  const uint8_t* pif = pass + PASS_OFF_PIF;
  EXPECT_EQ(get_le32(pif + PIF_SIZE), 9u);
  EXPECT_EQ(pif[PIF_AREA], 1);
  EXPECT_EQ(pif[PIF_BYREF], 1);
  EXPECT_EQ(pif[PIF_DESC + delem_off::type], kElemPackedV);
  EXPECT_EQ(get_le32(pif + PIF_DESC + CELEM_DLN), 21u);
  uint16_t second = uint16_t(8 + kInstPassLen);
  EXPECT_EQ(inst_op(blk(1) + second), INST_CNST_1);
  pif = blk(1) + second + kInstCnstLen + PASS_OFF_PIF;
  EXPECT_EQ(pif[PIF_BYREF], 0);
  EXPECT_EQ(get_le16(pif + PIF_REF), 0xFFFFu);
}

// RECEIVE and LOCAL of a loop index carry its loop control area and size;
// register 2 is 0 where the runtime has no "RECEIVE RECORD".
TEST_F(ScCtlRec, ReceiveAndLocalOfALoopIndexCarryItsLoopControlArea) {
  add_bytes(10, 61, {{0, fld("0LA", "AI")}, {30, std::string(1, '\1')}, {31, "1"}});
  add_bytes(20, 118, {{0, fld("0LA", "A")}, {30, std::string(1, '\1')}, {31, "0"}});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(code(1, 0, 16), op(INST_IRA_1) + le32(23) + op(INST_LD_REG_2) + le32(0));
  const uint8_t* rcv = blk(1) + 16;
  ASSERT_EQ(inst_op(rcv), INST_RCV_FLD);
  EXPECT_EQ(code(1, 16 + RCV_FLD_OFF_LEN, 8), le16(4) + std::string("\5\1", 2) + le32(10));
  EXPECT_EQ(rcv[RCV_FLD_OFF_RECEIVE], 1);
  EXPECT_NE(get_le32(rcv + RCV_FLD_OFF_SLOT), 0u);
  EXPECT_EQ(get_le32(rcv + RCV_FLD_OFF_SLOT_LEN), uint32_t(kLoopBinSize));
  const uint8_t* local = rcv + kInstRcvFldLen + 16;
  ASSERT_EQ(inst_op(local), INST_RCV_FLD);
  EXPECT_EQ(local[RCV_FLD_OFF_RECEIVE], 0);
  EXPECT_EQ(local[RCV_FLD_OFF_REQUIRED], 0);
  EXPECT_EQ(get_le32(local + RCV_FLD_OFF_SLOT_LEN), uint32_t(kLoopPdSize));
}

// PASS, RECEIVE and LOCAL of a file: the file declared, its area's address
// in register 1, its CFI record in the PASS entry (a record is no element)
// or in RCV_REC; a handle passes its 68-byte file area (the record length
// with KIVO_FIX_PASS); a handle of an unknown application is an ABORT.
TEST_F(ScCtlRec, PassAndReceiveOfAFileCarryItsCompiledRecord) {
  constexpr uint32_t kArea = 1 * kAreaCodeDiv + 40;
  constexpr uint16_t kRlen = 120;
  auto dlf = [&](uint8_t kind, uint32_t len) {
    uint8_t d[kDlfSize] = {};
    d[DLF_TYPE] = uint8_t(kArea / kAreaCodeDiv);
    std::memcpy(d + DLF_AP, "TST", 3);
    put_le32(d + DLF_ANO, kArea % kAreaCodeDiv);
    put_le32(d + DLF_LEN, len);
    d[DLF_KIND] = kind;
    d[DLF_OWNER] = 1;
    return add_dlf(&pc, d);
  };
  uint32_t rec_dln = dlf(0, kRlen), hdl_dln = dlf(1, 68);
  std::vector<uint8_t> cfi(kCfiSize, 0);
  std::memcpy(cfi.data() + CFI_AP, "TST", 3);
  std::memcpy(cfi.data() + CFI_NAME, "ORDERS  ", 8);
  put_le32(cfi.data() + CFI_REC_AREA, kArea);
  put_le32(cfi.data() + CFI_HDL_AREA, kArea);
  put_le16(cfi.data() + CFI_FDB + fdbfmt::kRlen, kRlen);
  declare_file(cfi);
  add_bytes(10, 55, {{0, fld("TST", "ORDERS")}, {30, std::string(1, '\3')}, {31, "1"}});
  add_bytes(20, 55, {{0, fld("TST", "ORDERS")}, {30, std::string(1, '\2')}, {31, "0"}});
  add_bytes(30, 61, {{0, fld("TST", "ORDERS")}, {30, std::string(1, '\3')}, {31, "1"}});
  add_bytes(40, 55, {{0, fld("ZZZ", "ORDERS")}, {30, std::string(1, '\2')}, {31, "0"}});
  ASSERT_EQ(compile(), 1) << first_msg();
  EXPECT_EQ(code(1, 0, 8), op(INST_IRA_1) + le32(rec_dln));
  const uint8_t* pass = blk(1) + 8;
  ASSERT_EQ(inst_op(pass), INST_PASS);
  const uint8_t* pif = pass + PASS_OFF_PIF;
  EXPECT_EQ(get_le32(pif + PIF_SIZE), kRlen);
  EXPECT_EQ(pif[PIF_AREA], 3);
  EXPECT_EQ(pif[PIF_BYREF], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pif + PIF_DESC + CFI_NAME), 8), "ORDERS  ");
  EXPECT_EQ(pif[PIF_DESC + delem_off::type], 0);
  uint16_t at = uint16_t(8 + kInstPassLen);
  EXPECT_EQ(code(1, at, 8), op(INST_IRA_1) + le32(hdl_dln));
  pif = blk(1) + at + 8 + PASS_OFF_PIF;
  EXPECT_EQ(get_le32(pif + PIF_SIZE), 68u);
  EXPECT_EQ(pif[PIF_AREA], 2);
  at = uint16_t(at + 8 + kInstPassLen);
  EXPECT_EQ(code(1, at, 16), op(INST_IRA_1) + le32(rec_dln) + op(INST_LD_REG_2) + le32(0));
  const uint8_t* rcv = blk(1) + at + 16;
  ASSERT_EQ(inst_op(rcv), INST_RCV_REC);
  EXPECT_EQ(get_le16(rcv + RCV_REC_OFF_LEN), kRlen);
  EXPECT_EQ(rcv[RCV_REC_OFF_REQUIRED], 1);
  EXPECT_EQ(rcv[RCV_REC_OFF_RECEIVE], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rcv + RCV_REC_OFF_CFI + CFI_NAME), 8), "ORDERS  ");
  const uint8_t* abort = rcv + kInstRcvRecLen;
  ASSERT_EQ(inst_op(abort), INST_ABORT);
}

TEST_F(ScCtlRec, PassOfAFileHandleWithFixPassCarriesTheRecordLength) {
  constexpr uint32_t kArea = 1 * kAreaCodeDiv + 41;
  uint8_t d[kDlfSize] = {};
  d[DLF_TYPE] = 1;
  std::memcpy(d + DLF_AP, "TST", 3);
  put_le32(d + DLF_ANO, kArea % kAreaCodeDiv);
  put_le32(d + DLF_LEN, 68);
  d[DLF_KIND] = 1;
  d[DLF_OWNER] = 1;
  (void)add_dlf(&pc, d);
  std::vector<uint8_t> cfi(kCfiSize, 0);
  std::memcpy(cfi.data() + CFI_AP, "TST", 3);
  std::memcpy(cfi.data() + CFI_NAME, "CUSTOMER", 8);
  put_le32(cfi.data() + CFI_HDL_AREA, kArea);
  put_le16(cfi.data() + CFI_FDB + fdbfmt::kRlen, 77);
  declare_file(cfi);
  setenv("KIVO_FIX_PASS", "1", 1);
  add_bytes(10, 55, {{0, fld("TST", "CUSTOMER")}, {30, std::string(1, '\2')}, {31, "0"}});
  int ok = compile();
  unsetenv("KIVO_FIX_PASS");
  ASSERT_EQ(ok, 1) << first_msg();
  EXPECT_EQ(get_le32(blk(1) + 8 + PASS_OFF_PIF + PIF_SIZE), 77u);
}

}  // namespace
