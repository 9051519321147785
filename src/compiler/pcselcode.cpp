// The compiled selection expression of a query (pcselcode.h).
#include "compiler/internal/pcselcode.h"

#include <algorithm>
#include <cstring>

#include "compiler/internal/ibfi.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfi.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scinst.h"
#include "compiler/internal/scref.h"
#include "compiler/internal/sctst.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "formats/design.h"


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

constexpr size_t kSetDst = kStmtOperands;
constexpr size_t kSetSrc = kStmtOperands + kOpndSize;
constexpr char kRoutineAp[] = "0LA";
constexpr char kRoutine[] = "PROCESS QUERY RECORD";

// A statement record of the loop: blank, with its opcode.
void stmt_of(uint8_t* st, uint16_t opcode) {
  std::memset(st, ' ', kStmtRecSize);
  put_le32(st + kStmtSeq, 0);
  put_le16(st + kStmtOpcode, opcode);
}

// The start (or end) of the key range: the SETs of the segments' fields
// from their conditions' constants (or fixed fields), then BEG AT (END AT) over the
// segments in the record, cut to the prefix.
int bld_bound(ScBlk* sc, const PbPlan& p, const PbLoopSlots& slots, bool start) {
  const std::vector<const PbNode*>& nodes = start ? p.beg_nodes : p.end_nodes;
  uint16_t prefix = start ? p.beg_prefix : p.end_prefix;
  size_t n = std::min(nodes.size(), p.segs.size());
  if (prefix == 0 || n == 0) return 1;
  for (size_t i = 0; i < n; ++i) {
    const PbCond& c = *nodes[i]->cond;
    if (!pb_cond_const(c) && (slots.fixed == nullptr || !slots.fixed(slots.fixed_arg, c))) return 1;
  }
  uint8_t st[kStmtRecSize];
  for (size_t i = 0; i < n; ++i) {
    const PbCond& c = *nodes[i]->cond;
    stmt_of(st, STMT_SET);
    opnd_of(st + kSetDst, c.lfc, c.lfld, sizeof c.lfld);
    if (pb_cond_const(c)) opnd_of(st + kSetSrc, "   ", c.rval, size_t(pb_cond_rlen(c)));
    else opnd_of(st + kSetSrc, c.rfc, c.rval, kOpndNameLen);
    uint8_t* keep = sc->stmt;
    sc->stmt = st;
    int ok = cmpl_set(sc, st);
    sc->stmt = keep;
    if (!ok) return 0;
  }
  std::vector<FiSegment> segs;
  uint16_t left = prefix;
  for (size_t i = 0; i < n && left > 0; ++i) {
    uint16_t len = std::min(p.segs[i].len, left);
    segs.push_back(FiSegment{p.segs[i].off, len});
    left = uint16_t(left - len);
  }
  uint32_t opts = pb_bound_exclusive(p, start) ? kFiAtAfter : 0;
  return bld_ira(sc, 1, slots.rec) &&
         bld_beg_at(sc, !start, slots.file, uint16_t(prefix - left), opts, segs.data(), uint8_t(segs.size()), false);
}

}  // namespace

int bld_est_rng(ScBlk* sc, const PbPlan* p, const PbLoopSlots& slots, uint8_t key_no, uint8_t hold) {
  if (p != nullptr) {
    if (!bld_bound(sc, *p, slots, true) || !bld_bound(sc, *p, slots, false)) return 0;
  } else if (!bld_use_cc(sc, slots.file, slots.pos)) {
    return 0;
  }
  uint32_t opts = 0;
  if (!validate_hold_type(sc, hold, &opts)) return 0;
  FiKey key;
  key.no = p != nullptr ? p->key_no : key_no;
  if (!bld_beg_read_start(sc, slots.file, slots.loop, key, hold == 4, nullptr, 0)) return 0;
  uint8_t* exit = bld_beg_read(sc, slots.file, slots.loop, opts, nullptr, 0);
  // The routine's statements take their event point and columns from the
  // GOSUB's record, which must outlive the label clean-up.
  uint8_t st[kStmtRecSize];
  stmt_of(st, STMT_GOSUB);
  std::memcpy(st + kStmtOperands, kRoutineAp, 3);
  std::memcpy(st + kStmtOperands + 3, kRoutine, sizeof kRoutine - 1);
  uint8_t* keep = sc->stmt;
  sc->stmt = st;
  int ok = cmpl_gosub(sc, st) && bld_end_read(sc, slots.loop, nullptr, 0);
  if (ok) {
    sc_next_addr(sc, exit);  // the end of the records leaves the loop after END READ
    ok = sc_label_cleanup(sc);  // the routine begins with the END of the loop's code
  }
  sc->stmt = keep;
  return ok;
}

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
