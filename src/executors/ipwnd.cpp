// The screen side of the input processor: the windows of its frames and
// images kept in the WCB work file so that a process invocation finds them
// again, the child links (DIS) through which a parent detaches the windows
// of the input processes it started, the scrolling region with one record
// tag per record read into it, and the status line. The work files'
// layouts: docs/formats/input-files.md.
//
// Invariants: a WCB record's window is 0 or a live window of the headless
// (or real) window manager; every tag of a region's list was read into it
// and its record id is the PCF handle's at that read; the current line,
// when set, is at most the region's line count.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "frames/frames.h"
#include "executors/internal/ip.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

// Deletes the region's lines from `line` on; a failure is fatal with
// `fail`, or let pass when `fail` is null.
void ip_del_lines(IpScroll* sc, uint16_t line, const char* fail) {
  const uint32_t w = ip_reg_wnd(sc);
  // Zero for the line means that no current line is set, so callers pass sc->line unchecked. A
  // missing window, or a line past the last region, also returns quietly and is never reported
  // through `fail`.
  if (w == 0 || line == 0) return;
  WmRegState rs{};
  if (!wm_reg_state(w, &rs) || line > rs.regions) return;
  wm_sel_reg(w, line);
  if (!wm::wm_del_reg(wm::wnd_handles().get(w), rs.regions) && fail != nullptr) ip_fatal(__LINE__, fail);
}

namespace {

constexpr uint32_t kTraceFill = 602700;  // the message of the fill's message-only event

// The two work files are kept by handle: a new file-manager session (tests)
// leaves a handle that no longer names them, and they are made again.
struct WndState {
  // Both handles start at 0 and are filled by ip_wnd_init. Code that needs the files goes through
  // ip_wcb_arb and ip_dis_arb, which make a file again when its handle is stale.
  uint32_t wcb = 0;
  uint32_t dis = 0;
  // The status line.
  std::string text;
  std::string label1, label2;
  std::string modes, phases;  // 4 x 3 and 7 x 3 abbreviations
  int key_col = 1, mode_col = 1;
  // Seven shown characters and the terminator. ip_stat_attach registers the address of this buffer
  // and of keymap for the status items, so both are overwritten in place and must not move. All
  // status windows share the one text.
  char mode_stat[8] = "       ";
  char keymap[11] = "          ";
  // Each process's status window and the address handles of the values
  // its mode and key-map items show.
  struct StatWnd {
    uint32_t wnd = 0;
    uint32_t mode = 0, key = 0;
  };
  // The key is the PCB's address, so ip_stat_detach must erase the entry before another PCB can
  // take that address. An entry does not prove a live window, which is why stat_wnd checks the
  // handle.
  std::map<const PCB*, StatWnd> stat_wnd;
};
WndState g_w;

std::string trimmed_msg(uint32_t no, size_t max) {
  char buf[133];
  // A message that cannot be fetched yields an empty string, not a failure. Trailing blanks go
  // before the cut to `max`, so a text that was cut can still end in a blank.
  if (la_get_str(buf, sizeof buf, no) == nullptr) return std::string();
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() > max) s.resize(max);
  return s;
}

ARB* live(uint32_t h) { return fm_arb_handles.find(h); }

void make_file(size_t rlen, const char* keys, const char* code, uint32_t* out, const char* fail, int desc_first,
               int desc_second) {
  // Creates an in-memory work file and hands back its handle. Segments are parsed as ascending;
  // desc_first and desc_second are zero-based segment numbers to turn descending, -1 for none. The
  // DIS file passes 3 and 6, the two-byte segments at offsets 38 and 78.
  FDB f;
  KDB k[2];
  SDB s[kSysMaxSegs];
  uint8_t n = uint8_t(fm_parse_keys(keys, k, 2, s, kSysMaxSegs, 0, '+'));
  if (desc_first >= 0) s[desc_first].sdb_ord = '-';
  if (desc_second >= 0) s[desc_second].sdb_ord = '-';
  INIT_FDB(&f, FI_KIND_MEM, uint16_t(rlen), 0, k, n);
  INIT_UNIQUE_PATH(&f, "IP", code, PATH_TYPE_DATA);
  // The file belongs to the global scope and stays open, so its records outlive the single process
  // that happened to need it first. That is what lets a later invocation find its windows again.
  if (!FM_CREATE(&f, com->com_gbl_scope, 1, FI_OPT_LEAVE_OPEN, 15, 15)) ip_fatal(__LINE__, fail);
  *out = fm_arb_handles.put(f.fdb_arb);
}

uint16_t invoc_no(const PCB* pcb) { return pcb->instance; }
// A process in a pool uses the pool's scope, any other the session's process scope. The same value
// is stored in the WCB record, owns the windows attached for it and is compared in
// ip_has_input_parent.
uint32_t pool_scope(const PCB* pcb) { return pcb->pool != nullptr ? pcb->pool->scope : com->com_proc_scope; }

void wcb_key(uint8_t* r, const PCB* pcb, uint16_t frm, uint8_t img) {
  // Clearing the whole record also sets its window to 0, so a record built here and then written
  // names no window until the caller puts one in.
  std::memset(r, 0, kWcbSize);
  put_le32(r + WCB_FAMILY, pcb->family);
  std::memcpy(r + WCB_AP, pcb->invoc + INVOC_AP, 3);
  std::memcpy(r + WCB_NAME, pcb->invoc + INVOC_NAME, 30);
  r[41] = ' ';
  put_le16(r + WCB_INVOC_NO, invoc_no(pcb));
  put_le32(r + WCB_SCOPE, pool_scope(pcb));
  put_le16(r + WCB_FRM, frm);
  r[WCB_IMG] = img;
}


// Reads the record whose key `r` holds with a hold and rewrites it with
// the window `wnd`, or deletes it (del); 1 done.
int wcb_change(ARB* a, const uint8_t* key_rec, uint32_t wnd, bool del) {
  // Works on a copy, so the caller's record keeps its old window handle; detach_windows depends on
  // that. The held read fetches the stored record first, so a rewrite changes the window and keeps
  // the rest, such as the scroll flag. A record that is not found gives 0.
  uint8_t r[kWcbSize];
  std::memcpy(r, key_rec, kWcbSize);
  if (!ip_rec_op(fm_read, a, r, kWcbSize, ARB_EXACT | ARB_HOLD)) return 0;
  if (del) return ip_rec_op(fm_del, a, r, kWcbSize, 0);
  put_le32(r + WCB_WND, wnd);
  return ip_rec_op(fm_rewrite, a, r, kWcbSize, 0);
}

uint16_t frame_no_of(const PCB* pcb, const uint8_t* frm) {
  // Frame numbers count from 1, so 0 can mean "not found". The match is on the pointer itself: a
  // copy of a coded frame would not be found.
  for (uint16_t i = 1; i <= pcb->frm_cnt && pcb->frm_tbl != nullptr; ++i)
    if (pcb->frm_tbl[i].frm == frm) return i;
  return 0;
}

PiFrmEnt* frame_ent(PCB* pcb, const uint8_t* frm) {
  uint16_t n = frame_no_of(pcb, frm);
  return n != 0 ? &pcb->frm_tbl[n] : nullptr;
}

void detach_free(uint32_t wnd, const char* fail) {
  // A zero handle is let pass, so callers need not test for a window that was never attached.
  if (wnd != 0 && !wm::wm_detach(wm::wnd_handles().get(wnd), true)) ip_fatal(__LINE__, fail);
}

