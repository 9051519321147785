// XCopy (internal/se_browse.h): a range of another statement set, chosen
// through "ILF EDITOR (XCOPY)" and marked in a nested XCOPY session of
// se_edit, inserted into the set being edited.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "designer/internal/se_browse.h"
#include "designer/internal/se_xcopy_state.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/services.h"
#include "screen/screen.h"

namespace se_xcopy_state {
XcopyState g_x;
}  // namespace se_xcopy_state
using namespace se_xcopy_state;

namespace {
constexpr const char* kModule = "SE5.C";
constexpr size_t kOwnerLen = 48;  // the owner key of a statement record
constexpr uint32_t kContextAttr = 192;  // the XCOPY session's context line


// The statements of the handed-back stream, in buffer order.
std::vector<SeRec> copied_records(ARB* a) {
  std::vector<SeRec> out;
  SeRec rec{};
  se_at_rec(a, rec.data(), 0);
  if (!fm_start(a)) {
    if (a->arb_stat != FI_EOF && a->arb_stat != FI_NOF) os_fault(kModule, __LINE__, "%s", "xcopy() - fm_start");
    return out;
  }
  for (;;) {
    se_at_rec(a, rec.data(), 0);
    if (!fm_rdnxt(a)) break;
    out.push_back(rec);
  }
  return out;
}

// Step 9: the copies in front of the cursor line (appended below the
// last line), sequences from the target's on, stamped as added.
void insert_copies(SeEditBlk* blk) {
  SeLine* target = se_cursor_line(*blk);
  const uint32_t from = target != nullptr ? se_line_no(target) : uint32_t(blk->line_cnt) + 1;
  const std::vector<SeRec> recs = copied_records(g_x.buf_arb);
  uint32_t n = 0;
  for (SeRec rec : recs) {
    std::memcpy(rec.data(), blk->key_tmpl.data(), kOwnerLen);
    audit_update_add(blk, rec.data());
    const bool was_head = target != nullptr && target == blk->lines.head[0];
    SeLine* line = se_link_before(blk, target, rec.data());
    put_le32(line->stmt + kStmtSeq, from + n);
    if (blk->top_line == nullptr || (was_head && blk->top_line == target)) blk->top_line = line;
    ++n;
  }
  for (SeLine* l = target; l != nullptr; l = se_next(l))
    put_le32(l->stmt + kStmtSeq, se_line_no(l) + uint32_t(g_x.buf_rec_cnt));
  const int keep = blk->paste_cnt;
  blk->paste_cnt = g_x.buf_rec_cnt;
  // The copied range goes to the clipboard as a block command's would: the
  // writer reads the paste buffer, here the nested session's.
  ARB* const keep_arb = blk->paste_arb;
  blk->paste_arb = g_x.buf_arb;
  save_buffer_to_system_clipboard(blk);
  blk->paste_arb = keep_arb;
  char msg[80];
  std::snprintf(msg, sizeof msg, "%d statement%s copied to system clipboard", g_x.buf_rec_cnt,
                g_x.buf_rec_cnt == 1 ? "" : "s");
  blk->messages.push_back(msg);
  blk->modified = true;
  se_set_menu(blk, 0);
  blk->paste_cnt = keep;
  g_x.buf_rec_cnt = 0;
  blk->mode = SE_MODE_NORMAL;
  se_fix_end(blk);
  asm_scr(blk, -1, "external_copy() - wm_upd_reg");
}

// Step 8: "XCopy To Where?" until ENTER (true) or CANCEL (false).
bool where_to(SeEditBlk* blk) {
  se_set_menu(blk, 4);
  for (;;) {
    WmShowInfo show = se_stmt_show(blk);
    WmShowReply reply;
    const int ok = wm_show_new(&show, nullptr, nullptr, nullptr, 0, nullptr, &reply);
    blk->show_flags = 0;
    if (!ok && show.key == 356) return false;
    if (!ok) os_fault(kModule, __LINE__, "%s", "tmp_scr() - wm_show() failed");
    if (reply.region > 0) {
      blk->row = std::min(std::max(reply.region + reply.row, 2), blk->rows + 1);
      blk->col = std::max(reply.col, 1);
    }
    const int key = show.key;
    if (key == SE_KEY_CANCEL) return false;
    if (key == SE_KEY_ENTER || key == 13) return true;
    if (key == SE_KEY_HELP_OPT || key == SE_KEY_HELP_ITEM) {
      se_help(blk);
    } else if (key >= SE_KEY_SCROLL_1ST && key <= SE_KEY_SCROLL_DOWN) {
      se_scroll(blk, key);
      asm_scr(blk, -1, "external_copy() - wm_upd_reg");
    } else if (key == 4) {
      (void)search(blk, 0);
      se_set_menu(blk, 4);
    }
  }
}

}  // namespace

int se_xcopy_opt() { return g_x.opt; }

