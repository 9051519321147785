// The frame processor (frames/fp.h): the frame loop with its chain of
// frames and automatic children, the record completion at the end of the
// chain, the session files ENTRY, HELP and HELPOPT with the fixed
// invocation records of the system processes, and the small services of
// the current image.
//
// The frame loop keeps: the PCB's current frame is the frame running when
// fp_exec returns; 21 and 35 never leave it; the saved ENTRY LEVEL of a
// frame (PiFrmEnt::w[0]) is only lowered when the operator goes back
// through its automatic children.
#include "frames/internal/fp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "filemgr/fmempty.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "interp/interp.h"
#include "frames/internal/fpchld.h"
#include "frames/internal/fpitm.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "frames/internal/fp_state.h"

using namespace fp_state;


namespace fp_state {

FpState g_fp;

// ---------------------------------------------------------------- predefined fields

// A predefined record that holds byte `off`; the option record is the
// PCB's own when it has one. Null where the module lays the area out as
// something else.
uint8_t* pdf_rec(const PCB* pcb, uint32_t area, int off) {
  return area == 7 && pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, area, uint32_t(off) + 1);
}
uint8_t pdf_byte(const PCB* pcb, uint32_t area, int off) {
  const uint8_t* r = pdf_rec(pcb, area, off);
  return r != nullptr ? r[off] : 0;
}
void set_pdf_byte(const PCB* pcb, uint32_t area, int off, uint8_t v) {
  if (uint8_t* r = pdf_rec(pcb, area, off)) r[off] = v;
}

bool is_type(const PCB* pcb, std::initializer_list<uint8_t> types) {
  uint8_t t = pcb->invoc[INVOC_TYPE];
  return std::find(types.begin(), types.end(), t) != types.end();
}

// ---------------------------------------------------------------- start-up

void create_file(void (*init)(FDB*), const char* fail, ARB** out) {
  FDB f;
  init(&f);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) checkstat(f.fdb_stat, fail, KIVO_MODULE, __LINE__);
  *out = f.fdb_arb;
}

void create_helpopt() {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_HELPOPT_FDB(&f, k, s);
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15))
    checkstat(f.fdb_stat, "can't create HELPOPT file", KIVO_MODULE, __LINE__);
  g_fp.helpopt = f.fdb_arb;
}

// ENTRY starts with one all-blank record.
void write_blank_entry() {
  uint8_t rec[kEntryRecLen];
  std::memset(rec, ' ', sizeof rec);
  ARB* a = g_fp.entry;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(kEntryRecLen);
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "can't create ENTRY file", KIVO_MODULE, __LINE__);
  a->arb_rec = nullptr;
}

void fixed_invoc(FpInvoc which, const char* ap, uint8_t type, const char* name) {
  uint8_t* inv = g_fp.invoc[which];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, ap, "00", type, name, 'k');
  inv[INVOC_KIND] = INVOC_TYPE_SUB;
}

void build_invocs() {
  fixed_invoc(FP_INV_SEA, "0LA", PT_INPUT, "SET ENTRY ATTRIBUTES");
  fixed_invoc(FP_INV_SAP, "0LA", PT_INPUT, "SELECT ACCESS PATH");
  fixed_invoc(FP_INV_HELP, "0LA", PT_INPUT, "HELP");
  fixed_invoc(FP_INV_HELPOPT, "0LA", PT_INPUT, "HELP OPTION");
  char scan[31];
  std::memcpy(scan, g_fp.sw.scan_proc, 30);
  scan[30] = 0;
  fixed_invoc(FP_INV_SCAN, "0LA", PT_SUBR, "");
  std::memcpy(g_fp.invoc[FP_INV_SCAN] + INVOC_NAME, scan, 30);
  g_fp.invoc[FP_INV_SCAN][INVOC_FIRST_EXIT] = '1';
  // The terminal-emulator hooks: named by the system parameters when
  // there are any (the start-up and exit hook names serve start of image
  // and after a child), else the defaults of "0AD".
  fixed_invoc(FP_INV_KEA_SOI, "0AD", PT_SUBR, "KEATERM (START OF IMAGE)");
  fixed_invoc(FP_INV_KEA_CHLD, "0AD", PT_SUBR, "KEATERM (AFTER CHILD)");
  std::memset(g_fp.keaterm_db, ' ', 3);
  const uint8_t* sp = pi_get_dsysparm();
  for (FpInvoc w : {FP_INV_KEA_SOI, FP_INV_KEA_CHLD}) {
    uint8_t* inv = g_fp.invoc[w];
    inv[INVOC_KIND] = INVOC_TYPE_DET;
    if (sp == nullptr) continue;
    std::memcpy(inv + INVOC_AP, sp + kSysparmKeaAp, 3);
    std::memcpy(inv + INVOC_VER, sp + kSysparmKeaVer, 2);
    std::memcpy(inv + INVOC_NAME, sp + (w == FP_INV_KEA_SOI ? kSysparmKeaStart : kSysparmKeaExit), 30);
  }
  if (sp != nullptr) std::memcpy(g_fp.keaterm_db, sp + kSysparmDb, 3);
}

