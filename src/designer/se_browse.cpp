// Browse (internal/se_browse.h): GOTO and GOSUB to LABEL and back, the BEG
// and END of loops and reads, the processes a statement invokes and the
// definitions of fields and files through "ILF EDITOR (BROWSE)", and a
// statement set chosen through "ILF EDITOR (XCOPY)" in a nested editor.
#include <cstring>

#include "designer/internal/se_browse.h"
#include "designer/internal/se_edit_state.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "procrt/procrt.h"

using namespace se_edit_state;

namespace {

// Finds what the statement under the cursor refers to and takes the user there. Targets inside the
// edited set are found by walking the line list, and the line left behind goes on a stack of ids
// for browse_pop. Other targets are written as a request record into a work file, which a separate
// process reads; when nothing definite is named, a dialog writes its choice there and a nested
// editor opens on it. browse_ilf opens the file and each of its later paths closes it. The
// editor's globals are saved and restored around a nested run.
constexpr size_t kLabelLen = 30;
constexpr size_t kGosubName = 3;  // a GOSUB's name operand follows its application
constexpr size_t kElemWorkByte = 4;  // an element's class: "0" the field of a file

bool is_digit2(const char* v) { return v[0] >= '0' && v[0] <= '9' && v[1] >= '0' && v[1] <= '9'; }

uint16_t opcode_of(const SeLine* l) { return get_le16(l->stmt + kStmtOpcode); }
const uint8_t* operands(const SeLine* l) { return l->stmt + kStmtOperands; }

// Whether a GOTO's label or a GOSUB's name is the 30 characters.
bool names_label(const SeLine* l, const uint8_t* name30) {
  // The two statements hold the 30 characters at different places: a GOTO at the start of its
  // operands, a GOSUB behind the three bytes of its application.
  const uint16_t op = opcode_of(l);
  if (op == STMT_GOTO) return std::memcmp(operands(l), name30, kLabelLen) == 0;
  if (op == STMT_GOSUB) return std::memcmp(operands(l) + kGosubName, name30, kLabelLen) == 0;
  return false;
}

// Gives how many leading operand bytes must agree for a BEG and an END to belong together. Zero
// makes se_find_loop compare the opcode alone.
size_t key_len_of(int opcode) {
  if (opcode == STMT_BEG_LOOP || opcode == STMT_END_LOOP) return 4;
  if (opcode == STMT_BEG_READ || opcode == STMT_END_READ) return 29;
  return 0;
}

// The first descriptors of the statement's application and process
// operands.
void process_operands(int opcode, const SeOperandDesc** ap, const SeOperandDesc** proc) {
  *ap = *proc = nullptr;
  // The first descriptor of each kind wins, and a kind the statement lacks stays null, so the
  // caller has to test both.
  size_t n = 0;
  const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
  for (size_t i = 0; i < n; ++i) {
    if (*ap == nullptr && row[i].kind == XME_AP) *ap = &row[i];
    if (*proc == nullptr && row[i].kind == XME_PROC) *proc = &row[i];
  }
}

// The process type an invoking statement's target has; 0 for another
// statement (GOSUB has its own branch).
uint8_t invoked_type(int opcode) {
  if (opcode == STMT_GOSUB) return 0;
  const int t = verb_to_proc_type(opcode);
  // A negative answer means the verb invokes no process and becomes 0, which browse_ilf reads as a
  // case for its own switch.
  return t < 0 ? 0 : uint8_t(t);
}

// The browse request: a copy of the current one with the target, the
// bytes the target does not use cleared.
void target_rec(const SeEditReq& cur, const char* ap3, const uint8_t* name, size_t name_len, uint8_t type,
                const char* kind, uint32_t field_no, uint8_t* rec) {
  // Starting from the current request keeps the fields that are not set below, such as the
  // version.
  se_req_encode(cur, rec);
  std::memcpy(rec + se_req_off::ap, ap3, 3);
  // Names shorter than the field must end in blanks: a file name of 8 characters is followed by 22
  // of them. name_len may not exceed 30.
  std::memset(rec + se_req_off::owner, ' ', 30);
  std::memcpy(rec + se_req_off::owner, name, name_len);
  rec[se_req_off::type] = type;
  rec[se_req_off::qual] = 0;
  std::memset(rec + se_req_off::pad37, 0, 3);
  std::memset(rec + 40, 0, 6);
  std::memset(rec + 48, 0, 8);
  put_le32(rec + ilfepass_off::field_no, 0);
  // Process targets pass no kind and keep field number 0; the field and file targets set both.
  if (kind != nullptr) {
    std::memcpy(rec + ilfepass_off::kind, kind, 3);
    put_le32(rec + ilfepass_off::field_no, field_no);
  }
}

// Step 5: the record written and "ILF EDITOR (BROWSE)" run with the
// editor's globals kept around it.
int browse_target(ARB* a, bool had, const uint8_t* rec, PCB* caller) {
  if (!ilfepass_put(a, rec, had)) {
    (void)ilfepass_close(a);
    return 0;
  }
  SeGlobals g;
  // The process may start an editor of its own, which would overwrite this one's globals. They are
  // put back whether or not the run succeeded.
  save_globals(&g);
  (void)se_run_0ad(caller, "ILF EDITOR (BROWSE)", PT_SUBR);
  restore_globals(g);
  (void)ilfepass_close(a);
  return 1;
}

// Step 6: the choice of another statement set and a nested editor on it.
int browse_choose(ARB* a, bool had, const SeEditReq& cur, PCB* caller) {
  uint8_t rec[kSeEditReqSize];
  se_req_encode(cur, rec);
  // The result is carried on instead of returned at once, so the work file is closed below on
  // failure too.
  bool ran = ilfepass_put(a, rec, had);
  if (ran) {
    SeGlobals g;
    save_globals(&g);
    ran = se_run_0ad(caller, "ILF EDITOR (XCOPY)", PT_INPUT);
    restore_globals(g);
  }
  // A dialog that did not end normally chose nothing.
  const bool read = ran && ilfepass_read(a, rec, false);
  // The close stands first in the test so that it happens even when nothing was read.
  if (!ilfepass_close(a) || !read) return 0;
  SeEditReq chosen;
  se_req_decode(rec, &chosen);
  // Three things make the choice void: a record of the name type, a cancelled result, or values
  // se_chosen_ok turns down.
  if (rec[se_req_off::type] == kIlfepassName || rec[se_req_off::result] == uint8_t(kIlfepassCancel) ||
      !se_chosen_ok(chosen))
    return 0;
  // The result the dialog left is cleared so the nested editor starts without it.
  chosen.result = 0;
  SeGlobals g;
  save_globals(&g);
  const int r = se_edit(caller, &chosen);
  restore_globals(g);
  return r;
}

}  // namespace

