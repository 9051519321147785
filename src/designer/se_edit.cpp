// SE_EDIT (se.h): the statement editor's entry, its screen on the window
// manager, the command loop and the exit. An application id is checked
// against APPL before any file opens; an application the designer may not
// change opens read-only whatever the caller's mode.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "designer/se.h"
#include "designer/internal/se_browse.h"
#include "designer/internal/se_edit_state.h"
#include "dictionary/dictionary.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "session/la.h"

namespace se_edit_state {
SeState g_se;
}  // namespace se_edit_state
using namespace se_edit_state;

namespace {

constexpr uint8_t kTypeOutput = 3;
constexpr uint8_t kModeInquire = 3;
constexpr const char kProhibited[] = "Changes to this application are prohibited";

// An application id of digits and capitals that APPL holds.
bool known_application(const SeEditReq& req) {
  char ap[4];
  return std::memcmp(req.ap, "---", 3) != 0 && se_checked_ap(req.ap, req.ver, ap);
}

using InitDict = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// A dictionary file of an application, open; a missing file is accepted
// when `may_miss` (the handle stays empty). 0, or the failing status.
uint32_t open_dict(InitDict init, const char* ap, const char* ver, bool may_miss, ARB** out) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, ver);
  if (FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    *out = f.fdb_arb;
    return 0;
  }
  if (may_miss && f.fdb_stat == FI_FILE_NOT_FOUND) return 0;
  return f.fdb_stat != 0 ? f.fdb_stat : 1;
}

// The ELEMENT and TOKEN files of the application and of "0LA" (those a
// conversion handle holds open already stay its own); the result byte of
// the first that fails.
uint8_t open_dicts(const SeEditReq& req) {
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  SeDicts& d = se_dicts();
  std::memcpy(d.ap, req.ap, 3);
  std::memcpy(d.ver, req.ver, 2);
  g_se.own_lang_delem = d.lang_delem == nullptr;
  g_se.own_lang_dtoken = d.lang_dtoken == nullptr;
  if (open_dict(INIT_DELEM_FDB, ap, ver, false, &d.cur_delem) != 0) return SE_RES_AP_ELEMENT;
  if (g_se.own_lang_delem && open_dict(INIT_DELEM_FDB, "0LA", "00", false, &d.lang_delem) != 0)
    return SE_RES_LA_ELEMENT;
  if (open_dict(INIT_DTOKEN_FDB, ap, ver, true, &d.cur_dtoken) != 0) return SE_RES_AP_TOKEN;
  if (g_se.own_lang_dtoken && open_dict(INIT_DTOKEN_FDB, "0LA", "00", true, &d.lang_dtoken) != 0)
    return SE_RES_LA_TOKEN;
  return SE_RES_OK;
}

void close_dicts() {
  SeDicts& d = se_dicts();
  auto close = [](ARB** a) {
    if (*a != nullptr) (void)FM_CLOSE(*a, 0);
    *a = nullptr;
  };
  close(&d.cur_delem);
  close(&d.cur_dtoken);
  if (g_se.own_lang_delem) close(&d.lang_delem);
  if (g_se.own_lang_dtoken) close(&d.lang_dtoken);
  g_se.own_lang_delem = g_se.own_lang_dtoken = false;
  std::memset(d.ap, ' ', 3);
  std::memset(d.ver, ' ', 2);
}

// What the call built: the screen, the statement file, the dictionary
// handles, the message list and the lines.
void cleanup(SeEditBlk* blk, ARB** stmt) {
  audit_menu_clr(blk);
  se_free_screen(blk);
  blk->stmt_arb = nullptr;
  if (blk->paste_arb != nullptr) (void)FM_CLOSE(blk->paste_arb, 0);  // the buffer stays for the session
  blk->paste_arb = nullptr;
  if (*stmt != nullptr) (void)FM_CLOSE(*stmt, ARB_CLOSE_FULL);
  *stmt = nullptr;
  close_dicts();
  if (blk->msg_list != 0) la_free_fi(blk->msg_list);
  blk->msg_list = 0;
  se_free_lines(blk);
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
  return cmd == 13 || cmd == 10 || cmd == 11;
}

