// Operands and address registers (scref.h): field references with their
// occurrences, constants converted into the constant area, total
// accumulators, length registers, conversion blocks, and the builders of
// the register instructions.
//
// Fields resolve through the context's installed resolver, else through
// the process compiler (pc_fld). The operand reference a register
// instruction carries is CELEM_DLN of the operand's compiled element.
#include "compiler/internal/scref.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcparts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"

// Turns statement operands into compiled elements and appends the instructions that load registers
// 1 to 4 with their addresses or lengths. The operand compilers resolve a field or convert a
// constant, leave its reference in CELEM_DLN, and then call the bld_ functions, which take
// instruction space from emit and fill in the operands. Register 0 asks the operand compilers that
// accept it to check without emitting. Operand errors return 0, usually with sc->err_no set, while
// a bad argument to a builder ends the whole compile through ib_fault. The hook below supplies
// accumulator numbers to sc_cmpl_sum, which fails with 300340 when it is null.
ScSumRef sc_sum_ref_hook = pc_sum_ref_of;

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgNoAppl = 101910;     // application not defined
constexpr uint32_t kMsgNotField = 102360;   // the operand must be a field
constexpr uint32_t kMsgBadOcc = 102720;     // occurrence out of range
constexpr uint32_t kMsgBadIndex = 102730;   // loop-index field not usable
constexpr uint32_t kMsgNoCode = 100900;     // no room for the register load
constexpr uint32_t kMsgBadCnst = 102520;    // the constant does not convert
constexpr uint32_t kMsgNotBuilt = 300340;   // statement not available yet
// Statement opcodes that ib_celem_to_cnv compares with its stmt_op argument to vary the conversion
// it builds.
constexpr uint16_t kStmtCnvPort = 119;
constexpr uint16_t kStmtUnpack = 122;
constexpr char kAltImage[] = "ALTERNATE IMAGE NUMBER";

