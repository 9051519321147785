// The statement editor's session: SE_EDIT's editing of the statements of
// one event point (se_edit), its edit block, the loading of a set, the
// mapping of keys to commands, scrolling (se1) and the screen (se3).
//
// Invariants: `lines` holds the set's statements in order as nodes of the
// editor's pool (NEW_LINE, OLD_LINE), each record's sequence renumbered 1,
// 2, 3 ... (the stamp statement is never a line); `top_line` is the line on
// the first statement row (null with no lines); `at_end` holds exactly when
// the "[END]" row is visible, that is when fewer than `rows` lines follow
// the top; the cursor row stays from 2 to rows + 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editors/editors.h"
#include "editors/scanreq.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

struct ARB;
struct PCB;

// Editor modes.
enum : uint16_t {
  SE_MODE_NORMAL = 0, SE_MODE_EDIT = 1, SE_MODE_INSERT_VERB = 2, SE_MODE_INSERT_ARGS = 4, SE_MODE_MARK = 8,
  SE_MODE_DELETE_THRU = 16, SE_MODE_MOVE_THRU = 32, SE_MODE_MOVE_TO = 64, SE_MODE_COPY_THRU = 128,
  SE_MODE_COPY_TO = 256, SE_MODE_AUDIT_ADD = 512, SE_MODE_AUDIT_CHG = 1024, SE_MODE_SELECT_THRU = 2048,
  SE_MODE_SELECTED = 4096, SE_MODE_SELECTION_OP = 8192,
};
inline constexpr uint16_t kSeBlockModes = SE_MODE_DELETE_THRU | SE_MODE_MOVE_THRU | SE_MODE_MOVE_TO |
                                          SE_MODE_COPY_THRU | SE_MODE_COPY_TO | SE_MODE_SELECT_THRU |
                                          SE_MODE_SELECTED;
// Internal commands.
enum : int {
  SE_CMD_NONE = 100, SE_CMD_COPY_TO = 101, SE_CMD_MOVE_TO = 102, SE_CMD_EDIT = 103, SE_CMD_MARK = 104,
  SE_CMD_EXEC = 105, SE_CMD_XCOPY = 106, SE_CMD_INSERT = 107, SE_CMD_RESPECIFY = 108,
};
// Keys.
enum : int {
  SE_KEY_END = 274, SE_KEY_CANCEL = 278, SE_KEY_HELP_ITEM = 276, SE_KEY_HELP_OPT = 280, SE_KEY_ENTER = 304,
  SE_KEY_ADD = 265, SE_KEY_DELETE = 266, SE_KEY_CHANGE = 268, SE_KEY_PREV_IMAGE = 260,
  SE_KEY_SCROLL_1ST = 320, SE_KEY_SCROLL_LAST = 321, SE_KEY_SCROLL_PREV = 322, SE_KEY_SCROLL_NEXT = 323,
  SE_KEY_SCROLL_UP = 324, SE_KEY_SCROLL_DOWN = 325,
};

using SeRec = std::array<uint8_t, kStmtRecSize>;

// The window handles of the edit block, in the order they are built: the
// context line, the statement area, the menu, the key definitions and
// event point screens, the spare window, the search and replace prompts and
// the two warnings.
enum SeWnd : int {
  SE_WND_HDR, SE_WND_STMT, SE_WND_MENU, SE_WND_KEYS, SE_WND_EP, SE_WND_SPARE, SE_WND_SEARCH, SE_WND_REPLACE,
  SE_WND_AP_WARN, SE_WND_FI_WARN, SE_WND_COUNT
};
// The item and attribute work files, a pair for each: the context line,
// the statement area, the menu lines, the search and replace prompts and
// the message line.
enum SeWork : int { SE_FI_HDR, SE_FI_STMT, SE_FI_MENU, SE_FI_SEARCH, SE_FI_REPLACE, SE_FI_MSG, SE_FI_COUNT };

// What one statement row shows, the texts its items name: the T/F text
// (columns 1-5), the verb (7-14) and the operand text (16-79).
struct SeRowText {
  char tf[5];
  char verb[8];
  char text[64];
};

// The edit block: one per SE_EDIT call.
struct SeEditBlk {
  SeEditBlk() = default;
  SeEditBlk(const SeEditBlk&) = delete;
  SeEditBlk& operator=(const SeEditBlk&) = delete;
  ~SeEditBlk();  // frees the lines

