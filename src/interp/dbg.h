// The debugger as the run loop, the error handler and the dialogue see it:
// the debug control word and its stack, the trap table of a debugged
// process (entries in compile order, an index by instruction address), the
// session's watches, and the debugger block a process gets when it first
// stops (dbginit.cpp builds it from the module's .DBG file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ARB;
struct PCB;
struct PlModule;
struct IiExecBlock;
struct IiCtx;

// ---------------------------------------------------------------- the control word

// Bits of com_dbg_ctl_bits (foundation/internal/com.h).
enum : uint32_t {
  DBG_RUNNING = 0x1,          // the debugger runs for the current process
  DBG_STOP_RETURN = 0x2,      // stop at the next RETURN (step out)
  DBG_STOP_END = 0x4,         // stop at the next ending instruction or custom stop
  DBG_ENTERED = 0x10000,      // the debugger has been entered
  DBG_STEP = 0x20000,         // stop at the next statement
  DBG_INTERRUPT = 0x40000,    // interrupt requested
  DBG_WATCHES = 0x1000000,    // watches are active
  DBG_ILF_LOG = 0x20000000,   // ILF statement log on
};
// What a push keeps of the word: bits 16 to 24 and 29.
inline constexpr uint32_t kDbgPushKeeps = 0x01FF0000u | DBG_ILF_LOG;
// Depth of the control stack.
inline constexpr int kDbgStackSize = 256;

// Changes the control word by operation `op` (1 push, 2 pop, 3 clear the
// process bits, 4 nothing, 5 start, 6 stop, 7/8 set/clear run to the end,
// 9/10 set/clear step out, 11 step, 12 clear step and interrupt, 13
// interrupt, 14/15 watches on/off, 16/17 pause/resume watches); the new
// word. Operation 0 or above 17 is the system error "Bad op parameter in
// dbg_ctl()".
uint32_t dbg_ctl(int op);
// The control stack's pointer (0 to 255) and the watch pause flag.
int dbg_ctl_depth();
bool dbg_ctl_paused();

// ---------------------------------------------------------------- instruction flags

// The flag byte after an instruction's opcode, as the debugger sets it.
enum : uint8_t {
  DBG_FLAG_STMT = 0x1,     // first instruction of a statement with a trap
  DBG_FLAG_TRAP = 0x2,     // a breakpoint; on TRAP: set means disabled
  DBG_FLAG_CUSTOM = 0x4,   // last statement of the statement set being run
  DBG_FLAG_REFRESH = 0x8,  // stop at the next statement after this one
};

// ---------------------------------------------------------------- the trap table

// One trap as stored (12 bytes, formats/internal/emfmt.h TRAP_*): the statement's
// first instruction as an instruction address (u16 block, u16 offset; 0 for
// a statement without code), its sequence (100: the first statement of a
// statement set), its event-point code and its TOC number.
struct DbgTrap {
  uint32_t inst_addr;  // as stored: block in the low half, offset in the high half
  uint32_t seq;
  uint16_t ep;
  uint16_t toc;
};
inline constexpr uint32_t kDbgFirstSeq = 100;

// The order key of an instruction address: block << 16 | offset (0: none).
inline uint32_t dbg_addr_key(uint32_t inst_addr) { return (inst_addr & 0xFFFFu) << 16 | inst_addr >> 16; }

// ---------------------------------------------------------------- watches

// One watched field, in the session's list in the order they were set.
struct DbgWatch {
  uint32_t len;        // the field's length
  uint8_t* addr;       // its storage
  uint8_t* copy;       // its value when last seen (len bytes)
  PCB* owner;          // the process whose field it is
  DbgWatch* next;
  DbgWatch* prev;
  char ap[3];          // application of the element
  char name[22];       // the field's name
  uint32_t occ;        // occurrence, at least 1
};
// A record of the watch list file DBG_POPULATE_WATCH writes: application
// (3), field name (22), a zero byte, u16 occurrence.
inline constexpr size_t kDbgWatchRecSize = 28;
enum : int { DBG_WREC_AP = 0, DBG_WREC_NAME = 3, DBG_WREC_ZERO = 25, DBG_WREC_OCC = 26 };

