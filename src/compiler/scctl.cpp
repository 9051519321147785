// The control statement compilers (sccmpl.h): the statements without
// code, comments, the loops, the label references of GOTO, GOSUB, ON
// OVERFLOW and TIMEOUT, LABEL, RETURN and the END family. Each sets its
// error number first (unless the caller asked for a silent failure),
// compiles its operands into address registers and calls its builder
// (compiler/ibctl.h); it reports its error number, or a more precise one,
// on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/internal/ibctl.h"
#include "compiler/internal/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/services.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "formats/formats.h"

namespace {

constexpr uint32_t kMsgBegLoop = 101010;
constexpr uint32_t kMsgEnd = 101260;
constexpr uint32_t kMsgEndLoop = 101280;
constexpr uint32_t kMsgEndProc = 101290;
constexpr uint32_t kMsgExit = 101320;
constexpr uint32_t kMsgGosub = 101350;
constexpr uint32_t kMsgGoto = 101360;
constexpr uint32_t kMsgLabel = 101410;
constexpr uint32_t kMsgLogout = 101420;
constexpr uint32_t kMsgOverflow = 101540;
constexpr uint32_t kMsgReturn = 101630;
constexpr uint32_t kMsgTimeout = 101770;
constexpr uint32_t kMsgNotLogic = 102660;   // RETURN's operand is not a logic value
constexpr uint32_t kMsgNoBegLoop = 102910;  // END LOOP without an open BEG LOOP of its index
constexpr uint32_t kMsgCall = 101070;
constexpr uint32_t kMsgPass = 101550;
constexpr uint32_t kMsgNoApplication = 101910;  // the operand's application is not defined
constexpr uint32_t kMsgRun = 101650;
constexpr uint32_t kMsgFileChild = 100890;  // a process statement in a QUERY or FILE process
constexpr uint32_t kMsgInvocType = 100895;  // invocation type out of range
constexpr uint32_t kMsgOption = 102620;     // an option other than "0", "1" or blank
constexpr uint32_t kMsgFailAction = 102630; // a failure action out of range
constexpr uint8_t kKindLoopCtl = 6;         // data-layout kind of a loop control area
constexpr size_t kLabelLen = 30;
constexpr size_t kTimeOpnd = kStmtOperands + 30;  // TIMEOUT's time operand



// The application of the module being compiled (blanks without one).
const char* module_ap(const ScBlk* sc) {
  return sc->pc != nullptr ? reinterpret_cast<const char*>(sc->pc->em + EM_AP) : "   ";
}

bool blank(const uint8_t* p, size_t n) { return ut_is_blank(p, n); }
// An operand naming the loop index field of two characters ("0LA").
void index_opnd(uint8_t* o, const uint8_t* two) {
  std::memset(o, ' ', kOpndSize);
  put_le16(o + OPND_OCC, 0);
  put_le16(o + OPND_OCC_KIND, kOccNumber);
  std::memcpy(o + OPND_AP, kLoopAp, 3);
  std::memcpy(o + OPND_NAME, two, 2);
}

// The loop slot of an index: its letter in the array of its type; null
// for a name that does not begin with a letter.
ScLoopSlot* loop_slot(ScBlk* sc, const uint8_t* two, bool binary) {
  if (two[0] < 'A' || two[0] > 'Z') return nullptr;
  return &(binary ? sc->loop_bin : sc->loop_pd)[two[0] - 'A'];
}

// The index field into register 1 (a packed index with its length): its
// element and the data-layout number of its loop control area.
int load_index(ScBlk* sc, const uint8_t* two, uint8_t* celem, uint32_t* ctl) {
  uint8_t o[kOpndSize];
  index_opnd(o, two);
  if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField)) return 0;
  if (celem_type(celem) != kElemBinary) bld_addr_len(sc, 1, uint8_t(celem_len(celem)));
  *ctl = pc_get_ira(sc->pc, kLoopAp, get_le32(celem + delem_off::area), kKindLoopCtl,
                    get_le16(celem + delem_off::offset));
  return 1;
}