IpScroll* scroll_of(PCB* pcb) { return ip_scroll_block(pcb); }

uint16_t line_count(const IpScroll* sc) {
  WmRegState rs{};
  const uint32_t w = ip_reg_wnd(sc);
  // Without a window, or when its state cannot be had, the count is 0. Callers that compare the
  // current line with it then find the line out of range and reset it to 0.
  return w != 0 && wm_reg_state(w, &rs) ? rs.line_count : 0;
}
uint16_t lines_in_use(const IpScroll* sc) {
  WmRegState rs{};
  const uint32_t w = ip_reg_wnd(sc);
  return w != 0 && wm_reg_state(w, &rs) ? rs.lines_in_use : 0;
}
bool region_full(const IpScroll* sc) {
  WmRegState rs{};
  const uint32_t w = ip_reg_wnd(sc);
  // No window counts as not full. A loop that paints until this turns true therefore needs a
  // second end, as fill_wnd has with sc->end.
  return w != 0 && wm_reg_state(w, &rs) && (rs.full == 2 || rs.full == 3 || rs.full == 1);
}

void unlink_tag(IpScroll* sc, IpTag* t) {
  // The ends of the list are moved when the tag stands first or last, then the tag is freed.
  // sc->cur is not touched: the caller saves t->next beforehand and sets sc->cur afterwards, or it
  // would point to freed memory.
  if (t->prev != nullptr) t->prev->next = t->next;
  else sc->first = t->next;
  if (t->next != nullptr) t->next->prev = t->prev;
  else sc->last = t->prev;
  delete t;
}

// Reads a tag's record by its record id.
int read_tag(PCB* pcb, IpTag* t) {
  ARB* s = pcb->pcf_strm;
  if (s == nullptr) return 0;
  // The record id goes both into the file handle, for the read by id, and into the PCB when its
  // area is long enough, so that the two agree on the current record. On a result of 0 callers
  // look at arb_stat to tell a held record from one that is gone.
  if (s->arb_rec_id_area != nullptr && !t->rid.empty()) std::memcpy(s->arb_rec_id_area, t->rid.data(), t->rid.size());
  s->arb_rid_len = uint32_t(t->rid.size());
  if (pcb->rid != nullptr && pcb->rid_len >= t->rid.size()) {
    std::memcpy(pcb->rid, t->rid.data(), t->rid.size());
  }
  return pi_read(pcb, ARB_REC_ID);
}

// A record held by this or another user still exists. Its tag must stay in the list, whereas after
// other read failures get_tag, fill_wnd and deactv_reg treat the record as gone.
bool hold_status(uint32_t st) { return st == FI_SAME_USR_HOLD || st == FI_OTHER_USR_HOLD; }

}  // namespace

// ---------------------------------------------------------------- module state

int ip_rec_op(int (*op)(ARB*), ARB* a, uint8_t* rec, uint16_t len, uint32_t mod) {
  // Sets the record, key and modifier fields anew at each call, because the handle is shared and
  // still carries the values of the last operation. arb_rec goes on pointing at the caller's
  // buffer after the return, often a local one, so the handle must not be used again without
  // setting it.
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = mod;
  return op(a);
}

ARB* ip_wcb_arb() {
  // The handle is looked up again after the init, since ip_wnd_init may just have replaced it.
  // Callers should fetch the file here at each use and not keep the pointer across sessions.
  if (live(g_w.wcb) == nullptr) ip_wnd_init();
  return live(g_w.wcb);
}
ARB* ip_dis_arb() {
  if (live(g_w.dis) == nullptr) ip_wnd_init();
  return live(g_w.dis);
}

void ip_wnd_init() {
  // Each file is made only when its own handle is dead, so a repeated call keeps the records of a
  // file that still lives. The status line's texts are rebuilt at every call.
  if (live(g_w.wcb) == nullptr)
    make_file(kWcbSize, "4:4b 8:3 11:30 42:2b 48:2b 50:1b", "WC", &g_w.wcb, "ip_init() - wcb file create failed", -1,
              -1);
  if (live(g_w.dis) == nullptr)
    make_file(kDisSize, "0:4b 4:3 7:30 38:2b 44:3 47:30 78:2b", "DI", &g_w.dis, "ip_init() - dis file create failed",
              3, 6);
  ip_stat_init();
}

void ip_wnd_reset() {
  // The handles are forgotten, not closed, and the next ip_wcb_arb or ip_dis_arb makes new files.
  // Copying 8 bytes blanks the mode text and keeps its terminator.
  g_w.wcb = 0;
  g_w.dis = 0;
  g_w.stat_wnd.clear();
  std::memcpy(g_w.mode_stat, "       ", 8);
}

// ---------------------------------------------------------------- windows

int ip_attach_wcb(PCB* pcb, uint32_t* slot, uint16_t frm, uint8_t img, const uint8_t* cimg, int16_t row,
                  int16_t col, int16_t rows, int16_t cols, uint8_t scrolling) {
  // Looks for the window that an earlier invocation left under this key, and makes one only when
  // there is none or it cannot be reattached. The caller's slot is set at the end, after the WCB
  // record agrees with it.
  uint8_t r[kWcbSize];
  wcb_key(r, pcb, frm, img);
  ARB* a = ip_wcb_arb();
  const bool found = ip_rec_op(fm_read, a, r, kWcbSize, ARB_EXACT) != 0;
  if (!found) {
    // The key is built again because the failed read used the same buffer. The new record then
    // starts with window 0, which sends the code below to the branch that attaches a window.
    wcb_key(r, pcb, frm, img);
    r[WCB_SCROLL] = scrolling;
  }
  // An image marked '1' as shared goes to the first of the process's two surfaces. Other images,
  // and a window of no image, go to the second.
  const uint32_t srf = cimg != nullptr && cimg[kCimgShared] == '1' ? pcb->show_srf[0] : pcb->show_srf[1];
  uint32_t wnd = get_le32(r + WCB_WND);
  if (wnd != 0 && wm::wm_reattach(wm::wnd_handles().get(wnd), wm::srf_handles().get(srf), {row, col})) {
    wm::wm_actv(wm::wnd_handles().get(wnd));
  } else {
    wm::WndDef def;
    wm::INIT_WND(&def, row, col, rows, cols, 0);
    if (scrolling) {
      // One region a record, the image's size (one row for a window of
      // no image), stacked.
      def.scroll_type = 3;
      def.reg_size = {1, cols};
      if (cimg != nullptr) def.reg_size = {int32_t(get_le32(cimg + CIMG_POS + 8)), int32_t(get_le32(cimg + CIMG_POS + 12))};
    }
    if (!wm::wm_attach(&def, wm::srf_handles().get(srf), pool_scope(pcb))) ip_fatal(__LINE__, "ip_attach() - wm_attach failed");
    wnd = def.handle;
    put_le32(r + WCB_WND, wnd);
    // A record that was found is rewritten: its window had been set to 0 by a detach, or its old
    // handle could not be reattached. Writing it as new would put a second record under the same
    // key.
    if (!(found ? wcb_change(a, r, wnd, false) : ip_rec_op(fm_write, a, r, kWcbSize, 0)))
      ip_fatal(__LINE__, "ip_attach() - fm_write failed");
  }
  *slot = wnd;
  return 1;
}

