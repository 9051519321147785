// The keyboard definition of a client session, both ends of its exchange
// (raw pieces, no headers): the server sends whether its KEYMAP file is
// ready and the terminal type and user; the client runs the dialogue and
// sends the sorted combinations, or a cancel; the server then replaces the
// KEYMAP records. Every count and length the client sends is checked
// before it is used.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/internal/tmkeydef.h"

struct tmnet_conn;

// The most key sequences the server takes, the end mark included.
inline constexpr uint32_t kTmnetKeydefMaxKeys = 200;

// The client's end: the server's status, the terminal type and user (into
// term10 and user3), the dialogue on `io`, then the result or the cancel.
// 1 after the combinations were sent, 0 when the server's file is not
// ready or the operator cancelled (the message shown), -1 when the link
// failed.
int tmnet_keydef_client(tmnet_conn* conn, wm::KeydefIo& io, uint8_t* term10, uint8_t* user3);

// The server's end up to the records: the REMAP header, the file's status
// (`file_ready`), the terminal type and user, then the client's answer.
// 1 with the combinations (end mark left out) in *combos; 0 when the file
// is not ready or the client cancelled; -1 when the link failed or the
// client broke a limit (logged).
int tmnet_keydef_serve(tmnet_conn* conn, bool file_ready, const uint8_t* term10, const uint8_t* user3,
                       std::vector<wm::KeyCombination>* combos);
