// The scripted front end: the operations of a front end over a virtual
// screen of cells (character, attribute mask, colour), for tests and for
// sessions without a terminal. It checks every request against the screen
// and refuses what lies outside it, so that a fault of the window manager
// shows as the window manager's internal error. Each operation logs a line
// under kLogFrontEnd (wm1_front.h); each show logs the screen's rows under
// kLogScreen, a row as "fe row N |TEXT|" followed by its runs of nonzero
// attribute masks (" FIRST-LAST=0xMASK", columns from 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/wm1_fmt.h"

namespace wm {

struct Cell {
  char ch = ' ';
  uint32_t mask = 0;
  uint8_t colour = 0;
  bool operator==(const Cell&) const = default;
};

// The init flag: 1 asks for output without optimisation.
int scr_init(uint8_t flag);
// Fills the terminal block's sizes in the common area: 24 by 80 unless a
// test set another size; the largest and the actual size are the same.
void scr_trm_attach(uint8_t* trm);
// A nonzero handle per keymap name (the same name keeps its handle).
uint32_t scr_keymap(const std::string& name10, const std::vector<uint8_t>& rows);
// 1 written; 0 for a row, column, length or run outside the screen or the
// request.
int scr_upd_scr(const LineUpdate& u);
// Moves an area's content; the lines or columns that come free are blank.
// A request outside the screen is clipped to it.
void scr_scroll(Pos top_left, Pos size, int direction, int count);
// A show: a request without mode bit 0x08 answers at once with the key it
// holds; otherwise the next reply (queued by a test, else the reply
// script's next line) gives the key, cursor, typed values and result
// block. With no reply left the operator is gone: the link is lost (355)
// and its reconnection fails. 1, or for mode " " whether the screen equals the one saved by a
// show of mode 0x40 (1) or not (0).
int scr_show(ShowRequest* req);
// The reconnection after a lost link, as the reply that lost it said.
int scr_reconnect();
void scr_suspend();
void scr_resume();
void scr_finish();
int scr_write_to_clipboard(const char* text, size_t len);
int scr_read_from_clipboard(char* buf, size_t size, size_t* len);

}  // namespace wm
