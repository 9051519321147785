// A fake graphical client for tests: connects to the connection broker (or
// straight to an engine listening for a client), agrees the transport with
// a chosen type verifying the server's name, sends the LOGIN block when
// asked, restarts its transport after an accepted login as a client must,
// then either speaks the client's side of the session's start (a chosen
// version and masks, the attach answered with chosen sizes) or sends
// chosen bytes, and records what comes back.
//
// The transcript holds one line per message or piece met, both ways:
//   "< " received or "> " sent, the type code and its name, "H len=N" when
//   a header came with it, then the piece's bytes in hexadecimal (the
//   reconnection data and the process id as text in quotes); "< end" when
//   the server closed (docs/formats/protocol-handshake.md).
// Forced headers (KIVO_NET_HEADERS) are read from the environment, as the
// server reads them.
//
// After the start it can answer shows (fakegui_show): it keeps planes of
// its own that the differences update, writes down the other pieces of
// each show and answers from its script.
//
// It speaks through the project's transport and message layer, so the
// LOGIN block and its answer are the ones every client sends and reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/tmnet.h"

// The handle the client answers to the first keymap the server sends.
constexpr uint32_t kFakeGuiKeymapHandle = 0x4B4D0001;

// A key the client reports as selected: its kind, three numbers and text.
struct FakeGuiSlct {
  int8_t kind = 0;
  int32_t first = 0, second = 0, third = 0;
  std::string text;  // at most 255 bytes go
};

// A request the client sends while a show waits for its answer, once the
// show is read; each adds a "= " line to the transcript.
struct FakeGuiAsk {
  enum Kind {
    kOptionName,  // the name of option `number`: "= option N \"NAME\""
    kDate,        // the external form of `date` typed at (row, col): "= date R,C \"TEXT\""
    kImages,      // every image the show's tokens referred to: "= image CONTEXT kind=K size=N \"DATA\""
    kTokens,      // the tokens of every group the show's field references name:
                  // "= tokens GROUP total=N VALUE=TEXT ..."
    kInterrupt,   // an interrupt: "= interrupt"
    // The designer's requests of the image editor. The lists write one
    // line per entry: "= app AP \"DESCRIPTION\"", "= file NAME type=T
    // \"DESCRIPTION\"", "= field NAME type=T \"DESCRIPTION\"", then
    // "= end apps", "= end files" or "= end fields"; the edits, which get
    // no answer, write what went: "= add AP NAME R,C", "= move R,C R,C",
    // "= resize R,C R,C R,C", "= defer R,C RxC command=N", "= edit TEXT".
    kApps,        // the applications
    kFiles,       // the files of application `ap`
    kFields,      // the fields of file `name` of application `ap`
    kAddItem,     // add the element `ap`, `name` at (pos[0], pos[1])
    kMoveItem,    // move the item at (pos[0], pos[1]) to (pos[2], pos[3])
    kResizeItem,  // resize: from, to, and the size in pos[4], pos[5]
    kDeferEdit,   // queue an edit: to (pos[0], pos[1]), size pos[2] x pos[3], command `number`
    kEditCmd,     // an edit command's property text `text` ("@3=11@4=62@5=2...")
  } kind = kOptionName;
  int32_t number = 0;
  uint8_t row = 0, col = 0;
  std::string date;  // the universal date, 16 characters
  std::string ap, name, text;
  std::vector<int32_t> pos;  // each sent as one byte, except in `text`
};

// What the client answers to one show.
struct FakeGuiAnswer {
  std::string typed;             // typed from (typed_row, typed_col), both from 1
  int32_t typed_row = 0, typed_col = 0;
  bool typed_as_long = false;    // a byte client sends it as long data (a UTF-8 client always does)
  int32_t key = 13, row = 0, col = 0;
  int32_t key2 = 0, row2 = 0, col2 = 0;
  uint8_t result = 1;
  std::vector<FakeGuiSlct> slct;  // selected keys, sent when the long block is agreed
  std::vector<FakeGuiAsk> asks;   // sent in order before the answer
  // The show is read and left unanswered: the link is cut there, as a
  // network fault cuts it, and the visit ends.
  bool drop = false;
  // The show is read and left unanswered with the link kept open: the
  // client then reads what comes until the server ends the link.
  bool hold = false;
  // An interrupt goes in the same write as the answer, so the server holds
  // it once it has read the answer and takes it at its next read.
  bool interrupt_after = false;
};

