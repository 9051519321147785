// The conversion statement compilers (sccnv.h).
#include "compiler/sccnv.h"

#include <cstring>

#include "compiler/emfmt.h"
#include "compiler/ibcnv.h"
#include "compiler/pcblk.h"
#include "compiler/sccmpl.h"
#include "compiler/scref.h"
#include "editors/se_parse.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/cv.h"
#include "foundation/delem.h"
#include "foundation/fmstatus.h"
#include "interp/inst.h"

namespace {

constexpr uint32_t kMsgCnvBin = 101100;
constexpr uint32_t kMsgNoAppl = 101910;     // the operand's application is unknown (ABORT emitted)
constexpr uint32_t kMsgLongCode = 102250;   // a code longer than 4 bytes
constexpr uint32_t kMsgBadCnst = 102320;    // a constant that is not a 32-bit integer
constexpr uint32_t kMsgBadTypes = 102660;   // the operands' types do not pair
constexpr uint32_t kMsgTooBig = kCvNumTooLarge;  // a constant above 4294967295

constexpr size_t kFirst = kStmtOperands;        // 88
constexpr size_t kSecond = kStmtOperands + 30;  // 118

bool numeric(uint8_t type) { return type == kElemBinary || type == kElemPacked || type == kElemPackedV; }

// An operand whose application is unknown: its compiler emitted an ABORT
// and the statement succeeds without an instruction.
bool no_appl(const ScBlk* sc) {
  return sc->err_no == kMsgNoAppl || (sc->pc != nullptr && get_le32(sc->pc->em + EM_ERRNO) == kMsgNoAppl);
}

}  // namespace

uint32_t sc_cnv_cnst(const uint8_t* text, size_t len, uint32_t* value) {
  size_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  bool neg = false, lead = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) {
    neg = text[i] == '-';
    lead = true;
    ++i;
  }
  if (i >= len || text[i] < '0' || text[i] > '9') return kMsgBadCnst;
  uint64_t v = 0;
  while (i < len && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + uint64_t(text[i] - '0');
    if (v > 0xFFFFFFFFull) return kMsgTooBig;
    ++i;
  }
  if (!lead && i < len && (text[i] == '-' || text[i] == '+')) {
    neg = text[i] == '-';
    ++i;
  }
  for (; i < len; ++i)
    if (text[i] != ' ' && text[i] != 0) return kMsgBadCnst;
  if (neg && v > 0x80000000ull - 1) return kMsgBadCnst;
  *value = neg ? uint32_t(0) - uint32_t(v) : uint32_t(v);
  return 0;
}

int cmpl_cnv_bin(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgCnvBin);
  uint8_t dst[kCelemSize] = {};
  uint32_t err = sc->err_no;
  if (!sc_cmpl_ref(sc, stmt + kFirst, dst, 1, nullptr, kRefField)) {
    if (no_appl(sc)) return sc->err_no = err, 1;
    return sc_fail(sc);
  }
  const uint8_t* src_opnd = stmt + kSecond;
  const bool cnst = sc_blank(src_opnd + OPND_AP, 3);
  uint8_t src[kCelemSize];
  std::memcpy(src, dst, kCelemSize);
  if (cnst) src[delem_off::type] = kElemAlpha;
  if (!sc_cmpl_ref(sc, src_opnd, src, 2, nullptr, cnst ? uint32_t(kRefConvert) : 0u)) {
    if (no_appl(sc)) return sc->err_no = err, 1;
    return sc_fail(sc);
  }
  const uint8_t dtype = celem_type(dst), stype = celem_type(src);
  const uint16_t dlen = celem_len(dst), slen = celem_len(src);
  const char* ap = reinterpret_cast<const char*>(src_opnd + OPND_AP);
  uint8_t cnv[kCnvSize] = {};
  if (numeric(dtype)) {
    if (!cnst && !is_elem_alp(stype)) return sc_fail(sc, kMsgBadTypes);
    if (slen > 4) return sc_fail(sc, kMsgLongCode);
    if (!ib_celem_to_cnv(sc, src, cnv, cnst ? nullptr : ap, get_le16(stmt + kStmtOpcode))) return sc_fail(sc);
    return bld_cnv_bin_n_a(sc, dtype, uint8_t(dlen), dst[delem_off::lo], cnv, uint8_t(slen), cnst);
  }
  if (!is_elem_alp(dtype)) return sc_fail(sc, kMsgBadTypes);
  uint32_t value = 0;
  if (cnst) {
    uint32_t e = sc_cnv_cnst(src_opnd + OPND_NAME, kOpndNameLen, &value);
    if (e != 0) return sc_fail(sc, e);
  } else if (!numeric(stype)) {
    return sc_fail(sc, kMsgBadTypes);
  }
  if (!ib_celem_to_cnv(sc, dst, cnv, cnst ? nullptr : ap, get_le16(stmt + kStmtOpcode))) return sc_fail(sc);
  return bld_cnv_bin_a_n(sc, cnv, uint8_t(dlen), cnst ? uint8_t(kElemBinary) : stype, uint8_t(slen),
                         cnst ? 0 : src[delem_off::lo], cnst, value);
}
