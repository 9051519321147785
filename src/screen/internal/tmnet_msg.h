// The protocol's message layer, above the exact reads and writes of
// tmnet_io.h: an optional 8-byte header in front of a message, the one
// table of message types, the receive loop that serves the client's own
// requests while the server waits, return-code pairs and length-counted
// strings. Byte layouts: docs/formats/protocol-messages.md.
//
// - Every send and receive names a 16-bit type: TMNET_MSG_HEADER (0x8000)
//   asks for a header, the low 12 bits are the code; code 0 (TMNET_MSG_RAW)
//   never has one. With forced headers (KIVO_NET_HEADERS) every other code
//   has one, pieces included; both ends must agree.
// - Lengths are 32-bit inside. A receive of length 0 hands back the
//   header's full length beside the 16-bit store the callers of the wire's
//   short lengths read.
// - LOGIN pieces (code 2) are never dumped to the protocol log.
#pragma once

#include <cstddef>
#include <cstdint>

struct tmnet_conn;

// ---------------------------------------------------------------- header
inline constexpr size_t kTmnetHdrSize = 8;
struct tmnet_msg_hdr {
  uint32_t len = 0;   // payload length
  uint8_t type = 0;   // type code (the low byte of the type)
};
void tmnet_hdr_put(uint8_t* p, const tmnet_msg_hdr& h);
tmnet_msg_hdr tmnet_hdr_get(const uint8_t* p);

// ---------------------------------------------------------------- types
inline constexpr uint16_t TMNET_MSG_HEADER = 0x8000;
inline constexpr uint16_t kTmnetCodeMask = 0x0FFF;

inline constexpr uint16_t TMNET_MSG_RAW = 0;
inline constexpr uint16_t TMNET_MSG_LOGIN = 2;
inline constexpr uint16_t TMNET_MSG_REPLY = 3;
inline constexpr uint16_t TMNET_MSG_ANY = 4;
inline constexpr uint16_t TMNET_MSG_RECONNECT = 6;
inline constexpr uint16_t TMNET_MSG_INIT = 10;
inline constexpr uint16_t TMNET_MSG_SCREEN_DATA = 11;
inline constexpr uint16_t TMNET_MSG_SHOW = 12;
inline constexpr uint16_t TMNET_MSG_FINISH = 14;
inline constexpr uint16_t TMNET_MSG_ATTACH = 17;
inline constexpr uint16_t TMNET_MSG_KEYMAP = 19;
inline constexpr uint16_t TMNET_MSG_UPDATE_SCREEN = 21;
inline constexpr uint16_t TMNET_MSG_UPDATE_ATTRIBUTE = 22;
inline constexpr uint16_t TMNET_MSG_GET_OPT = 23;
inline constexpr uint16_t TMNET_MSG_REMAP = 24;
inline constexpr uint16_t TMNET_MSG_PING = 25;
inline constexpr uint16_t TMNET_MSG_LOAD_URL = 26;
inline constexpr uint16_t TMNET_MSG_UPDATE_X_ATTRIBUTE = 27;
inline constexpr uint16_t TMNET_MSG_GET_APPS = 28;
inline constexpr uint16_t TMNET_MSG_GET_FILES = 29;
inline constexpr uint16_t TMNET_MSG_OPT_BLOCK = 34;
inline constexpr uint16_t TMNET_MSG_RC = 40;
inline constexpr uint16_t TMNET_MSG_APP_ENTRY = 42;
inline constexpr uint16_t TMNET_MSG_FILE_ENTRY = 43;
inline constexpr uint16_t TMNET_MSG_OBJ_ARG = 45;
inline constexpr uint16_t TMNET_MSG_OBJ_HANDLE = 46;
inline constexpr uint16_t TMNET_MSG_OBJ_RESULT = 47;
inline constexpr uint16_t TMNET_MSG_GET_FIELDS = 49;
inline constexpr uint16_t TMNET_MSG_FIELD_ENTRY = 50;
inline constexpr uint16_t TMNET_MSG_ADD_ITEM_DATA = 51;
inline constexpr uint16_t TMNET_MSG_MOVE_ITEM_DATA = 52;
inline constexpr uint16_t TMNET_MSG_RESIZE_ITEM_DATA = 53;
inline constexpr uint16_t TMNET_MSG_DEFER_EDIT_DATA = 54;
inline constexpr uint16_t TMNET_MSG_CREATE_OBJECT = 64;
inline constexpr uint16_t TMNET_MSG_INVOKE_METHOD = 65;
inline constexpr uint16_t TMNET_MSG_DESTROY_OBJECT = 66;
inline constexpr uint16_t TMNET_MSG_FEATURE_EXCHANGE = 68;
inline constexpr uint16_t TMNET_MSG_PROCESS_ID = 69;
inline constexpr uint16_t TMNET_MSG_ADD_ITEM = 70;
inline constexpr uint16_t TMNET_MSG_SEND_FILE = 71;
inline constexpr uint16_t TMNET_MSG_FIELDS = 72;
inline constexpr uint16_t TMNET_MSG_RECV_FILE = 73;
inline constexpr uint16_t TMNET_MSG_LANGUAGE = 74;
inline constexpr uint16_t TMNET_MSG_WIDGETS = 75;
inline constexpr uint16_t TMNET_MSG_MOVE_ITEM = 76;
inline constexpr uint16_t TMNET_MSG_RESIZE_ITEM = 77;
inline constexpr uint16_t TMNET_MSG_DEFER_EDIT = 78;
inline constexpr uint16_t TMNET_MSG_GET_TOKENS = 79;
inline constexpr uint16_t TMNET_MSG_TOKEN_REF = 80;
inline constexpr uint16_t TMNET_MSG_MENUS = 81;
inline constexpr uint16_t TMNET_MSG_GUI_EDIT_CMD = 82;
inline constexpr uint16_t TMNET_MSG_GET_RESOURCE = 83;
inline constexpr uint16_t TMNET_MSG_FORMAT_DATE = 84;
inline constexpr uint16_t TMNET_MSG_DATE_TEXT = 85;
inline constexpr uint16_t TMNET_MSG_LONG_DATA = 86;
inline constexpr uint16_t TMNET_MSG_CLIPBOARD_WRITE = 87;
inline constexpr uint16_t TMNET_MSG_CLIPBOARD_READ = 88;
inline constexpr uint16_t TMNET_MSG_CONSTANTS = 89;
inline constexpr uint16_t TMNET_MSG_SLCTKEYS = 90;
inline constexpr uint16_t TMNET_MSG_MESSAGES = 91;
inline constexpr uint16_t TMNET_MSG_DROPINFO = 92;
inline constexpr uint16_t TMNET_MSG_PROC_STACK = 93;
inline constexpr uint16_t TMNET_MSG_FEATURE2_EXCHANGE = 94;
inline constexpr uint16_t TMNET_MSG_INTERRUPT = 95;

