// The server's side of a session's start with a graphical client: the
// handshake that agrees the protocol version and the two feature masks,
// sends the process id and exchanges the client's constants, and the
// reconnection of a client that lost its pipe link and came back through
// the connection broker. The wire transcript is
// docs/formats/protocol-handshake.md.
//
// Invariants:
// - The agreed masks are the AND of what the server offered and what the
//   client answered; between two handshakes they do not change.
// - The second masks are kept to their seven defined bits (0x7F).
// - Every length a client sends here is checked against its limit before
//   anything is read for it; nothing is allocated as a client asks.
#pragma once

#include <cstddef>
#include <cstdint>

struct tmnet_conn;

// The handshake's state, one set per session.
struct TmnetHandshake {
  uint8_t remote_version = 0;            // the client's protocol version
  uint32_t srv_feature_mask = 0xFFDFFFFF;  // offered: every bit but 0x200000
  uint32_t cli_feature_mask = 4;         // the client's, 4 until one of version 4 sends its own
  uint32_t com_feature_mask = 0;         // agreed
  uint32_t srv_feature2_mask = 0x7F;
  uint32_t cli_feature2_mask = 0;
  uint32_t com_feature2_mask = 0;
  uint8_t send_stack_list = 0;           // the client reads the server's process stack
  uint32_t last_menu_cksum[3] = {0, 0, 0};  // the automatic menus last sent
};
TmnetHandshake& tmnet_handshake();

inline constexpr uint8_t kTmnetLocalVersion = 4;
// The longest answer a reconnecting client may give to the reconnection
// data; a longer one fails the handshake.
inline constexpr uint32_t kTmnetReconnectAnswerMax = 1024;
// The first mask's bits the handshake itself reads.
inline constexpr uint32_t kTmnetFeatureProcessId = 0x2;
inline constexpr uint32_t kTmnetFeatureParagraph = 0x200000;
inline constexpr uint32_t kTmnetFeatureClipboard = 0x400000;
inline constexpr uint32_t kTmnetFeatureConstants = 0x800000;
inline constexpr uint32_t kTmnetFeatureMask2 = 0x80000000;
inline constexpr uint32_t kTmnetFeature2Defined = 0x7F;

// The handshake on com_conn: `first` for the session's first one (it opens
// the protocol log and the scratch pool), false on a reconnection (it adds
// the reconnection exchange). 1, or 0 when the client broke a limit or the
// exchange failed.
int tmnet_srv_init(uint8_t disable_optimize, bool first);

// Waits for a lost client to reopen the pipes (the session's monitor state
// 6 meanwhile), runs the handshake again, re-attaches the terminal without
// changing its sizes, resends every keymap with its rows and forgets what the
// old client showed. 1 when the session can go on; 0 when no client came
// back in time (the pipe files are removed) or the new one failed.
int tmnet_srv_reconnect();

// The constants exchange; until the client's constants are served it
// publishes only "client.interface".
void tmnet_srv_constants_exch();

// Back to the state before any handshake, with the agreed masks given (a
// test's client that agreed them).
void tmnet_handshake_reset(uint32_t com_mask = 0, uint32_t com_mask2 = 0);

// The terminal outside the show. The interrupt poll: 1 for a UTF-8 client,
// which is never polled; otherwise the requests and interrupts waiting are
// served and 0 comes back. The keepalive: 1. The interrupt the client asked
// for: the debugger stops at the next statement, or, with KIVO_BREAK_MM
// set, the memory allocated since the last note is written to "pool.dmp".
int tmnet_srv_check_interrupt();
int tmnet_srv_ping();
void tmnet_srv_interrupt();
// The client's clipboard, 0 without its feature. Write: the text in pieces
// of 2,048 bytes, no answer; 1. Read: the clipboard's whole length into
// *len, at most `size` bytes of its text into buf (none without a buffer);
// 1 when the client answered that it gave the text, else 0.
int tmnet_srv_write_to_clipboard(const char* text, size_t len);
int tmnet_srv_read_from_clipboard(char* buf, size_t size, size_t* len);
// Puts the handlers of the client's requests into the receive loop.
void tmnet_srv_install_requests();

// The client's requests served while the server waits, each called with
// its header's length once the header is read: 1, or 0 when the
// connection failed.
// An option's name by its number (a name area of zeros asked), or its
// number by its name (278 for an unknown one); the 132 bytes go back.
int tmnet_srv_get_opt(tmnet_conn* conn, uint32_t len);
// The external form of a date typed into the date item at (row, column):
// the item's value set from the 16-character universal date, and its text
// as shown goes back; length 0 for no date item there or a date it cannot
// hold.
int tmnet_srv_format_date(tmnet_conn* conn, uint32_t len);
// The data of a resource the widget tokens named: the context must be an id
// of the session's resource table whose reference has the number and type
// asked; anything else is answered with kind 0 and size 0. The data go in
// pieces of at most 2,048 bytes.
int tmnet_srv_get_resource(tmnet_conn* conn, uint32_t len);
// Without an image editor the designer's requests (add, move, resize,
// deferred edit, edit command) are read whole and have no effect, and the
// lists of applications, files and fields are read and get no answer.
void tmnet_srv_install_designer_requests();