// The statements typed, the block commands and search and replace: true
// when the command is one of theirs.
bool dispatch_editing(SeEditBlk* blk, int cmd) {
  auto checked = [&]() {
    if (se_check_mode(blk)) return true;
    blk->show_flags |= 0x04;
    return false;
  };
  switch (cmd) {
    case SE_CMD_EDIT:
      if (checked()) edit(blk);
      return true;
    case SE_CMD_INSERT:
      if (!checked()) return true;
      blk->modified = true;
      while (insert(blk)) {
        // The next insert one row further down; past the last row the
        // list scrolls five lines first.
        if (++blk->row > blk->rows + 1) {
          for (int i = 0; i < 5; ++i) se_scroll_down(blk);
          blk->row = std::min(blk->row, blk->rows + 1);
          asm_scr(blk);
        }
      }
      if (blk->row > 2) --blk->row;
      blk->mode = SE_MODE_NORMAL;
      blk->redraw_marks = true;
      blk->upcase = true;
      se_set_menu(blk, 0);
      return true;
    case SE_CMD_MARK:
      // Delete and move change the set; copy and select only read it.
      if ((blk->mode == SE_MODE_DELETE_THRU || blk->mode == SE_MODE_MOVE_THRU) && !se_check_mode(blk)) {
        cancel(blk);
        blk->show_flags |= 0x04;
      } else {
        del_move_copy(blk);
      }
      return true;
    case SE_CMD_EXEC: exec(blk); return true;
    case SE_CMD_COPY_TO:
    case SE_CMD_MOVE_TO: use_buf(blk, cmd); return true;
    case SE_CMD_RESPECIFY: se_respecify(blk); return true;
    case 4: search(blk, 0); return true;
    case 5:
      if (checked()) search(blk, 1);
      return true;
    case 3:
    case 21:
    case SE_KEY_DELETE:
      if (!copy_or_cut(blk, cmd)) blk->show_flags |= 0x04;
      else if (cmd == 21) blk->modified = true;
      return true;
    case SE_KEY_CANCEL:
      if ((blk->mode & kSeBlockModes) == 0) return false;
      se_block_cancel(blk);
      return true;
    default: return false;
  }
}

}  // namespace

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

bool se_clean_slate() { return g_se.clean_slate; }

void se_help(SeEditBlk* blk) {
  if (blk->pcb != nullptr) run_dialog(blk, "ILF EDITOR (HELP)");
}

void se_key_template(const SeEditReq& req, uint8_t* rec) {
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

// The statement file of the request's application, open at the global
// scope; false with its status.
bool se_open_stmt(const SeEditReq& req, ARB** out, uint32_t* stat) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  INIT_DSTMT_FDB(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
    *stat = f.fdb_stat;
    return false;
  }
  *out = f.fdb_arb;
  return true;
}

// The statements of the set, in key order.
bool se_read_set(ARB* arb, const uint8_t* tmpl, std::vector<SeRec>* out) {
  SeRec rec{};
  std::memcpy(rec.data(), tmpl, kStmtRecSize);
  arb->arb_rec = rec.data();
  arb->arb_rlen = uint16_t(kStmtRecSize);
  arb->arb_key_no = 0;
  arb->arb_mod = 0;
  if (!fm_start(arb)) return arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF;
  for (;;) {
    arb->arb_mod = 0;
    // Only the end of the file or of the owner's key ends the set: any
    // other failure leaves it unread, never taken for a shorter set.
    if (!fm_rdnxt(arb)) return arb->arb_stat == FI_EOF;
    if (std::memcmp(rec.data(), tmpl, 48) != 0) return true;
    out->push_back(rec);
  }
}

const SeEditReq& se_context() { return g_se.context; }