// Watches `name` of application `ap` at occurrence `occ` (0 counts as 1) in
// the process `pcb` (or, for the "DEBUG" process, in the process it
// debugs): 1 when the watch was set, 0 when the element, the occurrence or
// the storage is missing.
int add_watch(PCB* pcb, const char* ap, const char* name, uint32_t occ);
// Removes the process's watches; with none left, watches go off.
void cleanup_watches(PCB* pcb);
// Writes one record per watch into the open file of handle `handle`.
int dbg_populate_watch(void* ignored, uint32_t handle);
// The first watch of the session's list (null: none).
DbgWatch* dbg_watch_list();
// 1 when a watched field changed (each changed watch ran "WATCH TRIGGER").
int dbg_chk_watches(PCB* pcb);
// Runs the system process `name` of "0LA" (an input process) on the
// debugger's behalf with invocation type `kind`, the two surfaces and the
// PCB it works for, watches paused while it runs and resumed however it
// ends. Its result.
uint32_t dbg_run_sys(const char* name, uint8_t kind, uint32_t srf, uint32_t wnd, PCB* pcb);
// The runtime subroutines DBG_WATCH {PCB, application, field, u32
// occurrence}, DBG_POPULATE_WATCH {ignored, u32 file handle} and
// DBG_CLEANUP_WATCHES {PCB}: the PCB is the caller's, whose invoker the
// watches belong to.
int DBG_WATCH(void* const* args, int count);
int DBG_POPULATE_WATCH(void* const* args, int count);
int DBG_CLEANUP_WATCHES(void* const* args, int count);

// ---------------------------------------------------------------- the debugger block

// Sizes of the debugger's surface.
inline constexpr int kDbgItemFiles = 4;     // status, statement, field, message windows
inline constexpr int kDbgChrFiles = 6;
inline constexpr int kDbgLineSize = 88;     // a display line: u32 trap, 80 text, u32 attribute
inline constexpr int kDbgStmtText = 80;
enum : int { DBG_LINE_TRAP = 0, DBG_LINE_TEXT = 4, DBG_LINE_ATTR = 84 };
// Attribute words of a display line.
enum : uint32_t { DBG_ATTR_CURRENT = 64, DBG_ATTR_BREAK = 512, DBG_ATTR_BOTH = 576, DBG_ATTR_ERROR = 0x240 };

// The field area: a heading over the two field lines, each with the
// application at column 1, the field name at 6, the occurrence at 29 and
// the value from column 33 to the end of the line.
inline constexpr char kDbgFldHeading[] = "Appl Field Name             Occ Field Value";
enum : int { DBG_FLD_COL_AP = 1, DBG_FLD_COL_NAME = 6, DBG_FLD_COL_OCC = 29, DBG_FLD_COL_VALUE = 33 };

// One of the field area's two watch lines.
struct DbgFldLine {
  char ap[3] = {};
  char name[22] = {};
  char occ[3] = {};
  std::vector<char> value;  // screen width, blanks
};