// One value of BEG LOOP (4 bytes: a signed number, or two index letters,
// and the kind word: 0 number, 1 index, 2 blank) into register reg, in the
// form of the index: another index of the other type converts at run
// time, a number is compiled as a constant of the index's own form. A
// blank value counts as 1 (the step's default).
int loop_value(ScBlk* sc, const uint8_t* v, int reg, const uint8_t* index) {
  uint8_t celem[kCelemSize];
  uint8_t itype = celem_type(index);
  uint8_t o[kOpndSize];
  if (get_le16(v + 2) == kOccIndex) {
    index_opnd(o, v);
    if (!sc_cmpl_ref(sc, o, celem, reg, nullptr, 0)) return 0;
    uint8_t vtype = celem_type(celem);
    if (vtype != itype) return bld_loop_cnv(sc, reg, itype, vtype, uint8_t(celem_len(celem)));
    return vtype == kElemBinary ? 1 : bld_addr_len(sc, reg, uint8_t(celem_len(celem)));
  }
  int value = get_le16(v + 2) == kOccNumber ? int(int16_t(get_le16(v))) : 1;
  char text[12];
  int n = std::snprintf(text, sizeof text, "%d", value);
  std::memset(o, ' ', kOpndSize);
  put_le16(o + OPND_OCC, 0);
  put_le16(o + OPND_OCC_KIND, kOccNone);
  std::memcpy(o + OPND_NAME, text, size_t(n));
  std::memcpy(celem, index, kCelemSize);
  if (!sc_cmpl_ref(sc, o, celem, reg, nullptr, kRefConvert)) return 0;
  return itype == kElemBinary ? 1 : bld_addr_len(sc, reg, uint8_t(celem_len(index)));
}

[[noreturn]] void ctl_fault(int line, const char* text) {
  os_fault(KIVO_MODULE, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// A "0", "1" or blank option: 1 for "1", else 0; false for anything else.
bool option(uint8_t c, uint8_t* out) {
  *out = c == '1';
  return c == '0' || c == '1' || c == ' ';
}

// A number byte of the editor (a blank counts as 0): false from `limit` up.
bool small(uint8_t c, uint8_t limit, uint8_t* out) {
  *out = c == ' ' ? 0 : c;
  return *out < limit;
}

// The text operand of RUN and CALL into register 1 as alphanumeric text of
// up to 22 characters: its length, and whether it is a constant.
int text_opnd(ScBlk* sc, const uint8_t* opnd, uint32_t* len, bool* constant) {
  uint8_t celem[kCelemSize] = {};
  INIT_ALP_DELEM(celem, uint16_t(kOpndNameLen));
  int kind = 0;
  if (!sc_cmpl_ref(sc, opnd, celem, 1, &kind, kRefConvert)) return 0;
  *len = celem_len(celem);
  *constant = kind == kRefKindCnst;
  return 1;
}

// The compiled element of a field passed or received, with its
// application, into the module's CELEM sub-file (once).
void add_celem(ScBlk* sc, const uint8_t* celem) {
  ARB* arb = sc->pc != nullptr ? sc->pc->sub[PCS_CELEM] : nullptr;
  if (arb == nullptr) return;
  uint8_t rec[kCelemSize];
  std::memcpy(rec, celem, kCelemSize);
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = uint16_t(kCelemSize);
  arb->arb_mod = 0;
  (void)fm_write(arb);  // a second PASS of the field finds its record there
}

// The field kinds of PASS, RECEIVE and LOCAL: 1 a field, 5 and 7 a field
// in the kind-3 and kind-2 save areas.
bool field_kind(uint8_t kind) { return kind == 1 || kind == 5 || kind == 7; }
// The record kinds: 3 the file's record, 4 and 6 its kind-3 and kind-2
// save areas (data-layout kinds 0, 3 and 2). Kind 2 (PASS only) is the
// file's handle area.
bool record_kind(uint8_t kind) { return kind == 3 || kind == 4 || kind == 6; }
uint8_t record_dl_kind(uint8_t kind) { return kind == 3 ? 0 : kind == 4 ? 3 : 2; }
constexpr uint8_t kDlHandle = 1;        // data-layout kind of a file's handle area
constexpr uint32_t kFileAreaLen = 68;   // what a file handle passes
constexpr uint8_t kHandleFlags = 0x0F;  // a passed handle's file opens for every access

// Declares, deferred, the file a PASS, RECEIVE or LOCAL operand names (its
// application and file name where a field operand has them): 1 with its
// CFI record; 0 with 101910 in the context for an unknown application.
int declare_operand_file(ScBlk* sc, const uint8_t* o, uint8_t* cfi) {
  char ap[3];
  std::memcpy(ap, o + OPND_AP, 3);
  uint8_t* cap = pc_ap(ap, sc->pc);
  if (cap == nullptr) {
    if (get_le32(sc->pc->em + EM_ERRNO) == kMsgNoApplication) sc->err_no = kMsgNoApplication;
    return 0;
  }
  return pc_fi_defer(cap, reinterpret_cast<const char*>(o + OPND_NAME), cfi, sc->pc);
}
uint16_t record_len(const uint8_t* cfi) { return get_le16(cfi + CFI_FDB + fdbfmt::kRlen); }
uint32_t save_flags(uint8_t kind) { return kind == 5 ? uint32_t(kRefSave3) : kind == 7 ? uint32_t(kRefSave2) : 0u; }

// A loop index field ("0LA", a letter or a letter and "I").
bool is_loop_index(const uint8_t* opnd) {
  const uint8_t* n = opnd + OPND_NAME;
  return std::memcmp(opnd + OPND_AP, kLoopAp, 3) == 0 && n[0] >= 'A' && n[0] <= 'Z' &&
         (n[1] == ' ' || n[1] == 'I') && ut_is_blank(n + 2, kOpndNameLen - 2);
}

}  // namespace

int bld_bare(ScBlk* sc, uint16_t op) {
  ib_head(sc, op, kInstBareLen);
  return 1;
}

int bld_end(ScBlk* sc, uint16_t op) {
  sc->last_end = ib_head(sc, op, kInstBareLen);
  return 1;
}

int cmpl_dummy(ScBlk*, uint8_t*) { return 1; }

int cmpl_comment(ScBlk* sc, uint8_t*) {
  std::memcpy(sc->last_tf, "?????", 5);
  return 1;
}

int cmpl_end(ScBlk* sc, uint8_t*) {
  sc_set_err(sc, kMsgEnd);
  return bld_end(sc, INST_END_STMT) ? 1 : sc_fail(sc);
}

int cmpl_label(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgLabel);
  return bld_label(sc, reinterpret_cast<const char*>(stmt + kStmtOperands)) ? 1 : sc_fail(sc);
}

