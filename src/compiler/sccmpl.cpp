// The statement compile driver (sccmpl.h).
//
// sc_cmpl walks the event points of one owner; cmpl_ep walks the
// statements of one event point in sequence order: the T/F branches each
// statement's columns need (sctf.cpp), one trap record per statement, then
// the statement's compiler from cmpl_fns. The close of an event point
// resolves every pending branch on the closing END, clears the labels
// (sclabel.cpp) and reports loops left open. The statement handle's record
// buffer holds the statement being compiled; after an event point it holds
// the first statement of the next one.
#include "compiler/internal/sccmpl.h"

#include <cstring>

#include "compiler/internal/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/internal/sccnv.h"
#include "compiler/internal/scdate.h"
#include "compiler/internal/scfi.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scimg.h"
#include "compiler/internal/scmath.h"
#include "compiler/internal/scmisc.h"
#include "compiler/internal/scsave.h"
#include "compiler/internal/sctst.h"
#include "formats/design.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "compiler/internal/sccmpl_state.h"

using namespace sccmpl_state;

namespace sccmpl_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr const char* kPoolName = " SC_POOL   ";
constexpr uint32_t kMsgBadOpcode = 300340;
constexpr uint32_t kMsgEnd = 101260;
constexpr uint32_t kMsgOpenLoop = 100910;
constexpr uint8_t kEpValidation = 'R';

ScCmplFn g_fn_override[kScVerbCount];

uint16_t opcode(const uint8_t* st) { return get_le16(st + kStmtOpcode); }

// Same owner (kind, name, qualifiers at 32-37 and 40-43) and event point.
bool same_group(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, 31) == 0 && std::memcmp(a + 32, b + 32, 6) == 0 && std::memcmp(a + 40, b + 40, 4) == 0 &&
         a[kStmtEp] == b[kStmtEp];
}

// Returns 0 for a missing handle as well as for a failed write; the callers turn both into a
// system error. The handle keeps the pointer to the caller's local record, so each use has to set
// arb_rec again.
int put_rec(ARB* arb, uint8_t* rec, uint16_t len) {
  if (arb == nullptr) return 0;
  arb->arb_rec = rec;
  arb->arb_rlen = arb->arb_cur_len = len;
  arb->arb_mod = 0;
  return fm_write(arb);
}

void add_count(uint8_t* em, int off) { put_le32(em + off, get_le32(em + off) + 1); }

// The next statement into the handle's buffer: 1 read, 0 end of file;
// another failure is the system error `what`.
int read_next(ScBlk* sc, const char* what) {
  // Reads into sc->stmt, so that pointer must be back on the handle's buffer before the call;
  // cmpl_ep restores it after each statement.
  ARB* a = sc->stmt_arb;
  a->arb_rec = sc->stmt;
  a->arb_rlen = kStmtRecSize;
  a->arb_mod = 0;
  if (fm_rdnxt(a)) return 1;
  if (a->arb_stat != FI_EOF) os_fault(kModule, __LINE__, "%s", what);
  return 0;
}

// toc_ep and toc_no are copied from the context, so sc_cmpl has to set them before the event point
// is compiled. A statement without code gets address 0.
void write_trap(ScBlk* sc, const uint8_t* st, bool with_addr) {
  uint8_t rec[kTrapSize];
  if (with_addr) {
    sc_next_addr(sc, rec + TRAP_ADDR);
  } else {
    put_le32(rec + TRAP_ADDR, 0);
  }
  put_le32(rec + TRAP_SEQ, get_le32(st + kStmtSeq));
  put_le16(rec + TRAP_EP, sc->toc_ep);
  put_le16(rec + TRAP_TOC, sc->toc_no);
  if (!put_rec(emrec_arb(sc->pc->em, EM_TRAP_H), rec, kTrapSize)) os_fault(kModule, __LINE__, "Trap write failed");
  add_count(sc->pc->em, EM_TRAP_CNT);
}

// The columns of a library statement: the enclosing COPYs' prefix, then
// its own columns without trailing blanks, cut to five.
void prefix_columns(const ScBlk* sc, uint8_t* tf) {
  // The prefix comes first and wins when space runs out: prefix "01" with own "T" gives "01T  ",
  // while "0123" with "TF" gives "0123T".
  char out[5];
  std::memset(out, ' ', 5);
  int n = 5;
  while (n > 0 && sc->lib_prefix[n - 1] == ' ') --n;
  std::memcpy(out, sc->lib_prefix, n);
  int own = 5;
  while (own > 0 && tf[own - 1] == ' ') --own;
  for (int i = 0; i < own && n < 5; ++i) out[n++] = char(tf[i]);
  std::memcpy(tf, out, 5);
}

