// Builders of the move, conversion and field instructions (ibfld.h).
#include "compiler/ibfld.h"

#include <cstring>

#include "compiler/scref.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/delem.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "interp/inst.h"

// ---------------------------------------------------------------- moves and conversions

// (end of moves and conversions)

// ---------------------------------------------------------------- saved copies, stacks, UNPACK and IF DIFF

namespace {

// Room for one instruction of `len` bytes, zero-filled with its opcode.
uint8_t* save_inst(ScBlk* sc, uint16_t op, uint32_t len) {
  if (sc == nullptr) {
    os_fault("IB.C", __LINE__, "%s", "ibfld - NULL sc pointer");
    scope_jump(INVOC_FATAL);
  }
  uint8_t* i = inst_alloc(len, nullptr, sc);
  std::memset(i, 0, inst_round(len));
  put_le16(i + INST_OFF_OP, op);
  return i;
}

// Name, description, conversion block (its display length is the limit of
// the value's text in the record), occurrence and offset.
void put_fld_facts(uint8_t* i, const IbFldFacts& f, int name_off, int desc_off, int cnv_off, int occ_off,
                   int offset_off, uint16_t text_limit) {
  std::memcpy(i + name_off, f.name, kOpndNameLen);
  if (f.desc != nullptr)
    std::memcpy(i + desc_off, f.desc, delem_off::kLabelLen);
  else
    std::memset(i + desc_off, ' ', delem_off::kLabelLen);
  std::memcpy(i + cnv_off, f.cnv, kInstCnvBlockLen);
  put_le16(i + cnv_off + cnv_off::ext_len, text_limit);
  put_le16(i + occ_off, f.occ);
  put_le16(i + offset_off, f.offset);
}

}  // namespace

int bld_pushpop(ScBlk* sc, uint16_t op, uint32_t level, uint16_t len, const uint8_t* opnd) {
  if (op != INST_PUSH && op != INST_POP) {
    os_fault("IB.C", __LINE__, "bld_pushpop() - bad opcode(%d)", int(op));
    scope_jump(INVOC_FATAL);
  }
  uint8_t* i = save_inst(sc, op, kInstPushLen);
  put_le32(i + PUSH_OFF_LEVEL, level);
  put_le16(i + PUSH_OFF_LEN, len);
  std::memcpy(i + PUSH_OFF_AP, opnd + OPND_AP, size_t(kInstPushLen - PUSH_OFF_AP));
  return 1;
}

int bld_orig_copy(ScBlk* sc, uint32_t len, uint8_t reg, int store) {
  uint8_t* i = save_inst(sc, INST_ORIG_COPY, kInstOrigCopyLen);
  put_le32(i + ORIG_COPY_OFF_LEN, len);
  put_le32(i + ORIG_COPY_OFF_OFF, 0);
  i[ORIG_COPY_OFF_REG] = reg;
  i[ORIG_COPY_OFF_DIR] = store ? 1 : 0;
  return 1;
}

int bld_compare_start(ScBlk* sc, uint32_t level, uint32_t list) {
  uint8_t* i = save_inst(sc, INST_COMPARE_START, kInstCompareStartLen);
  put_le32(i + COMPARE_START_OFF_LEVEL, level);
  put_le32(i + COMPARE_START_OFF_LIST, list);
  return 1;
}

int bld_compare_fld(ScBlk* sc, uint32_t level, uint32_t list, uint32_t len, const IbFldFacts& f) {
  uint8_t* i = save_inst(sc, INST_COMPARE_FLD, kInstCompareFldLen);
  put_le32(i + COMPARE_FLD_OFF_LEVEL, level);
  put_le32(i + COMPARE_FLD_OFF_LIST, list);
  put_le32(i + COMPARE_FLD_OFF_LEN, len);
  put_fld_facts(i, f, COMPARE_FLD_OFF_NAME, COMPARE_FLD_OFF_DESC, COMPARE_FLD_OFF_CNV, COMPARE_FLD_OFF_OCC,
                COMPARE_FLD_OFF_OFFSET, kFldChangeTextLen);
  return 1;
}

int bld_unpack_fld(ScBlk* sc, uint32_t list, const IbFldFacts& f, uint32_t null_ref, uint8_t kind) {
  uint8_t* i = save_inst(sc, INST_UNPACK_FLD, kInstUnpackFldLen);
  put_le32(i + UNPACK_FLD_OFF_LIST, list);
  put_fld_facts(i, f, UNPACK_FLD_OFF_NAME, UNPACK_FLD_OFF_DESC, UNPACK_FLD_OFF_CNV, UNPACK_FLD_OFF_OCC,
                UNPACK_FLD_OFF_OFFSET, kFldUnpackTextLen);
  put_le32(i + UNPACK_FLD_OFF_NULL, null_ref);
  i[UNPACK_FLD_OFF_NULL_KIND] = kind;
  return 1;
}

// (end of saved copies)
