// Stand-ins for the parts of the process runtime that are not built.
#include <cstdint>
#include <cstring>
#include <utility>

#include "filemgr/fmevent.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "procrt/showfault.h"
#include "procrt/xlateproc.h"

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

// Modules without a header (made by hand in tests) have no compiled files:
// the test seam answers for their cached value buffers (pl_cache_rloc asks
// it).
namespace {
PlCacheScript g_cache;
}  // namespace

void pl_standin_set_cache(PlCacheScript script) { g_cache = std::move(script); }

uint8_t* pl_standin_cache(PCB* pcb, uint16_t cfi_key, int kind) { return g_cache ? g_cache(pcb, cfi_key, kind) : nullptr; }

// Rights are not kept yet: every right is granted unless a test script
// decides.
namespace {
PiPrivScript g_priv;
}  // namespace
void pi_standin_set_priv(PiPrivScript script) { g_priv = std::move(script); }
int pi_chk_priv(PCB* pcb, const uint8_t*, const char*, int, const char* right) {
  return g_priv ? g_priv(pcb, right) : 1;
}

// ---------------------------------------------------------------- the frame processor, until it is built
// The least of procrt/fp.h and procrt/fpchld.h the image loop calls: the
// frame's first image, its region slot, event points run in place, no
// data look-ups, every option accepted, option children looked up by
// option number and run through pi_exec, the fixed invocation records of
// the system processes, and the session files a test hands over
// (procrt_testseam.h). The frame processor's own modules replace this block.
#include "compiler/emfmt.h"
#include "compiler/pcem.h"
#include "filemgr/rtmacros.h"
#include "foundation/com.h"
#include "screen/screen.h"
#include "interp/interp.h"
#include "procrt/fp.h"
#include "procrt/fpchld.h"
#include "procrt/pidata.h"
#include "procrt/plem.h"

namespace {
struct FpStandin {
  ARB* entry = nullptr;
  ARB* help = nullptr;
  ARB* helpopt = nullptr;
  uint8_t invoc[kFpInvocCount][kInvocSize] = {};
  bool named = false;
  FpSwitches sw{};
};
FpStandin g_fp;
uint8_t* fp_standin_invoc(int which) {
  if (!g_fp.named) {
    static const char* const names[kFpInvocCount] = {"SET ENTRY ATTRIBUTES", "SELECT ACCESS PATH", "HELP",
                                                     "HELP OPTION", "SCAN", "KEATERM (START OF IMAGE)",
                                                     "KEATERM (AFTER CHILD)"};
    for (int i = 0; i < kFpInvocCount; ++i) {
      std::memcpy(g_fp.invoc[i], pi_invoc, kInvocSize);
      bool kea = i >= FP_INV_KEA_SOI;
      invoc_name(g_fp.invoc[i], kea ? "0AD" : "0LA", "00", i == FP_INV_SCAN || kea ? PT_SUBR : PT_INPUT, names[i],
                 'k');
      g_fp.invoc[i][INVOC_KIND] = kea ? INVOC_TYPE_DET : INVOC_TYPE_SUB;
    }
    g_fp.named = true;
  }
  return g_fp.invoc[which];
}
}  // namespace

void fp_standin_set_files(ARB* entry, ARB* help, ARB* helpopt) {
  g_fp.entry = entry;
  g_fp.help = help;
  g_fp.helpopt = helpopt;
}
void fp_standin_set_switches(const FpSwitches& sw) { g_fp.sw = sw; }
void fp_standin_reset() { g_fp = FpStandin{}; }