int ip_attach(PCB* pcb, uint32_t* region, const uint8_t* cimg) {
  const uint8_t* frm = pcb->cur_frm;
  const uint16_t fno = frame_no_of(pcb, frm);
  // A nonzero sizing byte in the frame makes its image windows scrolling ones. The flag is stored
  // in the WCB record, where detach_windows later uses it to spare such windows.
  const uint8_t scrolling = frm != nullptr && frm[CFRM_SIZING] != 0 ? 1 : 0;
  const int16_t row = int16_t(get_le32(cimg + CIMG_POS)), col = int16_t(get_le32(cimg + CIMG_POS + 4));
  int16_t rows = int16_t(get_le32(cimg + CIMG_POS + 8)), cols = int16_t(get_le32(cimg + CIMG_POS + 12));
  if (scrolling) {
    // The scrolling window spans its frame's rows, which hold as many of
    // the image's regions, one under another, as fit; a frame of no coded
    // rows reaches the bottom of the work area.
    const int32_t frame_rows = int32_t(get_le32(frm + CFRM_POS + 8));
    // The work area ends three rows above the screen's last row. With 24 rows and an image at row
    // 5 this gives 24 - 3 - 5 + 1 = 17, rows 5 to 21. The window is never made lower than the
    // image itself.
    const int32_t work_rows = int32_t(com->com_scr_rows) - 3 - row + 1;
    rows = int16_t(std::max<int32_t>(rows, frame_rows > 0 ? frame_rows : work_rows));
  }
  int r = ip_attach_wcb(pcb, region, fno, cimg[CIMG_NO], cimg, row, col, rows, cols, scrolling);
  // The scroll block keeps the address of the slot, not the handle. Clearing the slot on a detach
  // is then seen through the block as well, and the slot must live as long as the block uses it.
  if (scrolling)
    if (IpScroll* sc = scroll_of(pcb)) sc->reg = region;
  return r;
}

void ip_sof(PCB* pcb) {
  const uint8_t* frm = pcb->cur_frm;
  if (frm == nullptr) return;
  // A frame gets a window of its own when any of these three bytes is set; otherwise its images
  // alone have windows.
  bool own = frm[CFRM_SW_85] != 0 || frm[CFRM_SW_85 + 1] != 0 || frm[CFRM_SW_85 + 2] != 0;
  if (!own) return;
  int16_t row = int16_t(get_le32(frm + CFRM_POS)), rows = int16_t(get_le32(frm + CFRM_POS + 8));
  // A row below 1 is counted from the bottom of the work area. With 24 screen rows, 3 window rows
  // and row 0 this gives 0 + 24 - 3 - 2 = 19, so the window fills rows 19 to 21; row -1 puts it
  // one row higher.
  if (row < 1) row = int16_t(row + int16_t(com->com_scr_rows) - rows - 2);
  PiFrmEnt* fe = frame_ent(pcb, frm);
  if (fe == nullptr) return;
  // Image number 0 in the WCB key stands for the frame's own window, kept in w[1]. ip_eof,
  // ip_end_windows and ip_clr_frm look it up under the same number.
  ip_attach_wcb(pcb, &fe->w[1], frame_no_of(pcb, frm), 0, nullptr, row, int16_t(get_le32(frm + CFRM_POS + 4)), rows,
                int16_t(get_le32(frm + CFRM_POS + 12)), 0);
}

void ip_eof(PCB* pcb) {
  // The frame's window goes only when the user steps back out of the frame. On any other result it
  // stays up for what follows.
  if (pcb->result != FR_BACK) return;
  PiFrmEnt* fe = frame_ent(pcb, pcb->cur_frm);
  if (fe == nullptr || fe->w[1] == 0) return;
  detach_free(fe->w[1], "ip_eof() - wm_detach failed");
  // Its WCB record keeps no window.
  uint8_t r[kWcbSize];
  // The record stays in the file with window 0. On the next entry ip_attach_wcb finds it, attaches
  // a new window and rewrites it, so one record per key is kept.
  wcb_key(r, pcb, frame_no_of(pcb, fe->frm), 0);
  wcb_change(ip_wcb_arb(), r, 0, false);
  fe->w[1] = 0;
  if (fe->frm[CFRM_SIZING] != 0)
    if (IpScroll* sc = scroll_of(pcb)) free_all_tags(pcb, sc);
}

void ip_end_windows(PCB* pcb) {
  ARB* a = ip_wcb_arb();
  uint8_t r[kWcbSize];
  // A window taken away: its WCB record keeps none.
  auto take = [&](uint32_t* slot, uint16_t fno, uint8_t img) {
    // An empty slot is skipped, so a second call does no harm. Slot and WCB record are both
    // cleared, because either one left behind would name a window that is gone.
    if (*slot == 0) return;
    if (!wm::wm_detach(wm::wnd_handles().get(*slot), true)) ip_fatal(__LINE__, "mp_cleanup() - wm_detach failed");
    *slot = 0;
    wcb_key(r, pcb, fno, img);
    if (a != nullptr) wcb_change(a, r, 0, false);
  };
  for (uint16_t i = 1; i <= pcb->frm_cnt && pcb->frm_tbl != nullptr; ++i) {
    PiFrmEnt& fe = pcb->frm_tbl[i];
    if (fe.frm == nullptr) continue;
    const uint8_t kind = fe.frm[CFRM_IMG_MODE];
    // Frames of kind 1 keep their windows here. For the others the current image's window is
    // taken, and for kind 3 the frame's own window too.
    if (kind == 1) continue;
    if (const uint8_t* img = fe.cur_img; img != nullptr) {
      const uint32_t seq = get_le32(img + CIMG_SEQ);
      // The image's sequence number indexes img_tbl from 1, so 0 and numbers past img_cnt have no
      // slot to clear.
      if (seq != 0 && seq <= pcb->img_cnt && pcb->img_tbl != nullptr) take(&pcb->img_tbl[seq].region, i, img[CIMG_NO]);
    }
    if (kind == 3) take(&fe.w[1], i, 0);
  }
}

void ip_clr_frm(PCB* pcb) {
  // These are preconditions and fatal when broken: a PCB, a current frame, and a process of input
  // or table-source type.
  if (pcb == nullptr) ip_fatal(__LINE__, "got a NULL pcb");
  if (pcb->cur_frm == nullptr) ip_fatal(__LINE__, "got a NULL frame");
  if (pcb->invoc[INVOC_TYPE] != PT_INPUT && pcb->invoc[INVOC_TYPE] != PT_TBLSRC) ip_fatal(__LINE__, "bad proc type");
  PiFrmEnt* fe = frame_ent(pcb, pcb->cur_frm);
  if (fe == nullptr) return;
  fe->cur_img = nullptr;
  const uint16_t fno = frame_no_of(pcb, fe->frm);
  ARB* a = ip_wcb_arb();
  uint8_t r[kWcbSize];
  // Number 0, the frame's own window, may be missing and is passed over. From 1 on the numbers are
  // taken as consecutive and the first missing one ends the scan: with records 1 and 2, both are
  // cleared and the loop stops at 3.
  for (uint8_t img = 0; img < 255; ++img) {
    wcb_key(r, pcb, fno, img);
    if (!ip_rec_op(fm_read, a, r, kWcbSize, ARB_EXACT)) {
      if (img > 0) break;
      continue;
    }
    if (uint32_t w = get_le32(r + WCB_WND); w != 0) {
      detach_free(w, "can't detach window in ip_clr_frm()");
      wcb_change(a, r, 0, false);
    }
  }
  uint16_t first = get_le16(fe->frm + CFRM_IMG_FIRST), last = get_le16(fe->frm + CFRM_IMG_LAST);
  // Clears the slots that named the windows just detached. A first image of 0 means that the frame
  // has none, and the same test stops the loop should the 16-bit counter wrap.
  for (uint16_t i = first; i != 0 && i <= last && i <= pcb->img_cnt; ++i) pcb->img_tbl[i].region = 0;
  fe->w[1] = 0;
}

