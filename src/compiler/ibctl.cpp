// Builders of the control-flow instructions (ibctl.h).
#include "compiler/internal/ibctl.h"

#include <cstring>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/codes.h"

namespace {
// The control-flow builders take an instruction from ib_head and fill in its operands. Where a
// branch target is not known yet, its word is set to 0 and a pointer into the instruction is
// returned, so the target can be written later; the others return 1. INVOC, RUN, CALL and the two
// receive builders also store sc->tf_level as it stands at the call, so it must be right before
// they run.
constexpr uint8_t kCondTrue = 1;  // the code BR_COND compares with the mask
}  // namespace

int bld_loop_cnv(ScBlk* sc, int reg, uint8_t index_type, uint8_t value_type, uint8_t value_len) {
  uint8_t* i = ib_head(sc, INST_LOOP_CNV);
  // Only the low 8 bits of reg are kept: 3 stays 3, but 256 would become 0.
  i[LOOP_CNV_OFF_REG] = uint8_t(reg);
  i[LOOP_CNV_OFF_INDEX_TYPE] = index_type;
  i[LOOP_CNV_OFF_VALUE_TYPE] = value_type;
  i[LOOP_CNV_OFF_VALUE_LEN] = value_len;
  return 1;
}

// The opcode depends on binary here and in bld_end_loop, so the two calls for one loop must agree
// on it, and on ctl. The pointer returned is to the exit word, not to the start of the
// instruction.
uint8_t* bld_beg_loop(ScBlk* sc, bool binary, uint32_t ctl) {
  uint8_t* i = ib_head(sc, binary ? INST_BEG_LOOP_BIN : INST_BEG_LOOP_PD);
  put_le32(i + BEG_LOOP_OFF_EXIT, 0);
  put_le32(i + BEG_LOOP_OFF_SLOT, ctl);
  return i + BEG_LOOP_OFF_EXIT;
}

int bld_end_loop(ScBlk* sc, bool binary, uint32_t ctl) {
  put_le32(ib_head(sc, binary ? INST_END_LOOP_BIN : INST_END_LOOP_PD) + END_LOOP_OFF_SLOT, ctl);
  return 1;
}

uint8_t* bld_overflow(ScBlk* sc, bool none) {
  uint8_t* word = ib_head(sc, INST_OVERFLOW) + OVERFLOW_OFF_TARGET;
  // With none, the target is final at once: the address whose code is kInstNoCode. Otherwise it
  // stays 0 until a real target is written through the returned pointer.
  if (none)
    inst_addr_put(word, InstAddr{kInstNoCode, 0});
  else
    put_le32(word, 0);
  return word;
}

uint8_t* bld_timeout(ScBlk* sc, uint8_t type, uint8_t len, uint8_t sign, uint8_t scale) {
  uint8_t* i = ib_head(sc, INST_TIMEOUT);
  put_le32(i + TIMEOUT_OFF_TARGET, 0);
  i[TIMEOUT_OFF_TYPE] = type;
  i[TIMEOUT_OFF_LEN] = len;
  i[TIMEOUT_OFF_SIGNED] = sign;
  i[TIMEOUT_OFF_SCALE] = scale;
  return i + TIMEOUT_OFF_TARGET;
}

int bld_logout(ScBlk* sc, uint8_t flag) {
  // The start of this LOGOUT is remembered in last_end, which no other builder here changes.
  sc->last_end = ib_head(sc, INST_LOGOUT);
  sc->last_end[LOGOUT_OFF_FLAG] = flag;
  return 1;
}

uint8_t* bld_br_cond(ScBlk* sc) {
  uint8_t* i = ib_head(sc, INST_BR_COND);
  i[BR_COND_OFF_CODE] = kCondTrue;
  put_le32(i + BR_COND_OFF_TARGET, 0);
  // This is the start of the instruction, unlike the other branch builders here: a caller must add
  // BR_COND_OFF_TARGET to reach the target word.
  return i;
}