// ---------------------------------------------------------------- ILFEPASS

ARB* ilfepass_open(const SeEditReq& edited) {
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, edited.ap, 3);
  std::memcpy(ver, edited.ver, 2);
  // The first round opens an existing file and the second creates one that stays open. Null comes
  // back when both fail; otherwise the caller has to close the stream.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FDB f;
    INIT_ILFEPASS_FDB(&f, ap, ver);
    const uint32_t opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (attempt == 0 ? FM_OPEN(&f, com->com_gbl_scope, opt, 15, 15)
                     : FM_CREATE(&f, com->com_gbl_scope, 0, opt | FI_OPT_LEAVE_OPEN, 15, 15))
      return f.fdb_arb;
  }
  return nullptr;
}

bool ilfepass_read(ARB* a, uint8_t* rec64, bool hold) {
  a->arb_rec = rec64;
  a->arb_rlen = a->arb_cur_len = uint16_t(kSeEditReqSize);
  a->arb_key_no = 0xFF;
  // Positions at the first record and then reads it. An empty file fails in one of the two steps,
  // and the false result later makes ilfepass_put write instead of rewrite.
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return false;
  // arb_mod carried the positioning for fm_start and must be set anew, or the read would run with
  // ARB_FIRST instead of the hold.
  a->arb_mod = hold ? uint32_t(ARB_HOLD) : 0u;
  return fm_rdnxt(a) != 0;
}

// had must be what ilfepass_read returned for this stream: true replaces the record it read, false
// adds the first one.
bool ilfepass_put(ARB* a, const uint8_t* rec64, bool had) {
  uint8_t rec[kSeEditReqSize];
  // The stream needs a writable buffer, so the caller's constant record is copied.
  std::memcpy(rec, rec64, sizeof rec);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(kSeEditReqSize);
  a->arb_mod = 0;
  if ((had ? fm_rewrite(a) : fm_write(a)) == 0) return false;
  // The dialog reads the record with hold in its own stream.
  (void)fm_release(a);
  return true;
}

