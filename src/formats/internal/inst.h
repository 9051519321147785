// The one definition of interpreter instructions: the instruction header
// and its debugger flag byte, instruction blocks and the continuation
// instruction BNB, instruction addresses, the opcodes, the instructions
// whose operands are relocated on first execution, and the operand layout
// of each instruction the handler table serves. The statement compiler's
// builders write instructions in this form and the handlers read them;
// every offset is from the instruction's first byte and every stored
// number goes through foundation/coding.h.
//
// An instruction is 4 bytes of header (u16 opcode, u8 debugger flags, u8 0)
// and its operands, rounded up to a multiple of 4. Compiled opcodes are
// even; a relocating instruction's opcode becomes odd the first time it
// runs, when its relocatable operands have been replaced by 32-bit handles
// of the loaded module's relocation table (filemgr/internal/rtmacros.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/coding.h"

// ---------------------------------------------------------------- header

enum InstHead : int {
  INST_OFF_OP = 0,     // u16 opcode
  INST_OFF_FLAGS = 2,  // u8 debugger flags (kInstFlag*)
  INST_OFF_RSV = 3,    // u8 0
  INST_OFF_OPND = 4,   // first operand
};
inline constexpr size_t kInstHeadSize = 4;

// Debugger flags of an instruction (0 as compiled).
enum : uint8_t {
  kInstFlagStmt = 1,     // first instruction of a statement
  kInstFlagBreak = 2,    // breakpoint (on a TRAP: the trap is disabled)
  kInstFlagStop = 4,     // custom stop point
  kInstFlagRefresh = 8,  // stop at the next statement; cleared by the run loop
};

// An instruction's length rounded up to whole 4-byte words.
constexpr uint32_t inst_round(uint32_t length) { return (length + 3u) & ~3u; }

inline uint16_t inst_op(const uint8_t* inst) { return get_le16(inst + INST_OFF_OP); }

// ---------------------------------------------------------------- blocks

// One record of the module's INST sub-file, record id = block number from 1.
inline constexpr uint32_t kInstBlockSize = 2024;
// Ordinary instructions end at or before this offset; a BNB may start here.
inline constexpr uint32_t kInstBlockUsable = 2016;

// ---------------------------------------------------------------- instruction addresses

// 32 bits: u16 block number first, u16 byte offset in the block.
struct InstAddr {
  uint16_t block;
  uint16_t offset;
};
inline constexpr uint16_t kInstNoCode = 65535;  // block of an entry without code
inline constexpr size_t kInstAddrSize = 4;

inline InstAddr inst_addr_get(const uint8_t* at) { return InstAddr{get_le16(at), get_le16(at + 2)}; }
inline void inst_addr_put(uint8_t* at, InstAddr a) {
  put_le16(at, a.block);
  put_le16(at + 2, a.offset);
}

// ---------------------------------------------------------------- opcodes

// The even opcode of every instruction; a handler table entry exists for it
// and for its odd partner (opcode + 1).
inline constexpr int kIiOpcodes = 786;

// How the stored length of an instruction is found: its layout's fixed
// length, or one its own fields give beyond a fixed part.
enum InstLenHow : uint8_t {
  kLenFixed,     // `min`, a whole number of words
  kLenWord,      // the u16 length word at `field`, at least `min`, the date masks inside it
  kLenIfDat,     // the u16 length word at IF_DAT_OFF_LEN, at least `min`
  kLenMap,       // `min` + the u32 map size at `field`
  kLenNumToAlp,  // from the u16 mask length of the layout (inst_num_to_alp_len)
  kLenFmtAlp,    // (inst_fmt_alp_len)
  kLenAlpToAlp,  // (inst_alp_to_alp_len)
  kLenBrowse,    // from the u32 segment count (inst_browse_len)
  kLenBegAt,     // from the u8 segment count (inst_beg_at_len)
};
struct InstLen {
  InstLenHow how;
  uint16_t min;    // the fixed length, or the fixed part of a variable one
  uint16_t field;  // the offset of the length word (kLenWord, kLenMap)
  static constexpr InstLen fix(uint32_t n) { return InstLen{kLenFixed, uint16_t(inst_round(n)), 0}; }
  static constexpr InstLen word(uint32_t min, uint32_t at) { return InstLen{kLenWord, uint16_t(min), uint16_t(at)}; }
  static constexpr InstLen map(uint32_t n, uint32_t at) { return InstLen{kLenMap, uint16_t(n), uint16_t(at)}; }
  static constexpr InstLen var(InstLenHow how, uint32_t min) { return InstLen{how, uint16_t(min), 0}; }
};