bool has_env(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// ---------------------------------------------------------------- session state

void fp_fatal(int line, const char* text, std::source_location at) {
  os_fault(ut_file_name(at.file_name()), line, "%s", text);
  scope_jump(INVOC_FATAL);
}

uint8_t* fp_invoc(FpInvoc which) { return g_fp.invoc[which]; }
const uint8_t* fp_keaterm_db() { return g_fp.keaterm_db; }
bool fp_keaterm_on() { return com != nullptr && com->com_keaterm == 1 && com->com_detached == 0; }
const FpSwitches& fp_switches() { return g_fp.sw; }
std::FILE* fp_wdgt_log() { return g_fp.wdgt_log; }
ARB* fp_entry_arb() { return g_fp.entry; }
ARB* fp_help_arb() { return g_fp.help; }
ARB* fp_helpopt_arb() { return g_fp.helpopt; }
uint8_t* fp_saved_profile() { return g_fp.profile; }

int fp_init() {
  FpSwitches& sw = g_fp.sw;
  sw.disable_dynakeys = has_env("KIVO_DISABLE_DYNAKEYS");
  sw.honor_dlu_access = has_env("KIVO_HONOR_DLU_ACCESS");
  sw.eps41 = has_env("KIVO_41_EPS");
  sw.eps42 = has_env("KIVO_42_EPS");
  sw.always_display = has_env("KIVO_ALWAYS_DISPLAY");
  const char* bits = std::getenv("KIVO_WDGT_LOG_BITS");
  sw.wdgt_log_bits = bits != nullptr ? uint32_t(std::strtoul(bits, nullptr, 0)) : 0;
  const char* scan = std::getenv("KIVO_SCAN_PROC");
  put_text(reinterpret_cast<uint8_t*>(sw.scan_proc), 30, scan != nullptr ? scan : "SCAN");
  // The widget trace names its file from the environment: it is opened as
  // the real user, private to that user, never through a symbolic link.
  if (const char* path = std::getenv("KIVO_WDGT_LOG"); path != nullptr && g_fp.wdgt_log == nullptr)
    g_fp.wdgt_log = ss_fopen_private_as_user(path, false);
  create_file(INIT_ENTRY_FDB, "can't create ENTRY file", &g_fp.entry);
  write_blank_entry();
  create_file(INIT_HELP_FDB, "can't create HELP file", &g_fp.help);
  create_helpopt();
  build_invocs();
  return 1;
}

size_t fp_entry_put_paths(uint8_t* rec, const char* names, const uint8_t* keynos, size_t count, bool query) {
  // The names and the key numbers share the record: 17 slots lie before
  // the key numbers, and "Query" takes the slot after the last name.
  size_t max = query ? kEntryPathMax - 1 : kEntryPathMax;
  size_t n = std::min(count, max);
  std::memset(rec + ENTRY_PATHS, ' ', kEntryPathArea);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(rec + ENTRY_PATHS + i * kEntryPathLen, names + i * kEntryPathLen, kEntryPathLen);
    rec[ENTRY_KEYNOS + i] = keynos[i];
  }
  if (query) put_text(rec + ENTRY_PATHS + n * kEntryPathLen, kEntryPathLen, "Query");
  return n;
}

// ---------------------------------------------------------------- event points

namespace fp_state {
struct EpReq {
  PCB* pcb;
  uint8_t ep;
  const uint8_t* chld;
};
void run_ep_code(void* arg) {
  auto* r = static_cast<EpReq*>(arg);
  IiExecBlock blk{};
  II_EXEC_EP(r->pcb, r->ep, r->chld, &blk);
}
}  // namespace