int se_edit(PCB* pcb, SeEditReq* req) {
  g_se.context = *req;
  req->result = SE_RES_OK;
  if (!known_application(*req)) {
    req->result = SE_RES_AP_ELEMENT;
    return 0;
  }
  // 1. The edit block, the spellings and the session's state.
  load_ilf_spellings();
  SeEditBlk blk;
  blk.pcb = pcb;
  g_se.the_pcb = pcb;
  g_se.clean_slate = true;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req->ap, 3);
  std::memcpy(ver, req->ver, 2);
  blk.design_ok = pi_allow_dsgn(ap, ver) != 0;
  const uint8_t* ident = pcb != nullptr ? pi_pdf(pcb, 11) : nullptr;
  blk.inquire = !blk.design_ok || (ident != nullptr && ident[kPdf11ModeNo] == kModeInquire);
  blk.bold_mode = req->type == kTypeOutput;
  ARB* stmt = nullptr;
  auto fail = [&](uint8_t result) {
    req->result = result;
    g_se.context.result = result;
    cleanup(&blk, &stmt);
    return 0;
  };
  // 2. The screen.
  if (uint8_t r = se_build_screen(&blk, *req); r != SE_RES_OK) return fail(r);
  audit_init(&blk);
  audit_menu_init(&blk);
  // 3. The statement file; 5. the dictionary files; 6. the key template.
  if (uint32_t stat = 0; !se_open_stmt(*req, &stmt, &stat)) return fail(uint8_t(stat & 0xFF));
  if (uint8_t r = open_dicts(*req); r != SE_RES_OK) return fail(r);
  se_key_template(*req, blk.key_tmpl.data());
  blk.stmt_arb = stmt;
  // 4. The session's paste buffer and its count (an XCOPY session's own).
  int xcopy_state = se_xcopy_opt(), xcopy_result = 1;
  if (xcopy_state == 1) se_xcopy_context(&blk, *req);
  blk.paste_arb = se_paste_buffer(xcopy_state != 0 ? '2' : '1');
  blk.paste_cnt = int(se_count_records(blk.paste_arb));
  // 7. The menus: "Accessing Statements" without waiting, then menu 0.
  se_set_menu(&blk, 1);
  // Mode 2 paints the screen at once and reads nothing: a show of mode 0
  // paints nothing on any front end.
  WmShowInfo first{};
  first.mode = 0x02;
  first.srf = blk.srf;
  std::memcpy(first.keymap, "DATA ENTRY", 10);
  wm_show(&first, nullptr);
  // 8. The statements, the area, the message list.
  std::vector<SeRec> recs;
  if (!se_read_set(stmt, blk.key_tmpl.data(), &recs)) {
    const uint32_t stat = stmt->arb_stat;
    os_fault("SE_EDIT.C", __LINE__, "se_edit() - reading the statements (status %u)", unsigned(stat));
    return fail(uint8_t(stat & 0xFF));
  }
  se_load(&blk, recs, req->position);
  if (blk.line_cnt != 0) g_se.clean_slate = false;
  se_set_menu(&blk, xcopy_state != 0 ? 2 : 0);
  asm_scr(&blk);
  blk.msg_list = la_create_fi(79, com->com_scope_lvl);
  if (req->message != 0 && blk.msg_list != 0) la_add_msg(blk.msg_list, req->message, nullptr);
  if (AlogChannel* log = se_dbg_log())
    alog_log(log, 1, "se_edit %.3s %.30s ep %d: %zu lines", req->ap, req->owner, int(req->ep), blk.line_cnt);

  for (;;) {
    hilight_range(&blk);
    if (blk.msg_list != 0)
      for (const std::string& m : blk.messages) la_write_txt(blk.msg_list, "%s", m.c_str());
    blk.messages.clear();
    se_upd_status_area(&blk);
    WmShowInfo show = se_stmt_show(&blk);
    const uint32_t shown[2] = {blk.msg_list, 0};
    WmShowReply reply;
    const int ok = wm_show_new(&show, shown, nullptr, nullptr, 0, nullptr, &reply);
    blk.show_flags = 0;
    if (blk.msg_list != 0) la_clear_fi(blk.msg_list);
    if (!ok && show.key == 356) break;  // the operator is gone for good
    // The cursor where the operator left it, clamped.
    int row = reply.region > 0 ? reply.region + reply.row : blk.row, col = reply.region > 0 ? reply.col : blk.col;
    if (row == 0) row = 2;
    if (row > blk.rows + 1) row = blk.rows + 1;
    if (row < 0) row = 1;
    if (col == 0) col = 1;
    if (col > blk.cols - 1) col = blk.cols - 1;
    if (col < 0) col = 1;
    blk.row = row;
    blk.col = col;
    const bool scroll_key = show.key >= SE_KEY_SCROLL_1ST && show.key <= SE_KEY_SCROLL_DOWN;
    if ((blk.mode == SE_MODE_AUDIT_ADD || blk.mode == SE_MODE_AUDIT_CHG) && !scroll_key) {
      // An audit view lasts while the designer scrolls.
      blk.mode = SE_MODE_NORMAL;
      asm_scr(&blk);
    }
    const int cmd = se_option_override(&blk, show.key, xcopy_state);
    if (cmd >= SE_KEY_SCROLL_1ST && cmd <= SE_KEY_SCROLL_DOWN) {
      se_scroll(&blk, cmd);
      asm_scr(&blk);
    } else if ((cmd == SE_KEY_END || cmd == SE_KEY_CANCEL) && (blk.mode & kSeBlockModes) == 0 && xcopy_state == 0) {
      // A save that failed keeps the designer in the editor.
      if (save(&blk, cmd, req)) break;
    } else if (cmd == 98) {
      audit_menu_show(&blk);
    } else if (cmd == 13 || cmd == 10 || cmd == 11) {
      if (!se_check_mode(&blk)) {
        blk.show_flags |= 0x04;
      } else if (cmd == 13) {
        const bool was = blk.modified;
        blk.modified = true;
        if (save(&blk, SE_KEY_END, req)) blk.modified = false;
        else blk.modified = was || blk.modified;
        se_set_menu(&blk, 0);
      } else if (cmd == 10) {
        clear(&blk);
        blk.modified = true;
        se_set_menu(&blk, 0);
      } else {
        restore(&blk);
        blk.modified = false;
        se_set_menu(&blk, 0);
      }
    } else if (cmd == 22) {
      if (!paste(&blk)) blk.show_flags |= 0x04;
    } else if (is_browse_opt(cmd)) {
      (void)browse_ilf(&blk, pcb, req, cmd);
      se_set_menu(&blk, xcopy_state != 0 ? 2 + (xcopy_state == 2) : 0);
    } else if (cmd == SE_KEY_PREV_IMAGE) {
      (void)browse_pop(&blk);
    } else if (cmd == 6 && xcopy_state == 0) {
      if (!se_check_mode(&blk) || !external_copy(&blk, pcb, req)) blk.show_flags |= 0x04;
      else blk.modified = true;
    } else if (cmd == SE_CMD_XCOPY || (cmd == SE_KEY_END && xcopy_state != 0)) {
      // The XCOPY session: ENTER marks the start, then the end; CANCEL or
      // END leaves it with nothing copied.
      if (cmd != SE_CMD_XCOPY || show.key == SE_KEY_CANCEL) {
        xcopy_result = 0;
        break;
      }
      (void)xcopy(&blk);
      xcopy_state = se_xcopy_opt();
      if (xcopy_state == 3) {
        se_xcopy_hand_back(blk.paste_arb, blk.paste_cnt);
        blk.paste_arb = nullptr;
        break;
      }
    } else if (cmd == SE_KEY_HELP_OPT) {
      se_help(&blk);
    } else if (cmd == 1) {
      run_dialog(&blk, "ILF EDITOR (TOOLBOX)");
    } else if (dispatch_editing(&blk, cmd)) {
    } else if (design_command(cmd)) {
      // XCopy from another owner is not built: the bell.
      if (se_check_mode(&blk)) blk.show_flags |= 0x04;
      blk.mode = SE_MODE_NORMAL;
      se_set_menu(&blk, 0);
    } else if (cmd == 12) {
    } else {
      blk.show_flags |= 0x04;
    }
  }
  cleanup(&blk, &stmt);
  return xcopy_result;
}
