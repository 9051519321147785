// Stand-in for the window manager, the terminal manager and the client
// protocol: no screen yet. Calls are recorded; connections are refused.
#include <cstdio>
#include <deque>
#include <string>

#include "foundation/la.h"
#include "foundation/osstart.h"
#include "foundation/scope.h"
#include "foundation/ssproc.h"
#include "foundation/ssunix.h"
#include "screen/screen.h"
#include "screen/screen_testseam.h"
#include "screen/wmmsglist.h"
#include "screen/wmstatline.h"

std::vector<std::string>& screen_standin_calls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {
void record(std::string s) { screen_standin_calls().push_back(std::move(s)); }
}  // namespace

int wm_init(uint32_t* status) {
  record("wm_init");
  *status = 0;
  return 1;
}
void wm_finish() { record("wm_finish"); }
void wm_suspend() { record("wm_suspend"); }
namespace {
// The terminal is given back before a fatal signal ends the session.
[[maybe_unused]] const bool wm_suspend_registered = (ss_on_suspend(wm_suspend), true);
}  // namespace
void wm_clr_scope(uint32_t level) { record("wm_clr_scope " + std::to_string(level)); }
namespace {
// A level's windows end first of the layers above the foundation.
[[maybe_unused]] const bool wm_hooks_registered = (scope_on_clear(SCOPE_CLEAR_WINDOWS, wm_clr_scope), true);
// A long lock wait of the native files shows its status line here.
[[maybe_unused]] const bool wm_lock_line_registered = (bt_on_status_line(wm_lock_status_line()), true);
// The options of the command line that connect a front end.
[[maybe_unused]] const bool os_client_registered =
    (os_on_client({tmnet_start_pipes, tmnet_set_role, tmnet_start_ssl, tmnet_cli_conn_to_host}), true);
// A message list is shown in a window of its own.
[[maybe_unused]] const bool wm_msg_list_registered = (la_on_show(wm_show_msg_list), true);
}  // namespace
int kivokeys() {
  record("kivokeys");
  std::fprintf(stderr, "kivo: the keyboard definition utility is not built yet\n");
  return 0;
}
int tmnet_srv_kivokeys() {
  record("tmnet_srv_kivokeys");
  return 0;
}
int tmnet_cli_main(int, char**) {
  record("tmnet_cli_main");
  std::fprintf(stderr, "kivo: the character-mode client is not built yet\n");
  return 0;
}
void tmnet_set_role(int role) { record("tmnet_set_role " + std::to_string(role)); }
const char* tmnet_start_pipes(uint32_t*, const char*) { return "client protocol not built yet"; }
const char* tmnet_start_ssl(uint32_t*, int, int) { return "client protocol not built yet"; }
const char* tmnet_cli_conn_to_host(uint32_t*, const char*, uint16_t, int) { return "client protocol not built yet"; }
int wm_attach(WmWndDef* def, uint32_t surface, uint32_t level) {
  static uint32_t next_wnd = 0;
  record("wm_attach " + std::to_string(def->row) + " " + std::to_string(def->col) + " " + std::to_string(def->rows) +
         " " + std::to_string(def->cols) + " " + std::to_string(surface) + " " + std::to_string(level));
  def->wnd = ++next_wnd;
  return 1;
}
int wm_detach(uint32_t wnd, int free_it) {
  record("wm_detach " + std::to_string(wnd) + " " + std::to_string(free_it));
  return 1;
}
int wm_write_reg(uint32_t wnd, const char* text, int, int) {
  record("wm_write_reg " + std::to_string(wnd) + " " + text);
  return 1;
}
namespace {
std::deque<int32_t>& queued_keys() {
  static std::deque<int32_t> keys;
  return keys;
}
}  // namespace
void screen_standin_push_key(int32_t key) { queued_keys().push_back(key); }
int wm_show(WmShowInfo* show, const void*) {
  record("wm_show " + std::to_string(show ? show->mode : 0));
  if (show && show->mode == 7) {
    show->kind = 1;
    show->key = 278;
    if (!queued_keys().empty()) {
      show->key = queued_keys().front();
      queued_keys().pop_front();
    }
  }
  return 1;
}
int wm_create_srf(WmSrfDef* def, uint32_t level) {
  static uint32_t next_srf = 0;
  record("wm_create_srf " + std::to_string(def->rows) + " " + std::to_string(def->cols) + " " + std::to_string(level));
  def->srf = ++next_srf;
  return 1;
}
int wm_destroy_srf(uint32_t srf) {
  record("wm_destroy_srf " + std::to_string(srf));
  return 1;
}

namespace {
bool g_client_gone = false;
}
void screen_standin_set_client_gone(bool gone) { g_client_gone = gone; }
void tmnet_srv_check_interrupt() { record("tmnet_srv_check_interrupt"); }
int tmnet_srv_ping() {
  record("tmnet_srv_ping");
  return g_client_gone ? 0 : 1;
}
namespace {
// The session asks the client for an interrupt and whether it is there
// whenever it yields.
[[maybe_unused]] const bool tmnet_hooks_registered =
    (ss_on_client({tmnet_srv_check_interrupt, tmnet_srv_ping}), true);
}  // namespace
