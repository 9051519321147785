// The runtime helpers of rtmacros.h that the subsystems own: the entry
// points that run compiled code, the relocation of constants of a compiled
// module, the runtime trace, and the fillers of editor lines and screen
// blocks. Stateless except for the KIVO_TRACE_0APPS switch, read once per
// session.
#include "filemgr/rtmacros.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editors/editors.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmint.h"
#include "foundation/alog.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/mm.h"
#include "foundation/os.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"

namespace {
int g_trace_0apps = -1;  // -1 = not read yet
}  // namespace

// ---------------------------------------------------------------------------
// Running compiled event code

namespace {
constexpr uint16_t kNoCode = 0xFFFF;

// A code reference is four bytes, two little-endian halves: the block, then the offset.
void set_code(IiExecBlock* blk, const uint8_t* code) {
  blk->blk = get_le16(code);
  blk->off = get_le16(code + 2);
}
// Word n (4 bytes) of a compiled record.
const uint8_t* word_at(const uint8_t* rec, int n) { return rec + 4 * n; }
}  // namespace

// The caller sets blk->blk and blk->off first; the other II_EXEC_ functions do so through
// set_code. The result tells whether code was run, not what it answered: that is left in blk,
// whose two words are cleared up front so that they read 0 when nothing runs.
int II_EXEC_ANY(PCB* pcb, uint16_t ep, IiExecBlock* blk) {
  blk->word[0] = blk->word[1] = 0;
  // Tested before the module, so an entry point without code returns quietly even when pcb is
  // null.
  if (blk->blk == kNoCode) return 0;
  const PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  if (m == nullptr || m->inst_arb == nullptr) {
    os_fault("MACROS.C", __LINE__, "NULL inst_arb pointer");
    return 0;
  }
  blk->pcb = pcb;
  blk->ep = ep;
  blk->msgs[0] = m->msgs[0];
  blk->msgs[1] = m->msgs[1];
  blk->unused = 0;
  blk->inst_arb = m->inst_arb;
  // Cleared before the run, so that a flag left from an earlier use of blk can't trigger the
  // refresh.
  blk->refresh = 0;
  ii_exec(blk);
  if (blk->refresh) dbg_refresh(blk);
  return 1;
}

int II_EXEC_PROC(PCB* pcb, uint16_t ep, IiExecBlock* blk) {
  if (pcb == nullptr || pcb->module == nullptr || ep < 1 || ep > 11) return 0;
  set_code(blk, pcb->module->ep_code[ep]);
  return II_EXEC_ANY(pcb, ep, blk);
}

int II_EXEC_FRM(PCB* pcb, uint16_t ep, IiExecBlock* blk) {
  if (pcb == nullptr || pcb->cur_frm == nullptr || ep < 21 || ep > 25) return 0;
  // Entry points 21 to 25 lie in words 29 to 33 of the frame record; 21 is at byte 4 * 29 = 116.
  set_code(blk, word_at(pcb->cur_frm, 8 + ep));
  return II_EXEC_ANY(pcb, ep, blk);
}

int II_EXEC_IMG(PCB* pcb, uint16_t ep, IiExecBlock* blk) {
  if (pcb == nullptr || pcb->cur_img == nullptr || ep < 41 || ep > 44) return 0;
  // Entry point 41 is word 42, at byte 168.
  set_code(blk, word_at(pcb->cur_img, 1 + ep));
  return II_EXEC_ANY(pcb, ep, blk);
}

int II_EXEC_CHLD(PCB* pcb, const uint8_t* chld, uint16_t ep, IiExecBlock* blk) {
  if (chld == nullptr || ep < 61 || ep > 62) return 0;
  // Entry points 61 and 62 are words 43 and 44, at bytes 172 and 176. A null pcb is left to
  // II_EXEC_ANY to catch.
  set_code(blk, word_at(chld, ep - 18));
  return II_EXEC_ANY(pcb, ep, blk);
}

int II_EXEC_MISC(PCB* pcb, uint16_t ep, IiExecBlock* blk, const uint8_t* code) {
  set_code(blk, code);
  return II_EXEC_ANY(pcb, ep, blk);
}

// A leading blank in rpt_name means there is none. A name and application both equal to those of
// the invocation also give 0, so 1 means a different process.
uint8_t HAS_RPT_PROC(const PCB* pcb) {
  const PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  if (m == nullptr || m->rpt_name[0] == ' ') return 0;
  return std::memcmp(m->rpt_name, pcb->invoc + INVOC_NAME, 30) != 0 ||
         std::memcmp(m->rpt_ap, pcb->invoc + INVOC_AP, 3) != 0;
}

