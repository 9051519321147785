// The field statements (scfld.h): SET with its instruction choice by
// element types, APPEND, SET TEMP and SET TOT.
//
// Element type groups: A alphanumeric (1, 2, 13), D dates, B binary, P
// packed, V packed variable, L logic. The destination type picks a row of
// the SET matrix, the source type a column; an A destination gets a
// formatting step after the move when the text needs it. A SET_IF_NULL in
// front skips to the end of the statement: its target word waits in the
// context (set_br) until the last instruction of the SET is out.
#include "compiler/internal/scfld.h"

#include <algorithm>
#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/ibdate.h"
#include "compiler/internal/ibfld.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"

ScBldMap sc_bld_map_hook = pc_bld_map_of;

int sc_walk_map(ScBlk* sc, const uint8_t* src, const uint8_t* dst, const std::function<void(const uint8_t* rec)>& each) {
  FDB f;
  INIT_MAP_FDB(&f);
  if (!FM_CREATE(&f, com->com_scope_lvl, 0, 0x883, 15, 15))
    checkstat(f.fdb_stat, "can't create MAP file", KIVO_MODULE, __LINE__);
  ARB* map = f.fdb_arb;
  int ok = sc_bld_map_hook != nullptr && sc_bld_map_hook(sc, src, dst, map);
  if (ok) {
    uint8_t rec[kScMapRecSize];
    map->arb_rec = rec;
    map->arb_rlen = kScMapRecSize;
    map->arb_key_no = 0;
    map->arb_partial = nullptr;
    map->arb_mod = ARB_FIRST;
    if (!fm_start(map)) checkstat(map->arb_stat, "can't start map file", KIVO_MODULE, __LINE__);
    for (;;) {
      map->arb_mod = 0;
      if (!fm_rdnxt(map)) break;
      each(rec);
    }
  }
  FM_CLOSE(map, ARB_CLOSE_SCRATCH);
  return ok;
}

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgSet = 101690;
constexpr uint32_t kMsgAppend = 100980;
constexpr uint32_t kMsgSetTemp = 101730;
constexpr uint32_t kMsgSetTot = 101740;
constexpr uint32_t kMsgNoAppl = 101910;   // the operand compiled into an ABORT
constexpr uint32_t kMsgNotField = 102360;
constexpr uint32_t kMsgNotAlpha = 102230;
constexpr uint32_t kMsgFromInto = 102460;
constexpr uint32_t kMsgNotBuilt = 300340;  // the group move's segment map is not built yet

// Operands of the statement record.
constexpr size_t kOpDst = kStmtOperands;        // 88
constexpr size_t kOpSrc = kStmtOperands + 30;   // 118
constexpr size_t kOpSep = kStmtOperands + 60;   // 148 APPEND's separator digit
constexpr size_t kTempDstPos = kStmtOperands;   // SET TEMP: the work field's position
constexpr size_t kTempLen = kStmtOperands + 4;  // the length
constexpr size_t kTempWord = kStmtOperands + 8; // "FROM" or "INTO"
constexpr size_t kTempFldPos = kStmtOperands + 12;  // the field's position
constexpr size_t kTempFld = kStmtOperands + 16;     // the field operand (104)
constexpr size_t kTempName = kStmtOperands + 46;    // five characters of the work field's name (134)
constexpr char kTempPrefix[] = "TEMP ";

// sc_cmpl_ref's flags of a SET source: a constant keeps its own date form
// (2), or takes the destination's form (6).
constexpr uint32_t kRefOwnForm = 2;
constexpr uint32_t kRefDestForm = 2 | kRefConvert;


// Reports msg (nothing when the failure is silent); 0.
int fail_msg(ScBlk* sc, bool silent, uint32_t msg) { return silent ? 0 : sc_err(sc, msg); }

// An operand compiler's failure: an application the module cannot find
// has compiled into an ABORT (success); else its number is reported.
int operand_failed(ScBlk* sc, bool silent) {
  if (sc->err_no == kMsgNoAppl) return 1;
  return fail_msg(sc, silent, sc->err_no);
}

