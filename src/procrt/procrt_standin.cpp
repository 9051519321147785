// Stand-ins for the parts of the process runtime that are not built. Which
// processes exist is scriptable: pl_get attaches a module only to those.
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
#include "procrt/piexec.h"
#include "procrt/procrt_testseam.h"
#include "procrt/showfault.h"
#include "procrt/xlateproc.h"

namespace {
std::string invoc_name_text(const uint8_t* inv) {
  std::string n(reinterpret_cast<const char*>(inv + INVOC_NAME), 30);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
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

bool g_procs_set = false;
std::vector<std::string> g_procs;

bool process_exists(const std::string& name) {
  std::vector<std::string> names;
  if (g_procs_set) {
    names = g_procs;
  } else {
    const char* procs = std::getenv("KIVO_STANDIN_PROCS");
    if (procs == nullptr) return true;
    list_names(procs, &names);
  }
  return std::find(names.begin(), names.end(), name) != names.end();
}

// True when the process-existence rule was configured (a set, or either
// variable); pl_get then follows it.
bool procs_configured() {
  return g_procs_set || std::getenv("KIVO_STANDIN_PROCS") != nullptr;
}
}  // namespace

void pl_standin_set_procs(const std::vector<std::string>* names) {
  g_procs_set = names != nullptr;
  g_procs = names ? *names : std::vector<std::string>{};
}


int pl_init() { return 1; }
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
void pl_dump(std::FILE*) {}  // the stand-in caches no modules

namespace {
// The memory dumps name the process now running and list the modules.
[[maybe_unused]] const bool pl_dump_registered = (mm_on_dump({pi_invoc, pl_dump}), true);
}  // namespace
int pb_init() { return 1; }
int pi_hook_proc(void*, int, const uint8_t*) { return 1; }

// Compiled modules of the stand-in loader: one per process name, kept for
// the session, with the event points the test seam names.
namespace {
PlModuleScript g_modules;
std::vector<std::pair<std::string, std::unique_ptr<PlModule>>> g_loaded;
}  // namespace

void pl_standin_set_modules(PlModuleScript script) { g_modules = std::move(script); }

int pl_get(PCB* pcb, int) {
  uint32_t eps = 0;
  if (g_modules) {
    eps = g_modules(pcb->invoc);
  } else if (procs_configured() && process_exists(invoc_name_text(pcb->invoc))) {
    eps = 0x100;  // a module without code in any event point
  }
  if (eps == 0) return 0;
  std::string key(reinterpret_cast<const char*>(pcb->invoc), INVOC_NAME + 30);
  for (auto& [name, m] : g_loaded)
    if (name == key) {
      pcb->module = m.get();
      return 1;
    }
  auto m = std::make_unique<PlModule>();
  for (int i = 0; i < 8; ++i) m->ep_entry[i] = (eps >> i) & 1 ? uint16_t(i) : 65535;
  for (auto& code : m->ep_code) put_le32(code, 0xFFFFu);  // no compiled code
  std::memset(m->rpt_ap, ' ', sizeof m->rpt_ap);
  std::memset(m->rpt_name, ' ', sizeof m->rpt_name);
  pcb->module = m.get();
  g_loaded.emplace_back(key, std::move(m));
  return 1;
}

ARB* pl_em_images(const PCB*) { return nullptr; }  // stand-in modules have no images

uint32_t pi_shr_data(PCB*, uint32_t, uint32_t) { return 1; }
int pi_open_fi(PCB*) { return 1; }
void pi_free_data(PCB*, int) {}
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
uint8_t* pi_find_rec(PCB* pcb, const char* ap, const char* name) {
  return g_records ? g_records(pcb, ap, name) : nullptr;
}

// Modules of the stand-in loader have no compiled files: the test seam
// answers for their cached value buffers (pl_cache_rloc asks it).
namespace {
PlCacheScript g_cache;
}  // namespace

void pl_standin_set_cache(PlCacheScript script) { g_cache = std::move(script); }

uint8_t* pl_standin_cache(PCB* pcb, uint16_t cfi_key, int kind) { return g_cache ? g_cache(pcb, cfi_key, kind) : nullptr; }

// Nothing receives arguments yet, so a restore list holds nothing to put back.
void pi_process_restores(PCB*, PiRestore** list) {
  list[0] = nullptr;
  list[1] = nullptr;
}

// Rights are not kept yet: every right is granted.
int pi_chk_priv(PCB*, const uint8_t*, const char*, int, const char*) { return 1; }
void pi_fi_err(PCB*, FDB*, uint32_t, uint32_t) { scope_jump(INVOC_CANCEL); }
void bld_rng(PCB*) {}
void save_rwdgt_records(PCB*, RwdgtSave* save) { *save = RwdgtSave{}; }
void restore_rwdgt_records(PCB*, RwdgtSave*) {}
int pi_shr_srf(const uint8_t* invoc) { return std::memcmp(invoc + INVOC_SRF_CODE, "$*$*", 4) == 0; }
void pi_upd_stat(PCB*) {}
