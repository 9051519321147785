// The debugger's dialogue at a stop: the statement window's display lines,
// the commands of the dialogue, the field lines, and the two records the
// GUI front end ("DEBUG" of "0LA") exchanges with it, DBGIF and DBGSTMT
// (docs/formats/debugger-gui.md).
//
// A view holds the display lines of the statement set being shown, the
// first instruction of each line's statement (null for a statement
// without code) and which line is current; the window shows `height`
// lines from `top`. Commands change the control word, the instructions'
// debugger flags, the program counter or the view, never anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "interp/dbg.h"

struct IiExecBlock;
struct IiCtx;
struct PCB;

// End codes of the dialogue.
enum : uint32_t {
  kDbgContinue = 0,
  kDbgStep = 1,
  kDbgStepOut = 2,
  kDbgRunToEnd = 3,
  kDbgAgain = 100,       // the caller runs the stop again
  kDbgShowAgain = 101,   // dbg_stmt shows the stop again at once
  kDbgShowFailed = 102,  // the front end could not be shown: the dialogue ends as on continue
  kDbgToggle = 259,
  kDbgJump = 265,
  kDbgWatchField = 266,
  kDbgFieldEntry = 267,
  kDbgFieldEdit = 268,
  kDbgStack = 272,
  kDbgHelp = 276,
  kDbgCancel = 278,
  kDbgStepOver = 304,
  kDbgFirstPage = 320,
  kDbgLastPage = 321,
  kDbgPageBack = 322,
  kDbgPageForward = 323,
  kDbgLineForward = 324,
  kDbgLineBack = 325,
  kDbgNothing = 329,
};

// What the dialogue works on at a stop: the display lines of the statement
// set (kDbgLineSize bytes each, interp/dbg.h DBG_LINE_*) and the first
// instruction of each line's statement.
struct DbgView {
  uint8_t* disp = nullptr;    // the statement set's display lines
  uint8_t** inst = nullptr;   // first instruction of each line's statement, or null
  int32_t count = 0;
  int32_t cur = 0;            // the current statement's line
  int32_t top = 0;            // first line shown
  int32_t height = 1;         // lines of the statement window
  int32_t cursor = 0;         // cursor row of the statement window from 1; 0 outside it
  uint8_t err_pending = 0;    // stopped on a run-time error
  uint8_t error_signal = 0;   // the last command was refused
};

// 1 when a breakpoint is active on the statement whose first instruction
// is inst: a TRAP whose trap-test flag is clear, any other statement whose
// flag is set.
bool dbg_break_active(const uint8_t* inst);
// Places the window over the current line, with at most height / 2 - 1
// lines above it, puts the cursor on the current line and marks the lines.
void dbg_view_place(DbgView* v);
// Sets each line's attribute word (interp/dbg.h DBG_ATTR_*).
void dbg_view_mark(DbgView* v);
uint32_t dbg_line_attr(const DbgView* v, int32_t line);

// Acts on one end code of the dialogue. Returns 0 to leave the dialogue
// with *code (0 continue, 101 show the stop again, 278 cancel), or 1 to
// show the screen again. While stopped on an error only cancel, help, the
// moves, field entry, jump, field display and the breakpoint toggle act;
// any other code does nothing. Field entry, field display and the tool
// processes are the caller's (codes 266, 267, 268, 272 return 1 here).
int dbg_command(DbgView* v, IiExecBlock* blk, IiCtx* ctx, uint32_t end_code, uint32_t* code);

// The dialogue of one stop once its view is assembled: places the view,
// then shows it (`show` answers the end code) and acts on the end code
// until one leaves the dialogue; the leaving code in *code. The view's
// stopped-on-error flag is the debugger block's: a jump clears it. A show
// that failed (kDbgShowFailed) leaves with code 0 even on an error stop,
// whose error then stays pending for the caller.
using DbgShowFn = std::function<uint32_t(DbgView* v)>;
void dbg_stmt_loop(DbgView* v, IiExecBlock* blk, IiCtx* ctx, uint32_t* code, const DbgShowFn& show);

// ---------------------------------------------------------------- a stop

