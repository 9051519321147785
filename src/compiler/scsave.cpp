// STORE, RESTORE, PUSH, POP, UNPACK and IF DIFF (scsave.h).
//
// The data a statement names sits in one register and its copy in the
// other: STORE and PUSH move register 2 (the data) into register 1 (the
// copy), RESTORE and POP the reverse. The copy is the field or record at
// the same place in the save area of data-layout kind 3, in the area of
// data-layout kind 2, or the principal file's before-image, which ORIG_ADJ
// (a field) and ORIG_COPY (a whole record) reach.
//
// Files are declared through the process compiler (pc_ap, pc_fi); a file's
// record areas, handle area and share category come from its CFI record.
// UNPACK and IF DIFF walk the fields of a file or group through the
// application's ELEMENT design file in the order of its key 2 (file name,
// then field sequence) and load each field occurrence through the
// context's field resolution (sc_cmpl_ref).
#include "compiler/internal/scsave.h"

#include <cstdio>
#include <cstring>

#include "formats/formats.h"
#include "compiler/internal/ibfld.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "dictionary/ddcompile.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// Statement opcodes.

// Messages.
constexpr uint32_t kMsgStore = 101750;      // STORE, PUSH
constexpr uint32_t kMsgRestore = 101620;    // RESTORE, POP
constexpr uint32_t kMsgNoAppl = 101910;     // application not defined
constexpr uint32_t kMsgBadKind = 102960;    // not a field or record kind
constexpr uint32_t kMsgNotPcf = 102640;     // not the principal file
constexpr uint32_t kMsgNoAp = 102270;       // no application given
constexpr uint32_t kMsgBadFile = 102440;    // not a file name, or the file cannot be declared
constexpr uint32_t kMsgBadOpnd = 102280;    // an operand the statement cannot take
constexpr uint32_t kMsgNotField = 102360;   // a constant where a field must be

// The operand and the kind byte of these statements.
constexpr size_t kOpndAt = kStmtOperands;
constexpr size_t kKindAt = kStmtOperands + kOpndSize;

// ELEMENT bytes read here beyond delem.h: the two non-share codes of a
// work field (the share category's first and second code).
constexpr size_t kDelemNonShr1 = 185;
constexpr size_t kDelemNonShr2 = 186;

// ELEMENT classes (byte delem_off::kind).
constexpr uint8_t kClassGroup = 2;

// The file name of an ELEMENT record's key 2, and its length.
constexpr uint16_t kFileNameLen = 8;
constexpr uint8_t kDelemKeyFile = 2;

constexpr char kStackAp[] = "0LA";
constexpr char kListAp[] = "0LA";

// Where the copy of a statement's data is.
enum class Copy { save3, save2, before };

[[noreturn]] void fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// The statement being compiled fails silently (its error number was
// kScSilent on entry).
bool g_silent = false;

// Reports the statement's error once (never when silent). Returns 0.
int fail(ScBlk* sc, uint32_t msg) {
  if (g_silent) {
    sc->err_no = kScSilent;
    return 0;
  }
  sc->err_no = msg;
  return sc_err(sc, msg);
}

// A field operand of application ap and 22-character name at an
// occurrence number.
void make_opnd(uint8_t* o, const uint8_t* ap, const uint8_t* name, uint16_t occ) {
  std::memset(o, ' ', kOpndSize);
  put_le16(o + OPND_OCC, occ);
  put_le16(o + OPND_OCC_KIND, kOccNumber);
  std::memcpy(o + OPND_AP, ap, 3);
  std::memcpy(o + OPND_NAME, name, kOpndNameLen);
}

// Declares file name8 of application ap: 1 with its CFI record, 0 with the
// error in the context (101910 for an unknown application, else 102440).
// A file whose record the statement addresses must have a record area.
int declare_file(ScBlk* sc, const uint8_t* ap, const uint8_t* name8, uint8_t* cfi, bool records = true) {
  char ap3[3], name[kFileNameLen];
  std::memcpy(ap3, ap, 3);
  std::memcpy(name, name8, kFileNameLen);
  uint8_t* cap = pc_ap(ap3, sc->pc);
  if (cap == nullptr) {
    sc->err_no = get_le32(sc->pc->em + EM_ERRNO) == kMsgNoAppl ? kMsgNoAppl : kMsgBadFile;
    return 0;
  }
  if (!pc_fi(cap, name, cfi, sc->pc) || (records && get_le32(cfi + CFI_REC_AREA) == 0)) {
    sc->err_no = kMsgBadFile;
    return 0;
  }
  return 1;
}