bool ip_has_input_parent(PCB* pcb) {
  const uint8_t* info = ip_inp_info();
  // A blank first byte means that no input process has left its data here. The parent must also
  // share this process's scope, since the link would otherwise tie together windows that live and
  // end apart.
  return info[0] != ' ' && pcb->invoc[INVOC_KIND] == INVOC_TYPE_SUB && get_le32(info + 36) == pool_scope(pcb) &&
         pi_invoker(pcb) != nullptr;
}

void ip_link_child(PCB* pcb) {
  if (!ip_has_input_parent(pcb)) return;
  const uint8_t* info = ip_inp_info();
  uint8_t r[kDisSize];
  // The parent's part of the key comes from the input information area: application at 0, name at
  // 3, invocation number at 34, scope at 36. The child's part comes from its own invocation.
  // detach_children later finds the record by the parent's part.
  std::memset(r, ' ', sizeof r);
  put_le32(r + DIS_FAMILY, pcb->family);
  std::memcpy(r + DIS_PAP, info, 3);
  std::memcpy(r + DIS_PNAME, info + 3, 30);
  put_le16(r + DIS_PINVOC, get_le16(info + 34));
  put_le32(r + DIS_PSCOPE, get_le32(info + 36));
  std::memcpy(r + DIS_CAP, pcb->invoc + INVOC_AP, 3);
  std::memcpy(r + DIS_CNAME, pcb->invoc + INVOC_NAME, 30);
  put_le16(r + DIS_CINVOC, invoc_no(pcb));
  put_le32(r + 80, 0);
  // A handle is stored instead of the pointer, because the record can outlive the child;
  // detach_children allows for the lookup giving null.
  put_le32(r + DIS_CPCB, pi_pcb_handle(pcb));
  ip_rec_op(fm_write, ip_dis_arb(), r, kDisSize, 0);
}

namespace {

// An input process invocation whose windows are taken away: its family,
// application and name, and its PCB while it still runs (a child that has
// ended is known by its DIS record alone).
struct DetachWho {
  uint32_t family;
  // Both pointers are borrowed, from a PCB's invocation or from a DIS record held in
  // detach_children. That storage must last through the whole detach, nested calls included.
  const uint8_t* ap;
  const uint8_t* name;
  PCB* pcb;
};

// Declared ahead because this and detach_children call each other. The descent ends at an
// invocation that has no DIS records naming it as parent.
void detach_windows(const DetachWho& who, uint16_t ino, int recursive, int scrolling_too, int indent);

// Step 1: the children linked to the invocation, each detached first; their
// DIS records go.
void detach_children(const DetachWho& who, uint16_t ino, int recursive, int indent) {
  std::FILE* log = ip_log(1);
  {
    FAD fad{};
    // Each level of the recursion attaches the DIS file for itself, so the reads of a nested level
    // leave this level's position and record buffer alone. It must be detached again at the end.
    if (!fm_attach(ip_dis_arb(), &fad, com->com_gbl_scope)) ip_fatal(__LINE__, "ip_detach() - bad fm_attach");
    ARB* d = fad.fad_arb;
    uint8_t r[kDisSize];
    // The matching records are copied out first and worked on after the scan. Nested calls and the
    // deletes below change the file, which would disturb a scan still running over it.
    std::vector<std::vector<uint8_t>> kids;
    if (ip_rec_op(fm_start, d, r, kDisSize, ARB_FIRST)) {
      while (ip_rec_op(fm_rdnxt, d, r, kDisSize, 0)) {
        if (get_le32(r + DIS_FAMILY) == who.family && std::memcmp(r + DIS_PAP, who.ap, 3) == 0 &&
            std::memcmp(r + DIS_PNAME, who.name, 30) == 0 && get_le16(r + DIS_PINVOC) == ino)
          kids.emplace_back(r, r + kDisSize);
      }
    }
    for (auto& k : kids) {
      PCB* child = pi_pcb_of(get_le32(k.data() + DIS_CPCB));
      // A child that has ended still owns the windows its frames kept.
      const DetachWho kid{who.family, k.data() + DIS_CAP, k.data() + DIS_CNAME, child};
      // Children give up their scrolling windows too, whatever the caller asked for its own: the
      // argument is a fixed 1. Their log lines stand four columns further in.
      detach_windows(kid, get_le16(k.data() + DIS_CINVOC), recursive, 1, indent + 4);
      if (child != nullptr) {
        if (recursive) {
          for (uint16_t i = 1; i <= child->frm_cnt && child->frm_tbl != nullptr; ++i) child->frm_tbl[i].w[1] = 0;
          for (uint16_t i = 1; i <= child->img_cnt && child->img_tbl != nullptr; ++i) child->img_tbl[i].region = 0;
        }
      }
      if (log != nullptr) std::fprintf(log, "%*.*s  destroying dis record\n", indent, indent, "");
      // The delete needs the record current and held on this handle, so it is read again by the
      // key in the saved copy. Failure of either step is fatal, since a record left behind would
      // lead to a child already taken down.
      std::memcpy(r, k.data(), kDisSize);
      if (!ip_rec_op(fm_read, d, r, kDisSize, ARB_EXACT | ARB_HOLD) || !ip_rec_op(fm_del, d, r, kDisSize, 0))
        ip_fatal(__LINE__, "ip_detach() - bad fm_del");
    }
    if (!fm_detach(d)) ip_fatal(__LINE__, "ip_detach() - bad fm_detach");
  }
}

void detach_windows(const DetachWho& who, uint16_t ino, int recursive, int scrolling_too, int indent) {
  std::FILE* log = ip_log(1);
  PCB* pcb = who.pcb;
  if (log != nullptr) {
    std::fprintf(log, "%*.*sIP_DETACH called for %3.3s/%30.30s\n", indent, indent, "",
                 reinterpret_cast<const char*>(who.ap), reinterpret_cast<const char*>(who.name));
    if (scrolling_too) std::fprintf(log, "%*.*s  (detaching scrolling windows too)\n", indent, indent, "");
  }
  // 1. The children first.
  detach_children(who, ino, recursive, indent);
  // 2. This invocation's windows.
  ARB* a = ip_wcb_arb();
  if (log != nullptr)
    std::fprintf(log, "%*.*s  detaching windows for %3.3s/%30.30s\n", indent, indent, "",
                 reinterpret_cast<const char*>(who.ap), reinterpret_cast<const char*>(who.name));
  uint8_t r[kWcbSize];
  // No record to start from means no windows to detach, and the function ends here. The children
  // have been dealt with by then.
  if (!ip_rec_op(fm_start, a, r, kWcbSize, ARB_FIRST)) return;
  std::vector<std::vector<uint8_t>> mine;
  while (ip_rec_op(fm_rdnxt, a, r, kWcbSize, 0)) {
    if (get_le32(r + WCB_FAMILY) != who.family || std::memcmp(r + WCB_AP, who.ap, 3) != 0 ||
        std::memcmp(r + WCB_NAME, who.name, 30) != 0)
      continue;
    // A recursive detach takes in all invocations of this process within the family and ignores
    // `ino`. Without it, records of other invocation numbers are left alone.
    if (!recursive && get_le16(r + WCB_INVOC_NO) != ino) continue;
    mine.emplace_back(r, r + kWcbSize);
  }
  for (auto& m : mine) {
    std::memcpy(r, m.data(), kWcbSize);
    uint32_t w = get_le32(r + WCB_WND);
    // A scrolling window stays up unless asked for, so that a region already filled can be found
    // again by the next invocation.
    if (w != 0 && !(r[WCB_SCROLL] && !scrolling_too)) {
      WmRegState rs{};
      wm_reg_state(w, &rs);
      if (log != nullptr)
        std::fprintf(log, "%*.*s    detaching region %d (%dx%d)\n", indent, indent, "", int(w), int(rs.rows),
                     int(rs.cols));
      if (!wm::wm_detach(wm::wnd_handles().get(w), true)) ip_fatal(__LINE__, "ip_detach() - bad wm_detach");
      w = 0;
      // The file's record loses its window, while `m` still holds the old handle. The loops below
      // need that value to find the PCB's slots, as `w` is already 0.
      wcb_change(a, r, 0, false);
      // The slots that named it no longer do.
      for (uint16_t i = 1; pcb != nullptr && i <= pcb->frm_cnt && pcb->frm_tbl != nullptr; ++i)
        if (pcb->frm_tbl[i].w[1] == get_le32(m.data() + WCB_WND)) pcb->frm_tbl[i].w[1] = 0;
      for (uint16_t i = 1; pcb != nullptr && i <= pcb->img_cnt && pcb->img_tbl != nullptr; ++i)
        if (pcb->img_tbl[i].region == get_le32(m.data() + WCB_WND)) pcb->img_tbl[i].region = 0;
    }
    // Only a recursive detach destroys records, and only those without a window. A scrolling
    // window that was spared keeps its record, as nothing else would let a later invocation find
    // it.
    if (recursive && w == 0) {
      if (log != nullptr)
        std::fprintf(log, "%*.*s   destroying wcb %3.3s/%30.30s (frm %d, img %d)\n", indent, indent, "",
                     reinterpret_cast<const char*>(r + WCB_AP), reinterpret_cast<const char*>(r + WCB_NAME),
                     int(get_le16(r + WCB_FRM)), int(r[WCB_IMG]));
      if (!wcb_change(a, r, 0, true)) ip_fatal(__LINE__, "ip_detach() - fm_del failed");
    }
  }
  if (log != nullptr) std::fflush(log);
}

DetachWho who_of(PCB* pcb) { return {pcb->family, pcb->invoc + INVOC_AP, pcb->invoc + INVOC_NAME, pcb}; }

}  // namespace

