// What tests read and script of the screen subsystem (screen_record.cpp,
// in the test library): the one call log, the operator's replies tests
// queue, the client's feature bits and the handles of the window
// manager's model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmfe_replies.h"

// The call log: one line per call, oldest first; tests take it and clear it.
// The calls the first front end recorded keep their positional lines (tests
// of other folders compare them):
//   wm_init | wm_finish | wm_suspend | wm_resume
//   tmnet_srv_check_interrupt | tmnet_srv_ping
//   wm_show MODE                           (a show that only paints)
//   wm_show MODE key=KEY                   (a waiting show and the key it returned; 356 when
//                                          the scripted front end had no reply left)
// The others name their fields and end with the result:
//   wm_show_new mode=M key=K row=R col=C reg=G scroll=A,B -> N
//                                          (a waiting show: what its caller is handed, WmShowReply;
//                                          " slct=COUNT" before " -> N" with selected keys)
//   wm_show_new mode=M -> N                (a show that only paints)
//   wm_can_pan srf=S log=L dir=D -> N     (the show block's physical and logical surface)
// Numbers are decimal. The window manager's own calls on surfaces,
// windows, regions and items (wm::wm_attach, wm::wm_write_reg_ex,
// wm::wm_upd_itm and the others, screen/internal/wm1.h and screen/internal/wm2_reg.h) are
// not in the list, nor wm_sel_reg and wm_reg_state: tests read the model
// (region writes, "region R of window W written as N", region deletions and
// widget writes log their own lines under the window manager's log bit). The list keeps the latest 10,000 to 20,000
// calls.
std::vector<std::string>& screen_standin_calls();

// The operator's replies tests queue for waiting shows, first in first
// out, answered before the reply script's (the strong wm_hook_reply of
// screen_record.cpp takes over the weak point of screen/wmfe_replies.h);
// a key alone is a reply with only the end code.
void screen_standin_push_reply(const WmShowReply& reply);
void screen_standin_push_key(int32_t key);
// The replies still queued.
size_t screen_standin_replies_left();

// The client's agreed feature masks: tmnet_handshake_reset (tmnet_srv.h).

// The window manager's model: null when the handle names nothing.
const wm::Twnd* screen_standin_window(uint32_t wnd);
const wm::Tsrf* screen_standin_surface(uint32_t srf);
size_t screen_standin_window_count();
size_t screen_standin_surface_count();
// The window manager's model as tests read it (surfaces and windows, the
// run under a region position, the model at each show):
// support/screen_model.h.

// Forgets every surface, window, reply, agreed feature bit and line of the
// log.
void screen_standin_reset();