uint32_t fp_run_ep(PCB* pcb, uint8_t ep, const uint8_t* chld) {
  // Most event points of a frame or an image have no code: those run no
  // scope level and push no marker (a report runs five of them a line).
  if (II_EP_IDLE(pcb, ep, chld)) return INVOC_OK;
  EpReq req{pcb, ep, chld};
  uint32_t marker = ii_push_marker(0);
  uint32_t r = MARK(MARK_PLAIN, run_ep_code, &req, ut_cleanup);
  ii_pop_stack_frame(marker);
  // A process ending inside its event point ends the frame loop too.
  if (r != INVOC_OK) scope_jump(r);
  return r;
}

// ---------------------------------------------------------------- the frame loop

namespace fp_state {

// Empties the process's "--- WIDGET" file.
void clear_rwdgt(PCB* pcb) {
  ARB* a = fp_find_rwdgt_arb(pcb);
  if (a == nullptr) return;
  RwdgtHandleKeep keep(a);  // the record area is the process's
  if (!fp_empty_file(a, uint16_t(kRwdgtSize))) checkstat(a->arb_stat, "can't empty --- WIDGET file", KIVO_MODULE, __LINE__);
}

}  // namespace

void fp_empty_rwdgt(PCB* pcb) { clear_rwdgt(pcb); }

int fp_empty_file(ARB* a, uint16_t rlen) {
  if (fm_mem_empty(a)) return 1;
  if (fm_del_all(a)) return 1;
  if (a->arb_stat != FI_NOT_INDEXED) return 0;
  // A file without keys: its records found in record order, then deleted
  // from the last to the first, each read by its record id. A memory
  // file's walk in record order ends at its first free slot, and it hands
  // freed slots out again last freed first: emptied from the front, the
  // file would show its next records with the old ones behind the first
  // of them; emptied from the back, its next records take its slots from
  // the first on, in the order they are written.
  FmArbKeep keep(a);
  uint8_t* const id_area = a->arb_rec_id_area;
  const uint32_t id_len = a->arb_rid_len;
  std::vector<uint8_t> rec(rlen == 0 ? 1 : rlen);
  auto at_rec = [&](uint32_t mod) {
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(rec.size());
    a->arb_mod = mod;
  };
  std::vector<std::vector<uint8_t>> ids;
  a->arb_key_no = 0xFF;
  at_rec(ARB_FIRST);
  int ok = fm_start(a);
  while (ok) {
    at_rec(0);
    if (!fm_rdnxt(a)) {
      ok = a->arb_stat == FI_EOF ? 1 : 0;
      break;
    }
    if (a->arb_rec_id_area == nullptr || a->arb_rid_len == 0) {
      a->arb_stat = FI_SYS_ERR;
      ok = 0;
      break;
    }
    ids.emplace_back(a->arb_rec_id_area, a->arb_rec_id_area + a->arb_rid_len);
  }
  for (auto id = ids.rbegin(); ok && id != ids.rend(); ++id) {
    a->arb_rec_id_area = id->data();
    a->arb_rid_len = uint32_t(id->size());
    at_rec(ARB_REC_ID | ARB_HOLD);
    ok = fm_read(a);
    a->arb_mod = 0;
    if (ok) ok = fm_del(a);
  }
  const uint32_t stat = a->arb_stat;
  a->arb_rec_id_area = id_area;
  a->arb_rid_len = id_len;
  a->arb_stat = ok ? 0 : stat;
  return ok;
}

