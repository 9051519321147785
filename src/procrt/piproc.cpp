// Running a process: the run loop of an invocation and its chained
// successors (invoc_proc), the process types' set-up, executor and
// clean-up, the runtime's start-up (pi_init) and the end of a family.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "session/la.h"
#include "session/ls.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pilib.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pipcf.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/pisusp.h"
#include "session/sesproc.h"
#include "procrt/procrt.h"
#include "procrt/internal/pireport.h"
#include "screen/screen.h"


uint8_t pi_invoc[kInvocSize];

namespace {

// Trace events of a process's start and end.
constexpr uint32_t kTraceProcStart = 3073;
constexpr uint32_t kTraceProcStartMsg = 600000;
constexpr uint32_t kTraceProcEnd = 2561;
constexpr uint32_t kTraceProcEndMsg = 602500;
constexpr uint32_t kTraceProcEnd2 = 512;
constexpr uint32_t kTraceSuspend = 1025;  // before a submission is suspended
constexpr uint32_t kTraceSuspend2 = 265;  // the submission switch, popping after
constexpr uint32_t kPdfSubmitSwitch = 630;  // SUBMIT PROCESS in area 1
// Activity-log bits: a family head's lines, any other process's.
constexpr uint32_t kLogHead = 1;
constexpr uint32_t kLogOther = 8;
// The report clean-up is skipped after this result.
constexpr uint32_t kNoReportCleanup = 300580;
// The predefined record of area 1: the submission settings.
constexpr int kArea1 = 1;
constexpr int kSubmitFirst = 629;   // mode, background switch, notify, start, priority, queue
constexpr int kSubmitLen = 660 - 629;
constexpr int kSubmitOpts = 998;
constexpr int kSubmitOptsLen = 256;

uint32_t subr_exec(PCB*) { return INVOC_END; }
// OUTPUT and INQUIRY run through the report writer's table.
uint32_t output_exec(PCB* pcb) { return pi_report().op_exec(pcb); }
uint32_t output_auto(PCB* pcb) { return pi_report().op_auto(pcb); }
uint32_t inquire_exec(PCB* pcb) { return pi_report().op_inquire(pcb); }
uint32_t report_cleanup(PCB* pcb) { return pi_report().op_cleanup(pcb); }
uint32_t query_auto(PCB*) { return INVOC_END; }

// Indexed by process type; types 0 and 11-17 are compiled objects that
// are not run (no row). The executors of MENU, INPUT, ACTION, QUERY,
// UPDATE, JOB, STATUS and TBLSRC are set by the folders that run them
// (pi_on_executor); QUERY's automatic run is this runtime's own (it ends
// at once).
ProcType g_types[19] = {
    {"DISP  ", nullptr, nullptr, nullptr, nullptr},
    {"MENU  ", nullptr, nullptr, nullptr, nullptr},
    {"INPUT ", nullptr, nullptr, nullptr, nullptr},
    {"OUTPUT", nullptr, output_exec, output_auto, report_cleanup},
    {"ACTION", nullptr, nullptr, nullptr, nullptr},
    {"QUERY ", nullptr, nullptr, query_auto, nullptr},
    {"SUBR  ", nullptr, subr_exec, subr_exec, nullptr},
    {"UPDATE", nullptr, nullptr, nullptr, nullptr},
    {"JOB   ", nullptr, nullptr, nullptr, nullptr},
    {"INQ   ", nullptr, inquire_exec, inquire_exec, report_cleanup},
    {"STATUS", nullptr, nullptr, nullptr, nullptr},
    {"FILE  ", nullptr, nullptr, nullptr, nullptr},
    {"WRKFLD", nullptr, nullptr, nullptr, nullptr},
    {"APPARM", nullptr, nullptr, nullptr, nullptr},
    {"RESRCE", nullptr, nullptr, nullptr, nullptr},
    {"PROCES", nullptr, nullptr, nullptr, nullptr},
    {"DOMAIN", nullptr, nullptr, nullptr, nullptr},
    {"      ", nullptr, nullptr, nullptr, nullptr},
    {"TBLSRC", nullptr, nullptr, nullptr, nullptr},
};
constexpr size_t kTypeRows = sizeof g_types / sizeof g_types[0];

void no_scope(uint32_t) {}
void no_auto_setup(PCB*, const PiScb*) {}
void no_copy_pend(uint32_t, uint32_t) {}
int no_pend(ARB*, uint32_t) { return 1; }
uint32_t no_qry_id() { return 0; }
constexpr PiQueries kNoQueries{no_scope, no_auto_setup, no_copy_pend, no_pend, no_pend, no_qry_id, no_scope};
PiQueries g_queries = kNoQueries;  // pi_on_queries

const ProcType& type_row(const PCB* p, const char* fatal_text) {
  const ProcType* t = proc_type(p->invoc[INVOC_TYPE]);
  if (t == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "%s", fatal_text);
    scope_jump(INVOC_FATAL);
  }
  return *t;
}

