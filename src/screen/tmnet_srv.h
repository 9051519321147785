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

#include <cstdint>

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
// changing its sizes, resends the keymaps without rows and forgets what the
// old client showed. 1 when the session can go on; 0 when no client came
// back in time (the pipe files are removed) or the new one failed.
int tmnet_srv_reconnect();

// The constants exchange; until the client's constants are served it
// publishes only "client.interface".
void tmnet_srv_constants_exch();

// Back to the state before any handshake, with the agreed masks given (a
// test's client that agreed them).
void tmnet_handshake_reset(uint32_t com_mask = 0, uint32_t com_mask2 = 0);