namespace fp_state {

// Record completion at the end of the chain: 1 done (or nothing to do), 0
// failed. The file status goes into the message list when the frame's
// result asks for it (32) or `always_msg` is set.
int complete_record(PCB* pcb, bool always_msg) {
  if (!is_type(pcb, {PT_INPUT, PT_TBLSRC})) return 1;
  ARB* s = pcb->pcf_strm;
  if (s == nullptr || s->arb_rec == nullptr) return 1;
  uint8_t phase = pdf_byte(pcb, 11, kPdf11Phase);
  auto fail = [&]() {
    if (always_msg || pcb->result == FR_FAILED) la_add_msg(pcb->msg_list, s->arb_stat, nullptr);
    return 0;
  };
  if (phase == 1) {
    if (!pi_write(pcb)) return fail();
    set_pdf_byte(pcb, 11, kPdf11Phase, 7);
    return 1;
  }
  if (phase == 7) {
    if (fp_pcf_unchanged(pcb)) return 1;
    if (!pi_rewrite(pcb)) return fail();
  }
  return 1;
}

// One pass of the image loop by process type.
uint32_t run_image(PCB* pcb, const uint8_t* frm) {
  switch (pcb->invoc[INVOC_TYPE]) {
    case PT_MENU: case PT_INPUT: case PT_TBLSRC:
      return exec_img(pcb);
    case PT_OUTPUT: case PT_INQ:
      return frm[CFRM_TYPE] == 14 ? exec_img(pcb) : pi_report().op_img_exec(pcb);
    default:
      fp_fatal(__LINE__, "fp.c, fp_exec entered default in switch");
  }
}

// Steps 3 to 5: the frame's start, its images and its end; the result.
uint32_t run_frame(PCB* pcb, PiFrmEnt* fe, uint32_t* prev_pass) {
  const uint8_t* frm = fe->frm;
  set_pdf_byte(pcb, 11, kPdf11EntryLevel, uint8_t(fe->w[0]));
  uint16_t first = get_le16(frm + CFRM_IMG_FIRST), last = get_le16(frm + CFRM_IMG_LAST);
  if (first != 0)
    for (uint32_t i = last; i >= first && i != 0; --i)
      if (i <= pcb->img_cnt) pcb->img_tbl[i].reset = 1;
  clear_rwdgt(pcb);
  fp_run_ep(pcb, 21);
  if (is_type(pcb, {PT_MENU})) fp_executors().mp_sof(pcb);
  else if (is_type(pcb, {PT_INPUT, PT_TBLSRC})) fp_executors().ip_sof(pcb);
  else if (is_type(pcb, {PT_OUTPUT, PT_INQ})) pi_report().op_sof(pcb, frm);
  uint32_t r = FR_DONE;
  *prev_pass = 0;
  if (is_type(pcb, {PT_MENU, PT_INPUT, PT_OUTPUT, PT_INQ, PT_TBLSRC}) && first != 0) {
    for (int pass = 0;; ++pass) {
      if (pass > 0) *prev_pass = r;
      clear_rwdgt(pcb);
      pcb->cur_img = nullptr;
      r = run_image(pcb, frm);
      pcb->cur_img = nullptr;
      if (r == FR_AGAIN) continue;
      if (r == FR_OPT_CHILD && g_fp.sw.eps42) continue;
      if (r != FR_OPT_CHILD) break;
      if (is_type(pcb, {PT_MENU}) || frm[CFRM_SIZING] == 0) continue;
      // A scrolling frame shows its image again only for new messages.
      if ((pcb->show_flags & kShowHasMsgs) == 0) break;
    }
    pcb->result = r;
  }
  if (is_type(pcb, {PT_INPUT, PT_TBLSRC})) {
    fp_executors().ip_eof(pcb);
  } else if (is_type(pcb, {PT_OUTPUT, PT_INQ})) {
    pi_report().op_eof(pcb, frm);
    if (frm[CFRM_TYPE] != 14) r = FR_DONE;
  } else if (is_type(pcb, {PT_ACTION, PT_UPDATE, PT_JOB, PT_STATUS})) {
    r = FR_DONE;
  }
  fp_run_ep(pcb, 25);
  return r;
}

}  // namespace

bool fp_pcf_unchanged(const PCB* pcb) {
  const ARB* s = pcb->pcf_strm;
  if (s == nullptr || s->arb_rec == nullptr || pcb->before_img == nullptr) return false;
  const uint16_t len = s->arb_cur_len != 0 ? s->arb_cur_len : s->arb_rlen;
  return std::memcmp(pcb->before_img, s->arb_rec, len) == 0;
}

