// The show calls of screen.h (wm_show, wm_show_new, wm_can_pan): a
// caller's show block (WmShowInfo) becomes the window manager's
// (wm::ShowInfo) and goes through the show cycle (wm3_show.h): the cursor
// the caller asks for, the process's time-out, the key the front end
// answers, where the operator left the cursor. Each call appends one line
// to the front end's call log (tests/support/screen_record.h lists the lines).
#include <cstring>
#include <string>
#include <utility>

#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_log.h"

// Fault reports name this file.
constexpr const char* kModule = KIVO_MODULE;

namespace {

std::string num(int64_t v) { return std::to_string(v); }

wm::Tsrf* find_surface(uint32_t srf) { return srf != 0 ? wm::srf_handles().find(srf) : nullptr; }
wm::Twnd* find_window(uint32_t wnd) { return wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr; }

// The keymap a show block names, blank-padded to 10: a length byte and the
// name, or the name itself.
std::string keymap_name(const WmShowInfo& show) {
  const char* k = show.keymap;
  size_t n = 0;
  if (uint8_t(k[0]) >= 1 && uint8_t(k[0]) <= 10) {
    n = uint8_t(k[0]);
    ++k;
  } else {
    n = strnlen(k, 10);
  }
  std::string name(k, n);
  name.resize(10, ' ');
  return name;
}

// The message list a show puts on the message line: the first of the
// caller's two (its own, the screen's) that is set; 0 for none.
uint32_t shown_list(const void* msgs) {
  if (msgs == nullptr) return 0;
  const auto* lists = static_cast<const uint32_t*>(msgs);
  return lists[0] != 0 ? lists[0] : lists[1];
}

// The window manager's show block for a caller's, with the process the
// show is for.
struct CallShow {
  wm::ShowInfo si;
  wm::ShowProc proc;
  bool has_proc = false;
  wm::Twnd* wnd = nullptr;  // the shown window
};

// The cursor of a show on the shown window: the region the caller names
// (else the selected one, else the current one) becomes the selected one,
// and the position asked for (outside the region: its begin) the show
// block's item begin (type 1) or region position (type 2). A show without
// a request leaves the cursor where the operator left it when that is in
// the window, else puts it at the region's begin, so that the front end
// finds the window the operator works in. Nothing for a window of no
// surface of the show.
void place_cursor(const WmShowInfo& show, wm::ShowInfo* si, wm::Twnd* w) {
  if (w == nullptr || w->srf == nullptr) return;
  if (w->srf != si->phys && w->srf != si->log && w->srf != wm::stat_srf()) return;
  wm::Trect under;
  if (show.cursor_type == 0 && si->phys != nullptr && wm::trect_at(si->phys->cursor, &under) &&
      under.rect.owner == w->handle)
    return;
  uint16_t n = show.cursor_reg != 0 ? show.cursor_reg : w->sel_no;
  if (n == 0 || wm::find_treg(w, n) == nullptr) n = w->cur_no;
  const wm::Treg* g = n != 0 ? wm::find_treg(w, n) : nullptr;
  if (g == nullptr) return;
  w->sel_no = n;
  wm::Pos p{show.cursor_row, show.cursor_col};
  if (show.cursor_type == 0 || p.row < 1 || p.col < 1 || p.row > g->size.row || p.col > g->size.col) p = {1, 1};
  si->cursor_wnd = w;
  si->cursor_type = show.cursor_type == 1 ? 1 : 2;
  if (si->cursor_type == 1)
    si->reg_pos1 = p;
  else
    si->reg_pos2 = p;
}

CallShow call_show(const WmShowInfo& show) {
  CallShow m;
  wm::ShowInfo& si = m.si;
  // A show that waits for the operator asks the front end for input.
  si.mode = uint8_t(show.mode);
  if (si.mode & wm::kModeWait) si.mode |= wm::kModeInput;
  si.keymap = keymap_name(show);
  si.phys = find_surface(show.srf);
  si.log = find_surface(show.log_srf);
  if (show.timeout > 0) {
    si.timeout = show.timeout;
    si.timeout_key = show.timeout_opt;
  }
  m.wnd = find_window(show.wnd);
  place_cursor(show, &si, m.wnd);
  // A screen that nothing put the cursor on yet has it at its top left,
  // where the reading of the cursor after the key finds the screen.
  wm::ShowRequest& req = wm::xwm().show;
  if (si.cursor_wnd == nullptr && (req.cur_row < 1 || req.cur_col < 1)) req.cur_row = req.cur_col = 1;
  if (show.pcb != 0) {
    m.has_proc = true;
    m.proc.timeout = show.proc_timeout;
    m.proc.timeout_key = show.proc_timeout_key;
    m.proc.app.assign(show.app, strnlen(show.app, 3));
    m.proc.wnd = m.wnd;
    m.proc.pcb = show.pcb;
  }
  return m;
}

// The show through the window manager's cycle and what the caller learns
// of it: the key (the option code as well), where the operator left the
// cursor in the shown window (its region position and region; region -1
// for a cursor in another window), the logical surface's origin as the
// two scroll values and the selected keys.
int run_show(WmShowInfo* show, const void* msgs, ARB* dropinfo, ARB* dropprop, WmShowReply* out) {
  wm_hook_show_call();
  CallShow m = call_show(*show);
  // The result block is taken here and handed over as the reply's keys.
  const int r = wm::wm_show_new(&m.si, shown_list(msgs), dropinfo, dropprop, 1, m.has_proc ? &m.proc : nullptr);
  show->kind = m.si.result_type;
  show->key = m.si.key;
  out->key = out->option = m.si.key;
  if (m.si.cursor_wnd != nullptr && m.si.cursor_wnd == m.wnd) {
    out->row = m.si.reg_pos2.row;
    out->col = m.si.reg_pos2.col;
    out->region = m.wnd->sel_no;
  } else if (m.si.cursor_wnd != nullptr) {
    out->region = -1;
  }
  if (m.si.log != nullptr) {
    out->scroll[0] = m.si.log->origin.row;
    out->scroll[1] = m.si.log->origin.col;
  }
  if (m.si.result_block != 0) {
    if (const std::vector<uint8_t>* b = wm::result_block_get(m.si.result_block)) out->slctkeys = *b;
    wm::result_block_free(m.si.result_block);
  }
  // A link lost for good leaves nobody to answer: the caller learns the
  // key, and that no reply came, so that it ends what it shows for rather
  // than showing again.
  if (m.si.key == wm::kKeyLinkGone && wm::wm_link_gone()) return 0;
  return r;
}

bool show_waits(const WmShowInfo& show) { return (show.mode & (wm::kModeWait | wm::kModeInput)) != 0; }

}  // namespace

