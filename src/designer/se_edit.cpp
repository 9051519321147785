// SE_EDIT (se.h): the statement editor's entry, its screen on the window
// manager, the command loop and the exit. An application id is checked
// against APPL before any file opens; an application the designer may not
// change opens read-only whatever the caller's mode.
#include <cctype>
#include <cstring>

#include "designer/se.h"
#include "dictionary/pidict.h"
#include "filemgr/fdb.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmsave.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "formats/pdf.h"
#include "foundation/alog.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/invoc.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "procrt/procrt.h"
#include "screen/wm1.h"
#include "screen/wm2_reg.h"
#include "screen/wm2_wnd.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint8_t kTypeOutput = 3;
constexpr uint8_t kModeInquire = 3;
constexpr const char kProhibited[] = "Changes to this application are prohibited";

SeEditReq g_context{};

// An application id of digits and capitals that APPL holds.
bool known_application(const SeEditReq& req) {
  for (char c : req.ap)
    if (!std::isdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c))) return false;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  return pi_get_dap(ap, ver) != nullptr;
}

void key_template(const SeEditReq& req, uint8_t* rec) {
  SeStmtOwner o;
  o.type = req.type;
  o.name.assign(req.owner, 30);
  o.frame_type = req.qual;
  o.frame = req.frame;
  o.image = req.image;
  o.slot = req.child_opt;
  o.child = req.child;
  o.ep = req.ep;
  se_stmt_init(rec, o);
}

// The statements of the set, in key order; false when STMT cannot open
// (status into *stat).
bool read_set(const SeEditReq& req, const uint8_t* tmpl, std::vector<SeRec>* out, uint32_t* stat) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  INIT_DSTMT_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    *stat = f.fdb_stat;
    return false;
  }
  ARB* arb = f.fdb_arb;
  SeRec rec{};
  std::memcpy(rec.data(), tmpl, kStmtRecSize);
  arb->arb_rec = rec.data();
  arb->arb_rlen = uint16_t(kStmtRecSize);
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_mod = 0;
      if (!fm_rdnxt(arb) || std::memcmp(rec.data(), tmpl, 48) != 0) break;
      out->push_back(rec);
    }
  }
  (void)FM_CLOSE(arb, 0);
  return true;
}

wm::Twnd* wnd(uint32_t h) { return h != 0 && wm::wnd_handles().valid(h) ? wm::wnd_handles().get(h) : nullptr; }

bool attach(SeEditBlk* blk, uint32_t* out, int row, int rows) {
  wm::WndDef def;
  wm::INIT_WND(&def, row, 1, rows, blk->cols, 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::srf_handles().get(blk->srf), com->com_scope_lvl);
  if (w == nullptr) return false;
  *out = w->handle;
  return true;
}

bool write_text(uint32_t h, const std::string& text) {
  wm::Twnd* w = wnd(h);
  return w != nullptr && wm::wm_write_reg(w, text.c_str(), nullptr, nullptr) != 0;
}

// A private memory file of the editor (owner "SE"), scratched on close.
ARB* work_file(const char* code, uint16_t rlen) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, rlen, 0, nullptr, 0);
  INIT_UNIQUE_PATH(&f, "SE", code, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_scope_lvl, 1, FI_OPT_LEAVE_OPEN, 15, 15)) return nullptr;
  return f.fdb_arb;
}

// The screen: the surfaces, the context line, the statement area and the
// menu. Result byte on failure.
uint8_t build_screen(SeEditBlk* blk, const SeEditReq& req) {
  const int scr_rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  const int srf_rows = std::max(scr_rows, 24) - 3;
  blk->cols = std::max(scr_cols, 80);
  blk->rows = srf_rows - 3;
  wm::SrfDef a, b;
  a.rows = srf_rows;
  a.cols = blk->cols;
  b.rows = std::max(1, scr_rows - 3);
  b.cols = scr_cols;
  if (!wm::wm_create_srf(&a, com->com_scope_lvl) || !wm::wm_create_srf(&b, com->com_scope_lvl)) return SE_RES_SURFACE;
  blk->srf = a.handle;
  blk->srf2 = b.handle;
  if (!attach(blk, &blk->hdr_wnd, 1, 1) || !attach(blk, &blk->stmt_wnd, 2, blk->rows) ||
      !attach(blk, &blk->menu_wnd, srf_rows - 1, 2))
    return SE_RES_ATTACH;
  if (!write_text(blk->hdr_wnd, se_context_line(req, blk->cols))) return SE_RES_WRITE_REG;
  return SE_RES_OK;
}