// The principal file of the process is application ap's file name8.
bool is_pcf(const ScBlk* sc, const uint8_t* ap, const uint8_t* name8) {
  const uint8_t* em = sc->pc->em;
  return !sc_blank(em + EM_PCF_AP, 3) && std::memcmp(em + EM_PCF_AP, ap, 3) == 0 &&
         std::memcmp(em + EM_PCF_NAME, name8, kFileNameLen) == 0;
}

// The "0LA" stack field of a share category: private (or none),
// subprocesses (1-4), related processes (5-8), detached processes (9-12).
const char* stack_name(uint8_t category) {
  if (category == 0 || category > 12) return "ILF STACK PRIVATE";
  if (category <= 4) return "ILF STACK SUBPROCESS";
  if (category <= 8) return "ILF STACK RELATED";
  return "ILF STACK DETACHED";
}

// The share category of a field's data: a work field's own sharing
// codes (a field without a file is one), a file field's file's.
int field_share_cat(ScBlk* sc, const uint8_t* ap, const uint8_t* celem, uint8_t* cat) {
  if (celem[CELEM_KIND] == 2 || celem[kDelemWork] == '1' || sc_blank(celem + delem_off::file, kFileNameLen)) {
    uint8_t a = share_code(celem[kDelemNonShr1]), b = share_code(celem[kDelemNonShr2]);
    *cat = a == 0 ? 0 : ipc_cat_tbl[6 + 5 * a + b];
    return 1;
  }
  uint8_t cfi[kCfiSize];
  if (!declare_file(sc, ap, celem + delem_off::file, cfi, false)) return 0;
  *cat = cfi[CFI_SHR_CAT];
  return 1;
}

// Register 3 = the stack field of the category.
int load_stack(ScBlk* sc, uint8_t category) {
  uint8_t o[kOpndSize];
  uint8_t name[kOpndNameLen];
  const char* s = stack_name(category);
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, s, std::strlen(s));
  make_opnd(o, reinterpret_cast<const uint8_t*>(kStackAp), name, 0);
  put_le16(o + OPND_OCC_KIND, kOccNone);
  uint8_t celem[kCelemSize];
  return sc_cmpl_ref(sc, o, celem, 3, nullptr, 0);
}

// The end of STORE and RESTORE (MOVE_CHAR), PUSH and POP (their own).
int end_save(ScBlk* sc, uint16_t op, uint16_t len, const uint8_t* opnd) {
  if (op == STMT_PUSH || op == STMT_POP)
    return bld_pushpop(sc, op == STMT_PUSH ? INST_PUSH : INST_POP, sc->tf_level, len, opnd);
  return bld_move_char(sc, len);
}

// A field of STORE, RESTORE, PUSH or POP.
int save_field(ScBlk* sc, uint16_t op, const uint8_t* opnd, Copy copy, int data_reg, int copy_reg) {
  uint8_t celem[kCelemSize], copy_elem[kCelemSize];
  int kind = 0;
  if (!sc_cmpl_ref(sc, opnd, celem, data_reg, &kind, kRefField)) {
    if (sc->err_no == kMsgNoAppl) return 1;  // compiled into ABORT
    return fail(sc, sc->err_no);
  }
  const uint8_t* ap = opnd + OPND_AP;
  if (copy == Copy::before) {
    if (!is_pcf(sc, ap, celem + delem_off::file)) return fail(sc, kMsgNotPcf);
    if (!sc_cmpl_ref(sc, opnd, copy_elem, copy_reg, nullptr, kRefField)) return fail(sc, sc->err_no);
    bld_orig_adj(sc, get_le32(sc->pc->em + EM_PCF_DLN), uint8_t(copy_reg));
  } else if (!sc_cmpl_ref(sc, opnd, copy_elem, copy_reg, nullptr, copy == Copy::save3 ? kRefSave3 : kRefSave2)) {
    return fail(sc, sc->err_no);
  }
  if (op == STMT_PUSH || op == STMT_POP) {
    uint8_t cat = 0;
    if (!field_share_cat(sc, ap, celem, &cat)) return fail(sc, sc->err_no);
    if (!load_stack(sc, cat)) return fail(sc, sc->err_no);
  }
  return end_save(sc, op, celem_len(celem), opnd);
}

