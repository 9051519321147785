// The conversion statement compilers (sccnv.h).
#include "compiler/internal/sccnv.h"

#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/ibcnv.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/codes.h"

ScCnvMembers sc_cnv_members_hook = sc_cnv_members;

namespace {

constexpr uint32_t kMsgCnvBin = 101100;
constexpr uint32_t kMsgNoAppl = 101910;     // the operand's application is unknown (ABORT emitted)
constexpr uint32_t kMsgLongCode = 102250;   // a code longer than 4 bytes
constexpr uint32_t kMsgBadCnst = 102320;    // a constant that is not a 32-bit integer
constexpr uint32_t kMsgBadTypes = 102660;   // the operands' types do not pair
constexpr uint32_t kMsgTooBig = kCvNumTooLarge;  // a constant above 4294967295
constexpr uint32_t kMsgCnvText = 101120;    // CNV TEXT's and CNV PORT's own error: no text side
constexpr uint32_t kMsgApplUnknown = 102260;  // CNV TEXT's ABORT for an unknown application
constexpr uint32_t kMsgNotField = 102360;   // a constant where a field must be
constexpr uint32_t kMsgTextShort = 100690;  // the members' texts do not fit the text field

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

// ---------------------------------------------------------------- CNV TEXT and CNV PORT

int sc_cnv_members(ScBlk* sc, const uint8_t* opnd, std::vector<ScCnvMember>* out) {
  out->clear();
  if (sc->pc == nullptr || sc_blank(opnd + OPND_AP, 3)) return 0;
  PcElemWalk w{};
  std::memcpy(w.ap, opnd + OPND_AP, 3);
  std::memcpy(w.ver, sc->pc->ver, 2);
  std::memcpy(w.name, opnd + OPND_NAME, kOpndNameLen);
  w.occ_sw = 1;
  if (!pc_get_next_elem(1, &w)) return 0;
  if (w.single) {
    w.occ_sw = 0;  // a plain element: the step ends the walk and closes it
    pc_get_next_elem(2, &w);
    return 0;
  }
  while (pc_get_next_elem(2, &w)) {
    ScCnvMember m;
    std::memcpy(m.name, w.rec + delem_off::name, sizeof m.name);
    m.occ = w.occ;
    out->push_back(m);
  }
  return 1;
}

namespace {

// One operand of CNV TEXT: a constant (the second only), a group or file
// with its members, or a field.
struct TextSide {
  const uint8_t* opnd = nullptr;
  bool cnst = false;
  bool group = false;
  std::vector<ScCnvMember> members;
  uint8_t celem[kCelemSize] = {};
};

const char* ap_of(const uint8_t* opnd) { return reinterpret_cast<const char*>(opnd + OPND_AP); }

// The further occurrences of a repeated operand.
uint32_t further(const uint8_t* celem) { return celem_occurs(celem) > 1 ? celem_occurs(celem) - 1u : 0u; }

}  // namespace

int cmpl_cnv_text(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgCnvText);
  const uint32_t err = sc->err_no;
  const uint16_t op = get_le16(stmt + kStmtOpcode);
  TextSide s[2];
  for (int i = 0; i < 2; ++i) {
    TextSide& d = s[i];
    d.opnd = stmt + (i == 0 ? kFirst : kSecond);
    d.cnst = sc_blank(d.opnd + OPND_AP, 3);
    if (d.cnst) {
      if (i == 0) return sc_fail(sc, kMsgNotField);
      INIT_ALP_DELEM(d.celem, uint16_t(kOpndNameLen));
      continue;
    }
    d.group = sc_cnv_members_hook != nullptr && sc_cnv_members_hook(sc, d.opnd, &d.members) == 1;
    if (d.group) continue;
    if (!sc_cmpl_ref(sc, d.opnd, d.celem, 0, nullptr, 0)) {
      if (!no_appl(sc)) return sc_fail(sc);
      sc->err_no = err;
      return bld_abort(sc, kMsgApplUnknown);
    }
  }
  // The text side: the other operand of a group, else the second when it
  // is a text (or a constant), else the first.
  int text;
  if (s[0].group && s[1].group) return sc_fail(sc, kMsgCnvText);
  if (s[0].group || s[1].group) {
    text = s[0].group ? 1 : 0;
    if (s[text].cnst || !sc_plain_text(s[text].celem)) return sc_fail(sc, kMsgCnvText);
  } else if (s[1].cnst || sc_plain_text(s[1].celem)) {
    text = 1;
  } else if (sc_plain_text(s[0].celem)) {
    text = 0;
  } else {
    return sc_fail(sc, kMsgCnvText);
  }
  const int elem = 1 - text;
  CnvTextArgs a{};
  a.level = sc->tf_level;
  a.dir = text == 0 ? 1 : 0;
  a.name1 = s[0].opnd + OPND_NAME;
  a.name2 = s[1].opnd + OPND_NAME;
  uint8_t cnv[kCnvSize] = {};
  a.cnv = cnv;
  bld_prime_tf(sc, a.level, TF_TRUE);

  if (!s[elem].group) {
    if (get_le16(s[0].opnd + OPND_OCC_KIND) == kOccNumber) {
      a.repeat = !s[1].cnst && get_le16(s[1].opnd + OPND_OCC_KIND) == kOccNone ? 2 : 1;
      a.count = further(s[a.repeat - 1].celem);
    }
    if (!sc_cmpl_ref(sc, s[0].opnd, s[0].celem, 1, nullptr, kRefField)) return sc_fail(sc);
    if (!sc_cmpl_ref(sc, s[1].opnd, s[1].celem, 2, nullptr, s[1].cnst ? uint32_t(kRefConvert) : 0u))
      return sc_fail(sc);
    if (!ib_celem_to_cnv(sc, s[elem].celem, cnv, ap_of(s[elem].opnd), op)) return sc_fail(sc);
    // The conversion reads or writes the element's whole text width in the
    // text field: a shorter field would be overrun.
    if (get_le16(cnv + cnv_off::ext_len) > celem_len(s[text].celem)) return sc_fail(sc, kMsgTextShort);
    a.elem_len = celem_len(s[elem].celem);
    return bld_cnv_text(sc, a);
  }

  // A member at a time: the text into the register of its own side, moved
  // on to the running position.
  const TextSide& t = s[text];
  const int treg = text + 1;
  a.offset_mode = 1;
  uint32_t pos = 0;
  for (const ScCnvMember& m : s[elem].members) {
    uint8_t mop[kOpndSize] = {};
    put_le16(mop + OPND_OCC, m.occ);
    put_le16(mop + OPND_OCC_KIND, kOccNumber);
    std::memcpy(mop + OPND_AP, s[elem].opnd + OPND_AP, 3);
    std::memcpy(mop + OPND_NAME, m.name, kOpndNameLen);
    uint8_t tc[kCelemSize] = {}, mc[kCelemSize] = {};
    for (int reg = 1; reg <= 2; ++reg)
      if (!sc_cmpl_ref(sc, reg == treg ? t.opnd : mop, reg == treg ? tc : mc, reg, nullptr, kRefField))
        return sc_fail(sc);
    bld_offset_reg(sc, pos, treg);
    if (!ib_celem_to_cnv(sc, mc, cnv, ap_of(s[elem].opnd), op)) return sc_fail(sc);
    a.elem_len = celem_len(mc);
    bld_cnv_text(sc, a);
    pos += get_le16(cnv + cnv_off::ext_len) + 1u;
  }
  if (pos > celem_len(t.celem)) return sc_fail(sc, kMsgTextShort);
  return 1;
}