int wm_show(WmShowInfo* show, const void* msgs) {
  if (show == nullptr) {
    os_fault(kModule, __LINE__, "wm_show - Bad show block");
    return 0;
  }
  WmShowReply reply;
  const int r = run_show(show, msgs, nullptr, nullptr, &reply);
  if (wm_log_wanted()) wm_log("wm_show " + num(show->mode) + (show_waits(*show) ? " key=" + num(reply.key) : ""));
  return r;
}

int wm_show_new(WmShowInfo* show, const void* msgs, ARB* dropinfo, ARB* dropprop, int, PCB*, WmShowReply* out) {
  if (show == nullptr) {
    os_fault(kModule, __LINE__, "wm_show - Bad show block");
    return 0;
  }
  WmShowReply reply;
  const int r = run_show(show, msgs, dropinfo, dropprop, &reply);
  const bool logged = wm_log_wanted();
  std::string line = logged ? "wm_show_new mode=" + num(show->mode) : std::string();
  if (logged && show_waits(*show))
    line += " key=" + num(reply.key) + " row=" + num(reply.row) + " col=" + num(reply.col) + " reg=" +
            num(reply.region) + " scroll=" + num(reply.scroll[0]) + "," + num(reply.scroll[1]) +
            (reply.slctkeys.empty() ? "" : " slct=" + num(int64_t(reply.slctkeys.size() / kWmSlctKeyLen) - 1));
  if (out != nullptr) *out = std::move(reply);
  if (logged) wm_log(line + " -> " + num(r));
  return r;
}

int wm_can_pan(const WmShowInfo* show, int direction) {
  wm::ShowInfo si;
  if (show != nullptr) {
    si.phys = find_surface(show->srf);
    si.log = find_surface(show->log_srf);
  }
  const int can = wm::wm_can_pan(show != nullptr ? &si : nullptr, direction);
  wm_log("wm_can_pan srf=" + num(show ? show->srf : 0) + " log=" + num(show ? show->log_srf : 0) + " dir=" +
         num(direction) + " -> " + num(can));
  return can;
}