bool ilfepass_close(ARB* a) { return FM_CLOSE(a, 0) != 0; }

bool se_chosen_ok(const SeEditReq& req) {
  char ap[4];
  // Receives the checked application id, which is not needed here; the return value alone counts.
  return std::memcmp(req.ap, "---", 3) != 0 && is_digit2(req.ver) && req.type >= 1 && req.type <= 18 &&
         req.ep < 100 && se_checked_ap(req.ap, req.ver, ap);
}

bool se_run_0ad(PCB* caller, const char* name, uint8_t type) {
  uint8_t run[kInvocSize];
  // The running invocation serves as the pattern, so fields not set below are inherited from it.
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0AD", "00", type, name, 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  run[INVOC_CHAIN_MODE] = 1;
  // With a caller, its surface, window and process handle replace the inherited ones; without one
  // the copied values remain.
  if (caller != nullptr) {
    put_le32(run + INVOC_SRF, caller->show_srf[0]);
    put_le32(run + INVOC_WND, caller->show_srf[1]);
    put_le32(run + INVOC_PCB, pi_pcb_handle(caller));
  }
  // The lambda captures nothing and receives the invocation as its argument, and ut_cleanup is
  // handed over as the cleanup routine.
  MARK(MARK_PLAIN, [](void* arg) { pi_exec(static_cast<uint8_t*>(arg)); }, run, ut_cleanup);
  // A process that ran to its end gives 2 (1 when nothing set a result).
  return invoc_result(run) == INVOC_OK || invoc_result(run) == INVOC_END;
}

// Saves the editor's state and also prepares it for a nested run, so a call must be paired with
// restore_globals even if nothing else touches the globals.
void save_globals(SeGlobals* g) {
  g->the_pcb = g_se.the_pcb;
  g->dicts = se_dicts();
  g->own_lang_delem = g_se.own_lang_delem;
  g->own_lang_dtoken = g_se.own_lang_dtoken;
  g->context = g_se.context;
  g->clean_slate = g_se.clean_slate;
  SeDicts& d = se_dicts();
  // The dictionaries are detached and marked as not owned, so a nested editor neither uses nor
  // gives up those of the outer one. This must follow the copy above, because d refers to the live
  // object.
  d.cur_delem = d.lang_delem = d.cur_dtoken = d.lang_dtoken = nullptr;
  g_se.own_lang_delem = g_se.own_lang_dtoken = false;
}

void restore_globals(const SeGlobals& g) {
  g_se.the_pcb = g.the_pcb;
  // Whatever dictionary pointers the nested run left are overwritten together with their ownership
  // flags, as the two have to match.
  se_dicts() = g.dicts;
  g_se.own_lang_delem = g.own_lang_delem;
  g_se.own_lang_dtoken = g.own_lang_dtoken;
  g_se.context = g.context;
  g_se.clean_slate = g.clean_slate;
}

// ---------------------------------------------------------------- the list

SeLine* se_line_by_id(const SeEditBlk& blk, uint32_t id) {
  for (SeLine* l = blk.lines.head[0]; l != nullptr; l = se_next(l))
    if (l->id == id) return l;
  return nullptr;
}

void se_browse_stack(SeEditBlk* blk, SeLine* target, SeLine* from) {
  // The stack holds ids, not pointers, so a line deleted in the meantime is simply not found on
  // the way back.
  if (from != nullptr) blk->browse_stack.push_back(from->id);
  se_center_around_line(blk, target);
}

int browse_pop(SeEditBlk* blk) {
  if (blk->browse_stack.empty()) return 0;
  const uint32_t id = blk->browse_stack.back();
  // The entry is removed before the lookup. If its line is gone the result is 0, and the next call
  // tries the entry below it.
  blk->browse_stack.pop_back();
  SeLine* l = se_line_by_id(*blk, id);
  if (l == nullptr) return 0;
  se_center_around_line(blk, l);
  return 1;
}

