// The input processor: the record loop of an INPUT (and, for the screen
// side, TBLSRC) process over its principal file, its mode tables and mode
// selection, its sequence numbers, its modification log, and the windows,
// scrolling region and status line it keeps (ip.cpp, ipmode.cpp,
// ipwnd.cpp, ipmodlog.cpp).
//
// Invariants: MODE is always 1-4 and INTERACTIVE PHASE one of 1, 2, 3, 5,
// 6, 7 after every step of the loop (phase 5 only while a region is
// painted); the current-input-process record names the innermost running
// input process; a scroll control block's tag list holds the records read
// into its region in screen order, the current tag (when set) being one of
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "procrt/procrt.h"

struct ARB;
struct PCB;
struct PlModule;

// ---------------------------------------------------------------- modes and phases

enum : uint8_t { IP_MODE_ADD = 1, IP_MODE_DEL = 2, IP_MODE_INQ = 3, IP_MODE_CHG = 4 };
enum : uint8_t {
  IP_PH_ADD = 1, IP_PH_DEL = 2, IP_PH_INQ = 3, IP_PH_FILL = 5, IP_PH_KEY = 6, IP_PH_CHG = 7,
};
// The option codes of the mode requests.
enum : uint32_t { IP_OPT_ADD = 27, IP_OPT_DEL = 28, IP_OPT_INQ = 29, IP_OPT_CHG = 30 };
// The messages of the input processor.
inline constexpr uint32_t kIpMsgOverflow = 300540;  // the next sequence number does not fit
inline constexpr uint32_t kIpMsgNoMore = 300670;    // no more records
inline constexpr uint32_t kIpMsgDenied = kMsgNoInvokeRight;  // the mode is not granted
inline constexpr uint32_t kIpMsgPcfFatal = 300270;  // a fatal PCF status at the start

// The four total mappings: every other input maps to the inquire row.
uint8_t OPT_TO_MODE(uint32_t option);
uint8_t OPT_TO_PHASE(uint32_t option);
uint32_t MODE_TO_OPT(uint8_t mode);
uint8_t MODE_TO_PHASE(uint8_t mode);
// 1 when the next record is read without asking for a key.
int AUTO_RDNXT(const PCB* pcb);

// MODE, INTERACTIVE PHASE and the other predefined fields of the loop.
uint8_t ip_mode(const PCB* pcb);
uint8_t ip_phase(const PCB* pcb);
void ip_set_mode(PCB* pcb, uint8_t mode);
void ip_set_phase(PCB* pcb, uint8_t phase);

// ---------------------------------------------------------------- the process's own state

// What the input processor keeps per running input process: the
// single-record flag, the pending message of the after-record step, the
// fill flag and the saved current-input-process record. The scroll
// control block is the PCB's (PCB::scroll, null without a scrolling
// frame; ip_scroll_block).
// The scroll control block of a process with a scrolling frame (procrt/pidata.h).
using IpScroll = PiScroll;
struct IpProc {
  bool single = false;
  uint32_t pending = 0;
  bool fill = true;
  uint8_t saved_info[40]{};
};
IpScroll* ip_scroll_block(const PCB* pcb);
// The state of a PCB (made on first use, dropped by ip_cleanup).
IpProc& ip_proc(PCB* pcb);
// The current-input-process record: application 3, name 30, one filler
// byte, u16 invocation number at 34, u32 scope level at 36.
inline constexpr size_t kIpInfoSize = 40;
const uint8_t* ip_inp_info();

// ---------------------------------------------------------------- steps of the loop (ip.cpp)

