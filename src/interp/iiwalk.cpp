// The stored lengths of the instructions and the walk of instruction
// blocks (iiwalk.h). Each length is the one the instruction's builder
// allocates and its handler steps over (PC_ADJUST), as the instruction list
// of formats/internal/inst.h gives it: a fixed length, or one its own fields give (a
// length word, a mask length, a map size, a segment count). A field that
// gives a length is read only once the fixed part is known to lie inside
// the block.
#include "interp/internal/iiwalk.h"

#include <algorithm>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "interp/interp.h"

namespace {

// The mask lengths of the date operands a date instruction carries, summed:
// each must lie inside the instruction.
uint32_t date_masks(uint16_t op, const uint8_t* inst) {
  auto msk = [inst](int desc) { return uint32_t(get_le16(inst + desc + DDESC_OFF_MSK_LEN)); };
  switch (op) {
    case INST_SET_DATE: return msk(SET_DATE_OFF_DESC);
    case INST_DATE_ADD_MM: case INST_DATE_ADD_DD: case INST_DATE_ADD_TH: return msk(DATE_ADD_OFF_DESC);
    case INST_DATE_BTW_MM: case INST_DATE_BTW_DD: case INST_DATE_BTW_TH:
      return msk(DATE_BTW_OFF_DESC1) + msk(DATE_BTW_OFF_DESC2);
    case INST_SET_DAY: case INST_SET_MNTH: return msk(SET_DAY_OFF_DESC);
    case INST_NUM_TO_DATE: return msk(NUM_TO_DATE_OFF_DESC);
    case INST_ALP_TO_DATE: return msk(ALP_TO_DATE_OFF_DESC);
    case INST_DATE_TO_DATE: return msk(DATE_TO_DATE_OFF_DST) + msk(DATE_TO_DATE_OFF_SRC);
    default: return msk(CNV_DATE_OFF_DESC);
  }
}

}  // namespace

uint32_t inst_stored_len(const uint8_t* inst, uint32_t room) {
  if (room < kInstHeadSize) return 0;
  uint16_t op = inst_op(inst);
  const InstInfo* def = inst_info(op);
  if (def == nullptr || def->op != op) return 0;
  const InstLen& sh = def->len;
  if (sh.min > room) return 0;
  uint64_t len = sh.min;
  switch (sh.how) {
    case kLenFixed:
      break;
    case kLenWord: {
      len = get_le16(inst + sh.field);
      if (len < sh.min || len > room || sh.min + uint64_t(date_masks(op, inst)) > len) return 0;
      break;
    }
    case kLenIfDat:
      len = std::max<uint32_t>(get_le16(inst + IF_DAT_OFF_LEN), sh.min);
      break;
    case kLenMap:
      len = uint64_t(sh.min) + get_le32(inst + sh.field);
      break;
    case kLenNumToAlp:
      len = inst_num_to_alp_len(get_le16(inst + NUM_TO_ALP_OFF_MASK_LEN));
      break;
    case kLenFmtAlp:
      len = inst_fmt_alp_len(get_le16(inst + FMT_ALP_OFF_MASK_LEN));
      break;
    case kLenAlpToAlp:
      len = inst_alp_to_alp_len(get_le16(inst + ALP_TO_ALP_OFF_MASK_LEN));
      break;
    case kLenBrowse: {
      uint64_t segs = get_le32(inst + BROWSE_OFF_COUNT);
      len = uint64_t(BROWSE_OFF_SEGS) + kBrowseSegSize * segs;
      break;
    }
    case kLenBegAt:
      // A single value is one segment: the handler steps over one.
      if (inst[BEG_AT_OFF_SINGLE] == 1 && inst[BEG_AT_OFF_SEGS] != 1) return 0;
      len = inst_beg_at_len(inst[BEG_AT_OFF_SEGS]);
      break;
  }
  len = (len + 3) & ~uint64_t(3);
  return len <= room ? uint32_t(len) : 0;
}

const char* inst_walk_block(const uint8_t* block) {
  // The end of the code: nothing but zeros from there to the block's end.
  uint32_t end = kInstBlockSize;
  while (end > 0 && block[end - 1] == 0) --end;
  for (uint32_t off = 0; off < end;) {
    if (off > kInstBlockUsable) return "an instruction past the block's usable part";
    const uint8_t* at = block + off;
    uint16_t op = inst_op(at);
    const InstInfo* def = inst_info(op);
    if (def == nullptr || def->op != op) return "an opcode outside the handler table";
    // A continuation closes the block; what follows it is never run.
    if (op == INST_BNB) return inst_len_of<INST_BNB>() <= kInstBlockSize - off ? nullptr : "a continuation past the block";
    uint32_t len = inst_stored_len(at, kInstBlockUsable - off);
    if (len == 0) return "an instruction that does not fit its block";
    off += len;
  }
  return nullptr;
}

const char* inst_walk_blocks(ARB* inst_arb) {
  if (inst_arb == nullptr) return nullptr;
  for (uint32_t b = 1;; ++b) {
    const uint8_t* rec = MADDR(inst_arb, b);
    if (rec == nullptr) return nullptr;
    if (const char* why = inst_walk_block(rec)) return why;
  }
}

void pc_adjust_check(uint32_t length, const IiCtx* ctx) {
  uint16_t op = uint16_t(inst_op(ctx->pc) & ~1u);
  if (inst_info(op) == nullptr || inst_len_fits(op, length)) return;
  os_fault(KIVO_MODULE, __LINE__, "PC_ADJUST() - %u bytes is no length of opcode %u", unsigned(length), unsigned(op));
  scope_jump(INVOC_FATAL);
}
