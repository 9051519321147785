// Builders of the miscellaneous instructions (ibmisc.h).
#include "compiler/internal/ibmisc.h"

#include <cstring>

#include "foundation/coding.h"
#include "formats/formats.h"

// Writes the COPY, PRINT and VFY instructions. bld_copy returns the record's address, leaving the
// fields after the kind to its caller, while the others finish theirs and return a result.
// vfy_inst_put encodes VFY at an address it is given, opcode included, and bld_vfy runs it on room
// from ib_head.
uint8_t* bld_copy(ScBlk* sc) {
  uint8_t* i = ib_head(sc, INST_COPY);
  put_le32(i + COPY_OFF_KIND, kCopyKind);
  return i;
}

int bld_print(ScBlk* sc, uint32_t len) {
  put_le32(ib_head(sc, INST_PRINT) + PRINT_OFF_LEN, len);
  return 1;
}

int vfy_inst_put(uint8_t* at, uint32_t level, const VfyDesc& v) {
  if (v.mask_len > kVfyMaskLen) return 0;
  put_le16(at + INST_OFF_OP, INST_VFY);
  put_le32(at + VFY_OFF_LEVEL, level);
  put_le16(at + VFY_OFF_LEN, v.len);
  at[VFY_OFF_CODED] = v.coded;
  at[VFY_OFF_TYPE] = v.type;
  // Without `coded` these two fields keep what the room held before.
  if (v.coded) {
    std::memcpy(at + VFY_OFF_AP, v.tok_ap, 3);
    std::memcpy(at + VFY_OFF_NAME, v.tok_name, 22);
  }
  at[VFY_OFF_ACTION] = v.action;
  at[VFY_OFF_DIGITS] = v.digits;
  at[VFY_OFF_DEC] = v.dec;
  at[VFY_OFF_RANGE] = v.range;
  at[VFY_OFF_ORDINAL] = v.ordinal;
  at[VFY_OFF_H24] = v.h24;
  at[VFY_OFF_MASK_LEN] = uint8_t(v.mask_len);
  // The name without its trailing blanks, then a NUL.
  uint32_t n = v.name_len < kVfyTextLen ? v.name_len : uint32_t(kVfyTextLen);
  while (n > 0 && (v.name[n - 1] == ' ' || v.name[n - 1] == '\0')) --n;
  // "TOTAL  " is copied as 5 characters. A full name puts the NUL at index kVfyTextLen, so the
  // field needs one byte more than that.
  std::memcpy(at + VFY_OFF_TEXT, v.name, n);
  at[VFY_OFF_TEXT + n] = '\0';
  if (v.mask != nullptr) std::memcpy(at + VFY_OFF_MASK, v.mask, v.mask_len);
  return 1;
}

int bld_vfy(ScBlk* sc, const VfyDesc& v) {
  // Tested before ib_head so that a refusal takes no room.
  if (v.mask_len > kVfyMaskLen) return 0;
  return vfy_inst_put(ib_head(sc, INST_VFY), sc->tf_level, v);
}
