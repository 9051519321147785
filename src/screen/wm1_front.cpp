// The choice of front end at each call, the window manager's log channel,
// and the client-protocol operations on the server's screen images
// (wm1_front.h).
#include "screen/internal/wm1_front.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "foundation/foundation.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmfe_script.h"
#include "screen/internal/wm1_front_state.h"

using namespace wm::wm1_front_state;

namespace wm {

namespace wm1_front_state {

LogMask g_mask;

uint32_t log_mask() {
  if (!g_mask.read) {
    g_mask.read = true;
    if (const char* v = std::getenv("KIVO_WM_LOG_BITS"); v != nullptr && *v != '\0') {
      char* end = nullptr;
      const unsigned long m = std::strtoul(v, &end, 0);
      if (end != nullptr && *end == '\0') g_mask.mask = uint32_t(m);
    }
  }
  return g_mask.mask;
}

bool connected() { return com->com_conn != 0; }

// Without a connection: the local terminal serves a detached session and
// one whose descriptors 0 and 1 are both terminals, the scripted front end
// the others and every session with a reply script. Decided when the front
// end starts; a test may fix it beforehand.
Local g_local = Local::undecided;
bool forced = false;

bool local_terminal() {
  if (g_local == Local::undecided) {
    const bool tty = com->com_detached != 0 || (isatty(0) == 1 && isatty(1) == 1);
    g_local = std::getenv("KIVO_WM_SCRIPT") == nullptr && tty ? Local::terminal : Local::script;
  }
  return g_local == Local::terminal;
}

}  // namespace

bool wm_dbg_on(uint32_t bits) { return (log_mask() & bits) != 0 && wm_log_wanted(); }

void wm_dbg_log(uint32_t bits, const std::string& line) {
  if (!wm_dbg_on(bits)) return;
  wm_log(line);  // the one file of KIVO_WM_LOG
}

// The client argument of the window manager's start is not the protocol's:
// the handshake it starts is the session's first.
int fe_init(uint8_t flag, uint32_t) {
  if (connected()) return ::tmnet_srv_init(flag, true);
  if (!forced) g_local = Local::undecided;
  return local_terminal() ? tm_init(flag) : scr_init(flag);
}
void fe_trm_attach(uint8_t* trm) {
  if (connected()) return tmnet_srv_trm_attach(trm);
  local_terminal() ? tm_trm_attach(trm) : scr_trm_attach(trm);
}
uint32_t fe_keymap(const std::string& name10, const std::vector<uint8_t>& rows) {
  if (connected()) return tmnet_srv_keymap(name10, rows);
  return local_terminal() ? tm_keymap(name10, rows) : scr_keymap(name10, rows);
}
int fe_upd_scr(uint8_t* trm, const LineUpdate& u) {
  if (connected()) return tmnet_srv_upd_scr(trm, u);
  return local_terminal() ? tm_upd_scr(trm, u) : scr_upd_scr(u);
}
void fe_scroll(uint8_t* trm, Pos tl, Pos size, int direction, int count) {
  if (connected()) return tmnet_srv_scroll(trm, tl, size, direction, count);
  local_terminal() ? tm_scroll(trm, tl, size, direction, count) : scr_scroll(tl, size, direction, count);
}
void fe_suspend() {
  if (connected()) return tmnet_srv_suspend();
  local_terminal() ? tm_suspend() : scr_suspend();
}
void fe_resume() {
  if (connected()) return tmnet_srv_resume();
  local_terminal() ? tm_resume() : scr_resume();
}
void fe_finish(uint8_t* trm) {
  if (connected()) return tmnet_srv_finish(trm);
  local_terminal() ? tm_finish(trm) : scr_finish();
}
int fe_write_to_clipboard(const char* text, size_t len) {
  if (connected()) return ::tmnet_srv_write_to_clipboard(text, len);
  return local_terminal() ? tm_write_to_clipboard(text, len) : scr_write_to_clipboard(text, len);
}
int fe_read_from_clipboard(char* buf, size_t size, size_t* len) {
  if (connected()) return ::tmnet_srv_read_from_clipboard(buf, size, len);
  return local_terminal() ? tm_read_from_clipboard(buf, size, len) : scr_read_from_clipboard(buf, size, len);
}
bool fe_local_terminal() { return !connected() && local_terminal(); }
int fe_show(ShowRequest* req, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint32_t pcb) {
  if (connected()) return tmnet_srv_show(req, msgs, dropinfo, dropprop, pcb);
  return local_terminal() ? tm_show(*req) : scr_show(req);
}
// A local terminal has no link to lose.
int fe_reconnect() {
  if (connected()) return ::tmnet_srv_reconnect();
  return local_terminal() ? 0 : scr_reconnect();
}

// A client that cannot attach, or reports a size outside the limits, ends
// the session as a broken link does.
void tmnet_srv_trm_attach(uint8_t* trm) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr || !tmnet_img_attach(conn, trm)) tmnet_transport_failed(conn);
}
int tmnet_srv_upd_scr(uint8_t*, const LineUpdate& u) { return tmnet_img_upd_scr(u); }
void tmnet_srv_scroll(uint8_t*, Pos tl, Pos size, int direction, int count) {
  tmnet_img_scroll(tl, size, direction, count);
}

}  // namespace wm
