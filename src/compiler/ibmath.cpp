// The builders of the CALC and COMPUTE instructions (ibmath.h).
#include "compiler/internal/ibmath.h"

#include <cstring>

#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scmath.h"
#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "formats/formats.h"

namespace {

// Turns CALC expression trees and COMPUTE operations into instructions. For CALC, bld_calc resets
// the calculation stack, loads the result variable, walks the tree with operands ahead of their
// operator, and closes with CALC_EQ. For COMPUTE, bld_compute describes an operand and
// bld_compute_eval picks the operation from the two element types, adding a conversion when they
// differ. A 0 result means the request was refused; nothing here takes back instructions already
// emitted.
constexpr const char* kModule = KIVO_MODULE;
// The operand types that bld_calc_load passes as the argument of INST_CALC_OPRND.
constexpr uint8_t kOprndBinary = 5;
constexpr uint8_t kOprndPacked = 8;
constexpr uint8_t kOprndConstant = 12;
constexpr int kConstantDigits = 15;
constexpr int kMaxNumber = 64;  // longest number text of an expression

// Room for an instruction of `len` bytes with its head and a zero rest.
int emit_calc(ScBlk* sc, uint16_t op, uint8_t arg) {
  ib_head(sc, op, kInstCalcLen)[CALC_OFF_ARG] = arg;
  return 1;
}

// The meaning of `value` depends on the opcode: an arithmetic code for BIN_MATH, a digit count for
// the two HASH operations, otherwise a flag for 8-byte operands.
int emit_eval(ScBlk* sc, uint16_t op, uint8_t value, uint8_t scale) {
  uint8_t* i = ib_head(sc, op, kInstComputeEvalLen);
  i[COMPUTE_EVAL_OFF_VALUE] = value;
  i[COMPUTE_EVAL_OFF_SCALE] = scale;
  return 1;
}

// The form a number takes: a packed variable of 9 bytes and 15 digits.
void constant_form(uint8_t* celem) {
  std::memset(celem, 0, kCelemSize);
  INIT_NUM_DELEM(celem, kPdVarLen, kConstantDigits);
  celem[delem_off::type] = kElemPackedV;
  // The mask becomes a minus sign and fifteen 9s, with blanks to the end of the text field.
  std::memset(celem + delem_off::st_mask, ' ', delem_off::kTextLen);
  celem[delem_off::st_mask] = '-';
  std::memset(celem + delem_off::st_mask + 1, '9', kConstantDigits);
}

// Post-order walk: a tree of + over A and (B * 2) gives load A, load B, load 2, multiply, add. The
// left side must come first because subtraction and division depend on the order. A node with one
// operand has a null right side.
int bld_calc_code(ScBlk* sc, const CalcNode* node) {
  switch (node->kind) {
    case kCalcNodeVar:
    case kCalcNodeNum: return bld_calc_load(sc, node);
    case kCalcNodeOp:
    case kCalcNodeFn:
      if (!bld_calc_code(sc, node->left)) return 0;
      if (node->right != nullptr && !bld_calc_code(sc, node->right)) return 0;
      return bld_calc_eval(sc, node);
    default: calc_fault(kModule, __LINE__, "ibmath, bld_calc_code entered default in switch");
  }
}

}  // namespace

// Builds an operand as a statement would hold it and lets sc_cmpl_ref compile the reference for
// register 1. The buffer has kMaxNumber spare bytes because a number's text may run past the name
// field.
int bld_calc_load(ScBlk* sc, const CalcNode* node) {
  uint8_t opnd[kOpndSize + kMaxNumber];
  uint8_t celem[kCelemSize];
  std::memset(opnd, 0, sizeof opnd);
  std::memset(opnd + OPND_AP, ' ', 3 + kOpndNameLen);
  uint8_t type;
  uint32_t flags = kRefConvert;
  if (node->kind == kCalcNodeNum) {
    // For a number `word` is the text length, and 64 is still accepted; the test keeps the copy
    // below inside the buffer. For a variable `word` tells binary from packed.
    if (node->word > kMaxNumber) {
      sc->err_no = 101060;
      return 0;
    }
    constant_form(celem);
    // The occurrence field carries the length of the number's text, and kRefCnstLen is set along
    // with it.
    put_le16(opnd + OPND_OCC, uint16_t(node->word));
    std::memcpy(opnd + OPND_NAME, node->text, node->word);
    flags |= kRefCnstLen;
    type = kOprndConstant;
  } else {
    std::memset(celem, 0, sizeof celem);
    std::memcpy(opnd + OPND_AP, kLoopAp, 3);
    // Only the first letter of the text is used; a binary variable gets 'I' as its second, so A
    // becomes AI.
    opnd[OPND_NAME] = uint8_t(node->text[0]);
    bool binary = node->word == kCalcVarBinary;
    if (binary) opnd[OPND_NAME + 1] = 'I';
    type = binary ? kOprndBinary : kOprndPacked;
  }
  int kind = 0;
  if (!sc_cmpl_ref(sc, opnd, celem, 1, &kind, flags)) return 0;
  return emit_calc(sc, INST_CALC_OPRND, type);
}