// The sequence field of a PCF: its offset in the record, data type
// (BINARY 5, PACKED 8, PACKED-V 12), length, digit count, increment and
// key number. The compiled header does not describe it: the module's
// descriptor is registered here (a length of 0: none).
struct IpSeqFld {
  uint32_t off = 0;
  uint8_t type = 0;
  uint16_t len = 0;
  uint8_t digits = 0;
  uint32_t incr = 1;
  uint8_t key = 1;
};
void ip_set_seq_fld(const PlModule* module, const IpSeqFld* fld);
int find_nxt_sno(PCB* pcb, int search);
// The read option of a key entry (4, or 0 with the handle's partial-key
// limit at the last entered segment).
void set_pcf_lsb(PCB* pcb, uint32_t* option);
// Sets the single-record flag; the PCF's descriptor (the CFI's FDB bytes,
// filemgr/internal/fdbfmt.h) or null without a PCF.
const uint8_t* detect_cardinality(PCB* pcb);
void init_mode(PCB* pcb);
void secure_mode(PCB* pcb, const uint8_t* fdb);
int chk_ap(const char* ap, PCB* pcb);
int pcf_delem(PCB* pcb);
void mod_start(PCB* pcb);
// The mode selection on the request in the PCB's result word (ipmode.cpp).
void slct_mode(PCB* pcb);
// 1 when the user has the right of the mode (1 add, 2 delete, 4 change)
// and may write the PCF's application.
int ip_mode_granted(PCB* pcb, uint8_t mode);

// The log channel KIVO_IP_LOG (bit 1 window detaching, bit 2 tag dumps),
// opened as the real user, mode 0600; null when not set.
std::FILE* ip_log(uint32_t bit);
// The module name of the input processor's internal faults (os_fault:
// reported, the loop goes on).
// An internal fault that ends the current level with INVOC_FATAL.
[[noreturn]] void ip_fatal(int line, const char* text);
// Adds a message to the process's message list.
void ip_add_msg(PCB* pcb, uint32_t number);

// Runs the frames of one pass (fp_exec of frame 1, unless a linked test
// library takes the pass over).
uint32_t ip_run_frames(PCB* pcb);
// True with the pass's status in *status when a test library linked in
// place of the frames ran the pass (ip.cpp's own definition is weak and
// answers false).
bool ip_hook_frames(PCB* pcb, uint32_t* status);

// ---------------------------------------------------------------- windows, tags, status line (ipwnd.cpp)

// WCB: one record per window of a process invocation, frame and image.
inline constexpr size_t kWcbSize = 52;
enum WcbOff : int {
  WCB_WND = 0, WCB_FAMILY = 4, WCB_AP = 8, WCB_NAME = 11, WCB_INVOC_NO = 42, WCB_SCOPE = 44, WCB_FRM = 48,
  WCB_IMG = 50, WCB_SCROLL = 51,
};
static_assert(WCB_SCROLL + 1 == kWcbSize);
// DIS: one record per input process started as a SUB invocation of
// another at the same scope level.
inline constexpr size_t kDisSize = 88;
enum DisOff : int {
  DIS_FAMILY = 0, DIS_PAP = 4, DIS_PNAME = 7, DIS_PINVOC = 38, DIS_PSCOPE = 40, DIS_CAP = 44, DIS_CNAME = 47,
  DIS_CINVOC = 78, DIS_CPCB = 84,
};
static_assert(DIS_CPCB + 4 == kDisSize);
ARB* ip_wcb_arb();
// One record operation on key 0 of a work file: the record buffer and its
// length, the option word; the operation's result.
int ip_rec_op(int (*op)(ARB*), ARB* a, uint8_t* rec, uint16_t len, uint32_t mod);
ARB* ip_dis_arb();

// A record tag: one record read into the scrolling region.
struct IpTag {
  int32_t size = 1;   // lines the record occupies; 0: not visible
  int32_t size2 = 1;
  IpTag* prev = nullptr;
  IpTag* next = nullptr;
  std::vector<uint8_t> rid;
};
uint8_t* tag_get_rid(IpTag* tag);
void add_tag(PCB* pcb, int held);
int get_tag(PCB* pcb);
int nxt_tag(PCB* pcb, uint32_t option);
void free_all_tags(PCB* pcb, IpScroll* sc);
// Deletes the scrolling region's lines from `line` on; a failure is fatal
// with `fail`, or let pass when `fail` is null.
void ip_del_lines(IpScroll* sc, uint16_t line, const char* fail);
int deactv_reg(PCB* pcb);
void fill_wnd(PCB* pcb);
void scroll_to_end(PCB* pcb);
void ip_scroll(PCB* pcb);
IpTag* first_vis(IpScroll* sc);
IpTag* last_vis(IpScroll* sc, uint16_t in_use);
IpTag* next_vis(IpTag* tag);
IpTag* prev_vis(IpTag* tag);
void dbg_tag(PCB* pcb, const char* title);
int ip_scroll_opt_allowed(PCB* pcb, uint32_t option);

