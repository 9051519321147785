// COPY and the miscellaneous statement compilers (scmisc.h).
//
// COPY keeps the library state of the compile context while it expands a
// library: the enclosing COPYs' T/F columns (the library prefix, five at
// most), the COPY's event-point code and the depth; each is given back
// when the expansion ends, so after a COPY the context is as before it
// but for the instructions and the module's CLIB and TOC records.
#include "compiler/internal/scmisc.h"

#include <cstring>

#include "compiler/internal/ibmisc.h"
#include "compiler/internal/ibtst.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scref.h"
#include "compiler/internal/sctst.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"
#include "compiler/internal/scmisc_state.h"

using namespace scmisc_state;

namespace scmisc_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgCopy = 101180;
constexpr uint32_t kMsgTrap = 101800;
constexpr uint32_t kMsgPrint = 101570;
constexpr uint32_t kMsgVfy = 101570;
constexpr uint32_t kMsgFailAction = 102630;  // a failure action of 4 or more
constexpr uint32_t kMsgNoAppl = 101910;      // the application is not defined
constexpr uint32_t kMsgNoElemFile = 102070;  // the ELEMENT design file cannot be opened

constexpr uint16_t kMaxLibDepth = 50;
constexpr uint8_t kEpPrint = 21;             // PRINT compiles only here
constexpr uint8_t kAreaRecord = 3;           // VERIFY of a whole record
constexpr uint32_t kRefFlags = 2;            // the field of PRINT and VERIFY
constexpr int kRecurseSize = 40;
constexpr int kDprocModStamp = 80;           // the library's two stamp words
constexpr uint32_t kNoStamp = 0xFFFFFFFFu;

constexpr size_t kCopyAp = kStmtOperands;          // 88
constexpr size_t kCopyName = kStmtOperands + 3;    // 91
constexpr size_t kField = kStmtOperands;           // 88
constexpr size_t kIndex = kStmtOperands + 30;      // 118, 122, 126
constexpr size_t kVfyKind = kStmtOperands + 30;    // 118
constexpr size_t kVfyAction = kStmtOperands + 31;  // 119
constexpr size_t kLibKey = 31;                     // owner kind and name of a library's statements

// Library numbers given out in this session.
uint32_t g_lib_no = 0;

// ---------------------------------------------------------------- COPY

// The module's RECURSE sub-file, created on first use.
ARB* recurse_file(PcBlk* pc) {
  ARB* arb = emrec_arb(pc->em, em_handle_off(EMS_RECURSE));
  if (arb != nullptr) return arb;
  FDB f;
  KDB k[kEmMaxKdb];
  SDB s[kEmMaxSdb];
  em_recurse_fdb(&f, k, s);
  int ok = 0;
  arb = CREATE_EM_FI(&f, &ok);
  if (!ok) checkstat(f.fdb_stat, "can't create RECURSE file", kModule, __LINE__);
  put_le32(pc->em + em_handle_off(EMS_RECURSE), fm_arb_handles.put(arb));
  return arb;
}

// A CLIB record with the session's next library number.
void write_clib(PcBlk* pc, const uint8_t* ap_name, uint32_t stamp1, uint32_t stamp2) {
  ARB* arb = emrec_arb(pc->em, em_handle_off(EMS_CLIB));
  uint8_t rec[kClibSize] = {};
  std::memcpy(rec + CLIB_AP, ap_name, 3 + 30);
  put_le32(rec + CLIB_NO, ++g_lib_no);
  put_le32(rec + CLIB_STAMP, stamp1);
  put_le32(rec + CLIB_STAMP + 4, stamp2);
  if (arb == nullptr) checkstat(FI_SYS_ERR, "can't write clib", kModule, __LINE__);
  if (!emrec_put(arb, rec, kClibSize)) checkstat(arb->arb_stat, "can't write clib", kModule, __LINE__);
}