const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

AlogChannel* usage_log() { return com->com_usage_log ? alog_channel(com->com_usage_log) : nullptr; }

std::string_view type_name(const PCB* p) {
  uint8_t t = p->invoc[INVOC_TYPE];
  return t < kProcTypes ? com_text_try_view(com->com_proc_type_nam[t]) : std::string_view();
}

const char* kind_name(uint8_t kind) {
  return kind == INVOC_TYPE_SUB ? "SUB" : kind == INVOC_TYPE_REL ? "REL" : "DET";
}

}  // namespace

void pi_log_begin(const PCB* p) {
  AlogChannel* ch = usage_log();
  if (ch == nullptr) return;
  std::string_view tn = type_name(p);
  alog_log(ch, p->family_head ? kLogHead : kLogOther, "BEGIN: %.*s/%.*s/%.*s %.*s %.*s invoc=%s scope=%d\n", 3,
           chars(p->invoc + INVOC_AP), 2, chars(p->invoc + INVOC_VER), 3, chars(p->db), int(tn.size()), tn.data(),
           30, chars(p->invoc + INVOC_NAME), kind_name(p->invoc[INVOC_KIND]), int(com->com_proc_scope));
}

void pi_log_end(const PCB* p) {
  AlogChannel* ch = usage_log();
  if (ch == nullptr) return;
  std::string_view tn = type_name(p);
  alog_log(ch, p->family_head ? kLogHead : kLogOther, "END  : %.*s/%.*s/%.*s %.*s %.*s\n", 3,
           chars(p->invoc + INVOC_AP), 2, chars(p->invoc + INVOC_VER), 3, chars(p->db), int(tn.size()), tn.data(),
           30, chars(p->invoc + INVOC_NAME));
}

