// The statement compilers the driver itself needs (sccmpl.h): the
// statements without code, comments, END, LABEL and the label references
// of GOTO and GOSUB. Each sets its error number first (unless the caller
// asked for a silent failure) and reports it on failure.
#include <cstring>

#include "compiler/pcblk.h"
#include "compiler/sccmpl.h"
#include "editors/se_parse.h"
#include "foundation/coding.h"
#include "interp/inst.h"

namespace {

constexpr uint32_t kMsgEnd = 101260;
constexpr uint32_t kMsgGosub = 101350;
constexpr uint32_t kMsgGoto = 101360;
constexpr uint32_t kMsgLabel = 101410;

void set_err(ScBlk* sc, uint32_t msg) {
  if (sc->err_no != kScSilent) sc->err_no = msg;
}

int fail(ScBlk* sc) { return sc->err_no == kScSilent ? 0 : sc_err(sc, sc->err_no); }

// The application of the module being compiled (blanks without one).
const char* module_ap(const ScBlk* sc) {
  return sc->pc != nullptr ? reinterpret_cast<const char*>(sc->pc->em + EM_AP) : "   ";
}

uint8_t* head(ScBlk* sc, uint16_t op, uint32_t len) {
  uint8_t* at = inst_alloc(len, nullptr, sc);
  put_le16(at + INST_OFF_OP, op);
  at[INST_OFF_FLAGS] = 0;
  at[INST_OFF_RSV] = 0;
  return at;
}

}  // namespace

int bld_bare(ScBlk* sc, uint16_t op) {
  head(sc, op, kInstBareLen);
  return 1;
}

int bld_end(ScBlk* sc, uint16_t op) {
  sc->last_end = head(sc, op, kInstBareLen);
  return 1;
}

int cmpl_dummy(ScBlk*, uint8_t*) { return 1; }

int cmpl_comment(ScBlk* sc, uint8_t*) {
  std::memcpy(sc->last_tf, "?????", 5);
  return 1;
}

int cmpl_end(ScBlk* sc, uint8_t*) {
  set_err(sc, kMsgEnd);
  return bld_end(sc, INST_END_STMT) ? 1 : fail(sc);
}

int cmpl_label(ScBlk* sc, uint8_t* stmt) {
  set_err(sc, kMsgLabel);
  return bld_label(sc, reinterpret_cast<const char*>(stmt + kStmtOperands)) ? 1 : fail(sc);
}

int cmpl_goto(ScBlk* sc, uint8_t* stmt) {
  set_err(sc, kMsgGoto);
  uint8_t* at = head(sc, INST_GOTO, kInstGotoLen);
  return sc_label_ref(sc, module_ap(sc), reinterpret_cast<const char*>(stmt + kStmtOperands), at + GOTO_OFF_TARGET, 0)
             ? 1
             : fail(sc);
}

int cmpl_gosub(ScBlk* sc, uint8_t* stmt) {
  set_err(sc, kMsgGosub);
  const char* ap = reinterpret_cast<const char*>(stmt + kStmtOperands);
  uint8_t* at = head(sc, INST_GOSUB, kInstGosubLen);
  sc_next_addr(sc, at + GOSUB_OFF_RETURN);
  put_le32(at + GOSUB_OFF_TF, sc->tf_level);
  return sc_label_ref(sc, ap, ap + 3, at + GOSUB_OFF_TARGET, 1) ? 1 : fail(sc);
}
