// The frame processor: the frame loop of the interactive process types
// (fp_exec), its start-up (fp_init), the small services other subsystems
// call (fp_get_cimg, fp_get_reg, fp_dlu_exec, fp_upd_chr, the widget-file
// finders) and the three session files through which the frame processor
// hands parameters to the system processes it invokes: ENTRY, HELP and
// HELPOPT (docs/formats/frame-files.md). Each layout below is the one
// definition the writers here and in the image loop use.
//
// Invariants: fp_exec never returns 21 or 35 (they stay inside the frame
// loop); the ENTRY record always keeps its key numbers at ENTRY_KEYNOS, so
// at most kEntryPathMax - 1 paths are listed when "Query" follows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <cstdio>

struct ARB;
struct PCB;
struct PiItmEnt;
struct WmShowInfo;

// ---------------------------------------------------------------- ENTRY

inline constexpr size_t kEntryRecLen = 940;
enum EntryOff : int {
  ENTRY_AUTO_READNEXT = 0,  // AUTO READNEXT value (1 character)
  ENTRY_EXACT_KEY = 1,      // EXACT KEY REQUIRED value (blank = unchanged)
  ENTRY_CARRY = 2,          // the cursor item's carry-forward flag: '1', '0', blank without cursor item
  ENTRY_CHOICE = 3,         // u8 choice number (from 1) written back by SELECT ACCESS PATH
  ENTRY_PATHS = 4,          // key-path names, 30 characters each
  ENTRY_KEYNOS = 514,       // u8 key numbers, one per listed path, in the same order
};
inline constexpr size_t kEntryPathLen = 30;
inline constexpr size_t kEntryPathMax = 17;        // slots between ENTRY_PATHS and ENTRY_KEYNOS
inline constexpr size_t kEntryPathArea = 540;      // blank-filled before the names are written
static_assert(ENTRY_PATHS + kEntryPathMax * kEntryPathLen == ENTRY_KEYNOS);

// Writes the key-path list into an ENTRY record: the 540-byte area blank,
// the names (`count` x 30 characters) and their key numbers, and "Query"
// after the last name when `query` is set. Lists at most 17 paths, 16 with
// a query, so that "Query" never falls on the key numbers; returns the
// number listed.
size_t fp_entry_put_paths(uint8_t* rec, const char* names, const uint8_t* keynos, size_t count, bool query);

// ---------------------------------------------------------------- HELP

inline constexpr size_t kHelpRecLen = 1424;
enum HelpOff : int {
  HELP_KIND = 0,          // u8 4
  HELP_FLD_AP = 1,        // 3 the field's application
  HELP_B4 = 4,            // u8 255
  HELP_FLD_NAME = 5,      // 30 the field name (22, blank padded)
  HELP_BLANKS = 35,       // 1264 blanks
  HELP_DEPTH = 1299,      // u8 the item's entry level
  HELP_FLAG1 = 1300,      // '1'/'0' the two item flags after the entry level
  HELP_FLAG2 = 1301,
  HELP_ITM_KIND = 1302,   // u8
  HELP_REDISPLAY = 1303,  // '1'/'0'
  HELP_ATTR4 = 1304,      // '1' when attribute bit 4 is set
  HELP_SCAN_KEY = 1306,   // i16 the scan-key switch widened
  HELP_CNV_FLAG = 1308,   // '1'/'0'
  HELP_SCAN_ON = 1309,    // '1' when the scan-key switch is 1
  HELP_VER = 1310,        // 2 the version of the item's application
  HELP_NUM_BOUND = 1312,  // u32
  HELP_NUM_FLAG = 1316,   // '1'/'0'
  HELP_DATE_ATTR = 1317,  // u8
  HELP_MASK = 1318,       // 60 the edit mask
  HELP_HAS_DLU = 1378,    // u8 0 without a look-up
  HELP_DLU_AP = 1379,     // 3
  HELP_DLU_FILE = 1382,   // 8
  HELP_DLU_KEY_FLD = 1390,// 22 the look-up's key field (its first item's field), blanks without a look-up
  HELP_DLU_PARTIAL = 1413,// '1'/'0'
  HELP_DLU_FAIL = 1414,   // u8
  HELP_ROWS = 1416,       // u32 from the conversion block
  HELP_WIDTH = 1420,      // u32
};
static_assert(HELP_BLANKS + 1264 == HELP_DEPTH);
static_assert(HELP_WIDTH + 4 == kHelpRecLen);

