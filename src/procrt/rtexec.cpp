// The runtime helpers of rtmacros.h that the subsystems own: the entry
// points that run compiled code, the relocation of operands of a compiled
// module (the module's table of 32-bit handles), the runtime trace, and the fillers of editor lines and screen
// blocks. Stateless except for the KIVO_TRACE_0APPS switch, read once per
// session.
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editors/editors.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "formats/formats.h"
#include "procrt/procrt.h"
#include "procrt/internal/pilib.h"
#include "screen/screen.h"
#include "procrt/internal/rtexec_state.h"

using namespace rtexec_state;

namespace rtexec_state {
int g_trace_0apps = -1;  // -1 = not read yet
uint32_t g_line_id = 0;  // the last statement-editor line id given
}  // namespace

// ---------------------------------------------------------------------------
// Running compiled event code

namespace rtexec_state {
constexpr uint16_t kNoCode = 0xFFFF;

void set_code(IiExecBlock* blk, const uint8_t* code) {
  blk->blk = get_le16(code);
  blk->off = get_le16(code + 2);
}
// Word n (4 bytes) of a compiled record.
const uint8_t* word_at(const uint8_t* rec, int n) { return rec + 4 * n; }
}  // namespace

int II_EXEC_ANY(PCB* pcb, uint16_t ep, IiExecBlock* blk) {
  blk->word[0] = blk->word[1] = 0;
  if (blk->blk == kNoCode) {
    ii_exec_no_code(pcb, ep);
    return 0;
  }
  const PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  if (m == nullptr || m->inst_arb == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "NULL inst_arb pointer");
    return 0;
  }
  blk->pcb = pcb;
  blk->ep = ep;
  blk->msgs[0] = m->msgs[0];
  blk->msgs[1] = m->msgs[1];
  blk->unused = 0;
  blk->inst_arb = m->inst_arb;
  blk->refresh = 0;
  blk->entry_pc = nullptr;
  ii_exec(blk);
  if (blk->refresh) dbg_refresh(blk);
  return 1;
}

namespace rtexec_state {
// The code address of each family of event points (null when the event
// point is not one of the family's or has nowhere to read it from).
const uint8_t* proc_code(const PCB* pcb, uint16_t ep) {
  if (pcb == nullptr || pcb->module == nullptr || ep < 1 || ep > 11) return nullptr;
  return pcb->module->ep_code[ep];
}
const uint8_t* frm_code(const PCB* pcb, uint16_t ep) {
  if (pcb == nullptr || pcb->cur_frm == nullptr || ep < 21 || ep > 25) return nullptr;
  return word_at(pcb->cur_frm, 8 + ep);
}
// 41 to 46 the image's event points, 47 its generated TOTAL statements
// (the word after them).
const uint8_t* img_code(const PCB* pcb, uint16_t ep) {
  if (pcb == nullptr || pcb->cur_img == nullptr || ep < 41 || ep > 47) return nullptr;
  return word_at(pcb->cur_img, 1 + ep);
}
const uint8_t* chld_code(const uint8_t* chld, uint16_t ep) {
  if (chld == nullptr || ep < 61 || ep > 62) return nullptr;
  return word_at(chld, ep - 18);
}
int exec_at(PCB* pcb, uint16_t ep, IiExecBlock* blk, const uint8_t* code) {
  if (code == nullptr) return 0;
  set_code(blk, code);
  return II_EXEC_ANY(pcb, ep, blk);
}
}  // namespace

int II_EXEC_PROC(PCB* pcb, uint16_t ep, IiExecBlock* blk) { return exec_at(pcb, ep, blk, proc_code(pcb, ep)); }
int II_EXEC_FRM(PCB* pcb, uint16_t ep, IiExecBlock* blk) { return exec_at(pcb, ep, blk, frm_code(pcb, ep)); }
int II_EXEC_IMG(PCB* pcb, uint16_t ep, IiExecBlock* blk) { return exec_at(pcb, ep, blk, img_code(pcb, ep)); }
int II_EXEC_CHLD(PCB* pcb, const uint8_t* chld, uint16_t ep, IiExecBlock* blk) {
  return exec_at(pcb, ep, blk, chld_code(chld, ep));
}

namespace rtexec_state {
// The family of event point `ep`: 1 to 11 the process's, 61 on the child
// record's, 41 on the current image's, else the current frame's.
const uint8_t* ep_code(const PCB* pcb, uint16_t ep, const uint8_t* chld) {
  if (ep <= 11) return proc_code(pcb, ep);
  if (ep >= 61) return chld_code(chld, ep);
  if (ep >= 41) return img_code(pcb, ep);
  return frm_code(pcb, ep);
}
}  // namespace