  uint32_t first_word = 0;  // handed to the toolbox and mode-switch processes: 0
  WmShowInfo show{};
  uint8_t show_flags = 0;   // 8 wait, 4 bell, 2 start; what came back (0x10, 0x20, 0x80)
  PCB* pcb = nullptr;
  uint32_t srf = 0, srf2 = 0;
  uint32_t wnd[SE_WND_COUNT] = {};
  ARB* itm[SE_FI_COUNT] = {};  // item work files
  ARB* chr[SE_FI_COUNT] = {};  // attribute work files
  std::vector<SeRowText> rows_shown;  // per statement row
  std::vector<uint32_t> row_addr;     // the address handles the row items hold
  std::vector<uint32_t> prompt_addr;  // those of the search and replace items
  char old_text[30] = {}, new_text[30] = {};
  char line_buf[kSeLineWidth + 1] = {};  // the line being parsed (se_degen_stmt)
  SeLineList lines{};
  size_t line_cnt = 0;
  SeLine* top_line = nullptr;
  SeLine* cur_line = nullptr;  // the line drawn last
  SeRec key_tmpl{};
  SeRec stamp_rec{};
  int rows = 18;        // statement rows
  int cols = 80;        // surface columns
  int row = 2, col = 1;
  bool at_end = false;
  bool upcase = true;
  int tf_attr = -1;  // the T/F run's attribute while search holds it; -1: by mode
  bool redraw_marks = false;
  bool bold_mode = false;
  uint16_t mode = SE_MODE_NORMAL;
  bool inquire = false, modified = false, design_ok = false;
  bool ap_warn_shown = false, fi_warn_shown = false;
  int range_lo = 0, range_hi = 0;
  int paste_cnt = 0;
  int menu = 0;
  std::string menu_line1, menu_line2;
  std::vector<std::string> messages;  // shown at the next show
  uint32_t msg_list = 0;
  ARB* stmt_arb = nullptr;   // the statement file
  ARB* paste_arb = nullptr;  // the session's paste buffer
  // The change audit: the time this call stamps with, its date mask
  // compiled for the whole time value, and the "VIEW AUDIT INFO" window.
  uint8_t edit_stamp[8] = {};
  uint8_t stamp_user[3] = {};  // the USER ID of the editing process
  uint8_t stamp_mask[60] = {};
  uint16_t stamp_mask_len = 0;
  uint8_t stamp_type = 0, stamp_ordinal = 0, stamp_h24 = 1;
  uint32_t audit_wnd = 0;
  ARB* audit_itm_fi = nullptr;
  ARB* audit_chr_fi = nullptr;
  std::vector<uint32_t> audit_addr;  // the address handles of its items
  char audit_items[2][20] = {};
  // Operand completion: the candidates shown (newest last) and the kind
  // and context of the last completion.
  std::vector<std::string> complete_list;
  uint8_t prev_info[35] = {};
  // The scan request of this call and the length of the text a scan
  // returns.
  SeScanReq scan{};
  size_t scan_len = 0;
  // The scan's key constraint and its value: the process type, or the
  // file whose fields are listed.
  SCB scb{};
  uint8_t scan_ptype = 0;
  char scan_file[9] = {};
  // Edit and insert modes: the next ENTER accepts whatever the parser
  // says; the next insert starts with APPEND; the statement the
  // undefined-name warning was shown for last.
  bool force_accept = false, append_cont = false;
  SeRec dstmt_last{};
  // A block command's start, for Respecify and CANCEL: the first line
  // shown, the cursor row and the starting line's sequence.
  SeLine* respecify_line = nullptr;
  int respecify_row = 2;
  int respecify_sno = 0;
  // The lines the browse jumps started from (their ids), newest last.
  std::vector<uint32_t> browse_stack;
};

// The line list: a line's number (its in-memory sequence), the next and
// the previous line (null past either end), the n-th line (1-based, null
// beyond), appending a copy of a record, and freeing every line.
uint32_t se_line_no(const SeLine* line);
inline SeLine* se_next(const SeLine* line) { return line != nullptr ? line->link[1] : nullptr; }
inline SeLine* se_prev(const SeLine* line) { return line != nullptr ? line->link[0] : nullptr; }
SeLine* se_line_at(const SeEditBlk& blk, size_t n);
SeLine* se_add_line(SeEditBlk* blk, const uint8_t* rec);
void se_free_lines(SeEditBlk* blk);
// The number of the line on the first row, 0 with no lines.
inline size_t se_top_no(const SeEditBlk& blk) { return se_line_no(blk.top_line); }