[[noreturn]] void sys_fault(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

uint8_t digits_of(const uint8_t* celem) { return celem[delem_off::hi]; }
uint8_t dec_of(const uint8_t* celem) { return celem[delem_off::lo]; }
uint8_t signed_of(const uint8_t* celem) { return celem[delem_off::sign] == '1' ? 1 : 0; }
uint16_t tok_width(const uint8_t* celem) { return get_le16(celem + delem_off::tok_len); }
bool is_group(const uint8_t* celem) { return celem[delem_off::kind] == 2; }
bool is_num(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

// The edit mask of an element without its trailing blanks.
uint16_t mask_len(const uint8_t* celem) {
  size_t n = delem_off::kTextLen;
  while (n > 0 && (celem[delem_off::st_mask + n - 1] == ' ' || celem[delem_off::st_mask + n - 1] == 0)) --n;
  return uint16_t(n);
}

// Justification bits of the alpha conversion from the element's
// justification attribute, with the wrap bit.
uint8_t just_bits(const uint8_t* celem) {
  uint8_t bits;
  switch (celem[delem_off::align]) {
    case 1: bits = kAlignLeft; break;
    case 2: bits = kAlignJustify; break;
    case 3: bits = kAlignRight; break;
    case 4: bits = kAlignCentre; break;
    default: bits = kAlignAsIs; break;
  }
  if (celem[delem_off::wrap] == '1') bits |= kAlignWrap;
  return bits;
}

uint8_t fill_of(const uint8_t* celem) {
  uint8_t c = celem[delem_off::pad];
  return c == 0 ? ' ' : c;
}

// A text attribute other than the element default: a justification of 1
// to 4, a fill other than blank, or word wrap. Any other justification byte
// (0, a blank) leaves the text as it is and asks for no formatting step.
bool text_attrs(const uint8_t* celem) { return just_bits(celem) != kAlignAsIs || fill_of(celem) != ' '; }

// The SET_IF_NULL skip target waiting in the context gets the address
// after the statement's last instruction.
void patch_skip(ScBlk* sc) {
  if (sc->set_br == nullptr) return;
  sc_next_addr(sc, sc->set_br);
  sc->set_br = nullptr;
}

// MAP records (scfld.h).
enum MapOff : int { MAP_SRC_OFF = 0, MAP_DST_OFF = 4, MAP_LEN = 12 };

// A move between two A fields of which one is a group goes by the
// segments of the process compiler's map of the two elements: a COPY_SEG
// for each fragment that has a destination, its offsets made relative to
// the two fields (a source past its end stays all ones: blank fill).
int set_by_segments(ScBlk* sc, bool silent, const uint8_t* dst, const uint8_t* src) {
  if (sc_bld_map_hook == nullptr) return fail_msg(sc, silent, kMsgNotBuilt);
  uint32_t src_base = get_le16(src + delem_off::offset), dst_base = get_le16(dst + delem_off::offset);
  int ok = sc_walk_map(sc, src, dst, [&](const uint8_t* rec) {
    uint32_t from = get_le32(rec + MAP_SRC_OFF), to = get_le32(rec + MAP_DST_OFF);
    if (to == kCopySegBlank) return;
    bld_copy_seg(sc, get_le16(rec + MAP_LEN), from == kCopySegBlank ? from : from - src_base, to - dst_base);
  });
  return ok ? 1 : fail_msg(sc, silent, sc->err_no);
}

// The formatting step after a move into an A field. A source that is not
// text (number, logic) left its text in a work area, which FMT_ALP places
// in every case; a text or token source is reformatted in place when a
// mask, a token list or a text attribute asks for it.
void format_alpha(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  bool coded = st == kElemBinary && tok_width(src) != 0;
  const uint8_t* mask = dst + delem_off::st_mask;
  uint16_t dlen = celem_len(dst);
  if (!is_elem_alp(st) && !coded) {
    bld_fmt_alp(sc, dlen, is_elem_date(st) ? 2 : 1, fill_of(dst), just_bits(dst), mask, mask_len(dst));
    return;
  }
  bool wanted = mask_len(dst) != 0 || mask_len(src) != 0 || tok_width(dst) != 0 || tok_width(src) != 0 ||
                text_attrs(dst) || text_attrs(src);
  if (!wanted) return;
  // The width is what the move left in the destination, never more.
  uint16_t width = std::min<uint16_t>(coded ? tok_width(src) : celem_len(src), dlen);
  bld_alp_to_alp(sc, dlen, width, fill_of(dst), just_bits(dst), mask, mask_len(dst));
}

// The application of an element's token group: its own, else the module's.
const char* token_ap(const ScBlk* sc, const uint8_t* celem) {
  if (!ut_is_blank(celem + CELEM_AP, 3)) return reinterpret_cast<const char*>(celem + CELEM_AP);
  return sc->pc != nullptr ? reinterpret_cast<const char*>(sc->pc->em + EM_AP) : "   ";
}

[[noreturn]] void unexpected(int line) { sys_fault(line, "cmpl_set() - unexpected case switch"); }

// A date element's conversion through its compiled mask (DATE_TO_ALP,
// DATE_TO_PD, DATE_TO_LOG, LOG_TO_DATE); false when the mask does not
// compile.
bool date_cnv(ScBlk* sc, uint16_t op, const uint8_t* date) {
  DatePart p;
  if (!date_of(sc, date, &p)) return false;
  return bld_cnv_date(sc, op, date_opnd(p.d)) == 1;
}
// The packed form of a date source (DATE_TO_PD): 16 bytes of no decimals.
constexpr uint8_t kDatePdLen = 16;

// One cell of the matrix for a destination of each row; false when a
// date's mask does not compile (reported by the caller).
bool to_alpha(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  uint16_t dlen = celem_len(dst), slen = celem_len(src);
  if (is_elem_alp(st)) {
    if (dlen > slen)
      bld_move_char_pad(sc, slen, uint16_t(dlen - slen));
    else
      bld_move_char(sc, dlen);
  } else if (st == kElemBinary && tok_width(src) != 0) {
    bld_token_to_alp(sc, token_ap(sc, src), src + delem_off::tok_name, slen, dlen);
  } else if (is_num(st)) {
    bld_num_to_alp(sc, src);
  } else if (st == kElemLogic) {
    bld_log_to_alp(sc);
  } else if (is_elem_date(st)) {
    if (!date_cnv(sc, INST_DATE_TO_ALP, src)) return false;
  } else {
    unexpected(__LINE__);
  }
  format_alpha(sc, dst, src);
  return true;
}

bool to_binary(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  uint8_t dsize = uint8_t(celem_len(dst)), dsgn = signed_of(dst), ddec = dec_of(dst);
  if (is_elem_alp(st)) {
    bld_alp_to_bin(sc, celem_len(src), digits_of(dst), ddec, dsgn);
    bld_cmprs_bin(sc, dsize, dsgn);
  } else if (st == kElemBinary) {
    bld_set_bin_to_bin(sc, dsize, dsgn, ddec, uint8_t(celem_len(src)), signed_of(src), dec_of(src));
  } else if (st == kElemPacked) {
    bld_set_pd_to_bin(sc, dsize, dsgn, ddec, 0, celem_len(src), dec_of(src));
  } else if (st == kElemPackedV) {
    bld_set_pd_to_bin(sc, dsize, dsgn, ddec, 1, celem_len(src), 0);
  } else if (st == kElemLogic) {
    bld_move_bin_log(sc, digits_of(dst), ddec);
    bld_cmprs_bin(sc, dsize, dsgn);
  } else if (is_elem_date(st)) {
    if (!date_cnv(sc, INST_DATE_TO_PD, src)) return false;
    bld_set_pd_to_bin(sc, dsize, dsgn, ddec, 0, kDatePdLen, 0);
  } else {
    unexpected(__LINE__);
  }
  return true;
}

bool to_packed(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  uint16_t dlen = celem_len(dst), slen = celem_len(src);
  uint8_t ddec = dec_of(dst), sdec = dec_of(src);
  if (is_elem_alp(st)) {
    bld_move_pd_char(sc, ddec, slen, 1);
    bld_unxpnd(sc, dlen);
  } else if (st == kElemBinary) {
    bld_set_bin_to_pd(sc, uint8_t(slen), signed_of(src), sdec, 0, dlen, ddec);
  } else if (st == kElemPacked) {
    if (ddec == sdec && dlen == slen)
      bld_move_char(sc, dlen);
    else if (ddec == sdec)
      bld_move_pd(sc, slen, dlen);
    else
      bld_move_pd_shft(sc, slen, dlen, int32_t(ddec) - int32_t(sdec));
  } else if (st == kElemPackedV) {
    bld_move_fix_var(sc, dlen, ddec);
  } else if (st == kElemLogic) {
    bld_move_fix_log(sc, dlen, digits_of(dst), ddec);
  } else if (is_elem_date(st)) {
    if (!date_cnv(sc, INST_DATE_TO_PD, src)) return false;
    bld_move_pd(sc, kDatePdLen, dlen);
  } else {
    unexpected(__LINE__);
  }
  return true;
}

bool to_logic(ScBlk* sc, const uint8_t* src) {
  uint8_t st = celem_type(src);
  if (is_elem_alp(st))
    bld_alp_to_log(sc);
  else if (st == kElemBinary)
    bld_bin_to_log(sc, uint8_t(celem_len(src)));
  else if (st == kElemPacked)
    bld_pd_to_log(sc, uint8_t(celem_len(src)), 0, dec_of(src));
  else if (st == kElemPackedV)
    bld_pd_to_log(sc, uint8_t(celem_len(src) - 1), 1, 0);
  else if (st == kElemLogic)
    bld_move_log(sc);
  else if (is_elem_date(st))
    return date_cnv(sc, INST_DATE_TO_LOG, src);
  else
    unexpected(__LINE__);
  return true;
}

bool to_variable(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  uint16_t slen = celem_len(src);
  if (is_elem_alp(st))
    bld_move_var_char(sc, slen);
  else if (st == kElemBinary)
    bld_set_bin_to_pd(sc, uint8_t(slen), signed_of(src), dec_of(src), 1, celem_len(dst), 0);
  else if (st == kElemPacked)
    bld_move_var_fix(sc, dec_of(src), uint8_t(slen));
  else if (st == kElemPackedV)
    bld_move_char(sc, celem_len(dst));
  else if (st == kElemLogic)
    bld_move_var_log(sc);
  else if (is_elem_date(st))
    return date_cnv(sc, INST_DATE_TO_PD, src) && bld_move_var_fix(sc, 0, kDatePdLen);
  else
    unexpected(__LINE__);
  return true;
}

// A date destination: from a text, a number or a logic value through the
// destination's mask; from a date that shares parts with it DATE_TO_DATE,
// or MOVE_CHAR when both have one form; from a date without common parts
// nothing.
bool to_date(ScBlk* sc, const uint8_t* dst, const uint8_t* src) {
  uint8_t st = celem_type(src);
  DatePart d;
  if (!date_of(sc, dst, &d)) return false;
  if (is_elem_alp(st)) {
    bld_alp_to_date(sc, celem_len(src), date_opnd(d.d));
  } else if (is_num(st)) {
    bld_num_to_date(sc, st, signed_of(src), uint8_t(celem_len(src)), date_opnd(d.d));
  } else if (st == kElemLogic) {
    bld_cnv_date(sc, INST_LOG_TO_DATE, date_opnd(d.d));
  } else if (is_elem_date(st)) {
    DatePart s;
    if (!date_of(sc, src, &s)) return false;
    if (s.d.hi < d.d.lo || s.d.lo > d.d.hi) return true;
    bool same = st == celem_type(dst) && celem_len(src) == celem_len(dst) && s.d.hi == d.d.hi && s.d.lo == d.d.lo &&
                std::memcmp(src + delem_off::st_mask, dst + delem_off::st_mask, delem_off::kTextLen) == 0;
    if (same) bld_move_char(sc, celem_len(dst));
    else bld_date_to_date(sc, date_opnd(d.d), date_opnd(s.d));
  } else {
    unexpected(__LINE__);
  }
  return true;
}

}  // namespace

bool sc_plain_text(const uint8_t* celem) {
  uint8_t t = celem_type(celem);
  // A justification byte outside 1 to 4 (a blank one too) is the default.
  return (t == kElemAlpha || t == kElemAlphaNc) && mask_len(celem) == 0 && tok_width(celem) == 0 &&
         just_bits(celem) == kAlignAsIs && fill_of(celem) == ' ';
}

int cmpl_set_guts(ScBlk* sc, const uint8_t* dst, const uint8_t* src, uint16_t opcode) {
  bool silent = sc->err_no == kScSilent;
  uint8_t dt = celem_type(dst), st = celem_type(src);
  if (opcode == STMT_SCAN) bld_scan_ira(sc, 2, get_le16(src + delem_off::offset));
  if (is_group(dst) || is_group(src)) {
    if (!is_elem_alp(dt) || !is_elem_alp(st)) return fail_msg(sc, silent, sc->err_no);
    return set_by_segments(sc, silent, dst, src);
  }
  if (!(is_elem_date(dt) && is_elem_date(st))) sc->set_br = bld_set_if_null(sc, dst, src);
  bool done;
  if (is_elem_alp(dt))
    done = to_alpha(sc, dst, src);
  else if (dt == kElemBinary)
    done = to_binary(sc, dst, src);
  else if (dt == kElemPacked)
    done = to_packed(sc, dst, src);
  else if (dt == kElemLogic)
    done = to_logic(sc, src);
  else if (dt == kElemPackedV)
    done = to_variable(sc, dst, src);
  else if (is_elem_date(dt))
    done = to_date(sc, dst, src);
  else
    done = false;  // no row at all
  if (!done) {
    sc->set_br = nullptr;
    return fail_msg(sc, silent, sc->err_no);
  }
  patch_skip(sc);
  return 1;
}

int cmpl_set(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgSet);
  sc->set_br = nullptr;
  uint8_t dst[kCelemSize], src[kCelemSize];
  std::memset(dst, 0, sizeof dst);
  if (!sc_cmpl_ref(sc, stmt + kOpDst, dst, 1, nullptr, kRefField)) return operand_failed(sc, silent);
  std::memcpy(src, dst, sizeof src);
  uint16_t opcode = get_le16(stmt + kStmtOpcode);
  uint32_t flags = is_elem_date(celem_type(dst)) ? kRefOwnForm : kRefDestForm;
  int reg = 2;
  if (opcode == STMT_SCAN) {
    flags = kRefOwnForm;
    reg = 0;
  }
  if (!sc_cmpl_ref(sc, stmt + kOpSrc, src, reg, nullptr, flags)) return operand_failed(sc, silent);
  sc_set_err(sc, kMsgSet);
  return cmpl_set_guts(sc, dst, src, opcode);
}

