// The menu executor: a MENU process shows its first frame until the user
// ends it (frame result 5); the frame processor does the work. The menu
// adds the session's status line (the status text and the key-map item)
// and the frame's own window.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "frames/frames.h"
#include "executors/internal/ip.h"
#include "executors/internal/mp.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// State shared by the functions below. mp_init sets the text and column; mp_setup adds a stat_wnd
// entry per process, mp_upd_stat swaps its key handle and mp_cleanup erases it.
struct MpState {
  std::string text;
  int key_col = 1;
  // Each menu process's status window and the address handle of the value
  // its key-map item shows.
  struct StatWnd {
    uint32_t wnd = 0;
    uint32_t key = 0;
  };
  std::map<const PCB*, StatWnd> stat_wnd;
};
MpState g_mp;

constexpr uint16_t kKeyMapLen = 10;

// The key-map name of the process's option record, null without one.
uint8_t* key_value(const PCB* pcb) {
  // A record already held in pdf7 wins over a lookup. The length passed to pi_pdf_rec runs to the
  // end of the key-map name, so all ten bytes are covered.
  uint8_t* r7 = pcb->pdf7 != nullptr ? pcb->pdf7 : pi_pdf_rec(pcb, 7, kPdf7KeyMap + kKeyMapLen);
  return r7 != nullptr ? r7 + kPdf7KeyMap : nullptr;
}

// Control leaves through scope_jump, so nothing after a call to this runs; release what must be
// released beforehand.
[[noreturn]] void mp_fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

}  // namespace

int mp_init() {
  const int width = com->com_scr_cols > 0 ? int(com->com_scr_cols) : 80;
  g_mp.text = ip_msg_line(width);
  const std::string keymap_label = ip_trimmed_msg(300530, 132);
  const std::string report = ip_trimmed_msg(300520, 132);
  // The label goes in only if it, the report text and 21 more columns fit with room to spare. At
  // width 80, a 12-character label and a 30-character report need 63, so the key item lands in
  // column 14, one blank after the label. With a 47-character report the sum is exactly 80, the
  // label is left out and the item starts in column 1.
  if (width > int(keymap_label.size() + report.size()) + 21) {
    g_mp.text.replace(0, keymap_label.size(), keymap_label);
    g_mp.key_col = int(keymap_label.size()) + 2;
  } else {
    g_mp.key_col = 1;
  }
  return 1;
}

const char* mp_stat_text() { return g_mp.text.c_str(); }
int mp_key_col() { return g_mp.key_col; }

uint32_t mp_setup(PCB* pcb) {
  // Without a status surface no map entry is made, so mp_upd_stat and mp_cleanup find nothing to
  // do. A failed attach below ends the same way, while a failed write or insert is fatal.
  if (com->com_stat_srf == 0) return INVOC_OK;
  wm::WndDef def;
  wm::INIT_WND(&def, 3, 1, 1, int32_t(g_mp.text.size()), 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::stat_srf(), com->com_frm_scope);
  if (w == nullptr) return INVOC_OK;
  MpState::StatWnd& s = g_mp.stat_wnd[pcb];
  s.wnd = w->handle;
  s.key = cv_addr_put(key_value(pcb));
  if (!wm::wm_write_reg(w, g_mp.text.c_str(), nullptr, nullptr)) mp_fatal(__LINE__, "mp_setup() - wm_write_reg failed");
  std::vector<uint8_t> it = ip_stat_item(g_mp.key_col, kKeyMapLen, s.key);
  if (!wm::wm_insert_itm(w, it.data(), 16, 0xFFFFFFFFu, 0)) mp_fatal(__LINE__, "mp_setup() - wm_insert_itm failed");
  return INVOC_OK;
}

uint32_t mp_exec(PCB* pcb) {
  // A menu without frames ends at once.
  if (pcb->frm_cnt == 0) return INVOC_END;
  if (pcb->frm_cnt >= 1 && pcb->frm_tbl != nullptr && pcb->frm_tbl[1].frm != nullptr) {
    const uint8_t* frm = pcb->frm_tbl[1].frm;
    const uint16_t first = get_le16(frm + CFRM_IMG_FIRST);
    bool levels = false;
    // Image numbers start at 1 and 0 means none; a number out of range or an image not loaded
    // leaves the flag at 0.
    if (first != 0 && first <= pcb->img_cnt && pcb->img_tbl != nullptr && pcb->img_tbl[first].cimg != nullptr)
      levels = pcb->img_tbl[first].cimg[CIMG_DEPTH] != 0;
    pcb->frm_tbl[1].w[0] = levels ? 1 : 0;
  }
  // The flag in w[0] has to be set before this call, which runs the frame to its end.
  const uint32_t r = fp_exec(pcb, 1);
  if (r == FR_BACK) return INVOC_USER_END;
  os_fault(kModule, __LINE__, "mp_exec() - unexpected completion of frame");
  return INVOC_CANCEL;
}