// A file's record of STORE, RESTORE, PUSH or POP.
int save_record(ScBlk* sc, uint16_t op, const uint8_t* opnd, Copy copy, int data_reg, int copy_reg) {
  const uint8_t* ap = opnd + OPND_AP;
  const uint8_t* name = opnd + OPND_NAME;
  if (sc_blank(ap, 3)) return fail(sc, kMsgNoAp);
  if (sc_blank(name, kFileNameLen) || !sc_blank(name + kFileNameLen, kOpndNameLen - kFileNameLen))
    return fail(sc, kMsgBadFile);
  uint8_t cfi[kCfiSize];
  if (!declare_file(sc, ap, name, cfi)) {
    if (sc->err_no != kMsgNoAppl) return fail(sc, sc->err_no);
    bld_abort(sc, kMsgNoAppl);
    return 1;
  }
  if (copy == Copy::before && !is_pcf(sc, ap, name)) return fail(sc, kMsgNotPcf);
  bld_ira(sc, data_reg, get_le32(cfi + CFI_REC_DLN));
  if (copy == Copy::before)
    return bld_orig_copy(sc, get_le16(sc->pc->em + EM_PCF_RLEN), uint8_t(data_reg),
                         op == STMT_STORE || op == STMT_PUSH);
  char ap3[3];
  std::memcpy(ap3, ap, 3);
  bld_ira(sc, copy_reg, pc_get_ira(sc->pc, ap3, get_le32(cfi + CFI_REC_AREA), copy == Copy::save3 ? 3 : 2, 0));
  if ((op == STMT_PUSH || op == STMT_POP) && !load_stack(sc, cfi[CFI_SHR_CAT])) return fail(sc, sc->err_no);
  return end_save(sc, op, get_le16(cfi + CFI_FDB + fdbfmt::kRlen), opnd);
}

// ---------------------------------------------------------------- UNPACK and IF DIFF

// What one UNPACK or IF DIFF compiles with.
struct FldList {
  uint16_t op;       // STMT_UNPACK or STMT_IF_DIFF
  uint32_t list;     // IRA slot of the work file's handle area
  Copy copy;         // IF DIFF: the copy compared with
};

// One field occurrence, the operand `o` loaded into register 1 (its
// occurrence number `occ` goes into the record): UNPACK_FLD, or
// COMPARE_FLD after the copy's load into register 2.
int list_field(ScBlk* sc, const FldList& fl, const uint8_t* o, uint16_t occ) {
  uint8_t celem[kCelemSize], copy_elem[kCelemSize];
  const uint8_t* ap = o + OPND_AP;
  if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, 0)) {
    if (sc->err_no == kMsgNoAppl) return 1;
    return fail(sc, sc->err_no);
  }
  if (fl.op == STMT_IF_DIFF) {
    if (fl.copy == Copy::before) {
      if (!sc_cmpl_ref(sc, o, copy_elem, 2, nullptr, 0)) return fail(sc, sc->err_no);
      bld_orig_adj(sc, get_le32(sc->pc->em + EM_PCF_DLN), 2);
    } else if (!sc_cmpl_ref(sc, o, copy_elem, 2, nullptr, fl.copy == Copy::save3 ? kRefSave3 : kRefSave2)) {
      return fail(sc, sc->err_no);
    }
  }
  uint8_t cnv[kCnvSize];
  char ap3[3];
  std::memcpy(ap3, ap, 3);
  if (!ib_celem_to_cnv(sc, celem, cnv, ap3, fl.op)) return fail(sc, cv_status(cnv));
  IbFldFacts f{celem + delem_off::name, celem + delem_off::label, cnv, occ, get_le16(celem + delem_off::offset)};
  if (fl.op == STMT_IF_DIFF) return bld_compare_fld(sc, sc->tf_level, fl.list, celem_len(celem), f);
  return bld_unpack_fld(sc, fl.list, f, get_le32(celem + CELEM_NULL), celem[CELEM_KIND]);
}

