// The image statement compilers (scimg.h).
#include "compiler/internal/scimg.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/ibimg.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcimg.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgNoAppl = 101910;     // the operand's application is unknown
constexpr uint32_t kMsgApUnknown = 102260;  // a named application the module does not know
constexpr uint32_t kMsgWorkField = 102440;  // BROWSE of a work field
constexpr uint32_t kMsgNotBuilt = 300340;   // no map of the key can be built
constexpr uint32_t kMsgAtField = 100990, kMsgPosition = 101560;
constexpr uint32_t kMsgDefine = 101220, kMsgUndefine = 101820;

constexpr size_t kItem = kStmtOperands;          // 88
constexpr size_t kSecond = kStmtOperands + 30;   // 118: u16 value, u16 kind
constexpr size_t kMsgText = kStmtOperands;       // 88: 64 characters
constexpr size_t kMsgTextLen = kStmtOperandLen;

// Event points where an image is current.
constexpr std::initializer_list<int> kAttrEps = {24, 41, 42, 43, 44, 46, 61, 62};
constexpr std::initializer_list<int> kPosEps = {24, 41, 42, 43, 44, 61, 62};
constexpr std::initializer_list<int> kAtEps = {24, 43};

bool in_eps(const uint8_t* stmt, std::initializer_list<int> eps) {
  return std::find(eps.begin(), eps.end(), int(stmt[kStmtEp])) != eps.end();
}

uint16_t opcode(const uint8_t* stmt) { return get_le16(stmt + kStmtOpcode); }

int nop(ScBlk* sc) { return bld_bare(sc, INST_NOP); }

// An index of a statement: the item operand's occurrence or the second
// index at 118 (both: u16 value, u16 kind).
struct Index {
  const uint8_t* at;
  uint16_t value() const { return get_le16(at); }
  uint16_t kind() const { return get_le16(at + 2); }
  // Absent: kind 2, or kind 0 with the value 0; a kind the editor never
  // writes (blanks of a generated statement) counts as absent too.
  bool present() const { return kind() == kOccIndex || (kind() == kOccNumber && value() != 0); }
  bool field() const { return kind() == kOccIndex; }
  // The fixed number: 1 when absent.
  uint32_t number() const { return present() ? value() : 1u; }
};

const uint8_t* ap_of(const uint8_t* stmt) { return stmt + kItem + OPND_AP; }
const uint8_t* name_of(const uint8_t* stmt) { return stmt + kItem + OPND_NAME; }

// Resolves the item operand's field without a register: 1, 0 failed (error
// kept), 2 its application is unknown (the error numbers as they were).
int resolve_field(ScBlk* sc, const uint8_t* stmt, uint8_t* celem, uint32_t flags) {
  uint8_t o[kOpndSize];
  std::memcpy(o, stmt + kItem, kOpndSize);
  put_le16(o + OPND_OCC, 0);
  put_le16(o + OPND_OCC_KIND, kOccNone);
  uint32_t err = sc->err_no;
  uint32_t em_err = sc->pc != nullptr ? get_le32(sc->pc->em + EM_ERRNO) : 0;
  if (sc_cmpl_ref(sc, o, celem, 0, nullptr, flags)) return 1;
  bool unknown = sc->err_no == kMsgNoAppl || (sc->pc != nullptr && get_le32(sc->pc->em + EM_ERRNO) == kMsgNoAppl);
  if (!unknown) return 0;
  sc->err_no = err;
  if (sc->pc != nullptr) put_le32(sc->pc->em + EM_ERRNO, em_err);
  return 2;
}

// The loop-index field an index of kind 1 names: "0LA" and its two
// characters. 1 with its compiled element.
int resolve_index(ScBlk* sc, const Index& x, uint8_t* celem) {
  uint8_t o[kOpndSize];
  std::memset(o, 0, sizeof o);
  put_le16(o + OPND_OCC_KIND, kOccNumber);
  std::memcpy(o + OPND_AP, kLoopAp, 3);
  std::memset(o + OPND_NAME, ' ', kOpndNameLen);
  std::memcpy(o + OPND_NAME, x.at, 2);
  std::memset(celem, 0, kCelemSize);
  return sc_cmpl_ref(sc, o, celem, 0, nullptr, 0);
}

// Address register `reg` takes an index number: LD_REG n (absent: 1), or
// for an index field LD_REG 1 and the field's occurrence step of element
// length 1, which leaves the index value in the register. 1, or 0 with the
// error kept.
int load_index(ScBlk* sc, const Index& x, int reg) {
  if (!x.field()) return bld_ld_reg(sc, reg, int32_t(x.number()));
  uint8_t ndx[kCelemSize];
  if (!resolve_index(sc, x, ndx)) return 0;
  bld_ld_reg(sc, reg, 1);
  uint32_t ref = get_le32(ndx + CELEM_DLN);
  return celem_type(ndx) == kElemBinary ? bld_occ_bin(sc, ref, 1, 0, reg) : bld_occ_pd(sc, ref, 1, 0, reg);
}

