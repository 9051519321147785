// The conversion instruction builders (ibcnv.h).
#include "compiler/internal/ibcnv.h"

#include <cstring>

#include "compiler/internal/scinst.h"
#include "foundation/coding.h"
#include "formats/formats.h"

// Each builder takes room for one conversion instruction from ib_head, which returns its start,
// then writes the operands at that instruction's fixed offsets. Numbers wider than a byte go
// through put_le16 or put_le32, so they are little-endian on every host. Conversion blocks and
// names are copied into the instruction, so the caller's buffers are no longer needed once the
// builder returns 1.
int bld_cnv_bin_n_a(ScBlk* sc, uint8_t type, uint8_t len, uint8_t dec, const uint8_t* cnv, uint8_t src_len,
                    bool cnst) {
  uint8_t* i = ib_head(sc, INST_CNV_BIN_N_A);
  i[CNV_BIN_NA_OFF_TYPE] = type;
  i[CNV_BIN_NA_OFF_SIZE] = len;
  // A constant loses its scale: dec 2 is stored as 0 when cnst is set, with the raw flag 1.
  i[CNV_BIN_NA_OFF_SCALE] = cnst ? 0 : dec;
  std::memcpy(i + CNV_BIN_NA_OFF_CNV, cnv, kCnvInstLen);
  i[CNV_BIN_NA_OFF_SRC_LEN] = src_len;
  i[CNV_BIN_NA_OFF_RAW] = cnst ? 1 : 0;
  return 1;
}

int bld_cnv_bin_a_n(ScBlk* sc, const uint8_t* cnv, uint8_t code_len, uint8_t src_type, uint8_t src_len,
                    uint8_t src_dec, bool cnst, uint32_t value) {
  uint8_t* i = ib_head(sc, INST_CNV_BIN_A_N);
  std::memcpy(i + CNV_BIN_AN_OFF_CNV, cnv, kCnvInstLen);
  i[CNV_BIN_AN_OFF_CODE_LEN] = code_len;
  i[CNV_BIN_AN_OFF_SRC_TYPE] = src_type;
  i[CNV_BIN_AN_OFF_SRC_LEN] = src_len;
  i[CNV_BIN_AN_OFF_SRC_SCALE] = cnst ? 0 : src_dec;
  i[CNV_BIN_AN_OFF_CNST] = cnst ? 1 : 0;
  // The value is written whether or not cnst is set; the flag above tells the two cases apart.
  put_le32(i + CNV_BIN_AN_OFF_VALUE, value);
  return 1;
}

int bld_cnv_text(ScBlk* sc, const CnvTextArgs& a) {
  uint8_t* i = ib_head(sc, INST_CNV_TEXT);
  put_le32(i + CNV_TEXT_OFF_LEVEL, a.level);
  std::memcpy(i + CNV_TEXT_OFF_CNV, a.cnv, kCnvInstLen);
  i[CNV_TEXT_OFF_REPEAT] = a.repeat;
  i[CNV_TEXT_OFF_OFFSET] = a.offset_mode;
  i[CNV_TEXT_OFF_DIR] = a.dir;
  put_le16(i + CNV_TEXT_OFF_ELEM_LEN, a.elem_len);
  put_le32(i + CNV_TEXT_OFF_COUNT, a.count);
  // Both names are fixed-width fields: kCnvTextNameLen bytes are read from each, with no stop at a
  // terminator.
  std::memcpy(i + CNV_TEXT_OFF_NAME1, a.name1, kCnvTextNameLen);
  std::memcpy(i + CNV_TEXT_OFF_NAME2, a.name2, kCnvTextNameLen);
  return 1;
}

int bld_prime_tf(ScBlk* sc, uint32_t level, uint32_t value) {
  uint8_t* i = ib_head(sc, INST_PRIME_TF);
  put_le32(i + PRIME_TF_OFF_LEVEL, level);
  put_le32(i + PRIME_TF_OFF_VALUE, value);
  return 1;
}
