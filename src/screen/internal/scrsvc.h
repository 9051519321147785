// Services of the screen subsystem that the layers above it call (the
// interpreter, the process runtime, the runtime library, start-up); the
// foundation, the file manager and the session reach it only through the
// hooks screen_install sets. Surfaces,
// windows, regions and items live in the window manager's model (namespace
// wm, screen/internal/wm1.h), whose calls callers make on what its handle tables
// give for their handles; a show goes through the window manager's show
// cycle (wm3_show_call.cpp) to its front end (the terminal, a client, or the scripted front
// end). Every call is recorded so that tests can see what it was given
// (tests/support/screen_record.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ARB;
struct PCB;

int wm_init(uint32_t* status);
void wm_finish();
// Gives the terminal to a child command, and takes it back.
void wm_suspend();
void wm_resume();
// A one-line status window: the text centred on the bottom row of the
// status area, in the current scope level, shown at once. Its window, or 0
// before the session is ready (nothing shown). wm_del_stat removes it and
// shows the screen again (nothing before the session is ready, for 0 or
// for a window that ended with its scope).
uint32_t wm_add_stat(const char* text, uint16_t len);
void wm_del_stat(uint32_t wnd);
// The client's interrupt request: nothing without a client connection;
// with KIVO_BREAK_MM set, a dump of the memory allocated since the last
// interrupt; otherwise the debugger stops at the next statement, through
// the stop its owner sets (wm_on_interrupt; unset: nothing).
using WmStopFn = void (*)();
void wm_on_interrupt(WmStopFn stop);
void wm_interrupt();
// Sets every hook the window manager and the terminal manager serve for
// the layers below them: a level's windows (scope_on_clear), the terminal
// given back before a fatal signal (ss_on_suspend), the native files'
// lock-wait line (bt_on_status_line), the front-end connection of the
// command line (os_on_client), the client's interrupt and presence
// (ss_on_client) and the window of a message list (la_on_show).
void screen_install();
int kivokeys();
int tmnet_srv_kivokeys();
int tmnet_cli_main(int argc, char** argv);
// The process's part in the client protocol (tmnet_conn.h).
void tmnet_set_role(int role);
// Connection starters: return null on success or an error text. The pipe
// pair (tmnet_pipes.h) and the socket with its transport negotiation and
// TLS (tmnet_ssl.h; `host` is the name a client verifies, null for a
// socket the process accepted).
const char* tmnet_start_pipes(uint32_t* conn, const char* root);
const char* tmnet_start_ssl(uint32_t* conn, int fd, int ssl_type, const char* host);
const char* tmnet_cli_conn_to_host(uint32_t* conn, const char* host, uint16_t port, int ssl_type);  // tmnet_cli.h

// Show block (SHOWINFO): mode 2 shows the screen at once and reads nothing;
// mode 7 waits for the operator under the keymap named by its length byte
// and name. On return: the result kind (1 = a key), the logical key code
// and the result word.
struct WmShowInfo {
  int32_t mode;
  uint32_t srf, wnd;
  int32_t timeout;
  int32_t timeout_opt;
  char keymap[11];
  int32_t word_a, word_b;
  int32_t kind;
  int32_t key;
  uint32_t result;
  // Where the caller wants the cursor: 0 where the operator left it, 1 the
  // begin of the item at (cursor_row, cursor_col), 2 that position; of
  // region cursor_reg of the shown window (0: its selected region, else its
  // current one). A position outside the region puts the cursor at its
  // begin.
  uint8_t cursor_type = 0;
  uint16_t cursor_reg = 0;
  int32_t cursor_row = 0, cursor_col = 0;
  // The logical surface the physical one shows (0: none).
  uint32_t log_srf = 0;
  // The process the show is for (pcb 0: none): its handle, its own input
  // time-out (seconds, 0: none) and the key the time-out gives, its
  // application (three characters).
  uint32_t pcb = 0;
  int32_t proc_timeout = 0;
  int16_t proc_timeout_key = 0;
  char app[4] = {};
};
// A value the operator typed into the item that begins at row and column
// of the shown region, as the editing of that item leaves it.
struct WmTyped {
  int32_t row = 0, col = 0;
  std::string text;
};
// The operator's reply to a show. As wm_show_new hands it to its caller:
// the end code (key and option code alike), where the operator left the
// cursor in the shown window (its region position and region number;
// region -1 when the cursor stands in another window), the logical
// surface's origin as the two scroll values and the selected keys. As a
// reply script gives it to the scripted front end: also the occurrence,
// the keys of the selected rows and the values typed into items, which the
// front end types into the items that begin there, for the show to
// convert.
struct WmShowReply {
  int32_t key = 0;
  int32_t option = 0;
  int32_t row = 0, col = 0;
  int32_t occurrence = 0;
  int32_t region = 0;
  int32_t scroll[2] = {0, 0};
  std::vector<std::string> keys;
  std::vector<WmTyped> typed;
  // The selected keys as a client sends them: kWmSlctKeyLen-byte entries
  // {u32 kind, three u32 numbers, 256-character text}, the last of kind -1
  // (all ones); empty when the client reported none.
  std::vector<uint8_t> slctkeys;
  // Said only to the real show's scripted front end: whether option= was
  // given (it wins over key=); a lost link (lost=1: the reconnection
  // succeeds, lost=0: it fails; -1 none); an expired time-out (the show
  // answers its time-out key); a clock tick; another result type; a second
  // key with its cursor (region position, as row= and col=).
  bool has_option = false;
  int32_t lost = -1;
  bool expired = false;
  bool tick = false;
  int32_t type = 0;
  int32_t key2 = 0, row2 = 0, col2 = 0;
};
inline constexpr size_t kWmSlctKeyLen = 272;
inline constexpr size_t kWmSlctKeyText = 16;  // offset of an entry's text (256)
// One reply of a reply script: words "key=N option=N row=N col=N occ=N
// reg=N scroll=A,B keys=K1,K2 value=ROW,COL,TEXT slct=KIND,N1,N2,N3,TEXT
// lost=0|1 expired=1 tick=1 type=N key2=N row2=N col2=N"
// in any order, each optional (a value's or a selected key's text may be
// written in double quotes to hold blanks; each slct word adds one
// selected key, and the end entry follows the last; numbers are decimal
// and fit 32 bits). False, with what is wrong in `why`, at the first word
// it does not know or cannot read.
bool wm_parse_reply(const std::string& line, WmShowReply* out, std::string* why = nullptr);

