// The registry of system-process stand-ins (pisys.h).
#include "procrt/pisys.h"
#include "procrt/ip.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "session/la.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "session/sesrec.h"
#include "foundation/ut.h"
#include "interp/dbg.h"
#include "interp/dbgstmt.h"
#include "interp/ii.h"
#include "interp/iierr.h"
#include "procrt/ap.h"
#include "procrt/fp.h"
#include "procrt/fpimg.h"
#include "procrt/moremsgs.h"
#include "foundation/invoc.h"
#include "procrt/qp.h"
#include "formats/cmplerr.h"
#include "procrt/pilib.h"
#include "screen/wm1_front.h"

namespace {

// Key: application (3) and name (30), blank padded.
std::string sys_key(const char* ap, const char* name) {
  uint8_t k[33];
  put_text(k, 3, ap);
  put_text(k + 3, 30, name);
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

// "SHOW CASSERT": shows the session's error block.
uint32_t show_cassert(uint8_t*) {
  uint8_t block[kSysErrSize];
  rt_get_syserr(block);
  pi_sys_tell({"Kivo System Error (" + ut_trimmed(block + SYSERR_MODULE, 20) + ":" +
               std::to_string(get_le32(block + SYSERR_LINE)) + ") - " + ut_trimmed(block + SYSERR_TEXT, 1024)});
  return INVOC_END;
}

// "EM BUILD ERRORS": one line per compile error record.
uint32_t em_build_errors(uint8_t*) {
  namespace o = cmplerr_off;
  std::vector<std::string> lines;
  pi_library().cmpl_err_each([&lines](const uint8_t* rec) {
    // The message in words, the compiler's name as its parameter, then the
    // statement as the designer wrote it.
    const std::string name = ut_trimmed(rec + o::name, o::kNameLen);
    std::string stmt = ut_trimmed(rec + o::text, o::kTextLen);
    stmt.erase(0, stmt.find_first_not_of(' '));
    lines.push_back("EM BUILD ERRORS: " + std::string(reinterpret_cast<const char*>(rec + o::ap), 3) + "/" +
                    std::string(reinterpret_cast<const char*>(rec + o::ver), 2) + " " +
                    ut_trimmed(rec + o::proc_name, 30) + " #" + std::to_string(get_le32(rec + o::seq)) + ": " +
                    la_words(get_le32(rec + o::msg_no), {name}) + (stmt.empty() ? "" : " in: ") + stmt);
  });
  pi_sys_tell(lines);
  return INVOC_END;
}

// "ERROR MESSAGE": prints the texts of the ERROR DISPLAY record.
uint32_t error_message(uint8_t*) {
  if (ARB* a = ii_err_dspl_arb(); a != nullptr) {
    FmArbKeep keep(a);
    uint8_t rec[kErrDsplLen];
    if (fp_one_read(a, rec, uint16_t(kErrDsplLen))) {
      a->arb_mod = 0;
      (void)fm_release(a);
      std::string first = ut_trimmed(rec + ERRD_OFF_TEXT, kErrDsplText);
      std::string second = ut_trimmed(rec + ERRD_OFF_TEXT2, kErrDsplText);
      std::vector<std::string> lines{"ERROR: " + first};
      if (!second.empty()) lines.push_back("       " + second);
      pi_sys_tell(lines);
    }
  }
  return INVOC_END;
}

// "WATCH TRIGGER", run when a watched field changed: reports the field
// ENTRY names and ends.
uint32_t watch_trigger(uint8_t*) {
  if (ARB* a = fp_entry_arb()) {
    uint8_t rec[kEntryRecLen];
    if (fp_one_read(a, rec, kEntryRecLen)) {
      pi_sys_tell({"WATCH TRIGGER " + ut_trimmed(rec + DBG_WREC_AP, 3) + " " + ut_trimmed(rec + DBG_WREC_NAME, 22) +
                   " " + std::to_string(get_le16(rec + DBG_WREC_OCC))});
      fp_one_put(a, rec, kEntryRecLen, true, "can't upd ENTRY", "can't add ENTRY");
    }
  }
  return INVOC_END;
}

struct Registry {
  std::map<std::string, PiSysFn> fns;
  // Processes in place of executors, by name (30, blank padded).
  std::map<std::string, PiSysFn> execs;
  Registry() { builtins(); }
  void builtins() {
    fns.clear();
    execs.clear();
    fns[sys_key("0LA", "SHOW CASSERT")] = show_cassert;
    fns[sys_key("0LA", "EM BUILD ERRORS")] = em_build_errors;
    fns[sys_key("0LA", "ERROR MESSAGE")] = error_message;
    // The system processes of the image loop (procrt/fpimg.h).
    fns[sys_key("0LA", "SET ENTRY ATTRIBUTES")] = fp_sys_entry_attributes;
    fns[sys_key("0LA", "HELP")] = fp_sys_help;
    fns[sys_key("0LA", "HELP OPTION")] = fp_sys_help_option;
    fns[sys_key("0AD", "KEATERM (START OF IMAGE)")] = fp_sys_keaterm;
    fns[sys_key("0AD", "KEATERM (AFTER CHILD)")] = fp_sys_keaterm;
    // The modification-log report of the input processor (procrt/ip.h).
    fns[sys_key("0LA", "STANDARD MOD LOG")] = ip_sys_std_mod_log;
    // The edit steps of the query process executor (procrt/qp.h).
    fns[sys_key("0LA", "QSLCT EDIT")] = qp_sys_qslct_edit;
    fns[sys_key("0LA", "QSORT EDIT")] = qp_sys_qsort_edit;
    // The action log of the batch executor (procrt/ap.h).
    fns[sys_key("0LA", "ACTION LOG")] = ap_sys_action_log;
    fns[sys_key("0LA", "CONSTRAIN ALOG ID")] = ap_sys_constrain_alog_id;
    // The debugger's watch trigger (interp/dbg.h).
    fns[sys_key("0LA", "WATCH TRIGGER")] = watch_trigger;
    // The debugger's GUI front end (interp/dbgstmt.h).
    fns[sys_key("0LA", "DEBUG")] = dbg_sys_debug;
    // The debugger's tool processes (interp/dbgstmt.h).
    fns[sys_key("0LA", kDbgWatchFieldProc)] = dbg_sys_watch_field;
    fns[sys_key("0LA", kDbgStackProc)] = dbg_sys_stack;
    // The rest of a show's messages (procrt/moremsgs.h).
    fns[sys_key("0LA", "SHOW MORE MESSAGES")] = pi_sys_show_more_msgs;
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

struct SysRun {
  const PiSysFn* fn;
  uint8_t* invoc;
  uint32_t result;
};

void run_body(void* arg) {
  auto* run = static_cast<SysRun*>(arg);
  run->result = (*run->fn)(run->invoc);
}

}  // namespace

void pi_sys_register(const char* ap, const char* name, PiSysFn fn) {
  std::string k = sys_key(ap, name);
  if (fn)
    registry().fns[k] = std::move(fn);
  else
    registry().fns.erase(k);
}

const PiSysFn* pi_sys_find(const uint8_t* invoc) {
  std::string k(reinterpret_cast<const char*>(invoc + INVOC_AP), 3);
  k.append(reinterpret_cast<const char*>(invoc + INVOC_NAME), 30);
  auto& fns = registry().fns;
  auto it = fns.find(k);
  return it == fns.end() ? nullptr : &it->second;
}

uint32_t pi_sys_run(uint8_t kind, const PiSysFn& fn, uint8_t* invoc) {
  SysRun run{&fn, invoc, 0};
  uint32_t r = MARK(kind, run_body, &run, ut_cleanup);
  if (r == INVOC_OK && run.result != 0) r = run.result;
  return r;
}

void pi_sys_reset() { registry().builtins(); }

void pi_sys_register_exec(const char* name, PiSysFn fn) {
  std::string k = sys_key("", name).substr(3);
  if (fn)
    registry().execs[k] = std::move(fn);
  else
    registry().execs.erase(k);
}

const PiSysFn* pi_sys_find_exec(const uint8_t* invoc) {
  auto& execs = registry().execs;
  if (execs.empty()) return nullptr;
  auto it = execs.find(std::string(reinterpret_cast<const char*>(invoc + INVOC_NAME), 30));
  return it == execs.end() ? nullptr : &it->second;
}

void pi_sys_each(const std::function<void(const char* ap, const char* name)>& fn) {
  for (const auto& entry : registry().fns) fn(entry.first.data(), entry.first.data() + 3);
}

// The longest line a message box takes (la_write_txt's limit).
constexpr size_t kTellWidth = 1024;

void pi_sys_tell(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (com->com_detached == 0 && wm::fe_local_terminal()) {
    size_t width = 1;
    for (const std::string& l : lines) width = std::max(width, l.size());
    uint32_t list = la_create_fi(uint16_t(std::min<size_t>(width, kTellWidth)), com->com_scope_lvl);
    if (list == 0) return;
    for (const std::string& l : lines) la_write_txt(list, "%s", l.c_str());
    uint32_t key = 0;
    la_show_msg(list, &key);
    la_free_fi(list);
    return;
  }
  for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
}