// The scripted answers of the client's services (fakegui_serve).
struct FakeGuiCreate {
  uint32_t handle = 0, status = 0;
};
struct FakeGuiInvoke {
  uint32_t code = 0;
  std::string result;
  // An event sent once the answer went (the server waits for it next).
  bool event = false;
  uint32_t event_handle = 0, event_code = 0;
};
struct FakeGuiServices {
  std::vector<FakeGuiCreate> creates;  // in order; past the last, handle 0 and status 0
  std::vector<FakeGuiInvoke> invokes;  // the methods other than "void " ones, in order
  bool accept_files = true;
  std::string stored;     // the path reported for a file taken or given
  std::string given;      // a fetched file's content
  std::string clipboard;  // the clipboard's text
};
// What the services took: the files sent, path and content, in order.
struct FakeGuiServed {
  size_t creates = 0, invokes = 0;
  std::vector<std::pair<std::string, std::string>> files;
};

// A remote key definition answered with pieces of the test's choice in
// place of the dialogue: the go-ahead, then (when it is not 0) `count`
// key codes (300 on, the end mark 0xFFFF last) and their compressed
// sequences (a letter each); `cut_after` cuts the link after that many
// bytes of the answer (0: never).
struct FakeGuiKeydef {
  uint8_t go_ahead = 1;
  uint32_t count = 0;
  size_t cut_after = 0;
};

struct FakeGuiOptions {
  std::string host = "127.0.0.1";   // the name or address verified too
  uint16_t port = 0;
  int ssl_type = 7;                 // tmnet_ssl.h
  bool to_broker = true;            // send a LOGIN block and read its answer
  std::string user;
  std::string password;
  std::string reconnect_id;
  bool remap = false;
  // With `remap`, the keys typed into the remote key definition's dialogue
  // (each sequence followed by the end-of-entry blank); an input that ends
  // early cancels.
  std::string keydef_typed;
  // Or, with or without `remap` (a session started for the definition),
  // the definition answered raw.
  std::optional<FakeGuiKeydef> keydef_raw;
  // A block sent as it stands in place of the one the fields above make
  // (a damaged LOGIN).
  std::optional<std::vector<uint8_t>> raw_login;
  // Bytes sent right behind the LOGIN block, before the answer (a client
  // that does not wait for it), in the same write.
  std::string behind_login;
  std::string send;                 // bytes sent once the session runs
  size_t expect = 0;                // bytes read back (until the end when 0)
  std::string transcript;           // a file the client writes what it met to

  // The session's start, spoken in place of `send` and `expect`.
  bool handshake = false;
  int version = 4;                  // the client's protocol version
  uint32_t mask = 0xFF7FFFFF;       // the first feature mask offered (no constants exchange)
  // The constants published when the constants exchange (0x800000) is
  // agreed, name and value each.
  std::vector<std::pair<std::string, std::string>> constants;
  uint32_t mask2 = 0x7F;
  uint32_t sizes[6] = {24, 80, 24, 80, 24, 80};  // screen, standard and largest size
  uint32_t reconnect_answer = 0;    // bytes of the answer to the reconnection data
  // The handle answered to the first keymap met before a show; each
  // further keymap of the show gets the next number.
  uint32_t keymap_handle = kFakeGuiKeymapHandle;
  // An interrupt goes before the answer to each keymap met before a show
  // (its line "> 95 INTERRUPT H len=0" before the handle's).
  bool interrupt_before_keymap = false;
  bool drop = false;                // the link is cut once the attach is answered
  // Shows answered after the start, one answer each, in order; the link
  // is then read to its end. A show beyond them is read and ends the
  // visit with an error that says so, the link closed.
  std::vector<FakeGuiAnswer> shows;
  // After the shows, the server's requests are answered (fakegui_serve)
  // in place of reading the link to its end.
  bool serve = false;
  // The server's requests met before each show are answered too (a file
  // sent and a URL opened before a dialog).
  bool serve_before_shows = false;
  FakeGuiServices services;
  // Called once the FINISH after the shows is read, while the link is
  // still open; the client closes when it returns.
  std::function<void()> after_finish;
};