// The CLIB record of the library a COPY statement names (application at
// 88, library name at 91): 1 with its number.
int clib_number(ScBlk* sc, const uint8_t* copy, uint32_t* number) {
  ARB* arb = emrec_arb(sc->pc->em, em_handle_off(EMS_CLIB));
  if (arb == nullptr) return 0;
  uint8_t rec[kClibSize] = {};
  std::memcpy(rec + CLIB_AP, copy + kStmtOperands, 3);
  std::memcpy(rec + CLIB_NAME, copy + kStmtOperands + 3, 30);
  PROTO_FULL(arb, 1, rec);
  arb->arb_rlen = kClibSize;
  arb->arb_mod = ARB_EXACT;
  int ok = fm_read(arb);
  // The exact-match mode is taken off again so that it does not carry over to the next use of the
  // shared handle. When the read fails, *number stays untouched.
  arb->arb_mod = 0;
  if (ok) *number = get_le32(rec + CLIB_NO);
  return ok;
}

bool lib_prefix_blank(const ScBlk* sc) { return std::memcmp(sc->lib_prefix, "     ", 5) == 0; }

// One statement of an event point (steps of cmpl_ep).
void cmpl_stmt(ScBlk* sc, uint8_t* st, int library, bool validation) {
  // The columns are put back at the end because the library prefix is merged into the record
  // itself.
  uint8_t own_tf[5];
  std::memcpy(own_tf, st + kStmtTf, 5);
  // Tested before the prefix is merged, which would push the marker out of the first column.
  if (st[kStmtTf] == 'C' || st[kStmtTf] == '*') {
    if (!validation) write_trap(sc, st, false);
    return;
  }
  if (library && !lib_prefix_blank(sc)) prefix_columns(sc, st + kStmtTf);
  uint16_t op = opcode(st);
  bool no_code = op == STMT_LABEL || op == STMT_COMMENT || op == STMT_COMMENT2;
  const char* tf = reinterpret_cast<const char*>(st + kStmtTf);
  // Labels and comments leave the pending branches alone. For other statements this comes before
  // the trap, so the trap's address is taken after the branch handling.
  if (!no_code) sc_tf_columns(sc, tf);
  if (!validation) write_trap(sc, st, !no_code);
  // The group test in cmpl_ep is not disturbed: its key was copied earlier, and the next read
  // overwrites this record.
  if (library) st[kStmtEp] = sc->lib_ep;
  // sc_set_err leaves kScSilent in place, so without this reset one silenced statement would mute
  // the errors of those after it.
  sc->err_no = 0;
  sc->stmt = st;
  ScCmplFn fn = sc_cmpl_fn(op);
  if (fn == nullptr) {
    sc_err(sc, kMsgBadOpcode);
    sc->failed = 1;
  } else if (fn(sc, st) != 1) {
    // A result other than 1 marks the whole run as failed, but the following statements are still
    // compiled and can report their own errors.
    sc->failed = 1;
  }
  std::memcpy(st + kStmtTf, own_tf, 5);
}

void report_open_loops(ScBlk* sc, ScLoopSlot* slots) {
  for (int i = 0; i < kScLoopSlots; ++i) {
    ScLoopSlot& s = slots[i];
    if (s.head == nullptr) continue;
    sc_err_stmt(sc, s.stmt, kMsgOpenLoop);
    sc->failed = 1;
    for (ScWait* w = s.head; w != nullptr;) {
      // The link is fetched before the node is freed. Emptying the slot afterwards keeps the loop
      // from being reported again at the next close.
      ScWait* next = w->next;
      mm_free(w);
      w = next;
    }
    s.head = s.tail = nullptr;
  }
}

// The close of an event point, reported against its last statement.
void close_ep(ScBlk* sc) {
  bld_br(sc, "     ");
  if (!bld_end(sc, INST_END)) {
    sc_err(sc, kMsgEnd);
    sc->failed = 1;
  }
  if (!sc_label_cleanup(sc)) sc->failed = 1;
  sc_fi_close_ep(sc);
  report_open_loops(sc, sc->loop_pd);
  report_open_loops(sc, sc->loop_bin);
}

}  // namespace

