// The window manager's small front-end services: the terminal handed to a
// child command and taken back, a terminal block attached, and the
// clipboard. Each goes to the front end that serves the session now (the
// client protocol with a connection, else the local terminal or the
// scripted front end: wm1_front.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Attaches the terminal block (the show request's terminal field) to the
// front end.
void wm_trm_attach(uint8_t* trm);
// Puts `len` bytes of text on the front end's clipboard: its result byte,
// 1 when the clipboard took it.
int wm_write_to_clipboard(const char* text, size_t len);
// Copies the clipboard's text into `buf` (at most `size` bytes, no zero
// byte added) and its whole length into *len: the front end's result byte,
// 1 when the whole text fitted, 0 when it was cut or the clipboard is
// empty.
int wm_read_from_clipboard(char* buf, size_t size, size_t* len);