// ---------------------------------------------------------------- HELPOPT

inline constexpr size_t kHelpOptRecLen = 35;  // key 0 = byte 0, binary, ascending
enum HelpOptOff : int { HELPOPT_NO = 0, HELPOPT_AP = 1, HELPOPT_TYPE = 4, HELPOPT_NAME = 5 };
static_assert(HELPOPT_NAME + 30 == kHelpOptRecLen);

// ---------------------------------------------------------------- frame results

enum : uint32_t {
  FR_BACK = 5, FR_AGAIN = 21, FR_DONE = 22, FR_NEXT_REC = 23, FR_MODE_ADD = 27, FR_MODE_DEL = 28,
  FR_MODE_INQ = 29, FR_MODE_CHG = 30, FR_DELETE = 31, FR_FAILED = 32, FR_SCROLL = 33, FR_BYPASSED = 35,
  FR_KEEP_POS = 36, FR_OPT_CHILD = 38, FR_RESTART = 39, FR_RESTART2 = 40,
};

// ---------------------------------------------------------------- session state

// The fixed invocation records built by fp_init (148 bytes each).
enum FpInvoc : int {
  FP_INV_SEA, FP_INV_SAP, FP_INV_HELP, FP_INV_HELPOPT, FP_INV_SCAN, FP_INV_KEA_SOI, FP_INV_KEA_CHLD,
  kFpInvocCount
};
uint8_t* fp_invoc(FpInvoc which);
// The KEATERM database (3 characters) and whether the KEATERM hooks run.
const uint8_t* fp_keaterm_db();
bool fp_keaterm_on();

// The module switches read by fp_init: each on when its variable exists.
struct FpSwitches {
  bool disable_dynakeys, honor_dlu_access, eps41, eps42, always_display;
  uint32_t wdgt_log_bits;
  char scan_proc[30];  // "SCAN" or KIVO_SCAN_PROC, blank padded
};
const FpSwitches& fp_switches();
// The widget trace (KIVO_WDGT_LOG, opened private to the user), or null.
std::FILE* fp_wdgt_log();

// The session files (null before fp_init).
ARB* fp_entry_arb();
ARB* fp_help_arb();
ARB* fp_helpopt_arb();
// The saved user profile used around SELECT ACCESS PATH (1340 bytes).
inline constexpr size_t kFpProfileLen = 1340;
uint8_t* fp_saved_profile();

// ---------------------------------------------------------------- entry points

int fp_init();
// Runs frame `seq` of the PCB's module and the chain after it; a frame
// result (FR_*) or a result code the process ends with.
uint32_t fp_exec(PCB* pcb, uint32_t seq);
// Whether the principal file's record area still holds what the process
// started the record with (its copy as read, or the initial values of a
// new record); false without a principal file or copy.
bool fp_pcf_unchanged(const PCB* pcb);
// The CIMG record to show for the current frame, made the current image.
const uint8_t* fp_get_cimg(PCB* pcb);
// The region slot of the current image, or null: no screen.
uint32_t* fp_get_reg(PCB* pcb, int refresh);
// Runs the data look-ups of the current image: 1 when an item was
// redisplayed; *ok cleared when a look-up failed with a report.
int fp_dlu_exec(PCB* pcb, int at_start, int* ok);
// The look-up that item (iitm index) triggers: 1 found, accepted or not
// read, 0 failed (reported by the look-up's failure action).
int do_lookup(PCB* pcb, uint16_t item);