// A process's debugger block (held by its PCB while it runs).
struct DbgBlk {
  // files: the STMT file and its application, the TOC memory file, the
  // ELEMENT files of the module's application and of "0LA", the module's
  // instruction table.
  ARB* stmt_arb = nullptr;
  char stmt_ap[3] = {};
  ARB* toc_arb = nullptr;
  ARB* elem_arb = nullptr;
  ARB* elem_sys_arb = nullptr;
  char elem_ap[3] = {};
  char elem_ver[2] = {};
  ARB* inst_arb = nullptr;
  // traps: trap_cnt entries of 12 bytes in compile order, the index of
  // entry numbers sorted by instruction address, the TOC records at their
  // TOC numbers (16 bytes each), the first and last trap of the statement
  // set shown (-1: unknown).
  std::vector<uint8_t> traps;
  std::vector<uint32_t> trap_ndx;
  uint32_t trap_cnt = 0;
  std::vector<uint8_t> toc;
  uint32_t toc_cnt = 0;
  int32_t trap_first = -1;
  int32_t trap_last = -1;
  // surface: two surfaces; the status, statement, field and message
  // windows; the item and characteristic files; the statement window's
  // height; the display (first and last line shown, a line of screen
  // width, stmt_rows display lines of 88 bytes).
  uint32_t srf[2] = {};
  uint32_t wnd_status = 0;
  uint32_t wnd_stmt = 0;
  uint32_t wnd_fld = 0;
  uint32_t wnd_msg = 0;
  ARB* itm_arb[kDbgItemFiles] = {};
  ARB* chr_arb[kDbgChrFiles] = {};
  int stmt_rows = 0;
  int scr_cols = 0;
  int32_t disp_first = -1;
  int32_t disp_last = -1;
  std::vector<char> line;
  std::vector<uint8_t> disp;
  // status items
  char tf[5] = {};
  char proc_name[30] = {};
  char proc_type[6] = {};
  char ep_name[18] = {};
  uint32_t frame_no = 0;
  uint8_t image_no = 0;
  uint32_t item_no = 0;
  // the field area's two lines
  DbgFldLine fld[2];
  // state: stopped on an error and its message, the current line; a block
  // whose set-up failed is refused for the process's life.
  uint8_t err_pending = 0;
  uint32_t err_msg = 0;
  int32_t cur_line = 0;
  uint8_t refused = 0;
};

// The trap entry `i` (0-based, compile order) of the block.
DbgTrap dbg_trap(const DbgBlk* d, uint32_t i);
// The trap whose statement starts at instruction `pc` (a native address in
// the module's instruction table): its entry number in *index when asked;
// false when none.
bool find_trap(const DbgBlk* d, const uint8_t* pc, uint32_t* index = nullptr);
// The same by order key (dbg_addr_key).
bool find_trap_key(const DbgBlk* d, uint32_t key, uint32_t* index = nullptr);
// The trap of the statement holding instruction `pc`: the greatest trap at
// or before it, continuing into the preceding instruction blocks; false
// when none.
bool find_prev_trap(const PlModule* m, const DbgBlk* d, const uint8_t* pc, uint32_t* index = nullptr);
// The order key of a native instruction address in the module's table
// (0: not in a block).
uint32_t dbg_inst_key(ARB* inst_arb, const uint8_t* pc);
// The native address of a trap's first instruction (null: no code, or the
// address lies outside the table).
uint8_t* dbg_trap_inst(const DbgBlk* d, uint32_t index);

// Starts the debugger for the process: mode 0 (an event point, a TRAP or a
// STEP BREAK), mode 1 (a run-time error). 1 when it can run, with the
// process's debugger block in place.
int dbg_init(PCB* pcb, int mode);
// Marks the last statement with code of the current event point's statement
// set as the custom stop: 1, or 0 when no trap belongs to the event point.
int dbg_custom(PCB* pcb);
// One turn of the statement dialogue: 1 while the dialogue goes on, with
// its result in *result (100: again; 278: the user cancelled).
int dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result);
// Writes the statement at the program counter to the ILF log.
void dbg_log_stmt(IiExecBlock* blk, IiCtx* ctx);
// Ends the process's debugger: its watches, files, surface and block.
void dbg_cleanup(PCB* pcb);

// ---------------------------------------------------------------- field lines

// The offset of occurrence occ (0 counts as 1) of the field an ELEMENT
// record describes, in its area: false when the occurrence lies outside
// the element's occurrences.
bool dbg_fld_offset(const uint8_t* delem, uint32_t occ, uint32_t* off);
// The null value of a field whose occurrence lies at `off` of its area: a
// work field's is the constant its compiled field record names, a file
// field's its place in the file's null-values record. Null when the
// element has none or the process's module does not hold it.
const uint8_t* dbg_fld_null_value(PCB* pcb, const char* ap, const uint8_t* delem, uint32_t off);
// A conversion block's null value (cnv_off::null_addr) as a handle for the
// time of one conversion.
class DbgNullBinding {
 public:
  DbgNullBinding(uint8_t* cnv, const uint8_t* value);
  ~DbgNullBinding();
  DbgNullBinding(const DbgNullBinding&) = delete;
  DbgNullBinding& operator=(const DbgNullBinding&) = delete;

 private:
  uint32_t h_;
};