void ip_detach(PCB* pcb, uint16_t ino, int recursive, int scrolling_too, int indent) {
  detach_windows(who_of(pcb), ino, recursive, scrolling_too, indent);
}

// Not recursive, so this process's own windows stay up and the children's WCB records survive with
// window 0. A child started again then gets a new window under its old record.
void ip_detach_children(PCB* pcb) { detach_children(who_of(pcb), invoc_no(pcb), 0, 0); }

// ---------------------------------------------------------------- tags

uint8_t* tag_get_rid(IpTag* tag) { return tag->rid.data(); }

void add_tag(PCB* pcb, int held) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr) return;
  sc->held = uint8_t(held);
  auto* t = new IpTag;
  // The record id is copied from the file handle, so the call must follow the read of that record
  // at once; another read in between would tag the wrong one.
  ARB* s = pcb->pcf_strm;
  if (s != nullptr && s->arb_rec_id_area != nullptr)
    t->rid.assign(s->arb_rec_id_area, s->arb_rec_id_area + s->arb_rid_len);
  t->prev = sc->last;
  if (sc->last != nullptr) sc->last->next = t;
  else sc->first = t;
  sc->last = t;
  // The new tag becomes the current one, while sc->line is left as it was. Callers that only
  // extend the list, such as fill_wnd, save sc->cur and put it back.
  sc->cur = t;
}

// Gives 1 with the current tag's record read, or found to be held by a user, which sc->held then
// tells. Tags whose records are gone are dropped until one answers or the list ends.
int get_tag(PCB* pcb) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr) return 0;
  while (sc->cur != nullptr) {
    IpTag* t = sc->cur;
    if (read_tag(pcb, t)) {
      sc->held = 0;
      return 1;
    }
    if (hold_status(pcb->pcf_strm->arb_stat)) {
      sc->held = 1;
      return 1;
    }
    // The record is gone: its lines go, and the next tag is tried.
    if (sc->line != 0) {
      ip_del_lines(sc, sc->line, "nxt_tag() - wm_del_reg failed");
      // After the delete the line may lie past the region's end. It is then set to 0, which means
      // that the current record is not shown on any line.
      if (sc->line > line_count(sc)) sc->line = 0;
    }
    IpTag* next = t->next;
    unlink_tag(sc, t);
    sc->cur = next;
  }
  // With no tag left to try, the position falls back to the last tag and the last line. The 0
  // returned therefore does not mean that sc->cur is null, and the last tag's record has not been
  // read.
  sc->line = line_count(sc);
  sc->held = 0;
  sc->cur = sc->last;
  return 0;
}

IpTag* next_vis(IpTag* t) {
  // A tag of size 0 takes up no line and is stepped over. A null tag gives null, so calls can be
  // nested without a test.
  for (t = t != nullptr ? t->next : nullptr; t != nullptr && t->size == 0; t = t->next) {}
  return t;
}
IpTag* prev_vis(IpTag* t) {
  for (t = t != nullptr ? t->prev : nullptr; t != nullptr && t->size == 0; t = t->prev) {}
  return t;
}
IpTag* first_vis(IpScroll* sc) {
  IpTag* t = sc->cur;
  for (int n = int(sc->line) - 1; n > 0 && t != nullptr; --n) {
    IpTag* p = prev_vis(t);
    if (p == nullptr) break;
    t = p;
  }
  return t;
}
IpTag* last_vis(IpScroll* sc, uint16_t in_use) {
  IpTag* t = sc->cur;
  for (int n = int(sc->line); n < int(in_use) && t != nullptr; ++n) {
    IpTag* x = next_vis(t);
    if (x == nullptr) break;
    t = x;
  }
  return t;
}

int nxt_tag(PCB* pcb, uint32_t option) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr || sc->cur == nullptr) return 0;
  // Nonzero means that deactv_reg removed the lines and has settled the current tag itself.
  // Stepping on as well would skip a record.
  if (!deactv_reg(pcb)) {
    // A tag whose record was held is tried again before moving on, unless the caller passes
    // ARB_NO_REREAD. This gives the user the record once its holder lets go.
    if (sc->held && (option & ARB_NO_REREAD) == 0) return get_tag(pcb);
    IpTag* n = next_vis(sc->cur);
    if (n == nullptr) return 0;
    sc->cur = n;
    if (sc->line != 0) {
      ++sc->line;
      if (sc->line > line_count(sc)) sc->line = 0;
    }
  }
  return get_tag(pcb);
}

void free_all_tags(PCB* pcb, IpScroll* sc) {
  (void)pcb;
  if (sc == nullptr) return;
  // The lines leave the screen first; then the position is cleared before the tags are freed, so
  // sc->cur never names a freed tag.
  ip_del_lines(sc, 1, "free_all_tags() - wm_del_reg failed");
  sc->cur = nullptr;
  sc->line = 0;
  sc->held = 0;
  for (IpTag* t = sc->first; t != nullptr;) {
    IpTag* n = t->next;
    delete t;
    t = n;
  }
  sc->first = sc->last = nullptr;
}