// Every occurrence of one field.
int list_occurrences(ScBlk* sc, const FldList& fl, const uint8_t* ap, const uint8_t* delem) {
  uint16_t count = get_le16(delem + delem_off::occurs);
  if (count == 0) count = 1;
  uint8_t o[kOpndSize];
  for (uint16_t occ = 1; occ <= count; ++occ) {
    make_opnd(o, ap, delem + delem_off::name, occ);
    if (!list_field(sc, fl, o, occ)) return 0;
  }
  return 1;
}

// The plain fields (classes 1 and 6 to 9) of a file, or of the group
// `group` names (22 characters, null for the whole file) from its own
// ELEMENT record through its last member `last`.
int walk_fields(ScBlk* sc, const FldList& fl, const uint8_t* ap, const uint8_t* file8, const uint8_t* group,
                const uint8_t* last) {
  char ap3[3];
  std::memcpy(ap3, ap, 3);
  uint8_t* cap = pc_ap(ap3, sc->pc);
  if (cap == nullptr) return fail(sc, get_le32(sc->pc->em + EM_ERRNO));
  ARB* arb = pc_dsgn_arb(cap, PCD_ELEMENT);
  if (arb == nullptr) arb = pc_open_src(sc->pc, cap, PCD_ELEMENT);
  if (arb == nullptr) return fail(sc, kMsgBadOpnd);
  SCB scb{};
  scb.scb_type = 1;
  scb.scb_key_no = kDelemKeyFile;
  scb.scb_flg = 0x08;
  scb.scb_lo_len = kFileNameLen;
  scb.scb_lo = file8;
  FAD fad{&scb, nullptr};
  ARB* strm = FM_ATTACH(arb, &fad, sc->pc->scope);
  if (strm == nullptr) fatal(__LINE__, "ELEMENT attach failed");
  uint8_t rec[kDelemSize];
  strm->arb_rec = rec;
  strm->arb_rlen = kDelemSize;
  strm->arb_key_no = kDelemKeyFile;
  strm->arb_mod = ARB_FIRST;
  int ok = fm_start(strm);
  strm->arb_mod = 0;
  bool inside = group == nullptr;
  while (ok && fm_rdnxt(strm)) {
    strm->arb_mod = 0;
    const uint8_t* name = rec + delem_off::name;
    if (!inside) {
      inside = std::memcmp(name, group, kOpndNameLen) == 0;
      continue;  // the group's own record is no field
    }
    uint8_t cls = rec[delem_off::kind];
    if ((cls == 1 || (cls >= 6 && cls <= 9)) && !list_occurrences(sc, fl, ap, rec)) {
      ok = 0;
      break;
    }
    if (group != nullptr && std::memcmp(name, last, kOpndNameLen) == 0) break;
  }
  fm_detach(strm);
  return ok ? 1 : 0;
}