int cmpl_goto(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgGoto);
  uint8_t* at = ib_head(sc, INST_GOTO);
  return sc_label_ref(sc, module_ap(sc), reinterpret_cast<const char*>(stmt + kStmtOperands), at + GOTO_OFF_TARGET, 0)
             ? 1
             : sc_fail(sc);
}

int cmpl_gosub(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgGosub);
  const char* ap = reinterpret_cast<const char*>(stmt + kStmtOperands);
  uint8_t* at = ib_head(sc, INST_GOSUB);
  sc_next_addr(sc, at + GOSUB_OFF_RETURN);
  put_le32(at + GOSUB_OFF_TF, sc->tf_level);
  return sc_label_ref(sc, ap, ap + 3, at + GOSUB_OFF_TARGET, 1) ? 1 : sc_fail(sc);
}

int cmpl_beg_loop(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgBegLoop);
  const uint8_t* two = stmt + kStmtOperands;
  uint8_t index[kCelemSize];
  uint32_t ctl = 0;
  if (!load_index(sc, two, index, &ctl)) return sc_fail(sc);
  bool binary = celem_type(index) == kElemBinary;
  ScLoopSlot* slot = loop_slot(sc, two, binary);
  if (slot == nullptr) return sc_fail(sc);
  for (int i = 0; i < 3; ++i)
    if (!loop_value(sc, stmt + kStmtOperands + 4 * (i + 1), 2 + i, index)) return sc_fail(sc);
  auto* w = static_cast<ScWait*>(mm_alloc(sc_pool(), sizeof(ScWait)));
  w->next = nullptr;
  w->word = bld_beg_loop(sc, binary, ctl);
  if (slot->tail != nullptr)
    slot->tail->next = w;
  else
    slot->head = w;
  slot->tail = w;
  std::memcpy(slot->stmt, stmt, kStmtRecSize);
  return 1;
}

int cmpl_end_loop(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgEndLoop);
  const uint8_t* two = stmt + kStmtOperands;
  uint8_t index[kCelemSize];
  uint32_t ctl = 0;
  if (!load_index(sc, two, index, &ctl)) return sc_fail(sc);
  bool binary = celem_type(index) == kElemBinary;
  bld_end_loop(sc, binary, ctl);
  ScLoopSlot* slot = loop_slot(sc, two, binary);
  if (slot == nullptr || slot->head == nullptr) {
    sc->err_no = kMsgNoBegLoop;
    return sc_fail(sc);
  }
  // Every BEG LOOP of the index since its last END LOOP leaves here.
  uint8_t at[4];
  sc_next_addr(sc, at);
  for (ScWait* w = slot->head; w != nullptr;) {
    ScWait* next = w->next;
    std::memcpy(w->word, at, 4);
    mm_free(w);
    w = next;
  }
  slot->head = slot->tail = nullptr;
  return 1;
}