// Rows fill the table by position and the op argument is ignored, while sc_cmpl_fn indexes by
// opcode. STMT_LIST must therefore run in opcode order without gaps.
#define STMT_CMPL_ROW(name, op, verb, layout, compiler, flags) compiler,
const ScCmplFn cmpl_fns[kScVerbCount] = {STMT_LIST(STMT_CMPL_ROW)};
#undef STMT_CMPL_ROW

int sc_clib_number(ScBlk* sc, const uint8_t* copy, uint32_t* number) { return clib_number(sc, copy, number); }

ScCmplFn sc_cmpl_fn(uint32_t opcode) {
  // Guards both arrays, which have kScVerbCount entries. The result can also be null for an empty
  // table entry; cmpl_stmt reports that as a bad opcode.
  if (opcode >= uint32_t(kScVerbCount)) return nullptr;
  if (g_fn_override[opcode] != nullptr) return g_fn_override[opcode];
  return cmpl_fns[opcode];
}

int sc_init() {
  if (mm_find_pool(kPoolName, com->com_gbl_scope) == nullptr) mm_create_pool(kPoolName, com->com_gbl_scope, 0);
  return 1;
}

// Creates the pool on demand, so it also works when sc_init has not run.
MmPool* sc_pool() {
  MmPool* p = mm_find_pool(kPoolName, com->com_gbl_scope);
  return p != nullptr ? p : mm_create_pool(kPoolName, com->com_gbl_scope, 0);
}

void sc_set_err(ScBlk* sc, uint32_t msg) {
  if (sc->err_no != kScSilent) sc->err_no = msg;
}

// Returns 0 with or without a message, so a statement compiler can return this call directly as
// its failure.
int sc_fail(ScBlk* sc) { return sc->err_no == kScSilent ? 0 : sc_err(sc, sc->err_no); }

int sc_fail(ScBlk* sc, uint32_t msg) {
  sc_set_err(sc, msg);
  return sc_fail(sc);
}

int sc_err(ScBlk* sc, uint32_t msg) { return sc_err_stmt(sc, sc->stmt, msg); }

int sc_err_stmt(ScBlk* sc, const uint8_t* stmt, uint32_t msg) {
  if (sc->err_fn != nullptr) sc->err_fn(sc->pc, 7, stmt, msg, 0, 0);
  return 0;
}

// The result points into one static buffer and is overwritten by the next call. Code 1 takes
// message 1040 instead of 1030 for PT_SUBR; an unlisted code such as 12 gives null.
const char* sc_get_ep_name(int code, int proc_type) {
  struct Name {
    int code;
    uint32_t msg;
  };
  static constexpr Name kNames[] = {
      {1, 1030},  {2, 1050},  {3, 1060},  {4, 1070},  {5, 1080},  {6, 1090},  {7, 1100},  {8, 1110},
      {9, 1120},  {10, 1130}, {11, 1250}, {21, 1140}, {22, 1150}, {23, 1160}, {24, 1170}, {25, 1180},
      {41, 1190}, {42, 1200}, {43, 1210}, {44, 1220}, {61, 1230}, {62, 1240},
  };
  static char buf[19];
  for (const Name& n : kNames) {
    if (n.code != code) continue;
    uint32_t msg = code == 1 && proc_type == PT_SUBR ? 1040 : n.msg;
    if (la_get_str(buf, sizeof buf, msg) == nullptr) return nullptr;
    size_t len = std::strlen(buf);
    while (len > 0 && buf[len - 1] == ' ') buf[--len] = '\0';
    return buf;
  }
  return nullptr;
}