int deactv_reg(PCB* pcb) {
  IpScroll* sc = scroll_of(pcb);
  // The result is 1 when lines were removed and 0 when the tag stays or there is nothing to do.
  // Callers use it to decide whether to step to the next tag or fill the gap.
  if (sc == nullptr || ip_reg_wnd(sc) == 0 || sc->cur == nullptr) return 0;
  const uint8_t phase = ip_phase(pcb);
  ip_set_phase(pcb, IP_PH_FILL);
  IpTag* t = sc->cur;
  if (read_tag(pcb, t)) {
    // The region of the current line is selected so that the frames repaint it there. They run in
    // the fill phase, and the caller's phase is put back on both ways out.
    if (sc->line != 0) wm_sel_reg(ip_reg_wnd(sc), sc->line);
    ip_run_frames(pcb);
    ip_set_phase(pcb, phase);
    // Both sizes nonzero means that the record still takes up space, and its line stays. A record
    // that now paints nothing loses its lines but keeps its tag, which the visible-tag walks then
    // step over.
    if (t->size != 0 && t->size2 != 0) return 0;
    ip_del_lines(sc, sc->line, "deactv_reg() - wm_del_reg failed");
    if (sc->cur == nullptr) {
      sc->line = line_count(sc);
      sc->cur = sc->last;
    }
    return 1;
  }
  ip_del_lines(sc, sc->line, "deactv_reg() - wm_del_reg failed");
  // The record can no longer be read, so its tag goes too. The next tag becomes current, or the
  // last one when the deleted tag ended the list.
  IpTag* next = t->next;
  unlink_tag(sc, t);
  sc->cur = next;
  if (sc->cur == nullptr) {
    sc->cur = sc->last;
    sc->line = line_count(sc);
  }
  ip_set_phase(pcb, phase);
  return 1;
}

void fill_wnd(PCB* pcb) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr) return;
  TRACE_KIVO(0, 0, kTraceFill, pcb, nullptr);
  const uint8_t phase = ip_phase(pcb);
  // 1. A lone tag is read again.
  if (sc->cur != nullptr && sc->cur == sc->first && sc->cur == sc->last) {
    // get_tag drops the tag if its record is gone. The list is then empty, nothing is left to
    // paint, and the process returns to key entry.
    get_tag(pcb);
    if (sc->first == nullptr) {
      sc->line = 0;
      sc->end = 1;
      ip_set_phase(pcb, IP_PH_KEY);
      return;
    }
  }
  ip_set_phase(pcb, IP_PH_FILL);
  // 2. The region is made by painting its first record.
  WmRegState rs{};
  // The first record must be painted before the region's lines can be counted. A window with no
  // regions, or one whose state cannot be had, is treated like no window.
  const bool no_region = ip_reg_wnd(sc) == 0 || !wm_reg_state(ip_reg_wnd(sc), &rs) || rs.regions == 0;
  if (no_region) {
    if (sc->cur == nullptr) {
      if (!pi_rdnxt(pcb, ARB_NO_REREAD)) {
        sc->end = 1;
        ip_set_phase(pcb, phase);
        return;
      }
      add_tag(pcb, 0);
    } else {
      read_tag(pcb, sc->cur);
    }
    ip_run_frames(pcb);
    sc->line = 1;
  } else if (sc->line == 0 && sc->cur != nullptr) {
    // The current record has no line yet. It is painted after the others, so its line is the
    // number now in use.
    read_tag(pcb, sc->cur);
    ip_run_frames(pcb);
    sc->line = lines_in_use(sc);
  }
  IpTag* start = sc->cur;
  // 3. Painting starts with the lines above the current record.
  if (!fp_switches().eps42 && start != nullptr) {
    IpTag* t = start;
    for (int n = int(sc->line) - 1; n > 0; --n) {
      IpTag* p = prev_vis(t);
      if (p == nullptr) break;
      t = p;
    }
    ip_del_lines(sc, 1, nullptr);
    sc->line = 1;
    IpTag* cur = start;
    uint16_t cur_line = 0;
    uint16_t line = 0;
    // 4. Paint until the region is full.
    for (IpTag* p = t; p != nullptr; p = p->next) {
      // A record that cannot be read is passed over and not counted, so `line` numbers the records
      // painted. The current record may thus move up from the line it had.
      if (!read_tag(pcb, p)) continue;
      ip_run_frames(pcb);
      ++line;
      if (p == cur) cur_line = line;
      if (region_full(sc)) break;
    }
    // Room left after the known tags is filled with further records from the file, each getting a
    // tag, until the region is full or the file ends.
    while (!region_full(sc) && sc->end == 0) {
      if (!pi_rdnxt(pcb, ARB_NO_REREAD)) {
        sc->end = 1;
        break;
      }
      // add_tag makes the new tag current. The old one is put back, because reading ahead must not
      // move the user's position.
      IpTag* keep = sc->cur;
      add_tag(pcb, 0);
      sc->cur = keep;
      ip_run_frames(pcb);
    }
    sc->cur = cur;
    // Zero when the region filled up before the current record was reached, or when its line no
    // longer exists.
    sc->line = cur_line != 0 && cur_line <= line_count(sc) ? cur_line : 0;
  }
  // 5. Back to the record it started from.
  while (sc->cur != nullptr && sc->cur->size == 0) sc->cur = sc->cur->next;
  ip_set_phase(pcb, phase);
  // Painting left some other record in the PCB, so the current one is read again. A held record
  // may be looked at but not changed, hence the inquire phase.
  if (sc->cur != nullptr && !read_tag(pcb, sc->cur)) {
    if (hold_status(pcb->pcf_strm->arb_stat)) {
      ip_set_phase(pcb, IP_PH_INQ);
    } else {
      ip_del_lines(sc, sc->line, "fill_wnd() - wm_del_reg failed");
      IpTag* next = sc->cur->next;
      unlink_tag(sc, sc->cur);
      sc->cur = next;
      // The fill starts over from the next tag, as the deleted lines left a gap. The list has one
      // tag fewer each time, so the recursion ends.
      if (sc->cur != nullptr) fill_wnd(pcb);
    }
  }
}

void scroll_to_end(PCB* pcb) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr) return;
  const uint8_t phase = ip_phase(pcb);
  ip_set_phase(pcb, IP_PH_FILL);
  // Reads the rest of the file, giving each record a tag and painting it; the cost grows with the
  // records left. The last tag is then read again so that the PCB holds the record shown as
  // current.
  while (pi_rdnxt(pcb, ARB_NO_REREAD)) {
    add_tag(pcb, 0);
    ip_run_frames(pcb);
  }
  sc->end = 1;
  ip_set_phase(pcb, phase);
  sc->cur = sc->last;
  if (sc->cur != nullptr) read_tag(pcb, sc->cur);
  sc->line = line_count(sc);
}

void dbg_tag(PCB* pcb, const char* title) {
  std::FILE* log = ip_log(2);
  IpScroll* sc = scroll_of(pcb);
  if (log == nullptr || sc == nullptr) return;
  std::fprintf(log, "%s\n", title);
  int i = 0;
  for (IpTag* t = sc->first; t != nullptr; t = t->next) {
    std::fprintf(log, "%03d: %p - wnd_size = (%d,%d) - ", ++i, static_cast<void*>(t), int(t->size), int(t->size2));
    for (uint8_t b : t->rid) std::fprintf(log, "%02X", unsigned(b));
    std::fprintf(log, "\n");
  }
  std::fflush(log);
}