// UNPACK and IF DIFF: the operand resolved, the work file declared and
// emptied, then each field occurrence.
int cmpl_list(ScBlk* sc, uint8_t* stmt, uint16_t op) {
  if (sc->pc == nullptr) fatal(__LINE__, "cmpl_list() - no process compile");
  uint8_t opnd[kOpndSize];
  std::memcpy(opnd, stmt + kOpndAt, kOpndSize);
  if (sc_blank(opnd + OPND_AP, 3) && sc_blank(opnd + OPND_NAME, kOpndNameLen)) {  // the principal file
    if (sc_blank(sc->pc->em + EM_PCF_AP, 3)) return fail(sc, kMsgNotField);
    std::memcpy(opnd + OPND_AP, sc->pc->em + EM_PCF_AP, 3);
    std::memset(opnd + OPND_NAME, ' ', kOpndNameLen);
    std::memcpy(opnd + OPND_NAME, sc->pc->em + EM_PCF_NAME, kFileNameLen);
  }
  if (sc_blank(opnd + OPND_AP, 3)) return fail(sc, kMsgNotField);
  const uint8_t* ap = opnd + OPND_AP;
  const uint8_t* name = opnd + OPND_NAME;

  FldList fl{op, 0, Copy::save3};
  if (op == STMT_IF_DIFF) {
    switch (stmt[kKindAt]) {
      case 0: fl.copy = Copy::save3; break;
      case 1: fl.copy = Copy::save2; break;
      case 2: fl.copy = Copy::before; break;
      default: return fail(sc, kMsgBadOpnd);
    }
  }

  // The operand: a field (or group), else a file of at most 8 characters.
  uint8_t celem[kCelemSize];
  bool field = sc_cmpl_ref(sc, opnd, celem, 0, nullptr, 0) != 0;
  uint8_t cfi[kCfiSize];
  if (!field) {
    uint32_t why = sc->err_no;
    if (why == kMsgNoAppl) {
      bld_abort(sc, kMsgNoAppl);
      return 1;
    }
    if (!sc_blank(name + kFileNameLen, kOpndNameLen - kFileNameLen) || !declare_file(sc, ap, name, cfi))
      return fail(sc, why);
  }
  const uint8_t* file8 = field ? celem + delem_off::file : name;
  if (fl.copy == Copy::before && !is_pcf(sc, ap, file8)) return fail(sc, kMsgNotPcf);
  uint8_t cls = field ? celem[delem_off::kind] : 0;
  if (field && (cls == 3 || cls == 4 || cls == 5)) return fail(sc, kMsgBadOpnd);

  // The work file: written and emptied at run time.
  uint8_t list_cfi[kCfiSize];
  char list_name[kFileNameLen + 1];
  std::snprintf(list_name, sizeof list_name, "%-8s", op == STMT_UNPACK ? "CONTENT" : "COMPARE");
  if (!declare_file(sc, reinterpret_cast<const uint8_t*>(kListAp), reinterpret_cast<const uint8_t*>(list_name),
                    list_cfi, false))
    return fail(sc, sc->err_no);
  pc_cfi_add_access(sc->pc, list_cfi, 2 | 8);
  fl.list = get_le32(list_cfi + CFI_HDL_DLN);
  bld_compare_start(sc, sc->tf_level, fl.list);

  if (!field) return walk_fields(sc, fl, ap, file8, nullptr, nullptr);
  if (cls == kClassGroup)
    return walk_fields(sc, fl, ap, file8, celem + delem_off::name, celem + delem_off::tok_name);
  // One field, loaded as the operand names it (its occurrence or loop
  // index); the record carries its occurrence number, else 1.
  uint16_t occ = get_le16(opnd + OPND_OCC);
  if (get_le16(opnd + OPND_OCC_KIND) != kOccNumber || occ == 0) occ = 1;
  return list_field(sc, fl, opnd, occ);
}

}  // namespace

int cmpl_xxstore(ScBlk* sc, uint8_t* stmt) {
  g_silent = sc->err_no == kScSilent;
  uint16_t op = get_le16(stmt + kStmtOpcode);
  bool store = op == STMT_STORE || op == STMT_PUSH;
  if (!store && op != STMT_RESTORE && op != STMT_POP) {
    os_fault(kModule, __LINE__, "cmpl_xxstore - bad opcode(%d)", int(op));
    scope_jump(INVOC_FATAL);
  }
  if (sc->pc == nullptr) fatal(__LINE__, "cmpl_xxstore() - no process compile");
  if (!g_silent) sc->err_no = store ? kMsgStore : kMsgRestore;
  // A statement a program writes gives no occurrence as four blanks, the
  // editor's parser as occurrence 0 with no adjustment: both read alike.
  uint8_t opnd[kOpndSize];
  std::memcpy(opnd, stmt + kOpndAt, kOpndSize);
  if (std::memcmp(opnd + OPND_OCC, "    ", 4) == 0) {
    put_le16(opnd + OPND_OCC, 0);
    put_le16(opnd + OPND_OCC_KIND, kOccNone);
  }
  int data_reg = store ? 2 : 1, copy_reg = store ? 1 : 2;
  uint8_t kind = stmt[kKindAt];
  Copy copy;
  switch (kind) {
    case 1: case 3: copy = Copy::save3; break;
    case 6: case 7: copy = Copy::save2; break;
    case 8: case 9: copy = Copy::before; break;
    default: return fail(sc, kMsgBadKind);
  }
  if (kind == 1 || kind == 7 || kind == 8) return save_field(sc, op, opnd, copy, data_reg, copy_reg);
  return save_record(sc, op, opnd, copy, data_reg, copy_reg);
}

int cmpl_unpack(ScBlk* sc, uint8_t* stmt) {
  g_silent = sc->err_no == kScSilent;
  return cmpl_list(sc, stmt, STMT_UNPACK);
}

int cmpl_compare(ScBlk* sc, uint8_t* stmt) {
  g_silent = sc->err_no == kScSilent;
  return cmpl_list(sc, stmt, STMT_IF_DIFF);
}