uint32_t fp_exec(PCB* pcb, uint32_t n) {
  if (pcb == nullptr || n == 0 || n > pcb->frm_cnt || pcb->frm_tbl[n].frm == nullptr) {
    fp_fatal(__LINE__, "fp_exec() - no such frame");
  }
  PiFrmEnt* fe = &pcb->frm_tbl[n];
  const uint8_t* frm = fe->frm;
  pcb->cur_frm = frm;
  pcb->curs_req = 0;
  const bool displayed = frm[CFRM_DISPLAY] != 0;
  const uint32_t next = get_le32(frm + CFRM_NEXT);
  const bool has_auto = get_le16(frm + CFRM_CHLD_FIRST) != 0;

  // Bypassed in live operations: the children and the chain run, the
  // images do not.
  if (frm[CFRM_BYPASS] != 0 && pdf_op_phase(pdf_byte(pcb, 9, kPdf9OpPhase)) == 2) {
    if (has_auto) {
      uint32_t r = invoc_auto_chld(pcb);
      if (r != FR_DONE) return r;
    }
    if (next != 0) return fp_exec(pcb, next);
    return complete_record(pcb, true) ? FR_DONE : FR_BACK;
  }

  for (;;) {
    bool failed = false;
    uint32_t prev_pass = 0;
    uint32_t r = run_frame(pcb, fe, &prev_pass);
    if (r == FR_BYPASSED) {
      r = prev_pass == FR_BACK ? FR_BACK : FR_DONE;
      pcb->result = r;
    }
    if (r != FR_DONE) return r;
    uint8_t phase = pdf_byte(pcb, 11, kPdf11Phase);
    if (displayed && phase != 1 && phase != 7 && phase != 3) return FR_DONE;

    // The chain: automatic children, then the next frame.
    bool complete = false;
    if (!has_auto) {
      if (next == 0) {
        complete = true;
      } else {
        r = fp_exec(pcb, next);
        pcb->cur_frm = frm;
      }
    } else {
      bool back = false;
      for (;;) {
        r = invoc_auto_chld(pcb);
        if (r == FR_FAILED && !displayed) r = FR_BACK;
        if (r == FR_BACK) { back = true; break; }
        if (r != FR_DONE) { failed = true; break; }
        if (next == 0) { complete = true; break; }
        r = fp_exec(pcb, next);
        pcb->cur_frm = frm;
        if (r != FR_BACK) break;
        // Back from the next frame: the children run again, backwards.
      }
      if (back) {
        if (fe->w[0] > 0) --fe->w[0];
        if (!displayed && is_type(pcb, {PT_INPUT, PT_TBLSRC})) fp_executors().ip_clr_frm(pcb);
      }
    }
    if (complete) {
      if (complete_record(pcb, false)) return FR_DONE;
      failed = true;
    }
    if (r == FR_BACK && !displayed) {
      if (n == 1 && pcb->invoc[INVOC_FIRST_EXIT] != '1') continue;
      return FR_BACK;
    }
    if (r == FR_BACK || failed) continue;
    return r;
  }
}

// ---------------------------------------------------------------- services of the current image

const uint8_t* fp_get_cimg(PCB* pcb) {
  const uint8_t* frm = pcb->cur_frm;
  uint16_t first = frm != nullptr ? get_le16(frm + CFRM_IMG_FIRST) : 0;
  if (first == 0 || first > pcb->img_cnt) {
    fp_fatal(__LINE__, "fp_get_cimg() - frame has no images");
  }
  const uint8_t* img = pcb->img_tbl[first].cimg;
  uint16_t last = get_le16(frm + CFRM_IMG_LAST);
  uint8_t alt = pdf_byte(pcb, 7, kPdf7AltImage);
  if (last > first && alt > 1) {
    // Key 1 of the image sub-file: frame sequence, image number.
    for (uint32_t i = first; i <= last && i <= pcb->img_cnt; ++i) {
      const uint8_t* c = pcb->img_tbl[i].cimg;
      if (c != nullptr && get_le32(c + CIMG_FRM_SEQ) == get_le32(frm + CFRM_SEQ) && c[CIMG_NO] == alt) {
        img = c;
        break;
      }
    }
  }
  pcb->cur_img = img;
  return img;
}

uint32_t* fp_get_reg(PCB* pcb, int refresh) {
  if (pcb == nullptr || pcb->cur_frm == nullptr || pcb->cur_img == nullptr) return nullptr;
  uint32_t idx = get_le32(pcb->cur_img + CIMG_SEQ);
  PiImgEnt* ie = idx != 0 && idx <= pcb->img_cnt ? &pcb->img_tbl[idx] : nullptr;
  if (is_type(pcb, {PT_MENU}) || pcb->cur_frm[CFRM_TYPE] == 14) return ie != nullptr ? &ie->region : nullptr;
  if (pcb->cur_frm[CFRM_SIZING] != 0 && pcb->scroll != nullptr) {
    auto* sc = static_cast<PiScroll*>(pcb->scroll);
    if (sc->reg == nullptr) return nullptr;
    // A refresh makes the control's current line (else the first) the
    // region's current row, when the region holds that line.
    WmRegState st{};
    uint16_t line = sc->line != 0 ? sc->line : 1;
    if (refresh && *sc->reg != 0 && wm_reg_state(*sc->reg, &st) && line <= st.regions) wm_sel_reg(*sc->reg, line);
    return sc->reg;
  }
  return ie != nullptr && ie->region != 0 ? &ie->region : nullptr;
}