int ip_attach_wcb(PCB* pcb, uint32_t* slot, uint16_t frm, uint8_t img, const uint8_t* cimg, int16_t row,
                  int16_t col, int16_t rows, int16_t cols, uint8_t scrolling);
void ip_detach(PCB* pcb, uint16_t invoc_no, int recursive, int scrolling_too, int indent);
// Only the windows of the input processes linked to this invocation as its
// children, those that have ended too; its own stay.
void ip_detach_children(PCB* pcb);
// The input processor's parts in the frame loop (frames/fp.h FpExecutors):
// start and end of a frame, a frame's records left, an image's window (1
// attached), a child's invocation (1 when the process lets it be invoked)
// and its end, the modification log printed (ipmodlog.cpp).
void ip_sof(PCB* pcb);
void ip_eof(PCB* pcb);
void ip_clr_frm(PCB* pcb);
int ip_attach(PCB* pcb, uint32_t* region, const uint8_t* cimg);
int ip_pre_invoc(PCB* pcb, const uint8_t* chld);
void ip_post_invoc(PCB* pcb, const uint8_t* chld);
void ip_mod_end(PCB* pcb);
// The windows an ending input process takes away: of every frame whose
// window kind is not 1 the window of its current image, and of a frame of
// kind 3 its own window too; the others stay for the frame's next entry.
void ip_end_windows(PCB* pcb);
// Whether the current input process (ip_inp_info) takes a new one as its
// child: a SUB invocation at the same scope level. Such a child's windows
// are the parent's to take away; a process without one takes its own.
bool ip_has_input_parent(PCB* pcb);
// Links a new input process to the current one (DIS), when it is its
// child (ip_has_input_parent).
void ip_link_child(PCB* pcb);
// The status line: built by ip_init, put up by ip_setup, taken down by
// ip_cleanup.
void ip_stat_init();
void ip_stat_attach(PCB* pcb);
void ip_stat_detach(PCB* pcb);
// The item record (the window manager's 232 bytes) of a status-line item:
// an alpha value of `len` characters on row 1 at column `col`, shown from
// the value the address handle `value` names, converted at each write
// (0: none, the status text stays).
std::vector<uint8_t> ip_stat_item(int col, uint16_t len, uint32_t value);
void ip_upd_stat(PCB* pcb);
int ip_set_stat(PCB* pcb, const char* text);
// A blank line of `width` characters with the value of KIVO_MSG ($(name)
// expanded) centred on it, cut to the width.
std::string ip_msg_line(int width);
// A message's plain text, trailing blanks cut, at most `max` characters.
std::string ip_trimmed_msg(uint32_t no, size_t max);
// The status text (screen width) and the columns of the two items.
const char* ip_stat_text();
int ip_stat_key_col();
int ip_stat_mode_col();
// The mode item's text as ip_upd_stat or ip_set_stat left it (7 characters).
const char* ip_mode_stat();
// The windows' module state (ipwnd.cpp): created by ip_wnd_init.
void ip_wnd_init();
void ip_wnd_reset();

// The stand-in of the system process "STANDARD MOD LOG" (ipmodlog.cpp):
// reads its invoker's STDMLOG and writes a line per record to the
// standard error.
uint32_t ip_sys_std_mod_log(uint8_t* invoc);

// Set-up, executor, automatic executor and clean-up of an INPUT process
// (pi_on_executor).
uint32_t ip_setup(PCB* pcb);
uint32_t ip_exec(PCB* pcb);
uint32_t ip_auto(PCB* pcb);
uint32_t ip_cleanup(PCB* pcb);
