// Child invocation and option acceptance (frames/internal/fpchld.h). A child is
// a CCHLD record of the module (formats/internal/emfmt.h) with a whole invocation
// record inside; the PCB's child table holds them by child sequence.
//
// Keeps: the PCB's current child is set only while a child is being
// invoked; NEXT CHILD ID leaves every completed invocation as "+   " or
// "-   " unless the child's own code named another child; a veto through
// INCLUDE CHILDREN is consumed (reset to '1') by the walk that saw it.
#include "frames/internal/fpchld.h"

#include <cstring>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "session/la.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "frames/internal/fp.h"
#include "procrt/procrt.h"


namespace {

constexpr uint32_t kMsgModeRefused = 300590;
constexpr uint32_t kMsgNoChild = 100830;    // a design error: the frame names a child it lacks
// The trace events of a child's invocation.
constexpr uint32_t kTraceOptChild = 1028;
constexpr uint32_t kTraceAutoChild = 1029;
constexpr const char* kForward = "+   ";
constexpr const char* kBackward = "-   ";
// The mode a child starts in (its invocation record's byte 64; 0 and 255:
// the parent's MODE).
constexpr int kChldStartMode = CCHLD_C113;

uint8_t* opt_rec(const PCB* pcb) { return pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size); }
uint8_t pdf_byte(const PCB* pcb, uint32_t area, int off) {
  const uint8_t* r = pi_pdf_rec(pcb, area, uint32_t(off) + 1);
  return r != nullptr ? r[off] : 0;
}
void set_opt_text(const PCB* pcb, int off, const char* text, size_t len) {
  if (uint8_t* r = opt_rec(pcb)) put_text(r + off, len, text);
}
bool next_child_is(const PCB* pcb, const char* id) {
  const uint8_t* r = opt_rec(pcb);
  return r != nullptr && std::memcmp(r + kPdf7NextChild, id, 4) == 0;
}
bool include_children_vetoed(const PCB* pcb) {
  const uint8_t* r = opt_rec(pcb);
  return r != nullptr && r[kPdf7InclChld] == '0';
}
void reset_include_children(const PCB* pcb) {
  if (uint8_t* r = opt_rec(pcb)) r[kPdf7InclChld] = '1';
}

bool has_code(const uint8_t* entry) { return get_le16(entry) != 0xFFFF; }

// Ends the parent process with `code` through the scope stack.
[[noreturn]] void end_parent(PCB* pcb, uint32_t code) {
  invoc_set_result(pcb->invoc, code);
  scope_jump(code);
}