// The library's CLIB record, written when the module has none: 1 to
// expand the library, 0 for an empty COPY (the PROCESS design file cannot
// be opened), -1 when the library is not defined.
int clib(ScBlk* sc, const uint8_t* stmt) {
  uint32_t number = 0;
  if (sc_clib_number(sc, stmt, &number)) return 1;
  const char* ap = reinterpret_cast<const char*>(stmt + kCopyAp);
  const char* ver = IS_ZUV_AP(ap) ? "00" : sc->pc->ver;
  uint8_t dproc[kDprocSize] = {};
  dproc[0] = PT_SUBR;
  std::memcpy(dproc + 1, stmt + kCopyName, 30);
  uint32_t status = 0;
  int r = pi_read_design(INIT_DPROC_FDB, ap, ver, dproc, kDprocSize, "can't close process file", &status);
  if (r < 0) {
    write_clib(sc->pc, stmt + kCopyAp, kNoStamp, 0);
    return 0;
  }
  if (r == 0) return -1;
  write_clib(sc->pc, stmt + kCopyAp, get_le32(dproc + kDprocModStamp), get_le32(dproc + kDprocModStamp + 4));
  return 1;
}

// The library state of the context, given back when an expansion ends.
struct LibState {
  ARB* stmt_arb;
  uint8_t* stmt;
  char prefix[5];
  uint8_t ep;
  uint8_t toc_ep;  // the TOC record the trap records of the COPY's event point name
  uint16_t toc_no;
};

// COPY, the library's statements from the stream `strm` (null: none), the
// branches for the COPY's own columns, END COPY; the COPY's end address.
void expand(ScBlk* sc, uint8_t* stmt, ARB* strm, bool has_stmts) {
  LibState keep{sc->stmt_arb, sc->stmt, {}, sc->lib_ep, sc->toc_ep, sc->toc_no};
  std::memcpy(keep.prefix, sc->lib_prefix, 5);
  // Inside a library the COPY's columns already begin with the prefix of
  // the COPYs around it: they are the whole prefix of its library.
  const char* tf = reinterpret_cast<const char*>(stmt + kStmtTf);
  std::memset(sc->lib_prefix, ' ', 5);
  int n = 5;
  while (n > 0 && tf[n - 1] == ' ') --n;
  std::memcpy(sc->lib_prefix, tf, size_t(n));
  sc->lib_ep = stmt[kStmtEp];
  ++sc->lib_depth;

  uint8_t* copy = bld_copy(sc);
  if (has_stmts) {
    sc->stmt_arb = strm;
    sc_cmpl(sc, stmt);
  }
  sc->stmt_arb = keep.stmt_arb;
  sc->stmt = keep.stmt;
  sc->toc_ep = keep.toc_ep;
  sc->toc_no = keep.toc_no;
  sc_tf_columns(sc, tf);
  bld_bare(sc, INST_END_COPY);
  sc_next_addr(sc, copy + COPY_OFF_END);

  --sc->lib_depth;
  std::memcpy(sc->lib_prefix, keep.prefix, 5);
  sc->lib_ep = keep.ep;
}

}  // namespace

int cmpl_copy(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgCopy);
  PcBlk* pc = sc->pc;
  if (pc == nullptr) return sc_fail(sc);
  ARB* arb = recurse_file(pc);
  uint8_t rec[kRecurseSize] = {};
  std::memcpy(rec, stmt + kCopyAp, 3 + 30);
  // The library is being expanded already: this COPY is inside it.
  if (!emrec_put(arb, rec, kRecurseSize) && arb->arb_stat == FI_DUP_KEY) return sc_fail(sc);
  ARB* held = FM_ATTACH(arb, nullptr, pc->scope);
  if (held == nullptr) checkstat(arb->arb_stat, "can't hold recurse block", kModule, __LINE__);
  if (!emrec_read_key(held, 0, rec, kRecurseSize, ARB_HOLD)) checkstat(held->arb_stat, "can't hold recurse block", kModule, __LINE__);
  int ok = cmpl_copy_guts(sc, stmt);
  held->arb_rec = rec;
  held->arb_mod = 0;
  if (!fm_del(held)) checkstat(held->arb_stat, "can't throw away recurse arb", kModule, __LINE__);
  if (!fm_detach(held)) checkstat(FI_SYS_ERR, "can't throw away recurse arb", kModule, __LINE__);
  return ok;
}