int cmpl_overflow(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgOverflow);
  const uint8_t* label = stmt + kStmtOperands;
  bool none = blank(label, kLabelLen);
  uint8_t* word = bld_overflow(sc, none);
  if (!none) sc_label_ref(sc, module_ap(sc), reinterpret_cast<const char*>(label), word, 0);
  return 1;
}

int cmpl_timeout(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgTimeout);
  const uint8_t* label = stmt + kStmtOperands;
  const uint8_t* opnd = stmt + kTimeOpnd;
  bool no_label = blank(label, kLabelLen);
  bool constant = blank(opnd + OPND_AP, 3);
  if (get_le16(opnd + OPND_OCC_KIND) == kOccNone && no_label && constant && blank(opnd + OPND_NAME, kOpndNameLen))
    return bld_bare(sc, INST_TIMEOUT_CLR);
  uint8_t celem[kCelemSize] = {};
  uint32_t flags = 0;
  if (constant) {
    // A constant time takes the form of loop index "A".
    uint8_t o[kOpndSize];
    index_opnd(o, reinterpret_cast<const uint8_t*>("A "));
    if (!sc_cmpl_ref(sc, o, celem, 0, nullptr, 0)) return sc_fail(sc);
    flags = kRefConvert;
  }
  if (!sc_cmpl_ref(sc, opnd, celem, 1, nullptr, flags)) return sc_fail(sc);
  if (no_label) return bld_bare(sc, INST_TIMEOUT_CLR);
  uint8_t t = celem_type(celem);
  if (t != kElemPacked && t != kElemPackedV && t != kElemBinary) {
    sc->err_no = kMsgTimeout;
    return sc_fail(sc);
  }
  uint8_t* word = bld_timeout(sc, t, uint8_t(celem_len(celem)), celem[delem_off::sign] == '1' ? 1 : 0,
                              t == kElemPacked ? celem[delem_off::lo] : 0);
  sc_label_ref(sc, module_ap(sc), reinterpret_cast<const char*>(label), word, 0);
  return 1;
}

int cmpl_return(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgReturn);
  const uint8_t* opnd = stmt + kStmtOperands;
  if (!blank(opnd + OPND_AP, 3) || !blank(opnd + OPND_NAME, kOpndNameLen)) {
    uint8_t celem[kCelemSize] = {};
    INIT_ALP_DELEM(celem, uint16_t(kOpndNameLen));
    celem[delem_off::type] = kElemLogic;
    int kind = 0;
    if (!sc_cmpl_ref(sc, opnd, celem, 1, &kind, kRefConvert)) return sc_fail(sc);
    if (celem_type(celem) != kElemLogic) {
      sc->err_no = kMsgNotLogic;
      return sc_fail(sc);
    }
  }
  return bld_bare(sc, INST_RETURN);
}

int cmpl_end_proc(ScBlk* sc, uint8_t*) {
  sc_set_err(sc, kMsgEndProc);
  return bld_end(sc, INST_END_PROC);
}

int cmpl_exit(ScBlk* sc, uint8_t*) {
  sc_set_err(sc, kMsgExit);
  return bld_end(sc, INST_EXIT);
}

int cmpl_logout(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgLogout);
  return bld_logout(sc, stmt[kStmtOperands] == '1' ? 1 : 0);
}

