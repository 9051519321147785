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
#include <string>
#include <vector>

#include "screen/internal/tmnet_tok.h"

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
// The services beyond the screen.
inline constexpr uint32_t kTmnetFeatureSendFile = 0x20;
inline constexpr uint32_t kTmnetFeatureRecvFile = 0x40;
inline constexpr uint32_t kTmnetFeaturePrintCache = 0x2000000;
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
// back in time (the pipe files are removed) or the new one failed: the
// link is then lost for good, which the session says on standard error
// ("kivo: the client did not come back within N minutes
// (KIVO_PIPE_TIMEOUT): the session ends") and keeps for its exit status.
int tmnet_srv_reconnect();
// Why the session's link to its client was lost for good (the words said
// on standard error); empty while it was not.
const std::string& tmnet_srv_link_lost();

// The constants exchange (0x800000 agreed): the client's pairs replace the
// previous client's, each also set as "client.NAME" in the environment,
// every earlier "client." entry removed first; then "client.interface"
// (JAVA, HTML for a UTF-8 client, CHAR without the exchange). 1, or 0 when
// the client broke a limit (more than kTmnetConstantsMax pairs, a name
// above kTmnetConstantNameMax bytes or of other characters than letters,
// digits, ".", "_" and "-", a value above kTmnetConstantValueMax bytes or
// holding a zero byte) or the link failed: the handshake fails.
int tmnet_srv_constants_exch();
inline constexpr uint32_t kTmnetConstantsMax = 1000;
inline constexpr uint32_t kTmnetConstantNameMax = 128;
inline constexpr uint32_t kTmnetConstantValueMax = 4096;
// The value of the first pair of that name the client published, or null.
const char* tmnet_srv_get_constant(const char* name);

// Back to the state before any handshake, with the agreed masks given (a
// test's client that agreed them), and no link lost.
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
// Reads and drops `n` bytes of `type` through a small buffer: what a client
// sends beyond what is kept. 1, or 0 when the link failed.
int tmnet_srv_drop(tmnet_conn* conn, uint16_t type, uint32_t n);
// A 4-byte big-endian number of `type`: true when it went or came.
bool tmnet_srv_send_u32(tmnet_conn* conn, uint16_t type, uint32_t v);
bool tmnet_srv_recv_u32(tmnet_conn* conn, uint16_t type, uint32_t* v);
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
// The values of a token group: the 12 request bytes back, the group's
// total and the number announced (the total, or the maximum asked when it
// is smaller), then each token from the first asked on, at most that many.
int tmnet_srv_get_tokens(tmnet_conn* conn, uint32_t len);
// Writes the token values of data element `element` (its list in the
// TOKEN file of application `ap`, version `ver`, or "00" for a system
// application) to the protocol log under mask 1: a line
// " Read Tokens for: ap=AP, ver=VER, refnam=ELEMENT" after an empty one,
// then "TOKEN TEXT" for each value in value order. For a person reading the
// log; the session does not call it.
void tmnet_srv_get_token_list(const char* ap, const char* ver, const char* element);

// The window manager's resources as the widget tokens' image references
// read them (tmnet_srv_res.cpp).
const TmnetResFns* tmnet_srv_res_fns();

// ---------------------------------------------------------------- designer
// The image editor the designer's requests go to; piece by piece the
// editor installs itself, and without one the requests are consumed
// without effect (the lists get no answer).
//
// The information block (kIeInfoSize bytes, tmnet_tok.h) starts with the
// editor's handle that request 1 answered; the lists (codes 3 to 5) are
// answered entry by entry, the editor keeping its open file in the
// block's stream word between two calls.
// An edit of the image being painted, zero except as the request sets it.
struct TmnetIeEdit {
  uint32_t first = 0;
  uint32_t handle = 0;
  uint32_t code = 0;  // 6 move, 9 paste, 10 resize, 11 deferred, others general
  uint32_t mode = 0;
  uint32_t pos[6] = {};  // three positions, row and column each
  uint32_t more[4] = {};
  char ap[3] = {};
  char name[22] = {};
};
inline constexpr uint32_t kIeMove = 6, kIePaste = 9, kIeResize = 10, kIeDeferred = 11;

