// The builders of the date instructions.
#include "compiler/internal/ibdate.h"

#include <cstring>

#include "compiler/internal/scinst.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"

namespace {

// Date instructions are built in two layers. The date_inst functions write a complete instruction
// at an address that already has room for it and return its length; the bld functions reserve that
// room in the ScBlk and call them. An operand is a fixed descriptor plus a mask of msk_len bytes,
// and the masks follow the fixed part, so the size varies and date_inst_len must be given the same
// mask lengths in both layers. An empty mask is not copied, so its pointer is not read.
void put_opnd(uint8_t* inst, int desc_off, int msk_off, const DateOpnd& d) {
  inst_ddesc_put(inst + desc_off, d.f);
  if (d.f.msk_len > 0) std::memcpy(inst + msk_off, d.msk, d.f.msk_len);
}

// The caller says where the length goes, because SET_DATE keeps it at SET_DATE_OFF_LEN and the
// other instructions at DATE_OFF_LEN. The field holds 16 bits, while the value returned is the
// full 32-bit length.
uint32_t head(uint8_t* at, uint16_t op, uint32_t len, int len_off) {
  put_le16(at + INST_OFF_OP, op);
  put_le16(at + len_off, uint16_t(len));
  return len;
}

}  // namespace

uint32_t date_inst_set_date(uint8_t* at, const DateOpnd& d) {
  put_opnd(at, SET_DATE_OFF_DESC, SET_DATE_OFF_MSK, d);
  return head(at, INST_SET_DATE, date_inst_len(INST_SET_DATE, d.f.msk_len), SET_DATE_OFF_LEN);
}

// The opcode comes from the caller, so every instruction built here must share the DATE_ADD
// layout. Room for date_inst_len(op, d.f.msk_len) bytes must exist at `at` before the call.
uint32_t date_inst_add(uint8_t* at, uint16_t op, uint32_t factor, const DateAmount& amt, const DateOpnd& d) {
  put_le32(at + DATE_ADD_OFF_FACTOR, factor);
  at[DATE_ADD_OFF_AMT_TYPE] = amt.type;
  at[DATE_ADD_OFF_AMT_LEN] = amt.len;
  at[DATE_ADD_OFF_AMT_SIGNED] = amt.sgn;
  at[DATE_ADD_OFF_AMT_DEC] = amt.dec;
  put_opnd(at, DATE_ADD_OFF_DESC, DATE_ADD_OFF_MSK, d);
  return head(at, op, date_inst_len(op, d.f.msk_len), DATE_OFF_LEN);
}

uint32_t date_inst_btw(uint8_t* at, uint16_t op, uint32_t divisor, const DateOpnd& first, const DateOpnd& second) {
  put_le32(at + DATE_BTW_OFF_DIV, divisor);
  put_opnd(at, DATE_BTW_OFF_DESC1, DATE_BTW_OFF_MSK, first);
  // The second mask starts right after the first. With masks of 8 and 6 bytes they begin at
  // DATE_BTW_OFF_MSK and DATE_BTW_OFF_MSK + 8; nothing but the first descriptor's msk_len marks
  // the boundary.
  put_opnd(at, DATE_BTW_OFF_DESC2, DATE_BTW_OFF_MSK + first.f.msk_len, second);
  return head(at, op, date_inst_len(op, first.f.msk_len, second.f.msk_len), DATE_OFF_LEN);
}

// Day and month names share the SET_DAY layout; only op tells them apart.
uint32_t date_inst_set_name(uint8_t* at, uint16_t op, uint16_t text_len, bool short_name, const DateOpnd& d) {
  put_le16(at + SET_DAY_OFF_TXT_LEN, text_len);
  at[SET_DAY_OFF_SHORT] = short_name ? 1 : 0;
  put_opnd(at, SET_DAY_OFF_DESC, SET_DAY_OFF_MSK, d);
  return head(at, op, date_inst_len(op, d.f.msk_len), DATE_OFF_LEN);
}

uint32_t date_inst_cnv(uint8_t* at, uint16_t op, const DateOpnd& d) {
  put_opnd(at, CNV_DATE_OFF_DESC, CNV_DATE_OFF_MSK, d);
  return head(at, op, date_inst_len(op, d.f.msk_len), DATE_OFF_LEN);
}

uint32_t date_inst_num_to_date(uint8_t* at, uint8_t type, uint8_t sgn, uint8_t len, const DateOpnd& d) {
  at[NUM_TO_DATE_OFF_TYPE] = type;
  at[NUM_TO_DATE_OFF_SIGNED] = sgn;
  at[NUM_TO_DATE_OFF_NUM_LEN] = len;
  put_opnd(at, NUM_TO_DATE_OFF_DESC, NUM_TO_DATE_OFF_MSK, d);
  return head(at, INST_NUM_TO_DATE, date_inst_len(INST_NUM_TO_DATE, d.f.msk_len), DATE_OFF_LEN);
}