bool is_blank(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

const uint8_t* child_by_seq(const PCB* pcb, uint32_t seq) {
  return seq != 0 && seq <= pcb->chld_cnt && pcb->chld_tbl != nullptr ? pcb->chld_tbl[seq].chld : nullptr;
}

// Key 3 of the child records: an automatic child of the frame by its id.
const uint8_t* child_by_id(const PCB* pcb, uint32_t frm_seq, const uint8_t* id) {
  for (uint32_t i = 1; i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = child_by_seq(pcb, i);
    if (c != nullptr && get_le32(c + CCHLD_FRM_SEQ) == frm_seq && get_le32(c + CCHLD_IMG_SEQ) == 0 &&
        std::memcmp(c + CCHLD_SURFACE, id, 4) == 0)
      return c;
  }
  return nullptr;
}

// What a child's result does to its parent.
void act_on_result(PCB* pcb, const uint8_t* chld, uint8_t* inv, uint32_t r) {
  switch (r) {
    case 0: case INVOC_OK: case INVOC_END: case INVOC_USER_END: case INVOC_CHAIN: case INVOC_DENIED:
      return;
    case INVOC_EXIT:
      end_parent(pcb, pcb->invoc[INVOC_KIND] == INVOC_TYPE_SUB ? INVOC_EXIT : INVOC_END);
    case INVOC_CANCEL:
      switch (chld[CCHLD_CANCEL]) {
        case 0: case 1: return;
        case 2: end_parent(pcb, INVOC_END);
        case 3: end_parent(pcb, INVOC_CANCEL);
        default:
          os_fault(KIVO_MODULE, __LINE__, "%s", "fp.c, invoc_chld entered default in switch");
          return;
      }
    case INVOC_END_SESSION: case INVOC_LOGOUT: case INVOC_UNWIND:
      end_parent(pcb, r);
    case INVOC_FATAL:
      was_chld_corrupt(inv, pcb);
      return;
    case INVOC_NOT_FOUND:
      la_add_msg(pcb->msg_list, kMsgNoProcess, nullptr);
      return;
    default:
      la_add_msg(pcb->msg_list, r, nullptr);
      return;
  }
}

// The standard child of a report frame past the module's frames (OUTPUT
// and INQUIRY): the standard children follow the design children in the
// child table, from the first child of the runtime application's OUTPUT
// processes on an automatic place; the frame's excess over the frame count
// counts from there. Null for any other frame.
const uint8_t* standard_child(const PCB* pcb, const uint8_t* frm) {
  uint8_t t = pcb->invoc[INVOC_TYPE];
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if ((t != PT_OUTPUT && t != PT_INQ) || frm == nullptr || em == nullptr) return nullptr;
  uint32_t frames = get_le16(em + EM_FRM_CNT), seq = get_le32(frm + CFRM_SEQ);
  if (seq <= frames) return nullptr;
  // The generated children follow the first of them (which may be child 1).
  uint32_t first = 0;
  for (uint32_t i = 1; first == 0 && i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = child_by_seq(pcb, i);
    if (c != nullptr && get_le32(c + CCHLD_IMG_SEQ) == 0 && std::memcmp(c + CCHLD_AP, "0LA", 3) == 0 &&
        c[CCHLD_TYPE] == PT_OUTPUT)
      first = i;
  }
  if (first == 0) return nullptr;
  const uint32_t base = first - 1;
  return child_by_seq(pcb, base + (seq - frames));
}

}  // namespace

const uint8_t* get_opt_cchld(PCB* pcb, const uint8_t* cimg, uint16_t option) {
  if (pcb == nullptr || cimg == nullptr || pcb->chld_cnt == 0 || option >= 256) return nullptr;
  // Key 2 of the child records: image index, option number.
  uint32_t img = get_le32(cimg + CIMG_SEQ);
  for (uint32_t i = 1; i <= pcb->chld_cnt; ++i) {
    const uint8_t* c = child_by_seq(pcb, i);
    if (c != nullptr && get_le32(c + CCHLD_IMG_SEQ) == img && c[CCHLD_SLOT] == option) return c;
  }
  return nullptr;
}

int is_opt_chld_allowed(PCB* pcb, uint16_t option) {
  const uint8_t* c = get_opt_cchld(pcb, pcb->cur_img, option);
  if (c == nullptr) return 1;
  switch (pdf_byte(pcb, 11, kPdf11Phase)) {
    case 1: return c[CCHLD_DEPTH] <= pdf_byte(pcb, 11, kPdf11EntryLevel);
    case 6: return c[CCHLD_DEPTH] == 0;
    default: return 1;
  }
}

int was_chld_corrupt(uint8_t* invoc, PCB* pcb) {
  if (invoc_result(invoc) != INVOC_FATAL) return 0;
  uint8_t t = pcb->invoc[INVOC_TYPE];
  if (t != PT_MENU && t != PT_INPUT && t != PT_INQ && t != PT_TBLSRC) end_parent(pcb, INVOC_FATAL);
  // The report names the child that failed; the session goes on as the parent.
  uint8_t current[kInvocSize];
  std::memcpy(current, os_invoc(), kInvocSize);
  os_err_set_invoc(invoc);
  os_fault(KIVO_MODULE, __LINE__, "%s", "Memory corruption detected. Please exit Kivo and start a new session.");
  os_err_set_invoc(current);
  ss_reset_sig_handler();
  return 1;
}