// The session's copy of the latest request (application, version, owner
// and the rest), kept after the call.
const SeEditReq& se_context();

// SE_EDIT: edits the statements the request names. 1 when the designer
// left normally; 0 on a set-up failure with the result byte in req.
int se_edit(PCB* pcb, SeEditReq* req);

// The statement file STMT of the request's application, open at the
// global scope; false with the failing status in *stat.
bool se_open_stmt(const SeEditReq& req, ARB** out, uint32_t* stat);
// The records of the set whose owner key (48 bytes) is the template's, in
// key order.
bool se_read_set(ARB* stmt, const uint8_t* tmpl, std::vector<SeRec>* out);
// The key template of a request: its owner key, blank T/F text, opcode
// 124, sequence 0, blank operands.
void se_key_template(const SeEditReq& req, uint8_t* rec);

// Loading: the records read at the key template (owner key equal), in
// order; a first opcode 86 is the stamp. The position's line is centred.
void se_load(SeEditBlk* blk, const std::vector<SeRec>& recs, uint32_t position);

// option_override: the command of a key in the block's state (mode may
// change). `xcopy` is the XCopy state (0 none).
int se_option_override(SeEditBlk* blk, int key, int xcopy = 0);

// Scrolling by the keys 320 to 325.
void se_scroll(SeEditBlk* blk, int key);
void se_scroll_down(SeEditBlk* blk);
void se_scroll_up(SeEditBlk* blk);
// Recomputes at_end from top.
void se_fix_end(SeEditBlk* blk);
// The list shown with the line near the middle of the statement window
// (top_line moved back while rows - 1 lines lie above it, forward again
// while it sits below the middle and lines follow it, one further forward
// when it is the last line), the cursor row on the line, the area rebuilt
// when the block has its statement window.
void se_center_around_line(SeEditBlk* blk, SeLine* line);

// The statement area's text: `rows` lines of `cols` columns; with `runs`,
// the attribute runs of each statement row (its row number, 1 the first).
struct SeRun;
struct SeRowRuns {
  int row;
  std::vector<SeRun> runs;
};
std::vector<std::string> se_area_text(SeEditBlk* blk, std::vector<SeRowRuns>* runs = nullptr);
// One attribute run of a statement row: 1-based columns from..to.
struct SeRun {
  int from, to;
  uint32_t attr;
};
std::vector<SeRun> se_attr_runs(const SeEditBlk& blk, uint16_t opcode, const SeGenItems& items);

// The two menu lines of menu n (80 columns each, blank-padded); gui: the
// client has feature 1.
void se_menu_lines(int n, bool gui, bool inquire, bool can_paste, bool modified, std::string* l1, std::string* l2);
// The parser of the editor: the block's line_buf into rec, the first fault
// into *err (cleared first). Column 6 becomes a terminator; in bold_mode
// "BOLD    " and "NO BOLD " in the verb columns become the spellings of
// BRIGHT and DIM. A statement that is not commented out is then checked
// (check_stmt_ex; `lenient`, for paste, makes names found nowhere
// warnings). When the check changed the record or the line must be shown
// in full (a shorter invocation type, a predefined field of "0LA"), the
// cursor row is drawn again from the record. A refusal or warning goes to
// the block's message list too. Returns 1 when the statement is accepted
// (also with a warning), 0 when it is refused; *expanded (when given)
// tells that the line was shown again.
int se_degen_stmt(SeEditBlk* blk, uint8_t* rec, SeParseErr* err);
int se_degen_stmt_ex(SeEditBlk* blk, uint8_t* rec, SeParseErr* err, bool lenient, bool* expanded = nullptr);
// The cursor row drawn again from rec (in the normal mode) and its region
// updated; nothing without a statement window. `fail`: the internal fault
// of a failing update.
void se_redraw_row(SeEditBlk* blk, uint8_t* rec, const char* fail = "se_degen_stmt() - wm_upd_reg");

// ---------------------------------------------------------------- the validator
// check_stmt_ex: the parsed record against the dictionaries, operand by
// operand in row order (the parse's states in `info`), then the type and
// placement rules; the first finding goes into *err with the operand's
// column (operand text columns from 0), and its severity is returned (0
// none, 1 warning, 2 error). An application that names a field, file or
// process found only in "0LA" becomes "0LA" (*changed = 1). `text` is the
// line's operand text.
int check_stmt_ex(SeEditBlk* blk, uint8_t* rec, const char* text, SeParseErr* err, int* changed, bool lenient,
                  const SeParseInfo& info);
