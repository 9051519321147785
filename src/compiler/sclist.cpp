// The statement list of the runtime subroutine "SC_STMT_LIST" (sclist.h).
#include "compiler/internal/sclist.h"

#include <cstring>

#include "editors/editors.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

// The next statement of the stream into rec; false at the end.
bool next(ARB* arb, uint8_t* rec) {
  arb->arb_rec = rec;
  arb->arb_rlen = kStmtRecSize;
  arb->arb_mod = 0;
  return fm_rdnxt(arb) != 0;
}

}  // namespace

int sc_stmt_list(uint8_t* blk, ARB* out) {
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, blk + SCL_AP, 3);
  std::memcpy(ver, blk + SCL_VER, 2);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DSTMT_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_scope_lvl, 0, 1, 15)) {
    blk[SCL_RESULT] = 0;
    return 0;
  }
  ARB* arb = f.fdb_arb;
  const uint8_t* want = blk + SCL_OWNER;
  uint8_t rec[kStmtRecSize];
  // From the first statement at or after the owner's key.
  arb->arb_rec = rec;
  arb->arb_rlen = kStmtRecSize;
  arb->arb_key_no = 0;
  arb->arb_key = const_cast<uint8_t*>(want);
  arb->arb_key_len = uint16_t(kScListOwnerLen);
  arb->arb_mod = ARB_KEY_AREA;
  bool more = fm_start(arb) && next(arb, rec);
  bool first = true;
  while (more && std::memcmp(rec, want, kScListOwnerLen) == 0) {
    uint16_t op = get_le16(rec + kStmtOpcode);
    if (!(first && op == STMT_DEBUG)) {  // a leading DEBUG is passed over
      se_preprocess_dstmt(rec, 0);
      if (stmt_has(op, kVerbTokens)) cnv_token(rec, nullptr, 1, 0);
      char line[kScListLineLen];
      se_gen_stmt(line, sizeof line, rec);
      out->arb_rec = reinterpret_cast<uint8_t*>(line);
      out->arb_rlen = out->arb_cur_len = uint16_t(kScListLineLen);
      out->arb_mod = 0;
      if (!fm_write(out)) break;
    }
    first = false;
    more = next(arb, rec);
  }
  FM_CLOSE(arb, 0);
  blk[SCL_RESULT] = 1;
  return 1;
}

int SC_STMT_LIST(void* const* args, int count) {
  if (count < 2 || args[0] == nullptr || args[1] == nullptr) return 0;
  return sc_stmt_list(static_cast<uint8_t*>(args[0]), static_cast<ARB*>(args[1]));
}