// Attaches a window for the current frame if one of its three switch bytes or a widget asks for
// it. The handle is kept in w[1], so a repeated call for the same frame attaches nothing more.
void mp_sof(PCB* pcb) {
  const uint8_t* frm = pcb->cur_frm;
  if (frm == nullptr) return;
  // Both 0 and 0xFFFF stand for no widget.
  const bool widget = get_le16(frm + CFRM_WDGT) != 0xFFFF && get_le16(frm + CFRM_WDGT) != 0;
  const bool own = frm[CFRM_SW_85] != 0 || frm[CFRM_SW_85 + 1] != 0 || frm[CFRM_SW_85 + 2] != 0 || widget;
  if (!own) return;
  PiFrmEnt* fe = nullptr;
  for (uint16_t i = 1; i <= pcb->frm_cnt; ++i)
    if (pcb->frm_tbl[i].frm == frm) fe = &pcb->frm_tbl[i];
  if (fe == nullptr || fe->w[1] != 0) return;
  wm::WndDef def;
  wm::INIT_WND(&def, int16_t(get_le32(frm + CFRM_POS)), int16_t(get_le32(frm + CFRM_POS + 4)),
               int16_t(get_le32(frm + CFRM_POS + 8)), int16_t(get_le32(frm + CFRM_POS + 12)), 0);
  // The window belongs to the pool's scope when the process has a pool, else to the current
  // process scope.
  const uint32_t level = pcb->pool != nullptr ? pcb->pool->scope : com->com_proc_scope;
  if (!wm::wm_attach(&def, wm::srf_handles().get(pcb->show_srf[1]), level)) mp_fatal(__LINE__, "attach_wnd() - wm_attach failed");
  fe->w[1] = def.handle;
}

// Detaches the current image's region, then the frame's window, then the status window. Handles
// are zeroed and the map entry erased as it goes, so a second call finds nothing left to detach.
uint32_t mp_cleanup(PCB* pcb) {
  if (pcb->frm_cnt >= 1 && pcb->frm_tbl != nullptr) {
    PiFrmEnt& fe = pcb->frm_tbl[1];
    if (const uint8_t* img = fe.cur_img; img != nullptr) {
      const uint32_t seq = get_le32(img + CIMG_SEQ);
      if (seq != 0 && seq <= pcb->img_cnt && pcb->img_tbl[seq].region != 0) {
        if (!wm::wm_detach(wm::wnd_handles().get(pcb->img_tbl[seq].region), true)) mp_fatal(__LINE__, "mp_cleanup() - wm_detach failed");
        pcb->img_tbl[seq].region = 0;
      }
      fe.cur_img = nullptr;
    }
    if (fe.w[1] != 0) {
      if (!wm::wm_detach(wm::wnd_handles().get(fe.w[1]), true)) mp_fatal(__LINE__, "mp_cleanup() - wm_detach failed");
      fe.w[1] = 0;
    }
  }
  if (auto it = g_mp.stat_wnd.find(pcb); it != g_mp.stat_wnd.end()) {
    // The window may already be gone, so its handle is checked first; the key's address handle is
    // released either way.
    if (wm::wnd_handles().valid(it->second.wnd)) wm::wm_detach(wm::wnd_handles().get(it->second.wnd), true);
    cv_addr_release(it->second.key);
    g_mp.stat_wnd.erase(it);
  }
  return INVOC_OK;
}

void mp_upd_stat(PCB* pcb) {
  auto it = g_mp.stat_wnd.find(pcb);
  if (it == g_mp.stat_wnd.end() || !wm::wnd_handles().valid(it->second.wnd)) return;
  // The option record may have moved: the item reads the name where it is now.
  const uint32_t old = it->second.key;
  it->second.key = cv_addr_put(key_value(pcb));
  std::vector<uint8_t> k = ip_stat_item(g_mp.key_col, kKeyMapLen, it->second.key);
  const int done = wm::wm_upd_itm(wm::wnd_handles().get(it->second.wnd), k.data(), 0, 0, 0);
  // Released before the result is tested, because mp_fatal does not return and the old handle
  // would otherwise be lost.
  cv_addr_release(old);
  if (!done) mp_fatal(__LINE__, "mp_upd_stat() - wm_upd_itm failed");
}