int invoc_chld(PCB* pcb, const uint8_t* chld, int* invoked) {
  if (invoked != nullptr) *invoked = 0;
  const bool option_child = get_le32(chld + CCHLD_IMG_SEQ) != 0;
  if (option_child && !is_opt_chld_allowed(pcb, chld[CCHLD_SLOT])) return 0;
  pcb->cur_chld = chld;
  TRACE_KIVO(option_child ? kTraceOptChild : kTraceAutoChild, 0, 0, pcb, nullptr);
  if (uint8_t* p15 = pi_pdf_rec(pcb, 15, kPdf15DefaultMode + 1)) {
    uint8_t start = chld[kChldStartMode];
    p15[kPdf15DefaultMode] = start != 0 && start != 255 ? start : pdf_byte(pcb, 11, kPdf11ModeNo);
  }

  if (uint8_t* r = opt_rec(pcb)) r[kPdf7ChildPending] = '*';
  fp_run_ep(pcb, 61, chld);
  if (uint8_t* r = opt_rec(pcb)) r[kPdf7ChildPending] = ' ';
  auto vetoed = [&]() {
    if (!include_children_vetoed(pcb)) return false;
    reset_include_children(pcb);
    pcb->cur_chld = nullptr;
    return true;
  };
  if (vetoed()) return 1;
  uint8_t type = pcb->invoc[INVOC_TYPE];
  if (type == PT_INPUT || type == PT_TBLSRC) {
    if (!fp_executors().ip_pre_invoc(pcb, chld)) {
      pcb->cur_chld = nullptr;
      return 0;
    }
    if (vetoed()) return 1;
  }

  uint8_t inv[kInvocSize];
  std::memcpy(inv, chld + CCHLD_INVOC, kInvocSize);
  bool own_surfaces = (inv[INVOC_KIND] == INVOC_TYPE_SUB && inv[INVOC_SUBMIT] == 0) || pi_shr_srf(inv);
  put_le32(inv + INVOC_SRF, own_surfaces ? pcb->show_srf[0] : 0);
  put_le32(inv + INVOC_WND, own_surfaces ? pcb->show_srf[1] : 0);
  inv[INVOC_AUTO] = 0;
  put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
  set_opt_text(pcb, kPdf7NextChild, "", 4);

  uint32_t r;
  if (inv[INVOC_TYPE] == 255 && is_blank(inv + INVOC_AP, 3) && is_blank(inv + INVOC_NAME, 30)) {
    r = INVOC_END;  // a child that names no process
  } else {
    inv[INVOC_ORIGIN] = option_child ? 'h' : 'i';
    PiChildCns passed(pcb, chld, inv, pi_child_values(pcb, chld));
    pi_exec(inv);
    r = invoc_result(inv);
  }
  if (invoked != nullptr) *invoked = 1;
  act_on_result(pcb, chld, inv, r);

  if (next_child_is(pcb, "    ")) set_opt_text(pcb, kPdf7NextChild, r == INVOC_USER_END ? kBackward : kForward, 4);
  if (type == PT_INPUT || type == PT_TBLSRC) fp_executors().ip_post_invoc(pcb, chld);
  else if (type == PT_ACTION || type == PT_UPDATE || type == PT_JOB || type == PT_STATUS)
    fp_executors().ap_post_invoc(pcb, chld);

  if (fp_keaterm_on() && pcb->cur_frm != nullptr && pcb->cur_frm[CFRM_DISPLAY] != 0 && pcb->cur_img != nullptr) {
    uint8_t kea[kInvocSize];
    std::memcpy(kea, fp_invoc(FP_INV_KEA_CHLD), kInvocSize);
    put_le32(kea + INVOC_PCB, pi_pcb_handle(pcb));
    uint8_t* p5 = pi_pdf_rec(pcb, 5, kPdf5NextDb + 3);
    uint8_t saved[3] = {' ', ' ', ' '};
    if (p5 != nullptr) {
      std::memcpy(saved, p5 + kPdf5NextDb, 3);
      std::memcpy(p5 + kPdf5NextDb, fp_keaterm_db(), 3);
    }
    pi_exec(kea);
    if (p5 != nullptr) std::memcpy(p5 + kPdf5NextDb, saved, 3);
  }

  fp_run_ep(pcb, 62, chld);
  if (chld[CCHLD_CHAIN] == 3) end_parent(pcb, INVOC_END);
  pcb->cur_chld = nullptr;
  return 1;
}