int cmpl_proc(ScBlk* sc, uint8_t* stmt) {
  // The process type of each process statement's opcode.
  static constexpr struct {
    uint16_t op;
    uint8_t type;
  } kTypes[] = {{2, 4}, {40, 2}, {44, 1}, {53, 3}, {58, 5}, {76, 6}, {87, 7}, {88, 8}, {89, 9}, {90, 10}, {91, 11}};
  sc_set_err(sc, 0);
  uint8_t own = sc->pc != nullptr ? sc->pc->em[EM_PROC_TYPE] : 0;
  if ((own == 5 || own == 12) && std::getenv("KIVO_FILE_CHILDREN_OK") == nullptr) {
    sc->err_no = kMsgFileChild;
    return sc_fail(sc);
  }
  uint16_t op = get_le16(stmt + kStmtOpcode);
  uint8_t type = 0;
  for (const auto& t : kTypes)
    if (t.op == op) type = t.type;
  if (type == 0) ctl_fault(__LINE__, "cmpl_proc() - unexpected case switch");
  const uint8_t* o = stmt + kStmtOperands;
  uint8_t itype = 0, chain = 0, fail_action = 0;
  if (!small(o[33], 3, &itype)) sc->err_no = kMsgInvocType;
  else if (!option(o[34], &chain)) sc->err_no = kMsgOption;
  else if (!small(o[35], 4, &fail_action)) sc->err_no = kMsgFailAction;
  else if (sc->pc == nullptr) ctl_fault(__LINE__, "cmpl_proc() - no process compile");
  else return bld_invoc(sc, type, o, itype, chain, fail_action, ++sc->pc->invoc_cnt);
  return sc_fail(sc);
}

int cmpl_run(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgRun);
  uint8_t opt = 0, fail_action = 0;
  if (!option(stmt[kStmtOperands + 30], &opt)) sc->err_no = kMsgOption;
  else if (!small(stmt[kStmtOperands + 31], 4, &fail_action)) sc->err_no = kMsgFailAction;
  if (sc->err_no != kMsgRun) return sc_fail(sc);
  uint32_t len = 0;
  bool constant = false;
  if (!text_opnd(sc, stmt + kStmtOperands, &len, &constant)) return sc_fail(sc);
  return bld_run(sc, opt, fail_action, len);
}

namespace {
ScCallPcbHook g_call_pcb = nullptr;

// Whether a constant routine name's "," or "." fits the routine it names:
// "," passes the caller's PCB first, "." does not. Other names, and names
// of no routine, fit.
bool call_name_fits(const uint8_t* opnd) {
  if (g_call_pcb == nullptr) return true;
  const uint8_t* n = opnd + OPND_NAME;
  size_t b = 0, e = kOpndNameLen;
  while (b < e && n[b] == ' ') ++b;
  if (b == e || (n[b] != ',' && n[b] != '.')) return true;
  const char prefix = char(n[b++]);
  while (b < e && n[b] == ' ') ++b;
  while (e > b && (n[e - 1] == ' ' || n[e - 1] == 0)) --e;
  const int kind = g_call_pcb(reinterpret_cast<const char*>(n + b), e - b);
  return kind < 0 || call_prefix_fits(prefix, CallPcb(kind));
}
}  // namespace

void sc_on_call_pcb(ScCallPcbHook hook) { g_call_pcb = hook; }

int cmpl_call(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgCall);
  uint8_t opt2 = 0, fail_action = 0;
  uint8_t resident = stmt[kStmtOperands + 30] == '1';
  if (!option(stmt[kStmtOperands + 31], &opt2)) sc->err_no = kMsgOption;
  else if (!small(stmt[kStmtOperands + 32], 4, &fail_action)) sc->err_no = kMsgFailAction;
  if (sc->err_no != kMsgCall) return sc_fail(sc);
  uint32_t len = 0;
  bool constant = false;
  if (!text_opnd(sc, stmt + kStmtOperands, &len, &constant)) return sc_fail(sc);
  if (constant && !call_name_fits(stmt + kStmtOperands)) return sc_fail(sc);
  return bld_call(sc, resident, opt2, fail_action, constant ? 1 : 0, len);
}

namespace {

// PASS of a file's record (kinds 3, 4, 6) or handle (2): the file is
// declared, its area's address goes into register 1 and the entry carries
// the file's CFI record. An unknown application makes a handle's PASS an
// ABORT with the error.
int pass_file(ScBlk* sc, const uint8_t* o, uint8_t kind, uint8_t share) {
  uint8_t cfi[kCfiSize];
  if (!declare_operand_file(sc, o, cfi)) {
    if (kind == 2 && sc->err_no == kMsgNoApplication) return bld_abort(sc, kMsgNoApplication);
    return sc_fail(sc);
  }
  const char* ap = reinterpret_cast<const char*>(cfi + CFI_AP);
  uint8_t pif[kPifSize] = {};
  uint32_t ira = 0, len = 0;
  if (kind == 2) {
    pc_cfi_add_access(sc->pc, cfi, kHandleFlags);
    ira = pc_get_ira(sc->pc, ap, get_le32(cfi + CFI_HDL_AREA), kDlHandle, 0);
    len = std::getenv("KIVO_FIX_PASS") != nullptr ? record_len(cfi) : kFileAreaLen;
  } else {
    ira = pc_get_ira(sc->pc, ap, get_le32(cfi + CFI_REC_AREA), record_dl_kind(kind), 0);
    len = record_len(cfi);
  }
  if (!bld_ira(sc, 1, ira)) return 0;
  put_le32(pif + PIF_SIZE, len);
  pif[PIF_AREA] = kind;
  pif[PIF_BYREF] = share;
  std::memcpy(pif + PIF_DESC, cfi, kCfiSize);
  if (kind != 2) pif[PIF_DESC + delem_off::type] = 0;  // a record is no element
  return bld_pass(sc, pif);
}

}  // namespace