uint32_t fp_upd_chr(PCB* pcb, const uint32_t* args) {
  uint32_t* reg = fp_get_reg(pcb, 0);
  if (reg == nullptr) return 0;
  // A range of the region, with the attribute bits it gets.
  uint8_t run[wm::kCallerChrSize];
  wm::caller_chr_put(run, {int32_t(args[1]), int32_t(args[2]), int32_t(args[3]), int32_t(args[4]), args[0], 0, 0, 0});
  return uint32_t(wm::wm_upd_chr(wm::wnd_handles().find(*reg), run, args[0]));
}

int FP_UPD_CHR(void* const* args, int count) {
  if (count < 6 || args[0] == nullptr) return 0;
  uint32_t v[5];
  for (int i = 0; i < 5; ++i) v[i] = args[i + 1] != nullptr ? get_le32(static_cast<const uint8_t*>(args[i + 1])) : 0;
  return int(fp_upd_chr(static_cast<PCB*>(args[0]), v));
}

// ---------------------------------------------------------------- data look-ups

// ---------------------------------------------------------------- data look-ups

const uint8_t* get_cdlu(PCB* pcb, uint16_t no) {
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  ARB* arb = em != nullptr && no != 0 ? emrec_arb(em, em_handle_off(EMS_CDLU)) : nullptr;
  if (arb != nullptr)
    for (const PlRec& r : pl_sub_records(arb))
      if (get_le16(r.p + CDLU_NO) == no) return r.p;
  fp_fatal(__LINE__, "bad get_cdlu");
}

FpDlu* fp_dlu(PCB* pcb, uint16_t no) {
  if (pcb->dlu_tbl == nullptr) {
    const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
    ARB* arb = em != nullptr ? emrec_arb(em, em_handle_off(EMS_CDLU)) : nullptr;
    uint16_t count = 0;
    if (arb != nullptr)
      for (const PlRec& r : pl_sub_records(arb)) count = std::max(count, get_le16(r.p + CDLU_NO));
    if (count == 0) return nullptr;
    pcb->dlu_tbl = static_cast<FpDlu*>(mm_alloc(pcb->pool, sizeof(FpDlu) * count));
    std::memset(static_cast<void*>(pcb->dlu_tbl), 0, sizeof(FpDlu) * count);
    pcb->dlu_cnt = count;
  }
  return no != 0 && no <= pcb->dlu_cnt ? &pcb->dlu_tbl[no - 1] : nullptr;
}

int is_output_frame(const PCB* pcb, const uint8_t* cfrm) {
  uint8_t t = pcb->invoc[INVOC_TYPE];
  return t == PT_OUTPUT || (t == PT_INQ && (cfrm == nullptr || cfrm[CFRM_TYPE] != 14)) ? 1 : 0;
}

namespace fp_state {
// The key items of look-up `no` on the current image, in item order.
std::vector<uint16_t> key_items(const PCB* pcb, uint16_t no) {
  std::vector<uint16_t> out;
  FpItmRange r = fp_img_items(pcb->cur_img);
  for (uint16_t i = r.first; !r.empty() && i <= r.last && i <= pcb->itm_cnt; ++i)
    if (pcb->itm_tbl[i].itm != nullptr && get_le16(pcb->itm_tbl[i].itm + CITM_DLU) == no) out.push_back(i);
  return out;
}

// The looked-up file's name as the failure message shows it.
std::string lookup_file_name(const uint8_t* area) {
  const uint8_t* cfi = area != nullptr ? pi_file_area(const_cast<uint8_t*>(area))->cfi : nullptr;
  std::string name = cfi != nullptr ? std::string(reinterpret_cast<const char*>(cfi + CFI_NAME), 8) : "";
  name.erase(name.find_last_not_of(' ') + 1);
  return name.empty() ? "Record" : name;
}
}  // namespace