int cmpl_append(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgAppend);
  uint8_t dst[kCelemSize], src[kCelemSize];
  std::memset(dst, 0, sizeof dst);
  std::memset(src, 0, sizeof src);
  if (!sc_cmpl_ref(sc, stmt + kOpDst, dst, 1, nullptr, kRefField)) return operand_failed(sc, silent);
  if (!is_elem_alp(celem_type(dst))) return fail_msg(sc, silent, kMsgNotAlpha);
  if (!sc_cmpl_ref(sc, stmt + kOpSrc, src, 2, nullptr, kRefOwnForm)) return operand_failed(sc, silent);
  if (!is_elem_alp(celem_type(src))) return fail_msg(sc, silent, kMsgNotAlpha);
  // The separator count is a digit; left blank, the editor's default of one.
  uint8_t sep = stmt[kOpSep] <= 9 ? stmt[kOpSep] : 1;
  return bld_append(sc, celem_len(dst), celem_len(src), sep);
}

int cmpl_set_temp(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgSetTemp);
  bool into = std::memcmp(stmt + kTempWord, "INTO", 4) == 0;
  if (!into && std::memcmp(stmt + kTempWord, "FROM", 4) != 0) return fail_msg(sc, silent, kMsgFromInto);
  // INTO copies from the field into the work field, FROM the other way.
  int fld_reg = into ? 2 : 1, tmp_reg = into ? 1 : 2;
  uint8_t fld[kCelemSize], tmp[kCelemSize];
  std::memset(fld, 0, sizeof fld);
  std::memset(tmp, 0, sizeof tmp);
  if (!sc_cmpl_ref(sc, stmt + kTempFld, fld, fld_reg, nullptr, kRefField)) return operand_failed(sc, silent);
  uint8_t ft = celem_type(fld);
  if (ft != kElemAlpha && ft != kElemSubstr && ft != kElemDateAj && ft != kElemDateAg)
    return fail_msg(sc, silent, kMsgSetTemp);
  uint8_t work[kOpndSize];
  std::memset(work, 0, sizeof work);
  put_le16(work + OPND_OCC_KIND, kOccNumber);
  std::memcpy(work + OPND_AP, kLoopAp, 3);
  std::memset(work + OPND_NAME, ' ', kOpndNameLen);
  std::memcpy(work + OPND_NAME, kTempPrefix, sizeof kTempPrefix - 1);
  std::memcpy(work + OPND_NAME + sizeof kTempPrefix - 1, stmt + kTempName, 5);
  if (!sc_cmpl_ref(sc, work, tmp, tmp_reg, nullptr, kRefField)) return operand_failed(sc, silent);
  sc_set_err(sc, kMsgSetTemp);
  // Length register 1 the destination's start, 2 the source's, 3 the count.
  const uint8_t* dst_pos = stmt + (into ? kTempDstPos : kTempFldPos);
  const uint8_t* src_pos = stmt + (into ? kTempFldPos : kTempDstPos);
  if (!cmpl_ndx(sc, dst_pos, 1, 0, 0) || !cmpl_ndx(sc, src_pos, 2, 0, 0) || !cmpl_ndx(sc, stmt + kTempLen, 3, 0, 0))
    return fail_msg(sc, silent, sc->err_no);
  const uint8_t* dst = into ? tmp : fld;
  const uint8_t* src = into ? fld : tmp;
  return bld_set_temp(sc, celem_len(dst), celem_len(src));
}