size_t fp_entry_put_paths(uint8_t* rec, const char* names, const uint8_t* keynos, size_t count, bool query) {
  std::memset(rec + ENTRY_PATHS, ' ', kEntryPathArea);
  size_t most = query ? kEntryPathMax - 1 : kEntryPathMax;
  if (count > most) count = most;
  std::memcpy(rec + ENTRY_PATHS, names, count * kEntryPathLen);
  std::memcpy(rec + ENTRY_KEYNOS, keynos, count);
  if (query) put_text(rec + ENTRY_PATHS + count * kEntryPathLen, kEntryPathLen, "Query");
  return count;
}
uint8_t* fp_invoc(FpInvoc which) { return fp_standin_invoc(which); }
const uint8_t* fp_keaterm_db() { return reinterpret_cast<const uint8_t*>("   "); }
bool fp_keaterm_on() { return false; }
const FpSwitches& fp_switches() { return g_fp.sw; }
std::FILE* fp_wdgt_log() { return nullptr; }
ARB* fp_entry_arb() { return g_fp.entry; }
ARB* fp_help_arb() { return g_fp.help; }
ARB* fp_helpopt_arb() { return g_fp.helpopt; }
const uint8_t* fp_get_cimg(PCB* pcb) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if (em == nullptr || pcb->cur_frm == nullptr) return nullptr;
  uint16_t first = get_le16(pcb->cur_frm + CFRM_IMG_FIRST);
  for (const PlRec& r : pl_sub_records(pc_em_arb(em, em_handle_off(EMS_CIMG))))
    if (get_le32(r.p + CIMG_SEQ) == first) return pcb->cur_img = r.p;
  return nullptr;
}
uint32_t* fp_get_reg(PCB* pcb, int) {
  if (pcb->cur_frm == nullptr || pcb->cur_img == nullptr || pcb->img_tbl == nullptr) return nullptr;
  uint32_t seq = get_le32(pcb->cur_img + CIMG_SEQ);
  return seq != 0 && seq <= pcb->img_cnt ? &pcb->img_tbl[seq].region : nullptr;
}
int fp_dlu_exec(PCB*, int, int*) { return 0; }
ARB* fp_find_dropinfo_arb(PCB*) { return nullptr; }
ARB* fp_find_dropprop_arb(PCB*) { return nullptr; }
uint32_t fp_run_ep(PCB* pcb, uint8_t ep, const uint8_t* chld) {
  IiExecBlock blk{};
  int ran = ep >= 41 && ep <= 44   ? II_EXEC_IMG(pcb, ep, &blk)
            : ep >= 21 && ep <= 25 ? II_EXEC_FRM(pcb, ep, &blk)
                                   : II_EXEC_CHLD(pcb, chld, ep, &blk);
  return ran ? 1 : 0;
}
int ip_attach(PCB* pcb, uint32_t* region, const uint8_t* cimg) {
  WmWndDef def{};
  def.row = int16_t(get_le32(cimg + CIMG_POS));
  def.col = int16_t(get_le32(cimg + CIMG_POS + 4));
  def.rows = def.vrows = int16_t(get_le32(cimg + CIMG_POS + 8));
  def.cols = def.vcols = int16_t(get_le32(cimg + CIMG_POS + 12));
  if (!wm_attach(&def, pcb->show_srf[1], com->com_gbl_scope)) return 0;
  *region = def.wnd;
  return 1;
}
void fp_fill_rwdgt(PCB*, const uint8_t*) {}
void fp_use_rwdgt(PCB*, const uint8_t*) {}
int invoc_chld(PCB* pcb, const uint8_t* chld, int* invoked) {
  uint8_t inv[kInvocSize];
  std::memcpy(inv, chld + CCHLD_INVOC, kInvocSize);
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
  pi_exec(inv);
  if (invoked != nullptr) *invoked = 1;
  return 1;
}
const uint8_t* get_opt_cchld(PCB* pcb, const uint8_t* cimg, uint16_t option) {
  if (pcb->chld_tbl == nullptr || cimg == nullptr) return nullptr;
  for (uint16_t i = 1; i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = pcb->chld_tbl[i].chld;
    if (c != nullptr && get_le32(c + CCHLD_IMG_SEQ) == get_le32(cimg + CIMG_SEQ) && get_le32(c + CCHLD_NO) == option)
      return c;
  }
  return nullptr;
}
int was_chld_corrupt(uint8_t* invoc, PCB*) { return invoc_result(invoc) == INVOC_FATAL ? 1 : 0; }
int verify_opt(PCB*, uint32_t*) { return 1; }