void ip_scroll(PCB* pcb) {
  IpScroll* sc = scroll_of(pcb);
  const uint8_t* a7 = pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size);
  const uint16_t opt = a7 != nullptr ? get_le16(a7 + kPdf7Option) : 0;
  if (std::FILE* log = ip_log(2)) {
    std::fprintf(log, "ip_scroll - option = %d, actv_tag = %p\n", int(opt),
                 static_cast<void*>(sc != nullptr ? sc->cur : nullptr));
  }
  // An empty list has nothing to scroll, and this return comes before the switch. With tags
  // present, an option outside 320 to 325 is a fault.
  if (sc == nullptr || sc->first == nullptr) return;
  TRACE_KIVO(0, 0, kTraceFill, pcb, nullptr);
  dbg_tag(pcb, "Before scroll");
  // Taken before any lines are deleted, because the cases need the size of the region as the user
  // saw it.
  const uint16_t count = line_count(sc);
  auto clear_lines = [&] { ip_del_lines(sc, 1, nullptr); };
  switch (opt) {
    case 320:
      // As in 322, 323 and the last branch of 325, only the position is set and the lines cleared.
      // The painting is left to a later fill.
      sc->cur = sc->first;
      sc->line = 1;
      clear_lines();
      break;
    case 321: {
      IpTag* t = sc->last;
      int used = 1;
      while (t != nullptr && used < count) {
        IpTag* p = prev_vis(t);
        if (p == nullptr) break;
        t = p;
        ++used;
      }
      clear_lines();
      const uint8_t phase = ip_phase(pcb);
      ip_set_phase(pcb, IP_PH_FILL);
      for (IpTag* p = t; p != nullptr; p = p->next)
        if (read_tag(pcb, p)) ip_run_frames(pcb);
      ip_set_phase(pcb, phase);
      sc->cur = sc->last;
      sc->line = std::min<uint16_t>(count, uint16_t(used));
      break;
    }
    case 322: {
      IpTag* top = first_vis(sc);
      IpTag* t = prev_vis(top);
      if (t == nullptr) break;
      int n = 1;
      for (IpTag* p = prev_vis(t); p != nullptr && n < count; p = prev_vis(p)) ++n;
      sc->cur = t;
      sc->line = uint16_t(std::min<int>(n, count));
      clear_lines();
      break;
    }
    case 323: {
      IpTag* t = next_vis(last_vis(sc, lines_in_use(sc)));
      if (t != nullptr) {
        sc->cur = t;
        sc->line = 1;
      } else {
        sc->cur = first_vis(sc);
        sc->line = 1;
      }
      clear_lines();
      break;
    }
    case 324: {
      IpTag* lv = last_vis(sc, lines_in_use(sc));
      // The last line is showing and the file is known to have ended, so nothing moves. Otherwise
      // the tag below is used, or a new record is read to make one.
      if (next_vis(lv) == nullptr && sc->end != 0) break;
      IpTag* was = sc->cur;
      const uint16_t was_line = sc->line;
      const uint8_t phase = ip_phase(pcb);
      IpTag* nx = next_vis(lv);
      if (nx == nullptr) {
        if (!pi_rdnxt(pcb, ARB_NO_REREAD)) {
          sc->end = 1;
          sc->cur = was;
          sc->line = was_line;
          ip_set_phase(pcb, phase);
          break;
        }
        add_tag(pcb, 0);
        sc->cur = was;
      }
      if (sc->line <= 1) {
        if (IpTag* n = next_vis(sc->cur)) sc->cur = n;
        sc->line = 1;
      } else {
        --sc->line;
      }
      clear_lines();
      fill_wnd(pcb);
      ip_set_phase(pcb, phase);
      break;
    }
    case 325: {
      if (sc->line == 1 && sc->cur == sc->first) break;
      deactv_reg(pcb);
      IpTag* fv = first_vis(sc);
      if (fv == sc->first) {
        if (IpTag* p = prev_vis(sc->cur)) {
          sc->cur = p;
          if (sc->line > 1) --sc->line;
        }
      } else {
        clear_lines();
        sc->cur = prev_vis(fv);
        sc->line = 1;
      }
      break;
    }
    default:
      os_fault(KIVO_MODULE, __LINE__, "ip_scroll() - unexpected case switch");
  }
  // Painting and deactivating read other records, so the current one is read again to bring PCB
  // and position together.
  if (sc->cur != nullptr) read_tag(pcb, sc->cur);
  dbg_tag(pcb, "After scroll");
}

int ip_scroll_opt_allowed(PCB* pcb, uint32_t option) {
  IpScroll* sc = scroll_of(pcb);
  if (sc == nullptr || option < 320 || option > 325) return 0;
  // These three move towards the start and are refused on the first tag, which also covers an
  // empty list. The other three are granted without a test, and ip_scroll finds the end for
  // itself.
  if (option == 320 || option == 322 || option == 325) return sc->cur != sc->first ? 1 : 0;
  return 1;
}

// ---------------------------------------------------------------- status line

void ip_stat_init() {
  const int width = com->com_scr_cols > 0 ? int(com->com_scr_cols) : 80;
  g_w.text = ip_msg_line(width);
  g_w.label1 = trimmed_msg(300530, 10);
  g_w.label2 = trimmed_msg(300520, 7);
  std::string modes = trimmed_msg(300510, 12), phases = trimmed_msg(300500, 21);
  // Padding to the full length keeps the fixed offsets of ip_upd_stat inside the strings, even
  // when a message is missing or short: 4 labels of 3 make 12, and 7 of 3 make 21.
  modes.resize(12, ' ');
  phases.resize(21, ' ');
  g_w.modes = modes;
  g_w.phases = phases;
  const int l1 = int(g_w.label1.size()), l2 = int(g_w.label2.size());
  // Labels are shown only when both fit beside the two items. At width 80 with labels of 10 and 7,
  // the key item starts at column 12, the second label covers columns 64 to 70 and the mode item
  // starts at 72. On a narrower line both labels are left out.
  if (width - (l1 + l2 + 21) >= 1) {
    g_w.text.replace(0, size_t(l1), g_w.label1);
    g_w.text.replace(size_t(width - 10 - l2), size_t(l2), g_w.label2);
    g_w.key_col = l1 + 2;
    g_w.mode_col = width - 8;
  } else {
    g_w.key_col = 1;
    g_w.mode_col = width - 7;
  }
}

std::string ip_msg_line(int width) {
  std::string line(size_t(std::max(width, 0)), ' ');
  if (const char* msg = os_expand_env("KIVO_MSG")) {
    std::string m = msg;
    // The cut comes first, as the unsigned difference below would wrap for a message longer than
    // the line. An 11-character message on 80 columns starts at offset 34, leaving the odd blank
    // on the right.
    if (m.size() > line.size()) m.resize(line.size());
    line.replace((line.size() - m.size()) / 2, m.size(), m);
  }
  return line;
}

std::string ip_trimmed_msg(uint32_t no, size_t max) { return trimmed_msg(no, max); }

// The pointer is good until ip_stat_init next rebuilds the text, so it should not be kept.
const char* ip_stat_text() { return g_w.text.c_str(); }
int ip_stat_key_col() { return g_w.key_col; }
int ip_stat_mode_col() { return g_w.mode_col; }
const char* ip_mode_stat() { return g_w.mode_stat; }

