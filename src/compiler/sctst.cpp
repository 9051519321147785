// The comparison statements IF, AND and OR (sctst.h).
#include "compiler/internal/sctst.h"

#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"

namespace {

constexpr uint32_t kMsgIf = 101370;
constexpr uint32_t kMsgAnd = 100960;
constexpr uint32_t kMsgOr = 101510;
constexpr uint32_t kMsgNoAppl = 101910;  // a field of an application the module does not know
constexpr uint32_t kRefFlags = 2;        // the flags of both operands
constexpr size_t kLeftOpnd = kStmtOperands;               // 88
constexpr size_t kRightOpnd = kStmtOperands + kOpndSize;  // 118
constexpr size_t kRelation = kStmtOperands + 2 * kOpndSize;  // 148

}  // namespace

int cmpl_if_and_or(ScBlk* sc, uint8_t* stmt) {
  uint16_t op = get_le16(stmt + kStmtOpcode);
  bool silent = sc->err_no == kScSilent;
  // Stored before the operands are compiled because fail() reports whatever err_no holds at that
  // point. In silent mode err_no keeps kScSilent and a failure just returns 0.
  if (!silent) sc->err_no = op == kStmtIf ? kMsgIf : op == kStmtAnd ? kMsgAnd : kMsgOr;
  auto fail = [&]() { return silent ? 0 : sc_err(sc, sc->err_no); };
  uint8_t left[kCelemSize] = {};
  uint8_t right[kCelemSize];
  int ok = sc_cmpl_ref(sc, stmt + kLeftOpnd, left, 1, nullptr, kRefFlags);
  if (ok) {
    // The right operand starts from the left one's compiled element, so the second sc_cmpl_ref
    // sees what the first left there; right has no contents of its own until this copy.
    std::memcpy(right, left, kCelemSize);
    ok = sc_cmpl_ref(sc, stmt + kRightOpnd, right, 2, nullptr, kRefFlags);
  }
  if (!ok) {
    // With this message in err_no the statement counts as compiled: 1 is returned, nothing is
    // built and sc_err is not called here.
    if (sc->err_no == kMsgNoAppl) return 1;
    return fail();
  }
  return bld_if_and_or(sc, left, right, stmt[kRelation], op, 1) ? 1 : fail();
}