void draw(SeEditBlk* blk) {
  std::string area;
  std::vector<SeRowRuns> runs;
  for (const std::string& r : se_area_text(blk, &runs)) area += r;
  // The runs go through a work file of their own, scratched once the
  // region holds them.
  ARB* chrs = work_file("CH", uint16_t(wm::kCallerChrSize));
  if (chrs != nullptr) {
    uint8_t rec[wm::kCallerChrSize];
    for (const SeRowRuns& r : runs)
      for (const SeRun& run : r.runs) {
        if (run.attr == 0) continue;
        std::memset(rec, 0, sizeof rec);
        wm::CallerChr c;
        c.row = r.row;
        c.col = run.from;
        c.rows = 1;
        c.cols = run.to - run.from + 1;
        c.mask = run.attr;
        wm::caller_chr_put(rec, c);
        if (!fm_put_rec(chrs, rec, uint16_t(sizeof rec)))
          os_fault(kModule, __LINE__, "%s", "asm_stmt_chr() - error writing record");
      }
  }
  wm::Twnd* w = wnd(blk->stmt_wnd);
  if (w == nullptr || !wm::wm_write_reg(w, area.c_str(), nullptr, chrs))
    os_fault(kModule, __LINE__, "%s", "asm_scr() - wm_del_reg");
  if (chrs != nullptr) (void)FM_CLOSE(chrs, ARB_CLOSE_SCRATCH);
  std::string l1, l2;
  se_menu_lines(blk->menu, tmnet_srv_check_feature(1) != 0, blk->inquire, blk->paste_cnt > 0, blk->modified, &l1, &l2);
  l1.resize(size_t(blk->cols), ' ');
  l2.resize(size_t(blk->cols), ' ');
  write_text(blk->menu_wnd, l1 + l2);
}

void cleanup(SeEditBlk* blk) {
  for (uint32_t* h : {&blk->menu_wnd, &blk->stmt_wnd, &blk->hdr_wnd})
    if (wm::Twnd* w = wnd(*h)) wm::wm_detach(w, true);
  for (uint32_t* h : {&blk->srf2, &blk->srf})
    if (*h != 0 && wm::srf_handles().valid(*h)) wm::wm_destroy_srf(wm::srf_handles().get(*h));
  blk->hdr_wnd = blk->stmt_wnd = blk->menu_wnd = blk->srf = blk->srf2 = 0;
  if (blk->msg_list != 0) la_free_fi(blk->msg_list);
  blk->msg_list = 0;
  blk->lines.clear();
  WmShowInfo show{};  // repaints what the editor covered
  wm_show(&show, nullptr);
}

// The design check: in inquiry without the design right, the message and
// a refusal.
bool se_check_mode(SeEditBlk* blk) {
  if (!blk->inquire) return true;
  if (!blk->design_ok) {
    blk->messages.push_back(kProhibited);
    return false;
  }
  // OFFER TO SWITCH MODES asks the designer; '1' in the answer switches.
  uint8_t* mode = blk->pcb != nullptr ? pi_pdf(blk->pcb, 3) : nullptr;
  uint8_t* ident = blk->pcb != nullptr ? pi_pdf(blk->pcb, 11) : nullptr;
  if (mode == nullptr || ident == nullptr) return false;
  mode[kPdf3Mode] = 4;
  ident[kPdf11ModeNo] = 4;
  mode[kPdf3Mode + 1] = '1';
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0AD", "00", PT_INPUT, "OFFER TO SWITCH MODES", 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  put_le32(run + INVOC_PCB, pi_pcb_handle(blk->pcb));
  pi_exec(run);
  ident[kPdf11ModeNo] = 3;
  if (invoc_result(run) == INVOC_CANCEL || mode[kPdf3Mode + 1] != '1') return false;
  blk->inquire = false;
  return true;
}

// Help and the toolbox: a process of "0AD" run as a SUB invocation one
// scope level deeper; the cursor of the show is kept around it.
void run_dialog(SeEditBlk* blk, const char* name) {
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0AD", "00", PT_INPUT, name, 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  run[INVOC_CHAIN_MODE] = 1;
  if (blk->pcb != nullptr) put_le32(run + INVOC_PCB, pi_pcb_handle(blk->pcb));
  const int row = blk->row, col = blk->col;
  MARK(MARK_PLAIN, [](void* arg) { pi_exec(static_cast<uint8_t*>(arg)); }, run, ut_cleanup);
  blk->row = row;
  blk->col = col;
}