std::vector<uint8_t> ip_stat_item(int col, uint16_t len, uint32_t value) {
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = len;
  e.row = 1;
  e.col = col;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  e.fill = ' ';
  e.rows = 1;
  e.width = len;
  e.tok_kind = 255;
  std::memcpy(e.ap, "0LA", 3);
  std::vector<uint8_t> rec(wm::kItemSize, 0);
  uint8_t* cnv = rec.data() + wm::item_off::cnv;
  if (!cv_cmpl(cnv, &e, nullptr)) ip_fatal(__LINE__, "ip_stat_item() - cv_cmpl failed");
  // The value's address handle goes in after cv_cmpl has built the conversion in this area. The
  // item refers to the value and holds no copy of its text.
  put_le32(cnv + cnv_off::int_addr, value);
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = 0;
  put_le32(rec.data() + wm::item_off::row, 1);
  put_le32(rec.data() + wm::item_off::col, uint32_t(col));
  rec[wm::item_off::cnv_flag] = value != 0 ? 1 : 0;  // shown from the value at each write
  return rec;
}

namespace {
// The status window of a process, null when it has none (or the scope that
// owned it already took it).
wm::Twnd* stat_wnd(const PCB* pcb, WndState::StatWnd** entry = nullptr) {
  auto it = g_w.stat_wnd.find(pcb);
  // The window may have ended with its scope while the entry stayed in the map. The validity test
  // keeps such a handle from being used.
  if (it == g_w.stat_wnd.end() || !wm::wnd_handles().valid(it->second.wnd)) return nullptr;
  if (entry != nullptr) *entry = &it->second;
  return wm::wnd_handles().get(it->second.wnd);
}
// Refreshes the mode item (and the key-map item) of a status window.
bool upd_stat_items(wm::Twnd* w, const WndState::StatWnd& s, bool key) {
  std::vector<uint8_t> m = ip_stat_item(g_w.mode_col, 7, s.mode);
  if (!wm::wm_upd_itm(w, m.data(), 0, 0, 0)) return false;
  if (!key) return true;
  std::vector<uint8_t> k = ip_stat_item(g_w.key_col, 10, s.key);
  return wm::wm_upd_itm(w, k.data(), 0, 0, 0) != 0;
}
}  // namespace

void ip_stat_attach(PCB* pcb) {
  // Without a status surface there is no status line. No entry is made, and the later updates and
  // the detach find nothing to do.
  if (com->com_stat_srf == 0) return;
  wm::WndDef def;
  wm::INIT_WND(&def, 3, 1, 1, int32_t(g_w.text.size()), 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::stat_srf(), com->com_frm_scope);
  if (w == nullptr) return;
  WndState::StatWnd& s = g_w.stat_wnd[pcb];
  s.wnd = w->handle;
  // The handles name the shared text buffers, so a change of the text shows at the next item
  // update. ip_stat_detach must release both.
  s.mode = cv_addr_put(g_w.mode_stat);
  s.key = cv_addr_put(g_w.keymap);
  if (!wm::wm_write_reg(w, g_w.text.c_str(), nullptr, nullptr)) ip_fatal(__LINE__, "ip_setup() - wm_write_reg failed");
  std::memcpy(g_w.mode_stat, "       ", 8);
  const uint32_t extra = com->com_gui_front != 0 ? 0x10 : 0;
  std::vector<uint8_t> mode = ip_stat_item(g_w.mode_col, 7, s.mode), key = ip_stat_item(g_w.key_col, 10, s.key);
  if (!wm::wm_insert_itm(w, mode.data(), 0x6000000u | extra, 0xFFFFFFFFu, 0) ||
      !wm::wm_insert_itm(w, key.data(), extra, 0xFFFFFFFFu, 0))
    ip_fatal(__LINE__, "ip_setup() - wm_insert_itm failed");
}

void ip_stat_detach(PCB* pcb) {
  auto it = g_w.stat_wnd.find(pcb);
  if (it == g_w.stat_wnd.end()) return;
  // The scope may have taken the window already, so it is detached only if still valid. The two
  // address handles are released either way.
  if (wm::wnd_handles().valid(it->second.wnd)) wm::wm_detach(wm::wnd_handles().get(it->second.wnd), true);
  cv_addr_release(it->second.mode);
  cv_addr_release(it->second.key);
  g_w.stat_wnd.erase(it);
}

namespace {
// The label of each MODE in the text of message 300510, whose four labels
// stand in the order ADD, CHG, DEL, INQ: the slot of IP_MODE_ADD, _DEL,
// _INQ and _CHG there.
constexpr uint8_t kModeLabelSlot[] = {0, 2, 3, 1};
// kModeLabelSlot is indexed by MODE - 1, so the assertion stops the build if the mode numbers
// change and the labels would be mixed up.
static_assert(IP_MODE_ADD == 1 && IP_MODE_DEL == 2 && IP_MODE_INQ == 3 && IP_MODE_CHG == 4);
}  // namespace

// The mode item: the label of MODE, and, while INTERACTIVE PHASE is not
// the mode's own resting phase, a slash and the phase's label of message
// 300500 ("P1" to "P7"): "CHG/P6" is change mode waiting for the key of
// the record to change (phase 6, key entry). A process without a
// principal file has no record to add, change or delete: a screen it
// shows only (the session's THIS SESSION) shows no mode.
void ip_upd_stat(PCB* pcb) {
  const uint8_t mode = ip_mode(pcb), phase = ip_phase(pcb);
  const bool edits = pcb->pcf_strm != nullptr;
  std::memcpy(g_w.mode_stat, "       ", 8);
  // The range test comes before the table is indexed. Change mode, 4, gives slot 1 and so the
  // three characters from offset 3 of the label text.
  if (edits && mode >= IP_MODE_ADD && mode <= IP_MODE_CHG)
    std::memcpy(g_w.mode_stat, g_w.modes.data() + 3 * kModeLabelSlot[mode - 1], 3);
  if (edits && phase != MODE_TO_PHASE(mode) && phase >= 1 && phase <= 7) {
    g_w.mode_stat[3] = '/';
    // Phase 6 takes the three characters from offset 15. They fill positions 4 to 6, and the
    // terminator at 7 stays in place.
    std::memcpy(g_w.mode_stat + 4, g_w.phases.data() + 3 * (phase - 1), 3);
  }
  const uint8_t* a7 = pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7Size);
  if (a7 != nullptr) std::memcpy(g_w.keymap, a7 + kPdf7KeyMap, 10);
  WndState::StatWnd* s = nullptr;
  wm::Twnd* w = stat_wnd(pcb, &s);
  // The texts are brought up to date even for a process without a window, so ip_mode_stat gives
  // the current mode either way.
  if (w == nullptr) return;
  if (!upd_stat_items(w, *s, true)) ip_fatal(__LINE__, "ip_upd_stat() - wm_upd_itm failed");
}

int ip_set_stat(PCB* pcb, const char* text) {
  PCB* p = pcb;
  while (p != nullptr && p->invoc[INVOC_TYPE] != PT_INPUT && p->invoc[INVOC_TYPE] != PT_TBLSRC) p = pi_invoker(p);
  // The text belongs to the nearest input or table-source process up the chain of invokers. With
  // none there, the status stays as it was and 0 is returned.
  if (p == nullptr) return 0;
  std::memcpy(g_w.mode_stat, "       ", 8);
  // A longer text is cut to the item's 7 characters, and a shorter one leaves the blanks set
  // above. The next ip_upd_stat replaces it with the mode again.
  size_t n = std::min<size_t>(std::strlen(text), 7);
  std::memcpy(g_w.mode_stat, text, n);
  WndState::StatWnd* s = nullptr;
  if (wm::Twnd* w = stat_wnd(p, &s)) upd_stat_items(w, *s, false);
  return 1;
}