int II_EXEC_EP(PCB* pcb, uint16_t ep, const uint8_t* chld, IiExecBlock* blk) {
  return exec_at(pcb, ep, blk, ep_code(pcb, ep, chld));
}

bool II_EP_IDLE(const PCB* pcb, uint16_t ep, const uint8_t* chld) {
  const uint8_t* code = ep_code(pcb, ep, chld);
  return code == nullptr || (get_le16(code) == kNoCode && ii_no_code_idle(pcb, ep));
}

int II_EXEC_MISC(PCB* pcb, uint16_t ep, IiExecBlock* blk, const uint8_t* code) {
  set_code(blk, code);
  return II_EXEC_ANY(pcb, ep, blk);
}

uint8_t HAS_RPT_PROC(const PCB* pcb) {
  const PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  if (m == nullptr || m->rpt_name[0] == ' ') return 0;
  return std::memcmp(m->rpt_name, pcb->invoc + INVOC_NAME, 30) != 0 ||
         std::memcmp(m->rpt_ap, pcb->invoc + INVOC_AP, 3) != 0;
}

// ---------------------------------------------------------------------------
// Relocated operands

namespace rtexec_state {
constexpr uint32_t kComBase = 65000;  // constant references from here on address the common area
constexpr uint16_t kNoArea = 65535;
constexpr uint8_t kAreaCnst = 2;      // area-reference kind that follows the constant rule
constexpr int kCacheNull = 2;         // the cache kind area references ask for

// An internal fault of a relocation service is reported, then the event
// point ends (INVOC_FATAL): a handler never goes on with a null address.


// Registers an address in the module's table and stores the handle over
// the operand.
uint32_t put_handle(PlModule* module, uint8_t* operand, uint8_t* addr) {
  uint32_t h = pl_rloc_table(module)->put(addr);
  if (h == 0 && addr != nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "relocation table of the module full");
    scope_jump(INVOC_FATAL);
  }
  put_le32(operand, h);
  return h;
}

// The address of a constant reference.
uint8_t* cnst_addr(PlModule* module, uint32_t ref) {
  if (ref >= kComBase) {
    if (ref - kComBase >= sizeof(ComArea)) {
      os_fault(KIVO_MODULE, __LINE__, "CNST_RLOC() - reference %u past the common area", unsigned(ref));
      scope_jump(INVOC_FATAL);
    }
    return com_bytes() + (ref - kComBase);
  }
  uint8_t* rec = module != nullptr ? MADDR(module->cnst_arb, ref) : nullptr;
  if (rec == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "CNST_RLOC() - can't read constant %u", unsigned(ref));
    scope_jump(INVOC_FATAL);
  }
  return rec;
}
}  // namespace

HandleTable<uint8_t>* pl_rloc_table(PlModule* module) {
  if (module->rloc == nullptr) module->rloc = new HandleTable<uint8_t>("relocated operand");
  return module->rloc;
}

void pl_rloc_table_free(PlModule* module) {
  ii_call_forget(module);
  delete module->rloc;
  module->rloc = nullptr;
}

uint8_t* pl_rloc_addr(const PlModule* module, const uint8_t* operand) {
  uint32_t h = get_le32(operand);
  if (h == 0) return nullptr;
  uint8_t* p = module != nullptr && module->rloc != nullptr ? module->rloc->get(h) : nullptr;
  if (p == nullptr) {
    if (module == nullptr || module->rloc == nullptr) handle_fault("relocated operand", h);
    scope_jump(INVOC_FATAL);  // the fault is reported; the handler must not run
  }
  return p;
}

uint8_t* pl_inst_addr(ARB* inst_arb, uint16_t block, uint16_t offset) {
  uint8_t* rec = MADDR(inst_arb, block);
  if (rec == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "INST_RLOC() - can't read instruction block %u", unsigned(block));
    scope_jump(INVOC_FATAL);
  }
  // An instruction starts on a word inside the block's usable part (a
  // continuation at its very end at the latest).
  if (offset > kInstBlockUsable || offset % 4 != 0) {
    os_fault(KIVO_MODULE, __LINE__, "INST_RLOC() - offset %u past instruction block %u", unsigned(offset),
             unsigned(block));
    scope_jump(INVOC_FATAL);
  }
  return rec + offset;
}

uint32_t INST_RLOC(uint8_t* operand, PlModule* module) {
  InstAddr a = inst_addr_get(operand);
  return put_handle(module, operand, pl_inst_addr(module->inst_arb, a.block, a.offset));
}