// A builder's programming error: the compile ends.
[[noreturn]] void ib_fault(int line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void ib_fault(int line, const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  os_fault(kModule, line, "%s", text);
  // The function is declared noreturn, so callers carry no recovery code after a fault; this jump
  // is what keeps control from coming back to them.
  scope_jump(INVOC_FATAL);
}

// The opcode families hold four registers, two opcodes apart. Register 5 would yield first + 8, an
// opcode outside the family, so the number is refused before an instruction is written.
void check_reg(int reg, const char* fn) {
  if (reg < 1 || reg > 4) ib_fault(__LINE__, "%s() - bad register number %d", fn, reg);
}

// Passed to emit by builders whose instruction has no register, or which have checked the register
// themselves.
constexpr int kNoReg = -1;

// Room for one instruction of opcode `op` (its length from the instruction
// list), its head written, the rest 0; `reg` (kNoReg: none) is checked first.
uint8_t* emit(ScBlk* sc, const char* fn, uint16_t op, int reg) {
  // Both checks come before ib_head, so a faulty call adds nothing to the instructions.
  if (reg != kNoReg) check_reg(reg, fn);
  if (sc == nullptr) ib_fault(__LINE__, "%s() - NULL sc pointer", fn);
  return ib_head(sc, op);
}

// The opcode of register `reg` in a family whose register 1 opcode is `first`.
uint16_t reg_op(uint16_t first, int reg) { return uint16_t(first + 2 * (reg - 1)); }

// Element facts of a compiled element.
uint32_t opnd_ref(const uint8_t* celem) { return get_le32(celem + CELEM_DLN); }

// The element's justification code (0 as is, 1 left, 2 justified, 3
// right, 4 centred) of a conversion's alignment bits.
uint8_t align_code(uint8_t bits) {
  // The wrap bit is masked off first, so left alignment with wrapping still gives 1.
  switch (bits & ~kAlignWrap) {
    case kAlignLeft: return 1;
    case kAlignJustify: return 2;
    case kAlignRight: return 3;
    case kAlignCentre: return 4;
    default: return 0;
  }
}

bool is_loop_ap(const uint8_t* ap) { return std::memcmp(ap, kLoopAp, 3) == 0; }

// Resolves a field operand: the installed resolver, else the process
// compiler at the field's first occurrence.
int resolve(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  // An installed resolver replaces the process compiler entirely: its result is final, and
  // sc->err_no is left as the resolver set it.
  if (sc->resolver != nullptr) return sc->resolver(sc, opnd, celem);
  if (sc->pc == nullptr) ib_fault(__LINE__, "sc_cmpl_ref() - no field resolver");
  if (pc_fld(reinterpret_cast<const char*>(opnd + OPND_AP), reinterpret_cast<const char*>(opnd + OPND_NAME), 0, celem,
             sc->pc))
    return 1;
  // pc_fld reports through the module's EM_ERRNO. The callers look only at sc->err_no, and
  // field_failed decides on it, so the number is copied across.
  sc->err_no = get_le32(sc->pc->em + EM_ERRNO);
  return 0;
}

// The loop-index field an operand of occurrence kind 1 names: "0LA" and
// the operand's two characters, blank-padded.
int resolve_index(ScBlk* sc, const uint8_t* opnd, uint8_t* celem) {
  uint8_t ndx[kOpndSize];
  std::memset(ndx, 0, sizeof ndx);
  // The temporary operand is given occurrence kind "number" with occurrence 0, so the index field
  // is not itself taken as indexed.
  put_le16(ndx + OPND_OCC_KIND, kOccNumber);
  std::memcpy(ndx + OPND_AP, kLoopAp, 3);
  std::memset(ndx + OPND_NAME, ' ', kOpndNameLen);
  // For an indexed operand the occurrence word holds two characters, not a number: the bytes 'A'
  // and 'B' there name the field "AB" followed by blanks.
  std::memcpy(ndx + OPND_NAME, opnd + OPND_OCC, 2);
  return resolve(sc, ndx, celem);
}

// A field that cannot be resolved: with a register, an application the
// module cannot find compiles into ABORT 101910 (the module still builds).
int field_failed(ScBlk* sc, uint8_t* celem, int reg) {
  // The result is still 0, so the caller must recognise 101910 itself if the ABORT is to stand for
  // its statement, as vfy_field does. With register 0 nothing is emitted. The reference is cleared
  // so that no stale one remains in the element.
  if (sc->err_no == kMsgNoAppl && reg != 0) {
    bld_abort(sc, kMsgNoAppl);
    put_le32(celem + CELEM_DLN, 0);
  }
  return 0;
}

// The occurrence step of a loop-index field for register `reg`.
int index_step(ScBlk* sc, const uint8_t* opnd, int reg, uint32_t step, uint16_t max) {
  uint8_t ndx[kCelemSize];
  if (!resolve_index(sc, opnd, ndx)) {
    // Whatever error the resolver gave is replaced by 102720, because the fault lies in the
    // operand's occurrence and not in the field itself.
    sc->err_no = kMsgBadOcc;
    return 0;
  }
  // A check without a register ends here: the index field exists, and there is no address to step.
  if (reg == 0) return 1;
  // The index field's type picks the instruction; every type but binary takes the packed form. The
  // step is the distance between occurrences, and max goes into the instruction as its limit.
  int ok = celem_type(ndx) == kElemBinary ? bld_occ_bin(sc, opnd_ref(ndx), step, max, reg)
                                         : bld_occ_pd(sc, opnd_ref(ndx), step, max, reg);
  if (!ok) sc->err_no = kMsgBadIndex;
  return ok;
}

// The application and version a conversion describes an element for.
const char* elem_ap(const ScBlk* sc, const uint8_t* celem) {
  // The element's own application comes first, then the module's, then three blanks when there is
  // no module.
  if (!sc_blank(celem + CELEM_AP, 3)) return reinterpret_cast<const char*>(celem + CELEM_AP);
  return sc->pc != nullptr ? sc->pc->ap : "   ";
}
const char* compile_ver(const ScBlk* sc) { return sc->pc != nullptr ? sc->pc->ver : "00"; }

}  // namespace

