// The compiled selection expression of a query (pcsel.h).
#include "compiler/pcsel.h"

#include <algorithm>
#include <cstring>

#include "compiler/ibtst.h"
#include "compiler/scinst.h"
#include "compiler/scref.h"
#include "compiler/sctst.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "interp/inst.h"
#include "procrt/pbutil.h"

#undef KIVO_MODULE
#define KIVO_MODULE "PCSEL.C"

namespace {

constexpr uint32_t kRefFlags = 2;  // as the IF statement resolves its operands

// A statement operand: application (file code) and name or constant text.
void opnd_of(uint8_t* opnd, const char* ap3, const char* text, size_t len) {
  std::memset(opnd, ' ', kOpndSize);
  put_le16(opnd + OPND_OCC, 0);
  put_le16(opnd + OPND_OCC_KIND, kOccNumber);
  std::memcpy(opnd + OPND_AP, ap3, 3);
  std::memcpy(opnd + OPND_NAME, text, std::min(len, kOpndNameLen));
}

}  // namespace

int cmpl_cns(ScBlk* sc, const PbCond& c) {
  uint8_t lo[kOpndSize], ro[kOpndSize];
  opnd_of(lo, c.lfc, c.lfld, sizeof c.lfld);
  if (pb_cond_const(c)) opnd_of(ro, "   ", c.rval, pb_cond_rlen(c));
  else opnd_of(ro, c.rfc, c.rval, kOpndNameLen);
  uint8_t left[kCelemSize] = {};
  uint8_t right[kCelemSize];
  if (!sc_cmpl_ref(sc, lo, left, 1, nullptr, kRefFlags)) return 0;
  std::memcpy(right, left, kCelemSize);  // a constant takes the left field's form
  if (!sc_cmpl_ref(sc, ro, right, 2, nullptr, kRefFlags)) return 0;
  return bld_if_and_or(sc, left, right, c.rel, kStmtIf, 1);
}

int bld_slct_code(ScBlk* sc, const PbNode* n) {
  if (n == nullptr) return 1;
  if (n->kind == PB_NODE_COND) return cmpl_cns(sc, *n->cond);
  if (n->op != PB_OP_AND && n->op != PB_OP_OR) {
    os_fault(KIVO_MODULE, __LINE__, "%s", "bad opcode in operator node");
    return 0;
  }
  if (!bld_slct_code(sc, n->left)) return 0;
  // short_circuit: the right side runs only while the left one leaves the
  // outcome open; patch: its skip lands after the right side.
  uint8_t* chk = bld_chk_tf(sc, sc->tf_level, n->op == PB_OP_OR ? 1 : 0);
  if (!bld_slct_code(sc, n->right)) return 0;
  sc_next_addr(sc, chk + CHK_TF_OFF_TARGET);
  return 1;
}