int fp_dlu_exec(PCB* pcb, int at_start, int* ok) {
  *ok = 1;
  const uint8_t* img = pcb->cur_img;
  if (img == nullptr) return 0;
  uint8_t phase = fp_phase(pcb);
  if (phase == 6 && at_start) return 0;
  uint8_t level = phase == 1 && !is_output_frame(pcb, pcb->cur_frm) ? fp_entry_level(pcb) : img[CIMG_DEPTH];
  FpItmRange r = fp_img_items(img);
  uint16_t first = 0;
  for (uint16_t i = r.first; first == 0 && !r.empty() && i <= r.last && i <= pcb->itm_cnt; ++i)
    if (pcb->itm_tbl[i].itm != nullptr && get_le16(pcb->itm_tbl[i].itm + CITM_DLU) != 0) first = i;
  if (first == 0) return 0;
  int shown = 0;
  for (uint16_t i = first; i <= r.last && i <= pcb->itm_cnt; ++i) {
    PiItmEnt& e = pcb->itm_tbl[i];
    const uint8_t* c = e.itm;
    if (c == nullptr) continue;
    uint8_t k = c[CITM_KIND];
    uint16_t shown_by = get_le16(c + CITM_LKP_FILE);
    if ((k == 2 || k == 3) && shown_by != 0 && get_cdlu(pcb, shown_by)[CDLU_DEPTH] <= level) {
      auto_dspl(pcb, i);
      shown = 1;
    }
    uint16_t no = get_le16(c + CITM_DLU);
    if (no == 0) continue;
    const uint8_t* cd = get_cdlu(pcb, no);
    FpDlu* d = fp_dlu(pcb, no);
    if (cd[CDLU_DEPTH] > level || d == nullptr) continue;
    // The key: each key item's value after the one before; any key item
    // entered with another value than it was shown with makes the key new.
    bool starts = key_items(pcb, no).front() == i;
    uint8_t* v = fp_itm_value(pcb, c);
    uint16_t len = fp_itm_len(c);
    bool same = v != nullptr && e.before != nullptr && std::memcmp(v, e.before, len) == 0;
    if (starts) d->key_len = 0;
    if (d->status != kDluSuppressed) {
      if (starts) d->status = same ? kDluSame : kDluChanged;
      else if (!same) d->status = kDluChanged;
    }
    uint16_t at = d->key_len;
    if (v != nullptr && at + len <= kDluKeyMax) {
      std::memcpy(d->key + at, v, len);
      d->key_len = uint16_t(at + len);
    }
    if (c[CITM_LKP_LAST] == 0) continue;
    if (!do_lookup(pcb, i)) {
      *ok = 0;
    } else if (cd[CDLU_PARTIAL] == 0 && c[CITM_I201] == 1 && v != nullptr && at + len <= d->key_len) {
      std::memcpy(v, d->key + at, len);
      e.changed = 1;
      auto_dspl(pcb, i);
      shown = 1;
    }
  }
  return shown;
}