SeLine* se_find_label(SeEditBlk* blk, const uint8_t* name30, size_t* index) {
  // Positions count from 1 at the head of the list. index may be null, and it keeps its old value
  // when no label matches.
  size_t i = 1;
  for (SeLine* l = blk->lines.head[0]; l != nullptr; l = se_next(l), ++i)
    if (opcode_of(l) == STMT_LABEL && std::memcmp(operands(l), name30, kLabelLen) == 0) {
      if (index != nullptr) *index = i;
      return l;
    }
  return nullptr;
}

SeLine* se_find_goto_gosub(SeEditBlk* blk, const uint8_t* name30, size_t* index, int option) {
  SeLine* cur = se_cursor_line(*blk);
  SeLine* l = blk->lines.head[0];
  if (cur != nullptr && opcode_of(cur) != STMT_LABEL) l = option == 95 ? se_next(cur) : cur;
  for (; l != nullptr; l = se_next(l))
    if (names_label(l, name30)) {
      if (index != nullptr) *index = se_line_no(l);
      return l;
    }
  return nullptr;
}

SeLine* se_find_loop(SeEditBlk* /*blk*/, int opcode, const uint8_t* key, SeLine* start, bool forward) {
  const size_t n = key_len_of(opcode);
  // Returns the nearest line in the given direction with that opcode and key. The start line is
  // tested too, which does no harm in browse_ilf, as it asks for the opposite opcode.
  for (SeLine* l = start; l != nullptr; l = forward ? se_next(l) : se_prev(l))
    if (opcode_of(l) == opcode && (n == 0 || std::memcmp(operands(l), key, n) == 0)) return l;
  return nullptr;
}

int get_fld_info(SeEditBlk* blk, SeLine* line, char* ap3, char* name22) {
  // Both results are fixed-width and blank-filled without a terminator; parts the operand does not
  // supply stay blank.
  std::memset(ap3, ' ', 3);
  std::memset(name22, ' ', 22);
  const int opcode = opcode_of(line);
  const SeOperandDesc* d = get_xme_by_col(opcode, blk->col - 1);
  // No descriptor, the verb itself, or the same descriptor as at column 0 gives 25, which
  // browse_ilf takes as no name under the cursor.
  if (d == nullptr || se_is_verb_desc(d) || d == get_xme_by_col(opcode, 0)) return 25;
  const uint8_t* ops = operands(line);
  // The application operand before the one under the cursor.
  auto ap_before = [&] {
    size_t n = 0;
    const SeOperandDesc* row = xme_stmt_desc(opcode, &n);
    const SeOperandDesc* apd = nullptr;
    // The bound compares addresses, so d must point into this same row of descriptors. The last
    // application operand ahead of d wins, which pairs a name with its own application when a
    // statement has several.
    for (size_t i = 0; i < n && &row[i] < d; ++i)
      if (row[i].kind == XME_AP) apd = &row[i];
    if (apd != nullptr) std::memcpy(ap3, ops + apd->off, 3);
  };
  switch (d->kind) {
    case XME_AP: std::memcpy(ap3, ops + d->off, 3); break;
    case XME_FIELD:
    case XME_FLDFI:
    case XME_FLDFI2:
      std::memcpy(name22, ops + d->off, 22);
      ap_before();
      break;
    case XME_FILE:
      std::memcpy(name22, ops + d->off, 8);
      ap_before();
      break;
    case XME_LOOPVAR:
      std::memcpy(name22, ops + d->off, 2);
      // A loop variable belongs to no application and gets dashes in its place.
      std::memcpy(ap3, "---", 3);
      break;
    default: break;
  }
  return d->kind;
}

// ---------------------------------------------------------------- browse_ilf

