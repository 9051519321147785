// The front ends behind the window manager. One dispatching function per
// front-end operation tests `com_conn` at the moment of the call: with a
// connection the client-protocol operation (tmnet_srv_*) serves it,
// without one the local terminal (tmunix.h) or the scripted front end
// (wmfe_script.h).
//
// The window manager's log: one channel, the file KIVO_WM_LOG (opened once,
// as the real user, mode 0600, never through a symbolic link), its lines
// filtered by the mask KIVO_WM_LOG_BITS (default: all bits) and told apart
// by their bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/wm1_fmt.h"

struct ARB;

namespace wm {

enum : uint32_t {
  kLogModel = 0x01,     // the window manager's own lines (widgets listed, faults)
  kLogCalls = 0x02,     // the calls the sessions' tests read
  kLogFrontEnd = 0x04,  // what the scripted front end was asked to do
  kLogScreen = 0x08,    // the scripted front end's screen rows at each show
};
void wm_dbg_log(uint32_t bits, const std::string& line);
// Whether a line of these bits reaches anyone (the mask lets it through and
// a call log or a test's recorder takes it): a line built only for the log
// is built only then.
bool wm_dbg_on(uint32_t bits);

// Front-end operations. Without a connection the local terminal
// (tmunix.h) serves a detached session and one whose descriptors 0 and 1
// are both terminals; the scripted front end serves the others and every
// session with a reply script (KIVO_WM_SCRIPT).
int fe_init(uint8_t flag, uint32_t arg);
void fe_trm_attach(uint8_t* trm);
uint32_t fe_keymap(const std::string& name10, const std::vector<uint8_t>& rows);
int fe_upd_scr(uint8_t* trm, const LineUpdate& u);
void fe_scroll(uint8_t* trm, Pos top_left, Pos size, int direction, int count);
void fe_suspend();
void fe_resume();
void fe_finish(uint8_t* trm);
int fe_write_to_clipboard(const char* text, size_t len);
int fe_read_from_clipboard(char* buf, size_t size, size_t* len);
// A show: the front end fills the request's cursor, key, result type,
// second cursor and key, and result block; its result byte.
int fe_show(ShowRequest* req, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint32_t pcb);
// Reconnects a lost link: 1 when it is back.
int fe_reconnect();
// True when the local terminal serves the session now.
bool fe_local_terminal();

// The client-protocol operations. The start and the reconnection are the
// handshake's (tmnet_srv.h); attach, line update and scroll work on the
// server's screen images (tmnet_img.h); the show is the exchange of
// tmnet_show.h (tmnet_show_srv.cpp): the session ends as on a broken link
// when the client breaks a limit, and a lost link leaves key 355 for the
// show cycle's reconnection. The clipboard's pair is tmnet_srv.h's.
void tmnet_srv_trm_attach(uint8_t* trm);
uint32_t tmnet_srv_keymap(const std::string& name10, const std::vector<uint8_t>& rows);
int tmnet_srv_upd_scr(uint8_t* trm, const LineUpdate& u);
void tmnet_srv_scroll(uint8_t* trm, Pos top_left, Pos size, int direction, int count);
void tmnet_srv_suspend();
void tmnet_srv_resume();
void tmnet_srv_finish(uint8_t* trm);
int tmnet_srv_show(ShowRequest* req, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint32_t pcb);

// The init flag the session's start hands the front end (1: output
// without optimisation, asked for by the system parameters); wm_init passes
// it on.
void wm_set_init_flag(uint8_t unoptimised);
uint8_t wm_init_flag();

}  // namespace wm