bool sc_blank(const uint8_t* p, size_t n) {
  // Zero bytes count as blank too, so a cleared operand and one filled with spaces are treated
  // alike. A length of 0 is blank.
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// These accessors read the element description at the very start of the compiled element, so a
// bare element record can be passed as well.
uint8_t celem_type(const uint8_t* celem) { return celem[delem_off::type]; }
uint16_t celem_len(const uint8_t* celem) { return get_le16(celem + delem_off::length); }
uint16_t celem_occurs(const uint8_t* celem) { return get_le16(celem + delem_off::occurs); }

// ---------------------------------------------------------------------------
// Operand compilers

int sc_cmpl_ref(ScBlk* sc, const uint8_t* opnd, uint8_t* celem, int reg, int* kind, uint32_t flags) {
  if (sc == nullptr || opnd == nullptr || celem == nullptr) ib_fault(__LINE__, "sc_cmpl_ref() - NULL addr pointer");
  uint16_t occ = get_le16(opnd + OPND_OCC), occ_kind = get_le16(opnd + OPND_OCC_KIND);
  int dummy = 0;
  // Callers that do not need the operand's kind pass null; the dummy spares a test at each store.
  if (kind == nullptr) kind = &dummy;

  // A blank application is the only mark of a constant; the name then holds its text.
  if (sc_blank(opnd + OPND_AP, 3)) {  // a constant
    *kind = kRefKindCnst;
    if (flags & kRefField) {
      sc->err_no = kMsgNotField;
      return 0;
    }
    // With kRefCnstLen the occurrence word carries the text length instead of an occurrence;
    // otherwise the whole name area is converted, trailing blanks included.
    uint32_t len = (flags & kRefCnstLen) ? occ : kOpndNameLen;
    // kRefConvert becomes the keep argument: the constant is converted to the type celem already
    // describes, and that description is left as it is.
    if (!sc_cmpl_cnst(sc, opnd + OPND_NAME, len, celem, (flags & kRefConvert) != 0)) return 0;
    if (reg != 0 && !bld_cnst(sc, reg, opnd_ref(celem))) {
      sc->err_no = kMsgNoCode;
      return 0;
    }
    return 1;
  }

  *kind = is_loop_ap(opnd + OPND_AP) ? kRefKindLoopAp : kRefKindField;
  // The comparison leaves out the terminating zero, so it matches a name that begins with this
  // text and is blank-padded after it. The flag is set before the field is resolved and stays set
  // if that fails.
  if (*kind == kRefKindLoopAp && std::memcmp(opnd + OPND_NAME, kAltImage, sizeof kAltImage - 1) == 0)
    sc->flags |= kScFlagAltImage;
  if (!resolve(sc, opnd, celem)) return field_failed(sc, celem, reg);
  // This is an equality test, not a bit test: the refusal applies only when kRefField is the sole
  // flag given.
  if (flags == kRefField && celem[kDelemNotPlain] == 1) {
    sc->err_no = kMsgNotField;
    return 0;
  }
  // The field's reference is exchanged for one into save area 3 or 2, with 3 winning if both flags
  // are set. This must precede the register load below, which takes its reference from CELEM_DLN.
  if (flags & (kRefSave3 | kRefSave2)) {
    if (sc->pc == nullptr) ib_fault(__LINE__, "sc_cmpl_ref() - no process compile for a save area");
    uint32_t ref = pc_get_ira(sc->pc, reinterpret_cast<const char*>(opnd + OPND_AP), get_le32(celem + delem_off::area),
                              (flags & kRefSave3) ? 3 : 2, get_le16(celem + delem_off::offset));
    put_le32(celem + CELEM_DLN, ref);
  }

  if (reg != 0) {
    int ok;
    uint32_t fail = kMsgBadOcc;
    // An indexed operand first gets the address of the field itself; the index step at the end
    // then moves the register on to the occurrence.
    if (occ_kind == kOccIndex || occ_kind == kOccNone) {
      ok = bld_ira(sc, reg, opnd_ref(celem));
      if (occ_kind == kOccIndex) fail = kMsgNoCode;
    } else if (occ > 1) {
      // With 12 occurrences, 13 fails with 102720, 12 is loaded with its element length and
      // number, and 0 or 1 takes the plain load below. The check belongs to the register load, so
      // register 0 skips it.
      if (occ > celem_occurs(celem)) {
        sc->err_no = kMsgBadOcc;
        return 0;
      }
      ok = bld_ira_occ(sc, reg, opnd_ref(celem), celem_len(celem), int16_t(occ));
    } else {
      ok = bld_ira(sc, reg, opnd_ref(celem));
    }
    if (!ok) {
      sc->err_no = fail;
      return 0;
    }
  }
  // This must follow the load, since the step works on the address already in the register. With
  // register 0 it still checks that the index field resolves.
  if (occ_kind == kOccIndex) return index_step(sc, opnd, reg, celem_len(celem), celem_occurs(celem));
  return 1;
}

// Converts text to the type celem describes, stores the value in the module's constant area and
// leaves its reference in CELEM_DLN. With keep 0 the resulting type, length and digits or mask are
// written back to celem; otherwise only the reference changes.
int sc_cmpl_cnst(ScBlk* sc, const uint8_t* text, uint32_t len, uint8_t* celem, int keep) {
  using namespace cnv_off;
  if (sc == nullptr || sc->pc == nullptr || celem == nullptr) ib_fault(__LINE__, "sc_cmpl_cnst() - NULL sc pointer");
  bool blank_text = ut_is_blank(text, len);
  // The empty value of a work field is already a constant.
  if (blank_text && celem[kDelemWork] == '1') {
    put_le32(celem + CELEM_DLN, get_le32(celem + CELEM_NULL));
    return 1;
  }
  // Work on a copy: the changes below for untyped and coded elements must not reach celem unless
  // the conversion succeeds and keep is 0.
  uint8_t elem[kCelemSize];
  std::memcpy(elem, celem, kCelemSize);
  // An element without a type takes the constant as alphanumeric, with the length of the text.
  if (!keep && celem_type(elem) == kElemBad) INIT_ALP_DELEM(elem, uint16_t(len));
  uint8_t t = celem_type(elem);
  // A coded alphanumeric field holds the token's binary code.
  if (is_elem_alp(t) && get_le16(elem + delem_off::tok_len) != 0) {
    uint16_t w = celem_len(elem);
    // The digits cover the largest value of the width: 3 for one byte (255), 5 for two (65535),
    // else 10. A two-byte code thus gets the mask "-99999", and its null value "-1" makes a blank
    // text convert to -1 further down.
    uint8_t digits = w == 1 ? 3 : w == 2 ? 5 : 10;
    INIT_NUM_DELEM(elem, w, digits);
    std::memset(elem + delem_off::st_mask, ' ', delem_off::kTextLen);
    elem[delem_off::st_mask] = '-';
    std::memset(elem + delem_off::st_mask + 1, '9', digits);
    std::memset(elem + delem_off::null_val, ' ', delem_off::kNullLen);
    std::memcpy(elem + delem_off::null_val, "-1", 2);
    t = kElemBinary;
  }
  uint8_t cnv[kCnvSize];
  const char* ap = elem_ap(sc, celem);
  if (!cv_get_cnv(cnv, elem, ap, compile_ver(sc))) ib_fault(__LINE__, "sc_cmpl_cnst() - bad celem");
  // Packed constants are converted as signed, whatever the element's description gave.
  if (t == kElemPacked || t == kElemPackedV) cnv[num_signed] = 1;
  const uint8_t* from = text;
  uint32_t from_len = len;
  bool numeric = t == kElemBinary || t == kElemPacked || t == kElemPackedV;
  // A blank text for a numeric element stands for the element's null value, if it has one. If that
  // is blank too, the blank text itself goes to the conversion.
  if (blank_text && numeric && !ut_is_blank(elem + delem_off::null_val, delem_off::kNullLen)) {
    from = elem + delem_off::null_val;
    from_len = delem_off::kNullLen;
  }
  // The conversion block stores addresses as 32-bit handles, so the text needs one for the length
  // of the call. It is released and its slot zeroed straight afterwards, before any result is
  // examined.
  uint32_t ext = cv_addr_put(const_cast<uint8_t*>(from));
  put_le32(cnv + ext_buf, ext);
  put_le16(cnv + ext_len, uint16_t(from_len));
  int shared = 0;
  int ok = cv_get_universal(cnv, keep, &shared, nullptr);
  cv_addr_release(ext);
  put_le32(cnv + ext_buf, 0);
  const uint8_t* value = cv_int_addr(cnv);
  uint16_t ilen = get_le16(cnv + int_len);
  // The failure path must release the handle of the converted value too, as the success path does
  // at its end.
  if (!ok || value == nullptr) {
    cv_addr_release(get_le32(cnv + int_addr));
    sc->err_no = kMsgBadCnst;
    put_le32(celem + CELEM_DLN, 0);
    return 0;
  }
  if (!keep) {
    uint8_t ct = cnv[type];
    // An untyped celem first receives the whole working description; the lines below then
    // overwrite what the conversion decided. Only kDelemSize bytes are copied, so the rest of the
    // compiled element is untouched.
    if (celem_type(celem) == kElemBad) std::memcpy(celem, elem, kDelemSize);
    celem[delem_off::type] = ct;
    put_le16(celem + delem_off::length, ilen);
    if (ct == kElemBinary || ct == kElemPacked || ct == kElemPackedV) {
      celem[delem_off::hi] = cnv[num_int_dig];
      celem[delem_off::lo] = cnv[num_dec];
    } else if (is_elem_date(ct)) {
      celem[delem_off::hi] = cnv[dat_hi];
      celem[delem_off::lo] = cnv[dat_lo];
      std::memcpy(celem + delem_off::st_mask, cnv + dat_st_mask, delem_off::kTextLen);
    } else if (is_elem_alp(ct)) {
      std::memcpy(celem + delem_off::st_mask, cnv + alp_mask, delem_off::kTextLen);
      celem[delem_off::align] = align_code(cnv[alp_align]);
    }
  }
  // The value is still reached through the conversion's handle, so it has to be stored before that
  // handle is released.
  put_le32(celem + CELEM_DLN, pc_put_cnst(sc->pc->em, value, ilen, shared));
  cv_addr_release(get_le32(cnv + int_addr));
  return 1;
}

// Loads a register with the address of a field's total accumulator. The instructions come in a
// fixed order: IRA_SUM for the accumulator, the index step if the operand is indexed, then
// IRA_BUCKET on the resulting address.
int sc_cmpl_sum(ScBlk* sc, const uint8_t* opnd, uint8_t* celem, int reg, int acc_kind) {
  if (sc == nullptr || opnd == nullptr || celem == nullptr) ib_fault(__LINE__, "sc_cmpl_sum() - NULL addr pointer");
  if (sc_blank(opnd + OPND_AP, 3)) {
    sc->err_no = kMsgNotField;
    return 0;
  }
  if (!resolve(sc, opnd, celem)) return field_failed(sc, celem, reg);
  uint16_t occ = get_le16(opnd + OPND_OCC), occ_kind = get_le16(opnd + OPND_OCC_KIND);
  // Unlike in sc_cmpl_ref, a numbered occurrence is checked here even with register 0.
  if (occ_kind == kOccNumber && occ > celem_occurs(celem)) {
    sc->err_no = kMsgBadOcc;
    return 0;
  }
  // Occurrence 0 and operands without a number use the first accumulator. For an indexed operand
  // that is the base from which the index step counts.
  if (occ == 0 || occ_kind != kOccNumber) occ = 1;
  if (sc_sum_ref_hook == nullptr) {
    sc->err_no = kMsgNotBuilt;
    return 0;
  }
  // The hook is called before the register is tested, so a check with register 0 asks for the
  // accumulator as well.
  uint16_t acc = sc_sum_ref_hook(sc, celem, occ, acc_kind);
  if (reg == 0) return 1;
  bld_ira_sum(sc, acc, reg);
  // The step here is the size of an accumulator entry, not the field's length, because the
  // register points among accumulators.
  if (occ_kind == kOccIndex && !index_step(sc, opnd, reg, kSumEntrySize, celem_occurs(celem))) return 0;
  return bld_ira_bucket(sc, reg);
}

// Loads a length register from an optional operand: min when there is none, a number checked now,
// or an index field whose limits go into the instruction. A max of 0 sets no upper limit for a
// number: with min 1 and max 5, 6 returns 0, but with max 0 it is accepted. An out-of-range number
// leaves sc->err_no unchanged, so the caller chooses the message.
int cmpl_ndx(ScBlk* sc, const uint8_t* opnd, int reg, uint16_t min, uint16_t max) {
  if (opnd == nullptr || get_le16(opnd + OPND_OCC_KIND) == kOccNone) return bld_ld_len(sc, reg, min);
  if (get_le16(opnd + OPND_OCC_KIND) == kOccNumber) {
    uint16_t n = get_le16(opnd + OPND_OCC);
    if (n < min || (max != 0 && n > max)) return 0;
    return bld_ld_len(sc, reg, n);
  }
  uint8_t ndx[kCelemSize];
  if (!resolve_index(sc, opnd, ndx)) return 0;
  if (celem_type(ndx) == kElemBinary) return bld_ld_len_bin(sc, reg, opnd_ref(ndx), min, max);
  return bld_ld_len_pd_var(sc, reg, opnd_ref(ndx), min, max);
}

int ib_celem_to_cnv(ScBlk* sc, const uint8_t* celem, uint8_t* cnv, const char* ap, uint16_t stmt_op) {
  using namespace cnv_off;
  if (sc == nullptr || celem == nullptr || cnv == nullptr) ib_fault(__LINE__, "ib_celem_to_cnv() - NULL addr pointer");
  // Without an explicit application the module's is used even when the element names its own;
  // elem_ap, which prefers the element's, decides only when there is no module.
  cv_elem e;
  cv_bld_sitm(&e, celem, nullptr, ap != nullptr ? ap : (sc->pc != nullptr ? sc->pc->ap : elem_ap(sc, celem)),
              compile_ver(sc));
  // A statement's conversion has no screen geometry: an alphanumeric text
  // is one row of its own length, whatever screen the session has.
  e.rows = 0;
  e.width = 0;
  uint8_t t = celem_type(celem);
  bool masked = (t >= kElemDateAj && t <= kElemDatePg) || t == kElemPackedV || t == kElemDateUni;
  // For these two statements the value is converted with st_mask in place of ds_mask. The copy
  // must be made before cv_cmpl, which builds the block from e.
  if ((stmt_op == kStmtCnvPort || stmt_op == kStmtUnpack) && masked) std::memcpy(e.ds_mask, e.st_mask, sizeof e.ds_mask);
  if (!cv_cmpl(cnv, &e, nullptr)) return 0;
  put_le32(cnv + int_addr_ind, 0);
  // This statement writes a logical value as 1 or 0, in place of the element's own characters. It
  // is set after cv_cmpl, which fills the block.
  if (stmt_op == kStmtCnvPort && t == kElemLogic) {
    cnv[log_yes_up] = cnv[log_yes_lo] = '1';
    cnv[log_no_up] = cnv[log_no_lo] = '0';
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Register builders

int bld_cnst(ScBlk* sc, int reg, uint32_t ref) {
  // The register is part of the opcode here, not an operand: register 3 uses INST_CNST_1 + 4.
  put_le32(emit(sc, "bld_cnst", reg_op(INST_CNST_1, reg), reg) + CNST_OFF_REF, ref);
  return 1;
}

int bld_ira(ScBlk* sc, int reg, uint32_t ref) {
  put_le32(emit(sc, "bld_ira", reg_op(INST_IRA_1, reg), reg) + IRA_OFF_SLOT, ref);
  return 1;
}

int bld_ira_occ(ScBlk* sc, int reg, uint32_t ref, uint32_t elen, int16_t occ) {
  // Only 0 is refused here. The upper limit is the caller's duty, since the element's number of
  // occurrences is not passed in; sc_cmpl_ref checks it first.
  if (occ == 0) ib_fault(__LINE__, "bld_ira_occ() - bad occurrence number");
  if (elen == 0) ib_fault(__LINE__, "bld_ira_occ() - bad field length");
  uint8_t* i = emit(sc, "bld_ira_occ", reg_op(INST_IRA_OCC_1, reg), reg);
  put_le32(i + IRA_OCC_OFF_SLOT, ref);
  put_le32(i + IRA_OCC_OFF_SIZE, elen);
  put_le16(i + IRA_OCC_OFF_OCC, uint16_t(occ));
  return 1;
}

namespace {
int bld_occ(ScBlk* sc, const char* fn, uint16_t op, uint32_t ndx_ref, uint32_t elen, uint16_t max, int reg) {
  // A zero length would make every index value address the same occurrence.
  if (elen == 0) ib_fault(__LINE__, "%s() - bad field length", fn);
  uint8_t* i = emit(sc, fn, op, reg);
  put_le32(i + OCC_OFF_SLOT, ndx_ref);
  put_le32(i + OCC_OFF_SIZE, elen);
  put_le16(i + OCC_OFF_MAX, max);
  // One opcode serves all four registers, so the number is stored in the instruction, unlike in
  // the load families, where the opcode implies it.
  i[OCC_OFF_REG] = uint8_t(reg);
  return 1;
}

int bld_ld_len_var(ScBlk* sc, const char* fn, uint16_t first, int reg, uint32_t ndx_ref, uint16_t min, uint16_t max) {
  // The limits are stored, not checked: the index field's value is not known while compiling.
  uint8_t* i = emit(sc, fn, reg_op(first, reg), reg);
  put_le32(i + LD_LENV_OFF_SLOT, ndx_ref);
  put_le16(i + LD_LENV_OFF_MIN, min);
  put_le16(i + LD_LENV_OFF_MAX, max);
  return 1;
}
// The word-and-register form (u32 operand, u8 register) of IRA_SUM,
// ORIG_ADJ and OFFSET_REG.
int bld_word_reg(ScBlk* sc, const char* fn, uint16_t op, int word_off, uint32_t word, int reg_off, int reg) {
  // The three instructions place the word and the register differently, so the callers pass both
  // offsets.
  uint8_t* i = emit(sc, fn, op, reg);
  put_le32(i + word_off, word);
  i[reg_off] = uint8_t(reg);
  return 1;
}
}  // namespace

int bld_occ_pd(ScBlk* sc, uint32_t ndx_ref, uint32_t elen, uint16_t max, int reg) {
  return bld_occ(sc, "bld_occ_pd", INST_OCC_PD, ndx_ref, elen, max, reg);
}

int bld_occ_bin(ScBlk* sc, uint32_t ndx_ref, uint32_t elen, uint16_t max, int reg) {
  return bld_occ(sc, "bld_occ_bin", INST_OCC_BIN, ndx_ref, elen, max, reg);
}

int bld_ira_sum(ScBlk* sc, uint32_t acc_ref, int reg) {
  return bld_word_reg(sc, "bld_ira_sum", INST_IRA_SUM, IRA_SUM_OFF_INDEX, acc_ref, IRA_SUM_OFF_REG, reg);
}

int bld_ira_bucket(ScBlk* sc, int reg) {
  emit(sc, "bld_ira_bucket", INST_IRA_BUCKET, reg)[IRA_BUCKET_OFF_REG] = uint8_t(reg);
  return 1;
}

int bld_scan_ira(ScBlk* sc, int reg, uint16_t value) {
  uint8_t* i = emit(sc, "bld_scan_ira", INST_IRA_SCAN, reg);
  i[IRA_SCAN_OFF_REG] = uint8_t(reg);
  put_le16(i + IRA_SCAN_OFF_OFF, value);
  return 1;
}

int bld_ld_len(ScBlk* sc, int reg, uint16_t len) {
  put_le16(emit(sc, "bld_ld_len", reg_op(INST_LD_LEN1, reg), reg) + LD_LEN_OFF_LEN, len);
  return 1;
}

int bld_ld_len_bin(ScBlk* sc, int reg, uint32_t ndx_ref, uint16_t min, uint16_t max) {
  return bld_ld_len_var(sc, "bld_ld_len_bin", INST_LD_LEN_BIN1, reg, ndx_ref, min, max);
}

int bld_ld_len_pd_var(ScBlk* sc, int reg, uint32_t ndx_ref, uint16_t min, uint16_t max) {
  return bld_ld_len_var(sc, "bld_ld_len_pd_var", INST_LD_LEN_PD_VAR1, reg, ndx_ref, min, max);
}

int bld_ld_reg(ScBlk* sc, int reg, int32_t value) {
  // The register is checked here with this builder's own message, which is why emit gets kNoReg.
  // The signed value is stored as its 32-bit pattern, so -1 becomes FFFFFFFF.
  if (reg < 1 || reg > 4) ib_fault(__LINE__, "ibimg, bld_ld_reg entered default in switch");
  put_le32(emit(sc, "bld_ld_reg", reg_op(INST_LD_REG_1, reg), kNoReg) + LD_REG_OFF_VALUE, uint32_t(value));
  return 1;
}

int bld_addr_len(ScBlk* sc, int reg, uint8_t len) {
  uint8_t* i = emit(sc, "bld_addr_len", INST_SET_ADDR_LEN, reg);
  i[SET_ADDR_LEN_OFF_REG] = uint8_t(reg);
  i[SET_ADDR_LEN_OFF_LEN] = len;
  return 1;
}

int bld_orig_adj(ScBlk* sc, uint32_t ref, uint8_t reg) {
  return bld_word_reg(sc, "bld_orig_adj", INST_ORIG_ADJ, ORIG_ADJ_OFF_SLOT, ref, ORIG_ADJ_OFF_REG, reg);
}

int bld_offset_reg(ScBlk* sc, uint32_t offset, int reg) {
  return bld_word_reg(sc, "bld_offset_reg", INST_OFFSET_REG, OFFSET_REG_OFF_OFF, offset, OFFSET_REG_OFF_REG, reg);
}

int bld_abort(ScBlk* sc, uint32_t msg) {
  // ABORT names no register. Its constant reference is 0, so the instruction carries the message
  // number alone.
  uint8_t* i = emit(sc, "bld_abort", INST_ABORT, kNoReg);
  put_le32(i + ABORT_OFF_MSG, msg);
  put_le32(i + ABORT_OFF_CNST, 0);
  return 1;
}