struct DbgFldLine;
// One turn of a stop (dbg_stmt repeats it while the code is 101): finds
// the trap of the current instruction ("Missing trap_blk for this
// instruction" when none), assembles the statement window,
// the status line and the field lines, then runs the dialogue through the
// character front end (the show of screen/screen.h) or the "DEBUG"
// process. Returns 1 with the code in *code. A stop that cannot be shown
// (no trap, a window that cannot be assembled off an error stop) ends
// after its system error as a failed show does: code 0, an error stop's
// error still pending.
int dbg_stmt_guts(IiExecBlock* blk, IiCtx* ctx, uint32_t* code);
// Runs "DEBUG" of "0LA" for one show: fills DBGIF and DBGSTMT, invokes the
// process with watches paused, reads its command, cursor and field lines
// back. The command code; kDbgShowFailed, after a system error, when
// DBGIF or DBGSTMT cannot be written or DBGIF read back, and when "DEBUG"
// ends with INVOC_FATAL.
uint32_t invoc_dbg_proc(IiExecBlock* blk, DbgView* v, bool fld_entry, bool fld_edit);
// The field line's value from the field's storage (direction 1, "?" when
// it cannot be found or converted) or into it (direction 2: stored only
// when the whole text converts; an occurrence outside the element's stores
// nothing). 1 done, 0 not; *hidden says whether the element is not to be
// displayed.
int cnv_fld_val(IiExecBlock* blk, DbgFldLine* f, int direction, bool* hidden);
// Puts the statement's fields (dbg_stmt_fields) into the block's two field
// lines with their values; their count.
int set_data_val(IiExecBlock* blk, const uint8_t* stmt, bool hidden[2]);
// The statement library (application, name) whose statements the current
// instruction belongs to: 1, or 0 when there is no trap or no library.
int dbg_get_clib(IiExecBlock* blk, IiCtx* ctx, char ap[3], char name[30]);
// The stand-in of the system process "DEBUG": an operator who answers
// every show with 0 (continue).
uint32_t dbg_sys_debug(uint8_t* invoc);
// The operator's answer to a show: the command written into DBGIF, and
// INVOC_END (also when no dialogue waits). A DBGIF it cannot read or
// rewrite is a system error and ends its run with INVOC_FATAL.
uint32_t dbg_answer_show(uint32_t cmd);

// ---------------------------------------------------------------- GUI records

inline constexpr size_t kDbgIfSize = 924;
enum DbgIfOff : size_t {
  DBGIF_TF = 0,             // 5
  DBGIF_EP_DESC = 5,        // 74
  DBGIF_F1_AP = 79,         // 3
  DBGIF_F1_NAME = 82,       // 22
  DBGIF_F1_OCC = 104,       // 3
  DBGIF_F2_AP = 107,
  DBGIF_F2_NAME = 110,
  DBGIF_F2_OCC = 132,
  DBGIF_F1_VALUE = 135,     // 256
  DBGIF_F2_VALUE = 391,     // 256
  DBGIF_ERR_TEXT = 647,     // 256
  DBGIF_CURS_ROW = 904,     // u32
  DBGIF_CURS_COL = 908,     // u32
  DBGIF_CMD = 912,          // u16
  DBGIF_FLD_ENTRY = 914,    // "1" / "0"
  DBGIF_FLD_EDIT = 915,     // "1" / "0"
  DBGIF_AP = 916,           // 3
  DBGIF_VER = 919,          // 2
};
static_assert(DBGIF_VER + 2 + 3 == kDbgIfSize);  // three bytes of blanks close the record

inline constexpr size_t kDbgStmtSize = 476;
enum DbgStmtOff : size_t {
  DBGSTMT_LINE = 0,         // u32 key, from 0
  DBGSTMT_CURRENT = 4,      // "1" / "0"
  DBGSTMT_BREAK = 5,        // "1" / "0"
  DBGSTMT_TEXT = 8,         // 256, the first 80 filled
  DBGSTMT_F1_AP = 264,      // 3
  DBGSTMT_F1_NAME = 267,    // 22
  DBGSTMT_F1_VALUE = 289,   // 80
  DBGSTMT_F2_AP = 369,
  DBGSTMT_F2_NAME = 372,
  DBGSTMT_F2_VALUE = 394,
};
static_assert(DBGSTMT_F2_VALUE + 80 + 2 == kDbgStmtSize);  // two bytes of blanks close the record