uint32_t date_inst_alp_to_date(uint8_t* at, uint16_t text_len, const DateOpnd& d) {
  put_le16(at + ALP_TO_DATE_OFF_TXT_LEN, text_len);
  put_opnd(at, ALP_TO_DATE_OFF_DESC, ALP_TO_DATE_OFF_MSK, d);
  return head(at, INST_ALP_TO_DATE, date_inst_len(INST_ALP_TO_DATE, d.f.msk_len), DATE_OFF_LEN);
}

uint32_t date_inst_date_to_date(uint8_t* at, const DateOpnd& target, const DateOpnd& source) {
  // The masks are stored source first, although the target comes first in the arguments. With a
  // source mask of 10 bytes, the target's mask starts at DATE_TO_DATE_OFF_MSK + 10.
  put_opnd(at, DATE_TO_DATE_OFF_DST, DATE_TO_DATE_OFF_MSK + source.f.msk_len, target);
  put_opnd(at, DATE_TO_DATE_OFF_SRC, DATE_TO_DATE_OFF_MSK, source);
  return head(at, INST_DATE_TO_DATE, date_inst_len(INST_DATE_TO_DATE, target.f.msk_len, source.f.msk_len),
              DATE_OFF_LEN);
}

int bld_set_date(ScBlk* sc, const DateOpnd& d) {
  // The length is worked out here to reserve the room and again in date_inst_set_date to fill the
  // length field. Both use d.f.msk_len, so d must not change in between.
  date_inst_set_date(ib_head(sc, INST_SET_DATE, date_inst_len(INST_SET_DATE, d.f.msk_len)), d);
  return 1;
}

int bld_date_add(ScBlk* sc, uint16_t op, uint32_t factor, const DateAmount& amt, const DateOpnd& d) {
  date_inst_add(ib_head(sc, op, date_inst_len(op, d.f.msk_len)), op, factor, amt, d);
  return 1;
}

int bld_date_btw(ScBlk* sc, uint16_t op, uint32_t divisor, const DateOpnd& first, const DateOpnd& second) {
  // Both mask lengths count towards the room, in the same order as in date_inst_btw; leaving one
  // out would let the second mask run past the instruction.
  date_inst_btw(ib_head(sc, op, date_inst_len(op, first.f.msk_len, second.f.msk_len)), op, divisor, first, second);
  return 1;
}

int bld_set_day(ScBlk* sc, uint16_t text_len, bool short_name, const DateOpnd& d) {
  date_inst_set_name(ib_head(sc, INST_SET_DAY, date_inst_len(INST_SET_DAY, d.f.msk_len)), INST_SET_DAY, text_len,
                     short_name, d);
  return 1;
}

int bld_set_mnth(ScBlk* sc, uint16_t text_len, bool short_name, const DateOpnd& d) {
  date_inst_set_name(ib_head(sc, INST_SET_MNTH, date_inst_len(INST_SET_MNTH, d.f.msk_len)), INST_SET_MNTH, text_len,
                     short_name, d);
  return 1;
}

DateOpnd date_opnd(const date_desc& d) {
  // The fields are set by position, so their order must follow InstDateDescFields. The mask is not
  // copied: the operand only points to it, so the mask of d must stay alive until the instruction
  // has been built.
  return DateOpnd{InstDateDescFields{d.len, d.msk_len, d.hi, d.lo, d.type, d.ordinal, d.h24, d.null_pic}, d.msk};
}

int bld_cnv_date(ScBlk* sc, uint16_t op, const DateOpnd& d) {
  date_inst_cnv(ib_head(sc, op, date_inst_len(op, d.f.msk_len)), op, d);
  return 1;
}

int bld_num_to_date(ScBlk* sc, uint8_t type, uint8_t sgn, uint8_t len, const DateOpnd& d) {
  date_inst_num_to_date(ib_head(sc, INST_NUM_TO_DATE, date_inst_len(INST_NUM_TO_DATE, d.f.msk_len)), type, sgn, len,
                        d);
  return 1;
}

int bld_alp_to_date(ScBlk* sc, uint16_t text_len, const DateOpnd& d) {
  date_inst_alp_to_date(ib_head(sc, INST_ALP_TO_DATE, date_inst_len(INST_ALP_TO_DATE, d.f.msk_len)), text_len, d);
  return 1;
}

int bld_date_to_date(ScBlk* sc, const DateOpnd& target, const DateOpnd& source) {
  // Target and source are passed on in the same order in both calls; it is date_inst_date_to_date
  // that turns the masks round.
  date_inst_date_to_date(
      ib_head(sc, INST_DATE_TO_DATE, date_inst_len(INST_DATE_TO_DATE, target.f.msk_len, source.f.msk_len)), target,
      source);
  return 1;
}