// The type and placement rules by opcode: 1 (also after a warning) or 2.
int check_stmt_type(SeEditBlk* blk, uint8_t* rec, SeParseErr* err);
// The old validator (KIVO_OLD_ILF_VALIDATOR), on the parsed record and
// the parse's states and flags: 1 when the statement passes, 0 with the
// failing line column in *fail_col. Separately it may set a warning line
// column in *warn_col (0: none), and *fi_warn when that column is the
// file operand's. A second application whose field is found only in "0LA"
// becomes "0LA" (*changed = 1).
int validate(uint8_t* rec, const SeParseInfo& info, uint32_t* fail_col, uint32_t* warn_col, bool* fi_warn,
             int* changed);
// The column of a statement the old validator's parser refuses at `col`:
// for the single-field statements, CALL, RUN, RETURN and TIMEOUT the
// column of the part of the application, field and occurrences the parse's
// states name, when that lies further left; `col` otherwise.
uint32_t opt_req(int opcode, const SeParseInfo& info, uint32_t col);
// 0 when the application is a system one or APPL holds it; else 1 with
// 102500 (warning) in *err.
uint32_t validate_ap(const char* ap, const char* ver, SeParseErr* err);
// 1 when the constant converts to the type (6 alphanumeric of 22, 7
// numeric binary of 10 digits, 8 date, 9 logic), else 0 with 102520.
int validate_const(const char* ap, const char* text, int type, SeParseErr* err);
// 1 when the field (application and 22-character name) is an element of
// the type; with no element and a blank application, when `constants` is
// given, the name is tried as a constant of the type (*constants set).
int validate_fld_type(const uint8_t* ap, const uint8_t* name, int type, bool* constants, SeParseErr* err);
// 1 when the name is an element of ap, or a file when it has at most 8
// characters.
int validate_fld_or_fi(const char* ap, const char* name);
// 6, 7, 8 or 9 for an alphanumeric, numeric, date or logic element; -1.
int get_fld_type(const uint8_t* delem);
// The process type a verb calls (2 ACTION 4, 21 COPY 6 ...); -1 for none.
int verb_to_proc_type(int opcode);

// ---------------------------------------------------------------- the change audit
// audit_init: edit_stamp from the session clock, the date mask of the
// edited application (se_context) compiled for a whole time value.
void audit_init(SeEditBlk* blk);
// The stamps' date mask (60 characters, stored form) compiled; false when
// it does not compile.
bool audit_set_mask(SeEditBlk* blk, const uint8_t* mask60);
// The stamps of a statement added, or changed, in this call; a statement
// added in this call gets no changed stamp.
void audit_update_add(SeEditBlk* blk, uint8_t* stmt);
void audit_update_chg(SeEditBlk* blk, uint8_t* stmt);
// The audit text of the current audit mode into text (blank-filled to
// len); its length without trailing blanks, 0 outside the audit modes and
// for a statement never changed in the change view.
size_t audit_get_str(SeEditBlk* blk, const uint8_t* stmt, char* text, size_t len);
// The "VIEW AUDIT INFO" window: built, shown (option 98: the mode from the
// key, the area rebuilt), freed.
void audit_menu_init(SeEditBlk* blk);
void audit_menu_show(SeEditBlk* blk);
void audit_menu_clr(SeEditBlk* blk);