// What the dialogue hands the "DEBUG" process.
struct DbgIfData {
  char tf[5];
  char ep_desc[74];
  const DbgFldLine* fld[2];
  const char* err_text;   // null unless stopped on an error
  uint32_t curs_row, curs_col;
  bool fld_entry, fld_edit;
  char ap[3], ver[2];
};
// The DBGIF record (kDbgIfSize bytes) from the data: blanks where nothing
// is given, numbers little-endian, the command code 0.
void dbg_fill_dbgif(uint8_t* rec, const DbgIfData& d);
// What the process answered: its command code, the cursor and both field
// lines (application, name, occurrence; the value only while one is being
// edited).
void dbg_read_dbgif(const uint8_t* rec, uint32_t* cmd, uint32_t* row, uint32_t* col, DbgFldLine* f1,
                    DbgFldLine* f2, bool values);
// One DBGSTMT record (kDbgStmtSize bytes) of display line `line`.
void dbg_fill_dbgstmt(uint8_t* rec, uint32_t line, const uint8_t* dline, bool current, bool brk,
                      const DbgFldLine* f1, const DbgFldLine* f2);

// The event-point description of DBGIF: process name (30), the type (3,
// not for a subroutine process), frame, image and item by the kind of
// event point, and the event-point name (18); blank-filled to 74.
void dbg_ep_desc(char out[74], const char* proc, const char* type, bool subr, int ep, uint32_t frame,
                 uint32_t image, uint32_t item, const char* ep_name);
// The message number of an event point's name (0 for one without).
uint32_t dbg_ep_msg(int ep, bool subr);

// A field a statement names, for the field lines: application, name, and
// the occurrence as stored (i16 value, u16 kind: 0 a number, 1 the name of
// a loop index in the first two bytes, 2 none).
struct DbgStmtField {
  char ap[3];
  char name[22];
  uint8_t occ[4];
};
// The fields of a statement (152-byte STMT record) its field lines show,
// chosen by its opcode; their count (0 to 2). A blank application (a
// constant) or a blank name gives no field.
int dbg_stmt_fields(const uint8_t* stmt, DbgStmtField out[2]);
// The occurrence as the field line shows it: a number as three digits, a
// loop index's name as stored, blanks for none.
void dbg_occ_text(const uint8_t occ[4], char out[3]);

// The field offset and null value of a field line, and DbgNullBinding:
// interp/dbg.h (the CGI library reads them too).

// ---------------------------------------------------------------- the tool processes

// The debugger's tool processes of "0LA" version "00": 266 runs the first,
// 272 the second, as input processes (invocation type 0) on the debugger's
// two surfaces for the debugged process, watches paused.
inline constexpr const char* kDbgWatchFieldProc = "WATCH FIELD";
inline constexpr const char* kDbgStackProc = "STACK (EDIT)";
// The stand-in of "WATCH FIELD" (the system application is not on this
// machine): the developer watches the field of the debugger's first field
// line, or, with that line blank, drops the debugged process's watches. It
// goes the tool's own way, through the runtime subroutines DBG_WATCH and
// DBG_CLEANUP_WATCHES with the tool as their caller, so the watch belongs
// to the process the tool was invoked for. One line on the standard error
// tells what it did; it ends with INVOC_END.
uint32_t dbg_sys_watch_field(uint8_t* invoc);
// The stand-in of "STACK (EDIT)": writes the process stack, the debugged
// process first and then each invoker (application, version, type and
// name), to the standard error; ends as "WATCH FIELD" does.
uint32_t dbg_sys_stack(uint8_t* invoc);
// The stand-in of "WATCH TRIGGER", run when a watched field changed:
// reports the field ENTRY names (application, name, occurrence) and ends.
uint32_t dbg_sys_watch_trigger(uint8_t* invoc);
