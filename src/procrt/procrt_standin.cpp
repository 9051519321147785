// Stand-in for the process runtime.
//
// pi_exec does not run processes yet: it asks a script what result the
// named process ends with. Without a script it tells the operator that the
// process runtime is not built and ends the process normally. Which
// processes exist is scriptable too: pi_exec of any other ends with
// INVOC_NOT_FOUND.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/fmevent.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "foundation/alog.h"
#include "foundation/audit.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/handle.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "foundation/sesrec.h"
#include "foundation/ssunix.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "procrt/showfault.h"
#include "procrt/xlateproc.h"

uint8_t pi_invoc[kInvocSize];

namespace {
PiExecScript g_script;

// TEST SEAM results of the script (see procrt_testseam.h): not codes of any process.
constexpr uint32_t kFaultOnce = 0xFA170001;
constexpr uint32_t kFaultTwice = 0xFA170002;

void fault_now(void*) { raise(SIGSEGV); }

std::string invoc_name_text(const uint8_t* inv) {
  std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

// KIVO_STANDIN_RESULTS: "KIVO_MENU=4,INSTALL=1"; "_" stands for a blank.
bool scripted_result(const std::string& name, uint32_t* result) {
  const char* spec = std::getenv("KIVO_STANDIN_RESULTS");
  if (spec == nullptr) return false;
  std::string s(spec);
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(pos, end - pos);
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      std::string key = item.substr(0, eq);
      for (char& c : key)
        if (c == '_') c = ' ';
      if (key == name) {
        std::string code = item.substr(eq + 1);
        if (code == "fault")
          *result = kFaultOnce;
        else if (code == "fault2")
          *result = kFaultTwice;
        else
          *result = uint32_t(std::strtoul(code.c_str(), nullptr, 10));
        return true;
      }
    }
    pos = end + 1;
  }
  return false;
}

uint32_t default_script(const uint8_t* inv) {
  std::string name = invoc_name_text(inv);
  if (const char* log = std::getenv("KIVO_STANDIN_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%.3s %.2s %u %s\n", reinterpret_cast<const char*>(inv + INVOC_AP),
                   reinterpret_cast<const char*>(inv + INVOC_VER), unsigned(inv[INVOC_TYPE]), name.c_str());
      std::fclose(f);
    }
  }
  uint32_t result;
  bool scripted = scripted_result(name, &result);
  if (name == "SHOW CASSERT") {
    uint8_t block[kSysErrSize];
    rt_get_syserr(block);
    if (!scripted) {
      auto text = [&](int off, int width) {
        std::string t(reinterpret_cast<const char*>(block + off), size_t(width));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
      };
      std::fprintf(stderr, "Kivo System Error (%s:%u) - %s\n", text(SYSERR_MODULE, 20).c_str(),
                   unsigned(get_le32(block + SYSERR_LINE)), text(SYSERR_TEXT, 1024).c_str());
      return INVOC_END;
    }
    put_le32(block + SYSERR_STATUS, result);
    rt_put_syserr(block);
    return INVOC_END;
  }
  if (scripted) return result;
  std::fprintf(stderr, "kivo: the process runtime is not built yet; %.3s/%s was not run\n",
               reinterpret_cast<const char*>(inv + INVOC_AP), name.c_str());
  return INVOC_END;
}

// The names of a "NAME,NAME=code" list, "_" standing for a blank.
void list_names(const char* spec, std::vector<std::string>* out) {
  if (spec == nullptr) return;
  std::string s(spec);
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    std::string key = s.substr(pos, std::min(end, s.find('=', pos)) - pos);
    for (char& c : key)
      if (c == '_') c = ' ';
    if (!key.empty()) out->push_back(key);
    pos = end + 1;
  }
}