bool design_command(int cmd) {
  return cmd == 5 || cmd == SE_CMD_EDIT || cmd == SE_CMD_INSERT || cmd == 6 || cmd == 13 || cmd == 10 || cmd == 11;
}

}  // namespace

const SeEditReq& se_context() { return g_context; }

int se_edit(PCB* pcb, SeEditReq* req) {
  g_context = *req;
  req->result = SE_RES_OK;
  if (!known_application(*req)) {
    req->result = SE_RES_AP_ELEMENT;
    return 0;
  }
  load_ilf_spellings();
  SeEditBlk blk;
  blk.pcb = pcb;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req->ap, 3);
  std::memcpy(ver, req->ver, 2);
  blk.design_ok = pi_allow_dsgn(ap, ver) != 0;
  const uint8_t* ident = pcb != nullptr ? pi_pdf(pcb, 11) : nullptr;
  blk.inquire = !blk.design_ok || (ident != nullptr && ident[kPdf11ModeNo] == kModeInquire);
  blk.bold_mode = req->type == kTypeOutput;
  key_template(*req, blk.key_tmpl.data());

  std::vector<SeRec> recs;
  uint32_t stat = 0;
  if (!read_set(*req, blk.key_tmpl.data(), &recs, &stat)) {
    req->result = uint8_t(stat & 0xFF);
    return 0;
  }
  if (uint8_t r = build_screen(&blk, *req); r != SE_RES_OK) {
    req->result = r;
    cleanup(&blk);
    return 0;
  }
  se_load(&blk, recs, req->position);
  blk.msg_list = la_create_fi(79, com->com_scope_lvl);
  if (req->message != 0 && blk.msg_list != 0) la_add_msg(blk.msg_list, req->message, nullptr);
  if (AlogChannel* log = se_dbg_log()) alog_log(log, 1, "se_edit %.3s %.30s ep %d: %zu lines", req->ap, req->owner,
                                                int(req->ep), blk.lines.size());

  for (;;) {
    draw(&blk);
    if (blk.msg_list != 0)
      for (const std::string& m : blk.messages) la_write_txt(blk.msg_list, "%s", m.c_str());
    blk.messages.clear();
    WmShowInfo show{};
    show.mode = 0x08 | 0x02 | (blk.show_flags & 0x04);
    show.srf = blk.srf;
    show.wnd = blk.stmt_wnd;
    std::memcpy(show.keymap, "DATA ENTRY", 10);
    show.cursor_type = 2;
    show.cursor_row = blk.row - 1;
    show.cursor_col = blk.col;
    const uint32_t shown[2] = {blk.msg_list, 0};
    const int ok = wm_show(&show, shown);
    blk.show_flags = 0;
    if (blk.msg_list != 0) la_clear_fi(blk.msg_list);
    if (!ok && show.key == 356) break;  // the operator is gone for good
    // The cursor where the operator left it, clamped.
    int row = show.cursor_row + 1, col = show.cursor_col;
    if (row == 1 || row == 0) row = 2;
    if (row > blk.rows + 1) row = blk.rows + 1;
    if (row < 0) row = 1;
    if (col <= 0) col = 1;
    if (col > blk.cols - 1) col = blk.cols - 1;
    blk.row = row;
    blk.col = col;
    const int cmd = se_option_override(&blk, show.key);
    if (cmd >= SE_KEY_SCROLL_1ST && cmd <= SE_KEY_SCROLL_DOWN) {
      se_scroll(&blk, cmd);
    } else if ((cmd == SE_KEY_END || cmd == SE_KEY_CANCEL) && (blk.mode & kSeBlockModes) == 0) {
      break;  // nothing can be modified yet: nothing to save
    } else if (cmd == SE_KEY_HELP_OPT) {
      run_dialog(&blk, "ILF EDITOR (HELP)");
    } else if (cmd == 1) {
      run_dialog(&blk, "ILF EDITOR (TOOLBOX)");
    } else if (design_command(cmd) || cmd == SE_CMD_MARK) {
      // The commands that change the set come with the editing modes.
      if (se_check_mode(&blk)) blk.show_flags |= 0x04;
      blk.mode = SE_MODE_NORMAL;
    } else if (cmd == 12) {
    } else {
      blk.show_flags |= 0x04;
    }
  }
  cleanup(&blk);
  return 1;
}