int bld_calc_eval(ScBlk* sc, const CalcNode* node) {
  if (node->kind == kCalcNodeFn) return emit_calc(sc, INST_CALC_FN, node->code);
  switch (node->code) {
    case '+': return emit_calc(sc, INST_CALC_2_OPS, kCalcOpAdd);
    case '-': return emit_calc(sc, INST_CALC_2_OPS, kCalcOpSub);
    case '*': return emit_calc(sc, INST_CALC_2_OPS, kCalcOpMul);
    case '/': return emit_calc(sc, INST_CALC_2_OPS, kCalcOpDiv);
    case '~': return emit_calc(sc, INST_CALC_NEG, 0);
    case '$': return emit_calc(sc, INST_ALTER_ELEM, 1);
    default: calc_fault(kModule, __LINE__, "ibmath, bld_calc_code entered default in switch");
  }
}

// The result is loaded before the expression, and CALC_EQ must come after both. A second character
// 'I' marks a binary result; a one-letter name has its NUL there and counts as packed.
int bld_calc(ScBlk* sc, const char* result, CalcNode* tree) {
  bld_bare(sc, INST_RESET_CALC_STACK);
  CalcNode target{};
  target.kind = kCalcNodeVar;
  target.text = result;
  target.word = result[1] == 'I' ? kCalcVarBinary : kCalcVarPacked;
  if (!bld_calc_load(sc, &target) || !bld_calc_code(sc, tree)) return 0;
  return emit_calc(sc, INST_CALC_EQ, 0);
}

int bld_compute(ScBlk* sc, const ComputeOpnd& o, int operand) {
  uint8_t* i = ib_head(sc, INST_COMPUTE_OPRND);
  i[COMPUTE_OPRND_OFF_SIGNED] = o.sgn;
  i[COMPUTE_OPRND_OFF_TYPE] = o.type;
  i[COMPUTE_OPRND_OFF_SIZE] = o.len;
  i[COMPUTE_OPRND_OFF_ENTRY] = uint8_t(operand);
  i[COMPUTE_OPRND_OFF_SCALE] = o.dec;
  return 1;
}

int bld_compute_cnv(ScBlk* sc, uint8_t len) {
  ib_head(sc, INST_CNV_SRC)[CNV_SRC_OFF_LEN] = len;
  return 1;
}

// Refusals are decided before the first emit, so a 0 result leaves no instruction behind.
int bld_compute_eval(ScBlk* sc, char op, const ComputeOpnd& dst, const ComputeOpnd& src) {
  bool dbin = dst.type == kElemBinary, sbin = src.type == kElemBinary;
  uint8_t value = !dbin && dst.len == 8 && src.len == 8 ? 1 : 0;
  if (op == '=') return emit_eval(sc, !dbin ? INST_PD_EQ : !sbin ? INST_BIN_PD_EQ : INST_BIN_EQ, value, dst.dec);
  uint16_t code;
  uint8_t calc_op = 0;
  switch (op) {
    case '+': calc_op = kCalcOpAdd; code = INST_PD_ADD; break;
    case '-': calc_op = kCalcOpSub; code = INST_PD_SUB; break;
    case '*': calc_op = kCalcOpMul; code = INST_PD_MUL; break;
    case '/': calc_op = kCalcOpDiv; code = INST_PD_DIV; break;
    case 'P':
      if (dbin) return 0;
      code = INST_PD_HASH_ADD;
      // Whole digits plus decimals: 7 and 2 give 9.
      value = uint8_t(dst.digits + dst.dec);
      break;
    case 'M':
      if (dbin && sbin) return 0;
      code = INST_PD_HASH_SUB;
      value = uint8_t(dst.digits + dst.dec);
      break;
    default: return 0;
  }
  // Operands of mixed type need ALTER_ELEM ahead of the operation: 1 when the source is binary and
  // the target is not, 0 for the reverse.
  if (sbin && !dbin) emit_calc(sc, INST_ALTER_ELEM, 1);
  if (!sbin && dbin) emit_calc(sc, INST_ALTER_ELEM, 0);
  // 'P' and 'M' were refused above for two binaries, so calc_op holds one of the four arithmetic
  // codes here.
  if (dbin && sbin) return emit_eval(sc, INST_BIN_MATH, calc_op, dst.dec);
  return emit_eval(sc, code, value, dst.dec);
}