// Expects the first statement already in the buffer. Returns 1 when a statement of another group
// was read, 0 at end of file and for a library.
int cmpl_ep(ScBlk* sc, int library) {
  uint8_t* st = sc->stmt;
  uint8_t key[kStmtRecSize];
  std::memcpy(key, st, kStmtRecSize);
  // A library continues under the branch state of the event point that copies it, so that state is
  // reset only for the owner's own statements.
  if (!library) {
    std::memset(sc->last_tf, ' ', 5);
    sc->tf_level = 10;
  }
  bool validation = key[kStmtEp] == kEpValidation;
  uint8_t last[kStmtRecSize];
  int more = 0;
  for (;;) {
    cmpl_stmt(sc, st, library, validation);
    sc->stmt = st;
    std::memcpy(last, st, kStmtRecSize);
    if (!read_next(sc, "cmpl_ep() - dstmt read failed")) break;
    if (!same_group(st, key)) {
      more = 1;
      break;
    }
  }
  // No END and no loop check here: the code belongs to the enclosing event point, which is closed
  // later by its own cmpl_ep call.
  if (library) return 0;
  uint8_t next[kStmtRecSize];
  std::memcpy(next, st, kStmtRecSize);
  // Errors of the close are reported against sc->stmt, so the last statement is put back for its
  // duration; then the statement already read ahead returns for the next round.
  std::memcpy(st, last, kStmtRecSize);
  close_ep(sc);
  std::memcpy(st, next, kStmtRecSize);
  return more;
}

void sc_tf_columns(ScBlk* sc, const char* tf) {
  // Unchanged columns need no new branch; the waiting labels just resolve to the next address.
  // After cmpl_ep's reset, a first statement with blank columns takes this path too.
  if (std::memcmp(tf, sc->last_tf, 5) == 0) {
    uint8_t at[4];
    sc_next_addr(sc, at);
    if (!sc_resolve_labels(sc, at)) os_fault(kModule, __LINE__, "label resolution failure");
    if (tf[0] == ' ') sc->tf_level = 10;
  } else {
    bld_br(sc, tf);
    std::memcpy(sc->last_tf, tf, 5);
  }
}

// A null copy_stmt compiles the owner's own statements, otherwise the library of that COPY. The
// first statement must already be in stmt_arb's buffer. A library run does not clear `failed`, so
// earlier failures also make it return 0.
int sc_cmpl(ScBlk* sc, const uint8_t* copy_stmt) {
  if (sc->stmt_arb == nullptr) {
    os_fault(kModule, __LINE__, "No statement file");
    return 0;
  }
  uint8_t* em = sc->pc->em;
  if (emrec_arb(em, em_handle_off(EMS_INST)) == nullptr) {
    sc_init_context(sc);
    put_le32(em + em_handle_off(EMS_INST), fm_arb_handles.put(sc->inst_arb));
  }
  int library = copy_stmt != nullptr;
  if (!library) {
    sc->flags &= ~kScFlagAltImage;
    sc->failed = 0;
    // Event points without statements keep this no-code mark; the others get their address in the
    // loop below.
    for (auto& e : sc->ep) inst_addr_put(e, InstAddr{kInstNoCode, 0});
  }
  sc->stmt = sc->stmt_arb->arb_rec;
  uint8_t* st = sc->stmt;
  for (int more = 1; more;) {
    if (opcode(st) == STMT_DEBUG && !read_next(sc, "sc_cmpl() - dstmt read failed")) break;
    uint8_t code = st[kStmtEp];
    if (!library && code < kScEvents) sc_next_addr(sc, sc->ep[code]);
    bool validation = code == kEpValidation;
    uint8_t toc[kTocSize] = {};
    if (!validation) {
      // The count before the increment is this entry's number, so numbering starts at the count's
      // initial value.
      sc->toc_no = uint16_t(get_le32(em + EM_TOC_CNT));
      uint32_t lib_no = 0;
      bool listed = library && clib_number(sc, copy_stmt, &lib_no);
      sc->toc_ep = listed ? uint8_t('Q') : code;
      toc[TOC_EP] = sc->toc_ep;
      put_le16(toc + TOC_NO, sc->toc_no);
      put_le16(toc + TOC_OWNER, listed ? uint16_t(lib_no) : sc->owner_seq);
      // First and last are inclusive trap numbers: with 7 traps present and three more written,
      // the entry holds 7 and 9.
      put_le32(toc + TOC_FIRST, get_le32(em + EM_TRAP_CNT));
      // Counted before the statements are compiled, so a nested sc_cmpl call takes the next
      // number. The record itself has to wait until the last trap is known.
      add_count(em, EM_TOC_CNT);
    }
    if (!library) std::memset(sc->lib_prefix, ' ', 5);
    more = cmpl_ep(sc, library);
    if (!validation) {
      put_le32(toc + TOC_LAST, get_le32(em + EM_TRAP_CNT) - 1);
      if (!put_rec(emrec_arb(em, EM_TOC_H), toc, kTocSize)) os_fault(kModule, __LINE__, "TOC write failed");
    }
  }
  return sc->failed ? 0 : 1;
}