// A window's regions as the input processor reads them. A region is one
// line (record) of a scrolling window.
struct WmRegState {
  uint16_t line_count;    // lines (records) that fit in the window
  uint16_t lines_in_use;  // regions that have a cell in the window
  uint16_t cur_line;      // current region number, 0 for none
  uint16_t rec_height;    // rows of one region
  uint8_t full;           // 0 room left, 1 exactly full, 2 one more waits, 3 more wait
  uint16_t regions;       // regions written
  uint16_t selected;      // region number the next region operation works on
  uint16_t free_lines;    // lines still free after the last placed region
  int16_t rows, cols;     // the window's size
  uint32_t status;        // first failure of the last region operation, 0 after success
};

// Surfaces and windows are the window manager's own calls (wm::wm_attach,
// wm::wm_reattach, wm::wm_detach, wm::wm_actv, wm::wm_deactv,
// wm::wm_create_srf, wm::wm_destroy_srf, wm::wm_clr_scope in
// screen/internal/wm1.h and screen/internal/wm2_wnd.h); callers keep their handles and hand
// the calls what the handle tables give for them.

// Regions, their items and their attribute runs are the window manager's
// own calls as well (wm::wm_write_reg_ex, wm::wm_upd_reg_ex,
// wm::wm_insert_itm, wm::wm_upd_itm, wm::wm_upd_chr... in screen/internal/wm2_reg.h).
// Operations on "the current region" work on the selected one (a write
// selects the region it writes): wm_sel_reg sets it and wm_reg_state reads
// a window's regions, each by the window's handle (wm2_wnd.cpp). A handle
// that names no window is an internal error for wm_sel_reg; wm_reg_state
// answers 0 for it.
int wm_sel_reg(uint32_t wnd, uint16_t reg);
int wm_reg_state(uint32_t wnd, WmRegState* out);
// The text a table widget's handle names (null: none), kept by the process
// runtime, which sets its reader at start-up (procrt_install). Unset, a
// table widget's text is not found.
using WmTableTextFn = const char* (*)(uint32_t handle);
void wm_on_table_text(WmTableTextFn reader);
// The client's menus of the next show, each a list of entries {the
// option code the entry stands for, the entry level it needs, 1 when it is
// disabled now, the option's widget record when it has one}: 0 the
// process's own, 1 its associated menu module's, 2 the directory
// process's. The window manager keeps them until they are set again
// (wm::wm_set_menus, screen/internal/wm2_reg.h).
struct WmMenuEntry {
  uint32_t ref;
  uint8_t level;
  uint8_t disabled;
  std::vector<uint8_t> widget{};  // its label and look; empty: the code alone
};
inline constexpr int kWmMenus = 3;

// Shows, through the window manager's show cycle. A show waits for the
// operator when its mode has bit 0x01 or 0x08. A link to the operator
// lost for good (the scripted front end with no reply left) returns 0
// with key 356: no reply came, and none will. Other shows paint and
// return 1. The result kind and key land in the show block.
int wm_show(WmShowInfo* show, const void* msgs);
int wm_show_new(WmShowInfo* show, const void* msgs, ARB* dropinfo, ARB* dropprop, int keep, PCB* pcb,
                WmShowReply* reply);
// Whether the logical surface of the show (log_srf) can pan over its
// physical one (srf): 0 up, 1 down, 2 left, 3 right. 0 when it stands at
// that edge (a logical surface that fits stands at every edge); 1 without
// either surface and for another direction (wm::wm_can_pan).
int wm_can_pan(const WmShowInfo* show, int direction);

// The client's feature bits: 1 when the handshake agreed all the given bits
// of the first mask (bit 1: graphical client) or of the second (0x40 UTF-8
// text, 0x08 edit values in table texts); 1 for no bits (tmnet_srv.h).
int tmnet_srv_check_feature(uint32_t bits);
int tmnet_srv_check_feature2(uint32_t bits);