// The run-time state of one data look-up, which its stored CDLU record
// leaves out: the status and the key its key items build, one item after
// the other in item order.
enum : uint8_t { kDluNotDone = 0, kDluChanged = 1, kDluSuppressed = 2, kDluSame = 3 };
inline constexpr size_t kDluKeyMax = 255;
// The display state of its display items (auto_dspl) goes with it too.
struct FpDlu {
  uint8_t status;
  uint8_t dspl_state;
  uint16_t key_len;
  uint8_t key[kDluKeyMax];
};
// The CDLU record of look-up `no` of the PCB's module; an internal fault
// ("bad get_cdlu") when there is none.
const uint8_t* get_cdlu(PCB* pcb, uint16_t no);
// The state of look-up `no` (from 1) of the process, null for a number its
// module has no record for.
FpDlu* fp_dlu(PCB* pcb, uint16_t no);
// 1 on an output frame: OUTPUT, or INQUIRY outside frame type 14.
int is_output_frame(const PCB* pcb, const uint8_t* cfrm);
// FP_UPD_CHR: args {mask, row, column, height, width}; 0 without a region,
// else the window manager's result.
uint32_t fp_upd_chr(PCB* pcb, const uint32_t* args);
// The runtime subroutine ",FP_UPD_CHR": the caller's PCB, then the five
// u32 arguments by address.
int FP_UPD_CHR(void* const* args, int count);
// An internal fault of the frame processor: reported under the name of the
// calling file, and the current level ends with INVOC_FATAL.
[[noreturn]] void fp_fatal(int line, const char* text, std::source_location at = std::source_location::current());
// Empties the process's "--- WIDGET" file, when it has one.
void fp_empty_rwdgt(PCB* pcb);
// Empties a file of records of `rlen` bytes, with keys or without: 0 with
// the file's status when a record could not be deleted.
int fp_empty_file(ARB* a, uint16_t rlen);
// The open handles of the process's predefined widget files, or null
// (fp_find_rwdgt_arb: procrt/pifile.h).
ARB* fp_find_slctkeys_arb(PCB* pcb);
ARB* fp_find_dropinfo_arb(PCB* pcb);
ARB* fp_find_dropprop_arb(PCB* pcb);

// Runs a process (1-11), frame (21-25), image (41-44) or child (61, 62;
// `chld` the CCHLD record) event point one scope level deeper; 1 when it
// ended normally, else the process ends with the level's result.
uint32_t fp_run_ep(PCB* pcb, uint8_t ep, const uint8_t* chld = nullptr);

// ---------------------------------------------------------------- the image loop's services (fpimg.cpp, fpitm.cpp)

// Shows and edits the current frame's image; a frame result.
uint32_t exec_img(PCB* pcb);
// Redisplays one item (iitm index) of the current image.
void auto_dspl(PCB* pcb, uint16_t item);
// Sets an item's character attributes (and protection).
void upd_itm_chrs(PCB* pcb, PiItmEnt* item, uint32_t attr, int protect);
// Asks the cursor to a position of kind 1, 2, 4 or 7.
void set_curs_pos(int kind, uint32_t pos, PCB* pcb);
// Fills a show block with what the window manager needs of the process:
// its handle, its own input time-out and key, its application, and its
// cursor request as a region position of the shown window (an item's
// begin for a field; none without a request).
void fp_show_proc(const PCB* pcb, WmShowInfo* show);
// Reports a design error and ends the process with INVOC_CANCEL.
[[noreturn]] void dsgn_err(PCB* pcb, uint32_t msg);

// ---------------------------------------------------------------- the executors' parts in the frame loop

// What the menu, input and action executors do at the frame loop's steps:
// one table they hand over at start-up (executors_install). Unset, a slot
// does nothing (ip_attach and ip_pre_invoc answer 1).
struct FpExecutors {
  // Start of a frame of a MENU, an INPUT or TBLSRC process; end of its frame.
  void (*mp_sof)(PCB* pcb);
  void (*ip_sof)(PCB* pcb);
  void (*ip_eof)(PCB* pcb);
  // An INPUT or TBLSRC process leaves its frame's records.
  void (*ip_clr_frm)(PCB* pcb);
  // The window of an image of an INPUT or TBLSRC process; 1 attached.
  int (*ip_attach)(PCB* pcb, uint32_t* region, const uint8_t* cimg);
  // The windows of the process's children go.
  void (*ip_detach_children)(PCB* pcb);
  // 1 when the input process lets the child be invoked; after the child.
  int (*ip_pre_invoc)(PCB* pcb, const uint8_t* chld);
  void (*ip_post_invoc)(PCB* pcb, const uint8_t* chld);
  void (*ap_post_invoc)(PCB* pcb, const uint8_t* chld);
  // Prints the modification log of an input process that owns it.
  void (*ip_mod_end)(PCB* pcb);
};
void fp_on_executors(const FpExecutors& executors);
const FpExecutors& fp_executors();
void fp_fill_rwdgt(PCB* pcb, const uint8_t* cimg);
void fp_use_rwdgt(PCB* pcb, const uint8_t* cimg);