// Every instruction, one line each in opcode order:
//   X(name, even opcode, stored length, relocates (1: the even handler
//     relocates its operands and makes the opcode odd), meaning)
// The enum below, the table kInstInfo (names, lengths, relocation) at the
// end of this file and everything built from them come from this list; the
// lengths name the layout constants below.
// clang-format off
#define INST_LIST(X) \
  X(INST_LOOP_CNV,            0, InstLen::fix(kInstLoopCnvLen),                                  0, "register n's loop value into work area n in the index's form") \
  X(INST_BEG_LOOP_PD,         2, InstLen::fix(kInstBegLoopLen),                                  1, "starts a loop with a packed index") \
  X(INST_BEG_LOOP_BIN,        4, InstLen::fix(kInstBegLoopLen),                                  1, "starts a loop with a binary index") \
  X(INST_CALL,                6, InstLen::fix(kInstCallLen),                                     0, "calls the routine named by register 1") \
  X(INST_SET_ADDR_LEN,        8, InstLen::fix(kInstSetAddrLenLen),                               0, "sets the operand length of register n") \
  X(INST_END,                10, InstLen::fix(kInstBareLen),                                     0, "ends the event point") \
  X(INST_END_LOOP_PD,        12, InstLen::fix(kInstEndLoopLen),                                  1, "steps a packed-index loop and goes back to its body") \
  X(INST_END_LOOP_BIN,       14, InstLen::fix(kInstEndLoopLen),                                  1, "steps a binary-index loop and goes back to its body") \
  X(INST_EXIT,               16, InstLen::fix(kInstBareLen),                                     0, "leaves the process") \
  X(INST_GOSUB,              18, InstLen::fix(kInstGosubLen),                                    1, "calls a label's routine") \
  X(INST_GOTO,               20, InstLen::fix(kInstGotoLen),                                     1, "branches unconditionally") \
  X(INST_END_STMT,           22, InstLen::fix(kInstBareLen),                                     0, "ends a statement") \
  X(INST_OVERFLOW,           24, InstLen::fix(kInstOverflowLen),                                 1, "sets or clears the ON OVERFLOW target") \
  X(INST_PASS,               26, InstLen::fix(kInstPassLen),                                     1, "passes register 1's argument to the called process") \
  X(INST_RCV_FLD,            28, InstLen::fix(kInstRcvFldLen),                                   1, "receives a passed field into register 1's field") \
  X(INST_RETURN,             30, InstLen::fix(kInstBareLen),                                     0, "returns from a GOSUB") \
  X(INST_RUN,                32, InstLen::fix(kInstRunLen),                                      0, "runs register 1's command text") \
  X(INST_TIMEOUT,            34, InstLen::fix(kInstTimeoutLen),                                  1, "sets the TIMEOUT target and its seconds") \
  X(INST_EXIT_COND,          36, InstLen::fix(kInstExitCondLen),                                 0, "ends the event point when the T/F code matches") \
  X(INST_BR_COND,            38, InstLen::fix(kInstBrCondLen),                                   1, "branches when the T/F code matches") \
  X(INST_INVOC,              40, InstLen::fix(kInstInvocLen),                                    0, "starts a process") \
  X(INST_END_PROC,           42, InstLen::fix(kInstBareLen),                                     0, "ends the process") \
  X(INST_LOGOUT,             44, InstLen::fix(kInstLogoutLen),                                   0, "ends the session or the program") \
  X(INST_TIMEOUT_CLR,        46, InstLen::fix(kInstBareLen),                                     0, "clears the TIMEOUT target") \
  X(INST_VFY,                48, InstLen::fix(kInstVfyLen),                                      1, "checks register 1's field against its definition") \
  X(INST_ABORT,              50, InstLen::fix(kInstAbortLen),                                    1, "raises a message number as a run-time error") \
  X(INST_CNST_1,             52, InstLen::fix(kInstCnstLen),                                     1, "address register 1 = a constant") \
  X(INST_CNST_2,             54, InstLen::fix(kInstCnstLen),                                     1, "address register 2 = a constant") \
  X(INST_CNST_3,             56, InstLen::fix(kInstCnstLen),                                     1, "address register 3 = a constant") \
  X(INST_CNST_4,             58, InstLen::fix(kInstCnstLen),                                     1, "address register 4 = a constant") \
  X(INST_IRA_1,              60, InstLen::fix(kInstIraLen),                                      1, "address register 1 = an IRA slot's address") \
  X(INST_IRA_2,              62, InstLen::fix(kInstIraLen),                                      1, "address register 2 = an IRA slot's address") \
  X(INST_IRA_3,              64, InstLen::fix(kInstIraLen),                                      1, "address register 3 = an IRA slot's address") \
  X(INST_IRA_4,              66, InstLen::fix(kInstIraLen),                                      1, "address register 4 = an IRA slot's address") \
  X(INST_IRA_OCC_1,          68, InstLen::fix(kInstIraOccLen),                                   1, "address register 1 = an occurrence in an IRA slot") \
  X(INST_IRA_OCC_2,          70, InstLen::fix(kInstIraOccLen),                                   1, "address register 2 = an occurrence in an IRA slot") \
  X(INST_IRA_OCC_3,          72, InstLen::fix(kInstIraOccLen),                                   1, "address register 3 = an occurrence in an IRA slot") \
  X(INST_IRA_OCC_4,          74, InstLen::fix(kInstIraOccLen),                                   1, "address register 4 = an occurrence in an IRA slot") \
  X(INST_OCC_PD,             76, InstLen::fix(kInstOccLen),                                      1, "steps a register to a packed subscript's occurrence") \
  X(INST_OCC_BIN,            78, InstLen::fix(kInstOccLen),                                      1, "steps a register to a binary subscript's occurrence") \
  X(INST_TFC,                80, InstLen::fix(kInstTfLen),                                       1, "branches when the T/F mask leaves its pattern") \
  X(INST_TFU,                82, InstLen::fix(kInstTfLen),                                       1, "branches over a T/F group unconditionally") \
  X(INST_CNV_PD,             84, InstLen::fix(kInstCnvPdLen),                                    0, "register n's binary operand as a packed value") \
  X(INST_COMMIT,             86, InstLen::fix(kInstBareLen),                                     0, "commits the transaction") \
  X(INST_ROLLBACK,           88, InstLen::fix(kInstRollbackLen),                                 0, "rolls back to a savepoint or the transaction's start") \
  X(INST_SAVEPOINT,          90, InstLen::fix(kInstBareLen),                                     0, "sets a savepoint named by register 1") \
  X(INST_COMPARE_START,      92, InstLen::fix(kInstCompareStartLen),                             1, "empties the change list, sets the level false") \
  X(INST_CMPRS_BIN,          94, InstLen::fix(kInstCmprsBinLen),                                 0, "work area 2's word into register 1's binary field") \
  X(INST_PRIME_TF,           96, InstLen::fix(kInstPrimeTfLen),                                  0, "sets a T/F level to a value") \
  X(INST_PUSH,               98, InstLen::fix(kInstPushLen),                                     0, "pushes register 2's value on a named stack") \
  X(INST_POP,               100, InstLen::fix(kInstPushLen),                                     0, "pops a named stack's value into register 1") \
  X(INST_MOVE_FIX_VAR,      110, InstLen::fix(kInstMoveFixVarLen),                               0, "packed variable to fixed packed") \
  X(INST_COMPARE_FLD,       112, InstLen::fix(kInstCompareFldLen),                               1, "compares a field with its before-image into the change list") \
  X(INST_MOVE_CHAR,         114, InstLen::fix(kInstMoveCharLen),                                 0, "copies text from register 2 to register 1") \
  X(INST_MOVE_CHAR_PAD,     116, InstLen::fix(kInstMoveCharPadLen),                              0, "copies text and blank-fills the rest") \
  X(INST_MOVE_VAR_CHAR,     118, InstLen::fix(kInstMoveVarCharLen),                              0, "numeric text to packed variable") \
  X(INST_MOVE_VAR_FIX,      120, InstLen::fix(kInstMoveVarFixLen),                               0, "fixed packed to packed variable") \
  X(INST_MOVE_PD,           122, InstLen::fix(kInstMovePdLen),                                   0, "fixed packed to fixed packed of another length") \
  X(INST_MOVE_PD_SHFT,      124, InstLen::fix(kInstMovePdShftLen),                               0, "fixed packed to fixed packed, shifted") \
  X(INST_ORIG_ADJ,          126, InstLen::fix(kInstOrigAdjLen),                                  1, "moves a register from the record area into the before-image") \
  X(INST_MOVE_PD_CHAR,      128, InstLen::fix(kInstMovePdCharLen),                               0, "numeric text to a packed value in a work area") \
  X(INST_ORIG_COPY,         130, InstLen::fix(kInstOrigCopyLen),                                 0, "copies a stretch of the record to or from the before-image") \
  X(INST_MOVE_LOG,          132, InstLen::fix(kInstBareLen),                                     0, "logic to logic") \
  X(INST_MOVE_BIN_LOG,      134, InstLen::fix(kInstMoveBinLogLen),                               0, "logic to work area 2's word") \
  X(INST_MOVE_FIX_LOG,      136, InstLen::fix(kInstMoveFixLogLen),                               0, "logic to fixed packed") \
  X(INST_MOVE_VAR_LOG,      138, InstLen::fix(kInstBareLen),                                     0, "logic to packed variable") \
  X(INST_SCAN_TST,          140, InstLen::fix(kInstScanTstLen),                                  1, "branches when address registers 1 and 2 differ") \
  X(INST_LOG_TO_ALP,        142, InstLen::fix(kInstBareLen),                                     0, "logic to text") \
  X(INST_FMT_ALP,           144, InstLen::var(kLenFmtAlp, FMT_ALP_OFF_MASK),                     0, "a work area's text under a mask into register 1") \
  X(INST_NUM_TO_ALP,        146, InstLen::var(kLenNumToAlp, NUM_TO_ALP_OFF_MASK),                0, "a number as text under a picture") \
  X(INST_ALP_TO_BIN,        148, InstLen::fix(kInstAlpToBinLen),                                 0, "numeric text to work area 2's word") \
  X(INST_BIN_TO_LOG,        150, InstLen::fix(kInstBinToLogLen),                                 0, "binary to logic") \
  X(INST_LD_LEN1,           152, InstLen::fix(kInstLdLenLen),                                    0, "length register 1 = an immediate length") \
  X(INST_LD_LEN2,           154, InstLen::fix(kInstLdLenLen),                                    0, "length register 2 = an immediate length") \
  X(INST_LD_LEN3,           156, InstLen::fix(kInstLdLenLen),                                    0, "length register 3 = an immediate length") \
  X(INST_LD_LEN4,           158, InstLen::fix(kInstLdLenLen),                                    0, "length register 4 = an immediate length") \
  X(INST_LD_LEN_PD_VAR1,    160, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 1 = a packed field's value") \
  X(INST_LD_LEN_PD_VAR2,    162, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 2 = a packed field's value") \
  X(INST_LD_LEN_PD_VAR3,    164, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 3 = a packed field's value") \
  X(INST_LD_LEN_PD_VAR4,    166, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 4 = a packed field's value") \
  X(INST_LD_LEN_BIN1,       168, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 1 = a binary field's value") \
  X(INST_LD_LEN_BIN2,       170, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 2 = a binary field's value") \
  X(INST_LD_LEN_BIN3,       172, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 3 = a binary field's value") \
  X(INST_LD_LEN_BIN4,       174, InstLen::fix(kInstLdLenVarLen),                                 1, "length register 4 = a binary field's value") \
  X(INST_SET_IF_NULL,       176, InstLen::fix(kInstSetIfNullLen),                                1, "sets the destination's null value when the source is null") \
  X(INST_ALP_TO_LOG,        180, InstLen::fix(kInstBareLen),                                     0, "text to logic") \
  X(INST_ALP_TO_ALP,        182, InstLen::var(kLenAlpToAlp, ALP_TO_ALP_OFF_MASK),                0, "register 1's text reformatted in place") \
  X(INST_IRA_SUM,           184, InstLen::fix(kInstIraSumLen),                                   0, "register n = a summary entry") \
  X(INST_IRA_BUCKET,        186, InstLen::fix(kInstIraBucketLen),                                0, "register n = a bucket of its summary entry") \
  X(INST_IRA_SCAN,          188, InstLen::fix(kInstIraScanLen),                                  0, "register n = a place in the active scan's record") \
  X(INST_GETPROP,           190, InstLen::fix(kInstGetPropLen),                                  1, "reads an object property into register 1's field") \
  X(INST_PUTPROP,           192, InstLen::fix(kInstGetPropLen),                                  1, "stores register 1's field as an object property") \
  X(INST_DELPROP,           198, InstLen::fix(kInstMovePropLen),                                 1, "deletes an object's property") \
  X(INST_SET_DATE,          200, InstLen::word(SET_DATE_OFF_MSK, SET_DATE_OFF_LEN),              1, "sets register 1's date") \
  X(INST_DATE_TO_PD,        202, InstLen::word(CNV_DATE_OFF_MSK, DATE_OFF_LEN),                  1, "date to packed") \
  X(INST_DATE_ADD_MM,       204, InstLen::word(DATE_ADD_OFF_MSK, DATE_OFF_LEN),                  1, "adds months to a date") \
  X(INST_DATE_ADD_DD,       206, InstLen::word(DATE_ADD_OFF_MSK, DATE_OFF_LEN),                  1, "adds days to a date") \
  X(INST_DATE_ADD_TH,       208, InstLen::word(DATE_ADD_OFF_MSK, DATE_OFF_LEN),                  1, "adds thousandths to a date") \
  X(INST_DATE_TO_LOG,       210, InstLen::word(CNV_DATE_OFF_MSK, DATE_OFF_LEN),                  1, "date to logic") \
  X(INST_NUM_TO_DATE,       212, InstLen::word(NUM_TO_DATE_OFF_MSK, DATE_OFF_LEN),               1, "number to date") \
  X(INST_DATE_BTW_MM,       214, InstLen::word(DATE_BTW_OFF_MSK, DATE_OFF_LEN),                  1, "months between two dates") \
  X(INST_DATE_BTW_DD,       216, InstLen::word(DATE_BTW_OFF_MSK, DATE_OFF_LEN),                  1, "days between two dates") \
  X(INST_ALP_TO_DATE,       218, InstLen::word(ALP_TO_DATE_OFF_MSK, DATE_OFF_LEN),               1, "text to date") \
  X(INST_LOG_TO_DATE,       220, InstLen::word(CNV_DATE_OFF_MSK, DATE_OFF_LEN),                  1, "logic to date") \
  X(INST_DATE_TO_DATE,      222, InstLen::word(DATE_TO_DATE_OFF_MSK, DATE_OFF_LEN),              1, "date to date of another mask") \
  X(INST_DATE_BTW_TH,       224, InstLen::word(DATE_BTW_OFF_MSK, DATE_OFF_LEN),                  1, "thousandths between two dates") \
  X(INST_SET_DAY,           226, InstLen::word(SET_DAY_OFF_MSK, DATE_OFF_LEN),                   1, "a date's day name into register 1's text") \
  X(INST_SET_MNTH,          228, InstLen::word(SET_DAY_OFF_MSK, DATE_OFF_LEN),                   1, "a date's month name into register 1's text") \
  X(INST_DATE_TO_ALP,       230, InstLen::word(CNV_DATE_OFF_MSK, DATE_OFF_LEN),                  1, "date to text") \
  X(INST_REFRESH,           242, InstLen::fix(kInstImgMsgLen),                                   1, "refreshes the image with a text") \
  X(INST_WDGT_ENABLE,       244, InstLen::fix(kInstWdgtEnableLen),                               0, "enables or disables widgets by name prefix") \
  X(INST_BROWSE,            246, InstLen::var(kLenBrowse, BROWSE_OFF_SEGS),                      0, "browses a field's values") \
  X(INST_APPEND,            250, InstLen::fix(kInstAppendLen),                                   0, "appends register 2's text to register 1's") \
  X(INST_APPENDFIX,         252, InstLen::fix(kInstAppendLen),                                   0, "appends register 2's text to register 1's fixed field") \
  X(INST_MOVEPROP,          254, InstLen::fix(kInstMovePropLen),                                 1, "moves an object's property to a new object name") \
  X(INST_COMP_XPND_FIX_VAR, 272, InstLen::fix(kInstCompXpndMixedLen),                            0, "fixed and variable packed to a common scale") \
  X(INST_COMP_XPND_VAR_FIX, 276, InstLen::fix(kInstCompXpndMixedLen),                            0, "variable and fixed packed to a common scale") \
  X(INST_COMP_XPND_VAR_VAR, 278, InstLen::fix(kInstCompXpndVarVarLen),                           0, "two packed variables to a common scale") \
  X(INST_UNXPND,            300, InstLen::fix(kInstUnxpndLen),                                   0, "work area 1 back into register 1's field") \
  X(INST_RND_UINT32B,       380, InstLen::fix(kInstRndUint32bLen),                               0, "work area 2's word divided with rounding") \
  X(INST_SET_TEMP,          406, InstLen::fix(kInstSetTempLen),                                  0, "moves a substring") \
  X(INST_TOKEN_TO_ALP,      410, InstLen::fix(kInstTokenToAlpLen),                               1, "a token to its text") \
  X(INST_SET_BIN_TO_PD,     414, InstLen::fix(kInstSetBinToPdLen),                               0, "binary to packed") \
  X(INST_SET_PD_TO_BIN,     416, InstLen::fix(kInstSetPdToBinLen),                               0, "packed to binary") \
  X(INST_SET_BIN_TO_BIN,    418, InstLen::fix(kInstSetBinToBinLen),                              0, "binary to binary") \
  X(INST_COMP_XPND_FIX_FIX, 422, InstLen::fix(kInstCompXpndFixFixLen),                           0, "two fixed packed values to a common scale") \
  X(INST_PD_TO_LOG,         424, InstLen::fix(kInstPdToLogLen),                                  0, "packed to logic") \
  X(INST_TRAP,              450, InstLen::fix(kInstBareLen),                                     0, "stops in the debugger unless disabled") \
  X(INST_STEP,              452, InstLen::fix(kInstBareLen),                                     0, "a debugger step (never built)") \
  X(INST_BREAK,             454, InstLen::fix(kInstBareLen),                                     0, "a debugger break (never built)") \
  X(INST_USE_CC,            456, InstLen::fix(kInstUseCcLen),                                    1, "the query constraint of the next read loop") \
  X(INST_COPY,              460, InstLen::fix(kInstCopyLen),                                     1, "starts the code of a statement library") \
  X(INST_END_COPY,          462, InstLen::fix(kInstBareLen),                                     0, "ends the code of a statement library") \
  X(INST_BNB,               464, InstLen::fix(kInstBnbLen),                                      1, "continues at the next instruction block") \
  X(INST_NOP,               466, InstLen::fix(kInstBareLen),                                     0, "does nothing") \
  X(INST_GHOST,             468, InstLen::fix(kInstBareLen),                                     0, "does nothing in place of a removed instruction") \
  X(INST_PRINT,             470, InstLen::fix(kInstPrintLen),                                    0, "prints register 1's text") \
  X(INST_IF_STR_JUST,       498, InstLen::fix(kInstIfStrJustLen),                                0, "compares two texts without outer blanks") \
  X(INST_CHK_TF,            500, InstLen::fix(kInstChkTfLen),                                    1, "the guard of AND and OR") \
  X(INST_IF_IN,             502, InstLen::fix(kInstIfPatternLen),                                0, "tests text with an IN pattern") \
  X(INST_IF_STR_EQ,         504, InstLen::fix(kInstIfStrEqLen),                                  0, "compares two texts over their common length") \
  X(INST_IF_STR_REST,       506, InstLen::fix(kInstIfStrRestLen),                                0, "compares the rest of the longer text with blanks") \
  X(INST_IF_BIN,            508, InstLen::fix(kInstIfBinLen),                                    0, "compares two binary integers") \
  X(INST_IF_PD,             510, InstLen::fix(kInstIfPdLen),                                     0, "compares work areas 1 and 2 as packed values") \
  X(INST_IF_EX,             512, InstLen::fix(kInstIfPatternLen),                                0, "tests text with an EX pattern") \
  X(INST_IF_DAT,            516, InstLen::var(kLenIfDat, IF_DAT_OFF_MASKS),                      1, "compares two dates") \
  X(INST_IF_REGEX_NOCASE,   520, InstLen::fix(kInstIfPatternLen),                                0, "tests text against a regular expression ignoring case") \
  X(INST_IF_REGEX,          522, InstLen::fix(kInstIfPatternLen),                                0, "tests text against a regular expression") \
  X(INST_BEG_AT,            550, InstLen::var(kLenBegAt, kInstBegAtLen),                         1, "sets the start key of the next read-next") \
  X(INST_END_AT,            552, InstLen::var(kLenBegAt, kInstBegAtLen),                         1, "sets the end key of the next read-next") \
  X(INST_READNEXT,          554, InstLen::map(kInstReadNextLen, READNEXT_OFF_MAP_LEN),           1, "reads the next record") \
  X(INST_BEG_READ_START,    556, InstLen::map(kInstBegReadStartLen, BEG_READ_START_OFF_MAP_LEN), 1, "attaches a read loop's handle") \
  X(INST_BEG_READ,          558, InstLen::map(kInstBegReadLen, BEG_READ_OFF_MAP_LEN),            1, "reads a read loop's next record") \
  X(INST_END_READ,          560, InstLen::map(kInstEndReadLen, END_READ_OFF_MAP_LEN),            1, "goes back to the read loop's BEG READ") \
  X(INST_READ,              562, InstLen::map(kInstReadLen, READ_OFF_MAP_LEN),                   1, "reads a record by key") \
  X(INST_WRITE,             564, InstLen::map(kInstWriteLen, WRITE_OFF_MAP_LEN),                 1, "writes a new record") \
  X(INST_REWRITE,           566, InstLen::map(kInstWriteLen, WRITE_OFF_MAP_LEN),                 1, "rewrites a record") \
  X(INST_DELETE,            568, InstLen::fix(kInstDeleteLen),                                   1, "deletes a record") \
  X(INST_CREATE,            570, InstLen::fix(kInstCreateLen),                                   1, "creates a file") \
  X(INST_SCRATCH,           572, InstLen::fix(kInstScratchLen),                                  1, "empties a file") \
  X(INST_OPEN,              574, InstLen::fix(kInstOpenLen),                                     1, "opens a file") \
  X(INST_CLOSE,             576, InstLen::fix(kInstCloseLen),                                    1, "closes a file") \
  X(INST_IF_EXIST,          578, InstLen::fix(kInstIfExistLen),                                  1, "T/F true when the file exists") \
  X(INST_SCAN,              580, InstLen::fix(kInstScanLen),                                     1, "registers a scan") \
  X(INST_SELECT,            582, InstLen::fix(kInstSelectLen),                                   1, "selects the principal file's key") \
  X(INST_AT_FIELD_0,        600, InstLen::fix(kInstImgPosLen),                                   0, "moves to a field") \
  X(INST_AT_FIELD_1,        602, InstLen::fix(kInstImgPosLen),                                   0, "moves to a field, one index") \
  X(INST_AT_FIELD_2,        604, InstLen::fix(kInstImgPosLen),                                   0, "moves to a field, two indexes") \
  X(INST_AT_FIELD_3,        606, InstLen::fix(kInstImgPosLen),                                   0, "moves to a field, three indexes") \
  X(INST_AT_FIELD_4,        608, InstLen::fix(kInstImgPosLen),                                   0, "moves to a field, four indexes") \
  X(INST_POSITION_0,        610, InstLen::fix(kInstImgPosLen),                                   0, "positions on a field") \
  X(INST_POSITION_4,        612, InstLen::fix(kInstImgPosLen),                                   0, "positions on a field, four indexes") \
  X(INST_CHR_VAR,           614, InstLen::fix(kInstChrVarLen),                                   0, "sets the display attributes of a field's occurrence") \
  X(INST_CHR_ALL,           616, InstLen::fix(kInstChrAllLen),                                   0, "sets the display attributes of every item") \
  X(INST_CHR_DEF,           618, InstLen::fix(kInstChrDefLen),                                   0, "sets the display attributes of a named field") \
  X(INST_DSPL_VAR,          620, InstLen::fix(kInstDsplVarLen),                                  0, "displays or blanks a field's occurrence") \
  X(INST_DSPL_ALL,          622, InstLen::fix(kInstDsplAllLen),                                  0, "displays or blanks every item") \
  X(INST_DSPL_DEF,          624, InstLen::fix(kInstDsplDefLen),                                  0, "displays or blanks a named field") \
  X(INST_MSG_TMP,           626, InstLen::fix(kInstImgMsgLen),                                   0, "shows register 1's text as a message") \
  X(INST_MSG_CNST,          628, InstLen::fix(kInstImgMsgLen),                                   1, "shows a constant text as a message") \
  X(INST_LD_REG_1,          630, InstLen::fix(kInstLdRegLen),                                    0, "address register 1 = an immediate value") \
  X(INST_LD_REG_2,          632, InstLen::fix(kInstLdRegLen),                                    0, "address register 2 = an immediate value") \
  X(INST_LD_REG_3,          634, InstLen::fix(kInstLdRegLen),                                    0, "address register 3 = an immediate value") \
  X(INST_LD_REG_4,          636, InstLen::fix(kInstLdRegLen),                                    0, "address register 4 = an immediate value") \
  X(INST_DEF_ADD_APP,       638, InstLen::fix(kInstBareLen),                                     0, "DEFINE: adds an application's dynamic items") \
  X(INST_DEF_DETACH,        640, InstLen::fix(kInstDefLen),                                      0, "DEFINE: a detached dynamic item") \
  X(INST_DEF_ATTACH,        642, InstLen::fix(kInstDefLen),                                      1, "DEFINE: an attached dynamic item") \
  X(INST_UNDEF,             644, InstLen::fix(kInstUndefLen),                                    0, "UNDEFINE: removes dynamic items") \
  X(INST_POSITION_2,        646, InstLen::fix(kInstImgPosLen),                                   0, "positions on a field, two indexes") \
  X(INST_POSITION_3,        648, InstLen::fix(kInstImgPosLen),                                   0, "positions on a field, three indexes") \
  X(INST_OFFSET_REG,        650, InstLen::fix(kInstOffsetRegLen),                                0, "adds an offset to register n") \
  X(INST_COPY_SEG,          652, InstLen::fix(kInstCopySegLen),                                  0, "one segment of a group move") \
  X(INST_RESET_CALC_STACK,  700, InstLen::fix(kInstBareLen),                                     0, "empties the CALC operand stack") \
  X(INST_CALC_OPRND,        702, InstLen::fix(kInstCalcLen),                                     0, "pushes a CALC operand") \
  X(INST_CALC_2_OPS,        704, InstLen::fix(kInstCalcLen),                                     0, "applies a CALC operator to the top two entries") \
  X(INST_CALC_NEG,          706, InstLen::fix(kInstCalcLen),                                     0, "negates the top CALC entry") \
  X(INST_CALC_EQ,           708, InstLen::fix(kInstCalcLen),                                     0, "stores the CALC result") \
  X(INST_COMPUTE_OPRND,     710, InstLen::fix(kInstComputeOprndLen),                             0, "loads a COMPUTE operand from register 1 or 2") \
  X(INST_CALC_FN,           712, InstLen::fix(kInstCalcLen),                                     0, "applies a CALC function") \
  X(INST_ALTER_ELEM,        714, InstLen::fix(kInstCalcLen),                                     0, "alters a CALC stack entry") \
  X(INST_BIN_MATH,          720, InstLen::fix(kInstComputeEvalLen),                              0, "binary arithmetic in the work areas") \
  X(INST_BIN_EQ,            722, InstLen::fix(kInstComputeEvalLen),                              0, "stores a binary result") \
  X(INST_PD_HASH_ADD,       724, InstLen::fix(kInstComputeEvalLen),                              0, "adds to a packed hash total") \
  X(INST_PD_HASH_SUB,       726, InstLen::fix(kInstComputeEvalLen),                              0, "subtracts from a packed hash total") \
  X(INST_PD_ADD,            728, InstLen::fix(kInstComputeEvalLen),                              0, "packed add") \
  X(INST_PD_SUB,            730, InstLen::fix(kInstComputeEvalLen),                              0, "packed subtract") \
  X(INST_PD_MUL,            732, InstLen::fix(kInstComputeEvalLen),                              0, "packed multiply") \
  X(INST_PD_DIV,            734, InstLen::fix(kInstComputeEvalLen),                              0, "packed divide") \
  X(INST_PD_EQ,             736, InstLen::fix(kInstComputeEvalLen),                              0, "stores a packed result") \
  X(INST_CNV_SRC,           738, InstLen::fix(kInstCnvSrcLen),                                   0, "register 2's numeric text into work area 2 as packed") \
  X(INST_BIN_PD_EQ,         740, InstLen::fix(kInstComputeEvalLen),                              0, "stores a packed result into a binary field") \
  X(INST_UNPACK_FLD,        742, InstLen::fix(kInstUnpackFldLen),                                1, "unpacks a field into the unpack list") \
  X(INST_CNV_TEXT,          750, InstLen::fix(kInstCnvTextLen),                                  1, "converts text through a conversion block") \
  X(INST_CNV_BIN_N_A,       752, InstLen::fix(kInstCnvBinNALen),                                 0, "a code to its text through a conversion block") \
  X(INST_CNV_BIN_A_N,       754, InstLen::fix(kInstCnvBinANLen),                                 1, "a number as a 1-, 2- or 4-byte binary code") \
  X(INST_READPREV,          782, InstLen::map(kInstReadNextLen, READNEXT_OFF_MAP_LEN),           1, "reads the previous record") \
  X(INST_RCV_REC,           784, InstLen::fix(kInstRcvRecLen),                                   1, "receives a passed record into register 1's area")

// clang-format on

#define INST_ENUM_ROW(name, value, len, reloc, meaning) name = value,
enum InstOp : uint16_t { INST_LIST(INST_ENUM_ROW) };
#undef INST_ENUM_ROW

// ---------------------------------------------------------------- operand layouts

// INST_BNB: continuation to the next block (always fits: it starts at an
// offset of at most kInstBlockUsable).
enum InstBnb : int {
  BNB_OFF_NEXT = 4,  // inst_addr of the next block's first instruction (block + 1, offset 0)
  kInstBnbLen = 8,
};
static_assert(kInstBlockUsable + kInstBnbLen <= kInstBlockSize);
// Writes a BNB at `at` (an offset of at most kInstBlockUsable in block
// `block`) leading to offset 0 of block + 1.
inline void bnb_put(uint8_t* at, uint16_t block) {
  put_le16(at + INST_OFF_OP, INST_BNB);
  at[INST_OFF_FLAGS] = 0;
  at[INST_OFF_RSV] = 0;
  inst_addr_put(at + BNB_OFF_NEXT, InstAddr{uint16_t(block + 1), 0});
}

// INST_GOTO: an unconditional branch.
enum InstGoto : int {
  GOTO_OFF_TARGET = 4,  // inst_addr
  kInstGotoLen = 8,
};

// INST_TFC and INST_TFU: the T/F branches that guard a group of
// statements. INST_TFC jumps to its target when the T/F mask has a bit its
// pattern does not allow ((mask | pattern) != pattern) and falls through
// otherwise; INST_TFU always jumps (its pattern is not read).
enum InstTf : int {
  TF_OFF_TARGET = 4,   // inst_addr
  TF_OFF_PATTERN = 8,  // u32 allowed pattern, two bits a column, the first column highest
  kInstTfLen = 12,
};

// INST_GOSUB: a call of a label's routine.
enum InstGosub : int {
  GOSUB_OFF_TARGET = 4,  // inst_addr of the routine
  GOSUB_OFF_RETURN = 8,  // inst_addr that follows the GOSUB
  GOSUB_OFF_TF = 12,     // u32 T/F level
  kInstGosubLen = 16,
};

// ---------------------------------------------------------------- miscellaneous instructions
//
// INST_TRAP, INST_STEP, INST_BREAK, INST_END_COPY, INST_NOP and INST_GHOST
// are the header alone (kInstBareLen); no builder emits STEP or BREAK.

// INST_COPY: the marker before the code of a statement library.
enum InstCopy : int {
  COPY_OFF_END = 4,   // inst_addr after the END COPY (relocated; no handler reads it)
  COPY_OFF_KIND = 8,  // u32 kCopyKind
  kInstCopyLen = 12,
};
inline constexpr uint32_t kCopyKind = 6;

// INST_PRINT: register 1 the text, length registers 2, 3 and 4 the image
// header's value, its columns and its rows.
enum InstPrint : int {
  PRINT_OFF_LEN = 4,  // u32 length of the printed field
  kInstPrintLen = 8,
};

// INST_VFY: checks register 1's field against its definition and sets the
// level. The builder writes the fields in this order; the token group of a
// coded field is loaded by the relocating handler into a slot of its own.
enum InstVfy : int {
  VFY_OFF_LEVEL = 4,    // u32 T/F level (the range comparisons' and the result's)
  VFY_OFF_LEN = 8,      // u16 field length
  VFY_OFF_CODED = 10,   // u8 1: a binary field whose values are tokens
  VFY_OFF_TYPE = 11,    // u8 element type
  VFY_OFF_AP = 12,      // 3 application of the token list (coded fields only)
  VFY_OFF_NAME = 15,    // 22 field name of the token list (coded fields only)
  VFY_OFF_ACTION = 37,  // u8 failure action: 1 warning, 2 error, 3 cancel
  VFY_OFF_DIGITS = 38,  // u8 digits, or a date's first (high) part
  VFY_OFF_DEC = 39,     // u8 decimals, or a date's last (low) part
  VFY_OFF_RANGE = 40,   // u8 1: range comparisons precede; their level must read true
  VFY_OFF_ORDINAL = 41, // u8 the date mask holds a day of the year
  VFY_OFF_H24 = 42,     // u8 the date mask has no AM/PM
  VFY_OFF_MASK_LEN = 43,  // u8 length of the compiled date mask
  VFY_OFF_GROUP = 44,   // u32 0: the group is looked up at each run, never kept here
  VFY_OFF_TEXT = 48,    // 32 the field's name for the failure texts, NUL after its last non-blank
  VFY_OFF_MASK = 80,    // kVfyMaskLen the compiled date mask (date types)
  kInstVfyLen = 136,
};
inline constexpr size_t kVfyTextLen = 30;
inline constexpr size_t kVfyMaskLen = 56;
// Failure actions.
enum : uint8_t { kVfyWarn = 1, kVfyError = 2, kVfyCancel = 3 };

static_assert(kInstCopyLen == inst_round(COPY_OFF_KIND + 4));
static_assert(kInstPrintLen == inst_round(PRINT_OFF_LEN + 4));
static_assert(VFY_OFF_NAME + 22 == VFY_OFF_ACTION && VFY_OFF_GROUP % 4 == 0);
static_assert(VFY_OFF_TEXT + kVfyTextLen + 1 <= size_t(VFY_OFF_MASK));
static_assert(VFY_OFF_MASK + kVfyMaskLen == size_t(kInstVfyLen));

// ---------------------------------------------------------------- register loads
//
// The loads of the four address and length registers. Register n is 1 to 4:
// in the opcode (INST_CNST_n, INST_IRA_n, INST_IRA_OCC_n, INST_LD_LEN*n:
// the opcode less the first one's, halved, plus 1) or in a u8 operand.
// IRA-slot operands keep their slot number when the instruction is
// relocated: the handler reads the module's IRA table each time it runs, so
// a moved area is seen at once. Builders write the lengths below; the
// allocator rounds them to 4.

// INST_CNST_1..4: register n = the constant's address (relocated).
enum InstCnst : int {
  CNST_OFF_REF = 4,  // u32 constant reference
  kInstCnstLen = 8,
};

// INST_IRA_1..4: register n = the address in the IRA slot.
enum InstIra : int {
  IRA_OFF_SLOT = 4,  // u32 IRA slot (data-layout number)
  kInstIraLen = 8,
};

// INST_IRA_OCC_1..4: register n = slot address + (occurrence - 1) x size.
enum InstIraOcc : int {
  IRA_OCC_OFF_SLOT = 4,  // u32 IRA slot
  IRA_OCC_OFF_SIZE = 8,  // u32 element size
  IRA_OCC_OFF_OCC = 12,  // u16 occurrence, from 1
  kInstIraOccLen = 16,
};

// INST_OCC_PD (packed variable subscript) and INST_OCC_BIN (signed 32-bit
// subscript): register n, already at occurrence 1, steps to the subscript's
// occurrence.
enum InstOcc : int {
  OCC_OFF_SLOT = 4,  // u32 IRA slot of the subscript field
  OCC_OFF_SIZE = 8,  // u32 element size
  OCC_OFF_MAX = 12,  // u16 maximum occurrence, 0 = no maximum
  OCC_OFF_REG = 14,  // u8 register
  kInstOccLen = 16,
};

// INST_IRA_SUM: register n = summary table + index x kSumEntrySize.
enum InstIraSum : int {
  IRA_SUM_OFF_INDEX = 4,  // u32 summary index
  IRA_SUM_OFF_REG = 8,    // u8 register
  kInstIraSumLen = 12,
};
inline constexpr uint32_t kSumEntrySize = 28;   // one summary entry (and one accumulator step)
inline constexpr uint32_t kSumBucketSize = 9;   // 8-byte packed value and its scale

// INST_IRA_BUCKET: register n, at a summary entry, becomes one of its buckets.
enum InstIraBucket : int {
  IRA_BUCKET_OFF_REG = 4,  // u8 register
  kInstIraBucketLen = 8,
};

// INST_IRA_SCAN: register n = the active scan's record area + offset.
enum InstIraScan : int {
  IRA_SCAN_OFF_REG = 4,  // u8 register
  IRA_SCAN_OFF_OFF = 6,  // u16 offset in the scan record
  kInstIraScanLen = 8,
};

// INST_LD_LEN1..4: length register n = the immediate length.
enum InstLdLen : int {
  LD_LEN_OFF_LEN = 4,  // u16 length
  kInstLdLenLen = 8,
};

// INST_LD_LEN_PD_VAR1..4 (packed variable) and INST_LD_LEN_BIN1..4 (signed
// 32-bit): length register n = the length field's value, checked.
enum InstLdLenVar : int {
  LD_LENV_OFF_SLOT = 4,  // u32 IRA slot of the length field
  LD_LENV_OFF_MIN = 8,   // u16 minimum
  LD_LENV_OFF_MAX = 10,  // u16 maximum, 0 = none
  kInstLdLenVarLen = 12,
};

// INST_OFFSET_REG: register n += offset.
enum InstOffsetReg : int {
  OFFSET_REG_OFF_OFF = 4,  // u32 offset
  OFFSET_REG_OFF_REG = 8,  // u8 register
  kInstOffsetRegLen = 12,
};

// INST_ORIG_ADJ: register n moves from the record area into the PCF
// before-image.
enum InstOrigAdj : int {
  ORIG_ADJ_OFF_SLOT = 4,  // u32 IRA slot of the record area
  ORIG_ADJ_OFF_REG = 8,   // u8 register
  kInstOrigAdjLen = 12,
};

// INST_ORIG_COPY: a stretch of the record to or from the before-image.
enum InstOrigCopy : int {
  ORIG_COPY_OFF_LEN = 4,   // u32 length
  ORIG_COPY_OFF_OFF = 8,   // u32 offset in the record
  ORIG_COPY_OFF_REG = 12,  // u8 register addressing the record
  ORIG_COPY_OFF_DIR = 13,  // u8 0: before-image into the record; else the record into the before-image
  kInstOrigCopyLen = 16,
};

// INST_CNV_PD: register n's binary operand becomes a 16-byte packed value
// in work area n.
enum InstCnvPd : int {
  CNV_PD_OFF_SIGNED = 4,  // u8 1 signed, 0 unsigned
  CNV_PD_OFF_SIZE = 5,    // u8 1, 2 or 4
  CNV_PD_OFF_REG = 6,     // u8 register
  kInstCnvPdLen = 8,
};

// INST_PUSH and INST_POP: a named stack of values. PUSH copies register 2
// (value length bytes) onto the stack; POP copies the last value into
// register 1 and sets the level true, or sets it false when the stack is
// empty. The word at 10 is 0 as compiled and not read.
enum InstPushPop : int {
  PUSH_OFF_LEVEL = 4,   // u32 T/F level (POP)
  PUSH_OFF_LEN = 8,     // u16 value length
  PUSH_OFF_REF = 10,    // u32 stack reference, 0
  PUSH_OFF_AP = 14,     // 3 application id of the stack
  PUSH_OFF_NAME = 17,   // 22 stack name
  kInstPushLen = 40,
};
inline constexpr size_t kPushNameLen = 22;

// INST_LD_REG_1..4: register n's 32-bit immediate.
enum InstLdReg : int {
  LD_REG_OFF_VALUE = 4,  // i32 value
  kInstLdRegLen = 8,
};

// INST_SET_ADDR_LEN: the length of register n's operand.
enum InstSetAddrLen : int {
  SET_ADDR_LEN_OFF_REG = 4,  // u8 register
  SET_ADDR_LEN_OFF_LEN = 5,  // u8 length
  kInstSetAddrLenLen = 8,
};

static_assert(kInstCnstLen == inst_round(CNST_OFF_REF + 4));
static_assert(kInstIraLen == inst_round(IRA_OFF_SLOT + 4));
static_assert(kInstIraOccLen == inst_round(IRA_OCC_OFF_OCC + 2));
static_assert(kInstOccLen == inst_round(OCC_OFF_REG + 1));
static_assert(kInstIraSumLen == inst_round(IRA_SUM_OFF_REG + 1));
static_assert(kInstIraBucketLen == inst_round(IRA_BUCKET_OFF_REG + 1));
static_assert(kInstIraScanLen == inst_round(IRA_SCAN_OFF_OFF + 2));
static_assert(kInstLdLenLen == inst_round(LD_LEN_OFF_LEN + 2));
static_assert(kInstLdLenVarLen == inst_round(LD_LENV_OFF_MAX + 2));
static_assert(kInstOffsetRegLen == inst_round(OFFSET_REG_OFF_REG + 1));
static_assert(kInstOrigAdjLen == inst_round(ORIG_ADJ_OFF_REG + 1));
static_assert(kInstOrigCopyLen == inst_round(ORIG_COPY_OFF_DIR + 1));
static_assert(kInstCnvPdLen == inst_round(CNV_PD_OFF_REG + 1));
static_assert(PUSH_OFF_REF + 4 == PUSH_OFF_AP && PUSH_OFF_AP + 3 == PUSH_OFF_NAME);
static_assert(kInstPushLen == inst_round(PUSH_OFF_NAME + kPushNameLen));
static_assert(kInstLdRegLen == inst_round(LD_REG_OFF_VALUE + 4));
static_assert(kInstSetAddrLenLen == inst_round(SET_ADDR_LEN_OFF_LEN + 1));

// INST_OVERFLOW: sets (or, with block 65535, clears) the ON OVERFLOW target.
enum InstOverflow : int {
  OVERFLOW_OFF_TARGET = 4,  // inst_addr; block 65535 = none
  kInstOverflowLen = 8,
};

// INST_ABORT: raises its message number as a run-time error.
enum InstAbort : int {
  ABORT_OFF_MSG = 4,   // u32 message number
  ABORT_OFF_CNST = 8,  // constant reference, 0 = none (relocated, never read)
  kInstAbortLen = 12,
};

// Instructions of the header alone: INST_END, INST_END_STMT, INST_NOP,
// INST_GHOST (and INST_RETURN, INST_TRAP... of their families).
inline constexpr int kInstBareLen = 4;

static_assert(kInstBnbLen == inst_round(BNB_OFF_NEXT + kInstAddrSize));
static_assert(kInstGotoLen == inst_round(GOTO_OFF_TARGET + kInstAddrSize));
static_assert(kInstTfLen == inst_round(TF_OFF_PATTERN + 4));
static_assert(kInstGosubLen == inst_round(GOSUB_OFF_TF + 4));
static_assert(kInstOverflowLen == inst_round(OVERFLOW_OFF_TARGET + kInstAddrSize));
static_assert(kInstAbortLen == inst_round(ABORT_OFF_CNST + 4));
static_assert(kInstBareLen == kInstHeadSize);

// ---------------------------------------------------------------- moves, conversions and field instructions

// Register 1 addresses the destination (or left operand), register 2 the
// source (or right operand). Binary fields are little-endian; a packed
// variable is 8 bytes of packed digits and a scale byte.

// INST_MOVE_CHAR: copies n bytes from register 2 to register 1.
enum InstMoveChar : int {
  MOVE_CHAR_OFF_LEN = 4,  // u16 n
  kInstMoveCharLen = 8,
};
// INST_MOVE_CHAR_PAD: copies n bytes, then blank-fills pad bytes.
enum InstMoveCharPad : int {
  MOVE_CHAR_PAD_OFF_LEN = 4,  // u16 n
  MOVE_CHAR_PAD_OFF_PAD = 6,  // u16 pad
  kInstMoveCharPadLen = 8,
};
// INST_COPY_SEG: one segment of a group move. The length is a 32-bit word
// on both sides (builders write all four bytes).
enum InstCopySeg : int {
  COPY_SEG_OFF_LEN = 4,  // u32 length
  COPY_SEG_OFF_SRC = 8,  // u32 source offset; kCopySegBlank: blank fill
  COPY_SEG_OFF_DST = 12, // u32 destination offset
  kInstCopySegLen = 16,
};
inline constexpr uint32_t kCopySegBlank = 0xFFFFFFFFu;
// INST_MOVE_PD: fixed packed to fixed packed of another length.
enum InstMovePd : int {
  MOVE_PD_OFF_SRC_LEN = 4,  // u16
  MOVE_PD_OFF_DST_LEN = 6,  // u16
  kInstMovePdLen = 8,
};
// INST_MOVE_PD_SHFT: as INST_MOVE_PD, shifted first.
enum InstMovePdShft : int {
  MOVE_PD_SHFT_OFF_SRC_LEN = 4,  // u32
  MOVE_PD_SHFT_OFF_DST_LEN = 8,  // u32
  MOVE_PD_SHFT_OFF_SHIFT = 12,   // i32 decimal places (positive multiplies)
  kInstMovePdShftLen = 16,
};
// INST_MOVE_FIX_VAR: packed variable to fixed packed.
enum InstMoveFixVar : int {
  MOVE_FIX_VAR_OFF_DST_LEN = 4,    // u16
  MOVE_FIX_VAR_OFF_DST_SCALE = 6,  // u8
  kInstMoveFixVarLen = 8,
};
// INST_MOVE_VAR_FIX: fixed packed to packed variable.
enum InstMoveVarFix : int {
  MOVE_VAR_FIX_OFF_SRC_SCALE = 4,  // u8
  MOVE_VAR_FIX_OFF_SRC_LEN = 5,    // u8
  kInstMoveVarFixLen = 8,
};
// INST_MOVE_VAR_CHAR: numeric text to packed variable.
enum InstMoveVarChar : int {
  MOVE_VAR_CHAR_OFF_LEN = 4,  // u16 text length
  kInstMoveVarCharLen = 8,
};
// INST_MOVE_PD_CHAR: numeric text to a 16-byte packed value in a work area.
enum InstMovePdChar : int {
  MOVE_PD_CHAR_OFF_DST_SCALE = 4,  // u8
  MOVE_PD_CHAR_OFF_LEN = 6,        // u16 text length
  MOVE_PD_CHAR_OFF_WORK = 8,       // u8 work area 1 to 4
  kInstMovePdCharLen = 12,
};
// INST_MOVE_BIN_LOG: logic to the word of work area 2.
enum InstMoveBinLog : int {
  MOVE_BIN_LOG_OFF_FLAG = 4,   // u8 non-zero: true gives 10^scale (the builder writes the digits)
  MOVE_BIN_LOG_OFF_SCALE = 5,  // u8
  kInstMoveBinLogLen = 8,
};
// INST_MOVE_FIX_LOG: logic to fixed packed.
enum InstMoveFixLog : int {
  MOVE_FIX_LOG_OFF_DST_LEN = 4,  // u32
  MOVE_FIX_LOG_OFF_FLAG = 8,     // u32 non-zero: true gives one (the builder writes the digits)
  MOVE_FIX_LOG_OFF_SCALE = 12,   // u32
  kInstMoveFixLogLen = 16,
};
// INST_BIN_TO_LOG: binary to logic.
enum InstBinToLog : int {
  BIN_TO_LOG_OFF_SIZE = 4,  // u8 1, 2 or 4
  kInstBinToLogLen = 8,
};
// INST_ALP_TO_BIN: numeric text to the word of work area 2.
enum InstAlpToBin : int {
  ALP_TO_BIN_OFF_LEN = 4,     // u16 text length
  ALP_TO_BIN_OFF_DIGITS = 6,  // u8 integer digits
  ALP_TO_BIN_OFF_DEC = 7,     // u8 decimals
  ALP_TO_BIN_OFF_SIGNED = 8,  // u8
  kInstAlpToBinLen = 12,
};
// INST_CMPRS_BIN: the word of work area 2 into register 1's binary field.
enum InstCmprsBin : int {
  CMPRS_BIN_OFF_SIZE = 4,    // u8 1, 2 or 4
  CMPRS_BIN_OFF_SIGNED = 5,  // u8
  kInstCmprsBinLen = 8,
};
// INST_SET_IF_NULL: sets the destination's null value when the source
// holds its null value, and skips the rest of the statement.
enum InstSetIfNull : int {
  SET_IF_NULL_OFF_MOVE_LEN = 4,    // u16
  SET_IF_NULL_OFF_VALUE = 8,       // area reference of the value to set (null: register 3)
  SET_IF_NULL_OFF_VALUE_KIND = 12, // u8
  SET_IF_NULL_OFF_CMP_LEN = 14,    // u16
  SET_IF_NULL_OFF_NULL = 16,       // area reference of the null value (null: register 4)
  SET_IF_NULL_OFF_NULL_KIND = 20,  // u8
  SET_IF_NULL_OFF_SKIP = 24,       // inst_addr
  kInstSetIfNullLen = 28,
};
// INST_NUM_TO_ALP: a number as text under a picture, into the text of
// work area 1. Byte 4 is the source form: binary of 1, 2 or 4 bytes 1, 3
// or 5 unsigned and 2, 4 or 6 signed, packed 7, packed variable 8.
enum InstNumToAlp : int {
  NUM_TO_ALP_OFF_FORM = 4,      // u8
  NUM_TO_ALP_OFF_DIGITS = 5,    // u8
  NUM_TO_ALP_OFF_DEC = 6,       // u8
  NUM_TO_ALP_OFF_ANALYSIS = 7,  // 5 bytes: the picture's analysis (analysed again when run)
  NUM_TO_ALP_OFF_FIXED = 12,    // u8 1: the source is not a packed variable
  NUM_TO_ALP_OFF_SRC_LEN = 14,  // u16
  NUM_TO_ALP_OFF_MASK_LEN = 16, // u16
  NUM_TO_ALP_OFF_MASK = 18,     // the picture
};
constexpr uint32_t inst_num_to_alp_len(uint32_t mask_len) { return inst_round(19 + mask_len); }
// INST_FMT_ALP: the text of a work area (its length in length register 1)
// into register 1 under an alpha mask.
enum InstFmtAlp : int {
  FMT_ALP_OFF_DST_LEN = 4,   // u16
  FMT_ALP_OFF_WORK = 6,      // u8 work area 1 to 4 (the builder's conversion kind)
  FMT_ALP_OFF_FILL = 7,      // u8 fill character
  FMT_ALP_OFF_JUST = 9,      // u8 justification bits
  FMT_ALP_OFF_MASK_LEN = 10, // u16
  FMT_ALP_OFF_MASK = 12,
};
constexpr uint32_t inst_fmt_alp_len(uint32_t mask_len) { return inst_round(13 + mask_len); }
// INST_ALP_TO_ALP: register 1's text reformatted in place.
enum InstAlpToAlp : int {
  ALP_TO_ALP_OFF_LEN = 4,        // u16 destination length
  ALP_TO_ALP_OFF_WIDTH = 6,      // u16 source width
  ALP_TO_ALP_OFF_FILL = 8,       // u8
  ALP_TO_ALP_OFF_JUST = 10,      // u8 justification bits
  ALP_TO_ALP_OFF_MASK_LEN = 12,  // u16 (at most 60 characters used)
  ALP_TO_ALP_OFF_MASK = 14,
};
constexpr uint32_t inst_alp_to_alp_len(uint32_t mask_len) { return inst_round(15 + mask_len); }
// Instructions of the header alone: INST_MOVE_LOG, INST_MOVE_VAR_LOG,
// INST_ALP_TO_LOG, INST_LOG_TO_ALP (kInstBareLen).

// INST_APPEND and INST_APPENDFIX: register 2's text after register 1's.
enum InstAppend : int {
  APPEND_OFF_DST_LEN = 4,  // u16
  APPEND_OFF_SRC_LEN = 6,  // u16
  APPEND_OFF_SEP = 8,      // u16 separating blanks (APPENDFIX: hard blanks)
  kInstAppendLen = 12,
};
// INST_SET_TEMP: a substring move. Destination length at 4, source length
// at 6; length register 1 holds the destination start, 2 the source start
// (both from 1) and 3 the count.
enum InstSetTemp : int {
  SET_TEMP_OFF_DST_LEN = 4,  // u16
  SET_TEMP_OFF_SRC_LEN = 6,  // u16
  kInstSetTempLen = 8,
};
// INST_COMP_XPND_FIX_FIX: two fixed packed values to a common scale.
enum InstCompXpndFixFix : int {
  XPND_FF_OFF_LSCALE = 4,  // u8
  XPND_FF_OFF_RSCALE = 5,  // u8
  XPND_FF_OFF_LLEN = 6,    // u8
  XPND_FF_OFF_RLEN = 8,    // u8
  kInstCompXpndFixFixLen = 12,
};
// INST_COMP_XPND_VAR_VAR: two packed variables (scales in their last bytes).
enum InstCompXpndVarVar : int {
  XPND_VV_OFF_LLEN = 4,  // u16 length of the digits, the scale byte follows
  XPND_VV_OFF_RLEN = 6,  // u16
  kInstCompXpndVarVarLen = 8,
};
// INST_COMP_XPND_FIX_VAR (left fixed, right variable) and
// INST_COMP_XPND_VAR_FIX (left variable, right fixed).
enum InstCompXpndMixed : int {
  XPND_MX_OFF_VAR_LEN = 4,    // u16 length of the variable's digits
  XPND_MX_OFF_FIX_LEN = 6,    // u16
  XPND_MX_OFF_FIX_SCALE = 8,  // u16
  kInstCompXpndMixedLen = 12,
};
// INST_UNXPND: work area 1 back into register 1's field.
enum InstUnxpnd : int {
  UNXPND_OFF_DST_LEN = 4,  // u16
  kInstUnxpndLen = 8,
};
// INST_RND_UINT32B: the word of work area 2 divided with rounding.
enum InstRndUint32b : int {
  RND_UINT32B_OFF_DIVISOR = 4,  // u32
  kInstRndUint32bLen = 8,
};
// INST_SET_BIN_TO_PD.
enum InstSetBinToPd : int {
  BIN_TO_PD_OFF_SRC_SIZE = 4,    // u8 1, 2 or 4
  BIN_TO_PD_OFF_SRC_SIGNED = 6,  // u8
  BIN_TO_PD_OFF_SRC_SCALE = 8,   // u8
  BIN_TO_PD_OFF_DST_VAR = 10,    // u8 1: the destination is a packed variable
  BIN_TO_PD_OFF_DST_LEN = 12,    // u16 (a variable's includes its scale byte)
  BIN_TO_PD_OFF_DST_SCALE = 14,  // u8
  kInstSetBinToPdLen = 16,
};
// INST_SET_PD_TO_BIN.
enum InstSetPdToBin : int {
  PD_TO_BIN_OFF_DST_SIZE = 4,    // u8 1, 2 or 4
  PD_TO_BIN_OFF_DST_SIGNED = 6,  // u8
  PD_TO_BIN_OFF_DST_SCALE = 8,   // u8
  PD_TO_BIN_OFF_SRC_VAR = 10,    // u8 1: the source is a packed variable
  PD_TO_BIN_OFF_SRC_LEN = 12,    // u16 (a variable's includes its scale byte)
  PD_TO_BIN_OFF_SRC_SCALE = 14,  // u8 (fixed sources)
  kInstSetPdToBinLen = 16,
};
// INST_SET_BIN_TO_BIN.
enum InstSetBinToBin : int {
  BIN_TO_BIN_OFF_DST_SIZE = 4,
  BIN_TO_BIN_OFF_DST_SIGNED = 6,
  BIN_TO_BIN_OFF_DST_SCALE = 8,
  BIN_TO_BIN_OFF_SRC_SIZE = 10,
  BIN_TO_BIN_OFF_SRC_SIGNED = 12,
  BIN_TO_BIN_OFF_SRC_SCALE = 14,  // all u8
  kInstSetBinToBinLen = 16,
};
// INST_PD_TO_LOG: byte 5 is 1 for a packed variable source; byte 4 is then
// the length of its digits without the scale byte.
enum InstPdToLog : int {
  PD_TO_LOG_OFF_LEN = 4,    // u8
  PD_TO_LOG_OFF_VAR = 5,    // u8
  PD_TO_LOG_OFF_SCALE = 6,  // u8
  kInstPdToLogLen = 8,
};
// INST_TOKEN_TO_ALP: the group handle has its own word after the group
// name; 0 as compiled, set by the relocating handler.
enum InstTokenToAlp : int {
  TOKEN_TO_ALP_OFF_AP = 4,       // application id (3), then 0
  TOKEN_TO_ALP_OFF_NAME = 8,     // token group name (22)
  TOKEN_TO_ALP_OFF_GROUP = 30,   // u16 0: the group is looked up at each run, never kept here
  TOKEN_TO_ALP_OFF_SRC_LEN = 32, // u16 source size (1, 2, 4)
  TOKEN_TO_ALP_OFF_DST_LEN = 34, // u16
  kInstTokenToAlpLen = 36,
};
// The change list (IF DIFF) and the unpack list (UNPACK) are work files
// of the process. An instruction names one by the IRA slot of the file's
// handle area (data-layout kind 1, CFI_HDL_DLN of the declared file): the
// area holds the process runtime's file area (procrt/pidata.h), whose open
// handle the handler writes through. Slot 0 names no file: the handler
// then writes nothing (a module compiled before work files could be
// declared).
//
// INST_COMPARE_START: empties the change list and sets the level false.
enum InstCompareStart : int {
  COMPARE_START_OFF_LEVEL = 4,  // u32 T/F level
  COMPARE_START_OFF_LIST = 8,   // IRA slot of the change list
  kInstCompareStartLen = 12,
};
// Conversion block carried by the field-list instructions (foundation/
// cnv.h), compiled for the element; its display length (ext_len) is the
// limit of the value's text: kFldChangeTextLen for COMPARE_FLD,
// kFldUnpackTextLen for UNPACK_FLD.
inline constexpr int kInstCnvBlockLen = 200;
// INST_COMPARE_FLD: the words copied into the change record are the
// occurrence at 268 and the element's record offset at 270.
enum InstCompareFld : int {
  COMPARE_FLD_OFF_LEVEL = 4,   // u32 T/F level
  COMPARE_FLD_OFF_LIST = 8,    // IRA slot of the change list
  COMPARE_FLD_OFF_LEN = 12,    // u32 compare length
  COMPARE_FLD_OFF_NAME = 16,   // field name (22)
  COMPARE_FLD_OFF_DESC = 38,   // description (30)
  COMPARE_FLD_OFF_CNV = 68,    // conversion block (200)
  COMPARE_FLD_OFF_OCC = 268,   // u16 occurrence
  COMPARE_FLD_OFF_OFFSET = 270,// u16 offset of the element in its record
  kInstCompareFldLen = 272,
};
// INST_UNPACK_FLD: the name follows the conversion block. At 264 stands
// the element's null-value reference with its kind byte at 268 (1 file
// field, 2 work field): the conversion takes its mask from its own block,
// so the reference is carried for the record's reader and never relocated
// as a mask.
enum InstUnpackFld : int {
  UNPACK_FLD_OFF_LIST = 4,      // IRA slot of the unpack list
  UNPACK_FLD_OFF_CNV = 8,       // conversion block (200)
  UNPACK_FLD_OFF_NAME = 208,    // field name (22)
  UNPACK_FLD_OFF_DESC = 230,    // description (30)
  UNPACK_FLD_OFF_OCC = 260,     // u16 occurrence
  UNPACK_FLD_OFF_NULL = 264,    // area reference of the null value
  UNPACK_FLD_OFF_NULL_KIND = 268,  // u8
  UNPACK_FLD_OFF_OFFSET = 270,  // u16 offset of the element in its record
  kInstUnpackFldLen = 272,
};

// A record of the change list: the field's name and description, the two
// values as text (register 1's the old, register 2's the new) and the two
// words of the instruction (occurrence, offset in the record).
enum FldChangeRec : int {
  FLD_CHG_NAME = 0,     // 22
  FLD_CHG_DESC = 22,    // 30
  FLD_CHG_OLD = 52,     // 80
  FLD_CHG_NEW = 132,    // 80
  FLD_CHG_OCC = 212,    // u16
  FLD_CHG_OFFSET = 214, // u16
  kFldChangeRecSize = 216,
};
inline constexpr uint16_t kFldChangeTextLen = 80;
// A record of the unpack list: name, occurrence, offset in the record,
// description and the value as text (blank-filled).
enum FldUnpackRec : int {
  FLD_UNP_NAME = 0,     // 22
  FLD_UNP_OCC = 22,     // u16
  FLD_UNP_OFFSET = 24,  // u16
  FLD_UNP_DESC = 26,    // 30
  FLD_UNP_TEXT = 56,    // kFldUnpackTextLen
  kFldUnpackRecSize = 32056,
};
inline constexpr uint16_t kFldUnpackTextLen = 32000;
static_assert(FLD_CHG_OFFSET + 2 == kFldChangeRecSize && FLD_CHG_NEW + kFldChangeTextLen == FLD_CHG_OCC);
static_assert(FLD_UNP_TEXT + kFldUnpackTextLen == kFldUnpackRecSize);

static_assert(kInstMoveCharLen == inst_round(MOVE_CHAR_OFF_LEN + 2));
static_assert(kInstMoveCharPadLen == inst_round(MOVE_CHAR_PAD_OFF_PAD + 2));
static_assert(kInstCopySegLen == inst_round(COPY_SEG_OFF_DST + 4));
static_assert(kInstMovePdLen == inst_round(MOVE_PD_OFF_DST_LEN + 2));
static_assert(kInstMovePdShftLen == inst_round(MOVE_PD_SHFT_OFF_SHIFT + 4));
static_assert(kInstMoveFixVarLen == inst_round(MOVE_FIX_VAR_OFF_DST_SCALE + 1));
static_assert(kInstMoveVarFixLen == inst_round(MOVE_VAR_FIX_OFF_SRC_LEN + 1));
static_assert(kInstMoveVarCharLen == inst_round(MOVE_VAR_CHAR_OFF_LEN + 2));
static_assert(kInstMovePdCharLen == inst_round(MOVE_PD_CHAR_OFF_WORK + 1));
static_assert(kInstMoveBinLogLen == inst_round(MOVE_BIN_LOG_OFF_SCALE + 1));
static_assert(kInstMoveFixLogLen == inst_round(MOVE_FIX_LOG_OFF_SCALE + 4));
static_assert(kInstBinToLogLen == inst_round(BIN_TO_LOG_OFF_SIZE + 1));
static_assert(kInstAlpToBinLen == inst_round(ALP_TO_BIN_OFF_SIGNED + 1));
static_assert(kInstCmprsBinLen == inst_round(CMPRS_BIN_OFF_SIGNED + 1));
static_assert(kInstSetIfNullLen == inst_round(SET_IF_NULL_OFF_SKIP + kInstAddrSize));
static_assert(kInstAppendLen == inst_round(APPEND_OFF_SEP + 2));
static_assert(kInstSetTempLen == inst_round(SET_TEMP_OFF_SRC_LEN + 2));
static_assert(kInstCompXpndFixFixLen == inst_round(XPND_FF_OFF_RLEN + 1));
static_assert(kInstCompXpndVarVarLen == inst_round(XPND_VV_OFF_RLEN + 2));
static_assert(kInstCompXpndMixedLen == inst_round(XPND_MX_OFF_FIX_SCALE + 2));
static_assert(kInstUnxpndLen == inst_round(UNXPND_OFF_DST_LEN + 2));
static_assert(kInstRndUint32bLen == inst_round(RND_UINT32B_OFF_DIVISOR + 4));
static_assert(kInstSetBinToPdLen == inst_round(BIN_TO_PD_OFF_DST_SCALE + 1));
static_assert(kInstSetPdToBinLen == inst_round(PD_TO_BIN_OFF_SRC_SCALE + 1));
static_assert(kInstSetBinToBinLen == inst_round(BIN_TO_BIN_OFF_SRC_SCALE + 1));
static_assert(kInstPdToLogLen == inst_round(PD_TO_LOG_OFF_SCALE + 1));
static_assert(kInstTokenToAlpLen == inst_round(TOKEN_TO_ALP_OFF_DST_LEN + 2));
static_assert(TOKEN_TO_ALP_OFF_NAME + 22 == TOKEN_TO_ALP_OFF_GROUP);
static_assert(kInstCompareStartLen == inst_round(COMPARE_START_OFF_LIST + 4));
static_assert(COMPARE_FLD_OFF_CNV + kInstCnvBlockLen == COMPARE_FLD_OFF_OCC);
static_assert(kInstCompareFldLen == inst_round(COMPARE_FLD_OFF_OFFSET + 2));
static_assert(UNPACK_FLD_OFF_CNV + kInstCnvBlockLen == UNPACK_FLD_OFF_NAME);
static_assert(kInstUnpackFldLen == inst_round(UNPACK_FLD_OFF_OFFSET + 2));

// ---------------------------------------------------------------- tests and the T/F mask
// IF, AND and OR: the string, set, pattern, binary, packed and date
// comparisons and the T/F mask instructions.


// INST_PRIME_TF: sets a level to a value.
enum InstPrimeTf : int {
  PRIME_TF_OFF_LEVEL = 4,  // u32 T/F level (the shift of the condition level)
  PRIME_TF_OFF_VALUE = 8,  // u32 1 true, 2 false, 3 not set
  kInstPrimeTfLen = 12,
};

// INST_CHK_TF: the guard of AND (sense 0) and OR (sense not 0). Sense 0:
// true continues, false jumps, anything else is 300390; sense not 0: true
// jumps, anything else continues.
enum InstChkTf : int {
  CHK_TF_OFF_TARGET = 4,  // inst_addr, the instruction after the comparison
  CHK_TF_OFF_LEVEL = 8,   // u32 T/F level
  CHK_TF_OFF_SENSE = 12,  // u8 0 AND, 1 OR
  kInstChkTfLen = 16,
};

// Every comparison sets its level from the relation table and carries the
// mode byte of SET_IF_TF: 1 for IF, 0 for AND and OR.

// INST_IF_STR_EQ: registers 1 and 2 over a common length; the result
// (-1, 0, 1) stays in the first word of work area 1 for INST_IF_STR_REST.
enum InstIfStrEq : int {
  STR_EQ_OFF_LEVEL = 4,  // u32 T/F level
  STR_EQ_OFF_LEN = 8,    // u16 common length
  STR_EQ_OFF_REL = 10,   // u8 relation code 1-6
  STR_EQ_OFF_MODE = 11,  // u8 mode
  kInstIfStrEqLen = 12,
};

// INST_IF_STR_REST: when the common part was equal, the rest of the longer
// operand against blanks.
enum InstIfStrRest : int {
  STR_REST_OFF_LEVEL = 4,  // u32 T/F level
  STR_REST_OFF_LEN = 8,    // u16 length of the rest (the excess)
  STR_REST_OFF_AT = 10,    // u16 offset of the rest (the common length)
  STR_REST_OFF_REL = 12,   // u8 relation code 1-6
  STR_REST_OFF_SIDE = 13,  // u8 kStrRestLeft or kStrRestRight: the longer operand
  STR_REST_OFF_MODE = 14,  // u8 mode
  kInstIfStrRestLen = 16,
};
enum : uint8_t { kStrRestLeft = 1, kStrRestRight = 2 };

// INST_IF_STR_JUST: both texts without leading and trailing blanks.
enum InstIfStrJust : int {
  STR_JUST_OFF_LEVEL = 4,  // u32 T/F level
  STR_JUST_OFF_LLEN = 8,   // u16 left length
  STR_JUST_OFF_RLEN = 10,  // u16 right length
  STR_JUST_OFF_REL = 12,   // u8 relation code 1-6
  STR_JUST_OFF_MODE = 13,  // u8 mode
  kInstIfStrJustLen = 16,
};

// INST_IF_IN, INST_IF_EX, INST_IF_REGEX and INST_IF_REGEX_NOCASE: the text
// in register 1, the pattern in register 2; a position found goes to
// register 3 as a u16 from 1.
enum InstIfPattern : int {
  PAT_OFF_LEVEL = 4,     // u32 T/F level
  PAT_OFF_TEXT_LEN = 8,  // u16 text length
  PAT_OFF_PAT_LEN = 10,  // u16 pattern length
  PAT_OFF_MODE = 12,     // u8 mode
  kInstIfPatternLen = 16,
};

// INST_IF_BIN: two binary integers. The type-pair code c (1 to 36) gives
// c - 1 = 18 x left signed + 6 x left width + 3 x right signed + right
// width, width 0 for 4 bytes, 1 for 2, 2 for 1.
enum InstIfBin : int {
  IF_BIN_OFF_LEVEL = 4,  // u32 T/F level
  IF_BIN_OFF_REL = 8,    // u8 relation code 1-6
  IF_BIN_OFF_PAIR = 9,   // u8 type-pair code
  IF_BIN_OFF_MODE = 10,  // u8 mode
  IF_BIN_OFF_RDEC = 11,  // u8 decimals of the right operand
  IF_BIN_OFF_LDEC = 12,  // u8 decimals of the left operand
  kInstIfBinLen = 16,
};
// The type-pair code of two binary operands (size 1, 2 or 4).
constexpr uint8_t if_bin_pair(int lsize, bool lsigned, int rsize, bool rsigned) {
  auto width = [](int size) { return size == 4 ? 0 : size == 2 ? 1 : 2; };
  return uint8_t(18 * lsigned + 6 * width(lsize) + 3 * rsigned + width(rsize) + 1);
}

// INST_IF_PD: work areas 1 and 2 (after a COMP_XPND) as packed decimals.
enum InstIfPd : int {
  IF_PD_OFF_LEVEL = 4,  // u32 T/F level
  IF_PD_OFF_LLEN = 8,   // u16 left length as compiled (a packed variable's less 1)
  IF_PD_OFF_RLEN = 10,  // u16 right length as compiled
  IF_PD_OFF_REL = 12,   // u8 relation code 1-6
  IF_PD_OFF_MODE = 13,  // u8 mode
  kInstIfPdLen = 16,
};

// INST_IF_DAT: two dates through their standard parts. Each operand's
// description sits in a 32-byte block (the right operand's first), its
// compiled mask in the tail from IF_DAT_OFF_MASKS (the right one's first,
// the left one's at the stored offset from there). The first part compared
// is given as its index in the parts (8 less the part number).
enum InstIfDat : int {
  IF_DAT_OFF_LEVEL = 4,   // u32 T/F level
  IF_DAT_OFF_LEN = 8,     // u16 length of the instruction
  IF_DAT_OFF_FIRST = 10,  // u8 index of the first part compared
  IF_DAT_OFF_COUNT = 11,  // u8 number of parts compared
  IF_DAT_OFF_REL = 12,    // u8 relation code 1-6
  IF_DAT_OFF_MODE = 13,   // u8 mode
  IF_DAT_OFF_LMASK = 14,  // u16 offset of the left mask from IF_DAT_OFF_MASKS
  IF_DAT_OFF_RIGHT = 16,  // the right operand's block
  IF_DAT_OFF_LEFT = 48,   // the left operand's block
  IF_DAT_OFF_MASKS = 80,
};
// A date block of INST_IF_DAT.
enum InstIfDatBlock : int {
  DAT_BLK_OFF_LEN = 0,      // u16 stored length of the value
  DAT_BLK_OFF_MSK_LEN = 2,  // u16 compiled mask length
  DAT_BLK_OFF_TYPE = 4,     // u8 storage type (a date element type)
  DAT_BLK_OFF_HI = 5,       // u8 highest part held
  DAT_BLK_OFF_LO = 6,       // u8 lowest part held
  DAT_BLK_OFF_ORDINAL = 7,  // u8 1: the mask holds a day of year
  DAT_BLK_OFF_H24 = 8,      // u8 1: no AM/PM token
  kDatBlkLen = 32,
};
// The length of an INST_IF_DAT whose masks are lmask and rmask long.
constexpr uint32_t inst_if_dat_len(uint32_t lmask, uint32_t rmask) {
  return inst_round(IF_DAT_OFF_MASKS + lmask + rmask);
}

static_assert(kInstPrimeTfLen == inst_round(PRIME_TF_OFF_VALUE + 4));
static_assert(kInstChkTfLen == inst_round(CHK_TF_OFF_SENSE + 1));
static_assert(kInstIfStrEqLen == inst_round(STR_EQ_OFF_MODE + 1));
static_assert(kInstIfStrRestLen == inst_round(STR_REST_OFF_MODE + 1));
static_assert(kInstIfStrJustLen == inst_round(STR_JUST_OFF_MODE + 1));
static_assert(kInstIfPatternLen == inst_round(PAT_OFF_MODE + 1));
static_assert(kInstIfBinLen == inst_round(IF_BIN_OFF_LDEC + 1));
static_assert(kInstIfPdLen == inst_round(IF_PD_OFF_MODE + 1));
static_assert(IF_DAT_OFF_RIGHT + int(kDatBlkLen) == IF_DAT_OFF_LEFT && IF_DAT_OFF_LEFT + int(kDatBlkLen) == IF_DAT_OFF_MASKS);
static_assert(if_bin_pair(4, false, 2, true) == 5 && if_bin_pair(2, false, 1, true) == 12);

// (end of tests)

// ---------------------------------------------------------------- control flow
// Loops, conditional branches, GOSUB frames, the END family, LOGOUT and
// TIMEOUT.

// INST_LOOP_CNV: register n's loop value into work area n, in the form of
// the loop index (register n then addresses the work area, length 9).
enum InstLoopCnv : int {
  LOOP_CNV_OFF_REG = 4,         // u8 register 1 to 4
  LOOP_CNV_OFF_INDEX_TYPE = 5,  // u8 element type of the index (5 binary: the value is packed)
  LOOP_CNV_OFF_VALUE_TYPE = 6,  // u8 element type of the value
  LOOP_CNV_OFF_VALUE_LEN = 7,   // u8 length of the value
  kInstLoopCnvLen = 8,
};
// INST_BEG_LOOP_PD and INST_BEG_LOOP_BIN: register 1 the counter, 2 the
// start value, 3 the limit, 4 the step (packed: digits and a scale byte,
// each length register giving the whole length).
enum InstBegLoop : int {
  BEG_LOOP_OFF_EXIT = 4,  // inst_addr after the loop's END LOOP
  BEG_LOOP_OFF_SLOT = 8,  // u32 IRA slot of the loop block (not relocated)
  kInstBegLoopLen = 12,
};
// INST_END_LOOP_PD and INST_END_LOOP_BIN: register 1 the counter.
enum InstEndLoop : int {
  END_LOOP_OFF_SLOT = 4,  // u32 IRA slot of the loop block (not relocated)
  kInstEndLoopLen = 8,
};
// The loop block of a packed index (a data-layout kind-6 area). The
// loop-back word is 0 while the loop is not active, else the interpreter's
// 32-bit token of the first instruction of the body (interp/iictl.cpp).
enum LoopPd : int {
  LOOP_PD_LIMIT = 0,         // 8-byte packed limit
  LOOP_PD_LIMIT_SCALE = 8,   // u8
  LOOP_PD_STEP = 9,          // 8-byte packed step
  LOOP_PD_STEP_SCALE = 17,   // u8
  LOOP_PD_BACK = 18,         // u32 loop-back token, 0 = not active
  LOOP_PD_DIR = 22,          // i8 -1 for a negative step, else 1
  LOOP_PD_FAST = 23,         // u8 1: limit, step and counter all of scale 0
  kLoopPdSize = 28,
};
// The loop block of a binary index.
enum LoopBin : int {
  LOOP_BIN_LIMIT = 0,  // i32
  LOOP_BIN_STEP = 4,   // i32
  LOOP_BIN_BACK = 8,   // u32 loop-back token, 0 = not active
  LOOP_BIN_DIR = 12,   // i32 -1 or 1
  kLoopBinSize = 16,
};
// A packed loop counter: 8 bytes of digits and the scale byte.
inline constexpr int kLoopPdCounterLen = 9;

// INST_BR_COND: jumps when the code equals bits 8-15 of the T/F mask.
enum InstBrCond : int {
  BR_COND_OFF_CODE = 4,    // u8 code
  BR_COND_OFF_TARGET = 8,  // inst_addr (0 as built; the caller patches it)
  kInstBrCondLen = 12,
};
// INST_EXIT_COND: ends the event point when the code equals bits 8-15 of
// the T/F mask.
enum InstExitCond : int {
  EXIT_COND_OFF_CODE = 4,  // u8 code
  kInstExitCondLen = 12,
};
// INST_LOGOUT: ends the session (flag 0) or the program at once (flag 1).
enum InstLogout : int {
  LOGOUT_OFF_FLAG = 4,  // u8
  kInstLogoutLen = 8,
};
// INST_TIMEOUT: the TIMEOUT target and the seconds in register 1's value.
enum InstTimeout : int {
  TIMEOUT_OFF_TARGET = 4,  // inst_addr
  TIMEOUT_OFF_TYPE = 8,    // u8 element type of the value (5 binary, other packed)
  TIMEOUT_OFF_LEN = 9,     // u8 length of the value
  TIMEOUT_OFF_SIGNED = 10, // u8 1: a signed binary value
  TIMEOUT_OFF_SCALE = 11,  // u8 decimals of a fixed packed value
  kInstTimeoutLen = 12,
};
// Instructions of the header alone in this family: INST_RETURN, INST_END,
// INST_END_STMT, INST_END_PROC, INST_EXIT, INST_TIMEOUT_CLR (kInstBareLen).

static_assert(kInstLoopCnvLen == inst_round(LOOP_CNV_OFF_VALUE_LEN + 1));
static_assert(kInstBegLoopLen == inst_round(BEG_LOOP_OFF_SLOT + 4));
static_assert(kInstEndLoopLen == inst_round(END_LOOP_OFF_SLOT + 4));
static_assert(LOOP_PD_FAST + 1 <= kLoopPdSize && kLoopPdSize == 28);
static_assert(kLoopBinSize == LOOP_BIN_DIR + 4);
static_assert(kInstBrCondLen == inst_round(BR_COND_OFF_TARGET + kInstAddrSize));
static_assert(kInstExitCondLen == 12);
static_assert(kInstLogoutLen == inst_round(LOGOUT_OFF_FLAG + 1));
static_assert(kInstTimeoutLen == inst_round(TIMEOUT_OFF_SCALE + 1));

// (end of control flow)

// ---------------------------------------------------------------- calls, PASS and RECEIVE, INVOKE and RUN

// The PASS entry in its stored form (the image INST_PASS carries and
// ii_push_arg copies). The field description is the argument's compiled
// element (CELEM, 604 bytes) or, for a file, its CFI record (164 bytes) in
// the first bytes of the same place. The area reference of the argument
// and its kind are the element's null-value reference and kind (CELEM
// bytes 596 and 600). Pointer words and links are 0 in the image: the
// running entry keeps its pointers outside it (interp/internal/iicall.h).
inline constexpr int kPifDescLen = 604;     // the CELEM record
inline constexpr int kPifCfiLen = 164;      // the CFI record of a file argument
inline constexpr int kPifDescNull = 596;    // CELEM: null-value reference (u16 area, u16 offset)
inline constexpr int kPifDescNullKind = 600;// CELEM: its kind (1 file field, 2 work field)
enum PifOff : int {
  PIF_SIZE = 0,       // u32 value size
  PIF_VALUE = 4,      // pointer word: the value copy (0 in the image)
  PIF_CALLER = 8,     // pointer word: the caller's field when by reference (0 in the image)
  PIF_AREA = 12,      // u8 area type 1 to 7 (1, 5, 7 data fields; 2 file; 3, 4, 6 record areas)
  PIF_BYREF = 13,     // u8 1: passed by reference
  PIF_DESC = 16,      // CELEM (604) or CFI (164)
  PIF_REF = PIF_DESC + kPifDescNull,          // area reference of the argument
  PIF_REF_KIND = PIF_DESC + kPifDescNullKind, // u8 its kind
  PIF_LINK_DOWN = 620,// pointer word: towards the bottom (0 in the image)
  PIF_LINK_UP = 624,  // pointer word: towards the top (0 in the image)
  PIF_MARKER = 628,   // u8 1: frame marker
};
inline constexpr int kPifSize = 632;
static_assert(PIF_DESC + kPifDescLen == PIF_LINK_DOWN);
static_assert(kPifSize == inst_round(PIF_MARKER + 1));

// INST_PASS: register 1 = the argument (the caller's field, a record area
// or a file's handle area).
enum InstPass : int {
  PASS_OFF_PIF = 4,  // the 632-byte PASS entry
  kInstPassLen = 636,
};
static_assert(kInstPassLen == inst_round(PASS_OFF_PIF + kPifSize));

// INST_CALL: register 1 = the routine name. The name's length is a 32-bit
// word on both sides. The failure action the builder writes at 10 has no
// effect when the instruction runs and is not read.
enum InstCall : int {
  CALL_OFF_LEVEL = 4,     // u32 T/F level
  CALL_OFF_RESIDENT = 8,  // u8 1: the library stays loaded (the first option)
  CALL_OFF_OPTION2 = 9,   // u8 the second option
  CALL_OFF_FAIL = 10,     // u8 failure action (not read)
  CALL_OFF_CONST = 11,    // u8 1: the routine name is a constant of the statement
  CALL_OFF_NAME_LEN = 12, // u32 length of the routine name
  kInstCallLen = 16,
};
static_assert(kInstCallLen == inst_round(CALL_OFF_NAME_LEN + 4));

// INST_RCV_FLD: register 1 = the receiving field; register 2, when set, an
// argument-description area. Bytes 608 and 612 are the CELEM's null-value
// reference and kind (CELEM bytes 596 and 600): the field's initial value,
// relocated in place.
enum InstRcvFld : int {
  RCV_FLD_OFF_LEN = 4,        // u16 length of the receiving field
  RCV_FLD_OFF_TYPE = 6,       // u8 element type
  RCV_FLD_OFF_REQUIRED = 7,   // u8 1: a PASS must be there
  RCV_FLD_OFF_LEVEL = 8,      // u32 T/F level
  RCV_FLD_OFF_CELEM = 12,     // the receiving field's CELEM (604)
  RCV_FLD_OFF_INIT = RCV_FLD_OFF_CELEM + kPifDescNull,          // area reference of the initial value
  RCV_FLD_OFF_INIT_KIND = RCV_FLD_OFF_CELEM + kPifDescNullKind, // u8 its kind
  RCV_FLD_OFF_RECEIVE = 616,  // u8 1 RECEIVE (take a PASSed argument), 0 LOCAL
  RCV_FLD_OFF_SLOT = 620,     // u32 IRA slot of the loop control area, 0 = none
  RCV_FLD_OFF_SLOT_LEN = 624, // u32 its length
  kInstRcvFldLen = 628,
};
static_assert(RCV_FLD_OFF_INIT == 608 && RCV_FLD_OFF_INIT_KIND == 612);
static_assert(RCV_FLD_OFF_CELEM + kPifDescLen == RCV_FLD_OFF_RECEIVE);
static_assert(kInstRcvFldLen == inst_round(RCV_FLD_OFF_SLOT_LEN + 4));

// INST_RCV_REC: register 1 = the receiving record area. The cached
// initial-value record of the file is kept at 96 (CFI bytes 84 to 87, a gap
// of the CFI layout) as a 32-bit handle the relocating handler sets.
enum InstRcvRec : int {
  RCV_REC_OFF_LEN = 4,        // u16 record length
  RCV_REC_OFF_ZERO = 6,       // u8 0
  RCV_REC_OFF_REQUIRED = 7,   // u8 1: a PASS must be there
  RCV_REC_OFF_LEVEL = 8,      // u32 T/F level
  RCV_REC_OFF_CFI = 12,       // the record's CFI record (164)
  RCV_REC_OFF_INIT = 96,      // u32 handle of the cached initial-value record (0 as compiled)
  RCV_REC_OFF_RECEIVE = 176,  // u8 1 RECEIVE, 0 LOCAL
  RCV_REC_OFF_EXTRA = 180,    // u32 IRA slot of an extra area saved with the restore entry
  RCV_REC_OFF_EXTRA_LEN = 184,// u32 its length, 0 = none
  kInstRcvRecLen = 188,
};
static_assert(RCV_REC_OFF_INIT - RCV_REC_OFF_CFI == 84);
static_assert(RCV_REC_OFF_CFI + kPifCfiLen == RCV_REC_OFF_RECEIVE);
static_assert(kInstRcvRecLen == inst_round(RCV_REC_OFF_EXTRA_LEN + 4));

// INST_INVOC: starts a process. Blank application id or name: taken from
// predefined area 7.
enum InstInvoc : int {
  INVOC_OFF_LEVEL = 4,     // u32 T/F level
  INVOC_OFF_TYPE = 8,      // u8 process type
  INVOC_OFF_AP = 9,        // application id (3)
  INVOC_OFF_NAME = 12,     // process name (30)
  INVOC_OFF_ITYPE = 42,    // u8 invocation type: 0 subroutine, 1 related, 2 detached
  INVOC_OFF_CHAIN = 43,    // u8 1: chain
  INVOC_OFF_FAIL = 44,     // u8 failure action: 0 none, 1 warning, 2 error, 3 cancel
  INVOC_OFF_NUMBER = 48,   // u32 invocation number of the module
  kInstInvocLen = 52,
};
static_assert(INVOC_OFF_AP + 3 == INVOC_OFF_NAME && INVOC_OFF_NAME + 30 == INVOC_OFF_ITYPE);
static_assert(kInstInvocLen == inst_round(INVOC_OFF_NUMBER + 4));

// INST_RUN: register 1 = the command text.
enum InstRun : int {
  RUN_OFF_LEVEL = 4,     // u32 T/F level
  RUN_OFF_ZERO = 8,      // u8 0
  RUN_OFF_OPTION = 9,    // u8 option
  RUN_OFF_FAIL = 10,     // u8 failure action: 0 none, 1 warning, 2 error, 3 cancel
  RUN_OFF_TEXT_LEN = 12, // u32 length of the command text
  kInstRunLen = 16,
};
static_assert(kInstRunLen == inst_round(RUN_OFF_TEXT_LEN + 4));

// Failure actions of INST_INVOC and INST_RUN.
enum : uint8_t { kFailNone = 0, kFailWarning = 1, kFailError = 2, kFailCancel = 3 };

// (end of calls)

// ---------------------------------------------------------------- COMPUTE and CALC
// The operand stack of the context (IiCtx::calc): CALC pushes its target,
// then evaluates its expression in postfix order and stores the top into
// the target; COMPUTE fills entries 0 (target and accumulator) and 1
// (operand) from registers 1 and 2, combines them and stores entry 0.
// INST_RESET_CALC_STACK, INST_CALC_NEG and INST_CALC_EQ are kInstCalcLen
// long with a 0 operand byte; INST_RESET_CALC_STACK is kInstBareLen.

// The operand byte of the CALC instructions: INST_CALC_OPRND (the element
// type of register 1's operand: 5 binary, 8 packed variable, 12 packed
// variable of a constant), INST_CALC_2_OPS and INST_BIN_MATH (kCalcOp*),
// INST_CALC_FN (kCalcFn*), INST_ALTER_ELEM (non-zero: the top entry; 0: the
// one below it).
enum InstCalc : int {
  CALC_OFF_ARG = 4,  // u8
  kInstCalcLen = 8,
};
// Operators of INST_CALC_2_OPS and INST_BIN_MATH.
enum : uint8_t { kCalcOpAdd = 1, kCalcOpSub = 2, kCalcOpMul = 3, kCalcOpDiv = 4 };
// Functions of INST_CALC_FN; the two-argument ones take their first
// argument from the entry below the top.
enum : uint8_t {
  kCalcFnAcos = 1, kCalcFnAsin, kCalcFnAtan, kCalcFnCos, kCalcFnSin, kCalcFnTan, kCalcFnCosh, kCalcFnSinh,
  kCalcFnTanh, kCalcFnExp, kCalcFnLog, kCalcFnLog10, kCalcFnMod, kCalcFnPow, kCalcFnSqrt, kCalcFnCeil,
  kCalcFnAbs, kCalcFnFloor, kCalcFnAtan2,
};

// INST_COMPUTE_OPRND: entry 0 from register 1 or entry 1 from register 2.
enum InstComputeOprnd : int {
  COMPUTE_OPRND_OFF_SIGNED = 4,  // u8 1: the field is signed
  COMPUTE_OPRND_OFF_TYPE = 5,    // u8 element type (5 binary, 8 packed, 12 packed with its scale in its last byte)
  COMPUTE_OPRND_OFF_SIZE = 6,    // u8 the field's length
  COMPUTE_OPRND_OFF_ENTRY = 7,   // u8 1: entry 0 from register 1; other: entry 1 from register 2
  COMPUTE_OPRND_OFF_SCALE = 8,   // u8 decimals
  kInstComputeOprndLen = 12,
};

// INST_BIN_MATH, INST_BIN_EQ, INST_PD_ADD, INST_PD_SUB, INST_PD_MUL,
// INST_PD_DIV, INST_PD_EQ, INST_BIN_PD_EQ, INST_PD_HASH_ADD and
// INST_PD_HASH_SUB: a value byte (BIN_MATH: the operator; the hash
// instructions: the target's digits plus decimals; the others: 1 when both
// fields are 8-byte packed, else 0) and the target's decimals.
enum InstComputeEval : int {
  COMPUTE_EVAL_OFF_VALUE = 4,  // u8
  COMPUTE_EVAL_OFF_SCALE = 5,  // u8 the target's decimals
  kInstComputeEvalLen = 8,
};

// INST_CNV_SRC: register 2's numeric text into work area 2 as a packed value.
enum InstCnvSrc : int {
  CNV_SRC_OFF_LEN = 4,  // u8 length of the text
  kInstCnvSrcLen = 8,
};

static_assert(kInstCalcLen == inst_round(CALC_OFF_ARG + 2));
static_assert(kInstComputeOprndLen == inst_round(COMPUTE_OPRND_OFF_SCALE + 2));
static_assert(kInstComputeEvalLen == inst_round(COMPUTE_EVAL_OFF_SCALE + 1));
static_assert(kInstCnvSrcLen == inst_round(CNV_SRC_OFF_LEN + 2));

// (end of arithmetic)

// ---------------------------------------------------------------- image instructions
// Cursor, attributes, display, messages, widgets and BROWSE: they act on
// the items of the process's current image. Application ids are 3
// characters, field names 22. The attribute instructions carry three u32
// words: the value bits, the change mask and the clear mask (the change
// set is the change mask plus the clear mask's bits the item has changed
// before), the flag byte (1: a statement of a report owner) and the
// statement opcode whose rules apply (OK INPUT 50, NO INPUT 46, BLINK 10,
// COLOR 93, BROWSE 95...). The occurrences of CHR_VAR and DSPL_VAR are in
// address registers 1 and 2 (their index numbers); LD_REG loads them.

// INST_AT_FIELD_0..4, INST_POSITION_0, _2, _3, _4.
enum InstImgPos : int {
  IMG_POS_OFF_AP = 4,    // 3
  IMG_POS_OFF_NAME = 7,  // 22
  IMG_POS_OFF_TF = 29,   // u8 T/F level (AT FIELD)
  kInstImgPosLen = 30,
};
enum InstChrVar : int {
  CHR_VAR_OFF_VALUE = 24,   // u32
  CHR_VAR_OFF_CHANGE = 44,  // u32
  CHR_VAR_OFF_CLEAR = 48,   // u32
  CHR_VAR_OFF_AP = 52,
  CHR_VAR_OFF_NAME = 55,
  CHR_VAR_OFF_FLAG = 77,    // u8
  CHR_VAR_OFF_STMT = 78,    // u16 statement opcode
  kInstChrVarLen = 80,
};
enum InstChrAll : int {
  CHR_ALL_OFF_VALUE = 24,
  CHR_ALL_OFF_CHANGE = 44,
  CHR_ALL_OFF_CLEAR = 48,
  CHR_ALL_OFF_FLAG = 52,
  CHR_ALL_OFF_STMT = 54,
  kInstChrAllLen = 56,
};
enum InstChrDef : int {
  CHR_DEF_OFF_AP = 4,
  CHR_DEF_OFF_NAME = 7,
  CHR_DEF_OFF_OCC1 = 32,  // u32 first occurrence
  CHR_DEF_OFF_OCC2 = 36,  // u32 second index
  CHR_DEF_OFF_VALUE = 60,
  CHR_DEF_OFF_CHANGE = 80,
  CHR_DEF_OFF_CLEAR = 84,
  CHR_DEF_OFF_FLAG = 88,
  CHR_DEF_OFF_STMT = 90,
  kInstChrDefLen = 92,
};
// BLANK (1) and DISPLAY (0).
enum InstDsplVar : int {
  DSPL_VAR_OFF_BLANK = 4,
  DSPL_VAR_OFF_AP = 5,
  DSPL_VAR_OFF_NAME = 8,
  DSPL_VAR_OFF_FLAG = 30,
  kInstDsplVarLen = 32,
};
enum InstDsplAll : int {
  DSPL_ALL_OFF_BLANK = 4,
  DSPL_ALL_OFF_FLAG = 5,
  kInstDsplAllLen = 6,
};
enum InstDsplDef : int {
  DSPL_DEF_OFF_AP = 4,
  DSPL_DEF_OFF_NAME = 7,
  DSPL_DEF_OFF_OCC1 = 32,
  DSPL_DEF_OFF_OCC2 = 36,
  DSPL_DEF_OFF_BLANK = 40,
  DSPL_DEF_OFF_FLAG = 41,
  kInstDsplDefLen = 44,
};
// INST_MSG_TMP, INST_MSG_CNST, INST_REFRESH. The text is a constant
// reference (MSG_CNST; REFRESH when its kind word is 1), relocated by the
// even entry, or the text at address register 1 (MSG_TMP; REFRESH with
// kind word 0).
enum InstImgMsg : int {
  IMG_MSG_OFF_TEXT = 4,  // u32 constant reference
  IMG_MSG_OFF_LEN = 8,   // u16 text length
  IMG_MSG_OFF_KIND = 12, // u32 kImgMsg* (REFRESH: 1 constant text, 0 register 1)
  kInstImgMsgLen = 16,
};
enum : uint32_t { kImgMsgMessage = 0, kImgMsgWarning = 1, kImgMsgError = 2, kImgMsgCancel = 3 };
// ENABLE (1) and DISABLE (0): the name prefix at register 1, its length
// the number in register 2.
enum InstWdgtEnable : int {
  WDGT_ENABLE_OFF_ON = 4,
  kInstWdgtEnableLen = 6,
};
// INST_BROWSE: the item of a field (occurrences 1 and 1) and the values of
// the segments of the key mapped into the work text at register 2.
enum InstBrowse : int {
  BROWSE_OFF_OCC1 = 4,   // u16 1
  BROWSE_OFF_OCC2 = 6,   // u16 1
  BROWSE_OFF_AP = 8,     // 3
  BROWSE_OFF_FILE = 11,  // 8 the key's file
  BROWSE_OFF_NAME = 19,  // 22
  BROWSE_OFF_TOTAL = 44, // u32 total length of the segments
  BROWSE_OFF_COUNT = 48, // u32 segment count
  BROWSE_OFF_SEGS = 52,  // kBrowseSegSize bytes a segment
};
enum InstBrowseSeg : int {
  BSEG_OFF_SRC = 0,   // u32 offset from register 2
  BSEG_OFF_LEN = 12,  // u16
  kBrowseSegSize = 16,
};
constexpr uint32_t inst_browse_len(uint32_t segments) { return uint32_t(BROWSE_OFF_SEGS) + kBrowseSegSize * segments; }
// DEFINE and UNDEFINE (dynamic items): INST_DEF_ADD_APP is the header
// alone; INST_DEF_DETACH and INST_DEF_ATTACH share one layout.
enum InstDef : int {
  DEF_OFF_AP = 4,
  DEF_OFF_NAME = 7,
  DEF_OFF_TF = 29,     // u8 T/F level
  DEF_OFF_FILE = 32,   // u32 DEF_ATTACH: reference of the "DEFINE" work file; DEF_DETACH: 0
  DEF_OFF_FORM1 = 36,  // u16 index form: 0 a number, 1 a binary index field, 2 a packed one (or none)
  DEF_OFF_FORM2 = 38,  // u16
  kInstDefLen = 40,
};
enum InstUndef : int {
  UNDEF_OFF_AP = 4,
  UNDEF_OFF_NAME = 7,
  UNDEF_OFF_FORM = 29,  // u8 0 nothing, 1 application, 2 and field, 3 and the first index, 4 both indexes
  kInstUndefLen = 30,
};

static_assert(IMG_POS_OFF_NAME + 22 == IMG_POS_OFF_TF && kInstImgPosLen == IMG_POS_OFF_TF + 1);
static_assert(CHR_VAR_OFF_NAME + 22 == CHR_VAR_OFF_FLAG && CHR_VAR_OFF_STMT + 2 == kInstChrVarLen);
static_assert(CHR_ALL_OFF_STMT + 2 == kInstChrAllLen);
static_assert(CHR_DEF_OFF_NAME + 22 <= CHR_DEF_OFF_OCC1 && CHR_DEF_OFF_STMT + 2 == kInstChrDefLen);
static_assert(DSPL_VAR_OFF_NAME + 22 == DSPL_VAR_OFF_FLAG && DSPL_VAR_OFF_FLAG + 1 <= kInstDsplVarLen);
static_assert(DSPL_DEF_OFF_NAME + 22 <= DSPL_DEF_OFF_OCC1 && DSPL_DEF_OFF_FLAG + 1 <= kInstDsplDefLen);
static_assert(IMG_MSG_OFF_KIND + 4 == kInstImgMsgLen);
static_assert(BROWSE_OFF_NAME + 22 <= BROWSE_OFF_TOTAL && BSEG_OFF_LEN + 2 <= kBrowseSegSize);
static_assert(DEF_OFF_NAME + 22 == DEF_OFF_TF && DEF_OFF_FORM2 + 2 == kInstDefLen);
static_assert(UNDEF_OFF_FORM + 1 == kInstUndefLen);

// (end of image instructions)

// ---------------------------------------------------------------- date instructions
// Every date instruction keeps the 4-byte header; its own length (as the
// builder counts it, before rounding) is the u16 at DATE_OFF_LEN, except
// INST_SET_DATE's at SET_DATE_OFF_LEN. A date operand is a 32-byte
// description block (DDESC_*) followed, after the fixed part, by its
// compiled mask. The relocating entry writes each block's mask slot (the
// mask's offset in the instruction) and makes the opcode odd; nothing else
// is relocated. Register 1 is the target (or the date changed), register 2
// the source.

// The 32-byte description block of a date operand.
enum InstDateDesc : int {
  DDESC_OFF_LEN = 0,       // u16 stored length of the date
  DDESC_OFF_MSK_LEN = 2,   // u16 length of the compiled mask
  DDESC_OFF_MSK = 4,       // u32 0 as compiled; relocated: the mask's offset in the instruction
  DDESC_OFF_HI = 8,        // u8 highest part held (8 century ... 1 hundredths)
  DDESC_OFF_LO = 9,        // u8 lowest part held
  DDESC_OFF_TYPE = 10,     // u8 storage type (element type code)
  DDESC_OFF_ORDINAL = 11,  // u8 1: the mask holds a day of the year
  DDESC_OFF_H24 = 12,      // u8 1: no AM/PM token
  DDESC_OFF_NULL_PIC = 13, // u8 1: a null part shows its picture letters
  kDateDescSize = 32,
};

// The length word of every date instruction but INST_SET_DATE.
inline constexpr int DATE_OFF_LEN = 4;

enum InstSetDate : int {
  SET_DATE_OFF_DESC = 4,  // the target
  SET_DATE_OFF_LEN = 36,  // u16
  SET_DATE_OFF_MSK = 38,
  kInstSetDateFixed = 39,  // length = fixed + mask length
};
// INST_DATE_ADD_MM, INST_DATE_ADD_DD, INST_DATE_ADD_TH: the date at
// register 1, the amount at register 2.
enum InstDateAdd : int {
  DATE_ADD_OFF_FACTOR = 8,     // u32 unit factor
  DATE_ADD_OFF_AMT_TYPE = 12,  // u8 8 packed, 12 packed with its scale in its last byte, other: binary
  DATE_ADD_OFF_AMT_LEN = 13,   // u8
  DATE_ADD_OFF_AMT_SIGNED = 14,  // u8 1: a binary amount is signed
  DATE_ADD_OFF_AMT_DEC = 15,   // u8 decimals of a packed amount
  DATE_ADD_OFF_DESC = 16,
  DATE_ADD_OFF_MSK = 48,
  kInstDateAddFixed = 51,
};
// INST_DATE_BTW_MM, _DD, _TH: from register 1's date to register 2's, into
// the date-result field.
enum InstDateBtw : int {
  DATE_BTW_OFF_DESC1 = 8,
  DATE_BTW_OFF_DESC2 = 40,
  DATE_BTW_OFF_DIV = 72,  // u32 unit divisor
  DATE_BTW_OFF_MSK = 76,  // first mask, then the second
  kInstDateBtwFixed = 79,
};
// INST_SET_DAY, INST_SET_MNTH: the name into register 1's text field from
// register 2's date.
enum InstSetDay : int {
  SET_DAY_OFF_TXT_LEN = 6,  // u16
  SET_DAY_OFF_DESC = 8,
  SET_DAY_OFF_SHORT = 40,   // u8 1: the three-letter form
  SET_DAY_OFF_MSK = 41,
  kInstSetDayFixed = 43,
};
// INST_DATE_TO_ALP, INST_DATE_TO_PD, INST_DATE_TO_LOG (the source date),
// INST_LOG_TO_DATE (the target date).
enum InstCnvDate : int {
  CNV_DATE_OFF_DESC = 8,
  CNV_DATE_OFF_MSK = 40,
  kInstCnvDateFixed = 43,
};
enum InstNumToDate : int {
  NUM_TO_DATE_OFF_TYPE = 6,    // u8 5 binary, 8 packed, 12 packed with its scale in its last byte
  NUM_TO_DATE_OFF_SIGNED = 7,  // u8 1: signed
  NUM_TO_DATE_OFF_NUM_LEN = 8, // u8
  NUM_TO_DATE_OFF_DESC = 12,
  NUM_TO_DATE_OFF_MSK = 44,
  kInstNumToDateFixed = 47,
};
enum InstAlpToDate : int {
  ALP_TO_DATE_OFF_TXT_LEN = 6,  // u16
  ALP_TO_DATE_OFF_DESC = 8,
  ALP_TO_DATE_OFF_MSK = 40,
  kInstAlpToDateFixed = 43,
};
// INST_DATE_TO_DATE: masks of the source, then of the target.
enum InstDateToDate : int {
  DATE_TO_DATE_OFF_DST = 8,
  DATE_TO_DATE_OFF_SRC = 40,
  DATE_TO_DATE_OFF_MSK = 72,
  kInstDateToDateFixed = 75,
};

static_assert(+SET_DATE_OFF_DESC + kDateDescSize == SET_DATE_OFF_LEN);
static_assert(+DATE_ADD_OFF_DESC + kDateDescSize == DATE_ADD_OFF_MSK);
static_assert(+DATE_BTW_OFF_DESC2 + kDateDescSize == DATE_BTW_OFF_DIV);
static_assert(+SET_DAY_OFF_DESC + kDateDescSize == SET_DAY_OFF_SHORT);
static_assert(+CNV_DATE_OFF_DESC + kDateDescSize == CNV_DATE_OFF_MSK);
static_assert(+NUM_TO_DATE_OFF_DESC + kDateDescSize == NUM_TO_DATE_OFF_MSK);
static_assert(+ALP_TO_DATE_OFF_DESC + kDateDescSize == ALP_TO_DATE_OFF_MSK);
static_assert(+DATE_TO_DATE_OFF_SRC + kDateDescSize == DATE_TO_DATE_OFF_MSK);

// The fields of a date description block, as builder and handler see them.
struct InstDateDescFields {
  uint16_t len, msk_len;
  uint8_t hi, lo, type, ordinal, h24, null_pic;
};
inline void inst_ddesc_put(uint8_t* at, const InstDateDescFields& f) {
  for (int i = 0; i < kDateDescSize; ++i) at[i] = 0;
  put_le16(at + DDESC_OFF_LEN, f.len);
  put_le16(at + DDESC_OFF_MSK_LEN, f.msk_len);
  at[DDESC_OFF_HI] = f.hi;
  at[DDESC_OFF_LO] = f.lo;
  at[DDESC_OFF_TYPE] = f.type;
  at[DDESC_OFF_ORDINAL] = f.ordinal;
  at[DDESC_OFF_H24] = f.h24;
  at[DDESC_OFF_NULL_PIC] = f.null_pic;
}
inline InstDateDescFields inst_ddesc_get(const uint8_t* at) {
  return InstDateDescFields{get_le16(at + DDESC_OFF_LEN), get_le16(at + DDESC_OFF_MSK_LEN), at[DDESC_OFF_HI],
                            at[DDESC_OFF_LO], at[DDESC_OFF_TYPE], at[DDESC_OFF_ORDINAL], at[DDESC_OFF_H24],
                            at[DDESC_OFF_NULL_PIC]};
}

// (end of dates)

// ---------------------------------------------------------------- file instructions
// Files and records, key ranges, read loops, scans, record attributes and
// transactions. "Slot" operands are the data-layout numbers of the module's
// areas (IRA slots): the file's 68-byte control area, or a 16-byte
// position / read-loop area of its own. Fail types are the failure actions
// above (kFailNone .. kFailCancel). T/F levels are u32 as in every family.
//
// Field-group maps: a u32 map size in bytes, then (u16 offset, u16 length)
// pairs and a (0, 0) pair that ends them. Without a field the size is 0
// and the (0, 0) pair alone is there. An instruction with a map is its
// fixed length (kInst*Len, the terminating pair included) plus the map
// size; inst_fi_map_len gives it.

// INST_IF_EXIST: T/F true when the file exists.
enum InstIfExist : int {
  IF_EXIST_OFF_LEVEL = 4,    // u32 T/F level
  IF_EXIST_OFF_SLOT = 8,     // u32 slot of the file control area (0 when undeclared)
  IF_EXIST_OFF_FAIL = 12,    // u8 fail type
  IF_EXIST_OFF_UNDECL = 13,  // u8 1: the application does not declare the file
  kInstIfExistLen = 16,
};
// INST_CREATE.
enum InstCreate : int {
  CREATE_OFF_LEVEL = 4,   // u32 T/F level
  CREATE_OFF_SLOT = 8,    // u32 slot of the file control area
  CREATE_OFF_SHARE = 12,  // u8 '1' shared by all users, else '0' exclusive
  CREATE_OFF_FAIL = 13,   // u8 fail type
  CREATE_OFF_MEMORY = 14, // u8 memory mode 1, 2, 3 or blank (' ')
  kInstCreateLen = 16,
};
// INST_SCRATCH.
enum InstScratch : int {
  SCRATCH_OFF_LEVEL = 4,   // u32 T/F level
  SCRATCH_OFF_SLOT = 8,    // u32 slot of the file control area
  SCRATCH_OFF_FAIL = 12,   // u8 fail type
  SCRATCH_OFF_MEMORY = 13, // u8 '1': a memory-resident file
  kInstScratchLen = 16,
};
// INST_OPEN.
enum InstOpen : int {
  OPEN_OFF_LEVEL = 4,    // u32 T/F level
  OPEN_OFF_SLOT = 8,     // u32 slot of the file control area
  OPEN_OFF_OLDPATH = 12, // u32 slot of the OLDPATH file's control area ("0DO" files), else 0
  OPEN_OFF_SHARE = 16,   // u8 '1' shared by all users, else '0' exclusive
  OPEN_OFF_FAIL = 17,    // u8 fail type
  OPEN_OFF_MEMORY = 18,  // u8 '1': a memory-resident file, else '0'
  kInstOpenLen = 20,
};
// INST_CLOSE: no T/F outcome.
enum InstClose : int {
  CLOSE_OFF_SLOT = 4,     // u32 slot of the file control area
  CLOSE_OFF_RELEASE = 8,  // u8 '1' release the file, '0' keep its logical block
  kInstCloseLen = 12,
};

// INST_WRITE and INST_REWRITE.
enum InstWrite : int {
  WRITE_OFF_LEVEL = 4,     // u32 T/F level
  WRITE_OFF_SLOT = 8,      // u32 slot of the file control area
  WRITE_OFF_FAIL = 12,     // u8 fail type
  WRITE_OFF_MAP_LEN = 16,  // u32 map size
  WRITE_OFF_MAP = 20,      // map
  kInstWriteLen = 24,
};
// INST_DELETE: no fail type.
enum InstDelete : int {
  DELETE_OFF_LEVEL = 4,  // u32 T/F level
  DELETE_OFF_SLOT = 8,   // u32 slot of the file control area
  kInstDeleteLen = 12,
};
// INST_READ: the key field's value at address register 1.
enum InstRead : int {
  READ_OFF_LEVEL = 4,      // u32 T/F level
  READ_OFF_SLOT = 8,       // u32 slot of the file control area
  READ_OFF_KEY_LEN = 12,   // u16 key field length
  READ_OFF_KEY_OFF = 14,   // u16 key field offset in the record
  READ_OFF_KEY_NO = 16,    // u8 key number
  READ_OFF_KEY_TYPE = 17,  // u8 key field element type (5 binary)
  READ_OFF_OPTS = 20,      // u32 read options (kFiRead*)
  READ_OFF_FAIL = 24,      // u8 fail type
  READ_OFF_MAP_LEN = 28,   // u32 map size
  READ_OFF_MAP = 32,       // map
  kInstReadLen = 36,
};
// INST_READNEXT and INST_READPREV.
enum InstReadNext : int {
  READNEXT_OFF_LEVEL = 4,    // u32 T/F level
  READNEXT_OFF_SLOT = 8,     // u32 slot of the file control area
  READNEXT_OFF_POS = 12,     // u32 slot of the statement's 16-byte position area (not read when run)
  READNEXT_OFF_KEY_LEN = 16, // u16 key field length (not read when run)
  READNEXT_OFF_KEY_OFF = 18, // u16 key field offset (not read when run)
  READNEXT_OFF_NOKEY = 20,   // u8 '0' a key field is named, '1' none
  READNEXT_OFF_KEY_NO = 21,  // u8 key number (0 without a key field)
  READNEXT_OFF_OPTS = 24,    // u32 read options (kFiRead*)
  READNEXT_OFF_FAIL = 28,    // u8 fail type
  READNEXT_OFF_MAP_LEN = 32, // u32 map size
  READNEXT_OFF_MAP = 36,     // map
  kInstReadNextLen = 40,
};
// INST_SELECT: the principal file's key.
enum InstSelect : int {
  SELECT_OFF_SLOT = 4,      // u32 slot of the file control area
  SELECT_OFF_KEY_LEN = 8,   // u16 key field length
  SELECT_OFF_KEY_OFF = 10,  // u16 key field offset
  SELECT_OFF_KEY_NO = 12,   // u8 key number
  SELECT_OFF_KEY_NAME = 13, // key field name (22)
  kInstSelectLen = 36,
};

// Read options of the read instructions (the handle's arb_mod bits) by the
// statement's hold type 0 to 4.
inline constexpr uint32_t kFiReadHold = 0x40;        // hold the record
inline constexpr uint32_t kFiReadFirm = 0x80;        // with kFiReadHold: hold type 2
inline constexpr uint32_t kFiReadHoldMax = 4;
inline constexpr uint32_t kFiReadHoldOpts[kFiReadHoldMax + 1] = {0, 0x40, 0xC0, 0x200040, 0x400040};

// INST_BEG_AT and INST_END_AT: the start (end) key of the next read-next
// or read-previous, made of segments of the area at address register 1.
enum InstBegAt : int {
  BEG_AT_OFF_SLOT = 4,     // u32 slot of the file control area
  BEG_AT_OFF_KEY_LEN = 8,  // u16 key length (at most 255)
  BEG_AT_OFF_OPTS = 12,    // u32 options: 0 inclusive, kFiAtAfter exclusive
  BEG_AT_OFF_SEGS = 16,    // u8 segment count
  BEG_AT_OFF_SINGLE = 17,  // u8 1: one value (one segment, offset 0, the key length)
  BEG_AT_OFF_SEG = 18,     // the segments (kFiSegLen each)
  kInstBegAtLen = 20,      // with no segment; add kFiSegLen per segment
};
inline constexpr uint32_t kFiAtAfter = 0x10;
// A key segment.
enum FiSeg : int {
  FI_SEG_OFF = 2,  // u16 offset from address register 1
  FI_SEG_LEN = 4,  // u16 length
  kFiSegLen = 8,   // bytes 0-1 and 6-7 are 0
};
constexpr uint32_t inst_beg_at_len(uint32_t segs) { return inst_round(BEG_AT_OFF_SEG + kFiSegLen * segs); }

// INST_BEG_READ_START: attaches the loop's handle; the BEG READ follows.
// The hold-type-4 byte lies before the map, never inside it.
enum InstBegReadStart : int {
  BEG_READ_START_OFF_SLOT = 4,      // u32 slot of the file control area
  BEG_READ_START_OFF_LOOP = 8,      // u32 slot of the 16-byte read-loop area
  BEG_READ_START_OFF_KEY_LEN = 12,  // u16 key field length
  BEG_READ_START_OFF_KEY_OFF = 14,  // u16 key field offset
  BEG_READ_START_OFF_KEY_NO = 16,   // u8 key number
  BEG_READ_START_OFF_HOLD4 = 17,    // u8 1: the statement's hold type is 4
  BEG_READ_START_OFF_MAP_LEN = 20,  // u32 map size
  BEG_READ_START_OFF_MAP = 24,      // map
  kInstBegReadStartLen = 32,
};
// INST_BEG_READ: the loop's next record.
enum InstBegRead : int {
  BEG_READ_OFF_SLOT = 4,      // u32 slot of the file control area
  BEG_READ_OFF_LOOP = 8,      // u32 slot of the read-loop area
  BEG_READ_OFF_EXIT = 12,     // inst_addr after the END READ (patched by END READ)
  BEG_READ_OFF_OPTS = 16,     // u32 read options (kFiRead*)
  BEG_READ_OFF_MAP_LEN = 20,  // u32 map size
  BEG_READ_OFF_MAP = 24,      // map
  kInstBegReadLen = 28,
};
// INST_END_READ: back to the loop's BEG READ.
enum InstEndRead : int {
  END_READ_OFF_LOOP = 4,     // u32 slot of the read-loop area
  END_READ_OFF_MAP_LEN = 8,  // u32 map size
  END_READ_OFF_MAP = 12,     // map (not read when run)
  kInstEndReadLen = 16,
};
// The read-loop area (16 bytes of the process's data, one per BEG READ).
enum FiLoop : int {
  FI_LOOP_HANDLE = 0,  // the loop's attached handle, 0 while no loop is active
  FI_LOOP_TOP = 4,     // the loop top, 0 while no loop is active
  kFiLoopSize = 16,
};
// INST_USE_CC: the process's query constraint for the next BEG READ.
enum InstUseCc : int {
  USE_CC_OFF_SLOT = 4,  // u32 slot of the file control area
  USE_CC_OFF_POS = 8,   // u32 slot of a 16-byte area (not read when run)
  kInstUseCcLen = 12,
};

// INST_SCAN: registers the scan and goes on after its three routines. The
// third routine is the bud routine, the clean-up that runs when a value has
// been chosen; the module's bud file holds its address.
enum InstScan : int {
  SCAN_OFF_SLOT = 4,    // u32 slot of the file control area
  SCAN_OFF_CONT = 8,    // inst_addr after the three routines
  SCAN_OFF_SETUP = 12,  // inst_addr of the set-up routine (kept in stored form)
  SCAN_OFF_BUD = 16,    // inst_addr of the bud routine (kept in stored form)
  SCAN_OFF_CANCEL = 20, // inst_addr of the cancel routine (kept in stored form)
  kInstScanLen = 24,
};
// INST_SCAN_TST: branches when address registers 1 and 2 differ.
enum InstScanTst : int {
  SCAN_TST_OFF_TARGET = 4,  // inst_addr
  SCAN_TST_OFF_LEN = 8,     // u32 bytes to compare
  kInstScanTstLen = 12,
};

// INST_GETPROP and INST_PUTPROP: address register 1 the field, register 2
// the object's primary key value.
enum InstGetProp : int {
  GETPROP_OFF_SLOT = 4,      // u32 slot of the ATRIBUTE file's control area
  GETPROP_OFF_AP = 8,        // the object file's application (3)
  GETPROP_OFF_KIND = 11,     // the object file's name (8)
  GETPROP_OFF_NAME = 19,     // attribute name (14)
  GETPROP_OFF_ELEM = 33,     // the field's element name (22)
  GETPROP_OFF_CODED = 55,    // u8 1: the field's values come from a token list
  GETPROP_OFF_KEY_LEN = 56,  // u32 length of the primary key value (0: none)
  GETPROP_OFF_CNV = 60,      // the field's conversion block (kFiPropCnvLen)
  kInstGetPropLen = 260,
};
inline constexpr int kFiPropCnvLen = 200;
// INST_MOVEPROP and INST_DELPROP: register 2 the object's primary key
// value; MOVEPROP's register 1 the new object name.
enum InstMoveProp : int {
  MOVEPROP_OFF_SLOT = 4,      // u32 slot of the ATRIBUTE file's control area
  MOVEPROP_OFF_AP = 8,        // application (3)
  MOVEPROP_OFF_KIND = 11,     // object file's name (8)
  MOVEPROP_OFF_NAME = 19,     // attribute name (14)
  MOVEPROP_OFF_KEY_LEN = 36,  // u32 length of the primary key value
  kInstMovePropLen = 40,
};
// INST_ROLLBACK: register 1 the savepoint name unless the byte is 1.
// INST_COMMIT and INST_SAVEPOINT are kInstBareLen (SAVEPOINT: register 1
// the savepoint name).
enum InstRollback : int {
  ROLLBACK_OFF_ALL = 4,  // u8 1: the whole transaction
  kInstRollbackLen = 8,
};

// The length of a file instruction with a field-group map of map_size bytes.
constexpr uint32_t inst_fi_map_len(uint32_t fixed_len, uint32_t map_size) { return inst_round(fixed_len + map_size); }

static_assert(kInstIfExistLen == inst_round(IF_EXIST_OFF_UNDECL + 1));
static_assert(kInstCreateLen == inst_round(CREATE_OFF_MEMORY + 1));
static_assert(kInstScratchLen == inst_round(SCRATCH_OFF_MEMORY + 1));
static_assert(kInstOpenLen == inst_round(OPEN_OFF_MEMORY + 1));
static_assert(kInstCloseLen == inst_round(CLOSE_OFF_RELEASE + 1));
static_assert(kInstWriteLen == WRITE_OFF_MAP + 4);
static_assert(kInstDeleteLen == inst_round(DELETE_OFF_SLOT + 4));
static_assert(kInstReadLen == READ_OFF_MAP + 4 && READ_OFF_KEY_TYPE < READ_OFF_OPTS);
static_assert(kInstReadNextLen == READNEXT_OFF_MAP + 4 && READNEXT_OFF_KEY_OFF + 2 == READNEXT_OFF_NOKEY);
static_assert(kInstSelectLen == inst_round(SELECT_OFF_KEY_NAME + 22));
static_assert(kInstBegAtLen == inst_round(BEG_AT_OFF_SEG) && inst_beg_at_len(1) == 28);
static_assert(kInstBegReadStartLen == BEG_READ_START_OFF_MAP + 8 &&
              BEG_READ_START_OFF_HOLD4 < BEG_READ_START_OFF_MAP_LEN);
static_assert(kInstBegReadLen == BEG_READ_OFF_MAP + 4);
static_assert(kInstEndReadLen == END_READ_OFF_MAP + 4);
static_assert(kFiLoopSize >= FI_LOOP_TOP + 4);
static_assert(kInstUseCcLen == inst_round(USE_CC_OFF_POS + 4));
static_assert(kInstScanLen == inst_round(SCAN_OFF_CANCEL + kInstAddrSize));
static_assert(kInstScanTstLen == inst_round(SCAN_TST_OFF_LEN + 4));
static_assert(GETPROP_OFF_KIND == GETPROP_OFF_AP + 3 && GETPROP_OFF_NAME == GETPROP_OFF_KIND + 8 &&
              GETPROP_OFF_ELEM == GETPROP_OFF_NAME + 14 && GETPROP_OFF_CODED == GETPROP_OFF_ELEM + 22);
static_assert(kInstGetPropLen == GETPROP_OFF_CNV + kFiPropCnvLen);
static_assert(MOVEPROP_OFF_NAME + 14 <= MOVEPROP_OFF_KEY_LEN && kInstMovePropLen == MOVEPROP_OFF_KEY_LEN + 4);
static_assert(kInstRollbackLen == inst_round(ROLLBACK_OFF_ALL + 2));

// (end of file instructions)

// ---------------------------------------------------------------- conversion instructions

// INST_CNV_TEXT: register 1 the destination, register 2 the source; a
// field to its text (direction non-zero) or a text into a field through
// the block. The mask references, the counted occurrences and the operand
// names each have bytes of their own; the handler reads none of the count,
// the repeated side or the names (they say what the statement compiled).
enum InstCnvText : int {
  CNV_TEXT_OFF_LEVEL = 4,      // u32 T/F level
  CNV_TEXT_OFF_CNV = 8,        // the element side's conversion block (kCnvInstLen)
  CNV_TEXT_OFF_REPEAT = 208,   // u8 the side counted: 0 none, 1 the first operand, 2 the second
  CNV_TEXT_OFF_OFFSET = 209,   // u8 offset mode: 1 a group's element at a running text position
  CNV_TEXT_OFF_DIR = 210,      // u8 non-zero: internal to external (register 2's value into register 1's text)
  CNV_TEXT_OFF_MASK_IE = 212,  // u32 area reference of a mask for internal to external (0: the block's own)
  CNV_TEXT_OFF_MASK_EI = 216,  // u32 area reference of a mask for external to internal (0: the block's own)
  CNV_TEXT_OFF_KIND_IE = 220,  // u8 kind of the first mask reference
  CNV_TEXT_OFF_KIND_EI = 221,  // u8 kind of the second
  CNV_TEXT_OFF_ELEM_LEN = 222, // u16 length of the element side
  CNV_TEXT_OFF_COUNT = 224,    // u32 further occurrences counted by the compiler (not read when run)
  CNV_TEXT_OFF_NAME1 = 228,    // the first operand's name (22)
  CNV_TEXT_OFF_NAME2 = 250,    // the second operand's name (22)
  kInstCnvTextLen = 272,
};
inline constexpr int kCnvInstLen = 200;
inline constexpr int kCnvTextNameLen = 22;  // each operand name of CNV_TEXT
static_assert(CNV_TEXT_OFF_NAME2 == CNV_TEXT_OFF_NAME1 + kCnvTextNameLen);
// INST_CNV_BIN_N_A: register 2's code (a text converted through the block,
// or its bytes as they are) into the number at register 1.
enum InstCnvBinNA : int {
  CNV_BIN_NA_OFF_TYPE = 4,     // u8 destination element type (5 binary, 8 packed, 12 packed with its scale byte)
  CNV_BIN_NA_OFF_SIZE = 5,     // u8 destination size
  CNV_BIN_NA_OFF_SCALE = 6,    // i8 destination decimals
  CNV_BIN_NA_OFF_CNV = 8,      // the source's conversion block
  CNV_BIN_NA_OFF_SRC_LEN = 208,  // u8 source size (the code's bytes)
  CNV_BIN_NA_OFF_RAW = 209,    // u8 non-zero: the source bytes are the code
  kInstCnvBinNALen = 212,
};
// INST_CNV_BIN_A_N: register 2's number (or the constant) as a 1-, 2- or
// 4-byte code converted through the block into register 1's field.
enum InstCnvBinAN : int {
  CNV_BIN_AN_OFF_CNV = 4,        // the destination's conversion block
  CNV_BIN_AN_OFF_CODE_LEN = 204, // u8 code size (1, 2, 4)
  CNV_BIN_AN_OFF_SRC_TYPE = 205, // u8 source element type (5 binary, 8 or 12 packed)
  CNV_BIN_AN_OFF_SRC_LEN = 206,  // u8 source length
  CNV_BIN_AN_OFF_SRC_SCALE = 207,  // u8 source decimals
  CNV_BIN_AN_OFF_CNST = 208,     // u8 1: the constant is the value
  CNV_BIN_AN_OFF_VALUE = 212,    // u32 the constant
  kInstCnvBinANLen = 216,
};
static_assert(CNV_TEXT_OFF_CNV + kCnvInstLen == CNV_TEXT_OFF_REPEAT);
static_assert(CNV_TEXT_OFF_KIND_EI < CNV_TEXT_OFF_ELEM_LEN && CNV_TEXT_OFF_NAME1 == CNV_TEXT_OFF_COUNT + 4 &&
              kInstCnvTextLen == inst_round(CNV_TEXT_OFF_NAME2 + 22));
static_assert(CNV_BIN_NA_OFF_CNV + kCnvInstLen == CNV_BIN_NA_OFF_SRC_LEN &&
              kInstCnvBinNALen == inst_round(CNV_BIN_NA_OFF_RAW + 1));
static_assert(CNV_BIN_AN_OFF_CNV + kCnvInstLen == CNV_BIN_AN_OFF_CODE_LEN &&
              kInstCnvBinANLen == CNV_BIN_AN_OFF_VALUE + 4);

// (end of conversion instructions)

// ---------------------------------------------------------------- the instruction table

// One instruction of INST_LIST: its even opcode, whether it relocates, its
// stored length, its name and its meaning.
struct InstInfo {
  uint16_t op;
  bool relocates;
  InstLen len;
  const char* name;
  const char* meaning;
};
#define INST_INFO_ROW(name, value, len, reloc, meaning) InstInfo{name, (reloc) != 0, len, #name, meaning},
inline constexpr InstInfo kInstInfo[] = {INST_LIST(INST_INFO_ROW)};
#undef INST_INFO_ROW
inline constexpr int kInstCount = int(sizeof kInstInfo / sizeof kInstInfo[0]);

// The place in kInstInfo of every opcode pair (even opcode / 2), -1 for none.
struct InstIndex {
  int16_t at[kIiOpcodes / 2] = {};
  constexpr InstIndex() {
    for (int16_t& a : at) a = -1;
    for (int i = 0; i < kInstCount; ++i)
      if (kInstInfo[i].op < kIiOpcodes) at[kInstInfo[i].op / 2] = int16_t(i);
  }
};
inline constexpr InstIndex kInstIndex;

// The instruction of an opcode, even or odd (relocated); nullptr for none.
constexpr const InstInfo* inst_info(uint16_t op) {
  if (op >= kIiOpcodes) return nullptr;
  int16_t at = kInstIndex.at[op / 2];
  return at < 0 ? nullptr : &kInstInfo[at];
}

// True for the even opcode of an instruction whose operands are relocated.
constexpr bool inst_relocates(uint16_t op) {
  const InstInfo* d = inst_info(op);
  return d != nullptr && d->op == op && d->relocates;
}

// The stored length of an instruction of fixed length, or the fixed part of
// one whose fields give its length (InstLen::min); 0 for no instruction.
constexpr uint32_t inst_len(uint16_t op) {
  const InstInfo* d = inst_info(op);
  return d == nullptr ? 0 : d->len.min;
}

// inst_len of an instruction named at compile time, as a constant: the
// handlers step over their instruction by it.
template <uint16_t Op>
consteval uint32_t inst_len_of() {
  static_assert(Op < kIiOpcodes && Op % 2 == 0 && kInstIndex.at[Op / 2] >= 0, "no instruction has this even opcode");
  return kInstInfo[kInstIndex.at[Op / 2]].len.min;
}

// True when `len` is a length the builder may allocate for opcode `op`: the
// fixed length rounded, or at least the fixed part of a variable one.
constexpr bool inst_len_fits(uint16_t op, uint32_t len) {
  const InstInfo* d = inst_info(op);
  if (d == nullptr || d->op != op) return false;
  return d->len.how == kLenFixed ? inst_round(len) == d->len.min : len >= d->len.min;
}

// The table: even opcodes below kIiOpcodes, each once, in order, every
// length a whole header and within a block's usable part.
constexpr bool inst_table_ok() {
  for (int i = 0; i < kInstCount; ++i) {
    const InstInfo& d = kInstInfo[i];
    if (d.op % 2 != 0 || d.op >= kIiOpcodes) return false;
    if (i > 0 && d.op <= kInstInfo[i - 1].op) return false;
    if (d.len.min < kInstHeadSize || d.len.min > kInstBlockUsable) return false;
    if (d.len.how == kLenFixed && d.len.min % 4 != 0) return false;
  }
  return true;
}
static_assert(inst_table_ok());
constexpr int inst_reloc_count() {
  int n = 0;
  for (const InstInfo& d : kInstInfo) n += d.relocates ? 1 : 0;
  return n;
}
static_assert(kInstCount == 217 && inst_reloc_count() == 93);

