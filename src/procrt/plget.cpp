// The loader's front door (plget.h): pl_init, pl_get and the memory report
// of the cached modules.
//
// Invariants:
// - pl_get reads the process record before anything else: an idle cached
//   module is verified against it, a missing one ends the look-up.
// - A module leaves pl_get relocated and in the cache, with one reference
//   for the PCB, or not at all (the PCB's module slot is then null).
#include "procrt/internal/plget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plres.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgCompiling = 300560;
constexpr uint32_t kMsgCompilingSaving = 300570;
constexpr int kDprocDesc = 39;  // PROCESS: the description the notice shows

// What pl_init starts: the loader's pool (the resource cache and its
// trace are procrt/plres.h's).
MmPool* g_pl_pool = nullptr;

bool is_name(const uint8_t* field, const char* text) {
  size_t n = std::strlen(text);
  return std::memcmp(field, text, n) == 0 && ut_is_blank(field + n, 30 - n);
}

// A module the PCB no longer holds: freed, the slot cleared.
void drop_module(PCB* pcb) {
  if (pcb->module == nullptr) return;
  if (pcb->module->em != nullptr) {
    pl_rloc_free(pcb->module);
    put_le32(pcb->module->em + EM_REFS, 0);
    pl_free(pcb->module->em, 1);
  }
  delete pcb->module;
  pcb->module = nullptr;
}

// Writes a build notice's text into its window: the message centred with
// the process's description (its name when that is blank) and the name of
// its type.
void notice_text(wm::Twnd* wnd, uint32_t msg, const uint8_t* dproc) {
  const ComArea& c = *com;
  std::string line(c.com_scr_cols > 0 ? size_t(c.com_scr_cols) : size_t(80), ' ');
  UtBuf out{uint16_t(line.size()), line.data()};
  const uint8_t* desc = ut_is_blank(dproc + kDprocDesc, 30) ? dproc + 1 : dproc + kDprocDesc;
  UtDesc what{30, reinterpret_cast<const char*>(desc)};
  std::string_view type = dproc[0] < kProcTypes ? com_text_view(c.com_proc_type_nam[dproc[0]]) : std::string_view();
  UtDesc type_name{uint16_t(type.size()), type.data()};
  la_center(5, &out, msg, static_cast<uint16_t*>(nullptr), &what, &type_name);
  wm::wm_write_reg(wnd, line.c_str(), nullptr, nullptr);
  WmShowInfo show{};  // paints only
  wm_show(&show, nullptr);
}

// Opens the build notice: a one-row window across the screen on the
// session's current surface. Its window, or null when there is no surface
// or the window could not be attached.
wm::Twnd* notice_open(uint32_t msg, const uint8_t* dproc) {
  if (com->com_cur_srf == 0) return nullptr;  // no screen to show it on
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 1, int32_t(com->com_scr_cols), 0);
  wm::Twnd* wnd = wm::WM_ATTACH(&def, wm::srf_handles().get(com->com_cur_srf), com->com_scope_lvl);
  if (wnd == nullptr) {
    os_fault(kModule, __LINE__, "build_em() - wm_attach failed");
    return nullptr;
  }
  notice_text(wnd, msg, dproc);
  return wnd;
}

// A notice shown while a module compiles; once the compile succeeded and
// the module is being saved, it says so.
struct Notice {
  wm::Twnd* wnd;
  const uint8_t* dproc;
};
void notice_saving(void* arg) {
  auto* n = static_cast<Notice*>(arg);
  if (n->wnd != nullptr) notice_text(n->wnd, kMsgCompilingSaving, n->dproc);
}

// The screen is shown once before the first notice of the session.
void first_show() {
  if (os_ready == 1) return;
  WmShowInfo show{};
  wm_show(&show, nullptr);
  os_ready = 1;
}

}  // namespace

int pl_init() {
  create_res_cache();  // with the KIVO_PL_LOG trace
  if (g_pl_pool == nullptr) g_pl_pool = mm_create_pool(" PL_POOL   ", com->com_gbl_scope, 0);
  pl_vfy_trace("%s", "");  // opens the verification trace
  return 1;
}

int read_dproc(uint8_t* dproc, const char* ap, const char* ver, uint8_t type, const uint8_t* name) {
  return pi_get_dproc(dproc, ap, ver, type, name);
}

int get_dproc(PCB* pcb, uint8_t* dproc, int report) {
  const uint8_t* inv = pcb->invoc;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, inv + INVOC_AP, 3);
  std::memcpy(ver, inv + INVOC_VER, 2);
  if (read_dproc(dproc, ap, ver, inv[INVOC_TYPE], inv + INVOC_NAME)) return 1;
  pcb->result = kMsgNoProcess;
  // A file's event process may be missing: its file just has none.
  if ((report & kPlRaise) != 0 && inv[INVOC_TYPE] != PT_FILE) pi_fi_err(pcb, nullptr, kMsgNoProcess, FI_NOF);
  return 0;
}

int pl_get(PCB* pcb, int report) {
  if (pcb == nullptr) {
    os_fault(kModule, __LINE__, "pl_get() - got a NULL pcb pointer");
    return 0;
  }
  // The compile-error list shows in a language of its own.
  if (std::memcmp(pcb->invoc + INVOC_AP, "0LA", 3) == 0 && is_name(pcb->invoc + INVOC_NAME, "EM BUILD ERRORS")) {
    std::memcpy(pcb->lang, "RRR", 3);
    if (pcb->module != nullptr && pcb->module->em != nullptr) std::memcpy(pcb->module->em + EM_LANG, "RRR", 3);
  }
  uint8_t dproc[kDprocSize];
  if (!get_dproc(pcb, dproc, report)) return 0;
  if (cache_get(pcb, dproc, 1)) {
    pcb->result = kPlCacheHit;
    return 1;
  }

  // A process of "0SA" that is never saved builds without a notice.
  const bool keep = dproc[kDprocSaveFlag] != '0';
  const bool notice = keep || std::memcmp(pcb->invoc + INVOC_AP, "0SA", 3) != 0;
  first_show();

  pcb->module = new PlModule{};
  bool ok = false;
  uint8_t* em = nullptr;
  if (keep && load_em(dproc, pcb, &em)) {
    pl_module_of(pcb->module, em);
    ok = pl_rloc(pcb) != 0;
  } else {
    // The compile saves the module by the policy and relocates it; the
    // notice says which it is doing.
    Notice n{notice ? notice_open(kMsgCompiling, dproc) : nullptr, dproc};
    const uint32_t wnd = n.wnd != nullptr ? n.wnd->handle : 0;
    ok = build_em(dproc, pcb, report, notice_saving, &n) != 0;
    if (wnd != 0) {
      // The compile's scope may have taken the window already.
      if (wm::wnd_handles().valid(wnd)) wm::wm_detach(wm::wnd_handles().get(wnd), true);
      WmShowInfo show{};  // repaints what the notice covered
      wm_show(&show, nullptr);
    }
  }
  if (!ok) {
    drop_module(pcb);
    return 0;
  }
  FDB failed{};
  if (!cache_put(pcb, &failed)) {
    drop_module(pcb);
    if ((report & kPlRaise) != 0 && pcb->result == kMsgNoProtoRec)
      pi_fi_err(pcb, &failed, kMsgNoProtoRec, failed.fdb_stat);
    return 0;
  }
  return 1;
}

ARB* pl_em_images(const PCB* pcb) {
  if (pcb == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) return nullptr;
  return emrec_arb(pcb->module->em, em_handle_off(EMS_CIMG));
}