int cmpl_set_tot(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgSetTot);
  switch (stmt[kStmtOwnerType]) {
    case 3: case 4: case 6: case 7: case 9: break;
    default: return bld_bare(sc, INST_NOP);
  }
  uint8_t dst[kCelemSize], acc[kCelemSize];
  std::memset(dst, 0, sizeof dst);
  std::memset(acc, 0, sizeof acc);
  if (!sc_cmpl_ref(sc, stmt + kOpDst, dst, 1, nullptr, kRefField)) return operand_failed(sc, silent);
  if (!sc_cmpl_sum(sc, stmt + kOpSrc, acc, 2, 2)) return operand_failed(sc, silent);
  sc_set_err(sc, kMsgSetTot);
  // The accumulator is a packed variable of 9 bytes with the field's
  // decimals. It has no null value: the field's is in the field's form and
  // length, never a value of the accumulator.
  acc[delem_off::type] = kElemPackedV;
  put_le16(acc + delem_off::length, kPdVarLen);
  acc[delem_off::kind] = 1;
  acc[delem_off::sign] = '1';
  acc[delem_off::hi] = uint8_t(15 - std::min<int>(acc[delem_off::lo], 15));
  put_le16(acc + delem_off::tok_len, 0);
  std::memset(acc + delem_off::null_val, ' ', delem_off::kNullLen);
  put_le32(acc + CELEM_NULL, 0xFFFFFFFFu);
  sc->set_br = nullptr;
  return cmpl_set_guts(sc, dst, acc, get_le16(stmt + kStmtOpcode));
}
