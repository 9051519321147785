// The local terminal: the front end of a session that drives a character
// terminal on its own descriptors 0 and 1, through ncursesw and termios.
//
// The terminal keeps its own model of the screen (a row table of 32-bit
// cells); the window manager writes lines and scrolls into the model
// (tm_upd_scr, tm_scroll) and then asks for a show (tm_show), which draws
// the whole model into curses, computes the box lines from the request's
// boxes, and lets curses send only what changed.
//
// A detached session (com_detached) keeps the same entry points; they touch
// neither descriptor 0 nor 1 and answer with fixed values.
//
// Signals: the handler only records the signal and writes a byte to a
// self-pipe; the key wait of a show and the interpreter's statement test
// (tm_take_signals) act on them in the main flow.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/wm1_fmt.h"

namespace wm {

// One screen position: character, border byte, attribute.
struct TmCell {
  uint8_t ch = 0;      // 0 blank; 1 a blank of a pseudo-fill field; below 32 blank
  uint8_t border = 0;  // kLine* bits and kEdge
  uint16_t attr = 0;   // kAttr* bits
};
static_assert(sizeof(TmCell) == 4);

// Border byte.
enum : uint8_t {
  kLineLeft = 0x01,
  kLineRight = 0x02,
  kLineUp = 0x04,
  kLineDown = 0x08,
  kEdge = 0x10,  // the character is drawn underlined as a box's edge
};
// Cell attribute bits.
enum : uint16_t {
  kAttrHidden1 = 0x0010,
  kAttrHidden2 = 0x0020,
  kAttrBold = 0x0040,
  kAttrReverse = 0x0080,
  kAttrUnderline = 0x0100,
  kAttrBlink = 0x0200,
  kAttrFill = 0x3000,  // both bits: pseudo-fill
};

// The box characters, in index order: four corners (top-left, top-right,
// bottom-left, bottom-right), vertical, horizontal, four tees (up, down,
// left, right), cross, and the fill character.
inline constexpr size_t kBoxChars = 12;
struct BoxChars {
  uint8_t c[kBoxChars];
  bool alt;  // read from a file: drawn with the alternate character set
};

// The box characters: the defaults, replaced from the start by the first
// "$TERM.gdef" found in the current directory, the user's home directory
// or the data directory that is the user's own and writable by nobody else.
// A TERM unset, empty or holding "/" reads none.
BoxChars get_box_chars();

// Starts the terminal (flag 1: every show repaints the whole terminal).
// 0 when the terminal cannot start (TERM names no terminal); the reason is
// written to standard error, the terminal untouched.
int tm_init(uint8_t disable_optimize);
// Creates the terminal record and fills the attachment block (com_trm and
// the screen sizes of the common area). A second attach is an internal
// error.
void tm_trm_attach(uint8_t* trm);
// A nonzero handle per keymap name.
uint32_t tm_keymap(const std::string& name10, const std::vector<uint8_t>& rows);
// The show: 1, or in compare mode (" ") 1 changed / 0 unchanged.
uint8_t tm_show(ShowRequest& req);
// Writes one line into the model: 1, or 0 outside the screen.
int tm_upd_scr(uint8_t* trm, const LineUpdate& u);
// Moves a rectangle of the model (direction 0 up, 1 down, 2 left, 3 right).
void tm_scroll(uint8_t* trm, Pos top_left, Pos size, int direction, int count);
void tm_suspend();
void tm_resume();
void tm_finish(uint8_t* trm);
int tm_write_to_clipboard(const char* text, size_t len);
int tm_read_from_clipboard(char* buf, size_t size, size_t* len);
// The login answers of the character-mode client, handed to `sink` (the
// client's parameter record; null drops them) and then cleared: 1 all
// obtained, 0 one missing (its message written to standard output).
using TmLoginArgs = void (*)(const char* user, const char* pswd, const char* host, const char* port, int remap,
                             const char* reconid);
int tm_login(TmLoginArgs sink);

// Restores the terminal's modes and shows the cursor with async-signal-safe
// calls only: the fatal-signal path runs it.
void tm_signal_restore();

// Set by the signal handler while a signal waits for the main flow.
extern volatile sig_atomic_t tm_signals_pending;
// What running code has to do for the signals taken: the terminal's own
// (suspension, the memory report) are done here.
struct TmSignals {
  bool interrupt = false;    // request an interrupt of the running process
  bool end_session = false;  // end the session through the scope stack
};
TmSignals tm_take_signals();
// A native lock wait on the terminal: the interrupt, end and stop signals
// interrupt it while it goes on (begin, end); take acts on those that
// came as the key wait does (a stop stops the job, the interrupt request
// stays for the next statement) and gives 1 when the session is to end.
void tm_lock_wait_begin();
int tm_lock_wait_take();
void tm_lock_wait_end();
// A byte typed on descriptor 0 for a dialogue outside the key decoder
// (the keyboard definition): the byte, or -1 at end of input, on a read
// error or when the end signal came, before the wait or during it. The
// other signals act as in the key wait.
int tm_read_byte_or_end();

// A show whose typed characters go to `get_ed` and `set_changed` instead
// of the window manager's items (the character-mode client's own image).
struct EditLoc;
using TmGetEd = int (*)(Pos scr, EditLoc* out);
using TmSetChanged = void (*)(uint32_t flag);
uint8_t tm_show_with_edits(ShowRequest& req, TmGetEd get_ed, TmSetChanged set_changed);

}  // namespace wm