// The index form DEF_ATTACH carries: 0 a number, 1 a binary index field, 2
// a packed one (and an absent index). A loop-index field that does not
// resolve ends the compile.
uint16_t index_form(ScBlk* sc, const Index& x) {
  if (!x.present()) return 2;
  if (!x.field()) return 0;
  uint8_t ndx[kCelemSize];
  if (!resolve_index(sc, x, ndx)) checkstat(FI_SYS_ERR, "bad index PDF name", kModule, __LINE__);
  return celem_type(ndx) == kElemBinary ? 1 : 2;
}

// A named application must be known to the module.
bool ap_known(ScBlk* sc, const uint8_t* ap) {
  if (sc->pc == nullptr) return true;
  char id[4] = {char(ap[0]), char(ap[1]), char(ap[2]), '\0'};
  uint32_t em_err = get_le32(sc->pc->em + EM_ERRNO);
  bool known = pc_ap(id, sc->pc) != nullptr;
  put_le32(sc->pc->em + EM_ERRNO, em_err);
  return known;
}

// A named application must be known and a named field resolve (without a
// register): 1, or 0 reported.
int item_known(ScBlk* sc, const uint8_t* stmt, bool has_ap, bool has_name) {
  if (has_ap && !ap_known(sc, ap_of(stmt))) return sc_fail(sc, kMsgApUnknown);
  if (!has_name) return 1;
  uint8_t celem[kCelemSize] = {};
  int r = resolve_field(sc, stmt, celem, 0);
  if (r == 2) return sc_fail(sc, kMsgApUnknown);
  return r == 1 ? 1 : sc_fail(sc);
}

uint32_t chr_msg(uint16_t op) {
  switch (op) {
    case STMT_BLANK: return 101030;
    case STMT_BLINK: return 101040;
    case STMT_BRIGHT: return 101050;
    case STMT_DIM: return 101240;
    case STMT_DISPLAY: return 101250;
    case STMT_INVERSE: return 101400;
    case STMT_NO_INPUT: return 101460;
    case STMT_NO_ULINE: return 101480;
    case STMT_NORMAL: return 101450;
    case STMT_OK_INPUT: return 101490;
    default: return 101810;
  }
}

}  // namespace

// ---------------------------------------------------------------- attributes and display

int cmpl_chr(ScBlk* sc, uint8_t* stmt) {
  uint16_t op = opcode(stmt);
  sc_set_err(sc, chr_msg(op));
  if (!in_eps(stmt, kAttrEps)) return nop(sc);
  uint8_t flag = stmt[kStmtOwnerType] == 3 && stmt[kStmtFrameType] != 14 ? 1 : 0;
  bool display = op == STMT_BLANK || op == STMT_DISPLAY;
  uint8_t blank = op == STMT_BLANK ? 1 : 0;
  ImgMasks m = bld_msks(op);
  Index first{stmt + kItem}, second{stmt + kSecond};
  const uint8_t* ap = ap_of(stmt);
  const uint8_t* name = name_of(stmt);
  if (sc_blank(ap, 3)) {
    if (!sc_blank(name, kOpndNameLen) || first.present() || second.present()) return sc_fail(sc);
    return display ? bld_dspl_all(sc, blank, flag) : bld_chr_all(sc, m, flag, op);
  }
  if (sc_blank(name, kOpndNameLen)) return sc_fail(sc);
  uint8_t celem[kCelemSize] = {};
  int r = resolve_field(sc, stmt, celem, op == STMT_OK_INPUT ? uint32_t(kRefField) : 0u);
  if (r == 2) return nop(sc);
  if (r == 0) return sc_fail(sc);
  if (!first.field() && !second.field()) {
    return display ? bld_dspl_def(sc, ap, name, first.number(), second.number(), blank, flag)
                   : bld_chr_def(sc, ap, name, first.number(), second.number(), m, flag, op);
  }
  if (!load_index(sc, first, 1) || !load_index(sc, second, 2)) return sc_fail(sc);
  return display ? bld_dspl_var(sc, blank, ap, name, flag) : bld_chr_var(sc, m, ap, name, flag, op);
}

// ---------------------------------------------------------------- AT FIELD and POSITION

