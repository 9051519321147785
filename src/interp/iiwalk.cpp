// The stored lengths of the instructions and the walk of instruction
// blocks (iiwalk.h). Each length is the one the instruction's builder
// allocates and its handler steps over (PC_ADJUST), from the layouts of
// formats/inst.h: a fixed length, or one its own fields give (a length word,
// a mask length, a map size, a segment count). A field that gives a length
// is read only once the fixed part is known to lie inside the block.
#include "interp/iiwalk.h"

#include <algorithm>

#include "filemgr/rtmacros.h"
#include "foundation/coding.h"
#include "formats/inst.h"

namespace {

// How one instruction's length is found.
enum class Len : uint8_t {
  kFixed,   // `fixed`
  kDate,    // u16 at DATE_OFF_LEN (SET_DATE: SET_DATE_OFF_LEN), at least `fixed`
  kIfDat,   // u16 at IF_DAT_OFF_LEN, at least IF_DAT_OFF_MASKS
  kMap,     // `fixed` + the u32 map size at `field`
  kNumToAlp, kFmtAlp, kAlpToAlp,  // from the u16 mask length of their layouts
  kBrowse,  // from the u32 segment count
  kBegAt,   // from the u8 segment count (one for a single value)
};

struct Shape {
  Len how = Len::kFixed;
  uint32_t fixed = 0;  // 0: no instruction
  uint32_t field = 0;
};

constexpr Shape fixed(uint32_t n) { return Shape{Len::kFixed, inst_round(n), 0}; }
constexpr Shape map(uint32_t n, uint32_t at) { return Shape{Len::kMap, n, at}; }
constexpr Shape date(uint32_t min) { return Shape{Len::kDate, min, 0}; }
constexpr Shape of(Len how, uint32_t min) { return Shape{how, min, 0}; }

// The shape of every instruction, by its even opcode.
struct Shapes {
  Shape s[kIiOpcodes] = {};
  constexpr Shapes() {
    auto set = [this](uint16_t op, Shape sh) { s[op] = sh; };
    auto run = [&set](uint16_t first, int n, Shape sh) {
      for (int i = 0; i < n; ++i) set(uint16_t(first + 2 * i), sh);
    };
    // Control flow, calls.
    set(INST_LOOP_CNV, fixed(kInstLoopCnvLen));
    set(INST_BEG_LOOP_PD, fixed(kInstBegLoopLen));
    set(INST_BEG_LOOP_BIN, fixed(kInstBegLoopLen));
    set(INST_END_LOOP_PD, fixed(kInstEndLoopLen));
    set(INST_END_LOOP_BIN, fixed(kInstEndLoopLen));
    set(INST_CALL, fixed(kInstCallLen));
    set(INST_SET_ADDR_LEN, fixed(kInstSetAddrLenLen));
    for (uint16_t op : {INST_END, INST_EXIT, INST_END_STMT, INST_RETURN, INST_END_PROC, INST_TIMEOUT_CLR})
      set(op, fixed(kInstBareLen));
    set(INST_GOSUB, fixed(kInstGosubLen));
    set(INST_GOTO, fixed(kInstGotoLen));
    set(INST_OVERFLOW, fixed(kInstOverflowLen));
    set(INST_PASS, fixed(kInstPassLen));
    set(INST_RCV_FLD, fixed(kInstRcvFldLen));
    set(INST_RCV_REC, fixed(kInstRcvRecLen));
    set(INST_RUN, fixed(kInstRunLen));
    set(INST_TIMEOUT, fixed(kInstTimeoutLen));
    set(INST_EXIT_COND, fixed(kInstExitCondLen));
    set(INST_BR_COND, fixed(kInstBrCondLen));
    set(INST_INVOC, fixed(kInstInvocLen));
    set(INST_LOGOUT, fixed(kInstLogoutLen));
    set(INST_VFY, fixed(kInstVfyLen));
    set(INST_ABORT, fixed(kInstAbortLen));
    // Register loads.
    run(INST_CNST_1, 4, fixed(kInstCnstLen));
    run(INST_IRA_1, 4, fixed(kInstIraLen));
    run(INST_IRA_OCC_1, 4, fixed(kInstIraOccLen));
    run(INST_LD_LEN1, 4, fixed(kInstLdLenLen));
    run(INST_LD_LEN_PD_VAR1, 4, fixed(kInstLdLenVarLen));
    run(INST_LD_LEN_BIN1, 4, fixed(kInstLdLenVarLen));
    run(INST_LD_REG_1, 4, fixed(kInstLdRegLen));
    set(INST_OCC_PD, fixed(kInstOccLen));
    set(INST_OCC_BIN, fixed(kInstOccLen));
    set(INST_IRA_SUM, fixed(kInstIraSumLen));
    set(INST_IRA_BUCKET, fixed(kInstIraBucketLen));
    set(INST_IRA_SCAN, fixed(kInstIraScanLen));
    set(INST_OFFSET_REG, fixed(kInstOffsetRegLen));
    set(INST_ORIG_ADJ, fixed(kInstOrigAdjLen));
    set(INST_ORIG_COPY, fixed(kInstOrigCopyLen));
    set(INST_CNV_PD, fixed(kInstCnvPdLen));
    set(INST_PUSH, fixed(kInstPushLen));
    set(INST_POP, fixed(kInstPushLen));
    // Tests and the T/F mask.
    set(INST_TFC, fixed(kInstTfLen));
    set(INST_TFU, fixed(kInstTfLen));
    set(INST_PRIME_TF, fixed(kInstPrimeTfLen));
    set(INST_CHK_TF, fixed(kInstChkTfLen));
    set(INST_IF_STR_EQ, fixed(kInstIfStrEqLen));
    set(INST_IF_STR_REST, fixed(kInstIfStrRestLen));
    set(INST_IF_STR_JUST, fixed(kInstIfStrJustLen));
    for (uint16_t op : {INST_IF_IN, INST_IF_EX, INST_IF_REGEX, INST_IF_REGEX_NOCASE}) set(op, fixed(kInstIfPatternLen));
    set(INST_IF_BIN, fixed(kInstIfBinLen));
    set(INST_IF_PD, fixed(kInstIfPdLen));
    set(INST_IF_DAT, of(Len::kIfDat, IF_DAT_OFF_MASKS));
    // Moves and conversions.
    set(INST_MOVE_CHAR, fixed(kInstMoveCharLen));
    set(INST_MOVE_CHAR_PAD, fixed(kInstMoveCharPadLen));
    set(INST_COPY_SEG, fixed(kInstCopySegLen));
    set(INST_MOVE_PD, fixed(kInstMovePdLen));
    set(INST_MOVE_PD_SHFT, fixed(kInstMovePdShftLen));
    set(INST_MOVE_FIX_VAR, fixed(kInstMoveFixVarLen));
    set(INST_MOVE_VAR_FIX, fixed(kInstMoveVarFixLen));
    set(INST_MOVE_VAR_CHAR, fixed(kInstMoveVarCharLen));
    set(INST_MOVE_PD_CHAR, fixed(kInstMovePdCharLen));
    set(INST_MOVE_BIN_LOG, fixed(kInstMoveBinLogLen));
    set(INST_MOVE_FIX_LOG, fixed(kInstMoveFixLogLen));
    for (uint16_t op : {INST_MOVE_LOG, INST_MOVE_VAR_LOG, INST_ALP_TO_LOG, INST_LOG_TO_ALP}) set(op, fixed(kInstBareLen));
    set(INST_BIN_TO_LOG, fixed(kInstBinToLogLen));
    set(INST_ALP_TO_BIN, fixed(kInstAlpToBinLen));
    set(INST_CMPRS_BIN, fixed(kInstCmprsBinLen));
    set(INST_SET_IF_NULL, fixed(kInstSetIfNullLen));
    set(INST_NUM_TO_ALP, of(Len::kNumToAlp, NUM_TO_ALP_OFF_MASK));
    set(INST_FMT_ALP, of(Len::kFmtAlp, FMT_ALP_OFF_MASK));
    set(INST_ALP_TO_ALP, of(Len::kAlpToAlp, ALP_TO_ALP_OFF_MASK));
    set(INST_CNV_TEXT, fixed(kInstCnvTextLen));
    set(INST_CNV_BIN_N_A, fixed(kInstCnvBinNALen));
    set(INST_CNV_BIN_A_N, fixed(kInstCnvBinANLen));
    // Field instructions.
    set(INST_COMPARE_START, fixed(kInstCompareStartLen));
    set(INST_COMPARE_FLD, fixed(kInstCompareFldLen));
    set(INST_UNPACK_FLD, fixed(kInstUnpackFldLen));
    set(INST_APPEND, fixed(kInstAppendLen));
    set(INST_APPENDFIX, fixed(kInstAppendLen));
    set(INST_SET_TEMP, fixed(kInstSetTempLen));
    set(INST_COMP_XPND_FIX_FIX, fixed(kInstCompXpndFixFixLen));
    set(INST_COMP_XPND_VAR_VAR, fixed(kInstCompXpndVarVarLen));
    set(INST_COMP_XPND_FIX_VAR, fixed(kInstCompXpndMixedLen));
    set(INST_COMP_XPND_VAR_FIX, fixed(kInstCompXpndMixedLen));
    set(INST_UNXPND, fixed(kInstUnxpndLen));
    set(INST_RND_UINT32B, fixed(kInstRndUint32bLen));
    set(INST_SET_BIN_TO_PD, fixed(kInstSetBinToPdLen));
    set(INST_SET_PD_TO_BIN, fixed(kInstSetPdToBinLen));
    set(INST_SET_BIN_TO_BIN, fixed(kInstSetBinToBinLen));
    set(INST_PD_TO_LOG, fixed(kInstPdToLogLen));
    set(INST_TOKEN_TO_ALP, fixed(kInstTokenToAlpLen));
    // COMPUTE and CALC.
    set(INST_RESET_CALC_STACK, fixed(kInstBareLen));
    for (uint16_t op : {INST_CALC_OPRND, INST_CALC_2_OPS, INST_CALC_NEG, INST_CALC_EQ, INST_CALC_FN, INST_ALTER_ELEM})
      set(op, fixed(kInstCalcLen));
    set(INST_COMPUTE_OPRND, fixed(kInstComputeOprndLen));
    for (uint16_t op : {INST_BIN_MATH, INST_BIN_EQ, INST_PD_HASH_ADD, INST_PD_HASH_SUB, INST_PD_ADD, INST_PD_SUB,
                        INST_PD_MUL, INST_PD_DIV, INST_PD_EQ, INST_BIN_PD_EQ})
      set(op, fixed(kInstComputeEvalLen));
    set(INST_CNV_SRC, fixed(kInstCnvSrcLen));
    // Dates: their own length word, at least the fixed part before the masks.
    set(INST_SET_DATE, date(SET_DATE_OFF_MSK));
    for (uint16_t op : {INST_DATE_ADD_MM, INST_DATE_ADD_DD, INST_DATE_ADD_TH}) set(op, date(DATE_ADD_OFF_MSK));
    for (uint16_t op : {INST_DATE_BTW_MM, INST_DATE_BTW_DD, INST_DATE_BTW_TH}) set(op, date(DATE_BTW_OFF_MSK));
    for (uint16_t op : {INST_SET_DAY, INST_SET_MNTH}) set(op, date(SET_DAY_OFF_MSK));
    for (uint16_t op : {INST_DATE_TO_ALP, INST_DATE_TO_PD, INST_DATE_TO_LOG, INST_LOG_TO_DATE})
      set(op, date(CNV_DATE_OFF_MSK));
    set(INST_NUM_TO_DATE, date(NUM_TO_DATE_OFF_MSK));
    set(INST_ALP_TO_DATE, date(ALP_TO_DATE_OFF_MSK));
    set(INST_DATE_TO_DATE, date(DATE_TO_DATE_OFF_MSK));
    // Files, read loops, properties, transactions.
    set(INST_IF_EXIST, fixed(kInstIfExistLen));
    set(INST_CREATE, fixed(kInstCreateLen));
    set(INST_SCRATCH, fixed(kInstScratchLen));
    set(INST_OPEN, fixed(kInstOpenLen));
    set(INST_CLOSE, fixed(kInstCloseLen));
    set(INST_READ, map(kInstReadLen, READ_OFF_MAP_LEN));
    set(INST_READNEXT, map(kInstReadNextLen, READNEXT_OFF_MAP_LEN));
    set(INST_READPREV, map(kInstReadNextLen, READNEXT_OFF_MAP_LEN));
    set(INST_WRITE, map(kInstWriteLen, WRITE_OFF_MAP_LEN));
    set(INST_REWRITE, map(kInstWriteLen, WRITE_OFF_MAP_LEN));
    set(INST_DELETE, fixed(kInstDeleteLen));
    set(INST_SELECT, fixed(kInstSelectLen));
    set(INST_BEG_AT, of(Len::kBegAt, kInstBegAtLen));
    set(INST_END_AT, of(Len::kBegAt, kInstBegAtLen));
    set(INST_BEG_READ_START, map(kInstBegReadStartLen, BEG_READ_START_OFF_MAP_LEN));
    set(INST_BEG_READ, map(kInstBegReadLen, BEG_READ_OFF_MAP_LEN));
    set(INST_END_READ, map(kInstEndReadLen, END_READ_OFF_MAP_LEN));
    set(INST_USE_CC, fixed(kInstUseCcLen));
    set(INST_SCAN, fixed(kInstScanLen));
    set(INST_SCAN_TST, fixed(kInstScanTstLen));
    set(INST_GETPROP, fixed(kInstGetPropLen));
    set(INST_PUTPROP, fixed(kInstGetPropLen));
    set(INST_MOVEPROP, fixed(kInstMovePropLen));
    set(INST_DELPROP, fixed(kInstMovePropLen));
    set(INST_COMMIT, fixed(kInstBareLen));
    set(INST_ROLLBACK, fixed(kInstRollbackLen));
    set(INST_SAVEPOINT, fixed(kInstBareLen));
    // Images.
    run(INST_AT_FIELD_0, 5, fixed(inst_round(kInstImgPosLen)));
    for (uint16_t op : {INST_POSITION_0, INST_POSITION_2, INST_POSITION_3, INST_POSITION_4})
      set(op, fixed(inst_round(kInstImgPosLen)));
    set(INST_CHR_VAR, fixed(kInstChrVarLen));
    set(INST_CHR_ALL, fixed(kInstChrAllLen));
    set(INST_CHR_DEF, fixed(kInstChrDefLen));
    set(INST_DSPL_VAR, fixed(kInstDsplVarLen));
    set(INST_DSPL_ALL, fixed(inst_round(kInstDsplAllLen)));
    set(INST_DSPL_DEF, fixed(kInstDsplDefLen));
    for (uint16_t op : {INST_MSG_TMP, INST_MSG_CNST, INST_REFRESH}) set(op, fixed(kInstImgMsgLen));
    set(INST_WDGT_ENABLE, fixed(inst_round(kInstWdgtEnableLen)));
    set(INST_BROWSE, of(Len::kBrowse, BROWSE_OFF_SEGS));
    set(INST_DEF_ADD_APP, fixed(kInstBareLen));
    set(INST_DEF_DETACH, fixed(kInstDefLen));
    set(INST_DEF_ATTACH, fixed(kInstDefLen));
    set(INST_UNDEF, fixed(inst_round(kInstUndefLen)));
    // Miscellaneous.
    for (uint16_t op : {INST_TRAP, INST_STEP, INST_BREAK, INST_END_COPY, INST_NOP, INST_GHOST}) set(op, fixed(kInstBareLen));
    set(INST_COPY, fixed(kInstCopyLen));
    set(INST_BNB, fixed(kInstBnbLen));
    set(INST_PRINT, fixed(kInstPrintLen));
  }
};
constexpr Shapes kShapes;

// Every instruction of the opcode list has its shape.
constexpr bool shapes_complete() {
  for (const InstName& n : kInstNames)
    if (kShapes.s[n.op].fixed == 0) return false;
  return true;
}
static_assert(shapes_complete());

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
  if (op >= kIiOpcodes || op % 2 != 0) return 0;
  const Shape& sh = kShapes.s[op];
  if (sh.fixed == 0 || sh.fixed > room) return 0;
  uint64_t len = sh.fixed;
  switch (sh.how) {
    case Len::kFixed:
      break;
    case Len::kDate: {
      len = get_le16(inst + (op == INST_SET_DATE ? int(SET_DATE_OFF_LEN) : DATE_OFF_LEN));
      if (len < sh.fixed || len > room || sh.fixed + uint64_t(date_masks(op, inst)) > len) return 0;
      break;
    }
    case Len::kIfDat:
      len = std::max<uint32_t>(get_le16(inst + IF_DAT_OFF_LEN), IF_DAT_OFF_MASKS);
      break;
    case Len::kMap:
      len = uint64_t(sh.fixed) + get_le32(inst + sh.field);
      break;
    case Len::kNumToAlp:
      len = inst_num_to_alp_len(get_le16(inst + NUM_TO_ALP_OFF_MASK_LEN));
      break;
    case Len::kFmtAlp:
      len = inst_fmt_alp_len(get_le16(inst + FMT_ALP_OFF_MASK_LEN));
      break;
    case Len::kAlpToAlp:
      len = inst_alp_to_alp_len(get_le16(inst + ALP_TO_ALP_OFF_MASK_LEN));
      break;
    case Len::kBrowse: {
      uint64_t segs = get_le32(inst + BROWSE_OFF_COUNT);
      len = uint64_t(BROWSE_OFF_SEGS) + kBrowseSegSize * segs;
      break;
    }
    case Len::kBegAt:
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
    if (op >= kIiOpcodes || op % 2 != 0 || kShapes.s[op].fixed == 0) return "an opcode outside the handler table";
    // A continuation closes the block; what follows it is never run.
    if (op == INST_BNB) return kInstBnbLen <= kInstBlockSize - off ? nullptr : "a continuation past the block";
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