// The client's own copy of the screen, its cells from (1, 1) row by row.
struct FakeGuiPlanes {
  uint32_t rows = 0, cols = 0;
  std::string text;
  std::vector<uint32_t> attr, attx;
  void size(uint32_t rows, uint32_t cols);  // blank, words of four blanks
  std::string row(uint32_t r) const;        // row r from 0
};

// What the agreed start gave the client.
struct FakeGuiLink {
  int version = 4;
  uint32_t mask = 0, mask2 = 0;  // the agreed masks
  uint32_t keymap_handle = kFakeGuiKeymapHandle;  // FakeGuiOptions::keymap_handle
  bool interrupt_before_keymap = false;           // FakeGuiOptions::interrupt_before_keymap
};

// What one show's display block held.
struct FakeGuiShown {
  uint32_t terminal = 0, keymap = 0;
  int32_t key = 0;
};

struct FakeGuiResult {
  // Empty when the connection and the login went as far as asked; a
  // server silent past the read limit (KIVO_NET_READ_LIMIT) says so.
  std::string error;
  bool accepted = false;  // the broker accepted the login
  std::string refusal;    // the broker's text of a refusal
  std::string received;   // the session's bytes read back
  std::string transcript; // what the client met (see above)
};

struct tmnet_conn;
// The client's side of the session's start on a connection: the server's
// version, the reconnection data when the server sends it, the masks, the
// process id and the attach, each line added to *transcript. "" or what
// went wrong.
std::string fakegui_handshake(tmnet_conn* conn, const FakeGuiOptions& opt, std::string* transcript,
                              FakeGuiLink* link = nullptr);
// One show: the keymaps sent before it answered (link.keymap_handle, then
// the next numbers; their lines as fakegui_answer_keymap writes them), its
// pieces read and written to *transcript (one line each: language, planes
// changed, processes, fields, menus, widgets, messages, the block and its
// boxes, then the client's non-blank rows as "| row text"), the
// differences applied to *planes, the display block's words to *shown,
// then the answer's requests and `answer` sent. `first` is the header of
// its first message when that was read already. "" or what went wrong (a
// length above what the client takes, a piece out of place, the link).
std::string fakegui_show(tmnet_conn* conn, const FakeGuiLink& link, const FakeGuiAnswer& answer,
                         FakeGuiPlanes* planes, FakeGuiShown* shown, std::string* transcript,
                         const tmnet_msg_hdr* first = nullptr);
// Whether a message of `type` is one a show begins with.
bool fakegui_starts_show(uint8_t type);
// The terminal outside the show, each piece a transcript line: reads a
// keymap (name as text, count, compressed length and rows) and answers
// `handle`'s four bytes as they stand; sends an interrupt request; reads
// the FINISH that ends the terminal. "" or what went wrong.
std::string fakegui_answer_keymap(tmnet_conn* conn, const uint8_t handle[4], std::string* transcript);
std::string fakegui_send_interrupt(tmnet_conn* conn, std::string* transcript);
std::string fakegui_read_finish(tmnet_conn* conn, std::string* transcript);
// A keymap whose header was read: its line, the rest read and `handle`
// answered (big-endian).
std::string fakegui_keymap_after_header(tmnet_conn* conn, uint32_t handle, std::string* transcript);
// Reads what the server sends after the start until it closes: each keymap
// answered with `keymap_handle` (its lines as above), a FINISH, which ends
// the visit, else the rest as raw bytes; then "< end". True when a FINISH
// ended it. With `show` given, the header of a show's first message stops
// the reading there (false, the header in *show, no "< end"); *show's
// type stays 0 otherwise.
bool fakegui_read_to_end(tmnet_conn* conn, std::string* transcript, uint32_t keymap_handle = kFakeGuiKeymapHandle,
                         tmnet_msg_hdr* show = nullptr);