int cmpl_pos(ScBlk* sc, uint8_t* stmt) {
  bool at = opcode(stmt) == STMT_AT_FIELD;
  sc_set_err(sc, at ? kMsgAtField : kMsgPosition);
  if (!in_eps(stmt, at ? kAtEps : kPosEps)) return nop(sc);
  if (at) pc_add_scan(stmt + kItem, STMT_AT_FIELD, sc->pc);
  const uint8_t* ap = ap_of(stmt);
  const uint8_t* name = name_of(stmt);
  bool has_ap = !sc_blank(ap, 3), has_name = !sc_blank(name, kOpndNameLen);
  Index first{stmt + kItem}, second{stmt + kSecond};
  bool indexed = first.present() || second.present();
  uint16_t op;
  if (!has_ap && !has_name && !indexed) {
    op = at ? INST_AT_FIELD_0 : INST_POSITION_0;
  } else if (has_ap && !has_name && !indexed && at) {
    op = INST_AT_FIELD_1;
  } else if (has_ap && has_name) {
    if (second.present()) op = at ? INST_AT_FIELD_4 : INST_POSITION_4;
    else if (first.present()) op = at ? INST_AT_FIELD_3 : INST_POSITION_3;
    else op = at ? INST_AT_FIELD_2 : INST_POSITION_2;
  } else {
    return sc_fail(sc);
  }
  if (!item_known(sc, stmt, has_ap, has_name)) return 0;
  if (first.present() && !cmpl_ndx(sc, stmt + kItem, 1, 0, 0)) return sc_fail(sc);
  if (second.present()) {
    if (!first.present()) bld_ld_len(sc, 1, 1);
    if (!cmpl_ndx(sc, stmt + kSecond, 2, 0, 0)) return sc_fail(sc);
  }
  return bld_pos(sc, op, has_ap ? ap : nullptr, has_name ? name : nullptr, sc->tf_level);
}

// ---------------------------------------------------------------- messages

int cmpl_msg(ScBlk* sc, uint8_t* stmt) {
  uint16_t op = opcode(stmt);
  uint32_t kind;
  switch (op) {
    case STMT_CANCEL: sc_set_err(sc, 101080), kind = kImgMsgCancel; break;
    case STMT_ERROR: sc_set_err(sc, 101310), kind = kImgMsgError; break;
    case STMT_WARNING: sc_set_err(sc, 101830), kind = kImgMsgWarning; break;
    default: sc_set_err(sc, 101440), kind = kImgMsgMessage; break;  // MESSAGE, REFRESH
  }
  bool refresh = op == STMT_REFRESH;
  const uint8_t* text = stmt + kMsgText;
  if (std::memcmp(text, "TEMP", 4) == 0) {
    // A work field of "0LA" named by the 22 characters at 88.
    uint8_t o[kOpndSize];
    std::memset(o, 0, sizeof o);
    put_le16(o + OPND_OCC_KIND, kOccNumber);
    std::memcpy(o + OPND_AP, kLoopAp, 3);
    std::memcpy(o + OPND_NAME, text, kOpndNameLen);
    uint8_t celem[kCelemSize] = {};
    if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField)) return sc_fail(sc);
    return bld_msg(sc, refresh ? INST_REFRESH : INST_MSG_TMP, 0, celem_len(celem), refresh ? 0 : kind);
  }
  uint32_t len = uint32_t(kMsgTextLen);
  while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
  static const uint8_t kOneBlank[1] = {' '};
  if (len == 0) text = kOneBlank, len = 1;
  uint8_t celem[kCelemSize] = {};
  if (!sc_cmpl_cnst(sc, text, len, celem, 0)) return sc_fail(sc);
  return bld_msg(sc, refresh ? INST_REFRESH : INST_MSG_CNST, get_le32(celem + CELEM_DLN), uint16_t(len),
                 refresh ? 1 : kind);
}

// ---------------------------------------------------------------- ENABLE and DISABLE

int cmpl_enable(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  const uint8_t* o = stmt + kItem;
  uint8_t celem[kCelemSize] = {};
  INIT_ALP_DELEM(celem, 30);
  uint32_t em_err = sc->pc != nullptr ? get_le32(sc->pc->em + EM_ERRNO) : 0;
  if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefConvert)) {
    if (sc->err_no != kMsgNoAppl && (sc->pc == nullptr || get_le32(sc->pc->em + EM_ERRNO) != kMsgNoAppl))
      return sc_fail(sc);
    sc->err_no = 0;
    if (sc->pc != nullptr) put_le32(sc->pc->em + EM_ERRNO, em_err);
    return nop(sc);
  }
  // The prefix's length: a constant's text without trailing blanks, a
  // field's length.
  int32_t len;
  if (sc_blank(o + OPND_AP, 3)) {
    len = int32_t(kOpndNameLen);
    while (len > 0 && (o[OPND_NAME + len - 1] == ' ' || o[OPND_NAME + len - 1] == '\0')) --len;
  } else {
    len = celem_len(celem);
  }
  bld_ld_reg(sc, 2, len);
  if (!load_index(sc, Index{stmt + kSecond}, 3)) return sc_fail(sc);
  return bld_btn_enable(sc, opcode(stmt) == STMT_ENABLE ? 1 : 0);
}