int bld_invoc(ScBlk* sc, uint8_t type, const uint8_t* ap_name, uint8_t itype, uint8_t chain, uint8_t fail,
              uint32_t number) {
  uint8_t* i = ib_head(sc, INST_INVOC);
  put_le32(i + INVOC_OFF_LEVEL, sc->tf_level);
  i[INVOC_OFF_TYPE] = type;
  // One copy fills two adjacent fields of 3 and 30 bytes, so ap_name must hold all 33 bytes in
  // that order.
  std::memcpy(i + INVOC_OFF_AP, ap_name, 3 + 30);
  i[INVOC_OFF_ITYPE] = itype;
  i[INVOC_OFF_CHAIN] = chain;
  i[INVOC_OFF_FAIL] = fail;
  put_le32(i + INVOC_OFF_NUMBER, number);
  return 1;
}

int bld_run(ScBlk* sc, uint8_t option, uint8_t fail, uint32_t len) {
  uint8_t* i = ib_head(sc, INST_RUN);
  put_le32(i + RUN_OFF_LEVEL, sc->tf_level);
  i[RUN_OFF_ZERO] = 0;
  i[RUN_OFF_OPTION] = option;
  i[RUN_OFF_FAIL] = fail;
  // Only the length of the text is recorded; the text is not part of this instruction.
  put_le32(i + RUN_OFF_TEXT_LEN, len);
  return 1;
}

int bld_call(ScBlk* sc, uint8_t resident, uint8_t option2, uint8_t fail, uint8_t constant, uint32_t len) {
  uint8_t* i = ib_head(sc, INST_CALL);
  put_le32(i + CALL_OFF_LEVEL, sc->tf_level);
  i[CALL_OFF_RESIDENT] = resident;
  i[CALL_OFF_OPTION2] = option2;
  i[CALL_OFF_FAIL] = fail;
  i[CALL_OFF_CONST] = constant;
  put_le32(i + CALL_OFF_NAME_LEN, len);
  return 1;
}

int bld_pass(ScBlk* sc, const uint8_t* pif) {
  std::memcpy(ib_head(sc, INST_PASS) + PASS_OFF_PIF, pif, kPifSize);
  return 1;
}

int bld_rcv_fld(ScBlk* sc, const uint8_t* celem, uint8_t required, uint8_t receive, uint32_t ctl, uint32_t ctl_len) {
  uint8_t* i = ib_head(sc, INST_RCV_FLD);
  // Length and type are taken from the same celem that is copied whole below, so the short fields
  // and the copy agree.
  put_le16(i + RCV_FLD_OFF_LEN, get_le16(celem + delem_off::length));
  i[RCV_FLD_OFF_TYPE] = celem[delem_off::type];
  i[RCV_FLD_OFF_REQUIRED] = required;
  put_le32(i + RCV_FLD_OFF_LEVEL, sc->tf_level);
  std::memcpy(i + RCV_FLD_OFF_CELEM, celem, kPifDescLen);
  i[RCV_FLD_OFF_RECEIVE] = receive;
  put_le32(i + RCV_FLD_OFF_SLOT, ctl);
  put_le32(i + RCV_FLD_OFF_SLOT_LEN, ctl_len);
  return 1;
}

int bld_rcv_rec(ScBlk* sc, const uint8_t* cfi, uint8_t required, uint8_t receive) {
  uint8_t* i = ib_head(sc, INST_RCV_REC);
  // The record length is read as a 16-bit little-endian number from the FDB inside cfi, before
  // kPifCfiLen bytes of cfi are copied.
  put_le16(i + RCV_REC_OFF_LEN, get_le16(cfi + CFI_FDB + fdbfmt::kRlen));
  i[RCV_REC_OFF_REQUIRED] = required;
  put_le32(i + RCV_REC_OFF_LEVEL, sc->tf_level);
  std::memcpy(i + RCV_REC_OFF_CFI, cfi, kPifCfiLen);
  put_le32(i + RCV_REC_OFF_INIT, 0);  // the initial-value record, found at run time
  i[RCV_REC_OFF_RECEIVE] = receive;
  return 1;
}