// The first agreed feature mask's bit of a graphical client.
inline constexpr uint32_t TMNET_FEATURE_GUI = 0x1;
// The second agreed mask's bit of a client that exchanges text in UTF-8.
inline constexpr uint32_t TMNET_FEATURE2_UTF8 = 0x40;

// ---------------------------------------------------------------- sending and receiving
// One message or piece: 1, or 0 after a failed write (logged under mask 2).
int tmnet_send_msg(tmnet_conn* conn, uint16_t type, uint32_t len, const void* buf);

// One message or piece of the expected type: 1 or 0.
// - Without a header (none asked for and none forced, or code 0): reads
//   exactly `len` bytes.
// - With a header: reads headers, serving the client's requests among
//   them (role 0 only, see below), until one that is not a request.
//   TMNET_MSG_ANY stores its type byte at buf. Another type than the one
//   expected fails ("recv_msg: Packet Header Error, expected %d, got %d").
//   With `len` above 0 the payload is read into buf; with `len` 0 the low
//   16 bits of the header's length are stored at buf (host order, when buf
//   is not null) and the whole length at *full_len (when not null).
int tmnet_recv_msg(tmnet_conn* conn, uint16_t type, uint32_t len, void* buf, uint32_t* full_len = nullptr);

// Hands `len` bytes back to the connection, in front of any handed back
// before: the next receives read them first (a read that looked ahead past
// its message, or a message kept for later).
void tmnet_unread(const tmnet_conn* conn, const void* bytes, uint32_t len);
// Forgets the bytes handed back: a link taken up again starts with the
// client's own bytes.
void tmnet_unread_clear();

// The time limit, in seconds, of the next tmnet_recv_msg only (-1: none);
// every receive takes it and puts back -1.
void tmnet_set_recv_timeout(int seconds);

// A 2-byte big-endian length and that many bytes, both raw pieces, into buf
// of capacity `size`, first filled with blanks. Bytes beyond `size` are read
// and dropped. The length kept, or -1 when a read failed. `type` is only
// logged.
int tmnet_recv_str(tmnet_conn* conn, uint16_t type, size_t size, char* buf);

// A pair of unsigned 32-bit numbers as one TMNET_MSG_RC piece of 8 bytes,
// both big-endian. 1 or 0.
int tmnet_send_rc(tmnet_conn* conn, const uint32_t pair[2]);
int tmnet_recv_rc(tmnet_conn* conn, uint32_t pair[2]);

// ---------------------------------------------------------------- requests served while waiting
// A request's handler reads its own pieces (its header's length given) and
// sends its answer: 1, or 0 when the connection failed.
using TmnetRequestHandler = int (*)(tmnet_conn* conn, uint32_t len);
// The thirteen requests in the order they are tested. The interrupt and
// the option request are served for any client, the others only when the
// graphical-client feature (TMNET_FEATURE_GUI) was agreed; only a process
// in role 0 serves any. A header of a request that is not served is one of
// an unexpected type.
inline constexpr uint16_t kTmnetRequests[] = {
    TMNET_MSG_INTERRUPT,      TMNET_MSG_GET_OPT,      TMNET_MSG_GET_APPS,     TMNET_MSG_GET_FILES,
    TMNET_MSG_GET_FIELDS,     TMNET_MSG_ADD_ITEM,     TMNET_MSG_MOVE_ITEM,    TMNET_MSG_RESIZE_ITEM,
    TMNET_MSG_DEFER_EDIT,     TMNET_MSG_GET_TOKENS,   TMNET_MSG_GET_RESOURCE, TMNET_MSG_GUI_EDIT_CMD,
    TMNET_MSG_FORMAT_DATE};
// Installs the handler of one request code (null: none); false for a code
// that is not a request. A request without a handler fails the receive.
bool tmnet_set_request_handler(uint16_t code, TmnetRequestHandler handler);

// Opens the protocol debug log and empties the scratch pool; the session's
// start calls it once.
void tmnet_init();