namespace {

// One event point of the process, one level deeper: the level's result,
// or the event's own when the level ended normally.
uint32_t run_ep(PCB* p, uint8_t ep) {
  uint32_t block = 0;
  IiProcReq req{p, &block, ep, 0};
  uint32_t r = MARK(MARK_PLAIN, ii_proc_exec, &req, ut_cleanup);
  if (r == INVOC_OK && req.result != 0) r = req.result;
  p->error = block;
  return r;
}

struct Step {
  PiTypeFn fn;
  PCB* pcb;
  uint32_t result;
};
void run_step(void* arg) {
  auto* s = static_cast<Step*>(arg);
  s->result = s->fn(s->pcb);
}
// A step of the type one level deeper; its result (1 when it returns 0).
uint32_t step(PiTypeFn fn, PCB* p) {
  Step s{fn, p, 0};
  uint32_t r = MARK(MARK_PLAIN, run_step, &s, ut_cleanup);
  if (r == INVOC_OK && s.result != 0) r = s.result;
  return r;
}

void open_files(void* arg) {
  if (!pi_open_fi(static_cast<PCB*>(arg))) scope_jump(INVOC_CANCEL);
}

bool ends_at_once(uint32_t r) {
  return r == INVOC_CANCEL || r == INVOC_END_SESSION || r == INVOC_LOGOUT || r == INVOC_FATAL || r == INVOC_UNWIND;
}

bool runs_end_of_process(uint32_t r) {
  switch (r) {
    case INVOC_END: case INVOC_EXIT: case INVOC_CANCEL: case INVOC_USER_END: case INVOC_CHAIN:
    case INVOC_END_SESSION: case INVOC_LOGOUT: case INVOC_FATAL: case INVOC_UNWIND:
      return true;
    default:
      return false;
  }
}

// The first of 37, 4, 3, 41, 24, 25 that either result holds, else the
// process's.
uint32_t precedence(uint32_t proc, uint32_t ep) {
  for (uint32_t c : {INVOC_FATAL, INVOC_CANCEL, INVOC_EXIT, INVOC_UNWIND, INVOC_END_SESSION, INVOC_LOGOUT})
    if (proc == c || ep == c) return c;
  return proc;
}

void take_surfaces(PCB* p) {
  p->show_srf[0] = p->show_srf[1] = 0;
  if (p->invoc[INVOC_KIND] == INVOC_TYPE_SUB || pi_shr_srf(p->invoc)) {
    p->show_srf[0] = get_le32(p->invoc + INVOC_SRF);
    p->show_srf[1] = get_le32(p->invoc + INVOC_WND);
  }
  if (p->show_srf[0] == 0) {
    wm::SrfDef srf[2];
    for (wm::SrfDef& s : srf)
      if (!wm_create_srf(&s, com->com_frm_scope)) {
        os_fault(KIVO_MODULE, __LINE__, "invoc_proc() - unable to create surface");
        scope_jump(INVOC_FATAL);
      }
    p->show_srf[0] = srf[0].handle;
    p->show_srf[1] = srf[1].handle;
  }
}

// The replaced invoker of a chained process gives up its data.
void drop_replaced(PCB* p, PCB* invoker) {
  put_le32(p->invoc + INVOC_PCB, get_le32(invoker->invoc + INVOC_PCB));
  if (p->invoc[INVOC_KIND] == INVOC_TYPE_SUB) return;
  if (invoker->family_head) {
    discard_family(invoker->family, 1);
  } else {
    pi_drop_data_pool(invoker);
  }
}

}  // namespace

const ProcType* proc_type(uint8_t type) {
  if (type >= kTypeRows || g_types[type].exec == nullptr) return nullptr;
  return &g_types[type];
}

void pi_on_executor(uint8_t type, PiTypeFn setup, PiTypeFn exec, PiTypeFn exec_auto, PiTypeFn cleanup) {
  if (type >= kTypeRows) return;
  ProcType& t = g_types[type];
  t.setup = setup;
  t.exec = exec;
  // Without an automatic executor of its own the type keeps the one here.
  ut_keep_set(&t.exec_auto, exec_auto);
  t.cleanup = cleanup;
}

void pi_on_queries(const PiQueries& q) {
  g_queries = kNoQueries;
  ut_keep_set(&g_queries.clr_scope, q.clr_scope);
  ut_keep_set(&g_queries.auto_setup, q.auto_setup);
  ut_keep_set(&g_queries.copy_pend, q.copy_pend);
  ut_keep_set(&g_queries.save_pend, q.save_pend);
  ut_keep_set(&g_queries.load_pend, q.load_pend);
  ut_keep_set(&g_queries.qry_id, q.qry_id);
  ut_keep_set(&g_queries.set_qry_id, q.set_qry_id);
}

const PiQueries& pi_queries() { return g_queries; }

void pi_clr_scope(uint32_t level) {
  g_queries.clr_scope(level);
  pi_library().clr_scope(level);
}