int cmpl_copy_guts(ScBlk* sc, uint8_t* stmt) {
  if (sc->lib_depth >= kMaxLibDepth) return sc_fail(sc, kMsgCopy);
  PcBlk* pc = sc->pc;
  const char* ap = reinterpret_cast<const char*>(stmt + kCopyAp);
  uint8_t* cap = pc_ap(ap, pc);
  if (cap == nullptr) {
    expand(sc, stmt, nullptr, false);
    return 1;
  }
  int found = clib(sc, stmt);
  if (found < 0) return sc_fail(sc, kMsgCopy);
  if (found == 0) {
    expand(sc, stmt, nullptr, false);
    return 1;
  }
  ARB* dstmt = pc_dsgn(pc, cap, PCD_STMT);
  if (dstmt == nullptr) return sc_fail(sc, kMsgCopy);
  uint8_t key[kStmtRecSize] = {};
  key[kStmtOwnerType] = PT_SUBR;
  std::memcpy(key + kStmtOwnerName, stmt + kCopyName, 30);
  ARB* strm = pc_attach(pc, dstmt, key, kLibKey);
  if (strm == nullptr) return sc_fail(sc, kMsgCopy);
  uint8_t buf[kStmtRecSize];
  bool has_stmts = pc_first_rec(strm, buf, kStmtRecSize) != 0;
  expand(sc, stmt, strm, has_stmts);
  if (!fm_detach(strm)) checkstat(FI_SYS_ERR, "can't close COPY stmt file", kModule, __LINE__);
  return 1;
}

// ---------------------------------------------------------------- TRAP and PRINT

int cmpl_trap(ScBlk* sc, uint8_t*) {
  sc_set_err(sc, kMsgTrap);
  return bld_bare(sc, INST_TRAP) ? 1 : sc_fail(sc);
}

int cmpl_print(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgPrint);
  if (stmt[kStmtEp] != kEpPrint) return bld_bare(sc, INST_NOP);
  uint8_t celem[kCelemSize] = {};
  bool ok = sc_cmpl_ref(sc, stmt + kField, celem, 1, nullptr, kRefFlags) != 0;
  for (int r = 0; ok && r < 3; ++r) ok = cmpl_ndx(sc, stmt + kIndex + 4 * r, r + 2, 0, 0) != 0;
  if (!ok) {
    if (sc->err_no == kMsgNoAppl) return 1;
    return silent ? 0 : sc_err(sc, sc->err_no != 0 ? sc->err_no : kMsgPrint);
  }
  return bld_print(sc, celem_len(celem));
}

// ---------------------------------------------------------------- VERIFY