int cmpl_pass(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgPass);
  const uint8_t* o = stmt + kStmtOperands;
  uint8_t kind = o[30];
  uint8_t share = o[31] == '1';
  if (kind == 2 || record_kind(kind)) return pass_file(sc, o, kind, share);
  if (!field_kind(kind)) return sc_fail(sc);
  uint8_t celem[kCelemSize] = {};
  uint32_t flags = save_flags(kind) | (kind == 1 && share ? uint32_t(kRefField) : 0u);
  int rkind = 0;
  if (!sc_cmpl_ref(sc, o, celem, 1, &rkind, flags)) return sc->err_no == kMsgNoApplication ? 1 : sc_fail(sc);
  if (rkind == kRefKindCnst) {
    share = 0;
    put_le16(celem + kPifDescNull, 0xFFFF);  // a constant has no null value
  }
  add_celem(sc, celem);
  uint8_t pif[kPifSize] = {};
  put_le32(pif + PIF_SIZE, celem_len(celem));
  pif[PIF_AREA] = kind;
  pif[PIF_BYREF] = share;
  std::memcpy(pif + PIF_DESC, celem, kPifDescLen);
  return bld_pass(sc, pif);
}

namespace {

// RECEIVE (receive 1) and LOCAL (0) of a field.
int local_receive(ScBlk* sc, uint8_t* stmt, uint8_t receive) {
  const uint8_t* o = stmt + kStmtOperands;
  uint8_t kind = o[30];
  uint8_t required = o[31] == '1';
  uint8_t cfi[kCfiSize];
  uint8_t celem[kCelemSize] = {};
  if (record_kind(kind)) {
    if (!declare_operand_file(sc, o, cfi)) return sc_fail(sc);
    const char* ap = reinterpret_cast<const char*>(cfi + CFI_AP);
    if (!bld_ira(sc, 1, pc_get_ira(sc->pc, ap, get_le32(cfi + CFI_REC_AREA), record_dl_kind(kind), 0))) return 0;
  } else {
    if (!field_kind(kind)) return sc_fail(sc);
    if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField | save_flags(kind)))
      return sc->err_no == kMsgNoApplication ? 1 : sc_fail(sc);
    add_celem(sc, celem);
  }
  // Register 2: the argument-description area, when the runtime has one.
  uint8_t rr[kOpndSize], rr_celem[kCelemSize] = {};
  std::memset(rr, ' ', kOpndSize);
  put_le16(rr + OPND_OCC, 0);
  put_le16(rr + OPND_OCC_KIND, kOccNone);
  std::memcpy(rr + OPND_AP, kLoopAp, 3);
  std::memcpy(rr + OPND_NAME, "RECEIVE RECORD", 14);
  uint32_t err = sc->err_no;
  if (!sc_cmpl_ref(sc, rr, rr_celem, 2, nullptr, kRefField)) bld_ld_reg(sc, 2, 0);
  sc->err_no = err;
  if (record_kind(kind)) return bld_rcv_rec(sc, cfi, required, receive);
  uint32_t ctl = 0, ctl_len = 0;
  if (is_loop_index(o)) {
    ctl = pc_get_ira(sc->pc, kLoopAp, get_le32(celem + delem_off::area), kKindLoopCtl,
                     get_le16(celem + delem_off::offset));
    ctl_len = celem_type(celem) == kElemBinary ? +kLoopBinSize : +kLoopPdSize;
  }
  return bld_rcv_fld(sc, celem, required, receive, ctl, ctl_len);
}

}  // namespace

int cmpl_receive(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  return local_receive(sc, stmt, 1);
}

int cmpl_local(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  return local_receive(sc, stmt, 0);
}