bool process_exists(const std::string& name) {
  std::vector<std::string> names;
  const char* procs = std::getenv("KIVO_STANDIN_PROCS");
  const char* results = std::getenv("KIVO_STANDIN_RESULTS");
  if (procs == nullptr && results == nullptr) return true;
  list_names(procs, &names);
  list_names(results, &names);
  names.push_back("SHOW CASSERT");
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

void pi_exec_set_script(PiExecScript script) { g_script = std::move(script); }


int pi_init() {
  com->com_usage_log = alog_handle(alog_init("KIVO_USAGE_LOG", "KIVO_USAGE_BITS", 0x80000005u));
  std::memset(pi_invoc, 0, sizeof pi_invoc);
  invoc_name(pi_invoc, "", "00", PT_MENU, "", 'k');
  pi_invoc[INVOC_KIND] = 2;  // DET
  return 1;
}

void pi_exec(uint8_t* invoc) {
  uint8_t invoker[kInvocSize];
  std::memcpy(invoker, os_invoc(), kInvocSize);
  if (!process_exists(invoc_name_text(invoc))) {
    invoc_set_result(invoc, INVOC_NOT_FOUND);
    return;
  }
  os_err_set_invoc(invoc);
  uint32_t r = g_script ? g_script(invoc) : default_script(invoc);
  if (r == kFaultOnce || r == kFaultTwice) {
    bool twice = r == kFaultTwice;
    r = MARK(MARK_PLAIN, fault_now, nullptr, nullptr);
    if (twice) r = MARK(MARK_PLAIN, fault_now, nullptr, nullptr);  // not re-armed: aborts
  }
  os_err_set_invoc(invoker);
  invoc_set_result(invoc, r);
  if (r == INVOC_CHAIN || r == INVOC_END_SESSION || r == INVOC_LOGOUT || r == INVOC_UNWIND) scope_jump(r);
}

int fp_init() { return 1; }
int mp_init() { return 1; }
int ip_init() { return 1; }
int ap_init() { return 1; }
int qp_init() { return 1; }
void pb_clr_scope(uint32_t) {}

namespace {
// The query streams of a level end after its windows, before its files.
[[maybe_unused]] const bool pb_hooks_registered = (scope_on_clear(SCOPE_CLEAR_QUERIES, pb_clr_scope), true);
}  // namespace
int pb_init() { return 1; }
int pi_hook_proc(void*, int, const uint8_t*) { return 1; }


int pb_attach(ARB*, STRM*, FAD*) { return 0; }
namespace {
// A browse stream attaches through the process runtime.
[[maybe_unused]] const bool fm_hooks_registered = (fm_on_browse_attach(pb_attach), true);
// The browse driver starts with the file manager's registry.
[[maybe_unused]] const bool fms_browse_registered = (fms_on_browse_start(pb_init), true);
// Record translation runs the process "TRANSLATE FIELD".
[[maybe_unused]] const bool fm_xlate_registered = (fm_on_xlate_proc(fm_xlate_proc()), true);
// A ready session's fault is shown by "SHOW CASSERT".
[[maybe_unused]] const bool os_fault_registered = (os_on_fault_show(pi_show_fault), true);
// A file's event module runs compiled code.
[[maybe_unused]] const bool fm_events_registered = (fm_on_events(fm_event_module()), true);
}  // namespace

// Record areas of a process's data: the stand-in has none of its own; the
// test seam names them.
namespace {
PiRecScript g_records;
}  // namespace
void pi_standin_set_rec_areas(PiRecScript script) { g_records = std::move(script); }
uint8_t* pi_standin_rec(PCB* pcb, const char* ap, const char* name) {
  return g_records ? g_records(pcb, ap, name) : nullptr;
}

// Modules of the stand-in loader have no compiled files: the test seam
// answers for their cached value buffers (pl_cache_rloc asks it).
namespace {
PlCacheScript g_cache;
}  // namespace

void pl_standin_set_cache(PlCacheScript script) { g_cache = std::move(script); }

uint8_t* pl_standin_cache(PCB* pcb, uint16_t cfi_key, int kind) { return g_cache ? g_cache(pcb, cfi_key, kind) : nullptr; }

// The invocation core's services until it is built: no PCB is known by a
// handle, families own nothing.
PCB* pi_invoker(const PCB*) { return nullptr; }
uint32_t pi_pcb_handle(PCB*) { return 0; }
void discard_family(uint32_t, int) {}