uint32_t invoc_auto_chld(PCB* pcb) {
  const uint8_t* frm = pcb->cur_frm;
  if (const uint8_t* std_chld = standard_child(pcb, frm)) {
    invoc_chld(pcb, std_chld, nullptr);
    return FR_DONE;
  }
  fp_run_ep(pcb, 11);
  const uint32_t first = get_le16(frm + CFRM_CHLD_FIRST), last = get_le16(frm + CFRM_CHLD_LAST);
  uint32_t pos = 0;
  if (next_child_is(pcb, kForward) || next_child_is(pcb, "    ")) pos = first - 1;
  else if (next_child_is(pcb, kBackward)) pos = last + 1;
  while (!include_children_vetoed(pcb)) {
    // Without an option record the children follow each other forward.
    if (opt_rec(pcb) == nullptr || next_child_is(pcb, kForward) || next_child_is(pcb, "    ")) {
      if (pos >= last) return FR_DONE;
      ++pos;
    } else if (next_child_is(pcb, kBackward)) {
      if (pos <= first) return FR_BACK;
      --pos;
    } else {
      const uint8_t* named = child_by_id(pcb, get_le32(frm + CFRM_SEQ), opt_rec(pcb) + kPdf7NextChild);
      if (named == nullptr) dsgn_err(pcb, kMsgNoChild);
      pos = get_le32(named + CCHLD_SEQ);
    }
    const uint8_t* c = child_by_seq(pcb, pos);
    if (c == nullptr) dsgn_err(pcb, kMsgNoChild);
    if (!invoc_chld(pcb, c, nullptr)) return pcb->result;
  }
  reset_include_children(pcb);
  return next_child_is(pcb, kBackward) ? FR_BACK : FR_DONE;
}

int is_mode_opt_allowed(PCB* pcb, uint16_t option) {
  if (pcb == nullptr) return 0;
  // The principal file's write flag and access code keep their defaults
  // until the file's control record is kept by the runtime.
  const bool write = true;
  const uint8_t access = 3;
  const bool lock = pcb->mode_lock != 0;
  const uint8_t mode = pdf_byte(pcb, 11, kPdf11ModeNo);
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  // The definition's mode switches: add, delete, change.
  auto allows = [&](int i) { return em == nullptr || em[EM_SW_106 + i] != 0; };
  switch (option) {
    case 265: return allows(0) && write && (!lock || mode == 1);
    case 266: return allows(1) && write && access == 3 && !lock;
    case 267: return !lock || mode != 1;
    case 268: return allows(2) && (!lock || mode != 1);
    default: return 0;
  }
}

int verify_opt(PCB* pcb, uint32_t* region) {
  (void)region;
  const uint8_t* r = opt_rec(pcb);
  const uint16_t opt = r != nullptr ? get_le16(r + kPdf7Option) : 0xFFFF;
  if (opt == 0xFFFF) return 0;
  const uint8_t* img = pcb->cur_img;
  const uint8_t* frm = pcb->cur_frm;
  if (opt <= 255 || opt == 262) {
    bool intercepted = (img != nullptr && (has_code(img + CIMG_EP) || has_code(img + CIMG_EP + 2 * kInstAddrSize) ||
                                           has_code(img + CIMG_EP + 3 * kInstAddrSize))) ||
                       (frm != nullptr && has_code(frm + CFRM_EP + 3 * kInstAddrSize));
    return intercepted ? 1 : is_opt_chld_allowed(pcb, opt);
  }
  switch (opt) {
    case 257: case 260: case 272: case 273: case 274: case 276: case 277: case 278: case 279: case 280:
    case 304: case 356:
      return 1;
    default: break;
  }
  if (pcb->invoc[INVOC_TYPE] == PT_MENU) return 0;
  const bool pcf = pcb->pcf_fa != nullptr;
  const uint8_t phase = pdf_byte(pcb, 11, kPdf11Phase);
  switch (opt) {
    case 259: case 270: case 326:
      return pcf;
    case 261:
      if (!pcf || pcb->mode_lock) return 0;
      if (frm != nullptr && frm[CFRM_TYPE] == 14) return 1;
      return phase != 1 && phase != 6;
    case 265: case 266: case 267: case 268:
      if (is_mode_opt_allowed(pcb, opt)) return 1;
      la_add_msg(pcb->msg_list, kMsgModeRefused, nullptr);
      return 0;
    case 271:
      return 1;
    case 305:
      return phase == 2;
    case 320: case 321: case 322: case 323: case 324: case 325:
      return pcb->scroll != nullptr && phase != 1;
    default:
      return 0;
  }
}