// The client's services, each piece a transcript line. A request sent
// while the server waits (`type`: 23, 28, 29, 49, 70, 76 to 79, 82 to 84)
// with its request bytes; its answer read: `answer_header` when the
// answer comes behind a header of the request's type, then `answer_len`
// raw bytes into *answer.
std::string fakegui_request(tmnet_conn* conn, uint16_t type, const std::string& bytes, bool answer_header,
                            size_t answer_len, std::string* answer, std::string* transcript);
// A file the server sends: accepted (the data into *data, the path
// `stored` reported back and confirmed) or refused; `drop_after` cuts the
// link after that many chunks (0: never).
std::string fakegui_take_file(tmnet_conn* conn, bool accept, const std::string& stored, std::string* data,
                              std::string* transcript, int drop_after = 0);
// A file the server fetches: `data` in chunks of 2,048 bytes (or refused),
// the path `stored` reported and confirmed; `drop_after` as above.
std::string fakegui_give_file(tmnet_conn* conn, bool accept, const std::string& data, const std::string& stored,
                              std::string* transcript, int drop_after = 0);
// The scripted answers to client objects: a create answered with a handle
// and a status; a method answered with a code (little-endian, as the
// client sends it) and a result text, unless it is "void ".
std::string fakegui_answer_create(tmnet_conn* conn, uint32_t handle, uint32_t status, std::string* transcript);
std::string fakegui_answer_invoke(tmnet_conn* conn, uint32_t code, const std::string& result,
                                  std::string* transcript);
// The clipboard: a write read whole into *text; a read answered with
// `text`, of which no more than the size the server asked for goes.
std::string fakegui_clipboard_write(tmnet_conn* conn, std::string* text, std::string* transcript);
std::string fakegui_clipboard_read(tmnet_conn* conn, const std::string& text, std::string* transcript);

// Serves what the server asks after the start until it closes: keymaps
// answered with `keymap_handle`, FINISH met, URLs opened, objects created
// and their methods answered, files taken and given, the clipboard
// written and read, from `services`. Each piece is a transcript line, and
// each request adds one "= " line saying what came (the URL, the object
// request's text and alpha arguments, a file's path and size, the
// clipboard's text or the size asked, -1 without a buffer); "< end" when
// the server closed. "" or what went wrong (a request out of place).
// With `show` given, the header of a show's first message stops it there
// (*show holds it; its type stays 0 when the server closed).
std::string fakegui_serve(tmnet_conn* conn, const FakeGuiServices& services, std::string* transcript,
                          FakeGuiServed* served = nullptr, uint32_t keymap_handle = kFakeGuiKeymapHandle,
                          tmnet_msg_hdr* show = nullptr);

// The client's side of the remote key definition: the server's status,
// terminal type and user, the dialogue on `typed`, then the combinations
// or the cancel; "sent" or "cancelled" goes to the transcript. "" or what
// went wrong with the link.
std::string fakegui_keydef(tmnet_conn* conn, const std::string& typed, std::string* transcript);

// The same, answered raw (FakeGuiKeydef): "status S,F terminal user" and
// "sent N bytes" go to the transcript; a file not ready (F 0) ends it.
std::string fakegui_keydef_raw(tmnet_conn* conn, const FakeGuiKeydef& k, std::string* transcript);

// One visit to a server.
FakeGuiResult fakegui_run(const FakeGuiOptions& opt);