struct TmnetImageEditor {
  TmnetIeInfoFn info = nullptr;              // 1 when answered
  int (*edit)(TmnetIeEdit&) = nullptr;  // the editor's result; a refusal's code in the mode word
};
// Installs the editor (null: none).
void tmnet_srv_set_image_editor(const TmnetImageEditor* editor);
// The installed editor's information request (the show's tokens ask it
// for the frame and the form), or null.
TmnetIeInfoFn tmnet_srv_image_editor_info();

// The designer's requests, each read whole: add (70), move (76), resize
// (77), deferred edit (78) and the general edit command (82, a 4-byte
// length and that many bytes of properties, the first 2,048 kept); the
// lists of applications (28), files (29) and fields (49).
int tmnet_srv_add_item(tmnet_conn* conn, uint32_t len);
int tmnet_srv_move_item(tmnet_conn* conn, uint32_t len);
int tmnet_srv_resize_item(tmnet_conn* conn, uint32_t len);
int tmnet_srv_defer_edit(tmnet_conn* conn, uint32_t len);
int tmnet_srv_gui_edit_cmd(tmnet_conn* conn, uint32_t len);
int tmnet_srv_get_apps(tmnet_conn* conn, uint32_t len);
int tmnet_srv_get_files(tmnet_conn* conn, uint32_t len);
int tmnet_srv_get_fields(tmnet_conn* conn, uint32_t len);
inline constexpr uint32_t kTmnetEditCmdKept = 2048;
// The edit an edit command's property text sets (decimal names 1 to 16).
void tmnet_srv_edit_from_properties(char* text, TmnetIeEdit* edit);

// ---------------------------------------------------------------- objects
// One argument of an object request: an alpha argument's bytes, or another
// kind, which goes as type 0 without data.
struct TmnetObjArg {
  bool alpha = true;
  const char* data = nullptr;
  uint32_t len = 0;
};
struct TmnetObjRequest {
  const char* text = nullptr;  // the class prototype or the method signature
  size_t text_len = 0;         // at most 65,535
  std::vector<TmnetObjArg> args;  // at most 255
  uint32_t handle = 0;         // the object's (a method, destroy)
  char* result = nullptr;      // a method's result field
  uint32_t result_len = 0;
  uint32_t result_got = 0;     // the bytes of the result kept
};
// Create: the client's status word, the object's handle into *handle; -1
// when the request cannot go (too long a text, too many arguments) or the
// link failed.
int32_t tmnet_srv_create_object(const TmnetObjRequest& req, uint32_t* handle);
// Invoke: the client's result code (0 for a "void " method, which is
// answered by nothing); the result cut to its field, the rest read and
// dropped. -1 as for create.
int32_t tmnet_srv_invoke_method(TmnetObjRequest* req);
int tmnet_srv_destroy_object(uint32_t handle);
// The event an object fired, its handle into *handle; -1 when the link
// failed.
int32_t tmnet_srv_wait_for_event(uint32_t* handle);
// A URL or a client command opened on the client: 1, 0 when it cannot go.
int tmnet_srv_load_url(const char* text, size_t len);

// ---------------------------------------------------------------- files
// `client` (capacity `size`) carries the client's path in (up to a zero
// byte, trailing blanks dropped) and the path the client stored the file
// under out, cut to `size` and blank-filled. 1 when the client confirmed,
// else 0; a refused transfer leaves `client` as it was.
// A fetch is received into a new file beside `local`, which replaces it
// only after the last chunk and the client's confirmation: a refused or
// broken fetch leaves an existing file as it was.
int tmnet_srv_send_file(const char* local, char* client, size_t size);
int tmnet_srv_recv_file(char* client, const char* local, size_t size);
inline constexpr uint32_t kTmnetFileChunk = 2048;

// ---------------------------------------------------------------- reports
// A report file printed (with its job file) or shown on the client: sent
// under the client's names, then the client's "$print: " or "$display: "
// command. 1, or 0 when a file did not go.
int tmnet_srv_spool_report_to_client(const char* print_file, const char* job_file);
int tmnet_srv_view_report_on_client(const char* print_file);
// The name a report file gets on the client (with 0x2000000, in its print
// cache, ".txt" added to a base name without a dot).
std::string tmnet_srv_report_client_name(const char* file);
