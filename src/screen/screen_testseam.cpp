// The screen subsystem's test seams (screen_testseam.h): the call log kept
// in memory, the window manager's model by its handles, and a fresh start
// of the front end's state. No product path calls them.

#include "screen/screen_testseam.h"

#include "screen/tmnet_srv.h"

std::vector<std::string>& screen_standin_calls() { return wm_log_calls(); }
const wm::Twnd* screen_standin_window(uint32_t wnd) { return wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr; }
const wm::Tsrf* screen_standin_surface(uint32_t srf) { return srf != 0 ? wm::srf_handles().find(srf) : nullptr; }
size_t screen_standin_window_count() { return wm::wnd_handles().live(); }
size_t screen_standin_surface_count() { return wm::srf_handles().live(); }
void screen_standin_reset() {
  wm_replies_reset_for_tests();
  tmnet_handshake_reset();
  wm_log_reset_for_tests();
  wm_script_reset_for_tests();
}