// ---------------------------------------------------------------- save, paste, clear, restore
// save: with `modified` and the key END, the set written back (the stamp
// statement first when clean_slate); 1 written or nothing to write, 0 when
// the write failed (a message says so; the old set stays on file, the
// lines and `modified` stay). The request's saved byte only after a save
// that completed.
int save(SeEditBlk* blk, int key, SeEditReq* req);
// The statement records a save writes for the lines (stamp first when
// asked): what goes to file, in order.
std::vector<SeRec> se_save_records(SeEditBlk* blk, bool stamp);
int cancel(SeEditBlk* blk);
// paste: the clipboard's text, else the paste buffer, before the cursor
// line (appended without one). 1, or 0 (the caller rings the bell).
int paste(SeEditBlk* blk);
void clear(SeEditBlk* blk);
void restore(SeEditBlk* blk);
// The session's paste buffer, created at its first use; null when it
// cannot be made. An XCOPY session's buffer ends its name with '2'.
ARB* se_paste_buffer(char last = '1');
// The handle of a STMT-layout file at rec: key 0 (owner key and
// sequence), the record length, the access mode.
void se_at_rec(ARB* a, uint8_t* rec, uint32_t mod);
// A line of the block's pool with a copy of rec linked in front of
// `before` (appended when null), counted; its sequence is line_cnt.
SeLine* se_link_before(SeEditBlk* blk, SeLine* before, const uint8_t* rec);
// The records of a file (0 for none).
size_t se_count_records(ARB* a);
// The stamp statement's text (50 characters) for the calling process.
void se_stamp_text(SeEditBlk* blk, char* out50);
// ---------------------------------------------------------------- edit and insert modes
// One screen exchange of a mode: the status area, the message list shown
// and emptied, the bell cleared; the key in *key and the cursor taken into
// row and col (clamped). The cursor is shown at row, col. False when the
// operator is gone for good (the key is then CANCEL). A show that fails
// otherwise is the internal fault `fail`.
bool se_exchange(SeEditBlk* blk, int* key, const char* fail = "stmt_edit() wm_show");
// The status area: "Inq", "Chg*" or "Chg".
const char* se_status_text(const SeEditBlk& blk);
void se_upd_status_area(SeEditBlk* blk);
// line_buf from the texts of statement row `index` (from 0).
void se_row_to_line_buf(SeEditBlk* blk, int index);
// The attribute runs of statement row `index` again, the run under the
// 1-based column `col` with `bits` added (0: none; col 0: every run).
// The internal faults of a caller: emptying the row's attribute file,
// writing a run into it, updating the region.
struct SeHighlightFaults {
  const char* start = "wm_upd_chr";
  const char* chr = "se_edit() chr read";
  const char* upd = "wm_upd_chr";
};
void se_row_highlight(SeEditBlk* blk, int index, int col, uint32_t bits, const SeHighlightFaults& faults = {});
// The undefined-name warning after an accepted parse that named an
// application or file the dictionary does not hold: once for each
// statement (dstmt_last), its window on the status surface, the bell,
// the cursor on the error column. True when raised.
bool se_undefined_name_warning(SeEditBlk* blk, const uint8_t* rec, const SeParseErr& err,
                               const char* fail = "wm_reattach failed");
// The warning windows taken off the status surface (a new parse).
void se_undefined_name_clear(SeEditBlk* blk);
// Every line's sequence set to its place: 1, 2, 3 ...
void se_renumber(SeEditBlk* blk);
// Edit mode over the rows on the screen; 1.
int edit(SeEditBlk* blk);
// One statement inserted at the cursor row: 1 when accepted, 0 when the
// insert was cancelled (the key CANCEL, which ends the insert loop).
int insert(SeEditBlk* blk);
// The verb typed (8 characters): the opcode of its spelling or
// abbreviation (BOLD and NO BOLD in an OUTPUT owner), -1 for none.
int se_resolve_verb(const SeEditBlk& blk, const char* verb8);
// KIVO_SMART_ILF's default operands of the new statement on row `index`.
void default_args(SeEditBlk* blk, int index, uint8_t* stmt);
// The BEG statement the statement on the cursor row closes, or null.
uint8_t* find_prev_beg_stmt(SeEditBlk* blk, int row, int beg_opcode, int end_opcode);
// The pairing keys of a BEG or END statement: 1 with both parts, 0 for an
// opcode without one.
int get_hit_keys(const uint8_t* stmt, char* key1, char* key2, uint16_t* len2);

// ---------------------------------------------------------------- block commands
// A block command started at the cursor line (mode set by the key); 1.
int del_move_copy(SeEditBlk* blk);
// ENTER in a through-mode: the range closed at the cursor line; 1.
int exec(SeEditBlk* blk);
// ENTER in a to-mode (cmd SE_CMD_COPY_TO or SE_CMD_MOVE_TO); 1.
int use_buf(SeEditBlk* blk, int cmd);
// Copy (3), Cut (21) or Delete (266) of the selected range: 0 when
// refused.
int copy_or_cut(SeEditBlk* blk, int key);
// The paste buffer on the clipboard as text: each statement's line, its
// trailing blanks cut, then the client's line separator (else LF).
void save_buffer_to_system_clipboard(SeEditBlk* blk);
std::string se_clipboard_text(SeEditBlk* blk);
// Respecify and CANCEL of a block command.
void se_respecify(SeEditBlk* blk);
void se_block_cancel(SeEditBlk* blk);
// The line whose sequence is n (null when none).
SeLine* se_line_of_seq(const SeEditBlk& blk, int n);