uint32_t CNST_RLOC(PlModule* module, uint8_t* operand) {
  return put_handle(module, operand, cnst_addr(module, get_le32(operand)));
}

uint8_t* pl_cnst_addr(PlModule* module, uint32_t ref) { return cnst_addr(module, ref); }

uint32_t NULL_RLOC(PCB* pcb, uint8_t* operand, uint8_t kind) {
  PlModule* module = pcb->module;
  uint16_t area = get_le16(operand);
  if (area == kNoArea) return put_handle(module, operand, nullptr);
  if (kind == kAreaCnst) return put_handle(module, operand, cnst_addr(module, get_le32(operand)));
  uint8_t* buf = pl_cache_rloc(pcb, area, kCacheNull);
  if (buf == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "NULL_RLOC() - no cached buffer of file %u", unsigned(area));
    scope_jump(INVOC_FATAL);
  }
  return put_handle(module, operand, buf + get_le16(operand + 2));
}

void fm_overlay_em_ira(PCB* pcb) {
  PlModule* m = pcb->module;
  if (m == nullptr || m->ira == nullptr) return;
  for (uint32_t i = 0; i <= m->ira_count; ++i)
    m->ira[i] = pcb->ira_slots != nullptr && i <= pcb->ira_slot_count ? pcb->ira_slots[i] : nullptr;
  m->cur_user = pcb;
}

int TRACE_KIVO(uint32_t event, uint32_t seq, uint32_t msg, PCB* pcb, const void* data) {
  AlogChannel* log = alog_channel(com->com_usage_log);
  bool on = pi_library().trace_is_open() || (log != nullptr && (alog_mask(log) & 0x100u) != 0);
  if (!on) return 0;
  if (g_trace_0apps < 0) g_trace_0apps = std::getenv("KIVO_TRACE_0APPS") != nullptr;
  if (pcb != nullptr && !g_trace_0apps && IS_ZUV_AP(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP))) return 0;
  return pi_library().trace(event, seq, msg, pcb, data);
}

SeLine* NEW_LINE(SeLine** out, const uint8_t* stmt, SeLineList* list) {
  auto* node = static_cast<SeLine*>(mm_alloc(se_pool(), sizeof(SeLine)));
  node->stmt = static_cast<uint8_t*>(mm_alloc(se_pool(), kStmtRecLen));
  std::memcpy(node->stmt, stmt, kStmtRecLen);
  node->id = ++g_line_id;
  ut_list_append(list->head, node, &SeLine::link);
  if (out != nullptr) *out = node;
  return node;
}

void OLD_LINE(SeLine* node, SeLineList* list) {
  if (node == nullptr) return;
  ut_list_remove(list->head, node, &SeLine::link);
  mm_free(node->stmt);
  mm_free(node);
}

void ALP_PREP(uint8_t* item) {
  std::memset(item, 0, wm::kItemSize);
  uint8_t* c = item + wm::item_off::cnv;
  c[cnv_off::type] = kElemAlpha;
  put_le32(c + cnv_off::rows, 1);
  c[cnv_off::alp_one] = 1;
  c[cnv_off::alp_fill] = ' ';
}

void ALPHA_PREP(uint8_t* item) {
  ALP_PREP(item);
  uint8_t* c = item + wm::item_off::cnv;
  SET_BLANK(c + cnv_off::alp_mask, kCnvMaskLen);
  put_le32(c + cnv_off::row_stride, com->com_scr_cols);
}

void SET_ITM(uint8_t* item, uint16_t length, int32_t row, int32_t col) {
  uint8_t* c = item + wm::item_off::cnv;
  put_le16(c + cnv_off::int_len, length);
  put_le32(c + cnv_off::width, length);
  put_le16(c + cnv_off::ext_len, length);
  if (get_le32(c + cnv_off::row_stride) == 0) put_le32(c + cnv_off::row_stride, length);
  put_le32(item + wm::item_off::row, uint32_t(row));
  put_le32(item + wm::item_off::col, uint32_t(col));
}

void CHR_PREP(uint8_t* chr) {
  std::memset(chr, 0, wm::kCallerChrSize);
  put_le32(chr + wm::cchr_off::col, 1);
  put_le32(chr + wm::cchr_off::rows, 1);
}

void SET_CHR(uint8_t* chr, int32_t row, uint16_t length) {
  put_le32(chr + wm::cchr_off::row, uint32_t(row));
  put_le32(chr + wm::cchr_off::cols, length);
}