void invoc_proc(void* arg) {
  PCB* p = static_cast<PCB*>(arg);
  ComArea& c = *com;
  la_get_dec_sep_cur();
  p->successor = nullptr;
  uint32_t result = INVOC_OK;
  for (;;) {
    PCB* invoker = pi_invoker(p);
    const bool chained = invoker != nullptr && p->invoc[INVOC_CHAIN_MODE] == 2;
    // Data, and the start trace.
    pi_shr_data(p, c.com_proc_scope, c.com_frm_scope);
    // The process's level: its end pops back to the sequence its start got.
    const uint32_t level = uint32_t(TRACE_KIVO(kTraceProcStart, 0, kTraceProcStartMsg, p, nullptr));
    // A detached process submits as its invoker does.
    if (invoker != nullptr && p->invoc[INVOC_KIND] == INVOC_TYPE_DET && !std::getenv("KIVO_REVERT_DETACHED_SUBMIT")) {
      // Only where both lay area 1 out as the print record: in a module
      // made without the predefined files it is some other, shorter area.
      uint8_t* mine = pi_pdf_rec(p, kArea1, kPdfSubmitEnd);
      uint8_t* theirs = pi_pdf_rec(invoker, kArea1, kPdfSubmitEnd);
      if (mine != nullptr && theirs != nullptr) {
        std::memcpy(mine + kSubmitFirst, theirs + kSubmitFirst, kSubmitLen);
        std::memcpy(mine + kSubmitOpts, theirs + kSubmitOpts, kSubmitOptsLen);
      }
    }
    pi_log_begin(p);
    // A submission to the background is written out and submitted; it
    // runs in the session the submit script starts.
    if (pi_runs_in_background(p)) {
      const uint32_t suspend = uint32_t(TRACE_KIVO(kTraceSuspend, 0, 0, p, nullptr));
      uint8_t* area1 = pi_pdf_rec(p, kArea1, kPdfSubmitSwitch + 1);
      TRACE_KIVO(kTraceSuspend2, suspend, 0, p, area1 != nullptr ? area1 + kPdfSubmitSwitch : nullptr);
      pi_suspend(p);
      TRACE_KIVO(kTraceProcEnd, level, kTraceProcEndMsg, p, nullptr);
      TRACE_KIVO(kTraceProcEnd2, level, 0, p, nullptr);
      result = INVOC_END;
      invoc_set_result(p->invoc, result);
      break;
    }
    // The module's relocation table is P's.
    if (PlModule* m = p->module; m != nullptr && m->ira != nullptr && p->ira_slots != nullptr) {
      uint32_t n = std::min(m->ira_count, p->ira_slot_count);
      std::memcpy(m->ira, p->ira_slots, (size_t(n) + 1) * sizeof(uint8_t*));
      m->cur_user = p;
    }
    take_surfaces(p);
    // Monitor and audit.
    auto monitor = ls_monitorGetCurrent();
    ls_monitor(31, 2, chars(p->db), chars(p->invoc + INVOC_AP), int(p->invoc[INVOC_TYPE]),
               chars(p->invoc + INVOC_NAME));
    auditPushProc(p->invoc, p->module && p->module->em ? p->module->em + 72 : nullptr, chars(p->db));
    // Files.
    result = MARK(MARK_PLAIN, open_files, p, ut_cleanup);
    invoc_set_result(p->invoc, result);
    if (ends_at_once(result)) {
      auditPopProc();
      ls_monitorRestore(std::move(monitor));
      break;
    }
    // Set-up of the type; a chained process replaces its invoker.
    const ProcType& t = type_row(p, "invoc_proc() - bad proc. type");
    if (t.setup) t.setup(p);
    if (chained) drop_replaced(p, invoker);
    // A process started directly (from the command line, a submitted
    // session) has no invoker whose screen set the session's current
    // application and version: they are its own. The session's database
    // stays the one it was started with; the status line shows them all
    // at the process's first show.
    if (invoker == nullptr && std::memcmp(p->invoc + INVOC_AP, "0LA", 3) != 0) pi_upd_stat_words(p, false);
    // Start of Process, the executor, End of Process.
    p->dbg = nullptr;
    dbg_ctl(1);
    uint32_t marker = ii_push_marker(0);
    // Flag 1 (a change cascade, a query's set-up) and flag 2 (a delete
    // cascade) both run the type's automatic executor.
    const bool automatic = p->invoc[INVOC_AUTO] != 0;
    if (!(automatic && p->invoc[INVOC_TYPE] == PT_OUTPUT)) result = run_ep(p, 1);
    if (result == INVOC_OK) {
      PiTypeFn exec = automatic ? t.exec_auto : t.exec;
      // A process registered in place of the executor (pisys.h).
      const PiSysFn* in_place = exec == t.exec ? pi_sys_find_exec(p->invoc) : nullptr;
      result = in_place != nullptr ? pi_sys_run(MARK_PLAIN, *in_place, p->invoc) : step(exec, p);
    }
    if (runs_end_of_process(result)) {
      invoc_set_result(p->invoc, result);
      uint32_t e = run_ep(p, 6);
      if (int mode = pi_commit_mode(p); mode == 2 || mode == 3) fm_commit(1, uint8_t('0' + mode), 0);
      result = precedence(result, e);
    }
    invoc_set_result(p->invoc, result);
    // What the process received goes back; the PASS list, the debugger.
    pi_process_restores(p, p->restores);
    ii_pop_stack_frame(marker);
    dbg_cleanup(p);
    dbg_ctl(2);
    auditPopProc();
    ls_monitorRestore(std::move(monitor));
    // Clean-up of the type, and the end trace.
    const ProcType& te = type_row(p, "invoc_proc() - bad proc. type");
    if (te.cleanup != nullptr && !(te.cleanup == report_cleanup && result == kNoReportCleanup)) {
      uint32_t cr = te.cleanup(p);
      if (te.cleanup == report_cleanup && (cr == INVOC_CANCEL || cr == INVOC_FATAL)) result = cr;
    }
    TRACE_KIVO(kTraceProcEnd, level, kTraceProcEndMsg, p, nullptr);
    TRACE_KIVO(kTraceProcEnd2, level, 0, p, nullptr);
    invoc_set_result(p->invoc, result);
    // The chained successor runs next in this loop.
    PCB* next = p->successor;
    if (next == nullptr) break;
    next->successor = nullptr;
    p = next;
  }
  pi_log_end(p);
  if (result == 0) result = INVOC_OK;
  if (p->family_head) discard_family(p->family, 0);
  if (result != INVOC_OK) scope_jump(result);
}

void discard_family(uint32_t family, int flag) {
  while (PCB* p = pi_pcb_file_take_family(family)) {
    pi_free_data(p, flag);
    pi_pcb_free(p);
  }
  pi_family_given_back(family);
}

int pi_init() {
  com->com_usage_log = alog_handle(alog_init_as_user("KIVO_USAGE_LOG", "KIVO_USAGE_BITS", 0x80000005u));
  std::memset(pi_invoc, 0, sizeof pi_invoc);
  invoc_name(pi_invoc, "", "00", PT_MENU, "", 'k');
  pi_invoc[INVOC_KIND] = INVOC_TYPE_DET;
  pi_invoc[INVOC_AUTO] = 0;
  pi_invoc[INVOC_CHAIN_MODE] = 1;
  pi_invoc[INVOC_CANCEL_REACT] = 1;
  std::memset(pi_invoc + INVOC_SRF_CODE, ' ', 4);
  pi_invoc[64] = 255;
  pi_invoc[INVOC_KEY_NO] = 255;
  std::memset(pi_invoc + INVOC_SQ_AP, ' ', 3 + 30);
  std::memset(pi_invoc + INVOC_PCF_AP, ' ', 3);
  piexec_session_start();
  return 1;
}