// ---------------------------------------------------------------- search and replace
// Option 4 (replace 0) and option 5 (replace 1): 0 when it ended with
// CANCEL or END, else 1.
int search(SeEditBlk* blk, int replace);
// The 1-based place of text (tlen) in line (len), -1 when none; bytes
// compared exactly.
int is_sub_str(const char* line, int len, const char* text, int tlen);
// The effective length of a 30-character prompt text.
int se_text_len(const char* text30);
// The rendered line `line` with the hit at 1-based column `col` replaced
// (old_len by new_len characters of new_text) inside its operand field,
// into out (kSeLineWidth); 0 when the hit is not inside one field.
int chk_replace(SeEditBlk* blk, char* out, const char* line, int line_len, const uint8_t* stmt, int col, int old_len,
                int new_len);

// The design check of the command loop (se_edit.cpp).
bool se_check_mode(SeEditBlk* blk);
// Whether the set was empty when this call loaded it (se_edit.cpp).
bool se_clean_slate();
// The new set over the old at the key template (see save); false with the
// failing status in *stat and the old set put back.
bool se_write_set(ARB* stmt, const uint8_t* tmpl, const std::vector<SeRec>& recs, uint32_t* stat);

// ---------------------------------------------------------------- operand help and the picker
// The descriptor under a 0-based line column of a statement of `opcode`:
// the fixed T/F descriptor (columns 0-4), the fixed verb descriptor (5-13)
// or the operand's; null for none.
const SeOperandDesc* get_xme_by_col(int opcode, int column);
bool se_is_verb_desc(const SeOperandDesc* d);
// The line on the cursor row (null on "[END]" or below the last line) and
// the opcode of the row (its typed verb, else the line's; -1 for none).
SeLine* se_cursor_line(const SeEditBlk& blk);
int se_row_opcode(const SeEditBlk& blk);
// kivo_help: the help message of the operand under the cursor added to
// the message list; the message's number, or 0 when the general help ran.
uint32_t kivo_help(int operand_mode, SeEditBlk* blk);
// The general help, "ILF EDITOR (HELP)" of "0AD" (se_edit.cpp); nothing
// without the calling process.
void se_help(SeEditBlk* blk);
// The "Statement Keywords" picker: the chosen opcode, 255 for none. Its
// layout for a screen of `rows` rows: each listed verb's opcode, row and
// column in the window; the window's text rows.
int scan_for_opc(SeEditBlk* blk);
struct SePickerEntry {
  int op, row, col;
};
std::vector<SePickerEntry> se_picker_layout(int rows);
std::vector<std::string> se_picker_rows(int rows, int cols);

// ilf_scan: the look-up of the operand under the cursor. Verb mode
// (operand_mode 0, cursor on the verb): the picker, 1 with the verb's 8
// characters in scan.result. Otherwise the process "SCAN" of "0LA" runs on
// the request (blk->scan, active while it runs): the 1-based offset in
// the row's operand text where scan_len characters of scan.result go, or
// 0 when nothing was chosen or the operand has no scan.
int ilf_scan(int operand_mode, SeEditBlk* blk);
// The token list of an operand kind ("WORK ILFSCAN ..." of "0AD"), null
// for a kind without one; `opcode` picks the RECEIVE and LOCAL list.
const char* se_token_list(uint16_t kind, int opcode);
// The record filter that keeps the FIELD records of a key (byte 189 below
// 255).
int scan_callback_keys(void* arg, const uint8_t* rec, uint16_t len);
// The record filters that keep the FIELD records whose domain, looked up
// in the application of the request `arg` (a SeScanReq), is a date (type
// 2) or alphanumeric (type 4).
int scan_callback_date_elems(void* arg, const uint8_t* rec, uint16_t len);
int scan_callback_alpha_elems(void* arg, const uint8_t* rec, uint16_t len);
// ilf_constrain_scan: the constraint (blk->scb) and record filter of the
// scan request for the operand under the cursor; the name of the file
// whose fields are listed (8 characters, NUL-terminated), or null.
const char* ilf_constrain_scan(SeEditBlk* blk);
// The process type a process statement (ACTION ... DISP) names, 0 for
// another statement.
uint8_t se_process_type_of(int opcode);
// The statement's first application operand and first field operand (the
// field whose tokens a constant offers), null where it has none.
void se_first_field(int opcode, const SeOperandDesc** ap, const SeOperandDesc** field);
// get_xme_type: line_buf rebuilt from the cursor row and the operand kind
// under the cursor (0 for none). `application` (3 characters) gets the
// nearest application operand at or before it, `offset` its operand
// column plus 1; with `test_blank` the answer is 25 when its text is not
// blank. `stmt` (may be null) gets the row's opcode.
uint16_t get_xme_type(SeEditBlk* blk, int* stmt, bool test_blank, char* application, int* offset);