void se_xcopy_context(SeEditBlk* blk, const SeEditReq& chosen) {
  // Row 1 of the session's surface, the screen's width: the chosen set's
  // context line, built in a blanked buffer twice the width and shown with
  // attribute 192 through a private attribute file that lives for the write.
  const int width = com->com_scr_cols > 0 ? int(com->com_scr_cols) : blk->cols;
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 1, width, 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::srf_handles().get(blk->srf), com->com_scope_lvl);
  if (w == nullptr) {
    os_fault(kModule, __LINE__, "%s", "external_copy() - wm_attach");
    return;
  }
  std::string buf(size_t(2 * width), ' ');
  buf.replace(0, size_t(width), se_context_line(chosen, width));
  ARB* chr = se_work_file("SE", uint16_t(wm::kCallerChrSize));
  if (chr == nullptr) {
    os_fault(kModule, __LINE__, "%s", "external_copy() - chr file creation");
  } else {
    se_put_run(chr, 1, 1, width, kContextAttr, "external_copy() - error writing record");
  }
  if (!wm::wm_write_reg(w, buf.c_str(), nullptr, chr)) os_fault(kModule, __LINE__, "%s", "external_copy() - wm_write_reg failed");
  if (chr != nullptr && !FM_CLOSE(chr, ARB_CLOSE_SCRATCH))
    os_fault(kModule, __LINE__, "%s", "external_copy() - fm__close");
  // It takes the place of the session's own context line.
  if (wm::Twnd* own = blk->wnd[SE_WND_HDR] != 0 ? wm::wnd_handles().get(blk->wnd[SE_WND_HDR]) : nullptr) {
    if (!wm::wm_detach(own, true)) os_fault(kModule, __LINE__, "%s", "external_copy() - wm_detach");
  }
  blk->wnd[SE_WND_HDR] = w->handle;
}

void se_xcopy_hand_back(ARB* paste, int count) {
  g_x.buf_arb = paste;
  g_x.buf_rec_cnt = count;
}

int xcopy(SeEditBlk* blk) {
  SeLine* cur = se_cursor_line(*blk);
  if (cur == nullptr) cur = blk->lines.head[1];
  if (cur == nullptr) {
    blk->show_flags |= 0x04;  // an empty set has nothing to mark
    return 1;
  }
  const int seq = int(se_line_no(cur));
  if (g_x.opt == 1) {
    blk->range_lo = blk->range_hi = seq;
    se_set_menu(blk, 3);
    g_x.opt = 2;
    return 1;
  }
  // The range in list order, whichever end was marked first.
  blk->range_lo = std::min(blk->range_lo, seq);
  blk->range_hi = std::max(blk->range_hi, seq);
  ARB* a = blk->paste_arb;
  if (a == nullptr || !fm_del_all(a)) os_fault(kModule, __LINE__, "%s", "xcopy() - fm_del_all");
  blk->paste_cnt = 0;
  for (SeLine* l = se_line_at(*blk, size_t(blk->range_lo)); l != nullptr && int(se_line_no(l)) <= blk->range_hi;
       l = se_next(l)) {
    SeRec rec{};
    std::memcpy(rec.data(), l->stmt, kStmtRecSize);
    put_le32(rec.data() + kStmtSeq, uint32_t(blk->paste_cnt + 1));
    se_at_rec(a, rec.data(), 0);
    if (!fm_write(a)) os_fault(kModule, __LINE__, "%s", "xcopy() - fm_write");
    ++blk->paste_cnt;
  }
  g_x.opt = 3;
  return 1;
}

int external_copy(SeEditBlk* blk, PCB* caller, SeEditReq* req) {
  // 1. The cursor, the current application and version; the request into
  // ILFEPASS.
  const int row = blk->row, col = blk->col;
  ARB* a = ilfepass_open(*req);
  if (a == nullptr) return 0;
  uint8_t rec[kSeEditReqSize];
  const bool had = ilfepass_read(a, rec, true);
  se_req_encode(*req, rec);
  if (!ilfepass_put(a, rec, had)) {
    (void)ilfepass_close(a);
    return 0;
  }
  // 2. The choice.
  SeGlobals g;
  save_globals(&g);
  const bool ran = se_run_0ad(caller, "ILF EDITOR (XCOPY)", PT_INPUT);
  restore_globals(g);
  // A dialog that did not end normally chose nothing.
  const bool read = ran && ilfepass_read(a, rec, false);
  if (!ilfepass_close(a) || !read) {
    blk->row = row;
    blk->col = col;
    return 0;
  }
  // 3. A cancelled choice, or a request that names nothing this session
  // may open.
  SeEditReq chosen;
  se_req_decode(rec, &chosen);
  if (rec[se_req_off::result] == uint8_t(kIlfepassCancel) || !se_chosen_ok(chosen)) {
    blk->row = row;
    blk->col = col;
    se_set_menu(blk, 0);
    return 0;
  }
  // 4-5. The XCOPY session on the chosen set; the outer block stays as it
  // is while the nested one runs.
  chosen.result = 0;
  g_x.opt = 1;
  std::memcpy(g_x.edit_ap, req->ap, 3);
  std::memcpy(g_x.edit_ver, req->ver, 2);
  g_x.buf_arb = nullptr;
  g_x.buf_rec_cnt = 0;
  save_globals(&g);
  const int r = se_edit(caller, &chosen);
  restore_globals(g);
  // 6. Back in the outer editor.
  g_x.opt = 0;
  blk->row = row;
  blk->col = col;
  blk->mode = SE_MODE_NORMAL;
  asm_scr(blk, -1, "edit() - asm_scr");
  // 7-10.
  if (r == 1 && g_x.buf_arb != nullptr && where_to(blk)) insert_copies(blk);
  if (g_x.buf_arb != nullptr && !FM_CLOSE(g_x.buf_arb, ARB_CLOSE_SCRATCH))
    os_fault(kModule, __LINE__, "%s", "se_edit() - mem stmt close");
  g_x.buf_arb = nullptr;
  g_x.buf_rec_cnt = 0;
  blk->range_lo = blk->range_hi = 0;
  se_set_menu(blk, 0);
  return r;
}