int do_lookup(PCB* pcb, uint16_t item) {
  const uint8_t* c = item != 0 && item <= pcb->itm_cnt ? pcb->itm_tbl[item].itm : nullptr;
  uint16_t no = c != nullptr ? get_le16(c + CITM_DLU) : 0;
  FpDlu* d = no != 0 ? fp_dlu(pcb, no) : nullptr;
  if (d == nullptr) return 1;
  if (d->status == kDluSuppressed) {
    d->status = kDluNotDone;
    return 1;
  }
  if (d->status == kDluSame) return 1;
  const uint8_t* cd = get_cdlu(pcb, no);
  uint8_t* area = pi_pdf(pcb, get_le32(cd + CDLU_HDL_DLN));
  ARB* arb = area != nullptr ? pi_file_area(area)->arb : nullptr;
  if (arb == nullptr) fp_fatal(__LINE__, "do_lookup() - look-up file not open");
  // The record goes to the look-up's record view, else to a scratch copy.
  uint32_t rec_dln = get_le32(cd + CDLU_REC_DLN);
  std::vector<uint8_t> scratch;
  uint8_t* rec = rec_dln != 0 ? pi_pdf(pcb, rec_dln) : nullptr;
  if (rec == nullptr) {
    scratch.assign(std::max<size_t>(arb->arb_rlen, 1), 0);
    rec = scratch.data();
  }
  uint16_t key_len = d->key_len;
  if (cd[CDLU_PARTIAL] != 0)
    while (key_len > 1 && d->key[key_len - 1] == ' ') --key_len;
  // The handle is the file's own: the read leaves its record, key and
  // options as it found them.
  ARB kept = *arb;
  arb->arb_rec = rec;
  arb->arb_key = d->key;
  arb->arb_key_len = key_len;
  arb->arb_key_no = uint8_t(get_le16(cd + CDLU_KEY));
  arb->arb_mod = ARB_KEY_AREA | ARB_EXACT;
  bool found = fm_read(arb) == 1;
  arb->arb_rec = kept.arb_rec;
  arb->arb_key = kept.arb_key;
  arb->arb_key_len = kept.arb_key_len;
  arb->arb_key_no = kept.arb_key_no;
  arb->arb_mod = kept.arb_mod;
  bool refused = false;
  if (found && g_fp.sw.honor_dlu_access &&
      !pi_chk_priv(pcb, pcb->profile, pi_rec_class(pi_file_area(area)->cfi, rec), 0, "dataLookup",
                   reinterpret_cast<const char*>(pcb->db))) {
    arb->arb_stat = FI_PERMISSION;
    found = false;
    refused = true;
  }
  std::vector<uint16_t> items = key_items(pcb, no);
  bool output = is_output_frame(pcb, pcb->cur_frm) != 0 || fp_img_window(pcb) == 0;
  if (found) {
    d->status = kDluSame;
    if (!output)
      for (uint16_t i : items) fp_itm_error(pcb, i, 0);
    return 1;
  }
  uint32_t msg;
  switch (cd[CDLU_FAIL]) {
    case 0:
      return 1;
    case 1:
      msg = refused ? uint32_t(FI_PERMISSION) : kMsgLookupNotFound;
      break;
    case 2:
      msg = refused ? uint32_t(FI_PERMISSION) : kMsgLookupNoRecord;
      break;
    default:
      fp_fatal(__LINE__, "fp.c, do_lookup entered default in switch");
  }
  std::string name = lookup_file_name(area);
  UtDesc parm{uint16_t(name.size()), name.data()};
  la_add_msg(pcb->msg_list, msg, &parm);
  if (!output) {
    bool cursor = false;
    for (uint16_t i : items) {
      if (pcb->itm_tbl[i].disp_class == 2) continue;
      fp_itm_error(pcb, i, 1);
      if (cursor) continue;
      const uint8_t* ic = pcb->itm_tbl[i].itm;
      set_curs_pos(kCursRowCol, fp_curs_pos(int32_t(get_le32(ic + CITM_ROW)), int32_t(get_le32(ic + CITM_COL))), pcb);
      cursor = true;
    }
  }
  return 0;
}

namespace fp_state {

void no_step(PCB*) {}
int attaches(PCB*, uint32_t*, const uint8_t*) { return 1; }
int lets_invoke(PCB*, const uint8_t*) { return 1; }
void after_child(PCB*, const uint8_t*) {}
constexpr FpExecutors kNoExecutors{no_step, no_step,     no_step,     no_step,     attaches,
                                   no_step, lets_invoke, after_child, after_child, no_step};
FpExecutors g_executors = kNoExecutors;  // fp_on_executors

}  // namespace

void fp_on_executors(const FpExecutors& e) {
  g_executors = kNoExecutors;
  ut_keep_set(&g_executors.mp_sof, e.mp_sof);
  ut_keep_set(&g_executors.ip_sof, e.ip_sof);
  ut_keep_set(&g_executors.ip_eof, e.ip_eof);
  ut_keep_set(&g_executors.ip_clr_frm, e.ip_clr_frm);
  ut_keep_set(&g_executors.ip_attach, e.ip_attach);
  ut_keep_set(&g_executors.ip_detach_children, e.ip_detach_children);
  ut_keep_set(&g_executors.ip_pre_invoc, e.ip_pre_invoc);
  ut_keep_set(&g_executors.ip_post_invoc, e.ip_post_invoc);
  ut_keep_set(&g_executors.ap_post_invoc, e.ap_post_invoc);
  ut_keep_set(&g_executors.ip_mod_end, e.ip_mod_end);
}

const FpExecutors& fp_executors() { return g_executors; }