int browse_ilf(SeEditBlk* blk, PCB* caller, SeEditReq* req, int option) {
  // 1. The work file and its record, with hold.
  ARB* a = ilfepass_open(*req);
  if (a == nullptr) return 0;
  uint8_t rec[kSeEditReqSize];
  // Read with hold so that ilfepass_put can rewrite this record; had records whether there is one
  // to rewrite.
  const bool had = ilfepass_read(a, rec, true);
  // 2. The line and the operand under the cursor.
  SeLine* line = se_cursor_line(*blk);
  if (line == nullptr) return browse_choose(a, had, *req, caller);
  char ap[3], name[22];
  const int t = get_fld_info(blk, line, ap, name);
  const int op = opcode_of(line);
  const uint8_t* ops = operands(line);
  const bool names_nothing = t == XME_TEXT || t == XME_AP || t == XME_PROC || t == XME_INVOC || t == XME_FAIL ||
                             t == XME_YN || t == 25;
  if (names_nothing) {
    // 3. By the statement.
    if (const uint8_t type = invoked_type(op); type != 0) {
      const SeOperandDesc *apd, *procd;
      process_operands(op, &apd, &procd);
      // A statement that lacks either operand cannot name a process, so the user is asked to
      // choose.
      if (apd == nullptr || procd == nullptr) return browse_choose(a, had, *req, caller);
      target_rec(*req, reinterpret_cast<const char*>(ops + apd->off), ops + procd->off, 30, type, nullptr, 0, rec);
      return browse_target(a, had, rec, caller);
    }
    SeLine* found = nullptr;
    switch (op) {
      // A BEG looks forward for its END and an END looks back for its BEG, with the operands of
      // the current line as the key.
      case STMT_BEG_LOOP: found = se_find_loop(blk, STMT_END_LOOP, ops, line, true); break;
      case STMT_END_LOOP: found = se_find_loop(blk, STMT_BEG_LOOP, ops, line, false); break;
      case STMT_BEG_READ: found = se_find_loop(blk, STMT_END_READ, ops, line, true); break;
      case STMT_END_READ: found = se_find_loop(blk, STMT_BEG_READ, ops, line, false); break;
      case STMT_GOSUB:
        // With option 95 a GOSUB leads to the next reference to the same name. Otherwise a label
        // in this set comes first, and only if there is none is the name taken as a subroutine
        // process of the application in its operands.
        if (option == 95) {
          found = se_find_goto_gosub(blk, ops + kGosubName, nullptr, option);
        } else if ((found = se_find_label(blk, ops + kGosubName, nullptr)) == nullptr) {
          target_rec(*req, reinterpret_cast<const char*>(ops), ops + kGosubName, 30, PT_SUBR, nullptr, 0, rec);
          return browse_target(a, had, rec, caller);
        }
        break;
      case STMT_GOTO:
        found = option == 95 ? se_find_goto_gosub(blk, ops, nullptr, option) : se_find_label(blk, ops, nullptr);
        break;
      case STMT_LABEL: found = se_find_goto_gosub(blk, ops, nullptr, option); break;
      default: return browse_choose(a, had, *req, caller);
    }
    (void)ilfepass_close(a);
    // When nothing matches, the cursor stays, no return point is stored, and the request still
    // counts as handled.
    if (found != nullptr) se_browse_stack(blk, found, line);
    return 1;
  }
  // 4. A field or file name.
  if (t != XME_FIELD && t != XME_FILE && t != XME_FLDFI && t != XME_FLDFI2)
    return browse_choose(a, had, *req, caller);
  char use[4];
  // Dashes stand for no application, so the name is looked up under 0LA instead.
  if (std::memcmp(ap, "---", 3) == 0) std::memcpy(ap, "0LA", 3);
  if (!se_checked_ap(ap, req->ver, use)) {
    (void)ilfepass_close(a);
    return 1;
  }
  // A field name: its element decides (a name of 27 or 29 that no element
  // has is a file); a work field, or the field of a file.
  uint8_t elem[kDelemSize];
  char name_z[23] = {};
  // The name is 22 characters without a terminator; the zeroed 23rd byte supplies it for the
  // lookup.
  std::memcpy(name_z, name, 22);
  const bool have_elem = t != XME_FILE && se_get_delem(use, name_z, elem) != 0;
  if (t == XME_FIELD || have_elem) {
    // A field without an element, or whose element has another class than '0', is browsed as a
    // work field under its own name.
    if (!have_elem || elem[kElemWorkByte] != '0') {
      target_rec(*req, use, reinterpret_cast<const uint8_t*>(name), 22, kIlfepassName, "WRK", 0, rec);
    } else {
      // For a field of a file the target is the file named in the element, with the field's number
      // to go to.
      target_rec(*req, use, elem + delem_off::file, 8, kIlfepassName, "FLD", get_le16(elem + delem_off::field_no),
                 rec);
    }
  } else {
    target_rec(*req, use, reinterpret_cast<const uint8_t*>(name), 22, kIlfepassName, "FIL", 0, rec);
  }
  return browse_target(a, had, rec, caller);
}