// ---------------------------------------------------------------- DEFINE and UNDEFINE

namespace {
// The reference of the work file "DEFINE" of "0LA", declared for the
// module (0 when the compile has no process).
uint32_t define_file(ScBlk* sc) {
  if (sc->pc == nullptr) return 0;
  uint32_t em_err = get_le32(sc->pc->em + EM_ERRNO);
  uint8_t* cap = pc_ap(kLoopAp, sc->pc);
  uint8_t cfi[kCfiSize] = {};
  uint32_t ref = 0;
  if (cap != nullptr && pc_fi(cap, "DEFINE  ", cfi, sc->pc))
    ref = pc_get_ira(sc->pc, kLoopAp, get_le32(cfi + CFI_HDL_AREA), 1, 0);
  put_le32(sc->pc->em + EM_ERRNO, em_err);
  return ref;
}
}  // namespace

int cmpl_def(ScBlk* sc, uint8_t* stmt) {
  bool define = opcode(stmt) == STMT_DEFINE;
  sc_set_err(sc, define ? kMsgDefine : kMsgUndefine);
  if (!in_eps(stmt, kPosEps)) return nop(sc);
  const uint8_t* ap = ap_of(stmt);
  const uint8_t* name = name_of(stmt);
  bool has_ap = !sc_blank(ap, 3), has_name = !sc_blank(name, kOpndNameLen);
  Index first{stmt + kItem}, second{stmt + kSecond};
  uint8_t form = 0;
  if (define) {
    if (!has_ap || !has_name || !first.present()) return sc_fail(sc);
  } else {
    // Nothing, the application, and the field, then the first and the
    // second index in this order.
    bool ok = (!has_name || has_ap) && (!first.present() || has_name) && (!second.present() || first.present());
    if (!ok) return sc_fail(sc);
    form = uint8_t(second.present() ? 4 : first.present() ? 3 : has_name ? 2 : has_ap ? 1 : 0);
  }
  if (!item_known(sc, stmt, has_ap, has_name)) return 0;
  if (first.present() && !load_index(sc, first, 1)) return sc_fail(sc);
  if (second.present() && !load_index(sc, second, 2)) return sc_fail(sc);
  if (!define) return bld_undef(sc, has_ap ? ap : nullptr, has_name ? name : nullptr, form);
  uint16_t form1 = index_form(sc, first), form2 = index_form(sc, second);
  return bld_def(sc, ap, name, sc->tf_level, second.present(), define_file(sc), form1, form2);
}

// ---------------------------------------------------------------- BROWSE

int cmpl_browse(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  const uint8_t* o = stmt + kItem;
  uint8_t fld[kCelemSize] = {};
  if (!sc_cmpl_ref(sc, o, fld, 1, nullptr, 2)) return sc_fail(sc);
  if (fld[kDelemWork] == '1') return sc_fail(sc, kMsgWorkField);
  if (sc->pc == nullptr || sc_bld_map_hook == nullptr) return sc_fail(sc, kMsgNotBuilt);
  char ap[4] = {char(o[OPND_AP]), char(o[OPND_AP + 1]), char(o[OPND_AP + 2]), '\0'};
  const auto* file8 = reinterpret_cast<const char*>(fld + delem_off::file);
  // The file's key field and the work text the key is mapped onto.
  uint8_t key_opnd[kOpndSize] = {}, temp_opnd[kOpndSize] = {};
  put_le16(key_opnd + OPND_OCC_KIND, kOccNumber);
  std::memcpy(key_opnd + OPND_AP, ap, 3);
  if (!pc_get_key_name(sc->pc, reinterpret_cast<char*>(key_opnd + OPND_NAME), ap, file8, 0)) return sc_fail(sc);
  put_le16(temp_opnd + OPND_OCC_KIND, kOccNumber);
  std::memcpy(temp_opnd + OPND_AP, kLoopAp, 3);
  std::memset(temp_opnd + OPND_NAME, ' ', kOpndNameLen);
  std::memcpy(temp_opnd + OPND_NAME, "TEMP 2K", 7);
  uint8_t key[kCelemSize] = {}, temp[kCelemSize] = {};
  if (!sc_cmpl_ref(sc, key_opnd, key, 0, nullptr, 0) || !sc_cmpl_ref(sc, temp_opnd, temp, 0, nullptr, 0))
    return sc_fail(sc);
  std::vector<uint8_t> segs;
  int ok = sc_walk_map(sc, key, temp, [&](const uint8_t* rec) {
    if (get_le32(rec) != 0xFFFFFFFFu) segs.insert(segs.end(), rec, rec + kBrowseSegSize);
  });
  if (!ok) return sc_fail(sc);
  return bld_browse(sc, o + OPND_AP, fld + delem_off::file, o + OPND_NAME, segs.data(),
                    uint32_t(segs.size() / kBrowseSegSize));
}