namespace scmisc_state {

// One range condition of an element: a relation (1 to 10; anything else
// is none) and a 30-character value.
struct RangeCond {
  uint8_t rel;
  const uint8_t* value;
};

// An IF, AND or OR of the VERIFY's field against a constant, compiled as
// that statement is.
int compose(ScBlk* sc, const uint8_t* vfy, uint16_t op, uint8_t rel, const uint8_t* value) {
  uint8_t st[kStmtRecSize];
  std::memcpy(st, vfy, kStmtRecSize);
  put_le16(st + kStmtOpcode, op);
  uint8_t* right = st + kStmtOperands + kOpndSize;
  std::memset(right, ' ', kOpndSize + 4);
  put_le16(right + OPND_OCC, 0);
  put_le16(right + OPND_OCC_KIND, kOccNone);
  std::memcpy(right + OPND_NAME, value, kOpndNameLen);
  st[kStmtOperands + 2 * kOpndSize] = rel;
  sc->err_no = kScSilent;
  return cmpl_if_and_or(sc, st);
}

// A VERIFY of one field: its range comparisons, then VFY.
int vfy_field(ScBlk* sc, uint8_t* stmt, uint8_t action, bool silent) {
  auto fail = [&](uint32_t msg) { return silent ? 0 : sc_err(sc, msg); };
  uint8_t celem[kCelemSize] = {};
  if (!sc_cmpl_ref(sc, stmt + kField, celem, 1, nullptr, kRefFlags)) {
    if (sc->err_no == kMsgNoAppl) return 1;  // the field's ABORT stands for the statement
    return fail(sc->err_no);
  }
  const uint8_t* e = celem + CELEM_DELEM;
  const RangeCond conds[] = {
      {e[delem_off::rng_kind], e + delem_off::rng_lo},
      {e[delem_off::rng_kind + 1], e + delem_off::rng_hi},
      {e[del_itm::chk3_rel], e + del_itm::chk3_val},
      {e[del_itm::chk4_rel], e + del_itm::chk4_val},
  };
  int emitted = 0;
  for (const RangeCond& c : conds) {
    if (c.rel < kRelEq || c.rel > kRelRs || sc_blank(c.value, delem_off::kRngLen)) continue;
    if (!compose(sc, stmt, emitted == 0 ? kStmtIf : kStmtAnd, c.rel, c.value)) return fail(kMsgVfy);
    ++emitted;
  }
  static const uint8_t kBlanks[delem_off::kRngLen] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (emitted > 0) {
    if (!compose(sc, stmt, kStmtOr, kRelEq, kBlanks)) return fail(kMsgVfy);
    // A numeric comparison leaves register 1 on its work area: VFY reads
    // the field again.
    uint8_t again[kCelemSize] = {};
    if (!sc_cmpl_ref(sc, stmt + kField, again, 1, nullptr, kRefFlags)) return fail(sc->err_no);
  }

  uint8_t type = celem_type(celem);
  VfyDesc v{};
  v.len = celem_len(celem);
  v.type = type;
  v.coded = type == kElemBinary && get_le16(e + delem_off::tok_len) != 0;
  const uint8_t* ap = ut_is_blank(celem + CELEM_AP, 3) && sc->pc != nullptr ? sc->pc->em + EM_AP : celem + CELEM_AP;
  v.tok_ap = ap;
  v.tok_name = e + delem_off::tok_name;
  v.action = action;
  v.range = emitted > 0;
  v.name = stmt + kField + OPND_NAME;
  v.name_len = kOpndNameLen;
  v.digits = e[delem_off::hi];
  v.dec = e[delem_off::lo];
  DatePart dp;
  if (is_elem_date(type)) {
    if (!date_of(sc, celem, &dp)) return fail(kMsgVfy);
    v.digits = dp.d.hi;
    v.dec = dp.d.lo;
    v.ordinal = dp.d.ordinal;
    v.h24 = dp.d.h24;
    v.mask = dp.d.msk;
    v.mask_len = dp.d.msk_len;
  }
  return bld_vfy(sc, v) ? 1 : fail(kMsgVfy);
}

// ELEMENT classes a record's VERIFY checks.
bool checked_class(uint8_t c) { return c == 0 || c == kClassPlain || (c >= 6 && c <= 9); }

// A VERIFY of every checked field of a record's file, each as a VERIFY of
// its own.
int vfy_record(ScBlk* sc, uint8_t* stmt, bool silent) {
  auto fail = [&](uint32_t msg) { return silent ? 0 : sc_err(sc, msg); };
  PcBlk* pc = sc->pc;
  if (pc == nullptr) return fail(kMsgVfy);
  uint8_t* field = stmt + kField;
  uint8_t* cap = pc_ap(reinterpret_cast<const char*>(field + OPND_AP), pc);
  if (cap == nullptr) return fail(kMsgNoAppl);
  ARB* elem = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (elem == nullptr) return fail(kMsgNoElemFile);
  int ok = 1;
  PcFileWalk walk(pc, elem, field + OPND_NAME);
  while (walk.next()) {
    if (!checked_class(walk.rec[delem_off::kind])) continue;
    uint8_t st[kStmtRecSize];
    std::memcpy(st, stmt, kStmtRecSize);
    uint8_t* o = st + kField;
    put_le16(o + OPND_OCC, 0);
    put_le16(o + OPND_OCC_KIND, kOccNumber);
    std::memcpy(o + OPND_NAME, walk.rec + delem_off::name, kOpndNameLen);
    st[kVfyKind] = 1;
    sc->err_no = silent ? kScSilent : kMsgVfy;
    if (!cmpl_vfy(sc, st)) ok = 0;
  }
  return ok;
}

}  // namespace

int cmpl_vfy(ScBlk* sc, uint8_t* stmt) {
  bool silent = sc->err_no == kScSilent;
  sc_set_err(sc, kMsgVfy);
  uint8_t action = stmt[kVfyAction] == ' ' ? 0 : stmt[kVfyAction];
  if (action > 3) return sc_fail(sc, kMsgFailAction);
  if (stmt[kVfyKind] == kAreaRecord) return vfy_record(sc, stmt, silent);
  return vfy_field(sc, stmt, action, silent);
}