// ---------------------------------------------------------------- completion
// ilf_complete: the operand under the cursor replaced by the candidate
// after its text (next 1) or the one shown before (next 0); 1 when it
// changed. The history lives in the edit block until ilf_complete_clear.
int ilf_complete(SeEditBlk* blk, int next);
void complete_add(SeEditBlk* blk, const char* text, size_t len);
int complete_prev(SeEditBlk* blk, const SeOperandDesc& d, char* operand);
void ilf_complete_clear(SeEditBlk* blk);
// Byte order of two 30-character label names.
int mycompare_labels(const void* a, const void* b);
// Byte order of two spellings, null entries last (a strict order).
bool mycompare(const char* a, const char* b);

// The context line of a request, `width` columns.
std::string se_context_line(const SeEditReq& req, int width);
// The statement rows of a screen of scr_rows rows (at least 24).
int se_stmt_rows(int scr_rows);

// The screen on the window manager (se3). se_build_screen makes the two
// surfaces, the ten windows (the help, prompt and warning windows left
// detached), the twelve work files, the context line, the key definitions
// and event point screens, the prompts and warnings; the result byte of a
// failure (what was built stays for se_free_screen). se_free_screen frees
// every window, surface and work file of the block.
uint8_t se_build_screen(SeEditBlk* blk, const SeEditReq& req);
void se_free_screen(SeEditBlk* blk);
// Menu n into the menu lines and the menu window (inverse without a
// graphical client of feature 1, standard with one).
void se_set_menu(SeEditBlk* blk, int n);
// The statement area from the top line: one region a row, "[END]" when
// room is left (at_end).
// With `only` (a row index from 0) that row is drawn in the block's mode
// and the others in the normal mode. A failing window operation is the
// internal fault `fail` when the caller names one, else the area's own.
void asm_scr(SeEditBlk* blk, int only = -1, const char* fail = nullptr);
// One statement row (`index` from 0): its texts, items and runs into the
// statement area's work files; the line.
std::string asm_stmt(SeEditBlk* blk, int index, uint8_t* rec);
void asm_stmt_chr(SeEditBlk* blk, uint16_t opcode, const SeGenItems& items);
// The editor's private work files and their records (se3): a memory file
// of items or attribute runs (owner "SE", scratched on close), an
// attribute run of a region row, an item naming a caller's text.
ARB* se_work_file(const char* code, uint16_t rlen);
void se_put_run(ARB* fi, int row, int from, int to, uint32_t attr, const char* fail);
// An input run (attr with kSeInputBit): it names the item that begins at
// its first column, which the operator types into.
inline constexpr uint32_t kSeInputBit = 0x1000;
void se_put_input_run(ARB* fi, int row, int from, int to, uint32_t attr, const char* fail);
void se_put_item(ARB* fi, int row, int col, int width, char* value, std::vector<uint32_t>* addr, const char* fail);
void se_release_addr(std::vector<uint32_t>* addr);
// A waiting show of a window of the editor's surface, the cursor at (row,
// col) of its first region: wm_show_new's result, the key in *key.
int se_show_window(SeEditBlk* blk, uint32_t wnd, int row, int col, int* key, WmShowReply* reply);
// The show of the statement window with the cursor at the operator's row
// and column, as the edit loop and its modes ask it.
WmShowInfo se_stmt_show(const SeEditBlk* blk);
// The runs of the visible rows again when redraw_marks is set; in a block
// mode the rows of range_lo..range_hi carry the mark.
void hilight_range(SeEditBlk* blk);
// The rows of the key definitions (0) or event point (1) screen, from the
// window's first row; blank rows empty.
std::vector<std::string> se_screen_rows(int which);