// A reference below 65000 is a record number in the module's constants table, where 0 yields null
// through MADDR; from 65000 on it is a byte offset into the common area, so 65010 is byte 10 of
// com. The bound check covers only the first byte, not the length of the constant.
uint8_t* CNST_RLOC(const PlModule* module, const uint8_t* operand) {
  constexpr uint32_t kComBase = 65000;
  uint32_t ref = get_le32(operand);
  if (ref < kComBase) return module != nullptr ? MADDR(module->cnst_arb, ref) : nullptr;
  if (ref - kComBase >= sizeof(ComArea)) {
    os_fault("MACROS.C", __LINE__, "CNST_RLOC() - reference %u past the common area", unsigned(ref));
    return nullptr;
  }
  return reinterpret_cast<uint8_t*>(com) + (ref - kComBase);
}

int TRACE_KIVO(uint32_t event, uint32_t a, uint32_t b, const uint8_t* identity, uint32_t c) {
  AlogChannel* log = alog_channel(com->com_usage_log);
  bool on = rt_trace_is_open() || (log != nullptr && (alog_mask(log) & 0x100u) != 0);
  if (!on) return 0;
  // Only the variable's presence counts, so even a value of "0" switches it on. The answer is kept
  // until rtmacros_reset_for_tests.
  if (g_trace_0apps < 0) g_trace_0apps = std::getenv("KIVO_TRACE_0APPS") != nullptr;
  if (identity != nullptr && !g_trace_0apps && IS_ZUV_AP(reinterpret_cast<const char*>(identity))) return 0;
  return rt_trace(event, a, b, identity, c);
}

void rtmacros_reset_for_tests() { g_trace_0apps = -1; }

// The statement is copied, so the caller may reuse its buffer, which must hold at least
// kStmtRecLen bytes. OLD_LINE releases both allocations.
SeLine* NEW_LINE(SeLine** out, const uint8_t* stmt, SeLineList* list) {
  auto* node = static_cast<SeLine*>(mm_alloc(se_pool(), sizeof(SeLine)));
  node->stmt = static_cast<uint8_t*>(mm_alloc(se_pool(), kStmtRecLen));
  std::memcpy(node->stmt, stmt, kStmtRecLen);
  list_append(list->head, node, &SeLine::link);
  if (out != nullptr) *out = node;
  return node;
}

void OLD_LINE(SeLine* node, SeLineList* list) {
  if (node == nullptr) return;
  // Unlinked first because the link is inside the node; stmt is freed before the node that holds
  // its pointer.
  list_remove(list->head, node, &SeLine::link);
  mm_free(node->stmt);
  mm_free(node);
}

void ALP_PREP(WmItem* item) {
  *item = WmItem{};
  item->rows = item->occurs = item->per_row = 1;
  item->visible = item->enabled = 1;
  item->fill = ' ';
}

void ALPHA_PREP(WmItem* item) {
  // Has to come first, since it resets the whole item and would wipe the mask and width set below.
  ALP_PREP(item);
  SET_BLANK(item->mask, sizeof item->mask);
  item->width = uint16_t(com->com_scr_cols);
}

// Call after ALP_PREP or ALPHA_PREP, which would clear these fields again.
void SET_ITM(WmItem* item, uint16_t length, int32_t a, int32_t b) {
  item->len = item->disp_len = length;
  item->pos_a = a;
  item->pos_b = b;
}

void CHR_PREP(WmChr* chr) {
  *chr = WmChr{};
  chr->count = 1;
}

void SET_CHR(WmChr* chr, const char* text, uint16_t length) {
  chr->text = chr->shown = text;
  // The length is stored as given, not measured from the text.
  chr->len = length;
}

// The whole definition is reset and both pairs of sizes start out equal, so a caller that wants
// them to differ changes them afterwards.
void INIT_WND(WmWndDef* def, int16_t a, int16_t b, int16_t c, int16_t d, uint8_t option) {
  *def = WmWndDef{};
  def->row = a;
  def->col = b;
  def->rows = def->vrows = c;
  def->cols = def->vcols = d;
  def->opt = option;
}

uint32_t WM_ATTACH(WmWndDef* def, uint32_t surface, uint32_t level) {
  // def->wnd is read only after success, so a handle left in def from before is not returned on
  // failure.
  return wm_attach(def, surface, level) ? def->wnd : 0;
}

uint32_t WM_CREATE_SRF(WmSrfDef* def, uint32_t level) { return wm_create_srf(def, level) ? def->srf : 0; }
